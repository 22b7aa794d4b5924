/*
 * Routes MIDI from raw bytes to the processor and its listeners. MidiDecoder::receive offers a
 * channel message to the receiver in slot 0 and to the one in the channel's own slot.
 * DefaultChannelEventReceiver acts on the processor first and then hands notes and controllers to
 * the base class, which passes them to the listeners. DefaultEventReceiver keeps its one receiver
 * in the slot its channel property selects, and ControllerMapping tells the controller path which
 * parameter or further target to move.
 */
#include "framework/midi_input.h"

#include "framework/plugin_parameter.h"
#include "framework/plugin_processor.h"

#include <istream>

// ---- AbstractChannelEventReceiver

void AbstractChannelEventReceiver::channelPressure(float value) {
    for (ChannelEventListener* l : listeners) l->channelPressure(value);
}

void AbstractChannelEventReceiver::polyPressure(int32_t note, float value) {
    for (ChannelEventListener* l : listeners) l->polyPressure(note, value);
}

void AbstractChannelEventReceiver::controlChange(int32_t controller, int32_t value, float normalized) {
    for (ChannelEventListener* l : listeners) {
        l->controlChange(controller, value, normalized);
        if (controller == 1) l->modulation(normalized);
    }
}

void AbstractChannelEventReceiver::noteOff(int32_t note, float velocity) {
    for (ChannelEventListener* l : listeners) l->noteOff(note, velocity);
}

void AbstractChannelEventReceiver::noteOn(int32_t note, float velocity) {
    for (ChannelEventListener* l : listeners) l->noteOn(note, velocity);
}

void AbstractChannelEventReceiver::pitchBend(float value) {
    for (ChannelEventListener* l : listeners) l->pitchBend(value);
}

// ---- DefaultEventReceiver

namespace {
// Keeps the result a valid slot index: 16 stays 16, while 17 or -1 becomes 0.
int32_t slotOf(int value) { return value >= 0 && value < AbstractMusicEventReceiver::kSlots ? value : 0; }
} // namespace

DefaultEventReceiver::DefaultEventReceiver(GenericPluginProcessor* p) : processor(p) {
    for (auto& slot : channelReceivers) slot.owner = this;
}

DefaultEventReceiver::~DefaultEventReceiver() {
    // The slots must not report to a half-destroyed owner.
    for (auto& slot : channelReceivers) slot.owner = nullptr;
}

void DefaultEventReceiver::setReceiver(std::unique_ptr<AbstractChannelEventReceiver> r) {
    ownedReceiver = std::move(r);
    channelReceivers[slotOf(channel.get())].assign(ownedReceiver.get());
}

// The slots have this object as their owner too, so the assignments below can come back here; the
// first check ignores them and stops a recursion.
void DefaultEventReceiver::propertyChanged(AbstractProperty* property) {
    if (property != &channel) return;
    // A channel outside 0-16 counts as every channel.
    const int32_t now = slotOf(channel.get());
    // Clearing comes before filling because both can be the same slot: going from channel 0 to 20
    // maps 0 to 0, and the other order would leave the receiver in no slot.
    channelReceivers[previousChannel].assign(nullptr);
    channelReceivers[now].assign(ownedReceiver.get());
    previousChannel = now;
}

// ---- DefaultChannelEventReceiver

void DefaultChannelEventReceiver::controlChange(int32_t c, int32_t value, float normalized) {
    processor->lastController = c;
    if (c >= 0 && c < ControllerMapping::kControllers && processor->controllerMapping) {
        const int32_t p = processor->controllerMapping->parameterFor(c);
        // Entry 0x100002 addresses extra target 2, a smaller non-negative entry is a parameter
        // index, and -1 matches neither branch.
        if (p >= kExtraMidiTargetBase) {
            // Entries come from the user's map file: index the targets only within bounds.
            const size_t target = static_cast<size_t>(p - kExtraMidiTargetBase);
            if (target < processor->extraMidiTargets.size() && processor->extraMidiTargets[target])
                processor->extraMidiTargets[target]->controllerValue(value);
        } else if (p >= 0 && p < processor->parameterCount()) {
            AbstractPluginParameter* parameter = processor->parameter(p);
            parameter->setValue(parameter->valueFromNormalized(normalized), 0);
        }
    }
    // Listeners hear the controller after the mapped parameter or target has been set, and hear it
    // even when nothing is mapped.
    AbstractChannelEventReceiver::controlChange(c, value, normalized);
}

void DefaultChannelEventReceiver::noteOff(int32_t note, float velocity) {
    processor->noteOff(note, velocity);
    AbstractChannelEventReceiver::noteOff(note, velocity);
}

void DefaultChannelEventReceiver::noteOn(int32_t note, float velocity) {
    processor->noteOn(note, velocity);
    AbstractChannelEventReceiver::noteOn(note, velocity);
}

void DefaultChannelEventReceiver::programChange(int32_t bank, int32_t program) {
    // Without an adapter the program change is dropped; listeners have no call for it.
    if (processor->processorAdapter) processor->processorAdapter->programChange(bank, program);
}

