// Pointer and wheel input on the EQ display: hover, selection, drags and wheel edits.
//
// One press is a small state machine (dragState): what the press hit decides
// the state, a move of more than 4 px turns it into a drag of every selected
// band (or a rubber band), and the release finishes it. Every gesture a drag
// or a wheel turn opens is closed at its release or at the wheel's end, and a
// finished edit is one undo step (editFinished).
#include <algorithm>
#include <cmath>

#include "base/interval_timer.h"
#include "eq-display/analyzer/plotter.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/band_value_display.h"
#include "eq-display/controller/eq_controller.h"
#include "eq-display/controller/peak_labels.h"
#include "eq-display/controller/result_curve.h"
#include "framework/generic_plugin.h"
#include "framework/plugin_parameter.h"
#include "gui/timer.h"
#include "gui/user_interface.h"

namespace {

using Curve = EQController::Curve;

// Distance in pixels, tested per axis with a strict comparison: moving exactly 4 px right and 4 px
// down is still a click, while 4.5 px on one axis alone starts the drag.
constexpr float kDragStart = 4.0f;
// A drag that starts this long after the press starts where the pointer is.
constexpr int32_t kSlowDragStartMs = 300;
// The two curve distances form a hysteresis. A result curve is hit within 7 px, and once hovered
// it keeps its hover until the pointer is 20 px away, so the highlight does not flicker at the
// edge or jump between curves that run close together.
constexpr float kCurveHitDistance = 7.0f;
constexpr float kCurveKeepDistance = 20.0f;
constexpr float kZeroRowSnap = 2.0f;
// Arming needs the pointer within 16 px of the spectrum, leaving needs 50 px. Keep the second
// larger than the first, or small movements near the limit would switch the grab mode on and off.
constexpr float kArmDistance = 16.0f;
constexpr float kGrabKeepDistance = 50.0f;
constexpr float kRubberBandEpsilon = 0.001f;
// The single precision machine epsilon. A reference gain this small counts as zero, which keeps
// prepareProportionalWheel from dividing by it.
constexpr float kScaleEpsilon = 1.1920929e-7f;
constexpr int32_t kFallbackDoubleClickMs = 500;
constexpr int32_t kBellShape = 7;

// Starts the timer anew whether or not its handler stopped it directly.
void startTimer(gui::Timer* timer) {
    // The running flag is set before the restart because a handler may have stopped the timer
    // without going through that flag, leaving the two out of step.
    timer->running.assign(true);
    timer->restart();
}

// Entries of bands can be unused slots. Loops that read handles, selection or gain filter with
// this first, since an unused slot may still hold old state.
bool pointerIsUsed(const Curve* band) { return band->enableState() != Curve::Unused; }

// Uses the larger of the two axis distances rather than the straight line, so the zone around the
// press is a square.
bool beyondDragStart(gui::Point p, gui::Point from) {
    return std::fabs(p.x - from.x) > kDragStart || std::fabs(p.y - from.y) > kDragStart;
}

// Shapes whose filled area lies between the curve and 0 dB, and the cuts and
// the band pass, whose area lies below the curve.
bool fillsToZero(int32_t shape) {
    // Shapes in neither this list nor fillsBelow have no filled area at all, and inFilledArea
    // rejects them. A new shape value must be added to one of the two to become clickable through
    // its fill.
    switch (shape) {
        case 1:
        case 2:
        case 4:
        case 5:
        case 6:
        case 7:
        case 10:
        case 12:
            return true;
        default:
            return false;
    }
}
bool fillsBelow(int32_t shape) { return shape == 0 || shape == 3 || shape == 8; }

} // namespace

// ---- hit test

gui::Point EQController::handleOf(int32_t band) {
    // The index is not checked here, so callers pass a valid band. Reading handle directly instead
    // of through this method risks a stale position.
    Curve* c = bands[std::size_t(band)];
    // Computes the position only when it is stale.
    c->updateHandlePosition();
    return c->handle;
}

// Radius within which a band near the pointer is hovered. It grows with the display height and is
// forced to its maximum when a band's handle lies under the read-out, where the pointer could not
// get close to it.
float EQController::hoverRadius() {
    const float h = local().height();
    if (h >= 500.0f) return 100.0f;
    if (valueDisplay && valueDisplayShown && valueDisplay->visible.value) {
        // The read-out sits in the root; compare in root coordinates.
        const gui::Rect r = valueDisplay->local().translated(valueDisplay->rootOffset());
        const gui::Point origin = rootOffset();
        for (Curve* band : bands)
            if (pointerIsUsed(band)) {
                const gui::Point h = handleOf(band->bandIndex);
                if (r.contains(gui::Point(h.x + origin.x, h.y + origin.y))) return 100.0f;
            }
    }
    // Linear from 20 px at a height of 200 to 100 px at 500, so it meets the fixed value returned
    // above without a step. A height of 350 gives 20 + 150 * 0.2667 = 60 px; below 200 it stays at
    // 20.
    return 20.0f + (std::clamp(h, 200.0f, 500.0f) - 200.0f) * 0.26666668f;
}

// Returns the index of the result curve under the pointer, or -1. A band directly under the
// pointer and a grabbed spectrum both take precedence, so the same spot never answers for two
// things.
int32_t EQController::resultCurveAt(gui::Point p) {
    if (grabMode == 2 || bandAt(p, 0.0f) >= 0) return -1;
    // Written as a negated range test so that a NaN coordinate is rejected as well.
    if (!(p.x >= 0.0f && p.x <= local().width())) return -1;
    const float column = std::floor(p.x);
    auto distance = [&](ResultCurve* curve) {
        curve->update();
        return std::fabs(curve->yAt(column) - p.y);
    };
    // The hovered curve is asked first and shields its surroundings: at 5 px it is returned, at 12
    // px the answer is -1 even if another curve is closer, and from 20 px on the search below
    // takes over.
    if (hoveredResultCurve >= 0 && hoveredResultCurve < int32_t(resultCurves.size())) {
        const float d = distance(resultCurves[std::size_t(hoveredResultCurve)]);
        if (d < kCurveKeepDistance) return d < kCurveHitDistance ? hoveredResultCurve : -1;
    }
    // Runs from the last curve to the first, so where two curves overlap the one with the higher
    // position in the list wins.
    for (std::size_t i = resultCurves.size(); i-- > 0;) {
        ResultCurve* curve = resultCurves[i];
        if (curve->shown && curve->view.value == MagnitudeView && distance(curve) < kCurveHitDistance)
            return curve->index;
    }
    return -1;
}

