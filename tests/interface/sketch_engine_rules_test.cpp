// The sketch's rules for a new band at a point (shape by zone, values from
// the point) and the cut frequency whose response passes through a point.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/filters/eq_filter.h"
#include "sketch_engine_fixture.h"

using namespace sketchtest;

namespace {

// A display that shows every zone: 10 Hz to 30 kHz.
class RulesFixture : public SketchEngineFixture {
public:
    RulesFixture() : SketchEngineFixture(900.0f, 400.0f, 10.0f, 30000.0f) {
        for (EQController::ResultCurve* r : c->resultCurves) r->update();
    }
    float phi(float x) const { return c->frequencyForX(x); }
};

} // namespace

TEST(SketchEngineRules, GeometryOfTheDisplay) {
    RulesFixture f;
    // Tolerance clamps to [14, 34] pixels around 0.045 H.
    const std::pair<float, float> tolerances[] = {{200.0f, 14.0f}, {400.0f, 18.0f}, {1000.0f, 34.0f}};
    for (auto [h, tol] : tolerances) {
        f.c->setBounds(0, 0, 900, h);
        EXPECT_FLOAT_EQ(f.c->curveHitTolerance(), tol) << h;
    }
    f.c->setBounds(0, 0, 900, 400);
    // No read-out and no bar: the whole height is usable, and -30 dB lies
    // off a +-12 dB display, so the limit is 0.6 of the way to the bottom.
    EXPECT_EQ(f.c->usableBottom(), 400.0f);
    EXPECT_FLOAT_EQ(f.c->shelfLimitRow(), f.y0() + 0.6f * (400.0f - f.y0()));
    // With a 60 dB range the -30 dB row is the nearer one.
    f.c->animatedRange = 60.0f;
    EXPECT_FLOAT_EQ(f.c->shelfLimitRow(), f.rowOf(-30.0f));
}

TEST(SketchEngineRules, ShapeAndValuesByStartPoint) {
    RulesFixture f;
    const float w = 900.0f, h = 400.0f, y0 = f.y0(), ys = f.c->shelfLimitRow();
    const float bottomZone = f.c->edgeZone(10);
    ASSERT_GT(bottomZone, 0.0f) << "the display is tall enough for a notch zone";
    ASSERT_GT(ys, y0 + 40.0f);
    ASSERT_LT(ys, h - bottomZone);

    struct Row {
        std::string name;
        gui::Point p;
        int32_t flags;
        int32_t shape;
        float octaves; // frequency minus the column's, for shelves and near cuts; NAN: not checked
    };
    const float above = y0 - 60.0f;
    const std::vector<Row> rows = {
        {"near the row left of 15 Hz", {f.xOfHz(12), y0 + 5}, 0, kLowCut, 0.0f},
        {"near the row right of 20 kHz", {f.xOfHz(25000), y0 - 5}, 0, kHighCut, 0.0f},
        {"near the row in the middle", {f.xOfHz(1000), y0 + 5}, 0, kBell, NAN},
        {"near, left of 40 Hz, within 12 px", {f.xOfHz(30), y0 - 5}, 0, kLowShelf, 0.0f},
        {"near, left of 40 Hz, beyond 12 px", {f.xOfHz(30), y0 - 15}, 0, kLowShelf, 1.0f},
        {"above, left of 40 Hz", {f.xOfHz(30), above}, 0, kLowShelf, 1.0f},
        {"above, middle", {f.xOfHz(1000), above}, 0, kBell, NAN},
        {"above, right of 10 kHz", {f.xOfHz(15000), above}, 0, kHighShelf, -1.0f},
        {"below the row, above the limit, right", {f.xOfHz(15000), y0 + 40}, 0, kHighShelf, -1.0f},
        {"below the limit, left two thirds", {0.66f * w, ys + 10}, 0, kLowCut, NAN},
        {"below the limit, right third", {0.68f * w, ys + 10}, 0, kHighCut, NAN},
        {"bottom zone, middle", {0.5f * w, h - 2}, 0, kNotch, NAN},
        {"bottom zone, left of 15 Hz", {f.xOfHz(12), h - 2}, 0, kLowCut, NAN},
        {"bottom zone, right of 20 kHz", {f.xOfHz(25000), h - 2}, 0, kHighCut, NAN},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const BandSettings s = f.c->newBandSettingsAt(r.p, r.flags, &f.band(0), StereoPlacement::kStereo, 1);
        EXPECT_EQ(s.shape, r.shape);
        EXPECT_EQ(s.slope, 1.0f);
        if (!std::isnan(r.octaves)) { EXPECT_NEAR(s.frequency, f.phi(r.p.x) + r.octaves, 1e-5f); }
        if (r.shape == kLowShelf || r.shape == kHighShelf || r.shape == kBell) {
            EXPECT_NEAR(s.gain, f.gainAt(r.p.y), 1e-4f);
            EXPECT_EQ(s.dynamicRange, 0.0f);
        }
        if (r.shape != kBell && r.shape != kNotch) { EXPECT_EQ(s.q, 1.0f); }
    }
}

