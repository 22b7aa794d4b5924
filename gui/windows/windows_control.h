// The root control bound to a window of its own (class "MK_UIWindow"): turns
// window messages into the tree's input, runs the 10 ms heartbeat that
// drains the message lanes, runs the platform timers, follows the window to
// other monitors and switches to a full-monitor popup for full screen.
// Everything runs on the window's thread; this class takes no lock of its
// own (the accelerated subclass wraps every message in the root's scope).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "gui/root_control.h"

namespace gui {

class WindowsBitmap;
class WindowsTimer;

// A host's hook into the window procedure.
class WindowsMessageHook {
public:
    // True consumes the message; the procedure then returns `result`.
    virtual bool handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
    // May add flags to a set of modifier flags.
    virtual void adjustModifiers(uint32_t& flags) = 0;

protected:
    ~WindowsMessageHook() = default;
};

// Windows of the class that exist; the class is registered at 1 and
// unregistered at 0.
extern int32_t uiWindowCount;
// A child of `window` at `rect` (pixels), or with a null rect a popup over
// the whole monitor nearest to `window`, one pixel taller than it.
HWND createUIWindow(HWND window, const Rect* rect);
void destroyUIWindow(HWND window);

class WindowsControl : public RootControl {
public:
    static constexpr UINT_PTR kHeartbeatId = 1;
    static constexpr UINT kHeartbeatInterval = 10;
    // Messages of the text editor's edit control.
    static constexpr UINT kEditChanged = 0x8002;
    static constexpr UINT kEditColors = 0x8003;

    WindowsControl(UserInterface* ui, HWND parent, const Rect& rect);
    ~WindowsControl() override;

    void resized() override;
    void setMouseCapture(Control* control) override;
    void enterFullScreen() override;
    void leaveFullScreen() override;
    virtual void startTimer(WindowsTimer* timer);
    virtual void stopTimer(WindowsTimer* timer);
    virtual LRESULT windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    static LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // Binds the current `window` (after creation and every full-screen switch).
    void attachWindow();
    void checkMonitor();
    float scale() const;
    uint32_t mouseFlags(UINT message, WPARAM wParam);
    uint32_t systemModifiers(uint32_t flags);
    void heartbeatTick();

    WindowsBitmap* backBuffer = nullptr;
    HWND window = nullptr;
    float hostScale = 0.0f;
    bool checkingMonitor = false;
    int32_t lastTimerId = 1;
    HWND embeddedWindow = nullptr;
    WindowsMessageHook* messageHook = nullptr;
    HMONITOR monitor = nullptr;
    Point mousePosition;
    uint32_t modifiers = 0;
    // Horizontal, vertical.
    uint32_t lastWheelTime[2] = {0, 0};
    int32_t wheelScrollLines = 3;
    std::vector<WindowsTimer*> timers;
    RECT windowRect = {0, 0, 0, 0};

private:
    void assignWindowBounds(const Rect& r);
    LRESULT keyDown(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT unhandledKey(UINT message, WPARAM wParam, LPARAM lParam);
    void wheel(UINT message, WPARAM wParam, LPARAM lParam);
    void cancelMode();
    void filesDropped(HANDLE drop);
};

} // namespace gui
