// AVX forms of the shared sample-array kernels: the same operations in the
// same order as their SSE2 forms, eight values at a time, so that both give
// the same bits. AVX has no 256-bit integer operations: the exponent is
// taken apart in two halves.
#include <immintrin.h>

#include <limits>

#include "dsp/vector_kernels.h"

#include "dsp/log_series.h"

namespace vectordetail {

namespace {

__m256 log8(__m256 m) {
    const __m128i bitsLow = _mm_castps_si128(_mm256_castps256_ps128(m));
    const __m128i bitsHigh = _mm_castps_si128(_mm256_extractf128_ps(m, 1));
    const __m128i bias = _mm_set1_epi32(126);
    // Taking off 126 instead of the format's bias of 127 matches a mantissa scaled to 0.5 .. 1.
    // The shift is logical, so a set sign bit would end up in the exponent.
    const __m128i eLow = _mm_sub_epi32(_mm_srli_epi32(bitsLow, 23), bias);
    const __m128i eHigh = _mm_sub_epi32(_mm_srli_epi32(bitsHigh, 23), bias);
    __m256 ef = _mm256_cvtepi32_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(eLow), eHigh, 1));
    const __m256 f =
        _mm256_or_ps(_mm256_and_ps(m, _mm256_castsi256_ps(_mm256_set1_epi32(0x807FFFFF))), _mm256_set1_ps(0.5f));
    const __m256 small = _mm256_cmp_ps(f, _mm256_set1_ps(0.70710677f), _CMP_LT_OS);
    const __m256 one = _mm256_set1_ps(1.0f);
    // Where f is small it is doubled and e drops by one, which leaves f x 2^e unchanged and keeps
    // u within about -0.293 .. 0.414, where the series needs few terms.
    __m256 u = _mm256_sub_ps(_mm256_add_ps(f, _mm256_and_ps(f, small)), one);
    ef = _mm256_sub_ps(ef, _mm256_and_ps(one, small));
    const __m256 z = _mm256_mul_ps(u, u);
    __m256 p = _mm256_set1_ps(logseries::kCoefficients[0]);
    for (int j = 1; j < logseries::kTerms; ++j)
        p = _mm256_add_ps(_mm256_mul_ps(p, u), _mm256_set1_ps(logseries::kCoefficients[j]));
    __m256 y = _mm256_mul_ps(_mm256_mul_ps(p, u), z);
    // ln 2 is applied in two parts, one in with the small terms and the other at the very end, so
    // that rounding the large product e x ln 2 does not drown the series. The order of these
    // additions decides the last bits.
    y = _mm256_add_ps(y, _mm256_mul_ps(ef, _mm256_set1_ps(logseries::kLn2Low)));
    y = _mm256_sub_ps(y, _mm256_mul_ps(z, _mm256_set1_ps(0.5f)));
    u = _mm256_add_ps(u, y);
    return _mm256_add_ps(u, _mm256_mul_ps(ef, _mm256_set1_ps(logseries::kLn2High)));
}

} // namespace

int32_t magnitudeToDecibelsAvx(const float* src, float* dst, int32_t n) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 floorMag = _mm256_set1_ps(1e-10f);
    const __m256 floorDb = _mm256_set1_ps(-180.0f);
    // 20 / ln 10, which turns a natural logarithm into decibels.
    const __m256 scale = _mm256_set1_ps(8.685889f);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // A NaN magnitude yields maxps's second operand, 1e-10, whose level of -200 dB is then
        // raised to the -180 floor. Zero takes the same path, so log8 sees neither.
        const __m256 mag = _mm256_max_ps(_mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(src + i), absMask), floorMag),
                                         _mm256_set1_ps(1.1754944e-38f));
        _mm256_storeu_ps(dst + i, _mm256_max_ps(_mm256_mul_ps(log8(mag), scale), floorDb));
    }
    // Clears the upper register halves, since SSE code run after this can be slowed on some
    // processors while they are in use.
    _mm256_zeroupper();
    return i;
}

