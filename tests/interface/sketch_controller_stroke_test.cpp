// Arming and strokes through the sketching display's pointer: Auto-EQ
// Sketch over free space, the button, and the change group and undo step a
// stroke makes however it ends (release, capture taken by another control,
// the editor closing).
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "gui/root_control.h"
#include "sketch_controller_fixture.h"

using sketchtest::kFree;
using sketchtest::RecordingAdapter;
using sketchtest::SketchFixture;
using Curve = EQController::Curve;

namespace {

// Far above the 0 dB row (200) and its result curve, in the bell zone.

// Every parameter the host heard about got exactly one begin and one end.
void expectOneGesturePerParameter(const RecordingAdapter& host) {
    std::set<int32_t> indices;
    for (const RecordingAdapter::Gesture& g : host.gestures) indices.insert(g.index);
    ASSERT_FALSE(indices.empty());
    for (int32_t index : indices) {
        int32_t begins = 0, ends = 0;
        for (const RecordingAdapter::Gesture& g : host.of(index)) {
            begins += g.kind == RecordingAdapter::Begin ? 1 : 0;
            ends += g.kind == RecordingAdapter::End ? 1 : 0;
        }
        EXPECT_EQ(begins, 1) << "parameter " << index;
        EXPECT_EQ(ends, 1) << "parameter " << index;
    }
    EXPECT_TRUE(host.balanced());
}

// Lets the deferred edit-finished event reach the undo history.
void settle(SketchFixture& f) {
    f.pumpHeartbeat();
    f.advance(16);
}

} // namespace

TEST(SketchStroke, AutoSketchOverAnEmptyDisplayStrokesWithoutTheButton) {
    SketchFixture f;
    f.hover(kFree);
    ASSERT_EQ(f.mode(), EQSketchController::SketchArmed);
    EXPECT_FALSE(f.c().buttonOn());
    // The setting switches it off and on again where the pointer is.
    f.c().autoEQSketch.assign(false);
    EXPECT_EQ(f.mode(), EQSketchController::SketchOff);
    f.c().autoEQSketch.assign(true);
    EXPECT_EQ(f.mode(), EQSketchController::SketchArmed);

    // Four pixels is still a click.
    f.press(kFree);
    f.move({kFree.x + 4.0f, kFree.y + 4.0f});
    EXPECT_EQ(f.mode(), EQSketchController::SketchArmed);
    f.move({kFree.x + 5.0f, kFree.y});
    EXPECT_EQ(f.mode(), EQSketchController::SketchRunning);
    EXPECT_TRUE(f.c().buttonOn());
    EXPECT_EQ(f.c().context->changeGroupDepth, 1);

    f.release({kFree.x + 5.0f, kFree.y});
    EXPECT_FALSE(f.c().buttonOn());
    EXPECT_EQ(f.c().context->changeGroupDepth, 0);
    EXPECT_NE(f.mode(), EQSketchController::SketchRunning);
}

TEST(SketchStroke, WithBandsPresentAnAutoSketchDragIsTheDisplaysDrag) {
    SketchFixture f;
    f.useBand(0, 100.0f, 0.0f);
    f.hover(kFree);
    ASSERT_EQ(f.mode(), EQSketchController::SketchArmed);

    f.press(kFree);
    f.move({kFree.x + 40.0f, kFree.y + 30.0f});
    EXPECT_EQ(f.mode(), EQSketchController::SketchOff);
    EXPECT_EQ(f.c().dragState, EQController::RubberBand);
    EXPECT_EQ(f.usedBands(), 1);
    EXPECT_EQ(f.c().context->changeGroupDepth, 0);
    f.release({kFree.x + 40.0f, kFree.y + 30.0f});
    EXPECT_EQ(f.c().dragState, EQController::Idle);
}

TEST(SketchStroke, WithBandsPresentAnAutoSketchClickCreatesThePreviewedBand) {
    SketchFixture f;
    f.useBand(0, 100.0f, 0.0f);
    f.hover(kFree);
    ASSERT_TRUE(f.c().engine.newBandPending);
    const int32_t undo = f.undoSteps();

    f.click(kFree);
    settle(f);
    EXPECT_EQ(f.usedBands(), 2);
    EXPECT_TRUE(f.c().bandCreatedByClick);
    EXPECT_EQ(f.undoSteps(), undo + 1);
    EXPECT_TRUE(f.adapter.balanced());
    EXPECT_EQ(f.c().context->changeGroupDepth, 0);
    EXPECT_EQ(f.plugin.changeNesting.load(), 0);
}

