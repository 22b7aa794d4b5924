// The sections of a blending dynamic band (its two sub-filters on both
// channels of a pair, four independent lanes of one register) and its blend.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace dynamiceq {

// A gain factor from decibels, e^(db ln 10 / 20), its argument clamped so
// that the factor stays a normal float.
constexpr float kDecibelScale = 0.115129255f, kFactorArgumentLimit = 88.37626f;
inline float decibelFactor(float db) {
    return std::exp(std::min(std::max(kDecibelScale * db, -kFactorArgumentLimit), kFactorArgumentLimit));
}

// One direct-form section per lane (lane k: coefficients c[k], 5 doubles;
// state st[k], 4 doubles: x1, x2, y1, y2) over n samples of in[k] into
// out[k], with biquad::directSection's arithmetic, so each lane gives that
// kernel's bits. out[k] may be in[k]; lanes may share an input. Needs AVX.
void sectionQuadAvx(const double* const* c, double* const* st, const float* const* in, float* const* out, int32_t n);
// Eight lanes as two quads in one loop, so that their chains overlap; each
// lane gives sectionQuadAvx's bits.
void sectionOctetAvx(const double* const* c, double* const* st, const float* const* in, float* const* out, int32_t n);
// Eight lanes to a register of eight doubles, one octet or two (16 lanes)
// in one loop; each lane gives sectionQuadAvx's bits. Needs AVX-512F.
void sectionOctetsAvx512(const double* const* c, double* const* st, const float* const* in, float* const* out,
                         int32_t octets, int32_t n);
// One or two sections per lane (c[k]: 5 doubles a section, st[k]: 4, one
// section's after the other's) in one loop, an octet at a time, in tiles of
// eight samples: each lane gives the bits of sectionOctetsAvx512 run on each
// section in turn over the last one's output. Needs AVX-512F.
void cascadeOctetsAvx512(const double* const* c, double* const* st, const float* const* in, float* const* out,
                         int32_t sections, int32_t octets, int32_t n);

// The steady blend of a dynamic band, eight samples at a time over
// out[0 .. i): d + (s - d) x min(1, max(0, (f - a) x inv)), or
// d + (s - d) x 0 when flat, with the four-sample form's operations; gives i,
// a multiple of eight. Needs AVX.
int32_t blendConstantAvx(const float* d, const float* s, const float* f, float* out, float a, float inv, bool flat,
                         int32_t n);

// The weights blendConstantAvx gives each sample, min(1, max(0, (f - a) x
// inv)) or 0 when flat, over out[0 .. i) eight at a time with the
// four-sample form's operations; gives i, a multiple of eight. Needs AVX.
int32_t blendWeightsAvx(const float* f, float* out, float a, float inv, bool flat, int32_t n);

// How far from a float's rounding boundary the vector kernels' e^t must lie
// for its float to be the library's: the library rounds its own e^t once,
// from within 0.002 of a float's step (2^-32 relative) of the exact value, so
// where every value within this margin of ours rounds to one float, that
// float is the library's; the lanes near a tie call it.
constexpr double kFactorMargin = 1.5 / 4294967296.0;

// decibelFactor(db[k]) into out[k], the library's bits, over [0, i) four at a time; gives i,
// where fewer than four are left. Needs AVX and a library whose expf rounds
// a result within 2^-32 of e^t once (glibc's does).
int32_t decibelFactorsAvx(const float* db, float* out, int32_t n);
// The same eight at a time, where fewer than eight are left. Needs AVX-512F.
int32_t decibelFactorsAvx512(const float* db, float* out, int32_t n);
// e^x = 2^k e^r: k = round(x / ln 2) and |r| <= ln 2 / 2, ln 2 taken in two
// parts (the first has few enough bits that k times it is exact); e^r by its
// Taylor series to r^11 (relative error below 2^-46), summed in a tree of
// powers of r for a short chain. The kernels hand in their registers'
// operations: ops(a, b, 0) adds, 1 subtracts, 2 multiplies; set broadcasts.
template <class V, class Ops, class Set, class Round>
__attribute__((always_inline)) inline V expParts(V x, V& k, Ops ops, Set set, Round round) {
    const auto add = [&](V a, V b) { return ops(a, b, 0); };
    const auto mul = [&](V a, V b) { return ops(a, b, 2); };
    k = round(mul(x, set(1.4426950408889634)));
    const V r = ops(ops(x, mul(k, set(6.93147180369123816490e-01)), 1), mul(k, set(1.90821492927058770002e-10)), 1);
    const auto pair = [&](double a, double b) { return add(set(a), mul(set(b), r)); };
    const V r2 = mul(r, r), r4 = mul(r2, r2);
    const V first = add(pair(1.0, 1.0), mul(r2, pair(1.0 / 2.0, 1.0 / 6.0)));
    const V middle = add(pair(1.0 / 24.0, 1.0 / 120.0), mul(r2, pair(1.0 / 720.0, 1.0 / 5040.0)));
    const V last = add(pair(1.0 / 40320.0, 1.0 / 362880.0), mul(r2, pair(1.0 / 3628800.0, 1.0 / 39916800.0)));
    return add(first, mul(r4, add(middle, mul(r4, last))));
}

// (re[k], im[k]) *= v[s][k] for s = 0 .. sources - 1 in turn, v[s] as (re,
// im) float pairs: per point the plain complex product, and
// std::complex<double>'s recovery where both parts come out NaN, the bits of
// one pass per source. Four points at a time over [first, i); gives i, where
// fewer than four points are left. Needs AVX.
int32_t multiplyResponseChainAvx(double* re, double* im, const float* const* v, int32_t sources, int32_t first,
                                 int32_t n);
