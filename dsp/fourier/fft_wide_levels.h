// Transform levels with eight butterflies (or tiles) to a register, built
// for AVX-512F (fft_avx512.cpp) and run in place of the AVX build's own
// while AVX-512 is active, with their bits.
#pragma once

#include <cstdint>

namespace fftdetail {

// Two levels at once over whole groups of 8q elements [g0, g1) from d into o
// (q >= 8, a multiple of 8; the twiddles of the level of q at tw, the next
// level's right after), eight butterflies to a register (AVX-512F): the bits
// of the AVX build's paired levels, which runBlockLevelsAvx and
// runPassesAvx use in their place while AVX-512 is active.
void forwardTwoLevelsAvx512(const double* d, double* o, const double* tw, int q, int g0, int g1);
void inverseTwoLevelsAvx512(const double* d, double* o, const double* tw, int q, int g0, int g1);
// Butterflies [k0, k1) (multiples of 8, k0 >= 8) of one level's group of 4q
// elements at g (q >= 8, twiddles at tw), eight to a register: the bits of
// forwardLevel and inverseLevel (fft_passes.h), which runPassAvx leaves
// the rest of a range to.
void forwardLevelAvx512(const double* d, double* o, const double* tw, int g, int q, int k0, int k1);
void inverseLevelAvx512(const double* d, double* o, const double* tw, int g, int q, int k0, int k1);
// Tiles [j0, j1) (multiples of 8) of the forward sweep through passes 1 to
// 3 (runLowLevelsAvx), eight to a register: its bits.
void forwardLowLevelsAvx512(const double* in, double* out, const int32_t* rev, const double* twiddles, int n, int j0,
                            int j1);
// The inverse sweep likewise; UpperHalf: only out[n/2, n) is written.
template <bool UpperHalf>
void inverseLowLevelsAvx512(const double* in, double* out, const int32_t* rev, const double* twiddles, int n, int j0,
                            int j1);

} // namespace fftdetail
