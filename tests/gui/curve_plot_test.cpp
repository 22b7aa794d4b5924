#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gui/bitmap.h"
#include "gui/curve.h"
#include "gui/pixels.h"
#include "support/alloc_counter.h"

namespace {

using gui::Bitmap;
using gui::Color;
using gui::CurvePlotLayers;
using gui::DeviceBacking;
using gui::PixelRect;
using gui::Point;
using gui::Rect;

// y = value everywhere, or an arbitrary function of x.
struct FnCurve : gui::ICurve {
    explicit FnCurve(float (*f)(float), bool complex = false) : fn(f), isComplexCurve(complex) {}
    float valueAt(float x) const override { return fn(x); }
    bool isComplex() const override { return isComplexCurve; }
    float (*fn)(float);
    bool isComplexCurve;
};

float flatTen(float) { return 10.0f; }

uint32_t at(const Bitmap& b, int x, int y) { return b.pixels()[y * b.pixelWidth() + x]; }

void fill(Bitmap& b, uint32_t word) { std::fill(b.pixels(), b.pixels() + b.pixelWidth() * b.pixelHeight(), word); }

CurvePlotLayers whiteStrokeOnBlack(gui::ICurve* curve, float thickness) {
    CurvePlotLayers plotLayers;
    const Color black(0, 0, 0, 255);
    plotLayers.topColor = plotLayers.bottomColor = black;
    plotLayers.layerCount = 1;
    plotLayers.layers[0].curve = curve;
    plotLayers.layers[0].colorAbove = plotLayers.layers[0].colorBelow = black;
    plotLayers.layers[0].strokeColor = Color(255, 255, 255, 255);
    plotLayers.layers[0].thickness = thickness;
    return plotLayers;
}

TEST(CurvePlot, FlatCurveCoverageRows) {
    DeviceBacking backing;
    Bitmap b(&backing);
    b.setPixelSize(8, 20);
    fill(b, 0xFF000000);
    FnCurve curve(flatTen);
    const CurvePlotLayers plotLayers = whiteStrokeOnBlack(&curve, 2.0f);
    b.plotCurves(&plotLayers, Rect(0, 0, 8, 20), Rect(0, 0, 8, 20), Point(0, 0), 0, 255);
    // Row 10 is covered fully; rows 9 and 11 by half a row each, 0.575
    // after the contrast curve, mixed into black with trunc(0.575 * 256).
    const uint32_t edge = (255u * uint32_t(0.575f * 256.0f)) >> 8;
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(at(b, x, 10), 0x00FFFFFFu) << x;
        EXPECT_EQ(at(b, x, 9), edge * 0x010101u) << x;
        EXPECT_EQ(at(b, x, 11), edge * 0x010101u) << x;
        EXPECT_EQ(at(b, x, 8), 0u) << x;
        EXPECT_EQ(at(b, x, 12), 0u) << x;
    }
}

TEST(CurvePlot, WideStrokeReachesItsNeighbours) {
    // Slope 0.5 with thickness 30: a 33-sample window, the running-sum form.
    // The box kernel over the window gives a reach of exactly 0.5 rows up and
    // down, so the stroke's top edge at column 40 (centre 60.5) starts at
    // 60.5 - (30 * sqrt(1.25) + 0.5) / 2 and ramps over half a row.
    DeviceBacking backing;
    Bitmap b(&backing);
    b.setPixelSize(80, 120);
    fill(b, 0xFF000000);
    FnCurve curve([](float x) { return 0.5f * x + 40.0f; });
    const CurvePlotLayers plotLayers = whiteStrokeOnBlack(&curve, 30.0f);
    b.plotCurves(&plotLayers, Rect(0, 0, 80, 120), Rect(0, 0, 80, 120), Point(0, 0), 0, 255);
    const float start = 60.5f - (30.0f * std::sqrt(1.25f) + 0.5f) * 0.5f;
    const float f = std::floor(start);
    float v = f + 1.0f - start - 0.25f;
    v = 0.3f * (1.0f - (1.0f - v) * (1.0f - v)) + 0.7f * v;
    const int expected = (255 * int(v * 256.0f)) >> 8;
    EXPECT_NEAR(int(at(b, 40, int(f)) & 0xFF), expected, 1);
    EXPECT_EQ(at(b, 40, int(f) + 1), 0x00FFFFFFu);
    EXPECT_EQ(at(b, 40, int(f) - 1), 0u);
}

