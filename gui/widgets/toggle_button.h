// A two-state button whose `on` state and value mirror each other: a click
// toggles and the value jumps with it; a value set from outside (a parameter
// change, a preset) sets the state.
#pragma once

#include <cstdint>

#include "gui/widgets/button.h"

namespace gui {

class ToggleButton : public Button {
public:
    ToggleButton(UserInterface* ui, Animator* animator, Style* style = nullptr);
    ~ToggleButton() override;

    void valuePropertyChanged(AbstractProperty* property) override;

    // 1 - onValue when onValue <= 1, else 0.
    int32_t offValue() const;

    // The value that stands for `on`.
    Property<int32_t> onValue;
};

} // namespace gui
