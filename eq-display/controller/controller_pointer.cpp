// Pointer and wheel input on the EQ display: hover, selection, drags and wheel edits.
#include <algorithm>
#include <cmath>

#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/eq_controller.h"
#include "framework/generic_plugin.h"

void EQController::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    FrequencyGainDisplay::mouseDown(button, p, flags);
}

void EQController::mouseEntered() {
    FrequencyGainDisplay::mouseEntered();
    beginHover();
}

void EQController::mouseExited() {
    FrequencyGainDisplay::mouseExited();
    if (hoveredBand >= 0 && hoveredBand < int32_t(bands.size()))
        bands[std::size_t(hoveredBand)]->highlighted.assign(false);
    hoveredBand = -1;
    endHover();
}

void EQController::mouseMoved(gui::Point p, int32_t flags) { FrequencyGainDisplay::mouseMoved(p, flags); }

void EQController::mouseUp(int32_t button, gui::Point p, int32_t flags) {
    FrequencyGainDisplay::mouseUp(button, p, flags);
}

bool EQController::scroll(int32_t phase, gui::Point p, int32_t flags, gui::Point wheelDelta, gui::Point scrollDelta) {
    return FrequencyGainDisplay::scroll(phase, p, flags, wheelDelta, scrollDelta);
}

void EQController::longPress(gui::Point) {}

void EQController::clickedEmptySpace() {}

bool EQController::wheelInvertsForBell(int32_t band, gui::Point p) {
    if (band < 0 || band >= int32_t(bands.size())) return false;
    Curve* c = bands[std::size_t(band)];
    const float g = c->copies[Curve::GainSlot];
    const float r = c->hasGain() ? std::clamp(g + c->copies[Curve::DynamicRangeSlot], -30.0f, 30.0f) - g : 0.0f;
    const float s = g + r;
    if (dragState == GroupDrag) return dynamicDragKind != 0 ? g > 0.0f : s > 0.0f;
    const bool signsDiffer = (g < 0.0f) != (s < 0.0f);
    return (g >= 0.0f && s >= 0.0f) || (signsDiffer && p.y < gainToY(0.0f));
}