// GCC 12 reports the undefined pass-through operand inside its own AVX-512
// intrinsics as maybe-uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

// log8's operations sixteen lanes at a time (built for AVX-512F alone).
__attribute__((target("avx512f"))) inline __m512 log16(__m512 m) {
    // The mantissa is masked with integer operations because the floating-point and/or of this
    // width belong to AVX-512DQ, which the target attribute does not enable.
    const __m512i bits = _mm512_castps_si512(m);
    __m512 ef = _mm512_cvtepi32_ps(_mm512_sub_epi32(_mm512_srli_epi32(bits, 23), _mm512_set1_epi32(126)));
    const __m512 f = _mm512_castsi512_ps(_mm512_or_si512(_mm512_and_si512(bits, _mm512_set1_epi32(0x807FFFFF)),
                                                         _mm512_castps_si512(_mm512_set1_ps(0.5f))));
    // Comparisons give one bit per lane here; a blend takes its last argument where the bit is
    // set, so blending against zero does what the AND with a full-width mask does in log8.
    const __mmask16 small = _mm512_cmp_ps_mask(f, _mm512_set1_ps(0.70710677f), _CMP_LT_OS);
    const __m512 one = _mm512_set1_ps(1.0f), zero = _mm512_setzero_ps();
    __m512 u = _mm512_sub_ps(_mm512_add_ps(f, _mm512_mask_blend_ps(small, zero, f)), one);
    ef = _mm512_sub_ps(ef, _mm512_mask_blend_ps(small, zero, one));
    const __m512 z = _mm512_mul_ps(u, u);
    __m512 p = _mm512_set1_ps(logseries::kCoefficients[0]);
    for (int j = 1; j < logseries::kTerms; ++j)
        p = _mm512_add_ps(_mm512_mul_ps(p, u), _mm512_set1_ps(logseries::kCoefficients[j]));
    __m512 y = _mm512_mul_ps(_mm512_mul_ps(p, u), z);
    y = _mm512_add_ps(y, _mm512_mul_ps(ef, _mm512_set1_ps(logseries::kLn2Low)));
    y = _mm512_sub_ps(y, _mm512_mul_ps(z, _mm512_set1_ps(0.5f)));
    u = _mm512_add_ps(u, y);
    return _mm512_add_ps(u, _mm512_mul_ps(ef, _mm512_set1_ps(logseries::kLn2High)));
}

} // namespace

// The target attribute enables AVX-512F for this function alone, so the rest of the file can run
// on processors without it. The caller has to know that the processor supports it before calling.
__attribute__((target("avx512f"))) int32_t magnitudeToDecibelsAvx512(const float* src, float* dst, int32_t n) {
    const __m512i absMask = _mm512_set1_epi32(0x7FFFFFFF);
    const __m512 floorMag = _mm512_set1_ps(1e-10f), floorDb = _mm512_set1_ps(-180.0f);
    const __m512 scale = _mm512_set1_ps(8.685889f), least = _mm512_set1_ps(1.1754944e-38f);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        // maxps with the floor second, as in the narrower forms (NaN becomes the floor).
        const __m512 a = _mm512_castsi512_ps(_mm512_and_si512(_mm512_loadu_si512(src + i), absMask));
        const __m512 mag = _mm512_max_ps(_mm512_max_ps(a, floorMag), least);
        _mm512_storeu_ps(dst + i, _mm512_max_ps(_mm512_mul_ps(log16(mag), scale), floorDb));
    }
    _mm256_zeroupper();
    return i;
}

#pragma GCC diagnostic pop

