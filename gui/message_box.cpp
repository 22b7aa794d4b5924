/*
 * Maps flag bits to a caption and button choice, and converts a monitor's device size to logical
 * units.
 */
#include "gui/message_box.h"

namespace gui {

MessageBoxStyle messageBoxStyle(int32_t flags) {
    const bool okCancel = (flags & 2) != 0;
    return {(flags & 3) == 3 ? "Confirmation" : "Information", okCancel};
}

Point availableScreenArea(int32_t monitorWidth, int32_t monitorHeight, float scale, float stepFactor) {
    // The reserved strip is in device pixels, so it comes off before the division: height 1080,
    // step factor 1 and scale 2 give 457.5.
    const int32_t reserved = int32_t(165.0f * stepFactor);
    return {float(monitorWidth) / scale, float(monitorHeight - reserved) / scale};
}

} // namespace gui
