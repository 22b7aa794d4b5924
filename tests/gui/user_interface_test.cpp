/*
 * Tests how a UserInterface delivers queued work on its own thread, and how its hints and timers
 * behave. Deferred calls and messages wait in the UIMessageQueue until heartbeat() or drain()
 * delivers them to a component's deferredCall() or a listener's message(). The recorders store
 * each delivery and can then run a hook, which lets a test post again or delete the interface in
 * the middle of a pass. Hints and platform timers follow the FakeClock, while the last tests post
 * or start from other threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "gui/root_control.h"
#include "gui/timer.h"
#include "gui/user_interface.h"
#include "ui_fixture.h"

using namespace gui;
using namespace guitest;

namespace {

// Entry i of `threads` belongs to entry i of `calls`. Both are stored before the hook runs, so the
// record is complete whatever the hook does.
struct InterfaceRecorder : Component {
    using Component::Component;
    void deferredCall(int32_t a, int32_t b) override {
        calls.emplace_back(a, b);
        threads.push_back(currentThreadId());
        if (onCall) onCall(a, b);
    }
    std::vector<std::pair<int, int>> calls;
    std::vector<uint32_t> threads;
    std::function<void(int, int)> onCall;
};

struct RecordingListener : UserInterface::Listener {
    void filesDropped(Point, const std::string&) override {}
    void message(int32_t a, int32_t b) override {
        // Recorded before the hook, so a message whose hook deletes the interface still appears in
        // the list.
        messages.emplace_back(a, b);
        if (onMessage) onMessage(a, b);
    }
    void hintTextChanged(const std::string& text) override { hints.push_back(text); }
    std::vector<std::pair<int, int>> messages;
    std::vector<std::string> hints;
    std::function<void(int, int)> onMessage;
};

TEST(UserInterfaceLanes, DeferredCallsRunInPostingOrderInOnePass) {
    FakeClock clock;
    TestInterface ui(clock);
    auto* r = new InterfaceRecorder(&ui);
    r->onCall = [&](int a, int) {
        // Posted from inside a delivery, this call joins the end of the list being drained, which
        // gives the order 1, 2, 3.
        if (a == 1) ui.postDeferredCall(r, 3, 30, 1); // runs in the same pass
    };
    EXPECT_TRUE(ui.postDeferredCall(r, 1, 10, 1));
    EXPECT_TRUE(ui.postDeferredCall(r, 2, 20, 1));
    // Posting never runs the call directly, even from the UI thread.
    EXPECT_TRUE(r->calls.empty());
    UIMessageQueue::heartbeat(ui.messageQueue);
    EXPECT_EQ(r->calls, (std::vector<std::pair<int, int>>{{1, 10}, {2, 20}, {3, 30}}));
    EXPECT_EQ(ui.pendingDeferredCalls(1), 0u);
}

TEST(UserInterfaceLanes, ListsDrainOnlyFromTheirLane) {
    FakeClock clock;
    TestInterface ui(clock);
    auto* r = new InterfaceRecorder(&ui);
    ui.postDeferredCall(r, 0, 1, 0);
    // Here drain() is called without heartbeat(), so the test takes a reference on the queue
    // itself and gives it back with release().
    ui.messageQueue->addReference();
    // The call was posted to list 0, so draining lane 1 must leave it waiting.
    UIMessageQueue::drain(ui.messageQueue, 1, 1);
    EXPECT_TRUE(r->calls.empty());
    UIMessageQueue::drain(ui.messageQueue, 0, 0);
    UIMessageQueue::release(ui.messageQueue);
    EXPECT_EQ(r->calls.size(), 1u);
}

TEST(UserInterfaceLanes, CallsForADestroyedComponentNeverRun) {
    FakeClock clock;
    TestInterface ui(clock);
    auto* doomed = new InterfaceRecorder(&ui);
    auto* survivor = new InterfaceRecorder(&ui);
    std::vector<int> order;
    survivor->onCall = [&](int, int) { order.push_back(1); };
    ui.postDeferredCall(doomed, 1, 1, 1);
    ui.postDeferredCall(survivor, 2, 2, 1);
    // The doomed component has calls in both lists, on either side of the survivor's, so its
    // removal has to search both and keep the rest.
    ui.postDeferredCall(doomed, 3, 3, 0);
    delete doomed;
    // The call is gone as soon as the delete returns, before anything is drained.
    EXPECT_EQ(ui.pendingDeferredCalls(0), 0u);
    UIMessageQueue::heartbeat(ui.messageQueue);
    EXPECT_EQ(order, std::vector<int>{1});
}

TEST(UserInterfaceLanes, MessagesReachListenersLastFirstAndDestroyingInsideIsSafe) {
    FakeClock clock;
    auto* ui = new TestInterface(clock);
    RecordingListener first, second;
    std::vector<int> order;
    first.onMessage = [&](int, int) { order.push_back(1); };
    second.onMessage = [&](int a, int) {
        order.push_back(2);
        if (a == 7) delete ui;
    };
    // Kept in a local because `ui` is gone by the time heartbeat() finishes, and its member could
    // no longer be read.
    UIMessageQueue* queue = ui->messageQueue;
    queue->listeners = {&first, &second};
    queue->laneB.pushMessage(5, 50);
    queue->laneB.pushMessage(7, 70);
    queue->laneB.pushMessage(9, 90);
    auto* r = new InterfaceRecorder(ui);
    ui->postDeferredCall(r, 1, 1, 1);
    UIMessageQueue::heartbeat(queue); // frees the queue at the end
    // Message 5 goes to `second`, then to `first`. Message 7 reaches `second`, which deletes the
    // interface, so `first` never sees it and 9 reaches nobody. The order is therefore 2, 1, 2.
    EXPECT_EQ(first.messages, (std::vector<std::pair<int, int>>{{5, 50}}));
    EXPECT_EQ(second.messages, (std::vector<std::pair<int, int>>{{5, 50}, {7, 70}}));
    EXPECT_EQ(order, (std::vector<int>{2, 1, 2}));
}

TEST(UserInterfaceHints, ShowAfterTheDelayHideAtOnce) {
    FakeClock clock;
    TestInterface ui(clock);
    RecordingListener listener;
    ui.messageQueue->listeners.push_back(&listener);
    // Rect holds edges while setBounds() takes a size, so {50, 0, 100, 50} becomes a 50 x 50
    // control at x = 50.
    auto make = [&](Rect r, const char* hint) {
        auto* c = new Control(&ui);
        c->setBounds(r.left, r.top, r.width(), r.height());
        c->hintText.assign(hint);
        c->parent.set(ui.root);
        return c;
    };
    make({0, 0, 50, 50}, "first");
    make({50, 0, 100, 50}, "second");
    make({100, 0, 150, 50}, "");
    ui.root->handleMouseMove({10, 10}, 0);
    // The delay is 1500: nothing shows after 1499, and one more millisecond brings the hint.
    clock.advance(1499);
    EXPECT_TRUE(listener.hints.empty());
    clock.advance(1);
    EXPECT_EQ(listener.hints, std::vector<std::string>{"first"});
    // Leaving the first control hides its hint; the next one waits its delay.
    ui.root->handleMouseMove({60, 10}, 0);
    // The clock has not moved since the mouse did, so the empty string, which stands for a hidden
    // hint, was sent at once.
    EXPECT_EQ(listener.hints, (std::vector<std::string>{"first", ""}));
    clock.advance(1500);
    EXPECT_EQ(listener.hints, (std::vector<std::string>{"first", "", "second"}));
    // The third control has an empty hint, so the old one goes and waiting brings nothing new.
    ui.root->handleMouseMove({110, 10}, 0);
    EXPECT_EQ(listener.hints.back(), "");
    clock.advance(5000);
    EXPECT_EQ(listener.hints.back(), "");
    // The gate keeps hovering from changing the hint.
    ui.hintUpdatesEnabled = false;
    ui.root->handleMouseMove({10, 10}, 0);
    clock.advance(5000);
    EXPECT_EQ(listener.hints.back(), "");
}

TEST(UserInterfaceTimers, PropertiesDriveThePlatformTimer) {
    FakeClock clock;
    TestInterface ui(clock);
    // The cast holds because TestInterface::createTimer() makes a FakeTimer.
    auto* t = static_cast<FakeTimer*>(ui.createTimer());
    int ticks = 0;
    t->tick.addHandler(new NotifyEvent::HandlerImplFunc([&ticks](void*) { ++ticks; }));
    // An interval of 0 keeps a running timer from starting. Setting 100 later starts it, without
    // `running` being assigned again.
    t->interval.assign(0);
    t->running.assign(true);
    EXPECT_FALSE(t->active);
    clock.advance(5000);
    EXPECT_EQ(ticks, 0);
    t->interval.assign(100);
    EXPECT_TRUE(t->active);
    const int starts = t->starts;
    t->running.assign(true); // same value: no restart
    t->interval.assign(100);
    EXPECT_EQ(t->starts, starts);
    // 350 at an interval of 100 gives ticks at 100, 200 and 300.
    clock.advance(350);
    EXPECT_EQ(ticks, 3);
    // Frame-synchronised without frames: still the platform timer.
    t->frameSynchronised.assign(true);
    EXPECT_TRUE(t->active);
    EXPECT_EQ(ui.frameTimers, std::vector<Timer*>{t});
    // With frames: no platform timer, one tick per frame.
    ui.frameDriven.assign(true);
    // Going off and on again makes the timer choose anew between the platform timer and frames.
    t->running.assign(false);
    t->running.assign(true);
    EXPECT_FALSE(t->active);
    ticks = 0;
    // These ticks come without any advance of the clock.
    ui.fireFrameTimers();
    ui.fireFrameTimers();
    EXPECT_EQ(ticks, 2);
    // The list holds plain pointers, so the timer has to leave it when destroyed.
    delete t;
    EXPECT_TRUE(ui.frameTimers.empty());
}

TEST(UserInterfaceThreads, TimerStartedFromAWorkerStartsAtTheNextHeartbeat) {
    FakeClock clock;
    TestInterface ui(clock);
    auto* t = static_cast<FakeTimer*>(ui.createTimer());
    t->interval.assign(10);
    std::thread worker([t] { t->running.assign(true); });
    worker.join();
    // The worker has set the property, but the platform timer must be started on the UI thread and
    // waits for the queue.
    EXPECT_FALSE(t->active);
    UIMessageQueue::heartbeat(ui.messageQueue);
    EXPECT_TRUE(t->active);
}

TEST(UserInterfaceThreads, ConcurrentPostingAndDraining) {
    FakeClock clock;
    TestInterface ui(clock);
    auto* r = new InterfaceRecorder(&ui);
    constexpr int kWorkers = 4;
    constexpr int kCalls = 2000;
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            // Even values go to list 0 and odd ones to list 1, while the first argument names the
            // worker.
            for (int i = 0; i < kCalls; ++i) ui.postDeferredCall(r, w, i, i % 2);
            // Counted after the worker's last post, so when the loop below ends all the calls have
            // been posted.
            done.fetch_add(1);
        });
    while (done.load() < kWorkers) UIMessageQueue::heartbeat(ui.messageQueue);
    for (auto& t : workers) t.join();
    // Picks up calls posted after the loop's last drain had passed them; the total must be 4 x
    // 2000 = 8000.
    UIMessageQueue::heartbeat(ui.messageQueue);
    ASSERT_EQ(r->calls.size(), std::size_t(kWorkers * kCalls));
    // Each worker's calls of one list arrive in posting order.
    std::vector<int> last[2] = {std::vector<int>(kWorkers, -1), std::vector<int>(kWorkers, -1)};
    for (auto [a, b] : r->calls) {
        // b % 2 recovers the list and `a` the worker. Order is compared within that pair only, and
        // the start value of -1 lets the first call, 0 or 1, pass.
        int& previous = last[b % 2][std::size_t(a)];
        EXPECT_LT(previous, b);
        previous = b;
    }
    for (uint32_t id : r->threads) EXPECT_EQ(id, ui.uiThreadId);
}

} // namespace
