// The FFT passes built for AVX (-mavx, -ffp-contract=off); chosen at run time
// by FFT::Buffer::runPass.
#include "dsp/spectral/fft.h"
#include "dsp/spectral/fft_passes.h"

namespace fftdetail {

// Adds no logic of its own; what sets it apart is that runPassOn is compiled here with AVX
// enabled, so a caller needs a processor that has it.
void runPassAvx(const float* in, float* out, const int32_t* rev, const float* twiddles, int n, int pass, bool inverse,
                int from, int to) {
    runPassOn(in, out, rev, twiddles, n, pass, inverse, from, to);
}

void runPassAvx(const double* in, double* out, const int32_t* rev, const double* twiddles, int n, int pass,
                bool inverse, int from, int to) {
    runPassOn(in, out, rev, twiddles, n, pass, inverse, from, to);
}

namespace {
// Each array holds real parts first and imaginary parts from index half on. The unnamed namespace
// gives this AVX code internal linkage, so the linker cannot share it with units built for other
// processors.
template <bool Accumulate>
void multiplyBins(const double* x, const double* k, double* o, int half, int b0, int b1) {
    const double* xi = x + half;
    const double* ki = k + half;
    double* oi = o + half;
    // Both loops share b: with b0 = 0 and b1 = 10, two vector steps cover bins 0 to 7 and the
    // scalar tail does 8 and 9.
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
        // Both parts are computed before either store, so out may be the same array as x or k.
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

// Turning the flag into a template argument keeps the test out of the bin loops.
void multiplySpectraAvx(const double* x, const double* k, double* out, int half, int b0, int b1, bool accumulate) {
    if (accumulate)
        multiplyBins<true>(x, k, out, half, b0, b1);
    else
        multiplyBins<false>(x, k, out, half, b0, b1);
}

} // namespace fftdetail
