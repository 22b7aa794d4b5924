// A whole repaint of the main editor at rest on a stereo instance: the EQ
// display with its analyzers, the band strip, bars, panels and meter, drawn
// into a software bitmap at the default size (scale 1) and the largest size
// at backing scale 2.
#include <benchmark/benchmark.h>

#include "../plugin-ui/root_repaint.h"
#include "interface/editor_fixture.h"

namespace {

void MainEditorRepaint(benchmark::State& state) {
    const float scale = float(state.range(0));
    const float width = scale > 1.0f ? 1350.0f : 950.0f;
    const float height = scale > 1.0f ? 810.0f : 570.0f;
    editortest::EditorFixture kit(editortest::kStereoLayout, width, height, false);
    kit.window->deviceBacking.setSystemScale(scale);
    kit.window->deviceBacking.updateScale();
    kit.openEditor();
    for (int i = 0; i < 30; ++i) kit.advance(67);

    measureRootRepaint(state, kit);
}
BENCHMARK(MainEditorRepaint)->Arg(1)->Arg(2)->ArgName("scale");

} // namespace
