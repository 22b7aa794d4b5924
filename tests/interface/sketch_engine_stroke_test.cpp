// Strokes over the display: where bands begin, what shape they take, how
// they are refitted as the pointer moves, and what moving back removes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "sketch_engine_fixture.h"

using namespace sketchtest;

namespace {

// The points of a straight stroke of `length` pixels at `dbPerOctave`,
// rising to the right and ending at `end`.
void layStraightStroke(SketchEngineFixture& f, gui::Point end, float dbPerOctave, float length) {
    EQSketchEngine& e = f.engine();
    const float s = f.pixelSlope(dbPerOctave);
    const float dx = length / std::sqrt(1.0f + s * s);
    e.points.clear();
    for (int32_t i = 0; i <= 40; ++i) {
        const float t = float(i) / 40.0f;
        e.points.push_back({end.x - dx * (1.0f - t), end.y + s * dx * (1.0f - t), 0});
    }
    e.bandStart = 0;
    f.c->pointer = end;
}

} // namespace

TEST(SketchEngineStroke, LowCutFollowsTheRisingStroke) {
    SketchEngineFixture f;
    const float ys = f.c->shelfLimitRow();
    const gui::Point start(40.0f, ys + 15.0f);
    ASSERT_LT(start.y, 400.0f - f.c->edgeZone(10));

    f.beginStroke(start);
    ASSERT_EQ(f.usedBands(), 1);
    EXPECT_EQ(f.band(0).shape(), kLowCut);
    EXPECT_EQ(f.band(0).slope(), 1.0f);
    EXPECT_NEAR(f.responseAt(0, start.x), f.gainAt(start.y), 0.1f) << "12 dB/oct through the start point";

    // Rising at 26 dB/oct: the slope settles at 3 (24 dB/oct) and the cut
    // keeps its response through the pointer while it is below -4 dB.
    const float s = f.pixelSlope(26.0f);
    const float minus4 = f.rowOf(-4.0f);
    gui::Point p = start;
    while (p.y - s > minus4 + 2.0f) {
        p = gui::Point(p.x + 1.0f, p.y - s);
        f.strokeTo(p);
        ASSERT_TRUE(f.engine().bandActive);
        ASSERT_NEAR(f.responseAt(0, p.x), f.gainAt(p.y), 0.1f) << p.x;
    }
    EXPECT_EQ(f.band(0).slope(), 3.0f);

    // Above -4 dB the frequency stays; within tol of the row the band ends.
    f.strokeTo(gui::Point(p.x + 1.0f, minus4 - 2.0f));
    const float frequency = f.band(0).copies[Curve::FrequencySlot];
    f.strokeTo(gui::Point(p.x + 2.0f, minus4 - 4.0f));
    EXPECT_EQ(f.band(0).copies[Curve::FrequencySlot], frequency);
    f.strokeAlong(gui::Point(p.x + 8.0f, f.y0() + f.tol() - 1.0f));
    EXPECT_FALSE(f.engine().bandActive);
    EXPECT_EQ(f.usedBands(), 1);

    // What follows in the low shelf zone is a bell: only the first band may
    // be a low shelf or low cut.
    ASSERT_LT(f.c->pointer.x + 10.0f, f.xOfHz(40.0f));
    f.strokeAlong(gui::Point(f.c->pointer.x + 10.0f, f.y0() - 60.0f));
    ASSERT_EQ(f.usedBands(), 2);
    EXPECT_EQ(f.band(1).shape(), kBell);
}

