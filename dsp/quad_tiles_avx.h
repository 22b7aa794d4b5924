// Band quads for kernels built with AVX: four float lanes read and written as
// transposed tiles of four lanes by four samples, stepped as doubles.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace quadtiles {

// Runs step(u, x) over samples [0, n) of in into out (which may be in), quad
// u holding lanes 4u to 4u + 3; step gives the quad's new values as floats.
// Inlined, so that the steps' state stays in registers across the loop.
template <int Q, class Step>
__attribute__((always_inline)) inline void overQuads(const float* const* in, float* const* out, int32_t n, Step step) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 t[Q][4];
        for (int u = 0; u < Q; ++u) {
            for (int j = 0; j < 4; ++j) t[u][j] = _mm_loadu_ps(in[4 * u + j] + i);
            _MM_TRANSPOSE4_PS(t[u][0], t[u][1], t[u][2], t[u][3]);
        }
        for (int j = 0; j < 4; ++j)
            for (int u = 0; u < Q; ++u) t[u][j] = step(u, _mm256_cvtps_pd(t[u][j]));
        for (int u = 0; u < Q; ++u) {
            _MM_TRANSPOSE4_PS(t[u][0], t[u][1], t[u][2], t[u][3]);
            for (int j = 0; j < 4; ++j) _mm_storeu_ps(out[4 * u + j] + i, t[u][j]);
        }
    }
    for (; i < n; ++i)
        for (int u = 0; u < Q; ++u) {
            const float* const* b = in + 4 * u;
            alignas(16) float v[4];
            _mm_store_ps(v, step(u, _mm256_cvtps_pd(_mm_set_ps(b[3][i], b[2][i], b[1][i], b[0][i]))));
            for (int j = 0; j < 4; ++j) out[4 * u + j][i] = v[j];
        }
}

} // namespace quadtiles
