// The spectral product sums built for AVX-512F (and -ffp-contract=off):
// eight bins to a register where the processor runs 512-bit operations at
// full width. Chosen at run time by fftdetail::multiplySpectraBins.
#include <immintrin.h>

#include "dsp/fourier/fft.h"
#include "dsp/fourier/fft_products.h"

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

} // namespace fftdetail
