// The plug-in the preset fuzzer loads into, shared with the seed generator so
// that seeds match its layout: a few float parameters with units, a stepped
// and a pan parameter, a band set with its own collection, and an embedded
// map for the older preset version 3.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/binary_stream.h"
#include "base/files.h"
#include "framework/parameter_units.h"
#include "framework/preset_loader.h"
#include "framework/test_owner.h"

namespace fuzzfixture {

constexpr int32_t kCurrentVersion = 4;
constexpr int32_t kOldVersion = 3;
constexpr const char* kAlternativeSignature = "MT3p";

class FuzzBand : public PluginParameterSet {
public:
    explicit FuzzBand(GenericPluginBase* owner) : PluginParameterSet(owner, "Band 1") {
        auto add = [this](const std::string& n) {
            owned.push_back(std::make_unique<FloatPluginParameter>(this, n));
            owned.back()->setRange(-30.0f, 30.0f, 0.0f);
            owned.back()->setUnit(&parameterUnits().decibels);
            collection.add(owned.back().get());
        };
        add("Band 1 Gain");
        add("Num Active Band 1 Points");
        collection.sectionName.assign("Band");
        collection.signature_ = "MT4p";
    }
    std::vector<std::unique_ptr<FloatPluginParameter>> owned;
    PresetParameterCollection collection{this};
};

struct FuzzPlugin : frameworktest::TestOwner {
    FuzzPlugin() : TestOwner(GenericPluginInfo::TextPresets) {
        auto& frequency = make<FloatPluginParameter>("Frequency");
        frequency.setRange(std::log2(20.0f), std::log2(20000.0f), 10.0f);
        frequency.setUnit(&parameterUnits().exponentialFrequency);
        auto& gain = make<FloatPluginParameter>("Gain");
        gain.setRange(-30.0f, 30.0f, 0.0f);
        gain.setUnit(&parameterUnits().decibels);
        gain.alternativeNames = {"Old Gain"};
        auto& time = make<FloatPluginParameter>("Attack");
        time.setRange(1.0f, 3000.0f, 10.0f);
        time.setUnit(&parameterUnits().milliseconds);
        auto& mode = make<IndexedPluginParameter<int>>("Mode");
        mode.setRange(0, 2, 0);
        mode.setValueNames("Zero Latency,Natural Phase,Linear Phase");
        make<StereoPanParameter>("Pan");
        band = std::make_unique<FuzzBand>(this);
        // As the plug-in object does at start-up.
        for (int i = 0; i < parameterCount(); ++i) parameter(i)->setValue(parameter(i)->defaultValue(), 0);
        changes.clear();
    }
    std::unique_ptr<FuzzBand> band;
};

inline std::unique_ptr<CustomPresetLoader> makeLoader(FuzzPlugin& plugin) {
    auto loader = std::make_unique<CustomPresetLoader>(&plugin);
    loader->currentVersion = kCurrentVersion;
    loader->alternativeSignatures = {{kAlternativeSignature, 4}};
    return loader;
}

// Version 3 stored five values: Gain, (dropped), Frequency, Mode, Pan; the
// band's two parameters and Attack are reset.
inline void registerOldPresetMap() {
    static std::string bytes;
    if (!bytes.empty()) return;
    std::ostringstream out;
    BinaryDataWriter writer(&out);
    writer.writeHeader("PMap", 1);
    writer.writeInt32(7);
    writer.writeInt32(5);
    for (int32_t p : {1, -1, 0, 3, 4}) writer.writeInt32(p);
    for (int32_t r : {2, 5, 6}) writer.writeInt32(r);
    bytes = out.str();
    registerResource("PresetMap_MT4p_3.mkpresetmap", bytes.data(), bytes.size());
}

} // namespace fuzzfixture
