// Which side goes first: the shown plug-in object's end against the release
// of its instance interface, on one thread and on two.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "hosting_fixture.h"

using namespace pluginuitest;

namespace {

// A lifetime listener that holds the plug-in's end inside its own call
// until the test opens it, and says when it got there.
class HostingBlockingListener : public GenericPlugin::LifetimeListener {
public:
    void pluginEnded(GenericPlugin*) override {
        std::unique_lock<std::mutex> hold(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(hold, [this] { return open; });
    }
    void waitUntilEntered() {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [this] { return entered; });
    }
    void openGate() {
        std::lock_guard<std::mutex> hold(mutex);
        open = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
};

// Ends the test program when its scope does not end within the limit: a
// deadlock fails loudly instead of hanging the run.
class HostingWatchdog {
public:
    explicit HostingWatchdog(std::chrono::milliseconds limit)
        : watcher([this, limit] {
              std::unique_lock<std::mutex> hold(mutex);
              if (!changed.wait_for(hold, limit, [this] { return done; })) {
                  std::fprintf(stderr, "deadlock: no end within %lld ms\n", static_cast<long long>(limit.count()));
                  std::abort();
              }
          }) {}
    ~HostingWatchdog() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            done = true;
        }
        changed.notify_all();
        watcher.join();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread watcher;
};

} // namespace

TEST(HostingObjectLifetime, AReleasedInterfaceLeavesThePluginsListeners) {
    HostingObjectKit kit;
    HostingInstanceInterface& first = kit.show();
    HostingInstanceInterface& second = kit.show();
    EXPECT_EQ(kit.plugin->lifetimeListeners.size(), 2u);
    kit.release(&first);
    ASSERT_EQ(kit.plugin->lifetimeListeners.size(), 1u);
    EXPECT_EQ(kit.plugin->lifetimeListeners[0], static_cast<GenericPlugin::LifetimeListener*>(&second));
    // The end reaches only the interface still alive.
    kit.endPlugin();
    EXPECT_FALSE(second.isAttached());
}

TEST(HostingObjectLifetime, ThePluginsEndDetachesEveryInterfaceWithOrWithoutShutdown) {
    {
        HostingObjectKit kit;
        HostingInstanceInterface& shown = kit.show();
        kit.plugin->shutdown();
        EXPECT_FALSE(shown.isAttached());
        EXPECT_TRUE(kit.plugin->lifetimeListeners.empty());
        // An interface asked for after the end starts detached.
        HostingInstanceInterface& late = kit.show();
        EXPECT_FALSE(late.isAttached());
        EXPECT_TRUE(kit.plugin->lifetimeListeners.empty());
        kit.plugin.reset();
        EXPECT_EQ(kit.log->destroyed, 0) << "interfaces outlive the plug-in object";
    }
    {
        // Deleted without shutdown: the listeners still learn the end.
        HostingObjectKit kit;
        HostingInstanceInterface& shown = kit.show();
        kit.plugin.reset();
        EXPECT_FALSE(shown.isAttached());
    }
    {
        // A plug-in started again takes new listeners.
        HostingObjectKit kit;
        kit.plugin->shutdown();
        kit.plugin->initialize();
        HostingInstanceInterface& shown = kit.show();
        EXPECT_TRUE(shown.isAttached());
        kit.endPlugin();
        EXPECT_FALSE(shown.isAttached());
    }
}

// The end has taken the listener list over but not yet reached this
// interface when the showing side releases it: the release waits for the
// interface's pluginEnded instead of leaving it a deleted object.
TEST(HostingObjectLifetimeThreads, AReleaseDuringThePluginsEndWaitsForItsPluginEnded) {
    HostingObjectKit kit;
    HostingBlockingListener blocker;
    ASSERT_TRUE(kit.plugin->addLifetimeListener(&blocker));
    HostingInstanceInterface& shown = kit.show();
    std::thread ending([&] { kit.endPlugin(); });
    blocker.waitUntilEntered();
    ASSERT_TRUE(shown.isAttached()) << "the end has not reached the interface yet";

    std::atomic<bool> released{false};
    std::thread opener([&] {
        // Lets the release start and find the list closed first.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(released.load()) << "the release did not wait";
        blocker.openGate();
    });
    {
        HostingWatchdog watchdog(std::chrono::milliseconds(10000));
        kit.release(&shown);
        released = true;
    }
    opener.join();
    ending.join();
    EXPECT_EQ(kit.log->destroyed, 1);
}

// Both orders, many times, with hosted calls running while the end comes.
TEST(HostingObjectLifetimeThreads, EndAndReleaseOnTwoThreadsNeitherCrashNorHang) {
    for (int32_t round = 0; round < 60; ++round) {
        HostingObjectKit kit;
        HostingInstanceInterface& shown = kit.show();
        shown.setRootSize(200.0f, 100.0f);
        shown.setContentBounds(gui::Rect(0, 0, 120, 60));
        std::atomic<bool> go{false};
        std::thread ending([&] {
            while (!go.load()) std::this_thread::yield();
            kit.endPlugin();
        });
        {
            HostingWatchdog watchdog(std::chrono::milliseconds(10000));
            go = true;
            for (int32_t i = 0; i < (round % 4) * 5; ++i) {
                shown.frameUpdate();
                shown.hitTest(0, gui::Point(15, 15));
                shown.takeDirtyRect();
            }
            kit.release(&shown);
        }
        ending.join();
        EXPECT_EQ(kit.log->destroyed, 1);
    }
}
