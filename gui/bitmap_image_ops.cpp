// Operations that produce a bitmap's whole content from other images:
// copies, clearing, text-mask colouring, crossfades, recolouring, faded
// region copies and mirroring.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "gui/bitmap.h"
#include "gui/pixels.h"

namespace gui {

namespace {

using GlyphCurves = std::array<std::array<uint8_t, 256>, 16>;

// Curve i turns a text sample k (255 no ink, 0 full ink) into a coverage;
// curve 0 is linear, higher curves make thin strokes heavier. Built once,
// safely when several threads ask at the same time.
const GlyphCurves& glyphCurves() {
    static const GlyphCurves curves = [] {
        GlyphCurves c{};
        for (int i = 0; i < 16; ++i) {
            // The exponent falls from 1 on curve 0 to about 0.45 on curve 15, and an exponent
            // below 1 lifts the middling coverages. Sample 128 gives 127 on curve 0 but 186 on
            // curve 15, while samples 0 and 255 give 255 and 0 on every curve.
            const double e = std::pow(0.45, double(float(i) * 0.06666667f));
            for (int k = 0; k < 256; ++k)
                c[std::size_t(i)][std::size_t(k)] = uint8_t(std::round(255.0 * std::pow((255 - k) / 255.0, e)));
        }
        return c;
    }();
    return curves;
}

// Un-premultiplied colour of a pixel word.
Color unpremultiplied(uint32_t p) {
    // The top byte holds 255 minus alpha, so 0xFF there means fully transparent.
    const uint32_t a = 255 - (p >> 24);
    uint32_t r = pixel::byteAt(p, 2), g = pixel::byteAt(p, 1), b = pixel::byteAt(p, 0);
    // Alpha 0 would divide by zero and alpha 255 needs no division. Red 64 at alpha 128 becomes 64
    // * 255 / 128 = 127.
    if (a >= 1 && a <= 254) {
        r = r * 255 / a;
        g = g * 255 / a;
        b = b * 255 / a;
    }
    // A channel larger than its alpha leaves the byte range: 200 at alpha 100 gives 510, which a
    // bare cast would turn into 254.
    return {uint8_t(std::min(r, 255u)), uint8_t(std::min(g, 255u)), uint8_t(std::min(b, 255u)), uint8_t(a)};
}

} // namespace

void Bitmap::assign(const Bitmap& source) {
    if (&source == this) return;
    UpdateLock lock(this);
    // The size comes first, because the copy length below is taken from this bitmap's own bounds
    // and has to fit both buffers.
    copySizeFrom(source);
    if (pixelData && source.pixelData)
        std::memcpy(pixelData, source.pixelData,
                    std::size_t(pixelBounds.right) * std::size_t(pixelBounds.bottom) * sizeof(uint32_t));
    transparent.set(source.transparent.value);
    requestUpdate();
}

void Bitmap::clear() {
    if (pixelData)
        std::fill(pixelData, pixelData + std::size_t(pixelBounds.right) * std::size_t(pixelBounds.bottom), 0xFF000000u);
    transparent.set(true);
    addDirtyRect(pixelBounds);
    // A cleared image is no longer the resource it was loaded from.
    if (sourceData && sourceData != pixelData) freePixels(sourceData);
    // When sourceData is the same block as pixelData it is only forgotten, not freed, since the
    // pixels are still in use.
    sourceData = nullptr;
}

// Works in place: the low byte of each pixel is read as a text sample, then the whole word is
// replaced by colour. A second call would therefore read colour as if it were ink.
void Bitmap::tintGlyphMask(Color c) {
    // Brighter colours take heavier curves: black stays on curve 0, grey 128 gives 384 / 48 = 8
    // and white gives 765 / 48 = 15.
    const auto& curve = glyphCurves()[std::size_t(std::min((c.red + c.green + c.blue) / 48, 15))];
    const uint32_t full = colorToPixel(c);
    transparent.set(true);
    const std::size_t n = std::size_t(pixelBounds.right) * std::size_t(pixelBounds.bottom);
    for (std::size_t i = 0; i < n && pixelData; ++i) {
        const uint32_t t = curve[pixelData[i] & 0xFF];
        if (t == 255) {
            pixelData[i] = full;
            continue;
        }
        // This is 255 minus the product of alpha and coverage, in the inverted form the top byte
        // needs. Alpha 204 at coverage 100 gives 51 * 100 / 255 = 20, then 20 + 155 = 175, which
        // stands for alpha 80.
        const uint32_t top = (mul255(255 - c.alpha, t) + 255 - t) & 0xFF;
        pixelData[i] = (pixel::mul255Bytes(full, t) & 0x00FFFFFF) | top << 24;
    }
    addDirtyRect(pixelBounds);
}

// With a clip the result is only as large as the clipped part of A, and d gives the offset at
// which both images are read. Without one it takes A's size.
void Bitmap::crossfadeFrom(const Bitmap& A, const Bitmap& B, int32_t t, const Rect* clip) {
    Rect r = A.logicalBounds;
    if (clip) Rect::intersect(r, *clip);
    const PixelRect d = deviceRect(r);
    UpdateLock lock(this);
    if (clip)
        setPixelSize(std::max(0, d.right - d.left), std::max(0, d.bottom - d.top));
    else
        copySizeFrom(A);
    transparent.set(A.transparent.value || B.transparent.value);
    const int32_t W = pixelBounds.right, H = pixelBounds.bottom;
    // Only rows and columns that both images cover; the rest stays clear.
    const bool partial = d.left < 0 || d.top < 0 || int64_t(d.left) + W > A.pixelWidth() ||
                         int64_t(d.left) + W > B.pixelWidth() || int64_t(d.top) + H > A.pixelHeight() ||
                         int64_t(d.top) + H > B.pixelHeight();
    if (partial && pixelData) std::fill(pixelData, pixelData + std::size_t(W) * std::size_t(H), 0xFF000000u);
    if (pixelData && A.pixelData && B.pixelData && d.left >= 0 && d.top >= 0) {
        // The run stops at the narrowest of the three images. With W 100, d.left 20, A 110 wide
        // and B 90 wide, it is min(100, 90, 70) = 70 pixels.
        const int32_t n = std::min({W, A.pixelWidth() - d.left, B.pixelWidth() - d.left});
        const int32_t rows = std::min({H, A.pixelHeight() - d.top, B.pixelHeight() - d.top});
        for (int32_t y = 0; y < rows && n > 0; ++y) {
            crossfadeSpans(pixelData + std::ptrdiff_t(y) * W,
                           A.pixelData + std::ptrdiff_t(y + d.top) * A.pixelWidth() + d.left,
                           B.pixelData + std::ptrdiff_t(y + d.top) * B.pixelWidth() + d.left, n, uint32_t(t) & 0xFF);
        }
    }
    addDirtyRect(pixelBounds);
}

// Mode 2 multiplies each channel, alpha included, by A. The other modes take A's hue: mode 3 also
// bends saturation and lightness so that B's values land on A's, while the rest cap saturation at
// A's and mode 1 raises lightness to at least A's.
void Bitmap::recolorFrom(const Bitmap& S, Color A, int32_t mode, Color B) {
    const HslColor hA = rgbToHsl(A), hB = rgbToHsl(B);
    UpdateLock lock(this);
    // In place the pixels are read before they are written.
    if (&S != this) copySizeFrom(S);
    transparent.set(S.transparent.value);
    const std::size_t n = std::size_t(pixelBounds.right) * std::size_t(pixelBounds.bottom);
    for (std::size_t i = 0; i < n && pixelData && S.pixelData; ++i) {
        Color c = unpremultiplied(S.pixelData[i]);
        if (mode == 2) {
            c = {uint8_t(mul255(c.red, A.red)), uint8_t(mul255(c.green, A.green)), uint8_t(mul255(c.blue, A.blue)),
                 uint8_t(mul255(c.alpha, A.alpha))};
        } else {
            HslColor h = rgbToHsl(c);
            h.hue = hA.hue;
            if (mode == 3) {
                auto remap = [](float v, float ref, float target) {
                    // Two straight pieces meet at ref, which maps to target, while 0 and 255 stay
                    // put. With ref 105 and target 55, 42 becomes 22 and 180 becomes 75 * 200 /
                    // 150 + 55 = 155. A ref of 0 takes this upper piece, so the lower one never
                    // divides by zero.
                    if (ref < v || !(ref > 0.0f)) return (v - ref) * (255.0f - target) / (255.0f - ref) + target;
                    return v * target / ref;
                };
                h.saturation = remap(h.saturation, hB.saturation, hA.saturation);
                h.lightness = remap(h.lightness, hB.lightness, hA.lightness);
                h.saturation = std::clamp(h.saturation, 0.0f, 255.0f);
                h.lightness = std::clamp(h.lightness, 0.0f, 255.0f);
            } else {
                h.saturation = std::min(h.saturation, hA.saturation);
                if (mode == 1) h.lightness = std::max(h.lightness, hA.lightness);
            }
            h.alpha = c.alpha;
            c = hslToRgb(h);
        }
        pixelData[i] = colorToPixel(c);
    }
    addDirtyRect(pixelBounds);
}

// The fade factor depends on the mode: 0 falls from left to right, 2 falls from top to bottom,
// values above 2 rise downwards and the remaining ones rise to the right.
void Bitmap::copyRegionFrom(const Bitmap& S, const Rect& rect, int32_t mode) {
    const PixelRect d = deviceRect(rect);
    UpdateLock lock(this);
    setPixelSize(std::max(0, d.right - d.left), std::max(0, d.bottom - d.top));
    transparent.set(true);
    const int32_t W = pixelBounds.right, H = pixelBounds.bottom;
    if (pixelData) {
        PixelRect c = d;
        PixelRect::intersect(c, S.pixelBounds);
        // The buffer needs clearing only when the region reaches beyond S, as otherwise every
        // pixel is written below.
        if (!(c.left == d.left && c.top == d.top && c.right == d.right && c.bottom == d.bottom))
            std::fill(pixelData, pixelData + std::size_t(W) * std::size_t(H), 0xFF000000u);
        if (!c.isEmpty() && S.pixelData) {
            for (int32_t sy = c.top; sy < c.bottom; ++sy) {
                const int32_t y = sy - d.top;
                const uint32_t* in = S.pixelData + std::ptrdiff_t(sy) * S.pixelWidth();
                uint32_t* out = pixelData + std::ptrdiff_t(y) * W;
                if (mode >= 2) {
                    // The ramp stops one step short of its far end: with H = 4, mode 2 gives 255,
                    // 192, 128, 64 and mode 3 gives 0, 63, 127, 191.
                    const uint32_t f = uint32_t(mode == 2 ? 255 - (y * 255 / H) : y * 255 / H);
                    copySpanFaded(out + (c.left - d.left), in + c.left, c.right - c.left, f);
                    continue;
                }
                for (int32_t sx = c.left; sx < c.right; ++sx) {
                    // The position counts from the region's edge, not the clipped one, so a region
                    // partly outside S keeps its ramp in place.
                    const int32_t x = sx - d.left;
                    const uint32_t f = uint32_t(mode == 0 ? 255 - (x * 255 / W) : x * 255 / W);
                    out[x] = pixel::faded(in[sx], f);
                }
            }
        }
    }
    addDirtyRect(pixelBounds);
}

// Bit 1 of the flags mirrors left to right and bit 2 top to bottom; both together turn the image
// by 180 degrees. A bitmap given itself as source is left unchanged.
void Bitmap::copyFlipped(const Bitmap& S, int32_t flags) {
    if (&S == this) return;
    UpdateLock lock(this);
    copySizeFrom(S);
    transparent.set(S.transparent.value);
    const int32_t W = pixelBounds.right, H = pixelBounds.bottom;
    for (int32_t y = 0; y < H && pixelData && S.pixelData; ++y) {
        // W also serves as the row length of S because copySizeFrom has made the sizes equal. With
        // H = 3, a vertical flip fills row 0 from row 2.
        const uint32_t* in = S.pixelData + std::ptrdiff_t((flags & 2) ? H - 1 - y : y) * W;
        uint32_t* out = pixelData + std::ptrdiff_t(y) * W;
        if (flags & 1)
            std::reverse_copy(in, in + W, out);
        else
            std::copy(in, in + W, out);
    }
    addDirtyRect(pixelBounds);
}

} // namespace gui
