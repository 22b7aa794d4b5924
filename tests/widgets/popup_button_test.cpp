/*
 * Drives a PopupButton with simulated pointer, wheel and clock input and checks when its panel
 * opens, closes, fades and changes parent. One fixture builds the button and panel and logs the
 * opened and closed notifications; the suite names Toggle, Modal, Hover and Zones are aliases of
 * it, so they group tests by behaviour without changing the setup. ZoneFixture adds two sliders
 * that parts of the button's face stand for, and the last test covers registration with an
 * Overlay. Input goes through the kit in root coordinates, time moves only when a test advances
 * it, and some removals wait for a pumped heartbeat.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "button_fixture.h"
#include "gui/overlay.h"
#include "gui/timer.h"
#include "gui/widgets/float_value_button.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/popup_button.h"
#include "support/alloc_counter.h"

namespace widgettest {
namespace {

using gui::Control;
using gui::FloatValueButton;
using gui::Orientation;
using gui::Point;
using gui::PopupButton;
using gui::Rect;

// The button spans 20..60 x 30..50 in the root (200 x 100); its panel sits
// right of it, 60..120 x 20..70.
constexpr Point kOnButton{40, 40};
constexpr Point kOnPanel{90, 45};
// Left of and below both rectangles, so a move here leaves the button and the panel at once.
constexpr Point kNowhere{10, 90};
// Shares the edge x = 60 with the button, so the pointer can cross from one to the other without
// passing over the root.
const Rect kPanel{60, 20, 120, 70};

struct PopupButtons : ButtonFixture {
    // Call once per test, before any input. The root takes the button; a non-modal panel goes to
    // the root as well, while a modal one starts without a parent and gets one on opening.
    // zoneCount fixes how many entries button->zones has.
    PopupButton* make(PopupButton::PopupBehavior behaviour, int32_t zoneCount = 0) {
        button = new PopupButton(kit.ui.get(), kit.animator.get(), style, zoneCount);
        button->setPosition(Point(20, 30));
        button->parent.set(kit.root);
        button->popupBehavior.assign(behaviour);
        panel = new Control(kit.ui.get());
        // kPanel holds edges while setBounds takes a size, so this passes 60, 20, 60, 50.
        panel->setBounds(kPanel.left, kPanel.top, kPanel.width(), kPanel.height());
        // A modal panel lives on the background while open; the others stay in place.
        if (behaviour != PopupButton::Modal) panel->parent.set(kit.root);
        button->setPopup(panel);
        // The handlers are added after the behaviour and the panel are set, so the log holds what
        // the test causes and nothing from the setup.
        button->opened.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { log.push_back("opened"); }));
        button->closed.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { log.push_back("closed"); }));
        return button;
    }

    // The widgets go while the logs they write to are still here.
    ~PopupButtons() override { kit.root->deleteChildren(); }

    // A control right of the panel that logs what reaches it.
    void placeUnder() { kit.place(new guitest::LoggingControl(kit.ui.get(), under, "under"), Rect(130, 0, 200, 100)); }
    // Its presses, releases and clicks.
    std::vector<std::string> pressesUnder() const {
        // Whether enter and exit entries appear depends on the pointer path a test takes, so they
        // are dropped and the rest keeps its order. The result can then be compared with one fixed
        // list.
        std::vector<std::string> out;
        for (const std::string& s : under)
            if (s.find("entered") == std::string::npos && s.find("exited") == std::string::npos) out.push_back(s);
        return out;
    }

    // Frames until no fade runs.
    void settleFades() {
        // The limit of 30 frames ends the loop even if a fade never finishes; the test then fails
        // on its next check instead of hanging.
        for (int i = 0; i < 30 && kit.animator->runningCount() > 0; ++i) kit.frame();
    }

    // Both pointers are plain references into the control tree. Tests delete either object on
    // purpose, and the pointer dangles from then on.
    PopupButton* button = nullptr;
    Control* panel = nullptr;
    std::vector<std::string> log;
    std::vector<std::string> under;
};

// One complete click as pressesUnder() returns it. Comparing with the whole list also catches a
// press that arrives twice or without its release.
const std::vector<std::string> kClickedUnder{"under.down0", "under.up0", "under.clicked"};

using Toggle = PopupButtons;
using Modal = PopupButtons;
using Hover = PopupButtons;
using Zones = PopupButtons;

TEST_F(Toggle, ClicksOpenAndCloseWithAFade) {
    PopupButton* b = make(PopupButton::Toggle);
    EXPECT_TRUE(b->toggleOnClick.value);
    EXPECT_EQ(panel->opacity.value, 0) << "hidden until opened";
    kit.click(kOnButton);
    EXPECT_TRUE(b->on.value);
    EXPECT_TRUE(b->isOpen());
    EXPECT_EQ(log, (std::vector<std::string>{"opened"}));
    // The checks are strict inequalities because the exact opacity depends on which animation tick
    // came last; 100 ms of 200 only promises something between the two ends.
    kit.frame(100);
    EXPECT_GT(panel->opacity.value, 0);
    EXPECT_LT(panel->opacity.value, 255) << "half way through the 200 ms fade";
    settleFades();
    EXPECT_EQ(panel->opacity.value, 255);

    kit.click(kOnButton);
    EXPECT_FALSE(b->on.value);
    // The state changes with the click while the panel is still visible. Opacity lags behind
    // isOpen() by the length of the fade, so one can't stand in for the other.
    EXPECT_FALSE(b->isOpen());
    kit.frame(100);
    EXPECT_GT(panel->opacity.value, 0) << "fading out";
    settleFades();
    EXPECT_EQ(panel->opacity.value, 0);
    // Checked after both fades have ended: a full cycle gives one pair, and the end of a fade adds
    // no entry.
    EXPECT_EQ(log, (std::vector<std::string>{"opened", "closed"}));

    // The other behaviours do not toggle on the release; back to toggling sets it again.
    b->popupBehavior.assign(PopupButton::Hover);
    EXPECT_FALSE(b->toggleOnClick.value);
    b->popupBehavior.assign(PopupButton::Toggle);
    EXPECT_TRUE(b->toggleOnClick.value);
}

TEST_F(Toggle, ADoubleClickOpensAndSaysSo) {
    PopupButton* b = make(PopupButton::Toggle);
    b->doubleClicksEnabled.assign(true);
    kit.doubleClick(kOnButton);
    // The gesture as a whole has to leave the button on. If it came to two plain toggles, `on`
    // would be false again here.
    EXPECT_TRUE(b->on.value);
    EXPECT_TRUE(b->isOpen());
    EXPECT_TRUE(b->openedByDoubleClick());
    kit.click(kOnButton);
    EXPECT_FALSE(b->isOpen());
    // The flag describes the current opening only; closing clears it, so the next plain click does
    // not inherit it.
    EXPECT_FALSE(b->openedByDoubleClick());
}

TEST_F(Toggle, ActionsToggleAndSwitchOffWhatTheyFoundOff) {
    PopupButton* b = make(PopupButton::Toggle);
    // Kind 2 acts as a click would: it flips `on`, and the panel follows.
    b->performAction(2);
    EXPECT_TRUE(b->isOpen());
    b->performAction(2);
    EXPECT_FALSE(b->isOpen());
    // Kind 4 switches off only what was off at the last kind 3.
    struct Case {
        bool onAtMark, onAtEnd, expected;
    };
    // Off at the mark and on at the end goes back to off; on at the mark stays on; off at both has
    // nothing to switch. Each case assigns `on` before marking, so the result of the previous case
    // doesn't leak in.
    for (const Case& c : {Case{false, true, false}, Case{true, true, true}, Case{false, false, false}}) {
        b->on.assign(c.onAtMark);
        b->performAction(3);
        b->on.assign(c.onAtEnd);
        b->performAction(4);
        EXPECT_EQ(b->on.value, c.expected) << c.onAtMark << c.onAtEnd;
        // Assigning `on` opens and closes the panel just as a click does, so the two must agree
        // after every case.
        EXPECT_EQ(b->isOpen(), c.expected);
    }
}

TEST_F(Toggle, TheTopInsetMissesAndDisablingCloses) {
    PopupButton* b = make(PopupButton::Toggle);
    b->hitInsetTop.assign(8);
    // The button's top is at 30, so this is 7.9 in its own coordinates and falls through. The next
    // click, at exactly 8, hits: the inset excludes its lower boundary.
    kit.click(Point(40, 30 + 7.9f));
    EXPECT_FALSE(b->on.value) << "within 8 units of the top";
    kit.click(Point(40, 30 + 8));
    EXPECT_TRUE(b->isOpen());

    // Disabling clears `on` together with the panel. If `on` stayed set, enabling again would show
    // a pressed button with nothing open.
    b->enabled.assign(false);
    EXPECT_FALSE(b->isOpen());
    EXPECT_FALSE(b->on.value);
    b->enabled.assign(true);
    EXPECT_FALSE(b->isOpen()) << "enabling opens nothing";

    // Without a panel `on` changes only the look.
    b->setPopup(nullptr);
    log.clear();
    // 15 units below the button's top, which clears the inset of 8 that is still in force.
    kit.click(Point(40, 45));
    EXPECT_TRUE(b->on.value);
    EXPECT_FALSE(b->isOpen());
    EXPECT_TRUE(log.empty());
}

TEST_F(Toggle, FollowsTheButtonAndForgetsADeletedPanel) {
    PopupButton* b = make(PopupButton::Toggle);
    b->positionPopup();
    // The button's centre is x = 40 and the panel is 60 wide, so its left edge belongs at 10.
    EXPECT_FLOAT_EQ(panel->left.get(), 40 - 30) << "centred on the button in the root";
    auto* holder = kit.place(new Control(kit.ui.get()), Rect(5, 60, 195, 100));
    // The holder starts at x = 5 in the root. The same place on screen is therefore 10 - 5 = 5 for
    // a panel inside it.
    panel->parent.set(holder);
    b->positionPopup();
    EXPECT_FLOAT_EQ(panel->left.get(), 40 - 30 - 5) << "in its parent's coordinates";

    kit.click(kOnButton);
    ASSERT_TRUE(b->isOpen());
    kit.frame();
    // A fade is running on the panel at this moment. The frames that follow would touch freed
    // memory if the deletion did not also end the fade.
    delete panel; // while it fades in
    EXPECT_EQ(b->popup(), nullptr);
    EXPECT_FALSE(b->isOpen());
    settleFades();
    // Without a panel the two clicks only change the look, so they can't add a second "opened" to
    // the log.
    kit.click(kOnButton);
    kit.click(kOnButton);
    EXPECT_EQ(log, (std::vector<std::string>{"opened", "closed"}));
}

// ---------------------------------------------------------------- modal

TEST_F(Modal, APressOutsideClosesAndReachesWhatLiesBelow) {
    // This control spans x = 130 to 200, clear of the panel, so the later click at (150, 50) is
    // outside the panel but has something below it to land on.
    placeUnder();
    PopupButton* b = make(PopupButton::Modal);
    kit.press(kOnButton);
    ASSERT_TRUE(b->isOpen()) << "opens on the press";
    // Kept in a local because modalBackground() is null after closing, while the object itself
    // lives on until the heartbeat. After that the pointer is only compared, not followed.
    PopupButton::ModalBackground* shade = b->modalBackground();
    ASSERT_NE(shade, nullptr);
    EXPECT_EQ(shade->currentParentControl(), kit.root);
    // The background covers the whole root, which is how a press anywhere outside the panel gets
    // noticed.
    EXPECT_EQ(shade->local(), kit.root->local());
    EXPECT_EQ(panel->currentParentControl(), shade);
    EXPECT_EQ(panel->opacity.value, 255) << "no fade";
    kit.release(kOnButton);
    EXPECT_TRUE(b->isOpen()) << "a release on the button leaves it open";
    EXPECT_EQ(b->currentLook(), gui::Button::LookPressed) << "and pressed";
    kit.click(kOnPanel);
    EXPECT_TRUE(b->isOpen()) << "the panel is not outside";

    // A single click does both jobs: its press closes the panel, and the same press goes on to the
    // control below, which then sees a normal down, up and click.
    kit.click(Point(150, 50));
    EXPECT_FALSE(b->isOpen());
    EXPECT_FALSE(b->on.value);
    EXPECT_NE(b->currentLook(), gui::Button::LookPressed);
    // Closing returns the panel to the state make() left it in, without a parent, so it can be
    // opened again.
    EXPECT_EQ(panel->currentParentControl(), nullptr);
    EXPECT_EQ(pressesUnder(), kClickedUnder);
    // The background is told to go while it is still dealing with the press. It leaves the
    // component list only when the heartbeat runs, outside that call.
    EXPECT_EQ(std::count(kit.ui->components.begin(), kit.ui->components.end(), shade), 1) << "deleted later";
    kit.pumpHeartbeat();
    EXPECT_EQ(std::count(kit.ui->components.begin(), kit.ui->components.end(), shade), 0);
}

TEST_F(Modal, APressOnTheButtonOrAReleaseOutsideClosesToo) {
    PopupButton* b = make(PopupButton::Modal);
    kit.click(kOnButton);
    ASSERT_TRUE(b->isOpen());
    // The panel must not come straight back: this press closes it, and the release that follows
    // must not count as a new opening.
    kit.press(kOnButton);
    EXPECT_FALSE(b->isOpen()) << "the background lets the press through to the button";
    EXPECT_EQ(b->modalBackground(), nullptr);
    kit.release(kOnButton);
    EXPECT_FALSE(b->isOpen());

    kit.press(kOnButton);
    ASSERT_TRUE(b->isOpen());
    // The point (40, 90) is below the button and left of the panel. A press held from the button
    // and let go there ends the opening it began.
    kit.move(Point(40, 90));
    kit.release(Point(40, 90));
    EXPECT_FALSE(b->isOpen()) << "a release on neither closes";
    kit.pumpHeartbeat();
    // The panel is absent from the list too, since a closed modal panel has no parent.
    EXPECT_EQ(kit.root->childList(), (std::vector<Control*>{b})) << "no background left";
}

TEST_F(Modal, ADoubleClickOpenedPanelEndsThePressedLookWhenClosed) {
    PopupButton* b = make(PopupButton::Modal);
    b->doubleClicksEnabled.assign(true);
    // Only the press is sent, with no release after it, so the closing itself has to end the
    // pressed look.
    kit.press(kOnButton, gui::ModDoubleClick);
    ASSERT_TRUE(b->isOpen());
    b->on.assign(false);
    EXPECT_FALSE(b->isOpen());
    EXPECT_EQ(b->currentLook(), gui::Button::LookHover) << "released over the button";
}

// Deleting the button while its panel is up leaves nothing window-wide
// pointing at it.
TEST_F(Modal, TheBackgroundOutlivesNoButton) {
    placeUnder();
    PopupButton* b = make(PopupButton::Modal);
    kit.click(kOnButton);
    ASSERT_NE(b->modalBackground(), nullptr);
    delete b;
    // What remains is the control from placeUnder(). The background is out of the tree at once
    // here, before any heartbeat.
    EXPECT_EQ(kit.root->childList().size(), 1u) << "the background left with it";
    EXPECT_EQ(panel->currentParentControl(), nullptr);
    // If a capture or a background were left behind, it would swallow this click or call into the
    // deleted button.
    kit.click(Point(150, 50));
    EXPECT_EQ(pressesUnder(), kClickedUnder);
    // Runs whatever was still queued for the heartbeat, now that the button is gone.
    kit.pumpHeartbeat();
}

// ---------------------------------------------------------------- hover

TEST_F(Hover, OpensAfterTheDelayStaysOverThePanelAndClosesAfterLeaving) {
    PopupButton* b = make(PopupButton::Hover);
    kit.move(kOnButton);
    EXPECT_TRUE(b->hovering());
    // 149 ms and then 1 more pin the delay to exactly 150 ms from the enter. The closing delay
    // below is bracketed in the same way.
    kit.clock.advance(149);
    EXPECT_FALSE(b->isOpen());
    kit.clock.advance(1);
    EXPECT_TRUE(b->isOpen());
    EXPECT_TRUE(b->highlight.value);
    EXPECT_FALSE(b->on.value) << "hovering does not switch it on";
    settleFades();

    // From x = 58 to 62 the pointer crosses the shared edge at 60, leaving the button and entering
    // the panel. The 400 ms that follow are longer than two delays, so a close started by that
    // leave would show.
    kit.move(Point(58, 40));
    kit.move(Point(62, 40));
    EXPECT_TRUE(b->hovering()) << "over the panel";
    kit.clock.advance(400);
    EXPECT_TRUE(b->isOpen());

    kit.move(kNowhere);
    EXPECT_FALSE(b->hovering());
    kit.clock.advance(149);
    EXPECT_TRUE(b->isOpen());
    kit.clock.advance(1);
    EXPECT_FALSE(b->isOpen());
    EXPECT_FALSE(b->highlight.value);
    // With nothing left to wait for, the timer is stopped and does not tick on.
    EXPECT_FALSE(b->hoverTimer()->running.value);
}

TEST_F(Hover, EveryEnterAndLeaveCountsTheWholeDelay) {
    PopupButton* b = make(PopupButton::Hover);
    kit.move(kOnButton);
    // Entered at 0, left at 100, entered again at 130: the panel is due at 280. Counting from the
    // first enter would have opened it at 150, long before the check at 279.
    kit.clock.advance(100);
    kit.move(kNowhere);
    kit.clock.advance(30);
    kit.move(kOnButton);
    kit.clock.advance(149);
    EXPECT_FALSE(b->isOpen()) << "150 ms from the last enter, not the first";
    kit.clock.advance(1);
    ASSERT_TRUE(b->isOpen());
    settleFades();

    // Open and back on the button from the panel before it closes: it stays.
    kit.move(kOnPanel);
    kit.move(kNowhere);
    // 100 ms into the 150 ms closing delay the pointer returns, which has to cancel the close; the
    // 400 ms afterwards would reveal one still pending.
    kit.clock.advance(100);
    kit.move(kOnButton);
    kit.clock.advance(400);
    EXPECT_TRUE(b->isOpen());
}

TEST_F(Hover, AClickPinsAndTheNextUnpinsAndCloses) {
    PopupButton* b = make(PopupButton::Hover);
    kit.move(kOnButton);
    kit.clock.advance(150);
    // The panel is already open from hovering, so this click keeps it and pins it. Leaving no
    // longer closes it until another click removes the pin.
    kit.click(kOnButton);
    EXPECT_TRUE(b->pinned);
    EXPECT_TRUE(b->on.value);
    kit.move(kNowhere);
    kit.clock.advance(400);
    EXPECT_TRUE(b->isOpen()) << "pinned";
    kit.click(kOnButton);
    EXPECT_FALSE(b->pinned);
    EXPECT_FALSE(b->on.value);
    EXPECT_FALSE(b->isOpen());

    // Held: hovering changes nothing.
    kit.move(kNowhere);
    // Set while the pointer is outside, so the next move is a fresh enter. With a count of 1 that
    // enter starts no timer and isn't recorded as hovering.
    b->holdCount = 1;
    kit.move(kOnButton);
    kit.clock.advance(400);
    EXPECT_FALSE(b->isOpen());
    EXPECT_FALSE(b->hovering());
}

TEST_F(Hover, AMenuThatJustClosedKeepsItShut) {
    PopupButton* b = make(PopupButton::Hover);
    // The first move after a platform menu marks it closed and starts the clock.
    kit.ui->pointerMotionState = 1;
    kit.move(kOnButton);
    ASSERT_EQ(kit.ui->pointerMotionState, 2);
    // Long enough for two delays, and it also makes the closed menu older than the 200 ms limit,
    // which the second enter below relies on.
    kit.clock.advance(400);
    EXPECT_FALSE(b->isOpen()) << "entering within 200 ms started nothing";
    EXPECT_FALSE(b->hoverTimer()->running.value);

    // An enter that was ignored is not made up for later; the pointer has to leave and come in
    // again.
    kit.move(kNowhere);
    kit.move(kOnButton);
    EXPECT_EQ(kit.ui->pointerMotionState, 0) << "older than 199 ms: forgotten";
    kit.clock.advance(150);
    EXPECT_TRUE(b->isOpen());
}

// A replaced panel, or one that outlives its button, no longer reaches it.
TEST_F(Hover, APanelLetGoOfHasNoHoldOnTheButton) {
    PopupButton* b = make(PopupButton::Hover);
    Control* first = panel;
    // It spans x = 130 to 190, apart from the first panel, so each pointer position below hits
    // just one of them.
    auto* second = kit.place(new Control(kit.ui.get()), Rect(130, 20, 190, 70));
    b->setPopup(second);
    EXPECT_EQ(second->opacity.value, 0);
    // Shown by hand. The last check finds 255 still there, so no fade started by the button
    // reached a panel it had given up.
    first->opacity.assign(255);
    kit.move(kOnPanel);
    kit.clock.advance(400);
    EXPECT_FALSE(b->hovering());
    EXPECT_FALSE(b->isOpen());

    // The second panel is still attached when the button goes. Moving over it afterwards must not
    // call back into the deleted button.
    delete b;
    second->opacity.assign(255);
    kit.move(Point(150, 40));
    kit.move(kNowhere);
    EXPECT_EQ(first->opacity.value, 255);
}

// A menu shown from a control on the panel: the pointer leaves while it is
// open, the panel waits, and the first tick after it closed closes the panel.
TEST_F(Hover, WaitsForAnOpenMenu) {
    PopupButton* b = make(PopupButton::Hover);
    auto* chooser = new gui::Button(kit.ui.get(), kit.animator.get(), style);
    // Relative to the panel, which puts it at 70..110 x 30..50 in the root; the press at (80, 40)
    // lands on it.
    chooser->setBounds(10, 10, 40, 20);
    chooser->parent.set(panel);
    ScriptedPopupMenu menu(kit.ui.get());
    menu.whileOpen = [this, b](ScriptedPopupMenu&) {
        // Stands for the pointer leaving the panel while the menu has the input. The 500 ms then
        // cover three delays, each of which must find the menu open and wait again.
        kit.root->setHoveredChild(kit.root);
        EXPECT_EQ(b->hoverAction(), PopupButton::HoverWait);
        kit.clock.advance(500);
        EXPECT_TRUE(b->isOpen()) << "waiting while the menu is open";
    };
    chooser->popupMenu = &menu;
    kit.move(kOnButton);
    kit.clock.advance(150);
    settleFades();
    kit.press(Point(80, 40));
    kit.release(Point(80, 40));
    // Also proves that the callback ran; otherwise the checks inside it would be skipped without a
    // failure.
    ASSERT_EQ(menu.showCount, 1);
    kit.clock.advance(150);
    EXPECT_TRUE(b->isOpen()) << "no move yet: the menu may still be up";
    kit.move(kNowhere);
    EXPECT_TRUE(b->isOpen());
    kit.clock.advance(150);
    EXPECT_FALSE(b->isOpen());
}

TEST_F(Hover, HoverTicksAllocateNothingAndIdleLeavesNothingRunning) {
    PopupButton* b = make(PopupButton::Hover);
    kit.move(kOnButton);
    kit.clock.advance(150);
    settleFades();
    kit.ui->pointerMotionState = 1;
    {
        testsupport::AllocationScope scope;
        // The handlers are called directly, so that the count covers the button and its timer and
        // not the kit's way of delivering pointer moves.
        b->pointerLeft(panel);
        // Three delays of 150 ms pass with the motion state at 1, so the timer ticks and waits
        // repeatedly without closing the panel.
        kit.clock.advance(450);
        b->pointerEntered(b);
        b->pointerLeft(b);
        EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_TRUE(b->isOpen());
    kit.ui->pointerMotionState = 0;
    kit.clock.advance(150);
    EXPECT_FALSE(b->isOpen());
    settleFades();
    EXPECT_EQ(kit.animator->runningCount(), 0u);
    EXPECT_FALSE(b->hoverTimer()->running.value);
    // Draws and clears what the test has dirtied so far. Anything found after the five frames was
    // then caused by idling alone.
    drawTree(*kit.ui, target);
    kit.root->drawDirtyRegion(&target);
    for (int i = 0; i < 5; ++i) kit.frame();
    EXPECT_TRUE(kit.root->collectedDirtyRect().isEmpty());
}

// ---------------------------------------------------------------- zones

// The left half of the face stands for a vertical slider, the top right
// quarter for a horizontal one; the bottom right quarter for nothing.
struct ZoneFixture : PopupButtons {
    // The rectangles are in the button's own 40 x 20 coordinates. The middle zone has neither a
    // control nor an area, so lookups pass over it until a test fills it in.
    ZoneFixture() {
        make(PopupButton::Toggle, 3);
        vertical = placeSlider(Orientation::Vertical, 0);
        horizontal = placeSlider(Orientation::Horizontal, 25);
        button->zones[0] = {vertical, Rect(0, 0, 20, 20)};
        button->zones[1] = {nullptr, Rect()};
        button->zones[2] = {horizontal, Rect(20, 0, 40, 10)};
    }
    FloatValueButton* placeSlider(Orientation o, float top) {
        auto* s = new FloatValueButton(kit.ui.get(), kit.animator.get(), style);
        s->setBounds(10, top, 40, 20);
        s->parent.set(panel);
        s->orientation.assign(o);
        // Value and default differ, and both lie away from zero, so a reset, a rise and a fall can
        // be told apart.
        s->value.assign(2000);
        s->defaultValue.assign(1000);
        // Set last, so the assignments above do not appear among the recorded edits.
        s->listener = &listener;
        return s;
    }
    FloatValueButton* vertical;
    FloatValueButton* horizontal;
    RecordingListener listener;
};

// Less the button's origin (20, 30) the three points are (10, 10), (30, 5) and (30, 15): zone 0,
// zone 2 and the uncovered quarter.
constexpr Point kVerticalZone{30, 40};
constexpr Point kHorizontalZone{50, 35};
constexpr Point kNoZone{50, 45};

TEST_F(ZoneFixture, ZonesAreFoundInOrderAndAnEmptyRectangleTakesAll) {
    EXPECT_EQ(button->zoneAt(Point(5, 5)), 0);
    EXPECT_EQ(button->zoneAt(Point(25, 5)), 2);
    EXPECT_EQ(button->zoneAt(Point(25, 15)), -1);
    button->zones[1].control = horizontal;
    EXPECT_EQ(button->zoneAt(Point(25, 15)), 1) << "an empty rectangle with a control";
    EXPECT_EQ(button->zoneAt(Point(5, 5)), 0) << "earlier zones first";
    // A negative zone count gives an empty list, and the button can be built without an animator
    // or a style.
    PopupButton none(kit.ui.get(), nullptr, nullptr, -3);
    EXPECT_TRUE(none.zones.empty());
    EXPECT_EQ(none.zoneAt(Point(5, 5)), -1);
}

TEST_F(ZoneFixture, ADragBeyondFourUnitsWorksTheZonesControl) {
    kit.press(kVerticalZone);
    EXPECT_EQ(button->pressState(), PopupButton::PressArmed);
    EXPECT_TRUE(button->isOpen()) << "a press on a zone opens the panel";
    // The threshold is exclusive: exactly 4 units keep the press armed, and 5 hand it over to the
    // slider.
    kit.move(kVerticalZone + Point(0, -4));
    EXPECT_EQ(button->pressState(), PopupButton::PressArmed) << "4 units are not a drag";
    EXPECT_TRUE(listener.edits.empty());
    kit.move(kVerticalZone + Point(0, -5));
    EXPECT_EQ(button->pressState(), PopupButton::PressHandedOver);
    EXPECT_EQ(listener.editsOf(vertical), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}})) << "its edit began";
    EXPECT_EQ(vertical->value.value, 2000) << "the hand-over travel itself moves nothing";
    // 20 units beyond the hand-over point. Movement counts from there, so the value doesn't jump
    // by the 5 units that started the drag.
    kit.move(kVerticalZone + Point(0, -25));
    EXPECT_GT(vertical->value.value, 2000) << "up increases";
    kit.release(kVerticalZone + Point(0, -25));
    EXPECT_EQ(listener.editsOf(vertical).back(), (std::pair<int32_t, int32_t>{2, 0})) << "and ended";
    EXPECT_EQ(button->pressState(), PopupButton::PressNone);
    EXPECT_FALSE(button->isOpen()) << "released off the button, toggled off";
}

TEST_F(ZoneFixture, AVerticalDragMovesAHorizontalControlSideways) {
    struct Case {
        // handOver is long enough to pass the threshold; travel is added to it and is the part
        // that should move the value.
        Point handOver, travel;
        int sign; // of the horizontal slider's change
    };
    const Case cases[] = {
        {Point(0, -5), Point(0, -20), 1}, {Point(0, 5), Point(0, 20), -1}, {Point(5, 0), Point(20, 0), 0}};
    for (const Case& c : cases) {
        horizontal->value.assign(2000);
        kit.press(kHorizontalZone);
        kit.move(kHorizontalZone + c.handOver);
        ASSERT_EQ(button->pressState(), PopupButton::PressHandedOver);
        kit.move(kHorizontalZone + c.handOver + c.travel);
        const int32_t change = horizontal->value.value - 2000;
        // Reduces the change to 1, 0 or -1, so the test fixes the direction and not the slider's
        // sensitivity. Sideways travel must give exactly 0.
        EXPECT_EQ((change > 0) - (change < 0), c.sign) << c.travel.x << ", " << c.travel.y;
        kit.release(kHorizontalZone + c.handOver + c.travel);
    }
    EXPECT_EQ(vertical->value.value, 2000);
}

TEST_F(ZoneFixture, TheResetModifierResetsTheZonesControlAtOnce) {
    // No travel is needed: the press itself hands over and puts the value back from 2000 to its
    // default of 1000.
    kit.press(kVerticalZone, gui::ModCtrl);
    EXPECT_EQ(button->pressState(), PopupButton::PressHandedOver);
    EXPECT_EQ(vertical->value.value, 1000);
    kit.release(kVerticalZone, gui::ModCtrl);
    EXPECT_EQ(horizontal->value.value, 2000);
    kit.press(kNoZone, gui::ModCtrl);
    EXPECT_EQ(button->pressState(), PopupButton::PressNone) << "outside every zone";
    kit.release(kNoZone, gui::ModCtrl);
}

TEST_F(ZoneFixture, TheWheelOverAZoneWorksItsControlWithoutOpening) {
    kit.move(kVerticalZone);
    EXPECT_TRUE(kit.wheel(kVerticalZone, 1, 100));
    EXPECT_GT(vertical->value.value, 2000);
    EXPECT_EQ(horizontal->value.value, 2000);
    EXPECT_FALSE(button->isOpen());
    EXPECT_EQ(panel->opacity.value, 0);
    EXPECT_EQ(button->zoneIndex(), 0);
    EXPECT_TRUE(vertical->hover) << "entered for the gesture";
    // The end of the gesture goes to the control of the zone it began on.
    button->scroll(2, Point(), 0, Point(), Point());
    // The end event carries no usable position, so the button has to remember the zone the gesture
    // started on. Otherwise the slider's edit would stay open.
    EXPECT_EQ(listener.editsOf(vertical).back(), (std::pair<int32_t, int32_t>{2, 0}));
    EXPECT_FALSE(vertical->hover);

    // Leaves a pause, so that the next wheel step is looked up afresh and finds no zone.
    kit.clock.advance(600);
    kit.move(kNoZone);
    EXPECT_FALSE(kit.wheel(kNoZone, 1, 100)) << "left to the parent";
    EXPECT_EQ(button->zoneIndex(), -1);
    kit.press(kVerticalZone);
    // The point (5, 5) lies in zone 0 and would be accepted otherwise; the press in progress is
    // what refuses it.
    EXPECT_FALSE(button->scroll(1, Point(5, 5), 0, Point(0, 0.01f), Point(0, 30))) << "not during a press";
    kit.release(kVerticalZone);
}

// ---------------------------------------------------------------- overlay

TEST_F(PopupButtons, RegistersWithAnOverlayPanelChildrenDrawnRightAfterThePanel) {
    PopupButton* b = make(PopupButton::Toggle);
    // The knob is already in the overlay when the panel is registered, the label is not, and the
    // bare control `plain` is expected to be left out.
    auto* knob = kit.place(new Control(kit.ui.get()), Rect(0, 0, 20, 20), panel);
    auto* label = kit.place(new gui::MultiLabel(kit.ui.get(), 2), Rect(0, 30, 60, 50), panel);
    auto* plain = kit.place(new Control(kit.ui.get()), Rect(30, 0, 50, 20), panel);
    auto* overlay = new gui::Overlay(kit.ui.get(), kit.animator.get());
    auto* other = kit.place(new Control(kit.ui.get()), Rect(0, 0, 10, 10));
    overlay->addControl(knob, gui::Overlay::FlagNormal);
    overlay->addControl(other, gui::Overlay::FlagNormal);

    b->addToOverlay(overlay);
    EXPECT_EQ(overlay->controls, (std::vector<Control*>{knob, other, b, panel, label}));
    EXPECT_EQ(overlay->controlFlags, (std::vector<int32_t>{0, 0, 0, 2, 2}));
    std::vector<int32_t> order;
    // The entries are indices into controls: other, button, panel, knob, label. The knob keeps
    // index 0 and only its drawing place changes, since drawn first it would end up under the
    // panel.
    for (const gui::Overlay::OrderEntry& e : overlay->order) order.push_back(e.index);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3, 0, 4})) << "the knob moved behind the panel";
    EXPECT_EQ(overlay->controlInsertPos, 5);
    (void)plain;
    delete overlay;
}

} // namespace
} // namespace widgettest
