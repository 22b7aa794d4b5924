/*
 * Turns a band's frequency, gain, Q and slope controls into biquad coefficient sets and hands a
 * cascade runs of samples, each run with the set it is to use. updateCoefficients drives this for
 * each block: it reads the controls, compares them with the designed values kept from the last
 * design, and appends the samples still pending before the set changes. A design goes through
 * updateDesignFrequency, which fills designW and designQ, then redesign and designInto, which
 * build an analog prototype and convert it. Modulated gain is followed by interpolating between
 * two stored sets instead. Setting designedFrequency to -1, outside the control's range, is how
 * the other methods force a new design.
 */
#include "dsp/filters/eq_filter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "dsp/filters/biquad_kernels.h"

using Shape = AnalogFilterPrototype::Shape;
using analog::epsilon;

namespace {

// This is ln 10 / 20, so the exponential of a decibel value times it is the linear gain.
constexpr float kDbToLn = 0.1151292546497023f;
// This is 1 / (2 ln 40): ln(q) times it plus 0.5 takes a Q of 0.025 to 0, 1 to 0.5 and 40 to 1.
constexpr float kQLog = 0.13554251f;

bool isCut(Shape s) { return s == Shape::HighCut || s == Shape::LowCut; }
bool isBandShape(Shape s) { return s >= Shape::Bell && s <= Shape::Notch; }
// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
float roundHalfAway(float v) { return v >= 0 ? std::floor(v + 0.5f) : -std::floor(-v + 0.5f); }
bool differs(float a, float b) { return std::fabs(a - b) > epsilon; }
// Whether a check's frequency, gain and Q need a new design over the one
// made with `designed` (the same order), or over a gain bracket.
bool needsDesign(bool bracket, float f, float g, float q, const float (&designed)[3]) {
    // An active bracket forces a design even when nothing moved, because the current coefficients
    // may then be interpolated rather than designed for the gain.
    return bracket || differs(f, designed[0]) || differs(g, designed[1]) || differs(q, designed[2]);
}
// bus.values(n), pulled through `held`.
FloatParameterBus::Values heldValues(HeldControl& held, FloatParameterBus& bus, int32_t n) {
    const wave::BasicBlock<float>* b = held.pull(bus.source, n);
    // When the bus's own block holds no sample data, the values come from its span fields instead.
    if (bus.source == &bus.own && !bus.own.parameter.block.data) return {bus.own.span, bus.own.spanTarget};
    return FloatParameterBus::Values(b);
}

FloatParameter::Storage controlStorage(uint32_t flags) {
    return (flags & EQFilter::kSpanControls) ? FloatParameter::kNoValues : FloatParameter::kOwnValues;
}

// Linear gain of a band gain in decibels.
float linearGain(float gainDb) { return std::exp(gainDb * kDbToLn); }

// A gain shape's gain next to 0 dB: kept off zero, the band's wet share
// fading it out instead.
float treatedGain(bool gainShape, float g, float& wet) {
    wet = 1.0f;
    // The wet share reaches 1 at 0.05 dB, so there is no jump at the threshold. A gain of 0.02 dB
    // stays and gets wet 0.4; 0.005 dB becomes 0.01 with wet 0.1; 0 becomes 0.01 with wet 0.
    if (gainShape && std::fabs(g) < 0.05f) {
        wet = std::fabs(g) * 20.0f;
        if (std::fabs(g) < 0.01f) g = g >= 0.0f ? 0.01f : -0.01f;
    }
    return g;
}

// Plain stores: the string instruction a memset of this size becomes takes
// longer to start than these take to finish. The zero is hidden from the
// optimiser, which would otherwise turn the loop back into one.
void clearSet(double* set) {
    static_assert(EQFilter::kSetSize % 2 == 0);
    __m128d zero = _mm_setzero_pd();
    __asm__("" : "+x"(zero));
    for (int i = 0; i < EQFilter::kSetSize; i += 2) _mm_storeu_pd(set + i, zero);
}

// Knots of the piecewise linear map between the slope parameter and dB per octave. Both tables are
// read with the same index and must stay ascending, since the lookups take the first segment whose
// upper end reaches the value.
const float kSlopeV[6] = {-1, 5, 6, 7, 8, 9};
const float kSlopeDb[6] = {0, 36, 48, 72, 96, 100};

} // namespace

