#include "engine/tarn_auto_gain.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/filters/eq_filter.h"
#include "engine/tarn_processor.h"
#include <numbers>

namespace {

std::vector<float> weightTable() {
    std::vector<float> w(kAutoGainPoints);
    TarnProcessor::fillAutoGainWeights(w.data(), kAutoGainPoints);
    return w;
}

// |H|^2 of a band on the 512 auto-gain frequencies at 48 kHz.
std::vector<float> bandResponse(AnalogFilterPrototype::Shape shape, float gainDb, float q, double hz) {
    const double rate = 48000.0;
    AnalogFilterPrototype p;
    setupBandPrototype(shape, 1.0f, gainDb, q, 2 * std::numbers::pi * hz / rate, p,
                       float(2 * std::numbers::pi * 640.0 / rate));
    std::vector<float> grid(kAutoGainPoints), out(kAutoGainPoints);
    buildAutoGainGrid(grid.data(), rate);
    p.magnitudes(grid.data(), out.data(), kAutoGainPoints);
    return out;
}

TEST(TarnAutoGain, WeightingAndGrid) {
    const std::vector<float> w = weightTable();
    double sum = 0.0;
    for (float v : w) {
        EXPECT_GE(v, 0.0f);
        sum += v;
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    // Flat from 90 Hz to 6.25 kHz, lighter at both ends.
    const double step = std::log2(1000.0) / 512.0;
    const int i1k = int(std::round((std::log2(1000.0) - std::log2(20.0)) / step));
    const int i100 = int(std::round((std::log2(100.0) - std::log2(20.0)) / step));
    EXPECT_FLOAT_EQ(w[size_t(i1k)], w[size_t(i100)]);
    EXPECT_LT(w[0], 0.1f * w[size_t(i1k)]);
    EXPECT_LT(w[511], 0.2f * w[size_t(i1k)]);

    EXPECT_NEAR(autoGainFrequency(0), 20.0, 1e-3);
    EXPECT_NEAR(autoGainFrequency(511), 19730.0, 5.0);
    std::vector<float> grid(kAutoGainPoints);
    buildAutoGainGrid(grid.data(), 48000.0);
    EXPECT_NEAR(grid[0], 2 * std::numbers::pi * 20.0 / 48000.0, 1e-7);
}

TEST(TarnAutoGain, SingleEstimate) {
    const std::vector<float> w = weightTable();
    std::vector<float> scratch(kAutoGainPoints);
    AutoGainInputs in;
    in.weights = w.data();
    in.scratch = scratch.data();

    // Off, or on without a band: unity.
    const std::vector<float> boost = bandResponse(AnalogFilterPrototype::Bell, 6.0f, 1.0f, 1000.0);
    const float* one[] = {boost.data()};
    in.bandResponses = one;
    in.bandCount = 1;
    EXPECT_EQ(estimateAutoGain(in), 1.0f);
    in.enabled = true;
    in.bandCount = 0;
    EXPECT_FLOAT_EQ(estimateAutoGain(in), 1.0f);

    // A boost is met with a cut, a cut with a boost.
    in.bandCount = 1;
    const float g = estimateAutoGain(in);
    EXPECT_LT(g, 1.0f);
    EXPECT_GT(g, std::pow(10.0f, -6.0f / 20.0f));
    const std::vector<float> dip = bandResponse(AnalogFilterPrototype::Bell, -6.0f, 1.0f, 1000.0);
    const float* other[] = {dip.data()};
    in.bandResponses = other;
    EXPECT_GT(estimateAutoGain(in), 1.0f);

    // -40 dB everywhere: the make-up stops at +30 dB.
    const std::vector<float> deep(kAutoGainPoints, 1e-4f);
    const float* deepOnly[] = {deep.data()};
    in.bandResponses = deepOnly;
    EXPECT_FLOAT_EQ(estimateAutoGain(in), 1.0f / kAutoGainFloor);
    // 1 / 0.031622775 = 31.6227769...: +30 dB to seven digits.
    EXPECT_NEAR(estimateAutoGain(in), 31.622776, 1e-5);

    // Two bands multiply.
    const float* both[] = {boost.data(), dip.data()};
    in.bandResponses = both;
    in.bandCount = 2;
    EXPECT_NEAR(estimateAutoGain(in), 1.0f, 1e-3);

    EXPECT_TRUE(autoGainBandIsUniform(true, 0));
    EXPECT_TRUE(autoGainBandIsUniform(true, 1));
    EXPECT_FALSE(autoGainBandIsUniform(true, 4));
    EXPECT_FALSE(autoGainBandIsUniform(false, 1));
}

// 5.1: L R C LFE Ls Rs with a band in one chain of one channel.
class OneChannelBand : public AutoGainChainResponses {
public:
    void combinedResponse(int32_t chain, int32_t channel, float* out) override {
        ++calls[channel];
        const float* r = (chain == 0 && channel == target) ? response : nullptr;
        combineAutoGainResponses(&r, r ? 1 : 0, out);
    }
    const float* response = nullptr;
    int32_t target = 0;
    int calls[6] = {};
};

TEST(TarnAutoGain, PerChannelEstimateOnSurround) {
    const std::vector<float> w = weightTable();
    std::vector<float> scratch(kAutoGainPoints);
    const AutoGainChannel channels[6] = {{false, 1.0f}, {false, 1.0f},  {false, 1.0f},
                                         {true, 0.0f},  {false, 1.41f}, {false, 1.41f}};
    const std::vector<float> boost = bandResponse(AnalogFilterPrototype::Bell, 6.0f, 1.0f, 1000.0);
    OneChannelBand chains;
    chains.response = boost.data();
    AutoGainInputs in;
    in.enabled = true;
    in.weights = w.data();
    in.scratch = scratch.data();
    const float* one[] = {boost.data()};
    in.bandResponses = one;
    in.bandCount = 1;
    in.perChannel = true;
    in.channelCount = 6;
    in.channels = channels;
    in.channelWeightSum = 5.82f;
    in.chains = &chains;

    const float whole = autoGainFromResponse(boost.data(), w.data());
    chains.target = 0; // Left
    const float left = estimateAutoGain(in);
    EXPECT_NEAR(std::log(left), std::log(whole) / 5.82, 1e-5);
    // Never asked for the LFE channel; four chains of every other one.
    EXPECT_EQ(chains.calls[3], 0);
    EXPECT_EQ(chains.calls[0], 4);
    chains.target = 4; // Ls counts 1.41 times as much
    const float side = estimateAutoGain(in);
    EXPECT_NEAR(std::log(side) / std::log(left), 1.41, 1e-4);
    chains.target = 3; // only on the LFE: nothing to make up
    EXPECT_FLOAT_EQ(estimateAutoGain(in), 1.0f);

    // The same band on every channel alike takes the single estimate.
    in.perChannel = false;
    EXPECT_FLOAT_EQ(estimateAutoGain(in), whole);
}

} // namespace
