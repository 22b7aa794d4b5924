// The companders' follower passes in AVX (four bands to a register), bit for
// bit the two-band SSE2 passes (bands come in quads: 1 or 2 of them per
// call), and their gain law eight samples at a time.
#pragma once
#include <cstdint>

namespace companderdetail {

// The level follower over the magnitudes of x[0 .. 4 * quads), leaving in y
// each magnitude over max(follower, 0.01); state: one per band; k: per band
// its attack and release coefficients (first two of six).
void levelQuadsAvx(const float* const* x, float* const* y, double* state, const double (*k)[6], int32_t quads,
                   int32_t n);
// The fast, slow and output followers; state and k per band; each output
// sample's sign bit flipped by its band's sign (-0.0f negates, 0.0f keeps).
void changeQuadsAvx(float* const* y, double (*state)[3], const double (*k)[6], const float* signs, int32_t quads,
                    int32_t n);
// The two follower passes in AVX-512 with eight bands to a register (one
// to three octets per call), bit for bit the forms above.
void levelOctetsAvx512(const float* const* x, float* const* y, double* state, const double (*k)[6], int32_t octets,
                       int32_t n);
void changeOctetsAvx512(float* const* y, double (*state)[3], const double (*k)[6], const float* signs, int32_t octets,
                        int32_t n);

// The gain law over level[0 .. i) in place, eight samples at a time, with the
// operations of the four-sample form (steadySlope: the slope of a ratio that
// does not move, else read per sample); gives i, a multiple of eight.
int32_t gainChangesAvx(float* level, const float* threshold, const float* knee, const float* ratio, bool ratioConstant,
                       float steadySlope, float range, int32_t n);
// The gain law sixteen samples at a time, bit for bit the eight-sample form.
int32_t gainChangesAvx512(float* level, const float* threshold, const float* knee, const float* ratio,
                          bool ratioConstant, float steadySlope, float range, int32_t n);

} // namespace companderdetail
