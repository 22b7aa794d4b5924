/*
 * Checks how TarnPlugin reports its latency to the host, groups its parameters into preset
 * collections, and creates and removes the objects that its instances share in the process. The
 * latency tests set parameters on a counting subclass and read the outcome from a recording
 * adapter, so recomputing a latency and reporting it are checked apart. The process-wide tests
 * need a process without live instances, because they watch what the first construction sets up
 * and the last destruction takes away. Some of them write registry values or preset files first,
 * since a plug-in picks these up while it is constructed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/async_event_queue.h"
#include "base/file_operations.h"
#include "base/files.h"
#include "base/settings.h"
#include "base/version_info.h"
#include "engine/tarn_display.h"
#include "engine/tarn_init.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_processor.h"
#include "engine/tarn_setup.h"
#include "framework/factory_presets.h"
#include "framework/preset_info.h"
#include "resources/factory_preset_table.h"

namespace {

// The host side as far as the plug-in object reaches it.
class RecordingAdapter : public GenericPlugin::Adapter {
public:
    void setParameterFromPlugin(int32_t, float) override {}
    void updateControllerMap() override {}
    void endEdit(int32_t) override {}
    // Stores the calling thread rather than a bare count, so a test can check both how often the
    // host was told and on which thread. The lock is there because a report could come from a
    // worker thread.
    void latencyChanged() override {
        std::lock_guard<std::mutex> guard(mutex);
        latencyThreads.push_back(std::this_thread::get_id());
    }
    void sendMidiToProcessor(const MidiEvent&) override {}
    void parameterChanged(int32_t) override {}
    void stateChanged(int32_t) override {}
    void transferDisplayData(uint32_t) override {}
    void forwardToProcessor(int32_t, int32_t) override {}
    void beginEdit(int32_t) override {}
    void updateHostValue(int32_t, float) override {}

    int latencyReports() {
        std::lock_guard<std::mutex> guard(mutex);
        return static_cast<int>(latencyThreads.size());
    }

    // Guards latencyThreads. The tests index the vector directly only after latencyReports() has
    // confirmed the expected number of entries.
    std::mutex mutex;
    std::vector<std::thread::id> latencyThreads;
};

// Counts every recomputation of the latency.
class CountingPlugin : public TarnPlugin {
public:
    CountingPlugin() : TarnPlugin(1) {}
    // Counts first, then runs the real computation, so latency and host reports behave as in the
    // base class. Calls made by the TarnPlugin constructor do not arrive here, because virtual
    // dispatch does not reach a derived class until its base is built.
    void updateLatency() override {
        ++recomputations;
        TarnPlugin::updateLatency();
    }
    // Atomic because a parameter may be set, and the latency recomputed, on a worker thread.
    std::atomic<int> recomputations{0};
};

// Gives each test a fresh plug-in at 48 kHz with an attached adapter, no reports recorded and a
// recomputation count of zero.
class TarnPluginLatency : public ::testing::Test {
protected:
    void SetUp() override {
        setUpTarnLibrary();
        plugin = std::make_unique<CountingPlugin>();
        plugin->setSampleRate(48000.0f);
        // Attached only after the sample rate is set, so nothing that happens during set-up can
        // appear as a report. The counter is cleared last for the same reason.
        plugin->adapter = &adapter;
        plugin->recomputations = 0;
    }
    // Destroys the plug-in while the adapter it points to still exists.
    void TearDown() override { plugin.reset(); }

    void set(AbstractPluginParameter& p, float v) { p.setValue(v, 0); }

    // Declared before the plug-in, so it also outlives it when the members are destroyed in
    // reverse order.
    RecordingAdapter adapter;
    std::unique_ptr<CountingPlugin> plugin;
};

TEST_F(TarnPluginLatency, NewInstanceReportsNothingAndLinearPhaseReportsAtOnceOnTheCreatingThread) {
    EXPECT_EQ(plugin->latency, 0);
    set(plugin->processingMode, TarnParameters::LinearPhase);
    // 5120 samples at 48 kHz are about 107 ms.
    EXPECT_EQ(plugin->latency, 5120);
    ASSERT_EQ(adapter.latencyReports(), 1);
    EXPECT_EQ(adapter.latencyThreads[0], std::this_thread::get_id());
}

TEST_F(TarnPluginLatency, ChangeFromAnotherThreadIsStoredAtOnceAndReportedOnceOnTheCreatingThread) {
    // Called on the test thread, which is therefore the thread the report is expected on later.
    plugin->createAsyncQueue();
    ASSERT_NE(plugin->asyncQueue, nullptr);
    std::thread worker([&] { set(plugin->processingMode, TarnParameters::LinearPhase); });
    // Joining first makes the worker's write to the latency visible to the check that follows.
    worker.join();
    EXPECT_EQ(plugin->latency, 5120);
    // No events have been pumped yet, so the new latency is stored but the host has not heard of
    // it.
    EXPECT_EQ(adapter.latencyReports(), 0);
    // Waits for the queued report by pumping up to 100 times with at least 2 ms between rounds,
    // and stops at the first report. A report that never comes ends in a failed assertion instead
    // of a hang.
    for (int i = 0; i < 100 && adapter.latencyReports() == 0; ++i) {
        pumpAsyncEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Further pumping gives a duplicate report the chance to show up before the count is checked.
    for (int i = 0; i < 5; ++i) pumpAsyncEvents();
    ASSERT_EQ(adapter.latencyReports(), 1);
    EXPECT_EQ(adapter.latencyThreads[0], std::this_thread::get_id());
}

TEST_F(TarnPluginLatency, OnlyLatencyRelevantParametersRecomputeIt) {
    EQParameterSet& band = plugin->bands[3];
    set(band.gain, 6.0f);
    set(band.frequency, std::log2(2000.0f));
    set(band.q, 0.8f);
    set(plugin->outputLevel, 0.5f);
    // Gain, frequency, Q and output level change the sound but not the delay, so four changes
    // leave the count at zero.
    EXPECT_EQ(plugin->recomputations, 0);

    set(band.used, 1.0f);
    set(band.stereoPlacement, EQParameterSet::Mid);
    set(band.shape, 1.0f);
    set(band.spectralEnabled, 1.0f);
    set(plugin->character, TarnParameters::Warm);
    set(plugin->processingResolution, TarnParameters::High);
    // Six settings changed since the last check, one recomputation for each.
    EXPECT_EQ(plugin->recomputations, 6);

    set(band.dynamicRange, -12.0f);
    EXPECT_EQ(plugin->recomputations, 7);
    TarnPlugin::SpectralAnalyzerData& data = *plugin->spectralData[3];
    EXPECT_EQ(data.range.get(), -12.0f);
    // The sign of the range picks the detection: -12 dB selects Lowest, +6 dB selects Highest. The
    // range and the detection have to change together.
    EXPECT_EQ(data.sources[1]->detection(), ILevelSource::Lowest);
    set(band.dynamicRange, 6.0f);
    EXPECT_EQ(data.range.get(), 6.0f);
    EXPECT_EQ(data.sources[1]->detection(), ILevelSource::Highest);
    // The neighbouring band keeps its zero range, which would fail if the value had been written
    // to the wrong index.
    EXPECT_EQ(plugin->spectralData[2]->range.get(), 0.0f);
}

TEST_F(TarnPluginLatency, AnUnchangedLatencyIsNotReportedAgain) {
    set(plugin->processingMode, TarnParameters::LinearPhase);
    set(plugin->processingMode, TarnParameters::LinearPhase);
    EXPECT_EQ(adapter.latencyReports(), 1);
    // Recomputed, but the latency stays what it was.
    set(plugin->bands[0].used, 1.0f);
    // A lower bound, because setting the same mode a second time may or may not recompute. The
    // first mode change and the used flag account for two.
    EXPECT_GE(plugin->recomputations, 2);
    EXPECT_EQ(adapter.latencyReports(), 1);
    set(plugin->processingMode, TarnParameters::ZeroLatency);
    EXPECT_EQ(plugin->latency, 0);
    EXPECT_EQ(adapter.latencyReports(), 2);
}

TEST_F(TarnPluginLatency, SampleRateChangeRecomputesTheLatency) {
    set(plugin->processingMode, TarnParameters::LinearPhase);
    // Kept to show that the latency in samples really moves with the rate.
    const int32_t at48k = plugin->latency;
    plugin->setSampleRate(96000.0f);
    EXPECT_EQ(plugin->latency, plugin->latencySamples(96000.0));
    EXPECT_NE(plugin->latency, at48k);
    // One report for entering Linear Phase and one for the new rate.
    EXPECT_EQ(adapter.latencyReports(), 2);
}

TEST_F(TarnPluginLatency, OutputPanTextFollowsItsMode) {
    set(plugin->outputPanMode, TarnParameters::MidSide);
    // The pan parameter holds its own copy of the mode, which has to follow each change of
    // outputPanMode.
    EXPECT_EQ(plugin->outputPan.midSide, TarnParameters::MidSide);
    set(plugin->outputPanMode, TarnParameters::LeftRight);
    EXPECT_EQ(plugin->outputPan.midSide, TarnParameters::LeftRight);
}

TEST(TarnPlugin, BandCollectionsHoldTheBandAndItsSpectralTilt) {
    setUpTarnLibrary();
    TarnPlugin plugin(1);
    for (int b = 0; b < TarnParameters::kBandCount; ++b) {
        const PresetParameterCollection& c = *plugin.bandCollections[static_cast<size_t>(b)];
        EXPECT_EQ(c.sectionName.get(), "Band");
        ASSERT_EQ(c.parameters.size(), 24u);
        // Compares addresses, not values: the collection must refer to the band's own parameters,
        // in the same order, with the spectral tilt as the last entry.
        for (int k = 0; k < EQParameterSet::kParameterCount; ++k)
            EXPECT_EQ(c.parameters[static_cast<size_t>(k)], plugin.bands[b].parameters[static_cast<size_t>(k)]);
        EXPECT_EQ(c.parameters.back(), &plugin.bandExtensions[b].spectralTilt);
        // Indices start at 0 but names at 1, so index 0 gives "Band 1 Spectral Tilt".
        EXPECT_EQ(c.parameters.back()->name, "Band " + std::to_string(b + 1) + " Spectral Tilt");
    }
    // The analyzer's settings travel with the interface, not with presets.
    for (AbstractPluginParameter* p : plugin.analyzer.parameters)
        EXPECT_NE(std::find(plugin.interfaceSettings.parameters.begin(), plugin.interfaceSettings.parameters.end(), p),
                  plugin.interfaceSettings.parameters.end());
    EXPECT_TRUE(plugin.isResizable());
    EXPECT_TRUE(plugin.hasInterface());
    EXPECT_EQ(plugin.displayMinFrequency.get(), 0.0f);
    EXPECT_EQ(plugin.displayMaxFrequency.get(), 0.0f);
}

TEST(TarnPlugin, CreatesAProcessorForItsLayout) {
    setUpTarnLibrary();
    TarnPlugin plugin(0);
    std::unique_ptr<TarnProcessor> processor = plugin.createProcessor();
    ASSERT_TRUE(processor);
    // Layout 0 differs from the 1 used by the other tests, so a fixed layout would not pass.
    EXPECT_EQ(processor->channelLayout, 0);
    EXPECT_EQ(processor->parameterCount(), TarnParameters::kParameterCount);
}

class TarnPluginProcessWide : public ::testing::Test {
protected:
    void SetUp() override {
        setUpTarnLibrary();
        // An instance left alive by an earlier test would already have set up the shared objects,
        // and the next one would not be the first. A failure here keeps the test body from
        // running.
        ASSERT_EQ(GenericPlugin::processWide().count, 0);
    }
};

TEST_F(TarnPluginProcessWide, FirstInstanceSetsUpAndLastInstanceRemovesTheProductObjects) {
    // Earlier major versions that left a preset folder behind. The product's
    // own major (the test program may carry none of the library's version)
    // keeps its key.
    GenericPluginInfo description;
    const TarnInit init(description);
    const int32_t ownMajor = createVersionInfo(description)->version.major;
    std::vector<int32_t> written;
    std::vector<std::string> expectedRoots;
    for (int32_t major = 1; major <= 3; ++major) {
        const std::string key = registryKeyPath("Tarn", major);
        // The product's own key is left alone. With own major 2, for example, only the keys for 1
        // and 3 are written.
        if (major != ownMajor) {
            const std::string folder =
                appDataFolder("Tarn older " + std::to_string(major) + " " + std::to_string(std::rand()));
            ASSERT_TRUE(createFolderRecursive(folder));
            RegistryWriter(key).serializeString("PresetFolder", folder, folder);
            written.push_back(major);
        }
        // Reads the registry back instead of relying on what was written, so a folder already
        // stored under the product's own major is expected as well. The list grows in ascending
        // order of major, and the comparison below depends on that order.
        if (!RegistryReader(key).serializeString("PresetFolder", "", "").empty())
            expectedRoots.push_back("V" + std::to_string(major) + " Preset Folder");
    }
    {
        // Created only after the registry values exist, since the extra roots are checked right
        // after construction.
        auto first = std::make_unique<TarnPlugin>(1);
        GenericPlugin::ProcessWide& shared = GenericPlugin::processWide();
        EXPECT_EQ(shared.presetFormatVersion, 4);
        std::vector<std::string> roots;
        for (const PresetFolder* root : shared.presetManager->extraRoots) roots.push_back(root->name);
        EXPECT_EQ(roots, expectedRoots);
        // At most one of the three majors is the product's own, so at least two roots were written
        // above.
        EXPECT_GE(roots.size(), 2u);

        const std::vector<std::pair<int, int>> sizes = {{760, 335}, {775, 465}, {950, 570}, {1150, 690}, {1350, 810}};
        const std::vector<std::string> names = {"Mini", "Small", "Medium", "Large", "Very Large"};
        ASSERT_EQ(shared.interfaceSizes.size(), 5u);
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(shared.interfaceSizes[i].width, sizes[i].first);
            EXPECT_EQ(shared.interfaceSizes[i].height, sizes[i].second);
            EXPECT_EQ(shared.interfaceSizes[i].flags, 0);
            EXPECT_EQ(shared.interfaceSizes[i].name, names[i]);
        }
        // Index 2 is Medium, 950 by 570.
        EXPECT_EQ(shared.defaultSizeIndex, 2);

        ASSERT_EQ(shared.componentPresetManagers.size(), 1u);
        EXPECT_EQ(shared.componentPresetManagers[0]->extension, ".spectrum");
        EXPECT_EQ(shared.componentPresetManagers[0]->path,
                  GenericPlugin::productDataFolder() + "Component Presets\\Spectrum\\");

        PresetManager* pinned = TarnPlugin::pinnedSetsManager();
        ASSERT_NE(pinned, nullptr);
        EXPECT_EQ(pinned->extension, ".pinset");
        EXPECT_EQ(pinned->path, GenericPlugin::productDataFolder() + "Pinned Instance Sets\\");
        EXPECT_TRUE(folderExists(pinned->path));

        const std::vector<FactoryPresetEntry>& list = factoryPresetList();
        ASSERT_EQ(list.size(), kFactoryPresetTableSize);
        for (size_t i = 0; i < list.size(); ++i) {
            // Entries are compared position by position, so the order of the table counts too.
            EXPECT_EQ(list[i].relativePath, kFactoryPresetTable[i].relativePath);
            EXPECT_EQ(list[i].checksum, kFactoryPresetTable[i].checksum);
        }

        // A second instance shares them; the first one leaving keeps them.
        auto second = std::make_unique<TarnPlugin>(1);
        EXPECT_EQ(TarnPlugin::pinnedSetsManager(), pinned);
        // The second instance still holds the shared objects, so the same manager must remain, not
        // a new one.
        first.reset();
        EXPECT_EQ(TarnPlugin::pinnedSetsManager(), pinned);
        EXPECT_NE(TarnPlugin::tarnSharedSettings(), nullptr);
    }
    // Leaving the block destroyed the second and last instance, so the shared objects must be
    // gone.
    GenericPlugin::ProcessWide& shared = GenericPlugin::processWide();
    EXPECT_EQ(shared.count, 0);
    EXPECT_EQ(TarnPlugin::pinnedSetsManager(), nullptr);
    EXPECT_TRUE(shared.componentPresetManagers.empty());
    EXPECT_EQ(shared.presetManager, nullptr);
    EXPECT_EQ(shared.sharedSettings, nullptr);
    for (int32_t major : written)
        RegistryWriter(registryKeyPath("Tarn", major)).serializeString("PresetFolder", "", "");
}

// The interface defaults of an earlier session selected another instance's spectrum.
TEST_F(TarnPluginProcessWide, StartUpClearsAStoredExternalSpectrumWithoutMarkingThePresetModified) {
    // Stays alive throughout, so the instance built below is not the first in the process.
    auto holder = std::make_unique<TarnPlugin>(1);
    holder->analyzer.showExternalSpectrum.setValue(1.0f, 0);
    holder->analyzer.externalSpectrum.setValue(2.0f, 0);
    // Copied out because the file is deleted after the holder has gone.
    const std::string defaults = holder->interfaceDefaultsFile().path;
    ASSERT_TRUE(holder->interfaceSettings.saveFile(defaults, GenericPlugin::processWide().presetFormatVersion));

    auto plugin = std::make_unique<TarnPlugin>(1);
    // The saved file says 1 and 2. Start-up must replace these with off and -1, and that
    // correction must not count as an edit by the user.
    EXPECT_EQ(plugin->analyzer.showExternalSpectrum.value(), 0.0f);
    EXPECT_EQ(plugin->analyzer.externalSpectrum.value(), -1.0f);
    EXPECT_FALSE(plugin->presetModified());
    plugin.reset();
    holder.reset();
    deleteFile(defaults);
}

TEST_F(TarnPluginProcessWide, StartUpLoadsTheDefaultSettingPreset) {
    auto holder = std::make_unique<TarnPlugin>(1);
    holder->bands[5].used.setValue(1.0f, 0);
    holder->bands[5].gain.setValue(-4.5f, 0);
    PresetManager* manager = GenericPlugin::processWide().presetManager.get();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(createFolderRecursive(manager->path)) << manager->path;
    // Start-up finds the preset by this name in the manager's folder, so the file has to be placed
    // exactly there.
    const std::string path = manager->path + holder->defaultPresetName() + ".mkp";
    ASSERT_TRUE(holder->savePresetFile(PresetInfo(path)));
    // Makes the manager list the new file before the next instance looks for it.
    manager->refresh();

    auto plugin = std::make_unique<TarnPlugin>(1);
    EXPECT_EQ(plugin->bands[5].used.value(), 1.0f);
    EXPECT_EQ(plugin->bands[5].gain.value(), -4.5f);
    EXPECT_EQ(plugin->presetName(), "Default Setting");
    EXPECT_FALSE(plugin->presetModified());
    plugin.reset();
    // Left behind, it would start every later instance with band 6 in use.
    EXPECT_TRUE(deleteFile(path));
    // Has to come before the holder is released: the manager is a plain pointer to a shared object
    // that goes away with the last instance.
    manager->refresh();
    holder.reset();
}

} // namespace
