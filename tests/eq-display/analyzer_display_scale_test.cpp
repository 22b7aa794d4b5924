#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "eq-display/display/analyzer_display.h"
#include "framework/generic_plugin.h"

using eqdisplaytest::DisplayFixture;
using eqdisplaytest::log2Hz;

namespace {

using Fixture = DisplayFixture<FrequencySpectrumDisplay>;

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

namespace {

// Alpha of a device pixel of the last drawing.
int32_t alphaAt(Fixture& f, float x, float y) { return f.bitmap.readPixel(gui::Point(x, y)).alpha; }

// With the read-out fully shown the labels it covers hide, its nearest
// neighbour on each side dims to 60 at 14 px or more, and the rest keep the
// strip's alpha.
TEST(SpectrumScale, TheReadOutHidesAndDimsTheLabelsNextToIt) {
    Fixture f(1000, 100);
    FrequencySpectrumDisplay& d = *f.display;
    d.gridColor.assign(gui::Color(0, 0, 0, 0));
    d.scaleLabelColor.assign(gui::Color(255, 255, 255, 255));
    d.mouseFrequencyColor.assign(gui::Color(255, 0, 0, 255));
    d.showMouseFrequency.assign(true);
    f.kit.move(gui::Point(520, 40));
    f.kit.frame(600);
    ASSERT_EQ(d.readoutAlpha(), 255);
    f.draw();
    const float y = 100 - 6;
    // The first glyph box of the label at `hz`.
    auto firstGlyph = [&](double hz) {
        for (const auto& l : d.labels())
            if (std::lround(FrequencyDisplay::hzFromFrequency(l.frequency)) == std::lround(hz))
                return d.xForFrequency(l.frequency) - l.textWidth * 0.5f + 2.0f;
        ADD_FAILURE() << "no label at " << hz;
        return 0.0f;
    };
    // The read-out "645.5 Hz" spans 496 ... 544 and covers the 500 Hz label
    // (479 ... 497); 200 Hz and 1 kHz are its neighbours.
    EXPECT_EQ(d.readoutText(), "645.5 Hz");
    EXPECT_EQ(alphaAt(f, firstGlyph(500), y), 0);
    EXPECT_EQ(f.bitmap.readPixel(gui::Point(500, y)), gui::Color(255, 0, 0, 255));
    EXPECT_NEAR(alphaAt(f, firstGlyph(200), y), 60, 1);
    EXPECT_NEAR(alphaAt(f, firstGlyph(1000), y), 60, 1);
    EXPECT_EQ(alphaAt(f, firstGlyph(100), y), 255);
    EXPECT_EQ(alphaAt(f, firstGlyph(2000), y), 255);

    // Fading out brings the hidden labels back.
    f.kit.move(gui::Point(5, 40));
    f.kit.frame(400);
    f.draw();
    EXPECT_EQ(alphaAt(f, firstGlyph(500), y), 255);
    EXPECT_EQ(alphaAt(f, firstGlyph(200), y), 255);
}

TEST(SpectrumScale, IdleOpacityUntilThePointerIsOverTheStrip) {
    Fixture f(1000, 100);
    FrequencySpectrumDisplay& d = *f.display;
    d.gridColor.assign(gui::Color(0, 0, 0, 0));
    d.scaleLabelColor.assign(gui::Color(255, 255, 255, 255));
    d.zoomEnabled.assign(true);
    d.scaleIdleOpacity.assign(100);
    const float x = d.xForFrequency(FrequencyDisplay::frequencyFromHz(1000)) - 4, y = 94;
    f.draw();
    EXPECT_NEAR(alphaAt(f, x, y), 100, 1);
    f.kit.move(gui::Point(300, 95));
    f.kit.frame(100);
    EXPECT_GT(d.scaleOpacityValue(), 100);
    EXPECT_LT(d.scaleOpacityValue(), 255);
    f.kit.frame(150);
    f.draw();
    EXPECT_EQ(alphaAt(f, x, y), 255);
    f.kit.move(gui::Point(300, 40));
    f.kit.frame(250);
    EXPECT_EQ(d.scaleOpacityValue(), 100);
}

// The backdrop's bottom rows under the scale, and its left 150 px (mirrored
// on the right) over the ends of a zoomed view at 120 alpha per hidden octave.
TEST(SpectrumScale, BackdropUnderTheScaleAndZoomEdges) {
    Fixture f(1000, 100);
    FrequencySpectrumDisplay& d = *f.display;
    d.gridColor.assign(gui::Color(0, 0, 0, 0));
    d.scaleLabelColor.assign(gui::Color(0, 0, 0, 0));
    gui::Bitmap backdrop(&f.window().deviceBacking);
    backdrop.setLogicalSize(1200, 300);
    backdrop.clear();
    backdrop.fillRect(gui::Rect(0, 0, 1200, 300), gui::Color(0, 0, 255, 255));
    backdrop.fillRect(gui::Rect(100, 0, 1200, 50), gui::Color(0, 255, 0, 255));
    d.backdrop = &backdrop;
    d.backdropOffset = gui::Point(100, 50); // the display's area starts below the green band
    d.resized();
    f.draw();
    // trunc(max(4, 0 + 0 + 2)) = 4 rows of backdrop at the bottom.
    EXPECT_EQ(f.bitmap.readPixel(gui::Point(500, 96)), gui::Color(0, 0, 255, 255));
    EXPECT_EQ(alphaAt(f, 500, 95), 0);

    d.zoomEnabled.assign(true);
    f.draw();
    EXPECT_EQ(alphaAt(f, 10, 50), 0) << "nothing hidden beyond the ends";
    d.minFrequency.assign(d.minFrequency.minimum + 1.0f);
    d.maxFrequency.assign(d.maxFrequency.maximum - 0.5f);
    f.draw();
    EXPECT_NEAR(alphaAt(f, 10, 50), 120, 1);
    EXPECT_NEAR(alphaAt(f, 990, 50), 60, 1);
    EXPECT_EQ(alphaAt(f, 500, 50), 0);
    d.minFrequency.assign(d.minFrequency.minimum + 3.0f);
    f.draw();
    EXPECT_EQ(alphaAt(f, 10, 50), 255);
}

// Labels and the read-out are rendered again for a new backing scale.
TEST(SpectrumScale, AScaleChangeRendersTheLabelsAgain) {
    Fixture f(1000, 100);
    FrequencySpectrumDisplay& d = *f.display;
    d.gridColor.assign(gui::Color(0, 0, 0, 0));
    d.scaleLabelColor.assign(gui::Color(255, 255, 255, 255));
    d.showMouseFrequency.assign(true);
    f.kit.move(gui::Point(300, 40));
    f.kit.frame(600);
    const float x = d.xForFrequency(FrequencyDisplay::frequencyFromHz(1000)) - 4;
    f.draw();
    ASSERT_EQ(alphaAt(f, x, 94), 255);
    f.setScale(2.0f);
    f.draw();
    EXPECT_EQ(d.labelStripBitmap()->pixelWidth(), 2000);
    EXPECT_EQ(alphaAt(f, x, 94), 255);
    EXPECT_EQ(f.bitmap.readPixelAt(int32_t(2 * x), 2 * 94).alpha, 255);
    EXPECT_EQ(alphaAt(f, 300, 94), 255) << "the read-out";
}

} // namespace
