/*
 * Puts the plug-in's interface into a window the host supplies, and provides the scale functions
 * that the shared editor code uses. The editor's constructor copies graphics settings into toolkit
 * globals; openWindow repeats that, installs the control factory, then builds the window object,
 * the interface and their wrapper in that order. Later requests for scale, size, parent and
 * visibility go through the wrapper to the root control and device backing. Separately, render
 * threads record their DPI context, and the thread-attach hook applies it to threads that start
 * soon after.
 */
#include "adapters/clap/windows/clap_windows_editor.h"

#include <mmsystem.h>

#include <cmath>
#include <mutex>

#include "adapters/clap/clap_entry.h"
#include "adapters/clap/clap_plugin_adapter.h"
#include "base/lock.h"
#include "engine/tarn_plugin.h"
#include "gui/device_backing.h"
#include "gui/dpi.h"
#include "gui/windows/gl_windows_control.h"
#include "gui/windows/windows_control.h"
#include "gui/windows/windows_dpi.h"
#include "instance-list/tarn_instance_interface.h"
#include "interface/tarn_interface.h"

ClapEditorFactory clapEditorFactory = ClapWindowsEditor::create;

namespace {

// From the library's load on, instance lists of other editors in the process
// can show this library's instances.
[[maybe_unused]] const bool clapWinInstanceInterfaces = (installTarnInstanceInterfaceFactory(), true);

} // namespace

namespace {

// A result of 0 stands for no override.
float clapWinOverride() { return gui::hasDisplayScaleOverride() ? gui::displayScaleOverride : 0.0f; }

float clapWinSmallestMonitorScale() {
    // The callback gets the address of this value, which starts at 3.0; a failed enumeration gives
    // 1.0 whatever was stored by then.
    float smallest = 3.0f;
    return EnumDisplayMonitors(nullptr, nullptr, gui::smallestMonitorScale, LPARAM(&smallest)) ? smallest : 1.0f;
}

float clapWinBackingScale(float systemScale, const std::string& adjustments) {
    // A temporary backing works out the scale, so no window is needed.
    gui::DeviceBacking backing;
    backing.parseOverrides(adjustments);
    backing.setSystemScale(systemScale);
    return backing.scale();
}

// The toolkit's process-wide graphics choices follow the maker's settings
// that the framework read.
void clapWinApplyGraphicsSettings() {
    const GenericPlugin::ProcessWide& shared = GenericPlugin::processWide();
    gui::graphicsAccelerationMode = shared.graphicsMode;
    gui::displayScaleOverride = float(shared.interfaceScale);
}

// The time must come from the same clock as in threadAttachDpiHook, which passes its own
// timeGetTime value to the handover.
void clapWinRecordRenderThreadDpi(HANDLE context) { dpiContextHandover().record(context, timeGetTime()); }

// The accelerated root of a CLAP window: the first one made installs the
// render thread's record and the module's thread-attach hook.
gui::WindowsControl* clapWinAcceleratedControl(gui::WindowsInterface* ui, HWND parent, const gui::Rect& rect) {
    static std::once_flag installed;
    // Both hooks are process-wide, so one installation serves later windows too; a simultaneous
    // first call waits until it is done.
    std::call_once(installed, [] {
        gui::renderThreadDpiHook = clapWinRecordRenderThreadDpi;
        setClapThreadAttachHook(threadAttachDpiHook);
    });
    return gui::createAcceleratedControl(ui, parent, rect);
}

} // namespace

void threadAttachDpiHook() {
    void* context = dpiContextHandover().contextFor(timeGetTime());
    // A context is recorded only where the system offers the switch.
    if (context && gui::dpiFunctions.setThreadDpiAwarenessContext)
        gui::dpiFunctions.setThreadDpiAwarenessContext(HANDLE(context));
}

const ClapEditorServices& clapWindowsEditorServices() {
    static const ClapEditorServices services{clapWinOverride, clapWinSmallestMonitorScale, clapWinBackingScale};
    return services;
}

ClapWindowsInterface::ClapWindowsInterface(HWND parent, const gui::Rect& rect, const std::string& scaleAdjustments,
                                           float hostScale)
    : gui::WindowsInterface(parent, rect, scaleAdjustments) {
    // A host scale of 0 means none was given. Otherwise the root and the backing must both get it,
    // as in setHostScale.
    if (hostScale != 0.0f && !gui::hasDisplayScaleOverride()) {
        root->hostScale = hostScale;
        deviceBacking.setSystemScale(hostScale);
    }
}

ClapWindowsEditorWindow::~ClapWindowsEditorWindow() { delete content; }

float ClapWindowsEditorWindow::backingScale() { return window->deviceBacking.scale(); }

void ClapWindowsEditorWindow::setHostScale(float scale) {
    // Both scales change under the root's lock, so code holding the same lock cannot see one
    // without the other.
    ScopedLock hold(window->root);
    window->root->hostScale = scale;
    window->deviceBacking.setSystemScale(scale);
}

void ClapWindowsEditorWindow::setLogicalSize(int32_t width, int32_t height) {
    ScopedLock hold(window->root);
    window->root->setSize(float(width), float(height));
}

HWND ClapWindowsEditorWindow::embeddedWindow() const {
    gui::WindowsControl* root = window->root;
    // Falls back to the root's own window when no separate embedded one is set.
    return root->embeddedWindow ? root->embeddedWindow : root->window;
}

void ClapWindowsEditorWindow::reparent(void* parent) { SetParent(embeddedWindow(), HWND(parent)); }

void ClapWindowsEditorWindow::setVisible(bool visible) {
    ShowWindow(window->root->window, visible ? SW_SHOW : SW_HIDE);
}

void ClapWindowsEditorWindow::storeInterfaceState() { content->storeInterfaceState(); }

void ClapWindowsEditorWindow::shutDown() {
    if (gui::RootControl* root = window->rootControl()) root->shutDown();
}

ClapWindowsEditor::ClapWindowsEditor(ClapPluginAdapter* a) : ClapPluginEditor(a, clapWindowsEditorServices()) {
    // Lets clapWinOverride report the override from the settings before any window is opened.
    clapWinApplyGraphicsSettings();
}

ClapPluginEditor* ClapWindowsEditor::create(ClapPluginAdapter* adapter) { return new ClapWindowsEditor(adapter); }

std::unique_ptr<ClapEditorWindow> ClapWindowsEditor::openWindow(void* parent) {
    // A missing adapter or a plug-in of another type yields no window.
    auto* plugin = adapter ? dynamic_cast<TarnPlugin*>(adapter->plugin.get()) : nullptr;
    if (!plugin) return nullptr;
    // The globals must be set before the window object is built, because its constructor tests the
    // override.
    clapWinApplyGraphicsSettings();
    gui::acceleratedControlFactory = clapWinAcceleratedControl;
    const gui::Rect rect(0.0f, 0.0f, float(plugin->interfaceWidth()), float(plugin->interfaceHeight()));
    const std::string adjustments = plugin->settings ? plugin->settings->scalingAdjustments.get() : std::string();
    auto* ui = new ClapWindowsInterface(HWND(parent), rect, adjustments, hostScale);
    // The interface takes the window object over, also when it throws.
    auto* content = new TarnInterface(ui, plugin, this);
    return std::make_unique<ClapWindowsEditorWindow>(content, ui);
}
