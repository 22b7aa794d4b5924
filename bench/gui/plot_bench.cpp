// A 1,000-column plot of two curve layers in software, as the equalizer's
// display draws its response curves when there is no OpenGL.
#include <benchmark/benchmark.h>

#include <cmath>

#include "gui/bitmap.h"
#include "gui/curve.h"

namespace {

// Times software plots of two fixed curves into one 1000 x 300 bitmap and reports the time of a
// single plot. Both graphs are filled once, with one value per column, so the loop measures
// plotCurves and not the trigonometry. The layers hold pointers to the graphs, which therefore
// have to outlive the loop.
void Plot(benchmark::State& state) {
    gui::DeviceBacking backing;
    gui::Bitmap b(&backing);
    b.setPixelSize(1000, 300);
    gui::Graph response, spectrum;
    response.buffer.resize(1000);
    spectrum.buffer.resize(1000);
    for (int i = 0; i < 1000; ++i) {
        // Stays within 90 to 210, and the spectrum within 180 to 260, so both fit the 300-pixel
        // height and can overlap.
        response.buffer.data[i] = 150.0f + 60.0f * std::sin(float(i) * 0.013f);
        spectrum.buffer.data[i] = 220.0f + 40.0f * std::sin(float(i) * 0.11f) * std::cos(float(i) * 0.007f);
    }
    gui::CurvePlotLayers plotLayers;
    plotLayers.topColor = gui::Color(20, 20, 30, 255);
    plotLayers.bottomColor = gui::Color(10, 10, 10, 255);
    plotLayers.layerCount = 2;
    plotLayers.layers[0] = {&response, gui::Color(30, 30, 60, 255), gui::Color(255, 200, 80, 255),
                            nullptr,   gui::Color(60, 50, 20, 200), 2.0f,
                            1.0f};
    plotLayers.layers[1] = {&spectrum, gui::Color(20, 40, 20, 255), gui::Color(120, 255, 120, 255),
                            nullptr,   gui::Color(10, 60, 10, 255), 1.0f,
                            0.5f};
    const gui::Rect r(0, 0, 1000, 300);
    for (auto _ : state) {
        b.plotCurves(&plotLayers, r, r, gui::Point(0, 0), 0, 255);
        benchmark::DoNotOptimize(b.pixels());
        benchmark::ClobberMemory();
    }
    // The inverted rate is time / (iterations * 1e-9): 1,000 plots in 0.5 s give 500,000 ns.
    state.counters["ns_per_plot"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Plot);

} // namespace
