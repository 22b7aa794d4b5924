/*
 * Blends, fades and mixes rows of 32-bit pixels, and builds the lookup tables for bilinear weights
 * and gamma. Each span function hands runSpan two forms of its work, one pixel at a time and four
 * at a time with SSE2; without SSE2 the single form does the whole row. Pixels hold colour already
 * multiplied by alpha, with inverted alpha in the top byte, so 0 there is opaque and 255
 * transparent. The tables are built on first use, and the init functions only bring that moment
 * forward.
 */
#include "gui/pixels.h"

#include <cmath>
#include <cstddef>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MT_GUI_SSE2 1
#endif

namespace gui {

namespace {

// Single pixels until the destination sits on 16 bytes, then groups of four,
// then the rest singly.
template <typename Single, typename Quad>
inline void runSpan(uint32_t* dst, int32_t count, Single single, Quad quad) {
    // The alignment of dst decides which path a pixel takes, so `single` and `quad` have to give
    // equal results. With dst 8 bytes past a boundary and a count of 11, two pixels go singly, two
    // groups of four follow and one pixel is left.
    int32_t i = 0;
#ifdef MT_GUI_SSE2
    while (i < count && (reinterpret_cast<std::uintptr_t>(dst + i) & 15) != 0) single(i++);
    for (; i + 4 <= count; i += 4) quad(i);
#else
    (void)quad;
    (void)dst;
#endif
    for (; i < count; ++i) single(i);
}

#ifdef MT_GUI_SSE2
// Constant vectors on 16-bit lanes (two pixels of four lanes per register).
struct Lanes {
    __m128i zero = _mm_setzero_si128();
    __m128i colorMask = _mm_set1_epi32(0x00FFFFFF);
    __m128i c128 = _mm_set1_epi16(128);
    __m128i c255 = _mm_set1_epi16(255);
    __m128i c256 = _mm_set1_epi16(256);
    __m128i c257 = _mm_set1_epi16(257);
};

// (t + (t >> 8)) >> 8 equals (t * 257) >> 16 for every 16-bit t, which one
// high-half multiply gives.
inline __m128i mul255v(__m128i a, __m128i b, const Lanes& c) {
    // Gives a * b / 255, rounded, for values up to 255: 200 * 128 + 128 = 25728, and 25728 * 257
    // >> 16 = 100. The largest sum, 65153, still fits a lane.
    return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(a, b), c.c128), c.c257);
}

// The top bytes of four packed pixels, each copied to the four 16-bit lanes
// of its pixel: pixels 0 and 1 in `low`, 2 and 3 in `high`.
inline void topLanes(__m128i packed, __m128i& low, __m128i& high) {
    // A top byte TT becomes 0x00TT00TT, and the unpacking doubles that to the pixel's four lanes.
    __m128i t = _mm_srli_epi32(packed, 24);
    t = _mm_or_si128(t, _mm_slli_epi32(t, 16));
    low = _mm_unpacklo_epi32(t, t);
    high = _mm_unpackhi_epi32(t, t);
}

inline __m128i lo(__m128i v, const Lanes& c) { return _mm_unpacklo_epi8(v, c.zero); }
inline __m128i hi(__m128i v, const Lanes& c) { return _mm_unpackhi_epi8(v, c.zero); }
inline __m128i load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// An aligned store: p must sit on 16 bytes, which runSpan ensures for dst. Sources and masks carry
// no such promise, hence the unaligned load.
inline void store(uint32_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }

// Coverage blend of two pixels' lanes: s colour lanes (top lane 0), d, k.
inline __m128i coverageHalf(__m128i sColor, __m128i sTop, __m128i d, __m128i k, const Lanes& c) {
    // f is the share of the destination that stays. Full coverage, k = 255, gives f = sTop, a
    // plain "over"; k = 0 gives 255 and leaves d alone. For an opaque 200 over 100 at k = 128, f
    // is 127 and the result 100 + 50 = 150.
    const __m128i f = _mm_add_epi16(_mm_sub_epi16(c.c255, k), mul255v(sTop, k, c));
    return _mm_adds_epu16(mul255v(sColor, k, c), mul255v(d, f, c));
}
#endif

} // namespace

