/*
 * Shows another instance's interface inside a control by forwarding painting, input and property
 * changes to `hosted`, which the constructor obtains. That pointer doubles as the on/off state: it
 * is set once, cleared only in the destructor, and while it is null the forwarding methods do
 * nothing or return a neutral value. Resize, heartbeat, animation and timer callbacks are
 * connected only once it is set, and the destructor takes them down before it releases the shown
 * interface. Press, move, release, wheel and touch points are shifted by the root offset on the
 * way out; dirty areas come back through `tick`.
 */
#include "plugin-ui/instance-hosting/instance_interface_proxy.h"

#include <cassert>

#include "base/module.h"
#include "framework/plugin_instance.h"
#include "gui/animation.h"
#include "gui/canvas.h"
#include "gui/root_control.h"
#include "gui/timer.h"
#include "gui/user_interface.h"
#include "plugin-ui/generic_plugin_interface_base.h"
#include "plugin-ui/instance-hosting/instance_interface_host.h"

GenericPluginInstanceInterfaceProxy::GenericPluginInstanceInterfaceProxy(GenericPluginInstanceInterfaceHost* owner,
                                                                         IGenericPluginInstance* instance)
    : GenericPluginInstanceInterfaceControl(owner->showingInterface), host(owner) {
    // A null instance and a refused creation both end as a null `hosted`, so the rest of the class
    // has a single case to test.
    hosted = instance ? instance->createInstanceInterface(static_cast<IGenericPluginInstanceInterfaceHost*>(owner))
                      : nullptr;
    // The instance may have gone between enumeration and creation: nothing
    // to show, so nothing is registered anywhere.
    if (!hosted) return;
    host->proxies.push_back(this);
    gui::UserInterface* ui = host->showingInterface->ui;
    // Sends size and full-screen state once by hand, since the handler added below only reports
    // later resizes.
    synchroniseRoot();
    if (gui::RootControl* root = ui->rootControl())
        root->resizedEvent.addHandler(new NotifyEvent::HandlerImpl0<GenericPluginInstanceInterfaceProxy>(
            this, &GenericPluginInstanceInterfaceProxy::showingRootResized));
    ui->heartbeat.addHandler(new NotifyEvent::HandlerImpl0<GenericPluginInstanceInterfaceProxy>(
        this, &GenericPluginInstanceInterfaceProxy::showingHeartbeat));
    if (gui::Animator* animator = host->showingInterface->animator) animator->addObject(this);
    // Created only when something is shown, and possibly null even then, so each use of
    // `leaveTimer` tests it first.
    leaveTimer = ui->createTimer();
    if (leaveTimer) {
        leaveTimer->interval.assign(kLeaveDelay);
        leaveTimer->tick.setHandler(new NotifyEvent::HandlerImpl0<GenericPluginInstanceInterfaceProxy>(
            this, &GenericPluginInstanceInterfaceProxy::leaveTick));
    }
}

GenericPluginInstanceInterfaceProxy::~GenericPluginInstanceInterfaceProxy() {
    // The timer goes first, so no late `leaveTick` can reach the shown interface while it is being
    // taken down.
    delete leaveTimer;
    leaveTimer = nullptr;
    if (hosted) {
        // Off the animator before the release, because `tick` calls straight into `hosted`.
        if (gui::Animator* animator = host->showingInterface->animator) animator->stopAnimation(this);
        gui::UserInterface* ui = host->showingInterface->ui;
        // A user interface that is absent or already being destroyed is not touched; otherwise the
        // handlers are removed by the same object and method pair the constructor added.
        if (ui && !ui->destroying) {
            ui->heartbeat.removeHandler(this, &GenericPluginInstanceInterfaceProxy::showingHeartbeat);
            if (gui::RootControl* root = ui->rootControl())
                root->resizedEvent.removeHandler(this, &GenericPluginInstanceInterfaceProxy::showingRootResized);
        }
        IGenericPluginInstanceInterface* shown = hosted;
        // The surfaces and the panel request stop pointing at this proxy
        // before the shown interface is gone.
        host->forgetProxy(this);
        // Cleared before the release, so a call that comes back into this proxy meanwhile finds
        // nothing shown; the local `shown` carries the pointer to its end.
        hosted = nullptr;
        // The shown module keeps its code loaded until the release returned.
        releaseModule(shown->release());
    }
}

