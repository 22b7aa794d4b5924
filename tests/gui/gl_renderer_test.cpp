#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "gui/bitmap.h"
#include "gui/color.h"
#include "gui/curve.h"
#include "gui/gl_pacing.h"
#include "gui/gl_renderer.h"

namespace {

using gui::AcceleratedRenderer;
using gui::Color;
using gui::DeviceBacking;
using gui::PixelRect;
using gui::Point;
using gui::Rect;

struct Vertex {
    float x, y;
    float c[4];
};

struct Primitive {
    enum Kind { Strip, IndexedStrip, TexturedQuad } kind = Strip;
    int32_t first = 0;
    int32_t count = 0;
    bool constant = false;
    float color[4] = {};
    std::vector<Vertex> vertices; // the vertices the primitive reads, in order
    int32_t alpha = 0;
    gui::IBitmap* bitmap = nullptr;
    gui::IBitmap* mask = nullptr;
    float tex[8] = {};
    float maskTex[8] = {};
    PixelRect scissor;
};

// Records every primitive with the vertices it reads.
class RecordingRenderer : public AcceleratedRenderer {
public:
    using AcceleratedRenderer::AcceleratedRenderer;

    void indicesRebuilt() override { ++rebuilds; }
    void endBatch() override { ++batches; }
    void setViewport() override { ++viewports; }
    void setScissor(const PixelRect& r) override { scissor = r; }
    void drawStrip(int32_t count, const float* color) override {
        Primitive p = begin(Primitive::Strip, color);
        p.count = count;
        for (int32_t i = 0; i < count; ++i) p.vertices.push_back(vertex(i));
        out.push_back(p);
    }
    void drawIndexedStrip(int32_t first, int32_t count, const float* color) override {
        Primitive p = begin(Primitive::IndexedStrip, color);
        p.first = first;
        p.count = count;
        for (int32_t i = 0; i < count; ++i) p.vertices.push_back(vertex(int32_t(indices[std::size_t(first + i)])));
        out.push_back(p);
    }
    void drawTexturedQuad(gui::IBitmap* bitmap, int32_t alpha, gui::IBitmap* mask) override {
        Primitive p = begin(Primitive::TexturedQuad, nullptr);
        p.bitmap = bitmap;
        p.mask = mask;
        p.alpha = alpha;
        for (int32_t i = 0; i < 4; ++i) p.vertices.push_back(vertex(i));
        std::copy(texCoords, texCoords + 8, p.tex);
        std::copy(maskTexCoords, maskTexCoords + 8, p.maskTex);
        out.push_back(p);
    }

    Vertex vertex(int32_t i) const {
        const std::size_t k = std::size_t(i);
        return {vertices[2 * k],
                vertices[2 * k + 1],
                {colors[4 * k], colors[4 * k + 1], colors[4 * k + 2], colors[4 * k + 3]}};
    }
    Primitive begin(Primitive::Kind kind, const float* color) const {
        Primitive p;
        p.kind = kind;
        p.constant = color != nullptr;
        if (color) std::copy(color, color + 4, p.color);
        p.scissor = scissor;
        return p;
    }

    std::vector<Primitive> out;
    PixelRect scissor;
    int rebuilds = 0;
    int batches = 0;
    int viewports = 0;
};

struct Fixture : ::testing::Test {
    Fixture() { renderer.beginFrame({0, 0, 100, 50}); }
    DeviceBacking backing;
    RecordingRenderer renderer{&backing};
};

void expectColor(const float* c, Color expected) {
    float e[4];
    AcceleratedRenderer::premultiplied(expected, e);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c[i], e[i]) << "component " << i;
}

using GlRenderer = Fixture;

