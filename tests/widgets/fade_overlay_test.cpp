/*
 * Checks the fade overlay's edge zones from three sides: the numbers it reports for a point, the
 * pixels it draws, and the copies it caches from a backdrop. The fixture places one overlay in a
 * fake UI and reads pixels back after drawing the whole tree. Tests that need a fade to run over
 * time pass the kit's animator and step frames; the others pass none, so edges switch at once.
 * Cached copies are made or refreshed while drawing, so a test must draw after a change before it
 * looks at a cache.
 */
#include "gui/widgets/fade_overlay.h"

#include <gtest/gtest.h>

#include <memory>

#include "gui/canvas.h"
#include "kit_fakes.h"
#include "support/alloc_counter.h"
#include "widget_kit.h"

namespace widgettest {
namespace {

using gui::Bitmap;
using gui::Color;
using gui::FadeOverlay;
using gui::Point;
using gui::Rect;

constexpr Color kClear{0, 0, 0, 0};

struct OverlayTest : ::testing::Test {
    OverlayTest() : target(&kit.ui->deviceBacking) {}

    // An overlay at (20, 10) of 100 x 60 in the root.
    FadeOverlay* makeOverlay(bool animated = true) {
        // Without an animator the edge alpha jumps straight to its end value, so tests of geometry
        // need no frames between set-up and check.
        auto* o = new FadeOverlay(kit.ui.get(), animated ? kit.animator.get() : nullptr);
        return kit.place(o, Rect(20, 10, 120, 70));
    }
    // Takes a point in root coordinates and redraws the tree before reading. A call whose result
    // is dropped therefore still serves to bring the cached fades up to date.
    Color pixel(Point p) {
        drawTree(*kit.ui, target);
        return target.readPixel(p);
    }
    // Stops as soon as nothing is running. The cap of 125 frames turns an animation that does not
    // end into a failed check later on instead of a hang.
    void settle() {
        for (int i = 0; i < 125 && kit.animator->runningCount() > 0; ++i) kit.frame();
    }

    // Must stay declared before target, whose constructor takes the address of a member of kit.ui.
    WidgetKit kit;
    Bitmap target;
};

TEST_F(OverlayTest, HiddenEdgesDrawNothingAndTakeNoClicks) {
    FadeOverlay* o = makeOverlay();
    // These points are relative to the overlay, while pixel() takes root points: (99, 59) here is
    // (119, 69) in the root.
    for (Point p : {Point(0, 0), Point(50, 30), Point(99, 59)}) {
        EXPECT_EQ(o->alphaAt(p), 0);
        EXPECT_FALSE(o->hitsAt(p));
    }
    EXPECT_EQ(pixel({21, 11}).alpha, 0);
    EXPECT_EQ(pixel({119, 69}).alpha, 0);
}

TEST_F(OverlayTest, ShownEdgesTakeClicksAlongTheirRamp) {
    FadeOverlay* o = makeOverlay(false);
    o->topVisible.set(true);
    EXPECT_TRUE(o->topVisible.get());
    EXPECT_EQ(o->edgeAlpha(FadeOverlay::TopEdge), 255) << "no Animator: at once";
    EXPECT_TRUE(o->hitsAt({50, 0}));
    EXPECT_FALSE(o->hitsAt({50, 16})) << "y = fadeSize is past the zone";
    EXPECT_FALSE(o->hitsAt({50, 30})) << "the middle passes clicks on";

    struct Case {
        int edge;
        Point p;
        int alpha;
    };
    // 255 on the outer edge falling to 0 at the inner side of the zone.
    o->setEdgeVisible(FadeOverlay::LeftEdge, true, false);
    o->setEdgeVisible(FadeOverlay::RightEdge, true, false);
    o->setEdgeVisible(FadeOverlay::BottomEdge, true, false);
    // The inset adds to the fade size of 16 on the left side only. At x = 5 that gives 255 - 5 *
    // 255 / 20 = 191.25, cut to 191. The right zone keeps its 16 and spans 84..100, so x = 96 is
    // 12 / 16 of the way out, also 191.
    o->insets.assign(Rect(4, 0, 0, 0)); // the left zone is 20 deep
    const Case cases[] = {
        {FadeOverlay::TopEdge, {50, 0}, 255},  {FadeOverlay::TopEdge, {50, 8}, 127},
        {FadeOverlay::LeftEdge, {5, 30}, 191}, {FadeOverlay::RightEdge, {96, 30}, 191},
        {FadeOverlay::RightEdge, {84, 30}, 0}, {FadeOverlay::BottomEdge, {50, 56}, 191},
    };
    for (const Case& c : cases) EXPECT_EQ(o->alphaAt(c.p), c.alpha) << c.edge << " at " << c.p.x << "," << c.p.y;
    // Exactly 229.5, which is cut to 229; the integer division yields 25 and the extra 1 makes up
    // for its lost half. The top edge, 16 deep, would give 223 here, so the value tells which edge
    // was chosen.
    EXPECT_EQ(o->alphaAt({2, 2}), 255 - 2 * 255 / 20 - 1) << "the left edge comes first in a corner";
}

TEST_F(OverlayTest, ColourFadesRunInwardsAndFollowTheEdgeAlpha) {
    FadeOverlay* o = makeOverlay();
    o->color.assign(Color{255, 0, 0, 255});
    o->leftVisible.set(true);
    // Two frames are enough to leave 0 but too few to reach 255, which the next checks confirm
    // before midway is used as a limit.
    kit.frame();
    kit.frame();
    const int midway = o->edgeAlpha(FadeOverlay::LeftEdge);
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, 255);
    // The outermost pixel has almost the full ramp value, so its alpha must lie just under the
    // edge alpha. The lower limit of three quarters leaves room for the ramp and rounding.
    const Color fading = pixel({20.2f, 40});
    EXPECT_LE(fading.alpha, midway) << "scaled by the edge alpha";
    EXPECT_GT(fading.alpha, midway * 3 / 4);
    settle();
    EXPECT_EQ(kit.animator->runningCount(), 0u) << "idle once shown";
    EXPECT_EQ(o->edgeAlpha(FadeOverlay::LeftEdge), 255);

