/*
 * Loads two modules into one process and checks, through the C functions they export, that
 * instances created by either land in one list that both can read. The tests also read the named
 * shared memory blocks directly, so the published address and the block counter are checked
 * independently of what the modules report. Library ties loading, symbol look-up and unloading to
 * a scope, and the final isLoaded() checks come after that scope because its handles must be given
 * up first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "base/files.h"
#include "framework/instance_list.h"
#include "framework/registry_loader.h"

namespace {

using CreateFn = void* (*)(const char*, int32_t, const char*);
using DestroyFn = void (*)(void*);
using CountFn = int32_t (*)();
using DescribeFn = int32_t (*)(char*, int32_t);
using BlockFn = int32_t (*)();

// One of the two modules, each with its own copy of the framework.
struct Library {
    // A constructor has no return value to report failure with, so a failed load returns early
    // with the function pointers still null and ok() answers false. The tests assert ok() before
    // calling through the pointers.
    explicit Library(const char* baseName) : path(registrytest::modulePath(baseName)) {
        handle = registrytest::load(path);
        if (!handle) return;
        create = reinterpret_cast<CreateFn>(registrytest::symbol(handle, "mtRegistryCreate"));
        destroy = reinterpret_cast<DestroyFn>(registrytest::symbol(handle, "mtRegistryDestroy"));
        count = reinterpret_cast<CountFn>(registrytest::symbol(handle, "mtRegistryListCount"));
        describeFn = reinterpret_cast<DescribeFn>(registrytest::symbol(handle, "mtRegistryDescribe"));
        block = reinterpret_cast<BlockFn>(registrytest::symbol(handle, "mtRegistryBlock"));
    }
    ~Library() { unload(); }
    // Clearing the handle lets the destructor run after a test has unloaded by hand: the second
    // call then passes null and not a handle already given up. The function pointers keep their
    // values, so ok() tells whether they may still be used.
    void unload() {
        registrytest::unload(handle);
        handle = nullptr;
    }
    bool ok() const { return handle && create && destroy && count && describeFn && block; }
    // The string is built up to the first null character, so the module has to end its text within
    // the 1024 bytes it is told about.
    std::string describe() const {
        char text[1024];
        describeFn(text, sizeof text);
        return text;
    }

    std::string path;
    void* handle = nullptr;
    CreateFn create = nullptr;
    DestroyFn destroy = nullptr;
    CountFn count = nullptr;
    DescribeFn describeFn = nullptr;
    BlockFn block = nullptr;
};

// A null result would be dereferenced by publishedAddress(), which is why the first test asserts
// on it before reading the address.
SharedInstanceBlock* sharedBlock() {
    return static_cast<SharedInstanceBlock*>(createProcessSharedMemory("MarrowickInstances2", 16));
}

// Zero stands for no published list. The field is a plain integer that a module may write on
// another thread, hence the atomic_ref for the read.
uint64_t publishedAddress() { return std::atomic_ref<uint64_t>(sharedBlock()->listAddress).load(); }

} // namespace

TEST(InstanceRegistryAcrossLibraries, OneListSharedNumbersNamesAndUnloading) {
    // Kept outside the block, because isLoaded() is asked about this module again after both
    // Library objects are gone.
    const std::string pathA = registrytest::modulePath("mt_registry_module_a");
    {
        Library a("mt_registry_module_a"), b("mt_registry_module_b");
        ASSERT_TRUE(a.ok()) << registrytest::loadError();
        ASSERT_TRUE(b.ok()) << registrytest::loadError();
        ASSERT_NE(sharedBlock(), nullptr);
        EXPECT_EQ(publishedAddress(), 0u);

        // Module A creates the first instance and so becomes the owner of the list; the later
        // checks on pathA depend on this order.
        void* a1 = a.create("Bass", 16, "Tarn 4");
        EXPECT_NE(publishedAddress(), 0u);
        void* b1 = b.create("Bass", 16, "Tarn 4");
        void* b2 = b.create("Kick 2", 16, "Tarn 4");
        // One list: both libraries see the same instances, numbered across
        // libraries, with names made unique across libraries.
        EXPECT_EQ(a.count(), 3);
        EXPECT_EQ(b.count(), 3);
        // The newest entry comes first, each written as name#number with numbers from 0 in order
        // of creation: "Bass" is 0, "Bass (2)" is 1 and "Kick 2" is 2. Products of another
        // interface version follow the bar, and there are none yet.
        EXPECT_EQ(a.describe(), "Kick 2#2;Bass (2)#1;Bass#0;|");
        EXPECT_EQ(b.describe(), a.describe());

        // Another interface version is only named, once.
        void* old1 = a.create("Old", 15, "Tarn 3");
        void* old2 = b.create("Old", 15, "Tarn 3");
        EXPECT_EQ(b.describe(), "Kick 2#2;Bass (2)#1;Bass#0;|Tarn 3;");
        // With both of these gone the part behind the bar is empty again, as the next describe()
        // shows.
        a.destroy(old1);
        b.destroy(old2);

        // The owner library stays loaded while the list has entries, even
        // when its own instances are gone and the host lets it go.
        a.destroy(a1);
        a.unload();
        EXPECT_TRUE(registrytest::isLoaded(pathA));
        EXPECT_EQ(b.describe(), "Kick 2#2;Bass (2)#1;|");
        b.destroy(b1);
        EXPECT_TRUE(registrytest::isLoaded(pathA));
        b.destroy(b2); // the last entry: unpublished, owner released
        EXPECT_EQ(publishedAddress(), 0u);
        EXPECT_FALSE(registrytest::isLoaded(pathA));

        // A new list can be published again, now by the other library.
        void* again = b.create("Solo", 16, "Tarn 4");
        EXPECT_NE(publishedAddress(), 0u);
        // Numbering starts at 0 again because this is a new list and not the old one taken up once
        // more.
        EXPECT_EQ(b.describe(), "Solo#0;|");
        b.destroy(again);
        EXPECT_EQ(publishedAddress(), 0u);
    }
    // Module A was let go by hand above, module B by its destructor at the end of the block.
    EXPECT_FALSE(registrytest::isLoaded(pathA));
    EXPECT_FALSE(registrytest::isLoaded(registrytest::modulePath("mt_registry_module_b")));
}

TEST(InstanceRegistryAcrossLibraries, ProcessorsOfBothLibrariesCountTheSameBlocks) {
    Library a("mt_registry_module_a"), b("mt_registry_module_b");
    ASSERT_TRUE(a.ok() && b.ok()) << registrytest::loadError();
    auto* counter = static_cast<std::atomic<int32_t>*>(createProcessSharedMemory("MarrowickProcess2", 32));
    ASSERT_NE(counter, nullptr);
    // The counter belongs to the whole process and may already have moved, so the expected values
    // are relative. Three calls, whichever library makes them, have to give start + 1, start + 2
    // and start + 3.
    const int32_t start = counter->load();
    EXPECT_EQ(a.block(), start + 1);
    EXPECT_EQ(b.block(), start + 2);
    EXPECT_EQ(a.block(), start + 3);
    EXPECT_EQ(counter->load(), start + 3);
}

TEST(InstanceRegistryAcrossLibraries, FirstInstancesAtTheSameMomentPublishOneList) {
    const std::string pathA = registrytest::modulePath("mt_registry_module_a");
    const std::string pathB = registrytest::modulePath("mt_registry_module_b");
    {
        Library a("mt_registry_module_a"), b("mt_registry_module_b");
        ASSERT_TRUE(a.ok() && b.ok()) << registrytest::loadError();
        std::atomic<int> failures{0};
        // A deadlock never returns: the watchdog ends the run instead of hanging it.
        std::promise<void> finished;
        // Becomes ready after both host threads have been joined, so a timeout means that at least
        // one of them has not finished.
        std::future<void> done = finished.get_future();
        // Two threads stand for the two libraries' host threads; they meet
        // at a barrier before every step.
        std::atomic<int> arrived{0};
        // The counter is never reset: step 3 opens once 2 * 3 = 6 arrivals are counted. A thread
        // that runs ahead adds one arrival for step 4 and waits there, which cannot hold back the
        // other. Both threads must therefore call this equally often.
        const auto meet = [&](int step) {
            arrived.fetch_add(1);
            while (arrived.load() < 2 * step) std::this_thread::yield();
        };
        const auto host = [&](Library& lib, int k) {
            int step = 0;
            for (int round = 0; round < 1000; ++round) {
                meet(++step);
                void* made = lib.create(k ? "B" : "A", 16, "Tarn 4");
                meet(++step);
                // Thread 0 alone checks. Thread 1 can get no further than the next barrier
                // meanwhile, so neither library changes the list during the reads.
                if (k == 0 && (publishedAddress() == 0 || a.count() != 2 || b.count() != 2)) failures.fetch_add(1);
                meet(++step);
                lib.destroy(made);
                meet(++step);
                // The barrier at the top of the next round keeps thread 1 from creating again
                // before this check is done.
                if (k == 0 && (publishedAddress() != 0 || a.count() != 0 || b.count() != 0)) failures.fetch_add(1);
            }
        };
        // Joining has no time limit, so the joins run on a thread of their own while the test
        // thread waits on the future. host takes a Library&, and std::thread hands over copies
        // unless given std::ref.
        std::thread rounds([&] {
            std::thread ta(host, std::ref(a), 0), tb(host, std::ref(b), 1);
            ta.join();
            tb.join();
            finished.set_value();
        });
        if (done.wait_for(std::chrono::seconds(300)) != std::future_status::ready) {
            std::fprintf(stderr, "instance registry: rounds did not finish (deadlock)\n");
            std::fflush(stderr);
            // Returning from here would destroy a thread that is still joinable, which calls
            // std::terminate, and joining it could wait for ever. _Exit does neither, but it need
            // not flush streams, hence the fflush before it.
            std::_Exit(3);
        }
        rounds.join();
        EXPECT_EQ(failures.load(), 0);
    }
    // Every pin was given back: both libraries really unload.
    EXPECT_FALSE(registrytest::isLoaded(pathA));
    EXPECT_FALSE(registrytest::isLoaded(pathB));
}
