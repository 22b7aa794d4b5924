/*
 * Lays sketching over the EQ display by letting the overrides consult engine.mode together with
 * the button's on state. A click on the button arms or disarms the engine, while a drag out of it
 * arms the engine, switches the button on and hands the held mouse to the display. While the
 * engine is on, tick repaints the display each frame, and paint stacks the base display, the live
 * curve, the scale and the trail in that order. The curve classes at the end read the same two
 * states to drop out of sight. The capture handler and the timer set up in the constructor are
 * undone in the destructor.
 */
#include "interface/eq-sketch/eq_sketch_controller.h"

#include <cmath>

#include "gui/root_control.h"
#include "gui/timer.h"
#include "gui/user_interface.h"
#include "plugin-ui/generic_plugin_interface.h"

namespace {

const char* const kButtonHint =
    "Click the EQ Sketch button to enable EQ Sketch mode and start sketching anywhere you like. Hold the mouse down "
    "and start drawing from left to right: Tarn 4 will interpret your movements and adds curves along the way, until "
    "you release the mouse again. This process will replace the current EQ curves, but you can always use the Undo "
    "button if needed.\n\nOf course, EQ Sketch is not about adding many or very precise bands with specific "
    "settings; it's about sketching a global curve to start with, adding a few initial LP/HP filters, bells and "
    "shelves in a fast and easy way. It might even take a bit of practice to get good at it, but once you do, it's "
    "a real time-saver.";

gui::Button::Style* makeButtonStyle(gui::UserInterface* ui) {
    // Registered with the interface, which deletes it.
    auto* style = new gui::Button::Style(ui);
    style->loadSlot(gui::Button::Style::SlotNormal, "IconSketch.png");
    style->loadSlot(gui::Button::Style::SlotHover, "IconSketchActive.png");
    style->loadSlot(gui::Button::Style::SlotPressed, "IconSketchOn.png");
    // Runs after the three loads because it takes the size from the bitmaps they bring in.
    style->updateSizeFromBitmaps();
    return style;
}

} // namespace

// The engine receives this object twice, as its sketch owner and as the display it draws on. Its
// constructor already uses the display's interface and animator, which works because the
// EQController base is complete by then.
EQSketchController::EQSketchController(GenericPluginInterfaceBase* ctx, ControllerMode mode)
    : EQController(ctx), controllerMode(this, mode), autoEQSketch(this, true), engine(this, this), editorBase(ctx) {
    gui::UserInterface* ui = ctx->ui;
    startHintTimer = ui->createTimer();
    startHintTimer->interval.assign(kStartHintDelayMs);
    startHintTimer->tick.addHandler(
        new NotifyEvent::HandlerImpl0<EQSketchController>(this, &EQSketchController::onStartHintTimer));

    button = new EQSketchButton(this);
    button->hintText.assign(kButtonHint);
    button->parent.set(this);

    // The root control can be null, in the constructor as in the destructor, so both sides of this
    // registration test for it.
    if (gui::RootControl* root = ui->rootControl())
        root->captureChanged.addHandler(
            new NotifyEvent::HandlerImpl0<EQSketchController>(this, &EQSketchController::onMouseCaptureChanged));
}

EQSketchController::~EQSketchController() {
    // An editor closed mid-stroke still ends every gesture of the stroke and
    // leaves it as one undo step.
    if (strokeGroupOpen) {
        strokeGroupOpen = false;
        editorBase->endChangeGroup();
        editorBase->pushUndoSnapshot(-1);
    }
    // The handler points at this object and has to come off before it goes. When the whole
    // interface is being destroyed, the root control is left alone instead.
    if (!userInterface->destroying)
        if (gui::RootControl* root = userInterface->rootControl())
            root->captureChanged.removeHandler(this, &EQSketchController::onMouseCaptureChanged);
    delete startHintTimer;
}

bool EQSketchController::buttonOn() const { return button && button->on.value; }

int32_t EQSketchController::sketchMode() const { return engine.mode; }

// ---- the button

EQSketchController::EQSketchButton::EQSketchButton(EQSketchController* owner)
    : gui::ToggleButton(owner->context->ui, owner->animator, makeButtonStyle(owner->context->ui)), controller(owner) {}

