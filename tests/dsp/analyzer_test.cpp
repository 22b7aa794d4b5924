/*
 * Tests a real-time spectrum analyzer and a spectrum peak finder against synthetic input. The
 * analyzer tests build a rig whose fake sources hand out 256-sample blocks and whose clock is set
 * by hand, so pauses need no waiting. Blocks are fed first; locking a measurement then runs the
 * analysis over what has been fed, and the frame counter, size and spectrum are checked
 * afterwards. The peak finder tests point it at plain arrays, call find() and read back the peaks,
 * best score first.
 */
#include "dsp/fourier/analyzer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Blocks handed over once per lock, like the audio history's readers see them.
class AnalyzerSource : public IAudioSource {
public:
    explicit AnalyzerSource(int channels) : data(size_t(channels)) {}
    void lock() override { ++locks; }
    void unlock() override {
        // Consumed blocks are dropped here, so a second lock without a feed sees none, and
        // pointers from block() must not be used past this call.
        blocks = 0;
        for (auto& d : data) d.clear();
    }
    int32_t blockLength() override { return 256; }
    const float* block(int32_t k, int32_t c) override { return data[size_t(c)].data() + size_t(k) * 256; }
    int32_t blockCount() override { return blocks; }
    int32_t channelCount() override { return int32_t(data.size()); }
    // Appends whole blocks of `f(channel, sample)`.
    template <typename F>
    void feed(int count, F f) {
        // All channels are filled from the same value of `produced`, which advances only after the
        // loop, so they stay aligned in time.
        for (size_t c = 0; c < data.size(); ++c)
            for (int i = 0; i < count * 256; ++i) data[c].push_back(f(int(c), produced + i));
        // Unlocking leaves this total alone, so a signal continues across runs: after 32 blocks
        // the next feed starts at sample 8192, not 0.
        produced += count * 256;
        blocks += count;
    }
    std::vector<std::vector<float>> data;
    int32_t blocks = 0;
    int produced = 0;
    int locks = 0;
};

class AnalyzerFakeTimer : public IntervalTimer {
public:
    int32_t elapsed() override { return now; }
    uint32_t restart() override {
        now = 0;
        return 0;
    }
    int32_t now = 0;
};

struct AnalyzerRig {
    AnalyzerRig(int measurements, int channels, int larger = 8192) : analyzer(measurements, 0, 1024, larger) {
        // The clock is handed to the analyzer's timer and never deleted by the rig; the raw
        // pointer stays so that tests can set `now`.
        clock = new AnalyzerFakeTimer;
        analyzer.timer.reset(clock);
        for (int m = 0; m < measurements; ++m) {
            sources.push_back(std::make_unique<AnalyzerSource>(channels));
            analyzer.measurements[size_t(m)]->source = sources.back().get();
        }
    }
    RealTimeFrequencyAnalyzer analyzer;
    std::vector<std::unique_ptr<AnalyzerSource>> sources;
    AnalyzerFakeTimer* clock;
};

TEST(RealTimeFrequencyAnalyzer, BinCentredSineReadsFullScale) {
    AnalyzerRig rig(1, 1);
    // Exactly 100 cycles fit into 8192 samples, so the energy sits on one bin instead of between
    // two.
    const int bin = 100, n = 8192;
    auto sine = [&](int, int i) { return float(std::sin(2 * std::numbers::pi * bin * i / n + 0.7)); };
    SpectrumSource* s = rig.analyzer.measurements[0];
    // The first run fills the history; the second sees only whole frames.
    rig.sources[0]->feed(n / 256, sine);
    s->lock();
    s->unlock();
    EXPECT_TRUE(rig.analyzer.primed);
    rig.sources[0]->feed(n / 256, sine);
    s->lock();
    EXPECT_EQ(s->size(), n);
    // The counter adds up over both runs: 2 * 8192 samples give 8 frames, one for 2048 samples, a
    // quarter of the size.
    EXPECT_EQ(s->counter(), 8);
    EXPECT_NEAR(s->data()[bin], 1.0f, 0.01f);
    // This far from the peak only window leakage is left. A zero-padded frame in the maximum would
    // add a hard edge and spread energy here.
    EXPECT_LT(s->data()[bin + 20], 1e-5f);
    s->unlock();
}

