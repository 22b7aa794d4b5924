// The product display painted as a user sees it, full and compact, at
// scales 1 and 2 into a software bitmap with the product's own images. A few
// pixels are checked; with MT_RENDER_DIR set the pictures are also written
// there as PNG files to be looked at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/png_writer.h"
#include "product_fixture.h"

using producttest::ProductFixture;

namespace {

// The backdrop put behind transparent pixels in the written files; the pixel checks do not use it.
const gui::Color kProductPictureGround(24, 26, 31, 255);

// Sets up ten bands of mixed shapes, one of them with a dynamic range, one current and another
// selected, so that a single picture shows these states side by side.
struct ProductPicture : ProductFixture {
    ProductPicture(float w, float h, EQSketchController::ControllerMode mode)
        : ProductFixture(w, h, mode), width(w), height(h) {
        struct Band {
            int32_t shapeIndex; // list position of the Shape parameter
            float hz, gain;
        };
        const Band bands[] = {{2, 40.0f, 0.0f},    {0, 180.0f, 5.0f},  {0, 700.0f, -6.0f},  {0, 2400.0f, 7.5f},
                              {3, 7000.0f, -3.0f}, {0, 1200.0f, 3.0f}, {4, 16000.0f, 0.0f}, {0, 9500.0f, 4.0f},
                              {0, 320.0f, -2.5f},  {5, 5000.0f, 0.0f}};
        for (int32_t b = 0; b < int32_t(std::size(bands)); ++b)
            useBand(b, bands[b].hz, bands[b].gain, bands[b].shapeIndex);
        set(4).dynamicRange.setValue(-6.0f, 0);
        c().parameterChanged(-1);
        c().currentBand.set(3);
        band(5).selected.set(true);
        settle();
    }
    // 60 frames of 16 ms are 960 ms, longer than a full change of appearance. It is needed again
    // after a scale change, before the picture is painted.
    void settle() {
        for (int32_t i = 0; i < 60; ++i) advance(16);
    }
    // The size is set on each call because the pixel dimensions follow the window's scale.
    // Clearing matters as well, since the same bitmap serves both scales and transparent areas
    // would keep the earlier picture.
    gui::Bitmap& paint() {
        target.setLogicalSize(width, height);
        gui::Canvas* canvas = target.canvas;
        canvas->origin.assign(gui::Point());
        canvas->opacity.assign(255);
        canvas->clip.assign(target.logicalRect());
        target.clear();
        c().paint(canvas);
        return target;
    }
    // Premultiplied pixel words with the complemented alpha on top.
    gui::Color at(gui::Point p) {
        // Takes display coordinates and finds the scale from the bitmap, so the same point works
        // at 1 and 2. It needs a prior paint() and a point inside the picture. A top byte of 0
        // comes out as alpha 255, fully opaque.
        const float s = float(target.pixelWidth()) / width;
        const uint32_t w = target.pixels()[int32_t(p.y * s) * target.pixelWidth() + int32_t(p.x * s)];
        return gui::Color(uint8_t((w >> 16) & 0xff), uint8_t((w >> 8) & 0xff), uint8_t(w & 0xff),
                          uint8_t(255 - (w >> 24)));
    }
    void write(const std::string& path) {
        const int32_t w = target.pixelWidth(), h = target.pixelHeight();
        std::vector<uint8_t> rgb(std::size_t(w) * std::size_t(h) * 3);
        for (int32_t i = 0; i < w * h; ++i) {
            const uint32_t p = target.pixels()[i];
            // The top byte is the share of the ground that shows through. At 255 with black colour
            // bytes the ground appears unchanged as 24, 26, 31; at 0 the pixel's own colour is
            // kept. The sum is capped at 255 so that it cannot wrap in a byte.
            const uint32_t keep = p >> 24; // premultiplied over the ground
            const uint8_t channel[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
            const uint8_t ground[3] = {kProductPictureGround.red, kProductPictureGround.green,
                                       kProductPictureGround.blue};
            for (int32_t k = 0; k < 3; ++k)
                rgb[std::size_t(i) * 3 + std::size_t(k)] =
                    uint8_t(std::min(255u, uint32_t(channel[k]) + ground[k] * keep / 255));
        }
        std::ofstream out(path, std::ios::binary);
        out << pngwriter::image(rgb, w, h, false);
    }
    float width, height;
    // Built from the window of the base class, which exists before this member is initialised.
    gui::Bitmap target{&window->deviceBacking};
};

} // namespace

TEST(ProductPicture, FullAndCompactAtScalesOneAndTwo) {
    const char* dir = std::getenv("MT_RENDER_DIR");
    struct Case {
        EQSketchController::ControllerMode mode;
        float width, height;
        const char* name;
    };
    for (const Case& k : {Case{EQSketchController::MainEditor, 1350.0f, 690.0f, "product_display"},
                          Case{EQSketchController::CompactDisplay, 420.0f, 150.0f, "product_compact"}}) {
        ProductPicture f(k.width, k.height, k.mode);
        for (float scale : {1.0f, 2.0f}) {
            SCOPED_TRACE(std::string(k.name) + " " + std::to_string(scale));
            // Must come before paint(), which takes its pixel size from the scale: the wide
            // picture is 1350 pixels at scale 1 and 2700 at 2.
            f.window->deviceBacking.setSystemScale(scale);
            f.settle();
            gui::Bitmap& picture = f.paint();
            ASSERT_EQ(picture.pixelWidth(), int32_t(k.width * scale));
            // Band 4's handle shows band 4's colour.
            const gui::Color handle = f.at(f.band(3).handle);
            const gui::Color own = TarnController::bandColour(3);
            EXPECT_EQ(handle.alpha, 255);
            // The handle's image blends with the band colour, so a clear lead of red is asked for
            // and not an exact match. The colour itself, 248 against 103, has a lead of 145.
            EXPECT_GT(handle.red, handle.green + 40);
            EXPECT_GT(int32_t(own.red), int32_t(own.green) + 40);
            if (dir) {
                const std::string path = std::string(dir) + "/" + k.name + "_" + std::to_string(int(scale)) + "x.png";
                f.write(path);
            }
        }
    }
}
