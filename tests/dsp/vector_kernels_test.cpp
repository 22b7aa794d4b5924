// Shared sample-array kernels against plain reference computations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "base/aligned_buffer.h"
#include "dsp/cpu_features.h"
#include "dsp/vector_kernels.h"

namespace {

TEST(VectorKernelsTest, MagnitudeToDecibels) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float in[] = {1.0f, 0.5f, 0.0f, 1e-8f, -2.0f, 1e-9f, 1e-12f, nan, 1e6f, 3.0e-5f, -0.0f, 0.70710677f};
    const double want[] = {0.0,    -6.0206, -180.0, -160.0,   6.0206, -180.0,
                           -180.0, -180.0,  120.0,  -90.4576, -180.0, -3.0103};
    AlignedBuffer<float> buf(12);
    std::copy(std::begin(in), std::end(in), buf.data);
    magnitudeToDecibels(buf.data, buf.data, 12); // in place
    // Single-precision log: within 1e-4 dB; the given figures are rounded to 1e-4.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(buf.data[i], want[i], 2e-4) << in[i];

    // Against double precision over many decades.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> exponent(-9.5f, 8.0f);
    AlignedBuffer<float> src(1000), dst(1000);
    for (int i = 0; i < 1000; ++i) src.data[i] = std::pow(10.0f, exponent(rng)) * (i % 2 ? -1.0f : 1.0f);
    magnitudeToDecibels(src.data, dst.data, 999);
    for (int i = 0; i < 999; ++i) {
        const double ref = std::max(20.0 * std::log10(std::max(std::fabs(double(src.data[i])), 1e-10)), -180.0);
        ASSERT_NEAR(dst.data[i], ref, 1e-4) << src.data[i];
    }
}

// The AVX form must give the SSE2 form's bits, specials and odd counts included.
TEST(VectorKernelsTest, MagnitudeToDecibelsAvxMatchesSse2) {
    if (!cpuHasAvx()) GTEST_SKIP() << "no AVX on this processor";
    const float specials[] = {0.0f,
                              -0.0f,
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::denorm_min(),
                              1.17549435e-38f,
                              1e-10f,
                              0.70710677f,
                              0.70710683f,
                              1.0f,
                              std::numeric_limits<float>::max()};
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> exponent(-40.0f, 38.0f);
    AlignedBuffer<float> src(1040), avx(1040), sse(1040);
    for (int i = 0; i < 1040; ++i)
        src.data[i] = i < 12 ? specials[i] : std::pow(10.0f, exponent(rng)) * (i % 3 ? 1.0f : -1.0f);
    for (const int32_t offset : {0, 1, 3})
        for (const int32_t n : {1, 7, 8, 13, 999, 1024}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", n " << n);
            vectordetail::allowAvx(false);
            magnitudeToDecibels(src.data + offset, sse.data + offset, n);
            vectordetail::allowAvx(true);
            magnitudeToDecibels(src.data + offset, avx.data + offset, n);
            EXPECT_EQ(std::memcmp(avx.data + offset, sse.data + offset, size_t((n + 3) & ~3) * sizeof(float)), 0);
        }
}

// The plain form, point by point.
float pullPowerTowardPlain(float p, float q, float amount) {
    float s = 1.0f - amount;
    if (p < q) {
        if (!(s > 0.0f)) return q;
        s = 1.0f / s;
    }
    return std::clamp(s * s * p, std::min(p, q), std::max(p, q));
}

// Both vector forms give the plain form's bits: powers above and below
// their bound, equal ones, amounts that reach or pass the whole way.
TEST(VectorKernelsTest, PullPowersTowardMatchesThePlainForm) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> power(0.0f, 4.0f), amount(-0.2f, 1.2f);
    constexpr int32_t kPullPoints = 203;
    std::vector<float> P(kPullPoints), Q(kPullPoints), amounts(kPullPoints);
    for (int32_t i = 0; i < kPullPoints; ++i) {
        P[size_t(i)] = power(rng);
        Q[size_t(i)] = i % 7 == 0 ? P[size_t(i)] : power(rng);
        amounts[size_t(i)] = i % 11 == 0 ? 1.0f : amount(rng);
    }
    for (const bool avx : {false, true}) {
        if (avx && !cpuHasAvx()) continue;
        SCOPED_TRACE(avx ? "AVX" : "SSE2");
        vectordetail::allowAvx(avx);
        std::vector<float> out = P;
        const int32_t done = pullPowersToward(out.data(), Q.data(), amounts.data(), kPullPoints);
        EXPECT_EQ(done, kPullPoints / 4 * 4);
        for (int32_t i = 0; i < kPullPoints; ++i) {
            const size_t j = size_t(i);
            const float want = i < done ? pullPowerTowardPlain(P[j], Q[j], amounts[j]) : P[j];
            ASSERT_EQ(std::memcmp(&out[j], &want, sizeof(float)), 0) << i << ": " << out[j] << " vs " << want;
        }
    }
    vectordetail::allowAvx(true);
}

