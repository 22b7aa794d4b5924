// The FFT passes built for AVX (-mavx, -ffp-contract=off); chosen at run time
// by FFT::Buffer::runPass.
#include <algorithm>
#include <utility>

#include "dsp/fourier/fft.h"
// With the size known (the fixed-size passes below), GCC proves that the
// first pass's scalar tails would overflow if they ran; they never run then,
// as every step of a whole pass is vectorized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Waggressive-loop-optimizations"
#include "dsp/fourier/fft_passes.h"
#pragma GCC diagnostic pop
#include "dsp/fourier/fft_products.h"
#include "dsp/fourier/fft_wide_levels.h"

namespace fftdetail {

void runPassAvx(const float* in, float* out, const int32_t* rev, const float* twiddles, int n, int pass, bool inverse,
                int from, int to, bool upperHalf) {
    runPassOn(in, out, rev, twiddles, n, pass, inverse, from, to, upperHalf);
}

// Transforms from this size on run their levels from pass 4 on eight
// butterflies to a register where AVX-512 is active: paired levels, and
// single passes (the top level of the block-level sizes).
constexpr int kWideTwoLevelsSize = 1024;
constexpr int kWideLevelFirstPass = 4;

void runPassAvx(const double* in, double* out, const int32_t* rev, const double* twiddles, int n, int pass,
                bool inverse, int from, int to, bool upperHalf) {
    if (pass < kWideLevelFirstPass || n < kWideTwoLevelsSize || !avx512Active())
        return runPassOn(in, out, rev, twiddles, n, pass, inverse, from, to, upperHalf);
    const int M = 2 << pass;
    const int q = M / 4;
    const double* tw = twiddles + 8 * ((1 << (pass - 3)) - 1);
    auto four = [&](int g, int k0, int k1) {
        if (inverse)
            inverseLevel(in, out, tw, g, q, k0, k1);
        else
            forwardLevel(in, out, tw, g, q, k0, k1);
    };
    // Element e is butterfly (e mod M) / 4 of the group at e - e mod M, as
    // in runPassOn; the eight-lane steps take the whole eights of each
    // group's range past k = 0, the four-lane rules the rest.
    for (int g = (from / M) * M; g < to; g += M) {
        const int k0 = std::max(from - g, 0) / 4, k1 = (std::min(to, g + M) - g) / 4;
        const int a = std::max(8, (k0 + 7) & ~7), b = k1 & ~7;
        if (a >= b) {
            four(g, k0, k1);
            continue;
        }
        if (k0 < a) four(g, k0, a);
        if (inverse)
            inverseLevelAvx512(in, out, tw, g, q, a, b);
        else
            forwardLevelAvx512(in, out, tw, g, q, a, b);
        if (b < k1) four(g, b, k1);
    }
}

namespace {
using V = V4<double>;

// Sines (Sines = true) or cosines of the level whose table is `tw` for
// k = 4m, 4m - 1, 4m - 2, 4m - 3 in lanes 0..3.
template <bool Sines>
inline V descendingTwiddles(const double* tw, int m) {
    const double* block = tw + 8 * m + (Sines ? 0 : 4);
    const __m256d below = _mm256_loadu_pd(block - 7);
    return V{_mm256_blend_pd(below, _mm256_broadcast_sd(block), 8)}.rev();
}

// Two forward levels at once: the level of `q` (q >= 4, twiddles at tw) and
// the next one (twiddles right after), over whole groups of 8q elements
// from g0 up to g1, from d straight into o. The first level's butterflies k
// feed the second level's k and 2q - k, so its results stay in registers;
// every value is computed by the same operations as forwardGroups (and
// forwardGroups16) then forwardGroups would, and the positions those
// overwrite get the values they leave.
// Butterflies [k0, k1) (multiples of 4) of the group at g: any split of a
// group's butterflies writes what the whole group does, as every output is
// written by one step only, or at k = 0 only.
[[gnu::always_inline]] inline void forwardTwoLevelsGroup(const double* d, double* o, const double* tw, int q, int g,
                                                         int k0, int k1) {
    const std::ptrdiff_t h = 2 * q;
    const double* tw2 = tw + 2 * q;
    {
        const double* A0 = d + g;
        const double* B0 = A0 + h;
        const double* A1 = A0 + 2 * h;
        const double* B1 = A1 + h;
        double* X = o + g;
        if (k0 == 0) {
            // Second level, butterfly q: its inputs are the first level's
            // Nyquist terms.
            const double s2 = tw2[2 * q], c2 = tw2[2 * q + 4];
            const double ar = A0[q], ai = B0[q], br = A1[q], bi = B1[q];
            const double tr = br * c2 - bi * s2, ti = br * s2 + bi * c2;
            X[q] = ar + tr;
            X[h + q] = ar - tr;
            X[2 * h + q] = ai + ti;
            X[3 * h + q] = ti - ai;
        }
        for (int k = k0; k < k1; k += 4) {
            const V s = V::load(tw + 2 * k), c = V::load(tw + 2 * k + 4);
            auto first = [&](const double* A, const double* B, V& p, V& qq, V& r, V& sv)
                __attribute__((always_inline)) {
                const V ar = V::load(A + k), ai = V::load(A + q + k);
                const V br = V::load(B + k), bi = V::load(B + q + k);
                const V tr = br * c - bi * s, ti = br * s + bi * c;
                p = ar + tr;
                qq = ai + ti;
                r = ar - tr;
                sv = ti - ai;
            };
            V p0, q0, r0, s0, p1, q1, r1, s1;
            first(A0, B0, p0, q0, r0, s0);
            first(A1, B1, p1, q1, r1, s1);
            // Second level, butterflies k..k+3, stored as forwardGroups does.
            {
                const V s2 = V::load(tw2 + 2 * k), c2 = V::load(tw2 + 2 * k + 4);
                const V tr = p1 * c2 - q1 * s2, ti = p1 * s2 + q1 * c2;
                (p0 + tr).store(X + k);
                (q0 + ti).store(X + 2 * h + k);
                (p0 - tr).rev().storeu(X + 2 * h - k - 3);
                (ti - q0).rev().storeu(X + 4 * h - k - 3);
            }
            // Second level, butterflies 2q - k - j in lane j (lane 0 of k = 0
            // is the Nyquist bin, rewritten below).
            {
                const int m = (2 * q - k) >> 2;
                const V s2 = descendingTwiddles<true>(tw2, m), c2 = descendingTwiddles<false>(tw2, m);
                const V tr = r1 * c2 - s1 * s2, ti = r1 * s2 + s1 * c2;
                (r0 + tr).rev().storeu(X + h - k - 3);
                (s0 + ti).rev().storeu(X + 3 * h - k - 3);
                (r0 - tr).storeu(X + h + k);
                (ti - s0).storeu(X + 3 * h + k);
            }
            if (k == 0) {
                // The first level's reversed store puts lane 0 of ar - tr at
                // X[h], over lane 0 of ai + ti (that lane of q0 and q1 only
                // reaches outputs the second level overwrites): those are
                // the second level's Nyquist terms, written at k = 0 only.
                X[h] = _mm256_cvtsd_f64(r0.v);
                X[3 * h] = _mm256_cvtsd_f64(r1.v);
            }
        }
    }
}

void forwardTwoLevels(const double* d, double* o, const double* tw, int q, int g0, int g1, bool wide = false) {
    if (wide && q >= 8) return forwardTwoLevelsAvx512(d, o, tw, q, g0, g1);
    for (int g = g0; g < g1; g += 8 * q) forwardTwoLevelsGroup(d, o, tw, q, g, 0, q);
}

// Two inverse levels at once: the level after that of `q` (q >= 4,
// twiddles at tw + 2q), then the level of q (twiddles at tw), over whole
// groups of 8q elements from g0 up to g1, from d straight into o. The
// second level's butterflies k and 2q - k feed the first level's k, with the
// operations of inverseGroups at both levels, and the values that its
// scalar rules for k = 0 put in place.
// Butterflies [k0, k1) (multiples of 4) of the group at g, split as freely
// as forwardTwoLevelsGroup's.
[[gnu::always_inline]] inline void inverseTwoLevelsGroup(const double* d, double* o, const double* tw, int q, int g,
                                                         int k0, int k1) {
    const std::ptrdiff_t h = 2 * q;
    const double* tw2 = tw + 2 * q;
    {
        const double* X = d + g;
        double* A0 = o + g;
        double* B0 = A0 + h;
        double* A1 = B0 + h;
        double* B1 = A1 + h;
        // The outer level's k = 0 terms, as its scalar rule writes them.
        const double sum0 = X[0] + X[2 * h], outer0 = X[0] - X[2 * h];
        const double half0 = X[h] + X[h], half1 = X[3 * h] + X[3 * h];
        for (int k = k0; k < k1; k += 4) {
            // Outer level, butterflies k..k+3: the halves' elements k and h + k.
            V a0, ah0, a1, ah1;
            {
                const V s2 = V::load(tw2 + 2 * k), c2 = V::load(tw2 + 2 * k + 4);
                const V xr = V::load(X + k), xi = V::load(X + 2 * h + k);
                const V yr = V::loadu(X + 2 * h - k - 3).rev(), yi = V::loadu(X + 4 * h - k - 3).rev();
                const V tr = xr - yr, ti = xi + yi;
                a0 = xr + yr;
                ah0 = xi - yi;
                a1 = tr * c2 + ti * s2;
                ah1 = ti * c2 - tr * s2;
            }
            // Outer level, butterflies 2q - k - j in lane j: the halves'
            // elements h - k - j and 2h - k - j.
            V b0, bh0, b1, bh1;
            {
                const int m = (2 * q - k) >> 2;
                const V s2 = descendingTwiddles<true>(tw2, m), c2 = descendingTwiddles<false>(tw2, m);
                const V xr = V::loadu(X + h - k - 3).rev(), xi = V::loadu(X + 3 * h - k - 3).rev();
                const V yr = V::loadu(X + h + k), yi = V::loadu(X + 3 * h + k);
                const V tr = xr - yr, ti = xi + yi;
                b0 = xr + yr;
                bh0 = xi - yi;
                b1 = tr * c2 + ti * s2;
                bh1 = ti * c2 - tr * s2;
            }
            if (k == 0) {
                // The halves' elements 0 and h that the inner level's kept
                // lane 0 (A[0] = xr + yr) reads, as the outer level's scalar
                // rules leave them; lane 0 of b0 (X[h] + X[h]) already is.
                // Its other lanes 0 only reach values those rules replace.
                a1 = a1.withFirst(V{_mm256_set1_pd(outer0)});
                b1 = b1.withFirst(V{_mm256_set1_pd(half1)});
            }
            // Inner level on both halves, as inverseGroups.
            const V s = V::load(tw + 2 * k), c = V::load(tw + 2 * k + 4);
            auto inner = [&](V xr, V xi, V yr, V yi, double* A, double* B) __attribute__((always_inline)) {
                const V tr = xr - yr, ti = xi + yi;
                (xr + yr).store(A + k);
                (xi - yi).store(A + q + k);
                (tr * c + ti * s).store(B + k);
                (ti * c - tr * s).store(B + q + k);
            };
            inner(a0, ah0, b0, bh0, A0, B0);
            inner(a1, ah1, b1, bh1, A1, B1);
            if (k == 0) {
                // Outer level, butterfly q: the halves' elements q and 3q,
                // which only the inner level's scalar rules read; those
                // rules' outputs are written at k = 0 only.
                const double s2 = tw2[2 * q], c2 = tw2[2 * q + 4];
                const double xr = X[q], xi = X[2 * h + q], yr = X[h + q], yi = X[3 * h + q];
                const double tr = xr - yr, ti = xi + yi;
                const double mid0 = xr + yr, midh0 = xi - yi, mid1 = tr * c2 + ti * s2, midh1 = ti * c2 - tr * s2;
                B0[0] = sum0 - half0;
                A0[q] = mid0 + mid0;
                B0[q] = midh0 + midh0;
                B1[0] = outer0 - half1;
                A1[q] = mid1 + mid1;
                B1[q] = midh1 + midh1;
            }
        }
    }
}

void inverseTwoLevels(const double* d, double* o, const double* tw, int q, int g0, int g1, bool wide = false) {
    if (wide && q >= 8) return inverseTwoLevelsAvx512(d, o, tw, q, g0, g1);
    for (int g = g0; g < g1; g += 8 * q) inverseTwoLevelsGroup(d, o, tw, q, g, 0, q);
}

// What every tile of the sweep shares: the sources' offsets bitReverse[4c]
// and level 3's twiddles, one to a register.
[[gnu::always_inline]] inline void lowLevelTerms(const int32_t* rev, const double* twiddles, int (&offsets)[4],
                                                 V (&s)[4], V (&c)[4]) {
    for (int k = 0; k < 4; ++k) {
        offsets[k] = rev[4 * k];
        s[k] = V{_mm256_broadcast_sd(twiddles + k)};
        c[k] = V{_mm256_broadcast_sd(twiddles + 4 + k)};
    }
}

// The three lowest levels in one sweep (n >= 64): passes 1, 2 and 3 of the
// forward transform, or 3, 2 and 1 of the inverse. The 16-element group at
// bitReverse[j] (j < n/16) is built from the four-point transforms of
// j + bitReverse[4c], c = 0..3, so four neighbouring j fill four groups with
// one vector load per input and a lane per group: every value goes through
// the three levels in registers, by the operations of forwardPass1,
// forwardPass2 and forwardGroups16 (inverseGroups, inversePass2 and
// inversePass1 for the inverse) in the same order.
// Tiles j in [j0, j1) (multiples of 4).
void forwardLowLevels(const double* in, double* out, const int32_t* rev, const double* twiddles, int n, int j0,
                      int j1) {
    const int q = n / 4;
    int offsets[4];
    V s[4], c[4];
    lowLevelTerms(rev, twiddles, offsets, s, c);
    const V hv = V::load(sqrtHalf<double>());
    for (int j = j0; j < j1; j += 4) {
        V e[16];
        for (int g = 0; g < 4; ++g) {
            const double* x = in + j + offsets[g];
            const V x0 = V::load(x), x1 = V::load(x + q), x2 = V::load(x + 2 * q), x3 = V::load(x + 3 * q);
            const V s02 = x0 + x2, d02 = x0 - x2, s13 = x1 + x3, d13 = x1 - x3;
            e[4 * g] = s02 + s13;
            e[4 * g + 1] = d02;
            e[4 * g + 2] = s02 - s13;
            e[4 * g + 3] = d13;
        }
        for (int b = 0; b < 16; b += 8) {
            const V a0 = e[b], ar = e[b + 1], a2 = e[b + 2], ai = e[b + 3];
            const V b0 = e[b + 4], br = e[b + 5], b2 = e[b + 6], bi = e[b + 7];
            const V tr = (br - bi) * hv, ti = (br + bi) * hv;
            e[b] = a0 + b0;
            e[b + 1] = ar + tr;
            e[b + 2] = a2;
            e[b + 3] = ar - tr;
            e[b + 4] = a0 - b0;
            e[b + 5] = ai + ti;
            e[b + 6] = b2;
            e[b + 7] = ti - ai;
        }
        V o[16];
        for (int k = 0; k < 4; ++k) {
            const V ar = e[k], ai = e[4 + k], br = e[8 + k], bi = e[12 + k];
            const V tr = br * c[k] - bi * s[k], ti = br * s[k] + bi * c[k];
            o[k] = ar + tr;
            if (k == 0) {
                o[4] = ai;
                o[8] = ar - tr;
                o[12] = bi;
            } else {
                o[8 - k] = ar - tr;
                o[8 + k] = ai + ti;
                o[16 - k] = ti - ai;
            }
        }
        // Lane a holds the group at bitReverse[j + a].
        double* const groups[4] = {out + rev[j], out + rev[j + 1], out + rev[j + 2], out + rev[j + 3]};
        for (int b = 0; b < 16; b += 4) {
            transpose4(o[b], o[b + 1], o[b + 2], o[b + 3]);
            for (int a = 0; a < 4; ++a) o[b + a].store(groups[a] + b);
        }
    }
}

// UpperHalf: only out[n/2, n) is written, as inversePass1's.
template <bool UpperHalf = false>
void inverseLowLevels(const double* in, double* out, const int32_t* rev, const double* twiddles, int n, int j0,
                      int j1) {
    const int q = n / 4;
    int offsets[4];
    V s[4], c[4];
    lowLevelTerms(rev, twiddles, offsets, s, c);
    const V hv = V::load(sqrtHalf<double>());
    for (int j = j0; j < j1; j += 4) {
        const double* const groups[4] = {in + rev[j], in + rev[j + 1], in + rev[j + 2], in + rev[j + 3]};
        V x[16];
        for (int b = 0; b < 16; b += 4) {
            for (int a = 0; a < 4; ++a) x[b + a] = V::load(groups[a] + b);
            transpose4(x[b], x[b + 1], x[b + 2], x[b + 3]);
        }
        // Level 3: A in e[0..7], B in e[8..15].
        V e[16];
        e[0] = x[0] + x[8];
        e[8] = x[0] - x[8];
        e[4] = x[4] + x[4];
        e[12] = x[12] + x[12];
        for (int k = 1; k < 4; ++k) {
            const V xr = x[k], xi = x[8 + k], yr = x[8 - k], yi = x[16 - k];
            const V tr = xr - yr, ti = xi + yi;
            e[k] = xr + yr;
            e[4 + k] = xi - yi;
            e[8 + k] = tr * c[k] + ti * s[k];
            e[12 + k] = ti * c[k] - tr * s[k];
        }
        for (int b = 0; b < 16; b += 8) {
            const V x0 = e[b], xr = e[b + 1], x2 = e[b + 2], yr = e[b + 3];
            const V xh = e[b + 4], xi = e[b + 5], x6 = e[b + 6], yi = e[b + 7];
            const V tr = xr - yr, ti = xi + yi;
            e[b] = x0 + xh;
            e[b + 1] = xr + yr;
            e[b + 2] = x2 + x2;
            e[b + 3] = xi - yi;
            e[b + 4] = x0 - xh;
            e[b + 5] = (tr + ti) * hv;
            e[b + 6] = x6 + x6;
            e[b + 7] = (ti - tr) * hv;
        }
        for (int g = 0; g < 4; ++g) {
            const V y0 = e[4 * g], r1 = e[4 * g + 1], y2 = e[4 * g + 2], i1 = e[4 * g + 3];
            const V a = y0 + y2, b = y0 - y2, r2 = r1 + r1, i2 = i1 + i1;
            double* y = out + j + offsets[g];
            if constexpr (!UpperHalf) {
                (a + r2).store(y);
                (b + i2).store(y + q);
            }
            (a - r2).store(y + 2 * q);
            (b - i2).store(y + 3 * q);
        }
    }
}

// The steps of a whole transform: from kFirstPairedPass on, two levels at
// once wherever two are left; otherwise one pass per step. The inverse runs
// its passes downwards.
struct PassStep {
    int pass;
    bool twoLevels;
};

// Level 3's 16-element groups keep their own pass: pairing them costs more
// per group than it saves.
constexpr int kFirstPairedPass = 4;

constexpr int fftStepCount(int firstPass, int count, bool inverse) {
    const int last = inverse ? firstPass - count + 1 : firstPass + count - 1;
    const int singles = inverse ? std::max(0, std::min(firstPass, kFirstPairedPass - 1) - last + 1)
                                : std::max(0, std::min(last, kFirstPairedPass - 1) - firstPass + 1);
    const int paired = count - singles;
    return singles + paired / 2 + paired % 2;
}

// Step i; a step of two levels names its lower pass.
constexpr PassStep fftStep(int firstPass, int count, bool inverse, int i) {
    if (inverse) {
        const int paired = std::max(0, firstPass - kFirstPairedPass + 1);
        const int pairs = std::min(paired, count) / 2;
        if (i < pairs) return {firstPass - 2 * i - 1, true};
        return {firstPass - 2 * pairs - (i - pairs), false};
    }
    const int singles = std::max(0, std::min(firstPass + count - 1, kFirstPairedPass - 1) - firstPass + 1);
    if (i < singles) return {firstPass + i, false};
    const int pass = firstPass + singles + 2 * (i - singles);
    return {pass, pass + 1 < firstPass + count};
}

// One step over all n elements. Not forced inline: GCC's flatten of
// fftFixedPasses would then leave the routines it calls out of line.
inline void runStep(const double* in, double* out, const int32_t* rev, const double* twiddles, int n, PassStep step,
                    bool inverse) {
    if (step.twoLevels) {
        const double* tw = twiddles + 8 * ((1 << (step.pass - 3)) - 1);
        // Eight butterflies to a register where the transform is large
        // enough to pay for asking.
        const bool wide = n >= kWideTwoLevelsSize && avx512Active();
        if (inverse)
            inverseTwoLevels(in, out, tw, 1 << (step.pass - 1), 0, n, wide);
        else
            forwardTwoLevels(in, out, tw, 1 << (step.pass - 1), 0, n, wide);
    } else
        runPassOn(in, out, rev, twiddles, n, step.pass, inverse, 0, n);
}

// Every step of an N-point transform with the size and the steps known to
// the compiler: the same pass routines, inlined, without the per-pass
// dispatch and loop set-up that weigh on the smallest transforms. Kept out
// of line: inlined into its caller, it lost the flatten.
// The step at which passes 1 to 3 (forward) or 3 to 1 (inverse) start,
// when they are all in the range and run as single passes; otherwise -1.
constexpr int fftLowLevelsStep(int firstPass, int count, bool inverse) {
    if (inverse) return firstPass >= 3 && firstPass - count + 1 == 1 ? fftStepCount(firstPass, count, true) - 3 : -1;
    return firstPass == 1 && count >= 3 ? 0 : -1;
}

// Step I of fftFixedPasses; the three lowest levels run as one sweep, in
// the slot of the first of their steps. They are three steps, so the
// arrays alternate as if each ran on its own. Not forced inline, as
// runStep.
template <int N, bool Inverse, int FirstPass, int Count, int I>
inline void fftFixedStep(double* const (&arrays)[2], const int32_t* rev, const double* twiddles) {
    constexpr int low = fftLowLevelsStep(FirstPass, Count, Inverse);
    if constexpr (N >= 64 && low >= 0 && I == low) {
        if constexpr (Inverse) {
            if (N >= kWideTwoLevelsSize && avx512Active())
                inverseLowLevelsAvx512<false>(arrays[I & 1], arrays[(I + 1) & 1], rev, twiddles, N, 0, N / 16);
            else
                inverseLowLevels(arrays[I & 1], arrays[(I + 1) & 1], rev, twiddles, N, 0, N / 16);
        } else if (N >= kWideTwoLevelsSize && avx512Active())
            forwardLowLevelsAvx512(arrays[I & 1], arrays[(I + 1) & 1], rev, twiddles, N, 0, N / 16);
        else
            forwardLowLevels(arrays[I & 1], arrays[(I + 1) & 1], rev, twiddles, N, 0, N / 16);
    } else if constexpr (N >= 64 && low >= 0 && I > low && I <= low + 2) {
        // Done by the sweep at step `low`.
    } else {
        runStep(arrays[I & 1], arrays[(I + 1) & 1], rev, twiddles, N, fftStep(FirstPass, Count, Inverse, I), Inverse);
    }
}

template <int N, bool Inverse, int FirstPass, int Count, int... I>
[[gnu::flatten, gnu::noinline]] void fftFixedPasses(double* a, double* b, const int32_t* rev, const double* twiddles,
                                                    std::integer_sequence<int, I...>) {
    double* const arrays[2] = {a, b};
    (fftFixedStep<N, Inverse, FirstPass, Count, I>(arrays, rev, twiddles), ...);
}

// Passes of an N-point transform: log2(N) - 1.
constexpr int fftFixedPassCount(int n) {
    int p = 0;
    while ((2 << p) < n) ++p;
    return p;
}

// The size whose levels do a whole block at once at every block.
constexpr int kFftFixedSize = kWholeBlockFftSize;
// The smallest linear-phase level at 48 kHz, whose whole transforms come in
// one step at every block.
constexpr int kFftFixedLevelSize = 1024;

template <int N>
bool runFixedPasses(double* a, double* b, const int32_t* rev, const double* twiddles, int n, int firstPass, int count,
                    bool inverse) {
    constexpr int passes = fftFixedPassCount(N);
    if (n != N || count != passes || firstPass != (inverse ? passes : 1)) return false;
    if (inverse)
        fftFixedPasses<N, true, passes, passes>(a, b, rev, twiddles,
                                                std::make_integer_sequence<int, fftStepCount(passes, passes, true)>());
    else
        fftFixedPasses<N, false, 1, passes>(a, b, rev, twiddles,
                                            std::make_integer_sequence<int, fftStepCount(1, passes, false)>());
    return true;
}
} // namespace

bool runPassesAvx(double* a, double* b, const int32_t* rev, const double* twiddles, int n, int firstPass, int count,
                  bool inverse) {
    const int steps = fftStepCount(firstPass, count, inverse);
    if (runFixedPasses<kFftFixedSize>(a, b, rev, twiddles, n, firstPass, count, inverse) ||
        runFixedPasses<kFftFixedLevelSize>(a, b, rev, twiddles, n, firstPass, count, inverse))
        return steps & 1;
    for (int i = 0; i < steps; ++i) {
        runStep(a, b, rev, twiddles, n, fftStep(firstPass, count, inverse, i), inverse);
        std::swap(a, b);
    }
    return steps & 1;
}

bool runWholeBlockPassesAvx(double* a, double* b, const int32_t* rev, const double* twiddles, bool inverse) {
    constexpr int passes = fftFixedPassCount(kFftFixedSize);
    runFixedPasses<kFftFixedSize>(a, b, rev, twiddles, kFftFixedSize, inverse ? passes : 1, passes, inverse);
    return fftStepCount(inverse ? passes : 1, passes, inverse) & 1;
}

void runLowLevelsAvx(const double* in, double* out, const int32_t* rev, const double* twiddles, int n, bool inverse) {
    runLowLevelsAvx(in, out, rev, twiddles, n, inverse, 0, n, false);
}

void runLowLevelsAvx(const double* in, double* out, const int32_t* rev, const double* twiddles, int n, bool inverse,
                     int from, int to, bool upperHalf) {
    const int j0 = from / 16, j1 = to / 16;
    auto four = [&](int t0, int t1) {
        if (inverse && upperHalf)
            inverseLowLevels<true>(in, out, rev, twiddles, n, t0, t1);
        else if (inverse)
            inverseLowLevels(in, out, rev, twiddles, n, t0, t1);
        else
            forwardLowLevels(in, out, rev, twiddles, n, t0, t1);
    };
    if (n < kWideTwoLevelsSize || !avx512Active()) return four(j0, j1);
    // Eight tiles to a step; a range's odd fours at its ends on the
    // four-lane sweep.
    const int a = std::min(j1, (j0 + 7) & ~7), b = std::max(a, j1 & ~7);
    four(j0, a);
    if (inverse && upperHalf)
        inverseLowLevelsAvx512<true>(in, out, rev, twiddles, n, a, b);
    else if (inverse)
        inverseLowLevelsAvx512<false>(in, out, rev, twiddles, n, a, b);
    else
        forwardLowLevelsAvx512(in, out, rev, twiddles, n, a, b);
    four(b, j1);
}

void runTwoLevelsAvx(const double* in, double* out, const double* twiddles, int pass, bool inverse, int from, int to) {
    const int q = 1 << (pass - 1);
    const int span = 8 * q;
    const double* tw = twiddles + 8 * ((1 << (pass - 3)) - 1);
    // Element e of the step is butterfly (e mod 8q) / 8 of the group at
    // e - e mod 8q: each step of four butterflies covers 32 elements.
    for (int e = from; e < to;) {
        const int g = e - e % span;
        const int end = std::min(to, g + span);
        if (inverse)
            inverseTwoLevelsGroup(in, out, tw, q, g, (e - g) / 8, (end - g) / 8);
        else
            forwardTwoLevelsGroup(in, out, tw, q, g, (e - g) / 8, (end - g) / 8);
        e = end;
    }
}

void runBlockLevelsAvx(double* a, double* b, const double* twiddles, bool inverse, int from, int to,
                       bool afterLowLevels) {
    const auto table = [twiddles](int pass) { return twiddles + 8 * ((1 << (pass - 3)) - 1); };
    constexpr int wide = kLevelWideBlockSize;
    const bool lanes8 = avx512Active();
    // The steps of the passes one by one from pass 4 on (pairs of levels),
    // each on the block alone.
    for (int g = from; g < to; g += kLevelBlockSize) {
        const int end = g + kLevelBlockSize;
        if (inverse) {
            // Levels 11 and 10 first, for the whole wide block.
            if (g % wide == 0) inverseTwoLevels(a, b, table(10), 512, g, g + wide, lanes8);
            inverseTwoLevels(b, a, table(8), 128, g, end, lanes8);
            inverseTwoLevels(a, b, table(6), 32, g, end, lanes8);
            inverseTwoLevels(b, a, table(4), 8, g, end, lanes8);
            if (afterLowLevels) continue;
            inverseGroups(a, b, table(3), 4, g, end);
            inversePass2(b, a, g, end);
        } else {
            // A forward pair's last group spills one value at `end` into a:
            // the next block's first input, put back after.
            const double next = a[end];
            if (!afterLowLevels) {
                forwardPass2(a, b, g, end);
                forwardGroups16(b, a, table(3), g, end);
            }
            forwardTwoLevels(a, b, table(4), 8, g, end, lanes8);
            forwardTwoLevels(b, a, table(6), 32, g, end, lanes8);
            forwardTwoLevels(a, b, table(8), 128, g, end, lanes8);
            // Levels 10 and 11 once the wide block's blocks are all done.
            if (end % wide == 0) forwardTwoLevels(b, a, table(10), 512, end - wide, end, lanes8);
            a[end] = next;
        }
    }
}

namespace {
template <bool Accumulate>
void multiplyBins(const double* x, const double* k, double* o, int half, int b0, int b1) {
    const double* xi = x + half;
    const double* ki = k + half;
    double* oi = o + half;
    int b = b0;
    // The scalar rule of FFTMultiplyTask, four bins per step.
    for (; b + 4 <= b1; b += 4) {
        const __m256d xr = _mm256_loadu_pd(x + b), xv = _mm256_loadu_pd(xi + b);
        const __m256d kr = _mm256_loadu_pd(k + b), kv = _mm256_loadu_pd(ki + b);
        __m256d re = _mm256_sub_pd(_mm256_mul_pd(xr, kr), _mm256_mul_pd(xv, kv));
        __m256d im = _mm256_add_pd(_mm256_mul_pd(xr, kv), _mm256_mul_pd(xv, kr));
        if constexpr (Accumulate) {
            re = _mm256_add_pd(_mm256_loadu_pd(o + b), re);
            im = _mm256_add_pd(_mm256_loadu_pd(oi + b), im);
        }
        _mm256_storeu_pd(o + b, re);
        _mm256_storeu_pd(oi + b, im);
    }
    for (; b < b1; ++b) {
        const double re = x[b] * k[b] - xi[b] * ki[b];
        const double im = x[b] * ki[b] + xi[b] * k[b];
        if constexpr (Accumulate) {
            o[b] += re;
            oi[b] += im;
        } else {
            o[b] = re;
            oi[b] = im;
        }
    }
}
} // namespace

void multiplySpectraAvx(const double* x, const double* k, double* out, int half, int b0, int b1, bool accumulate) {
    if (accumulate)
        multiplyBins<true>(x, k, out, half, b0, b1);
    else
        multiplyBins<false>(x, k, out, half, b0, b1);
}

namespace {
// Four bins at b of one product, added to or replacing acc.
inline void productStep(const SpectrumProduct& p, int half, int b, __m256d& accR, __m256d& accI) {
    const __m256d xr = _mm256_loadu_pd(p.x + b), xv = _mm256_loadu_pd(p.x + half + b);
    const __m256d kr = _mm256_loadu_pd(p.k + b), kv = _mm256_loadu_pd(p.k + half + b);
    const __m256d re = _mm256_sub_pd(_mm256_mul_pd(xr, kr), _mm256_mul_pd(xv, kv));
    const __m256d im = _mm256_add_pd(_mm256_mul_pd(xr, kv), _mm256_mul_pd(xv, kr));
    accR = p.accumulate ? _mm256_add_pd(accR, re) : re;
    accI = p.accumulate ? _mm256_add_pd(accI, im) : im;
}
} // namespace

void multiplySpectraBatchAvx(const SpectrumProduct* e, int count, double* o, int half) {
    if (count <= 0) return;
    int lo = half, hi = 0, allFrom = 0, allTo = half;
    for (int i = 0; i < count; ++i) {
        lo = std::min(lo, e[i].b0);
        hi = std::max(hi, e[i].b1);
        allFrom = std::max(allFrom, e[i].b0);
        allTo = std::min(allTo, e[i].b1);
    }
    double* oi = o + half;
    // Groups of four bins that every product covers whole: no range checks,
    // eight bins per visit of each product.
    const int fullFrom = (allFrom + 3) & ~3;
    const int fullTo = allTo & ~3;
    if (fullTo > fullFrom && half >= 4) {
        int b = fullFrom;
        for (; b + 8 <= fullTo; b += 8) {
            __m256d r0 = _mm256_loadu_pd(o + b), r1 = _mm256_loadu_pd(o + b + 4);
            __m256d i0 = _mm256_loadu_pd(oi + b), i1 = _mm256_loadu_pd(oi + b + 4);
            for (int i = 0; i < count; ++i) {
                productStep(e[i], half, b, r0, i0);
                productStep(e[i], half, b + 4, r1, i1);
            }
            _mm256_storeu_pd(o + b, r0);
            _mm256_storeu_pd(o + b + 4, r1);
            _mm256_storeu_pd(oi + b, i0);
            _mm256_storeu_pd(oi + b + 4, i1);
        }
        if (b < fullTo) {
            __m256d r0 = _mm256_loadu_pd(o + b), i0 = _mm256_loadu_pd(oi + b);
            for (int i = 0; i < count; ++i) productStep(e[i], half, b, r0, i0);
            _mm256_storeu_pd(o + b, r0);
            _mm256_storeu_pd(oi + b, i0);
        }
    }
    // The other groups, with the bins outside a product's range masked.
    const bool haveFull = fullTo > fullFrom && half >= 4;
    for (int b = lo & ~3; b < hi && b + 4 <= half; b += 4) {
        if (haveFull && b >= fullFrom && b < fullTo) {
            b = fullTo - 4;
            continue;
        }
        __m256d accR = _mm256_loadu_pd(o + b), accI = _mm256_loadu_pd(oi + b);
        const __m256d bins = _mm256_add_pd(_mm256_set1_pd(double(b)), _mm256_set_pd(3.0, 2.0, 1.0, 0.0));
        for (int i = 0; i < count; ++i) {
            const SpectrumProduct& p = e[i];
            if (p.b1 <= b || p.b0 >= b + 4) continue;
            __m256d re = accR, im = accI;
            productStep(p, half, b, re, im);
            if (p.b0 <= b && b + 4 <= p.b1) {
                accR = re;
                accI = im;
            } else {
                // Bins outside this product's range keep what they hold.
                const __m256d in = _mm256_and_pd(_mm256_cmp_pd(bins, _mm256_set1_pd(double(p.b0)), _CMP_GE_OQ),
                                                 _mm256_cmp_pd(bins, _mm256_set1_pd(double(p.b1)), _CMP_LT_OQ));
                accR = _mm256_blendv_pd(accR, re, in);
                accI = _mm256_blendv_pd(accI, im, in);
            }
        }
        _mm256_storeu_pd(o + b, accR);
        _mm256_storeu_pd(oi + b, accI);
    }
    if (half >= 4) return;
    // Spectra of fewer than 8 points.
    for (int b = lo; b < hi; ++b) {
        for (int i = 0; i < count; ++i) {
            const SpectrumProduct& p = e[i];
            if (b < p.b0 || b >= p.b1) continue;
            const double re = p.x[b] * p.k[b] - p.x[half + b] * p.k[half + b];
            const double im = p.x[b] * p.k[half + b] + p.x[half + b] * p.k[b];
            o[b] = p.accumulate ? o[b] + re : re;
            oi[b] = p.accumulate ? oi[b] + im : im;
        }
    }
}

namespace {
// Four doubles to a register.
struct ProductLanes4 {
    using Register = __m256d;
    static constexpr int lanes = 4;
    static Register load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, Register v) { _mm256_storeu_pd(p, v); }
    static Register add(Register a, Register b) { return _mm256_add_pd(a, b); }
    static Register sub(Register a, Register b) { return _mm256_sub_pd(a, b); }
    static Register mul(Register a, Register b) { return _mm256_mul_pd(a, b); }
};
} // namespace

