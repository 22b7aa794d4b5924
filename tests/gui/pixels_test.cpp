/*
 * Checks the pixel arithmetic, lookup tables and span blenders against values worked out by hand
 * and against per-byte reference formulas. Pixels are 32-bit words whose top byte holds 255 minus
 * alpha, so 0x00 there is opaque and 0xFF is clear, and the three colour bytes are already
 * multiplied by alpha. testPixels supplies repeatable input, and checkSpans runs a span function
 * on it and compares each word with the matching ref formula. The listed cases pin down exact
 * results at the ends of the ranges.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "gui/pixels.h"
#include "support/alloc_counter.h"

namespace {

using gui::mul255;

// x * y / 255 to the nearest integer (no pair of bytes lands on a half).
uint32_t roundedProduct(uint32_t x, uint32_t y) { return (2 * x * y + 255) / 510; }

uint32_t byteOf(uint32_t p, int k) { return (p >> (8 * k)) & 0xFF; }

// Reference formulas written out per byte, independent of the library's.
uint32_t refOver(uint32_t d, uint32_t s) {
    // The top byte takes nothing from the source, so it becomes the product of both
    // transparencies. The final mask lets an oversized sum wrap within its byte. For white under
    // 0x80404000 the lowest byte is 0 + 128 and the next 0x40 + 0x80 = 0xC0.
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k)
        out |= (((k == 3 ? 0 : byteOf(s, k)) + roundedProduct(byteOf(d, k), s >> 24)) & 0xFF) << (8 * k);
    return out;
}
uint32_t refCoverage(uint32_t d, uint32_t s, uint32_t k) {
    // f is the share of the destination that stays. It cannot exceed 255, because the rounded
    // product is at most k. With k = 0 it is 255 and the destination survives; with k = 255 it is
    // the source's own top byte, as in a plain blend.
    const uint32_t f = 255 - k + roundedProduct(s >> 24, k);
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t v = (i == 3 ? 0 : roundedProduct(byteOf(s, i), k)) + roundedProduct(byteOf(d, i), f);
        // Sums are clamped here, while refOver wraps them; malformed pixels tell the two apart.
        out |= std::min<uint32_t>(v, 255) << (8 * i);
    }
    return out;
}
uint32_t refFaded(uint32_t s, uint32_t a) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) out |= roundedProduct(byteOf(s, k), a) << (8 * k);
    // The addition cannot carry out of the top byte: its scaled value is at most a, and a + (255 -
    // a) is 255.
    return out + ((255 - a) << 24);
}
uint32_t refCrossfade(uint32_t a, uint32_t b, uint32_t t) {
    // Stretches 0..255 to 0..256, so that the shift by 8 gives exactly b at t = 255. At t = 128
    // the weight is 129, and 255 * 129 >> 8 is 128.
    const uint32_t w = t + (t >> 7);
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) out |= ((byteOf(a, k) * (256 - w) + byteOf(b, k) * w) >> 8) << (8 * k);
    return out;
}

TEST(PixelMath, Mul255IsTheRoundedProductForEveryPair) {
    for (uint32_t x = 0; x < 256; ++x)
        for (uint32_t y = 0; y < 256; ++y) ASSERT_EQ(mul255(x, y), roundedProduct(x, y)) << x << " " << y;
}

TEST(PixelMath, ColourToPixel) {
    EXPECT_EQ(gui::colorToPixel(gui::Color(0, 0, 0, 0)), 0xFF000000u);
    EXPECT_EQ(gui::colorToPixel(gui::Color(0, 0, 0, 255)), 0x00000000u);
    EXPECT_EQ(gui::colorToPixel(gui::Color(255, 255, 255, 255)), 0x00FFFFFFu);
    // Each 128 is multiplied by alpha: 128 * 127 / 255 = 63.75, rounded to 0x40. The top byte is
    // 255 - 127 = 0x80.
    EXPECT_EQ(gui::colorToPixel(gui::Color(128, 128, 0, 127)), 0x80404000u);
}

TEST(PixelTables, ListedEntries) {
    const auto& bl = gui::bilinearWeightTable();
    using W = std::array<uint8_t, 4>;
    EXPECT_EQ(bl[0], (W{255, 0, 0, 0}));
    // An even split is 63.75 each, and four rounded values would add up to 256. The last weight
    // gives way, because the four must total 255.
    EXPECT_EQ(bl[16 * 32 + 16], (W{64, 64, 64, 63}));
    EXPECT_EQ(bl[31 * 32 + 31], (W{0, 8, 8, 239}));
    for (const W& w : bl) ASSERT_EQ(w[0] + w[1] + w[2] + w[3], 255);
    // i is the horizontal fraction: weight of (x + 1, y) grows with i.
    EXPECT_EQ(bl[31 * 32 + 0], (W{8, 247, 0, 0}));

    const auto& enc = gui::gammaEncodeTable();
    EXPECT_EQ(enc.size(), 16321u);
    for (int v = 0; v <= 7; ++v) EXPECT_EQ(enc[std::size_t(v)], v);
    // Half of the last index gives 186, not 128: equal steps in the index are equal steps of
    // linear light. The same 186 is the 0xBA grey in the resampling tests.
    EXPECT_EQ(enc[8160], 186);
    EXPECT_EQ(enc[16320], 255);
    EXPECT_TRUE(std::is_sorted(enc.begin(), enc.end()));

    const auto& dec = gui::gammaDecodeTable();
    // The dark entries are spaced so that levels stay distinct. Divided by 4 and truncated, the
    // entries for 0 to 7 give exactly 0 to 7 (29 / 4 is 7), which the encode table maps to
    // themselves.
    const int32_t first[] = {0, 5, 9, 13, 17, 21, 25, 29, 33, 42};
    for (int c = 0; c < 10; ++c) EXPECT_EQ(dec[std::size_t(c)], first[c]) << c;
    EXPECT_EQ(dec[128], 14330);
    EXPECT_EQ(dec[255], 65280);
}

// The tables are built once even when several threads ask first at the same
// time; every thread sees the complete table.
TEST(PixelTablesThreads, FirstUseFromManyThreads) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so elements do not move while the threads hold a reference
    // to the vector. Each thread writes only its own element, so no lock is needed.
    std::vector<int64_t> sums(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &sums] {
            const auto& bl = gui::bilinearWeightTable();
            const auto& enc = gui::gammaEncodeTable();
            const auto& dec = gui::gammaDecodeTable();
            int64_t s = 0;
            for (const auto& w : bl) s += w[3];
            for (int32_t v : enc) s += v;
            for (int32_t v : dec) s += v;
            sums[std::size_t(t)] = s;
        });
    }
    for (auto& th : threads) th.join();
    // Read only after the joins, which make the threads' writes visible here. A thread that saw a
    // half-filled table would normally end with a different sum.
    for (int t = 1; t < 8; ++t) EXPECT_EQ(sums[std::size_t(t)], sums[0]);
    EXPECT_EQ(&gui::gammaDecodeTable(), &gui::gammaDecodeTable());
}

TEST(PixelSpans, ListedResults) {
    struct Case {
        const char* name;
        uint32_t dst, src, expected;
    };
    const Case over[] = {
        {"translucent over white", 0x00FFFFFF, 0x80404000, 0x00C0C080},
        {"transparent source", 0x12345678, 0xFF000000, 0x12345678},
        {"opaque source", 0x12345678, 0x00ABCDEF, 0x00ABCDEF},
    };
    for (const Case& c : over) {
        uint32_t d = c.dst;
        gui::blendSpanOver(&d, &c.src, 1);
        EXPECT_EQ(d, c.expected) << c.name;
    }

    uint32_t d = 0x00102030;
    const uint32_t s = 0x00FFFFFF;
    // The source is opaque, so the alpha argument alone decides: 0 keeps the destination and 255
    // replaces it. d carries over from one call to the next, which is why it is set again before
    // the mask cases.
    gui::blendSpanAlpha(&d, &s, 1, 0);
    EXPECT_EQ(d, 0x00102030u);
    gui::blendSpanAlpha(&d, &s, 1, 255);
    EXPECT_EQ(d, 0x00FFFFFFu);

    // A mask pixel's coverage is 255 minus its top byte, so 0xFF000000 blocks the source and 0
    // lets it through.
    const uint32_t clearMask = 0xFF000000;
    d = 0x00102030;
    gui::blendSpanMasked(&d, &s, &clearMask, 1, 255);
    EXPECT_EQ(d, 0x00102030u);
    const uint32_t opaqueMask = 0x00000000;
    gui::blendSpanMasked(&d, &s, &opaqueMask, 1, 255);
    EXPECT_EQ(d, 0x00FFFFFFu);

    const uint32_t a = 0x00000000, b = 0x00FFFFFF;
    gui::crossfadeSpans(&d, &a, &b, 1, 128);
    EXPECT_EQ(d, 0x00808080u);
    gui::crossfadeSpans(&d, &a, &b, 1, 0);
    EXPECT_EQ(d, a);
    gui::crossfadeSpans(&d, &a, &b, 1, 255);
    EXPECT_EQ(d, b);

    gui::copySpanFaded(&d, &b, 1, 0);
    EXPECT_EQ(d, 0xFF000000u);
    gui::copySpanFaded(&d, &b, 1, 255);
    EXPECT_EQ(d, b);
}

// Premultiplied pixels (channels never above alpha) plus some malformed ones,
// whose byte sums must wrap or clamp the same way on every path.
std::vector<uint32_t> testPixels(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(n);
    for (auto& p : v) {
        // A quarter of the draws are forced to fully opaque or fully clear, so that these special
        // values turn up often even in short spans.
        const uint32_t alpha = rng() % 4 == 0 ? (rng() % 2 ? 255 : 0) : rng() % 256;
        if (rng() % 8 == 0) {
            p = rng();
            continue;
        }
        const uint32_t r = alpha ? rng() % (alpha + 1) : 0, g = alpha ? rng() % (alpha + 1) : 0,
                       b = alpha ? rng() % (alpha + 1) : 0;
        // Each channel was drawn from 0..alpha, which keeps the pixel validly premultiplied.
        p = b | g << 8 | r << 16 | (255 - alpha) << 24;
    }
    return v;
}

// Runs one span operation over every length and start alignment against the
// reference, and checks that nothing outside the span is written.
template <typename Run, typename Ref>
void checkSpans(const char* name, Run run, Ref ref) {
    constexpr std::size_t guard = 8;
    // The lengths give spans shorter than four pixels, exact multiples of four, and multiples with
    // one pixel left over.
    for (int32_t count : {1, 3, 4, 5, 17, 64}) {
        for (std::size_t shift = 0; shift < 4; ++shift) {
            // Eight guard pixels lie before the span and at least eight after it, even at shift 3.
            // The largest case needs 64 + 16 + 4 = 84 words, well within dst.
            const auto dst0 = testPixels(count + 2 * guard + 4, uint32_t(count * 31 + shift));
            const auto src = testPixels(count + 4, uint32_t(count * 7 + shift + 1000));
            const auto aux = testPixels(count + 4, uint32_t(count * 3 + shift + 2000));
            alignas(16) uint32_t dst[200];
            std::copy(dst0.begin(), dst0.end(), dst);
            // Sources start at a different offset from the destination.
            run(dst + guard + shift, src.data() + (3 - shift), aux.data() + (shift + 1) % 4, count);
            for (std::size_t i = 0; i < dst0.size(); ++i) {
                // Unsigned, so it wraps to a huge value in front of the span. The first test in
                // the next line rules those pixels out, and the conditional below reads src and
                // aux only for pixels inside.
                const std::size_t at = i - guard - shift;
                const bool inside = i >= guard + shift && at < std::size_t(count);
                // Uses the saved dst0, because dst already holds the result and the blends depend
                // on the old destination.
                const uint32_t expected =
                    inside ? ref(dst0[i], src[(3 - shift) + at], aux[(shift + 1) % 4 + at]) : dst0[i];
                ASSERT_EQ(dst[i], expected) << name << " count " << count << " shift " << shift << " pixel " << i;
            }
        }
    }
}

TEST(PixelSpans, VectorPathEqualsPerPixelFormula) {
    // 127 and 128 straddle the point where the crossfade weight gains its extra one; 0 and 255 are
    // the ends that must be exact.
    for (uint32_t alpha : {0u, 1u, 127u, 128u, 200u, 255u}) {
        checkSpans(
            "over", [](uint32_t* d, const uint32_t* s, const uint32_t*, int32_t n) { gui::blendSpanOver(d, s, n); },
            [](uint32_t d, uint32_t s, uint32_t) { return refOver(d, s); });
        checkSpans(
            "alpha",
            [alpha](uint32_t* d, const uint32_t* s, const uint32_t*, int32_t n) {
                gui::blendSpanAlpha(d, s, n, alpha);
            },
            [alpha](uint32_t d, uint32_t s, uint32_t) { return refCoverage(d, s, alpha); });
        checkSpans(
            "masked",
            [alpha](uint32_t* d, const uint32_t* s, const uint32_t* m, int32_t n) {
                gui::blendSpanMasked(d, s, m, n, alpha);
            },
            [alpha](uint32_t d, uint32_t s, uint32_t m) {
                // The mask's coverage is scaled by alpha and rounded first, and only then used as
                // the coverage. A mask top byte of 0x80 with alpha 128 gives 127 * 128 / 255,
                // rounded to 64.
                return refCoverage(d, s, roundedProduct(255 - (m >> 24), alpha));
            });
        checkSpans(
            "faded",
            [alpha](uint32_t* d, const uint32_t* s, const uint32_t*, int32_t n) { gui::copySpanFaded(d, s, n, alpha); },
            [alpha](uint32_t, uint32_t s, uint32_t) { return refFaded(s, alpha); });
        // Here the third buffer is the second picture, and the old destination plays no part.
        checkSpans(
            "crossfade",
            [alpha](uint32_t* d, const uint32_t* a, const uint32_t* b, int32_t n) {
                gui::crossfadeSpans(d, a, b, n, alpha);
            },
            [alpha](uint32_t, uint32_t a, uint32_t b) { return refCrossfade(a, b, alpha); });
    }
}

TEST(PixelSpans, SpansDoNotAllocate) {
    alignas(16) uint32_t d[32] = {}, s[32] = {}, m[32] = {};
    // Opened after the stack buffers and before the first call, so that the count covers just the
    // five span functions.
    testsupport::AllocationScope scope;
    gui::blendSpanOver(d, s, 32);
    gui::blendSpanMasked(d, s, m, 32, 99);
    gui::blendSpanAlpha(d, s, 32, 99);
    gui::copySpanFaded(d, s, 32, 99);
    gui::crossfadeSpans(d, s, m, 32, 99);
    EXPECT_EQ(scope.count(), 0u);
}

} // namespace
