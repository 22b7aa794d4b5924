// The product display bound to the plug-in: the 24 band curves with their
// slots, extras, spectral data, preset collections and level sources; result
// curve alphas under the appearance levels; the per-frame tick.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/alloc_counter.h"
#include "eq-display/product/tarn_curve.h"
#include "eq-display/product/tarn_value_display.h"
#include "product_fixture.h"

using producttest::ProductFixture;
using producttest::ProductFrame;
using Curve = EQController::Curve;

// The values are written before this controller is built, so they can reach its bands only through
// the binding. Binding must read and not write: a gesture or an undo step here would mean that
// merely opening the display edits the user's session.
TEST(ProductBinding, EveryBandBoundInSlotOrderWithoutGestures) {
    ProductFixture f;
    // Frequencies are held as base-two logarithms, so 2500 Hz is stored as about 11.29.
    f.plugin.bands[3].frequency.setValue(std::log2(2500.0f), 0);
    f.plugin.bands[3].gain.setValue(-4.5f, 0);
    f.plugin.bands[3].solo.setValue(1.0f, 0);
    f.plugin.bands[5].speakers.setValue(2.0f, 0);
    f.adapter.gestures.clear();
    auto* c = new TarnController(f.frame.get(), EQSketchController::MainEditor);
    f.place(c, gui::Rect(0, 0, 900, 480));
    EXPECT_TRUE(f.adapter.gestures.empty());
    EXPECT_EQ(f.undoSteps(), 0);

    ASSERT_EQ(c->bands.size(), 24u);
    for (int32_t n = 0; n < 24; ++n) {
        SCOPED_TRACE(n);
        Curve& band = *c->bands[std::size_t(n)];
        EQParameterSet& set = f.plugin.bands[n];
        EXPECT_EQ(band.bandIndex, n);
        // The position in this table is the slot number, so the order must match the slot
        // constants of Curve. The null entries state that slots 14, 17, 18 and 19 have no
        // parameter bound to them.
        const AbstractPluginParameter* expected[Curve::kSlotCount] = {
            &set.frequency, &set.gain,  &set.dynamicsAuto, &set.dynamicsEnabled,   &set.dynamicRange,    &set.threshold,
            &set.q,         &set.shape, &set.slope,        &set.stereoPlacement,   &set.speakers,        &set.enabled,
            &set.used,      &set.solo,  nullptr,           &set.externalSideChain, &set.spectralEnabled, nullptr,
            nullptr,        nullptr};
        for (int32_t slot = 0; slot < Curve::kSlotCount; ++slot)
            EXPECT_EQ(band.parameters[std::size_t(slot)], expected[slot]) << "slot " << slot;
        EXPECT_EQ(band.colour.value, TarnController::bandColour(n));
        // The list holds base class pointers. The cast proves that the bands are the product's own
        // type, which other tests rely on when they use a static_cast.
        auto* tarn = dynamic_cast<TarnController::TarnCurve*>(&band);
        ASSERT_NE(tarn, nullptr);
        EXPECT_EQ(tarn->spectralData, f.plugin.spectralData[std::size_t(n)].get());
        EXPECT_NE(tarn->extras[TarnController::TarnCurve::AttackExtra], nullptr);
        EXPECT_EQ(band.dynamicGainSource, f.plugin.levelSource(n));
        EXPECT_EQ(c->bandPresetCollections[std::size_t(n)], f.plugin.bandCollections[std::size_t(n)].get());
    }
    Curve& three = *c->bands[3];
    EXPECT_FLOAT_EQ(three.copies[Curve::FrequencySlot], std::log2(2500.0f));
    EXPECT_EQ(three.copies[Curve::GainSlot], -4.5f);
    // A saved solo is not shown: the copy is 0 and the parameter keeps its value.
    EXPECT_EQ(three.copies[Curve::SoloSlot], 0.0f);
    EXPECT_EQ(f.plugin.bands[3].solo.value(), 1.0f);
    EXPECT_EQ(c->soloedBand, -1);
    EXPECT_EQ(c->bands[5]->copies[Curve::SpeakersSlot], 2.0f);
    EXPECT_EQ(c->splitParameterBlock, &f.plugin.parameters);
    EXPECT_EQ(c->soloGainParameter, &f.plugin.soloGain);
    EXPECT_EQ(c->channelGroupCount(), 1);
    EXPECT_NE(dynamic_cast<TarnController::TarnParameterValueDisplay*>(c->valueDisplay), nullptr);
}

