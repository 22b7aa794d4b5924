/*
 * Builds continuous-time filter prototypes as a cascade of first- and second-order sections and
 * evaluates their complex, squared-magnitude and phase responses. design() has one of two builders
 * write pole-zero records normalised to frequency 1, transforms them to the requested shape, then
 * folds adjacent root pairs into section coefficients; a second-order bell can go straight to its
 * section. Frequency is held apart as w and its inverse, so retuning needs no redesign. Sections
 * cache squared-response coefficients that contain w, so a change of coefficients or frequency has
 * to invalidate them before the next power evaluation.
 */
#include "dsp/filters/analog_prototype.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "dsp/filters/complex_quotient.h"

using namespace analog;

namespace analog {

namespace {
// Principal square root for finite values (no special-case handling needed here).
// Inline: returned through memory, its two halves were stored apart and read
// back as one, a store-forwarding stall in every bandpass transform.
__attribute__((always_inline)) inline ComplexD complexSqrt(const ComplexD& z) {
    const double a = z.real(), b = z.imag();
    // A real negative input has a purely imaginary root, so it is split off here: -4 gives 2i.
    if (b == 0.0) return a >= 0.0 ? ComplexD(std::sqrt(a), 0.0) : ComplexD(0.0, std::sqrt(-a));
    const double m = std::sqrt(a * a + b * b);
    // The real part is the non-negative one, and the imaginary part takes the sign of b; this is
    // what makes the root the principal one.
    return ComplexD(std::sqrt(0.5 * (m + a)), std::copysign(std::sqrt(0.5 * (m - a)), b));
}

// Internal copies so that the design loops inline them (exported functions
// may be interposed in a position-independent build).
inline ComplexD invert(const ComplexD& z) {
    // The conjugate divided by the squared magnitude. z must not be zero, so callers sort out zero
    // roots first.
    const double n = z.real() * z.real() + z.imag() * z.imag();
    return ComplexD(z.real() / n, -z.imag() / n);
}

// Solves a s^2 + b s + c = 0 and returns the number of roots written. With a within epsilon of
// zero the equation is linear: only roots[0] is set, to -c / b, or to infinity when b is zero too.
// For 1, 3, 2 the discriminant is 1 and the roots are -1 and -2, the one with the added square
// root first.
inline int solveQuadratic(double a, ComplexD b, double c, ComplexD roots[2]) {
    if (std::fabs(a) > epsilon) {
        const ComplexD disc = b * b - 4.0 * a * c;
        const ComplexD r = complexSqrt(disc);
        const double inv = 1.0 / (2.0 * a);
        roots[0] = (-b + r) * inv;
        roots[1] = (-b - r) * inv;
        return 2;
    }
    roots[0] = (b == ComplexD(0.0, 0.0)) ? infinity() : -c * invert(b);
    return 1;
}
} // namespace

ComplexD reciprocal(const ComplexD& z) { return invert(z); }

int quadraticRoots(double a, ComplexD b, double c, ComplexD roots[2]) { return solveQuadratic(a, b, c, roots); }

// Complete elliptic integral of the first kind, parameter m.
double ellipticK(double m) {
    // K is pi / 2 divided by the arithmetic-geometric mean of 1 and sqrt(1 - m). With m = 0 both
    // means start at 1 and the result is pi / 2.
    double a = 1.0, b = std::sqrt(1.0 - m);
    double lastDiff = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 64; ++i) {
        const double diff = std::fabs(a - b);
        // The gap between the means shrinks until rounding stops it, so the loop ends at full
        // precision without a tolerance. The negated comparison also ends it on NaN.
        if (!(diff < lastDiff)) break;
        lastDiff = diff;
        const double an = 0.5 * (a + b);
        b = std::sqrt(a * b);
        a = an;
    }
    return pi / (2.0 * a);
}

// Descending Landen (AGM) steps; previous, when given, receives the amplitude
// one step before the last (dn needs it); equal to the result when no step ran.
double landenAmplitude(double u, double m, double* previous) {
    // Up to 16 steps are taken and each writes index n + 1, hence 17 entries.
    double a[17], c[17];
    a[0] = 1.0;
    double b = std::sqrt(1.0 - m);
    c[0] = std::sqrt(m);
    int n = 0;
    while (n < 16) {
        if (std::fabs(c[n] / a[n]) < 1e-8) break;
        a[n + 1] = 0.5 * (a[n] + b);
        c[n + 1] = 0.5 * (a[n] - b);
        b = std::sqrt(a[n] * b);
        ++n;
    }
    // Once a and b have met, the amplitude is simply 2^n a u. The loop below then undoes the steps
    // one by one, halving the angle each time, until it is the amplitude for the original m.
    double phi = std::ldexp(1.0, n) * a[n] * u;
    double next = phi;
    for (int i = n; i > 0; --i) {
        next = phi;
        phi = 0.5 * (phi + std::asin(c[i] / a[i] * std::sin(phi)));
    }
    if (previous) *previous = next;
    return phi;
}

double jacobiAmplitude(double u, double m) { return landenAmplitude(u, m, nullptr); }

} // namespace analog

