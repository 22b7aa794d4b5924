// A collection of parameters that is saved and loaded as a preset: the whole
// plug-in, or one group such as an EQ band, whose presets store names without
// the band's prefix so that they load into any band.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

#include "base/binary_stream.h"
#include "base/property.h"
#include "framework/parameter_set.h"
#include "framework/preset_plugin.h"

class PresetParameterCollection : public ParameterCollection {
public:
    enum WriteFlags { WriteNameAndModified = 1 };

    explicit PresetParameterCollection(GenericParameterOwner* owner = nullptr, IPresetPlugin* plugin = nullptr);

    ~PresetParameterCollection() override = default;
    // Also finds the parameter by its public name and alternative names.
    int32_t add(AbstractPluginParameter* parameter) override;

    int32_t indexOfName(const std::string& name) const;
    // The collection's own signature, else the plug-in's four-character identifier.
    std::string signature();
    // The first parameter's group name and a blank, when every parameter
    // carries it (directly or after "Num Active "); else "".
    std::string commonPrefix();
    static std::string nameWithoutPrefix(const AbstractPluginParameter* parameter, const std::string& prefix);
    // Whether the collection holds every parameter of its owner.
    bool coversOwner();
    bool containsIndex(int32_t parameterIndex) const;
    bool writesTextPresets();

    ErrorResult loadFile(const std::string& path, int32_t version);
    ErrorResult loadStream(std::istream& stream, int32_t version);

    // first = -1 writes every value; otherwise only the parameters whose index
    // lies in [first, first + count) are rewritten in the existing stream.
    bool writeBinary(std::iostream& stream, int32_t version, int32_t first = -1, int32_t count = 0);
    bool writeText(std::ostream& stream, int32_t version, int flags = 0);
    bool saveFile(const std::string& path, int32_t version, int32_t first = -1, int32_t count = 0);

    Property<std::string> sectionName; // empty means "Preset"
    std::map<std::string, int32_t> names;
    IPresetPlugin* plugin; // not owned
    std::string signature_;

private:
    std::string headerSection() const;
    bool inRange(const AbstractPluginParameter* parameter, int32_t first, int32_t count) const;
    bool rewriteText(const std::string& path, int32_t version, int32_t first, int32_t count);
};
