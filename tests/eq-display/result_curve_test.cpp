// Result curves: the summed response of a group of bands, its phase view,
// dimming, line widths and layering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "controller_fixture.h"
#include "dsp/chl/layout.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/result_curve.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/pixels.h"

namespace {

using RC = EQController::ResultCurve;

TEST(ResultCurveMath, PhaseSpansTheGainAxisAfterWrapping) {
    struct Case {
        float phase, range, expected;
    } cases[] = {
        {std::numbers::pi_v<float> / 2, 12.0f, 6.0f},        // a quarter turn is halfway up
        {0.0f, 12.0f, 0.0f},                                 //
        {-std::numbers::pi_v<float>, 12.0f, -12.0f},         // the ends of the axis
        {std::numbers::pi_v<float>, 30.0f, 30.0f},           // +pi stays +pi
        {3 * std::numbers::pi_v<float> / 2, 12.0f, -6.0f},   // two All Pass bands of 3/4 pi each wrap round
        {-5 * std::numbers::pi_v<float> / 2, 20.0f, -10.0f}, // more than a turn below
    };
    for (const Case& c : cases)
        EXPECT_NEAR(RC::phaseToDecibels(c.phase, c.range), c.expected, 1e-4f) << c.phase << " at " << c.range;
}

TEST(ResultCurveMath, DimmingOfLineAndFill) {
    struct Case {
        RC::DrawState state;
        uint32_t line, fill;
    } cases[] = {
        {{}, 255, 80},                      // nothing dims
        {{128, true, 255, 0, 0}, 128, 40},  // half visible
        {{255, true, 128, 0, 0}, 255, 40},  // the owner's result-fill alpha
        {{255, false, 128, 0, 0}, 255, 80}, // ... not for an undimmed fill
        {{255, true, 255, 255, 0}, 64, 0},  // solo of another band: 255 - 191 for the line
        {{255, true, 255, 0, 255}, 64, 20}, // full overlay keeps a quarter
        {{100, true, 255, 0, 160}, 53, 16}, // opacity, then the overlay's 95 x 3 / 4 + 64
    };
    for (const Case& c : cases) {
        uint32_t line = 255, fill = 80;
        RC::dimAlphas(c.state, line, fill);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(fill, c.fill);
    }
}

TEST(ResultCurveMath, LayerOrderByLayout) {
    // (placement, speaker set) -> order, in stereo (layout 1), a layout with
    // one centre (5) and one with an LFE of its own (8).
    const int32_t stereo = chl::channelCount(1), five = chl::channelCount(5), eight = chl::channelCount(8);
    ASSERT_EQ(stereo, 2);
    struct Case {
        int32_t layout, placement, set, expected;
    } cases[] = {
        {1, 2, 1, stereo},
        {1, 2, 0, stereo},
        {1, 0, 1, stereo - (stereo) / 2},
        {5, 2, 1, five},
        {5, 2, 0, five},
        {5, 0, 1, five - (five - 1) / 2 - 1},
        {5, 1, 3, five - 1 - 1},
        {8, 2, 1, eight - 1},
        {8, 2, 0, eight},
        {8, 0, 2, eight - (eight - 3) / 2 - 3},
        {-1, 2, 1, 0},
        {1, 2, 4, 1}, // LFE
        {1, 0, 6, 1}, // L/R, not Stereo
        {1, 2, 6, 2},
        {1, 4, 12, 0}, // Cs
    };
    for (const Case& c : cases)
        EXPECT_EQ(RC::layerOrderFor(c.placement, c.set, c.layout), c.expected)
            << c.layout << " " << c.placement << " " << c.set;
}

class ResultCurveTest : public ::testing::Test {
protected:
    ResultCurveTest() {
        controller = new EQController(kit.frame.get());
        kit.place(controller, gui::Rect(0, 0, 301, 200));
    }
    ~ResultCurveTest() override {
        delete curve;
        delete controller;
    }

