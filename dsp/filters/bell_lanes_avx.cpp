/*
 * Instantiates the lane kernel for four doubles per register.
 */
#include <immintrin.h>

#include "dsp/filters/bell_lanes_kernel.h"

namespace belllanes {

uint32_t designAvx(const Shared& s, const float* gains, int32_t count, double (*sets)[5],
                   AnalogFilterDesign::HalfTangents& tangents) {
    // 16 bytes hold four floats, the lane count that conversion to and from __m256d needs.
    typedef float Floats __attribute__((vector_size(16)));
    return designLanes<__m256d, Floats, 4>(s, gains, count, sets, tangents,
                                           [](__m256d x) { return _mm256_sqrt_pd(x); });
}

} // namespace belllanes