// Works without branches: both the s^2 and the (1/s)^2 case come from one factor f, and the result
// is then limited to the span between P and Q. With P = 1, Q = 4 and amount 0.25, s = 0.75, f =
// 1.333 and the result is 1.778; with amount 0.6, f = 2.5 gives 6.25, limited to 4. With P = 4, Q
// = 1 and amount 0.6, 0.16 x 4 = 0.64 is limited to 1.
int32_t pullPowersIntoAvx(const float* P, const float* Q, const float* amounts, float* out, int32_t n, bool multiply) {
    // Takes a where m is set and b elsewhere; each lane of m must be all ones or all zeros, as the
    // comparisons give it.
    const auto select = [](__m256 m, __m256 a, __m256 b) {
        return _mm256_or_ps(_mm256_and_ps(m, a), _mm256_andnot_ps(m, b));
    };
    const auto less = [](__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); };
    const __m256 unit = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 p = _mm256_loadu_ps(P + k), q = _mm256_loadu_ps(Q + k);
        const __m256 s = _mm256_sub_ps(unit, _mm256_loadu_ps(amounts + k));
        const __m256 below = less(p, q);
        // Lanes that must land on Q itself: P < Q and s not above 0. The test is written as the
        // negation of s > 0, so a NaN s counts as well.
        const __m256 full = _mm256_andnot_ps(_mm256_cmp_ps(s, zero, _CMP_GT_OS), below);
        // The division runs in every lane, also where s is 0; an infinite quotient is either not
        // selected or replaced through full below.
        const __m256 f = select(below, _mm256_div_ps(unit, s), s);
        const __m256 v = _mm256_mul_ps(_mm256_mul_ps(f, f), p);
        const __m256 lo = select(less(q, p), q, p), hi = select(below, q, p);
        const __m256 c = select(less(v, lo), lo, select(less(hi, v), hi, v));
        // This choice has to come last. With s = 0 and P = 0, v is infinity x 0 = NaN, which
        // passes both limit comparisons unchanged; with s = -1, v is just P, although the amount
        // of 2 asks for all of Q.
        const __m256 pulled = select(full, q, c);
        _mm256_storeu_ps(out + k, multiply ? _mm256_mul_ps(_mm256_loadu_ps(out + k), pulled) : pulled);
    }
    _mm256_zeroupper();
    return k;
}

int32_t keepPowersIntoAvx(const float* P, float* out, int32_t n, bool multiply) {
    __m256 unit = _mm256_set1_ps(1.0f);
    // The empty asm claims to change unit, so the compiler cannot know that it is 1 and has to
    // keep the multiplications. They can matter to the bits: where the processor treats denormals
    // as zero, 1 x P[i] turns a denormal into 0, which a plain copy would not.
    __asm__("" : "+x"(unit));
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 kept = _mm256_mul_ps(_mm256_mul_ps(unit, unit), _mm256_loadu_ps(P + k));
        _mm256_storeu_ps(out + k, multiply ? _mm256_mul_ps(_mm256_loadu_ps(out + k), kept) : kept);
    }
    _mm256_zeroupper();
    return k;
}

namespace {
// The largest of the lanes, taken one by one as std::max would.
float largestLane(__m256 lanes) {
    // The lanes go to memory first, so that the upper register halves can be cleared before the
    // scalar comparisons.
    float l[8];
    _mm256_storeu_ps(l, lanes);
    _mm256_zeroupper();
    // The lanes hold no NaN unless the peak was one, which stays either way.
    float m = l[0];
    for (int32_t i = 1; i < 8; ++i) m = m < l[i] ? l[i] : m;
    return m;
}
} // namespace

