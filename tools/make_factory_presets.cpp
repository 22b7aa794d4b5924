// Writes the factory presets the product ships (resources/FactoryPresets)
// with the framework's own text preset writer. Run it again after changing
// the list below:
//   mt_make_factory_presets <source>/resources/FactoryPresets
// The presets set only the band parameters they use, by name, so that they
// load whatever else the product's parameter list holds.
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "framework/plugin_base.h"
#include "framework/plugin_parameter.h"
#include "framework/preset_collection.h"
#include "framework/preset_plugin.h"

namespace {

// The numbers are written into the preset as the Shape parameter, so renumbering an entry changes
// what the generated files mean.
enum Shape { Bell = 0, LowShelf = 1, LowCut = 2, HighShelf = 3, HighCut = 4, Notch = 5 };

struct Band {
    Shape shape;
    // Plain units here; writePreset converts hertz to log2 and q to its stored 0 to 1 form, while
    // decibels, shape and slope go out unchanged.
    float hertz;
    float decibels;
    float q;
    // An index, not dB per octave. Bands that leave it out get 2, and the steep low cut passes 7
    // for 48 dB/oct.
    float slope = 2.0f; // 12 dB/oct
};

struct FactoryPreset {
    const char* category;
    // Also becomes the file name, inside a folder named after the category, so both must be valid
    // in a path and the pair must be unique, or one preset overwrites another.
    const char* name;
    const char* description;
    const char* tags;
    std::vector<Band> bands;
};

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<FactoryPreset>& presets() {
    static const std::vector<FactoryPreset> list = {
        {"Bass",
         "Bass Tightener",
         "Less boom, more definition.",
         "Bass,Clean",
         {{LowCut, 35.0f, 0.0f, 0.7f, 4.0f}, {Bell, 180.0f, -3.0f, 1.2f}, {Bell, 900.0f, 2.0f, 1.0f}}},
        {"Drums",
         "Kick Punch",
         "Thump and beater click for a kick drum.",
         "Drums,Kick,Punch",
         {{Bell, 60.0f, 3.0f, 1.4f}, {Bell, 350.0f, -4.0f, 2.0f}, {Bell, 4000.0f, 3.5f, 1.5f}}},
        {"Mixbus",
         "Gentle Air",
         "A wide lift of the top end for a whole mix.",
         "Mix,Air,Subtle",
         {{HighShelf, 10000.0f, 1.5f, 0.7f}, {Bell, 250.0f, -1.0f, 0.8f}}},
        {"Utility", "Low Cut", "Removes rumble below 80 Hz.", "Utility,Cut", {{LowCut, 80.0f, 0.0f, 0.7f}}},
        {"Utility",
         "Low Cut Steep",
         "Removes everything below 80 Hz at 48 dB/oct.",
         "Utility,Cut",
         {{LowCut, 80.0f, 0.0f, 0.7f, 7.0f}}},
        {"Utility", "high cut", "Softens the top above 12 kHz.", "Utility,Cut", {{HighCut, 12000.0f, 0.0f, 0.7f}}},
        {"Vocals",
         "Vocal Presence",
         "Clarity and presence for a lead vocal.",
         "Vocals,Presence",
         {{LowCut, 90.0f, 0.0f, 0.7f},
          {Bell, 300.0f, -2.5f, 1.5f},
          {Bell, 3200.0f, 2.5f, 1.0f},
          {Notch, 7500.0f, 0.0f, 8.0f}}},
    };
    return list;
}

// Stored value of a Q: 40^(2v - 1) = Q.
float storedQ(float q) { return std::log(q) * 0.13554251f + 0.5f; }

// Stands in for a real plugin so that the framework's writer has parameters, settings and a name
// to save. With no host or editor behind it, the change notifications do nothing.
class FactoryOwner : public GenericPluginBase, public IPresetPlugin {
public:
    // The base receives the address of collection before that member is constructed, so it can
    // keep the pointer but must not use the object yet.
    FactoryOwner() : GenericPluginBase(&collection, 1), collection(this, this) {
        identifier = "MT4p";
        productName = "Tarn";
        flags = GenericPluginInfo::TextPresets;
    }

