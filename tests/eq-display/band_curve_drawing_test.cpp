// Band curves drawn on a controller: handle rows, responses computed only
// when stale, the All Pass line, alphas handed to the renderer, tinted handle
// images and the band-number label.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "eq-display/controller/band_drawing.h"
#include "controller_fixture.h"
#include "fixed_level.h"
#include "eq-display/controller/band_curve.h"
#include "support/alloc_counter.h"

using namespace band_drawing;

using eqcontrollertest::FixedLevel;

namespace {

using Curve = EQController::Curve;

// A controller of 600 x 300 over the kit's plug-in, with curves bound to its bands.
struct CurveKit : eqcontrollertest::ControllerKit {
    CurveKit() {
        controller = place(new EQController(frame.get()), gui::Rect(0, 0, 600, 300));
        // The range and its animated copy are both set, so rows for 30 dB do not depend on any
        // animation frames being run.
        controller->displayRange.set(30.0f);
        controller->animatedRange = 30.0f;
    }
    Curve* addCurve() {
        auto* c = new Curve(controller);
        // Read before addBand grows the list, so the first curve binds to plug-in band 0, the
        // second to band 1. The plug-in must have a band left for each curve added.
        const int32_t band = int32_t(controller->bands.size());
        for (int32_t slot = 0; slot < Curve::kSlotCount; ++slot)
            c->bindSlot(slot, eqcontrollertest::slotParameter(plugin.bands[band], slot));
        controller->addBand(c);
        return c;
    }
    void set(Curve* c, int32_t shape, float log2f, float gain, float range = 0.0f) {
        c->setParameter(Curve::UsedSlot, 1.0f, 0);
        // The slot stores a position in the Shape list, not the shape code, so the code is
        // converted first. Frequencies are log2 of Hz: 10 is 1024 Hz.
        c->setParameter(Curve::ShapeSlot, c->indexToValue(Curve::ShapeSlot, float(shape)), 0);
        c->setParameter(Curve::FrequencySlot, log2f, 0);
        c->setParameter(Curve::GainSlot, gain, 0);
        c->setParameter(Curve::DynamicRangeSlot, range, 0);
    }
    // Fills, then handles, as the controller paints them, into a software bitmap.
    void paint(Curve& c) {
        // At least 1 x 1, because the tiny-display test gives the controller a side of 0. The clip
        // below keeps the real size and is then empty.
        bitmap.setLogicalSize(std::max(controller->width.get(), 1.0f), std::max(controller->height.get(), 1.0f));
        gui::Canvas canvas(&bitmap);
        canvas.clip.set(gui::Rect(0, 0, controller->width.get(), controller->height.get()));
        c.drawFill(&canvas);
        c.drawHandle(&canvas);
    }
    // Snapped to device pixels like the handles themselves, which lets the tests compare rows with
    // EXPECT_EQ.
    float row(float dB) const { return controller->userInterface->deviceBacking.snap(controller->gainToY(dB)); }
    EQController* controller = nullptr;
    gui::Bitmap bitmap{&window->deviceBacking};
};

} // namespace

TEST(BandCurveDrawing, HandlesSitAtTheirShapesRows) {
    struct Case {
        int32_t shape;
        float gain, range, handleDb, dynamicsDb;
    };
    // A low shelf's handle sits at half its gain, a bell's and a tilt shelf's at the full gain.
    // The dynamics handle adds the range first: the shelf at 6 with range -8 gives (6 - 8) / 2 =
    // -1, the bell 6 - 8 = -2. The last bell would reach 25 + 10 = 35 and stops at the 30 dB edge.
    const Case cases[] = {
        {Shape::LowShelf, -6.0f, 0.0f, -3.0f, -3.0f}, {Shape::Bell, 6.0f, -8.0f, 6.0f, -2.0f},
        {Shape::LowShelf, 6.0f, -8.0f, 3.0f, -1.0f},  {Shape::TiltShelf, 4.0f, 0.0f, 4.0f, 4.0f},
        {Shape::Bell, 25.0f, 10.0f, 25.0f, 30.0f},
    };
    CurveKit kit;
    Curve* c = kit.addCurve();
    for (const Case& k : cases) {
        kit.set(c, k.shape, 10.0f, k.gain, k.range);
        // One curve serves all cases, so its rows must be refreshed after each change before they
        // are read.
        c->updateGraph();
        EXPECT_EQ(c->handle.y, kit.row(k.handleDb)) << k.shape << " " << k.gain;
        EXPECT_EQ(c->dynamicsHandle.y, kit.row(k.dynamicsDb)) << k.shape << " " << k.gain;
        EXPECT_EQ(c->handle.x, kit.controller->userInterface->deviceBacking.snap(kit.controller->xForFrequency(10.0f)));
    }
    // A point 12 px from the handle and 8 px from the dynamics handle hits it.
    kit.set(c, Shape::Bell, 10.0f, 6.0f, -8.0f);
    c->updateGraph();
    ASSERT_TRUE(c->dynamicsShown);
    const gui::Point d = c->dynamicsHandle;
    // Rows grow downwards, so the lower dynamics gain has the larger y. The gap keeps the points
    // tested below closer to the dynamics handle than to the main one.
    ASSERT_GT(d.y - c->handle.y, 20.0f);
    EXPECT_TRUE(c->hitsDynamicsHandle(gui::Point(d.x, d.y - 8.0f)));
    EXPECT_FALSE(c->hitsDynamicsHandle(gui::Point(d.x, d.y - 11.0f)));
    // With no range there is no dynamics handle, so even its former centre misses, without another
    // updateGraph.
    c->setParameter(Curve::DynamicRangeSlot, 0.0f, 0);
    EXPECT_FALSE(c->hitsDynamicsHandle(d));
}

