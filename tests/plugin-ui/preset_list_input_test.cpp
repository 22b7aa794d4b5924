// The preset list under the pointer and the keys: selection that follows the
// pointer, aim detection on the fake clocks, clicks, keys, the choose blink,
// scrolling on the faded edges, and the look of the highlights.
#include <gtest/gtest.h>

#include "gui/bitmap.h"
#include "gui/timer.h"
#include "gui/widgets/fade_overlay.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/scroll_area.h"
#include "gui/widgets/shapes.h"
#include "plugin-ui/preset-browser/preset_list.h"
#include "preset_browser_fixture.h"
#include "support/alloc_counter.h"
#include "widgets/kit_fakes.h"

namespace presetbrowsertest {
namespace {

using gui::Point;
using Row = PresetList::PresetListItem;

// Inside the 400 x 400 root but to the right of the 156 wide lists, so a move from here to a row
// always counts as entering the list.
constexpr Point kOutside{300, 300};

class PresetListInputTest : public PresetBrowserFixture {
protected:
    // The root is larger than the lists placed in it, which leaves room for the pointer to rest
    // outside them.
    PresetListInputTest() { kit.root->setBounds(0, 0, 400, 400); }

    // Folder "A": rows C, b (folders), P1, p2 (presets), 22 high from y 0.
    PresetList* makeList(gui::Animator* animator = nullptr, bool withAnimator = true) {
        // Tests that call this in a loop share one scan: the files and the cache outlive each
        // list, so only the first call writes and scans.
        if (!scanned) {
            for (const char* file : {"A/p2.mkp", "A/P1.mkp", "A/b/b1.mkp", "A/_1 C/c1.mkp"}) writePreset(file);
            scan();
            scanned = true;
        }
        // `withAnimator` false wins over `animator`: the list then gets a null Animator and must
        // apply its changes at once. Every list is placed at the same bounds, so a loop has to
        // delete its list before making the next one.
        auto* list = new PresetList(kit.ui.get(), &cache, preset("A"),
                                    withAnimator ? (animator ? animator : kit.animator.get()) : nullptr);
        return kit.place(list, gui::Rect(0, 0, 156, 300));
    }
    // The pointer comes from outside the list and rests at `p`.
    void enter(Point p) {
        // The first move guarantees that the second one is an entry, even if an earlier step left
        // the pointer over the list. The 10 ms give the entering move a time span of its own.
        kit.move(kOutside);
        kit.clock.advance(10);
        kit.move(p);
    }
    // Moves `ms` after the previous move.
    void moveAfter(uint32_t ms, Point p) {
        // The clock goes first because the list judges a motion by distance over elapsed time.
        // Advancing it also fires the timers that fall due, so `ms` has to stay below a delay that
        // the test still wants pending.
        kit.clock.advance(ms);
        kit.move(p);
    }
    // Covers the three timers of the list: the held back commit, the aim wait and the scrolling at
    // the edges.
    bool anyTimerRuns(const PresetList& list) {
        return list.commitTimer()->running.value || list.aimTimer()->running.value ||
               list.autoScrollTimer()->running.value;
    }

