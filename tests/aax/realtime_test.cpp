// The real-time callback as the host drives it: channel orders, pieces,
// reset, MIDI, transport, meter, sample-rate changes and real-time hygiene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "adapters/aax/aax_layouts.h"
#include "adapters/aax/aax_plugin_adapter.h"
#include "dsp/chl/layout.h"
#include "aax_fixture.h"
#include "base/async_event_queue.h"
#include "base/lock.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_processor.h"
#include "support/alloc_counter.h"

using namespace aaxtest;

namespace {

// The equalizer's processor, counting the calls the callback makes.
class CountingProcessor : public TarnProcessor {
public:
    using TarnProcessor::TarnProcessor;
    // Records the piece length for the first 64 calls only, while the call count goes on, so long
    // runs never write past the fixed array. The array also keeps the recording free of
    // allocations, which the allocation test depends on.
    void process(const float* const* inputs, int32_t inputCount, float* const* outputs, int32_t channelCount,
                 int32_t sampleCount, int32_t* flags) override {
        if (calls < 64) lengths[calls] = sampleCount;
        ++calls;
        lastInputCount = inputCount;
        TarnProcessor::process(inputs, inputCount, outputs, channelCount, sampleCount, flags);
    }
    void reset() override {
        ++resets;
        TarnProcessor::reset();
    }
    int calls = 0, resets = 0, lastInputCount = 0;
    int32_t lengths[64] = {};
};

// Copies the normal product and replaces only its processor factory, so everything else is
// described and created as usual. The copy is static, so the returned reference stays valid after
// the call.
const AaxProduct& countingProduct() {
    static AaxProduct product = [] {
        AaxProduct p = tarnAaxProduct();
        p.createProcessor = [](GenericPlugin&, int32_t layout) -> std::unique_ptr<GenericPluginProcessor> {
            return std::make_unique<CountingProcessor>(layout);
        };
        return p;
    }();
    return product;
}

class AaxRealtime : public AaxInstanceTest {
protected:
    // The product must be in place before the instance is created, because the factory decides the
    // processor's type. With another product, the cast in processor() would yield null and be
    // dereferenced.
    void make(uint32_t input, uint32_t output) {
        scope = std::make_unique<ProductScope>(countingProduct());
        makeInstance(input, output);
    }
    // The instance goes first, while the product it was created from is still installed; only then
    // does the scope end.
    void TearDown() override {
        host.reset();
        scope.reset();
    }
    AaxPluginAdapter& adapter() { return *dynamic_cast<AaxPluginAdapter*>(host->effect); }
    CountingProcessor& processor() { return *dynamic_cast<CountingProcessor*>(adapter().processor.get()); }
    // Channel c gets base + c, so every buffer has its own level: base 1 over three inputs gives
    // 1, 2 and 3.
    void fillDc(float base) {
        for (size_t c = 0; c < host->inputs.size(); ++c)
            std::fill(host->inputs[c].begin(), host->inputs[c].end(), base + static_cast<float>(c));
    }

    std::unique_ptr<ProductScope> scope;
};

} // namespace

TEST_F(AaxRealtime, EveryLayoutKeepsItsHostOrderBothWays) {
    // Host buffer k carries DC (k + 1) / 16: each comes back in the same
    // buffer, and the plug-in's channel j (its output meter) sees the buffer
    // that the layout's host order names.
    ProductScope counting(countingProduct());
    const Procedures p = registeredProcedures();
    int described = 0;
    for (int32_t layout = 0; layout < kAaxLayoutCount; ++layout) {
        // Layouts without a stem format cannot be requested from the host, so they are skipped and
        // not counted in the total below.
        if (aaxStemFormat(layout) == kAaxNoStemFormat) continue;
        SCOPED_TRACE(layout);
        ++described;
        HostInstance instance;
        ASSERT_EQ(instance.create(p.createEffect, aaxStemFormat(layout), aaxStemFormat(layout)), kAaxSuccess);
        const int32_t channels = aaxLayoutChannels(layout);
        instance.setBuffers(channels, channels, 512);
        for (int32_t k = 0; k < channels; ++k)
            std::fill(instance.inputs[static_cast<size_t>(k)].begin(), instance.inputs[static_cast<size_t>(k)].end(),
                      static_cast<float>(k + 1) / 16.0f);
        // Twenty blocks of 512 samples let output and meters settle on the constant input. Only
        // the last output sample is compared, so any start-up transient is ignored.
        for (int n = 0; n < 20; ++n) instance.process(p.process);
        auto& processor =
            dynamic_cast<CountingProcessor&>(*dynamic_cast<AaxPluginAdapter*>(instance.effect)->processor);
        EXPECT_EQ(processor.lastInputCount, 2 * channels); // main channels and the side chain
        for (int32_t k = 0; k < channels; ++k)
            EXPECT_NEAR(instance.outputs[static_cast<size_t>(k)].back(), static_cast<float>(k + 1) / 16.0f, 1e-3f)
                << "buffer " << k;
        for (int32_t j = 0; j < channels; ++j) {
            // hostMeters[2] is the index of channel 0's source, and each further channel lies
            // levelSourcesPerChannel entries later.
            const int32_t source = processor.hostMeters[2] + j * processor.levelSourcesPerChannel;
            const float level = processor.levelSources[static_cast<size_t>(source)]->level(ILevelSource::Level);
            // The meter reads in decibels. A channel fed from host buffer 0 carries 1/16, so about
            // -24.1 dB is expected; one fed from buffer 7 carries 0.5, about -6 dB.
            const float expected = 20.0f * std::log10(static_cast<float>(kAaxLayouts[layout].hostOrder[j] + 1) / 16.0f);
            EXPECT_NEAR(level, expected, 0.1f) << "channel " << j;
        }
    }
    // Guards against the loop passing by skipping: the 29 layouts less the four without a stem
    // format.
    EXPECT_EQ(described, 25);
}

