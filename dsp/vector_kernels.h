// Shared sample-array kernels. Each may work in groups of four and read or
// write up to three values past the count; callers pad their arrays.
#pragma once

#include <cstdint>

// y[i] = sum_{j<n} h[j] * x[i - j]; the n - 1 samples before x[0] are the history.
void firFilter(const float* x, float* y, int32_t count, const float* h, int32_t n);
// Same result; with x and y 16-byte aligned it computes four outputs and four
// taps at a time, so h must be zero-padded to a multiple of four and the
// history must cover the padded length.
void firFilterAligned(const float* x, float* y, int32_t count, const float* h, int32_t n);
// out[k] = x * a[k] + b[k] for exactly 2048 values; out may be a or b.
void multiplyAdd(const float* a, float x, const float* b, float* out);
// out[k] = x * a[k] + b[k] for n values rounded up to a multiple of four; out may be a or b.
void multiplyAdd(float x, const float* a, const float* b, float* out, int32_t n);
// dst[i] = max(20 log10 max(|src[i]|, 1e-10), -180) for n rounded up to a
// multiple of four; NaN gives -180; dst may be src.
void magnitudeToDecibels(const float* src, float* dst, int32_t n);
// The first i < count with |values[i] - value| > tolerance, or count.
int32_t firstDeviation(const float* values, int32_t count, float value, float tolerance);
// Moves each power P[i] toward Q[i] by its amount a = amounts[i]: with
// s = 1 - a, P becomes s^2 P where P >= Q, and (1/s)^2 P where P < Q (Q itself
// when s <= 0), limited to the span between P and Q. Runs whole groups of four
// of the n values and gives how many it did; the caller does the rest.
int32_t pullPowersToward(float* P, const float* Q, const float* amounts, int32_t n);
// The same values, read from P and stored into out (which may be P); with
// multiply, each is multiplied into out[i] instead (out[i] x value), so that
// a product of pulled responses takes one pass per factor.
int32_t pullPowersInto(const float* P, const float* Q, const float* amounts, float* out, int32_t n, bool multiply);
// What pullPowersInto gives where every amount is 0, without reading them:
// (1 x 1) x P[i], stored into out or multiplied into it.
int32_t keepPowersInto(const float* P, float* out, int32_t n, bool multiply);

// A block convolution's input step, for exactly n values: wide[i] = x[i]
// and older[i] = history[i] as doubles, then history[i] = x[i].
void widenWithHistory(const float* x, float* history, double* wide, double* older, int32_t n);
// Whether none of the n values is infinite or NaN.
bool allFinite(const float* x, int32_t n);
// out[i] = float(double(f) * d[i]) for exactly n values.
void narrowScaled(const double* d, float f, float* out, int32_t n);

namespace vectordetail {
// Lets tests run the SSE2 forms on a machine with AVX (default: allowed).
void allowAvx(bool allowed);
bool avxActive();
// The AVX form over the first n values rounded down to eight; gives how many it did.
int32_t magnitudeToDecibelsAvx(const float* src, float* dst, int32_t n);
// The same sixteen at a time where AVX-512 runs (tests switch it off to compare).
void allowAvx512(bool allowed);
bool avx512Active();
int32_t magnitudeToDecibelsAvx512(const float* src, float* dst, int32_t n);
// The AVX form over the first n values rounded down to eight; gives how many it did.
int32_t pullPowersIntoAvx(const float* P, const float* Q, const float* amounts, float* out, int32_t n, bool multiply);
// The same over the first n values rounded down to sixteen (AVX-512), its bits.
int32_t pullPowersIntoAvx512(const float* P, const float* Q, const float* amounts, float* out, int32_t n,
                             bool multiply);
int32_t keepPowersIntoAvx(const float* P, float* out, int32_t n, bool multiply);
// Over the first n values rounded down to eight: the largest w(t) x x[k] with
// t = (lf[k] - a) / width and w(t) = 1 on 0 .. 1, sqrt(max(t + 1, 0)) below
// and sqrt(max(2 - t, 0)) above, taken into *peak as std::max would one by
// one (a NaN product is passed over); gives how many values it read.
int32_t shoulderPeakAvx(const float* lf, const float* x, int32_t n, float a, float width, float* peak);
// Per range i, the largest w x x[k] over k = ranges[i][0] .. ranges[i][1]
// (at least one), the weights read one range after the other from w, taken
// from -inf as std::max would one by one (a NaN product is passed over).
void weightedRangePeaksAvx(const float* w, const float* x, const int32_t (*ranges)[2], int32_t count, float* peaks);
// The same for two spectra at once, the weights read once: peaks0 from x0,
// peaks1 from x1, each as weightedRangePeaksAvx gives it.
void weightedRangePeaksPairAvx(const float* w, const float* x0, const float* x1, const int32_t (*ranges)[2],
                               int32_t count, float* peaks0, float* peaks1);
// Bins 0 .. n - 1 of a spectral analyzer's update, sixteen at a time (call
// only where AVX-512 is active): with y = peaks x weights x norm and the
// target 1 - max(threshold / max(y, threshold), floor) (maxps order: a NaN
// y or quotient is kept), each reduction moves by attack[i] (rising) or
// release[i] (else) times target - reduction, or jumps to the target where
// that step is NaN.
void stepReductionsAvx512(const float* peaks, const float* weights, float norm, float threshold, float floor,
                          const float* attack, const float* release, float* reductions, int32_t n);
// A level meter's scan over the first n values rounded down to sixteen: from
// start, the largest (high) or smallest of the values (or their magnitudes),
// NaNs passed over, as four lanes stored into lanes (16-byte aligned) that
// hold the same extreme; *broken is set if a NaN went by. Gives how many it read.
int32_t levelPeakAvx(const float* x, int32_t n, bool high, bool magnitudes, float start, float* lanes, bool* broken);
// Over the first n values rounded down to eight: whether any is infinite or
// NaN (*done: how many it read).
bool anyNonFiniteAvx(const float* x, int32_t n, int32_t* done);
// widenWithHistory and narrowScaled over the first n values rounded down to
// eight; give how many they did.
int32_t widenWithHistoryAvx(const float* x, float* history, double* wide, double* older, int32_t n);
int32_t narrowScaledAvx(const double* d, float f, float* out, int32_t n);
// Over the first n values rounded down to eight: y[i] = max(g1[i] |x1[i]|, g0[i] |x0[i]|)
// as maxps takes it (the second operand where either is NaN); gives how many it did.
int32_t maxMagnitudePairAvx(float* y, const float* g0, const float* x0, const float* g1, const float* x1, int32_t n);
// The same with constant gains, sixteen at a time where AVX-512 runs.
int32_t maxMagnitudePairScaledAvx512(float* y, float g0, const float* x0, float g1, const float* x1, int32_t n);
} // namespace vectordetail