TEST(SketchEngineStroke, CutSlopeStepsOnlyPastWholeValues) {
    SketchEngineFixture f;
    f.engine().setMode(EQSketchEngine::Stroking);
    f.c->leftButtonDown = true;
    const float length = 3.0f * std::clamp(0.085f * 400.0f, 10.0f, 70.0f) + 10.0f;
    struct Case {
        float current;
        float dbPerOctave; // slope value dB/6 - 1 up to 36 dB/oct
        float expected;
    };
    const Case cases[] = {
        {1, 26, 3},  // 3.33 has passed 2 and 3
        {1, 28, 3},  // 3.67 has passed 3, not yet 4
        {3, 28, 3},  // no flip around 3.5
        {3, 32, 4},  // 4.33
        {4, 22, 3},  // 2.67 passed 3 on the way down
        {4, 26, 4},  // 3.33 has not passed 3
        {1, 11, 1},  // 0.83 has not passed 0
        {1, 5, 0},   // -0.17: a low cut may drop to 6 dB/oct
        {2, 8, 1},   // 0.33 passed 1 going down
        {8, 200, 8}, // beyond 96 dB/oct: brickwall, held at 8
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.current) + " at " + std::to_string(k.dbPerOctave) + " dB/oct");
        layStraightStroke(f, gui::Point(450.0f, f.rowOf(-8.0f)), k.dbPerOctave, length);
        float frequency = 10.0f, slope = k.current;
        f.engine().fitCutSlope(kLowCut, frequency, slope);
        EXPECT_EQ(slope, k.expected);
    }
    // A stroke too short or too flat for an estimate gives 12 dB/oct; a
    // high cut never goes below it.
    layStraightStroke(f, gui::Point(450.0f, f.rowOf(-8.0f)), 26.0f, 20.0f);
    float frequency = 10.0f, slope = 5.0f;
    f.engine().fitCutSlope(kLowCut, frequency, slope);
    EXPECT_EQ(slope, 1.0f);
    layStraightStroke(f, gui::Point(450.0f, f.rowOf(-8.0f)), 5.0f, length);
    slope = 1.0f;
    f.engine().fitCutSlope(kHighCut, frequency, slope);
    EXPECT_EQ(slope, 1.0f);
}

TEST(SketchEngineStroke, VerticalStrokeIsBrickwallClampedForTheCut) {
    SketchEngineFixture f;
    EXPECT_EQ(f.c->pixelSlopeToSlopeValue(sketchSlope({100.0f, 300.0f}, {100.0f, 200.0f})), 9.0f);
    EXPECT_EQ(f.c->pixelSlopeToSlopeValue(NAN), 9.0f);

    const float ys = f.c->shelfLimitRow();
    f.beginStroke(gui::Point(100.0f, ys + 20.0f));
    ASSERT_EQ(f.band(0).shape(), kLowCut);
    f.strokeTo(gui::Point(100.001f, ys - 40.0f));
    EXPECT_EQ(f.band(0).slope(), 8.0f);
    EXPECT_TRUE(std::isfinite(f.band(0).copies[Curve::FrequencySlot]));
}

TEST(SketchEngineStroke, NothingStartsNearTheRow) {
    // Within tol of the 0 dB row no band starts; leaving it starts a band
    // with the settings of the recent segment's start.
    SketchEngineFixture f;
    f.beginStroke(gui::Point(300.0f, f.y0()));
    f.strokeAlong(gui::Point(400.0f, f.y0() + f.tol() * 0.5f));
    EXPECT_EQ(f.usedBands(), 0);
    EXPECT_FALSE(f.engine().bandActive);
    f.strokeAlong(gui::Point(420.0f, f.y0() - 2.0f * f.tol()));
    ASSERT_EQ(f.usedBands(), 1);
    EXPECT_EQ(f.band(0).shape(), kBell);
}

TEST(SketchEngineStroke, BellEndsWhereTheStrokeTurnsBack) {
    struct Case {
        float turnSlope; // rise per pixel after the dip
        bool newBand;
    };
    for (const Case k : {Case{0.4f, false}, Case{1.0f, true}}) {
        SCOPED_TRACE(k.turnSlope);
        SketchEngineFixture f;
        const float y0 = f.y0();
        f.beginStroke(gui::Point(300.0f, y0));
        f.strokeAlong(gui::Point(360.0f, y0 - 100.0f));
        ASSERT_EQ(f.usedBands(), 1);
        ASSERT_EQ(f.band(0).shape(), kBell);
        // Down from the peak, but not back to the row, then up again.
        f.strokeAlong(gui::Point(400.0f, y0 - 40.0f));
        ASSERT_TRUE(f.engine().bandActive);
        EXPECT_NEAR(f.band(0).copies[Curve::FrequencySlot], f.c->frequencyForX(360.0f), 1e-4f);
        EXPECT_NEAR(f.band(0).copies[Curve::GainSlot], f.gainAt(y0 - 100.0f), 1e-3f);
        f.strokeAlong(gui::Point(420.0f, y0 - 40.0f - 20.0f * k.turnSlope));
        EXPECT_EQ(!f.engine().bandActive || f.usedBands() == 2, k.newBand);
        f.strokeAlong(gui::Point(440.0f, y0 - 40.0f - 40.0f * k.turnSlope));
        EXPECT_EQ(f.usedBands(), k.newBand ? 2 : 1);
    }
}

