// Rebuilds asked for by parameter events inside blocks, on a hosted processor:
// the builder thread makes the new graph while the blocks play the input
// delayed by the old latency, and the audio thread neither allocates nor locks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "base/lock.h"
#include "engine/tarn_channel.h"
#include "engine/tarn_processor.h"
#include "support/alloc_counter.h"
#include "engine/tarn_test_values.h"

namespace {

using namespace tarntest;
constexpr int kRebuildBlock = 512;
// A liveness bound for the builder, far above any rebuild here; not a speed figure.
constexpr auto kGiveUp = std::chrono::seconds(120);
constexpr size_t kRecorded = size_t(kRebuildBlock) * 8192;

struct HostedRig {
    explicit HostedRig(float rate) : p(kStereo), history(1, 0.0f) {
        history.reserve(kRecorded + 1);
        output.reserve(kRecorded);
        p.environment->setSampleRate(rate);
        p.hostAttached();
        for (int b = 0; b < 3; ++b) {
            EQParameterSet& s = p.bands[b];
            set(s.used, 1);
            set(s.frequency, std::log2(300.0f * float(b + 1)));
            set(s.gain, 0.0f); // the bands' paths exist, the signal passes unchanged
        }
        for (int i = 0; i < 8; ++i) block();
    }

    void set(AbstractPluginParameter& q, float v) { q.setValue(v, 0); }

    // One block (noise unless given), kept in `history` with its output while
    // there is room reserved (nothing allocates here).
    void block(const float* given = nullptr) {
        for (int i = 0; i < kRebuildBlock; ++i) x[size_t(i)] = given ? given[i] : noise(random);
        const float* in[2] = {x.data(), x.data()};
        float* out[2] = {y.data(), other.data()};
        p.process(in, 2, out, 2, kRebuildBlock, nullptr);
        if (output.size() + kRebuildBlock > output.capacity()) return;
        history.insert(history.end(), x.begin(), x.end());
        output.insert(output.end(), y.begin(), y.end());
    }

    // Blocks until the graph is back; the first one carries the change.
    // lentBlocks counts the dry ones (the first included). False when the
    // builder never finished.
    bool blocksUntilBack(int& lentBlocks) {
        const auto start = std::chrono::steady_clock::now();
        lentBlocks = 0;
        do {
            block();
            if (!p.graphLent()) return true;
            ++lentBlocks;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() - start < kGiveUp);
        return false;
    }

    // argmax |y| of the response to a unit impulse after the kernels settled.
    int impulsePeak() {
        const int latency = p.latency.load();
        const int settle = 2 * latency + int(p.environment->sampleRate);
        const size_t length = size_t((settle + latency) / kRebuildBlock + 4) * kRebuildBlock;
        std::vector<float> impulse(length, 0.0f), response(length);
        impulse[size_t(settle)] = 1.0f;
        for (size_t at = 0; at < length; at += kRebuildBlock) {
            block(impulse.data() + at);
            std::copy(y.begin(), y.end(), response.begin() + std::ptrdiff_t(at));
        }
        int peak = settle;
        for (int i = settle; i < int(length); ++i)
            if (std::fabs(response[size_t(i)]) > std::fabs(response[size_t(peak)])) peak = i;
        return peak - settle;
    }