TEST_F(GlRenderer, PremultipliedColourAndFill) {
    float c[4];
    AcceleratedRenderer::premultiplied(Color(255, 128, 0, 128), c);
    EXPECT_NEAR(c[0], 128.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(c[1], 128.0f * 128.0f / 65025.0f, 1e-6f);
    EXPECT_EQ(c[2], 0.0f);
    EXPECT_NEAR(c[3], 128.0f / 255.0f, 1e-6f);

    renderer.fillRect(Rect(10.2f, 5, 20.6f, 9), Color(1, 2, 3, 255));
    ASSERT_EQ(renderer.out.size(), 1u);
    const Primitive& p = renderer.out[0];
    EXPECT_TRUE(p.constant);
    ASSERT_EQ(p.count, 4);
    // Edges snap with floor(v + 0.7): 10.2 -> 10, 20.6 -> 21; strip order TL, TR, BL, BR.
    const float expected[4][2] = {{10, 5}, {21, 5}, {10, 9}, {21, 9}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.vertices[std::size_t(i)].x, expected[i][0]);
        EXPECT_EQ(p.vertices[std::size_t(i)].y, expected[i][1]);
    }
    expectColor(p.color, Color(1, 2, 3, 255));

    // Clipped to the frame; nothing at all outside it or when it snaps empty.
    renderer.fillRect(Rect(90, 40, 130, 70), Color(0, 0, 0, 255));
    ASSERT_EQ(renderer.out.size(), 2u);
    EXPECT_EQ(renderer.out[1].vertices[3].x, 100.0f);
    EXPECT_EQ(renderer.out[1].vertices[3].y, 50.0f);
    renderer.fillRect(Rect(120, 0, 130, 10), Color(0, 0, 0, 255));
    renderer.fillRect(Rect(5, 5, 5.2f, 10), Color(0, 0, 0, 255));
    EXPECT_EQ(renderer.out.size(), 2u);

    renderer.setPixel(Point(3, 4), Color(9, 9, 9, 255));
    ASSERT_EQ(renderer.out.size(), 3u);
    EXPECT_EQ(renderer.out[2].vertices[0].x, 3.0f);
    EXPECT_EQ(renderer.out[2].vertices[3].y, 5.0f);
    EXPECT_EQ(renderer.readPixel(Point(3, 4)), Color(0, 0, 0, 0));
}

TEST_F(GlRenderer, IndexTablesAreThirtyTwoBitAndFollowTheWidth) {
    static_assert(std::is_same_v<decltype(renderer.indices)::value_type, uint32_t>);
    EXPECT_EQ(renderer.rebuilds, 1);
    EXPECT_EQ(renderer.indices.size(), std::size_t(32 * 101 + 24));
    EXPECT_EQ(renderer.vertices.size(), std::size_t(2 * 1010));

    // Same frame: nothing; a new height keeps the tables but sets the viewport.
    const int viewports = renderer.viewports;
    renderer.beginFrame({0, 0, 100, 50});
    EXPECT_EQ(renderer.viewports, viewports);
    renderer.beginFrame({0, 0, 100, 80});
    EXPECT_EQ(renderer.rebuilds, 1);
    EXPECT_EQ(renderer.viewports, viewports + 1);
    EXPECT_EQ(renderer.viewportRect, PixelRect(0, 0, 100, 80));

    // A frame wider than 6552 pixels: the two-layer table reaches 10 w + 9.
    const int32_t w = 7000;
    renderer.beginFrame({0, 0, w, 10});
    EXPECT_EQ(renderer.rebuilds, 2);
    ASSERT_EQ(renderer.indices.size(), std::size_t(32 * (w + 1) + 24));
    const std::size_t lastTwoLayer = std::size_t(AcceleratedRenderer::twoLayerTable(w, 8) + 2 * w + 1);
    EXPECT_EQ(renderer.indices[lastTwoLayer], uint32_t(10 * w + 9));
    EXPECT_GT(renderer.indices[lastTwoLayer], 65535u);
    // Band strip 1 joins vertices 1 and 2 of each column of three.
    const std::size_t band1 = std::size_t(AcceleratedRenderer::bandTable(w, 1));
    EXPECT_EQ(renderer.indices[band1 + 6], 10u);
    EXPECT_EQ(renderer.indices[band1 + 7], 11u);
    // Line grid strip 2: (2, 3), (6, 7), (10, 11), (14, 15).
    const std::size_t line2 = std::size_t(AcceleratedRenderer::lineGrid(w, 2));
    const uint32_t grid[8] = {2, 3, 6, 7, 10, 11, 14, 15};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(renderer.indices[line2 + i], grid[i]);
}

