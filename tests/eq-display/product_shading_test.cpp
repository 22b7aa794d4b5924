// The product's band curves: the extra band parameters (reset on a new band
// and on clearing the dynamics, copied with a band, never with gestures),
// the live spectral shading of a spectral-dynamics band from the frames the
// processor sends (blend between static and full-range response, the
// raised-cosine column map, fades and stale checks on the fake clock, bad
// frames), and the compact result-curve widths.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/lock.h"
#include "eq-display/product/tarn_controller.h"
#include "eq-display/product/tarn_curve.h"
#include "engine/tarn_display.h"
#include "product_fixture.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "support/alloc_counter.h"

using eqcontrollertest::RecordingAdapter;

namespace {

using SpectralCurve = TarnController::TarnCurve;

constexpr int32_t kSpectralBellShape = 0; // shape list positions
constexpr int32_t kSpectralLowCutShape = 2;
// A bin value whose reduction is exactly `db` dB.
float spectralValueFor(float db) { return 1.0f - std::pow(10.0f, -db / 20.0f); }

// A product controller at a display range of 12 dB over a natively built
// plug-in; frames and stale checks run on the kit clock.
class SpectralCurveKit : public producttest::ProductFixture {
public:
    explicit SpectralCurveKit(float width = 600.0f, float height = 301.0f) : ProductFixture(width, height) {
        plugin.displayRange.setValue(float(TarnParameters::Display12dB), 0);
        controller->parameterChanged(-1);
        controller->displayRange.set(12.0f);
        controller->animatedRange = 12.0f;
        adapter.gestures.clear();
    }

    SpectralCurve& curve(int32_t b) { return *static_cast<SpectralCurve*>(controller->bands[size_t(b)]); }

    // A used Bell at 1 kHz with the given gain and range.
    void useBell(int32_t b, float gainDb, float rangeDb, bool spectral) {
        set(b).used.setValue(1.0f, 0);
        set(b).enabled.setValue(1.0f, 0);
        set(b).shape.setValue(float(kSpectralBellShape), 0);
        set(b).frequency.setValue(std::log2(1000.0f), 0);
        set(b).gain.setValue(gainDb, 0);
        set(b).dynamicRange.setValue(rangeDb, 0);
        set(b).spectralEnabled.setValue(spectral ? 1.0f : 0.0f, 0);
        controller->parameterChanged(-1);
    }

    void sendFrame(int32_t b, int64_t stamp, float lowerLimit, float binWidth, int32_t binCount,
                   const std::vector<float>& values, const std::array<uint32_t, 4>& emptyBins = {}) {
        frameToSend.bins = values;
        frameToSend.binCount = binCount;
        frameToSend.lowest = lowerLimit;
        frameToSend.binWidth = binWidth;
        frameToSend.emptyBins = emptyBins;
        frameToSend.position = stamp;
        storeFrame(b, frameToSend);
        if (binCount < 0) {
            // The shared fixture reads a negative count as "all values"; a
            // bad stream can really carry one.
            TarnPlugin::SpectralAnalyzerData& d = spectral(b);
            ScopedLock guard(&d);
            d.frames[size_t((d.writeIndex + d.ringLength() - 1) % d.ringLength())].binCount = binCount;
        }
    }

    // What the band hands its result curve now.
    const AlignedBuffer<float>& shading(int32_t b) {
        curve(b).updateGraph();
        const AlignedBuffer<float>* g = curve(b).graphFor(curve(b).findResultCurve());
        EXPECT_NE(g, nullptr);
        return *g;
    }

    // A frame shown at once: after frames of another layout the band takes
    // the new bins' values without moving towards them.
    const AlignedBuffer<float>& showAtOnce(int32_t b, float lowerLimit, float binWidth, int32_t binCount,
                                           const std::vector<float>& values,
                                           const std::array<uint32_t, 4>& emptyBins = {}) {
        sendFrame(b, nextStamp++, lowerLimit + 0.375f, binWidth, binCount, values, emptyBins);
        shading(b);
        sendFrame(b, nextStamp++, lowerLimit, binWidth, binCount, values, emptyBins);
        return shading(b);
    }

