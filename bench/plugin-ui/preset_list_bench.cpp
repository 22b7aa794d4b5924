// One rebuild of a filtered preset browser column: 5,000 presets in 50
// folders, a search that matches a third of them, counted per folder in the
// root's column. The search text alternates between two texts that match as
// many presets, so every rebuild refills the same number of rows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/preset_cache.h"
#include "gui/widgets/control_bar.h"
#include "plugin-ui/preset-browser/preset_list.h"
#include "widgets/widget_kit.h"

namespace {

constexpr int kFolders = 50;
constexpr int kPresetsPerFolder = 100;

void PresetListRebuild(benchmark::State& state) {
    widgettest::WidgetKit kit;
    PresetCache cache("");
    static const char* const colours[] = {"Red", "Green", "Blue"};
    char path[64];
    for (int f = 0; f < kFolders; ++f) {
        for (int p = 0; p < kPresetsPerFolder; ++p) {
            std::snprintf(path, sizeof path, "X:\\Root\\Folder %02d\\%s %03d.mkp", f, colours[(f + p) % 3], p);
            cache.addPreset(new PresetInfo(path));
        }
    }
    auto* list = new PresetList(kit.ui.get(), &cache, "X:\\Root", kit.animator.get());
    list->setBounds(0, 0, 156, 400);
    list->parent.set(kit.root);
    list->filterFlags.assign(PresetList::FilterBySearch);
    list->setSearchText("green");
    // A row made or deleted makes the row bar lay out; refilled rows do not.
    int64_t layouts = 0;
    list->rowBar()->laidOut.addHandler(new NotifyEvent::HandlerImplFunc([&layouts](void*) { ++layouts; }));
    bool green = true;
    for (auto _ : state) {
        green = !green;
        list->setSearchText(green ? "green" : "blue");
    }
    state.counters["rows"] = double(list->rows().size());
    state.counters["bar_layouts"] = double(layouts);
    state.counters["ns_per_rebuild"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(PresetListRebuild)->Unit(benchmark::kMicrosecond);

} // namespace
