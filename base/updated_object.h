// Change handling deferred behind update locks: while any lock is held an
// update request only marks the object pending, and `update` runs once when
// the last lock goes. Never re-entrant: a request made while `update` runs is
// dropped. Not thread-safe: an object belongs to its owner's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/notify_event.h"

class UpdatedObject {
public:
    // An event to fire with `sender` at the next update when `pending` is set.
    // Registered and marked by the classes that use it.
    struct DeferredEvent {
        NotifyEvent* event = nullptr;
        bool pending = false;
        void* sender = nullptr;
        void flush();
    };

    // Holds off updates while it lives. On the stack it releases at the end
    // of its scope; a token made with `new` is released (and freed) with
    // releaseHeapUpdateLock.
    class UpdateLock {
    public:
        explicit UpdateLock(UpdatedObject* object);
        explicit UpdateLock(UpdatedObject& object) : UpdateLock(&object) {}
        ~UpdateLock();
        UpdateLock(const UpdateLock&) = delete;
        UpdateLock& operator=(const UpdateLock&) = delete;

    private:
        friend class UpdatedObject;
        UpdatedObject* object;
    };

    enum State : int32_t { Idle = 0, UpdatePending = 1, Updating = 2 };

    UpdatedObject() = default;
    UpdatedObject(const UpdatedObject&) = delete;
    UpdatedObject& operator=(const UpdatedObject&) = delete;
    virtual ~UpdatedObject() = default;

    // Overrides flush the deferred list first (call this), then do their own work.
    virtual void update();

    void requestUpdate();

    // Releases a heap lock token and frees it, also when the update it
    // triggers throws.
    static void releaseHeapUpdateLock(UpdateLock* lock);

    std::vector<DeferredEvent*> deferred;

protected:
    int32_t state = Idle;
    int32_t lockCount = 0;

private:
    void releaseLock();
    void runUpdate();
};

// Forwards due notifications when it updates. Forwarders are added and marked
// due by the classes that use the list.
class EventForwarderList : public UpdatedObject {
public:
    struct Forwarder {
        NotifyEvent::Handler* handler = nullptr; // not owned
        bool pending = false;
        void* argument = nullptr;
        void forward();
    };

    EventForwarderList() = default;
    ~EventForwarderList() override;

    void update() override;

    std::vector<std::unique_ptr<Forwarder>> forwarders;
    std::vector<Forwarder*> pendingForwarders; // due, not owned
};
