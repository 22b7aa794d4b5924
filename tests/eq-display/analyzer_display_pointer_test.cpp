#include <gtest/gtest.h>

#include <cmath>

#include "display_fixture.h"
#include "eq-display/display/analyzer_display.h"
#include "gui/control.h"

using eqdisplaytest::DisplayFixture;
using eqdisplaytest::log2Hz;

namespace {

using Fixture = DisplayFixture<FrequencySpectrumDisplay>;

constexpr float kWidth = 800, kHeight = 200;
// The strip is the bottom text line (12 px).
constexpr float kStripY = kHeight - 6;

class SpectrumZoom : public ::testing::Test {
protected:
    SpectrumZoom() : f(kWidth, kHeight), d(*f.display) {
        d.zoomEnabled.assign(true);
        f.draw(); // labels exist from the first paint
    }
    float span() const { return d.maxFrequency.value - d.minFrequency.value; }
    // Shows `octaves` from `lowHz`, inside the frozen limits.
    void view(double lowHz, float octaves) {
        d.minFrequency.assign(log2Hz(lowHz));
        d.maxFrequency.assign(log2Hz(lowHz) + octaves);
        f.draw();
    }

    Fixture f;
    FrequencySpectrumDisplay& d;
};

TEST_F(SpectrumZoom, EnablingFreezesTheLimitsAtTheCurrentRange) {
    EXPECT_EQ(d.minFrequency.minimum, 3.321928f);
    EXPECT_EQ(d.minFrequency.maximum, 14.872674f);
    EXPECT_EQ(d.maxFrequency.minimum, 3.321928f);
    EXPECT_EQ(d.maxFrequency.maximum, 14.872674f);
    d.minFrequency.assign(1);
    EXPECT_EQ(d.minFrequency.value, 3.321928f);
    // Turning it off keeps them.
    d.zoomEnabled.assign(false);
    EXPECT_EQ(d.maxFrequency.maximum, 14.872674f);
}

TEST_F(SpectrumZoom, DraggingDownTheStripZoomsOutAroundTheAnchor) {
    view(100, 4);
    // 1 kHz is a label: a press 10 px beside it anchors on it.
    const float x1k = d.xForFrequency(log2Hz(1000));
    f.kit.drag(gui::Point(x1k + 10, kStripY), gui::Point(x1k + 10, kStripY + 100), 20, 16);
    EXPECT_NEAR(span(), 8.0f, 1e-4);
    EXPECT_NEAR(d.xForFrequency(log2Hz(1000)), x1k, 1e-2);
    EXPECT_EQ(d.dragMode(), FrequencySpectrumDisplay::DragNone);

    // Never narrower than 2 octaves.
    f.kit.drag(gui::Point(x1k, kStripY), gui::Point(x1k, kStripY - 600), 30, 16);
    EXPECT_NEAR(span(), 2.0f, 1e-5);
    EXPECT_NEAR(d.xForFrequency(log2Hz(1000)), x1k, 1e-2);
}

TEST_F(SpectrumZoom, PanningMovesTheViewAndStopsAtTheLimits) {
    view(100, 4);
    const float x = d.xForFrequency(log2Hz(1000));
    // 100 px to the right shows lower frequencies by 100 px worth of octaves.
    const float perPixel = span() / d.plotWidth();
    const float before = d.minFrequency.value;
    f.kit.drag(gui::Point(x, kStripY), gui::Point(x + 100, kStripY), 20, 16);
    EXPECT_NEAR(span(), 4.0f, 1e-4);
    EXPECT_LT(d.minFrequency.value, before);
    EXPECT_GT(d.minFrequency.value, before - 100 * perPixel - 1e-3f);

    f.kit.drag(gui::Point(x, kStripY), gui::Point(x + 2000, kStripY), 40, 16);
    EXPECT_EQ(d.minFrequency.value, d.minFrequency.minimum);
    EXPECT_NEAR(span(), 4.0f, 1e-4);
    f.kit.drag(gui::Point(x, kStripY), gui::Point(x - 3000, kStripY), 40, 16);
    EXPECT_EQ(d.maxFrequency.value, d.maxFrequency.maximum);
    EXPECT_NEAR(span(), 4.0f, 1e-4);
}

TEST_F(SpectrumZoom, DoubleClickOnTheStripRestoresTheLimits) {
    view(300, 3);
    f.kit.doubleClick(gui::Point(400, kStripY));
    EXPECT_EQ(d.minFrequency.value, 3.321928f);
    EXPECT_EQ(d.maxFrequency.value, 14.872674f);
}

TEST_F(SpectrumZoom, PressesAboveTheStripLeaveTheRangeAlone) {
    view(300, 3);
    f.kit.drag(gui::Point(400, kHeight - 20), gui::Point(400, kHeight + 80), 10, 16);
    EXPECT_NEAR(span(), 3.0f, 1e-5);
    EXPECT_FALSE(d.hitFrequencyScale(gui::Point(400, kHeight - 13)));
    EXPECT_TRUE(d.hitFrequencyScale(gui::Point(400, kHeight - 12)));
    EXPECT_TRUE(d.inGraphArea(gui::Point(400, kHeight - 13)));
}

TEST_F(SpectrumZoom, WheelZoomsOnlyOverTheStrip) {
    view(100, 6);
    EXPECT_FALSE(d.wheelStep(gui::Point(400, 50), 0, 0.2f, 0));
    EXPECT_NEAR(span(), 6.0f, 1e-5);

    const float x = d.xForFrequency(log2Hz(1000));
    EXPECT_TRUE(d.wheelStep(gui::Point(x - 15, kStripY), 0, 0.2f, 0));
    EXPECT_NEAR(span(), 5.0f, 1e-4); // 5 octaves per unit of wheel step
    EXPECT_NEAR(d.xForFrequency(log2Hz(1000)), x, 1e-2);
    EXPECT_TRUE(d.wheelStep(gui::Point(x, kStripY), 0, -0.4f, 0));
    EXPECT_NEAR(span(), 7.0f, 1e-4);

    // Through the window's wheel messages: fast wheeling up zooms in, and
    // only over the strip.
    f.kit.wheel(gui::Point(x, 50), 1, 200);
    EXPECT_NEAR(span(), 7.0f, 1e-4);
    f.kit.wheel(gui::Point(x, kStripY), 1, 200);
    EXPECT_LT(span(), 7.0f);
}

TEST_F(SpectrumZoom, AnchorsSnapToLabelsWithin20Pixels) {
    view(100, 4);
    const float f1k = log2Hz(1000);
    const float x = d.xForFrequency(f1k);
    EXPECT_EQ(d.snapToLabel(d.frequencyForX(x + 19.5f)), f1k);
    EXPECT_EQ(d.snapToLabel(d.frequencyForX(x - 19.5f)), f1k);
    const float off = d.frequencyForX(x + 20.5f);
    // 1 kHz to 2 kHz is a full octave (150 px) here: nothing else is near.
    EXPECT_EQ(d.snapToLabel(off), off);
}

// The read-out on the fake clock: it waits for 100 ms of rest, then fades in
// over 350 ms.
class SpectrumReadout : public ::testing::Test {
protected:
    SpectrumReadout() : f(kWidth, kHeight), d(*f.display) {
        d.showMouseFrequency.assign(true);
        f.draw();
    }
    void moveTo(float x) { f.kit.move(gui::Point(x, 80)); }
    float columnOf(double hz) { return d.xForFrequency(log2Hz(hz)); }

