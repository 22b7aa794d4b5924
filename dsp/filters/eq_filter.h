// One equalizer band: the mapping of band parameters (shape, slope, gain, Q,
// frequency) onto an analog design, shared by audio, display and EQ Match, and
// EQFilter, the node that runs a band with sample-accurate coefficient schedules.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "dsp/filters/analog_prototype.h"
#include "dsp/filters/biquad.h"
#include "base/level_mapping.h"
#include "dsp/wave/float_parameter.h"

// ---- band mappings ----

float filterOrderForSlope(AnalogFilterPrototype::Shape shape, float v);
float slopeParameterToDbPerOctave(float v);
float slopeToParameterValue(float dbPerOctave);
bool slopeAllowedForShape(AnalogFilterPrototype::Shape shape, float v, uint32_t flags);
// frequency and pivot in any one unit (radians per sample, or Hz with pivot 640).
void setupBandPrototype(AnalogFilterPrototype::Shape shape, float v, float gainDb, float q, double frequency,
                        AnalogFilterDesign& prototype, float pivot);
// Prototype-first form used by the display.
void setupBandPrototype(AnalogFilterDesign& prototype, AnalogFilterPrototype::Shape shape, float v, float gainDb,
                        float q, double frequency, float pivot);
void bandEdgeFrequencies(float q, float frequency, AnalogFilterPrototype::Shape shape, float& lower, float& upper,
                         float v);
float gainQInteraction(float normalizedQ, float gain);
float qToNormalized(float q);
float normalizedToQ(float n);
inline float qUnwarp(float q) { return qToNormalized(q); }
inline float qWarp(float n) { return normalizedToQ(n); }
// The shelf-like shapes (codes 1, 2, 4, 5, 6, 12), whose Q moves the corner.
bool usesShelfQ(AnalogFilterPrototype::Shape shape);
// Shelf mapping of Q: 0.025 ... 1 ... 40 -> 0.125 ... 0.70710677 ... 4 on a log scale.
float shelfQ(float q);

class EQFilter : public BiquadFilter {
public:
    enum CoefficientCalculation : int32_t { AnalogMatched = 0, Bilinear = 1, BilinearCorrected = 2 };
    using Slope = float;
    // kSpanControls: frequency, gain and Q keep no value arrays; nothing may
    // pull their own parameters but the filter's bus reads (values()).
    enum Flags : uint32_t { kRunPerSample = 1, kCrossfade = 2, kContinuousSlope = 4, kSpanControls = 8 };
    static constexpr int kSetSize = AnalogFilterPrototype::maxSections * biquad::valuesPerSection;

    EQFilter(wave::Environment* env, int32_t maxSections, uint32_t flags);
    // Reads the source's schedules; fresh members otherwise.
    explicit EQFilter(EQFilter& source);

    void reset() override;
    void updateCoefficients(int32_t n, CascadeProcessor& cascade) override;
    void pullControls(int32_t n) override;
    void unlink() override;
    void propertyChanged(AbstractProperty* property) override;

    // Redesigns since construction (counted for tests and diagnostics).
    uint32_t designCount = 0;

    Property<CoefficientCalculation> coefficientCalculation;
    FloatParameterBus frequency;
    FloatParameterBus gain;
    Property<bool> modulatedGain;
    FloatParameterBus q;
    Property<AnalogFilterPrototype::Shape> shape;
    LimitedProperty<float> slope;
    double coefficients[kSetSize] = {};
    float designedFrequency = -1.0f;
    float designedGain = 0.0f;
    float lowerGain = 0.0f, upperGain = 0.0f;
    float wetScale = 1.0f;
    int32_t sectionCount = 1;
    float designedQ = 1.0f;
    float effectiveSlope = 1.0f;
    bool bracketActive = false;
    uint32_t flags;
    float designQ = 1.0f;
    float designW = 1.0f;
    float pivotW = 0.0f;

private:
    void initialClamp();
    int32_t computeSectionCount() const;
    // The count depends on the shape and the slope alone: it is worked out
    // again only when either changed (NaN never matches).
    AnalogFilterPrototype::Shape countedShape = AnalogFilterPrototype::Bell;
    float countedSlope = std::numeric_limits<float>::quiet_NaN();
    int32_t countedSections = 1;
    // The designs at the ends of the gain bracket that a modulated gain
    // interpolates between. Only filters that follow a modulated gain need
    // them: made when modulatedGain is first turned on (build the graph with
    // it on; turning it on later allocates), kept from then on.
    struct GainBracketSets {
        double lower[kSetSize] = {};
        double upper[kSetSize] = {};
    };
    std::unique_ptr<GainBracketSets> bracketSets;
    // What a redesign compares of the last design (the design itself is
    // made in the environment's work space: it gives the same bits whatever
    // was designed there before).
    AnalogFilterPrototype::Shape designedShape = AnalogFilterPrototype::HighCut;
    int32_t designedRecords = 0;
    int32_t designedSignatures[AnalogFilterPrototype::maxSections] = {};
    void updateDesignFrequency(float f, float qv);
    // The inputs designW and designQ were last worked out from (bit
    // patterns; a gain move keeps them, and the exp2 need not run again).
    struct DesignFrequencyKey {
        uint32_t f = 0, q = 0, rate = 0;
        bool corrected = false;
        bool valid = false;
    } designFrequencyKey;
    // Every value of coefficients past the first section is zero: the lane
    // designs of a bell ramp write the first section alone.
    bool tailClear = false;
    void redesign(float g);
    void designInto(double* set, float g, bool main);
    // What a design of the given records leaves for the next one to compare.
    void noteDesign(AnalogFilterPrototype::Shape s, int32_t records, const int32_t* signatures, bool main);
    // The checks of a second-order bell whose gain alone moves (frequency and
    // Q constant, no modulated gain); gives the samples left to append.
    int32_t designBellRamp(int32_t n, FloatParameterBus::Values& f, FloatParameterBus::Values& qv,
                           FloatParameterBus::Values& g, CascadeProcessor& c);
    void followGain(float g);
    void ensureGainBracket(float g);
    float treatSmallGain(float g);
    bool gainShape() const { return isGainShape(shape.get()); }
    // updateCoefficients' reads of frequency, Q and gain.
    HeldControl heldControls[3];
};
