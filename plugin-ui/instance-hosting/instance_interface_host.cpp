/*
 * Connects shown interfaces with the window that shows them. In one direction the host turns their
 * requests for lock, timers, mouse capture, hints and panel room into calls on the showing
 * interface and its root control. In the other, two surfaces over the whole root paint each
 * proxy's layers 1 and 2, and the upper one also takes input. A hit test picks the proxy under the
 * pointer, and the input handlers then forward to that proxy until the pointer leaves or the proxy
 * is forgotten. Surfaces and host share the proxy list.
 */
#include "plugin-ui/instance-hosting/instance_interface_host.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "gui/device_backing.h"
#include "gui/root_control.h"
#include "gui/timer.h"
#include "gui/user_interface.h"
#include "plugin-ui/generic_plugin_interface_base.h"
#include "plugin-ui/instance-hosting/instance_interface_proxy.h"

namespace {

constexpr int32_t kHostAllAnchors =
    gui::Control::AnchorLeft | gui::Control::AnchorTop | gui::Control::AnchorRight | gui::Control::AnchorBottom;

// A pooled timer's tick: the shown interface's callback with its context.
struct HostedTimerTick {
    // Not owned: the target has to outlive the handler that holds this record, which is dropped in
    // releaseTimer.
    ICallback* target;
    intptr_t context;
    void operator()(void*) const { target->callback(context); }
};

} // namespace

// ---- TopLevelSurface

GenericPluginInstanceInterfaceHost::TopLevelSurface::TopLevelSurface(GenericPluginInstanceInterfaceHost* owner,
                                                                     int32_t surfaceLayer)
    : gui::Control(owner->showingInterface->ui), host(owner), layer(surfaceLayer) {
    gui::RootControl* root = owner->showingRoot();
    // Without a root the surface stays without parent, bounds and anchors.
    if (!root) return;
    parent.set(root);
    const gui::Rect& area = root->local();
    // Placed at 0, 0 with the root's size, so a point in the surface is also a point in the root.
    // That is why the handlers below pass `p` on unchanged.
    setBounds(0.0f, 0.0f, area.width(), area.height());
    anchors.assign(kHostAllAnchors);
}

GenericPluginInstanceInterfaceHost::TopLevelSurface::~TopLevelSurface() = default;

// Doubles as the hit test and the choice of input target: a hit stores the proxy that the later
// key, mouse, wheel and touch calls go to. The first proxy in list order whose layer 2 reports a
// hit wins.
int32_t GenericPluginInstanceInterfaceHost::TopLevelSurface::alphaAt(gui::Point p) {
    // The lower surface only paints; it reports no hit and so selects no proxy.
    if (layer == 1) return 0;
    for (GenericPluginInstanceInterfaceProxy* proxy : host->proxies) {
        if (proxy->hosted && proxy->hosted->hitTest(2, p)) {
            hoveredProxy = proxy;
            return 255;
        }
    }
    // A miss leaves hoveredProxy as it was, so mouseExited still knows which proxy to notify.
    return 0;
}

bool GenericPluginInstanceInterfaceHost::TopLevelSurface::keyPressed(int32_t key, int32_t character, int32_t flags) {
    if (!hoveredProxy || !hoveredProxy->hosted) return false;
    return hoveredProxy->hosted->keyEvent(key, character, flags);
}

void GenericPluginInstanceInterfaceHost::TopLevelSurface::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    if (!hoveredProxy || !hoveredProxy->hosted) return;
    // Set before the event goes on, so the proxy already counts as pressed while the shown
    // interface handles it.
    hoveredProxy->pressed = true;
    hoveredProxy->hosted->mouseEvent(0, button, p, flags);
}

void GenericPluginInstanceInterfaceHost::TopLevelSurface::mouseEntered() {
    if (hoveredProxy) {
        // Counterpart of mouseExited, which starts this timer: entering the popup stops a leave
        // that is still pending. A proxy may have no leave timer.
        if (hoveredProxy->leaveTimer) hoveredProxy->leaveTimer->running.assign(false);
        hoveredProxy->topLevelEntered.notify(hoveredProxy);
    }
    gui::Control::mouseEntered();
}

bool GenericPluginInstanceInterfaceHost::TopLevelSurface::scrollGesture(int32_t device, int32_t phase, gui::Point p,
                                                                        int32_t flags, gui::Point wheelDelta,
                                                                        gui::Point scrollDelta, float zoom) {
    if (!hoveredProxy || !hoveredProxy->hosted) return false;
    return hoveredProxy->hosted->wheelEvent(device, phase, p, flags, wheelDelta, scrollDelta, zoom);
}

