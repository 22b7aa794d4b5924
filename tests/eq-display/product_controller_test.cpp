// The product display's palette, images by name, Display Range binding,
// analyzer curves and its events.
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/fourier/analyzer.h"
#include "eq-display/analyzer/plotter.h"
#include "gui/bitmap.h"
#include "gui/color.h"
#include "product_fixture.h"

using producttest::EventCounter;
using producttest::ProductFixture;

namespace {

// Computes the expected pale colour by the HSL route, leaving hue and lightness alone, so the 16
// variants need no table of their own.
gui::Color productWithSaturation(gui::Color c, float factor) {
    gui::HslColor hsl = gui::rgbToHsl(c);
    hsl.saturation *= factor;
    return gui::hslToRgb(hsl);
}

} // namespace

// The 24 bands share eight base colours. Bands 8 to 15 repeat them at half the saturation and 16
// to 23 at a quarter, so band 17 has the hue of band 1.
TEST(ProductPalette, BandColoursAndTheirPaleVariants) {
    const gui::Color first[8] = {{53, 200, 29, 255},   {33, 137, 225, 255},  {198, 51, 229, 255},  {248, 103, 103, 255},
                                 {141, 103, 248, 255}, {225, 255, 144, 255}, {144, 222, 255, 255}, {0, 255, 168, 255}};
    for (int32_t n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(TarnController::bandColour(n), first[n]);
        EXPECT_EQ(TarnController::bandColour(n + 8), productWithSaturation(first[n], 0.5f));
        EXPECT_EQ(TarnController::bandColour(n + 16), productWithSaturation(first[n], 0.25f));
    }
    // Band 9 keeps band 1's hue and lightness at half its saturation.
    const gui::HslColor one = gui::rgbToHsl(first[0]);
    const gui::HslColor nine = gui::rgbToHsl(TarnController::bandColour(8));
    // The tolerances allow for the rounding to whole channel values on the way to RGB and back.
    EXPECT_NEAR(nine.hue, one.hue, 2.0f);
    EXPECT_NEAR(nine.lightness, one.lightness, 1.0f);
    EXPECT_NEAR(nine.saturation, one.saturation * 0.5f, 2.0f);
    EXPECT_NE(TarnController::bandColour(8), first[0]);
}

TEST(ProductPalette, DisplayColoursAndTables) {
    ProductFixture f;
    TarnController& c = f.c();
    EXPECT_EQ(c.bandFillOpacity.value, 30);
    EXPECT_EQ(c.mainCurveFillAlpha.value, 80);
    EXPECT_EQ(c.gridColor.value, gui::Color(255, 255, 255, 55));
    EXPECT_EQ(c.matchCurve.fillColor.value, gui::Color(255, 255, 255, 255));
    EXPECT_EQ(c.matchCurve.lineColor.value, gui::Color(255, 255, 255, 80));
    ASSERT_EQ(c.colourTables.size(), 1u);
    const gui::Color table[10] = {
        {255, 255, 255, 255}, {255, 65, 65, 255},   {255, 196, 53, 255},  {125, 255, 125, 255}, {90, 211, 251, 255},
        {167, 175, 180, 255}, {233, 113, 127, 255}, {243, 208, 147, 255}, {149, 235, 173, 255}, {0, 154, 211, 255}};
    // The table stores colours as packed words, so each is unpacked before the comparison. A
    // failure prints the index of the entry.
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(gui::Color::fromWord(c.colourTables[0][i]), table[i]) << i;
}

