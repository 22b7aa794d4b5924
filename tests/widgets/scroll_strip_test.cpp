/*
 * Drives a scroll strip through simulated presses, moves and timed frames, and checks how its two
 * end buttons turn pointer input into horizontal scrolling. A press, drag, hover or action sets a
 * button's target speed; on each frame the smoothed speed moves toward it and shifts the scroll
 * area's offset. The offset in turn decides which buttons show when hiding is on. Other tests read
 * alpha values and pixels to pin the buttons' hit areas and gradients. Speeds change only as
 * frames run, so a check on movement needs frames after the input.
 */
#include "gui/widgets/scroll_strip.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/bitmap.h"
#include "kit_fakes.h"
#include "support/alloc_counter.h"
#include "widget_kit.h"

namespace widgettest {
namespace {

using gui::Color;
using gui::Point;
using gui::Rect;
using gui::ScrollButton;
using gui::ScrollStrip;

// A 200 x 30 strip at the root's origin with 20-wide buttons at both ends and
// a row of `rowWidth` in its area.
struct StripFixture : ::testing::Test {
    // The bitmap is built from kit.ui, so kit has to stay declared ahead of target: members are
    // constructed in declaration order, whatever this list says.
    explicit StripFixture(bool withAnimator = true) : target(&kit.ui->deviceBacking) {
        strip = new ScrollStrip(kit.ui.get(), withAnimator ? kit.animator.get() : nullptr);
        strip->leftButton()->setSize(20, 30);
        strip->rightButton()->setSize(20, 30);
        kit.place(strip, Rect{0, 0, 200, 30});
        // At 2000 wide in a 200 wide strip, the row leaves enough to scroll that the speed tests
        // don't run into the end of the range.
        row = kit.place(new gui::Control(kit.ui.get()), Rect{0, 0, 2000, 30}, strip->scrollArea());
    }

    LimitedProperty<float>& offset() { return strip->scrollArea()->horizontalOffset; }

    // Runs frames until no animation is left. The cap of 200 turns a button that never stops into
    // a failed check instead of a hang.
    void settle() {
        for (int i = 0; i < 200 && kit.animator->runningCount() > 0; ++i) kit.frame();
    }

