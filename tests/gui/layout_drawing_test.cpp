/*
 * Checks how a control's bounds, anchors, visibility and opacity decide where it sits and which
 * pixels get repainted. A change to a control marks an area that is clipped, moved into root
 * coordinates and collected at the root; drawDirtyRegion then paints that rectangle into a bitmap
 * and empties it. Several tests therefore settle first, so that the next collected rectangle stems
 * from one change alone. Opaque children form a cover that is cut from their parent's paint area,
 * and the tests check the cover, the subtraction and the resulting clip separately.
 */
#include <gtest/gtest.h>

#include <memory>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/root_control.h"
#include "ui_fixture.h"

using namespace gui;
using namespace guitest;

namespace {

// Members are initialised in declaration order: the interface needs the clock, and root is
// borrowed from the interface, so the three must stay in this sequence.
class LayoutDrawing : public ::testing::Test {
protected:
    FakeClock clock;
    std::unique_ptr<TestInterface> ui = std::make_unique<TestInterface>(clock);
    RootControl* root = ui->root;

    // The Rect holds edges, so its width and height are derived for setBounds. The parent is set
    // last, when the bounds are final, so attaching marks the control's real area.
    Control* add(Rect r, Control* parent = nullptr) {
        auto* c = new Control(ui.get());
        c->setBounds(r.left, r.top, r.width(), r.height());
        c->parent.set(parent ? parent : root);
        return c;
    }
    // Empties the collected rectangle by drawing a frame.
    void settle(Bitmap& target) { root->drawDirtyRegion(&target); }
};

TEST_F(LayoutDrawing, AnchorsFollowTheParent) {
    struct Case {
        int anchors;
        Rect expected;
    };
    // The parent grows by 40 across and 20 down. An edge anchored to the right or bottom moves by
    // the full growth, so right alone gives left 10 + 40 = 50. With neither side of an axis
    // anchored the control shifts by half: 10 + 20 = 30 across, 10 + 10 = 20 down. With both sides
    // anchored it stretches, right edge 30 + 40 = 70.
    const std::vector<Case> cases = {
        {Control::AnchorLeft | Control::AnchorTop, {10, 10, 30, 30}},
        {Control::AnchorLeft | Control::AnchorRight | Control::AnchorTop, {10, 10, 70, 30}},
        {Control::AnchorRight | Control::AnchorTop, {50, 10, 70, 30}},
        {Control::AnchorTop, {30, 10, 50, 30}},
        {Control::AnchorTop | Control::AnchorBottom, {30, 10, 50, 50}},
        {Control::AnchorBottom, {30, 30, 50, 50}},
        {0, {30, 20, 50, 40}},
    };
    for (const Case& k : cases) {
        Control* panel = add({0, 0, 100, 100});
        Control* c = add({10, 10, 30, 30}, panel);
        // Anchors take effect when the parent is resized, so they are assigned before setSize.
        c->anchors.assign(k.anchors);
        panel->setSize(140, 120);
        EXPECT_EQ(c->bounds.value, k.expected) << "anchors " << k.anchors;
        // The panel is thrown away so the next case starts again from a 100 by 100 parent.
        panel->deleteChildren();
        delete panel;
    }
}

// The size of the step alone does not decide: growing from 100 by 0.004 stays silent, yet the
// smaller step of 0.002 from 99.998 up to 100 fires.
TEST_F(LayoutDrawing, ResizeTolerance) {
    Control* c = add({0, 0, 100, 10});
    int resizes = 0;
    c->resizedEvent.addHandler(new NotifyEvent::HandlerImplFunc([&resizes](void*) { ++resizes; }));
    c->setSize(100.004f, 10);
    EXPECT_EQ(resizes, 0);
    c->setSize(100.02f, 10);
    EXPECT_EQ(resizes, 1);
    // In floats 100 - 99.999 is below the bounds tolerance itself; 99.998 is
    // the closest width whose change to 100 is seen.
    c->setSize(99.998f, 10);
    // Cleared so that the count covers the last step alone, whatever the shrink to 99.998 added.
    resizes = 0;
    c->setSize(100.0f, 10);
    EXPECT_EQ(resizes, 1);
}

TEST_F(LayoutDrawing, InvalidationTravelsToTheRootClipped) {
    Bitmap target(&ui->deviceBacking);
    target.setLogicalSize(200, 100);
    settle(target);
    Control* panel = add({50, 20, 150, 80});
    settle(target);
    Control* child = add({10, 10, 30, 30}, panel);
    // Child offset plus panel offset: 10 + 50 = 60 and 10 + 20 = 30. Attaching the child is enough
    // to mark its area.
    EXPECT_EQ(root->collectedDirtyRect(), Rect(60, 30, 80, 50));
    settle(target);
    // Only the part inside the control is marked.
    child->invalidate(Rect(-100, 5, 10, 500));
    // The request is first cut to the child's 20 by 20 area, giving (0, 5, 10, 20), and then
    // shifted by (60, 30).
    EXPECT_EQ(root->collectedDirtyRect(), Rect(60, 35, 70, 50));
    settle(target);
    // Hiding repaints the former area, though the hidden control refuses invalidate.
    child->visible.assign(false);
    EXPECT_EQ(root->collectedDirtyRect(), Rect(60, 30, 80, 50));
    settle(target);
    child->invalidate();
    EXPECT_TRUE(root->collectedDirtyRect().isEmpty());
    // Moving repaints the old and the new place as one update.
    child->visible.assign(true);
    settle(target);
    child->setPosition({40, 10});
    // The union of the old place (60, 30, 80, 50) and the new one (90, 30, 110, 50), including the
    // untouched strip between them.
    EXPECT_EQ(root->collectedDirtyRect(), Rect(60, 30, 110, 50));
}

// The cover is built by walking the children in order: one that touches the current cover extends
// it, one that lies apart resets it to empty. The result thus depends on child order.
TEST_F(LayoutDrawing, OpaqueCover) {
    Control* panel = add({0, 0, 200, 100});
    auto opaqueChild = [&](Rect r) {
        Control* c = add(r, panel);
        c->opaque.assign(true);
        return c;
    };
    opaqueChild({0, 0, 50, 40});
    opaqueChild({50, 0, 100, 40}); // touches the first
    EXPECT_EQ(panel->opaqueCover(), Rect(0, 0, 100, 40));
    Control* third = opaqueChild({120, 60, 140, 80}); // apart: resets
    EXPECT_TRUE(panel->opaqueCover().isEmpty());
    // The reset drops the third; the fourth starts a new cover.
    Control* fourth = opaqueChild({140, 60, 170, 80});
    EXPECT_EQ(panel->opaqueCover(), Rect(140, 60, 170, 80));
    // One step below full opacity already disqualifies the fourth child. The walk then ends just
    // after the reset by the third, so the cover is empty.
    fourth->opacity.assign(254);
    EXPECT_TRUE(fourth->opaqueRect().isEmpty());
    EXPECT_TRUE(panel->opaqueCover().isEmpty());
    // Hidden children are skipped, so no reset happens and the joined first pair survives.
    third->visible.assign(false);
    EXPECT_EQ(panel->opaqueCover(), Rect(0, 0, 100, 40));
    panel->deleteChildren();
    // A parent below full opacity announces nothing.
    panel->opaque.assign(true);
    EXPECT_EQ(root->opaqueCover(), Rect(0, 0, 200, 100));
    panel->opacity.assign(254);
    EXPECT_TRUE(panel->opaqueRect().isEmpty());
    EXPECT_TRUE(root->opaqueCover().isEmpty());
}

// The result must remain one rectangle, so a cover is cut away only if it spans the full width or
// height and reaches an edge. Anything else leaves the rectangle as it was.
TEST_F(LayoutDrawing, SubtractCover) {
    struct Case {
        Rect r, cover, expected;
    };
    const std::vector<Case> cases = {
        {{0, 0, 10, 10}, {0, 0, 4, 10}, {4, 0, 10, 10}},     // full height from the left
        {{0, 0, 10, 10}, {6, -1, 12, 11}, {0, 0, 6, 10}},    // full height at the right
        {{0, 0, 10, 10}, {-1, 0, 11, 3}, {0, 3, 10, 10}},    // full width from the top
        {{0, 0, 10, 10}, {0, 7, 10, 10}, {0, 0, 10, 7}},     // full width at the bottom
        {{0, 0, 10, 10}, {2, 2, 5, 5}, {0, 0, 10, 10}},      // a hole: unchanged
        {{0, 0, 10, 10}, {-5, -5, 20, 20}, {10, 0, 10, 10}}, // contains: empty
        {{0, 0, 10, 10}, {}, {0, 0, 10, 10}},
    };
    for (const Case& k : cases) {
        // subtractCover changes the rectangle in place, so it works on a copy of the constant
        // case.
        Rect r = k.r;
        r.subtractCover(k.cover);
        EXPECT_EQ(r, k.expected);
    }
}

TEST_F(LayoutDrawing, DirtyRectangleAtScaleOneAndAHalfMarksDevicePixels) {
    ui->deviceBacking.setSystemScale(1.5f);
    ASSERT_FLOAT_EQ(ui->deviceBacking.scale(), 1.5f);
    Bitmap target(&ui->deviceBacking);
    target.setLogicalSize(200, 100);
    settle(target);
    // Forgets the pixels marked by settling; otherwise they could add to the single rectangle
    // counted below.
    target.markUploaded();
    root->invalidate(Rect(10.25f, 10.25f, 20.5f, 20.5f));
    root->drawDirtyRegion(&target);
    const PixelRect* rects = nullptr;
    ASSERT_EQ(target.dirtyRects(&rects), 1);
    // Scaled by 1.5 the edges are 15.375 and 30.75, expected as 16 and 31. The left and top edges
    // are thus not widened outwards to 15.
    EXPECT_EQ(rects[0], PixelRect(16, 16, 31, 31));
    EXPECT_TRUE(root->collectedDirtyRect().isEmpty());
}

TEST_F(LayoutDrawing, DrawDirtyRegionRepaintsExactlyTheCollectedRectangle) {
    root->setBounds(0, 0, 40, 30);
    Control* red = add({5, 5, 25, 25});
    red->backgroundColor.assign(Color(255, 0, 0));
    red->opaque.assign(true);
    Control* blue = add({5, 5, 15, 15}, red); // (10,10)-(20,20) in the root
    blue->backgroundColor.assign(Color(0, 0, 255));
    // Half transparent, so a correct repaint has to draw the red control beneath it again first.
    blue->opacity.assign(128);
    Bitmap target(&ui->deviceBacking);
    target.setLogicalSize(40, 30);
    settle(target);
    // A sentinel everywhere, then one change inside the blue square's row.
    const uint32_t sentinel = 0x00FF00FFu;
    // Written straight into the pixels, past the drawing calls. At scale one the bitmap has 40 by
    // 30 pixels, which the index y * 40 + x below also relies on.
    std::fill(target.pixels(), target.pixels() + 40 * 30, sentinel);
    blue->backgroundColor.assign(Color(0, 255, 0));
    const Rect dirty = root->collectedDirtyRect();
    EXPECT_EQ(dirty, Rect(10, 10, 20, 20));
    root->drawDirtyRegion(&target);

    // The same picture, layer by layer, straight onto a bitmap.
    Bitmap golden(&ui->deviceBacking);
    golden.setLogicalSize(40, 30);
    golden.fillRect(Rect(0, 0, 40, 30), Color::grey(192));
    golden.fillRect(Rect(5, 5, 25, 25), Color(255, 0, 0));
    // The colour's alpha of 128 plays the part of the blue control's opacity.
    golden.fillRect(Rect(10, 10, 20, 20), Color(0, 255, 0, 128));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint32_t got = target.pixels()[y * 40 + x];
            // The right and bottom edges must count as outside: pixel (20, 10) was not repainted
            // and still holds the sentinel, while the golden bitmap is red there.
            if (dirty.contains(Point(float(x), float(y))))
                EXPECT_EQ(got, golden.pixels()[y * 40 + x]) << x << "," << y;
            else
                EXPECT_EQ(got, sentinel) << x << "," << y;
        }
}

