// Analog band designs and their digital coefficients.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>
#include <numbers>

#include "dsp/filters/analog_prototype.h"
#include "dsp/filters/biquad_kernels.h"
#include "dsp/filters/coefficient_design.h"
#include "dsp/filters/complex_quotient.h"
#include "dsp/filters/eq_filter.h"

namespace {

using Shape = AnalogFilterPrototype::Shape;

double toDb(double power) { return 10.0 * std::log10(power); }

// |H(e^jw)|^2 of a direct-form set.
double digitalPower(const double* set, int sections, double w) {
    // std::norm is the squared magnitude, so the result compares directly with the power() of an
    // analog prototype, without a root on either side.
    return std::norm(coefficientSetResponse(set, sections, w));
}

// A section is five doubles, b0 b1 b2 a1 a2, divided through by a0, so c[3] is a1 and c[4] is a2.
// With a1 = -1.8, a2 = 0.81 has its double pole at 0.9 and passes, while a2 = 0.8 puts a pole at 1
// and fails on paper, since 1.8 < 1.8 is false. A NaN makes the comparisons false and so counts as
// unstable.
bool sectionStable(const double* c) {
    // Poles of 1 + a1 z^-1 + a2 z^-2 strictly inside the unit circle.
    return std::fabs(c[4]) < 1.0 && std::fabs(c[3]) < 1.0 + c[4];
}

// Returns a new prototype per call, so nothing carries over from an earlier design; tests about
// reuse call setupBandPrototype on a kept object instead. The unit of w is the caller's choice:
// radians per sample where digital coefficients follow, plain hertz where just the analog curve is
// read. The pivot has to be in the same unit as w.
AnalogFilterPrototype band(Shape shape, float v, float gainDb, float q, double w, float pivot = 1.0f) {
    AnalogFilterPrototype p;
    setupBandPrototype(shape, v, gainDb, q, w, p, pivot);
    return p;
}

} // namespace

TEST(AnalogPrototype, DesignGridGivesFiniteStableSectionsAndStableBiquads) {
    const Shape shapes[] = {Shape::HighCut,          Shape::LowShelfAtPoles, Shape::LowShelf,  Shape::LowCut,
                            Shape::HighShelfAtPoles, Shape::HighShelf,       Shape::TiltShelf, Shape::Bell,
                            Shape::BandPass,         Shape::ScaledBandPass,  Shape::Notch,     Shape::AllPass,
                            Shape::FlatTilt};
    const float slopes[] = {-1.0f, 0.0f, 0.4f, 1.0f, 1.5f, 2.0f, 2.7f, 3.0f, 4.0f, 5.0f, 6.5f, 8.0f, 9.0f};
    const float qs[] = {0.1f, 1.0f, 10.0f};
    const float gains[] = {-30.0f, -6.0f, 0.0f, 12.0f, 30.0f};
    const double rate = 44100.0;
    const double hz[] = {20.0, 1000.0, 10000.0, 20000.0};
    // The pivot is converted like the band frequencies, to radians per sample: 640 Hz at 44100 Hz
    // is about 0.0912.
    const float pivot = float(2 * std::numbers::pi * 640.0 / rate);
    int designs = 0;
    for (Shape s : shapes)
        for (float v : slopes)
            for (float q : qs)
                for (float g : gains)
                    for (double f : hz) {
                        const double w = 2 * std::numbers::pi * f / rate;
                        AnalogFilterPrototype p = band(s, v, g, q, w, pivot);
                        ASSERT_GT(p.sectionCount, 0);
                        // The upper bound protects the buffer below: eight sections of five
                        // coefficients fill its 40 doubles.
                        ASSERT_LE(p.sectionCount, 8);
                        for (int i = 0; i < p.sectionCount; ++i) {
                            const auto& sec = p.sections[i];
                            for (double c : {sec.b0, sec.b1, sec.b2, sec.a0, sec.a1, sec.a2})
                                ASSERT_TRUE(std::isfinite(c));
                            // Analog stability: all denominator coefficients of one sign, none zero.
                            if (sec.isFirstOrder()) {
                                // A first-order denominator a1 s + a0 has its root at -a0/a1,
                                // which is negative exactly when the product is positive.
                                ASSERT_GT(sec.a1 * sec.a0, 0.0) << s << " " << v;
                            } else {
                                // For a second-order denominator, equal signs of the three
                                // coefficients are both necessary and sufficient for two roots in
                                // the left half plane, so two products settle it without solving
                                // for the roots.
                                ASSERT_GT(sec.a2 * sec.a1, 0.0) << s << " " << v << " " << q;
                                ASSERT_GT(sec.a2 * sec.a0, 0.0);
                            }
                        }
                        for (int mode = 0; mode < 2; ++mode)
                            for (bool coarse : {false, true}) {
                                double set[40] = {};
                                p.toBiquads(set, mode, biquad::directForm, coarse);
                                for (int i = 0; i < p.sectionCount; ++i) {
                                    for (int k = 0; k < 5; ++k) ASSERT_TRUE(std::isfinite(set[5 * i + k]));
                                    // An ASSERT ends the whole grid at the first bad section. The
                                    // message carries the full set of parameters, since the loops
                                    // are too deep to tell from the line alone which design
                                    // failed.
                                    ASSERT_TRUE(sectionStable(set + 5 * i))
                                        << "shape " << s << " v " << v << " q " << q << " g " << g << " f " << f
                                        << " mode " << mode << " coarse " << coarse << " section " << i << " a1 "
                                        << set[5 * i + 3] << " a2 " << set[5 * i + 4];
                                }
                                ++designs;
                            }
                    }
    // Guards against a grid that ran nearly empty: 13 shapes, 13 slopes, 3 Qs, 5 gains and 4
    // frequencies make 10140 prototypes, and the two modes with and without coarse make 40560
    // designs.
    EXPECT_GT(designs, 10000);
}

TEST(AnalogPrototype, ButterworthCutsAreExactAndMinus3dBAtTheCorner) {
    // Q 1 leaves the Butterworth damping untouched: |H|^2 = 1 / (1 + x^2n).
    for (float v : {1.0f, 2.0f, 3.0f, 5.0f}) {
        // The cast to int needs slopes whose order is a whole number, because the closed form
        // below uses n as the exact order.
        const int n = int(filterOrderForSlope(Shape::HighCut, v));
        AnalogFilterPrototype lp = band(Shape::HighCut, v, 0, 1, 1.0);
        AnalogFilterPrototype hp = band(Shape::LowCut, v, 0, 1, 1.0);
        for (double x : {0.1, 0.5, 1.0, 2.0, 7.0}) {
            // With n = 2 and x = 2, x2n is 16: the high cut must pass 1/17 of the power and the
            // low cut 16/17.
            const double x2n = std::pow(x, 2 * n);
            // Multiplying by the expected denominator turns the check into a relative one. At x =
            // 7 and n = 2 the power is about 0.0004, and a plain difference would accept large
            // relative errors there, more so at higher orders.
            EXPECT_NEAR(lp.power(x) * (1.0 + x2n), 1.0, 1e-6) << "n " << n << " x " << x;
            EXPECT_NEAR(hp.power(x) * (1.0 + x2n) / x2n, 1.0, 1e-6) << "n " << n << " x " << x;
        }
    }
    // The corner is moved to 2.0, so this also shows that the curve follows the band frequency. At
    // the corner x is 1 and the power is one half, -3.0103 dB.
    EXPECT_NEAR(toDb(band(Shape::HighCut, 1, 0, 1, 2.0).power(2.0)), -3.0103, 5e-5);
    EXPECT_NEAR(toDb(band(Shape::LowCut, 1, 0, 1, 2.0).power(2.0)), -3.0103, 5e-5);
}

