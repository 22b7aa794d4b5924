// EQ Sketch's fit per mouse move: a 300-move stroke over a 1350 x 690
// display that draws a bell, returns to the row and runs level into a high
// shelf ("SketchStroke", ns_per_move). Each move adds a point and refits the
// band being drawn (or starts the next one); it must stay far below a frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "interface/sketch_engine_fixture.h"

namespace {

constexpr int32_t kMoves = 300;

void SketchStroke(benchmark::State& state) {
    sketchtest::SketchEngineFixture f(1350.0f, 690.0f);
    const float y0 = f.y0();
    // The stroke's rows: a bell between x 200 and 600, a shelf from 1000.
    gui::Point path[kMoves];
    for (int32_t i = 0; i < kMoves; ++i) {
        const float x = 200.0f + 3.8f * float(i);
        float y = y0;
        if (x < 600.0f)
            y = y0 - 150.0f * std::sin((x - 200.0f) / 400.0f * 3.14159265f);
        else if (x > 800.0f)
            y = y0 - 100.0f * std::min(1.0f, (x - 800.0f) / 200.0f);
        path[i] = gui::Point(x, y);
    }
    int32_t bands = 0;
    for (auto _ : state) {
        for (EQController::Curve* b : f.c->bands) b->setEnableState(EQController::Curve::Unused);
        f.engine().setMode(EQSketchEngine::Off);
        f.beginStroke(path[0]);
        for (int32_t i = 1; i < kMoves; ++i) {
            f.c->pointer = path[i];
            f.engine().addPoint(path[i], 0);
            f.step();
        }
        bands = f.usedBands();
        benchmark::ClobberMemory();
    }
    state.counters["bands"] = double(bands);
    state.counters["ns_per_move"] = benchmark::Counter(double(state.iterations()) * kMoves * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SketchStroke)->Unit(benchmark::kMicrosecond);

} // namespace
