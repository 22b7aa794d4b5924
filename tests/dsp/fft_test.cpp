#include "dsp/fourier/fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/fourier/fft_wide_levels.h"

namespace {

using LD = long double;

std::vector<float> fftRandomInput(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(static_cast<size_t>(n));
    for (float& v : x) v = dist(rng);
    return x;
}

// Bin k of the unscaled DFT, in long double.
void fftDirectBin(const std::vector<float>& x, int k, const std::vector<LD>& cosT, const std::vector<LD>& sinT, LD& re,
                  LD& im) {
    const size_t n = x.size();
    re = 0;
    im = 0;
    size_t idx = 0;
    for (size_t j = 0; j < n; ++j) {
        re += LD(x[j]) * cosT[idx];
        im -= LD(x[j]) * sinT[idx];
        idx += static_cast<size_t>(k);
        if (idx >= n) idx -= n;
    }
}

template <typename T>
void fftForward(FFT<T>& plan, typename FFT<T>::Buffer& buf, const std::vector<float>& x) {
    buf.storeInput(0, x.data(), plan.size);
    buf.advance(plan.totalWork);
}

// rms relative error of the packed spectrum against the long double DFT; all
// bins for small sizes, an evenly spread subset for large ones.
template <typename T>
double fftRelativeError(int n, unsigned seed) {
    FFT<T> plan(n);
    plan.setWindow(0);
    plan.setSize(n);
    typename FFT<T>::Buffer buf(plan);
    std::vector<float> x = fftRandomInput(n, seed);
    fftForward(plan, buf, x);
    std::vector<LD> cosT(static_cast<size_t>(n)), sinT(static_cast<size_t>(n));
    const LD twoPi = 6.283185307179586476925286766559L;
    for (int m = 0; m < n; ++m) {
        cosT[static_cast<size_t>(m)] = std::cos(twoPi * m / n);
        sinT[static_cast<size_t>(m)] = std::sin(twoPi * m / n);
    }
    const int step = n <= 4096 ? 1 : n / 97;
    LD errSq = 0, refSq = 0;
    for (int k = 0; k <= n / 2; k += (k == 0 ? 1 : step)) {
        LD re, im;
        fftDirectBin(x, k, cosT, sinT, re, im);
        LD gotRe = buf.data[k];
        LD gotIm = (k == 0 || k == n / 2) ? 0 : -LD(buf.data[n / 2 + k]);
        errSq += (gotRe - re) * (gotRe - re) + (gotIm - im) * (gotIm - im);
        refSq += re * re + im * im;
    }
    return double(std::sqrt(errSq / refSq));
}

TEST(FFT, MatchesDirectTransformAtEverySize) {
    for (int p = 2; p <= 17; ++p) {
        const int n = 1 << p;
        SCOPED_TRACE(n);
        EXPECT_LE(fftRelativeError<float>(n, 10u + unsigned(p)), 1e-5);
        EXPECT_LE(fftRelativeError<double>(n, 40u + unsigned(p)), 1e-12);
    }
}

TEST(FFT, ImpulsesGiveCosineAndSine) {
    const int n = 256;
    FFT<double> plan(n);
    plan.setSize(n);
    FFT<double>::Buffer buf(plan);
    std::vector<float> x(n, 0.0f);
    x[0] = 1.0f;
    fftForward(plan, buf, x);
    for (int k = 0; k <= n / 2; ++k) EXPECT_EQ(buf.data[k], 1.0);
    for (int k = 1; k < n / 2; ++k) EXPECT_EQ(buf.data[n / 2 + k], 0.0);
    x[0] = 0.0f;
    x[1] = 1.0f;
    fftForward(plan, buf, x);
    for (int k = 1; k < n / 2; ++k) {
        EXPECT_NEAR(buf.data[k], std::cos(2 * std::numbers::pi * k / n), 1e-14);
        EXPECT_NEAR(buf.data[n / 2 + k], std::sin(2 * std::numbers::pi * k / n), 1e-14);
    }
}

TEST(FFT, InverseReturnsNTimesInput) {
    for (int n : {4, 8, 16, 64, 1024, 65536}) {
        SCOPED_TRACE(n);
        FFT<double> plan(n);
        plan.setSize(n);
        FFT<double>::Buffer buf(plan);
        std::vector<float> x = fftRandomInput(n, 7u);
        fftForward(plan, buf, x);
        ASSERT_EQ(buf.stage, plan.stageCount);
        buf.advanceInverse(plan.totalWork);
        ASSERT_EQ(buf.stage, 1);
        double errSq = 0, refSq = 0;
        for (int i = 0; i < n; ++i) {
            double ref = double(n) * x[size_t(i)];
            errSq += (buf.data[i] - ref) * (buf.data[i] - ref);
            refSq += ref * ref;
        }
        EXPECT_LE(std::sqrt(errSq / refSq), 1e-13);
    }
}

// Steps of any size must give the bit-identical result of one whole step.
template <typename T>
void fftCheckStepping(int n, bool inverse) {
    FFT<T> plan(n);
    plan.setSize(n);
    std::vector<float> x = fftRandomInput(n, 99u);
    typename FFT<T>::Buffer whole(plan);
    fftForward(plan, whole, x);
    if (inverse) whole.advanceInverse(plan.totalWork);
    for (int step : {1, 7, 1000}) {
        SCOPED_TRACE(step);
        typename FFT<T>::Buffer part(plan);
        part.storeInput(0, x.data(), n);
        int done = 0;
        while (done < plan.totalWork) {
            int s = std::min(step, plan.totalWork - done);
            part.advance(s);
            done += s;
        }
        if (inverse) {
            for (done = 0; done < plan.totalWork; done += step)
                part.advanceInverse(std::min(step, plan.totalWork - done));
        }
        ASSERT_EQ(0, std::memcmp(whole.data.data(), part.data.data(), sizeof(T) * size_t(n)));
    }
}

TEST(FFT, SteppedTransformIsBitIdentical) {
    for (int n : {4, 8, 16, 32, 64, 128, 512, 4096}) {
        SCOPED_TRACE(n);
        fftCheckStepping<float>(n, false);
        fftCheckStepping<double>(n, false);
        fftCheckStepping<double>(n, true);
    }
}

// A transform whose first pass came in a step of its own, the rest in one
// more step, gives the bits of one whole step, both ways: the whole step of
// the sizes with passes of their own, and the rest of the others.
TEST(FFT, RestFromAPassBoundaryIsBitIdentical) {
    for (int n : {64, 1024, 4096}) {
        SCOPED_TRACE(n);
        FFT<double> plan(n);
        plan.setSize(n);
        const std::vector<float> x = fftRandomInput(n, 17u);
        FFT<double>::Buffer whole(plan), cut(plan);
        fftForward(plan, whole, x);
        cut.storeInput(0, x.data(), n);
        cut.advance(plan.stageCost[1]);
        ASSERT_EQ(cut.stage, 2);
        cut.advance(plan.totalWork);
        ASSERT_EQ(0, std::memcmp(whole.data.data(), cut.data.data(), sizeof(double) * size_t(n)));
        whole.advanceInverse(plan.totalWork);
        cut.advanceInverse(plan.stageCost[size_t(plan.stageCount - 1)]);
        ASSERT_EQ(cut.stage, plan.stageCount - 1);
        cut.advanceInverse(plan.totalWork);
        ASSERT_EQ(0, std::memcmp(whole.data.data(), cut.data.data(), sizeof(double) * size_t(n)));
    }
}

// Records without a second array of their own, transformed one after the
// other through one lent scratch in uneven steps, match a record that owns
// both arrays, and hold no second array between steps.
TEST(FFT, TransformsThroughALentScratchAreBitIdentical) {
    for (int n : {8, 64, 4096}) {
        SCOPED_TRACE(n);
        FFT<double> plan(n);
        plan.setSize(n);
        TransformScratch<double> scratch(plan);
        for (unsigned seed : {5u, 6u}) {
            const std::vector<float> x = fftRandomInput(n, seed);
            FFT<double>::Buffer owning(plan);
            fftForward(plan, owning, x);
            std::vector<double> spectrum(owning.data.data(), owning.data.data() + n);
            owning.advanceInverse(plan.totalWork);

            FFT<double>::Buffer lent(plan, false);
            EXPECT_EQ(lent.destination.size(), 0);
            lent.storeInput(0, x.data(), n);
            for (int done = 0; done < plan.totalWork; done += 7) scratch.advance(lent, 7);
            EXPECT_EQ(lent.destination.size(), 0);
            ASSERT_TRUE(lent.forwardComplete());
            ASSERT_EQ(0, std::memcmp(spectrum.data(), lent.data.data(), sizeof(double) * size_t(n)));
            for (int done = 0; done < plan.totalWork; done += 5) scratch.advanceInverse(lent, 5);
            EXPECT_EQ(lent.destination.size(), 0);
            ASSERT_EQ(0, std::memcmp(owning.data.data(), lent.data.data(), sizeof(double) * size_t(n)));
        }
    }
}

TEST(FFT, WorkTotals) {
    FFT<float> plan(65536);
    plan.setSize(1024);
    std::vector<int32_t> expected{1024, 3072, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024};
    EXPECT_EQ(plan.stageCost, expected);
    EXPECT_EQ(plan.totalWork, 11264);
    plan.setSize(4096);
    EXPECT_EQ(plan.stageCost[10], 8192);
    EXPECT_EQ(plan.stageCost[11], 8192);
    EXPECT_EQ(plan.totalWork, 61440);
    EXPECT_EQ(plan.stageCount, 12);
}

TEST(FFT, SizeAboveMaximumIsClampedAndOverAdvanceIsIgnored) {
    FFT<double> plan(1000);
    EXPECT_EQ(plan.maxSize, 1024);
    EXPECT_EQ(plan.size, 0);
    plan.setSize(5000);
    EXPECT_EQ(plan.size, 1024);
    plan.setSize(3);
    EXPECT_EQ(plan.size, 4);
    plan.setSize(600);
    EXPECT_EQ(plan.size, 1024);

    FFT<double>::Buffer buf(plan);
    std::vector<float> x = fftRandomInput(1024, 3u);
    fftForward(plan, buf, x);
    std::vector<double> once(buf.data.data(), buf.data.data() + 1024);
    buf.storeInput(0, x.data(), 1024);
    buf.advance(plan.totalWork * 3 + 17);
    EXPECT_EQ(buf.stage, plan.stageCount);
    EXPECT_EQ(0, std::memcmp(once.data(), buf.data.data(), sizeof(double) * 1024));
    buf.advanceInverse(plan.totalWork * 2);
    EXPECT_EQ(buf.stage, 1);
    buf.advanceInverse(5);
    EXPECT_EQ(buf.stage, 1);
}

TEST(FFT, SetSizeWithCurrentSizeKeepsEverything) {
    FFT<float> plan(2048);
    plan.setSize(1024);
    plan.window[5] = 123.0f;
    plan.setSize(1000);
    EXPECT_EQ(plan.window[5], 123.0f);
    plan.setSize(2048);
    EXPECT_NE(plan.window[5], 123.0f);
}

TEST(FFT, WindowsAndScales) {
    FFT<float> plan(1024);
    plan.setSize(1024);
    EXPECT_EQ(plan.windowType, 1);
    EXPECT_EQ(plan.scale, 4.0f / 1024.0f);
    EXPECT_FLOAT_EQ(plan.window[512], 1.0f);
    EXPECT_EQ(plan.window[0], 0.0f);

    EXPECT_NEAR(kaiserBeta(120.0), 15.709194, 1e-6);
    EXPECT_NEAR(kaiserBeta(60.0), 8.246394, 1e-6);
    EXPECT_EQ(kaiserBeta(10.0), 0.0);

    plan.setWindow(3, 120.0f);
    float sum = 0.0f;
    for (int i = 0; i < 1024; ++i) sum += plan.window[i];
    EXPECT_NEAR(plan.scale, 2.0f / sum, 1e-6f * plan.scale);
    // Kaiser values against the Bessel function directly.
    const double beta = kaiserBeta(120.0);
    for (int m : {0, 100, 512, 900}) {
        double r = 2.0 * m / 1024.0 - 1.0;
        double ref = std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - r * r)) / std::cyl_bessel_i(0.0, beta);
        EXPECT_NEAR(plan.window[m], ref, 1e-6 * ref + 1e-12);
    }

    // Partial windows: Hann and Hamming report the whole window's sum, Kaiser
    // adds what it writes to the incoming sum.
    float part[8];
    float s = 0.0f;
    fillWindow(2, part, 3, 8, 33, 60.0f, &s);
    EXPECT_FLOAT_EQ(s, 0.54f * 32 + 0.08f);
    EXPECT_NEAR(part[0], 0.54 - 0.46 * std::cos(2 * std::numbers::pi * 3 / 32), 1e-7);
    float k1[16], k2[16];
    float whole = 0.0f, split = 0.0f;
    fillWindow(3, k1, 0, 16, 16, 60.0f, &whole);
    fillWindow(3, k2, 0, 10, 16, 60.0f, &split);
    fillWindow(3, k2 + 10, 10, 6, 16, 60.0f, &split);
    EXPECT_NEAR(whole, split, 1e-6f);
    EXPECT_EQ(0, std::memcmp(k1, k2, sizeof k1));
    double d[4];
    double ds = 0;
    makeWindow(0, d, 4, 5, 60.0, &ds);
    EXPECT_EQ(ds, 4.0);
    EXPECT_EQ(d[3], 1.0);
}

