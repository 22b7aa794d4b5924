// Sixteen instances of the test product shown in one window through the
// host and its proxies: one frame is every proxy's tick (the shown side's
// frame update and dirty area) and the drawing of every shown content.
#include <benchmark/benchmark.h>

#include "plugin-ui/hosting_proxy_fixture.h"

namespace {

void HostedInstances(benchmark::State& state) {
    pluginuitest::HostedInstancesScene scene;
    scene.frameAndDraw();
    for (auto _ : state) {
        scene.frameAndDraw();
        benchmark::DoNotOptimize(scene.target.pixels());
    }
    state.counters["ns_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(HostedInstances)->Name("HostedInstances/16");

} // namespace