TEST(SketchStroke, AButtonStrokeReplacesEveryBandInOneGroupAndOneUndoStep) {
    SketchFixture f;
    f.useBand(0, 100.0f, 3.0f);
    f.useBand(5, 3000.0f, -3.0f);
    f.c().button->on.assign(true);
    f.hover(kFree);
    ASSERT_EQ(f.mode(), EQSketchController::SketchArmed);
    f.adapter.gestures.clear();
    const int32_t undo = f.undoSteps();

    // Pressed on band 0's handle, which the display hovers: with the button
    // on the press is the sketch's, and its first move removes every band.
    f.band(0).updateHandlePosition();
    const gui::Point start = f.band(0).handle;
    f.hover(start);
    ASSERT_EQ(f.c().hoveredBand, 0);
    f.press(start);
    f.move({start.x + 6.0f, start.y});
    ASSERT_EQ(f.mode(), EQSketchController::SketchRunning);
    // Only the band the stroke begins with, in the first free slot.
    EXPECT_EQ(f.usedBands(), 1);
    EXPECT_EQ(f.band(5).enableState(), Curve::Unused);
    for (int32_t i = 1; i <= 80; ++i) {
        f.advance(16);
        f.move({start.x + 6.0f + 5.5f * float(i), start.y + 0.125f * float(i)});
    }
    EXPECT_EQ(f.undoSteps(), undo) << "no undo step before the release";
    // Nothing ends until the stroke does.
    EXPECT_EQ(f.adapter.count(RecordingAdapter::End), 0);

    f.release({start.x + 446.0f, start.y + 10.0f});
    settle(f);
    EXPECT_EQ(f.undoSteps(), undo + 1);
    expectOneGesturePerParameter(f.adapter);
    EXPECT_GE(f.usedBands(), 1);
    EXPECT_EQ(f.c().context->changeGroupDepth, 0);
    EXPECT_EQ(f.plugin.changeNesting.load(), 0);
    EXPECT_FALSE(f.c().buttonOn());
}

TEST(SketchStroke, ACaptureTakenByAnotherControlEndsTheStrokeAsOneStep) {
    SketchFixture f;
    auto* other = f.place(new gui::Control(f.window), gui::Rect(0, 0, 10, 10));
    f.c().button->on.assign(true);
    f.hover(kFree);
    const int32_t undo = f.undoSteps();
    f.strokeTo({200.0f, 90.0f}, {650.0f, 100.0f}, 40);
    ASSERT_EQ(f.mode(), EQSketchController::SketchRunning);

    f.root->setMouseCapture(other);
    settle(f);
    EXPECT_EQ(f.mode(), EQSketchController::SketchOff);
    EXPECT_FALSE(f.c().buttonOn());
    EXPECT_EQ(f.c().context->changeGroupDepth, 0);
    EXPECT_EQ(f.undoSteps(), undo + 1);
    expectOneGesturePerParameter(f.adapter);

    // The release that follows belongs to the other control and changes nothing.
    f.root->setMouseCapture(nullptr);
    f.release({650.0f, 100.0f});
    settle(f);
    EXPECT_EQ(f.undoSteps(), undo + 1);
    EXPECT_EQ(f.c().context->changeGroupDepth, 0);
}

TEST(SketchStroke, ClosingTheEditorMidStrokeEndsEveryGesture) {
    SketchFixture f;
    f.c().button->on.assign(true);
    f.hover(kFree);
    f.strokeTo({200.0f, 90.0f}, {650.0f, 100.0f}, 40);
    ASSERT_EQ(f.mode(), EQSketchController::SketchRunning);
    ASSERT_GT(f.adapter.count(RecordingAdapter::Begin), 0);
    ASSERT_EQ(f.adapter.count(RecordingAdapter::End), 0);
    ASSERT_TRUE(f.plugin.undoHistory);
    const int32_t undoBefore = f.plugin.undoHistory->undoCount;

    f.frame.reset();
    expectOneGesturePerParameter(f.adapter);
    EXPECT_EQ(f.plugin.changeNesting.load(), 0);
    EXPECT_EQ(f.plugin.undoHistory->undoCount, undoBefore + 1);
}
