/*
 * Transforms real signals of power-of-two length to a packed spectrum and back, in slices of a
 * given amount of work, so that one transform can spread over several calls. The plan holds the
 * tables its records share, filled by setSize: bit reversal, twiddles, window and pass costs. A
 * record is loaded with samples and stepped by advance, each pass reading `data`, writing
 * `destination` and swapping the two; then it gives magnitudes or goes back through
 * advanceInverse. The packed form keeps bin k's cosine sum at k and its sine sum at n/2 + k; bins
 * 0 and n/2 have no sine part.
 */
#include "dsp/spectral/fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>

namespace fftdetail {

// Gives zeroed, 32-byte aligned storage; the old contents are gone, and a count of zero or less
// leaves the array empty. Because release comes first, the array is empty rather than dangling if
// the allocation throws.
template <typename T>
void AlignedArray<T>::allocate(int count) {
    release();
    if (count <= 0) return;
    block = static_cast<T*>(::operator new[](sizeof(T) * static_cast<size_t>(count), std::align_val_t(32)));
    ptr = block;
    std::memset(static_cast<void*>(ptr), 0, sizeof(T) * static_cast<size_t>(count));
    count_ = count;
}

// Places the array 2048 bytes from `other` modulo 4096, so that reading one and writing the other
// at the same index avoids the processor's 4 KB address aliasing. 2048 is its own opposite modulo
// 4096, so the spacing survives swapping the two. A distance of 3072 gives a skew of 3072, and
// their sum 6144 is 2048 past a multiple of 4096.
template <typename T>
void AlignedArray<T>::allocateApartFrom(int count, const AlignedArray& other) {
    release();
    if (count <= 0) return;
    const size_t bytes = sizeof(T) * static_cast<size_t>(count);
    // The skew stays below 4096, so the extra bytes cover it.
    char* raw = static_cast<char*>(::operator new[](bytes + 4096, std::align_val_t(32)));
    const auto distance = reinterpret_cast<uintptr_t>(raw) - reinterpret_cast<uintptr_t>(other.ptr);
    // Both addresses are 32-byte aligned, so the skew keeps that alignment.
    const size_t skew = (2048 - (distance & 4095)) & 4095;
    block = reinterpret_cast<T*>(raw);
    ptr = reinterpret_cast<T*>(raw + skew);
    std::memset(static_cast<void*>(ptr), 0, bytes);
    count_ = count;
}

// `block` is the address that was allocated, while `ptr` may be skewed from it, so `block` is what
// gets freed, with the same alignment as at allocation.
template <typename T>
void AlignedArray<T>::release() {
    if (block) ::operator delete[](block, std::align_val_t(32));
    block = nullptr;
    ptr = nullptr;
    count_ = 0;
}

template class AlignedArray<float>;
template class AlignedArray<double>;
template class AlignedArray<int32_t>;

} // namespace fftdetail

namespace {

// Four lanes of T. Scalar and vector code use the same operations in the
// same order, so a pass gives bit-identical results however it is cut.
template <typename T>
struct V4;

// load and store need a 16-byte aligned address; loadu and storeu take any. rev turns [x0, x1, x2,
// x3] into [x3, x2, x1, x0], for the mirrored bins, which run downwards as k goes up.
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

// Lanes 0 and 1 are in lo, lanes 2 and 3 in hi, so rev and rot have to move values between the
// halves to give the same lane order as the float version.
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

// Kept as an aligned table because the passes read it with the aligned load.
template <typename T>
const T* sqrtHalf() {
    alignas(32) static const T values[4] = {T(0.70710678118654752440), T(0.70710678118654752440),
                                            T(0.70710678118654752440), T(0.70710678118654752440)};
    return values;
}

inline void transpose4(V4<float>& a, V4<float>& b, V4<float>& c, V4<float>& d) {
    _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v);
}

// The arguments are inputs and outputs at once, so all four results are formed before the first
// one is overwritten.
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

// Four input samples as T (exact for both precisions).
template <typename T>
V4<T> widen4(const float* p);
template <>
inline V4<float> widen4<float>(const float* p) {
    return V4<float>::loadu(p);
}
template <>
inline V4<double> widen4<double>(const float* p) {
    // The conversion widens just the two low floats; movehl brings samples 2 and 3 down for the
    // second half.
    const __m128 v = _mm_loadu_ps(p);
    return {_mm_cvtps_pd(v), _mm_cvtps_pd(_mm_movehl_ps(v, v))};
}