TEST(BandCurveDrawing, ResponsesFollowTheBandAndAreComputedOnlyWhenStale) {
    CurveKit kit;
    Curve* c = kit.addCurve();
    kit.set(c, Shape::Bell, 10.3f, 12.0f);
    // The highest Q gives the narrowest bell, so a response centred beside the handle's column
    // would read visibly low there.
    c->setParameter(Curve::QSlot, c->parameters[Curve::QSlot]->maximum(), 0);
    c->updateGraph();
    const int32_t w = int32_t(kit.controller->width.get());
    ASSERT_EQ(c->magnitude.size, band_drawing::columnBufferSize(w));
    // The response is centred on the snapped handle column.
    const int32_t centre = int32_t(std::lround(c->handle.x));
    // The gain is read back from the snapped handle row.
    const float shown = c->yToGain(c->staticGainY);
    // Snapping moves a row by less than 0.7 px.
    EXPECT_NEAR(shown, 12.0f, 0.7f * 30.0f / kit.controller->gainPlotHalfHeight());
    // Column x is stored at index x + 2: the buffer holds w + 4 values, two of them before column
    // 0 and two after the last column.
    EXPECT_NEAR(c->magnitude.data[centre + 2], shown, 12.0f * 4e-6f);
    EXPECT_FLOAT_EQ(c->graph.valueAt(float(centre)), kit.controller->gainToY(c->magnitude.data[centre + 2]));

    // A steady display recomputes nothing and allocates nothing; polling an
    // unchanged dynamic gain neither.
    // Only a dynamic band follows its live gain.
    FixedLevel level;
    // The curve holds a pointer to this local, which must outlive every updateDynamicGain call.
    c->dynamicGainSource = &level;
    c->setParameter(Curve::DynamicRangeSlot, -6.0f, 0);
    c->updateGraph();
    // Taken after the range change has been worked off, so the count moves only for what follows.
    const int32_t computed = kit.controller->responseComputations;
    {
        testsupport::AllocationScope scope;
        for (int i = 0; i < 3; ++i) {
            c->updateDynamicGain();
            c->updateGraph();
        }
        EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_EQ(kit.controller->responseComputations, computed);

    // A live dynamic gain moves the magnitude, not the drawn rows.
    std::vector<float> rows(c->graph.buffer.data, c->graph.buffer.data + w + 4);
    level.value = -4.0f;
    c->updateDynamicGain();
    c->updateGraph();
    // One change of the live gain costs exactly one computation.
    EXPECT_EQ(kit.controller->responseComputations, computed + 1);
    // The live gain adds to the static one: about 12 - 4 = 8 dB at the centre.
    EXPECT_NEAR(c->magnitude.data[centre + 2], shown - 4.0f, 12.0f * 4e-6f);
    for (int32_t i = 0; i < w + 4; ++i) ASSERT_EQ(c->graph.buffer.data[i], rows[size_t(i)]) << i;

    // A parameter change makes it stale again.
    c->setParameter(Curve::GainSlot, 6.0f, 0);
    c->updateGraph();
    // Only growth is required here; how many computations a gain change takes is left open.
    EXPECT_GT(kit.controller->responseComputations, computed + 1);
}

TEST(BandCurveDrawing, AllPassLineCoversTheGainArea) {
    CurveKit kit;
    Curve* c = kit.addCurve();
    kit.set(c, Shape::AllPass, 10.0f, 0.0f);
    // An all-pass filter has a flat magnitude, so the line is not a gain curve. At the steepest
    // slope it has to reach both ends of the gain area.
    c->setParameter(Curve::SlopeSlot, c->parameters[Curve::SlopeSlot]->maximum(), 0);
    c->updateGraph();
    const int32_t w = int32_t(kit.controller->width.get());
    const float top = kit.controller->gainToY(30.0f), bottom = kit.controller->gainToY(-30.0f);
    // Seeded the wrong way round so that the first value replaces both. The smallest y is the top
    // row, hence lo is compared with top.
    float lo = 1e9f, hi = -1e9f;
    for (int32_t i = 0; i < w + 4; ++i) {
        lo = std::min(lo, c->graph.buffer.data[i]);
        hi = std::max(hi, c->graph.buffer.data[i]);
    }
    EXPECT_NEAR(lo, top, 1e-3f);
    EXPECT_NEAR(hi, bottom, 1e-3f);
    // The address is compared: the magnitude keeps its own buffer, apart from the line drawn for
    // the shape.
    EXPECT_EQ(c->graphFor(-1), &c->magnitude);
}

TEST(BandCurveDrawing, TinyDisplaysAndRangeEndsStayFinite) {
    for (float side : {0.0f, 1.0f, 3.0f}) {
        CurveKit kit;
        // Resized before the curve is added and computed. Even at side 0 the buffers have 4
        // entries, which the loop below checks.
        kit.controller->setBounds(0, 0, side, side);
        Curve* c = kit.addCurve();
        // From 2^-5, about 0.03 Hz, to 2^30, about 1 GHz, with 16 Hz and 16384 Hz between. Gain
        // and range sit at opposite ends, 30 and -30 dB.
        for (float f : {-5.0f, 4.0f, 14.0f, 30.0f}) {
            kit.set(c, Shape::Bell, f, 30.0f, -30.0f);
            c->updateGraph();
            for (int32_t i = 0; i < int32_t(side) + 4; ++i) {
                ASSERT_TRUE(std::isfinite(c->magnitude.data[i])) << side << " " << f;
                ASSERT_TRUE(std::isfinite(c->graph.buffer.data[i])) << side << " " << f;
            }
            kit.paint(*c);
        }
    }
}

TEST(BandCurveDrawing, FillAndLineAlphasReachTheRenderer) {
    CurveKit kit;
    Curve* c = kit.addCurve();
    kit.set(c, Shape::Bell, 10.0f, 6.0f);
    c->colour.set(gui::Color(200, 100, 50, 255));
    eqcontrollertest::RecordingCanvas target(&kit.window->deviceBacking);
    gui::Canvas canvas(&target);
    canvas.clip.set(gui::Rect(0, 0, 600, 300));
    // The largest alpha over all recorded plots, above and below the line. No plot at all also
    // gives 0, so "no fill" passes whether it is skipped or drawn transparent.
    auto maxFill = [&] {
        int32_t a = 0;
        for (const auto& p : target.plots)
            a = std::max(
                {a, int32_t(p.layers.layers[0].colorAbove.alpha), int32_t(p.layers.layers[0].colorBelow.alpha)});
        return a;
    };
    auto maxStroke = [&] {
        int32_t a = 0;
        for (const auto& p : target.plots) a = std::max(a, int32_t(p.layers.layers[0].strokeColor.alpha));
        return a;
    };
    struct Case {
        int32_t highlight, selection;
        bool enabled;
        int32_t fill, stroke;
    };
    // A fill needs more than half highlight and an enabled band. Its base is 150 when selected and
    // 90 when not, scaled by 150 / 255: roughly 88 and 53. The line follows the highlight, but a
    // disabled band's stays at 127.
    const Case cases[] = {
        {128, 0, true, 0, mulAlpha(128, 255)},
        {255, 255, true, mulAlpha(mulAlpha(150, 255), 150), 255},
        {255, 0, true, mulAlpha(mulAlpha(90, 255), 150), 255},
        {255, 255, false, 0, 127},
    };
    for (const Case& k : cases) {
        // The alphas are written directly, so each case tests one fixed state with no fade in
        // progress.
        c->highlightAlpha = k.highlight;
        c->selectionAlpha = k.selection;
        c->setParameter(Curve::EnabledSlot, k.enabled ? 1.0f : 0.0f, 0);
        // Both helpers take a maximum, so plots left from the previous case would hide a lower
        // alpha.
        target.clear();
        c->drawFill(&canvas);
        EXPECT_EQ(maxFill(), k.fill) << k.highlight << " " << k.selection << " " << k.enabled;
        EXPECT_EQ(maxStroke(), k.stroke) << k.highlight << " " << k.selection << " " << k.enabled;
    }
    // Another band soloed: the line keeps 64 / 255 and the fill goes.
    c->setParameter(Curve::EnabledSlot, 1.0f, 0);
    // Same state as the brightest case above, so the solo alone accounts for the difference.
    c->highlightAlpha = 255;
    c->selectionAlpha = 255;
    kit.controller->soloActive = true;
    // The kit's only curve is band 0, so soloing 5 makes it a band that is not soloed.
    kit.controller->soloedBand = 5;
    target.clear();
    c->drawFill(&canvas);
    EXPECT_EQ(maxFill(), 0);
    EXPECT_EQ(maxStroke(), 64);
}
