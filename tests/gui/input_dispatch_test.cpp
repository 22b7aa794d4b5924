/*
 * Plays mouse, touch, wheel and key input into the root control and checks which control receives
 * what. Each scene is built fresh, and its controls write entries such as b.down0 to a shared log
 * that the assertions count. Time comes from a fake clock, so timeouts can be stepped to the exact
 * millisecond without waiting. A press or a wheel gesture can take the capture, which decides
 * where later events go, so the order of calls in a sequence matters. Short sequences share one
 * table; longer ones have tests of their own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "gui/root_control.h"
#include "ui_fixture.h"

using namespace gui;
using namespace guitest;

namespace {

// The order of the members matters: add() uses ui, log and root, so the two controls come last. On
// destruction ui goes before the log and the clock, which it and its controls still use.
struct Scene {
    FakeClock clock;
    std::vector<std::string> log;
    std::unique_ptr<TestInterface> ui = std::make_unique<TestInterface>(clock);
    RootControl* root = ui->root;
    // b covers 10 to 60 in both directions and o covers x from 100 to 150, so (20, 20) lies over
    // b, (120, 20) over o, and the gap between them over neither.
    LoggingControl* button = add("b", {10, 10, 60, 60});
    LoggingControl* other = add("o", {100, 10, 150, 60});

    // The bounds are relative to the parent, which is the root unless one is given.
    LoggingControl* add(const std::string& name, Rect r, Control* parent = nullptr) {
        auto* c = new LoggingControl(ui.get(), log, name);
        c->setBounds(r.left, r.top, r.width(), r.height());
        c->parent.set(parent ? parent : root);
        return c;
    }
    int count(const std::string& entry) const { return int(std::count(log.begin(), log.end(), entry)); }
    // The press carries the held button in its flags; the release defaults to 0 because the button
    // is no longer down. Button 0 is the left one and 1 the right one.
    void press(Point p, int flags = ModLeftButton, int button_ = 0) { root->handleMouseDown(button_, p, flags); }
    void release(Point p, int flags = 0, int button_ = 0) { root->handleMouseUp(button_, p, flags); }
};

// run plays the input and may check state midway. Afterwards each entry in present must have been
// logged at least once and each in absent not at all; exact counts are checked inside run.
struct InputCase {
    const char* name;
    std::function<void(Scene&)> run;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST(RootInput, TableOfCases) {
    const std::vector<InputCase> cases = {
        {"press, move 3, release is a click",
         [](Scene& s) {
             s.button->draggable.assign(true);
             s.press({20, 20});
             // 3 units still count as a click even though the control is draggable; the next case
             // crosses the limit with 5.
             s.root->handleMouseMove({23, 20}, ModLeftButton);
             s.release({23, 20});
         },
         {"b.clicked"},
         {}},
        {"move 5 on a draggable control is a drag",
         [](Scene& s) {
             s.button->draggable.assign(true);
             s.press({20, 20});
             s.root->handleMouseMove({25, 20}, ModLeftButton);
             s.release({25, 20});
             // The control follows the pointer by 25 - 20 = 5, so its x range goes from 10..60 to
             // 15..65 while y stays.
             EXPECT_EQ(s.button->bounds.value, Rect(15, 10, 65, 60));
         },
         {"b.down0", "b.up0"},
         {"b.clicked"}},
        {"double-click flag gives a double click",
         [](Scene& s) {
             s.press({20, 20}, ModLeftButton | ModDoubleClick);
             s.release({20, 20});
         },
         {"b.doubleClicked"},
         {"b.clicked"}},
        {"double-click flag with double clicks off is a click",
         [](Scene& s) {
             s.button->doubleClicksEnabled.assign(false);
             s.press({20, 20}, ModLeftButton | ModDoubleClick);
             s.release({20, 20});
         },
         {"b.clicked"},
         {"b.doubleClicked"}},
        {"release outside the captured control is no click",
         [](Scene& s) {
             s.press({20, 20});
             // This point is over o, but b holds the capture, so b gets the release and o is not
             // even entered.
             s.root->handleMouseMove({120, 20}, ModLeftButton);
             s.release({120, 20});
         },
         {"b.up0"},
         {"b.clicked", "o.entered", "o.up0"}},
        {"capture: moves go to the pressed control, not its children",
         [](Scene& s) {
             // Being relative to b, inner covers 10 to 20 in the root. The press at (45, 45)
             // misses it, while the later move to (12, 12) is right over it.
             s.add("inner", {0, 0, 10, 10}, s.button);
             s.press({45, 45});
             EXPECT_EQ(s.root->captureControl(), s.button);
             s.root->handleMouseMove({12, 12}, ModLeftButton);
             s.release({12, 12});
             EXPECT_EQ(s.root->captureControl(), nullptr);
         },
         {"b.up0", "b.clicked"},
         {"inner.entered"}},
        {"secondary-click modifier alone turns a left press into a context click",
         [](Scene& s) {
             // The button itself is translated: button 0 goes in, but b sees down and up of button
             // 1, and the release has to follow the same translation as the press.
             s.press({20, 20}, ModLeftButton | ModSecondaryClick);
             s.release({20, 20}, ModSecondaryClick);
         },
         {"b.down1", "b.up1", "b.contextClicked"},
         {"b.clicked"}},
        {"secondary-click modifier with Shift stays a left press",
         [](Scene& s) {
             s.press({20, 20}, ModLeftButton | ModSecondaryClick | ModShift);
             s.release({20, 20}, ModSecondaryClick | ModShift);
         },
         {"b.clicked"},
         {"b.contextClicked"}},
        {"right press and release is a context click",
         [](Scene& s) {
             s.press({20, 20}, ModRightButton, 1);
             s.release({20, 20}, 0, 1);
         },
         {"b.contextClicked"},
         {"b.clicked"}},
        {"hover enters and exits once",
         [](Scene& s) {
             // The second move inside each control must add no further entry. The pointer ends
             // over o, so o has no exit.
             s.root->handleMouseMove({20, 20}, 0);
             s.root->handleMouseMove({25, 25}, 0);
             s.root->handleMouseMove({110, 20}, 0);
             s.root->handleMouseMove({115, 20}, 0);
             EXPECT_EQ(s.count("b.entered"), 1);
             EXPECT_EQ(s.count("b.exited"), 1);
             EXPECT_EQ(s.count("o.entered"), 1);
             EXPECT_EQ(s.count("o.exited"), 0);
         },
         {},
         {}},
        {"opacity 240 is never hit at the default threshold",
         [](Scene& s) {
             // With the next case this fixes the limit: a control is hit only if its opacity is
             // above 240.
             s.button->opacity.assign(240);
             s.press({20, 20});
             s.release({20, 20});
         },
         {},
         {"b.down0", "b.clicked"}},
        {"opacity 241 is hit",
         [](Scene& s) {
             s.button->opacity.assign(241);
             s.press({20, 20});
             s.release({20, 20});
         },
         {"b.clicked"},
         {}},
        {"cancelMouse ends a press without a click",
         [](Scene& s) {
             s.press({20, 20});
             // b was told of the press, so it is still told of its end, but the click is dropped
             // and the capture released.
             s.button->cancelMouse();
             EXPECT_EQ(s.root->captureControl(), nullptr);
         },
         {"b.up0"},
         {"b.clicked"}},
        {"wheel gesture: begin, clamped change, end after 500 ms",
         [](Scene& s) {
             s.button->takesWheel = true;
             s.root->handleMouseMove({20, 20}, 0);
             // A step is limited to the range -1 to 1 on each axis, so 3 arrives as 1 and -7 must
             // not arrive as it is.
             EXPECT_TRUE(s.root->handleWheel(0, {20, 20}, 0, {3, -7}, {0, 2}, 0));
             // A control without the capture reports 0; a wheel gesture that holds it reports 2.
             EXPECT_EQ(s.button->capture(), 2);
             s.clock.advance(499);
             EXPECT_EQ(s.count("b.phase2"), 0);
             s.clock.advance(1);
         },
         {"b.phase0", "b.wheel0:1.000000", "b.phase2"},
         {"b.wheel1:-7.000000"}},
        {"wheel input within 500 ms continues the gesture, later starts a new one",
         [](Scene& s) {
             s.button->takesWheel = true;
             s.root->handleMouseMove({20, 20}, 0);
             s.root->handleWheel(0, {20, 20}, 0, {0, -7}, {0, 1}, 0);
             s.clock.advance(400);
             // 400 ms is inside the limit, so no second begin is logged. -0.5 already lies in the
             // allowed range and passes unchanged, whereas the -7 before it was delivered as -1.
             s.root->handleWheel(0, {20, 20}, 0, {0, -0.5f}, {0, 1}, 0);
             EXPECT_EQ(s.count("b.phase0"), 1);
             EXPECT_EQ(s.count("b.wheel1:-1.000000"), 1);
             EXPECT_EQ(s.count("b.wheel1:-0.500000"), 1);
             // 600 ms is past the limit, so the first gesture ends here and the next step has to
             // open a second one, which is still open at the checks.
             s.clock.advance(600);
             s.root->handleWheel(0, {20, 20}, 0, {0, 1}, {0, 1}, 0);
             EXPECT_EQ(s.count("b.phase0"), 2);
             EXPECT_EQ(s.count("b.phase2"), 1);
         },
         {},
         {}},
        {"wheel without scroll distance is refused",
         [](Scene& s) {
             EXPECT_FALSE(s.root->handleWheel(0, {20, 20}, 0, {0, 1}, {0, 0}, 0));
         },
         {},
         {"b.phase0"}},
        {"an unhandled wheel step with Ctrl only goes to zoomGesture",
         [](Scene& s) {
             // takesWheel is left off, so b declines the step, and only then is it offered as a
             // zoom.
             s.root->handleWheel(0, {20, 20}, ModCtrl, {0, 1}, {0, 1}, 0);
         },
         {"b.zoom1"},
         {}},
        {"gesture capture ends when the pointer moves more than 4 units",
         [](Scene& s) {
             s.button->takesWheel = true;
             s.root->handleMouseMove({20, 20}, 0);
             s.root->handleWheel(0, {20, 20}, 0, {0, 1}, {0, 1}, 0);
             EXPECT_EQ(s.root->captureControl(), s.button);
             // Exactly 4 units from the wheel position keeps the capture; the distance has to
             // exceed 4.
             s.root->handleMouseMove({24, 20}, 0);
             EXPECT_EQ(s.root->captureControl(), s.button);
             s.root->handleMouseMove({110, 20}, 0);
             EXPECT_EQ(s.root->captureControl(), nullptr);
             // Hover rebuilt from the root in the same call.
             EXPECT_EQ(s.root->hovered(), s.other);
         },
         {"o.entered"},
         {}},
        {"touch begin and end is a click",
         [](Scene& s) {
             // Phase 0 begins a touch, 1 moves it and 2 ends it. The same event is sent again with
             // a new phase to continue the touch.
             TouchEvent t{0, 0, 1, 1, 0.0};
             s.root->dispatchTouch(t, {20, 20});
             t.phase = 2;
             s.root->dispatchTouch(t, {21, 20});
             EXPECT_EQ(s.root->captureControl(), nullptr);
         },
         {"b.down0", "b.clicked"},
         {"b.longPress"}},
        {"touch held 800 ms is a long press: a double click",
         [](Scene& s) {
             TouchEvent t{0, 0, 1, 1, 0.0};
             s.root->dispatchTouch(t, {20, 20});
             // No end of the touch is sent, so the long press can only come from the timer, which
             // must not fire one millisecond early.
             s.clock.advance(799);
             EXPECT_EQ(s.count("b.longPress"), 0);
             s.clock.advance(1);
         },
         {"b.longPress", "b.doubleClicked"},
         {}},
        {"long press with gesture bit 8 is a context click",
         [](Scene& s) {
             s.button->gestureFlags.assign(8);
             TouchEvent t{0, 0, 1, 1, 0.0};
             s.root->dispatchTouch(t, {20, 20});
             s.clock.advance(800);
         },
         {"b.contextClicked"},
         {"b.doubleClicked"}},
        {"a touch moving more than 4 units stops the long press",
         [](Scene& s) {
             TouchEvent t{0, 0, 1, 1, 0.0};
             s.root->dispatchTouch(t, {20, 20});
             t.phase = 1;
             // The touch moves 26 - 20 = 6 units and stays down past the 800 ms, so only the
             // movement can have stopped the long press.
             s.root->dispatchTouch(t, {26, 20});
             s.clock.advance(1000);
         },
         {},
         {"b.longPress"}},
    };
    for (const InputCase& k : cases) {
        // A new scene for each case keeps capture, hover, running timers and log entries from
        // reaching the next one.
        Scene s;
        k.run(s);
        for (const std::string& e : k.present) EXPECT_GE(s.count(e), 1) << k.name << ": missing " << e;
        for (const std::string& e : k.absent) EXPECT_EQ(s.count(e), 0) << k.name << ": unexpected " << e;
    }
}

// A control that handles only the steps of a wheel gesture (its capture, if
// any, taken on the first step) must get the gesture's end as well, whether
// the timeout or a capture change ends it; a control under the root's origin
// must get nothing.
TEST(RootInput, AWheelGestureEndsAtTheControlThatTookItsSteps) {
    // hoveredFirst decides whether a move comes before the wheel, and with it whether the gesture
    // takes the capture. end is what has to finish the gesture.
    struct Case {
        const char* name;
        bool hoveredFirst;
        std::function<void(Scene&)> end;
    };
    const Case cases[] = {
        {"hovered, timeout", true,
         [](Scene& s) {
             // The time runs from the latest step. The second step came 100 ms after the first, so
             // the gesture is still open 599 ms after it began.
             s.clock.advance(499);
             EXPECT_EQ(s.count("s.phase2"), 0);
             s.clock.advance(1);
         }},
        {"no move before the wheel, timeout", false, [](Scene& s) { s.clock.advance(500); }},
        {"hovered, the pointer leaves and releases the capture", true,
         [](Scene& s) {
             // This is 40 units from the wheel position and past the right edge of s at 250,
             // though still inside the panel. The end must go to s all the same.
             s.root->handleMouseMove({260, 120}, 0);
             EXPECT_EQ(s.root->captureControl(), nullptr);
         }},
    };
    for (const Case& c : cases) {
        // Adds the case name to failures in the rest of the iteration, including those inside
        // c.end.
        SCOPED_TRACE(c.name);
        Scene s;
        s.add("origin", {0, 0, 8, 8});
        LoggingControl* panel = s.add("panel", {200, 100, 300, 200});
        // In the root this covers x 210 to 250 and y 110 to 150, so the wheel position (220, 120)
        // falls inside it.
        LoggingControl* stepper = s.add("s", {10, 10, 50, 50}, panel);
        stepper->takesWheel = true;
        // The control declines the begin but accepts the steps. The begin is still logged once,
        // because the entry records delivery and not acceptance.
        stepper->takesWheelBegin = false;
        if (c.hoveredFirst) s.root->handleMouseMove({220, 120}, 0);
        EXPECT_TRUE(s.root->handleWheel(0, {220, 120}, 0, {0, 0.1f}, {0, 30}, 0));
        EXPECT_EQ(s.root->captureControl(), c.hoveredFirst ? stepper : nullptr);
        s.clock.advance(100);
        EXPECT_TRUE(s.root->handleWheel(0, {220, 120}, 0, {0, 0.1f}, {0, 30}, 0));
        c.end(s);
        // If the capture change ended the gesture, a timer left running would send a second end
        // later.
        EXPECT_FALSE(s.root->wheelGestureTimer()->running.value);
        EXPECT_EQ(s.count("s.phase0"), 1);
        EXPECT_EQ(s.count("s.wheel1:0.100000"), 2);
        EXPECT_EQ(s.count("s.phase2"), 1);
        EXPECT_EQ(s.count("origin.phase2"), 0);
    }
}

TEST(RootInput, TouchPrefersGestureTargetsUnlessEnclosed) {
    Scene s;
    s.button->gestureFlags.assign(1);
    // Overlaps b around (40, 40) and comes later among the siblings, yet the touch goes to b
    // because only b has a gesture flag.
    LoggingControl* later = s.add("later", {30, 30, 70, 70});
    TouchEvent t{0, 0, 1, 1, 0.0};
    s.root->dispatchTouch(t, {40, 40});
    EXPECT_EQ(s.count("b.down0"), 1);
    EXPECT_EQ(s.count("later.down0"), 0);
    // Ends the first touch, so that its capture cannot decide where the second one goes.
    t.phase = 2;
    s.root->dispatchTouch(t, {40, 40});
    // A later sibling that encloses the preferred one wins.
    later->setBounds(0, 0, 80, 80);
    t.phase = 0;
    s.root->dispatchTouch(t, {40, 40});
    EXPECT_EQ(s.count("later.down0"), 1);
}

// With singleClickDelay a finished click is held back until a double click can be ruled out, by
// time, by a press elsewhere or by distance.
TEST(RootInput, DelayedSingleClick) {
    Scene s;
    s.button->singleClickDelay.assign(true);
    // Fires after the double-click time.
    s.press({20, 20});
    s.release({20, 20});
    s.clock.advance(499);
    EXPECT_EQ(s.count("b.singleClicked"), 0);
    s.clock.advance(1);
    EXPECT_EQ(s.count("b.singleClicked"), 1);
    // A second press of a double click cancels it.
    s.press({20, 20});
    s.release({20, 20});
    // Arrives while the single click is still pending. The 1000 ms that follow show that the click
    // was dropped and not merely postponed.
    s.press({20, 20}, ModLeftButton | ModDoubleClick);
    s.clock.advance(1000);
    EXPECT_EQ(s.count("b.singleClicked"), 1);
    s.release({20, 20});
    // Any other press fires it at once.
    s.press({20, 20});
    s.release({20, 20});
    // This press lands on o and cannot complete a double click on b, so the pending click is
    // delivered without the clock moving.
    s.press({120, 20});
    EXPECT_EQ(s.count("b.singleClicked"), 2);
    s.release({120, 20});
    // Moving beyond the double-click distance fires it at once.
    s.press({20, 20});
    s.release({20, 20});
    // 4 units from the click is still within the distance; 5 is beyond it.
    s.root->handleMouseMove({24, 20}, 0);
    EXPECT_EQ(s.count("b.singleClicked"), 2);
    s.root->handleMouseMove({25, 20}, 0);
    EXPECT_EQ(s.count("b.singleClicked"), 3);
}

TEST(RootInput, DraggedControlKeepsItsGrabPointInsideTheParent) {
    Scene s;
    s.button->draggable.assign(true);
    s.press({20, 20}); // grab point (10, 10) in the control
    // The pointer is limited to x 0 and y 100 before the grab point is subtracted: 0 - 10 = -10
    // and 100 - 10 = 90. The control may hang over the edge, but the point it is held by may not.
    s.root->handleMouseMove({-50, 500}, ModLeftButton);
    // Grab point at the parent's left and bottom edges.
    EXPECT_EQ(s.button->bounds.value, Rect(-10, 90, 40, 140));
    s.release({-50, 500});
}

TEST(RootInput, ResizeReleasesTheCaptureAndKeysFollowTheFocusPath) {
    Scene s;
    struct KeyControl : LoggingControl {
        using LoggingControl::LoggingControl;
        // Logs before deciding, so a key it declines is counted as well: KeyUp makes dispatchKey
        // return false but still leaves k.key2 in the log.
        bool keyPressed(int32_t key, int32_t, int32_t) override {
            log.push_back(name + ".key" + std::to_string(key));
            return key == KeyEscape;
        }
    };
    auto* k = new KeyControl(s.ui.get(), s.log, "k");
    k->setBounds(0, 0, 10, 10);
    k->parent.set(s.button);
    // As a child of b, k covers 10 to 20 in the root, so this press hits k. Each level stores only
    // its next focused child, root to b and b to k, and keys travel down that chain.
    s.press({12, 12});
    EXPECT_EQ(s.root->focused(), s.button);
    EXPECT_EQ(s.button->focused(), k);
    EXPECT_TRUE(s.root->dispatchKey(KeyEscape, 0, 0));
    EXPECT_FALSE(s.root->dispatchKey(KeyUp, 0, 0));
    EXPECT_EQ(s.count("k.key9"), 1);
    EXPECT_EQ(s.count("k.key2"), 1);
    EXPECT_NE(s.root->captureControl(), nullptr);
    // No release has been sent, so the press still holds the capture. Resizing must clear it both
    // in the root and in k.
    s.root->setSize(300, 300);
    EXPECT_EQ(s.root->captureControl(), nullptr);
    EXPECT_EQ(k->capture(), 0);
}

// The named values are single bits. 3 is 1 | 2, Shift and Alt together, and checks that a
// combination is not answered with the name of one of its bits.
TEST(RootInput, ModifierNames) {
    Scene s;
    EXPECT_EQ(s.ui->modifierName(1), "Shift");
    EXPECT_EQ(s.ui->modifierName(2), "Alt");
    EXPECT_EQ(s.ui->modifierName(4), "Ctrl");
    EXPECT_EQ(s.ui->modifierName(3), "");
}

} // namespace