// Chooses the hovered result curve by priority: the present one while still within 20 px, then the
// curve of the new band preview, then the curve of the hovered band, and last a plain hit test.
// hoverAt therefore sets the preview and the hovered band before calling this.
void EQController::updateHoveredResultCurve(gui::Point p) {
    // With fixed result curves the hover is not driven by the pointer, so nothing is changed here.
    if (fixedResultCurveCount > 0) return;
    int32_t index = -1;
    if (hoverDepth > 0 && hitsAt(p)) {
        const int32_t kept = hoveredResultCurve;
        const float column = std::floor(p.x);
        if (kept >= 0 && kept < int32_t(resultCurves.size()) &&
            std::fabs(resultCurves[std::size_t(kept)]->yAt(column) - p.y) < kCurveKeepDistance)
            index = kept;
        else if (newBandPreviewShown && newBandPreview.resultCurve >= 0)
            index = newBandPreview.resultCurve;
        else if (hoveredBand >= 0 && hoveredBand < int32_t(bands.size()))
            index = bands[std::size_t(hoveredBand)]->findResultCurve();
        else
            index = resultCurveAt(p);
    }
    if (index != hoveredResultCurve) setHoveredResultCurve(index);
}

// Compares only the vertical distance at the pointer's whole column, so on a steep flank the
// pointer must be close in height, not merely close to the line.
bool EQController::onGrabbedCurve(gui::Point p) {
    return std::fabs(p.y - spectrumYAt(grabbedAnalyzer, int32_t(std::floor(p.x)))) < kCurveHitDistance;
}

// Tells whether the point lies in the band's fill. Screen y grows downwards, so "below the curve"
// means a larger y.
bool EQController::inFilledArea(int32_t band, gui::Point p) {
    if (!(p.x >= 0.0f && p.x <= local().width() - 1.0f)) return false;
    Curve* c = bands[std::size_t(band)];
    const int32_t shape = c->shape();
    if (!fillsToZero(shape) && !fillsBelow(shape)) return false;
    c->updateGraph();
    const float f = c->graph.valueAt(p.x);
    if (fillsBelow(shape)) return p.y > f;
    // The dynamic curve takes part only when it is shown and has data; otherwise g repeats f and
    // leaves the range below unchanged.
    const bool dynamic = c->dynamicsShown && c->dynamicGraph.buffer.size > 0;
    const float g = dynamic ? c->dynamicGraph.valueAt(p.x) : f;
    const float z = c->gainToY(0.0f);
    // The fill spans the outermost of the three rows. With 0 dB at y 200, the curve at 150 and the
    // dynamic curve at 120, every y from 120 to 200 counts as inside, the borders included.
    return p.y >= std::min({z, f, g}) && p.y <= std::max({z, f, g});
}

// ---- hover

void EQController::setHoveredBand(int32_t band) {
    if (band == hoveredBand) return;
    if (hoveredBand >= 0 && hoveredBand < int32_t(bands.size()))
        bands[std::size_t(hoveredBand)]->highlighted.assign(false);
    hoveredBand = band;
    // The dynamics handle flag belongs to the band being left. Without this reset hoverAt would
    // see no change on the new band and skip the animation of its handle.
    dynamicsHandleHovered = false;
    if (band >= 0 && band < int32_t(bands.size())) {
        bands[std::size_t(band)]->highlighted.assign(true);
        bands[std::size_t(band)]->refreshValueDisplay();
    } else {
        showValueDisplay(-1);
    }
}

void EQController::clearHoveredBand() { setHoveredBand(-1); }

// Handles a move with no press active. The order matters: the frequency scale blocks everything, a
// grabbed spectrum comes next, and only then are preview, band and result curve hover worked out,
// each step using the result of the one before.
void EQController::hoverAt(gui::Point p, int32_t) {
    if (hitFrequencyScale(p)) {
        clearHoveredBand();
        setGrabMode(0);
        return;
    }
    if (grabMode == 2) {
        float damping = 0.0f;
        // Cleared first so that the preview disappears as soon as the pointer leaves the curve or
        // no free band remains for the first channel's result curve.
        grabPreviewX = -1.0f;
        if (onGrabbedCurve(p) && freeBandFor(resultCurveForChannel(0)) >= 0) {
            grabPreviewX = peakLabels->snap(p.x);
            damping = 1.0f;
        }
        if (SpectrumPlotter* curve = analyzerCurve(grabbedAnalyzer)) curve->presenter.riseDamping.assign(damping);
        // The grab outlives small excursions from the curve and ends only when the pointer is 50
        // px from the spectrum.
        if (!nearSpectrum(p, kGrabKeepDistance)) setGrabMode(0);
        return;
    }
    const int32_t curve = resultCurveAt(p);
    // The preview is offered only if a press could really create a band, so with all bands taken
    // the curve index becomes -1 even though the pointer is on a curve.
    setNewBandPreview(curve >= 0 && freeBandFor(curve) >= 0 ? curve : -1, p.x, true);
    int32_t b = bandAt(p, hoverRadius());
    // Settles the case where both a result curve and a band within the wide radius qualify. A band
    // directly under the pointer drops the curve's hover; a band that is merely near is kept only
    // if it belongs to the hovered curve.
    if (b >= 0 && hoveredResultCurve >= 0) {
        if (bandAt(p, 0.0f) >= 0)
            setHoveredResultCurve(-1);
        else if (bands[std::size_t(b)]->findResultCurve() != hoveredResultCurve)
            b = -1;
    }
    setHoveredBand(b);
    updateHoveredResultCurve(p);
    if (hoveredBand >= 0) {
        Curve* band = bands[std::size_t(hoveredBand)];
        const bool onHandle = band->hitsDynamicsHandle(p);
        // Animates on a change only, since restarting the animation at each mouse move would keep
        // it from finishing.
        if (onHandle != dynamicsHandleHovered) {
            dynamicsHandleHovered = onHandle;
            gui::animateInt(animator, &band->dynamicsEmphasis, onHandle ? 255 : 100, this, 0, 0, 1);
        }
    }
    // The spectrum can be armed only where neither a band nor a result curve claims the pointer;
    // hovering either one disarms it in the branch at the end.
    if (hoveredBand < 0 && curve < 0) {
        if (grabMode == 0) {
            if (nearSpectrum(p, kArmDistance)) {
                armPoint = p;
                setGrabMode(1);
            }
        } else if (std::fabs(p.x - armPoint.x) > kGrabKeepDistance || std::fabs(p.y - armPoint.y) > kGrabKeepDistance) {
            setGrabMode(0);
        }
    } else {
        setGrabMode(0);
    }
}

