/*
 * Exercises the curve queries of a plug-in at 48 kHz without playing audio. Tests set band
 * parameters through the fixture and then ask frequencyResponse, whose first argument picks the
 * answer: 0 the magnitude in dB, 1 the phase, 2 three matching frequencies in Hz, 4 the poles and
 * zeros. Output buffers start out filled with a marker value, so a refused query can be shown to
 * have left them alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/filters/coefficient_design.h"
#include "dsp/filters/eq_filter.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_setup.h"
#include "engine/tarn_test_values.h"

namespace {

using namespace tarntest;
// Far from the dB and phase values expected here and exact as a float, so == tells an untouched
// slot from a written one.
constexpr float kUnwritten = 12345.0f;

class TarnResponse : public ::testing::Test {
protected:
    void SetUp() override {
        setUpTarnLibrary();
        plugin = std::make_unique<TarnPlugin>(1);
        // Fixes Nyquist at 24000 Hz; the conversions between Hz and radians per sample further
        // down repeat this rate and must change with it.
        plugin->setSampleRate(48000.0f);
    }
    EQParameterSet& band(int b) { return plugin->bands[b]; }
    // The frequency parameter holds log2 of the Hz value (1000 Hz is about 9.97), while the gain
    // goes in as plain dB. Q is left as it was.
    void bell(int b, float hz, float db) {
        band(b).used.setValue(1, 0);
        band(b).shape.setValue(kBell, 0);
        band(b).frequency.setValue(std::log2(hz), 0);
        band(b).gain.setValue(db, 0);
    }
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    float magnitudeAt(float hz) {
        float out = kUnwritten;
        EXPECT_TRUE(plugin->frequencyResponse(0, &hz, &out, 1));
        return out;
    }

    std::unique_ptr<TarnPlugin> plugin;
};

TEST_F(TarnResponse, WithoutActiveBandsTheCurveIsFlatAndTheBandQueriesFail) {
    const std::vector<float> f = {20.0f, 1000.0f, 20000.0f};
    std::vector<float> out(3, kUnwritten);
    EXPECT_TRUE(plugin->frequencyResponse(0, f.data(), out.data(), 3));
    EXPECT_EQ(out, std::vector<float>(3, 0.0f));
    // Refilled so that the zeros of the magnitude query cannot pass for those of the phase query.
    out.assign(3, kUnwritten);
    EXPECT_TRUE(plugin->frequencyResponse(1, f.data(), out.data(), 3));
    EXPECT_EQ(out, std::vector<float>(3, 0.0f));
    std::vector<float> big(64, kUnwritten);
    // Three slots are enough for kind 2 once a band is active, so this refusal comes from the
    // missing band and not from the size.
    EXPECT_FALSE(plugin->frequencyResponse(2, nullptr, big.data(), 3));
    EXPECT_FALSE(plugin->frequencyResponse(4, nullptr, big.data(), 64));
    EXPECT_EQ(big, std::vector<float>(64, kUnwritten));
}

TEST_F(TarnResponse, BellGainAtItsCentreAndBandsAddUp) {
    bell(0, 1000.0f, 6.0f);
    EXPECT_NEAR(magnitudeAt(1000.0f), 6.0f, 0.01f);
    EXPECT_NEAR(magnitudeAt(20.0f), 0.0f, 0.05f);
    bell(1, 1000.0f, -2.0f);
    // Bands add in dB: 6 - 2 = 4.
    EXPECT_NEAR(magnitudeAt(1000.0f), 4.0f, 0.01f);
    // The analog bell has no phase shift at its centre, and some beside it.
    float f[2] = {1000.0f, 700.0f}, phase[2];
    ASSERT_TRUE(plugin->frequencyResponse(1, f, phase, 2));
    EXPECT_NEAR(phase[0], 0.0f, 1e-4f);
    EXPECT_GT(std::fabs(phase[1]), 0.01f);
}

TEST_F(TarnResponse, CutBandStopsAtTheFloorWellBelowItsFrequency) {
    band(0).used.setValue(1, 0);
    band(0).shape.setValue(kLowCut, 0);
    band(0).slope.setValue(9.0f, 0); // 48 dB/oct: far below the floor at 10 Hz
    band(0).frequency.setValue(std::log2(1000.0f), 0);
    // 10 Hz lies log2(100), about 6.6 octaves, below the cut, which at 48 dB/oct is over 300 dB
    // down. The result is clamped to -180, hence the exact comparison.
    EXPECT_EQ(magnitudeAt(10.0f), -180.0f);
}

TEST_F(TarnResponse, BypassedBandCountsOnlyWhenSoloedOrAuditioned) {
    bell(0, 1000.0f, 6.0f);
    band(0).enabled.setValue(0, 0);
    EXPECT_EQ(magnitudeAt(1000.0f), 0.0f);
    band(0).solo.setValue(1, 0);
    EXPECT_NEAR(magnitudeAt(1000.0f), 6.0f, 0.01f);
    band(0).solo.setValue(0, 0);
    band(0).sideChainAudition.setValue(1, 0);
    // Audition brings a bypassed band back only while dynamicsAuto is off, so the same audition
    // flag is tried with it on and then off.
    band(0).dynamicsAuto.setValue(1, 0);
    EXPECT_EQ(magnitudeAt(1000.0f), 0.0f);
    band(0).dynamicsAuto.setValue(0, 0);
    EXPECT_NEAR(magnitudeAt(1000.0f), 6.0f, 0.01f);
    // Audition is still on here: an unused band stays out of the curve regardless.
    band(0).used.setValue(0, 0);
    EXPECT_EQ(magnitudeAt(1000.0f), 0.0f);
}

TEST_F(TarnResponse, MatchingFrequenciesComeFromTheFirstActiveBandInHz) {
    // Both bands are active, but the expected values below are built from band 2 alone, so an
    // answer taken from band 5 would miss them.
    bell(2, 500.0f, 3.0f);
    bell(5, 4000.0f, -9.0f);
    float out[3] = {kUnwritten, kUnwritten, kUnwritten};
    EXPECT_FALSE(plugin->frequencyResponse(2, nullptr, out, 2));
    EXPECT_EQ(out[0], kUnwritten);
    ASSERT_TRUE(plugin->frequencyResponse(2, nullptr, out, 3));

    AnalogFilterPrototype prototype;
    // Maps the normalised parameter to a Q on a log scale: 0 gives 1/40, 0.5 gives 1 and 1 gives
    // 40.
    const float q = std::pow(40.0f, 2.0f * band(2).q.value() - 1.0f);
    setupBandPrototype(AnalogFilterPrototype::Bell, 1.0f, 3.0f, q, 2.0 * M_PI * 500.0 / 48000.0, prototype,
                       static_cast<float>(2.0 * M_PI * 640.0 / 48000.0));
    MatchedBiquadDesign design;
    design.setup(prototype, 0, true);
    // The design works in radians per sample, where pi is Nyquist: pi * toHz = 24000.
    const double toHz = 48000.0 / (2.0 * M_PI);
    EXPECT_NEAR(out[0], design.w1 * toHz, 1e-3 * 500.0);
    EXPECT_NEAR(out[1], design.w2 * toHz, 1e-3 * 500.0);
    EXPECT_NEAR(out[2], design.w3 * toHz, 1e-3 * 500.0);
    EXPECT_GT(out[0], 0.0f);
    EXPECT_LT(out[2], 24000.0f);
}

TEST_F(TarnResponse, RootListsAreWrittenOnlyWhenTheyFit) {
    bell(0, 1000.0f, 6.0f);
    std::vector<float> out(64, kUnwritten);
    ASSERT_TRUE(plugin->frequencyResponse(4, nullptr, out.data(), 64));
    const int poles = static_cast<int>(out[0]);
    ASSERT_GE(poles, 1);
    // The list is a pole count, two floats per pole, a zero count, then two floats per zero. With
    // 2 poles and 2 zeros, zerosAt is 5 and needed is 10, so slot 10 is the first that must stay
    // unwritten.
    const int zerosAt = 1 + 2 * poles;
    const int zeros = static_cast<int>(out[static_cast<size_t>(zerosAt)]);
    ASSERT_GE(zeros, 1);
    const int needed = zerosAt + 1 + 2 * zeros;
    EXPECT_EQ(out[static_cast<size_t>(needed)], kUnwritten);
    // A stable analog band: every pole in the left half plane.
    for (int i = 0; i < poles; ++i) EXPECT_LT(out[static_cast<size_t>(1 + 2 * i)], 0.0f);

    // One slot short must fail as a whole, with no partial list left behind.
    std::vector<float> small(static_cast<size_t>(needed - 1), kUnwritten);
    EXPECT_FALSE(plugin->frequencyResponse(4, nullptr, small.data(), needed - 1));
    EXPECT_EQ(small, std::vector<float>(static_cast<size_t>(needed - 1), kUnwritten));
}

TEST_F(TarnResponse, OtherKindsAreNotAnswered) {
    bell(0, 1000.0f, 6.0f);
    float in = 1000.0f, out = kUnwritten;
    for (int kind : {3, 5, -1}) {
        EXPECT_FALSE(plugin->frequencyResponse(kind, &in, &out, 1)) << kind;
        EXPECT_FALSE(plugin->getCurveData(kind, &in, &out, 1)) << kind;
    }
    EXPECT_EQ(out, kUnwritten);
    EXPECT_TRUE(plugin->getCurveData(0, &in, &out, 1));
    EXPECT_NEAR(out, 6.0f, 0.01f);
}

} // namespace
