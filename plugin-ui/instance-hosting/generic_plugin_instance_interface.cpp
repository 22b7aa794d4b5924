/*
 * Runs one plug-in instance's editor inside a window that belongs to a host, which passes in
 * input, frames, drawing and settings. Operations that reach the controls take the object's lock,
 * return early once the plug-in has ended, and then forward to the instance root or to
 * contentControl. The plug-in's end reports through pluginEnded, which clears attached under the
 * same lock, so an operation already running finishes first. frameUpdate delivers messages, fires
 * timers and refreshes the controls after parameter changes, while draw paints the tree in
 * separate layers. The host ends the object's life with release.
 */
#include "plugin-ui/instance-hosting/generic_plugin_instance_interface.h"

#include <cassert>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "base/module.h"
#include "gui/animation.h"
#include "gui/canvas.h"
#include "gui/device_backing.h"

namespace {

// Steps 1-3 of construction, before the interface base exists: the user
// interface on the host's shared bitmaps, with its root and layer marker.
InstanceUserInterface* makeInstanceUserInterface(IGenericPluginInstanceInterfaceHost* host) {
    // Everything comes from the host argument, because this runs while the base's constructor
    // arguments are evaluated and no member exists yet. The base takes ownership of the returned
    // interface.
    const uint32_t thread = host->uiThreadId();
    auto* ui = new InstanceUserInterface(InstanceBitmapResourceList::acquire(host), thread, host);
    ui->root = new InstanceRootControl(ui, nullptr, nullptr);
    return ui;
}

// Input and edits of another instance come from the one GUI thread that runs
// every editor of the process; debug builds check it.
void checkGuiThread([[maybe_unused]] const gui::UserInterface* ui) { assert(ui->isUIThread()); }

// A content side this close to 0 counts as 0 (no clip).
constexpr float kEdgeTolerance = 0.001f;

} // namespace

// The base is built first, from the interface made above. Then the root is tied to this object and
// its lock, the scale is set, the module is kept loaded and the lifetime listener is registered.
// The animator comes last, so a failure there has to undo the two registrations before it.
GenericPluginInstanceInterface::GenericPluginInstanceInterface(GenericPlugin* p, IGenericPluginInstanceInterfaceHost* h)
    : GenericPluginInterfaceBase(makeInstanceUserInterface(h), p),
      host(h),
      selfProxy(static_cast<IGenericPluginInstance*>(p), -1) {
    InstanceRootControl* root = instanceRoot();
    root->owner = this;
    root->interfaceLock = static_cast<LockedObject*>(this);
    // The hosted tree lies at the showing root's origin, with its size (set
    // by the showing side).
    applyBackingScale();
    ui->frameDriven.assign(true);
    // Keeps this library loaded while the object lives, even when the host
    // unloads the plug-in; a failure leaves nothing to give back.
    moduleKept = keepModuleLoaded();
    listening = p->addLifetimeListener(this);
    // When the plug-in does not accept the listener, no end would be reported, so the object
    // starts detached and its guarded operations do nothing.
    if (!listening) attached.store(false, std::memory_order_release);
    try {
        auto* a = new gui::Animator(ui);
        setAnimator(a);
        a->running.assign(true);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the listener and the
        // module reference are given back by hand. The base and the members are still destroyed by
        // the language.
        if (attached.load()) p->removeLifetimeListener(this);
        if (moduleKept) releaseModule(currentModuleHandle());
        throw;
    }
}

GenericPluginInstanceInterface::~GenericPluginInstanceInterface() { stopListening(); }

