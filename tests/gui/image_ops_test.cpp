#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gui/bitmap.h"
#include "gui/pixels.h"

namespace {

using gui::Bitmap;
using gui::Color;
using gui::DeviceBacking;
using gui::Rect;

struct ImageChangeCounter {
    explicit ImageChangeCounter(Bitmap& b) {
        b.changed.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { ++count; }));
    }
    int count = 0;
};

void setPixels(Bitmap& b, int w, int h, std::vector<uint32_t> words) {
    b.setPixelSize(w, h);
    std::copy(words.begin(), words.end(), b.pixels());
}

std::vector<uint32_t> pixelsOf(const Bitmap& b) {
    return std::vector<uint32_t>(b.pixels(), b.pixels() + b.pixelWidth() * b.pixelHeight());
}

TEST(BitmapImageOps, AssignAndClear) {
    DeviceBacking backing;
    Bitmap a(&backing), b(&backing);
    setPixels(a, 2, 1, {0x00112233, 0x80404000});
    a.transparent.set(true);
    ImageChangeCounter changes(b);
    b.assign(a);
    EXPECT_EQ(changes.count, 1); // size, pixels and flag in one update
    EXPECT_EQ(pixelsOf(b), pixelsOf(a));
    EXPECT_TRUE(b.isTransparent());
    a.transparent.set(false);
    a.clear();
    EXPECT_EQ(pixelsOf(a), (std::vector<uint32_t>{0xFF000000, 0xFF000000}));
    EXPECT_TRUE(a.isTransparent());
}

TEST(BitmapImageOps, GlyphMaskCurves) {
    DeviceBacking backing;
    Bitmap b(&backing);
    // Text samples: background, full ink, half ink.
    setPixels(b, 3, 1, {0x00FFFFFF, 0x00000000, 0x00808080});
    b.tintGlyphMask(Color(0, 0, 0, 255)); // curve 0
    EXPECT_EQ(b.pixels()[0], 0xFF000000u);
    EXPECT_EQ(b.pixels()[1], 0x00000000u);
    EXPECT_EQ(255 - (b.pixels()[2] >> 24), 127u);
    EXPECT_TRUE(b.isTransparent());

    setPixels(b, 1, 1, {0x00808080});
    b.tintGlyphMask(Color(255, 255, 255, 255)); // curve 15
    EXPECT_EQ(255 - (b.pixels()[0] >> 24), 186u);
    EXPECT_EQ(b.pixels()[0] & 0xFF, 186u);
}

TEST(BitmapImageOps, CrossfadeEnds) {
    DeviceBacking backing;
    Bitmap a(&backing), b(&backing), d(&backing);
    setPixels(a, 3, 2, {1, 2, 3, 4, 5, 6});
    setPixels(b, 3, 2, {0x00FFFFFF, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0x80404040});
    d.crossfadeFrom(a, b, 0);
    EXPECT_EQ(pixelsOf(d), pixelsOf(a));
    d.crossfadeFrom(a, b, 255);
    EXPECT_EQ(pixelsOf(d), pixelsOf(b));
    // A clip keeps only its part, from its own top-left corner.
    const Rect clip(1, 1, 3, 2);
    d.crossfadeFrom(a, b, 255, &clip);
    EXPECT_EQ(pixelsOf(d), (std::vector<uint32_t>{0xFF000000, 0x80404040}));
    // Images of different sizes blend over what both cover; the rest is clear.
    Bitmap small(&backing);
    setPixels(small, 2, 1, {0x00FFFFFF, 0x00FFFFFF});
    d.crossfadeFrom(a, small, 255);
    EXPECT_EQ(pixelsOf(d),
              (std::vector<uint32_t>{0x00FFFFFF, 0x00FFFFFF, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000}));
}

TEST(BitmapImageOps, RecolourModes) {
    DeviceBacking backing;
    Bitmap s(&backing), d(&backing);
    // Mid grey, saturated blue, and a half-transparent pixel.
    setPixels(s, 3, 1, {0x00808080, 0x000000FF, 0x80400000});
    d.recolorFrom(s, Color(255, 0, 0, 255), 0, Color(0, 0, 0, 0));
    EXPECT_EQ(d.pixels()[0], 0x00808080u); // saturation stays 0
    EXPECT_EQ(d.pixels()[1], 0x00FF0000u); // blue becomes red of the same lightness
    EXPECT_EQ(d.pixels()[2] >> 24, 0x80u); // alpha kept
    d.recolorFrom(s, Color(255, 255, 255, 255), 2, Color());
    EXPECT_EQ(pixelsOf(d), pixelsOf(s)); // multiplied by opaque white: unchanged
    // Mode 1 lifts lightness to the colour's.
    d.recolorFrom(s, Color(255, 0, 0, 255), 1, Color());
    EXPECT_EQ(d.pixels()[0], 0x00808080u);
    // Mode 3 maps the reference's saturation and lightness onto A's: the
    // reference colour itself becomes A.
    setPixels(s, 1, 1, {0x00204080});
    d.recolorFrom(s, Color(200, 50, 50, 255), 3, Color(0x20, 0x40, 0x80, 255));
    const Color got = d.readPixelAt(0, 0);
    EXPECT_NEAR(got.red, 200, 1);
    EXPECT_NEAR(got.green, 50, 1);
    EXPECT_NEAR(got.blue, 50, 1);
    // In place: every pixel is read before it is written.
    setPixels(s, 2, 1, {0x000000FF, 0x0000FF00});
    s.recolorFrom(s, Color(255, 0, 0, 255), 0, Color());
    EXPECT_EQ(s.pixels()[0], 0x00FF0000u);
}

TEST(BitmapImageOps, FadedRegionCopies) {
    DeviceBacking backing;
    Bitmap s(&backing), d(&backing);
    setPixels(s, 4, 4, std::vector<uint32_t>(16, 0x00FFFFFF));
    d.copyRegionFrom(s, Rect(0, 0, 4, 1), 1);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(255 - (d.pixels()[x] >> 24), uint32_t(x * 255 / 4)) << x; // 0 63 127 191
    d.copyRegionFrom(s, Rect(0, 0, 4, 1), 0);
    EXPECT_EQ(d.pixels()[0], 0x00FFFFFFu);
    d.copyRegionFrom(s, Rect(0, 0, 1, 4), 3);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(d.pixels()[y], gui::pixel::faded(0x00FFFFFF, uint32_t(y * 255 / 4))) << y;
    // Past the source's edge the copy stays transparent.
    d.copyRegionFrom(s, Rect(2, 2, 6, 6), 0);
    EXPECT_EQ(d.pixels()[0], 0x00FFFFFFu);
    EXPECT_EQ(d.pixels()[2], 0xFF000000u);
    EXPECT_EQ(d.pixels()[3 * 4], 0xFF000000u);
    EXPECT_TRUE(d.isTransparent());
}

TEST(BitmapImageOps, Flips) {
    DeviceBacking backing;
    Bitmap s(&backing), d(&backing);
    setPixels(s, 2, 2, {1, 2, 3, 4});
    d.copyFlipped(s, 3);
    EXPECT_EQ(pixelsOf(d), (std::vector<uint32_t>{4, 3, 2, 1}));
    d.copyFlipped(s, 1);
    EXPECT_EQ(pixelsOf(d), (std::vector<uint32_t>{2, 1, 4, 3}));
    d.copyFlipped(s, 2);
    EXPECT_EQ(pixelsOf(d), (std::vector<uint32_t>{3, 4, 1, 2}));
}

} // namespace
