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
    // With t = 2.5 and g = 2 the edge crosses pixels 2 to 4, giving 0.0625, 0.5 and 0.9375, then 1
    // from pixel 5 on.
    const float f = std::floor(t), l = std::floor(t + g);
    const float jf = float(j);
    if (jf < f) return 0.0f;
    // When the whole crossing lies in one pixel, the second form is used. A vertical edge with g =
    // 0 ends up there too, so the divisions by g never see zero.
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
    // The faded wrapper lives on the stack for this one call; the inner overload is picked by its
    // argument order and count.
    const Gradient faded(*gradient, uint8_t(alpha));
    fillGradient(destination, &faded, direction, from, to);
}

void Bitmap::fillGradient(const Rect& rect, const IGradient* gradient, Direction direction, float from, float to) {
    // The unclipped rectangle fixes the gradient's scale and origin while the clipped one limits
    // the loops, so clipping does not shift the colours.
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
    // Both directions sample the same values in opposite order: 0 to 1 over 4 pixels gives 0,
    // 0.25, 0.5, 0.75 forwards and 0.75, 0.5, 0.25, 0 backwards. The value of `to` itself is not
    // sampled.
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
            // A row has a single colour and the dither repeats every four columns, so four words
            // serve the whole row.
            for (int32_t phase = 0; phase < 4; ++phase) words[phase] = ditheredWord(c, phase, y);
            uint32_t* row = pixelData + std::ptrdiff_t(y) * pixelBounds.right;
            for (int32_t x = r.left; x < r.right; ++x)
                row[x] = opaque ? words[x & 3] : pixel::over(row[x], words[x & 3]);
        }
    }
    addDirtyRect(r);
}

