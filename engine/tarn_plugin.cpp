/*
 * Builds one equalizer instance and keeps its process-wide companions. The constructor initializes
 * the framework, makes the band collections and loads the default preset; the destructor drops the
 * collections before shutting the framework down. Parameter changes arrive in
 * parameterValueChanged, which refreshes the latency and the display range of the bands concerned.
 * Display data takes the opposite direction: readDisplayData lets the framework read its block,
 * then stores each spectral band record in spectralData. The pinned-set manager and the interface
 * factory are shared by the whole process.
 */
#include "engine/tarn_plugin.h"

#include <atomic>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/version_info.h"
#include "engine/tarn_display.h"
#include "engine/tarn_older_presets.h"
#include "engine/tarn_processor.h"
#include "engine/tarn_settings.h"
#include "framework/preset_info.h"

namespace {

// Holds null before initializeProcessWide fills it and again after shutdownProcessWide, so callers
// of pinnedSetsManager must allow for null. The function-local static is constructed on first use,
// which avoids any dependence on start-up order between source files.
std::unique_ptr<PresetManager>& pinnedSetsSlot() {
    static std::unique_ptr<PresetManager> manager;
    return manager;
}

} // namespace

TarnPlugin::TarnPlugin(int32_t layoutIndex) : GenericPlugin(layoutIndex), TarnParameters(this) {
    // parameterValueChanged dereferences these entries without a null check, so they must exist
    // before initialize or any later step can set a parameter.
    for (auto& data : spectralData) data = std::make_unique<SpectralAnalyzerData>();
    initialize();
    // The destructor does not run for a half-built object: leave the
    // process-wide registration here when a later step fails.
    try {
        setupGlobalParameters();
        createBandCollections();
        // Preset loads keep the analyzer settings; the interface defaults carry them.
        for (AbstractPluginParameter* p : analyzer.parameters) interfaceSettings.add(p);
        updateLatency();
        loadStartupState();
    } catch (...) {
        for (auto& collection : bandCollections) collection.reset();
        shutdown();
        throw;
    }
}

TarnPlugin::~TarnPlugin() {
    for (auto& collection : bandCollections) collection.reset();
    shutdown();
}

namespace {

std::atomic<TarnPlugin::InstanceInterfaceFactory> tarnInstanceInterfaceFactory{nullptr};

} // namespace

void TarnPlugin::setInstanceInterfaceFactory(InstanceInterfaceFactory factory) {
    tarnInstanceInterfaceFactory.store(factory, std::memory_order_release);
}

TarnPlugin::InstanceInterfaceFactory TarnPlugin::instanceInterfaceFactory() {
    return tarnInstanceInterfaceFactory.load(std::memory_order_acquire);
}

IGenericPluginInstanceInterface* TarnPlugin::createInstanceInterface(void* host) {
    InstanceInterfaceFactory factory = instanceInterfaceFactory();
    if (!factory || !host) return nullptr;
    // The caller may sit in another library: nothing thrown here may reach it.
    try {
        return factory(this, host);
    } catch (...) { return nullptr; }
}

std::unique_ptr<TarnProcessor> TarnPlugin::createProcessor() const {
    return std::make_unique<TarnProcessor>(channelLayout);
}

void TarnPlugin::createBandCollections() {
    for (int b = 0; b < kBandCount; ++b) {
        auto collection = std::make_unique<PresetParameterCollection>(this, this);
        collection->sectionName.assign("Band");
        for (AbstractPluginParameter* p : bands[b].parameters) collection->add(p);
        collection->add(&bandExtensions[b].spectralTilt);
        bandCollections[static_cast<size_t>(b)] = std::move(collection);
    }
}

// Loads the default preset, or the interface defaults when there is no manager or no preset of
// that name. The external spectrum is cleared afterwards, because either load may have selected
// one.
void TarnPlugin::loadStartupState() {
    PresetManager* manager = processWide().presetManager.get();
    PresetInfo* preset = manager ? manager->findByName(defaultPresetName(), true) : nullptr;
    if (preset) {
        // The flag is forced on for this load alone and then put back, so that later preset loads
        // follow the earlier choice. The load works on a copy and needs no pointer into the
        // manager's list.
        const bool before = resetInterfaceOnPresetLoad;
        resetInterfaceOnPresetLoad = true;
        const PresetInfo copy = *preset;
        loadPreset(copy);
        resetInterfaceOnPresetLoad = before;
    } else {
        loadInterfaceDefaults();
    }
    // A selected external spectrum names an instance of an earlier session.
    if (analyzer.externalSpectrum.value() >= 0.0f) {
        analyzer.showExternalSpectrum.setValue(0.0f, 0);
        analyzer.externalSpectrum.setValue(-1.0f, 0);
        // The two assignments above may mark the freshly loaded preset as modified; that mark is
        // taken back, since the user changed nothing.
        if (presetModified()) setPresetModified(false);
    }
}