namespace {

constexpr float kFloatEps = epsilon;

// Numerator/denominator polynomial (x2, x1, x0) from up to two roots.
void quadraticFromRoots(const ComplexD* roots, int n, double& x2, double& x1, double& x0) {
    // Infinite roots lower the degree: one finite root gives s - r, none gives the constant 1.
    // Only real coefficients are produced, so two finite roots must be a conjugate pair or both
    // real. The pair -1 + i, -1 - i gives s^2 + 2 s + 2.
    const bool first = n > 0 && !isInfinite(roots[0]);
    const bool second = n > 1 && !isInfinite(roots[1]);
    if (first && second) {
        const ComplexD& a = roots[0];
        const ComplexD& b = roots[1];
        x2 = 1;
        x1 = -(a.real() + b.real());
        x0 = a.real() * b.real() - a.imag() * b.imag();
    } else if (first || second) {
        x2 = 0;
        x1 = 1;
        x0 = -roots[first ? 0 : 1].real();
    } else {
        x2 = 0;
        x1 = 0;
        x0 = 1;
    }
}

// Jacobi sn, cn, dn of u for parameter m.
void jacobi(double u, double m, double& sn, double& cn, double& dn) {
    double previous = 0.0;
    const double phi = landenAmplitude(u, m, &previous);
    sn = std::sin(phi);
    cn = std::cos(phi);
    const double d = std::cos(previous - phi);
    // The quotient uses the last two amplitudes of the descent. When no step ran they are equal,
    // and when the cosine is zero the quotient is undefined, so both cases fall back to the
    // identity dn^2 = 1 - m sn^2.
    dn = (previous != phi && d != 0.0) ? cn / d : std::sqrt(1.0 - m * sn * sn);
}

// Incomplete elliptic integral of the first kind F(phi | m) by AGM with the tangent.
double ellipticF(double phi, double m) {
    // Each step roughly doubles the amplitude while a and b approach their common mean; the result
    // is the final amplitude divided by 2^n a.
    double a = 1.0, b = std::sqrt(1.0 - m);
    double p = phi;
    int n = 0;
    for (; n < 16; ++n) {
        if (std::fabs(a - b) <= 1.2e-7 * a) break;
        const double d = std::atan(b / a * std::tan(p));
        // atan returns only the principal branch, so the multiple of pi nearest to p - d is added
        // back. With a = b and p = 2, d is -1.1416, the rounded term is one pi, and p becomes 4,
        // exactly doubled.
        p = p + d + pi * std::round((p - d) / pi);
        const double an = 0.5 * (a + b);
        b = std::sqrt(a * b);
        a = an;
    }
    return p / (std::ldexp(1.0, n) * a);
}

float polyAtan(float x) {
    // atan on [-1, 1], max error about 1e-5 rad.
    const float x2 = x * x;
    return x * (0.99997726f + x2 * (-0.33262347f +
                                    x2 * (0.19354346f + x2 * (-0.11643287f + x2 * (0.05265332f + x2 * -0.01172120f)))));
}

// Dividing the smaller magnitude by the larger keeps the argument of polyAtan inside the range it
// is fitted for. The quadrant is restored afterwards: y = 1, x = -1 gives 0.785, reflected to
// 2.356. Both arguments zero give 0.
float polyAtan2(float y, float x) {
    const float ax = std::fabs(x), ay = std::fabs(y);
    if (ax == 0.0f && ay == 0.0f) return 0.0f;
    float r;
    if (ay <= ax)
        r = polyAtan(ay / ax);
    else
        r = 1.5707964f - polyAtan(ax / ay);
    if (x < 0.0f) r = 3.1415927f - r;
    return y < 0.0f ? -r : r;
}

} // namespace

int prototypeClass(AnalogFilterPrototype::Shape shape) {
    // Indexed by the numeric value of the shape, so the table has to follow the enum's order.
    // transformRecords reads the class as 0 for no change, 1 for high-pass, 2 for band-pass, 3 for
    // high-pass then band-pass, and 4 for zeros mirrored from the poles. Shapes out of range fall
    // into class 0.
    static const int table[13] = {0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 3, 4, 0};
    return (shape >= 0 && shape <= 12) ? table[shape] : 0;
}

bool isGainShape(AnalogFilterPrototype::Shape shape) {
    // One bit per shape value: 0x10F6 has bits 1, 2, 4, 5, 6, 7 and 12 set. Like the class table,
    // it depends on the enum's numbering. The range test also keeps the shift count valid.
    return shape >= 0 && shape <= 12 && ((0x10F6u >> shape) & 1u) != 0;
}

// ---- base ----

void AnalogFilterPrototypeBase::magnitudes(const float* frequencies, float* results, int count) const {
    // The results are squared magnitudes, not amplitudes: power() is the norm of the response, and
    // no square root is taken.
    for (int i = 0; i < count; ++i) results[i] = float(power(frequencies[i]));
}

double AnalogFilterPrototypeBase::power(double x) const { return std::norm(response(x)); }

void AnalogFilterPrototypeBase::phases(const float* frequencies, float* results, int count) const {
    for (int i = 0; i < count; ++i) results[i] = float(std::arg(response(frequencies[i])));
}

// Stores the two values as given, apart from the limits; the caller is responsible for passing a
// matching reciprocal.
void AnalogFilterPrototypeBase::setFrequency(double newW, double newInvW) {
    w = std::min(newW, 1e6);
    invW = std::max(newInvW, 1e-6);
}

// ---- section ----

ComplexD AnalogFilterPrototype::BiquadPrototype::response(double x) const {
    // Evaluates at s = j x / w. The squared term is negative real and the linear term imaginary,
    // which is why b0 and b2 combine in the real part while b1 stands alone.
    const double xp = x * invW;
    const ComplexD n(b0 - xp * xp * b2, xp * b1);
    const ComplexD d(a0 - xp * xp * a2, xp * a1);
    return libraryQuotient(n, d);
}

void AnalogFilterPrototype::BiquadPrototype::computePowerCoefficients() const {
    // With y = x^2, the squared response becomes (A y^2 + B y + C) / (D y^2 + E y + F). Numerator
    // and denominator are both multiplied by w^4, or by w^2 for a first-order section, which
    // cancels in the quotient and avoids divisions. For 1 / (s^2 + 1.4142 s + 1) and w = 2, C and
    // F are 16, D is 1 and E is about 0, so x = 2 gives 16 / 32, half power.
    const double W = w * w;
    if (isFirstOrder()) {
        pA = 0;
        pB = b1 * b1;
        pC = b0 * b0 * W;
        pD = 0;
        pE = a1 * a1;
        pF = a0 * a0 * W;
    } else {
        pA = b2 * b2;
        pB = (b1 * b1 - 2 * b2 * b0) * W;
        pC = (b0 * W) * (b0 * W);
        pD = a2 * a2;
        pE = (a1 * a1 - 2 * a2 * a0) * W;
        pF = (a0 * W) * (a0 * W);
    }
    squaredValid = true;
}

