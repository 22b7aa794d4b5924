// Natural Phase, Linear Phase, spectral dynamics and the display stream as
// the whole processor runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include "engine/band_mappings.h"
#include "engine/tarn_display.h"
#include "engine/tarn_channel.h"
#include "engine/tarn_processor.h"
#include "engine/tarn_setup.h"
#include "support/alloc_counter.h"
#include "engine/tarn_test_values.h"
#include <numbers>

namespace {

using namespace tarntest;

// Two channels of noise, one after the other from one generator.
void phasePairNoise(std::vector<float> (&x)[2], size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    for (auto& c : x) {
        c.resize(n);
        for (float& v : c) v = u(rng);
    }
}

struct ProcessorPhaseRig {
    explicit ProcessorPhaseRig(float rate = 48000.0f) : p(kStereo) { p.environment->setSampleRate(rate); }

    void set(AbstractPluginParameter& q, float v) { q.setValue(v, 0); }
    void mode(float m, float resolution = TarnParameters::Medium) {
        set(p.processingMode, m);
        set(p.processingResolution, resolution);
    }
    void bell(int b, float hz, float db, float q = 1.0f, float placement = EQParameterSet::Stereo) {
        EQParameterSet& s = p.bands[b];
        set(s.used, 1);
        set(s.shape, 0);
        set(s.frequency, std::log2(hz));
        set(s.gain, db);
        set(s.q, qUnwarp(q));
        set(s.stereoPlacement, placement);
    }

    // The same signal into both channels; channel 0 comes back.
    std::vector<float> run(const std::vector<float>& x, int block = 256) {
        std::vector<float> y(x.size()), other(x.size());
        for (size_t at = 0; at < x.size(); at += size_t(block)) {
            const int n = int(std::min(x.size() - at, size_t(block)));
            const float* in[2] = {x.data() + at, x.data() + at};
            float* out[2] = {y.data() + at, other.data() + at};
            p.process(in, 2, out, 2, n, nullptr);
        }
        return y;
    }
    void silence(int samples) { run(std::vector<float>(size_t(samples), 0.0f)); }
    // Spectral bells spread from 40 Hz by factors of 1.26 over 24 bands.
    void spectralBells(int bands) {
        for (int b = 0; b < bands; ++b) {
            bell(b, 40.0f * std::pow(1.26f, float(b * 24 / bands)), 6.0f);
            set(p.bands[b].dynamicRange, -6.0f);
            set(p.bands[b].threshold, 0.2f);
            set(p.bands[b].spectralEnabled, 1.0f);
        }
    }
    // Block k of a two-channel signal into y.
    void pairBlock(const std::vector<float> (&x)[2], std::vector<float> (&y)[2], int k, int block) {
        const size_t at = size_t(k * block);
        const float* in[2] = {x[0].data() + at, x[1].data() + at};
        float* out[2] = {y[0].data() + at, y[1].data() + at};
        p.process(in, 2, out, 2, block, nullptr);
    }

    // Until every convolver in the road has designed its kernel from the
    // current settings and faded it in.
    void settle() {
        silence(1024);
        int32_t longest = 0;
        for (int c = 0; c < p.channelCount; ++c)
            for (auto& chain : p.channel(c)->chains) {
                if (!chain->convolving) continue;
                PhaseChainKernel& kernel = *chain->convolver->kernel;
                const auto busy = [&] {
                    return !kernel.continuous &&
                           (kernel.updateRequested || kernel.updateList.progress < kernel.updateList.totalUnits);
                };
                for (int i = 0; i < 600 && busy(); ++i) silence(1024);
                ASSERT_FALSE(busy()) << "kernel never published";
                longest = std::max(longest, 2 * chain->convolver->configuration->partition->fftSize() +
                                                kernel.crossfadeSamples() + 4096);
            }
        silence(longest + p.latency.load());
    }
    std::vector<float> impulseResponse(int length) {
        std::vector<float> x(size_t(length), 0.0f);
        x[0] = 1.0f;
        return run(x);
    }

    TarnProcessor p;
};

void expectProcessorPureDelay(const std::vector<float>& y, int latency) {
    ASSERT_GT(int(y.size()), latency);
    EXPECT_NEAR(y[size_t(latency)], 1.0, 1e-3);
    float worst = 0.0f;
    int at = -1;
    for (int i = 0; i < int(y.size()); ++i)
        if (i != latency && std::fabs(y[size_t(i)]) > worst) {
            worst = std::fabs(y[size_t(i)]);
            at = i;
        }
    EXPECT_LE(worst, 1e-4) << "at sample " << at;
}

std::complex<double> dft(const std::vector<float>& h, double w) {
    std::complex<double> acc = 0.0;
    for (size_t n = 0; n < h.size(); ++n) acc += double(h[n]) * std::polar(1.0, -w * double(n));
    return acc;
}

// Amplitude of the component at hz in x[from..].
double toneAmplitude(const std::vector<float>& x, size_t from, double hz, double rate) {
    std::complex<double> acc = 0.0;
    for (size_t n = from; n < x.size(); ++n)
        acc += double(x[n]) * std::polar(1.0, -2 * std::numbers::pi * hz * double(n) / rate);
    return 2.0 * std::abs(acc) / double(x.size() - from);
}

std::string displayBlock(TarnProcessor& p, bool productBlock) {
    std::ostringstream out;
    BinaryDataWriter writer(&out);
    if (productBlock)
        p.writeDisplayData(writer);
    else
        p.GenericPluginProcessor::writeDisplayData(writer);
    return out.str();
}

} // namespace

