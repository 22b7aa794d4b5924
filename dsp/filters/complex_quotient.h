// Complex quotients and products of response evaluation without the
// library's calls, one point or two at a time.
#pragma once

#include <cmath>
#include <complex>

#include <emmintrin.h>

// Smith's quotient over the larger part of the divisor, as the library forms
// it, is exact to the library's bits where every part of n and d lies inside
// these bounds (or is 0 in n) and the ratio of d's parts does: no value or
// step is subnormal, infinite or NaN there, so the library's power-of-two
// scalings would be exact and its recovery would not run.
inline constexpr double kQuotientHigh = 0x1p200, kQuotientLow = 0x1p-200;

// n / d with std::complex<double>'s bits; the library divides outside the bounds.
inline std::complex<double> libraryQuotient(std::complex<double> n, std::complex<double> d) {
    const double a = n.real(), b = n.imag(), c = d.real(), e = d.imag();
    const double fa = std::fabs(a), fb = std::fabs(b);
    const bool byImag = std::fabs(c) < std::fabs(e);
    const double larger = byImag ? e : c, smaller = byImag ? c : e;
    const double ratio = smaller / larger, fl = std::fabs(larger);
    if (fa <= kQuotientHigh && fb <= kQuotientHigh && fl <= kQuotientHigh && fl >= kQuotientLow &&
        std::fabs(ratio) >= kQuotientLow && (fa >= kQuotientLow || a == 0.0) && (fb >= kQuotientLow || b == 0.0)) {
        const double denom = smaller * ratio + larger;
        if (byImag) return {(a * ratio + b) / denom, (b * ratio - a) / denom};
        return {(b * ratio + a) / denom, (b - a * ratio) / denom};
    }
    return n / d;
}

// (x, y) = (a, b) / (c, d) in both lanes with libraryQuotient's bits; false
// (x, y undefined) where a lane lies outside the bounds.
inline bool quotientPair(__m128d a, __m128d b, __m128d c, __m128d d, __m128d& x, __m128d& y) {
    const __m128d sign = _mm_set1_pd(-0.0), high = _mm_set1_pd(kQuotientHigh), low = _mm_set1_pd(kQuotientLow);
    const auto select = [](__m128d m, __m128d t, __m128d f) {
        return _mm_or_pd(_mm_and_pd(m, t), _mm_andnot_pd(m, f));
    };
    const __m128d fa = _mm_andnot_pd(sign, a), fb = _mm_andnot_pd(sign, b);
    const __m128d byImag = _mm_cmplt_pd(_mm_andnot_pd(sign, c), _mm_andnot_pd(sign, d));
    const __m128d larger = select(byImag, d, c), smaller = select(byImag, c, d);
    const __m128d ratio = _mm_div_pd(smaller, larger), fl = _mm_andnot_pd(sign, larger);
    __m128d fine = _mm_and_pd(_mm_cmple_pd(fa, high), _mm_cmple_pd(fb, high));
    fine = _mm_and_pd(fine, _mm_and_pd(_mm_cmple_pd(fl, high), _mm_cmpge_pd(fl, low)));
    fine = _mm_and_pd(fine, _mm_cmpge_pd(_mm_andnot_pd(sign, ratio), low));
    fine = _mm_and_pd(fine, _mm_or_pd(_mm_cmpge_pd(fa, low), _mm_cmpeq_pd(a, _mm_setzero_pd())));
    fine = _mm_and_pd(fine, _mm_or_pd(_mm_cmpge_pd(fb, low), _mm_cmpeq_pd(b, _mm_setzero_pd())));
    if (_mm_movemask_pd(fine) != 3) return false;
    const __m128d denom = _mm_add_pd(_mm_mul_pd(smaller, ratio), larger);
    const __m128d s = _mm_mul_pd(select(byImag, b, a), ratio);
    x = _mm_div_pd(_mm_add_pd(_mm_mul_pd(select(byImag, a, b), ratio), select(byImag, b, a)), denom);
    y = _mm_div_pd(select(byImag, _mm_sub_pd(s, a), _mm_sub_pd(b, s)), denom);
    return true;
}

// (re, im) *= (qr, qi) in both lanes as std::complex<double> multiplies;
// false (nothing changed) where a lane's plain product is NaN in both parts,
// which the library would recover.
inline bool multiplyPair(__m128d& re, __m128d& im, __m128d qr, __m128d qi) {
    const __m128d x = _mm_sub_pd(_mm_mul_pd(re, qr), _mm_mul_pd(im, qi));
    const __m128d y = _mm_add_pd(_mm_mul_pd(re, qi), _mm_mul_pd(im, qr));
    if (_mm_movemask_pd(_mm_and_pd(_mm_cmpunord_pd(x, x), _mm_cmpunord_pd(y, y))) != 0) return false;
    re = x;
    im = y;
    return true;
}
