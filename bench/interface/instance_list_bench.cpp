// A whole repaint of the open instance list with sixteen instances, the
// showing one and fifteen more on their own tracks, each row in view drawing
// its live interfaces at the default zoom, into a software bitmap at 950 x 570.
#include <benchmark/benchmark.h>

#include "../plugin-ui/root_repaint.h"
#include "instance-list/tarn_instance_list_item_height.h"
#include "interface/instance_list_fixture.h"

namespace {

void InstanceListRepaint(benchmark::State& state) {
    listtest::InstanceListFixture kit;
    kit.addTrackRows(15, true);
    kit.open();
    kit.settle(30);
    measureRootRepaint(state, kit);
}
BENCHMARK(InstanceListRepaint);

// The editor's once-a-second check with fifty instances on fifty tracks: the
// whole check, and the enumeration alone (the only part that holds the
// process-wide registry lock).
void InstanceListCheckFifty(benchmark::State& state) {
    listtest::InstanceListFixture kit;
    kit.addTrackRows(49);
    kit.open();
    TarnInstanceList& list = kit.list();
    const bool walkOnly = state.range(0) != 0;
    for (auto _ : state) {
        if (walkOnly) {
            InstanceProxyList fresh = collectInstanceProxies(&kit.plugin, CollectTrackOrder | CollectSameProject);
            benchmark::DoNotOptimize(fresh.proxies.data());
        } else {
            benchmark::DoNotOptimize(list.itemsMatchInstances());
        }
    }
    state.counters["ns_per_check"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(InstanceListCheckFifty)->Arg(0)->Arg(1)->ArgName("walk_only");

// One frame of a row-height change (the zoom level from 0 to 1) over fifty
// rows, sixteen of them in view with their live interfaces: the rows move,
// the view follows and the rows entering or leaving the view attach or
// detach their interfaces.
void InstanceListItemHeightFrame(benchmark::State& state) {
    listtest::InstanceListFixture kit(950.0f, 1000.0f);
    kit.addTrackRows(49, true);
    kit.open();
    kit.settle(30);
    TarnInstanceList& list = kit.list();
    list.zoomLevel.assign(0);
    list.finishItemHeightAnimation();
    list.zoomLevel.assign(1);
    TarnInstanceList::ItemHeightAnimation* animation = list.itemHeightAnimation;
    if (!animation) {
        state.SkipWithError("no item-height animation");
        return;
    }
    // Kept running: the animator is not stepped while measuring.
    int32_t step = 0;
    for (auto _ : state) {
        // There and back in 64 frames.
        const int32_t k = step++ & 63;
        animation->apply(float(k < 32 ? k : 63 - k) / 31.0f);
    }
    state.counters["ns_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(InstanceListItemHeightFrame);

} // namespace