// Pass 1 meters its n/4 four-point transforms in tile order: step t covers
// j = a * n/16 + 4m + c for t = 16m + 4a + c (n >= 64; j = t below). The
// four c are neighbours in memory and load as vectors; the four a land in
// neighbouring output groups, so each tile fills whole cache lines instead
// of scattering one vector per line across the bit-reversed array.
inline int pass1Index(int t, int n) {
    // Below 64 a row of n/16 entries is too short for a vector of four, so the order stays plain.
    // For n = 256, step 24 has a = 2, m = 1, c = 0 and gives j = 2 * 16 + 4 = 36.
    if (n < 64) return t;
    return ((t >> 2) & 3) * (n >> 4) + (t >> 4) * 4 + (t & 3);
}

// Pass 1, forward: two radix-2 levels with the bit-reversed gather. The
// 4-point transform of x[j], x[j + q], x[2q + j], x[3q + j] goes to the group
// at bitReverse[j]; element position e covers step t = e / 4.
template <typename T>
void forwardPass1(const T* in, T* out, const int32_t* rev, int n, int from, int to) {
    const int q = n / 4;
    int t = from / 4;
    const int end = to / 4;
    // The result is a 4-point spectrum in packed form: o[0] and o[2] are bins 0 and 2, o[1] and
    // o[3] the cosine and sine sums of bin 1. rev[jj] is a multiple of 4, since jj < n/4 leaves
    // the top two index bits zero.
    auto one = [&](int jj) __attribute__((always_inline)) {
        T x0 = in[jj], x1 = in[jj + q], x2 = in[jj + 2 * q], x3 = in[jj + 3 * q];
        T s02 = x0 + x2, d02 = x0 - x2, s13 = x1 + x3, d13 = x1 - x3;
        T* o = out + rev[jj];
        o[0] = s02 + s13;
        o[1] = d02;
        o[2] = s02 - s13;
        o[3] = d13;
    };
    // Slices are cut at multiples of 8 elements, so t may start two past a multiple of 4: from = 8
    // gives t = 2, and steps 2 and 3 run singly before the vectors take over.
    for (; t < end && (t & 3); ++t) one(pass1Index(t, n));
    const bool tiled = n >= 64;
    const int tileRow = n >> 4;
    for (; t + 4 <= end; t += 4) {
        const int j = tiled ? ((t >> 2) & 3) * tileRow + ((t >> 4) << 2) : t;
        V4<T> x0 = V4<T>::load(in + j), x1 = V4<T>::load(in + j + q);
        V4<T> x2 = V4<T>::load(in + j + 2 * q), x3 = V4<T>::load(in + j + 3 * q);
        V4<T> s02 = x0 + x2, d02 = x0 - x2, s13 = x1 + x3, d13 = x1 - x3;
        V4<T> o0 = s02 + s13, o1 = d02, o2 = s02 - s13, o3 = d13;
        // Before this, each vector holds one element of four groups; afterwards, each holds one
        // whole group.
        transpose4(o0, o1, o2, o3);
        // j is a multiple of 4, so bitReverse[j + c] = bitReverse[j] + bitReverse[c].
        T* r = out + rev[j];
        // Bit reversal sends 1 to n/2 = 2q and 2 to n/4 = q, so the second and third groups change
        // places in memory.
        o0.store(r);
        o1.store(r + 2 * q);
        o2.store(r + q);
        o3.store(r + 3 * q);
    }
    for (; t < end; ++t) one(pass1Index(t, n));
}

