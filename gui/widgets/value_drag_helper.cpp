#include "gui/widgets/value_drag_helper.h"

#include <algorithm>
#include <cmath>

#include "gui/user_interface.h"
#include "gui/widgets/value_control.h"

namespace gui {
namespace {

constexpr float kGuardDistance = 4.0f;
constexpr int32_t kFallbackDoubleClickTime = 500;

// Truncation toward zero, saturated; the caller has ruled out NaN.
int32_t truncatedSteps(float r) {
    if (r >= 2147483648.0f) return INT32_MAX;
    if (r <= -2147483648.0f) return INT32_MIN;
    return int32_t(r);
}

bool fineHeld(int32_t flags) {
    const ModifierKeyBinding* row = ValueControl::lookupModifierKeys(flags);
    return row && (row->behaviour & FineBehaviour);
}

// Whole steps of r, truncated after adding the bias away from zero; the
// rest stays in the carry. A value too large for the step type drops it.
int32_t takeWholeSteps(float r, float bias, float& carryOut) {
    const int32_t result = truncatedSteps(r > 0.0f ? r + bias : r - bias);
    const float rest = r - float(result);
    carryOut = std::fabs(rest) < 1.0f ? rest : 0.0f;
    return result;
}

} // namespace

ValueDragHelper::ValueDragHelper(UserInterface* ui) : userInterface(ui) { reset(); }

ValueDragHelper::ValueDragHelper(const ValueDragHelper& other) : ValueDragHelper(other.userInterface) {
    copyConstruct(other);
}

ValueDragHelper::~ValueDragHelper() { delete timer; }

void ValueDragHelper::copyConstruct(const ValueDragHelper& other) {
    acceleration.assign(other.acceleration.value);
    fineFactor.assign(other.fineFactor.value);
    snap.assign(other.snap.value);
    rangePixels.assign(other.rangePixels.value);
    steps.assign(other.steps.value);
    wheelFactor.assign(other.wheelFactor.value);
    reset();
}

void ValueDragHelper::reset() {
    pressPoint = Point(-1.0f, -1.0f);
    carry = 0.0f;
    speed = 0.0f;
    lastWheelDirection = 0;
    wheelCarry = 0.0f;
    // A timer started now; an existing one is restarted rather than replaced.
    if (timer)
        timer->restart();
    else
        timer = userInterface ? userInterface->createIntervalTimer() : createIntervalTimer();
}

void ValueDragHelper::beginPress(Point pressAt) {
    timer->restart();
    carry = 0.0f;
    lastWheelDirection = 0;
    wheelCarry = 0.0f;
    pressPoint = pressAt;
}

int32_t ValueDragHelper::dragStepsFromPress(ValueControl* control, Point point, float delta, int32_t flags) {
    if (control && control->doubleClicksEnabled.value && pressPoint.x != -1.0f) {
        const UserInterface* ui = control->userInterface;
        const int32_t doubleClickTime =
            ui && ui->platformDelegate ? ui->platformDelegate->doubleClickTime() : kFallbackDoubleClickTime;
        if (std::fabs(point.x - pressPoint.x) <= kGuardDistance &&
            std::fabs(point.y - pressPoint.y) <= kGuardDistance && timer->elapsed() <= doubleClickTime)
            return 0;
        // Once left, the guard stays off for the rest of the drag.
        pressPoint.x = -1.0f;
    }
    return dragSteps(delta, flags);
}

int32_t ValueDragHelper::dragSteps(float delta, int32_t flags) {
    const int32_t elapsed = timer->elapsed();
    timer->restart();
    if (!std::isfinite(delta)) return 0;
    speed = std::clamp(std::fabs(delta) / float(std::max(elapsed, 20)), 0.0f, 0.1f) * 10.0f;
    const float fine = fineFactor.value;
    if (fineHeld(flags))
        delta *= fine;
    else if (acceleration.value && !snap.value && steps.value >= 100)
        delta *= fine + (1.0f - fine) * speed;
    const float pixels = rangePixels.value;
    // A track without length gives no conversion.
    if (!(pixels > 0.0f)) return 0;
    const float count = float(steps.value);
    float r;
    if (snap.value)
        r = count * delta / pixels + carry;
    else if (pixels >= 20.0f * count)
        r = delta / 20.0f + carry; // small ranges never need more than 20 pixels per step
    else
        r = count * delta / pixels + carry;
    if (!std::isfinite(r)) return 0;
    return takeWholeSteps(r, snap.value ? 0.4f : 0.0f, carry);
}

int32_t ValueDragHelper::wheelSteps(int32_t phase, float wheelDelta, float scrollDelta, int32_t flags) {
    if (phase == 0) {
        timer->restart();
        pressPoint = Point(-1.0f, -1.0f);
        carry = 0.0f;
        lastWheelDirection = 0;
        wheelCarry = 0.0f;
        return 0;
    }
    if (phase != 1 || !std::isfinite(wheelDelta) || !std::isfinite(scrollDelta)) return 0;
    float r;
    if (steps.value >= 100) {
        float w = wheelDelta;
        if (fineHeld(flags)) w *= fineFactor.value;
        r = float(steps.value) * w * wheelFactor.value + wheelCarry;
    } else {
        const int32_t direction = wheelDelta > 0.0f ? 1 : wheelDelta < 0.0f ? -1 : 0;
        r = scrollDelta * 0.04f + wheelCarry;
        // The first notch in a new direction always moves at least one step.
        if (direction != 0 && direction != lastWheelDirection) {
            r = direction == 1 ? std::max(r, 1.0f) : std::min(r, -1.0f);
            lastWheelDirection = direction;
        }
    }
    if (!std::isfinite(r)) return 0;
    return takeWholeSteps(r, 0.0f, wheelCarry);
}

} // namespace gui
