#include "base/notify_event.h"

#include <algorithm>

NotifyEvent::~NotifyEvent() {
    delete single;
    for (Handler* h : handlers) delete h;
    for (Handler* h : retired) delete h;
}

void NotifyEvent::addHandler(Handler* handler) { handlers.push_back(handler); }

NotifyEvent::Handler* NotifyEvent::setHandler(Handler* handler) {
    if (single) {
        if (firingDepth > 0)
            retired.push_back(single);
        else
            delete single;
    }
    single = handler;
    return handler;
}

void NotifyEvent::removeMatching(const HandlerDescriptor& descriptor) {
    for (std::size_t i = handlers.size(); i-- > 0;) {
        Handler* h = handlers[i];
        if (!h || !h->match(descriptor)) continue;
        if (firingDepth > 0) {
            // Keep positions stable for the running loop; compacted afterwards.
            handlers[i] = nullptr;
            retired.push_back(h);
        } else {
            handlers.erase(handlers.begin() + static_cast<std::ptrdiff_t>(i));
            delete h;
        }
        return;
    }
}

bool NotifyEvent::hasHandler() const {
    if (single) return true;
    return std::any_of(handlers.begin(), handlers.end(), [](Handler* h) { return h != nullptr; });
}

int NotifyEvent::notify(void* sender, int a, int b) {
    int result = 0;
    ++firingDepth;
    struct DepthGuard {
        NotifyEvent* event;
        ~DepthGuard() { event->finishFiring(); }
    } guard{this};

    if (single) result = single->invoke(sender, a, b);
    // Handlers added by a handler during this firing lie beyond n and are not called.
    const std::size_t n = handlers.size();
    for (std::size_t i = n; i-- > 0;) {
        if (Handler* h = handlers[i]) result = h->invoke(sender, a, b);
    }
    return result;
}

void NotifyEvent::finishFiring() {
    if (--firingDepth > 0) return;
    if (retired.empty()) return;
    handlers.erase(std::remove(handlers.begin(), handlers.end(), nullptr), handlers.end());
    std::vector<Handler*> doomed;
    doomed.swap(retired);
    for (Handler* h : doomed) delete h;
}