// Undoes forwardPass1 without dividing, so the samples come out multiplied by four: 1, 1, 1, 0,
// the packed spectrum of a unit impulse, gives 4, 0, 0, 0. It is the last inverse pass and puts
// the samples back in natural order.
template <typename T>
void inversePass1(const T* in, T* out, const int32_t* rev, int n, int from, int to) {
    const int q = n / 4;
    int t = from / 4;
    const int end = to / 4;
    auto one = [&](int jj) __attribute__((always_inline)) {
        const T* y = in + rev[jj];
        T y0 = y[0], r1 = y[1], y2 = y[2], i1 = y[3];
        // Bin 3 mirrors bin 1 and is not stored, so bin 1 is counted twice.
        T a = y0 + y2, b = y0 - y2, r2 = r1 + r1, i2 = i1 + i1;
        out[jj] = a + r2;
        out[jj + q] = b + i2;
        out[jj + 2 * q] = a - r2;
        out[jj + 3 * q] = b - i2;
    };
    for (; t < end && (t & 3); ++t) one(pass1Index(t, n));
    const bool tiled = n >= 64;
    const int tileRow = n >> 4;
    for (; t + 4 <= end; t += 4) {
        const int j = tiled ? ((t >> 2) & 3) * tileRow + ((t >> 4) << 2) : t;
        const T* r = in + rev[j];
        // The second and third groups are fetched from swapped places, matching the stores of the
        // forward pass.
        V4<T> y0 = V4<T>::load(r), r1 = V4<T>::load(r + 2 * q);
        V4<T> y2 = V4<T>::load(r + q), i1 = V4<T>::load(r + 3 * q);
        transpose4(y0, r1, y2, i1);
        V4<T> a = y0 + y2, b = y0 - y2, r2 = r1 + r1, i2 = i1 + i1;
        (a + r2).store(out + j);
        (b + i2).store(out + j + q);
        (a - r2).store(out + j + 2 * q);
        (b - i2).store(out + j + 3 * q);
    }
    for (; t < end; ++t) one(pass1Index(t, n));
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
        // The one twiddle here is at 45 degrees, where sine and cosine are equal, so a single
        // factor applied after the sum does for both. Elements 2 and 6 belong to the 90 degree bin
        // and are just copied.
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
        // The entries stand in the order of the scalar rule's o[g] to o[g + 7].
        V4<T> out[8] = {a0 + b0, ar + tr, a2, ar - tr, a0 - b0, ai + ti, b2, ti - ai};
        storeGroups8(o + g, out);
    }
    for (; g < to; g += 8) one(g);
}

// Each radix-2 inverse level leaves its values doubled instead of halving them. With the factor 4
// of pass 1 that makes n in all, for n = 16 2 * 2 * 4, which the scaled output methods remove
// through inverseSize.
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
        // Twiddles lie in blocks of four sines followed by four cosines: k = 6 takes its sine from
        // tw[10] and its cosine from tw[14].
        T s = tw[(kk >> 2) * 8 + (kk & 3)], c = tw[(kk >> 2) * 8 + 4 + (kk & 3)];
        T ar = A[kk], ai = A[q + kk], br = B[kk], bi = B[q + kk];
        T tr = br * c - bi * s, ti = br * s + bi * c;
        // Bin h - k mirrors bin h + k of the full spectrum, so one twiddle product serves both it
        // and bin k. With q = 8 and k = 3 the writes go to X[3], X[19], X[13] and X[29].
        X[kk] = ar + tr;
        X[h + kk] = ai + ti;
        X[h - kk] = ar - tr;
        X[2 * h - kk] = ti - ai;
    };
    // At kk = 0 the order of the stores matters: the reversed store that ends at X[h] must come
    // after the plain one that starts there, or X[h] keeps the wrong value.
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
            // At k = q the twiddle is at 90 degrees, so A[q] becomes the cosine sum and B[q] the
            // sine sum without arithmetic.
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
    // A slice can cut the group inside a block of four twiddles, whose aligned loads need k to be
    // a multiple of 4; the odd k at either end go one at a time.
    for (; k < k1 && (k & 3); ++k) scalar(k);
    for (; k + 4 <= k1; k += 4) vector(k);
    for (; k < k1; ++k) scalar(k);
}

