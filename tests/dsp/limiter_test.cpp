/*
 * Drives a safety limiter and a normalizer at 48 kHz and checks their output sample by sample. The
 * limiter tests feed whole signals through dynrig::run, which returns the gain curve, so attack,
 * hold and release can be read as sample counts. The normalizer test calls process directly and
 * keeps one instance throughout, so its later steps depend on the envelope state left by earlier
 * ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include <numbers>

#include "dsp/dynamics/safety_limiter.h"
#include "dynamics_rig.h"

namespace {

struct LimiterRig {
    LimiterRig() : src(&env), limiter(&env) {
        env.setSampleRate(48000.0f);
        limiter.input = &src;
    }
    // Declared first because src and limiter are built with its address; it must also outlive
    // them.
    wave::Environment env;
    dynrig::ArraySource src;
    SafetyLimiter limiter;
};

TEST(SafetyLimiterGain, UntouchedBelowThreshold) {
    LimiterRig rig;
    std::vector<float> x(9600);
    // About 0.886, just under the -1 dB threshold at 0.891, so the gain must stay exactly 1.
    const float peak = static_cast<float>(std::pow(10.0, -1.05 / 20.0));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = peak * static_cast<float>(std::sin(2 * std::numbers::pi * 997.0 * i / 48000.0));
    const auto g = dynrig::run(rig.env, rig.src, rig.limiter, x, {256, 31});
    for (size_t i = 0; i < g.size(); ++i) ASSERT_EQ(g[i], 1.0f) << i;
}

// A full-scale step asks for 1 - 10^(-1/20) of reduction: reached to within a
// tenth in the 1 ms attack, held 50 ms after the last peak, released in 250 ms.
TEST(SafetyLimiterGain, CatchesFullScaleStepHoldsAndReleases) {
    LimiterRig rig;
    // r is about 0.109, so full reduction is a gain of 0.891.
    const double r = 1.0 - std::pow(10.0, -1.0 / 20.0);
    // The tail covers the 2400-sample hold and the 12000-sample release, with 2000 samples to
    // spare.
    const int onset = 100, stepLength = 9600, tail = 2400 + 14000;
    std::vector<float> x(static_cast<size_t>(onset), 0.0f);
    x.insert(x.end(), static_cast<size_t>(stepLength), 1.0f);
    // 0.5 lies below the threshold, so nothing renews the hold and the gain can return towards 1.
    x.insert(x.end(), static_cast<size_t>(tail), 0.5f);
    const auto g = dynrig::run(rig.env, rig.src, rig.limiter, x, {256, 100});

    EXPECT_EQ(g[onset - 1], 1.0f);
    int reached = -1;
    for (int i = onset; i < onset + 200 && reached < 0; ++i)
        if (g[static_cast<size_t>(i)] <= 1.0 - 0.9 * r) reached = i - onset + 1;
    // 1 ms is 48 samples; the + 1 above counts the onset sample itself.
    EXPECT_NEAR(reached, 48, 1);
    const int end = onset + stepLength;
    EXPECT_NEAR(g[static_cast<size_t>(end - 1)], 1.0 - r, 1e-6);
    // The peak hold keeps the reduction for 50 ms (2400 samples) after the step.
    EXPECT_NEAR(g[static_cast<size_t>(end + 2399)], 1.0 - r, 1e-6);
    int released = -1;
    // Counting starts where the hold ends, so 250 ms gives 12000 samples.
    for (int i = end + 2400; i < static_cast<int>(g.size()) && released < 0; ++i)
        if (g[static_cast<size_t>(i)] >= 1.0 - 0.1 * r) released = i - (end + 2400) + 1;
    EXPECT_NEAR(released, 12000, 1);
}

TEST(SafetyLimiterGain, PropertiesReachTheChain) {
    LimiterRig rig;
    rig.limiter.hold.assign(80.0f);
    rig.limiter.threshold.assign(-6.0f);
    rig.limiter.attack.assign(2.0f);
    rig.limiter.release.assign(100.0f);
    // A hold of 80 arrives as 50, whereas the threshold passes unchanged and attack and release go
    // from milliseconds to seconds.
    EXPECT_EQ(rig.limiter.peakHold->holdTime.parameter().target, 50.0f);
    EXPECT_EQ(rig.limiter.detector->threshold.parameter().target, -6.0f);
    EXPECT_FLOAT_EQ(rig.limiter.capacitor->attackTime.parameter().target, 0.002f);
    EXPECT_FLOAT_EQ(rig.limiter.capacitor->releaseTime.parameter().target, 0.1f);
    // At -6 dB a full-scale signal is held at half amplitude.
    const auto g = dynrig::run(rig.env, rig.src, rig.limiter, std::vector<float>(4800, 1.0f));
    EXPECT_NEAR(g.back(), std::pow(10.0, -6.0 / 20.0), 1e-5);
}

TEST(Normalizer, SilenceGivesConstantAndSineSettlesAtZeroDb) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    NormalizerStub norm(&env);
    std::vector<float> zero(256, 0.0f), y(256);
    norm.process(zero.data(), y.data(), 256, true);
    EXPECT_TRUE(norm.constantOutput);
    EXPECT_EQ(y[0], -180.0f);
    EXPECT_EQ(y[255], -180.0f);
    norm.outputType.assign(NormalizerStub::InverseEnvelope);
    norm.process(zero.data(), y.data(), 256, true);
    // The inverse of an empty envelope stays finite, at 40.
    EXPECT_NEAR(y[17], 40.0f, 1e-5);

    norm.outputType.assign(NormalizerStub::InputOverEnvelope);
    std::vector<float> x(256);
    double peak = -1000.0;
    for (int block = 0; block < 40; ++block) {
        for (int i = 0; i < 256; ++i)
            x[static_cast<size_t>(i)] =
                0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * (block * 256 + i) / 48000.0));
        env.tick();
        norm.process(x.data(), y.data(), 256, false);
        env.advance(256);
        EXPECT_FALSE(norm.constantOutput);
        // The first 512 samples are left out while the envelope is still rising.
        if (block >= 2)
            for (float v : y) peak = std::max(peak, static_cast<double>(v));
    }
    // The 10 s release loses under 0.001 dB per cycle of 440 Hz.
    EXPECT_NEAR(peak, 0.0, 0.01);

    // A restart empties the envelope once per hold.
    norm.envelope.state = 0.4;
    norm.restart(512);
    EXPECT_EQ(norm.envelope.state, 0.0);
    norm.envelope.state = 0.4;
    // No audio has been processed since the last restart, so this one must leave the state alone.
    norm.restart(512);
    EXPECT_EQ(norm.envelope.state, 0.4);
    norm.process(x.data(), y.data(), 256, false);
    norm.process(x.data(), y.data(), 256, false);
    // Two blocks of 256 make up the 512 samples, so a restart clears the envelope again.
    norm.restart(512);
    EXPECT_EQ(norm.envelope.state, 0.0);
}

} // namespace
