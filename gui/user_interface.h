// The object behind one interface window: it owns every component made for
// it, its device backing and bitmaps, the hint and long-press timers and a
// reference-counted message queue with two lanes.
//
// Threading model
// - The interface thread (`uiThreadId`) builds and tears down the tree, runs
//   window messages and the 10 ms heartbeat. The heartbeat drains lane A
//   (deferred-call list 0), then lane B (deferred-call list 1 and application
//   messages), then fires `heartbeat`.
// - A render thread, when there is one, draws frames under the root lock and
//   drains lane A (list 0) at the start of each frame; list 1 and application
//   messages therefore always run on the interface thread.
// - Any thread may post: postDeferredCall appends to a deferred-call list
//   under `deferredLock` and pushes a wake-up item into the matching lock-free
//   lane. Drainers take one record at a time under the same lock and call the
//   target outside it, so a call may post further calls or delete components.
// - The root lock (RootControl, a recursive critical section) guards the
//   tree: message scopes on the interface thread and each render frame hold
//   it; dirty rectangles, capture and hover state are only touched under it.
// - The queue's reference count lets a drain survive the interface being
//   destroyed inside a message: the drain sees the count fall to 1 and stops.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/interval_timer.h"
#include "base/lock.h"
#include "base/lockfree_queue.h"
#include "base/notify_event.h"
#include "base/property.h"
#include "gui/control.h"
#include "gui/device_backing.h"

namespace gui {

class Bitmap;
class BitmapResourceList;
class OpenSaveDialog;
class PopupMenu;
class RootControl;
class SelectFolderDialog;
class Text;
class TextEditor;
class Timer;
class UserInterface;

// The calling thread's id as the toolkit compares it with `uiThreadId`.
uint32_t currentThreadId();

class UserInterfaceListener {
public:
    virtual void filesDropped(Point p, const std::string& path) = 0;
    virtual void message(int32_t a, int32_t b) = 0;
    virtual void hintTextChanged(const std::string& text) = 0;

protected:
    ~UserInterfaceListener() = default;
};

class UIMessageQueue {
public:
    // Item {a, b} that makes a drainer run the lane's deferred calls.
    static constexpr int32_t kWakeUp = -0x10000;

    explicit UIMessageQueue(UserInterface* ui);

    // Pops the lane until it is empty; stops when the interface has let go.
    static void drain(UIMessageQueue* queue, int32_t lane, int32_t list);
    // What the window layer's heartbeat does on the interface thread.
    static void heartbeat(UIMessageQueue* queue);
    void dispatchMessage(int32_t a, int32_t b);
    // Any thread: an application message {a, b} into lane 0 (A) or 1 (B),
    // handed to the listeners' `message` by the lane's drain. Takes only
    // nodes the lane already has (no lock, no allocation); false when they
    // are all in use. `a` must not be kWakeUp.
    bool post(int32_t lane, int32_t a, int32_t b);
    void addReference();
    // Frees the queue at 0.
    static void release(UIMessageQueue* queue);

    LockFreeQueue<QueueMessage> laneB;
    std::vector<UserInterfaceListener*> listeners;
    LockFreeQueue<QueueMessage> laneA;
    std::atomic<int32_t> referenceCount{1};
    UserInterface* userInterface;
};

class UserInterface : public PropertyOwner, public DeviceBacking::BackingScaleListener {
public:
    using Listener = UserInterfaceListener;

    class MouseHook {
    public:
        // False consumes the press.
        virtual bool filterMousePress(int32_t button, Point p, int32_t flags) = 0;

    protected:
        ~MouseHook() = default;
    };

