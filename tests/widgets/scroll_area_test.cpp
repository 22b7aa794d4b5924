/*
 * Checks how a ScrollArea turns its children's extents into scroll limits, thumb geometry and
 * child positions, and how wheel, thumb, track, touch and scrollToControl change the offset. Most
 * tests read the offset and then the child's bounds, because children are moved by the negative
 * offset. Animations advance with the kit's frames, touch speed comes from the timestamps passed
 * in, and a fling takes and releases its capture on the heartbeat. Tests of flings therefore have
 * to pump the heartbeat at the right moments.
 */
#include "gui/widgets/scroll_area.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/bitmap.h"
#include "gui/widgets/control_bar.h"
#include "kit_fakes.h"
#include "support/alloc_counter.h"
#include "widget_kit.h"

namespace widgettest {
namespace {

using gui::Point;
using gui::Rect;
using gui::ScrollArea;

// A 100 x 200 area at (10, 10) in the root with a 10-wide vertical thumb and
// one content child 50 wide at the content origin.
struct ScrollAreaFixture : ::testing::Test {
    // target reads the device settings of kit.ui, so kit has to be declared, and thereby
    // constructed, before it.
    ScrollAreaFixture() : target(&kit.ui->deviceBacking) {
        area = kit.place(new ScrollArea(kit.ui.get(), kit.animator.get()), Rect{10, 10, 110, 210});
        bar = new ScrollArea::ScrollBar(kit.ui.get(), nullptr);
        // The width of 10 counts as the bar's thickness. The length is replaced as soon as the
        // area knows its content.
        bar->setSize(10, 10);
        area->setScrollBar(ScrollArea::Vertical, bar);
        content = kit.place(new gui::Control(kit.ui.get()), Rect{0, 0, 50, 1000}, area);
        area->clickedEvent.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { ++taps; }));
    }

    // Root coordinates of an area point.
    static Point at(float x, float y) { return Point(10 + x, 10 + y); }

    // Phase 0 begins a touch, 1 moves it, 2 ends it and 3 cancels it. The seconds are separate
    // from the kit's clock: they set the finger's speed, while frames set how far a fling has run.
    void touch(int32_t phase, Point p, double seconds) {
        gui::TouchEvent t{phase, 0, 1, 1, seconds};
        kit.root->dispatchTouch(t, p);
    }

    void settle() {
        // Bounded, so an animation that does not end makes a check fail instead of hanging the
        // test.
        for (int i = 0; i < 200 && kit.animator->runningCount() > 0; ++i) kit.frame();
    }

    // Every frame leaves nothing to draw once the animations are over.
    void expectIdle() {
        // Call this only after the animations have ended. The drawing clears earlier changes, so
        // the ten frames must add nothing of their own.
        EXPECT_EQ(kit.animator->runningCount(), 0u);
        drawTree(*kit.ui, target);
        kit.root->drawDirtyRegion(&target);
        for (int i = 0; i < 10; ++i) kit.frame();
        EXPECT_TRUE(kit.root->collectedDirtyRect().isEmpty());
    }

    WidgetKit kit;
    gui::Bitmap target;
    // The three controls belong to the control tree; these pointers only give the tests access to
    // them.
    ScrollArea* area;
    ScrollArea::ScrollBar* bar;
    gui::Control* content;
    int taps = 0;
};

