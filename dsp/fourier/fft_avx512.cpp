// The spectral product sums built for AVX-512F (and -ffp-contract=off):
// eight bins to a register where the processor runs 512-bit operations at
// full width. Chosen at run time by fftdetail::multiplySpectraBins. Also the
// paired transform levels with eight butterflies to a register.
#include <immintrin.h>

#include "dsp/fourier/fft.h"
#include "dsp/fourier/fft_products.h"
#include "dsp/fourier/fft_wide_levels.h"

namespace fftdetail {

namespace {
// Eight doubles to a register.
struct ProductLanes8 {
    using Register = __m512d;
    static constexpr int lanes = 8;
    static Register load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, Register v) { _mm512_storeu_pd(p, v); }
    static Register add(Register a, Register b) { return _mm512_add_pd(a, b); }
    static Register sub(Register a, Register b) { return _mm512_sub_pd(a, b); }
    static Register mul(Register a, Register b) { return _mm512_mul_pd(a, b); }
};
} // namespace

void multiplySpectraBinsAvx512(const SpectrumProduct* e, int count, double* o, int half, int from, int to) {
    if (count <= 0 || half < 4) return;
    // Sixteen bins per visit of each product, then eight; the last group of
    // four, if any, on the four-bin kernel.
    const int b = sumSpectrumProducts<ProductLanes8>(e, count, o, half, from, to);
    if (b < to) multiplySpectraBinsAvx(e, count, o, half, b, to);
}

void multiplySpectraPairBinsAvx512(const SpectrumProduct* e, const SpectrumProduct* e2, int count, double* o,
                                   double* o2, int half, int from, int to) {
    if (count <= 0 || half < 4) return;
    // Eight bins per visit of each product; the last group of four, if any,
    // on the four-bin kernel.
    const int b = to - (to - from) % 8;
    sumSpectrumProductPairs<ProductLanes8>(e, e2, count, o, o2, half, from, b);
    if (b < to) multiplySpectraPairBinsAvx(e, e2, count, o, o2, half, b, to);
}

void multiplySharedKernelBinsAvx512(const double* const* k, const double* const* x, int count, int channels,
                                    double* const* out, int half, int from, int to, bool accumulate) {
    if (count <= 0 || half < 4) return;
    // Eight bins to a register; the last group of four, if any, on the
    // four-bin kernel.
    const int b = to - (to - from) % 8;
    if (half >= kStreamedSpectrumHalf)
        sumSharedKernelProductsOf<ProductLanes8, true>(k, x, count, channels, out, half, from, b, accumulate);
    else
        sumSharedKernelProductsOf<ProductLanes8>(k, x, count, channels, out, half, from, b, accumulate);
    if (b < to) multiplySharedKernelBinsAvx(k, x, count, channels, out, half, b, to, accumulate);
}

void multiplySharedKernelPairBinsAvx512(const double* const* k, const double* const* k2, const double* const* x,
                                        int count, int channels, double* const* out, double* const* out2, int half,
                                        int from, int to, bool accumulate) {
    if (count <= 0 || half < 4) return;
    const int b = to - (to - from) % 8;
    if (half >= kStreamedSpectrumHalf)
        sumSharedKernelProductPairsOf<ProductLanes8, true>(k, k2, x, count, channels, out, out2, half, from, b,
                                                           accumulate);
    else
        sumSharedKernelProductPairsOf<ProductLanes8>(k, k2, x, count, channels, out, out2, half, from, b, accumulate);
    if (b < to) multiplySharedKernelPairBinsAvx(k, k2, x, count, channels, out, out2, half, b, to, accumulate);
}