TEST(TarnProcessorPhase, ImpulseComesOutAtTheReportedLatency) {
    struct Case {
        float mode, resolution, rate;
        bool midSide; // flat Left and Mid bells: a left/right and a mid/side path
        int32_t latency;
    };
    const Case cases[] = {{TarnParameters::NaturalPhase, TarnParameters::Medium, 48000.0f, false, 320},
                          {TarnParameters::LinearPhase, TarnParameters::Medium, 48000.0f, false, 5120},
                          {TarnParameters::LinearPhase, TarnParameters::Low, 48000.0f, false, 3072},
                          {TarnParameters::LinearPhase, TarnParameters::Medium, 96000.0f, false, 10240},
                          {TarnParameters::NaturalPhase, TarnParameters::Medium, 48000.0f, true, 640},
                          {TarnParameters::LinearPhase, TarnParameters::Medium, 48000.0f, true, 10240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " resolution " << c.resolution << " at " << c.rate
                                        << (c.midSide ? " with mid/side" : ""));
        ProcessorPhaseRig r(c.rate);
        r.mode(c.mode, c.resolution);
        if (c.midSide) {
            r.bell(0, 1000.0f, 0.0f, 1.0f, EQParameterSet::Left);
            r.bell(1, 2000.0f, 0.0f, 1.0f, EQParameterSet::Mid);
        }
        r.settle();
        ASSERT_EQ(r.p.latency.load(), c.latency);
        expectProcessorPureDelay(r.impulseResponse(2 * c.latency + 1000), c.latency);
    }
}

TEST(TarnProcessorPhase, NaturalPhaseBellMatchesItsAnalogPrototype) {
    const float rate = 48000.0f;
    AnalogFilterPrototype analog;
    setupBandPrototype(AnalogFilterPrototype::Bell, 1.0f, 6.0f, 1.0f, 10000.0f, analog, 640.0f);
    // Worst deviation in dB from the analog design, 20 Hz to 20 kHz.
    const auto worstError = [&](float mode) {
        ProcessorPhaseRig r(rate);
        r.mode(mode);
        r.bell(0, 10000.0f, 6.0f);
        r.settle();
        const std::vector<float> h = r.impulseResponse(8192 + r.p.latency.load());
        double worst = 0.0;
        for (int k = 0; k <= 360; ++k) {
            const double hz = 20.0 * std::pow(1000.0, k / 360.0);
            const double got = 20.0 * std::log10(std::abs(dft(h, 2 * std::numbers::pi * hz / rate)));
            worst = std::max(worst, std::fabs(got - 10.0 * std::log10(analog.power(float(hz)))));
        }
        return worst;
    };
    EXPECT_LE(worstError(TarnParameters::NaturalPhase), 0.1);
    // The biquads alone are further off near the top: the correction does the work.
    EXPECT_GT(worstError(TarnParameters::ZeroLatency), 0.1);
}

TEST(TarnProcessorPhase, LinearPhaseBellIsSymmetricAboutTheLatency) {
    ProcessorPhaseRig r;
    r.mode(TarnParameters::LinearPhase);
    r.bell(0, 1000.0f, 9.0f, 2.0f);
    r.settle();
    const int latency = r.p.latency.load();
    ASSERT_EQ(latency, 5120);
    const std::vector<float> y = r.impulseResponse(2 * latency + 2);
    float peak = 0.0f;
    for (float v : y) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(y[size_t(latency)], peak, 1e-6);
    EXPECT_GT(peak, 1.0f);
    for (int k = 1; k < latency; ++k) ASSERT_NEAR(y[size_t(latency - k)], y[size_t(latency + k)], 1e-4 * peak) << k;
}

TEST(TarnProcessorPhase, LeavingLinearPhaseDropsItsConfigurationUnlessASpectralBandKeepsIt) {
    ProcessorPhaseRig r;
    r.mode(TarnParameters::LinearPhase);
    r.bell(0, 1000.0f, 3.0f);
    r.silence(256);
    EXPECT_TRUE(r.p.phaseConfigs.hasLinearPhase());
    EXPECT_TRUE(r.p.channel(0)->chains[1]->convolving);
    r.set(r.p.processingMode, TarnParameters::ZeroLatency);
    r.silence(256);
    EXPECT_FALSE(r.p.phaseConfigs.hasLinearPhase());
    EXPECT_EQ(r.p.channel(0)->chains[1]->convolver, nullptr);
    EXPECT_EQ(r.p.latency.load(), 0);

    r.set(r.p.processingMode, TarnParameters::LinearPhase);
    r.set(r.p.bands[0].dynamicRange, -6.0f);
    r.set(r.p.bands[0].spectralEnabled, 1);
    r.set(r.p.processingMode, TarnParameters::ZeroLatency);
    r.silence(256);
    EXPECT_TRUE(r.p.phaseConfigs.hasLinearPhase());
    EXPECT_TRUE(r.p.channel(0)->chains[1]->convolving);
    EXPECT_EQ(r.p.latency.load(), 5120);
}

