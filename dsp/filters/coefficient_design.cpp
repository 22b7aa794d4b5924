/*
 * Turns the sections of an analog filter prototype into five digital coefficients each.
 * AnalogFilterDesign::toBiquads either maps every section through the bilinear transform or fits
 * it with one reused MatchedBiquadDesign. For a fit, setup() measures the section's analog power
 * curve, takes its extrema and lets shapeRules() choose the frequencies to match. solve() then
 * finds a digital section with the same power at those points, and returns to the bilinear mapping
 * if the fit is unusable. solve() depends on the points, limits and flags left by setup(), so the
 * two run in that order for each section.
 */
#include "dsp/filters/coefficient_design.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

using analog::pi;
using Shape = AnalogFilterPrototype::Shape;

namespace {

// The upper bound is applied last, so hi wins if lo exceeds it; a NaN v passes through.
double clampd(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }
// Squared tangent of half the frequency. In this variable the power of a digital second-order
// section is a ratio of two quadratics, which is what solve() fits.
double tan2half(double w) {
    const double t = std::tan(0.5 * w);
    return t * t;
}
// sqrtsd without the errno branch of std::sqrt; the same result for every input.
inline double root(double x) { return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(x))); }

// FlatTilt is absent because setup() has already replaced it with one of these shapes when it
// asks.
bool isShelf(Shape s) {
    return s == Shape::LowShelfAtPoles || s == Shape::LowShelf || s == Shape::HighShelfAtPoles ||
           s == Shape::HighShelf || s == Shape::TiltShelf;
}

} // namespace

// Remembers the last three computed frequencies and overwrites the oldest on a miss, so a fourth
// new frequency evicts the first. The comparison is exact: a hit returns the same bits as a fresh
// tan2half().
double AnalogFilterPrototype::HalfTangents::at(double x) {
    for (int32_t k = 0; k < 3; ++k)
        if (w[k] == x) return squared[k];
    const int32_t k = next;
    next = (next + 1) % 3;
    w[k] = x;
    squared[k] = tan2half(x);
    return squared[k];
}

// Substitutes s = (1 - 1/z) / (K (1 + 1/z)) into the section and writes five values to t. In the
// direct form these are b0, b1, b2, a1, a2 with a0 scaled to 1; the kernels subtract the last two
// products. The first value is also returned.
double bilinearSection(const AnalogFilterPrototype::BiquadPrototype& s, double K, int32_t form, double* t) {
    const double b2 = s.b2, b1 = s.b1, b0 = s.b0, a2 = s.a2, a1 = s.a1, a0 = s.a0;
    const double K2 = K * K;
    if (form == biquad::directForm) {
        if (!s.isFirstOrder()) {
            const double n = 1.0 / (K2 * a0 + a2 + K * a1);
            t[0] = (b2 + K2 * b0 + K * b1) * n;
            t[1] = 2 * (K2 * b0 - b2) * n;
            t[2] = (b2 + K2 * b0 - K * b1) * n;
            t[3] = 2 * (K2 * a0 - a2) * n;
            t[4] = (K2 * a0 + a2 - K * a1) * n;
        } else {
            const double n = 1.0 / (a0 * K + a1);
            t[0] = (K * b0 + b1) * n;
            t[1] = (K * b0 - b1) * n;
            t[2] = 0;
            t[3] = (a0 * K - a1) * n;
            t[4] = 0;
        }
    } else {
        if (!s.isFirstOrder()) {
            // This form divides by a0 and a2 and takes the root of their product, so both must be
            // nonzero and of the same sign. Elements 2 and 4 are the gains at zero and at infinite
            // analog frequency.
            const double c = 1.0 / std::sqrt(a0 * a2);
            const double g = K * a0 * c;
            t[0] = g;
            t[1] = c * a1 + g;
            t[2] = b0 / a0;
            t[3] = c * b1;
            t[4] = b2 / a2;
        } else {
            // The first-order section is written as a second-order one by multiplying numerator
            // and denominator by the same factor (x + 1), where x = (1 - 1/z) / (1 + 1/z). The
            // factor cancels, so the response is unchanged.
            const double cp = a0 * K;
            const double g = std::sqrt(cp) / std::sqrt(a1);
            const double m = 1.0 / (std::sqrt(a1) * std::sqrt(cp));
            t[0] = g;
            t[1] = (cp + a1) * m + g;
            t[2] = b0 / a0;
            t[3] = (K * b0 + b1) * m;
            t[4] = b1 / a1;
        }
    }
    return t[0];
}

