// What the processor reserves follows the mode and resolution in use, and a
// processor that changed resolution plays as one made at the new resolution.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "base/lock.h"
#include "engine/tarn_channel.h"
#include "engine/tarn_processor.h"
#include "engine/tarn_test_values.h"
#include "support/alloc_counter.h"

namespace {

using namespace tarntest;
constexpr int kMemoryBlock = 256;
// Above every partition's largest block: a clock that is a multiple of it
// gives two instances' kernels the same block phase.
constexpr uint64_t kPhase = 131072;

void set(AbstractPluginParameter& q, float v) { q.setValue(v, 0); }

// Three bells; band 0 compresses.
void configure(TarnProcessor& p, float resolution, float mode = TarnParameters::LinearPhase) {
    p.environment->setSampleRate(48000.0f);
    set(p.processingMode, mode);
    set(p.processingResolution, resolution);
    for (int b = 0; b < 3; ++b) {
        EQParameterSet& s = p.bands[b];
        set(s.used, 1);
        set(s.frequency, std::log2(200.0f * float(b + 1)));
        set(s.gain, 4.0f);
    }
    set(p.bands[0].dynamicRange, -9.0f);
}

std::vector<float> play(TarnProcessor& p, int blocks, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> x(kMemoryBlock), other(kMemoryBlock), y(kMemoryBlock), out;
    out.reserve(size_t(blocks) * kMemoryBlock);
    for (int k = 0; k < blocks; ++k) {
        for (float& v : x) v = d(g);
        const float* in[2] = {x.data(), x.data()};
        float* outs[2] = {y.data(), other.data()};
        p.process(in, 2, outs, 2, kMemoryBlock, nullptr);
        out.insert(out.end(), y.begin(), y.end());
    }
    return out;
}

TEST(TarnProcessorMemory, DetectorDelaysExistOnlyWhereDynamicsCanRun) {
    struct Case {
        float resolution;
        bool dynamics;
    };
    const Case cases[] = {{TarnParameters::Low, true},
                          {TarnParameters::High, true},
                          {TarnParameters::VeryHigh, false},
                          {TarnParameters::Maximum, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        TarnProcessor p(kStereo);
        configure(p, c.resolution);
        play(p, 2, 1);
        EXPECT_EQ(p.tarnBands[0]->dynamicsActive, c.dynamics);
        for (const auto& band : p.tarnBands)
            for (const auto& d : band->alignmentDelays) {
                if (!c.dynamics) {
                    EXPECT_EQ(d, nullptr);
                    continue;
                }
                ASSERT_NE(d, nullptr);
                EXPECT_GE(d->line.maxDelay, p.largestLatency());
            }
        // The spectral front ends' delays, likewise.
        for (int ch = 0; ch < p.channelCount; ++ch)
            for (const auto& chain : p.channel(ch)->chains)
                if (chain->linear()) {
                    for (const auto& d : chain->frontEndDelays)
                        EXPECT_EQ(d->line.maxDelay >= p.phaseConfigs.kernelDelay() + p.largestLatency(), c.dynamics);
                }
        // The detector of the compressing band waits for the kernel's centre.
        if (c.dynamics) {
            ASSERT_TRUE(p.tarnBands[0]->delayInUse[0]);
            EXPECT_EQ(p.tarnBands[0]->alignmentDelays[0]->line.delay, p.phaseConfigs.kernelDelay());
        }
    }
}

// The restart a latency change asks for: the new mode or resolution is
// applied while the host does not process, then processing starts again with
// a reset.
TEST(TarnProcessorMemory, AModeOrResolutionChangeThroughARestartPlaysAsAFreshInstance) {
    constexpr float kZero = TarnParameters::ZeroLatency, kNatural = TarnParameters::NaturalPhase,
                    kLinear = TarnParameters::LinearPhase;
    struct Case {
        float fromMode, fromResolution, toMode, toResolution;
    };
    const Case cases[] = {{kLinear, TarnParameters::Maximum, kLinear, TarnParameters::Medium},
                          {kLinear, TarnParameters::Medium, kLinear, TarnParameters::VeryHigh},
                          {kLinear, TarnParameters::VeryHigh, kNatural, TarnParameters::VeryHigh},
                          {kZero, TarnParameters::High, kLinear, TarnParameters::High}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fromMode << "/" << c.fromResolution << " to " << c.toMode << "/"
                                        << c.toResolution);
        TarnProcessor changed(kStereo);
        configure(changed, c.fromResolution, c.fromMode);
        changed.hostAttached();
        changed.reset();
        play(changed, int(kPhase / kMemoryBlock), 3);
        set(changed.processingMode, c.toMode);
        set(changed.processingResolution, c.toResolution);
        changed.reset();

        TarnProcessor fresh(kStereo);
        configure(fresh, c.toResolution, c.toMode);
        fresh.hostAttached();
        fresh.reset();

        ASSERT_EQ(changed.latency.load(), fresh.latency.load());
        ASSERT_EQ(changed.reservedLatency, fresh.reservedLatency);
        ASSERT_EQ(changed.reservedBandLatency, fresh.reservedBandLatency);
        const int blocks = (2 * fresh.latency.load()) / kMemoryBlock + 200;
        const std::vector<float> a = play(changed, blocks, 5), b = play(fresh, blocks, 5);
        size_t differing = 0;
        for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
        EXPECT_EQ(differing, 0u);
        // The band's detector followed: the compressor acts alike in both.
        EXPECT_EQ(changed.tarnBands[0]->dynamicsActive, fresh.tarnBands[0]->dynamicsActive);
    }
}

// The band and side-chain cascades of every mode borrow the environment's
// two pairs of schedules and never need a third (which the audio thread
// would have to make).
TEST(TarnProcessorMemory, CascadesBorrowAtMostOnePairOfSchedules) {
    for (const float mode : {TarnParameters::ZeroLatency, TarnParameters::NaturalPhase, TarnParameters::LinearPhase}) {
        SCOPED_TRACE(mode);
        TarnProcessor p(kStereo);
        configure(p, TarnParameters::Low, mode);
        play(p, 40, 7);
        ASSERT_NE(p.environment->cascadeWork, nullptr);
        const auto& lender = static_cast<const ScheduleLender&>(*p.environment->cascadeWork);
        EXPECT_EQ(lender.lentCount, 0);
        EXPECT_GE(lender.mostLent, 1);
        EXPECT_LE(lender.mostLent, 2);
    }
}

// A rebuild on the builder thread that read Processing Mode before and after
// the host changed it leaves the graph aligned to the old mode's latency,
// which the blocks keep until the next rebuild: the reservation covers it, so
// the bypass stage's delays take that latency without allocating.
TEST(TarnProcessorMemory, TheReservationCoversTheLatencyTheGraphIsAlignedTo) {
    TarnProcessor linear(kStereo);
    configure(linear, TarnParameters::Medium);
    const int32_t aligned = linear.currentLatency();

    TarnProcessor p(kStereo);
    configure(p, TarnParameters::Medium, TarnParameters::ZeroLatency);
    play(p, 2, 1);
    ASSERT_LT(p.reservedLatency, aligned);
    // What the torn rebuild leaves, then the latency a deferred rebuild keeps.
    p.alignedLatency = aligned;
    p.reserveLatency();
    EXPECT_GE(p.reservedLatency, aligned);
    p.latency.store(aligned);

    std::vector<float> x(kMemoryBlock, 0.25f), y(kMemoryBlock), other(kMemoryBlock);
    const float* in[2] = {x.data(), x.data()};
    float* outs[2] = {y.data(), other.data()};
    testsupport::AllocationScope scope;
    for (int k = 0; k < 4; ++k) p.process(in, 2, outs, 2, kMemoryBlock, nullptr);
    EXPECT_EQ(scope.count(), 0u);
}

// Every band's magnitude responses read one table of the linear-phase grid:
// it follows rate and resolution changes, and reads as a table of their own.
TEST(TarnProcessorMemory, BandsShareOneGridTableThatFollowsRateAndResolution) {
    struct Step {
        float rate, resolution;
    };
    const Step steps[] = {{48000.0f, TarnParameters::Medium},
                          {96000.0f, TarnParameters::Medium},
                          {96000.0f, TarnParameters::Maximum},
                          {44100.0f, TarnParameters::Low}};
    TarnProcessor p(kStereo);
    configure(p, TarnParameters::Medium);
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.rate << " Hz, resolution " << step.resolution);
        p.environment->setSampleRate(step.rate);
        set(p.processingResolution, step.resolution);
        play(p, 2, 1);
        const int32_t points = p.phaseConfigs.configuration(1)->gridPoints();
        EXPECT_EQ(p.gridFrequencies.size, (points + 3) & ~3);
        for (int b = 0; b < 3; ++b) {
            EQMagnitudeResponse* shared = p.tarnBands[b]->staticMagnitude.get();
            ASSERT_NE(shared, nullptr);
            EXPECT_EQ(shared->shared, &p.gridFrequencies);
            EQMagnitudeResponse own(&p.phaseConfigs.grids[1], &p.tarnBands[b]->staticPrototype, p.gridScale());
            std::vector<float> a(size_t(own.table().size)), expected(a.size());
            shared->computePowers(0, a.data(), int32_t(a.size()));
            own.computePowers(0, expected.data(), int32_t(expected.size()));
            EXPECT_EQ(a, expected);
        }
    }
}

