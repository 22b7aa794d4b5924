// Analog sections to digital biquads: bilinear with prewarping, or the
// analog-matched fit that keeps the analog magnitude up to the Nyquist frequency.
#pragma once
#include "dsp/filters/analog_prototype.h"

#include <cmath>
#include <limits>

namespace biquad {
// Coefficient set forms: 5 doubles per section.
inline constexpr int32_t directForm = 0;        // b0, b1, b2, a1, a2 (a0 = 1)
inline constexpr int32_t stateVariableForm = 1; // g, g + k, mLow, mBand, mHigh
inline constexpr int valuesPerSection = 5;
} // namespace biquad

// Bilinear image of one section with s normalised to its frequency; returns target[0].
double bilinearSection(const AnalogFilterPrototype::BiquadPrototype& section, double K, int32_t form, double* target);

// Working record of the matched design of one section.
struct MatchedBiquadDesign {
    // Member by member: filling the whole record with zeros first compiled to
    // a string store whose start-up cost showed in every design.
    MatchedBiquadDesign()
        : section(nullptr),
          w1(0),
          w2(0),
          w3(0),
          wN(0),
          P0(0),
          Pinf(0),
          keptCount(0),
          tolerance(0.0001),
          singleAux(false),
          notch(false),
          sectionIndex(0),
          q(1),
          Pw1(0),
          Pw2(0),
          symmetric(false),
          bandpassLike(false),
          L1(0),
          L2(0),
          L3(0),
          foundCount(0),
          rho(0),
          recordIndex(-1),
          delta(0),
          shape(AnalogFilterPrototype::HighCut),
          wr(0),
          halfTangents(nullptr),
          found1(0),
          found2(0),
          foundPower1(0),
          foundPower2(0),
          piPower(0),
          piPowerValid(false),
          powKey(std::numeric_limits<double>::quiet_NaN()),
          powValue(0) {}

    const AnalogFilterPrototype::BiquadPrototype* section;
    double w1, w2, w3;
    double wN; // 0 means pi
    double P0, Pinf;
    int32_t keptCount;
    double tolerance;
    bool singleAux;
    bool notch;
    int32_t sectionIndex;
    double q;
    double Pw1, Pw2;
    bool symmetric;
    bool bandpassLike;
    double L1, L2, L3;
    int32_t foundCount;
    float rho;
    int32_t recordIndex;
    float delta;
    AnalogFilterPrototype::Shape shape;
    double wr;
    // The prototype's remembered tangents, when it keeps them.
    AnalogFilterPrototype::HalfTangents* halfTangents;

    void setup(const AnalogFilterDesign& prototype, int sectionIndex, bool coarse);
    void solve(double* target, int32_t form) const;

    // Analog power of the section at w radians per sample.
    double P(double w) const { return section->sectionPower(w); }
    // P at two frequencies in one pass (same arithmetic as P, one division for both).
    void powerPair(double x0, double x1, double& p0, double& p1) const;

private:
    double found1, found2;
    double foundPower1, foundPower2;
    // P(pi) is asked for by several rules and by solve.
    mutable double piPower;
    mutable bool piPowerValid;
    double powerAtPi() const {
        if (!piPowerValid) {
            piPower = P(analog::pi);
            piPowerValid = true;
        }
        return piPower;
    }
    double powKey, powValue;
    double halfPowQ() {
        if (!(q == powKey)) {
            powKey = q;
            powValue = std::exp2(-0.5 * q);
        }
        return powValue;
    }
    void refine(double t, double limit, bool dropAbove, bool againstNyquist);
    void shapeRules(bool coarse);
    void subSectionRule();
    void notchCoarse(bool fineVariant);
};