void AnalogFilterDesign::toBiquads(double* target, int32_t coefficientCalculation, int32_t form, bool coarse) const {
    if (coefficientCalculation != 0 || family != 0 || shape == AllPass) {
        // The cap lies about 0.01 below pi and keeps K near 200 at most, where the tangent would
        // otherwise run towards its pole. All sections share this K.
        const float K = std::tan(std::min(float(w), 3.1315928f) * 0.5f);
        for (int i = 0; i < sectionCount; ++i)
            bilinearSection(sections[i], double(K), form, target + i * biquad::valuesPerSection);
        return;
    }
    // One record for all sections: it carries exp2(-q/2) from section to section.
    MatchedBiquadDesign d;
    // at() writes to this cache although toBiquads is const, so calls that share it must not
    // overlap in time.
    d.halfTangents = &halfTangents;
    for (int i = 0; i < sectionCount; ++i) {
        d.setup(*this, i, coarse);
        d.solve(target + i * biquad::valuesPerSection, form);
    }
}

// Evaluates (A x^4 + B x^2 + C) / (D x^4 + E x^2 + F) for two frequencies at once, x0 in the low
// lane and x1 in the high one. With C = D = F = 1 and the rest 0, x = 1 gives 0.5.
void MatchedBiquadDesign::powerPair(double x0, double x1, double& p0, double& p1) const {
    section->updatePowerCoefficients();
    const __m128d x = _mm_set_pd(x1, x0);
    const __m128d y = _mm_mul_pd(x, x);
    const __m128d A = _mm_set1_pd(section->pA), B = _mm_set1_pd(section->pB), C = _mm_set1_pd(section->pC);
    const __m128d D = _mm_set1_pd(section->pD), E = _mm_set1_pd(section->pE), F = _mm_set1_pd(section->pF);
    const __m128d num = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_mul_pd(A, y), y), _mm_mul_pd(B, y)), C);
    const __m128d den = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_mul_pd(D, y), y), _mm_mul_pd(E, y)), F);
    // max(q, 0) maps NaN and -0 to +0, as max(0.0, q) does.
    const __m128d q = _mm_max_pd(_mm_div_pd(num, den), _mm_setzero_pd());
    p0 = _mm_cvtsd_f64(q);
    p1 = _mm_cvtsd_f64(_mm_unpackhi_pd(q, q));
}

// Keeps the found extrema whose power differs from both P0 and the reference by more than the
// fraction t, and packs them into w1 and w2. With P0 = 1 and t = 1e-4, a power of 1.00005 is
// dropped and 1.01 is kept. It starts from found1 and found2, not from w1 and w2, so it can run
// again with other limits. If nothing is kept, w1 and w2 hold their old values and callers must
// look at keptCount.
void MatchedBiquadDesign::refine(double t, double limit, bool dropAbove, bool againstNyquist) {
    const double ref = againstNyquist ? powerAtPi() : Pinf;
    double kept[2];
    double powers[2];
    int n = 0;
    const double cand[2] = {found1, found2};
    const double candPower[2] = {foundPower1, foundPower2};
    for (int i = 0; i < foundCount; ++i) {
        double e = cand[i];
        // With dropAbove an extremum beyond the limit is discarded; otherwise it is moved down to
        // the limit but keeps the power of its original frequency.
        if (dropAbove && e > limit) continue;
        const double p = candPower[i];
        if (std::fabs(p - P0) > t * p && std::fabs(p - ref) > t * p) {
            kept[n] = std::min(e, limit);
            powers[n] = p;
            ++n;
        }
    }
    keptCount = n;
    if (n > 0) {
        w1 = kept[0];
        Pw1 = powers[0];
    }
    if (n > 1) {
        w2 = kept[1];
        Pw2 = powers[1];
    }
}

