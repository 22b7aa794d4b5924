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