void EQController::mouseEntered() {
    FrequencyGainDisplay::mouseEntered();
    beginHover();
}

// The hover state is taken down before endHover. The point -1, -1 stands for a pointer outside the
// display.
void EQController::mouseExited() {
    FrequencyGainDisplay::mouseExited();
    updateHoveredResultCurve(gui::Point(-1.0f, -1.0f));
    setNewBandPreview(-1, -1.0f, true);
    clearHoveredBand();
    setGrabMode(0);
    endHover();
}

// ---- press

int32_t EQController::creationFlags(int32_t flags) {
    if (!(flags & gui::ModAlt)) return 0;
    return (flags & gui::ModShift) ? 0x14 : 0x04;
}

// Makes the drag that follows a dynamic creation edit the dynamic range instead of the gain. Bands
// without gain or without a range parameter keep the ordinary drag.
void EQController::markDynamicCreation(int32_t band, int32_t creation) {
    Curve* c = bands[std::size_t(band)];
    if ((creation & 0x04) && c->hasGain() && c->parameters[Curve::DynamicRangeSlot]) dynamicDragKind = 1;
}

// Decides which gesture a press begins. Cases that must not start one return early and leave
// dragState at Idle, so the moves that follow are treated as hovering.
void EQController::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    // The base runs the frequency scale's own press and keeps the range stack.
    FrequencyGainDisplay::mouseDown(button, p, flags);
    consumedModifiers = 0;
    // Tested after the base has seen the press, because the base may just have started a drag of
    // its own.
    if (hitFrequencyScale(p) || dragMode() != DragNone) return;

    // In these modes a left press may only change the current band. It opens no gesture and leaves
    // the selection flags to whatever follows from that assignment.
    if (context->isMidiLearnActive() || (flags & (gui::ModSecondaryClick | gui::ModWindows))) {
        if (button == 0) {
            const int32_t b = bandAt(p, 0.0f);
            if (b >= 0 && b != currentBand.value) currentBand.assign(b);
        }
        return;
    }
    // pressedBand is set before the menu opens and dragState is left alone, so a right press can
    // not turn into a drag.
    if (button == 1) {
        pressedBand = bandAt(p, 0.0f);
        showContextMenu(p);
        makeLoudestSelectedCurrent(-1);
        return;
    }
    if (button != 0) return;

    // The reference data of the press is stored before any branch that starts a gesture, since the
    // drag threshold, the slow start rule and the double click delay are all measured from it.
    pressPoint = p;
    ctrlAtPress = (flags & gui::ModCtrl) != 0;
    largestDragDx = largestDragDy = 0.0f;
    pressTimer->restart();
    // The first left press after a match only ends match mode. It selects nothing and starts no
    // drag.
    if (eqMatchMode.value != MatchOff) {
        eqMatchMode.assign(MatchOff);
        return;
    }

    bool onGrabbed = false;
    // In mode 2 a press on the curve is remembered for pulling out a band. Elsewhere it first
    // releases a lock, and with no lock a press near the spectrum starts the hold timer. In mode 1
    // the press itself locks the grab.
    if (grabMode == 2) {
        if (onGrabbedCurve(p))
            onGrabbed = true;
        else if (grabLocked)
            grabLocked = false;
        else if (nearSpectrum(p, 0.0f))
            startTimer(grabHoldTimer);
    } else if (grabMode == 1) {
        grabLocked = true;
        startTimer(grabHoldTimer);
    }

    UpdateLock lock(this);
    int32_t b = bandAt(p, 0.0f);
    if (b < 0) b = readOutBandAt(p);
    bool created = false;
    if (b < 0) {
        const bool shift = (flags & gui::ModShift) != 0;
        // Ctrl alone is excluded because a Ctrl click on empty space already creates a band at its
        // release; a Ctrl double click would otherwise create a second one. With Shift held as
        // well the double click counts.
        if ((flags & gui::ModDoubleClick) && (!(flags & gui::ModCtrl) || shift)) {
            // The double click creates its band before the empty selection is announced.
            selectionEventTimer->running.assign(false);
            selectionEventTimer->stop();
            setGrabMode(0);
            gui::Point at = p;
            const float zeroRow = gainToY(0.0f);
            const int32_t curve = resultCurveAt(p);
            // When the result curve runs within 2 px of the 0 dB row at this column, the band is
            // placed exactly on that row, so a double click on a flat curve gives a gain of zero
            // and not a small leftover.
            if (curve >= 0 &&
                std::fabs(resultCurves[std::size_t(curve)]->yAt(std::floor(p.x)) - zeroRow) <= kZeroRowSnap)
                at.y = zeroRow;
            const int32_t creation = creationFlags(flags);
            b = createBandAt(at, creation, -1);
            if (b >= 0) {
                created = true;
                markDynamicCreation(b, creation);
            }
        }
        // Also reached when a double click could not create a band: the press then counts as one
        // on empty space.
        if (b < 0) {
            pressOnEmptySpace(p, flags, onGrabbed);
            return;
        }
    }
    pressOnBand(b, p, flags, created);
}