TEST_F(AaxRealtime, MissingHostInputsRenderInMaximumBlockPiecesAndTheResetRunsOnce) {
    make(0x10002, 0x60006);       // stereo into 5.1
    host->setBuffers(3, 6, 1024); // two main channels and the side chain
    fillDc(0.0f);
    host->sideChainIndex = 2;
    EXPECT_EQ(processor().resets, 0);
    host->process(procedures.process);
    EXPECT_EQ(processor().resets, 1);
    // The callback leaves the reset field at 0 once the processor has been reset, so the second
    // callback below must not reset it again.
    EXPECT_EQ(host->reset, 0);
    // 1024 samples split at 256 make four process calls from one callback.
    ASSERT_EQ(processor().calls, 4);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(processor().lengths[k], 256);
    host->length = 1000; // the last piece is the remainder
    host->process(procedures.process);
    ASSERT_EQ(processor().calls, 8);
    // Pieces 4 to 6 are full, which leaves 1000 - 768 = 232 samples for the eighth call.
    EXPECT_EQ(processor().lengths[7], 1000 - 3 * 256);
    EXPECT_EQ(processor().resets, 1);
}

TEST_F(AaxRealtime, ChannelWithoutHostSourceReadsSilenceInMaximumBlockPiecesEvenWithEnoughInputs) {
    // A host input format with at least as many channels as the instance's,
    // lacking one of its speakers.
    int32_t layout = -1, hostLayout = -1, missing = -1;
    // Takes the first pair in which a negative mapChannel result shows that channel j of layout a
    // has no source in host layout h. Setting layout ends both outer loops through their
    // conditions, since the break leaves only the innermost one.
    for (int32_t a = 2; a < kAaxLayoutCount && layout < 0; ++a)
        for (int32_t h = 2; h < kAaxLayoutCount && layout < 0; ++h) {
            if (a == h || aaxStemFormat(a) == kAaxNoStemFormat || aaxStemFormat(h) == kAaxNoStemFormat ||
                aaxLayoutChannels(h) < aaxLayoutChannels(a))
                continue;
            for (int32_t j = 0; j < aaxLayoutChannels(a); ++j)
                if (chl::mapChannel(h, a, j, kAaxLayouts[h].hostOrder) < 0) {
                    layout = a, hostLayout = h, missing = j;
                    break;
                }
        }
    // If no pair was found the indices are still -1, and everything below would index the tables
    // with them.
    ASSERT_GE(layout, 0);
    make(aaxStemFormat(hostLayout), aaxStemFormat(layout));
    const int32_t channels = aaxLayoutChannels(layout);
    host->setBuffers(aaxLayoutChannels(hostLayout), channels, 1024);
    // Starting at 1 keeps every host input away from zero, so a silent output can only come from
    // the missing source and not from a quiet input.
    fillDc(1.0f);
    for (int k = 0; k < 10; ++k) host->process(procedures.process);
    // Ten callbacks of 1024 samples in pieces of 256 make 40 calls. The split happens although the
    // host supplies enough buffers, because one channel still has to read silence.
    ASSERT_EQ(processor().calls, 40);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(processor().lengths[k], 256);
    // The missing index counts in the plug-in's channel order; hostOrder turns it into the host
    // buffer where that channel comes out.
    const size_t silent = static_cast<size_t>(kAaxLayouts[layout].hostOrder[missing]);
    for (float x : host->outputs[silent]) ASSERT_EQ(x, 0.0f);
}

