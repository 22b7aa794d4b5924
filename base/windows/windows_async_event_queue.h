#pragma once
#include <windows.h>

#include "base/async_event_queue.h"

// Delivers posts through a hidden window owned by the creating thread.
class WindowsAsyncEventQueue : public AsyncEventQueue {
public:
    WindowsAsyncEventQueue();
    ~WindowsAsyncEventQueue() override;
    bool post(int32_t code, int64_t value) override;
    bool isValid() const override { return window != nullptr; }

    // What the window's user data points to: outlives the queue when the
    // queue is destroyed on another thread, until the window is gone.
    struct Link;

    HWND window = nullptr;

private:
    DWORD ownerThread;
    Link* link = nullptr;
};
