#include "base/windows/windows_async_event_queue.h"

#include <atomic>
#include <mutex>

#include "base/module.h"

// Shared by the queue and its window; the last of the two to go frees it.
struct WindowsAsyncEventQueue::Link {
    std::recursive_mutex mutex;
    WindowsAsyncEventQueue* queue = nullptr;
    int delivering = 0;
    bool windowGone = false;
    std::atomic<int> references{2};

    void release() {
        if (references.fetch_sub(1) == 1) delete this;
    }
};

namespace {

const wchar_t* const className = L"MK_QueueWindow";
// Asks the owning thread to destroy a window whose queue is already gone.
const UINT destroyOrphanMessage = WM_APP + 1;

// Queues are created by plug-in objects on the host's main thread and by
// editors on their window threads, so class registration is guarded.
std::mutex classMutex;
int liveWindows = 0;

HINSTANCE moduleInstance() {
    return libraryModuleHandle ? static_cast<HINSTANCE>(libraryModuleHandle) : GetModuleHandleW(nullptr);
}

LRESULT CALLBACK queueWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool acquireClass() {
    std::lock_guard<std::mutex> guard(classMutex);
    if (liveWindows == 0) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = queueWindowProc;
        wc.hInstance = moduleInstance();
        wc.lpszClassName = className;
        if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    }
    ++liveWindows;
    return true;
}

// Called once the window is gone, so that unregistering can succeed.
void releaseClass() {
    std::lock_guard<std::mutex> guard(classMutex);
    if (--liveWindows == 0) UnregisterClassW(className, moduleInstance());
}

LRESULT CALLBACK queueWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* link = reinterpret_cast<WindowsAsyncEventQueue::Link*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_APP && link) {
        // Held while the handlers run, so that a queue destroyed on another
        // thread meanwhile waits for them instead of being freed under them.
        link->mutex.lock();
        ++link->delivering;
        if (WindowsAsyncEventQueue* queue = link->queue) {
            queue->code = int32_t(uint32_t(wParam & 0xFFFFFFFFu));
            queue->value = int64_t(lParam);
            queue->received.notify(queue);
        }
        const bool windowGone = --link->delivering == 0 && link->windowGone;
        link->mutex.unlock();
        if (windowGone) { // a handler destroyed the window
            link->release();
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == destroyOrphanMessage && link) {
        bool orphan;
        {
            std::lock_guard<std::recursive_mutex> guard(link->mutex);
            orphan = link->queue == nullptr;
        }
        if (orphan) {
            DestroyWindow(window);
            releaseClass();
            return 0;
        }
    }
    if (message == WM_NCDESTROY && link) {
        // Also reached when the system destroys the window as its thread ends.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        bool busy;
        {
            std::lock_guard<std::recursive_mutex> guard(link->mutex);
            link->windowGone = true;
            busy = link->delivering > 0; // released when that delivery unwinds
        }
        if (!busy) link->release();
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

WindowsAsyncEventQueue::WindowsAsyncEventQueue() : ownerThread(GetCurrentThreadId()) {
    if (!acquireClass()) return;
    window = CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, nullptr, nullptr, moduleInstance(), nullptr);
    if (!window) {
        releaseClass();
        return;
    }
    link = new Link{};
    link->queue = this;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(link));
}

WindowsAsyncEventQueue::~WindowsAsyncEventQueue() {
    if (!window) return;
    bool windowGone;
    {
        // Waits for a delivery running on the owning thread; posts still
        // queued then find no queue and are ignored.
        std::lock_guard<std::recursive_mutex> guard(link->mutex);
        link->queue = nullptr;
        windowGone = link->windowGone;
    }
    if (windowGone) {
        // The owning thread has ended and the system took its window.
        releaseClass();
    } else if (GetCurrentThreadId() == ownerThread) {
        DestroyWindow(window);
        releaseClass();
    } else if (!PostMessageW(window, destroyOrphanMessage, 0, 0) && !IsWindow(window)) {
        releaseClass();
    }
    link->release();
}

bool WindowsAsyncEventQueue::post(int32_t code, int64_t value) {
    if (!window) return false;
    return PostMessageW(window, WM_APP, WPARAM(INT_PTR(code)), LPARAM(value)) != 0;
}

AsyncEventQueue* AsyncEventQueue::create() { return new WindowsAsyncEventQueue(); }

int pumpAsyncEvents() {
    int handled = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        ++handled;
    }
    return handled;
}