    Fixture f;
    FrequencySpectrumDisplay& d;
};

TEST_F(SpectrumReadout, FadesInAfterRestAndReadsTheFrequency) {
    moveTo(columnOf(1000));
    f.kit.frame(99);
    EXPECT_EQ(d.readoutAlpha(), 0);
    f.kit.frame(1);
    f.kit.frame(175);
    EXPECT_GT(d.readoutAlpha(), 0);
    EXPECT_LT(d.readoutAlpha(), 255);
    f.kit.frame(200);
    EXPECT_EQ(d.readoutAlpha(), 255);
    EXPECT_EQ(d.readoutText(), "1000 Hz");

    struct Case {
        double hz;
        const char* text;
    };
    for (const Case c : {Case{440, "440.0 Hz"}, Case{44.1, "44.10 Hz"}, Case{12345, "12345 Hz"}}) {
        moveTo(columnOf(c.hz));
        EXPECT_EQ(d.readoutText(), c.text);
    }
    // The drawn read-out is its text at 6 px a character.
    f.kit.frame(600);
    f.draw();
    EXPECT_EQ(d.readoutBitmapValue()->pixelWidth(), 6 * 8);
}

TEST_F(SpectrumReadout, HiddenNearThePlotEndsAndOnTheStrip) {
    d.margin.assign(10);
    d.zoomEnabled.assign(true);
    f.draw();
    for (gui::Point p : {gui::Point(34.9f, 80), gui::Point(kWidth - 35, 80), gui::Point(400, kStripY)}) {
        f.kit.move(p);
        f.kit.frame(600);
        EXPECT_EQ(d.readoutAlpha(), 0) << p.x << "," << p.y;
    }
    moveTo(35);
    f.kit.frame(600);
    EXPECT_EQ(d.readoutAlpha(), 255);
    // Moving into the end zone fades it out.
    moveTo(30);
    f.kit.frame(400);
    EXPECT_EQ(d.readoutAlpha(), 0);
}

TEST_F(SpectrumReadout, AJumpFadesOutAndBackSmallMovesDoNot) {
    moveTo(300);
    f.kit.frame(600);
    ASSERT_EQ(d.readoutAlpha(), 255);
    // 25 px keeps it; with the rest timer idle the anchor moves along.
    moveTo(325);
    f.kit.frame(100);
    EXPECT_EQ(d.readoutAlpha(), 255);

    moveTo(351); // 26 px from the anchor
    f.kit.frame(90);
    const int32_t fading = d.readoutAlpha();
    EXPECT_LT(fading, 255);
    f.kit.frame(80); // rest over at 100 ms: fading back in
    EXPECT_GT(d.readoutAlpha(), fading);
    f.kit.frame(400);
    EXPECT_EQ(d.readoutAlpha(), 255);

    // Leaving the display fades it out.
    f.kit.move(gui::Point(kWidth + 50, 80));
    f.kit.frame(400);
    EXPECT_EQ(d.readoutAlpha(), 0);
}

} // namespace
