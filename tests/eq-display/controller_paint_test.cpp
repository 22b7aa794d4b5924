// Whole-display paints: degenerate sizes, range ends and gain scales give
// finite rows; a steady display recomputes and allocates nothing; handle
// images are tinted per band and again after a colour or scale change; the
// derived images, the first opacities and the MIDI-learn content area.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "controller_fixture.h"
#include "fixed_level.h"
#include "dsp/vector_kernels.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/band_drawing.h"
#include "eq-display/controller/result_curve.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/pixels.h"
#include "plugin-ui/abstract_midi_learn_controller.h"
#include "support/alloc_counter.h"

using eqcontrollertest::ControllerFixture;
using Curve = EQController::Curve;

using eqcontrollertest::FixedLevel;

namespace {

// Every band shape at the ends of its ranges.
struct Setting {
    int32_t shape;
    float log2f; // beyond the visible axis at both ends, and inside
    float gain, range;
    bool qAtMaximum, steepest;
};

void apply(ControllerFixture& f, int32_t b, const Setting& s) {
    EQParameterSet& p = f.set(b);
    p.used.setValue(1.0f, 0);
    p.shape.setValue(f.band(b).indexToValue(Curve::ShapeSlot, float(s.shape)), 0);
    p.frequency.setValue(s.log2f, 0);
    p.gain.setValue(s.gain, 0);
    p.dynamicRange.setValue(s.range, 0);
    p.q.setValue(s.qAtMaximum ? p.q.maximum() : p.q.minimum(), 0);
    p.slope.setValue(s.steepest ? p.slope.maximum() : p.slope.minimum(), 0);
}

void paintInto(EQController& c, gui::Bitmap& target, float w, float h) {
    target.setLogicalSize(std::max(w, 1.0f), std::max(h, 1.0f));
    gui::Canvas* canvas = target.canvas;
    canvas->origin.assign(gui::Point());
    canvas->opacity.assign(255);
    canvas->clip.assign(target.logicalRect());
    c.paint(canvas);
}

// Stands for the frame's MIDI-learn overlay: its presence is what counts.
struct LearnOverlay : AbstractMidiLearnController {
    using AbstractMidiLearnController::AbstractMidiLearnController;
    void holdPopups() override {}
    void refreshSelection() override {}
    void controllerMapChanged() override {}
    void refreshBadges() override {}
    void releasePopups() override {}
};

} // namespace

TEST(EQControllerPaint, DegenerateSizesRangeEndsAndGainScalesStayFinite) {
    const int32_t shapes[] = {0, 2, 3, 5, 6, 7, 8, 10, 11, 12};
    for (float side : {0.0f, 1.0f, 3.0f, 257.0f})
        for (float scale : {0.0f, 1.0f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << side << " px, gain scale " << scale);
            ControllerFixture f(side, side);
            f.controller->gainScale.set(scale);
            // 20 bands: every shape, once with the lowest Q, gentlest slope and
            // frequency and gain below the axis, once with everything at the top.
            for (int32_t i = 0; i < 20; ++i) {
                const bool top = i >= 10;
                apply(f, i, {shapes[i % 10], top ? 17.0f : 0.0f, top ? 30.0f : -30.0f, top ? 30.0f : -30.0f, top, top});
            }
            // A Left band adds a second result curve; an All Pass a phase curve.
            f.set(20).used.setValue(1.0f, 0);
            f.set(20).stereoPlacement.setValue(0.0f, 0);
            f.controller->parameterChanged(-1);
            gui::Bitmap target(&f.window->deviceBacking);
            paintInto(*f.controller, target, side, side);
            f.advance(500);
            paintInto(*f.controller, target, side, side);

            const int32_t columns = band_drawing::columnBufferSize(int32_t(side));
            for (Curve* band : f.controller->bands) {
                if (band->enableState() == Curve::Unused) continue;
                ASSERT_EQ(band->magnitude.size, columns) << band->bandIndex;
                ASSERT_EQ(band->magnitude.size % 4, 0);
                EXPECT_TRUE(allFinite(band->magnitude.data, band->magnitude.size)) << band->bandIndex;
                EXPECT_TRUE(allFinite(band->graph.buffer.data, band->graph.buffer.size)) << band->bandIndex;
                EXPECT_TRUE(allFinite(band->dynamicGraph.buffer.data, band->dynamicGraph.buffer.size));
                EXPECT_TRUE(std::isfinite(band->handle.x) && std::isfinite(band->handle.y)) << band->bandIndex;
            }
            ASSERT_GE(f.controller->resultCurves.size(), 3u);
            for (EQController::ResultCurve* curve : f.controller->resultCurves)
                EXPECT_TRUE(allFinite(curve->graph.buffer.data, curve->graph.buffer.size)) << curve->index;
        }
}

