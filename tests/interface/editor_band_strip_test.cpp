// The band strip's background: the glow at full or half alpha, the dynamics
// section faded in with the width, widening at once while hidden, the hit
// test of the widened strip, and the rebuild at another backing scale. Most
// checks swap the shared strip images for small ones of known pixels; the
// scale and picture checks use the product's own images. With MT_RENDER_DIR
// set, the editor with its band panel is written there as PNG files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "editor_fixture.h"
#include "gui/bitmap.h"
#include "gui/bitmap_resources.h"
#include "gui/png_writer.h"
#include "gui/root_control.h"
#include "interface/band_controls_container.h"

using namespace editortest;

namespace {

using Strip = TarnInterface::BandControlsContainer;

constexpr gui::Color kStripGrey(40, 40, 40, 255);
constexpr gui::Color kStripBlue(0, 0, 200, 255);
constexpr float kStripTestWidth = 200.0f;
constexpr float kStripTestHeight = 60.0f;
constexpr float kStripTestExtra = 60.0f;

gui::Bitmap& stripImage(TarnInterface& e, int32_t offset) {
    return *e.ui->bitmapList->bitmaps[std::size_t(TarnInterface::kFirstEditorBitmap + offset)];
}

// Fills `b` at w x h with `colour(x, y)` per logical pixel (scale 1).
template <typename Colour>
void paintStripImage(gui::Bitmap& b, float w, float h, Colour colour) {
    b.setLogicalSize(w, h);
    b.transparent.assign(true);
    b.clear();
    for (int32_t y = 0; y < int32_t(h); ++y)
        for (int32_t x = 0; x < int32_t(w); ++x) b.setPixel(gui::Point(float(x), float(y)), colour(x, y));
}

// Background 200 x 60 grey; at its right end two columns of alpha 128 and
// 127 and a transparent corner below y 30 (where the hit test looks).
// Glow a 20 x 4 grey bar; dynamics background 260 x 60 blue with the same
// transparent corner, no dynamics glow.
void useTestStripImages(TarnInterface& e) {
    paintStripImage(stripImage(e, 0), kStripTestWidth, kStripTestHeight, [](int32_t x, int32_t y) {
        if (x >= 190 && y >= 30) return gui::Color(0, 0, 0, 0);
        if (x == 183) return gui::Color(40, 40, 40, y < 30 ? 128 : 127);
        return kStripGrey;
    });
    paintStripImage(stripImage(e, 1), 20, 4, [](int32_t, int32_t) { return gui::Color(128, 128, 128, 255); });
    paintStripImage(stripImage(e, 3), kStripTestWidth + kStripTestExtra, kStripTestHeight,
                    [](int32_t x, int32_t y) { return x >= 250 && y >= 30 ? gui::Color(0, 0, 0, 0) : kStripBlue; });
    paintStripImage(stripImage(e, 4), kStripTestWidth + kStripTestExtra, kStripTestHeight,
                    [](int32_t, int32_t) { return gui::Color(0, 0, 0, 0); });
    Strip& s = *e.bandControls;
    s.rebuildBitmaps();
    s.setSize(s.baseWidth(), s.baseHeight());
}

gui::Color stripPixel(Strip& s, float x, float y) { return s.cacheBitmap()->readPixel(gui::Point(x, y)); }

// `over` drawn on `under` at `alpha`, channel by channel.
int32_t stripBlend(int32_t under, int32_t over, int32_t alpha) { return under + (over - under) * alpha / 255; }

void expectStripColour(gui::Color c, int32_t r, int32_t g, int32_t b, int32_t tolerance) {
    EXPECT_NEAR(c.red, r, tolerance);
    EXPECT_NEAR(c.green, g, tolerance);
    EXPECT_NEAR(c.blue, b, tolerance);
}

bool writeEditorPng(const std::string& path, const gui::Bitmap& picture) {
    const int32_t w = picture.pixelWidth(), h = picture.pixelHeight();
    std::vector<uint8_t> rgb;
    rgb.reserve(std::size_t(w) * std::size_t(h) * 3);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Over black: the premultiplied channels as they are.
            const uint32_t word = picture.pixels()[std::size_t(y) * std::size_t(w) + std::size_t(x)];
            rgb.push_back(uint8_t(word >> 16));
            rgb.push_back(uint8_t(word >> 8));
            rgb.push_back(uint8_t(word));
        }
    std::ofstream out(path, std::ios::binary);
    const std::string file = pngwriter::image(rgb, w, h, false);
    out.write(file.data(), std::streamsize(file.size()));
    return bool(out);
}

} // namespace