TEST_F(ScrollAreaFixture, ContentSizeGivesLimitsThumbAndChildPositions) {
    EXPECT_FLOAT_EQ(area->contentHeight.value, 1000);
    EXPECT_FLOAT_EQ(area->verticalOffset.minimum, 0);
    // Content less view: 1000 - 200.
    EXPECT_FLOAT_EQ(area->verticalOffset.maximum, 800);
    EXPECT_TRUE(bar->visible.value);
    EXPECT_EQ(bar->bounds.value, (Rect{90, 0, 100, 40})) << "200 x 200 / 1000 along the right edge";

    area->verticalOffset.assign(400);
    EXPECT_FLOAT_EQ(bar->bounds.value.top, 80) << "(200 - 40) x 400 / 800";
    EXPECT_FLOAT_EQ(content->bounds.value.top, -400);
    area->verticalOffset.assign(5000);
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 800);
    EXPECT_FLOAT_EQ(content->bounds.value.top, -800);

    // A short thumb is held at twice the bar's width.
    content->setSize(50, 100000);
    // The proportional length would be 200 x 200 / 100000 = 0.4 units, too small to grab.
    EXPECT_FLOAT_EQ(bar->local().height(), 20);

    // Content that fits: no thumb, no track, nothing to scroll.
    area->showGutters.assign(true);
    content->setSize(50, 150);
    EXPECT_FALSE(bar->visible.value);
    ASSERT_NE(area->gutter(ScrollArea::Vertical), nullptr);
    EXPECT_FALSE(area->gutter(ScrollArea::Vertical)->visible.value);
    EXPECT_FLOAT_EQ(area->verticalOffset.maximum, 0);
    // The offset was at 800. It has to follow the shrinking limit, or the content would stay
    // scrolled out of sight with no thumb to bring it back.
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 0);
    EXPECT_FLOAT_EQ(content->bounds.value.top, 0) << "moved back with the offset";

    // Lifts the content limits but not all limits: offsets are still held within plus and minus
    // 2147483648, so 3.0e9 ends up at that value.
    area->unboundedOffsets.assign(true);
    for (float v : {2147483648.0f, -2147483648.0f, 123456.0f}) {
        area->verticalOffset.assign(v);
        EXPECT_FLOAT_EQ(area->verticalOffset.value, v);
    }
    area->horizontalOffset.assign(3.0e9f);
    EXPECT_FLOAT_EQ(area->horizontalOffset.value, 2147483648.0f);
}

TEST_F(ScrollAreaFixture, PaddingInsetAndExtraWidthAddToTheContent) {
    area->verticalPadding.assign(5);
    area->verticalInset.assign(10);
    area->extraWidth.assign(30);
    // Padding and inset count at both ends: 1000 + 2 x (5 + 10). The extra width is added once: 50
    // + 30.
    EXPECT_FLOAT_EQ(area->contentHeight.value, 1030);
    EXPECT_FLOAT_EQ(area->contentWidth.value, 80);
    EXPECT_FLOAT_EQ(content->bounds.value.top, 15) << "content starts after padding and inset";
    // The wheel and touch keep out of the extra width.
    area->contentWidth.assign(area->contentWidth.value); // unchanged
    content->setSize(150, 1000);
    // 150 of content and 30 extra make 180, less the view of 100. User scrolling stops 30 earlier,
    // at 50.
    EXPECT_FLOAT_EQ(area->horizontalOffset.maximum, 80);
    area->setHorizontalOffset(70);
    EXPECT_FLOAT_EQ(area->horizontalOffset.value, 50);
    area->horizontalOffset.assign(80); // a program may still go there
    area->setHorizontalOffset(90);
    // The offset is already past the user's limit. A further user step neither moves it on nor
    // snaps it back to 50.
    EXPECT_FLOAT_EQ(area->horizontalOffset.value, 80) << "never pulled back";
}

