// Software curve plots: strokes of one or two curve layers with the regions
// above, between and below them, drawn column by column from a sliding
// window of curve samples, and column intensity plots.
//
// Nothing here allocates: the window lives in fixed buffers of the sampler,
// which sits on the caller's stack.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "gui/bitmap.h"
#include "gui/curve.h"
#include "gui/curve_sampler.h"
#include "gui/pixels.h"

namespace gui {

namespace {

// floor(v) as a pixel index, kept far from the int range so that curve
// values of any size (or NaN) cannot overflow the conversion.
int32_t pixelIndex(float v) {
    if (!(v > -1.0e8f)) return -100000000;
    if (v > 1.0e8f) return 100000000;
    return int32_t(std::floor(v));
}

// Box-filter area of a straight edge crossing pixel j between t and t + g:
// 0 before the crossing, 1 after it.
float boxCoverage(int32_t j, float t, float g) {
    const float f = std::floor(t), l = std::floor(t + g);
    const float jf = float(j);
    float c;
    if (jf < f)
        c = 0.0f;
    else if (jf == f)
        c = f < l ? (f + 1.0f - t) * (f + 1.0f - t) * 0.5f / g : f + 1.0f - t - g * 0.5f;
    else if (jf < l)
        c = ((f + 1.0f - t) + 0.5f) / g + (jf - f - 1.0f) / g;
    else if (jf == l)
        c = 1.0f - (t + g - l) * (t + g - l) * 0.5f / g;
    else
        c = 1.0f;
    return std::clamp(c, 0.0f, 1.0f);
}

// Pixel word of a colour whose alpha is first multiplied by `alpha`.
uint32_t wordWithAlpha(Color c, uint32_t alpha) {
    c.alpha = uint8_t(mul255(c.alpha, alpha));
    return colorToPixel(c);
}

// A fully transparent colour as a pixel word (inverted alpha 255, no colour).
constexpr uint32_t kClearWord = 0xFF000000u;

uint32_t fadeWord(uint32_t word, uint32_t a) { return a == 255 ? word : pixel::faded(word, a); }

// (a * wa + b * wb + c * wc + d * wd) >> 8 per byte; the weights sum to 256.
uint32_t mix4(uint32_t a, int32_t wa, uint32_t b, int32_t wb, uint32_t c, int32_t wc, uint32_t d, int32_t wd) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const int32_t v = (int32_t(pixel::byteAt(a, k)) * wa + int32_t(pixel::byteAt(b, k)) * wb +
                           int32_t(pixel::byteAt(c, k)) * wc + int32_t(pixel::byteAt(d, k)) * wd) >>
                          8;
        out |= uint32_t(std::clamp(v, 0, 255)) << (8 * k);
    }
    return out;
}

// The device frame of a plot, transposed for mode 1 so that the curve always
// runs along "columns" x and spans along "rows" y.
struct PlotFrame {
    bool transposed = false;
    PixelRect region; // in the (possibly transposed) frame
    PixelRect frame;
    int32_t ox = 0, oy = 0;
    float s = 1.0f;

    PixelRect dirty() const {
        return transposed ? PixelRect{region.top, region.left, region.bottom, region.right} : region;
    }
};

// The two-colour gradient of the line span fill (c0 at p0, c1 at p1),
// evaluated one pixel at a time and composited over it.
struct GradientRun {
    int32_t p0 = 0;
    int64_t step = 0;

    static GradientRun make(int32_t p0, int32_t p1) {
        const int64_t length = int64_t(p1) - p0 > 1 ? int64_t(p1) - p0 : 1;
        return {p0, int64_t(0xFF0000) / length};
    }
    uint32_t color(uint32_t c0, uint32_t c1, int32_t y) const {
        if (c0 == c1) return c0;
        const uint32_t f = uint32_t(std::clamp<int64_t>(((int64_t(y) - p0) * step) >> 16, 0, 255));
        return pixel::crossfade(c0, c1, f + (f >> 7));
    }
    uint32_t over(uint32_t d, uint32_t c0, uint32_t c1, int32_t y) const { return pixel::over(d, color(c0, c1, y)); }
};

} // namespace

