// Millisecond interval clock used by analyzers, meters, animations and scans.
#pragma once
#include <cstdint>

class IntervalTimer {
public:
    virtual ~IntervalTimer() = default;
    // Milliseconds since the last restart; wrapping 32-bit arithmetic keeps
    // intervals under 24 days correct across a wrap of the clock.
    virtual int32_t elapsed() = 0;
    // Sets the start to now and returns it.
    virtual uint32_t restart() = 0;
};

// Milliseconds from start to now on a wrapping 32-bit clock: right across a
// wrap for intervals under 24 days.
inline int32_t elapsedMilliseconds(uint32_t now, uint32_t start) { return static_cast<int32_t>(now - start); }

// The platform's timer (WindowsIntervalTimer on Windows), started now.
IntervalTimer* createIntervalTimer();