// The one-pass forms: stored or multiplied into a product, both give the
// plain form's bits (times the product's old value); with zero amounts the
// kept form gives what the pull gives, specials and denormals included.
TEST(VectorKernelsTest, PullAndKeepIntoAProductMatchThePlainForm) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> power(0.0f, 4.0f), amount(-0.2f, 1.2f);
    constexpr int32_t kIntoPoints = 205;
    const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    std::vector<float> P(kIntoPoints), Q(kIntoPoints), amounts(kIntoPoints), zeros(kIntoPoints, 0.0f),
        product(kIntoPoints);
    for (int32_t i = 0; i < kIntoPoints; ++i) {
        const size_t j = size_t(i);
        P[j] = i < 5 ? specials[j] : power(rng);
        Q[j] = i % 7 == 0 ? P[j] : power(rng);
        amounts[j] = i % 11 == 0 ? 1.0f : amount(rng);
        product[j] = i % 13 == 0 ? 0.0f : power(rng);
    }
    const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; };
    for (const bool avx : {false, true}) {
        if (avx && !cpuHasAvx()) continue;
        vectordetail::allowAvx(avx);
        for (const bool multiply : {false, true}) {
            SCOPED_TRACE(testing::Message() << (avx ? "AVX" : "SSE2") << (multiply ? ", multiplied" : ", stored"));
            std::vector<float> pulled = product, kept = product;
            const int32_t done =
                pullPowersInto(P.data(), Q.data(), amounts.data(), pulled.data(), kIntoPoints, multiply);
            EXPECT_EQ(done, kIntoPoints / 4 * 4);
            EXPECT_EQ(keepPowersInto(P.data(), kept.data(), kIntoPoints, multiply), done);
            for (int32_t i = 0; i < kIntoPoints; ++i) {
                const size_t j = size_t(i);
                const float v = pullPowerTowardPlain(P[j], Q[j], amounts[j]);
                const float z = pullPowerTowardPlain(P[j], Q[j], zeros[j]);
                const float want = i >= done ? product[j] : (multiply ? product[j] * v : v);
                const float wantKept = i >= done ? product[j] : (multiply ? product[j] * z : z);
                ASSERT_TRUE(same(pulled[j], want)) << i << ": " << pulled[j] << " vs " << want;
                ASSERT_TRUE(same(kept[j], wantKept)) << i << ": " << kept[j] << " vs " << wantKept;
            }
        }
    }
    vectordetail::allowAvx(true);
}

