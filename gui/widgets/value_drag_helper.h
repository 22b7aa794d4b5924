// Turns pointer travel in pixels and mouse-wheel input into whole value steps
// for one value control: the fine modifier, speed-dependent acceleration,
// optional snapping, a guard that keeps a press that may still become a
// double click from moving the value, and fractional carries from one event
// to the next. A plain record held by value by its owner; used on the
// owner's thread only. The arithmetic is float throughout, as the properties
// are, so results at exact integer sums follow float rounding.
#pragma once

#include <cstdint>

#include "base/interval_timer.h"
#include "base/property.h"
#include "gui/geometry.h"

namespace gui {

class UserInterface;
class ValueControl;

class ValueDragHelper {
public:
    // The timer comes from `ui` (the platform's when null).
    explicit ValueDragHelper(UserInterface* ui = nullptr);
    // The six settings of `other`; state as after reset, with a timer of its own.
    ValueDragHelper(const ValueDragHelper& other);
    ValueDragHelper& operator=(const ValueDragHelper&) = delete;
    ~ValueDragHelper();

    void copyConstruct(const ValueDragHelper& other);
    // No guard, no carries, the timer started now.
    void reset();
    // What an owner does at the press that starts a drag.
    void beginPress(Point pressAt);

    // The drag conversion behind the double-click guard. `delta` is the
    // travel in pixels since the previous event (positive towards larger
    // values), `point` the pointer in the control's coordinates.
    int32_t dragStepsFromPress(ValueControl* control, Point point, float delta, int32_t flags);
    int32_t dragSteps(float delta, int32_t flags);
    // Phase 0 begins a wheel gesture, 1 steps, 2 ends it.
    int32_t wheelSteps(int32_t phase, float wheelDelta, float scrollDelta, int32_t flags);

    IntervalTimer* intervalTimer() const { return timer; }

    Property<bool> acceleration{true};
    Property<float> fineFactor{0.1f};
    Property<bool> snap{false};
    Property<float> rangePixels{200.0f};
    Property<int32_t> steps{4096};
    Property<float> wheelFactor{1.0f};

    float carry = 0.0f;
    // x = -1: no double-click guard.
    Point pressPoint{-1.0f, -1.0f};
    // 0 to 1: 1 is 0.1 pixel per millisecond or faster.
    float speed = 0.0f;
    int32_t lastWheelDirection = 0;
    float wheelCarry = 0.0f;

private:
    UserInterface* userInterface;
    IntervalTimer* timer = nullptr;
};

} // namespace gui
