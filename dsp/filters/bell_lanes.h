// Matched designs of second-order bells at several gains at once, one gain to
// a lane of doubles: the gain checkpoints of an automated band are known when
// its block starts, and one design is a dependent chain of divisions and
// square roots that leaves the vector units idle.
#pragma once

#include <cstdint>

#include "dsp/filters/analog_prototype.h"

namespace belllanes {

// Lanes of the widest kernel.
inline constexpr int32_t maxLanes = 8;

// What the designs of one run share: the band's section frequency, its Q
// and the figures derived from them as the scalar design derives them.
struct Shared {
    double sn = 1.0;        // pole of the first-order record
    double x = 1.0;         // band-pass factor, 1 / Q
    double w = 1.0;         // section frequency
    double q = 1.0;         // 1 / Q of the matched design
    double delta = 1.0;     // matched damping (a float's value)
    double tolerance = 0.0; // flatness tolerance
};

// Direct-form coefficients of gains[0 .. count) (linear gains, count at most
// 4 or 8) into sets[k], bit for bit what AnalogFilterDesign::design and
// toBiquads give; bit k of the result is set for each gain designed, the
// others (rarer branches: no single peak, a flat section, a fit falling
// back to the bilinear image) are left to the scalar design.
uint32_t designAvx(const Shared& s, const float* gains, int32_t count, double (*sets)[5],
                   AnalogFilterDesign::HalfTangents& tangents);
uint32_t designAvx512(const Shared& s, const float* gains, int32_t count, double (*sets)[5],
                      AnalogFilterDesign::HalfTangents& tangents);

} // namespace belllanes