// Solves the forward butterfly for its inputs. Adding bin k and its mirror cancels the B part and
// leaves twice A; subtracting leaves twice the rotated B, which is turned back by the opposite
// angle.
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
    // k = 0 stays out of the vector loop, since its mirrored partner would be X[2h], the first
    // element after the group.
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
        // The mirrored bins run downwards, so those for k to k + 3 are read from h - k - 3 upwards
        // and then reversed.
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
        // low and high mark where the reversed stores for k = 0 to 3 begin, ending at X[h] and
        // X[2h]; they walk down while k goes up.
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
        // No butterfly leaves its result in these two places: k ends at q - 1 and its mirror at q
        // + 1.
        X[q] = A[q];
        X[h + q] = B[q];
    }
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
        // rot gives [dd0, dd3, dd2, dd1]; replacing lane 0 puts A's middle term at X[4] and the
        // mirrored bins 3, 2, 1 at X[5] to X[7]. dd0, which is A[0] - B[0], moves to X[8] in the
        // next store. All four stores are aligned and stay inside the group, so nothing spills
        // here.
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
        // A group with q = 4 has work for one vector butterfly, while the loop below runs them in
        // pairs.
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

} // namespace

// ---------------------------------------------------------------------------
// Window generator

double besselI0(double x) {
    // Sums the power series of the modified Bessel function I0, each term being the one before
    // times (x/2)^2 / k^2. For x = 2 that is 1 + 1 + 0.25 + 0.0278 and so on, about 2.2796. It
    // stops once a term is at most a billionth of the sum; x = 0 gives exactly 1.
    double sum = 1.0, term = 1.0;
    const double y = 0.25 * x * x;
    for (int k = 1; k < 1000; ++k) {
        term *= y / (double(k) * double(k));
        sum += term;
        if (term <= 1e-9 * sum) break;
    }
    return sum;
}

// Turns the window parameter into the Kaiser shape factor beta. At 13.26 the middle formula
// reaches 0 and so joins the constant branch below it, and beta = 0 makes the window flat. A
// parameter of 60 gives about 8.25.
double kaiserBeta(double a) {
    if (a >= 60.0) return 0.12438 * a + 0.783594;
    if (a >= 13.26) return 0.76609 * std::pow(a - 13.26, 0.4) + 0.09834 * (a - 13.26);
    return 0.0;
}

namespace {

// Writes samples start to start + count - 1 of a symmetric window `length` points long: 1 is Hann,
// 2 Hamming, 3 Kaiser, and other types are flat. The first three divide by length - 1, so they
// need a length of at least 2. The Hann sum comes from a formula for the whole window, whatever
// part is written; the Kaiser sum has no such formula here and is added up from the samples as
// stored.
template <typename T>
void generateWindow(int type, T* out, int start, int count, int length, double parameter, T* sum, bool addSum) {
    const double span = double(length - 1);
    const double twoPi = 6.283185307179586476925;
    if (count < 0) count = 0;
    switch (type) {
        case 1:
            for (int i = 0; i < count; ++i) out[i] = T(0.5 - 0.5 * std::cos(twoPi * double(start + i) / span));
            if (sum) *sum = T(0.5 * span);
            break;
        case 2:
            for (int i = 0; i < count; ++i) out[i] = T(0.54 - 0.46 * std::cos(twoPi * double(start + i) / span));
            if (sum) *sum = T(0.54 * span + 0.08);
            break;
        case 3: {
            const double beta = kaiserBeta(parameter);
            const double norm = 1.0 / besselI0(beta);
            double total = 0.0;
            for (int i = 0; i < count; ++i) {
                double r = 2.0 * double(start + i) / span - 1.0;
                double arg = 1.0 - r * r;
                // Positions outside the window have r beyond 1 or -1; they are held at the edge
                // value, as the square root of a negative number would give NaN.
                double v = besselI0(beta * std::sqrt(arg > 0.0 ? arg : 0.0)) * norm;
                out[i] = T(v);
                total += double(out[i]);
            }
            if (sum) *sum = addSum ? T(double(*sum) + total) : T(total);
            break;
        }
        default:
            for (int i = 0; i < count; ++i) out[i] = T(1);
            if (sum) *sum = T(count);
            break;
    }
}

} // namespace

// A window can be built in pieces. For Kaiser, the piece at start 0 sets `sum` and later pieces
// add to it, so they must pass the same variable and the first piece must come first.
void fillWindow(int type, float* out, int start, int count, int length, float parameter, float* sum) {
    generateWindow<float>(type, out, start, count, length, parameter, sum, start != 0);
}

void makeWindow(int type, double* out, int count, int length, double parameter, double* sum) {
    generateWindow<double>(type, out, 0, count, length, parameter, sum, false);
}