double AnalogFilterPrototype::BiquadPrototype::power(double x) const { return sectionPower(x); }

void AnalogFilterPrototype::BiquadPrototype::setFrequency(double newW, double newInvW) {
    AnalogFilterPrototypeBase::setFrequency(newW, newInvW);
    // The cached coefficients contain w, so they are stale as soon as it changes.
    squaredValid = false;
}

// Adds to acc instead of overwriting it, so the caller clears the array first. The numerator angle
// minus the denominator angle is not wrapped, and the sum may leave -pi ... pi;
// AnalogFilterDesign::phases wraps it once at the end.
void AnalogFilterPrototype::BiquadPrototype::addPhases(const float* frequencies, float* acc, int count) const {
    const float fb2 = float(b2), fb1 = float(b1), fb0 = float(b0);
    const float fa2 = float(a2), fa1 = float(a1), fa0 = float(a0);
    const float scale = float(invW);
    for (int i = 0; i < count; i += 4) {
        // The last group is cut short, so exactly count entries are read and written.
        const int m = std::min(4, count - i);
        for (int k = 0; k < m; ++k) {
            const float xp = frequencies[i + k] * scale;
            const float x2 = xp * xp;
            acc[i + k] += polyAtan2(xp * fb1, fb0 - x2 * fb2) - polyAtan2(xp * fa1, fa0 - x2 * fa2);
        }
    }
}

// Finds the positive frequencies where the slope of the squared response vanishes, and returns how
// many there are, 0 to 2, in ascending order. Unused outputs stay 0.
int AnalogFilterPrototype::BiquadPrototype::extremumFrequencies(double& f1, double& f2) const {
    f1 = f2 = 0;
    if (isFirstOrder()) return 0;
    updatePowerCoefficients();
    // Setting the derivative of the quotient to zero, with y = x^2, leaves d y^2 + 2 k y + c = 0;
    // the y^3 terms cancel. A zero d makes it linear, and with k zero as well there is no isolated
    // extremum.
    const double d = pA * pE - pB * pD;
    const double k = pF * pA - pC * pD;
    const double c = pF * pB - pC * pE;
    double ys[2];
    int ny = 0;
    if (d != 0.0) {
        const double disc = 4 * k * k - 4 * d * c;
        if (disc < 0) return 0;
        const double r = std::sqrt(disc);
        ys[ny++] = (-2 * k + r) / (2 * d);
        ys[ny++] = (-2 * k - r) / (2 * d);
    } else {
        if (k == 0.0) return 0;
        ys[ny++] = -c / (2 * k);
    }
    double xs[2];
    int nx = 0;
    for (int i = 0; i < ny; ++i)
        if (ys[i] > 0) xs[nx++] = std::sqrt(ys[i]);
    // A negative d reverses the order of the two solutions, so they are sorted here; a double root
    // then counts once.
    if (nx == 2 && xs[1] < xs[0]) std::swap(xs[0], xs[1]);
    if (nx == 2 && xs[0] == xs[1]) nx = 1;
    if (nx > 0) f1 = xs[0];
    if (nx > 1) f2 = xs[1];
    return nx;
}

// ---- records ----

int AnalogFilterPrototype::DesignRecord::signature() const {
    // Condenses the root layout into an integer: 1 for at most one root, otherwise 2. With four
    // roots, bits 2 to 5 mark real poles and bits 6 to 9 real zeros. Four real poles with four
    // complex zeros give 2 + 60 = 62.
    if (count <= 1) return 1;
    int s = 2;
    if (count == 4) {
        for (int i = 0; i < 4; ++i) {
            if (std::fabs(poles[i].imag()) <= epsilon) s |= 1 << (2 + i);
            if (std::fabs(zeros[i].imag()) <= epsilon) s |= 1 << (6 + i);
        }
    }
    return s;
}

// ---- prototype ----

AnalogFilterPrototype::AnalogFilterPrototype(Shape s, float o, float g) { design(0, s, o, R, g); }

void AnalogFilterDesign::setFrequency(double newW, double newInvW) {
    AnalogFilterPrototypeBase::setFrequency(newW, newInvW);
    for (int i = 0; i < sectionCount; ++i) sections[i].setFrequency(newW, newInvW);
}

void AnalogFilterDesign::setFrequency(double frequency) {
    // Zero has no finite inverse, so 1e6 stands in for it and the responses stay computable.
    setFrequency(frequency, frequency != 0.0 ? 1.0 / frequency : 1e6);
}

void AnalogFilterDesign::scaleGain(float x) {
    if (sectionCount <= 0) return;
    // Gains multiply along the cascade, so each section takes the n-th root: a factor of 8 over
    // three sections is 2 each. Only the numerators change, which leaves the poles alone. With
    // more than one section x must not be negative, as the root would be NaN.
    const float share = std::pow(x, 1.0f / float(sectionCount));
    for (int i = 0; i < sectionCount; ++i) {
        sections[i].b2 *= share;
        sections[i].b1 *= share;
        sections[i].b0 *= share;
        sections[i].invalidate();
    }
}

ComplexD AnalogFilterDesign::response(double x) const {
    ComplexD h(1.0, 0.0);
    for (int i = 0; i < sectionCount; ++i) h *= sections[i].response(x);
    return h;
}

double AnalogFilterDesign::power(double x) const {
    double p = 1.0;
    for (int i = 0; i < sectionCount; ++i) p *= sections[i].power(x);
    return p;
}