TEST(AnalogPrototype, SpecialDesignsHaveTheirRoots) {
    // 12 dB/oct Butterworth high-pass: poles -0.70711 -+ j0.70711, zeros at the origin.
    AnalogFilterPrototype hp;
    // design() takes the order itself, not a slope, together with a Q already scaled by analog::R
    // and a linear gain, where 1 is 0 dB. That is how a test reaches exact or fractional orders
    // without the mapping in setupBandPrototype.
    hp.design(0, Shape::LowCut, 2, analog::R, 1);
    std::vector<ComplexD> poles, zeros;
    hp.polesAndZeros(poles, zeros);
    ASSERT_EQ(poles.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(poles[i].real(), -0.70710678, 1e-6);
        // The sign of the imaginary part is dropped because the test does not fix which pole of
        // the conjugate pair comes first.
        EXPECT_NEAR(std::fabs(poles[i].imag()), 0.70710678, 1e-6);
        EXPECT_NEAR(std::abs(zeros[i]), 0.0, 1e-12);
    }
    // Fractional order 2.5: a pair at pi/5 and a real pole at -1 whose zero
    // realises the remaining half order.
    AnalogFilterPrototype lp;
    lp.design(0, Shape::HighCut, 2.5f, analog::R, 1);
    // The counts are asserted before records[1] is read, so a design with fewer records stops here
    // instead of being indexed past its end.
    ASSERT_EQ(lp.recordCount, 2);
    ASSERT_EQ(lp.sectionCount, 2);
    const double s = std::sin(std::numbers::pi / 5);
    // Worked through: s is sin(36 degrees) = 0.58779, M is 4 x 0.34549 - 1 = 0.38197, its root is
    // 0.61803, and the zero of the second record lies at -1.61803.
    const double M = 4 * s * s - 1;
    EXPECT_NEAR(lp.records[0].poles[0].real(), -s, 1e-12);
    EXPECT_NEAR(lp.records[1].poles[0].real(), -1.0, 1e-12);
    EXPECT_NEAR(lp.records[1].zeros[0].real(), -1.0 / std::sqrt(M), 1e-9);
    // Record gains are shared out in single precision.
    EXPECT_NEAR(lp.power(0.0), 1.0, 1e-6);
    // Band pass below 12 dB/oct: the fixed network in six sections.
    AnalogFilterPrototype bp;
    bp.design(0, Shape::BandPass, 0.5f, analog::R, 1);
    EXPECT_EQ(bp.recordCount, 3);
    EXPECT_EQ(bp.sectionCount, 6);
    // Flat Tilt at 0 dB is flat.
    AnalogFilterPrototype flat;
    flat.design(0, Shape::FlatTilt, 1, analog::R, 1);
    // The frequency is set separately after design(), which leaves the shape, order, Q and gain as
    // they are. The points after it run from far below to far above this centre, so a tilt hidden
    // at one end would show.
    flat.setFrequency(1.0);
    for (double x : {0.001, 0.3, 1.0, 40.0, 3000.0}) EXPECT_NEAR(flat.power(x), 1.0, 1e-12);
}

TEST(AnalogPrototype, BellsReachTheirGainAtTheCentre) {
    for (float v : {1.0f, 3.0f, 5.0f, 7.0f, 8.0f})
        for (float q : {0.1f, 1.0f, 10.0f})
            for (float g : {-30.0f, -3.0f, 0.5f, 18.0f, 30.0f}) {
                AnalogFilterPrototype p = band(Shape::Bell, v, g, q, 3.0);
                // The gain is compared in dB at the centre itself, 3.0, for cuts as well as
                // boosts. The second check, at a frequency millions of times lower, shows that the
                // skirt returns to unity, which a gain applied to the whole curve would break.
                EXPECT_NEAR(toDb(p.power(3.0)), g, 1e-6) << v << " " << q << " " << g;
                EXPECT_NEAR(p.power(1e-6), 1.0, 1e-6);
            }
}

TEST(AnalogPrototype, ShelvesReachTheirGainAtBothEndsForAnyOrder) {
    // Fractional orders end in a record that realises the rest of the gain;
    // every shelf must still span exactly its design gain. Record gains are
    // shared out in single precision: at most 16 factors of 2^-24, about 1e-5 dB.
    struct Case {
        Shape shape;
        double low, high;
    }; // end gains in multiples of the gain
    // A row gives the expected ends as factors of gainDb. For gainDb = 5 the low shelves ask for 5
    // dB below and 0 dB above, the high shelves for the reverse, and the tilt shelf for -5 dB
    // below and +5 dB above.
    const Case cases[] = {{Shape::LowShelfAtPoles, 1, 0},
                          {Shape::LowShelf, 1, 0},
                          {Shape::HighShelfAtPoles, 0, 1},
                          {Shape::HighShelf, 0, 1},
                          {Shape::TiltShelf, -1, 1}};
    for (const Case& c : cases)
        for (float order : {1.0f, 1.5f, 2.0f, 2.5f, 3.3f, 4.0f, 5.75f, 8.0f, 11.2f, 16.0f})
            for (float gainDb : {-24.0f, 5.0f, 30.0f}) {
                AnalogFilterPrototype p;
                // The constant is ln(10)/20, so the exponential turns dB into linear amplitude: 5
                // dB becomes about 1.778. The order goes in directly, which lets fractional values
                // such as 5.75 be tested without a slope mapping.
                p.design(0, c.shape, order, analog::R, std::exp(gainDb * 0.1151292546497023f));
                // The second argument is the reciprocal of the first, as the other calls here that
                // pass both show; at 1.0 the two are equal.
                p.setFrequency(1.0, 1.0);
                // Seven decades from the corner, the squared frequency ratio is 1e-14, so what is
                // left of the transition is far below the tolerance and the plateau itself is
                // measured.
                EXPECT_NEAR(toDb(p.power(1e-7)), c.low * gainDb, 2e-5)
                    << c.shape << " order " << order << " " << gainDb;
                EXPECT_NEAR(toDb(p.power(1e7)), c.high * gainDb, 2e-5)
                    << c.shape << " order " << order << " " << gainDb;
            }
}

