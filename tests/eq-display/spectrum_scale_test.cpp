#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "eq-display/display/analyzer_display.h"
#include "framework/generic_plugin.h"

using eqdisplaytest::DisplayFixture;

namespace {

using Fixture = DisplayFixture<FrequencySpectrumDisplay>;

float log2Hz(double hz) { return FrequencyDisplay::frequencyFromHz(hz); }

struct Shown {
    int32_t hz;
    float width;
    bool operator==(const Shown&) const = default;
};

std::vector<Shown> shownLabels(Fixture& f) {
    f.draw();
    std::vector<Shown> out;
    for (const auto& l : f.display->labels())
        out.push_back({int32_t(std::lround(FrequencyDisplay::hzFromFrequency(l.frequency))), l.textWidth});
    return out;
}

std::ostream& operator<<(std::ostream& os, const Shown& s) { return os << s.hz << "/" << s.width; }

TEST(SpectrumScale, DefaultsShowTenHertzToThirtyKilohertz) {
    Fixture f(600, 200);
    EXPECT_FLOAT_EQ(f.display->minFrequency.value, 3.321928f);
    EXPECT_FLOAT_EQ(f.display->maxFrequency.value, 14.872674f);
    EXPECT_EQ(f.display->pluginSampleRate(), 44100.0f);
    f.kit.plugin.sampleRate = 96000.0f;
    EXPECT_EQ(f.display->pluginSampleRate(), 96000.0f);
}

// The 900 Hz to 1 kHz distance picks the label digits: 1, 2, 5 below 20 px,
// also 3 and 7 below 40 px, every digit from 40 px. Texts are 6 px a character.
TEST(SpectrumScale, LabelDensityFollowsTheDistanceOf900HzTo1kHz) {
    struct Case {
        float distance;
        std::vector<int32_t> hz;
    };
    const Case cases[] = {
        {19.0f, {200, 500, 1000, 2000}},
        {20.001f, {200, 300, 500, 700, 1000, 2000}},
        {40.001f, {200, 300, 400, 500, 600, 700, 800, 900, 1000, 2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        Fixture f(1000, 100);
        FrequencySpectrumDisplay& d = *f.display;
        // 150 Hz ... 2.5 kHz, scaled so that 900 Hz to 1 kHz spans the distance.
        const float lo = log2Hz(150);
        const float octaves = d.plotWidth() * (log2Hz(1000) - log2Hz(900)) / c.distance;
        d.minFrequency.assign(lo);
        d.maxFrequency.assign(lo + octaves);
        ASSERT_NEAR(d.xForFrequency(log2Hz(1000)) - d.xForFrequency(log2Hz(900)), c.distance, 1e-3);
        std::vector<int32_t> hz;
        for (const Shown& s : shownLabels(f))
            if (s.hz <= 2000) hz.push_back(s.hz);
        EXPECT_EQ(hz, c.hz);
    }
}

TEST(SpectrumScale, LabelTextsAndTheHighestLabel) {
    Fixture f(1000, 100);
    // 10 Hz sits on column 0 and is left out; 20 kHz is the last label.
    const std::vector<Shown> expected = {{20, 12},   {50, 12},   {100, 18},  {200, 18},   {500, 18},
                                         {1000, 12}, {2000, 12}, {5000, 12}, {10000, 18}, {20000, 18}};
    EXPECT_EQ(shownLabels(f), expected);

    // Even at full density 30 kHz never gets one by default.
    Fixture wide(8000, 100);
    const std::vector<Shown> all = shownLabels(wide);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().hz, 20000);
    EXPECT_EQ(all.size(), 9u * 3u + 1u); // 20 ... 90, 100 ... 900, 1k ... 9k, 10k: 8 + 9 + 9 + 2
}

TEST(SpectrumScale, LabelsAreDrawnAlongTheBottomInTheLabelColour) {
    Fixture f(1000, 100);
    FrequencySpectrumDisplay& d = *f.display;
    d.gridColor.assign(gui::Color(0, 0, 0, 0));
    d.scaleLabelColor.assign(gui::Color(255, 255, 255, 255));
    d.scaleBottomOffset.assign(10);
    f.draw();
    // "1k" centred on 1 kHz: two 6 px cells from x - 6, on rows 78 ... 89.
    const int32_t x = int32_t(d.xForFrequency(log2Hz(1000)));
    auto lit = [&](int32_t px, int32_t py) { return f.word(px, py) != f.kClear; };
    EXPECT_TRUE(lit(x - 4, 80));
    EXPECT_TRUE(lit(x + 3, 88));
    EXPECT_FALSE(lit(x - 4, 77));
    EXPECT_FALSE(lit(x - 4, 90));
    EXPECT_EQ(f.bitmap.readPixelAt(x - 4, 80), gui::Color(255, 255, 255, 255));

    // A transparent label colour labels nothing.
    d.scaleLabelColor.assign(gui::Color(255, 255, 255, 0));
    f.draw();
    EXPECT_TRUE(d.labels().empty());
    EXPECT_FALSE(lit(x - 4, 80));
}

// The vertical grid line fades in over edgeFadeWidth from either edge and
// peaks at edgeFadeOpacity.
TEST(SpectrumGrid, EdgeFadeAlpha) {
    Fixture f(400, 100);
    FrequencySpectrumDisplay& d = *f.display;
    d.fadeRightInset.assign(20);
    struct Case {
        float x;
        int32_t alpha;
    };
    // d = min(380 - x, x + 1); a = round(d * 255 / 40); alpha = 128 a / 255.
    for (const Case c : {Case{-3, 0}, Case{0, 3}, Case{10, 35}, Case{38, 125}, Case{39, 128}, Case{200, 128},
                         Case{340, 128}, Case{345, 112}, Case{350, 96}, Case{379, 3}, Case{390, 0}})
        EXPECT_EQ(d.edgeFadeAlpha(1000, c.x), c.alpha) << c.x;
}

TEST(SpectrumGrid, GridLineBitmapsRampAtBothEnds) {
    Fixture f(400, 100);
    FrequencySpectrumDisplay& d = *f.display;
    d.gridColor.assign(gui::Color(255, 255, 255, 200));
    d.edgeFadeWidth.assign(20);
    gui::Bitmap* v = d.verticalGridLineBitmap();
    ASSERT_EQ(v->pixelWidth(), 1);
    ASSERT_EQ(v->pixelHeight(), 100);
    auto alpha = [](gui::Bitmap* b, int32_t x, int32_t y) { return int32_t(b->readPixelAt(x, y).alpha); };
    EXPECT_LT(alpha(v, 0, 0), 12);
    EXPECT_NEAR(alpha(v, 0, 10), 100, 12);
    EXPECT_EQ(alpha(v, 0, 50), 200);
    EXPECT_LT(alpha(v, 0, 99), 12);

    gui::Bitmap* h = d.horizontalGridLineBitmap();
    d.fadeRightInset.assign(10);
    d.resized();
    ASSERT_EQ(h->pixelWidth(), 390);
    ASSERT_EQ(h->pixelHeight(), 1);
    EXPECT_EQ(alpha(h, 200, 0), 200);
    EXPECT_LT(alpha(h, 389, 0), 12);

    // At scale 2 the line is one device pixel of alpha x sqrt(2), capped at 255.
    f.setScale(2.0f);
    EXPECT_EQ(v->pixelWidth(), 1);
    EXPECT_EQ(v->pixelHeight(), 200);
    EXPECT_EQ(alpha(v, 0, 100), 255);
}

} // namespace
