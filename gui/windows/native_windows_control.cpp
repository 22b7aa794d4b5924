/*
 * Paints the control tree by software into the base class's back buffer and copies that to the
 * window, all inside WM_PAINT on the window thread. An invalidated logical rectangle goes both to
 * the root control and, in device pixels, to Windows, which later sends the paint. The latest
 * frame-synchronised timer to be started is remembered, so that a paint can tick it when timer
 * messages are late.
 */
#include "gui/windows/native_windows_control.h"

#include "gui/user_interface.h"
#include "gui/windows/windows_bitmap.h"
#include "gui/windows/windows_timer.h"

extern "C" DWORD WINAPI timeGetTime(void);

namespace gui {

RECT NativeWindowsControl::deviceRect(const Rect& r, float s) {
    return {DeviceBacking::toDevice(r.left, s), DeviceBacking::toDevice(r.top, s), DeviceBacking::toDevice(r.right, s),
            DeviceBacking::toDevice(r.bottom, s)};
}

void NativeWindowsControl::invalidateFromChild(const Rect& r) {
    RootControl::invalidateFromChild(r);
    const RECT device = deviceRect(r, scale());
    if (window) InvalidateRect(window, &device, FALSE);
}

void NativeWindowsControl::startTimer(WindowsTimer* timer) {
    WindowsControl::startTimer(timer);
    if (timer->frameSynchronised.value) paintTimer = timer;
}

void NativeWindowsControl::stopTimer(WindowsTimer* timer) {
    WindowsControl::stopTimer(timer);
    if (paintTimer == timer) paintTimer = nullptr;
}

// WM_TIMER comes only when no other message waits, so a stream of paints
// (an animation repainting every tick) would starve the frame timer.
void NativeWindowsControl::catchUpPaintTimer() {
    // Unsigned subtraction stays right when the millisecond clock wraps. With an interval of 16, a
    // last message at 1000 and a paint at 1040, 40 exceeds 32: the timer ticks and the mark moves
    // to 1024, so the next catch-up needs a paint after 1056.
    if (!paintTimer || lastTimerMessage == 0) return;
    const uint32_t now = timeGetTime();
    const uint32_t interval = uint32_t(paintTimer->interval.value);
    if (now - lastTimerMessage > 2 * interval) {
        lastTimerMessage = now - interval;
        paintTimer->tick.notify(paintTimer);
    }
}

LRESULT NativeWindowsControl::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            // The late tick runs before the drawing, so what it changes is part of this paint.
            catchUpPaintTimer();
            drawDirtyRegion(backBuffer);
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            backBuffer->blitTo(dc, Point());
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_PRINTCLIENT:
            backBuffer->blitTo(HDC(wParam), Point());
            return 1;
        case WM_TIMER:
            lastTimerMessage = timeGetTime();
            break;
        default:
            break;
    }
    return WindowsControl::windowProc(hwnd, message, wParam, lParam);
}

} // namespace gui
