/*
 * Drives the host object that a shown interface calls back into, and reads the effects from the
 * showing window's root, the recorded calls and the host's own fields. Each test builds a fresh
 * HostingProxyKit, so lock depth, timer pool, capture and panel state start clean. The
 * single-thread tests play the interface thread, where the host counts lock levels on the root.
 * The last test adds a second thread, whose locking must exclude the first without entering that
 * count.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/lock.h"
#include "gui/device_backing.h"
#include "gui/timer.h"
#include "hosting_proxy_fixture.h"

using namespace pluginuitest;

namespace {

// A host timer's target: counts callbacks per context.
struct HostingTimerTarget : ICallback {
    // Keeps the contexts in order of arrival, so a test sees both how often the target was called
    // and for which acquisition.
    void callback(intptr_t context) override { contexts.push_back(context); }
    std::vector<intptr_t> contexts;
};

} // namespace

TEST(HostingProxyHost, LockOnTheInterfaceThreadTakesTheRootLockOnceAndCountsTheDepth) {
    HostingProxyKit kit;
    GenericPluginInstanceInterfaceHost& host = *kit.host;
    // The counter may already have moved during kit setup, so the checks use the difference from
    // here.
    const unsigned long long before = threadLockCount();
    host.lock();
    EXPECT_EQ(kit.root->lockNesting(), 1);
    EXPECT_EQ(threadLockCount(), before + 1);
    host.lock();
    EXPECT_EQ(kit.root->lockNesting(), 2);
    EXPECT_EQ(threadLockCount(), before + 1) << "only the first level takes the lock";
    host.unlock();
    EXPECT_EQ(kit.root->lockNesting(), 1);
    host.unlock();
    EXPECT_EQ(kit.root->lockNesting(), 0);
    // An unbalanced unlock neither goes below 0 nor releases a lock not held.
    host.unlock();
    EXPECT_EQ(kit.root->lockNesting(), 0);

    // A modal loop of a shown interface releases the whole depth and takes it back.
    host.lock();
    host.lock();
    // The return value is the depth given up. The caller has to hand the same number to
    // resumeLock, or the two unlocks below would no longer balance.
    EXPECT_EQ(host.suspendLock(), 2);
    EXPECT_EQ(kit.root->lockNesting(), 0);
    host.resumeLock(2);
    EXPECT_EQ(kit.root->lockNesting(), 2);
    host.unlock();
    host.unlock();
    // With no level held there is nothing to give up, and the answer is 0.
    EXPECT_EQ(host.suspendLock(), 0);
}

TEST(HostingProxyHost, LockDoesNothingWhileTheShowingInterfaceIsDestroyed) {
    HostingProxyKit kit;
    kit.window->destroying = true;
    const unsigned long long before = threadLockCount();
    kit.host->lock();
    EXPECT_EQ(threadLockCount(), before);
    EXPECT_EQ(kit.root->lockNesting(), 0);
    // The lock above took nothing, yet callers still pair it with an unlock, so this one must
    // leave the depth at 0.
    kit.host->unlock();
    EXPECT_EQ(kit.root->lockNesting(), 0);
    // Set by hand above, so it is put back before the kit's destructors run.
    kit.window->destroying = false;
}

TEST(HostingProxyHost, PanelRequestReturnsTheHandlersDirectionAndReleaseClearsTheRequester) {
    HostingProxyKit kit;
    GenericPluginInstanceInterfaceHost& host = *kit.host;
    HostingShownPlugin& shown = kit.addShown();
    GenericPluginInstanceInterfaceProxy* proxy = kit.show(shown, {10, 10, 110, 60});

    // Without handlers the release still clears the request.
    gui::Direction direction = gui::Direction::BottomToTop;
    // `direction` is passed by reference and carries the answer back; with no handler to choose
    // another, it keeps the value it came in with.
    host.requestPanel(proxy->hosted, 140.0f, direction);
    EXPECT_EQ(direction, gui::Direction::BottomToTop);
    EXPECT_EQ(host.panelRequester, proxy->hosted);
    EXPECT_EQ(host.panelExtent, 140.0f);
    EXPECT_EQ(host.releasePanel(), 0);
    EXPECT_EQ(host.panelRequester, nullptr);
    EXPECT_EQ(host.panelExtent, 0.0f);

    std::vector<std::string> fired;
    host.panelRequested.addHandler(new NotifyEvent::HandlerImplFunc([&](void* sender) {
        EXPECT_EQ(sender, &host);
        fired.push_back("requested");
        // The handler answers by assigning this field while the event runs; requestPanel then
        // returns it through the reference, which works because the event is handled before the
        // call ends.
        host.panelDirection.assign(gui::Direction::TopToBottom);
    }));
    host.panelReleased.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) {
        // The requester is still known while the release is announced.
        fired.push_back(host.panelRequester ? "released with requester" : "released");
    }));
    // Opposite to the handler's choice, so the next check passes only if requestPanel wrote the
    // answer back.
    direction = gui::Direction::BottomToTop;
    host.requestPanel(proxy->hosted, 90.0f, direction);
    EXPECT_EQ(direction, gui::Direction::TopToBottom);
    host.releasePanel();
    EXPECT_EQ(fired, (std::vector<std::string>{"requested", "released with requester"}));

    // A proxy that goes takes its request with it.
    host.requestPanel(proxy->hosted, 90.0f, direction);
    // Otherwise the host would keep pointing at an interface whose proxy is gone.
    kit.drop(proxy);
    EXPECT_EQ(host.panelRequester, nullptr);
}

TEST(HostingProxyHost, PooledTimersAreReusedRunningWithTheNewInterval) {
    HostingProxyKit kit;
    GenericPluginInstanceInterfaceHost& host = *kit.host;
    HostingTimerTarget first, second;
    void* handle = host.acquireTimer(30, &first, 7);
    ASSERT_NE(handle, nullptr);
    // The opaque handle is the gui::Timer itself, which lets the test look at its state directly.
    auto* timer = static_cast<gui::Timer*>(handle);
    EXPECT_TRUE(timer->running.get());
    EXPECT_EQ(timer->interval.get(), 30);
    // Two whole intervals of 30 fit into 65, hence two callbacks, both with context 7.
    kit.frame(65);
    EXPECT_EQ(first.contexts, (std::vector<intptr_t>{7, 7}));

    host.releaseTimer(handle);
    EXPECT_FALSE(timer->running.get());
    EXPECT_EQ(host.timerPool.size(), 1u);
    kit.frame(100);
    EXPECT_EQ(first.contexts.size(), 2u) << "a released timer calls nobody";

    // Reuse has to replace interval, target and context together: after 45 at interval 20 the
    // second target has two calls with 9, and the first still has its old two.
    void* again = host.acquireTimer(20, &second, 9);
    EXPECT_EQ(again, handle);
    EXPECT_TRUE(host.timerPool.empty());
    EXPECT_TRUE(timer->running.get());
    EXPECT_EQ(timer->interval.get(), 20);
    kit.frame(45);
    EXPECT_EQ(second.contexts, (std::vector<intptr_t>{9, 9}));
    EXPECT_EQ(first.contexts.size(), 2u);

    // A second timer while the first is out is a new one.
    void* other = host.acquireTimer(10, &first, 1);
    EXPECT_NE(other, handle);
    host.releaseTimer(other);
    host.releaseTimer(handle);
    EXPECT_EQ(host.timerPool.size(), 2u);
    // The last released comes out first.
    EXPECT_EQ(host.acquireTimer(10, &first, 1), handle);
    // Both timers are back in the pool before the targets, declared after the kit, are destroyed
    // ahead of it; one still out would hold a pointer to a dead target.
    host.releaseTimer(handle);
    // Releasing null is ignored and must not add an entry to the pool.
    host.releaseTimer(nullptr);
    EXPECT_EQ(host.timerPool.size(), 2u);
}

TEST(HostingProxyHost, MouseCaptureGoesOnlyToAProxyThatShowsTheInterface) {
    HostingProxyKit kit;
    GenericPluginInstanceInterfaceHost& host = *kit.host;
    HostingShownPlugin& shown = kit.addShown();
    GenericPluginInstanceInterfaceProxy* proxy = kit.show(shown, {10, 10, 110, 60});
    ShownRecord strangerRecord;
    // Can live on the stack although release() deletes the object, because no proxy shows it and
    // so nothing here releases it.
    ShownStandIn unknown(&host, strangerRecord);

    host.setMouseCapture(&unknown);
    EXPECT_EQ(kit.root->captureControl(), nullptr);

    host.setMouseCapture(proxy->hosted);
    EXPECT_EQ(kit.root->captureControl(), proxy);
    EXPECT_EQ(proxy->capture(), 1);
    // Already captured: the state stays as the proxy has it.
    proxy->setCaptureState(2);
    // A repeated request must not start the capture afresh, which would put the state back from 2
    // to 1.
    host.setMouseCapture(proxy->hosted);
    EXPECT_EQ(proxy->capture(), 2);

    host.setMouseCapture(nullptr);
    EXPECT_EQ(kit.root->captureControl(), nullptr);
}

TEST(HostingProxyHost, BackingScaleAnswersTheSystemStepFactorAndTheCurrentScale) {
    struct Row {
        float system;
        int32_t overrideStep; // -1 none
        float expectedSystem;
        float expectedEffective;
    };
    // For example, system scale 1.3 is answered as the step 1.25, while 1.5 with override step 4
    // stays 1.5 as the system factor but takes effect as 2.0.
    const Row rows[] = {
        {1.0f, -1, 1.0f, 1.0f}, {1.3f, -1, 1.25f, 1.25f}, {1.5f, 4, 1.5f, 2.0f}, {1.5f, -1, 1.5f, 1.5f},
        {2.0f, 0, 2.0f, 1.0f},  {2.5f, -1, 2.5f, 2.5f},   {3.0f, 6, 3.0f, 2.5f},
    };
    for (const Row& row : rows) {
        HostingProxyKit kit;
        gui::DeviceBacking& backing = kit.window->deviceBacking;
        backing.setSystemScale(row.system);
        // Overrides are stored per system step, so the system scale must be set first to pick the
        // right slot, and updateScale comes last to apply both.
        if (row.overrideStep >= 0) backing.normalOverrides[backing.systemStep()] = row.overrideStep;
        backing.updateScale();
        float system = 0.0f, effective = 0.0f;
        kit.host->backingScale(system, effective);
        EXPECT_EQ(system, row.expectedSystem) << row.system;
        EXPECT_EQ(effective, row.expectedEffective) << row.system;
    }
}

TEST(HostingProxyHost, WindowServicesComeFromTheShowingInterface) {
    HostingProxyKit kit;
    GenericPluginInstanceInterfaceHost& host = *kit.host;
    EXPECT_EQ(host.uiThreadId(), gui::currentThreadId());
    EXPECT_TRUE(host.isActive());
    EXPECT_EQ(host.nativeWindow(), nullptr);
    host.setHintText("Bypass the shown band");
    // Null must arrive as an empty text, since the interface takes a std::string and one cannot be
    // built from a null pointer.
    host.setHintText(nullptr);
    EXPECT_EQ(kit.showing().hints, (std::vector<std::string>{"Bypass the shown band", ""}));
}

TEST(HostingProxyHost, SurfacesCoverTheShowingRootAndFollowItsSize) {
    HostingProxyKit kit;
    GenericPluginInstanceInterfaceHost& host = *kit.host;
    for (gui::Control* surface : std::vector<gui::Control*>{&host.lowerSurface, &host.upperSurface}) {
        EXPECT_EQ(surface->currentParentControl(), kit.root);
        EXPECT_EQ(surface->frameRect(), gui::Rect(0, 0, 400, 300));
    }
    EXPECT_GT(kit.root->indexOfChild(&host.upperSurface), kit.root->indexOfChild(&host.lowerSurface));
    // No host call follows; the surfaces have to take the new size from the root's resize alone.
    kit.root->setSize(520, 330);
    EXPECT_EQ(host.lowerSurface.frameRect(), gui::Rect(0, 0, 520, 330));
    EXPECT_EQ(host.upperSurface.frameRect(), gui::Rect(0, 0, 520, 330));
}

// The render thread holds the showing root's lock without counting it; the
// host must neither count nor release from there, and on the interface
// thread it must hold the lock before the count rises.
TEST(HostingProxyThreads, RenderThreadLockingNeverTouchesTheDepth) {
    HostingProxyKit kit;
    GenericPluginInstanceInterfaceHost& host = *kit.host;
    std::atomic<bool> renderHolds{false}, uiAboutToLock{false};
    // A plain integer is enough because it is read after the join. Starting at -1 keeps an
    // unwritten value from passing as the expected 0.
    int32_t depthSeenWhileUiWaits = -1;
    std::thread render([&] {
        // Locks the root directly rather than through the host, so the depth stays 0 although the
        // lock is held.
        kit.root->lock();
        renderHolds = true;
        while (!uiAboutToLock) std::this_thread::yield();
        // Let the interface thread reach the lock it must wait for.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        depthSeenWhileUiWaits = kit.root->lockNesting();
        kit.root->unlock();
    });
    while (!renderHolds) std::this_thread::yield();
    // Must come before host.lock(): the render thread holds the lock until it sees this flag, so
    // the reverse order would leave both waiting forever.
    uiAboutToLock = true;
    host.lock();
    EXPECT_EQ(kit.root->lockNesting(), 1);
    host.unlock();
    render.join();
    EXPECT_EQ(depthSeenWhileUiWaits, 0) << "the depth rose before the lock was held";

    // Both threads through the host: one lock, the depth counted only by the
    // interface thread.
    int64_t shared = 0;
    // Each thread adds this many to `shared`, which is not atomic. The sum of 4000 therefore
    // depends on the host's lock keeping the two apart.
    constexpr int kRounds = 2000;
    std::atomic<bool> go{false};
    std::thread other([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            host.lock();
            // Nested on purpose: the second level must neither block this thread nor show up in
            // the depth.
            host.lock();
            ++shared;
            host.unlock();
            host.unlock();
        }
    });
    go = true;
    int32_t maxDepth = 0;
    for (int i = 0; i < kRounds; ++i) {
        host.lock();
        ++shared;
        // Read while the lock is held. This thread takes one level at a time, so a value above 1
        // would mean the other thread's levels were counted too.
        maxDepth = std::max(maxDepth, kit.root->lockNesting());
        host.unlock();
    }
    other.join();
    EXPECT_EQ(shared, 2 * kRounds);
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(kit.root->lockNesting(), 0);
}