TEST_F(LayoutDrawing, OpaqueChildrenHideTheParentsPaint) {
    root->setBounds(0, 0, 40, 30);
    struct CountingPaint : Control {
        using Control::Control;
        void paint(Canvas* canvas) override {
            // Recorded before painting. The panel sits at the root's origin, so the numbers read
            // the same in both coordinate systems.
            clips.push_back(canvas->clip.value);
            Control::paint(canvas);
        }
        std::vector<Rect> clips;
    };
    auto* panel = new CountingPaint(ui.get());
    panel->setBounds(0, 0, 40, 30);
    panel->parent.set(root);
    panel->backgroundColor.assign(Color(0, 0, 0));
    Control* left = add({0, 0, 10, 30}, panel);
    left->opaque.assign(true);
    Bitmap target(&ui->deviceBacking);
    target.setLogicalSize(40, 30);
    panel->clips.clear();
    root->invalidate();
    root->drawDirtyRegion(&target);
    ASSERT_EQ(panel->clips.size(), 1u);
    // The left child covers columns 0 to 10 over the full height of 30, so the panel's paint
    // starts at 10.
    EXPECT_EQ(panel->clips[0], Rect(10, 0, 40, 30));
    // At opacity 254 the cover is not subtracted.
    panel->opacity.assign(254);
    panel->clips.clear();
    // No invalidate is needed here, because the opacity change has itself marked the panel.
    root->drawDirtyRegion(&target);
    ASSERT_EQ(panel->clips.size(), 1u);
    EXPECT_EQ(panel->clips[0], Rect(0, 0, 40, 30));
}

TEST_F(LayoutDrawing, EmptyBackgroundLeavesTheRootGrey) {
    Bitmap target(&ui->deviceBacking);
    target.setLogicalSize(200, 100);
    root->invalidate();
    root->drawDirtyRegion(&target);
    EXPECT_EQ(target.readPixel({100, 50}), Color::grey(192));
}

TEST_F(LayoutDrawing, IsShowing) {
    Control* panel = add({0, 0, 50, 50});
    Control* c = add({10, 10, 20, 20}, panel);
    EXPECT_TRUE(c->isShowing());
    c->setPosition({60, 10}); // outside the parent
    EXPECT_FALSE(c->isShowing());
    // Moved back inside first, so that the hidden panel is the one remaining reason not to show.
    c->setPosition({10, 10});
    panel->visible.assign(false);
    EXPECT_FALSE(c->isShowing());
}

} // namespace
