// The companders' steady follower passes with eight bands to a register: per
// band the operations of the SSE2 and AVX forms, in the same order, so all
// give the same bits. Up to three octets run in one loop, so that their
// recurrences overlap instead of waiting on one another.
#include <immintrin.h>

#include "dsp/dynamics/band_compander_kernels.h"

namespace companderdetail {

namespace {

// Lane b of the result: v[b][e].
template <int W>
inline __m512d octetOf(const double (*v)[W], int e) {
    return _mm512_set_pd(v[7][e], v[6][e], v[5][e], v[4][e], v[3][e], v[2][e], v[1][e], v[0][e]);
}

// AttackReleaseSmoother::step in eight lanes: x > s picks the attack (NaN
// the release). Both products are formed and the pick made after them, so
// the compare runs beside the subtraction instead of ahead of the product;
// the chosen product is the one the plain form makes.
inline __m512d octetStep(__m512d s, __m512d x, __m512d attack, __m512d release) {
    const __mmask8 up = _mm512_cmp_pd_mask(x, s, _CMP_GT_OQ);
    const __m512d d = _mm512_sub_pd(x, s);
    return _mm512_add_pd(s, _mm512_mask_blend_pd(up, _mm512_mul_pd(release, d), _mm512_mul_pd(attack, d)));
}

// An 8 x 8 transpose of floats: row r of the result holds element r of each row.
inline void transpose8(__m256* r) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xee);
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xee);
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xee);
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xee);
    r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// Runs step(o, x) over samples [0, n) of in into out (which may be in), octet
// o holding bands 8o to 8o + 7; step gives the octet's new values as floats.
// Eight samples of an octet are read and written as one transposed tile,
// which tile(t) steps through (row j of t[o]: sample j of octet o), in
// sample order unless told otherwise.
template <int Z, class Step, class Tile>
__attribute__((always_inline)) inline void overOctets(const float* const* in, float* const* out, int32_t n, Step step,
                                                      Tile tile) {
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 t[Z][8];
        for (int o = 0; o < Z; ++o) {
            for (int b = 0; b < 8; ++b) t[o][b] = _mm256_loadu_ps(in[8 * o + b] + i);
            transpose8(t[o]);
        }
        tile(t);
        for (int o = 0; o < Z; ++o) {
            transpose8(t[o]);
            for (int b = 0; b < 8; ++b) _mm256_storeu_ps(out[8 * o + b] + i, t[o][b]);
        }
    }
    for (; i < n; ++i)
        for (int o = 0; o < Z; ++o) {
            alignas(32) float v[8];
            for (int b = 0; b < 8; ++b) v[b] = in[8 * o + b][i];
            _mm256_store_ps(v, step(o, _mm256_load_ps(v)));
            for (int b = 0; b < 8; ++b) out[8 * o + b][i] = v[b];
        }
}

template <int Z>
void levelOctets(const float* const* x, float* const* y, double* state, const double (*k)[6], int32_t n) {
    __m512d s[Z], a[Z], r[Z];
    for (int o = 0; o < Z; ++o) {
        s[o] = _mm512_loadu_pd(state + 8 * o);
        a[o] = octetOf(k + 8 * o, 0);
        r[o] = octetOf(k + 8 * o, 1);
    }
    const __m256 least = _mm256_set1_ps(0.01f);
    const auto step = [&](int o, __m256 v) {
        // Clears the sign bit, as the mask of the other forms does.
        const __m512d m = _mm512_abs_pd(_mm512_cvtps_pd(v));
        s[o] = octetStep(s[o], m, a[o], r[o]);
        return _mm256_div_ps(_mm512_cvtpd_ps(m), _mm256_max_ps(least, _mm512_cvtpd_ps(s[o])));
    };
    overOctets<Z>(x, y, n, step, [&](__m256(&t)[Z][8]) {
        for (int j = 0; j < 8; ++j)
            for (int o = 0; o < Z; ++o) t[o][j] = step(o, t[o][j]);
    });
    for (int o = 0; o < Z; ++o) _mm512_storeu_pd(state + 8 * o, s[o]);
}