void GenericPluginInstanceInterfaceProxy::showingRootResized(void*) { synchroniseRoot(); }

void GenericPluginInstanceInterfaceProxy::showingHeartbeat(void*) {
    if (hosted) hosted->heartbeat();
}

// Stopping the timer makes it one-shot: one exit yields one message. Event kind 3 is the leave,
// next to 0 for press, 1 for move and 2 for release; it carries no real position, only a default
// point.
void GenericPluginInstanceInterfaceProxy::leaveTick(void*) {
    if (leaveTimer) leaveTimer->running.assign(false);
    if (hosted) hosted->mouseEvent(3, 0, gui::Point(), 0);
}

void GenericPluginInstanceInterfaceProxy::synchroniseRoot() {
    if (!hosted) return;
    gui::RootControl* root = host->showingRoot();
    if (!root) return;
    const gui::Rect& area = root->local();
    hosted->setRootSize(area.width(), area.height());
    hosted->setFullScreen(root->fullScreen.get());
}

// With a root offset of (200, 80), the local point (10, 5) becomes (210, 85).
gui::Point GenericPluginInstanceInterfaceProxy::toRootPoint(gui::Point local) { return local + rootOffset(); }

// Works the position out afresh from the current root offset, so callers run it just before the
// shown side needs it (painting, release, touch) instead of tracking moves of the proxy.
void GenericPluginInstanceInterfaceProxy::updateContentBounds() {
    if (hosted) hosted->setContentBounds(this->local().translated(rootOffset()));
}

// Passes on the one property that changed. The constructor sends none of these values, so the
// shown side hears of one only through a change made after `hosted` is set.
void GenericPluginInstanceInterfaceProxy::propertyChanged(AbstractProperty* property) {
    GenericPluginInstanceInterfaceControl::propertyChanged(property);
    if (!hosted) return;
    if (property == &instanceColour)
        hosted->setInstanceColour(instanceColour.get());
    else if (property == &headerOpacity)
        hosted->setHeaderOpacity(headerOpacity.get());
    else if (property == &contentInsets)
        hosted->setContentInsets(contentInsets.get());
    else if (property == &instanceLayout)
        hosted->setLayout(instanceLayout.get());
    else if (property == &auxiliaryValue)
        hosted->setAuxiliaryValue(auxiliaryValue.get());
    else if (property == &referenceInstance)
        hosted->setReferenceInstance(referenceInstance.get());
}

int32_t GenericPluginInstanceInterfaceProxy::alphaAt(gui::Point p) { return hosted && hosted->hitTest(0, p) ? 255 : 0; }

bool GenericPluginInstanceInterfaceProxy::keyPressed(int32_t key, int32_t character, int32_t flags) {
    return hosted ? hosted->keyEvent(key, character, flags) : false;
}

void GenericPluginInstanceInterfaceProxy::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    if (hosted) {
        assert(userInterface->isUIThread());
        // Set before forwarding, so the flag already holds if the shown side calls back during the
        // press.
        pressed = true;
        hosted->mouseEvent(0, button, toRootPoint(p), flags);
    }
    GenericPluginInstanceInterfaceControl::mouseDown(button, p, flags);
}

bool GenericPluginInstanceInterfaceProxy::scrollGesture(int32_t device, int32_t phase, gui::Point p, int32_t flags,
                                                        gui::Point wheelDelta, gui::Point scrollDelta, float zoom) {
    if (!hosted) return false;
    return hosted->wheelEvent(device, phase, toRootPoint(p), flags, wheelDelta, scrollDelta, zoom);
}