void AnalogFilterDesign::magnitudes(const float* frequencies, float* results, int count) const {
    // Whole groups of four are processed, so frequencies must be readable and results writable up
    // to the next multiple of four: a count of 5 touches 8 entries.
    const int padded = (count + 3) & ~3;
    for (int i = 0; i < padded; ++i) results[i] = 1.0f;
    for (int s = 0; s < sectionCount; ++s) {
        const BiquadPrototype& sec = sections[s];
        // Refreshes the squared coefficients if needed; it has to come before they are read into
        // the floats below.
        sec.updatePowerCoefficients();
        const float A = float(sec.pA), B = float(sec.pB), C = float(sec.pC);
        const float D = float(sec.pD), E = float(sec.pE), F = float(sec.pF);
        for (int i = 0; i < padded; i += 4) {
            for (int k = 0; k < 4; ++k) {
                const float y = frequencies[i + k] * frequencies[i + k];
                const float v = (A * y * y + B * y + C) / (D * y * y + E * y + F);
                // Single-precision cancellation near a zero can push the quotient slightly below
                // 0, which a squared magnitude cannot be. As 0 is the first argument of max, a NaN
                // quotient also becomes 0.
                results[i + k] *= std::max(0.0f, v);
            }
        }
    }
}

void AnalogFilterDesign::phases(const float* frequencies, float* results, int count) const {
    for (int i = 0; i < count; ++i) results[i] = 0.0f;
    for (int s = 0; s < sectionCount; ++s) sections[s].addPhases(frequencies, results, count);
    const float twoPi = 6.2831855f, fpi = 3.1415927f;
    for (int i = 0; i < count; ++i) {
        const float b = results[i];
        // Values already at plus or minus pi are left alone; the wrap would turn pi into -pi and
        // make the curve jump.
        if (std::fabs(std::fabs(b) - fpi) > kFloatEps) {
            const float c = b > 0 ? fpi : (b < 0 ? -fpi : 0.0f);
            // fmod keeps the sign of its argument, so the offset follows the sign of b. A phase of
            // 4 becomes fmod(7.14, 6.28) - 3.14 = -2.28, and -4 becomes 2.28.
            results[i] = std::fmod(b + c, twoPi) - c;
        }
    }
}

// Roots are those of the normalised sections, with w not applied. Both lists keep the same length:
// each finite pole brings one zero, which is infinity() where the numerator has fewer roots.
void AnalogFilterDesign::polesAndZeros(std::vector<ComplexD>& poles, std::vector<ComplexD>& zeros) const {
    poles.clear();
    zeros.clear();
    for (int i = 0; i < sectionCount; ++i) {
        const BiquadPrototype& s = sections[i];
        ComplexD p[2], z[2];
        const int np = solveQuadratic(s.a2, ComplexD(s.a1), s.a0, p);
        const int nz = solveQuadratic(s.b2, ComplexD(s.b1), s.b0, z);
        for (int k = 0; k < np; ++k) {
            if (isInfinite(p[k])) continue;
            poles.push_back(p[k]);
            zeros.push_back(k < nz ? z[k] : infinity());
        }
    }
}

void AnalogFilterDesign::design(int32_t fam, Shape s, float ord, float q, float g) {
    family = fam;
    shape = s;
    designQ = q;
    gain = g;
    // Only family 0 is designed at fractional orders.
    if (family != 0) ord = std::round(ord);
    order = ord;
    // Every record in use is written completely by the record builders.
    recordCount = 0;
    sectionCount = 0;

    float n = ord;
    if (s >= Bell && s <= Notch) {
        if (s != BandPass) n = std::max(n, 2.0f);
        order = n;
        // The band transform doubles the number of roots, so the builders get half the order. An
        // order 4 bell starts from n = 2, which becomes four poles and two sections.
        n *= 0.5f;
    }

    // The builders write every record in use whole: left uninitialised, the
    // records cost no string store per design. Only a design that keeps its
    // records starts them fresh, so the unused roots it keeps read as before.
    alignas(DesignRecord) unsigned char space[sizeof(DesignRecord) * maxSections];
    DesignRecord* const records = reinterpret_cast<DesignRecord*>(space);
    // Null means that nobody keeps the records after the design. Only then may the shortcut for
    // the second-order bell be taken and the storage stay uninitialised.
    DesignRecord* const kept = keptRecords();
    // The most common band under automation takes a path without records.
    if (!kept && family == 0 && s == Bell && n == 1.0f && secondOrderBell(g, 1.0f / q)) {
        sections[0].setFrequency(w, invW);
        return;
    }
    if (kept) std::uninitialized_default_construct_n(records, maxSections);
    // Halving a band shape's order can leave a fraction that the elliptic builder cannot use, so n
    // is rounded again: order 3 gives 1.5 and then 2.
    if (family == 3)
        ellipticRecords(records, int(std::lround(n)));
    else
        lowpassRecords(records, n, g);

    transformRecords(records, 1.0f / q);
    // Signatures describe the transformed roots, so they are taken after transformRecords, as is
    // the kept copy.
    for (int r = 0; r < recordCount; ++r) recordSignatures[r] = records[r].signature();
    if (kept) std::copy(records, records + recordCount, kept);

    // qPrime is the resonance applied to the first section. Band shapes have already used q as
    // their bandwidth and get R, which means no change. Between orders 1 and 2 it fades from R to
    // q, so at order 1.5 it lies halfway.
    float qPrime = q;
    if (s >= Bell && s <= Notch)
        qPrime = R;
    else if (s == FlatTilt || ((s == HighCut || s == LowCut) && order < 1.0f))
        qPrime = R;
    else if (order < 2.0f)
        qPrime = R + (q - R) * std::max(order - 1.0f, 0.0f);
    recordsToSections(records, qPrime);

    if (s == ScaledBandPass) scaleGain(q / R);
    // The section coefficients are new but the tuning is not: the current w and its inverse are
    // handed on, so a redesign keeps the frequency.
    for (int i = 0; i < sectionCount; ++i) sections[i].setFrequency(w, invW);
}

