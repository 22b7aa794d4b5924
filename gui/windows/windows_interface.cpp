/*
 * Builds the interface's root window control, gives it a starting scale, and blocks the thread's
 * other windows while a modal dialog runs. The constructor tries the accelerated factory and falls
 * back to the GDI control when acceleration is off, no factory is installed or the factory returns
 * null. ModalState ties lock suspension and window disabling to a scope, so both are undone on
 * every way out.
 */
#include "gui/windows/windows_interface.h"

#include <shellapi.h>

#include "gui/dpi.h"
#include "gui/windows/native_windows_control.h"
#include "gui/windows/windows_dpi.h"
#include "gui/windows/windows_platform_delegate.h"
#include "gui/windows/windows_timer.h"

namespace gui {

AcceleratedControlFactory acceleratedControlFactory = nullptr;

WindowsInterface::WindowsInterface(HWND parent, const Rect& rect, const std::string& scaleAdjustments)
    : UserInterface(nullptr, currentThreadId(), new WindowsPlatformDelegate(this)) {
    loadDpiFunctions();
    if (graphicsAccelerationMode != 0 && acceleratedControlFactory) {
        if (WindowsControl* accelerated = acceleratedControlFactory(this, parent, rect)) {
            root = accelerated;
            frameDriven.assign(true);
        }
    }
    if (!root) root = new NativeWindowsControl(this, parent, rect);
    deviceBacking.parseOverrides(scaleAdjustments);
    float scale = 1.0f;
    if (hasDisplayScaleOverride()) {
        scale = displayScaleOverride;
    } else {
        // The start value is also the upper limit: monitors at 1.25 and 2 give 1.25, and a failed
        // enumeration gives 1.
        float smallest = 3.0f;
        scale = EnumDisplayMonitors(nullptr, nullptr, smallestMonitorScale, LPARAM(&smallest)) ? smallest : 1.0f;
    }
    deviceBacking.setSystemScale(scale);
}

WindowsInterface::~WindowsInterface() = default;

void WindowsInterface::propertyChanged(AbstractProperty* property) {
    if (property == &acceptFiles && root && root->window) DragAcceptFiles(root->window, acceptFiles.value);
}

Timer* WindowsInterface::createTimer() { return new WindowsTimer(this, root); }

void* WindowsInterface::nativeWindow() { return root ? root->window : nullptr; }

RootControl* WindowsInterface::rootControl() { return root; }

bool WindowsInterface::isActiveWindow() {
    HWND w = root ? root->window : nullptr;
    // The root window sits inside the host's window, so its top-level ancestor is what can be
    // active.
    return w && GetAncestor(w, GA_ROOT) == GetActiveWindow();
}

BOOL CALLBACK disableThreadWindows(HWND window, LPARAM data) {
    auto* record = reinterpret_cast<DisabledWindows*>(data);
    // Windows that are already disabled are not recorded, so enableWindows leaves them as they
    // were.
    if (window == record->spare || !IsWindowVisible(window) || !IsWindowEnabled(window)) return TRUE;
    record->windows.push_back(window);
    EnableWindow(window, FALSE);
    return TRUE;
}

void enableWindows(DisabledWindows& record) {
    for (HWND w : record.windows) EnableWindow(w, TRUE);
    record.windows.clear();
    record.windows.shrink_to_fit();
}

ModalState::ModalState(RootControl* r, HWND spare) : root(r) {
    if (root) depth = root->suspendLock();
    disabled.spare = spare;
    EnumThreadWindows(GetCurrentThreadId(), disableThreadWindows, LPARAM(&disabled));
}

ModalState::~ModalState() {
    // Undone in reverse order: the windows accept input again before the lock is resumed.
    enableWindows(disabled);
    if (root) root->resumeLock(depth);
}

} // namespace gui
