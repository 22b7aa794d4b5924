// What preset files, loaders and the custom-settings block need of the
// plug-in object. The plug-in object implements it; tests use a small owner.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class GenericPluginBase;

// Ordered by the bytes of the key (std::char_traits<char> compares unsigned).
using CustomSettings = std::map<std::string, std::string>;

// Metadata keys of the custom settings, by metadata index.
extern const char* const kPresetMetadataKeys[4]; // "NAME", "AUTHOR", "DESCRIPTION", "TAGS"

class IPresetPlugin {
public:
    // The owner of the parameters, with the product's description.
    virtual GenericPluginBase* pluginBase() = 0;

    virtual CustomSettings& customSettings() = 0;
    virtual int32_t perTrackIndex() = 0;
    virtual void setPerTrackIndex(int32_t index) = 0;
    // Sends the listener the custom-settings-changed event inside the listener guard.
    virtual void customSettingsChanged() = 0;
    // Empties the custom settings and sends the custom-settings-changed event.
    virtual void clearCustomSettings() = 0;
    // Stores the metadata text under its key and tells the host the state changed.
    virtual void setCustomSetting(int metadataIndex, const std::string& value) = 0;

    virtual std::string presetName() = 0;
    virtual bool presetModified() = 0;
    // Observers are told only when the state changes.
    virtual void setPresetModified(bool modified) = 0;
    virtual int setPresetName(const std::string& name, int mode) = 0;

protected:
    ~IPresetPlugin() = default;
};
