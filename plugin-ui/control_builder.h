// Building editors in code: free functions that fill select buttons from
// parameters and grey controls out.
#pragma once

#include <cstdint>

class AbstractPluginParameter;

namespace gui {
class Control;
class SelectButtonBase;
} // namespace gui

// Enabled at opacity 255, or disabled (never hit) at `disabledOpacity`.
void setControlEnabled(gui::Control* control, bool enabled, int32_t disabledOpacity);

// One item per integer value of the parameter, minimum to maximum, each
// showing the parameter's text for that value.
void fillSelectButtonFromParameter(gui::SelectButtonBase* button, AbstractPluginParameter* parameter);
