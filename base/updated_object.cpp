#include "base/updated_object.h"

#include <memory>

void UpdatedObject::DeferredEvent::flush() {
    if (!pending) return;
    if (event) event->notify(sender);
    pending = false;
}

UpdatedObject::UpdateLock::UpdateLock(UpdatedObject* o) : object(o) {
    if (object) ++object->lockCount;
}

UpdatedObject::UpdateLock::~UpdateLock() {
    if (object) object->releaseLock();
}

void UpdatedObject::releaseHeapUpdateLock(UpdateLock* lock) {
    if (!lock) return;
    std::unique_ptr<UpdateLock> token(lock);
    UpdatedObject* object = token->object;
    token->object = nullptr; // the token's destructor must not release again
    if (object) object->releaseLock();
}

void UpdatedObject::update() {
    // Index loop: a flushed handler may register further deferred events.
    for (std::size_t i = 0; i < deferred.size(); ++i) deferred[i]->flush();
}

void UpdatedObject::requestUpdate() {
    // Dropped while updating, even under a lock taken inside update: a
    // pending mark would make that lock's release run update re-entrantly.
    if (state == Updating) return;
    if (lockCount > 0) {
        state = UpdatePending;
        return;
    }
    runUpdate();
}

void UpdatedObject::releaseLock() {
    --lockCount;
    if (lockCount == 0 && state == UpdatePending) runUpdate();
}

void UpdatedObject::runUpdate() {
    // Back to idle even when update throws, so later requests still run.
    struct Reset {
        int32_t* state;
        ~Reset() { *state = Idle; }
    } reset{&state};
    state = Updating;
    update();
}

void EventForwarderList::Forwarder::forward() {
    if (handler) handler->invoke(argument, 0, 0);
    pending = false;
}

EventForwarderList::~EventForwarderList() {
    // First to last, as they were added.
    for (auto& f : forwarders) f.reset();
}

void EventForwarderList::update() {
    UpdatedObject::update();
    for (std::size_t i = 0; i < pendingForwarders.size(); ++i) pendingForwarders[i]->forward();
    pendingForwarders.clear();
}
