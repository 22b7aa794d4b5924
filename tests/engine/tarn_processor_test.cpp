#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "base/lock.h"
#include "dsp/filters/biquad_kernels.h"
#include "dsp/sr/converter.h"
#include "engine/band_mappings.h"
#include "engine/tarn_channel.h"
#include "engine/tarn_processor.h"
#include "support/alloc_counter.h"
#include "engine/tarn_test_values.h"

namespace {

using namespace tarntest;
using Signal = std::vector<std::vector<float>>;

struct Rig {
    explicit Rig(int layout, float rate = 48000.0f) : p(layout) {
        p.environment->setSampleRate(rate);
        channels = p.channelCount;
    }

    void set(AbstractPluginParameter& q, float v) { q.setValue(v, 0); }

    void bell(int b, float hz, float db, float placement = 2) {
        EQParameterSet& s = p.bands[b];
        set(s.used, 1);
        set(s.shape, kBell);
        set(s.frequency, std::log2(hz));
        set(s.gain, db);
        set(s.stereoPlacement, placement);
    }

    Signal run(const Signal& in, int block = 256) {
        const int length = static_cast<int>(in[0].size());
        Signal out(in.size(), std::vector<float>(static_cast<size_t>(length)));
        std::vector<const float*> ip(in.size());
        std::vector<float*> op(in.size());
        for (int pos = 0; pos < length; pos += block) {
            const int n = std::min(block, length - pos);
            for (size_t c = 0; c < in.size(); ++c) {
                ip[c] = in[c].data() + pos;
                op[c] = out[c].data() + pos;
            }
            p.process(ip.data(), static_cast<int>(in.size()), op.data(), static_cast<int>(in.size()), n, nullptr);
        }
        return out;
    }

    Signal sine(float hz, int length, float amplitude = 0.25f) const {
        Signal s(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(length)));
        for (auto& ch : s)
            for (int i = 0; i < length; ++i)
                ch[static_cast<size_t>(i)] =
                    amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * i / p.environment->sampleRate));
        return s;
    }

    Signal noise(int length, unsigned seed = 1) const {
        std::mt19937 g(seed);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        Signal s(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(length)));
        for (auto& ch : s)
            for (float& v : ch) v = d(g);
        return s;
    }

    TarnProcessor p;
    int channels = 0;
};

double rms(const std::vector<float>& x, size_t from) {
    double s = 0.0;
    for (size_t i = from; i < x.size(); ++i) s += double(x[i]) * x[i];
    return std::sqrt(s / double(x.size() - from));
}

double gainDb(const std::vector<float>& out, const std::vector<float>& in, size_t from) {
    return 20.0 * std::log10(rms(out, from) / rms(in, from));
}

// |H| in dB of the analog band design at hz.
double analogDb(float shape, float centreHz, float db, float q, float hz) {
    AnalogFilterPrototype proto;
    setupBandPrototype(static_cast<AnalogFilterPrototype::Shape>(EQParameterSet::kShapeCodes[static_cast<int>(shape)]),
                       1.0f, db, q, centreHz, proto, 640.0f);
    return 10.0 * std::log10(proto.power(hz));
}

} // namespace

TEST(TarnProcessorConstruction, EveryLayoutBuildsAndDefaultIsTransparent) {
    for (int layout = 0; layout < chl::kLayoutCount; ++layout) {
        SCOPED_TRACE(layout);
        Rig r(layout);
        ASSERT_EQ(r.channels, chl::channelCount(layout));
        EXPECT_EQ(r.p.latency.load(), 0);
        const Signal in = r.noise(1000, static_cast<unsigned>(layout + 1));
        const Signal out = r.run(in, 300);
        for (int c = 0; c < r.channels; ++c)
            for (size_t i = 0; i < in[0].size(); ++i) ASSERT_NEAR(out[c][i], in[c][i], 1e-7f) << "channel " << c;
    }
}

TEST(TarnProcessorConstruction, OutputsBeyondTheLayoutAreSilent) {
    Rig r(kStereo);
    const Signal in = r.noise(64);
    r.run(in, 64);
    const float* outs[4] = {};
    const float* ins[2] = {in[0].data(), in[1].data()};
    r.p.setChannelBuffers(ins, 2, 64);
    r.p.environment->tick();
    r.p.renderBlock(outs, 4, 64);
    for (int c = 2; c < 4; ++c)
        for (int i = 0; i < 64; ++i) EXPECT_EQ(outs[c][i], 0.0f);
}

TEST(TarnProcessorConstruction, MonoHasNoMidSideAndTakesOnlyStereoBands) {
    Rig r(kMono);
    TarnProcessor::TarnChannel& ch = *r.p.channel(0);
    for (auto& m : ch.midSide) EXPECT_EQ(m, nullptr);
    EXPECT_EQ(ch.midSideConverter(0), nullptr);
    for (int placement = 0; placement < 5; ++placement) {
        r.bell(0, 1000.0f, 6.0f, static_cast<float>(placement));
        r.run(r.noise(16));
        EXPECT_EQ(ch.bandActsOnChannel(0), placement == EQParameterSet::Stereo) << placement;
        EXPECT_EQ(ch.dynamicFilters[0]->enabled.get(), placement == EQParameterSet::Stereo);
    }
}

TEST(TarnProcessorConstruction, AnalyzerTapsFollowTheLatency) {
    Rig r(kStereo);
    RealTimeAudioBuffer& taps = *r.p.analyzerBuffer;
    ASSERT_EQ(taps.measurements.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.p.audioSources[k], taps.measurements[k].get());
    for (int c = 0; c < 2; ++c) {
        TarnProcessor::TarnChannel& ch = *r.p.channel(c);
        EXPECT_EQ(taps.measurements[0]->inputs[c], &ch.mainInput);
        EXPECT_EQ(taps.measurements[1]->inputs[c], ch.output);
        EXPECT_EQ(taps.measurements[2]->inputs[c], &ch.connectedSideChainInput);
    }
    r.set(r.p.character, TarnParameters::Subtle); // some latency
    r.run(r.noise(64));
    ASSERT_NE(r.p.channel(1)->alignmentDelays[0], nullptr);
    EXPECT_EQ(taps.measurements[0]->inputs[1], r.p.channel(1)->alignmentDelays[0].get());
    EXPECT_EQ(taps.measurements[2]->inputs[1], r.p.channel(1)->alignmentDelays[1].get());
}

TEST(TarnProcessorConstruction, ChannelWeights) {
    Rig surround(kFivePointOne);
    EXPECT_FLOAT_EQ(surround.p.channel(5)->weight, 0.0f); // LFE
    EXPECT_FLOAT_EQ(surround.p.channel(0)->weight, 1.0f);
    // Side speakers at 90 degrees weigh 1.41, rear ones at 135 degrees 1.
    int sides = 0;
    for (int layout = 0; layout < chl::kLayoutCount; ++layout) {
        Rig r(layout);
        for (int c = 0; c < r.channels; ++c) {
            const int32_t code = r.p.channel(c)->speaker;
            if (code == chl::Lss || code == chl::Rss) {
                EXPECT_FLOAT_EQ(r.p.channel(c)->weight, 1.41f);
                ++sides;
            }
            if (code == chl::Lsr || code == chl::Rsr) { EXPECT_FLOAT_EQ(r.p.channel(c)->weight, 1.0f); }
        }
    }
    EXPECT_GT(sides, 0);
}

TEST(TarnProcessorBands, BellMatchesTheAnalogResponse) {
    Rig r(kStereo);
    r.bell(0, 1000.0f, 6.0f);
    const float q = 1.0f;
    r.set(r.p.bands[0].q, qUnwarp(q));
    const int length = 48000;
    const size_t from = 24000;
    // At the centre the analog and digital designs agree: 6 dB within 0.1.
    {
        const Signal in = r.sine(1000.0f, length);
        const Signal out = r.run(in);
        EXPECT_NEAR(gainDb(out[0], in[0], from), 6.0, 0.1);
        EXPECT_NEAR(gainDb(out[1], in[1], from), 6.0, 0.1);
    }
    for (float hz : {100.0f, 10000.0f}) {
        const Signal in = r.sine(hz, length);
        const Signal out = r.run(in);
        EXPECT_NEAR(gainDb(out[0], in[0], from), analogDb(kBell, 1000.0f, 6.0f, q, hz), 0.5) << hz;
    }
}

TEST(TarnProcessorBands, ShelvesAndCutsFollowTheirDesigns) {
    struct Case {
        float shape, centre, db, probe;
    };
    const Case cases[] = {{kLowShelf, 200.0f, -6.0f, 50.0f},
                          {kHighShelf, 4000.0f, 4.0f, 12000.0f},
                          {kLowCut, 200.0f, 0.0f, 100.0f},
                          {kHighCut, 2000.0f, 0.0f, 4000.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.shape);
        Rig r(kStereo);
        r.bell(0, k.centre, k.db);
        r.set(r.p.bands[0].shape, k.shape);
        r.set(r.p.bands[0].slope, 1.0f); // order 0 units: the default is 2
        const float slopeOrder = r.p.bands[0].slope.typedValue();
        AnalogFilterPrototype proto;
        setupBandPrototype(
            static_cast<AnalogFilterPrototype::Shape>(EQParameterSet::kShapeCodes[static_cast<int>(k.shape)]),
            slopeOrder, k.db, 1.0f, k.centre, proto, 640.0f);
        const double expected = 10.0 * std::log10(proto.power(k.probe));
        const Signal in = r.sine(k.probe, 48000);
        const Signal out = r.run(in);
        EXPECT_NEAR(gainDb(out[1], in[1], 24000), expected, 0.5);
    }
}

TEST(TarnProcessorBands, GainScaleZeroIsFlat) {
    Rig r(kStereo);
    r.bell(0, 1000.0f, 12.0f);
    r.set(r.p.gainScale, 0.0f);
    const Signal in = r.sine(1000.0f, 24000);
    const Signal out = r.run(in);
    EXPECT_NEAR(gainDb(out[0], in[0], 12000), 0.0, 0.01);
}