template <int Z>
void changeOctets(float* const* y, double (*state)[3], const double (*k)[6], const float* signs, int32_t n) {
    __m512d f[Z], l[Z], o[Z], c[Z][6];
    __m256 sign[Z];
    for (int u = 0; u < Z; ++u) {
        f[u] = octetOf(state + 8 * u, 0);
        l[u] = octetOf(state + 8 * u, 1);
        o[u] = octetOf(state + 8 * u, 2);
        for (int e = 0; e < 6; ++e) c[u][e] = octetOf(k + 8 * u, e);
        sign[u] = _mm256_loadu_ps(signs + 8 * u);
    }
    const auto fastStage = [&](int u, __m256 x) {
        f[u] = octetStep(f[u], _mm512_cvtps_pd(x), c[u][0], c[u][1]);
        return _mm512_cvtpd_ps(f[u]);
    };
    const auto slowStage = [&](int u, __m256 fast) {
        l[u] = octetStep(l[u], _mm512_cvtps_pd(fast), c[u][2], c[u][3]);
        return _mm256_max_ps(_mm512_cvtpd_ps(l[u]), fast);
    };
    const auto outputStage = [&](int u, __m256 loud) {
        o[u] = octetStep(o[u], _mm512_cvtps_pd(loud), c[u][4], c[u][5]);
        return _mm256_xor_ps(_mm512_cvtpd_ps(o[u]), sign[u]);
    };
    // Within a tile the three followers run a sample apart (step j: fast on
    // sample j, slow on j - 1, output on j - 2), so that each step's three
    // recurrences are independent and their chains overlap.
    overOctets<Z>(
        y, y, n, [&](int u, __m256 x) { return outputStage(u, slowStage(u, fastStage(u, x))); },
        [&](__m256(&t)[Z][8]) {
            __m256 fast[Z], loud[Z];
            for (int j = 0; j < 10; ++j)
                for (int u = 0; u < Z; ++u) {
                    if (j >= 2) t[u][j - 2] = outputStage(u, loud[u]);
                    if (j >= 1 && j <= 8) loud[u] = slowStage(u, fast[u]);
                    if (j <= 7) fast[u] = fastStage(u, t[u][j]);
                }
        });
    for (int u = 0; u < Z; ++u) {
        alignas(64) double v[3][8];
        _mm512_store_pd(v[0], f[u]);
        _mm512_store_pd(v[1], l[u]);
        _mm512_store_pd(v[2], o[u]);
        for (int b = 0; b < 8; ++b)
            for (int e = 0; e < 3; ++e) state[8 * u + b][e] = v[e][b];
    }
}

} // namespace

int32_t gainChangesAvx512(float* level, const float* threshold, const float* knee, const float* ratio,
                          bool ratioConstant, float steadySlope, float range, int32_t n) {
    const __m512 eps = _mm512_set1_ps(1.1920929e-7f), half = _mm512_set1_ps(0.5f), one = _mm512_set1_ps(1.0f);
    const __m512 zero = _mm512_setzero_ps(), rangeLimit = _mm512_set1_ps(range);
    const __m512 most = _mm512_set1_ps(99.9999f), steady = _mm512_set1_ps(steadySlope);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 v = _mm512_sub_ps(_mm512_loadu_ps(level + i), _mm512_loadu_ps(threshold + i));
        const __m512 k = _mm512_loadu_ps(knee + i);
        const __m512 h = _mm512_mul_ps(k, half);
        // v >= -h: 0 - h differs from the negation in the sign of a zero only,
        // which the compare does not see.
        const __mmask16 inKnee = _mm512_cmp_ps_mask(k, eps, _CMP_GT_OS) &
                                 _mm512_cmp_ps_mask(v, _mm512_sub_ps(zero, h), _CMP_GE_OS) &
                                 _mm512_cmp_ps_mask(v, h, _CMP_LE_OS);
        const __m512 u = _mm512_div_ps(_mm512_add_ps(v, h), k);
        const __m512 shaped = _mm512_mask_blend_ps(inKnee, v, _mm512_mul_ps(_mm512_mul_ps(u, u), h));
        __m512 slope = steady;
        if (!ratioConstant) {
            const __m512 q = _mm512_loadu_ps(ratio + i);
            const __m512 partial = _mm512_sub_ps(one, _mm512_div_ps(one, q));
            slope =
                _mm512_mask_blend_ps(_mm512_cmp_ps_mask(q, most, _CMP_GE_OS),
                                     _mm512_mask_blend_ps(_mm512_cmp_ps_mask(q, one, _CMP_LT_OS), partial, zero), one);
        }
        const __m512 g = _mm512_mul_ps(shaped, slope);
        const __m512 c = _mm512_mask_blend_ps(
            _mm512_cmp_ps_mask(g, zero, _CMP_LT_OS),
            _mm512_mask_blend_ps(_mm512_cmp_ps_mask(rangeLimit, g, _CMP_LT_OS), g, rangeLimit), zero);
        _mm512_storeu_ps(level + i, c);
    }
    _mm256_zeroupper();
    return i;
}

void levelOctetsAvx512(const float* const* x, float* const* y, double* state, const double (*k)[6], int32_t octets,
                       int32_t n) {
    if (octets >= 3)
        levelOctets<3>(x, y, state, k, n);
    else if (octets == 2)
        levelOctets<2>(x, y, state, k, n);
    else if (octets == 1)
        levelOctets<1>(x, y, state, k, n);
    _mm256_zeroupper();
}

void changeOctetsAvx512(float* const* y, double (*state)[3], const double (*k)[6], const float* signs, int32_t octets,
                        int32_t n) {
    if (octets >= 3)
        changeOctets<3>(y, state, k, signs, n);
    else if (octets == 2)
        changeOctets<2>(y, state, k, signs, n);
    else if (octets == 1)
        changeOctets<1>(y, state, k, signs, n);
    _mm256_zeroupper();
}

} // namespace companderdetail