// Ends the listening exactly once: release calls it and the destructor calls it again, and the
// second call returns at the flag. If the plug-in has already ended, attached is false and the
// plug-in is not touched.
void GenericPluginInstanceInterface::stopListening() {
    if (!listening) return;
    listening = false;
    LockedObject::lock();
    if (attached.load(std::memory_order_acquire) && !plugin->removeLifetimeListener(this)) {
        // The plug-in's end has the listener in hand and will call
        // pluginEnded, which needs this lock: wait for it without the lock.
        LockedObject::unlock();
        while (attached.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // pluginEnded clears attached while it still holds the lock, so the loop can finish before
        // that call has let go. Taking the lock again waits for it; without this the object could
        // be destroyed under the other thread's guard.
        LockedObject::lock();
    }
    LockedObject::unlock();
}

// The lock makes the plug-in's end wait for an operation in progress, which may still be using the
// plug-in pointer. The store is also what stopListening waits for.
void GenericPluginInstanceInterface::pluginEnded(GenericPlugin*) {
    ScopedLock guard(static_cast<LockedObject*>(this));
    attached.store(false, std::memory_order_release);
}

// ------------------------------------------------------------- overrides

void GenericPluginInstanceInterface::refreshControls(int32_t index) {
    GenericPluginInterfaceBase::refreshControls(index);
    if (contentControl) contentControl->parameterChanged(index);
}

void GenericPluginInstanceInterface::hintTextChanged(const std::string& text) {
    // The local string keeps the characters alive until the host's call returns.
    const std::string shown = substitutePluginName(text);
    host->setHintText(shown.c_str());
}

// ------------------------------------------------------ hosted operations

void GenericPluginInstanceInterface::frameUpdate() {
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached()) return;
    gui::UIMessageQueue* queue = ui->messageQueue;
    // The extra reference keeps the queue alive through the drain, even if a message handler gives
    // up another reference to it.
    queue->addReference();
    gui::UIMessageQueue::drain(queue, 0, 0);
    gui::UIMessageQueue::release(queue);
    ui->fireFrameTimers();
    const int32_t count = plugin->changeCount();
    // The count tells that something changed, not what, so -1 is passed instead of one index.
    // Going from 5 to 7 costs a single refresh. The count is stored before refreshing, so a change
    // made during the refresh differs again at the next frame.
    if (count != lastChangeCount) {
        lastChangeCount = count;
        refreshControls(-1);
    }
}

void GenericPluginInstanceInterface::heartbeat() {
    checkGuiThread(ui);
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached()) return;
    gui::UIMessageQueue::heartbeat(ui->messageQueue);
}

void GenericPluginInstanceInterface::fileDropped(gui::Point p, const char* path) {
    checkGuiThread(ui);
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached() || !contentControl || !path) return;
    contentControl->loadDroppedFile(p, path);
}

SpectrumSource* GenericPluginInstanceInterface::spectrumMeasurement() {
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached() || !contentControl) return nullptr;
    return contentControl->spectrumMeasurement();
}

// Returns -1 when the plug-in has ended or there is no content control.
float GenericPluginInstanceInterface::headerParameterValue() {
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached() || !contentControl) return -1.0f;
    return contentControl->headerParameterValue();
}

bool GenericPluginInstanceInterface::cancelAction(int32_t kind) {
    checkGuiThread(ui);
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached() || !contentControl) return false;
    return contentControl->cancelAction(kind);
}

// Layer 0 asks the content control alone, with the point taken as it comes, matching draw, which
// puts the content's origin at (0, 0) for that layer. Other layers ask the root, which is also
// handed the content control.
bool GenericPluginInstanceInterface::hitTest(int32_t layer, gui::Point p) {
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached() || !contentControl) return false;
    if (layer == 0) return contentControl->childAt(p) != nullptr;
    return instanceRoot()->childAt(p, contentControl) != nullptr;
}

void GenericPluginInstanceInterface::updateBackingScale() {
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached()) return;
    applyBackingScale();
}

// Takes no lock and does not look at attached, because the constructor calls it before the
// listener is registered; later calls come through updateBackingScale, which does both.
void GenericPluginInstanceInterface::applyBackingScale() {
    float system = 1.0f;
    float effective = 1.0f;
    host->backingScale(system, effective);
    const int32_t s = gui::DeviceBacking::quantize(system);
    const int32_t e = gui::DeviceBacking::quantize(effective);
    gui::DeviceBacking& backing = ui->deviceBacking;
    // The override tables are indexed by the quantized system scale. With a system scale of 2 and
    // an effective scale of 1.5, the entry for 2 receives the quantized 1.5 in both tables. They
    // are filled before setSystemScale, so the new scale finds its entry in place.
    backing.normalOverrides[std::size_t(s)] = e;
    backing.updateScale();
    backing.fullScreenOverrides[std::size_t(s)] = e;
    backing.updateScale();
    backing.setSystemScale(system);
}

