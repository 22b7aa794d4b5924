// MIDI input: the decoder that turns three-byte messages into calls on
// channel event receivers, the receivers (the processor's applies MIDI
// learn), and the controller map that MIDI learn edits.
//
// Threading: the processor's decoder and receivers run on the audio thread
// inside GenericPluginProcessor::process and neither lock nor allocate; the
// editor's run on its own thread. A ControllerMapping's entries are relaxed
// atomics: the audio thread reads them while the adapter rewrites its copy.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/binary_stream.h"
#include "base/lockfree_queue.h"
#include "base/notify_event.h"
#include "base/property.h"
#include "base/updated_object.h"

class GenericPluginProcessor;

// 7-bit values become 0..1 with this factor (1/127).
constexpr float kMidiNormalize = 0.007874016f;
// Pitch bend: (d2 * 128 + d1) * this - 0.5 gives -0.5 .. +0.5.
constexpr float kPitchBendScale = 6.103888e-05f;
// Controller-map entries from here on name further MIDI targets.
constexpr int32_t kExtraMidiTargetBase = 0x100000;

// The MIDI messages the processor passes on to the editor: a ring of
// kCapacity events made once, so that a reader that falls behind (or never
// reads) costs the audio thread nothing: a push into a full ring fails and
// drops that newest event. Pushes come from the audio thread and, through
// the adapter, from the editor's thread, so any number of threads may push
// and pop; none of them locks, waits or allocates. Each cell carries a
// sequence number that says whose turn it is (Vyukov's bounded queue): a
// producer claims a cell by moving the write position, fills it and then
// publishes it; a reader finding the oldest cell still being filled treats
// the ring as empty for now.
class MidiOutQueue {
public:
    static constexpr uint32_t kCapacity = 32; // a power of two

    MidiOutQueue() {
        for (uint32_t i = 0; i < kCapacity; ++i) cells[i].sequence.store(i, std::memory_order_relaxed);
    }
    MidiOutQueue(const MidiOutQueue&) = delete;
    MidiOutQueue& operator=(const MidiOutQueue&) = delete;

    // False when the ring is full: the event is not queued.
    bool push(const MidiEvent& event) {
        uint32_t position = writePosition.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells[position & kMask];
            const uint32_t sequence = cell.sequence.load(std::memory_order_acquire);
            const int32_t turn = static_cast<int32_t>(sequence - position);
            if (turn == 0) {
                if (writePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    cell.event = event;
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (turn < 0) {
                return false; // the oldest event has not been read yet
            } else {
                position = writePosition.load(std::memory_order_relaxed);
            }
        }
    }

    bool pushMidiEvent(const MidiEvent& event) { return push(event); }
    bool pushMidiEvent(const uint8_t data[4], int32_t offset) {
        MidiEvent e;
        for (int i = 0; i < 4; ++i) e.data[i] = data[i];
        e.offset = offset;
        return push(e);
    }

    // False when nothing is queued; otherwise the oldest event.
    bool pop(MidiEvent& event) {
        uint32_t position = readPosition.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells[position & kMask];
            const uint32_t sequence = cell.sequence.load(std::memory_order_acquire);
            const int32_t turn = static_cast<int32_t>(sequence - (position + 1));
            if (turn == 0) {
                if (readPosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    event = cell.event;
                    cell.sequence.store(position + kCapacity, std::memory_order_release);
                    return true;
                }
            } else if (turn < 0) {
                return false;
            } else {
                position = readPosition.load(std::memory_order_relaxed);
            }
        }
    }

private:
    static_assert((kCapacity & (kCapacity - 1)) == 0, "the ring indexes by mask");
    static constexpr uint32_t kMask = kCapacity - 1;
    struct Cell {
        std::atomic<uint32_t> sequence;
        MidiEvent event;
    };
    Cell cells[kCapacity];
    alignas(64) std::atomic<uint32_t> writePosition{0};
    alignas(64) std::atomic<uint32_t> readPosition{0};
};

class MidiMessageReceiver {
public:
    virtual void receive(uint8_t status, uint8_t data1, uint8_t data2) = 0;

protected:
    ~MidiMessageReceiver() = default;
};

class ChannelEventListener {
public:
    virtual void channelPressure(float value) = 0;
    virtual void polyPressure(int32_t note, float value) = 0;
    virtual void controlChange(int32_t controller, int32_t value, float normalized) = 0;
    virtual void modulation(float normalized) = 0;
    virtual void noteOff(int32_t note, float velocity) = 0;
    virtual void noteOn(int32_t note, float velocity) = 0;
    virtual void pitchBend(float value) = 0;

protected:
    ~ChannelEventListener() = default;
};