// A bin-centred sine reads its amplitude: the periodic Hann and Hamming
// windows leak nothing to bins two or more away, Kaiser (120 dB) next to nothing.
TEST(FFT, MagnitudesReadAmplitudeAndMirror) {
    const int n = 1024, bin = 64;
    const float amp = 0.5f;
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[size_t(i)] = amp * float(std::sin(2 * std::numbers::pi * bin * i / n + 0.3));
    for (int type : {1, 2, 3}) {
        SCOPED_TRACE(type);
        FFT<float> plan(n);
        plan.setWindow(type, 120.0f);
        plan.setSize(n);
        FFT<float>::Buffer buf(plan);
        buf.loadInput(0, x.data(), n);
        buf.advance(plan.totalWork);
        std::vector<float> mag(n, -1.0f);
        buf.magnitudes(mag.data(), n);
        // Hamming's reported sum (0.54 n + 0.08) exceeds the periodic window's
        // sum 0.54 n, which lowers the reading by that ratio.
        const double expected = type == 2 ? amp * (0.54 * n) / (0.54 * n + 0.08) : amp;
        EXPECT_NEAR(mag[bin], expected, 1e-5);
        EXPECT_EQ(mag[n - bin], mag[bin]);
        EXPECT_LT(mag[bin + 10], 1e-5f);
        // Max-hold keeps larger values already present.
        std::vector<float> held(n / 2 + 1, 0.0f);
        held[3] = 9.0f;
        buf.peakMagnitudes(held.data(), n / 2 + 1);
        EXPECT_EQ(held[3], 9.0f);
        EXPECT_EQ(held[bin], mag[bin]);
    }
}

