/*
 * Turns a monitor's DPI into a scale for the interface. loadDpiFunctions fills the shared
 * dpiFunctions table once and leaves a null pointer for a function the system lacks. monitorScale
 * calls it first, then picks its source of DPI by whether the pointer is set. smallestMonitorScale
 * applies monitorScale to each monitor of an enumeration and keeps the minimum.
 */
#include "gui/windows/windows_dpi.h"

#include <algorithm>

#include "gui/dpi.h"

namespace gui {

DpiFunctions dpiFunctions;

namespace {

template <typename F>
void lookUp(HMODULE module, const char* name, F& target) {
    target = module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// True from version 6.2 on. The major number decides first, so 10.0 passes although its minor
// number is below 2.
bool atLeastWindows8() {
    OSVERSIONINFOEXW v = {};
    v.dwOSVersionInfoSize = sizeof(v);
    v.dwMajorVersion = 6;
    v.dwMinorVersion = 2;
    v.wServicePackMajor = 0;
    v.wServicePackMinor = 0;
    DWORDLONG mask = 0;
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMINOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&v, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR | VER_SERVICEPACKMINOR,
                              mask);
}

} // namespace

void loadDpiFunctions() {
    if (dpiFunctions.loaded) return;
    if (atLeastWindows8()) lookUp(LoadLibraryW(L"Shcore.dll"), "GetDpiForMonitor", dpiFunctions.getDpiForMonitor);
    HMODULE user = LoadLibraryW(L"user32.dll");
    lookUp(user, "AreDpiAwarenessContextsEqual", dpiFunctions.areDpiAwarenessContextsEqual);
    lookUp(user, "GetThreadDpiAwarenessContext", dpiFunctions.getThreadDpiAwarenessContext);
    lookUp(user, "GetWindowDpiAwarenessContext", dpiFunctions.getWindowDpiAwarenessContext);
    lookUp(user, "SetThreadDpiAwarenessContext", dpiFunctions.setThreadDpiAwarenessContext);
    dpiFunctions.loaded = true;
}

float monitorScale(HMONITOR monitor) {
    loadDpiFunctions();
    UINT dpi = 96;
    if (dpiFunctions.getDpiForMonitor) {
        UINT x = 0, y = 0;
        // If the call fails, dpi keeps its 96.
        if (dpiFunctions.getDpiForMonitor(monitor, 0 /* effective DPI */, &x, &y) == S_OK) dpi = std::max(x, y);
    } else {
        // Without the per-monitor function, every monitor gets the DPI of the screen as a whole.
        HDC screen = GetDC(nullptr);
        dpi = UINT(GetDeviceCaps(screen, LOGPIXELSY));
        ReleaseDC(nullptr, screen);
    }
    return scaleForDpi(dpi);
}

BOOL CALLBACK smallestMonitorScale(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    float* value = reinterpret_cast<float*>(data);
    *value = std::min(*value, monitorScale(monitor));
    // TRUE keeps the enumeration going to the last monitor.
    return TRUE;
}

} // namespace gui