// Prepares the record for one section. The record is reused, so state from the previous section is
// reset here. It keeps a pointer into the prototype, which must stay alive until solve() has run.
void MatchedBiquadDesign::setup(const AnalogFilterDesign& prototype, int index, bool coarse) {
    section = &prototype.sections[index];
    sectionIndex = index;
    piPowerValid = false;
    // Upper limits for w1, w2 and w3, applied at the end. They differ so that points pushed
    // against them stay apart; coinciding points would make the determinant in solve() zero.
    L1 = 0.98 * pi;
    L2 = 0.9 * pi;
    L3 = 0.98 * pi * 0.995;
    // Zero means that no upper match frequency was chosen, and solve() then uses the power at pi.
    wN = 0;
    tolerance = coarse ? 0.001 : 0.0001;
    wr = section->factor * section->w;
    q = 1.0 / prototype.designQ;
    shape = prototype.shape;
    recordIndex = section->recordIndex;
    notch = singleAux = symmetric = bandpassLike = false;
    w1 = w2 = w3 = 0;
    Pw1 = Pw2 = 0;
    // A flat tilt is built from three differently shaped sections. The substitution must come
    // before any test of shape.
    if (shape == Shape::FlatTilt) {
        q = wr;
        shape = index == 0 ? Shape::LowShelf : (index == 1 ? Shape::TiltShelf : Shape::HighShelf);
    }
    if (shape == Shape::AllPass) return;

    section->updatePowerCoefficients();
    const bool firstOrder = section->isFirstOrder();
    // Power at zero frequency, and below it the limit at infinite frequency: the ratio of the
    // leading terms, which for a first-order section are the x^2 terms.
    P0 = section->pC / section->pF;
    Pinf = firstOrder ? section->pB / section->pE : section->pA / section->pD;
    foundCount = keptCount = section->extremumFrequencies(found1, found2);
    w1 = found1;
    w2 = found2;
    if (keptCount > 1)
        powerPair(w1, w2, Pw1, Pw2);
    else if (keptCount > 0)
        Pw1 = P(w1);
    // These stay unfiltered so that later refine() calls can judge the same candidates again.
    foundPower1 = Pw1;
    foundPower2 = Pw2;
    // A single extremum between two ends of almost no power is band-pass-like; between two ends of
    // nearly equal power the curve counts as symmetric.
    if (keptCount == 1) {
        if (P0 < 1e-10 && Pinf < 1e-10)
            bandpassLike = true;
        else
            symmetric = std::fabs(float(P0) - float(Pinf)) <= 1e-4f;
    }

    // The excluded case goes to subSectionRule(), which calls refine() with its own arguments.
    if (!(coarse && shape == Shape::Bell && recordIndex != -1)) {
        double t = 1e-6;
        if (!coarse && shape == Shape::Bell && recordIndex == 0) t = wr < 0.5 ? 1e-4 : 1e-5;
        refine(t, pi, false, false);
        // The shelf rules expect the second extremum in w1 and the first in w2, together with
        // their powers.
        if (keptCount == 2 && isShelf(shape)) {
            std::swap(w1, w2);
            std::swap(Pw1, Pw2);
        }
    }

    if (keptCount == 0) w1 = std::min(wr, pi);
    {
        // rho is 0 up to w1 = 0.8 pi and grows quadratically to 1 at pi; at 0.9 pi it is 25 * 0.1
        // * 0.1 = 0.25.
        const float x = float(std::min(std::max(w1 / pi - 0.8, 0.0), 0.2));
        rho = 25.0f * x * x;
    }
    delta = section->damping;
    // This range test depends on the order of the Shape enumerators.
    if (shape >= Shape::Bell && shape <= Shape::Notch) delta = float(q * 0.5 / 0.70710677 * section->damping);

    if (firstOrder) {
        // First-order sections use fixed points, whatever their corner frequency.
        w1 = 0.9 * pi;
        w3 = 0.09 * pi;
        w2 = 0.0045 * pi;
    } else {
        shapeRules(coarse);
    }
    // The limits come last because shapeRules() may have changed them. A high cut with wr = 4 gets
    // w1 = 0.98 pi here.
    w1 = std::min(w1, L1);
    w2 = std::min(w2, L2);
    w3 = std::min(w3, L3);
}