// Layer 0 paints the content control, layer 1 the root's children between the content and the
// marker, and other layers those after the marker. For children in the order content, a, marker,
// b, layer 1 draws a and layer 2 draws b.
void GenericPluginInstanceInterface::draw(gui::ICanvas* target, int32_t layer) {
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached() || !contentControl || !target) return;
    gui::Canvas canvas(target);
    canvas.opacity.assign(255);
    canvas.origin.assign(gui::Point(0, 0));
    canvas.clip.assign(gui::Rect(0, 0, 0, 0));
    if (layer == 0) {
        const gui::Rect& r = contentControl->local();
        if (std::fabs(r.left) > kEdgeTolerance || std::fabs(r.top) > kEdgeTolerance ||
            std::fabs(r.right) > kEdgeTolerance || std::fabs(r.bottom) > kEdgeTolerance) {
            // The content shows only where it lies inside the hosted root (the
            // showing window's size): an empty root or content beyond it draws nothing.
            gui::Rect clip = r;
            const gui::Point at = contentControl->frameRect().topLeft();
            // Moves the root's area into content coordinates before intersecting. With the content
            // at (30, 20) and a root of 400 by 300, the root becomes (-30, -20, 370, 280); content
            // of 500 by 200 is then clipped to (0, 0, 370, 200).
            gui::Rect::intersect(clip, instanceRoot()->local().translated(-at.x, -at.y));
            canvas.clip.assign(clip);
        }
        contentControl->drawTree(&canvas);
        return;
    }
    InstanceRootControl* root = instanceRoot();
    canvas.clip.assign(root->local());
    bool drawing = false;
    for (gui::Control* child : root->childList()) {
        if (child == &root->marker) {
            // The marker itself is not drawn. It ends layer 1, which the content control switched
            // on, and begins the layers that were still off.
            drawing = !drawing;
            continue;
        }
        if (drawing && child->visible.value && child->opacity.value > 0) {
            gui::CanvasState saved(&canvas);
            const gui::Point o = child->frameRect().topLeft();
            // The clip moves against the origin so that it covers the same area in the child's
            // coordinates. For a child at (10, 5), a clip of (0, 0, 400, 300) becomes (-10, -5,
            // 390, 295). The state is restored before the next sibling, or the offsets would add
            // up.
            canvas.clip.assign(canvas.clip.value.translated(-o.x, -o.y));
            canvas.origin.assign(canvas.origin.value + o);
            child->drawTree(&canvas);
            saved.restore();
        } else if (layer == 1 && child == contentControl) {
            drawing = true;
        }
    }
}

void* GenericPluginInstanceInterface::release() {
    // The caller gives the handle back with the platform: only a reference
    // this object took may be given back, or the library could go while
    // another object of it still runs.
    void* handle = moduleKept ? currentModuleHandle() : nullptr;
    stopListening();
    delete this;
    return handle;
}

gui::Rect GenericPluginInstanceInterface::takeDirtyRect() {
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached()) return gui::Rect(0, 0, 0, 0);
    return instanceRoot()->takeDirtyRect();
}

bool GenericPluginInstanceInterface::keyEvent(int32_t key, int32_t character, int32_t flags) {
    checkGuiThread(ui);
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached()) return false;
    InstanceRootControl* root = instanceRoot();
    gui::Control* focus = root->focused();
    // The focused control gets the key first; the root sees it only when nothing has focus or the
    // focused control did not handle it.
    if (focus && focus->dispatchKey(key, character, flags)) return true;
    return root->keyPressed(key, character, flags);
}

void GenericPluginInstanceInterface::mouseEvent(int32_t type, int32_t button, gui::Point p, int32_t flags) {
    checkGuiThread(ui);
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached()) return;
    InstanceRootControl* root = instanceRoot();
    switch (type) {
        case 0:
            root->handleMouseDown(button, p, flags);
            break;
        case 1:
            root->handleMouseMove(p, flags);
            break;
        case 2:
            root->handleMouseUp(button, p, flags);
            break;
        // Type 3 carries no position or button; it only clears the hovered child. Unknown types
        // are ignored.
        case 3:
            root->setHoveredChild(nullptr);
            break;
        default:
            break;
    }
}