    bool scanned = false;
};

// Holding back takes three things together: `hoverSelectsAtOnce` off, `trailingHighlight` on and
// the pointer in the right part of the row. Each of the other cases lacks at least one of them.
// The right 15 % starts at 156 x 0.85 = 132.6, so x 140 is inside and x 100 is not.
TEST_F(PresetListInputTest, AnEnteredRowIsSelectedAtOnceUnlessTheCommitIsHeldBack) {
    struct Case {
        bool hoverSelectsAtOnce;
        bool trailing;
        float x;
        bool atOnce;
    };
    // x 140 lies in the right 15 % of the 156 wide list.
    const Case cases[] = {
        {true, false, 100, true}, {true, true, 140, true},   {false, false, 140, true},
        {false, true, 100, true}, {false, true, 140, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.hoverSelectsAtOnce << c.trailing << " x " << c.x);
        PresetList* list = makeList();
        list->hoverSelectsAtOnce.assign(c.hoverSelectsAtOnce);
        list->trailingHighlight.set(c.trailing);
        EventCount changes(list->selectionChangedEvent);
        enter({c.x, 30});
        // The row under the pointer is pending in every case. y 30 lies in row 1, which spans 22
        // to 44.
        EXPECT_EQ(list->pendingIndex(), 1);
        if (!c.atOnce) {
            EXPECT_EQ(list->selectedIndex(), -1);
            // Stopping 1 ms short and then adding that 1 ms pins the delay exactly; a timer that
            // is early or late by one tick fails.
            kit.clock.advance(PresetList::kCommitMs - 1);
            EXPECT_EQ(list->selectedIndex(), -1);
            kit.clock.advance(1);
        }
        EXPECT_EQ(list->selectedIndex(), 1);
        EXPECT_EQ(list->previousSelectedIndex(), -1);
        EXPECT_EQ(changes.count, 1);
        kit.clock.advance(1000);
        EXPECT_FALSE(anyTimerRuns(*list)) << "a list at rest runs no timer";
        delete list;
    }
}

// The cases bracket the zone where an entry aims: y 10 aims and y 11 does not, x 5 aims and x 4
// does not. The case at x 150 shows that the zone runs along the top towards the right side.
// Outside the zone the entered row is selected without any wait.
TEST_F(PresetListInputTest, EnteringNearTheTopLeftAimsElsewhereCommits) {
    struct Case {
        Point p;
        int32_t row;
        bool aims;
    };
    const Case cases[] = {
        {{20, 5}, 0, true},   {{20, 10}, 0, true}, {{5, 5}, 0, true},   {{4, 5}, 0, false},
        {{20, 11}, 0, false}, {{3, 30}, 1, false}, {{150, 2}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "at " << c.p.x << "," << c.p.y);
        PresetList* list = makeList();
        enter(c.p);
        EXPECT_EQ(list->isAiming(), c.aims);
        if (c.aims) {
            // While aiming, an entry leaves the list without a selection, since no earlier row was
            // selected that could be kept.
            EXPECT_EQ(list->selectedIndex(), -1);
            kit.clock.advance(PresetList::kAimMs - 1);
            EXPECT_EQ(list->selectedIndex(), -1);
            kit.clock.advance(1);
        }
        EXPECT_EQ(list->selectedIndex(), c.row);
        delete list;
    }
}

TEST_F(PresetListInputTest, ADiagonalMoveFromAFolderKeepsItSelectedUntilThePointerStops) {
    PresetList* list = makeList();
    EventCount moves(list->pointerMovedEvent);
    enter({20, 30});
    ASSERT_EQ(list->selectedIndex(), 1); // the folder "b"
    // The jump in from outside was fast, so this slow step is needed to end that motion. The next
    // fast move then starts a new one, and its starting row is what decides about aiming.
    moveAfter(100, {20.5f, 30});
    EXPECT_FALSE(list->isMoving()) << "0.005 px/ms ends the motion";
    EventCount changes(list->selectionChangedEvent);

    // From (20.5, 30) this is 5.5 right and 1 down, about 5.6 px in 5 ms.
    moveAfter(5, {26, 31}); // 1.1 px/ms starts a motion from a folder: aiming
    EXPECT_TRUE(list->isMoving());
    EXPECT_TRUE(list->isAiming());
    moveAfter(5, {28, 39}); // past 5 px: 8 down for 2 right is within 6 x 2
    EXPECT_TRUE(list->isAiming());
    // 6 right and 11 down, then 12 right and 20 down: both stay under six times the sideways
    // distance, so the aim holds while the pointer crosses two rows.
    moveAfter(5, {34, 50}); // over P1
    moveAfter(5, {46, 70}); // over p2
    EXPECT_EQ(list->selectedIndex(), 1);
    // The pending row follows the pointer although the selection does not. y 70 lies in row 3,
    // which spans 66 to 88.
    EXPECT_EQ(list->pendingIndex(), 3);
    // The wait counts from the last move. Had it run on from the start of the aim 15 ms earlier,
    // the selection would already have changed here.
    kit.clock.advance(PresetList::kAimMs - 1);
    EXPECT_EQ(list->selectedIndex(), 1);
    EXPECT_EQ(changes.count, 0);
    kit.clock.advance(1);
    EXPECT_EQ(list->selectedIndex(), 3);
    // One change, not two: P1 was crossed while aiming and was never selected.
    EXPECT_EQ(changes.count, 1);

    kit.move({46, 70}); // no distance: no event
    // The entry and the five moves after it make six. The first move of `enter` lies outside the
    // list and does not count.
    EXPECT_EQ(moves.count, 6);
    kit.clock.advance(1000);
    EXPECT_FALSE(anyTimerRuns(*list));
}

TEST_F(PresetListInputTest, AMoveStraightDownStopsAimingAndSelectsEachRowItEnters) {
    PresetList* list = makeList();
    enter({20, 30});
    moveAfter(100, {20.5f, 30});
    // 2 px in 2 ms is fast enough to start a motion from the folder row, and the motion begins by
    // aiming.
    moveAfter(2, {20.5f, 32});
    EXPECT_TRUE(list->isAiming());
    moveAfter(2, {20.5f, 35});
    EXPECT_TRUE(list->isAiming()) << "direction decided only after 5 px";
    // Now 8 px down from the start with nothing to the right. Six times zero allows no downward
    // travel, so the aim ends as soon as the direction is decided.
    moveAfter(2, {20.5f, 38});
    EXPECT_FALSE(list->isAiming());
    // y 46 is in row 2 and y 68 in row 3. With the aim gone, each row is selected by the move that
    // enters it, without advancing the clock further.
    moveAfter(2, {20.5f, 46});
    EXPECT_EQ(list->selectedIndex(), 2);
    moveAfter(2, {20.5f, 68});
    EXPECT_EQ(list->selectedIndex(), 3);
    EXPECT_EQ(list->previousSelectedIndex(), -1) << "leaving P1 cleared the selection first";
}

// Aiming protects something open on the right while the pointer travels there. A folder row
// qualifies by itself, a preset row only with `rightPaneOpen` set.
TEST_F(PresetListInputTest, AMotionFromAPresetRowDoesNotAimUnlessTheRightPaneIsOpen) {
    for (bool paneOpen : {false, true}) {
        PresetList* list = makeList();
        list->rightPaneOpen.assign(paneOpen);
        enter({20, 50});
        ASSERT_EQ(list->selectedIndex(), 2);
        moveAfter(100, {20.5f, 50});
        // 9.5 right and 2 down in 5 ms is a fast, mostly sideways motion, so speed and direction
        // would both allow an aim. Only the pane makes the difference.
        moveAfter(5, {30, 52});
        EXPECT_EQ(list->isAiming(), paneOpen);
        // y 70 is over p2. The aim keeps P1 selected at 2; without it the selection moves to 3.
        moveAfter(5, {40, 70});
        EXPECT_EQ(list->selectedIndex(), paneOpen ? 2 : 3);
        delete list;
    }
}

TEST_F(PresetListInputTest, ClicksSelectAndChooseAPresetRow) {
    PresetList* list = makeList();
    EventCount pressed(list->rowPressedEvent), chosen(list->chooseEvent), doubled(list->rowDoubleClickedEvent);
    enter({20, 30});
    kit.click({20, 30});
    EXPECT_EQ(pressed.count, 1);
    EXPECT_EQ(chosen.count, 0) << "a folder row is not chosen";
    list->keepSelection.assign(true);
    kit.move({20, 60});
    kit.click({20, 60});
    EXPECT_EQ(list->selectedIndex(), 2);
    EXPECT_EQ(chosen.count, 1);
    // Time passes so that the single click before and the double click after stay apart in the
    // counts: the first chose once, the second adds three.
    kit.clock.advance(300);
    kit.doubleClick({20, 60});
    EXPECT_EQ(doubled.count, 1);
    EXPECT_EQ(chosen.count, 4) << "both releases and the double click choose";
}

// Replacing the folder from a handler destroys the row items while their own pointer event is
// still being delivered. The list must not touch the old row, or keep its index, once such a
// handler returns.
TEST_F(PresetListInputTest, HandlersMayTakeTheRowUnderThePointerAway) {
    PresetList* list = makeList();
    enter({20, 30});
    // The browser refills columns from its handlers.
    list->pointerMovedEvent.setHandler(new NotifyEvent::HandlerImplFunc([&](void*) {
        // The folder "b" holds just b1, so four rows shrink to one and index 2 no longer exists.
        if (list->selectedIndex() == 2) list->setFolder(preset("A\\b"));
    }));
    moveAfter(5, {20, 50}); // over P1, which goes with the move
    EXPECT_EQ(list->rows().size(), 1u);
    EXPECT_EQ(list->selectedIndex(), -1);

    list->setFolder(preset("A"));
    // Removes the refilling handler first; otherwise selecting P1 again would swap the folder
    // during the later moves.
    list->pointerMovedEvent.setHandler(nullptr);
    EventCount chosen(list->chooseEvent);
    list->chooseEvent.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { list->setFolder(preset("A\\b")); }));
    moveAfter(5, {20, 70});
    // The release chooses p2, and the handler then takes that row away in the middle of the click.
    kit.click({20, 70});
    EXPECT_EQ(chosen.count, 1);
    EXPECT_EQ(list->rows().size(), 1u);
    kit.doubleClick({20, 10}); // b1, whose handlers empty nothing more
    // One from the click on p2 and three from the double click on b1. Setting the same folder
    // again each time does not lose an event.
    EXPECT_EQ(chosen.count, 4);
}

