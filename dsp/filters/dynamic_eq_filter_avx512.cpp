// The natural-phase products eight points to a register: per point the same
// double operations as the plain product, no contraction.
#include <immintrin.h>

#include "dsp/filters/dynamic_eq_kernels.h"

namespace dynamiceq {

int32_t multiplyResponseChainAvx512(double* re, double* im, const float* const* v, int32_t sources, int32_t first,
                                    int32_t n) {
    const __m512i evens = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odds = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
    int32_t i = first;
    for (; i + 8 <= n; i += 8) {
        __m512d a = _mm512_loadu_pd(re + i), b = _mm512_loadu_pd(im + i);
        for (int32_t s = 0; s < sources; ++s) {
            const float* p = v[s] + 2 * i;
            const __m512d lo = _mm512_cvtps_pd(_mm256_loadu_ps(p)), hi = _mm512_cvtps_pd(_mm256_loadu_ps(p + 8));
            const __m512d c = _mm512_permutex2var_pd(lo, evens, hi), d = _mm512_permutex2var_pd(lo, odds, hi);
            __m512d x = _mm512_sub_pd(_mm512_mul_pd(a, c), _mm512_mul_pd(b, d));
            __m512d y = _mm512_add_pd(_mm512_mul_pd(a, d), _mm512_mul_pd(b, c));
            const __mmask8 lost = _mm512_cmp_pd_mask(x, x, _CMP_UNORD_Q) & _mm512_cmp_pd_mask(y, y, _CMP_UNORD_Q);
            if (lost != 0) {
                alignas(64) double ar[8], ai[8], xr[8], xi[8];
                _mm512_store_pd(ar, a);
                _mm512_store_pd(ai, b);
                _mm512_store_pd(xr, x);
                _mm512_store_pd(xi, y);
                recoverProducts(lost, 8, ar, ai, p, xr, xi);
                x = _mm512_load_pd(xr);
                y = _mm512_load_pd(xi);
            }
            a = x;
            b = y;
        }
        _mm512_storeu_pd(re + i, a);
        _mm512_storeu_pd(im + i, b);
    }
    _mm256_zeroupper();
    return i;
}

int32_t decibelFactorsAvx512(const float* db, float* out, int32_t n) {
    const __m256 scale = _mm256_set1_ps(kDecibelScale), lo = _mm256_set1_ps(-kFactorArgumentLimit),
                 hi = _mm256_set1_ps(kFactorArgumentLimit);
    const __m256 limit = _mm256_set1_ps(87.0f), magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    // As decibelFactorsAvx: the same margin about the library's rounding.
    constexpr double kMargin = 1.5 / 4294967296.0;
    const __m512d up = _mm512_set1_pd(1.0 + kMargin), down = _mm512_set1_pd(1.0 - kMargin);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 t = _mm256_min_ps(hi, _mm256_max_ps(lo, _mm256_mul_ps(scale, _mm256_loadu_ps(db + i))));
        __m512d k;
        const __m512d p = expParts(
            _mm512_cvtps_pd(t), k,
            [](__m512d a, __m512d b, int op) {
                return op == 0 ? _mm512_add_pd(a, b) : op == 1 ? _mm512_sub_pd(a, b) : _mm512_mul_pd(a, b);
            },
            [](double v) { return _mm512_set1_pd(v); },
            [](__m512d v) { return _mm512_roundscale_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); });
        // p 2^k, exact for |k| <= 126.
        const __m512d y = _mm512_scalef_pd(p, k);
        const __m256 f = _mm512_cvtpd_ps(y);
        const __m256 sure =
            _mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(t, magnitude), limit, _CMP_LE_OQ),
                          _mm256_and_ps(_mm256_cmp_ps(f, _mm512_cvtpd_ps(_mm512_mul_pd(y, up)), _CMP_EQ_OQ),
                                        _mm256_cmp_ps(f, _mm512_cvtpd_ps(_mm512_mul_pd(y, down)), _CMP_EQ_OQ)));
        _mm256_storeu_ps(out + i, f);
        const int unsure = ~_mm256_movemask_ps(sure) & 255;
        if (unsure == 0) continue;
        for (int j = 0; j < 8; ++j)
            if (unsure & (1 << j)) out[i + j] = decibelFactor(db[i + j]);
    }
    _mm256_zeroupper();
    return i;
}

} // namespace dynamiceq
