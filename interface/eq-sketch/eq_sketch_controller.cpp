#include "interface/eq-sketch/eq_sketch_controller.h"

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
    style->updateSizeFromBitmaps();
    return style;
}

} // namespace

EQSketchController::EQSketchController(GenericPluginInterface* ctx, ControllerMode mode)
    : EQController(ctx), controllerMode(this, mode), autoEQSketch(this, true), engine(this, this) {
    gui::UserInterface* ui = ctx->ui;
    startHintTimer = ui->createTimer();
    startHintTimer->interval.assign(kStartHintDelayMs);
    startHintTimer->tick.addHandler(
        new NotifyEvent::HandlerImpl0<EQSketchController>(this, &EQSketchController::onStartHintTimer));

    button = new EQSketchButton(this);
    button->hintText.assign(kButtonHint);
    button->parent.set(this);

    if (gui::RootControl* root = ui->rootControl())
        root->captureChanged.addHandler(
            new NotifyEvent::HandlerImpl0<EQSketchController>(this, &EQSketchController::onMouseCaptureChanged));
}

EQSketchController::~EQSketchController() {
    // An editor closed mid-stroke still ends every gesture of the stroke and
    // leaves it as one undo step.
    if (strokeGroupOpen) {
        strokeGroupOpen = false;
        context->endChangeGroup();
        context->pushUndoSnapshot(-1);
    }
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
