/*
 * Turns threshold and slope values into display text and scales a factor to percent and back.
 */
#include "engine/band_mappings.h"

#include <cmath>
#include <string>

#include "base/strings.h"
#include "dsp/filters/eq_filter.h"

std::string formatThresholdText(float db) {
    if (db > -0.1f) return "Auto";
    if (db < -179.9f) return "-INF";
    return formatNumber(db, "%+.1f") + " " + kThresholdUnitText;
}

std::string formatSlopeText(float order) {
    if (order > 8.01f) return "Brickwall";
    const float s = slopeParameterToDbPerOctave(order);
    const float m = 6.0f * std::round(s / 6.0f);
    // A slope within 0.1 of a multiple of 6 prints as that integer: 12.04 gives "12", while 12.3
    // stays "12.3".
    const std::string number = std::fabs(s - m) > 0.1f ? formatNumber(s, "%.1f") : std::to_string(static_cast<int>(m));
    return number + " " + kSlopeUnitText;
}

// Converting to order first lets the Brickwall limit apply here too.
std::string formatSlopeParameterText(float dbPerOctave) { return formatSlopeText(slopeToParameterValue(dbPerOctave)); }

float percentFromValue(float x) { return x * 100.0f; }

float percentToValue(float x) { return x * 0.01f; }
