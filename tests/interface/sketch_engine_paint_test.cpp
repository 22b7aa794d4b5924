// What the engine paints over the display: the fading trail of the stroke,
// the live curve that eases towards the result, the dimming and the preview
// of the band a press would start; and that neither moves nor frames
// allocate once their buffers exist.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "sketch_engine_fixture.h"
#include "support/alloc_counter.h"

using namespace sketchtest;
using eqcontrollertest::RecordingCanvas;

namespace {

// Paints the live curve and the trail into a software bitmap of the display's size.
class PaintFixture : public SketchEngineFixture {
public:
    gui::Bitmap& paintLive() {
        target.setLogicalSize(900.0f, 400.0f);
        target.clear();
        gui::Canvas* canvas = target.canvas;
        canvas->origin.assign(gui::Point());
        canvas->opacity.assign(255);
        canvas->clip.assign(target.logicalRect());
        engine().paintLiveCurve(canvas);
        engine().paintStroke(canvas);
        if (const char* dir = std::getenv("MT_RENDER_DIR")) dump(std::string(dir) + "/sketch_live.rgba");
        return target;
    }
    gui::Color at(float x, float y) const { return target.readPixelAt(int32_t(x), int32_t(y)); }
    // Raw RGBA rows for a look at the picture; tests never depend on it.
    void dump(const std::string& path) const {
        if (FILE* out = std::fopen(path.c_str(), "wb")) {
            for (int32_t y = 0; y < target.pixelHeight(); ++y)
                for (int32_t x = 0; x < target.pixelWidth(); ++x) {
                    const gui::Color c = target.readPixelAt(x, y);
                    const uint8_t px[4] = {c.red, c.green, c.blue, c.alpha};
                    std::fwrite(px, 1, 4, out);
                }
            std::fclose(out);
        }
    }
    // The row of the live curve's line at a column.
    float liveRow(float x) const { return engine().liveCurve.valueAt(x); }
    const EQSketchEngine& engine() const { return c->engine; }
    using SketchEngineFixture::engine;

    gui::Bitmap target{&c->userInterface->deviceBacking};
};

// Quiet host: the recording adapter's log would count as the move's allocations.
class QuietAdapter : public eqcontrollertest::RecordingAdapter {
public:
    void setParameterFromPlugin(int32_t, float) override {}
    void beginEdit(int32_t) override {}
    void endEdit(int32_t) override {}
};

bool isAmber(gui::Color c) { return c.red > 200 && c.green > 140 && c.green < 230 && c.blue < 110 && c.alpha > 100; }

} // namespace

TEST(SketchEnginePaint, TrailDotsEveryTenPixelsFadeOverSixHundredMilliseconds) {
    SketchEngineFixture f;
    EQSketchEngine& e = f.engine();
    gui::Bitmap* image = e.dot.bitmap;
    ASSERT_TRUE(image && image->width.get() > 0.0f) << "the glow image is loaded";
    e.setMode(EQSketchEngine::Stroking);
    // One point per pixel from x 100 to 500 at 0.5 px per ms: the newest
    // point is now, 10 px further back is 20 ms older.
    const uint32_t now = e.now() + 2000;
    for (int32_t x = 100; x <= 500; ++x) e.points.push_back({float(x), 200.0f, now - uint32_t(2 * (500 - x))});
    f.c->pointer = gui::Point(500.0f, 200.0f);
    f.clock.advance(2000);
    ASSERT_EQ(e.now(), now);
    e.armedFade.value = 255;
    e.overlayFade.value = 255;

    RecordingCanvas recording(&f.c->userInterface->deviceBacking);
    gui::Canvas canvas(&recording);
    canvas.clip.assign(gui::Rect(0, 0, 900, 400));
    canvas.opacity.assign(255);
    e.paintStroke(&canvas);

    std::vector<RecordingCanvas::BitmapDraw> dots = recording.bitmaps;
    ASSERT_FALSE(dots.empty());
    // The last draw is the pointer's: armed x overlay x 0.12 / 255.
    const RecordingCanvas::BitmapDraw pointerDot = dots.back();
    dots.pop_back();
    EXPECT_EQ(pointerDot.alpha, int32_t(255.0f * 255.0f * 0.12f / 255.0f));
    EXPECT_FLOAT_EQ((pointerDot.destination.left + pointerDot.destination.right) / 2.0f, 500.0f);

    // Dots at 490, 480, ...: ages 20, 40, ... ms, fading to nothing by 600 ms.
    std::size_t expected = 0;
    while (int32_t(12.75f - 0.02125f * 20.0f * float(expected + 1)) > 0) ++expected;
    ASSERT_EQ(dots.size(), expected);
    ASSERT_GT(expected, 20u);
    for (std::size_t i = 0; i < dots.size(); ++i) {
        const float x = 490.0f - 10.0f * float(i);
        const float age = 20.0f * float(i + 1);
        EXPECT_FLOAT_EQ((dots[i].destination.left + dots[i].destination.right) / 2.0f, x) << i;
        EXPECT_EQ(dots[i].alpha, int32_t(12.75f - 0.02125f * age)) << i;
    }
}