    TarnProcessor p;
    std::mt19937 random{7};
    std::uniform_real_distribution<float> noise{-0.5f, 0.5f};
    std::vector<float> x = std::vector<float>(kRebuildBlock), y = std::vector<float>(kRebuildBlock),
                       other = std::vector<float>(kRebuildBlock);
    // Input and output from the first block on; history starts one sample
    // early so that index i + 1 is output sample i's input.
    std::vector<float> history, output;
};

TEST(TarnProcessorBackgroundRebuild, ModeChangesInBlocksPlayTheOldLatencyDryWithoutAllocatingOrLocking) {
    for (const float rate : {48000.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        HostedRig r(rate);
        r.set(r.p.processingResolution, TarnParameters::Low);
        r.block(); // a resolution change in Zero Latency is a rebuild as well
        int lentBlocks = 0;
        ASSERT_TRUE(r.blocksUntilBack(lentBlocks));
        for (const int mode :
             {TarnParameters::LinearPhase, TarnParameters::NaturalPhase, TarnParameters::ZeroLatency}) {
            SCOPED_TRACE(mode);
            const int before = r.p.latency.load();
            const size_t first = r.output.size();
            const unsigned long long locks = threadLockCount();
            size_t allocations = 0;
            bool back = false;
            {
                testsupport::AllocationScope scope;
                r.set(r.p.processingMode, float(mode));
                back = r.blocksUntilBack(lentBlocks);
                for (int i = 0; i < 16; ++i) r.block(); // the new graph's first blocks
                allocations = scope.count();
            }
            ASSERT_TRUE(back);
            EXPECT_EQ(allocations, 0u);
            EXPECT_EQ(threadLockCount() - locks, 0u);
            EXPECT_GE(lentBlocks, 1);
            // Every lent block is the input, `before` samples late, exactly.
            const size_t lentEnd = std::min(r.output.size(), first + size_t(lentBlocks) * kRebuildBlock);
            for (size_t i = first; i < lentEnd; ++i)
                ASSERT_EQ(r.output[i], i + 1 >= size_t(before) + 1 ? r.history[i + 1 - size_t(before)] : 0.0f) << i;

            // The new graph: its structures, and the latency it reports is the one it plays.
            EXPECT_EQ(r.p.phaseConfigs.hasLinearPhase(), mode == TarnParameters::LinearPhase);
            EXPECT_EQ(r.p.phaseConfigs.configuration(0) != nullptr, mode == TarnParameters::NaturalPhase);
            const int latency = r.p.latency.load();
            EXPECT_EQ(latency, r.p.latencySamples(rate));
            if (mode != TarnParameters::ZeroLatency) { EXPECT_NE(latency, before); }
            EXPECT_EQ(r.impulsePeak(), latency);
        }
    }
}

// A resolution change inside a block of Linear Phase grows a latency above 0:
// the builder reserves every longer delay (the bypass stage's dry ones, on the
// input's ring, too), so the new graph's first blocks allocate nothing.
TEST(TarnProcessorBackgroundRebuild, AResolutionChangeInLinearPhaseGrowsTheDelaysOffTheAudioThread) {
    HostedRig r(48000.0f);
    r.set(r.p.processingResolution, TarnParameters::Low);
    r.set(r.p.processingMode, TarnParameters::LinearPhase);
    int lentBlocks = 0;
    ASSERT_TRUE(r.blocksUntilBack(lentBlocks));
    for (int i = 0; i < 8; ++i) r.block();
    const int before = r.p.latency.load();
    ASSERT_GT(before, 0);
    const size_t first = r.output.size();
    size_t allocations = 0;
    bool back = false;
    {
        testsupport::AllocationScope scope;
        r.set(r.p.processingResolution, TarnParameters::Maximum);
        back = r.blocksUntilBack(lentBlocks);
        allocations = scope.count();
    }
    ASSERT_TRUE(back);
    EXPECT_EQ(allocations, 0u);
    EXPECT_GE(lentBlocks, 1);
    const size_t lentEnd = std::min(r.output.size(), first + size_t(lentBlocks) * kRebuildBlock);
    for (size_t i = first; i < lentEnd; ++i) ASSERT_EQ(r.output[i], r.history[i + 1 - size_t(before)]) << i;
    const int latency = r.p.latency.load();
    EXPECT_GT(latency, before);
    EXPECT_EQ(r.impulsePeak(), latency);
}

TEST(TarnProcessorBackgroundRebuild, ChangesDuringARebuildWaitAndApplyAfterIt) {
    HostedRig r(48000.0f);
    r.set(r.p.processingMode, TarnParameters::LinearPhase);
    r.block();
    ASSERT_TRUE(r.p.graphLent());
    // A gain, a spectral band and a second mode change arrive while the builder works.
    r.set(r.p.bands[1].gain, 4.5f);
    r.set(r.p.bands[2].dynamicRange, -6.0f);
    r.set(r.p.bands[2].spectralEnabled, 1);
    r.set(r.p.processingMode, TarnParameters::NaturalPhase);
    EXPECT_TRUE(r.p.graphLent());
    int lentBlocks = 0;
    ASSERT_TRUE(r.blocksUntilBack(lentBlocks)); // Linear Phase built
    ASSERT_TRUE(r.blocksUntilBack(lentBlocks)); // then Natural Phase with the spectral band
    r.block();
    EXPECT_FALSE(r.p.graphLent());
    EXPECT_NE(r.p.phaseConfigs.configuration(0), nullptr);
    EXPECT_TRUE(r.p.phaseConfigs.hasLinearPhase()); // the spectral band's path
    EXPECT_TRUE(r.p.tarnBands[2]->spectralActive);
    EXPECT_EQ(r.p.channel(0)->dynamicFilters[1]->gain.get(), 4.5f);
    EXPECT_EQ(r.p.latency.load(), r.p.latencySamples(48000.0));
}

TEST(TarnProcessorBackgroundRebuild, ResetAndDestructionDuringARebuildAreSafe) {
    auto r = std::make_unique<HostedRig>(96000.0f);
    r->set(r->p.processingMode, TarnParameters::NaturalPhase);
    int lentBlocks = 0;
    ASSERT_TRUE(r->blocksUntilBack(lentBlocks));
    const int before = r->p.latency.load();
    ASSERT_GT(before, 0);
    ASSERT_LT(before, kRebuildBlock);
    r->set(r->p.processingMode, TarnParameters::LinearPhase);
    r->block();
    ASSERT_TRUE(r->p.graphLent());
    // A reset while lent leaves the graph to the builder and starts the dry
    // path afresh: silence, then the new input `before` samples late.
    r->p.reset();
    const size_t first = r->output.size();
    r->block();
    if (r->p.graphLent()) {
        for (size_t i = 0; i < size_t(kRebuildBlock); ++i)
            ASSERT_EQ(r->output[first + i], i < size_t(before) ? 0.0f : r->history[first + i + 1 - size_t(before)])
                << i;
    }
    r->set(r->p.processingMode, TarnParameters::ZeroLatency);
    r->block();
    r.reset(); // joins the builder, possibly mid-rebuild
}

TEST(TarnProcessorBackgroundRebuild, ARateChangeDuringARebuildWaitsForTheBuilder) {
    // A host that restarts after the latency change may activate at a new
    // rate while the builder still has the graph: the rate change resets
    // every node, so it must wait, and the graph follows the new rate.
    HostedRig r(48000.0f);
    r.set(r.p.processingMode, TarnParameters::LinearPhase);
    r.block();
    ASSERT_TRUE(r.p.graphLent());
    r.p.setSampleRate(96000.0f);
    EXPECT_FALSE(r.p.graphLent());
    EXPECT_EQ(r.p.environment->sampleRate, 96000.0f);
    EXPECT_EQ(r.p.latency.load(), r.p.latencySamples(96000.0));
    EXPECT_EQ(r.impulsePeak(), r.p.latency.load());
}

} // namespace