// ---- band mappings ----

bool usesShelfQ(Shape s) {
    return s == Shape::LowShelfAtPoles || s == Shape::LowShelf || s == Shape::HighShelfAtPoles ||
           s == Shape::HighShelf || s == Shape::TiltShelf || s == Shape::FlatTilt;
}

// Finds the segment holding v and interpolates in it: 1 gives 0 + 2 * 36 / 6 = 12 dB per octave,
// and 6.5 gives 48 + 0.5 * 24 = 60. The negated test also sends NaN to 0.
float slopeParameterToDbPerOctave(float v) {
    if (!(v > -1.0f)) return 0.0f;
    if (v >= 9.0f) return 100.0f;
    for (int i = 0; i < 5; ++i)
        if (v <= kSlopeV[i + 1])
            return kSlopeDb[i] + (v - kSlopeV[i]) * (kSlopeDb[i + 1] - kSlopeDb[i]) / (kSlopeV[i + 1] - kSlopeV[i]);
    return 100.0f;
}

// The inverse of slopeParameterToDbPerOctave over the same knots: 60 dB per octave gives 6 + 12 /
// 24 = 6.5. Zero, negative and NaN input gives -1, and anything above 100 gives 9.
float slopeToParameterValue(float db) {
    if (!(db > 0.0f)) return -1.0f;
    if (db > 100.0f) return 9.0f;
    for (int i = 0; i < 5; ++i)
        if (db <= kSlopeDb[i + 1])
            return kSlopeV[i] + (db - kSlopeDb[i]) * (kSlopeV[i + 1] - kSlopeV[i]) / (kSlopeDb[i + 1] - kSlopeDb[i]);
    return 9.0f;
}

// The order is the slope divided by 6 dB per octave, so parameter 1 gives 2 and parameter 8 gives
// 16. Cuts above 8.01 get the fixed order 12, which setupBandPrototype pairs with design family 3.
float filterOrderForSlope(Shape shape, float v) {
    if (isCut(shape) && double(v) > 8.01) return 12.0f;
    float o = slopeParameterToDbPerOctave(std::min(v, 8.0f)) * 0.16666667f;
    float minimum = 1.0f;
    if (shape == Shape::HighCut || shape == Shape::LowCut || shape == Shape::BandPass)
        minimum = 0.0f;
    else if (shape == Shape::Bell || shape == Shape::ScaledBandPass || shape == Shape::Notch)
        minimum = 2.0f;
    // Orders below the shape's minimum are raised to it; only the cuts and BandPass may go below
    // first order.
    if (!(o > minimum)) o = minimum;
    const float r = std::trunc(o + 0.5f);
    // Snaps an order within 0.001 of a whole number, since a rounding error just above it would
    // make computeSectionCount's ceil add a section.
    return std::fabs(o - r) <= 0.001f ? r : o;
}

// Above 8.01 only cuts qualify. Without kContinuousSlope the shapes from Bell to Notch also need
// an even order: parameter 1 gives order 2 and passes, while 2 gives 18 dB per octave, order 3,
// and is refused.
bool slopeAllowedForShape(Shape shape, float v, uint32_t flags) {
    const bool cut = isCut(shape);
    if (v > 8.01f && !cut) return false;
    if (flags & EQFilter::kContinuousSlope) {
        if (cut || shape == Shape::BandPass) return true;
        if (shape == Shape::FlatTilt) return false;
        const float minimum =
            (shape == Shape::Bell || shape == Shape::ScaledBandPass || shape == Shape::Notch) ? 1.0f : 0.0f;
        if (v < minimum) return false;
        return !(v > 8.0f);
    }
    if (shape >= Shape::Bell && shape <= Shape::Notch) {
        if (v < 1.0f) return false;
        return int(std::lround(filterOrderForSlope(shape, v))) % 2 == 0;
    }
    return !(shape == Shape::FlatTilt || v < 0.0f);
}

// Maps the normalized Q exponentially onto 0.125 to 4: a Q of 0.025 gives 0.125, 1 gives about
// 0.707 and 40 gives 4.
float shelfQ(float q) { return 0.125f * std::pow(32.0f, std::log(q) * kQLog + 0.5f); }