TEST(SketchEnginePaint, LiveCurveEasesByAQuarterAndJumpsForANotch) {
    SketchEngineFixture f;
    EQSketchEngine::LiveSketchCurve& live = f.engine().liveCurve;
    const float first[4] = {100.0f, 100.0f, 50.0f, 10.0f};
    const float target[4] = {200.0f, 100.0f + 1e-8f, 90.0f, 10.0f};
    live.follow(first, 4);
    EXPECT_TRUE(live.valid);
    EXPECT_EQ(live.rows.data[2], 50.0f) << "the first rows are taken as they are";
    live.follow(target, 4);
    EXPECT_EQ(live.rows.data[0], 125.0f);
    EXPECT_EQ(live.rows.data[1], target[1]) << "within 2^-23 it takes the source";
    EXPECT_EQ(live.rows.data[2], 60.0f);
    live.follow(target, 4);
    EXPECT_EQ(live.rows.data[0], 143.75f);

    // Another length, or a pending notch: the rows jump.
    const float longer[5] = {1, 2, 3, 4, 5};
    live.follow(longer, 5);
    EXPECT_EQ(live.rows.data[4], 5.0f);
    f.engine().pendingSettings.shape = kNotch;
    live.follow(target, 4);
    EXPECT_EQ(live.rows.data[0], 200.0f);
    live.follow(first, 4);
    EXPECT_EQ(live.rows.data[0], 100.0f);
}

TEST(SketchEnginePaint, StrokeDimsTheDisplayAndDrawsTheCurveLeftOfThePointer) {
    PaintFixture f;
    const float y0 = f.y0();
    f.beginStroke(gui::Point(300.0f, y0));
    f.strokeAlong(gui::Point(450.0f, y0 - 100.0f));
    f.strokeAlong(gui::Point(500.0f, y0 - 80.0f));
    ASSERT_EQ(f.usedBands(), 1);
    f.engine().overlayFade.value = 255;
    for (int32_t i = 0; i < 40; ++i) f.paintLive(); // eased all the way

    // The dim: 0x171214 at 0.4 of the overlay, away from the curve.
    const gui::Color dim = f.at(100.0f, 380.0f);
    EXPECT_NEAR(dim.alpha, 102, 1);
    EXPECT_NEAR(dim.red, 0x14, 2);
    EXPECT_NEAR(dim.green, 0x12, 2);
    EXPECT_NEAR(dim.blue, 0x17, 2);
    // The line: amber (0x35C4FF) where the result has its peak, left of the pointer.
    const float peakRow = f.liveRow(450.0f);
    EXPECT_LT(peakRow, y0 - 60.0f) << "the curve follows the result";
    EXPECT_TRUE(isAmber(f.at(450.0f, std::round(peakRow))));
    // Right of the pointer beyond both masks nothing but the dim.
    const gui::Color right = f.at(700.0f, std::round(f.liveRow(700.0f)));
    EXPECT_NEAR(right.alpha, 102, 1);
}

TEST(SketchEnginePaint, ArmedPreviewShowsThePendingBandAroundThePointer) {
    PaintFixture f;
    f.c->button->on.assign(true);
    f.engine().setMode(EQSketchEngine::Armed);
    const gui::Point p(450.0f, f.y0() - 80.0f);
    f.c->pointer = p;
    f.engine().startBand();
    ASSERT_TRUE(f.engine().newBandPending);
    ASSERT_EQ(f.engine().pendingSettings.shape, kBell);
    f.engine().overlayFade.value = 0;
    f.engine().startHintFade.value = 255;
    f.paintLive();
    // 0x7F6773 at a(255) = 160 on the preview's peak at the pointer.
    const gui::Color c = f.at(p.x, std::round(f.liveRow(p.x)));
    EXPECT_GT(c.alpha, 60);
    EXPECT_NEAR(c.red, 0x73, 12);
    EXPECT_NEAR(c.green, 0x67, 12);
    EXPECT_NEAR(c.blue, 0x7F, 12);
    // Outside the window (0.1 W either side for a bell) nothing is drawn.
    EXPECT_EQ(f.at(p.x - 0.15f * 900.0f, std::round(f.liveRow(p.x - 0.15f * 900.0f))).alpha, 0);
    EXPECT_EQ(f.at(p.x + 0.15f * 900.0f, std::round(f.liveRow(p.x + 0.15f * 900.0f))).alpha, 0);
}