TEST_F(ScrollAreaFixture, BarsAndTracksStayAboveEveryChildAdded) {
    area->showGutters.assign(true);
    auto* horizontal = new ScrollArea::ScrollBar(kit.ui.get(), nullptr);
    horizontal->setSize(10, 8);
    area->setScrollBar(ScrollArea::Horizontal, horizontal);
    kit.place(new gui::Control(kit.ui.get()), Rect{0, 0, 500, 10}, area);
    const auto& kids = area->childList();
    // Two content children come first, followed by a track and a bar for each direction. Every
    // track lies directly below its own bar, so the thumb stays visible and gets the press.
    ASSERT_EQ(kids.size(), 6u);
    EXPECT_EQ(kids[2], area->gutter(ScrollArea::Horizontal));
    EXPECT_EQ(kids[3], horizontal);
    EXPECT_EQ(kids[4], area->gutter(ScrollArea::Vertical));
    EXPECT_EQ(kids[5], bar);
    EXPECT_FLOAT_EQ(area->contentWidth.value, 500) << "bars and tracks are not content";
    // Nor is a child marked as out of layouts: it stays where it was put.
    auto* pinned = new gui::FlexibleControl(kit.ui.get());
    pinned->excluded.assign(true);
    kit.place(pinned, Rect{0, 0, 900, 10}, area);
    EXPECT_FLOAT_EQ(area->contentWidth.value, 500);
    area->horizontalOffset.assign(100);
    EXPECT_FLOAT_EQ(pinned->bounds.value.left, 0);
    area->horizontalOffset.assign(0);
    // Detached before deletion, so the child counts that follow are about the bars alone.
    pinned->parent.set(nullptr);
    delete pinned;
    EXPECT_EQ(area->gutter(ScrollArea::Vertical)->bounds.value, (Rect{90, 0, 100, 200}));
    // The bar's height of 8 sets the track's thickness: 200 - 8 = 192.
    EXPECT_EQ(area->gutter(ScrollArea::Horizontal)->bounds.value, (Rect{0, 192, 100, 200}));

    // Removing a bar deletes its track whatever showGutters says.
    area->showGutters.assign(false);
    area->setScrollBar(ScrollArea::Horizontal, nullptr);
    EXPECT_EQ(area->gutter(ScrollArea::Horizontal), nullptr);
    EXPECT_NE(area->gutter(ScrollArea::Vertical), nullptr);
    // Six less the horizontal bar and its track. Turning showGutters off has not removed the
    // vertical track.
    EXPECT_EQ(area->childList().size(), 4u);
}

// Children sit on whole device pixels whatever the offset.
TEST_F(ScrollAreaFixture, ChildrenMoveByWholeDevicePixels) {
    for (float scale : {1.0f, 1.25f}) {
        kit.ui->deviceBacking.setSystemScale(scale);
        for (float offset : {10.3f, 123.45f, 0.6f, 799.9f}) {
            area->verticalOffset.assign(offset);
            // The child's position in device pixels. At a scale of 1.25 an offset of 0.6 would be
            // 0.75 pixels, which has to become a whole number.
            const float device = -content->bounds.value.top * scale;
            // Within float rounding of a whole pixel.
            EXPECT_NEAR(device, std::round(device), 1e-4) << scale << " " << offset;
            // Snapping may shift the child by at most one device pixel, 0.8 units at 1.25; the
            // 0.001 covers float rounding.
            EXPECT_LE(std::fabs(-content->bounds.value.top - offset), 1.0f / scale + 0.001f);
        }
        // After four snapped positions the child is exactly back, so the rounding does not build
        // up from one offset to the next.
        area->verticalOffset.assign(0);
        EXPECT_FLOAT_EQ(content->bounds.value.top, 0) << "back to where it was put";
    }
}

TEST_F(ScrollAreaFixture, TrackpadDeltasScrollAndTheOuterAreaHearsThem) {
    // Starts away from both ends so that steps in either direction have room: 100 - 30 = 70, then
    // 70 + 2 x 30 = 130.
    area->verticalOffset.assign(100);
    // The kit's wheel notch carries a scroll delta of 30.
    EXPECT_TRUE(kit.wheel(at(20, 50), 1, 100));
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 70);
    EXPECT_TRUE(kit.wheel(at(20, 50), -2, 50));
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 130);
    EXPECT_EQ(area->dragMode(), ScrollArea::DragWheel);

    // A wheel step without a scroll delta is left to others.
    EXPECT_FALSE(area->scroll(1, Point(20, 50), 0, Point(0, 0.01f), Point()));
    // The end of the gesture is not claimed either, but it still resets the drag mode.
    EXPECT_FALSE(area->scroll(2, Point(20, 50), 0, Point(), Point()));
    EXPECT_EQ(area->dragMode(), ScrollArea::DragIdle);

    // An outer area sees every wheel event of the inner one, even handled ones.
    auto* outer = kit.place(new ScrollArea(kit.ui.get(), kit.animator.get()), Rect{200, 0, 300, 100});
    kit.place(new gui::Control(kit.ui.get()), Rect{0, 0, 100, 1000}, outer);
    outer->verticalOffset.assign(200);
    // The outer area is a sibling here and not a parent, so it can only learn of the step through
    // this pointer.
    area->outerScrollArea = outer;
    EXPECT_TRUE(area->scroll(1, Point(20, 50), 0, Point(), Point(0, 25)));
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 105);
    EXPECT_FLOAT_EQ(outer->verticalOffset.value, 175);
}

