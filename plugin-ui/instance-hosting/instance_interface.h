// How one instance shows another instance's compact interface inside its own
// window, when the shown instance may live in another loaded library. The two
// sides share no class: they meet only through the abstract interfaces below.
// Their slot order and the record layouts are a contract between separately
// built libraries (all built by one compiler): append only, never reorder.
//
// Threads and locks
// - The showing window calls the shown interface on its own threads: its UI
//   thread for input, the heartbeat and the setters; its frame source (the UI
//   thread, or the render thread with accelerated drawing) for frameUpdate,
//   takeDirtyRect and draw. Every such call holds the showing window's root
//   lock, which is also the lock of the shown control tree (the host's lock).
// - Each shown interface has a lock of its own (the interface lock). It
//   orders those calls against the shown plug-in object's end, which comes on
//   whatever thread destroys that object.
// - The instance-list lock (shared by every library of the process) guards
//   the shown plug-in object's list of lifetime listeners.
// - Lock order everywhere: showing root lock -> interface lock -> instance-
//   list lock. The plug-in object's end therefore never calls a listener
//   while it holds the list lock.
// - Host locking: on the UI thread lock takes the root lock, then raises its
//   depth, and unlock releases it when the depth falls to 0; on any other
//   thread they only enter and leave the re-entrant lock. suspendLock and
//   resumeLock are for the UI thread only (modal loops).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/control.h"
#include "gui/geometry.h"

class SpectrumSource;

// A target the showing side calls back: a chosen menu entry, or a host timer.
class ICallback {
public:
    virtual void callback(intptr_t context) = 0;

protected:
    ~ICallback() = default;
};

// One entry the showing side offers in a shown instance's menu; copied byte
// for byte across libraries.
struct InstanceMenuAction {
    const char* text;  // zero-terminated, owned by the showing side
    ICallback* target; // owned by the showing side
    intptr_t context;  // passed to target->callback
    int32_t reserved;  // not used by the menu; the showing side passes 0
    int32_t padding;
};
static_assert(sizeof(InstanceMenuAction) == 32, "menu record crosses libraries");
static_assert(offsetof(InstanceMenuAction, text) == 0, "menu record crosses libraries");
static_assert(offsetof(InstanceMenuAction, target) == 8, "menu record crosses libraries");
static_assert(offsetof(InstanceMenuAction, context) == 16, "menu record crosses libraries");
static_assert(offsetof(InstanceMenuAction, reserved) == 24, "menu record crosses libraries");

class IGenericPluginInstanceInterface;

// The showing side's services to every interface it shows.
class IGenericPluginInstanceInterfaceHost {
public:
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // Asks the showing side for room beside the requester; `direction` comes
    // back as the showing side decided.
    virtual void requestPanel(IGenericPluginInstanceInterface* requester, float extent, gui::Direction& direction) = 0;
    // Releases the root lock completely; the previous depth.
    virtual int32_t suspendLock() = 0;
    // Null releases the capture.
    virtual void setMouseCapture(IGenericPluginInstanceInterface* capturing) = 0;
    virtual void releaseTimer(void* timer) = 0;
    virtual int32_t releasePanel() = 0;
    virtual void resumeLock(int32_t depth) = 0;
    // The factor of the showing window's system scale step, and its current scale.
    virtual void backingScale(float& systemScale, float& effectiveScale) = 0;
    virtual void* nativeWindow() = 0;
    virtual uint32_t uiThreadId() = 0;
    virtual bool isActive() = 0;
    // A running timer of the showing window that calls target->callback
    // (context) on each tick; the result is the handle for releaseTimer.
    virtual void* acquireTimer(int32_t intervalMs, ICallback* target, intptr_t context) = 0;
    virtual void setHintText(const char* text) = 0;

protected:
    ~IGenericPluginInstanceInterfaceHost() = default;
};

// The shown side: a compact interface of one plug-in object, drawn and driven
// by another instance's window. Points and rectangles are in the showing
// root's coordinates unless an operation says otherwise.
class IGenericPluginInstanceInterface {
public:
    // Size classes of a shown interface; the header strip keeps its own here.
    enum Layout : int32_t {
        LayoutUnset = -1,
        LayoutClass0 = 0,
        LayoutClass1 = 1,
        LayoutClass2 = 2,
        LayoutClass3 = 3,
        LayoutClass4 = 4,
    };

    virtual void frameUpdate() = 0;
    virtual void heartbeat() = 0;
    virtual void fileDropped(gui::Point p, const char* path) = 0;
    // Null while detached.
    virtual SpectrumSource* spectrumMeasurement() = 0;
    // -1 while detached.
    virtual float headerParameterValue() = 0;
    virtual bool cancelAction(int32_t kind) = 0;
    // False once the shown plug-in object is gone; takes no lock.
    virtual bool isAttached() = 0;
    // Layer 0: `p` is in the content control's own coordinates.
    virtual bool hitTest(int32_t layer, gui::Point p) = 0;
    virtual void updateBackingScale() = 0;
    // Layer 0 the content, 1 what lies between content and marker, 2 (any
    // other) what the shown root holds above the marker: popups, menus.
    virtual void draw(gui::ICanvas* target, int32_t layer) = 0;
    // Deletes the interface; the handle of its library, for the caller to
    // release once this returned.
    virtual void* release() = 0;
    virtual gui::Rect takeDirtyRect() = 0;
    virtual bool keyEvent(int32_t key, int32_t character, int32_t flags) = 0;
    // type 0 down, 1 move, 2 up, 3 the mouse left.
    virtual void mouseEvent(int32_t type, int32_t button, gui::Point p, int32_t flags) = 0;
    // Only phase 1 (a change within the showing window's gesture) is taken.
    virtual bool wheelEvent(int32_t device, int32_t phase, gui::Point p, int32_t flags, gui::Point wheelDelta,
                            gui::Point scrollDelta, float zoom) = 0;
    virtual void touchEvent(gui::TouchEvent& touch, gui::Point p) = 0;
    virtual void setAnalyzerResolution(int32_t fftSize, double fallTime, double tilt) = 0;
    virtual void setInstanceColour(gui::Color colour) = 0;
    virtual void setContentBounds(gui::Rect bounds) = 0;
    // The records are copied; the texts and targets must stay alive.
    virtual void setInstanceMenuActions(const InstanceMenuAction* actions, int32_t count) = 0;
    // `reference` null: none.
    virtual void setCollisionReference(SpectrumSource* reference, gui::Color colour) = 0;
    virtual void setFullScreen(bool fullScreen) = 0;
    virtual void setHeaderOpacity(float opacity) = 0;
    virtual void setRootSize(float width, float height) = 0;
    // Left, top, right, bottom margins of the content.
    virtual void setContentInsets(gui::Rect insets) = 0;
    virtual void setLayout(Layout layout) = 0;
    virtual void setAuxiliaryValue(float value) = 0;
    // The instance number the showing side proposes as reference, -1 none.
    virtual void setReferenceInstance(int32_t number) = 0;

protected:
    ~IGenericPluginInstanceInterface() = default;
};
