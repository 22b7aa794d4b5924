// The product display's two appearances and the two-stage change between
// them on the fake clock: colours leave before the geometry shrinks and the
// geometry returns before the colours; the compact layouts; the full
// display's grid alphas.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/tarn_settings.h"
#include "gui/canvas.h"
#include "gui/widgets/fade_overlay.h"
#include "product_fixture.h"

using producttest::EventCounter;
using producttest::ProductFixture;

namespace {

// Counts how often each stage of a change starts. The counters attach to the controller's events
// on construction, so a test creates this after its setup and the counts then cover just the mode
// change it goes on to make.
struct AppearanceEvents {
    explicit AppearanceEvents(TarnController& c) : chrome(c.chromeFadeStarted), insets(c.insetAnimationStarted) {}
    EventCounter chrome;
    EventCounter insets;
};

// The comparisons are exact, so this passes only while the insets have not started to move or
// after they have arrived. Calling it in the middle of a colour fade therefore proves that the
// geometry has not been touched yet.
void expectFullGeometry(TarnController& c) {
    EXPECT_EQ(c.margin.value, 16.0f);
    EXPECT_EQ(c.topInset.value, 38.0f);
    EXPECT_EQ(c.scaleHeight.value, 30.0f);
    EXPECT_EQ(c.edgeFadeWidth.value, 160.0f);
}

// The margin is passed in because it depends on the compact layout (0, 4 or 14), while the other
// values are the same for the layouts tested. The right inset is read through displayRightInset(),
// which gives 0 in compact even when rightInset itself is set.
void expectCompactGeometry(TarnController& c, float margin) {
    EXPECT_EQ(c.margin.value, margin);
    EXPECT_EQ(c.topInset.value, 0.0f);
    EXPECT_EQ(c.scaleHeight.value, 0.0f);
    EXPECT_EQ(c.displayRightInset().value, 0.0f);
    EXPECT_EQ(c.edgeFadeWidth.value, 4.0f);
}

} // namespace

// Both displays are checked straight after construction, with no call to advance(). A constructor
// that animated towards its mode would still show start values here, and the last loop would find
// an entry with an animation.
TEST(ProductAppearance, BuiltFullOrCompactWithoutAnimation) {
    ProductFixture full;
    TarnController& c = full.c();
    expectFullGeometry(c);
    EXPECT_TRUE(c.isFull());
    EXPECT_EQ(c.fullFade.value, 255);
    EXPECT_EQ(c.gainLabelColor.value, gui::Color(255, 196, 53, 255));
    EXPECT_EQ(c.scaleLabelColor.value, gui::Color(255, 255, 255, 100));
    EXPECT_EQ(c.scaleBackdropOverlap.value, 150.0f);
    EXPECT_TRUE(c.zoomEnabled.value);
    EXPECT_FALSE(c.singleClickDelay.value);
    EXPECT_EQ(c.edgeFadeOpacity.value, 200);
    EXPECT_EQ(c.valueDisplayMargins.value, gui::BasicRect<float>(12.0f, -28.0f, -50.0f, 12.0f));
    EXPECT_EQ(c.button->opacity.value, 255);

    ProductFixture compact(400.0f, 120.0f, EQSketchController::CompactDisplay);
    TarnController& k = compact.c();
    EXPECT_FALSE(k.isFull());
    EXPECT_EQ(k.fullFade.value, 0);
    expectCompactGeometry(k, 14.0f);
    EXPECT_EQ(k.gainLabelColor.value.alpha, 0);
    EXPECT_EQ(k.scaleLabelColor.value.alpha, 0);
    EXPECT_EQ(k.button->opacity.value, 0);
    EXPECT_EQ(k.scaleBackdropOverlap.value, 0.0f);
    EXPECT_FALSE(k.zoomEnabled.value);
    EXPECT_TRUE(k.singleClickDelay.value);
    EXPECT_FALSE(k.showMouseFrequency.value);
    EXPECT_EQ(k.edgeFadeOpacity.value, 255);
    EXPECT_EQ(k.backdrop, nullptr);
    ASSERT_NE(k.fadeOverlay(), nullptr);
    EXPECT_EQ(k.fadeOverlay()->fadeSize.value, 40.0f);
    EXPECT_TRUE(k.fadeOverlay()->edgeShown(gui::FadeOverlay::LeftEdge));
    EXPECT_TRUE(k.fadeOverlay()->edgeShown(gui::FadeOverlay::RightEdge));
    // Nothing animated: both states are reached without a frame.
    for (const gui::Animator::Entry& e : compact.clockAnimator->runningEntries()) EXPECT_EQ(e.animation, nullptr);
}