// Float magnitudes, four bins at a time, give each bin the one-by-one rule's
// bits: NaN, infinities, signed zeros, subnormals and squares that overflow,
// at every count around a group of four and the mirror above n/2.
TEST(FFT, FloatMagnitudesMatchTheOneByOneRule) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float specials[] = {nan, inf, -inf, -0.0f, 0.0f, 1e-40f, -3e-39f, 2e20f, -1e19f};
    std::mt19937 rng(7);
    std::normal_distribution<float> value(0.0f, 3.0f);
    for (int n : {8, 16, 64}) {
        FFT<float> plan(n);
        plan.setWindow(1, 60.0f);
        plan.setSize(n);
        FFT<float>::Buffer buf(plan);
        for (int i = 0; i < n; ++i)
            buf.data[i] = i % 5 == 2 ? specials[size_t(i / 5) % std::size(specials)] : value(rng);
        const int half = n / 2;
        std::vector<float> want(static_cast<size_t>(n));
        want[0] = float(std::fabs(buf.data[0]) * plan.scale);
        for (int k = 1; k < half; ++k) {
            const float re = buf.data[k], im = buf.data[half + k];
            want[size_t(k)] = float(std::sqrt(re * re + im * im) * plan.scale);
        }
        want[size_t(half)] = float(std::fabs(buf.data[half]) * plan.scale);
        for (int k = half + 1; k < n; ++k) want[size_t(k)] = want[size_t(n - k)];
        for (int count = 1; count <= n; ++count) {
            std::vector<float> got(size_t(n) + 1, -7.0f);
            buf.magnitudes(got.data(), count);
            for (int k = 0; k < count; ++k)
                ASSERT_EQ(std::memcmp(&got[size_t(k)], &want[size_t(k)], sizeof(float)), 0)
                    << n << " " << count << " " << k << ": " << got[size_t(k)] << " vs " << want[size_t(k)];
            ASSERT_EQ(got[size_t(count)], -7.0f) << n << " " << count;
        }
    }
}

