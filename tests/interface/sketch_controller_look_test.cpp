// What the sketching display shows: the button's place and images, the
// band curves and result fills a stroke hides, the grab mode it blocks, and
// the fades that the button and the pointer drive (fake clock).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "sketch_controller_fixture.h"

using sketchtest::kFree;
using sketchtest::SketchFixture;
using Curve = EQController::Curve;
using Style = gui::Button::Style;

namespace {

void paintButton(EQSketchController::EQSketchButton& button, gui::Bitmap& target) {
    target.setLogicalSize(button.local().width(), button.local().height());
    target.canvas->origin.assign(gui::Point());
    target.canvas->opacity.assign(255);
    target.canvas->clip.assign(target.logicalRect());
    button.paint(target.canvas);
}

// The image alone, drawn where the button draws it.
void paintImage(gui::Bitmap* image, gui::Bitmap& target, float w, float h) {
    target.setLogicalSize(w, h);
    target.canvas->origin.assign(gui::Point());
    target.canvas->opacity.assign(255);
    target.canvas->clip.assign(target.logicalRect());
    target.canvas->drawBitmap(image, gui::Rect(0, 0, w, h), gui::Point(0.0f, 0.0f), 255);
}

bool samePixels(const gui::Bitmap& a, const gui::Bitmap& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return false;
    for (int32_t y = 0; y < a.pixelHeight(); ++y)
        for (int32_t x = 0; x < a.pixelWidth(); ++x)
            if (!(a.readPixelAt(x, y) == b.readPixelAt(x, y))) return false;
    return true;
}

// A linear fade from `from` to `to` over `duration` ms, `elapsed` ms after
// it was asked for. The animator counts from its last frame and steps once a
// frame, so what it shows is at most one frame ahead or behind.
void expectFade(int32_t value, int32_t from, int32_t to, int32_t duration, int32_t elapsed) {
    auto at = [&](int32_t t) {
        const float p = std::clamp(float(t) / float(duration), 0.0f, 1.0f);
        return int32_t(float(to - from) * p + float(from));
    };
    const int32_t frame = int32_t(SketchFixture::kFrameMs) + 1;
    const int32_t a = at(elapsed - frame), b = at(elapsed + frame);
    EXPECT_GE(value, std::min(a, b)) << "at " << elapsed << " ms";
    EXPECT_LE(value, std::max(a, b)) << "at " << elapsed << " ms";
}

// Frames of 10 ms until `ms` have passed.
void wait(SketchFixture& f, int32_t ms) {
    for (; ms > 0; ms -= 10) f.advance(uint32_t(std::min(ms, 10)));
}

} // namespace

TEST(SketchLook, TheButtonSitsAboveTheBottomBarOnlyInTheMainEditor) {
    SketchFixture main;
    const gui::Rect& r = main.c().button->bounds.value;
    EXPECT_EQ(r.left, 8.0f);
    EXPECT_EQ(r.top, SketchFixture::kHeight - 73.0f);
    main.c().setBounds(0, 0, 700, 250);
    EXPECT_EQ(main.c().button->bounds.value.top, 250.0f - 73.0f);
    // The style's images give its size.
    EXPECT_EQ(r.width(), 32.0f);
    EXPECT_EQ(r.height(), 32.0f);

    SketchFixture compact(EQSketchController::CompactDisplay);
    EXPECT_EQ(compact.c().button->bounds.value.left, 0.0f);
    EXPECT_EQ(compact.c().button->bounds.value.top, 0.0f);
    compact.c().setBounds(0, 0, 700, 250);
    EXPECT_EQ(compact.c().button->bounds.value.top, 0.0f);
}

TEST(SketchLook, TheButtonDrawsItsNormalImageOffAndItsOnImageOn) {
    SketchFixture f;
    EQSketchController::EQSketchButton& button = *f.c().button;
    Style* style = button.currentStyle();
    const float w = button.local().width(), h = button.local().height();
    gui::Bitmap drawn(&f.c().userInterface->deviceBacking), expected(&f.c().userInterface->deviceBacking);

    paintButton(button, drawn);
    paintImage(style->bitmap(Style::SlotNormal), expected, w, h);
    EXPECT_TRUE(samePixels(drawn, expected));

    button.on.assign(true);
    paintButton(button, drawn);
    paintImage(style->bitmap(Style::SlotPressed), expected, w, h);
    EXPECT_TRUE(samePixels(drawn, expected));
    paintImage(style->bitmap(Style::SlotNormal), expected, w, h);
    EXPECT_FALSE(samePixels(drawn, expected));
}

