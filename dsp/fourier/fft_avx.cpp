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

namespace fftdetail {

void runPassAvx(const float* in, float* out, const int32_t* rev, const float* twiddles, int n, int pass, bool inverse,
                int from, int to) {
    runPassOn(in, out, rev, twiddles, n, pass, inverse, from, to);
}

void runPassAvx(const double* in, double* out, const int32_t* rev, const double* twiddles, int n, int pass,
                bool inverse, int from, int to) {
    runPassOn(in, out, rev, twiddles, n, pass, inverse, from, to);
}

namespace {
// Every pass of an N-point transform with the size and the passes known to
// the compiler: the same pass routines, inlined, without the per-pass
// dispatch and loop set-up that weigh on the smallest transforms.
template <int N, bool Inverse, int... I>
[[gnu::flatten]] void fftFixedPasses(double* a, double* b, const int32_t* rev, const double* twiddles,
                                     std::integer_sequence<int, I...>) {
    constexpr int passes = static_cast<int>(sizeof...(I));
    double* const arrays[2] = {a, b};
    (runPassOn(arrays[I & 1], arrays[(I + 1) & 1], rev, twiddles, N, Inverse ? passes - I : 1 + I, Inverse, 0, N), ...);
}

// Passes of an N-point transform: log2(N) - 1.
constexpr int fftFixedPassCount(int n) {
    int p = 0;
    while ((2 << p) < n) ++p;
    return p;
}

// The size whose levels do a whole block at once at every block.
constexpr int kFftFixedSize = 64;
// The smallest linear-phase level at 48 kHz, whose whole transforms come in
// one step at every block.
constexpr int kFftFixedLevelSize = 1024;

template <int N>
bool runFixedPasses(double* a, double* b, const int32_t* rev, const double* twiddles, int n, int firstPass, int count,
                    bool inverse) {
    constexpr int passes = fftFixedPassCount(N);
    if (n != N || count != passes || firstPass != (inverse ? passes : 1)) return false;
    if (inverse)
        fftFixedPasses<N, true>(a, b, rev, twiddles, std::make_integer_sequence<int, passes>());
    else
        fftFixedPasses<N, false>(a, b, rev, twiddles, std::make_integer_sequence<int, passes>());
    return true;
}
} // namespace

void runPassesAvx(double* a, double* b, const int32_t* rev, const double* twiddles, int n, int firstPass, int count,
                  bool inverse) {
    if (runFixedPasses<kFftFixedSize>(a, b, rev, twiddles, n, firstPass, count, inverse) ||
        runFixedPasses<kFftFixedLevelSize>(a, b, rev, twiddles, n, firstPass, count, inverse))
        return;
    const int step = inverse ? -1 : 1;
    for (int i = 0, pass = firstPass; i < count; ++i, pass += step) {
        runPassOn(a, b, rev, twiddles, n, pass, inverse, 0, n);
        std::swap(a, b);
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

} // namespace fftdetail