    // One above the largest alpha, so the first column may be fully opaque and still pass the
    // strictly falling comparison.
    int last = 256;
    // Visits the 16 columns of the zone, 20.2 to 35.2. Red must stay at 255 wherever anything is
    // drawn, which shows that only the alpha falls and the colour itself does not darken.
    for (float x = 20.2f; x < 36; x += 1) {
        const Color c = pixel({x, 40});
        EXPECT_EQ(c.red, c.alpha > 0 ? 255 : 0) << x;
        EXPECT_LT(c.alpha, last) << "falls inwards at " << x;
        last = c.alpha;
    }
    EXPECT_GE(pixel({20.2f, 40}).alpha, 255 * 15 / 16) << "the outer pixel, one sixteenth in";
    EXPECT_EQ(pixel({37, 40}).alpha, 0) << "past the zone";

    o->leftVisible.set(false);
    settle();
    EXPECT_EQ(o->edgeAlpha(FadeOverlay::LeftEdge), 0);
    EXPECT_EQ(pixel({20.2f, 40}).alpha, 0);
}

TEST_F(OverlayTest, BackdropFadesCopyTheBackdropAndRebuildAfterChanges) {
    // Green left of x 50, blue from there.
    Bitmap backdrop(&kit.ui->deviceBacking);
    backdrop.setLogicalSize(200, 100);
    backdrop.clear();
    backdrop.fillRect(Rect(0, 0, 50, 100), Color{0, 255, 0, 255});
    backdrop.fillRect(Rect(50, 0, 200, 100), Color{0, 0, 255, 255});
    FadeOverlay* o = makeOverlay(false);
    int changes = 0;
    o->changed.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++changes; }));
    // The point is the backdrop position under the overlay's own origin. Root x 22 is overlay x 2
    // and reads backdrop x 42, still green; root x 32 reads backdrop x 52, past the change to
    // blue.
    o->setBackdrop(&backdrop, Point(40, 0));
    EXPECT_EQ(o->backdropMode(), FadeOverlay::GivenBackdrop);
    o->setEdgeVisible(FadeOverlay::LeftEdge, true, false);
    EXPECT_EQ(changes, 2) << "the backdrop, and an edge without a cached fade";

    // The zone 0..16 reads backdrop 40..56: opaque green at the outer edge,
    // fading by x * 255 / 16 per pixel.
    const Color outer = pixel({20, 30});
    EXPECT_EQ(outer.green, 255);
    EXPECT_EQ(outer.alpha, 255);
    const Color second = pixel({22, 30});
    EXPECT_EQ(second.green, 255);
    EXPECT_NEAR(second.alpha, 255 - 2 * 255 / 16, 1);
    EXPECT_EQ(pixel({32, 30}).blue, 255) << "backdrop x 52";
    Bitmap* cache = o->edgeCache(FadeOverlay::LeftEdge);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(o->edgeCache(FadeOverlay::TopEdge), nullptr) << "hidden edges get no copy";

    // Resizing rebuilds the copy at the next draw.
    o->setSize(100, 40);
    pixel({0, 0});
    EXPECT_EQ(cache->pixelHeight(), 40);
    o->fadeSize.assign(8);
    pixel({0, 0});
    EXPECT_EQ(cache->pixelWidth(), 8);
    EXPECT_EQ(changes, 3) << "fade size";
    delete o; // before the counter goes
}