// The colour stage takes 300 ms and the inset stage 500 ms, and the second starts when the first
// ends. The checks fall at 150, 320, 570 and 870 ms after the mode change, so each lies clearly
// inside or past a stage.
TEST(ProductAppearance, EnteringCompactFadesColoursThenShrinks) {
    ProductFixture f;
    TarnController& c = f.c();
    AppearanceEvents events(c);
    c.controllerMode.assign(EQSketchController::CompactDisplay);
    EXPECT_EQ(events.chrome.count, 1);
    EXPECT_EQ(events.insets.count, 0);

    f.advance(150);
    EXPECT_GT(c.gainLabelColor.value.alpha, 0);
    EXPECT_LT(c.gainLabelColor.value.alpha, 255);
    expectFullGeometry(c);
    EXPECT_TRUE(c.isFull());

    // 150 + 170 = 320 ms, so the colours have finished and the insets are at most 20 ms into their
    // run. That is why topInset must still be above zero although the stage has been counted.
    f.advance(170); // past 300 ms
    EXPECT_EQ(c.gainLabelColor.value.alpha, 0);
    EXPECT_EQ(c.scaleLabelColor.value.alpha, 0);
    EXPECT_EQ(c.button->opacity.value, 0);
    EXPECT_EQ(events.insets.count, 1);
    // The display stops being full when the second stage starts, not when it ends: topInset is
    // still above zero here. During the colour fade before it, isFull() still returned true.
    EXPECT_FALSE(c.isFull());
    EXPECT_GT(c.topInset.value, 0.0f);

    f.advance(250); // halfway through the insets
    EXPECT_GT(c.topInset.value, 0.0f);
    EXPECT_LT(c.topInset.value, 38.0f);
    EXPECT_GT(c.edgeFadeWidth.value, 4.0f);
    EXPECT_LT(c.edgeFadeWidth.value, 160.0f);

    // The insets are now at least 550 ms in, past their 500 ms, so the exact end values must hold.
    // Both counts stay at 1, which shows that reaching the end does not start a stage again.
    f.advance(300);
    expectCompactGeometry(c, 14.0f);
    EXPECT_EQ(c.fullFade.value, 0);
    EXPECT_EQ(events.chrome.count, 1);
    EXPECT_EQ(events.insets.count, 1);
}

// The reverse order: the insets run first for 500 ms with the colours still at alpha 0, then the
// colours fade in for 300 ms. If both ran together, grid labels would be drawn over geometry that
// has no room for them yet.
TEST(ProductAppearance, LeavingCompactRestoresGeometryThenColours) {
    ProductFixture f(400.0f, 160.0f, EQSketchController::CompactDisplay);
    TarnController& c = f.c();
    // Layout 1 is chosen so that the later check means something: leaving compact sets the layout
    // to 4 at once, before any frame. The 300 ms let the layout's own fade end before the counters
    // are attached.
    c.layout.assign(1);
    f.advance(300);
    AppearanceEvents events(c);
    c.controllerMode.assign(EQSketchController::MainEditor);
    EXPECT_EQ(events.insets.count, 1);
    EXPECT_EQ(events.chrome.count, 0);
    EXPECT_EQ(c.layout.value, 4);

    f.advance(250);
    EXPECT_GT(c.topInset.value, 0.0f);
    EXPECT_LT(c.topInset.value, 38.0f);
    EXPECT_EQ(c.gainLabelColor.value.alpha, 0);

    // 250 + 270 = 520 ms, so the geometry is exact again and the colour stage has begun. It is at
    // most 20 ms into its 300 ms, hence the alpha below 255.
    f.advance(270); // past 500 ms
    expectFullGeometry(c);
    EXPECT_EQ(c.fullFade.value, 255);
    EXPECT_EQ(events.chrome.count, 1);
    EXPECT_LT(c.gainLabelColor.value.alpha, 255);

    f.advance(320);
    EXPECT_EQ(c.gainLabelColor.value, gui::Color(255, 196, 53, 255));
    EXPECT_EQ(c.scaleLabelColor.value, gui::Color(255, 255, 255, 100));
    EXPECT_EQ(c.button->opacity.value, 255);
    EXPECT_TRUE(c.zoomEnabled.value);
    EXPECT_EQ(c.edgeFadeOpacity.value, 200);
}

