// An editor thread edits parameters while the audio thread processes: every
// gesture reaches the host whole and in order.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "clap_test_support.h"

using namespace claptest;

namespace {

TEST(ClapThreads, EditsFromAnotherThreadReachTheHostWhileProcessing) {
    EntryScope scope;
    Instance i;
    ASSERT_TRUE(i.activate(48000.0, 256));
    GenericPlugin& plugin = *i.adapter().plugin;
    const int32_t gain = int32_t(i.plugin.parameterId("Band 4 Gain"));
    constexpr int kGestures = 500;
    claphost::OutputEvents out(3 * kGestures + 16);
    claphost::AudioBlock block = stereoBlock(256);
    std::atomic<bool> editing{true};

    std::thread editor([&] {
        for (int k = 0; k < kGestures; ++k) {
            plugin.beginEdit(gain);
            plugin.sendValueToHost(gain, float(k % 13) - 6.0f);
            plugin.endEdit(gain);
        }
        editing.store(false);
    });
    // The audio thread keeps processing until the editor is done.
    int blocks = 0;
    while (editing.load() || blocks < 10) {
        const clap_process_t p = block.process(256, nullptr, &out);
        i.p()->process(i.p(), &p);
        ++blocks;
    }
    editor.join();
    const clap_process_t p = block.process(256, nullptr, &out);
    i.p()->process(i.p(), &p);

    ASSERT_EQ(out.items.size(), size_t(3 * kGestures));
    for (int k = 0; k < kGestures; ++k) {
        const auto& begin = out.items[size_t(3 * k)];
        const auto& value = out.items[size_t(3 * k + 1)];
        const auto& end = out.items[size_t(3 * k + 2)];
        ASSERT_EQ(begin.type, CLAP_EVENT_PARAM_GESTURE_BEGIN) << k;
        ASSERT_EQ(value.type, CLAP_EVENT_PARAM_VALUE) << k;
        ASSERT_EQ(value.value, double(k % 13) - 6.0) << k;
        ASSERT_EQ(end.type, CLAP_EVENT_PARAM_GESTURE_END) << k;
    }
    EXPECT_FLOAT_EQ(i.adapter().processor->parameter(gain)->value(), float((kGestures - 1) % 13) - 6.0f);
}

} // namespace