TEST_F(GlRenderer, GradientIsOneQuadPerSegment) {
    const Color red(255, 0, 0, 255), blue(0, 0, 255, 255), green(0, 255, 0, 255);
    gui::Gradient two;
    two.appendStop(red, 0);
    two.appendStop(blue, 1);
    renderer.fillGradient(&two, Rect(0, 0, 100, 20), gui::Direction::LeftToRight, 0, 1, 255);
    ASSERT_EQ(renderer.out.size(), 1u);
    const Primitive& q = renderer.out[0];
    EXPECT_FALSE(q.constant);
    EXPECT_EQ(q.vertices[0].x, 0.0f);
    EXPECT_EQ(q.vertices[1].x, 100.0f);
    EXPECT_EQ(q.vertices[2].y, 20.0f);
    expectColor(q.vertices[0].c, red);
    expectColor(q.vertices[3].c, blue);

    gui::Gradient three;
    three.appendStop(red, 0);
    three.appendStop(green, 0.5f);
    three.appendStop(blue, 1);
    renderer.out.clear();
    renderer.fillGradient(&three, Rect(0, 0, 100, 20), gui::Direction::LeftToRight, 0, 1, 128);
    ASSERT_EQ(renderer.out.size(), 2u);
    EXPECT_EQ(renderer.out[0].vertices[1].x, 50.0f);
    EXPECT_EQ(renderer.out[1].vertices[0].x, 50.0f);
    expectColor(renderer.out[0].vertices[1].c, Color(0, 255, 0, 128));
    expectColor(renderer.out[1].vertices[3].c, Color(0, 0, 255, 128));

    // Top to bottom from 1 to 0 runs the stops backwards: blue at the top.
    renderer.out.clear();
    renderer.fillGradient(&three, Rect(0, 0, 10, 40), gui::Direction::TopToBottom, 1, 0, 255);
    ASSERT_EQ(renderer.out.size(), 2u);
    expectColor(renderer.out[0].vertices[0].c, blue);
    EXPECT_EQ(renderer.out[0].vertices[2].y, 20.0f);
    expectColor(renderer.out[0].vertices[2].c, green);
    expectColor(renderer.out[1].vertices[3].c, red);
}

TEST_F(GlRenderer, HorizontalLineRampsAndDirection) {
    const Color c(255, 255, 255, 255);
    renderer.drawLine(Rect(0, 0, 100, 50), Point(10, 10), Point(30, 10), c, 1);
    ASSERT_EQ(renderer.out.size(), 3u);
    EXPECT_EQ(renderer.batches, 1);
    EXPECT_EQ(renderer.scissor, renderer.viewportRect);
    // Strip i joins rows i and i + 1; the rows of width 1 lie at 9.5, 10.5, 10.5, 11.5.
    const float rows[4] = {9.5f, 10.5f, 10.5f, 11.5f};
    for (int strip = 0; strip < 3; ++strip) {
        const Primitive& p = renderer.out[std::size_t(strip)];
        EXPECT_EQ(p.kind, Primitive::IndexedStrip);
        ASSERT_EQ(p.count, 8);
        for (int j = 0; j < 4; ++j) {
            EXPECT_FLOAT_EQ(p.vertices[std::size_t(2 * j)].y, rows[strip]);
            EXPECT_FLOAT_EQ(p.vertices[std::size_t(2 * j + 1)].y, rows[strip + 1]);
        }
    }
    const Primitive& core = renderer.out[1];
    EXPECT_FLOAT_EQ(core.vertices[0].x, 9.5f);
    EXPECT_FLOAT_EQ(core.vertices[7].x, 30.5f);
    EXPECT_EQ(core.vertices[0].c[3], 0.0f);            // outer column
    EXPECT_FLOAT_EQ(core.vertices[2].c[3], 1.0f);      // inner column, rows 1 and 2
    EXPECT_EQ(renderer.out[0].vertices[2].c[3], 0.0f); // row 0 is transparent

    // Width 2: solid from 10 to 11, ramps 9..10 and 11..12.
    renderer.out.clear();
    renderer.drawLine(Rect(0, 0, 100, 50), Point(10, 10), Point(30, 10), c, 2);
    EXPECT_FLOAT_EQ(renderer.out[0].vertices[0].y, 9.0f);
    EXPECT_FLOAT_EQ(renderer.out[1].vertices[0].y, 10.0f);
    EXPECT_FLOAT_EQ(renderer.out[1].vertices[1].y, 11.0f);
    EXPECT_FLOAT_EQ(renderer.out[2].vertices[1].y, 12.0f);

    // Drawn right to left it lies one pixel further right.
    renderer.out.clear();
    renderer.drawLine(Rect(0, 0, 100, 50), Point(30, 10), Point(10, 10), c, 1);
    EXPECT_FLOAT_EQ(renderer.out[1].vertices[0].x, 10.5f);
    EXPECT_FLOAT_EQ(renderer.out[1].vertices[7].x, 31.5f);

    // Shorter than 0.01 along the major axis: nothing.
    renderer.out.clear();
    renderer.drawLine(Rect(0, 0, 100, 50), Point(10, 10), Point(10.005f, 10.004f), c, 1);
    EXPECT_TRUE(renderer.out.empty());
}