TEST_F(OverlayTest, WindowBackgroundIsCopiedFromTheOverlaysPlaceInTheRoot) {
    Bitmap* background = kit.ui->backgroundBitmap();
    background->setLogicalSize(200, 100);
    background->clear();
    background->fillRect(Rect(0, 0, 200, 100), Color{0, 0, 255, 255});
    background->fillRect(Rect(40, 30, 60, 40), Color{255, 255, 0, 255});
    auto* holder = kit.place(new gui::Control(kit.ui.get()), Rect(10, 20, 150, 90));
    auto* o = kit.place(new FadeOverlay(kit.ui.get(), nullptr), Rect(30, 10, 90, 60), holder);
    // The offset is deliberately far outside the bitmap. Passing the UI's own background bitmap
    // selects the window mode, in which the place in the root decides what is copied and this
    // point has no effect.
    o->setBackdrop(background, Point(999, 999));
    EXPECT_EQ(o->backdropMode(), FadeOverlay::WindowBackground);
    o->setEdgeVisible(FadeOverlay::LeftEdge, true, false);
    drawTree(*kit.ui, target);
    Bitmap* cache = o->edgeCache(FadeOverlay::LeftEdge);
    ASSERT_NE(cache, nullptr);
    // The overlay sits at (40, 30) in the root: its zone starts on the yellow patch.
    EXPECT_EQ(cache->readPixel({0.2f, 0.2f}), (Color{255, 255, 0, 255}));
    // Twelve units down is y 42 in the root, below the yellow patch that ends at 40, so the
    // vertical position is checked as well.
    EXPECT_EQ(cache->readPixel({0.2f, 12}).blue, 255);
}

TEST_F(OverlayTest, HoverChangesAreReportedOnceAndOnExit) {
    FadeOverlay* o = makeOverlay(false);
    o->setEdgeVisible(FadeOverlay::LeftEdge, true, false);
    o->setEdgeVisible(FadeOverlay::TopEdge, true, false);
    int reports = 0;
    o->hoverEdgeChanged.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++reports; }));
    o->mouseMoved({5, 30}, 0);
    // Still inside the left zone, so the second move adds no report: only a change of the hovered
    // edge counts.
    o->mouseMoved({8, 40}, 0);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(o->hoveredEdge(), FadeOverlay::LeftEdge);
    o->mouseMoved({50, 5}, 0);
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(o->hoveredEdge(), FadeOverlay::TopEdge);
    o->mouseMoved({90, 55}, 0); // bottom is hidden
    EXPECT_EQ(o->hoveredEdge(), FadeOverlay::NoEdge);
    EXPECT_EQ(reports, 3);
    o->mouseExited();
    EXPECT_EQ(reports, 4) << "always";
    // The handler holds a reference to the local counter, and the fixture's kit outlives this
    // function, so the overlay goes first.
    delete o;
}

TEST_F(OverlayTest, NegativeDepthsMakeNoZone) {
    FadeOverlay* o = makeOverlay(false);
    o->color.assign(Color{255, 0, 0, 255});
    for (int e = 0; e < 4; ++e) o->setEdgeVisible(e, true, false);
    o->setEdgeVisible(7, true, false); // no such edge: ignored
    // The depth of a zone is size plus inset, here -5, -24 and -10. The pairs make it negative
    // through either part, so a check of only one of them would not be enough.
    for (auto [size, inset] : {std::pair{-5.0f, 0.0f}, std::pair{16.0f, -40.0f}, std::pair{-30.0f, 20.0f}}) {
        o->fadeSize.assign(size);
        o->insets.assign(Rect(inset, inset, inset, inset));
        for (int e = 0; e < 4; ++e) EXPECT_TRUE(o->edgeRect(e).isEmpty()) << size << " " << inset << " edge " << e;
        EXPECT_EQ(o->alphaAt({0, 0}), 0);
        EXPECT_EQ(o->alphaAt({99, 59}), 0);
        EXPECT_EQ(pixel({20.2f, 40}), kClear);
        EXPECT_EQ(pixel({119.8f, 69.8f}), kClear);
    }
}

TEST_F(OverlayTest, DrawingTheFadesAllocatesNothing) {
    Bitmap backdrop(&kit.ui->deviceBacking);
    backdrop.setLogicalSize(200, 100);
    backdrop.clear();
    backdrop.fillRect(Rect(0, 0, 200, 100), Color{0, 255, 0, 255});
    FadeOverlay* o = makeOverlay(false);
    for (int e = 0; e < 4; ++e) o->setEdgeVisible(e, true, false);
    // As large as the overlay, which is drawn at the origin of this canvas directly. That keeps
    // the allocations of drawing the whole tree out of the count.
    Bitmap canvasTarget(&kit.ui->deviceBacking);
    canvasTarget.setLogicalSize(100, 60);
    gui::Canvas* canvas = canvasTarget.canvas;
    canvas->clip.assign(Rect(0, 0, 100, 60));
    for (Bitmap* b : {static_cast<Bitmap*>(nullptr), &backdrop}) {
        o->setBackdrop(b, Point(0, 0));
        o->drawEdges(canvas, Point(0, 0)); // the copies are made here
        // Counts from here on, so only the second, repeated draw is measured and the making of the
        // copies above is left out.
        testsupport::AllocationScope scope;
        o->drawEdges(canvas, Point(0, 0));
        EXPECT_EQ(scope.count(), 0u) << (b ? "backdrop" : "colour");
    }
    // Guards against a count of 0 that comes from drawing nothing at all.
    EXPECT_GT(canvasTarget.readPixel({0.5f, 30}).alpha, 200) << "drew something";
}

} // namespace
} // namespace widgettest
