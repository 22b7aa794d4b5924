/*
 * Owns the window of a root control and translates between Windows and the control tree.
 * windowProcedure finds the control through the window's user data and passes the message to
 * windowProc, where a host hook comes first, then the message cases, then the system default.
 * Window sizes and mouse positions are divided by the scale on the way in, and resized multiplies
 * sizes on the way out. In full screen a popup takes the place of `window` while `embeddedWindow`
 * keeps the original; attachWindow must follow each such switch. A periodic heartbeat picks up
 * what no message reports.
 */
#include "gui/windows/windows_control.h"

#include <shellapi.h>

#include <algorithm>
#include <cmath>

#include "base/module.h"
#include "base/strings.h"
#include "gui/dpi.h"
#include "gui/user_interface.h"
#include "gui/windows/windows_bitmap.h"
#include "gui/windows/windows_dpi.h"
#include "gui/windows/windows_timer.h"

#ifndef SPI_GETMOUSEWHEELROUTING
#define SPI_GETMOUSEWHEELROUTING 0x201C
#endif
#ifndef MOUSEWHEEL_ROUTING_MOUSE_POS
#define MOUSEWHEEL_ROUTING_MOUSE_POS 2
#endif

extern "C" DWORD WINAPI timeGetTime(void);

static_assert(sizeof(WINDOWPLACEMENT) == 44, "placement record of the system");

namespace gui {

int32_t uiWindowCount = 0;

namespace {

const wchar_t kClassName[] = L"MK_UIWindow";

// The window class is registered, used and unregistered under this one handle; a different handle
// in any of the three places would not find the class.
HINSTANCE moduleInstance() { return libraryModuleHandle ? HINSTANCE(libraryModuleHandle) : GetModuleHandleW(nullptr); }

// The class starts with the default procedure because messages already arrive during
// CreateWindowExW, before a control is bound; attachWindow puts the real procedure in afterwards.
// CS_DBLCLKS is what makes Windows send the double-click messages handled in windowProc.
void registerClass() {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_OWNDC | CS_DBLCLKS;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = moduleInstance();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = HBRUSH(GetStockObject(NULL_BRUSH));
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
}

// Coordinates can be negative, for instance while the mouse is captured and left of the window: a
// low word of 0xFFFF must become -1, not 65535.
int32_t signedLow(LPARAM v) { return int32_t(int16_t(LOWORD(v))); }
int32_t signedHigh(LPARAM v) { return int32_t(int16_t(HIWORD(v))); }

// Zero means that the key has no code of its own here; text arrives separately through WM_CHAR.
int32_t keyCodeFor(WPARAM key) {
    switch (key) {
        case VK_ESCAPE:
            return KeyEscape;
        case VK_END:
            return KeyEnd;
        case VK_HOME:
            return KeyHome;
        case VK_LEFT:
            return KeyLeft;
        case VK_UP:
            return KeyUp;
        case VK_RIGHT:
            return KeyRight;
        case VK_DOWN:
            return KeyDown;
        case VK_DELETE:
            return KeyDelete;
        default:
            return 0;
    }
}

} // namespace

// The count rises even when the creation fails, and destroyUIWindow lowers it even for a null
// handle, so each call here needs exactly one call there.
HWND createUIWindow(HWND window, const Rect* rect) {
    if (++uiWindowCount == 1) registerClass();
    const DWORD common = WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    if (rect) {
        const int x = int(rect->left), y = int(rect->top);
        const int w = int(rect->right - rect->left), h = int(rect->bottom - rect->top);
        return CreateWindowExW(0, kClassName, L"", WS_CHILD | common, x, y, w, h, window, nullptr, moduleInstance(),
                               nullptr);
    }
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    const RECT& m = info.rcMonitor;
    // Owned by the host's top-level window, the popup stays above it in the window order.
    return CreateWindowExW(0, kClassName, L"", WS_POPUP | common, m.left, m.top, m.right - m.left, m.bottom - m.top + 1,
                           GetAncestor(window, GA_ROOT), nullptr, moduleInstance(), nullptr);
}

void destroyUIWindow(HWND window) {
    if (window) {
        // Nothing of the control may run while the window goes.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        // Between these two calls windowProcedure can still be entered; it finds null user data
        // and falls back to the default procedure.
        SetWindowLongPtrW(window, GWLP_WNDPROC, LONG_PTR(DefWindowProcW));
        DestroyWindow(window);
    }
    if (--uiWindowCount == 0) UnregisterClassW(kClassName, moduleInstance());
}

WindowsControl::WindowsControl(UserInterface* ui, HWND parent, const Rect& rect) : RootControl(ui) {
    window = createUIWindow(parent, &rect);
    backBuffer = new WindowsBitmap(&ui->deviceBacking);
    attachWindow();
    SetTimer(window, kHeartbeatId, kHeartbeatInterval, nullptr);
}

// Timers go first, while the window that their KillTimer calls name still exists. In full screen
// there are two windows to destroy, the popup and then the embedded one, which matches the two
// createUIWindow calls.
WindowsControl::~WindowsControl() {
    while (!timers.empty()) {
        WindowsTimer* t = timers.back();
        t->stop();
        // A timer whose stop did not remove it must not stay listed.
        std::erase(timers, t);
        t->control = nullptr;
    }
    delete backBuffer;
    backBuffer = nullptr;
    if (window) {
        KillTimer(window, kHeartbeatId);
        RemoveClipboardFormatListener(window);
    }
    if (embeddedWindow) {
        destroyUIWindow(window);
        window = embeddedWindow;
        embeddedWindow = nullptr;
    }
    destroyUIWindow(window);
    window = nullptr;
}

float WindowsControl::scale() const { return userInterface->deviceBacking.scale(); }

void WindowsControl::assignWindowBounds(const Rect& r) { bounds.assign(r); }

void WindowsControl::attachWindow() {
    if (!window) return;
    SetWindowLongPtrW(window, GWLP_WNDPROC, LONG_PTR(&WindowsControl::windowProcedure));
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(this));
    UINT routing = 0;
    // Unless Windows routes the wheel to the window under the mouse, wheel messages go to the
    // focused window. The posted WM_APP makes windowProc take the focus, but only once the message
    // loop runs again and the set-up is over.
    if (!SystemParametersInfoW(SPI_GETMOUSEWHEELROUTING, 0, &routing, 0) || routing != MOUSEWHEEL_ROUTING_MOUSE_POS)
        PostMessageW(window, WM_APP, 0, 0);
    UINT lines = 0;
    if (SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) wheelScrollLines = int32_t(lines);
    AddClipboardFormatListener(window);
    RECT r;
    GetWindowRect(window, &r);
    // GetWindowRect gives screen coordinates, while a child's bounds are relative to its parent.
    MapWindowPoints(HWND_DESKTOP, GetAncestor(window, GA_PARENT), reinterpret_cast<POINT*>(&r), 2);
    // `embeddedWindow` is set only while `window` is the popup, so this takes off the extra pixel
    // row that createUIWindow added.
    if (embeddedWindow) r.bottom -= 1;
    const float s = scale();
    const float left = float(r.left), top = float(r.top);
    // The position stays in pixels and only the size is made logical: a window of 800 by 600
    // pixels at (10, 20) with scale 2 gets the bounds (10, 20, 410, 320). WM_WINDOWPOSCHANGED
    // keeps the same convention.
    assignWindowBounds(Rect(left, top, left + float(r.right - r.left) / s, top + float(r.bottom - r.top) / s));
}

