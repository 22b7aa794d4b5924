// Colours shared by the preset browser's widgets.
#pragma once

#include "gui/color.h"

namespace presetbrowser {

// Every text of the browser.
inline constexpr gui::Color kTextColour{254, 254, 254, 255};

} // namespace presetbrowser