// Sixteen lanes give the eight-lane form's bits, stored or multiplied into a
// product: specials in every role, random powers and amounts, and lengths
// that leave eight-lane and four-lane tails.
TEST(VectorKernelsTest, PullPowersIntoSixteenLanesGiveTheEightLaneBits) {
    if (!cpuHasAvx() || !cpuHasAvx512vl()) GTEST_SKIP() << "no AVX-512 on this processor";
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> power(0.0f, 4.0f), amount(-0.2f, 1.2f);
    const float specials[] = {0.0f,
                              -0.0f,
                              std::numeric_limits<float>::denorm_min(),
                              1.0f,
                              std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    constexpr int32_t kPoints = 1000;
    std::vector<float> P(kPoints), Q(kPoints), amounts(kPoints), product(kPoints);
    for (int32_t i = 0; i < kPoints; ++i) {
        const size_t j = size_t(i);
        P[j] = i % 5 == 0 ? specials[(j / 5) % 6] : power(rng);
        Q[j] = i % 7 == 0 ? P[j] : (i % 9 == 0 ? specials[(j / 9) % 6] : power(rng));
        amounts[j] = i % 11 == 0 ? specials[(j / 11) % 6] : (i % 4 == 0 ? 1.0f : amount(rng));
        product[j] = i % 13 == 0 ? 0.0f : power(rng);
    }
    for (const int32_t n : {16, 31, 203, kPoints})
        for (const bool multiply : {false, true}) {
            SCOPED_TRACE(testing::Message() << "n " << n << (multiply ? ", multiplied" : ", stored"));
            std::vector<float> eight = product, sixteen = product;
            vectordetail::allowAvx512(false);
            const int32_t done = pullPowersInto(P.data(), Q.data(), amounts.data(), eight.data(), n, multiply);
            vectordetail::allowAvx512(true);
            EXPECT_EQ(pullPowersInto(P.data(), Q.data(), amounts.data(), sixteen.data(), n, multiply), done);
            ASSERT_EQ(std::memcmp(eight.data(), sixteen.data(), eight.size() * sizeof(float)), 0);
        }
}

// The eight-lane bin maximum equals the largest weighted value taken one by
// one, NaN values passed over, a NaN start kept.
TEST(VectorKernelsTest, ShoulderPeakMatchesTheValuesTakenOneByOne) {
    if (!cpuHasAvx()) GTEST_SKIP() << "no AVX on this processor";
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> magnitude(0.0f, 2.0f);
    constexpr int32_t kPeakPoints = 90;
    std::vector<float> lf(kPeakPoints), x(kPeakPoints);
    for (int32_t i = 0; i < kPeakPoints; ++i) {
        lf[size_t(i)] = 9.0f + 0.01f * float(i);
        x[size_t(i)] = i == 17 ? std::numeric_limits<float>::quiet_NaN() : magnitude(rng);
    }
    const float a = 9.3f, width = 0.25f;
    const auto weightOf = [&](float t) {
        if (t < 0.0f) return std::sqrt(std::max(t + 1.0f, 0.0f));
        if (t > 1.0f) return std::sqrt(std::max(2.0f - t, 0.0f));
        return 1.0f;
    };
    for (const float start : {0.0f, 1.5f, std::numeric_limits<float>::quiet_NaN()})
        for (const int32_t n : {7, 8, 13, 64, kPeakPoints}) {
            SCOPED_TRACE(testing::Message() << "start " << start << ", n " << n);
            float want = start;
            const int32_t done = n / 8 * 8;
            for (int32_t k = 0; k < done; ++k)
                want = std::max(want, weightOf((lf[size_t(k)] - a) / width) * x[size_t(k)]);
            float peak = start;
            EXPECT_EQ(vectordetail::shoulderPeakAvx(lf.data(), x.data(), n, a, width, &peak), done);
            EXPECT_EQ(std::memcmp(&peak, &want, sizeof(float)), 0) << peak << " vs " << want;
        }
    // The largest weighted value lies inside the range read: a maximum of
    // the wrong values cannot pass unnoticed.
    float peak = 0.0f;
    vectordetail::shoulderPeakAvx(lf.data(), x.data(), kPeakPoints, a, width, &peak);
    EXPECT_GT(peak, 1.5f);
}

// Per range, the largest weighted value equals the one taken one by one
// from -inf: every length up to past two groups of eight (the masked last
// group included), overlapping ranges, NaN products passed over, a range of
// NaN products left at -inf. Values and weights just past each range are
// the largest of all, so reading one too many shows.
TEST(VectorKernelsTest, WeightedRangePeaksMatchTheValuesTakenOneByOne) {
    if (!cpuHasAvx()) GTEST_SKIP() << "no AVX on this processor";
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> magnitude(0.0f, 1.0f);
    std::vector<float> x(64);
    for (size_t k = 0; k < x.size(); ++k)
        x[k] = k % 13 == 4 ? nan : k % 7 == 0 ? 0.0f : k % 17 == 9 ? inf : magnitude(rng);
    int32_t ranges[22][2];
    std::vector<float> w;
    for (int32_t i = 0; i < 21; ++i) {
        ranges[i][0] = (5 * i) % 23;
        ranges[i][1] = ranges[i][0] + i; // i + 1 values
        for (int32_t k = ranges[i][0]; k <= ranges[i][1]; ++k)
            w.push_back(x[size_t(k)] == inf ? 0.0f : 0.25f + magnitude(rng)); // inf x 0: a NaN product
    }
    // Only NaN products.
    ranges[21][0] = ranges[21][1] = 4;
    w.push_back(1.0f);
    const size_t used = w.size();
    w.resize(used + 8, 1e6f);
    float peaks[22];
    for (int32_t i = 0; i < 21; ++i) {
        // The value after this range only, for this run: the largest there is.
        std::vector<float> v = x;
        v[size_t(ranges[i][1] + 1)] = 1e6f;
        vectordetail::weightedRangePeaksAvx(w.data(), v.data(), ranges, 22, peaks);
        float want = -inf;
        size_t at = 0;
        for (int32_t r = 0; r < i; ++r) at += size_t(ranges[r][1] - ranges[r][0] + 1);
        for (int32_t k = ranges[i][0]; k <= ranges[i][1]; ++k) want = std::max(want, w[at++] * v[size_t(k)]);
        EXPECT_EQ(std::memcmp(&peaks[i], &want, sizeof(float)), 0) << i << ": " << peaks[i] << " vs " << want;
        // Two spectra in one pass: each gets its own peaks, bit for bit.
        float alone[22], first[22], second[22];
        vectordetail::weightedRangePeaksAvx(w.data(), x.data(), ranges, 22, alone);
        vectordetail::weightedRangePeaksPairAvx(w.data(), x.data(), v.data(), ranges, 22, first, second);
        EXPECT_EQ(std::memcmp(first, alone, sizeof alone), 0) << i;
        EXPECT_EQ(std::memcmp(second, peaks, sizeof peaks), 0) << i;
    }
    EXPECT_EQ(peaks[21], -inf);
}

// A spectral analyzer's step per bin, as its one-by-one form takes it.
float stepReductionPlain(float peak, float weight, float norm, float T, float D, float attack, float release, float r) {
    const float y = peak * weight * norm;
    const float target = 1.0f - std::max(T / std::max(y, T), D);
    const float step = target > r ? attack : release;
    return std::isnan(step) ? target : r + step * (target - r);
}

// Sixteen bins a step give each bin the one-by-one bits: every count from one
// bin to past two groups (the masked last group included), rising and falling
// bins, NaN steps (a jump to the target), NaN and infinite levels. The bins
// past the count keep their values.
TEST(VectorKernelsTest, ReductionStepsMatchTheOneByOneForm) {
    if (!vectordetail::avx512Active()) GTEST_SKIP() << "no AVX-512 on this processor";
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), level(0.0f, 3.0f);
    constexpr int32_t kBins = 40;
    std::vector<float> peaks(kBins), weights(kBins), attack(kBins), release(kBins), start(kBins);
    for (int32_t i = 0; i < kBins; ++i) {
        const size_t j = size_t(i);
        peaks[j] = i % 13 == 3 ? nan : i % 17 == 5 ? inf : level(rng);
        weights[j] = i % 11 == 7 ? 0.0f : unit(rng);
        attack[j] = i % 7 == 2 ? nan : unit(rng);
        release[j] = i % 9 == 4 ? nan : unit(rng);
        start[j] = unit(rng);
    }
    const float norm = 1.3f, T = 0.4f, D = 0.25f;
    const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; };
    int32_t moved = 0;
    for (int32_t n = 1; n <= kBins; ++n) {
        std::vector<float> r = start;
        vectordetail::stepReductionsAvx512(peaks.data(), weights.data(), norm, T, D, attack.data(), release.data(),
                                           r.data(), n);
        for (int32_t i = 0; i < kBins; ++i) {
            const size_t j = size_t(i);
            const float want =
                i < n ? stepReductionPlain(peaks[j], weights[j], norm, T, D, attack[j], release[j], start[j])
                      : start[j];
            ASSERT_TRUE(same(r[j], want)) << n << " " << i << ": " << r[j] << " vs " << want;
            moved += i < n && r[j] != start[j];
        }
    }
    EXPECT_GT(moved, kBins * kBins / 4);
}

