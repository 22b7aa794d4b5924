// Software forms of the gradient and line operations of the drawing interface.
#include <algorithm>
#include <cmath>

#include "gui/bitmap.h"
#include "gui/pixels.h"

namespace gui {

namespace {

// Ordered-dither thresholds in sixteenths, row by row.
constexpr uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

uint32_t ditheredWord(const FloatColor& c, int32_t x, int32_t y) {
    const float t = float(kBayer[y & 3][x & 3]) / 16.0f;
    auto channel = [t](float v) { return uint8_t(std::clamp(int(v + t), 0, 255)); };
    return colorToPixel(Color(channel(c.red), channel(c.green), channel(c.blue), channel(c.alpha)));
}

// Box-filter area of a straight edge that crosses pixel column j between t
// and t + g: 0 before the crossing, 1 after it.
float edgeCoverage(int32_t j, float t, float g) {
    const float f = std::floor(t), l = std::floor(t + g);
    const float jf = float(j);
    if (jf < f) return 0.0f;
    if (jf == f) return f < l ? (f + 1.0f - t) * (f + 1.0f - t) * 0.5f / g : f + 1.0f - t - g * 0.5f;
    if (jf < l) return ((f + 1.0f - t) + 0.5f) / g + (jf - f - 1.0f) / g;
    if (jf == l) return 1.0f - (t + g - l) * (t + g - l) * 0.5f / g;
    return 1.0f;
}

} // namespace

void Bitmap::fillGradient(IGradient* gradient, const Rect& destination, Direction direction, float from, float to,
                          int32_t alpha) {
    alpha &= 0xFF;
    if (!gradient) return;
    if (alpha == 255) {
        fillGradient(destination, gradient, direction, from, to);
        return;
    }
    const Gradient faded(*gradient, uint8_t(alpha));
    fillGradient(destination, &faded, direction, from, to);
}

void Bitmap::fillGradient(const Rect& rect, const IGradient* gradient, Direction direction, float from, float to) {
    const PixelRect d = deviceRect(rect);
    const PixelRect r = region(rect);
    if (!gradient || !pixelData || r.isEmpty()) {
        addDirtyRect(r);
        return;
    }
    const bool horizontal = direction == Direction::RightToLeft || direction == Direction::LeftToRight;
    const bool forward = direction == Direction::LeftToRight || direction == Direction::TopToBottom;
    const int32_t extent = horizontal ? d.width() : d.height();
    const double step = (double(to) - double(from)) / double(std::max(extent, 1));
    auto position = [&](int32_t k) {
        return float(forward ? double(from) + double(k) * step : double(to) - double(k + 1) * step);
    };
    if (horizontal) {
        for (int32_t y = r.top; y < r.bottom; ++y) {
            uint32_t* row = pixelData + std::ptrdiff_t(y) * pixelBounds.right;
            for (int32_t x = r.left; x < r.right; ++x)
                row[x] = pixel::over(row[x], ditheredWord(gradient->colorAt(position(x - d.left)), x, y));
        }
    } else {
        const bool opaque = gradient->isOpaque();
        for (int32_t y = r.top; y < r.bottom; ++y) {
            const FloatColor c = gradient->colorAt(position(y - d.top));
            uint32_t words[4];
            for (int32_t phase = 0; phase < 4; ++phase) words[phase] = ditheredWord(c, phase, y);
            uint32_t* row = pixelData + std::ptrdiff_t(y) * pixelBounds.right;
            for (int32_t x = r.left; x < r.right; ++x)
                row[x] = opaque ? words[x & 3] : pixel::over(row[x], words[x & 3]);
        }
    }
    addDirtyRect(r);
}

void Bitmap::drawLine(const Rect& clip, Point a, Point b, Color color, float width) {
    const PixelRect r = region(clip);
    const float s = currentScale();
    const float ax = a.x * s, ay = a.y * s, bx = b.x * s, by = b.y * s;
    const bool majorX = std::fabs(by - ay) <= std::fabs(bx - ax);
    const float am = majorX ? ax : ay, an = majorX ? ay : ax;
    const float bm = majorX ? bx : by, bn = majorX ? by : bx;
    const float dMajor = bm - am;
    if (!(std::fabs(dMajor) >= 0.01f)) return;
    const float k = (bn - an) / dMajor, g = std::fabs(k);
    const bool forward = bm >= am;
    const float m0 = forward ? am : bm + 1.0f;
    const float o0 = forward ? bm : am + 1.0f;
    const float startMinor = (forward ? an : bn) + (forward ? 0.0f : k);
    const int32_t majorLo = majorX ? r.left : r.top, majorHi = majorX ? r.right : r.bottom;
    const int32_t minorLo = majorX ? r.top : r.left, minorHi = majorX ? r.bottom : r.right;
    const float firstPixel = std::floor(m0), lastPixel = std::floor(o0);
    const double iFrom = std::max(double(majorLo), double(firstPixel));
    const double iTo = std::min(double(majorHi) - 1.0, double(lastPixel));
    const float halfExtent = width * 0.5f * s * std::sqrt(g * g + 1.0f) + g * 0.5f;
    const uint32_t word = colorToPixel(color);
    const uint32_t wordAlpha = 255 - (word >> 24);
    if (pixelData) {
        for (double id = iFrom; id <= iTo; id += 1.0) {
            const int32_t i = int32_t(id);
            const float v = (float(i) - m0) * k + startMinor + 0.5f;
            const float top = v - halfExtent, bottom = v + halfExtent;
            float e = 255.0f;
            if (float(i) == firstPixel)
                e = (firstPixel + 1.0f - m0) * 255.0f;
            else if (float(i) == lastPixel)
                e = (o0 - lastPixel) * 255.0f;
            const double jFrom = std::max(double(std::floor(top)), double(minorLo));
            const double jTo = std::min(double(std::floor(bottom)), double(minorHi) - 1.0);
            for (double jd = jFrom; jd <= jTo; jd += 1.0) {
                const int32_t j = int32_t(jd);
                const float inside = edgeCoverage(j, top, g);
                const float beyond = edgeCoverage(j, bottom - g, g);
                const uint32_t alpha = uint32_t(std::clamp(std::floor((inside - beyond * inside) * e), 0.0f, 255.0f));
                uint32_t scaled = (255 - mul255(wordAlpha, alpha)) << 24;
                for (int kk = 0; kk < 3; ++kk) scaled |= mul255(pixel::byteAt(word, kk), alpha) << (8 * kk);
                const int32_t x = majorX ? i : j, y = majorX ? j : i;
                uint32_t& p = pixelData[std::size_t(y) * std::size_t(pixelBounds.right) + std::size_t(x)];
                p = pixel::over(p, scaled);
            }
        }
    }
    addDirtyRect(r);
}

// The software curve plotter is a separate layer of the bitmap renderer;
// until it is present these draw nothing and mark nothing.
void Bitmap::plotCurves(const CurvePlotSpec*, const Rect&, const Rect&, Point, int32_t, int32_t) {}

void Bitmap::plotCurve(int32_t, ICurve*, const Rect&, const Rect&, Point, Color, Color, float) {}

} // namespace gui
