// The process-wide modifier table of the value controls: which modifier keys
// select which drag behaviour. Filled with the default rows before any
// control exists; a host adapter may reassign keys at start-up.
#pragma once

#include <cstdint>
#include <vector>

namespace gui {

struct ModifierKeyBinding {
    int32_t keyFlags;  // 1 Shift, 2 Alt, 4 Ctrl, 0x80 click-as-right
    int32_t behaviour; // 1 reset to default, 2 fine adjustment, 4 move the linked group
};

// The rows in lookup order.
const std::vector<ModifierKeyBinding>& modifierKeyBindings();
// Sets the keys of the first row with exactly these behaviour bits, or
// appends a row.
void setModifierKeys(int32_t behaviour, int32_t keyFlags);
// The first row whose keys equal the event's Shift, Alt, Ctrl and
// click-as-right bits; null when none.
const ModifierKeyBinding* lookupModifierKeys(int32_t eventFlags);
// Back to the default rows.
void resetModifierKeys();

} // namespace gui