TEST(TarnProcessorBands, PlacementDecidesTheChannels) {
    Rig r(kStereo);
    r.bell(0, 1000.0f, 6.0f, EQParameterSet::Left);
    const Signal in = r.sine(1000.0f, 24000);
    Signal out = r.run(in);
    EXPECT_NEAR(gainDb(out[0], in[0], 12000), 6.0, 0.1);
    EXPECT_NEAR(gainDb(out[1], in[1], 12000), 0.0, 0.01);

    r.set(r.p.bands[0].stereoPlacement, EQParameterSet::Right);
    out = r.run(in);
    EXPECT_NEAR(gainDb(out[0], in[0], 12000), 0.0, 0.01);
    EXPECT_NEAR(gainDb(out[1], in[1], 12000), 6.0, 0.1);

    // Mid on identical channels: all of the signal is mid.
    r.set(r.p.bands[0].stereoPlacement, EQParameterSet::Mid);
    out = r.run(in);
    EXPECT_NEAR(gainDb(out[1], in[1], 12000), 6.0, 0.1);
    // Side: identical channels have none, so nothing changes.
    r.set(r.p.bands[0].stereoPlacement, EQParameterSet::Side);
    out = r.run(in);
    EXPECT_NEAR(gainDb(out[0], in[0], 12000), 0.0, 0.01);

    // A Stereo band while only mid/side chains are in use runs in chain 2 of both channels.
    r.set(r.p.bands[1].used, 1);
    r.run(in);
    for (int c = 0; c < 2; ++c) {
        const auto& chains = r.p.channel(c)->chains;
        EXPECT_TRUE(chains[0]->bands.empty());
        EXPECT_EQ(chains[2]->bands, (std::vector<int32_t>{0, 1}));
    }

    // Speakers: "LFE only" leaves the stereo channels alone.
    r.set(r.p.bands[0].stereoPlacement, EQParameterSet::Stereo);
    r.set(r.p.bands[0].speakers, 2); // list index of "LFE only"
    r.run(in);
    EXPECT_FALSE(r.p.channel(0)->bandActsOnChannel(0));
}

TEST(TarnProcessorBands, ReleasedBandFadesBeforeLeavingItsChain) {
    Rig r(kStereo);
    r.bell(0, 1000.0f, 6.0f);
    r.run(r.sine(1000.0f, 4800));
    r.set(r.p.bands[0].used, 0);
    const Signal in = r.sine(1000.0f, 64);
    r.run(in, 64);
    TarnProcessor::TarnChannel& ch = *r.p.channel(0);
    EXPECT_EQ(ch.chains[0]->bands, (std::vector<int32_t>{0}));
    EXPECT_TRUE(ch.replan);
    r.run(r.sine(1000.0f, 4800), 64); // 100 ms: the 20 ms fade is over
    EXPECT_TRUE(ch.chains[0]->bands.empty());
    EXPECT_FALSE(ch.replan);
}

TEST(TarnProcessorOutput, LevelInvertAndPan) {
    Rig r(kStereo);
    const Signal in = r.noise(48000);
    r.set(r.p.outputLevel, 0.5f);
    Signal out = r.run(in);
    for (size_t i = 24000; i < 24100; ++i) EXPECT_NEAR(out[0][i], in[0][i] * 7.943282f, 1e-5f);
    r.set(r.p.outputLevel, 0.0f);
    r.set(r.p.outputInvertPhase, 1);
    out = r.run(in);
    for (size_t i = 24000; i < 24100; ++i) EXPECT_NEAR(out[1][i], -in[1][i], 1e-6f);
    r.set(r.p.outputInvertPhase, 0);
    r.set(r.p.outputPan, 1.0f);
    out = r.run(in);
    EXPECT_LT(rms(out[0], 24000), 0.01 * rms(in[0], 24000)); // full right attenuates the left
    EXPECT_NEAR(gainDb(out[1], in[1], 24000), 0.0, 0.01);

    Rig s(kFivePointOne);
    s.set(s.p.outputPan, 1.0f);
    const Signal sin = s.noise(4800);
    const Signal sout = s.run(sin);
    for (size_t i = 0; i < 4800; ++i) ASSERT_NEAR(sout[0][i], sin[0][i], 1e-7f);
}

TEST(TarnProcessorCharacter, SubtleAndWarmSetRouteAndDrive) {
    Rig r(kStereo);
    r.bell(0, 1000.0f, 20.0f);
    r.set(r.p.character, TarnParameters::Subtle);
    r.run(r.noise(256));
    TarnProcessor::TarnChannel& ch = *r.p.channel(0);
    EXPECT_EQ(ch.characterRouter->route.get(), 1);
    const float x = r.p.maxBandBoost();
    const float k = std::max(x, 16.0f) - 16.0f;
    EXPECT_FLOAT_EQ(ch.clipper->drive.parameter().target, 0.15f + 0.00076530623f * k * k);
    EXPECT_EQ(ch.clipper->style, &FunctionTableClipper::firstStyle);
    EXPECT_FLOAT_EQ(ch.emphasis->frequency.parameter().target, 7.643856f);
    EXPECT_FLOAT_EQ(ch.emphasis->gain.parameter().target, 4.5f);
    EXPECT_FLOAT_EQ(ch.deEmphasis->gain.parameter().target, -4.5f);
    EXPECT_FALSE(ch.warmLowCut->enabled.get());

    r.set(r.p.character, TarnParameters::Warm);
    r.run(r.noise(256));
    const float j = std::max(x * 0.033333335f, 0.0f);
    EXPECT_FLOAT_EQ(ch.clipper->drive.parameter().target, 0.1f + 0.4f * j * j);
    EXPECT_EQ(ch.clipper->style, &FunctionTableClipper::secondStyle);
    EXPECT_FLOAT_EQ(ch.emphasis->frequency.parameter().target, 7.9657845f);
    EXPECT_FLOAT_EQ(ch.deEmphasis->gain.parameter().target, -6.0f);
    EXPECT_TRUE(ch.warmLowCut->enabled.get());
    // The Character path delays by the converters' latency; the output stays sane.
    const Signal out = r.run(r.sine(200.0f, 9600, 0.1f));
    EXPECT_GT(rms(out[0], 4800), 0.01);
    EXPECT_EQ(r.p.latency.load(), r.p.latencySamples(48000.0));

    r.set(r.p.character, TarnParameters::Clean);
    r.run(r.noise(256));
    EXPECT_EQ(ch.characterRouter->route.get(), 0);
}

TEST(TarnProcessorDynamics, DetectionRanges) {
    Rig r(kStereo);
    EQParameterSet& s = r.p.bands[0];
    r.bell(0, 15000.0f, 0.0f);
    r.set(s.dynamicRange, -6.0f);
    r.set(s.shape, kLowCut);
    r.run(r.noise(64));
    EXPECT_FALSE(r.p.tarnBands[0]->dynamicsActive);
    EXPECT_EQ(r.p.tarnBands[0]->detectHigh, 0.0f); // never tuned

    r.set(s.shape, kHighShelf);
    r.run(r.noise(64));
    EXPECT_TRUE(r.p.tarnBands[0]->dynamicsActive);
    EXPECT_FLOAT_EQ(r.p.tarnBands[0]->detectLow, 10000.0f);
    EXPECT_FLOAT_EQ(r.p.tarnBands[0]->detectHigh, 30000.0f);
    EXPECT_EQ(r.p.channel(0)->sideChainFilters[0]->shape.get(), AnalogFilterPrototype::LowCut);
    EXPECT_NEAR(r.p.channel(1)->sideChainFilters[0]->frequency.parameter().target, std::log2(10000.0f), 1e-5f);
}

TEST(TarnProcessorDynamics, ManualBellReducesWithinItsRange) {
    Rig r(kStereo);
    EQParameterSet& s = r.p.bands[3];
    r.bell(3, 1000.0f, 0.0f);
    r.set(s.dynamicRange, -12.0f);
    r.set(s.dynamicsAuto, 0);
    r.set(s.threshold, thresholdUnwarp((-40.0f + 90.0f) / 90.0f)); // -40 dB
    r.run(r.noise(64));
    EXPECT_NEAR(r.p.thresholdDb(3), -40.0f, 0.01f);
    TarnProcessor::Band& band = *r.p.tarnBands[3];
    ASSERT_TRUE(band.dynamicsActive);
    EXPECT_EQ(r.p.levelSources[3], band.gainMeter.get());
    EXPECT_EQ(r.p.levelSources[24 + 3], band.detectorMeter.get());
    EXPECT_EQ(r.p.levelSources[48 + 1], r.p.channel(1)->outputMeter.get());
    EXPECT_FLOAT_EQ(band.gainMeter->floor.get(), -30.0f);
    EXPECT_FLOAT_EQ(band.gainMeter->ceiling.get(), 0.0f);

    const Signal in = r.sine(1000.0f, 96000, 0.5f);
    const Signal out = r.run(in);
    const double change = gainDb(out[0], in[0], 72000);
    EXPECT_LT(change, -0.5);
    EXPECT_GE(change, -12.05);
    EXPECT_NEAR(gainDb(out[1], in[1], 72000), change, 0.01);

    r.set(s.dynamicRange, 6.0f);
    r.run(r.noise(64));
    EXPECT_FLOAT_EQ(band.gainMeter->floor.get(), 0.0f);
    EXPECT_FLOAT_EQ(band.gainMeter->ceiling.get(), 30.0f);
}

TEST(TarnProcessorDynamics, MeterDelaysOnlyBeyondTwentyMilliseconds) {
    Rig r(kStereo);
    r.bell(0, 1000.0f, 0.0f);
    r.set(r.p.bands[0].dynamicRange, -6.0f);
    r.run(r.noise(64));
    TarnProcessor::Band& band = *r.p.tarnBands[0];
    EXPECT_FALSE(band.delayInUse[1]);
    // Subtle: a few samples of latency, far below 960.
    r.set(r.p.character, TarnParameters::Subtle);
    r.run(r.noise(64));
    EXPECT_GT(r.p.latency.load(), 0);
    EXPECT_FALSE(band.delayInUse[1]);
    EXPECT_FALSE(band.delayInUse[2]);
    EXPECT_EQ(band.gainMeter->input, band.compander.get());
    EXPECT_EQ(band.detectorMeter->input, band.sideChainMixer.get());
    // Linear Phase reports thousands of samples: the detector waits for the
    // kernel's centre, the meters for the rest of the latency.
    r.set(r.p.processingMode, TarnParameters::LinearPhase);
    r.set(r.p.processingResolution, TarnParameters::Low);
    r.run(r.noise(64));
    const int32_t latency = r.p.latencySamples(48000.0);
    ASSERT_GT(latency, 960);
    ASSERT_TRUE(band.delayInUse[0]);
    EXPECT_EQ(band.alignmentDelays[0]->line.delay, 1536);
    ASSERT_TRUE(band.delayInUse[1]);
    EXPECT_EQ(band.alignmentDelays[1]->line.delay, latency - 1536);
    EXPECT_EQ(band.detectorMeter->input, band.alignmentDelays[1].get());
    EXPECT_EQ(band.gainMeter->input, band.alignmentDelays[2].get());
}

