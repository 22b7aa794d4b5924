// Result curves: the summed response of a group of bands, its phase view,
// dimming, line widths and layering.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "controller_fixture.h"
#include "dsp/chl/layout.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/result_curve.h"

namespace {

using RC = EQController::ResultCurve;
constexpr float kPi = std::numbers::pi_v<float>;

TEST(ResultCurveMath, PhaseSpansTheGainAxisAfterWrapping) {
    struct Case {
        float phase, range, expected;
    } cases[] = {
        {kPi / 2, 12.0f, 6.0f},        // a quarter turn is halfway up
        {0.0f, 12.0f, 0.0f},           //
        {-kPi, 12.0f, -12.0f},         // the ends of the axis
        {kPi, 30.0f, 30.0f},           // +pi stays +pi
        {3 * kPi / 2, 12.0f, -6.0f},   // two All Pass bands of 3/4 pi each wrap round
        {-5 * kPi / 2, 20.0f, -10.0f}, // more than a turn below
    };
    for (const Case& c : cases)
        EXPECT_NEAR(RC::phaseToDecibels(c.phase, c.range), c.expected, 1e-4f) << c.phase << " at " << c.range;
}

TEST(ResultCurveMath, DimmingOfLineAndFill) {
    struct Case {
        RC::DrawState state;
        uint32_t line, fill;
    } cases[] = {
        {{}, 255, 80},                           // nothing dims
        {{128, true, 255, 0, 0, 255}, 128, 40},  // half visible
        {{255, true, 128, 0, 0, 255}, 255, 40},  // the owner's result-fill alpha
        {{255, false, 128, 0, 0, 255}, 255, 80}, // ... not for an undimmed fill
        {{255, true, 255, 255, 0, 255}, 64, 0},  // solo of another band: 255 - 191 for the line
        {{255, true, 255, 0, 255, 255}, 64, 20}, // full overlay keeps a quarter
        {{255, true, 255, 0, 0, 100}, 100, 31},  // the owner's curve opacity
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

} // namespace