int32_t shoulderPeakAvx(const float* lf, const float* x, int32_t n, float a, float width, float* peak) {
    const auto select = [](__m256 m, __m256 p, __m256 q) {
        return _mm256_or_ps(_mm256_and_ps(m, p), _mm256_andnot_ps(m, q));
    };
    const __m256 av = _mm256_set1_ps(a), w = _mm256_set1_ps(width);
    const __m256 unit = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f), zero = _mm256_setzero_ps();
    // Every lane starts from the peak so far, so a call with n below eight leaves *peak as it was.
    __m256 lanes = _mm256_set1_ps(*peak);
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 t = _mm256_div_ps(_mm256_sub_ps(_mm256_loadu_ps(lf + k), av), w);
        const __m256 rise = _mm256_add_ps(t, unit), fall = _mm256_sub_ps(two, t);
        // Negative arguments are set to 0 before the root, as the slope that is not picked is
        // computed too and would otherwise be the root of a negative number.
        const __m256 low = _mm256_sqrt_ps(select(_mm256_cmp_ps(rise, zero, _CMP_LT_OS), zero, rise));
        const __m256 high = _mm256_sqrt_ps(select(_mm256_cmp_ps(fall, zero, _CMP_LT_OS), zero, fall));
        // A NaN t fails both comparisons and so gets weight 1.
        const __m256 weight =
            select(_mm256_cmp_ps(t, zero, _CMP_LT_OS), low, select(_mm256_cmp_ps(t, unit, _CMP_GT_OS), high, unit));
        lanes = _mm256_max_ps(_mm256_mul_ps(weight, _mm256_loadu_ps(x + k)), lanes);
    }
    *peak = largestLane(lanes);
    return k;
}

namespace {
// Lanes start at -inf and maxps(product, lanes) passes a NaN product over, so
// no lane is NaN and the largest lane is the maximum in any order (no product
// is -0). A range's last values are read under a mask, the lanes past its end
// set to -inf. Each of the Frames spectra x[f] gets its own lanes and the
// same products as alone: the weights are read once for all of them.
template <int Frames>
void weightedRangePeaksOf(const float* w, const float* const* x, const int32_t (*ranges)[2], int32_t count,
                          float* const* peaks) {
    const __m256 none = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    const __m256 index = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t from = ranges[i][0];
        // Both ends of a range are included: 10 .. 20 is 11 values, one group of eight and a rest
        // of three.
        const int32_t n = ranges[i][1] - from + 1;
        __m256 lanes[Frames];
        for (int f = 0; f < Frames; ++f) lanes[f] = none;
        int32_t k = 0;
        for (; k + 8 <= n; k += 8) {
            const __m256 weight = _mm256_loadu_ps(w + k);
            for (int f = 0; f < Frames; ++f)
                lanes[f] = _mm256_max_ps(_mm256_mul_ps(weight, _mm256_loadu_ps(x[f] + from + k)), lanes[f]);
        }
        if (k < n) {
            // Lanes 0 .. n - k - 1 are inside. With three values left, lanes 0, 1 and 2 are set;
            // the masked loads do not touch memory for the others, so neither array needs padding.
            const __m256 inside = _mm256_cmp_ps(index, _mm256_set1_ps(float(n - k)), _CMP_LT_OQ);
            const __m256i mask = _mm256_castps_si256(inside);
            const __m256 weight = _mm256_maskload_ps(w + k, mask);
            for (int f = 0; f < Frames; ++f) {
                const __m256 product = _mm256_mul_ps(weight, _mm256_maskload_ps(x[f] + from + k, mask));
                // GCC turns the blendv intrinsic without AVX2 into a branch per
                // lane, so the instruction is written out.
                __m256 kept;
                // The masked loads give 0 outside the range, and a product of 0 would beat a peak
                // that is negative throughout. This takes the product where inside is set and -inf
                // elsewhere, which can never win.
                __asm__("vblendvps %3, %2, %1, %0" : "=x"(kept) : "x"(none), "xm"(product), "x"(inside));
                lanes[f] = _mm256_max_ps(kept, lanes[f]);
            }
        }
        for (int f = 0; f < Frames; ++f) {
            // Folds eight lanes to four, two and one. A range whose products are all NaN comes out
            // as -inf.
            __m128 m = _mm_max_ps(_mm256_castps256_ps128(lanes[f]), _mm256_extractf128_ps(lanes[f], 1));
            m = _mm_max_ps(m, _mm_movehl_ps(m, m));
            m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
            peaks[f][i] = _mm_cvtss_f32(m);
        }
        // The weights of the next range follow directly after this one's, so the pointer moves by
        // the range's length and not by whole groups.
        w += n;
    }
    _mm256_zeroupper();
}
} // namespace