    // Sets a band's extras, in the curve's order, as the host would.
    void setExtras(int32_t b, const std::array<float, SpectralCurve::kExtraCount>& values) {
        for (size_t i = 0; i < values.size(); ++i) curve(b).extras[i]->setValue(values[i], 0);
        adapter.gestures.clear();
    }

    void later(uint32_t ms) { clock.now += ms; }
    int64_t nextStamp = 1;
    // Kept so that sending a frame of an unchanged size allocates nothing.
    producttest::ProductFrame frameToSend;

    // Rows go through float on the way to the result curve and back: a few
    // units in the last place of the largest row, in dB, plus of the range.
    float roundTripToleranceDb() const {
        const float h = controller->gainPlotHalfHeight();
        return 8.0f * FLT_EPSILON * (controller->height.get() * 12.0f / h + 12.0f);
    }

    // The column (buffer index) at which a frame of the given layout has bin position p.
    float lowerLimitPlacing(int32_t column, float p, float binWidth) const {
        return controller->frequencyForX(float(column - 2)) - p * binWidth;
    }
};

// Band 0 is the spectral band (+6 dB, range -12 dB); band 1 a static Bell
// at +6 - 12 dB and band 2 one at +6 dB: the two ends of the shading.
class SpectralShadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit.useBell(0, 6.0f, -12.0f, true);
        kit.useBell(1, -6.0f, 0.0f, false);
        kit.useBell(2, 6.0f, 0.0f, false);
        ASSERT_EQ(int32_t(kit.controller->gainPlotHalfHeight()) % 2, 0) << "rows of +-6 dB must be whole pixels";
        fullEnd = copy(kit.shading(1));
        staticEnd = copy(kit.shading(2));
        tolerance = kit.roundTripToleranceDb();
    }
    static std::vector<float> copy(const AlignedBuffer<float>& b) { return {b.data, b.data + b.size}; }
    int32_t columns() const { return kit.controller->width.get() + 4; }

    // Every column between the static and the full-range response at `share`.
    void expectShare(const AlignedBuffer<float>& g, int32_t from, int32_t to, float share, const char* what) {
        for (int32_t i = from; i < to; ++i)
            ASSERT_NEAR(g.data[i], staticEnd[size_t(i)] + (fullEnd[size_t(i)] - staticEnd[size_t(i)]) * share,
                        tolerance)
                << what << " at column " << i - 2;
    }

    SpectralCurveKit kit;
    std::vector<float> fullEnd, staticEnd;
    float tolerance = 0.0f;
};

// 8 one-octave bins from 125 Hz, all reducing by `db`.
std::vector<float> everyBin(float db, int32_t n = 8) { return std::vector<float>(size_t(n), spectralValueFor(db)); }
const float kLower125 = std::log2(125.0f);

} // namespace

TEST_F(SpectralShadingTest, NoReductionShowsStaticAndFullReductionShowsTheResponseAtGainPlusRange) {
    // Frames that stopped before the display first looked are history.
    kit.sendFrame(0, 100, kLower125, 1.0f, 8, everyBin(30.0f));
    kit.later(301);
    expectShare(kit.shading(0), 0, columns(), 0.0f, "frame from before");

    kit.sendFrame(0, 200, kLower125, 1.0f, 8, everyBin(0.0f));
    const AlignedBuffer<float>& flat = kit.shading(0);
    EXPECT_NE(&flat, &kit.curve(0).magnitude);
    expectShare(flat, 0, columns(), 0.0f, "v = 0");

    std::vector<float> values(8, 0.0f);
    values[2] = values[3] = values[4] = spectralValueFor(12.0f);
    kit.sendFrame(0, 300, kLower125, 1.0f, 8, values);
    const AlignedBuffer<float>& g = kit.shading(0);
    const float x500 = kit.controller->xForFrequency(kLower125 + 2.0f);
    const float x2k = kit.controller->xForFrequency(kLower125 + 4.0f);
    // The new values are approached by 3/4 of the way per update.
    expectShare(g, int32_t(std::ceil(x500)) + 2, int32_t(x2k) + 3, 0.75f, "first update");
    kit.shading(0);
    const AlignedBuffer<float>& settled = kit.shading(0);
    expectShare(settled, int32_t(std::ceil(x500)) + 2, int32_t(x2k) + 3, 1.0f - 0.25f * 0.25f * 0.25f, "third update");
    // Far below the first bin (more than one bin away) nothing is shaded.
    expectShare(settled, 0, int32_t(kit.controller->xForFrequency(kLower125 - 1.0f)) + 2, 0.0f, "below the bins");
}