TEST(FFT, ScaledOutputs) {
    FFT<double> plan(8);
    plan.setSize(8);
    FFT<double>::Buffer buf(plan);
    for (int i = 0; i < 8; ++i) buf.data[i] = 8.0 * (i + 1);
    float out[8];
    for (float& v : out) v = 0.5f;
    buf.addScaledTo(2, out, 4);
    EXPECT_EQ(out[0], 3.5f);
    EXPECT_EQ(out[3], 6.5f);
    buf.storeScaledTo(0, out, 2);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 2.0f);

    // Any offset and length gives exactly the scalar rule, in double.
    FFT<double> big(64);
    big.setSize(64);
    FFT<double>::Buffer rec(big);
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> d(-100.0, 100.0);
    for (int i = 0; i < 64; ++i) rec.data[i] = d(rng);
    for (int index : {0, 1, 3}) {
        for (int count = 1; count <= 13; ++count) {
            std::vector<float> acc(size_t(count + 1)), put(size_t(count + 1));
            for (float& v : acc) v = float(d(rng));
            std::vector<float> start = acc;
            rec.addScaledTo(index, acc.data() + 1, count);
            rec.storeScaledTo(index, put.data() + 1, count);
            for (int i = 0; i < count; ++i) {
                const double x = rec.data[index + i];
                ASSERT_EQ(acc[size_t(i + 1)], float(big.inverseSize * x + double(start[size_t(i + 1)])));
                ASSERT_EQ(put[size_t(i + 1)], float(double(float(big.inverseSize)) * x));
            }
        }
    }
}

} // namespace

namespace {

// Forward (and for double the inverse) transform in steps of `step` units
// on the path the flag selects; returns the result bits.
template <typename T>
std::vector<T> fftRunPath(int n, bool avx, int step, bool inverse) {
    fftdetail::allowAvx(avx);
    FFT<T> plan(n);
    plan.setSize(n);
    typename FFT<T>::Buffer buf(plan);
    const std::vector<float> x = fftRandomInput(n, 41);
    buf.storeInput(0, x.data(), n);
    for (int done = 0; done < plan.totalWork; done += step) buf.advance(std::min(step, plan.totalWork - done));
    std::vector<T> out(buf.data.data(), buf.data.data() + n);
    if (inverse) {
        buf.markSpectrum();
        for (int done = 0; done < plan.totalWork; done += step)
            buf.advanceInverse(std::min(step, plan.totalWork - done));
        out.insert(out.end(), buf.data.data(), buf.data.data() + n);
    }
    fftdetail::allowAvx(true);
    return out;
}

} // namespace

// The AVX passes and the SSE2 passes give the same bits at every size,
// whole and cut into odd steps (partial groups at every level).
TEST(FFTVectorPaths, AvxAndSse2GiveIdenticalBits) {
    if (!fftdetail::avxAvailable()) GTEST_SKIP() << "no AVX on this processor: only the SSE2 path exists";
    for (int n : {4, 8, 16, 32, 64, 128, 256, 1024, 4096, 16384}) {
        for (int step : {1 << 30, 7, 1000}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " step " << step);
            const auto f0 = fftRunPath<float>(n, false, step, false), f1 = fftRunPath<float>(n, true, step, false);
            ASSERT_EQ(std::memcmp(f0.data(), f1.data(), f0.size() * sizeof(float)), 0);
            const auto d0 = fftRunPath<double>(n, false, step, true), d1 = fftRunPath<double>(n, true, step, true);
            ASSERT_EQ(std::memcmp(d0.data(), d1.data(), d0.size() * sizeof(double)), 0);
        }
    }
}

