// Reference spectrum files (".spectrum"): one level in dB per FFT bin of the
// size they were taken at, the sample rate and the tilt those levels include.
//
//   "MKSP"  int32 version (3)  int32 N  float32 level[N / 2]
//   float32 sample rate (version 2 and later)  float32 tilt (version 3 and later)
//
// Little-endian, no padding; readers ignore bytes after the last field.
#pragma once

#include <cstdint>
#include <vector>

class BinaryDataReader;

namespace referencefile {

inline constexpr const char* kSignature = "MKSP";
inline constexpr int32_t kVersion = 3;
// Eight times the largest analyzer size in use; larger sizes are damage.
inline constexpr int32_t kLargestFftSize = 65536;

struct Contents {
    int32_t fftSize = 0;
    std::vector<float> levels;
    float sampleRate = 0.0f;
    float tilt = 0.0f;
};

// Reads a whole file; fields that its version lacks take the given values.
// False for a wrong signature, an FFT size that is not a power of two from 2
// to kLargestFftSize, a file shorter than its version requires, or a rate
// or tilt that is not a finite number (a rate must also be positive). Never
// allocates more than the file holds.
bool read(BinaryDataReader& reader, float presentRate, float presentTilt, Contents& out);

} // namespace referencefile