namespace {
// Eight doubles to a register, with the operations of the four-lane passes.
struct W {
    __m512d v;
    static W load(const double* p) { return {_mm512_loadu_pd(p)}; }
    void store(double* p) const { _mm512_storeu_pd(p, v); }
    W rev() const { return {_mm512_permutexvar_pd(_mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7), v)}; }
    // [o, x1, ..., x7]
    W withFirst(double o) const { return {_mm512_mask_mov_pd(v, 1, _mm512_set1_pd(o))}; }
    double first() const { return _mm512_cvtsd_f64(v); }
    friend W operator+(W a, W b) { return {_mm512_add_pd(a.v, b.v)}; }
    friend W operator-(W a, W b) { return {_mm512_sub_pd(a.v, b.v)}; }
    friend W operator*(W a, W b) { return {_mm512_mul_pd(a.v, b.v)}; }
};

// Sines and cosines of k..k+7 (k a multiple of 8) from a level's table,
// which keeps them in groups of four: sines then cosines.
[[gnu::always_inline]] inline void twiddles8(const double* tw, int k, W& s, W& c) {
    const __m512d lo = _mm512_loadu_pd(tw + 2 * k), hi = _mm512_loadu_pd(tw + 2 * k + 8);
    s.v = _mm512_shuffle_f64x2(lo, hi, 0x44);
    c.v = _mm512_shuffle_f64x2(lo, hi, 0xEE);
}

// Sines and cosines of 4m - j in lane j (4m a multiple of 8, m >= 4).
[[gnu::always_inline]] inline void descendingTwiddles8(const double* tw, int m, W& s, W& c) {
    const double* block = tw + 8 * m;
    const __m512d below = _mm512_loadu_pd(block - 16), near = _mm512_loadu_pd(block - 8);
    const __m512i sines = _mm512_set_epi64(1, 2, 3, 8, 9, 10, 11, 0);
    const __m512i cosines = _mm512_set_epi64(5, 6, 7, 12, 13, 14, 15, 0);
    s = W{_mm512_permutex2var_pd(below, sines, near)}.withFirst(block[0]);
    c = W{_mm512_permutex2var_pd(below, cosines, near)}.withFirst(block[4]);
}
} // namespace

// forwardTwoLevels of the AVX build with butterflies k..k+7 per step: every
// lane performs that loop's operations for its butterfly and every store
// covers the positions two of its steps write, in the same order, so the
// bits are the same, the k = 0 rewrites and the spill at the group's end
// included.
void forwardTwoLevelsAvx512(const double* d, double* o, const double* tw, int q, int g0, int g1) {
    const std::ptrdiff_t h = 2 * q;
    const double* tw2 = tw + 2 * q;
    for (int g = g0; g < g1; g += 8 * q) {
        const double* A0 = d + g;
        const double* B0 = A0 + h;
        const double* A1 = A0 + 2 * h;
        const double* B1 = A1 + h;
        double* X = o + g;
        {
            const double s2 = tw2[2 * q], c2 = tw2[2 * q + 4];
            const double ar = A0[q], ai = B0[q], br = A1[q], bi = B1[q];
            const double tr = br * c2 - bi * s2, ti = br * s2 + bi * c2;
            X[q] = ar + tr;
            X[h + q] = ar - tr;
            X[2 * h + q] = ai + ti;
            X[3 * h + q] = ti - ai;
        }
        for (int k = 0; k < q; k += 8) {
            W s, c;
            twiddles8(tw, k, s, c);
            auto first = [&](const double* A, const double* B, W& p, W& qq, W& r, W& sv)
                __attribute__((always_inline)) {
                const W ar = W::load(A + k), ai = W::load(A + q + k);
                const W br = W::load(B + k), bi = W::load(B + q + k);
                const W tr = br * c - bi * s, ti = br * s + bi * c;
                p = ar + tr;
                qq = ai + ti;
                r = ar - tr;
                sv = ti - ai;
            };
            W p0, q0, r0, s0, p1, q1, r1, s1;
            first(A0, B0, p0, q0, r0, s0);
            first(A1, B1, p1, q1, r1, s1);
            {
                W s2, c2;
                twiddles8(tw2, k, s2, c2);
                const W tr = p1 * c2 - q1 * s2, ti = p1 * s2 + q1 * c2;
                (p0 + tr).store(X + k);
                (q0 + ti).store(X + 2 * h + k);
                (p0 - tr).rev().store(X + 2 * h - k - 7);
                (ti - q0).rev().store(X + 4 * h - k - 7);
            }
            {
                W s2, c2;
                descendingTwiddles8(tw2, (2 * q - k) >> 2, s2, c2);
                const W tr = r1 * c2 - s1 * s2, ti = r1 * s2 + s1 * c2;
                (r0 + tr).rev().store(X + h - k - 7);
                (s0 + ti).rev().store(X + 3 * h - k - 7);
                (r0 - tr).store(X + h + k);
                (ti - s0).store(X + 3 * h + k);
            }
            if (k == 0) {
                X[h] = r0.first();
                X[3 * h] = r1.first();
            }
        }
    }
}

