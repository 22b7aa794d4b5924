// Analog (s-domain) design of one equalizer band: up to eight second-order
// sections, evaluated directly by the display and turned into biquads for audio.
#pragma once
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

using ComplexD = std::complex<double>;

namespace analog {
// Butterworth pair damping, default section Q and the band Q multiplier.
inline constexpr float R = 0.70710677f;
// Smallest damping coefficient after Q scaling (R x 0.05).
inline constexpr float minDamping = R * 0.05f;
// Single-precision "zero" used by all the shape and order tests.
inline constexpr float epsilon = 1.1920929e-7f;
inline constexpr double pi = 3.14159265358979323846;

// Roots of a z^2 + b z + c (complex b); returns 1 or 2 roots, (+inf, 0) for none.
int quadraticRoots(double a, ComplexD b, double c, ComplexD roots[2]);
inline bool isInfinite(const ComplexD& z) { return std::isinf(z.real()); }
// 1 / z for finite non-zero z.
ComplexD reciprocal(const ComplexD& z);
inline ComplexD infinity() { return ComplexD(std::numeric_limits<double>::infinity(), 0.0); }
// Complete elliptic integral of the first kind K(m), parameter m = k^2.
double ellipticK(double m);
// Jacobi amplitude am(u | m); sn = sin(am), cn = cos(am).
double jacobiAmplitude(double u, double m);
// am(u | m) with the amplitude of the step before the last in *previous.
double landenAmplitude(double u, double m, double* previous);
} // namespace analog

class AnalogFilterPrototypeBase {
public:
    virtual ~AnalogFilterPrototypeBase() = default;
    virtual ComplexD response(double x) const = 0;
    // Squared magnitudes |H|^2.
    virtual void magnitudes(const float* frequencies, float* results, int count) const;
    virtual double power(double x) const;
    virtual void phases(const float* frequencies, float* results, int count) const;
    virtual void setFrequency(double w, double invW);

    double invW = 1.0;
    double w = 1.0;
};

// The design of one band as the audio nodes keep it: sections and what a
// redesign reuses, without the design records (work space of a design).
class AnalogFilterDesign : public AnalogFilterPrototypeBase {
public:
    enum Shape : int32_t {
        HighCut = 0,
        LowShelfAtPoles = 1,
        LowShelf = 2,
        LowCut = 3,
        HighShelfAtPoles = 4,
        HighShelf = 5,
        TiltShelf = 6,
        Bell = 7,
        BandPass = 8,
        ScaledBandPass = 9,
        Notch = 10,
        AllPass = 11,
        FlatTilt = 12,
    };

    class BiquadPrototype : public AnalogFilterPrototypeBase {
    public:
        ComplexD response(double x) const override;
        double power(double x) const override;
        void setFrequency(double w, double invW) override;
        // Adds arg N(jx') - arg D(jx') per frequency (single precision).
        virtual void addPhases(const float* frequencies, float* accumulator, int count) const;

        bool isFirstOrder() const {
            return float(std::fabs(b2)) <= analog::epsilon && float(std::fabs(a2)) <= analog::epsilon;
        }
        // Frequencies of the maxima/minima of |H|^2 (unit of x); returns 0, 1 or 2.
        int extremumFrequencies(double& f1, double& f2) const;
        // Makes pA..pF current.
        void updatePowerCoefficients() const {
            if (!squaredValid) computePowerCoefficients();
        }
        void computePowerCoefficients() const;
        // power() without the virtual call, for the matched design's many evaluations.
        double sectionPower(double x) const {
            updatePowerCoefficients();
            const double y = x * x;
            return std::max(0.0, (pA * y * y + pB * y + pC) / (pD * y * y + pE * y + pF));
        }
        void invalidate() { squaredValid = false; }

        mutable bool squaredValid = false;
        mutable double pA = 0, pB = 0, pC = 0, pD = 0, pE = 0, pF = 0;
        double factor = 1.0;
        int32_t recordIndex = -1;
        float damping = analog::R;
        double b2 = 0, b1 = 0, b0 = 0, a2 = 0, a1 = 0, a0 = 0;
    };

