/*
 * SSE2 kernels for filtering, spectrum arithmetic and sample conversion. Where a kernel has a
 * wider AVX or AVX-512 routine, that runs first if active, reports how many values it did, and the
 * loop here carries on from there. Counts that are not a multiple of four are treated differently:
 * some kernels finish one by one, some round the count up and so touch up to three values more,
 * and the power kernels stop short and return the number done. Two process-wide switches decide
 * which wide routines may run.
 */
#include "dsp/vector_kernels.h"

#include <atomic>
#include <cstring>

#include <emmintrin.h>

#include "dsp/cpu_features.h"
#include "dsp/log_series.h"

namespace {

constexpr int32_t kSpectrumValues = 2048;

int32_t kernelRoundUp4(int32_t n) { return (n + 3) & ~3; }

bool aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

// Natural logarithm with the single-precision Cephes polynomial, four lanes.
__m128 log4(__m128 m) {
    // Split into mantissa f in [0.5, 1) and exponent e.
    const __m128i bits = _mm_castps_si128(m);
    // Valid for positive normal floats: the shift would take a sign bit along, and a denormal has
    // no exponent to read. For m = 1 this gives e = 1 and f = 0.5; f is below sqrt(1/2), so u = 0
    // and ef = 0, and the logarithm is exactly 0.
    __m128i e = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(126));
    __m128 f = _mm_or_ps(_mm_and_ps(m, _mm_castsi128_ps(_mm_set1_epi32(0x807FFFFF))), _mm_set1_ps(0.5f));
    __m128 ef = _mm_cvtepi32_ps(e);
    // Below sqrt(1/2) use 2f - 1 and e - 1, else f - 1.
    const __m128 small = _mm_cmplt_ps(f, _mm_set1_ps(0.70710677f));
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 u = _mm_sub_ps(_mm_add_ps(f, _mm_and_ps(f, small)), one);
    ef = _mm_sub_ps(ef, _mm_and_ps(one, small));
    const __m128 z = _mm_mul_ps(u, u);
    __m128 p = _mm_set1_ps(logseries::kCoefficients[0]);
    for (int j = 1; j < logseries::kTerms; ++j)
        p = _mm_add_ps(_mm_mul_ps(p, u), _mm_set1_ps(logseries::kCoefficients[j]));
    __m128 y = _mm_mul_ps(_mm_mul_ps(p, u), z);
    // ln 2 is added in two parts, the low one while the sum is still small, so that its bits are
    // not lost against the high part.
    y = _mm_add_ps(y, _mm_mul_ps(ef, _mm_set1_ps(logseries::kLn2Low)));
    y = _mm_sub_ps(y, _mm_mul_ps(z, _mm_set1_ps(0.5f)));
    u = _mm_add_ps(u, y);
    return _mm_add_ps(u, _mm_mul_ps(ef, _mm_set1_ps(logseries::kLn2High)));
}

std::atomic<bool> avxAllowed{true};
std::atomic<bool> avx512Allowed{true};

} // namespace

namespace vectordetail {
void allowAvx(bool allowed) { avxAllowed.store(allowed, std::memory_order_relaxed); }
bool avxActive() { return avxAllowed.load(std::memory_order_relaxed) && cpuHasAvx(); }
void allowAvx512(bool allowed) { avx512Allowed.store(allowed, std::memory_order_relaxed); }
// AVX-512 also needs the AVX switch, so allowAvx(false) turns off both.
bool avx512Active() { return avxActive() && avx512Allowed.load(std::memory_order_relaxed) && cpuHasAvx512vl(); }
} // namespace vectordetail

void firFilter(const float* x, float* y, int32_t count, const float* h, int32_t n) {
    // y[i] is the sum of h[j] * x[i - j]: x must be preceded by n - 1 samples, n must be at least
    // 1, and y must not overlap x, because earlier inputs are read again. With n = 20, taps 1 to
    // 16 go through the vector loop and 17 to 19 through the scalar one.
    for (int32_t i = 0; i < count; ++i) {
        const float* xi = x + i;
        float acc = h[0] * xi[0];
        int32_t j = 1;
        // Eight taps per step in two vector lanes, then the rest one by one.
        if (j + 8 <= n) {
            __m128 s0 = _mm_setzero_ps();
            __m128 s1 = _mm_setzero_ps();
            for (; j + 8 <= n; j += 8) {
                // Taps j..j+7 meet x[i-j-7..i-j], read forwards and reversed.
                const __m128 xa = _mm_loadu_ps(xi - j - 3);
                const __m128 xb = _mm_loadu_ps(xi - j - 7);
                const __m128 ha = _mm_shuffle_ps(_mm_loadu_ps(h + j), _mm_loadu_ps(h + j), _MM_SHUFFLE(0, 1, 2, 3));
                const __m128 hb =
                    _mm_shuffle_ps(_mm_loadu_ps(h + j + 4), _mm_loadu_ps(h + j + 4), _MM_SHUFFLE(0, 1, 2, 3));
                s0 = _mm_add_ps(s0, _mm_mul_ps(xa, ha));
                s1 = _mm_add_ps(s1, _mm_mul_ps(xb, hb));
            }
            __m128 s = _mm_add_ps(s0, s1);
            s = _mm_add_ps(s, _mm_movehl_ps(s, s));
            s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
            acc += _mm_cvtss_f32(s);
        }
        for (; j < n; ++j) acc += h[j] * xi[-j];
        y[i] = acc;
    }
}