// The list reports keys and chooses rows, but leaves moving the selection to its handlers. That is
// why the test installs its own for up and down; without them the arrows and brackets would select
// nothing here.
TEST_F(PresetListInputTest, KeysFireTheirEventsAndChoose) {
    PresetList* list = makeList();
    EventCount up(list->moveUpEvent), down(list->moveDownEvent), left(list->moveLeftEvent), open(list->openFolderEvent),
        escape(list->escapeEvent), typed(list->typedEvent), chosen(list->chooseEvent), anyKey(list->keyPressedEvent);
    // The browser moves the selection in its handlers.
    list->moveDownEvent.addHandler(
        new NotifyEvent::HandlerImplFunc([list](void*) { list->hoverRow(list->selectedIndex() + 1); }));
    list->moveUpEvent.addHandler(
        new NotifyEvent::HandlerImplFunc([list](void*) { list->hoverRow(list->selectedIndex() - 1); }));

    // Enter without a selection is typed; a handler decides the result.
    EXPECT_FALSE(list->keyPressed(gui::KeyCharacter, '\r', 0));
    EXPECT_EQ(typed.count, 1);
    EXPECT_EQ(list->lastTypedCharacter(), '\r');
    list->typedEvent.addHandler(new NotifyEvent::HandlerImplFunc([list](void*) { list->keyHandled = true; }));
    EXPECT_TRUE(list->keyPressed(gui::KeyCharacter, 'k', 0));
    EXPECT_EQ(list->lastTypedCharacter(), 'k');
    EXPECT_EQ(typed.count, 2);

    EXPECT_TRUE(list->keyPressed(gui::KeyDown, 0, 0));
    EXPECT_EQ(list->selectedIndex(), 0);
    // A key that is not a character clears the last typed one, so a handler cannot mistake an old
    // letter for new input.
    EXPECT_EQ(list->lastTypedCharacter(), 0);
    EXPECT_TRUE(list->keyPressed(gui::KeyRight, 0, 0));
    EXPECT_EQ(open.count, 1) << "Right opens a folder row";
    EXPECT_TRUE(list->keyPressed(gui::KeyCharacter, '\r', 0));
    EXPECT_EQ(chosen.count, 0) << "Enter on a folder row chooses nothing";

    // The brackets fire the move event and then choose the row it led to. Unlike Enter, they also
    // choose a folder row.
    EXPECT_TRUE(list->keyPressed(gui::KeyCharacter, ']', 0)); // to b, a folder: chosen alone
    EXPECT_EQ(list->selectedIndex(), 1);
    EXPECT_EQ(chosen.count, 1);
    EXPECT_TRUE(list->keyPressed(gui::KeyCharacter, ']', 0)); // to P1
    EXPECT_EQ(list->selectedIndex(), 2);
    EXPECT_EQ(chosen.count, 2);
    EXPECT_TRUE(list->keyPressed(gui::KeyRight, 0, 0));
    EXPECT_EQ(chosen.count, 3) << "Right chooses a preset row";
    EXPECT_EQ(open.count, 1);
    EXPECT_TRUE(list->keyPressed(gui::KeyCharacter, '\r', 0));
    EXPECT_EQ(chosen.count, 4);
    EXPECT_TRUE(list->keyPressed(gui::KeyCharacter, '[', 0));
    EXPECT_EQ(list->selectedIndex(), 1);
    EXPECT_EQ(typed.count, 2) << "none of these was typed";

    EXPECT_TRUE(list->keyPressed(gui::KeyUp, 0, 0));
    EXPECT_TRUE(list->keyPressed(gui::KeyLeft, 0, 0));
    EXPECT_TRUE(list->keyPressed(gui::KeyEscape, 0, 0));
    EXPECT_EQ(left.count, 1);
    EXPECT_EQ(escape.count, 1);
    // A key the list has no use for is returned as not handled, so others may take it.
    EXPECT_FALSE(list->keyPressed(gui::KeyHome, 0, 0));

    // Alt, Ctrl and the click-as-right modifier leave keys to others.
    const int before = up.count + down.count + typed.count + escape.count;
    const int pressedBefore = anyKey.count;
    for (int32_t flags : {int32_t(gui::ModAlt), int32_t(gui::ModCtrl), int32_t(gui::ModSecondaryClick)})
        for (int32_t key : {int32_t(gui::KeyUp), int32_t(gui::KeyDown), int32_t(gui::KeyEscape)})
            EXPECT_FALSE(list->keyPressed(key, 0, flags));
    EXPECT_FALSE(list->keyPressed(gui::KeyCharacter, 'k', gui::ModCtrl));
    EXPECT_EQ(up.count + down.count + typed.count + escape.count, before);
    // Three keys with three modifiers and the character with Ctrl make ten. `keyPressedEvent`
    // fires even for keys that the list then declines.
    EXPECT_EQ(anyKey.count, pressedBefore + 10);
}