TEST(TarnProcessorPhase, DynamicLinearPhaseKernelsFollowTheGainWithoutAllocating) {
    ProcessorPhaseRig r;
    r.mode(TarnParameters::LinearPhase, TarnParameters::Low);
    r.bell(0, 1000.0f, 0.0f);
    r.set(r.p.bands[0].dynamicsAuto, 0);
    r.set(r.p.bands[0].threshold, thresholdUnwarp((-30.0f + 90.0f) / 90.0f));
    r.settle();
    // The band turns dynamic on its own, without any other change.
    r.set(r.p.bands[0].dynamicRange, -12.0f);
    r.silence(256);
    TarnProcessor::TarnChannel::BandChain& chain = *r.p.channel(0)->chains[1];
    ASSERT_TRUE(chain.convolving);
    ASSERT_TRUE(chain.convolver->kernel->continuous);
    std::vector<float> x(size_t(48000 * 2));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.7f * float(std::sin(2 * std::numbers::pi * 1000.0 * double(i) / 48000.0));
    // Warm up the compander; then count kernel versions over two seconds.
    r.run(x);
    int published = 0;
    int32_t slot = chain.convolver->kernel->currentSlot;
    std::vector<float> y(x.size()), other(x.size());
    size_t allocations = 0;
    {
        testsupport::AllocationScope scope;
        for (size_t at = 0; at + 256 <= x.size(); at += 256) {
            const float* in[2] = {x.data() + at, x.data() + at};
            float* out[2] = {y.data() + at, other.data() + at};
            r.p.process(in, 2, out, 2, 256, nullptr);
            if (chain.convolver->kernel->currentSlot != slot) {
                slot = chain.convolver->kernel->currentSlot;
                ++published;
            }
        }
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GE(published, 4);
    // The loud tone inside the band is turned down by the kernel.
    EXPECT_LT(toneAmplitude(y, y.size() / 2, 1000.0, 48000.0), 0.7 * std::pow(10.0, -3.0 / 20.0));
}

TEST(TarnProcessorPhase, BadInputSampleLeavesTheOutputWithinTheLatencyAndOneBlock) {
    // A NaN and an infinite sample in one block. Zero Latency recovers in
    // the next block; the paths with latency must not hold the bad samples
    // for longer than it takes them to reach the output, plus that block.
    struct Case {
        float mode, resolution, rate;
    };
    const Case cases[] = {{TarnParameters::ZeroLatency, TarnParameters::Medium, 48000.0f},
                          {TarnParameters::NaturalPhase, TarnParameters::Medium, 48000.0f},
                          {TarnParameters::LinearPhase, TarnParameters::Low, 48000.0f},
                          {TarnParameters::LinearPhase, TarnParameters::Medium, 48000.0f},
                          {TarnParameters::LinearPhase, TarnParameters::Medium, 96000.0f}};
    constexpr int kBlock = 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " resolution " << c.resolution << " at " << c.rate);
        ProcessorPhaseRig r(c.rate);
        r.mode(c.mode, c.resolution);
        r.bell(0, 1000.0f, 4.0f);
        r.bell(1, 300.0f, -3.0f, 1.0f, EQParameterSet::Mid);
        r.bell(2, 4000.0f, 0.0f); // dynamic: its compander hears the bad samples
        r.set(r.p.bands[2].dynamicRange, -12.0f);
        r.set(r.p.bands[2].dynamicsAuto, 0);
        r.set(r.p.bands[2].threshold, thresholdUnwarp((-40.0f + 90.0f) / 90.0f));
        r.settle();
        const int32_t latency = r.p.latency.load();
        const int blocks = (2 * latency) / kBlock + 40;
        std::vector<float> x(size_t(blocks * kBlock));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] =
                0.5f * float(std::sin(2 * std::numbers::pi * 4000.0 * double(i) / c.rate) + std::sin(0.37 * double(i)));
        const size_t bad = 3 * kBlock + 17;
        x[bad] = std::numeric_limits<float>::quiet_NaN();
        x[bad + 100] = std::numeric_limits<float>::infinity();
        std::vector<float> y(x.size()), other(x.size());
        size_t allocations = 0;
        {
            testsupport::AllocationScope scope;
            for (size_t at = 0; at < x.size(); at += kBlock) {
                const float* in[2] = {x.data() + at, x.data() + at};
                float* out[2] = {y.data() + at, other.data() + at};
                r.p.process(in, 2, out, 2, kBlock, nullptr);
            }
            allocations = scope.count();
        }
        EXPECT_EQ(allocations, 0u);
        size_t lastBad = 0;
        for (size_t i = 0; i < y.size(); ++i)
            if (!std::isfinite(y[i]) || !std::isfinite(other[i])) lastBad = i;
        // The block that held the bad samples ends at the latency plus one block.
        const size_t bound = (bad / kBlock + 1) * kBlock + size_t(latency);
        EXPECT_LT(lastBad, bound) << "latency " << latency;
        // The signal comes back, not silence.
        double energy = 0.0;
        for (size_t i = bound; i < y.size(); ++i) energy += double(y[i]) * y[i];
        EXPECT_GT(energy / double(y.size() - bound), 0.01);
    }
}