void Bitmap::EdgePair::set(float xL, float xR) {
    leftStart = xL - leftOffset;
    leftEnd = xL + leftWidth;
    rightStart = std::max(xR - rightWidth, xL);
    rightEnd = xR + rightOffset;
    lastLeftPixel = pixelIndex(leftEnd);
    firstLeftPixel = pixelIndex(leftStart);
    firstRightPixel = pixelIndex(rightStart);
    lastRightPixel = pixelIndex(rightEnd);
}

void Bitmap::EdgePair::coverage(int32_t i, float& v, float& w) const {
    const float c = boxCoverage(i, leftStart, std::max(leftEnd - leftStart, 0.0f));
    const float e = boxCoverage(i, rightStart, std::max(rightEnd - rightStart, 0.0f));
    v = c - e * c;
    // A contrast curve that makes thin strokes read heavier.
    if (v < 1.0f) v = 0.3f * (1.0f - (1.0f - v) * (1.0f - v)) + 0.7f * v;
    // The contrast curve lifts the stroke above its geometric share, so the
    // share below it is cut to what is left of the pixel.
    w = std::min(e, 1.0f - v);
}

namespace {

// What one column of a plot draws, prepared before its rows are drawn.
struct ColumnPlan {
    Bitmap::EdgePair edges[2];
    uint32_t fade = 255;
    int32_t topRow = 0, strokeEnd = 0;
    int32_t switchRow = 0, nextRow = 0;
    GradientRun between;
    uint32_t P0 = 0, P1 = 0, A[2] = {0, 0}, B[2] = {0, 0};
};

} // namespace

