#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/lock.h"
#include "framework/test_processor.h"
#include "support/alloc_counter.h"

using namespace frameworktest;

// The audio thread under load: parameter changes from two other threads,
// MIDI (notes, pitch bend and a learned controller) and bypass toggles.
TEST(ProcessorRealtime, TenThousandBlocksNeitherAllocateNorLock) {
    TestProcessor p(1);
    p.setUp(48000.0f, 6);
    p.bypassParameter = &p.floatParameter(5);
    p.latency = 64;
    p.controllerMapping->assign(7, 2);
    constexpr int kBlock = 300;
    std::vector<float> in0(kBlock, 0.25f), in1(kBlock, -0.25f), out0(kBlock), out1(kBlock);
    const float* inputs[2] = {in0.data(), in1.data()};
    float* outputs[2] = {out0.data(), out1.data()};
    // One block first: the dry delays for the latency are made here.
    p.setTransport(120.0f, 0.0, 0, 1);
    p.process(inputs, 2, outputs, 2, kBlock, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int> pushed{0};
    const auto setter = [&](int first) {
        for (int i = 0; !stop.load(); ++i) {
            p.floatParameter(first + (i & 1)).setValue(static_cast<float>(i % 100) / 100.0f, i & 2 ? 1 : 0);
            if ((i & 7) == 0) p.markAllChanged();
            pushed.fetch_add(1);
            std::this_thread::yield();
        }
    };
    std::thread a(setter, 0), b(setter, 3);
    // The audio loop takes tens of milliseconds: on a busy machine (Wine)
    // it could end before either setter ran, so it starts once both have.
    for (int waited = 0; pushed.load() < 2 && waited < 5000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const unsigned long long locksBefore = threadLockCount();
    size_t allocations = 0;
    {
        testsupport::AllocationScope scope;
        for (int block = 0; block < 10000; ++block) {
            const uint8_t note[4] = {static_cast<uint8_t>(block & 1 ? 0x80 : 0x90), 60, 100, 0};
            const uint8_t cc[4] = {0xB0, 7, static_cast<uint8_t>(block % 128), 0};
            const uint8_t bend[4] = {0xE3, 0, static_cast<uint8_t>(block % 128), 0};
            p.midiInputQueue_.pushMidiEvent(note, block % kBlock);
            p.midiInputQueue_.pushMidiEvent(cc, (block * 7) % kBlock);
            p.midiInputQueue_.pushMidiEvent(bend, kBlock + 5);
            if (block % 50 == 0) p.setBypass((block / 50) % 2 == 1, 0);
            p.setTransport(120.0f, block * 0.1, 0, block % 1000 < 500 ? 1 : 0);
            int32_t flags = block % 3 == 0 ? GenericPluginProcessor::InputSilent : 0;
            p.process(inputs, 2, outputs, 2, kBlock, &flags);
        }
        allocations = scope.count();
    }
    const unsigned long long locks = threadLockCount() - locksBefore;
    stop = true;
    a.join();
    b.join();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    EXPECT_GT(pushed.load(), 0);
    // The learned controller really moved its parameter on the audio thread.
    EXPECT_EQ(p.adapter.lastController, 7);
    EXPECT_NEAR(p.floatParameter(2).value(), (9999 % 128) / 127.0f, 1e-6f);
}
