// MIDI controllers driving editor controls that have no parameter: the
// product registers such a control with a name; a controller assigned to it
// (map entry 0x10000 + record index) then moves it as a drag would, in one
// edit gesture that ends a second after the last message. The assignments
// are listed in the MIDI menu's "Clear" submenu, and a centred image shows
// while a control waits at one end of the controller's travel.
//
// Threading model
// - Everything runs on the interface thread except `controlChange`, which
//   the decoder calls on whatever thread hands it MIDI (the frame's idle on
//   the interface thread; a product may feed it from elsewhere).
// - `controlChange` only writes the record's atomics and, when no apply is
//   scheduled yet, either applies at once (interface thread) or posts one
//   deferred call (list 1, run on the interface thread). The scheduled flag
//   keeps at most one such call queued however many messages arrive.
// - Records are registered while the editor is built, before MIDI flows, and
//   live as long as the manager.
// - The destructor takes the decoder out of the frame's `midiReceivers`, so
//   that the frame's next idle cannot hand MIDI to a deleted manager.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/midi_input.h"
#include "gui/control.h"
#include "gui/widgets/value_drag_helper.h"
#include "plugin-ui/generic_plugin_interface.h"

namespace gui {
class Bitmap;
class Image;
class Timer;
class ValueControl;
} // namespace gui

class MidiControlManager : public gui::Component, public AbstractChannelEventReceiver {
public:
    static constexpr int32_t kEndGestureMs = 1000;
    static constexpr float kFineFactor = 0.05f;
    static constexpr float kRangePixels = 64.0f;
    static constexpr int32_t kTopValue = 127;

    enum GestureState : int32_t { Idle = 0, Editing = 1, HeldAtTop = 2, HeldAtBottom = 3 };

    struct ControlRecord {
        ControlRecord(gui::ValueControl* control, const std::string& name, gui::UserInterface* ui);
        // Applies a waiting value; true when the record is (still) in a gesture.
        bool apply();
        // Applies what waits, then ends a running gesture.
        void end();

        gui::ValueControl* control; // not owned
        gui::ValueDragHelper drag;
        bool switchLike;
        // Written by the delivering thread, read and cleared on the interface thread.
        std::atomic<bool> pending{false};
        std::atomic<int32_t> previousValue{-1};
        std::string name;
        std::atomic<int32_t> gestureState{Idle};
        std::atomic<int32_t> latestValue{0};
    };

    explicit MidiControlManager(GenericPluginInterface* frame);
    ~MidiControlManager() override;

    void registerControl(gui::ValueControl* control, const std::string& name);

    // ---- AbstractChannelEventReceiver (any thread)
    void controlChange(int32_t controller, int32_t value, float normalized) override;

    // ---- gui::Component: the posted apply
    void deferredCall(int32_t a, int32_t b) override;

    void applyPending();
    // The end timer's expiry.
    void endGestures(void* sender = nullptr);
    // After a map change the next message of every record starts afresh.
    void resetPrevious(void* sender = nullptr);
    // Lists the assignments at the top of the MIDI menu's "Clear" submenu.
    void addMenuItems(void* sender = nullptr);
    void updateMinMaxImage();

    // The record a MIDI id names, or null.
    ControlRecord* recordFor(int32_t midiId) const;
    bool isApplyScheduled() const { return applyScheduled.load(std::memory_order_acquire); }

    GenericPluginInterface* frame; // not owned
    std::vector<std::unique_ptr<ControlRecord>> records;
    gui::Timer* endTimer = nullptr;        // owned
    gui::Bitmap* minMaxBitmap = nullptr;   // owned
    gui::Bitmap* mirroredBitmap = nullptr; // owned
    gui::Image* minMaxImage = nullptr;     // owned, a child of the root
    int32_t lastShownState = Idle;

private:
    // Hands the frame's queued editor MIDI to the decoder.
    class DecoderFeed : public EditorMidiReceiver {
    public:
        explicit DecoderFeed(AbstractMusicEventReceiver* r) : decoder(r) {}
        void editorMidi(const std::array<uint8_t, 3>& message) override {
            decoder.receive(message[0], message[1], message[2]);
        }
        MidiDecoder decoder;
    };

    AbstractMusicEventReceiver musicReceiver;
    DecoderFeed feed{&musicReceiver};
    std::atomic<bool> applyScheduled{false};
};