LRESULT CALLBACK WindowsControl::windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* control = reinterpret_cast<WindowsControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!control) return DefWindowProcW(hwnd, message, wParam, lParam);
    return control->windowProc(hwnd, message, wParam, lParam);
}

// The back buffer follows the logical size in either mode, but in full screen the window keeps the
// size of the monitor. Otherwise the top-left corner stays and the right and bottom edges are
// computed from it in device pixels.
void WindowsControl::resized() {
    resizedEvent.notify(this);
    const float w = width.get(), h = height.get();
    if (backBuffer) backBuffer->setLogicalSize(w, h);
    if (fullScreen.value || !window) return;
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof(placement);
    if (!GetWindowPlacement(window, &placement)) return;
    const float s = scale();
    RECT& n = placement.rcNormalPosition;
    n.right = n.left + DeviceBacking::toDevice(w, s);
    n.bottom = n.top + DeviceBacking::toDevice(h, s);
    SetWindowPlacement(window, &placement);
}

// captureControl() must still give the old holder here, so the base class is called last. The
// system capture is taken when the first control captures and released when the last one lets go;
// handing over from one control to another leaves it alone.
void WindowsControl::setMouseCapture(Control* control) {
    if (control && !captureControl())
        SetCapture(window);
    else if (!control && captureControl())
        ReleaseCapture();
    RootControl::setMouseCapture(control);
}

// The old window is passed on to choose the monitor, and `embeddedWindow` has to be set before
// attachWindow reads it. The embedded window keeps its binding to this control, so the heartbeat
// set on it in the constructor goes on.
void WindowsControl::enterFullScreen() {
    embeddedWindow = window;
    window = createUIWindow(window, nullptr);
    attachWindow();
}