TEST(SketchLook, StrokesAndTheButtonHideBandCurvesAndResultFills) {
    SketchFixture f(EQSketchController::MainEditor, 2);
    f.useBand(0, 200.0f, 4.0f);
    f.set(1).stereoPlacement.setValue(f.band(1).indexToValue(Curve::PlacementSlot, 3.0f), 0);
    f.useBand(1, 2000.0f, -4.0f);
    EQSketchController& c = f.c();
    c.fixedResultCurveCount = int32_t(c.resultCurves.size());
    EQController::ResultCurve* stereo = nullptr;
    EQController::ResultCurve* mid = nullptr;
    for (EQController::ResultCurve* curve : c.resultCurves)
        if (curve->view.value == EQController::MagnitudeView)
            (curve->placement == StereoPlacement::kStereo ? stereo : mid) = curve;
    ASSERT_NE(stereo, nullptr);
    ASSERT_NE(mid, nullptr);

    // Off: a Mid band is present, so the other curves carry the fill.
    EXPECT_TRUE(f.band(0).visible());
    EXPECT_EQ(stereo->fillAlpha(), 0);
    EXPECT_EQ(mid->fillAlpha(), 255);
    EXPECT_EQ(c.resultCurveAlpha(stereo), stereo->visibilityAlpha);

    // Armed by Auto-EQ Sketch alone nothing is hidden.
    f.hover(kFree);
    ASSERT_EQ(f.mode(), EQSketchController::SketchArmed);
    EXPECT_TRUE(f.band(0).visible());
    EXPECT_EQ(mid->fillAlpha(), 255);

    // Armed by the button, curves and fills give way.
    c.button->on.assign(true);
    EXPECT_FALSE(f.band(0).visible());
    EXPECT_EQ(mid->fillAlpha(), 0);
    EXPECT_EQ(c.resultCurveAlpha(stereo), stereo->visibilityAlpha);

    // With every band plain stereo the Stereo curve carries the fill again.
    c.button->on.assign(false);
    f.set(1).stereoPlacement.setValue(f.band(1).indexToValue(Curve::PlacementSlot, 2.0f), 0);
    c.parameterChanged(-1);
    EXPECT_EQ(stereo->fillAlpha(), 255);
}

TEST(SketchLook, DuringAStrokeEnabledBandsAreActiveAndResultCurvesVanish) {
    SketchFixture f;
    EQSketchController& c = f.c();
    c.bandsInactive.assign(true);
    c.button->on.assign(true);
    f.hover(kFree);
    f.strokeTo({200.0f, 90.0f}, {650.0f, 100.0f}, 40);
    ASSERT_EQ(f.mode(), EQSketchController::SketchRunning);
    Curve* drawn = c.lastUsedBand();
    ASSERT_NE(drawn, nullptr);
    EXPECT_TRUE(drawn->isActive()) << "bands drawn by the stroke sound while it runs";
    EXPECT_FALSE(drawn->visible());
    EXPECT_EQ(c.resultCurveAlpha(c.resultCurves.front()), 0);
    EXPECT_TRUE(c.spectraRunning());

    f.release({650.0f, 100.0f});
    EXPECT_FALSE(drawn->isActive());
    EXPECT_TRUE(drawn->visible());
}

TEST(SketchLook, TheGrabModeWaitsWhileTheButtonArmsAndEndsAutoSketch) {
    SketchFixture f;
    EQSketchController& c = f.c();
    c.button->on.assign(true);
    f.hover(kFree);
    ASSERT_EQ(f.mode(), EQSketchController::SketchArmed);
    EXPECT_FALSE(c.canEnterGrabMode(2));
    c.setGrabMode(2);
    EXPECT_EQ(c.grabMode, 0);
    EXPECT_EQ(f.mode(), EQSketchController::SketchArmed);

    c.button->on.assign(false);
    f.hover({kFree.x + 2.0f, kFree.y});
    ASSERT_EQ(f.mode(), EQSketchController::SketchArmed);
    EXPECT_TRUE(c.canEnterGrabMode(2));
    c.setGrabMode(2);
    EXPECT_EQ(c.grabMode, 2);
    EXPECT_EQ(f.mode(), EQSketchController::SketchOff);
}

