// A test "host": a top-level window that records the keys posted to it, and
// an interface inside it. Messages are pumped by hand.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "gui/dpi.h"
#include "gui/root_control.h"
#include "gui/windows/windows_control.h"
#include "gui/windows/windows_interface.h"

namespace wintest {

inline std::vector<MSG>& hostKeys() {
    static std::vector<MSG> keys;
    return keys;
}

inline LRESULT CALLBACK hostProcedure(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_KEYDOWN || m == WM_KEYUP) hostKeys().push_back(MSG{w, m, wp, lp, 0, {}});
    return DefWindowProcW(w, m, wp, lp);
}

// One host for the whole program: without a window manager, hiding or
// destroying a top-level window waits for a state change that never comes.
// A caller that destroys it gets a new one next time.
inline HWND createHost() {
    static HWND host = nullptr;
    hostKeys().clear();
    if (host && IsWindow(host)) return host;
    {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = hostProcedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"MT_TestHost";
        RegisterClassExW(&wc);
    }
    host = CreateWindowExW(0, L"MT_TestHost", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 700, 500, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
    return host;
}

// Pumps messages until `done` or the time is up; true when done.
inline bool pumpUntil(const std::function<bool()>& done, int milliseconds = 2000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

inline void pumpFor(int milliseconds) {
    pumpUntil([] { return false; }, milliseconds);
}

// A host window with one GDI interface at a fixed scale.
struct HostFixture : ::testing::Test {
    explicit HostFixture(float scale = 1.0f) {
        gui::graphicsAccelerationMode = 0;
        gui::displayScaleOverride = scale;
        host = createHost();
        ui = new gui::WindowsInterface(host, gui::Rect(0, 0, 200, 100), "");
        root = ui->root;
    }
    ~HostFixture() override {
        delete ui;
        pumpFor(10);
        gui::displayScaleOverride = 0.0f;
        gui::graphicsAccelerationMode = 1;
    }
    HWND host;
    gui::WindowsInterface* ui;
    gui::WindowsControl* root;
};

} // namespace wintest
