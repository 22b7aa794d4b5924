/*
 * Runs the lane kernel on eight doubles at once, so a full run takes one call.
 */
#include <immintrin.h>

#include "dsp/filters/bell_lanes_kernel.h"

namespace belllanes {

uint32_t designAvx512(const Shared& s, const float* gains, int32_t count, double (*sets)[5],
                      AnalogFilterDesign::HalfTangents& tangents) {
    // 32 bytes give eight floats, matching __m512d lane for lane.
    typedef float Floats __attribute__((vector_size(32)));
    return designLanes<__m512d, Floats, 8>(s, gains, count, sets, tangents,
                                           [](__m512d x) { return _mm512_sqrt_pd(x); });
}

} // namespace belllanes