    eqcontrollertest::ControllerKit kit;
    EQController* controller = nullptr;
    RC* curve = nullptr;
};

TEST_F(ResultCurveTest, WithoutBandsTheCurveIsFlatAtZeroDecibels) {
    curve = new RC(controller, 2, 1, 0);
    curve->index = 0;
    curve->update();
    ASSERT_EQ(curve->graph.buffer.size, 301 + 4);
    const float zero = controller->gainToY(0.0f);
    for (int32_t i = 0; i < curve->graph.buffer.size; ++i) EXPECT_EQ(curve->graph.buffer.data[i], zero) << i;
    EXPECT_EQ(curve->yAt(150.0f), zero);
    // Nothing changed: the next update leaves the rows alone.
    curve->graph.buffer.data[10] = -1.0f;
    curve->update();
    EXPECT_EQ(curve->graph.buffer.data[10], -1.0f);
    // A new display range computes them again.
    controller->animatedRange = 12.0f;
    curve->update();
    EXPECT_EQ(curve->graph.buffer.data[10], controller->gainToY(0.0f));
}

TEST_F(ResultCurveTest, LineWidthsByRole) {
    for (RC* c : controller->resultCurves) delete c;
    controller->resultCurves.clear();
    // The display owns them from here.
    RC* main = new RC(controller, 2, 1, 0);
    RC* left = new RC(controller, 0, 1, 0);
    controller->resultCurves = {main, left};
    main->index = 0;
    left->index = 1;
    EXPECT_EQ(main->lineWidth(), 2.0f);
    EXPECT_EQ(left->lineWidth(), 1.5f);
    controller->grabMode = 2;
    EXPECT_EQ(main->lineWidth(), 1.0f);
    EXPECT_EQ(left->lineWidth(), 1.0f);
    controller->grabMode = 0;
    controller->resultCurves = {left};
    left->index = 0;
    EXPECT_EQ(left->lineWidth(), 2.0f);
    controller->resultCurves = {main, left};
    left->index = 1;
}

TEST_F(ResultCurveTest, MatchTargetWithoutMeasurementsIsTheZeroLine) {
    // Neither measurement holds frames: the difference is 0 dB everywhere.
    updateMatchCurveRows(controller->matchCurve);
    const AlignedBuffer<float>& rows = controller->matchCurve.rows;
    ASSERT_EQ(rows.size, 301 + 4);
    for (int32_t i = 0; i < rows.size; ++i) EXPECT_EQ(rows.data[i], controller->gainToY(0.0f)) << i;
    EXPECT_EQ(controller->matchCurve.graph.valueAt(0.0f), controller->gainToY(0.0f));
}

// An owner that adds a fade of its own to every curve's opacity.
class FadingController : public EQController {
public:
    using EQController::EQController;
    int32_t resultCurveAlpha(ResultCurve* curve) override {
        return int32_t(gui::mul255(uint32_t(EQController::resultCurveAlpha(curve)), uint32_t(fade)));
    }
    int32_t fade = 255;
};

// The opacity of a curve reaches the renderer once, whether the owner adds
// to it or not, and a curve asked to fade animates towards its own target.
TEST(ResultCurveAlpha, TheOwnersOpacityIsAppliedOnce) {
    eqcontrollertest::ControllerKit kit;
    auto* controller = kit.place(new FadingController(kit.frame.get()), gui::Rect(0, 0, 301, 200));
    controller->parameterChanged(-1);
    ASSERT_EQ(controller->resultCurves.size(), 1u);
    RC* curve = controller->resultCurves[0];
    curve->colour.set(gui::Color(10, 20, 30, 200));
    curve->fillColour.set(gui::Color(10, 20, 30, 120));
    curve->fillDimmed.set(false);
    eqcontrollertest::RecordingCanvas target(&kit.window->deviceBacking);
    gui::Canvas canvas(&target);
    canvas.clip.set(gui::Rect(0, 0, 301, 200));
    // The line is the plot with a stroke, the fill the plots without.
    auto alphas = [&] {
        target.clear();
        curve->update();
        curve->draw(&canvas);
        std::pair<uint32_t, uint32_t> out{0, 0};
        for (const auto& p : target.plots) {
            const gui::CurvePlotLayers::Layer& l = p.layers.layers[0];
            if (l.strokeColor.alpha) out.first = l.strokeColor.alpha;
            out.second = std::max({out.second, uint32_t(l.colorAbove.alpha), uint32_t(l.colorBelow.alpha)});
        }
        return out;
    };
    using gui::mul255;
    struct Case {
        int32_t visibility, fade;
    };
    for (const Case& c : {Case{255, 255}, Case{128, 255}, Case{200, 128}, Case{255, 64}, Case{0, 255}}) {
        curve->visibilityAlpha = c.visibility;
        controller->fade = c.fade;
        const uint32_t opacity = mul255(uint32_t(c.visibility), uint32_t(c.fade));
        const auto [line, fill] = alphas();
        EXPECT_EQ(line, mul255(200, opacity)) << c.visibility << " " << c.fade;
        EXPECT_EQ(fill, mul255(120, opacity)) << c.visibility << " " << c.fade;
    }

    // Asked to fade out: the paint animates the visibility over 400 ms and
    // never chases its own product.
    curve->visibilityAlpha = 255;
    controller->fade = 128;
    curve->targetAlpha = 0;
    {
        gui::Bitmap bitmap(&kit.window->deviceBacking);
        bitmap.setLogicalSize(301, 200);
        gui::Canvas paintCanvas(&bitmap);
        controller->paint(&paintCanvas);
        kit.advance(200);
        EXPECT_GT(curve->visibilityAlpha, 0);
        EXPECT_LT(curve->visibilityAlpha, 255);
        controller->paint(&paintCanvas);
        kit.advance(250);
        EXPECT_EQ(curve->visibilityAlpha, 0);
        // Back on: it returns to 255, not to 255 x the owner's fade.
        curve->targetAlpha = 255;
        controller->paint(&paintCanvas);
        kit.advance(450);
        EXPECT_EQ(curve->visibilityAlpha, 255);
        controller->paint(&paintCanvas);
        kit.advance(450);
        EXPECT_EQ(curve->visibilityAlpha, 255);
    }
}

} // namespace