// ---- MidiDecoder

void MidiDecoder::receive(uint8_t s, uint8_t d1, uint8_t d2) {
    if (!receiver) return;
    // Runs before the status checks, so slot 0's receiver also gets system messages and bytes that
    // the decoder then ignores.
    if (AbstractChannelEventReceiver* all = receiver->channelReceivers[0].get()) all->rawMessage(s, d1, d2);
    if (s >= 0xF0) {
        if (s == 0xFF && receiver->systemReceiver.get()) receiver->systemReceiver.get()->systemReset();
        return;
    }
    if (s < 0x80) return;
    // Status 0x92 is MIDI channel 3, giving slots 0 and 3; when both hold a receiver, both get the
    // message.
    const int32_t slots[2] = {0, (s & 0x0F) + 1};
    for (int32_t slot : slots) {
        AbstractChannelEventReceiver* r = receiver->channelReceivers[slot].get();
        if (!r) continue;
        switch (s >> 4) {
            case 0x8:
                r->noteOff(d1, d2 * kMidiNormalize);
                break;
            case 0x9:
                if (d2 > 0)
                    r->noteOn(d1, d2 * kMidiNormalize);
                else
                    r->noteOff(d1, 0.0f);
                break;
            case 0xA:
                r->polyPressure(d1, d2 * kMidiNormalize);
                break;
            case 0xB:
                // Controllers 0 and 32 carry the upper and lower seven bits of the bank, kept per
                // slot for later program changes: values 1 and 5 give 1 * 128 + 5 = 133. These two
                // and 123 are not passed to controlChange, so MIDI learn does not see them from
                // this decoder.
                if (d1 == 0)
                    bank[slot] = d2 * 128 + (bank[slot] & 0x7F);
                else if (d1 == 32)
                    bank[slot] = d2 + (bank[slot] & 0x3F80);
                else if (d1 == 123)
                    r->noteOff(0, 0.0f);
                else
                    r->controlChange(d1, d2, d2 * kMidiNormalize);
                break;
            case 0xC:
                r->programChange(bank[slot], d1);
                break;
            case 0xD:
                r->channelPressure(d1 * kMidiNormalize);
                break;
            case 0xE:
                // The lowest input gives -0.5 and the highest, 16383, about +0.5; the centre,
                // 8192, gives about 0.00003 and not exactly 0.
                r->pitchBend(static_cast<float>((d2 * 128 + d1) * static_cast<double>(kPitchBendScale) - 0.5));
                break;
            default:
                break;
        }
    }
}

// ---- ControllerMapping

ControllerMapping::ControllerMapping() {
    for (auto& e : controllerToParameter) e.store(-1, std::memory_order_relaxed);
    changedRecord.event = &changed;
    changedRecord.sender = this;
    deferred.push_back(&changedRecord);
}

ControllerMapping::~ControllerMapping() = default;

// Does no range check: callers pass 0 to 127. An equal value returns early, so rewriting the same
// map raises no change.
void ControllerMapping::setEntry(int32_t c, int32_t p) {
    if (controllerToParameter[c].load(std::memory_order_relaxed) == p) return;
    controllerToParameter[c].store(p, std::memory_order_relaxed);
    changedRecord.pending = true;
    requestUpdate();
}

bool ControllerMapping::read(BinaryDataReader& reader) {
    if (!reader.readHeader("MKCM")) return false;
    // Every version reads like version 1. Nothing is applied from a block that
    // ends early, so a damaged file cannot leave half a map behind.
    int32_t entries[kControllers];
    for (int32_t& e : entries) e = reader.readInt32();
    if (!reader.stream || reader.stream->fail() || reader.stream->bad()) return false;
    // The guard joins up to 128 entry changes into one notification.
    UpdateLock guard(this);
    for (int32_t c = 0; c < kControllers; ++c) setEntry(c, entries[c]);
    return true;
}

void ControllerMapping::write(BinaryDataWriter& writer) const {
    writer.writeHeader("MKCM", 1);
    for (const auto& e : controllerToParameter) writer.writeInt32(e.load(std::memory_order_relaxed));
}

void ControllerMapping::clearAll() {
    UpdateLock guard(this);
    for (int32_t c = 0; c < kControllers; ++c) setEntry(c, -1);
}

void ControllerMapping::assign(int32_t controller, int32_t parameter) {
    if (controller < -1 || controller >= kControllers) return;
    if (controller != -1 && parameterFor(controller) == parameter) return;
    UpdateLock guard(this);
    if (parameter != -1) {
        // With parameter 5 on controller 7, assign(10, 5) first sets entry 7 to -1 and then entry
        // 10 to 5, overwriting what 10 held. The search stops at the lowest controller that holds
        // the parameter.
        for (int32_t c = 0; c < kControllers; ++c)
            if (parameterFor(c) == parameter) {
                setEntry(c, -1);
                break;
            }
    }
    if (controller != -1) setEntry(controller, parameter);
}