// Does nothing outside full screen. `embeddedWindow` is cleared before attachWindow, or a pixel
// row would be taken off the embedded window too. UpdateWindow paints at once, so the embedded
// window has its picture before the popup above it disappears.
void WindowsControl::leaveFullScreen() {
    if (!embeddedWindow) return;
    HWND popup = window;
    window = embeddedWindow;
    embeddedWindow = nullptr;
    if (popup) RemoveClipboardFormatListener(popup);
    attachWindow();
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    destroyUIWindow(popup);
    // Timers started in full screen ran on the popup: move them over.
    for (WindowsTimer* t : timers) SetTimer(window, t->timerId, UINT(std::max(0, t->interval.value)), nullptr);
    SetFocus(window);
}

void WindowsControl::startTimer(WindowsTimer* timer) {
    // The counter starts at 1 and is raised first, so the first timer gets 2 and none gets the
    // heartbeat's 1. A timer that is started again keeps its number.
    if (timer->timerId == 0) timer->timerId = uint32_t(++lastTimerId);
    timers.push_back(timer);
    SetTimer(window, timer->timerId, UINT(std::max(0, timer->interval.value)), nullptr);
}

void WindowsControl::stopTimer(WindowsTimer* timer) {
    KillTimer(window, timer->timerId);
    std::erase(timers, timer);
}

// Mouse messages carry no state for Alt and the Windows keys, so it is read from the keyboard; a
// negative GetKeyState result means that the key is down. The hook comes last and sees the flags
// gathered so far.
uint32_t WindowsControl::systemModifiers(uint32_t flags) {
    if (GetKeyState(VK_MENU) < 0) flags |= ModAlt;
    if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) flags |= ModWindows;
    if (messageHook) messageHook->adjustModifiers(flags);
    return flags;
}

uint32_t WindowsControl::mouseFlags(UINT message, WPARAM wParam) {
    uint32_t flags = 0;
    // For wheel messages the high word holds the rotation, so only the low word is tested for
    // keys.
    const WPARAM keys = LOWORD(wParam);
    if (keys & MK_SHIFT) flags |= ModShift;
    if (keys & MK_CONTROL) flags |= ModCtrl;
    if (keys & MK_LBUTTON) flags |= ModLeftButton;
    if (keys & MK_RBUTTON) flags |= ModRightButton;
    if (keys & MK_MBUTTON) flags |= ModMiddleButton;
    if (message == WM_LBUTTONDBLCLK) flags |= ModDoubleClick;
    return systemModifiers(flags);
}