TEST_F(GlRenderer, SteepLineSwapsAxesAndScissorsToItsClip) {
    renderer.drawLine(Rect(0, 0, 40, 30), Point(20, 5), Point(20, 25), Color(0, 0, 0, 255), 1);
    ASSERT_EQ(renderer.out.size(), 3u);
    EXPECT_EQ(renderer.out[0].scissor, PixelRect(0, 0, 40, 30));
    const Primitive& core = renderer.out[1];
    EXPECT_FLOAT_EQ(core.vertices[0].x, 20.5f); // minor axis is x now
    EXPECT_FLOAT_EQ(core.vertices[0].y, 4.5f);
    EXPECT_FLOAT_EQ(core.vertices[7].y, 25.5f);
}

struct ConstantCurve : gui::ICurve {
    float value = 0.5f;
    mutable int calls = 0;
    float valueAt(float) const override {
        ++calls;
        return value;
    }
    bool isComplex() const override { return false; }
};

TEST_F(GlRenderer, ConstantCurveEmitsFirstAndLastColumnsOnly) {
    ConstantCurve curve;
    const Color a(200, 100, 0, 255), b(0, 0, 255, 128);
    renderer.plotCurve(0, &curve, Rect(10, 0, 60, 40), Rect(10, 0, 60, 40), Point(0, 0), a, b, 0);
    ASSERT_EQ(renderer.out.size(), 1u);
    const Primitive& p = renderer.out[0];
    ASSERT_EQ(p.count, 4);
    EXPECT_FLOAT_EQ(p.vertices[0].x, 10.499f);
    EXPECT_FLOAT_EQ(p.vertices[2].x, 60.499f);
    EXPECT_EQ(p.vertices[0].y, 0.0f);
    EXPECT_EQ(p.vertices[1].y, 40.0f);
    // Alpha times the value byte (int)(0.5 * 255) = 127.
    expectColor(p.vertices[0].c, Color(200, 100, 0, 127));
    expectColor(p.vertices[1].c, Color(0, 0, 255, uint8_t((128 * 127 + 128 + ((128 * 127 + 128) >> 8)) >> 8)));
    EXPECT_EQ(p.scissor, PixelRect(10, 0, 60, 40));
    EXPECT_EQ(renderer.scissor, renderer.viewportRect);

    // The bar form: three vertices per column drawn as the two band strips.
    renderer.out.clear();
    renderer.plotCurve(1, &curve, Rect(10, 0, 60, 40), Rect(10, 0, 60, 40), Point(0, 0), a, b, 0.5f);
    ASSERT_EQ(renderer.out.size(), 2u);
    EXPECT_EQ(renderer.out[0].count, 4);
    // W = 20 * (0.5 * 0.5 + 0.5) = 15 around the centre 20.
    EXPECT_FLOAT_EQ(renderer.out[0].vertices[0].y, 5.0f);
    EXPECT_FLOAT_EQ(renderer.out[0].vertices[1].y, 20.0f);
    EXPECT_FLOAT_EQ(renderer.out[1].vertices[1].y, 35.0f);
    EXPECT_EQ(renderer.out[0].vertices[0].c[3], 0.0f);
    expectColor(renderer.out[0].vertices[1].c, Color(200, 100, 0, 127));
}

struct RampCurve : gui::ICurve {
    float valueAt(float x) const override { return x < 20 ? 0.0f : (x < 30 ? (x - 20) / 10 : 1.0f); }
    bool isComplex() const override { return false; }
};