TEST(SketchLook, FadesFollowTheButtonAndThePointer) {
    SketchFixture f;
    EQSketchEngine& e = f.c().engine;
    // Armed over free space with a band pending: the start hint comes in over 800 ms.
    f.hover(kFree);
    ASSERT_TRUE(e.newBandPending);
    // The jump from the corner was a fast move: the hint waits 100 ms.
    wait(f, 100);
    EXPECT_EQ(e.startHintFade.value, 0);
    wait(f, 400);
    expectFade(e.startHintFade.value, 0, 255, 800, 400);
    wait(f, 410);
    EXPECT_EQ(e.startHintFade.value, 255);
    EXPECT_EQ(e.armedFade.value, 255);
    EXPECT_EQ(e.overlayFade.value, 0);

    // The button dims the display over 250 ms; the hint leaves over 200 ms.
    f.click({f.c().button->bounds.value.left + 16.0f, f.c().button->bounds.value.top + 16.0f});
    ASSERT_TRUE(f.c().buttonOn());
    f.hover(kFree);
    wait(f, 100);
    expectFade(e.startHintFade.value, 255, 0, 200, 100);
    expectFade(e.overlayFade.value, 0, 255, 250, 100);
    wait(f, 160);
    EXPECT_EQ(e.startHintFade.value, 0);
    EXPECT_EQ(e.overlayFade.value, 255);

    // Off, away from free space: the armed look goes in 200 ms.
    f.c().button->on.assign(false);
    f.c().button->clicked();
    f.hover({450.0f, f.zeroRow()});
    ASSERT_EQ(f.mode(), EQSketchController::SketchOff);
    wait(f, 100);
    expectFade(e.armedFade.value, 255, 0, 200, 100);
    wait(f, 110);
    EXPECT_EQ(e.armedFade.value, 0);
}

TEST(SketchLook, ClickingTheButtonArmsAndDisarms) {
    SketchFixture f;
    f.useBand(2, 500.0f, 3.0f);
    f.c().currentBand.assign(2);
    eqcontrollertest::EventCounter changes(f.c().sketchModeChanged);
    const gui::Point centre(f.c().button->bounds.value.left + 16.0f, f.c().button->bounds.value.top + 16.0f);

    f.hover(centre);
    f.click(centre);
    EXPECT_TRUE(f.c().buttonOn());
    EXPECT_EQ(f.mode(), EQSketchController::SketchArmed);
    EXPECT_EQ(f.c().currentBand.value, -1);
    const int32_t afterOn = changes.count;
    EXPECT_GE(afterOn, 2); // the mode and the click

    f.click(centre);
    EXPECT_FALSE(f.c().buttonOn());
    // Over the button itself Auto-EQ Sketch has nothing to arm: a band is used.
    EXPECT_EQ(f.mode(), EQSketchController::SketchOff);
    EXPECT_GT(changes.count, afterOn);
    EXPECT_EQ(f.usedBands(), 1);
}

TEST(SketchLook, DraggingOutOfTheButtonStrokesEvenOverExistingBands) {
    SketchFixture f;
    f.useBand(2, 500.0f, 3.0f);
    const gui::Point centre(f.c().button->bounds.value.left + 16.0f, f.c().button->bounds.value.top + 16.0f);
    f.hover(centre);
    f.press(centre);
    f.move({centre.x + 3.0f, centre.y - 3.0f});
    EXPECT_EQ(f.mode(), EQSketchController::SketchOff) << "not yet a drag";
    for (int32_t i = 1; i <= 30; ++i) {
        f.advance(16);
        f.move({centre.x + 12.0f * float(i), centre.y - 6.0f * float(i)});
    }
    EXPECT_EQ(f.mode(), EQSketchController::SketchRunning);
    EXPECT_EQ(f.c().dragState, EQController::Idle);
    EXPECT_EQ(f.c().context->changeGroupDepth, 1);
    f.release({centre.x + 360.0f, centre.y - 180.0f});
    EXPECT_FALSE(f.c().buttonOn());
    EXPECT_EQ(f.c().context->changeGroupDepth, 0);
    EXPECT_TRUE(f.adapter.balanced());
}
