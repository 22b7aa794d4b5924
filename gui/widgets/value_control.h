// The base of every widget that edits a number: an integer value in an
// inclusive range, the three-phase edit (begin, change, end) that every user
// gesture goes through, the listener told about each phase, the taper pair
// to a parameter's normalised value, linked groups that move together, and
// the process-wide modifier table that maps modifier keys to behaviours.
// Interface thread only; the modifier table is written before any editor
// opens and read on the interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "base/notify_event.h"
#include "base/property.h"
#include "gui/animation.h"

namespace gui {

class ValueControl;

// One row of the modifier table.
struct ModifierKeyBinding {
    int32_t keyFlags;  // 1 Shift, 2 Alt, 4 Ctrl, 0x80 click-as-right
    int32_t behaviour; // ModifierBehaviour bits
};

enum ModifierBehaviour : int32_t {
    ResetBehaviour = 1, // jump to the default value
    FineBehaviour = 2,  // drag and wheel scaled by the fine factor
    GroupBehaviour = 4, // move the linked group
};

// Told about every edit of the controls it listens to (the control change
// manager turns these into parameter gestures).
class ValueControlListener {
public:
    // The largest change, in steps, that parameters linked to the control's
    // parameter would make for `delta`; 0 when none.
    virtual int32_t maxLinkedChange(ValueControl* control, int32_t delta) = 0;
    // Around a change that moves a linked group of three or more controls.
    virtual void groupChangeBegin() = 0;
    // Phase 0 began, 1 value applied (delta requested, 0 for a jump), 2 ended.
    virtual void edit(ValueControl* control, int32_t phase, int32_t delta) = 0;
    virtual void groupChangeEnd() = 0;

protected:
    ~ValueControlListener() = default;
};

// Value controls that move together while the group modifier is held. Shared
// by its members; made by `link` and deleted when fewer than two remain.
class ValueControlGroup {
public:
    enum MoveMode : int32_t {
        Offset = 0,         // the same number of steps
        OppositeOffset = 1, // the same number of steps the other way
        OppositeInGroupDomain = 2,
        Proportional = 3,
    };
    using Function = float (*)(float);

    // Puts `a` into `b`'s group, or makes a group for `a` that `b` joins.
    static void link(ValueControl* a, ValueControl* b);
    // Moves every member but `source`; the largest member result, or in
    // proportional mode how far the source may still go past its maximum.
    int32_t moveMembers(ValueControl* source, int32_t phase, int32_t delta, int32_t flags);

    int32_t mode = Offset;
    std::vector<ValueControl*> members;
    // Null is the identity.
    Function toGroupDomain = nullptr;
    Function fromGroupDomain = nullptr;
};

class ValueControl : public AnimatedControl {
public:
    enum class TransformBehavior : int32_t {
        MappingOnly = 0, // the tapers serve only the parameter mapping
        Drawing = 1,     // a knob also draws its angle through them
    };
    enum EditFlags : int32_t {
        EditFromValue = 1,   // the delta applies to the value, not the accumulated target
        EditDryRun = 2,      // nothing changes; the result says how far the change would go
        EditPassThrough = 4, // no dry run, no bracketing, the group moves first
        EditNoLimit = 8,     // no dry-run limit, bracketing kept
    };
    using Taper = float (*)(float);

    ValueControl(UserInterface* ui, Animator* animator);
    ~ValueControl() override;

    void propertyChanged(AbstractProperty* property) override;
    void mouseDown(int32_t button, Point p, int32_t flags) override;
    void mouseUp(int32_t button, Point p, int32_t flags) override;

    // Virtual operations, in slot order after those of Control.
    virtual void notifyValueChanged();
    // Keeps the range and the value valid; widgets call the base first.
    virtual void valuePropertyChanged(AbstractProperty* property);
    virtual void change(int32_t phase, int32_t delta);
    // The one place where a gesture changes the value.
    virtual int32_t edit(int32_t phase, int32_t delta, int32_t flags);
    // The matching row or null; remembers whether it holds the group key.
    virtual const ModifierKeyBinding* lookupModifier(int32_t flags);

    void changeWithGroup(int32_t phase, int32_t delta, int32_t flags);
    // Sets the value from a parameter's normalised value without telling the
    // listener or firing valueChanged.
    void setNormalised(float normalised);
    void leaveGroup();

    // The modifier table. Sets the keys of the first row with exactly these
    // behaviour bits, or appends a row.
    static void setModifierKeys(int32_t behaviour, int32_t keyFlags);
    // The first row whose keys equal the event's Shift, Alt, Ctrl and
    // click-as-right bits; null when none.
    static const ModifierKeyBinding* lookupModifierKeys(int32_t eventFlags);
    static const std::vector<ModifierKeyBinding>& modifierKeyBindings();
    // Back to the default rows.
    static void resetModifierKeys();

    // (value - minimum) / (maximum - minimum).
    float position(int32_t v) const;

    Property<int32_t> defaultValue;
    Property<bool> multiple;
    Property<int32_t> maximum;
    Property<int32_t> minimum;
    Property<int32_t> value;
    Property<int32_t> parameterIndex;
    Property<TransformBehavior> transformBehavior;

    NotifyEvent valueChanged;
    NotifyEvent editBegan;
    NotifyEvent editEnded;

    // The value the running edit last applied.
    int32_t editValue = 0;
    // The unclamped drag target; follows the value outside an edit.
    int32_t target = 0;
    // Set by a widget around one change that jumps to an absolute value.
    bool jumping = false;
    bool editing = false;
    bool groupModifierHeld = false;
    bool groupMoveActive = false;
    ValueControlGroup* group = nullptr;
    ValueControlListener* listener = nullptr;
    // The value when the edit or the group move began.
    int32_t groupAnchor = 0;
    // Position to the parameter's normalised value and back; null is the identity.
    Taper toNormalised = nullptr;
    Taper fromNormalised = nullptr;

private:
    void clampValue();
    bool inPropertyChanged = false;
};

} // namespace gui
