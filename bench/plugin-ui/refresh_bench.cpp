// The editor's refresh after automation: 600 parameters, each bound to a
// value control, every value moved between iterations, then one refresh of
// all bound controls with no value read-out shown.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/generic_plugin.h"
#include "framework/plugin_parameter.h"
#include "gui/widgets/value_control.h"
#include "plugin-ui/control_change_manager.h"
#include "widgets/widget_kit.h"

namespace {

// Measures refreshControls(-1) right after all the bound parameters have changed. BenchPlugin
// creates and owns the parameters, and the benchmark binds one control to each by index. Every
// pass then stores a new value in all of them with the timer paused, and times only the refresh.
constexpr int kParameters = 600;

class BenchPlugin : public GenericPlugin {
public:
    BenchPlugin() : GenericPlugin(1) {
        for (int i = 0; i < kParameters; ++i) {
            auto p = std::make_unique<FloatPluginParameter>(this, "P" + std::to_string(i));
            p->setRange(0.0f, 1.0f, 0.5f);
            p->storeValue(0.5f);
            owned.push_back(std::move(p));
        }
    }
    std::vector<std::unique_ptr<FloatPluginParameter>> owned;
};

void RefreshAllBoundControls(benchmark::State& state) {
    widgettest::WidgetKit kit;
    BenchPlugin plugin;
    // Declared after the plugin, so it is destroyed first, while the plugin it was given still
    // exists.
    ControlChangeManager manager(&plugin);
    for (int i = 0; i < kParameters; ++i) {
        auto* c = new gui::ValueControl(kit.ui.get(), kit.animator.get());
        c->setBounds(0, 0, 10, 10);
        c->parent.set(kit.root);
        manager.bindControl(plugin.parameter(i), c);
    }
    float v = 0.25f;
    for (auto _ : state) {
        state.PauseTiming();
        // Starting from 0.25, the passes store 0.75, 0.25, 0.75 and so on. Neither equals the
        // initial 0.5, so even the first refresh follows a real change.
        v = v > 0.5f ? 0.25f : 0.75f;
        for (auto& p : plugin.owned) p->storeValue(v);
        state.ResumeTiming();
        manager.refreshControls(-1);
    }
    state.counters["ns_per_refresh"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(RefreshAllBoundControls);

} // namespace
