// Display scale from a monitor's DPI, the process-wide graphics choices the
// window layer reads, and the font and layout figures of system text that do
// not need the system itself.
#pragma once

#include <cstdint>
#include <string>

namespace gui {

// Process-wide, set from the settings before an interface is created:
// 0 = software (GDI) drawing, anything else asks for OpenGL.
extern int32_t graphicsAccelerationMode;
// 0 = automatic (the monitors decide); otherwise the interface's system scale.
extern float displayScaleOverride;
// True when the override is set (magnitude above 2^-23).
bool hasDisplayScaleOverride();

// One of the eight scale steps for a DPI value (96 = 1.0).
float scaleForDpi(uint32_t dpi);

// Rounded a * b / c as the system's MulDiv computes it; -1 when c is 0.
int32_t mulDiv(int32_t a, int32_t b, int32_t c);

// Text layout flags of the system's text drawing.
inline constexpr uint32_t kDrawTextWordBreak = 0x10;
inline constexpr uint32_t kDrawTextCalcRect = 0x400;
inline constexpr uint32_t kDrawTextNoPrefix = 0x800;
inline constexpr uint32_t kDrawTextEndEllipsis = 0x8000;

// The font of a text at a backing scale.
struct FontFigures {
    int32_t height;          // negative: character height in pixels
    int32_t weight;          // 700 bold, 400 normal
    uint8_t quality;         // 5 ClearType above scale 1.2, else 4 antialiased
    std::u16string faceName; // at most 31 characters
};

FontFigures fontFiguresFor(float size, bool bold, const std::string& face, float scale);
// Layout flags from the width limit and the line style (0 cut, 1 ellipsis, 2 wrap).
uint32_t textFormatFlags(float maxWidth, int32_t lineStyle);
// Logical offset the canvas adds to the y of rendered text.
float textVerticalOffset(float scale, float size);

} // namespace gui
