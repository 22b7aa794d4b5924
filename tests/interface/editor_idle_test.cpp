#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/fourier/analyzer.h"
#include "editor_fixture.h"
#include "eq-display/analyzer/plotter.h"
#include "eq-display/product/tarn_controller.h"
#include "gui/root_control.h"
#include "support/alloc_counter.h"

using namespace editortest;

namespace {

// One frame of the editor's animator (15 per second).
constexpr uint32_t kIdleFrameMs = 67;

// What the plug-in's display stream hands the analyzer in one frame of the
// editor: a frame's worth of new blocks of a tone, on every channel.
class IdleToneSource : public IAudioSource {
public:
    static constexpr int32_t kBlock = 256;
    static constexpr int32_t kBlocksPerFrame = 12;

    IdleToneSource() : tone(std::size_t(kBlock * kBlocksPerFrame)) {
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.25f * std::sin(0.07f * float(i));
    }
    void lock() override {}
    void unlock() override {}
    int32_t blockLength() override { return kBlock; }
    const float* block(int32_t k, int32_t) override { return tone.data() + std::size_t(k * kBlock); }
    int32_t blockCount() override { return kBlocksPerFrame; }
    int32_t channelCount() override { return 2; }

    std::vector<float> tone;
};

} // namespace

TEST(EditorIdle, ASettledEditorRepaintsAndAllocatesNothing) {
    EditorFixture f;
    // Opening fades and the first analyzer frames run out.
    for (int32_t i = 0; i < 60; ++i) f.advance(kIdleFrameMs);
    f.root->takeDirtyRect();

    testsupport::AllocationScope scope;
    for (int32_t i = 0; i < 100; ++i) f.advance(kIdleFrameMs);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_TRUE(f.root->takeDirtyRect().isEmpty());
}

TEST(EditorIdle, AnalyzerFramesAllocateNothingOnceTheirCachesExist) {
    EditorFixture f;
    IdleToneSource tone;
    for (auto* m : f.e().analyzer->measurements) m->source = &tone;
    // The pre- and post-processing curves shown, as the analyzer settings do.
    for (std::size_t i : {0u, 1u}) f.e().controller->analyzerPlotters[i]->visible.assign(true);
    for (int32_t i = 0; i < 60; ++i) f.advance(kIdleFrameMs);
    f.root->takeDirtyRect();

    testsupport::AllocationScope scope;
    for (int32_t i = 0; i < 100; ++i) f.advance(kIdleFrameMs);
    EXPECT_EQ(scope.count(), 0u);
    // The curves did move: the display was repainted.
    EXPECT_FALSE(f.root->takeDirtyRect().isEmpty());
}