EQSketchController::EQSketchButton::~EQSketchButton() = default;

// ---- band and result curves of a sketching display

EQSketchController::EQSketchCurve::EQSketchCurve(EQSketchController* owner) : Curve(owner), sketch(owner) {}

EQSketchController::EQSketchResultCurve::EQSketchResultCurve(EQSketchController* owner, int32_t placement,
                                                             int32_t speakerSet, int32_t channel)
    : ResultCurve(owner, placement, speakerSet, channel), sketch(owner) {}

// ---- properties and parameters

void EQSketchController::propertyChanged(AbstractProperty* property) {
    EQController::propertyChanged(property);
    if (property == &autoEQSketch) updateAutoSketchMode();
}

void EQSketchController::parameterChanged(int32_t parameterIndex) {
    EQController::parameterChanged(parameterIndex);
    // Runs for any parameter index, so arming is worked out again after each change and not just
    // after edits to certain slots.
    updateAutoSketchMode();
}

// ---- grab mode

bool EQSketchController::canEnterGrabMode(int32_t) {
    // Two cases refuse a grab: the button has armed the engine, or the left button is held while
    // the engine is on. Armed by Auto-EQ Sketch with no button held, the display may still enter
    // grab mode.
    if (engine.mode == SketchArmed && buttonOn()) return false;
    return !(leftButtonDown && engine.mode != SketchOff);
}

void EQSketchController::setGrabMode(int32_t mode) {
    EQController::setGrabMode(mode);
    // Only a grab that actually began ends sketching.
    if (mode == 2 && grabMode == 2 && engine.mode != SketchOff) leaveSketching();
}

// ---- frames and painting

bool EQSketchController::spectraRunning() { return EQController::spectraRunning() || engine.mode != SketchOff; }

int32_t EQSketchController::resultCurveAlpha(ResultCurve* curve) {
    // The engine's live curve stands in for the result curves during a stroke; drawing both would
    // show the eased line beside its own source.
    return engine.mode == SketchRunning ? 0 : EQController::resultCurveAlpha(curve);
}

void EQSketchController::tick() {
    // The overlay and the trail change every frame while sketching.
    if (engine.mode != SketchOff) invalidate();
    EQController::tick();
}

// The order sets what covers what: paintLiveCurve also lays the dimming over the finished display,
// so the scale has to follow it, and the trail goes on top of everything.
void EQSketchController::paint(gui::Canvas* canvas) {
    EQController::paint(canvas);
    engine.paintLiveCurve(canvas);
    if (engine.mode == SketchRunning || (engine.mode == SketchArmed && buttonOn())) {
        // The point (-1, -1) lies outside the display and takes the pointer's place for the
        // frequency read-out.
        updateMouseFrequency(gui::Point(-1.0f, -1.0f));
        // The scale stays readable above the dimming.
        if (noteFrequencyLabels.value)
            drawScaleBackdrop(canvas);
        else
            drawFrequencyScale(canvas, 128);
    }
    engine.paintStroke(canvas);
}

void EQSketchController::resized() {
    EQController::resized();
    // The offset is measured from the bottom edge, so it is worked out again at each resize: a
    // display 400 high puts the button at y = 327. In the compact display the position is not
    // touched here.
    if (controllerMode.value == MainEditor)
        button->setPosition(gui::Point(kButtonLeft, local().height() - kButtonBottomOffset));
}

// ---- the button's behaviour

void EQSketchController::EQSketchButton::clicked() {
    // The base call comes first because on.value is read below as the state after the click.
    gui::ToggleButton::clicked();
    EQSketchEngine& engine = controller->engine;
    if (on.value) {
        engine.setMode(SketchArmed);
        controller->currentBand.assign(-1);
    } else {
        // Switching the button off does not have to disarm: where Auto-EQ Sketch applies, the
        // engine stays armed.
        engine.setMode(controller->isAutoSketchActive() ? SketchArmed : SketchOff);
    }
    // setMode returns early when the mode is unchanged, for example when the button is clicked
    // while Auto-EQ Sketch has already armed the engine. Notifying and refreshing the hints here
    // covers that case, since both also depend on the button; after a real mode change listeners
    // are called a second time.
    controller->sketchModeChanged.notify(controller);
    engine.updateHints();
}

