// The band parameter values that one fitted EQ Match band is written as.
#pragma once

#include <cstdint>

#include "dsp/filters/analog_prototype.h"

struct MatchedBandValues {
    // Written as they stand: Used, Enabled, Dynamic Range 0, Stereo
    // Placement 2 (Stereo), Speakers 1 (All (excl. LFE)).
    static constexpr float used = 1.0f;
    static constexpr float enabled = 1.0f;
    static constexpr float dynamicRange = 0.0f;
    static constexpr int32_t stereoPlacement = 2;
    static constexpr int32_t speakers = 1;

    int32_t shape = 0;      // shape code, set through the Shape parameter's code table
    float slope = 0.0f;     // the Slope parameter's stored value (order units + 1)
    float frequency = 0.0f; // log2 Hz
    float gain = 0.0f;      // dB; the Gain parameter clamps it to its range
    float q = 0.0f;         // the Q parameter's stored (warped) value
};

MatchedBandValues matchedBandValues(const AnalogFilterPrototype& band);
