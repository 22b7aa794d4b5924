// Four lanes of directSection in AVX: per lane the same double operations in
// the same order (no contraction), read and written as tiles of four lanes
// by four samples.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "dsp/filters/biquad_kernels.h"
#include "dsp/filters/dynamic_eq_kernels.h"
#include "dsp/quad_tiles_avx.h"

namespace dynamiceq {

namespace {

inline __m256d laneValues(const double* const* v, int e) { return _mm256_set_pd(v[3][e], v[2][e], v[1][e], v[0][e]); }

} // namespace

namespace {

// Q quads of lanes in one loop: their feedback chains overlap.
template <int Q>
void sectionQuads(const double* const* c, double* const* st, const float* const* in, float* const* out, int32_t n) {
    __m256d b0[Q], b1[Q], b2[Q], a1[Q], a2[Q], x1[Q], x2[Q], y1[Q], y2[Q];
    for (int q = 0; q < Q; ++q) {
        const double* const* cq = c + 4 * q;
        const double* const* s = st + 4 * q;
        b0[q] = laneValues(cq, 0);
        b1[q] = laneValues(cq, 1);
        b2[q] = laneValues(cq, 2);
        a1[q] = laneValues(cq, 3);
        a2[q] = laneValues(cq, 4);
        x1[q] = laneValues(s, 0);
        x2[q] = laneValues(s, 1);
        y1[q] = laneValues(s, 2);
        y2[q] = laneValues(s, 3);
    }
    const auto step = [&](int q, __m256d x) {
        __m256d y = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(b0[q], x), _mm256_mul_pd(b1[q], x1[q])),
                                  _mm256_mul_pd(b2[q], x2[q]));
        y = _mm256_sub_pd(y, _mm256_mul_pd(a2[q], y2[q]));
        y = _mm256_sub_pd(y, _mm256_mul_pd(a1[q], y1[q]));
        x2[q] = x1[q];
        x1[q] = x;
        y2[q] = y1[q];
        y1[q] = y;
        return _mm256_cvtpd_ps(y);
    };
    quadtiles::overQuads<Q>(in, out, n, step);
    for (int q = 0; q < Q; ++q) {
        alignas(32) double v[4][4];
        _mm256_store_pd(v[0], x1[q]);
        _mm256_store_pd(v[1], x2[q]);
        _mm256_store_pd(v[2], y1[q]);
        _mm256_store_pd(v[3], y2[q]);
        for (int k = 0; k < 4; ++k)
            for (int e = 0; e < 4; ++e) st[4 * q + k][e] = v[e][k];
    }
}

} // namespace

void sectionQuadAvx(const double* const* c, double* const* st, const float* const* in, float* const* out, int32_t n) {
    sectionQuads<1>(c, st, in, out, n);
    _mm256_zeroupper();
}

void sectionOctetAvx(const double* const* c, double* const* st, const float* const* in, float* const* out, int32_t n) {
    sectionQuads<2>(c, st, in, out, n);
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

namespace {

// e^t of four floats in double.
inline __m256d expOfFloats(__m128 t) {
    __m256d k;
    const __m256d p = expParts(
        _mm256_cvtps_pd(t), k,
        [](__m256d a, __m256d b, int op) {
            return op == 0 ? _mm256_add_pd(a, b) : op == 1 ? _mm256_sub_pd(a, b) : _mm256_mul_pd(a, b);
        },
        [](double v) { return _mm256_set1_pd(v); },
        [](__m256d v) { return _mm256_round_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); });
    // 2^k from its exponent bits (|k| <= 126 here), two lanes at a time.
    const __m128i e = _mm_add_epi32(_mm256_cvtpd_epi32(k), _mm_set1_epi32(1023));
    const __m128i low = _mm_slli_epi64(_mm_unpacklo_epi32(e, _mm_setzero_si128()), 52);
    const __m128i high = _mm_slli_epi64(_mm_unpackhi_epi32(e, _mm_setzero_si128()), 52);
    const __m256d scale =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_castsi128_pd(low)), _mm_castsi128_pd(high), 1);
    return _mm256_mul_pd(p, scale);
}

} // namespace