// A stage that has nothing to animate gets no frame on which to report its end, so the next one
// has to be started directly. Otherwise a zero fade time would leave the display with its colours
// gone and its geometry full.
TEST(ProductAppearance, StageWithNothingToAnimateRunsTheNextAtOnce) {
    ProductFixture f;
    TarnController& c = f.c();
    c.chromeFadeTime.assign(0);
    AppearanceEvents events(c);
    c.controllerMode.assign(EQSketchController::CompactDisplay);
    // The colours are gone at once, so the insets start in the same call.
    EXPECT_EQ(c.gainLabelColor.value.alpha, 0);
    EXPECT_EQ(events.chrome.count, 1);
    EXPECT_EQ(events.insets.count, 1);
    // The insets started inside the assign above, so 520 ms from there is enough to pass their 500
    // ms.
    f.advance(520);
    expectCompactGeometry(c, 14.0f);
}

// Turning back halfway through the colour fade must neither jump to an end value nor wait for a
// geometry stage that has no distance to cover.
TEST(ProductAppearance, ReversalContinuesFromTheCurrentValues) {
    ProductFixture f;
    TarnController& c = f.c();
    c.controllerMode.assign(EQSketchController::CompactDisplay);
    f.advance(150);
    const int32_t alphaAtReversal = c.gainLabelColor.value.alpha;
    ASSERT_GT(alphaAtReversal, 0);
    ASSERT_LT(alphaAtReversal, 255);
    // Attached after the first change, so the counts of 1 below belong to the reversal alone. The
    // inset stage is still announced although the geometry is already full, and the colour stage
    // follows in the same call.
    AppearanceEvents events(c);
    // The geometry never left, so the colours come back at once.
    c.controllerMode.assign(EQSketchController::MainEditor);
    EXPECT_EQ(events.insets.count, 1);
    EXPECT_EQ(events.chrome.count, 1);
    EXPECT_EQ(c.gainLabelColor.value.alpha, alphaAtReversal);
    // Two frames of 16 ms are enough to see the alpha rise from the captured value without
    // reaching 255. The 300 ms that follow make 332 ms, past the end of the fade.
    f.advance(32);
    EXPECT_GT(c.gainLabelColor.value.alpha, alphaAtReversal);
    EXPECT_LT(c.gainLabelColor.value.alpha, 255);
    f.advance(300);
    EXPECT_EQ(c.gainLabelColor.value.alpha, 255);
    expectFullGeometry(c);
    EXPECT_TRUE(c.isFull());
}

// Each layout sets the margin and two separate fades, one for the bands and one for the result
// curves. Layout 1 is the case that tells them apart: result curves at 255 with bands at 0.
TEST(ProductAppearance, CompactLayoutsChooseWhatIsShown) {
    ProductFixture f(400.0f, 120.0f, EQSketchController::CompactDisplay);
    TarnController& c = f.c();
    struct Case {
        int32_t layout;
        float margin;
        int32_t bandFade;
        int32_t resultFade;
    };
    // Layout 0 comes first and again last, so hiding is also tested from a state in which both
    // fades are at 255. The 250 ms wait in each pass lets the previous layout's fades end.
    for (const Case& k : {Case{0, 0.0f, 0, 0}, Case{1, 4.0f, 0, 255}, Case{2, 14.0f, 255, 255},
                          Case{4, 14.0f, 255, 255}, Case{0, 0.0f, 0, 0}}) {
        SCOPED_TRACE(k.layout);
        c.layout.assign(k.layout);
        f.advance(250);
        EXPECT_EQ(c.margin.value, k.margin);
        EXPECT_EQ(c.bandFade.value, k.bandFade);
        EXPECT_EQ(c.resultFade.value, k.resultFade);
    }
    // Without animation the layout applies at once.
    c.animateMode.assign(0);
    // The loop left layout 0 with everything at 0, so these values can come only from this assign.
    // No advance() follows, because animateMode 0 must not need a frame.
    c.layout.assign(1);
    EXPECT_EQ(c.margin.value, 4.0f);
    EXPECT_EQ(c.resultFade.value, 255);
    EXPECT_EQ(c.bandFade.value, 0);
}

