/*
 * Keeps the on state and the integer value in step: a new state applies a change measured from
 * target, and a new value assigns the state.
 */
#include "gui/widgets/toggle_button.h"

#include <algorithm>
#include <limits>

namespace gui {

ToggleButton::ToggleButton(UserInterface* ui, Animator* animator, Style* style)
    : Button(ui, animator, style), onValue(this, 1) {
    toggleOnClick.assign(true);
    maximum.assign(1);
}

ToggleButton::~ToggleButton() = default;

int32_t ToggleButton::offValue() const {
    if (onValue.value > 1) return 0;
    // An onValue of -3 gives 4; the smallest int would give 2147483649 and is pinned.
    return int32_t(std::min<int64_t>(1 - int64_t(onValue.value), std::numeric_limits<int32_t>::max()));
}

void ToggleButton::valuePropertyChanged(AbstractProperty* property) {
    Button::valuePropertyChanged(property);
    if (property == &on) {
        const int64_t v = on.value ? onValue.value : offValue();
        const int64_t delta = std::clamp<int64_t>(v - int64_t(target), std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max());
        // Jumping sends linked members to the matching position instead of by an offset.
        jumping = true;
        change(1, int32_t(delta));
        jumping = false;
    } else if (property == &value || property == &onValue) {
        const bool state = onValue.value <= 1 ? value.value == onValue.value : value.value > 0;
        if (state != on.value) on.assign(state);
    }
}

} // namespace gui
