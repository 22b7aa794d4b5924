/*
 * Checks the fade between a button's normal and hover looks, both as the amount in rollover.alpha
 * and as pixels. Pointer moves or the highlight start a fade, the kit's frames advance it, and the
 * drawn result blends two bitmaps in a cache kept by the rollover. The timing tests run once; the
 * pixel tests run at two display scales. Several tests end by showing that no animation or redraw
 * is left over.
 */
#include <gtest/gtest.h>

#include "button_fixture.h"
#include "support/alloc_counter.h"

namespace widgettest {
namespace {

using gui::Point;

// A button at (20, 30), 40 x 20; (40, 40) is its centre, (5, 5) the root.
constexpr Point kRolloverInside{40, 40};
constexpr Point kRolloverOutside{5, 5};
// This is (4, 4) inside the button, where only the background bitmap contributes to the pixel.
constexpr Point kRolloverBackground{24, 34}; // clear of the centred overlay

using RolloverFade = ButtonFixture;

// The Animator ticks every 16 ms and a fade starts from the last tick, so
// the amounts are those of whole ticks: 255 x elapsed / duration, truncated.
TEST_F(RolloverFade, FadesInOver100AndOutOver300FromWhereItIs) {
    gui::Button* b = makeButton();
    kit.move(kRolloverInside);
    // Six ticks: 255 x 96 / 100 = 244.8, cut to 244. The seventh tick, at 112 ms, is past the end
    // and gives the full 255.
    kit.frame(96);
    EXPECT_EQ(b->rollover.alpha, 244) << "96 of 100 ms";
    kit.frame(16);
    EXPECT_EQ(b->rollover.alpha, 255);
    EXPECT_FALSE(b->rollover.isFading());

    kit.move(kRolloverOutside);
    // Eighteen ticks: 255 - 255 x 288 / 300 = 10.2, cut to 10.
    kit.frame(288);
    EXPECT_EQ(b->rollover.alpha, 10) << "288 of 300 ms";
    kit.frame(16);
    EXPECT_EQ(b->rollover.alpha, 0);

    // Out 50 ms after in: the fade-out starts from the amount reached.
    kit.move(kRolloverInside);
    kit.frame(48);
    ASSERT_EQ(b->rollover.alpha, 122);
    // Too short for another tick. Together with the 14 ms below it makes the 16 ms after which the
    // fade-out is measured: 122 - 122 x 16 / 300 = 115.5, cut to 115.
    kit.frame(2);
    kit.move(kRolloverOutside);
    kit.frame(14);
    EXPECT_EQ(b->rollover.alpha, 115) << "122 less 16/300 of it, not 255 less 16/300 of 255";
    kit.frame(288);
    EXPECT_EQ(b->rollover.alpha, 0);
    EXPECT_EQ(kit.animator->runningCount(), 0u);
}

TEST_F(RolloverFade, HighlightKeepsTheHoverLookOn) {
    gui::Button* b = makeButton();
    b->highlight.assign(true);
    settle();
    EXPECT_EQ(b->rollover.alpha, 255) << "outside, lit by the highlight";
    b->highlight.assign(false);
    settle();
    EXPECT_EQ(b->rollover.alpha, 0);

    // Now two reasons keep the hover look lit, the pointer and the highlight. Removing one must
    // not start a fade-out; only losing both does.
    kit.move(kRolloverInside);
    b->highlight.assign(true);
    settle();
    b->highlight.assign(false);
    settle();
    EXPECT_EQ(b->rollover.alpha, 255) << "cleared while the pointer is inside";
    kit.move(kRolloverOutside);
    settle();
    EXPECT_EQ(b->rollover.alpha, 0);
}

TEST_F(RolloverFade, WithoutAnAnimatorTheLookSwitchesAtOnce) {
    // The button gets no animator although the kit has one, so the amount jumps between 0 and 255
    // and the kit's animator stays unused.
    auto* b = new gui::Button(kit.ui.get(), nullptr, style);
    b->setPosition(Point(20, 30));
    b->parent.set(kit.root);
    kit.move(kRolloverInside);
    EXPECT_EQ(b->rollover.alpha, 255);
    kit.move(kRolloverOutside);
    EXPECT_EQ(b->rollover.alpha, 0);
    EXPECT_EQ(kit.animator->runningCount(), 0u);
}

TEST_F(RolloverFade, RolloverAlphaCapsTheFadeAndComesFromTheStyle) {
    // Set before the button is made, because the button's own rolloverAlpha starts from the
    // style's value.
    style->maximumRolloverAlpha.assign(128);
    gui::Button* b = makeButton();
    EXPECT_EQ(b->rolloverAlpha.value, 128);
    kit.move(kRolloverInside);
    settle();
    EXPECT_EQ(b->rollover.alpha, 128);
    // At an amount of 128 out of 255, 127 parts of red remain beside 128 parts of green.
    EXPECT_TRUE(sameColour(pixel(kRolloverBackground), gui::Color{127, 128, 0, 255}, 2)) << "half way to green";

    // No frames run between this and the check: a lowered cap applies directly and does not fade
    // down.
    b->rolloverAlpha.assign(0);
    EXPECT_EQ(b->rollover.alpha, 0) << "a lit control follows a new cap at once";
    EXPECT_TRUE(sameColour(pixel(kRolloverBackground), kNormalRed)) << "no hover look at all";
}

TEST_F(RolloverFade, DestroyedMidFadeStopsItsFade) {
    gui::Button* b = makeButton();
    kit.move(kRolloverInside);
    kit.frame(32);
    ASSERT_EQ(kit.animator->runningCount(), 1u);
    delete b;
    EXPECT_EQ(kit.animator->runningCount(), 0u);
    // Twice the fade-in time with the button gone; a fade still registered would write into freed
    // memory here.
    kit.frame(200);
}

TEST_F(RolloverFade, FadeFramesAllocateNothingOnceTheCacheExists) {
    gui::Button* b = makeButton();
    kit.move(kRolloverInside);
    kit.frame(16);
    pixel(kRolloverInside); // builds the blend cache at its size
    testsupport::AllocationScope scope;
    // Together with the frame above this makes 64 ms of the 100, so the fade is still running and
    // each pass blends a new amount.
    for (int i = 0; i < 3; ++i) {
        kit.frame(16);
        drawTree(*kit.ui, target);
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_TRUE(b->rollover.isFading());
}

TEST_F(RolloverFade, IdleAfterTheFadesEnd) {
    makeButton();
    kit.move(kRolloverInside);
    kit.frame(50);
    kit.move(kRolloverOutside);
    settle();
    EXPECT_EQ(kit.animator->runningCount(), 0u);
    // Redraws and clears the pending region first, so the hundred frames are judged by what they
    // dirty themselves.
    drawTree(*kit.ui, target);
    kit.root->drawDirtyRegion(&target);
    for (int i = 0; i < 100; ++i) kit.frame();
    EXPECT_TRUE(kit.root->collectedDirtyRect().isEmpty());
}

// Pixels: the normal look at `normalAlpha`, the hover look opaque, the blend
// in between at normalAlpha + (255 - normalAlpha) x amount / 255.
using RolloverLooks = ScaledButtonFixture;

TEST_P(RolloverLooks, NormalAlphaFadesUpWithTheHoverLook) {
    gui::Button* b = makeButton();
    b->normalAlpha.assign(128);
    EXPECT_TRUE(sameColour(pixel(kRolloverBackground), withAlpha(kNormalRed, 128), 1));
    // Set directly, so the expected numbers do not depend on animation ticks.
    b->rollover.alpha = 127;
    int32_t alpha = 0;
    b->rollover.blend(style->bitmap(0), style->bitmap(1), alpha);
    // 128 + (255 - 128) x 127 / 255 = 191.3, cut to 191.
    EXPECT_EQ(alpha, 191);
    // 8-bit premultiplied blending rounds each channel by at most 1 per step.
    EXPECT_TRUE(sameColour(pixel(kRolloverBackground), gui::Color{128, 127, 0, 191}, 2)) << "blend of red and green";
    kit.move(kRolloverInside);
    settle();
    EXPECT_TRUE(sameColour(pixel(kRolloverBackground), kHoverGreen));
}

TEST_P(RolloverLooks, EmptyNormalBitmapFadesTheHoverLookInOverNothing) {
    style->setBitmaps(-1, looks.hover, looks.pressed, -1);
    gui::Button* b = makeButton();
    // The style has no normal bitmap here, so the size is given by hand.
    b->setSize(40, 20);
    b->normalAlpha.assign(128);
    // normalAlpha has nothing to apply to without a normal bitmap; the button must be fully clear
    // and not half opaque.
    EXPECT_EQ(pixel(kRolloverBackground).alpha, 0);
    b->rollover.alpha = 100;
    EXPECT_TRUE(sameColour(pixel(kRolloverBackground), withAlpha(kHoverGreen, 100), 1));
}

// Bitmaps of different sizes blend over the pixels both cover; the rest of
// the cache is clear.
TEST_P(RolloverLooks, BlendOfUnequalBitmapsReadsOnlyTheirCommonPixels) {
    const int32_t normal = addSolidBitmap(*kit.ui, 20, 20, kNormalRed);
    const int32_t hover = addSolidBitmap(*kit.ui, 30, 10, kHoverGreen);
    gui::Bitmap* n = kit.ui->bitmapList->bitmaps[std::size_t(normal)];
    gui::Bitmap* h = kit.ui->bitmapList->bitmaps[std::size_t(hover)];
    gui::Button* b = makeButton();
    b->rollover.alpha = 128;
    int32_t alpha = 0;
    gui::Rect r;
    gui::Bitmap* out = b->rollover.blend(n, h, alpha, &r);
    ASSERT_EQ(out, b->rollover.cache());
    // The result takes the normal bitmap's size, 20 x 20, although the hover bitmap is wider. Both
    // cover only the top 20 x 10 of it.
    EXPECT_EQ(r, gui::Rect(0, 0, 20, 20));
    EXPECT_EQ(out->pixelWidth(), n->pixelWidth());
    EXPECT_EQ(out->pixelHeight(), n->pixelHeight());
    EXPECT_TRUE(sameColour(out->readPixel(Point(5, 5)), gui::Color{127, 128, 0, 255}, 1));
    // This row belongs to the normal bitmap alone and still comes out clear. Reading the hover
    // bitmap there would go past its last row.
    EXPECT_EQ(out->readPixel(Point(5, 15)).alpha, 0) << "rows the hover bitmap does not cover";
    EXPECT_EQ(out->readPixel(Point(19, 19)).alpha, 0);
}

// At 1.25 a length of 20 units is 25 device pixels, so mixing up units and pixels would show.
INSTANTIATE_TEST_SUITE_P(Scales, RolloverLooks, ::testing::Values(1.0f, 1.25f));

} // namespace
} // namespace widgettest
