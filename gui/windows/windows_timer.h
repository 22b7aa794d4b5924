// The platform timer behind gui::Timer: a window timer of the root window.
#pragma once

#include <cstdint>

#include "gui/timer.h"

namespace gui {

class WindowsControl;

class WindowsTimer : public Timer {
public:
    WindowsTimer(UserInterface* ui, WindowsControl* c) : Timer(ui), control(c) {}
    ~WindowsTimer() override;

    void stop() override;
    void start() override;

    // 0 until the control first starts the timer, then fixed.
    uint32_t timerId = 0;
    // Cleared when the control goes.
    WindowsControl* control;
    bool started = false;
};

} // namespace gui