void AnalogFilterDesign::updateAngles(double u, int32_t count) {
    // The angles depend only on the order, so a change of gain or q reuses them. They are
    // recomputed for another order or when more are needed than are stored.
    if (u != angleOrder || count > angleCount) {
        for (int i = 0; i < count; ++i) {
            const double theta = (2 * i + 1) * pi / (2 * u);
            angleSin[i] = std::sin(theta);
            angleCos[i] = std::cos(theta);
        }
        angleOrder = u;
        angleCount = count;
    }
}

void AnalogFilterDesign::lowpassRecords(DesignRecord* records, float n, float b) {
    const Shape s = shape;
    if (s == FlatTilt) {
        // Each record has two real poles moved up by c and two zeros moved down by c. Their ratio
        // gives 1 / b at zero frequency and the record gain multiplies by sqrt(b), so the record
        // runs from 1 / sqrt(b) to sqrt(b). For b = 16, c is 2, the record gain 4, and the ends
        // are 0.25 and 4.
        const double c = std::pow(double(b), 0.25);
        static const double p[6] = {0.01313900648833929, 0.07432544468767008, 0.42044820762685725,
                                    2.378414230005442,   13.454342644059432,  76.10925536017207};
        static const double factors[3] = {1.0 / 32.0, 1.0, 32.0};
        for (int r = 0; r < 3; ++r) {
            DesignRecord& rec = records[r];
            rec.count = 2;
            for (int k = 0; k < 2; ++k) {
                rec.poles[k] = ComplexD(-p[2 * r + k] * c, 0);
                rec.zeros[k] = ComplexD(-p[2 * r + k] / c, 0);
            }
            rec.gain = std::sqrt(double(b));
            rec.factor = factors[r];
            rec.damping = p[2 * r];
        }
        recordCount = 3;
        return;
    }
    if ((s == HighCut || s == LowCut || s == BandPass) && n < 1.0f) {
        static const double p[6] = {1.0, 5.656854249492381, 32.0, 181.01933598375618, 1024.0, 5792.618751480198};
        static const double factors[3] = {1.0, 32.0, 1024.0};
        // A slope below first order is approximated by alternating real poles and zeros. Each
        // record spans a factor of 32, or five octaves, and drops by c^2. For n = 0.5 that is
        // 10^-0.75, or -15 dB, which is 3 dB per octave. With the record gain c^2 the response at
        // zero frequency stays 1.
        const double c = double(std::pow(10.0f, -0.75f * n));
        for (int r = 0; r < 3; ++r) {
            DesignRecord& rec = records[r];
            rec.count = 2;
            for (int k = 0; k < 2; ++k) {
                rec.poles[k] = ComplexD(-p[2 * r + k], 0);
                rec.zeros[k] = ComplexD(-p[2 * r + k] / c, 0);
            }
            rec.gain = c * c;
            rec.factor = factors[r];
            rec.damping = factors[r];
        }
        recordCount = 3;
        return;
    }

    const double u = std::min(std::max(double(n), 1.0), 16.0);
    // N is the order rounded up and count the number of records; an odd N leaves one single-pole
    // record. For u = 2.5, N is 3, count is 2 and frac is 0.5, and only the last record carries
    // the fraction.
    const int N = std::min(int(std::ceil(u)), 16);
    const int count = (N + 1) / 2;
    const bool hasFrac = u < N;
    const double frac = u - N + 1;

    const bool shelving =
        s == LowShelfAtPoles || s == LowShelf || s == HighShelfAtPoles || s == HighShelf || s == TiltShelf || s == Bell;
    // These shapes spread the gain over zeros and poles in opposite directions; the two AtPoles
    // shelves move their zeros only.
    const bool movesPoles = s == LowShelf || s == HighShelf || s == TiltShelf || s == Bell;

    double bb = b;
    double g0 = bb;
    if (std::fabs(bb - 1.0) > epsilon) {
        // Where poles and zeros both move, each root contributes its factor twice, hence the
        // square root first. g0 keeps the total, while bb becomes the share of one root. A
        // LowShelf of order 2 with b = 16 gets 4, then 2 per root: zeros doubled and poles halved
        // give 4 / 0.25 = 16 at zero frequency.
        if (s == LowShelf || s == HighShelf || s == Bell) bb = std::sqrt(bb);
        g0 = bb;
        // pow(x, 1) is x: the second-order band shapes skip the call.
        if (u != 1.0) bb = std::pow(bb, 1.0 / u);
    }

    // Moves a record's roots with a shelf gain.
    auto shelve = [&](DesignRecord& rec, double k) {
        for (int i = 0; i < rec.count; ++i) {
            // The zeros are derived from the unmoved poles, so they have to be written before the
            // poles are divided.
            rec.zeros[i] = rec.poles[i] * k;
            if (movesPoles) rec.poles[i] = rec.poles[i] / k;
        }
        if (s == TiltShelf) rec.gain = rec.count == 2 ? 1.0 / (k * k) : 1.0 / k;
    };

    updateAngles(u, count);

    // Collects the squared response at frequency 1 of the complete pairs, 1 / (4 sn^2) each. The
    // fractional last record uses it to place its zero.
    double E = 1.0;
    for (int i = 0; i < count; ++i) {
        DesignRecord& rec = records[i];
        const double sn = angleSin[i], cs = angleCos[i];
        const bool last = i == count - 1;
        rec.gain = 1.0;
        rec.factor = 1.0;
        rec.damping = sn;
        if (!last || !hasFrac) {
            // At an angle of pi / 2 the pair collapses to a single real pole, the middle one of an
            // odd order.
            if (std::fabs(cs) <= epsilon) {
                rec.count = 1;
                rec.poles[0] = ComplexD(-sn, 0);
                rec.zeros[0] = infinity();
            } else {
                rec.count = 2;
                rec.poles[0] = ComplexD(-sn, cs);
                rec.poles[1] = ComplexD(-sn, -cs);
                rec.zeros[0] = rec.zeros[1] = infinity();
            }
            if (shelving)
                shelve(rec, bb);
            else
                E *= 0.25 / (sn * sn);
        } else if (shelving) {
            // Divides out the share taken by the complete pairs, two roots for each earlier
            // record. At u = 2.5 one pair has used bb^2, leaving bb^0.5 for this record.
            const double remaining = g0 * std::pow(bb, -double(N - 2 + (N % 2)));
            if (N % 2) {
                rec.count = 1;
                rec.poles[0] = ComplexD(-1, 0);
                rec.zeros[0] = infinity();
                rec.damping = 1.0;
                shelve(rec, remaining);
            } else {
                // The record realises L squared at zero frequency, like every root of
                // shapes 2, 5 and 7; shapes 1 and 4 move only zeros, so they need sqrt(L).
                const double L = (s == LowShelfAtPoles || s == HighShelfAtPoles) ? std::sqrt(remaining) : remaining;
                // The damping term q is interpolated in the log domain between two orders. At frac
                // 0 it is 1 + 1 / L, so the poles are -1 and -1 / L; the inverted zeros are -1 and
                // -L, the pair at -1 cancels and a first-order shelf remains. At frac 1 it is the
                // damping of a full pair of order N.
                const double P = std::log2(1.0 / L + 1.0);
                const double q =
                    std::exp2(frac * (std::log2(2 * std::sin(pi * (2 * i + 1) / (2 * N)) / std::sqrt(L)) - P) + P);
                ComplexD r[2];
                solveQuadratic(1.0, ComplexD(q), 1.0 / L, r);
                // A negative discriminant means complex roots, which are made exact conjugates so
                // that the later quadratic has real coefficients.
                if (q * q < 4.0 / L) {
                    r[0] = ComplexD(r[0].real(), std::fabs(r[0].imag()));
                    r[1] = std::conj(r[0]);
                } else {
                    r[0] = ComplexD(r[0].real(), 0);
                    r[1] = ComplexD(r[1].real(), 0);
                    // The solver puts the root nearer zero first. Swapping for cuts keeps the root
                    // that tends to -1 at index 1 for boost and cut alike.
                    if (!(bb > 1.0)) std::swap(r[0], r[1]);
                }
                rec.count = 2;
                for (int k = 0; k < 2; ++k) {
                    rec.poles[k] = r[k];
                    rec.zeros[k] = invert(r[k]);
                }
                rec.gain = s == TiltShelf ? 1.0 / L : 1.0;
            }
        } else {
            double M;
            // M places a zero at -1 / sqrt(M) so that the whole cascade has half power at
            // frequency 1, as at integer orders. For u = 1.5 there is one record with sn^2 = 0.75
            // and E = 1, so M = 0.5, and its power at 1 is (1 + M) / (4 sn^2) = 1.5 / 3.
            if (N % 2 && N < 16) {
                M = 1.0 / E - 1.0;
                rec.count = 1;
                rec.poles[0] = ComplexD(-1, 0);
                rec.damping = 1.0;
            } else {
                M = 2 * sn * sn / E - 1.0;
                rec.count = 2;
                rec.poles[0] = ComplexD(-sn, cs);
                rec.poles[1] = ComplexD(-sn, -cs);
            }
            rec.zeros[0] = rec.zeros[1] = infinity();
            // A tiny or negative M would put the zero at a huge distance or make the root NaN; the
            // zero then stays at infinity and the gain at 1.
            if (M >= 1.0 / 8388608.0) {
                rec.zeros[0] = ComplexD(-1.0 / std::sqrt(M), 0);
                rec.gain = std::sqrt(M);
            }
        }
    }
    recordCount = count;
}

