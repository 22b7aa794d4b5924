// Helpers of the preset library tests: a temporary folder in the system's
// path form ('\'-separated), preset files written by the project's own
// writers, and waiting for a cache scan while delivering its notifications.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "base/async_event_queue.h"
#include "base/binary_stream.h"
#include "base/files.h"
#include "base/lock.h"
#include "framework/custom_settings.h"
#include "framework/preset_cache.h"
#include "framework/test_owner.h"

namespace presettest {

inline std::string systemPath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

class TempTree {
public:
    TempTree() {
        static int counter = 0;
        native = std::filesystem::temp_directory_path() /
                 ("mt-presets-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  std::to_string(++counter) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(native);
        root = systemPath(native.string());
        if (root.back() != '\\') root += '\\';
    }
    ~TempTree() {
        std::error_code ignored;
        std::filesystem::remove_all(native, ignored);
    }
    // Path below the root, '/' or '\' separated, in the system's form.
    std::string path(const std::string& relative) const { return root + systemPath(relative); }
    void write(const std::string& relative, const std::string& bytes) const {
        const std::string full = path(relative);
        createFolderRecursive(folderOfPath(full));
        std::unique_ptr<std::iostream, void (*)(std::ios_base*)> out(
            openFileStream(full, std::ios::out | std::ios::trunc | std::ios::binary), deleteStream);
        out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string read(const std::string& relative) const { return readWholeFile(path(relative)); }

    std::filesystem::path native;
    std::string root; // ends with '\'
};

// A binary preset of three parameters, with a custom-settings block when
// settings are given.
inline std::string binaryPreset(const CustomSettings& settings = {}) {
    frameworktest::TestOwner owner;
    owner.addFloatParameters(3);
    owner.floatParameter(0).setValue(1.5f, 0);
    owner.floatParameter(2).setValue(-20.0f, 0);
    std::stringstream stream;
    owner.collection.writeBinary(stream, 4);
    if (!settings.empty()) {
        owner.settings = settings;
        BinaryDataWriter writer(&stream);
        writeCustomSettings(writer, owner, true);
    }
    return stream.str();
}

// A text preset written by the project's writer, with name, metadata and a
// settings section.
inline std::string textPreset(const CustomSettings& settings, const std::string& name = "Lead") {
    frameworktest::TestOwner owner(GenericPluginInfo::TextPresets);
    owner.addFloatParameters(2);
    owner.floatParameter(1).setValue(3.25f, 0);
    owner.name = name;
    owner.settings = settings;
    std::ostringstream stream;
    owner.collection.writeText(stream, 4, PresetParameterCollection::WriteNameAndModified);
    return stream.str();
}

// Waits until no scan runs and the scan's last step has let go of the
// lock, delivering the cache's notifications meanwhile.
inline bool waitForScan(PresetCache& cache) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (cache.scanState() != PresetCache::Ready) {
        pumpAsyncEvents();
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    { ScopedLock settle(cache); }
    pumpAsyncEvents();
    return true;
}

} // namespace presettest
