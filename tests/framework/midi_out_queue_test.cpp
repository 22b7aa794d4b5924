// The processor's queue of MIDI messages for the editor: fixed room, nothing
// allocated or locked on the audio thread, order kept, the newest dropped.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "base/lock.h"
#include "framework/test_processor.h"
#include "support/alloc_counter.h"

using namespace frameworktest;

namespace {

MidiEvent event(uint8_t status, uint8_t d1, uint8_t d2, int32_t offset) {
    return MidiEvent{{status, d1, d2, 0}, offset};
}

bool same(const MidiEvent& a, const MidiEvent& b) {
    return a.data[0] == b.data[0] && a.data[1] == b.data[1] && a.data[2] == b.data[2] && a.offset == b.offset;
}

std::vector<MidiEvent> drain(MidiOutQueue& queue) {
    std::vector<MidiEvent> out;
    MidiEvent e;
    while (queue.pop(e)) out.push_back(e);
    return out;
}

// Three messages of block b, pushed for the audio thread in this order.
std::array<MidiEvent, 3> blockEvents(int block, int blockLength) {
    return {event(static_cast<uint8_t>(block & 1 ? 0x80 : 0x90), 60, 100, block % blockLength),
            event(0xB0, 7, static_cast<uint8_t>(block % 128), (block * 7) % blockLength),
            event(0xE3, 0, static_cast<uint8_t>(block % 128), blockLength + 5)};
}

struct Block {
    explicit Block(int n) : in0(n, 0.25f), in1(n, -0.25f), out0(n), out1(n) {}
    std::vector<float> in0, in1, out0, out1;
    const float* inputs[2] = {in0.data(), in1.data()};
    float* outputs[2] = {out0.data(), out1.data()};
};

// What a host adapter does with a message on the audio thread: one copy for
// the processor, one for the editor.
void deliver(GenericPluginProcessor& p, const MidiEvent& e) {
    p.midiInputQueue_.pushMidiEvent(e);
    if (p.midiOutQueue) p.midiOutQueue->pushMidiEvent(e);
}

} // namespace

TEST(MidiOutQueue, FullRingDropsTheNewestAndWrapsInOrder) {
    MidiOutQueue queue;
    constexpr int kCapacity = static_cast<int>(MidiOutQueue::kCapacity);
    // Many rounds move the positions far around the ring.
    for (int round = 0; round < 200; ++round) {
        const int pushed = round % 3 == 0 ? kCapacity + 5 : round % (kCapacity + 1);
        int accepted = 0;
        for (int i = 0; i < pushed; ++i)
            accepted += queue.push(event(0x90, static_cast<uint8_t>(i & 0x7F), static_cast<uint8_t>(round & 0x7F), i));
        EXPECT_EQ(accepted, std::min(pushed, kCapacity)) << round;
        const std::vector<MidiEvent> out = drain(queue);
        ASSERT_EQ(static_cast<int>(out.size()), std::min(pushed, kCapacity)) << round;
        for (int i = 0; i < static_cast<int>(out.size()); ++i)
            EXPECT_TRUE(same(out[static_cast<size_t>(i)],
                             event(0x90, static_cast<uint8_t>(i & 0x7F), static_cast<uint8_t>(round & 0x7F), i)))
                << round << " " << i;
    }
    // Reading one makes room for exactly one more.
    for (int i = 0; i < kCapacity; ++i) ASSERT_TRUE(queue.push(event(0x90, 1, 1, i)));
    EXPECT_FALSE(queue.push(event(0x90, 2, 2, 99)));
    MidiEvent e;
    ASSERT_TRUE(queue.pop(e));
    EXPECT_EQ(e.offset, 0);
    EXPECT_TRUE(queue.pushMidiEvent(event(0x90, 3, 3, 100)));
    EXPECT_FALSE(queue.pushMidiEvent(event(0x90, 4, 4, 101)));
    const std::vector<MidiEvent> rest = drain(queue);
    ASSERT_EQ(rest.size(), static_cast<size_t>(kCapacity));
    EXPECT_EQ(rest.front().offset, 1);
    EXPECT_TRUE(same(rest.back(), event(0x90, 3, 3, 100)));
}

