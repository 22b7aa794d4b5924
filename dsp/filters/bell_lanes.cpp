/*
 * Splits a run of bell gains into register-wide batches that share one set of band figures and the
 * tangent memory, and merges their results into one bitmask.
 */
#include "dsp/filters/bell_lanes.h"

#include <algorithm>
#include <cmath>

#include "dsp/filters/biquad_kernels.h"

uint32_t AnalogFilterDesign::designSecondOrderBells(const float* gains, int32_t count, float q, double frequency,
                                                    bool coarse, double (*sets)[5]) {
    if (count <= 0 || !biquad::avxActive()) return 0;
    const bool wide = biquad::avx512Active();
    // The record secondOrderBell designs from.
    updateAngles(1.0, 1);
    // Written negated so that a NaN cosine also returns 0, leaving every gain to the scalar
    // design.
    if (!(std::fabs(angleCos[0]) <= analog::epsilon)) return 0;
    belllanes::Shared s;
    s.sn = angleSin[0];
    s.x = double(1.0f / q);
    s.w = std::min(frequency, 1e6);
    s.q = 1.0 / double(q);
    s.delta = double(float(s.q * 0.5 / 0.70710677 * double(float(s.sn))));
    s.tolerance = coarse ? 0.001 : 0.0001;
    uint32_t designed = 0;
    const int32_t lanes = wide ? 8 : 4;
    for (int32_t k = 0; k < std::min(count, belllanes::maxLanes); k += lanes) {
        const int32_t m = std::min(lanes, count - k);
        const uint32_t done = wide ? belllanes::designAvx512(s, gains + k, m, sets + k, halfTangents)
                                   : belllanes::designAvx(s, gains + k, m, sets + k, halfTangents);
        // Kernel bits count from the batch's first gain: with 4 lanes, bit 1 of the second batch
        // becomes bit 5.
        designed |= done << k;
    }
    return designed;
}
