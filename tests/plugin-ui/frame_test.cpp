/*
 * Tests a plug-in editor frame running in a kit with its own window, clock, plug-in and host
 * editor. Notifications enter through pluginEvent or the plug-in's listenerEvent, wait in one of
 * two bounded lanes of the window's message queue, and take effect when a heartbeat hands them to
 * uiMessage on the interface thread. Many tests call uiMessage directly to check a handler without
 * the queue, while others post first and then pump. Later tests cover MIDI learn, undo, drops, hit
 * testing, sizing and closing while other threads still notify. The controller map and the help
 * path are process-wide, so tests reset or restore them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "base/file_operations.h"
#include "base/files.h"
#include "base/lock.h"
#include "frame_fixture.h"
#include "framework/midi_input.h"
#include "framework/preset_info.h"
#include "gui/bitmap.h"
#include "gui/root_control.h"
#include "gui/timer.h"
#include "gui/widgets/shapes.h"
#include "plugin-ui/abstract_midi_learn_controller.h"
#include "plugin-ui/shell_open.h"
#include "support/alloc_counter.h"

using namespace pluginuitest;

namespace {

// The knob sits where the parameter's current value puts it (one step of
// the knob's scale is the finest it can show).
::testing::AssertionResult showsValue(gui::ValueControl* knob, AbstractPluginParameter* p) {
    // Both positions are reduced to fractions of their own range, so knob units and parameter
    // units never have to match. The knob needs a maximum above its minimum, because the range is
    // a divisor here and in the tolerance.
    const float range = float(knob->maximum.value - knob->minimum.value);
    const float at = float(knob->value.value - knob->minimum.value) / range;
    // Stepped parameters are compared linearly: one running from 0 to 3 and standing at 2 wants
    // 2/3. Other kinds go through normalizedFromValue, so a curved scale is compared on its curve.
    const float wanted = p->kind == AbstractPluginParameter::Stepped
                             ? (p->value() - p->minimum()) / (p->maximum() - p->minimum())
                             : p->normalizedFromValue(p->value());
    if (std::fabs(at - wanted) <= 1.0f / range) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << p->name << " shows " << at << " for " << wanted;
}

// Returns void because a fatal ASSERT can only be used in a void function. It leaves this helper
// only, so the calling test carries on after a failed open.
void writeText(const std::string& path, const std::string& text) {
    std::iostream* stream = openFileStream(path, std::ios::out | std::ios::binary | std::ios::trunc);
    ASSERT_NE(stream, nullptr);
    *stream << text;
    // The stream is given up before the helper returns, so callers can open the same path for
    // reading straight away.
    deleteStream(stream);
}

// Empties the lane from the calling thread and keeps the order in which pop hands messages out.
// What is drained here is never dispatched, so a test that still wants the effect has to call
// uiMessage itself.
std::vector<QueueMessage> drainLane(LockFreeQueue<QueueMessage>& lane) {
    std::vector<QueueMessage> items;
    QueueMessage m;
    while (lane.pop(m)) items.push_back(m);
    return items;
}

// Posts `code` until the lane's pool is exhausted; returns how many went in.
int32_t fillLane(GenericPluginInterface& frame, int32_t code, int32_t argument) {
    // The post that ends the loop was itself refused. It is missing from the count but is a lost
    // notification of this code, which the next heartbeat has to repair along with the others.
    int32_t n = 0;
    while (frame.pluginEvent(code, argument)) ++n;
    return n;
}

// Each test gets a new fixture, and with it a new kit and an opened frame, so queue contents and
// recorded calls do not carry over. Tests that need a frame built differently use a bare FrameKit
// instead.
class FrameTest : public ::testing::Test {
protected:
    FrameTest() { kit.open(); }
    TestFrame& frame() { return *kit.frame; }
    gui::UIMessageQueue& queue() { return *kit.window->messageQueue; }

    FrameKit kit;
};

} // namespace

// ------------------------------------------------------------------ posting

TEST_F(FrameTest, NotificationsOnlyPostParameterChangesIntoTheFrameLaneAndTheRestIntoTheHeartbeatLane) {
    // Both lanes are emptied first so that messages left from opening the frame cannot be counted
    // among those posted below.
    drainLane(queue().laneA);
    drainLane(queue().laneB);
    frame().refreshes.clear();
    frame().undoPushes.clear();
    for (int32_t code : {-1033, -1029, -1027, -1026, -1025, -128, -4})
        EXPECT_TRUE(frame().pluginEvent(code, 7)) << code;
    const std::vector<QueueMessage> a = drainLane(queue().laneA);
    const std::vector<QueueMessage> b = drainLane(queue().laneB);
    // Fatal, because the next lines index the first element.
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].a, -1025);
    EXPECT_EQ(a[0].b, 7);
    std::vector<int32_t> codes;
    for (const QueueMessage& m : b) codes.push_back(m.a);
    // The expected list also fixes the order: messages leave the second lane in the order they
    // were posted, with -1025 taken out.
    EXPECT_EQ(codes, (std::vector<int32_t>{-1033, -1029, -1027, -1026, -128, -4}));
    // Nothing ran yet: the work waits for the interface thread.
    EXPECT_TRUE(frame().refreshes.empty());
    EXPECT_TRUE(frame().undoPushes.empty());
}

TEST_F(FrameTest, TenThousandNotificationsFromAnotherThreadNeitherAllocateNorLock) {
    // The counters start at 1, a failing value, so the test cannot pass unless the thread really
    // stores its measurements.
    std::size_t allocations = 1;
    unsigned long long locks = 1;
    int32_t queued = 0;
    std::thread notifier([&] {
        testsupport::AllocationScope scope;
        // The count is taken on the notifying thread and used as a baseline, so locks taken while
        // the thread starts up are left out.
        const unsigned long long before = threadLockCount();
        // Alternating the two codes loads both lanes. Nothing drains them meanwhile, so the
        // refused posts are measured for allocations and locks as well as the accepted ones.
        for (int32_t i = 0; i < 10000; ++i) queued += frame().pluginEvent(i % 2 ? -1025 : -1026, i % 3);
        locks = threadLockCount() - before;
        allocations = scope.count();
    });
    // The counters are plain variables. Joining is what makes the thread's writes visible to the
    // checks below.
    notifier.join();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    // The lanes are bounded: what did not fit reports false.
    EXPECT_GT(queued, 0);
    // Some posts must have been refused; otherwise the run would not have covered the path for a
    // full lane.
    EXPECT_LT(queued, 10000);
}

// A lost notification is replayed by the next heartbeat: a parameter change
// as a refresh of everything, other codes once each.
TEST_F(FrameTest, AHeartbeatRepairsNotificationsThatFoundTheirLaneFull) {
    int32_t mapEvents = 0;
    frame().midiMapChanged.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++mapEvents; }));
    EXPECT_GT(fillLane(frame(), -1025, 0), 100);
    EXPECT_GT(fillLane(frame(), -1031, 0), 100);

    // The queued -1025 messages all name parameter 0. Parameters 1 and 2 can therefore become
    // current only through the replay, not through what is already in the lane.
    kit.frequency->storeValue(5000.0f);
    kit.mode->currentRaw.store(2);
    EXPECT_FALSE(frame().pluginEvent(-1025, 1));
    EXPECT_FALSE(frame().pluginEvent(-1025, 2));
    EXPECT_FALSE(frame().pluginEvent(-1029, 0));
    EXPECT_FALSE(frame().pluginEvent(-1029, 0));
    // Storing a value does not move the knob by itself, which makes the later check on the same
    // knob meaningful.
    EXPECT_FALSE(showsValue(kit.knobs[1], kit.frequency));

    frame().refreshes.clear();
    const int32_t namesBefore = frame().instanceNameChanges;
    kit.pumpHeartbeat();
    EXPECT_TRUE(showsValue(kit.knobs[1], kit.frequency));
    EXPECT_TRUE(showsValue(kit.knobs[2], kit.mode));
    // Two -1029 posts were lost, yet the event fires once: a replay tells that something happened,
    // not how often.
    EXPECT_EQ(mapEvents, 1);
    // What was queued ran as well.
    EXPECT_GT(frame().instanceNameChanges, namesBefore);
    // The record of losses has to be empty after the replay, or each later heartbeat would repeat
    // the refresh.
    EXPECT_EQ(frame().lostEvents.load(), 0u);

    // Nothing lost: a heartbeat replays nothing.
    frame().refreshes.clear();
    kit.pumpHeartbeat();
    EXPECT_TRUE(frame().refreshes.empty());
}

TEST_F(FrameTest, SixHundredChangesBetweenTwoDrainsAllocateNothingAndLeaveEveryControlCurrent) {
    kit.pumpHeartbeat();
    // The order matches the parameter indices 0, 1 and 2 and the order of kit.knobs, so one index
    // selects the parameter, its notification and its knob.
    AbstractPluginParameter* parameters[] = {kit.gain, kit.frequency, kit.mode};
    std::size_t allocations = 1;
    {
        testsupport::AllocationScope scope;
        for (int32_t i = 0; i < 600; ++i) {
            const int32_t index = i % 3;
            // Each parameter is changed 200 times and only the last value counts. For gain that is
            // i = 597: 597 % 48 = 21, giving -3. Frequency ends at 20 + 598 x 30 = 17960 and mode
            // at 599 % 4 = 3.
            if (index == 0) kit.gain->storeValue(-24.0f + float(i % 48));
            if (index == 1) kit.frequency->storeValue(20.0f + float(i) * 30.0f);
            if (index == 2) kit.mode->currentRaw.store(i % 4);
            kit.plugin.listenerEvent(-1025, index);
        }
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0u);
    kit.pumpHeartbeat();
    for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(showsValue(kit.knobs[i], parameters[i]));
}

TEST_F(FrameTest, AnIdleOpenFrameAllocatesAndRedrawsNothingPerHeartbeatOrTick) {
    gui::Bitmap target(&kit.window->deviceBacking);
    target.setLogicalSize(400, 300);
    kit.pumpHeartbeat();
    kit.clock.advance(200);
    // Opening leaves areas to redraw. They are drawn once here, and the assertion below makes sure
    // the idle rounds start with nothing dirty, so any dirty area found afterwards comes from
    // idling.
    kit.root->drawDirtyRegion(&target);
    ASSERT_TRUE(kit.root->collectedDirtyRect().isEmpty());

    std::size_t allocations = 1;
    {
        testsupport::AllocationScope scope;
        // Twenty rounds of 67 ms cover 1340 ms of kit time, so timers with periods up to that
        // length get a chance to fire inside the measured scope.
        for (int32_t i = 0; i < 20; ++i) {
            kit.pumpHeartbeat();
            kit.clock.advance(67);
        }
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(kit.root->collectedDirtyRect().isEmpty());
}

// ------------------------------------------------------------------ dispatch

TEST_F(FrameTest, AParameterChangeRefreshesOneParameterOrAllOfThem) {
    kit.gain->storeValue(12.0f);
    frame().refreshes.clear();
    frame().uiMessage(-1025, 0);
    EXPECT_EQ(frame().refreshes, std::vector<int32_t>{0});
    EXPECT_TRUE(showsValue(kit.knobs[0], kit.gain));

    frame().refreshes.clear();
    frame().uiMessage(-1025, -1);
    EXPECT_EQ(frame().refreshes, (std::vector<int32_t>{0, 1, 2}));

    // With this option a refresh of everything is a single call with -1. Without it the frame
    // makes one call per parameter, in index order.
    frame().frameOptions = GenericPluginInterface::RefreshAllAtOnce;
    frame().refreshes.clear();
    frame().uiMessage(-1025, -1);
    EXPECT_EQ(frame().refreshes, std::vector<int32_t>{-1});
}

TEST_F(FrameTest, ARefreshAlsoShowsThePresetNameDimmedWhileModified) {
    auto* name = new gui::Button(kit.window, kit.clockAnimator, nullptr);
    name->parent.set(kit.root);
    frame().frameButtons[GenericPluginInterface::PresetNameButton] = name;
    frame().presetNameColour = gui::Color(10, 20, 30, 255);
    // Fatal, because the segment is dereferenced in the checks that follow.
    ASSERT_NE(name->segment(0), nullptr);

    kit.plugin.setPresetName("Warm Lows", -1);
    kit.plugin.setPresetModified(false);
    frame().uiMessage(-1025, 1);
    EXPECT_EQ(name->segment(0)->text.get(), "Warm Lows");
    EXPECT_EQ(name->segment(0)->color.get(), gui::Color(10, 20, 30, 255));

    // 255 x 160 / 255 = 160; 100 x 160 / 255 = 62.7 -> 63.
    kit.plugin.setPresetModified(true);
    frame().uiMessage(-1026, 0);
    EXPECT_EQ(name->segment(0)->color.get().alpha, 160);
    // The dimming starts from presetNameColour each time. Applied to the already dimmed 160 of the
    // segment it would give about 100 instead of 63.
    frame().presetNameColour = gui::Color(10, 20, 30, 100);
    frame().uiMessage(-1026, 0);
    EXPECT_EQ(name->segment(0)->color.get().alpha, 63);
}

TEST_F(FrameTest, PluginCodesReachTheirHooksAndEvents) {
    int32_t custom = 0;
    int32_t layouts = 0;
    frame().customSettingsChangedEvent.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++custom; }));
    frame().channelLayoutChangedEvent.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++layouts; }));
    // Messages are dispatched directly, without the lanes. Each counter must end at exactly 1, so
    // a code that also landed on another's hook would show, and so would -1034 or 5 if it reached
    // one of the watched ones.
    frame().uiMessage(-1033, 0);
    frame().uiMessage(-1032, 0);
    frame().uiMessage(-1031, 0);
    frame().uiMessage(-1030, 0);
    frame().uiMessage(-1028, 0);
    frame().uiMessage(-128, 0);
    frame().uiMessage(-1034, 0);
    frame().uiMessage(5, 0);
    EXPECT_EQ(frame().trackContextChanges, 1);
    EXPECT_EQ(custom, 1);
    EXPECT_EQ(frame().instanceNameChanges, 1);
    EXPECT_EQ(layouts, 1);
    EXPECT_EQ(frame().restoredStates, 1);
    EXPECT_EQ(frame().undoPushes, std::vector<int32_t>{-1});
}

namespace {

// Records what the frame asks of the overlay.
class RecordingOverlay : public AbstractMidiLearnController {
public:
    RecordingOverlay(gui::UserInterface* ui, gui::Animator* a, std::vector<std::string>& l)
        : AbstractMidiLearnController(ui, a), log(l) {}
    void holdPopups() override { log.push_back("hold"); }
    void refreshSelection() override { log.push_back("selection"); }
    void controllerMapChanged() override { log.push_back("map"); }
    void refreshBadges() override { log.push_back("badges"); }
    void releasePopups() override { log.push_back("release"); }
    // Refers to the log kept in LearningFrame, so the entries can still be read after the overlay
    // is deleted. The frame has to outlive the overlay's last call.
    std::vector<std::string>& log;
};

// A frame whose overlay can be switched off. makeOverlay has to be set before learning is turned
// on, because the overlay is created at that moment.
class LearningFrame : public TestFrame {
public:
    using TestFrame::TestFrame;
    AbstractMidiLearnController* createMidiLearnController() override {
        if (!makeOverlay) return nullptr;
        // The null animator makes closing immediate, so tests can check the closed state without
        // advancing the clock through a fade.
        auto* overlay = new RecordingOverlay(ui, nullptr, log);
        overlay->parent.set(ui->rootControl());
        return overlay;
    }
    bool makeOverlay = true;
    std::vector<std::string> log;
};

// Builds its frame by hand instead of calling kit.open(), since a LearningFrame is needed. The
// knob is set up from its parameter, then bound, and the construction is completed last.
class LearningTest : public ::testing::Test {
protected:
    LearningTest() {
        // The kit gives up its interface and animator to the frame. kit.window remains usable as a
        // plain pointer to that interface while the frame exists.
        frame = std::make_unique<LearningFrame>(kit.ui.release(), &kit.plugin, &kit.hostEditor, kit.animator.release());
        knob = kit.addKnob({10, 10});
        initValueControlFromParameter(knob, kit.gain);
        frame->bindControl(kit.gain, knob);
        frame->completeConstruction();
        frame->midiLearnChanged.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { ++learnChanges; }));
        light = new gui::Light(kit.window, new gui::Light::Style(kit.window));
        light->parent.set(kit.root);
        frame->midiActivityLight = light;
        // The controller map belongs to the whole process, so assignments left by an earlier test
        // would otherwise show up in this one.
        map().clearAll();
    }
    // The frame uses the kit's plug-in and host editor, and its handler writes to this fixture, so
    // it is destroyed while both are still whole.
    ~LearningTest() override { frame.reset(); }
    ControllerMapping& map() { return *GenericPlugin::processWide().controllerMapping; }
    // A change from the knob, as its gesture would send it (the overlay
    // covers the knob while learning).
    void turnKnob() {
        // The knob takes its new value before the frame is told, so controlChanged finds the
        // control already in its changed state.
        knob->value.assign(knob->value.value + 900);
        frame->controlChanged(knob, kit.gain, ControlChangeManager::Set, 900);
    }

    FrameKit kit;
    std::unique_ptr<LearningFrame> frame;
    gui::Knob* knob;
    gui::Light* light;
    int32_t learnChanges = 0;
};

} // namespace

TEST_F(LearningTest, AControllerSeenInLearnModeIsAssignedToTheLastTouchedParameterAndFlashesTheLight) {
    frame->midiLearnActive.assign(true);
    ASSERT_NE(frame->midiLearnController, nullptr);
    EXPECT_TRUE(frame->isMidiLearnActive());
    EXPECT_EQ(learnChanges, 1);
    turnKnob();
    EXPECT_EQ(frame->lastTouchedParameter, kit.gain->index);

    // Drops the entries made when learning was turned on, leaving only what the controller message
    // causes.
    frame->log.clear();
    frame->uiMessage(-1027, 5);
    EXPECT_EQ(map().parameterFor(5), kit.gain->index);
    EXPECT_EQ(frame->log, std::vector<std::string>{"badges"});
    EXPECT_TRUE(light->on.get());
    // Dark 250 ms after the last flash.
    kit.clock.advance(200);
    // This second flash comes 200 ms after the first and restarts the delay, so the light goes
    // dark at 450 ms. Without the restart it would go out at 250 ms, within the 249 ms step below.
    frame->uiMessage(-1027, -1);
    kit.clock.advance(249);
    EXPECT_TRUE(light->on.get());
    kit.clock.advance(1);
    EXPECT_FALSE(light->on.get());

    // Off: the touched parameter is forgotten; a controller only flashes.
    frame->midiLearnActive.assign(false);
    EXPECT_EQ(frame->lastTouchedParameter, -1);
    EXPECT_FALSE(frame->isMidiLearnActive());
    EXPECT_EQ(learnChanges, 2);
    light->on.assign(false);
    frame->uiMessage(-1027, 9);
    // -1 means that no parameter is assigned: once the touched parameter is forgotten, controller
    // 9 has no target to take.
    EXPECT_EQ(map().parameterFor(9), -1);
    EXPECT_TRUE(light->on.get());
}

TEST_F(LearningTest, TheOverlayIsHeldWhileLearningAndReleasedAndClosedAfter) {
    auto* learnButton = new gui::Button(kit.window, kit.clockAnimator, nullptr);
    learnButton->parent.set(kit.root);
    // Turned on by hand so that the check at the end can show the frame turning it off.
    learnButton->on.assign(true);
    frame->frameButtons[GenericPluginInterface::MidiLearnButton] = learnButton;
    AbstractMidiLearnController* created = nullptr;
    frame->midiLearnControllerCreated.addHandler(
        new NotifyEvent::HandlerImplFunc([&](void* s) { created = static_cast<AbstractMidiLearnController*>(s); }));

    frame->midiLearnActive.assign(true);
    AbstractMidiLearnController* overlay = frame->midiLearnController;
    EXPECT_EQ(created, overlay);
    EXPECT_EQ(frame->log, std::vector<std::string>{"hold"});
    // The size is checked fatally before the first entry is read. The learn button is the one
    // control the frame registers with the overlay.
    ASSERT_EQ(overlay->controls.size(), 1u);
    EXPECT_EQ(overlay->controls[0], learnButton);

    // Two binding changes in a row post one refresh; its arrival clears the flag.
    frame->bindingsChanged();
    frame->bindingsChanged();
    EXPECT_TRUE(frame->midiLearnRefreshPending);
    // Draining removes the refresh before a heartbeat could deliver it. That is why the pending
    // flag stays set until the test passes -4 to uiMessage itself.
    std::vector<QueueMessage> posted = drainLane(kit.window->messageQueue->laneB);
    int32_t refreshes = 0;
    for (const QueueMessage& m : posted) refreshes += m.a == -4;
    EXPECT_EQ(refreshes, 1);
    frame->uiMessage(-4, 0);
    EXPECT_FALSE(frame->midiLearnRefreshPending);
    frame->uiMessage(-1029, 0);
    EXPECT_EQ(frame->log, (std::vector<std::string>{"hold", "selection", "map"}));

    frame->midiLearnActive.assign(false);
    EXPECT_EQ(frame->log.back(), "release");
    EXPECT_FALSE(learnButton->on.get());
    EXPECT_EQ(frame->midiLearnController, nullptr);
    // Without an animator the overlay goes at once and deletes itself later.
    EXPECT_EQ(overlay->opacity.get(), 0);
    kit.pumpHeartbeat();
    // The overlay has deleted itself by now. Its pointer serves only as an address to look up
    // among the root's children and must not be dereferenced.
    EXPECT_EQ(kit.root->indexOfChild(overlay), -1);
}

TEST_F(LearningTest, WithoutAnOverlayLearningStillTracksTheTouchedParameter) {
    frame->makeOverlay = false;
    frame->midiLearnActive.assign(true);
    EXPECT_EQ(frame->midiLearnController, nullptr);
    turnKnob();
    EXPECT_EQ(frame->lastTouchedParameter, kit.gain->index);
    frame->bindingsChanged();
    // With no overlay to refresh, a binding change must not set the flag; otherwise it would claim
    // that a refresh is on its way.
    EXPECT_FALSE(frame->midiLearnRefreshPending);
}

TEST_F(FrameTest, AClosedDialogIsDeletedOnTheInterfaceThread) {
    // Reports its own destruction through a reference, because the dialog pointer cannot be
    // inspected once the object is gone.
    struct WatchedDialog : gui::Dialog {
        WatchedDialog(gui::UserInterface* ui, bool& g) : Dialog(ui), gone(g) {}
        ~WatchedDialog() override { gone = true; }
        bool& gone;
    };
    bool gone = false;
    auto* dialog = new WatchedDialog(kit.window, gone);
    dialog->parent.set(kit.root);
    frame().dialogToDelete = dialog;
    // Posting only queues the request, so the dialog survives this call. It is deleted when the
    // heartbeat dispatches the message, and the frame's pointer is cleared with it.
    EXPECT_TRUE(frame().pluginEvent(-3, 0));
    EXPECT_FALSE(gone);
    kit.pumpHeartbeat();
    EXPECT_TRUE(gone);
    EXPECT_EQ(frame().dialogToDelete, nullptr);
    // A second -3 finds nothing to delete.
    frame().uiMessage(-3, 0);
}

TEST_F(FrameTest, HelpAndLinksGoToTheShell) {
    takeShellRequests();
    std::string& help = GenericPlugin::processWide().helpFilePath;
    // The help path is shared by the whole process, so it is kept and put back at the end. The
    // checks in between are non-fatal, which lets a failing one still reach the restore.
    const std::string kept = help;
    help.clear();
    frame().uiMessage(-2, 0);
    frame().uiMessage(-1, 0);
    EXPECT_TRUE(takeShellRequests().empty());

    help = "C:\\Help\\Tarn.chm";
    frame().urlToOpen = "https://www.example.com/support";
    frame().uiMessage(-2, 0);
    frame().uiMessage(-1, 0);
    EXPECT_EQ(takeShellRequests(), (std::vector<std::string>{"C:\\Help\\Tarn.chm", "https://www.example.com/support"}));
    help = kept;
}

// ------------------------------------------------------------------ edits and undo

TEST_F(FrameTest, EditsWrapTheChangeGroupMarkThePresetAndRecordOnlyRealChanges) {
    frame().groupChangeBegin();
    EXPECT_EQ(kit.plugin.changeNesting.load(), 1);
    frame().groupChangeEnd();
    EXPECT_EQ(kit.plugin.changeNesting.load(), 0);

    kit.plugin.setPresetModified(false);
    frame().undoPushes.clear();
    // A release without a change records nothing.
    frame().edit(kit.knobs[0], ControlChangeManager::Begin, 0);
    frame().edit(kit.knobs[0], ControlChangeManager::End, 0);
    EXPECT_TRUE(frame().undoPushes.empty());
    EXPECT_FALSE(kit.plugin.presetModified());
    EXPECT_EQ(frame().lastTouchedParameter, -1);

    kit.drag(gui::Point(30, 30), gui::Point(30, 0), 5, 20);
    EXPECT_TRUE(kit.plugin.presetModified());
    // The whole drag yields one undo entry, named by the parameter's index, however many moves it
    // was made of.
    EXPECT_EQ(frame().undoPushes, std::vector<int32_t>{kit.gain->index});
    // Not learning: nothing is remembered as a learn target.
    EXPECT_EQ(frame().lastTouchedParameter, -1);
}

TEST_F(FrameTest, AnUndoRecordStoresTheInterfaceStateFirst) {
    struct OrderFrame : TestFrame {
        using TestFrame::TestFrame;
        // Writes a running number as the interface state. Finding 1 in the snapshot shows that the
        // state was stored once and before the record was taken; stored afterwards, it would be
        // missing from the record.
        void storeInterfaceState() override { plugin->interfaceState = {uint8_t(++stores)}; }
        int32_t stores = 0;
    };
    FrameKit other;
    auto* f = new OrderFrame(other.ui.release(), &other.plugin, nullptr, other.animator.release());
    // Declared after the kit, so the frame is destroyed first, while the plug-in it refers to
    // still exists.
    std::unique_ptr<OrderFrame> owner(f);
    f->pushUndoSnapshot(-1);
    const GenericPlugin::UndoHistory& h = *other.plugin.undoHistory;
    EXPECT_EQ(h.snapshots.records[std::size_t(h.position)].interfaceState, std::vector<uint8_t>{1});
}

TEST_F(FrameTest, AnInterfaceSettingIsWrittenToTheDefaultsFileAtOnce) {
    FloatPluginParameter& layout = kit.plugin.addFloat("Panel", 0.0f, 1.0f, 0.0f);
    FloatPluginParameter& other = kit.plugin.addFloat("Other", 0.0f, 1.0f, 0.0f);
    kit.plugin.interfaceSettings.add(&layout);
    kit.plugin.interfaceSettings.add(&other);
    const std::string path = kit.plugin.interfaceDefaultsFile().path;
    // Removes a file left by an earlier run, so that the first save really meets the missing-file
    // case.
    deleteFile(path);

    // Missing file: the whole collection is written.
    layout.storeValue(0.5f);
    other.storeValue(0.25f);
    frame().pushUndoSnapshot(layout.index);
    // Both values are wiped before loading, so the numbers checked next can only have come from
    // the file.
    layout.storeValue(0.0f);
    other.storeValue(0.0f);
    ASSERT_FALSE(kit.plugin.interfaceSettings.loadFile(path, 1).code != 0);
    EXPECT_FLOAT_EQ(layout.value(), 0.5f);
    EXPECT_FLOAT_EQ(other.value(), 0.25f);

    // Present: only the changed setting is rewritten.
    layout.storeValue(1.0f);
    other.storeValue(0.75f);
    frame().pushUndoSnapshot(layout.index);
    ASSERT_FALSE(kit.plugin.interfaceSettings.loadFile(path, 1).code != 0);
    EXPECT_FLOAT_EQ(layout.value(), 1.0f);
    // Memory held 0.75 when the file was written, but only the named setting went out. Loading
    // therefore brings back the 0.25 saved earlier.
    EXPECT_FLOAT_EQ(other.value(), 0.25f);

    // A product parameter or -1 leaves the file alone.
    const std::string before = readWholeFile(path);
    layout.storeValue(0.0f);
    frame().pushUndoSnapshot(kit.gain->index);
    frame().pushUndoSnapshot(-1);
    EXPECT_EQ(readWholeFile(path), before);
    deleteFile(path);
}

// ------------------------------------------------------------------ idle, MIDI and drops

namespace {

class IdleCountingHost : public RecordingHost {
public:
    using RecordingHost::RecordingHost;
    void transferDisplayData(uint32_t) override { ++transfers; }
    int32_t transfers = 0;
};

// Copies each message, so the log stays valid after the plug-in's queue is emptied.
struct MidiLog : EditorMidiReceiver {
    void editorMidi(const std::array<uint8_t, 3>& m) override { messages.push_back(m); }
    std::vector<std::array<uint8_t, 3>> messages;
};

} // namespace

TEST_F(FrameTest, IdleDrivesThePluginAsItsListenerAndHandsEditorMidiToEveryReceiver) {
    IdleCountingHost host(kit.plugin);
    kit.plugin.adapter = &host;
    frame().idle();
    EXPECT_EQ(host.transfers, 1);

    // Another frame that is not attached does not drive the plug-in.
    MidiLog first;
    MidiLog second;
    frame().midiReceivers = {&first, &second};
    // The queue may not exist yet, so it is created on demand before anything is pushed.
    if (!kit.plugin.editorMidi) kit.plugin.editorMidi = std::make_unique<std::deque<std::array<uint8_t, 3>>>();
    kit.plugin.editorMidi->push_back({0xB0, 7, 100});
    kit.plugin.editorMidi->push_back({0x90, 60, 1});
    kit.clock.advance(10);
    frame().idle();
    const std::vector<std::array<uint8_t, 3>> both{{0xB0, 7, 100}, {0x90, 60, 1}};
    EXPECT_EQ(first.messages, both);
    EXPECT_EQ(second.messages, both);
    // The queue is emptied only after both receivers have had each message, in order; neither
    // takes messages away from the other.
    EXPECT_TRUE(kit.plugin.editorMidi->empty());
    // The counting host is local to this test while the plug-in lives on in the fixture, so the
    // adapter is pointed back before the host goes out of scope.
    kit.plugin.adapter = &kit.plugin.host;
}

TEST_F(FrameTest, OnlyFilesWithThePresetExtensionLoadWhenDropped) {
    const std::string folder = kit.plugin.presetManager(-1)->path + "Dropped\\";
    ASSERT_TRUE(createFolderRecursive(folder));
    kit.gain->setValue(6.0f, 0);
    ASSERT_TRUE(frame().savePresetFile(PresetInfo(folder + "Six.mkp")));
    const std::string saved = readWholeFile(folder + "Six.mkp");
    // All copies hold the same valid preset, so only the name can decide whether one loads. Where
    // file names ignore case, Six.MKP overwrites Six.mkp with identical text.
    for (const char* name : {"Six.MKP", "Six.txt", "Six.mkp.bak"}) writeText(folder + name, saved);

    for (const char* name : {"Six.MKP", "Six.txt", "Six.mkp.bak"}) {
        // Set back to 0 before each drop, so a load that wrongly succeeded would show as 6.
        kit.gain->setValue(0.0f, 0);
        frame().filesDropped(gui::Point(5, 5), folder + name);
        EXPECT_FLOAT_EQ(kit.gain->value(), 0.0f) << name;
    }
    frame().filesDropped(gui::Point(5, 5), folder + "Six.mkp");
    EXPECT_FLOAT_EQ(kit.gain->value(), 6.0f);

    // A broken file with the extension reports and records nothing.
    writeText(folder + "Broken.mkp", "");
    // The undo record of the good drop is still waiting in the queue, so this clears nothing of
    // it. It arrives with the heartbeat below as the single -1, and the broken file must not add a
    // second.
    frame().undoPushes.clear();
    frame().filesDropped(gui::Point(5, 5), folder + "Broken.mkp");
    ASSERT_FALSE(kit.delegate->messageBoxes.empty());
    // rfind with position 0 matches only at the start, so the message may go on with details after
    // this sentence.
    EXPECT_EQ(kit.delegate->messageBoxes.back().text.rfind("The preset file could not be opened.", 0), 0u);
    kit.pumpHeartbeat();
    EXPECT_EQ(frame().undoPushes, std::vector<int32_t>{-1}); // the good drop only
}

// ------------------------------------------------------------------ context and position

TEST_F(FrameTest, AContextClickAsksTheHostForItsParameterMenuAtTheRootPoint) {
    auto* panel = new gui::Control(kit.window);
    panel->setBounds(100, 50, 200, 100);
    panel->parent.set(kit.root);
    kit.knobs[1]->parent.set(panel);
    kit.knobs[1]->setPosition(gui::Point(20, 30));
    // The knob sits at (20, 30) inside a panel at (100, 50). A click 5 right and 7 down within it
    // is (125, 87) at the root, and the host must receive that root point.
    kit.press(gui::Point(100 + 20 + 5, 50 + 30 + 7), 0, 1);
    kit.release(gui::Point(100 + 20 + 5, 50 + 30 + 7), 0, 1);
    ASSERT_EQ(kit.hostEditor.contextMenus.size(), 1u);
    EXPECT_EQ(kit.hostEditor.contextMenus[0].index, kit.frequency->index);
    EXPECT_EQ(kit.hostEditor.contextMenus[0].point, gui::Point(125, 87));

    EXPECT_EQ(frame().parameterAtPosition(gui::Point(125, 87)), kit.frequency->index);
    EXPECT_EQ(frame().parameterAtPosition(gui::Point(15, 15)), kit.gain->index);
    EXPECT_EQ(frame().parameterAtPosition(gui::Point(390, 290)), -1);
}

// Uses no fixture, because FrameTest has already opened its frame by the time a test body runs and
// this case needs the kit opened without a host editor.
TEST(FrameContext, WithoutAHostEditorAContextClickDoesNothing) {
    FrameKit kit;
    kit.open(nullptr);
    kit.press(gui::Point(15, 15), 0, 1);
    kit.release(gui::Point(15, 15), 0, 1);
    EXPECT_TRUE(kit.hostEditor.contextMenus.empty());
}

TEST_F(FrameTest, AControlThatShowsSeveralParametersNamesThoseUnderThePoint) {
    struct Strip : gui::Control, GenericPluginInterface::PositionToParameterInfo {
        using gui::Control::Control;
        void parametersAt(gui::Point p, std::vector<int32_t>& indices) override {
            asked = p;
            indices.push_back(p.x < 50 ? 1 : 2);
            indices.push_back(0);
        }
        gui::Point asked;
    };
    auto* strip = new Strip(kit.window);
    strip->setBounds(200, 100, 100, 40);
    strip->parent.set(kit.root);
    // Starts with one entry to show that the frame appends to the caller's list and does not clear
    // it.
    std::vector<int32_t> indices{7};
    frame().parametersAtPosition(gui::Point(260, 110), indices);
    // The root point (260, 110) is (60, 10) inside the strip. Since 60 is not below 50 the strip
    // adds 2, then 0.
    EXPECT_EQ(indices, (std::vector<int32_t>{7, 2, 0}));
    EXPECT_EQ(strip->asked, gui::Point(60, 10));
    // At (210, 110) the local x is 10, so the strip names 1 and then 0; the single-parameter query
    // returns the first.
    EXPECT_EQ(frame().parameterAtPosition(gui::Point(210, 110)), 1);
}

// ------------------------------------------------------------------ browser, buttons and size

TEST_F(FrameTest, TheFramePlacesAndSizesItsPresetBrowserAndDeletesIt) {
    auto* panel = new gui::Control(kit.window);
    panel->setBounds(100, 5, 200, 30);
    panel->parent.set(kit.root);
    auto* name = new gui::Control(kit.window);
    name->setBounds(40, 4, 120, 20);
    name->parent.set(panel);
    frame().frameButtons[GenericPluginInterface::PresetNameButton] = name;
    // The rectangle is in the parent's coordinates and given by its edges: 40 + 120 = 160 and 4 +
    // 20 = 24. The panel's own offset is not added.
    EXPECT_EQ(frame().presetAnchorRect(), gui::Rect(40, 4, 160, 24));

    bool deleted = false;
    auto* browser = new RecordingBrowser(&deleted);
    frame().presetBrowser = browser;
    // Once a browser is set, its anchor decides. It has none yet, so the rectangle is empty and
    // does not fall back to the name button.
    EXPECT_TRUE(frame().presetAnchorRect().isEmpty());
    auto* saveAs = new gui::Control(kit.window);
    saveAs->setBounds(10, 200, 60, 20);
    saveAs->parent.set(kit.root);
    browser->anchor = saveAs;
    EXPECT_EQ(frame().presetAnchorRect(), gui::Rect(10, 200, 70, 220));

    frame().layoutBars();
    ASSERT_EQ(browser->origins.size(), 1u);
    // The origin is the centre of the name button at the root, (200, 19), even though the
    // browser's anchor is now a different control.
    EXPECT_EQ(browser->origins[0], gui::Point(100 + 40 + 60, 5 + 4 + 10));
    frame().adaptToSize();
    EXPECT_EQ(browser->fits, 1);
    // Deletes the browser with the frame, so the test must not touch or delete it afterwards.
    kit.frame.reset();
    EXPECT_TRUE(deleted);
}

TEST_F(FrameTest, FrameButtonsFollowTheUndoHistoryAndTheCompareStates) {
    gui::Control* buttons[3];
    for (auto& b : buttons) {
        b = new gui::Control(kit.window);
        b->parent.set(kit.root);
    }
    frame().frameButtons[GenericPluginInterface::UndoButton] = buttons[0];
    frame().frameButtons[GenericPluginInterface::RedoButton] = buttons[1];
    frame().frameButtons[GenericPluginInterface::CopyButton] = buttons[2];
    GenericPlugin::UndoHistory& history = *kit.plugin.undoHistory;
    // Forced to zero so the starting state does not depend on what opening the frame recorded.
    history.undoCount = 0;
    history.redoCount = 0;
    kit.plugin.compareStates->changedSinceCopy = false;
    frame().updateFrameButtons();
    for (auto* b : buttons) EXPECT_FALSE(b->enabled.get());

    // A snapshot makes undo possible and the compare states differ.
    frame().pushUndoSnapshot(-1);
    EXPECT_TRUE(buttons[0]->enabled.get());
    EXPECT_FALSE(buttons[1]->enabled.get());
    EXPECT_TRUE(buttons[2]->enabled.get());
    // Writing the count directly tells the frame nothing, so the buttons have to be updated by
    // hand. The snapshot above updated them itself.
    history.redoCount = 1;
    frame().updateFrameButtons();
    EXPECT_TRUE(buttons[1]->enabled.get());
}

TEST_F(FrameTest, TheInterfaceSizeGoesToTheHostAndComesBackFromOtherThreadsAsAMessage) {
    GenericPlugin::Settings& settings = *kit.plugin.settings;
    settings.interfaceLayout.assign(1); // "Small", 775 x 465
    kit.hostEditor.resizeRequests.clear();
    // Called from another thread, this only posts a message. The host is asked and the root
    // resized when the heartbeat runs on the interface thread.
    std::thread other([&] { frame().applyInterfaceSize(); });
    other.join();
    EXPECT_TRUE(kit.hostEditor.resizeRequests.empty());
    kit.pumpHeartbeat();
    ASSERT_EQ(kit.hostEditor.resizeRequests.size(), 1u);
    EXPECT_EQ(kit.hostEditor.resizeRequests[0], gui::Point(775, 465));
    EXPECT_EQ(kit.root->width.get(), 775.0f);
    EXPECT_EQ(kit.root->height.get(), 465.0f);

    // Same size: the host is not asked again.
    frame().applyInterfaceSize();
    EXPECT_EQ(kit.hostEditor.resizeRequests.size(), 1u);

    // A component display switched off another thread lands in the mask on this one.
    settings.interfacePanels.setLimits(0, 15);
    settings.interfacePanels.assign(0);
    std::thread panels([&] {
        frame().setComponentDisplay(2, true);
        frame().setComponentDisplay(0, true);
        frame().setComponentDisplay(0, false);
    });
    panels.join();
    EXPECT_EQ(settings.interfacePanels.get(), 0);
    kit.pumpHeartbeat();
    // Component n is bit n of the mask, so component 2 gives 4. Component 0 is switched on and off
    // again; the requests must run in posting order, or its bit would remain and give 5.
    EXPECT_EQ(settings.interfacePanels.get(), 4);
}

// ------------------------------------------------------------------ closing

TEST(FrameThreads, DeletingTheEditorWaitsForTheNotificationInsideIt) {
    FrameKit kit;
    auto* frame = new TestFrame(kit.ui.release(), &kit.plugin, &kit.hostEditor, kit.animator.release());
    // What the plug-in object counts while a notification runs.
    kit.plugin.listenerGuard.fetch_add(1);
    std::atomic<bool> deleted{false};
    std::thread closer([&] {
        // Blocks inside the destructor until the guard count raised above is lowered again.
        delete frame;
        deleted.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_FALSE(deleted.load());
    // The frame is already detached while it waits. Detaching comes first, so new notifications
    // cannot find it and the wait only has to outlast those already inside.
    EXPECT_EQ(kit.plugin.currentListener(), nullptr);
    kit.plugin.listenerGuard.fetch_sub(1);
    closer.join();
    EXPECT_TRUE(deleted.load());
}

TEST(FrameThreads, ClosingWaitsForANotificationInFlightAndNeverRacesOne) {
    FrameKit kit;
    std::atomic<bool> stop{false};
    auto notify = [&](int32_t code) {
        // The unsigned counter keeps the argument between 0 and 2 however long the loop runs, so
        // it always names one of the kit's three parameters.
        for (uint32_t i = 0; !stop.load(); ++i) {
            kit.plugin.listenerEvent(code, int32_t(i % 3));
            std::this_thread::yield();
        }
    };
    std::thread audio(notify, -1025);
    std::thread host(notify, -1027);
    for (int32_t cycle = 0; cycle < 1000; ++cycle) {
        // Each cycle needs a new window, because the frame takes it over. The kit's plug-in stays
        // the same throughout, so both threads keep notifying it while frames come and go.
        auto* window = new widgettest::KitInterface(kit.clock, new RecordingDelegate);
        static_cast<RecordingDelegate*>(window->platformDelegate)->userInterface = window;
        auto frame = std::make_unique<TestFrame>(window, &kit.plugin, &kit.hostEditor, nullptr);
        // One cycle in ten dispatches what has arrived. The other 900 close the frame without this
        // heartbeat, so messages may still be queued at that point.
        if (cycle % 10 == 0) gui::UIMessageQueue::heartbeat(window->messageQueue);
        frame.reset();
        ASSERT_EQ(kit.plugin.currentListener(), nullptr);
    }
    // Both loops use the flag and the kit by reference, so they are stopped and joined before
    // either goes out of scope.
    stop.store(true);
    audio.join();
    host.join();
}
