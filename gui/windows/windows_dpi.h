// Per-monitor display scale, with the DPI functions newer systems offer,
// looked up by name at run time.
#pragma once

#include <windows.h>

namespace gui {

struct DpiFunctions {
    HRESULT(WINAPI* getDpiForMonitor)(HMONITOR, int, UINT*, UINT*) = nullptr;
    BOOL(WINAPI* areDpiAwarenessContextsEqual)(HANDLE, HANDLE) = nullptr;
    HANDLE(WINAPI* getThreadDpiAwarenessContext)() = nullptr;
    HANDLE(WINAPI* getWindowDpiAwarenessContext)(HWND) = nullptr;
    HANDLE(WINAPI* setThreadDpiAwarenessContext)(HANDLE) = nullptr;
    bool loaded = false;
};

extern DpiFunctions dpiFunctions;

// Idempotent; the libraries stay loaded.
void loadDpiFunctions();
// One of the eight scale steps.
float monitorScale(HMONITOR monitor);
// EnumDisplayMonitors callback: lowers the float at `data` to each monitor's scale.
BOOL CALLBACK smallestMonitorScale(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM data);

} // namespace gui