// The area takes only a gesture's steps (and its capture with the first
// one); the gesture's end must still reach it and end the wheel drag.
TEST_F(ScrollAreaFixture, AWheelGestureEndReachesTheArea) {
    for (const bool hoveredFirst : {false, true}) {
        SCOPED_TRACE(hoveredFirst ? "pointer rested on the area" : "no move before the wheel");
        if (hoveredFirst) kit.move(at(20, 50));
        EXPECT_TRUE(kit.wheel(at(20, 50), -1, 600));
        // The capture depends on the pointer having been over the area before the wheel turned;
        // the drag mode is the same either way.
        EXPECT_EQ(kit.root->captureControl(), hoveredFirst ? area : nullptr);
        EXPECT_EQ(area->dragMode(), ScrollArea::DragWheel);
        // 499 ms and then 1 more show that the gesture ends exactly 500 ms after its last step.
        kit.frame(499);
        EXPECT_EQ(area->dragMode(), ScrollArea::DragWheel);
        kit.frame(1);
        EXPECT_EQ(area->dragMode(), ScrollArea::DragIdle);
    }
}

TEST_F(ScrollAreaFixture, DraggingTheThumbScrollsInProportion) {
    // The thumb covers 90..100 x 0..40 at offset 0, so this press grabs it 10 units below its top.
    kit.press(at(95, 10));
    EXPECT_EQ(area->dragMode(), ScrollArea::DragThumb);
    EXPECT_TRUE(bar->highlight.value);
    EXPECT_EQ(kit.root->captureControl(), area);
    kit.move(at(95, 26));
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 80) << "16 x 800 / 160";
    // Far below the area. The capture keeps the moves coming, and the offset stops at its maximum.
    kit.move(at(95, 500));
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 800);
    kit.release(at(95, 500));
    EXPECT_FALSE(bar->highlight.value);
    EXPECT_EQ(area->dragMode(), ScrollArea::DragIdle);
    EXPECT_EQ(kit.root->captureControl(), nullptr);
}

TEST_F(ScrollAreaFixture, TouchDragFollowsTheFingerAndATapClicks) {
    // x = 70 is right of the 50-wide child, so the touch lands on the area itself.
    touch(0, at(70, 100), 1.0);
    touch(2, at(70, 100), 1.1);
    EXPECT_EQ(taps, 1);

    touch(0, at(70, 100), 2.0);
    touch(1, at(70, 90), 2.5);
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 10) << "content follows the finger up";
    // Phase 3 abandons the touch: the distance already scrolled remains, but it counts neither as
    // a release nor as a tap.
    touch(3, at(70, 90), 2.6);
    EXPECT_EQ(area->dragMode(), ScrollArea::DragIdle);
    EXPECT_EQ(kit.animator->runningCount(), 0u) << "a cancel never flings";
    EXPECT_EQ(taps, 1) << "nor taps";

    // A child that passes drags on lets the area scroll from on top of it.
    content->gestureFlags.assign(2);
    // This one starts at x = 20, on the child. The offset goes on from 10 by the 20 units of
    // travel.
    touch(0, at(20, 100), 3.0);
    touch(1, at(20, 80), 3.1);
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 30);
    touch(2, at(20, 80), 3.2);
}

