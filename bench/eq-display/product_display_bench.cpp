// The product's EQ display at rest: it stays registered for frames (every
// band has a level source), so each frame ticks and repaints the whole
// display. A full display of 1350 x 690 with six used bands, no analyzer
// and no dynamics ("ProductIdleFrame", ns_per_idle_frame); the frame must
// fit well inside a 60 Hz frame. allocations_per_idle_frame should be 0.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "eq-display/product_fixture.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "support/alloc_counter.h"

namespace {

void ProductIdleFrame(benchmark::State& state) {
    producttest::ProductFixture f(1350.0f, 690.0f);
    const float hz[6] = {60.0f, 220.0f, 900.0f, 2500.0f, 6000.0f, 12000.0f};
    for (int32_t b = 0; b < 6; ++b) f.useBand(b, hz[b], float(b % 3) * 3.0f - 3.0f);
    for (int32_t i = 0; i < 40; ++i) f.advance(16);
    TarnController& c = f.c();
    gui::Bitmap target(&f.window->deviceBacking);
    target.setLogicalSize(1350.0f, 690.0f);
    gui::Canvas* canvas = target.canvas;
    canvas->clip.assign(target.logicalRect());
    c.paint(canvas); // the first paint fills the caches
    const int32_t computations = c.responseComputations;
    std::size_t allocations = 0;
    for (auto _ : state) {
        testsupport::AllocationScope scope;
        c.tick();
        target.clear();
        c.paint(canvas);
        allocations += scope.count();
        benchmark::ClobberMemory();
    }
    const double frames = double(state.iterations());
    state.counters["ns_per_idle_frame"] =
        benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations_per_idle_frame"] = double(allocations) / frames;
    state.counters["responses_recomputed"] = double(c.responseComputations - computations);
}
BENCHMARK(ProductIdleFrame);

} // namespace
