// Posts an integer code and a 64-bit value to the thread that created the
// queue. Threading: `post` may be called from any thread; `received` fires on
// the creating thread only, in posting order, while that thread runs its
// message loop (Windows) or calls pumpAsyncEvents() (POSIX, where there is no
// system message loop). Destroy the queue on its creating thread where you
// can; destroying it elsewhere is safe: it waits for a delivery in progress,
// pending posts are dropped and the platform resources are released by the
// creating thread later (or by the system when that thread has ended).
#pragma once
#include <cstdint>

#include "base/notify_event.h"

class AsyncEventQueue {
public:
    NotifyEvent received; // sender: the queue; read `code` and `value` from it
    int64_t value = 0;
    int32_t code = 0;

    virtual ~AsyncEventQueue() = default;
    // Returns at once; false when the post could not be queued.
    virtual bool post(int32_t code, int64_t value) = 0;
    // False when the queue could not be set up; its posts then fail.
    virtual bool isValid() const = 0;

    // A new queue bound to the calling thread.
    static AsyncEventQueue* create();
};

// Delivers every post waiting for the calling thread (on Windows: dispatches
// the thread's pending window messages). Returns the number of messages or
// posts handled. The host's message loop does this in a plug-in; tests and
// the native build call it themselves.
int pumpAsyncEvents();
