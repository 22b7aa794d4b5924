#include "base/windows/windows_async_event_queue.h"

#include <mutex>

#include "base/module.h"

namespace {

const wchar_t* const className = L"MK_QueueWindow";
// Asks the owning thread to destroy a window whose queue is already gone.
const UINT destroyOrphanMessage = WM_APP + 1;

// Queues are created by plug-in objects on the host's main thread and by
// editors on their window threads, so class registration is guarded.
std::mutex classMutex;
int liveWindows = 0;

HINSTANCE moduleInstance()
{
    return libraryModuleHandle ? static_cast<HINSTANCE>(libraryModuleHandle) : GetModuleHandleW(nullptr);
}

LRESULT CALLBACK queueWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool acquireClass()
{
    std::lock_guard<std::mutex> guard(classMutex);
    if (liveWindows == 0) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = queueWindowProc;
        wc.hInstance = moduleInstance();
        wc.lpszClassName = className;
        if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return false;
    }
    ++liveWindows;
    return true;
}

// Called once the window is gone, so that unregistering can succeed.
void releaseClass()
{
    std::lock_guard<std::mutex> guard(classMutex);
    if (--liveWindows == 0)
        UnregisterClassW(className, moduleInstance());
}

LRESULT CALLBACK queueWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* queue = reinterpret_cast<WindowsAsyncEventQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_APP && queue) {
        queue->code = int32_t(uint32_t(wParam & 0xFFFFFFFFu));
        queue->value = int64_t(lParam);
        queue->received.notify(queue);
    } else if (message == destroyOrphanMessage && !queue) {
        DestroyWindow(window);
        releaseClass();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

WindowsAsyncEventQueue::WindowsAsyncEventQueue() : ownerThread(GetCurrentThreadId())
{
    if (!acquireClass())
        return;
    window = CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, nullptr, nullptr, moduleInstance(), nullptr);
    if (!window) {
        releaseClass();
        return;
    }
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

WindowsAsyncEventQueue::~WindowsAsyncEventQueue()
{
    if (!window)
        return;
    // Posts still queued find no queue and are ignored.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (GetCurrentThreadId() == ownerThread) {
        DestroyWindow(window);
        releaseClass();
    } else if (!PostMessageW(window, destroyOrphanMessage, 0, 0) && !IsWindow(window)) {
        // The owning thread has ended and the system took its windows.
        releaseClass();
    }
}

bool WindowsAsyncEventQueue::post(int32_t code, int64_t value)
{
    if (!window)
        return false;
    return PostMessageW(window, WM_APP, WPARAM(INT_PTR(code)), LPARAM(value)) != 0;
}

AsyncEventQueue* AsyncEventQueue::create() { return new WindowsAsyncEventQueue(); }

int pumpAsyncEvents()
{
    int handled = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        ++handled;
    }
    return handled;
}