// Three hops of input give three frames; the spectrum is their bin-wise
// maximum over all channels (frames zero-padded while not primed).
TEST(RealTimeFrequencyAnalyzer, RunKeepsMaximumOverFramesAndChannels) {
    AnalyzerRig rig(1, 2);
    rig.analyzer.resolution.set(1024);
    // The channels differ in frequency and level, so a spectrum taken from one channel alone would
    // not match the maximum.
    auto signal = [](int c, int i) { return float(std::sin(0.05 * (c + 1) * i) * (c ? 0.3 : 0.8) + 0.01 * (i % 7)); };
    rig.sources[0]->feed(3, signal);
    SpectrumSource* s = rig.analyzer.measurements[0];
    s->lock();
    EXPECT_EQ(s->counter(), 3);
    EXPECT_EQ(s->size(), 1024);

    // The reference needs the same size and window as the analyzer, because the bins are compared
    // to within float rounding.
    FFT<float> plan(1024);
    plan.setWindow(3, 120.0f);
    plan.setSize(1024);
    FFT<float>::Buffer record(plan);
    std::vector<float> expected(513, 0.0f), mags(513);
    for (int frame = 1; frame <= 3; ++frame) {
        for (int c = 0; c < 2; ++c) {
            std::vector<float> x(1024, 0.0f);
            // The newest samples sit at the end and zeros come before them: frame 1 fills 768 to
            // 1023, frame 3 fills 256 to 1023.
            for (int i = 0; i < 256 * frame; ++i) x[size_t(1024 - 256 * frame + i)] = signal(c, i);
            record.loadInput(0, x.data(), 1024);
            record.advance(plan.totalWork);
            record.magnitudes(mags.data(), 513);
            for (int k = 0; k < 513; ++k) expected[size_t(k)] = std::max(expected[size_t(k)], mags[size_t(k)]);
        }
    }
    for (int k = 0; k < 513; ++k) ASSERT_FLOAT_EQ(s->data()[k], expected[size_t(k)]) << k;

    // A second lock inside the first runs nothing.
    rig.sources[0]->feed(4, signal);
    s->lock();
    EXPECT_EQ(s->counter(), 3);
    s->unlock();
    s->unlock();
    s->lock();
    EXPECT_EQ(s->counter(), 7);
    s->unlock();
}

TEST(RealTimeFrequencyAnalyzer, PausesRestartTheHistory) {
    EXPECT_EQ(RealTimeFrequencyAnalyzer::staleAfterMs(8192), 185);
    // The limit is not proportional to the size: 1024 gets the same value as 8192, and 65536 gets
    // far less than eight times as much.
    EXPECT_EQ(RealTimeFrequencyAnalyzer::staleAfterMs(1024), 185);
    EXPECT_EQ(RealTimeFrequencyAnalyzer::staleAfterMs(65536), 500);

    AnalyzerRig rig(1, 1);
    rig.analyzer.resolution.set(1024);
    rig.sources[0]->feed(6, [](int, int i) { return float(i % 5); });
    SpectrumSource* s = rig.analyzer.measurements[0];
    s->lock();
    s->unlock();
    EXPECT_EQ(rig.analyzer.writePosition, 1536);
    // 555 is 3 * 185, the longest pause that still continues the history: 1536 + 256 = 1792. One
    // millisecond more, below, starts over, and the position counts just the new block.
    rig.clock->now = 555;
    rig.sources[0]->feed(1, [](int, int) { return 0.0f; });
    s->lock();
    s->unlock();
    EXPECT_EQ(rig.analyzer.writePosition, 1792);
    rig.clock->now = 556;
    rig.sources[0]->feed(1, [](int, int) { return 0.0f; });
    s->lock();
    s->unlock();
    EXPECT_EQ(rig.analyzer.writePosition, 256);
    EXPECT_FALSE(rig.analyzer.primed);
}

// Missing sources make a run a no-op; a resolution above the plan's size is
// held to it instead of overrunning the tables.
TEST(RealTimeFrequencyAnalyzer, MissingSourceAndOversizedResolution) {
    AnalyzerRig rig(2, 1, 4096);
    rig.analyzer.measurements[1]->source = nullptr;
    rig.sources[0]->feed(16, [](int, int i) { return float(i & 1); });
    SpectrumSource* s = rig.analyzer.measurements[0];
    s->lock();
    s->unlock();
    // One missing source stops the run before the other is even locked, so its 16 blocks are still
    // there for the next attempt.
    EXPECT_EQ(rig.sources[0]->locks, 0);
    EXPECT_EQ(s->counter(), 0);

    rig.analyzer.measurements[1]->source = rig.sources[1].get();
    // Both sources now hold 16 blocks. Locking measurement 0 needs them both, as the run covers
    // all measurements.
    rig.sources[1]->feed(16, [](int, int i) { return float(i & 1); });
    rig.analyzer.resolution.set(1 << 20);
    s->lock();
    s->unlock();
    EXPECT_EQ(s->size(), 4096);
    // 16 blocks are 4096 samples, which at the held size of 4096 make 4 frames, one for 1024
    // samples.
    EXPECT_EQ(s->counter(), 4);
}