void firFilterAligned(const float* x, float* y, int32_t count, const float* h, int32_t n) {
    if (!aligned16(x) || !aligned16(y)) {
        firFilter(x, y, count, h, n);
        return;
    }
    // Both counts are rounded up: count = 6 and n = 5 write 8 outputs and use h[0] to h[7]. So y
    // needs that room, h needs zeros after its last tap to give the same result as firFilter, and
    // x must reach back 7 samples.
    const int32_t outs = kernelRoundUp4(count);
    const int32_t taps = kernelRoundUp4(n);
    for (int32_t i = 0; i < outs; i += 4) {
        // Outputs i..i+3; tap j multiplies x[i-j .. i+3-j].
        __m128 acc = _mm_setzero_ps();
        for (int32_t j = 0; j < taps; j += 4) {
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(h[j]), _mm_loadu_ps(x + i - j)));
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(h[j + 1]), _mm_loadu_ps(x + i - j - 1)));
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(h[j + 2]), _mm_loadu_ps(x + i - j - 2)));
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(h[j + 3]), _mm_loadu_ps(x + i - j - 3)));
        }
        _mm_store_ps(y + i, acc);
    }
}

void multiplyAdd(const float* a, float x, const float* b, float* out) { multiplyAdd(x, a, b, out, kSpectrumValues); }

void multiplyAdd(float x, const float* a, const float* b, float* out, int32_t n) {
    const __m128 xv = _mm_set1_ps(x);
    const int32_t m = kernelRoundUp4(n);
    // Each group is loaded before it is stored, so out may alias a or b.
    for (int32_t i = 0; i < m; i += 4)
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_mul_ps(xv, _mm_loadu_ps(a + i)), _mm_loadu_ps(b + i)));
}

void magnitudeToDecibels(const float* src, float* dst, int32_t n) {
    const int32_t m = kernelRoundUp4(n);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    // A magnitude of 1e-10 would be -200 dB, so for silence the later limit of -180 dB decides the
    // result.
    const __m128 floorMag = _mm_set1_ps(1e-10f);
    const __m128 floorDb = _mm_set1_ps(-180.0f);
    const __m128 scale = _mm_set1_ps(8.685889f); // 20 / ln 10
    int32_t i = vectordetail::avx512Active() ? vectordetail::magnitudeToDecibelsAvx512(src, dst, m) : 0;
    if (vectordetail::avxActive()) i += vectordetail::magnitudeToDecibelsAvx(src + i, dst + i, m - i);
    for (; i < m; i += 4) {
        // max with the floor as the first operand turns NaN into the floor.
        const __m128 mag =
            _mm_max_ps(_mm_max_ps(_mm_and_ps(_mm_loadu_ps(src + i), absMask), floorMag), _mm_set1_ps(1.1754944e-38f));
        _mm_storeu_ps(dst + i, _mm_max_ps(_mm_mul_ps(log4(mag), scale), floorDb));
    }
}

int32_t pullPowersToward(float* P, const float* Q, const float* amounts, int32_t n) {
    return pullPowersInto(P, Q, amounts, P, n, false);
}

int32_t pullPowersInto(const float* P, const float* Q, const float* amounts, float* out, int32_t n, bool multiply) {
    // The masks stand in for the branches of the plain form.
    const auto select = [](__m128 m, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); };
    const __m128 unit = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    int32_t k = vectordetail::avx512Active() ? vectordetail::pullPowersIntoAvx512(P, Q, amounts, out, n, multiply) : 0;
    if (vectordetail::avxActive())
        k += vectordetail::pullPowersIntoAvx(P + k, Q + k, amounts + k, out + k, n - k, multiply);
    for (; k + 4 <= n; k += 4) {
        const __m128 p = _mm_loadu_ps(P + k), q = _mm_loadu_ps(Q + k);
        const __m128 s = _mm_sub_ps(unit, _mm_loadu_ps(amounts + k));
        const __m128 below = _mm_cmplt_ps(p, q);
        // Where p is below q and the amount is 1 or more, 1 / s is infinite or negative; this mask
        // replaces such a lane by q, so the quotient does not reach the output.
        const __m128 full = _mm_andnot_ps(_mm_cmpgt_ps(s, zero), below);
        const __m128 f = select(below, _mm_div_ps(unit, s), s);
        const __m128 v = _mm_mul_ps(_mm_mul_ps(f, f), p);
        const __m128 lo = select(_mm_cmplt_ps(q, p), q, p), hi = select(below, q, p);
        // Limiting v to the range between p and q stops the pull at its target. With p = 1 and q =
        // 4 an amount of 0.25 gives (1 / 0.75)^2 = 1.78, 0.5 gives 4, and 0.75 gives 16, which is
        // cut to 4.
        const __m128 c = select(_mm_cmplt_ps(v, lo), lo, select(_mm_cmplt_ps(hi, v), hi, v));
        const __m128 pulled = select(full, q, c);
        _mm_storeu_ps(out + k, multiply ? _mm_mul_ps(_mm_loadu_ps(out + k), pulled) : pulled);
    }
    // The caller must handle the values from k on; without a wide routine n = 10 returns 8.
    return k;
}