// A result curve's alpha is its own visibility times the result fade, and the variant for a band
// is that result times the band fade. Layouts 1 and 0 test the end points, layout 2 a point in
// between.
TEST(ProductBinding, ResultCurvesAreTheProductsAndFollowTheFades) {
    ProductFixture f(400.0f, 160.0f, EQSketchController::CompactDisplay);
    TarnController& c = f.c();
    f.useBand(0, 1000.0f, 6.0f);
    ASSERT_FALSE(c.resultCurves.empty());
    for (EQController::ResultCurve* r : c.resultCurves)
        EXPECT_NE(dynamic_cast<TarnController::TarnResultCurve*>(r), nullptr);
    EQController::ResultCurve* main = c.resultCurves[std::size_t(c.resultCurveForChannel(0))];
    // A value other than 255 makes the factor visible in the results. At a full fade nothing is
    // lost: t = 200 x 255 + 128 = 51128, and (51128 + 199) / 256 gives 200 again.
    main->visibilityAlpha = 200;
    EXPECT_EQ(c.resultCurveAlpha(main), 200);
    EXPECT_EQ(c.resultCurveAlpha(nullptr), 255);

    c.layout.assign(1); // result curves only, thin
    f.advance(250);
    EXPECT_EQ(c.resultCurveAlpha(main), 200);
    EXPECT_FLOAT_EQ(main->lineWidth(), 0.8f);
    EXPECT_EQ(c.resultCurveAlphaForBand(&f.band(0)), 0);
    c.layout.assign(0); // nothing
    f.advance(250);
    EXPECT_EQ(c.resultCurveAlpha(main), 0);

    // Halfway through a fade the products round as (t + t / 256) / 256.
    c.layout.assign(2);
    // The line width changes with the assign, before any frame, while the alphas still have their
    // fade to run.
    EXPECT_FLOAT_EQ(main->lineWidth(), 1.3f);
    f.advance(100);
    const int32_t bands = c.bandFade.value, results = c.resultFade.value;
    ASSERT_GT(results, 0);
    ASSERT_LT(results, 255);
    // The added 128 rounds to nearest, and the t / 256 term turns a division by 256 into one by
    // 255. For a fade of 128: t = 25728, and (25728 + 100) / 256 = 100.
    const int32_t t = 200 * results + 128;
    EXPECT_EQ(c.resultCurveAlpha(main), (t + t / 256) / 256);
    // Starts from the already rounded result alpha. Multiplying all three factors first and
    // rounding once could differ by one.
    const int32_t u = c.resultCurveAlpha(main) * bands + 128;
    EXPECT_EQ(c.resultCurveAlphaForBand(&f.band(0)), (u + u / 256) / 256);
}

TEST(ProductBinding, SilentLevelSourcesLeaveTheResultCurveStatic) {
    // The plug-in's level sources read their floor before any audio ran.
    ProductFixture f;
    TarnController& c = f.c();
    ASSERT_EQ(f.plugin.levelSource(0)->level(0), -180.0f);
    f.useBand(0, 1000.0f, 6.0f);
    // Gives band 1 a dynamic range, so that a level above the floor could move its gain. At -180
    // the live gain must stay 0, and the curve has to pass near the handles that show the static
    // gains.
    f.set(1).dynamicRange.setValue(-6.0f, 0);
    f.useBand(1, 100.0f, -3.0f);
    f.advance(100);
    gui::Bitmap target(&f.window->deviceBacking);
    target.setLogicalSize(900.0f, 480.0f);
    target.canvas->clip.assign(target.logicalRect());
    c.paint(target.canvas);
    EQController::ResultCurve* main = c.resultCurves[std::size_t(c.resultCurveForChannel(0))];
    for (int32_t b : {0, 1}) {
        EXPECT_EQ(f.band(b).liveDynamicGain, 0.0f);
        // At a Bell's centre the sum is its gain plus the other band's small share.
        const float x = f.band(b).handle.x;
        EXPECT_NEAR(main->yAt(x), f.band(b).handle.y, 4.0f) << b;
    }
}

// A running sketch hides the result curve without touching its visibilityAlpha, so the curve
// returns at its former strength when the mode goes back to off. The spectra keep running
// meanwhile.
TEST(ProductBinding, NoResultCurveWhileAStrokeRuns) {
    ProductFixture f;
    TarnController& c = f.c();
    f.useBand(0, 1000.0f, 6.0f);
    EQController::ResultCurve* main = c.resultCurves[std::size_t(c.resultCurveForChannel(0))];
    c.engine.setMode(EQSketchController::SketchRunning);
    EXPECT_EQ(c.resultCurveAlpha(main), 0);
    EXPECT_TRUE(c.spectraRunning());
    c.engine.setMode(EQSketchController::SketchOff);
    EXPECT_EQ(c.resultCurveAlpha(main), main->visibilityAlpha);
}

TEST(ProductBinding, FrequencyRangeChangeRemapsSpectralColumns) {
    ProductFixture f;
    TarnController& c = f.c();
    f.useBand(2, 800.0f, 0.0f);
    auto& tarn = static_cast<TarnController::TarnCurve&>(f.band(2));
    // Both flags are set by hand so that the range change has something to clear. Band 2 is in use
    // and must rebuild its map, while band 7 was never put to use and keeps its flag.
    tarn.mapBuilt = true;
    auto& unused = static_cast<TarnController::TarnCurve&>(f.band(7));
    unused.mapBuilt = true;
    c.maxFrequency.assign(14.0f);
    EXPECT_FALSE(tarn.mapBuilt);
    EXPECT_TRUE(unused.mapBuilt);
}

