#pragma once
#include <cstdint>

#include "base/interval_timer.h"

// Interval timer on the multimedia clock (timeGetTime).
class WindowsIntervalTimer : public IntervalTimer {
public:
    WindowsIntervalTimer();
    int32_t elapsed() override;
    uint32_t restart() override;

private:
    uint32_t start;
};
