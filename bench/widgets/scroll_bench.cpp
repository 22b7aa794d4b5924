// One frame of a scrolling list: a 300 x 400 area of 50 labels under a fade
// overlay that re-draws the window background over its top and bottom edges,
// scrolled 3 units, then its dirty region drawn into a software bitmap.
#include <benchmark/benchmark.h>

#include <string>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/root_control.h"
#include "gui/widgets/fade_overlay.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/scroll_area.h"
#include "widgets/widget_kit.h"

namespace {

constexpr float kWidth = 300, kHeight = 400;
constexpr int32_t kLabels = 50;
// The last of the 50 rows ends at 1198 units inside an area 400 units high, which leaves a long
// way to scroll.
constexpr float kRowHeight = 24;
constexpr float kStep = 3;

void ScrollAreaFrame(benchmark::State& state) {
    widgettest::WidgetKit kit;
    // The benchmark argument is the system scale. It is set before anything here is sized or
    // drawn, so the whole set-up works at one scale.
    kit.ui->deviceBacking.setSystemScale(float(state.range(0)));
    // The extra 20 units leave a margin of 10 on each side of the area, which is placed at (10,
    // 10).
    kit.root->setBounds(0, 0, kWidth + 20, kHeight + 20);

    // A backdrop with content, so that the fades have something to copy.
    gui::Bitmap* background = kit.ui->backgroundBitmap();
    background->setLogicalSize(kWidth + 20, kHeight + 20);
    gui::Gradient shade;
    shade.appendStop(gui::Color{30, 40, 60, 255}, 0.0f);
    shade.appendStop(gui::Color{90, 100, 120, 255}, 1.0f);
    background->fillGradient(background->logicalRect(), &shade, gui::Direction::TopToBottom, 0.0f, 1.0f);

    auto* area =
        kit.place(new gui::ScrollArea(kit.ui.get(), kit.animator.get()), gui::Rect{10, 10, 10 + kWidth, 10 + kHeight});
    for (int32_t i = 0; i < kLabels; ++i) {
        auto* label = new gui::Label(kit.ui.get(), kit.animator.get());
        label->text(0)->text.assign("Preset number " + std::to_string(i + 1));
        label->setTextColour(gui::Color{230, 230, 230, 255});
        // Row i runs from 24i to 24i + 22, leaving a gap of 2 units: row 1 covers 24 to 46. The
        // last argument places the label in the scroll area instead of the root.
        kit.place(label, gui::Rect{8, float(i) * kRowHeight, kWidth - 16, float(i + 1) * kRowHeight - 2}, area);
    }
    // Uses the same rectangle as the area and is placed after it, so that it covers the list.
    auto* overlay =
        kit.place(new gui::FadeOverlay(kit.ui.get(), kit.animator.get()), gui::Rect{10, 10, 10 + kWidth, 10 + kHeight});
    overlay->setBackdrop(background, gui::Point());
    overlay->setEdgeVisible(gui::FadeOverlay::TopEdge, true, false);
    overlay->setEdgeVisible(gui::FadeOverlay::BottomEdge, true, false);

    gui::Bitmap target(&kit.ui->deviceBacking);
    // Both draws happen before timing starts, so the loop measures scrolling and not the first
    // paint.
    widgettest::drawTree(*kit.ui, target);
    kit.root->drawDirtyRegion(&target);

    float step = kStep;
    for (auto _ : state) {
        // A step that would leave the range is turned round and taken from the current offset, not
        // clamped, so frames keep moving by a full 3 units. With a maximum of 800, offset 798 is
        // followed by 795, and 0 by 3.
        float next = area->verticalOffset.value + step;
        if (next > area->verticalOffset.maximum || next < 0) {
            step = -step;
            next = area->verticalOffset.value + step;
        }
        area->verticalOffset.assign(next);
        kit.root->drawDirtyRegion(&target);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ScrollAreaFrame)->Arg(1)->Arg(2);

} // namespace