TEST(TarnProcessorSpectral, OnlyTheToneAboveTheThresholdIsReduced) {
    const double rate = 48000.0;
    ProcessorPhaseRig r;
    r.bell(0, 1000.0f, 0.0f, 0.5f);
    r.set(r.p.bands[0].dynamicRange, -12.0f);
    r.set(r.p.bands[0].dynamicsAuto, 0);
    r.set(r.p.bands[0].threshold, thresholdUnwarp((-30.0f + 90.0f) / 90.0f));
    r.set(r.p.bands[0].spectralEnabled, 1);
    r.silence(256);
    ASSERT_TRUE(r.p.tarnBands[0]->spectralActive);
    ASSERT_TRUE(r.p.channel(0)->chains[1]->convolving);
    const double loud = 0.5, quiet = 0.003; // -6 and about -50 dB
    std::vector<float> x(size_t(rate * 4));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(loud * std::sin(2 * std::numbers::pi * 700.0 * double(i) / rate) +
                     quiet * std::sin(2 * std::numbers::pi * 1400.0 * double(i) / rate));
    // The last second is counted: analysis and kernel updates allocate nothing.
    const size_t counted = size_t(rate);
    std::vector<float> y = r.run(std::vector<float>(x.begin(), x.end() - std::ptrdiff_t(counted)));
    y.resize(x.size());
    std::vector<float> other(x.size());
    {
        testsupport::AllocationScope scope;
        for (size_t at = x.size() - counted; at < x.size(); at += 256) {
            const float* in[2] = {x.data() + at, x.data() + at};
            float* out[2] = {y.data() + at, other.data() + at};
            r.p.process(in, 2, out, 2, int(std::min<size_t>(256, x.size() - at)), nullptr);
        }
        EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_GT(r.p.channel(0)->chains[1]->frontEnds[0]->framesAnalysed, 0);
    const size_t from = size_t(rate * 3);
    const double loudDb = 20.0 * std::log10(toneAmplitude(y, from, 700.0, rate) / loud);
    const double quietDb = 20.0 * std::log10(toneAmplitude(y, from, 1400.0, rate) / quiet);
    EXPECT_LT(loudDb, -3.0);
    EXPECT_LT(std::fabs(quietDb), 0.5);
}

// Spectral bands whose bins cover parts of the grid, designed with and
// without the kept product of the bands that read no bin at a point, while
// a gain is automated (inside designs too), a band moves, its bins change
// and a band leaves the spectral terms and comes back: the same bits.
TEST(TarnProcessorSpectral, KeptQuietProductDesignsTheSameKernels) {
    struct Case {
        const char* name;
        float mode, resolution;
        int bands;
    };
    const Case cases[] = {{"zero latency, 24 bands", TarnParameters::ZeroLatency, TarnParameters::Medium, 24},
                          {"linear phase, 6 bands", TarnParameters::LinearPhase, TarnParameters::Low, 6}};
    const int blocks = 240, block = 256;
    std::vector<float> x[2];
    phasePairNoise(x, size_t(blocks * block), 5);
    for (const Case& c : cases) {
        std::vector<float> y[2][2];
        uint64_t reused[2] = {};
        for (int pass = 0; pass < 2; ++pass) {
            ProcessorPhaseRig r;
            r.mode(c.mode, c.resolution);
            r.spectralBells(c.bands);
            for (auto& v : y[pass]) v.resize(x[0].size());
            for (int k = 0; k < blocks; ++k) {
                if (k >= 40 && k < 80) r.set(r.p.bands[1].gain, 6.0f + 4.0f * std::sin(0.3f * float(k)));
                if (k == 100) r.set(r.p.bands[0].frequency, std::log2(900.0f));
                if (k == 130) r.set(r.p.bands[2].spectralDensity, 0.9f);
                if (k == 160) r.set(r.p.bands[3].spectralEnabled, 0.0f);
                if (k == 190) r.set(r.p.bands[3].spectralEnabled, 1.0f);
                for (int ch = 0; ch < r.p.channelCount; ++ch)
                    for (auto& chain : r.p.channel(ch)->chains)
                        if (chain->response) chain->response->reuseQuietProduct = pass == 0;
                r.pairBlock(x, y[pass], k, block);
            }
            for (int ch = 0; ch < r.p.channelCount; ++ch)
                for (auto& chain : r.p.channel(ch)->chains)
                    if (chain->response) reused[pass] += chain->response->pointsFromQuietProduct;
        }
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < y[0][ch].size(); ++i)
                ASSERT_EQ(y[0][ch][i], y[1][ch][i]) << c.name << " " << ch << " " << i;
        EXPECT_GT(reused[0], 0u) << c.name;
        EXPECT_EQ(reused[1], 0u) << c.name;
    }
}

TEST(TarnProcessorDisplay, ProductBlockFollowsTheBaseBlock) {
    ProcessorPhaseRig r;
    r.bell(0, 1000.0f, 0.0f, 1.0f, EQParameterSet::Left);
    r.silence(256);
    // The base block hands on what arrived since the last read: read it out first.
    displayBlock(r.p, false);
    const std::string base = displayBlock(r.p, false);
    std::string full = displayBlock(r.p, true);
    ASSERT_EQ(full.size(), base.size() + 4);
    EXPECT_EQ(full.compare(0, base.size(), base), 0);
    EXPECT_EQ(full.substr(base.size()), std::string(4, '\0'));

    // One spectral Left band in Zero Latency at resolution Low.
    r.set(r.p.processingResolution, TarnParameters::Low);
    r.set(r.p.bands[0].dynamicRange, -6.0f);
    r.set(r.p.bands[0].spectralEnabled, 1);
    r.silence(4096);
    ASSERT_EQ(r.p.latency.load(), 3072);
    const int32_t bins = r.p.tarnBands[0]->analyzer->binCount.load();
    ASSERT_GE(bins, 4);
    displayBlock(r.p, false);
    const size_t baseSize = displayBlock(r.p, false).size();
    full = displayBlock(r.p, true);
    const std::string product = full.substr(baseSize);
    ASSERT_EQ(product.size(), size_t(4 + 52 + 4 * bins));
    int32_t count = 0, index = -1, recordBins = 0;
    float latencyMs = 0.0f;
    std::memcpy(&count, product.data(), 4);
    std::memcpy(&index, product.data() + 4, 4);
    std::memcpy(&latencyMs, product.data() + 8, 4);
    std::memcpy(&recordBins, product.data() + 4 + 32, 4);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(index, 0);
    EXPECT_NEAR(latencyMs, (1536 + 0.4) * 999.99994 / 48000.0, 1e-4);
    EXPECT_EQ(recordBins, bins);
}

