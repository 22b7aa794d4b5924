// The value read-out's solo button: while it is held, the band the read-out
// shows is soloed, and dragging from it moves the solo monitor gain. The
// product's read-out creates it, parents it and hands it to the read-out,
// which owns it.
#pragma once

#include <cstdint>

#include "eq-display/controller/band_value_display.h"
#include "gui/widgets/button.h"

class EQController::EQParameterValueDisplay::SoloButton : public gui::Button {
public:
    SoloButton(EQParameterValueDisplay* display, gui::Animator* animator, gui::Button::Style* style = nullptr);

    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;

    EQParameterValueDisplay* display; // not owned
};
