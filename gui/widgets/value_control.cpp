/*
 * Keeps an integer inside a range and applies edits to it, alone or together with linked controls.
 * Phase 0 opens an edit, 1 moves it and any other closes it; change() goes through
 * changeWithGroup, which limits the step, then calls edit() for this control and moveMembers for
 * the others. Members are moved by edit() directly, so one group move does not start another.
 * During an edit target records how far the gesture has gone and may lie past the range, while
 * value stays clamped. One modifier table serves all controls.
 */
#include "gui/widgets/value_control.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace gui {
namespace {

constexpr int64_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();

int32_t valueSaturate(int64_t v) { return int32_t(std::clamp(v, kIntMin, kIntMax)); }

// Truncation toward zero that stays defined for any double: NaN gives 0 and
// the result is clamped to the int range before the conversion.
int64_t truncated(double x) {
    // Clamping passes NaN through, and converting NaN to an integer is undefined, so it is caught
    // first.
    if (std::isnan(x)) return 0;
    return int64_t(std::clamp(x, double(kIntMin), double(kIntMax)));
}

float apply(float (*f)(float), float x) { return f ? f(x) : x; }

// The step count of normalised position t on a range of `range` steps,
// rounded to nearest in double and kept inside [0, range]; false for NaN.
bool normalisedSteps(int64_t range, float t, int64_t& k) {
    if (std::isnan(t)) return false;
    const double r = double(range);
    // Adding half a step makes the later truncation round to nearest: for range 4 and t 0.65,
    // (0.125 + 0.65) * 4 = 3.1 gives 3. The ends are compared before the conversion, so infinities
    // land on 0 or range.
    const double x = (0.5 / r + double(t)) * r;
    k = x <= 0.0 ? 0 : x >= r ? range : int64_t(x);
    return true;
}

std::vector<ModifierKeyBinding> defaultRows() {
    return {{ModCtrl, ResetBehaviour},
            {ModShift, FineBehaviour},
            {ModAlt, GroupBehaviour},
            {ModShift | ModAlt, FineBehaviour | GroupBehaviour},
            {ModAlt | ModCtrl, ResetBehaviour | GroupBehaviour}};
}

std::vector<ModifierKeyBinding>& table() {
    static std::vector<ModifierKeyBinding> rows = defaultRows();
    return rows;
}

// Filled at load, before any control can look.
[[maybe_unused]] const bool filledAtLoad = (table(), true);

} // namespace

// ------------------------------------------------------------ modifier table

void ValueControl::setModifierKeys(int32_t behaviour, int32_t keyFlags) {
    // Rows match on the whole behaviour, so moving the fine key leaves the combined fine and group
    // row on its old keys.
    for (ModifierKeyBinding& row : table())
        if (row.behaviour == behaviour) {
            row.keyFlags = keyFlags;
            return;
        }
    // Growing the table may move its rows, so a pointer from lookupModifierKeys must not be kept
    // across this call.
    table().push_back({keyFlags, behaviour});
}

const ModifierKeyBinding* ValueControl::lookupModifierKeys(int32_t eventFlags) {
    // Masking drops other event bits, which would spoil the exact comparison. Shift with Ctrl has
    // no default row and gives null, although each key alone has one.
    const int32_t keys = eventFlags & (ModShift | ModAlt | ModCtrl | ModSecondaryClick);
    for (const ModifierKeyBinding& row : table())
        if (row.keyFlags == keys) return &row;
    return nullptr;
}

const ModifierKeyBinding* ValueControl::lookupModifier(int32_t flags) {
    const ModifierKeyBinding* row = lookupModifierKeys(flags);
    // The flag outlives this call: changeWithGroup reads it at the next change to decide whether
    // the group moves too.
    groupModifierHeld = row && (row->behaviour & GroupBehaviour);
    return row;
}

const std::vector<ModifierKeyBinding>& ValueControl::modifierKeyBindings() { return table(); }

void ValueControl::resetModifierKeys() { table() = defaultRows(); }

// -------------------------------------------------------------- value control