TEST_F(ScrollAreaFixture, ReleaseFlingsAQuarterSecondOfVelocityWithEaseOut) {
    touch(0, at(70, 150), 1.0);
    touch(1, at(70, 140), 1.01); // 10 units in 10 ms: 1000 per second
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 10);
    // Released at the time of the last move, so the speed is not diluted: 1000 per second x 0.25 s
    // adds 250 to the 10 already scrolled and ends at 260.
    touch(2, at(70, 140), 1.01);
    EXPECT_EQ(area->flingState(), ScrollArea::Flinging);
    EXPECT_EQ(taps, 0) << "a fling is no tap";

    // The capture is taken on the interface thread's list, not in the handler.
    EXPECT_EQ(kit.root->captureControl(), nullptr);
    kit.pumpHeartbeat();
    EXPECT_EQ(kit.root->captureControl(), area);

    kit.frame(500);
    const float half = area->verticalOffset.value;
    EXPECT_GT(half, 10 + 125) << "ease-out covers more than half the way in half the time";
    EXPECT_LT(half, 260);
    kit.frame(500);
    // One frame more, because the ticks need not fall exactly on the end of the 1000 ms.
    kit.frame();
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 260);
    EXPECT_EQ(area->flingState(), ScrollArea::FlingNone);
    // Finished where the Animator ticks: the release waits for the list too.
    EXPECT_EQ(kit.root->captureControl(), area);
    // Until this beat the capture outlasts the finished fling, so a check for its release has to
    // come after it.
    kit.pumpHeartbeat();
    EXPECT_EQ(kit.root->captureControl(), nullptr);
    expectIdle();
}

TEST_F(ScrollAreaFixture, AFlingStopsAtTheEndsAndATouchInterruptingItIsNoTap) {
    area->verticalOffset.assign(700);
    touch(0, at(70, 150), 1.0);
    // 20 units in 20 ms give another 250 on top of 720; the limit cuts 970 down to 800.
    touch(1, at(70, 130), 1.02);
    touch(2, at(70, 130), 1.02);
    settle();
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 800);

    area->verticalOffset.assign(400);
    touch(0, at(70, 150), 2.0);
    // The finger moves down this time, so the fling heads from 390 towards 140, away from both
    // ends.
    touch(1, at(70, 160), 2.01);
    touch(2, at(70, 160), 2.01);
    kit.pumpHeartbeat();
    kit.frame(100);
    ASSERT_EQ(area->flingState(), ScrollArea::Flinging);
    const float stopped = area->verticalOffset.value;
    touch(0, at(70, 100), 2.2);
    // A touch without travel would normally be a tap. Here it only stopped the motion, so it must
    // not click whatever came to rest under the finger.
    touch(2, at(70, 100), 2.3);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(area->flingState(), ScrollArea::FlingInterrupted);
    kit.frame(1000);
    EXPECT_FLOAT_EQ(area->verticalOffset.value, stopped) << "the fling stopped under the finger";
    kit.pumpHeartbeat();
    EXPECT_EQ(kit.root->captureControl(), nullptr);

    // The next touch clears the interruption: a tap again.
    touch(0, at(70, 100), 3.0);
    touch(2, at(70, 100), 3.1);
    EXPECT_EQ(taps, 1);
}

TEST_F(ScrollAreaFixture, APressStopsAFlingAndReleasesTheCapture) {
    touch(0, at(70, 150), 1.0);
    touch(1, at(70, 140), 1.01);
    touch(2, at(70, 140), 1.01);
    // Without this beat the area would not hold the capture yet, and the press outside would miss
    // it.
    kit.pumpHeartbeat();
    kit.frame(100);
    // The capture sends a press anywhere to the area.
    kit.click(Point(400, 400));
    EXPECT_EQ(area->flingState(), ScrollArea::FlingInterrupted);
    EXPECT_EQ(kit.animator->runningCount(), 0u);
    EXPECT_EQ(kit.root->captureControl(), nullptr);
    kit.frame(1000);
    // A request queued earlier must not take the capture back once the press has given it up.
    kit.pumpHeartbeat();
    EXPECT_EQ(kit.root->captureControl(), nullptr);
}