int32_t decibelFactorsAvx(const float* db, float* out, int32_t n) {
    const __m128 scale = _mm_set1_ps(kDecibelScale), lo = _mm_set1_ps(-kFactorArgumentLimit),
                 hi = _mm_set1_ps(kFactorArgumentLimit);
    // Arguments the double form takes (results stay normal floats).
    const __m128 limit = _mm_set1_ps(87.0f), magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    // Lanes within kFactorMargin of a tie call the library.
    const __m256d up = _mm256_set1_pd(1.0 + kFactorMargin), down = _mm256_set1_pd(1.0 - kFactorMargin);
    // Four factors at out, and the lanes of them to ask the library for.
    const auto four = [&](const float* in, float* at) {
        // The clamped argument as the plain form has it (maxps(lo, v) is
        // std::max(v, lo) and minps(hi, v) std::min(v, hi), NaN alike).
        const __m128 t = _mm_min_ps(hi, _mm_max_ps(lo, _mm_mul_ps(scale, _mm_loadu_ps(in))));
        const __m256d y = expOfFloats(t);
        const __m128 f = _mm256_cvtpd_ps(y);
        const __m128 sure = _mm_and_ps(_mm_cmple_ps(_mm_and_ps(t, magnitude), limit),
                                       _mm_and_ps(_mm_cmpeq_ps(f, _mm256_cvtpd_ps(_mm256_mul_pd(y, up))),
                                                  _mm_cmpeq_ps(f, _mm256_cvtpd_ps(_mm256_mul_pd(y, down)))));
        _mm_storeu_ps(at, f);
        return ~_mm_movemask_ps(sure) & 15;
    };
    const auto redo = [&](int32_t at, int unsure) {
        for (int k = 0; k < 4; ++k)
            if (unsure & (1 << k)) out[at + k] = decibelFactor(db[at + k]);
    };
    int32_t i = 0;
    // Two groups per pass, so that their polynomials overlap.
    for (; i + 8 <= n; i += 8) {
        const int first = four(db + i, out + i), second = four(db + i + 4, out + i + 4);
        if ((first | second) == 0) continue;
        redo(i, first);
        redo(i + 4, second);
    }
    for (; i + 4 <= n; i += 4) redo(i, four(db + i, out + i));
    _mm256_zeroupper();
    return i;
}

int32_t blendWeightsAvx(const float* f, float* out, float a, float inv, bool flat, int32_t n) {
    const __m256 av = _mm256_set1_ps(a), iv = _mm256_set1_ps(inv), zero = _mm256_setzero_ps(),
                 one = _mm256_set1_ps(1.0f);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 t = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(f + i), av), iv);
        _mm256_storeu_ps(out + i, flat ? zero : _mm256_min_ps(one, _mm256_max_ps(zero, t)));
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

