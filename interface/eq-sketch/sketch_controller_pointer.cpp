// The pointer of a sketching display: which press and drag belong to the
// engine and which to the EQ display, and where a stroke opens and closes
// its change group.
#include <cmath>

#include "gui/root_control.h"
#include "gui/timer.h"
#include "gui/user_interface.h"
#include "interface/eq-sketch/eq_sketch_controller.h"
#include "plugin-ui/generic_plugin_interface.h"

namespace {

float distance(gui::Point a, gui::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool beyondStrokeStart(gui::Point p, gui::Point press) {
    return std::fabs(p.x - press.x) > EQSketchController::kStrokeStartDistance ||
           std::fabs(p.y - press.y) > EQSketchController::kStrokeStartDistance;
}

} // namespace

// ---- arming

bool EQSketchController::isAutoSketchActive() {
    if (!pointerAllowed || bandCreatedByClick || grabMode == 2 || context->isMidiLearnActive() || leftButtonDown)
        return false;
    int32_t curve = -1;
    const int32_t c = currentBand.value;
    if (c >= 0 && c < int32_t(bands.size()) && bands[std::size_t(c)]->enableState() != Curve::Unused)
        curve = bands[std::size_t(c)]->findResultCurve();
    if (curve < 0) curve = resultCurveForChannel(0);
    if (!autoEQSketch.value || hitFrequencyScale(pointer)) return false;
    bool freeSlot = false;
    for (Curve* band : bands)
        if (band->enableState() == Curve::Unused && band->onChannel(curve)) {
            freeSlot = true;
            break;
        }
    if (!freeSlot) return false;
    if (buttonOn()) return true;
    return !isNearCurve(pointer) && bandAt(pointer, kHandleRadius) == -1;
}

void EQSketchController::updateAutoSketchMode() {
    if (engine.mode == SketchOff) {
        if (buttonOn() || isAutoSketchActive()) engine.setMode(SketchArmed);
    } else if (engine.mode == SketchArmed && !buttonOn() && !isAutoSketchActive()) {
        engine.setMode(SketchOff);
    }
}

void EQSketchController::leaveSketching() {
    closeStroke();
    engine.setMode(SketchOff);
}

// ---- the stroke's change group

void EQSketchController::beginStroke(gui::Point p) {
    context->beginChangeGroup();
    strokeGroupOpen = true;
    {
        UpdateLock lock(this);
        if (plugin) plugin->beginChange();
        for (Curve* band : bands) band->setEnableState(Curve::Unused);
        if (plugin) plugin->endChange();
        // A band hovered before the press is gone and must not hold up the first band.
        clearHoveredBand();
    }
    const gui::Point first = hitsAt(engine.pressPoint) ? engine.pressPoint : p;
    engine.setMode(SketchRunning);
    engine.addPoint(first, engine.now());
    button->on.assign(true);
}

bool EQSketchController::closeStroke() {
    if (!strokeGroupOpen) return false;
    strokeGroupOpen = false;
    // Every gesture of the stroke ends here, together.
    context->endChangeGroup();
    editFinished();
    return true;
}

void EQSketchController::editFinished() {
    // A stroke finishes once, when its change group closes.
    if (context->changeGroupDepth > 0) return;
    EQController::editFinished();
}

// ---- press

void EQSketchController::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    lastPressPoint = p;
    const bool doubleClick = (flags & gui::ModDoubleClick) != 0;
    if (swallowDoubleClick && button == 0 && doubleClick) {
        bandCreatedByClick = false;
        return;
    }
    swallowDoubleClick = false;
    if (button != 0) {
        EQController::mouseDown(button, p, flags);
        return;
    }
    leftButtonDown = true;
    if (grabMode == 2 || currentBand.value >= 0 || (flags & gui::ModCtrl)) {
        leaveSketching();
        EQController::mouseDown(button, p, flags);
        return;
    }
    EQController::setGrabMode(0);
    if (doubleClick) {
        if (bandCreatedByClick) {
            bandCreatedByClick = false;
            dragCreatedBand(p);
            return;
        }
        leaveSketching();
        EQController::mouseDown(button, p, flags);
        return;
    }
    if (engine.mode == SketchArmed) {
        if (buttonOn() || (!isNearCurve(p) && bandAt(p, kHandleRadius) == -1)) {
            engine.points.clear();
            engine.pressPoint = p;
            return;
        }
        leaveSketching();
    }
    EQController::mouseDown(button, p, flags);
}

