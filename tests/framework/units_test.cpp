/*
 * Checks the parameter units and the curves behind them against fixed numbers. The unit tests look
 * at names, suffix lookup and conversion factors in the shared unit table. The curve tests run
 * each function forwards and backwards, with extra points at the joins and beyond the ends, where
 * clamping makes the inverse lose the original input.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/parameter_units.h"

TEST(ParameterUnits, PrimaryNamesAndOrder) {
    const ParameterUnits& u = parameterUnits();
    // Both arrays are matched by position, so a unit added here needs its name at the same place
    // below and a higher loop count.
    const FloatPluginParameterUnit* units[] = {&u.linearFrequency,
                                               &u.exponentialFrequency,
                                               &u.exponentialFrequencyWithZero,
                                               &u.milliseconds,
                                               &u.seconds,
                                               &u.decibels,
                                               &u.truePeakDecibels,
                                               &u.decibelRange,
                                               &u.pitchInterval,
                                               &u.percent,
                                               &u.ratio,
                                               &u.slope};
    const char* names[] = {"Hz", "Hz", "Hz", "ms", "sec", "dB", "dBTP", "dB", "semitones", "%", ":1", "dB/oct"};
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(units[i]->primaryName(), names[i]) << i;
    // Lookup ignores case; the pitch unit knows octaves as twelve semitones.
    ASSERT_NE(u.pitchInterval.findSuffix("OCTAVES"), nullptr);
    EXPECT_FLOAT_EQ(u.pitchInterval.findSuffix("OCTAVES")->factor, 12.0f);
    // The result carries the stored spelling, not the one that was searched for.
    EXPECT_EQ(u.linearFrequency.findSuffix("khz")->name, "kHz");
    EXPECT_EQ(u.decibels.findSuffix("kHz"), nullptr);
}

// The stretch below 0.125 Hz meets 2^x at -3 and reaches 0 at -5.643856.
TEST(ParameterUnits, ExponentialWithZeroCurve) {
    EXPECT_NEAR(expWithZeroCurve(-3.0f), 0.125f, 1e-6f);
    // Just above the join 2^x gives about 0.12509, so the two pieces meet without a jump.
    EXPECT_NEAR(expWithZeroCurve(-2.999f), 0.125f, 1e-4f);
    EXPECT_FLOAT_EQ(expWithZeroCurve(-5.643856f), 0.0f);
    // Everything below the end point also gives 0, which is why the inverse of 0 can only return
    // -5.643856.
    EXPECT_FLOAT_EQ(expWithZeroCurve(-7.0f), 0.0f);
    EXPECT_NEAR(expWithZeroCurve(10.0f), 1024.0f, 1e-3f);
    EXPECT_NEAR(expWithZeroCurveInverse(0.0f), -5.643856f, 1e-6f);
    EXPECT_NEAR(expWithZeroCurveInverse(-1.0f), -5.643856f, 1e-6f) << "negative plain values clamp to zero";
    EXPECT_NEAR(expWithZeroCurveInverse(0.125f), -3.0f, 1e-5f);
    // Three points lie on each side of the join at -3, and none below -5.643856, where the round
    // trip could not recover x.
    for (float x : {-5.0f, -4.0f, -3.5f, -1.0f, 3.0f, 14.0f})
        EXPECT_NEAR(expWithZeroCurveInverse(expWithZeroCurve(x)), x, 1e-5f) << x;
}

TEST(ParameterUnits, KnobTaper) {
    // The points mirror each other around (0.5, 0.5): 0.4 and 0.6 give 0.4667 and 0.5333, which
    // add up to 1. Near the centre a step of 0.1 moves the result by 0.033, at the ends by 0.15.
    const std::pair<float, float> points[] = {{0.0f, 0.0f}, {0.2f, 0.3f},       {0.25f, 0.35f}, {0.4f, 0.4666667f},
                                              {0.5f, 0.5f}, {0.6f, 0.5333334f}, {0.9f, 0.85f},  {1.0f, 1.0f}};
    for (auto [x, y] : points) {
        EXPECT_NEAR(centreWeightedTaper(x), y, 1e-6f) << x;
        EXPECT_NEAR(centreWeightedTaperInverse(y), x, 1e-6f) << y;
    }
    // Input outside 0..1 is clamped in both directions.
    EXPECT_FLOAT_EQ(centreWeightedTaper(-0.5f), 0.0f);
    EXPECT_FLOAT_EQ(centreWeightedTaper(1.5f), 1.0f);
    EXPECT_FLOAT_EQ(centreWeightedTaperInverse(2.0f), 1.0f);
}
