/*
 * Measures elapsed milliseconds on the monotonic clock, counted from construction or from the last
 * restart.
 */
#include <time.h>

#include "base/interval_timer.h"

namespace {

// Monotonic milliseconds truncated to 32 bits, wrapping like the Windows clock.
uint32_t nowMilliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The sum is formed in 64 bits and cut to 32 only at the end: 5 s and 250000000 ns give 5250.
    return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

class PosixIntervalTimer : public IntervalTimer {
public:
    PosixIntervalTimer() : start(nowMilliseconds()) {}
    int32_t elapsed() override { return elapsedMilliseconds(nowMilliseconds(), start); }
    uint32_t restart() override {
        start = nowMilliseconds();
        return start;
    }

private:
    uint32_t start;
};

} // namespace

IntervalTimer* createIntervalTimer() { return new PosixIntervalTimer(); }