TEST(AnalogPrototype, EllipticBrickwallKeepsRippleAndStopband) {
    // Unit gain at zero frequency, so the 0.025 dB ripple lies above 0 dB;
    // record gains are shared out in single precision (about 1e-6 dB).
    const double tol = 1e-5;
    // This is about 1.1368, so the stop band begins less than 14 percent above the corner at 1.0.
    const double edge = 1.0 / 0.8796615; // stop-band edge of the 12th-order design
    for (Shape s : {Shape::HighCut, Shape::LowCut}) {
        AnalogFilterPrototype p = band(s, 9, 0, 1, 1.0);
        // Checks that slope 9 really selected the elliptic design. A steep Butterworth cut would
        // fail the ripple figures below with a far less clear message. Six second-order sections
        // make the 12th order.
        ASSERT_EQ(p.family, 3);
        ASSERT_EQ(p.sectionCount, 6);
        for (int r = 0; r < p.recordCount; ++r) EXPECT_EQ(p.records[r].count, 2);
        // Mirrors the low cut through x to 1/x, so that for both shapes the pass band lies below 1
        // and the same loops serve. The stop-band edge 1.1368 is then read at 0.8797 on the low
        // cut.
        auto at = [&](double x) { return toDb(p.power(s == Shape::HighCut ? x : 1.0 / x)); };
        double passMin = 1e9, passMax = -1e9, stopMax = -1e9;
        for (int i = 0; i <= 4000; ++i) {
            // The floor of 1e-9 replaces the first point, x = 0, which the mirrored low cut would
            // turn into a division by zero.
            const double v = at(std::max(i / 4000.0, 1e-9));
            passMin = std::min(passMin, v);
            passMax = std::max(passMax, v);
        }
        // Runs from the edge to nine times the edge, about 10.2. If a point falls exactly on a
        // transmission zero, toDb gives minus infinity, which the maximum ignores.
        for (int i = 0; i <= 4000; ++i) stopMax = std::max(stopMax, at(edge * (1.0 + i * 0.002)));
        EXPECT_NEAR(at(1e-9), 0.0, tol);
        EXPECT_NEAR(passMin, 0.0, tol);
        // The peak is found by sampling, so it can come out slightly below the true top of a
        // ripple; the tolerance here is ten times wider than for the minimum.
        EXPECT_NEAR(passMax, 0.025, 1e-4);
        // The corner of this family is where the ripple band ends, back at 0 dB, and not a -3 dB
        // point as with the Butterworth cuts.
        EXPECT_NEAR(at(1.0), 0.0, tol);
        // The depth is measured from the top of the ripple: with passMax at 0.025 dB, the highest
        // stop-band level may be -89.974 dB.
        EXPECT_LE(stopMax - passMax, -90.0 + 1e-3);
    }
}

TEST(AnalogPrototype, TiltsHoldTheirSlope) {
    // Flat Tilt: 0.2 x gain dB per octave through 0 dB at the band frequency.
    for (float g : {-10.0f, 10.0f}) {
        // The frequencies of this test are in hertz throughout, the pivot of 640 included. Nothing
        // digital is designed here, so no sample rate is needed.
        const double f0 = 1000.0;
        AnalogFilterPrototype p = band(Shape::FlatTilt, 1, g, 1, f0, 640.0f);
        double worst = 0.0;
        // Multiplying by 1.05 spaces the points evenly in octaves, about 140 of them from 20 Hz to
        // 20 kHz, so low and high octaves count alike.
        for (double f = 20.0; f <= 20000.0; f *= 1.05) {
            // For a gain of 10 the line rises 2 dB per octave: +2 dB at 2000 Hz and about -11.3 dB
            // at 20 Hz.
            const double expect = 0.2 * g * std::log2(f / f0);
            worst = std::max(worst, std::fabs(toDb(p.power(f)) - expect));
        }
        // A finite number of poles and zeros can only approximate such a fractional slope, so the
        // curve weaves around the line. The limit bounds the largest deviation, not the average.
        EXPECT_LT(worst, 0.06) << g;
    }
    // Tilt shelf: antisymmetric around 0 dB at its centre, -g and +g at the ends.
    AnalogFilterPrototype t = band(Shape::TiltShelf, 0, 6, 1, 640.0);
    EXPECT_NEAR(toDb(t.power(640.0)), 0.0, 1e-9);
    // Points at equal ratios above and below the centre must have powers whose product is 1, hence
    // dB values that add up to zero. This tests the symmetry without knowing the curve.
    for (double r : {1.5, 4.0, 30.0}) EXPECT_NEAR(toDb(t.power(640.0 * r)) + toDb(t.power(640.0 / r)), 0.0, 1e-9);
    // 20 kHz is 31.25 times the centre and 20 Hz is a thirty-second of it, so the shelf has not
    // fully settled; hence a tolerance of 0.05 dB instead of the tight one above.
    EXPECT_NEAR(toDb(t.power(20000.0)), 6.0, 0.05);
    EXPECT_NEAR(toDb(t.power(20.0)), -6.0, 0.05);
}

// The inlined quotients, one or two at a time, give std::complex<double>'s
// bits around every bound of the library's scaling steps as well as inside
// them: parts drawn from ordinary values, zeros, the limits of the plain path,
// tiny and huge values, subnormals, infinities and NaN, in both orders of the
// divisor's parts.
TEST(AnalogPrototype, InlinedQuotientsGiveTheLibrarysBits) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // Sixteen scales, indexed directly by the first sixteen values of pick. Mantissas lie in [1,
    // 2), so 0x1p1022 stays finite, while 0x1p-1040 gives subnormals.
    const double scales[] = {1.0,      0x1p-30, 0x1p30,  0x1p199,  0x1p200,   0x1p201,   0x1p-199, 0x1p-200,
                             0x1p-201, 0x1p-52, 0x1p-53, 0x1p-600, 0x1p-1022, 0x1p-1040, 0x1p970,  0x1p1022};
    // The fixed seed repeats the same draws on each run with the same standard library, so a
    // reported pair can be found again.
    std::mt19937 g(11);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> pick(0, 40);
    // Of the 41 equally likely picks, 16 give a scaled value, 14 an ordinary one, 3 zero, 3 one, 2
    // infinity and 1 NaN. The last two match no branch and keep the largest finite double that v
    // starts with.
    const auto part = [&] {
        const int p = pick(g);
        double v = std::numeric_limits<double>::max();
        if (p < 16)
            v = mantissa(g) * scales[p];
        else if (p < 30)
            v = mantissa(g);
        else if (p < 33)
            v = 0.0;
        else if (p < 36)
            v = 1.0;
        else if (p < 38)
            v = kInf;
        else if (p < 39)
            v = std::numeric_limits<double>::quiet_NaN();
        // The sign comes from a separate draw, so negative zeros, negative infinities and NaNs of
        // both signs occur too.
        return g() & 1 ? -v : v;
    };
    // Comparing the bit patterns as integers is stricter than ==, which treats +0 and -0 as equal
    // and a NaN as different from itself.
    const auto bits = [](double v) {
        uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        return u;
    };
    int pairs = 0;
    for (int k = 0; k < 200000; ++k) {
        std::complex<double> n[2], d[2], want[2];
        for (int j = 0; j < 2; ++j) {
            // Braced lists are evaluated from left to right, so the real part is drawn before the
            // imaginary one; as plain function arguments their order would be up to the compiler
            // and the sequence could differ.
            n[j] = {part(), part()};
            d[j] = {part(), part()};
            want[j] = n[j] / d[j];
            const std::complex<double> got = libraryQuotient(n[j], d[j]);
            ASSERT_EQ(bits(got.real()), bits(want[j].real())) << n[j] << " / " << d[j];
            ASSERT_EQ(bits(got.imag()), bits(want[j].imag())) << n[j] << " / " << d[j];
        }
        __m128d x, y;
        // _mm_set_pd takes the high lane first, so element 1 is written before element 0 and lane
        // j holds quotient j after the unaligned stores. A false return means the pair was
        // declined: x and y are then not read, and the one-at-a-time checks above have already
        // covered both quotients.
        if (!quotientPair(_mm_set_pd(n[1].real(), n[0].real()), _mm_set_pd(n[1].imag(), n[0].imag()),
                          _mm_set_pd(d[1].real(), d[0].real()), _mm_set_pd(d[1].imag(), d[0].imag()), x, y))
            continue;
        // Counted because a pair routine that declined everything would otherwise pass without
        // having been compared once.
        ++pairs;
        double re[2], im[2];
        _mm_storeu_pd(re, x);
        _mm_storeu_pd(im, y);
        for (int j = 0; j < 2; ++j) {
            ASSERT_EQ(bits(re[j]), bits(want[j].real())) << "pair lane " << j << ": " << n[j] << " / " << d[j];
            ASSERT_EQ(bits(im[j]), bits(want[j].imag())) << "pair lane " << j << ": " << n[j] << " / " << d[j];
        }
    }
    // The pair path ran on a good share of the draws.
    EXPECT_GT(pairs, 1000);
}