// Whether a pair's mid/side chains hold convolvers.
bool midSideConvolversBuilt(const TarnProcessor& p) {
    for (int c = 0; c < p.channelCount; ++c)
        for (int k = 2; k < 4; ++k)
            if (p.channel(c)->chains[k]->convolver) return true;
    return false;
}

// The mid/side paths' convolvers and delays exist only when a band uses a
// mid/side path that convolves; the delays then hold the two paths' latency.
TEST(TarnProcessorMemory, MidSidePathsAreReservedOnlyWhenABandUsesThem) {
    constexpr float kZero = TarnParameters::ZeroLatency, kNatural = TarnParameters::NaturalPhase,
                    kLinear = TarnParameters::LinearPhase;
    struct Case {
        float mode, placement;
        bool spectral, reserved;
    };
    const Case cases[] = {
        {kLinear, EQParameterSet::Stereo, false, false}, {kLinear, EQParameterSet::Left, false, false},
        {kLinear, EQParameterSet::Mid, false, true},     {kNatural, EQParameterSet::Stereo, false, false},
        {kNatural, EQParameterSet::Side, false, true},   {kZero, EQParameterSet::Mid, false, false},
        {kZero, EQParameterSet::Side, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", placement " << c.placement << ", spectral "
                                        << c.spectral);
        TarnProcessor p(kStereo);
        configure(p, TarnParameters::Medium, c.mode);
        set(p.bands[1].stereoPlacement, c.placement);
        set(p.bands[1].spectralEnabled, c.spectral ? 1.0f : 0.0f);
        play(p, 2, 1);
        EXPECT_EQ(p.midSideReserved, c.reserved);
        EXPECT_EQ(midSideConvolversBuilt(p), c.reserved);
        EXPECT_GE(p.reservedLatency, p.latency.load());
        EXPECT_GE(p.reservedLatency, p.largestLatency());
        // A second path (a left/right and a mid/side band) would not fit in a
        // reservation made without it.
        if (c.mode != kZero && !c.reserved) {
            set(p.bands[0].stereoPlacement, EQParameterSet::Left);
            set(p.bands[2].stereoPlacement, EQParameterSet::Mid);
            EXPECT_GT(p.latencySamples(48000.0), p.reservedLatency);
        }
    }
}