// Walks the axis along which the line is longer, so the slope k stays within -1..1, and fills a
// short run of pixels across it at each step. The clip rectangle limits the drawing and is also
// what gets reported dirty, whatever the line's actual extent.
void Bitmap::drawLine(const Rect& clip, Point a, Point b, Color color, float width) {
    const PixelRect r = region(clip);
    const float s = currentScale();
    const float ax = a.x * s, ay = a.y * s, bx = b.x * s, by = b.y * s;
    const bool majorX = std::fabs(by - ay) <= std::fabs(bx - ax);
    const float am = majorX ? ax : ay, an = majorX ? ay : ax;
    const float bm = majorX ? bx : by, bn = majorX ? by : bx;
    const float dMajor = bm - am;
    // The negated test also rejects NaN, and it keeps the slope division below away from zero.
    if (!(std::fabs(dMajor) >= 0.01f)) return;
    const float k = (bn - an) / dMajor, g = std::fabs(k);
    const bool forward = bm >= am;
    // The span always ascends and covers the start pixel but not the end: 0 to 10 fills pixels
    // 0..9, and 10 to 0 fills 1..10. Shifting the reversed span by one pixel also moves its minor
    // start by k.
    const float m0 = forward ? am : bm + 1.0f;
    const float o0 = forward ? bm : am + 1.0f;
    const float startMinor = (forward ? an : bn) + (forward ? 0.0f : k);
    const int32_t majorLo = majorX ? r.left : r.top, majorHi = majorX ? r.right : r.bottom;
    const int32_t minorLo = majorX ? r.top : r.left, minorHi = majorX ? r.bottom : r.right;
    const float firstPixel = std::floor(m0), lastPixel = std::floor(o0);
    // Limits are compared as doubles and cast only after clipping, since far-off end points may
    // not fit in int32_t.
    const double iFrom = std::max(double(majorLo), double(firstPixel));
    const double iTo = std::min(double(majorHi) - 1.0, double(lastPixel));
    // The half width is stretched from perpendicular to the minor axis, plus half the drift within
    // one major pixel. At 45 degrees, width 1 and scale 1 this is 0.707 + 0.5 = 1.207.
    const float halfExtent = width * 0.5f * s * std::sqrt(g * g + 1.0f) + g * 0.5f;
    const uint32_t word = colorToPixel(color);
    const uint32_t wordAlpha = 255 - (word >> 24);
    if (pixelData) {
        for (double id = iFrom; id <= iTo; id += 1.0) {
            const int32_t i = int32_t(id);
            // The 0.5 aims at the pixel centre, so a horizontal line of width 1 at y = 5 spans 5
            // to 6 and fills exactly row 5.
            const float v = (float(i) - m0) * k + startMinor + 0.5f;
            const float top = v - halfExtent, bottom = v + halfExtent;
            float e = 255.0f;
            // End pixels are weighted by the part of them that the line covers.
            if (float(i) == firstPixel)
                e = (firstPixel + 1.0f - m0) * 255.0f;
            else if (float(i) == lastPixel)
                e = (o0 - lastPixel) * 255.0f;
            const double jFrom = std::max(double(std::floor(top)), double(minorLo));
            const double jTo = std::min(double(std::floor(bottom)), double(minorHi) - 1.0);
            for (double jd = jFrom; jd <= jTo; jd += 1.0) {
                const int32_t j = int32_t(jd);
                // Coverage is the part past the upper edge minus what also lies past the lower
                // one. A horizontal line of width 2 at y = 5 gives 0.5, 1 and 0.5 on rows 4 to 6.
                const float inside = edgeCoverage(j, top, g);
                const float beyond = edgeCoverage(j, bottom - g, g);
                const uint32_t alpha = uint32_t(std::clamp(std::floor((inside - beyond * inside) * e), 0.0f, 255.0f));
                // Alpha is stored inverted, so it is decoded, scaled and inverted again, while the
                // premultiplied colour bytes scale directly.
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

namespace {

// Limits huge values so that the integer conversion stays defined and later additions of 1 cannot
// overflow. NaN fails the first test and yields the lower limit.
int32_t floorIndex(float v) {
    if (!(v > -1.0e8f)) return -100000000;
    if (v > 1.0e8f) return 100000000;
    return int32_t(std::floor(v));
}

// Column bounds of the half triangles drawn so far, for the dirty rectangle.
struct TriangleBounds {
    // The right bound is inclusive, so the dirty rectangle adds 1 to it.
    int32_t left = 0, right = -1;
    bool any = false;
    void add(int32_t l, int32_t r) {
        left = any ? std::min(left, l) : l;
        right = any ? std::max(right, r) : r;
        any = true;
    }
};

void blendEdgePixels(uint32_t* row, const Bitmap::EdgePair& e, int32_t from, int32_t to, uint32_t word) {
    const uint32_t wordAlpha = 255 - (word >> 24);
    for (int32_t i = from; i <= to; ++i) {
        float v, w;
        e.coverage(i, v, w);
        // Full coverage uses the word as it is, and zero coverage skips the pixel.
        const uint32_t alpha = uint32_t(std::clamp(int32_t(std::floor(v * 255.0f)), 0, 255));
        if (alpha == 0) continue;
        uint32_t scaled = word;
        if (alpha != 255) {
            scaled = (255 - mul255(wordAlpha, alpha)) << 24;
            for (int k = 0; k < 3; ++k) scaled |= mul255(pixel::byteAt(word, k), alpha) << (8 * k);
        }
        row[i] = pixel::over(row[i], scaled);
    }
}

// Rows a..b between the pivot and the edges towards q (left) and w (right).
void fillTriangleHalf(Bitmap& bm, int32_t a, int32_t b, Point P, Point Q, Point W, uint32_t word,
                      TriangleBounds& bounds) {
    // P is the vertex both edges share. An edge this flat has no usable slope, and this also skips
    // the missing half of a triangle with a horizontal side.
    if (std::fabs(Q.y - P.y) < 0.01f || std::fabs(W.y - P.y) < 0.01f) return;
    const float kl = (Q.x - P.x) / (Q.y - P.y), kr = (W.x - P.x) / (W.y - P.y);
    const float wL = std::fabs(kl), wR = std::fabs(kr);
    const int32_t leftBound = std::max(0, floorIndex(std::min(P.x, Q.x)));
    const int32_t rightBound = std::min(bm.pixelWidth() - 1, floorIndex(std::max(P.x, W.x)));
    bounds.add(leftBound, rightBound);
    if (!bm.pixelData || rightBound < leftBound) return;
    Bitmap::EdgePair e;
    // Widths and rates stay constant over the half and must be stored before set() is called for
    // each row. A width is the distance its edge travels along x in one row; a vertical edge has
    // width 0 and keeps rate 0.
    e.leftWidth = wL;
    e.rightWidth = wR;
    if (wL > 0.0f) e.leftRate = 1.0f / wL;
    if (wR > 0.0f) e.rightRate = 1.0f / wR;
    for (int32_t y = std::max(a, 0); y <= b && y < bm.pixelHeight(); ++y) {
        const float dy = float(y) - P.y;
        // Each crossing is centred on the row's y, so the left one starts half a width earlier and
        // the right one ends half a width later.
        e.set(dy * kl + P.x - wL * 0.5f, dy * kr + P.x + wR * 0.5f);
        uint32_t* row = bm.pixelData + std::ptrdiff_t(y) * bm.pixelWidth();
        const int32_t leftTo = std::min(e.lastLeftPixel, rightBound);
        blendEdgePixels(row, e, std::max(e.firstLeftPixel, leftBound), leftTo, word);
        const int32_t inFrom = std::max(e.lastLeftPixel + 1, leftBound);
        const int32_t inTo = std::min(e.firstRightPixel, rightBound + 1);
        // Equal end colours make this a flat fill, for which the positions 0 and 1 have no effect.
        bm.fillLineSpan(y, inFrom, inTo, word, 0, word, 1, true);
        // A pixel in both crossings gets one blend: its coverage counts both edges.
        blendEdgePixels(row, e, std::max({e.firstRightPixel, leftTo + 1, leftBound}),
                        std::min(e.lastRightPixel, rightBound), word);
    }
}

} // namespace

// Picks the topmost vertex, orders the other two left and right, and splits the shape at the
// nearer of them. The upper half pivots on the apex and the lower half on the lowest vertex, so
// each half has just one left and one right edge.
void Bitmap::fillTriangle(Point p0, Point p1, Point p2, Color color) {
    Point apex, o1, o2;
    if (p0.y < p1.y && p0.y < p2.y) {
        apex = p0, o1 = p1, o2 = p2;
    } else if (p1.y >= p2.y) {
        apex = p2, o1 = p0, o2 = p1;
    } else {
        apex = p1, o1 = p0, o2 = p2;
    }
    // With y growing downwards a negative cross product puts o1 on the left.
    const float cross = (o1.x - apex.x) * (o2.y - apex.y) - (o1.y - apex.y) * (o2.x - apex.x);
    Point L = cross < 0.0f ? o1 : o2, Rt = cross < 0.0f ? o2 : o1;
    const float s = currentScale();
    apex = {apex.x * s, apex.y * s};
    L = {L.x * s, L.y * s};
    Rt = {Rt.x * s, Rt.y * s};
    const int32_t h = pixelBounds.bottom;
    // Rows are sampled at whole y values: an apex at 1.2 with the others at 3.5 and 6 gives rows
    // 2..3 for the upper half and 4..6 for the lower.
    const float firstF = std::ceil(apex.y);
    const int32_t first = std::max(0, floorIndex(firstF));
    if (first >= h) return;
    // The limit of -1 stands for an upper half entirely above the bitmap, so the lower half can
    // start at row 0.
    const int32_t middle = std::clamp(floorIndex(std::trunc(std::min(L.y, Rt.y))), -1, h - 1);
    const int32_t last = std::min(floorIndex(std::trunc(std::max(L.y, Rt.y))), h - 1);
    if (last < 0) return;
    const uint32_t word = colorToPixel(color);
    TriangleBounds bounds;
    fillTriangleHalf(*this, first, middle, apex, L, Rt, word, bounds);
    // The lowest vertex becomes the pivot, and the remaining two are passed so that the left edge
    // still comes first.
    if (L.y > Rt.y)
        fillTriangleHalf(*this, std::max(middle + 1, first), last, L, apex, Rt, word, bounds);
    else
        fillTriangleHalf(*this, std::max(middle + 1, first), last, Rt, L, apex, word, bounds);
    addDirtyRect(bounds.any ? PixelRect{bounds.left, first, bounds.right + 1, last + 1} : PixelRect{});
}

void Bitmap::fadeVertically(const Rect& rect) {
    const PixelRect d = deviceRect(rect);
    const PixelRect r = region(rect);
    if (pixelData && !r.isEmpty()) {
        // Measured on the unclipped rectangle, so clipping does not change the fade. Five rows get
        // factors 0, 63, 127, 191 and 255; a single row gets 0 and becomes clear.
        const int64_t span = std::max<int64_t>(1, int64_t(d.bottom) - d.top - 1);
        for (int32_t y = r.top; y < r.bottom; ++y) {
            const uint32_t f = uint32_t(std::clamp<int64_t>((int64_t(y) - d.top) * 255 / span, 0, 255));
            uint32_t* row = pixelData + std::ptrdiff_t(y) * pixelBounds.right;
            for (int32_t x = r.left; x < r.right; ++x) {
                const uint32_t p = row[x];
                // Colour and alpha shrink by the same factor, which keeps the word premultiplied.
                // The top byte is rebuilt separately because it holds inverted alpha.
                const uint32_t alpha = mul255(255 - (p >> 24), f);
                row[x] = (pixel::mul255Bytes(p, f) & 0x00FFFFFF) | (255 - alpha) << 24;
            }
        }
    }
    // From here on drawBitmap has to blend this image as a source; its plain copy would overwrite
    // what lies beneath the faded rows.
    transparent.set(true);
    addDirtyRect(r);
}

} // namespace gui