// Chooses the match points for each shape from the kept extrema or, without any, from wr. Several
// cases read the extremum in w1 before overwriting it, so the order of assignments matters.
void MatchedBiquadDesign::shapeRules(bool coarse) {
    // beta stays within 0.1 and 0.8, so gamma runs from 0.995 down to 0.96. Points at (1 - beta)
    // and gamma times a frequency are therefore distinct from it and from each other.
    const double beta = clampd(0.25 * rho * rho + delta, 0.1, 0.8);
    const double gamma = 1 - 0.05 * beta;
    switch (shape) {
        case Shape::HighCut: {
            // Without an extremum, wr = 1 gives the points 1, 0.25 and 0.5. A resonance above half
            // of wr replaces the 0.5 and pulls w2 along.
            double c = 0.5 * wr;
            if (keptCount == 1) c = std::max(w1, 0.5 * wr);
            w1 = wr;
            w3 = c;
            w2 = 0.5 * c;
            break;
        }
        case Shape::LowCut: {
            if (keptCount > 0) {
                // Raises wN with the extremum: w1 = 1 gives d of about 0.785 and wN = 0.785 pi,
                // while beyond d = 0.96 the extremum itself is used. wN never falls below the
                // extremum unless pi caps it.
                const float c = float(w1) * 0.44209706414415373f - 0.41666666666666663f;
                const float d = 0.2f * c * c + 0.785f;
                if (d > 0.96f)
                    wN = std::min(w1, pi);
                else
                    wN = std::min(std::max(double(d) * pi, std::min(w1, pi)), pi);
            }
            // lambda is 1 without damping and reaches 0 once 4 delta^2 is 2 or more. It moves the
            // cap on w1 from pi down to 0.7 pi, and a wp beyond pi lowers another cap by up to 0.3
            // pi. With wr = 1 and delta = 0.5, wp is about 1.17 and becomes w1.
            const double dp = 4.0 * delta * delta - 2.0;
            const double s = dp >= 0 ? 0.5 : std::max(std::sqrt(-dp / 2), 0.5);
            const double lambda = clampd(-dp / 2, 0, 1);
            const double wp = wr / ((s - 1) * lambda + 1);
            const double t = clampd(wp - pi, 0, 0.3 * pi);
            w1 = std::min({0.3 * pi * lambda + 0.7 * pi, pi - t, wp});
            // The ratio of w3 to w1 falls linearly from 0.2 at dp = 6 to 0.02 at dp = 20 and stays
            // there.
            w3 = w1 * (dp >= 6 ? 0.2 - (std::min(dp, 20.0) - 6) * 0.012857142857142859 : 0.2);
            w2 = 0.001 * w1;
            break;
        }
        case Shape::LowShelfAtPoles:
        case Shape::LowShelf:
        case Shape::HighShelfAtPoles:
        case Shape::HighShelf:
        case Shape::TiltShelf: {
            // With two usable extrema both serve as match points, and w3 sits just below w2. For
            // w1 = 2, f is about 2.67 and beats m of about 2.11, so wN = f. The farther the
            // extrema lie apart, the lower L1 is set, by at most 0.15 pi; L2 and L3 follow from
            // it.
            if (keptCount == 2 && w1 < 0.95 * pi && shape != Shape::TiltShelf) {
                const double f = 0.06157521601035995 * std::pow(std::max(w1, 0.7), 2) + 2.419026343264141;
                const double m = w1 + 0.1 * (pi - w1);
                wN = f >= m ? std::min(f, pi) : m;
                L1 = L1 - clampd(w1 - w2 - 0.15, 0, 1) * 0.15 * pi;
                L2 = 0.95 * L1;
                L3 = 0.995 * L2;
                w3 = gamma * w2;
                break;
            }
            double d;
            if (keptCount == 2) {
                d = w2;
            } else if (shape == Shape::TiltShelf) {
                w1 = std::min(wr, 0.6 * pi);
                w2 = 0.05 * w1;
                w3 = 0.5 * w1;
                break;
            } else {
                d = 0.5 * wr;
            }
            w1 = d;
            w2 = (1 - beta) * d;
            w3 = gamma * d;
            break;
        }
        case Shape::Bell: {
            if (recordIndex == -1) {
                wN = 1.2 * w1 >= 0.9 * pi ? std::min(1.2 * w1, pi) : 0.9 * pi;
                w2 = (1 - beta) * w1;
                w3 = (1 - 0.05 * beta) * w1;
            } else if (coarse) {
                subSectionRule();
            } else {
                wN = clampd(1.8 * w1, 0.83 * pi, pi);
                const double f = 1.4142135 / q;
                const double g = std::min(f, 1.0);
                const double H = std::max(halfPowQ(), 0.05);
                const double m = recordIndex == 1 ? wr / H : wr * H;
                const double M = std::max(g, 0.3);
                if (g < 0.3 || keptCount == 0)
                    w1 = std::min(m, pi / 2);
                else if (keptCount == 2)
                    w1 = recordIndex == 1 ? std::max(0.5 * wr, w1) : std::max(0.05 * wr, w1);
                else
                    w1 = std::min(wr, w1) * M;
                // With f = 1, M is 1, so w3 is 0.999 w1 and w2 is 0.495 of w3. Smaller f lowers M
                // and moves both points away from w1.
                w3 = 0.999 * M * M * w1;
                w2 = (0.995 - 0.5 * std::min(1 / f, 1.0)) * w3;
                double L;
                if (recordIndex == 1) {
                    if ((g >= 0.3 && keptCount > 0) || f >= 0.1) {
                        w2 *= 1 - 0.1 * rho * rho;
                    } else {
                        // Only f below 0.1 gets here. Both points blend linearly from the values
                        // above at f = 0.1 towards 0.8 w1 and 0.1 w1 at f = 0, so there is no jump
                        // at the threshold.
                        w3 = (w3 - 0.8 * w1) * 10 * f + 0.8 * w1;
                        w2 = (w2 - 0.1 * w1) * 10 * f + 0.1 * w1;
                    }
                    L = 0.998 * pi;
                } else {
                    L = 0.99 * pi;
                }
                L1 = L;
                L3 = 0.9995 * L;
                L2 = 0.99 * L;
            }
            break;
        }
        case Shape::BandPass: {
            const double f = std::min(1.4142135 / q, 1.0);
            if (!coarse) {
                wN = recordIndex == -1 ? clampd(1.25 * w1, 0.85 * pi, pi) : clampd(1.5 * w1, 0.9 * pi, 0.99 * pi);
                w3 = (0.999 - 0.5 * (1 - f) * (1 - f)) * w1;
                w2 = 0.01 * w1;
            } else if ((keptCount == 1 || symmetric) && !bandpassLike) {
                subSectionRule();
            } else {
                bool swapped = false;
                // A second extremum practically at pi is ignored.
                if (keptCount == 2 && w2 >= 3.1415925343805036) keptCount = 1;
                // Record 1 is matched at the second extremum. The first stays in w2 as the other
                // point, which is why w2 is recomputed only when nothing was swapped.
                if (keptCount == 2 && recordIndex == 1) {
                    std::swap(w1, w2);
                    std::swap(Pw1, Pw2);
                    swapped = true;
                }
                // An extremum that hardly differs from the level at pi says little about the
                // curve, so wr takes its place.
                if (keptCount == 1 && std::fabs(float(powerAtPi()) - float(P(w1))) <= 0.01f) {
                    w1 = wr;
                    keptCount = 0;
                }
                wN = recordIndex == -1 ? clampd(1.25 * w1, 0.85 * pi, pi) : clampd(1.5 * w1, 0.9 * pi, 0.99 * pi);
                if (swapped) {
                    w1 = std::min(w1, 0.9 * pi);
                    L3 = 0.999 * L1;
                    L2 = 0.999 * L3;
                } else {
                    w2 = w1 * clampd(std::sqrt(P0), 0.01, 0.5);
                }
                w3 = (0.999 - 0.5 * (1 - f) * (1 - f)) * w1;
            }
            break;
        }
        case Shape::Notch:
            if (coarse) {
                notchCoarse(false);
            } else if (recordIndex == -1) {
                w1 = std::min((0.9998 - 0.001 * rho * rho) * w1, L1);
                wN = 1.2 * w1 >= 0.95 * pi ? std::min(1.2 * w1, pi) : 0.95 * pi;
                L3 = 0.999 * L1;
                w3 = 0.999 * w1;
                w2 = 0.01 * w1;
            } else {
                notchCoarse(true);
            }
            break;
        default:
            w2 = 0.05 * w1;
            w3 = 0.5 * w1;
            break;
    }
}

