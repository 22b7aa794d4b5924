// The natural-phase products eight points to a register: per point the same
// double operations as the plain product, no contraction; likewise the pair
// blend, four bands to a register.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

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

namespace {

inline __m512d octetValues(const double* const* v, int e) {
    return _mm512_set_pd(v[7][e], v[6][e], v[5][e], v[4][e], v[3][e], v[2][e], v[1][e], v[0][e]);
}

} // namespace

namespace {

// One direct-form section on an octet of lanes, its values in registers:
// sectionQuadAvx's operations per lane, in its order.
struct OctetSection {
    __m512d b0, b1, b2, a1, a2, x1, x2, y1, y2;
    // Lane k's coefficients from c[k] + e, its state from st[k] + f.
    void load(const double* const* c, int e, double* const* st, int f) {
        b0 = octetValues(c, e);
        b1 = octetValues(c, e + 1);
        b2 = octetValues(c, e + 2);
        a1 = octetValues(c, e + 3);
        a2 = octetValues(c, e + 4);
        x1 = octetValues(st, f);
        x2 = octetValues(st, f + 1);
        y1 = octetValues(st, f + 2);
        y2 = octetValues(st, f + 3);
    }
    __m256 step(__m256 xf) { return stepWide(_mm512_cvtps_pd(xf)); }
    // step of an input already widened (exactly) to doubles.
    __m256 stepWide(__m512d x) {
        __m512d y = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(b0, x), _mm512_mul_pd(b1, x1)), _mm512_mul_pd(b2, x2));
        y = _mm512_sub_pd(y, _mm512_mul_pd(a2, y2));
        y = _mm512_sub_pd(y, _mm512_mul_pd(a1, y1));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return _mm512_cvtpd_ps(y);
    }
    void store(double* const* st, int f) const {
        alignas(64) double v[4][8];
        _mm512_store_pd(v[0], x1);
        _mm512_store_pd(v[1], x2);
        _mm512_store_pd(v[2], y1);
        _mm512_store_pd(v[3], y2);
        for (int k = 0; k < 8; ++k)
            for (int e = 0; e < 4; ++e) st[k][f + e] = v[e][k];
    }
};

// P octets of lanes in one loop, so that their feedback chains overlap.
template <int P>
void sectionOctets(const double* const* c, double* const* st, const float* const* in, float* const* out, int32_t n) {
    OctetSection q[P];
    for (int o = 0; o < P; ++o) q[o].load(c + 8 * o, 0, st + 8 * o, 0);
    int32_t i = 0;
    // Tiles of four samples by four lanes, transposed in and out; an octet
    // steps on two of them.
    for (; i + 4 <= n; i += 4) {
        __m128 t[2 * P][4];
        for (int u = 0; u < 2 * P; ++u) {
            for (int j = 0; j < 4; ++j) t[u][j] = _mm_loadu_ps(in[4 * u + j] + i);
            _MM_TRANSPOSE4_PS(t[u][0], t[u][1], t[u][2], t[u][3]);
        }
        for (int j = 0; j < 4; ++j)
            for (int o = 0; o < P; ++o) {
                const __m256 y =
                    q[o].step(_mm256_insertf128_ps(_mm256_castps128_ps256(t[2 * o][j]), t[2 * o + 1][j], 1));
                t[2 * o][j] = _mm256_castps256_ps128(y);
                t[2 * o + 1][j] = _mm256_extractf128_ps(y, 1);
            }
        for (int u = 0; u < 2 * P; ++u) {
            _MM_TRANSPOSE4_PS(t[u][0], t[u][1], t[u][2], t[u][3]);
            for (int j = 0; j < 4; ++j) _mm_storeu_ps(out[4 * u + j] + i, t[u][j]);
        }
    }
    for (; i < n; ++i)
        for (int o = 0; o < P; ++o) {
            alignas(32) float v[8];
            for (int k = 0; k < 8; ++k) v[k] = in[8 * o + k][i];
            _mm256_store_ps(v, q[o].step(_mm256_load_ps(v)));
            for (int k = 0; k < 8; ++k) out[8 * o + k][i] = v[k];
        }
    for (int o = 0; o < P; ++o) q[o].store(st + 8 * o, 0);
}

} // namespace