// ---------------------------------------------------------------------------
// Plan

namespace {
// Asking for n + 1 points and leaving out the last makes the window periodic over n. With n = 8
// the Hann window is 0 at 0 and 1 at 4, and the 0 at 8 would already be the next period's first
// sample.
void planWindow(int type, float* out, int n, float parameter, float* sum) {
    fillWindow(type, out, 0, n, n + 1, parameter, sum);
}
void planWindow(int type, double* out, int n, double parameter, double* sum) {
    makeWindow(type, out, n, n + 1, parameter, sum);
}
} // namespace

template <typename T>
void FFT<T>::rebuildWindow() {
    T sum = T(0);
    planWindow(windowType, window.data(), size, windowParameter, &sum);
    // A sine of amplitude A centred on a bin has magnitude A * sum / 2, so this factor makes it
    // read A. A Hann window of 1024 sums to 512, which gives 1/256.
    scale = T(2) / sum;
}

// Rounds the request up to a power of two of at least 4, so 1000 gives 1024, and allocates the
// tables for that maximum. They hold zeros until setSize fills them.
template <typename T>
FFT<T>::FFT(int requested) {
    int m = 4;
    while (m < requested && m < (1 << 30)) m <<= 1;
    maxSize = m;
    bitReverse.allocate(m);
    twiddles.allocate(m);
    window.allocate(m);
    // Sizes stop at 2^30, so there are never more than 30 entries and setSize can refill the
    // vector without allocating.
    stageCost.reserve(32);
}

// Picks the power of two that holds the request, but not beyond maxSize, and rebuilds the tables
// when it differs from the current size. Records read size, costs and tables from the plan on each
// slice, so no record may be in mid-transform when this runs.
template <typename T>
void FFT<T>::setSize(int requested) {
    // Tables are sized at construction: keep the size within them.
    int p = 2, n = 4;
    while (n < requested && n < maxSize) {
        n <<= 1;
        ++p;
    }
    if (n == size) return;
    size = n;
    stageCount = p;

    // r counts upwards with its bits reversed, the carry running from the top bit down. For n = 8
    // the table is 0, 4, 2, 6, 1, 5, 3, 7.
    int32_t r = 0;
    for (int i = 0; i < n - 1; ++i) {
        bitReverse[i] = r;
        int h = n / 2;
        while (r >= h && h > 0) {
            r -= h;
            h /= 2;
        }
        r += h;
    }
    bitReverse[n - 1] = n - 1;

    const double pi = 3.14159265358979323846264338;
    // Level s serves pass s and has 2^(s - 1) angles, so its sines and cosines fill 2^s places:
    // levels 3, 4 and 5 start at 0, 8 and 24. Together the levels take n - 8 places, which fits
    // the table. Passes 1 and 2 need no entries.
    for (int s = 3; s <= p - 1; ++s) {
        T* level = twiddles.data() + 8 * ((1 << (s - 3)) - 1);
        const int count = 1 << (s - 1);
        for (int k = 0; k < count; ++k) {
            double theta = double(k) * pi / double(1 << s);
            level[(k >> 2) * 8 + (k & 3)] = T(std::sin(theta));
            level[(k >> 2) * 8 + 4 + (k & 3)] = T(std::cos(theta));
        }
    }

    inverseSize = T(1.0 / double(n));
    rebuildWindow();

    // Costs are the units that advance spends. Pass 1 does two levels, so the passes run from 1 to
    // p - 1 and entry 0 is not used. For n = 1024 the total is 3072 + 8 * 1024 = 11264.
    stageCost.assign(static_cast<size_t>(p), n);
    stageCost[1] = 3 * n;
    for (int s = 10; s < p; ++s) stageCost[static_cast<size_t>(s)] = 2 * n;
    totalWork = 0;
    for (int s = 1; s < p; ++s) totalWork += stageCost[static_cast<size_t>(s)];
}

// Before the first setSize only the choice is stored, and setSize builds the window from it.
// Otherwise the window and its scale are rebuilt at once, for every record of the plan.
template <typename T>
void FFT<T>::setWindow(int type, T parameter) {
    if (type == windowType && parameter == windowParameter) return;
    windowType = type;
    windowParameter = parameter;
    if (size > 0) rebuildWindow();
}