// Designs the prototype for one band and places it at w. Both w and pivot must be in the same
// unit, as FlatTilt uses their ratio; designInto passes radians per sample for both.
void setupBandPrototype(Shape shape, float v, float gainDb, float q, double w, AnalogFilterDesign& prototype,
                        float pivot) {
    int32_t family = 0;
    if (isCut(shape) && double(v) > 8.01) {
        family = 3;
        q = 1.0f;
    }
    if (isGainShape(shape)) {
        gainDb = std::min(std::max(gainDb, -30.0f), 30.0f);
        if (shape == Shape::FlatTilt && ((gainDb > 0 && w < pivot) || (gainDb < 0 && w > pivot))) {
            // FlatTilt adds an overall gain of a fifth of gainDb per octave from the pivot, and
            // this limits the two magnitudes together to 30 dB. At 24 dB and five octaves below
            // the pivot they sum to 24 + 24 = 48, so the gain becomes 24 * 30 / 48 = 15 and the
            // sum 15 + 15 = 30. Sums up to 30 leave the gain as it is.
            const float m = float(std::log2(w / pivot));
            const float o = std::fabs(m * std::fabs(gainDb * 0.2f)) + std::fabs(gainDb);
            gainDb = gainDb * 30.0f / std::max(o, 30.0f);
        }
    }
    const float g = linearGain(gainDb);
    const float qd = usesShelfQ(shape) ? shelfQ(q) : q * analog::R;
    const float order = filterOrderForSlope(shape, v);
    prototype.design(family, shape, order, qd, g);
    if (shape == Shape::FlatTilt) {
        // The tilt itself stays at the pivot and w only shifts the level: with a gain of 10 dB and
        // w one octave above the pivot, the whole response drops by 2 dB.
        prototype.setFrequency(pivot, 1.0 / pivot);
        prototype.scaleGain(std::exp(-(gainDb * 0.2f * float(std::log2(w / pivot))) * kDbToLn));
    } else {
        prototype.setFrequency(w, 1.0 / w);
    }
}

void setupBandPrototype(AnalogFilterDesign& prototype, Shape shape, float v, float gainDb, float q, double frequency,
                        float pivot) {
    setupBandPrototype(shape, v, gainDb, q, frequency, prototype, pivot);
}

// The edges lie symmetrically around f on a logarithmic scale: (e + d)(e - d) = 1, so their
// product is f squared. With d = 0.75, e is 1.25 and the edges are 2f and 0.5f. The order n is at
// least 2 for Bell and 1 for the shelves, so the divisions below don't meet zero.
void bandEdgeFrequencies(float q, float f, Shape shape, float& lower, float& upper, float v) {
    if (v <= epsilon && !isBandShape(shape)) q = 1.0f;
    const float qp = usesShelfQ(shape) ? shelfQ(q) : q * analog::R;
    float d = 0.5f / qp;
    const float n = filterOrderForSlope(shape, v);
    if (shape == Shape::Bell)
        d *= 2.0f / n + 1.0f;
    else if (shape == Shape::LowShelfAtPoles || shape == Shape::LowShelf || shape == Shape::HighShelfAtPoles ||
             shape == Shape::HighShelf)
        d *= 2.0f / n;
    const float e = std::sqrt(d * d + 1.0f);
    upper = (e + d) * f;
    lower = (e - d) * f;
}

// The result is b times a factor that is 0 up to a = 0.34, rises quadratically to about 0.043 at
// 0.486 and then approaches 0.317. The two branches meet because 0.146 squared times 46.913116 is
// 1, and c is constant below 0.486 through the floor of 0.016.
float gainQInteraction(float a, float b) {
    const float c = 0.317f - 0.317f / std::exp(std::max(a - 0.47f, 0.016f) * 9.1f);
    float factor;
    if (a > 0.486f) {
        factor = c;
    } else {
        const float t = std::min(std::max(a, 0.34f), 0.486f) - 0.34f;
        factor = t * t * c * 46.913116f;
    }
    return factor * b;
}