    // The preset value is handed over both with the range and as the current value; owned then
    // keeps the parameter alive as long as the owner.
    void add(const std::string& parameterName, float minimum, float maximum, float value) {
        auto p = std::make_unique<FloatPluginParameter>(this, parameterName);
        p->setRange(minimum, maximum, value);
        p->setValue(value, 0);
        owned.push_back(std::move(p));
    }

    void beginChange() override {}
    void endChange() override {}
    void setParameter(int, float, int) override {}
    void registerParameterAlias(AbstractPluginParameter*, const std::string&) override {}
    int customSettingIndex(const std::string&) override { return 0; }
    void markAllChanged() override {}
    void markReset() override {}

    GenericPluginBase* pluginBase() override { return this; }
    CustomSettings& customSettings() override { return settings; }
    int32_t perTrackIndex() override { return -1; }
    void setPerTrackIndex(int32_t) override {}
    void customSettingsChanged() override {}
    void clearCustomSettings() override { settings.clear(); }
    void setCustomSetting(int metadataIndex, const std::string& value) override {
        settings[kPresetMetadataKeys[metadataIndex]] = value;
    }
    std::string presetName() override { return name; }
    bool presetModified() override { return false; }
    void setPresetModified(bool) override {}
    int setPresetName(const std::string& n, int) override {
        name = n;
        return 1;
    }

    // Members are destroyed in reverse order, so the parameters in owned go before the collection
    // and the base they were created with. Keep collection declared first.
    PresetParameterCollection collection;
    std::vector<std::unique_ptr<AbstractPluginParameter>> owned;
    CustomSettings settings;
    std::string name;
};

bool writePreset(const std::string& folder, const FactoryPreset& preset) {
    // A fresh owner for each preset keeps bands and settings of the previous one from leaking into
    // the next file.
    FactoryOwner owner;
    owner.name = preset.name;
    for (size_t i = 0; i < preset.bands.size(); ++i) {
        const Band& band = preset.bands[i];
        // Parameter names count bands from 1 and must match the product's names exactly, for
        // example "Band 1 Frequency".
        const std::string prefix = "Band " + std::to_string(i + 1) + " ";
        owner.add(prefix + "Used", 0.0f, 1.0f, 1.0f);
        // The range is log2 of 10 Hz to 30 kHz, so 80 Hz is stored as about 6.32.
        owner.add(prefix + "Frequency", 3.321928f, 14.872674f, std::log2(band.hertz));
        owner.add(prefix + "Gain", -30.0f, 30.0f, band.decibels);
        owner.add(prefix + "Q", 0.0f, 1.0f, storedQ(band.q));
        owner.add(prefix + "Shape", 0.0f, 9.0f, static_cast<float>(band.shape));
        owner.add(prefix + "Slope", 0.0f, 10.0f, band.slope);
    }
    owner.settings["AUTHOR"] = "Marrowick";
    owner.settings["DESCRIPTION"] = preset.description;
    owner.settings["TAGS"] = preset.tags;
    const std::filesystem::path categoryFolder = std::filesystem::path(folder) / preset.category;
    // An existing folder is fine here, but a folder that cannot be created throws instead of
    // returning false.
    std::filesystem::create_directories(categoryFolder);
    std::string path = (categoryFolder / (std::string(preset.name) + ".mkp")).string();
    return owner.collection.saveFile(path, 4);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: mt_make_factory_presets <folder>\n";
        return 2;
    }
    // Stops at the first preset that fails, with exit code 1; files written before it stay on
    // disk. Wrong usage exits with 2.
    for (const FactoryPreset& preset : presets()) {
        if (!writePreset(argv[1], preset)) {
            std::cerr << "could not write " << preset.category << "/" << preset.name << "\n";
            return 1;
        }
    }
    return 0;
}