TEST(SpectrumPeakFinder, FindsProminentMaxima) {
    SpectrumPeakFinder finder;
    const float v[] = {0, 1, 3, 1, 0, 2, 5, 2};
    finder.values = v;
    finder.valueCount = 8;
    finder.find();
    ASSERT_EQ(finder.peaks.size(), 2u);
    EXPECT_EQ(finder.peaks[0].bin, 6);
    // With the default width the score is the plain value, with no mean subtracted.
    EXPECT_EQ(finder.peaks[0].score, 5.0f);
    EXPECT_EQ(finder.peaks[1].bin, 2);
    EXPECT_EQ(finder.peaks[1].score, 3.0f);

    finder.maxPeaks.set(1);
    finder.find();
    ASSERT_EQ(finder.peaks.size(), 1u);
    EXPECT_EQ(finder.peaks[0].bin, 6);

    // Closer than `width`: the larger value replaces the earlier peak, and a
    // smaller one after it is dropped. Scores subtract half the running mean.
    const float w[] = {0, 2, 0, 3, 0, 1, 0, 0, 0, 0, 0, 0};
    finder.values = w;
    finder.valueCount = 12;
    // Zero lifts the limit set above instead of keeping no peaks. Settings persist between find()
    // calls, so it has to be reset.
    finder.maxPeaks.set(0);
    finder.width.set(4);
    finder.find();
    ASSERT_EQ(finder.peaks.size(), 1u);
    // Bin 3 is two bins from bin 1 and larger, so it replaces it; bin 5 is two bins from bin 3 and
    // smaller, so it is dropped.
    EXPECT_EQ(finder.peaks[0].bin, 3);
    // Mean before (bins 0-3) = 5/4, after (bins 4-7) = 1/4: min(3 - 0.625, 3 - 0.125).
    EXPECT_FLOAT_EQ(finder.peaks[0].score, 2.375f);

    // Magnitudes with `absolute`, and the threshold.
    const float a[] = {0, -4, 0, 1, 0};
    finder.values = a;
    finder.valueCount = 5;
    finder.width.set(1);
    // As a magnitude, -4 becomes a maximum of 4 at bin 1. The 1 at bin 3 is a maximum too, but
    // falls below the threshold of 2.
    finder.absolute.set(true);
    finder.threshold.set(2.0f);
    finder.find();
    ASSERT_EQ(finder.peaks.size(), 1u);
    EXPECT_EQ(finder.peaks[0].bin, 1);
    EXPECT_EQ(finder.peaks[0].score, 4.0f);
}

TEST(SpectrumPeakFinder, KeepsTheBestPeaksInStableOrder) {
    // Many equal scores: the kept peaks are those a stable sort by score puts
    // first, for every limit.
    std::vector<float> v(400);
    uint32_t seed = 12345;
    for (float& x : v) {
        // A fixed seed and wrapping unsigned arithmetic give the same values on all platforms. The
        // upper bits are used because the low bits of such a generator repeat quickly.
        seed = seed * 1664525u + 1013904223u;
        x = float((seed >> 16) % 7);
    }
    SpectrumPeakFinder finder;
    finder.values = v.data();
    finder.valueCount = int32_t(v.size());
    finder.find();
    // A copy is needed, since later find() calls replace `peaks`. This unlimited result is the
    // reference order.
    const std::vector<SpectrumPeakFinder::Peak> all = finder.peaks;
    // More than 40 peaks share at most seven distinct values, so ties are certain, and the limits
    // up to 40 really cut the list.
    ASSERT_GT(all.size(), 40u);
    for (int limit : {1, 3, 8, 40, 1000}) {
        SCOPED_TRACE(limit);
        finder.maxPeaks.set(limit);
        finder.find();
        ASSERT_EQ(finder.peaks.size(), std::min(all.size(), size_t(limit)));
        for (size_t k = 0; k < finder.peaks.size(); ++k) {
            // Scores alone would not reveal swapped ties; comparing bins does.
            EXPECT_EQ(finder.peaks[k].bin, all[k].bin);
            EXPECT_EQ(finder.peaks[k].score, all[k].score);
        }
    }
}

} // namespace
