// Value mappings and texts of the equalizer's parameters that are not a
// unit's: the threshold's text, the slope text and the percent view of Gain
// Scale. Plain functions without state, shared by the parameters and the
// band controls.
#pragma once

#include <string>

// The threshold's warp and the threshold meter's scale live with the other
// level mappings, where the meters below the engine reach them.
#include "base/level_mapping.h"

// The unit words that the threshold and slope texts write after a number.
inline constexpr char kThresholdUnitText[] = "dB";
inline constexpr char kSlopeUnitText[] = "dB/oct";

// "Auto" above -0.1 dB (the top of the slider), "-INF" below -179.9 dB,
// otherwise the signed level with one decimal and " dB".
std::string formatThresholdText(float db);

// A slope in order units (the Slope value minus 1, -1..9): "Brickwall"
// above 8.01, whole multiples of 6 dB/oct as integers, anything else with
// one decimal.
std::string formatSlopeText(float order);
// The Slope parameter's text function: its shown value is dB/oct.
std::string formatSlopeParameterText(float dbPerOctave);

// Gain Scale is a factor shown in percent.
float percentFromValue(float x);
float percentToValue(float x);
