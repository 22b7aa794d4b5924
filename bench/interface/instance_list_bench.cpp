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

} // namespace
