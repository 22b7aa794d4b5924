// Frame pacing of the render thread against the compositor's refresh.
#pragma once

#include <cstdint>

namespace gui {

// Milliseconds between frames for the low four bits of the graphics setting:
// 2 gives 30 frames per second, 3 gives 20, anything else 60.
constexpr float targetFramePeriod(int32_t graphicsMode) {
    const int32_t rate = graphicsMode & 0xF;
    return rate == 2 ? 33.333336f : rate == 3 ? 50.0f : 16.666668f;
}

// Refreshes skipped between frames: the smallest n with f <= (n + 1.5) g for
// a target period f and a refresh period g.
constexpr int32_t refreshSkipCount(float f, float g) {
    int32_t n = 0;
    if (!(g > 0)) return 0;
    while (f > (float(n) + 1.5f) * g && n < 1000) ++n;
    return n;
}

// Presents land this long after a refresh, and no wait is shorter than the
// minimum, on displays of 66 Hz or less; faster ones get neither margin.
constexpr double presentMargin(float g) { return g >= 15.0f ? 6.0 : 0.0; }
constexpr int32_t minimumWait(float g) { return g >= 15.0f ? 5 : 1; }

} // namespace gui