// A band that moves to Mid on a hosted processor reserved without mid/side
// paths: the convolvers and longer delays are made on the builder thread while
// the blocks play dry, as for a rebuild, and the audio thread neither
// allocates nor locks. Afterwards it reserves what an instance made with the
// Mid band reserves, and plays with the latency it reports.
TEST(TarnProcessorMemory, TheFirstMidSideBandGrowsTheReservationOffTheAudioThread) {
    for (const float mode : {TarnParameters::LinearPhase, TarnParameters::NaturalPhase}) {
        SCOPED_TRACE(mode);
        TarnProcessor p(kStereo);
        configure(p, TarnParameters::Low, mode);
        play(p, 2, 1); // the settings applied in place, before the builder exists
        p.hostAttached();
        play(p, 8, 1);
        ASSERT_FALSE(p.graphLent());
        ASSERT_FALSE(p.midSideReserved);
        const int32_t before = p.reservedLatency;

        std::vector<float> x(kMemoryBlock, 0.0f), y(kMemoryBlock), other(kMemoryBlock);
        const float* in[2] = {x.data(), x.data()};
        float* outs[2] = {y.data(), other.data()};
        const unsigned long long locks = threadLockCount();
        size_t allocations = 0;
        int lentBlocks = 0;
        bool back = false;
        {
            testsupport::AllocationScope scope;
            set(p.bands[1].stereoPlacement, EQParameterSet::Mid);
            const auto start = std::chrono::steady_clock::now();
            do {
                p.process(in, 2, outs, 2, kMemoryBlock, nullptr);
                back = !p.graphLent();
                if (!back) {
                    ++lentBlocks;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            } while (!back && std::chrono::steady_clock::now() - start < std::chrono::seconds(120));
            for (int k = 0; k < 16; ++k) p.process(in, 2, outs, 2, kMemoryBlock, nullptr);
            allocations = scope.count();
        }
        ASSERT_TRUE(back);
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(threadLockCount() - locks, 0u);
        EXPECT_GE(lentBlocks, 1);
        EXPECT_TRUE(p.midSideReserved);
        EXPECT_TRUE(midSideConvolversBuilt(p));
        EXPECT_GT(p.reservedLatency, before);
        EXPECT_EQ(p.latency.load(), p.latencySamples(48000.0));
        EXPECT_EQ(p.channel(0)->alignmentDelays[0]->line.delay, p.latency.load());

        TarnProcessor fresh(kStereo);
        configure(fresh, TarnParameters::Low, mode);
        set(fresh.bands[1].stereoPlacement, EQParameterSet::Mid);
        play(fresh, 2, 1);
        EXPECT_EQ(p.reservedLatency, fresh.reservedLatency);
        EXPECT_EQ(p.latency.load(), fresh.latency.load());
    }
}

} // namespace