// Places the points for notches. If the coarse variant finds a true zero of the curve, that
// frequency must end up in w1, because solve() enters its notch branch only when the power at w1
// is almost zero.
void MatchedBiquadDesign::notchCoarse(bool fineVariant) {
    const double b = 1.4142135 / q;
    const double c = std::min(b, 1.0);
    double e = -1;
    if (!fineVariant) {
        notch = true;
        // A tolerance of 0 drops only extrema whose power equals an end value exactly.
        refine(0.0, 0.98 * pi, false, false);
        if (keptCount >= 1 && P(w1) < 1e-10)
            e = w1;
        else if (keptCount == 2 && P(w2) < 1e-10)
            e = w2;
        if (keptCount == 0) w1 = wr;
    }
    auto rhoOf = [](double x) {
        const float v = float(std::min(std::max(x / pi - 0.8, 0.0), 0.2));
        return 25.0f * v * v;
    };
    if (e >= 0) {
        // f falls from 0.99 for a zero near frequency 0 to the half-power value, at least 0.01,
        // for one at pi.
        const double f = (std::max(halfPowQ(), 0.01) - 0.99) * double(std::sqrt(float(e / pi))) + 0.99;
        L2 = 0.95 * pi;
        if (keptCount == 1) {
            w1 = e;
            w2 = std::sqrt(f) * e * (1 - 0.05 * rho);
            w3 = (1 - 0.2 * rho) * w2 * f;
            // Very close to frequency 0 the second point goes above the zero instead of below it.
            if (e < 0.01 * pi) w2 = 2 * e;
        } else if (e != w2) {
            rho = rhoOf(w2);
            w3 = std::min((w1 + w2) / 2, 1.01 * w1);
        } else {
            // w3 and w2 take the old w1, so w1 must be replaced last.
            w3 = f * w1;
            w2 = w1;
            w1 = e;
        }
        return;
    }
    L1 = 0.9999 * pi;
    L3 = 0.999 * L1;
    L2 = 0.99 * L1;
    wN = clampd(1.8 * w1, 0.83 * pi, pi);
    if (keptCount == 0 && !fineVariant) {
        rho = rhoOf(wr);
        w1 = std::min((1 - 0.2 * std::sqrt(double(rho))) * wr, 0.93 * pi);
        const double f = std::max(halfPowQ(), 0.05);
        w2 = 0.7 * f * w1;
        w3 = 0.5 * f * f * w2;
        return;
    }
    const bool singleFound = fineVariant ? keptCount == 1 : foundCount == 1;
    double d;
    if (recordIndex == 1)
        d = std::min((0.9998 - 0.0005 * rho * rho) * w1, 0.9999 * pi);
    else if (recordIndex == 0 && singleFound)
        d = std::max(halfPowQ(), 0.1) * wr;
    else
        d = w1;
    // The floors relative to wr stop the points from collapsing towards 0 when c is small. With c
    // = 0.1 and d = wr they become 0.5 wr, 0.02 wr and, for w2, 0.0019 wr.
    w1 = std::max(c * d, 0.5 * wr);
    w3 = std::max(0.999 * c * c * w1, 0.02 * wr);
    const double r = std::min(1 / b, 1.0);
    w2 = std::max((0.995 - 0.9 * r * r) * w3, 0.001 * wr);
}

