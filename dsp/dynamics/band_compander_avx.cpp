// The companders' gain law eight samples to a register, and their steady
// follower passes with four bands to a register: the operations of the SSE2
// forms, lane for lane and in the same order, so both give the same bits.
// The followers read and write transposed tiles of four bands by four samples.
#include <immintrin.h>

#include "dsp/dynamics/band_compander_kernels.h"
#include "dsp/quad_tiles_avx.h"

namespace companderdetail {

namespace {

inline __m256d quadOf(const double* v0, const double* v1, const double* v2, const double* v3, int e) {
    return _mm256_set_pd(v3[e], v2[e], v1[e], v0[e]);
}

// AttackReleaseSmoother::step in four lanes (x > s picks the attack; NaN the release).
inline __m256d quadStep(__m256d s, __m256d x, __m256d attack, __m256d release) {
    // One blend instruction picks by the compare's all-ones or all-zeros
    // lanes, as a bitwise select would, in a third of its operations. GCC
    // turns the blendv intrinsic without AVX2 into a branch per lane (which
    // noise mispredicts half of the time), so the instruction is written out.
    const __m256d up = _mm256_cmp_pd(x, s, _CMP_GT_OQ);
    __m256d k;
    __asm__("vblendvpd %3, %2, %1, %0" : "=x"(k) : "x"(release), "xm"(attack), "x"(up));
    return _mm256_add_pd(s, _mm256_mul_pd(k, _mm256_sub_pd(x, s)));
}

template <int Q>
void levelQuads(const float* const* x, float* const* y, double* state, const double (*k)[6], int32_t n) {
    __m256d s[Q], a[Q], r[Q];
    for (int u = 0; u < Q; ++u) {
        const double(*c)[6] = k + 4 * u;
        s[u] = _mm256_loadu_pd(state + 4 * u);
        a[u] = quadOf(c[0], c[1], c[2], c[3], 0);
        r[u] = quadOf(c[0], c[1], c[2], c[3], 1);
    }
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
    const __m128 least = _mm_set1_ps(0.01f);
    quadtiles::overQuads<Q>(x, y, n, [&](int u, __m256d v) {
        const __m256d m = _mm256_and_pd(v, magnitude);
        s[u] = quadStep(s[u], m, a[u], r[u]);
        return _mm_div_ps(_mm256_cvtpd_ps(m), _mm_max_ps(least, _mm256_cvtpd_ps(s[u])));
    });
    for (int u = 0; u < Q; ++u) _mm256_storeu_pd(state + 4 * u, s[u]);
}

template <int Q>
void changeQuads(float* const* y, double (*state)[3], const double (*k)[6], const float* signs, int32_t n) {
    __m256d f[Q], l[Q], o[Q], c[Q][6];
    __m128 sign[Q];
    for (int u = 0; u < Q; ++u) {
        double(*st)[3] = state + 4 * u;
        const double(*kk)[6] = k + 4 * u;
        f[u] = quadOf(st[0], st[1], st[2], st[3], 0);
        l[u] = quadOf(st[0], st[1], st[2], st[3], 1);
        o[u] = quadOf(st[0], st[1], st[2], st[3], 2);
        for (int e = 0; e < 6; ++e) c[u][e] = quadOf(kk[0], kk[1], kk[2], kk[3], e);
        sign[u] = _mm_loadu_ps(signs + 4 * u);
    }
    quadtiles::overQuads<Q>(y, y, n, [&](int u, __m256d x) {
        f[u] = quadStep(f[u], x, c[u][0], c[u][1]);
        const __m128 fast = _mm256_cvtpd_ps(f[u]);
        l[u] = quadStep(l[u], _mm256_cvtps_pd(fast), c[u][2], c[u][3]);
        const __m128 loud = _mm_max_ps(_mm256_cvtpd_ps(l[u]), fast);
        o[u] = quadStep(o[u], _mm256_cvtps_pd(loud), c[u][4], c[u][5]);
        return _mm_xor_ps(_mm256_cvtpd_ps(o[u]), sign[u]);
    });
    for (int u = 0; u < Q; ++u) {
        alignas(32) double v[3][4];
        _mm256_store_pd(v[0], f[u]);
        _mm256_store_pd(v[1], l[u]);
        _mm256_store_pd(v[2], o[u]);
        for (int j = 0; j < 4; ++j)
            for (int e = 0; e < 3; ++e) state[4 * u + j][e] = v[e][j];
    }
}

inline __m256 selectOf(__m256 m, __m256 a, __m256 b) {
    return _mm256_or_ps(_mm256_and_ps(m, a), _mm256_andnot_ps(m, b));
}

} // namespace

int32_t gainChangesAvx(float* level, const float* threshold, const float* knee, const float* ratio, bool ratioConstant,
                       float steadySlope, float range, int32_t n) {
    const __m256 eps = _mm256_set1_ps(1.1920929e-7f), half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps(), rangeLimit = _mm256_set1_ps(range);
    const __m256 sign = _mm256_set1_ps(-0.0f), most = _mm256_set1_ps(99.9999f), steady = _mm256_set1_ps(steadySlope);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_sub_ps(_mm256_loadu_ps(level + i), _mm256_loadu_ps(threshold + i));
        const __m256 k = _mm256_loadu_ps(knee + i);
        const __m256 h = _mm256_mul_ps(k, half);
        const __m256 inKnee = _mm256_and_ps(
            _mm256_cmp_ps(k, eps, _CMP_GT_OS),
            _mm256_and_ps(_mm256_cmp_ps(v, _mm256_xor_ps(h, sign), _CMP_GE_OS), _mm256_cmp_ps(v, h, _CMP_LE_OS)));
        const __m256 u = _mm256_div_ps(_mm256_add_ps(v, h), k);
        const __m256 shaped = selectOf(inKnee, _mm256_mul_ps(_mm256_mul_ps(u, u), h), v);
        __m256 slope = steady;
        if (!ratioConstant) {
            const __m256 q = _mm256_loadu_ps(ratio + i);
            const __m256 partial = _mm256_sub_ps(one, _mm256_div_ps(one, q));
            slope = selectOf(_mm256_cmp_ps(q, most, _CMP_GE_OS), one,
                             selectOf(_mm256_cmp_ps(q, one, _CMP_LT_OS), zero, partial));
        }
        const __m256 g = _mm256_mul_ps(shaped, slope);
        const __m256 c = selectOf(_mm256_cmp_ps(g, zero, _CMP_LT_OS), zero,
                                  selectOf(_mm256_cmp_ps(rangeLimit, g, _CMP_LT_OS), rangeLimit, g));
        _mm256_storeu_ps(level + i, c);
    }
    _mm256_zeroupper();
    return i;
}

void levelQuadsAvx(const float* const* x, float* const* y, double* state, const double (*k)[6], int32_t quads,
                   int32_t n) {
    if (quads >= 2)
        levelQuads<2>(x, y, state, k, n);
    else if (quads == 1)
        levelQuads<1>(x, y, state, k, n);
    _mm256_zeroupper();
}

void changeQuadsAvx(float* const* y, double (*state)[3], const double (*k)[6], const float* signs, int32_t quads,
                    int32_t n) {
    if (quads >= 2)
        changeQuads<2>(y, state, k, signs, n);
    else if (quads == 1)
        changeQuads<1>(y, state, k, signs, n);
    _mm256_zeroupper();
}

} // namespace companderdetail
