// The equalizer's data-side object of one instance: the framework's plug-in
// object with the 600 parameters, latency reports, the product's settings,
// the band collections, the spectral display data and the response queries.
//
// Threading model
// - Host main thread: construction, destruction, process-wide start-up and
//   shutdown (through the framework's instance count).
// - Any parameter-setting thread: parameterValueChanged and updateLatency.
//   The latency is stored at once; a call away from the creating thread
//   reports it through the asynchronous queue, so the host always hears of
//   it on the creating thread.
// - The editor's refresh: readDisplayData; the meters read the spectral
//   level sources under each band's own lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "base/property.h"
#include "engine/tarn_parameters.h"
#include "framework/generic_plugin.h"

class TarnProcessor;

class TarnPlugin : public GenericPlugin, public TarnParameters {
public:
    class TarnSettings;         // engine/tarn_settings.h
    class TarnSharedSettings;   // engine/tarn_settings.h
    class SpectralAnalyzerData; // engine/tarn_display.h

    // What a key press does in the instance list; the list gives the values.
    enum KeyAction : int32_t {};

    // Response query kinds of frequencyResponse.
    enum ResponseKind : int32_t {
        MagnitudeResponse = 0,
        PhaseResponse = 1,
        MatchingFrequencies = 2,
        DynamicsCurve = 3, // not offered
        FilterRoots = 4,
    };

    // Builds a complete instance for the channel-layout index. Host main thread.
    explicit TarnPlugin(int32_t layoutIndex);
    ~TarnPlugin() override;

    // The audio-side object that belongs to this instance: a new processor
    // for the same channel layout. The caller owns it.
    std::unique_ptr<TarnProcessor> createProcessor() const;

    // Builds the compact interface another instance's list shows for this
    // one; null when none can be shown. The editor side installs it, so that
    // the engine links without any interface code.
    using InstanceInterfaceFactory = IGenericPluginInstanceInterface* (*)(TarnPlugin* plugin, void* host);
    // Process-wide (one per library); null removes it.
    static void setInstanceInterfaceFactory(InstanceInterfaceFactory factory);
    static InstanceInterfaceFactory instanceInterfaceFactory();

    // ---- GenericPlugin
    bool isResizable() override { return true; }
    bool hasInterface() override { return true; }
    bool getCurveData(int32_t kind, const float* input, float* output, int32_t count) override {
        return frequencyResponse(kind, input, output, count);
    }
    std::unique_ptr<CustomPresetLoader> createPresetLoader() override;
    std::unique_ptr<Settings> createSettings() override;
    std::unique_ptr<SharedSettings> createSharedSettings() override;
    void initializeProcessWide() override;
    void shutdownProcessWide() override;
    void readDisplayData(BinaryDataReader& reader) override;
    void parameterValueChanged(int32_t index) override;
    void sampleRateChanged() override { updateLatency(); }
    // Null without an installed factory or when the factory fails.
    IGenericPluginInstanceInterface* createInstanceInterface(void* host) override;

    // Recomputes the latency and reports a change to the host.
    virtual void updateLatency();

    // The band records that follow the framework's block in the display
    // stream. A record that cannot be right (band or bin count out of range,
    // a short stream) ends the block; the frames already stored stay.
    void readSpectralBlock(BinaryDataReader& reader);

    // Answers the curve queries from the band parameters alone (no processor):
    // kind 0 summed magnitude in dB, 1 summed phase in radians, 2 the three
    // matching frequencies of the first active band (count must be 3), 4 its
    // two root lists (count is the room in floats). False writes nothing.
    bool frequencyResponse(int32_t kind, const float* input, float* output, int32_t count);
    // " Used" and (" Enabled", " Solo", or audition of a manual band).
    bool bandActiveForResponse(int32_t band) const;

    // The settings groups, typed (null before initialize / after shutdown).
    TarnSettings* tarnSettings() const;
    static TarnSharedSettings* tarnSharedSettings();
    // The instance list's pinned instance sets; exists while any instance does.
    static PresetManager* pinnedSetsManager();

    // The EQ display's last view (log2 Hz), restored when the editor opens
    // again; 0 means none saved.
    Property<float> displayMinFrequency{0.0f};
    Property<float> displayMaxFrequency{0.0f};
    // One collection per band ("Band"): its 23 parameters and its Spectral Tilt.
    std::array<std::unique_ptr<PresetParameterCollection>, kBandCount> bandCollections;
    std::array<std::unique_ptr<SpectralAnalyzerData>, kBandCount> spectralData;

private:
    void createBandCollections();
    void loadStartupState();
};
