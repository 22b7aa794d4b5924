// The plug-in object: change groups and host notifications, listener
// lifetime, display throttling and instance names.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/async_event_queue.h"
#include "test_plugin.h"

using namespace frameworktest;

namespace {

// Gives each test one plug-in with a recording host adapter and a recording listener. Attaching
// the listener may itself leave traces, so both records are cleared afterwards and the tests count
// from zero.
class PluginEdits : public ::testing::Test {
protected:
    void SetUp() override {
        instance = makeInstance(freshProductName("Edits"));
        plugin = &pluginOf(*instance);
        plugin->setListener(&listener);
        instance->notified.clear();
        listener.clear();
    }
    // The listener is declared last and would be destroyed first, while the plug-in still pointed
    // to it. It is therefore detached before the instance goes.
    void TearDown() override {
        plugin->setListener(nullptr);
        instance.reset();
    }

    std::unique_ptr<TestFormatAdapter> instance;
    TestPlugin* plugin = nullptr;
    TestListener listener;
};

TEST_F(PluginEdits, EditorChangeGroupNotifiesHostOnceWithMinusOne) {
    plugin->beginChange();
    plugin->floatParameter(0).setValue(0.5f, 0);
    plugin->floatParameter(1).setValue(0.75f, 0);
    // The second argument of setValue tells where a change comes from: 0 for the editor, 1 for the
    // host.
    plugin->floatParameter(2).setValue(0.125f, 1); // a host change in the same group
    EXPECT_TRUE(instance->notifications().empty());
    EXPECT_EQ(listener.count(ParameterChangedEvent), 0);
    plugin->endChange();
    // One editor change in the group is enough for the host to be told, and -1 stands for more
    // than one parameter.
    EXPECT_EQ(instance->notifications(), std::vector<int32_t>{-1});
    EXPECT_EQ(listener.count(ParameterChangedEvent, -1), 1);
    // Counted without an index, this shows that no event for a single parameter came along with
    // the joined one.
    EXPECT_EQ(listener.count(ParameterChangedEvent), 1);
    EXPECT_EQ(plugin->pendingIndex, -1);
    EXPECT_TRUE(plugin->presetModified());
    // Joining affects the notification, not the counting: three values were set.
    EXPECT_EQ(plugin->changeCount(), 3);
}

// With changes from the host alone the group still informs the listener, but sends nothing back to
// where the values came from.
TEST_F(PluginEdits, HostChangeGroupDoesNotEchoToHost) {
    plugin->beginChange();
    plugin->floatParameter(0).setValue(0.5f, 1);
    plugin->floatParameter(1).setValue(0.5f, 1);
    plugin->endChange();
    EXPECT_TRUE(instance->notifications().empty());
    EXPECT_EQ(listener.count(ParameterChangedEvent, -1), 1);
}

TEST_F(PluginEdits, SingleChangesOutsideAGroup) {
    plugin->floatParameter(3).setValue(0.5f, 0);
    plugin->floatParameter(2).setValue(0.5f, 1);
    // Outside a group the parameter's own index is passed on. Parameter 2 was changed by the host,
    // so the listener hears of it and the host does not.
    EXPECT_EQ(instance->notifications(), std::vector<int32_t>{3});
    EXPECT_EQ(listener.count(ParameterChangedEvent, 3), 1);
    EXPECT_EQ(listener.count(ParameterChangedEvent, 2), 1);
}

TEST_F(PluginEdits, MarkAllChangedKeepsAReset) {
    plugin->beginChange();
    plugin->markReset();
    plugin->markAllChanged();
    // A pending reset (-3) outranks "all changed" (-2). Neither markAllChanged() nor a later
    // single value may weaken it.
    EXPECT_EQ(plugin->pendingIndex, -3);
    plugin->floatParameter(0).setValue(0.9f, 0);
    plugin->endChange();
    EXPECT_EQ(instance->notifications(), std::vector<int32_t>{-3});
    // -3 reached the processor as a full reset after every value.
    const auto queued = drainQueue(processorOf(*instance));
    // Must be fatal, since back() on an empty queue is undefined.
    ASSERT_FALSE(queued.empty());
    EXPECT_EQ(queued.back().index, -2);

    plugin->beginChange();
    plugin->markAllChanged();
    // Without a reset before it, the same call gives -2.
    EXPECT_EQ(plugin->pendingIndex, -2);
    plugin->endChange();
}

TEST_F(PluginEdits, NotificationFromAnotherThreadRunsOnOwnerThread) {
    ASSERT_NE(plugin->asyncQueue, nullptr); // made by setListener on this thread
    std::thread worker([&] { plugin->floatParameter(1).setValue(0.6f, 0); });
    worker.join();
    // The worker has finished and still nothing has arrived: its change waits in the queue until
    // this thread pumps.
    EXPECT_TRUE(instance->notifications().empty());
    // The wait is bounded at 100 rounds of 2 ms, so a lost event fails the test and does not hang
    // it.
    for (int i = 0; i < 100 && instance->notifications().empty(); ++i) {
        pumpAsyncEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(instance->notifications(), std::vector<int32_t>{1});
    EXPECT_EQ(instance->notifiedOn.back(), std::this_thread::get_id());
}

TEST_F(PluginEdits, ReplacedQueueNoLongerReachesThePlugin) {
    AsyncEventQueue* first = plugin->asyncQueue.get();
    ASSERT_NE(first, nullptr);
    // The queue belongs to the thread that called setListener, so a call from another thread has
    // to replace it, even with the same listener.
    std::thread other([&] { plugin->setListener(&listener); }); // a new owner thread
    other.join();
    EXPECT_NE(plugin->asyncQueue.get(), first);
    first->post(GenericPlugin::AsyncParameter, 2);
    for (int i = 0; i < 5; ++i) pumpAsyncEvents();
    EXPECT_TRUE(instance->notifications().empty());
}

TEST_F(PluginEdits, IdleTransfersOnlyForTheAttachedListenerAndAtMostEvery5Ms) {
    TestListener stranger;
    const int64_t before = plugin->positionStamps()[0];
    // Written straight into the processor, the stamp reaches the plug-in's copy through idle()
    // alone.
    processorOf(*instance).positionStamps[0].store(77);
    plugin->idle(&stranger);
    EXPECT_EQ(plugin->positionStamps()[0], before);
    plugin->idle(&listener);
    EXPECT_EQ(plugin->positionStamps()[0], 77);
    processorOf(*instance).positionStamps[0].store(78);
    plugin->idle(&listener); // well within 4 ms of the first
    // The value 78 is held back, not lost: it arrives with the next transfer that is allowed.
    EXPECT_EQ(plugin->positionStamps()[0], 77);
    // Long enough to get past the throttling interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
    plugin->idle(&listener);
    EXPECT_EQ(plugin->positionStamps()[0], 78);
}

// A listener that records calls made after it was detached.
class CountingListener : public GenericPlugin::Listener {
public:
    // Without an interface lock, the plug-in's own synchronisation has to keep detaching and
    // calling apart.
    ILock* interfaceLock() override { return nullptr; }
    bool pluginEvent(int32_t, int32_t) override {
        if (detached.load()) lateCalls.fetch_add(1);
        // Stretches each call, so that detaching often meets one that is still running.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        return true;
    }
    // Both are atomic because the test thread and the transfer thread use them at the same time.
    std::atomic<bool> detached{false};
    std::atomic<int> lateCalls{0};
};

TEST(PluginThreadsListener, NoListenerCallAfterDetachReturns) {
    auto instance = makeInstance(freshProductName("Detach"));
    TestPlugin& plugin = pluginOf(*instance);
    std::atomic<bool> stop{false};
    for (int round = 0; round < 3; ++round) {
        // The listener lives for one round, so a call after detaching could reach a destroyed
        // object.
        CountingListener l;
        plugin.setListener(&l);
        stop = false;
        std::thread transfers([&] {
            while (!stop.load()) {
                instance->transferDisplayData(5);
                instance->midiControllerReceived(7);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        plugin.setListener(nullptr);
        // Set once setListener has returned. A call that looks at the flag from here on counts as
        // late, so setListener must wait for calls in progress.
        l.detached = true;
        // The transfers keep running after the detach to give a late call the chance to happen.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop = true;
        // Joined before the count is read and before the listener is destroyed.
        transfers.join();
        EXPECT_EQ(l.lateCalls.load(), 0);
    }
}

TEST(PluginNames, TwoInstancesFollowingOneTrackGetNumberedNames) {
    const std::string product = freshProductName("Names");
    auto a = makeInstance(product);
    auto b = makeInstance(product);
    TestPlugin& first = pluginOf(*a);
    TestPlugin& second = pluginOf(*b);
    EXPECT_TRUE(first.nameFollowsTrack);
    EXPECT_EQ(std::string(first.instanceName()), product);
    // Names that follow the track or product are kept distinct: the second taker gets a number.
    EXPECT_EQ(std::string(second.instanceName()), product + " (2)");

    TestListener listener;
    first.setListener(&listener);
    GenericPluginTrackContext track;
    track.nameText = "Bass";
    first.setTrackContext(track);
    second.setTrackContext(track);
    EXPECT_EQ(std::string(first.instanceName()), "Bass");
    EXPECT_EQ(std::string(second.instanceName()), "Bass (2)");
    // The display name leaves the number out.
    EXPECT_EQ(std::string(second.displayName()), "Bass");
    EXPECT_EQ(listener.count(TrackContextEvent), 1);
    EXPECT_EQ(listener.count(InstanceNameEvent), 1);
    first.setTrackContext(track); // unchanged: nothing
    EXPECT_EQ(listener.count(TrackContextEvent), 1);

    // Names set by hand may repeat.
    first.setInstanceName("Lead");
    second.setInstanceName("Lead");
    EXPECT_EQ(std::string(first.instanceName()), "Lead");
    EXPECT_EQ(std::string(second.instanceName()), "Lead");
    EXPECT_FALSE(second.nameFollowsTrack);
    // There is one entry although the name had changed before: following the track does not report
    // a state change, setting a name by hand does.
    EXPECT_EQ(b->stateChanges, std::vector<int32_t>{1});
    second.setInstanceName("Lead"); // same: nothing
    EXPECT_EQ(b->stateChanges.size(), 1u);
    second.setInstanceName(""); // back to the track
    // No " (2)" this time, because the first instance is called "Lead" and "Bass" is free again.
    EXPECT_EQ(std::string(second.instanceName()), "Bass");
    // The listener was declared after the instances and is destroyed before them, so it has to be
    // detached here.
    first.setListener(nullptr);
}

TEST(PluginNames, InstanceNumberIsTakenOnFirstUse) {
    auto a = makeInstance(freshProductName("Numbers"));
    TestPlugin& plugin = pluginOf(*a);
    // A value of -1 means that no number has been taken. The first call of instanceNumber() takes
    // one and later calls repeat it.
    EXPECT_EQ(plugin.instanceNumber_, -1);
    const int32_t n = plugin.instanceNumber();
    EXPECT_GE(n, 0);
    EXPECT_EQ(plugin.instanceNumber(), n);
    EXPECT_TRUE(plugin.hasInstanceNumber(n));
    EXPECT_FALSE(plugin.hasInstanceNumber(n + 1));
    EXPECT_EQ(plugin.pluginTypeId(), 0x4D543470u); // "MT4p"
    EXPECT_EQ(plugin.interfaceVersion(), 16);
}

} // namespace
