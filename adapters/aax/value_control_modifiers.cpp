/*
 * Keeps the pairs of modifier keys and drag behaviours in one table, which lookups scan from the
 * front and assignments change in place.
 */
#include "adapters/aax/value_control_modifiers.h"

namespace gui {
namespace {

std::vector<ModifierKeyBinding> defaultRows() { return {{4, 1}, {1, 2}, {2, 4}, {3, 6}, {6, 5}}; }

std::vector<ModifierKeyBinding>& table() {
    static std::vector<ModifierKeyBinding> rows = defaultRows();
    return rows;
}

// Filled at load, before any control can look.
[[maybe_unused]] const bool filledAtLoad = (table(), true);

} // namespace

const std::vector<ModifierKeyBinding>& modifierKeyBindings() { return table(); }

void setModifierKeys(int32_t behaviour, int32_t keyFlags) {
    // Row order survives: setModifierKeys(1, 2) turns {4, 1} into {2, 1}, which then hides {2, 4}
    // from lookups of Alt.
    for (ModifierKeyBinding& row : table())
        if (row.behaviour == behaviour) {
            row.keyFlags = keyFlags;
            return;
        }
    table().push_back({keyFlags, behaviour});
}

const ModifierKeyBinding* lookupModifierKeys(int32_t eventFlags) {
    const int32_t keys = eventFlags & 0x87;
    for (const ModifierKeyBinding& row : table())
        if (row.keyFlags == keys) return &row;
    return nullptr;
}

void resetModifierKeys() { table() = defaultRows(); }

} // namespace gui