TEST_F(ScrollAreaFixture, TrackPagesThenFollowsThePointer) {
    area->showGutters.assign(true);
    ScrollArea::ScrollBarGutter* track = area->gutter(ScrollArea::Vertical);
    ASSERT_NE(track, nullptr);
    // The thumb covers 0..40, so this press is on the bare track below it and pages down by one
    // view of 200.
    kit.press(at(95, 150));
    EXPECT_EQ(kit.root->captureControl(), track);
    kit.frame(100);
    EXPECT_GT(area->verticalOffset.value, 0);
    EXPECT_LT(area->verticalOffset.value, 200);
    kit.frame(110);
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 200) << "one track length down";

    // Held for 500 ms the thumb (now 40..80) jumps under the pointer.
    kit.frame(300);
    // The track has now been held for well over 500 ms, which leaves time for the jump to be
    // animated as well.
    kit.frame(200);
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 550) << "(150 - 40) / 200 x 1000";
    // By proportion (185 - 40) / 200 x 1000 gives only 725. The margin of 20 at each end makes the
    // limits reachable.
    kit.move(at(95, 185));
    settle();
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 800) << "within 20 of the end";
    kit.move(at(95, 15));
    settle();
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 0) << "within 20 of the start";
    kit.release(at(95, 15));
    // Back over the track but without a press, so the offset must stay at 0.
    kit.move(at(95, 150));
    settle();
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 0) << "released: no more following";

    // A press above the thumb pages up.
    area->verticalOffset.assign(600);
    // At offset 600 the thumb covers 120..160, so y = 20 is above it: 600 - 200 = 400.
    kit.click(at(95, 20));
    settle();
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 400);
    expectIdle();
}

TEST_F(ScrollAreaFixture, ScrollToControlBringsTheNearEdgeInOrCentresATallChild) {
    content->setSize(50, 1000);
    auto* row = kit.place(new gui::Control(kit.ui.get()), Rect{0, 500, 50, 550}, area);
    area->verticalInset.assign(10);
    area->scrollMargins.assign(Rect{0, 0, 0, 5});
    ASSERT_FLOAT_EQ(row->bounds.value.top, 510) << "below the inset";
    const float rowTop = row->bounds.value.top;
    area->scrollToControl(row, true);
    kit.frame(100);
    const float halfway = area->verticalOffset.value;
    EXPECT_GT(halfway, 375.0f / 2) << "ease-out";
    kit.frame(100);
    kit.frame();
    // The row's bottom is at 560 and the visible part ends at 185, so 375 is the smallest offset
    // that shows all of it.
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 375) << "bottom at 200 - 10 - 5";
    EXPECT_FLOAT_EQ(row->bounds.value.bottom, 185);
    EXPECT_FLOAT_EQ(rowTop - row->bounds.value.top, 375);

    // Already in view: nothing moves.
    area->scrollToControl(row, false);
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 375);

    // Above the view: its top comes to the top inset.
    area->verticalOffset.assign(700);
    area->scrollToControl(row, false);
    // The row lies at 510 unscrolled, so the area goes back from 700 to 500.
    EXPECT_FLOAT_EQ(row->bounds.value.top, 10);

    // Taller than the view: centred on the rectangle.
    row->setSize(50, 300);
    area->scrollToControl(row, false);
    // Centred up to the snap of the content to whole pixels.
    EXPECT_NEAR((row->bounds.value.top + row->bounds.value.bottom) / 2, (10 + 185) / 2.0f, 1.0f);
    // With false as the second argument the jumps above were made at once and no animation was
    // started.
    EXPECT_EQ(kit.animator->runningCount(), 0u);
}

TEST_F(ScrollAreaFixture, InsetsCountOnlyOnceTheContentOverflows) {
    area->verticalInset.assign(20);
    area->insetsWhenOverflowing.assign(true);
    content->setSize(50, 150);
    EXPECT_FLOAT_EQ(area->contentHeight.value, 150);
    EXPECT_FLOAT_EQ(content->bounds.value.top, 0) << "no inset while it fits";

    content->setSize(50, 300);
    // 300 alone exceeds the view of 200, so both insets now count: 300 + 2 x 20.
    EXPECT_FLOAT_EQ(area->contentHeight.value, 340);
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 20);
    EXPECT_FLOAT_EQ(content->bounds.value.top, 0) << "the offset took the inset: nothing jumped";
    area->verticalOffset.assign(0);
    EXPECT_FLOAT_EQ(content->bounds.value.top, 20) << "scrolled back the inset shows";

    content->setSize(50, 100);
    EXPECT_FLOAT_EQ(area->contentHeight.value, 100);
    EXPECT_FLOAT_EQ(content->bounds.value.top, 0) << "fitting again: the inset is gone";
}

