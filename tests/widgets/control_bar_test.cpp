/*
 * Checks where a bar puts its children and how long it makes them, by comparing their bounds with
 * sums worked out by hand. Items get their size first and join the bar last; joining, resizing or
 * changing a property makes the bar lay itself out, and requestLayout forces it. An item's bounds
 * are relative to the bar, and local() gives its size. Hiding and showing run through the Animator
 * if the bar has one and are immediate otherwise, so animated tests must step frames before they
 * read the result.
 */
#include "gui/widgets/control_bar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/alloc_counter.h"
#include "widget_kit.h"

namespace widgettest {
namespace {

using gui::Control;
using gui::ControlBar;
using gui::FlexibleControl;
using gui::Orientation;
using gui::Rect;

// Builds bars and items with few settings of their own, so that the numbers in a test come from
// what the test sets.
struct BarTest : ::testing::Test {
    // A bar at (0, 0) of the given size in the root, no Animator unless asked.
    ControlBar* makeBar(float w, float h, bool animated = false) {
        // A null Animator is allowed; hideItem and showItem then finish within the call.
        auto* bar = new ControlBar(kit.ui.get(), animated ? kit.animator.get() : nullptr);
        bar->alignment.assign(gui::AlignLeft);
        kit.place(bar, Rect(0, 0, w, h));
        return bar;
    }
    // The size is set before the parent, so the layout caused by joining already sees the final
    // size.
    Control* fixed(ControlBar* bar, float w, float h = 10) {
        auto* c = new Control(kit.ui.get());
        c->setSize(w, h);
        c->parent.set(bar);
        return c;
    }
    // The width of 0 becomes the base length, so an item's length comes purely from its weight and
    // limits. The weight too is set before joining.
    FlexibleControl* flexible(ControlBar* bar, float weight = 1) {
        auto* f = new FlexibleControl(kit.ui.get());
        f->setSize(0, 10);
        f->weight.assign(weight);
        f->parent.set(bar);
        return f;
    }
    void settle() {
        // The limit of 125 frames keeps an animation that never ends from hanging the test.
        for (int i = 0; i < 125 && kit.animator->runningCount() > 0; ++i) kit.frame();
    }

