// One EQ Match fit of 24 bands to a two-bell difference curve (-9 dB at
// 150 Hz, +4 dB at 5 kHz) on the panel's grid: 1024 bins, 20 Hz to 20 kHz, 48 kHz.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "interface/eq-match/eq_match_engine.h"

namespace {

constexpr int32_t kBins = 1024;

std::vector<float> twoBellCurve() {
    using Shape = AnalogFilterPrototype::Shape;
    AnalogFilterPrototype low(Shape::Bell, 2, float(std::pow(10.0, -9.0 / 20.0)));
    low.setFrequency(150.0);
    AnalogFilterPrototype high(Shape::Bell, 2, float(std::pow(10.0, 4.0 / 20.0)));
    high.setFrequency(5000.0);
    std::vector<float> db(kBins);
    for (int32_t i = 0; i < kBins; ++i) {
        const double f = std::exp2(4.321928 + i * (14.287712 - 4.321928) / (kBins - 1));
        db[size_t(i)] = float(10.0 * std::log10(low.power(f) * high.power(f)));
    }
    return db;
}

void BM_EQMatchFit(benchmark::State& state) {
    const std::vector<float> curve = twoBellCurve();
    EQMatchEngine engine;
    engine.maxBands.set(24);
    double seconds = 0.0;
    size_t bands = 0;
    for (auto _ : state) {
        // Each fit starts from the curve again, as a click on Match does.
        engine.setTargetCurve(curve.data(), kBins, 48000.0f);
        const auto start = std::chrono::steady_clock::now();
        engine.fitBands();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bands = engine.results.size();
        benchmark::DoNotOptimize(engine.results.data());
    }
    state.counters["ms_per_fit"] = 1000.0 * seconds / double(state.iterations());
    state.counters["bands"] = double(bands);
}
BENCHMARK(BM_EQMatchFit)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
