// The hosted user interface's services from the showing side: timers, the
// lock suspended around modal loops, and hint texts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "gui/timer.h"
#include "hosting_fixture.h"

using namespace pluginuitest;

namespace {

// Takes and gives back the interface lock on a thread of its own; `done`
// tells whether it got through.
struct HostingLockProbe {
    explicit HostingLockProbe(ILock* lock)
        : thread([this, lock] {
              lock->lock();
              lock->unlock();
              done = true;
          }) {}
    ~HostingLockProbe() { thread.join(); }
    bool finishesWithin(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done.load();
    }
    std::atomic<bool> done{false};
    std::thread thread;
};

} // namespace

TEST(HostingObjectParts, HostedTimersRunOnHostTimersAndGiveThemBack) {
    HostingObjectKit kit;
    HostingInstanceInterface& shown = kit.show();
    const std::size_t before = kit.host.timers.size();
    gui::Timer* timer = shown.ui->createTimer();
    int32_t ticks = 0;
    timer->tick.setHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++ticks; }));
    timer->interval.assign(250);
    EXPECT_EQ(kit.host.timers.size(), before) << "a stopped timer holds nothing";

    timer->running.assign(true);
    ASSERT_EQ(kit.host.timers.size(), before + 1);
    RecordingInstanceHost::HostTimer& held = *kit.host.timers.back();
    EXPECT_EQ(held.interval, 250);
    EXPECT_EQ(held.target, static_cast<ICallback*>(static_cast<InstanceTimer*>(timer)));
    EXPECT_EQ(held.context, 0);
    held.target->callback(held.context);
    EXPECT_EQ(ticks, 1);

    // A new interval restarts it on a host timer of that interval.
    timer->interval.assign(40);
    EXPECT_FALSE(held.running);
    EXPECT_EQ(kit.host.timers.back()->interval, 40);
    EXPECT_TRUE(kit.host.timers.back()->running);

    timer->running.assign(false);
    EXPECT_FALSE(kit.host.timers.back()->running);
    const int32_t releases = kit.host.timerReleases;
    timer->running.assign(true);
    delete timer;
    EXPECT_EQ(kit.host.timerReleases, releases + 1) << "a running timer gives its host timer back when deleted";
    EXPECT_FALSE(kit.host.timers.back()->running);
}

TEST(HostingObjectParts, OnceThePluginIsGoneHostedTimersDoNothing) {
    HostingObjectKit kit;
    HostingInstanceInterface& shown = kit.show();
    gui::Timer* timer = shown.ui->createTimer();
    int32_t ticks = 0;
    timer->tick.setHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++ticks; }));
    timer->interval.assign(20);
    timer->running.assign(true);
    kit.host.fireTimers();
    EXPECT_EQ(ticks, 1);

    // The showing window keeps its timers running; the hosted Animator's
    // idle among them must not reach the deleted plug-in object.
    kit.endPlugin();
    kit.host.fireTimers();
    kit.host.fireTimers();
    EXPECT_EQ(ticks, 1);
    delete timer;
}

TEST(HostingObjectPartsThreads, SuspendingTheRootLockAlsoReleasesTheInterfaceLock) {
    HostingObjectKit kit;
    HostingInstanceInterface& shown = kit.show();
    gui::RootControl* root = shown.ui->rootControl();
    ILock* interfaceLock = static_cast<LockedObject*>(&shown);

    // A hosted call in progress: the showing root's lock at depth 2, and the
    // interface lock held by this thread.
    interfaceLock->lock();
    kit.host.lockDepth = 2;
    const int32_t depth = root->suspendLock();
    EXPECT_EQ(depth, 2);
    EXPECT_EQ(kit.host.lockDepth, 0);
    {
        HostingLockProbe other(interfaceLock);
        EXPECT_TRUE(other.finishesWithin(std::chrono::milliseconds(5000))) << "released while suspended";
    }
    root->resumeLock(depth);
    EXPECT_EQ(kit.host.lockDepth, 2);
    {
        HostingLockProbe other(interfaceLock);
        EXPECT_FALSE(other.finishesWithin(std::chrono::milliseconds(50))) << "taken again on resume";
        interfaceLock->unlock();
        EXPECT_TRUE(other.finishesWithin(std::chrono::milliseconds(5000)));
    }

    // With nothing held by the showing root there is nothing to release.
    interfaceLock->lock();
    kit.host.lockDepth = 0;
    EXPECT_EQ(root->suspendLock(), 0);
    {
        HostingLockProbe other(interfaceLock);
        EXPECT_FALSE(other.finishesWithin(std::chrono::milliseconds(50)));
        root->resumeLock(0);
        interfaceLock->unlock();
        EXPECT_TRUE(other.finishesWithin(std::chrono::milliseconds(5000)));
    }
    EXPECT_EQ(kit.host.suspends, 2);
    EXPECT_EQ(kit.host.resumes, 2);
}

TEST(HostingObjectParts, HintsGoToTheShowingWindowWithTheProductName) {
    HostingObjectKit kit;
    HostingInstanceInterface& shown = kit.show();
    shown.ui->setHintText("Drag to set the $plugin gain");
    kit.host.fireTimers();
    ASSERT_FALSE(kit.host.hints.empty());
    // The product name the frame shows, not the library's display name.
    const std::string product = kit.plugin->GenericPluginInfo::productName;
    ASSERT_FALSE(product.empty());
    EXPECT_EQ(kit.host.hints.back(), "Drag to set the " + product + " gain");
}
