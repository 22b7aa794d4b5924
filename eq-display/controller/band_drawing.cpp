// The arithmetic of band responses and drawing.
#include "eq-display/controller/band_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/filters/eq_filter.h"
#include "dsp/vector_kernels.h"

namespace band_drawing {

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr float kMaxGain = 30.0f;

float clampGain(float dB) { return std::min(std::max(dB, -kMaxGain), kMaxGain); }

// The gain is scaled before it is clamped, so the limit holds for the final value: 20 dB at a
// scale of 2 reaches the prototype as 30, not 40.
void setUp(AnalogFilterPrototype& prototype, Shape shape, float slope, double frequencyHz, float gainDb, float q,
           float gainScale) {
    setupBandPrototype(prototype, shape, slope, clampGain(gainDb * gainScale), q, frequencyHz, kTiltPivotHz);
}
} // namespace

bool isCutShape(Shape shape) {
    return shape == Shape::HighCut || shape == Shape::LowCut || shape == Shape::ScaledBandPass;
}

bool shelfHandleAtHalfGain(Shape shape) {
    return shape == Shape::LowShelfAtPoles || shape == Shape::LowShelf || shape == Shape::HighShelfAtPoles ||
           shape == Shape::HighShelf;
}

bool hasGain(Shape shape) { return isGainShape(shape); }

// columnHz must hold width + 4 frequencies, the first one for column -2. A negative width counts
// as 0 and still yields the four margin columns.
void computeShapeResponse(Shape shape, float slope, double frequencyHz, float gainDb, float q, float gainScale,
                          const float* columnHz, int32_t width, int32_t centreColumn, AlignedBuffer<float>& buffer) {
    width = std::max(width, 0);
    buffer.resize(columnBufferSize(width));
    AnalogFilterPrototype prototype;
    setUp(prototype, shape, slope, frequencyHz, gainDb, q, gainScale);
    const int32_t count = width + 4;
    prototype.magnitudes(columnHz, buffer.data, count);
    // A peak or notch narrower than a column would otherwise fall between
    // two columns and never show its full depth.
    if ((shape == Shape::Bell || shape == Shape::Notch) && centreColumn >= 0 && centreColumn < width) {
        const float g = clampGain(gainDb * gainScale);
        const float m = std::pow(10.0f, g / 20.0f);
        // The + 2 skips the margin columns on the left. The value has to be in the same form as
        // the prototype's magnitudes, since both go through the decibel conversion below; for Bell
        // it is the squared gain, so 20 dB gives m = 10 and stores 100.
        buffer.data[centreColumn + 2] = shape == Shape::Bell ? m * m : 0.0f;
    }
    magnitudeToDecibels(buffer.data, buffer.data, count);
    for (int32_t i = 0; i < count; ++i) buffer.data[i] *= kResponseScale;
}

void computePhaseResponse(Shape shape, float slope, double frequencyHz, float gainDb, float q, float gainScale,
                          const float* columnHz, int32_t width, AlignedBuffer<float>& buffer) {
    width = std::max(width, 0);
    buffer.resize(columnBufferSize(width));
    // The buffer can be longer than the columns computed, so the padding at its end is zeroed
    // here.
    std::memset(buffer.data, 0, sizeof(float) * size_t(buffer.size));
    AnalogFilterPrototype prototype;
    setUp(prototype, shape, slope, frequencyHz, gainDb, q, gainScale);
    const int32_t count = width + 4;
    prototype.phases(columnHz, buffer.data, count);
    if (shape != Shape::AllPass) return;
    float* v = buffer.data;
    for (int32_t i = 0; i + 1 < count; ++i) {
        // A sign change far from zero is a wrap between -pi and pi, while one near zero is an
        // ordinary crossing and stays as it is. From -3.0 to 3.1, two columns on the left become
        // -pi and two on the right pi, which gives the jump a clean vertical edge.
        const bool signChange = (v[i] < 0.0f) != (v[i + 1] < 0.0f);
        if (!signChange || std::fabs(v[i + 1]) <= 2.0f) continue;
        const float s = v[i + 1] < 0.0f ? -kPi : kPi;
        if (i > 0) v[i - 1] = -s;
        v[i] = -s;
        v[i + 1] = s;
        if (i + 2 < count) v[i + 2] = s;
        // Skips the pair just flattened, so the search resumes at the second column after the
        // jump.
        ++i;
    }
}

// Maps -pi to bottomY and pi to topY in place; with rows 200 and 0, phase 0 lands on 100.
void phaseToRows(float* values, int32_t count, float bottomY, float topY) {
    const float k = (topY - bottomY) / (2.0f * kPi);
    for (int32_t i = 0; i < count; ++i) values[i] = bottomY + (values[i] + kPi) * k;
}

float handleGain(Shape shape, float gainDb, float qAsGainDb, bool showsQAsHeight) {
    if (shape == Shape::Bell || shape == Shape::TiltShelf || shape == Shape::FlatTilt) return gainDb;
    if (isCutShape(shape)) return showsQAsHeight ? qAsGainDb : 0.0f;
    if (shelfHandleAtHalfGain(shape)) return gainDb * 0.5f;
    return 0.0f;
}

