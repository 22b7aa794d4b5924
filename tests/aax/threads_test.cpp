// Threads around one instance: host automation on a host thread while the
// callback runs on an audio thread (neither the creating thread), and the
// thread rules of the host's calls.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "adapters/aax/aax_plugin_adapter.h"
#include "aax_fixture.h"
#include "base/lock.h"
#include "engine/tarn_processor.h"
#include "framework/plugin_parameter.h"
#include "support/alloc_counter.h"
#include "support/automated_parameters.h"
#include "support/thread_rules.h"

using namespace aaxtest;

namespace {

int32_t indexOf(GenericPlugin& plugin, const std::string& name) {
    for (int32_t k = 0; k < plugin.parameterCount(); ++k)
        if (plugin.parameter(k)->name == name) return k;
    return -1;
}

struct AudioThreadFigures {
    std::size_t allocations = 0;
    unsigned long long locks = 0;
};

// Block k's callback runs after the host thread has sent block k's value.
// The value moves in every `period`-th block and sits at the bottom of the
// range between; the last block leaves it at the top.
AudioThreadFigures automate(HostInstance& host, AaxProcessProc proc, int32_t index, int blocks, int period) {
    const std::string id = std::to_string(index);
    host.setBuffers(2, 2, 256);
    std::atomic<int> turn{0}; // 0: the host thread sends, 1: the callback runs
    AudioThreadFigures figures;
    std::thread automation([&] {
        for (int k = 0; k < blocks; ++k) {
            while (turn.load() != 0) std::this_thread::yield();
            double value = 0.0;
            if (k == blocks - 1)
                value = 1.0;
            else if ((k + 1) % period == 0)
                value = double(k / period % 7) / 6.0;
            host.effect->UpdateParameterNormalizedValue(id.c_str(), value, 1);
            turn.store(1);
        }
    });
    std::thread audio([&] {
        AaxAlgorithmContext* batch[1] = {&host.context};
        const unsigned long long locksBefore = threadLockCount();
        testsupport::AllocationScope scope;
        for (int k = 0; k < blocks; ++k) {
            while (turn.load() != 1) std::this_thread::yield();
            proc(batch, batch + 1);
            turn.store(0);
        }
        figures.allocations = scope.count();
        figures.locks = threadLockCount() - locksBefore;
    });
    automation.join();
    audio.join();
    return figures;
}

TEST(AaxThreads, HostAutomationWhileTheCallbackRunsOnAnAudioThreadAllocatesAndLocksNothing) {
    const Procedures procedures = registeredProcedures();
    ASSERT_NE(procedures.process, nullptr);
    for (const testsupport::AutomatedParameter& c : testsupport::kAutomatedParameters) {
        SCOPED_TRACE(c.name);
        HostInstance host;
        ASSERT_EQ(host.create(procedures.createEffect, 0x10002, 0x10002), kAaxSuccess);
        auto& adapter = dynamic_cast<AaxPluginAdapter&>(*host.effect);
        const int32_t used = indexOf(*adapter.plugin, "Band 1 Used");
        host.effect->UpdateParameterNormalizedValue(std::to_string(used).c_str(), 1.0, 1);
        const int32_t index = indexOf(*adapter.plugin, c.name);
        ASSERT_GE(index, 0);
        host.process(procedures.process); // warm-up: the first call may size what it keeps
        const AudioThreadFigures figures = automate(host, procedures.process, index, 10000, c.period);
        EXPECT_EQ(figures.allocations, 0u);
        EXPECT_EQ(figures.locks, 0u);
        const AbstractPluginParameter& top = *adapter.plugin->parameter(index);
        EXPECT_EQ(top.value(), top.valueFromNormalized(1.0f));
        for (int32_t k = 0; k < adapter.plugin->parameterCount(); ++k)
            ASSERT_EQ(adapter.plugin->parameter(k)->value(), adapter.processor->parameter(k)->value())
                << adapter.plugin->parameter(k)->name;
    }
}

// Calls the host object from inside the callback when armed.
class ReentrantProcessor : public TarnProcessor {
public:
    using TarnProcessor::TarnProcessor;
    void process(const float* const* inputs, int32_t inputCount, float* const* outputs, int32_t channelCount,
                 int32_t sampleCount, int32_t* flags) override {
        if (effect) {
            uint32_t size = 0;
            effect->GetChunkSize(0, size);
            effect->UpdateParameterNormalizedValue("0", 0.5, 1);
        }
        TarnProcessor::process(inputs, inputCount, outputs, channelCount, sampleCount, flags);
    }
    IAaxEffectParameters* effect = nullptr;
};

TEST(AaxThreads, HostCallsOnTheWrongThreadAreReportedAndASecondInitIsRefused) {
    static const AaxProduct product = [] {
        AaxProduct p = tarnAaxProduct();
        p.createProcessor = [](GenericPlugin&, int32_t layout) -> std::unique_ptr<GenericPluginProcessor> {
            return std::make_unique<ReentrantProcessor>(layout);
        };
        return p;
    }();
    ProductScope scope(product);
    const Procedures procedures = registeredProcedures();
    testsupport::ThreadRuleRecorder rules;
    HostInstance host;
    ASSERT_EQ(host.create(procedures.createEffect, 0x10002, 0x10002), kAaxSuccess);
    host.setBuffers(2, 2, 64);
    auto& adapter = dynamic_cast<AaxPluginAdapter&>(*host.effect);
    auto& processor = dynamic_cast<ReentrantProcessor&>(*adapter.processor);
    host.process(procedures.process);
    EXPECT_TRUE(rules.take().empty());

    processor.effect = host.effect;
    host.process(procedures.process);
    processor.effect = nullptr;
    std::vector<std::string> expected = {"GetChunkSize: host's non-audio threads",
                                         "UpdateParameterNormalizedValue: host's non-audio threads"};
    EXPECT_EQ(rules.take(), expected);

    // Outside the callback the same calls are fine on any thread.
    std::thread other([&] {
        int32_t count = 0;
        EXPECT_EQ(host.effect->GetNumberOfChunks(count), kAaxSuccess);
        EXPECT_NE(adapter.EffectInit(), kAaxSuccess);
    });
    other.join();
    expected = {"EffectInit: main thread"};
    EXPECT_EQ(rules.take(), expected);
    EXPECT_EQ(&processor, adapter.processor.get()); // the second init changed nothing
}

} // namespace
