// Writes the seed corpora of the preset metadata and preset cache file
// fuzzers with the project's own writers:
//   preset_library_fuzz_seeds <corpus folder>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "base/async_event_queue.h"
#include "base/binary_stream.h"
#include "framework/custom_settings.h"
#include "framework/preset_cache.h"
#include "framework/preset_folder.h"
#include "framework/test_owner.h"

namespace {

namespace fs = std::filesystem;

// Makes the missing folders above the file first, so callers can name nested paths such as
// Presets/_1 Bass/Deep.mkp. A folder that cannot be made throws instead of giving false.
bool save(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

std::string load(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Works on its own copy: /tmp/x/App comes back as \tmp\x\App.
std::string systemPath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string preset(bool text, const CustomSettings& settings) {
    frameworktest::TestOwner owner(text ? GenericPluginInfo::TextPresets : 0);
    owner.addFloatParameters(4);
    owner.floatParameter(1).setValue(12.5f, 0);
    owner.name = "Seed Lead";
    owner.settings = settings;
    std::stringstream stream;
    if (text) {
        owner.collection.writeText(stream, 4, PresetParameterCollection::WriteNameAndModified);
    } else {
        owner.collection.writeBinary(stream, 4);
        // The binary form carries its settings as a block straight after the values, on the same
        // stream, so the order of the two writes matters. With no settings the block is left out
        // altogether, not written empty.
        if (!settings.empty()) {
            BinaryDataWriter writer(&stream);
            writeCustomSettings(writer, owner, true);
        }
    }
    return stream.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: preset_library_fuzz_seeds <corpus folder>\n";
        return 2;
    }
    const fs::path corpus = argv[1];
    const CustomSettings metadata = {
        {"AUTHOR", "Seed Author"}, {"DESCRIPTION", "Bright lead"}, {"TAGS", "Lead,Bright,"}, {"layout", "wide"}};
    bool ok = true;
    const fs::path meta = corpus / "preset_metadata";
    // &= does not short-circuit, so the later seeds are still tried after one fails, and ok stays
    // false.
    ok &= save(meta / "binary-metadata.mkp", preset(false, metadata));
    ok &= save(meta / "binary-plain.mkp", preset(false, {}));
    ok &= save(meta / "text-metadata.mkp", preset(true, metadata));
    ok &= save(meta / "text-plain.mkp", preset(true, {}));

    // A cache file as the cache writes it, from a scan of a small tree.
    const fs::path scratch = fs::temp_directory_path() / "mt-preset-library-seeds";
    // Files left by an interrupted run would lie in the scanned tree and could end up in the cache
    // seed.
    fs::remove_all(scratch);
    // The closing backslash lets root + "Lead.mkp" below form the full path of a preset.
    const std::string root = systemPath((scratch / "Presets").string()) + "\\";
    ok &= save(scratch / "Presets" / "Lead.mkp", preset(false, metadata));
    ok &= save(scratch / "Presets" / "_1 Bass" / "Deep.mkp", preset(true, metadata));
    ok &= save(scratch / "Presets" / "Keys" / "Soft.mkp", preset(false, {}));
    fs::create_directories(scratch / "App");
    const std::string cacheFile = systemPath((scratch / "App" / "PresetCache.dat").string());
    {
        // This scope ends both objects before the cache file is read back: first the manager,
        // which was given a pointer to the cache, then the cache.
        PresetCache cache(cacheFile);
        PresetManager manager(root, ".mkp", &cache);
        manager.setFolder(root);
        // The loop below waits without a time limit until the scan state is Ready, then takes and
        // drops the cache's lock once, so a thread still holding it has to let go before the
        // lookup.
        manager.rescanCache();
        while (cache.scanState() != PresetCache::Ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        { ScopedLock settle(cache); }
        if (PresetInfo* lead = cache.findPreset(root + "Lead.mkp")) cache.addFavorite(*lead);
    }
    pumpAsyncEvents();
    ok &= save(corpus / "preset_cache_file" / "version-4.dat", load(scratch / "App" / "PresetCache.dat"));

    // The older layout with favourites at the end, for roots that do not exist.
    std::ostringstream old;
    BinaryDataWriter writer(&old);
    writer.writeHeader("mkPC", 3);
    writer.writeInt32(1);
    writer.writeString("C:\\Seed\\Presets\\");
    // Each count has to match what is written after it: 2 here for the two names of the loop, 2
    // before Tag and Other, and 1 before the single favourite.
    writer.writeInt32(2);
    for (const char* name : {"C:\\Seed\\Presets\\A.mkp", "C:\\Seed\\Presets\\Sub\\B.mkp"}) {
        writer.writeString(name);
        writer.writeInt32(1700000000);
        writer.writeInt32(0);
        writer.writeString("stored name");
        writer.writeInt32(0);
        writer.writeInt32(3);
        writer.writeString("Author");
        writer.writeString("");
        writer.writeInt32(2);
        writer.writeString("Tag");
        writer.writeString("Other");
    }
    writer.writeInt32(1);
    writer.writeString("C:\\Seed\\Presets\\A.mkp");
    ok &= save(corpus / "preset_cache_file" / "version-3-favorites.dat", old.str());
    // Done before ok is looked at, so the scratch tree is removed whether or not a save failed.
    fs::remove_all(scratch);
    if (!ok) {
        std::cerr << "could not write the seeds into " << corpus << "\n";
        return 1;
    }
    return 0;
}
