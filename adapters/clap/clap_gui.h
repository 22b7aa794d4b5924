// The editor of one CLAP instance ("clap.gui", embedded "win32" windows
// only): the `clap_plugin_gui` table and `ClapPluginEditor`, which converts
// between the host's physical pixels and the interface's logical units,
// follows the host's scale on the eight scale steps, and passes the
// interface's resize and parameter context-menu requests to the host.
//
// The window itself (the product's interface inside the host's window) sits
// behind `ClapEditorWindow`, so that everything here builds without the
// editor libraries; the Windows library supplies the real window
// (adapters/clap/windows/), the native library has none and never offers
// "clap.gui".
//
// Threading: every gui call comes on the host's main thread, which is also
// the window's thread. Size and scale changes take the root lock inside the
// window, because an accelerated window draws under it on its render thread.
// A host that calls in the wrong order (before create, after destroy, before
// set_parent) gets false or nothing, never a crash.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "adapters/clap/clap_abi.h"
#include "plugin-ui/generic_plugin_interface.h"

class ClapPluginAdapter;

// The open interface with its window, as the editor sees it. Deleting it
// deletes the interface, and with it the user interface, root control and
// window.
class ClapEditorWindow {
public:
    virtual ~ClapEditorWindow() = default;
    // The interface's current backing scale.
    virtual float backingScale() = 0;
    // Under the root lock: the window's host scale and the backing's system
    // scale.
    virtual void setHostScale(float scale) = 0;
    // Under the root lock: the root control's size in logical units; the
    // window follows.
    virtual void setLogicalSize(int32_t width, int32_t height) = 0;
    // Moves the root window into another parent window.
    virtual void reparent(void* parent) = 0;
    virtual void setVisible(bool visible) = 0;
    // The interface stores its view state (band selection) in the plug-in.
    virtual void storeInterfaceState() = 0;
    // Stops the render thread, if any.
    virtual void shutDown() = 0;
};

// What the editor asks of the platform and the toolkit; a test replaces it.
struct ClapEditorServices {
    // The process-wide display-scale override; 0 = none.
    float (*displayScaleOverride)() = nullptr;
    // The smallest scale of all monitors; 1.0 when they cannot be asked.
    float (*smallestMonitorScale)() = nullptr;
    // The scale a device backing chooses for a system scale under a
    // scale-adjustment text.
    float (*backingScale)(float systemScale, const std::string& adjustments) = nullptr;
};

class ClapPluginEditor : public GenericPluginInterface::InterfaceListener {
public:
    ClapPluginEditor(ClapPluginAdapter* adapter, const ClapEditorServices& services);
    // With an open window: the interface stores its view state, the render
    // thread stops, then the interface goes with its window.
    ~ClapPluginEditor() override;
    ClapPluginEditor(const ClapPluginEditor&) = delete;
    ClapPluginEditor& operator=(const ClapPluginEditor&) = delete;

    // ---- interface listener
    // `p` in logical root coordinates.
    void showParameterContextMenu(int32_t index, gui::Point p) override;
    virtual bool hostCommand(int32_t command) { return false; }
    // Logical units; true when the host accepted the size.
    bool requestResize(int32_t width, int32_t height) override;

    // ---- host requests
    virtual float scale() { return hostScale; }
    bool hide();
    // False under a display-scale override (nothing changes), or when the
    // scale is not a usable number, or not on a scale step.
    bool setScale(double scale);
    // False for anything but a "win32" window with a handle, or when the
    // interface cannot be built.
    bool setParent(const clap_window_t* window);
    virtual bool setTransient(const clap_window_t* window) { return false; }
    bool show();
    virtual void suggestTitle(const char* title) {}

    // ---- arithmetic (physical pixels at the host, logical units inside)
    float displayScale();
    bool getSize(uint32_t* width, uint32_t* height);
    bool adjustSize(uint32_t* width, uint32_t* height);
    bool setSize(uint32_t width, uint32_t height);

    // The step of a host scale: 1, 1.25, 1.5, 1.75, 2, 2.25, 2.5 or 3.
    static float hostScaleStep(float scale);

    bool hasWindow() const { return window != nullptr; }
    ClapEditorWindow* openWindowObject() const { return window.get(); }

    ClapPluginAdapter* adapter;
    // The last scale accepted from the host, on the steps; 0 = none.
    float hostScale = 0.0f;
    ClapEditorServices services;

protected:
    // Builds the interface in `parent` at the plug-in's logical size, with
    // the host scale; may throw. Null when this build has no window.
    virtual std::unique_ptr<ClapEditorWindow> openWindow(void* parent) { return nullptr; }

private:
    // Logical size limits of the plug-in: its smallest layout and the
    // largest size its settings keep.
    void limitLogicalSize(int64_t& width, int64_t& height);
    std::unique_ptr<ClapEditorWindow> window;
};

// Makes the platform's editor for an instance; null in a build without
// windows (the native library), and then "clap.gui" is not offered. A test
// may replace it.
using ClapEditorFactory = ClapPluginEditor* (*)(ClapPluginAdapter* adapter);
extern ClapEditorFactory clapEditorFactory;

// The adapter's "clap.gui" table.
const clap_plugin_gui_t& clapGuiTable();

// The DPI-awareness context of the last render thread that switched its own,
// handed to threads that attach to the module within 200 ms after the
// switch (the render thread's helper threads start right after it).
class DpiContextHandover {
public:
    static constexpr uint32_t kWindowMs = 200;
    // Render thread: it gave itself `context` at `now` (milliseconds).
    void record(void* context, uint32_t now);
    // Attaching thread: the recorded context when fewer than 200 ms passed
    // (unsigned 32-bit difference), else null; null while none was recorded.
    void* contextFor(uint32_t now) const;

private:
    std::atomic<void*> context{nullptr};
    std::atomic<uint32_t> time{0};
};

// The module's record.
DpiContextHandover& dpiContextHandover();