// Steps that cover several passes at once end at the stage and position of
// the SSE2 path's passes one by one, so slices keep their share of the work.
// A whole-block level's transforms come whole at every block, through the
// level's lent scratch, the inverse for the upper half: they give the bits
// of the same transforms in steps and end where those end.
TEST(FFTVectorPaths, WholeBlockTransformsAtOnceGiveTheSteppedBits) {
    if (!fftdetail::avxAvailable()) GTEST_SKIP() << "no AVX on this processor: only the stepped path exists";
    const int n = fftdetail::kWholeBlockFftSize;
    FFT<double> plan(n);
    plan.setSize(n);
    TransformScratch<double> scratch(plan), stepScratch(plan);
    for (unsigned seed : {3u, 4u}) {
        SCOPED_TRACE(seed);
        const std::vector<float> x = fftRandomInput(n, seed);
        FFT<double>::Buffer whole(plan, false), stepped(plan, false);
        for (FFT<double>::Buffer* r : {&whole, &stepped}) {
            r->upperHalfOnly = true;
            r->storeInput(0, x.data(), n);
        }
        scratch.advance(whole, plan.totalWork);
        // A part of a pass stays a part.
        stepScratch.advance(stepped, 3);
        ASSERT_EQ(stepped.stage, 1);
        for (int done = 3; done < plan.totalWork; done += 3) stepScratch.advance(stepped, 3);
        ASSERT_EQ(whole.stage, stepped.stage);
        ASSERT_EQ(0, std::memcmp(whole.data.data(), stepped.data.data(), sizeof(double) * size_t(n)));
        // Past the end nothing moves.
        scratch.advance(whole, plan.totalWork);
        ASSERT_EQ(0, std::memcmp(whole.data.data(), stepped.data.data(), sizeof(double) * size_t(n)));
        scratch.advanceInverse(whole, plan.totalWork);
        for (int done = 0; done < plan.totalWork; done += 3) stepScratch.advanceInverse(stepped, 3);
        ASSERT_EQ(whole.stage, 1);
        ASSERT_EQ(stepped.stage, 1);
        ASSERT_EQ(0,
                  std::memcmp(whole.data.data() + n / 2, stepped.data.data() + n / 2, sizeof(double) * size_t(n / 2)));
    }
}

TEST(FFTVectorPaths, StepsOverSeveralPassesEndWhereThePlainPathsDo) {
    if (!fftdetail::avxAvailable()) GTEST_SKIP() << "no AVX on this processor: only the SSE2 path exists";
    auto trace = [](int n, int step, bool avx) {
        fftdetail::allowAvx(avx);
        FFT<double> plan(n);
        plan.setSize(n);
        FFT<double>::Buffer buf(plan);
        const std::vector<float> x = fftRandomInput(n, 3);
        buf.storeInput(0, x.data(), n);
        std::vector<int> marks;
        for (int done = 0; done < plan.totalWork; done += step) {
            buf.advance(std::min(step, plan.totalWork - done));
            marks.insert(marks.end(), {buf.stage, buf.position, buf.unitsDone});
        }
        for (int done = 0; done < plan.totalWork; done += step) {
            buf.advanceInverse(std::min(step, plan.totalWork - done));
            marks.insert(marks.end(), {buf.stage, buf.position, buf.unitsDone});
        }
        fftdetail::allowAvx(true);
        return marks;
    };
    for (int n : {256, 1024, 8192}) {
        for (int step : {2 * n + 9, 3 * n, 5 * n - 8}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " step " << step);
            EXPECT_EQ(trace(n, step, false), trace(n, step, true));
        }
    }
}

namespace {
// A record that pairs levels in spread steps, as the convolution levels' do,
// forward and then inverse through a lent scratch, in steps drawn from each
// [least, most] units, against the SSE2 passes one by one.
void expectSpreadStepsGivePlainBits(int n, std::initializer_list<std::pair<int, int>> spans) {
    const std::vector<double> plain = fftRunPath<double>(n, false, 1 << 30, true);
    FFT<double> plan(n);
    plan.setSize(n);
    TransformScratch<double> scratch(plan);
    const std::vector<float> x = fftRandomInput(n, 41);
    for (const auto& [least, most] : spans) {
        SCOPED_TRACE(testing::Message() << "n " << n << " steps " << least << ".." << most);
        std::mt19937 rng(unsigned(n + most));
        std::uniform_int_distribution<int> step(least, most);
        FFT<double>::Buffer paired(plan, false);
        paired.pairLevels = true;
        paired.storeInput(0, x.data(), n);
        while (!paired.forwardComplete()) scratch.advance(paired, step(rng));
        ASSERT_EQ(0, std::memcmp(plain.data(), paired.data.data(), sizeof(double) * size_t(n)));
        paired.markSpectrum();
        while (paired.stage > 1) scratch.advanceInverse(paired, step(rng));
        ASSERT_EQ(0, std::memcmp(plain.data() + n, paired.data.data(), sizeof(double) * size_t(n)));
    }
}
} // namespace

// Records that pair levels in spread steps give the bits of the SSE2
// passes one by one, however uneven steps cut the pairs: inside groups, at
// their first butterflies and across pass boundaries.
TEST(FFTVectorPaths, PairedLevelsInUnevenStepsGiveThePlainBits) {
    if (!fftdetail::avxAvailable()) GTEST_SKIP() << "no AVX on this processor: levels are never paired";
    for (int n : {64, 512, 8192, 32768}) expectSpreadStepsGivePlainBits(n, {{1, 40}, {n / 4, n}, {1, 3 * n}});
}

// Transforms of a wide block or more run their block levels block by block
// in spread steps, with the same bits however uneven steps cut that step
// (calls too small for one block, calls ending inside a wide block, calls
// over several passes around it), with the pairs above it in both orders
// of levels (odd and even level counts).
TEST(FFTVectorPaths, BlockLevelsInUnevenStepsGiveThePlainBits) {
    if (!fftdetail::avxAvailable()) GTEST_SKIP() << "no AVX on this processor: levels never run block by block";
    for (int n : {4096, 8192, 16384, 65536}) expectSpreadStepsGivePlainBits(n, {{1, 60}, {n / 8, 2 * n}, {1, 12 * n}});
}