TEST(SketchEngineStroke, BellIntoTheRightEdgeBecomesHighShelfThenHighCut) {
    SketchEngineFixture f;
    const float y0 = f.y0();
    f.beginStroke(gui::Point(640.0f, y0));
    f.strokeAlong(gui::Point(700.0f, y0 - 80.0f));
    ASSERT_EQ(f.usedBands(), 1);
    ASSERT_EQ(f.band(0).shape(), kBell);
    // Level past 0.8 W, within 10 px of the peak.
    f.strokeAlong(gui::Point(760.0f, y0 - 75.0f));
    EXPECT_EQ(f.band(0).shape(), kHighShelf);
    // Nothing follows a high shelf, even back at the row and away again.
    f.strokeAlong(gui::Point(800.0f, y0));
    f.strokeAlong(gui::Point(820.0f, y0 - 60.0f));
    EXPECT_EQ(f.usedBands(), 1);
    EXPECT_TRUE(f.engine().bandActive);
    // Below the shelf limit the shelf cannot hold: a high cut.
    f.strokeAlong(gui::Point(880.0f, f.c->shelfLimitRow() + 10.0f));
    EXPECT_EQ(f.band(0).shape(), kHighCut);
    EXPECT_EQ(f.usedBands(), 1);
}

TEST(SketchEngineStroke, BellCompensatesForTheBandsBeforeIt) {
    // A second bell on top of a first one's skirt gets half of what the
    // first adds at the pointer taken off its own gain.
    SketchEngineFixture f;
    const float y0 = f.y0();
    f.beginStroke(gui::Point(300.0f, y0));
    f.strokeAlong(gui::Point(340.0f, y0 - 100.0f));
    f.strokeAlong(gui::Point(370.0f, y0 - 60.0f));
    f.strokeAlong(gui::Point(400.0f, y0 - 120.0f));
    f.strokeAlong(gui::Point(410.0f, y0 - 150.0f));
    ASSERT_EQ(f.usedBands(), 2);
    const float first = f.responseAt(0, f.c->pointer.x);
    const gui::Point e = f.engine().strokeExtremum();
    EXPECT_NEAR(f.band(1).copies[Curve::GainSlot], f.gainAt(e.y) - first / 2.0f, 0.05f);
}

TEST(SketchEngineStroke, MovingBackRemovesTheBandsRightOfThePointer) {
    SketchEngineFixture f;
    const float y0 = f.y0();
    f.beginStroke(gui::Point(100.0f, y0));
    // Three bells, each ended by a return to the row.
    for (float x : {100.0f, 300.0f, 500.0f}) {
        f.strokeAlong(gui::Point(x + 50.0f, y0 - 80.0f));
        f.strokeAlong(gui::Point(x + 150.0f, y0));
    }
    ASSERT_EQ(f.usedBands(), 3);
    const float turn = f.c->pointer.x;
    const float column2 = float(int32_t(f.c->xForFrequency(f.band(2).copies[Curve::FrequencySlot])));
    const float column1 = float(int32_t(f.c->xForFrequency(f.band(1).copies[Curve::FrequencySlot])));

    // Within 4 px of the turn nothing goes, even past a dot column.
    f.strokeTo(gui::Point(turn - 3.0f, y0));
    EXPECT_EQ(f.usedBands(), 3);
    EXPECT_EQ(f.engine().turnX, turn);
    // Left of the last dot column minus 40 px that band goes.
    f.strokeTo(gui::Point(column2 - 41.0f, y0));
    EXPECT_EQ(f.usedBands(), 2);
    EXPECT_EQ(f.band(2).enableState(), Curve::Unused);
    f.strokeTo(gui::Point(column1 - 39.0f, y0));
    EXPECT_EQ(f.usedBands(), 2);
    // Points right of the pointer are dropped.
    EXPECT_LT(f.engine().points.back().x, column1 - 38.0f);
    // x 0 removes every band.
    f.strokeTo(gui::Point(0.0f, y0));
    EXPECT_EQ(f.usedBands(), 0);
}