void sectionOctetsAvx512(const double* const* c, double* const* st, const float* const* in, float* const* out,
                         int32_t octets, int32_t n) {
    if (octets >= 2)
        sectionOctets<2>(c, st, in, out, n);
    else
        sectionOctets<1>(c, st, in, out, n);
    _mm256_zeroupper();
}

namespace {

// Rows r[0..7] to columns, in place.
inline void transpose8(__m256* r) {
    __m256 t[8], s[8];
    for (int k = 0; k < 4; ++k) {
        t[2 * k] = _mm256_unpacklo_ps(r[2 * k], r[2 * k + 1]);
        t[2 * k + 1] = _mm256_unpackhi_ps(r[2 * k], r[2 * k + 1]);
    }
    for (int h = 0; h < 2; ++h)
        for (int k = 0; k < 2; ++k) {
            s[4 * h + 2 * k] = _mm256_shuffle_ps(t[4 * h + k], t[4 * h + k + 2], 0x44);
            s[4 * h + 2 * k + 1] = _mm256_shuffle_ps(t[4 * h + k], t[4 * h + k + 2], 0xee);
        }
    for (int k = 0; k < 4; ++k) {
        r[k] = _mm256_permute2f128_ps(s[k], s[k + 4], 0x20);
        r[k + 4] = _mm256_permute2f128_ps(s[k], s[k + 4], 0x31);
    }
}

// The sections of P octets: coefficients and states in, states out.
template <int S, int P>
__attribute__((always_inline)) inline void loadOctets(OctetSection (&q)[P][S], const double* const* c,
                                                      double* const* st) {
    for (int o = 0; o < P; ++o)
        for (int s = 0; s < S; ++s) q[o][s].load(c + 8 * o, 5 * s, st + 8 * o, 4 * s);
}

template <int S, int P>
__attribute__((always_inline)) inline void storeOctets(OctetSection (&q)[P][S], double* const* st) {
    for (int o = 0; o < P; ++o)
        for (int s = 0; s < S; ++s) q[o][s].store(st + 8 * o, 4 * s);
}

// A tile of eight steps by eight lanes per octet to the lanes' outputs at i.
template <int P>
__attribute__((always_inline)) inline void storeTiles(__m256 (&t)[P][8], float* const* out, int32_t i) {
    for (int o = 0; o < P; ++o) {
        transpose8(t[o]);
        for (int k = 0; k < 8; ++k) _mm256_storeu_ps(out[8 * o + k] + i, t[o][k]);
    }
}

// One step's eight lanes to out[0 .. 7] at i.
__attribute__((always_inline)) inline void storeLanes(__m256 y, float* const* out, int32_t i) {
    alignas(32) float v[8];
    _mm256_store_ps(v, y);
    for (int k = 0; k < 8; ++k) out[k][i] = v[k];
}

// P octets through S sections in one loop, so that their feedback chains
// overlap: each section's output rounded to float, as its pass leaves it,
// feeds the next.
template <int S, int P>
void cascadeOctets(const double* const* c, double* const* st, const float* const* in, float* const* out, int32_t n) {
    OctetSection q[P][S];
    loadOctets(q, c, st);
    int32_t i = 0;
    // Tiles of eight samples by eight lanes, all loaded before any is stored
    // (an output may be an input).
    for (; i + 8 <= n; i += 8) {
        __m256 t[P][8];
        for (int o = 0; o < P; ++o) {
            for (int k = 0; k < 8; ++k) t[o][k] = _mm256_loadu_ps(in[8 * o + k] + i);
            transpose8(t[o]);
        }
        for (int j = 0; j < 8; ++j)
            for (int s = 0; s < S; ++s)
                for (int o = 0; o < P; ++o) t[o][j] = q[o][s].step(t[o][j]);
        storeTiles(t, out, i);
    }
    for (; i < n; ++i)
        for (int o = 0; o < P; ++o) {
            alignas(32) float v[8];
            for (int k = 0; k < 8; ++k) v[k] = in[8 * o + k][i];
            __m256 y = _mm256_load_ps(v);
            for (int s = 0; s < S; ++s) y = q[o][s].step(y);
            storeLanes(y, out + 8 * o, i);
        }
    storeOctets(q, st);
}

// cascadeOctets for lanes that read two inputs in turn (even lanes in0,
// odd lanes in1), as the channels of a pair's side chains do: a tile's
// samples are widened once and spread to the lanes instead of transposed
// in per lane; the same doubles reach the same steps.
template <int S, int P>
void cascadePairedOctets(const double* const* c, double* const* st, const float* in0, const float* in1,
                         float* const* out, int32_t n) {
    OctetSection q[P][S];
    loadOctets(q, c, st);
    int32_t i = 0;
    // Both inputs' tiles are loaded before any output is stored (an output may be an input).
    for (; i + 8 <= n; i += 8) {
        const __m512d a = _mm512_cvtps_pd(_mm256_loadu_ps(in0 + i));
        const __m512d b = _mm512_cvtps_pd(_mm256_loadu_ps(in1 + i));
        __m256 t[P][8];
        for (int j = 0; j < 8; ++j) {
            const __m512d x = _mm512_permutex2var_pd(a, _mm512_set_epi64(8 + j, j, 8 + j, j, 8 + j, j, 8 + j, j), b);
            for (int o = 0; o < P; ++o) t[o][j] = q[o][0].stepWide(x);
            for (int s = 1; s < S; ++s)
                for (int o = 0; o < P; ++o) t[o][j] = q[o][s].step(t[o][j]);
        }
        storeTiles(t, out, i);
    }
    // Sample by sample, each octet read after the one before it stored, as cascadeOctets reads.
    for (; i < n; ++i)
        for (int o = 0; o < P; ++o) {
            const float x0 = in0[i], x1 = in1[i];
            __m256 y = _mm256_set_ps(x1, x0, x1, x0, x1, x0, x1, x0);
            for (int s = 0; s < S; ++s) y = q[o][s].step(y);
            storeLanes(y, out + 8 * o, i);
        }
    storeOctets(q, st);
}

// Lanes 0 .. lanes - 1 read in[0] and in[1] in turn.
bool pairedInputs(const float* const* in, int32_t lanes) {
    for (int32_t k = 2; k < lanes; ++k)
        if (in[k] != in[k & 1]) return false;
    return true;
}

template <int S, int P>
void cascadeOctetsOf(const double* const* c, double* const* st, const float* const* in, float* const* out, int32_t n) {
    if (pairedInputs(in, 8 * P))
        cascadePairedOctets<S, P>(c, st, in[0], in[1], out, n);
    else
        cascadeOctets<S, P>(c, st, in, out, n);
}

} // namespace