// ---------------------------------------------------------------------------
// Transform record

template <typename T>
FFT<T>::Buffer::Buffer(FFT<T>& p) : plan(&p) {
    // Padding for the spill of the last group's first vector butterfly.
    data.allocate(p.maxSize + 8);
    // The swap after each pass makes either array the output in turn, so both carry the padding.
    destination.allocateApartFrom(p.maxSize + 8, data);
}

// Input may come in pieces, each weighted by the window at its own offset. An offset need not be a
// multiple of 4, hence the unaligned accesses. Samples past maxSize are ignored.
template <typename T>
void FFT<T>::Buffer::loadInput(int offset, const float* samples, int count) {
    count = std::min(count, plan->maxSize - offset);
    const T* w = plan->window.data() + offset;
    T* out = data.data() + offset;
    int i = 0;
    for (; i + 4 <= count; i += 4) (widen4<T>(samples + i) * V4<T>::loadu(w + i)).storeu(out + i);
    for (; i < count; ++i) out[i] = T(samples[i]) * w[i];
    markNotStarted();
}

// Takes the samples unweighted, for data that must come back from the inverse without the window's
// shape.
template <typename T>
void FFT<T>::Buffer::storeInput(int offset, const float* samples, int count) {
    count = std::min(count, plan->maxSize - offset);
    T* out = data.data() + offset;
    int i = 0;
    for (; i + 4 <= count; i += 4) widen4<T>(samples + i).storeu(out + i);
    for (; i < count; ++i) out[i] = T(samples[i]);
    markNotStarted();
}

