// What a message box shows for the toolkit's flags, and the screen area an
// interface may use.
#pragma once

#include <cstdint>

#include "gui/geometry.h"

namespace gui {

struct MessageBoxStyle {
    const char* caption;
    // False: OK only.
    bool okCancel;
};

// Bit 1 asks for OK and Cancel; "Confirmation" only when both bits are set.
MessageBoxStyle messageBoxStyle(int32_t flags);

// Logical size available on a monitor of the given device size at a backing
// scale, with the room kept free for the host's own bars.
Point availableScreenArea(int32_t monitorWidth, int32_t monitorHeight, float scale, float stepFactor);

} // namespace gui
