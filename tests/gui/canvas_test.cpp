/*
 * Checks how a Canvas turns drawing calls in its own coordinates into calls on its target: it
 * moves them by the origin, cuts them to the clip and multiplies opacity into alpha.
 * RecordingTarget stands in for a real target and stores the arguments it receives, so the tests
 * compare numbers and not pixels. A canvas starts with an empty clip, which is why nearly all the
 * tests set one before drawing. Calls are checked by index, so the order in which the canvas
 * issues them is part of what is tested.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/text.h"

namespace {

using gui::Color;
using gui::Direction;
using gui::Point;
using gui::Rect;

// A target that records what reaches it.
struct Call {
    // The recorders below fill this struct by position, so the order of the fields must match
    // their lists.
    std::string op;
    Rect rect;
    // The uncut area of a curve plot, kept apart from the clipped rect.
    Rect frame;
    // Source points, line ends or a plot's offset, depending on the call; a masked bitmap uses p2
    // for the mask's source point.
    Point p1, p2;
    Color color, color2;
    // Stays at -1 for calls that take no alpha, which cannot be mistaken for a real value.
    int32_t alpha = -1;
    float from = 0, to = 0;
    const void* object = nullptr;
};

class RecordingTarget : public gui::ICanvas {
public:
    // The backing's scale decides where the canvas snaps to device pixels.
    explicit RecordingTarget(float scale) { backing.setSystemScale(scale); }
    void drawBitmap(gui::IBitmap* s, const Rect& d, Point p, int32_t alpha) override {
        calls.push_back({"drawBitmap", d, {}, p, {}, {}, {}, alpha, 0, 0, s});
    }
    void drawBitmapMasked(gui::IBitmap* s, const Rect& d, Point p, gui::IBitmap*, Point q, int32_t alpha) override {
        calls.push_back({"drawBitmapMasked", d, {}, p, q, {}, {}, alpha, 0, 0, s});
    }
    void plotCurves(const gui::CurvePlotLayers* plotLayers, const Rect& d, const Rect& f, Point o, int32_t,
                    int32_t alpha) override {
        calls.push_back({"plotCurves", d, f, o, {}, {}, {}, alpha, 0, 0, plotLayers});
        // A copy, because a caller such as plotCurveLayer builds the layers itself and they need
        // not outlive the call. The pointer must not be null.
        lastLayers = *plotLayers;
    }
    void plotCurve(int32_t, gui::ICurve* c, const Rect& d, const Rect& f, Point o, Color a, Color b, float) override {
        calls.push_back({"plotCurve", d, f, o, {}, a, b, -1, 0, 0, c});
    }
    void fillGradient(gui::IGradient* g, const Rect& d, Direction, float from, float to, int32_t alpha) override {
        calls.push_back({"fillGradient", d, {}, {}, {}, {}, {}, alpha, from, to, g});
    }
    void drawLine(const Rect& clip, Point a, Point b, Color c, float) override {
        calls.push_back({"drawLine", clip, {}, a, b, c, {}});
    }
    void fillRect(const Rect& r, Color c) override { calls.push_back({"fillRect", r, {}, {}, {}, c, {}}); }
    gui::IDeviceBacking* deviceBacking() override { return &backing; }
    Color readPixel(Point p) override {
        calls.push_back({"readPixel", {}, {}, p, {}, {}, {}});
        // A fixed, unusual colour, so a test can see that the answer came from the target.
        return Color(1, 2, 3, 4);
    }
    void setPixel(Point p, Color c) override { calls.push_back({"setPixel", {}, {}, p, {}, c, {}}); }

    gui::DeviceBacking backing;
    std::vector<Call> calls;
    gui::CurvePlotLayers lastLayers;
};

// Compares edge by edge with float tolerance, since scaled and snapped edges are rarely exact.
// EXPECT keeps going after a failure, so all wrong edges are reported at once.
void expectRect(const Rect& r, float l, float t, float rr, float b) {
    EXPECT_FLOAT_EQ(r.left, l);
    EXPECT_FLOAT_EQ(r.top, t);
    EXPECT_FLOAT_EQ(r.right, rr);
    EXPECT_FLOAT_EQ(r.bottom, b);
}

TEST(Canvas, NothingVisibleBeforeAClipIsSet) {
    RecordingTarget target(1.0f);
    gui::Canvas canvas(&target);
    canvas.fillRect(Rect(0, 0, 10, 10), Color(1, 2, 3));
    canvas.setPixel(Point(0, 0), Color(1, 2, 3));
    // The fill still arrives, with an empty rectangle, while setPixel is dropped before it reaches
    // the target.
    ASSERT_EQ(target.calls.size(), 1u); // forwarded, but empty
    EXPECT_TRUE(target.calls[0].rect.isEmpty());
}

TEST(Canvas, OriginSnapsAndClipDoesNot) {
    struct Case {
        float origin;
        float targetX;
    };
    // At scale 1, an origin of 10.2 snaps to 10 and one of 10.4 to 11. A move by whole pixels
    // keeps bitmap edges on the pixel grid.
    for (const Case& c : {Case{10.2f, 10.0f}, Case{10.4f, 11.0f}}) {
        RecordingTarget target(1.0f);
        gui::Canvas canvas(&target);
        canvas.clip.set(Rect(-50, -50, 100, 100));
        canvas.origin.set(Point(c.origin, 0));
        canvas.drawBitmap(nullptr, Rect(0, 0, 5, 5), Point(0, 0), 255);
        expectRect(target.calls[0].rect, c.targetX, 0, c.targetX + 5, 5);
        canvas.clip.set(Rect(0, 0, 100, 100));
        // A rectangle reaching left of the clip is cut at the true origin.
        canvas.fillRect(Rect(-3, 0, 5, 5), Color(0, 0, 0));
        // The left edge comes from the clip and stays at the unsnapped 10.2 in the first case,
        // while the right edge, not cut, lies at the snapped 10 + 5 = 15.
        expectRect(target.calls[1].rect, c.origin, 0, c.targetX + 5, 5);
    }
}

TEST(Canvas, ClippedBitmapMovesItsSourcePoint) {
    RecordingTarget target(1.0f);
    gui::Canvas canvas(&target);
    canvas.clip.set(Rect(10, 0, 50, 50));
    // The clip takes 5 off the left, so the source point moves from 1 to 6. Without that, the
    // image would slide along with the clip edge instead of being cut.
    canvas.drawBitmap(nullptr, Rect(5, 0, 25, 10), Point(1, 2), 255);
    expectRect(target.calls[0].rect, 10, 0, 25, 10);
    EXPECT_FLOAT_EQ(target.calls[0].p1.x, 6.0f);
    EXPECT_FLOAT_EQ(target.calls[0].p1.y, 2.0f);
    // Cut by 5 on the left and 4 at the top: the image starts at (5, 4) and the mask moves by the
    // same amount, from (7, 7) to (12, 11), so the two stay aligned.
    canvas.drawBitmapMasked(nullptr, Rect(5, -4, 25, 10), Point(0, 0), nullptr, Point(7, 7), 255);
    EXPECT_FLOAT_EQ(target.calls[1].p1.x, 5.0f);
    EXPECT_FLOAT_EQ(target.calls[1].p1.y, 4.0f);
    EXPECT_FLOAT_EQ(target.calls[1].p2.x, 12.0f);
    EXPECT_FLOAT_EQ(target.calls[1].p2.y, 11.0f);
}

TEST(Canvas, OpacityMultipliesAlpha) {
    struct Case {
        int32_t opacity, alpha, expected;
    };
    // 255 leaves alpha alone at either side of the product. 0x1FF gives the same result as 255,
    // its low byte.
    const Case cases[] = {{255, 77, 77}, {0, 200, 0}, {128, 255, 128}, {255, 1, 1}, {0x1FF, 200, 200}};
    for (const Case& c : cases) {
        RecordingTarget target(1.0f);
        gui::Canvas canvas(&target);
        canvas.clip.set(Rect(0, 0, 10, 10));
        canvas.opacity.set(c.opacity);
        canvas.drawBitmap(nullptr, Rect(0, 0, 1, 1), Point(), c.alpha);
        canvas.fillRect(Rect(0, 0, 1, 1), Color(9, 8, 7, uint8_t(c.alpha)));
        EXPECT_EQ(target.calls[0].alpha, c.expected);
        // A fill carries its alpha inside the colour; the opacity changes that part and leaves
        // red, green and blue alone.
        EXPECT_EQ(target.calls[1].color, Color(9, 8, 7, uint8_t(c.expected)));
    }
}

TEST(Canvas, ClippedGradientKeepsItsPositions) {
    struct Case {
        Direction direction;
        Rect clip;
        float from, to;
    };
    // The clip shows part of a 100 x 10 area, and the range must shrink to the part that is seen,
    // or the full gradient would be squeezed into it. The right half runs from 0.5 to 1 left to
    // right, but from 0 to 0.5 right to left. The top 2.5 of 10 is the first quarter downwards and
    // the last quarter upwards.
    const Case cases[] = {
        {Direction::LeftToRight, Rect(50, 0, 100, 10), 0.5f, 1.0f},
        {Direction::RightToLeft, Rect(50, 0, 100, 10), 0.0f, 0.5f},
        {Direction::TopToBottom, Rect(0, 0, 100, 2.5f), 0.0f, 0.25f},
        {Direction::BottomToTop, Rect(0, 0, 100, 2.5f), 0.75f, 1.0f},
    };
    gui::Gradient g;
    for (const Case& c : cases) {
        RecordingTarget target(1.0f);
        gui::Canvas canvas(&target);
        canvas.clip.set(c.clip);
        canvas.fillGradient(&g, Rect(0, 0, 100, 10), c.direction, 0.0f, 1.0f, 255);
        ASSERT_EQ(target.calls.size(), 1u);
        EXPECT_FLOAT_EQ(target.calls[0].from, c.from);
        EXPECT_FLOAT_EQ(target.calls[0].to, c.to);
    }
    RecordingTarget target(1.0f);
    gui::Canvas canvas(&target);
    canvas.clip.set(Rect(0, 0, 100, 100));
    // Positions are fractions of the extent along the axis, which a width of 0 cannot give, so the
    // call is dropped.
    canvas.fillGradient(&g, Rect(5, 0, 5, 10), Direction::LeftToRight, 0, 1, 255);
    EXPECT_TRUE(target.calls.empty()); // no extent along the axis
}

TEST(Canvas, SetPixelClipIsHalfOpenAndReadPixelIsNotClipped) {
    RecordingTarget target(1.0f);
    gui::Canvas canvas(&target);
    canvas.clip.set(Rect(0, 0, 10, 10));
    canvas.origin.set(Point(3, 4));
    // Of these three only (0, 5) is inside: 0 belongs to the clip and 10 does not, on both axes.
    // The clip is tested before the origin is added, which gives (3, 9) at the target.
    canvas.setPixel(Point(10, 5), Color(1, 1, 1));
    canvas.setPixel(Point(0, 5), Color(1, 1, 1));
    canvas.setPixel(Point(5, 10), Color(1, 1, 1));
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_FLOAT_EQ(target.calls[0].p1.x, 3.0f);
    EXPECT_FLOAT_EQ(target.calls[0].p1.y, 9.0f);
    // Far outside the clip, yet the read goes through, still moved by the origin: 50 + 3 = 53.
    EXPECT_EQ(canvas.readPixel(Point(50, 50)), Color(1, 2, 3, 4));
    EXPECT_FLOAT_EQ(target.calls[1].p1.x, 53.0f);
}

TEST(Canvas, LineClipAndPoints) {
    RecordingTarget target(1.0f);
    gui::Canvas canvas(&target);
    canvas.clip.set(Rect(0, 0, 20, 20));
    canvas.origin.set(Point(2, 2));
    // The given rectangle and the canvas clip meet in (5, 0, 20, 10), and the origin moves that to
    // (7, 2, 22, 12). Cutting the end points as well could change the slope of a sloping line, so
    // the clipping is left to the target.
    canvas.drawLine(Rect(5, -5, 30, 10), Point(-10, 1), Point(40, 1), Color(1, 2, 3, 255), 1);
    expectRect(target.calls[0].rect, 7, 2, 22, 12);
    EXPECT_FLOAT_EQ(target.calls[0].p1.x, -8.0f); // points are not clipped
    EXPECT_FLOAT_EQ(target.calls[0].p2.x, 42.0f);
    // The cast selects the overload that takes a pointer. A null rectangle means the canvas clip
    // alone.
    canvas.drawLine(static_cast<const Rect*>(nullptr), Point(0, 0), Point(1, 1), Color(1, 2, 3, 255), 1);
    expectRect(target.calls[1].rect, 2, 2, 22, 22);
    // A clip of no width is still passed on, as an empty rectangle.
    canvas.drawLine(Rect(4, 4, 4, 9), Point(0, 0), Point(1, 1), Color(1, 2, 3, 255), 1);
    EXPECT_TRUE(target.calls[2].rect.isEmpty());
}

TEST(Canvas, DashedLinesAndOutlines) {
    RecordingTarget target(1.0f);
    gui::Canvas canvas(&target);
    canvas.clip.set(Rect(-100, -100, 100, 100));
    // From x = 10 back to x = 0 at y = 1, thickness 2, dashes of 3. The ends are put in order
    // first, so dashes start at 0 and 6 with gaps of the same length; the next would start at 12,
    // past the end.
    canvas.drawDashedHorizontal(10, 1, 0, Color(0, 0, 0), 2, 3);
    ASSERT_EQ(target.calls.size(), 2u);
    expectRect(target.calls[0].rect, 0, 1, 3, 3);
    expectRect(target.calls[1].rect, 6, 1, 9, 3);
    target.calls.clear();
    // A dash length of 0 gives one unbroken line. It reaches to 11 because the end coordinate 10
    // is itself covered.
    canvas.drawDashedVertical(4, 0, 10, Color(0, 0, 0), 1, 0);
    ASSERT_EQ(target.calls.size(), 1u);
    expectRect(target.calls[0].rect, 4, 0, 5, 11);
    target.calls.clear();
    // Taken as 4, the steps are 8 long and dashes start at 0 and 8. A negative step would move
    // away from the end and never reach it.
    canvas.drawDashedHorizontal(0, 0, 10, Color(0, 0, 0), 1, -4); // length 4, still ends
    EXPECT_EQ(target.calls.size(), 2u);
    target.calls.clear();

    // The outline lies outside the rectangle. The left and right strips include the corners and
    // the top and bottom ones stop short of them, so no pixel is painted twice, which would show
    // with a translucent colour.
    canvas.drawRectOutline(Rect(10, 10, 20, 30), Color(0, 0, 0), 2);
    ASSERT_EQ(target.calls.size(), 4u);
    expectRect(target.calls[0].rect, 10, 8, 20, 10);
    expectRect(target.calls[1].rect, 20, 8, 22, 32);
    expectRect(target.calls[2].rect, 10, 30, 20, 32);
    expectRect(target.calls[3].rect, 8, 8, 10, 32);
}

TEST(Canvas, StretchedImages) {
    RecordingTarget target(1.0f);
    gui::Canvas canvas(&target);
    canvas.clip.set(Rect(0, 0, 1000, 1000));
    gui::Bitmap image(&target.backing);
    image.setPixelSize(30, 10);
    // The image is split into thirds of 10. The ends keep their size, and the 80 between them is
    // filled with copies of the middle third.
    canvas.drawStretched(&image, Rect(0, 0, 30, 10), Rect(0, 0, 100, 10), 255, 0);
    ASSERT_EQ(target.calls.size(), 10u); // two ends and 8 middle copies
    expectRect(target.calls[0].rect, 0, 0, 10, 10);
    EXPECT_FLOAT_EQ(target.calls[0].p1.x, 0.0f);
    // The far end comes second, taken from source x = 20, before the middle copies that start at
    // source x = 10.
    expectRect(target.calls[1].rect, 90, 0, 100, 10);
    EXPECT_FLOAT_EQ(target.calls[1].p1.x, 20.0f);
    for (std::size_t i = 2; i < 10; ++i) {
        EXPECT_FLOAT_EQ(target.calls[i].rect.left, 10.0f + 10.0f * float(i - 2));
        EXPECT_FLOAT_EQ(target.calls[i].rect.width(), 10.0f);
        EXPECT_FLOAT_EQ(target.calls[i].p1.x, 10.0f);
    }

    // Vertically: a 10 x 30 image into 10 x 45 with minEdge 0: ends of 10,
    // the middle repeated with the last copy cut.
    target.calls.clear();
    gui::Bitmap tall(&target.backing);
    tall.setPixelSize(10, 30);
    canvas.drawStretched(&tall, Rect(0, 0, 10, 30), Rect(0, 0, 10, 45), 255, 0);
    ASSERT_EQ(target.calls.size(), 5u);
    expectRect(target.calls[0].rect, 0, 0, 10, 10);
    expectRect(target.calls[1].rect, 0, 35, 10, 45);
    EXPECT_FLOAT_EQ(target.calls[1].p1.y, 20.0f);
    expectRect(target.calls[2].rect, 0, 10, 10, 20);
    expectRect(target.calls[3].rect, 0, 20, 10, 30);
    // 45 less the two ends leaves 25: two whole copies and one cut to 5, which still starts at the
    // top of the middle third.
    expectRect(target.calls[4].rect, 0, 30, 10, 35);
    EXPECT_FLOAT_EQ(target.calls[4].p1.y, 10.0f);

    // Same size: drawn once; empty image or destination: nothing.
    target.calls.clear();
    canvas.drawStretched(&image, Rect(0, 0, 30, 10), Rect(5, 5, 35, 15), 255, 0);
    EXPECT_EQ(target.calls.size(), 1u);
    gui::Bitmap empty(&target.backing);
    canvas.drawStretched(&empty, Rect(0, 0, 30, 10), Rect(5, 5, 35, 15), 255, 0);
    canvas.drawStretched(&image, Rect(0, 0, 30, 10), Rect(5, 5, 5, 15), 255, 0);
    EXPECT_EQ(target.calls.size(), 1u);

    // Halves: each half keeps its outer end; the centre lands on dst's centre.
    target.calls.clear();
    canvas.drawStretchedHalves(&image, Rect(0, 0, 60, 10), 255, 0, 0);
    ASSERT_GE(target.calls.size(), 4u);
    // Each half of the image is 15 wide and is stretched over 30, with ends of 15 / 3 = 5.
    expectRect(target.calls[0].rect, 0, 0, 5, 10);
    EXPECT_FLOAT_EQ(target.calls[1].rect.right, 30.0f);
    // The inner end of the left half, source 10 to 15, finishes at 30, the centre of the 60 wide
    // destination.
    EXPECT_FLOAT_EQ(target.calls[1].p1.x, 10.0f);
}

TEST(Canvas, StretchedEdgeTruncatesToDevicePixels) {
    RecordingTarget target(1.5f);
    gui::Canvas canvas(&target);
    canvas.clip.set(Rect(0, 0, 1000, 1000));
    gui::Bitmap image(&target.backing);
    // Given as a logical size, so that the scale of 1.5 applies and edges can be checked in device
    // pixels.
    image.setLogicalSize(10, 10); // 15 x 15 pixels
    canvas.drawStretched(&image, Rect(0, 0, 10, 10), Rect(0, 0, 40, 10), 255, 0);
    // A third of 10 is 3.33: 5 device pixels, 3.333... logical.
    EXPECT_FLOAT_EQ(target.calls[0].rect.right, 5.0f / 1.5f);
}

TEST(Canvas, StretchedSourcePoint) {
    gui::DeviceBacking backing;
    gui::Bitmap image(&backing);
    image.setPixelSize(30, 10);
    const Rect dst(0, 0, 100, 10);
    struct Case {
        float x, expected;
    };
    // The way back from a place in the stretched picture to the image, using the same thirds as
    // drawStretched. 5 lies in the left end and stays; 95 is 5 into the right end, so 20 + 5 = 25.
    // In the middle the offset repeats every 10: 31 is 21 past the left end, so 10 + 1 = 11. The
    // borders 10 and 90 already belong to the part that begins there.
    for (const Case& c : {Case{5, 5}, Case{95, 25}, Case{10, 10}, Case{25, 15}, Case{31, 11}, Case{90, 20}}) {
        EXPECT_FLOAT_EQ(gui::stretchedSourcePoint(Point(c.x, 3), &image, dst, 0).x, c.expected) << c.x;
    }
    EXPECT_FLOAT_EQ(gui::stretchedSourcePoint(Point(5, 3), &image, dst, 0).y, 3.0f);
}

TEST(Canvas, CurvePlotsForwardWithLayersAndOpacity) {
    RecordingTarget target(1.0f);
    gui::Canvas canvas(&target);
    canvas.clip.set(Rect(10, 0, 100, 100));
    canvas.opacity.set(128);
    canvas.plotCurveLayer(nullptr, Rect(0, 0, 50, 20), Point(100, 200), Color(1, 1, 1), Color(2, 2, 2), Color(3, 3, 3),
                          2.5f, 0);
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].alpha, 128);
    expectRect(target.calls[0].rect, 10, 0, 50, 20);
    // The frame stays whole while the rectangle is cut at 10, so the clip cannot change the shape
    // of the curve.
    expectRect(target.calls[0].frame, 0, 0, 50, 20);
    // Moved by the 10 that the clip took off, as a bitmap's source point is.
    EXPECT_FLOAT_EQ(target.calls[0].p1.x, 110.0f);
    // Refers to the target's copy, which the next plotCurves call overwrites, so the layer checks
    // come first.
    const gui::CurvePlotLayers& s = target.lastLayers;
    EXPECT_EQ(s.layerCount, 1);
    EXPECT_EQ(s.topColor, Color(2, 2, 2));
    EXPECT_EQ(s.bottomColor, Color(3, 3, 3));
    EXPECT_EQ(s.layers[0].strokeColor, Color(1, 1, 1));
    EXPECT_FLOAT_EQ(s.layers[0].thickness, 2.5f);
    EXPECT_FLOAT_EQ(s.layers[0].feather, 0.0f);

    canvas.plotCurves(&s, Rect(0, 0, 50, 20), Rect(0, 0, 50, 20), Point(), 0, 255);
    EXPECT_EQ(target.calls[1].alpha, 128);
    // There is no alpha argument here, so the opacity goes into both colours: 255 becomes 128, and
    // 2 * 128 / 255 is about 1.
    canvas.plotCurve(1, nullptr, Rect(0, 0, 50, 20), Rect(0, 0, 50, 20), Point(), Color(5, 5, 5, 255),
                     Color(6, 6, 6, 2), 0);
    EXPECT_EQ(target.calls[2].color.alpha, 128);
    EXPECT_EQ(target.calls[2].color2.alpha, 1);
}

TEST(Canvas, StateRestores) {
    RecordingTarget target(1.0f);
    gui::Canvas canvas(&target);
    canvas.clip.set(Rect(1, 2, 3, 4));
    canvas.opacity.set(99);
    // Takes clip, opacity and origin as they are now; the origin has not been set yet, so
    // restoring brings back (0, 0).
    const gui::CanvasState saved(&canvas);
    canvas.clip.set(Rect(0, 0, 1, 1));
    canvas.opacity.set(5);
    canvas.origin.set(Point(7, 7));
    saved.restore();
    EXPECT_EQ(canvas.clip.value, Rect(1, 2, 3, 4));
    EXPECT_EQ(canvas.opacity.value, 99);
    EXPECT_EQ(canvas.origin.value, Point(0, 0));
}

// A text with a ready-made bitmap. Its width and height report 0, so a drawn rectangle of the
// right size can only come from the bitmap.
class FixedText : public gui::Text {
public:
    explicit FixedText(gui::Bitmap* b) : bitmap(b) {}
    gui::Bitmap* render() override { return bitmap; }
    float height() override { return 0; }
    float width() override { return 0; }
    float verticalOffset() override { return -1.5f; }
    gui::Bitmap* bitmap;
};

TEST(Canvas, DrawText) {
    RecordingTarget target(1.0f);
    gui::Canvas canvas(&target);
    canvas.clip.set(Rect(0, 0, 100, 100));
    gui::Bitmap rendered(&target.backing);
    rendered.setPixelSize(12, 5);
    FixedText text(&rendered);
    canvas.drawText(&text, Point(10, 20), 200);
    ASSERT_EQ(target.calls.size(), 1u);
    // The vertical offset -1.5 lifts the top from 20 to 18.5, and the 12 x 5 bitmap gives the
    // other edges. The origin is whole, so the half pixel comes from the text and is not snapped
    // away.
    expectRect(target.calls[0].rect, 10, 18.5f, 22, 23.5f);
    EXPECT_EQ(target.calls[0].alpha, 200);
    FixedText none(nullptr);
    // A text that renders to nothing adds no call.
    canvas.drawText(&none, Point(10, 20), 200);
    EXPECT_EQ(target.calls.size(), 1u);
}

} // namespace