void blendSpanOver(uint32_t* dst, const uint32_t* src, int32_t count) {
#ifdef MT_GUI_SSE2
    const Lanes c;
#endif
    runSpan(
        dst, count, [&](int32_t i) { dst[i] = pixel::over(dst[i], src[i]); },
        [&](int32_t i) {
#ifdef MT_GUI_SSE2
            const __m128i s = load(src + i);
            const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(dst + i));
            __m128i tl, th;
            topLanes(s, tl, th);
            // The destination's top byte is scaled along with its colours, so the two
            // transparencies multiply.
            const __m128i rl = mul255v(lo(d, c), tl, c);
            const __m128i rh = mul255v(hi(d, c), th, c);
            // The byte add wraps, so a source colour must not exceed 255 minus its pixel's top
            // byte; then the sum stays within 255.
            store(dst + i, _mm_add_epi8(_mm_and_si128(s, c.colorMask), _mm_packus_epi16(rl, rh)));
#endif
        });
}

void blendSpanMasked(uint32_t* dst, const uint32_t* src, const uint32_t* mask, int32_t count, uint32_t alpha) {
    // Only the low byte counts, so 256 acts as 0.
    alpha &= 0xFF;
#ifdef MT_GUI_SSE2
    const Lanes c;
    const __m128i alphaV = _mm_set1_epi16(short(alpha));
#endif
    runSpan(
        dst, count, [&](int32_t i) { dst[i] = pixel::masked(dst[i], src[i], mask[i], alpha); },
        [&](int32_t i) {
#ifdef MT_GUI_SSE2
            const __m128i s = load(src + i), m = load(mask + i);
            const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(dst + i));
            const __m128i sc = _mm_and_si128(s, c.colorMask);
            __m128i ml, mh, tl, th;
            topLanes(m, ml, mh);
            topLanes(s, tl, th);
            // The mask's inverted alpha is turned back, then scaled: a top byte of 55 gives 200,
            // and at alpha 128 a coverage of 100.
            const __m128i kl = mul255v(_mm_sub_epi16(c.c255, ml), alphaV, c);
            const __m128i kh = mul255v(_mm_sub_epi16(c.c255, mh), alphaV, c);
            const __m128i rl = coverageHalf(lo(sc, c), tl, lo(d, c), kl, c);
            const __m128i rh = coverageHalf(hi(sc, c), th, hi(d, c), kh, c);
            store(dst + i, _mm_packus_epi16(rl, rh));
#endif
        });
}

// The same blend as with a mask, but alpha alone is the coverage of every pixel in the span.
void blendSpanAlpha(uint32_t* dst, const uint32_t* src, int32_t count, uint32_t alpha) {
    alpha &= 0xFF;
#ifdef MT_GUI_SSE2
    const Lanes c;
    const __m128i k = _mm_set1_epi16(short(alpha));
#endif
    runSpan(
        dst, count, [&](int32_t i) { dst[i] = pixel::coverageBlend(dst[i], src[i], alpha); },
        [&](int32_t i) {
#ifdef MT_GUI_SSE2
            const __m128i s = load(src + i);
            const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(dst + i));
            const __m128i sc = _mm_and_si128(s, c.colorMask);
            __m128i tl, th;
            topLanes(s, tl, th);
            const __m128i rl = coverageHalf(lo(sc, c), tl, lo(d, c), k, c);
            const __m128i rh = coverageHalf(hi(sc, c), th, hi(d, c), k, c);
            store(dst + i, _mm_packus_epi16(rl, rh));
#endif
        });
}

void copySpanFaded(uint32_t* dst, const uint32_t* src, int32_t count, uint32_t alpha) {
    alpha &= 0xFF;
#ifdef MT_GUI_SSE2
    const Lanes c;
    const __m128i alphaV = _mm_set1_epi16(short(alpha));
    // 255 - alpha in each pixel's top lane.
    const __m128i topOffset = _mm_set_epi16(short(255 - alpha), 0, 0, 0, short(255 - alpha), 0, 0, 0);
#endif
    runSpan(
        dst, count, [&](int32_t i) { dst[i] = pixel::faded(src[i], alpha); },
        [&](int32_t i) {
#ifdef MT_GUI_SSE2
            const __m128i s = load(src + i);
            // Fading moves a pixel towards transparent: at alpha 128 an opaque top byte goes from
            // 0 to 127, and a transparent one stays at 128 + 127 = 255. The old destination is
            // overwritten, not blended.
            const __m128i rl = _mm_add_epi16(mul255v(lo(s, c), alphaV, c), topOffset);
            const __m128i rh = _mm_add_epi16(mul255v(hi(s, c), alphaV, c), topOffset);
            store(dst + i, _mm_packus_epi16(rl, rh));
#endif
        });
}