// A record whose inverse has only its second half read, as the convolution
// levels' outputs: in the same uneven steps as a plain record, on both paths,
// every step ends where the plain one's does and that half gets its bits.
TEST(FFTVectorPaths, UpperHalfInverseGivesThePlainBitsOfThatHalf) {
    for (bool avx : {false, true}) {
        if (avx && !fftdetail::avxAvailable()) continue;
        fftdetail::allowAvx(avx);
        for (int n : {64, 512, 4096, 8192, 65536}) {
            FFT<double> plan(n);
            plan.setSize(n);
            // One scratch each: a step may stop inside a pass.
            TransformScratch<double> scratch(plan), halfScratch(plan);
            const std::vector<float> x = fftRandomInput(n, 17);
            for (const auto& [least, most] : {std::pair{1, 60}, std::pair{n / 8, 2 * n}}) {
                SCOPED_TRACE(testing::Message() << "avx " << avx << " n " << n << " steps " << least << ".." << most);
                FFT<double>::Buffer plain(plan, false), half(plan, false);
                for (FFT<double>::Buffer* r : {&plain, &half}) {
                    r->pairLevels = n >= 8192;
                    r->storeInput(0, x.data(), n);
                    scratch.advance(*r, plan.totalWork);
                    r->markSpectrum();
                }
                half.upperHalfOnly = true;
                std::mt19937 rng(unsigned(n + most));
                std::uniform_int_distribution<int> step(least, most);
                while (plain.stage > 1) {
                    const int units = step(rng);
                    scratch.advanceInverse(plain, units);
                    halfScratch.advanceInverse(half, units);
                    ASSERT_EQ(plain.stage, half.stage);
                    ASSERT_EQ(plain.position, half.position);
                }
                ASSERT_EQ(0, std::memcmp(plain.data.data() + n / 2, half.data.data() + n / 2,
                                         sizeof(double) * size_t(n / 2)));
            }
        }
    }
    fftdetail::allowAvx(true);
}

namespace {
// The first pass (last of the inverse) cut into steps of 1 to 97 units, the
// other passes whole, against whole transforms: every cut of the first
// pass's tiles, scalar heads and tails included, writes each element once.
template <typename T>
void expectCutFirstPassGivesWholeBits(int n) {
    FFT<T> plan(n);
    plan.setSize(n);
    const std::vector<float> x = fftRandomInput(n, 23u);
    typename FFT<T>::Buffer whole(plan), cut(plan);
    fftForward(plan, whole, x);
    std::mt19937 rng{unsigned(n)};
    std::uniform_int_distribution<int> step(1, 97);
    cut.storeInput(0, x.data(), n);
    while (cut.stage == 1) cut.advance(step(rng));
    cut.advance(plan.totalWork);
    ASSERT_EQ(0, std::memcmp(whole.data.data(), cut.data.data(), sizeof(T) * size_t(n)));
    whole.advanceInverse(plan.totalWork);
    cut.advanceInverse(plan.totalWork - plan.stageCost[1]);
    ASSERT_EQ(cut.stage, 2);
    while (cut.stage > 1) cut.advanceInverse(step(rng));
    ASSERT_EQ(0, std::memcmp(whole.data.data(), cut.data.data(), sizeof(T) * size_t(n)));
}
} // namespace

// Below and from the size where the inverse's gather pairs its tiles.
TEST(FFT, FirstPassInUnevenStepsGivesTheWholeBits) {
    for (int n : {4096, 8192, 65536}) {
        SCOPED_TRACE(n);
        expectCutFirstPassGivesWholeBits<float>(n);
        expectCutFirstPassGivesWholeBits<double>(n);
    }
}

// Zeros of either sign and infinities: the edge butterflies of a group
// (k = 0, its mirror and the middle one) must give the SSE2 path's bits
// where a finite random signal cannot tell two orders of operations apart.
// The inverse also runs on the input taken as a spectrum.
TEST(FFTVectorPaths, AvxAndSse2GiveIdenticalBitsOnSignedZerosAndInfinities) {
    if (!fftdetail::avxAvailable()) GTEST_SKIP() << "no AVX on this processor: only the SSE2 path exists";
    auto run = [](int n, const std::vector<float>& x, bool avx) {
        fftdetail::allowAvx(avx);
        FFT<double> plan(n);
        plan.setSize(n);
        FFT<double>::Buffer forward(plan), inverse(plan);
        forward.storeInput(0, x.data(), n);
        forward.advance(plan.totalWork);
        inverse.storeInput(0, x.data(), n);
        inverse.markSpectrum();
        inverse.advanceInverse(plan.totalWork);
        fftdetail::allowAvx(true);
        std::vector<double> out(forward.data.data(), forward.data.data() + n);
        out.insert(out.end(), inverse.data.data(), inverse.data.data() + n);
        return out;
    };
    // Seed 4: negative zeros with positive ones every seventh element from 7
    // on and at n/2; then zeros of random signs, with three infinities from
    // seed 8 on.
    for (int n : {64, 128, 256, 512, 1024, 2048, 4096}) {
        for (unsigned seed = 4; seed <= 10; ++seed) {
            SCOPED_TRACE(testing::Message() << "n " << n << " seed " << seed);
            std::vector<float> x(static_cast<size_t>(n));
            std::mt19937 rng(seed);
            for (int i = 0; i < n; ++i) {
                const bool negative = seed == 4 ? (i % 7 != 0 || i == 0) && i != n / 2 : (rng() & 1) != 0;
                x[static_cast<size_t>(i)] = negative ? -0.0f : 0.0f;
            }
            for (int i = 0; i < (seed >= 8 ? 3 : 0); ++i) {
                const size_t at = rng() % static_cast<unsigned>(n);
                x[at] = (rng() & 1) ? INFINITY : -INFINITY;
            }
            const auto plain = run(n, x, false), avx = run(n, x, true);
            ASSERT_EQ(std::memcmp(plain.data(), avx.data(), plain.size() * sizeof(double)), 0);
        }
    }
}