int32_t EQController::readOutBandAt(gui::Point p) {
    // The read-out covers the display, so a press inside it reaches the
    // display only when the read-out hands a drag over: it drags the band shown.
    const int32_t b = valueDisplayBand;
    if (!valueDisplay || !valueDisplayShown || !valueDisplay->visible.value || b < 0 || b >= int32_t(bands.size()) ||
        !pointerIsUsed(bands[std::size_t(b)]))
        return -1;
    const gui::Rect r = valueDisplay->local().translated(valueDisplay->rootOffset());
    const gui::Point origin = rootOffset();
    return r.contains(gui::Point(p.x + origin.x, p.y + origin.y)) ? b : -1;
}

void EQController::pressOnEmptySpace(gui::Point p, int32_t flags, bool onGrabbed) {
    pressOnGrabbedCurve = onGrabbed;
    const bool keep = (flags & (gui::ModShift | gui::ModCtrl)) != 0;
    // Remembers the selection the rubber band starts from. Without Shift or Ctrl it is all false,
    // so the rectangle replaces the selection; with either key it holds the present flags and the
    // rectangle toggles them.
    rubberBandBase.assign(bands.size(), false);
    if (keep)
        for (std::size_t i = 0; i < bands.size(); ++i) rubberBandBase[i] = bands[i]->selected.value;
    rubberBandRect = gui::Rect();
    dragState = EmptyPressed;
    pressedBand = -1;
    if (flags & gui::ModCtrl) return;
    // A press in the hovered band's fill selects that band although its handle was not hit. The
    // state stays EmptyPressed, so a drag from here still opens a rubber band or creates a band,
    // and pressedBand tells the release not to clear the selection.
    if (hoveredBand >= 0 && hoveredBand < int32_t(bands.size()) && pointerIsUsed(bands[std::size_t(hoveredBand)]) &&
        !onGrabbed && inFilledArea(hoveredBand, p) && resultCurveAt(p) == -1) {
        pressedBand = hoveredBand;
        currentBand.assign(hoveredBand);
        selectOnlyCurrent();
    }
}

// Picks the state for a press on a band. Alt comes before the selection keys, Shift before Ctrl. A
// band that was just created ignores Alt, as that key was already used to create it.
void EQController::pressOnBand(int32_t b, gui::Point p, int32_t flags, bool created) {
    Curve* band = bands[std::size_t(b)];
    dragState = BandPressed;
    pressedBand = b;
    if (!created && band->hitsDynamicsHandle(p)) dynamicDragKind = 2;
    const bool alt = (flags & gui::ModAlt) != 0 && !created;
    const bool shift = (flags & gui::ModShift) != 0;
    const bool ctrl = (flags & gui::ModCtrl) != 0;
    // Alt cycles a parameter at the release: shape with Ctrl, slope with Shift, otherwise the
    // enabled switch, or the dynamics switch if the dynamics handle was hit. With both Ctrl and
    // Shift held, shape wins.
    if (alt) {
        const int32_t slot = ctrl                   ? int32_t(Curve::ShapeSlot)
                             : shift                ? int32_t(Curve::SlopeSlot)
                             : dynamicDragKind == 2 ? int32_t(Curve::DynamicsEnabledSlot)
                                                    : int32_t(Curve::EnabledSlot);
        if (AbstractPluginParameter* parameter = band->parameters[std::size_t(slot)]) {
            altParameterSlot = slot;
            // The open flag pairs each begin with one end. Both the release and a drag that
            // replaces the cycling close the gesture, so it must not be begun twice.
            if (!band->gestureOpen[std::size_t(slot)]) {
                band->gestureOpen[std::size_t(slot)] = true;
                context->sendGesture(0, parameter->index, band->copies[std::size_t(slot)]);
            }
            dragState = AltPress;
            return;
        }
        // Without that parameter the press stays a plain band press.
        currentBand.assign(b);
        return;
    }
    if (shift) {
        // A press on a selected band leaves the selection as it is until the release, so that a
        // drag can move the whole group. A press on an unselected band must select at once, or the
        // drag would leave that band behind.
        if (band->selected.value) {
            dragState = ShiftPressSelected;
        } else {
            extendSelectionTo(b);
            dragState = ShiftPressUnselected;
        }
    } else if (ctrl) {
        if (band->selected.value) {
            dragState = CtrlPressSelected;
        } else {
            band->selected.assign(true);
            makeLoudestSelectedCurrent(-1);
            dragState = CtrlPressAdded;
        }
    } else {
        currentBand.assign(b);
        if (!created && (flags & gui::ModDoubleClick) && valueDisplay && valueDisplayShown && valueDisplayBand >= 0 &&
            !valueDisplay->entries.empty()) {
            valueDisplay->beginPartEdit(0);
            // Text editing takes over from here. Going back to Idle keeps a small movement of the
            // second click from dragging the band.
            dragState = Idle;
        }
    }
}

// Opens the menu for a press that has not become a drag. Presses with a modifier have other states
// and are excluded, as are presses held to grab the spectrum or to listen solo.
void EQController::longPress(gui::Point p) {
    const bool pressed = dragState == BandPressed || (dragState == EmptyPressed && grabMode == 0);
    if (pressed && !soloActive) showContextMenu(p);
}

