/*
 * Converts levels between decibels, amplitudes and fader positions. Each law stands beside its
 * inverse, so a change to the constants of one needs the matching change in the other.
 */
#include "base/level_mapping.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDbToLn = 0.1151292546497023f;

constexpr float kWarpX[4] = {0.0f, 0.1f, 0.2f, 1.0f};
constexpr float kWarpY[4] = {0.0f, 0.2f, 0.46666667f, 1.0f};

// Swapping the two tables gives the inverse, so both must ascend strictly. The negated test also
// sends NaN to 0. For thresholdWarp(0.15): 0.2 + 0.05 x 0.26666667 / 0.1 = 0.333.
float interpolate(const float (&from)[4], const float (&to)[4], float x) {
    if (!(x > 0.0f)) return 0.0f;
    if (x > 1.0f) return 1.0f;
    for (int i = 1; i < 3; ++i)
        if (x <= from[i]) return to[i - 1] + (x - from[i - 1]) * (to[i] - to[i - 1]) / (from[i] - from[i - 1]);
    return to[2] + (x - from[2]) * (to[3] - to[2]) / (from[3] - from[2]);
}

} // namespace

float decibelsToGain(float db) { return std::exp(db * kDbToLn); }

float gainToDecibels(float g) {
    const float a = std::fabs(g);
    return a <= 1e-10f ? -180.0f : std::max(20.0f * std::log10(a), -180.0f);
}

float outputLevelWarp(float x) {
    const float u = (x + 1.0f) * 0.5f;
    // Both branches meet at u = 0.2: -21.6 dB is 0.0832, and so is 0.04 x 2.0794094.
    if (u >= 0.2f) return decibelsToGain((u - 0.2f) * 72.0f - 21.6f);
    return u * u * 2.0794094f;
}

float outputLevelUnwarp(float y) {
    if (y < 0.083176374f) return std::sqrt(y * 12.022645f) * 0.4f - 1.0f;
    return (gainToDecibels(y) + 21.6f) * 0.02777778f + 0.4f - 1.0f;
}

float thresholdWarp(float x) { return interpolate(kWarpX, kWarpY, x); }

float thresholdUnwarp(float y) { return interpolate(kWarpY, kWarpX, y); }

float warpThresholdMeterLevel(float db) {
    if (!(db > -90.0f)) return db;
    // -81 dB lies 0.1 up the 90 dB range, warps to 0.2 and becomes -72 dB; levels above 0 dB end
    // at 0.
    return 90.0f * thresholdWarp((db + 90.0f) * 0.011111111f) - 90.0f;
}

float unwarpThresholdMeterLevel(float db) {
    if (!(db > -90.0f)) return db;
    return 90.0f * thresholdUnwarp((db + 90.0f) * 0.011111111f) - 90.0f;
}