TEST_F(GlRenderer, CurveColumnsFollowSlopeChanges) {
    RampCurve curve;
    renderer.plotCurve(0, &curve, Rect(0, 0, 50, 40), Rect(0, 0, 50, 40), Point(0, 0), Color(255, 255, 255, 255),
                       Color(255, 255, 255, 255), 0);
    ASSERT_EQ(renderer.out.size(), 1u);
    std::vector<float> xs;
    for (std::size_t i = 0; i < renderer.out[0].vertices.size(); i += 2) xs.push_back(renderer.out[0].vertices[i].x);
    // The ends, where the slope starts and stops, and along the ramp every
    // fifth column, where the value has moved on by more than 0.01.
    const std::vector<float> expected = {0.499f, 20.499f, 25.499f, 30.499f, 50.499f};
    ASSERT_EQ(xs.size(), expected.size());
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_FLOAT_EQ(xs[i], expected[i]);
}

TEST_F(GlRenderer, BitmapQuadsCarryTextureCoordinates) {
    DeviceBacking backing2;
    gui::Bitmap image(&backing2);
    image.setPixelSize(20, 10);
    gui::Bitmap mask(&backing2);
    mask.setPixelSize(40, 40);
    // Destination 30..60, source point (5, 0): the image's origin lies at 25.
    renderer.drawBitmap(&image, Rect(30, 5, 60, 30), Point(5, 0), 200);
    ASSERT_EQ(renderer.out.size(), 1u);
    const Primitive& p = renderer.out[0];
    EXPECT_EQ(p.alpha, 200);
    EXPECT_EQ(p.mask, nullptr);
    EXPECT_EQ(p.vertices[0].x, 30.0f);
    EXPECT_EQ(p.vertices[3].x, 45.0f);
    EXPECT_EQ(p.vertices[3].y, 15.0f);
    EXPECT_FLOAT_EQ(p.tex[0], 5.0f / 20.0f);
    EXPECT_FLOAT_EQ(p.tex[1], 0.0f);
    EXPECT_FLOAT_EQ(p.tex[6], 1.0f);
    EXPECT_FLOAT_EQ(p.tex[7], 1.0f);

    renderer.out.clear();
    renderer.drawBitmapMasked(&image, Rect(30, 5, 60, 30), Point(5, 0), &mask, Point(0, 2), 255);
    ASSERT_EQ(renderer.out.size(), 1u);
    EXPECT_EQ(renderer.out[0].mask, &mask);
    EXPECT_FLOAT_EQ(renderer.out[0].maskTex[0], 0.0f);
    EXPECT_FLOAT_EQ(renderer.out[0].maskTex[1], 2.0f / 40.0f);
    EXPECT_FLOAT_EQ(renderer.out[0].maskTex[6], 15.0f / 40.0f);

    // Entirely outside the image: nothing.
    renderer.out.clear();
    renderer.drawBitmap(&image, Rect(70, 5, 90, 30), Point(-30, 0), 255);
    renderer.drawBitmap(&image, Rect(30, 5, 60, 30), Point(40, 0), 255);
    EXPECT_TRUE(renderer.out.empty());
}

} // namespace