TEST(TarnProcessorDisplay, ThePluginReadsBackWhatTheProcessorWrites) {
    setUpTarnLibrary();
    TarnPlugin plugin(kStereo);
    ProcessorPhaseRig r;
    r.bell(0, 1000.0f, 0.0f, 1.0f, EQParameterSet::Left);
    r.set(r.p.processingResolution, TarnParameters::Low);
    r.set(r.p.bands[0].dynamicRange, -6.0f);
    r.set(r.p.bands[0].spectralEnabled, 1);
    std::vector<float> x(48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * float(std::sin(2 * std::numbers::pi * 1000.0 * double(i) / 48000.0));
    r.run(x);
    const SpectralAnalyzer& analyzer = *r.p.tarnBands[0]->analyzer;
    ASSERT_GT(analyzer.lastPosition.load(), 0);

    std::istringstream in(displayBlock(r.p, true));
    BinaryDataReader reader(&in);
    plugin.readDisplayData(reader);
    TarnPlugin::SpectralAnalyzerData& data = *plugin.spectralData[0];
    ScopedLock guard(&data);
    EXPECT_NEAR(data.latency.get(), 32.0083f, 1e-3f);
    bool found = false;
    for (const auto& frame : data.frames)
        if (frame.samplePosition == analyzer.lastPosition.load()) {
            found = true;
            EXPECT_EQ(frame.binCount, analyzer.binCount.load());
            EXPECT_FLOAT_EQ(frame.range, analyzer.publishedRange.load());
            for (int32_t k = 0; k < frame.binCount; ++k)
                EXPECT_FLOAT_EQ(frame.bins[size_t(k)], analyzer.reductionAt(k));
        }
    EXPECT_TRUE(found);
    // Every other band stays empty.
    EXPECT_EQ(plugin.spectralData[1]->displayedFrame().samplePosition, 0);
}

// The editor's refresh copies the stream while the audio thread analyses.
TEST(TarnProcessorDisplayThreads, ReaderCopiesTheStreamWhileTheAudioThreadAnalyses) {
    ProcessorPhaseRig r;
    r.set(r.p.processingResolution, TarnParameters::Low);
    for (int b = 0; b < 2; ++b) {
        r.bell(b, 500.0f * float(b + 1), 0.0f, 1.0f, b == 0 ? EQParameterSet::Left : EQParameterSet::Stereo);
        r.set(r.p.bands[b].dynamicRange, -6.0f);
        r.set(r.p.bands[b].spectralEnabled, 1);
    }
    r.silence(256);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::string bytes = displayBlock(r.p, true);
            if (!bytes.empty()) reads.fetch_add(1);
        }
    });
    std::vector<float> x(size_t(48000));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * float(std::sin(2 * std::numbers::pi * 700.0 * double(i) / 48000.0));
    r.run(x);
    // On a loaded machine the reader may not have run yet: keep the audio
    // going (bounded) until it has copied at least once.
    for (int more = 0; more < 50 && reads.load() == 0; ++more) r.run(x);
    done.store(true);
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_GT(r.p.tarnBands[1]->analyzer->lastPosition.load(), 0);
}

TEST(TarnProcessorPhase, BrickwallCutsStayOutOfTheCorrection) {
    ProcessorPhaseRig r;
    r.mode(TarnParameters::NaturalPhase);
    EQParameterSet& s = r.p.bands[0];
    r.set(s.used, 1);
    r.set(s.shape, 2); // Low Cut
    r.set(s.frequency, std::log2(100.0f));
    r.set(s.slope, s.slope.maximum()); // Brickwall
    r.silence(256);
    ASSERT_FLOAT_EQ(s.slope.typedValue(), 9.0f);
    const TarnProcessor::TarnChannel::BandChain& chain = *r.p.channel(0)->chains[0];
    ASSERT_TRUE(chain.convolving);
    EXPECT_TRUE(chain.response->target.targets.empty());
    // Any other slope is corrected.
    r.set(s.slope, 3.0f);
    r.silence(256);
    EXPECT_EQ(chain.response->target.targets.size(), 1u);
}

TEST(TarnProcessorPhase, PairReadsBackItsPartnersCorrectionsSampleForSample) {
    // Natural Phase with one gain automated every block, a band moved to one
    // side and back, and a mid band: the second channel reads back what the
    // first evaluated wherever their corrections agree, and both channels'
    // output equals that of chains that each evaluate their own.
    const int blocks = 240, block = 256;
    std::vector<float> x[2];
    phasePairNoise(x, size_t(blocks * block), 3);
    std::vector<float> y[2][2];
    uint64_t readBack[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        ProcessorPhaseRig r;
        r.p.pairCorrectionsShared = pass == 0;
        r.mode(TarnParameters::NaturalPhase);
        for (int b = 0; b < 8; ++b) r.bell(b, 50.0f * std::pow(2.0f, float(b)), float(b % 3) * 3.0f - 2.0f);
        for (auto& c : y[pass]) c.resize(x[0].size());
        for (int k = 0; k < blocks; ++k) {
            r.set(r.p.bands[3].gain, 6.0f * std::sin(float(k) * 0.1f));
            if (k == 80) r.set(r.p.bands[5].stereoPlacement, EQParameterSet::Left);
            if (k == 140) r.set(r.p.bands[5].stereoPlacement, EQParameterSet::Stereo);
            if (k == 180) r.bell(9, 3000.0f, 4.0f, 2.0f, EQParameterSet::Mid);
            r.pairBlock(x, y[pass], k, block);
        }
        readBack[pass] = r.p.channel(1)->chains[0]->response->pointsReadBack;
        EXPECT_EQ(r.p.channel(0)->chains[0]->response->pointsReadBack, 0u);
    }
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < y[0][c].size(); ++i) ASSERT_EQ(y[0][c][i], y[1][c][i]) << c << " " << i;
    EXPECT_GT(readBack[0], 0u);
    EXPECT_EQ(readBack[1], 0u);
}