    WidgetKit kit;
};

TEST_F(BarTest, FixedItemsAreAlignedAlongTheBarWithMarginAndSpacing) {
    struct Case {
        gui::Alignment alignment;
        float scale;
        float first, second;
    };
    // S.main = 2 x 5 + 20 + 10 + 20 = 60 in a 100-wide bar.
    const Case cases[] = {
        {gui::AlignLeft, 1.0f, 5, 35},
        {gui::AlignCentre, 1.0f, 20, 50},
        {gui::AlignRight, 1.0f, 40, 70},
        // Snapped to the device pixel: floor(5 x 1.25 + 0.7) / 1.25, floor(35 x 1.25 + 0.7) / 1.25.
        {gui::AlignLeft, 1.25f, 4.8f, 35.2f},
    };
    for (const Case& c : cases) {
        // The scale is set before the bar exists, because positions are snapped while laying out.
        kit.ui->deviceBacking.setSystemScale(c.scale);
        ControlBar* bar = makeBar(100, 20);
        bar->margin.assign(5);
        bar->spacing.assign(10);
        bar->alignment.assign(c.alignment);
        Control* a = fixed(bar, 20);
        Control* b = fixed(bar, 20);
        EXPECT_FLOAT_EQ(a->bounds.value.left, c.first) << int(c.alignment) << " at " << c.scale;
        EXPECT_FLOAT_EQ(b->bounds.value.left, c.second) << int(c.alignment) << " at " << c.scale;
        EXPECT_FLOAT_EQ(a->local().width(), 20) << "fixed items keep their size";
        // The next case needs a fresh bar at its own scale; otherwise the bars would pile up in
        // the root.
        delete bar;
    }
}

TEST_F(BarTest, ColumnsUseLayoutAlongAndAlignmentAcross) {
    // In a column, layout places the block along the bar and alignment places it across. The wider
    // item starts at (40 - 30) / 2 = 5, and the narrower one a further (30 - 10) / 2 = 10 in, at
    // 15.
    ControlBar* bar = makeBar(40, 100);
    bar->orientation.assign(Orientation::Vertical);
    bar->layout.assign(gui::Layout::Bottom);
    bar->alignment.assign(gui::AlignCentre);
    Control* a = fixed(bar, 10, 20);
    Control* b = fixed(bar, 30, 20);
    bar->requestLayout();
    // Block 40 long at the bottom of 100; block 30 wide centred in 40, a centred in the block.
    EXPECT_EQ(a->bounds.value, Rect(15, 60, 25, 80));
    EXPECT_EQ(b->bounds.value, Rect(5, 80, 35, 100));
}

TEST_F(BarTest, CrossAlignmentPlacesEachItemWithinTheTallest) {
    // The tallest item, 20 high, forms the block in a bar of 30. Centre puts the block at 5 and
    // the item of 16 at 5 + 2 = 7; bottom puts them at 10 and 10 + 4 = 14.
    ControlBar* bar = makeBar(100, 30);
    for (auto [layout, aTop, bTop] : {std::tuple{gui::Layout::Top, 0.f, 0.f}, std::tuple{gui::Layout::Centre, 5.f, 7.f},
                                      std::tuple{gui::Layout::Bottom, 10.f, 14.f}}) {
        // The bar stays while its items go, so pointers from the previous pass are dead from here
        // on.
        bar->deleteChildren();
        bar->layout.assign(layout);
        Control* a = fixed(bar, 10, 20);
        Control* b = fixed(bar, 10, 16);
        bar->requestLayout();
        EXPECT_FLOAT_EQ(a->bounds.value.top, aTop) << int(layout);
        EXPECT_FLOAT_EQ(b->bounds.value.top, bTop) << int(layout);
    }
}

TEST_F(BarTest, FlexibleItemsShareTheFreeLengthWithinTheirLimits) {
    ControlBar* bar = makeBar(200, 20);
    fixed(bar, 40);
    FlexibleControl* f1 = flexible(bar);
    FlexibleControl* f2 = flexible(bar);
    Control* last = fixed(bar, 40);
    // Free length is 200 - 40 - 40 = 120, or 60 for each of the two equal weights.
    EXPECT_FLOAT_EQ(f1->local().width(), 60);
    EXPECT_FLOAT_EQ(f2->local().width(), 60);
    EXPECT_FLOAT_EQ(f2->bounds.value.left, 100);
    EXPECT_FLOAT_EQ(last->bounds.value.left, 160);
    EXPECT_FLOAT_EQ(f1->baseLength.value, 0) << "the base is put back after placing";

    // An item held at its maximum gives back what it cannot take: 20 for f1 leaves 100 for f2, and
    // the total stays the same.
    f1->maximumLength.assign(20);
    bar->requestLayout();
    EXPECT_FLOAT_EQ(f1->local().width(), 20);
    EXPECT_FLOAT_EQ(f2->local().width(), 100);
    EXPECT_FLOAT_EQ(last->bounds.value.left, 160);

    // Weights split the free length; a minimum above the share holds.
    f1->maximumLength.assign(0);
    f2->weight.assign(3);
    bar->requestLayout();
    EXPECT_FLOAT_EQ(f1->local().width(), 30);
    EXPECT_FLOAT_EQ(f2->local().width(), 90);
    // The minimum of 70 beats the share of 30, and f2 gets the remaining 50.
    f1->minimumLength.assign(70);
    bar->requestLayout();
    EXPECT_FLOAT_EQ(f1->local().width(), 70);
    EXPECT_FLOAT_EQ(f2->local().width(), 50);

    // Excluded items keep their bounds and take nothing.
    f1->excluded.assign(true);
    // The arguments are x, y, width and height, hence right 8 and bottom 10. The bar would move an
    // item that still took part; f2 now gets the full 120.
    f1->setBounds(3, 4, 5, 6);
    EXPECT_EQ(f1->bounds.value, Rect(3, 4, 8, 10));
    EXPECT_FLOAT_EQ(f2->local().width(), 120);
}

TEST_F(BarTest, StretchingSnapsSharesToDevicePixels) {
    kit.ui->deviceBacking.setSystemScale(1.25f);
    ControlBar* bar = makeBar(101, 20);
    FlexibleControl* f1 = flexible(bar);
    FlexibleControl* f2 = flexible(bar);
    // 50.5 per item truncates to 50.4 (63 device pixels); the second round
    // gives the rest to whoever still has a pixel's worth.
    const float scale = kit.ui->deviceBacking.scale();
    // A width on the pixel grid becomes a whole number when multiplied by the scale: 50.4 x 1.25 =
    // 63.
    EXPECT_FLOAT_EQ(f1->local().width() * scale, std::round(f1->local().width() * scale));
    // The bar is 126.25 device pixels long, so whole pixels can never fill it exactly. One pixel
    // is 1 / 1.25 = 0.8 units; the small extra covers float rounding.
    EXPECT_NEAR(f1->local().width() + f2->local().width(), 101, 0.8f + 1e-4f) << "within one device pixel";
}

TEST_F(BarTest, StretchWithSwingingWeightsEnds) {
    ControlBar* bar = makeBar(200, 20);
    FlexibleControl* f1 = flexible(bar, 1);
    FlexibleControl* f2 = flexible(bar, -0.5f);
    // Weight 1 among a total of 0.5 takes twice the free length each round:
    // without a cap the walk would swing for ever.
    bar->requestLayout();
    EXPECT_TRUE(std::isfinite(f1->local().width()));
    EXPECT_FLOAT_EQ(f2->local().width(), 0);
}

TEST_F(BarTest, GapsSpreadUpToTheMaximumSpacing) {
    ControlBar* bar = makeBar(200, 20);
    bar->spacing.assign(10);
    bar->maximumSpacing.assign(30);
    Control* a = fixed(bar, 20);
    Control* b = fixed(bar, 20);
    Control* c = fixed(bar, 20);
    // S.main 80 before spreading: min(30, 120 / 2 + 10) = 30.
    EXPECT_FLOAT_EQ(a->bounds.value.left, 0);
    EXPECT_FLOAT_EQ(b->bounds.value.left, 50);
    EXPECT_FLOAT_EQ(c->bounds.value.left, 100);
    // Below the maximum the gaps use up the bar: 20 + 25 + 20 + 25 = 90, and the last item ends at
    // 110.
    bar->setSize(110, 20); // (110 - 80) / 2 + 10 = 25
    EXPECT_FLOAT_EQ(c->bounds.value.left, 90);
}

TEST_F(BarTest, HiddenAndEmptyItemsTakeNoGapAndStayPut) {
    ControlBar* bar = makeBar(200, 20);
    bar->spacing.assign(10);
    Control* a = fixed(bar, 20);
    Control* hidden = fixed(bar, 20);
    // An item of zero length takes no spacing either, so d stands at 20 + 10 + 20 + 10 = 60 rather
    // than 70.
    Control* empty = fixed(bar, 0);
    Control* d = fixed(bar, 20);
    EXPECT_FLOAT_EQ(d->bounds.value.left, 60);
    hidden->visible.assign(false);
    EXPECT_FLOAT_EQ(d->bounds.value.left, 30) << "hiding lays the bar out again";
    EXPECT_FLOAT_EQ(hidden->bounds.value.left, 30) << "where it stood";
    // It was never placed, so it keeps the position it was created with.
    EXPECT_FLOAT_EQ(empty->bounds.value.left, 0);
    EXPECT_FLOAT_EQ(a->bounds.value.left, 0);
}

TEST_F(BarTest, FitToContentSizesTheBar) {
    ControlBar* bar = makeBar(10, 30);
    bar->alignment.assign(gui::AlignCentre);
    bar->minimumWidth.assign(150);
    bar->fitToContent.assign(true);
    bar->setPosition(gui::Point(7, 9));
    Control* a = fixed(bar, 50, 12);
    Control* b = fixed(bar, 50, 8);
    // The items need 100, less than the minimum of 150, so the bar is 150 wide and the block
    // starts 25 in. The height follows the content, 12, not the 30 given at the start, and the
    // position (7, 9) is kept.
    EXPECT_EQ(bar->bounds.value, Rect(7, 9, 157, 21)) << "the minimum, as high as the tallest";
    EXPECT_FLOAT_EQ(a->bounds.value.left, 25);
    EXPECT_FLOAT_EQ(b->bounds.value.left, 75);
    EXPECT_FLOAT_EQ(b->bounds.value.top, 2) << "centred across the block";
    // Resizing an item is enough to resize the bar: 50 + 150 = 200 exceeds the minimum, which then
    // has no effect.
    b->setSize(150, 8);
    EXPECT_EQ(bar->bounds.value, Rect(7, 9, 207, 21));
    EXPECT_FLOAT_EQ(b->bounds.value.left, 50);
}

TEST_F(BarTest, FitToContentWithoutMinimumAtTheStartPlacesNothing) {
    ControlBar* bar = makeBar(100, 30);
    bar->layout.assign(gui::Layout::Top);
    Control* a = fixed(bar, 20);
    Control* b = fixed(bar, 20);
    // With left and top alignment and no minimum width, fitting gives the bar no size and leaves
    // its items where they are.
    bar->fitToContent.assign(true);
    EXPECT_EQ(bar->bounds.value, Rect(0, 0, 0, 0));
    // The item keeps the position given here, although a normal layout would put it back at 20.
    b->setPosition(gui::Point(3, 4)); // lays out again
    EXPECT_EQ(b->bounds.value, Rect(3, 4, 23, 14)) << "untouched";
    EXPECT_FLOAT_EQ(a->bounds.value.left, 0);
}

TEST_F(BarTest, HideAndShowAnimateTheItemAndTheNeighboursSlide) {
    ControlBar* bar = makeBar(200, 20, true);
    Control* a = fixed(bar, 30);
    Control* item = fixed(bar, 40);
    Control* c = fixed(bar, 30);
    bar->spacing.assign(10);
    EXPECT_FLOAT_EQ(c->bounds.value.left, 90);

    bar->hideItem(item);
    ASSERT_EQ(kit.animator->runningCount(), 1u);
    float lastLeft = c->bounds.value.left;
    int frames = 0;
    // The limit of 40 frames guards against an animation that never ends; the counter is read
    // after the loop.
    while (kit.animator->runningCount() > 0 && frames++ < 40) {
        kit.frame();
        const auto& entries = kit.animator->runningEntries();
        for (const auto& e : entries) {
            // Entries can be without an animation, so the pointer is checked before its start time
            // is used.
            if (!e.animation) continue;
            const float t = float(kit.animator->time - e.animation->startTime) / 300.0f;
            EXPECT_NEAR(item->local().width(), 40 * gui::BarAnimation::ease(t), 1e-3f);
        }
        // While the item has some length, its neighbour follows its snapped right edge plus the
        // spacing of 10. Below 0.01 it counts as empty and the gap goes too, which takes c to 30 +
        // 10 = 40.
        if (item->local().width() >= 0.01f) {
            EXPECT_FLOAT_EQ(c->bounds.value.left, std::floor(item->bounds.value.right + 0.7f) + 10);
        }
        // Snapping must not make the neighbour jitter: from frame to frame it may stand still or
        // move left, never back.
        EXPECT_LE(c->bounds.value.left, lastLeft);
        lastLeft = c->bounds.value.left;
    }
    // Catches an animation that ends too early, with one frame of slack for rounding.
    EXPECT_GE(frames, 300 / int(WidgetKit::kFrameMs) - 1);
    EXPECT_EQ(kit.animator->runningCount(), 0u) << "idle after 300 ms";
    EXPECT_NEAR(item->local().width(), 0, 1e-3f);
    EXPECT_FLOAT_EQ(c->bounds.value.left, 40) << "no gap left";
    EXPECT_FLOAT_EQ(a->bounds.value.left, 0);

    bar->showItem(item, 40);
    settle();
    EXPECT_NEAR(item->local().width(), 40, 1e-3f);
    EXPECT_FLOAT_EQ(c->bounds.value.left, 90);
}

TEST_F(BarTest, WithoutAnimatorShowAndHideAreImmediate) {
    ControlBar* bar = makeBar(40, 200);
    bar->orientation.assign(Orientation::Vertical);
    bar->layout.assign(gui::Layout::Top);
    Control* item = fixed(bar, 12, 30);
    Control* next = fixed(bar, 12, 30);
    bar->hideItem(item);
    // Hiding sets just the length along the bar to zero, which is the height in a column.
    EXPECT_EQ(item->local(), Rect(0, 0, 12, 0)) << "its width unchanged";
    EXPECT_FLOAT_EQ(next->bounds.value.top, 0);
    // The length to show is the caller's choice; 25 need not match the 30 the item had before.
    bar->showItem(item, 25);
    EXPECT_EQ(item->local(), Rect(0, 0, 12, 25));
    EXPECT_FLOAT_EQ(next->bounds.value.top, 25);
}

TEST_F(BarTest, EaseFallsFromOneToZero) {
    EXPECT_NEAR(gui::BarAnimation::ease(0), 1.0f, 1e-6f);
    EXPECT_NEAR(gui::BarAnimation::ease(1), 0.0f, 1e-6f);
    // About 0.2145 x 1.0262727 = 0.2201: at half time an item of 40 is already down to some 8.8,
    // so the fall is fast first and slow later.
    EXPECT_NEAR(gui::BarAnimation::ease(0.5f), (0.2401f - 0.0256f) * 1.0262727f, 1e-6f);
}

TEST_F(BarTest, ChangesUnderOneLockLayOutOnce) {
    ControlBar* bar = makeBar(200, 20);
    int layouts = 0;
    bar->laidOut.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++layouts; }));
    Control* a = nullptr;
    Control* b = nullptr;
    {
        // Holds back layouts until the end of the inner block, where the lock's destructor lets a
        // single one run for the five changes.
        UpdatedObject::UpdateLock lock(bar);
        a = fixed(bar, 20);
        b = fixed(bar, 20);
        a->setSize(50, 10);
        bar->spacing.assign(5);
        EXPECT_EQ(layouts, 0);
    }
    EXPECT_EQ(layouts, 1);
    EXPECT_FLOAT_EQ(b->bounds.value.left, 55);
    delete bar; // before the counter goes
}

