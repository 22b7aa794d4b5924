/*
 * Drives a knob through simulated mouse, wheel and clock input, then compares its value, drag
 * state, reported edits and drawn pixels with numbers worked out by hand. The fixture builds the
 * kit, plain bitmaps and a style, and makeKnob hangs a 0 to 1000 knob at 500 under the root. Kit
 * input uses window coordinates, while direct calls on the knob use points relative to its own
 * corner. Input order matters: a move sets the hover part, which helps decide whether the next
 * press turns the knob or drags it linearly. The drawing test runs at two scales.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gui/bitmap.h"
#include "gui/widgets/knob.h"
#include "button_fixture.h"
#include "kit_fakes.h"
#include "knob_checks.h"
#include "widget_kit.h"

namespace widgettest {
namespace {

using gui::Color;
using gui::Knob;
using gui::Point;
using gui::Rect;

constexpr Color kBar{0, 0, 255, 255};
// Knobs sit at (20, 30) and measure 40 x 40: the centre is at (40, 50).
constexpr Point kKnobOrigin{20, 30};
constexpr Point kKnobCentre{40, 50};

// Turns run clockwise from 12 o'clock, and y grows downwards, hence the minus before the cosine.
// With radius 12, 0 turns gives (40, 38) and 0.25 turns gives (52, 50), in window coordinates.
Point onCircle(double turns, float radius) {
    const double a = turns * 2.0 * 3.14159265358979323846;
    return Point(kKnobCentre.x + float(std::sin(a) * radius), kKnobCentre.y - float(std::cos(a) * radius));
}

// A 40 x 40 pointer: a bar from the top edge down to the centre.
int32_t addPointerBitmap(gui::UserInterface& ui) {
    const int32_t index = addSolidBitmap(ui, 40, 40, Color{0, 0, 0, 0});
    gui::Bitmap* b = ui.bitmapList->bitmaps[std::size_t(index)];
    b->clear();
    b->fillRect(Rect(18, 0, 22, 20), kBar);
    return index;
}

struct KnobTest : ::testing::TestWithParam<float> {
    // kit is declared before target because target is built from the kit's backing. The scale is
    // set before the bitmaps are made, and its default of 1 serves the plain TEST_F tests, which
    // have no parameter to read.
    explicit KnobTest(float scale = 1.0f) : target(&kit.ui->deviceBacking) {
        kit.ui->deviceBacking.setSystemScale(scale);
        background = addSolidBitmap(*kit.ui, 40, 40, kNormalRed);
        backgroundHover = addSolidBitmap(*kit.ui, 40, 40, kHoverGreen);
        pointer = addPointerBitmap(*kit.ui);
        style = new Knob::Style(kit.ui.get());
        style->setBitmaps(background, backgroundHover, pointer, pointer);
    }
    // The reset is a static call, so it reaches modifier state outside this fixture; a Ctrl or
    // Shift held in one test must not carry over to the next.
    ~KnobTest() override { gui::ValueControl::resetModifierKeys(); }

    Knob* makeKnob(Knob::Style* s = nullptr) {
        auto* k = new Knob(kit.ui.get(), kit.animator.get(), s ? s : style);
        k->setPosition(kKnobOrigin);
        k->parent.set(kit.root);
        k->maximum.assign(1000);
        k->defaultValue.assign(500);
        k->value.assign(500);
        k->listener = &listener;
        return k;
    }

    // A knob drawn only by its pointer: the ring is the hit area.
    Knob* makeRingKnob() {
        auto* ring = new Knob::Style(kit.ui.get());
        // Without a background there is no width to take the ring from, so the 18 that the usual
        // style derives is set by hand below.
        ring->setBitmaps(-1, -1, pointer, pointer);
        ring->outerRadius.assign(18);
        return makeKnob(ring);
    }

    // Redraws the tree before it reads. Tests that compare two points of one picture call this
    // once and then read target directly.
    Color pixel(Point p) {
        drawTree(*kit.ui, target);
        return target.readPixel(p);
    }

    WidgetKit kit;
    gui::Bitmap target;
    RecordingListener listener;
    int32_t background, backgroundHover, pointer;
    Knob::Style* style;
};

// The same at the parameter's backing scale.
struct KnobLooks : KnobTest {
    KnobLooks() : KnobTest(GetParam()) {}
};

TEST_F(KnobTest, StyleTakesItsRingFromTheBackgroundAndTintsPointers) {
    EXPECT_FLOAT_EQ(style->outerRadius.value, 18.0f) << "half the background's width less 2";
    EXPECT_EQ(style->bitmap(Knob::Style::SlotPointerRing), kit.ui->defaultBitmap);
    style->innerRadius.assign(5);
    style->margins.assign(Rect(1, 2, 3, 4));

    auto* tinted = new Knob::Style(kit.ui.get());
    tinted->copyTintedWith(*style, Color{255, 255, 0, 255}, Color{0, 255, 255, 255}, Color{0, 0, 0, 0},
                           Color{0, 0, 0, 0});
    EXPECT_EQ(tinted->bitmap(Knob::Style::SlotBackground), style->bitmap(Knob::Style::SlotBackground));
    const Point bar(20, 5);
    EXPECT_TRUE(sameColour(tinted->bitmap(Knob::Style::SlotPointer)->readPixel(bar), Color{255, 255, 0, 255}, 1));
    EXPECT_TRUE(sameColour(tinted->bitmap(Knob::Style::SlotPointerHover)->readPixel(bar), Color{0, 255, 255, 255}, 1));
    EXPECT_EQ(tinted->bitmap(Knob::Style::SlotPointer)->readPixel(Point(2, 2)).alpha, 0) << "clear stays clear";
    EXPECT_FLOAT_EQ(tinted->innerRadius.value, 5.0f);
    EXPECT_FLOAT_EQ(tinted->outerRadius.value, 18.0f);
    EXPECT_EQ(tinted->margins.value, Rect(1, 2, 3, 4));

    Knob* k = makeKnob(tinted);
    // The margins cut the 40 x 40 knob to (1, 2, 37, 36). The adjustment is then added to the four
    // edges, so it shifts the rectangle by one instead of shrinking it.
    k->contentAdjust.assign(Rect(1, 1, 1, 1));
    EXPECT_EQ(k->contentRect(), Rect(2, 3, 38, 37)) << "margins, then the adjustment";
}

double degrees(double turns) { return turns * 360.0; }

TEST_F(KnobTest, AnglesOfTheDefaultSweepAndTheGapAtTheBottom) {
    Knob* k = makeKnob();
    EXPECT_NEAR(degrees(k->valueToAngle(0)), 210.0, 1e-9);
    EXPECT_NEAR(degrees(k->valueToAngle(1000)), 150.0, 1e-9);
    EXPECT_NEAR(degrees(k->valueToAngle(500)), 0.0, 1e-9);
    struct Case {
        double deg;
        int32_t value;
    };
    // Angles in the gap snap to the nearer end, with the split at 180 degrees. On the sweep, 90
    // degrees is 240 past the start at 210, and 240 / 300 of 1000 is 800; -90 and 270 are the same
    // direction, 60 past the start, and give 200.
    for (Case c : {Case{150.5, 1000}, Case{179.5, 1000}, Case{180.5, 0}, Case{209.5, 0}, Case{90.0, 800},
                   Case{-90.0, 200}, Case{270.0, 200}})
        EXPECT_EQ(k->angleToValue(c.deg / 360.0), c.value) << c.deg;
    // Every value survives the trip through its angle.
    for (int32_t v = 0; v <= 1000; ++v) ASSERT_EQ(k->angleToValue(k->valueToAngle(v)), v);

    k->offset.assign(90);
    EXPECT_NEAR(degrees(k->valueToAngle(500)), 90.0, 1e-9) << "the middle turns with the offset";
    EXPECT_NEAR(degrees(k->valueToAngle(0)), 300.0, 1e-9);
}

TEST_F(KnobTest, SweepAndOffsetAreLimited) {
    Knob* k = makeKnob();
    struct Case {
        float sweep, offset, wantSweep, wantOffset;
    };
    for (Case c : {Case{0, -400, 1, -359}, Case{400, 400, 360, 359}, Case{180, -90, 180, -90}}) {
        k->sweep.assign(c.sweep);
        k->offset.assign(c.offset);
        EXPECT_EQ(k->sweep.value, c.wantSweep);
        EXPECT_EQ(k->offset.value, c.wantOffset);
    }
    // NaN fails ordinary comparisons, so a plain pair of limit checks could let it through. Which
    // limit it lands on is left open.
    k->sweep.assign(std::numeric_limits<float>::quiet_NaN());
    EXPECT_GE(k->sweep.value, 1.0f);
    EXPECT_LE(k->sweep.value, 360.0f);
}

TEST_F(KnobTest, TaperedAnglesClampBeforeTheyBecomeValues) {
    Knob* k = makeKnob();
    k->transformBehavior.assign(gui::ValueControl::TransformBehavior::Drawing);
    // Half the range is 0.5, the taper makes that 0.25, and 0.25 of 300 degrees past 210 is 285.
    k->toNormalised = [](float t) { return t * t; };
    EXPECT_NEAR(degrees(k->valueToAngle(500)), 285.0, 1e-4) << "drawn through the taper";
    // The inverse taper returns numbers far outside 0 to 1 on purpose. Converting such a float to
    // an integer is undefined in C++, so the limit must come first: too large gives 1000, minus
    // infinity and NaN give 0.
    k->fromNormalised = [](float) { return 1.0e30f; };
    EXPECT_EQ(k->angleToValue(0.1), 1000);
    k->fromNormalised = [](float) { return -std::numeric_limits<float>::infinity(); };
    EXPECT_EQ(k->angleToValue(0.1), 0);
    k->fromNormalised = [](float) { return std::numeric_limits<float>::quiet_NaN(); };
    EXPECT_EQ(k->angleToValue(0.1), 0);
}

TEST_F(KnobTest, PointsAndRays) {
    Knob* k = makeKnob();
    const Point local = Point(-kKnobOrigin.x, -kKnobOrigin.y);
    EXPECT_NEAR(k->pointToAngle(kKnobCentre + local), 0.0, 1e-12) << "the centre itself";
    EXPECT_NEAR(k->pointToAngle(Point(40, 0) + local), 0.0, 1e-12);
    EXPECT_NEAR(k->pointToAngle(Point(60, 50) + local), 0.25, 1e-12);
    EXPECT_NEAR(k->pointToAngle(Point(20, 50) + local), 0.75, 1e-12);
    const Point up = k->rayEndPoint(500);
    EXPECT_NEAR(up.x, 20.0f, 1e-4f);
    EXPECT_NEAR(up.y, 20.0f - 160.0f, 1e-3f) << "four heights above the centre";
    EXPECT_TRUE(k->onRing(Point(20, 8), 0.0, 30)) << "12 from the centre, on the pointer";
    EXPECT_FALSE(k->onRing(Point(20, 19), 0.0, 30)) << "inside the inner radius";
    EXPECT_FALSE(k->onRing(Point(20, 1), 0.0, 30)) << "outside the outer radius of 18";
    EXPECT_FALSE(k->onRing(Point(32, 20), 0.0, 30)) << "a quarter turn away";
}

TEST_F(KnobTest, ResetModifierJumpsInsideTheEditWithoutDragging) {
    Knob* k = makeKnob();
    k->value.assign(900);
    kit.press(kKnobCentre + Point(5, 5), gui::ModCtrl);
    EXPECT_EQ(k->value.value, 500);
    EXPECT_EQ(k->dragState(), Knob::DragNone);
    kit.move(kKnobCentre + Point(5, -30), gui::ModCtrl);
    EXPECT_EQ(k->value.value, 500);
    kit.release(kKnobCentre + Point(5, -30), gui::ModCtrl);
    const auto edits = listener.editsOf(k);
    ASSERT_EQ(edits.size(), 3u);
    // The entry codes are 0 for the start of an edit, 1 for a change and 2 for its end, so the
    // reset falls inside the edit.
    EXPECT_EQ(edits.front().first, 0);
    EXPECT_EQ(edits[1].first, 1);
    EXPECT_EQ(edits.back().first, 2);
}

TEST_F(KnobTest, LinearDragUpIncreasesAndShiftNeverGrabsTheRing) {
    Knob* k = makeKnob();
    const Point ring = onCircle(0.0, 12);
    kit.move(ring);
    ASSERT_EQ(k->hoverStateValue(), Knob::HoverRing);
    kit.clock.advance(200);
    kit.press(ring);
    EXPECT_EQ(k->dragState(), Knob::DragRotary) << "a plain press on the pointer turns it";
    kit.release(ring);

    // The same travel with and without the fine modifier.
    int32_t moved[2];
    for (int32_t fine = 0; fine < 2; ++fine) {
        k->value.assign(500);
        const int32_t flags = fine ? gui::ModShift : 0;
        kit.move(ring, flags);
        kit.clock.advance(500);
        kit.press(ring, flags);
        EXPECT_EQ(k->dragState(), fine ? Knob::DragLinear : Knob::DragRotary);
        // The plain press on the pointer started a rotary drag, so that one is ended and a linear
        // drag is started beside the pointer, at (50, 60), with the value back at 500.
        if (!fine) {
            kit.release(ring);
            k->value.assign(500);
            kit.clock.advance(500);
            kit.press(kKnobCentre + Point(10, 10));
            EXPECT_EQ(k->dragState(), Knob::DragLinear);
        }
        for (int i = 1; i <= 10; ++i) {
            kit.clock.advance(20);
            kit.move(kKnobCentre + Point(10, 10.0f - 3.0f * float(i)), flags);
        }
        moved[fine] = k->value.value - 500;
        kit.release(kKnobCentre + Point(10, -20), flags);
        EXPECT_EQ(k->dragState(), Knob::DragNone);
    }
    EXPECT_GT(moved[0], 0) << "moving up raises the value";
    EXPECT_GT(moved[1], 0);
    EXPECT_LT(moved[1], moved[0]) << "fine";
}

TEST_F(KnobTest, RotaryDragKeepsItsGripAndIgnoresJumps) {
    Knob* k = makeKnob();
    kit.move(onCircle(0.0, 12));
    kit.press(onCircle(0.0, 12));
    ASSERT_EQ(k->dragState(), Knob::DragRotary);
    kit.move(onCircle(0.25, 12));
    EXPECT_EQ(k->value.value, 800);
    // Straight down lies in the gap and counts as 0 here. That is 800 away from the current value,
    // so the move is dropped and the value doesn't flip across the gap.
    kit.move(onCircle(0.5, 12));
    EXPECT_EQ(k->value.value, 800) << "a jump of more than half the range";

    // Through the centre: nothing inside, then only a small move counts.
    kit.move(kKnobCentre + Point(1, 1));
    EXPECT_EQ(k->value.value, 800);
    kit.move(onCircle(0.75, 12));
    EXPECT_EQ(k->value.value, 800) << "more than a tenth just after the centre";
    kit.move(onCircle(0.27, 12));
    const int32_t near = k->value.value;
    EXPECT_GT(near, 800);
    EXPECT_LT(near, 900);
    // The move before went to 97.2 degrees, or 824. This one is at 144 degrees, or 980: a step of
    // about 156, over a tenth but under half the range, so it passes once the stricter limit has
    // ended.
    kit.move(onCircle(0.5 - 0.1, 12));
    EXPECT_GT(k->value.value, near) << "the half-range limit applies again";
    kit.release(onCircle(0.4, 12));

    k->jumpLimit.assign(false);
    k->value.assign(500);
    kit.move(onCircle(0.0, 12));
    kit.press(onCircle(0.0, 12));
    kit.move(onCircle(0.25, 12));
    kit.move(onCircle(-0.25 + 0.001, 12));
    EXPECT_EQ(k->value.value, k->angleToValue(0.751)) << "without the limit any jump counts";
    kit.release(onCircle(0.75, 12));
}

TEST_F(KnobTest, RingKnobJumpsToAClickAfterTheEditAndTurnsAtThePointer) {
    Knob* k = makeRingKnob();
    // The pointer bitmap is clear at the bottom, so a hit here comes from the ring between the
    // radii and not from the picture.
    EXPECT_EQ(k->alphaAt(onCircle(0.5, 12) - kKnobOrigin), 255) << "the whole ring is the hit area";
    EXPECT_EQ(k->alphaAt(kKnobCentre - kKnobOrigin), 0);
    kit.move(onCircle(0.25, 12));
    ASSERT_EQ(k->hoverStateValue(), Knob::HoverInside);
    kit.press(onCircle(0.25, 12));
    EXPECT_EQ(k->value.value, 500) << "the release decides";
    kit.release(onCircle(0.25, 12));
    EXPECT_EQ(k->value.value, 800);
    const auto edits = listener.editsOf(k);
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(edits[0].first, 0);
    EXPECT_EQ(edits[1].first, 2);
    EXPECT_EQ(edits[2].first, 1) << "the jump comes after the edit ended";

    kit.clock.advance(600);
    // The pointer now stands at 0.25 turns and is gripped 0.02 beside its middle. The drag keeps
    // that distance: at 0.02 turns the value is 500, where the bare angle would give 524. A jump
    // on release would land on 524 too, so the last check would notice it.
    kit.move(onCircle(0.25 + 0.02, 12));
    ASSERT_EQ(k->hoverStateValue(), Knob::HoverRing);
    kit.press(onCircle(0.25 + 0.02, 12));
    EXPECT_EQ(k->dragState(), Knob::DragRotary);
    kit.move(onCircle(0.0 + 0.02, 12));
    EXPECT_EQ(k->value.value, 500);
    kit.release(onCircle(0.02, 12));
    EXPECT_EQ(k->value.value, 500) << "a drag's release does not jump";
}

TEST_F(KnobTest, WheelStepsExceptDuringADrag) {
    Knob* k = makeKnob();
    kit.move(kKnobCentre);
    kit.wheel(kKnobCentre, 1, 100);
    EXPECT_GT(k->value.value, 500);
    kit.clock.advance(600);

    const int32_t before = k->value.value;
    kit.press(kKnobCentre + Point(5, 5));
    ASSERT_EQ(k->dragState(), Knob::DragLinear);
    kit.wheel(kKnobCentre, 3, 100);
    EXPECT_EQ(k->value.value, before);
    kit.release(kKnobCentre + Point(5, 5));

    // A small range whose sweep starts right of 12 o'clock turns the sense.
    k->maximum.assign(10);
    k->value.assign(5);
    // The sweep now runs 45 degrees to both sides of 160, from 115 to 205. Larger values turn the
    // pointer downwards on the right, so one wheel step up lowers 5 to 4.
    k->offset.assign(160);
    k->sweep.assign(90);
    kit.clock.advance(600);
    kit.wheel(kKnobCentre, 1, 100);
    EXPECT_EQ(k->value.value, 4);
}

TEST_F(KnobTest, DisabledKnobShowsItsDefaultWhenAsked) {
    Knob* k = makeKnob();
    k->value.assign(1000);
    k->showDefault.assign(true);
    EXPECT_NEAR(k->currentAngle(), 150.0 / 360.0, 1e-9);
    k->enabled.assign(false);
    EXPECT_NEAR(k->currentAngle(), 0.0, 1e-9);
    k->enabled.assign(true);
    EXPECT_NEAR(k->currentAngle(), 150.0 / 360.0, 1e-9);
}

TEST_P(KnobLooks, PointerIsDrawnTurnedOverTheBackground) {
    Knob* k = makeKnob();
    EXPECT_TRUE(sameColour(pixel(kKnobCentre + Point(0, -14)), kBar));
    EXPECT_TRUE(sameColour(target.readPixel(kKnobCentre + Point(14, 0)), kNormalRed));
    k->value.assign(k->angleToValue(0.25));
    const int32_t atQuarter = k->value.value;
    EXPECT_EQ(atQuarter, 800);
    EXPECT_TRUE(sameColour(pixel(kKnobCentre + Point(14, 0)), kBar)) << "turned a quarter";
    EXPECT_TRUE(sameColour(target.readPixel(kKnobCentre + Point(0, -14)), kNormalRed));

    // The cache has its size from the drawing just made: 40 at scale 1 and 50 at 1.25, where 50.7
    // is rounded down.
    EXPECT_EQ(k->rotationCache()->pixelWidth(), int32_t(std::floor(40 * GetParam() + 0.7f)));

    // Hovering fades the background to its hover look under the pointer.
    kit.move(kKnobCentre + Point(-10, 10));
    for (int i = 0; i < 30; ++i) kit.frame();
    EXPECT_TRUE(sameColour(pixel(kKnobCentre + Point(-14, 0)), kHoverGreen));
    EXPECT_TRUE(sameColour(target.readPixel(kKnobCentre + Point(14, 0)), kBar));

    // Another scale redraws the cache at its size.
    const float other = GetParam() == 1.0f ? 1.25f : 1.0f;
    kit.ui->deviceBacking.setSystemScale(other);
    pixel(kKnobCentre);
    EXPECT_EQ(k->rotationCache()->pixelWidth(), int32_t(std::floor(40 * other + 0.7f)));
}

INSTANTIATE_TEST_SUITE_P(Scales, KnobLooks, ::testing::Values(1.0f, 1.25f));

TEST_F(KnobTest, KnobWithoutBitmapsHasNoSizeAndTakesInputSafely) {
    auto* empty = new Knob::Style(kit.ui.get());
    Knob* k = makeKnob(empty);
    EXPECT_EQ(k->width.get(), 0.0f);
    EXPECT_EQ(k->height.get(), 0.0f);
    // The handlers are called directly, since a knob of 0 x 0 leaves no area for the kit's pointer
    // to hit. They run a full press, move and release, then a zero and a small wheel step.
    k->mouseEntered();
    k->mouseMoved(Point(0, 0), 0);
    k->mouseDown(0, Point(0, 0), 0);
    k->mouseMoved(Point(0, -5), 0);
    k->mouseUp(0, Point(0, -5), 0);
    k->scroll(0, Point(0, 0), 0, Point(), Point());
    k->scroll(1, Point(0, 0), 0, Point(0, 0.1f), Point(0, 30));
    pixel(kKnobCentre);
    EXPECT_EQ(k->rotationCache()->pixelWidth(), 0);
    EXPECT_EQ(k->contentRect().isEmpty(), true);
}

TEST_F(KnobTest, DragMovesRepaintAndIdleFramesAllocateNothing) {
    Knob* k = makeKnob();
    k->listener = nullptr; // the recording listener's own log allocates
    expectDragAndIdleAllocateNothing(kit, target, k, kKnobCentre);
}

} // namespace
} // namespace widgettest
