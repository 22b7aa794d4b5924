/*
 * Checks that a critical section can be entered again by its owner, shuts out other threads and
 * counts entries per thread. The process-wide locks are compared by address and then held
 * together.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/lock.h"

TEST(Lock, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
    LockedObject object;
    {
        ScopedLock outer(object);
        ScopedLock inner(object); // the owning thread may enter again
    }

    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                ScopedLock guard(object);
                // A plain int, so only the guard prevents lost updates; 4 threads x 10000 rounds
                // must give exactly 40000.
                ++counter;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 40000);
}

TEST(Lock, ThreadLockCountCountsEntriesOfThisThreadOnly) {
    CriticalSection* section = createCriticalSection();
    const auto before = threadLockCount();
    section->lock();
    section->unlock();
    EXPECT_EQ(threadLockCount(), before + 1);
    std::thread other([&] { ScopedLock guard(section); });
    other.join();
    // The other thread's entry went to its own count, so this one has not moved.
    EXPECT_EQ(threadLockCount(), before + 1);
    delete section;
}

TEST(Lock, ProcessWideLocksAreDistinctAndUsable) {
    EXPECT_NE(&pluginProcessLock(), &processorProcessLock());
    EXPECT_NE(&processorProcessLock(), &interfaceHostingLock());
    ScopedLock a(pluginProcessLock());
    ScopedLock b(processorProcessLock());
    ScopedLock c(interfaceHostingLock());
}