void crossfadeSpans(uint32_t* dst, const uint32_t* a, const uint32_t* b, int32_t count, uint32_t t) {
    const uint32_t w = pixel::crossfadeWeight(t & 0xFF);
#ifdef MT_GUI_SSE2
    const Lanes c;
    const __m128i wb = _mm_set1_epi16(short(w));
    // The weights add up to 256, so w must lie in 0 to 256; the largest sum, 255 * 256 = 65280,
    // then fits an unsigned lane. With w = 64, values 200 and 100 give (38400 + 6400) >> 8 = 175.
    const __m128i wa = _mm_sub_epi16(c.c256, wb);
#endif
    runSpan(
        dst, count, [&](int32_t i) { dst[i] = pixel::crossfade(a[i], b[i], w); },
        [&](int32_t i) {
#ifdef MT_GUI_SSE2
            const __m128i va = load(a + i), vb = load(b + i);
            const __m128i rl =
                _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(lo(va, c), wa), _mm_mullo_epi16(lo(vb, c), wb)), 8);
            const __m128i rh =
                _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(hi(va, c), wa), _mm_mullo_epi16(hi(vb, c), wb)), 8);
            store(dst + i, _mm_packus_epi16(rl, rh));
#endif
        });
}

// Function-local statics: built exactly once, and a thread that asks while
// another builds waits for the finished table instead of reading a torn one.
const BilinearWeightTable& bilinearWeightTable() {
    static const BilinearWeightTable table = [] {
        BilinearWeightTable t{};
        for (int i = 0; i < 32; ++i) {
            for (int j = 0; j < 32; ++j) {
                const int a = i * 255 / 32, b = j * 255 / 32, m = a * b / 255;
                // The four weights add up to exactly 255 despite the rounding, because m cancels
                // out: i = 16, j = 8 gives a = 127, b = 63, m = 31 and the weights 96, 96, 32, 31.
                t[std::size_t(i * 32 + j)] = {uint8_t(255 - a - b + m), uint8_t(a - m), uint8_t(b - m), uint8_t(m)};
            }
        }
        return t;
    }();
    return table;
}

const GammaEncodeTable& gammaEncodeTable() {
    static const GammaEncodeTable table = [] {
        GammaEncodeTable t{};
        for (int v = 0; v < int(t.size()); ++v) {
            // An input of 16320 corresponds to 255. The lowest entries are a straight line, and
            // the curve gives 8 at v = 8, so the two parts meet without a jump.
            t[std::size_t(v)] = v <= 7 ? v : int32_t(std::pow(float(v) / 16320.0f, 1.0f / 2.2f) * 255.0f + 0.5f);
        }
        return t;
    }();
    return table;
}

const GammaDecodeTable& gammaDecodeTable() {
    static const GammaDecodeTable table = [] {
        GammaDecodeTable t{};
        for (int c = 0; c < 256; ++c) {
            // Full brightness is 65280 here, four times the encoder's 16320, so its straight part
            // v becomes 4 * c.
            t[std::size_t(c)] = c <= 7 ? 4 * c : int32_t(std::pow(float(c) / 255.0f, 2.2f) * 65280.0f + 0.5f);
        }
        // Entries 1 to 8 end up one higher: 1 decodes to 5 and 7 to 29, while 0 stays 0.
        for (int c = 1; c <= 8; ++c) t[std::size_t(c)] += 1;
        return t;
    }();
    return table;
}

void initBilinearWeightTable() { (void)bilinearWeightTable(); }

// Building both tables here spares the first gamma lookup the pow calls.
void initGammaTables() {
    (void)gammaEncodeTable();
    (void)gammaDecodeTable();
}

} // namespace gui
