/*
 * Tests how MIDI controller messages move a knob and click a button through a control manager. The
 * fixture queues a three-byte message on the plug-in and runs the frame's idle(); the process-wide
 * mapping turns the controller number into a record number, and the manager applies the value to
 * that record's control. Knob edits come back as phases on a recording listener, button clicks as
 * a counter. Gestures are timed by the kit's clock, which the tests advance by hand. The last test
 * calls the manager from a second thread and checks that the work waits for the interface thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "frame_fixture.h"
#include "framework/midi_input.h"
#include "gui/timer.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/value_drag_helper.h"
#include "plugin-ui/midi_control_manager.h"

using namespace pluginuitest;

namespace {

constexpr int32_t kZoomController = 20;
constexpr int32_t kBypassController = 21;
constexpr int32_t kImageWidth = 40;
constexpr int32_t kImageHeight = 20;

// One mapping serves the whole process, so an assignment left behind by one test would be seen by
// the next.
ControllerMapping& map() { return *GenericPlugin::processWide().controllerMapping; }

// A frame with one knob (0..1000) and one button registered by name, the
// knob as record 0 on controller 20 and the button as record 1 on 21.
class MidiControlTest : public ::testing::Test {
protected:
    MidiControlTest() {
        // The red strip, 4 pixels wide at the left end, makes the image lopsided, so a mirrored
        // copy can be told from the plain one by its end pixels.
        widgettest::registerPngResource("MidiMinMaxOverlay.png", kImageWidth, kImageHeight, [](int32_t x, int32_t) {
            return x < 4 ? widgettest::kNormalRed : widgettest::kPressedBlue;
        });
        kit.open();
        zoom = kit.addKnob({60.0f, 60.0f});
        zoom->minimum.assign(0);
        zoom->maximum.assign(1000);
        zoom->value.assign(0);
        zoom->listener = &recorder;
        bypass = new gui::Button(kit.window, kit.clockAnimator, nullptr);
        bypass->parent.set(kit.root);
        bypass->clickedEvent.setHandler(new NotifyEvent::HandlerImplFunc([this](void*) { ++clicks; }));
        manager = new MidiControlManager(kit.frame.get());
        manager->registerControl(zoom, "Zoom");
        manager->registerControl(bypass, "Bypass");
        map().clearAll();
        // Targets from 0x10000 up are record numbers in the order of the registerControl calls
        // above; smaller targets are parameter indices.
        map().assign(kZoomController, 0x10000);
        map().assign(kBypassController, 0x10001);
    }
    ~MidiControlTest() override { map().clearAll(); }

    // A controller message as the processor queues it for the editor.
    void send(int32_t controller, int32_t value, int32_t channel = 0) {
        if (!kit.plugin.editorMidi) kit.plugin.editorMidi = std::make_unique<std::deque<std::array<uint8_t, 3>>>();
        // 0xB0 is the controller-change status, with the channel in its low four bits. The casts
        // keep one byte, so a value such as -5 would arrive as 251.
        kit.plugin.editorMidi->push_back({uint8_t(0xB0 | channel), uint8_t(controller), uint8_t(value)});
        kit.frame->idle();
    }
    // Phase 0 opens an edit and phase 2 ends it, so counting them tells how many gestures a run of
    // messages made.
    std::vector<int32_t> phases() const {
        std::vector<int32_t> p;
        for (const auto& [phase, delta] : recorder.editsOf(zoom)) p.push_back(phase);
        return p;
    }
    int32_t countOf(int32_t phase) const {
        int32_t n = 0;
        for (int32_t p : phases()) n += p == phase;
        return n;
    }

    FrameKit kit;
    widgettest::RecordingListener recorder;
    gui::Knob* zoom;
    gui::Button* bypass;
    MidiControlManager* manager; // owned by the frame
    int32_t clicks = 0;
};

} // namespace

TEST_F(MidiControlTest, ASlowSweepIsOneEditMovedByTheFineAcceleratedStepsAndEndsASecondAfterTheLastMessage) {
    // The same conversion, fed the same travel at the same times.
    gui::ValueDragHelper reference(kit.window);
    // The expected values are computed, not written out, so these settings have to match the
    // manager's own conversion; 1000 steps is the knob's range 0..1000.
    reference.fineFactor.assign(0.05f);
    reference.rangePixels.assign(64.0f);
    reference.steps.assign(1000);

    // This message comes on channel 3 and the later ones on channel 0, yet they form one gesture:
    // the mapping looks at the controller number alone.
    send(kZoomController, 0, 3);
    reference.dragSteps(0.0f, 0);
    EXPECT_EQ(zoom->value.get(), 0) << "the first message only marks the controller's place";
    int32_t expected = 0;
    for (int32_t v = 1; v <= 100; ++v) {
        kit.clock.advance(50);
        send(kZoomController, v);
        expected += reference.dragSteps(1.0f, 0);
        // Both sides accumulate, so one wrong step would spoil the comparisons after it; the
        // assert stops at the first.
        ASSERT_EQ(zoom->value.get(), expected) << "at " << v;
    }
    // Slow travel moves finely: far less than the knob's range for most of the controller's.
    EXPECT_GT(expected, 100);
    EXPECT_LT(expected, 500);
    EXPECT_EQ(countOf(0), 1);
    EXPECT_EQ(countOf(2), 0);

    // The two frames pin the end of the gesture to exactly 1000 ms after the last message. The
    // qualified name is needed because the kit's own frame member hides the base class method.
    kit.widgettest::WidgetKit::frame(999);
    EXPECT_EQ(countOf(2), 0);
    kit.widgettest::WidgetKit::frame(1);
    EXPECT_EQ(phases().back(), 2);
    EXPECT_EQ(countOf(2), 1);
    EXPECT_EQ(manager->records[0]->gestureState.load(), MidiControlManager::Idle);

    // The next message after the end starts a new gesture.
    send(kZoomController, 101);
    EXPECT_EQ(countOf(0), 2);
}

// From 120 to 127 there are just seven slow steps, so the controller reaches its end while the
// knob still has room. The record is then held until the controller has been brought down and
// rises again.
TEST_F(MidiControlTest, AtTheTopOfTheTravelTheKnobWaitsWithTheMirroredImageUntilTheControllerRisesAgain) {
    gui::Image* image = manager->minMaxImage;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->opacity.get(), 0);
    for (int32_t v = 120; v <= 127; ++v) {
        kit.clock.advance(50);
        send(kZoomController, v);
    }
    const int32_t atTop = zoom->value.get();
    ASSERT_LT(atTop, 1000);
    EXPECT_EQ(manager->records[0]->gestureState.load(), MidiControlManager::HeldAtTop);
    kit.widgettest::WidgetKit::frame(400);
    EXPECT_EQ(image->opacity.get(), 255);
    EXPECT_EQ(image->bitmap(), manager->mirroredBitmap);
    // The mirrored copy has the plain image's marker strip at its right end.
    EXPECT_EQ(image->bitmap()->readPixel({float(kImageWidth - 1), 5.0f}).red, 255);
    // The strip covers x 0..3 in the plain image and 36..39 in the mirrored one, which leaves x 0
    // blue.
    EXPECT_EQ(image->bitmap()->readPixel({0.0f, 5.0f}).red, 0);
    // Centred on the 200 x 100 root, the 40 x 20 image covers 80..120 across and 40..60 down.
    EXPECT_EQ(image->bounds.get(), gui::Rect((200 - kImageWidth) / 2.0f, (100 - kImageHeight) / 2.0f,
                                             (200 + kImageWidth) / 2.0f, (100 + kImageHeight) / 2.0f));
    EXPECT_EQ(kit.root->childList().back(), image);

    // Down does nothing; up again continues from where the controller now is.
    for (int32_t v : {110, 90, 80}) {
        kit.clock.advance(50);
        send(kZoomController, v);
        EXPECT_EQ(zoom->value.get(), atTop);
    }
    kit.clock.advance(50);
    send(kZoomController, 81);
    // The falls to 110, 90 and 80 were followed without moving the knob, so 81 counts as one unit
    // up from 80.
    EXPECT_GT(zoom->value.get(), atTop);
    EXPECT_LT(zoom->value.get(), atTop + 20) << "no jump from 127 to 81";
    kit.widgettest::WidgetKit::frame(400);
    EXPECT_EQ(image->opacity.get(), 0);

    // The bottom end shows the plain image.
    kit.widgettest::WidgetKit::frame(1000);
    // The pause has ended the gesture and the reset forgets 81, so the 2 below marks a new place.
    // With the knob at 500, the controller reaches 0 well before the knob reaches its minimum.
    manager->resetPrevious();
    zoom->value.assign(500);
    for (int32_t v : {2, 1, 0}) {
        kit.clock.advance(50);
        send(kZoomController, v);
    }
    EXPECT_EQ(manager->records[0]->gestureState.load(), MidiControlManager::HeldAtBottom);
    EXPECT_EQ(image->bitmap(), manager->minMaxBitmap);
}

TEST_F(MidiControlTest, AButtonClicksOncePerRiseToTheTop) {
    // The first 127 clicks, its repeat does not, and the 127 after 64 clicks again. The closing
    // 126 is a rise but not to the top.
    for (int32_t v : {0, 127, 127, 64, 127, 100, 0, 126}) send(kBypassController, v);
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(phases().empty());
}

TEST_F(MidiControlTest, AfterAMapChangeTheNextMessageDoesNotJump) {
    send(kZoomController, 10);
    kit.clock.advance(50);
    send(kZoomController, 11);
    const int32_t before = zoom->value.get();
    // Message -1029 announces the map change. It makes the manager forget 11, so 90 marks a new
    // place and 91 is the first value to move the knob.
    kit.frame->uiMessage(-1029, 0);
    kit.clock.advance(50);
    send(kZoomController, 90);
    EXPECT_EQ(zoom->value.get(), before);
    kit.clock.advance(50);
    send(kZoomController, 91);
    EXPECT_GT(zoom->value.get(), before);
}

TEST_F(MidiControlTest, BadControllersValuesAndIdsChangeNothing) {
    map().assign(30, 0x10000 + 2); // past the records
    map().assign(31, 0);           // a parameter, not a record
    // One below the first record id, so it must not be taken for a record.
    map().assign(32, 0xFFFF);
    struct Case {
        int32_t controller;
        int32_t value;
    };
    for (const Case c : {Case{128, 64}, Case{-1, 64}, Case{kZoomController, 128}, Case{kZoomController, -5},
                         Case{30, 64}, Case{31, 64}, Case{32, 64}, Case{33, 64}}) {
        // Called directly because send() would squeeze the bad numbers into bytes. Controller 33
        // has no assignment at all.
        manager->controlChange(c.controller, c.value, 0.5f);
        SCOPED_TRACE(std::to_string(c.controller) + ", " + std::to_string(c.value));
        EXPECT_FALSE(manager->isApplyScheduled());
        EXPECT_FALSE(manager->records[0]->pending.load());
        EXPECT_EQ(manager->records[0]->latestValue.load(), 0);
    }
    EXPECT_TRUE(phases().empty());
    EXPECT_EQ(clicks, 0);
}

TEST_F(MidiControlTest, TheClearSubmenuListsTheAssignedControlsAboveTheFramesOwn) {
    map().assign(3, kit.gain->index);
    // Target -1 removes the assignment, so the button is reached through controller 9 alone.
    map().assign(kBypassController, -1);
    map().assign(9, 0x10001);
    for (const bool enableItem : {false, true}) {
        SCOPED_TRACE(enableItem);
        kit.frame->frameOptions = enableItem ? GenericPluginInterface::EnableMidiItem : 0;
        kit.frame->buildMidiMenu();
        // The enable option puts two entries ahead of Clear and so moves it from index 0 to 2.
        gui::MenuItem* clear = kit.frame->midiMenu->item(enableItem ? 2 : 0);
        ASSERT_EQ(clear->text.get(), "Clear");
        std::vector<std::string> texts;
        for (int32_t i = 0; i < clear->count(); ++i) texts.push_back(clear->item(i)->text.get());
        EXPECT_EQ(texts,
                  (std::vector<std::string>{"20: Zoom", "9: Bypass", "3: " + kit.gain->publicName, "-", "Clear All"}));
    }
    // Choosing one removes that assignment.
    kit.frame->midiMenu->item(2)->item(1)->select();
    // The menu is left over from the last pass, with the enable option on, so item 2 is Clear and
    // its entry 1 is the button on controller 9.
    EXPECT_EQ(map().parameterFor(9), -1);
    EXPECT_EQ(map().parameterFor(kZoomController), 0x10000);
}

TEST_F(MidiControlTest, ADeletedManagerLeavesTheFramesMidiReceiversAndEvents) {
    ASSERT_EQ(kit.frame->midiReceivers.size(), 1u);
    // The frame owns the manager, but a manager that goes first has to take itself off the frame's
    // receiver list and clear the frame's pointer to it.
    delete manager;
    EXPECT_TRUE(kit.frame->midiReceivers.empty());
    EXPECT_EQ(kit.frame->midiControlManager.manager, nullptr);
    // Under AddressSanitizer any use of the deleted manager fails here.
    send(kZoomController, 64);
    kit.frame->uiMessage(-1029, 0);
    kit.frame->buildMidiMenu();
    EXPECT_EQ(zoom->value.get(), 0);
}

TEST(MidiControlThreads, MessagesFromAnotherThreadQueueOneDeferredCallAndArriveOnTheInterfaceThread) {
    FrameKit kit;
    kit.open();
    gui::Knob* knob = kit.addKnob({60.0f, 60.0f});
    knob->maximum.assign(1000);
    auto* manager = new MidiControlManager(kit.frame.get());
    manager->registerControl(knob, "Zoom");
    map().clearAll();
    map().assign(kZoomController, 0x10000);

    // Empties the queue first, so that the count below covers the manager's call alone.
    kit.pumpHeartbeat();
    std::thread first([&] {
        for (int32_t i = 0; i < 500; ++i) manager->controlChange(kZoomController, 40 + i % 2, 0.0f);
    });
    first.join();
    // The 500 messages share one scheduled call: later ones replace the stored value instead of
    // queueing again. The knob stays at 0 until the interface thread pumps.
    EXPECT_EQ(kit.window->pendingDeferredCalls(1), 1u);
    EXPECT_EQ(knob->value.get(), 0);
    kit.pumpHeartbeat();
    EXPECT_FALSE(manager->isApplyScheduled());
    EXPECT_EQ(manager->records[0]->gestureState.load(), MidiControlManager::Editing);

    // Both sides at once: the interface thread keeps applying while values arrive.
    std::atomic<bool> done{false};
    std::thread second([&] {
        // Makes 121 x 20 = 2420 calls and stops at 120, short of 127, where the knob would be
        // held.
        for (int32_t v = 0; v <= 120; ++v)
            for (int32_t repeat = 0; repeat < 20; ++repeat) manager->controlChange(kZoomController, v, 0.0f);
        done.store(true);
    });
    std::size_t mostQueued = 0;
    while (!done.load()) {
        // Sampled before the pump, while a scheduled call can still be waiting.
        mostQueued = std::max(mostQueued, kit.window->pendingDeferredCalls(1));
        kit.pumpHeartbeat();
    }
    second.join();
    // Values can arrive after the loop's last pump, so one more is needed after the join for 120
    // to be applied.
    kit.pumpHeartbeat();
    EXPECT_LE(mostQueued, 1u);
    EXPECT_EQ(manager->records[0]->previousValue.load(), 120);
    EXPECT_GT(knob->value.get(), 0);
    // There is no fixture here to clear the process-wide mapping.
    map().clearAll();
}