TEST_F(SpectralShadingTest, ColumnsBlendTheirTwoBinsByARaisedCosineSkippingBinsWithoutValues) {
    const float full = 12.0f;
    struct Case {
        const char* what;
        float p;             // bin position at the probed column
        uint32_t emptyMask;  // bins without a value of their own
        float expectedShare; // (1 - w) of bin 2, bin 2 full and the rest 0
    };
    const float w25 = 0.5f - 0.5f * std::cos(3.14159265f * 0.25f);
    const float w75 = 0.5f - 0.5f * std::cos(3.14159265f * 0.75f);
    const Case cases[] = {
        {"between bins 2 and 3", 2.25f, 0u, 1.0f - w25},
        // Bin 3 has no value: the blend runs from bin 2 to bin 4.
        {"across the empty bin 3", 3.5f, 1u << 3, 1.0f - w75},
        {"on bin 2", 2.0f, 0u, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t column = 300;
        const float lower = kit.lowerLimitPlacing(column, c.p, 1.0f);
        std::vector<float> values(8, 0.0f);
        values[2] = spectralValueFor(full);
        const AlignedBuffer<float>& g = kit.showAtOnce(0, lower, 1.0f, 8, values, {c.emptyMask, 0, 0, 0});
        // dw/dp is at most pi/2; p is known to a few ulps of the axis value.
        const float share = (g.data[column] - staticEnd[column]) / (fullEnd[column] - staticEnd[column]);
        EXPECT_NEAR(share, c.expectedShare, 1e-4f);
    }
}

TEST_F(SpectralShadingTest, ShadingFadesOutAfterFramesStopAndComesBackWithTheNextFrame) {
    const std::vector<float> full = everyBin(12.0f);
    const int32_t from = int32_t(kit.controller->xForFrequency(kLower125)) + 3;
    const int32_t to = int32_t(kit.controller->xForFrequency(kLower125 + 7.0f)) + 2;
    expectShare(kit.showAtOnce(0, kLower125, 1.0f, 8, full), from, to, 1.0f, "new frame");

    struct Step {
        uint32_t atMs;
        float share;
        bool stale;
    };
    const Step steps[] = {{300, 1.0f, false}, {450, 0.5f, false}, {540, 0.2f, false},
                          {600, 0.0f, false}, {610, 0.0f, false}, {611, 0.0f, true}};
    uint32_t now = 0;
    for (const Step& s : steps) {
        kit.later(s.atMs - now);
        now = s.atMs;
        kit.curve(0).invalidate();
        expectShare(kit.shading(0), from, to, s.share, "fading");
        EXPECT_EQ(kit.curve(0).stale, s.stale) << s.atMs << " ms";
    }
    EXPECT_TRUE(kit.curve(0).spectralStale());

    kit.later(1000);
    kit.sendFrame(0, 100, kLower125, 1.0f, 8, full);
    // Back from 0 by the usual three quarters of the way.
    expectShare(kit.shading(0), from, to, 0.75f, "the next frame");
    EXPECT_FALSE(kit.curve(0).stale);
}

TEST_F(SpectralShadingTest, AStaleBandLooksForNewFramesAtMostEvery200Ms) {
    kit.sendFrame(0, 10, kLower125, 1.0f, 8, everyBin(6.0f));
    kit.later(301);
    kit.shading(0);
    ASSERT_TRUE(kit.curve(0).stale);
    kit.later(200);
    EXPECT_TRUE(kit.curve(0).spectralStale()); // checks: nothing new
    kit.sendFrame(0, 20, kLower125, 1.0f, 8, everyBin(6.0f));
    kit.later(199);
    EXPECT_TRUE(kit.curve(0).spectralStale()) << "checked again before 200 ms";
    kit.later(1);
    EXPECT_FALSE(kit.curve(0).spectralStale());
    EXPECT_FALSE(kit.curve(0).spectralStale()) << "a second caller hears of the frame too";
    // A running band answers at once, and goes stale by itself when nobody
    // draws it after its frames stop.
    kit.shading(0);
    EXPECT_FALSE(kit.curve(0).spectralStale());
    kit.later(611);
    EXPECT_TRUE(kit.curve(0).spectralStale());
}

TEST_F(SpectralShadingTest, WithoutRangeDynamicsOrSpectralModeTheBandGivesItsPlainMagnitude) {
    struct Case {
        const char* what;
        float range;
        int32_t shape; // shape list position
        float spectral;
    };
    const Case cases[] = {
        {"range 0", 0.0f, kSpectralBellShape, 1.0f},
        {"Low Cut: no dynamics display", -12.0f, kSpectralLowCutShape, 1.0f},
        {"spectral off", -12.0f, kSpectralBellShape, 0.0f},
    };
    int64_t stamp = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit.set(0).dynamicRange.setValue(c.range, 0);
        kit.set(0).shape.setValue(float(c.shape), 0);
        kit.set(0).spectralEnabled.setValue(c.spectral, 0);
        kit.controller->parameterChanged(-1);
        kit.sendFrame(0, stamp++, kLower125, 1.0f, 8, everyBin(12.0f));
        kit.sendFrame(0, stamp++, kLower125, 1.0f, 8, everyBin(12.0f));
        EXPECT_EQ(&kit.shading(0), &kit.curve(0).magnitude);
    }
}

