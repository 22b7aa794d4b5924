// One paint of the EQ display's analyzer at the largest editor size
// (1350 x 690): the grid, three analyzer curves of 8192-point spectra at
// 48 kHz (settled over 120 frames) and the frequency scale into a software
// bitmap, at backing scales 1 and 2.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/fourier/analyzer.h"
#include "eq-display/analyzer/plotter.h"
#include "eq-display/display/analyzer_display.h"
#include "framework/generic_plugin.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "widgets/widget_kit.h"

namespace {

// AnalyzerDisplay steps sources, clock and display together: each frame() gives every source a new
// spectrum, moves the clock on by 16 and ticks the display. DisplayPaint lets this settle and then
// paints the same state repeatedly, so no tick falls inside the timed loop. The display keeps raw
// pointers to the curves, and the curves are built on pointers to the sources, which governs
// member order and teardown.
constexpr float kWidth = 1350, kHeight = 690;
constexpr int32_t kFftSize = 8192;

class BenchPlugin : public GenericPlugin {
public:
    BenchPlugin() : GenericPlugin(0) { sampleRate = 48000.0f; }
};

// A spectrum of pink-ish noise whose frame counter moves every frame, so
// that every tick takes a new frame.
class MovingSpectrum : public SpectrumSource {
public:
    // Generates one spectrum at once, so a reader finds filled magnitudes and a counter of 1 even
    // before the first frame(). An FFT of 8192 points has 4097 bins.
    explicit MovingSpectrum(uint32_t seed) : magnitudes(kFftSize / 2 + 1), state(seed) { next(); }
    // The locks can be empty because frame() calls next() and the display's tick one after the
    // other.
    void lock() override {}
    void unlock() override {}
    const float* data() override { return magnitudes.data(); }
    int32_t size() override { return kFftSize; }
    int32_t counter() override { return frame; }
    void next() {
        ++frame;
        for (std::size_t k = 0; k < magnitudes.size(); ++k) {
            // Unsigned arithmetic wraps by definition, and the state carries over between frames,
            // so successive spectra differ while each seed stays repeatable.
            state = state * 1664525u + 1013904223u;
            // The top 24 bits scale to a fraction below 1, giving noise around 1.0: a shifted
            // value of 8388608 yields 0.5 + 0.5 = 1.0.
            const float noise = 0.5f + float(state >> 8) * (1.0f / 16777216.0f);
            // Amplitude falls by about 3 dB per octave: without the noise, bin 0 is 0.3 and bin 3
            // is 0.15. Adding 1 avoids a division by zero at bin 0.
            magnitudes[k] = noise * 0.3f / std::sqrt(float(k + 1));
        }
    }
    std::vector<float> magnitudes;
    uint32_t state;
    int32_t frame = 0;
};

struct AnalyzerDisplay {
    AnalyzerDisplay() {
        kit.root->setBounds(0, 0, kWidth, kHeight);
        display = new FrequencySpectrumDisplay(kit.ui.get(), kit.animator.get(), &plugin);
        kit.place(display, gui::Rect(0, 0, kWidth, kHeight));
        display->margin.assign(16);
        display->topInset.assign(38);
        display->scaleHeight.assign(30);
        display->edgeFadeWidth.assign(160);
        display->gridColor.assign(gui::Color(255, 255, 255, 55));
        display->scaleLabelColor.assign(gui::Color(255, 255, 255, 100));
        for (int i = 0; i < 3; ++i) {
            curves.push_back(std::make_unique<SpectrumPlotter>(display, &sources[i]));
            curves.back()->fillColor.set(gui::Color(120, 170, 255, 40));
            curves.back()->lineColor.set(gui::Color(160, 200, 255, 160));
        }
        for (auto& c : curves) display->plotters.push_back(c.get());
        for (auto& c : curves) c->visible.set(true);
        for (int i = 0; i < 120; ++i) frame();
    }
    ~AnalyzerDisplay() {
        // The curves go before the display that they read.
        display->plotters.clear();
        // Safe to destroy only now that the display's list no longer points at the curves.
        curves.clear();
    }
    void frame() {
        for (MovingSpectrum& s : sources) s.next();
        kit.clock.now += 16;
        display->tick();
    }

    widgettest::WidgetKit kit;
    BenchPlugin plugin;
    // Declared before curves, so the sources are destroyed after them.
    MovingSpectrum sources[3] = {MovingSpectrum(1), MovingSpectrum(2), MovingSpectrum(3)};
    FrequencySpectrumDisplay* display = nullptr;
    std::vector<std::unique_ptr<SpectrumPlotter>> curves;
};

void DisplayPaint(benchmark::State& state) {
    AnalyzerDisplay a;
    a.kit.ui->deviceBacking.setSystemScale(float(state.range(0)));
    gui::Bitmap target(&a.kit.ui->deviceBacking);
    target.setLogicalSize(kWidth, kHeight);
    gui::Canvas* canvas = target.canvas;
    // paint() is called directly here, so origin, opacity and clip are set by hand to cover the
    // whole bitmap.
    canvas->origin.assign(gui::Point());
    canvas->opacity.assign(255);
    canvas->clip.assign(target.logicalRect());
    a.frame();
    for (auto _ : state) {
        // Clearing is part of the measured time; it keeps translucent fills from building up over
        // the previous paint.
        target.clear();
        a.display->paint(canvas);
        benchmark::ClobberMemory();
    }
    // A frame here is one paint: 1000 paints in 2 s read as 2,000,000 ns.
    state.counters["ns_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(DisplayPaint)->Arg(1)->Arg(2);

} // namespace