void AnalogFilterDesign::ellipticRecords(DesignRecord* records, int n) {
    // The order is limited to 1 ... 16, so that at most eight records are written.
    n = std::max(1, std::min(n, 16));
    const double invEp = 13.161241296559476;
    const double k1sq = 5.773063007511319e-12;
    const double K1 = ellipticK(k1sq), K1p = ellipticK(1 - k1sq);
    // The degree equation fixes the ratio of the quarter periods from k1sq and n. q is the nome
    // for that ratio, and the two theta series below turn it into the modulus k; seven terms each,
    // counting the leading 1 of the second.
    const double q = std::exp(-pi * K1p / (n * K1));
    double num = 0, den = 0;
    for (int l = 0; l <= 6; ++l) num += std::pow(q, l * (l + 1));
    for (int l = 1; l <= 6; ++l) den += std::pow(q, l * l);
    const double k = 4 * std::sqrt(q) * num * num / ((1 + 2 * den) * (1 + 2 * den));
    const double m = k * k;
    const double K = ellipticK(m);
    // u0 is shared by all poles and sets how far they lie from the imaginary axis. Its Jacobi
    // functions use the complementary parameter 1 - m.
    const double u0 = ellipticF(std::atan(invEp), 1 - k1sq) * K / (n * K1);
    double sn0, cn0, dn0;
    jacobi(u0, 1 - m, sn0, cn0, dn0);

    const int count = (n + 1) / 2;
    for (int i = 1; i <= count; ++i) {
        DesignRecord& rec = records[i - 1];
        rec.factor = 1.0;
        rec.damping = 1.0;
        if ((n % 2) && i == count) {
            rec.count = 1;
            rec.poles[0] = ComplexD(-sn0 / cn0, 0);
            rec.zeros[0] = infinity();
            // A gain equal to the pole's distance from the origin makes the section 1 at zero
            // frequency.
            rec.gain = std::abs(rec.poles[0]);
            rec.damping = 1.0;
            continue;
        }
        // Even and odd orders sample the quarter period at different points: K / 4 and 3 K / 4 for
        // n = 4, but 2 K / 3 for n = 3, whose remaining pole is the real one handled above.
        const double ui = (n % 2) ? 2.0 * i * K / n : (2.0 * i - 1) * K / n;
        double sn, cn, dn;
        jacobi(ui, m, sn, cn, dn);
        const double d = 1 - dn * dn * sn0 * sn0;
        const double re = -cn * dn * sn0 * cn0 / d;
        const double im = sn * dn0 / d;
        // The zeros lie on the imaginary axis, where the response drops to exactly zero. The gain
        // below divides out their product against that of the poles, so this record too is 1 at
        // zero frequency.
        const double zi = 1.0 / (k * sn);
        if (std::fabs(im) <= epsilon) {
            rec.count = 1;
            rec.poles[0] = ComplexD(re, 0);
            rec.zeros[0] = infinity();
            rec.gain = std::abs(re);
        } else {
            rec.count = 2;
            rec.poles[0] = ComplexD(re, im);
            rec.poles[1] = ComplexD(re, -im);
            rec.zeros[0] = ComplexD(0, zi);
            rec.zeros[1] = ComplexD(0, -zi);
            rec.gain = std::norm(rec.poles[0]) / (zi * zi);
        }
    }
    recordCount = count;
}

