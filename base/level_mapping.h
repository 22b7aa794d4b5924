// Level mappings shared by the filters, the dynamics and the parameter units:
// one implementation of each, so audio, display and texts agree.
#pragma once

// exp(dB x 0.1151292546497023), that is 10^(dB/20).
float decibelsToGain(float db);
// 20 log10 |g| floored at -180; -180 at or below |g| = 1e-10.
float gainToDecibels(float g);

// Fader law of the output level: x in -1..1 to an amplitude. The upper 80 %
// of the travel is linear in dB (-21.6 dB at u = 0.2, +36 dB at the top), the
// lower part a square law that meets it and reaches silence at the bottom.
float outputLevelWarp(float x);
// Its inverse: amplitude to -1..1.
float outputLevelUnwarp(float y);

// The threshold's fader law, piecewise linear: 0, 0.1, 0.2, 1 onto 0, 0.2,
// 0.46666667, 1; 0 at or below 0, 1 above 1. The lower tenth of the travel
// spreads over a fifth of the dB range so that low thresholds stay reachable.
float thresholdWarp(float x);
float thresholdUnwarp(float y);

// The threshold slider's meter scale: levels above -90 dB follow the
// threshold warp, lower levels stay as they are.
float warpThresholdMeterLevel(float db);
float unwarpThresholdMeterLevel(float db);