TEST_F(SpectralShadingTest, BadFramesShowNothingOrOnlyWhatTheirBinsCanHold) {
    // 200 tiny bins from 20 Hz, all full: only the first 128 can be told
    // apart by the frame's mask, so above bin 128 (+1 for the blend) the
    // band shows its static response.
    const float step = 0.05f, lower = std::log2(20.0f);
    kit.sendFrame(0, 1, lower, step, 200, std::vector<float>(200, 1.0f), {~0u, ~0u, ~0u, ~0u});
    kit.shading(0);
    kit.sendFrame(0, 2, lower, step, 200, std::vector<float>(200, 1.0f), {~0u, 0u, 0u, 0u});
    const AlignedBuffer<float>& g = kit.shading(0);
    EXPECT_EQ(kit.curve(0).frameLayout.binCount, 128);
    const int32_t past = int32_t(std::ceil(kit.controller->xForFrequency(lower + 129.0f * step))) + 2;
    expectShare(g, past, columns(), 0.0f, "beyond 128 bins");
    const int32_t inside = int32_t(kit.controller->xForFrequency(lower + 64.0f * step)) + 2;
    expectShare(g, inside, inside + 1, 1.0f, "within 128 bins");

    struct Case {
        const char* what;
        int32_t count;
        size_t values;
        float lower, step, value;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"no bins", 0, 0, kLower125, 1.0f, 1.0f},
        {"negative count", -5, 8, kLower125, 1.0f, 1.0f},
        {"count above the values", 20, 8, kLower125, 1.0f, 0.0f},
        {"values that are no number", 8, 8, kLower125, 1.0f, nan},
        {"infinite values", 8, 8, kLower125, 1.0f, INFINITY},
        {"no bin step", 8, 8, kLower125, 0.0f, 1.0f},
        {"first bin no number", 8, 8, nan, 1.0f, 1.0f},
    };
    int64_t stamp = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit.sendFrame(0, stamp++, c.lower, c.step, c.count, std::vector<float>(c.values, c.value));
        kit.sendFrame(0, stamp++, c.lower, c.step, c.count, std::vector<float>(c.values, c.value));
        const AlignedBuffer<float>& b = kit.shading(0);
        for (int32_t i = 0; i < columns(); ++i) ASSERT_TRUE(std::isfinite(b.data[i])) << i;
        expectShare(b, 0, columns(), 0.0f, c.what);
    }

    // A processor that starts counting again is followed, not ignored.
    kit.sendFrame(0, 1000, kLower125, 1.0f, 8, everyBin(40.0f));
    kit.shading(0);
    kit.later(1000);
    kit.shading(0);
    ASSERT_TRUE(kit.curve(0).stale);
    kit.sendFrame(0, 5, kLower125, 1.0f, 8, everyBin(40.0f));
    const int32_t at1k = int32_t(kit.controller->xForFrequency(kLower125 + 3.0f)) + 2;
    expectShare(kit.shading(0), at1k, at1k + 1, 1.0f, "after the stamps went back");
}