// ---- drags

void EQController::mouseMoved(gui::Point p, int32_t flags) {
    FrequencyGainDisplay::mouseMoved(p, flags);
    // The frequency scale's own drag, and MIDI learn, edit nothing here.
    if (dragMode() != DragNone || context->isMidiLearnActive()) return;
    switch (dragState) {
        case Idle:
            hoverAt(p, flags);
            break;
        case GroupDrag:
            groupDragTo(p, flags);
            break;
        case RubberBand:
            updateRubberBand(p);
            break;
        default:
            if (pressDragStarted(p, flags) && dragState == GroupDrag) groupDragTo(p, flags);
            break;
    }
    // Evaluated after the switch because hovering or starting a rubber band may just have changed
    // grabMode.
    if (grabMode != 0)
        if (SpectrumPlotter* curve = analyzerCurve(grabbedAnalyzer))
            curve->presenter.focusBin.assign(int32_t(std::floor(p.x)));
}

// Returns true once the press has become something else. The caller still checks for GroupDrag,
// since the result may be a rubber band, which has already been updated here.
bool EQController::pressDragStarted(gui::Point p, int32_t flags) {
    if (!beyondDragStart(p, pressPoint)) return false;
    if (dragState == EmptyPressed) {
        if (!createBandByDrag(p, flags, pressOnGrabbedCurve)) {
            dragState = RubberBand;
            setGrabMode(0);
            updateRubberBand(p);
        }
        return true;
    }
    // A slow start does not jump by the distance already moved.
    if (pressTimer->elapsed() > kSlowDragStartMs) pressPoint = p;
    startGroupDrag(flags);
    return true;
}

// Creates a band from a drag begun on a result curve or on the grabbed spectrum and goes straight
// into dragging it. False means nothing was created and the caller opens a rubber band.
bool EQController::createBandByDrag(gui::Point p, int32_t flags, bool onGrabbed) {
    int32_t curve;
    if (grabMode == 2) {
        if (!onGrabbed) return false;
        curve = resultCurveForChannel(0);
    } else {
        // The curve is looked up at the press point, not at p, because the pointer has already
        // moved over 4 px and may have left the curve's 7 px zone.
        curve = resultCurveAt(pressPoint);
        if (curve < 0) return false;
    }
    gui::Point at = p;
    // The new band starts at zero gain on its curve's own scale; the drag then supplies the gain.
    at.y = curve >= 0 && curve < int32_t(resultCurves.size()) ? resultCurves[std::size_t(curve)]->gainToY(0.0f)
                                                              : gainToY(0.0f);
    // Uses the same position the hover preview showed, so the band appears where it was announced.
    if (grabMode == 2)
        at.x = peakLabels->snap(p.x);
    else if (newBandPreviewShown)
        at.x = newBandPreview.x;
    const int32_t creation = 1 | creationFlags(flags);
    const int32_t b = createBandAt(at, creation, curve);
    if (b < 0) return false;
    Curve* band = bands[std::size_t(b)];
    {
        UpdateLock lock(this);
        currentBand.assign(b);
        selectOnlyCurrent();
    }
    pressedBand = b;
    markDynamicCreation(b, creation);
    if (grabMode == 2) {
        band->updateGraph();
        if (SpectrumPlotter* grabbed = analyzerCurve(grabbedAnalyzer)) {
            // The grabbed curve shows the band's effect while it is pulled.
            grabbed->presenter.offsetCurves.push_back([band](int32_t column) {
                // Columns outside the magnitude buffer add 0, so they are drawn without an offset.
                const int32_t i = column + 2;
                return i >= 0 && i < band->magnitude.size ? band->magnitude.data[i] : 0.0f;
            });
        }
    }
    startGroupDrag(flags);
    return true;
}

// Turns a press into a drag of the selected bands. Selection and drag scales must be settled
// before the bands receive Press, because the scales depend on which bands are selected.
void EQController::startGroupDrag(int32_t flags) {
    if (pressedBand < 0 || pressedBand >= int32_t(bands.size())) return;
    Curve* pressed = bands[std::size_t(pressedBand)];
    UpdateLock lock(this);
    // A Ctrl press may start on an unselected band; it joins the group here so that it moves
    // along.
    if (!pressed->selected.value && ctrlAtPress) pressed->selected.assign(true);
    currentBand.assign(pressedBand);
    if (dragState == CtrlPressAdded && lastDragWasGroupDrag) selectOnlyCurrent();
    if (dragState == AltPress) {
        // The drag replaces the cycling: its gesture ends unchanged.
        const std::size_t slot = std::size_t(altParameterSlot);
        if (pressed->gestureOpen[slot] && pressed->parameters[slot]) {
            pressed->gestureOpen[slot] = false;
            context->sendGesture(2, pressed->parameters[slot]->index, pressed->copies[slot]);
        }
    }
    prepareProportionalWheel(currentBand.value, dynamicDragKind != 0 ? 1 : 0);
    for (Curve* band : bands)
        if (pointerIsUsed(band)) band->drag(Curve::Press, pressPoint, flags);
    dragState = GroupDrag;
}

// Largest absolute gain among the selected bands that act on the given result curve, or 0 if there
// are none. Selected gains of -9 and 6 give 9.
float EQController::maxSelectedBandGain(int32_t resultCurve, int32_t kind) {
    float largest = 0.0f;
    for (Curve* band : bands)
        if (pointerIsUsed(band) && band->selected.value && band->appliesTo(resultCurve))
            largest = std::max(largest, std::fabs(band->dynamicGainWithRange(kind)));
    return largest;
}