TEST(SketchEngineRules, FlagsOfClickCreatedAndDynamicBands) {
    RulesFixture f;
    const gui::Point shelfPoint(f.xOfHz(30), f.y0() - 60.0f);
    const gui::Point bellPoint(f.xOfHz(1000), f.y0() - 60.0f);

    // Created by the display's own click: the display's settings, with Q 1
    // for a shelf and nothing moved by an octave.
    const BandSettings base = f.c->EQController::newBandSettingsAt(shelfPoint, 1, &f.band(0), 2, 1);
    const BandSettings clicked = f.c->newBandSettingsAt(shelfPoint, 1, &f.band(0), 2, 1);
    ASSERT_EQ(base.shape, kLowShelf);
    EXPECT_EQ(clicked.shape, base.shape);
    EXPECT_EQ(clicked.frequency, base.frequency);
    EXPECT_EQ(clicked.gain, base.gain);
    EXPECT_EQ(clicked.q, 1.0f);

    // Gain as dynamic range.
    for (gui::Point p : {shelfPoint, bellPoint}) {
        const BandSettings s = f.c->newBandSettingsAt(p, 4, &f.band(0), 2, 1);
        EXPECT_EQ(s.gain, 0.0f);
        EXPECT_NEAR(s.dynamicRange, f.gainAt(p.y), 1e-4f);
    }
}

TEST(SketchEngineRules, ShelfKeepsItsColumnWhileTheNewBandPreviewShows) {
    RulesFixture f;
    const gui::Point p(f.xOfHz(30), f.y0() - 60.0f);
    f.c->setNewBandPreview(0, p.x, false);
    const BandSettings s = f.c->newBandSettingsAt(p, 0, &f.band(0), 2, 1);
    EXPECT_EQ(s.shape, kLowShelf);
    EXPECT_NEAR(s.frequency, f.phi(p.x), 1e-5f);
}

TEST(SketchEngineRules, NoBottomZoneOnAShortDisplay) {
    // 0.1 of the way from the row to the bottom is 20 px or less: below the
    // shelf limit every point is a cut, down to the last row.
    SketchEngineFixture f(900.0f, 300.0f);
    ASSERT_LE(0.1f * (f.c->usableBottom() - f.y0()), 20.0f);
    EXPECT_EQ(f.c->edgeZone(10), 0.0f);
    EXPECT_EQ(f.c->newBandSettingsAt({450.0f, 299.0f}, 0, &f.band(0), 2, 1).shape, kLowCut);
}

// The cut's drawn response passes through the point it was fitted to.
TEST(SketchEngineRules, CutFrequencyPutsTheResponseThroughThePoint) {
    SketchEngineFixture f;
    struct Case {
        int32_t shape;
        float slope;
        gui::Point p;
    };
    const Case cases[] = {
        {kLowCut, 1.0f, {200.0f, f.rowOf(-6.0f)}},
        {kLowCut, 0.0f, {300.0f, f.rowOf(-10.0f)}},
        {kLowCut, 3.0f, {150.0f, f.rowOf(-3.0f)}},
        {kLowCut, 8.0f, {400.0f, f.rowOf(-11.0f)}},
        {kHighCut, 1.0f, {700.0f, f.rowOf(-6.0f)}},
        {kHighCut, 5.0f, {800.0f, f.rowOf(-9.0f)}},
        // At 0 dB or above the cut still passes the point's column, at -0.001 dB.
        {kLowCut, 1.0f, {300.0f, f.rowOf(3.0f)}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.shape) + " slope " + std::to_string(k.slope));
        const float fc = f.c->cutFrequencyThrough(k.shape, k.slope, k.p);
        Curve& b = f.band(0);
        b.setParameter(Curve::ShapeSlot, b.indexToValue(Curve::ShapeSlot, float(k.shape)), Curve::NoGesture);
        b.setParameter(Curve::SlopeSlot, b.indexToValue(Curve::SlopeSlot, k.slope), Curve::NoGesture);
        b.setParameter(Curve::FrequencySlot, fc, Curve::NoGesture);
        b.setParameter(Curve::QSlot, b.parameters[Curve::QSlot]->valueFromPlain(1.0f), Curve::NoGesture);
        EXPECT_NEAR(f.responseAt(0, k.p.x), std::min(f.gainAt(k.p.y), -0.001f), 0.1f);
    }
}

TEST(SketchEngineRules, SteepCutAtTwentyKilohertzStaysFinite) {
    // 96 dB/oct raises 20 kHz to a power far beyond a float's range: the
    // frequency must come from the log domain.
    SketchEngineFixture f;
    for (int32_t shape : {kHighCut, kLowCut}) {
        const gui::Point p(f.xOfHz(20000.0f), f.rowOf(-9.0f));
        const float got = f.c->cutFrequencyThrough(shape, 8.0f, p);
        const double m = std::floor(2.0 * double(filterOrderForSlope(AnalogFilterPrototype::Shape(shape), 8.0f)));
        const double g = double(f.gainAt(p.y));
        const double l = std::pow(10.0, -g / 10.0);
        const double f0 = double(f.c->frequencyForX(p.x));
        const double want = shape == kLowCut ? f0 + std::log2(l - 1.0) / m : f0 - std::log2(l - 1.0) / m;
        ASSERT_TRUE(std::isfinite(got));
        EXPECT_NEAR(got, want, 1e-4) << shape;
    }
}