// Returns the part of the range that fits within the gain limit: gain 20 with range 15 gives 10,
// because the sum stops at 30.
float clampedRange(Shape shape, float gainDb, float rangeDb) {
    return hasGain(shape) ? clampGain(gainDb + rangeDb) - gainDb : 0.0f;
}

// The halving for shelves comes after the clamped sum, so gain 20 with range 15 puts a shelf's
// handle at 15.
float dynamicsHandleGain(Shape shape, float gainDb, float rangeDb) {
    const float g = gainDb + clampedRange(shape, gainDb, rangeDb);
    return shelfHandleAtHalfGain(shape) ? g * 0.5f : g;
}

float dynamicGainWithRange(int32_t kind, Shape shape, float gainDb, float rangeDb, float qAsGainDb,
                           bool dynamicsShown) {
    const float a = clampedRange(shape, gainDb, rangeDb);
    // Kind 1 wants the change alone, and gets it even while the dynamics are hidden.
    if (kind == 1) return a;
    float base = 0.0f;
    if (shape == Shape::HighCut || shape == Shape::LowCut)
        base = qAsGainDb;
    else if (hasGain(shape))
        base = gainDb;
    if (kind == 0 || !dynamicsShown) return base;
    // Kind 3 picks whichever end lies farther from 0 dB: base 6 with change -4 stays 6, but with
    // change -15 it gives -9.
    if (kind == 3 && std::fabs(base) > std::fabs(base + a)) return base;
    return base + a;
}

bool hitsDynamicsHandle(float px, float py, float handleX, float handleY, float dynX, float dynY) {
    const float hx = px - handleX, hy = py - handleY;
    const float dx = px - dynX, dy = py - dynY;
    // Compares squared distances with a radius of 10. The main handle wins where the two circles
    // overlap.
    return hx * hx + hy * hy > 100.0f && dx * dx + dy * dy <= 100.0f;
}

namespace {
// Weights the solo dimming by 191 instead of 255, so a line fades less than its fill.
int32_t soloLineFactor(const DimContext& dim) { return 255 - mulAlpha(dim.soloDim, 191); }
} // namespace

BandAlphas fillAlphas(bool active, int32_t lineColorAlpha, int32_t fillColorAlpha, int32_t highlight, int32_t selection,
                      const DimContext& dim) {
    BandAlphas r;
    // Selection takes a share of what highlight leaves below 255, so the sum stays within the
    // alpha range.
    r.emphasis = highlight + mulAlpha(255 - highlight, selection);
    r.line = mulAlpha(lineColorAlpha, r.emphasis);
    if (active) {
        // Highlight 128 is the resting level and adds nothing, 255 adds 90, and lower values are
        // cut off at 0 below. Multiplying before dividing keeps the steps between, which integer
        // division would lose.
        const int32_t raw = (highlight - 128) * 90 / 127 + mulAlpha(selection, 60);
        r.fill = mulAlpha(std::max(raw, 0), fillColorAlpha);
    } else {
        r.line /= 2;
        r.fill = 0;
    }
    const int32_t cover = std::max(dim.matchFade, dim.grabOverlay);
    r.fill = mulAlpha(r.fill, 255 - cover);
    // The line's factor runs from 255 with no cover to 128 at full cover, where the fill's factor
    // is 0.
    r.line = mulAlpha(r.line, 128 + (255 - cover) / 2);
    if (dim.otherSoloed) {
        r.fill = mulAlpha(r.fill, 255 - dim.soloDim);
        r.line = mulAlpha(r.line, soloLineFactor(dim));
    }
    if (dim.bandAlpha < 255) {
        r.fill = mulAlpha(r.fill, dim.bandAlpha);
        r.line = mulAlpha(r.line, dim.bandAlpha);
    }
    return r;
}

int32_t handleAlpha(bool active, int32_t stateAlpha, const DimContext& dim) {
    int32_t u = mulAlpha(255 - std::max(dim.matchFade, dim.grabOverlay), active ? 255 : 128);
    // Blends towards stateAlpha, reaching it exactly at matchFade 255. The solo and band dimming
    // follow, so they still apply to the blended value.
    if (dim.matchFade > 0) u += (stateAlpha - u) * dim.matchFade / 255;
    if (dim.otherSoloed) u = mulAlpha(u, soloLineFactor(dim));
    return mulAlpha(u, dim.bandAlpha);
}

// Only single-character labels move; null, empty and longer texts return 0. Scales from 1.2 to
// 1.45 need no shift, and at scale 2 a listed digit moves by -0.5.
float numberLabelShift(const char* text, float scale) {
    if (text == nullptr || text[0] == '\0' || text[1] != '\0') return 0.0f;
    const char c = text[0];
    if (scale > 1.45f) return (c == '1' || c == '4' || c == '5' || c == '6') ? -1.0f / scale : 0.0f;
    if (scale < 1.2f) return (c == '1' || c == '6') ? 1.0f : 0.0f;
    return 0.0f;
}

} // namespace band_drawing
