// The drop-down preset browser's world: the maker frame of the test product
// (on the kit's fake clock) with the browser its interface base creates, over
// a real temporary preset tree that is the plug-in's main preset folder and
// the process-wide preset cache. The cache's events are delivered on the
// test's thread when the test pumps them; a scan can be held open (the test
// thread keeps the cache's lock, so the scan thread cannot finish) and let
// finish at will. The pointer is driven through the root control.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "base/async_event_queue.h"
#include "base/files.h"
#include "framework/preset_cache.h"
#include "framework/preset_folder.h"
#include "framework/preset_info.h"
#include "framework/preset_library_support.h"
#include "maker_fixture.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/fade_overlay.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/scroll_area.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "plugin-ui/preset-browser/preset_browser.h"
#include "plugin-ui/preset-browser/preset_details.h"
#include "plugin-ui/preset-browser/preset_list.h"
#include "plugin-ui/preset-browser/search_box.h"

namespace browsertest {

using pluginuitest::ImageOverrides;
using pluginuitest::MakerKit;
using pluginuitest::TestMakerEditor;
using FB = GenericPluginInterface::FrameButton;

class BrowserKit : public MakerKit {
public:
    BrowserKit() {
        // Started again with the process-wide preset cache.
        plugin.shutdown();
        plugin.flags |= GenericPlugin::PresetCache;
        plugin.initialize();
        EXPECT_TRUE(createFolderRecursive(presetRoot()));
        manager()->setFolder(presetRoot());
    }
    ~BrowserKit() {
        completeScan();
        editor.reset();
        presettest::waitForScan(cache());
    }

    PresetManager* manager() { return plugin.presetManager(-1); }
    PresetCache& cache() { return *GenericPlugin::processWide().presetCache; }
    // The main preset folder, ending with '\'.
    std::string presetRoot() const { return tree.path("Presets\\"); }
    // Full path of a file or folder below the main preset folder.
    std::string path(const std::string& relative) const { return tree.path("Presets/" + relative); }

    // A preset of the plug-in (Gain at `gainValue`) below the main folder,
    // with its author and description when given; not yet listed.
    std::string writePreset(const std::string& relative, float gainValue = 0.0f, const std::string& author = {},
                            const std::string& description = {}) {
        const std::string full = path(relative);
        EXPECT_TRUE(createFolderRecursive(folderOfPath(full)));
        const float kept = gain->value();
        gain->setValue(gainValue, 0);
        EXPECT_TRUE(plugin.parameters.saveFile(full, GenericPlugin::processWide().presetFormatVersion));
        gain->setValue(kept, 0);
        if (!author.empty() || !description.empty()) {
            PresetInfo info(full);
            info.readMetadata();
            info.author = author;
            info.description = description;
            EXPECT_TRUE(info.writeMetadata());
        }
        return full;
    }

    // The manager re-reads the tree and the cache scans it to the end.
    void rescan() {
        manager()->refresh();
        completeScan();
    }
    // Starts a rescan that cannot finish until completeScan: the test thread
    // holds the cache's lock, which the scan needs for its last step.
    void startScan() {
        if (!held) held.emplace(&cache());
        manager()->refresh();
    }
    // Lets a held scan finish and delivers every event of the cache.
    void completeScan() {
        held.reset();
        ASSERT_TRUE(presettest::waitForScan(cache()));
    }
    // Delivers the cache's posted events on this thread.
    static void pumpEvents() { pumpAsyncEvents(); }

    // Builds the editor (its first scan completed) and its browser.
    TestMakerEditor& openEditor() {
        TestMakerEditor& e = open();
        completeScan();
        PresetBrowser* made = e.createPresetBrowser();
        EXPECT_EQ(made, browser());
        return e;
    }
    PresetBrowser* browser() const { return editor ? dynamic_cast<PresetBrowser*>(editor->presetBrowser) : nullptr; }
    gui::Control* nameButton() const { return editor->frameButtons[FB::PresetNameButton]; }

    // Root coordinates of a control's centre.
    static gui::Point centreOf(gui::Control* c) {
        return c->rootOffset() + gui::Point(c->width.get() / 2, c->height.get() / 2);
    }
    // The press on the preset name that opens the browser, still held.
    void pressName() { press(centreOf(nameButton())); }
    // A click on the preset name, then the opening animations run out.
    void openBrowser() {
        const gui::Point p = centreOf(nameButton());
        press(p);
        release(p);
        advance(250);
    }
    // Moves the fake clock on in frames: timers and animations run.
    void advance(uint32_t ms) {
        for (; ms >= kFrameMs; ms -= kFrameMs) frame(kFrameMs);
        if (ms) frame(ms);
    }

    presettest::TempTree tree;

private:
    std::optional<ScopedLock> held;
};

} // namespace browsertest
