// One frame of an arc knob being dragged: a 48 x 48 arc knob with a
// background, an arc image, a turning indicator and a centre image; each
// iteration moves the pointer 2 units (turning back at the ends of the
// range), which rebuilds the arc's mask and the indicator, then draws the
// dirty region into a software bitmap.
#include <benchmark/benchmark.h>

#include "gui/bitmap.h"
#include "gui/root_control.h"
#include "gui/widgets/arc_knob.h"
#include "widgets/kit_fakes.h"
#include "widgets/widget_kit.h"

namespace {

constexpr float kSide = 48;
constexpr float kStep = 2;

gui::Bitmap* listed(gui::UserInterface& ui, int32_t index) { return ui.bitmapList->bitmaps[std::size_t(index)]; }

void ArcKnobDragFrame(benchmark::State& state) {
    widgettest::WidgetKit kit;
    gui::UserInterface& ui = *kit.ui;
    ui.deviceBacking.setSystemScale(float(state.range(0)));
    kit.root->setBounds(0, 0, 100, 100);

    const int32_t background = widgettest::addSolidBitmap(ui, kSide, kSide, gui::Color{50, 50, 60, 255});
    const int32_t arc = widgettest::addSolidBitmap(ui, kSide, kSide, gui::Color{0, 190, 255, 255});
    const int32_t centre = widgettest::addSolidBitmap(ui, 24, 24, gui::Color{70, 70, 80, 255});
    const int32_t indicator = widgettest::addSolidBitmap(ui, kSide, kSide, gui::Color{0, 0, 0, 0});
    listed(ui, indicator)->clear();
    listed(ui, indicator)->fillRect(gui::Rect{kSide / 2 - 1, 4, kSide / 2 + 1, 16}, gui::Color{255, 255, 255, 255});

    auto* style = new gui::ArcKnob::ArcStyle(&ui);
    style->setBitmaps(background, background, arc, arc);
    style->indicatorNormal.bitmap = listed(ui, indicator);
    style->indicatorHover.bitmap = listed(ui, indicator);
    auto* knob = new gui::ArcKnob(&ui, kit.animator.get(), style);
    knob->setPosition(gui::Point(20, 20));
    knob->parent.set(kit.root);
    knob->maximum.assign(1000);
    knob->defaultValue.assign(500);
    knob->value.assign(500);
    knob->acceleration.assign(false);
    knob->centreImage.bitmap = listed(ui, centre);

    gui::Bitmap target(&ui.deviceBacking);
    widgettest::drawTree(ui, target);
    kit.root->drawDirtyRegion(&target);

    const gui::Point grip(44, 44);
    kit.move(grip);
    kit.press(grip);
    float y = grip.y, step = -kStep;
    for (auto _ : state) {
        if ((step < 0 && knob->value.value >= 1000) || (step > 0 && knob->value.value <= 0)) step = -step;
        y += step;
        kit.clock.advance(16);
        kit.move(gui::Point(grip.x, y));
        kit.root->drawDirtyRegion(&target);
        benchmark::ClobberMemory();
    }
    kit.release(gui::Point(grip.x, y));
    style->indicatorNormal.bitmap = ui.defaultBitmap;
    style->indicatorHover.bitmap = ui.defaultBitmap;
    state.counters["ns_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ArcKnobDragFrame)->Arg(1)->Arg(2);

} // namespace