TEST(EQControllerPaint, ASteadyDisplayRecomputesAndAllocatesNothing) {
    ControllerFixture f(1350.0f, 690.0f);
    std::vector<FixedLevel> levels(24);
    for (int32_t b = 0; b < 24; ++b) {
        f.set(b).used.setValue(1.0f, 0);
        f.set(b).frequency.setValue(4.5f + float(b) * 0.4f, 0);
        f.set(b).gain.setValue(6.0f, 0);
        f.set(b).dynamicRange.setValue(-6.0f, 0); // dynamic bands follow their live gain
        f.band(b).dynamicGainSource = &levels[std::size_t(b)];
    }
    f.controller->parameterChanged(-1);
    for (int32_t b : {3, 9, 15, 21}) f.band(b).selected.set(true);
    gui::Bitmap target(&f.window->deviceBacking);
    paintInto(*f.controller, target, 1350.0f, 690.0f);
    for (int32_t i = 0; i < 40; ++i) f.advance(16);
    paintInto(*f.controller, target, 1350.0f, 690.0f);
    const std::vector<float> columns(f.controller->columnFrequencies.data,
                                     f.controller->columnFrequencies.data + f.controller->columnFrequencies.size);

    const int32_t computed = f.controller->responseComputations;
    {
        testsupport::AllocationScope scope;
        for (int32_t i = 0; i < 3; ++i) {
            f.controller->tick(); // polls the 24 dynamic-gain sources
            paintInto(*f.controller, target, 1350.0f, 690.0f);
        }
        EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_EQ(f.controller->responseComputations, computed);
    // A band change recomputes that band's responses only (a dynamic band
    // has two: at gain + range and static); the columns stay.
    f.band(5).setParameter(Curve::GainSlot, 3.0f, Curve::NoGesture);
    paintInto(*f.controller, target, 1350.0f, 690.0f);
    EXPECT_EQ(f.controller->responseComputations, computed + 2);
    EXPECT_EQ(
        std::vector<float>(f.controller->columnFrequencies.data, f.controller->columnFrequencies.data + columns.size()),
        columns);
    // A live dynamic gain on one band recomputes that band.
    levels[7].value = -3.0f;
    f.controller->tick();
    paintInto(*f.controller, target, 1350.0f, 690.0f);
    EXPECT_EQ(f.controller->responseComputations, computed + 3);
    // Only the axis or the size changes the columns.
    f.controller->maxFrequency.set(14.0f);
    EXPECT_NE(f.controller->columnFrequencies.data[10], columns[10]);
}

TEST(EQControllerPaint, HandleImagesAreTintedCopiesRenewedAfterColourAndScale) {
    ControllerFixture f;
    EQController& c = *f.controller;
    c.handleColorizeMode.assign(2);
    // Slots 0 to 4 hold different greys so that each copy shows its source.
    for (int32_t slot = 0; slot < 5; ++slot) {
        gui::BitmapHolder& h = c.images[std::size_t(slot)];
        auto* image = new gui::Bitmap(&c.userInterface->deviceBacking);
        h.bitmap = image;
        h.owned = true;
        image->setLogicalSize(3.0f, 3.0f);
        const auto g = uint8_t(40 + 50 * slot);
        for (int32_t i = 0; i < image->pixelWidth() * image->pixelHeight(); ++i)
            image->pixels()[i] = gui::colorToPixel(gui::Color(g, g, g, 255));
    }
    Curve& band = f.band(0);
    f.useBand(0, 1000.0f, 0.0f);
    auto expectTintedTo = [&](gui::Color colour) {
        band.tintHandleImages();
        for (int32_t slot = 0; slot < 5; ++slot) {
            gui::Bitmap expected(&c.userInterface->deviceBacking);
            expected.recolorFrom(*c.images[std::size_t(slot)].bitmap, colour, 2, gui::Color());
            const gui::Bitmap* copy = band.handleImages[std::size_t(slot)];
            ASSERT_EQ(copy->pixelWidth(), expected.pixelWidth()) << slot;
            ASSERT_EQ(copy->pixelHeight(), expected.pixelHeight()) << slot;
            for (int32_t i = 0; i < expected.pixelWidth() * expected.pixelHeight(); ++i)
                ASSERT_EQ(copy->pixels()[i], expected.pixels()[i]) << slot;
        }
    };
    band.colour.assign(gui::Color(200, 60, 20, 255));
    expectTintedTo(gui::Color(200, 60, 20, 255));
    band.colour.assign(gui::Color(20, 90, 250, 255));
    EXPECT_FALSE(band.handleImagesTinted);
    expectTintedTo(gui::Color(20, 90, 250, 255));

    // A new scale: the sources are re-drawn at it and the copies follow.
    f.window->deviceBacking.setSystemScale(2.0f);
    EXPECT_FALSE(band.handleImagesTinted);
    for (int32_t slot = 0; slot < 5; ++slot) {
        gui::Bitmap* image = c.images[std::size_t(slot)].bitmap;
        image->setLogicalSize(3.0f, 3.0f);
        for (int32_t i = 0; i < image->pixelWidth() * image->pixelHeight(); ++i)
            image->pixels()[i] = gui::colorToPixel(gui::Color(90, 90, 90, 200));
    }
    expectTintedTo(gui::Color(20, 90, 250, 255));
    EXPECT_EQ(band.handleImages[0]->pixelWidth(), 6);
}

TEST(EQControllerPaint, GreyHandleCopyFirstOpacitiesAndMidiLearnArea) {
    ControllerFixture f;
    EQController& c = *f.controller;
    // Slot 4 is slot 0 in grey.
    gui::BitmapHolder& h = c.images[EQController::HandleImage];
    auto* image = new gui::Bitmap(&c.userInterface->deviceBacking);
    h.bitmap = image;
    h.owned = true;
    image->setLogicalSize(2.0f, 1.0f);
    image->pixels()[0] = gui::colorToPixel(gui::Color(255, 255, 255, 255));
    image->pixels()[1] = gui::colorToPixel(gui::Color(255, 0, 0, 128));
    c.updateDerivedImages(0);
    const gui::Bitmap* grey = c.images[EQController::GreyHandleImage].bitmap;
    ASSERT_EQ(grey->pixelWidth(), 2);
    EXPECT_EQ(grey->pixels()[0], gui::colorToPixel(gui::Color(120, 120, 120, 255)));
    EXPECT_EQ(grey->pixels()[1], gui::colorToPixel(gui::Color(120, 0, 0, 128)));

    // The first parameter update takes each curve's target opacity at once.
    eqcontrollertest::ControllerKit kit;
    auto* fresh = kit.place(new EQController(kit.frame.get()), gui::Rect(0, 0, 300, 200));
    fresh->rebuildResultCurves();
    ASSERT_EQ(fresh->resultCurves.size(), 1u);
    EQController::ResultCurve* curve = fresh->resultCurves[0];
    curve->visibilityAlpha = 0;
    curve->targetAlpha = 180;
    fresh->parameterChanged(-1);
    EXPECT_EQ(curve->visibilityAlpha, 180);
    // Later changes animate.
    curve->targetAlpha = 40;
    fresh->parameterChanged(-1);
    gui::Bitmap target(&kit.window->deviceBacking);
    paintInto(*fresh, target, 300.0f, 200.0f);
    EXPECT_EQ(curve->visibilityAlpha, 180);
    kit.advance(450);
    EXPECT_EQ(curve->visibilityAlpha, 40);

    // During MIDI learn the content ends at the lowest gain row.
    EXPECT_EQ(c.contentRect(), c.local());
    LearnOverlay overlay(c.userInterface, nullptr);
    f.frame->midiLearnController = &overlay;
    EXPECT_EQ(c.contentRect().bottom, c.gainToY(-c.animatedRange));
    EXPECT_LT(c.contentRect().bottom, c.local().bottom);
    EXPECT_EQ(c.contentRect().top, c.local().top);
    f.frame->midiLearnController = nullptr;
}
