// The top of a control tree: the lock under which the tree is used, the mouse
// capture and target, wheel gestures, the delayed single click and the dirty
// rectangle collected for the next frame. The window layer derives from it.
#pragma once

#include <cstdint>

#include "base/lock.h"
#include "gui/control.h"

namespace gui {

class Bitmap;
class Timer;

class RootControl : public Control, public LockedObject {
public:
    static constexpr int32_t kWheelGestureTimeout = 500;

    // Lets a message scope learn that the root went away during the message.
    struct AliveToken {
        bool alive = true;
        int32_t referenceCount = 1;
    };

    // Holds the lock suspended while it lives (modal loops).
    class LockSuspension {
    public:
        explicit LockSuspension(RootControl* r) : root(r), depth(r->suspendLock()) {}
        ~LockSuspension() { root->resumeLock(depth); }
        LockSuspension(const LockSuspension&) = delete;
        LockSuspension& operator=(const LockSuspension&) = delete;

    private:
        RootControl* root;
        int32_t depth;
    };

    // One window message: the root lock is held for its duration.
    class MessageScope {
    public:
        explicit MessageScope(RootControl* r);
        ~MessageScope();
        MessageScope(const MessageScope&) = delete;
        MessageScope& operator=(const MessageScope&) = delete;

    private:
        RootControl* root;
        AliveToken* token;
    };

    explicit RootControl(UserInterface* ui);
    ~RootControl() override;

    void propertyChanged(AbstractProperty* property) override;
    void paint(Canvas* canvas) override;
    void resized() override;
    void invalidateFromChild(const Rect& r) override;

    virtual int32_t suspendLock();
    virtual void setMouseCapture(Control* control);
    virtual void resumeLock(int32_t depth);
    virtual void shutDown();
    virtual void enterFullScreen();
    virtual void leaveFullScreen();

    // The interface thread's counted hold of the lock, shared with message
    // scopes: the lock is taken before the depth rises and released when the
    // depth falls back to 0. Other threads lock the section directly.
    void lockCounted();
    void unlockCounted();

    void handleMouseDown(int32_t button, Point p, int32_t flags);
    void handleMouseMove(Point p, int32_t flags);
    void handleMouseUp(int32_t button, Point p, int32_t flags);
    bool handleWheel(int32_t device, Point p, int32_t flags, Point wheelDelta, Point scrollDelta, float zoom);
    void endWheelGesture();
    void armSingleClick(Control* control);
    // A control going away: drops its pending single click and wheel gesture.
    void controlDestroyed(Control* control);
    void drawDirtyRegion(Bitmap* target);
    // The dirty rectangle collected so far; the collection starts afresh.
    Rect takeDirtyRect();
    // Drops a pending single click without delivering it.
    void cancelSingleClick();
    // A window point in the coordinates of `control` (a descendant or the root).
    Point toControl(Control* control, Point windowPoint);

    Control* captureControl() const { return capture; }
    Control* target() const { return mouseTarget; }
    Control* pendingSingleClickControl() const { return pendingSingleClick; }
    Timer* wheelGestureTimer() const { return wheelTimer; }
    const Rect& collectedDirtyRect() const { return rootDirtyRect; }
    int32_t lockNesting() const { return lockDepth; }
    bool isLeftButtonDown() const { return leftButtonDown; }
    // The window layer ends a press that the system cancelled.
    void clearLeftButtonDown() { leftButtonDown = false; }
    bool isSwitchingFullScreen() const;

    Property<bool> fullScreen;
    NotifyEvent captureChanged;
    NotifyEvent fullScreenChanging;
    NotifyEvent monitorChanged;

private:
    void wheelTick(void* sender);
    void singleClickTick(void* sender);
    void fireSingleClick();

    AliveToken* aliveToken;
    bool fullScreenSwitching = false;
    bool emulatedRightPress = false;
    bool leftButtonDown = false;
    int32_t lockDepth = 0;
    Control* capture = nullptr;
    Control* mouseTarget;
    Point lastPressPoint;
    Control* wheelTarget = nullptr;
    int32_t wheelDevices = 0;
    Point wheelPoint;
    Timer* wheelTimer = nullptr;
    Control* pendingSingleClick = nullptr;
    Timer* singleClickTimer = nullptr;
    Rect rootDirtyRect;
};

} // namespace gui
