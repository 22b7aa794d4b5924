// The showing side of instance hosting: the services every shown interface
// uses (the showing root's lock, pooled timers, mouse capture, scale, hint
// text, panel requests) and the two full-window surfaces on which shown
// interfaces draw their overlays (layer 1) and popups (layer 2) above the
// showing window's own controls.
//
// Threads: everything runs on the showing window's threads. Input, the
// heartbeat, setters, timers, capture and panel requests come on its
// interface thread; frame updates and painting come on its frame source (the
// interface thread or the render thread) under the showing root's lock.
// `lock`/`unlock` count the showing root's lock depth only on the interface
// thread, and there the lock is taken before the depth rises; on any other
// thread they only enter and leave the re-entrant lock. `suspendLock` and
// `resumeLock` belong to the interface thread (modal loops).
#pragma once

#include <cstdint>
#include <vector>

#include "base/notify_event.h"
#include "base/property.h"
#include "gui/canvas.h"
#include "gui/control.h"
#include "plugin-ui/instance-hosting/instance_interface.h"

class GenericPluginInterfaceBase;
class GenericPluginInstanceInterfaceProxy;

namespace gui {
class RootControl;
class Timer;
} // namespace gui

class GenericPluginInstanceInterfaceHost : public gui::Component, public IGenericPluginInstanceInterfaceHost {
public:
    // A full-window layer over the showing root: layer 1 draws the shown
    // interfaces' overlays and never takes the pointer; layer 2 draws their
    // popups and takes the pointer exactly where one of them has content.
    class TopLevelSurface : public gui::Control {
    public:
        TopLevelSurface(GenericPluginInstanceInterfaceHost* owner, int32_t surfaceLayer);
        ~TopLevelSurface() override;
        int32_t alphaAt(gui::Point p) override;
        bool keyPressed(int32_t key, int32_t character, int32_t flags) override;
        void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
        void mouseEntered() override;
        bool scrollGesture(int32_t device, int32_t phase, gui::Point p, int32_t flags, gui::Point wheelDelta,
                           gui::Point scrollDelta, float zoom) override;
        void mouseExited() override;
        void mouseMoved(gui::Point p, int32_t flags) override;
        void mouseUp(int32_t button, gui::Point p, int32_t flags) override;
        void paint(gui::Canvas* canvas) override;
        void touchEvent(gui::TouchEvent& touch, gui::Point p) override;

        GenericPluginInstanceInterfaceHost* host;
        int32_t layer;
        GenericPluginInstanceInterfaceProxy* hoveredProxy = nullptr;
    };

    // Places both surfaces over the showing root (the showing interface's
    // user interface must have its root).
    explicit GenericPluginInstanceInterfaceHost(GenericPluginInterfaceBase* showing);

    // ---- gui::Component
    void propertyChanged(AbstractProperty* property) override;
    // Deletes the pooled timers; deletes no proxy (the owner deletes them first).
    ~GenericPluginInstanceInterfaceHost() override;
    void deferredCall(int32_t a, int32_t b) override;
    void componentUnlinked(Component* other) override;

    // ---- IGenericPluginInstanceInterfaceHost
    void lock() override;
    void unlock() override;
    void requestPanel(IGenericPluginInstanceInterface* requester, float extent, gui::Direction& direction) override;
    int32_t suspendLock() override;
    void setMouseCapture(IGenericPluginInstanceInterface* capturing) override;
    void releaseTimer(void* timer) override;
    int32_t releasePanel() override;
    void resumeLock(int32_t depth) override;
    void backingScale(float& systemScale, float& effectiveScale) override;
    void* nativeWindow() override;
    uint32_t uiThreadId() override;
    bool isActive() override;
    void* acquireTimer(int32_t intervalMs, ICallback* target, intptr_t context) override;
    void setHintText(const char* text) override;

    gui::RootControl* showingRoot() const;
    // True once the showing interface is being torn down.
    bool showingInterfaceDying() const;
    // The first proxy showing `shown`, or null.
    GenericPluginInstanceInterfaceProxy* proxyShowing(IGenericPluginInstanceInterface* shown) const;
    // A proxy going away: no surface or panel request keeps pointing at it.
    void forgetProxy(GenericPluginInstanceInterfaceProxy* proxy);

    Property<gui::Direction> panelDirection;
    NotifyEvent panelRequested;
    NotifyEvent panelReleased;
    GenericPluginInterfaceBase* showingInterface;
    IGenericPluginInstanceInterface* panelRequester = nullptr;
    float panelExtent = 0.0f;
    std::vector<GenericPluginInstanceInterfaceProxy*> proxies;
    TopLevelSurface lowerSurface;
    std::vector<gui::Timer*> timerPool;
    TopLevelSurface upperSurface;
};
