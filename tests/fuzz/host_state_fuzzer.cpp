// Feeds arbitrary bytes to the host-state readers: the parameter block and
// the state block one after the other (as the format adapters read them),
// the combined reader and the chunk comparison. A reader that answers false
// must have changed nothing.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "base/binary_stream.h"
#include "fuzz/host_state_fixture.h"

namespace {

using fuzzfixture::HostStatePlugin;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

struct Seen {
    std::vector<float> values;
    std::string preset, name;
    bool follows, modified;
    CustomSettings custom;
    int32_t perTrack;
    bool operator==(const Seen& o) const {
        return values.size() == o.values.size() &&
               std::memcmp(values.data(), o.values.data(), values.size() * sizeof(float)) == 0 && preset == o.preset &&
               name == o.name && follows == o.follows && modified == o.modified && custom == o.custom &&
               perTrack == o.perTrack;
    }
};

Seen seen(HostStatePlugin& p) {
    return {p.values(),         p.presetName(),     p.instanceName(), p.nameFollowsTrack,
            p.presetModified(), p.customSettings(), p.perTrackIndex()};
}

void prepare(HostStatePlugin& p) {
    p.parameter(2)->setValue(42.0f, 0);
    p.setPresetName("Before", -1);
    p.setInstanceName("Hand Name");
    p.customSettings()["keep"] = "me";
    p.setPerTrackIndex(4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        // Both blocks, one after the other.
        HostStatePlugin plugin;
        prepare(plugin);
        const Seen before = seen(plugin);
        std::stringstream stream(bytes);
        BinaryDataReader reader(&stream);
        const bool block = plugin.readParameterBlock(reader);
        if (!block) require(seen(plugin) == before);
        const Seen afterBlock = seen(plugin);
        if (!plugin.readState(reader)) require(seen(plugin) == afterBlock);
        require(plugin.changeNesting.load() == 0);
    }
    {
        HostStatePlugin plugin;
        prepare(plugin);
        const Seen before = seen(plugin);
        std::stringstream stream(bytes);
        BinaryDataReader reader(&stream);
        if (!plugin.readHostState(reader)) require(seen(plugin) == before);
        std::stringstream again(bytes);
        BinaryDataReader compare(&again);
        plugin.matchesState(compare);
        require(plugin.changeNesting.load() == 0);
    }
    return 0;
}