// The editor never reads: the audio thread must not notice.
TEST(MidiOutQueue, UndrainedQueueCostsTheAudioThreadNothing) {
    TestProcessor p(1, 5, GenericPluginInfo::MidiToEditor);
    p.setUp(48000.0f);
    ASSERT_NE(p.midiOutQueue, nullptr);
    constexpr int kBlock = 300;
    Block b(kBlock);
    p.process(b.inputs, 2, b.outputs, 2, kBlock, nullptr);

    std::vector<MidiEvent> first;
    const unsigned long long locksBefore = threadLockCount();
    size_t allocations = 0;
    {
        testsupport::AllocationScope scope;
        for (int block = 0; block < 10000; ++block) {
            for (const MidiEvent& e : blockEvents(block, kBlock)) deliver(p, e);
            p.process(b.inputs, 2, b.outputs, 2, kBlock, nullptr);
        }
        allocations = scope.count();
    }
    const unsigned long long locks = threadLockCount() - locksBefore;
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);

    // What the editor finds at last: the oldest messages, in order.
    for (int block = 0; first.size() < MidiOutQueue::kCapacity; ++block)
        for (const MidiEvent& e : blockEvents(block, kBlock)) first.push_back(e);
    first.resize(MidiOutQueue::kCapacity);
    const std::vector<MidiEvent> found = drain(*p.midiOutQueue);
    ASSERT_EQ(found.size(), first.size());
    for (size_t i = 0; i < found.size(); ++i) EXPECT_TRUE(same(found[i], first[i])) << i;
}

// Each message reaches the editor once: decoding it does not queue it again.
TEST(MidiOutQueue, DrainedQueueDeliversEveryBlockInOrder) {
    TestProcessor p(1, 5, GenericPluginInfo::MidiToEditor);
    p.setUp(48000.0f);
    constexpr int kBlock = 256;
    Block b(kBlock);
    for (int block = 0; block < 500; ++block) {
        const std::array<MidiEvent, 3> sent = blockEvents(block, kBlock);
        for (const MidiEvent& e : sent) deliver(p, e);
        p.process(b.inputs, 2, b.outputs, 2, kBlock, nullptr);
        const std::vector<MidiEvent> found = drain(*p.midiOutQueue);
        ASSERT_EQ(found.size(), sent.size()) << block;
        for (size_t i = 0; i < found.size(); ++i) EXPECT_TRUE(same(found[i], sent[i])) << block << " " << i;
    }
    // A burst beyond the room keeps its first messages; the next block is heard again.
    for (int i = 0; i < 40; ++i) deliver(p, event(0xB0, 1, static_cast<uint8_t>(i), i));
    p.process(b.inputs, 2, b.outputs, 2, kBlock, nullptr);
    const std::vector<MidiEvent> burst = drain(*p.midiOutQueue);
    ASSERT_EQ(burst.size(), static_cast<size_t>(MidiOutQueue::kCapacity));
    for (size_t i = 0; i < burst.size(); ++i) EXPECT_EQ(burst[i].data[2], i) << i;
    deliver(p, event(0x90, 64, 1, 3));
    p.process(b.inputs, 2, b.outputs, 2, kBlock, nullptr);
    const std::vector<MidiEvent> after = drain(*p.midiOutQueue);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(same(after[0], event(0x90, 64, 1, 3)));
}

// The audio thread and the editor's thread both push while a reader drains:
// every message arrives once, intact, in its producer's order.
TEST(MidiOutQueueThreads, TwoProducersAndAReader) {
    MidiOutQueue queue;
    constexpr int kPerProducer = 50000;
    std::atomic<int> producersDone{0};
    const auto produce = [&](uint8_t producer) {
        for (int i = 0; i < kPerProducer; ++i) {
            const MidiEvent e = event(static_cast<uint8_t>(0x90 | producer), static_cast<uint8_t>(i & 0x7F),
                                      static_cast<uint8_t>((i >> 7) & 0x7F), i);
            while (!queue.push(e)) std::this_thread::yield();
        }
        producersDone.fetch_add(1);
    };
    int next[2] = {0, 0};
    bool intact = true;
    const auto consume = [&] {
        MidiEvent e;
        for (;;) {
            const bool finished = producersDone.load() == 2;
            bool any = false;
            while (queue.pop(e)) {
                any = true;
                const int producer = e.data[0] & 0x0F;
                if (producer > 1) {
                    intact = false;
                    continue;
                }
                const int i = next[producer]++;
                intact = intact && e.offset == i && e.data[1] == (i & 0x7F) && e.data[2] == ((i >> 7) & 0x7F) &&
                         e.data[3] == 0;
            }
            if (finished && !any) return;
            std::this_thread::yield();
        }
    };
    std::thread reader(consume);
    std::thread a(produce, 0), b(produce, 1);
    a.join();
    b.join();
    reader.join();
    EXPECT_TRUE(intact);
    EXPECT_EQ(next[0], kPerProducer);
    EXPECT_EQ(next[1], kPerProducer);
}