float qToNormalized(float q) { return std::log(q) * kQLog + 0.5f; }
// The inverse of qToNormalized: 0 gives 0.025, 0.5 gives 1 and 1 gives 40.
float normalizedToQ(float n) { return std::pow(40.0f, 2.0f * n - 1.0f); }

// ---- EQFilter ----

EQFilter::EQFilter(wave::Environment* env, int32_t maxSections, uint32_t f)
    : BiquadFilter(env, maxSections, int32_t(f & 3u)),
      coefficientCalculation(this, AnalogMatched),
      frequency(env, 10.0f, controlStorage(f)),
      gain(env, 0.0f, controlStorage(f)),
      modulatedGain(this, false),
      q(env, 1.0f, controlStorage(f)),
      shape(this, Shape::Bell),
      slope(this, 1.0f, -1.0f, 9.0f),
      flags(f) {
    initialClamp();
    EQFilter::reset();
}

// Takes the environment and flags from the source, but the controls, shape and slope here start at
// their defaults and not at the source's values.
EQFilter::EQFilter(EQFilter& source)
    : BiquadFilter(source),
      coefficientCalculation(this, AnalogMatched),
      frequency(source.environment, 10.0f, controlStorage(source.flags)),
      gain(source.environment, 0.0f, controlStorage(source.flags)),
      modulatedGain(this, false),
      q(source.environment, 1.0f, controlStorage(source.flags)),
      shape(this, Shape::Bell),
      slope(this, 1.0f, -1.0f, 9.0f),
      flags(source.flags) {
    initialClamp();
    EQFilter::reset();
}

void EQFilter::initialClamp() {
    // Frequency is a base 2 logarithm of hertz, so 0 to 15 spans 1 Hz to 32768 Hz;
    // updateDesignFrequency undoes it with exp2.
    frequency.parameter().setRange(0.0f, 15.0f);
    gain.parameter().setRange(-30.0f, 30.0f);
    q.parameter().setRange(0.025f, 40.0f);
    effectiveSlope = (flags & kContinuousSlope) ? slope.get() : roundHalfAway(slope.get());
}

void EQFilter::reset() {
    BiquadFilter::reset();
    // No control value in range lies within 0.1 of -1, so the next update designs whatever the
    // other designed values hold.
    designedFrequency = -1.0f;
    lowerGain = upperGain = designedGain = 0.0f;
    sectionCount = 1;
    bracketActive = false;
    designedQ = 1.0f;
    designW = 1.0f;
    designFrequencyKey.valid = false;
    // The constant is 2 pi times 640 Hz, which makes this the FlatTilt pivot in radians per
    // sample. It depends on the sample rate and is refreshed here, not in updateDesignFrequency.
    pivotW = float(4021.238596594935 / environment->sampleRate);
}

void EQFilter::unlink() {
    BiquadFilter::unlink();
    designedFrequency = -1.0f;
}

void EQFilter::propertyChanged(AbstractProperty* p) {
    if (p == &enabled) {
        BiquadFilter::propertyChanged(p);
        if (enabled.get()) designedFrequency = -1.0f;
        return;
    }
    if (p == &shape || p == &slope) {
        designedFrequency = -1.0f;
        effectiveSlope = (flags & kContinuousSlope) ? slope.get() : roundHalfAway(slope.get());
        const Shape s = shape.get();
        // False for cuts above 8.01 or with an order below 1, that is, an effective slope below 0;
        // true for all other shapes.
        const bool preload =
            !isCut(s) || (double(slope.get()) <= 8.01 && filterOrderForSlope(s, effectiveSlope) >= 1.0f);
        cascade.requestTopologyChange(preload);
        if (p == &slope) return;
    }
    // The sets must exist before ensureGainBracket writes to them. They are allocated the first
    // time gain modulation is switched on and kept when it is switched off.
    if (p == &modulatedGain && modulatedGain.get() && !bracketSets) bracketSets = std::make_unique<GainBracketSets>();
    if (p == &shape || p == &modulatedGain) {
        // Gain shapes under modulated gain run in the state variable form, the rest in the direct
        // form. designInto converts for cascade.form, so a change of form has to be followed by a
        // new design.
        const int32_t form = (gainShape() && modulatedGain.get()) ? biquad::stateVariableForm : biquad::directForm;
        cascade.setForm(form, coefficients);
        designedFrequency = -1.0f;
    }
}

