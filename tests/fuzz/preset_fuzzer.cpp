// Feeds arbitrary bytes to every reader of preset data: the whole-plug-in
// loader (binary and text, current and older versions), a band collection's
// loader, the text header check, the custom-settings block and the preset map
// reader. Besides crashes and sanitizer reports it checks that a load which
// fails before or while reading changes nothing and always closes its change
// bracket.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/binary_stream.h"
#include "framework/custom_settings.h"
#include "fuzz/fuzz_fixture.h"

namespace {

using fuzzfixture::FuzzPlugin;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

std::vector<float> valuesOf(FuzzPlugin& plugin) {
    std::vector<float> v;
    plugin.collection.values(v);
    return v;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Messages after which nothing may have been applied.
bool changesNothing(const std::string& message) {
    static const char* const kPrefixes[] = {
        "Incorrect file permissions or corrupt preset file.",
        "Unknown preset signature (likely intended for another Marrowick plug-in): ",
        "Preset version not supported: ",
        "Invalid file format.",
        "Invalid preset header.",
    };
    for (const char* prefix : kPrefixes)
        if (message.rfind(prefix, 0) == 0) return true;
    return false;
}

void loadWholePlugin(const std::string& bytes) {
    FuzzPlugin plugin;
    plugin.parameter(1)->setValue(7.0f, 0);
    plugin.settings["keep"] = "me";
    const std::vector<float> before = valuesOf(plugin);
    auto loader = fuzzfixture::makeLoader(plugin);
    std::stringstream stream(bytes);
    const ErrorResult result = loader->load(stream);
    require(plugin.beginCount == plugin.endCount);
    require((result.code == 0) == result.message.empty());
    if (result.code != 0 && changesNothing(result.message)) {
        require(sameBits(valuesOf(plugin), before));
        require(plugin.settings.size() == 1 && plugin.settings["keep"] == "me");
    }
    // Whatever was read, every parameter stays within its range.
    for (int i = 0; i < plugin.parameterCount(); ++i) {
        AbstractPluginParameter* p = plugin.parameter(i);
        require(p->value() >= p->minimum() && p->value() <= p->maximum());
        p->text(p->value());
        p->textWithLimit(p->value(), 6);
    }
}

void loadBand(const std::string& bytes) {
    FuzzPlugin plugin;
    std::stringstream stream(bytes);
    plugin.band->collection.loadStream(stream, 1);
    require(plugin.beginCount == plugin.endCount);
    std::stringstream again(bytes);
    fuzzfixture::makeLoader(plugin)->checkTextHeader(again);
}

void readSettingsBlock(const std::string& bytes) {
    FuzzPlugin plugin;
    std::stringstream stream(bytes);
    BinaryDataReader reader(&stream);
    const bool complete = readCustomSettings(reader, plugin);
    require(complete || plugin.settingsEvents == 0);
}

void readPresetMap(const std::string& bytes) {
    registerResource("PresetMap_MT4p_2.mkpresetmap", bytes.data(), bytes.size());
    FuzzPlugin plugin;
    auto loader = fuzzfixture::makeLoader(plugin);
    std::vector<int32_t> positions, resets;
    loader->loadPresetMap(2, positions, resets);
    require(positions.size() * 4 <= bytes.size() && resets.size() * 4 <= bytes.size());
    // A map of outside data may be inconsistent but must never map out of range.
    std::ostringstream preset;
    BinaryDataWriter writer(&preset);
    writer.writeHeader("MT4p", 2);
    writer.writeInt32(2);
    writer.writeFloat(1.0f);
    writer.writeFloat(2.0f);
    std::stringstream stream(preset.str());
    loader->load(stream);
    registerResource("PresetMap_MT4p_2.mkpresetmap", "", 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzfixture::registerOldPresetMap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    loadWholePlugin(bytes);
    loadBand(bytes);
    readSettingsBlock(bytes);
    readPresetMap(bytes);
    return 0;
}