TEST(AnalogPrototype, MagnitudesAndPhasesMatchTheComplexResponse) {
    AnalogFilterPrototype p = band(Shape::Bell, 3, 9, 2, 1000.0);
    float f[8] = {20, 200, 700, 1000, 1300, 5000, 19000, 20000}, mags[8], ph[8];
    p.magnitudes(f, mags, 8);
    p.phases(f, ph, 8);
    for (int i = 0; i < 8; ++i) {
        const ComplexD h = p.response(f[i]);
        // The values from magnitudes() are powers: they are compared with the squared magnitude of
        // the response. Dividing makes the tolerance relative.
        EXPECT_NEAR(mags[i] / std::norm(h), 1.0, 1e-5);
        // std::arg gives radians between -pi and pi, so phases() must deliver the same unit and
        // the same range.
        EXPECT_NEAR(ph[i], std::arg(h), 1e-4);
    }
}

// ---- digital designs ----

TEST(CoefficientDesign, BilinearEqualsTextbookDesigns) {
    const double rate = 48000.0;
    for (double hz : {50.0, 1000.0, 12000.0})
        for (float q : {0.5f, 1.0f, 4.0f})
            for (float g : {-12.0f, 6.0f}) {
                const double w = 2 * std::numbers::pi * hz / rate;
                // The tangent is taken in single precision, as the design does, and w0 is then
                // recovered from the rounded K, so that the textbook formulas use the same
                // slightly shifted frequency. At 12000 Hz, K is 1, w0 is pi/2, cw is 0 and sw is
                // 1.
                const double K = double(std::tan(float(w) * 0.5f));
                const double w0 = 2 * std::atan(K), cw = std::cos(w0), sw = std::sin(w0);
                // A is the square root of the linear gain, hence 40 and not 20: for 6 dB, A is
                // about 1.4125 and A squared about 1.995.
                const double A = std::pow(10.0, g / 40.0);
                // Takes textbook numerators and denominators as arrays of three, lowest delay
                // first, and divides them by a[0] to get the order b0 b1 b2 a1 a2 of a section.
                // The ASSERT inside leaves just this lambda, not the test.
                auto check = [&](Shape s, float v, const double(&b)[3], const double(&a)[3]) {
                    AnalogFilterPrototype p = band(s, v, g, q, w);
                    ASSERT_EQ(p.sectionCount, 1);
                    double set[5];
                    p.toBiquads(set, EQFilter::Bilinear, biquad::directForm, true);
                    const double expect[5] = {b[0] / a[0], b[1] / a[0], b[2] / a[0], a[1] / a[0], a[2] / a[0]};
                    // The tolerance is absolute for expected values up to 1 and relative above,
                    // since boosted shelves can have larger coefficients.
                    for (int k = 0; k < 5; ++k)
                        EXPECT_NEAR(set[k], expect[k], 1e-6 * std::max(1.0, std::fabs(expect[k])))
                            << "shape " << s << " hz " << hz << " q " << q << " k " << k;
                };
                { // Peaking EQ, Q scaled by 0.70710677.
                    const double alpha = sw / (2 * q * double(analog::R));
                    check(Shape::Bell, 1, {1 + alpha * A, -2 * cw, 1 - alpha * A},
                          {1 + alpha / A, -2 * cw, 1 - alpha / A});
                }
                { // Shelves with the shelf Q mapping.
                    const double alpha = sw / (2 * double(shelfQ(q)));
                    // The same r enters numerator and denominator, added in the first coefficient
                    // and subtracted in the last; it carries the whole influence of Q on the
                    // shelf.
                    const double r = 2 * std::sqrt(A) * alpha;
                    check(Shape::LowShelf, 1,
                          {A * ((A + 1) - (A - 1) * cw + r), 2 * A * ((A - 1) - (A + 1) * cw),
                           A * ((A + 1) - (A - 1) * cw - r)},
                          {(A + 1) + (A - 1) * cw + r, -2 * ((A - 1) + (A + 1) * cw), (A + 1) + (A - 1) * cw - r});
                    // This is the low shelf with the sign of cw changed and the middle
                    // coefficients negated, the mirror image about a quarter of the sample rate.
                    check(Shape::HighShelf, 1,
                          {A * ((A + 1) + (A - 1) * cw + r), -2 * A * ((A - 1) + (A + 1) * cw),
                           A * ((A + 1) + (A - 1) * cw - r)},
                          {(A + 1) - (A - 1) * cw + r, 2 * ((A - 1) - (A + 1) * cw), (A + 1) - (A - 1) * cw - r});
                }
                { // Cuts: Q' = Q x 0.70710677.
                    const double alpha = sw / (2 * q * double(analog::R));
                    // At 12000 Hz and q = 1, alpha is 0.70711 and the divisor 1 + alpha is
                    // 1.70711, so the high cut expects b0 = 0.5 / 1.70711 = 0.29289, b1 = 0.58579,
                    // a1 = 0 and a2 = 0.17157.
                    check(Shape::HighCut, 1, {(1 - cw) / 2, 1 - cw, (1 - cw) / 2}, {1 + alpha, -2 * cw, 1 - alpha});
                    check(Shape::LowCut, 1, {(1 + cw) / 2, -(1 + cw), (1 + cw) / 2}, {1 + alpha, -2 * cw, 1 - alpha});
                }
            }
}

TEST(CoefficientDesign, BilinearPrewarpUsesSinglePrecisionAndClampsAtNyquist) {
    AnalogFilterPrototype p = band(Shape::HighCut, 1, 0, 1, 2 * std::numbers::pi * 1000 / 48000);
    double set[5];
    p.toBiquads(set, EQFilter::Bilinear, biquad::directForm, true);
    const double K = double(std::tan(float(2 * std::numbers::pi * 1000 / 48000) * 0.5f));
    // K is about 0.06554, which makes b0 about 0.003916. The tolerance is finer than
    // single-precision rounding, so K has to be rounded here just as the design rounds it.
    EXPECT_NEAR(set[0], K * K / (1 + std::sqrt(2.0) * K + K * K), 1e-12);
    // At or above Nyquist the prewarp clamps w to 3.1315928.
    AnalogFilterPrototype hi = band(Shape::HighCut, 1, 0, 1, 3.5);
    double a[5], b[5];
    // The band sits at 3.5, beyond pi. Without the clamp, half of it would lie past pi/2, where
    // the tangent turns negative, and the coefficients would be meaningless.
    hi.toBiquads(a, EQFilter::Bilinear, biquad::directForm, true);
    // The same prototype is moved to the clamp value by hand and designed again; both sets must
    // agree if the first call clamped.
    hi.setFrequency(3.1315928, 1 / 3.1315928);
    hi.toBiquads(b, EQFilter::Bilinear, biquad::directForm, true);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(a[k], b[k], 1e-6);
}

