/*
 * Checks the arithmetic behind drawing one equaliser band: its gain and phase curves, the rows of
 * its handles, the hit test between them, its alphas and the shift of its number label. The curve
 * tests build a logarithmic frequency axis with Columns, run the response functions over it and
 * look at single entries, so display column x is always read at index x + 2. The later tests feed
 * literal values to small functions and compare the results with numbers worked out by hand. Each
 * test builds its own inputs, so none depends on another having run first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/filters/eq_filter.h"
#include "dsp/vector_kernels.h"
#include "eq-display/controller/band_drawing.h"

using namespace band_drawing;

namespace {

// A log axis from 2^4 to 2^14.5 Hz over `width` columns, with the two
// margin columns on each side.
struct Columns {
    // The buffer may be longer than the w + 4 real columns. Whatever lies beyond them keeps 1000
    // Hz, a finite positive frequency, so code that works through the whole padded buffer never
    // meets a zero.
    explicit Columns(int32_t w) : width(w), hz(size_t(columnBufferSize(w)), 1000.0f) {
        for (int32_t j = 0; j < w + 4; ++j) hz[size_t(j)] = float(std::exp2(double(log2At(float(j - 2)))));
    }
    // Taking at least one column keeps the division defined for a display of width 0. With 200
    // columns each step is 10.5 / 200 = 0.0525 octaves, and xAt below is the exact inverse.
    float log2At(float x) const { return 4.0f + x * 10.5f / float(std::max(width, 1)); }
    float xAt(float log2f) const { return (log2f - 4.0f) * float(std::max(width, 1)) / 10.5f; }
    int32_t width;
    std::vector<float> hz;
};

// Takes the band frequency as log2 of Hz, like the axis, and turns it into the two forms
// computeShapeResponse wants: Hz, and the nearest whole column. That column is not limited to the
// display, so a frequency off the axis gives a negative number or one past the last column.
AlignedBuffer<float> shapeResponse(const Columns& c, Shape shape, float log2f, float gain, float q, float scale = 1,
                                   float slope = 1) {
    AlignedBuffer<float> out;
    computeShapeResponse(shape, slope, std::exp2(double(log2f)), gain, q, scale, c.hz.data(), c.width,
                         int32_t(std::lround(c.xAt(log2f))), out);
    return out;
}

// The caller passes n because only the real columns matter here, not the padding that b.size may
// include.
bool allFinite(const AlignedBuffer<float>& b, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(b.data[i])) return false;
    return true;
}

} // namespace

TEST(BandResponse, NarrowPeakAndNotchReachTheirDepthAtTheNearestColumn) {
    const Columns c(200);
    // The centre lies between two columns on purpose: 100.4 rounds to column 100, and only that
    // column, at index 102, is expected to carry the full gain.
    const float log2f = c.log2At(100.4f);
    const AlignedBuffer<float> bell = shapeResponse(c, Shape::Bell, log2f, 12.0f, 40.0f);
    ASSERT_EQ(bell.size, 204);
    // The prototype alone would miss the narrow top between the columns.
    EXPECT_LT(bell.data[101 + 2], 11.0f);
    // 20 log10 of a float magnitude through a single-precision log: a few ulp of 12.
    EXPECT_NEAR(bell.data[100 + 2], 12.0f, 12.0f * 4e-6f);

    // A notch has no finite depth at its centre, so the test asks for at least 90 dB of cut at the
    // nearest column and for less than that one column further on.
    const AlignedBuffer<float> notch = shapeResponse(c, Shape::Notch, log2f, 0.0f, 40.0f);
    EXPECT_LE(notch.data[100 + 2], -90.0f);
    EXPECT_GT(notch.data[101 + 2], -90.0f);
}

TEST(BandResponse, GainIsScaledThenClampedToThirtyDecibels) {
    const Columns c(200);
    const float log2f = c.log2At(80.0f);
    // A gain of 40 has to be cut to 30 before the curve is computed. Clamping the finished curve
    // instead would flatten its top and change its flanks, and the exact comparison with a true 30
    // dB bell would fail.
    const AlignedBuffer<float> over = shapeResponse(c, Shape::Bell, log2f, 40.0f, 1.0f);
    const AlignedBuffer<float> at30 = shapeResponse(c, Shape::Bell, log2f, 30.0f, 1.0f);
    for (int32_t i = 0; i < 204; ++i) ASSERT_EQ(over.data[i], at30.data[i]) << i;
    EXPECT_NEAR(over.data[80 + 2], 30.0f, 30.0f * 4e-6f);

    // The scale multiplies the gain first: 12 x 0.5 gives a 6 dB peak, and a scale of 0 leaves a
    // flat line whatever the gain.
    const AlignedBuffer<float> halved = shapeResponse(c, Shape::Bell, log2f, 12.0f, 1.0f, 0.5f);
    EXPECT_NEAR(halved.data[80 + 2], 6.0f, 6.0f * 4e-6f);
    const AlignedBuffer<float> flat = shapeResponse(c, Shape::Bell, log2f, 12.0f, 1.0f, 0.0f);
    for (int32_t i = 0; i < 204; ++i) ASSERT_NEAR(flat.data[i], 0.0f, 1e-5f) << i;
}

TEST(BandResponse, CutEntriesAreThePrototypeAtTheColumnFrequencies) {
    const Columns c(120);
    const float log2f = c.log2At(40.0f);
    const AlignedBuffer<float> cut = shapeResponse(c, Shape::LowCut, log2f, 0.0f, 1.0f, 1.0f, 3.0f);
    AnalogFilterPrototype p;
    setupBandPrototype(p, Shape::LowCut, 3.0f, 0.0f, 1.0f, std::exp2(double(log2f)), 640.0f);
    // The expected curve is built by the same calls as the code under test, with the decibels
    // written over the magnitudes in place. The comparison is for exact equality, so a change in
    // the order of the float operations can break it. The factor 0.5 is part of the rule: cuts are
    // stored at half their decibels.
    std::vector<float> expected(c.hz.size());
    p.magnitudes(c.hz.data(), expected.data(), c.width + 4);
    magnitudeToDecibels(expected.data(), expected.data(), c.width + 4);
    for (int32_t i = 0; i < c.width + 4; ++i) ASSERT_EQ(cut.data[i], expected[size_t(i)] * 0.5f) << i;
    // Well below the corner the cut is steep, well above it passes.
    EXPECT_LT(cut.data[2], -40.0f);
    // Index width + 3 is the second margin column on the right, already past 2^14.5 Hz.
    EXPECT_NEAR(cut.data[c.width + 3], 0.0f, 0.01f);
}

// The table joins very small widths with frequencies off the axis. Width 1 needs 5 entries and
// width 3 needs 7, so with sizes in multiples of 4 both take at least 8. At log2 frequency 16 and
// width 200 the nearest column is 229, beyond the 204 real entries, and at 2 it is -38, so that
// column must be checked before it is used as an index.
TEST(BandResponse, TinyDisplaysAndRangeEndsGiveFiniteBuffers) {
    struct Case {
        int32_t width;
        Shape shape;
        float log2f, gain, q, scale, slope;
    };
    const Case cases[] = {
        {0, Shape::Bell, 10.0f, 6.0f, 1.0f, 1.0f, 1.0f},          {1, Shape::Notch, 4.0f, 0.0f, 0.025f, 1.0f, 1.0f},
        {3, Shape::HighCut, 14.5f, 0.0f, 40.0f, 2.0f, 10.0f},     {200, Shape::LowCut, 3.0f, 0.0f, 40.0f, 1.0f, 10.0f},
        {200, Shape::Bell, 16.0f, -30.0f, 0.025f, 2.0f, 1.0f},    {200, Shape::FlatTilt, 2.0f, 30.0f, 1.0f, 2.0f, 1.0f},
        {200, Shape::HighShelf, 15.0f, 30.0f, 40.0f, 0.0f, 1.0f},
    };
    for (const Case& k : cases) {
        const Columns c(k.width);
        const AlignedBuffer<float> m = shapeResponse(c, k.shape, k.log2f, k.gain, k.q, k.scale, k.slope);
        EXPECT_EQ(m.size % 4, 0);
        EXPECT_GE(m.size, k.width + 4);
        EXPECT_TRUE(allFinite(m, k.width + 4)) << k.width << " " << int(k.shape);
        AlignedBuffer<float> ph;
        computePhaseResponse(k.shape, k.slope, std::exp2(double(k.log2f)), k.gain, k.q, k.scale, c.hz.data(), k.width,
                             ph);
        EXPECT_TRUE(allFinite(ph, k.width + 4)) << k.width << " " << int(k.shape);
    }
}

TEST(BandResponse, AllPassLineSpansTheGainAreaWithSquareWraps) {
    const Columns c(300);
    AlignedBuffer<float> ph;
    computePhaseResponse(Shape::AllPass, 4.0f, 1000.0, 0.0f, 1.0f, 1.0f, c.hz.data(), c.width, ph);
    const int32_t n = c.width + 4;
    int32_t wraps = 0;
    for (int32_t i = 0; i + 1 < n; ++i) {
        ASSERT_GE(ph.data[i], -std::numbers::pi_v<float> - 1e-6f);
        ASSERT_LE(ph.data[i], std::numbers::pi_v<float> + 1e-6f);
        // A change of sign alone could be the phase passing smoothly through zero. Requiring the
        // next value to be larger than 2 in magnitude leaves only the jumps between +pi and -pi.
        if ((ph.data[i] < 0) != (ph.data[i + 1] < 0) && std::fabs(ph.data[i + 1]) > 2.0f) {
            ++wraps;
            // Squared off: two columns at one end, two at the other.
            EXPECT_EQ(ph.data[i], -ph.data[i + 1]);
            EXPECT_EQ(std::fabs(ph.data[i]), std::numbers::pi_v<float>);
            // The checks on the outer neighbours are skipped at the buffer's ends, where a wrap
            // has no second column to compare.
            if (i > 0) { EXPECT_EQ(ph.data[i - 1], ph.data[i]); }
            if (i + 2 < n) { EXPECT_EQ(ph.data[i + 2], ph.data[i + 1]); }
        }
    }
    EXPECT_GE(wraps, 1);

    const float bottom = 400.0f, top = 20.0f;
    std::vector<float> v = {-std::numbers::pi_v<float>, 0.0f, std::numbers::pi_v<float>, std::numbers::pi_v<float> / 2};
    // Converts in place and linearly, with +pi on the top row and -pi on the bottom one. Zero
    // lands at (400 + 20) / 2 = 210, and pi / 2 lies three quarters of the way up: 400 - 0.75 x
    // 380 = 115.
    phaseToRows(v.data(), 4, bottom, top);
    EXPECT_FLOAT_EQ(v[0], bottom);
    EXPECT_FLOAT_EQ(v[1], 210.0f);
    EXPECT_FLOAT_EQ(v[2], top);
    EXPECT_FLOAT_EQ(v[3], 115.0f);
}

TEST(BandResponse, HandleRowsByShape) {
    struct Case {
        Shape shape;
        float gain, qAsGain;
        bool qAsHeight;
        float range, handle, dynamics;
    };
    // Shelves sit at half their gain, while Bell and TiltShelf use it whole. The dynamics row
    // clamps gain plus range to 30 dB before halving: 28 + 10 = 38 becomes 30, then 15. The cuts
    // and the Notch ignore the range, and LowCut takes its row from Q only because its flag is
    // set.
    const Case cases[] = {
        {Shape::LowShelf, -6.0f, 0.0f, false, 0.0f, -3.0f, -3.0f},
        {Shape::Bell, 6.0f, 0.0f, false, -8.0f, 6.0f, -2.0f},
        {Shape::LowShelf, 6.0f, 0.0f, false, -8.0f, 3.0f, -1.0f},
        {Shape::HighShelfAtPoles, 28.0f, 0.0f, false, 10.0f, 14.0f, 15.0f},
        {Shape::TiltShelf, -4.0f, 0.0f, false, -30.0f, -4.0f, -30.0f},
        {Shape::LowCut, 0.0f, 5.0f, true, -8.0f, 5.0f, 0.0f},
        {Shape::HighCut, 0.0f, 5.0f, false, 0.0f, 0.0f, 0.0f},
        {Shape::Notch, 0.0f, 0.0f, false, 6.0f, 0.0f, 0.0f},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(handleGain(k.shape, k.gain, k.qAsGain, k.qAsHeight), k.handle) << int(k.shape);
        EXPECT_EQ(dynamicsHandleGain(k.shape, k.gain, k.range), k.dynamics) << int(k.shape);
    }
}

TEST(BandResponse, DynamicGainKinds) {
    // Bell +6 with range -8: static 6, clamped range -8, sum -2; kind 3 keeps the larger magnitude.
    EXPECT_EQ(dynamicGainWithRange(0, Shape::Bell, 6, -8, 0, true), 6.0f);
    EXPECT_EQ(dynamicGainWithRange(1, Shape::Bell, 6, -8, 0, true), -8.0f);
    EXPECT_EQ(dynamicGainWithRange(2, Shape::Bell, 6, -8, 0, true), -2.0f);
    EXPECT_EQ(dynamicGainWithRange(3, Shape::Bell, 6, -8, 0, true), 6.0f);
    EXPECT_EQ(dynamicGainWithRange(3, Shape::Bell, 6, 8, 0, true), 14.0f);
    EXPECT_EQ(dynamicGainWithRange(2, Shape::Bell, 6, -8, 0, false), 6.0f);
    // The range is what remains after the sum is clamped: 25 + 10 = 35 is held at 30, leaving 5.
    EXPECT_EQ(dynamicGainWithRange(1, Shape::Bell, 25, 10, 0, true), 5.0f);
    EXPECT_EQ(dynamicGainWithRange(1, Shape::Notch, 0, 10, 0, true), 0.0f);
    // For a cut the static gain is the fifth argument, the height that stands for Q;
    // ScaledBandPass ignores it.
    EXPECT_EQ(dynamicGainWithRange(0, Shape::LowCut, 0, 0, 4.5f, false), 4.5f);
    EXPECT_EQ(dynamicGainWithRange(0, Shape::ScaledBandPass, 0, 0, 4.5f, false), 0.0f);
}

TEST(BandResponse, DynamicsHandleIsHitOnlyOutsideTheHandle) {
    // Handle at (100, 100), dynamics handle at (100, 120).
    EXPECT_TRUE(hitsDynamicsHandle(100, 112, 100, 100, 100, 120));       // 12 from the handle, 8 from dynamics
    // Being near the dynamics handle is not enough, since the main handle wins where the two
    // overlap. The cases put the main handle's own limit between 8 and 10.5, and the dynamics
    // limit of 10 is inclusive.
    EXPECT_FALSE(hitsDynamicsHandle(100, 108, 100, 100, 100, 116));      // 8 from both
    EXPECT_TRUE(hitsDynamicsHandle(100, 110.5f, 100, 100, 100, 120.5f)); // exactly 10 from dynamics
    EXPECT_FALSE(hitsDynamicsHandle(100, 109, 100, 100, 100, 120));      // 11 from dynamics
}

TEST(BandResponse, FillAndLineAlphas) {
    const DimContext none;
    // Neither highlighted nor selected: no fill, line at the colour's alpha x 128 / 255.
    BandAlphas a = fillAlphas(true, 255, 255, 128, 0, none);
    EXPECT_EQ(a.fill, 0);
    EXPECT_EQ(a.emphasis, 128);
    EXPECT_EQ(a.line, 128);
    // Highlighted and selected: the most fill there is, 150 x fill colour alpha / 255.
    for (int32_t fillColor : {255, 200, 77}) {
        a = fillAlphas(true, 255, fillColor, 255, 255, none);
        EXPECT_EQ(a.fill, mulAlpha(150, fillColor)) << fillColor;
        // The extra 1 leaves room for mulAlpha rounding up where integer division cuts off.
        EXPECT_LE(a.fill, 150 * fillColor / 255 + 1);
    }
    // Inactive: halved line, no fill.
    const BandAlphas active = fillAlphas(true, 255, 255, 255, 255, none);
    const BandAlphas inactive = fillAlphas(false, 255, 255, 255, 255, none);
    EXPECT_EQ(inactive.fill, 0);
    // The halving is an integer division, so 255 becomes 127 here, not 128.
    EXPECT_EQ(inactive.line, mulAlpha(255 / 2, 255));
    EXPECT_EQ(active.line, 255);
    // Another band soloed: fill x (255 - Z), line x (255 - Z x 191 / 255).
    DimContext solo;
    solo.otherSoloed = true;
    solo.soloDim = 255;
    const BandAlphas dimmed = fillAlphas(true, 255, 255, 255, 255, solo);
    EXPECT_EQ(dimmed.fill, 0);
    EXPECT_EQ(dimmed.line, 64);
    solo.soloDim = 100;
    // A partial solo dim scales the fill by what is left of it: 255 - 100 = 155, so 150 drops to
    // about 91.
    EXPECT_EQ(fillAlphas(true, 255, 255, 255, 255, solo).fill, mulAlpha(150, 155));
    // EQ Match fade and the band alpha.
    DimContext match;
    match.matchFade = 255;
    match.bandAlpha = 128;
    const BandAlphas faded = fillAlphas(true, 255, 255, 255, 255, match);
    EXPECT_EQ(faded.fill, 0);
    // The full match fade takes the line to 128 and the band alpha scales that again, to about 64.
    EXPECT_EQ(faded.line, mulAlpha(128, 128));
}

TEST(BandResponse, HandleAlphas) {
    const DimContext none;
    EXPECT_EQ(handleAlpha(true, 0, none), 255);
    EXPECT_EQ(handleAlpha(false, 0, none), 128);
    DimContext match;
    match.matchFade = 255;
    EXPECT_EQ(handleAlpha(true, 200, match), 200); // fully blended to the state alpha
    DimContext solo;
    solo.otherSoloed = true;
    solo.soloDim = 255;
    solo.bandAlpha = 128;
    // The solo dim reduces a full handle to 64, as it does a line, and the band alpha then roughly
    // halves it to 32.
    EXPECT_EQ(handleAlpha(true, 0, solo), mulAlpha(64, 128));
    EXPECT_EQ(ringAlpha(255, 255), 255);
    EXPECT_EQ(ringAlpha(255, 128), 0);
}

TEST(BandResponse, NumberLabelOpticalCorrection) {
    struct Case {
        const char* text;
        float scale, shift;
    };
    // The correction depends on the exact text and not on its digits: "11" and "16" stay put
    // although "1" and "6" move. At scales 1.5 and 2 the shift is -1 / scale, which comes to one
    // whole pixel once scaled.
    const Case cases[] = {
        {"1", 1.5f, -1.0f / 1.5f}, {"1", 1.25f, 0.0f}, {"1", 1.0f, 1.0f},  {"6", 1.0f, 1.0f},  {"4", 1.0f, 0.0f},
        {"4", 2.0f, -0.5f},        {"7", 2.0f, 0.0f},  {"11", 2.0f, 0.0f}, {"16", 1.0f, 0.0f},
    };
    for (const Case& k : cases) EXPECT_FLOAT_EQ(numberLabelShift(k.text, k.scale), k.shift) << k.text << " " << k.scale;
}
