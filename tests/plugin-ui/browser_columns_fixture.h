// The navigation and search tests' world: the browser fixture over a preset
// tree the test writes, with the columns read as the user sees them (the
// selected row of each visible column, row centres in root coordinates)
// and the plug-in's current preset set as a host or the frame loads it.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "browser_fixture.h"

namespace browsertest {

class BrowserColumnsTest : public ::testing::Test {
protected:
    // Writes the presets (relative paths, with their author and description)
    // and lets the cache index them.
    void writeTree(std::initializer_list<const char*> presets, const std::string& author = {},
                   const std::string& description = {}) {
        for (const char* p : presets) kit.writePreset(p, 3.0f, author, description);
        kit.rescan();
    }

    PresetBrowser& browser() { return *kit.browser(); }
    PresetList* column(int32_t i) { return browser().columns.at(std::size_t(i)); }
    PresetInfo* record(const std::string& relative) { return kit.cache().findPreset(kit.path(relative)); }
    gui::Point rowCentre(int32_t c, int32_t r) { return BrowserKit::centreOf(column(c)->rows().at(std::size_t(r))); }
    // The selected row of every visible column.
    std::vector<int32_t> chain() {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < browser().visibleColumns; ++i) out.push_back(column(i)->selectedIndex());
        return out;
    }
    void makeCurrent(const std::string& relative) {
        ASSERT_TRUE(editor.loadPresetFile(*record(relative)));
        kit.pumpHeartbeat();
    }
    std::string currentPath() { return kit.plugin.presetState->presetPath.get(); }
    pluginuitest::RecordingDelegate* delegate() {
        return static_cast<pluginuitest::RecordingDelegate*>(kit.window->platformDelegate);
    }

    ImageOverrides images;
    BrowserKit kit;
    TestMakerEditor& editor = kit.openEditor();
};

} // namespace browsertest
