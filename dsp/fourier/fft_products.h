// The loop of the spectral product sums, shared by the AVX build
// (fft_avx.cpp) and the AVX-512 build (fft_avx512.cpp) with their own
// register types. Each including file gets its own copy. Every lane performs
// the scalar rule's operations for its bin in the same order, so all widths
// give the same bits.
#pragma once

#include <xmmintrin.h>

#include "dsp/fourier/fft.h"

namespace {

// Bins [from, to) of the products (see fftdetail::multiplySpectraBinsAvx),
// V::lanes bins to a register: two registers per visit of each product, then
// one. Returns the first bin left over (fewer than V::lanes remain).
template <typename V>
int sumSpectrumProducts(const fftdetail::SpectrumProduct* e, int count, double* o, int half, int from, int to) {
    using R = typename V::Register;
    constexpr int lanes = V::lanes;
    double* oi = o + half;
    const bool addToOutput = e[0].accumulate;
    auto terms = [half](const fftdetail::SpectrumProduct& p, int b, R& re, R& im) __attribute__((always_inline)) {
        const R xr = V::load(p.x + b), xv = V::load(p.x + half + b);
        const R kr = V::load(p.k + b), kv = V::load(p.k + half + b);
        re = V::sub(V::mul(xr, kr), V::mul(xv, kv));
        im = V::add(V::mul(xr, kv), V::mul(xv, kr));
    };
    int b = from;
    // No range checks and no accumulate test inside the loop.
    for (; b + 2 * lanes <= to; b += 2 * lanes) {
        R r0, i0, r1, i1;
        terms(e[0], b, r0, i0);
        terms(e[0], b + lanes, r1, i1);
        if (addToOutput) {
            r0 = V::add(V::load(o + b), r0);
            i0 = V::add(V::load(oi + b), i0);
            r1 = V::add(V::load(o + b + lanes), r1);
            i1 = V::add(V::load(oi + b + lanes), i1);
        }
        for (int i = 1; i < count; ++i) {
            R re0, im0, re1, im1;
            terms(e[i], b, re0, im0);
            terms(e[i], b + lanes, re1, im1);
            r0 = V::add(r0, re0);
            i0 = V::add(i0, im0);
            r1 = V::add(r1, re1);
            i1 = V::add(i1, im1);
        }
        V::store(o + b, r0);
        V::store(o + b + lanes, r1);
        V::store(oi + b, i0);
        V::store(oi + b + lanes, i1);
    }
    if (b + lanes <= to) {
        R r0, i0;
        terms(e[0], b, r0, i0);
        if (addToOutput) {
            r0 = V::add(V::load(o + b), r0);
            i0 = V::add(V::load(oi + b), i0);
        }
        for (int i = 1; i < count; ++i) {
            R re, im;
            terms(e[i], b, re, im);
            r0 = V::add(r0, re);
            i0 = V::add(i0, im);
        }
        V::store(o + b, r0);
        V::store(oi + b, i0);
        b += lanes;
    }
    return b;
}

// Two sums of the same inputs, bins [from, to) (whole groups of V::lanes):
// e into o and e2 (e2[i].x is e[i].x) into o2, one register of bins per visit
// of each product, each input loaded once for both. Every lane of each
// output performs the operations of sumSpectrumProducts in the same order.
template <typename V>
void sumSpectrumProductPairs(const fftdetail::SpectrumProduct* e, const fftdetail::SpectrumProduct* e2, int count,
                             double* o, double* o2, int half, int from, int to) {
    using R = typename V::Register;
    constexpr int lanes = V::lanes;
    double* oi = o + half;
    double* oi2 = o2 + half;
    const bool addToOutput = e[0].accumulate;
    auto terms = [half](const double* x, const double* k, int b, R& re, R& im) __attribute__((always_inline)) {
        const R xr = V::load(x + b), xv = V::load(x + half + b);
        const R kr = V::load(k + b), kv = V::load(k + half + b);
        re = V::sub(V::mul(xr, kr), V::mul(xv, kv));
        im = V::add(V::mul(xr, kv), V::mul(xv, kr));
    };
    for (int b = from; b + lanes <= to; b += lanes) {
        R r0, i0, r1, i1;
        terms(e[0].x, e[0].k, b, r0, i0);
        terms(e[0].x, e2[0].k, b, r1, i1);
        if (addToOutput) {
            r0 = V::add(V::load(o + b), r0);
            i0 = V::add(V::load(oi + b), i0);
            r1 = V::add(V::load(o2 + b), r1);
            i1 = V::add(V::load(oi2 + b), i1);
        }
        for (int i = 1; i < count; ++i) {
            R re0, im0, re1, im1;
            terms(e[i].x, e[i].k, b, re0, im0);
            terms(e[i].x, e2[i].k, b, re1, im1);
            r0 = V::add(r0, re0);
            i0 = V::add(i0, im0);
            r1 = V::add(r1, re1);
            i1 = V::add(i1, im1);
        }
        V::store(o + b, r0);
        V::store(oi + b, i0);
        V::store(o2 + b, r1);
        V::store(oi2 + b, i1);
    }
}

// Spectra of this many bins and more (8192-point levels) are streamed from
// memory by the shared sums: their kernel blocks and inputs outgrow the
// second-level cache.
constexpr int kStreamedSpectrumHalf = 4096;
// How far ahead (in bins) a streamed sum asks for its spectra, with the
// non-temporal hint: each line is read once per block, and the sums wait on
// memory. Measured at the Maximum resolution (stereo, 30 products of 8192
// points, about 40% of the time there): 16 and 32 bins ahead took 8-12% off
// the whole row, 48 and 64 half of that or nothing.
constexpr int kStreamAheadBins = 16;

// Sums of C channels whose products share their kernel records, bins
// [from, to) (whole groups of V::lanes): x[c * count + i] is channel c's
// input of product i, o[c] its output (written, or added to when
// `accumulate`). Each kernel register is loaded once for every channel;
// every lane of each output performs the operations of sumSpectrumProducts
// in the same order. Streamed: every spectrum's lines kStreamAheadBins
// ahead are prefetched (only within the range); the bits are the same.
template <typename V, int C, bool Streamed = false>
void sumSharedKernelProducts(const double* const* k, const double* const* x, int count, double* const* o, int half,
                             int from, int to, bool accumulate) {
    using R = typename V::Register;
    constexpr int lanes = V::lanes;
    auto terms = [half](const double* xc, R kr, R kv, int b, R& re, R& im) __attribute__((always_inline)) {
        const R xr = V::load(xc + b), xv = V::load(xc + half + b);
        re = V::sub(V::mul(xr, kr), V::mul(xv, kv));
        im = V::add(V::mul(xr, kv), V::mul(xv, kr));
    };
    // Both halves of a spectrum at bin b + kStreamAheadBins.
    auto ahead = [half](const double* s, int b) __attribute__((always_inline)) {
        _mm_prefetch(reinterpret_cast<const char*>(s + b + kStreamAheadBins), _MM_HINT_NTA);
        _mm_prefetch(reinterpret_cast<const char*>(s + half + b + kStreamAheadBins), _MM_HINT_NTA);
    };
    for (int b = from; b + lanes <= to; b += lanes) {
        R r[C], v[C];
        const bool prefetch = Streamed && b + kStreamAheadBins + lanes <= to;
        {
            if (prefetch) {
                ahead(k[0], b);
                for (int c = 0; c < C; ++c) ahead(x[c * count], b);
            }
            const R kr = V::load(k[0] + b), kv = V::load(k[0] + half + b);
            for (int c = 0; c < C; ++c) {
                terms(x[c * count], kr, kv, b, r[c], v[c]);
                if (accumulate) {
                    r[c] = V::add(V::load(o[c] + b), r[c]);
                    v[c] = V::add(V::load(o[c] + half + b), v[c]);
                }
            }
        }
        for (int i = 1; i < count; ++i) {
            if (prefetch) {
                ahead(k[i], b);
                for (int c = 0; c < C; ++c) ahead(x[c * count + i], b);
            }
            const R kr = V::load(k[i] + b), kv = V::load(k[i] + half + b);
            for (int c = 0; c < C; ++c) {
                R re, im;
                terms(x[c * count + i], kr, kv, b, re, im);
                r[c] = V::add(r[c], re);
                v[c] = V::add(v[c], im);
            }
        }
        for (int c = 0; c < C; ++c) {
            V::store(o[c] + b, r[c]);
            V::store(o[c] + half + b, v[c]);
        }
    }
}

// The same for two sums of the same inputs, kernels k and k2 into o and o2
// (a level that fades between two kernels): each input bin is loaded once
// for both sums and each kernel bin once for every channel; every lane of
// each output performs the operations of sumSharedKernelProducts. Streamed:
// prefetched as there (the fades of the 8192-point levels).
template <typename V, int C, bool Streamed = false>
void sumSharedKernelProductPairs(const double* const* k, const double* const* k2, const double* const* x, int count,
                                 double* const* o, double* const* o2, int half, int from, int to, bool accumulate) {
    using R = typename V::Register;
    constexpr int lanes = V::lanes;
    auto terms = [](R xr, R xv, R kr, R kv, R & re, R & im) __attribute__((always_inline)) {
        re = V::sub(V::mul(xr, kr), V::mul(xv, kv));
        im = V::add(V::mul(xr, kv), V::mul(xv, kr));
    };
    // Both halves of a spectrum at bin b + kStreamAheadBins.
    auto ahead = [half](const double* s, int b) __attribute__((always_inline)) {
        _mm_prefetch(reinterpret_cast<const char*>(s + b + kStreamAheadBins), _MM_HINT_NTA);
        _mm_prefetch(reinterpret_cast<const char*>(s + half + b + kStreamAheadBins), _MM_HINT_NTA);
    };
    // Both kernels' and every channel's spectra of product i.
    auto aheadAll = [&](int i, int b) __attribute__((always_inline)) {
        ahead(k[i], b);
        ahead(k2[i], b);
        for (int c = 0; c < C; ++c) ahead(x[c * count + i], b);
    };
    for (int b = from; b + lanes <= to; b += lanes) {
        R r[C], v[C], r2[C], v2[C];
        const bool prefetch = Streamed && b + kStreamAheadBins + lanes <= to;
        {
            if (prefetch) aheadAll(0, b);
            const R kr = V::load(k[0] + b), kv = V::load(k[0] + half + b);
            const R kr2 = V::load(k2[0] + b), kv2 = V::load(k2[0] + half + b);
            for (int c = 0; c < C; ++c) {
                const R xr = V::load(x[c * count] + b), xv = V::load(x[c * count] + half + b);
                terms(xr, xv, kr, kv, r[c], v[c]);
                terms(xr, xv, kr2, kv2, r2[c], v2[c]);
                if (accumulate) {
                    r[c] = V::add(V::load(o[c] + b), r[c]);
                    v[c] = V::add(V::load(o[c] + half + b), v[c]);
                    r2[c] = V::add(V::load(o2[c] + b), r2[c]);
                    v2[c] = V::add(V::load(o2[c] + half + b), v2[c]);
                }
            }
        }
        for (int i = 1; i < count; ++i) {
            if (prefetch) aheadAll(i, b);
            const R kr = V::load(k[i] + b), kv = V::load(k[i] + half + b);
            const R kr2 = V::load(k2[i] + b), kv2 = V::load(k2[i] + half + b);
            for (int c = 0; c < C; ++c) {
                const R xr = V::load(x[c * count + i] + b), xv = V::load(x[c * count + i] + half + b);
                R re, im;
                terms(xr, xv, kr, kv, re, im);
                r[c] = V::add(r[c], re);
                v[c] = V::add(v[c], im);
                terms(xr, xv, kr2, kv2, re, im);
                r2[c] = V::add(r2[c], re);
                v2[c] = V::add(v2[c], im);
            }
        }
        for (int c = 0; c < C; ++c) {
            V::store(o[c] + b, r[c]);
            V::store(o[c] + half + b, v[c]);
            V::store(o2[c] + b, r2[c]);
            V::store(o2[c] + half + b, v2[c]);
        }
    }
}

// sumSharedKernelProducts for 2 to 4 channels.
template <typename V, bool Streamed = false>
void sumSharedKernelProductsOf(const double* const* k, const double* const* x, int count, int channels,
                               double* const* o, int half, int from, int to, bool accumulate) {
    switch (channels) {
        case 2:
            return sumSharedKernelProducts<V, 2, Streamed>(k, x, count, o, half, from, to, accumulate);
        case 3:
            return sumSharedKernelProducts<V, 3, Streamed>(k, x, count, o, half, from, to, accumulate);
        case 4:
            return sumSharedKernelProducts<V, 4, Streamed>(k, x, count, o, half, from, to, accumulate);
        default:
            return;
    }
}

// sumSharedKernelProductPairs for 2 to 4 channels.
template <typename V, bool Streamed = false>
void sumSharedKernelProductPairsOf(const double* const* k, const double* const* k2, const double* const* x, int count,
                                   int channels, double* const* o, double* const* o2, int half, int from, int to,
                                   bool accumulate) {
    switch (channels) {
        case 2:
            return sumSharedKernelProductPairs<V, 2, Streamed>(k, k2, x, count, o, o2, half, from, to, accumulate);
        case 3:
            return sumSharedKernelProductPairs<V, 3, Streamed>(k, k2, x, count, o, o2, half, from, to, accumulate);
        case 4:
            return sumSharedKernelProductPairs<V, 4, Streamed>(k, k2, x, count, o, o2, half, from, to, accumulate);
        default:
            return;
    }
}

} // namespace