// Chooses points for single records of coarse bells and band passes. Extrema above pi are dropped,
// and the rest are compared with the power at pi instead of the limit at infinity.
void MatchedBiquadDesign::subSectionRule() {
    L1 = L2 = L3 = pi;
    double F = 0;
    if (foundCount == 2) F = std::max(std::sqrt(found1 / found2), 0.1);
    refine(1e-4, pi, true, true);
    // With an extremum kept, solve() can use its flat slope as a condition in place of a third
    // point.
    singleAux = keptCount > 0;
    // The first extremum is within 1% of the level at zero while the second stands out clearly, so
    // only the second is used.
    if (keptCount == 2 && std::fabs(Pw1 - P0) < 0.01 * Pw1 && std::fabs(Pw2 - Pinf) > 0.25 * Pw2) {
        w1 = w2;
        Pw1 = Pw2;
        keptCount = 1;
    }
    const bool peaked = bandpassLike || symmetric;
    if (peaked && keptCount > 0) q = section->damping * q;
    const double h = clampd(halfPowQ(), 0.1, 0.99);
    if (foundCount != 2) F = h;

    double e = pi;
    if (peaked) {
        if (keptCount > 0) {
            e = w1;
        } else {
            w1 = std::min(wr, 0.9 * pi);
            e = pi;
        }
        w3 = 0.01 * w1;
        w2 = 0.25 * w1;
    } else if (keptCount == 2) {
        e = w2;
        const double m = std::max(F * F, 0.65) * pi;
        if (e > m) {
            // Above m the frequency is drawn towards F * e, quadratically: with F = 0.9, m is 0.81
            // pi and e = pi becomes 0.9 pi.
            const double r = (e - m) / (pi - m);
            e = e + (std::fabs(F) * e - e) * r * r;
        }
        w2 = e;
    } else if (keptCount == 1) {
        if (q <= 1) {
            w2 = h * h * w1;
            e = foundCount == 2 ? pi : w1;
        } else {
            // w3 becomes a real match point again in this case.
            singleAux = false;
            if (recordIndex == 1) {
                w3 = std::sqrt(h) * w1;
                w2 = w3 * std::max(h, 0.05);
            } else if (recordIndex == 0) {
                w1 = std::min(h * wr, h * pi);
                w3 = 0.1 * w1;
                w2 = 0.01 * w1;
            }
            e = pi;
        }
    } else {
        if (recordIndex == -1) {
            w1 = std::min(wr, 0.9 * pi);
            w3 = 0.25 * w1;
            w2 = (pi + w1) / 2;
        } else {
            if (recordIndex == 0) {
                w1 = std::min(wr, pi) * h;
            } else {
                L1 = 0.95 * pi;
                L3 = 0.75 * pi;
                L2 = 0.6 * pi;
                w1 = std::min(wr, pi) / h;
            }
            w3 = std::sqrt(h) * w1;
            w2 = 0.1 * w3;
        }
        e = pi;
    }
    // pow(1, y) is exactly 1.
    const double o = 0.2 * pi * (e == pi ? 1.0 : std::pow(e / pi, 3.3 * F)) + 0.8 * pi;
    // wN is the larger of e and o: e = pi / 2 with F = 1 gives about 0.82 pi. For e = pi the
    // result is exactly pi even if o was rounded, so solve() takes its Nyquist branch.
    wN = e > o ? e : std::min(o, pi);
}