class AbstractChannelEventReceiver {
public:
    virtual ~AbstractChannelEventReceiver() = default;
    virtual void rawMessage(uint8_t status, uint8_t data1, uint8_t data2) {}
    virtual void channelPressure(float value);
    virtual void polyPressure(int32_t note, float value);
    // Controller 1 also reaches each listener as modulation.
    virtual void controlChange(int32_t controller, int32_t value, float normalized);
    virtual void noteOff(int32_t note, float velocity);
    virtual void noteOn(int32_t note, float velocity);
    virtual void pitchBend(float value);
    virtual void programChange(int32_t bank, int32_t program) {}

    std::vector<ChannelEventListener*> listeners; // not owned
};

class AbstractSystemEventReceiver {
public:
    virtual ~AbstractSystemEventReceiver() = default;
    virtual void systemReset() = 0;
};

class AbstractMusicEventReceiver {
public:
    static constexpr int32_t kSlots = 17; // 0 = every channel, 1-16 = MIDI channels

    AbstractMusicEventReceiver() = default;
    AbstractMusicEventReceiver(const AbstractMusicEventReceiver&) = delete;
    AbstractMusicEventReceiver& operator=(const AbstractMusicEventReceiver&) = delete;
    virtual ~AbstractMusicEventReceiver() = default;

    Property<AbstractSystemEventReceiver*> systemReceiver;
    Property<AbstractChannelEventReceiver*> channelReceivers[kSlots];
};

// The processor's receiver: one owned channel receiver, on the slot that
// `channel` selects (0 = every channel).
class DefaultEventReceiver : public AbstractMusicEventReceiver, public PropertyOwner {
public:
    explicit DefaultEventReceiver(GenericPluginProcessor* processor);
    ~DefaultEventReceiver() override;

    // Replaces (and deletes) the owned receiver.
    void setReceiver(std::unique_ptr<AbstractChannelEventReceiver> receiver);
    void propertyChanged(AbstractProperty* property) override;

    Property<int> channel{this, 0};
    std::unique_ptr<AbstractChannelEventReceiver> ownedReceiver;
    int32_t previousChannel = 0;
    GenericPluginProcessor* processor;
};

// Applies MIDI learn to the processor's parameters and passes program
// changes to the host side.
class DefaultChannelEventReceiver : public AbstractChannelEventReceiver {
public:
    explicit DefaultChannelEventReceiver(GenericPluginProcessor* p) : processor(p) {}
    void controlChange(int32_t controller, int32_t value, float normalized) override;
    void noteOff(int32_t note, float velocity) override;
    void noteOn(int32_t note, float velocity) override;
    void programChange(int32_t bank, int32_t program) override;

    GenericPluginProcessor* processor; // not owned
};

class MidiDecoder : public MidiMessageReceiver {
public:
    explicit MidiDecoder(AbstractMusicEventReceiver* r) : receiver(r) {}
    void receive(uint8_t status, uint8_t data1, uint8_t data2) override;

    int32_t bank[AbstractMusicEventReceiver::kSlots] = {};
    AbstractMusicEventReceiver* receiver; // not owned
};

// The MIDI learn table: for each controller 0-127 the parameter it moves, or
// -1. Changes fire `changed` once per update bracket.
class ControllerMapping : public UpdatedObject {
public:
    static constexpr int32_t kControllers = 128;
    // "MKCM", version, 128 entries.
    static constexpr int32_t kBlockSize = 520;

    ControllerMapping();
    ~ControllerMapping() override;

    // Reads the block. False for another signature or a block that ends early;
    // the mapping is then unchanged.
    bool read(BinaryDataReader& reader);
    void write(BinaryDataWriter& writer) const;
    void clearAll();
    // Gives the parameter to the controller, taking it from any other
    // controller first; -1 as controller only takes it away, -1 as parameter
    // only clears the controller.
    void assign(int32_t controller, int32_t parameter);
    int32_t parameterFor(int32_t controller) const {
        if (controller < 0 || controller >= kControllers) return -1;
        return controllerToParameter[controller].load(std::memory_order_relaxed);
    }

    NotifyEvent changed;
    DeferredEvent changedRecord;
    std::atomic<int32_t> controllerToParameter[kControllers];

private:
    void setEntry(int32_t controller, int32_t parameter);
};