void GenericPluginInstanceInterfaceHost::TopLevelSurface::mouseExited() {
    if (GenericPluginInstanceInterfaceProxy* proxy = hoveredProxy) {
        // Cleared before the notification, so its handlers no longer find a hovered proxy here.
        // Input is dropped from now on until alphaAt reports another hit.
        hoveredProxy = nullptr;
        if (proxy->leaveTimer) proxy->leaveTimer->running.assign(true);
        proxy->topLevelExited.notify(proxy);
    }
    gui::Control::mouseExited();
}

void GenericPluginInstanceInterfaceHost::TopLevelSurface::mouseMoved(gui::Point p, int32_t flags) {
    if (hoveredProxy && hoveredProxy->hosted) hoveredProxy->hosted->mouseEvent(1, 0, p, flags);
}

void GenericPluginInstanceInterfaceHost::TopLevelSurface::mouseUp(int32_t button, gui::Point p, int32_t flags) {
    if (!hoveredProxy || !hoveredProxy->hosted) return;
    // The order matters: the flag falls first, then the bounds are updated, and only then does the
    // shown interface see the release.
    hoveredProxy->pressed = false;
    hoveredProxy->updateContentBounds();
    hoveredProxy->hosted->mouseEvent(2, button, p, flags);
}

void GenericPluginInstanceInterfaceHost::TopLevelSurface::paint(gui::Canvas* canvas) {
    const gui::Rect area = local().translated(rootOffset());
    for (GenericPluginInstanceInterfaceProxy* proxy : host->proxies) {
        if (!proxy->hosted) continue;
        // Clip and origin are set again for each proxy, because the previous draw may have changed
        // them. The zero origin makes the shown interface draw in root coordinates.
        canvas->clip.assign(area);
        canvas->origin.assign(gui::Point());
        proxy->hosted->draw(canvas, layer);
    }
}

void GenericPluginInstanceInterfaceHost::TopLevelSurface::touchEvent(gui::TouchEvent& touch, gui::Point p) {
    if (!hoveredProxy || !hoveredProxy->hosted) return;
    // Phase 0 sets the flag, 2 and 3 clear it, and any other phase, such as 1, leaves it
    // unchanged.
    if (touch.phase == 0)
        hoveredProxy->pressed = true;
    else if (touch.phase == 2 || touch.phase == 3)
        hoveredProxy->pressed = false;
    hoveredProxy->updateContentBounds();
    hoveredProxy->hosted->touchEvent(touch, p);
}

// ---- GenericPluginInstanceInterfaceHost

GenericPluginInstanceInterfaceHost::GenericPluginInstanceInterfaceHost(GenericPluginInterfaceBase* showing)
    : gui::Component(showing->ui),
      panelDirection(gui::Direction::RightToLeft),
      showingInterface(showing),
      lowerSurface(this, 1),
      upperSurface(this, 2) {}

// The pool holds just the stopped timers that releaseTimer put back, and those are deleted here.
GenericPluginInstanceInterfaceHost::~GenericPluginInstanceInterfaceHost() {
    for (gui::Timer* timer : timerPool) delete timer;
    timerPool.clear();
}

void GenericPluginInstanceInterfaceHost::propertyChanged(AbstractProperty*) {}
void GenericPluginInstanceInterfaceHost::deferredCall(int32_t, int32_t) {}
void GenericPluginInstanceInterfaceHost::componentUnlinked(Component*) {}

gui::RootControl* GenericPluginInstanceInterfaceHost::showingRoot() const {
    gui::UserInterface* ui = showingInterface->ui;
    return ui ? ui->rootControl() : nullptr;
}

// A missing user interface counts as dying, so callers may use showingInterface->ui once this
// returned false.
bool GenericPluginInstanceInterfaceHost::showingInterfaceDying() const {
    gui::UserInterface* ui = showingInterface->ui;
    return !ui || ui->destroying;
}

// Does nothing while the showing interface is dying. Each lock needs its unlock on the same
// thread, since the thread decides between the counted and the plain lock, and the two must not be
// mixed.
void GenericPluginInstanceInterfaceHost::lock() {
    if (showingInterfaceDying()) return;
    gui::RootControl* root = showingRoot();
    if (!root) return;
    if (showingInterface->ui->isUIThread())
        root->lockCounted();
    else
        root->lock();
}

void GenericPluginInstanceInterfaceHost::unlock() {
    if (showingInterfaceDying()) return;
    gui::RootControl* root = showingRoot();
    if (!root) return;
    if (showingInterface->ui->isUIThread())
        root->unlockCounted();
    else
        root->unlock();
}

void GenericPluginInstanceInterfaceHost::requestPanel(IGenericPluginInstanceInterface* requester, float extent,
                                                      gui::Direction& direction) {
    panelRequester = requester;
    panelExtent = extent;
    panelDirection.assign(direction);
    panelRequested.notify(this);
    // The property carries the answer: a listener of panelRequested may assign another direction,
    // which the requester gets back. If it asks for RightToLeft and nobody changes that,
    // RightToLeft returns.
    direction = panelDirection.get();
}

