/*
 * Measures milliseconds from a start taken at construction and moved by restart, leaving the
 * subtraction to elapsedMilliseconds.
 */
#include "base/windows/windows_interval_timer.h"

#include <windows.h>
#include <mmsystem.h>

WindowsIntervalTimer::WindowsIntervalTimer() : start(timeGetTime()) {}

int32_t WindowsIntervalTimer::elapsed() { return elapsedMilliseconds(uint32_t(timeGetTime()), start); }

uint32_t WindowsIntervalTimer::restart() {
    start = timeGetTime();
    return start;
}

IntervalTimer* createIntervalTimer() { return new WindowsIntervalTimer(); }