int32_t keepPowersInto(const float* P, float* out, int32_t n, bool multiply) {
    // The unit factor is the pull's f x f for a zero amount; kept opaque so
    // that the product (which flushes a denormal P) is not folded away.
    __m128 unit = _mm_set1_ps(1.0f);
    __asm__("" : "+x"(unit));
    int32_t k = vectordetail::avxActive() ? vectordetail::keepPowersIntoAvx(P, out, n, multiply) : 0;
    for (; k + 4 <= n; k += 4) {
        const __m128 kept = _mm_mul_ps(_mm_mul_ps(unit, unit), _mm_loadu_ps(P + k));
        _mm_storeu_ps(out + k, multiply ? _mm_mul_ps(_mm_loadu_ps(out + k), kept) : kept);
    }
    return k;
}

void widenWithHistory(const float* x, float* history, double* wide, double* older, int32_t n) {
    int32_t i = vectordetail::avxActive() ? vectordetail::widenWithHistoryAvx(x, history, wide, older, n) : 0;
    for (; i + 4 <= n; i += 4) {
        // The old history has to be loaded before x is stored over it below.
        const __m128 v = _mm_loadu_ps(x + i), h = _mm_loadu_ps(history + i);
        _mm_storeu_pd(wide + i, _mm_cvtps_pd(v));
        _mm_storeu_pd(wide + i + 2, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
        _mm_storeu_pd(older + i, _mm_cvtps_pd(h));
        _mm_storeu_pd(older + i + 2, _mm_cvtps_pd(_mm_movehl_ps(h, h)));
        _mm_storeu_ps(history + i, v);
    }
    for (; i < n; ++i) {
        wide[i] = double(x[i]);
        older[i] = double(history[i]);
        history[i] = x[i];
    }
}

bool allFinite(const float* x, int32_t n) {
    int32_t i = 0;
    if (vectordetail::avxActive() && vectordetail::anyNonFiniteAvx(x, n, &i)) return false;
    // Non-finite floats have every exponent bit set; integer compares keep
    // the loop vectorized.
    int32_t bad = 0;
    for (; i < n; ++i) {
        uint32_t bits;
        std::memcpy(&bits, x + i, sizeof bits);
        bad += (bits & 0x7f800000u) == 0x7f800000u ? 1 : 0;
    }
    return bad == 0;
}

void narrowScaled(const double* d, float f, float* out, int32_t n) {
    int32_t i = vectordetail::avxActive() ? vectordetail::narrowScaledAvx(d, f, out, n) : 0;
    const __m128d fv = _mm_set1_pd(double(f));
    for (; i + 4 <= n; i += 4) {
        // The product is formed in double and narrowed to float afterwards, as in the scalar tail,
        // so both loops round alike.
        const __m128d lo = _mm_mul_pd(fv, _mm_loadu_pd(d + i));
        const __m128d hi = _mm_mul_pd(fv, _mm_loadu_pd(d + i + 2));
        _mm_storeu_ps(out + i, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
    }
    for (; i < n; ++i) out[i] = float(double(f) * d[i]);
}

int32_t firstDeviation(const float* values, int32_t count, float value, float tolerance) {
    int32_t i = 0;
    for (; i < count && !aligned16(values + i); ++i) {
        const float d = values[i] - value;
        // Written as a negated range test so that NaN, which fails both comparisons, counts as a
        // deviation.
        if (!(d <= tolerance && d >= -tolerance)) return i;
    }
    const __m128 v = _mm_set1_ps(value);
    const __m128 tol = _mm_set1_ps(tolerance);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    // Loads are 16-byte aligned, so the last one may read past count but stays inside a 16-byte
    // block that holds a valid value, and so within the same page.
    for (; i < count; i += 4) {
        const __m128 d = _mm_and_ps(_mm_sub_ps(_mm_load_ps(values + i), v), absMask);
        // Lanes that are not within tolerance (NaN deviates).
        const int bad = _mm_movemask_ps(_mm_cmpnle_ps(d, tol));
        if (bad) {
            const int32_t lane = __builtin_ctz(static_cast<unsigned>(bad));
            // The lowest set bit is the first deviating lane. It may lie beyond the range: i = 8,
            // count = 10 and lane 3 give 11, so count is returned.
            return i + lane < count ? i + lane : count;
        }
    }
    return count;
}
