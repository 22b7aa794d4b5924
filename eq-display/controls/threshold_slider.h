// The band panel's Threshold slider. A plain switch over the active band's
// Threshold, whose handle takes an "auto" look at the top of its range,
// where the threshold follows the signal, and which stays lit while the
// pointer is anywhere over it or a drag runs.
//
// Interface thread only.
#pragma once

#include <cstdint>

#include "gui/widgets/switch.h"

class AbstractPluginParameter;
class GenericPluginInterfaceBase;

class ThresholdSlider : public gui::Switch {
public:
    // Display values from this one up show the auto handle.
    static constexpr float kAutoFromDb = -0.1f;

    // `owner` is not owned; the interface binds the slider to a band.
    explicit ThresholdSlider(GenericPluginInterfaceBase* owner);
    ~ThresholdSlider() override;

    void valuePropertyChanged(AbstractProperty* property) override;
    // Nothing to take the pointer without a handle image.
    int32_t alphaAt(gui::Point p) override;
    void updateHover(gui::Point p) override;
    // The switch does not look at the pointer again when a drag ends.
    void mouseUp(int32_t button, gui::Point p, int32_t flags) override;

    bool showsAutoHandle() const { return switchStyle() == autoStyle; }

private:
    void updateHandleStyle();

    gui::Switch::Style* autoStyle;   // owned by the interface
    gui::Switch::Style* normalStyle; // owned by the interface
    GenericPluginInterfaceBase* owner;
    // Every band's Threshold maps alike; the first band's is always there.
    AbstractPluginParameter* threshold = nullptr;
};
