/*
 * Checks the arc knob at three stages: the step ranges it computes for arc and cap, the alpha mask
 * that shows the arc, and the pixels finally drawn. The fixture gives each image its own solid
 * colour, so a sampled pixel tells which image is visible there. Sample points are derived from
 * knob values through the knob's own angle mapping. Tests draw the tree before they read the mask
 * or the target, since a changed property shows up only after a draw.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "button_fixture.h"
#include "gui/bitmap.h"
#include "gui/widgets/arc_knob.h"
#include "kit_fakes.h"
#include "knob_checks.h"
#include "widget_kit.h"

namespace widgettest {
namespace {

using gui::ArcKnob;
using gui::Color;
using gui::Point;
using gui::Rect;

constexpr Color kArcBlue{0, 0, 255, 255};
constexpr Color kArcYellow{255, 255, 0, 255};
constexpr Color kIndicator{255, 255, 255, 255};
// Knobs sit at (20, 30) and measure 40 x 40.
constexpr Point kArcKnobOrigin{20, 30};
// The origin plus half the size: 20 + 20 and 30 + 20.
constexpr Point kCentre{40, 50};

// Takes a parameterised base so that ArcKnobLooks can hand its scale to the constructor. The
// TEST_F tests use the default scale of 1 and must not call GetParam().
struct ArcKnobTest : ::testing::TestWithParam<float> {
    explicit ArcKnobTest(float scale = 1.0f) : target(&kit.ui->deviceBacking) {
        kit.ui->deviceBacking.setSystemScale(scale);
        const int32_t background = addSolidBitmap(*kit.ui, 40, 40, kNormalRed);
        const int32_t backgroundHover = addSolidBitmap(*kit.ui, 40, 40, kHoverGreen);
        const int32_t arc = addSolidBitmap(*kit.ui, 40, 40, kArcBlue);
        const int32_t arcHover = addSolidBitmap(*kit.ui, 40, 40, kArcYellow);
        style = new ArcKnob::ArcStyle(kit.ui.get());
        style->setBitmaps(background, backgroundHover, arc, arcHover);
        // About half opacity, so the resting centre can be told from the fully opaque one under
        // the mouse.
        style->centreAlpha.assign(128);
    }

    // With a maximum of 1000 one step is a thousandth of the range, so a fraction such as 0.02
    // reads as 20 steps in the expectations.
    ArcKnob* makeKnob(int32_t value = 500) {
        auto* k = new ArcKnob(kit.ui.get(), kit.animator.get(), style);
        k->setPosition(kArcKnobOrigin);
        k->parent.set(kit.root);
        k->maximum.assign(1000);
        k->defaultValue.assign(500);
        k->value.assign(value);
        return k;
    }

    // Where value v's ray crosses the radius, in root coordinates.
    static Point alongRay(const ArcKnob* k, int32_t v, float radius = 12) {
        // The angle is in turns, clockwise from straight up, hence sine for x and minus cosine for
        // y, which grows downwards. A quarter turn at radius 12 gives (52, 50).
        const double a = k->valueToAngle(v) * 2.0 * 3.14159265358979323846;
        return Point(kCentre.x + float(std::sin(a) * radius), kCentre.y - float(std::cos(a) * radius));
    }

    int32_t maskAlpha(const ArcKnob* k, int32_t v) {
        // The mask has its own origin at the knob's corner, so the root position is taken off
        // first.
        return k->mask()->readPixel(alongRay(k, v) - kArcKnobOrigin).alpha;
    }

    // Redraws before reading. Further points of the same picture can then be read from target
    // directly.
    Color pixel(Point p) {
        drawTree(*kit.ui, target);
        return target.readPixel(p);
    }

    // Must stay declared before target, which is constructed from this kit's device backing.
    WidgetKit kit;
    gui::Bitmap target;
    ArcKnob::ArcStyle* style;
};

struct ArcKnobLooks : ArcKnobTest {
    ArcKnobLooks() : ArcKnobTest(GetParam()) {}
};

TEST_F(ArcKnobTest, ArcSpansFromTheOriginTheMinimumArcAndTheCap) {
    struct Case {
        const char* what;
        int32_t origin, value;
        float cap, gap;
        int32_t start, end, capLow, capHigh;
    };
    // An origin of -1 means the default value, 500 here. The minimum arc is 4 steps: laid around
    // 500 it gives 498 and 502, and from origin 0 it stretches value 1 to 4. With a cap of 0.02
    // and a gap of 0.01 at value 600, the cap covers 580 to 600 and the arc stops 10 steps earlier
    // at 570. From origin 1000 this is mirrored: cap 400 to 420, arc down to 430.
    const Case cases[] = {
        {"centred on the default", -1, 500, 0, 0, 502, 498, 0, 0},
        {"default to the top", -1, 1000, 0, 0, 498, 1000, 0, 0},
        {"default downwards", -1, 0, 0, 0, 502, 0, 0, 0},
        {"minimum arc from an origin", 0, 1, 0, 0, 0, 4, 0, 0},
        {"minimum arc at the top", 1000, 999, 0, 0, 1000, 996, 0, 0},
        {"cap and gap", 0, 600, 0.02f, 0.01f, 0, 570, 580, 600},
        {"cap and gap downwards", 1000, 400, 0.02f, 0.01f, 1000, 430, 400, 420},
    };
    ArcKnob* k = makeKnob();
    for (const Case& c : cases) {
        k->arcOrigin.assign(c.origin);
        k->value.assign(c.value);
        k->capWidth.assign(c.cap);
        k->gap.assign(c.gap);
        const auto s = k->arcSpans();
        EXPECT_EQ(s.start, c.start) << c.what;
        EXPECT_EQ(s.end, c.end) << c.what;
        EXPECT_EQ(s.cap, c.cap > 0) << c.what;
        // The cap's bounds are compared only where the case has a cap.
        if (c.cap > 0) {
            EXPECT_EQ(s.capLow, c.capLow) << c.what;
            EXPECT_EQ(s.capHigh, c.capHigh) << c.what;
        }
    }
}

TEST_F(ArcKnobTest, FractionsOutsideAnyRangeClampBeforeBecomingSteps) {
    ArcKnob* k = makeKnob();
    k->arcOrigin.assign(0);
    k->value.assign(10);
    // Converting NaN or a float beyond the integer's range to an integer is undefined in C++, so
    // the clamp has to come first. NaN also fails every ordered comparison, which a simple min and
    // max can let through.
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f}) {
        k->minArc.assign(bad);
        k->capWidth.assign(bad);
        k->gap.assign(bad);
        const auto s = k->arcSpans();
        EXPECT_GE(s.end, 0);
        EXPECT_LE(s.end, 1000);
        EXPECT_GE(s.capLow, 0);
        EXPECT_LE(s.capHigh, 1000);
        // Draws as well, so the mask is built from the same extreme values.
        pixel(kCentre);
    }
}

TEST_F(ArcKnobTest, MaskFillsTheArcOnlyAndIsReusedUntilTheValueMoves) {
    ArcKnob* k = makeKnob(600);
    k->arcOrigin.assign(0);
    pixel(kCentre);
    // 180 degrees of arc: two wedges meeting at the middle of the range.
    for (int32_t v : {60, 250, 480, 520, 560}) EXPECT_EQ(maskAlpha(k, v), 255) << v;
    // The arc ends at 600; the nearest samples, 560 and 620, keep clear of its soft edge.
    for (int32_t v : {620, 800, 980}) EXPECT_EQ(maskAlpha(k, v), 0) << v;
    EXPECT_EQ(k->mask()->readPixel(Point(20, 36)).alpha, 0) << "the gap at the bottom";

    // An unchanged value keeps the mask as it is.
    gui::Bitmap* mask = k->mask();
    // Paints a mark into the mask at 900, beyond the arc. It survives only as long as the mask is
    // not rebuilt, which makes reuse visible.
    const Point mark = alongRay(k, 900) - kArcKnobOrigin;
    mask->fillRect(Rect(mark.x - 1, mark.y - 1, mark.x + 1, mark.y + 1), Color{255, 255, 255, 255});
    // Forces a repaint, so a surviving mark shows that the mask was reused and not merely that
    // nothing was drawn.
    k->invalidate();
    pixel(kCentre);
    EXPECT_EQ(maskAlpha(k, 900), 255);
    // A single step is enough to require a new mask, which wipes the mark.
    k->value.assign(601);
    pixel(kCentre);
    EXPECT_EQ(maskAlpha(k, 900), 0) << "rebuilt for the new value";
    k->value.assign(1);
    pixel(kCentre);
    EXPECT_EQ(maskAlpha(k, 300), 0);
    // Half the range is 500 steps, so 300 now lies inside the arc although the value is still 1.
    // The mask must therefore depend on this property as well as on the value.
    k->minArc.assign(0.5f);
    pixel(kCentre);
    EXPECT_EQ(maskAlpha(k, 300), 255) << "rebuilt for a new minimum arc too";
}

TEST_F(ArcKnobTest, LongArcWithAFullSweepStopsAtItsEnd) {
    ArcKnob* k = makeKnob(450);
    // The range now fills the whole circle at 0.36 degrees a step, so value 450 ends the arc 162
    // degrees from its start. The samples at 420 and 480 lie about 11 degrees to either side of
    // that end.
    k->sweep.assign(360);
    k->arcOrigin.assign(0);
    pixel(kCentre);
    for (int32_t v : {30, 200, 420}) EXPECT_EQ(maskAlpha(k, v), 255) << v;
    for (int32_t v : {480, 700}) EXPECT_EQ(maskAlpha(k, v), 0) << v << ": past the value";
}

TEST_P(ArcKnobLooks, ArcImageShowsThroughTheMaskAndTheCentreFades) {
    const int32_t centre = addSolidBitmap(*kit.ui, 6, 6, Color{0, 0, 0, 255});
    ArcKnob* k = makeKnob(800);
    k->arcOrigin.assign(0);
    k->centreImage.bitmap = kit.ui->bitmapList->bitmaps[std::size_t(centre)];
    EXPECT_TRUE(sameColour(pixel(alongRay(k, 300)), kArcBlue));
    EXPECT_TRUE(sameColour(target.readPixel(alongRay(k, 900)), kNormalRed)) << "beyond the arc: the background";
    EXPECT_EQ(k->centreAlpha.value, 128) << "from the style";
    // Two pixels right and down is inside the 6 x 6 centre image and well within the arc's
    // sampling radius of 12.
    const Color c = target.readPixel(kCentre + Point(2, 2)); // off the arc
    // 255 x (1 - 128 / 255) leaves 127 of the red.
    EXPECT_NEAR(c.red, 127, 2) << "black at 128 over red";

    // Forces the highlighted look without the mouse; Automatic then hands the choice back to
    // hovering, which is tested next.
    k->paintState.assign(gui::PaintState::Highlighted);
    EXPECT_TRUE(sameColour(pixel(alongRay(k, 300)), kArcYellow));
    k->paintState.assign(gui::PaintState::Automatic);
    kit.move(kCentre);
    // The hover look arrives over several frames, so enough of them run for it to be complete.
    for (int i = 0; i < 30; ++i) kit.frame();
    EXPECT_TRUE(sameColour(pixel(alongRay(k, 300)), kArcYellow)) << "the hover look";
    EXPECT_TRUE(sameColour(target.readPixel(kCentre + Point(2, 2)), Color{0, 0, 0, 255}))
        << "the centre at full opacity";
    EXPECT_TRUE(sameColour(target.readPixel(alongRay(k, 900)), kHoverGreen));
}

TEST_P(ArcKnobLooks, IndicatorTurnsWithTheValue) {
    const int32_t bar = addSolidBitmap(*kit.ui, 40, 40, Color{0, 0, 0, 0});
    gui::Bitmap* b = kit.ui->bitmapList->bitmaps[std::size_t(bar)];
    b->clear();
    // A bar 4 wide from the top edge to the centre, on a transparent ground. Only a picture this
    // lopsided reveals a rotation.
    b->fillRect(Rect(18, 0, 22, 20), kIndicator);
    style->indicatorNormal.bitmap = b;
    ArcKnob* k = makeKnob(500);
    // 500 is the middle of the range and points straight up, so the bar is seen unrotated 15 above
    // the centre.
    EXPECT_TRUE(sameColour(pixel(kCentre + Point(0, -15)), kIndicator));
    // A quarter turn clockwise must move the bar to the right of the centre and leave the place
    // above it empty.
    k->value.assign(k->angleToValue(0.25));
    EXPECT_TRUE(sameColour(pixel(kCentre + Point(15, 0)), kIndicator));
    EXPECT_FALSE(sameColour(target.readPixel(kCentre + Point(0, -15)), kIndicator));
    style->indicatorNormal.bitmap = kit.ui->defaultBitmap;
}

// The fractional scale makes the 40-unit images 50 pixels wide, so logical and device sizes
// differ.
INSTANTIATE_TEST_SUITE_P(Scales, ArcKnobLooks, ::testing::Values(1.0f, 1.25f));

TEST_F(ArcKnobTest, NeverGrabsTheRingAndDisablesItsDependents) {
    ArcKnob* k = makeKnob(500);
    // Presses exactly on the arc at the current value, where grabbing the ring would show; the
    // drag must still be the linear one.
    const Point ring = alongRay(k, 500);
    kit.move(ring);
    EXPECT_EQ(k->hoverStateValue(), gui::Knob::HoverInside);
    kit.press(ring);
    EXPECT_EQ(k->dragState(), gui::Knob::DragLinear);
    kit.clock.advance(20);
    kit.move(ring + Point(0, -10));
    // Moving up by 10 raises the value, as in any linear drag.
    EXPECT_GT(k->value.value, 500);
    kit.release(ring + Point(0, -10));

    auto* other = kit.place(new gui::Control(kit.ui.get()), Rect(0, 0, 5, 5));
    // A dependent follows the knob's enabled state in both directions.
    k->addDependent(other);
    k->enabled.assign(false);
    EXPECT_FALSE(other->enabled.value);
    k->enabled.assign(true);
    EXPECT_TRUE(other->enabled.value);
}

TEST_F(ArcKnobTest, KnobWithoutBitmapsHasNoSizeAndPaintsNothing) {
    // This style gets no bitmaps, so the knob has nothing to take its size from.
    auto* k = new ArcKnob(kit.ui.get(), kit.animator.get(), new ArcKnob::ArcStyle(kit.ui.get()));
    k->parent.set(kit.root);
    k->maximum.assign(1000);
    k->arcOrigin.assign(0);
    // Asks for a long arc, so the empty mask below comes from the missing size and not from an
    // empty range.
    k->value.assign(900);
    EXPECT_EQ(k->width.get(), 0.0f);
    pixel(kCentre);
    EXPECT_EQ(k->mask()->pixelWidth(), 0);
    EXPECT_EQ(k->indicatorCache(), nullptr);
}

TEST_F(ArcKnobTest, DragMovesRepaintAndIdleFramesAllocateNothing) {
    // Starts in the middle of the range, which leaves the drag room in both directions.
    expectDragAndIdleAllocateNothing(kit, target, makeKnob(500), kCentre);
}

} // namespace
} // namespace widgettest