TEST(TarnProcessorPhase, PairPlaysItsPartnersNaturalKernelsSampleForSample) {
    // Natural Phase with one gain automated every block, in blocks that let
    // a kernel design finish within one slice or spread over several, a band
    // moved to one side and back: the second channel publishes its partner's
    // versions where its corrections read back equal, and both channels'
    // output equals that of chains that each compute their own.
    const int sizes[] = {256, 1024, 48, 300, 17, 512};
    const int blocks = 300;
    size_t total = 0;
    for (int k = 0; k < blocks; ++k) total += size_t(sizes[k % 6]);
    std::vector<float> x[2];
    phasePairNoise(x, total, 9);
    std::vector<float> y[2][2];
    uint64_t borrowed[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        ProcessorPhaseRig r;
        r.p.pairCorrectionsShared = pass == 0;
        r.mode(TarnParameters::NaturalPhase);
        for (int b = 0; b < 6; ++b) r.bell(b, 60.0f * std::pow(2.2f, float(b)), float(b % 3) * 3.0f - 2.0f);
        for (auto& c : y[pass]) c.resize(total);
        size_t at = 0;
        for (int k = 0; k < blocks; ++k) {
            r.set(r.p.bands[2].gain, 6.0f * std::sin(float(k) * 0.13f));
            if (k == 100) r.set(r.p.bands[4].stereoPlacement, EQParameterSet::Right);
            if (k == 160) r.set(r.p.bands[4].stereoPlacement, EQParameterSet::Stereo);
            const int n = sizes[k % 6];
            const float* in[2] = {x[0].data() + at, x[1].data() + at};
            float* out[2] = {y[pass][0].data() + at, y[pass][1].data() + at};
            r.p.process(in, 2, out, 2, n, nullptr);
            at += size_t(n);
        }
        borrowed[pass] = r.p.channel(1)->chains[0]->convolver->kernel->versionsBorrowed;
        EXPECT_EQ(r.p.channel(0)->chains[0]->convolver->kernel->versionsBorrowed, 0u);
    }
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < total; ++i) ASSERT_EQ(y[0][c][i], y[1][c][i]) << c << " " << i;
    EXPECT_GT(borrowed[0], 0u);
    EXPECT_EQ(borrowed[1], 0u);
}

TEST(TarnProcessorPhase, PairPlaysItsPartnersLinearKernelsSampleForSample) {
    // Linear Phase with one gain automated every block, a band moved to each
    // side and back (while an update runs), a dynamic band for a while and a
    // mid band: the second channel takes the kernels the first computed
    // wherever their bands agree, and both channels' output equals that of
    // chains that each compute their own.
    const int blocks = 260, block = 256;
    std::vector<float> x[2];
    phasePairNoise(x, size_t(blocks * block), 5);
    for (const float resolution : {TarnParameters::Low, TarnParameters::Medium}) {
        std::vector<float> y[2][2];
        uint64_t borrowed[2] = {};
        for (int pass = 0; pass < 2; ++pass) {
            ProcessorPhaseRig r;
            r.p.pairKernelsShared = pass == 0;
            r.mode(TarnParameters::LinearPhase, resolution);
            for (int b = 0; b < 8; ++b) r.bell(b, 50.0f * std::pow(2.0f, float(b)), float(b % 3) * 3.0f - 2.0f);
            for (auto& c : y[pass]) c.resize(x[0].size());
            for (int k = 0; k < blocks; ++k) {
                r.set(r.p.bands[3].gain, 6.0f * std::sin(float(k) * 0.1f));
                if (k == 81) {
                    // As many bands on each side, so the updates weigh the same.
                    r.set(r.p.bands[5].stereoPlacement, EQParameterSet::Left);
                    r.set(r.p.bands[6].stereoPlacement, EQParameterSet::Right);
                }
                if (k == 130) {
                    r.set(r.p.bands[5].stereoPlacement, EQParameterSet::Stereo);
                    r.set(r.p.bands[6].stereoPlacement, EQParameterSet::Stereo);
                }
                if (k == 150) r.set(r.p.bands[2].dynamicRange, -6.0f);
                if (k == 190) r.set(r.p.bands[2].dynamicRange, 0.0f);
                if (k == 220) r.bell(9, 3000.0f, 4.0f, 2.0f, EQParameterSet::Mid);
                r.pairBlock(x, y[pass], k, block);
            }
            borrowed[pass] = r.p.channel(1)->chains[1]->convolver->kernel->versionsBorrowed;
            EXPECT_EQ(r.p.channel(0)->chains[1]->convolver->kernel->versionsBorrowed, 0u);
        }
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < y[0][c].size(); ++i)
                ASSERT_EQ(y[0][c][i], y[1][c][i]) << resolution << " " << c << " " << i;
        EXPECT_GT(borrowed[0], 0u) << resolution;
        EXPECT_EQ(borrowed[1], 0u) << resolution;
    }
}

