// The sections of a blending dynamic band: its two sub-filters on both
// channels of a pair, four independent lanes of one register.
#pragma once

#include <cstdint>

namespace dynamiceq {

// One direct-form section per lane (lane k: coefficients c[k], 5 doubles;
// state st[k], 4 doubles: x1, x2, y1, y2) over n samples of in[k] into
// out[k], with biquad::directSection's arithmetic, so each lane gives that
// kernel's bits. out[k] may be in[k]; lanes may share an input. Needs AVX.
void sectionQuadAvx(const double* const* c, double* const* st, const float* const* in, float* const* out, int32_t n);

} // namespace dynamiceq
