/*
 * Checks the kit that the widget tests rest on: which flags, coordinates and deltas its input
 * helpers deliver, and what its clock and heartbeat set off. A Probe placed under the root records
 * the calls that reach it, and the tests compare those records with exact sequences. Nothing
 * happens between helper calls, since time passes only when a test moves it.
 */
#include <gtest/gtest.h>

#include "widget_kit.h"

using namespace gui;
using namespace widgettest;

namespace {

// Writes every pointer and wheel call it gets, with its flags and deltas.
class Probe : public Control {
public:
    explicit Probe(UserInterface* ui) : Control(ui) {}
    void mouseDown(int32_t button, Point p, int32_t flags) override {
        // Logged before the base call, so anything the base triggers, such as doubleClicked, comes
        // after its press in the log.
        log.push_back("down" + std::to_string(button) + " " + std::to_string(flags));
        Control::mouseDown(button, p, flags);
    }
    void mouseMoved(Point p, int32_t flags) override {
        // Moves flagged as hover updates are left out, so the log holds just the moves a test
        // made.
        if (!(flags & ModHoverUpdate))
            log.push_back("move " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) + " " +
                          std::to_string(flags));
        Control::mouseMoved(p, flags);
    }
    void mouseUp(int32_t button, Point p, int32_t flags) override {
        log.push_back("up" + std::to_string(button) + " " + std::to_string(flags));
        Control::mouseUp(button, p, flags);
    }
    void doubleClicked() override {
        log.push_back("doubleClicked");
        Control::doubleClicked();
    }
    bool scroll(int32_t phase, Point, int32_t, Point wheelDelta, Point scrollDelta) override {
        phases.push_back(phase);
        // Deltas are kept for phase 1 alone; the begin and end phases show up in phases.
        if (phase == 1) deltas.emplace_back(wheelDelta.y, scrollDelta.y);
        return true;
    }
    void deferredCall(int32_t a, int32_t) override { deferred.push_back(a); }

    std::vector<std::string> log;
    std::vector<int32_t> phases;
    std::vector<std::pair<float, float>> deltas;
    std::vector<int32_t> deferred;
};

TEST(WidgetKit, PointerHelpersCarryTheButtonFlagsAndTheDoubleClickBit) {
    WidgetKit kit;
    Probe* probe = kit.place(new Probe(kit.ui.get()), Rect(10, 10, 110, 60));
    kit.drag({20, 20}, {60, 40}, 4, 10, ModShift);
    EXPECT_EQ(kit.clock.now, 1040u);
    // Flags 9 are Shift (1) plus the held left button (8); at the release the button's flag is
    // already gone. Points are relative to the probe's corner at 10,10, so the first move to 30,25
    // arrives as 20,15.
    EXPECT_EQ(probe->log, (std::vector<std::string>{"down0 9", "move 20,15 9", "move 30,20 9", "move 40,25 9",
                                                    "move 50,30 9", "up0 1"}));
    probe->log.clear();
    kit.doubleClick({20, 20});
    // 72 is the left button's 8 plus 64, the double-click bit, which only the second press
    // carries.
    EXPECT_EQ(probe->log, (std::vector<std::string>{"down0 8", "up0 0", "down0 72", "doubleClicked", "up0 0"}));
    probe->log.clear();
    kit.press({20, 20}, 0, 1);
    kit.move({21, 20});
    kit.release({21, 20}, 0, 1);
    EXPECT_EQ(probe->log, (std::vector<std::string>{"down1 16", "move 11,10 16", "up1 0"}));
}

TEST(WidgetKit, WheelNotchesGiveRatesAndScrollDeltasAndEndAfterHalfASecond) {
    WidgetKit kit;
    Probe* probe = kit.place(new Probe(kit.ui.get()), Rect(0, 0, 100, 100));
    EXPECT_TRUE(kit.wheel({50, 50}, 1, 800));
    EXPECT_TRUE(kit.wheel({50, 50}, 2, 5));
    EXPECT_TRUE(kit.wheel({50, 50}, -1, 100));
    kit.frame(499);
    // One phase 0 for three notches: they form a single gesture, which is still open 499 ms after
    // the last of them.
    EXPECT_EQ(probe->phases, (std::vector<int32_t>{0, 1, 1, 1}));
    kit.frame(1);
    EXPECT_EQ(probe->phases, (std::vector<int32_t>{0, 1, 1, 1, 2}));
    // The interval is clamped to 10..500 ms; 3 lines of 10 units per notch.
    EXPECT_EQ(probe->deltas,
              (std::vector<std::pair<float, float>>{{1.0f / 500, 30.0f}, {2.0f / 10, 60.0f}, {-1.0f / 100, -30.0f}}));
}

TEST(WidgetKit, FramesRunTheAnimatorAndTheHeartbeatDrainsDeferredCalls) {
    WidgetKit kit;
    EXPECT_EQ(kit.animator->driverTimer()->interval.value, 16);
    int32_t level = 0;
    animateInt(kit.animator.get(), &level, 100, nullptr, 100, MotionLinear, 0);
    kit.frame();
    // One frame is 16 of the animation's 100 ms, so the level must lie strictly between its ends.
    EXPECT_GT(level, 0);
    EXPECT_LT(level, 100);
    kit.frame(100);
    // The second frame overshoots the end time, yet the level stops exactly at 100 and the
    // animation is removed.
    EXPECT_EQ(level, 100);
    EXPECT_EQ(kit.animator->runningCount(), 0u);

    Probe* probe = kit.place(new Probe(kit.ui.get()), Rect(0, 0, 10, 10));
    kit.ui->postDeferredCall(probe, 7, 0, 1);
    // Posting only queues the call. It runs when the heartbeat drains the lanes, not inside
    // postDeferredCall.
    EXPECT_TRUE(probe->deferred.empty());
    kit.pumpHeartbeat();
    EXPECT_EQ(probe->deferred, (std::vector<int32_t>{7}));
}

} // namespace
