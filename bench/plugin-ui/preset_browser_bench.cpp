// A whole repaint of the maker frame with its preset browser open on a preset
// three folders deep: three columns of 100 rows and the details pane, drawn
// into a software bitmap at backing scales 1 and 2.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/async_event_queue.h"
#include "base/files.h"
#include "framework/preset_cache.h"
#include "framework/preset_folder.h"
#include "plugin-ui/maker_fixture.h"
#include "plugin-ui/preset-browser/preset_browser.h"
#include "root_repaint.h"

namespace {

// In the system's path form, ending with '\'.
std::string systemFolder(const std::filesystem::path& native) {
    std::string s = native.string();
    for (char& c : s)
        if (c == '/') c = '\\';
    return s.back() == '\\' ? s : s + '\\';
}

void PresetBrowserRepaint(benchmark::State& state) {
    const float scale = float(state.range(0));
    const std::filesystem::path native =
        std::filesystem::temp_directory_path() / ("mt-browser-bench-" + std::to_string(state.range(0)));
    std::filesystem::remove_all(native);
    {
        pluginuitest::ImageOverrides images;
        pluginuitest::MakerKit kit;
        kit.plugin.shutdown();
        kit.plugin.flags |= GenericPlugin::PresetCache;
        kit.plugin.initialize();
        kit.setSystemScale(scale);
        kit.window->deviceBacking.updateScale();

        // Each level: 99 presets and the next folder; the deepest 100 presets.
        std::string folder = systemFolder(native);
        const std::string root = folder;
        std::string current;
        char name[32];
        for (int level = 0; level < 3; ++level) {
            createFolderRecursive(folder);
            for (int i = 0; i < (level < 2 ? 99 : 100); ++i) {
                std::snprintf(name, sizeof name, "Preset %02d-%03d.mkp", level, i);
                kit.plugin.parameters.saveFile(folder + name, GenericPlugin::processWide().presetFormatVersion);
                current = folder + name;
            }
            folder += "Folder " + std::to_string(level + 1) + "\\";
        }
        PresetManager* manager = kit.plugin.presetManager(-1);
        manager->setFolder(root);
        pluginuitest::TestMakerEditor& editor = kit.open();
        PresetCache& cache = *GenericPlugin::processWide().presetCache;
        while (cache.scanState() != PresetCache::Ready) pumpAsyncEvents();
        pumpAsyncEvents();
        kit.plugin.presetState->presetPath.assign(current);
        PresetBrowser* browser = editor.createPresetBrowser();
        browser->show();
        for (int i = 0; i < 60; ++i) kit.frame(16);

        measureRootRepaint(state, kit);
        state.counters["columns"] = double(browser->visibleColumns);
    }
    std::filesystem::remove_all(native);
}
BENCHMARK(PresetBrowserRepaint)->Arg(1)->Arg(2)->ArgName("scale");

} // namespace
