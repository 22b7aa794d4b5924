// Pass routines of the real FFT, shared by the SSE2 build (fft.cpp) and the
// AVX build (fft_avx.cpp). Each including file gets its own copy; the AVX one
// holds four doubles in one register, and eight floats in the forward loop
// over whole groups. Both perform the same operations on every lane in the
// same order, so their results are bit-identical.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <emmintrin.h>
#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace {

// Four lanes of T. Scalar and vector code use the same operations in the
// same order, so a pass gives bit-identical results however it is cut.
template <typename T>
struct V4;

template <>
struct V4<float> {
    __m128 v;
    static V4 load(const float* p) { return {_mm_load_ps(p)}; }
    static V4 loadu(const float* p) { return {_mm_loadu_ps(p)}; }
    void store(float* p) const { _mm_store_ps(p, v); }
    void storeu(float* p) const { _mm_storeu_ps(p, v); }
    V4 rev() const { return {_mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3))}; }
    // [x0, x3, x2, x1]
    V4 rot() const { return {_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 2, 3, 0))}; }
    // [o0, x1, x2, x3]
    V4 withFirst(V4 o) const { return {_mm_move_ss(v, o.v)}; }
    friend V4 operator+(V4 a, V4 b) { return {_mm_add_ps(a.v, b.v)}; }
    friend V4 operator-(V4 a, V4 b) { return {_mm_sub_ps(a.v, b.v)}; }
    friend V4 operator*(V4 a, V4 b) { return {_mm_mul_ps(a.v, b.v)}; }
};

