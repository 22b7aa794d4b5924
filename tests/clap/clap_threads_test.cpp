// Threads around one instance: an editor thread editing while the audio
// thread processes, host automation processed on a thread that did not
// create the instance, and the thread rules of the entry points.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "base/lock.h"
#include "clap_test_support.h"
#include "support/alloc_counter.h"
#include "support/automated_parameters.h"
#include "support/thread_rules.h"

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

// The k-th of seven levels across the parameter's range (whole steps for a
// stepped parameter).
double level(const clap_param_info_t& info, int k) {
    const double v = info.min_value + (info.max_value - info.min_value) * double(k % 7) / 6.0;
    return (info.flags & CLAP_PARAM_IS_STEPPED) ? std::round(v) : v;
}

// What the automation run measured on the audio thread.
struct AudioThreadFigures {
    std::size_t allocations = 0;
    unsigned long long locks = 0;
};

// Every plug-in-object value equals the processor's.
void expectPluginFollowsProcessor(const ClapPluginAdapter& a) {
    for (int k = 0; k < a.plugin->parameterCount(); ++k)
        ASSERT_EQ(a.plugin->parameter(k)->value(), a.processor->parameter(k)->value()) << a.plugin->parameter(k)->name;
}

// Automation of one parameter on an audio thread of the host's own (not
// the creating one) while the main thread answers on_main_thread requests.
// The value moves three times in every `period`-th block and stays at the
// bottom of the range between; the last block leaves it at the top.
AudioThreadFigures automate(Instance& i, clap_id id, int blocks, int period = 1) {
    clap_param_info_t info{};
    EXPECT_TRUE(i.plugin.params->get_info(i.p(), id, &info));
    claphost::InputEvents enable;
    enable.paramValue(0, i.plugin.parameterId("Band 1 Used"), 1.0);
    claphost::OutputEvents ignored;
    i.plugin.params->flush(i.p(), enable.list(), ignored.list());
    EXPECT_TRUE(i.p()->activate(i.p(), 48000.0, 1, 256));

    // Three events a block; their values move through the range.
    std::vector<claphost::InputEvents> lists(7);
    for (int k = 0; k < 7; ++k) {
        lists[size_t(k)].paramValue(0, id, level(info, k));
        lists[size_t(k)].paramValue(100, id, level(info, k + 3));
        lists[size_t(k)].paramValue(200, id, level(info, k + 5));
    }
    claphost::InputEvents quiet, last;
    quiet.paramValue(0, id, level(info, 0));
    last.paramValue(0, id, level(info, 2));
    last.paramValue(128, id, level(info, 6));
    const auto eventsOf = [&](int k) -> const claphost::InputEvents& {
        if (k == blocks - 1) return last;
        return (k + 1) % period == 0 ? lists[size_t((k / period) % 7)] : quiet;
    };
    AudioThreadFigures figures;
    std::atomic<bool> running{true};
    std::thread audio([&] {
        i.host.setAudioThread();
        claphost::AudioBlock block = stereoBlock(256);
        claphost::OutputEvents out(1 << 16);
        i.p()->start_processing(i.p());
        // One warm-up block: the first process call may size what it keeps.
        clap_process_t p = block.process(256, &lists[0], &out);
        i.p()->process(i.p(), &p);
        const unsigned long long locksBefore = threadLockCount();
        {
            testsupport::AllocationScope scope;
            for (int k = 0; k < blocks; ++k) {
                p = block.process(256, &eventsOf(k), &out);
                i.p()->process(i.p(), &p);
            }
            figures.allocations = scope.count();
        }
        figures.locks = threadLockCount() - locksBefore;
        i.p()->stop_processing(i.p());
        running.store(false);
    });
    while (running.load())
        if (i.host.takeCallbackRequest()) i.p()->on_main_thread(i.p());
    audio.join();
    if (i.host.takeCallbackRequest()) i.p()->on_main_thread(i.p());
    return figures;
}

TEST(ClapThreads, HostAutomationOnAnAudioThreadAllocatesAndLocksNothingAndReachesThePluginObject) {
    EntryScope scope;
    for (const testsupport::AutomatedParameter& c : testsupport::kAutomatedParameters) {
        SCOPED_TRACE(c.name);
        Instance i;
        const clap_id id = i.plugin.parameterId(c.name);
        ASSERT_NE(id, CLAP_INVALID_ID);
        const AudioThreadFigures figures = automate(i, id, 10000, c.period);
        EXPECT_EQ(figures.allocations, 0u);
        EXPECT_EQ(figures.locks, 0u);
        EXPECT_GT(i.host.callbackRequests.load(), 0);
        expectPluginFollowsProcessor(i.adapter());
        i.p()->deactivate(i.p());
    }
}

TEST(ClapThreads, AutomationReachesThePluginObjectWithoutOnMainThreadCallbacks) {
    // A host without request_callback: the values arrive at the next main
    // thread call that reads them.
    EntryScope scope;
    Instance i;
    i.host.host.request_callback = nullptr;
    const clap_id id = i.plugin.parameterId("Band 1 Dynamic Range");
    automate(i, id, 50);
    double value = 0.0;
    ASSERT_TRUE(i.plugin.params->get_value(i.p(), id, &value));
    EXPECT_EQ(float(value), i.adapter().processor->parameter(int(id))->value());
    expectPluginFollowsProcessor(i.adapter());
}

TEST(ClapThreads, CallsOnTheWrongThreadAreReported) {
    EntryScope scope;
    testsupport::ThreadRuleRecorder rules;
    for (const bool hostChecks : {true, false}) {
        SCOPED_TRACE(hostChecks ? "host thread check" : "recorded main thread");
        claphost::HostOptions options;
        options.threadCheck = hostChecks;
        Instance i(options);
        ASSERT_TRUE(i.p()->activate(i.p(), 48000.0, 1, 256));
        std::thread other([&] {
            i.host.setAudioThread();
            clap_param_info_t info{};
            i.plugin.params->get_info(i.p(), 0, &info);
            i.p()->deactivate(i.p());
        });
        other.join();
        std::vector<std::string> expected = {"params.get_info: main thread", "deactivate: main thread"};
        EXPECT_EQ(rules.take(), expected);
        if (!hostChecks) continue;
        // The main thread is not the audio thread now.
        ASSERT_TRUE(i.p()->activate(i.p(), 48000.0, 1, 256));
        EXPECT_TRUE(i.p()->start_processing(i.p()));
        claphost::AudioBlock block = stereoBlock(64);
        const clap_process_t p = block.process(64, nullptr, nullptr);
        i.p()->process(i.p(), &p);
        expected = {"start_processing: audio thread", "process: audio thread"};
        EXPECT_EQ(rules.take(), expected);
        i.p()->stop_processing(i.p());
        i.p()->deactivate(i.p());
        rules.take();
    }
}

} // namespace