// Fits the power ((t E - v x)^2 + D x) / ((E - x)^2 + C x), where x is the squared half tangent. t
// and v are the gains at x = 0 and at infinite x, that is at pi; E, C and D follow from the powers
// at the chosen points.
void MatchedBiquadDesign::solve(double* target, int32_t form) const {
    if (shape == Shape::AllPass || section == nullptr) {
        // All pass never reaches the matched path; keep a unit section for safety.
        bilinearSection(*section, std::tan(std::min(section->w, 3.1315928) * 0.5), form, target);
        return;
    }
    // With singleAux the third point is the first one (no third tangent).
    const auto t2 = [&](double x) { return halfTangents ? halfTangents->at(x) : tan2half(x); };
    const double u = t2(w1);
    double w = t2(w2), B = singleAux ? u : t2(w3);
    double P1, P2, P3, PN;
    powerPair(w1, w2, P1, P2);
    const bool nyquist = wN == 0 || wN == pi;
    if (singleAux) {
        P3 = P1;
        PN = nyquist ? powerAtPi() : P(wN);
    } else if (nyquist) {
        P3 = P(w3);
        PN = powerAtPi();
    } else {
        powerPair(w3, wN, P3, PN);
    }

    // If all powers agree within the tolerance, the section is a plain gain, and the fit, whose
    // differences would all be near zero, is skipped.
    const double tol = tolerance * P1;
    if (std::fabs(P0 - P1) <= tol && std::fabs(PN - P1) <= tol && std::fabs(P2 - P1) <= tol &&
        std::fabs(P3 - P1) <= tol) {
        const double g = root(P1);
        if (form == biquad::directForm) {
            target[0] = g;
            target[1] = 0;
            target[2] = 0;
            target[3] = 0;
            target[4] = 0;
        } else {
            target[0] = 0;
            target[1] = 0;
            target[2] = g;
            target[3] = 0;
            target[4] = g;
        }
        return;
    }

    const double t = root(P0);
    // The power at wN serves as the gain at pi even when wN lies lower.
    double v = root(PN);
    double E = 0, C = 0, D = 0;
    if (notch && P1 < 1e-10) {
        // The root of w - B below needs w to be the larger one; the powers must move with their
        // points.
        if (w < B) {
            std::swap(w, B);
            std::swap(P2, P3);
        }
        const double F = root(
            std::fabs(u * u * (w - B) * P3 * P2 - P0 * P2 * w * (u - B) * (u - B) + P0 * P3 * B * (u - w) * (u - w)));
        const double G = F == 0 ? 0.0 : root((w - B) * w * P3 * P2) * t * root(B) / F;
        v = std::min(2 * v, G);
        // This E makes t E - v u zero and, with D = 0, puts the zero of the section exactly at w1.
        // C then matches the power at w2.
        E = t != 0 ? u * v / t : 0.0;
        C = std::fabs(((w * v - u * v) * (w * v - u * v) - (w - E) * (w - E) * P2) / (w * P2));
        D = 0;
    } else if (singleAux) {
        // Makes the fitted curve touch P1 at w1 with zero slope, so the extremum stays where it
        // is. With P0 = PN = 1 and P1 = 4, E equals u.
        E = std::max(0.0, root(std::max((P1 - PN) / (P1 - P0), 0.0)) * u);
        C = std::max(
            0.0, ((2 * E * (P2 - P1) + (P1 - P0) * E * E / u + (PN - P2) * w + (P1 - PN) * u) * w + (P0 - P2) * E * E) /
                     ((P2 - P1) * w));
        D = std::max(0.0, u * P1 - 2 * E * P1 + E * E * P1 / u - u * PN + 2 * v * t * E - E * E * P0 / u + C * P1);
    } else {
        // Eliminating C and D from the conditions at the three points leaves one equation for E.
        // If F is 0 it has no unique solution, E stays 0 and the bilinear fallback below takes
        // over.
        const double F = ((P2 - P3) * (P0 - P1) * w - (P1 - P3) * (P0 - P2) * u) * B + (P0 - P3) * (P1 - P2) * u * w;
        const double G = u - w;
        if (F != 0) {
            const double I =
                (((w - B) * PN + G * P2 + (B - u) * P3) * P1 + (((B - u) * P2 + G * P3) * PN + (w - B) * P3 * P2)) / F;
            const double J = 0.0025 / (root(B) * root(w));
            E = root(w) * root(u) * root(B) * root(std::max(I, J));
            // When the floor J replaces I, v is solved again from the same equation, so the three
            // points rather than PN are still matched.
            if (I < J) {
                v = root(std::max(0.0, ((u * P3 - u * P2 + w * P2 - B * P3) * P1 + (P3 * P2 * (B - w) + J * F)) /
                                           ((w - B) * P1 + G * P3 + (B - u) * P2)));
            }
        }
        const double X = u * v - E * t, Y = w * v - E * t, Z = (P1 - P2) * u * w;
        if (Z != 0) {
            const double d = (X * X * w * P2 - (G * P2 * (u * w - E * E) + Y * Y * u) * P1) / Z;
            D = d > 0 ? d : 0.0;
        }
        if (u * P1 != 0) {
            // C is computed from the D already limited to 0 or more, so the power at w1 still
            // holds after that limit.
            const double c = (D * u - (u - E) * (u - E) * P1 + X * X) / (u * P1);
            C = c > 0 ? c : 0.0;
        }
    }
    // A fit clamped to E = 0 or C = 0 puts a pole on the unit circle; the
    // bilinear image of a stable section never does, so use it instead.
    if (!(E > 0.0) || !(C > 0.0) || !std::isfinite(E) || !std::isfinite(C) || !std::isfinite(D) || !std::isfinite(v)) {
        bilinearSection(*section, double(std::tan(std::min(float(section->w), 3.1315928f) * 0.5f)), form, target);
        return;
    }

    const double sC = root(C), sD = root(D);
    if (form == biquad::directForm) {
        // Puts (1 - 1/z) / (1 + 1/z) into the fitted section and scales a0 to 1. For t = 1, v = D
        // = 0, E = 1 and C = 2 the coefficients are about 0.293, 0.586, 0.293, 0 and 0.172.
        const double n = 1.0 / (E + 1 + sC);
        target[0] = (t * E + v + sD) * n;
        target[1] = -2 * (v - t * E) * n;
        target[2] = (t * E + v - sD) * n;
        target[3] = -2 * (1 - E) * n;
        target[4] = (E + 1 - sC) * n;
    } else {
        const double g = root(E);
        if (g == 0) {
            target[0] = 0;
            target[1] = 0;
            target[2] = t;
            target[3] = 0;
            target[4] = v;
        } else {
            target[0] = g;
            target[1] = sC / g + g;
            target[2] = t;
            target[3] = sD / g;
            target[4] = v;
        }
    }
}
