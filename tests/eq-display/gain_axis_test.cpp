#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display_fixture.h"
#include "eq-display/display/gain_display.h"
#include "framework/plugin_parameter.h"

using eqdisplaytest::DisplayFixture;

namespace {

// Logs the dB of every gain grid line and the row of every analyzer line.
class RecordingGainDisplay : public FrequencyGainDisplay {
public:
    using FrequencyGainDisplay::FrequencyGainDisplay;
    int32_t gainGridAlpha(float dB, float y) override {
        gainLines.push_back(int32_t(dB));
        return FrequencyGainDisplay::gainGridAlpha(dB, y);
    }
    int32_t spectrumGridAlpha(float y) override {
        analyzerRows.push_back(y);
        return FrequencyGainDisplay::spectrumGridAlpha(y);
    }
    std::vector<int32_t> gainLines;
    std::vector<float> analyzerRows;
};

using GainFixture = DisplayFixture<RecordingGainDisplay>;
const std::vector<float> kTable = {3, 6, 12, 30};

// A 300 px high display (half height 149) bound to a Display Range
// parameter at index 1 (6 dB).
class GainAxis : public ::testing::Test {
protected:
    GainAxis()
        : f(600, 300, [this](pluginuitest::EditorTestPlugin& p) { range = &p.addIndexed("Display Range", 0, 3, 1); }),
          d(*f.display) {
        d.bindDisplayRange(range, kTable);
    }
    // Sets R through the parameter and lets the animation finish.
    void showRange(int32_t index) {
        range->setValue(float(index), 0);
        d.parameterChanged(-1);
        f.kit.frame(300);
    }
    std::vector<int32_t> linesAt(int32_t index) {
        showRange(index);
        d.gainLines.clear();
        f.draw();
        return d.gainLines;
    }

