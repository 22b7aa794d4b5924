// The EQ display controller's repaint beside the toolkit's curve plot: a
// steady display of 24 used Bells spread over the axis (+6 dB, Q 1, four
// selected, one hovered) with their result curve at 1350 x 690 into a
// software bitmap ("EQDisplayPaint", ns_per_paint), and one two-layer curve
// plot over the same whole area ("AreaPlot", ns_per_plot). The paint should
// cost at most a few plots.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "eq-display/controller_fixture.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/curve.h"

namespace {

constexpr float kWidth = 1350, kHeight = 690;

struct SteadyDisplay {
    SteadyDisplay() : f(kWidth, kHeight) {
        f.controller->margin.assign(16);
        f.controller->topInset.assign(38);
        f.controller->scaleHeight.assign(30);
        for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) {
            EQParameterSet& s = f.set(b);
            s.shape.setValue(s.shape.valueFromTyped(float(AnalogFilterPrototype::Bell)), 0);
            s.q.setValue(s.q.valueFromTyped(1.0f), 0);
            s.used.setValue(1.0f, 0);
            s.gain.setValue(6.0f, 0);
            // 30 Hz ... 16 kHz, evenly in octaves.
            s.frequency.setValue(std::log2(30.0f) + float(b) * (std::log2(16000.0f / 30.0f) / 23.0f), 0);
        }
        f.controller->parameterChanged(-1);
        for (int32_t b = 4; b < 8; ++b) f.band(b).selected.assign(true);
        f.controller->hoveredBand = 10;
        f.band(10).highlighted.assign(true);
        for (int32_t i = 0; i < 40; ++i) f.advance(16);
    }
    eqcontrollertest::ControllerFixture f;
};

gui::Canvas* prepare(gui::Bitmap& target) {
    target.setLogicalSize(kWidth, kHeight);
    gui::Canvas* canvas = target.canvas;
    canvas->origin.assign(gui::Point());
    canvas->opacity.assign(255);
    canvas->clip.assign(target.logicalRect());
    return canvas;
}

void EQDisplayPaint(benchmark::State& state) {
    SteadyDisplay d;
    gui::Bitmap target(&d.f.window->deviceBacking);
    gui::Canvas* canvas = prepare(target);
    d.f.controller->paint(canvas); // the first paint fills the caches
    for (auto _ : state) {
        target.clear();
        d.f.controller->paint(canvas);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_paint"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(EQDisplayPaint);

void AreaPlot(benchmark::State& state) {
    widgettest::WidgetKit kit;
    gui::Bitmap target(&kit.ui->deviceBacking);
    gui::Canvas* canvas = prepare(target);
    gui::Graph upper;
    gui::Graph lower;
    const int32_t n = int32_t(kWidth) + 4;
    upper.offset = lower.offset = 2;
    upper.buffer.resize(n);
    lower.buffer.resize(n);
    for (int32_t i = 0; i < n; ++i) {
        upper.buffer.data[i] = kHeight * 0.5f - 80.0f * std::sin(float(i) * 0.01f);
        lower.buffer.data[i] = kHeight * 0.5f + 40.0f * std::cos(float(i) * 0.013f);
    }
    gui::CurvePlotLayers layers;
    layers.layerCount = 2;
    layers.layers[0].curve = &upper;
    layers.layers[0].strokeColor = gui::Color(255, 255, 255, 255);
    layers.layers[0].colorBelow = gui::Color(255, 255, 255, 50);
    layers.layers[0].thickness = 2.0f;
    layers.layers[1].curve = &lower;
    layers.layers[1].strokeColor = gui::Color(255, 200, 60, 255);
    layers.layers[1].colorAbove = gui::Color(255, 200, 60, 40);
    layers.layers[1].thickness = 1.5f;
    const gui::Rect area(0, 0, kWidth, kHeight);
    for (auto _ : state) {
        target.clear();
        canvas->plotCurveLayers(&layers, area, gui::Point(), 0);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_plot"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(AreaPlot);

} // namespace