TEST_F(BarTest, RelayoutOfUnchangedItemsAllocatesNothing) {
    ControlBar* bar = makeBar(200, 20);
    bar->spacing.assign(4);
    for (int i = 0; i < 6; ++i) fixed(bar, 12);
    flexible(bar);
    flexible(bar, 2);
    // The first pass may grow buffers. The second one, with nothing changed, has to manage with
    // what is there.
    bar->requestLayout();
    testsupport::AllocationScope scope;
    bar->requestLayout();
    EXPECT_EQ(scope.count(), 0u);
}

TEST_F(BarTest, FlexibleControlRecordsItsLengthAlongItsBar) {
    ControlBar* bar = makeBar(40, 100);
    bar->orientation.assign(Orientation::Vertical);
    auto* f = new FlexibleControl(kit.ui.get());
    f->setSize(10, 30);
    EXPECT_FLOAT_EQ(f->baseLength.value, 10) << "no bar: its width";
    // Weight 0 takes no share of the free length, so the recorded 45 can only come from setSize
    // and not from stretching.
    f->weight.assign(0);
    f->parent.set(bar);
    f->setSize(10, 45);
    // Height 45 and width 10 differ so that the check shows which of the two a column records.
    EXPECT_FLOAT_EQ(f->baseLength.value, 45);
}

TEST_F(BarTest, DeletingTheBarOrAnItemStopsItsAnimations) {
    ControlBar* bar = makeBar(200, 20, true);
    Control* item = fixed(bar, 40);
    Control* other = fixed(bar, 40);
    bar->hideItem(item);
    delete item;
    // A frame right after the delete would step the item's animation on freed memory if it were
    // still running; the same goes for the bar below.
    kit.frame();
    bar->hideItem(other);
    delete bar;
    kit.frame();
    EXPECT_EQ(kit.animator->runningCount(), 0u);
}

} // namespace
} // namespace widgettest
