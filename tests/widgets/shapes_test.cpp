/*
 * Places shapes, images and lights in a widget tree and checks what they paint, how they size
 * themselves and where they take hits. A test builds its widgets, mostly with kit.place, changes
 * their properties, then calls pixel(), which paints the whole tree into `target` and reads one
 * point back. Bitmaps and the target are built on the kit's deviceBacking, whose scale some tests
 * change. A bitmap passed to an image stays with the test, while an image made without one owns
 * its own. The light's timer runs on the time that kit.frame lets pass.
 */
#include "gui/widgets/shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "gui/timer.h"
#include "kit_fakes.h"
#include "widget_kit.h"

namespace widgettest {
namespace {

using gui::Bitmap;
using gui::Color;
using gui::Image;
using gui::Point;
using gui::Rect;

constexpr Color kShapeRed{255, 0, 0, 255};
constexpr Color kBlue{0, 0, 255, 255};
constexpr Color kGreen{0, 255, 0, 255};
constexpr Color kShapeWhite{255, 255, 255, 255};

// Channels are compared one by one and must match exactly by default. Translucent colours are
// checked with a tolerance of 1, so a painted alpha of 99 or 101 passes for 100.
bool same(Color a, Color b, int tolerance = 0) {
    auto near = [tolerance](int x, int y) { return std::abs(x - y) <= tolerance; };
    return near(a.red, b.red) && near(a.green, b.green) && near(a.blue, b.blue) && near(a.alpha, b.alpha);
}

struct ShapesTest : ::testing::Test {
    ShapesTest() : target(&kit.ui->deviceBacking) {}

    // A bitmap of w x h: `left` over x < split, `right` beyond; opaque
    // unless a colour has alpha.
    std::unique_ptr<Bitmap> twoTone(float w, float h, float split, Color left, Color right) {
        auto b = std::make_unique<Bitmap>(&kit.ui->deviceBacking);
        b->setLogicalSize(w, h);
        b->clear();
        b->fillRect(Rect(0, 0, split, h), left);
        b->fillRect(Rect(split, 0, w, h), right);
        // The flag feeds the image's `opaque` state: two solid colours leave the bitmap opaque,
        // while a single colour with alpha 100 marks the whole bitmap transparent.
        b->transparent.assign(left.alpha != 255 || right.alpha != 255);
        return b;
    }
    // Paints on each call, so a changed property shows up without a separate paint step, and
    // comparing two pixel() results paints twice. To read many points of one picture, call
    // drawTree once and then target.readPixel.
    Color pixel(Point p) {
        drawTree(*kit.ui, target);
        return target.readPixel(p);
    }

