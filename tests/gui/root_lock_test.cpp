/*
 * Exercises the root control's nesting lock, its full-screen and scale handling, and the handing
 * over of a mouse press between controls. The lock tests open and close scope objects on one
 * thread, compare the nesting count, and probe the lock from a second thread. The state tests send
 * mouse, full-screen and scale changes to the root, then read its bounds, capture, hover and the
 * events raised.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "gui/root_control.h"
#include "ui_fixture.h"

using namespace gui;
using namespace guitest;

namespace {

// True when another thread can take the lock right now.
bool freeForOthers(RootControl* root) {
    std::atomic<bool> taken{false};
    // The probe needs a thread of its own: the lock nests for the thread that holds it, so taking
    // it on the calling thread would prove nothing.
    std::thread other([&] {
        root->lock();
        taken = true;
        root->unlock();
    });
    // Joining first means the lambda has finished with `taken` and `root` before the result is
    // read.
    other.join();
    return taken.load();
}

TEST(RootLockThreads, ScopesNestAndSuspensionFreesTheLock) {
    FakeClock clock;
    TestInterface ui(clock);
    RootControl* root = ui.root;
    {
        RootControl::MessageScope outer(root);
        {
            RootControl::MessageScope inner(root);
            EXPECT_EQ(root->lockNesting(), 2);
            {
                // Gives up both levels at once, whatever the depth, and puts the same number back
                // at the closing brace: 2, 0, 2.
                RootControl::LockSuspension modal(root);
                EXPECT_EQ(root->lockNesting(), 0);
                EXPECT_TRUE(freeForOthers(root));
            }
            EXPECT_EQ(root->lockNesting(), 2);
        }
        EXPECT_EQ(root->lockNesting(), 1);
    }
    EXPECT_EQ(root->lockNesting(), 0);
    EXPECT_TRUE(freeForOthers(root));
    // With nothing held there are 0 levels to give up, and resuming 0 or a negative count leaves
    // the nesting at 0.
    EXPECT_EQ(root->suspendLock(), 0);
    root->resumeLock(0);
    root->resumeLock(-3);
    EXPECT_EQ(root->lockNesting(), 0);
}

TEST(RootLockThreads, RootDestroyedDuringAMessage) {
    FakeClock clock;
    TestInterface ui(clock);
    {
        RootControl::MessageScope scope(ui.root);
        // The scope still refers to the root when it goes. Clearing ui.root keeps rootControl()
        // from returning a dangling pointer.
        delete ui.root;
        ui.root = nullptr;
    } // the scope finds the token dead and leaves the lock alone
    SUCCEED();
}

TEST(RootControlState, FullScreenSwitchAndScaleChanges) {
    FakeClock clock;
    TestInterface ui(clock);
    // Replaces the full-screen hooks with log entries, so the order of the switches can be
    // compared at the end.
    struct Switching : RootControl {
        using RootControl::RootControl;
        void enterFullScreen() override { calls.push_back("enter"); }
        void leaveFullScreen() override { calls.push_back("leave"); }
        std::vector<std::string> calls;
    };
    // The fixture has already made a plain RootControl. It is deleted before the replacement is
    // installed, and the bounds must be set again on the new one.
    delete ui.root;
    auto* root = new Switching(&ui);
    ui.root = root;
    root->setBounds(0, 0, 200, 100);
    int changing = 0;
    root->fullScreenChanging.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) {
        ++changing;
        // The flag is set only while the switch is under way: true inside this event, false again
        // once assign() has returned.
        EXPECT_TRUE(root->isSwitchingFullScreen());
    }));
    root->fullScreen.assign(true);
    EXPECT_EQ(changing, 1);
    EXPECT_TRUE(ui.deviceBacking.fullScreen.value);
    EXPECT_FALSE(root->isSwitchingFullScreen());
    // In full screen a scale change keeps the physical size.
    int scaleEvents = 0;
    ui.backingScaleChangedEvent.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++scaleEvents; }));
    ui.deviceBacking.setSystemScale(2.0f);
    EXPECT_EQ(scaleEvents, 1);
    EXPECT_FLOAT_EQ(ui.backingScale, 2.0f);
    // Doubling the scale halves the logical size: 200 x 100 becomes 100 x 50, which at 2.0 covers
    // 200 x 100 pixels again.
    EXPECT_EQ(root->bounds.value, Rect(0, 0, 100, 50));
    root->fullScreen.assign(false);
    EXPECT_EQ(root->calls, (std::vector<std::string>{"enter", "leave"}));
    // Otherwise the root is told it resized.
    int resizes = 0;
    root->resizedEvent.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++resizes; }));
    ui.deviceBacking.setSystemScale(1.0f);
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(root->bounds.value, Rect(0, 0, 100, 50));
}

TEST(RootControlState, HandOverMouseContinuesThePressOnAnotherControl) {
    FakeClock clock;
    std::vector<std::string> log;
    TestInterface ui(clock);
    auto* a = new LoggingControl(&ui, log, "a");
    a->setBounds(10, 10, 40, 40);
    a->parent.set(ui.root);
    auto* panel = new Control(&ui);
    panel->setBounds(100, 0, 100, 100);
    panel->parent.set(ui.root);
    auto* b = new LoggingControl(&ui, log, "b");
    b->setBounds(10, 10, 40, 40);
    b->parent.set(panel);
    ui.root->handleMouseDown(0, {20, 20}, ModLeftButton);
    EXPECT_EQ(ui.root->captureControl(), a);
    Control::handOverMouse(a, b, {10, 10}, {12, 10}, ModLeftButton);
    EXPECT_EQ(ui.root->captureControl(), b);
    EXPECT_EQ(b->pressOrigin().x, 0.0f);
    // Hover is kept level by level: the panel points at b, and the root points at the panel.
    EXPECT_EQ(panel->hovered(), b);
    EXPECT_EQ(ui.root->hovered(), panel);
    // The corner of b is at {110, 10} in the root (100 + 10 across, 0 + 10 down), so this release
    // lands at {1, 10} inside b and counts as its click.
    ui.root->handleMouseUp(0, {111, 20}, 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "b.clicked"), 1);
    // The press on the first control was ended there.
    EXPECT_EQ(std::count(log.begin(), log.end(), "a.up0"), 1);
    EXPECT_EQ(a->clickStateValue(), 0);
    EXPECT_EQ(ui.root->captureControl(), nullptr);
    log.clear();
}

} // namespace