TEST_F(AaxRealtime, MasterBypassReachesTheProcessorThroughItsContextField) {
    make(0x10002, 0x10002);
    host->setBuffers(2, 2, 64);
    host->process(procedures.process);
    EXPECT_FALSE(processor().bypassRequests[0]);
    ASSERT_EQ(host->effect->UpdateParameterNormalizedValue("MasterBypassID", 1.0, 0), kAaxSuccess);
    EXPECT_FALSE(processor().bypassRequests[0]); // not before the host delivers the packet
    host->process(procedures.process);
    EXPECT_TRUE(processor().bypassRequests[0]);
    int32_t field = 0;
    // The field is stored as raw bytes, so its four bytes are copied into an integer rather than
    // read through a cast pointer.
    std::memcpy(&field, host->controller.fieldData[kAaxFieldBypass], 4);
    EXPECT_EQ(field, 1);
}

TEST_F(AaxRealtime, SideChainIndexMarksTheSignalPresentOnlyBeyondTheMainChannels) {
    make(0x10002, 0x10002);
    host->setBuffers(4, 2, 64);
    // With two main channels, buffers 0 and 1 are taken and index 2 is the first that can be a
    // side chain. Index 1 below names a main channel, so it counts as no side chain.
    host->sideChainIndex = 2;
    host->process(procedures.process);
    EXPECT_TRUE(processor().sideChainPresent);
    host->sideChainIndex = 1;
    host->process(procedures.process);
    EXPECT_FALSE(processor().sideChainPresent);
}

TEST_F(AaxRealtime, MidiPacketsBecomeEventsAndReceiveMidiDisabledKeepsThemForTheEditor) {
    make(0x10002, 0x10002);
    host->setBuffers(2, 2, 0); // no audio: the queues keep what the callback pushed
    // Each packet starts with its sample offset and its byte count. The first declares one byte,
    // so 0x11 and 0x22 lie beyond its length and must arrive as zeros; the second declares none.
    host->midi.packets = {
        {5, 1, {0xF8, 0x11, 0x22, 0}, 0}, {9, 0, {0x90, 60, 100, 0}, 0}, {12, 3, {0x90, 60, 100, 0}, 0}};
    CountingProcessor& p = processor();
    ASSERT_NE(p.midiOutQueue, nullptr);
    // Pops until the queue reports empty, so each call returns what was pushed since the previous
    // one and leaves nothing for the next check. It is generic so that it serves both queues.
    const auto drain = [](auto& q) {
        std::vector<MidiEvent> out;
        MidiEvent e;
        while (q.pop(e)) out.push_back(e);
        return out;
    };
    // Clears whatever creating the instance may have queued, so that the counts below cover only
    // the callback's packets.
    drain(p.midiInputQueue_);
    drain(*p.midiOutQueue);
    host->process(procedures.process);
    const auto received = drain(p.midiInputQueue_);
    ASSERT_EQ(received.size(), 2u); // the empty packet is skipped
    EXPECT_EQ(received[0].data[0], 0xF8);
    EXPECT_EQ(received[0].data[1], 0);
    EXPECT_EQ(received[0].data[2], 0);
    EXPECT_EQ(received[0].offset, 5);
    EXPECT_EQ(received[1].data[1], 60);
    EXPECT_EQ(received[1].data[2], 100);
    EXPECT_EQ(received[1].offset, 12);
    EXPECT_EQ(drain(*p.midiOutQueue).size(), 2u);

    TarnPlugin& plugin = dynamic_cast<TarnPlugin&>(*adapter().plugin);
    // The host addresses a parameter by its index written as decimal text.
    const std::string id = std::to_string(plugin.receiveMidi.index);
    ASSERT_EQ(host->effect->UpdateParameterNormalizedValue(id.c_str(), 1.0, 0), kAaxSuccess);
    // The processor's parameter must already hold the new value before the next callback, or the
    // counts below would test the old state.
    ASSERT_EQ(std::round(p.midiStateParameter->value()), 1.0f);
    host->process(procedures.process);
    EXPECT_EQ(drain(p.midiInputQueue_).size(), 0u);
    EXPECT_EQ(drain(*p.midiOutQueue).size(), 2u);
}