    // Must stay above `target`, which is built from the kit's deviceBacking and has to be
    // destroyed before it.
    WidgetKit kit;
    Bitmap target;
};

// ------------------------------------------------------------------- Shape

TEST_F(ShapesTest, ShapeFramesFillsAndShadesTheInside) {
    for (float scale : {1.0f, 1.25f}) {
        kit.ui->deviceBacking.setSystemScale(scale);
        // The shape covers 20 to 30 and its frame takes 2 on each side, so the fill runs from 22
        // to 28. The fractional points land on whole device pixels at scale 1.25: 22.4 becomes 28,
        // 27.2 becomes 34 and 28.8 becomes 36. The point (100, 80) lies far outside and gives the
        // plain background.
        auto* s = kit.place(new gui::Shape(kit.ui.get(), kShapeRed), Rect(20, 20, 30, 30));
        s->frameWidth.assign(2);
        s->frameColor.assign(kBlue);
        EXPECT_TRUE(same(pixel({20, 25}), kBlue)) << scale;
        EXPECT_TRUE(same(pixel({25, 28.8f}), kBlue)) << scale;
        EXPECT_TRUE(same(pixel({22.4f, 27.2f}), kShapeRed)) << scale;
        EXPECT_TRUE(same(pixel({18.4f, 25}), pixel({100, 80}))) << "nothing outside " << scale;
        EXPECT_TRUE(same(pixel({30.4f, 25}), pixel({100, 80}))) << "nothing outside " << scale;

        // Green at the top of the inner 6 x 6 to white at its bottom, over the fill.
        gui::Gradient g;
        g.appendStop(kGreen, 0);
        g.appendStop(kShapeWhite, 1);
        s->gradient.assign(g);
        ASSERT_NE(s->gradientCache(), nullptr);
        // At scale 1.25 the inner 6 units are 7.5 device pixels, so the expected side comes from
        // toDevice and not from a rounding rule repeated here.
        const int32_t side = gui::DeviceBacking::toDevice(6, kit.ui->deviceBacking.scale());
        EXPECT_EQ(s->gradientCache()->pixelWidth(), side);
        EXPECT_EQ(s->gradientCache()->pixelHeight(), side);
        // Both stops have green 255, so red shows how far the gradient has run. The point 22.4 is
        // about 7 percent down the inner square and 27.2 about 87 percent, which gives red near 17
        // and near 221.
        const Color top = pixel({25, 22.4f}), bottom = pixel({25, 27.2f});
        EXPECT_GT(top.green, 240);
        EXPECT_LT(top.red, 60);
        EXPECT_GT(bottom.red, top.red + 120) << "towards white";
        EXPECT_TRUE(same(pixel({25, 21}), kBlue)) << "the frame stays";
        // The next scale places a new shape at the same spot, so this one has to leave the tree
        // first.
        delete s;
    }
}

TEST_F(ShapesTest, CachedGradientRendersOnlyOnChangesDirectOneAtEveryPaint) {
    auto* s = kit.place(new gui::Shape(kit.ui.get(), Color{0, 0, 0, 0}), Rect(0, 0, 20, 10));
    gui::Gradient g;
    // Two equal stops give plain green in any direction and at any size, so a red pixel can only
    // be the mark set by hand, and its loss proves that the cache was rendered again.
    g.appendStop(kGreen, 0);
    g.appendStop(kGreen, 1);
    s->gradient.assign(g);
    Bitmap* cache = s->gradientCache();
    ASSERT_NE(cache, nullptr);
    // A mark in the cache survives painting: the paint does not re-render.
    cache->setPixel({5, 5}, kShapeRed);
    EXPECT_TRUE(same(pixel({5, 5}), kShapeRed));
    EXPECT_TRUE(same(pixel({6, 5}), kGreen));
    s->setSize(30, 10);
    // The pointer is fetched again after each change instead of reusing `cache`, since rendering
    // again may replace the bitmap.
    EXPECT_EQ(s->gradientCache()->logicalRect(), Rect(0, 0, 30, 10));
    EXPECT_TRUE(same(pixel({5, 5}), kGreen)) << "a resize renders again";
    s->gradientCache()->setPixel({5, 5}, kShapeRed);
    s->direction.assign(gui::Direction::LeftToRight);
    EXPECT_TRUE(same(pixel({5, 5}), kGreen)) << "so does a property change";
    s->gradientCache()->setPixel({5, 5}, kShapeRed);
    kit.ui->deviceBacking.setSystemScale(1.5f);
    s->backingScaleChanged();
    EXPECT_TRUE(same(pixel({5, 5}), kGreen)) << "and a new scale";

    s->gradientType.assign(gui::Shape::DirectGradient);
    EXPECT_EQ(s->gradientCache(), nullptr);
    EXPECT_TRUE(same(pixel({25, 5}), kGreen)) << "drawn at every paint";
    s->gradientType.assign(gui::Shape::CachedGradient);
    // The fill is fully transparent, so without stops the shape paints nothing and x 25 must match
    // a point outside its 30 x 10 area.
    s->gradient.assign(gui::Gradient());
    EXPECT_EQ(s->gradientCache(), nullptr) << "no stops, nothing to cache";
    EXPECT_TRUE(same(pixel({25, 5}), pixel({100, 50}))) << "only the root's background";
}

// ------------------------------------------------------------------- Image

TEST_F(ShapesTest, NaturalSizeFollowsTheOwnedBitmapFixedKeepsItsSize) {
    auto* natural = kit.place(new Image(kit.ui.get()), Rect(0, 0, 5, 5));
    auto* fixed = kit.place(new Image(kit.ui.get()), Rect(0, 0, 5, 5));
    fixed->stretchMode.assign(Image::NaturalFixed);
    ASSERT_TRUE(natural->ownsBitmap());
    // Only the bitmaps are resized here, with no call on the images. The first image goes from 5 x
    // 5 to 30 x 12 by itself, while NaturalFixed stays at 5 x 5.
    natural->bitmap()->setLogicalSize(30, 12);
    fixed->bitmap()->setLogicalSize(30, 12);
    EXPECT_EQ(natural->local(), Rect(0, 0, 30, 12));
    EXPECT_EQ(fixed->local(), Rect(0, 0, 5, 5));
    natural->bitmap()->setLogicalSize(8, 40);
    EXPECT_EQ(natural->local(), Rect(0, 0, 8, 40));

    auto given = twoTone(25, 15, 10, kShapeRed, kBlue);
    auto* shown = new Image(kit.ui.get(), given.get());
    EXPECT_FALSE(shown->ownsBitmap());
    EXPECT_EQ(shown->local(), Rect(0, 0, 25, 15)) << "takes the given bitmap's size";
    // The image only borrows the bitmap, so deleting it must not free the pixels; `given` does
    // that at the end of the test.
    delete shown;
    EXPECT_EQ(given->pixelWidth(), 25) << "and leaves it alone";
}

TEST_F(ShapesTest, ABitmapHandedOverLaterIsShownAndNeverOwned) {
    auto* image = kit.place(new Image(kit.ui.get()), Rect(0, 0, 20, 10));
    image->stretchMode.assign(Image::Sliced);
    auto given = twoTone(8, 8, 4, kShapeRed, kBlue);
    image->setBitmap(given.get());
    EXPECT_FALSE(image->ownsBitmap());
    EXPECT_EQ(image->local(), Rect(0, 0, 20, 10)) << "a stretched image keeps its size";
    EXPECT_TRUE(same(pixel({2, 5}), kShapeRed));
    EXPECT_TRUE(same(pixel({18, 5}), kBlue));
    // Null makes the image fall back to a bitmap of its own. That one has no pixels yet, so the
    // image neither paints nor takes hits.
    image->setBitmap(nullptr);
    EXPECT_TRUE(image->ownsBitmap());
    EXPECT_EQ(pixel({2, 5}).alpha, 0);
    EXPECT_FALSE(image->hitsAt({2, 5}));
    EXPECT_EQ(given->pixelWidth(), 8) << "the given bitmap is left alone";
}

TEST_F(ShapesTest, CentredStripsStretchTheOuterColumnsToTheImageWidth) {
    kit.root->setSize(320, 40);
    auto bitmap = twoTone(100, 20, 50, kShapeRed, kBlue);
    auto* image = kit.place(new Image(kit.ui.get(), bitmap.get()), Rect(0, 10, 300, 30));
    image->stretchMode.assign(Image::CentredStrips);
    // The bitmap is 100 wide in an image of 300, so it sits at x 100 to 200 with a strip of 100 on
    // each side. Image x 120 is bitmap x 20, red, and x 160 is bitmap x 60, blue.
    image->setSize(300, 20);
    EXPECT_TRUE(same(pixel({120, 20}), kShapeRed)) << "bitmap at x 100";
    EXPECT_TRUE(same(pixel({160, 20}), kBlue));
    EXPECT_TRUE(same(pixel({50, 20}), kShapeRed)) << "left strip";
    EXPECT_TRUE(same(pixel({250, 20}), kBlue)) << "right strip";
    EXPECT_TRUE(image->opaque.value);
    EXPECT_EQ(image->alphaAt({5, 5}), 255);
    image->setSize(300, 30);
    EXPECT_FALSE(image->opaque.value) << "the bitmap no longer covers the height";

    // `offset` holds the bitmap right of its centre.
    image->setSize(300, 20);
    // Centred, x 160 was blue. With the bitmap's left edge at x 150 the same point is bitmap x 10,
    // red, and x 210 is bitmap x 60, blue.
    image->offset.assign(Point(150, 0));
    EXPECT_TRUE(same(pixel({160, 20}), kShapeRed));
    EXPECT_TRUE(same(pixel({210, 20}), kBlue));
}

TEST_F(ShapesTest, CentredStripsNeverReadOutsideTheBitmap) {
    auto narrow = twoTone(10, 20, 5, kShapeRed, kBlue);
    auto empty = std::make_unique<Bitmap>(&kit.ui->deviceBacking);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // End sizes beyond the 10-pixel bitmap, too large for any integer type, below zero and not a
    // number. NaN needs its own round because each ordered comparison with it is false, so a plain
    // range check can let it through.
    for (float end : {500.0f, 1e30f, -8.0f, nan}) {
        auto* image = kit.place(new Image(kit.ui.get(), narrow.get()), Rect(0, 0, 60, 20));
        image->stretchMode.assign(Image::CentredStrips);
        image->endSize.assign(end);
        image->setSize(60, 20);
        // The strips are the whole bitmap at most: their ends are the bitmap's ends.
        EXPECT_TRUE(same(pixel({1, 10}), kShapeRed)) << end;
        EXPECT_TRUE(same(pixel({58.5f, 10}), kBlue)) << end;
        EXPECT_EQ(image->alphaAt({1, 10}), 255) << end;
        drawTree(*kit.ui, target);
        // One paint serves all the points. The root's background has alpha 0, so a gap between the
        // strips and the centre would show up as an alpha below 255.
        for (float x = 0.5f; x < 60; x += 2.5f) EXPECT_EQ(target.readPixel({x, 10}).alpha, 255) << end << " at " << x;
        delete image;
    }
    auto* image = kit.place(new Image(kit.ui.get(), empty.get()), Rect(0, 0, 60, 20));
    image->setSize(60, 20);
    // `empty` never gets a size, so each of these modes has to cope with a source of no pixels.
    for (auto mode : {Image::NaturalSize, Image::Sliced, Image::CentredStrips}) {
        image->stretchMode.assign(mode);
        EXPECT_EQ(image->alphaAt({0, 0}), 0) << int(mode);
        EXPECT_FALSE(image->hitsAt({30, 10})) << int(mode);
        EXPECT_FALSE(image->opaque.value) << int(mode);
        EXPECT_TRUE(same(pixel({30, 10}), Color{0, 0, 0, 0})) << int(mode);
    }
}

TEST_F(ShapesTest, HoleIsNeitherDrawnNorHitAndBandsKeepTheSourceOffset) {
    // Columns below 10 green, the rest red; shown from bitmap x 5.
    auto bitmap = twoTone(60, 30, 10, kGreen, Color{255, 0, 0, 100});
    auto* image = kit.place(new Image(kit.ui.get(), bitmap.get()), Rect(0, 0, 50, 30));
    image->stretchMode.assign(Image::NaturalFixed);
    image->sourceOffset = Point(5, 0);
    image->hole = Rect(10, 5, 30, 15);
    // `sourceOffset` and `hole` are plain fields that announce no change, so the opaque flag and
    // the repaint have to be asked for by hand after setting them.
    image->updateOpaqueFlag();
    image->invalidate();
    EXPECT_TRUE(same(pixel({2, 10}), kGreen)) << "left band from bitmap x 7";
    EXPECT_TRUE(same(pixel({6, 10}), Color{255, 0, 0, 100}, 1)) << "bitmap x 11";
    EXPECT_TRUE(same(pixel({20, 10}), Color{0, 0, 0, 0})) << "the hole";
    EXPECT_TRUE(same(pixel({20, 2}), Color{255, 0, 0, 100}, 1)) << "top band";
    EXPECT_TRUE(same(pixel({40, 10}), Color{255, 0, 0, 100}, 1)) << "right band";
    EXPECT_TRUE(same(pixel({20, 20}), Color{255, 0, 0, 100}, 1)) << "bottom band";

    EXPECT_FALSE(image->hitsAt({20, 10})) << "inside the hole";
    EXPECT_TRUE(image->hitsAt({2, 10}));
    EXPECT_FALSE(image->hitsAt({20, 20})) << "alpha 100 is below the threshold";
    image->hitThreshold.assign(90);
    EXPECT_TRUE(image->hitsAt({20, 20}));
    // This point is bitmap x 25 with alpha 100, which passes the lowered threshold of 90. The miss
    // therefore comes from the hole and not from the alpha.
    EXPECT_FALSE(image->hitsAt({20, 10}));
}

TEST_F(ShapesTest, SlicedHitTestFollowsTheStretchedSource) {
    // A 30-wide bitmap with a clear middle third, stretched over 90: the
    // ends keep 10 columns, the middle repeats.
    auto b = std::make_unique<Bitmap>(&kit.ui->deviceBacking);
    b->setLogicalSize(30, 10);
    b->clear();
    b->fillRect(Rect(0, 0, 10, 10), kShapeRed);
    b->fillRect(Rect(20, 0, 30, 10), kBlue);
    auto* image = kit.place(new Image(kit.ui.get(), b.get()), Rect(0, 0, 90, 10));
    image->stretchMode.assign(Image::Sliced);
    image->setSize(90, 10);
    EXPECT_EQ(image->alphaAt({5, 5}), 255);
    EXPECT_EQ(image->alphaAt({45, 5}), 0);
    // The right end keeps its distance from the edge: x 85 is 5 from the right, so it reads bitmap
    // x 25, blue. The middle, x 45, reads the clear third.
    EXPECT_EQ(image->alphaAt({85, 5}), 255);
    EXPECT_TRUE(image->opaque.value == false) << "the bitmap is transparent";
    EXPECT_TRUE(same(pixel({85, 5}), kBlue));
    EXPECT_TRUE(same(pixel({45, 5}), Color{0, 0, 0, 0}));
}

// ------------------------------------------------------------------- Light

TEST_F(ShapesTest, LightShowsItsStateAndGoesDarkOneIntervalAfterTheLastFlash) {
    gui::Light::Style style(kit.ui.get());
    for (Bitmap* b : {style.offImage, style.onImage}) {
        b->setLogicalSize(12, 8);
        b->clear();
        b->fillRect(Rect(0, 0, 12, 8), b == style.onImage ? kGreen : kShapeRed);
    }
    auto* light = kit.place(new gui::Light(kit.ui.get(), &style), Rect(30, 40, 42, 48));
    auto* fresh = new gui::Light(kit.ui.get(), &style);
    EXPECT_EQ(fresh->bounds.value, Rect(0, 0, 12, 8)) << "the off image's size";
    delete fresh;
    EXPECT_TRUE(same(pixel({35, 44}), kShapeRed));

    // Stopping the timer before starting it makes each flash count its 250 ms from zero. The
    // second flash comes at 200 ms, which moves the end from 250 to 450, so the light is still on
    // at 400 and dark at 460.
    const auto flash = [&] {
        gui::Timer* t = light->timer();
        t->running.assign(false);
        t->interval.assign(250);
        t->running.assign(true);
        light->on.assign(true);
    };
    flash();
    EXPECT_TRUE(same(pixel({35, 44}), kGreen));
    kit.frame(200);
    flash();
    kit.frame(200);
    EXPECT_TRUE(light->on.value) << "400 ms after the first flash, 200 after the second";
    kit.frame(60);
    EXPECT_FALSE(light->on.value);
    EXPECT_FALSE(light->timer()->running.value) << "fires once per start";
    EXPECT_TRUE(same(pixel({35, 44}), kShapeRed));
}

} // namespace
} // namespace widgettest