// One section covers two orders, and fractional orders are rounded up first: 4.3 becomes 5 and
// then 3 sections. FlatTilt and slopes too shallow for that rule get fixed counts.
int32_t EQFilter::computeSectionCount() const {
    const Shape s = shape.get();
    if (s == Shape::FlatTilt) return 3;
    if (s == Shape::BandPass && effectiveSlope < 1.0f) return 6;
    const float order = filterOrderForSlope(s, effectiveSlope);
    if ((s == Shape::HighCut || s == Shape::LowCut || s == Shape::BandPass) && order < 1.0f) return 3;
    return std::min(int32_t(std::ceil(std::ceil(order) / 2.0f)), AnalogFilterPrototype::maxSections);
}

void EQFilter::updateDesignFrequency(float f, float qv) {
    const float rate = environment->sampleRate;
    const bool corrected = coefficientCalculation.get() == BilinearCorrected && isBandShape(shape.get());
    // Keys on exact bit patterns and on every input of the result, sample rate and correction
    // included, so that repeated calls with unchanged controls skip the exp2 and tan.
    const uint32_t fBits = std::bit_cast<uint32_t>(f), qBits = std::bit_cast<uint32_t>(qv);
    DesignFrequencyKey& key = designFrequencyKey;
    if (key.valid && key.f == fBits && key.q == qBits && key.rate == std::bit_cast<uint32_t>(rate) &&
        key.corrected == corrected)
        return;
    key = {fBits, qBits, std::bit_cast<uint32_t>(rate), corrected, true};
    const float pi = 3.14159265358979f;
    // The frequency is held between 1 Hz and 2^20 Hz. A control of 10 at 48 kHz is 1024 Hz, about
    // 0.134 radians per sample.
    designW = 2.0f * std::max(std::exp2(std::min(f, 20.0f)), 1.0f) * pi / rate;
    designQ = qv;
    // Scales Q by (w/2) / tan(w/2), about 0.785 at w = pi / 2. The cap just below pi keeps the
    // tangent finite and positive for frequencies at or above Nyquist.
    if (corrected) designQ = qv * 0.5f * designW / std::tan(std::min(designW, 3.1315928f) * 0.5f);
}

float EQFilter::treatSmallGain(float g) { return treatedGain(gainShape(), g, wetScale); }

void EQFilter::redesign(float g) {
    g = treatSmallGain(g);
    // The bracket's sets belong to the earlier frequency and Q, so they must not be interpolated
    // after this design.
    bracketActive = false;
    designInto(coefficients, g, true);
    // Both bounds move to the treated gain, which is where ensureGainBracket starts its next
    // bracket.
    lowerGain = upperGain = g;
}

// Reads designW and designQ, so updateDesignFrequency must have run for the current controls. The
// prototype belongs to the cascade's lender and is overwritten by each design.
void EQFilter::designInto(double* set, float g, bool main) {
    const Shape s = shape.get();
    AnalogFilterDesign& prototype = cascade.lender->design;
    setupBandPrototype(s, effectiveSlope, g, designQ, double(designW), prototype, pivotW);
    if (s == Shape::LowCut && prototype.order < 1.0f) {
        // In radians per sample this is 1.25 Hz. Later sections of a low cut below first order
        // that fall under it get equal numerator and denominator, and so pass the signal
        // unchanged.
        const double limit = 2.5 * analog::pi / environment->sampleRate;
        for (int i = 1; i < prototype.sectionCount; ++i) {
            auto& sec = prototype.sections[i];
            if (sec.factor * designW < limit) {
                sec.b2 = 0;
                sec.b1 = 1;
                sec.b0 = 1;
                sec.a2 = 0;
                sec.a1 = 1;
                sec.a0 = 1;
                sec.factor = 1.0;
                sec.invalidate();
            }
        }
    }
    noteDesign(prototype.shape, prototype.recordCount, prototype.recordSignatures, main);
    if (set == coefficients) tailClear = false;
    // Sections the design doesn't use stay zero, which ensureGainBracket relies on to detect a
    // section that one bound lacks.
    clearSet(set);
    prototype.toBiquads(set, coefficientCalculation.get(), cascade.form, (flags & kContinuousSlope) != 0);
}