void cascadeOctetsAvx512(const double* const* c, double* const* st, const float* const* in, float* const* out,
                         int32_t sections, int32_t octets, int32_t n) {
    // Two octets at a time where there are two.
    for (int32_t o = 0; o < octets;) {
        const int32_t k = 8 * o;
        if (octets - o >= 2 && sections == 1)
            cascadeOctetsOf<1, 2>(c + k, st + k, in + k, out + k, n);
        else if (octets - o >= 2 && sections == 2)
            cascadeOctetsOf<2, 2>(c + k, st + k, in + k, out + k, n);
        else if (sections == 2)
            cascadeOctetsOf<2, 1>(c + k, st + k, in + k, out + k, n);
        else if (sections == 1)
            cascadeOctetsOf<1, 1>(c + k, st + k, in + k, out + k, n);
        o += octets - o >= 2 ? 2 : 1;
    }
    _mm256_zeroupper();
}

namespace {

// e^x for |x| <= 88 as 2^m 2^(j/16) e^r, k = 16m + j = round(16x / ln 2)
// and |r| <= ln 2 / 32 (ln 2 / 16 taken in two parts, the first with few
// enough bits that k times it is exact): 2^(j/16) from a table of sixteen
// in two registers, e^r by its Taylor series to r^4, whose remainder is below
// e^|r| |r|^5 / 5! < 2^-34 of the result, inside the margin the callers
// check (the library's own 2^-32 leaves 2^-33). k comes as the low bits of
// 16x / ln 2 plus 1.5 2^52, so that its low four bits index the table.
inline __m512d expFused(__m512d x) {
    const __m512d shifter = _mm512_set1_pd(0x1.8p52);
    const __m512d kd = _mm512_fmadd_pd(x, _mm512_set1_pd(16.0 * 1.4426950408889634), shifter);
    const __m512d k = _mm512_sub_pd(kd, shifter);
    __m512d r = _mm512_fnmadd_pd(k, _mm512_set1_pd(6.93147180369123816490e-01 / 16.0), x);
    r = _mm512_fnmadd_pd(k, _mm512_set1_pd(1.90821492927058770002e-10 / 16.0), r);
    // 2^(j/16), j = 0 .. 7 and 8 .. 15, each rounded to nearest.
    const __m512d low =
        _mm512_set_pd(0x1.5ab07dd485429p+0, 0x1.4bfdad5362a27p+0, 0x1.3dea64c123422p+0, 0x1.306fe0a31b715p+0,
                      0x1.2387a6e756238p+0, 0x1.172b83c7d517bp+0, 0x1.0b5586cf9890fp+0, 0x1.0p+0);
    const __m512d high =
        _mm512_set_pd(0x1.ea4afa2a490dap+0, 0x1.d5818dcfba487p+0, 0x1.c199bdd85529cp+0, 0x1.ae89f995ad3adp+0,
                      0x1.9c49182a3f090p+0, 0x1.8ace5422aa0dbp+0, 0x1.7a11473eb0187p+0, 0x1.6a09e667f3bcdp+0);
    const __m512d table = _mm512_permutex2var_pd(low, _mm512_castpd_si512(kd), high);
    __m512d p = _mm512_fmadd_pd(_mm512_set1_pd(1.0 / 24.0), r, _mm512_set1_pd(1.0 / 6.0));
    p = _mm512_fmadd_pd(p, r, _mm512_set1_pd(0.5));
    p = _mm512_fmadd_pd(p, r, _mm512_set1_pd(1.0));
    p = _mm512_fmadd_pd(p, r, _mm512_set1_pd(1.0));
    // p 2^(j/16) 2^floor(k / 16), the last exact.
    return _mm512_scalef_pd(_mm512_mul_pd(p, table), _mm512_mul_pd(k, _mm512_set1_pd(1.0 / 16.0)));
}

} // namespace