    WidgetKit kit;
    gui::Bitmap target;
    ScrollStrip* strip;
    gui::Control* row;
};

// Outer halves of the buttons, where the centred background leaves no hole.
constexpr Point kRightButton{195, 15};
constexpr Point kLeftButton{5, 15};

TEST_F(StripFixture, PressSpeedFollowsTheDragAndTheCarryKeepsEveryFraction) {
    ScrollButton* right = strip->rightButton();
    kit.press(kRightButton);
    // The right button covers x 180 to 200, so this press lands at its local x 15. The drags below
    // show 5 units of speed for each unit of distance: 20 further gives 125 + 100 = 225, and 30
    // back gives 125 - 150 = -25.
    EXPECT_FLOAT_EQ(right->targetSpeed(), 125);
    // Each frame applies elapsed x smoothed speed; whole units go to the
    // offset and the rest is carried, so the sum is off by less than one.
    float expected = 0;
    for (int i = 0; i < 62; ++i) {
        kit.frame();
        // The speed is read after the frame because a frame smooths first and scrolls with the
        // result. Reading it before would leave the sum one full-speed frame short.
        expected += float(WidgetKit::kFrameMs) * right->smoothedSpeed() / 1000;
    }
    EXPECT_NEAR(right->smoothedSpeed(), 125, 125 * std::ldexp(1.0f, -20));
    EXPECT_NEAR(offset().value, expected, 1.0f);
    EXPECT_GT(offset().value, 115) << "about 125 in the second";
    EXPECT_EQ(offset().value, std::trunc(offset().value)) << "whole units only";

    kit.move(Point(215, 15));
    EXPECT_FLOAT_EQ(right->targetSpeed(), 225) << "20 further right";
    kit.move(Point(165, 15));
    EXPECT_FLOAT_EQ(right->targetSpeed(), -25) << "30 back reverses";
    const float before = offset().value;
    // No frame ran between the two moves, so smoothing starts from 125. Halving the gap to -25
    // gives 50, 12.5, then -6.25: the strip still moves on for two frames before it turns, and 30
    // frames leave time to get back past the start.
    for (int i = 0; i < 30; ++i) kit.frame();
    EXPECT_LT(offset().value, before);
    kit.release(Point(165, 15));
}

TEST_F(StripFixture, AfterTheReleaseTheSpeedHalvesAndTheButtonGoesIdle) {
    for (Point p : {kRightButton, kLeftButton}) {
        // Starting at 1000 leaves room in both directions; from 0 the left button would have
        // nowhere to scroll.
        offset().assign(1000);
        ScrollButton* b = p.x > 100 ? strip->rightButton() : strip->leftButton();
        kit.press(p);
        for (int i = 0; i < 30; ++i) kit.frame();
        kit.release(p);
        EXPECT_FLOAT_EQ(b->targetSpeed(), 0);
        // 125 halves to 62.5, 31.3, 15.6, 7.8 and 3.9: the fifth frame stops.
        for (int i = 0; i < 4; ++i) {
            kit.frame();
            EXPECT_TRUE(b->isAnimating()) << i;
        }
        kit.frame();
        EXPECT_FALSE(b->isAnimating());
        EXPECT_EQ(kit.animator->runningCount(), 0u);
        const float stopped = offset().value;
        // Half a second at the leftover 3.9 would add up to nearly 2 units, so a speed that was
        // still being applied would show here.
        kit.frame(500);
        EXPECT_EQ(offset().value, stopped);
    }
}

TEST_F(StripFixture, ActionsAndHoverSetTheSpeed) {
    ScrollButton* left = strip->leftButton();
    offset().assign(500);
    left->performAction(2);
    // Action 2 gives the faster speed and action 0 the slower one, both negative on the left
    // button. Action 1 brings the target back to rest, and the button then needs frames to run
    // down.
    EXPECT_FLOAT_EQ(left->targetSpeed(), -150);
    for (int i = 0; i < 40; ++i) kit.frame();
    // With about 62 frames to the second, 40 frames at 150 cover some 97 units, a little less for
    // the run-up, so 80 leaves a margin.
    EXPECT_LT(offset().value, 500 - 80);
    left->performAction(1);
    settle();
    EXPECT_FALSE(left->isAnimating());
    left->performAction(0);
    EXPECT_FLOAT_EQ(left->targetSpeed(), -50);
    left->performAction(7);
    EXPECT_FLOAT_EQ(left->targetSpeed(), -50) << "other kinds do nothing";
    left->performAction(1);
    settle();

    // Hovering scrolls only with a hover speed.
    ScrollButton* right = strip->rightButton();
    kit.move(kRightButton);
    EXPECT_FALSE(right->isAnimating());
    right->hoverSpeed.assign(80);
    // The pointer already rests on the button when the hover speed is set, so one more move is
    // made for the button to pick it up.
    kit.move(Point(196, 15));
    EXPECT_FLOAT_EQ(right->targetSpeed(), 80);
    kit.move(Point(100, 15));
    EXPECT_FLOAT_EQ(right->targetSpeed(), 0) << "left the button";
    settle();
    EXPECT_EQ(kit.animator->runningCount(), 0u);
}

TEST_F(StripFixture, ButtonTicksAllocateNothing) {
    kit.press(kRightButton);
    // The first tick runs before counting starts, which keeps one-time allocations of the press
    // and the animation's start out of the result.
    kit.frame();
    testsupport::AllocationScope scope;
    for (int i = 0; i < 10; ++i) kit.frame();
    // x 205 lies beyond the strip's right edge at 200, so the count also covers a captured drag
    // that changes the speed.
    kit.move(Point(205, 15));
    kit.frame();
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_GT(offset().value, 0);
    kit.release(Point(205, 15));
}

TEST_F(StripFixture, HiddenButtonsFollowWhatIsLeftToScroll) {
    strip->autoHideButtons.assign(true);
    EXPECT_TRUE(strip->scrollArea()->insetsWhenOverflowing.value);
    EXPECT_FALSE(strip->leftButton()->visible.value) << "at the start";
    EXPECT_TRUE(strip->rightButton()->visible.value);
    offset().assign(offset().maximum);
    EXPECT_TRUE(strip->leftButton()->visible.value) << "at the end";
    EXPECT_FALSE(strip->rightButton()->visible.value);
    offset().assign(900);
    EXPECT_TRUE(strip->leftButton()->visible.value) << "in between";
    EXPECT_TRUE(strip->rightButton()->visible.value);

    // 150 is narrower than the 200 wide strip, so nothing is left to scroll in either direction,
    // although the offset was 900 just before.
    row->setSize(150, 30);
    EXPECT_FALSE(strip->leftButton()->visible.value) << "narrow content";
    EXPECT_FALSE(strip->rightButton()->visible.value);

    // With an inset both show while there is something to scroll.
    strip->scrollArea()->horizontalInset.assign(20);
    row->setSize(600, 30);
    EXPECT_TRUE(strip->leftButton()->visible.value);
    EXPECT_TRUE(strip->rightButton()->visible.value);
}

TEST_F(StripFixture, CentredBackgroundsLetTheInnerHalfThrough) {
    ScrollButton* right = strip->rightButton();
    // alphaAt takes points local to the button. The outer edge is at x 20 on the right button and
    // at x 0 on the left one, so the same two points give mirrored answers.
    EXPECT_EQ(right->alphaAt(Point(5, 15)), 0) << "inner half of the right button";
    EXPECT_EQ(right->alphaAt(Point(15, 15)), 255);
    EXPECT_EQ(strip->leftButton()->alphaAt(Point(15, 15)), 0) << "inner half of the left button";
    EXPECT_EQ(strip->leftButton()->alphaAt(Point(5, 15)), 255);

    const LookBitmaps looks = addLookBitmaps(*kit.ui, 8, 8, 4);
    auto* style = new gui::Button::Style(kit.ui.get());
    style->setBitmaps(looks.normal, looks.hover, looks.pressed, looks.overlay);
    right->setStyle(style);
    // Centred in 20 x 30, the 8 x 8 look covers x 6 to 14 and y 11 to 19. So x 7 hits it and x 5
    // misses, until the sliced background fills the whole button.
    EXPECT_EQ(right->alphaAt(Point(7, 15)), 255) << "over the centred 8 x 8 look";
    EXPECT_EQ(right->alphaAt(Point(5, 15)), 0);
    right->backgroundStyle.assign(gui::ButtonLookProperties::BackgroundSliced);
    EXPECT_EQ(right->alphaAt(Point(5, 15)), 255);

    // A press on the hole reaches the row's area, not the button.
    right->backgroundStyle.assign(gui::ButtonLookProperties::BackgroundCentred);
    // Strip x 183 is local x 3, left of the look that starts at 6.
    kit.press(Point(183, 15));
    EXPECT_FALSE(right->isAnimating());
    kit.release(Point(183, 15));
}

TEST_F(StripFixture, GradientsFadeFromTheOuterEdges) {
    const Color blue{0, 0, 255, 255};
    gui::Gradient one;
    one.appendStop(blue, 0.0f);
    strip->rightButton()->gradient.assign(one);
    drawTree(*kit.ui, target);
    // The fade spans 20 columns, about 13 alpha levels each. The bounds of 240 and 16 therefore
    // allow the outermost and innermost columns to be off by one step.
    EXPECT_GT(target.readPixel(Point(199.1f, 15)).alpha, 240) << "full at the outer edge";
    EXPECT_LT(target.readPixel(Point(180.1f, 15)).alpha, 16) << "clear at the inner edge";
    EXPECT_EQ(strip->rightButton()->gradientCache(), nullptr);

    gui::Gradient two;
    two.appendStop(Color{255, 0, 0, 255}, 0.0f);
    two.appendStop(Color{0, 255, 0, 255}, 1.0f);
    ScrollButton* left = strip->leftButton();
    left->gradient.assign(two);
    // One stop was drawn without a cache bitmap, but two stops need one. The assertion ends the
    // test here because the next lines dereference it.
    ASSERT_NE(left->gradientCache(), nullptr);
    EXPECT_EQ(left->gradientCache()->pixelWidth(), 20);
    EXPECT_GT(left->gradientCache()->readPixel(Point(0.1f, 1)).alpha, 240) << "opaque at its outer edge";
    EXPECT_LT(left->gradientCache()->readPixel(Point(19.1f, 1)).alpha, 16);
    drawTree(*kit.ui, target);
    const Color top = target.readPixel(Point(0.1f, 0.1f));
    const Color bottom = target.readPixel(Point(0.1f, 29.1f));
    EXPECT_GT(top.red, 200) << "the stops run top to bottom";
    EXPECT_GT(bottom.green, 200);

    kit.ui->deviceBacking.setSystemScale(1.25f);
    // The cache is sized in device pixels: 20 x 1.25 = 25, and after the resize 30 x 1.25 = 37.5,
    // which becomes 38.
    EXPECT_EQ(left->gradientCache()->pixelWidth(), 25) << "rebuilt at the new scale";
    left->setSize(30, 30);
    EXPECT_EQ(left->gradientCache()->pixelWidth(), 38);
    left->gradient.assign(gui::Gradient());
    EXPECT_EQ(left->gradientCache(), nullptr);
}

// Passes a null animator to the strip while the kit keeps its own, so frames still run but have no
// button to drive.
struct StripWithoutAnimator : StripFixture {
    StripWithoutAnimator() : StripFixture(false) {}
};

TEST_F(StripWithoutAnimator, ButtonsNeverScroll) {
    kit.press(kRightButton);
    // A full second at the pressed speed would move the offset by about 125. For the left button
    // the offset proves little, as it already stands at 0, hence the isAnimating() checks.
    kit.frame(1000);
    kit.release(kRightButton);
    strip->leftButton()->performAction(2);
    kit.frame(1000);
    EXPECT_FALSE(strip->rightButton()->isAnimating());
    EXPECT_FALSE(strip->leftButton()->isAnimating());
    EXPECT_EQ(offset().value, 0);
}

} // namespace
} // namespace widgettest
