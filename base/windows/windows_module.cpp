/*
 * Answers questions about the loaded library and the calling thread's windows. The module
 * functions use libraryModuleHandle and fall back to the process's executable while it is null.
 */
#include <windows.h>

#include <vector>

#include "base/module.h"

void* libraryModuleHandle = nullptr;

bool keepModuleLoaded() {
    HMODULE module = libraryModuleHandle ? static_cast<HMODULE>(libraryModuleHandle) : GetModuleHandleW(nullptr);
    std::vector<wchar_t> path(261);
    for (;;) {
        // Cleared first, because a stale error code could pass for a truncated name below.
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetModuleFileNameW(module, path.data(), DWORD(path.size()));
        if (length == 0) return false;
        // A name that does not fit fills the buffer and reports it.
        const bool truncated = length >= path.size() || GetLastError() == ERROR_INSUFFICIENT_BUFFER;
        if (!truncated) break;
        // The buffer doubles from 261 up to 66816 characters before this gives up.
        if (path.size() >= 65536) return false;
        path.resize(path.size() * 2);
    }
    // Loading the module by its own path adds a reference that is not released here, which keeps
    // it in memory.
    return LoadLibraryW(path.data()) != nullptr;
}

void* currentModuleHandle() {
    return libraryModuleHandle ? libraryModuleHandle : static_cast<void*>(GetModuleHandleW(nullptr));
}

void releaseModule(void* module) {
    if (module) FreeLibrary(static_cast<HMODULE>(module));
}

int visibleWindowProbe(void* window, std::intptr_t userFlag) {
    if (IsWindowVisible(static_cast<HWND>(window))) {
        *reinterpret_cast<int*>(userFlag) = 1;
        // FALSE ends the enumeration, as one visible window is enough.
        return FALSE;
    }
    return TRUE;
}

namespace {
BOOL CALLBACK probeThunk(HWND window, LPARAM flag) { return visibleWindowProbe(window, flag); }
} // namespace

bool currentThreadHasVisibleWindow() {
    int found = 0;
    EnumThreadWindows(GetCurrentThreadId(), probeThunk, reinterpret_cast<LPARAM>(&found));
    return found != 0;
}
