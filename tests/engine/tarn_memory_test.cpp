// What the processor reserves follows the mode and resolution in use, and a
// processor that changed resolution plays as one made at the new resolution.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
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
void setBands(TarnProcessor& p, float resolution, float mode) {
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

// The rate, then the bells.
void configure(TarnProcessor& p, float resolution, float mode = TarnParameters::LinearPhase) {
    p.environment->setSampleRate(48000.0f);
    setBands(p, resolution, mode);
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

// Configured, played a little, then hosted: rebuilds inside blocks go to the builder.
void startHosted(TarnProcessor& p, float resolution, float mode) {
    configure(p, resolution, mode);
    play(p, 2, 1);
    p.hostAttached();
    play(p, 8, 2);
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

// A state loaded before activation: the settings are in place when the rate
// builds the convolvers, and their queued changes then ask for the same
// build again, which keeps them. Each case plays as an instance that had the
// rate first.
TEST(TarnProcessorMemory, SettingsGivenBeforeTheRatePlayAsSettingsAppliedAfterIt) {
    constexpr float kNatural = TarnParameters::NaturalPhase, kLinear = TarnParameters::LinearPhase;
    struct Case {
        float mode, resolution;
        float firstRate; // a rate set before 48 kHz, with nothing played between (0: none)
    };
    const Case cases[] = {{kLinear, TarnParameters::Medium, 0.0f},
                          {kLinear, TarnParameters::Maximum, 0.0f},
                          {kNatural, TarnParameters::Low, 0.0f},
                          {kLinear, TarnParameters::Medium, 32000.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", resolution " << c.resolution << ", first rate "
                                        << c.firstRate);
        TarnProcessor loaded(kStereo);
        setBands(loaded, c.resolution, c.mode);
        if (c.firstRate > 0.0f) loaded.environment->setSampleRate(c.firstRate);
        loaded.environment->setSampleRate(48000.0f);
        loaded.reset();

        TarnProcessor fresh(kStereo);
        configure(fresh, c.resolution, c.mode);
        fresh.reset();

        ASSERT_EQ(loaded.latency.load(), fresh.latency.load());
        // A gain change halfway: the kernels cross-fade as configured.
        const int blocks = (2 * fresh.latency.load()) / kMemoryBlock + 200;
        std::vector<float> a = play(loaded, blocks, 5), b = play(fresh, blocks, 5);
        set(loaded.bands[1].gain, -3.0f);
        set(fresh.bands[1].gain, -3.0f);
        const std::vector<float> a2 = play(loaded, blocks, 6), b2 = play(fresh, blocks, 6);
        a.insert(a.end(), a2.begin(), a2.end());
        b.insert(b.end(), b2.begin(), b2.end());
        size_t differing = 0;
        for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
        EXPECT_EQ(differing, 0u);
    }
}

// A rebuild to the same settings mid-stream, after blocks played: the
// convolvers start afresh, so what they held of the earlier input is gone.
TEST(TarnProcessorMemory, ARebuildAfterPlayingForgetsTheEarlierInput) {
    TarnProcessor p(kStereo);
    configure(p, TarnParameters::Medium);
    play(p, 64, 3);
    set(p.processingMode, TarnParameters::ZeroLatency);
    set(p.processingMode, TarnParameters::LinearPhase);
    std::vector<float> x(kMemoryBlock, 0.0f), y(kMemoryBlock), other(kMemoryBlock);
    const float* in[2] = {x.data(), x.data()};
    float* outs[2] = {y.data(), other.data()};
    float largest = 0.0f;
    for (int k = 0; k < 8; ++k) {
        p.process(in, 2, outs, 2, kMemoryBlock, nullptr);
        for (float v : y) largest = std::max(largest, std::fabs(v));
    }
    EXPECT_EQ(largest, 0.0f);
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

// A band moving to Mid or Side on a hosted processor changes no latency, so
// no host restarts: the processor keeps equalizing through the change, with
// no block handed to the builder, played dry, allocating or locking.
TEST(TarnProcessorMemory, TheFirstMidSideBandKeepsEqualizingThroughTheChange) {
    struct Case {
        float mode, resolution, placement;
    };
    const Case cases[] = {{TarnParameters::LinearPhase, TarnParameters::Medium, EQParameterSet::Mid},
                          {TarnParameters::NaturalPhase, TarnParameters::Low, EQParameterSet::Side}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", placement " << c.placement);
        TarnProcessor p(kStereo);
        startHosted(p, c.resolution, c.mode);
        ASSERT_FALSE(p.graphLent());
        const int32_t lat = p.latency.load();

        // Past the latency, so that processed blocks follow the change.
        const int kBlocks = lat / kMemoryBlock + 12;
        std::mt19937 g(3);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        std::vector<float> x(size_t(kBlocks) * kMemoryBlock), left(x.size()), right(x.size());
        for (size_t i = 0; i < x.size(); ++i) x[i] = d(g);
        int lentBlocks = 0;
        const unsigned long long locks = threadLockCount();
        size_t allocations = 0;
        {
            testsupport::AllocationScope scope;
            set(p.bands[1].stereoPlacement, c.placement);
            for (int k = 0; k < kBlocks; ++k) {
                const float* in[2] = {x.data() + k * kMemoryBlock, x.data() + k * kMemoryBlock};
                float* outs[2] = {left.data() + k * kMemoryBlock, right.data() + k * kMemoryBlock};
                p.process(in, 2, outs, 2, kMemoryBlock, nullptr);
                if (p.graphLent()) ++lentBlocks;
            }
            allocations = scope.count();
        }
        EXPECT_EQ(lentBlocks, 0);
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(threadLockCount() - locks, 0u);
        EXPECT_EQ(p.latency.load(), lat);
        // The dry path would copy the input `lat` samples late, bit for bit;
        // the boosting bells make every processed block differ from it.
        for (int k = lat / kMemoryBlock + 1; k < kBlocks; ++k) {
            int same = 0;
            for (int i = k * kMemoryBlock; i < (k + 1) * kMemoryBlock; ++i) same += left[i] == x[i - lat];
            EXPECT_LT(same, kMemoryBlock / 2) << "block " << k;
        }
    }
}

// The latency lines hold exactly their largest delay and a block. Changes
// that keep the latency (a band turning dynamic, bands moving to Mid and
// Side) find every delay within its line, reached without allocating.
TEST(TarnProcessorMemory, LatencyLinesHoldEveryDelayTheChangesThatKeepTheLatencyReach) {
    struct Case {
        float mode, resolution;
    };
    const Case cases[] = {{TarnParameters::LinearPhase, TarnParameters::Medium},
                          {TarnParameters::LinearPhase, TarnParameters::High},
                          {TarnParameters::NaturalPhase, TarnParameters::Low}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", resolution " << c.resolution);
        TarnProcessor p(kStereo);
        startHosted(p, c.resolution, c.mode);
        const int32_t block = p.environment->maxBlockSize();
        const auto checkLines = [&](const char* step) {
            SCOPED_TRACE(step);
            const auto within = [&](const wave::DelayFilter* d) {
                if (!d) return;
                EXPECT_EQ(d->line.ringSize(), d->line.maxDelay + block);
                EXPECT_LE(d->line.delay, d->line.maxDelay);
            };
            for (const auto& band : p.tarnBands)
                for (const auto& d : band->alignmentDelays) within(d.get());
            for (int ch = 0; ch < p.channelCount; ++ch) {
                for (const auto& d : p.channel(ch)->alignmentDelays) within(d.get());
                for (const auto& chain : p.channel(ch)->chains)
                    for (const auto& d : chain->frontEndDelays) within(d.get());
            }
        };
        checkLines("before");
        struct Change {
            const char* what;
            AbstractPluginParameter* parameter;
            float value;
        };
        const Change changes[] = {{"dynamic", &p.bands[1].dynamicRange, -12.0f},
                                  {"mid", &p.bands[2].stereoPlacement, float(EQParameterSet::Mid)},
                                  {"side", &p.bands[0].stereoPlacement, float(EQParameterSet::Side)}};
        std::mt19937 g(3);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        std::vector<float> x(kMemoryBlock), y(kMemoryBlock), other(kMemoryBlock);
        const float* in[2] = {x.data(), x.data()};
        float* outs[2] = {y.data(), other.data()};
        for (const Change& change : changes) {
            const int32_t lat = p.latency.load();
            {
                testsupport::AllocationScope scope;
                set(*change.parameter, change.value);
                for (int k = 0; k < lat / kMemoryBlock + 4; ++k) {
                    for (float& v : x) v = d(g);
                    p.process(in, 2, outs, 2, kMemoryBlock, nullptr);
                }
                EXPECT_EQ(scope.count(), 0u) << change.what;
            }
            EXPECT_FALSE(p.graphLent()) << change.what;
            EXPECT_EQ(p.latency.load(), lat) << change.what;
            checkLines(change.what);
        }
    }
}

// A band joining or leaving the spectral path between rebuilds (Linear Phase,
// or another band already spectral) changes no latency: the responses it
// switches to are made with the rebuild, and the switch allocates nothing.
TEST(TarnProcessorMemory, SpectralSwitchesBetweenRebuildsAllocateNothing) {
    struct Case {
        float mode, resolution;
        bool otherSpectral;
    };
    const Case cases[] = {{TarnParameters::LinearPhase, TarnParameters::Medium, false},
                          {TarnParameters::LinearPhase, TarnParameters::High, true},
                          {TarnParameters::ZeroLatency, TarnParameters::Low, true},
                          {TarnParameters::NaturalPhase, TarnParameters::Low, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", resolution " << c.resolution);
        TarnProcessor p(kStereo);
        if (c.otherSpectral) set(p.bands[0].spectralEnabled, 1);
        startHosted(p, c.resolution, c.mode);
        const int32_t lat = p.latency.load();
        set(p.bands[1].dynamicRange, -6.0f);
        play(p, 2, 3);
        std::vector<float> x(kMemoryBlock, 0.25f), y(kMemoryBlock), other(kMemoryBlock);
        const float* in[2] = {x.data(), x.data()};
        float* outs[2] = {y.data(), other.data()};
        for (const float spectral : {1.0f, 0.0f, 1.0f}) {
            SCOPED_TRACE(spectral);
            size_t allocations = 0;
            {
                testsupport::AllocationScope scope;
                set(p.bands[1].spectralEnabled, spectral);
                for (int k = 0; k < 4; ++k) p.process(in, 2, outs, 2, kMemoryBlock, nullptr);
                allocations = scope.count();
            }
            EXPECT_EQ(p.tarnBands[1]->spectralActive, spectral != 0.0f);
            EXPECT_EQ(allocations, 0u);
            EXPECT_FALSE(p.graphLent());
            EXPECT_EQ(p.latency.load(), lat);
        }
    }
}

// On the longest grid a band's magnitudes keep a window of their newest
// values. Through a redesign after a gain change (spread over many blocks),
// the kernels of the channel pair read them in step: the first moves the
// window of an unchanged band back to the grid's start once, and the second
// finds every value the first asked for.
TEST(TarnProcessorMemory, PairedKernelsFindEveryBandValueInTheMagnitudeWindow) {
    TarnProcessor p(kStereo);
    configure(p, TarnParameters::Maximum);
    play(p, 1, 1);
    const int32_t points = p.phaseConfigs.configuration(1)->gridPoints();
    const int32_t updateBlocks = p.phaseConfigs.configuration(1)->kernelLength / kMemoryBlock;
    play(p, updateBlocks, 1);
    uint64_t before[3];
    for (int b = 0; b < 3; ++b) before[b] = p.tarnBands[b]->staticMagnitude->windowRestarts;
    set(p.bands[1].gain, -3.0f);
    play(p, updateBlocks, 2);
    for (int b = 0; b < 3; ++b) {
        const EQMagnitudeResponse& m = *p.tarnBands[b]->staticMagnitude;
        EXPECT_LT(m.powerCache.size, points) << b;
        EXPECT_EQ(m.cachedCount, m.cachedLimit) << b;
        EXPECT_EQ(m.windowRestarts - before[b], b == 1 ? 0u : 1u) << b;
    }
}

// The latency delays and front-end delays of one signal share a ring. From
// the smallest reservation, the changes that put those lines to work
// (spectral bands on the input and the side chain, a solo, the pair parting,
// bands moving to Mid and Side) play every line and output as an instance
// whose lines keep their own samples, and allocate nothing.
TEST(TarnProcessorMemory, DelayLinesOnASharedRingPlayAsLinesOfTheirOwn) {
    const float resolutions[] = {TarnParameters::Low, TarnParameters::High};
    for (const float resolution : resolutions) {
        SCOPED_TRACE(resolution);
        TarnProcessor shared(kStereo), own(kStereo);
        for (int ch = 0; ch < own.channelCount; ++ch) own.channel(ch)->leaveDelayRings();
        TarnProcessor* both[2] = {&shared, &own};
        for (TarnProcessor* p : both) startHosted(*p, resolution, TarnParameters::LinearPhase);
        const auto lines = [](TarnProcessor& p) {
            std::vector<wave::DelayFilter*> list;
            for (int ch = 0; ch < p.channelCount; ++ch) {
                for (const auto& d : p.channel(ch)->alignmentDelays) list.push_back(d.get());
                for (const auto& chain : p.channel(ch)->chains)
                    for (const auto& d : chain->frontEndDelays) list.push_back(d.get());
            }
            return list;
        };
        struct Change {
            const char* what;
            void (*apply)(TarnProcessor&);
            bool keepsLatency;
        };
        const Change changes[] = {
            {"spectral",
             [](TarnProcessor& p) { set(p.bands[1].dynamicRange, -8.0f), set(p.bands[1].spectralEnabled, 1); }, true},
            {"spectral on the side chain",
             [](TarnProcessor& p) {
                 set(p.bands[2].dynamicRange, 6.0f);
                 set(p.bands[2].externalSideChain, 1);
                 set(p.bands[2].dynamicsAuto, 0);
                 set(p.bands[2].spectralEnabled, 1);
             },
             true},
            {"solo", [](TarnProcessor& p) { set(p.bands[0].solo, 1); }, true},
            {"parting",
             [](TarnProcessor& p) { set(p.bands[0].solo, 0), set(p.bands[2].stereoPlacement, EQParameterSet::Left); },
             true},
            {"mid", [](TarnProcessor& p) { set(p.bands[2].stereoPlacement, EQParameterSet::Mid); }, false},
            {"side", [](TarnProcessor& p) { set(p.bands[0].stereoPlacement, EQParameterSet::Side); }, true}};
        std::mt19937 g(11);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        std::vector<std::vector<float>> x(4, std::vector<float>(kMemoryBlock));
        std::vector<float> y[2][2];
        for (auto& pair : y)
            for (auto& v : pair) v.resize(kMemoryBlock);
        const float* in[4] = {x[0].data(), x[1].data(), x[2].data(), x[3].data()};
        for (const Change& change : changes) {
            SCOPED_TRACE(change.what);
            const int32_t lat = shared.latency.load();
            for (TarnProcessor* p : both) change.apply(*p);
            size_t allocations = 0;
            for (int k = 0; k < lat / kMemoryBlock + 8; ++k) {
                for (auto& channel : x)
                    for (float& v : channel) v = d(g);
                for (int i = 0; i < 2; ++i) {
                    float* outs[2] = {y[i][0].data(), y[i][1].data()};
                    testsupport::AllocationScope scope;
                    both[i]->process(in, 4, outs, 2, kMemoryBlock, nullptr);
                    if (i == 0) allocations += scope.count();
                }
                ASSERT_EQ(y[0][0], y[1][0]) << "block " << k;
                ASSERT_EQ(y[0][1], y[1][1]) << "block " << k;
                const std::vector<wave::DelayFilter*> a = lines(shared), b = lines(own);
                ASSERT_EQ(a.size(), b.size());
                for (size_t i = 0; i < a.size(); ++i) {
                    if (!a[i] || !b[i]) {
                        ASSERT_EQ(a[i], b[i]);
                        continue;
                    }
                    const bool ran = a[i]->producedTick == shared.environment->tickCount;
                    ASSERT_EQ(ran, b[i]->producedTick == own.environment->tickCount) << "line " << i;
                    if (ran) {
                        ASSERT_TRUE(
                            std::equal(a[i]->current->data, a[i]->current->data + kMemoryBlock, b[i]->current->data))
                            << "line " << i << ", block " << k;
                    }
                }
            }
            EXPECT_EQ(allocations, 0u);
            EXPECT_FALSE(shared.graphLent());
            if (change.keepsLatency) { EXPECT_EQ(shared.latency.load(), lat); }
        }
        // The input's latency delay ran on its shared ring.
        const wave::DelayFilter& input = *shared.channel(0)->alignmentDelays[0];
        EXPECT_NE(input.line.sharedRing, nullptr);
        EXPECT_EQ(input.line.delay, shared.latency.load());
        EXPECT_EQ(input.producedTick, shared.environment->tickCount);
    }
}

// The bypass stage's dry lines read the input's ring. Through a bypass,
// blocks of two slices, a host giving one channel of two (the graph then
// writes the second ring alone) and a bypass ended inside a block (its later
// slice finds the graph's input behind the host's), every output and line
// plays as in an instance whose lines keep their own samples.
TEST(TarnProcessorMemory, DryLinesOnTheInputRingPlayAsLinesOfTheirOwn) {
    TarnProcessor shared(kStereo), own(kStereo);
    for (int ch = 0; ch < own.channelCount; ++ch) own.channel(ch)->leaveDelayRings();
    TarnProcessor* both[2] = {&shared, &own};
    constexpr uint8_t kBypassController = 20;
    for (TarnProcessor* p : both) {
        configure(*p, TarnParameters::Low);
        p->controllerMapping->assign(kBypassController, p->bypass.index);
    }
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_NE(shared.bypassProcessor->dryDelays[ch]->sharedRing, nullptr);
        EXPECT_EQ(own.bypassProcessor->dryDelays[ch]->sharedRing, nullptr);
    }
    const int32_t lat = shared.latency.load();
    ASSERT_GT(lat, 2 * kMemoryBlock);
    // bypassAt: the controller's offset in the first block (-1: none).
    struct Step {
        const char* what;
        int blocks, size, outputs, bypassAt;
        bool bypass;
    };
    const int crossfade = 48000 / 20 / (2 * kMemoryBlock) + 2;
    const Step steps[] = {
        {"playing", 4, kMemoryBlock, 2, -1, false},
        {"one channel", 2, kMemoryBlock, 1, -1, false},
        {"bypassed", crossfade + 4, 2 * kMemoryBlock, 2, 0, true},
        {"ended inside a block", lat / kMemoryBlock + crossfade + 4, 2 * kMemoryBlock, 2, kMemoryBlock, false}};
    std::mt19937 g(12);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<std::vector<float>> x(2, std::vector<float>(2 * kMemoryBlock));
    std::vector<float> y[2][2];
    for (auto& pair : y)
        for (auto& v : pair) v.resize(2 * kMemoryBlock);
    const float* in[2] = {x[0].data(), x[1].data()};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (int k = 0; k < step.blocks; ++k) {
            for (auto& channel : x)
                for (float& v : channel) v = d(g);
            for (int i = 0; i < 2; ++i) {
                if (k == 0 && step.bypassAt >= 0) {
                    const uint8_t cc[4] = {0xB0, kBypassController, uint8_t(step.bypass ? 127 : 0), 0};
                    both[i]->midiInputQueue_.pushMidiEvent(cc, step.bypassAt);
                }
                float* outs[2] = {y[i][0].data(), y[i][1].data()};
                both[i]->process(in, 2, outs, step.outputs, step.size, nullptr);
            }
            for (int ch = 0; ch < step.outputs; ++ch) ASSERT_EQ(y[0][ch], y[1][ch]) << "block " << k;
            for (int ch = 0; ch < 2; ++ch) {
                const wave::DelayFilter& a = *shared.channel(ch)->alignmentDelays[0];
                const wave::DelayFilter& b = *own.channel(ch)->alignmentDelays[0];
                ASSERT_EQ(a.producedTick == shared.environment->tickCount,
                          b.producedTick == own.environment->tickCount);
                if (a.producedTick == shared.environment->tickCount) {
                    ASSERT_TRUE(std::equal(a.current->data, a.current->data + kMemoryBlock, b.current->data))
                        << "channel " << ch << ", block " << k;
                }
            }
        }
    }
    // Each line left its ring where the ring was to hold other samples than its own.
    for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(shared.bypassProcessor->dryDelays[ch]->sharedRing, nullptr);
}

} // namespace