namespace {

// A full display with six used bands, no analyzer and no dynamics, settled.
struct ProductIdleDisplay : ProductFixture {
    // The gains cycle through -3, 0 and 3 dB, so the curves are not all flat. The 40 frames of 16
    // ms, 640 ms in all, let the fades from adding the bands run out before a test starts to
    // count.
    ProductIdleDisplay() : ProductFixture(1350.0f, 690.0f) {
        const float hz[6] = {60.0f, 220.0f, 900.0f, 2500.0f, 6000.0f, 12000.0f};
        for (int32_t b = 0; b < 6; ++b) useBand(b, hz[b], float(b % 3) * 3.0f - 3.0f);
        for (int32_t i = 0; i < 40; ++i) advance(16);
    }
};

} // namespace

TEST(ProductFrames, IdleFrameRepaintsButRecomputesAndAllocatesNothing) {
    ProductIdleDisplay f;
    TarnController& c = f.c();
    EXPECT_TRUE(c.isRegisteredForFrames()); // every band has a level source
    gui::Bitmap target(&f.window->deviceBacking);
    target.setLogicalSize(1350.0f, 690.0f);
    target.canvas->clip.assign(target.logicalRect());
    // A first paint outside the count fills whatever is built on demand. The ten measured rounds
    // then show the steady state.
    c.paint(target.canvas);
    const int32_t computations = c.responseComputations;
    std::size_t allocations = 0;
    for (int32_t i = 0; i < 10; ++i) {
        // A new scope for each round keeps the count to tick() and paint(), so the test's own
        // checks are not included.
        testsupport::AllocationScope scope;
        c.tick();
        c.paint(target.canvas);
        allocations += scope.count();
    }
    EXPECT_EQ(c.responseComputations, computations);
    EXPECT_EQ(allocations, 0u);
}

// Sets the clock and calls the animator directly, so the scope holds nothing but the animation
// step. The first stage starts inside the assign, before any scope exists. The 60 steps make 960
// ms, past the 800 ms of both stages.
TEST(ProductFrames, AppearanceAnimationStepsAllocateNothing) {
    ProductIdleDisplay f;
    TarnController& c = f.c();
    eqcontrollertest::EventCounter insets(c.insetAnimationStarted);
    c.controllerMode.assign(EQSketchController::CompactDisplay);
    int32_t allocatingSteps = 0;
    for (int32_t i = 0; i < 60; ++i) {
        f.clock.now += 16;
        const int32_t stagesBefore = insets.count;
        testsupport::AllocationScope scope;
        f.clockAnimator->onTick();
        // Only the step that starts the second stage may set up its animations.
        if (scope.count() > 0) {
            ++allocatingSteps;
            EXPECT_EQ(insets.count, stagesBefore + 1) << "step " << i;
        }
    }
    EXPECT_LE(allocatingSteps, 1);
    EXPECT_EQ(insets.count, 1);
    EXPECT_EQ(c.topInset.value, 0.0f);
}

TEST(ProductFrames, SpectralFramesRedrawTheBandsEachTick) {
    ProductIdleDisplay f;
    TarnController& c = f.c();
    EQParameterSet& s = f.set(2);
    s.spectralEnabled.setValue(1.0f, 0);
    s.dynamicRange.setValue(-12.0f, 0);
    // The two values above were written straight to the parameters, and this one call with -1
    // tells the controller about both.
    c.parameterChanged(-1);
    f.advance(16);
    ProductFrame frame;
    frame.bins.assign(64, 0.5f);
    frame.lowest = 5.0f;
    frame.binWidth = 0.15f;
    gui::Bitmap target(&f.window->deviceBacking);
    target.setLogicalSize(1350.0f, 690.0f);
    target.canvas->clip.assign(target.logicalRect());
    // A stale band looks for frames every 200 ms; once it runs, every tick
    // redraws the bands.
    int32_t redrawingTicks = 0;
    for (int32_t i = 0; i < 30; ++i) {
        // Each stored frame gets a new position, 1000 to 1029, so it can be told from the one
        // before.
        frame.position = 1000 + i;
        f.storeFrame(2, frame);
        const int32_t before = c.responseComputations;
        f.advance(16);
        c.paint(target.canvas);
        // By tick 20 more than 320 ms have passed, beyond the 200 ms between looks of a stale
        // band. Earlier ticks may or may not redraw, but the ten from 20 to 29 must, and they
        // alone meet the minimum checked after the loop.
        if (i >= 20) { EXPECT_GT(c.responseComputations, before) << i; }
        redrawingTicks += c.responseComputations > before ? 1 : 0;
    }
    EXPECT_GE(redrawingTicks, 10);
    // Frames stop: after the stale time the display settles again.
    for (int32_t i = 0; i < 70; ++i) {
        f.advance(16);
        c.paint(target.canvas);
    }
    EXPECT_TRUE(static_cast<TarnController::TarnCurve&>(f.band(2)).spectralStale());
    const int32_t settled = c.responseComputations;
    // Another 200 ms gives the stale band time for a further look. Finding no new frame, it must
    // not cause a recomputation.
    f.advance(200);
    c.paint(target.canvas);
    EXPECT_EQ(c.responseComputations, settled);
}
