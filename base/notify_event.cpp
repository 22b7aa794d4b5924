#include "base/notify_event.h"

#include <algorithm>

NotifyEvent::~NotifyEvent() {
    // The primary handler, then the list and the parked ones, first to last.
    single.reset();
    for (auto& h : handlers) h.reset();
    for (auto& h : retired) h.reset();
}

void NotifyEvent::addHandler(Handler* handler) { handlers.emplace_back(handler); }

NotifyEvent::Handler* NotifyEvent::setHandler(Handler* handler) {
    if (single) {
        if (firingDepth > 0)
            retired.push_back(std::move(single));
        else
            single.reset();
    }
    single.reset(handler);
    return handler;
}

void NotifyEvent::removeMatching(const HandlerDescriptor& descriptor) {
    for (std::size_t i = handlers.size(); i-- > 0;) {
        std::unique_ptr<Handler>& h = handlers[i];
        if (!h || !h->match(descriptor)) continue;
        if (firingDepth > 0) {
            // Keep positions stable for the running loop; compacted afterwards.
            retired.push_back(std::move(h));
        } else {
            // Out of the list before it is freed.
            std::unique_ptr<Handler> doomed = std::move(h);
            handlers.erase(handlers.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return;
    }
}

bool NotifyEvent::hasHandler() const {
    if (single) return true;
    return std::any_of(handlers.begin(), handlers.end(),
                       [](const std::unique_ptr<Handler>& h) { return h != nullptr; });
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
        if (Handler* h = handlers[i].get()) result = h->invoke(sender, a, b);
    }
    return result;
}

void NotifyEvent::finishFiring() {
    if (--firingDepth > 0) return;
    if (retired.empty()) return;
    handlers.erase(std::remove(handlers.begin(), handlers.end(), nullptr), handlers.end());
    std::vector<std::unique_ptr<Handler>> doomed;
    doomed.swap(retired);
    for (auto& h : doomed) h.reset();
}
