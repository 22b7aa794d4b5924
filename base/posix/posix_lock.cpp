/*
 * Provides critical sections on recursive pthread mutexes and a per-thread count of the calls to
 * enter.
 */
#include "base/lock.h"

#include <pthread.h>

namespace {
thread_local unsigned long long lockCount = 0;

class PosixCriticalSection : public CriticalSection {
public:
    PosixCriticalSection() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~PosixCriticalSection() override { pthread_mutex_destroy(&mutex); }
    void enter() override {
        // Counted before the lock is obtained, and nested entries count too. leave does not lower
        // it, so it is a running total and not the current depth.
        ++lockCount;
        pthread_mutex_lock(&mutex);
    }
    void leave() override { pthread_mutex_unlock(&mutex); }

private:
    pthread_mutex_t mutex;
};
} // namespace

CriticalSection* createCriticalSection() { return new PosixCriticalSection(); }
unsigned long long threadLockCount() { return lockCount; }
