// The spectral product sums built for AVX-512F (and -ffp-contract=off):
// eight bins to a register where the processor runs 512-bit operations at
// full width. Chosen at run time by fftdetail::multiplySpectraBins.
#include <immintrin.h>

#include "dsp/fourier/fft.h"

namespace fftdetail {

namespace {
// The complex product of eight bins at b, as the four-bin kernels compute it.
inline void wideProductTerms(const SpectrumProduct& p, int half, int b, __m512d& re, __m512d& im) {
    const __m512d xr = _mm512_loadu_pd(p.x + b), xv = _mm512_loadu_pd(p.x + half + b);
    const __m512d kr = _mm512_loadu_pd(p.k + b), kv = _mm512_loadu_pd(p.k + half + b);
    re = _mm512_sub_pd(_mm512_mul_pd(xr, kr), _mm512_mul_pd(xv, kv));
    im = _mm512_add_pd(_mm512_mul_pd(xr, kv), _mm512_mul_pd(xv, kr));
}
} // namespace

void multiplySpectraBinsAvx512(const SpectrumProduct* e, int count, double* o, int half, int from, int to) {
    if (count <= 0 || half < 4) return;
    double* oi = o + half;
    const bool addToOutput = e[0].accumulate;
    // Sixteen bins per visit of each product, then eight: every lane does
    // the four-bin kernel's operations for its bin in the same order.
    int b = from;
    for (; b + 16 <= to; b += 16) {
        __m512d r0, i0, r1, i1;
        wideProductTerms(e[0], half, b, r0, i0);
        wideProductTerms(e[0], half, b + 8, r1, i1);
        if (addToOutput) {
            r0 = _mm512_add_pd(_mm512_loadu_pd(o + b), r0);
            i0 = _mm512_add_pd(_mm512_loadu_pd(oi + b), i0);
            r1 = _mm512_add_pd(_mm512_loadu_pd(o + b + 8), r1);
            i1 = _mm512_add_pd(_mm512_loadu_pd(oi + b + 8), i1);
        }
        for (int i = 1; i < count; ++i) {
            __m512d re0, im0, re1, im1;
            wideProductTerms(e[i], half, b, re0, im0);
            wideProductTerms(e[i], half, b + 8, re1, im1);
            r0 = _mm512_add_pd(r0, re0);
            i0 = _mm512_add_pd(i0, im0);
            r1 = _mm512_add_pd(r1, re1);
            i1 = _mm512_add_pd(i1, im1);
        }
        _mm512_storeu_pd(o + b, r0);
        _mm512_storeu_pd(o + b + 8, r1);
        _mm512_storeu_pd(oi + b, i0);
        _mm512_storeu_pd(oi + b + 8, i1);
    }
    if (b + 8 <= to) {
        __m512d r0, i0;
        wideProductTerms(e[0], half, b, r0, i0);
        if (addToOutput) {
            r0 = _mm512_add_pd(_mm512_loadu_pd(o + b), r0);
            i0 = _mm512_add_pd(_mm512_loadu_pd(oi + b), i0);
        }
        for (int i = 1; i < count; ++i) {
            __m512d re, im;
            wideProductTerms(e[i], half, b, re, im);
            r0 = _mm512_add_pd(r0, re);
            i0 = _mm512_add_pd(i0, im);
        }
        _mm512_storeu_pd(o + b, r0);
        _mm512_storeu_pd(oi + b, i0);
        b += 8;
    }
    // The last group of four bins, if any, on the four-bin kernel.
    if (b < to) multiplySpectraBinsAvx(e, count, o, half, b, to);
}

} // namespace fftdetail
