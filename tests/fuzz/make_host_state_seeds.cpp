// Writes the host-state fuzzer's seed corpus with the project's own writers:
//   host_state_fuzz_seeds <folder>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "base/binary_stream.h"
#include "fuzz/host_state_fixture.h"

namespace {

// A failed open, as for a missing folder, makes the write do nothing and the result false.
bool save(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string stateOf(fuzzfixture::HostStatePlugin& plugin) {
    std::stringstream out;
    BinaryDataWriter writer(&out);
    plugin.writeHostState(writer);
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: host_state_fuzz_seeds <folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    // All three seeds come from this one object, so default.bin has to be saved before the first
    // setter runs.
    fuzzfixture::HostStatePlugin plugin;
    bool ok = save(folder, "default.bin", stateOf(plugin));
    plugin.parameter(0)->setValue(-12.5f, 0);
    plugin.parameter(5)->setValue(99.0f, 0);
    plugin.setPresetName("Warm Mix", -1);
    plugin.setInstanceName("Lead Vox");
    plugin.customSettings() = {{"AUTHOR", "Seeds"}, {"TAGS", "Vocal"}, {"zeta", "last"}};
    plugin.setPerTrackIndex(2);
    plugin.setPresetModified(true);
    // save stands left of && so that the file is written even after an earlier failure.
    ok = save(folder, "edited.bin", stateOf(plugin)) && ok;
    // Only these two are cleared here; the parameter values, preset name, track index and modified
    // flag are not set again.
    plugin.setInstanceName("");
    plugin.customSettings().clear();
    ok = save(folder, "follows_track.bin", stateOf(plugin)) && ok;
    return ok ? 0 : 1;
}