void EQSketchController::EQSketchButton::mouseDown(int32_t b, gui::Point p, int32_t flags) {
    gui::ToggleButton::mouseDown(b, p, flags);
    // Kept as the origin for the drag test in mouseMoved and as the press position given to the
    // display.
    pressPoint = p;
}

void EQSketchController::EQSketchButton::mouseEntered() {
    gui::ToggleButton::mouseEntered();
    // The qualified name runs the base version directly and passes by this class's own override.
    controller->EQController::setGrabMode(0);
}

void EQSketchController::EQSketchButton::mouseMoved(gui::Point p, int32_t flags) {
    gui::ToggleButton::mouseMoved(p, flags);
    // Each axis is tested alone and must exceed 4 pixels: a move of (3, 3) does not start a
    // stroke, one of (5, 0) does. A button that is already on is left to its normal click
    // handling.
    if (isPressed() && !on.value &&
        (std::fabs(p.x - pressPoint.x) > kStrokeStartDistance ||
         std::fabs(p.y - pressPoint.y) > kStrokeStartDistance)) {
        // Dragging out of the button starts a stroke on the display.
        controller->engine.setMode(SketchArmed);
        {
            // The inner block ends the lock before the mouse is handed over, so the deselection of
            // the bands is complete by then.
            UpdatedObject::UpdateLock lock(controller);
            controller->currentBand.assign(-1);
            for (Curve* band : controller->bands) band->current.assign(false);
        }
        // Released outside, the button neither toggles nor clicks.
        cancelMouse();
        // On for the drag, as for a click first: over an EQ that has bands an
        // armed press would otherwise be the display's own drag, not a stroke.
        on.assign(true);
        // Passes the original press point along with the present one, so the length of the drag so
        // far is not lost.
        handOverMouse(this, controller, pressPoint, p, flags);
    }
    controller->engine.updateHints();
}

void EQSketchController::EQSketchButton::paint(gui::Canvas* canvas) {
    // While on, the button shows its pressed bitmap at full strength and skips the base painting,
    // so hovering does not change its look.
    if (on.value) {
        drawBitmap(canvas, currentStyle()->bitmap(Style::SlotPressed), 255);
        return;
    }
    gui::ToggleButton::paint(canvas);
}

// ---- what a stroke hides

bool EQSketchController::EQSketchCurve::isActive() {
    if (sketch->engine.mode == SketchRunning) return enableState() == Enabled;
    return Curve::isActive();
}

bool EQSketchController::EQSketchCurve::visible() {
    const int32_t mode = sketch->engine.mode;
    // Armed by Auto-EQ Sketch alone, the band curves stay visible, because the user may still want
    // to grab one of them.
    if (mode == SketchRunning || (mode == SketchArmed && sketch->buttonOn())) return false;
    return Curve::visible();
}

int32_t EQSketchController::EQSketchResultCurve::fillAlpha() {
    const int32_t mode = sketch->engine.mode;
    if (mode == SketchRunning || (mode == SketchArmed && sketch->buttonOn())) return 0;
    // Curves past the fixed set are not part of the stereo choice below and keep their fill.
    if (index >= sketch->fixedResultCurveCount) return 255;
    // The Stereo curve carries the fill when every band is plain stereo (or
    // the layout has one channel); otherwise the other curves do.
    bool all = sketch->channelCountOfLayout() < 2;
    if (!all) {
        all = true;
        for (Curve* band : sketch->bands) {
            // Unused slots have no say, so an EQ without bands ends with all still true and the
            // Stereo curve filled. Disabled bands do count.
            if (band->enableState() == Curve::Unused) continue;
            const int32_t speakers =
                int32_t(std::lround(band->valueToIndex(Curve::SpeakersSlot, band->copies[Curve::SpeakersSlot])));
            if (band->placement() != StereoPlacement::kStereo || speakers != 1) {
                all = false;
                break;
            }
        }
    }
    const bool stereo = placement == StereoPlacement::kStereo;
    // Exactly one side of the choice is filled. With two channels and plain stereo bands, Stereo
    // gets 255 and the others 0; a single band with another placement turns that round.
    return stereo == all ? 255 : 0;
}
