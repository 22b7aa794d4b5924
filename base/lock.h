// Locks of the platform-neutral code. The platform implementations live in
// base/windows and base/posix and are created by createCriticalSection().
#pragma once

#include <memory>

class ILock {
public:
    virtual void lock() = 0;
    virtual void unlock() = 0;

protected:
    ~ILock() = default;
};

// A recursive lock: the owning thread may enter again and must leave as often.
class CriticalSection : public ILock {
public:
    void lock() override { enter(); }
    void unlock() override { leave(); }
    virtual ~CriticalSection() = default;
    virtual void enter() = 0;
    virtual void leave() = 0;
};

// The platform's critical section (WindowsCriticalSection on Windows).
CriticalSection* createCriticalSection();

// Number of times the calling thread has entered any platform critical section.
// Tests use it to prove that real-time paths take no lock.
unsigned long long threadLockCount();

class LockedObject : public ILock {
public:
    LockedObject() : section(createCriticalSection()) {}
    // Takes ownership of `owned`.
    explicit LockedObject(CriticalSection* owned) : section(owned) {}
    LockedObject(const LockedObject&) = delete;
    LockedObject& operator=(const LockedObject&) = delete;
    void lock() override { section->enter(); }
    void unlock() override { section->leave(); }
    virtual ~LockedObject() = default;

protected:
    std::unique_ptr<CriticalSection> section;
};

class ScopedLock {
public:
    explicit ScopedLock(ILock* l) : lockPtr(l) {
        if (lockPtr) lockPtr->lock();
    }
    explicit ScopedLock(ILock& l) : ScopedLock(&l) {}
    ~ScopedLock() {
        if (lockPtr) lockPtr->unlock();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    ILock* lockPtr;
};

// Process-wide locks, alive from library load to unload.
LockedObject& pluginProcessLock();
LockedObject& processorProcessLock();
LockedObject& interfaceHostingLock();