TEST(CurvePlot, ComplexCurvesNeverTrackExtrema) {
    // A V with its vertex at column 50: a plain curve switches to the careful
    // form around the vertex, a complex one keeps the running sums.
    DeviceBacking backing;
    Bitmap plain(&backing), complex(&backing);
    for (Bitmap* b : {&plain, &complex}) {
        b->setPixelSize(100, 100);
        fill(*b, 0xFF000000);
    }
    FnCurve v([](float x) { return 20.0f + std::fabs(x - 50.0f); });
    FnCurve vc([](float x) { return 20.0f + std::fabs(x - 50.0f); }, true);
    const CurvePlotLayers ps = whiteStrokeOnBlack(&v, 30.0f), cs = whiteStrokeOnBlack(&vc, 30.0f);
    plain.plotCurves(&ps, Rect(0, 0, 100, 100), Rect(0, 0, 100, 100), Point(0, 0), 0, 255);
    complex.plotCurves(&cs, Rect(0, 0, 100, 100), Rect(0, 0, 100, 100), Point(0, 0), 0, 255);
    auto column = [](const Bitmap& b, int x) {
        std::vector<uint32_t> c;
        for (int y = 0; y < 100; ++y) c.push_back(at(b, x, y));
        return c;
    };
    // Far from the vertex both windows saw a straight line.
    EXPECT_EQ(column(plain, 10), column(complex, 10));
    int differing = 0;
    for (int x = 35; x < 66; ++x) differing += column(plain, x) != column(complex, x) ? 1 : 0;
    EXPECT_GT(differing, 0);
}

TEST(CurvePlot, RegionsShowTheirGradients) {
    DeviceBacking backing;
    Bitmap b(&backing);
    b.setPixelSize(4, 20);
    fill(b, 0xFF000000);
    FnCurve curve(flatTen);
    CurvePlotLayers plotLayers = whiteStrokeOnBlack(&curve, 2.0f);
    plotLayers.topColor = Color(255, 0, 0, 255);
    plotLayers.layers[0].colorAbove = Color(0, 0, 255, 255);
    plotLayers.layers[0].colorBelow = Color(0, 255, 0, 255);
    plotLayers.bottomColor = Color(0, 0, 0, 255);
    b.plotCurves(&plotLayers, Rect(0, 0, 4, 20), Rect(0, 0, 4, 20), Point(0, 0), 0, 255);
    // Above: red at the frame's top towards blue at its bottom, as the line
    // span fill computes it; below: green at the top towards black.
    Bitmap ref(&backing);
    ref.setPixelSize(1, 20);
    fill(ref, 0xFF000000);
    ref.fillLineSpan(0, 0, 9, 0x00FF0000, 0, 0x000000FF, 20, false);
    ref.fillLineSpan(0, 12, 20, 0x0000FF00, 0, 0x00000000, 20, false);
    for (int y : {0, 4, 8, 12, 19}) EXPECT_EQ(at(b, 2, y), at(ref, 0, y)) << y;
    EXPECT_EQ(at(b, 2, 0), 0x00FF0000u);
}

TEST(CurvePlot, TransposedModeMirrorsTheNormalOne) {
    DeviceBacking backing;
    Bitmap a(&backing), t(&backing);
    a.setPixelSize(30, 24);
    t.setPixelSize(24, 30);
    fill(a, 0xFF000000);
    fill(t, 0xFF000000);
    FnCurve curve([](float x) { return 12.0f + 6.0f * std::sin(x * 0.3f); });
    CurvePlotLayers plotLayers = whiteStrokeOnBlack(&curve, 3.0f);
    plotLayers.layers[0].feather = 1.5f;
    plotLayers.topColor = Color(40, 0, 0, 255);
    plotLayers.bottomColor = Color(0, 0, 90, 200);
    a.plotCurves(&plotLayers, Rect(2, 1, 28, 23), Rect(0, 0, 30, 24), Point(2, 1), 0, 255);
    t.plotCurves(&plotLayers, Rect(1, 2, 23, 28), Rect(0, 0, 24, 30), Point(1, 2), 1, 255);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 30; ++x) ASSERT_EQ(at(a, x, y), at(t, y, x)) << x << "," << y;
}

