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

} // namespace dynamiceq
