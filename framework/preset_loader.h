// Preset loaders. One reading algorithm serves binary and text presets; what
// the stored values mean is decided by the loader object:
//   CustomPresetLoader      whole-plug-in presets, older layouts through
//                           embedded preset maps;
//   CollectionPresetLoader  the presets of one parameter collection (a band).
// A loader serves one load.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "base/binary_stream.h"
#include "base/property.h"
#include "framework/parameter_owner.h"
#include "framework/preset_plugin.h"

class AbstractPluginParameter;
class PresetParameterCollection;

// A binary preset: signature (4 bytes), int32 version, int32 count, count
// float32 values, then optionally a custom-settings block. A text preset
// begins with its header section, so its first eight bytes read as an unknown
// signature and a version of at least this value.
constexpr uint32_t kTextPresetVersionMark = 0x10000;

class PresetLoader : public ErrorReporter {
public:
    PresetLoader(GenericParameterOwner* owner, const std::string& expectedSignature);
    PresetLoader(const PresetLoader&) = delete;
    PresetLoader& operator=(const PresetLoader&) = delete;

    virtual ~PresetLoader() = default;
    virtual void finishLoad(int32_t version);
    virtual int32_t parameterCount() = 0;
    virtual std::string signature();
    virtual void beginLoad(int32_t version);
    virtual bool acceptsSignature(const std::string& signature, int32_t version);
    virtual bool acceptsVersion(int32_t version);
    virtual void resetValue(int32_t slot) = 0;
    // The slot that took the value, or -1 for an unknown name.
    virtual int32_t setValueByName(const std::string& name, float value) = 0;
    virtual void setValue(int32_t slot, float value) = 0;
    // The slot a name stands for, or -1; sets and reports nothing.
    virtual int32_t slotOfName(const std::string& name) = 0;

    // Reads a binary or text preset from the stream's position. An expected
    // version of -1 and an empty signature override let the loader decide.
    ErrorResult load(std::istream& stream, int32_t expectedVersion = -1, const std::string& signatureOverride = "");
    // Reads and checks only a text preset's header section; the stream is
    // left at the line after it.
    ErrorResult checkTextHeader(std::istream& stream, int32_t expectedVersion = -1,
                                const std::string& signatureOverride = "");

    void reportUnknownParameter(const std::string& name);
    // A text value that is no finite number; the parameter keeps its value.
    void reportInvalidValue(const std::string& name);

    Property<std::string> sectionName; // empty means "Preset"
    std::string loadedSignature;
    bool textHeaderRead = false;
    GenericParameterOwner* owner;    // not owned
    IPresetPlugin* plugin = nullptr; // not owned
    std::string expectedSignature;
    // The header texts "Name", "Author", "Description", "Tags".
    std::string metadata[4];
    int32_t modified = 1;
    int32_t textVersion = 0;
    // Whether the preset's values were applied. A load that fails on an
    // unknown name or an invalid value still applies the others; one that
    // fails on a damaged or refused file applies nothing.
    bool valuesApplied = false;

protected:
    void fail(const std::string& message) { storeError(Failed, message.c_str()); }

private:
    std::string headerSection() const;
    bool signatureAccepted(const std::string& signature, int32_t version, const std::string& override);
    bool versionAccepted(int32_t version, int32_t expectedVersion);
    void loadBinary(std::istream& stream, int32_t version);
    void loadText(std::istream& stream, int32_t expectedVersion, const std::string& signatureOverride);
    // Reads the header with an open reader; false after reporting an error.
    bool readTextHeader(class TextFileReader& reader, int32_t expectedVersion, const std::string& signatureOverride);
};

class CustomPresetLoader : public PresetLoader {
public:
    struct AlternativeSignature {
        std::string signature;
        int32_t version;
    };
    struct Slot {
        AbstractPluginParameter* parameter = nullptr;
        float* target = nullptr;
        float lastValue = 0.0f;
    };

    explicit CustomPresetLoader(IPresetPlugin* plugin);

    int32_t parameterCount() override { return static_cast<int32_t>(slots.size()); }
    void beginLoad(int32_t version) override;
    bool acceptsSignature(const std::string& signature, int32_t version) override;
    bool acceptsVersion(int32_t version) override;
    void resetValue(int32_t slot) override;
    int32_t setValueByName(const std::string& name, float value) override;
    void setValue(int32_t slot, float value) override;
    int32_t slotOfName(const std::string& name) override;

    // Appends a slot found by the alias (or the parameter's public name) and
    // by each of the parameter's alternative names.
    void mapParameter(AbstractPluginParameter* parameter, const std::string& alias = "");
    // Maps the plug-in's parameters 0..last in order.
    void mapParameters(int32_t last);
    // A slot for a stored value that is no parameter; the target gets the default now.
    void mapValue(float* target, float defaultValue, const std::string& name);
    std::string presetMapName(int32_t version);
    // Reads the embedded map of an older version: for each old value position
    // the current parameter index (-1 drops it), and the parameters to reset.
    bool loadPresetMap(int32_t version, std::vector<int32_t>& oldPositions, std::vector<int32_t>& resets);

    int32_t currentVersion = -1;
    std::vector<AlternativeSignature> alternativeSignatures;
    int32_t mappedVersion = -1;
    std::vector<Slot> slots;
    std::map<std::string, int32_t> slotNames;
    std::vector<int32_t> resetList;

private:
    int32_t pluginParameterCount();
    void applyPendingResets();
    void remapForText();
    // Parameters an older layout lacks are reset only once the preset has
    // been read completely, together with its values.
    bool resetsPending = false;
};

class CollectionPresetLoader : public PresetLoader {
public:
    explicit CollectionPresetLoader(PresetParameterCollection* collection);

    int32_t parameterCount() override;
    void beginLoad(int32_t version) override;
    void resetValue(int32_t slot) override;
    int32_t setValueByName(const std::string& name, float value) override;
    void setValue(int32_t slot, float value) override;
    int32_t slotOfName(const std::string& name) override;

    PresetParameterCollection* collection;
    std::string namePrefix;
};
