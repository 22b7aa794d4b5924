// Feeds arbitrary bytes to the equalizer's preset load: its own presets and
// those of the three older generations, binary and text, mapped by position
// or by name and converted afterwards. Besides crashes and sanitizer reports
// it checks that a refused load changes nothing, that the change bracket is
// closed, and that every parameter ends within its range.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tarn_plugin.h"
#include "engine/tarn_setup.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

TarnPlugin* plugin = nullptr;

bool refusedBeforeReading(const std::string& message) {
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

std::vector<float> values() {
    std::vector<float> v;
    plugin->parameters.values(v);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!plugin) {
        setUpTarnLibrary();
        plugin = new TarnPlugin(1); // lives as long as the process
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    const std::vector<float> before = values();
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    const ErrorResult result = plugin->loadPresetFromStream(stream);
    require(plugin->changeNesting.load() == 0);
    require((result.code == 0) == result.message.empty());
    if (result.code != 0 && refusedBeforeReading(result.message)) {
        const std::vector<float> after = values();
        require(after.size() == before.size() &&
                std::memcmp(after.data(), before.data(), after.size() * sizeof(float)) == 0);
    }
    for (int i = 0; i < plugin->parameterCount(); ++i) {
        AbstractPluginParameter* p = plugin->parameter(i);
        require(p->value() >= p->minimum() && p->value() <= p->maximum());
        p->text(p->value());
    }
    return 0;
}