TEST(VectorKernelsTest, FirstDeviation) {
    AlignedBuffer<float> buf(40);
    const float tol = 1.1920929e-7f;
    for (int offset = 0; offset < 4; ++offset) { // every alignment of the start
        SCOPED_TRACE(offset);
        float* v = buf.data + offset;
        const int32_t count = 33;
        std::fill(buf.data, buf.data + 40, 0.75f);
        EXPECT_EQ(firstDeviation(v, count, v[0], tol), count);
        v[count] = 9.0f; // past the count: read but not reported
        EXPECT_EQ(firstDeviation(v, count, v[0], tol), count);
        v[count - 1] = 0.75f + 2.5e-7f;
        EXPECT_EQ(firstDeviation(v, count, v[0], tol), count - 1);
        v[5] = std::numeric_limits<float>::quiet_NaN();
        v[6] = 0.0f;
        EXPECT_EQ(firstDeviation(v, count, 0.75f, tol), 5);
        v[1] = 0.75f + 1e-7f; // within tolerance
        EXPECT_EQ(firstDeviation(v, count, 0.75f, tol), 5);
        EXPECT_EQ(firstDeviation(v, 0, 0.75f, tol), 0);
    }
}

// y[i] = sum h[j] x[i-j] in double.
std::vector<double> directFir(const float* x, int32_t count, const float* h, int32_t n) {
    std::vector<double> y(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        for (int32_t j = 0; j < n; ++j) y[static_cast<size_t>(i)] += double(h[j]) * x[i - j];
    return y;
}

TEST(VectorKernelsTest, FirFilterMatchesTheDirectSum) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const int32_t history = 64;
    AlignedBuffer<float> x(history + 256 + 4), y(260), h(64);
    for (int i = 0; i < x.size; ++i) x.data[i] = u(rng);
    const float* start = x.data + history;

    // h = (1) copies, h = (0, 1) delays by one sample reading x[-1].
    const float one[] = {1.0f}, delayOne[] = {0.0f, 1.0f};
    firFilter(start, y.data, 37, one, 1);
    for (int i = 0; i < 37; ++i) ASSERT_EQ(y.data[i], start[i]);
    firFilter(start, y.data, 37, delayOne, 2);
    for (int i = 0; i < 37; ++i) ASSERT_EQ(y.data[i], start[i - 1]);

    for (int32_t taps : {3, 8, 9, 16, 23, 33}) {
        for (int i = 0; i < 64; ++i) h.data[i] = i < taps ? u(rng) : 0.0f;
        const int32_t count = 253;
        const std::vector<double> want = directFir(start, count, h.data, taps);
        // Rounding grows with the number of terms: taps ulps of the sum of |terms| (each below 1).
        const double tol = taps * 1.2e-7 * taps;
        firFilter(start, y.data, count, h.data, taps);
        for (int32_t i = 0; i < count; ++i)
            ASSERT_NEAR(y.data[i], want[static_cast<size_t>(i)], tol) << taps << " " << i;
        // Aligned path (taps zero-padded to four, history covers them).
        std::fill(y.data, y.data + 260, 0.0f);
        firFilterAligned(start, y.data, count, h.data, taps);
        for (int32_t i = 0; i < count; ++i)
            ASSERT_NEAR(y.data[i], want[static_cast<size_t>(i)], tol) << taps << " " << i;
        // Unaligned output falls back to the plain filter.
        firFilterAligned(start, y.data + 1, count, h.data, taps);
        for (int32_t i = 0; i < count; ++i) ASSERT_NEAR(y.data[i + 1], want[static_cast<size_t>(i)], tol) << i;
    }
}