TEST_F(SpectralShadingTest, ColumnMapIsRebuiltOnlyWhenBinsWidthOrAxisChange) {
    int64_t stamp = 1;
    auto tick = [&](float lower) {
        kit.sendFrame(0, stamp++, lower, 1.0f, 8, everyBin(6.0f));
        kit.curve(0).invalidate();
        kit.shading(0);
    };
    tick(kLower125);
    const int32_t first = kit.curve(0).columnMapBuilds;
    for (int32_t i = 0; i < 10; ++i) tick(kLower125);
    EXPECT_EQ(kit.curve(0).columnMapBuilds, first) << "steady frames";

    kit.controller->setBounds(0, 0, 500, 301);
    tick(kLower125);
    EXPECT_EQ(kit.curve(0).columnMapBuilds, first + 1) << "width";

    kit.controller->minFrequency.set(kit.controller->minFrequency.get() + 1.0f);
    tick(kLower125);
    EXPECT_EQ(kit.curve(0).columnMapBuilds, first + 2) << "axis";

    // A layout that changes every frame: a new map each time, never a crash.
    for (int32_t i = 0; i < 5; ++i) tick(kLower125 + 0.1f * float(i + 1));
    EXPECT_EQ(kit.curve(0).columnMapBuilds, first + 7) << "bins";
}

TEST(ProductSpectralCurves, TwentyFourSpectralBandsTakeAFrameEveryTickWithoutAllocating) {
    SpectralCurveKit kit;
    for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) kit.useBell(b, 3.0f, -9.0f, true);
    std::vector<std::vector<float>> frames;
    for (int32_t i = 0; i < 7; ++i) frames.push_back(everyBin(float(i), 16));
    int64_t stamp = 1;
    auto tick = [&] {
        ++stamp;
        for (int32_t b = 0; b < TarnParameters::kBandCount; ++b)
            kit.sendFrame(b, stamp, kLower125, 0.5f, 16, frames[size_t(stamp % 7)]);
        for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) {
            kit.curve(b).invalidate();
            kit.shading(b);
        }
        kit.later(16);
    };
    tick();
    tick();
    const int32_t builds = kit.curve(5).columnMapBuilds;
    {
        testsupport::AllocationScope scope;
        for (int32_t i = 0; i < 30; ++i) tick();
        EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_EQ(kit.curve(5).columnMapBuilds, builds);
    EXPECT_FALSE(kit.curve(5).stale);
}

