// A whole repaint of the maker frame: the test product editor with both
// bars, a gradient background, its knobs and the hidden help hint and value
// read-out, drawn into a software bitmap at backing scales 1 and 2.
#include <benchmark/benchmark.h>

#include <memory>

#include "plugin-ui/maker_fixture.h"
#include "root_repaint.h"

namespace {

void FrameRepaint(benchmark::State& state) {
    const float scale = float(state.range(0));
    pluginuitest::ImageOverrides images;
    pluginuitest::MakerKit kit;
    kit.setSystemScale(scale);
    kit.window->deviceBacking.updateScale();
    pluginuitest::TestMakerEditor& editor = kit.open();
    editor.backgroundGradient.appendStop(gui::Color(38, 41, 48, 255), 0.0f);
    editor.backgroundGradient.appendEndStop(gui::Color(24, 26, 31, 255));
    editor.updateBackground();
    for (int i = 0; i < 20; ++i) kit.frame(67);

    measureRootRepaint(state, kit);
}
BENCHMARK(FrameRepaint)->Arg(1)->Arg(2)->ArgName("scale");

} // namespace
