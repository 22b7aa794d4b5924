// The processing road: sample-accurate parameter events, port
// configurations, missing and surplus buffers, and the real-time rules.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "base/lock.h"
#include "clap_test_support.h"
#include "support/alloc_counter.h"

// Drives process and flush as a host would and checks what the plug-in makes of it. A test builds
// an instance, an audio block and an event list, makes the call, and then looks at the output
// buffers, at the parameter values on the host's and the processor's side, or at the recorder,
// which notes the length of each piece a block is cut into. The recorder is read only on instances
// made with true as second argument. Order matters: process needs an active instance, while
// selecting a port configuration needs an inactive one.
unsigned long long threadLockCount();

using namespace claptest;

namespace {

// The id found by name also serves as the processor's parameter index, which is why tests cast it
// to int.
clap_id idOf(const Instance& i, const char* name) { return i.plugin.parameterId(name); }
clap_id band1Used(const Instance& i) { return idOf(i, "Band 1 Used"); }

// Band 1 used at +12 dB through a flush, so that an event can move its gain.
void enableBand1(Instance& i) {
    claphost::InputEvents in;
    in.paramValue(0, band1Used(i), 1.0);
    in.paramValue(0, idOf(i, "Band 1 Gain"), 12.0);
    claphost::OutputEvents out;
    // Flush works without activation. Callers use this helper before activate, when process would
    // still answer with an error.
    i.plugin.params->flush(i.p(), in.list(), out.list());
}

TEST(ClapProcess, EventSplitsTheBlockAndEarlierSamplesStayBitIdentical) {
    EntryScope scope;
    std::vector<std::vector<float>> outputs;
    std::vector<std::vector<int32_t>> calls;
    // The pass without the event comes first, so index 0 is the reference and index 1 the run with
    // the event.
    for (bool withEvent : {false, true}) {
        // A new instance for each pass, so that no filter memory from the first run can colour the
        // second.
        Instance i({}, true);
        enableBand1(i);
        ASSERT_TRUE(i.activate());
        claphost::AudioBlock block = stereoBlock(256);
        claphost::InputEvents in;
        // Moves the gain from +12 to -12 dB in the middle of the block, a change large enough to
        // show in the samples.
        if (withEvent) in.paramValue(100, idOf(i, "Band 1 Gain"), -12.0);
        // Drops whatever was recorded before the block, so that the list holds the pieces of this
        // one call.
        i.recorder().calls.clear();
        const clap_process_t p = block.process(256, &in, nullptr);
        EXPECT_EQ(i.p()->process(i.p(), &p), CLAP_PROCESS_CONTINUE);
        outputs.push_back(block.outputData[0]);
        calls.push_back(i.recorder().calls);
        EXPECT_DOUBLE_EQ(i.plugin.value(idOf(i, "Band 1 Gain")), withEvent ? -12.0 : 12.0);
        i.deactivate();
    }
    EXPECT_EQ(calls[0], (std::vector<int32_t>{256}));
    // The event at 100 cuts the block in two: 100 samples before it and 256 - 100 = 156 from it
    // on.
    EXPECT_EQ(calls[1], (std::vector<int32_t>{100, 156}));
    // Compares bytes, not values within a tolerance: an event must leave no trace in the samples
    // before its time.
    EXPECT_EQ(std::memcmp(outputs[0].data(), outputs[1].data(), 100 * sizeof(float)), 0);
    // One different sample is enough. Without this check an event that never reached the sound
    // would pass the comparison above.
    bool differs = false;
    for (size_t k = 100; k < 256; ++k) differs = differs || outputs[0][k] != outputs[1][k];
    EXPECT_TRUE(differs);
}

TEST(ClapProcess, EventsAtOneTimeAndAtTimeZeroApplyBeforeTheirPiece) {
    EntryScope scope;
    Instance i({}, true);
    ASSERT_TRUE(i.activate());
    claphost::AudioBlock block = stereoBlock(256);
    claphost::InputEvents in;
    in.paramValue(0, band1Used(i), 1.0);
    in.paramValue(100, idOf(i, "Band 1 Gain"), 3.0);
    in.paramValue(100, idOf(i, "Band 2 Used"), 1.0);
    const clap_process_t p = block.process(256, &in, nullptr);
    i.recorder().calls.clear();
    i.p()->process(i.p(), &p);
    // The event at 0 must not produce an empty first piece, and the two at 100 share one cut, so
    // three events give just two pieces.
    EXPECT_EQ(i.recorder().calls, (std::vector<int32_t>{100, 156}));
    EXPECT_DOUBLE_EQ(i.plugin.value(band1Used(i)), 1.0);
    EXPECT_DOUBLE_EQ(i.plugin.value(idOf(i, "Band 1 Gain")), 3.0);
    EXPECT_DOUBLE_EQ(i.plugin.value(idOf(i, "Band 2 Used")), 1.0);
}

TEST(ClapProcess, EventEarlierThanThePreviousOneAppliesWhereTheBlockStands) {
    EntryScope scope;
    Instance i({}, true);
    enableBand1(i);
    ASSERT_TRUE(i.activate());
    claphost::AudioBlock block = stereoBlock(256);
    claphost::InputEvents in;
    in.paramValue(100, idOf(i, "Band 1 Gain"), 3.0);
    in.paramValue(50, idOf(i, "Band 1 Gain"), -3.0); // out of order
    in.paramValue(200, idOf(i, "Band 2 Used"), 1.0);
    const clap_process_t p = block.process(256, &in, nullptr);
    i.recorder().calls.clear();
    i.p()->process(i.p(), &p);
    // After the first 100 samples the event at 50 lies in the past, so it applies at 100 without a
    // cut of its own. The next cut is at 200, which gives 100, 100 and 56.
    EXPECT_EQ(i.recorder().calls, (std::vector<int32_t>{100, 100, 56}));
    // Both gain events end up at the same place, so the later one in the list wins, not the one
    // with the later time.
    EXPECT_EQ(i.adapter().processor->parameter(int(idOf(i, "Band 1 Gain")))->value(), -3.0f);
    EXPECT_DOUBLE_EQ(i.plugin.value(idOf(i, "Band 1 Gain")), -3.0);
    EXPECT_DOUBLE_EQ(i.plugin.value(idOf(i, "Band 2 Used")), 1.0);
}

TEST(ClapProcess, AllConfigurationsSelectWhileInactiveAndProcessTheirChannels) {
    EntryScope scope;
    Instance i({}, true);
    const auto* config = i.plugin.portsConfig;
    ASSERT_NE(config, nullptr);
    ASSERT_EQ(config->count(i.p()), 29u);
    clap_audio_ports_config_t c{};
    // Valid indices run from 0 to 28, so 29 is the first one past the end, for get and for select
    // alike.
    EXPECT_FALSE(config->get(i.p(), 29, &c));
    EXPECT_FALSE(config->select(i.p(), 29));
    for (uint32_t index = 0; index < 29; ++index) {
        ASSERT_TRUE(config->get(i.p(), index, &c));
        // Id and index agree here because this instance offers every layout. With fewer on offer
        // they can differ by one, as the next test shows.
        EXPECT_EQ(c.id, index);
        const uint32_t n = c.main_input_channel_count;
        EXPECT_EQ(c.main_output_channel_count, n);
        EXPECT_EQ(c.input_port_count, 2u);
        EXPECT_EQ(c.output_port_count, 1u);
        EXPECT_TRUE(c.has_main_input && c.has_main_output);
        // Works in each round only because the round before ended with deactivate.
        ASSERT_TRUE(config->select(i.p(), c.id)) << index;
        ASSERT_TRUE(i.activate());
        claphost::AudioBlock block({n, n}, n, 64);
        // The phase moves with the channel, so swapped channels would show: at frame 63 channels 0
        // and 1 differ by about 0.01, far more than the tolerance of 1e-4.
        for (uint32_t ch = 0; ch < n; ++ch)
            for (uint32_t k = 0; k < 64; ++k) block.inputData[0][ch][k] = 0.1f * std::sin(0.1f * float(k + ch));
        const clap_process_t p = block.process(64, nullptr, nullptr);
        EXPECT_EQ(i.p()->process(i.p(), &p), CLAP_PROCESS_CONTINUE);
        // Main input and side chain reach the processor as one row of channels, so 16 channels per
        // port arrive as 32.
        EXPECT_EQ(i.recorder().lastInputCount, int32_t(2 * n));
        // Identity at the defaults: every channel comes through.
        for (uint32_t ch = 0; ch < n; ++ch)
            EXPECT_NEAR(block.outputData[ch][63], block.inputData[0][ch][63], 1e-4) << index << "/" << ch;
        // Replacing the processor under the audio thread is refused.
        EXPECT_FALSE(config->select(i.p(), index == 0 ? 1 : 0));
        i.deactivate();
    }
    ASSERT_TRUE(config->get(i.p(), 0, &c));
    EXPECT_STREQ(c.name, "Mono");
    EXPECT_STREQ(c.main_input_port_type, "mono");
    ASSERT_TRUE(config->get(i.p(), 28, &c));
    EXPECT_STREQ(c.name, "9.1.6 Dolby Atmos");
    EXPECT_EQ(c.main_output_channel_count, 16u);
    EXPECT_STREQ(c.main_output_port_type, "surround");

    // Layout 6 has six channels. Main input, side chain and main output must all follow it.
    ASSERT_TRUE(config->select(i.p(), 6));
    const auto* ports = i.plugin.audioPorts;
    ASSERT_EQ(ports->count(i.p(), true), 2u);
    ASSERT_EQ(ports->count(i.p(), false), 1u);
    clap_audio_port_info_t info{};
    ASSERT_TRUE(ports->get(i.p(), 0, true, &info));
    EXPECT_STREQ(info.name, "Main In");
    EXPECT_EQ(info.channel_count, 6u);
    EXPECT_STREQ(info.port_type, "surround");
    EXPECT_EQ(info.flags, uint32_t(CLAP_AUDIO_PORT_IS_MAIN));
    // No pair means the host may not pass one buffer as both input and output.
    EXPECT_EQ(info.in_place_pair, CLAP_INVALID_ID);
    ASSERT_TRUE(ports->get(i.p(), 1, true, &info));
    EXPECT_STREQ(info.name, "Sidechain In");
    EXPECT_EQ(info.channel_count, 6u);
    // Only the first input carries the main flag; the side chain has none.
    EXPECT_EQ(info.flags, 0u);
    ASSERT_TRUE(ports->get(i.p(), 0, false, &info));
    EXPECT_STREQ(info.name, "Main Out");
    EXPECT_EQ(info.channel_count, 6u);
    EXPECT_STREQ(info.port_type, "surround");
    EXPECT_FALSE(ports->get(i.p(), 2, true, &info));
    EXPECT_FALSE(ports->get(i.p(), 1, false, &info));
    // Parameter values stay across the switch.
    EXPECT_EQ(i.adapter().plugin->channelLayoutIndex(), 6);
}

TEST(ClapProcess, OfferedConfigurationsFollowTheDescriptionFlags) {
    EntryScope scope;
    Instance i;
    ClapPluginAdapter& a = i.adapter();
    GenericPlugin& plugin = *a.plugin;
    const int32_t mono = GenericPluginInfo::MonoVariants, multi = GenericPluginInfo::StemVariants;
    const int32_t kept = plugin.flags;
    struct Case {
        int32_t flags;
        uint32_t count;
        uint32_t firstLayout;
    };
    // The mono flag adds layout 0 and the stem flag adds layouts 2 to 28, while layout 1 is there
    // in every case. With the stem flag alone the 28 entries start at 1, so index 27 has id 27 + 1
    // = 28.
    for (const Case& c : {Case{mono | multi, 29, 0}, Case{multi, 28, 1}, Case{mono, 2, 0}, Case{0, 1, 1}}) {
        // Changes just the two flags under test and keeps the others as the plug-in set them.
        plugin.flags = (kept & ~(mono | multi)) | c.flags;
        ASSERT_EQ(i.plugin.portsConfig->count(i.p()), c.count) << c.flags;
        clap_audio_ports_config_t config{};
        ASSERT_TRUE(i.plugin.portsConfig->get(i.p(), 0, &config));
        EXPECT_EQ(config.id, c.firstLayout) << c.flags;
        ASSERT_TRUE(i.plugin.portsConfig->get(i.p(), c.count - 1, &config));
        EXPECT_EQ(config.id, c.count - 1 + c.firstLayout) << c.flags;
        EXPECT_FALSE(i.plugin.portsConfig->get(i.p(), c.count, &config)) << c.flags;
        // Only what get hands out can be selected.
        EXPECT_EQ(i.plugin.portsConfig->select(i.p(), 28), c.flags & multi ? true : false) << c.flags;
        // select takes a layout id, not an index: with no flag set, id 1 is valid though the only
        // index is 0.
        EXPECT_TRUE(i.plugin.portsConfig->select(i.p(), 1)) << c.flags;
    }
    plugin.flags = kept;
    // An instrument has no main input but keeps its side chain.
    plugin.productKind = 1;
    // The port list is built ahead of time, so a changed product kind shows only after this call.
    a.buildAudioPorts();
    ASSERT_EQ(i.plugin.audioPorts->count(i.p(), true), 1u);
    clap_audio_port_info_t info{};
    ASSERT_TRUE(i.plugin.audioPorts->get(i.p(), 0, true, &info));
    EXPECT_STREQ(info.name, "Sidechain In");
    // The side chain keeps id 1 even when it moves to index 0, so a host can still recognise the
    // port.
    EXPECT_EQ(info.id, 1u);
    clap_audio_ports_config_t config{};
    ASSERT_TRUE(i.plugin.portsConfig->get(i.p(), 1, &config));
    EXPECT_EQ(config.input_port_count, 1u);
    plugin.productKind = 5;
    a.buildAudioPorts();
    EXPECT_EQ(i.plugin.audioPorts->count(i.p(), true), 2u);
}

TEST(ClapProcess, MissingSideChainReadsSilence) {
    EntryScope scope;
    for (bool sideChainBuffer : {true, false}) {
        Instance i({}, true);
        ASSERT_TRUE(i.activate());
        claphost::AudioBlock block = stereoBlock(256);
        // The side chain holds 0.5 throughout in both passes, so any read of it shows up in the
        // recorded sum.
        for (auto& c : block.inputData[1]) std::fill(c.begin(), c.end(), 0.5f);
        clap_process_t p = block.process(256, nullptr, nullptr);
        // Without the side-chain buffer, the memory behind it is never read.
        if (!sideChainBuffer) p.audio_inputs_count = 1;
        i.p()->process(i.p(), &p);
        EXPECT_EQ(i.adapter().processor->sideChainPresent, sideChainBuffer);
        // The processor gets four channels either way, two main and two side chain, so its input
        // layout does not depend on the host's buffers.
        EXPECT_EQ(i.recorder().lastInputCount, 4);
        // 0.5 over 2 channels and 256 frames is 256. Sums of 0.5 are exact in floating point, so
        // no tolerance is needed.
        EXPECT_EQ(i.recorder().sideChainSum, sideChainBuffer ? 0.5 * 2 * 256 : 0.0);
        i.deactivate();
    }
}

TEST(ClapProcess, SilenceFlagsInAndOut) {
    EntryScope scope;
    Instance i;
    ASSERT_TRUE(i.activate());
    claphost::AudioBlock block({2, 2}, 2, 256);
    // Long enough for the soft bypass and meters to settle on silence.
    for (int k = 0; k < 40; ++k) {
        // Bit n of the mask says that channel n holds one value for the whole block, so 3 marks
        // both channels.
        block.inputs[0].constant_mask = 3;
        block.inputs[1].constant_mask = 3;
        const clap_process_t p = block.process(256, nullptr, nullptr);
        i.p()->process(i.p(), &p);
    }
    // All 32 low bits are expected, not just the two that belong to the port's channels.
    EXPECT_EQ(block.output.constant_mask, 0xFFFFFFFFull);
    // A host output of another channel count keeps its mask.
    claphost::AudioBlock mono({2, 2}, 1, 256);
    // A pattern that is neither empty nor full, so that a mask written by the plug-in would stand
    // out.
    mono.output.constant_mask = 0x5;
    const clap_process_t p = mono.process(256, nullptr, nullptr);
    i.p()->process(i.p(), &p);
    EXPECT_EQ(mono.output.constant_mask, 0x5u);
    // A non-silent input clears it.
    claphost::AudioBlock loud = stereoBlock(256);
    const clap_process_t q = loud.process(256, nullptr, nullptr);
    i.p()->process(i.p(), &q);
    EXPECT_EQ(loud.output.constant_mask, 0u);
}

TEST(ClapProcess, HostileInputGivesDefinedOutput) {
    EntryScope scope;
    Instance i;
    // Not active yet: refused, nothing touched.
    claphost::AudioBlock early = stereoBlock(64);
    clap_process_t p0 = early.process(64, nullptr, nullptr);
    EXPECT_EQ(i.p()->process(i.p(), &p0), CLAP_PROCESS_ERROR);
    ASSERT_TRUE(i.activate(48000.0, 256));

    claphost::InputEvents in;
    // These events stay in the list for the later calls as well. Each must be skipped or applied
    // without harm to the ones around it.
    in.paramValue(50, 100000, 1.0); // unknown id
    in.paramValue(60, band1Used(i), 1.0);
    in.note(CLAP_EVENT_NOTE_ON, 70, 0, -1, 0.5);     // wildcard key
    in.paramValue(300, idOf(i, "Band 1 Gain"), 6.0); // past the block
    in.note(CLAP_EVENT_NOTE_OFF, 999, 3, 60, 1.0);   // past the block
    in.midi(5000, 0x90, 64, 100);
    // Claims a size of 8 bytes, less than the 16 of the header alone. Its type promises a
    // parameter value that is not there, so the size has to be checked first.
    clap_event_header_t shortEvent{8, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    in.add(shortEvent);

    // Extra host channels, a missing output buffer list, a short output port.
    claphost::AudioBlock wide({20, 20}, 20, 256);
    for (auto& port : wide.inputData)
        for (auto& c : port)
            for (size_t k = 0; k < c.size(); ++k) c[k] = 0.1f * std::sin(0.05f * float(k));
    // The host offers 20 channels where the plug-in uses two, so only the first two outputs are
    // checked.
    clap_process_t p = wide.process(256, &in, nullptr);
    EXPECT_EQ(i.p()->process(i.p(), &p), CLAP_PROCESS_CONTINUE);
    for (int ch = 0; ch < 2; ++ch)
        for (float v : wide.outputData[size_t(ch)]) ASSERT_TRUE(std::isfinite(v));
    // The event at 300 lies behind the 256 frames, yet its value must not be lost: it counts once
    // the block is done.
    EXPECT_DOUBLE_EQ(i.plugin.value(idOf(i, "Band 1 Gain")), 6.0);
    EXPECT_DOUBLE_EQ(i.plugin.value(band1Used(i)), 1.0);

    claphost::AudioBlock narrow({1}, 1, 256);
    clap_process_t q = narrow.process(256, &in, nullptr);
    // First the output list is taken away, then, with the outputs back, the input list. Both calls
    // must still succeed.
    q.audio_outputs_count = 0;
    q.audio_outputs = nullptr;
    EXPECT_EQ(i.p()->process(i.p(), &q), CLAP_PROCESS_CONTINUE);
    q = narrow.process(256, &in, nullptr);
    q.audio_inputs = nullptr;
    q.audio_inputs_count = 0;
    EXPECT_EQ(i.p()->process(i.p(), &q), CLAP_PROCESS_CONTINUE);
    for (float v : narrow.outputData[0]) ASSERT_TRUE(std::isfinite(v));
    // Longer than the host promised at activate: refused.
    claphost::AudioBlock big = stereoBlock(512);
    clap_process_t r = big.process(512, nullptr, nullptr);
    // 512 frames are more than the 256 given to activate. The null process pointer below must also
    // end in an error, not in a crash.
    EXPECT_EQ(i.p()->process(i.p(), &r), CLAP_PROCESS_ERROR);
    EXPECT_EQ(i.p()->process(i.p(), nullptr), CLAP_PROCESS_ERROR);
}

// Empties the queue and returns the three bytes of each message in order. It also serves to throw
// away what is already waiting.
template <typename Queue>
std::vector<std::array<uint8_t, 3>> drain(Queue& queue) {
    std::vector<std::array<uint8_t, 3>> out;
    MidiEvent e;
    while (queue.pop(e)) out.push_back({e.data[0], e.data[1], e.data[2]});
    return out;
}

TEST(ClapProcess, NotesAndMidiBecomeMidiMessages) {
    EntryScope scope;
    Instance i;
    GenericPluginProcessor& processor = *i.adapter().processor;
    // Both queues start empty, so that the lists compared below hold only messages from this
    // flush.
    drain(processor.midiInputQueue_);
    ASSERT_NE(processor.midiOutQueue, nullptr);
    drain(*processor.midiOutQueue);
    claphost::InputEvents in;
    // Channel 17 wraps to 17 - 16 = 1, hence status 0x91. Velocity 0 becomes 1, because MIDI reads
    // a note-on with velocity 0 as a note-off.
    in.note(CLAP_EVENT_NOTE_ON, 0, 17, 60, 0.0);
    in.note(CLAP_EVENT_NOTE_ON, 0, 0, -1, 0.5); // wildcard key: no message
    in.note(CLAP_EVENT_NOTE_OFF, 3, 0, 61, 1.0);
    // A velocity that is not a number becomes 1, and the 7.5 on the next line is held to 127.
    in.note(CLAP_EVENT_NOTE_ON, 3, 2, 62, std::nan(""));
    in.note(CLAP_EVENT_NOTE_OFF, 3, 2, 62, 7.5);
    in.midi(4, 0xB0, 7, 64);
    clap_event_midi_t foreign{};
    // The type says MIDI, but types count only within their event space, and 5 is not the core
    // space. The event must be ignored.
    foreign.header = {sizeof foreign, 0, 5, CLAP_EVENT_MIDI, 0};
    foreign.data[0] = 0x90;
    in.add(foreign.header);
    claphost::OutputEvents out;
    i.plugin.params->flush(i.p(), in.list(), out.list());
    // Seven events go in and five messages come out: the wildcard note and the foreign event leave
    // none.
    const std::vector<std::array<uint8_t, 3>> expected = {
        {0x91, 60, 1}, {0x80, 61, 127}, {0x92, 62, 1}, {0x82, 62, 127}, {0xB0, 7, 64}};
    EXPECT_EQ(drain(processor.midiInputQueue_), expected);
    EXPECT_EQ(drain(*processor.midiOutQueue), expected);

    // With "Receive Midi" off only the editor's queue hears it.
    claphost::InputEvents off;
    // Stands before the message in the list and at the same time, so it already holds when the
    // message is handled.
    off.paramValue(0, idOf(i, "Receive Midi"), 1.0);
    off.midi(0, 0x90, 64, 100);
    i.plugin.params->flush(i.p(), off.list(), out.list());
    EXPECT_TRUE(drain(processor.midiInputQueue_).empty());
    EXPECT_EQ(drain(*processor.midiOutQueue).size(), 1u);
}

TEST(ClapProcess, TenThousandBlocksWithEventsAllocateAndLockNothing) {
    EntryScope scope;
    Instance i;
    ASSERT_TRUE(i.activate(48000.0, 256));
    const clap_id gain = idOf(i, "Band 1 Gain");
    claphost::AudioBlock block = stereoBlock(256);
    claphost::InputEvents in;
    in.paramValue(0, band1Used(i), 1.0);
    in.note(CLAP_EVENT_NOTE_ON, 10, 0, 60, 0.8);
    in.paramValue(64, gain, 3.0);
    in.midi(100, 0xB0, 7, 64);
    in.paramValue(128, gain, -3.0);
    in.note(CLAP_EVENT_NOTE_OFF, 200, 0, 60, 0.0);
    claphost::OutputEvents out(1 << 16);
    claphost::InputEvents flushEvents;
    flushEvents.paramValue(0, gain, 1.5);
    // One warm-up block: the first process call may size what it keeps.
    clap_process_t p = block.process(256, &in, &out);
    i.p()->process(i.p(), &p);
    // Read after the warm-up block, so only the locks taken during the loop count.
    const unsigned long long locksBefore = threadLockCount();
    // Counts from here on. The block and the event lists are built above, so that their own memory
    // stays out of the count.
    testsupport::AllocationScope allocations;
    for (int k = 0; k < 10000; ++k) {
        p = block.process(256, &in, &out);
        i.p()->process(i.p(), &p);
        // Every hundredth round adds a flush, 100 in all, so that this road is held to the same
        // rule.
        if (k % 100 == 0) i.plugin.params->flush(i.p(), flushEvents.list(), out.list());
    }
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_EQ(threadLockCount(), locksBefore);
}

} // namespace