    // The factory of platform objects and the platform services. The caller
    // owns what a create operation returns. A delegate without a platform
    // behind it (a windowless interface) answers null, empty or nothing.
    class PlatformDelegate {
    public:
        virtual ~PlatformDelegate() = default;
        virtual OpenSaveDialog* createOpenSaveDialog() { return nullptr; }
        virtual PopupMenu* createPopupMenu() { return nullptr; }
        virtual SelectFolderDialog* createSelectFolderDialog() { return nullptr; }
        virtual Text* createText() { return nullptr; }
        virtual TextEditor* createTextEditor() { return nullptr; }
        // Logical units.
        virtual Point availableScreenSize() { return {}; }
        // UTF-8.
        virtual std::string clipboardText() { return {}; }
        virtual int32_t doubleClickDistance() = 0;
        virtual int32_t doubleClickTime() = 0;
        virtual void setClipboardText(const std::string&) {}
        // flags: bit 0 notice, bit 1 OK and Cancel; `onOk` runs after OK.
        virtual void showMessageBox(const std::string&, int32_t, const std::string&, std::function<void()>) {}
    };

    struct DeferredCall {
        Component* target;
        int32_t a;
        int32_t b;
    };

    static constexpr int32_t kHintDelay = 1500;
    static constexpr int32_t kLongPressDelay = 800;

    // `bitmaps` null makes a list of its own; otherwise one reference of it is
    // taken over. `delegate` and `clockTimer` are owned; a null clock is the
    // platform's interval timer.
    UserInterface(BitmapResourceList* bitmaps, uint32_t uiThread, PlatformDelegate* delegate,
                  IntervalTimer* clockTimer = nullptr);
    UserInterface(const UserInterface&) = delete;
    UserInterface& operator=(const UserInterface&) = delete;

    void propertyChanged(AbstractProperty* property) override;
    virtual ~UserInterface();
    virtual Timer* createTimer() = 0;
    virtual void* nativeWindow() = 0;
    virtual RootControl* rootControl() = 0;
    virtual bool isActiveWindow() = 0;
    virtual std::string modifierName(int32_t modifier);
    // Every widget's millisecond clock comes from here (the caller owns it),
    // so that a windowless interface can hand out clocks of its own.
    virtual IntervalTimer* createIntervalTimer();

    // DeviceBacking::BackingScaleListener
    void backingScaleChanged() override;

    bool postDeferredCall(Component* target, int32_t a, int32_t b, int32_t list);
    void setHintText(const std::string& text);
    // Milliseconds from a hint text to its report; also for a timer already made.
    void setHintDelay(int32_t ms);
    void setLongPress(bool start);
    void fireFrameTimers();
    void setBackgroundImage(const std::string& name);
    Bitmap* backgroundBitmap();

    bool isUIThread() const { return currentThreadId() == uiThreadId; }
    // Takes the first record of a list; false when it is empty.
    bool takeDeferredCall(int32_t list, DeferredCall& call);
    void removeDeferredCalls(Component* target);
    void removeComponent(Component* component);
    std::size_t pendingDeferredCalls(int32_t list);

    Property<bool> acceptFiles;
    NotifyEvent clipboardChanged;
    NotifyEvent heartbeat;
    NotifyEvent backingScaleChangedEvent;
    Property<bool> frameDriven;
    Bitmap* background = nullptr;
    BitmapResourceList* bitmapList = nullptr;
    std::vector<Component*> components;
    std::string hintTextValue;
    bool destroying = false;
    DeviceBacking deviceBacking;
    UIMessageQueue* messageQueue = nullptr;
    Bitmap* defaultBitmap = nullptr;
    Timer* hintTimer = nullptr;
    int32_t hintDelay = kHintDelay;
    MouseHook* mouseHook = nullptr;
    PlatformDelegate* platformDelegate = nullptr;
    int32_t pointerMotionState = 0;
    IntervalTimer* clock = nullptr;
    std::vector<Timer*> frameTimers;
    Timer* longPressTimer = nullptr;
    std::vector<DeferredCall> deferredCalls[2];
    uint32_t uiThreadId;
    float backingScale = 1.0f;
    // Gate of hint changes by setHintText and hovering (a running hint timer
    // still fires); `ready` is set once the interface is fully built.
    bool hintUpdatesEnabled = true;
    bool ready = false;

private:
    void hintTick(void* sender);
    void longPressTick(void* sender);
    void tellHint(const std::string& text);
    LockedObject deferredLock;
};

} // namespace gui