void EQFilter::noteDesign(Shape s, int32_t records, const int32_t* signatures, bool main) {
    // The comparison must come before the new signatures are stored. A differing signature among
    // the records both designs have requests one topology change; a different record count alone
    // doesn't. Bracket designs request none, yet they are recorded too.
    if (main && isBandShape(designedShape) && isBandShape(s)) {
        const int common = std::min(designedRecords, records);
        for (int i = 0; i < common; ++i) {
            if (designedSignatures[i] != signatures[i]) {
                cascade.requestTopologyChange(true);
                break;
            }
        }
    }
    designedShape = s;
    designedRecords = records;
    std::copy(signatures, signatures + records, designedSignatures);
    ++designCount;
}

// Makes the bounds enclose g by stepping one decibel from the nearer end: from 3 to 4, a gain of
// 4.2 gives 4 to 5. A larger jump isn't bridged; it gets a direct design. The caller passes a
// treated gain, at least 0.01 dB from zero.
void EQFilter::ensureGainBracket(float g) {
    if (bracketActive && lowerGain <= g && g <= upperGain) return;
    float d, c;
    if (g > lowerGain) {
        d = upperGain;
        c = d + 1.0f;
        if (c > 30.0f) {
            d = 29.0f;
            c = 30.0f;
        }
    } else {
        d = lowerGain - 1.0f;
        c = lowerGain;
        if (d < -30.0f) {
            d = -30.0f;
            c = -29.0f;
        }
    }
    // A bracket may not span 0 dB, so it is moved to the side of g: bounds of -0.5 and 0.5 with g
    // = 0.3 become 0.01 and 1.01.
    if (d <= 0.0f && 0.0f <= c) {
        if (g >= 0.0f) {
            d = 0.01f;
            c = 1.01f;
        } else {
            d = -1.01f;
            c = -0.01f;
        }
    }
    // The step didn't reach g, as when it jumps from 3 to 7. The set is designed for g itself, and
    // the next bracket starts from there.
    if (g < d || g > c) {
        bracketActive = false;
        designInto(coefficients, g, true);
        lowerGain = upperGain = g;
        return;
    }
    const int values = sectionCount * biquad::valuesPerSection;
    const bool wasActive = bracketActive;
    double* lowerSet = bracketSets->lower;
    double* upperSet = bracketSets->upper;
    // Moving up, the old upper set becomes the lower one, which saves a design. After a direct
    // design the bounds match as well, but its set lies in coefficients and not in bracketSets,
    // hence the test of wasActive.
    if (wasActive && d == upperGain)
        std::memcpy(lowerSet, upperSet, sizeof(double) * size_t(values));
    else
        designInto(lowerSet, d, false);
    if (wasActive && c == lowerGain)
        std::memcpy(upperSet, lowerSet, sizeof(double) * size_t(values));
    else
        designInto(upperSet, c, false);
    for (int s = 0; s < sectionCount; ++s) {
        double* lo = lowerSet + s * biquad::valuesPerSection;
        double* hi = upperSet + s * biquad::valuesPerSection;
        // A bound without this section gets a flat section with the other's poles.
        auto fill = [](double* own, const double* other) {
            const double x = own[4];
            own[0] = other[0];
            own[1] = other[1];
            own[2] = x;
            own[3] = x * (other[1] - other[0]);
            own[4] = x;
        };
        if (lo[0] == 0.0 && hi[0] != 0.0)
            fill(lo, hi);
        else if (hi[0] == 0.0 && lo[0] != 0.0)
            fill(hi, lo);
    }
    lowerGain = d;
    upperGain = c;
    bracketActive = true;
}

void EQFilter::followGain(float g) {
    g = treatSmallGain(g);
    ensureGainBracket(g);
    // ensureGainBracket has then already designed coefficients for this gain.
    if (!bracketActive) return;
    const int values = sectionCount * biquad::valuesPerSection;
    // The bounds are one decibel apart, so the distance from the lower one is already the
    // fraction: 4.25 between 4 and 5 gives 0.25.
    const double t = double(g - lowerGain);
    const double* lowerSet = bracketSets->lower;
    const double* upperSet = bracketSets->upper;
    tailClear = false;
    for (int i = 0; i < values; ++i) coefficients[i] = lowerSet[i] + (upperSet[i] - lowerSet[i]) * t;
}