TEST(EditorBandStrip, GlowDrawsAtHalfAlphaWhileInactive) {
    EditorFixture f;
    TarnInterface& e = f.e();
    useTestStripImages(e);
    Strip& s = *e.bandControls;
    s.color.assign(gui::Color(230, 60, 40, 255));
    // No band is enabled yet; start from an active strip.
    s.active.assign(true);
    // The glow starts at (70, 16).
    const gui::Color outside = stripPixel(s, 69, 17), lit = stripPixel(s, 75, 17);
    expectStripColour(outside, 40, 40, 40, 0);
    ASSERT_NE(lit, outside);

    s.active.assign(false);
    const gui::Color half = stripPixel(s, 75, 17);
    expectStripColour(half, stripBlend(40, lit.red, 128), stripBlend(40, lit.green, 128), stripBlend(40, lit.blue, 128),
                      1);
    s.active.assign(true);
    EXPECT_EQ(stripPixel(s, 75, 17), lit);
}

TEST(EditorBandStrip, DynamicsSectionFadesInWithTheWidth) {
    EditorFixture f;
    TarnInterface& e = f.e();
    useTestStripImages(e);
    Strip& s = *e.bandControls;
    ASSERT_FLOAT_EQ(s.dynamicsExtraWidth(), kStripTestExtra);
    auto expectSection = [&](int32_t alpha) {
        expectStripColour(stripPixel(s, 10, 40), stripBlend(40, 0, alpha), stripBlend(40, 0, alpha),
                          stripBlend(40, 200, alpha), 1);
    };
    // Half-way: 30 of 60 points give 127.5, rounded away from zero.
    s.setSize(kStripTestWidth + kStripTestExtra / 2, kStripTestHeight);
    expectSection(128);
    s.setSize(kStripTestWidth, kStripTestHeight);
    expectSection(0);

    // The expansion animates; every step draws the section at its width's alpha.
    s.opacity.assign(255);
    s.dynamicsExpanded.assign(true);
    EXPECT_FLOAT_EQ(s.width.get(), kStripTestWidth);
    bool between = false;
    for (int32_t step = 0; step < 20 && s.width.get() < kStripTestWidth + kStripTestExtra; ++step) {
        f.advance(10);
        const float w = s.width.get();
        if (w <= kStripTestWidth || w >= kStripTestWidth + kStripTestExtra) continue;
        between = true;
        expectSection(int32_t(std::lround((w - kStripTestWidth) * 255.0f / kStripTestExtra)));
    }
    EXPECT_TRUE(between);
    EXPECT_FLOAT_EQ(s.width.get(), kStripTestWidth + kStripTestExtra);
    expectSection(255);
    // Where neither background has pixels the strip stays clear.
    EXPECT_EQ(stripPixel(s, kStripTestWidth + kStripTestExtra - 5, 40).alpha, 0);
    s.dynamicsExpanded.assign(false);
    f.advance(200);
    EXPECT_FLOAT_EQ(s.width.get(), kStripTestWidth);
    expectSection(0);
}

TEST(EditorBandStrip, HiddenStripWidensAtOnce) {
    EditorFixture f;
    TarnInterface& e = f.e();
    useTestStripImages(e);
    Strip& s = *e.bandControls;
    ASSERT_EQ(s.opacity.value, 0);
    s.dynamicsExpanded.assign(true);
    EXPECT_FLOAT_EQ(s.width.get(), kStripTestWidth + kStripTestExtra);
    EXPECT_FLOAT_EQ(s.height.get(), kStripTestHeight);
    s.dynamicsExpanded.assign(false);
    EXPECT_FLOAT_EQ(s.width.get(), kStripTestWidth);
}