// ---- settings

std::unique_ptr<GenericPlugin::Settings> TarnPlugin::createSettings() { return std::make_unique<TarnSettings>(this); }

std::unique_ptr<GenericPlugin::SharedSettings> TarnPlugin::createSharedSettings() {
    return std::make_unique<TarnSharedSettings>(processWide().versionInfo.get());
}

TarnPlugin::TarnSettings* TarnPlugin::tarnSettings() const { return static_cast<TarnSettings*>(settings.get()); }

TarnPlugin::TarnSharedSettings* TarnPlugin::tarnSharedSettings() {
    return static_cast<TarnSharedSettings*>(processWide().sharedSettings.get());
}

std::unique_ptr<CustomPresetLoader> TarnPlugin::createPresetLoader() {
    auto loader = std::make_unique<TarnPresetLoader>(this);
    loader->mapParameters(parameterCount() - 1);
    return loader;
}

// ---- process-wide start-up and shutdown

void TarnPlugin::initializeProcessWide() {
    GenericPlugin::initializeProcessWide();
    ProcessWide& shared = processWide();
    shared.presetFormatVersion = 4;
    for (int32_t major = 1; major <= 3; ++major) addPresetFolderOfVersion(major);
    shared.interfaceSizes = {{760, 335, 0, "Mini"},
                             {775, 465, 0, "Small"},
                             {950, 570, 0, "Medium"},
                             {1150, 690, 0, "Large"},
                             {1350, 810, 0, "Very Large"}};
    shared.defaultSizeIndex = 2;
    createComponentPresetManager("Spectrum", ".spectrum");

    const std::string pinned = productDataFolder() + "Pinned Instance Sets\\";
    createFolderRecursive(pinned);
    pinnedSetsSlot() = std::make_unique<PresetManager>(pinned, ".pinset", nullptr);
}

void TarnPlugin::shutdownProcessWide() {
    GenericPlugin::shutdownProcessWide();
    pinnedSetsSlot().reset();
}

PresetManager* TarnPlugin::pinnedSetsManager() { return pinnedSetsSlot().get(); }

// ---- parameters and latency

void TarnPlugin::parameterValueChanged(int32_t index) {
    // Index -1 stands for all parameters at once. It therefore follows the pan mode and refreshes
    // every band's display range, while any other index refreshes just the band whose Dynamic
    // Range it names.
    if (index == -1 || index == outputPanMode.index) followOutputPanMode();

    if (affectsLatency(index)) updateLatency();

    for (int b = 0; b < kBandCount; ++b) {
        const FloatPluginParameter& range = bands[b].dynamicRange;
        if (index != -1 && index != range.index) continue;
        SpectralAnalyzerData& data = *spectralData[static_cast<size_t>(b)];
        ScopedLock guard(&data);
        data.range.assign(range.value());
    }
}

// Stores the new value before looking for an adapter, so a latency worked out before one is
// attached is kept. An unchanged value returns early and the host is not told again. Away from the
// owner thread the report is posted; without a queue the adapter is called directly.
void TarnPlugin::updateLatency() {
    const int32_t samples = latencySamples(sampleRate);
    if (samples == latency) return;
    latency = samples;
    if (!adapter) return;
    if (std::this_thread::get_id() != ownerThread && asyncQueue)
        asyncQueue->post(AsyncLatency, 0);
    else
        adapter->latencyChanged();
}

// ---- display data

void TarnPlugin::readDisplayData(BinaryDataReader& reader) {
    GenericPlugin::readDisplayData(reader);
    readSpectralBlock(reader);
}

void TarnPlugin::readSpectralBlock(BinaryDataReader& reader) {
    const int32_t count = reader.readInt32();
    // A count of zero is valid and reads no records. The band number of each record is checked as
    // well before it indexes spectralData.
    if (!reader.stream || reader.stream->fail() || count < 0 || count > kBandCount) return;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t band = reader.readInt32();
        const float latencyMs = reader.readFloat();
        if (reader.stream->fail() || band < 0 || band >= kBandCount) return;
        SpectralAnalyzerData& data = *spectralData[static_cast<size_t>(band)];
        {
            ScopedLock guard(&data);
            data.latency.assign(latencyMs);
        }
        if (!data.readFrame(reader)) return;
    }
}