void EQFilter::pullControls(int32_t n) {
    frequency.pull(n);
    q.pull(n);
    if (gainShape()) gain.pull(n);
}

void EQFilter::updateCoefficients(int32_t n, CascadeProcessor& c) {
    FloatParameterBus::Values f = heldValues(heldControls[0], frequency, n);
    FloatParameterBus::Values qv = heldValues(heldControls[1], q, n);
    const bool gs = gainShape();
    FloatParameterBus::Values g =
        gs ? heldValues(heldControls[2], gain, n) : FloatParameterBus::Values(environment->zeroBlock);
    // Written as a negated equality so that a NaN in countedSlope counts as a change.
    if (shape.get() != countedShape || !(effectiveSlope == countedSlope)) {
        countedShape = shape.get();
        countedSlope = effectiveSlope;
        countedSections = computeSectionCount();
    }
    sectionCount = countedSections;
    c.sectionCount = std::min(sectionCount, c.maxSections());

    auto design = [&](int32_t j) {
        // Records the raw control values, not the treated gain, because the later checks compare
        // raw values. updateDesignFrequency comes before redesign, which uses its results.
        designedFrequency = f.at(j);
        designedGain = g.at(j);
        designedQ = qv.at(j);
        updateDesignFrequency(f.at(j), qv.at(j));
        redesign(g.at(j));
    };

    if (f.constant() && qv.constant() && (!gs || g.constant())) {
        if (needsDesign(bracketActive, f.at(0), g.at(0), qv.at(0), {designedFrequency, designedGain, designedQ}))
            design(0);
        c.append(n, coefficients, wetScale);
        return;
    }

    // Samples that belong to the current coefficients but haven't been appended yet. Each design
    // below appends them first; otherwise they would run with the new set.
    int32_t pending = 0;
    if (!modulatedGain.get() && f.constant() && qv.constant() && gs && sectionCount == 1 &&
        shape.get() == Shape::Bell && coefficientCalculation.get() == AnalogMatched &&
        cascade.form == biquad::directForm && biquad::avxActive()) {
        pending = designBellRamp(n, f, qv, g, c);
    } else if (!modulatedGain.get() || g.constant()) {
        // A design sets designedFrequency to the frequency: while that is
        // constant the four-sample test fires at j = 0 only, and every 32nd
        // sample is all there is to look at.
        const int32_t step = !modulatedGain.get() && f.constant() ? 32 : 4;
        for (int32_t j = 0; j < n; j += step) {
            // A frequency jump of more than a tenth of an octave is caught at each step; smaller
            // moves, and changes of gain and Q, wait for the next multiple of 32.
            bool change = std::fabs(f.at(j) - designedFrequency) > 0.1f;
            if (!change && (j & 31) == 0)
                change = needsDesign(bracketActive, f.at(j), g.at(j), qv.at(j),
                                     {designedFrequency, designedGain, designedQ});
            if (change) {
                if (pending > 0) c.append(pending, coefficients, wetScale);
                pending = 0;
                design(j);
            }
            pending += std::min(step, n - j);
        }
    } else {
        for (int32_t j = 0; j < n; ++j) {
            // Modulated gain is checked at every sample, frequency jumps at every fourth, and Q
            // and small frequency moves at every 32nd. A design takes in the new gain as well, so
            // followGain runs only when the gain moved alone.
            const bool gainChange = differs(g.at(j), designedGain);
            bool designChange = false;
            if ((j & 3) == 0) {
                designChange = std::fabs(f.at(j) - designedFrequency) > 0.1f;
                if (!designChange && (j & 31) == 0)
                    designChange = differs(qv.at(j), designedQ) || differs(f.at(j), designedFrequency);
            }
            if (gainChange || designChange) {
                if (pending > 0) c.append(pending, coefficients, wetScale);
                pending = 0;
                if (designChange) {
                    design(j);
                } else {
                    designedGain = g.at(j);
                    followGain(g.at(j));
                }
            }
            ++pending;
        }
    }
    if (pending > 0) c.append(pending, coefficients, wetScale);
}

