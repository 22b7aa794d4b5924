/*
 * Applies every property change by a full restart on the interface thread, choosing between the
 * platform timer and the list of frame timers.
 */
#include "gui/timer.h"

#include <algorithm>

#include "gui/user_interface.h"

namespace gui {

Timer::Timer(UserInterface* ui)
    : Component(ui), running(this, false), interval(this, 1000), frameSynchronised(this, false) {}

Timer::~Timer() {
    // A frame tick must never reach a deleted timer.
    if (userInterface) std::erase(userInterface->frameTimers, this);
}

void Timer::propertyChanged(AbstractProperty*) { restart(); }

void Timer::deferredCall(int32_t a, int32_t) {
    if (a == 0) restart();
}

void Timer::componentUnlinked(Component*) {}

void Timer::restart() {
    if (!userInterface->isUIThread()) {
        userInterface->postDeferredCall(this, 0, 0, 1);
        return;
    }
    // Both sources are cleared first, so repeated restarts never list the timer twice.
    std::erase(userInterface->frameTimers, this);
    stop();
    if (!running.value || interval.value <= 0) return;
    if (frameSynchronised.value) {
        userInterface->frameTimers.push_back(this);
        // Frames supply the ticks; without frame driving the platform timer starts as well.
        if (userInterface->frameDriven.value) return;
    }
    start();
}

} // namespace gui