TEST(CoefficientDesign, MatchedHighCutChoosesItsFrequenciesAndMeetsTheAnalogCurve) {
    AnalogFilterPrototype p = band(Shape::HighCut, 1, 0, 1, 0.5);
    MatchedBiquadDesign d;
    d.setup(p, 0, false);
    // In rising order the chosen points are w2, w3 and w1: a quarter, a half and the whole of the
    // corner frequency.
    EXPECT_DOUBLE_EQ(d.w1, 0.5);
    EXPECT_DOUBLE_EQ(d.w3, 0.25);
    EXPECT_DOUBLE_EQ(d.w2, 0.125);
    double set[5];
    d.solve(set, biquad::directForm);
    // Zero, the three chosen points and pi make five conditions for the five free coefficients of
    // a section, so the digital curve can meet the analog one exactly there. Between them it may
    // differ.
    for (double w : {0.0, 0.125, 0.25, 0.5, std::numbers::pi}) {
        const double analogPower = p.power(w);
        // Keeps the ratio below from dividing by almost nothing when a cut has practically no
        // power left at a point.
        if (analogPower < 1e-12) continue;
        EXPECT_NEAR(digitalPower(set, 1, w) / analogPower, 1.0, 1e-9) << w;
    }
}

TEST(CoefficientDesign, MatchedFirstOrderShelfUsesItsFixedFrequencies) {
    AnalogFilterPrototype p = band(Shape::LowShelf, 0, 9, 1, 0.2);
    ASSERT_EQ(p.sectionCount, 1);
    ASSERT_TRUE(p.sections[0].isFirstOrder());
    MatchedBiquadDesign d;
    d.setup(p, 0, true);
    // The expected points are plain fractions of pi, with nothing taken from the band's 0.2,
    // unlike the high cut's: about 2.827 for w1, 0.2827 for w3 and 0.0141 for w2.
    EXPECT_DOUBLE_EQ(d.w1, 0.9 * std::numbers::pi);
    EXPECT_DOUBLE_EQ(d.w3, 0.09 * std::numbers::pi);
    EXPECT_DOUBLE_EQ(d.w2, 0.0045 * std::numbers::pi);
    double set[5];
    d.solve(set, biquad::directForm);
    for (double w : {0.0, 0.0045 * std::numbers::pi, 0.09 * std::numbers::pi, 0.9 * std::numbers::pi, std::numbers::pi})
        EXPECT_NEAR(digitalPower(set, 1, w) / p.power(w), 1.0, 1e-9) << w;
}

TEST(CoefficientDesign, MatchedBellsMeetTheAnalogCurveWhereBilinearIsCramped) {
    const double rate = 44100.0;
    double worstMatched = 0.0, worstBilinear = 0.0;
    int exactChecks = 0;
    for (double hz : {100.0, 1000.0, 4000.0, 8000.0, 10000.0})
        for (float q : {0.5f, 1.0f, 2.0f, 4.0f})
            for (float g : {-12.0f, -6.0f, 6.0f, 12.0f}) {
                const double w = 2 * std::numbers::pi * hz / rate;
                AnalogFilterPrototype p = band(Shape::Bell, 1, g, q, w);
                double matched[5], bilinear[5];
                p.toBiquads(matched, EQFilter::AnalogMatched, biquad::directForm, false);
                p.toBiquads(bilinear, EQFilter::Bilinear, biquad::directForm, false);
                // Exact at the frequencies the design chose.
                MatchedBiquadDesign d;
                // toBiquads does not hand out the points it matched, so the same setup is run
                // again to read them. The coarse flag must be the one used for the set above, or
                // the points could belong to another design.
                d.setup(p, 0, false);
                const double points[] = {0.0, d.w1, d.w2, d.w3};
                for (double x : points) {
                    EXPECT_NEAR(digitalPower(matched, 1, x) / p.power(x), 1.0, 1e-6) << hz << " " << q << " " << g;
                    ++exactChecks;
                }
                // At Nyquist the digital power is matched to the analog power at wN, which may lie
                // elsewhere than pi; a zero wN stands for pi itself.
                EXPECT_NEAR(digitalPower(matched, 1, std::numbers::pi) / p.power(d.wN == 0 ? std::numbers::pi : d.wN),
                            1.0, 1e-6);
                // About 350 points, evenly spaced in octaves, ending below the Nyquist frequency
                // of 22050 Hz.
                for (double f = 20.0; f <= 20000.0; f *= 1.02) {
                    const double x = 2 * std::numbers::pi * f / rate;
                    const double a = toDb(p.power(x));
                    worstMatched = std::max(worstMatched, std::fabs(toDb(digitalPower(matched, 1, x)) - a));
                    // The bilinear transform squeezes the whole analog axis below Nyquist, which
                    // narrows a bell near the top. The deviation is collected over the same grid
                    // as the matched one.
                    worstBilinear = std::max(worstBilinear, std::fabs(toDb(digitalPower(bilinear, 1, x)) - a));
                }
            }
    // Five frequencies, four Qs, four gains and four points make 320 checks.
    EXPECT_GT(exactChecks, 0);
    EXPECT_LE(worstMatched, 0.5);
    // A lower bound on purpose: it shows that the grid holds bands where the bilinear form goes
    // clearly wrong, without which the matched limit would prove little.
    EXPECT_GT(worstBilinear, 3.0);
    // Goes into the test report and has no influence on the result.
    RecordProperty("worstMatchedDb", std::to_string(worstMatched));
    RecordProperty("worstBilinearDb", std::to_string(worstBilinear));
}

TEST(CoefficientDesign, RedesignsOfOnePrototypeGiveAFreshPrototypesBits) {
    // One prototype redesigned through gain moves (its matched frequencies
    // mostly repeat), frequency jumps, steeper bells of several sections and
    // a shelf, against a fresh prototype per design.
    struct Step {
        Shape shape;
        float slope, gain, q;
        double w;
    };
    std::vector<Step> steps;
    // A gain ramp from -3 to 8.5 dB in half steps at one frequency, passing through exactly 0 dB
    // at i = 6.
    for (int i = 0; i < 24; ++i) steps.push_back({Shape::Bell, 1.0f, 0.5f * float(i) - 3.0f, 1.0f, 0.08});
    // The jumps return to 0.3 and 0.08, used before, so that values kept for one frequency and
    // wrongly taken for another would be noticed.
    for (double w : {0.3, 0.08, 1.9, 0.3}) steps.push_back({Shape::Bell, 1.0f, 4.0f, 2.0f, w});
    for (int i = 0; i < 6; ++i) steps.push_back({Shape::Bell, 4.0f, 2.0f + float(i), 0.7f, 0.5});
    for (int i = 0; i < 6; ++i) steps.push_back({Shape::HighShelf, 2.0f, float(i) - 2.5f, 1.0f, 1.2});
    // Declared outside the loop, unlike fresh: this object carries what it keeps from step to
    // step, so the order of the steps is part of the test.
    AnalogFilterPrototype kept;
    for (const Step& s : steps) {
        AnalogFilterPrototype fresh;
        setupBandPrototype(s.shape, s.slope, s.gain, s.q, s.w, kept, 640.0f);
        setupBandPrototype(s.shape, s.slope, s.gain, s.q, s.w, fresh, 640.0f);
        // Both buffers start at zero, so entries that a short design leaves unwritten are equal
        // and the whole set can be compared bytewise.
        double a[EQFilter::kSetSize] = {}, b[EQFilter::kSetSize] = {};
        kept.toBiquads(a, EQFilter::AnalogMatched, biquad::directForm, false);
        fresh.toBiquads(b, EQFilter::AnalogMatched, biquad::directForm, false);
        ASSERT_EQ(std::memcmp(a, b, sizeof(a)), 0) << int(s.shape) << " " << s.gain << " " << s.w;
    }
}