    IndexedPluginParameter<int32_t>* range = nullptr;
    GainFixture f;
    RecordingGainDisplay& d;
};

TEST_F(GainAxis, BindingShowsTheTableEntryAtOnce) {
    EXPECT_EQ(d.displayRange.value, 6.0f);
    EXPECT_EQ(d.animatedRange, 6.0f);
    EXPECT_EQ(d.gainPlotHalfHeight(), 149.0f);
    EXPECT_FLOAT_EQ(d.gainToY(6), 0);
    EXPECT_FLOAT_EQ(d.gainToY(0), 149);
    EXPECT_FLOAT_EQ(d.gainToY(-6), 298);
}

TEST_F(GainAxis, GridStepFollowsTheRange) {
    EXPECT_EQ(linesAt(3), (std::vector<int32_t>{30, 20, 10, 0, -10, -20, -30}));
    EXPECT_EQ(linesAt(2), (std::vector<int32_t>{12, 9, 6, 3, 0, -3, -6, -9, -12}));
    EXPECT_EQ(linesAt(1), (std::vector<int32_t>{6, 5, 4, 3, 2, 1, 0, -1, -2, -3, -4, -5, -6}));
    EXPECT_EQ(linesAt(0), (std::vector<int32_t>{3, 2, 1, 0, -1, -2, -3}));
    // A gain area below 140 px: R when odd, else R / 2.
    d.scaleHeight.assign(161);
    EXPECT_EQ(linesAt(3), (std::vector<int32_t>{30, 15, 0, -15, -30}));
    EXPECT_EQ(linesAt(0), (std::vector<int32_t>{3, 0, -3}));
}

TEST_F(GainAxis, GridAlphasFadeTowardTheEdgesButNotAt0dB) {
    d.edgeFadeWidth.assign(40);
    struct Case {
        float dB, y;
        int32_t gain, spectrum;
    };
    // d = min(300 - y, y + 1); ramp = round(d * 255 / 40).
    for (const Case c : {Case{6, 5, 73, 20}, Case{6, 150, 127, 47}, Case{-6, 299, 65, 16}, Case{0, 0, 255, 16},
                         Case{0, 150, 255, 47}, Case{3, 39, 127, 47}, Case{3, 38, 126, 47}}) {
        EXPECT_EQ(d.gainGridAlpha(c.dB, c.y), c.gain) << c.dB << " at " << c.y;
        EXPECT_EQ(d.spectrumGridAlpha(c.y), c.spectrum) << c.y;
    }
}

TEST_F(GainAxis, AnalyzerLinesOnlyBelowTheGainRange) {
    d.gainBottomInset.assign(100); // gain area 0 ... 198, analyzer down to the bottom
    d.analyzerLabelStep.assign(10);
    showRange(3);
    d.analyzerRows.clear();
    f.draw();
    ASSERT_FALSE(d.analyzerRows.empty());
    const float lowest = d.gainToY(-30);
    for (float y : d.analyzerRows) EXPECT_GT(y, lowest);
    // -30 dB lies at row 198 of 299 (level -39.7, rounded -40): the first
    // line is one step below, then every 10 dB down to -60.
    EXPECT_EQ(d.analyzerRows.size(), 2u);
    EXPECT_FLOAT_EQ(d.analyzerRows.front(), d.analyzerRow(-50));
    EXPECT_FLOAT_EQ(d.analyzerRows.back(), d.analyzerRow(-60));
}

TEST_F(GainAxis, RangeChangesAnimateOver250ms) {
    showRange(3);
    range->setValue(2, 0);
    d.parameterChanged(range->index);
    EXPECT_EQ(d.displayRange.value, 12.0f);
    EXPECT_EQ(d.animatedRange, 30.0f);
    f.kit.frame(128);
    EXPECT_NEAR(d.animatedRange, 21.0f, 1.5f);
    f.kit.frame(140);
    EXPECT_EQ(d.animatedRange, 12.0f);
    // Another parameter's change does nothing.
    range->setValue(0, 0);
    d.parameterChanged(range->index + 1);
    EXPECT_EQ(d.displayRange.value, 12.0f);
}

TEST_F(GainAxis, DraggingPastTheRangeStepsUpAndBackWithinOnePress) {
    f.kit.press(gui::Point(300, 100));
    // T = min(6 + 30 / (149 / 6), 6 x 1.1) = 6.6.
    d.autoAdjustDisplayRange(6.5f);
    EXPECT_EQ(range->value(), 1.0f);
    d.autoAdjustDisplayRange(7.0f);
    EXPECT_EQ(range->value(), 2.0f);
    // Nothing more until the change has come back and the animation ended.
    d.autoAdjustDisplayRange(40.0f);
    EXPECT_EQ(range->value(), 2.0f);
    d.parameterChanged(-1);
    EXPECT_EQ(d.displayRange.value, 12.0f);
    d.autoAdjustDisplayRange(1.0f);
    EXPECT_EQ(range->value(), 2.0f);
    f.kit.frame(300);

    d.autoAdjustDisplayRange(6.0f);
    EXPECT_EQ(range->value(), 2.0f) << "not below the range it left";
    d.autoAdjustDisplayRange(5.9f);
    EXPECT_EQ(range->value(), 1.0f);
    d.parameterChanged(-1);
    f.kit.frame(300);
    EXPECT_EQ(d.animatedRange, 6.0f);
    f.kit.release(gui::Point(300, 100));

    // After the release it stays where it is.
    showRange(2);
    d.autoAdjustDisplayRange(0.0f);
    EXPECT_EQ(range->value(), 2.0f);
}

TEST_F(GainAxis, NoStepAtTheLastEntryWithoutParameterOrWhenOff) {
    showRange(3);
    d.autoAdjustDisplayRange(100.0f);
    EXPECT_EQ(range->value(), 3.0f);

    showRange(1);
    d.autoRange.assign(false);
    d.autoAdjustDisplayRange(20.0f);
    EXPECT_EQ(range->value(), 1.0f);

    d.autoRange.assign(true);
    d.displayRangeParameter = nullptr;
    d.autoAdjustDisplayRange(20.0f);
    EXPECT_EQ(range->value(), 1.0f);
}

TEST_F(GainAxis, AnIndexMapTranslatesTheSteps) {
    // Parameter positions 0 ... 3 stand for steps 2, 0, 3, 1.
    d.bindDisplayRange(range, kTable, {2, 0, 3, 1});
    showRange(3);
    // Position 3 is step 1; a step up looks for step 2, found at position 0.
    d.autoAdjustDisplayRange(50.0f);
    EXPECT_EQ(range->value(), 0.0f);
}

// Reads which columns of a strip row hold glyph boxes.
std::vector<int32_t> litColumns(gui::Bitmap* b, int32_t y) {
    std::vector<int32_t> out;
    for (int32_t x = 0; x < b->pixelWidth(); ++x)
        if (b->readPixelAt(x, y).alpha > 0) out.push_back(x);
    return out;
}

// Glyph boxes of a text starting at x: 5 of every 6 px.
std::vector<int32_t> boxes(int32_t x, int32_t characters) {
    std::vector<int32_t> out;
    for (int32_t c = 0; c < characters; ++c)
        for (int32_t i = 0; i < 5; ++i) out.push_back(x + 6 * c + i);
    return out;
}

TEST_F(GainAxis, GainLabelsRightAlignedAndSpectrumOnTop) {
    showRange(2); // 12 dB, lines every 3 dB
    f.draw();
    gui::Bitmap* gain = d.gainStripBitmap();
    gui::Bitmap* analyzer = d.analyzerStripBitmap();
    ASSERT_EQ(gain->pixelWidth(), 24);
    ASSERT_EQ(analyzer->pixelWidth(), 56);
    const int32_t top = int32_t(d.gainToY(12)), plus6 = int32_t(d.gainToY(6)), zero = int32_t(d.gainToY(0)),
                  minus6 = int32_t(d.gainToY(-6));
    EXPECT_TRUE(litColumns(gain, top).empty());
    EXPECT_EQ(litColumns(gain, plus6), boxes(24 - 4 - 12, 2));  // "+6"
    EXPECT_EQ(litColumns(gain, zero), boxes(24 - 4 - 6, 1));    // "0"
    EXPECT_EQ(litColumns(gain, minus6), boxes(24 - 4 - 12, 2)); // "-6"
    // The analyzer strip: "Spectrum" on the top line, levels at the others
    // (+6 dB sits at row 74.5 of 299: -14.95 dB reads "-15").
    EXPECT_EQ(litColumns(analyzer, top + 2), boxes(4, 8));
    EXPECT_EQ(litColumns(analyzer, plus6), boxes(4, 3));
}

TEST_F(GainAxis, TransparentLabelColoursLeaveTheStripsEmpty) {
    d.gainLabelColor.assign(gui::Color(0, 0, 0, 0));
    d.scaleLabelColor.assign(gui::Color(0, 0, 0, 0));
    f.draw();
    for (gui::Bitmap* b : {d.gainStripBitmap(), d.analyzerStripBitmap()})
        for (int32_t y = 0; y < b->pixelHeight(); ++y) ASSERT_TRUE(litColumns(b, y).empty()) << y;
}

TEST_F(GainAxis, StripsSitAtTheRightEdgeAndTheAnalyzerStripOnlyWhileRunning) {
    d.gridColor.assign(gui::Color(0, 0, 0, 0));
    d.rightInset.assign(10);
    d.analyzerScaleAlignment.assign(gui::AlignRight);
    const int32_t row = int32_t(d.gainToY(-3));
    f.draw();
    // "-3" ends 4 px before the gain strip's end at 600 - 10.
    EXPECT_EQ(f.markedColumns(row), boxes(590 - 4 - 12, 2));
    d.analyzerScaleOnlyWhenRunning.assign(false);
    f.draw();
    // The analyzer strip takes the last 30 px; the gain strip moves left of it.
    const std::vector<int32_t> got = f.markedColumns(row);
    ASSERT_GE(got.size(), 10u);
    EXPECT_EQ(std::vector<int32_t>(got.begin(), got.begin() + 10), boxes(560 - 4 - 12, 2));
    EXPECT_GT(got.back(), 560);

    d.scalesVisible.assign(false);
    f.draw();
    EXPECT_TRUE(f.markedColumns(row).empty());
}

TEST_F(GainAxis, ResizingRendersTheStripsAgain) {
    showRange(2);
    f.draw();
    d.setSize(600, 200);
    f.kit.root->setBounds(0, 0, 600, 200);
    f.draw();
    gui::Bitmap* gain = d.gainStripBitmap();
    EXPECT_EQ(gain->pixelHeight(), 200);
    EXPECT_EQ(d.gainPlotHalfHeight(), 99.0f);
    EXPECT_EQ(litColumns(gain, int32_t(d.gainToY(6))), boxes(24 - 4 - 12, 2));
    EXPECT_EQ(litColumns(gain, int32_t(d.gainToY(-6))), boxes(24 - 4 - 12, 2));
}

} // namespace