ValueControl::ValueControl(UserInterface* ui, Animator* a)
    : AnimatedControl(ui, a),
      defaultValue(this, 0),
      multiple(this, false),
      maximum(this, 4096),
      minimum(this, 0),
      value(this, 0),
      parameterIndex(this, -1),
      transformBehavior(this, TransformBehavior::MappingOnly) {}

ValueControl::~ValueControl() { leaveGroup(); }

void ValueControl::propertyChanged(AbstractProperty* property) {
    AnimatedControl::propertyChanged(property);
    // Assignments made while a change is being handled stop here, so they cannot recurse. Code in
    // valuePropertyChanged must therefore finish the work for the other properties it assigns.
    if (inPropertyChanged) return;
    inPropertyChanged = true;
    // A control being dragged keeps its edit value whatever is assigned from
    // outside (host automation, for one).
    if (editing && property == &value && value.value != editValue)
        value.assign(editValue);
    else
        valuePropertyChanged(property);
    inPropertyChanged = false;
}

void ValueControl::valuePropertyChanged(AbstractProperty* property) {
    if (property == &maximum) {
        if (maximum.value == std::numeric_limits<int32_t>::min()) maximum.assign(maximum.value + 1);
        // The new bound wins and pushes the other: a maximum of 3 against a minimum of 5 moves the
        // minimum to 2. The range thus stays at least 1, which the divisions by it rely on.
        if (maximum.value <= minimum.value) minimum.assign(maximum.value - 1);
        clampValue();
    } else if (property == &minimum) {
        if (minimum.value == std::numeric_limits<int32_t>::max()) minimum.assign(minimum.value - 1);
        if (minimum.value >= maximum.value) maximum.assign(minimum.value + 1);
        clampValue();
    } else if (property == &value) {
        clampValue();
    }
}

void ValueControl::clampValue() {
    value.assign(std::clamp(value.value, minimum.value, maximum.value));
    // An open edit keeps its own target, which may be past the range on purpose.
    if (!editing) target = value.value;
}

void ValueControl::notifyValueChanged() { valueChanged.notify(this); }

void ValueControl::mouseDown(int32_t button, Point p, int32_t flags) {
    AnimatedControl::mouseDown(button, p, flags);
    if (button == 0) change(0, 0);
}

void ValueControl::mouseUp(int32_t button, Point p, int32_t flags) {
    AnimatedControl::mouseUp(button, p, flags);
    if (editing) change(2, 0);
}

void ValueControl::change(int32_t phase, int32_t delta) { changeWithGroup(phase, delta, 0); }

int32_t ValueControl::edit(int32_t phase, int32_t delta, int32_t flags) {
    if (phase == 0) {
        // The group anchor is the value from which members' offsets and ratios are measured for
        // the whole gesture.
        editValue = target = groupAnchor = value.value;
        editing = true;
        if (listener) listener->edit(this, 0, 0);
        editBegan.notify(this);
        return 0;
    }
    if (phase != 1) {
        // Closing drops any overshoot, so the next step counts from the real value.
        target = value.value;
        editing = false;
        if (listener) listener->edit(this, phase, 0);
        editEnded.notify(this);
        return 0;
    }
    const int64_t base = (flags & EditFromValue) ? value.value : target;
    // From value 95 with maximum 100, a delta of 10 gives t 105 and next 100, so the result is 5.
    // The result is the distance the value can move, which changeWithGroup uses as a limit.
    const int32_t t = valueSaturate(base + delta);
    const int32_t next = std::clamp(t, minimum.value, maximum.value);
    int32_t result = valueSaturate(std::llabs(int64_t(next) - value.value));
    const int32_t d = jumping ? 0 : delta;
    // A control at its limit keeps the gesture alive while linked parameters still move.
    if (d != 0 && listener) result = std::max(result, listener->maxLinkedChange(this, d));
    // A dry run has to leave before target or value is touched.
    if (flags & EditDryRun) return result;
    target = t;
    if (result > 0 || (jumping && multiple.value)) {
        // editValue goes first; otherwise propertyChanged would take the assignment for an outside
        // one and put the old value back.
        editValue = next;
        value.assign(next);
        if (listener) listener->edit(this, 1, d);
        notifyValueChanged();
    }
    return result;
}