TEST(CoefficientDesign, StateVariableFormHasTheSameResponse) {
    // The state-variable coefficients describe the same transfer function:
    // check by converting back through the bilinear relations.
    const double w = 2 * std::numbers::pi * 3000 / 48000;
    for (int mode : {0, 1}) {
        AnalogFilterPrototype p = band(Shape::Bell, 3, 7, 1.5f, w);
        double df[40], sv[40];
        p.toBiquads(df, mode, biquad::directForm, true);
        p.toBiquads(sv, mode, biquad::stateVariableForm, true);
        for (int s = 0; s < p.sectionCount; ++s) {
            const double* c = sv + 5 * s;
            // The form stores g and g + k in its first two places, so k is had by subtraction; the
            // other three are the weights of the outputs.
            const double g = c[0], k = c[1] - c[0];
            // H(s') with s' = s / g: (mHigh s'^2 + mBand s' + mLow) / (s'^2 + k s' + 1).
            const double num[3] = {c[2], c[3] / g, c[4] / (g * g)};
            // Index 0 is the constant term, 1 the factor of s and 2 the factor of s squared, for
            // numerator and denominator alike.
            const double den[3] = {1, k / g, 1 / (g * g)};
            const double n0 = num[0] + num[1] + num[2], d0 = den[0] + den[1] + den[2];
            // Putting s = (1 - z^-1) / (1 + z^-1) into p0 + p1 s + p2 s^2 and clearing the
            // denominator gives p0 + p1 + p2, 2 (p0 - p2) and p0 - p1 + p2. With g = k = 1 the
            // denominator is 1, 1, 1, so d0 is 3, a1 is 0 and a2 is 1/3.
            const double expect[5] = {n0 / d0, 2 * (num[0] - num[2]) / d0, (num[0] - num[1] + num[2]) / d0,
                                      2 * (den[0] - den[2]) / d0, (den[0] - den[1] + den[2]) / d0};
            for (int i = 0; i < 5; ++i) EXPECT_NEAR(df[5 * s + i], expect[i], 1e-9) << mode << " " << s << " " << i;
        }
    }
}

TEST(CoefficientDesign, SectionsOfOneDesignGiveWhatFreshDesignsGive) {
    // toBiquads runs every section through one working record that keeps
    // values between sections; each section must still come out exactly as a
    // design of its own.
    const Shape shapes[] = {Shape::HighCut,          Shape::LowShelfAtPoles, Shape::LowShelf,  Shape::LowCut,
                            Shape::HighShelfAtPoles, Shape::HighShelf,       Shape::TiltShelf, Shape::Bell,
                            Shape::BandPass,         Shape::ScaledBandPass,  Shape::Notch,     Shape::FlatTilt};
    const float slopes[] = {-1.0f, 0.4f, 1.0f, 2.5f, 3.0f, 5.0f, 8.0f};
    const float qs[] = {0.1f, 0.7f, 3.0f, 40.0f};
    const float gains[] = {-30.0f, -3.0f, 0.02f, 9.0f, 30.0f};
    const double rate = 48000.0;
    // The highest, 23000 Hz, is about 3.01 radians per sample, close below Nyquist, where matched
    // points have little room left.
    const double hz[] = {20.0, 300.0, 4000.0, 15000.0, 23000.0};
    const float pivot = float(2 * std::numbers::pi * 640.0 / rate);
    for (Shape s : shapes)
        for (float v : slopes)
            for (float q : qs)
                for (float g : gains)
                    for (double f : hz) {
                        const AnalogFilterPrototype p = band(s, v, g, q, 2 * std::numbers::pi * f / rate, pivot);
                        for (int form : {biquad::directForm, biquad::stateVariableForm})
                            for (bool coarse : {false, true}) {
                                double all[40] = {}, ref[40] = {};
                                p.toBiquads(all, EQFilter::AnalogMatched, form, coarse);
                                for (int i = 0; i < p.sectionCount; ++i) {
                                    // Made anew for every section, so nothing can pass from one to
                                    // the next; that is the reference the shared record is held
                                    // against.
                                    MatchedBiquadDesign d;
                                    d.setup(p, i, coarse);
                                    d.solve(ref + 5 * i, form);
                                }
                                // Compares just the entries the sections fill, and exactly: a
                                // tolerance would hide a value left over from the section before.
                                for (int k = 0; k < 5 * p.sectionCount; ++k)
                                    ASSERT_EQ(all[k], ref[k])
                                        << "shape " << s << " v " << v << " q " << q << " g " << g << " f " << f
                                        << " form " << form << " coarse " << coarse << " index " << k;
                            }
                    }
}

TEST(AnalogPrototype, ReusedPrototypeDesignsLikeAFreshOne) {
    // Designs keep order-dependent values between calls; a sequence of orders,
    // shapes and gains on one object must give exactly what fresh objects give.
    struct Case {
        Shape shape;
        float v, gain, q;
    };
    // The order matters. The bell goes from slope 8 to 3 and back to 8, then other shapes come
    // between, and the last case repeats the first with a gain only 0.01 dB higher, so a kept
    // value that is not renewed on a small change would show.
    const Case cases[] = {{Shape::Bell, 8, 6, 1.3f},      {Shape::Bell, 3, 6, 1.3f},    {Shape::Bell, 8, -4, 0.5f},
                          {Shape::HighCut, 2.5f, 0, 1},   {Shape::LowShelf, 5, 9, 2},   {Shape::HighCut, 6.5f, 0, 1},
                          {Shape::LowShelf, 1.5f, -9, 2}, {Shape::FlatTilt, 1, 12, 1},  {Shape::Notch, 4, 0, 8},
                          {Shape::HighShelf, 8, 3, 0.3f}, {Shape::TiltShelf, 2, -6, 1}, {Shape::Bell, 8, 6.01f, 1.3f}};
    AnalogFilterPrototype reused;
    for (const Case& c : cases) {
        setupBandPrototype(c.shape, c.v, c.gain, c.q, 0.4, reused, 0.1f);
        const AnalogFilterPrototype fresh = band(c.shape, c.v, c.gain, c.q, 0.4, 0.1f);
        ASSERT_EQ(reused.sectionCount, fresh.sectionCount);
        for (int i = 0; i < fresh.sectionCount; ++i) {
            const auto& a = reused.sections[i];
            const auto& b = fresh.sections[i];
            // The analog sections are compared before the digital sets, so a failure tells whether
            // the prototype or the step to coefficients differs.
            EXPECT_EQ(a.b2, b.b2);
            EXPECT_EQ(a.b1, b.b1);
            EXPECT_EQ(a.b0, b.b0);
            EXPECT_EQ(a.a2, b.a2);
            EXPECT_EQ(a.a1, b.a1);
            EXPECT_EQ(a.a0, b.a0);
        }
        double x[40] = {}, y[40] = {};
        reused.toBiquads(x, EQFilter::AnalogMatched, biquad::directForm, true);
        fresh.toBiquads(y, EQFilter::AnalogMatched, biquad::directForm, true);
        for (int k = 0; k < 40; ++k) EXPECT_EQ(x[k], y[k]) << "shape " << c.shape << " v " << c.v << " index " << k;
    }
}