void Bitmap::plotCurves(const CurvePlotLayers* plotLayers, const Rect& c, const Rect& f, Point p, int32_t mode,
                        int32_t alpha) {
    if (!plotLayers || !pixelData) return;
    const int32_t layers = std::clamp(plotLayers->layerCount, 1, 2);
    for (int32_t i = 0; i < layers; ++i)
        if (!plotLayers->layers[i].curve) return;
    alpha &= 0xFF;
    const float s = currentScale();
    const bool transposed = mode == 1;
    auto tr = [transposed](const Rect& r) { return transposed ? Rect{r.top, r.left, r.bottom, r.right} : r; };
    const Rect cc = tr(c), ff = tr(f);
    const Point pp = transposed ? Point{p.y, p.x} : p;
    const PixelRect bounds = transposed ? PixelRect{0, 0, pixelBounds.bottom, pixelBounds.right} : pixelBounds;
    PixelRect region = {DeviceBacking::toDevice(cc.left, s), DeviceBacking::toDevice(cc.top, s),
                        DeviceBacking::toDevice(cc.right, s), DeviceBacking::toDevice(cc.bottom, s)};
    if (region.isEmpty()) return;
    PixelRect::intersect(region, bounds);
    if (region.isEmpty()) return;
    const PixelRect fr = {DeviceBacking::toDevice(ff.left, s), DeviceBacking::toDevice(ff.top, s),
                          DeviceBacking::toDevice(ff.right, s), DeviceBacking::toDevice(ff.bottom, s)};
    // A frame without extent gives no gradient positions: nothing to draw.
    if (fr.right == fr.left || fr.bottom == fr.top) return;
    const int32_t ox = DeviceBacking::toDevice(cc.left - pp.x, s);
    const int32_t oy = DeviceBacking::toDevice(cc.top - pp.y, s);
    const float frameHeight = float(fr.bottom - fr.top);

    const uint32_t P0 = wordWithAlpha(plotLayers->topColor, uint32_t(alpha));
    const uint32_t P1 = wordWithAlpha(plotLayers->bottomColor, uint32_t(alpha));
    uint32_t A[2], S[2], B[2];
    CurveSampler samplers[2];
    EdgePair edges[2];
    for (int32_t i = 0; i < layers; ++i) {
        const CurvePlotLayers::Layer& layer = plotLayers->layers[i];
        A[i] = wordWithAlpha(layer.colorAbove, uint32_t(alpha));
        S[i] = wordWithAlpha(layer.strokeColor, uint32_t(alpha));
        B[i] = wordWithAlpha(layer.colorBelow, uint32_t(alpha));
        samplers[i].begin(s, layer.curve, layer.thickness * s, layer.feather * s, region.left, ox, float(oy) + 0.5f);
    }

    auto pixelAt = [&](int32_t x, int32_t y) -> uint32_t& {
        return transposed ? pixelData[std::ptrdiff_t(x) * pixelBounds.right + y]
                          : pixelData[std::ptrdiff_t(y) * pixelBounds.right + x];
    };
    const int32_t last = layers - 1;
    const GradientRun above = GradientRun::make(fr.top, fr.bottom);
    const GradientRun below = above;
    const bool clearAbove = P0 == kClearWord && A[0] == kClearWord;
    const bool clearBelow = P1 == kClearWord && B[last] == kClearWord;
    // Rows from layer k on see only the last layer's stroke over clear words
    // (one layer whose fills are all clear, and no stroke gradient).
    const bool strokeOnly[2] = {layers == 1 && clearAbove && clearBelow && !plotLayers->layers[0].strokeGradient,
                                false};

    // Columns are prepared in blocks and then drawn row by row, so that the
    // writes run along the pixel rows (the image is stored row after row).
    constexpr int32_t kBlock = 16;
    ColumnPlan plans[kBlock];
    for (int32_t blockStart = region.left; blockStart < region.right; blockStart += kBlock) {
        const int32_t blockEnd = std::min(blockStart + kBlock, region.right);
        for (int32_t x = blockStart; x < blockEnd; ++x) {
            ColumnPlan& cp = plans[x - blockStart];
            int32_t topRow = 0, bottomRow = 0;
            for (int32_t i = 0; i < layers; ++i) {
                CurveSampler& sm = samplers[i];
                float up, down;
                sm.step(x, up, down);
                EdgePair& e = edges[i];
                const float jUp = sm.w1 * 0.5f * std::sqrt(1.0f + up * up);
                const float jDown = sm.w1 * 0.5f * std::sqrt(1.0f + down * down);
                e.leftOffset = jUp;
                e.leftWidth = up;
                e.rightOffset = jDown;
                e.rightWidth = down;
                if (up > 0.0f) e.leftRate = 1.0f / (jUp + up);
                if (down > 0.0f) e.rightRate = 1.0f / (jDown + down);
                const float yc = sm.centre();
                e.set(yc - (sm.w2 * std::sqrt(1.0f + up * up) + up) * 0.5f,
                      yc + (sm.w2 * std::sqrt(1.0f + down * down) + down) * 0.5f);
                cp.edges[i] = e;
                topRow = i == 0 ? e.firstLeftPixel : std::min(topRow, e.firstLeftPixel);
                bottomRow = i == 0 ? e.lastRightPixel : std::max(bottomRow, e.lastRightPixel);
            }
            uint32_t fade = 255;
            if (plotLayers->opacityGradient) {
                const float a =
                    plotLayers->opacityGradient->colorAt(float(x - fr.left) / float(fr.right - fr.left)).alpha;
                fade = uint32_t(std::clamp(int32_t(a), 0, 255));
            }
            cp.fade = fade;
            cp.topRow = topRow;
            cp.strokeEnd = std::min(bottomRow, region.bottom - 1);
            cp.P0 = fadeWord(P0, fade);
            cp.P1 = fadeWord(P1, fade);
            for (int32_t i = 0; i < layers; ++i) {
                cp.A[i] = fadeWord(A[i], fade);
                cp.B[i] = fadeWord(B[i], fade);
            }
            // With two layers the rows switch to the second one after the
            // first ends: rows up to `switchRow` stroke layer 0, rows before
            // `nextRow` fill between the layers, the rest stroke layer 1.
            cp.switchRow = cp.nextRow = INT32_MAX;
            if (last == 1) {
                const int32_t T = std::max(topRow, cp.edges[0].lastRightPixel);
                if (T <= cp.strokeEnd) {
                    cp.switchRow = T;
                    cp.nextRow = T + 1 > cp.edges[1].firstLeftPixel ? T + 1 : cp.edges[1].firstLeftPixel;
                    cp.between = GradientRun::make(T, cp.nextRow);
                }
            }
        }

        auto drawPixel = [&](const ColumnPlan& cp, int32_t x, int32_t y) {
            uint32_t& px = pixelAt(x, y);
            if (y < cp.topRow) {
                px = above.over(px, cp.P0, cp.A[0], y);
                return;
            }
            if (y > cp.strokeEnd) {
                px = below.over(px, cp.B[last], cp.P1, y);
                return;
            }
            if (y > cp.switchRow && y < cp.nextRow) {
                px = cp.between.over(px, cp.B[0], cp.A[1], y);
                return;
            }
            const int32_t k = y > cp.switchRow ? 1 : 0;
            if (strokeOnly[k]) {
                // Every fill is clear: the mix below reduces to the stroke
                // over a clear word by its coverage, word for word the same.
                if (y < cp.edges[last].firstLeftPixel) return;
                float v, w;
                cp.edges[last].coverage(y, v, w);
                const uint32_t running = pixel::crossfade(kClearWord, S[last], uint32_t(int32_t(v * 256.0f)));
                px = pixel::over(px, fadeWord(running, cp.fade));
                return;
            }
            const int32_t t = std::clamp(int32_t(float(y - fr.top) * 255.0f / frameHeight), 0, 255);
            uint32_t running = pixel::crossfade(P0, A[k], uint32_t(t + (t >> 7)));
            const float u = std::clamp(float(y - fr.top) / frameHeight, 0.0f, 1.0f);
            for (int32_t i = k; i <= last; ++i) {
                // Above a layer's stroke its weights are 0, 0, 0: nothing changes.
                if (y < cp.edges[i].firstLeftPixel) continue;
                float v, w;
                cp.edges[i].coverage(y, v, w);
                const int32_t ws = int32_t(v * 256.0f);
                const int32_t wp = int32_t(u * w * 256.0f);
                const int32_t wb = int32_t((1.0f - u) * w * 256.0f);
                const int32_t wr = 256 - ws - wp - wb;
                uint32_t stroke = S[i];
                if (const IGradient* sg = plotLayers->layers[i].strokeGradient) {
                    const FloatColor gc = sg->colorAt(float(y - fr.top) / frameHeight);
                    auto byte = [](float c) { return uint8_t(std::clamp(int32_t(c), 0, 255)); };
                    stroke = wordWithAlpha(Color(byte(gc.red), byte(gc.green), byte(gc.blue), byte(gc.alpha)),
                                           uint32_t(alpha));
                }
                running = mix4(running, wr, P1, wp, B[i], wb, stroke, ws);
            }
            px = pixel::over(px, fadeWord(running, cp.fade));
        };

        if (transposed) {
            // Columns of the transposed frame are rows of the image.
            for (int32_t x = blockStart; x < blockEnd; ++x)
                for (int32_t y = region.top; y < region.bottom; ++y) drawPixel(plans[x - blockStart], x, y);
        } else {
            // Rows that only a clear fill covers stay as they are (a clear
            // word over a pixel leaves it unchanged), so they are not visited.
            int32_t firstRow = region.top, endRow = region.bottom;
            if (clearAbove) {
                int32_t top = INT32_MAX;
                for (int32_t x = blockStart; x < blockEnd; ++x) top = std::min(top, plans[x - blockStart].topRow);
                firstRow = std::clamp(top, region.top, region.bottom);
            }
            if (clearBelow) {
                int32_t end = INT32_MIN;
                for (int32_t x = blockStart; x < blockEnd; ++x) end = std::max(end, plans[x - blockStart].strokeEnd);
                endRow = std::clamp(end + 1, firstRow, region.bottom);
            }
            for (int32_t y = firstRow; y < endRow; ++y) {
                // Unfaded columns share the colours of the regions above and
                // below the curves along a row; opaque ones are stored as is.
                const uint32_t rowAbove = above.color(P0, A[0], y), rowBelow = below.color(B[last], P1, y);
                uint32_t* row = pixelData + std::ptrdiff_t(y) * pixelBounds.right;
                for (int32_t x = blockStart; x < blockEnd; ++x) {
                    const ColumnPlan& cp = plans[x - blockStart];
                    // A clear word over a pixel leaves it as it is.
                    if (cp.fade == 255 && y < cp.topRow) {
                        if (rowAbove != kClearWord)
                            row[x] = (rowAbove >> 24) == 0 ? rowAbove : pixel::over(row[x], rowAbove);
                    } else if (cp.fade == 255 && y > cp.strokeEnd) {
                        if (rowBelow != kClearWord)
                            row[x] = (rowBelow >> 24) == 0 ? rowBelow : pixel::over(row[x], rowBelow);
                    } else if (cp.fade == 255 && y > cp.switchRow && y < cp.nextRow && y <= cp.strokeEnd) {
                        const uint32_t c = cp.between.color(cp.B[0], cp.A[1], y);
                        row[x] = (c >> 24) == 0 ? c : pixel::over(row[x], c);
                    } else
                        drawPixel(cp, x, y);
                }
            }
        }
    }
    addDirtyRect(transposed ? PixelRect{region.top, region.left, region.bottom, region.right} : region);
}