TEST(ProductSpectralCurves, NewBandsAndClearedDynamicsResetTheExtrasWithoutGestures) {
    SpectralCurveKit kit;
    EQParameterSet& set = kit.set(3);
    AbstractPluginParameter* tilt = &kit.plugin.bandExtensions[3].spectralTilt;
    auto scramble = [&] { kit.setExtras(3, {10.0f, 90.0f, 1.0f, 8.0f, 9.0f, 1.0f, 20.0f, 0.0f}); };
    auto expectReset = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(set.attack.value(), set.attack.defaultValue());
        EXPECT_EQ(set.release.value(), set.release.defaultValue());
        EXPECT_EQ(set.sideChainFiltering.value(), set.sideChainFiltering.defaultValue());
        EXPECT_EQ(set.sideChainAudition.value(), set.sideChainAudition.defaultValue());
        EXPECT_EQ(set.spectralDensity.value(), set.spectralDensity.defaultValue());
        EXPECT_EQ(set.sideChainLowFrequency.value(), 6.643856f);
        EXPECT_EQ(set.sideChainHighFrequency.value(), 11.550747f);
        EXPECT_NEAR(std::exp2(set.sideChainLowFrequency.value()), 100.0f, 1e-3f);
        EXPECT_NEAR(std::exp2(set.sideChainHighFrequency.value()), 3000.0f, 1e-2f);
        EXPECT_EQ(tilt->value(), 1.0f);
        for (AbstractPluginParameter* p : kit.curve(3).extras) {
            ASSERT_NE(p, nullptr);
            for (const auto& g : kit.adapter.of(p->index))
                EXPECT_EQ(g.kind, RecordingAdapter::Set) << p->name << " got a gesture";
        }
    };

    scramble();
    kit.curve(3).initBand(gui::Point(200, 100), 0, 2, 0);
    expectReset("new band");
    scramble();
    kit.curve(3).clearDynamics();
    expectReset("dynamics cleared");
}

TEST(ProductSpectralCurves, CopyingABandCopiesItsExtrasWithoutGestures) {
    SpectralCurveKit kit;
    kit.useBell(4, 3.0f, -6.0f, true);
    kit.setExtras(4, {12.0f, 77.0f, 1.0f, 7.5f, 10.25f, 1.0f, 33.0f, 0.0f});
    EXPECT_EQ(kit.set(4).release.value(), 77.0f);
    EXPECT_EQ(kit.plugin.bandExtensions[4].spectralTilt.value(), 0.0f);

    kit.curve(9).copyFrom(&kit.curve(4));
    const auto& to = kit.curve(9).extras;
    const auto& source = kit.curve(4).extras;
    for (size_t i = 0; i < to.size(); ++i) {
        ASSERT_NE(to[i], nullptr);
        EXPECT_EQ(to[i]->value(), source[i]->value()) << to[i]->name;
        for (const auto& g : kit.adapter.of(to[i]->index))
            EXPECT_EQ(g.kind, RecordingAdapter::Set) << to[i]->name << " got a gesture";
    }
    EXPECT_EQ(kit.plugin.bandExtensions[9].spectralTilt.value(), 0.0f);
    // The band itself follows with gestures, as for any band copy.
    EXPECT_EQ(kit.curve(9).copies[EQController::Curve::GainSlot], 3.0f);
    EXPECT_EQ(kit.adapter.of(kit.set(9).gain.index).front().kind, RecordingAdapter::Begin);
}

TEST(ProductSpectralCurves, CompactResultCurvesAreThin) {
    SpectralCurveKit kit;
    auto* curve = new TarnController::TarnResultCurve(kit.controller, 2, 0, 0);
    std::unique_ptr<TarnController::TarnResultCurve> owned(curve);
    using Layout = std::remove_cvref_t<decltype(kit.controller->layout.get())>;
    const float full = curve->lineWidth();
    EXPECT_GE(full, 1.0f);
    kit.controller->controllerMode.set(EQSketchController::CompactDisplay);
    const std::pair<int32_t, float> widths[] = {{0, 0.8f}, {1, 0.8f}, {2, 1.3f}, {4, 1.3f}};
    for (const auto& [layout, width] : widths) {
        kit.controller->layout.set(static_cast<Layout>(layout));
        EXPECT_EQ(curve->lineWidth(), width) << "layout " << layout;
    }
    kit.controller->controllerMode.set(EQSketchController::MainEditor);
    EXPECT_EQ(curve->lineWidth(), full);
}