// The result belongs in the matching resumeLock call, which restores that depth; without a root it
// is 0.
int32_t GenericPluginInstanceInterfaceHost::suspendLock() {
    assert(showingInterfaceDying() || showingInterface->ui->isUIThread());
    gui::RootControl* root = showingRoot();
    return root ? root->suspendLock() : 0;
}

void GenericPluginInstanceInterfaceHost::setMouseCapture(IGenericPluginInstanceInterface* capturing) {
    gui::RootControl* root = showingRoot();
    if (!root) return;
    if (!capturing) {
        // An interface lets go of its own capture only: a drag that another
        // control of the showing window holds (the list's minimap) goes on.
        gui::Control* held = root->captureControl();
        if (held && std::find(proxies.begin(), proxies.end(), held) != proxies.end()) root->setMouseCapture(nullptr);
        return;
    }
    GenericPluginInstanceInterfaceProxy* proxy = proxyShowing(capturing);
    // An interface without a proxy here is ignored, and so is one whose proxy already reports a
    // capture.
    if (!proxy || proxy->capture() != 0) return;
    root->setMouseCapture(proxy);
    proxy->setCaptureState(1);
}

void GenericPluginInstanceInterfaceHost::releaseTimer(void* handle) {
    // The cast is valid only for handles from acquireTimer, which hands out a gui::Timer pointer
    // as void*.
    auto* timer = static_cast<gui::Timer*>(handle);
    if (!timer) return;
    timer->running.assign(false);
    // A stopped pooled timer must not call back into an interface that may
    // be gone by the time the timer is handed out again.
    timer->tick.setHandler(nullptr);
    timerPool.push_back(timer);
}

int32_t GenericPluginInstanceInterfaceHost::releasePanel() {
    // Listeners are told first, while panelRequester and panelExtent still describe the panel
    // being released.
    panelReleased.notify(this);
    panelRequester = nullptr;
    panelExtent = 0.0f;
    return 0;
}

void GenericPluginInstanceInterfaceHost::resumeLock(int32_t depth) {
    gui::RootControl* root = showingRoot();
    if (root) root->resumeLock(depth);
}

void GenericPluginInstanceInterfaceHost::backingScale(float& systemScale, float& effectiveScale) {
    const gui::DeviceBacking& backing = showingInterface->ui->deviceBacking;
    systemScale = gui::DeviceBacking::stepFactor(backing.systemStep());
    effectiveScale = backing.scale();
}

void* GenericPluginInstanceInterfaceHost::nativeWindow() { return showingInterface->ui->nativeWindow(); }

uint32_t GenericPluginInstanceInterfaceHost::uiThreadId() { return showingInterface->ui->uiThreadId; }

bool GenericPluginInstanceInterfaceHost::isActive() { return showingInterface->ui->isActiveWindow(); }

void* GenericPluginInstanceInterfaceHost::acquireTimer(int32_t intervalMs, ICallback* target, intptr_t context) {
    gui::Timer* timer = nullptr;
    if (!timerPool.empty()) {
        // The timer released last is reused first; a new one is created only when the pool is
        // empty.
        timer = timerPool.back();
        timerPool.pop_back();
    } else {
        timer = showingInterface->ui->createTimer();
        if (!timer) return nullptr;
    }
    if (target)
        timer->tick.setHandler(new NotifyEvent::HandlerImplFunc<HostedTimerTick>(HostedTimerTick{target, context}));
    else
        timer->tick.setHandler(nullptr);
    // Set before the timer runs, so a reused timer does not start with its previous user's
    // interval.
    timer->interval.assign(intervalMs);
    timer->running.assign(true);
    return timer;
}

void GenericPluginInstanceInterfaceHost::setHintText(const char* text) {
    // A null text becomes an empty one, as std::string must not be built from a null pointer.
    showingInterface->hintTextChanged(std::string(text ? text : ""));
}

GenericPluginInstanceInterfaceProxy* GenericPluginInstanceInterfaceHost::proxyShowing(
    IGenericPluginInstanceInterface* shown) const {
    if (!shown) return nullptr;
    for (GenericPluginInstanceInterfaceProxy* proxy : proxies)
        if (proxy->hosted == shown) return proxy;
    return nullptr;
}

// Removes every pointer the host and its surfaces keep to this proxy, so that no later input or
// paint reaches it. Call it while `hosted` is still set, because the panel requester is recognised
// by that pointer.
void GenericPluginInstanceInterfaceHost::forgetProxy(GenericPluginInstanceInterfaceProxy* proxy) {
    proxies.erase(std::remove(proxies.begin(), proxies.end(), proxy), proxies.end());
    if (lowerSurface.hoveredProxy == proxy) lowerSurface.hoveredProxy = nullptr;
    if (upperSurface.hoveredProxy == proxy) upperSurface.hoveredProxy = nullptr;
    if (proxy->hosted && panelRequester == proxy->hosted) panelRequester = nullptr;
}
