#include <windows.h>

#include <algorithm>
#include <cstring>

#include "clap_host.h"

namespace claphost {

namespace {

const wchar_t kHostWindowClass[] = L"MarrowickHostWindow";

LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// The screen position of the window's client origin relative to its frame.
POINT hostClientOffset(HWND window) {
    RECT frame{};
    GetWindowRect(window, &frame);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    return POINT{origin.x - frame.left, origin.y - frame.top};
}

} // namespace

void* createHostWindow(uint32_t width, uint32_t height, std::string& error) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = hostWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.hbrBackground = HBRUSH(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = kHostWindowClass;
        registered = RegisterClassExW(&wc) != 0;
    }
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT r{0, 0, LONG(width), LONG(height)};
    AdjustWindowRect(&r, style, FALSE);
    HWND window = CreateWindowExW(0, kHostWindowClass, L"Marrowick host", style, 0, 0, r.right - r.left,
                                  r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) {
        error = "cannot create the host window (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    // The client area starts at the screen's corner.
    const POINT offset = hostClientOffset(window);
    SetWindowPos(window, nullptr, -offset.x, -offset.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    // The pointer waits in the screen's far corner, away from the editor
    // where the window leaves room.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
    return window;
}

void destroyHostWindow(void* window) {
    if (window) DestroyWindow(HWND(window));
    pumpMessages(0);
}

void resizeHostWindow(void* window, uint32_t width, uint32_t height) {
    if (!window) return;
    RECT r{0, 0, LONG(width), LONG(height)};
    AdjustWindowRect(&r, DWORD(GetWindowLongPtrW(HWND(window), GWL_STYLE)), FALSE);
    SetWindowPos(HWND(window), nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
}

void pumpMessages(uint32_t milliseconds) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= milliseconds) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(milliseconds - elapsed, 5), QS_ALLINPUT);
    }
}

namespace {

// Each child window prints its client area (a GDI window copies the back
// buffer its paint puts on the screen) at its place in the client area.
void hostPrintChildren(HWND window, HDC memory) {
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
        SetViewportOrgEx(memory, r.left, r.top, nullptr);
        SendMessageW(child, WM_PRINTCLIENT, WPARAM(memory), PRF_CLIENT);
        SetViewportOrgEx(memory, 0, 0, nullptr);
    }
}

// One colour over the whole picture: nothing the editor drew was read.
bool hostIsFlat(const uint32_t* px, size_t count) {
    for (size_t i = 1; i < count; ++i)
        if ((px[i] & 0xFFFFFF) != (px[0] & 0xFFFFFF)) return false;
    return true;
}

} // namespace

// What the window shows. When its client area lies on the screen, the screen
// is read (an OpenGL child draws there, not into its parent's surface). A
// client area larger than the screen cannot be shown whole, and a screen
// read may come back empty: then the child windows print themselves. A
// picture of one flat colour is refused (Wine reads no OpenGL window back).
bool captureHostWindow(void* handle, uint32_t width, uint32_t height, std::vector<uint8_t>& rgb, std::string& error) {
    HWND window = HWND(handle);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (!window || width == 0 || height == 0) {
        error = "nothing to capture";
        return false;
    }
    const bool onScreen = int(width) <= screenWidth && int(height) <= screenHeight;
    const size_t count = size_t(width) * height;
    rgb.assign(count * 3, 0);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = LONG(width);
    info.bmiHeader.biHeight = -LONG(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = dib && bits && memory;
    if (!ok) error = "the window could not be read";
    if (ok) {
        HGDIOBJ old = SelectObject(memory, dib);
        const auto* px = static_cast<const uint32_t*>(bits);
        bool read = false;
        if (onScreen) {
            POINT origin{0, 0};
            ClientToScreen(window, &origin);
            read = BitBlt(memory, 0, 0, int(width), int(height), screen, origin.x, origin.y, SRCCOPY) != 0;
            GdiFlush();
        }
        if (!read || hostIsFlat(px, count)) {
            hostPrintChildren(window, memory);
            GdiFlush();
        }
        if (hostIsFlat(px, count)) {
            ok = false;
            error =
                "the editor's window shows one flat colour: nothing it drew could be read (an OpenGL window "
                "cannot be read back here; GDI drawing can)";
        }
        for (size_t i = 0; ok && i < count; ++i) {
            rgb[i * 3] = uint8_t(px[i] >> 16);
            rgb[i * 3 + 1] = uint8_t(px[i] >> 8);
            rgb[i * 3 + 2] = uint8_t(px[i]);
        }
        SelectObject(memory, old);
    }
    if (dib) DeleteObject(dib);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

} // namespace claphost
