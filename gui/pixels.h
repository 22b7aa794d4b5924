// The pixel layer: 32-bit words of blue, green and red premultiplied by
// alpha (bits 0-23) under 255 minus alpha (bits 24-31), the byte product
// every compositing step uses, the span loops and the lookup tables.
//
// The span operations write exactly `count` pixels, read nothing outside the
// given spans, never allocate, and give the same words on the vector path as
// the per-pixel formulas in gui::pixel below.
#pragma once

#include <array>
#include <cstdint>

#include "gui/color.h"

namespace gui {

// x * y / 255 rounded to the nearest integer, for bytes x and y.
constexpr uint32_t mul255(uint32_t x, uint32_t y) {
    const uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

// A colour as a pixel word: channels premultiplied, complemented alpha on top.
constexpr uint32_t colorToPixel(Color c) {
    return mul255(c.blue, c.alpha) | mul255(c.green, c.alpha) << 8 | mul255(c.red, c.alpha) << 16 |
           uint32_t(255 - c.alpha) << 24;
}

void blendSpanOver(uint32_t* dst, const uint32_t* src, int32_t count);
void blendSpanMasked(uint32_t* dst, const uint32_t* src, const uint32_t* mask, int32_t count, uint32_t alpha);
void blendSpanAlpha(uint32_t* dst, const uint32_t* src, int32_t count, uint32_t alpha);
void copySpanFaded(uint32_t* dst, const uint32_t* src, int32_t count, uint32_t alpha);
void crossfadeSpans(uint32_t* dst, const uint32_t* a, const uint32_t* b, int32_t count, uint32_t t);

// The per-pixel formulas; the span loops use them for unaligned heads and tails.
namespace pixel {

constexpr uint32_t byteAt(uint32_t p, int k) { return (p >> (8 * k)) & 0xFF; }

// mul255 of each byte of `p` by `y`, two bytes at a time in 16-bit halves.
constexpr uint32_t mul255Bytes(uint32_t p, uint32_t y) {
    uint32_t rb = (p & 0x00FF00FF) * y + 0x00800080;
    uint32_t ga = ((p >> 8) & 0x00FF00FF) * y + 0x00800080;
    rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    ga = ((ga + ((ga >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    return rb | ga << 8;
}

// Byte-wise sum, each byte wrapping within itself.
constexpr uint32_t addBytes(uint32_t a, uint32_t b) {
    return ((a & 0x7F7F7F7F) + (b & 0x7F7F7F7F)) ^ ((a ^ b) & 0x80808080);
}

// Source over destination; each byte sum wraps within its byte.
constexpr uint32_t over(uint32_t d, uint32_t s) { return addBytes(s & 0x00FFFFFF, mul255Bytes(d, s >> 24)); }

// Source scaled by coverage `k` over destination, results clamped to 255.
constexpr uint32_t coverageBlend(uint32_t d, uint32_t s, uint32_t k) {
    const uint32_t f = 255 - k + mul255(s >> 24, k);
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t v = (i == 3 ? 0 : mul255(byteAt(s, i), k)) + mul255(byteAt(d, i), f);
        if (v > 255) v = 255;
        out |= v << (8 * i);
    }
    return out;
}

constexpr uint32_t masked(uint32_t d, uint32_t s, uint32_t m, uint32_t alpha) {
    return coverageBlend(d, s, mul255(255 - (m >> 24), alpha));
}

constexpr uint32_t faded(uint32_t s, uint32_t alpha) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) out |= mul255(byteAt(s, k), alpha) << (8 * k);
    return out + ((255 - alpha) << 24);
}

// Weight t (0..255) widened so that 255 selects b exactly.
constexpr uint32_t crossfadeWeight(uint32_t t) { return t + (t >> 7); }

// (a.k * (256 - w) + b.k * w) >> 8 per byte; no 16-bit half can carry.
constexpr uint32_t crossfade(uint32_t a, uint32_t b, uint32_t widened) {
    const uint32_t wa = 256 - widened;
    const uint32_t rb = (((a & 0x00FF00FF) * wa + (b & 0x00FF00FF) * widened) >> 8) & 0x00FF00FF;
    const uint32_t ga = ((((a >> 8) & 0x00FF00FF) * wa + ((b >> 8) & 0x00FF00FF) * widened) >> 8) & 0x00FF00FF;
    return rb | ga << 8;
}

} // namespace pixel

// Bilinear weights for fractions i, j (in 32nds) at index i * 32 + j: the
// weights of (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1), summing to 255.
using BilinearWeightTable = std::array<std::array<uint8_t, 4>, 32 * 32>;
// Linear light (64 x 255 steps) to a gamma-encoded byte.
using GammaEncodeTable = std::array<int32_t, 16321>;
// A gamma-encoded byte to linear light at four times the encode table's scale.
using GammaDecodeTable = std::array<int32_t, 256>;

// Each table is built once per library, on first use or by the init call,
// safely when several threads ask at the same time.
const BilinearWeightTable& bilinearWeightTable();
const GammaEncodeTable& gammaEncodeTable();
const GammaDecodeTable& gammaDecodeTable();
void initBilinearWeightTable();
void initGammaTables();

} // namespace gui
