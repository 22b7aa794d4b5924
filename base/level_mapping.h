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