TEST(ProductImages, SlotsFilledByNameFromTheSharedList) {
    ProductFixture f;
    TarnController& c = f.c();
    // The window's default bitmap stands for an unfilled slot. Slots 2 and 3 still hold it after
    // construction.
    const gui::Bitmap* empty = f.window->defaultBitmap;
    for (int32_t slot = 0; slot < EQController::ImageSlotCount; ++slot) {
        SCOPED_TRACE(slot);
        const char* name = TarnController::kSlotImages[slot];
        if (!name) continue;
        gui::Bitmap* shared = c.sharedBitmap(name);
        ASSERT_NE(shared, nullptr);
        // Compares pointers, not contents: a slot refers to the bitmap in the shared list and does
        // not hold a copy.
        EXPECT_EQ(c.images[std::size_t(slot)].bitmap, shared);
        EXPECT_GT(shared->pixelWidth(), 0);
    }
    EXPECT_EQ(c.images[2].bitmap, empty);
    EXPECT_EQ(c.images[3].bitmap, empty);
    EXPECT_STREQ(TarnController::kSlotImages[0], "CurvePeak");
    EXPECT_STREQ(TarnController::kSlotImages[15], "ShapeEQIconsOn");
    // The list is indexed after the frame's bitmaps, in the product's order.
    EXPECT_EQ(c.sharedBitmap("CurvePeak"), f.window->bitmapList->bitmaps[33 + 28]);
    // Handle insets are measured from the handle images; derived images exist.
    EXPECT_GT(c.handleInset[0], 0.0f);
    EXPECT_GT(c.handleInset[1], 0.0f);
    EXPECT_GT(c.images[EQController::GreyHandleImage].bitmap->pixelWidth(), 0);
    EXPECT_GT(c.images[EQController::MirroredMarkerImage].bitmap->pixelWidth(), 0);
}

// The last fixture argument leaves the product's images out of the list. A name lookup then
// returns null, and the slot must keep an image of zero width rather than a null pointer, since
// painting uses the slots directly.
TEST(ProductImages, MissingNamesKeepTheEmptyImage) {
    ProductFixture f(900.0f, 480.0f, EQSketchController::MainEditor, false);
    TarnController& c = f.c();
    for (int32_t slot : {0, 1, 5, 10, 13, 14, 15}) {
        EXPECT_EQ(c.sharedBitmap(TarnController::kSlotImages[slot]), nullptr);
        EXPECT_EQ(c.images[std::size_t(slot)].bitmap->pixelWidth(), 0) << slot;
    }
    EXPECT_EQ(c.handleInset[0], 0.0f);
    // The display still paints with every slot empty.
    f.useBand(0, 1000.0f, 6.0f);
    // The pointer is moved over the display and a band is in use, so the paint below also goes
    // through the handle and readout drawing with empty images.
    f.move(gui::Point(300.0f, 200.0f));
    f.advance(100);
    gui::Bitmap target(&f.window->deviceBacking);
    target.setLogicalSize(900.0f, 480.0f);
    target.canvas->clip.assign(target.logicalRect());
    c.paint(target.canvas);
    EXPECT_EQ(target.pixelWidth(), 900);
}

TEST(ProductAnalyzers, ThreeCurvesAndTheCollisionStrip) {
    ProductFixture f;
    TarnController& c = f.c();
    // This analyzer offers two measurements for three curves, so the third curve shares the second
    // one's source.
    RealTimeFrequencyAnalyzer analyzer(2, 0, 1024, 1024);
    c.createAnalyzerPlotters(&analyzer);
    ASSERT_EQ(c.plotters.size(), 4u);
    const gui::Color lines[3] = {{255, 255, 255, 25}, {255, 255, 255, 89}, {219, 105, 105, 178}};
    const gui::Color fills[3] = {{243, 232, 246, 20}, {240, 226, 243, 20}, {223, 136, 136, 38}};
    // Fewer measurements than curves: the last one serves the rest.
    SpectrumSource* sources[3] = {analyzer.measurements[0], analyzer.measurements[1], analyzer.measurements[1]};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        SpectrumPlotter* p = c.analyzerCurve(i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->lineColor.value, lines[i]);
        EXPECT_EQ(p->fillColor.value, fills[i]);
        EXPECT_EQ(p->tickedSource(), sources[i]);
    }
    ASSERT_NE(c.collisionPlotter, nullptr);
    // The list holds pointers to the DisplayedSpectrum base. The cast gives the strip's address as
    // that base, so that both sides compare the same kind of pointer.
    EXPECT_EQ(c.plotters[3], static_cast<DisplayedSpectrum*>(c.collisionPlotter));
    EXPECT_TRUE(c.collisionPlotter->isShown());
    EXPECT_EQ(c.collisionPlotter->fillColor.value, gui::Color());

    c.setAnalyzerSpeedAndTilt(1.5f, 4.5f);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.analyzerCurve(i)->presenter.fallTime.value, 1.5f);
        EXPECT_EQ(c.analyzerCurve(i)->presenter.tilt.value, 4.5f);
    }
    // Once only.
    c.createAnalyzerPlotters(&analyzer);
    EXPECT_EQ(c.plotters.size(), 4u);
}

