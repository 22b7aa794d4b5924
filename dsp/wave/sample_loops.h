// Inner loops of the graph's nodes. They work on groups of four samples and
// round n up to a multiple of four: every block holds the full maximum size
// (a multiple of four), so the padding stays inside the block. Plain loops
// with restrict pointers, so that the compiler vectorizes them with SSE2.
#pragma once

#include <cstdint>

#if defined(__GNUC__)
#define MT_RESTRICT __restrict__
#else
#define MT_RESTRICT
#endif

namespace wave {

inline int32_t roundUp4(int32_t n) { return (n + 3) & ~3; }

// out = in * g
inline void scaleSamples(const float* MT_RESTRICT in, float g, float* MT_RESTRICT out, int32_t n) {
    const int32_t m = roundUp4(n);
    for (int32_t i = 0; i < m; ++i) out[i] = in[i] * g;
}

// out = a * b
inline void multiplySamples(const float* MT_RESTRICT a, const float* MT_RESTRICT b, float* MT_RESTRICT out, int32_t n) {
    const int32_t m = roundUp4(n);
    for (int32_t i = 0; i < m; ++i) out[i] = a[i] * b[i];
}

// y += x * g
inline void accumulateScaled(const float* MT_RESTRICT x, float g, float* MT_RESTRICT y, int32_t n) {
    const int32_t m = roundUp4(n);
    for (int32_t i = 0; i < m; ++i) y[i] += x[i] * g;
}

// y += x * g[i]
inline void accumulateProduct(const float* MT_RESTRICT x, const float* MT_RESTRICT g, float* MT_RESTRICT y, int32_t n) {
    const int32_t m = roundUp4(n);
    for (int32_t i = 0; i < m; ++i) y[i] += x[i] * g[i];
}

// y = x + s (s may be y itself, x never is)
inline void addSamples(const float* MT_RESTRICT x, const float* s, float* y, int32_t n) {
    const int32_t m = roundUp4(n);
    for (int32_t i = 0; i < m; ++i) y[i] = x[i] + s[i];
}

} // namespace wave