TEST_F(SpectralShadingTest, TheBandsResultCurveDrawsTheShading) {
    kit.set(1).used.setValue(0.0f, 0);
    kit.set(2).used.setValue(0.0f, 0);
    kit.controller->parameterChanged(-1);
    std::vector<float> values(8, 0.0f);
    values[2] = values[3] = values[4] = spectralValueFor(12.0f);
    kit.showAtOnce(0, kLower125, 1.0f, 8, values);

    const int32_t index = kit.curve(0).findResultCurve();
    ASSERT_GE(index, 0);
    EQController::ResultCurve* result = kit.controller->resultCurves[size_t(index)];
    result->valid = false;
    result->update();
    const float rowsPerDb = kit.controller->gainPlotHalfHeight() / 12.0f;
    const int32_t at1k = int32_t(std::round(kit.controller->xForFrequency(kLower125 + 3.0f))) + 2;
    const int32_t far = int32_t(kit.controller->xForFrequency(kLower125 + 6.0f)) + 2;
    EXPECT_NEAR(result->graph.buffer.data[at1k], kit.controller->gainToY(fullEnd[size_t(at1k)]), tolerance * rowsPerDb);
    EXPECT_NEAR(result->graph.buffer.data[far], kit.controller->gainToY(staticEnd[size_t(far)]), tolerance * rowsPerDb);
}

TEST_F(SpectralShadingTest, TheDisplaysOwnFramesDriveTheShadingAndItsFade) {
    kit.set(1).used.setValue(0.0f, 0);
    kit.set(2).used.setValue(0.0f, 0);
    kit.controller->parameterChanged(-1);
    gui::Bitmap target(&kit.controller->userInterface->deviceBacking);
    target.setLogicalSize(kit.controller->width.get(), kit.controller->height.get());
    target.canvas->clip.assign(target.logicalRect());
    EQController::ResultCurve* result = kit.controller->resultCurves[size_t(kit.curve(0).findResultCurve())];
    const int32_t at1k = int32_t(std::round(kit.controller->xForFrequency(kLower125 + 3.0f))) + 2;
    // The result curve's row at 1 kHz as a share of the way to the full range.
    auto shownShare = [&] {
        const float staticRow = kit.controller->gainToY(staticEnd[size_t(at1k)]);
        const float fullRow = kit.controller->gainToY(fullEnd[size_t(at1k)]);
        return (result->graph.buffer.data[at1k] - staticRow) / (fullRow - staticRow);
    };
    auto displayFrame = [&](bool send) {
        if (send) kit.sendFrame(0, kit.nextStamp++, kLower125, 1.0f, 8, everyBin(12.0f));
        kit.advance(16);
        target.clear();
        kit.controller->paint(target.canvas);
    };

    // The band looks for frames at most every 200 ms; the first one it finds
    // shows in full.
    for (int32_t i = 0; i < 20; ++i) displayFrame(true);
    EXPECT_NEAR(shownShare(), 1.0f, 1e-4f);
    EXPECT_FALSE(kit.curve(0).stale);

    for (int32_t i = 0; i < 40; ++i) displayFrame(false); // 640 ms without frames
    EXPECT_NEAR(shownShare(), 0.0f, 1e-4f);
    EXPECT_TRUE(kit.curve(0).stale);

    // A stale band is looked at every 200 ms: frames that come back show
    // within that, from 0 by the usual three quarters of the way.
    int32_t frames = 0;
    do {
        displayFrame(true);
        ++frames;
    } while (shownShare() < 0.5f && frames < 30);
    EXPECT_LE(frames * 16, 200 + 16);
    EXPECT_NEAR(shownShare(), 0.75f, 1e-4f);
}