TEST(AnalogPrototype, DesignWithoutRecordsMatchesTheFullPrototype) {
    // The nodes keep designs without their records: one such object through
    // a run of designs (elliptic, band-pass and fractional orders among them)
    // gives the sections, coefficients and record signatures of a fresh
    // prototype, whose kept records are those of its last design.
    struct Case {
        Shape shape;
        float v, gain, q;
    };
    const Case cases[] = {{Shape::BandPass, 3, 0, 2},     {Shape::Bell, 8, 6, 1.3f},   {Shape::HighCut, 9.5f, 0, 1},
                          {Shape::Notch, 4, 0, 8},        {Shape::LowCut, 0.5f, 0, 1}, {Shape::ScaledBandPass, 2, 0, 4},
                          {Shape::LowShelf, 1.5f, -9, 2}, {Shape::FlatTilt, 1, 12, 1}, {Shape::BandPass, 0.5f, 0, 1},
                          {Shape::HighShelf, 8, 3, 0.3f}, {Shape::LowCut, 12, 0, 1},   {Shape::Bell, 3, -6, 0.5f}};
    // One object for the whole run, so that each case begins with what the previous one left
    // behind.
    AnalogFilterDesign lean;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " v " << c.v);
        setupBandPrototype(c.shape, c.v, c.gain, c.q, 0.4, lean, 0.1f);
        const AnalogFilterPrototype full = band(c.shape, c.v, c.gain, c.q, 0.4, 0.1f);
        ASSERT_EQ(lean.recordCount, full.recordCount);
        for (int r = 0; r < full.recordCount; ++r) {
            // Links the two kinds of design: the full prototype's stored signature must be that of
            // its kept record, and the lean one, which has no record to ask, must store the same.
            EXPECT_EQ(full.recordSignatures[r], full.records[r].signature());
            EXPECT_EQ(lean.recordSignatures[r], full.recordSignatures[r]);
        }
        ASSERT_EQ(lean.sectionCount, full.sectionCount);
        for (int i = 0; i < full.sectionCount; ++i) {
            const auto& a = lean.sections[i];
            const auto& b = full.sections[i];
            // The fields are copied into plain arrays first. memcmp on the structures themselves
            // would also compare padding bytes, whose content is arbitrary.
            const double x[] = {a.b2, a.b1, a.b0, a.a2, a.a1, a.a0, a.factor};
            const double y[] = {b.b2, b.b1, b.b0, b.a2, b.a1, b.a0, b.factor};
            EXPECT_EQ(std::memcmp(x, y, sizeof(x)), 0) << "section " << i;
            EXPECT_EQ(a.recordIndex, b.recordIndex);
        }
        double x[EQFilter::kSetSize] = {}, y[EQFilter::kSetSize] = {};
        lean.toBiquads(x, EQFilter::AnalogMatched, biquad::directForm, false);
        full.toBiquads(y, EQFilter::AnalogMatched, biquad::directForm, false);
        EXPECT_EQ(std::memcmp(x, y, sizeof(x)), 0);
    }
}

namespace {

// Fills the stack the next call's locals take with one byte value.
[[gnu::noinline]] void scribbleStack(unsigned char byte) {
    // The 32 KiB lie in this function's frame and are given up on return with their bytes still in
    // place, where the next call's frame then comes to lie. Inlining would take that frame away,
    // hence the noinline.
    unsigned char space[32768];
    std::memset(space, byte, sizeof(space));
    // Tells the compiler that the buffer's memory may be read here; otherwise it could drop the
    // memset as a write nobody uses.
    __asm__ volatile("" : : "r"(space) : "memory");
}

} // namespace

TEST(AnalogPrototype, DesignsReadOnlyTheRecordFieldsTheyWrite) {
    // A design without kept records builds them in uninitialised space: the
    // same design over stack filled with NaN bytes and with zeros must give
    // the same bits, for every record builder and transform.
    struct Case {
        Shape shape;
        float v, gain, q;
    };
    const Case cases[] = {{Shape::Bell, 1, 6, 1},
                          {Shape::Bell, 8, -4, 0.5f},
                          {Shape::BandPass, 3, 0, 2},
                          {Shape::BandPass, 0.5f, 0, 1},
                          {Shape::ScaledBandPass, 2, 0, 4},
                          {Shape::Notch, 4, 0, 8},
                          {Shape::HighCut, 2.5f, 0, 1},
                          {Shape::HighCut, 9.5f, 0, 1},
                          {Shape::LowCut, 12, 0, 1},
                          {Shape::LowCut, 0.5f, 0, 1},
                          {Shape::LowCut, 3, 0, 1},
                          {Shape::LowShelf, 1.5f, -9, 2},
                          {Shape::LowShelf, 5, 9, 2},
                          {Shape::HighShelfAtPoles, 2.5f, 6, 1},
                          {Shape::LowShelfAtPoles, 3, -6, 1},
                          {Shape::HighShelf, 8, 3, 0.3f},
                          {Shape::TiltShelf, 3, -6, 1},
                          {Shape::FlatTilt, 1, 12, 1},
                          {Shape::AllPass, 4, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " v " << c.v);
        AnalogFilterDesign designs[2];
        double sets[2][EQFilter::kSetSize] = {};
        for (int k = 0; k < 2; ++k) {
            // Bytes of 0xFF make a double a NaN, which spreads through arithmetic, while zero
            // bytes make it 0.0, so a field read before it is written gives different results in
            // the two rounds. The design call has to follow directly, since another call in
            // between would overwrite the prepared stack.
            scribbleStack(k == 0 ? 0xFF : 0x00);
            setupBandPrototype(c.shape, c.v, c.gain, c.q, 0.4, designs[k], 0.1f);
            designs[k].toBiquads(sets[k], EQFilter::AnalogMatched, biquad::directForm, false);
        }
        const AnalogFilterDesign &a = designs[0], &b = designs[1];
        ASSERT_EQ(a.recordCount, b.recordCount);
        for (int r = 0; r < a.recordCount; ++r) EXPECT_EQ(a.recordSignatures[r], b.recordSignatures[r]);
        ASSERT_EQ(a.sectionCount, b.sectionCount);
        for (int i = 0; i < a.sectionCount; ++i) {
            const auto& x = a.sections[i];
            const auto& y = b.sections[i];
            // The damping is widened to double to fit the array; that conversion is exact, so a
            // difference in it is not lost.
            const double u[] = {x.b2, x.b1, x.b0, x.a2, x.a1, x.a0, x.factor, double(x.damping)};
            const double w[] = {y.b2, y.b1, y.b0, y.a2, y.a1, y.a0, y.factor, double(y.damping)};
            EXPECT_EQ(std::memcmp(u, w, sizeof(u)), 0) << "section " << i;
            EXPECT_EQ(x.recordIndex, y.recordIndex);
        }
        EXPECT_EQ(std::memcmp(sets[0], sets[1], sizeof(sets[0])), 0);
    }
}

