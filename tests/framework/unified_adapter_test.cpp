// The unified adapter between plug-in object, processor and host format.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/async_event_queue.h"
#include "base/files.h"
#include "framework/preset_info.h"
#include "test_plugin.h"

using namespace frameworktest;

namespace {

TEST(UnifiedAdapter, InitializeLinksAndPushesEveryValue) {
    auto instance = makeInstance(freshProductName("Adapter"));
    TestProcessor& processor = processorOf(*instance);
    // The cast yields the adapter base of the instance, whose address may differ from the
    // instance's own, so the pointers are compared as that base type.
    EXPECT_EQ(processor.processorAdapter, static_cast<GenericPluginProcessor::ProcessorAdapter*>(instance.get()));
    EXPECT_EQ(processor.environment->sampleRate, 44100.0f);
    // These entries were pushed while makeInstance ran, as nothing has been changed since.
    const auto queued = drainQueue(processor);
    ASSERT_EQ(queued.size(), 4u); // P0..P3 moved from 0 to 0.25; "Layout" stays 0
    for (const auto& change : queued) EXPECT_EQ(change.value, 0.25f);
}

TEST(UnifiedAdapter, NegativeIndexPushesAllValuesThenTheResetKind) {
    auto instance = makeInstance(freshProductName("Adapter"));
    TestPlugin& plugin = pluginOf(*instance);
    TestProcessor& processor = processorOf(*instance);
    // Empties the start-up pushes, so that each later drain shows only what parameterChanged
    // queued.
    drainQueue(processor);
    plugin.floatParameter(2).storeValue(0.5f);
    plugin.floatParameter(0).storeValue(0.125f);
    struct Case {
        int32_t code;
        int32_t lastEntry; // processor queue: -1 soft reset, -2 full reset, else none
    };
    // Code -3 must end the queue with -2 (full reset), code -2 with -1 (soft reset), and code -1
    // must push values alone, marked here by 99.
    for (const Case c : {Case{-3, -2}, Case{-2, -1}, Case{-1, 99}}) {
        instance->hostValues.clear();
        instance->parameterChanged(c.code);
        const auto queued = drainQueue(processor);
        std::vector<float> pushed(5, -1.0f);
        int resets = 0;
        for (const auto& q : queued)
            if (q.index >= 0)
                pushed[static_cast<size_t>(q.index)] = q.value;
            else
                ++resets;
        if (c.lastEntry == 99) {
            EXPECT_EQ(resets, 0) << c.code;
        } else {
            // back() on an empty queue is undefined, so the test stops here rather than going on.
            ASSERT_FALSE(queued.empty());
            // The reset has to be the last entry: the processor then meets it after the new
            // values, not before them.
            EXPECT_EQ(queued.back().index, c.lastEntry) << c.code;
            EXPECT_EQ(resets, 1) << c.code;
        }
        // The host receives all five parameters for every code, even those whose value did not
        // change. The list was cleared at the top of the loop, so the count belongs to this call
        // alone.
        EXPECT_EQ(instance->hostValues.size(), 5u) << c.code;
    }
    EXPECT_FLOAT_EQ(processor.parameter(2)->value(), 0.5f);
    EXPECT_FLOAT_EQ(processor.parameter(0)->value(), 0.125f);
    instance->hostValues.clear();
    // A non-negative index reports just that parameter to the host, as one pair of index and
    // value.
    instance->parameterChanged(2);
    EXPECT_EQ(instance->hostValues, (std::vector<std::pair<int32_t, float>>{{2, 0.5f}}));
}

TEST(UnifiedAdapter, MidiStateParameterKeepsMidiFromTheProcessorButNotFromTheEditor) {
    auto instance = makeInstance(freshProductName("Midi"), {}, GenericPluginInfo::MidiToEditor);
    TestPlugin& plugin = pluginOf(*instance);
    TestProcessor& processor = processorOf(*instance);
    // Parameter 3 now acts as the MIDI gate: 1 holds events back from the processor, 0 lets them
    // through.
    processor.midiStateParameter = &processor.floatParameter(3);
    ASSERT_NE(processor.midiOutQueue, nullptr);
    // Counting also empties the queue, so the second round expects 1 again and not 2. The
    // parameter is generic because one queue is a member and the other is reached through a
    // pointer.
    const auto drain = [](auto& q) {
        int n = 0;
        MidiEvent e;
        while (q.pop(e)) ++n;
        return n;
    };
    processor.floatParameter(3).storeValue(1.0f);
    // 0xB0 is a control change on the first channel, here controller 7 with value 100.
    plugin.receive(0xB0, 7, 100);
    EXPECT_EQ(drain(processor.midiInputQueue_), 0);
    EXPECT_EQ(drain(*processor.midiOutQueue), 1);
    processor.floatParameter(3).storeValue(0.0f);
    plugin.receive(0xB0, 7, 100);
    EXPECT_EQ(drain(processor.midiInputQueue_), 1);
    EXPECT_EQ(drain(*processor.midiOutQueue), 1);
}

TEST(UnifiedAdapter, ProgramChangeFromTheAudioThreadLoadsOnTheOwnerThread) {
    auto instance = makeInstance(freshProductName("Program"));
    TestPlugin& plugin = pluginOf(*instance);
    TestListener listener;
    plugin.setListener(&listener); // the owner thread gets its queue
    PresetManager& manager = *plugin.presetManager(-1);
    const std::string folder = manager.path + "Programs\\";
    ASSERT_TRUE(createFolderRecursive(folder));
    for (int i = 0; i < 3; ++i) {
        plugin.floatParameter(0).setValue(0.1f * static_cast<float>(i + 1), 0);
        ASSERT_TRUE(plugin.savePresetFile(PresetInfo(folder + "Prog" + std::to_string(i) + ".mkp")));
    }
    manager.setFolder(folder); // only the presets saved here
    std::vector<PresetInfo*> list;
    manager.collectPresets(list);
    // Guards the read of list[1] below.
    ASSERT_GE(list.size(), 2u);
    // Program numbers count from zero, so program 1 should load the second preset in the manager's
    // own order, which need not be the order of saving.
    const std::string wanted = list[1]->name;
    // A marker that no saved preset carries; a changed name then proves that a load took place.
    plugin.setPresetName("before", -1);

    // Off: nothing.
    std::thread([&] { instance->programChange(0, 1); }).join();
    // Gives a wrongly queued load the chance to run; without pumping, the unchanged name would
    // prove nothing.
    for (int i = 0; i < 5; ++i) pumpAsyncEvents();
    EXPECT_EQ(plugin.presetName(), "before");

    GenericPlugin::processWide().sharedSettings->enableMidiProgramChanges.assign(true);
    std::thread([&] { instance->programChange(0, 1); }).join();
    // The thread has been joined, so programChange has returned, yet the load still waits for this
    // thread to pump its events.
    EXPECT_EQ(plugin.presetName(), "before"); // not on the audio thread
    // Waits for at most 100 rounds of 2 ms or a little more, and stops as soon as the name
    // changes.
    for (int i = 0; i < 100 && plugin.presetName() == "before"; ++i) {
        pumpAsyncEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(plugin.presetName(), wanted);
    // The setting is shared by the whole process, so leaving it on would change how later tests
    // react to program changes.
    GenericPlugin::processWide().sharedSettings->enableMidiProgramChanges.assign(false);
    // The listener is a local declared after the instance and is destroyed first, so it has to be
    // detached before the scope ends.
    plugin.setListener(nullptr);
}

// A meter whose readings reveal the request: level(2) gives -10 - 2 = -12. The counters show how
// often each kind of reset arrived.
class FakeLevel : public ILevelSource {
public:
    Detection detection() override { return Lowest; }
    float level(int32_t info) override { return -10.0f - static_cast<float>(info); }
    void resetPeaks() override { ++peaks; }
    void resetOther() override { ++others; }
    int peaks = 0, others = 0;
};

TEST(UnifiedAdapter, DisplayTransferWithoutListenerAndMeterResetRequests) {
    ProductOptions options;
    options.levelSources = 2;
    auto instance = makeInstance(freshProductName("Display"), options);
    TestPlugin& plugin = pluginOf(*instance);
    TestProcessor& processor = processorOf(*instance);
    FakeLevel meters[2];
    ASSERT_EQ(processor.levelSources.size(), 2u);
    processor.levelSources[0] = &meters[0];
    processor.levelSources[1] = &meters[1];
    processor.tempo.store(93.0f);
    processor.positionStamps[3].store(1234);

    // Different resets go to different sources, so a swapped index or kind would show up in the
    // zero sum checked below.
    plugin.levelSource(1)->resetPeaks();
    plugin.levelSource(0)->resetOther();
    ASSERT_EQ(plugin.currentListener(), nullptr);
    // One transfer works both ways, without a listener: reset requests go to the meters, while
    // levels, tempo and position stamps come back to the plug-in.
    instance->transferDisplayData(10);
    EXPECT_EQ(meters[1].peaks, 1);
    EXPECT_EQ(meters[0].others, 1);
    EXPECT_EQ(meters[0].peaks + meters[1].others, 0);
    EXPECT_EQ(plugin.levelSource(0)->level(2), -12.0f);
    EXPECT_EQ(plugin.levelSource(1)->detection(), ILevelSource::Lowest);
    EXPECT_EQ(plugin.tempo, 93.0f);
    EXPECT_EQ(plugin.positionStamps()[3], 1234);
    // Requests go once.
    instance->transferDisplayData(10);
    EXPECT_EQ(meters[1].peaks, 1);
}

} // namespace
