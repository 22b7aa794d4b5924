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
    return window;
}

void destroyHostWindow(void* window) {
    if (window) DestroyWindow(HWND(window));
    pumpMessages(0);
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

// The screen shows what the windows show (an OpenGL child draws there, not
// into its parent's surface). A client area larger than the screen is taken
// in tiles: the window moves so that each part lies on the screen, repaints,
// and the part is copied.
bool captureHostWindow(void* handle, uint32_t width, uint32_t height, std::vector<uint8_t>& rgb, std::string& error) {
    HWND window = HWND(handle);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (!window || screenWidth <= 0 || screenHeight <= 0 || width == 0 || height == 0) {
        error = "nothing to capture";
        return false;
    }
    rgb.assign(size_t(width) * height * 3, 0);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = screenWidth;
    info.bmiHeader.biHeight = -screenHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = dib && bits && memory;
    if (ok) {
        HGDIOBJ old = SelectObject(memory, dib);
        const POINT offset = hostClientOffset(window);
        for (uint32_t y0 = 0; ok && y0 < height; y0 += uint32_t(screenHeight)) {
            for (uint32_t x0 = 0; ok && x0 < width; x0 += uint32_t(screenWidth)) {
                SetWindowPos(window, HWND_TOP, -int(x0) - offset.x, -int(y0) - offset.y, 0, 0, SWP_NOSIZE);
                RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
                pumpMessages(400);
                GdiFlush();
                const int w = std::min<int>(screenWidth, int(width - x0));
                const int h = std::min<int>(screenHeight, int(height - y0));
                ok = BitBlt(memory, 0, 0, w, h, screen, 0, 0, SRCCOPY) != 0;
                GdiFlush();
                const auto* px = static_cast<const uint8_t*>(bits);
                for (int y = 0; ok && y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const uint8_t* s = px + (size_t(y) * size_t(screenWidth) + size_t(x)) * 4;
                        uint8_t* d = rgb.data() + ((size_t(y0) + size_t(y)) * width + x0 + size_t(x)) * 3;
                        d[0] = s[2];
                        d[1] = s[1];
                        d[2] = s[0];
                    }
            }
        }
        SetWindowPos(window, nullptr, -offset.x, -offset.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        SelectObject(memory, old);
    }
    if (!ok) error = "the screen could not be read";
    if (dib) DeleteObject(dib);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

} // namespace claphost