void EQSketchController::dragCreatedBand(gui::Point p) {
    // The second press of a double click on the band the first click made
    // drags that band, as a press on its handle would.
    Curve* band = lastUsedBand();
    if (!band) return;
    UpdateLock lock(this);
    currentBand.assign(band->bandIndex);
    pressPoint = p;
    ctrlAtPress = false;
    largestDragDx = largestDragDy = 0.0f;
    consumedModifiers = 0;
    pressTimer->restart();
    dragState = BandPressed;
    pressedBand = band->bandIndex;
    setNewBandPreview(-1, -1.0f, false);
}

// ---- move

void EQSketchController::mouseMoved(gui::Point p, int32_t flags) {
    // Auto-EQ Sketch arms only in the active window; the check runs on plain
    // hover moves, not during a press or on the root's hover update.
    if (!(flags & (gui::ModLeftButton | gui::ModHoverUpdate))) pointerAllowed = userInterface->isActiveWindow();
    if (distance(p, pointer) > kFastMoveDistance) {
        showStartHint = false;
        // From its full interval again.
        startHintTimer->running.assign(false);
        startHintTimer->running.assign(true);
    }
    if (distance(p, lastPressPoint) > 1.0f) bandCreatedByClick = false;
    pointer = p;
    if (grabMode == 2) {
        EQController::mouseMoved(p, flags);
        return;
    }
    if (!leftButtonDown) updateAutoSketchMode();
    engine.updateHints();

    switch (engine.mode) {
        case SketchOff:
            EQController::mouseMoved(p, flags);
            return;
        case SketchArmed:
            if (!leftButtonDown) {
                EQController::mouseMoved(p, flags);
                break;
            }
            if (!hitsAt(p) || !beyondStrokeStart(p, engine.pressPoint)) break;
            if (lastUsedBand() && !buttonOn()) {
                // Over an EQ that already has bands the drag is the display's.
                const gui::Point press = engine.pressPoint;
                leaveSketching();
                EQController::mouseDown(0, press, 0);
                EQController::mouseMoved(p, flags);
                return;
            }
            beginStroke(p);
            break;
        default:
            engine.addPoint(p, engine.now());
            break;
    }
    if (engine.bandActive)
        engine.fitCurrentBand(0, -1);
    else
        engine.startBand();
}

// ---- release

void EQSketchController::mouseUp(int32_t button, gui::Point p, int32_t flags) {
    const bool unpressed = button == 0 && !leftButtonDown;
    if (button == 0) leftButtonDown = false;
    if (engine.mode == SketchOff || button != 0 || unpressed) {
        EQController::mouseUp(button, p, flags);
        updateAutoSketchMode();
        return;
    }
    bool overHandle = false;
    if (engine.mode == SketchArmed) {
        // A click without a stroke creates the previewed band.
        if (engine.newBandPending) {
            context->beginChangeGroup();
            const int32_t creation = (flags & gui::ModAlt)
                                         ? ((flags & gui::ModShift) ? Curve::kDynamicBandFlag | Curve::kShiftHeldFlag
                                                                    : Curve::kDynamicBandFlag)
                                         : 0;
            engine.initNewBand(creation);
            context->endChangeGroup();
            if (engine.bandActive) engine.endBand();
            editFinished();
            bandCreatedByClick = true;
        } else {
            bandCreatedByClick = false;
        }
    } else {
        closeStroke();
        overHandle = bandAt(p, 0.0f) >= 0;
    }
    this->button->on.assign(false);
    engine.setMode(isAutoSketchActive() ? SketchArmed : SketchOff);
    if (overHandle) EQController::mouseMoved(p, 0);
}

void EQSketchController::mouseExited() {
    EQController::mouseExited();
    engine.updateHints();
}

bool EQSketchController::scroll(int32_t phase, gui::Point p, int32_t flags, gui::Point wheelDelta,
                                gui::Point scrollDelta) {
    if (engine.mode == SketchRunning || (engine.mode == SketchArmed && buttonOn())) return true;
    return EQController::scroll(phase, p, flags, wheelDelta, scrollDelta);
}

// ---- capture and the start hint

void EQSketchController::onMouseCaptureChanged(void*) {
    gui::RootControl* root = userInterface->rootControl();
    gui::Control* captured = root ? root->captureControl() : nullptr;
    if (!captured || captured == this || captured == button) return;
    // The press went to another control: its release will not come here.
    leftButtonDown = false;
    button->on.assign(false);
    leaveSketching();
    engine.updateHints();
}

void EQSketchController::onStartHintTimer(void*) {
    startHintTimer->running.assign(false);
    showStartHint = true;
    engine.updateHints();
}