TEST_F(ScrollAreaFixture, ScrollStepsAndAnimationFramesAllocateNothing) {
    area->showGutters.assign(true);
    // Kept outside the measured block, since only the steps after the first have to manage without
    // allocations.
    kit.wheel(at(20, 50), -1, 100); // the gesture's first message
    {
        testsupport::AllocationScope scope;
        kit.wheel(at(20, 50), -1, 20);
        area->verticalOffset.assign(area->verticalOffset.value + 17);
        EXPECT_EQ(scope.count(), 0u);
    }
    // Two wheel steps of 30 and the direct change of 17.
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 77);
    // Lets the wheel gesture end before the touch starts.
    kit.frame(600);

    touch(0, at(70, 150), 1.0);
    touch(1, at(70, 140), 1.01);
    touch(2, at(70, 140), 1.01);
    kit.pumpHeartbeat();
    kit.frame();
    {
        testsupport::AllocationScope scope;
        for (int i = 0; i < 5; ++i) kit.frame();
        EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_EQ(area->flingState(), ScrollArea::Flinging);
    settle();
    kit.pumpHeartbeat();

    // Run once before the measured pass, so that whatever the first animated scroll sets up
    // already exists.
    area->scrollToControl(content, true);
    area->verticalOffset.assign(500);
    area->scrollToControl(content, true);
    kit.frame();
    {
        testsupport::AllocationScope scope;
        kit.frame();
        EXPECT_EQ(scope.count(), 0u);
    }
    settle();
    expectIdle();
}

// Sizes nobody should give still end in defined states.
TEST_F(ScrollAreaFixture, ZeroSizeAreaAndExtremeContentSizes) {
    area->showGutters.assign(true);
    area->setSize(0, 0);
    // With no view at all the whole content of 1000 lies beyond it.
    EXPECT_FLOAT_EQ(area->verticalOffset.maximum, 1000);
    EXPECT_FALSE(bar->visible.value) << "no track length to show it in";
    // The track has no length: paging and following the pointer do nothing.
    area->verticalOffset.assign(300);
    ScrollArea::ScrollBarGutter* track = area->gutter(ScrollArea::Vertical);
    // Called on the track directly, because a control without size can't be hit by a pointer.
    track->mouseDown(0, Point(0, 0), gui::ModLeftButton);
    kit.frame(600);
    track->mouseMoved(Point(0, 0), gui::ModLeftButton);
    settle();
    track->mouseUp(0, Point(0, 0), 0);
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 300);
    area->scrollToControl(content, false);
    // Thumb and centring are worked out as ratios of lengths; a zero length must not turn into
    // infinity or NaN.
    EXPECT_TRUE(std::isfinite(area->verticalOffset.value));
    EXPECT_TRUE(std::isfinite(bar->bounds.value.top));

    area->setSize(100, 200);
    content->setSize(0, 0);
    EXPECT_FLOAT_EQ(area->contentHeight.value, 0);
    EXPECT_FLOAT_EQ(area->verticalOffset.maximum, 0);
    EXPECT_FALSE(bar->visible.value);

    content->setSize(50, 1e9f);
    EXPECT_FLOAT_EQ(area->verticalOffset.maximum, 1e9f - 200);
    area->verticalOffset.assign(5e8f);
    EXPECT_FLOAT_EQ(bar->local().height(), 20) << "held at twice the width";
    // Half way along the free track: (200 - 20) x 0.5.
    EXPECT_NEAR(bar->bounds.value.top, 90, 0.01);
    kit.press(at(95, 100));
    kit.move(at(95, 110));
    kit.release(at(95, 110));
    // Ten units of thumb travel stand for about 1e9 x 10 / 180 of content. Only the direction is
    // checked, as floats of this size are coarse.
    EXPECT_GT(area->verticalOffset.value, 5e8f);
}

} // namespace
} // namespace widgettest