void ValueControl::changeWithGroup(int32_t phase, int32_t delta, int32_t flags) {
    if (phase == 0) {
        // A gesture that ended with the group key held leaves this set, and the new one must open
        // its members afresh.
        groupMoveActive = false;
        edit(0, delta, flags);
    }
    const bool held = groupModifierHeld && group;
    // Pressing or releasing the group key mid-drag starts or stops the group
    // move there; the source then goes on from its current value.
    if (held != groupMoveActive) {
        if (held) {
            groupAnchor = value.value;
            groupMoveActive = true;
            group->moveMembers(this, 0, 0, 0);
        } else {
            groupMoveActive = false;
            if (group) group->moveMembers(this, 2, 0, 0);
            // While the group moved, target may have gone past this control's limit for the
            // members' sake; counting from value discards that excess.
            flags |= EditFromValue;
        }
    }
    if (phase == 0) return;
    if (phase == 1 && !(flags & EditPassThrough)) {
        if (!(flags & EditNoLimit)) {
            int32_t furthest = edit(1, delta, flags | EditDryRun);
            if (held) furthest = std::max(furthest, group->moveMembers(this, 1, delta, flags | EditDryRun));
            // The step is cut to what the most mobile participant can use. If the source has 5
            // left and a member 12, a delta of 20 becomes 12, and the source's target ends 7 past
            // its limit.
            delta = std::clamp(delta, -furthest, furthest);
        }
        const bool bracket = held && listener && group->members.size() >= 3;
        if (bracket) listener->groupChangeBegin();
        // The source moves first because moveMembers derives the members' steps from its new
        // target.
        edit(1, delta, flags);
        // The edit's handlers may have dissolved the group.
        if (held && group) group->moveMembers(this, 1, delta, flags);
        if (bracket) listener->groupChangeEnd();
        return;
    }
    if (held) group->moveMembers(this, phase, delta, flags);
    edit(phase, delta, flags);
}

float ValueControl::position(int32_t v) const {
    // Subtracting in 64 bits avoids overflow. A target past the range gives a result outside 0 to
    // 1.
    return float(int64_t(v) - minimum.value) / float(int64_t(maximum.value) - minimum.value);
}

void ValueControl::setNormalised(float normalised) {
    int64_t k = 0;
    if (!normalisedSteps(int64_t(maximum.value) - minimum.value, apply(fromNormalised, normalised), k)) return;
    value.assign(valueSaturate(minimum.value + k));
}

void ValueControl::leaveGroup() {
    ValueControlGroup* g = group;
    if (!g) return;
    // The link is cleared before the group can be deleted. A group left with one member is
    // dissolved, so leaving a pair frees both controls and deletes the group.
    group = nullptr;
    std::erase(g->members, this);
    if (g->members.size() == 1) {
        g->members.front()->group = nullptr;
        g->members.clear();
    }
    if (g->members.empty()) delete g;
}

// -------------------------------------------------------------------- group

void ValueControlGroup::link(ValueControl* a, ValueControl* b) {
    if (!a || !b || a == b) return;
    if (b->group) {
        if (a->group == b->group) return;
        // Only a changes groups here; the others in its old group stay linked if at least two
        // remain.
        a->leaveGroup();
        a->group = b->group;
        a->group->members.push_back(a);
        return;
    }
    if (!a->group) {
        a->group = new ValueControlGroup;
        a->group->members.push_back(a);
    }
    b->group = a->group;
    b->group->members.push_back(b);
}

