// The preset browser tests' world: the headless widget kit (its fake clock
// drives the lists' timers, animations and the interval clock of the pointer
// speed) and a real preset cache over a temporary folder tree, scanned by a
// preset manager before the lists are built.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/preset_cache.h"
#include "framework/preset_folder.h"
#include "framework/preset_library_support.h"
#include "widgets/widget_kit.h"

namespace presetbrowsertest {

// Counts the firings of an event.
struct EventCount {
    explicit EventCount(NotifyEvent& event) {
        event.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { ++count; }));
    }
    int count = 0;
};

class PresetBrowserFixture : public ::testing::Test {
protected:
    PresetBrowserFixture() : cache(tree.path("App\\PresetCache.dat")) { createFolderRecursive(tree.path("App\\")); }

    // Full path of a file or folder below the preset root.
    std::string preset(const std::string& relative) const { return tree.path("Presets\\" + relative); }
    std::string root() const { return tree.path("Presets\\"); }
    void writePreset(const std::string& relative, const CustomSettings& metadata = {}) {
        tree.write("Presets/" + relative, presettest::binaryPreset(metadata));
    }
    // Scans the tree into the cache, as the plug-in's preset manager does.
    void scan() {
        PresetManager manager(root(), ".mkp", &cache);
        manager.setFolder(root());
        manager.rescanCache();
        ASSERT_TRUE(presettest::waitForScan(cache));
    }
    PresetInfo* record(const std::string& relative) { return cache.findPreset(preset(relative)); }

    presettest::TempTree tree;
    PresetCache cache;
    // After the cache: the lists in it go first.
    widgettest::WidgetKit kit;
};

} // namespace presetbrowsertest
