/*
 * Checks how the instance list sizes its rows: by zoom level, under the pointer, when a row is
 * maximized or expanded, and when a filter hides rows. Each test opens a list in a fixture,
 * triggers one change, looks at the height animation it starts, then steps time until that
 * animation is gone and compares the rows with heights worked out here independently. The helpers
 * restate the height formula in double precision and replace the list's interaction clock with one
 * the test controls. The last two tests watch the cost instead: heap allocations per animation
 * frame, and proxies made or destroyed while scrolling.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../support/alloc_counter.h"
#include "base/interval_timer.h"
#include "gui/timer.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/scroll_area.h"
#include "gui/widgets/toggle_button.h"
#include "instance-list/tarn_instance_list_item_height.h"
#include "instance_list_fixture.h"
#include "plugin-ui/instance-hosting/instance_interface_host.h"
#include "plugin-ui/instance-hosting/instance_interface_proxy.h"

using listtest::InstanceListFixture;
using listtest::ListedTarnPlugin;

namespace {

// The clock behind "the user just worked inside an instance": the test says
// how long ago that was.
class HeightsInteractionClock : public IntervalTimer {
public:
    // The clock keeps only a pointer, so a test changes the reported age by writing to the integer
    // it handed in.
    explicit HeightsInteractionClock(int32_t* since) : since(since) {}
    int32_t elapsed() override { return *since; }
    // Restarting writes 0 through the pointer, so the age stays at 0 until the test sets another;
    // time passing in the fixture does not raise it.
    uint32_t restart() override {
        *since = 0;
        return 0;
    }
    int32_t* since;
};

// The heights and their mathematics, in double precision.
double heightsMaximum(double listHeight) { return std::clamp(0.45 * listHeight, 200.0, 600.0); }
// The eight levels form a geometric series from 60 to the maximum, each a constant factor above
// the last. For a list 400 high the maximum is 200 and the factor is (200/60)^(1/7), about 1.188,
// so level 2 gives about 84.6.
double heightsRow(double listHeight, int32_t level) {
    return 60.0 * std::pow(heightsMaximum(listHeight) / 60.0, level / 7.0);
}

// Steps the animator until no item-height animation runs (at most 2 s).
void heightsSettle(InstanceListFixture& f) {
    // 125 steps of 16 ms make the 2 s limit. Only the height animation is watched; other
    // animations may still be running when this returns.
    for (int32_t i = 0; i < 125 && f.list().itemHeightAnimation; ++i) f.advance(16);
    ASSERT_EQ(f.list().itemHeightAnimation, nullptr);
}

// Turns Auto Zoom on for the length of a scope. Declare it after the fixture, so that its
// destructor still finds the list when it puts the level back and switches the toggle off.
struct HeightsAutoZoom {
    explicit HeightsAutoZoom(TarnInstanceList& l) : list(l), level(l.zoomLevel.get()) {
        // The list takes ownership of the clock, which reads the member below; a test can
        // therefore alter the age later without touching the list again.
        list.interactionClock.reset(new HeightsInteractionClock(&since));
        list.autoZoomToggle->on.assign(true);
    }
    // Switching the toggle stores the settings, the level among them.
    ~HeightsAutoZoom() {
        // The level goes back first: the toggle's change is what stores the settings, so in the
        // other order the test's own level would be stored.
        list.zoomLevel.assign(level);
        list.autoZoomToggle->on.assign(false);
    }
    TarnInstanceList& list;
    int32_t level;
    // Starts well past the 1000 ms from which hovering zooms at once, so a test gets immediate
    // zooming unless it lowers this.
    int32_t since = 10000;
};

// Uses the momentary heights, so it equals the number of shown rows times the row height only once
// no animation is running.
float heightsShownSum(TarnInstanceList& l) {
    float sum = 0.0f;
    for (TarnInstanceList::Item* item : l.items)
        if (item->visible.get()) sum += item->height.get();
    return sum;
}

} // namespace

TEST(InstanceListHeights, RowHeightAndZoomScaleFollowTheLevelAndTheListHeight) {
    InstanceListFixture f;
    f.open();
    TarnInstanceList& l = f.list();
    // The three heights reach each branch of the clamp: 0.45 x 400 = 180 is raised to 200, 0.45 x
    // 1000 = 450 is kept, and 0.45 x 1500 = 675 is cut to 600.
    for (float listHeight : {400.0f, 1000.0f, 1500.0f}) {
        l.setSize(l.width.get(), listHeight);
        const double hmax = heightsMaximum(listHeight);
        EXPECT_FLOAT_EQ(l.maximumItemHeight(), float(hmax));
        for (int32_t level = 0; level <= 7; ++level) {
            SCOPED_TRACE(std::to_string(listHeight) + " level " + std::to_string(level));
            l.zoomLevel.assign(level);
            const double h = heightsRow(listHeight, level);
            // float exp/log of values below 700: a few ulps.
            EXPECT_NEAR(l.itemHeight(), h, 1e-3);
            // The scale is a target height divided by the row's own. The target runs linearly from
            // 200 for a row of 60 to the maximum for the largest row, so s falls from 200/60,
            // about 3.33, at level 0 to exactly 1 at level 7.
            const double s = (200.0 + (std::clamp(h, 60.0, hmax) - 60.0) * (hmax - 200.0) / (hmax - 60.0)) / h;
            EXPECT_NEAR(l.zoomScale(), s, 1e-5);
        }
        l.zoomLevel.assign(0);
        EXPECT_NEAR(l.itemHeight(), 60.0f, 1e-4f);
        l.zoomLevel.assign(7);
        EXPECT_NEAR(l.itemHeight(), float(hmax), 1e-3f);
    }
    // The slider's reports are clamped to the levels.
    for (auto [reported, level] : {std::pair{12, 7}, std::pair{-3, 0}, std::pair{4, 4}}) {
        l.zoomSlider->value.assign(reported);
        // The notification stands in for the user moving the slider. An excessive report must also
        // be corrected in the slider itself: 12 leaves both the level and the slider at 7.
        l.zoomSlider->valueChanged.notify(l.zoomSlider);
        EXPECT_EQ(l.zoomLevel.get(), level);
        EXPECT_EQ(l.zoomSlider->value.get(), level);
    }
}

TEST(InstanceListHeights, ALevelChangeAnimatesAndKeepsTheMiddleOfTheViewInPlace) {
    InstanceListFixture f;
    f.addTrackRows(19);
    f.open();
    TarnInstanceList& l = f.list();
    gui::ScrollArea* area = l.scrollArea;
    const float S = area->height.get();
    const struct {
        int32_t from, to;
        float offset; // before the change
        const char* where;
    } cases[] = {
        {2, 4, 300.0f, "middle"},
        {4, 1, 900.0f, "middle, shrinking"},
        {3, 1, 10000.0f, "clamped to the end"},
        {1, 3, 0.0f, "top stays"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        l.zoomLevel.assign(c.from);
        // Setting the starting level may itself begin an animation. It is finished here so that
        // the heights and offset read below are settled ones.
        l.finishItemHeightAnimation();
        l.activeItemIndex = -1;
        area->verticalOffset.assign(c.offset);
        // Read back rather than taken from the case, because the offset is clamped: 10000 ends up
        // at the end of the column.
        const float o = area->verticalOffset.get();
        const float n1 = l.itemHeight();
        // The column's length in rows, needed to find the largest offset after the change. As an
        // example of the expected offset, with o = 300, S = 400, n1 = 80 and n2 = 120 the middle
        // lies at 500, or 6.25 rows; that point moves to 750, so the new offset is 550.
        const float rows = heightsShownSum(l) / n1;
        l.zoomLevel.assign(c.to);
        ASSERT_NE(l.itemHeightAnimation, nullptr);
        EXPECT_EQ(l.itemHeightAnimation->plan.reason, TarnInstanceList::ZoomLevelReason);
        EXPECT_EQ(l.itemHeightAnimation->motion.get(), gui::MotionSmooth);
        EXPECT_EQ(l.itemHeightAnimation->duration.get(), 350);
        const float n2 = l.itemHeight();
        // On the way the rows follow the smoothstep of the animation's time;
        // the column keeps rows on whole pixels.
        f.advance(160);
        const TarnInstanceList::ItemHeightAnimation* running = l.itemHeightAnimation;
        ASSERT_NE(running, nullptr);
        // Progress is taken from the animation's own start time and not from the 160 ms advanced,
        // since the two need not agree to the frame.
        const float t = float(running->animator->time - running->startTime) / 350.0f;
        ASSERT_GT(t, 0.0f);
        EXPECT_NEAR(l.items[3]->height.get(), n1 + (n2 - n1) * gui::animationProgress(gui::MotionSmooth, t), 0.5f);
        heightsSettle(f);
        for (TarnInstanceList::Item* item : l.items)
            if (item->visible.get()) { EXPECT_NEAR(item->height.get(), n2, 0.5f); }
        // The point under the middle of the view moves with the rows.
        const float expected = std::clamp((o + S / 2.0f) * n2 / n1 - S / 2.0f, 0.0f, std::max(rows * n2 - S, 0.0f));
        // Row positions are snapped to whole pixels.
        EXPECT_NEAR(area->verticalOffset.get(), expected, 1.0f);
    }
}

TEST(InstanceListHeights, AutoZoomGrowsTheRowUnderThePointerAndItsNeighbours) {
    InstanceListFixture f;
    f.addTrackRows(10);
    f.open();
    TarnInstanceList& l = f.list();
    HeightsAutoZoom zoom(l);
    l.zoomLevel.assign(2);
    l.finishItemHeightAnimation();
    const float n = l.itemHeight(), s = l.zoomScale();
    // The position is a row index plus the fraction of the way down that row, so 5.5 is the middle
    // of row 5. A value of -1 stands for no zoom.
    l.autoZoomTo(5.5f);
    ASSERT_NE(l.itemHeightAnimation, nullptr);
    EXPECT_EQ(l.itemHeightAnimation->plan.reason, TarnInstanceList::AutoZoomReason);
    heightsSettle(f);
    const float e = std::exp(1.0f);
    // The extra scale falls by a factor of e per row and stops after two rows. With s = 2.5 the
    // hovered row is scaled by 2.5, its neighbours by about 1.55, the next ones by about 1.20, and
    // the rest keep their height.
    const float grown[] = {1, 1, 1, 1 + (s - 1) / (e * e), 1 + (s - 1) / e, s, 1 + (s - 1) / e, 1 + (s - 1) / (e * e),
                           1, 1, 1};
    for (int32_t k = 0; k <= 10; ++k) EXPECT_NEAR(l.items[size_t(k)]->height.get(), grown[k] * n, 0.5f) << k;
    // The view moved to keep the grown row whole, but the offset the user
    // chose is still the one remembered.
    EXPECT_GT(l.scrollArea->verticalOffset.get(), 100.0f);
    EXPECT_EQ(l.lastScrollOffset, 0.0f);

    // Within the row: no new animation, the neighbours lean away near the
    // edges (0.3 g^2 - 0.2 g^3), pinned and far rows do not.
    const auto nudge = [](float g) { return 0.3f * g * g - 0.2f * g * g * g; };
    // A tenth of the way into row 5, only the neighbour on that side moves. The expected g is 0.3,
    // which gives 0.027 - 0.0054 = 0.0216.
    l.autoZoomTo(5.1f);
    EXPECT_EQ(l.itemHeightAnimation, nullptr);
    EXPECT_NEAR(l.items[4]->shift.get(), nudge(0.3f), 1e-5f);
    EXPECT_EQ(l.items[6]->shift.get(), 0.0f);
    // The mirror case near the lower edge: row 6 gets the same amount with the opposite sign, and
    // row 4 must return to 0.
    l.autoZoomTo(5.9f);
    EXPECT_EQ(l.items[4]->shift.get(), 0.0f);
    EXPECT_NEAR(l.items[6]->shift.get(), -nudge(0.3f), 1e-5f);
    // Row 6 is pinned and the pointer moved even closer to it, where an unpinned row would be
    // shifted; it is unpinned again so that the centre check below covers an ordinary row.
    l.pinItem(l.items[6], 0);
    l.autoZoomTo(5.95f);
    EXPECT_EQ(l.items[6]->shift.get(), 0.0f);
    l.unpinItem(l.items[6]);
    l.autoZoomTo(5.5f);
    EXPECT_EQ(l.items[4]->shift.get(), 0.0f);
    EXPECT_EQ(l.items[6]->shift.get(), 0.0f);

    // Leaving the row's content: back to n after 250 ms, not before.
    l.items[5]->pointerLeft();
    // The two advances, 200 and then 60 ms, fall on either side of the 250 ms delay.
    f.advance(200);
    EXPECT_EQ(l.autoZoomPosition, 5.5f);
    f.advance(60);
    EXPECT_EQ(l.autoZoomPosition, -1.0f);
    heightsSettle(f);
    for (int32_t k = 0; k <= 10; ++k) EXPECT_NEAR(l.items[size_t(k)]->height.get(), n, 0.5f) << k;

    // Level 7 or Auto Zoom off: no zoom at all.
    l.zoomLevel.assign(7);
    l.finishItemHeightAnimation();
    // At level 7 the zoom scale is 1, so a hovered row would have nothing to grow by, and the
    // request must leave the position at -1 although Auto Zoom is on.
    l.autoZoomTo(3.5f);
    EXPECT_EQ(l.autoZoomPosition, -1.0f);
}

TEST(InstanceListHeights, HoveringJustAfterWorkingInsideAnInstanceWaitsTwoSeconds) {
    InstanceListFixture f;
    f.addTrackRows(6);
    f.open();
    TarnInstanceList& l = f.list();
    HeightsAutoZoom zoom(l);
    l.zoomLevel.assign(2);
    l.finishItemHeightAnimation();
    // 999 is the last age that makes the zoom wait; 1000, tested after the loop, is the first that
    // does not.
    for (int32_t since : {0, 999}) {
        SCOPED_TRACE(since);
        zoom.since = since;
        l.autoZoomTo(3.5f);
        EXPECT_EQ(l.autoZoomPosition, -1.0f);
        EXPECT_EQ(l.pendingAutoZoomItem, 3);
        EXPECT_EQ(l.itemHeightAnimation, nullptr);
        // The work is over: the pending row zooms 2 s later.
        zoom.since = 5000;
        // 1990 ms and then 20 more bracket the 2 s wait.
        f.advance(1990);
        EXPECT_EQ(l.autoZoomPosition, -1.0f);
        f.advance(20);
        // Only the row's index was kept while waiting, so the zoom arrives at 3.0 and not at the
        // 3.5 first asked for.
        EXPECT_EQ(l.autoZoomPosition, 3.0f);
        // Ends the zoom and lets the rows come to rest, because the next round expects position -1
        // and no running animation.
        l.autoZoomTo(-1.0f);
        heightsSettle(f);
    }
    // 1000 ms after: at once.
    zoom.since = 1000;
    l.autoZoomTo(2.5f);
    EXPECT_EQ(l.autoZoomPosition, 2.5f);
    EXPECT_FALSE(l.autoZoomTimer->running.get());
}

TEST(InstanceListHeights, AMaximizedRowIsTheLargestUntilSomethingReleasesIt) {
    InstanceListFixture f;
    f.addTrackRows(4);
    f.open();
    TarnInstanceList& l = f.list();
    // Rows cannot be maximized while Auto Zoom is on, so it has to be off before the first case.
    l.autoZoomToggle->on.assign(false);
    const float hmax = l.maximumItemHeight(), n = l.itemHeight();
    const auto maximizeTwo = [&] {
        l.setMaximizedItem(2);
        ASSERT_NE(l.itemHeightAnimation, nullptr);
        EXPECT_EQ(l.itemHeightAnimation->plan.reason, TarnInstanceList::MaximizeReason);
        heightsSettle(f);
        // heightsSettle waits for the heights alone; these further frames give maximizedAmount
        // time to reach its end value of 255.
        f.settle(20);
        EXPECT_EQ(l.maximizedItemIndex, 2);
        EXPECT_NEAR(l.items[2]->height.get(), hmax, 0.5f);
        EXPECT_EQ(l.items[2]->maximizedAmount.get(), 255);
    };
    // Each case names one way to release row 2 and the index that must be maximized afterwards,
    // with -1 for none.
    const struct {
        const char* what;
        std::function<void()> release;
        int32_t maximized;
    } cases[] = {
        {"another row", [&] { l.setMaximizedItem(3); }, 3},
        {"background click", [&] { l.scrollArea->clickedEvent.notify(l.scrollArea); }, -1},
        {"filter", [&] { l.setFilterText("Track 1"); }, -1},
        {"auto zoom", [&] { l.autoZoomToggle->on.assign(true); }, -1},
        {"unmaximize (cancel of kind 2)", [&] { l.setMaximizedItem(-1); }, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        maximizeTwo();
        c.release();
        heightsSettle(f);
        f.settle(20);
        EXPECT_EQ(l.maximizedItemIndex, c.maximized);
        EXPECT_FALSE(l.items[2]->maximized);
        EXPECT_EQ(l.items[2]->maximizedAmount.get(), 0);
        if (c.maximized >= 0) { EXPECT_NEAR(l.items[size_t(c.maximized)]->height.get(), hmax, 0.5f); }
        // A filter can hide row 2 as well as release it, and a hidden row ends at 0 instead of the
        // normal height.
        const float expected = l.items[2]->hiddenByFilter.get() ? 0.0f : n;
        EXPECT_NEAR(l.items[2]->height.get(), expected, 0.5f);
        // With Auto Zoom on nothing maximizes.
        if (l.autoZoomToggle->on.get()) {
            l.setMaximizedItem(1);
            EXPECT_EQ(l.maximizedItemIndex, -1);
            // Must be off again, or the next case could not maximize row 2.
            l.autoZoomToggle->on.assign(false);
        }
        // Clears whatever the case left behind, such as a filter or row 3 still maximized, so that
        // each case starts from rows of normal height.
        l.setFilterText("");
        l.setMaximizedItem(-1);
        heightsSettle(f);
    }
}

TEST(InstanceListHeights, FilteredRowsFadeOutToNoHeightAndComeBackFadingIn) {
    InstanceListFixture f;
    for (const char* name : {"Bass DR", "bass drum", "Drums", "Sub Bass"})
        f.addOther(name, {name, {int32_t(f.others.size()) + 1}, 0});
    f.open();
    TarnInstanceList& l = f.list();
    const float n = l.itemHeight();
    l.setFilterText("bass dr");
    ASSERT_NE(l.itemHeightAnimation, nullptr);
    EXPECT_EQ(l.itemHeightAnimation->plan.reason, TarnInstanceList::FilterReason);
    EXPECT_EQ(l.itemHeightAnimation->duration.get(), 350);
    // Some way into the motion.
    f.advance(100);
    // Row 0 is the showing instance, so the added names start at index 1: "Bass DR" is row 1 and
    // matches whatever its case, while "Drums" is row 3 and does not match.
    TarnInstanceList::Item* drums = l.items[3];
    TarnInstanceList::Item* bass = l.items[1];
    EXPECT_TRUE(drums->hiddenByFilter.get());
    EXPECT_GT(drums->height.get(), 0.0f);
    EXPECT_LT(drums->opacity.get(), 255);
    // opacity = 255 - x * 255 and height = n - x * n for the same x.
    const float x = 1.0f - float(drums->opacity.get()) / 255.0f;
    // An opacity of 204 means x = 0.2 and thus a height of 0.8 n. The tolerance allows half a
    // pixel for snapping plus n/255, the height that one step of the integer opacity stands for.
    EXPECT_NEAR(drums->height.get(), n * (1.0f - x), 0.5f + n / 255.0f);
    EXPECT_EQ(bass->opacity.get(), 255);
    heightsSettle(f);
    EXPECT_EQ(drums->height.get(), 0.0f);
    EXPECT_EQ(drums->opacity.get(), 0);

    l.setFilterText("");
    f.advance(100);
    // Strictly between the ends: the row has to fade in on its way back and not appear at full
    // opacity.
    EXPECT_GT(drums->opacity.get(), 0);
    EXPECT_LT(drums->opacity.get(), 255);
    heightsSettle(f);
    EXPECT_EQ(drums->opacity.get(), 255);
    EXPECT_NEAR(drums->height.get(), n, 0.5f);
}

TEST(InstanceListHeights, TheFilterFoldsOnlyAsciiCase) {
    InstanceListFixture f;
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the b and e of the name would become part of the escape.
    for (const char* name : {"\xC3\x9C"
                             "berdrive",
                             "Caf\xC3\xA9"})
        f.addOther(name, {name, {int32_t(f.others.size()) + 1}, 0});
    f.open();
    TarnInstanceList& l = f.list();
    // The query may match anywhere in the name. Letters A to Z match in either case, while the
    // bytes of an accented letter must be identical: "CAF" finds the second name, but "CAFE" does
    // not, as a plain E is not the accented one.
    const struct {
        const char* query;
        bool uberShown, cafeShown;
    } cases[] = {
        {"\xC3\xBC"
         "ber",
         false, false}, // lower-case u umlaut differs from the capital's bytes
        {"\xC3\x9C"
         "BER",
         true, false},
        {"berdrive", true, false},
        {"caf\xC3\xA9", false, true},
        {"CAFE", false, false},
        {"CAF", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        l.setFilterText(c.query);
        EXPECT_EQ(!l.items[1]->hiddenByFilter.get(), c.uberShown);
        EXPECT_EQ(!l.items[2]->hiddenByFilter.get(), c.cafeShown);
    }
}

TEST(InstanceListHeights, AnExpandedRowGetsRoomAndTheDirectionFollowsItsPlace) {
    InstanceListFixture f;
    f.addTrackRows(12);
    f.open();
    TarnInstanceList& l = f.list();
    const float hmax = l.maximumItemHeight();
    for (int32_t row : {1, 6, 12}) {
        SCOPED_TRACE(row);
        // The row is brought into view first, since rows hold proxies only while they are in or
        // near the view, and the request below needs the first one.
        l.scrollArea->scrollToControl(l.items[size_t(row)], false);
        l.updateVisibleItems();
        ASSERT_TRUE(l.items[size_t(row)]->hasProxies());
        gui::Direction direction = gui::Direction::TopToBottom;
        const float w = 140.0f;
        // The direction is passed by reference and holds the list's choice after the call; the
        // value set above is only a start.
        l.interfaceHost->requestPanel(l.items[size_t(row)]->proxies[0]->hosted, w, direction);
        ASSERT_NE(l.itemHeightAnimation, nullptr);
        EXPECT_EQ(l.itemHeightAnimation->plan.reason, TarnInstanceList::ExpandReason);
        // The rule, from the targets: above the row's end there is room for
        // the interface, or the rows are too short anyway.
        const float n = l.itemHeight();
        // Target heights are summed because the animation has only just begun and the rows still
        // have their old ones. With 13 rows, n = 85 and hmax = 200 the sum is 1220. For row 6 the
        // total is 510 and 1080 > 710, so it opens downwards; for row 12 the total is 1020 and
        // 1080 > 1220 fails, so it opens upwards.
        float total = 0.0f, sum = 0.0f;
        for (TarnInstanceList::Item* item : l.items) {
            if (!item->visible.get()) continue;
            const float b = item->index == row ? hmax : n;
            if (item->index < row) total += b;
            sum += b;
        }
        const bool downwards = sum - w > total + hmax || sum <= w + hmax;
        EXPECT_EQ(direction, downwards ? gui::Direction::TopToBottom : gui::Direction::BottomToTop);
        heightsSettle(f);
        EXPECT_NEAR(l.items[size_t(row)]->height.get(), hmax, 0.5f);
        // The row stays whole on screen.
        const float top = l.items[size_t(row)]->top.get() - l.scrollArea->verticalOffset.get();
        EXPECT_GE(top, -1.0f);
        EXPECT_LE(top + hmax, l.scrollArea->height.get() + 1.0f);
        l.interfaceHost->releasePanel();
        EXPECT_NE(l.itemHeightAnimation, nullptr);
        heightsSettle(f);
        EXPECT_NEAR(l.items[size_t(row)]->height.get(), n, 0.5f);
    }
}

TEST(InstanceListHeights, AnimationFramesAllocateNothingAfterTheFirst) {
    InstanceListFixture f;
    // Rows that stay in view at both levels (no proxy comes or goes), with
    // the product's own compact interfaces.
    f.addTrackRows(3, true);
    f.open();
    TarnInstanceList& l = f.list();
    f.settle(60);
    // A first round lets the hosted displays size their buffers for the
    // largest rows.
    for (int32_t level : {3, 2}) {
        l.zoomLevel.assign(level);
        heightsSettle(f);
    }
    for (int32_t level : {3, 2}) {
        l.zoomLevel.assign(level);
        TarnInstanceList::ItemHeightAnimation* running = l.itemHeightAnimation;
        ASSERT_NE(running, nullptr);
        ASSERT_FALSE(running->plan.changes.empty());
        // The frames of the animation itself (the editor's other per-frame
        // work is not this animation's).
        running->apply(0.0f);
        std::size_t allocations = 0;
        // The animation is driven directly, without advancing the fixture, so that nothing else in
        // the editor is counted. The frame at 0 was applied before counting began, and the last
        // one, at 1, puts the rows at their final height.
        for (int32_t i = 1; i <= 100; ++i) {
            testsupport::AllocationScope scope;
            running->apply(gui::animationProgress(gui::MotionSmooth, float(i) / 100.0f));
            allocations += scope.count();
        }
        EXPECT_EQ(allocations, 0u) << level;
        EXPECT_NEAR(l.items[1]->height.get(), l.itemHeight(), 0.5f);
        // The animation object is still running as far as the list knows; it has to end before the
        // next level is set.
        heightsSettle(f);
    }
}

TEST(InstanceListHeights, ScrollingMakesAndDropsProxiesOnlyAsRowsEnterAndLeave) {
    InstanceListFixture f;
    f.addTrackRows(49);
    f.open();
    TarnInstanceList& l = f.list();
    // Totals of proxies made and destroyed over the counted plug-ins. Differences between two
    // calls give what happened in between.
    const auto made = [&f] {
        int32_t m = 0, d = 0;
        for (auto& p : f.tarns) {
            m += p->made;
            d += p->log->destroyed;
        }
        return std::pair{m, d};
    };
    const auto shown = [&l] {
        std::vector<bool> v;
        for (TarnInstanceList::Item* item : l.items) v.push_back(item->hasProxies());
        return v;
    };
    gui::ScrollArea* area = l.scrollArea;
    const float end = area->verticalOffset.maximum;
    ASSERT_GT(end, 1000.0f);
    int32_t entered = 0, left = 0;
    // A step of 37 is less than the smallest row height of 60, so a row cannot pass through the
    // view between two steps unnoticed. Running on to end + 37 makes the last step reach the end
    // of the column.
    for (float y = 0.0f; y <= end + 37.0f; y += 37.0f) {
        const auto before = made();
        const std::vector<bool> was = shown();
        area->verticalOffset.assign(y);
        const auto after = made();
        const std::vector<bool> now = shown();
        int32_t in = 0, out = 0;
        // Row 0 holds the showing instance (not one of the counted plug-ins).
        for (size_t k = 1; k < now.size(); ++k) {
            in += !was[k] && now[k];
            out += was[k] && !now[k];
        }
        // Exactly one proxy is made for each row that gains its proxies and one destroyed for each
        // that loses them; a row that stays must not have its proxy rebuilt.
        EXPECT_EQ(after.first - before.first, in) << y;
        EXPECT_EQ(after.second - before.second, out) << y;
        entered += in;
        left += out;
    }
    // The whole column went by.
    EXPECT_GT(entered, 40);
    // The limit lies below the 49 added rows because those in view at the start never enter and
    // those in view at the end never leave.
    EXPECT_GT(left, 40);
}
