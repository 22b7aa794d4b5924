/*
 * Checks sampled curves and cubic segments against values worked out by hand. The graph tests fill
 * a buffer through one helper and read it between, on and beyond the samples. The segment tests
 * pass four points to the control routine and compare the resulting polynomial with the Bezier it
 * must reproduce between the middle two.
 */
#include <gtest/gtest.h>

#include "gui/curve.h"

namespace {

using gui::Point;

void setSamples(gui::Graph& g, std::initializer_list<float> values) {
    g.buffer.resize(int32_t(values.size()));
    int i = 0;
    for (float v : values) g.buffer.data[i++] = v;
}

TEST(Graph, InterpolatesAndClamps) {
    gui::Graph g;
    EXPECT_FLOAT_EQ(g.valueAt(1.0f), 0.0f); // no samples
    setSamples(g, {10, 20, 30});
    struct Case {
        float x, y;
    };
    for (const Case& c : {Case{0.5f, 15}, Case{2.0f, 30}, Case{7.25f, 30}, Case{-3.0f, 10}, Case{1.25f, 22.5f}})
        EXPECT_FLOAT_EQ(g.valueAt(c.x), c.y) << c.x;
    EXPECT_FALSE(g.isComplex());

    gui::ComplexGraph shifted;
    shifted.offset = 2;
    setSamples(shifted, {0, 0, 5, 7});
    // The offset shifts the lookup along the buffer: x = 0 reads sample 2, which is 5.
    EXPECT_FLOAT_EQ(shifted.valueAt(0.0f), 5.0f);
    EXPECT_FLOAT_EQ(shifted.valueAt(1.0f), 7.0f);
    EXPECT_TRUE(shifted.isComplex());

    // A graph reading another buffer.
    gui::Graph view;
    // The view's own buffer stays unfilled, so the 15 below can only come from g's samples.
    view.samples = &g.buffer;
    EXPECT_FLOAT_EQ(view.valueAt(0.5f), 15.0f);
}

TEST(Cubic, Evaluates) {
    const gui::Cubic c(1, 0, 0, 1);
    EXPECT_FLOAT_EQ(c.valueAt(2.0f), 9.0f);
    EXPECT_FLOAT_EQ(gui::Cubic(0.5, -2, 0.25, 0).valueAt(4.0f), 0.5f - 8.0f + 4.0f);
}

TEST(Cubic, SegmentControls) {
    struct Case {
        Point p0, p1, p2, p3;
        double g, h; // expected Bezier controls
    };
    // In the third row the slopes on either side of p1 are 1 and 3. Their harmonic mean 1.5, over
    // a third of the width 10, puts g at 10 + 5 = 15.
    const Case cases[] = {
        {{0, 0}, {10, 10}, {20, 20}, {30, 30}, 10 + 10.0 / 3.0, 20 - 10.0 / 3.0},
        {{0, 0}, {10, 10}, {20, 0}, {30, 10}, 10, 0}, // extrema stay flat
        {{0, 0}, {10, 10}, {20, 40}, {30, 40}, 10 + 2.0 / 3.0 * 30 * 10 / 40, 40},
        {{5, 3}, {5, 7}, {5, 9}, {6, 12}, 7, 9}, // no width: flat, l = 1
    };
    for (const Case& c : cases) {
        gui::Cubic cubic;
        gui::cubicSegmentControls(cubic, c.p0, c.p1, c.p2, c.p3);
        // Matches the minimum width of 1 in the last row, where p1.x equals p2.x: x then runs from
        // 5 to 6.
        const double width = std::max(double(c.p2.x - c.p1.x), 1.0);
        // Compare the polynomial with the Bezier it must equal at several t.
        for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            const double u = 1 - t;
            const double bezier = c.p1.y * u * u * u + 3 * c.g * t * u * u + 3 * c.h * t * t * u + c.p2.y * t * t * t;
            const double x = c.p1.x + t * width;
            const double poly = cubic.c0 + cubic.c1 * x + cubic.c2 * x * x + cubic.c3 * x * x * x;
            EXPECT_NEAR(poly, bezier, 1e-9 * std::max(1.0, std::fabs(bezier))) << t;
        }
    }
    gui::Cubic line;
    gui::cubicSegmentControls(line, {0, 0}, {10, 10}, {20, 20}, {30, 30});
    EXPECT_NEAR(line.c1, 1.0, 1e-12);
    EXPECT_NEAR(line.c2, 0.0, 1e-12);
    EXPECT_NEAR(line.c3, 0.0, 1e-12);
    EXPECT_NEAR(line.c0, 0.0, 1e-9);
}

} // namespace
