// Value mappings and texts of the equalizer's parameters that are not a
// unit's: the threshold's warp and text, the slope text, the percent view of
// Gain Scale and the scale of the threshold slider's level meter. Plain
// functions without state, shared by the parameters and the band controls.
#pragma once

#include <string>

// Piecewise linear: 0, 0.1, 0.2, 1 onto 0, 0.2, 0.46666667, 1; 0 at or
// below 0, 1 above 1. The lower tenth of the travel spreads over a fifth of
// the dB range so that low thresholds stay reachable.
float thresholdWarp(float x);
float thresholdUnwarp(float y);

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

// The threshold slider's meter scale: levels above -90 dB follow the
// threshold warp, lower levels stay as they are.
float warpThresholdMeterLevel(float db);
float unwarpThresholdMeterLevel(float db);

// Gain Scale is a factor shown in percent.
float percentFromValue(float x);
float percentToValue(float x);