void weightedRangePeaksAvx(const float* w, const float* x, const int32_t (*ranges)[2], int32_t count, float* peaks) {
    // The address of the parameter serves as an array of one spectrum, and likewise for the peaks.
    weightedRangePeaksOf<1>(w, &x, ranges, count, &peaks);
}

void weightedRangePeaksPairAvx(const float* w, const float* x0, const float* x1, const int32_t (*ranges)[2],
                               int32_t count, float* peaks0, float* peaks1) {
    const float* const x[2] = {x0, x1};
    float* const peaks[2] = {peaks0, peaks1};
    weightedRangePeaksOf<2>(w, x, ranges, count, peaks);
}

// GCC 12 reports the undefined pass-through operand inside its own AVX-512
// intrinsics as maybe-uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Sixteen bins a step, the last under a mask: each lane takes the
// operations of the SSE2 form in the same order, so every bin gets its bits.
__attribute__((target("avx512f"))) void stepReductionsAvx512(const float* peaks, const float* weights, float norm,
                                                             float threshold, float floor, const float* attack,
                                                             const float* release, float* reductions, int32_t n) {
    const __m512 normv = _mm512_set1_ps(norm), Tv = _mm512_set1_ps(threshold), Dv = _mm512_set1_ps(floor);
    const __m512 unit = _mm512_set1_ps(1.0f);
    for (int32_t i = 0; i < n; i += 16) {
        // One bit per bin still to do: with five left, (1 << 5) - 1 = 0x1F. The masked loads and
        // the masked store leave memory past n untouched.
        const __mmask16 in = n - i >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - i)) - 1u);
        const __m512 rv = _mm512_maskz_loadu_ps(in, reductions + i);
        const __m512 y = _mm512_mul_ps(
            _mm512_mul_ps(_mm512_maskz_loadu_ps(in, peaks + i), _mm512_maskz_loadu_ps(in, weights + i)), normv);
        // maxps(a, b): b where either is NaN, as the SSE2 form takes it.
        const __m512 target = _mm512_sub_ps(unit, _mm512_max_ps(Dv, _mm512_div_ps(Tv, _mm512_max_ps(Tv, y))));
        // Equal or NaN operands compare false and take the release step.
        const __mmask16 rising = _mm512_cmp_ps_mask(target, rv, _CMP_GT_OS);
        const __m512 step =
            _mm512_mask_blend_ps(rising, _mm512_maskz_loadu_ps(in, release + i), _mm512_maskz_loadu_ps(in, attack + i));
        const __m512 moved = _mm512_add_ps(rv, _mm512_mul_ps(step, _mm512_sub_ps(target, rv)));
        // Only a NaN differs from itself in this comparison, so it finds the steps that mean a
        // jump.
        const __mmask16 jump = _mm512_cmp_ps_mask(step, step, _CMP_UNORD_Q);
        _mm512_mask_storeu_ps(reductions + i, in, _mm512_mask_blend_ps(jump, moved, target));
    }
    _mm256_zeroupper();
}

#pragma GCC diagnostic pop

