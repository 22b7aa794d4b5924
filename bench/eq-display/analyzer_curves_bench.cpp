// The analyzer curves' per-frame work. PresenterUpdate: one presenter update
// (a new FFT frame taken, ballistics, smoothing) at common display widths and
// FFT sizes. DisplayTick: one frame of the EQ display's analyzer: three
// visible curves over sources of N 8192 at 48 kHz, each with a new frame, and
// the collision strip, on a 1350 px display.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "eq-display/analyzer/plotter.h"
#include "eq-display/display_fixture.h"
#include "eq-display/source_fixture.h"

namespace {

// Noise around a -3 dB per octave slope, so that records and smoothing see
// a spectrum of realistic shape.
void fillNoise(eqtest::FakeSpectrumSource& source, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> ripple(0.0f, 3.0f);
    for (std::size_t k = 1; k < source.magnitudes.size(); ++k) {
        const float db = -20.0f - 3.0f * std::log2(float(k)) + ripple(rng);
        source.magnitudes[k] = std::pow(10.0f, db / 20.0f);
    }
}

void PresenterUpdate(benchmark::State& state) {
    const int32_t width = int32_t(state.range(0));
    const int32_t n = int32_t(state.range(1));
    guitest::FakeClock clock;
    eqtest::FakeSpectrumSource source(n);
    fillNoise(source, 7);
    auto presenter = eqtest::makePresenter(&source, clock, width);
    presenter->tilt.set(4.5f);
    eqtest::run(*presenter, source, clock, 10);
    for (auto _ : state) {
        clock.now += 16;
        source.newFrame();
        presenter->update(16);
        benchmark::DoNotOptimize(presenter->output.data);
    }
    state.counters["ns_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(PresenterUpdate)->ArgsProduct({{760, 1150, 1350}, {2048, 8192, 32768}});

void DisplayTickThreeCurvesAndCollisions(benchmark::State& state) {
    eqdisplaytest::DisplayFixture<FrequencySpectrumDisplay> f(
        1350, 690, [](pluginuitest::EditorTestPlugin& plugin) { plugin.sampleRate = 48000.0f; });
    FrequencySpectrumDisplay& display = *f.display;
    eqtest::FakeSpectrumSource pre(8192), post(8192), external(8192);
    fillNoise(pre, 1);
    fillNoise(post, 2);
    fillNoise(external, 3);
    SpectrumPlotter a(&display, &pre), b(&display, &post), c(&display, &external);
    CollisionSpectrumPlotter strip(&display, &b, &c);
    for (SpectrumPlotter* p : {&a, &b, &c, static_cast<SpectrumPlotter*>(&strip)}) {
        display.plotters.push_back(p);
        p->visible.set(true);
    }
    for (int i = 0; i < 10; ++i) display.tickPlotters(16);
    if (a.presenter.sampleRate.value != 48000.0f) state.SkipWithError("the curves do not run at 48 kHz");
    for (auto _ : state) {
        pre.newFrame();
        post.newFrame();
        external.newFrame();
        benchmark::DoNotOptimize(display.tickPlotters(16));
    }
    state.counters["ns_per_tick"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(DisplayTickThreeCurvesAndCollisions);

} // namespace