TEST(EditorBandStrip, WidenedStripHitsWhereTheBackgroundsRightEndIsOpaque) {
    EditorFixture f;
    TarnInterface& e = f.e();
    useTestStripImages(e);
    Strip& s = *e.bandControls;
    const float w = kStripTestWidth + 30.0f;
    s.setSize(w, kStripTestHeight);
    struct Probe {
        float x, y;
        int32_t hit;
    };
    // Right of the middle a point answers for the one as far from the
    // background's right end: column 183 has alpha 128 above y 30, 127 below.
    for (const Probe& p : {Probe{w - 17, 10, 255}, Probe{w - 17, 40, 0}, Probe{w - 5, 10, 255}, Probe{w - 5, 40, 0},
                           Probe{120, 40, 255}, Probe{10, 40, 255}}) {
        SCOPED_TRACE(p.x);
        SCOPED_TRACE(p.y);
        EXPECT_EQ(s.alphaAt(gui::Point(p.x, p.y)), p.hit);
    }
}

TEST(EditorBandStrip, BackingScaleChangeRebuildsFromTheSharedImages) {
    EditorFixture f;
    TarnInterface& e = f.e();
    Strip& s = *e.bandControls;
    gui::Bitmap& background = stripImage(e, 0);
    const float bw = s.baseWidth();
    ASSERT_GT(bw, 0.0f);
    s.color.assign(gui::Color(90, 200, 255, 255));
    for (float scale : {2.0f, 1.0f}) {
        SCOPED_TRACE(scale);
        f.window->deviceBacking.setSystemScale(scale);
        gui::Bitmap& cache = *s.cacheBitmap();
        EXPECT_EQ(cache.pixelWidth(), int32_t(std::lround(bw * scale)));
        EXPECT_EQ(cache.pixelHeight(), int32_t(std::lround(s.baseHeight() * scale)));
        // Away from the glow the strip is the background; both ends too.
        for (gui::Point p : {gui::Point(20, 4), gui::Point(40, s.baseHeight() - 6), gui::Point(bw - 20, 4)})
            EXPECT_EQ(cache.readPixel(p), background.readPixel(p)) << p.x << "," << p.y;
    }
}

TEST(EditorBandStrip, EditorPictureShowsTheStripAtScalesOneAndTwo) {
    EditorFixture f;
    TarnInterface& e = f.e();
    Strip& s = *e.bandControls;
    const char* dir = std::getenv("MT_RENDER_DIR");
    // A plain bell, then one with manual dynamics (the strip widened, its
    // section and the "<<" button shown).
    useEditorBand(f, 0, 1000.0f, 6.0f);
    EQParameterSet& band = f.plugin.bands[0];
    band.dynamicsAuto.setValue(0.0f, 0);
    selectEditorBands(f, 0, {0});
    for (bool dynamics : {false, true}) {
        band.dynamicRange.setValue(dynamics ? -6.0f : 0.0f, 0);
        e.activeBandChanged(nullptr);
        ASSERT_EQ(s.dynamicsExpanded.get(), dynamics);
        for (float scale : {1.0f, 2.0f}) {
            SCOPED_TRACE(scale);
            f.window->deviceBacking.setSystemScale(scale);
            for (int32_t i = 0; i < 30; ++i) f.advance(16);
            gui::Bitmap picture(&f.window->deviceBacking);
            picture.setLogicalSize(f.root->width.get(), f.root->height.get());
            f.root->invalidate();
            f.root->drawDirtyRegion(&picture);
            ASSERT_EQ(picture.pixelWidth(), int32_t(950 * scale));

            // Where the strip is opaque and no control covers it, the window shows the strip.
            int32_t compared = 0;
            for (float y = 2; y < s.height.get(); y += 7)
                for (float x = 2; x < s.width.get(); x += 11) {
                    const gui::Point local(x, y);
                    if (s.cacheBitmap()->readPixel(local).alpha != 255) continue;
                    bool covered = false;
                    for (gui::Control* c : s.childList()) covered = covered || c->frameRect().contains(local);
                    if (covered) continue;
                    const gui::Point o = s.rootOffset();
                    EXPECT_EQ(picture.readPixel(gui::Point(o.x + x, o.y + y)), s.cacheBitmap()->readPixel(local));
                    ++compared;
                }
            EXPECT_GT(compared, 20);
            if (dir) {
                const std::string path = std::string(dir) + "/editor_band_panel_" +
                                         (dynamics ? "dynamics_" : "plain_") + std::to_string(int(scale)) + "x.png";
                EXPECT_TRUE(writeEditorPng(path, picture)) << path;
            }
        }
    }
}
