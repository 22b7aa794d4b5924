// Texts of a hosted interface, which has no window of its own. The
// platform's texts draw into bitmaps, so the scale is all they need.
#pragma once

namespace gui {
class DeviceBacking;
class Text;
} // namespace gui

// Null where the platform draws no text (the native build).
gui::Text* createHostedText(gui::DeviceBacking* backing);
