// Parameter values the engine's tests write: channel layouts and the Shape
// parameter's list indexes.
#pragma once

namespace tarntest {

inline constexpr int kMono = 0, kStereo = 1, kFivePointOne = 6;
inline constexpr float kBell = 0, kLowShelf = 1, kLowCut = 2, kHighShelf = 3, kHighCut = 4, kNotch = 5, kBandPass = 6,
                       kTilt = 7, kFlatTilt = 8;

} // namespace tarntest