#if defined(__AVX__)
template <>
struct V4<double> {
    __m256d v;
    static V4 load(const double* p) { return {_mm256_loadu_pd(p)}; }
    static V4 loadu(const double* p) { return {_mm256_loadu_pd(p)}; }
    void store(double* p) const { _mm256_storeu_pd(p, v); }
    void storeu(double* p) const { _mm256_storeu_pd(p, v); }
    V4 rev() const { return {_mm256_permute_pd(_mm256_permute2f128_pd(v, v, 1), 5)}; }
    // [x0, x3, x2, x1]
    V4 rot() const { return {_mm256_blend_pd(v, _mm256_permute2f128_pd(v, v, 1), 10)}; }
    V4 withFirst(V4 o) const { return {_mm256_blend_pd(v, o.v, 1)}; }
    friend V4 operator+(V4 a, V4 b) { return {_mm256_add_pd(a.v, b.v)}; }
    friend V4 operator-(V4 a, V4 b) { return {_mm256_sub_pd(a.v, b.v)}; }
    friend V4 operator*(V4 a, V4 b) { return {_mm256_mul_pd(a.v, b.v)}; }
};
#else
template <>
struct V4<double> {
    __m128d lo, hi;
    static V4 load(const double* p) { return {_mm_load_pd(p), _mm_load_pd(p + 2)}; }
    static V4 loadu(const double* p) { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
    void store(double* p) const {
        _mm_store_pd(p, lo);
        _mm_store_pd(p + 2, hi);
    }
    void storeu(double* p) const {
        _mm_storeu_pd(p, lo);
        _mm_storeu_pd(p + 2, hi);
    }
    V4 rev() const { return {_mm_shuffle_pd(hi, hi, 1), _mm_shuffle_pd(lo, lo, 1)}; }
    V4 rot() const { return {_mm_shuffle_pd(lo, hi, 2), _mm_shuffle_pd(hi, lo, 2)}; }
    V4 withFirst(V4 o) const { return {_mm_move_sd(lo, o.lo), hi}; }
    friend V4 operator+(V4 a, V4 b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
    friend V4 operator-(V4 a, V4 b) { return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
    friend V4 operator*(V4 a, V4 b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
};
#endif

template <typename T>
const T* sqrtHalf() {
    alignas(32) static const T values[4] = {T(0.70710678118654752440), T(0.70710678118654752440),
                                            T(0.70710678118654752440), T(0.70710678118654752440)};
    return values;
}

inline void transpose4(V4<float>& a, V4<float>& b, V4<float>& c, V4<float>& d) {
    _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v);
}

#if defined(__AVX__)
inline void transpose4(V4<double>& a, V4<double>& b, V4<double>& c, V4<double>& d) {
    const __m256d t0 = _mm256_unpacklo_pd(a.v, b.v), t1 = _mm256_unpackhi_pd(a.v, b.v);
    const __m256d t2 = _mm256_unpacklo_pd(c.v, d.v), t3 = _mm256_unpackhi_pd(c.v, d.v);
    a.v = _mm256_permute2f128_pd(t0, t2, 0x20);
    b.v = _mm256_permute2f128_pd(t1, t3, 0x20);
    c.v = _mm256_permute2f128_pd(t0, t2, 0x31);
    d.v = _mm256_permute2f128_pd(t1, t3, 0x31);
}
#else
inline void transpose4(V4<double>& a, V4<double>& b, V4<double>& c, V4<double>& d) {
    V4<double> t0{_mm_unpacklo_pd(a.lo, b.lo), _mm_unpacklo_pd(c.lo, d.lo)};
    V4<double> t1{_mm_unpackhi_pd(a.lo, b.lo), _mm_unpackhi_pd(c.lo, d.lo)};
    V4<double> t2{_mm_unpacklo_pd(a.hi, b.hi), _mm_unpacklo_pd(c.hi, d.hi)};
    V4<double> t3{_mm_unpackhi_pd(a.hi, b.hi), _mm_unpackhi_pd(c.hi, d.hi)};
    a = t0;
    b = t1;
    c = t2;
    d = t3;
}
#endif

// Four input samples as T (exact for both precisions).
template <typename T>
V4<T> widen4(const float* p);
template <>
inline V4<float> widen4<float>(const float* p) {
    return V4<float>::loadu(p);
}
template <>
inline V4<double> widen4<double>(const float* p) {
#if defined(__AVX__)
    return {_mm256_cvtps_pd(_mm_loadu_ps(p))};
#else
    const __m128 v = _mm_loadu_ps(p);
    return {_mm_cvtps_pd(v), _mm_cvtps_pd(_mm_movehl_ps(v, v))};
#endif
}

// Pass 1 meters its n/4 four-point transforms in tile order: step t covers
// j = a * n/16 + 4m + c for t = 16m + 4a + c (n >= 64; j = t below). The
// four c are neighbours in memory and load as vectors; the four a land in
// neighbouring output groups, so each tile fills whole cache lines instead
// of scattering one vector per line across the bit-reversed array.
inline int pass1Index(int t, int n) {
    if (n < 64) return t;
    return ((t >> 2) & 3) * (n >> 4) + (t >> 4) * 4 + (t & 3);
}

// The inverse's gather from kGatherRowPairSize on: its plain side's rows
// a * n/16 + k * n/4 are then whole multiples of 4 KiB apart and share one
// set of the first cache, so one tile's sixteen half-filled rows evict each
// other before the next tile fills their lines. Two tiles m = 2M + s go row
// by row instead, t = 32M + 8a + 4s + c: each row's line is filled at once.
// (The forward pass keeps the plain tiles: there the rows are read, and
// pairing tiles puts twice the scattered lines in flight.)
constexpr int kGatherRowPairSize = 8192;
inline int gatherIndex(int t, int n) {
    if (n < kGatherRowPairSize) return pass1Index(t, n);
    return ((t >> 3) & 3) * (n >> 4) + (t >> 5) * 8 + (t & 7);
}

// Pass 1, forward: two radix-2 levels with the bit-reversed gather. The
// 4-point transform of x[j], x[j + q], x[2q + j], x[3q + j] goes to the group
// at bitReverse[j]; element position e covers step t = e / 4.
template <typename T>
void forwardPass1(const T* in, T* out, const int32_t* rev, int n, int from, int to) {
    const int q = n / 4;
    int t = from / 4;
    const int end = to / 4;
    auto one = [&](int jj) __attribute__((always_inline)) {
        T x0 = in[jj], x1 = in[jj + q], x2 = in[jj + 2 * q], x3 = in[jj + 3 * q];
        T s02 = x0 + x2, d02 = x0 - x2, s13 = x1 + x3, d13 = x1 - x3;
        T* o = out + rev[jj];
        o[0] = s02 + s13;
        o[1] = d02;
        o[2] = s02 - s13;
        o[3] = d13;
    };
    for (; t < end && (t & 3); ++t) one(pass1Index(t, n));
    const bool tiled = n >= 64;
    const int tileRow = n >> 4;
    for (; t + 4 <= end; t += 4) {
        const int j = tiled ? ((t >> 2) & 3) * tileRow + ((t >> 4) << 2) : t;
        V4<T> x0 = V4<T>::load(in + j), x1 = V4<T>::load(in + j + q);
        V4<T> x2 = V4<T>::load(in + j + 2 * q), x3 = V4<T>::load(in + j + 3 * q);
        V4<T> s02 = x0 + x2, d02 = x0 - x2, s13 = x1 + x3, d13 = x1 - x3;
        V4<T> o0 = s02 + s13, o1 = d02, o2 = s02 - s13, o3 = d13;
        transpose4(o0, o1, o2, o3);
        // j is a multiple of 4, so bitReverse[j + c] = bitReverse[j] + bitReverse[c].
        T* r = out + rev[j];
        o0.store(r);
        o1.store(r + 2 * q);
        o2.store(r + q);
        o3.store(r + 3 * q);
    }
    for (; t < end; ++t) one(pass1Index(t, n));
}

// UpperHalf: only out[n/2, n) is written (the caller reads no other half).
template <typename T, bool UpperHalf = false>
void inversePass1(const T* in, T* out, const int32_t* rev, int n, int from, int to) {
    const int q = n / 4;
    int t = from / 4;
    const int end = to / 4;
    auto one = [&](int jj) __attribute__((always_inline)) {
        const T* y = in + rev[jj];
        T y0 = y[0], r1 = y[1], y2 = y[2], i1 = y[3];
        T a = y0 + y2, b = y0 - y2, r2 = r1 + r1, i2 = i1 + i1;
        if constexpr (!UpperHalf) {
            out[jj] = a + r2;
            out[jj + q] = b + i2;
        }
        out[jj + 2 * q] = a - r2;
        out[jj + 3 * q] = b - i2;
    };
    for (; t < end && (t & 3); ++t) one(gatherIndex(t, n));
    const bool tiled = n >= 64;
    const bool rowPairs = n >= kGatherRowPairSize;
    const int tileRow = n >> 4;
    for (; t + 4 <= end; t += 4) {
        const int j = rowPairs ? ((t >> 3) & 3) * tileRow + ((t >> 5) << 3) + (t & 4)
                      : tiled  ? ((t >> 2) & 3) * tileRow + ((t >> 4) << 2)
                               : t;
        const T* r = in + rev[j];
        V4<T> y0 = V4<T>::load(r), r1 = V4<T>::load(r + 2 * q);
        V4<T> y2 = V4<T>::load(r + q), i1 = V4<T>::load(r + 3 * q);
        transpose4(y0, r1, y2, i1);
        V4<T> a = y0 + y2, b = y0 - y2, r2 = r1 + r1, i2 = i1 + i1;
        if constexpr (!UpperHalf) {
            (a + r2).store(out + j);
            (b + i2).store(out + j + q);
        }
        (a - r2).store(out + j + 2 * q);
        (b - i2).store(out + j + 3 * q);
    }
    for (; t < end; ++t) one(gatherIndex(t, n));
}

// Four 8-element groups at p: element e of the four groups into vector e.
template <typename T>
inline void loadGroups8(const T* p, V4<T> (&e)[8]) {
    for (int i = 0; i < 4; ++i) {
        e[i] = V4<T>::load(p + 8 * i);
        e[i + 4] = V4<T>::load(p + 8 * i + 4);
    }
    transpose4(e[0], e[1], e[2], e[3]);
    transpose4(e[4], e[5], e[6], e[7]);
}

// The inverse of loadGroups8.
template <typename T>
inline void storeGroups8(T* p, V4<T> (&e)[8]) {
    transpose4(e[0], e[1], e[2], e[3]);
    transpose4(e[4], e[5], e[6], e[7]);
    for (int i = 0; i < 4; ++i) {
        e[i].store(p + 8 * i);
        e[i + 4].store(p + 8 * i + 4);
    }
}

// Pass 2: 4-point transforms into 8-point ones; `from` and `to` are whole
// groups. Four groups at a time are transposed so that each vector holds one
// element of four groups; the arithmetic per element is the scalar rule's.
template <typename T>
void forwardPass2(const T* d, T* o, int from, int to) {
    const T h = T(0.70710678118654752440);
    auto one = [&](int g) __attribute__((always_inline)) {
        T ar = d[g + 1], ai = d[g + 3], br = d[g + 5], bi = d[g + 7];
        T tr = (br - bi) * h, ti = (br + bi) * h;
        o[g] = d[g] + d[g + 4];
        o[g + 4] = d[g] - d[g + 4];
        o[g + 1] = ar + tr;
        o[g + 5] = ai + ti;
        o[g + 3] = ar - tr;
        o[g + 7] = ti - ai;
        o[g + 2] = d[g + 2];
        o[g + 6] = d[g + 6];
    };
    int g = from;
    for (; g < to && (g & 31); g += 8) one(g);
    const V4<T> hv = V4<T>::load(sqrtHalf<T>());
    for (; g + 32 <= to; g += 32) {
        V4<T> e[8];
        loadGroups8(d + g, e);
        const V4<T> a0 = e[0], ar = e[1], a2 = e[2], ai = e[3], b0 = e[4], br = e[5], b2 = e[6], bi = e[7];
        V4<T> tr = (br - bi) * hv, ti = (br + bi) * hv;
        V4<T> out[8] = {a0 + b0, ar + tr, a2, ar - tr, a0 - b0, ai + ti, b2, ti - ai};
        storeGroups8(o + g, out);
    }
    for (; g < to; g += 8) one(g);
}

template <typename T>
void inversePass2(const T* d, T* o, int from, int to) {
    const T h = T(0.70710678118654752440);
    auto one = [&](int g) __attribute__((always_inline)) {
        T xr = d[g + 1], xi = d[g + 5], yr = d[g + 3], yi = d[g + 7];
        T tr = xr - yr, ti = xi + yi;
        o[g] = d[g] + d[g + 4];
        o[g + 4] = d[g] - d[g + 4];
        o[g + 1] = xr + yr;
        o[g + 3] = xi - yi;
        o[g + 5] = (tr + ti) * h;
        o[g + 7] = (ti - tr) * h;
        o[g + 2] = d[g + 2] + d[g + 2];
        o[g + 6] = d[g + 6] + d[g + 6];
    };
    int g = from;
    for (; g < to && (g & 31); g += 8) one(g);
    const V4<T> hv = V4<T>::load(sqrtHalf<T>());
    for (; g + 32 <= to; g += 32) {
        V4<T> e[8];
        loadGroups8(d + g, e);
        const V4<T> x0 = e[0], xr = e[1], x2 = e[2], yr = e[3], xh = e[4], xi = e[5], x6 = e[6], yi = e[7];
        V4<T> tr = xr - yr, ti = xi + yi;
        V4<T> out[8] = {x0 + xh, xr + yr, x2 + x2, xi - yi, x0 - xh, (tr + ti) * hv, x6 + x6, (ti - tr) * hv};
        storeGroups8(o + g, out);
    }
    for (; g < to; g += 8) one(g);
}

// One radix-2 level on real transforms: groups of M = 4q elements, A in the
// first half and B in the second, each in the half-length spectrum layout.
// Butterflies k in [k0, k1) of the group at g; k = 0 also does k = q.
template <typename T>
void forwardLevel(const T* d, T* o, const T* tw, int g, int q, int k0, int k1) {
    const int h = 2 * q;
    const T* A = d + g;
    const T* B = d + g + h;
    T* X = o + g;
    int k = k0;
    auto scalar = [&](int kk) __attribute__((always_inline)) {
        T s = tw[(kk >> 2) * 8 + (kk & 3)], c = tw[(kk >> 2) * 8 + 4 + (kk & 3)];
        T ar = A[kk], ai = A[q + kk], br = B[kk], bi = B[q + kk];
        T tr = br * c - bi * s, ti = br * s + bi * c;
        X[kk] = ar + tr;
        X[h + kk] = ai + ti;
        X[h - kk] = ar - tr;
        X[2 * h - kk] = ti - ai;
    };
    auto vector = [&](int kk) __attribute__((always_inline)) {
        const T* t = tw + (kk >> 2) * 8;
        V4<T> s = V4<T>::load(t), c = V4<T>::load(t + 4);
        V4<T> ar = V4<T>::load(A + kk), ai = V4<T>::load(A + q + kk);
        V4<T> br = V4<T>::load(B + kk), bi = V4<T>::load(B + q + kk);
        V4<T> tr = br * c - bi * s, ti = br * s + bi * c;
        (ar + tr).store(X + kk);
        (ai + ti).store(X + h + kk);
        (ar - tr).rev().storeu(X + h - kk - 3);
        (ti - ai).rev().storeu(X + 2 * h - kk - 3);
    };
    if (k == 0) {
        if (k1 >= 4) {
            // Lane 0 (cos 1, sin 0) gives X[0] and X[h] exactly as the scalar
            // rule; X[h + 0] is overwritten by the reversed store, X[2h] spills
            // into the next group (or the arrays' padding) and is rewritten
            // when that group is computed. Only the two Nyquist terms remain.
            vector(0);
            X[q] = A[q];
            X[h + q] = B[q];
            k = 4;
        } else {
            X[0] = A[0] + B[0];
            X[h] = A[0] - B[0];
            X[q] = A[q];
            X[h + q] = B[q];
            k = 1;
        }
    }
    for (; k < k1 && (k & 3); ++k) scalar(k);
    for (; k + 4 <= k1; k += 4) vector(k);
    for (; k < k1; ++k) scalar(k);
}

template <typename T>
void inverseLevel(const T* d, T* o, const T* tw, int g, int q, int k0, int k1) {
    const int h = 2 * q;
    const T* X = d + g;
    T* A = o + g;
    T* B = o + g + h;
    int k = k0;
    auto scalar = [&](int kk) __attribute__((always_inline)) {
        T s = tw[(kk >> 2) * 8 + (kk & 3)], c = tw[(kk >> 2) * 8 + 4 + (kk & 3)];
        T xr = X[kk], xi = X[h + kk], yr = X[h - kk], yi = X[2 * h - kk];
        T tr = xr - yr, ti = xi + yi;
        A[kk] = xr + yr;
        A[q + kk] = xi - yi;
        B[kk] = tr * c + ti * s;
        B[q + kk] = ti * c - tr * s;
    };
    if (k == 0) {
        T x0 = X[0], xh = X[h];
        A[0] = x0 + xh;
        B[0] = x0 - xh;
        A[q] = X[q] + X[q];
        B[q] = X[h + q] + X[h + q];
        k = 1;
    }
    for (; k < k1 && (k & 3); ++k) scalar(k);
    for (; k + 4 <= k1; k += 4) {
        const T* t = tw + (k >> 2) * 8;
        V4<T> s = V4<T>::load(t), c = V4<T>::load(t + 4);
        V4<T> xr = V4<T>::load(X + k), xi = V4<T>::load(X + h + k);
        V4<T> yr = V4<T>::loadu(X + h - k - 3).rev(), yi = V4<T>::loadu(X + 2 * h - k - 3).rev();
        V4<T> tr = xr - yr, ti = xi + yi;
        (xr + yr).store(A + k);
        (xi - yi).store(A + q + k);
        (tr * c + ti * s).store(B + k);
        (ti * c - tr * s).store(B + q + k);
    }
    for (; k < k1; ++k) scalar(k);
}

// Whole groups of M = 4q elements (q >= 8) from g0 up to g1, with the same
// arithmetic as forwardLevel; pointers step through the twiddles so the loop
// carries no index arithmetic.
template <typename T>
void forwardGroups(const T* d, T* o, const T* tw, int q, int g0, int g1) {
    const std::ptrdiff_t h = 2 * q;
    for (int g = g0; g < g1; g += 4 * q) {
        const T* A = d + g;
        const T* B = A + h;
        T* X = o + g;
        T* low = X + h - 3;
        T* high = X + 2 * h - 3;
        const T* t = tw;
        // k = 0 as in forwardLevel: lane 0 gives X[0] and X[h]; the spill at
        // X[2h] is rewritten by the next group.
        auto butterflies = [&](int k) __attribute__((always_inline)) {
            const V4<T> s = V4<T>::load(t), c = V4<T>::load(t + 4);
            const V4<T> ar = V4<T>::load(A + k), ai = V4<T>::load(A + q + k);
            const V4<T> br = V4<T>::load(B + k), bi = V4<T>::load(B + q + k);
            const V4<T> tr = br * c - bi * s, ti = br * s + bi * c;
            (ar + tr).store(X + k);
            (ai + ti).store(X + h + k);
            (ar - tr).rev().storeu(low);
            (ti - ai).rev().storeu(high);
            t += 8;
            low -= 4;
            high -= 4;
        };
        // q / 4 is even here: two steps per iteration halve the loop overhead.
        for (int k = 0; k < q; k += 8) {
            butterflies(k);
            butterflies(k + 4);
        }
        X[q] = A[q];
        X[h + q] = B[q];
    }
}

#if defined(__AVX__)
// Eight floats in one register for the forward float passes of the AVX build.
struct V8f {
    __m256 v;
    static V8f load(const float* p) { return {_mm256_loadu_ps(p)}; }
    // Eight consecutive twiddles: two stored groups of four, 8 floats apart.
    static V8f twiddles(const float* p) {
        return {_mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(p)), _mm_load_ps(p + 8), 1)};
    }
    void store(float* p) const { _mm256_storeu_ps(p, v); }
    V8f rev() const {
        const __m256 r = _mm256_permute_ps(v, _MM_SHUFFLE(0, 1, 2, 3));
        return {_mm256_permute2f128_ps(r, r, 1)};
    }
    friend V8f operator+(V8f a, V8f b) { return {_mm256_add_ps(a.v, b.v)}; }
    friend V8f operator-(V8f a, V8f b) { return {_mm256_sub_ps(a.v, b.v)}; }
    friend V8f operator*(V8f a, V8f b) { return {_mm256_mul_ps(a.v, b.v)}; }
};

// forwardGroups for float with eight butterflies per step (q >= 8): every
// lane does what the four-lane loop does for its k, so the bits are equal.
inline void forwardGroupsWide(const float* d, float* o, const float* tw, int q, int g0, int g1) {
    const std::ptrdiff_t h = 2 * q;
    for (int g = g0; g < g1; g += 4 * q) {
        const float* A = d + g;
        const float* B = A + h;
        float* X = o + g;
        float* low = X + h - 7;
        float* high = X + 2 * h - 7;
        const float* t = tw;
        for (int k = 0; k < q; k += 8) {
            const V8f s = V8f::twiddles(t), c = V8f::twiddles(t + 4);
            const V8f ar = V8f::load(A + k), ai = V8f::load(A + q + k);
            const V8f br = V8f::load(B + k), bi = V8f::load(B + q + k);
            const V8f tr = br * c - bi * s, ti = br * s + bi * c;
            (ar + tr).store(X + k);
            (ai + ti).store(X + h + k);
            (ar - tr).rev().store(low);
            (ti - ai).rev().store(high);
            t += 16;
            low -= 8;
            high -= 8;
        }
        X[q] = A[q];
        X[h + q] = B[q];
    }
}
#endif

// Whole forward groups (q >= 8): eight float lanes where the build has AVX.
template <typename T>
void forwardWholeGroups(const T* d, T* o, const T* tw, int q, int g0, int g1) {
#if defined(__AVX__)
    if constexpr (std::is_same_v<T, float>) {
        forwardGroupsWide(d, o, tw, q, g0, g1);
        return;
    }
#endif
    forwardGroups(d, o, tw, q, g0, g1);
}

// The 16-element groups of level 3, all with the same four twiddles.
template <typename T>
void forwardGroups16(const T* d, T* o, const T* tw, int g0, int g1) {
    const V4<T> s = V4<T>::load(tw), c = V4<T>::load(tw + 4);
    for (int g = g0; g < g1; g += 16) {
        const V4<T> ar = V4<T>::load(d + g), ai = V4<T>::load(d + g + 4);
        const V4<T> br = V4<T>::load(d + g + 8), bi = V4<T>::load(d + g + 12);
        const V4<T> tr = br * c - bi * s, ti = br * s + bi * c;
        const V4<T> dd = ar - tr, e = ai + ti, f = ti - ai;
        (ar + tr).store(o + g);
        dd.rot().withFirst(ai).store(o + g + 4);
        e.withFirst(dd).store(o + g + 8);
        f.rot().withFirst(bi).store(o + g + 12);
    }
}

// Whole groups for the inverse (q >= 4). Lane 0 of k = 0 reads past the
// group's own terms; every value it writes except A[0] is replaced by the
// scalar rule for k = 0 afterwards.
template <typename T>
void inverseGroups(const T* d, T* o, const T* tw, int q, int g0, int g1) {
    const std::ptrdiff_t h = 2 * q;
    for (int g = g0; g < g1; g += 4 * q) {
        const T* X = d + g;
        T* A = o + g;
        T* B = A + h;
        const T* low = X + h - 3;
        const T* high = X + 2 * h - 3;
        const T* t = tw;
        auto butterflies = [&](int k) __attribute__((always_inline)) {
            const V4<T> s = V4<T>::load(t), c = V4<T>::load(t + 4);
            const V4<T> xr = V4<T>::load(X + k), xi = V4<T>::load(X + h + k);
            const V4<T> yr = V4<T>::loadu(low).rev(), yi = V4<T>::loadu(high).rev();
            const V4<T> tr = xr - yr, ti = xi + yi;
            (xr + yr).store(A + k);
            (xi - yi).store(A + q + k);
            (tr * c + ti * s).store(B + k);
            (ti * c - tr * s).store(B + q + k);
            t += 8;
            low -= 4;
            high -= 4;
        };
        if (q == 4) {
            butterflies(0);
        } else {
            for (int k = 0; k < q; k += 8) {
                butterflies(k);
                butterflies(k + 4);
            }
        }
        B[0] = X[0] - X[h];
        A[q] = X[q] + X[q];
        B[q] = X[h + q] + X[h + q];
    }
}

// One pass over elements [from, to) of `in` into `out` (see FFT::Buffer).
// upperHalf: the inverse's last pass writes only out[n/2, n).
template <typename T>
void runPassOn(const T* in, T* out, const int32_t* rev, const T* twiddles, int n, int pass, bool inverse, int from,
               int to, bool upperHalf = false) {
    if (pass == 1) {
        if (inverse && upperHalf)
            inversePass1<T, true>(in, out, rev, n, from, to);
        else if (inverse)
            inversePass1(in, out, rev, n, from, to);
        else
            forwardPass1(in, out, rev, n, from, to);
        return;
    }
    if (pass == 2) {
        if (inverse)
            inversePass2(in, out, from, to);
        else
            forwardPass2(in, out, from, to);
        return;
    }
    const int M = 2 << pass;
    const int q = M / 4;
    const T* tw = twiddles + 8 * ((1 << (pass - 3)) - 1);
    int g = (from / M) * M;
    if (q == 4 && !inverse) {
        // Recomputing a partly done 16-element group is harmless (this pass
        // only reads `data`), so level 3 always runs whole groups.
        forwardGroups16(in, out, tw, g, to);
        return;
    }
    auto partial = [&](int k0, int k1) {
        if (inverse)
            inverseLevel(in, out, tw, g, q, k0, k1);
        else
            forwardLevel(in, out, tw, g, q, k0, k1);
    };
    if (g < from) {
        partial((from - g) / 4, (std::min(to, g + M) - g) / 4);
        g += M;
    }
    const int whole = g + (to - g) / M * M;
    if (whole > g) {
        if (inverse)
            inverseGroups(in, out, tw, q, g, whole);
        else
            forwardWholeGroups(in, out, tw, q, g, whole);
        g = whole;
    }
    if (g < to) partial(0, (to - g) / 4);
}

} // namespace