// inverseTwoLevels of the AVX build, eight butterflies per step, with the
// same bits as forwardTwoLevelsAvx512 keeps those of its forward loop.
void inverseTwoLevelsAvx512(const double* d, double* o, const double* tw, int q, int g0, int g1) {
    const std::ptrdiff_t h = 2 * q;
    const double* tw2 = tw + 2 * q;
    for (int g = g0; g < g1; g += 8 * q) {
        const double* X = d + g;
        double* A0 = o + g;
        double* B0 = A0 + h;
        double* A1 = B0 + h;
        double* B1 = A1 + h;
        const double sum0 = X[0] + X[2 * h], outer0 = X[0] - X[2 * h];
        const double half0 = X[h] + X[h], half1 = X[3 * h] + X[3 * h];
        for (int k = 0; k < q; k += 8) {
            W a0, ah0, a1, ah1;
            {
                W s2, c2;
                twiddles8(tw2, k, s2, c2);
                const W xr = W::load(X + k), xi = W::load(X + 2 * h + k);
                const W yr = W::load(X + 2 * h - k - 7).rev(), yi = W::load(X + 4 * h - k - 7).rev();
                const W tr = xr - yr, ti = xi + yi;
                a0 = xr + yr;
                ah0 = xi - yi;
                a1 = tr * c2 + ti * s2;
                ah1 = ti * c2 - tr * s2;
            }
            W b0, bh0, b1, bh1;
            {
                W s2, c2;
                descendingTwiddles8(tw2, (2 * q - k) >> 2, s2, c2);
                const W xr = W::load(X + h - k - 7).rev(), xi = W::load(X + 3 * h - k - 7).rev();
                const W yr = W::load(X + h + k), yi = W::load(X + 3 * h + k);
                const W tr = xr - yr, ti = xi + yi;
                b0 = xr + yr;
                bh0 = xi - yi;
                b1 = tr * c2 + ti * s2;
                bh1 = ti * c2 - tr * s2;
            }
            if (k == 0) {
                a1 = a1.withFirst(outer0);
                b1 = b1.withFirst(half1);
            }
            W s, c;
            twiddles8(tw, k, s, c);
            auto inner = [&](W xr, W xi, W yr, W yi, double* A, double* B) __attribute__((always_inline)) {
                const W tr = xr - yr, ti = xi + yi;
                (xr + yr).store(A + k);
                (xi - yi).store(A + q + k);
                (tr * c + ti * s).store(B + k);
                (ti * c - tr * s).store(B + q + k);
            };
            inner(a0, ah0, b0, bh0, A0, B0);
            inner(a1, ah1, b1, bh1, A1, B1);
            if (k == 0) {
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

// Butterflies [k0, k1) (multiples of 8, k0 >= 8) of one level's group at g
// (q >= 8), eight to a register: the operations of forwardLevel's and
// inverseLevel's four-lane steps, lane by lane, with the same stores.
void forwardLevelAvx512(const double* d, double* o, const double* tw, int g, int q, int k0, int k1) {
    const std::ptrdiff_t h = 2 * q;
    const double* A = d + g;
    const double* B = A + h;
    double* X = o + g;
    for (int k = k0; k < k1; k += 8) {
        W s, c;
        twiddles8(tw, k, s, c);
        const W ar = W::load(A + k), ai = W::load(A + q + k);
        const W br = W::load(B + k), bi = W::load(B + q + k);
        const W tr = br * c - bi * s, ti = br * s + bi * c;
        (ar + tr).store(X + k);
        (ai + ti).store(X + h + k);
        (ar - tr).rev().store(X + h - k - 7);
        (ti - ai).rev().store(X + 2 * h - k - 7);
    }
}

void inverseLevelAvx512(const double* d, double* o, const double* tw, int g, int q, int k0, int k1) {
    const std::ptrdiff_t h = 2 * q;
    const double* X = d + g;
    double* A = o + g;
    double* B = A + h;
    for (int k = k0; k < k1; k += 8) {
        W s, c;
        twiddles8(tw, k, s, c);
        const W xr = W::load(X + k), xi = W::load(X + h + k);
        const W yr = W::load(X + h - k - 7).rev(), yi = W::load(X + 2 * h - k - 7).rev();
        const W tr = xr - yr, ti = xi + yi;
        (xr + yr).store(A + k);
        (xi - yi).store(A + q + k);
        (tr * c + ti * s).store(B + k);
        (ti * c - tr * s).store(B + q + k);
    }
}

namespace {
// Eight vectors of eight into their transpose.
[[gnu::always_inline]] inline void transpose8(W (&e)[8]) {
    __m512d t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm512_unpacklo_pd(e[i].v, e[i + 1].v);
        t[i + 1] = _mm512_unpackhi_pd(e[i].v, e[i + 1].v);
    }
    // Pairs of 128-bit lanes: rows 0-3 and 4-7 each into the halves.
    for (int i = 0; i < 8; i += 4) {
        for (int j = 0; j < 2; ++j) {
            u[i + j] = _mm512_shuffle_f64x2(t[i + j], t[i + j + 2], 0x88);
            u[i + j + 2] = _mm512_shuffle_f64x2(t[i + j], t[i + j + 2], 0xDD);
        }
    }
    for (int j = 0; j < 4; ++j) {
        e[j].v = _mm512_shuffle_f64x2(u[j], u[j + 4], 0x88);
        e[j + 4].v = _mm512_shuffle_f64x2(u[j], u[j + 4], 0xDD);
    }
}
} // namespace

namespace {
// What both sweeps through passes 1 to 3 read of the plan: the four groups'
// offsets, the pass-3 twiddles in every lane and sqrt(1/2).
struct LowLevelConstants {
    int offsets[4];
    W s[4], c[4];
    W hv{_mm512_set1_pd(0.70710678118654752440)};
    LowLevelConstants(const int32_t* rev, const double* twiddles) {
        for (int k = 0; k < 4; ++k) {
            offsets[k] = rev[4 * k];
            s[k].v = _mm512_set1_pd(twiddles[k]);
            c[k].v = _mm512_set1_pd(twiddles[4 + k]);
        }
    }
};
} // namespace

// forwardLowLevels of the AVX build with eight tiles j to a register
// (j0, j1 multiples of 8): every lane performs that sweep's operations for
// its group, and each group's sixteen values are stored whole.
void forwardLowLevelsAvx512(const double* in, double* out, const int32_t* rev, const double* twiddles, int n, int j0,
                            int j1) {
    const int q = n / 4;
    const LowLevelConstants lc(rev, twiddles);
    const int* offsets = lc.offsets;
    const W *s = lc.s, *c = lc.c, hv = lc.hv;
    for (int j = j0; j < j1; j += 8) {
        W e[16];
        for (int g = 0; g < 4; ++g) {
            const double* x = in + j + offsets[g];
            const W x0 = W::load(x), x1 = W::load(x + q), x2 = W::load(x + 2 * q), x3 = W::load(x + 3 * q);
            const W s02 = x0 + x2, d02 = x0 - x2, s13 = x1 + x3, d13 = x1 - x3;
            e[4 * g] = s02 + s13;
            e[4 * g + 1] = d02;
            e[4 * g + 2] = s02 - s13;
            e[4 * g + 3] = d13;
        }
        for (int b = 0; b < 16; b += 8) {
            const W a0 = e[b], ar = e[b + 1], a2 = e[b + 2], ai = e[b + 3];
            const W b0 = e[b + 4], br = e[b + 5], b2 = e[b + 6], bi = e[b + 7];
            const W tr = (br - bi) * hv, ti = (br + bi) * hv;
            e[b] = a0 + b0;
            e[b + 1] = ar + tr;
            e[b + 2] = a2;
            e[b + 3] = ar - tr;
            e[b + 4] = a0 - b0;
            e[b + 5] = ai + ti;
            e[b + 6] = b2;
            e[b + 7] = ti - ai;
        }
        W o[2][8];
        for (int k = 0; k < 4; ++k) {
            const W ar = e[k], ai = e[4 + k], br = e[8 + k], bi = e[12 + k];
            const W tr = br * c[k] - bi * s[k], ti = br * s[k] + bi * c[k];
            o[0][k] = ar + tr;
            if (k == 0) {
                o[0][4] = ai;
                o[1][0] = ar - tr;
                o[1][4] = bi;
            } else {
                o[0][8 - k] = ar - tr;
                o[1][k] = ai + ti;
                o[1][8 - k] = ti - ai;
            }
        }
        // Lane a holds the group at bitReverse[j + a].
        transpose8(o[0]);
        transpose8(o[1]);
        for (int a = 0; a < 8; ++a) {
            double* group = out + rev[j + a];
            o[0][a].store(group);
            o[1][a].store(group + 8);
        }
    }
}

// inverseLowLevels of the AVX build with eight tiles to a register (j0, j1
// multiples of 8), with its bits. UpperHalf: only out[n/2, n) is written.
template <bool UpperHalf>
void inverseLowLevelsAvx512(const double* in, double* out, const int32_t* rev, const double* twiddles, int n, int j0,
                            int j1) {
    const int q = n / 4;
    const LowLevelConstants lc(rev, twiddles);
    const int* offsets = lc.offsets;
    const W *s = lc.s, *c = lc.c, hv = lc.hv;
    for (int j = j0; j < j1; j += 8) {
        W rows[2][8];
        for (int a = 0; a < 8; ++a) {
            const double* group = in + rev[j + a];
            rows[0][a] = W::load(group);
            rows[1][a] = W::load(group + 8);
        }
        transpose8(rows[0]);
        transpose8(rows[1]);
        auto x = [&](int i) __attribute__((always_inline)) { return rows[i >> 3][i & 7]; };
        W e[16];
        e[0] = x(0) + x(8);
        e[8] = x(0) - x(8);
        e[4] = x(4) + x(4);
        e[12] = x(12) + x(12);
        for (int k = 1; k < 4; ++k) {
            const W xr = x(k), xi = x(8 + k), yr = x(8 - k), yi = x(16 - k);
            const W tr = xr - yr, ti = xi + yi;
            e[k] = xr + yr;
            e[4 + k] = xi - yi;
            e[8 + k] = tr * c[k] + ti * s[k];
            e[12 + k] = ti * c[k] - tr * s[k];
        }
        for (int b = 0; b < 16; b += 8) {
            const W x0 = e[b], xr = e[b + 1], x2 = e[b + 2], yr = e[b + 3];
            const W xh = e[b + 4], xi = e[b + 5], x6 = e[b + 6], yi = e[b + 7];
            const W tr = xr - yr, ti = xi + yi;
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
            const W y0 = e[4 * g], r1 = e[4 * g + 1], y2 = e[4 * g + 2], i1 = e[4 * g + 3];
            const W a = y0 + y2, b = y0 - y2, r2 = r1 + r1, i2 = i1 + i1;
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

template void inverseLowLevelsAvx512<false>(const double*, double*, const int32_t*, const double*, int, int, int);
template void inverseLowLevelsAvx512<true>(const double*, double*, const int32_t*, const double*, int, int, int);

} // namespace fftdetail