// The parameter holds an index into the range table, rounded to the nearest entry: 0, 1, 2 and 3
// give 3, 6, 12 and 30 dB. An override of zero or more replaces that index, and -1 hands control
// back to the parameter.
TEST(ProductDisplayRange, ParameterAndOverride) {
    ProductFixture f;
    TarnController& c = f.c();
    EXPECT_EQ(c.displayRangeParameter, &f.plugin.displayRange);
    EXPECT_EQ(c.displayRange.value, c.displayRangeTable[std::size_t(std::lround(f.plugin.displayRange.value()))]);
    EXPECT_EQ(c.animatedRange, c.displayRange.value);

    f.plugin.displayRange.setValue(0.0f, 0);
    // Writing the parameter does not go through the controller, so the test passes on the change
    // with the parameter's index.
    c.parameterChanged(f.plugin.displayRange.index);
    f.advance(300);
    EXPECT_EQ(c.displayRange.value, 3.0f);
    c.displayRangeOverride.assign(2.0f);
    EXPECT_EQ(c.displayRangeIndex(), 2.0f);
    EXPECT_EQ(c.displayRange.value, 12.0f);
    // The parameter moves while the override is active, and the range stays at 12. The new index
    // is not lost: clearing the override gives 30 without another notification.
    f.plugin.displayRange.setValue(3.0f, 0);
    c.parameterChanged(f.plugin.displayRange.index);
    EXPECT_EQ(c.displayRange.value, 12.0f);
    c.displayRangeOverride.assign(-1.0f);
    EXPECT_EQ(c.displayRange.value, 30.0f);
}

TEST(ProductDisplayRange, BuiltWithTheParameterRangeWithoutAnimation) {
    ProductFixture f;
    // Set before the second controller exists, so its first range must already be entry 1.
    // Checking animatedRange without a frame shows that the display does not zoom in from a
    // default when it opens.
    f.plugin.displayRange.setValue(1.0f, 0);
    TarnController* second = new TarnController(f.frame.get(), EQSketchController::MainEditor);
    f.place(second, gui::Rect(0, 0, 300, 200));
    EXPECT_EQ(second->displayRange.value, 6.0f);
    EXPECT_EQ(second->animatedRange, 6.0f);
}

TEST(ProductEvents, EmptySpaceClicksAndFinishedEdits) {
    ProductFixture f;
    TarnController& c = f.c();
    EventCounter empty(c.clickedEmptySpaceEvent);
    EventCounter finished(c.editFinishedEvent);
    c.clickedEmptySpace();
    EXPECT_EQ(empty.count, 1);

    // Inside an open change group of the interface no undo step is asked
    // for (the group records one); the event fires either way.
    struct Case {
        int32_t depth;
        int32_t undoSteps;
    };
    int32_t fired = 0;
    // The undo count adds up over both passes, so the case that must record nothing comes first.
    // In the other order its expected count would have to be 1.
    for (const Case& k : {Case{1, 0}, Case{0, 1}}) {
        f.frame->changeGroupDepth = k.depth;
        c.editFinished();
        // The counts are read after a heartbeat and 50 ms, so an undo step that is put off to
        // either is still seen.
        f.pumpHeartbeat();
        f.advance(50);
        EXPECT_EQ(finished.count, ++fired);
        EXPECT_EQ(f.undoSteps(), k.undoSteps) << k.depth;
    }
}

// Registration for frames follows the parent: a detached display must not stay on the list of
// things to be called, above all when it is about to be deleted.
TEST(ProductEvents, NoFramesWithoutAParent) {
    ProductFixture f;
    TarnController& c = f.c();
    c.parent.set(nullptr);
    EXPECT_FALSE(c.spectraRunning());
    EXPECT_FALSE(c.isRegisteredForFrames());
    c.parent.set(f.window->root);
    // Ties registration to spectraRunning() in both directions, so the display is neither ticked
    // for nothing nor left without frames while spectra run.
    EXPECT_TRUE(c.isRegisteredForFrames() == c.spectraRunning());
    c.parent.set(nullptr);
    delete &c; // the tree no longer owns it
}
