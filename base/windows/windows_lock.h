#pragma once
#include <windows.h>

#include "base/lock.h"

// Recursive Win32 critical section; always created on the heap.
class WindowsCriticalSection : public CriticalSection {
public:
    WindowsCriticalSection();
    ~WindowsCriticalSection() override;
    void enter() override;
    void leave() override;

private:
    CRITICAL_SECTION section;
};
