/*
 * Drives a TestProcessor block by block and checks the output samples and the order in which its
 * hooks ran. A test calls setUp, passes Buffers to process through run, and reads the hook log
 * with hooks or sliceLengths; noting logCount beforehand limits the view to what happened
 * afterwards. The test graph halves its input, so for an input of 1.0 an output of 1.0 is dry and
 * 0.5 is processed. Parameter changes, MIDI events and reset requests are queued and take effect
 * inside the next block, which is why most checks follow a run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <thread>
#include <vector>
#include <xmmintrin.h>

#include "framework/display_proxies.h"
#include "framework/test_processor.h"

using namespace frameworktest;

namespace {

// Host buffers for one block.
struct Buffers {
    // Outputs start at -99, a value no test expects, so samples that the processor fails to write
    // stand out.
    Buffers(int channels, int n, float value = 0.0f)
        : in(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(n), value)),
          out(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(n), -99.0f)) {
        // These pointers refer to the memory of in and out. Sample values may be changed later,
        // but resizing the inner vectors or copying the struct would leave pointers to the wrong
        // memory.
        for (auto& v : in) inputs.push_back(v.data());
        for (auto& v : out) outputs.push_back(v.data());
    }
    std::vector<std::vector<float>> in, out;
    std::vector<const float*> inputs;
    std::vector<float*> outputs;
    int channels() const { return static_cast<int>(in.size()); }
};

// The flags work in both directions: the caller passes InputSilent in and finds OutputSilent in
// the same variable afterwards. They must therefore be set anew before each block.
void run(TestProcessor& p, Buffers& b, int n, int32_t* flags = nullptr) {
    p.process(b.inputs.data(), b.channels(), b.outputs.data(), b.channels(), n, flags);
}

void pushMidi(TestProcessor& p, uint8_t s, uint8_t d1, uint8_t d2, int32_t offset) {
    const uint8_t data[4] = {s, d1, d2, 0};
    // A failed assertion ends only this helper; the calling test goes on and is still marked as
    // failed.
    ASSERT_TRUE(p.midiInputQueue_.pushMidiEvent(data, offset));
}

// The hooks logged since `from`, slices of the first channel only.
std::vector<HookRecord> hooks(const TestProcessor& p, int from = 0) {
    std::vector<HookRecord> r;
    // The second bound keeps the read inside records should logCount exceed the size of the array.
    for (int i = from; i < p.logCount && i < TestProcessor::kLogSize; ++i) r.push_back(p.records[i]);
    return r;
}

std::vector<int32_t> sliceLengths(const TestProcessor& p, int from = 0) {
    std::vector<int32_t> r;
    // For a slice the field a holds its length; other hooks use it for a note number or a
    // parameter index, hence the filter on the hook.
    for (const HookRecord& h : hooks(p, from))
        if (h.hook == Hook::Slice) r.push_back(h.a);
    return r;
}

} // namespace

TEST(Processor, BlockIsCutIntoSlicesOfTheEnvironmentsBlockSize) {
    TestProcessor p(0);
    p.setUp();
    Buffers b(1, 1000, 1.0f);
    run(p, b, 1000);
    // 1000 = 3 x 256 + 232, so the last slice is the short remainder.
    EXPECT_EQ(sliceLengths(p), (std::vector<int32_t>{256, 256, 256, 232}));
    for (float v : b.out[0]) ASSERT_FLOAT_EQ(v, 0.5f);
}

TEST(Processor, MidiEventsCutTheBlockAtTheirOffsets) {
    TestProcessor p(0);
    p.setUp();
    Buffers b(1, 1000, 1.0f);
    pushMidi(p, 0x90, 60, 100, 0);   // before any audio
    pushMidi(p, 0x90, 61, 100, 300); // cuts the second slice
    pushMidi(p, 0x80, 62, 0, 5000);  // beyond the block: after all of it
    run(p, b, 1000);
    const std::vector<HookRecord> h = hooks(p);
    std::vector<std::pair<Hook, int32_t>> seen;
    for (const HookRecord& r : h) seen.emplace_back(r.hook, r.a);
    // The event at 300 splits the second slice after 300 - 256 = 44 samples. Slicing then starts
    // afresh from there instead of returning to multiples of 256: the remaining 700 samples become
    // 256 + 256 + 188.
    const std::vector<std::pair<Hook, int32_t>> expected = {{Hook::NoteOn, 60}, {Hook::Slice, 256}, {Hook::Slice, 44},
                                                            {Hook::NoteOn, 61}, {Hook::Slice, 256}, {Hook::Slice, 256},
                                                            {Hook::Slice, 188}, {Hook::NoteOff, 62}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(p.adapter.controllerReports, 1);
    EXPECT_EQ(p.adapter.lastController, -1);
}

TEST(Processor, ChangesFromOtherThreadsAreAppliedAtTheNextDrain) {
    TestProcessor p(0);
    p.setUp();
    Buffers b(1, 64);
    std::thread setter([&] {
        p.floatParameter(1).setValue(0.25f, 0);
        p.floatParameter(3).setValue(0.75f, 1); // from the host: not echoed
    });
    // The thread is joined before the first check, so both changes are certain to be queued when
    // run is called.
    setter.join();
    // Two values were set but only one is reported: the second argument 1 marks a change that came
    // from the host, which already knows it.
    EXPECT_EQ(p.adapter.parameterReports.load(), 1);
    EXPECT_EQ(p.adapter.lastParameter.load(), 1);
    // Setting a value runs no hook on the setting thread; it waits for the audio side to apply it.
    EXPECT_EQ(p.logCount, 0);
    run(p, b, 64);
    const std::vector<HookRecord> h = hooks(p);
    ASSERT_GE(h.size(), 2u);
    // Changes are applied in the order they were made and before the first slice, so that slice
    // already uses the new values.
    EXPECT_EQ(h[0].hook, Hook::Applied);
    EXPECT_EQ(h[0].a, 1);
    EXPECT_FLOAT_EQ(h[0].b, 0.25f);
    EXPECT_EQ(h[1].hook, Hook::Applied);
    EXPECT_EQ(h[1].a, 3);

    // While a change group is open nothing is applied.
    const int before = p.logCount;
    p.beginChange();
    p.floatParameter(2).setValue(0.5f, 0);
    run(p, b, 64);
    EXPECT_EQ(hooks(p, before).front().hook, Hook::Slice);
    p.endChange();
    // Taken after endChange, so finding Applied next shows that closing the group leaves the
    // change to the following block.
    const int afterGroup = p.logCount;
    run(p, b, 64);
    EXPECT_EQ(hooks(p, afterGroup).front().hook, Hook::Applied);
}

TEST(Processor, ResetRequestsInTheQueue) {
    TestProcessor p(0);
    p.setUp();
    Buffers b(1, 512, 1.0f);
    run(p, b, 512);
    wave::Environment& env = *p.environment;
    const uint64_t producerMark = env.producerResetMark;
    const int resets = p.filters[0]->resets;

    p.markAllChanged(); // -1: only the reset mark moves
    run(p, b, 512);
    // The mark holds the sample position at which the request was drained. One block of 512
    // samples had passed, so it is 512 here and 1024 after the next request.
    EXPECT_EQ(env.resetMark, 512u);
    EXPECT_EQ(env.producerResetMark, producerMark);
    EXPECT_EQ(p.filters[0]->resets, resets);

    p.markReset(); // -2: active producers are reset as well
    run(p, b, 512);
    EXPECT_EQ(env.resetMark, 1024u);
    EXPECT_EQ(env.producerResetMark, 1024u);
    // Only the second kind of request reaches the filters, so the count rises by one over both.
    EXPECT_EQ(p.filters[0]->resets, resets + 1);
}

TEST(Processor, TransportTempoAndBeatExtrapolation) {
    TestProcessor p(0);
    p.setUp(48000.0f);
    Buffers b(1, 1000);
    // Tempos this close to zero, of either sign, are replaced by 120. The 2.4e-7 set afterwards is
    // kept, so the check is for near zero and not for a plausible tempo.
    for (float bad : {0.0f, 1.0e-8f, -1.1920929e-7f}) {
        p.setTransport(bad, 0.0, 0, 0);
        EXPECT_FLOAT_EQ(p.tempo.load(), 120.0f) << bad;
    }
    p.setTransport(2.4e-7f, 0.0, 0, 0);
    EXPECT_FLOAT_EQ(p.tempo.load(), 2.4e-7f);

    // Stopped at an unchanged host position: the beat moves on with the tempo.
    p.setTransport(120.0f, 255.0, 0, 0);
    EXPECT_DOUBLE_EQ(p.beatPosition, 255.0);
    for (int i = 0; i < 24; ++i) run(p, b, 1000); // 24,000 samples = 1 beat at 120 bpm
    p.setTransport(120.0f, 255.0, 0, 0);
    EXPECT_NEAR(p.beatPosition, 0.0, 1e-9); // 256 wraps to 0
    // 36,000 samples are 1.5 beats, counted on from the extrapolated 0 and not from the host's 255
    // again: 255 + 1 + 1.5 = 257.5, less 256 gives 1.5.
    for (int i = 0; i < 36; ++i) run(p, b, 1000);
    p.setTransport(120.0f, 255.0, 0, 0);
    EXPECT_NEAR(p.beatPosition, 1.5, 1e-9);
    // The transport hook runs once per update, at the next block.
    const int before = p.logCount;
    run(p, b, 10);
    run(p, b, 10);
    int transports = 0;
    for (const HookRecord& h : hooks(p, before)) transports += h.hook == Hook::Transport;
    EXPECT_EQ(transports, 1);
    // Playing takes the host's position.
    p.setTransport(120.0f, 17.25, 0, 1);
    // The extrapolated 1.5 is dropped as soon as the transport plays.
    EXPECT_DOUBLE_EQ(p.beatPosition, 17.25);
}

TEST(Processor, PositionStampsFillWhilePlayingAndClearWhenStopped) {
    TestProcessor p(0);
    p.setUp();
    // The counter is shared by all processors in the process, so the test computes with its
    // current value and assumes no starting number.
    std::atomic<int32_t>& counter = GenericPluginProcessor::blockSequenceCounter();
    p.setTransport(120.0f, 0.0, 0, 0);
    const int before = p.logCount;
    int64_t expected[4];
    for (int k = 0; k < 4; ++k) {
        const int32_t sequence = counter.load() + 1;
        // The sequence number fills the upper 32 bits and 0xFFFFFFFE the lower: sequence 5 gives
        // 0x00000005FFFFFFFE. Going through uint32_t first keeps a negative number from spreading
        // its sign bits.
        expected[k] =
            static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(sequence)) << 32) | 0xFFFFFFFEu);
        p.setTransport(120.0f, 1.0 + k, 0, 1);
        EXPECT_EQ(counter.load(), sequence);
    }
    p.setTransport(120.0f, 9.0, 0, 1); // all four used: unchanged
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p.positionStamps[k].load(), expected[k]) << k;
    // No block is run in this test, so setTransport itself calls this hook. It does so on the
    // change from stopped to playing, not on each of the five playing updates.
    int started = 0;
    for (const HookRecord& h : hooks(p, before)) started += h.hook == Hook::PlaybackStarted;
    EXPECT_EQ(started, 1);
    p.setTransport(120.0f, 9.0, 0, 0);
    // -1 marks an empty stamp, so the next start can fill all four again.
    for (auto& s : p.positionStamps) EXPECT_EQ(s.load(), -1);
}

TEST(Processor, BypassOffWaitsForTheLatencyThenCrossfades) {
    TestProcessor p(0);
    p.setUp(48000.0f);
    p.latency = 100;
    Buffers b(1, 256, 1.0f);
    p.setBypass(true, 0);
    // 20 x 256 = 5,120 samples, well beyond the 2,400 of the ramp plus the 100 of latency.
    for (int i = 0; i < 20; ++i) run(p, b, 256);       // past the 50 ms ramp to dry
    for (float v : b.out[0]) ASSERT_FLOAT_EQ(v, 1.0f); // the delayed dry input
    const int resets = p.filters[0]->resets;
    p.setBypass(false, 0);
    EXPECT_EQ(p.filters[0]->resets, resets + 1); // the graph restarts at the switch

    std::vector<float> out;
    // 12 x 256 = 3,072 samples cover the waiting slice, the 2,400-sample ramp and a stretch of
    // purely processed sound.
    for (int i = 0; i < 12; ++i) {
        run(p, b, 256);
        out.insert(out.end(), b.out[0].begin(), b.out[0].end());
    }
    // Dry for the whole first slice (at least the 100 samples of latency)...
    for (int i = 0; i < 256; ++i) ASSERT_FLOAT_EQ(out[static_cast<size_t>(i)], 1.0f) << i;
    // ...then a straight 50 ms (2,400 samples) crossfade to the processed 0.5.
    for (int k = 0; k <= 2400; ++k) {
        // r is the share of the dry signal, and 1.0 x r + 0.5 x (1 - r) equals 0.5 + 0.5 x r.
        // Halfway, at k = 1200, that is 0.75.
        const float r = 1.0f - static_cast<float>(k) / 2400.0f;
        ASSERT_NEAR(out[static_cast<size_t>(256 + k)], 0.5f + 0.5f * r, 2e-5f) << k;
    }
    for (size_t i = 256 + 2400; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], 0.5f);
}

TEST(Processor, BypassWithoutLatencyCrossfadesAtOnceAndHostAndParameterRequestsCombine) {
    TestProcessor p(0);
    p.setUp(48000.0f);
    p.bypassParameter = &p.floatParameter(0);
    Buffers b(1, 2400, 1.0f);
    p.setBypass(true, 0);
    run(p, b, 2400);
    EXPECT_NEAR(b.out[0][0], 0.5f, 1e-3f);
    // 1,200 samples into the 2,400-sample ramp half of the way from 0.5 to 1.0 is done.
    EXPECT_NEAR(b.out[0][1199], 0.75f, 1e-3f);
    run(p, b, 2400);
    EXPECT_FLOAT_EQ(b.out[0][0], 1.0f);
    p.floatParameter(0).setValue(1.0f, 0); // the bypass parameter, too
    // This short block lets the parameter change be applied before the host withdraws its request;
    // either request alone is enough to keep the bypass on.
    run(p, b, 100);
    p.setBypass(false, 0); // the parameter still holds it
    run(p, b, 2400);
    EXPECT_FLOAT_EQ(b.out[0][2399], 1.0f);
    p.floatParameter(0).setValue(0.0f, 0);
    // Two blocks leave room for the whole ramp, so the last sample is fully processed.
    run(p, b, 2400);
    run(p, b, 2400);
    EXPECT_FLOAT_EQ(b.out[0][2399], 0.5f);
}

// Both kinds get the same silent input. Only the first may stop rendering, and then only when the
// input is silent, the filter has settled and the output has died away.
TEST(Processor, RenderingStopsOnceTheTailHasDied) {
    struct Case {
        int32_t kind;
        bool stops;
    };
    for (const Case c : {Case{5, true}, Case{1, false}}) {
        SCOPED_TRACE(c.kind);
        TestProcessor p(0, c.kind);
        p.setUp();
        p.ringStart = 1.0f;
        Buffers loud(1, 256, 1.0f), quiet(1, 256, 0.0f);
        int32_t flags = 0;
        run(p, loud, 256, &flags);
        EXPECT_EQ(flags & GenericPluginProcessor::OutputSilent, 0);
        // Not settled: keeps rendering although the output has died away.
        p.filters[0]->settled = false;
        for (int i = 0; i < 3; ++i) {
            flags = GenericPluginProcessor::InputSilent;
            run(p, quiet, 256, &flags);
            EXPECT_EQ(flags & GenericPluginProcessor::OutputSilent, 0);
        }
        p.filters[0]->settled = true;
        flags = GenericPluginProcessor::InputSilent;
        // This block may still be rendered, so the producer count is taken after it; the four
        // blocks that follow must then behave alike.
        run(p, quiet, 256, &flags);
        const int produced = p.filters[0]->produced;
        for (int i = 0; i < 4; ++i) {
            flags = GenericPluginProcessor::InputSilent;
            run(p, quiet, 256, &flags);
            EXPECT_EQ((flags & GenericPluginProcessor::OutputSilent) != 0, c.stops);
        }
        if (c.stops)
            EXPECT_EQ(p.filters[0]->produced, produced); // skipped slices run no producer
        else
            EXPECT_EQ(p.filters[0]->produced, produced + 4);
        // Holds in both cases: the kind that keeps rendering produces output that is practically
        // silent as well.
        for (float v : quiet.out[0]) EXPECT_LE(std::fabs(v), 1e-7f);
        // Sound again: rendering resumes at once.
        flags = 0;
        run(p, loud, 256, &flags);
        // Each block of 256 is one slice and so one call of the producer: 0 + 1 after a stop, 4 +
        // 1 without one.
        EXPECT_EQ(p.filters[0]->produced, produced + (c.stops ? 1 : 5));
        if (c.stops) {
            EXPECT_FLOAT_EQ(loud.out[0][255], 1.5f); // input x 0.5 plus the restarted ring
        }
    }
}

TEST(Processor, HostFloatingPointModeIsRestored) {
    TestProcessor p(0);
    p.setUp();
    Buffers b(1, 300, 1.0f);
    const unsigned host = TestProcessor::currentMxcsr();
    // Round toward zero, no flushing (the sticky status flags aside).
    const unsigned custom = (host & ~0x8040u) | 0x6000u;
    // Plays the part of a host with its own rounding mode, which process has to leave as it found
    // it.
    _mm_setcsr(custom);
    run(p, b, 300);
    // Read before the next line puts the original mode back, so the remaining checks run with
    // normal rounding.
    const unsigned after = TestProcessor::currentMxcsr();
    _mm_setcsr(host);
    // The lowest six bits are the sticky exception flags, which any calculation may set, so they
    // are masked out.
    EXPECT_EQ(after & ~0x3Fu, custom & ~0x3Fu);
    // Inside: denormals flushed and read as zero, nearest rounding, all masked.
    EXPECT_EQ(p.renderMxcsr & 0xFFC0u, 0x9FC0u);
}

TEST(Processor, DisplayStreamReadsBackIntoProxies) {
    TestProcessor p(1, 5, GenericPluginInfo::MidiToEditor);
    // The counts must be set before setUp, which sizes the source lists from them: 1 global level
    // source + 1 for each of 2 channels = 3.
    p.audioSourceCount = 1;
    p.globalLevelSourceCount = 1;
    p.levelSourcesPerChannel = 1;
    p.spectrumSourceCount = 1;
    p.setUp(48000.0f);

    // Fills each block with k * 10 + c, so a sample tells where it came from: block 59 of channel
    // 1 reads 591. The single buffer is overwritten by each call, so a returned pointer is good
    // only until the next one.
    class History : public IAudioSource {
    public:
        void lock() override { ++locks; }
        void unlock() override { ++unlocks; }
        int32_t blockLength() override { return 256; }
        const float* block(int32_t k, int32_t c) override {
            for (float& v : data) v = static_cast<float>(k * 10 + c);
            return data;
        }
        int32_t blockCount() override { return 60; }
        int32_t channelCount() override { return 2; }
        float data[256];
        int locks = 0, unlocks = 0;
    } history;
    class Meter : public ILevelSource {
    public:
        Detection detection() override { return Lowest; }
        // Each kind of reading gets its own level, so a mix-up in the stream shows: Maximum has to
        // come back as -12.
        float level(int32_t info) override { return -10.0f - info; }
        void resetPeaks() override {}
        void resetOther() override {}
    } meter;
    class Spectrum : public SpectrumSource {
    public:
        void lock() override {}
        void unlock() override {}
        const float* data() override { return values; }
        int32_t size() override { return 4; }
        int32_t counter() override { return 9; }
        float values[4] = {1, 2, 3, 4};
    } spectrum;
    p.audioSources[0] = &history;
    ASSERT_EQ(p.levelSources.size(), 3u); // one global, then one per channel
    p.levelSources[0] = &meter;
    p.spectrumSources[0] = &spectrum;
    p.setTransport(96.0f, 0.0, 0, 1);
    Buffers b(2, 16);
    pushMidi(p, 0x90, 64, 127, 3);
    // The editor's copy, as the adapter queues it.
    const uint8_t editorCopy[4] = {0x90, 64, 127, 0};
    ASSERT_NE(p.midiOutQueue, nullptr);
    ASSERT_TRUE(p.midiOutQueue->pushMidiEvent(editorCopy, 3));
    run(p, b, 16);

    std::ostringstream out(std::ios::binary);
    BinaryDataWriter w(&out);
    p.writeDisplayData(w);
    // The history is locked once for the whole copy, and every lock is matched by an unlock.
    EXPECT_EQ(history.locks, 1);
    EXPECT_EQ(history.unlocks, 1);

    // The stream is read in the order it was written: audio, three level sources, spectrum, tempo,
    // four stamps, MIDI. Every fill must consume exactly its own part, or all later reads are
    // shifted.
    std::istringstream in(out.str(), std::ios::binary);
    BinaryDataReader r(&in);
    std::unique_ptr<CriticalSection> section(createCriticalSection());
    AudioSourceProxy audio(section.get());
    // Needed before fill, because the capacity is worked out from the sample rate.
    audio.sampleRate = 48000.0f;
    audio.fill(r);
    EXPECT_EQ(audio.capacity, 47); // ceil(12,000 / 256)
    // 60 blocks went through room for 47, so the count gives the remainder 13 while totalBlocks
    // keeps the full 60.
    EXPECT_EQ(audio.blockCount(), 60 % 47);
    EXPECT_EQ(audio.totalBlocks, 60);
    // The newest block is the last of the 60 written.
    EXPECT_FLOAT_EQ(audio.block(audio.writeIndex + 2 * 47 - 1, 1)[0], 591.0f);
    LevelSourceProxy level, unused[2];
    level.fill(r);
    unused[0].fill(r);
    unused[1].fill(r);
    EXPECT_EQ(level.detection(), ILevelSource::Lowest);
    EXPECT_FLOAT_EQ(level.level(ILevelSource::Maximum), -12.0f);
    // No meter was attached for the two channels. They still take their place in the stream and
    // read -180.
    EXPECT_FLOAT_EQ(unused[0].level(0), -180.0f);
    SpectrumSourceProxy spectra;
    spectra.fill(r);
    EXPECT_EQ(spectra.counter(), 9);
    ASSERT_EQ(spectra.size(), 4);
    EXPECT_FLOAT_EQ(spectra.data()[3], 4.0f);
    EXPECT_FLOAT_EQ(r.readFloat(), 96.0f);
    int64_t stamps[4];
    ASSERT_TRUE(r.readBytes(stamps, sizeof stamps));
    EXPECT_EQ(stamps[0], p.positionStamps[0].load());
    // The transport was set to playing just once, so only the first stamp is filled.
    EXPECT_EQ(stamps[1], -1);
    unsigned char midi[5] = {};
    ASSERT_TRUE(r.readBytes(midi, 5));
    EXPECT_EQ(midi[0], 1);
    EXPECT_EQ(midi[1], 0x90);
    EXPECT_EQ(midi[2], 64);
    EXPECT_EQ(midi[3], 127);
    EXPECT_EQ(midi[4], 0);
    // Nothing may be left over, which shows that writer and readers agree on the length of every
    // part.
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
}

TEST(Processor, SideChainInputsFollowTheHostsBuffers) {
    struct Case {
        int32_t flags;
        bool enabled;
        bool present;
        float connected; // what the connected side chain delivers
    };
    for (const Case c : {Case{GenericPluginInfo::SideChainInput, true, true, 3.0f},
                         Case{GenericPluginInfo::SideChainInput, false, true, 0.0f},
                         Case{GenericPluginInfo::SideChainInput, true, false, 0.0f}, Case{0, true, true, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << c.flags << c.enabled << c.present);
        TestProcessor p(0, 5, c.flags);
        p.setUp();
        p.sideChainEnabled = c.enabled;
        p.sideChainPresent = c.present;
        // Mono: channel 0 is the main input, channel 1 the side chain.
        Buffers b(2, 8);
        std::fill(b.in[0].begin(), b.in[0].end(), 1.0f);
        std::fill(b.in[1].begin(), b.in[1].end(), 3.0f);
        // Hands over the buffers without process, so the inputs can be pulled by hand. The tick
        // starts a new step of the environment before the first pull.
        p.setChannelBuffers(b.inputs.data(), 2, 8);
        p.environment->tick();
        GenericPluginProcessor::Channel& ch = *p.channels[0];
        EXPECT_FLOAT_EQ(ch.mainInput.pull(8)->data[7], 1.0f);
        EXPECT_FLOAT_EQ(ch.connectedSideChainInput.pull(8)->data[7], c.connected);
        // Without an active side chain the side-chain inputs read the main input.
        const bool active = (c.flags & GenericPluginInfo::SideChainInput) && c.enabled;
        // Whether the side chain is present does not matter here: with the flag set and enabled
        // but not present, this input still reads 3.0 while the connected one gives 0.
        EXPECT_FLOAT_EQ(ch.sideChainInput.pull(8)->data[7], active ? 3.0f : 1.0f);
        // Pulling 8 samples used up the whole block that was handed over.
        EXPECT_EQ(ch.mainInput.remaining, 0);
    }
}

TEST(Processor, BypassReversedMidRampGlidesFromWhereItIs) {
    TestProcessor p(0);
    p.setUp(48000.0f);
    Buffers b(1, 1200, 1.0f);
    p.setBypass(true, 0);
    run(p, b, 1200); // halfway to dry: 0.5 + 0.5 x 1199/2400 at the end
    EXPECT_NEAR(b.out[0][1199], 0.5f + 0.5f * 1199.0f / 2400.0f, 1e-4f);
    // No latency is set, so the way back begins with the next sample and not after a waiting
    // slice.
    p.setBypass(false, 0);
    run(p, b, 1200);
    // No jump back to fully dry: the way back starts where the ramp was.
    EXPECT_NEAR(b.out[0][0], 0.75f, 1e-3f);
    // The output may only fall on its way to the processed 0.5; the small tolerance allows for
    // rounding in the ramp.
    for (size_t i = 1; i < 1200; ++i) ASSERT_LE(b.out[0][i], b.out[0][i - 1] + 1e-6f) << i;
}