// Handles what no control wanted, key releases included. In full screen, Escape going down ends
// the mode and goes no further. Other keys are posted to the host's top-level window, which in
// full screen must be looked up from the embedded window, because the popup is its own root.
LRESULT WindowsControl::unhandledKey(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!isLeftButtonDown()) setMouseCapture(nullptr);
    HWND from = window;
    if (fullScreen.value) {
        if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
            fullScreen.assign(false);
            return 0;
        }
        from = embeddedWindow;
    }
    // The host's shortcuts still work while the editor has the focus.
    if (HWND top = from ? GetAncestor(from, GA_ROOT) : nullptr) PostMessageW(top, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

// The focused control is asked first, then the root itself. A key without a code, such as a
// letter, skips both and goes straight to unhandledKey.
LRESULT WindowsControl::keyDown(UINT message, WPARAM wParam, LPARAM lParam) {
    if (const int32_t code = keyCodeFor(wParam)) {
        bool handled = false;
        if (Control* f = focused()) handled = f->dispatchKey(code, 0, 0);
        if (!handled) handled = keyPressed(code, 0, 0);
        if (handled) return 0;
    }
    return unhandledKey(message, wParam, lParam);
}

void WindowsControl::wheel(UINT message, WPARAM wParam, LPARAM lParam) {
    const int axis = message == WM_MOUSEHWHEEL ? 0 : 1;
    const uint32_t now = timeGetTime();
    // The limits keep the division below defined for two messages in the same millisecond, and
    // stop a long pause, or the first message ever, from giving a speed near zero.
    const uint32_t elapsed = std::clamp<uint32_t>(now - lastWheelTime[axis], 10, 500);
    lastWheelTime[axis] = now;
    uint32_t flags = mouseFlags(message, wParam);
    // One detent is 120, which the factor turns into 1. With 3 lines per notch it scrolls by 30
    // units, and 20 ms after the previous message its speed is 0.05 notches per millisecond.
    const float notches = float(int16_t(HIWORD(wParam))) * 0.008333334f;
    const float rate = notches / float(elapsed);
    Point delta, speed;
    float step = 0.0f;
    if (axis == 0 || (flags & (ModShift | ModCtrl)) == (ModShift | ModCtrl)) {
        // Shift and Ctrl have been used up in turning the vertical wheel sideways, so the controls
        // don't see them as modifiers as well.
        if (axis == 1) flags &= ~uint32_t(ModShift | ModCtrl);
        delta = {notches * 25.0f, 0.0f};
        speed = {rate, 0.0f};
    } else {
        delta = {0.0f, float(wheelScrollLines) * notches * 10.0f};
        speed = {0.0f, rate};
        step = notches;
    }
    const float s = scale();
    // Wheel messages give screen coordinates, unlike the other mouse messages, so the window's
    // corner is subtracted.
    RECT r;
    GetWindowRect(window, &r);
    const Point p(float(signedLow(lParam)) / s - float(r.left) / s, float(signedHigh(lParam)) / s - float(r.top) / s);
    handleWheel(0, p, int32_t(flags), speed, delta, step);
}

// Ends a left-button press that the system interrupts: the target gets a release at (-1, -1)
// instead of at the last mouse position. Without a capture the release goes to the child at that
// point, if there is one; otherwise the capture is dropped first and the target gets it directly.
// The pressed state is cleared even when there is no target.
void WindowsControl::cancelMode() {
    if (!isLeftButtonDown()) return;
    const Point p(-1.0f, -1.0f);
    Control* t = target();
    if (t) {
        if (t->capture() == 0) {
            if (Control* child = t->childAt(p))
                child->dispatchMouseUp(0, p - child->frameRect().topLeft(), 0);
            else
                t->mouseUp(0, p, 0);
        } else {
            if (!userInterface->destroying) {
                if (RootControl* r = userInterface->rootControl()) r->setMouseCapture(nullptr);
            }
            t->mouseUp(0, p, 0);
        }
    }
    clearLeftButtonDown();
}

void WindowsControl::filesDropped(HANDLE handle) {
    HDROP drop = HDROP(handle);
    // Only the first dropped file is used. The length leaves out the terminating null, hence the
    // extra character in the buffer, which is cut off again after the copy.
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    POINT pt;
    if (length != 0 && DragQueryPoint(drop, &pt)) {
        std::wstring name(length + 1, L'\0');
        DragQueryFileW(drop, 0, name.data(), length + 1);
        name.resize(length);
        const std::string path =
            utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size()));
        const float s = scale();
        const Point p(float(pt.x) / s, float(pt.y) / s);
        // A copy is walked, so a listener may add or remove listeners during its call.
        const std::vector<UserInterfaceListener*> listeners = userInterface->messageQueue->listeners;
        for (UserInterfaceListener* l : listeners) l->filesDropped(p, path);
    }
    DragFinish(drop);
}

// Runs on every heartbeat, so an unchanged window rectangle ends it before the monitor is looked
// up. While the user drags or sizes a window of this thread it waits, and the new scale is applied
// after the drag. At the first call `monitor` is null, so the initial monitor is reported as a
// change too.
void WindowsControl::checkMonitor() {
    if (checkingMonitor || !window) return;
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetCurrentThreadId(), &info) || info.hwndMoveSize) return;
    RECT r;
    GetWindowRect(window, &r);
    if (EqualRect(&r, &windowRect)) return;
    windowRect = r;
    HMONITOR m = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    if (m == monitor) return;
    monitor = m;
    monitorChanged.notify(this);
    // The monitor's scale counts only when the host has set none (hostScale is zero) and no
    // override exists.
    if (std::fabs(hostScale) <= 1.1920929e-7f && !hasDisplayScaleOverride()) {
        // A new scale can resize the window and bring messages such as WM_NCPAINT, which call
        // checkMonitor again; the flag makes those calls return.
        checkingMonitor = true;
        userInterface->deviceBacking.setSystemScale(monitorScale(monitor));
        checkingMonitor = false;
        GetWindowRect(window, &windowRect);
    }
}

void WindowsControl::heartbeatTick() {
    // Mouse-button flags are kept and only the keys are read anew. A key pressed while the mouse
    // rests sends no mouse message, so a move to the same position tells the controls.
    uint32_t flags = modifiers & ~uint32_t(ModShift | ModAlt | ModCtrl | ModWindows);
    if (GetKeyState(VK_CONTROL) < 0) flags |= ModCtrl;
    if (GetKeyState(VK_SHIFT) < 0) flags |= ModShift;
    flags = systemModifiers(flags);
    if (flags != modifiers) {
        modifiers = flags;
        handleMouseMove(mousePosition, int32_t(flags));
    }
    checkMonitor();
    // Once the cursor has left the window no WM_MOUSEMOVE comes, and the last child would stay
    // highlighted. During a capture the moves still arrive, so the hover is left alone.
    if (hovered() && !captureControl()) {
        POINT cursor;
        RECT r;
        if (GetCursorPos(&cursor) && GetWindowRect(window, &r) && !PtInRect(&r, cursor)) setHoveredChild(nullptr);
    }
    UIMessageQueue::heartbeat(userInterface->messageQueue);
}