// The sweep through the three lowest levels against their passes one by
// one, forward and inverse, on random values and on zeros of both signs
// mixed with infinities (the edge terms of each 16-element group), where a
// swapped operand or a lost sign shows.
TEST(FFTVectorPaths, LowLevelsInOneSweepGiveTheBitsOfTheirPasses) {
    if (!fftdetail::avxAvailable()) GTEST_SKIP() << "no AVX on this processor: the sweep never runs";
    for (int n : {64, 512, 1024, 2048}) {
        FFT<double> plan(n);
        plan.setSize(n);
        for (unsigned seed : {1u, 2u}) {
            std::mt19937 rng(seed + unsigned(n));
            std::vector<double> in(size_t(n) + 8);
            std::uniform_real_distribution<double> value(-1.0, 1.0);
            for (double& v : in) v = value(rng);
            if (seed == 2) {
                for (double& v : in) v = (rng() & 1) ? -0.0 : 0.0;
                for (int i = 0; i < 4; ++i) in[rng() % unsigned(n)] = (rng() & 1) ? INFINITY : -INFINITY;
            }
            for (bool inverse : {false, true}) {
                SCOPED_TRACE(testing::Message() << "n " << n << " seed " << seed << " inverse " << inverse);
                fftdetail::AlignedArray<double> a(n + 8), b(n + 8), swept(n + 8);
                std::copy(in.begin(), in.end(), a.data());
                const int32_t* rev = plan.bitReverse.data();
                const double* tw = plan.twiddles.data();
                for (int i = 0; i < 3; ++i) {
                    const int pass = inverse ? 3 - i : 1 + i;
                    fftdetail::runPassAvx(i % 2 ? b.data() : a.data(), i % 2 ? a.data() : b.data(), rev, tw, n, pass,
                                          inverse, 0, n);
                }
                fftdetail::runLowLevelsAvx(in.data(), swept.data(), rev, tw, n, inverse);
                ASSERT_EQ(0, std::memcmp(b.data(), swept.data(), sizeof(double) * size_t(n)));
            }
        }
    }
}

// The sweep cut into spread steps of random whole tiles, as the records of
// the block-level sizes run it, against the passes one by one: every cut
// writes each element once, and the inverse that keeps only its upper half
// writes that half's bits and nothing below it.
TEST(FFTVectorPaths, LowLevelsSweepInUnevenStepsGivesTheBitsOfItsPasses) {
    if (!fftdetail::avxAvailable()) GTEST_SKIP() << "no AVX on this processor: the sweep never runs";
    for (int n : {4096, 16384}) {
        FFT<double> plan(n);
        plan.setSize(n);
        const int32_t* rev = plan.bitReverse.data();
        const double* tw = plan.twiddles.data();
        std::mt19937 rng(static_cast<unsigned>(n));
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        std::vector<double> in(size_t(n) + 8);
        for (double& v : in) v = value(rng);
        for (const auto& [inverse, upperHalf] :
             {std::pair{false, false}, std::pair{true, false}, std::pair{true, true}}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " inverse " << inverse << " upper half " << upperHalf);
            fftdetail::AlignedArray<double> a(n + 8), b(n + 8), swept(n + 8);
            std::copy(in.begin(), in.end(), a.data());
            for (int i = 0; i < 3; ++i) {
                const int pass = inverse ? 3 - i : 1 + i;
                fftdetail::runPassAvx(i % 2 ? b.data() : a.data(), i % 2 ? a.data() : b.data(), rev, tw, n, pass,
                                      inverse, 0, n, upperHalf && pass == 1);
            }
            // The lower half must stay as it was where it is not written.
            std::fill_n(swept.data(), n, 7.0);
            if (upperHalf) std::fill_n(b.data(), n / 2, 7.0);
            std::uniform_int_distribution<int> tiles(1, 40);
            for (int from = 0; from < n;) {
                const int to = std::min(n, from + 64 * tiles(rng));
                fftdetail::runLowLevelsAvx(in.data(), swept.data(), rev, tw, n, inverse, from, to, upperHalf);
                from = to;
            }
            ASSERT_EQ(0, std::memcmp(b.data(), swept.data(), sizeof(double) * size_t(n)));
        }
    }
}

