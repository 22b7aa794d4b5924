/*
 * Picks between two looks for a slider's handle by the decibel value its position stands for, and
 * keeps the handle lit during drags. A value change selects the style before the base switch
 * handles it. The decibel value comes from the first band's threshold parameter, looked up once at
 * construction.
 */
#include "eq-display/controls/threshold_slider.h"

#include <string>

#include "base/files.h"
#include "framework/generic_plugin.h"
#include "gui/bitmap.h"
#include "framework/plugin_parameter.h"
#include "plugin-ui/generic_plugin_interface_base.h"

namespace {

gui::Switch::Style* handleStyle(gui::UserInterface* ui, const char* handle, const char* handleHover) {
    // No track: the band panel draws the threshold meter behind the handle.
    // A missing image leaves its look empty.
    auto* style = new gui::Switch::Style(ui);
    if (resourceExistsWithHighRes(handle)) style->handle->loadResource(handle);
    if (resourceExistsWithHighRes(handleHover)) style->handleHover->loadResource(handleHover);
    return style;
}

AbstractPluginParameter* firstBandThreshold(GenericPlugin* plugin) {
    if (!plugin) return nullptr;
    // Matches by exact name; with no such parameter the result is null and updateHandleStyle
    // leaves the style alone.
    for (int32_t i = 0; i < plugin->parameterCount(); ++i)
        if (plugin->parameter(i)->name == "Band 1 Threshold") return plugin->parameter(i);
    return nullptr;
}

} // namespace

ThresholdSlider::ThresholdSlider(GenericPluginInterfaceBase* o)
    : Switch(o->ui, o->animator, handleStyle(o->ui, "ThresholdSliderNormal.png", "ThresholdSliderActive.png")),
      autoStyle(handleStyle(o->ui, "ThresholdSliderAutoNormal.png", "ThresholdSliderAutoActive.png")),
      normalStyle(switchStyle()),
      owner(o),
      threshold(firstBandThreshold(o->plugin)) {
    autoSize.assign(false);
}

ThresholdSlider::~ThresholdSlider() = default;

void ThresholdSlider::updateHandleStyle() {
    if (!threshold) return;
    // A mapping, when set, turns the switch position into the parameter's normalised range;
    // otherwise the position serves directly. A result of -0.05 dB takes the auto style, -0.2 dB
    // the normal one.
    const float position = toNormalised ? toNormalised(this->position(value.value)) : this->position(value.value);
    const float db = threshold->plainFromValue(threshold->valueFromNormalized(position));
    setStyle(db >= kAutoFromDb ? autoStyle : normalStyle);
}

void ThresholdSlider::valuePropertyChanged(AbstractProperty* property) {
    if (property == &value) updateHandleStyle();
    Switch::valuePropertyChanged(property);
}

int32_t ThresholdSlider::alphaAt(gui::Point p) {
    return gui::hasPixels(switchStyle()->handle) ? Switch::alphaAt(p) : 0;
}

void ThresholdSlider::updateHover(gui::Point p) {
    hover = local().contains(p) || isDragging();
    rollover.setRollover(hover || highlight.value);
}

void ThresholdSlider::mouseUp(int32_t button, gui::Point p, int32_t flags) {
    // The base class goes first, so that the hover state is worked out after it has handled the
    // release.
    Switch::mouseUp(button, p, flags);
    updateHover(p);
}