// On the full display the overlay's right edge exists to cover the reserved strip: it is shown for
// an inset of 120 and hidden again at 0. The compact display shows both edges without any inset
// and ignores the value.
TEST(ProductAppearance, RightInsetKeepsTheFullDisplayFree) {
    ProductFixture f;
    TarnController& c = f.c();
    c.rightInset.assign(120.0f);
    EXPECT_EQ(c.displayRightInset().value, 120.0f);
    EXPECT_EQ(c.fadeOverlay()->fadeSize.value, 144.0f);
    EXPECT_TRUE(c.fadeOverlay()->edgeShown(gui::FadeOverlay::RightEdge));
    c.rightInset.assign(0.0f);
    EXPECT_FALSE(c.fadeOverlay()->edgeShown(gui::FadeOverlay::RightEdge));

    ProductFixture compact(400.0f, 120.0f, EQSketchController::CompactDisplay);
    compact.c().rightInset.assign(120.0f);
    EXPECT_EQ(compact.c().displayRightInset().value, 0.0f);
    compact.c().compactTint.assign(gui::Color(10, 20, 30, 255));
    EXPECT_EQ(compact.c().fadeOverlay()->color.value, gui::Color(10, 20, 30, 255));
}

// The sign of the gain has to match the side of the zero line, with y growing downwards: 6 dB is
// tested above it and -6 dB below. Halfway to the edge the alpha is 53, about half of the ceiling
// of 107, and at the edge it is 0.
TEST(ProductGrid, GainLinesFadeTowardsTheEdgesAndLeaveInCompact) {
    ProductFixture f;
    TarnController& c = f.c();
    const float zero = c.gainToY(0.0f);
    const float h = c.height.get();
    EXPECT_EQ(c.gainGridAlpha(0.0f, zero), 255);
    EXPECT_EQ(c.gainGridAlpha(6.0f, zero * 0.5f), 53);
    EXPECT_EQ(c.gainGridAlpha(6.0f, 0.0f), 0);
    EXPECT_EQ(c.gainGridAlpha(-6.0f, h), 0);
    EXPECT_EQ(c.gainGridAlpha(-6.0f, zero + (h - zero) * 0.5f), 53);
    // Samples the whole height in 7 pixel steps for lines other than 0 dB. The zero line is left
    // out of this limit because it is drawn at 255.
    for (float y = 0.0f; y <= h; y += 7.0f) EXPECT_LE(c.gainGridAlpha(y < zero ? 1.0f : -1.0f, y), 107);

    ProductFixture compact(400.0f, 120.0f, EQSketchController::CompactDisplay);
    TarnController& k = compact.c();
    // In compact the zero line follows the band fade while the other gain lines are gone
    // altogether. Layout 1 takes the bands to 0, so the zero line has to leave with them.
    EXPECT_EQ(k.gainGridAlpha(6.0f, k.gainToY(0.0f) * 0.5f), 0);
    EXPECT_EQ(k.gainGridAlpha(0.0f, k.gainToY(0.0f)), 255); // bands still shown
    k.layout.assign(1);
    compact.advance(250);
    EXPECT_EQ(k.gainGridAlpha(0.0f, k.gainToY(0.0f)), 0);
}

TEST(ProductGrid, AnalyzerLinesStayFaint) {
    ProductFixture f;
    TarnController& c = f.c();
    const float h = c.height.get();
    int32_t brightest = 0;
    // Steps of one pixel make sure the plateau is sampled. There the edge ramp has reached 255,
    // and 255 / 6 = 42.5 is cut to 42.
    for (float y = 0.0f; y <= h; y += 1.0f) brightest = std::max(brightest, c.spectrumGridAlpha(y));
    EXPECT_EQ(brightest, 42);
    EXPECT_EQ(c.spectrumGridAlpha(h * 0.5f), 42);
    // 80 px from the top: round(81 x 255 / 160) = 129, / 6 = 21.
    EXPECT_EQ(c.spectrumGridAlpha(80.0f), 21);

    ProductFixture compact(400.0f, 120.0f, EQSketchController::CompactDisplay);
    EXPECT_EQ(compact.c().spectrumGridAlpha(60.0f), 0);
}