// The paired levels eight butterflies to a register against the four-lane
// loop, forward and inverse, at every pair of levels of each size, over the
// whole array and the padding past it (the spill of each group's first
// butterfly lands there): random values, and zeros of both signs with
// infinities, where the k = 0 and middle terms show a swapped operand.
TEST(FFTVectorPaths, EightLanePairedLevelsGiveTheFourLaneBits) {
    if (!fftdetail::avxAvailable() || !fftdetail::avx512Available())
        GTEST_SKIP() << "no AVX-512 on this processor: the eight-lane levels never run";
    for (int n : {64, 1024, 8192}) {
        FFT<double> plan(n);
        plan.setSize(n);
        for (unsigned seed : {1u, 2u}) {
            std::mt19937 rng(seed + unsigned(n));
            std::vector<double> in(size_t(n) + 8);
            std::uniform_real_distribution<double> value(-1.0, 1.0);
            for (double& v : in) v = value(rng);
            if (seed == 2) {
                for (double& v : in) v = (rng() & 1) ? -0.0 : 0.0;
                for (int i = 0; i < 6; ++i) in[rng() % unsigned(n)] = (rng() & 1) ? INFINITY : -INFINITY;
            }
            for (int pass = 4; 8 << (pass - 1) <= n; ++pass) {
                for (bool inverse : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << "n " << n << " seed " << seed << " pass " << pass << " inverse " << inverse);
                    fftdetail::AlignedArray<double> four(n + 8), eight(n + 8);
                    std::fill_n(four.data(), n + 8, 7.0);
                    std::fill_n(eight.data(), n + 8, 7.0);
                    const double* tw = plan.twiddles.data() + 8 * ((1 << (pass - 3)) - 1);
                    fftdetail::runTwoLevelsAvx(in.data(), four.data(), plan.twiddles.data(), pass, inverse, 0, n);
                    const int q = 1 << (pass - 1);
                    if (inverse)
                        fftdetail::inverseTwoLevelsAvx512(in.data(), eight.data(), tw, q, 0, n);
                    else
                        fftdetail::forwardTwoLevelsAvx512(in.data(), eight.data(), tw, q, 0, n);
                    ASSERT_EQ(0, std::memcmp(four.data(), eight.data(), sizeof(double) * size_t(n + 8)));
                }
            }
        }
    }
}

// Transforms with AVX-512 active take its levels (the fixed 1024-point
// passes, the sweeps of passes 1 to 3, the block levels, single passes cut
// anywhere by uneven steps, the pairs above the block levels) and give the
// bits they give without it.
TEST(FFTVectorPaths, TransformsGiveTheSameBitsWithAndWithoutAvx512) {
    if (!fftdetail::avxAvailable() || !fftdetail::avx512Available())
        GTEST_SKIP() << "no AVX-512 on this processor: the eight-lane levels never run";
    auto run = [](int n, bool wide, bool paired) {
        fftdetail::allowAvx512(wide);
        FFT<double> plan(n);
        plan.setSize(n);
        TransformScratch<double> scratch(plan);
        FFT<double>::Buffer buf(plan, false);
        buf.pairLevels = paired;
        const std::vector<float> x = fftRandomInput(n, 17);
        buf.storeInput(0, x.data(), n);
        std::mt19937 rng(static_cast<unsigned>(n));
        std::uniform_int_distribution<int> step(1, 3 * n);
        while (!buf.forwardComplete()) scratch.advance(buf, step(rng));
        std::vector<double> out(buf.data.data(), buf.data.data() + n);
        buf.markSpectrum();
        while (buf.stage > 1) scratch.advanceInverse(buf, step(rng));
        out.insert(out.end(), buf.data.data(), buf.data.data() + n);
        fftdetail::allowAvx512(true);
        return out;
    };
    for (int n : {1024, 8192, 32768}) {
        for (bool paired : {false, true}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " paired " << paired);
            const auto four = run(n, false, paired), eight = run(n, true, paired);
            ASSERT_EQ(0, std::memcmp(four.data(), eight.data(), four.size() * sizeof(double)));
        }
    }
}

// Instances building the same configuration at once, on their own threads:
// every request of one size and window gets the one plan, which transforms
// from both threads exactly as a plan of one's own; the plan goes once
// nobody holds it.
TEST(FFTSharedPlan, OnePlanPerSizeAndWindowForEveryThread) {
    struct Case {
        int size;
        int window;
        double parameter;
    };
    const Case cases[] = {{1024, 0, 60.0}, {4096, 2, 60.0}, {4096, 0, 60.0}};
    constexpr int kThreads = 2;
    std::vector<std::shared_ptr<FFT<double>>> got[kThreads];
    std::vector<std::vector<double>> spectra[kThreads];
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < 20; ++round)
                    for (const Case& c : cases) {
                        std::shared_ptr<FFT<double>> plan = sharedFftPlan(c.size, c.window, c.parameter);
                        if (round > 0) continue;
                        FFT<double>::Buffer buffer(*plan);
                        const std::vector<float> x = fftRandomInput(c.size, 9);
                        buffer.loadInput(0, x.data(), c.size);
                        buffer.advance(plan->totalWork);
                        spectra[t].emplace_back(buffer.data.data(), buffer.data.data() + c.size);
                        got[t].push_back(std::move(plan));
                    }
            });
        for (std::thread& t : threads) t.join();
    }
    std::vector<std::weak_ptr<FFT<double>>> watched;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.size * 10 + c.window);
        EXPECT_EQ(got[0][i].get(), got[1][i].get());
        for (size_t j = 0; j < i; ++j) EXPECT_NE(got[0][i].get(), got[0][j].get());
        FFT<double> own(c.size);
        own.setWindow(c.window, c.parameter);
        own.setSize(c.size);
        FFT<double>::Buffer buffer(own);
        const std::vector<float> x = fftRandomInput(c.size, 9);
        buffer.loadInput(0, x.data(), c.size);
        buffer.advance(own.totalWork);
        for (int t = 0; t < kThreads; ++t)
            ASSERT_EQ(0, std::memcmp(buffer.data.data(), spectra[t][i].data(), sizeof(double) * size_t(c.size)));
        watched.push_back(got[0][i]);
    }
    for (auto& list : got) list.clear();
    for (auto& w : watched) EXPECT_TRUE(w.expired());
}