namespace {
// The two flags are template arguments so that the choice of maximum or minimum, and of magnitudes
// or plain values, is settled at compile time and not inside the loop.
template <bool High, bool Magnitudes>
int32_t levelPeakLanes(const float* x, int32_t n, float start, float* lanes, bool* broken) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    // maxps(v, e) is std::max(e, v): a NaN value leaves the lane as it was.
    const auto peak = [](__m256 v, __m256 e) { return High ? _mm256_max_ps(v, e) : _mm256_min_ps(v, e); };
    // Two independent sets of lanes let the two halves of a step proceed without waiting for each
    // other; they are joined after the loop.
    __m256 e0 = _mm256_set1_ps(start), e1 = e0;
    __m256 nan = _mm256_setzero_ps();
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256 a = _mm256_loadu_ps(x + i), b = _mm256_loadu_ps(x + i + 8);
        e0 = peak(Magnitudes ? _mm256_and_ps(a, absMask) : a, e0);
        e1 = peak(Magnitudes ? _mm256_and_ps(b, absMask) : b, e1);
        // peak passes NaNs over, so they have to be noted separately, one unordered comparison per
        // value.
        nan = _mm256_or_ps(nan, _mm256_or_ps(_mm256_cmp_ps(a, a, _CMP_UNORD_Q), _mm256_cmp_ps(b, b, _CMP_UNORD_Q)));
    }
    const __m256 e = peak(e1, e0);
    const __m128 lo = _mm256_castps256_ps128(e), hi = _mm256_extractf128_ps(e, 1);
    // An aligned store, hence the alignment asked of lanes. With n below sixteen all four hold
    // start.
    _mm_store_ps(lanes, High ? _mm_max_ps(hi, lo) : _mm_min_ps(hi, lo));
    // Only ever set, never cleared: the caller initializes it, and it can gather the result of
    // several scans.
    if (_mm256_movemask_ps(nan) != 0) *broken = true;
    _mm256_zeroupper();
    return i;
}
} // namespace

int32_t levelPeakAvx(const float* x, int32_t n, bool high, bool magnitudes, float start, float* lanes, bool* broken) {
    if (high)
        return magnitudes ? levelPeakLanes<true, true>(x, n, start, lanes, broken)
                          : levelPeakLanes<true, false>(x, n, start, lanes, broken);
    return magnitudes ? levelPeakLanes<false, true>(x, n, start, lanes, broken)
                      : levelPeakLanes<false, false>(x, n, start, lanes, broken);
}

bool anyNonFiniteAvx(const float* x, int32_t n, int32_t* done) {
    // x - x is 0 for every finite x (denormals too) and NaN otherwise.
    __m256 bad = _mm256_setzero_ps();
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        // Or-ing can only add bits, so a lane that once held a NaN stays NaN, whatever the later
        // groups bring.
        bad = _mm256_or_ps(bad, _mm256_sub_ps(v, v));
    }
    *done = i;
    // The unordered form of "not equal" is true for NaN, so the lanes that met an infinity or a
    // NaN are the ones that count.
    return _mm256_movemask_ps(_mm256_cmp_ps(bad, _mm256_setzero_ps(), _CMP_NEQ_UQ)) != 0;
}

// Each group of eight is read from both x and history before history is overwritten, so older gets
// the previous block's values and not the ones just stored.
int32_t widenWithHistoryAvx(const float* x, float* history, double* wide, double* older, int32_t n) {
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128 v0 = _mm_loadu_ps(x + i), v1 = _mm_loadu_ps(x + i + 4);
        const __m128 h0 = _mm_loadu_ps(history + i), h1 = _mm_loadu_ps(history + i + 4);
        _mm256_storeu_pd(wide + i, _mm256_cvtps_pd(v0));
        _mm256_storeu_pd(wide + i + 4, _mm256_cvtps_pd(v1));
        _mm256_storeu_pd(older + i, _mm256_cvtps_pd(h0));
        _mm256_storeu_pd(older + i + 4, _mm256_cvtps_pd(h1));
        _mm_storeu_ps(history + i, v0);
        _mm_storeu_ps(history + i + 4, v1);
    }
    return i;
}

// The product is formed in double and narrowed afterwards. Narrowing d[i] first would round it to
// float before the multiplication and could change the last bit.
int32_t narrowScaledAvx(const double* d, float f, float* out, int32_t n) {
    const __m256d fv = _mm256_set1_pd(double(f));
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_mul_pd(fv, _mm256_loadu_pd(d + i))));
        _mm_storeu_ps(out + i + 4, _mm256_cvtpd_ps(_mm256_mul_pd(fv, _mm256_loadu_pd(d + i + 4))));
    }
    return i;
}