TEST_F(AaxRealtime, TransportPositionInQuarterNotesAndDefaultsWithoutTransport) {
    make(0x10002, 0x10002);
    host->setBuffers(2, 2, 0);
    TestTransport& t = host->transport;
    // Bars and beats count from 1: two whole bars of six plus three beats are 15 eighths, and 15 *
    // 4 / 8 gives 7.5 quarter notes.
    t.numerator = 6, t.denominator = 8, t.bars = 3, t.beats = 4, t.ticks = 0, t.tempo = 90.0;
    host->transportNode.hostTransport = &t;
    host->process(procedures.process);
    EXPECT_EQ(processor().lastHostBeatPosition, 7.5f);
    EXPECT_EQ(processor().tempo.load(), 90.0f);

    // Without the node's transport the instance's own is used; failing
    // calls leave the defaults.
    host->transportNode.hostTransport = nullptr;
    // One whole bar of four quarters precedes bar 2, beat 1, hence 4.0. The values differ from the
    // first case, so a stale position or tempo would show.
    t.bars = 2, t.beats = 1, t.numerator = 4, t.denominator = 4, t.tempo = 100.0;
    host->process(procedures.process);
    EXPECT_EQ(processor().lastHostBeatPosition, 4.0f);
    EXPECT_EQ(processor().tempo.load(), 100.0f);
    t.fail = true;
    host->process(procedures.process);
    EXPECT_EQ(processor().lastHostBeatPosition, 0.0f);
    EXPECT_EQ(processor().tempo.load(), 120.0f);
}

TEST_F(AaxRealtime, MeterShowsTheLoudestChannelLinearly) {
    make(0x10002, 0x10002);
    host->setBuffers(2, 2, 512);
    std::fill(host->inputs[0].begin(), host->inputs[0].end(), 0.125f);
    std::fill(host->inputs[1].begin(), host->inputs[1].end(), 0.5f);
    for (int k = 0; k < 20; ++k) host->process(procedures.process);
    CountingProcessor& p = processor();
    const int32_t first = p.hostMeters[2];
    // Per-channel sources follow the global ones, so a smaller index would mean that a global
    // source is being read.
    ASSERT_GE(first, p.globalLevelSourceCount);
    const float left = p.levelSources[static_cast<size_t>(first)]->level(ILevelSource::Level);
    const float right =
        p.levelSources[static_cast<size_t>(first + p.levelSourcesPerChannel)]->level(ILevelSource::Level);
    EXPECT_GT(right, left);
    // The factor is ln(10) / 20, which makes exp(dB * factor) equal to 10^(dB / 20); about -6.02
    // dB gives 0.5. The comparison is exact, so the calculation runs in double and is narrowed to
    // float at the end.
    EXPECT_EQ(host->meterValue, static_cast<float>(std::exp(static_cast<double>(right) * 0.1151292546497023)));
    EXPECT_NEAR(host->meterValue, 0.5f, 0.05f);
}

TEST_F(AaxRealtime, SampleRateChangeReachesThePluginOnItsOwnThread) {
    make(0x10002, 0x10002);
    host->setBuffers(2, 2, 64);
    host->sampleRate = 96000.0f;
    host->process(procedures.process);
    // The audio side takes the new rate within the callback, while the plug-in object keeps 48000
    // until the queued event is pumped on this thread.
    EXPECT_EQ(processor().environment->sampleRate, 96000.0f);
    EXPECT_EQ(adapter().plugin->sampleRate, 48000.0f);
    // Pumps at most ten times, so an event that never arrives fails the check below instead of
    // hanging the test.
    for (int k = 0; k < 10 && adapter().plugin->sampleRate != 96000.0f; ++k) pumpAsyncEvents();
    EXPECT_EQ(adapter().plugin->sampleRate, 96000.0f);
}

TEST_F(AaxRealtime, TenThousandCallbacksAllocateNothingAndTakeNoLock) {
    make(0x10002, 0x10002);
    host->setBuffers(3, 2, 256);
    fillDc(0.25f);
    host->transportNode.hostTransport = &host->transport;
    host->transport.playing = true;
    host->sideChainIndex = 2;
    for (int k = 0; k < 50; ++k) host->process(procedures.process); // settle
    // The lock count belongs to the calling thread, so it is read on the thread that also runs the
    // callbacks.
    const unsigned long long locksBefore = threadLockCount();
    size_t allocations = 0;
    {
        testsupport::AllocationScope scope;
        // Calls the procedure directly with the begin and end of a one-element context list, so
        // that only the callback's own work is measured. The count is read before the scope
        // closes.
        AaxAlgorithmContext* batch[1] = {&host->context};
        for (int k = 0; k < 10000; ++k) procedures.process(batch, batch + 1);
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(threadLockCount(), locksBefore);
    // 50 settling callbacks plus 10000 measured ones; 256 samples fit in one piece, so each makes
    // exactly one process call.
    EXPECT_EQ(processor().calls, 10050);
}
