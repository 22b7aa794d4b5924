/*
 * Tests the path of a MIDI message from raw bytes to receiver calls, and the map that ties
 * controllers to parameters. The decoder tests feed three-byte messages to a MidiDecoder and
 * compare a text log of the resulting calls, or look at what a whole TestProcessor did with them.
 * The mapping tests change a ControllerMapping directly or through a binary block, and count its
 * change events to show that each operation notifies once or not at all.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "framework/midi_input.h"
#include "framework/test_processor.h"

using namespace frameworktest;

namespace {

// Takes doubles only, so integers are converted on the way in and every format must use %g or %f,
// never %d. Arguments the format does not use are ignored by snprintf.
std::string text(const char* format, double a = 0, double b = 0, double c = 0) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

// Logs every call with its slot.
class LoggingReceiver : public AbstractChannelEventReceiver {
public:
    LoggingReceiver(std::vector<std::string>* l, int s) : out(l), slot(s) {}
    void rawMessage(uint8_t s, uint8_t, uint8_t) override { out->push_back(text("s%g raw %g", slot, s)); }
    void channelPressure(float v) override { out->push_back(text("s%g pressure %.6f", slot, v)); }
    void polyPressure(int32_t n, float v) override { out->push_back(text("s%g poly %g %.6f", slot, n, v)); }
    // Logs before calling the base class, which passes the event on to the listeners; the "L"
    // lines therefore follow the "s0" line, and without the call there would be none.
    void controlChange(int32_t c, int32_t v, float x) override {
        out->push_back(text("s%g cc %g %g", slot, c, v));
        AbstractChannelEventReceiver::controlChange(c, v, x);
    }
    void noteOff(int32_t n, float v) override { out->push_back(text("s%g off %g %.6f", slot, n, v)); }
    void noteOn(int32_t n, float v) override { out->push_back(text("s%g on %g %.6f", slot, n, v)); }
    void pitchBend(float v) override { out->push_back(text("s%g bend %.7f", slot, v)); }
    void programChange(int32_t bank, int32_t program) override {
        out->push_back(text("s%g program %g %g", slot, bank, program));
    }
    std::vector<std::string>* out;
    int slot;
};

class LoggingListener : public ChannelEventListener {
public:
    explicit LoggingListener(std::vector<std::string>* l) : out(l) {}
    void channelPressure(float) override {}
    void polyPressure(int32_t, float) override {}
    void controlChange(int32_t c, int32_t v, float x) override { out->push_back(text("L cc %g %g %.6f", c, v, x)); }
    void modulation(float x) override { out->push_back(text("L modulation %.6f", x)); }
    void noteOff(int32_t, float) override {}
    void noteOn(int32_t, float) override {}
    void pitchBend(float) override {}
    std::vector<std::string>* out;
};

class LoggingSystem : public AbstractSystemEventReceiver {
public:
    explicit LoggingSystem(std::vector<std::string>* l) : out(l) {}
    void systemReset() override { out->push_back("system reset"); }
    std::vector<std::string>* out;
};

// Writes as many entries as it is given, without checking for 128, so the tests can also build
// blocks that are too short.
std::string mapBlock(int32_t version, const std::vector<int32_t>& entries, const char* signature = "MKCM") {
    std::ostringstream out(std::ios::binary);
    BinaryDataWriter w(&out);
    w.writeHeader(signature, version);
    for (int32_t e : entries) w.writeInt32(e);
    return out.str();
}

bool readMap(ControllerMapping& m, const std::string& block) {
    std::istringstream in(block, std::ios::binary);
    BinaryDataReader r(&in);
    return m.read(r);
}

} // namespace

// Slot 0 hears every channel, and slot n hears channel n, which is the low status digit plus one:
// 0x92 goes to slot 3. Bank 133 is 1 * 128 + 5. A velocity of 64 gives 64 / 127 = 0.503937. Pitch
// bend joins two 7-bit halves, so the centre is 8192 / 16383 - 0.5 = 0.0000305, slightly above
// zero. Bank select and controller 123 are consumed and log no controller call.
TEST(MidiDecoder, MessagesBecomeReceiverCalls) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> messages;
        bool slot3;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"bank select then program", {{0xB0, 0, 1}, {0xB0, 32, 5}, {0xC0, 7, 0}}, false, {"s0 program 133 7"}},
        {"channel 3 reaches slot 0 then slot 3", {{0x92, 60, 127}}, true, {"s0 on 60 1.000000", "s3 on 60 1.000000"}},
        {"only slot 0 set", {{0x92, 60, 127}}, false, {"s0 on 60 1.000000"}},
        {"note on with velocity 0 is a note off", {{0x90, 61, 0}}, false, {"s0 off 61 0.000000"}},
        {"note off", {{0x80, 62, 64}}, false, {"s0 off 62 0.503937"}},
        {"pitch bend centre", {{0xE0, 0x00, 0x40}}, false, {"s0 bend 0.0000305"}},
        {"pitch bend extremes", {{0xE0, 0, 0}, {0xE0, 127, 127}}, false, {"s0 bend -0.5000000", "s0 bend 0.5000000"}},
        {"controller 1 with listeners",
         {{0xB0, 1, 127}},
         false,
         {"s0 cc 1 127", "L cc 1 127 1.000000", "L modulation 1.000000"}},
        {"all notes off", {{0xB0, 123, 0}}, false, {"s0 off 0 0.000000"}},
        {"pressures", {{0xD0, 127, 0}, {0xA0, 60, 0}}, false, {"s0 pressure 1.000000", "s0 poly 60 0.000000"}},
        {"system reset", {{0xFF, 0, 0}, {0xF8, 0, 0}}, false, {"system reset"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        LoggingReceiver all(&log, 0), third(&log, 3);
        LoggingListener listener(&log);
        LoggingSystem system(&log);
        all.listeners.push_back(&listener);
        AbstractMusicEventReceiver receiver;
        receiver.systemReceiver.assign(&system);
        receiver.channelReceivers[0].assign(&all);
        if (c.slot3) receiver.channelReceivers[3].assign(&third);
        // A new decoder for each case, because the selected bank is kept between messages and
        // would otherwise carry over into later cases.
        MidiDecoder decoder(&receiver);
        for (const auto& m : c.messages) decoder.receive(m[0], m[1], m[2]);
        std::vector<std::string> calls;
        int raw = 0;
        for (const std::string& s : log) {
            if (s.find(" raw ") != std::string::npos)
                ++raw;
            else
                calls.push_back(s);
        }
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(raw, static_cast<int>(c.messages.size())); // slot 0 sees every message raw
    }
}

// Changing the property moves the same receiver object to another slot and empties the old one, so
// no message reaches it twice.
TEST(MidiDecoder, ReceiverFollowsItsChannelProperty) {
    TestProcessor p(0);
    p.setUp();
    auto& receiver = static_cast<DefaultEventReceiver&>(*p.eventReceiver);
    AbstractChannelEventReceiver* own = receiver.channelReceivers[0].get();
    ASSERT_NE(own, nullptr);
    receiver.channel.assign(5);
    EXPECT_EQ(receiver.channelReceivers[0].get(), nullptr);
    EXPECT_EQ(receiver.channelReceivers[5].get(), own);
    receiver.channel.assign(40); // out of range: every channel
    EXPECT_EQ(receiver.channelReceivers[5].get(), nullptr);
    EXPECT_EQ(receiver.channelReceivers[0].get(), own);
}

TEST(MidiDecoder, LearnedControllerMovesItsParameter) {
    TestProcessor p(0);
    p.setUp();
    p.floatParameter(2).setRange(-24.0f, 24.0f, 0.0f);
    p.controllerMapping->assign(7, 2);
    p.midiDecoder->receive(0xB0, 7, 100);
    EXPECT_EQ(p.lastController, 7);
    EXPECT_FLOAT_EQ(p.floatParameter(2).value(), p.floatParameter(2).valueFromNormalized(100 * kMidiNormalize));
    EXPECT_EQ(p.adapter.lastParameter.load(), 2); // reported to the host side
    // A program change goes to the host side with the bank.
    p.midiDecoder->receive(0xB0, 0, 2);
    // The bank is 2 * 128 + 0 = 256. It was selected with 0xB0 but applies to a program change on
    // another channel, 0xC4.
    p.midiDecoder->receive(0xC4, 9, 0);
    EXPECT_EQ(p.adapter.lastBank, 256);
    EXPECT_EQ(p.adapter.lastProgram, 9);
    EXPECT_EQ(p.adapter.programChanges, 1);
}

TEST(ControllerMapping, FurtherTargetsAreIndexedOnlyWithinBounds) {
    TestProcessor p(0);
    p.setUp();
    struct Target : ExtraMidiTarget {
        void controllerValue(int32_t v) override { values.push_back(v); }
        std::vector<int32_t> values;
    } target;
    p.extraMidiTargets.push_back(&target);
    // As a user's map file may hold them: one valid, two past the list.
    std::vector<int32_t> entries(128, -1);
    // An entry of base + n addresses target n, and the list holds just one. Reading accepts the
    // other entries as they are, so the bounds are checked when a controller arrives: 21 to 23
    // must do nothing, even with 0x7FFFFFFF, and leave the parameters alone.
    entries[20] = kExtraMidiTargetBase;
    entries[21] = kExtraMidiTargetBase + 1;
    entries[22] = 0x7FFFFFFF;
    entries[23] = 1000; // no such parameter
    ASSERT_TRUE(readMap(*p.controllerMapping, mapBlock(1, entries)));
    for (uint8_t c = 20; c <= 23; ++c) p.midiDecoder->receive(0xB0, c, 33);
    EXPECT_EQ(target.values, std::vector<int32_t>{33});
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(p.floatParameter(i).value(), 0.0f);
}

// A parameter has at most one controller, so assigning it elsewhere clears the old entry first. -1
// as controller frees the parameter, -1 as parameter frees the controller. The handler counts an
// event only if the mapping itself is the sender.
TEST(ControllerMapping, AssignMovesAParameterToItsNewController) {
    ControllerMapping m;
    int fired = 0;
    m.changed.addHandler(new NotifyEvent::HandlerImplFunc([&](void* sender) { fired += sender == &m; }));
    m.assign(3, 12);
    EXPECT_EQ(fired, 1);
    m.assign(3, 12); // unchanged: nothing
    EXPECT_EQ(fired, 1);
    m.assign(7, 12);
    EXPECT_EQ(fired, 2); // one event for clearing 3 and setting 7
    EXPECT_EQ(m.parameterFor(3), -1);
    EXPECT_EQ(m.parameterFor(7), 12);
    m.assign(9, 4);
    m.assign(-1, 4); // takes the parameter's controller away
    EXPECT_EQ(m.parameterFor(9), -1);
    m.assign(7, -1); // clears only that controller
    EXPECT_EQ(m.parameterFor(7), -1);
    m.assign(1, 1);
    m.assign(2, 2);
    const int before = fired;
    m.clearAll();
    EXPECT_EQ(fired, before + 1);
    for (int c = 0; c < 128; ++c) EXPECT_EQ(m.parameterFor(c), -1);
}

// The block has 8 header bytes and 128 little-endian entries of 4 bytes, 520 in all. Controller c
// sits at 8 + 4 * c, so 127 is at 516, where 600 (0x258) reads 58 02 00 00. Unassigned controllers
// are stored as -1.
TEST(ControllerMapping, BlockLayoutAndReading) {
    ControllerMapping m;
    m.assign(0, 5);
    m.assign(127, 600);
    std::ostringstream out(std::ios::binary);
    BinaryDataWriter w(&out);
    m.write(w);
    const std::string block = out.str();
    ASSERT_EQ(block.size(), 520u);
    EXPECT_EQ(block.substr(0, 8), std::string("MKCM\x01\x00\x00\x00", 8));
    EXPECT_EQ(block.substr(8, 4), std::string("\x05\x00\x00\x00", 4));
    EXPECT_EQ(block.substr(12, 4), std::string("\xFF\xFF\xFF\xFF", 4));
    EXPECT_EQ(block.substr(516, 4), std::string("\x58\x02\x00\x00", 4));

    std::vector<int32_t> entries(128, -1);
    entries[10] = 42;
    ControllerMapping read;
    int fired = 0;
    read.changed.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++fired; }));
    EXPECT_TRUE(readMap(read, mapBlock(2, entries))); // version 2 reads like version 1
    EXPECT_EQ(read.parameterFor(10), 42);
    EXPECT_EQ(fired, 1);
    // Reading replaces the whole map instead of merging, so controller 10 loses its 42, and the
    // many changed entries still cause one event.
    EXPECT_TRUE(readMap(read, block));
    EXPECT_EQ(read.parameterFor(10), -1);
    EXPECT_EQ(read.parameterFor(127), 600);
    EXPECT_EQ(fired, 2);

    // Another signature or a short block answers false and changes nothing.
    EXPECT_FALSE(readMap(read, mapBlock(1, entries, "MKCX")));
    std::vector<int32_t> few(100, 3);
    // One hundred entries make 408 bytes. If they were stored while being read, controller 50
    // would now hold 3; the map must change only after a complete read. The next block lacks just
    // its last byte and fails the same way.
    EXPECT_FALSE(readMap(read, mapBlock(1, few)));
    EXPECT_FALSE(readMap(read, block.substr(0, 519)));
    EXPECT_EQ(read.parameterFor(0), 5);
    EXPECT_EQ(read.parameterFor(127), 600);
    EXPECT_EQ(read.parameterFor(50), -1);
    EXPECT_EQ(fired, 2);
}
