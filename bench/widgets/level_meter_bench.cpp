// A 16-channel output meter (layout 9.1.6, full-length images, a four-colour
// lit gradient, labels) drawn into a software bitmap: one frame of moving
// readings (tick and paint), and one rebuild of its caches.
#include <benchmark/benchmark.h>

#include "gui/bitmap.h"
#include "gui/root_control.h"
#include "gui/widgets/level_meter.h"
#include "widgets/level_fakes.h"
#include "widgets/widget_kit.h"

namespace {

constexpr float kWidth = 200, kHeight = 300;

// Holds a ready-to-draw meter that both benchmarks build afresh. kit is declared before target
// because members are initialised in declaration order, and target's initialiser already reads
// kit.ui.
struct Meter {
    Meter() : target(&kit.ui->deviceBacking) {
        kit.root->setBounds(0, 0, kWidth, kHeight);
        style = new gui::LevelMeterDisplay::Style(kit.ui.get());
        style->meter.bitmap = solid(kWidth, kHeight, gui::Color{255, 255, 255, 255});
        style->meter.owned = true;
        style->background.bitmap = solid(kWidth, kHeight, gui::Color{50, 50, 55, 255});
        style->background.owned = true;
        style->labels.bitmap = solid(22 * 10, 8, gui::Color{200, 200, 200, 255});
        style->labels.owned = true;
        style->litGradient.setFourStops(gui::Color{255, 40, 40, 255}, gui::Color{255, 200, 0, 255}, 0.1f,
                                        gui::Color{60, 220, 60, 255}, 0.5f, gui::Color{20, 120, 40, 255});
        style->channelGrouping = gui::LevelMeterDisplay::EachChannel;
        meter = new gui::LevelMeterDisplay(style, kit.animator.get());
        meter->parent.set(kit.root);
        // Layout 28 has 16 channels, which is why sources has 16 entries and the loops run to 16.
        meter->channelLayout.assign(28);
        meter->origin.assign(12);
        for (int32_t c = 0; c < 16; ++c) meter->setSource(16 + c, &sources[c]);
        // Draws the tree once during set-up, so that this first pass stays out of the timed loops.
        widgettest::drawTree(*kit.ui, target);
    }
    // Returns a bitmap made with new. The constructor sets the matching owned flag after each
    // call, and a new image added there needs the same pairing.
    gui::Bitmap* solid(float w, float h, gui::Color c) {
        auto* b = new gui::Bitmap(&kit.ui->deviceBacking);
        b->setLogicalSize(w, h);
        b->clear();
        b->fillRect(gui::Rect(0, 0, w, h), c);
        return b;
    }

    widgettest::WidgetKit kit;
    gui::Bitmap target;
    gui::LevelMeterDisplay::Style* style;
    gui::LevelMeterDisplay* meter;
    widgettest::FakeLevelSource sources[16];
};

void LevelMeterFrame(benchmark::State& state) {
    Meter m;
    int32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        for (int32_t c = 0; c < 16; ++c) {
            // The remainder runs from 0 to 65, so levels span -60 to 5. In frame 1, channel 0 gets
            // -53 and channel 1 gets -40. Since 7 and 66 share no factor, a channel passes through
            // all 66 levels before repeating.
            const float level = -60.0f + float((frame * 7 + c * 13) % 66);
            m.sources[c].readings[0] = level;
            m.sources[c].readings[1] = level + 3.0f;
        }
        // The tick has to follow the new readings and precede the draw, or the frame would not
        // show them.
        m.meter->tick();
        m.kit.root->drawDirtyRegion(&m.target);
        benchmark::ClobberMemory();
    }
    // The inverted rate is elapsed time over iterations times 1e-9: 1000 frames in 2 ms give 2000
    // ns per frame.
    state.counters["ns_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(LevelMeterFrame);

// Leaves the readings alone and never ticks, so the gap change and the draw after it are all that
// is timed.
void LevelMeterCacheRebuild(benchmark::State& state) {
    Meter m;
    int32_t gap = 1;
    for (auto _ : state) {
        gap = 3 - gap; // 1, 2, 1, ...: every change invalidates the caches
        m.meter->gap.assign(gap);
        m.kit.root->drawDirtyRegion(&m.target);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_rebuild"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(LevelMeterCacheRebuild);

} // namespace