namespace {

void toHighpass(AnalogFilterPrototype::DesignRecord& rec) {
    // Substitutes 1 / s for s: roots become reciprocals and a zero at infinity moves to the
    // origin. The factors pulled out of each term are collected for the gain, so 2 / (s + 2)
    // becomes s / (s + 0.5) with gain 2 / 2 = 1. Poles must be finite and non-zero.
    ComplexD numProduct(1, 0), denProduct(1, 0);
    for (int i = 0; i < rec.count; ++i) {
        ComplexD& z = rec.zeros[i];
        if (isInfinite(z)) {
            z = ComplexD(0, 0);
        } else if (z != ComplexD(0, 0)) {
            numProduct *= -z;
            z = invert(z);
        }
        denProduct *= -rec.poles[i];
        rec.poles[i] = invert(rec.poles[i]);
    }
    // Conjugate roots have a real product, so the real parts hold all of it.
    rec.gain *= numProduct.real() / denProduct.real();
    rec.factor = 1.0 / rec.factor;
}

// Roots of s^2 - x r s + 1 for one root r; infinity gives (0, inf).
void bandpassRoot(const ComplexD& r, double x, ComplexD out[2], bool& wasInfinite) {
    wasInfinite = isInfinite(r);
    if (wasInfinite) {
        out[0] = ComplexD(0, 0);
        out[1] = infinity();
        return;
    }
    solveQuadratic(1.0, -x * r, 1.0, out);
}

// The two band-pass roots of one root, conjugates made exact for real
// coefficients; true for an infinite root. Inline: a second-order bell's
// design takes it without the loop around it.
__attribute__((always_inline)) inline bool bandpassPair(const ComplexD& r, double x, ComplexD out[2]) {
    bool inf;
    bandpassRoot(r, x, out, inf);
    if (!inf && std::fabs(out[0].imag()) > epsilon)
        out[1] = std::conj(out[0]);
    else if (!inf) {
        out[0] = ComplexD(out[0].real(), 0);
        out[1] = ComplexD(out[1].real(), 0);
    }
    return inf;
}

void transformRoots(ComplexD* roots, int count, double x, double& gain, bool multiplyInfinite) {
    ComplexD out[4];
    // A conjugate pair is solved through its first root only and the other two results are
    // mirrored. This places exact conjugates side by side, as recordsToSections needs, because it
    // builds one real quadratic from every two neighbours.
    if (count == 2 && !isInfinite(roots[0]) && std::fabs(roots[0].imag()) > epsilon &&
        std::fabs(roots[1].real() - roots[0].real()) <= 1e-9 * std::max(1.0, std::fabs(roots[0].real())) &&
        std::fabs(roots[1].imag() + roots[0].imag()) <= 1e-9 * std::max(1.0, std::fabs(roots[0].imag()))) {
        ComplexD r[2];
        bool inf;
        bandpassRoot(roots[0], x, r, inf);
        out[0] = r[0];
        out[1] = std::conj(r[0]);
        out[2] = r[1];
        out[3] = std::conj(r[1]);
    } else {
        // Real and infinite roots each give a pair of their own. The array behind roots must have
        // room for twice the count.
        for (int i = 0; i < count; ++i)
            if (bandpassPair(roots[i], x, &out[2 * i]) && multiplyInfinite) gain *= x;
    }
    // Constant-length copies stay inline.
    if (count == 2)
        std::copy(out, out + 4, roots);
    else
        std::copy(out, out + 2, roots);
}

void toBandpass(AnalogFilterPrototype::DesignRecord& rec, double x) {
    // Both root lists are transformed with the old count, which may double only after them.
    const bool two = rec.count == 2;
    double dummy = 1.0;
    transformRoots(rec.poles, rec.count, x, dummy, false);
    transformRoots(rec.zeros, rec.count, x, rec.gain, two);
    rec.count *= 2;
    rec.factor = 1.0;
}

} // namespace

void AnalogFilterDesign::transformRecords(DesignRecord* records, float x) {
    const int cls = prototypeClass(shape);
    // FlatTilt records are built in their final form and need no transform.
    if (family == 0 && shape == FlatTilt) return;
    for (int r = 0; r < recordCount; ++r) {
        DesignRecord& rec = records[r];
        switch (cls) {
            case 1:
                toHighpass(rec);
                break;
            case 2:
                toBandpass(rec, x);
                break;
            case 3:
                toHighpass(rec);
                toBandpass(rec, x);
                break;
            case 4:
                // Mirroring the poles across the imaginary axis makes numerator and denominator
                // equal in magnitude at every frequency, so only the phase changes.
                for (int i = 0; i < rec.count; ++i) rec.zeros[i] = ComplexD(-rec.poles[i].real(), rec.poles[i].imag());
                rec.gain = 1.0;
                break;
            default:
                break;
        }
    }
}

