// Four lanes of directSection in AVX: per lane the same double operations in
// the same order (no contraction), read and written as tiles of four lanes
// by four samples.
#include <immintrin.h>

#include "dsp/filters/dynamic_eq_kernels.h"

namespace dynamiceq {

namespace {

inline __m256d laneValues(const double* const* v, int e) { return _mm256_set_pd(v[3][e], v[2][e], v[1][e], v[0][e]); }

} // namespace

void sectionQuadAvx(const double* const* c, double* const* st, const float* const* in, float* const* out, int32_t n) {
    const __m256d b0 = laneValues(c, 0), b1 = laneValues(c, 1), b2 = laneValues(c, 2);
    const __m256d a1 = laneValues(c, 3), a2 = laneValues(c, 4);
    const double* const* s = st;
    __m256d x1 = laneValues(s, 0), x2 = laneValues(s, 1), y1 = laneValues(s, 2), y2 = laneValues(s, 3);
    const auto step = [&](__m256d x) {
        __m256d y = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(b0, x), _mm256_mul_pd(b1, x1)), _mm256_mul_pd(b2, x2));
        y = _mm256_sub_pd(y, _mm256_mul_pd(a2, y2));
        y = _mm256_sub_pd(y, _mm256_mul_pd(a1, y1));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return _mm256_cvtpd_ps(y);
    };
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 t[4];
        for (int k = 0; k < 4; ++k) t[k] = _mm_loadu_ps(in[k] + i);
        _MM_TRANSPOSE4_PS(t[0], t[1], t[2], t[3]);
        for (int j = 0; j < 4; ++j) t[j] = step(_mm256_cvtps_pd(t[j]));
        _MM_TRANSPOSE4_PS(t[0], t[1], t[2], t[3]);
        for (int k = 0; k < 4; ++k) _mm_storeu_ps(out[k] + i, t[k]);
    }
    for (; i < n; ++i) {
        alignas(16) float v[4];
        _mm_store_ps(v, step(_mm256_cvtps_pd(_mm_set_ps(in[3][i], in[2][i], in[1][i], in[0][i]))));
        for (int k = 0; k < 4; ++k) out[k][i] = v[k];
    }
    alignas(32) double v[4][4];
    _mm256_store_pd(v[0], x1);
    _mm256_store_pd(v[1], x2);
    _mm256_store_pd(v[2], y1);
    _mm256_store_pd(v[3], y2);
    for (int k = 0; k < 4; ++k)
        for (int e = 0; e < 4; ++e) st[k][e] = v[e][k];
    _mm256_zeroupper();
}

int32_t blendConstantAvx(const float* d, const float* s, const float* f, float* out, float a, float inv, bool flat,
                         int32_t n) {
    const __m256 av = _mm256_set1_ps(a), iv = _mm256_set1_ps(inv), zero = _mm256_setzero_ps(),
                 one = _mm256_set1_ps(1.0f);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // minps(1, v) and maxps(0, v) as in the four-sample form (NaN alike).
        const __m256 w =
            flat
                ? zero
                : _mm256_min_ps(one, _mm256_max_ps(zero, _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(f + i), av), iv)));
        const __m256 dv = _mm256_loadu_ps(d + i);
        _mm256_storeu_ps(out + i, _mm256_add_ps(dv, _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(s + i), dv), w)));
    }
    _mm256_zeroupper();
    return i;
}

int32_t multiplyResponseChainAvx(double* re, double* im, const float* const* v, int32_t sources, int32_t first,
                                 int32_t n) {
    int32_t i = first;
    for (; i + 4 <= n; i += 4) {
        __m256d a = _mm256_loadu_pd(re + i), b = _mm256_loadu_pd(im + i);
        for (int32_t s = 0; s < sources; ++s) {
            const float* p = v[s] + 2 * i;
            // (r0 i0 r1 i1), (r2 i2 r3 i3) -> (r0 r1 r2 r3), (i0 i1 i2 i3).
            const __m256d lo = _mm256_cvtps_pd(_mm_loadu_ps(p)), hi = _mm256_cvtps_pd(_mm_loadu_ps(p + 4));
            const __m256d even = _mm256_permute2f128_pd(lo, hi, 0x20), odd = _mm256_permute2f128_pd(lo, hi, 0x31);
            const __m256d c = _mm256_unpacklo_pd(even, odd), d = _mm256_unpackhi_pd(even, odd);
            __m256d x = _mm256_sub_pd(_mm256_mul_pd(a, c), _mm256_mul_pd(b, d));
            __m256d y = _mm256_add_pd(_mm256_mul_pd(a, d), _mm256_mul_pd(b, c));
            const int lost =
                _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(x, x, _CMP_UNORD_Q), _mm256_cmp_pd(y, y, _CMP_UNORD_Q)));
            if (lost != 0) {
                alignas(32) double ar[4], ai[4], xr[4], xi[4];
                _mm256_store_pd(ar, a);
                _mm256_store_pd(ai, b);
                _mm256_store_pd(xr, x);
                _mm256_store_pd(xi, y);
                recoverProducts(lost, 4, ar, ai, p, xr, xi);
                x = _mm256_load_pd(xr);
                y = _mm256_load_pd(xi);
            }
            a = x;
            b = y;
        }
        _mm256_storeu_pd(re + i, a);
        _mm256_storeu_pd(im + i, b);
    }
    _mm256_zeroupper();
    return i;
}

} // namespace dynamiceq