// One gain automated every block behind steady bands: where the second
// channel samples the last points of a design itself (its partner's
// transform has begun on them), it takes the steady bands' product from its
// partner's kept one, and gets the values of its own full evaluation.
TEST(TarnProcessorPhase, PairTakesItsPartnersKeptProductForPointsItSamplesItself) {
    const int blocks = 60, block = 256;
    std::vector<float> x[2];
    phasePairNoise(x, size_t(blocks * block), 13);
    for (const float resolution : {TarnParameters::Low, TarnParameters::High}) {
        ProcessorPhaseRig r;
        r.mode(TarnParameters::LinearPhase, resolution);
        for (int b = 0; b < 8; ++b) r.bell(b, 50.0f * std::pow(2.0f, float(b)), float(b % 3) * 3.0f - 2.0f);
        std::vector<float> y[2] = {std::vector<float>(x[0].size()), std::vector<float>(x[0].size())};
        for (int k = 0; k < blocks; ++k) {
            r.set(r.p.bands[5].gain, 6.0f * std::sin(float(k) * 0.1f));
            r.pairBlock(x, y, k, block);
        }
        PhaseChainResponse& follower = *r.p.channel(1)->chains[1]->response;
        EXPECT_GT(follower.pointsFromLeadersProduct, 0u) << resolution;
        EXPECT_EQ(r.p.channel(0)->chains[1]->response->pointsFromLeadersProduct, 0u) << resolution;
        // Points past the grid's first block of four, read through the
        // partner's product and then by the chain alone.
        const int32_t at = 37, n = 70;
        std::vector<ComplexF> viaPartner(static_cast<size_t>(n)), alone(static_cast<size_t>(n));
        const uint64_t before = follower.pointsFromLeadersProduct;
        follower.responses(at, viaPartner.data(), n);
        ASSERT_EQ(follower.pointsFromLeadersProduct, before + uint64_t(n)) << resolution;
        PhaseChainResponse* partner = follower.kernelLeader;
        follower.followKernelsOf(nullptr);
        follower.responses(at, alone.data(), n);
        follower.followKernelsOf(partner);
        EXPECT_EQ(std::memcmp(viaPartner.data(), alone.data(), sizeof(ComplexF) * size_t(n)), 0) << resolution;
    }
}

// One gain automated every block while bands ahead of it in the chain
// change too (a gain, a shape, a band turned off, edited and on again):
// once the automation stops, the kernels are those of a processor that had
// the final settings all along, bit for bit, so no design kept a product of
// band values that had changed.
TEST(TarnProcessorPhase, AutomatedLinearKernelsEndAsThoseOfTheFinalSettings) {
    const int blocks = 400, block = 256;
    std::vector<float> x[2];
    phasePairNoise(x, size_t(blocks * block), 11);
    std::vector<float> y[2][2];
    for (int pass = 0; pass < 2; ++pass) {
        const bool automated = pass == 0;
        ProcessorPhaseRig r;
        r.mode(TarnParameters::LinearPhase, TarnParameters::Low);
        for (int b = 0; b < 8; ++b) r.bell(b, 50.0f * std::pow(2.0f, float(b)), float(b % 3) * 3.0f - 2.0f);
        const auto finalSettings = [&] {
            r.set(r.p.bands[1].gain, 5.5f);
            r.set(r.p.bands[0].q, qUnwarp(2.0f));
            r.set(r.p.bands[2].gain, -7.0f);
            r.set(r.p.bands[5].gain, 0.0f);
        };
        if (!automated) finalSettings();
        for (auto& c : y[pass]) c.resize(x[0].size());
        for (int k = 0; k < blocks; ++k) {
            if (automated && k < 200) {
                r.set(r.p.bands[5].gain, 6.0f * std::sin(float(k) * 0.1f));
                if (k == 40) r.set(r.p.bands[2].used, 0.0f);
                if (k == 50) r.set(r.p.bands[2].used, 1.0f);
                if (k == 100) r.set(r.p.bands[1].gain, 5.5f);
                if (k == 101) r.set(r.p.bands[0].q, qUnwarp(2.0f));
                if (k == 130) r.set(r.p.bands[2].used, 0.0f);
                if (k == 140) r.set(r.p.bands[2].gain, -7.0f);
                if (k == 150) r.set(r.p.bands[2].used, 1.0f);
                if (k == 199) finalSettings();
            }
            r.pairBlock(x, y[pass], k, block);
        }
        if (automated) { EXPECT_GT(r.p.channel(0)->chains[1]->response->pointsFromLeadingProduct, 0u); }
    }
    // Well after the last change: its kernel published, faded in and the
    // convolution's history filled.
    for (int c = 0; c < 2; ++c)
        for (size_t i = size_t(300 * block); i < y[0][c].size(); ++i)
            ASSERT_EQ(y[0][c][i], y[1][c][i]) << c << " " << i;
}