TEST_F(PresetListInputTest, ChoosingBlinksTheSelectionBarUnlessRefused) {
    PresetList* list = makeList();
    gui::Image* bar = list->selectionBar();
    // Choosing drops the bar to transparent at once, and the Animator brings it back over the
    // following frames.
    list->choose();
    EXPECT_EQ(bar->opacity.value, 0);
    {
        // The scope covers just the frame, since starting the blink may allocate but running it
        // may not.
        testsupport::AllocationScope allocations;
        kit.frame(PresetList::kChooseBlinkMs / 2);
        EXPECT_EQ(allocations.count(), 0u) << "the blink allocates nothing per tick";
    }
    // Half way the opacity should be near 127; the wide limits leave room for the curve of the
    // animation.
    EXPECT_GT(bar->opacity.value, 60);
    EXPECT_LT(bar->opacity.value, 195);
    for (int i = 0; i < 20; ++i) kit.frame();
    EXPECT_EQ(bar->opacity.value, 255);

    // The handler runs within `choose()`, and the list reads `chooseAccepted` after it. A refusal
    // leaves the bar opaque and starts no animation.
    list->chooseEvent.addHandler(new NotifyEvent::HandlerImplFunc([list](void*) { list->chooseAccepted = false; }));
    list->choose();
    EXPECT_EQ(bar->opacity.value, 255);
    EXPECT_EQ(kit.animator->runningCount(), 0u);

    // Without an Animator the bar is opaque at once.
    PresetList* still = makeList(nullptr, false);
    still->choose();
    EXPECT_EQ(still->selectionBar()->opacity.value, 255);
}

