// The FFT passes and spectral products built for AVX-512 (-mavx512f,
// -ffp-contract=off): eight doubles per register where the four-lane code
// has four, with the same operations per element in the same order, so the
// bits are those of the other paths. Chosen at run time.
#include <algorithm>

#include "dsp/fourier/fft.h"
#include "dsp/fourier/fft_passes.h"

namespace fftdetail {

void runPassAvx512(const double* in, double* out, const int32_t* rev, const double* twiddles, int n, int pass,
                   bool inverse, int from, int to) {
    runPassOn(in, out, rev, twiddles, n, pass, inverse, from, to);
}

namespace {
// Eight bins at b of one product, added to or replacing acc.
inline void wideProductStep(const SpectrumProduct& p, int half, int b, __m512d& accR, __m512d& accI) {
    const __m512d xr = _mm512_loadu_pd(p.x + b), xv = _mm512_loadu_pd(p.x + half + b);
    const __m512d kr = _mm512_loadu_pd(p.k + b), kv = _mm512_loadu_pd(p.k + half + b);
    const __m512d re = _mm512_sub_pd(_mm512_mul_pd(xr, kr), _mm512_mul_pd(xv, kv));
    const __m512d im = _mm512_add_pd(_mm512_mul_pd(xr, kv), _mm512_mul_pd(xv, kr));
    accR = p.accumulate ? _mm512_add_pd(accR, re) : re;
    accI = p.accumulate ? _mm512_add_pd(accI, im) : im;
}
} // namespace

void multiplySpectraBatchAvx512(const SpectrumProduct* e, int count, double* o, int half) {
    if (count <= 0) return;
    int allFrom = 0, allTo = half;
    for (int i = 0; i < count; ++i) {
        allFrom = std::max(allFrom, e[i].b0);
        allTo = std::min(allTo, e[i].b1);
    }
    // Bins that every product covers, in whole groups of eight.
    const int from = (allFrom + 7) & ~7;
    const int to = from + std::max(0, (allTo - from) & ~7);
    if (to <= from || count > 32) {
        multiplySpectraBatchAvx(e, count, o, half);
        return;
    }
    double* oi = o + half;
    int b = from;
    for (; b + 16 <= to; b += 16) {
        __m512d r0 = _mm512_loadu_pd(o + b), r1 = _mm512_loadu_pd(o + b + 8);
        __m512d i0 = _mm512_loadu_pd(oi + b), i1 = _mm512_loadu_pd(oi + b + 8);
        for (int i = 0; i < count; ++i) {
            wideProductStep(e[i], half, b, r0, i0);
            wideProductStep(e[i], half, b + 8, r1, i1);
        }
        _mm512_storeu_pd(o + b, r0);
        _mm512_storeu_pd(o + b + 8, r1);
        _mm512_storeu_pd(oi + b, i0);
        _mm512_storeu_pd(oi + b + 8, i1);
    }
    if (b < to) {
        __m512d r0 = _mm512_loadu_pd(o + b), i0 = _mm512_loadu_pd(oi + b);
        for (int i = 0; i < count; ++i) wideProductStep(e[i], half, b, r0, i0);
        _mm512_storeu_pd(o + b, r0);
        _mm512_storeu_pd(oi + b, i0);
    }
    // The bins below and above: every bin's products still come in list
    // order, so the four-lane batch does them with the ranges cut short.
    SpectrumProduct rest[32];
    for (int side = 0; side < 2; ++side) {
        int m = 0;
        for (int i = 0; i < count; ++i) {
            SpectrumProduct p = e[i];
            if (side == 0)
                p.b1 = std::min(p.b1, from);
            else
                p.b0 = std::max(p.b0, to);
            if (p.b1 > p.b0) rest[m++] = p;
        }
        multiplySpectraBatchAvx(rest, m, o, half);
    }
}

} // namespace fftdetail
