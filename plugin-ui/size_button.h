// The bottom bar's size button: an icon-only select button whose menu holds
// "Custom Size" (resizable products), the product's named sizes and the
// scaling items.
#pragma once

#include "gui/widgets/button.h"

class GenericPluginInterface;

namespace gui {
class SelectButton;
}

// Made with the frame's builder at its current place (20 wide, anchored to
// the right edge), with its items and hint text. The caller registers it as
// the size frame button and attaches the menu (attachSizeButton), as
// MarrowickPluginInterface::createSizeButton does.
gui::SelectButton* addSizeButton(GenericPluginInterface& frame, gui::Button::Style* style);
