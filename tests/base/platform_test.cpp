// The platform layer against the real system: Win32 under Wine, POSIX natively.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "base/async_event_queue.h"
#include "base/file_enumerator.h"
#include "base/files.h"
#include "base/interval_timer.h"
#include "base/module.h"
#include "base/platform_test_support.h"

namespace {

// One handler call as seen from inside: the thread it ran on and the code and value the queue held
// at that moment.
struct Delivery {
    std::thread::id thread;
    int32_t code;
    int64_t value;
};

// Records every post a queue delivers.
void recordDeliveries(AsyncEventQueue& queue, std::vector<Delivery>& log) {
    // The sender is the queue itself, and the post's code and value are read from its members, so
    // they are copied while the handler runs. The log is captured by reference and must outlive
    // the deliveries.
    queue.received.addHandler(new NotifyEvent::HandlerImplFunc([&log](void* sender) {
        auto* q = static_cast<AsyncEventQueue*>(sender);
        log.push_back(Delivery{std::this_thread::get_id(), q->code, q->value});
    }));
}

struct EnumeratedEntry {
    std::string name;
    int64_t time;
    // Compares names byte by byte as unsigned values, so a name that starts with 0xC3 sorts after
    // the ASCII ones.
    bool operator<(const EnumeratedEntry& other) const { return name < other.name; }
};

// Each name and time is read only after next() has returned true for that entry. The result is
// sorted because file systems promise no order, which lets the tests compare whole lists and use
// fixed indexes.
std::vector<EnumeratedEntry> enumerate(const std::string& pattern, int mode) {
    std::unique_ptr<FileEnumerator> e(FileEnumerator::create(pattern, mode));
    std::vector<EnumeratedEntry> entries;
    while (e->next()) entries.push_back({e->name(), e->modificationTime()});
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<std::string> namesOf(const std::vector<EnumeratedEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    return names;
}

} // namespace

TEST(Platform, IntervalTimerMeasuresFromTheLastRestart) {
    std::unique_ptr<IntervalTimer> timer(createIntervalTimer());
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const int32_t before = timer->elapsed();
    // The clock ticks in whole milliseconds, some systems in steps of up to 16.
    EXPECT_GE(before, 60 - 16);
    timer->restart();
    const int32_t after = timer->elapsed();
    EXPECT_GE(after, 0);
    // Holds because restart() moved the starting point: the first reading was at least 44 ms,
    // while almost no time has passed since the restart.
    EXPECT_LT(after, before);

    // Across a wrap of the 32-bit millisecond clock.
    EXPECT_EQ(elapsedMilliseconds(5u, 0xFFFFFFFBu), 10);
    // The current time comes first and the start second; unsigned subtraction carries the result
    // over the wrap. From 0xFFFFFF00 it is 0x100 ticks to zero and 0x10 more, giving 0x110.
    EXPECT_EQ(elapsedMilliseconds(0x00000010u, 0xFFFFFF00u), 0x110);
    EXPECT_EQ(elapsedMilliseconds(1234u, 1234u), 0);
    EXPECT_EQ(elapsedMilliseconds(0x7FFFFFFFu, 0u), 0x7FFFFFFF); // 24.8 days
}

TEST(Platform, PostsFromAWorkerRunOnTheCreatingThreadInOrder) {
    // Created here, so this thread owns the queue and must be the one that pumps it.
    std::unique_ptr<AsyncEventQueue> queue(AsyncEventQueue::create());
    ASSERT_TRUE(queue->isValid());
    std::vector<Delivery> log;
    recordDeliveries(*queue, log);

    // Codes are 32-bit and sign-extended; values keep all 64 bits.
    const std::vector<std::pair<int32_t, int64_t>> posts = {
        {0, 0}, {1, -1}, {2, 0x123456789ABCDEF0ll}, {-5, INT64_MIN}, {INT32_MAX, INT64_MAX}, {INT32_MIN, 42}};
    std::atomic<bool> allPosted{true};
    // Twenty rounds of the six posts, with the round number added to each value. The sum is made
    // in uint64_t because INT64_MAX plus 1 would overflow a signed type; unsigned it wraps and
    // gives INT64_MIN in round 1.
    std::thread worker([&] {
        for (int round = 0; round < 20; ++round)
            for (const auto& p : posts)
                if (!queue->post(p.first, int64_t(uint64_t(p.second) + uint64_t(round)))) allPosted = false;
    });
    // Joining first means all 120 posts are waiting before the first pump, so the check for an
    // empty log shows that posting did not run the handler on the worker.
    worker.join();
    ASSERT_TRUE(allPosted);
    EXPECT_TRUE(log.empty()); // nothing runs until the creating thread dispatches

    // One pump need not deliver everything, so it is repeated; the limit of 100 turns a lost post
    // into a failed size check instead of a hang.
    for (int spins = 0; spins < 100 && log.size() < posts.size() * 20; ++spins) pumpAsyncEvents();
    ASSERT_EQ(log.size(), posts.size() * 20);
    for (std::size_t i = 0; i < log.size(); ++i) {
        // Finds the post from its position: entry 13 is post 13 % 6 = 1 of round 13 / 6 = 2, so
        // code 1 with value -1 + 2 = 1.
        const auto& expected = posts[i % posts.size()];
        EXPECT_EQ(log[i].thread, std::this_thread::get_id());
        EXPECT_EQ(log[i].code, expected.first) << i;
        EXPECT_EQ(log[i].value, int64_t(uint64_t(expected.second) + uint64_t(i / posts.size()))) << i;
    }
}

TEST(Platform, QueueDestroyedOnAnotherThreadDropsItsPendingPosts) {
    AsyncEventQueue* queue = AsyncEventQueue::create();
    ASSERT_TRUE(queue->isValid());
    int delivered = 0;
    queue->received.addHandler(new NotifyEvent::HandlerImplFunc([&delivered](void*) { ++delivered; }));
    // Both posts stay pending because this thread does not pump before the queue is gone.
    ASSERT_TRUE(queue->post(7, 7));
    ASSERT_TRUE(queue->post(8, 8));

    std::thread other([queue] { delete queue; });
    other.join();
    pumpAsyncEvents(); // the pending posts must find no queue
    pumpAsyncEvents();
    EXPECT_EQ(delivered, 0);
}

TEST(Platform, QueueDestroyedElsewhereWaitsForTheRunningHandler) {
    AsyncEventQueue* queue = AsyncEventQueue::create();
    ASSERT_TRUE(queue->isValid());
    // The flags set the order between the threads: entered tells that the handler runs, destroying
    // lets it go on while the other thread starts the delete, and handlerDone marks its last step.
    std::atomic<bool> entered{false}, destroying{false}, handlerDone{false};
    int32_t codeSeen = 0;
    queue->received.addHandler(new NotifyEvent::HandlerImplFunc([&](void* sender) {
        entered = true;
        while (!destroying) std::this_thread::yield();
        // The other thread is inside the destructor by now, or about to be.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Reads the queue after the delete has most likely begun, which works only because the
        // destructor waits for the running handler.
        codeSeen = static_cast<AsyncEventQueue*>(sender)->code;
        handlerDone = true;
    }));
    ASSERT_TRUE(queue->post(5, 0));

    bool finishedAfterHandler = false;
    std::thread other([&] {
        while (!entered) std::this_thread::yield();
        destroying = true;
        delete queue;
        // Read directly after the delete returns. It is true only if the destructor blocked until
        // the handler was done.
        finishedAfterHandler = handlerDone.load();
    });
    // The handler runs inside this call on this thread, so the pump returns only after the handler
    // has; the loop then ends because entered is set.
    for (int spins = 0; spins < 100 && !entered; ++spins) pumpAsyncEvents();
    other.join();
    pumpAsyncEvents(); // lets the owning thread release what the queue left
    EXPECT_TRUE(finishedAfterHandler);
    EXPECT_EQ(codeSeen, 5);
}

TEST(Platform, QueuesCreatedOnManyThreadsAtOnceAllWork) {
    std::atomic<int> working{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&working, t] {
            for (int round = 0; round < 10; ++round) {
                // Each round creates, pumps and destroys its queue on the same thread, so setup
                // and teardown overlap among the eight threads.
                std::unique_ptr<AsyncEventQueue> queue(AsyncEventQueue::create());
                int64_t seen = -1;
                queue->received.addHandler(new NotifyEvent::HandlerImplFunc(
                    [&seen](void* sender) { seen = static_cast<AsyncEventQueue*>(sender)->value; }));
                // The value is unique to thread and round, for example 304 for thread 3 in round
                // 4, so a post that reached the wrong queue would show. It is never negative,
                // which leaves -1 free to mean nothing has arrived. An early return skips the
                // count below and makes the total less than 8.
                if (!queue->isValid() || !queue->post(1, t * 100 + round)) return;
                for (int spins = 0; spins < 100 && seen < 0; ++spins) pumpAsyncEvents();
                if (seen != t * 100 + round) return;
            }
            ++working;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(working.load(), 8);
}

TEST(Platform, FileEnumeratorListsFilesOrFoldersWithTheirTimes) {
    const std::string root = testplatform::makeTempFolder();
    ASSERT_FALSE(root.empty());
    const int64_t fileTime = 1600000000; // 2020-09-13 12:26:40 UTC
    const int64_t folderTime = 1234567890;
    ASSERT_TRUE(testplatform::writeFile(joinPath(root, "a.txt"), "a"));
    ASSERT_TRUE(testplatform::writeFile(joinPath(root, "b.mkp"), "b"));
    ASSERT_TRUE(testplatform::writeFile(joinPath(root, "\xC3\xA9t\xC3\xA9.mkp"), "c"));
    ASSERT_TRUE(createFolderRecursive(joinPath(root, "sub\\only\\")));
    ASSERT_TRUE(testplatform::setModificationTime(joinPath(root, "a.txt"), fileTime));
    ASSERT_TRUE(testplatform::setModificationTime(joinPath(root, "b.mkp"), fileTime + 1));
    // Set after the subfolder was made, because creating an entry changes the modification time of
    // the folder that holds it.
    ASSERT_TRUE(testplatform::setModificationTime(joinPath(root, "sub"), folderTime));

    const auto files = enumerate(joinPath(root, "*"), FileEnumerator::Files);
    ASSERT_EQ(namesOf(files), (std::vector<std::string>{"a.txt", "b.mkp", "\xC3\xA9t\xC3\xA9.mkp"}));
    EXPECT_EQ(files[0].time, fileTime);
    // The times differ by one second, so a time attached to the wrong entry or rounded more
    // coarsely is noticed.
    EXPECT_EQ(files[1].time, fileTime + 1);

    // Wildcards match without regard to case.
    EXPECT_EQ(namesOf(enumerate(joinPath(root, "*.MKP"), 0)),
              (std::vector<std::string>{"b.mkp", "\xC3\xA9t\xC3\xA9.mkp"}));
    EXPECT_EQ(namesOf(enumerate(joinPath(root, "?.txt"), 0)), (std::vector<std::string>{"a.txt"}));

    const auto folders = enumerate(joinPath(root, "*"), FileEnumerator::Folders);
    // Folder mode also lists "." and "..", so code that descends into the results has to skip
    // them. Both sort before "sub", which puts it at index 2.
    ASSERT_EQ(namesOf(folders), (std::vector<std::string>{".", "..", "sub"}));
    EXPECT_EQ(folders[2].time, folderTime);

    // File mode over a folder holding only a subfolder ends at once.
    std::unique_ptr<FileEnumerator> onlyFolders(FileEnumerator::create(joinPath(root, "sub\\*"), 0));
    EXPECT_FALSE(onlyFolders->next());
    // Asking again after the end must give false again.
    EXPECT_FALSE(onlyFolders->next());
    std::unique_ptr<FileEnumerator> missing(FileEnumerator::create(joinPath(root, "none\\*"), 0));
    // A folder that does not exist gives an enumerator without entries, not a null pointer.
    EXPECT_FALSE(missing->next());

    testplatform::removeTree(root);
}

TEST(Platform, NamedSharedMemoryIsSharedByEveryModuleOfTheProcess) {
    const std::string name = "MarrowickBaseTest";
    // The same name gives the same block, so what is written through first must show through
    // second; the longer name below gets a block of its own.
    auto* first = static_cast<unsigned char*>(createProcessSharedMemory(name, 64));
    auto* second = static_cast<unsigned char*>(createProcessSharedMemory(name, 64));
    auto* other = static_cast<unsigned char*>(createProcessSharedMemory(name + "Other", 64));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(first[63], 0); // a new block starts zeroed
    // 13 bytes are the 12 characters and the terminating zero, which the string comparisons need.
    std::memcpy(first, "shared bytes", 13);
    EXPECT_STREQ(reinterpret_cast<char*>(second), "shared bytes");
    EXPECT_EQ(other[0], 0);

    // The test module has its own copy of the base library.
    void* module = testplatform::loadModule(testplatform::testModulePath());
    ASSERT_NE(module, nullptr);
    using SharedMemoryCall = void* (*)(const char*, std::size_t);
    // The symbol comes back as an untyped pointer, so this signature has to match the function
    // exported by the test module.
    auto call = reinterpret_cast<SharedMemoryCall>(testplatform::moduleSymbol(module, "mtTestSharedMemory"));
    ASSERT_NE(call, nullptr);
    auto* third = static_cast<char*>(call(name.c_str(), 64));
    ASSERT_NE(third, nullptr);
    EXPECT_STREQ(third, "shared bytes");
    third[0] = 'S';
    // The write went through the module's pointer, which shows one shared block and not a copy
    // with equal contents.
    EXPECT_EQ(first[0], 'S');
    testplatform::unloadModule(module);

    // A size of zero is refused, even for a name that already has a block.
    EXPECT_EQ(createProcessSharedMemory(name, 0), nullptr);
    testplatform::releaseSharedMemory(name);
    testplatform::releaseSharedMemory(name + "Other");
}

TEST(Platform, KeptModuleSurvivesOneUnload) {
    const std::string path = testplatform::testModulePath();
    void* module = testplatform::loadModule(path);
    ASSERT_NE(module, nullptr);
    auto keep = reinterpret_cast<int (*)()>(testplatform::moduleSymbol(module, "mtTestKeepLoaded"));
    ASSERT_NE(keep, nullptr);
    // The module pins itself and reports 1. It is now held twice, by the load above and by the
    // pin, so it takes two unloads to remove it.
    ASSERT_EQ(keep(), 1);

    testplatform::unloadModule(module);
    EXPECT_TRUE(testplatform::moduleIsLoaded(path));
    // The matching release of the pin unloads it.
    testplatform::unloadModule(module);
    EXPECT_FALSE(testplatform::moduleIsLoaded(path));
}