int32_t ValueControlGroup::moveMembers(ValueControl* source, int32_t phase, int32_t delta, int32_t flags) {
    ValueControl* s = source;
    const auto G = [this](float x) { return apply(toGroupDomain, x); };
    const auto H = [this](float x) { return apply(fromGroupDomain, x); };
    const auto T = [](ValueControl* x, float t) { return apply(x->toNormalised, t); };
    const auto U = [](ValueControl* x, float t) { return apply(x->fromNormalised, t); };
    // The step the member takes to reach normalised position t, relative to
    // its target; NaN leaves it where it is.
    const auto stepTo = [](ValueControl* m, float t) {
        int64_t k = 0;
        if (!normalisedSteps(int64_t(m->maximum.value) - m->minimum.value, t, k)) return 0;
        return valueSaturate(int64_t(m->minimum.value) + k - m->target);
    };
    const int64_t sourceRange = int64_t(s->maximum.value) - s->minimum.value;

    bool proportional = false;
    float a0 = 0.0f, ratio = 0.0f, b0 = 0.0f, limit = 1.0f;
    if (mode == Proportional) {
        a0 = G(T(s, s->position(s->groupAnchor)));
        // A source starting at or near zero gives no usable ratio, so members fall back to moving
        // by steps.
        if (std::fabs(a0) > 0.0005f) {
            const int64_t t = int64_t(s->target) + ((flags & ValueControl::EditDryRun) ? delta : 0);
            // Past the maximum the position is extended in a straight line. With range 100 from 0,
            // no mappings, an anchor of 50 and a target of 150, the ratio is 1.5 / 0.5 = 3, and a
            // member that started at 20 goes to 60.
            if (t > s->maximum.value)
                ratio = (float(t - s->maximum.value) / float(sourceRange) + 1.0f) / a0;
            else
                ratio = G(T(s, float(t - s->minimum.value) / float(sourceRange))) / a0;
            proportional = true;
        }
    }
    const int32_t memberDelta = mode == OppositeOffset ? valueSaturate(-int64_t(delta)) : delta;
    if (mode == OppositeInGroupDomain) b0 = G(T(s, s->position(s->groupAnchor)));

    int32_t largest = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        ValueControl* m = members[i];
        if (m == s) continue;
        if (phase != 1) {
            m->edit(phase, 0, flags);
            continue;
        }
        int32_t d = memberDelta;
        if (s->jumping) {
            // A jump matches the source's normalised position in all modes; the anchors play no
            // part.
            d = stepTo(m, U(m, T(s, s->position(s->target))));
        } else if (mode == OppositeInGroupDomain) {
            // The two positions keep their sum in the group domain: starting at 0.3 and 0.6, a
            // source moved to 0.8 puts the member at 0.1.
            d = stepTo(m, U(m, H(G(T(m, m->position(m->groupAnchor))) + b0 - G(T(s, s->position(s->target))))));
        } else if (s->toNormalised || m->toNormalised) {
            // One mapped control is enough to move by normalised distance, since equal step counts
            // would not then mean equal distances.
            float offset = T(s, s->position(s->target)) - T(s, s->position(s->groupAnchor));
            if (mode == OppositeOffset) offset = -offset;
            d = stepTo(m, U(m, T(m, m->position(m->groupAnchor)) + offset));
        } else if (proportional) {
            const float m0 = G(m->position(m->groupAnchor));
            // A member that started at 0.2 can be scaled by 5 before it reaches the top; the
            // largest such factor is kept.
            if (m0 > 0.0005f) limit = std::max(limit, 1.0f / m0);
            d = stepTo(m, U(m, H(m0 * ratio)));
        }
        largest = std::max(largest, m->edit(1, d, flags));
    }
    if (phase != 1 || !proportional) return largest;
    // How far the source may still go past its maximum while a member can scale further.
    const float x = std::min(limit, ratio) * a0;
    // Within the range the source's own edit already supplies the limit. The negated test also
    // turns NaN into 0.
    if (!(x > 1.0f)) return 0;
    // With a0 0.5, ratio 3 and limit 5, x is 1.5; on a range of 100 up to 100 the end is 150, so a
    // target at 100 has 50 left.
    const int64_t end = truncated(double(x - 1.0f) * double(sourceRange) + double(s->maximum.value));
    return valueSaturate(std::llabs(end - s->target));
}

} // namespace gui