// The lines at 100, 1000 and 10000 Hz keep the full edge-fade opacity, while others are scaled by
// 0.35: 200 x 0.35 = 70. Both kinds also lose strength near the sides.
TEST(ProductGrid, FrequencyLinesDecadesFullOthersDimmed) {
    ProductFixture f;
    TarnController& c = f.c();
    const float mid = c.width.get() * 0.5f;
    // Full strength at the edge-fade opacity 200 away from the edges.
    EXPECT_EQ(c.edgeFadeAlpha(1000, mid), 200);
    EXPECT_EQ(c.edgeFadeAlpha(100, mid), 200);
    EXPECT_EQ(c.edgeFadeAlpha(10000, mid), 200);
    EXPECT_EQ(c.edgeFadeAlpha(200, mid), 70);
    EXPECT_EQ(c.edgeFadeAlpha(15, mid), 70);
    // 40 px in: round(41 x 255 / 160) = 65; 200 x 65 / 255 = 51; x 0.35 = 17.85.
    EXPECT_EQ(c.edgeFadeAlpha(1000, 40.0f), 51);
    EXPECT_EQ(c.edgeFadeAlpha(300, 40.0f), 18);
}

// A dimmed line gains strength with the readout's alpha and with nearness to the pointer. At a
// readout of 255 and 50 px the factor is 0.35 + 0.5 x 0.65 = 0.675, which gives 200 x 0.675 = 135.
TEST(ProductGrid, FrequencyLinesBrightenNearThePointer) {
    ProductFixture f;
    TarnController& c = f.c();
    f.move(gui::Point(450.0f, 200.0f));
    f.advance(400);
    const int32_t readout = c.readoutAlpha();
    ASSERT_GT(readout, 0);
    const float x = c.mouseReadoutX();
    // 50 px from the pointer: f = 0.35 + 0.5 x R x 0.0025490196.
    const float factor = 0.35f + 0.5f * float(readout) * 0.0025490196f;
    EXPECT_EQ(c.edgeFadeAlpha(200, x + 50.0f), int32_t(std::lround(200.0f * factor)));
    // At 150 px nothing of the brightening is left, so the line is back at 200 x 0.35 = 70. A
    // decade line right under the pointer stays at 200, as it was not dimmed to begin with.
    EXPECT_EQ(c.edgeFadeAlpha(200, x + 150.0f), 70);
    EXPECT_EQ(c.edgeFadeAlpha(1000, x), 200);
}

TEST(ProductAppearance, MouseFrequencyFollowsTheSharedSetting) {
    ProductFixture f;
    EXPECT_TRUE(f.c().showMouseFrequency.value);
    TarnPlugin::TarnSharedSettings* shared = TarnPlugin::tarnSharedSettings();
    ASSERT_NE(shared, nullptr);
    // Changed before the second controller is built, since that is when it takes the value.
    shared->showMouseFrequency.assign(false);
    auto* second =
        f.place(new TarnController(f.frame.get(), EQSketchController::MainEditor), gui::Rect(0, 0, 600, 300));
    EXPECT_FALSE(second->showMouseFrequency.value);
    shared->showMouseFrequency.assign(true);
    // Compact turns the mouse frequency off by itself, so returning to the full display has to
    // read the shared setting again. Each wait of 900 ms covers both stages, 300 + 500 = 800 ms.
    second->controllerMode.assign(EQSketchController::CompactDisplay);
    f.advance(900);
    second->controllerMode.assign(EQSketchController::MainEditor);
    f.advance(900);
    EXPECT_TRUE(second->showMouseFrequency.value);
}

TEST(ProductGrid, ExtraLineAtFifteenHertz) {
    ProductFixture f;
    TarnController& c = f.c();
    // Lowers the left end of the axis to 10 Hz so that 15 Hz lies inside the display.
    c.minFrequency.assign(FrequencyDisplay::frequencyFromHz(10.0));
    f.advance(16);
    producttest::RecordingCanvas recorder(&f.window->deviceBacking);
    gui::Canvas canvas(&recorder);
    // The test calls paint() itself, so it also has to set the clip and the opacity that the
    // drawing depends on.
    canvas.clip.assign(c.local());
    canvas.opacity.assign(255);
    c.paint(&canvas);
    const float x = c.xForFrequency(FrequencyDisplay::frequencyFromHz(15.0));
    int32_t lines = 0;
    for (const auto& draw : recorder.bitmaps)
        if (draw.source == static_cast<gui::IBitmap*>(c.verticalGridLineBitmap()) && draw.destination.left == x) {
            ++lines;
            EXPECT_EQ(draw.alpha, c.edgeFadeAlpha(15, x));
        }
    // Exactly one match is required: none would mean the extra line is missing, and two would mean
    // it is drawn twice and looks brighter than its alpha.
    EXPECT_EQ(lines, 1);
}