bool GenericPluginInstanceInterface::wheelEvent(int32_t device, int32_t phase, gui::Point p, int32_t flags,
                                                gui::Point wheelDelta, gui::Point scrollDelta, float zoom) {
    if (phase != 1) return false;
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached()) return false;
    return instanceRoot()->handleWheel(device, p, flags, wheelDelta, scrollDelta, zoom);
}

void GenericPluginInstanceInterface::touchEvent(gui::TouchEvent& touch, gui::Point p) {
    checkGuiThread(ui);
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached()) return;
    InstanceRootControl* root = instanceRoot();
    gui::Control* target = root->target();
    // The point comes in root coordinates and is converted to the target's own before dispatch.
    target->dispatchTouch(touch, root->toControl(target, p));
    root->cancelSingleClick();
}

void GenericPluginInstanceInterface::setAnalyzerResolution(int32_t fftSize, double fallTime, double tilt) {
    checkGuiThread(ui);
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached() || !contentControl) return;
    contentControl->setAnalyzerResolution(fftSize, fallTime, tilt);
}

void GenericPluginInstanceInterface::setInstanceColour(gui::Color colour) {
    checkGuiThread(ui);
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached() || !contentControl) return;
    contentControl->instanceColour.assign(colour);
}

void GenericPluginInstanceInterface::setContentBounds(gui::Rect r) {
    checkGuiThread(ui);
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached() || !contentControl) return;
    // The rectangle holds edges while setBounds takes a size: (10, 20, 110, 70) becomes position
    // (10, 20), width 100 and height 50.
    contentControl->setBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void GenericPluginInstanceInterface::setInstanceMenuActions(const InstanceMenuAction* actions, int32_t count) {
    if (!actions || count <= 0) {
        instanceMenuActions.clear();
        return;
    }
    instanceMenuActions.resize(std::size_t(count));
    // Copies raw bytes, so InstanceMenuAction must stay trivially copyable. The caller's array is
    // not needed after the call.
    std::memcpy(instanceMenuActions.data(), actions, sizeof(InstanceMenuAction) * std::size_t(count));
}

void GenericPluginInstanceInterface::setCollisionReference(SpectrumSource* reference, gui::Color colour) {
    checkGuiThread(ui);
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached() || !contentControl) return;
    contentControl->setCollisionReference(reference, colour);
}

void GenericPluginInstanceInterface::setFullScreen(bool fullScreen) {
    checkGuiThread(ui);
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached()) return;
    instanceRoot()->fullScreen.assign(fullScreen);
}

// Like the other content settings, a value that arrives while there is no content control is
// dropped, not kept for later, so it has to be sent again.
void GenericPluginInstanceInterface::setHeaderOpacity(float opacity) {
    checkGuiThread(ui);
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached() || !contentControl) return;
    contentControl->headerOpacity.assign(opacity);
}

// Needs no content control, as the size belongs to the root. It also limits what draw shows,
// because every layer is clipped to the root's area.
void GenericPluginInstanceInterface::setRootSize(float width, float height) {
    checkGuiThread(ui);
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached()) return;
    instanceRoot()->setSize(width, height);
}

void GenericPluginInstanceInterface::setContentInsets(gui::Rect insets) {
    checkGuiThread(ui);
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached() || !contentControl) return;
    // Rectangle properties change only beyond 0.001 on some side.
    contentControl->contentInsets.assign(insets);
}

void GenericPluginInstanceInterface::setLayout(Layout layout) {
    checkGuiThread(ui);
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached() || !contentControl) return;
    contentControl->instanceLayout.assign(layout);
}

void GenericPluginInstanceInterface::setAuxiliaryValue(float value) {
    checkGuiThread(ui);
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached() || !contentControl) return;
    contentControl->auxiliaryValue.assign(value);
}

void GenericPluginInstanceInterface::setReferenceInstance(int32_t number) {
    checkGuiThread(ui);
    ScopedLock guard(static_cast<LockedObject*>(this));
    if (!isAttached() || !contentControl) return;
    contentControl->referenceInstance.assign(number);
}