// Appends the finished runs itself and returns the samples still pending, which the caller appends
// with the final coefficients.
int32_t EQFilter::designBellRamp(int32_t n, FloatParameterBus::Values& f, FloatParameterBus::Values& qv,
                                 FloatParameterBus::Values& g, CascadeProcessor& c) {
    // The 32-sample checks of the general loop, eight at a time: their values
    // are read once, in order; the checks that design are found first, and
    // their gains designed together.
    constexpr int32_t window = 8;
    static constexpr int32_t signature[1] = {2};
    int32_t pending = 0;
    for (int32_t j0 = 0; j0 < n; j0 += 32 * window) {
        // The number of checks left, rounded up: 100 samples need four, at 0, 32, 64 and 96.
        const int32_t m = std::min(window, (n - j0 + 31) / 32);
        float fs[window], qs[window], gains[window];
        for (int32_t k = 0; k < m; ++k) {
            fs[k] = f.at(j0 + 32 * k);
            gains[k] = g.at(j0 + 32 * k);
            qs[k] = qv.at(j0 + 32 * k);
        }
        bool designs[window];
        float treated[window], wet[window], linear[window];
        // The lanes share the first design's frequency and Q (any other is
        // left to the scalar design).
        int32_t first = -1;
        uint32_t shared = 0;
        int32_t count = 0;
        // Whether a check designs depends on the design before it, so this pass tracks the
        // designed values in local copies. The members change in the second pass, when each design
        // takes effect.
        float last[3] = {designedFrequency, designedGain, designedQ};
        bool bracket = bracketActive;
        for (int32_t k = 0; k < m; ++k) {
            designs[k] = needsDesign(bracket, fs[k], gains[k], qs[k], last);
            if (!designs[k]) continue;
            last[0] = fs[k];
            last[1] = gains[k];
            last[2] = qs[k];
            bracket = false;
            if (first < 0) first = k;
            if (std::bit_cast<uint32_t>(fs[k]) == std::bit_cast<uint32_t>(fs[first]) &&
                std::bit_cast<uint32_t>(qs[k]) == std::bit_cast<uint32_t>(qs[first]))
                shared |= 1u << count;
            treated[count] = treatedGain(true, gains[k], wet[count]);
            linear[count] = linearGain(std::min(std::max(treated[count], -30.0f), 30.0f));
            ++count;
        }
        if (count == 0) {
            pending += std::min(32 * window, n - j0);
            continue;
        }
        updateDesignFrequency(fs[first], qs[first]);
        double sets[window][biquad::valuesPerSection];
        // A lane counts as designed only if it shares the first one's frequency and Q and the
        // vector design accepted it; the rest go through redesign below.
        const uint32_t designed =
            shared & cascade.lender->design.designSecondOrderBells(linear, count, designQ * analog::R, double(designW),
                                                                   (flags & kContinuousSlope) != 0, sets);
        // Replays the checks in time order, with k stepping through checks and d through designs.
        for (int32_t k = 0, d = 0; k < m; ++k) {
            const int32_t j = j0 + 32 * k;
            if (designs[k]) {
                if (pending > 0) c.append(pending, coefficients, wetScale);
                pending = 0;
                designedFrequency = fs[k];
                designedGain = gains[k];
                designedQ = qs[k];
                updateDesignFrequency(fs[k], qs[k]);
                if (designed >> d & 1u) {
                    wetScale = wet[d];
                    bracketActive = false;
                    // A bell after a bell keeps the signature: only the count moves.
                    if (designedShape == Shape::Bell && designedRecords == 1 && designedSignatures[0] == signature[0])
                        ++designCount;
                    else
                        noteDesign(Shape::Bell, 1, signature, true);
                    // One section is copied in, so whatever follows it must be zero. tailClear
                    // remembers that it is, until designInto or followGain writes a full set
                    // again.
                    if (!tailClear) clearSet(coefficients);
                    tailClear = true;
                    std::copy(sets[d], sets[d] + biquad::valuesPerSection, coefficients);
                    lowerGain = upperGain = treated[d];
                } else {
                    redesign(gains[k]);
                }
                ++d;
            }
            pending += std::min(32, n - j);
        }
    }
    return pending;
}