class PresetListEdgeTest : public PresetListInputTest {
protected:
    // Thirty presets: 660 high in a 300 high list, so the offset runs to 360.
    PresetList* makeLongList(bool withAnimator) {
        // The numbers are padded to two digits so that order by name matches order by number. The
        // records go straight into the cache, with no scan and no files written.
        for (int i = 0; i < 30; ++i)
            longCache.addPreset(
                new PresetInfo("X:\\S\\s" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".mkp"));
        auto* list = new PresetList(kit.ui.get(), &longCache, "X:\\S", withAnimator ? kit.animator.get() : nullptr);
        return kit.place(list, gui::Rect(0, 0, 156, 300));
    }
    PresetCache longCache{""};
};

TEST_F(PresetListEdgeTest, RestingOnTheBottomFadeScrollsFasterAndFaster) {
    PresetList* list = makeLongList(false);
    gui::ScrollArea* area = list->scrollArea();
    gui::FadeOverlay* overlay = list->fadeOverlay();
    EXPECT_FALSE(overlay->edgeShown(gui::FadeOverlay::TopEdge));
    EXPECT_TRUE(overlay->edgeShown(gui::FadeOverlay::BottomEdge));

    // y 292 is 8 px above the bottom of the list, within the faded edge.
    enter({50, 292});
    ASSERT_EQ(overlay->hoveredEdge(), gui::FadeOverlay::BottomEdge);
    // Each tick scrolls one row more than the one before: 22, then 44 more, then 66 more.
    const float steps[] = {22, 66, 132};
    for (float offset : steps) {
        kit.clock.advance(PresetList::kAutoScrollMs);
        EXPECT_FLOAT_EQ(area->verticalOffset.value, offset);
    }
    EXPECT_TRUE(overlay->edgeShown(gui::FadeOverlay::TopEdge)) << "the top fades once scrolled";
    // Leaving the edge glides four more steps of three rows each way.
    kit.move({50, 150});
    // Without an Animator the closing glide of 66, three rows, is applied in one go by the move
    // that leaves the edge.
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 132 + 66);
    EXPECT_FALSE(list->autoScrollTimer()->running.value);

    // Resting again runs into the end, where the bottom fade goes.
    kit.move({50, 292});
    // 162 px remain from 198 to 360. Ten ticks cover that even at one row each, so the offset has
    // to stop at its limit.
    kit.clock.advance(10 * PresetList::kAutoScrollMs);
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 360);
    EXPECT_FALSE(overlay->edgeShown(gui::FadeOverlay::BottomEdge));
    EXPECT_FALSE(list->autoScrollTimer()->running.value);

    // And the top edge scrolls back up.
    kit.move({50, 3});
    ASSERT_EQ(overlay->hoveredEdge(), gui::FadeOverlay::TopEdge);
    kit.clock.advance(2 * PresetList::kAutoScrollMs);
    // The speed starts afresh at one row for a new rest on an edge: 22 and then 44 upwards.
    EXPECT_FLOAT_EQ(area->verticalOffset.value, 360 - 22 - 44);
}

