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

} // namespace fftdetail
