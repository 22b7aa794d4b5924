// A whole repaint of the open instance list with sixteen instances, the
// showing one and fifteen more on their own tracks, each row in view drawing
// its live interfaces at the default zoom, into a software bitmap at 950 x 570.
#include <benchmark/benchmark.h>

#include "../plugin-ui/root_repaint.h"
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

} // namespace
