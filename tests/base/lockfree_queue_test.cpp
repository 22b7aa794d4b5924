/*
 * Checks the queue's order, capacity, growth and behaviour under several threads. The tests watch
 * nodeCount, the number of nodes made so far and not of items held: two nodes are always taken by
 * the anchor and the dummy, so n nodes carry n - 2 items. A push that finds no free node doubles
 * the pool up to the maximum and fails beyond it. The last test uses the allocation and lock
 * counters to show that only growth costs either.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "base/lock.h"
#include "base/lockfree_queue.h"
#include "support/alloc_counter.h"

TEST(LockFreeQueue, NewQueueIsEmpty) {
    LockFreeQueue<int> queue;
    int item = 7;
    EXPECT_FALSE(queue.pop(item));
    // A failed pop leaves the caller's variable as it was.
    EXPECT_EQ(item, 7);
    EXPECT_EQ(queue.nodeCount(), 1024);
    EXPECT_EQ(queue.maximumNodes(), 65536);
}

TEST(LockFreeQueue, BoundedQueueHoldsMaximumLessTwo) {
    LockFreeQueue<int> queue(32, 32);
    // 32 nodes less two give room for 30 items, 0 to 29; the next push must fail because the pool
    // is already at its maximum.
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(queue.pushInt(i)) << i;
    EXPECT_FALSE(queue.pushInt(30));
    int item = -1;
    ASSERT_TRUE(queue.pop(item));
    EXPECT_EQ(item, 0);
    // The pop above freed one node, so one push succeeds and the one after it fails.
    EXPECT_TRUE(queue.pushInt(31));
    EXPECT_FALSE(queue.pushInt(32));
    std::vector<int> rest;
    while (queue.pop(item)) rest.push_back(item);
    ASSERT_EQ(rest.size(), 30u);
    // The refused 30 and 32 left no trace: after 0 was popped, the queue holds 1 to 29 and then
    // 31.
    for (int i = 0; i < 29; ++i) EXPECT_EQ(rest[i], i + 1);
    EXPECT_EQ(rest[29], 31);
    EXPECT_EQ(queue.nodeCount(), 32);
}

TEST(LockFreeQueue, DefaultQueueGrowsByDoublingWhenTheFreeListRunsDry) {
    LockFreeQueue<int> queue;
    // 1024 nodes hold 1022 items, 0 to 1021. Pushing 1022 doubles the pool to 2048, which holds
    // 2046 items, so pushing 2046 is what doubles it again to 4096.
    for (int i = 0; i < 1022; ++i) ASSERT_TRUE(queue.pushInt(i));
    EXPECT_EQ(queue.nodeCount(), 1024);
    ASSERT_TRUE(queue.pushInt(1022));
    EXPECT_EQ(queue.nodeCount(), 2048);
    for (int i = 1023; i < 2046; ++i) ASSERT_TRUE(queue.pushInt(i));
    EXPECT_EQ(queue.nodeCount(), 2048);
    ASSERT_TRUE(queue.pushInt(2046));
    EXPECT_EQ(queue.nodeCount(), 4096);
    int item;
    // Popping everything in order shows that items queued before a growth step keep their place.
    for (int i = 0; i <= 2046; ++i) {
        ASSERT_TRUE(queue.pop(item));
        ASSERT_EQ(item, i);
    }
    EXPECT_FALSE(queue.pop(item));
}

TEST(LockFreeQueue, MaximumIsNormalisedAndBoundsTheItemCount) {
    struct Case {
        int32_t initial, requested, expectedMaximum;
    };
    // A requested maximum of 0 selects 65536, larger requests are cut to 65536, and 1 is raised to
    // 2. Values between are kept even when they are no power of two, so the last growth step may
    // be less than a doubling, as from 8192 to 9000.
    const Case cases[] = {
        {1024, 0, 65536},   {1024, 70000, 65536}, {1024, 65535, 65535},
        {8192, 9000, 9000}, {64, 1, 2}, // the anchor and the dummy need two nodes: holds nothing
        {0, 40, 40},                    // at least the anchor and the dummy are made at once
        {100, 50, 50},                  // never more initial nodes than the maximum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "initial " << c.initial << ", maximum " << c.requested);
        LockFreeQueue<int> queue(c.initial, c.requested);
        EXPECT_EQ(queue.maximumNodes(), c.expectedMaximum);
        int pushed = 0;
        while (queue.pushInt(pushed)) ++pushed;
        EXPECT_EQ(pushed, c.expectedMaximum - 2);
        EXPECT_EQ(queue.nodeCount(), c.expectedMaximum);
        // The macro evaluates each argument once, so the increment inside the loop counts one per
        // item.
        int item, popped = 0;
        while (queue.pop(item)) ASSERT_EQ(item, popped++);
        EXPECT_EQ(popped, pushed);
    }
}

TEST(LockFreeQueue, TypedPushesAndLargeItems) {
    LockFreeQueue<QueueMessage> messages;
    ASSERT_TRUE(messages.pushMessage(-1025, 7));
    QueueMessage m{};
    ASSERT_TRUE(messages.pop(m));
    EXPECT_EQ(m.a, -1025);
    EXPECT_EQ(m.b, 7);

    LockFreeQueue<MidiEvent> midi(32, 32);
    // The event can be pushed as four raw bytes with an offset or as a finished MidiEvent; both
    // must come out in the same form.
    const uint8_t noteOn[4] = {0x90, 60, 100, 0};
    ASSERT_TRUE(midi.pushMidiEvent(noteOn, 17));
    ASSERT_TRUE(midi.pushMidiEvent(MidiEvent{{0xB0, 7, 1, 0}, 255}));
    MidiEvent e{};
    ASSERT_TRUE(midi.pop(e));
    EXPECT_EQ(std::memcmp(e.data, noteOn, 4), 0);
    EXPECT_EQ(e.offset, 17);
    ASSERT_TRUE(midi.pop(e));
    EXPECT_EQ(e.data[0], 0xB0);
    EXPECT_EQ(e.offset, 255);

    LockFreeQueue<ParameterChange> changes(8192, 65536);
    EXPECT_EQ(changes.nodeCount(), 8192);
    ASSERT_TRUE(changes.pushParameterChange(-2, 0.25f));
    ParameterChange p{};
    ASSERT_TRUE(changes.pop(p));
    EXPECT_EQ(p.index, -2);
    EXPECT_EQ(p.value, 0.25f);

    // Any plain item type: 56 bytes with a size not a multiple of 8.
    struct Wide {
        uint8_t bytes[53];
    };
    LockFreeQueue<Wide> wide;
    Wide in;
    // Multiplying by 7 gives 53 different byte values, so a shifted or shortened copy cannot
    // compare equal.
    for (int i = 0; i < 53; ++i) in.bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_TRUE(wide.push(in));
    Wide out{};
    ASSERT_TRUE(wide.pop(out));
    EXPECT_EQ(std::memcmp(in.bytes, out.bytes, sizeof in.bytes), 0);
}

TEST(LockFreeQueue, KeepsOrderFromOneThreadToAnother) {
    LockFreeQueue<int> queue;
    constexpr int kCount = 100000; // more than the first pool: grows while the consumer reads
    // A failed push is retried with the same number. Skipping it would leave a gap that the
    // consumer reports as broken order.
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i) {
            while (!queue.pushInt(i)) std::this_thread::yield();
        }
    });
    int expected = 0, item;
    while (expected < kCount) {
        if (queue.pop(item)) {
            ASSERT_EQ(item, expected);
            ++expected;
        }
    }
    producer.join();
    // Nothing may be left over once all numbers have arrived, as a duplicate would be.
    EXPECT_FALSE(queue.pop(item));
}

TEST(LockFreeQueue, TwoProducersTwoConsumersLoseAndDuplicateNothing) {
    LockFreeQueue<QueueMessage> queue;
    constexpr int kPerProducer = 100000;
    // Atomics cannot be copied, so each vector is built at its full size, with one zeroed counter
    // per item.
    std::vector<std::atomic<int>> seen[2] = {std::vector<std::atomic<int>>(kPerProducer),
                                             std::vector<std::atomic<int>>(kPerProducer)};
    std::atomic<int> consumed{0};
    std::atomic<bool> orderBroken{false};

    auto produce = [&](int id) {
        for (int i = 0; i < kPerProducer; ++i) {
            while (!queue.pushMessage(id, i)) std::this_thread::yield();
        }
    };
    auto consume = [&] {
        // Kept per consumer and producer. If one consumer gets items 0 and 2 of a producer and the
        // other gets 1, both still see rising numbers.
        int last[2] = {-1, -1};
        QueueMessage m;
        // Ends on the shared total of 200000 and not on an empty queue, which may only mean that
        // the producers are behind.
        while (consumed.load() < 2 * kPerProducer) {
            if (!queue.pop(m)) continue;
            seen[m.a][m.b].fetch_add(1);
            // Each producer's items reach any one consumer in push order.
            if (m.b <= last[m.a]) orderBroken = true;
            last[m.a] = m.b;
            consumed.fetch_add(1);
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(consume);
    threads.emplace_back(consume);
    threads.emplace_back(produce, 0);
    threads.emplace_back(produce, 1);
    for (auto& t : threads) t.join();

    EXPECT_EQ(consumed.load(), 2 * kPerProducer);
    EXPECT_FALSE(orderBroken.load());
    // Counts lost items, seen 0 times, together with items seen twice or more.
    int wrong = 0;
    for (auto& producerSeen : seen)
        for (auto& count : producerSeen) wrong += count.load() != 1;
    EXPECT_EQ(wrong, 0);
    QueueMessage m;
    EXPECT_FALSE(queue.pop(m));
}

TEST(LockFreeQueue, GrownPoolPushAndPopNeitherAllocateNorLock) {
    LockFreeQueue<ParameterChange> queue;
    // 3000 items need 3002 nodes, so the pool grows from 1024 through 2048 to 4096 before any
    // counting starts. The pops below give all the nodes back to the free list.
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(queue.pushParameterChange(i, 0.5f));
    ASSERT_EQ(queue.nodeCount(), 4096);
    ParameterChange p;
    while (queue.pop(p)) {}

    const auto locksBefore = threadLockCount();
    testsupport::AllocationScope allocations;
    for (int round = 0; round < 3; ++round) {
        // 4000 items stay under the 4094 that 4096 nodes can hold, so no round needs growth.
        // Raising this above 4094 would make the checks below fail.
        for (int i = 0; i < 4000; ++i) ASSERT_TRUE(queue.pushParameterChange(i, 1.0f));
        for (int i = 0; i < 4000; ++i) ASSERT_TRUE(queue.pop(p));
    }
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_EQ(threadLockCount(), locksBefore);
    EXPECT_EQ(queue.nodeCount(), 4096);

    // The counters do see growth: it allocates and takes the lock.
    for (int i = 0; i < 4094; ++i) ASSERT_TRUE(queue.pushParameterChange(i, 1.0f));
    EXPECT_EQ(queue.nodeCount(), 4096);
    // The loop above filled the pool to its last free node, so this single push doubles it to
    // 8192.
    ASSERT_TRUE(queue.pushParameterChange(0, 0.0f));
    EXPECT_EQ(queue.nodeCount(), 8192);
    EXPECT_GT(allocations.count(), 0u);
    EXPECT_GT(threadLockCount(), locksBefore);
}