int32_t decibelFactorsAvx512(const float* db, float* out, int32_t n) {
    const __m256 scale = _mm256_set1_ps(kDecibelScale), lo = _mm256_set1_ps(-kFactorArgumentLimit),
                 hi = _mm256_set1_ps(kFactorArgumentLimit);
    const __m256 limit = _mm256_set1_ps(87.0f), magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    // As decibelFactorsAvx: the same margin about the library's rounding,
    // read off y's bits. A float keeps the top 23 of y's 52 fraction bits and
    // rounds on the other 29, whose halfway point 2^28 is the boundary; the
    // margin, below 1.5 2^-32 of y < 2^(e+1) (y's exponent e), is below 3 2^20
    // of y's steps 2^(e-52).
    // Within the margin of halfway is one unsigned comparison from its lower end.
    constexpr int64_t kMargin = int64_t(kFactorMargin * 0x1p53);
    const __m512i rounded = _mm512_set1_epi64((int64_t(1) << 29) - 1);
    const __m512i below = _mm512_set1_epi64((int64_t(1) << 28) - kMargin), width = _mm512_set1_epi64(2 * kMargin);
    // The lanes to ask the library for are noted, a bit per sample, over a
    // run of up to 256 samples and redone after it, so that neither the
    // vector loop nor its exit waits on the polynomial's latency (about one
    // group in ten has such a lane).
    constexpr int32_t kWords = 4;
    int32_t i = 0;
    while (i + 8 <= n) {
        const int32_t first = i, end = std::min(n & ~7, first + 64 * kWords);
        // Byte g: group g's lanes (x86 is little-endian, so word w's bit b is sample 64w + b).
        uint64_t unsure[kWords] = {};
        uint8_t* groups = reinterpret_cast<uint8_t*>(unsure);
        for (; i < end; i += 8) {
            const __m256 t = _mm256_min_ps(hi, _mm256_max_ps(lo, _mm256_mul_ps(scale, _mm256_loadu_ps(db + i))));
            const __m512d y = expFused(_mm512_cvtps_pd(t));
            const __m512i above = _mm512_sub_epi64(_mm512_and_si512(_mm512_castpd_si512(y), rounded), below);
            const __mmask8 sure = _mm512_cmpgt_epu64_mask(above, width) &
                                  _mm256_cmp_ps_mask(_mm256_and_ps(t, magnitude), limit, _CMP_LE_OQ);
            _mm256_storeu_ps(out + i, _mm512_cvtpd_ps(y));
            groups[(i - first) / 8] = uint8_t(~sure);
        }
        for (int32_t w = 0; w < kWords; ++w)
            for (uint64_t m = unsure[w]; m != 0; m &= m - 1) {
                const int32_t at = first + 64 * w + __builtin_ctzll(m);
                out[at] = decibelFactor(db[at]);
            }
    }
    _mm256_zeroupper();
    return i;
}