namespace {

// At step t register r holds band 2r in lanes 0 and 1 (channels a, b) at
// sample t - 2rL and band 2r + 1 in lanes 2 and 3 at sample t - (2r + 1)L: a
// band reads what the band before gave L steps earlier, so the way from one
// band to the next is not on any step's critical path. S sections per
// register: one when every band has a flat sub-filter (the lanes pick which
// output is d and which s), else one per sub-filter.
constexpr int32_t kLag = 4;

// b where mask's lanes are set, else a. GCC turns the blendv intrinsic
// without AVX2 into a branch and a move per lane, so the instruction is
// written out.
inline __m256d pick(__m256d a, __m256d b, __m256d mask) {
    __m256d r;
    __asm__("vblendvpd %3, %2, %1, %0" : "=x"(r) : "x"(a), "xm"(b), "x"(mask));
    return r;
}

// F with one section: 1 where every band's first sub-filter filters (the
// section gives d), 2 where every band's first is flat (it gives s), else 0.
template <int G, int S, bool W, int F>
void pairBlendRun(const PairBlendBand* bands, int32_t count, const float* inA, const float* inB, float* outA,
                  float* outB, int32_t n) {
    __m256d c[G][S][5], x1[G][S], x2[G][S], y1[G][S], y2[G][S];
    __m128 flat[G][2];    // lanes whose sub-filter 0 (1) is flat
    const float* w[G][4]; // lane weights
    __m128 ring[kLag][G]; // the outputs of the last kLag steps
    const __m128 zeroF = _mm_setzero_ps();
    for (int r = 0; r < G; ++r) {
        const PairBlendLanes<S, 4> lanes(bands, 2 * r, count);
        for (int k = 0; k < 4; ++k) w[r][k] = lanes.w[k];
        for (int f = 0; f < 2; ++f) {
            const int m = lanes.flat[f];
            flat[r][f] = _mm_castsi128_ps(_mm_set_epi32(-(m >> 3 & 1), -(m >> 2 & 1), -(m >> 1 & 1), -(m & 1)));
        }
        for (int s = 0; s < S; ++s) {
            for (int e = 0; e < 5; ++e) c[r][s][e] = _mm256_load_pd(lanes.c[s][e]);
            x1[r][s] = _mm256_load_pd(lanes.st[s][0]);
            x2[r][s] = _mm256_load_pd(lanes.st[s][1]);
            y1[r][s] = _mm256_load_pd(lanes.st[s][2]);
            y2[r][s] = _mm256_load_pd(lanes.st[s][3]);
        }
        for (int l = 0; l < kLag; ++l) ring[l][r] = zeroF;
    }
    const int32_t last = count - 1;
    const int lastReg = last / 2, lastHalf = last % 2;
    // Outside [(2G - 1)L, n) some lanes have no sample: their states stay and
    // they read zeros.
    const auto step = [&](int32_t t, auto masked) {
        constexpr bool M = decltype(masked)::value;
        const auto has = [&](int32_t i) { return !M || (i >= 0 && i < n); };
        const auto at = [&](const float* p, int32_t i) { return has(i) ? p[i] : 0.0f; };
        __m128* prev = ring[t & (kLag - 1)];
        __m128 xf[G];
        const __m128 head = _mm_unpacklo_ps(_mm_set_ss(at(inA, t)), _mm_set_ss(at(inB, t)));
        xf[0] = _mm_movelh_ps(head, prev[0]);
        for (int r = 1; r < G; ++r) xf[r] = _mm_shuffle_ps(prev[r - 1], prev[r], _MM_SHUFFLE(1, 0, 3, 2));
        for (int r = 0; r < G; ++r) {
            const int32_t i0 = t - 2 * r * kLag, i1 = i0 - kLag;
            const __m256d x = _mm256_cvtps_pd(xf[r]);
            __m256d act = _mm256_setzero_pd();
            if constexpr (M) {
                const double lo = has(i0) ? -1.0 : 0.0, hi = has(i1) ? -1.0 : 0.0;
                act = _mm256_cmp_pd(_mm256_set_pd(hi, hi, lo, lo), _mm256_setzero_pd(), _CMP_NEQ_UQ);
            }
            __m128 yf[S];
            for (int s = 0; s < S; ++s) {
                const __m256d* k = c[r][s];
                __m256d y = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(k[0], x), _mm256_mul_pd(k[1], x1[r][s])),
                                          _mm256_mul_pd(k[2], x2[r][s]));
                y = _mm256_sub_pd(y, _mm256_mul_pd(k[4], y2[r][s]));
                y = _mm256_sub_pd(y, _mm256_mul_pd(k[3], y1[r][s]));
                if constexpr (M) {
                    x2[r][s] = pick(x2[r][s], x1[r][s], act);
                    x1[r][s] = pick(x1[r][s], x, act);
                    y2[r][s] = pick(y2[r][s], y1[r][s], act);
                    y1[r][s] = pick(y1[r][s], y, act);
                } else {
                    x2[r][s] = x1[r][s];
                    x1[r][s] = x;
                    y2[r][s] = y1[r][s];
                    y1[r][s] = y;
                }
                yf[s] = _mm256_cvtpd_ps(y);
            }
            __m128 d, s;
            if constexpr (S == 1 && F == 1) {
                d = yf[0];
                s = xf[r];
            } else if constexpr (S == 1 && F == 2) {
                d = xf[r];
                s = yf[0];
            } else if constexpr (S == 1) {
                d = _mm_blendv_ps(yf[0], xf[r], flat[r][0]);
                s = _mm_blendv_ps(xf[r], yf[0], flat[r][0]);
            } else {
                d = _mm_blendv_ps(yf[0], xf[r], flat[r][0]);
                s = _mm_blendv_ps(yf[1], xf[r], flat[r][1]);
            }
            __m128 wv;
            if constexpr (W && !M) {
                // Both channels of each band read the same weights.
                wv = _mm_blend_ps(_mm_broadcast_ss(w[r][0] + i0), _mm_broadcast_ss(w[r][2] + i1), 0xC);
            } else if constexpr (W) {
                const __m128 lo = _mm_unpacklo_ps(_mm_set_ss(at(w[r][0], i0)), _mm_set_ss(at(w[r][2], i1)));
                wv = _mm_unpacklo_ps(lo, lo);
            } else {
                wv = _mm_set_ps(at(w[r][3], i1), at(w[r][2], i1), at(w[r][1], i0), at(w[r][0], i0));
            }
            prev[r] = _mm_add_ps(d, _mm_mul_ps(_mm_sub_ps(s, d), wv));
        }
        const int32_t i = t - last * kLag;
        if (has(i) && i >= 0) {
            const __m128 v = lastHalf ? _mm_movehl_ps(prev[lastReg], prev[lastReg]) : prev[lastReg];
            _mm_store_ss(outA + i, v);
            _mm_store_ss(outB + i, _mm_movehdup_ps(v));
        }
    };
    // Every lane (a missing band's too) has a sample from step (2G - 1)L on.
    const int32_t end = n + last * kLag;
    int32_t t = 0;
    for (; t < std::min((2 * G - 1) * kLag, n); ++t) step(t, std::true_type());
    for (; t < n; ++t) step(t, std::false_type());
    for (; t < end; ++t) step(t, std::true_type());
    for (int r = 0; r < G; ++r)
        for (int s = 0; s < S; ++s) {
            alignas(32) double v[4][4];
            _mm256_store_pd(v[0], x1[r][s]);
            _mm256_store_pd(v[1], x2[r][s]);
            _mm256_store_pd(v[2], y1[r][s]);
            _mm256_store_pd(v[3], y2[r][s]);
            PairBlendLanes<S, 4>::store(bands, 2 * r, count, s, v);
        }
}