void GenericPluginInstanceInterfaceProxy::mouseExited() {
    // Only starts the wait. If the pointer is back after 30 ms, `mouseMoved` stops the timer and
    // the shown interface never hears of the exit; after the full 50 ms `leaveTick` reports it.
    if (leaveTimer) leaveTimer->running.assign(true);
    mouseExitedEvent.notify(this);
}

void GenericPluginInstanceInterfaceProxy::mouseMoved(gui::Point p, int32_t flags) {
    if (hosted) {
        // Cancels a pending leave first, otherwise it would arrive after this move and end the
        // hover while the pointer is still inside.
        if (leaveTimer) leaveTimer->running.assign(false);
        hosted->mouseEvent(1, 0, toRootPoint(p), flags);
    }
    GenericPluginInstanceInterfaceControl::mouseMoved(p, flags);
}

void GenericPluginInstanceInterfaceProxy::mouseUp(int32_t button, gui::Point p, int32_t flags) {
    if (hosted) {
        assert(userInterface->isUIThread());
        pressed = false;
        // The proxy may have moved since the last paint; refreshing the bounds first lets the
        // shown side judge the release against the current position.
        updateContentBounds();
        hosted->mouseEvent(2, button, toRootPoint(p), flags);
    }
    GenericPluginInstanceInterfaceControl::mouseUp(button, p, flags);
}

void GenericPluginInstanceInterfaceProxy::backingScaleChanged() {
    if (hosted) hosted->updateBackingScale();
}

void GenericPluginInstanceInterfaceProxy::paint(gui::Canvas* canvas) {
    if (!hosted) return;
    // Must precede `draw`, which is given no position and relies on the bounds set here.
    updateContentBounds();
    hosted->draw(canvas, 0);
}

void GenericPluginInstanceInterfaceProxy::touchEvent(gui::TouchEvent& touch, gui::Point p) {
    if (!hosted) return;
    // Phase 0 begins a press and phases 2 and 3 end it; any other phase leaves `pressed` as it
    // was, so it stays true in the middle of a touch.
    if (touch.phase == 0)
        pressed = true;
    else if (touch.phase == 2 || touch.phase == 3)
        pressed = false;
    updateContentBounds();
    hosted->touchEvent(touch, toRootPoint(p));
}

SpectrumSource* GenericPluginInstanceInterfaceProxy::spectrumMeasurement() {
    return hosted ? hosted->spectrumMeasurement() : nullptr;
}

// With nothing shown, -1 is the same answer the base control gives.
float GenericPluginInstanceInterfaceProxy::headerParameterValue() {
    return hosted ? hosted->headerParameterValue() : -1.0f;
}

bool GenericPluginInstanceInterfaceProxy::cancelAction(int32_t kind) {
    return hosted ? hosted->cancelAction(kind) : false;
}

void GenericPluginInstanceInterfaceProxy::setAnalyzerResolution(int32_t fftSize, double fallTime, double tilt) {
    if (hosted) hosted->setAnalyzerResolution(fftSize, fallTime, tilt);
}

void GenericPluginInstanceInterfaceProxy::setCollisionReference(SpectrumSource* reference, gui::Color colour) {
    if (hosted) hosted->setCollisionReference(reference, colour);
}

void GenericPluginInstanceInterfaceProxy::tick() {
    if (!hosted) return;
    // The frame update runs first, so that the changes it makes are part of the area taken next
    // and not one frame late.
    hosted->frameUpdate();
    const gui::Rect dirty = hosted->takeDirtyRect();
    if (dirty.isEmpty()) return;
    // The area is neither shifted nor clipped to the proxy: it must already be in showing-root
    // coordinates, and may lie outside this control.
    if (gui::RootControl* root = host->showingRoot()) root->invalidate(dirty);
}