LRESULT WindowsControl::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (messageHook) {
        LRESULT result = 0;
        if (messageHook->handleMessage(hwnd, message, wParam, lParam, result)) return result;
    }
    const float s = scale();
    // Also stores the position and modifiers that heartbeatTick compares with and sends again, so
    // each mouse case must call it before reading `modifiers`.
    auto position = [&] {
        mousePosition = Point(float(signedLow(lParam)) / s, float(signedHigh(lParam)) / s);
        modifiers = mouseFlags(message, wParam);
        return mousePosition;
    };
    switch (message) {
        case WM_CLOSE:
            if (!fullScreen.value) break;
            fullScreen.assign(false);
            return 0;
        // Claiming that the background is erased stops Windows from clearing it before each paint,
        // which would flicker.
        case WM_ERASEBKGND:
            return 1;
        case WM_CANCELMODE:
            cancelMode();
            return 0;
        case WM_SETCURSOR:
            SetCursor(HCURSOR(GetClassLongPtrW(HWND(wParam), GCLP_HCURSOR)));
            return 1;
        // Since the default procedure is not called, Windows sends no WM_SIZE or WM_MOVE; size
        // changes are taken up here alone. A pure move leaves the bounds as they are.
        case WM_WINDOWPOSCHANGED: {
            const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
            if (!(pos->flags & SWP_NOSIZE)) {
                const float x = float(pos->x), y = float(pos->y);
                assignWindowBounds(Rect(x, y, x + float(pos->cx) / s, y + float(pos->cy) / s));
            }
            return 0;
        }
        case WM_NCPAINT:
            checkMonitor();
            break;
        case WM_KEYDOWN:
            return keyDown(message, wParam, lParam);
        case WM_KEYUP:
            return unhandledKey(message, wParam, lParam);
        case WM_CHAR: {
            bool handled = false;
            if (Control* f = focused()) handled = f->dispatchKey(KeyCharacter, int32_t(wParam), 0);
            if (!handled) handled = keyPressed(KeyCharacter, int32_t(wParam), 0);
            if (handled) return 0;
            break;
        }
        case WM_COMMAND:
            // An edit control reports changes to its parent; the news is sent back to the edit
            // control itself, whose own procedure can then react.
            if (HIWORD(wParam) == EN_UPDATE && lParam) SendMessageW(HWND(lParam), kEditChanged, 0, 0);
            return 0;
        case WM_TIMER:
            if (wParam == kHeartbeatId) {
                heartbeatTick();
            } else {
                for (WindowsTimer* t : timers)
                    if (t->timerId == wParam) {
                        t->tick.notify(t);
                        // The tick may start or stop timers and so change the list, which makes it
                        // necessary to leave the loop right after it.
                        break;
                    }
            }
            return 0;
        case WM_CTLCOLOREDIT:
            // The edit control chooses its own colours and brush; a zero answer leaves them to the
            // system.
            if (LRESULT r = SendMessageW(HWND(lParam), kEditColors, wParam, 0)) return r;
            break;
        case WM_MOUSEMOVE: {
            const Point p = position();
            handleMouseMove(p, int32_t(modifiers));
            return 0;
        }
        case WM_LBUTTONDOWN:
            SetFocus(window);
            [[fallthrough]];
        case WM_LBUTTONDBLCLK: {
            const Point p = position();
            handleMouseDown(0, p, int32_t(modifiers));
            return 0;
        }
        case WM_LBUTTONUP: {
            const Point p = position();
            handleMouseUp(0, p, int32_t(modifiers));
            return 0;
        }
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK: {
            const Point p = position();
            handleMouseDown(1, p, int32_t(modifiers));
            return 0;
        }
        case WM_RBUTTONUP: {
            const Point p = position();
            handleMouseUp(1, p, int32_t(modifiers));
            return 0;
        }
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL:
            wheel(message, wParam, lParam);
            return 0;
        case WM_DROPFILES:
            filesDropped(HANDLE(wParam));
            return 0;
        case WM_CLIPBOARDUPDATE:
            userInterface->clipboardChanged.notify(userInterface);
            return 0;
        case WM_APP:
            SetFocus(window);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace gui