TEST(CurvePlot, ClearFillsDrawTheSameAsTheTransposedPlotOverAnyBackground) {
    // Rows that only clear fills cover are skipped in the normal mode; the
    // transposed mode visits every pixel, so both must still agree.
    DeviceBacking backing;
    Bitmap a(&backing), t(&backing);
    a.setPixelSize(40, 32);
    t.setPixelSize(32, 40);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint32_t word = 0x20000000u | uint32_t(x * 6) << 16 | uint32_t(y * 7) << 8 | uint32_t((x ^ y) * 3);
            a.pixels()[y * 40 + x] = word;
            t.pixels()[x * 32 + y] = word;
        }
    FnCurve upper([](float x) { return 10.0f + 4.0f * std::sin(x * 0.4f); });
    FnCurve lower([](float x) { return 20.0f + 5.0f * std::cos(x * 0.25f); });
    CurvePlotLayers plotLayers;
    plotLayers.layerCount = 2;
    plotLayers.layers[0].curve = &upper;
    plotLayers.layers[0].strokeColor = Color(255, 255, 255, 255);
    plotLayers.layers[0].colorBelow = Color(255, 0, 0, 60);
    plotLayers.layers[0].thickness = 2.0f;
    plotLayers.layers[1].curve = &lower;
    plotLayers.layers[1].strokeColor = Color(0, 200, 255, 180);
    plotLayers.layers[1].colorAbove = Color(0, 255, 0, 40);
    plotLayers.layers[1].thickness = 1.5f;
    a.plotCurves(&plotLayers, Rect(0, 0, 40, 32), Rect(0, 0, 40, 32), Point(0, 0), 0, 255);
    t.plotCurves(&plotLayers, Rect(0, 0, 32, 40), Rect(0, 0, 32, 40), Point(0, 0), 1, 255);
    int32_t untouched = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 40; ++x) {
            ASSERT_EQ(at(a, x, y), at(t, y, x)) << x << "," << y;
            const uint32_t word = 0x20000000u | uint32_t(x * 6) << 16 | uint32_t(y * 7) << 8 | uint32_t((x ^ y) * 3);
            untouched += at(a, x, y) == word ? 1 : 0;
        }
    // The rows above the first stroke and below the last one keep the background.
    EXPECT_GT(untouched, 40 * 8);
}

TEST(CurvePlot, TwoLayerPlotDoesNotAllocate) {
    DeviceBacking backing;
    Bitmap b(&backing);
    b.setPixelSize(1000, 200);
    fill(b, 0xFF000000);
    gui::Graph g1, g2;
    g1.buffer.resize(1000);
    g2.buffer.resize(1000);
    for (int i = 0; i < 1000; ++i) {
        g1.buffer.data[i] = 60.0f + 40.0f * std::sin(float(i) * 0.02f);
        g2.buffer.data[i] = 140.0f + 30.0f * std::cos(float(i) * 0.05f);
    }
    gui::Gradient fadeOut;
    fadeOut.appendStop(Color(0, 0, 0, 255), 0.0f);
    fadeOut.appendStop(Color(0, 0, 0, 0), 1.0f);
    CurvePlotLayers plotLayers = whiteStrokeOnBlack(&g1, 2.0f);
    plotLayers.layerCount = 2;
    plotLayers.layers[1] = plotLayers.layers[0];
    plotLayers.layers[1].curve = &g2;
    plotLayers.layers[1].thickness = 30.0f; // the wide (fast) window
    plotLayers.layers[0].strokeGradient = &fadeOut;
    plotLayers.opacityGradient = &fadeOut;
    testsupport::AllocationScope scope;
    b.plotCurves(&plotLayers, Rect(0, 0, 1000, 200), Rect(0, 0, 1000, 200), Point(0, 0), 0, 200);
    b.plotCurve(1, &g1, Rect(0, 0, 1000, 200), Rect(0, 0, 1000, 200), Point(0, 0), Color(255, 0, 0, 255),
                Color(0, 0, 255, 255), 0.25f);
    EXPECT_EQ(scope.count(), 0u);
}

