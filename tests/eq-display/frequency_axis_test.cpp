/*
 * Checks how a frequency display maps frequencies to pixel columns and draws its vertical grid.
 * Frequencies are held as base-2 logarithms of hertz, so the axis tests convert with
 * frequencyFromHz before assigning the range ends or asking for a column. The grid tests draw into
 * a fixture's bitmap, then read back either the list kept by a recording subclass or the pixels
 * themselves. Each test builds its own fixture, so no axis setting carries over to another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display_fixture.h"
#include "eq-display/display/frequency_display.h"
#include "gui/canvas.h"

using eqdisplaytest::DisplayFixture;

namespace {

// Records every grid line a display draws, in order.
class RecordingDisplay : public FrequencyDisplay {
public:
    using FrequencyDisplay::FrequencyDisplay;
    void drawGridLine(gui::Canvas* canvas, int32_t hz) override {
        // Logs the line before handing on to the base class, so the display still paints as usual.
        lines.push_back(hz);
        FrequencyDisplay::drawGridLine(canvas, hz);
    }
    std::vector<int32_t> lines;
};

TEST(FrequencyAxis, MapsEndsToMarginColumnsAndRoundTrips) {
    DisplayFixture<FrequencyDisplay> f(400, 100);
    FrequencyDisplay& d = *f.display;
    d.margin.assign(12);
    d.rightInset.assign(7);
    d.minFrequency.assign(FrequencyDisplay::frequencyFromHz(20));
    d.maxFrequency.assign(FrequencyDisplay::frequencyFromHz(20000));
    // The margin counts on both sides: 400 - 32 leaves 368 px, so the range runs from column 12 to
    // 12 + 368 = 380.
    EXPECT_FLOAT_EQ(d.plotWidth(), 400 - (2 * 12 + 7 + 1));
    EXPECT_FLOAT_EQ(d.xForFrequency(d.minFrequency.value), 12);
    EXPECT_FLOAT_EQ(d.xForFrequency(d.maxFrequency.value), 400 - 12 - 7 - 1);
    // 0 and 399 lie outside columns 12 to 380, so the mapping must extend past both range ends
    // without clamping.
    for (float x : {0.0f, 12.0f, 100.5f, 250.25f, 380.0f, 399.0f})
        EXPECT_NEAR(d.xForFrequency(d.frequencyForX(x)), x, 1e-4) << x;
}

TEST(FrequencyAxis, HertzConversionIsLog2InDouble) {
    // The factor is 1 / ln 2. Exact equality holds only if the product is formed in double and
    // narrowed to float last.
    EXPECT_EQ(FrequencyDisplay::frequencyFromHz(440.0), float(std::log(440.0) * 1.4426950408889634));
    EXPECT_NEAR(FrequencyDisplay::frequencyFromHz(440.0), 8.78136f, 1e-5);
    EXPECT_NEAR(FrequencyDisplay::hzFromFrequency(FrequencyDisplay::frequencyFromHz(1000.0)), 1000.0, 1e-3);
}

TEST(FrequencyAxis, EndsAreClampedToOneHertzAnd131kHz) {
    DisplayFixture<FrequencyDisplay> f(300, 100);
    f.display->maxFrequency.assign(18);
    f.display->minFrequency.assign(-1);
    // The limits are logarithms: 2^17 is 131072 Hz and 2^0 is 1 Hz.
    EXPECT_EQ(f.display->maxFrequency.value, 17);
    EXPECT_EQ(f.display->minFrequency.value, 0);
}

TEST(FrequencyAxis, RangeChangeNotifiesWithoutRepaintButMarginRepaints) {
    DisplayFixture<FrequencyDisplay> f(300, 100);
    FrequencyDisplay& d = *f.display;
    int fired = 0;
    d.axisChanged.setHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++fired; }));
    f.clearDirty();
    ASSERT_FALSE(f.dirty());

    d.minFrequency.assign(5);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(f.dirty());
    d.maxFrequency.assign(13);
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(f.dirty());

    d.margin.assign(3);
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(f.dirty());
    // The margin change left the display dirty; without clearing it, the inset's own repaint could
    // not be seen.
    f.clearDirty();
    d.rightInset.assign(4);
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(f.dirty());
}

TEST(FrequencyGrid, WideDisplaysDrawEveryLineNarrowOnesThinOut) {
    DisplayFixture<RecordingDisplay> wide(300, 50);
    wide.draw();
    // Nine lines a decade (10, 20 ... 90) over four decades make 36.
    EXPECT_EQ(wide.display->lines.size(), 36u);
    EXPECT_EQ(wide.display->lines.front(), 10);
    EXPECT_EQ(wide.display->lines.back(), 90000);

    DisplayFixture<RecordingDisplay> narrow(299, 50);
    narrow.draw();
    // One pixel below 300, each decade keeps five lines, at 1, 3, 5, 7 and 8.5 times its start.
    const std::vector<int32_t> expected = {10,   30,   50,   70,   85,   100,   300,   500,   700,   850,
                                           1000, 3000, 5000, 7000, 8500, 10000, 30000, 50000, 70000, 85000};
    EXPECT_EQ(narrow.display->lines, expected);
}

// A one-device-pixel line of 0x80808080 over a clear bitmap: alpha 128 at
// scale 1; at scale 2 the alpha grows by sqrt(2) to 181 and the line is half
// a logical pixel wide.
TEST(FrequencyGrid, LineIsOneDevicePixelWithAlphaScaledBySqrtOfScale) {
    struct Case {
        float scale;
        uint32_t word;
    };
    // The colour bytes are 128 * alpha / 255: 64 (0x40) for alpha 128, 91 (0x5B) for 181. The top
    // byte is 255 - alpha: 127 and 74.
    for (const Case c : {Case{1.0f, 0x7F404040u}, Case{2.0f, 0x4A5B5B5Bu}}) {
        SCOPED_TRACE(c.scale);
        DisplayFixture<FrequencyDisplay> f(300, 40);
        f.setScale(c.scale);
        FrequencyDisplay& d = *f.display;
        d.gridBottomInset.assign(10);
        // 100 Hz exactly on a device column; every other line is off-screen.
        d.minFrequency.assign(FrequencyDisplay::frequencyFromHz(100) - 0.001f);
        d.maxFrequency.assign(FrequencyDisplay::frequencyFromHz(100) + 0.001f);
        const float x = d.xForFrequency(FrequencyDisplay::frequencyFromHz(100));
        f.draw();
        const int32_t column = int32_t(std::floor(x * c.scale + 0.7f));
        EXPECT_EQ(f.markedColumns(0), std::vector<int32_t>{column});
        EXPECT_EQ(f.word(column, 0), c.word);
        // The line stops at the bottom inset.
        const int32_t lastRow = int32_t(30 * c.scale) - 1;
        // Height 40 less the inset of 10 leaves 30 logical rows, so the last row is 29 at scale 1
        // and 59 at scale 2.
        EXPECT_EQ(f.word(column, lastRow), c.word);
        EXPECT_EQ(f.word(column, lastRow + 1), f.kClear);
    }
}

} // namespace
