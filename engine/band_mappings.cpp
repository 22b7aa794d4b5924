#include "engine/band_mappings.h"

#include <cmath>
#include <string>

#include "base/strings.h"
#include "dsp/filters/eq_filter.h"

namespace {

constexpr float kWarpX[4] = {0.0f, 0.1f, 0.2f, 1.0f};
constexpr float kWarpY[4] = {0.0f, 0.2f, 0.46666667f, 1.0f};

float interpolate(const float (&from)[4], const float (&to)[4], float x) {
    if (!(x > 0.0f)) return 0.0f;
    if (x > 1.0f) return 1.0f;
    for (int i = 1; i < 3; ++i)
        if (x <= from[i]) return to[i - 1] + (x - from[i - 1]) * (to[i] - to[i - 1]) / (from[i] - from[i - 1]);
    return to[2] + (x - from[2]) * (to[3] - to[2]) / (from[3] - from[2]);
}

} // namespace

float thresholdWarp(float x) { return interpolate(kWarpX, kWarpY, x); }

float thresholdUnwarp(float y) { return interpolate(kWarpY, kWarpX, y); }

std::string formatThresholdText(float db) {
    if (db > -0.1f) return "Auto";
    if (db < -179.9f) return "-INF";
    return formatNumber(db, "%+.1f") + " " + kThresholdUnitText;
}

std::string formatSlopeText(float order) {
    if (order > 8.01f) return "Brickwall";
    const float s = slopeParameterToDbPerOctave(order);
    const float m = 6.0f * std::round(s / 6.0f);
    const std::string number = std::fabs(s - m) > 0.1f ? formatNumber(s, "%.1f") : std::to_string(static_cast<int>(m));
    return number + " " + kSlopeUnitText;
}

std::string formatSlopeParameterText(float dbPerOctave) { return formatSlopeText(slopeToParameterValue(dbPerOctave)); }

float warpThresholdMeterLevel(float db) {
    if (!(db > -90.0f)) return db;
    return 90.0f * thresholdWarp((db + 90.0f) * 0.011111111f) - 90.0f;
}

float unwarpThresholdMeterLevel(float db) {
    if (!(db > -90.0f)) return db;
    return 90.0f * thresholdUnwarp((db + 90.0f) * 0.011111111f) - 90.0f;
}

float percentFromValue(float x) { return x * 100.0f; }

float percentToValue(float x) { return x * 0.01f; }
