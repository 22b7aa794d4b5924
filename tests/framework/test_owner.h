// A small plug-in object for framework tests: owns float parameters, counts
// change brackets and owner calls, and keeps custom settings and preset state
// as the plug-in object does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/plugin_base.h"
#include "framework/plugin_parameter.h"
#include "framework/preset_collection.h"
#include "framework/preset_plugin.h"

namespace frameworktest {

// Parameters are made with this object as their owner. The calls that reach it are recorded in
// changes and in the counters and are not applied, so a test can look at their sequence
// afterwards.
class TestOwner : public GenericPluginBase, public IPresetPlugin {
public:
    struct Change {
        int index;
        float value;
        int flags;
    };

    // Bases are constructed before members, so GenericPluginBase gets the address of a collection
    // that does not exist yet. Its constructor may keep the pointer but must not use the object.
    explicit TestOwner(int32_t flagsIn = 0) : GenericPluginBase(&collection, 1), collection(this, this) {
        identifier = "MT4p";
        productName = "Tarn";
        productKind = 5;
        flags = flagsIn;
    }

    // Parameters "P0".."Pn-1" over [-1000, 1000] with default 0.
    void addFloatParameters(int count) {
        // Names start at "P0" on each call, so unique names need a single call per owner.
        for (int i = 0; i < count; ++i) {
            auto p = std::make_unique<FloatPluginParameter>(this, std::string("P").append(std::to_string(i)));
            p->setRange(-1000.0f, 1000.0f, 0.0f);
            owned.push_back(std::move(p));
        }
    }
    // The index counts everything in owned, including what make() added. The cast is unchecked, so
    // the entry must really be a FloatPluginParameter.
    FloatPluginParameter& floatParameter(int i) {
        return static_cast<FloatPluginParameter&>(*owned[static_cast<size_t>(i)]);
    }

    template <typename P, typename... Args>
    P& make(Args&&... args) {
        auto p = std::make_unique<P>(this, std::forward<Args>(args)...);
        // Taken before the move, which leaves p empty. The reference survives later growth of the
        // vector, because only the pointers move and not the parameters.
        P& result = *p;
        owned.push_back(std::move(p));
        return result;
    }

    std::vector<float> values() {
        std::vector<float> v;
        collection.values(v);
        return v;
    }

    // GenericParameterOwner
    void beginChange() override { ++depth, ++beginCount; }
    // depth is 0 both before any bracket and after balanced ones; the two counts tell these cases
    // apart.
    void endChange() override { --depth, ++endCount; }
    void setParameter(int index, float value, int flagsIn) override { changes.push_back({index, value, flagsIn}); }
    void registerParameterAlias(AbstractPluginParameter*, const std::string&) override {}
    // Finds the name or appends it, so an index never changes once given out. The list starts with
    // one entry at index 0; the first new name gets 1, and asking for it again gives 1.
    int customSettingIndex(const std::string& name) override {
        for (size_t i = 0; i < settingNames.size(); ++i)
            if (settingNames[i] == name) return static_cast<int>(i);
        settingNames.push_back(name);
        return static_cast<int>(settingNames.size() - 1);
    }
    void markAllChanged() override {}
    void markReset() override {}

    // IPresetPlugin
    GenericPluginBase* pluginBase() override { return this; }
    CustomSettings& customSettings() override { return settings; }
    int32_t perTrackIndex() override { return trackIndex; }
    void setPerTrackIndex(int32_t index) override { trackIndex = index; }
    void customSettingsChanged() override { ++settingsEvents; }
    void clearCustomSettings() override {
        settings.clear();
        ++settingsEvents;
    }
    // The index must lie within kPresetMetadataKeys, as it is not checked. This counts as a state
    // change and leaves settingsEvents alone.
    void setCustomSetting(int metadataIndex, const std::string& value) override {
        settings[kPresetMetadataKeys[metadataIndex]] = value;
        ++stateChanges;
    }
    std::string presetName() override { return name; }
    bool presetModified() override { return modifiedFlag; }
    void setPresetModified(bool m) override { modifiedFlag = m; }
    // Answers 1 for a real change and 0 when the name is already set, in which case nothing is
    // touched.
    int setPresetName(const std::string& n, int) override {
        if (n == name) return 0;
        name = n;
        return 1;
    }

    PresetParameterCollection collection;
    // Declared after collection and so destroyed before it: the parameters go while the collection
    // still exists.
    std::vector<std::unique_ptr<AbstractPluginParameter>> owned;
    std::vector<Change> changes;
    std::vector<std::string> settingNames{""};
    int depth = 0, beginCount = 0, endCount = 0;
    CustomSettings settings;
    int32_t trackIndex = -1;
    int settingsEvents = 0;
    int stateChanges = 0;
    std::string name;
    bool modifiedFlag = false;
};

} // namespace frameworktest
