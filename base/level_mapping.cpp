#include "base/level_mapping.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kDbToLn = 0.1151292546497023f;
}

float decibelsToGain(float db) { return std::exp(db * kDbToLn); }

float gainToDecibels(float g) {
    const float a = std::fabs(g);
    return a <= 1e-10f ? -180.0f : std::max(20.0f * std::log10(a), -180.0f);
}

float outputLevelWarp(float x) {
    const float u = (x + 1.0f) * 0.5f;
    if (u >= 0.2f) return decibelsToGain((u - 0.2f) * 72.0f - 21.6f);
    return u * u * 2.0794094f;
}

float outputLevelUnwarp(float y) {
    if (y < 0.083176374f) return std::sqrt(y * 12.022645f) * 0.4f - 1.0f;
    return (gainToDecibels(y) + 21.6f) * 0.02777778f + 0.4f - 1.0f;
}
