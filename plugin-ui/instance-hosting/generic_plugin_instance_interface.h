// The shown side of instance hosting: a complete editor interface of one
// plug-in object without a window. Its user interface and root draw into the
// canvases and take the input that the showing window hands over, and use the
// showing window's lock, timers, mouse capture and hint display through the
// host (see instance_interface.h for the threads and the lock order).
//
// Every object here is created, used and deleted by the code of the shown
// instance's library; the showing side holds only the interface pointer.
// While this object lives its library stays loaded (it took a reference of
// its own library at construction; release hands that handle back).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/lock.h"
#include "base/property.h"
#include "framework/generic_plugin.h"
#include "gui/bitmap_resources.h"
#include "gui/control.h"
#include "gui/root_control.h"
#include "gui/timer.h"
#include "gui/user_interface.h"
#include "plugin-ui/generic_plugin_interface_base.h"
#include "plugin-ui/instance-hosting/instance_interface.h"

class GenericPluginInstanceInterfaceControl;

// The bitmaps of every interface of this library shown through one host:
// decoded once, found again through a library-wide map keyed by the host.
class InstanceBitmapResourceList : public gui::BitmapResourceList {
public:
    // Takes one reference of the host's list, creating it when there is none.
    static InstanceBitmapResourceList* acquire(IGenericPluginInstanceInterfaceHost* host);
    // The host's list, or null (for tests and diagnostics; no reference taken).
    static InstanceBitmapResourceList* find(IGenericPluginInstanceInterfaceHost* host);

    ~InstanceBitmapResourceList() override;

    IGenericPluginInstanceInterfaceHost* key;

private:
    explicit InstanceBitmapResourceList(IGenericPluginInstanceInterfaceHost* host);
};

// A windowless platform: no menus, dialogs or clipboard of its own; the
// platform's texts and double-click figures.
class InstancePlatformDelegate : public gui::UserInterface::PlatformDelegate {
public:
    explicit InstancePlatformDelegate(gui::UserInterface* ui) : userInterface(ui) {}
    // The platform's bitmap-drawn texts at the hosted interface's scale.
    gui::Text* createText() override;
    int32_t doubleClickDistance() override { return 4; }
    int32_t doubleClickTime() override { return 500; }

    gui::UserInterface* userInterface;
};

class InstanceRootControl;

class InstanceUserInterface : public gui::UserInterface {
public:
    // Takes over one reference of `bitmaps`.
    InstanceUserInterface(InstanceBitmapResourceList* bitmaps, uint32_t uiThread,
                          IGenericPluginInstanceInterfaceHost* host);
    ~InstanceUserInterface() override;

    gui::Timer* createTimer() override;
    void* nativeWindow() override;
    gui::RootControl* rootControl() override;
    bool isActiveWindow() override;

    IGenericPluginInstanceInterfaceHost* host;
    InstanceRootControl* root = nullptr; // owned through the component list
};

// The hosted root: its lock is the showing window's root lock (through the
// host), and a marker child divides its children into drawing layers.
class InstanceRootControl : public gui::RootControl {
public:
    InstanceRootControl(InstanceUserInterface* ui, IGenericPluginInstanceInterface* owner, ILock* interfaceLock);
    ~InstanceRootControl() override;

    void lock() override;
    void unlock() override;
    int32_t suspendLock() override;
    void setMouseCapture(gui::Control* control) override;
    void resumeLock(int32_t depth) override;
    void enterFullScreen() override {}
    void leaveFullScreen() override {}

    IGenericPluginInstanceInterface* owner;
    ILock* interfaceLock;
    gui::Control marker;
};

// A timer of the hosted interface, run by a pooled timer of the showing window.
class InstanceTimer : public gui::Timer, public ICallback {
public:
    InstanceTimer(gui::UserInterface* ui, IGenericPluginInstanceInterfaceHost* host);
    ~InstanceTimer() override;

    void stop() override;
    void start() override;
    void callback(intptr_t context) override;

    IGenericPluginInstanceInterfaceHost* host;
    void* hostTimer = nullptr; // null while stopped
};

// The base of every control that stands for a shown instance: the content
// control on the shown side and the proxy on the showing side.
class GenericPluginInstanceInterfaceControl : public gui::Control {
public:
    explicit GenericPluginInstanceInterfaceControl(GenericPluginInterfaceBase* owner);
    ~GenericPluginInstanceInterfaceControl() override;