// The detector meter shows what the compander read, as late as the output:
// when a placement change moves the detector's own delay, the meter still
// replays, sample for sample, what the compander read before the change.
// (Reading the detector's input once at the sum of both delays would show
// other samples for a meter delay after every such change.)
TEST(TarnProcessorDynamics, TheDetectorMeterReplaysWhatTheCompanderReadThroughPlacementChanges) {
    constexpr int kBlock = 256;
    Rig r(kStereo);
    r.bell(0, 1000.0f, 0.0f);
    r.set(r.p.bands[0].dynamicRange, -6.0f);
    // A left band keeps the left/right path ahead of the mid/side one.
    r.bell(1, 200.0f, 3.0f, EQParameterSet::Left);
    r.set(r.p.processingMode, TarnParameters::LinearPhase);
    r.set(r.p.processingResolution, TarnParameters::Low);
    r.run(r.noise(kBlock));
    TarnProcessor::Band& band = *r.p.tarnBands[0];
    const int32_t latency = r.p.latency.load();
    ASSERT_GT(latency, 960);
    const int stint = latency / kBlock + 8;
    // Mid moves the detector later, Stereo earlier again; the last change
    // comes while the meter still replays reads from before the one ahead of it.
    struct Step {
        int block;
        float placement;
    };
    const Step steps[] = {{stint, EQParameterSet::Mid},
                          {2 * stint, EQParameterSet::Stereo},
                          {3 * stint, EQParameterSet::Mid},
                          {3 * stint + 2, EQParameterSet::Stereo}};
    std::vector<float> read, shown;  // the compander's input, the meter's input
    std::vector<int32_t> meterDelay; // per block; 0: the meter reads undelayed
    std::vector<int64_t> meterStart; // per block: first sample of the meter delay's current run
    std::vector<int32_t> detectorDelay;
    int64_t start = -1;
    size_t next = 0;
    for (int k = 0; k < 4 * stint; ++k) {
        if (next < std::size(steps) && steps[next].block == k)
            r.set(band.parameters->stereoPlacement, steps[next++].placement);
        const uint32_t tick = r.p.environment->tickCount;
        r.run(r.noise(kBlock, unsigned(100 + k)));
        ASSERT_EQ(r.p.environment->tickCount, tick + 1) << "block " << k;
        for (wave::Producer* q : {band.compander->input, band.detectorMeter->input}) {
            ASSERT_EQ(q->producedTick, r.p.environment->tickCount) << "block " << k;
            std::vector<float>& to = q == band.compander->input ? read : shown;
            to.insert(to.end(), q->current->data, q->current->data + kBlock);
        }
        const bool delayed = band.delayInUse[1];
        if (!delayed)
            start = -1;
        else if (start < 0)
            start = int64_t(k) * kBlock;
        meterDelay.push_back(delayed ? band.alignmentDelays[1]->line.delay : 0);
        meterStart.push_back(start);
        detectorDelay.push_back(band.delayInUse[0] ? band.alignmentDelays[0]->line.delay : 0);
    }
    ASSERT_EQ(meterDelay[size_t(steps[0].block) - 1], latency - 1536);
    for (const Step& step : steps) {
        const size_t k = size_t(step.block);
        ASSERT_NE(detectorDelay[k], detectorDelay[k - 1]) << "block " << k;
        ASSERT_GT(meterDelay[k], 0) << "block " << k;
    }
    for (size_t k = 0; k < meterDelay.size(); ++k)
        for (int i = 0; i < kBlock; ++i) {
            const int64_t t = int64_t(k) * kBlock + i;
            const int64_t s = t - meterDelay[k];
            if (s < 0) continue; // read before the recording began
            const float expected = meterDelay[k] == 0 ? read[size_t(t)] : (s >= meterStart[k] ? read[size_t(s)] : 0.0f);
            ASSERT_EQ(shown[size_t(t)], expected) << "block " << k << ", sample " << i;
        }
}

TEST(TarnProcessorSolo, LeftBandSoloOnStereo) {
    Rig r(kStereo);
    r.bell(0, 1000.0f, 0.0f, EQParameterSet::Left);
    r.set(r.p.bands[0].solo, 1);
    const Signal in = r.sine(1000.0f, 48000, 0.05f);
    const Signal out = r.run(in);
    EXPECT_NEAR(gainDb(out[0], in[0], 24000), 0.0, 1.0); // the band region passes
    EXPECT_LT(rms(out[1], 24000), 1e-6);
    // Away from the band the solo filter removes the signal.
    const Signal low = r.sine(60.0f, 48000, 0.05f);
    const Signal lowOut = r.run(low);
    EXPECT_LT(gainDb(lowOut[0], low[0], 24000), -20.0);
}

TEST(TarnProcessorSolo, BoostedBellIsLouderButLimited) {
    Rig r(kStereo);
    r.bell(0, 1000.0f, 12.0f);
    r.set(r.p.bands[0].solo, 1);
    const Signal quiet = r.sine(1000.0f, 48000, 0.01f);
    Signal out = r.run(quiet);
    EXPECT_NEAR(gainDb(out[0], quiet[0], 24000), 12.0, 1.0);
    const Signal loud = r.sine(1000.0f, 48000, 0.5f);
    out = r.run(loud);
    float peak = 0.0f;
    for (size_t i = 24000; i < out[0].size(); ++i) peak = std::max(peak, std::fabs(out[0][i]));
    EXPECT_LT(peak, 0.55f); // -6 dB is 0.501
    EXPECT_GT(peak, 0.4f);
}

TEST(TarnProcessorSolo, HighShelfSolosAsHighPassAtItsLowerEdge) {
    Rig r(kStereo);
    r.bell(0, 4000.0f, 6.0f);
    r.set(r.p.bands[0].shape, kHighShelf);
    r.set(r.p.bands[0].solo, 1);
    r.run(r.noise(64));
    EQFilter& f = *r.p.channel(0)->soloFilter;
    EXPECT_EQ(f.shape.get(), AnalogFilterPrototype::LowCut);
    float lo = 0.0f, hi = 0.0f;
    const EQParameterSet& s = r.p.bands[0];
    bandEdgeFrequencies(s.q.typedValue(), 4000.0f, AnalogFilterPrototype::HighShelf, lo, hi, s.slope.typedValue());
    EXPECT_NEAR(f.frequency.parameter().target, std::log2(lo), 1e-5f);
    EXPECT_GE(f.slope.get(), 6.0f);
    EXPECT_FALSE(r.p.channel(0)->soloPreFilter->enabled.get());
}

TEST(TarnProcessorSolo, ScanOrderAndPrecedence) {
    Rig r(kStereo);
    for (int b : {2, 5}) r.bell(b, 1000.0f, 3.0f);
    r.set(r.p.bands[2].solo, 1);
    r.run(r.noise(64));
    EXPECT_EQ(r.p.channel(0)->soloBand, 2);
    r.set(r.p.bands[5].solo, 1);
    r.run(r.noise(64));
    EXPECT_EQ(r.p.channel(0)->soloBand, 5);
    r.set(r.p.bands[5].solo, 0);
    r.run(r.noise(64));
    EXPECT_EQ(r.p.channel(0)->soloBand, -1);
    EXPECT_EQ(r.p.channel(1)->soloBand, -1);

    // Solo takes precedence over audition.
    EQParameterSet& a = r.p.bands[2];
    r.set(a.dynamicRange, -6.0f);
    r.set(a.dynamicsAuto, 0);
    r.set(a.sideChainAudition, 1);
    r.set(r.p.bands[5].solo, 1);
    r.run(r.noise(64));
    TarnProcessor::TarnChannel& ch = *r.p.channel(0);
    EXPECT_EQ(ch.auditionBand, 2);
    EXPECT_EQ(ch.soloBand, 5);
    EXPECT_FLOAT_EQ(ch.channelMixer->slot(2).gain.parameter().target, 0.0f);
    EXPECT_EQ(ch.channelMixer->slot(1).input, ch.soloVolume.get());
}

TEST(TarnProcessorSolo, AuditionedSideBandPlaysDecodedSideOnly) {
    Rig r(kStereo);
    EQParameterSet& s = r.p.bands[0];
    r.bell(0, 1000.0f, 0.0f, EQParameterSet::Side);
    r.set(s.dynamicRange, -6.0f);
    r.set(s.dynamicsAuto, 0);
    r.set(s.sideChainAudition, 1);
    // Left and right differ: some side, some mid.
    Signal in = r.sine(1000.0f, 48000, 0.2f);
    for (size_t i = 0; i < in[1].size(); ++i) in[1][i] *= 0.25f;
    const Signal out = r.run(in);
    EXPECT_EQ(r.p.channel(0)->auditionBand, 0);
    // Mid is silent: the two outputs are opposite.
    for (size_t i = 24000; i < 24200; ++i) ASSERT_NEAR(out[0][i], -out[1][i], 1e-6f);
    EXPECT_GT(rms(out[0], 24000), 0.01);
}

TEST(TarnProcessorLifecycle, ResetAnswersLikeAFreshInstance) {
    const auto configure = [](Rig& r) {
        r.bell(0, 500.0f, 6.0f);
        r.bell(1, 3000.0f, -4.0f, EQParameterSet::Mid);
        r.set(r.p.bands[1].dynamicRange, -6.0f);
        r.run(r.noise(4800, 7));
    };
    Rig fresh(kStereo), used(kStereo);
    configure(fresh);
    configure(used);
    used.run(used.noise(9600, 3));
    used.p.reset();
    fresh.p.reset();
    const Signal in = fresh.noise(4800, 9);
    const Signal a = fresh.run(in);
    const Signal b = used.run(in);
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < in[0].size(); ++i) ASSERT_NEAR(a[c][i], b[c][i], 1e-6f) << c << " " << i;
}