TEST(CurvePlot, OpacityFadeAndClipOutside) {
    DeviceBacking backing;
    Bitmap b(&backing);
    b.setPixelSize(20, 20);
    fill(b, 0x00123456);
    FnCurve curve(flatTen);
    CurvePlotLayers plotLayers = whiteStrokeOnBlack(&curve, 2.0f);
    // Alpha 255 at the left edge down to 0 at three quarters of the frame.
    gui::Gradient fadeOut;
    fadeOut.appendStop(Color(0, 0, 0, 255), 0.0f);
    fadeOut.appendStop(Color(0, 0, 0, 0), 0.75f);
    plotLayers.opacityGradient = &fadeOut;
    b.plotCurves(&plotLayers, Rect(0, 0, 20, 20), Rect(0, 0, 20, 20), Point(0, 0), 0, 255);
    EXPECT_EQ(at(b, 0, 10), 0x00FFFFFFu);
    EXPECT_EQ(at(b, 0, 0), 0x00000000u);
    // Half way the stroke is composited at reduced strength.
    EXPECT_NE(at(b, 8, 10), 0x00FFFFFFu);
    EXPECT_NE(at(b, 8, 10), 0x00123456u);
    for (int x = 15; x < 20; ++x)
        for (int y = 0; y < 20; ++y) EXPECT_EQ(at(b, x, y), 0x00123456u) << x << "," << y;

    b.markUploaded();
    b.plotCurves(&plotLayers, Rect(30, 0, 40, 20), Rect(0, 0, 20, 20), Point(0, 0), 0, 255);
    b.plotCurve(0, &curve, Rect(30, 0, 40, 20), Rect(0, 0, 20, 20), Point(0, 0), Color(255, 0, 0, 255),
                Color(255, 0, 0, 255), 0.0f);
    EXPECT_EQ(b.dirtyRects(nullptr), 0);
    EXPECT_EQ(b.uploadState(), 2);
}

TEST(CurvePlot, ColumnIntensities) {
    DeviceBacking backing;
    Bitmap b(&backing);
    b.setPixelSize(4, 41);
    fill(b, 0x00000000);
    // Column x has value (x - 1) * 1.5 - 0.5: -0.5, 1, 2.5 (drawn as 1), and 4.
    FnCurve curve([](float x) { return x < 0.5f ? -0.5f : (x < 1.5f ? 1.0f : (x < 2.5f ? 2.5f : 0.01f)); });
    const Color white(255, 255, 255, 255);
    b.plotCurve(0, &curve, Rect(0, 0, 3, 41), Rect(0, 0, 3, 41), Point(0, 0), white, white, 0.0f);
    for (int y = 0; y < 41; ++y) {
        EXPECT_EQ(at(b, 0, y), 0u) << y;          // negative value: untouched
        EXPECT_EQ(at(b, 1, y), 0x00FFFFFFu) << y; // 1
        EXPECT_EQ(at(b, 2, y), 0x00FFFFFFu) << y; // 2.5 capped at 1
    }
    // Centred bar with floor 0.25 and v 0.01: (0.75 * 0.01 + 0.25) * 20 = 5.15
    // -> 5 rows either side of the centre row 20.
    fill(b, 0x00000000);
    b.plotCurve(1, &curve, Rect(3, 0, 4, 41), Rect(0, 0, 4, 41), Point(3, 0), white, white, 0.25f);
    for (int y = 0; y < 41; ++y) EXPECT_EQ(at(b, 3, y) != 0, y >= 15 && y < 25) << y;
}

TEST(BitmapTriangle, FillsInsideAndSkipsFlatHalves) {
    DeviceBacking backing;
    Bitmap b(&backing);
    b.setPixelSize(40, 40);
    fill(b, 0xFF000000);
    const Color red(255, 0, 0, 255);
    b.fillTriangle(Point(20, 2), Point(2, 38), Point(38, 38), red);
    EXPECT_EQ(at(b, 20, 20), 0x00FF0000u);
    EXPECT_EQ(at(b, 20, 36), 0x00FF0000u);
    EXPECT_EQ(at(b, 3, 5), 0xFF000000u);
    EXPECT_EQ(at(b, 36, 5), 0xFF000000u);
    // Along the left edge the coverage ramps: partly covered pixels exist.
    int partial = 0;
    for (int x = 0; x < 40; ++x) {
        const uint32_t a = 255 - (at(b, x, 20) >> 24);
        partial += a > 0 && a < 255 ? 1 : 0;
    }
    EXPECT_GE(partial, 2);

    // Apex and the other two vertices at one height: both halves are flat.
    fill(b, 0xFF000000);
    b.fillTriangle(Point(2, 10), Point(20, 10.005f), Point(38, 10), red);
    EXPECT_TRUE(std::all_of(b.pixels(), b.pixels() + 1600, [](uint32_t p) { return p == 0xFF000000u; }));
}

