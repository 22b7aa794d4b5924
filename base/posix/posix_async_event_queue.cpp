// Without a system message loop, each thread has a mailbox that collects the
// posts for the queues it created; pumpAsyncEvents() on that thread delivers
// them in posting order.
#include <deque>
#include <memory>
#include <mutex>

#include "base/async_event_queue.h"

namespace {

class PosixAsyncEventQueue;

struct Post {
    PosixAsyncEventQueue* queue;
    int32_t code;
    int64_t value;
};

struct Mailbox {
    // Held while a post is delivered, so that a queue destroyed on another
    // thread waits until its handler has returned.
    std::recursive_mutex deliverMutex;
    std::mutex postsMutex;
    std::deque<Post> posts;
};

std::shared_ptr<Mailbox> threadMailbox() {
    thread_local std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
    return mailbox;
}

class PosixAsyncEventQueue : public AsyncEventQueue {
public:
    PosixAsyncEventQueue() : mailbox(threadMailbox()) {}

    ~PosixAsyncEventQueue() override {
        std::lock_guard<std::recursive_mutex> delivering(mailbox->deliverMutex);
        std::lock_guard<std::mutex> guard(mailbox->postsMutex);
        std::erase_if(mailbox->posts, [this](const Post& p) { return p.queue == this; });
    }

    bool post(int32_t code, int64_t value) override {
        std::lock_guard<std::mutex> guard(mailbox->postsMutex);
        mailbox->posts.push_back(Post{this, code, value});
        return true;
    }

    bool isValid() const override { return true; }

    void deliver(const Post& p) {
        this->code = p.code;
        this->value = p.value;
        received.notify(this);
    }

private:
    std::shared_ptr<Mailbox> mailbox;
};

} // namespace

AsyncEventQueue* AsyncEventQueue::create() { return new PosixAsyncEventQueue(); }

int pumpAsyncEvents() {
    const std::shared_ptr<Mailbox> mailbox = threadMailbox();
    int handled = 0;
    for (;;) {
        std::lock_guard<std::recursive_mutex> delivering(mailbox->deliverMutex);
        Post next;
        {
            std::lock_guard<std::mutex> guard(mailbox->postsMutex);
            if (mailbox->posts.empty()) return handled;
            next = mailbox->posts.front();
            mailbox->posts.pop_front();
        }
        next.queue->deliver(next);
        ++handled;
    }
}