template <int S, bool W, int F>
void pairBlendRunOf(const PairBlendBand* bands, int32_t count, const float* inA, const float* inB, float* outA,
                    float* outB, int32_t n) {
    if (count > 4)
        pairBlendRun<3, S, W, F>(bands, count, inA, inB, outA, outB, n);
    else if (count > 2)
        pairBlendRun<2, S, W, F>(bands, count, inA, inB, outA, outB, n);
    else
        pairBlendRun<1, S, W, F>(bands, count, inA, inB, outA, outB, n);
}

} // namespace

void pairBlendRunAvx(const PairBlendBand* bands, int32_t count, const float* inA, const float* inB, float* outA,
                     float* outB, int32_t n) {
    if (biquad::avx512Active()) {
        pairBlendRunAvx512(bands, count, inA, inB, outA, outB, n);
        return;
    }
    // Four bands at a time, each group on the last one's output.
    for (int32_t k = 0; k < count; k += 4) {
        const int32_t group = std::min(count - k, int32_t(4));
        pickPairBlend(bands + k, group, [&](auto s, auto w, auto f) {
            pairBlendRunOf<decltype(s)::value, decltype(w)::value, decltype(f)::value>(bands + k, group, inA, inB, outA,
                                                                                       outB, n);
        });
        inA = outA;
        inB = outB;
    }
    _mm256_zeroupper();
}

} // namespace dynamiceq