void Bitmap::plotCurve(int32_t kind, ICurve* curve, const Rect& c, const Rect& f, Point p, Color first, Color second,
                       float floorValue) {
    if (!curve || !pixelData) return;
    const float s = currentScale();
    PixelRect region = {DeviceBacking::toDevice(c.left, s), DeviceBacking::toDevice(c.top, s),
                        DeviceBacking::toDevice(c.right, s), DeviceBacking::toDevice(c.bottom, s)};
    if (region.isEmpty()) return;
    PixelRect::intersect(region, pixelBounds);
    if (region.isEmpty()) return;
    const int32_t ox = DeviceBacking::toDevice(c.left - p.x, s);
    const uint32_t Q1 = colorToPixel(first), Q2 = colorToPixel(second);
    const int32_t fTop = DeviceBacking::toDevice(f.top, s), fBottom = DeviceBacking::toDevice(f.bottom, s);
    const int32_t centre = (fTop + fBottom) / 2;
    const int32_t halfHeight = centre - fTop;
    const int32_t split = std::clamp(centre, region.top, region.bottom);
    const float invS = 1.0f / s;
    for (int32_t x = region.left; x < region.right; ++x) {
        float v = curve->valueAt(float(x - ox) * invS);
        if (!(v >= 0.0f)) continue;
        v = std::min(v, 1.0f);
        const uint32_t W = uint32_t(v * 255.0f);
        if (W == 0) continue;
        const uint32_t Q1w = fadeWord(Q1, W), Q2w = fadeWord(Q2, W);
        if (kind == 1) {
            const int32_t a = int32_t(((1.0f - floorValue) * v + floorValue) * float(halfHeight));
            fillLineSpan(x, std::max(region.top, centre - a), split, Q2, centre - a, Q1w, centre, false);
            fillLineSpan(x, split, std::min(centre + a, region.bottom), Q1w, centre, Q2, centre + a, false);
        } else {
            fillLineSpan(x, region.top, region.bottom, Q1w, fTop, Q2w, fBottom, false);
        }
    }
    addDirtyRect(region);
}

} // namespace gui