// The magnitude is taken of the samples only; a gain keeps its sign, so a negative one gives a
// negative product.
int32_t maxMagnitudePairAvx(float* y, const float* g0, const float* x0, const float* g1, const float* x1, int32_t n) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 first = _mm256_mul_ps(_mm256_loadu_ps(g0 + i), _mm256_and_ps(_mm256_loadu_ps(x0 + i), absMask));
        const __m256 v = _mm256_mul_ps(_mm256_loadu_ps(g1 + i), _mm256_and_ps(_mm256_loadu_ps(x1 + i), absMask));
        // The operand order decides what a NaN does: one in x1 gives way to the first product,
        // while one in x0 is passed on to y.
        _mm256_storeu_ps(y + i, _mm256_max_ps(v, first));
    }
    return i;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The steps of pullPowersIntoAvx, in the same order. The blends take their last argument where the
// mask is set, so the arguments stand the other way round than in that form's select.
__attribute__((target("avx512f"))) int32_t pullPowersIntoAvx512(const float* P, const float* Q, const float* amounts,
                                                                float* out, int32_t n, bool multiply) {
    // Mask blends pick what the eight-lane form's and/andnot/or selects pick.
    const __m512 unit = _mm512_set1_ps(1.0f), zero = _mm512_setzero_ps();
    int32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m512 p = _mm512_loadu_ps(P + k), q = _mm512_loadu_ps(Q + k);
        const __m512 s = _mm512_sub_ps(unit, _mm512_loadu_ps(amounts + k));
        const __mmask16 below = _mm512_cmp_ps_mask(p, q, _CMP_LT_OS);
        // The complement is computed as an int; and-ing with below clears the bits above the
        // sixteen lanes.
        const __mmask16 full = below & ~_mm512_cmp_ps_mask(s, zero, _CMP_GT_OS);
        const __m512 f = _mm512_mask_blend_ps(below, s, _mm512_div_ps(unit, s));
        const __m512 v = _mm512_mul_ps(_mm512_mul_ps(f, f), p);
        const __m512 lo = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(q, p, _CMP_LT_OS), p, q);
        const __m512 hi = _mm512_mask_blend_ps(below, p, q);
        // The upper limit goes in first and the lower one over it, so the lower limit has
        // precedence, as in the eight-lane form.
        const __m512 clipped = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(hi, v, _CMP_LT_OS), v, hi);
        const __m512 c = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(v, lo, _CMP_LT_OS), clipped, lo);
        const __m512 pulled = _mm512_mask_blend_ps(full, c, q);
        _mm512_storeu_ps(out + k, multiply ? _mm512_mul_ps(_mm512_loadu_ps(out + k), pulled) : pulled);
    }
    _mm256_zeroupper();
    return k;
}

// The product of x0 stands second in maxps here too, so NaNs come out as in maxMagnitudePairAvx.
__attribute__((target("avx512f"))) int32_t maxMagnitudePairScaledAvx512(float* y, float g0, const float* x0, float g1,
                                                                        const float* x1, int32_t n) {
    const __m512i absMask = _mm512_set1_epi32(0x7FFFFFFF);
    const __m512 c0 = _mm512_set1_ps(g0), c1 = _mm512_set1_ps(g1);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 a0 = _mm512_castsi512_ps(_mm512_and_si512(_mm512_loadu_si512(x0 + i), absMask));
        const __m512 a1 = _mm512_castsi512_ps(_mm512_and_si512(_mm512_loadu_si512(x1 + i), absMask));
        _mm512_storeu_ps(y + i, _mm512_max_ps(_mm512_mul_ps(c1, a1), _mm512_mul_ps(c0, a0)));
    }
    _mm256_zeroupper();
    return i;
}

#pragma GCC diagnostic pop

} // namespace vectordetail