// Gives each used band a share of the coming change in proportion to its gain, so that a group
// keeps its gain ratios. Bands that do not act on the chosen result curve get 0 and stay still.
void EQController::prepareProportionalWheel(int32_t band, int32_t kind) {
    if (band < 0 || band >= int32_t(bands.size())) return;
    Curve* target = bands[std::size_t(band)];
    // An unselected target is edited alone, so it takes the full change and the group's scales are
    // not touched.
    if (!target->selected.value) {
        target->setDragScale(1.0f);
        return;
    }
    // Prefers the first channel's result curve and falls back to the first one the target acts on,
    // so the target itself belongs to the compared group.
    int32_t curve = resultCurveForChannel(0);
    if (!target->appliesTo(curve)) {
        curve = -1;
        for (ResultCurve* c : resultCurves)
            if (target->appliesTo(c->index)) {
                curve = c->index;
                break;
            }
    }
    const float g = target->dynamicGainWithRange(kind);
    const float sign = g > 0.0f ? 1.0f : g < 0.0f ? -1.0f : 0.0f;
    // The sign comes from the target, so its own scale is never negative. With a target at -3 and
    // others at 6 and -12, the reference is -12 and the scales are 0.25, -0.5 and 1: the 6 dB band
    // moves the opposite way and all grow together. A target at 0 gives every band of the curve 1.
    const float scale = maxSelectedBandGain(curve, kind) * sign;
    for (Curve* c : bands) {
        if (!pointerIsUsed(c)) continue;
        if (!c->appliesTo(curve))
            c->setDragScale(0.0f);
        else
            c->setDragScale(std::fabs(scale) <= kScaleEpsilon ? 1.0f : c->dynamicGainWithRange(kind) / scale);
    }
}

void EQController::groupDragTo(gui::Point p, int32_t flags) {
    // The Alt that created a dynamic band locks an axis only once pressed again.
    if (flags & gui::ModAlt)
        flags &= ~consumedModifiers;
    else
        consumedModifiers &= ~gui::ModAlt;
    gui::Point at = p;
    // While the spectrum is grabbed the drag changes height only, so the band stays on the peak it
    // was pulled from.
    if (grabMode == 2) {
        at.x = pressPoint.x;
    } else if (axisLockHeld(flags)) {
        // The axis is chosen by the largest distance reached under the lock, not by the present
        // one, so returning towards the press point does not flip it. With 12 px across and 5 px
        // down the move is horizontal; on a tie it is vertical.
        largestDragDx = std::max(largestDragDx, std::fabs(p.x - pressPoint.x));
        largestDragDy = std::max(largestDragDy, std::fabs(p.y - pressPoint.y));
        if (largestDragDx > largestDragDy)
            at.y = pressPoint.y;
        else
            at.x = pressPoint.x;
    }
    UpdateLock lock(this);
    for (Curve* band : bands)
        if (pointerIsUsed(band)) band->drag(Curve::Move, at, flags);
    // Runs after the bands have moved, so the range and the selection centre follow the new gains.
    autoAdjustDisplayRange(maxSelectedBandGain(resultCurveForChannel(0), 3));
    updateSelectionCentre();
}

void EQController::updateRubberBand(gui::Point p) {
    // Normalises the corners so the drag may go in any direction. The extra pixel at the right and
    // bottom makes the pointer's own pixel count as inside, since those edges are excluded in the
    // test below.
    const gui::Rect r(std::min(pressPoint.x, p.x), std::min(pressPoint.y, p.y), std::max(pressPoint.x, p.x) + 1.0f,
                      std::max(pressPoint.y, p.y) + 1.0f);
    const gui::Rect& o = rubberBandRect;
    if (std::fabs(r.left - o.left) <= kRubberBandEpsilon && std::fabs(r.top - o.top) <= kRubberBandEpsilon &&
        std::fabs(r.right - o.right) <= kRubberBandEpsilon && std::fabs(r.bottom - o.bottom) <= kRubberBandEpsilon)
        return;
    UpdateLock lock(this);
    rubberBandRect = r;
    selectionAnchor = -1;
    float anchorDistance = 0.0f;
    for (Curve* band : bands) {
        if (!pointerIsUsed(band)) continue;
        const std::size_t i = std::size_t(band->bandIndex);
        const gui::Point h = handleOf(band->bandIndex);
        const bool inside = h.x >= r.left && h.x < r.right && h.y >= r.top && h.y < r.bottom;
        const bool base = i < rubberBandBase.size() && rubberBandBase[i];
        // Toggles against the stored start selection: a band selected before and now inside
        // becomes unselected, and comes back when the rectangle leaves it. Comparing with the
        // stored flags, not the present ones, keeps repeated updates from flipping it each time.
        // The pressed band stays selected throughout.
        band->selected.assign(inside != base || band->bandIndex == pressedBand);
        if (!band->selected.value) continue;
        const float d = std::fabs(std::floor(h.x) - std::floor(pressPoint.x));
        // The anchor for a later Shift click becomes the selected band whose column is closest to
        // where the rubber band began.
        if (selectionAnchor < 0 || d < anchorDistance) {
            selectionAnchor = band->bandIndex;
            anchorDistance = d;
        }
    }
    makeLoudestSelectedCurrent(-1);
    invalidate();
}

// ---- release

