/*
 * Wraps a Win32 critical section and keeps a running count of enter calls for each thread, across
 * all sections.
 */
#include "base/windows/windows_lock.h"

namespace {
thread_local unsigned long long lockCount = 0;
}

WindowsCriticalSection::WindowsCriticalSection() { InitializeCriticalSection(&section); }
WindowsCriticalSection::~WindowsCriticalSection() { DeleteCriticalSection(&section); }

void WindowsCriticalSection::enter() {
    // Counted before any wait, nested entries included; leave does not lower it.
    ++lockCount;
    EnterCriticalSection(&section);
}

void WindowsCriticalSection::leave() { LeaveCriticalSection(&section); }

CriticalSection* createCriticalSection() { return new WindowsCriticalSection(); }
unsigned long long threadLockCount() { return lockCount; }