    struct DesignRecord {
        ComplexD poles[4];
        ComplexD zeros[4];
        int32_t count = 0;
        double gain = 1.0;
        double factor = 1.0;
        double damping = 1.0;
        // 1 for one root, 2 for more; four-root records add one bit per real root.
        int signature() const;
    };

    static constexpr int maxSections = 8;

    AnalogFilterDesign() = default;
    AnalogFilterDesign(const AnalogFilterDesign&) = default;
    AnalogFilterDesign& operator=(const AnalogFilterDesign&) = default;

    // family 0 general, 3 elliptic brickwall. Sections take the current frequency.
    void design(int32_t family, Shape shape, float order, float q, float gain);
    void setFrequency(double w, double invW) override;
    // Frequency in any unit; invW = 1 / w.
    void setFrequency(double frequency);
    void scaleGain(float x);

    ComplexD response(double x) const override;
    double power(double x) const override;
    void magnitudes(const float* frequencies, float* results, int count) const override;
    void phases(const float* frequencies, float* results, int count) const override;
    // Normalised s-plane roots, one zero per pole ((+inf, 0) where missing).
    void polesAndZeros(std::vector<ComplexD>& poles, std::vector<ComplexD>& zeros) const;

    // Digital coefficients of every section in use (see coefficient_design.h).
    void toBiquads(double* target, int32_t coefficientCalculation, int32_t form, bool coarse) const;
    // Second-order bells (family 0, Q q, frequency as setFrequency takes it)
    // at linear gains[0 .. count), count at most 8, designed several to a
    // register where the processor allows: sets[k] gets the direct-form
    // matched coefficients design() and toBiquads() give; bit k of the
    // result is set for each gain designed, the others are left to them.
    uint32_t designSecondOrderBells(const float* gains, int32_t count, float q, double frequency, bool coarse,
                                    double (*sets)[5]);

    BiquadPrototype sections[maxSections];
    int32_t family = 0;
    float gain = 1.0f;
    int32_t sectionCount = 0;
    int32_t recordCount = 0;
    float order = 0.0f;
    // The signature of each record of the last design.
    int32_t recordSignatures[maxSections] = {};
    float designQ = analog::R;
    Shape shape = HighCut;

    // tan(w / 2)^2 of the matched design's last frequencies: a gain move
    // mostly keeps them, to the bit.
    struct HalfTangents {
        double w[3] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::quiet_NaN()};
        double squared[3] = {};
        int32_t next = 0;
        double at(double x);
    };
    mutable HalfTangents halfTangents;

protected:
    // Where a design leaves a copy of its records (null: nowhere).
    virtual DesignRecord* keptRecords() { return nullptr; }

private:
    // Pole angles depend on the order alone; kept so that redesigns at one
    // order (gain and frequency moves) skip the trigonometry.
    double angleOrder = 0.0;
    int32_t angleCount = 0;
    double angleSin[maxSections] = {}, angleCos[maxSections] = {};

    void updateAngles(double u, int32_t count);
    void lowpassRecords(DesignRecord* records, float n, float b);
    // A second-order bell's section straight from its gain; false (nothing
    // written) where its record would not be one real pole.
    bool secondOrderBell(float b, float x);
    void ellipticRecords(DesignRecord* records, int n);
    void transformRecords(DesignRecord* records, float x);
    void recordsToSections(const DesignRecord* records, float qPrime);
};

// A design that also keeps its records, for the tools that look at them.
class AnalogFilterPrototype : public AnalogFilterDesign {
public:
    AnalogFilterPrototype() = default;
    // Designs at once (family 0, Q = R); the frequency is set afterwards.
    AnalogFilterPrototype(Shape shape, float order, float gain);
    AnalogFilterPrototype(const AnalogFilterPrototype&) = default;
    AnalogFilterPrototype& operator=(const AnalogFilterPrototype&) = default;

    // The records in use of the last design (recordCount of them).
    DesignRecord records[maxSections];

protected:
    DesignRecord* keptRecords() override { return records; }
};

// Prototype class of each shape code: 0 lowpass, 1 highpass, 2 bandpass, 3 bandstop, 4 allpass.
int prototypeClass(AnalogFilterPrototype::Shape shape);
// Shapes that take the gain operand (mask 0x10F6).
bool isGainShape(AnalogFilterPrototype::Shape shape);