void multiplySpectraBinsAvx(const SpectrumProduct* e, int count, double* o, int half, int from, int to) {
    if (count <= 0 || half < 4) return;
    // Eight bins per visit of each product, then four: [from, to) is whole
    // groups of four.
    sumSpectrumProducts<ProductLanes4>(e, count, o, half, from, to);
}

void multiplySpectraPairBinsAvx(const SpectrumProduct* e, const SpectrumProduct* e2, int count, double* o, double* o2,
                                int half, int from, int to) {
    if (count <= 0 || half < 4) return;
    sumSpectrumProductPairs<ProductLanes4>(e, e2, count, o, o2, half, from, to);
}

void multiplySharedKernelBinsAvx(const double* const* k, const double* const* x, int count, int channels,
                                 double* const* out, int half, int from, int to, bool accumulate) {
    if (count <= 0 || half < 4) return;
    sumSharedKernelProductsOf<ProductLanes4>(k, x, count, channels, out, half, from, to, accumulate);
}

void multiplySharedKernelPairBinsAvx(const double* const* k, const double* const* k2, const double* const* x, int count,
                                     int channels, double* const* out, double* const* out2, int half, int from, int to,
                                     bool accumulate) {
    if (count <= 0 || half < 4) return;
    sumSharedKernelProductPairsOf<ProductLanes4>(k, k2, x, count, channels, out, out2, half, from, to, accumulate);
}

} // namespace fftdetail