// The pair parts while the second channel plays a version the first
// computed (one gain automated every block keeps both updating): a band
// moved to one side, a band turned dynamic on one side, the levels reset,
// every band on one side for a while, the resolution or the mode changed.
// Both channels keep the bits of chains that each compute their own.
TEST(TarnProcessorPhase, PairPartsWhileTheSecondChannelPlaysABorrowedKernel) {
    struct Case {
        const char* name;
        float resolution;
        void (*event)(ProcessorPhaseRig& r, int k);
    };
    const Case cases[] = {
        {"one side", TarnParameters::Low,
         [](ProcessorPhaseRig& r, int k) {
             if (k == 40) r.set(r.p.bands[7].stereoPlacement, EQParameterSet::Left);
             if (k == 75) r.bell(10, 2000.0f, 3.0f, 1.0f, EQParameterSet::Right);
             if (k == 100) r.set(r.p.bands[7].stereoPlacement, EQParameterSet::Stereo);
         }},
        {"dynamic on one side", TarnParameters::Medium,
         [](ProcessorPhaseRig& r, int k) {
             if (k == 40) r.set(r.p.bands[2].stereoPlacement, EQParameterSet::Right);
             if (k == 41) r.set(r.p.bands[2].dynamicRange, -6.0f);
             if (k == 90) r.set(r.p.bands[2].dynamicRange, 0.0f);
             if (k == 91) r.set(r.p.bands[2].stereoPlacement, EQParameterSet::Stereo);
         }},
        {"reset", TarnParameters::Low,
         [](ProcessorPhaseRig& r, int k) {
             if (k == 50 || k == 51 || k == 97) r.p.reset();
         }},
        {"resolution", TarnParameters::Low,
         [](ProcessorPhaseRig& r, int k) {
             if (k == 60) r.set(r.p.processingResolution, TarnParameters::Medium);
         }},
        {"mode", TarnParameters::Medium,
         [](ProcessorPhaseRig& r, int k) {
             if (k == 50) r.set(r.p.processingMode, TarnParameters::NaturalPhase);
             if (k == 70) r.set(r.p.processingMode, TarnParameters::LinearPhase);
         }},
        {"every band on one side", TarnParameters::Low,
         [](ProcessorPhaseRig& r, int k) {
             if (k == 40)
                 for (int b = 0; b < 8; ++b) r.set(r.p.bands[b].stereoPlacement, EQParameterSet::Left);
             if (k == 90)
                 for (int b = 0; b < 8; ++b) r.set(r.p.bands[b].stereoPlacement, EQParameterSet::Stereo);
         }},
        {"one side at High", TarnParameters::High,
         [](ProcessorPhaseRig& r, int k) {
             if (k == 40) r.set(r.p.bands[7].stereoPlacement, EQParameterSet::Left);
             if (k == 100) r.set(r.p.bands[7].stereoPlacement, EQParameterSet::Stereo);
         }},
    };
    const int blocks = 140, block = 256;
    std::vector<float> x[2];
    phasePairNoise(x, size_t(blocks * block), 7);
    for (const Case& c : cases) {
        std::vector<float> y[2][2];
        uint64_t borrowed = 0;
        for (int pass = 0; pass < 2; ++pass) {
            ProcessorPhaseRig r;
            r.p.pairKernelsShared = pass == 0;
            r.mode(TarnParameters::LinearPhase, c.resolution);
            for (int b = 0; b < 8; ++b) r.bell(b, 50.0f * std::pow(2.0f, float(b)), float(b % 3) * 3.0f - 2.0f);
            for (auto& v : y[pass]) v.resize(x[0].size());
            for (int k = 0; k < blocks; ++k) {
                r.set(r.p.bands[3].gain, 6.0f * std::sin(float(k) * 0.1f));
                c.event(r, k);
                r.pairBlock(x, y[pass], k, block);
            }
            if (pass == 0) borrowed = r.p.channel(1)->chains[1]->convolver->kernel->versionsBorrowed;
        }
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < y[0][ch].size(); ++i)
                ASSERT_EQ(y[0][ch][i], y[1][ch][i]) << c.name << " " << ch << " " << i;
        EXPECT_GT(borrowed, 0u) << c.name;
    }
}

// Spectral bands keep both kernels of a pair in continuous recomputation
// from the analyzers the pair shares: the second channel takes the versions
// the first computes while their bands agree, through bands moved to each
// side and back, a threshold moved and a band that turns plainly dynamic for
// a while. With many bands a design's sampling outweighs its transforms, so
// the second channel's mirroring can begin in the slice that ends its update.
// Both channels keep the bits of chains that each compute their own.
TEST(TarnProcessorPhase, PairPlaysItsPartnersSpectralKernelsSampleForSample) {
    struct Case {
        const char* name;
        float mode, resolution;
        int bands;
    };
    const Case cases[] = {{"zero latency", TarnParameters::ZeroLatency, TarnParameters::Medium, 6},
                          {"zero latency, 24 bands", TarnParameters::ZeroLatency, TarnParameters::Medium, 24},
                          {"linear phase", TarnParameters::LinearPhase, TarnParameters::Low, 6},
                          {"natural phase, 20 bands", TarnParameters::NaturalPhase, TarnParameters::High, 20}};
    const int blocks = 200, block = 256;
    std::vector<float> x[2];
    phasePairNoise(x, size_t(blocks * block), 11);
    for (const Case& c : cases) {
        std::vector<float> y[2][2];
        uint64_t borrowed[2] = {};
        float reduction = 0.0f;
        for (int pass = 0; pass < 2; ++pass) {
            ProcessorPhaseRig r;
            r.p.pairKernelsShared = pass == 0;
            r.mode(c.mode, c.resolution);
            r.spectralBells(c.bands);
            for (auto& v : y[pass]) v.resize(x[0].size());
            for (int k = 0; k < blocks; ++k) {
                if (k == 60) {
                    r.set(r.p.bands[2].stereoPlacement, EQParameterSet::Left);
                    r.set(r.p.bands[3].stereoPlacement, EQParameterSet::Right);
                }
                if (k == 100) {
                    r.set(r.p.bands[2].stereoPlacement, EQParameterSet::Stereo);
                    r.set(r.p.bands[3].stereoPlacement, EQParameterSet::Stereo);
                }
                if (k == 120) r.set(r.p.bands[1].threshold, 0.1f);
                if (k == 140) r.set(r.p.bands[4].spectralEnabled, 0.0f);
                if (k == 170) r.set(r.p.bands[4].spectralEnabled, 1.0f);
                r.pairBlock(x, y[pass], k, block);
            }
            borrowed[pass] = r.p.channel(1)->chains[1]->convolver->kernel->versionsBorrowed;
            EXPECT_EQ(r.p.channel(0)->chains[1]->convolver->kernel->versionsBorrowed, 0u) << c.name;
            const SpectralAnalyzer& analyzer = *r.p.tarnBands[0]->analyzer;
            for (int32_t i = 0; i < analyzer.binCount.load(); ++i)
                reduction = std::max(reduction, analyzer.reductionAt(i));
        }
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < y[0][ch].size(); ++i)
                ASSERT_EQ(y[0][ch][i], y[1][ch][i]) << c.name << " " << ch << " " << i;
        // The analyzers reduce, so the versions differ from one to the next.
        EXPECT_GT(reduction, 0.0f) << c.name;
        EXPECT_GT(borrowed[0], 0u) << c.name;
        EXPECT_EQ(borrowed[1], 0u) << c.name;
    }
}
