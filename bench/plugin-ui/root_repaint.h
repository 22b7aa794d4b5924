// The measured loop of the whole-window repaint rows: the root invalidated
// and drawn into one software bitmap per iteration, reported per frame.
#pragma once

#include <benchmark/benchmark.h>

#include "gui/bitmap.h"
#include "gui/root_control.h"
#include "plugin-ui/maker_fixture.h"

// Any widget kit with the window taken over by an editor.
template <typename Kit>
void measureRootRepaint(benchmark::State& state, Kit& kit) {
    gui::Bitmap target(&kit.window->deviceBacking);
    for (auto _ : state) {
        kit.root->invalidate();
        target.setLogicalSize(kit.root->width.get(), kit.root->height.get());
        kit.root->drawDirtyRegion(&target);
        benchmark::DoNotOptimize(target.pixels());
    }
    state.counters["ns_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