void EQController::mouseUp(int32_t button, gui::Point p, int32_t flags) {
    if (soloActive) endSolo();
    FrequencyGainDisplay::mouseUp(button, p, flags);
    // Only the left button's release finishes a left press.
    if (button != 0 && dragState != Idle) return;
    switch (dragState) {
        case EmptyPressed:
            setGrabMode(0);
            // A Ctrl press that never moved creates its band at the press point, not at the
            // release point, which may differ by a few pixels.
            if (ctrlAtPress) {
                const int32_t b = createBandAt(pressPoint, creationFlags(flags), -1);
                currentBand.assign(b);
                if (b >= 0) bands[std::size_t(b)]->highlighted.assign(true);
            } else if (pressedBand < 0) {
                clickedEmptySpace();
            }
            break;
        case RubberBand: {
            bool anySelected = false;
            for (Curve* band : bands) anySelected = anySelected || (pointerIsUsed(band) && band->selected.value);
            // If an empty selection is not allowed, a rectangle that caught nothing falls back to
            // the band closest to the release point.
            if (!allowEmptySelection.value && !anySelected) selectNearestBand(p);
            invalidate();
            break;
        }
        case ShiftPressUnselected:
            break;
        case ShiftPressSelected: {
            UpdateLock lock(this);
            extendSelectionTo(pressedBand);
            break;
        }
        case GroupDrag: {
            UpdateLock lock(this);
            // Release goes to all used bands, matching the Press in startGroupDrag, so that a band
            // deselected meanwhile is finished too.
            for (Curve* band : bands) {
                if (!pointerIsUsed(band)) continue;
                band->drag(Curve::Release, p, flags);
                band->invertDrag.assign(false);
            }
            makeLoudestSelectedCurrent(-1);
            setGrabMode(0);
            editFinished();
            break;
        }
        case AltPress:
            if (pressedBand >= 0 && pressedBand < int32_t(bands.size())) {
                Curve* band = bands[std::size_t(pressedBand)];
                band->cycleParameter(altParameterSlot);
                // A cycle that changed nothing still ends the gesture the press opened.
                band->closeGestures();
            }
            break;
        default: {
            // A plain or Ctrl click sets the anchor from which a later Shift click extends.
            selectionAnchor = currentBand.value;
            UpdateLock lock(this);
            if (dragState == CtrlPressSelected && pressedBand >= 0) {
                // A replacement is sought before the band is deselected, with that band excluded,
                // so the current band moves on to one that stays selected, provided one with gain
                // exists.
                if (pressedBand == currentBand.value) makeLoudestSelectedCurrent(pressedBand);
                bands[std::size_t(pressedBand)]->selected.assign(false);
            } else if (dragState == BandPressed) {
                selectOnlyCurrent();
            }
            break;
        }
    }
    // Has to be read before dragState is reset. The next Ctrl press that adds a band uses it to
    // decide whether its drag moves that band alone.
    lastDragWasGroupDrag = dragState == GroupDrag;
    dragState = Idle;
    pressedBand = -1;
    dynamicDragKind = 0;
}

void EQController::clickedEmptySpace() {
    if (!allowEmptySelection.value) {
        selectNearestBand(pressPoint);
        return;
    }
    UpdateLock lock(this);
    previousCurrentBand = currentBand.value;
    if (currentBand.value == -1)
        selectOnlyCurrent(); // bands selected without a current one are cleared too
    else
        currentBand.assign(-1);
    if (!selectionChangedDeferred.pending) return;
    gui::UserInterface::PlatformDelegate* platform = userInterface ? userInterface->platformDelegate : nullptr;
    const int32_t doubleClickMs = platform ? platform->doubleClickTime() : kFallbackDoubleClickMs;
    // The wait covers only what remains of the double click time, because the press already used
    // some: with 500 ms and a press held for 120 ms, 380 ms are left. If nothing is left, the
    // announcement is not held back.
    const int32_t left = doubleClickMs - pressTimer->elapsed();
    if (left <= 0) return;
    // A double click that follows creates its band before the empty selection is announced.
    selectionChangedDeferred.pending = false;
    selectionEventTimer->interval.assign(left);
    startTimer(selectionEventTimer);
}

// ---- wheel

bool EQController::scroll(int32_t phase, gui::Point p, int32_t flags, gui::Point wheelDelta, gui::Point scrollDelta) {
    // MIDI learn swallows the wheel; a gesture begun before it still ends.
    if (context->isMidiLearnActive() && (phase != 2 || wheelMode == 0)) return true;
    // The end of a turn is not passed to the base even over the frequency scale, because the bands
    // edited here have to receive it.
    if (phase != 2 && (hitFrequencyScale(p) || dragMode() != DragNone))
        return FrequencyGainDisplay::scroll(phase, p, flags, wheelDelta, scrollDelta);
    const bool pressing = dragState != Idle && dragState != EmptyPressed && dragState != RubberBand &&
                          dragState != GroupDrag && pressedBand >= 0;
    // A wheel turn during a held press converts the press into a drag, so release then ends it as
    // an edit and not as a click.
    if (pressing) startGroupDrag(flags);
    if (phase == 0) wheelBand = bandAt(p, hoverRadius());

    int32_t target;
    if (dragState == GroupDrag)
        target = wheelBand >= 0 ? wheelBand : currentBand.value;
    else if (dragState == Idle)
        target = wheelBand;
    else
        return false;
    if (target < 0 || target >= int32_t(bands.size()) || !pointerIsUsed(bands[std::size_t(target)])) return false;
    Curve* band = bands[std::size_t(target)];

    const bool ctrl = (flags & gui::ModCtrl) != 0;
    const bool alt = (flags & gui::ModAlt) != 0;
    // Ctrl takes precedence over Alt; 2 is the plain wheel and 0 means that no turn is active. The
    // scales are recomputed only when the modifier changes, as the gains they derive from shift
    // with every step.
    const int32_t mode = phase == 2 ? 0 : ctrl ? 1 : alt ? 3 : 2;
    if ((alt || ctrl) && mode != wheelMode) prepareProportionalWheel(target, ctrl ? 0 : 1);
    wheelMode = mode;

    float amount = wheelDelta.y;
    float steps = scrollDelta.y;
    if (band->shape() == kBellShape && (!(alt || ctrl) || dragState == GroupDrag) && wheelInvertsForBell(target, p)) {
        amount = -amount;
        steps = -steps;
    }

    UpdateLock lock(this);
    const bool idle = dragState == Idle;
    if (idle && !band->selected.value) {
        // An unselected band under the pointer is edited alone and the selection stays untouched.
        // A selected one takes all selected bands with it.
        band->wheel(phase, flags, amount, steps);
    } else if (idle || phase == 1) {
        for (Curve* c : bands)
            if (pointerIsUsed(c) && c->selected.value) c->wheel(phase, flags, amount, steps);
    }
    if (idle && phase == 2) editFinished();
    return true;
}

