/*
 * Routes window input to the control that should have it, and keeps the timers and the lock that
 * this routing needs. Mouse and wheel events go to `mouseTarget`, which is the capturing control
 * or else the root itself, and are converted to that control's coordinates first. A single click
 * waits in `pendingSingleClick` until its timer, a new press or a long enough move settles it,
 * while a wheel gesture lasts as long as `wheelTimer` is kept running by handled steps. Both hold
 * plain control pointers, so a dying control has to be reported through `controlDestroyed`.
 */
#include "gui/root_control.h"

#include <algorithm>
#include <cmath>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/timer.h"
#include "gui/user_interface.h"

namespace gui {

namespace {

// Platform figures when the interface has no delegate.
constexpr int32_t kFallbackDoubleClickTime = 500;
constexpr int32_t kFallbackDoubleClickDistance = 4;

} // namespace

// The token is counted separately from the root, so it can still be read after a message handler
// has deleted the root.
RootControl::MessageScope::MessageScope(RootControl* r) : root(r), token(r->aliveToken) {
    ++token->referenceCount;
    root->lockCounted();
}

// Only the token may be touched until it says the root is alive. Whichever of root and scopes lets
// go last deletes it.
RootControl::MessageScope::~MessageScope() {
    if (token->alive) root->unlockCounted();
    if (--token->referenceCount == 0) delete token;
}

RootControl::RootControl(UserInterface* ui)
    : Control(ui), fullScreen(this, false), aliveToken(new AliveToken), mouseTarget(this) {}

RootControl::~RootControl() {
    aliveToken->alive = false;
    if (--aliveToken->referenceCount == 0) delete aliveToken;
    // A scope still open on this thread must not leave the lock held while
    // it is destroyed.
    if (lockDepth > 0) {
        // However deep the nesting, the lock was taken once, so one unlock is enough.
        lockDepth = 0;
        unlock();
    }
    delete wheelTimer;
    wheelTimer = nullptr;
    delete singleClickTimer;
    singleClickTimer = nullptr;
}

// Gives up the lock completely and returns the nesting for `resumeLock`. At depth 3 there is one
// unlock and a result of 3; resuming locks once and sets the depth to 3 again. A result of 0 means
// the lock was not held, and resuming with it does nothing.
int32_t RootControl::suspendLock() {
    if (lockDepth <= 0) return 0;
    const int32_t depth = lockDepth;
    lockDepth = 0;
    unlock();
    return depth;
}

void RootControl::resumeLock(int32_t depth) {
    if (depth <= 0) return;
    lock();
    lockDepth = depth;
}

void RootControl::lockCounted() {
    if (lockDepth == 0) lock();
    ++lockDepth;
}

void RootControl::unlockCounted() {
    // After `shutDown` or during a suspension the depth is already 0, so a scope that closes then
    // must not unlock a second time.
    if (lockDepth <= 0) return;
    if (--lockDepth == 0) unlock();
}

void RootControl::shutDown() {
    if (lockDepth > 0) {
        lockDepth = 0;
        unlock();
    }
}

// Called by `propertyChanged` once the device backing knows the new mode; empty here for a derived
// class to fill.
void RootControl::enterFullScreen() {}
void RootControl::leaveFullScreen() {}

void RootControl::setMouseCapture(Control* control) {
    if (control == capture) return;
    if (capture) {
        // The running gesture must end while its target is still the current one, before the old
        // control hears that it lost the capture.
        endWheelGesture();
        capture->captureReleased();
    }
    capture = control;
    mouseTarget = control ? control : this;
    captureChanged.notify(this);
}

// With a control at root offset (100, 50), the window point (130, 70) becomes (30, 20).
Point RootControl::toControl(Control* control, Point windowPoint) { return windowPoint - control->rootOffset(); }

void RootControl::handleMouseDown(int32_t button, Point p, int32_t flags) {
    userInterface->pointerMotionState = 0;
    if (userInterface->mouseHook && !userInterface->mouseHook->filterMousePress(button, p, flags)) return;
    // A new press settles the waiting click: an ordinary press delivers it first, while a press
    // flagged as a double click swallows it.
    if (pendingSingleClick) {
        Control* pending = pendingSingleClick;
        pendingSingleClick = nullptr;
        if (singleClickTimer) singleClickTimer->running.assign(false);
        if (!(flags & ModDoubleClick)) pending->singleClicked();
    }
    // A left press with the secondary-click modifier and no other modifier key is turned into a
    // right press. The choice is remembered because the modifier may be up again by the time of
    // the release.
    if (button == 0 && (flags & kModifierKeyMask) == ModSecondaryClick) {
        emulatedRightPress = true;
        button = 1;
        flags &= ~ModSecondaryClick;
    } else {
        emulatedRightPress = false;
        if (button == 0) leftButtonDown = true;
    }
    // The move brings hover state to the press position first. It may also change the capture, so
    // `mouseTarget` is read again for the press.
    mouseTarget->dispatchMouseMove(toControl(mouseTarget, p), flags | ModHoverUpdate);
    mouseTarget->dispatchMouseDown(button, toControl(mouseTarget, p), flags);
    lastPressPoint = p;
}

void RootControl::handleMouseMove(Point p, int32_t flags) {
    if (pendingSingleClick) {
        const float distance =
            float(userInterface->platformDelegate ? userInterface->platformDelegate->doubleClickDistance()
                                                  : kFallbackDoubleClickDistance);
        // Once the pointer has gone too far for a double click, waiting is pointless. With the
        // fallback distance of 4, a move of 4 on either axis still waits and one of 5 delivers the
        // click at once.
        if (std::fabs(p.x - lastPressPoint.x) > distance || std::fabs(p.y - lastPressPoint.y) > distance) {
            Control* pending = pendingSingleClick;
            pendingSingleClick = nullptr;
            if (singleClickTimer) singleClickTimer->running.assign(false);
            pending->singleClicked();
        }
    }
    if (userInterface->pointerMotionState == 1) {
        userInterface->pointerMotionState = 2;
        userInterface->clock->restart();
    }
    Control* before = mouseTarget;
    before->dispatchMouseMove(toControl(before, p), flags);
    // If handling the move released the capture, the root is the target now and gets the same
    // move, so that the controls under the pointer hear of it without waiting for another one.
    if (before != this && mouseTarget == this) dispatchMouseMove(p, flags);
}

void RootControl::handleMouseUp(int32_t button, Point p, int32_t flags) {
    if (emulatedRightPress) {
        emulatedRightPress = false;
        button = 1;
        flags &= ~ModSecondaryClick;
    }
    endWheelGesture();
    leftButtonDown = false;
    mouseTarget->dispatchMouseMove(toControl(mouseTarget, p), flags | ModHoverUpdate);
    mouseTarget->dispatchMouseUp(button, toControl(mouseTarget, p), flags);
}

// Phases passed to the controls are 0 for begin, 1 for step and 2 for end. A running timer means a
// gesture is open; otherwise this event begins one and then also sends its first step.
bool RootControl::handleWheel(int32_t device, Point p, int32_t flags, Point wheelDelta, Point scrollDelta, float zoom) {
    if (device == 0 && std::fabs(scrollDelta.x) <= kDeltaThreshold && std::fabs(scrollDelta.y) <= kDeltaThreshold)
        return false;
    if (!wheelTimer) {
        wheelTimer = userInterface->createTimer();
        wheelTimer->tick.setHandler(new NotifyEvent::HandlerImpl0<RootControl>(this, &RootControl::wheelTick));
    }
    if (wheelTimer->running.value) {
        // Stopped for the length of the step and started again only if the step is handled, so
        // each handled step renews the full timeout. After an unhandled one the next event begins
        // afresh with phase 0.
        wheelTimer->running.assign(false);
    } else {
        wheelTimer->interval.assign(kWheelGestureTimeout);
        const bool began =
            mouseTarget->dispatchScroll(device, 0, toControl(mouseTarget, p), flags, Point(), Point(), 0);
        const int32_t own = device == 0 ? 2 : 3;
        // A capture state of 2 or more that differs from this device's own value belongs to the
        // other device's gesture. An example is device 1, whose value is 3, meeting a state of 2:
        // that capture is released and the begin is offered from the root down.
        if (!began && capture && capture->capture() >= 2 && capture->capture() != own) {
            setMouseCapture(nullptr);
            dispatchScroll(device, 0, p, flags, Point(), Point(), 0);
        }
        // Target and point stay fixed for the whole gesture, so moving the pointer between steps
        // does not send them elsewhere.
        wheelTarget = mouseTarget;
        wheelPoint = toControl(wheelTarget, p);
    }
    const Point clamped(std::clamp(wheelDelta.x, -1.0f, 1.0f), std::clamp(wheelDelta.y, -1.0f, 1.0f));
    // The target can be null here if its control was destroyed during a step that still counted as
    // handled; the current mouse target then takes over. Only `wheelDelta` is limited, so 3
    // arrives as 1, while `scrollDelta` passes unchanged.
    const bool handled =
        wheelTarget
            ? wheelTarget->dispatchScroll(device, 1, wheelPoint, flags, clamped, scrollDelta, zoom)
            : mouseTarget->dispatchScroll(device, 1, toControl(mouseTarget, p), flags, clamped, scrollDelta, zoom);
    if (handled) {
        wheelTimer->running.assign(true);
        wheelDevices |= 1 << device;
    }
    return handled;
}

void RootControl::endWheelGesture() {
    if (!wheelTimer || !wheelTimer->running.value) return;
    // Stopping first makes a nested call return at once, for instance when a handler of the end
    // changes the capture.
    wheelTimer->running.assign(false);
    if (Control* t = wheelTarget) {
        // The end takes the steps' path: sent at the target's origin it would
        // miss a child that handled only the steps, leaving its edit open.
        for (int32_t device = 0; device < 2; ++device) {
            // Bit 0 stands for device 0 and bit 1 for device 1; a device without a handled step
            // gets no end.
            if (!(wheelDevices & (1 << device))) continue;
            bool handled = false;
            if (t->capture() == 0) {
                if (Control* c = t->childAt(wheelPoint)) {
                    handled =
                        c->dispatchScroll(device, 2, wheelPoint - c->frameRect().topLeft(), 0, Point(), Point(), 0);
                }
            }
            if (!handled) t->scrollGesture(device, 2, wheelPoint, 0, Point(), Point(), 0);
        }
    }
    wheelTarget = nullptr;
    wheelDevices = 0;
}

void RootControl::wheelTick(void*) { endWheelGesture(); }

void RootControl::armSingleClick(Control* control) {
    if (!singleClickTimer) {
        singleClickTimer = userInterface->createTimer();
        singleClickTimer->interval.assign(userInterface->platformDelegate
                                              ? userInterface->platformDelegate->doubleClickTime()
                                              : kFallbackDoubleClickTime);
        singleClickTimer->tick.setHandler(
            new NotifyEvent::HandlerImpl0<RootControl>(this, &RootControl::singleClickTick));
    }
    pendingSingleClick = control;
    // Off and on again makes the wait start from the beginning even if an earlier click was
    // pending; that one is replaced without being delivered.
    singleClickTimer->running.assign(false);
    singleClickTimer->running.assign(true);
}

void RootControl::singleClickTick(void*) {
    // Cleared before the call, so the handler may arm another click or destroy the control.
    Control* pending = pendingSingleClick;
    pendingSingleClick = nullptr;
    singleClickTimer->running.assign(false);
    if (pending) pending->singleClicked();
}

void RootControl::cancelSingleClick() {
    pendingSingleClick = nullptr;
    if (singleClickTimer) singleClickTimer->running.assign(false);
}

void RootControl::controlDestroyed(Control* control) {
    if (pendingSingleClick == control) {
        pendingSingleClick = nullptr;
        if (singleClickTimer) singleClickTimer->running.assign(false);
    }
    if (wheelTarget == control) {
        wheelTarget = nullptr;
        wheelDevices = 0;
        if (wheelTimer) wheelTimer->running.assign(false);
    }
}

void RootControl::propertyChanged(AbstractProperty* property) {
    if (property != &fullScreen) {
        Control::propertyChanged(property);
        return;
    }
    // While this is set, `UserInterface::backingScaleChanged` leaves the root's size alone.
    // Listeners of `fullScreenChanging` see the new value before the backing and the window
    // follow.
    fullScreenSwitching = true;
    fullScreenChanging.notify(this);
    userInterface->deviceBacking.fullScreen.assign(fullScreen.value);
    if (fullScreen.value)
        enterFullScreen();
    else
        leaveFullScreen();
    fullScreenSwitching = false;
}

bool RootControl::isSwitchingFullScreen() const { return fullScreenSwitching; }

void RootControl::paint(Canvas* canvas) {
    Bitmap* image = userInterface->backgroundBitmap();
    if (image->pixelRect().isEmpty())
        canvas->fillRect(local(), Color::grey(192));
    else
        canvas->drawBitmap(image, image->logicalRect(), Point(), 255);
}

void RootControl::resized() {
    resizedEvent.notify(this);
    // A capture taken under the old layout does not survive a new size.
    setMouseCapture(nullptr);
}

void RootControl::invalidateFromChild(const Rect& r) { Rect::unite(rootDirtyRect, r); }

Rect RootControl::takeDirtyRect() {
    const Rect r = rootDirtyRect;
    rootDirtyRect = {0, 0, 0, 0};
    return r;
}

void RootControl::drawDirtyRegion(Bitmap* target) {
    if (rootDirtyRect.isEmpty()) return;
    Canvas* canvas = target->canvas;
    canvas->clip.assign(target->logicalRect());
    canvas->origin.assign(Point());
    // Narrows drawing to what was invalidated since the last frame.
    canvas->clip.assign(rootDirtyRect);
    drawTree(canvas);
    rootDirtyRect = {0, 0, 0, 0};
}

} // namespace gui
