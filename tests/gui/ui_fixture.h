// A user interface without a window: timers run on a hand-driven clock, the
// root is a plain RootControl, and the platform figures are fixed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/control.h"
#include "gui/root_control.h"
#include "gui/timer.h"
#include "gui/user_interface.h"

namespace guitest {

class FakeTimer;

// Holds the time and the list of timers that run on it. The pointers are not owned: each FakeTimer
// adds itself when built and removes itself when destroyed, so the clock must outlive its timers.
struct FakeClock {
    uint32_t now = 1000;
    std::vector<FakeTimer*> timers;
    // Moves time forward, firing due timers in deadline order.
    void advance(uint32_t ms);
};

class FakeTimer : public gui::Timer {
public:
    FakeTimer(gui::UserInterface* ui, FakeClock& c) : Timer(ui), clock(c) { clock.timers.push_back(this); }
    ~FakeTimer() override { std::erase(clock.timers, this); }
    void start() override {
        active = true;
        // Counts from the present moment, so starting a timer that is already active pushes its
        // deadline back.
        deadline = clock.now + uint32_t(interval.value);
        ++starts;
    }
    void stop() override {
        // The old deadline stays behind, which is harmless because advance() tests `active` first.
        active = false;
        ++stops;
    }
    FakeClock& clock;
    bool active = false;
    uint32_t deadline = 0;
    // Counts calls rather than states, so a test can tell a needless restart from none.
    int starts = 0;
    int stops = 0;
};

// Jumps from one due deadline to the next instead of stepping through each millisecond. From 1000
// with an interval of 100, advance(350) ticks at 1100, 1200 and 1300 and leaves the clock at 1350.
// The search starts afresh after each tick, because a handler may start, stop, create or delete
// timers.
inline void FakeClock::advance(uint32_t ms) {
    const uint32_t end = now + ms;
    for (;;) {
        FakeTimer* next = nullptr;
        // Times are compared by signed difference, so the order holds when the 32-bit clock wraps,
        // as long as they lie less than 2^31 apart.
        for (FakeTimer* t : timers)
            if (t->active && int32_t(end - t->deadline) >= 0 && (!next || int32_t(t->deadline - next->deadline) < 0))
                next = t;
        if (!next) break;
        // The handler sees the time of its own deadline, not the end of the whole step.
        now = next->deadline;
        // Moved on before the tick, as the handler may restart or delete the timer and `next` is
        // not touched afterwards. The minimum of 1 keeps an interval of 0 from firing forever at
        // the same instant.
        next->deadline += uint32_t(std::max(1, next->interval.value));
        next->tick.notify(next);
    }
    now = end;
}

class FakeIntervalTimer : public IntervalTimer {
public:
    explicit FakeIntervalTimer(FakeClock& c) : clock(c), start(c.now) {}
    int32_t elapsed() override { return int32_t(clock.now - start); }
    // Returns the new starting time, not the time that had elapsed.
    uint32_t restart() override { return start = clock.now; }
    FakeClock& clock;
    uint32_t start;
};

class FakeDelegate : public gui::UserInterface::PlatformDelegate {
public:
    int32_t doubleClickTime() override { return 500; }
    int32_t doubleClickDistance() override { return 4; }
};

class TestInterface : public gui::UserInterface {
public:
    // `delegate` (owned) null is a FakeDelegate.
    explicit TestInterface(FakeClock& c, gui::BitmapResourceList* list = nullptr,
                           gui::UserInterface::PlatformDelegate* delegate = nullptr)
        : UserInterface(list, gui::currentThreadId(), delegate ? delegate : new FakeDelegate, new FakeIntervalTimer(c)),
          clock(c) {
        // The root takes `this`, so it is made in the body, once the base is complete. Test
        // coordinates rely on its size of 200 x 100.
        root = new gui::RootControl(this);
        root->setBounds(0, 0, 200, 100);
    }
    gui::Timer* createTimer() override { return new FakeTimer(this, clock); }
    void* nativeWindow() override { return nullptr; }
    gui::RootControl* rootControl() override { return root; }
    bool isActiveWindow() override { return true; }

    FakeClock& clock;
    gui::RootControl* root;
};

// A control that writes what happens to it into a shared log.
class LoggingControl : public gui::Control {
public:
    // The log is held by reference and shared between controls. It must outlive them, since even
    // the destructor writes to it.
    LoggingControl(gui::UserInterface* ui, std::vector<std::string>& l, std::string n)
        : Control(ui), log(l), name(std::move(n)) {}
    ~LoggingControl() override { log.push_back(name + ".destroyed"); }
    void clicked() override {
        // The entry is written before the base call, so whatever the base sets off is logged after
        // it. The other overrides that call the base keep this order.
        log.push_back(name + ".clicked");
        Control::clicked();
    }
    void doubleClicked() override {
        log.push_back(name + ".doubleClicked");
        Control::doubleClicked();
    }
    void contextClicked() override {
        log.push_back(name + ".contextClicked");
        Control::contextClicked();
    }
    void singleClicked() override {
        log.push_back(name + ".singleClicked");
        Control::singleClicked();
    }
    void mouseEntered() override {
        log.push_back(name + ".entered");
        Control::mouseEntered();
    }
    void mouseExited() override {
        log.push_back(name + ".exited");
        Control::mouseExited();
    }
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override {
        log.push_back(name + ".down" + std::to_string(button));
        Control::mouseDown(button, p, flags);
    }
    void mouseUp(int32_t button, gui::Point p, int32_t flags) override {
        log.push_back(name + ".up" + std::to_string(button));
        Control::mouseUp(button, p, flags);
    }
    bool wheelStep(gui::Point, int32_t, float value, int32_t axis) override {
        // A refusal leaves no entry, so the log shows only the control that took the step. The
        // value is written with six decimals, as in "a.wheel0:1.000000".
        if (!takesWheel) return false;
        log.push_back(name + ".wheel" + std::to_string(axis) + ":" + std::to_string(value));
        return true;
    }
    bool scrollBy(gui::Point, int32_t, float value, int32_t axis) override {
        if (!takesWheel) return false;
        log.push_back(name + ".scroll" + std::to_string(axis) + ":" + std::to_string(value));
        return true;
    }
    bool scrollGesture(int32_t device, int32_t phase, gui::Point p, int32_t flags, gui::Point w, gui::Point s,
                       float zoom) override {
        // Phase 1 is left out of the log. The base is asked first in every phase; if it declines,
        // only phase 0 can be accepted, and only with both wheel flags set.
        if (phase != 1) log.push_back(name + ".phase" + std::to_string(phase));
        return Control::scrollGesture(device, phase, p, flags, w, s, zoom) ||
               (takesWheel && takesWheelBegin && phase == 0);
    }
    bool zoomGesture(int32_t phase, gui::Point, int32_t, float) override {
        // Logged even when the gesture is refused, unlike the wheel steps.
        log.push_back(name + ".zoom" + std::to_string(phase));
        return takesZoom;
    }
    void longPress(gui::Point p) override {
        log.push_back(name + ".longPress");
        Control::longPress(p);
    }

    std::vector<std::string>& log;
    std::string name;
    bool takesWheel = false;
    // Off: only the steps of a wheel gesture are handled, not its begin.
    bool takesWheelBegin = true;
    bool takesZoom = false;
};

} // namespace guitest
