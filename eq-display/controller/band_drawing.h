// The arithmetic behind a band curve's response and drawing, kept free of the
// curve and the controller so that each rule can be checked on its own: the
// per-column magnitude and phase responses, the phase line, the handle rows by
// shape, the dynamic-gain kinds and the alpha products of fills, lines and
// handles. Interface thread (or the render thread under the root lock).
#pragma once

#include <cstdint>

#include "base/aligned_buffer.h"
#include "dsp/filters/analog_prototype.h"

namespace band_drawing {

using Shape = AnalogFilterPrototype::Shape;

// Squared magnitudes -> dB of magnitude.
inline constexpr float kResponseScale = 0.5f;
// Flat Tilt pivots around this frequency in Hz.
inline constexpr float kTiltPivotHz = 640.0f;
inline constexpr float kFloatTolerance = 1.1920929e-7f;

// Entries of a column buffer: columns -2 ... width + 1, rounded up to a
// multiple of four because the vector kernels work four at a time.
inline int32_t columnBufferSize(int32_t width) { return ((width < 0 ? 0 : width) + 4 + 3) & ~3; }

// x * y / 255 rounded, for alphas 0 ... 255.
inline int32_t mulAlpha(int32_t x, int32_t y) {
    const int32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

bool isCutShape(Shape shape);
bool shelfHandleAtHalfGain(Shape shape);
bool hasGain(Shape shape);

// Magnitude response in dB per column. `columnHz` holds columnBufferSize
// (width) frequencies; `centreColumn` is the rounded column of the band
// frequency, where Bell and Notch get their exact centre value.
void computeShapeResponse(Shape shape, float slope, double frequencyHz, float gainDb, float q, float gainScale,
                          const float* columnHz, int32_t width, int32_t centreColumn, AlignedBuffer<float>& buffer);

// Phase in radians per column, wrapped into -pi ... pi; All Pass wraps are
// squared off so the line jumps straight between the ends.
void computePhaseResponse(Shape shape, float slope, double frequencyHz, float gainDb, float q, float gainScale,
                          const float* columnHz, int32_t width, AlignedBuffer<float>& buffer);

// -pi -> bottomY, +pi -> topY, over the first `count` entries.
void phaseToRows(float* values, int32_t count, float bottomY, float topY);

// The dB at which the main handle sits, given the gain and the Q shown as a
// gain (cut shapes that show Q as height; pass 0 otherwise).
float handleGain(Shape shape, float gainDb, float qAsGainDb, bool showsQAsHeight);
// The part of the dynamic range that keeps gain + range within +-30 dB.
float clampedRange(Shape shape, float gainDb, float rangeDb);
// The dB at which the dynamics handle sits.
float dynamicsHandleGain(Shape shape, float gainDb, float rangeDb);

// Kinds: 0 the static value, 1 the clamped range, 2 static + range,
// 3 whichever of static and static + range lies farther from 0 dB.
float dynamicGainWithRange(int32_t kind, Shape shape, float gainDb, float rangeDb, float qAsGainDb, bool dynamicsShown);

// Outside the handle (more than 10 px) and on the dynamics handle (10 px at most).
bool hitsDynamicsHandle(float px, float py, float handleX, float handleY, float dynX, float dynY);

// What the controller lends a band for its alphas.
struct DimContext {
    int32_t matchFade = 0;    // F
    int32_t grabOverlay = 0;  // D
    int32_t soloDim = 0;      // Z
    bool otherSoloed = false; // a band other than this one is soloed
    int32_t bandAlpha = 255;
};

struct BandAlphas {
    int32_t emphasis = 0;
    int32_t line = 0;
    int32_t fill = 0;
};

// Line and fill alphas of a band's curve before any colour blending.
BandAlphas fillAlphas(bool active, int32_t lineColorAlpha, int32_t fillColorAlpha, int32_t highlight, int32_t selection,
                      const DimContext& dim);
// The alpha u of the band's handle images.
int32_t handleAlpha(bool active, int32_t stateAlpha, const DimContext& dim);
// The highlight ring's alpha for a handle alpha u.
inline int32_t ringAlpha(int32_t u, int32_t highlight) { return u * (highlight - 128) * 255 / 127 / 255; }

// Horizontal shift in pixels of a band-number label, which fonts do not centre.
float numberLabelShift(const char* text, float scale);

} // namespace band_drawing