bool EQController::wheelInvertsForBell(int32_t band, gui::Point p) {
    if (band < 0 || band >= int32_t(bands.size())) return false;
    Curve* c = bands[std::size_t(band)];
    const float g = c->copies[Curve::GainSlot];
    // r is the range that remains after the sum is limited to 30 dB, so s is the gain actually
    // reached. With a gain of 24 and a range of 12, r is 6 and s is 30.
    const float r = c->hasGain() ? std::clamp(g + c->copies[Curve::DynamicRangeSlot], -30.0f, 30.0f) - g : 0.0f;
    const float s = g + r;
    if (dragState == GroupDrag) return dynamicDragKind != 0 ? g > 0.0f : s > 0.0f;
    const bool signsDiffer = (g < 0.0f) != (s < 0.0f);
    // Without a drag the direction turns when both gains are at or above 0, or when they lie on
    // different sides and the pointer is above the 0 dB row. With a gain of -6 and a range of 10,
    // s is 4, so the pointer's side decides.
    return (g >= 0.0f && s >= 0.0f) || (signsDiffer && p.y < gainToY(0.0f));
}

// ---- selection operations

void EQController::selectAdjacentBand(bool next) {
    const std::vector<Curve*> used = usedBandsByFrequency();
    const int32_t n = int32_t(used.size());
    if (n == 0) return;
    int32_t at = -1;
    for (int32_t i = 0; i < n; ++i)
        if (used[std::size_t(i)]->bandIndex == currentBand.value) at = i;
    if (n >= 2 && at >= 0) {
        UpdateLock lock(this);
        // Adding n - 1 instead of subtracting 1 keeps the modulo operand from going negative: with
        // 4 bands and at 0, the previous one is (0 + 3) % 4 = 3.
        currentBand.assign(used[std::size_t((at + (next ? 1 : n - 1)) % n)]->bandIndex);
        selectOnlyCurrent();
        return;
    }
    // With no current band, or just one used band, there is no neighbour to step to: next takes
    // the lowest frequency and previous the highest.
    currentBand.assign(used[next ? 0 : std::size_t(n - 1)]->bandIndex);
}

void EQController::setSelectionState(const SelectionState& state) {
    UpdateLock lock(this);
    const int32_t c = state.currentBand;
    const int32_t count = int32_t(bands.size());
    // A stored index that no longer names a used band is ignored and the current band stays, while
    // -1 is accepted as no current band.
    if (c == -1 || (c >= 0 && c < count && pointerIsUsed(bands[std::size_t(c)]))) currentBand.assign(c);
    constexpr int32_t kStored = int32_t(sizeof(state.selected) / sizeof(state.selected[0]));
    // Bands beyond the size of the stored array are deselected, which also keeps the read within
    // its bounds.
    for (Curve* band : bands)
        if (pointerIsUsed(band)) band->selected.assign(band->bandIndex < kStored && state.selected[band->bandIndex]);
}

// Selects every used band whose column lies between the anchor and the given band and deselects
// the rest. The anchor is not moved, so several Shift clicks in a row all extend from the same
// band. Without a usable anchor nothing changes.
void EQController::extendSelectionTo(int32_t band) {
    const int32_t count = int32_t(bands.size());
    if (selectionAnchor < 0 || selectionAnchor >= count || band < 0 || band >= count) return;
    if (!pointerIsUsed(bands[std::size_t(band)]) || !pointerIsUsed(bands[std::size_t(selectionAnchor)])) return;
    UpdateLock lock(this);
    bands[std::size_t(band)]->selected.assign(true);
    currentBand.assign(band);
    // Whole columns are compared, so bands sharing a pixel column with either end are included.
    const float a = std::floor(handleOf(selectionAnchor).x);
    const float e = std::floor(handleOf(band).x);
    const float lo = std::min(a, e);
    const float hi = std::max(a, e);
    for (Curve* c : bands) {
        if (!pointerIsUsed(c)) continue;
        const float column = std::floor(handleOf(c->bandIndex).x);
        c->selected.assign(column >= lo && column <= hi);
    }
    makeLoudestSelectedCurrent(-1);
}

// Uses the straight distance to the handle. With equal distances the band that comes first in the
// list wins, and with no used band the selection stays as it is.
void EQController::selectNearestBand(gui::Point p) {
    int32_t nearest = -1;
    float nearestDistance = 0.0f;
    for (Curve* band : bands) {
        if (!pointerIsUsed(band)) continue;
        const gui::Point h = handleOf(band->bandIndex);
        const float d = std::hypot(p.x - h.x, p.y - h.y);
        if (nearest < 0 || d < nearestDistance) {
            nearest = band->bandIndex;
            nearestDistance = d;
        }
    }
    if (nearest < 0) return;
    UpdateLock lock(this);
    currentBand.assign(nearest);
    selectOnlyCurrent();
}

// Makes the selected band with the largest absolute gain current, so -9 wins over 6. Bands without
// gain do not compete, and if none qualifies the current band is kept. Pass -1 to exclude nothing.
void EQController::makeLoudestSelectedCurrent(int32_t excludedBand) {
    int32_t loudest = -1;
    float loudestGain = 0.0f;
    for (Curve* band : bands) {
        if (!pointerIsUsed(band) || !band->selected.value || !band->hasGain() || band->bandIndex == excludedBand)
            continue;
        const float g = std::fabs(band->copies[Curve::GainSlot]);
        if (loudest < 0 || g > loudestGain) {
            loudest = band->bandIndex;
            loudestGain = g;
        }
    }
    if (loudest >= 0 && loudest != currentBand.value) currentBand.assign(loudest);
}