TEST(SketchEnginePaint, PreviewOverACurrentBandIsDashed) {
    // 6 px drawn, 6 skipped, along x for a bell, from the window's left edge.
    PaintFixture f;
    f.useBand(3, 100.0f, 0.0f);
    f.c->currentBand.assign(3);
    f.c->button->on.assign(true);
    f.engine().setMode(EQSketchEngine::Armed);
    const gui::Point p(450.0f, f.y0() - 80.0f);
    f.c->pointer = p;
    f.engine().startBand();
    ASSERT_EQ(f.engine().pendingSettings.shape, kBell);
    f.engine().startHintFade.value = 255;
    f.paintLive();
    const float left = (p.x / 900.0f - 0.1f) * 900.0f;
    for (int32_t k = 4; k < 12; ++k) {
        const float drawn = left + 12.0f * float(k) + 3.0f, skipped = drawn + 6.0f;
        EXPECT_GT(f.at(drawn, std::round(f.liveRow(drawn))).alpha, 20) << drawn;
        EXPECT_EQ(f.at(skipped, std::round(f.liveRow(skipped))).alpha, 0) << skipped;
    }
}

TEST(SketchEnginePaint, CompactDisplayDimsWithAGradient) {
    // Clear at both ends, a(0.4 x overlay) in the middle.
    PaintFixture f;
    f.c->controllerMode.assign(EQSketchController::CompactDisplay);
    f.engine().overlayFade.value = 255;
    f.paintLive();
    EXPECT_NEAR(f.at(450.0f, 380.0f).alpha, 64, 2);
    EXPECT_LE(f.at(1.0f, 380.0f).alpha, 2);
    EXPECT_LE(f.at(898.0f, 380.0f).alpha, 2);
    EXPECT_NEAR(f.at(225.0f, 380.0f).alpha, 32, 3);
}

TEST(SketchEnginePaint, MovesAndFramesAllocateNothing) {
    QuietAdapter quiet; // outlives the fixture, which ends the stroke
    PaintFixture f;
    f.plugin.adapter = &quiet;
    const float y0 = f.y0();
    f.beginStroke(gui::Point(100.0f, y0));
    // Warm up: the first band, its graph and the live curve's rows.
    f.strokeAlong(gui::Point(160.0f, y0 - 80.0f), 0.4f);
    f.paintLive();
    // Only the point array may grow, amortised: count its growths.
    std::size_t moves, growths = 0;
    {
        testsupport::AllocationScope scope;
        // 2,000 moves: bells up and down across the display.
        for (int32_t i = 0; i < 2000; ++i) {
            const float x = 160.0f + 0.3f * float(i + 1);
            f.c->pointer = gui::Point(x, y0 - 80.0f * std::fabs(std::sin(float(i) * 0.01f)) - 20.0f);
            const std::size_t capacity = f.engine().points.capacity();
            f.engine().addPoint(f.c->pointer, f.engine().now());
            growths += f.engine().points.capacity() != capacity ? 1 : 0;
            f.step();
        }
        moves = scope.count();
    }
    EXPECT_EQ(moves, growths);
    EXPECT_LE(growths, 2u);
    EXPECT_GT(f.usedBands(), 1);

    f.engine().overlayFade.value = 255;
    f.paintLive();
    RecordingCanvas recording(&f.c->userInterface->deviceBacking);
    gui::Canvas canvas(&recording);
    canvas.clip.assign(gui::Rect(0, 0, 900, 400));
    canvas.opacity.assign(255);
    f.engine().paintLiveCurve(&canvas); // the recording's own lists
    f.engine().paintStroke(&canvas);
    recording.clear();
    std::size_t frames;
    {
        testsupport::AllocationScope scope;
        for (int32_t i = 0; i < 100; ++i) {
            f.engine().paintLiveCurve(&canvas);
            f.engine().paintStroke(&canvas);
            recording.clear();
        }
        frames = scope.count();
    }
    EXPECT_EQ(frames, 0u);
}
