/*
 * Drives ValueControl through whole edits and checks the value, the target and the order of
 * listener calls. An edit is a run of phases: 0 begins it, 1 carries a delta in steps, 2 ends it.
 * Some tests produce the phases with pointer input on a Fader, others call change or
 * changeWithGroup directly, and linked controls repeat the source's phases while the group key is
 * held. The modifier key table is static and so shared by the controls, which is why the fixture
 * resets it before and after a test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "gui/widgets/value_control.h"
#include "widget_kit.h"

using namespace gui;
using namespace widgettest;

namespace {

// The smallest widget: the base begins and ends the edit on a left press;
// each unit of horizontal travel is one step, and the modifiers are looked
// up at the press and on every move, as widgets do.
class Fader : public ValueControl {
public:
    Fader(UserInterface* ui, Animator* a) : ValueControl(ui, a) {}
    void mouseDown(int32_t button, Point p, int32_t flags) override {
        // The lookup comes before the base call, so groupModifierHeld already matches this press
        // when the base begins the edit.
        lookupModifier(flags);
        last = p;
        ValueControl::mouseDown(button, p, flags);
    }
    void mouseMoved(Point p, int32_t flags) override {
        ValueControl::mouseMoved(p, flags);
        // Without an edit under way, as after a right press, a move must not change the value.
        // Leaving last alone is fine here because the next press sets it again.
        if (!editing) return;
        lookupModifier(flags);
        // Sends phase 1 only; phases 0 and 2 come from the base at press and release. The cast
        // drops fractions of a unit and last then moves on to p, so the tests travel in whole
        // units.
        changeWithGroup(1, int32_t(p.x - last.x), 0);
        last = p;
    }
    Point last;
};

class ValueControls : public ::testing::Test, public WidgetKit {
protected:
    void SetUp() override { ValueControl::resetModifierKeys(); }
    void TearDown() override { ValueControl::resetModifierKeys(); }

    // The range is assigned before the value, because range changes clamp the value: a start of
    // 5000 in a wider range would otherwise be cut to the old maximum first.
    Fader* fader(int32_t v, int32_t maximum = 4096, int32_t minimum = 0) {
        // Each fader gets a row of its own, so that presses find it.
        const float top = 20.0f * float(placed++);
        auto* f = place(new Fader(ui.get(), animator.get()), Rect(0, top, 100, top + 20));
        f->maximum.assign(maximum);
        f->minimum.assign(minimum);
        f->value.assign(v);
        f->listener = &listener;
        return f;
    }
    // A group move by `delta` of `source` with the group key held.
    void groupMove(ValueControl* source, int32_t delta, int32_t flags = 0) {
        // Sets the group key state without any pointer input, then runs one complete edit. The key
        // still counts as held afterwards, until the next lookup on this control.
        source->lookupModifier(ModAlt);
        source->changeWithGroup(0, 0, flags);
        source->changeWithGroup(1, delta, flags);
        source->changeWithGroup(2, 0, flags);
    }

    // A point `x` units into the fader's row.
    static Point in(const ValueControl* f, float x) { return Point(x, f->bounds.value.top + 10); }

    RecordingListener listener;
    // Counts faders made and never goes down, so a fader deleted inside a loop doesn't free its
    // row for the next one.
    int placed = 0;
};

using Edits = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(ValueControls, PressMovesReleaseRunOneEditAndHoldTheValueAgainstOutsideAssignments) {
    Fader* f = fader(50);
    // Puts the control's own events into the same log as the listener calls, so that their
    // relative order can be compared below.
    listener.watch(f);
    // Only a left press edits.
    press({20, 10}, 0, 1);
    release({20, 10}, 0, 1);
    EXPECT_TRUE(listener.log.empty());
    press({20, 10});
    move({25, 10});
    move({28, 10});
    // While the edit runs, the drag owns the value: 50 + 5 + 3 stays 58 and the assigned 100 is
    // dropped. The next move adds 2 to 58, not to 100.
    f->value.assign(100); // host automation during the drag
    EXPECT_EQ(f->value.value, 58);
    move({30, 10});
    release({30, 10});
    EXPECT_EQ(f->value.value, 60);
    EXPECT_EQ(listener.editsOf(f), (Edits{{0, 0}, {1, 5}, {1, 3}, {1, 2}, {2, 0}}));
    // The listener hears of a phase before the control fires the matching event. Code that relies
    // on the listener being up to date inside valueChanged depends on this order.
    EXPECT_EQ(listener.log,
              (std::vector<std::string>{"edit 0 0", "editBegan", "edit 1 5", "valueChanged", "edit 1 3", "valueChanged",
                                        "edit 1 2", "valueChanged", "edit 2 0", "editEnded"}));
    EXPECT_FALSE(f->editing);
    f->value.assign(100);
    EXPECT_EQ(f->value.value, 100);
    // With the edit over, an outside assignment takes effect again, and the target follows it.
    EXPECT_EQ(f->target, 100);
}

// The end being assigned wins and pushes the other one step away: maximum -5 against minimum 0
// gives -6..-5. Where no integer is left for that, the assigned end gives way instead, so INT_MIN
// as maximum becomes INT_MIN + 1. The value is clamped to the resulting range.
TEST_F(ValueControls, RangeChangesKeepMinimumBelowMaximumAndClampTheValue) {
    struct Case {
        const char* name;
        bool setMaximum;
        int32_t assigned;
        int32_t minimum, maximum, value;
    };
    // Each row starts from the range 0..4096 with the value 1000.
    const Case cases[] = {
        {"maximum below the minimum", true, -5, -6, -5, -5},
        {"minimum above the maximum", false, 5000, 5000, 5001, 5000},
        {"maximum equal to the minimum", true, 0, -1, 0, 0},
        {"maximum below the value", true, 300, 0, 300, 300},
        {"maximum at the int floor", true, INT_MIN, INT_MIN, INT_MIN + 1, INT_MIN + 1},
        {"minimum at the int ceiling", false, INT_MAX, INT_MAX - 1, INT_MAX, INT_MAX - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fader* f = fader(1000);
        (c.setMaximum ? f->maximum : f->minimum).assign(c.assigned);
        EXPECT_EQ(f->minimum.value, c.minimum);
        EXPECT_EQ(f->maximum.value, c.maximum);
        EXPECT_EQ(f->value.value, c.value);
        EXPECT_EQ(f->target, c.value);
        delete f;
    }
}

// The target may run past the range while the value stays inside it. With EditNoLimit, 30 steps up
// from 100 put the target at 130, so 30 steps down only bring it back to 100 and the 31st moves
// the value to 99.
TEST_F(ValueControls, OvershootPastTheEndIsRememberedOnlyWithoutTheDryRunLimit) {
    Fader* f = fader(100, 100);
    f->changeWithGroup(0, 0, 0);
    for (int i = 0; i < 30; ++i) f->changeWithGroup(1, 1, ValueControl::EditNoLimit);
    EXPECT_EQ(f->value.value, 100);
    for (int i = 0; i < 30; ++i) f->changeWithGroup(1, -1, ValueControl::EditNoLimit);
    EXPECT_EQ(f->value.value, 100);
    f->changeWithGroup(1, -1, ValueControl::EditNoLimit);
    EXPECT_EQ(f->value.value, 99);

    // Relative to the value: nothing is remembered.
    f->changeWithGroup(1, 30, ValueControl::EditNoLimit | ValueControl::EditFromValue);
    // EditFromValue starts from the value instead of the target: 99 + 30 stops at 100, and one
    // step down from there is 99 at once.
    f->changeWithGroup(1, -1, ValueControl::EditNoLimit | ValueControl::EditFromValue);
    EXPECT_EQ(f->value.value, 99);
    f->changeWithGroup(2, 0, 0);

    // A plain drag past the end comes back at once.
    Fader* g = fader(95, 100);
    press(in(g, 10));
    // 20 units from 95 would reach 115. Without EditNoLimit the excess is dropped, so one unit
    // back gives 99.
    move(in(g, 30));
    EXPECT_EQ(g->value.value, 100);
    move(in(g, 29));
    release(in(g, 29));
    EXPECT_EQ(g->value.value, 99);
}

TEST_F(ValueControls, ExtremeDeltasSaturateInsteadOfWrapping) {
    Fader* f = fader(4096);
    f->change(0, 0);
    f->change(1, INT_MAX);
    EXPECT_EQ(f->value.value, 4096);
    // Unlimited: the target saturates at the int ceiling, it does not wrap to the floor.
    f->changeWithGroup(1, INT_MAX, ValueControl::EditNoLimit);
    // The target is already at INT_MAX after the first call; the second shows that it stays there.
    f->changeWithGroup(1, INT_MAX, ValueControl::EditNoLimit);
    EXPECT_EQ(f->target, INT_MAX);
    EXPECT_EQ(f->value.value, 4096);
    f->changeWithGroup(1, INT_MIN, ValueControl::EditNoLimit);
    // Two calls are needed to reach the floor: INT_MAX + INT_MIN is -1, and only the next INT_MIN
    // goes below the int range and saturates.
    f->changeWithGroup(1, INT_MIN, ValueControl::EditNoLimit);
    EXPECT_EQ(f->target, INT_MIN);
    EXPECT_EQ(f->value.value, 0);
    f->change(2, 0);
    // Ending the edit brings the target back to the value, so overshoot doesn't leak into the next
    // gesture.
    EXPECT_EQ(f->target, 0);
}

// The control itself can't move above 4096, but maxLinkedChange answers that linked parameters can
// still take 3 of the 5 steps. The listener is therefore told of 3, where a plain control at its
// limit would have nothing to report.
TEST_F(ValueControls, LinkedParametersKeepAGestureAliveAtTheLimit) {
    Fader* f = fader(4096);
    f->change(0, 0);
    listener.linkedChange = 3;
    f->change(1, 5);
    EXPECT_EQ(f->value.value, 4096);
    EXPECT_EQ(listener.editsOf(f), (Edits{{0, 0}, {1, 3}}));
    f->change(2, 0);
}

// A jump that lands on the current value has delta 0. It is normally swallowed, but with multiple
// set it must still reach the listener and fire valueChanged, though the value stays 500.
TEST_F(ValueControls, JumpsToTheCurrentValueReachOnlyMultipleControls) {
    for (bool multiple : {false, true}) {
        SCOPED_TRACE(multiple);
        // Assigning a fresh listener clears the log of the previous round while keeping the
        // address that the faders point to.
        listener = RecordingListener();
        Fader* f = fader(500);
        f->multiple.assign(multiple);
        listener.watch(f);
        f->change(0, 0);
        f->jumping = true;
        f->change(1, 0);
        f->jumping = false;
        f->change(2, 0);
        EXPECT_EQ(f->value.value, 500);
        const std::vector<std::string> plain = {"edit 0 0", "editBegan", "edit 2 0", "editEnded"};
        const std::vector<std::string> told = {"edit 0 0",     "editBegan", "edit 1 0",
                                               "valueChanged", "edit 2 0",  "editEnded"};
        EXPECT_EQ(listener.log, multiple ? told : plain);
        delete f;
    }
}

TEST_F(ValueControls, SetNormalisedRoundsClampsAndIgnoresWhatIsNotANumber) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float normalised;
        ValueControl::Taper fromNormalised;
        int32_t expected;
    };
    const ValueControl::Taper square = [](float x) { return x * x; };
    const ValueControl::Taper broken = [](float) { return std::numeric_limits<float>::quiet_NaN(); };
    // The range is 0..4096. 0.00013 is about 0.53 steps and rounds up to 1; the square taper turns
    // 0.5 into 0.25, hence 1024. Infinities and huge numbers go to the nearer end. NaN, given
    // directly or produced by the taper, leaves the 1000 assigned before the call.
    const Case cases[] = {
        {0.5f, nullptr, 2048}, {-0.2f, nullptr, 0},  {1.7f, nullptr, 4096}, {0.00013f, nullptr, 1},
        {nan, nullptr, 1000},  {inf, nullptr, 4096}, {-inf, nullptr, 0},    {1e30f, nullptr, 4096},
        {-1e30f, nullptr, 0},  {0.5f, square, 1024}, {0.5f, broken, 1000},
    };
    Fader* f = fader(1000);
    listener.watch(f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.normalised);
        f->value.assign(1000);
        f->fromNormalised = c.fromNormalised;
        f->setNormalised(c.normalised);
        EXPECT_EQ(f->value.value, c.expected);
        EXPECT_EQ(f->target, c.expected);
    }
    // setNormalised is not an edit: neither the listener nor the edit and change events hear of
    // it.
    EXPECT_TRUE(listener.log.empty());
    f->fromNormalised = nullptr;
    f->minimum.assign(-100);
    f->maximum.assign(100);
    // The position counts from the minimum: -100 + 0.25 * 200 is -50.
    f->setNormalised(0.25f);
    EXPECT_EQ(f->value.value, -50);
}

// ------------------------------------------------------------------ groups

TEST_F(ValueControls, AltDragMovesTheLinkedControlBySameOrOppositeSteps) {
    // Mode 0 moves the member with the source, mode 1 against it. Ten units of travel turn 2000
    // into 2010 or 1990.
    for (int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        listener = RecordingListener();
        Fader* a = fader(1000);
        Fader* b = fader(2000);
        ValueControlGroup::link(a, b);
        a->group->mode = mode;
        press(in(a, 10), ModAlt);
        move(in(a, 20), ModAlt);
        release(in(a, 20), ModAlt);
        EXPECT_EQ(a->value.value, 1010);
        EXPECT_EQ(b->value.value, mode == 0 ? 2010 : 1990);
        EXPECT_EQ(listener.editsOf(b), (Edits{{0, 0}, {1, mode == 0 ? 10 : -10}, {2, 0}}));
        delete a;
        // A group needs two members, so deleting one clears the other's group pointer. Otherwise b
        // would keep a link to a group that has no partner for it.
        EXPECT_EQ(b->group, nullptr);
        delete b;
    }
}

// Follows the source's target across a key release. Starting at 95, a delta of 10 puts the target
// at 105 and the value at 100, while the member takes the full 10. After the release the source
// continues from the value, so -3 gives 97; counting from 105 it would have stayed at 100.
TEST_F(ValueControls, ReleasingTheGroupKeyMidDragStopsTheMemberAndTheSourceGoesOnFromItsValue) {
    Fader* a = fader(95, 100);
    Fader* b = fader(0, 100);
    ValueControlGroup::link(a, b);
    press(in(a, 10), ModAlt);
    // Unlimited, so the source's target runs 5 past its maximum.
    a->changeWithGroup(1, 10, ValueControl::EditNoLimit);
    EXPECT_EQ(a->value.value, 100);
    EXPECT_EQ(b->value.value, 10);
    EXPECT_EQ(listener.editsOf(b), (Edits{{0, 0}, {1, 10}}));
    a->lookupModifier(0);
    a->changeWithGroup(1, -3, ValueControl::EditNoLimit);
    EXPECT_EQ(a->value.value, 97);
    EXPECT_EQ(b->value.value, 10);
    // The member's edit has been closed with phase 2 although the source's own gesture is still
    // running, so its listener isn't left with an open edit.
    EXPECT_EQ(listener.editsOf(b), (Edits{{0, 0}, {1, 10}, {2, 0}}));
    // Pressing it again starts a new group move from here.
    a->lookupModifier(ModAlt);
    // The member's second edit begins in mid-drag with a phase 0 of its own and counts from where
    // both controls now stand: 97 - 7 is 90 and 10 - 7 is 3.
    a->changeWithGroup(1, -7, 0);
    release(in(a, 10), ModAlt);
    EXPECT_EQ(a->value.value, 90);
    EXPECT_EQ(b->value.value, 3);
    EXPECT_EQ(listener.editsOf(b), (Edits{{0, 0}, {1, 10}, {2, 0}, {0, 0}, {1, -7}, {2, 0}}));
}

TEST_F(ValueControls, GroupModesPlaceTheMember) {
    struct Case {
        const char* name;
        int32_t mode;
        int32_t sourceStart, delta;
        int32_t memberMaximum, memberStart, memberEnd;
        bool jump;
        ValueControl::Taper sourceTaper;
        ValueControlGroup::Function fromGroup;
    };
    const ValueControl::Taper identity = [](float x) { return x; };
    const ValueControlGroup::Function notANumber = [](float) { return std::numeric_limits<float>::quiet_NaN(); };
    const ValueControlGroup::Function infinite = [](float) { return std::numeric_limits<float>::infinity(); };
    // Mode 3 scales the member by the source's ratio: 1000 to 2000 doubles 500. Mode 2 mirrors the
    // normalised move: the source gains a quarter, so the member falls from 0.5 to 0.25, which is
    // 256 of 1024. With a source taper, mode 0 adds that quarter to the member's position, giving
    // 768. A jump copies the position itself: 3072 of 4096 is 0.75, so 75 of 100 whatever the
    // member's start.
    const Case cases[] = {
        {"proportional", 3, 1000, 1000, 4096, 500, 1000, false, nullptr, nullptr},
        // The source stops at its maximum while the member, at a quarter, still triples.
        {"proportional past the source's end", 3, 2048, 4096, 4096, 1024, 3072, false, nullptr, nullptr},
        {"opposite in the group domain", 2, 1024, 1024, 1024, 512, 256, false, nullptr, nullptr},
        {"normalised offset with a taper", 0, 1024, 1024, 1024, 512, 768, false, identity, nullptr},
        {"a jump takes the same position", 0, 1024, 2048, 100, 10, 75, true, nullptr, nullptr},
        {"group domain gives NaN: the member stays", 2, 1024, 1024, 1024, 512, 512, false, nullptr, notANumber},
        {"group domain gives infinity: the member ends", 2, 1024, 1024, 1024, 512, 1024, false, nullptr, infinite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fader* s = fader(c.sourceStart);
        Fader* m = fader(c.memberStart, c.memberMaximum);
        ValueControlGroup::link(s, m);
        s->group->mode = c.mode;
        s->group->fromGroupDomain = c.fromGroup;
        s->toNormalised = c.sourceTaper;
        s->jumping = c.jump;
        groupMove(s, c.delta);
        EXPECT_EQ(m->value.value, c.memberEnd);
        // 4096 is the source's maximum, which the second case would pass with 2048 + 4096 = 6144.
        EXPECT_EQ(s->value.value, std::min(c.sourceStart + c.delta, 4096));
        delete s;
        delete m;
    }
}

// A pair is edited without brackets; from three members on, groupChangeBegin and groupChangeEnd
// enclose the phase 1 calls. The begin and end phases of the edits stay outside the brackets.
TEST_F(ValueControls, GroupChangesOfThreeOrMoreAreBracketed) {
    Fader* a = fader(100);
    Fader* b = fader(200);
    ValueControlGroup::link(a, b);
    groupMove(a, 5);
    EXPECT_EQ(std::count(listener.log.begin(), listener.log.end(), "groupChangeBegin"), 0);

    Fader* c = fader(300);
    ValueControlGroup::link(c, a);
    ASSERT_EQ(a->group->members.size(), 3u);
    // Drops the calls of the pair's move so that the comparison below sees the second move alone.
    // The values keep both: b is at 200 + 5 + 5.
    listener.log.clear();
    groupMove(a, 5);
    EXPECT_EQ(b->value.value, 210);
    EXPECT_EQ(c->value.value, 305);
    EXPECT_EQ(listener.log,
              (std::vector<std::string>{"edit 0 0", "edit 0 0", "edit 0 0", "groupChangeBegin", "edit 1 5", "edit 1 5",
                                        "edit 1 5", "groupChangeEnd", "edit 2 0", "edit 2 0", "edit 2 0"}));
}

TEST_F(ValueControls, LeavingAndLinkingGroups) {
    Fader* a = fader(0);
    Fader* b = fader(0);
    Fader* c = fader(0);
    Fader* d = fader(0);
    ValueControlGroup::link(a, b);
    ValueControlGroup::link(c, a);
    ValueControlGroup* abc = a->group;
    EXPECT_EQ(abc->members, (std::vector<ValueControl*>{a, b, c}));
    // Linking again changes nothing; a member of no group joins.
    ValueControlGroup::link(c, b);
    // Whichever argument already has a group takes the other one in, at the end of the member
    // list: c joined through a as the second argument, d joins through b as the first.
    ValueControlGroup::link(b, d);
    EXPECT_EQ(abc->members, (std::vector<ValueControl*>{a, b, c, d}));
    delete d;
    // Deleting d and taking c out still leaves two members, so this group survives with its order
    // unchanged.
    c->leaveGroup();
    EXPECT_EQ(c->group, nullptr);
    EXPECT_EQ(abc->members, (std::vector<ValueControl*>{a, b}));
    // Moving one of two into another group dissolves the pair.
    Fader* e = fader(0);
    ValueControlGroup::link(e, c);
    // Both sides have a group here, and the first argument moves into the second's. That leaves b
    // alone in the old group, which dissolves, so abc must not be read from here on.
    ValueControlGroup::link(a, c);
    EXPECT_EQ(b->group, nullptr);
    EXPECT_EQ(a->group, c->group);
    EXPECT_EQ(c->group->members, (std::vector<ValueControl*>{e, c, a}));
    // Holding the group key without a group edits just the control itself.
    groupMove(b, 10);
    EXPECT_EQ(b->value.value, 10);
    EXPECT_EQ(a->value.value, 0);
}

// ------------------------------------------------------------ modifier keys

TEST_F(ValueControls, ModifierLookupFindsTheFirstRowOfTheKeysAlone) {
    // Shift, Alt and Ctrl must match a row exactly: Shift with Ctrl has none, so it finds nothing
    // rather than either single key. Windows, mouse button and double-click flags are masked out
    // first. Behaviours combine as bits, so 6 and 5 both contain the group bit 4.
    const std::pair<int32_t, int32_t> cases[] = {
        {ModCtrl, 1},
        {ModShift, 2},
        {ModAlt, 4},
        {ModShift | ModAlt, 6},
        {ModAlt | ModCtrl, 5},
        {ModShift | ModCtrl, 0},
        {ModCtrl | ModWindows, 1},
        {ModCtrl | ModLeftButton, 1},
        {ModCtrl | ModDoubleClick, 1},
        {0, 0},
    };
    Fader* f = fader(0);
    for (const auto& [flags, behaviour] : cases) {
        SCOPED_TRACE(flags);
        const ModifierKeyBinding* row = f->lookupModifier(flags);
        EXPECT_EQ(row ? row->behaviour : 0, behaviour);
        EXPECT_EQ(f->groupModifierHeld, (behaviour & GroupBehaviour) != 0);
    }
}

TEST_F(ValueControls, RemappedKeysAndAppendedRows) {
    // What the AAX library installs for its hosts' shortcuts.
    const int32_t remap[5][2] = {{1, 2}, {2, 4}, {4, 1}, {6, 5}, {5, 3}};
    for (const auto& row : remap) ValueControl::setModifierKeys(row[0], row[1]);
    EXPECT_EQ(ValueControl::lookupModifierKeys(ModAlt)->behaviour, ResetBehaviour);
    EXPECT_EQ(ValueControl::lookupModifierKeys(ModCtrl)->behaviour, FineBehaviour);
    EXPECT_EQ(ValueControl::lookupModifierKeys(ModShift)->behaviour, GroupBehaviour);
    EXPECT_EQ(ValueControl::modifierKeyBindings().size(), 5u);

    // An unknown behaviour appends a row and touches no other.
    const std::vector<ModifierKeyBinding> before = ValueControl::modifierKeyBindings();
    ValueControl::setModifierKeys(8, ModSecondaryClick);
    const std::vector<ModifierKeyBinding>& after = ValueControl::modifierKeyBindings();
    ASSERT_EQ(after.size(), 6u);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].keyFlags, before[i].keyFlags);
        EXPECT_EQ(after[i].behaviour, before[i].behaviour);
    }
    // Unlike the right button flag, ModSecondaryClick takes part in the match, so a row can be
    // bound to it.
    EXPECT_EQ(ValueControl::lookupModifierKeys(ModSecondaryClick | ModRightButton)->behaviour, 8);
}

} // namespace