namespace {

// pairBlendRunAvx's run with four bands to a register of eight doubles: at
// step t register r holds band 4r + h in lanes 2h and 2h + 1 (channels a, b)
// at sample t - (4r + h)L. The same operations per lane as there.
constexpr int32_t kLag = 4;
// What a quad outside the samples reads.
alignas(16) constexpr float kZeroQuad[4] = {};

template <int G, int S, bool W, int F>
void pairBlendRun512(const PairBlendBand* bands, int32_t count, const float* inA, const float* inB, float* outA,
                     float* outB, int32_t n) {
    __m512d c[G][S][5], x1[G][S], x2[G][S], y1[G][S], y2[G][S];
    __mmask8 flat[G][2];  // lanes whose sub-filter 0 (1) is flat
    const float* w[G][8]; // lane weights
    __m256 ring[kLag][G]; // the outputs of the last kLag steps
    // Each lane's states as the run found them (start) and as its last
    // sample left them (end), where the edges run without masks.
    alignas(64) double start[G][S][4][8], end[G][S][4][8];
    for (int r = 0; r < G; ++r) {
        const PairBlendLanes<S, 8> lanes(bands, 4 * r, count);
        std::copy_n(&lanes.st[0][0][0], S * 4 * 8, &start[r][0][0][0]);
        for (int k = 0; k < 8; ++k) w[r][k] = lanes.w[k];
        for (int f = 0; f < 2; ++f) flat[r][f] = __mmask8(lanes.flat[f]);
        for (int s = 0; s < S; ++s) {
            for (int e = 0; e < 5; ++e) c[r][s][e] = _mm512_load_pd(lanes.c[s][e]);
            x1[r][s] = _mm512_load_pd(lanes.st[s][0]);
            x2[r][s] = _mm512_load_pd(lanes.st[s][1]);
            y1[r][s] = _mm512_load_pd(lanes.st[s][2]);
            y2[r][s] = _mm512_load_pd(lanes.st[s][3]);
        }
        for (int l = 0; l < kLag; ++l) ring[l][r] = _mm256_setzero_ps();
    }
    const int32_t last = count - 1;
    const int lastBand = last % 4;
    const __m256i spread = _mm256_set_epi32(12, 12, 8, 8, 4, 4, 0, 0);
    const __m256i lastLanes = _mm256_set1_epi64x((int64_t(2 * lastBand + 1) << 32) | (2 * lastBand));
    // Lane 2 lastBand of steps 0 .. 3 (early: 0, 1; late: 2, 3), then lane 2 lastBand + 1.
    const __m512i outLanes = _mm512_add_epi32(_mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 25, 17, 9, 1, 24, 16, 8, 0),
                                              _mm512_set1_epi32(2 * lastBand));
    // Outside [(4G - 1)L, n) some lanes have no sample: they read zeros.
    // slot is t mod kLag, a constant, so that the ring stays in registers.
    // weights(r): this step's of register r, and head the inputs' samples t
    // (lanes 0, 1), read for kLag steps at once. mode: 0 every lane has its
    // sample; 1 lanes without one run on (their states are taken back and
    // set apart around the edges); 2 their states stay. Outputs go a tile
    // at a time but in mode 2. The register idle (if any) is left as it is.
    const auto step = [&](int32_t t, auto slot, auto mode, auto weights, __m128 head, auto idle)
        __attribute__((always_inline)) {
        constexpr bool M = decltype(mode)::value == 2;
        const auto has = [&](int32_t i) { return decltype(mode)::value == 0 || (i >= 0 && i < n); };
        __m256* prev = ring[decltype(slot)::value];
        __m256 xf[G];
        // Lanes 0, 1 from the head (the register before's 6, 7), then this one's 0 .. 5.
        const auto i32 = [](__m256 v) { return _mm256_castps_si256(v); };
        xf[0] = _mm256_castsi256_ps(
            _mm256_mask_alignr_epi32(i32(_mm256_castps128_ps256(head)), 0xfc, i32(prev[0]), i32(prev[0]), 6));
        for (int r = 1; r < G; ++r) xf[r] = _mm256_castsi256_ps(_mm256_alignr_epi32(i32(prev[r]), i32(prev[r - 1]), 6));
        for (int r = 0; r < G; ++r) {
            if (r == decltype(idle)::value) continue;
            int32_t i[4];
            for (int h = 0; h < 4; ++h) i[h] = t - (4 * r + h) * kLag;
            const __m512d x = _mm512_cvtps_pd(xf[r]);
            __mmask8 act = 0xff;
            if constexpr (M)
                for (int h = 0; h < 4; ++h) act = __mmask8(act & ~(has(i[h]) ? 0 : 3 << (2 * h)));
            __m256 yf[S];
            for (int s = 0; s < S; ++s) {
                const __m512d* k = c[r][s];
                __m512d y = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(k[0], x), _mm512_mul_pd(k[1], x1[r][s])),
                                          _mm512_mul_pd(k[2], x2[r][s]));
                y = _mm512_sub_pd(y, _mm512_mul_pd(k[4], y2[r][s]));
                y = _mm512_sub_pd(y, _mm512_mul_pd(k[3], y1[r][s]));
                if constexpr (M) {
                    x2[r][s] = _mm512_mask_mov_pd(x2[r][s], act, x1[r][s]);
                    x1[r][s] = _mm512_mask_mov_pd(x1[r][s], act, x);
                    y2[r][s] = _mm512_mask_mov_pd(y2[r][s], act, y1[r][s]);
                    y1[r][s] = _mm512_mask_mov_pd(y1[r][s], act, y);
                } else {
                    x2[r][s] = x1[r][s];
                    x1[r][s] = x;
                    y2[r][s] = y1[r][s];
                    y1[r][s] = y;
                }
                yf[s] = _mm512_cvtpd_ps(y);
            }
            __m256 d, s;
            if constexpr (S == 1 && F == 1) {
                d = yf[0];
                s = xf[r];
            } else if constexpr (S == 1 && F == 2) {
                d = xf[r];
                s = yf[0];
            } else if constexpr (S == 1) {
                d = _mm256_mask_blend_ps(flat[r][0], yf[0], xf[r]);
                s = _mm256_mask_blend_ps(flat[r][0], xf[r], yf[0]);
            } else {
                d = _mm256_mask_blend_ps(flat[r][0], yf[0], xf[r]);
                s = _mm256_mask_blend_ps(flat[r][1], yf[1], xf[r]);
            }
            prev[r] = _mm256_add_ps(d, _mm256_mul_ps(_mm256_sub_ps(s, d), weights(r)));
        }
        // The last band's channels (in the last register: G is the fewest
        // that hold count), stored here where lanes keep their states.
        const int32_t i = t - last * kLag;
        if (M && has(i) && i >= 0) {
            const __m128 v = _mm256_castps256_ps128(_mm256_permutevar8x32_ps(prev[G - 1], lastLanes));
            _mm_store_ss(outA + i, v);
            _mm_store_ss(outB + i, _mm_movehdup_ps(v));
        }
    };
    // Every lane (a missing band's too) has a sample in [(4G - 1)L, n).
    const int32_t full = (4 * G - 1) * kLag, stop = n + last * kLag;
    // Four samples from p + i on, those outside [0, n) as zeros, as a step
    // without them reads: in mode 1 (whole tiles) a quad is all inside or
    // all outside, else masked loads touch no memory outside the mask.
    const auto quad = [&](auto mode, const float* p, int32_t i) {
        if constexpr (decltype(mode)::value == 0) {
            return _mm_loadu_ps(p + i);
        } else if constexpr (decltype(mode)::value == 1) {
            return _mm_loadu_ps(uint32_t(i) < uint32_t(n) ? p + i : kZeroQuad);
        } else {
            const int32_t lo = std::clamp(-i, 0, 4), hi = std::clamp(n - i, 0, 4);
            const __mmask8 k = __mmask8(((1u << hi) - 1u) & ~((1u << lo) - 1u));
            if (k == 0) return _mm_setzero_ps();
            return _mm_maskz_loadu_ps(k, reinterpret_cast<const float*>(reinterpret_cast<uintptr_t>(p) +
                                                                        uintptr_t(intptr_t(i) * intptr_t(4))));
        }
    };
    // kLag steps at a time, so that each one's slot is a constant. Each
    // lane's kLag weights are one load (lane 2h + ch reads samples
    // t - (4r + h)L on), turned so that step j finds its weights in row j.
    const auto tiledSteps = [&]<int... J>(int32_t t, auto mode, std::integer_sequence<int, J...>, auto idle)
        __attribute__((always_inline)) {
        __m512 all[G];
        __m256 rows[kLag][G];
        for (int r = 0; r < G; ++r) {
            if (r == decltype(idle)::value) continue;
            __m128 v[2][4];
            for (int h = 0; h < 4; ++h)
                for (int ch = 0; ch < (W ? 1 : 2); ++ch)
                    v[ch][h] = quad(mode, w[r][2 * h + ch], t - (4 * r + h) * kLag);
            if constexpr (W) {
                // The four bands' quads in one register; row j takes sample j of each, twice.
                all[r] = _mm512_castps128_ps512(v[0][0]);
                for (int h = 1; h < 4; ++h) all[r] = _mm512_insertf32x4(all[r], v[0][h], h);
            } else {
                for (int ch = 0; ch < 2; ++ch) _MM_TRANSPOSE4_PS(v[ch][0], v[ch][1], v[ch][2], v[ch][3]);
                for (int j = 0; j < kLag; ++j)
                    rows[j][r] = _mm256_set_m128(_mm_unpackhi_ps(v[0][j], v[1][j]), _mm_unpacklo_ps(v[0][j], v[1][j]));
            }
        }
        // Step j's weights of register r, taken where used, so that fewer rows are live.
        const auto row = [&](int j, int r) __attribute__((always_inline)) {
            if constexpr (W)
                return _mm512_castps512_ps256(_mm512_permutexvar_ps(
                    _mm512_castsi256_si512(_mm256_add_epi32(spread, _mm256_set1_epi32(j))), all[r]));
            else
                return rows[j][r];
        };
        const __m128 a = quad(mode, inA, t), b = quad(mode, inB, t);
        const __m128 lo = _mm_unpacklo_ps(a, b), hi = _mm_unpackhi_ps(a, b);
        const __m128 heads[kLag] = {lo, _mm_movehl_ps(lo, lo), hi, _mm_movehl_ps(hi, hi)};
        (step(
             t + J, std::integral_constant<int, J>(), mode, [&](int r) { return row(J, r); }, heads[J], idle),
         ...);
        // With whole tiles the last band has all four samples of one or none.
        const int32_t i = t - last * kLag;
        if (decltype(mode)::value == 0 || (decltype(mode)::value == 1 && i >= 0 && i < n)) {
            // The tile's outputs, still in the ring, as one row per channel.
            const auto join = [](__m256 a, __m256 b) {
                return _mm512_castpd_ps(
                    _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(a)), _mm256_castps_pd(b), 1));
            };
            const __m512 early = join(ring[0][G - 1], ring[1][G - 1]), late = join(ring[2][G - 1], ring[3][G - 1]);
            const __m512 rowsOut = _mm512_permutex2var_ps(early, outLanes, late);
            _mm_storeu_ps(outA + i, _mm512_castps512_ps128(rowsOut));
            _mm_storeu_ps(outB + i, _mm512_extractf32x4_ps(rowsOut, 1));
        }
    };
    // With n a multiple of kLag (from the fill's length on), band h's first
    // sample is the first step of tile hL and its last the last step of tile
    // n - L + hL: the edge tiles run without masks, band h's lanes taking
    // their states back as they start and setting them apart as they end.
    const bool edges = n % kLag == 0 && n >= full;
    const auto lanesOf = [](int32_t h) { return __mmask8(3 << (2 * (h % 4))); };
    // The register is picked by constants, so that the states stay in registers.
    const auto each = [&](int32_t h, auto move) {
        for (int r = 0; r < G; ++r)
            if (r == h / 4)
                for (int s = 0; s < S; ++s) {
                    move(x1[r][s], r, s, 0, lanesOf(h));
                    move(x2[r][s], r, s, 1, lanesOf(h));
                    move(y1[r][s], r, s, 2, lanesOf(h));
                    move(y2[r][s], r, s, 3, lanesOf(h));
                }
    };
    const auto seq = std::make_integer_sequence<int, kLag>();
    const auto inner = [&](int32_t t) { return t >= full && t + kLag <= n; };
    const auto anyTile = [&](int32_t t) __attribute__((always_inline)) {
        if (edges && t > 0 && t <= full)
            each(t / kLag,
                 [&](__m512d& v, int r, int s, int e, __mmask8 m) { v = _mm512_mask_load_pd(v, m, start[r][s][e]); });
        // Of two registers in whole edge tiles, the second has no sample
        // before its first band's (4L) and the first none from n + 3L on:
        // that one is left as it is.
        const auto none = std::integral_constant<int, -1>();
        if (inner(t))
            tiledSteps(t, std::integral_constant<int, 0>(), seq, none);
        else if (edges && G == 2 && t < 4 * kLag)
            tiledSteps(t, std::integral_constant<int, 1>(), seq, std::integral_constant<int, 1>());
        else if (edges && G == 2 && t >= n + 3 * kLag)
            tiledSteps(t, std::integral_constant<int, 1>(), seq, std::integral_constant<int, 0>());
        else if (edges)
            tiledSteps(t, std::integral_constant<int, 1>(), seq, none);
        else
            tiledSteps(t, std::integral_constant<int, 2>(), seq, none);
        if (edges && t >= n - kLag)
            each((t - (n - kLag)) / kLag,
                 [&](__m512d& v, int r, int s, int e, __mmask8 m) { _mm512_mask_store_pd(end[r][s][e], m, v); });
    };
    // The tiles after the fill's last and before the last whole one (where no
    // states move) in a loop of their own, so that fewer values are live there.
    for (int32_t t = 0; t < stop;) {
        if (t > full && inner(t + kLag)) {
            for (; inner(t + kLag); t += kLag)
                tiledSteps(t, std::integral_constant<int, 0>(), seq, std::integral_constant<int, -1>());
        } else {
            anyTile(t);
            t += kLag;
        }
    }
    for (int r = 0; r < G; ++r)
        for (int s = 0; s < S; ++s) {
            if (!edges) {
                _mm512_store_pd(end[r][s][0], x1[r][s]);
                _mm512_store_pd(end[r][s][1], x2[r][s]);
                _mm512_store_pd(end[r][s][2], y1[r][s]);
                _mm512_store_pd(end[r][s][3], y2[r][s]);
            }
            PairBlendLanes<S, 8>::store(bands, 4 * r, count, s, end[r][s]);
        }
}

template <int S, bool W, int F>
void pairBlendRun512Of(const PairBlendBand* bands, int32_t count, const float* inA, const float* inB, float* outA,
                       float* outB, int32_t n) {
    if (count > 4)
        pairBlendRun512<2, S, W, F>(bands, count, inA, inB, outA, outB, n);
    else
        pairBlendRun512<1, S, W, F>(bands, count, inA, inB, outA, outB, n);
}

} // namespace

void pairBlendRunAvx512(const PairBlendBand* bands, int32_t count, const float* inA, const float* inB, float* outA,
                        float* outB, int32_t n) {
    pickPairBlend(bands, count, [&](auto s, auto w, auto f) {
        pairBlendRun512Of<decltype(s)::value, decltype(w)::value, decltype(f)::value>(bands, count, inA, inB, outA,
                                                                                      outB, n);
    });
    _mm256_zeroupper();
}

} // namespace dynamiceq
