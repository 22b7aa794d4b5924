/*
 * Starts and stops a window timer through its control; without a control, starting does nothing
 * and stopping just clears the flag.
 */
#include "gui/windows/windows_timer.h"

#include "gui/windows/windows_control.h"

namespace gui {

WindowsTimer::~WindowsTimer() { stop(); }

void WindowsTimer::stop() {
    if (!started) return;
    if (control) control->stopTimer(this);
    started = false;
}

void WindowsTimer::start() {
    if (!control) return;
    control->startTimer(this);
    started = true;
}

} // namespace gui