namespace {

struct FlatCurve : gui::ICurve {
    explicit FlatCurve(float v) : value(v) {}
    float valueAt(float) const override { return value; }
    bool isComplex() const override { return false; }
    float value;
};

struct WavyCurve : gui::ICurve {
    float valueAt(float x) const override { return 25.0f + 15.0f * std::sin(x * 0.3f); }
    bool isComplex() const override { return false; }
};

// Two layers of stroke thickness 2 and feather 2 over the frame {0, 0, 100, 50}.
gui::CurvePlotLayers twoLayers(gui::ICurve* upper, gui::ICurve* lower) {
    gui::CurvePlotLayers plot;
    plot.layerCount = 2;
    plot.topColor = Color(0, 0, 80, 255);
    plot.bottomColor = Color(0, 80, 0, 255);
    plot.layers[0] = {upper, Color(0, 0, 80, 255), Color(255, 255, 255, 255), nullptr, Color(80, 0, 0, 255), 2, 2};
    plot.layers[1] = {lower, Color(80, 0, 0, 255), Color(255, 255, 0, 255), nullptr, Color(0, 80, 0, 255), 2, 2};
    return plot;
}

// The value coordinate of vertex k of the emitted column `column` (0 first)
// of a recorded column plot, read back through the strip that starts there.
float valueOf(const std::vector<Primitive>& out, int32_t strip, int32_t column, bool upperEnd) {
    return out[std::size_t(strip)].vertices[std::size_t(2 * column + (upperEnd ? 1 : 0))].y;
}

TEST_F(GlRenderer, LayeredPlotDrawsTwoFlatLayersFromTheirEndColumns) {
    struct Case {
        float upper, lower;
        float column[10]; // value coordinates, bottom up
    };
    // Strokes at rows 15 and 35: each has a feather ramp, a core and a
    // ramp above. At 20 and 21 they overlap: the upper one starts where
    // the lower one's core ends.
    const Case cases[] = {{15, 35, {50, 38, 36, 35, 33, 18, 16, 15, 13, 0}},
                          {20, 21, {50, 24, 22, 21, 21, 21, 21, 20, 18, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upper);
        FlatCurve upper(c.upper), lower(c.lower);
        const gui::CurvePlotLayers plot = twoLayers(&upper, &lower);
        renderer.out.clear();
        renderer.plotCurves(&plot, Rect(10, 0, 60, 50), Rect(0, 0, 100, 50), Point(10, 0), 0, 255);
        // Nine strips of the two-layer table, each over the first and last columns.
        ASSERT_EQ(renderer.out.size(), 9u);
        for (int32_t i = 0; i < 9; ++i) {
            const Primitive& p = renderer.out[std::size_t(i)];
            EXPECT_EQ(p.kind, Primitive::IndexedStrip);
            EXPECT_EQ(p.first, AcceleratedRenderer::twoLayerTable(100, i));
            ASSERT_EQ(p.count, 4) << "strip " << i;
            EXPECT_FLOAT_EQ(p.vertices[0].x, 10.499f);
            EXPECT_FLOAT_EQ(p.vertices[2].x, 60.499f);
            for (int32_t col = 0; col < 2; ++col) {
                EXPECT_FLOAT_EQ(valueOf(renderer.out, i, col, false), c.column[i]) << "strip " << i;
                EXPECT_FLOAT_EQ(valueOf(renderer.out, i, col, true), c.column[i + 1]) << "strip " << i;
            }
            EXPECT_EQ(p.scissor, PixelRect(10, 0, 60, 50));
        }
        EXPECT_EQ(renderer.scissor, renderer.viewportRect);
        // Uniform regions and cores are constant colours; the ramps are shaded.
        const bool constant[9] = {true, false, true, false, true, false, true, false, true};
        for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(renderer.out[std::size_t(i)].constant, constant[i]) << i;
        expectColor(renderer.out[0].color, Color(0, 80, 0, 255));
        expectColor(renderer.out[2].color, Color(255, 255, 0, 255));
        expectColor(renderer.out[4].color, Color(80, 0, 0, 255));
        expectColor(renderer.out[6].color, Color(255, 255, 255, 255));
        expectColor(renderer.out[8].color, Color(0, 0, 80, 255));
        expectColor(renderer.out[1].vertices[0].c, Color(0, 80, 0, 255));
        expectColor(renderer.out[1].vertices[1].c, Color(255, 255, 0, 255));
        expectColor(renderer.out[3].vertices[1].c, Color(80, 0, 0, 255));
        expectColor(renderer.out[7].vertices[1].c, Color(0, 0, 80, 255));
    }
}

struct SlopedCurve : gui::ICurve {
    float valueAt(float x) const override { return 12.0f + 0.3f * x; }
    bool isComplex() const override { return false; }
};

TEST_F(GlRenderer, StraightLayerKeepsItsReachAndEmitsItsEndsOnly) {
    // A straight line has the same reaches in every column: the two end
    // columns carry it, the last one with the values of the last pixel column.
    SlopedCurve curve;
    gui::CurvePlotLayers plot;
    plot.layers[0] = {&curve, Color(0, 0, 80, 255), Color(255, 255, 255, 255), nullptr, Color(0, 80, 0, 255), 2, 1};
    plot.topColor = plot.layers[0].colorAbove;
    plot.bottomColor = plot.layers[0].colorBelow;
    renderer.plotCurves(&plot, Rect(10, 0, 60, 50), Rect(0, 0, 100, 50), Point(0, 0), 0, 255);
    ASSERT_EQ(renderer.out.size(), 5u);
    for (const Primitive& p : renderer.out) EXPECT_EQ(p.count, 4);
    const Primitive& core = renderer.out[2];
    EXPECT_TRUE(core.constant);
    EXPECT_NEAR(core.vertices[2].y - core.vertices[0].y, 0.3f * 49, 1e-3f);
    EXPECT_NEAR(core.vertices[3].y - core.vertices[1].y, 0.3f * 49, 1e-3f);
    // Its reaches up and down are both the slope 0.3 (a box of two taps of
    // 1/2 over the neighbouring rises), h = sqrt(1 + 0.3^2): at row 12 the
    // core runs from 12 + 1 - h + 0.15 to 12 + h - 0.15, the feathers reach
    // h / 2 beyond the stroke's edges 12 -+ (h + 0.15), plus a pixel below.
    const float h = std::sqrt(1.09f);
    EXPECT_NEAR(core.vertices[0].y, 12 + h - 0.15f, 1e-4f);
    EXPECT_NEAR(core.vertices[1].y, 12 + 1 - h + 0.15f, 1e-4f);
    EXPECT_NEAR(renderer.out[1].vertices[0].y, 12 + h + 0.15f + h / 2 + 1, 1e-4f);
    EXPECT_NEAR(renderer.out[4].vertices[0].y, 12 - h - 0.15f - h / 2, 1e-4f);
}

TEST_F(GlRenderer, LayeredPlotShadesFrameGradientsAndFades) {
    FlatCurve curve(20);
    gui::CurvePlotLayers plot;
    plot.topColor = Color(0, 0, 200, 255);
    plot.bottomColor = Color(0, 200, 0, 255);
    plot.layers[0] = {&curve, Color(0, 0, 0, 255), Color(255, 255, 255, 255), nullptr, Color(200, 0, 0, 255), 2, 0};
    renderer.plotCurves(&plot, Rect(0, 0, 100, 50), Rect(0, 0, 100, 50), Point(0, 0), 0, 255);
    // The one-layer table; the regions differ from the edge colours, so they
    // are shaded with the frame-wide gradients.
    ASSERT_EQ(renderer.out.size(), 5u);
    EXPECT_EQ(renderer.out[0].first, AcceleratedRenderer::oneLayerTable(100, 0));
    EXPECT_FALSE(renderer.out[0].constant);
    EXPECT_FALSE(renderer.out[4].constant);
    // Below: V1 at row 22 is 22/50 of the way from colorBelow to bottomColor.
    const float* below = renderer.out[0].vertices[1].c;
    EXPECT_FLOAT_EQ(renderer.out[0].vertices[1].y, 22.0f);
    EXPECT_NEAR(below[0], 200.0f / 255.0f * 28.0f / 50.0f, 1e-5f);
    EXPECT_NEAR(below[1], 200.0f / 255.0f * 22.0f / 50.0f, 1e-5f);
    // Above: the outer top at row 19 is 19/50 of the way from topColor to colorAbove.
    const float* above = renderer.out[4].vertices[0].c;
    EXPECT_FLOAT_EQ(renderer.out[4].vertices[0].y, 19.0f);
    EXPECT_NEAR(above[2], 200.0f / 255.0f * 31.0f / 50.0f, 1e-5f);

    // An opacity gradient from 255 to 0 across the frame: every strip is
    // shaded, columns follow the fade in steps of at most 0.1, and each
    // column's colours carry its factor.
    gui::Gradient fade;
    fade.appendStop(Color(0, 0, 0, 255), 0);
    fade.appendStop(Color(0, 0, 0, 0), 1);
    plot.opacityGradient = &fade;
    renderer.out.clear();
    renderer.plotCurves(&plot, Rect(0, 0, 100, 50), Rect(0, 0, 100, 50), Point(0, 0), 0, 255);
    ASSERT_EQ(renderer.out.size(), 5u);
    const Primitive& core = renderer.out[2];
    EXPECT_FALSE(core.constant);
    const int32_t columns = core.count / 2;
    EXPECT_GE(columns, 10);
    EXPECT_LE(columns, 13);
    for (int32_t k = 0; k < columns; ++k) {
        const Vertex& v = core.vertices[std::size_t(2 * k)];
        const float f = 1.0f - (v.x - 0.499f) / 100.0f;
        EXPECT_NEAR(v.c[3], f, 1e-5f) << "column at " << v.x;
        EXPECT_NEAR(v.c[0], f, 1e-5f);
        if (k > 0) { EXPECT_LE(v.x - core.vertices[std::size_t(2 * k - 2)].x, 11.001f); }
    }
}

TEST_F(GlRenderer, LayeredPlotAlongRowsSwapsTheAxes) {
    // Mode 1: columns are rows, the value axis runs from the frame's right
    // edge (bottom) to its left edge (top).
    FlatCurve upper(15), lower(35);
    const gui::CurvePlotLayers plot = twoLayers(&upper, &lower);
    renderer.beginFrame({0, 0, 50, 100});
    renderer.plotCurves(&plot, Rect(0, 10, 50, 60), Rect(0, 0, 50, 100), Point(0, 10), 1, 255);
    ASSERT_EQ(renderer.out.size(), 9u);
    const Primitive& first = renderer.out[1];
    ASSERT_EQ(first.count, 4);
    EXPECT_FLOAT_EQ(first.vertices[0].y, 10.499f);
    EXPECT_FLOAT_EQ(first.vertices[2].y, 60.499f);
    EXPECT_FLOAT_EQ(first.vertices[0].x, 38.0f);
    EXPECT_FLOAT_EQ(first.vertices[1].x, 36.0f);
    EXPECT_FLOAT_EQ(renderer.out[8].vertices[0].x, 13.0f);
    EXPECT_FLOAT_EQ(renderer.out[8].vertices[1].x, 0.0f);
    EXPECT_EQ(first.scissor, PixelRect(0, 10, 50, 60));
}

TEST_F(GlRenderer, TallLayeredPlotAlongRowsIsDrawnInJoinedBatches) {
    // A wavy curve down 200 rows of a 40-pixel-wide frame emits more columns
    // than the arrays hold for that width: batches of at most 41 columns, each
    // starting with the column the previous one ended with.
    WavyCurve upper;
    FlatCurve lower(35);
    const gui::CurvePlotLayers plot = twoLayers(&upper, &lower);
    renderer.beginFrame({0, 0, 40, 200});
    renderer.plotCurves(&plot, Rect(0, 0, 40, 200), Rect(0, 0, 40, 200), Point(0, 0), 1, 255);
    ASSERT_GT(renderer.out.size(), 9u);
    ASSERT_EQ(renderer.out.size() % 9, 0u);
    float covered = 0;
    for (std::size_t b = 0; b < renderer.out.size(); b += 9) {
        const Primitive& core = renderer.out[b + 6];
        ASSERT_LE(core.count, 2 * 41);
        ASSERT_GE(core.count, 4);
        if (b == 0)
            EXPECT_FLOAT_EQ(core.vertices[0].y, 0.499f);
        else
            EXPECT_EQ(core.vertices[0].y, covered);
        covered = core.vertices[std::size_t(core.count - 1)].y;
    }
    EXPECT_FLOAT_EQ(covered, 200.499f);
}

} // namespace

namespace {

TEST(GlPacing, TargetPeriodsAndSkippedRefreshes) {
    EXPECT_EQ(gui::targetFramePeriod(1), 16.666668f);
    EXPECT_EQ(gui::targetFramePeriod(0x12), 33.333336f);
    EXPECT_EQ(gui::targetFramePeriod(3), 50.0f);
    EXPECT_EQ(gui::targetFramePeriod(0x14), 16.666668f);
    const float hz60 = 1000.0f / 60.0f, hz144 = 1000.0f / 144.0f;
    // 60 Hz: every refresh, every second, every third.
    EXPECT_EQ(gui::refreshSkipCount(gui::targetFramePeriod(1), hz60), 0);
    EXPECT_EQ(gui::refreshSkipCount(gui::targetFramePeriod(2), hz60), 1);
    EXPECT_EQ(gui::refreshSkipCount(gui::targetFramePeriod(3), hz60), 2);
    // 144 Hz at 60 frames per second: every second refresh.
    EXPECT_EQ(gui::refreshSkipCount(gui::targetFramePeriod(1), hz144), 1);
    EXPECT_EQ(gui::refreshSkipCount(16.0f, 0.0f), 0);
    EXPECT_EQ(gui::presentMargin(hz60), 6.0);
    EXPECT_EQ(gui::minimumWait(hz60), 5);
    EXPECT_EQ(gui::presentMargin(hz144), 0.0);
    EXPECT_EQ(gui::minimumWait(hz144), 1);
}

} // namespace