// Lanes k of `lost` (bit k), whose plain product came out NaN in both
// parts: (xr[k], xi[k]) = std::complex<double>(ar[k], ai[k]) times p's pair k.
void recoverProducts(int lost, int lanes, const double* ar, const double* ai, const float* p, double* xr, double* xi);
// The same eight points at a time, where fewer than eight are left. Needs AVX-512F.
int32_t multiplyResponseChainAvx512(double* re, double* im, const float* const* v, int32_t sources, int32_t first,
                                    int32_t n);

} // namespace dynamiceq

namespace dynamiceq {

// One band of a run of blending bands on both channels of a linked pair: each
// sub-filter either runs one direct-form section on both channels (the first
// channel's set) or is flat and passes its input on.
struct PairBlendBand {
    const double* sets[2] = {};   // per sub-filter: 5 doubles, or null when flat
    double* states[2][2] = {};    // [sub-filter][channel]: x1, x2, y1, y2
    const float* weights[2] = {}; // per channel: the blend's weight of every sample
};

// Up to kPairBlendBands such bands in one pass: band k's output
// d + (s - d) x w (d, s: its sub-filters' outputs) is band k + 1's input, as
// when the band nodes run one after another, with their operations per sample
// (sections as directSection, in float the blend). Each band lags the one
// before by a few samples, two bands to a register (four bands a pass, the
// passes in turn), so that their chains overlap. out may be in. Needs AVX;
// takes pairBlendRunAvx512 where AVX-512 is active.
constexpr int32_t kPairBlendBands = 8;
void pairBlendRunAvx(const PairBlendBand* bands, int32_t count, const float* inA, const float* inB, float* outA,
                     float* outB, int32_t n);
// The same with four bands to a register, so that a run of up to eight
// takes two registers; each output and state gives pairBlendRunAvx's bits.
// Needs AVX-512F and VL.
void pairBlendRunAvx512(const PairBlendBand* bands, int32_t count, const float* inA, const float* inB, float* outA,
                        float* outB, int32_t n);

// The lanes of one register of a pair blend run: lane 2h + ch holds channel
// ch of band first + h; a band past count repeats band first in lanes whose
// results are dropped (its sections zero). Section s is sub-filter s with two
// sections a register, else each band's filtering one.
template <int S, int Lanes>
struct PairBlendLanes {
    alignas(64) double c[S][5][Lanes] = {};  // coefficients: b0, b1, b2, a1, a2
    alignas(64) double st[S][4][Lanes] = {}; // states: x1, x2, y1, y2
    const float* w[Lanes] = {};              // weights
    int flat[2] = {};                        // bit k: lane k's sub-filter 0 (1) is flat

    static int section(const PairBlendBand& b, int s) { return S == 2 ? s : (b.sets[0] ? 0 : 1); }

    PairBlendLanes(const PairBlendBand* bands, int32_t first, int32_t count) {
        for (int h = 0; h < Lanes / 2; ++h) {
            const bool real = first + h < count;
            const PairBlendBand& b = bands[real ? first + h : first];
            for (int ch = 0; ch < 2; ++ch) {
                const int lane = 2 * h + ch;
                w[lane] = b.weights[ch];
                for (int f = 0; f < 2; ++f) flat[f] |= b.sets[f] ? 0 : 1 << lane;
                for (int s = 0; s < S; ++s) {
                    const int f = section(b, s);
                    if (!real || !b.sets[f]) continue;
                    for (int e = 0; e < 5; ++e) c[s][e][lane] = b.sets[f][e];
                    for (int e = 0; e < 4; ++e) st[s][e][lane] = b.states[f][ch][e];
                }
            }
        }
    }

    // Section s's states per lane back to the bands.
    static void store(const PairBlendBand* bands, int32_t first, int32_t count, int s, const double (&v)[4][Lanes]) {
        for (int h = 0; h < Lanes / 2 && first + h < count; ++h) {
            const PairBlendBand& b = bands[first + h];
            const int f = section(b, s);
            if (!b.sets[f]) continue;
            for (int ch = 0; ch < 2; ++ch)
                for (int e = 0; e < 4; ++e) b.states[f][ch][e] = v[e][2 * h + ch];
        }
    }
};

// Calls run(S, W, F) with the kernels' template arguments for a run, as
// integral constants: S sections a register (2 where a band filters with both
// sub-filters), W when every band's channels share their weights, and with one
// section F: 1 where every band's first sub-filter filters, 2 where none
// does, else 0.
template <class Run>
void pickPairBlend(const PairBlendBand* bands, int32_t count, Run run) {
    bool both = false, shared = true;
    int32_t firstFilters = 0;
    for (int32_t k = 0; k < count; ++k) {
        both = both || (bands[k].sets[0] && bands[k].sets[1]);
        shared = shared && bands[k].weights[0] == bands[k].weights[1];
        firstFilters += bands[k].sets[0] ? 1 : 0;
    }
    const auto withF = [&](auto s, auto f) {
        if (shared)
            run(s, std::true_type(), f);
        else
            run(s, std::false_type(), f);
    };
    using Zero = std::integral_constant<int, 0>;
    using One = std::integral_constant<int, 1>;
    using Two = std::integral_constant<int, 2>;
    if (both)
        withF(Two(), Zero());
    else if (firstFilters == count)
        withF(One(), One());
    else if (firstFilters == 0)
        withF(One(), Two());
    else
        withF(One(), Zero());
}

} // namespace dynamiceq