TEST(BitmapFade, VerticalFadeFactors) {
    DeviceBacking backing;
    Bitmap b(&backing);
    b.setPixelSize(2, 4);
    fill(b, 0x00FFFFFF);
    b.fadeVertically(Rect(0, 0, 2, 4));
    EXPECT_TRUE(b.isTransparent());
    // Factors 0, 85, 170, 255 by row.
    EXPECT_EQ(at(b, 0, 0), 0xFF000000u);
    EXPECT_EQ(at(b, 1, 1), 0xAA555555u);
    EXPECT_EQ(at(b, 0, 2), 0x55AAAAAAu);
    EXPECT_EQ(at(b, 1, 3), 0x00FFFFFFu);
    fill(b, 0x00FFFFFF);
    b.fadeVertically(Rect(0, 1, 2, 2)); // one row: factor 0
    EXPECT_EQ(at(b, 0, 1), 0xFF000000u);
    EXPECT_EQ(at(b, 0, 0), 0x00FFFFFFu);
}

} // namespace

namespace {

// A gradient that stays at one colour: it makes the plot mix every stroke
// pixel the general way while asking for the same colour.
gui::Gradient constantGradient(Color c) {
    gui::Gradient g;
    g.appendStop(c, 0.0f);
    g.appendStop(c, 1.0f);
    return g;
}

} // namespace

TEST(CurvePlot, StrokeOnlyLayersDrawTheSameAsTheGeneralMix) {
    // A stroke whose fills are all clear takes a shorter road; over any
    // background, at any thickness, fade and canvas alpha, it must give the
    // same words as the general mix of strokes and fills.
    FnCurve steep([](float x) { return 30.0f + 25.0f * std::sin(x * 0.21f); });
    FnCurve flat([](float x) { return 12.25f + 0.0f * x; });
    gui::Gradient fadeOut;
    fadeOut.appendStop(Color(0, 0, 0, 255), 0.0f);
    fadeOut.appendStop(Color(0, 0, 0, 30), 1.0f);
    struct Case {
        gui::ICurve* curve;
        float thickness;
        Color stroke;
        gui::IGradient* fade;
        int32_t alpha;
    };
    const Case cases[] = {
        {&steep, 1.0f, Color(255, 255, 255, 255), nullptr, 255},
        {&steep, 2.5f, Color(90, 200, 40, 130), nullptr, 255},
        {&flat, 1.0f, Color(200, 60, 20, 128), nullptr, 200},
        {&flat, 0.5f, Color(255, 255, 255, 255), &fadeOut, 255},
        {&steep, 1.5f, Color(10, 20, 250, 77), &fadeOut, 140},
    };
    DeviceBacking backing;
    for (const Case& c : cases) {
        Bitmap quick(&backing), general(&backing);
        for (Bitmap* b : {&quick, &general}) {
            b->setPixelSize(64, 64);
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    b->pixels()[y * 64 + x] =
                        uint32_t((x * 4) & 0xff) << 24 | 0x1000u * uint32_t(y) | uint32_t((x ^ y) & 0x3f);
        }
        CurvePlotLayers layers;
        layers.layers[0].curve = c.curve;
        layers.layers[0].strokeColor = c.stroke;
        layers.layers[0].thickness = c.thickness;
        layers.opacityGradient = c.fade;
        quick.plotCurves(&layers, Rect(0, 0, 64, 64), Rect(0, 0, 64, 64), Point(0, 0), 0, c.alpha);
        gui::Gradient same = constantGradient(c.stroke);
        layers.layers[0].strokeGradient = &same;
        general.plotCurves(&layers, Rect(0, 0, 64, 64), Rect(0, 0, 64, 64), Point(0, 0), 0, c.alpha);
        int32_t changed = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                ASSERT_EQ(at(quick, x, y), at(general, x, y)) << x << "," << y << " thickness " << c.thickness;
                const uint32_t before =
                    uint32_t((x * 4) & 0xff) << 24 | 0x1000u * uint32_t(y) | uint32_t((x ^ y) & 0x3f);
                changed += at(quick, x, y) != before ? 1 : 0;
            }
        EXPECT_GE(changed, 64) << c.thickness;
    }
}