    virtual void loadDroppedFile(gui::Point p, const char* path);
    virtual SpectrumSource* spectrumMeasurement();
    virtual float headerParameterValue();
    virtual bool cancelAction(int32_t kind);
    virtual void setAnalyzerResolution(int32_t fftSize, double fallTime, double tilt);
    virtual void setCollisionReference(SpectrumSource* reference, gui::Color colour);
    virtual void parameterChanged(int32_t index);

    // 0..1: how strongly the header controls show.
    Property<float> headerOpacity;
    Property<gui::Color> instanceColour;
    // Left, top, right, bottom margins of the content inside the control.
    Property<gui::BasicRect<float>> contentInsets;
    Property<IGenericPluginInstanceInterface::Layout> instanceLayout;
    Property<float> auxiliaryValue;
    // The proposed reference instance's number, -1 none.
    Property<int32_t> referenceInstance;
    GenericPluginInterfaceBase* instanceInterface; // not owned
};

class GenericPluginInstanceInterface : public GenericPluginInterfaceBase,
                                       public IGenericPluginInstanceInterface,
                                       public GenericPlugin::LifetimeListener,
                                       public LockedObject {
public:
    // The product then creates its content control, sets `contentControl`,
    // inserts it as the root's first child and completes construction.
    GenericPluginInstanceInterface(GenericPlugin* plugin, IGenericPluginInstanceInterfaceHost* host);
    ~GenericPluginInstanceInterface() override;

    // ---- ControlChangeManager
    void refreshControls(int32_t index) override;
    // ---- gui::UserInterface::Listener
    void hintTextChanged(const std::string& text) override;

    // ---- IGenericPluginInstanceInterface
    void frameUpdate() override;
    void heartbeat() override;
    void fileDropped(gui::Point p, const char* path) override;
    SpectrumSource* spectrumMeasurement() override;
    float headerParameterValue() override;
    bool cancelAction(int32_t kind) override;
    bool isAttached() override { return attached.load(std::memory_order_acquire); }
    bool hitTest(int32_t layer, gui::Point p) override;
    void updateBackingScale() override;
    void draw(gui::ICanvas* target, int32_t layer) override;
    void* release() override;
    gui::Rect takeDirtyRect() override;
    bool keyEvent(int32_t key, int32_t character, int32_t flags) override;
    void mouseEvent(int32_t type, int32_t button, gui::Point p, int32_t flags) override;
    bool wheelEvent(int32_t device, int32_t phase, gui::Point p, int32_t flags, gui::Point wheelDelta,
                    gui::Point scrollDelta, float zoom) override;
    void touchEvent(gui::TouchEvent& touch, gui::Point p) override;
    void setAnalyzerResolution(int32_t fftSize, double fallTime, double tilt) override;
    void setInstanceColour(gui::Color colour) override;
    void setContentBounds(gui::Rect bounds) override;
    void setInstanceMenuActions(const InstanceMenuAction* actions, int32_t count) override;
    void setCollisionReference(SpectrumSource* reference, gui::Color colour) override;
    void setFullScreen(bool fullScreen) override;
    void setHeaderOpacity(float opacity) override;
    void setRootSize(float width, float height) override;
    void setContentInsets(gui::Rect insets) override;
    void setLayout(Layout layout) override;
    void setAuxiliaryValue(float value) override;
    void setReferenceInstance(int32_t number) override;

    // ---- GenericPlugin::LifetimeListener
    void pluginEnded(GenericPlugin* ended) override;

    InstanceUserInterface* instanceUserInterface() const { return static_cast<InstanceUserInterface*>(ui); }
    InstanceRootControl* instanceRoot() const { return instanceUserInterface()->root; }

    std::vector<InstanceMenuAction> instanceMenuActions;
    IGenericPluginInstanceInterfaceHost* host; // not owned
    GenericPlugin::InstanceProxy selfProxy;
    GenericPluginInstanceInterfaceControl* contentControl = nullptr; // owned by the root's tree
    std::atomic<bool> attached{true};
    int32_t lastChangeCount = -1;
    // The library reference taken at construction is released by the caller
    // of release; false when the library could not take one.
    bool moduleKept = false;

private:
    // The showing window's effective scale for this tree; no lock.
    void applyBackingScale();
    // Leaves the plug-in's lifetime listeners, or waits for the plug-in's end
    // that already holds this object to call pluginEnded. Runs before the
    // object is taken apart, so that call meets a whole object.
    void stopListening();

    bool listening = false;
};
