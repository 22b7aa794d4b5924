/*
 * Turns a press of button 0 into a solo of the band the read-out shows, with the press point moved
 * into the controller's coordinates.
 */
#include "eq-display/controller/solo_button.h"

EQController::EQParameterValueDisplay::SoloButton::SoloButton(EQParameterValueDisplay* d, gui::Animator* animator,
                                                              gui::Button::Style* style)
    : gui::Button(d->userInterface, animator, style), display(d) {}

void EQController::EQParameterValueDisplay::SoloButton::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    gui::Button::mouseDown(button, p, flags);
    if (button != 0) return;
    EQController* controller = display->owner;
    // While the read-out is hidden or has no band, this stays an ordinary button press.
    if (!controller->valueDisplayShown || controller->valueDisplayBand < 0) return;
    // The controller takes the press over, so that its release ends the solo.
    controller->startSolo(controller->valueDisplayBand, p + rootOffset() - controller->rootOffset());
}