TEST_F(PresetListEdgeTest, TheSelectionScrollsIntoTheBandAndItsBarFollows) {
    PresetList* list = makeLongList(false);
    list->hoverRow(25); // rows 550..572 in a view of 300
    ASSERT_EQ(list->selectedIndex(), 25);
    list->scrollSelectionIntoView(false);
    // The lower end of the row, 572, is brought to 32 above the bottom of the view, which gives an
    // offset of 304.
    EXPECT_FLOAT_EQ(list->scrollArea()->verticalOffset.value, 572 - (300 - 32));
    EXPECT_FLOAT_EQ(list->selectionBar()->bounds.value.top, 550 - 304);
    // The band ends 32 above the bottom inset.
    list->bottomInset.assign(40);
    list->scrollSelectionIntoView(false);
    // The inset of 40 raises the lower limit from 268 to 228, so the offset grows to 344.
    EXPECT_FLOAT_EQ(list->scrollArea()->verticalOffset.value, 572 - (300 - 32 - 40));
    list->topInset.assign(10);
    EXPECT_FLOAT_EQ(list->scrollArea()->bounds.value.top, 10);
    EXPECT_FLOAT_EQ(list->scrollArea()->local().height(), 300 - 40 - 10);
    // The row moved down with the scroll area, and so did the content control
    // that holds the bar.
    EXPECT_FLOAT_EQ(list->selectionBar()->bounds.value.top, 550 - list->scrollArea()->verticalOffset.value);
}