TEST(TarnProcessorLifecycle, PeakHoldLinesFollowTheSampleRate) {
    // Sized for the rate in use (20 ms for the noise gate, 50 ms for the solo
    // limiter), not for the highest rate.
    Rig r(kStereo, 44100.0f);
    const struct {
        float rate;
        int gate, limiter;
    } cases[] = {{44100.0f, 882, 2205}, {192000.0f, 3840, 9600}, {48000.0f, 960, 2400}};
    for (const auto& k : cases) {
        r.p.environment->setSampleRate(k.rate);
        for (int c = 0; c < 2; ++c) EXPECT_EQ(r.p.channel(c)->noise->peakHold->lineCapacity(), k.gate) << k.rate;
        EXPECT_EQ(r.p.soloLimiter->peakHold->lineCapacity(), k.limiter) << k.rate;
    }
}

TEST(TarnProcessorLifecycle, LinearPhaseConvertersExistOnceLinearPhaseWasChosen) {
    // The Character path's linear-phase converters are made by the first
    // change to Linear Phase and kept as the spare set after it.
    Rig r(kStereo);
    const auto holds = [&](const sr::ConverterStyleBase* s) {
        return r.p.channel(0)->clipper->holdsConvertersFor(s) && r.p.channel(1)->clipper->holdsConvertersFor(s);
    };
    const struct {
        float mode;
        bool made, used; // the linear-phase converters
    } steps[] = {{TarnParameters::ZeroLatency, false, false},
                 {TarnParameters::NaturalPhase, false, false},
                 {TarnParameters::LinearPhase, true, true},
                 {TarnParameters::ZeroLatency, true, false}};
    for (const auto& k : steps) {
        r.set(r.p.processingMode, k.mode);
        r.run(r.noise(64));
        EXPECT_TRUE(holds(r.p.iirStyle.get())) << k.mode;
        EXPECT_EQ(holds(r.p.firStyle.get()), k.made) << k.mode;
        const sr::ConverterStyleBase* inUse =
            k.used ? static_cast<sr::ConverterStyleBase*>(r.p.firStyle.get()) : r.p.iirStyle.get();
        EXPECT_EQ(r.p.channel(0)->clipper->converterStyle, inUse) << k.mode;
    }
}

TEST(TarnProcessorLifecycle, SampleRateChangeAndTinyBlocks) {
    Rig r(kStereo, 44100.0f);
    r.bell(0, 1000.0f, 6.0f);
    r.set(r.p.character, TarnParameters::Subtle);
    r.run(r.noise(64));
    const int32_t at44 = r.p.latency.load();
    EXPECT_EQ(at44, r.p.latencySamples(44100.0));
    r.p.environment->setSampleRate(96000.0f);
    EXPECT_EQ(r.p.latency.load(), r.p.latencySamples(96000.0));
    EXPECT_EQ(r.p.channel(0)->alignmentDelays[0]->line.delay, r.p.latencySamples(96000.0));
    EXPECT_FLOAT_EQ(r.p.autoGainGrid[511], float(2.0 * M_PI * std::exp2(4.321928 + 0.019464422 * 511) / 96000.0));
    EXPECT_EQ(r.p.reservedLatency, r.p.largestLatency());
    r.set(r.p.character, TarnParameters::Clean);
    const Signal in = r.sine(1000.0f, 96000);
    const Signal out = r.run(in, 1);
    EXPECT_NEAR(gainDb(out[0], in[0], 48000), 6.0, 0.1);
}

TEST(TarnProcessorLifecycle, VeryHighResolutionLeavesSpectralBandsOff) {
    Rig r(kStereo);
    r.bell(0, 1000.0f, 3.0f);
    r.set(r.p.bands[0].dynamicRange, -6.0f);
    r.set(r.p.bands[0].spectralEnabled, 1);
    r.set(r.p.processingResolution, TarnParameters::VeryHigh);
    r.run(r.noise(64));
    EXPECT_FALSE(r.p.tarnBands[0]->spectralActive);
    EXPECT_FALSE(r.p.tarnBands[0]->dynamicsActive);
    EXPECT_FALSE(r.p.spectralPresent);
    r.set(r.p.processingResolution, TarnParameters::Medium);
    r.run(r.noise(64));
    EXPECT_TRUE(r.p.spectralPresent);
    EXPECT_TRUE(r.p.tarnBands[0]->spectralActive);
}

