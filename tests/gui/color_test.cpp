/*
 * Checks gradients, the change rule of a gradient property and the conversion between RGB and HSL.
 * Stops are appended in order of position; a lookup first finds the segment for x and then blends
 * the two stops around it. The gradient remembers the last segment between lookups, so some tests
 * reuse one object on purpose to show that this memory never alters an answer. The HSL tests pin
 * exact values first and then bound the rounding error over a grid of colours.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "gui/color.h"

namespace {

using gui::Color;
using gui::FloatColor;
using gui::Gradient;

const Color kBlack(0, 0, 0, 255), kWhite(255, 255, 255, 255), kRed(255, 0, 0, 255), kBlue(0, 0, 255, 255);

// Channels are floats on the 0 to 255 scale, not 0 to 1, and blended values are not rounded.
void expectColor(const FloatColor& c, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(c.red, r);
    EXPECT_FLOAT_EQ(c.green, g);
    EXPECT_FLOAT_EQ(c.blue, b);
    EXPECT_FLOAT_EQ(c.alpha, a);
}

Gradient blackToWhite() {
    Gradient g;
    g.appendStop(kBlack, 0.0f);
    g.appendStop(kWhite, 1.0f);
    return g;
}

TEST(Gradient, SegmentIndexAndColours) {
    Gradient g = blackToWhite();
    struct Case {
        float x;
        int32_t index;
    };
    // The index is the number of stops at or before x: 0 in front of the first stop, the stop
    // count from the last one on. A stop counts as passed when x lies exactly on it, so 0.0 gives
    // 1.
    for (const Case& c : {Case{-1.0f, 0}, Case{0.0f, 1}, Case{0.5f, 1}, Case{1.0f, 2}, Case{2.0f, 2}})
        EXPECT_EQ(g.segmentIndex(c.x), c.index) << c.x;
    expectColor(g.colorAt(0.5f), 127.5f, 127.5f, 127.5f, 255);
    expectColor(g.colorAt(-1.0f), 0, 0, 0, 255);
    expectColor(g.colorAt(2.0f), 255, 255, 255, 255);
}

TEST(Gradient, HardEdgeAndCursorDoNotChangeResults) {
    Gradient g;
    // Two stops share position 0.5, which makes a hard edge. At exactly 0.5 both are passed and
    // the later one, blue, wins; just below it both neighbours are red.
    g.appendStop(kRed, 0.0f);
    g.appendStop(kRed, 0.5f);
    g.appendStop(kBlue, 0.5f);
    g.appendStop(kBlue, 1.0f);
    expectColor(g.colorAt(0.5f), 0, 0, 255, 255);
    expectColor(g.colorAt(0.4999f), 255, 0, 0, 255);
    // Scanning forward and backward through the cached segment gives the
    // same indices as fresh searches.
    Gradient fresh = g;
    // The order of these values matters, because g keeps its cursor from one to the next: they
    // step forward, jump back, land on stops and leave the range at the front.
    for (float x : {0.1f, 0.2f, 0.7f, 0.2f, 0.5f, 0.49f, 0.9f, 1.0f, 0.0f, -0.5f, 0.3f}) {
        Gradient probe = fresh; // a copy starts with its cursor at the end
        EXPECT_EQ(g.segmentIndex(x), probe.segmentIndex(x)) << x;
    }
}

TEST(Gradient, EmptyAndOpacity) {
    Gradient empty;
    EXPECT_EQ(empty.segmentIndex(0.3f), -1);
    expectColor(empty.colorAt(0.3f), 0, 0, 0, 0);
    EXPECT_FALSE(empty.isOpaque());

    // One translucent stop is enough to make the whole gradient not opaque, even between two
    // opaque ends.
    Gradient g = Gradient::Gradient3(kBlack, Color(9, 9, 9, 128), 0.3f, kWhite);
    EXPECT_FALSE(g.isOpaque());
    EXPECT_TRUE(blackToWhite().isOpaque());
}

TEST(Gradient, CopyWithAlphaScalesOnlyAlpha) {
    Gradient g;
    g.appendStop(Color(10, 20, 30, 255), 0.0f);
    g.appendStop(Color(40, 50, 60, 0), 0.25f);
    g.appendStop(Color(70, 80, 90, 100), 1.0f);
    const Gradient faded(g, 128);
    ASSERT_EQ(faded.stopCount(), 3);
    EXPECT_EQ(faded.stopColor(0), Color(10, 20, 30, 128));
    EXPECT_EQ(faded.stopColor(1), Color(40, 50, 60, 0));
    EXPECT_EQ(faded.stopColor(2), Color(70, 80, 90, 50)); // round(100 * 128 / 255)
    EXPECT_FLOAT_EQ(faded.stopPosition(1), 0.25f);
}

TEST(Gradient, StopBuilders) {
    const Color c[5] = {Color(1, 0, 0), Color(2, 0, 0), Color(3, 0, 0), Color(4, 0, 0), Color(5, 0, 0)};
    Gradient g4 = Gradient::Gradient4(c[0], c[1], 0.2f, c[2], 0.6f, c[3]);
    ASSERT_EQ(g4.stopCount(), 4);
    EXPECT_FLOAT_EQ(g4.stopPosition(2), 0.6f);
    EXPECT_FLOAT_EQ(g4.stopPosition(3), 1.0f);
    // The builder replaces the four stops already there, so the count is 5 and not 9.
    g4.setFiveStops(c[0], c[1], 0.1f, c[2], 0.2f, c[3], 0.3f, c[4]);
    ASSERT_EQ(g4.stopCount(), 5);
    EXPECT_EQ(g4.stopColor(4), c[4]);
    EXPECT_FLOAT_EQ(g4.stopPosition(3), 0.3f);
    // An end stop is added at 1.0 behind the existing stops; it does not replace the last one.
    g4.appendEndStop(c[0]);
    EXPECT_EQ(g4.stopCount(), 6);
    EXPECT_FLOAT_EQ(g4.stopPosition(5), 1.0f);
}

struct CountingOwner : PropertyOwner {
    void propertyChanged(AbstractProperty*) override { ++count; }
    int count = 0;
};

TEST(GradientProperty, ChangeRules) {
    CountingOwner owner;
    Property<Gradient> p(&owner, blackToWhite());
    // A separate gradient with equal stops counts as no change, so the owner hears nothing. After
    // that, a moved stop, an alpha one level lower and an extra stop each notify once.
    p.assign(blackToWhite());
    EXPECT_EQ(owner.count, 0);
    Gradient moved = blackToWhite();
    moved.stops[1].position = 0.9f;
    p.assign(moved);
    EXPECT_EQ(owner.count, 1);
    Gradient recoloured = moved;
    recoloured.stops[0].value.alpha = 254;
    p.assign(recoloured);
    EXPECT_EQ(owner.count, 2);
    Gradient longer = recoloured;
    longer.appendEndStop(kWhite);
    p.assign(longer);
    EXPECT_EQ(owner.count, 3);
    EXPECT_EQ(p.value.stopCount(), 3);
    // The stops now lie at 0, 0.9 and 1, so only the first is passed at 0.5.
    EXPECT_EQ(p.value.segmentIndex(0.5f), 1);
}

TEST(Hsl, Examples) {
    struct Case {
        Color c;
        float hue, saturation, lightness;
    };
    // Hue is in degrees, while saturation and lightness run up to 255. Lightness is the middle of
    // the largest and smallest channel, (255 + 0) / 2 = 127.5 for red. A grey has no spread
    // between channels, so its hue and saturation are both 0.
    const Case cases[] = {
        {Color(255, 0, 0), 0.0f, 255.0f, 127.5f},
        {Color(0, 0, 255), 240.0f, 255.0f, 127.5f},
        {Color(100, 100, 100), 0.0f, 0.0f, 100.0f},
    };
    for (const Case& c : cases) {
        const gui::HslColor h = gui::rgbToHsl(c.c);
        EXPECT_FLOAT_EQ(h.hue, c.hue);
        EXPECT_FLOAT_EQ(h.saturation, c.saturation);
        EXPECT_FLOAT_EQ(h.lightness, c.lightness);
        EXPECT_FLOAT_EQ(h.alpha, 255.0f);
    }
    // 360 - 60 / 255
    EXPECT_NEAR(gui::rgbToHsl(Color(255, 0, 1)).hue, 359.7647f, 1e-3f);
    EXPECT_EQ(gui::hslToRgb({0.0f, 255.0f, 127.5f, 255.0f}), Color(255, 0, 0, 255));
    EXPECT_EQ(gui::hslToRgb({120.0f, 255.0f, 127.5f, 255.0f}), Color(0, 255, 0, 255));
    // Zero lightness gives black whatever the hue and saturation, and alpha is cut off, not
    // rounded: 77.9 becomes 77.
    EXPECT_EQ(gui::hslToRgb({200.0f, 10.0f, 0.0f, 77.9f}), Color(0, 0, 0, 77));
}

// The way back truncates the in-sector step, so a channel may come back one
// level low or high, never further; greys and full-saturation primaries and
// secondaries come back exactly.
TEST(Hsl, RoundTripsOverAColourGrid) {
    // Holds the largest error of any channel over 52 levels per channel, 0 to 255 in steps of 5,
    // so one bound covers the whole grid.
    int worst = 0;
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 5) {
                const Color c(uint8_t(r), uint8_t(g), uint8_t(b), 200);
                const Color back = gui::hslToRgb(gui::rgbToHsl(c));
                ASSERT_EQ(back.alpha, 200);
                worst = std::max({worst, std::abs(back.red - r), std::abs(back.green - g), std::abs(back.blue - b)});
            }
    EXPECT_LE(worst, 1);
    for (int level = 0; level < 256; ++level) {
        const Color grey = Color::grey(uint8_t(level), 9);
        EXPECT_EQ(gui::hslToRgb(gui::rgbToHsl(grey)), grey) << level;
    }
    for (const Color c : {Color(255, 0, 0), Color(255, 255, 0), Color(0, 255, 0), Color(0, 255, 255), Color(0, 0, 255),
                          Color(255, 0, 255)})
        EXPECT_EQ(gui::hslToRgb(gui::rgbToHsl(c)), c);
}

} // namespace
