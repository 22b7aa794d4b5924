/*
 * Derives scale steps from DPI values, and the font, flags and offset of system text from a scale,
 * by plain arithmetic on the arguments.
 */
#include "gui/dpi.h"

#include <cmath>
#include <cstdlib>

#include "base/strings.h"

namespace gui {

int32_t graphicsAccelerationMode = 1;
float displayScaleOverride = 0.0f;

bool hasDisplayScaleOverride() { return std::fabs(displayScaleOverride) > 1.1920929e-7f; }

// The factor is 1/96, so 144 DPI gives 1.5. The thresholds equal those of DeviceBacking::quantize
// and must change together with them.
float scaleForDpi(uint32_t dpi) {
    const float r = float(dpi) * 0.010416667f;
    if (r > 2.6f) return 3.0f;
    if (r > 2.4f) return 2.5f;
    if (r > 2.2f) return 2.25f;
    if (r > 1.8f) return 2.0f;
    if (r > 1.6f) return 1.75f;
    if (r > 1.4f) return 1.5f;
    if (r > 1.2f) return 1.25f;
    return 1.0f;
}

int32_t mulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    // The product of two 32-bit values always fits 64 bits. Rounding works on magnitudes, so
    // halves move away from zero: 3 * 1 / 2 gives 2, -3 * 1 / 2 gives -2.
    const int64_t p = int64_t(a) * int64_t(b);
    const int64_t q = std::llabs(c);
    const int64_t m = std::llabs(p);
    int64_t r = (m + q / 2) / q;
    if ((p < 0) != (c < 0)) r = -r;
    return int32_t(r);
}

FontFigures fontFiguresFor(float size, bool bold, const std::string& face, float scale) {
    FontFigures f;
    const int32_t dpi = int32_t(std::floor(scale * 96.0f + 0.7f));
    // The size loses its fraction first. Size 9 at scale 1.25 has 120 DPI and gives -15.
    f.height = -mulDiv(int32_t(size), dpi, 72);
    f.weight = bold ? 700 : 400;
    f.quality = scale > 1.2f ? 5 : 4;
    f.faceName = face.empty() ? (scale > 1.2f ? u"Segoe UI" : u"Tahoma") : utf8ToUtf16(face);
    if (f.faceName.size() > 31) f.faceName.resize(31);
    return f;
}

uint32_t textFormatFlags(float maxWidth, int32_t lineStyle) {
    if (!(maxWidth > 0.0f)) return kDrawTextNoPrefix;
    if (lineStyle == 1) return kDrawTextEndEllipsis | kDrawTextNoPrefix;
    if (lineStyle == 2) return kDrawTextWordBreak | kDrawTextNoPrefix;
    return kDrawTextNoPrefix;
}

float textVerticalOffset(float scale, float size) {
    // Dividing by the scale makes this two device pixels upwards at any such scale.
    if (scale > 1.2f) return -2.0f / scale;
    return size < 8.0f ? 0.0f : -1.0f / scale;
}

} // namespace gui
