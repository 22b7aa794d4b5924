#include "plugin-ui/control_builder.h"

#include "framework/plugin_parameter.h"
#include "gui/control.h"
#include "gui/widgets/select_button.h"

void setControlEnabled(gui::Control* control, bool enabled, int32_t disabledOpacity) {
    if (!control) return;
    control->enabled.assign(enabled);
    control->opacity.assign(enabled ? 255 : disabledOpacity);
}

void fillSelectButtonFromParameter(gui::SelectButtonBase* button, AbstractPluginParameter* parameter) {
    if (!button || !parameter) return;
    button->clearItems();
    const int32_t last = int32_t(parameter->maximum());
    for (int32_t i = int32_t(parameter->minimum()); i <= last; ++i) button->addItem(parameter->text(float(i)));
}
