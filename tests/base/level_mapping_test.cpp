#include <gtest/gtest.h>

#include <cmath>

#include "base/level_mapping.h"

TEST(LevelMapping, DecibelsAndGain) {
    EXPECT_FLOAT_EQ(decibelsToGain(0.0f), 1.0f);
    EXPECT_NEAR(decibelsToGain(20.0f), 10.0f, 10.0f * 1e-6f);
    EXPECT_NEAR(decibelsToGain(-6.0206f), 0.5f, 0.5f * 1e-5f);
    EXPECT_NEAR(gainToDecibels(0.5f), -6.0206f, 1e-4f);
    EXPECT_NEAR(gainToDecibels(-2.0f), 6.0206f, 1e-4f); // magnitude
    EXPECT_EQ(gainToDecibels(1e-10f), -180.0f);
    EXPECT_EQ(gainToDecibels(0.0f), -180.0f);
    EXPECT_EQ(gainToDecibels(2e-10f), -180.0f); // floored
}

TEST(LevelMapping, OutputLevelFaderLaw) {
    // Ends and the joint of the two laws.
    EXPECT_EQ(outputLevelWarp(-1.0f), 0.0f);
    EXPECT_NEAR(outputLevelWarp(1.0f), std::pow(10.0f, 36.0f / 20.0f), 63.0957f * 1e-5f);
    EXPECT_NEAR(outputLevelWarp(-0.6f), std::pow(10.0f, -21.6f / 20.0f), 1e-6f);
    // Below the joint the square law gives u^2 x 2.0794094 (u = 0.1 at x = -0.8).
    EXPECT_NEAR(outputLevelWarp(-0.8f), 0.01f * 2.0794094f, 1e-7f);
    // Unity gain where (u - 0.2) x 72 = 21.6, that is u = 0.5, x = 0.
    EXPECT_NEAR(outputLevelWarp(0.0f), 1.0f, 1e-6f);

    for (float x = -1.0f; x <= 1.0f; x += 0.0625f)
        EXPECT_NEAR(outputLevelUnwarp(outputLevelWarp(x)), x, 2e-6f) << "x = " << x;
    EXPECT_NEAR(outputLevelUnwarp(0.0f), -1.0f, 1e-7f);
}

TEST(LevelMapping, ThresholdMeterScaleIsTheThresholdWarpAboveMinus90) {
    EXPECT_EQ(unwarpThresholdMeterLevel(-90.0f), -90.0f);
    EXPECT_EQ(warpThresholdMeterLevel(-120.0f), -120.0f) << "below -90 dB levels pass unchanged";
    // The warp's joints: 0.1 of the travel is 0.2 of the range, 0.2 is 0.4666667.
    EXPECT_NEAR(warpThresholdMeterLevel(-81.0f), -72.0f, 1e-4f);
    EXPECT_NEAR(warpThresholdMeterLevel(-72.0f), -48.0f, 1e-4f);
    for (float x = -90.0f; x <= 0.0f; x += 0.25f)
        EXPECT_NEAR(warpThresholdMeterLevel(unwarpThresholdMeterLevel(x)), x, 1e-4f) << "x = " << x;
}