TEST(AnalogPrototype, SecondOrderBellsWithoutRecordsMatchTheRecordsPath) {
    // A design that keeps no records builds a second-order bell's section
    // straight from the gain: over gain ramps, gains next to 0 dB (where the
    // shelf gain is taken without its root) and at the clamp, and Qs whose
    // band-pass roots are real or complex, one such object gives the bits of
    // a fresh prototype built through its records.
    std::vector<float> gains = {-30, 30, 0, 5e-7f, -5e-7f, 1e-6f, -1e-6f, 2e-6f, -2e-6f, 0.01f, -0.01f};
    // Adds 65 gains, from -12 to about 11.7 dB. The step of 0.37 does not land on round values,
    // which the list above covers by itself.
    for (float g = -12; g <= 12; g += 0.37f) gains.push_back(g);
    // A second-order band pass s^2 + s/Q + 1 has real roots for Q up to 0.5. Scaled by 0.7071, 0.7
    // becomes 0.495 and is just real, while 1 becomes 0.707 and is complex, so the list has values
    // close to both sides of the change.
    const float qs[] = {0.025f, 0.3f, 0.7f, 1, 1.4142135f, 4, 40};
    const double ws[] = {0.001, 0.4, 3.0};
    AnalogFilterDesign lean;
    for (float q : qs)
        for (double w : ws)
            for (float gain : gains) {
                SCOPED_TRACE(testing::Message() << "q " << q << " w " << w << " gain " << gain);
                setupBandPrototype(Shape::Bell, 1, gain, q, w, lean, 0.1f);
                const AnalogFilterPrototype full = band(Shape::Bell, 1, gain, q, w, 0.1f);
                ASSERT_EQ(lean.sectionCount, 1);
                ASSERT_EQ(full.sectionCount, 1);
                ASSERT_EQ(lean.recordCount, full.recordCount);
                // The lean design never builds the record, so its signature is compared with one
                // computed from the record of the full prototype.
                EXPECT_EQ(lean.recordSignatures[0], full.records[0].signature());
                const auto& a = lean.sections[0];
                const auto& b = full.sections[0];
                const double x[] = {a.b2, a.b1, a.b0, a.a2, a.a1, a.a0, a.factor, double(a.damping)};
                const double y[] = {b.b2, b.b1, b.b0, b.a2, b.a1, b.a0, b.factor, double(b.damping)};
                ASSERT_EQ(std::memcmp(x, y, sizeof(x)), 0);
                EXPECT_EQ(a.recordIndex, b.recordIndex);
                double u[EQFilter::kSetSize] = {}, v[EQFilter::kSetSize] = {};
                lean.toBiquads(u, EQFilter::AnalogMatched, biquad::directForm, false);
                full.toBiquads(v, EQFilter::AnalogMatched, biquad::directForm, false);
                EXPECT_EQ(std::memcmp(u, v, sizeof(u)), 0);
            }
}

TEST(AnalogPrototype, SecondOrderBellsInLanesGiveTheScalarDesignsBits) {
    // Gains designed several to a register give each gain's scalar bits:
    // a ramp over the whole range, the clamps, 0 dB and gains next to it
    // (where the shelf gain keeps no root), Qs whose band-pass roots are
    // real or complex, frequencies up to where the matched rules clamp,
    // both tolerances and both register widths, in runs of one to eight.
    if (!biquad::avxAvailable()) GTEST_SKIP() << "no AVX";
    std::vector<float> dbs = {-30, 30, 0, 1e-6f, -1e-6f, 0.01f, -0.01f, 0.02f, -29.99f, 29.99f};
    // Adds 114 gains to the ten above, 124 in all.
    for (float db = -30; db <= 30; db += 0.53f) dbs.push_back(db);
    const float qs[] = {0.025f, 0.3f, 0.7f, 1, 1.4142135f, 4, 40};
    const double ws[] = {0.001, 0.13, 1.2, 2.9};
    // total counts the gains offered and designed those done in lanes. With one register width
    // 6944 are offered, and the last check asks for more than 6249.
    int designed = 0, total = 0;
    for (bool wide : {false, true}) {
        if (wide && !biquad::avx512Available()) continue;
        biquad::allowAvx512(wide);
        for (bool coarse : {false, true})
            for (float q : qs)
                for (double w : ws) {
                    AnalogFilterDesign lanes, scalar;
                    for (size_t i = 0; i < dbs.size();) {
                        // The run length follows from the position: 1, 2 and 4 at the start, then
                        // eights from index 7 on, and 5 for what remains at index 119. Registers
                        // are thus tested full and partly filled.
                        const int count = int(std::min<size_t>(1 + i % 8, dbs.size() - i));
                        float gains[8];
                        double sets[8][5];
                        // The factor is ln(10)/20, from dB to linear amplitude. Both designs get
                        // this same float, so a difference cannot come from the conversion.
                        for (int k = 0; k < count; ++k) gains[k] = std::exp(dbs[i + size_t(k)] * 0.115129255f);
                        const float qd = q * analog::R;
                        // Bit k of the result says that sets[k] was filled. For a clear bit the
                        // row must not be read, as the array is not initialised.
                        const uint32_t done = lanes.designSecondOrderBells(gains, count, qd, w, coarse, sets);
                        for (int k = 0; k < count; ++k, ++total) {
                            // Shifts before masking: with done = 1011 in binary, k = 2 is passed
                            // over. The continue still runs the loop's ++total, so declined gains
                            // count against the final share.
                            if (!(done >> k & 1u)) continue;
                            SCOPED_TRACE(testing::Message() << "wide " << wide << " coarse " << coarse << " q " << q
                                                            << " w " << w << " gain " << dbs[i + size_t(k)]);
                            // Order 2 is the second-order bell the lanes design; the scalar path
                            // goes through design and setFrequency in turn, with the reciprocal
                            // given.
                            scalar.design(0, Shape::Bell, 2.0f, qd, gains[k]);
                            scalar.setFrequency(w, 1.0 / w);
                            double ref[EQFilter::kSetSize] = {};
                            scalar.toBiquads(ref, EQFilter::AnalogMatched, biquad::directForm, coarse);
                            // The size is that of one row, five doubles, so just the first section
                            // of ref is compared.
                            ASSERT_EQ(std::memcmp(ref, sets[k], sizeof(sets[k])), 0);
                            ++designed;
                        }
                        i += size_t(count);
                    }
                }
    }
    // The choice outlasts the loop, which ends with it off where the processor has no AVX-512, so
    // it is switched on for tests that run later.
    biquad::allowAvx512(true);
    // The rarer branches are left to the scalar design, not the common ones.
    EXPECT_GT(designed, total * 9 / 10) << designed << " of " << total;
}