bool AnalogFilterDesign::secondOrderBell(float b, float x) {
    // One first-order shelving record (lowpassRecords at order one), taken
    // to band-pass (transformRecords) and to its one section
    // (recordsToSections): the same operations, without the records.
    updateAngles(1.0, 1);
    const double sn = angleSin[0];
    // If the cached cosine is not close enough to zero, the caller goes on with the general path,
    // which starts over.
    if (!(std::fabs(angleCos[0]) <= epsilon)) return false;
    // The square root goes to the zero and its inverse to the pole. For b = 4 and x = 1 they are
    // -2 and -0.5, giving (s^2 + 2 s + 1) / (s^2 + 0.5 s + 1), which is 2 / 0.5 = 4 at the centre.
    double bb = b;
    if (std::fabs(bb - 1.0) > epsilon) bb = std::sqrt(bb);
    const ComplexD pole(-sn, 0);
    ComplexD poles[2], zeros[2];
    bandpassPair(pole / bb, x, poles);
    // An infinite zero would scale the record's gain only in a record of two roots.
    bandpassPair(pole * bb, x, zeros);
    const double gain = 1.0;
    recordCount = 1;
    // Matches what signature() returns for a record of two roots.
    recordSignatures[0] = 2;

    const float c = std::sqrt(float(gain));
    BiquadPrototype& sec = sections[0];
    sec.invalidate();
    quadraticFromRoots(zeros, 2, sec.b2, sec.b1, sec.b0);
    quadraticFromRoots(poles, 2, sec.a2, sec.a1, sec.a0);
    const double share = double(c) * double(c);
    sec.b2 *= share;
    sec.b1 *= share;
    sec.b0 *= share;
    sec.recordIndex = -1;
    sec.factor = 1.0;
    sec.damping = float(sn);
    sectionCount = 1;
    return true;
}

void AnalogFilterDesign::recordsToSections(const DesignRecord* records, float qPrime) {
    int n = 0;
    // Records of one design mostly share their gain; reuse the last root.
    float lastGain = 0.0f, lastShare = 0.0f;
    int lastCount = 0;
    for (int r = 0; r < recordCount && n < maxSections; ++r) {
        const DesignRecord& rec = records[r];
        const float g = float(rec.gain);
        float c;
        // c is the gain per root, and a section takes it once for each of its roots. Four roots
        // with gain 16 give c = 2, so both sections get 4 and their product is 16 again.
        if (rec.count == 1)
            c = g;
        else if (rec.count == 2)
            c = std::sqrt(g);
        else if (rec.count == lastCount && g == lastGain)
            c = lastShare;
        else {
            c = std::pow(g, 1.0f / float(rec.count));
            lastCount = rec.count;
            lastGain = g;
            lastShare = c;
        }
        for (int k = 0; k < rec.count && n < maxSections; k += 2) {
            const int roots = std::min(2, rec.count - k);
            BiquadPrototype& sec = sections[n++];
            sec.invalidate();
            quadraticFromRoots(&rec.zeros[k], roots, sec.b2, sec.b1, sec.b0);
            quadraticFromRoots(&rec.poles[k], roots, sec.a2, sec.a1, sec.a0);
            const double share = roots == 2 ? double(c) * double(c) : double(c);
            sec.b2 *= share;
            sec.b1 *= share;
            sec.b0 *= share;
            if (shape == BandPass || shape == ScaledBandPass) {
                // At frequency 1 the squared magnitude of a quadratic is its middle coefficient
                // squared plus the squared difference of the outer two. Scaling by the inverse
                // root gives each band-pass section unity gain at the centre: b1 = 0.5 alone over
                // a1 = 2 with a0 = a2 gives f = 4. Degenerate sections are left unscaled.
                const double num = sec.b1 * sec.b1 + (sec.b0 - sec.b2) * (sec.b0 - sec.b2);
                const double den = sec.a1 * sec.a1 + (sec.a0 - sec.a2) * (sec.a0 - sec.a2);
                if (den > epsilon && num > 0.0) {
                    const double f = 1.0 / std::sqrt(num / den);
                    sec.b2 *= f;
                    sec.b1 *= f;
                    sec.b0 *= f;
                }
            }
            sec.recordIndex = rec.count > 2 ? k / 2 : -1;
            sec.factor = rec.factor;
            sec.damping = float(rec.damping);
        }
    }
    sectionCount = n;
    // Resonance goes into the first section alone; for integer orders of lowpassRecords this is
    // the pair with the least damping. A qPrime of 2 R halves its linear terms, and qPrime = R
    // leaves them unchanged except for the lower limit.
    if (n > 0 && !sections[0].isFirstOrder() && !(shape >= Bell && shape <= Notch)) {
        BiquadPrototype& sec = sections[0];
        const float scale = R / qPrime;
        sec.damping = std::max(scale * sec.damping, minDamping);
        auto scaled = [&](double v) {
            // The limit applies to the magnitude and the sign is put back, so a numerator with a
            // negative linear term, as zeros in the right half-plane have, keeps it.
            const double m = std::max(std::fabs(v) * scale, double(minDamping));
            return v < 0 ? -m : m;
        };
        // A missing linear term has to stay missing: the lower limit would otherwise lift it to
        // minDamping and add an s term to a pure low-pass or high-pass numerator.
        if (std::fabs(sec.b1) > epsilon) sec.b1 = scaled(sec.b1);
        sec.a1 = scaled(sec.a1);
        sec.invalidate();
    }
}
