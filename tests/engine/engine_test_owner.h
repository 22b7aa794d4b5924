// Owners of a TarnParameters for the engine tests: one shaped like the plug-in
// object (a preset collection, preset state, custom settings) and one like the
// processor (a plain collection). Both count every change the owner hears of.
#pragma once

#include <string>
#include <vector>

#include "engine/tarn_parameters.h"
#include "framework/preset_collection.h"
#include "framework/preset_plugin.h"

namespace enginetest {

// Holds the collection ahead of the owner bases, so that it exists while the
// parameters register.
template <typename Collection>
struct CollectionHolder {
    Collection collection;
};

struct OwnerRecord : GenericPluginBase {
    struct Change {
        int index;
        float value;
        int flags;
    };

    explicit OwnerRecord(ParameterCollection* c) : GenericPluginBase(c, 1) {}

    void beginChange() override { ++beginCount; }
    void endChange() override { ++endCount; }
    void setParameter(int index, float value, int flags) override { changes.push_back({index, value, flags}); }
    void registerParameterAlias(AbstractPluginParameter*, const std::string&) override {}
    int customSettingIndex(const std::string& name) override {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return static_cast<int>(i);
        names.push_back(name);
        return static_cast<int>(names.size() - 1);
    }
    void markAllChanged() override { ++allChangedCount; }
    void markReset() override {}

    std::vector<Change> changes;
    std::vector<std::string> names{""}; // the owner's name list; 0 is its own
    int beginCount = 0, endCount = 0, allChangedCount = 0;
};

// The processor's shape: values only.
class ProcessorSideOwner : CollectionHolder<ParameterCollection>, public OwnerRecord, public TarnParameters {
public:
    ProcessorSideOwner() : OwnerRecord(&collection), TarnParameters(this) {
        collection.owner = this;
        setupGlobalParameters();
    }
};

// The plug-in object's shape: presets and custom settings as well.
class PluginSideOwner : CollectionHolder<PresetParameterCollection>,
                        public OwnerRecord,
                        public IPresetPlugin,
                        public TarnParameters {
public:
    PluginSideOwner() : OwnerRecord(&collection), TarnParameters(this) {
        collection.owner = this;
        collection.plugin = this;
        setupGlobalParameters();
    }

    // The plug-in object's reaction to a change of its own.
    void setParameter(int index, float value, int flags) override {
        OwnerRecord::setParameter(index, value, flags);
        if (index == outputPanMode.index || index == -1) followOutputPanMode();
    }

    PresetParameterCollection& presetCollection() { return collection; }

    GenericPluginBase* pluginBase() override { return this; }
    CustomSettings& customSettings() override { return settings; }
    int32_t perTrackIndex() override { return trackIndex; }
    void setPerTrackIndex(int32_t i) override { trackIndex = i; }
    void customSettingsChanged() override {}
    void clearCustomSettings() override { settings.clear(); }
    void setCustomSetting(int metadataIndex, const std::string& value) override {
        settings[kPresetMetadataKeys[metadataIndex]] = value;
    }
    std::string presetName() override { return name; }
    bool presetModified() override { return modified; }
    void setPresetModified(bool m) override { modified = m; }
    int setPresetName(const std::string& n, int) override {
        if (n == name) return 0;
        name = n;
        return 1;
    }

    CustomSettings settings;
    int32_t trackIndex = -1;
    std::string name;
    bool modified = false;
};

} // namespace enginetest