TEST(VectorKernelsTest, MultiplyAdd) {
    AlignedBuffer<float> a(2048), b(2048), out(2048);
    for (int i = 0; i < 2048; ++i) {
        a.data[i] = static_cast<float>(i);
        b.data[i] = static_cast<float>(3 * i) + 0.5f;
    }
    multiplyAdd(a.data, 0.0f, b.data, out.data); // x = 0 copies b
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(out.data[i], b.data[i]);
    multiplyAdd(a.data, 2.0f, b.data, b.data); // in place on b
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(b.data[i], static_cast<float>(5 * i) + 0.5f);

    // Counted form: n rounded up to four, in place on a.
    AlignedBuffer<float> c(12), d(12);
    for (int i = 0; i < 12; ++i) {
        c.data[i] = 1.0f;
        d.data[i] = static_cast<float>(i);
    }
    multiplyAdd(-1.5f, c.data, d.data, c.data, 6);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c.data[i], static_cast<float>(i) - 1.5f) << i;
    EXPECT_EQ(c.data[8], 1.0f);
}

// One infinite or NaN value anywhere among finite ones (denormals, signed
// zeros, the largest floats) is found by both forms, at every position of
// lengths around the vector widths.
TEST(VectorKernelsTest, AllFiniteFindsEachNonFiniteValue) {
    const float finite[] = {0.0f,
                            -0.0f,
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max(),
                            1.5f};
    const float bad[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()};
    for (const bool avx : {false, true}) {
        if (avx && !cpuHasAvx()) continue;
        vectordetail::allowAvx(avx);
        for (const int32_t n : {0, 1, 7, 8, 9, 16, 23, 256}) {
            std::vector<float> x(size_t(n) + 1);
            for (int32_t i = 0; i <= n; ++i) x[size_t(i)] = finite[size_t(i) % std::size(finite)];
            // The value past the end is never read.
            x[size_t(n)] = bad[0];
            ASSERT_TRUE(allFinite(x.data(), n)) << (avx ? "AVX " : "SSE2 ") << n;
            for (int32_t at = 0; at < n; ++at)
                for (const float b : bad) {
                    std::vector<float> y = x;
                    y[size_t(at)] = b;
                    ASSERT_FALSE(allFinite(y.data(), n)) << (avx ? "AVX " : "SSE2 ") << n << " at " << at;
                }
        }
    }
    vectordetail::allowAvx(true);
}

} // namespace