namespace {
// 10,000 blocks of 32 samples, each after change(block): the audio thread
// neither allocates nor locks, and the output stays finite.
template <typename Change>
void expectAutomationRealTimeSafe(Rig& r, Change change) {
    constexpr int kBlock = 32;
    const Signal in = r.noise(kBlock);
    Signal out(2, std::vector<float>(kBlock));
    const float* ip[2] = {in[0].data(), in[1].data()};
    float* op[2] = {out[0].data(), out[1].data()};
    for (int i = 0; i < 200; ++i) r.p.process(ip, 2, op, 2, kBlock, nullptr);
    const unsigned long long locksBefore = threadLockCount();
    size_t allocations = 0;
    {
        testsupport::AllocationScope scope;
        for (int block = 0; block < 10000; ++block) {
            change(block);
            r.p.process(ip, 2, op, 2, kBlock, nullptr);
        }
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(threadLockCount() - locksBefore, 0u);
    for (float v : out[0]) EXPECT_TRUE(std::isfinite(v));
}
} // namespace

TEST(TarnProcessorRealTime, AutomatedDynamicBandsNeitherAllocateNorLock) {
    Rig r(kStereo);
    for (int b = 0; b < 24; ++b) {
        r.bell(b, 40.0f * std::pow(1.26f, float(b)), 6.0f);
        r.set(r.p.bands[b].dynamicRange, -6.0f);
    }
    expectAutomationRealTimeSafe(r, [&](int block) {
        const int b = block % 24;
        EQParameterSet& s = r.p.bands[b];
        s.gain.setValue(float(block % 13) - 6.0f, 0);
        s.frequency.setValue(std::log2(40.0f * std::pow(1.26f, float(b))) + 0.01f * float(block % 7), 0);
        s.q.setValue(0.4f + 0.01f * float(block % 11), 0);
    });
}

TEST(TarnProcessorRealTime, GainAutomationInEveryModeNeitherAllocatesNorLocks) {
    // One band's gain moved every block: the natural-phase correction keeps
    // the products of the bands below it, the linear-phase kernels restart.
    for (float mode : {TarnParameters::ZeroLatency, TarnParameters::NaturalPhase, TarnParameters::LinearPhase}) {
        SCOPED_TRACE(mode);
        Rig r(kStereo);
        r.set(r.p.processingMode, mode);
        r.set(r.p.processingResolution, TarnParameters::Low);
        for (int b = 0; b < 24; ++b) r.bell(b, 40.0f * std::pow(1.26f, float(b)), 6.0f);
        expectAutomationRealTimeSafe(r, [&](int block) { r.p.bands[12].gain.setValue(float(block % 25) * 0.5f, 0); });
    }
}

TEST(TarnProcessorRealTime, RecoversFromNonFiniteInput) {
    for (float shape : {kBell, kLowShelf, kLowCut, kHighShelf, kHighCut, kNotch, kBandPass, kTilt, kFlatTilt}) {
        SCOPED_TRACE(shape);
        Rig r(kStereo);
        r.bell(0, 1000.0f, 6.0f);
        r.set(r.p.bands[0].shape, shape);
        r.set(r.p.bands[0].dynamicRange, -6.0f);
        r.bell(1, 300.0f, 3.0f, EQParameterSet::Side);
        r.set(r.p.bands[1].dynamicRange, 6.0f);
        r.bell(2, 2000.0f, 4.0f); // static: runs in one pass with its chain
        r.set(r.p.bands[2].shape, shape);
        r.set(r.p.character, TarnParameters::Warm);
        Signal in = r.noise(256);
        r.run(in);
        in[0][17] = std::numeric_limits<float>::quiet_NaN();
        in[1][40] = std::numeric_limits<float>::infinity();
        r.run(in);
        const Signal clean = r.noise(256, 5);
        r.run(clean);
        const Signal out = r.run(clean);
        for (int c = 0; c < 2; ++c)
            for (float v : out[c]) ASSERT_TRUE(std::isfinite(v));
        // The nodes beside the signal road recover as well.
        for (int b = 0; b < 2; ++b) {
            const TarnProcessor::Band& band = *r.p.tarnBands[b];
            EXPECT_TRUE(std::isfinite(band.compander->currentValue()));
            EXPECT_FALSE(std::isnan(band.gainMeter->level(0)));
            EXPECT_FALSE(std::isnan(band.detectorMeter->level(0)));
        }
        for (int c = 0; c < 2; ++c) EXPECT_FALSE(std::isnan(r.p.channel(c)->outputMeter->level(0)));
        uint32_t runs = 0;
        for (auto& chain : r.p.channel(0)->chains) runs += chain->runner->steadyRunCount;
        EXPECT_GT(runs, 0u);

        // A static band alone: its chain runs in one pass.
        Rig s(kStereo);
        s.bell(0, 1000.0f, 6.0f);
        s.set(s.p.bands[0].shape, shape);
        Signal x = s.noise(256);
        s.run(x);
        x[0][17] = std::numeric_limits<float>::quiet_NaN();
        x[1][40] = -std::numeric_limits<float>::infinity();
        s.run(x);
        s.run(clean);
        const Signal y = s.run(clean);
        for (int c = 0; c < 2; ++c)
            for (float v : y[c]) ASSERT_TRUE(std::isfinite(v));
        EXPECT_GT(s.p.channel(0)->chains[0]->runner->steadyRunCount, 0u);
    }
}

TEST(TarnProcessorRealTime, LatencyChangesDuringProcessingReuseReservedDelays) {
    // Each mode with settings whose latency differs: Character, a band's
    // placement (a second path) and Used. None of them may allocate.
    for (float mode : {TarnParameters::ZeroLatency, TarnParameters::NaturalPhase, TarnParameters::LinearPhase}) {
        SCOPED_TRACE(mode);
        Rig r(kStereo);
        r.set(r.p.processingMode, mode);
        r.set(r.p.processingResolution, TarnParameters::Low);
        r.bell(0, 300.0f, 3.0f);
        r.bell(1, 1000.0f, -3.0f);
        r.bell(2, 4000.0f, 2.0f, EQParameterSet::Mid);
        for (int b = 0; b < 3; ++b) r.set(r.p.bands[b].dynamicRange, -6.0f);
        r.set(r.p.autoGain, 1); // every change also re-estimates the make-up gain
        constexpr int kBlock = 64;
        const Signal in = r.noise(kBlock);
        Signal out(2, std::vector<float>(kBlock));
        const float* ip[2] = {in[0].data(), in[1].data()};
        float* op[2] = {out[0].data(), out[1].data()};
        for (int i = 0; i < 50; ++i) r.p.process(ip, 2, op, 2, kBlock, nullptr);
        const int32_t start = r.p.latency.load();
        // A change that touches no latency-relevant parameter keeps it.
        r.set(r.p.bands[0].gain, 5.0f);
        r.p.process(ip, 2, op, 2, kBlock, nullptr);
        EXPECT_EQ(r.p.latency.load(), start);

        const float placements[3] = {EQParameterSet::Stereo, EQParameterSet::Left, EQParameterSet::Mid};
        int32_t largest = start;
        size_t allocations = 0;
        {
            testsupport::AllocationScope scope;
            for (int block = 0; block < 600; ++block) {
                switch (block % 3) {
                    case 0:
                        r.set(r.p.character, float((block / 3) % 3));
                        break;
                    case 1:
                        r.set(r.p.bands[1].stereoPlacement, placements[(block / 3) % 3]);
                        break;
                    default:
                        r.set(r.p.bands[2].used, float((block / 3) % 2));
                        break;
                }
                r.p.process(ip, 2, op, 2, kBlock, nullptr);
                largest = std::max(largest, r.p.latency.load());
            }
            allocations = scope.count();
        }
        EXPECT_EQ(allocations, 0u);
        EXPECT_GT(largest, start);
        EXPECT_LE(largest, r.p.reservedLatency);
        // The graph follows the latency it reports.
        const int32_t now = r.p.latency.load();
        ASSERT_GT(now, 0);
        EXPECT_EQ(r.p.channel(0)->alignmentDelays[0]->line.delay, now);
        EXPECT_EQ(r.p.bypassProcessor->delayLength, now);
        EXPECT_NE(r.p.channel(0)->autoGainVolume->gain.parameter().target, 1.0f);
        for (float v : out[1]) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(TarnProcessorBands, PairRunsOnOneCoefficientSetLikeTwoMonoChannels) {
    Rig stereo(kStereo), left(kMono), right(kMono);
    for (Rig* r : {&stereo, &left, &right}) {
        r->bell(0, 1000.0f, 6.0f);
        r->bell(1, 150.0f, -4.0f);
        r->set(r->p.bands[1].shape, kLowShelf);
        r->bell(2, 3000.0f, 2.0f);
        r->set(r->p.bands[2].shape, kHighCut);
    }
    const Signal in = stereo.noise(9600, 4);
    const Signal a = stereo.run(in);
    const Signal l = left.run({in[0]});
    const Signal rr = right.run({in[1]});
    for (size_t i = 0; i < in[0].size(); ++i) {
        ASSERT_NEAR(a[0][i], l[0][i], 1e-6f) << i;
        ASSERT_NEAR(a[1][i], rr[0][i], 1e-6f) << i;
    }
    const TarnProcessor::TarnChannel& first = *stereo.p.channel(0);
    const TarnProcessor::TarnChannel& second = *stereo.p.channel(1);
    for (int b = 0; b < 3; ++b) {
        const EQFilter& f = *second.dynamicFilters[b]->subFilters[0];
        EXPECT_EQ(f.cascade.linkMode, 1) << b;
        EXPECT_EQ(f.designCount, 0u) << b; // the first channel designs for both
        EXPECT_GT(first.dynamicFilters[b]->subFilters[0]->designCount, 0u) << b;
    }
    EXPECT_EQ(second.sideChainFilters[2]->partner, first.sideChainFilters[2].get());
    EXPECT_EQ(second.emphasis->partner, first.emphasis.get());
}

TEST(TarnProcessorCoefficients, BandDesignsFollowGainScaleRangeAndTilt) {
    struct Case {
        float gain, scale, expectedDb;
    };
    const Case cases[] = {{12.0f, 0.5f, 6.0f}, {-10.0f, 2.0f, -20.0f}, {25.0f, 2.0f, 30.0f}, {-24.0f, 1.5f, -30.0f}};
    Rig r(kStereo);
    r.set(r.p.processingMode, TarnParameters::NaturalPhase); // the designs are evaluated there
    const float w = 2.0f * float(M_PI) * 1000.0f / 48000.0f;
    TarnProcessor::Band& band = *r.p.tarnBands[0];
    for (const Case& k : cases) {
        SCOPED_TRACE(k.gain);
        r.bell(0, 1000.0f, k.gain);
        r.set(r.p.gainScale, k.scale);
        r.run(r.noise(64));
        EXPECT_NEAR(10.0 * std::log10(band.staticPrototype.power(w)), k.expectedDb, 0.01);
    }
    EXPECT_EQ(band.analyzerTilt, 0.0f);
    r.set(r.p.bandExtensions[0].spectralTilt, 1);
    r.run(r.noise(64));
    EXPECT_EQ(band.analyzerTilt, 3.0f);

    // A spectral band in Zero Latency: the dynamic design adds the Dynamic Range.
    Rig z(kStereo);
    z.bell(0, 1000.0f, 3.0f);
    z.set(z.p.bands[0].dynamicRange, -9.0f);
    z.set(z.p.bands[0].spectralEnabled, 1);
    z.set(z.p.processingResolution, TarnParameters::Medium);
    z.run(z.noise(64));
    const TarnProcessor::Band& spectral = *z.p.tarnBands[0];
    ASSERT_TRUE(spectral.spectralActive);
    EXPECT_NEAR(10.0 * std::log10(spectral.staticPrototype.power(w)), 3.0, 0.01);
    EXPECT_NEAR(10.0 * std::log10(spectral.dynamicPrototype.power(w)), -6.0, 0.01);
}

namespace {

// 1 / max(sum of |H| x weight, -30 dB) over the 512 auto-gain points, in double.
double autoGainOf(const AnalogFilterPrototype& proto, double rate) {
    const float* w = wave::processWideTable().data;
    double m = 0.0;
    for (int i = 0; i < 512; ++i) {
        const double f = std::exp2(4.321928 + 0.019464422 * i);
        m += std::sqrt(proto.power(2.0 * M_PI * f / rate)) * w[i];
    }
    return 1.0 / std::max(m, 0.031622775);
}

AnalogFilterPrototype bellDesign(float db, float q, float hz, double rate) {
    AnalogFilterPrototype p;
    setupBandPrototype(AnalogFilterPrototype::Bell, 1.0f, db, q, 2.0 * M_PI * hz / rate, p,
                       float(2.0 * M_PI * 640.0 / rate));
    return p;
}

} // namespace

TEST(TarnProcessorAutoGain, NodeRampsToTheEstimateOfTheActiveBands) {
    Rig r(kStereo);
    const auto target = [&](int c) { return r.p.channel(c)->autoGainVolume->gain.parameter().target; };
    r.set(r.p.autoGain, 1);
    r.run(r.noise(64));
    EXPECT_FLOAT_EQ(target(0), 1.0f); // no active band

    struct Case {
        float db, q, dynamicRange;
        float designDb; // the design the estimate evaluates
    };
    const Case cases[] = {{6.0f, 1.0f, 0.0f, 6.0f}, {-30.0f, 0.1f, 0.0f, -30.0f}, {0.0f, 1.0f, -12.0f, -6.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.db);
        r.bell(0, 1000.0f, k.db);
        r.set(r.p.bands[0].q, qUnwarp(k.q));
        r.set(r.p.bands[0].dynamicRange, k.dynamicRange);
        r.run(r.noise(64));
        const double expected = autoGainOf(bellDesign(k.designDb, k.q, 1000.0f, 48000.0), 48000.0);
        EXPECT_NEAR(target(0), expected, 1e-4 * expected);
        EXPECT_FLOAT_EQ(target(1), target(0));
        EXPECT_LE(target(0), 31.622776f);
        if (k.designDb > 0.0f) { EXPECT_LT(target(0), 1.0f); }
        if (k.designDb < 0.0f) { EXPECT_GT(target(0), 1.0f); }
    }
    // The output follows: a tone far above a +6 dB bell is scaled by the estimate.
    r.bell(0, 200.0f, 6.0f);
    r.set(r.p.bands[0].q, qUnwarp(1.0f));
    r.set(r.p.bands[0].dynamicRange, 0.0f);
    const Signal in = r.sine(12000.0f, 24000);
    const Signal out = r.run(in);
    const double g = target(0);
    EXPECT_LT(g, 1.0);
    EXPECT_NEAR(gainDb(out[0], in[0], 12000), 20.0 * std::log10(g) + analogDb(kBell, 200.0f, 6.0f, 1.0f, 12000.0f),
                0.02);

    r.set(r.p.autoGain, 0);
    r.run(r.noise(64));
    EXPECT_FLOAT_EQ(target(0), 1.0f);
}

// Noise in 200-frame blocks, a change, then fresh noise in `secondBlock`-frame
// blocks: the two outputs joined per channel.
template <typename Change>
Signal steadyRunsAroundChange(Rig& r, unsigned seed, int secondBlock, Change change) {
    Signal out = r.run(r.noise(9600, seed), 200);
    change(r);
    const Signal more = r.run(r.noise(9600, seed + 1), secondBlock);
    for (size_t c = 0; c < more.size(); ++c) out[c].insert(out[c].end(), more[c].begin(), more[c].end());
    return out;
}

TEST(TarnProcessorBands, SteadyRunsGiveTheBandNodesSamples) {
    // Steady bands of all kinds around a dynamic band, a Left band and a
    // mid/side band, with gain automation in between: every sample of the
    // one-pass runs equals the band nodes' own.
    const auto configure = [](Rig& r) {
        const float shapes[] = {kBell, kLowShelf, kLowCut, kHighShelf, kHighCut, kNotch, kBandPass, kTilt, kFlatTilt};
        for (int b = 0; b < 9; ++b) {
            r.bell(b, 60.0f * std::pow(1.9f, float(b)), float(b % 5) - 2.0f);
            r.set(r.p.bands[b].shape, shapes[b]);
        }
        r.set(r.p.bands[4].dynamicRange, -6.0f);
        r.set(r.p.bands[6].stereoPlacement, EQParameterSet::Left);
        r.bell(10, 2500.0f, 4.0f, EQParameterSet::Side);
        r.bell(11, 500.0f, -3.0f);
    };
    for (int layout : {kMono, kStereo, kFivePointOne}) {
        SCOPED_TRACE(layout);
        Rig fast(layout), plain(layout);
        plain.p.steadyBandRuns = false;
        configure(fast);
        configure(plain);
        Signal outs[2];
        for (int pass = 0; pass < 2; ++pass) {
            Rig& r = pass == 0 ? fast : plain;
            // A ramp, then steady again.
            outs[pass] = steadyRunsAroundChange(r, 11, 200, [](Rig& x) { x.set(x.p.bands[1].gain, 5.0f); });
        }
        for (size_t c = 0; c < outs[0].size(); ++c)
            for (size_t i = 0; i < outs[0][c].size(); ++i) ASSERT_EQ(outs[0][c][i], outs[1][c][i]) << c << " " << i;
        EXPECT_GT(fast.p.channel(0)->chains[0]->runner->steadyRunCount, 0u);
        EXPECT_EQ(plain.p.channel(0)->chains[0]->runner->steadyRunCount, 0u);
    }
}

TEST(TarnProcessorBands, SteadyRunsFollowEveryKindOfChange) {
    // Steady runs skip pulling the controls of designs that held before while
    // none of their controls moved: after a steady stretch each change below
    // (a design input, a shape that keeps frequency and gain, the band
    // switched off and on, the global gain scale, changes of two bands in
    // turn, the gain source switching to a dynamic band's control) must still
    // reach the samples, as the band nodes have them.
    struct Case {
        const char* name;
        std::function<void(Rig&)> change;
    };
    const Case cases[] = {
        {"gain", [](Rig& r) { r.set(r.p.bands[2].gain, -3.0f); }},
        {"q", [](Rig& r) { r.set(r.p.bands[2].q, qUnwarp(3.0f)); }},
        {"frequency", [](Rig& r) { r.set(r.p.bands[2].frequency, std::log2(700.0f)); }},
        {"shape", [](Rig& r) { r.set(r.p.bands[2].shape, kLowShelf); }},
        {"enabled",
         [](Rig& r) {
             r.set(r.p.bands[2].enabled, 0.0f);
             r.run(r.noise(512, 7), 256);
             r.set(r.p.bands[2].enabled, 1.0f);
         }},
        {"gain scale", [](Rig& r) { r.set(r.p.gainScale, 0.5f); }},
        // Band 3 stays held across band 2's change, then changes itself.
        {"two bands in turn",
         [](Rig& r) {
             r.set(r.p.bands[2].gain, -3.0f);
             r.run(r.noise(1024, 7), 256);
             r.set(r.p.bands[3].q, qUnwarp(2.0f));
             r.run(r.noise(512, 8), 256);
             r.set(r.p.bands[3].gain, 4.0f);
         }},
        // Gain and range both beyond +30 dB: the band follows its compander
        // without blending two designs, over silence and then noise.
        {"dynamic",
         [](Rig& r) {
             r.set(r.p.bands[3].gain, 30.0f);
             r.set(r.p.bands[3].dynamicRange, 6.0f);
             r.run(Signal(size_t(r.channels), std::vector<float>(4096, 0.0f)), 256);
         }},
    };
    const auto configure = [](Rig& r) {
        for (int b = 0; b < 5; ++b) r.bell(b, 80.0f * std::pow(2.7f, float(b)), float(b) - 1.5f);
    };
    for (const Case& c : cases)
        for (int layout : {kMono, kStereo}) {
            SCOPED_TRACE(testing::Message() << c.name << " layout " << layout);
            Rig fast(layout), plain(layout);
            plain.p.steadyBandRuns = false;
            configure(fast);
            configure(plain);
            Signal outs[2];
            for (int pass = 0; pass < 2; ++pass)
                outs[pass] = steadyRunsAroundChange(pass ? plain : fast, 61, 256, c.change);
            for (size_t ch = 0; ch < outs[0].size(); ++ch)
                for (size_t i = 0; i < outs[0][ch].size(); ++i)
                    ASSERT_EQ(outs[0][ch][i], outs[1][ch][i]) << ch << " " << i;
        }
}

TEST(TarnProcessorBands, ChangingBandsInOnePassGiveTheBandNodesSamples) {
    // Automation once per block: a gain, a gain through 0 dB (designs that
    // are not fully wet), a steep bell and its changing neighbour, a notch's
    // Q, a frequency; in blocks on and off the wavefront's rounds, on both
    // kernels. Every sample of the one-pass runs equals the band nodes' own.
    const auto configure = [](Rig& r) {
        for (int b = 0; b < 10; ++b) r.bell(b, 60.0f * std::pow(1.9f, float(b)), float(b % 4) + 1.0f);
        r.set(r.p.bands[6].slope, 4.0f);
        // A notch whose Q moves change the kind of its roots: the cascade
        // is asked for a crossfade.
        r.set(r.p.bands[8].shape, kNotch);
        r.set(r.p.bands[8].slope, 2.0f);
    };
    const auto automate = [](Rig& r, int k) {
        const float t = float(k % 16) / 16.0f;
        const float tri = 1.0f - std::fabs(2.0f * t - 1.0f);
        r.set(r.p.bands[2].gain, 2.0f + 8.0f * tri);
        r.set(r.p.bands[3].gain, -1.0f + 2.0f * tri);
        r.set(r.p.bands[6].gain, 6.0f - 9.0f * tri);
        r.set(r.p.bands[7].gain, 3.0f * tri + 0.5f);
        r.set(r.p.bands[8].q, qUnwarp(0.2f + 1.8f * tri));
        r.set(r.p.bands[9].frequency, std::log2(3000.0f + 2000.0f * tri));
    };
    for (bool avx : {true, false}) {
        if (avx && !biquad::avxAvailable()) continue;
        biquad::allowAvx(avx);
        for (int layout : {kMono, kStereo, kFivePointOne})
            for (int block : {256, 77}) {
                SCOPED_TRACE(testing::Message() << "avx " << avx << " layout " << layout << " block " << block);
                Rig fast(layout), plain(layout);
                plain.p.steadyBandRuns = false;
                configure(fast);
                configure(plain);
                const Signal in = fast.noise(block * 40, 31);
                Signal outs[2];
                for (int pass = 0; pass < 2; ++pass) {
                    Rig& r = pass == 0 ? fast : plain;
                    outs[pass] = Signal(in.size());
                    for (int k = 0; k < 40; ++k) {
                        automate(r, k);
                        Signal part(in.size());
                        for (size_t c = 0; c < in.size(); ++c)
                            part[c].assign(in[c].begin() + k * block, in[c].begin() + (k + 1) * block);
                        const Signal out = r.run(part, block);
                        for (size_t c = 0; c < in.size(); ++c)
                            outs[pass][c].insert(outs[pass][c].end(), out[c].begin(), out[c].end());
                    }
                }
                for (size_t c = 0; c < outs[0].size(); ++c)
                    for (size_t i = 0; i < outs[0][c].size(); ++i)
                        ASSERT_EQ(outs[0][c][i], outs[1][c][i]) << c << " " << i;
                // Linked pairs run their changing bands inside the passes.
                EXPECT_EQ(fast.p.channel(0)->chains[0]->runner->changingBandCount > 0u, layout != kMono);
                EXPECT_EQ(plain.p.channel(0)->chains[0]->runner->changingBandCount, 0u);
            }
    }
    biquad::allowAvx(true);
}

// Blocks of uneven sizes down to one frame, the automation of block k made
// ahead of it.
constexpr int kUnevenBlocks[] = {256, 77, 3, 130, 1, 200, 64, 31, 256, 5};

int unevenLength(int count) {
    int length = 0;
    for (int k = 0; k < count; ++k) length += kUnevenBlocks[k % 10];
    return length;
}

Signal runUneven(Rig& r, const Signal& in, int count, const std::function<void(Rig&, int)>& automate) {
    Signal out(in.size());
    for (int k = 0, pos = 0; k < count; pos += kUnevenBlocks[k % 10], ++k) {
        automate(r, k);
        Signal part(in.size());
        for (size_t c = 0; c < in.size(); ++c)
            part[c].assign(in[c].begin() + pos, in[c].begin() + pos + kUnevenBlocks[k % 10]);
        const Signal o = r.run(part, kUnevenBlocks[k % 10]);
        for (size_t c = 0; c < in.size(); ++c) out[c].insert(out[c].end(), o[c].begin(), o[c].end());
    }
    return out;
}

TEST(TarnProcessorBands, AutomationOverUnevenBlocksGivesTheBandNodesBits) {
    // Two gains move all along while the other bands hold; a third band
    // moves, holds while the two go on, then moves again from where it held
    // (a ramp, not a jump); a frequency moves for a while; a burst of
    // infinities and NaNs in the input turns the changing bands' states
    // non-finite. Blocks of uneven sizes down to one frame. The outputs, NaNs
    // included, equal the band nodes' bit for bit.
    const auto configure = [](Rig& r) {
        for (int b = 0; b < 8; ++b) r.bell(b, 70.0f * std::pow(2.1f, float(b)), float(b % 3) + 2.0f);
    };
    const auto automate = [](Rig& r, int k) {
        const auto tri = [](int k, int period) {
            const float t = float(k % period) / float(period);
            return 1.0f - std::fabs(2.0f * t - 1.0f);
        };
        r.set(r.p.bands[1].gain, 1.0f + 9.0f * tri(k, 14));
        r.set(r.p.bands[5].gain, 8.0f - 6.0f * tri(k + 5, 11));
        if ((k >= 8 && k < 18) || (k >= 34 && k < 40)) r.set(r.p.bands[3].gain, 2.0f + 7.0f * tri(k, 9));
        if (k >= 22 && k < 27) r.set(r.p.bands[6].frequency, std::log2(4000.0f + 300.0f * float(k - 21)));
    };
    constexpr int kBlocks = 48;
    for (bool avx : {true, false}) {
        if (avx && !biquad::avxAvailable()) continue;
        biquad::allowAvx(avx);
        for (int layout : {kStereo, kFivePointOne}) {
            SCOPED_TRACE(testing::Message() << "avx " << avx << " layout " << layout);
            Rig fast(layout), plain(layout);
            plain.p.steadyBandRuns = false;
            configure(fast);
            configure(plain);
            const int length = unevenLength(kBlocks);
            Signal in = fast.noise(length, 71);
            const float bad[] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                                 -std::numeric_limits<float>::infinity()};
            for (int i = 0; i < 3; ++i) in[0][size_t(length / 2 + i)] = bad[i];
            Signal outs[2];
            for (int pass = 0; pass < 2; ++pass) {
                Rig& r = pass == 0 ? fast : plain;
                r.run(r.noise(4096, 70)); // settled before the automation starts
                outs[pass] = runUneven(r, in, kBlocks, automate);
            }
            for (size_t c = 0; c < outs[0].size(); ++c)
                for (size_t i = 0; i < outs[0][c].size(); ++i)
                    ASSERT_EQ(std::bit_cast<uint32_t>(outs[0][c][i]), std::bit_cast<uint32_t>(outs[1][c][i]))
                        << c << " " << i << " " << outs[0][c][i] << " " << outs[1][c][i];
            EXPECT_GT(fast.p.channel(0)->chains[0]->runner->changingBandCount, 0u);
        }
    }
    biquad::allowAvx(true);
}

// The ramp, clock and revision of every control the bands' designs follow:
// the filters' own, and each band's static gain and gain mixer's.
std::vector<uint64_t> bandControlStates(TarnProcessor& p) {
    std::vector<FloatParameter*> params;
    for (int32_t c = 0; c < p.channelCount; ++c)
        for (auto& df : p.channel(c)->dynamicFilters)
            for (auto& f : df->subFilters)
                for (FloatParameterBus* bus : {&f->frequency, &f->q, &f->gain}) params.push_back(&bus->parameter());
    for (auto& band : p.tarnBands) {
        params.push_back(&band->staticGainSource->parameter);
        for (auto& slot : band->gainMixer->slots) params.push_back(&slot->gain.parameter());
    }
    std::vector<uint64_t> states;
    for (const FloatParameter* q : params)
        states.insert(states.end(), {q->lastClock, uint64_t(q->rampPos), uint64_t(q->rampLength),
                                     std::bit_cast<uint32_t>(q->rampStart), std::bit_cast<uint32_t>(q->rampStep),
                                     std::bit_cast<uint32_t>(q->target), q->changedAt});
    return states;
}

TEST(TarnProcessorBands, HeldDesignsKeepTheirControlsAsPullsDo) {
    // Steady runs move the controls of held designs on without pulling them.
    // After every block, each control's ramp, clock and revision, and every
    // sample, equal the band nodes' (which pull them): through held
    // stretches, one band's changes while the others hold, a gain to and from
    // 0 dB, the gain scale to 0 and back (the gain's source switching), a
    // band following its compander and back (its mixer's gain to and from 0),
    // a reset, and blocks of uneven sizes.
    const auto configure = [](Rig& r) {
        for (int b = 0; b < 6; ++b) r.bell(b, 90.0f * std::pow(2.3f, float(b)), float(b % 3) + 1.5f);
    };
    const std::pair<int, std::function<void(Rig&)>> events[] = {
        {6, [](Rig& r) { r.set(r.p.bands[2].gain, 0.0f); }},
        {10, [](Rig& r) { r.set(r.p.bands[2].gain, -4.0f); }},
        {14, [](Rig& r) { r.set(r.p.gainScale, 0.0f); }},
        {18, [](Rig& r) { r.set(r.p.gainScale, 1.0f); }},
        {22,
         [](Rig& r) {
             r.set(r.p.bands[3].gain, 30.0f);
             r.set(r.p.bands[3].dynamicRange, 6.0f);
         }},
        {28,
         [](Rig& r) {
             r.set(r.p.bands[3].dynamicRange, 0.0f);
             r.set(r.p.bands[3].gain, 2.0f);
         }},
        {36, [](Rig& r) { r.p.reset(); }},
        {40, [](Rig& r) { r.set(r.p.bands[1].frequency, std::log2(300.0f)); }},
    };
    constexpr int kBlocks = 48;
    for (int layout : {kMono, kStereo}) {
        SCOPED_TRACE(testing::Message() << "layout " << layout);
        Rig fast(layout), plain(layout);
        plain.p.steadyBandRuns = false;
        Rig* rigs[2] = {&fast, &plain};
        for (Rig* r : rigs) {
            configure(*r);
            r->run(r->noise(4096, 80));
        }
        const Signal in = fast.noise(unevenLength(kBlocks), 81);
        for (int k = 0, pos = 0; k < kBlocks; pos += kUnevenBlocks[k % 10], ++k) {
            const int n = kUnevenBlocks[k % 10];
            Signal part(in.size()), outs[2];
            for (size_t c = 0; c < in.size(); ++c) part[c].assign(in[c].begin() + pos, in[c].begin() + pos + n);
            for (int t = 0; t < 2; ++t) {
                for (const auto& e : events)
                    if (e.first == k) e.second(*rigs[t]);
                outs[t] = rigs[t]->run(part, n);
            }
            ASSERT_EQ(bandControlStates(fast.p), bandControlStates(plain.p)) << "block " << k;
            for (size_t c = 0; c < in.size(); ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(std::bit_cast<uint32_t>(outs[0][c][size_t(i)]),
                              std::bit_cast<uint32_t>(outs[1][c][size_t(i)]))
                        << "block " << k << " channel " << c << " " << i;
        }
        EXPECT_GT(fast.p.channel(0)->chains[0]->runner->steadyRunCount, 0u);
    }
}

TEST(TarnProcessorBands, BlendingBandsInOnePassGiveTheBandNodesSamples) {
    // Dynamic bands whose two sub-filters both filter (static and range-end
    // gains off 0 dB), between steady bands, with a Dynamic Range change that
    // makes them ramp; on both kernels of the cascade. Their detectors'
    // side-chain filters run four to a pass with AVX.
    struct Case {
        float gain, range;
    };
    const Case cases[] = {{4.0f, -6.0f}, {-3.0f, 9.0f}, {12.0f, 20.0f}};
    const auto configure = [&](Rig& r) {
        for (int b = 0; b < 6; ++b) {
            const Case& c = cases[b % 3];
            r.bell(b, 90.0f * std::pow(2.3f, float(b)), b % 2 ? c.gain : 2.0f);
            if (b % 2) r.set(r.p.bands[b].dynamicRange, c.range);
        }
        r.set(r.p.bands[5].shape, kHighShelf);
        // A dynamic band on one channel of a pair, its detector on that channel.
        r.bell(7, 3000.0f, 5.0f, EQParameterSet::Left);
        r.set(r.p.bands[7].dynamicRange, -4.0f);
    };
    for (bool avx : {true, false}) {
        if (avx && !biquad::avxAvailable()) continue;
        biquad::allowAvx(avx);
        for (int layout : {kMono, kStereo, kFivePointOne}) {
            SCOPED_TRACE(testing::Message() << "avx " << avx << " layout " << layout);
            Rig fast(layout), plain(layout);
            plain.p.steadyBandRuns = false;
            configure(fast);
            configure(plain);
            Signal outs[2];
            for (int pass = 0; pass < 2; ++pass) {
                Rig& r = pass == 0 ? fast : plain;
                outs[pass] =
                    steadyRunsAroundChange(r, 21, 256, [](Rig& x) { x.set(x.p.bands[3].dynamicRange, -2.0f); });
            }
            for (size_t c = 0; c < outs[0].size(); ++c)
                for (size_t i = 0; i < outs[0][c].size(); ++i) ASSERT_EQ(outs[0][c][i], outs[1][c][i]) << c << " " << i;
            // A pair without AVX leaves the sub-filters to their nodes.
            const bool onePass = avx || layout == kMono;
            EXPECT_EQ(fast.p.channel(0)->chains[0]->runner->blendingPassCount > 0u, onePass);
            EXPECT_EQ(plain.p.channel(0)->chains[0]->runner->blendingPassCount, 0u);
            EXPECT_EQ(fast.p.channel(0)->sideChainPassCount > 0u, avx);
            EXPECT_EQ(plain.p.channel(0)->sideChainPassCount, 0u);
        }
    }
    biquad::allowAvx(true);
}

TEST(TarnProcessorBands, SideChainPassesFollowTheirControls) {
    // Dynamic bands whose detectors' side-chain filters hold for stretches
    // and move between them: a Q that steps block by block, a frequency that
    // jumps, another band's Q moving while these hold, and a band heard
    // through its side chain (audition) whose frequency glides. Blocks of
    // uneven sizes; the samples equal those of the side-chain nodes.
    const auto configure = [](Rig& r) {
        for (int b = 0; b < 5; ++b) {
            r.bell(b, 150.0f * std::pow(2.2f, float(b)), 3.0f + float(b), b == 4 ? EQParameterSet::Left : 2);
            r.set(r.p.bands[b].dynamicRange, b % 2 ? 6.0f : -8.0f);
        }
    };
    const auto automate = [](Rig& r, int k) {
        if (k >= 6 && k < 14) r.set(r.p.bands[1].q, qUnwarp(0.7f + 0.3f * float(k - 5)));
        if (k == 18) r.set(r.p.bands[2].frequency, std::log2(900.0f));
        if (k >= 22 && k < 26) r.set(r.p.bands[3].q, qUnwarp(2.0f + float(k - 21)));
        if (k == 30) r.set(r.p.bands[0].sideChainAudition, 1);
        if (k == 33) r.set(r.p.bands[0].frequency, std::log2(260.0f));
    };
    constexpr int kBlocks = 44;
    for (int layout : {kMono, kStereo, kFivePointOne}) {
        SCOPED_TRACE(testing::Message() << "layout " << layout);
        Rig fast(layout), plain(layout);
        plain.p.steadyBandRuns = false;
        configure(fast);
        configure(plain);
        const Signal in = fast.noise(unevenLength(kBlocks), 91);
        Signal outs[2];
        for (int pass = 0; pass < 2; ++pass) {
            Rig& r = pass == 0 ? fast : plain;
            r.run(r.noise(4096, 90));
            outs[pass] = runUneven(r, in, kBlocks, automate);
        }
        for (size_t c = 0; c < outs[0].size(); ++c)
            for (size_t i = 0; i < outs[0][c].size(); ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(outs[0][c][i]), std::bit_cast<uint32_t>(outs[1][c][i]))
                    << c << " " << i;
        EXPECT_EQ(fast.p.channel(0)->sideChainPassCount > 0u, biquad::avxAvailable());
    }
}

TEST(TarnProcessorBands, RunsOfBlendingBandsGiveTheBandNodesSamples) {
    // Eleven dynamic bells in a row, wider than one pass and an odd count:
    // flat at the static end (Gain 0 dB), flat at the range end (Dynamic
    // Range the opposite of Gain), filtering at both or at a gain too small
    // to be fully wet; then a steady band
    // and two more dynamic ones. A range change ramps one band, parting the
    // row, until it is steady again. Blocks of several sizes, some shorter
    // than a pass's lag between its first and last band.
    struct Case {
        float gain, range;
    };
    const Case cases[] = {{0.0f, -5.0f}, {6.0f, -6.0f}, {4.0f, -7.0f}, {-3.0f, 3.0f},
                          {0.0f, 8.0f},  {-5.0f, 9.0f}, {0.02f, -6.0f}};
    const auto configure = [&](Rig& r) {
        for (int b = 0; b < 11; ++b) {
            const Case& c = cases[b % 7];
            r.bell(b, 45.0f * std::pow(1.55f, float(b)), c.gain);
            r.set(r.p.bands[b].dynamicRange, c.range);
        }
        r.bell(11, 4000.0f, 3.0f);
        r.bell(12, 6000.0f, -4.0f);
        r.set(r.p.bands[12].dynamicRange, 4.0f);
        r.bell(13, 9000.0f, 0.0f);
        r.set(r.p.bands[13].dynamicRange, -6.0f);
    };
    for (int layout : {kStereo, kFivePointOne})
        for (int block : {256, 77, 3}) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << " block " << block);
            Rig fast(layout), plain(layout);
            plain.p.steadyBandRuns = false;
            configure(fast);
            configure(plain);
            Signal outs[2];
            for (int pass = 0; pass < 2; ++pass) {
                Rig& r = pass == 0 ? fast : plain;
                outs[pass] =
                    steadyRunsAroundChange(r, 51, block, [](Rig& x) { x.set(x.p.bands[4].dynamicRange, -2.0f); });
            }
            for (size_t c = 0; c < outs[0].size(); ++c)
                for (size_t i = 0; i < outs[0][c].size(); ++i) ASSERT_EQ(outs[0][c][i], outs[1][c][i]) << c << " " << i;
            EXPECT_EQ(fast.p.channel(0)->chains[0]->runner->blendingRunBandCount > 0u, biquad::avxActive());
            EXPECT_EQ(plain.p.channel(0)->chains[0]->runner->blendingRunBandCount, 0u);
        }
}

TEST(TarnProcessorBands, BlendingBandsWithAFlatRangeEndGiveTheBandNodesSamples) {
    // Dynamic Range the opposite of Gain: the range-end filter is flat and
    // passes its input on, so only the static filter of a pair runs in the
    // one pass; a range change then ramps the range-end filter while the
    // static one stays in the pass.
    const auto configure = [](Rig& r) {
        const float gains[] = {6.0f, -4.0f, 9.0f, 3.0f};
        for (int b = 0; b < 4; ++b) {
            r.bell(b, 120.0f * std::pow(2.6f, float(b)), gains[b]);
            r.set(r.p.bands[b].dynamicRange, -gains[b]);
        }
    };
    for (int layout : {kMono, kStereo, kFivePointOne}) {
        SCOPED_TRACE(layout);
        Rig fast(layout), plain(layout);
        plain.p.steadyBandRuns = false;
        configure(fast);
        configure(plain);
        Signal outs[2];
        uint32_t passesBeforeChange = 0;
        for (int pass = 0; pass < 2; ++pass) {
            Rig& r = pass == 0 ? fast : plain;
            outs[pass] = steadyRunsAroundChange(r, 41, 256, [&](Rig& x) {
                if (pass == 0) passesBeforeChange = x.p.channel(0)->chains[0]->runner->blendingPassCount;
                x.set(x.p.bands[2].dynamicRange, -5.0f);
            });
        }
        for (size_t c = 0; c < outs[0].size(); ++c)
            for (size_t i = 0; i < outs[0][c].size(); ++i) ASSERT_EQ(outs[0][c][i], outs[1][c][i]) << c << " " << i;
        // Before the change only the pairs' static filters can run in passes.
        EXPECT_EQ(passesBeforeChange > 0u, layout != kMono && biquad::avxActive());
        EXPECT_EQ(plain.p.channel(0)->chains[0]->runner->blendingPassCount, 0u);
    }
}

TEST(TarnProcessorBands, BlendingPassesFollowEveryKindOfChange) {
    // Blending bands in passes skip pulling the controls of sub-filter
    // designs that held before while none of their controls moved: after a
    // steady stretch each change below must still reach the samples, as the
    // band nodes have them, in blocks of 256 and 77, on a pair (the runs of
    // blending bands) and a single channel (one band at a time).
    struct Case {
        const char* name;
        std::function<void(Rig&)> change;
    };
    const Case cases[] = {
        {"frequency", [](Rig& r) { r.set(r.p.bands[1].frequency, std::log2(300.0f)); }},
        {"q", [](Rig& r) { r.set(r.p.bands[2].q, qUnwarp(2.5f)); }},
        {"gain", [](Rig& r) { r.set(r.p.bands[1].gain, -2.0f); }},
        {"range", [](Rig& r) { r.set(r.p.bands[3].dynamicRange, 5.0f); }},
        {"shape", [](Rig& r) { r.set(r.p.bands[2].shape, kLowShelf); }},
        {"gain scale", [](Rig& r) { r.set(r.p.gainScale, 0.5f); }},
        {"enabled",
         [](Rig& r) {
             r.set(r.p.bands[1].enabled, 0.0f);
             r.run(r.noise(512, 7), 256);
             r.set(r.p.bands[1].enabled, 1.0f);
         }},
        // Band 3 stays held across band 2's change, then changes itself.
        {"two bands in turn",
         [](Rig& r) {
             r.set(r.p.bands[2].frequency, std::log2(900.0f));
             r.run(r.noise(1024, 7), 256);
             r.set(r.p.bands[3].q, qUnwarp(0.5f));
         }},
    };
    // A flat range end, both ends filtering, a flat static end.
    const float gains[] = {6.0f, 4.0f, -3.0f, 0.0f}, ranges[] = {-6.0f, -7.0f, 3.0f, 8.0f};
    const auto configure = [&](Rig& r) {
        for (int b = 0; b < 4; ++b) {
            r.bell(b, 70.0f * std::pow(2.4f, float(b)), gains[b]);
            r.set(r.p.bands[b].dynamicRange, ranges[b]);
        }
    };
    for (const Case& c : cases)
        for (int layout : {kMono, kStereo})
            for (int block : {256, 77}) {
                SCOPED_TRACE(testing::Message() << c.name << " layout " << layout << " block " << block);
                Rig fast(layout), plain(layout);
                plain.p.steadyBandRuns = false;
                configure(fast);
                configure(plain);
                Signal outs[2];
                for (int pass = 0; pass < 2; ++pass)
                    outs[pass] = steadyRunsAroundChange(pass ? plain : fast, 71, block, c.change);
                for (size_t ch = 0; ch < outs[0].size(); ++ch)
                    for (size_t i = 0; i < outs[0][ch].size(); ++i)
                        ASSERT_EQ(outs[0][ch][i], outs[1][ch][i]) << ch << " " << i;
                EXPECT_GT(fast.p.channel(0)->chains[0]->runner->blendingPassCount, 0u);
            }
}

TEST(TarnProcessorSpectral, PairedFramesGiveTheReductionsOfOnePassPerFrame) {
    // Spectral bells of several densities, two with the same bins (they
    // share a frame's maxima), over noise: the channels' frames measured in
    // one pass give the samples and every bin's reduction of one pass per
    // frame. A Left band leaves the channels different analyzers (no pair);
    // long blocks finish two frames of a front end in one call.
    const struct {
        int layout;
        bool leftBand;
        int block;
    } cases[] = {{kStereo, false, 256}, {kStereo, false, 4000}, {kFivePointOne, false, 200}, {kStereo, true, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layout << " " << c.leftBand << " " << c.block);
        Rig paired(c.layout), plain(c.layout);
        plain.p.spectralFramesPaired = false;
        for (Rig* r : {&paired, &plain}) {
            const float hz[] = {80.0f, 400.0f, 400.0f, 2500.0f, 9000.0f};
            const float density[] = {50.0f, 0.0f, 0.0f, 100.0f, 20.0f};
            for (int b = 0; b < 5; ++b) {
                r->bell(b, hz[b], b == 2 ? 3.0f : 6.0f, c.leftBand && b == 3 ? EQParameterSet::Left : 2);
                r->set(r->p.bands[b].dynamicRange, -9.0f);
                r->set(r->p.bands[b].spectralDensity, density[b]);
                r->set(r->p.bands[b].spectralEnabled, 1);
            }
        }
        const Signal in = paired.noise(48000, 7);
        const Signal outs[2] = {paired.run(in, c.block), plain.run(in, c.block)};
        for (size_t ch = 0; ch < outs[0].size(); ++ch)
            for (size_t i = 0; i < outs[0][ch].size(); ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(outs[0][ch][i]), std::bit_cast<uint32_t>(outs[1][ch][i]))
                    << ch << " " << i;
        int32_t reducing = 0;
        for (int b = 0; b < 5; ++b) {
            const SpectralAnalyzer& a = *paired.p.tarnBands[b]->analyzer;
            const SpectralAnalyzer& e = *plain.p.tarnBands[b]->analyzer;
            ASSERT_EQ(a.binCount.load(), e.binCount.load());
            for (int32_t i = 0; i < a.binCount.load(); ++i) {
                ASSERT_EQ(std::bit_cast<uint32_t>(a.reductionAt(i)), std::bit_cast<uint32_t>(e.reductionAt(i)))
                    << b << " " << i;
                reducing += a.reductionAt(i) > 0.0f;
            }
        }
        EXPECT_GT(reducing, 0);
    }
}
