// The root window control that draws with GDI on the window thread: the tree
// paints its dirty area into the back buffer and WM_PAINT copies the back
// buffer to the window. No render thread and no lock are involved.
#pragma once

#include "gui/windows/windows_control.h"

namespace gui {

class NativeWindowsControl : public WindowsControl {
public:
    NativeWindowsControl(UserInterface* ui, HWND parent, const Rect& rect) : WindowsControl(ui, parent, rect) {}

    void invalidateFromChild(const Rect& r) override;
    void startTimer(WindowsTimer* timer) override;
    void stopTimer(WindowsTimer* timer) override;
    LRESULT windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

    // The device rectangle Windows is asked to repaint for a logical one.
    static RECT deviceRect(const Rect& r, float scale);

    uint32_t lastTimerMessage = 0;
    Timer* paintTimer = nullptr;

private:
    void catchUpPaintTimer();
};

} // namespace gui