// Computes the share [from, to) of one pass. The input array is not changed, so a pass can be cut
// into slices that each see the same data. In pass 1 the range counts work, four elements a step,
// and not places in the array; in the later passes it selects groups and butterflies within them.
template <typename T>
void FFT<T>::Buffer::runPass(int pass, bool inverse, int from, int to) {
    const int n = plan->size;
    const T* in = data.data();
    T* out = destination.data();
    if (pass == 1) {
        if (inverse)
            inversePass1(in, out, plan->bitReverse.data(), n, from, to);
        else
            forwardPass1(in, out, plan->bitReverse.data(), n, from, to);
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
    const T* tw = plan->twiddles.data() + 8 * ((1 << (pass - 3)) - 1);
    // A slice may begin and end inside a group. With M = 32, from = 40 and to = 120, the group at
    // 32 is finished with k = 2 to 7, the group at 64 runs whole, and the group at 96 gets k = 0
    // to 5, since each k accounts for four elements.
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
    // If the slice ended inside the first group, to - g is negative but above -M; the division
    // then gives 0, and neither branch below runs.
    const int whole = g + (to - g) / M * M;
    if (whole > g) {
        if (inverse)
            inverseGroups(in, out, tw, q, g, whole);
        else
            forwardGroups(in, out, tw, q, g, whole);
        g = whole;
    }
    if (g < to) partial(0, (to - g) / 4);
}

template <typename T>
template <bool Inverse>
void FFT<T>::Buffer::run(int units) {
    const int n = plan->size;
    const int p = plan->stageCount;
    while (units > 0) {
        // Forward, stage climbs from 1 to p; inverse, it falls from p to 1. A finished forward
        // transform is therefore ready for the inverse, and units left over after the last pass
        // are dropped.
        if (Inverse ? (stage <= 1 || stage > p) : (stage >= p || stage < 1)) return;
        const int pass = Inverse ? stage - 1 : stage;
        const int cost = plan->stageCost[static_cast<size_t>(pass)];
        const int t = std::min(units, cost - unitsDone);
        unitsDone += t;
        units -= t;
        const bool complete = unitsDone >= cost;
        // Progress is the share of the cost already paid, rounded down to 8 elements: with n =
        // 1024 and a cost of 3072, 100 units reach 33 and so position 32. The units behind the
        // remainder stay in unitsDone and count next time. The product is formed in 64 bits
        // because it can exceed 32 for large n.
        const int next = complete ? n : static_cast<int>((int64_t(n) * unitsDone / cost) & ~int64_t(7));
        if (next > position) runPass(pass, Inverse, position, next);
        position = next;
        if (complete) {
            // The output of this pass becomes the input of the next, and after the last pass the
            // result is in `data`, where the reading methods expect it.
            data.swap(destination);
            stage += Inverse ? -1 : 1;
            position = 0;
            unitsDone = 0;
        }
    }
}

template <typename T>
void FFT<T>::Buffer::advance(int units) {
    run<false>(units);
}

template <typename T>
void FFT<T>::Buffer::advanceInverse(int units) {
    run<true>(units);
}

namespace {
// Magnitudes of a packed spectrum, handed to `put` (bin, value); bins above
// n/2 mirror the ones below.
template <typename T, typename Put>
void forEachMagnitude(const T* d, int n, T sc, float* out, int count, Put put) {
    const int half = n / 2;
    count = std::min(count, n);
    if (count <= 0) return;
    // Bins 0 and n/2 have no sine part, and the place where bin 0's would be holds bin n/2, so
    // both are taken as absolute values outside the loop.
    put(0, float(std::fabs(d[0]) * sc));
    const int upper = std::min(count, half);
    for (int k = 1; k < upper; ++k) put(k, float(std::sqrt(d[k] * d[k] + d[half + k] * d[half + k]) * sc));
    if (count > half) put(half, float(std::fabs(d[half]) * sc));
    // Copies from `out`, so the lower bins must already be there: for n = 8, bin 5 takes the value
    // of bin 3. In the peak version the upper bins thus follow the held peaks.
    for (int k = half + 1; k < count; ++k) out[k] = out[n - k];
}
} // namespace

template <typename T>
void FFT<T>::Buffer::magnitudes(float* out, int count) const {
    forEachMagnitude(data.data(), plan->size, plan->scale, out, count, [out](int k, float v) { out[k] = v; });
}

// `out` carries the peaks from call to call, so the caller has to give it starting values before
// the first one. A NaN magnitude fails the comparison and leaves the peak as it was.
template <typename T>
void FFT<T>::Buffer::peakMagnitudes(float* out, int count) const {
    forEachMagnitude(data.data(), plan->size, plan->scale, out, count, [out](int k, float v) {
        if (v > out[k]) out[k] = v;
    });
}

// Adds the inverse's result to what `out` holds, as overlapping blocks need, with the factor 1/n
// that the passes leave out. The sum is formed in double for both precisions and rounded to float
// once.
template <typename T>
void FFT<T>::Buffer::addScaledTo(int index, float* out, int count) const {
    count = std::min(count, plan->maxSize - index);
    const double f = double(plan->inverseSize);
    const T* d = data.data() + index;
    int i = 0;
    if constexpr (std::is_same_v<T, double>) {
        // Two doubles per step, the same operations as the scalar rule.
        const __m128d fv = _mm_set1_pd(f);
        for (; i + 4 <= count; i += 4) {
            const __m128 o = _mm_loadu_ps(out + i);
            const __m128d lo = _mm_add_pd(_mm_mul_pd(fv, _mm_loadu_pd(d + i)), _mm_cvtps_pd(o));
            const __m128d hi = _mm_add_pd(_mm_mul_pd(fv, _mm_loadu_pd(d + i + 2)), _mm_cvtps_pd(_mm_movehl_ps(o, o)));
            _mm_storeu_ps(out + i, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
        }
    }
    for (; i < count; ++i) out[i] = float(f * double(d[i]) + double(out[i]));
}

template <typename T>
void FFT<T>::Buffer::storeScaledTo(int index, float* out, int count) const {
    count = std::min(count, plan->maxSize - index);
    // n is a power of two, so 1/n is exact even as a float.
    const float f = float(plan->inverseSize);
    const T* d = data.data() + index;
    int i = 0;
    if constexpr (std::is_same_v<T, double>) {
        const __m128d fv = _mm_set1_pd(double(f));
        for (; i + 4 <= count; i += 4) {
            const __m128d lo = _mm_mul_pd(fv, _mm_loadu_pd(d + i));
            const __m128d hi = _mm_mul_pd(fv, _mm_loadu_pd(d + i + 2));
            _mm_storeu_ps(out + i, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
        }
    }
    for (; i < count; ++i) out[i] = float(double(f) * double(d[i]));
}

// The member definitions are in this source file, so the two precisions are instantiated here for
// the code that uses them.
template class FFT<float>;
template class FFT<double>;