TEST_F(PresetListEdgeTest, LeavingTheEdgeGlidesWithAnEaseOut) {
    PresetList* list = makeLongList(true);
    gui::ScrollArea* area = list->scrollArea();
    enter({50, 292});
    kit.clock.advance(3 * PresetList::kAutoScrollMs);
    kit.move({50, 150});
    using OffsetAnimation = gui::ValueAnimation<float, LimitedProperty<float>>;
    OffsetAnimation* glide = nullptr;
    // Other animations may run at the same time, so the glide is found by the property it drives.
    // The cast yields null if the entry is of another type.
    for (const gui::Animator::Entry& e : kit.animator->runningEntries())
        if (e.target == &area->verticalOffset) glide = dynamic_cast<OffsetAnimation*>(e.animation);
    ASSERT_NE(glide, nullptr);
    EXPECT_FLOAT_EQ(glide->to - glide->from, 66.0f);
    EXPECT_EQ(glide->duration.value, 720);
    EXPECT_EQ(glide->motion.value, gui::MotionEaseOut);
    // Copied before the frames run, because the animation may be gone once it has finished.
    const float end = glide->to;
    for (int i = 0; i < 60; ++i) kit.frame();
    EXPECT_FLOAT_EQ(area->verticalOffset.value, end);
    EXPECT_FALSE(anyTimerRuns(*list));
}

TEST_F(PresetListInputTest, TheHighlightsAndMarksShowWhereTheyBelong) {
    PresetList* list = makeList();
    gui::UserInterface& ui = *kit.ui;
    // Adds a bitmap of one colour, as high as a row, to the interface and returns it, so a pixel
    // read later tells which decoration was drawn there.
    const auto solid = [&](gui::Color c) {
        return ui.bitmapList->bitmaps[std::size_t(widgettest::addSolidBitmap(ui, 20, 22, c))];
    };
    list->setDecorationBitmap(PresetList::SelectionBarSlot, solid(widgettest::kHoverGreen));
    list->setDecorationBitmap(PresetList::CurrentBarSlot, solid(widgettest::kPressedBlue));
    list->setDecorationBitmap(PresetList::FolderArrowSlot, solid(widgettest::kNormalRed));
    // The current preset is p2 in row 3 while the pointer selects P1 in row 2, so the two bars can
    // be told apart.
    list->currentPreset.assign(record("A/p2.mkp"));
    enter({20, 50});
    ASSERT_EQ(list->selectedIndex(), 2);

    gui::Bitmap target(&ui.deviceBacking);
    widgettest::drawTree(ui, target);
    // The sample heights 11, 33, 55 and 77 are the middles of rows 0 to 3. x 100 is clear of the
    // arrow and x 145 is on it.
    const auto at = [&](float x, float y) { return target.readPixel(Point(x, y)); };
    EXPECT_EQ(at(100, 55), widgettest::kHoverGreen) << "the selection bar on P1";
    EXPECT_EQ(at(100, 77), (gui::Color{0, 0, 255, 128})) << "the current preset's bar at half opacity on p2";
    EXPECT_EQ(at(100, 33).alpha, 0) << "nothing behind b";
    EXPECT_EQ(at(145, 11), (gui::Color{255, 0, 0, 127})) << "the arrow of the unselected folder C, dimmed";
    EXPECT_EQ(at(145, 55), widgettest::kHoverGreen) << "no arrow on a preset row";

    // A favourite takes room from the name; a long name ends in an ellipsis.
    Row* p1 = list->rows()[2];
    // Read before the row becomes a favourite, as the base for the 22 px that the icon takes.
    const float plain = p1->nameLabel()->maximumWidth.value;
    p1->favorite.assign(true);
    EXPECT_TRUE(p1->favoriteIcon()->visible.value);
    EXPECT_FLOAT_EQ(p1->nameLabel()->maximumWidth.value, plain - 22.0f);
    auto* text = dynamic_cast<widgettest::FakeText*>(p1->nameLabel()->text(0));
    ASSERT_NE(text, nullptr);
    // Sixty characters are too wide for the label, which forces the text to be shortened.
    text->text.assign(std::string(60, 'x'));
    EXPECT_LE(p1->nameLabel()->local().width(), plain - 22.0f);
    EXPECT_EQ(text->lines().at(0).back(), U'\u2026');
}

} // namespace
} // namespace presetbrowsertest