TEST(SketchEngineStroke, BandsAfterTheFirstRemovedOneGoToo) {
    // Removal runs in slot order: once one band goes, every later slot goes,
    // whatever its column.
    SketchEngineFixture f;
    const float y0 = f.y0();
    f.beginStroke(gui::Point(200.0f, y0));
    f.strokeAlong(gui::Point(250.0f, y0 - 80.0f));
    f.strokeAlong(gui::Point(350.0f, y0));
    f.strokeAlong(gui::Point(400.0f, y0 - 80.0f));
    f.strokeAlong(gui::Point(500.0f, y0));
    ASSERT_EQ(f.usedBands(), 2);
    // Put band 0 right of band 1, as a stroke that ran there would.
    f.band(0).setParameter(Curve::FrequencySlot, f.c->frequencyForX(480.0f), Curve::NoGesture);
    f.strokeTo(gui::Point(430.0f, y0));
    EXPECT_EQ(f.usedBands(), 0);
}

TEST(SketchEngineStroke, PointsOutsideTheDisplayAreNotStored) {
    SketchEngineFixture f;
    f.beginStroke(gui::Point(100.0f, f.y0()));
    const std::size_t n = f.engine().points.size();
    for (gui::Point p : {gui::Point(120.0f, -1.0f), gui::Point(130.0f, 400.0f), gui::Point(900.0f, 100.0f)})
        f.strokeTo(p);
    EXPECT_EQ(f.engine().points.size(), n);
}

TEST(SketchEngineStroke, FullBandTableRetriesOnTheNextMove) {
    SketchEngineFixture f;
    for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) f.useBand(b, 20.0f + float(b), 0.0f);
    ASSERT_EQ(f.usedBands(), TarnParameters::kBandCount);
    const float y0 = f.y0();
    f.beginStroke(gui::Point(300.0f, y0));
    f.strokeAlong(gui::Point(360.0f, y0 - 100.0f));
    EXPECT_FALSE(f.engine().bandActive);
    EXPECT_TRUE(f.engine().newBandPending);
    EXPECT_EQ(f.usedBands(), TarnParameters::kBandCount);

    f.band(7).setEnableState(Curve::Unused);
    f.strokeTo(gui::Point(361.0f, y0 - 101.0f));
    EXPECT_TRUE(f.engine().bandActive);
    EXPECT_EQ(f.band(7).shape(), kBell);
}

TEST(SketchEngineStroke, LongBackAndForthStrokeStaysBounded) {
    SketchEngineFixture f;
    const float y0 = f.y0();
    f.beginStroke(gui::Point(1.0f, y0));
    const std::size_t capacity = f.engine().points.capacity();
    float x = 1.0f, dx = 7.0f;
    for (int32_t i = 0; i < 100000; ++i) {
        x += dx;
        if (x > 898.0f || x < 1.0f) {
            dx = -dx;
            x += 2.0f * dx;
        }
        f.c->pointer = gui::Point(x, y0 + 90.0f * std::sin(float(i) * 0.05f));
        f.engine().addPoint(f.c->pointer, f.engine().now());
        f.step();
        ASSERT_LE(f.engine().points.size(), 900u);
    }
    EXPECT_EQ(f.engine().points.capacity(), capacity);
    EXPECT_LE(f.usedBands(), TarnParameters::kBandCount);
}
