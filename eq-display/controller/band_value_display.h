// The value read-out of the EQ display: a label beside a hovered or edited
// band that shows its frequency (optionally as a note), gain and Q, each
// editable by typing. It never owns band data: every call passes the band.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "base/property.h"
#include "eq-display/controller/eq_controller.h"
#include "gui/canvas.h"
#include "gui/geometry.h"
#include "gui/widgets/button.h"
#include "gui/widgets/labels.h"
#include "plugin-ui/generic_plugin_interface.h"
#include "plugin-ui/parameter_value_display.h"

class EQController::EQParameterValueDisplay : public ParameterValueDisplay,
                                              public GenericPluginInterface::PositionToParameterInfo {
public:
    // Starts a solo of the shown band; created by the product's read-out.
    class SoloButton;

    // A move of more than this from the press hands the press to the display.
    static constexpr float kDragThreshold = 4.0f;
    static constexpr float kModifierLabelWidth = 39.0f;

    explicit EQParameterValueDisplay(EQController* owner);
    ~EQParameterValueDisplay() override;

    // ---- ParameterValueDisplay
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void mouseMoved(gui::Point p, int32_t flags) override;
    void mouseUp(int32_t button, gui::Point p, int32_t flags) override;
    void resized() override;

    // New virtual operations in slot order.
    // Chooses the parameters shown for a band.
    virtual void showBand(EQController::Curve* curve);
    virtual float currentHeight();
    // Whether the shown parameters no longer fit the band's shape.
    virtual bool needsRefresh(EQController::Curve* curve);
    virtual void updateTexts(EQController::Curve* curve);

    // ---- GenericPluginInterface::PositionToParameterInfo
    void parametersAt(gui::Point p, std::vector<int32_t>& indices) override;

    void positionModifierLabel();
    // The parameter behind a part, counting the note part as the frequency.
    AbstractPluginParameter* parameterForPart(int32_t part);

    // 2 above the handle, 3 below it.
    Property<gui::Direction> pointerDirection;
    Property<bool> showNote;
    gui::MultiLabel* modifierLabel = nullptr; // owned, one part

    EQController* owner;
    bool updating = false;
    bool pressed = false;
    gui::Point pressPoint;
    // The product's SoloButton (owned); held by its base so that this
    // class deletes it without its definition.
    gui::Button* soloButton = nullptr;
    float soloButtonOffset = 0.0f;
};
