/*
 * Checks a bitmap's size handling, change events, upload bookkeeping and software drawing by
 * comparing raw pixel words with worked values. A DeviceBacking supplies the system scale, which
 * turns logical sizes into pixel sizes and makes bitmaps resize when it changes. In a pixel word
 * the top byte is inverted alpha, 0x00 opaque and 0xFF transparent, and the colour bytes are
 * already multiplied by alpha. Drawing records dirty rectangles only after markUploaded, so tests
 * that look at the list call it first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gui/bitmap.h"
#include "gui/pixels.h"

namespace {

using gui::Bitmap;
using gui::Color;
using gui::DeviceBacking;
using gui::PixelRect;
using gui::Point;
using gui::Rect;

// Counts change events. The handler keeps a pointer to this object, so the counter must stay in
// place, uncopied, while the bitmap can still fire.
struct ChangeCounter {
    explicit ChangeCounter(Bitmap& b) {
        b.changed.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { ++count; }));
    }
    int count = 0;
};

TEST(Bitmap, NewBitmapIsEmpty) {
    DeviceBacking backing;
    Bitmap b(&backing);
    EXPECT_TRUE(b.pixelRect().isEmpty());
    EXPECT_EQ(b.pixels(), nullptr);
    // No scale is known until the bitmap gets a size.
    EXPECT_EQ(b.imageScale, 0.0f);
    EXPECT_EQ(b.uploadState(), 0);
    EXPECT_FALSE(b.isTransparent());
    ASSERT_NE(b.canvas, nullptr);
    // The cast picks the ICanvas part of the bitmap, so that pointers to the same base are
    // compared.
    EXPECT_EQ(b.canvas->target, static_cast<gui::ICanvas*>(&b));
    EXPECT_EQ(b.deviceBacking(), &backing);
}

TEST(Bitmap, LogicalAndPixelSizesStayConsistent) {
    DeviceBacking backing;
    backing.setSystemScale(1.5f);
    Bitmap b(&backing);
    b.setLogicalSize(10.3f, 4.0f);
    // 10.3 * 1.5 = 15.45 is rounded up to 16 pixels, and 4 * 1.5 is exactly 6. The logical width
    // then follows the pixels: 16 / 1.5 = 10.67, not the 10.3 asked for.
    EXPECT_EQ(b.pixelRect(), PixelRect(0, 0, 16, 6));
    EXPECT_FLOAT_EQ(b.width.get(), 16.0f / 1.5f);
    EXPECT_FLOAT_EQ(b.height.get(), 4.0f);
    ASSERT_NE(b.pixels(), nullptr);

    backing.setSystemScale(2.0f);
    // The kept logical width 10.67 * 2 = 21.33 rounds up to 22. The logical size is not recomputed
    // from the new pixels, or it would creep to 11 and grow with repeated scale changes.
    EXPECT_EQ(b.pixelRect(), PixelRect(0, 0, 22, 8));
    EXPECT_FLOAT_EQ(b.width.get(), 16.0f / 1.5f);
    EXPECT_FLOAT_EQ(b.height.get(), 4.0f);

    // Through the delegating properties.
    b.size.set(Point(5.0f, 3.0f));
    EXPECT_EQ(b.pixelRect(), PixelRect(0, 0, 10, 6));
    b.width.set(2.0f);
    // Setting the width alone keeps the height of 6 pixels.
    EXPECT_EQ(b.pixelRect(), PixelRect(0, 0, 4, 6));
}

TEST(Bitmap, SetPixelSizeKeepsAMatchingLogicalSize) {
    DeviceBacking backing;
    backing.setSystemScale(1.5f);
    Bitmap model(&backing);
    model.logicalBounds = Rect(0, 0, 10.3f, 4.0f); // as copied from another bitmap
    Bitmap b(&backing);
    b.copySizeFrom(model);
    // 10.3 x 4 at scale 1.5 rounds up to exactly 16 x 6, so the copied logical size already fits
    // and stays, where 16 / 1.5 would give 10.67.
    b.setPixelSize(16, 6);
    EXPECT_FLOAT_EQ(b.width.get(), 10.3f);
    EXPECT_FLOAT_EQ(b.height.get(), 4.0f);
    // 17 no longer matches 10.3, so the logical width is derived anew from the pixels.
    b.setPixelSize(17, 6);
    EXPECT_FLOAT_EQ(b.width.get(), 17.0f / 1.5f);
    EXPECT_FLOAT_EQ(b.height.get(), 4.0f);
}

TEST(Bitmap, ChangedFiresOncePerUpdateScope) {
    DeviceBacking backing;
    Bitmap b(&backing);
    ChangeCounter counter(b);
    b.setPixelSize(4, 4);
    EXPECT_EQ(counter.count, 1);
    b.setPixelSize(4, 4); // same size: no update
    EXPECT_EQ(counter.count, 1);
    {
        // Holds the event back until the scope ends: two resizes and a property change then arrive
        // as a single event.
        UpdatedObject::UpdateLock lock(b);
        b.setPixelSize(5, 5);
        b.setPixelSize(6, 5);
        b.transparent.assign(true);
        EXPECT_EQ(counter.count, 1);
    }
    EXPECT_EQ(counter.count, 2);
    b.transparent.assign(true); // unchanged
    EXPECT_EQ(counter.count, 2);

    Bitmap other(&backing);
    other.setPixelSize(9, 2);
    // Copying a size is one update, although both width and height change.
    b.copySizeFrom(other);
    EXPECT_EQ(counter.count, 3);
    EXPECT_EQ(b.logicalRect(), Rect(0, 0, 9, 2));
}

TEST(Bitmap, ZeroSizeHasNoPixelsAndDrawsNothing) {
    DeviceBacking backing;
    Bitmap b(&backing);
    // One zero side is enough to leave the bitmap without a buffer, whatever the other side is.
    b.setPixelSize(0, 7);
    EXPECT_EQ(b.pixels(), nullptr);
    // Marked as uploaded first, so that the drawing calls below also pass through the recording of
    // dirty rectangles without a buffer.
    b.markUploaded();
    b.fillRect(Rect(0, 0, 5, 5), Color(1, 2, 3));
    b.setPixel(Point(0, 0), Color(1, 2, 3));
    EXPECT_EQ(b.readPixel(Point(0, 0)), Color(0, 0, 0, 0));
}

// A bitmap whose buffers come back dirty, as a platform buffer or recycled
// heap memory can: the new pixels must still be zero.
class DirtyAllocatingBitmap : public Bitmap {
public:
    using Bitmap::Bitmap;
    // Relies on the pixel size being the new one already when the buffer is requested, since the
    // fill covers width * height words.
    uint32_t* allocatePixels() override {
        uint32_t* p = Bitmap::allocatePixels();
        std::fill(p, p + std::size_t(pixelWidth()) * std::size_t(pixelHeight()), 0xDEADBEEFu);
        return p;
    }
};

TEST(Bitmap, NewPixelBuffersAreZeroFilled) {
    DeviceBacking backing;
    DirtyAllocatingBitmap b(&backing);
    b.setPixelSize(7, 3);
    ASSERT_NE(b.pixels(), nullptr);
    EXPECT_TRUE(std::all_of(b.pixels(), b.pixels() + 21, [](uint32_t p) { return p == 0; }));
    // Old contents that must not show up in the next buffer: doubling the scale gives 14 x 6 = 84
    // fresh words.
    std::fill(b.pixels(), b.pixels() + 21, 0x12345678u);
    backing.setSystemScale(2.0f); // a new buffer at the new scale
    ASSERT_EQ(b.pixelRect(), PixelRect(0, 0, 14, 6));
    EXPECT_TRUE(std::all_of(b.pixels(), b.pixels() + 84, [](uint32_t p) { return p == 0; }));
}

// The states seen here are 0, the whole image is pending; 1, only the listed rectangles are; and
// 2, nothing is. Drawing moves 2 to 1, an update such as a property change moves back to 0 from
// anywhere, and markUploaded leads to 2 and empties the list.
TEST(Bitmap, UploadStateMachine) {
    DeviceBacking backing;
    Bitmap b(&backing);
    b.setPixelSize(20, 20);
    EXPECT_EQ(b.uploadState(), 0);
    b.fillRect(Rect(0, 0, 2, 2), Color(9, 9, 9));
    EXPECT_EQ(b.uploadState(), 0); // whole image pending: no rectangle recorded
    EXPECT_EQ(b.dirtyRects(nullptr), 0);
    b.markUploaded();
    EXPECT_EQ(b.uploadState(), 2);
    b.fillRect(Rect(1, 1, 3, 4), Color(9, 9, 9));
    EXPECT_EQ(b.uploadState(), 1);
    const PixelRect* rects = nullptr;
    ASSERT_EQ(b.dirtyRects(&rects), 1);
    EXPECT_EQ(rects[0], PixelRect(1, 1, 3, 4));
    b.markUploaded();
    EXPECT_EQ(b.dirtyRects(nullptr), 0);
    b.setPixel(Point(5, 5), Color(1, 1, 1));
    b.transparent.assign(true); // an update: whole image again, list kept but ignored
    EXPECT_EQ(b.uploadState(), 0);
    EXPECT_EQ(b.dirtyRects(nullptr), 1);
    b.markUploaded();
    EXPECT_EQ(b.uploadState(), 2);
}

TEST(Bitmap, DirtyListMerges) {
    DeviceBacking backing;
    Bitmap b(&backing);
    b.setPixelSize(200, 200);
    // Each case fills the list with before, adds one rectangle and compares the whole list, order
    // included. In the first case the list is full, and joining the first rectangle adds least
    // area: 140 - 100 = 40, against 880 and 1440 for the others. With room left, a distant
    // rectangle gets its own entry, but one that shares an edge is merged, and an empty one inside
    // changes nothing. In the tie both unions grow from 4 to 8.
    struct Case {
        std::vector<PixelRect> before;
        PixelRect added;
        std::vector<PixelRect> after;
    };
    const Case cases[] = {
        {{{0, 0, 10, 10}, {100, 0, 110, 10}, {0, 100, 10, 110}},
         {12, 0, 14, 10},
         {{0, 0, 14, 10}, {100, 0, 110, 10}, {0, 100, 10, 110}}},
        {{{0, 0, 10, 10}}, {50, 50, 52, 52}, {{0, 0, 10, 10}, {50, 50, 52, 52}}},
        {{{0, 0, 10, 10}}, {10, 0, 12, 10}, {{0, 0, 12, 10}}},
        {{{0, 0, 10, 10}}, {3, 3, 3, 3}, {{0, 0, 10, 10}}},
        // Ties go to the first rectangle.
        {{{0, 0, 2, 2}, {4, 0, 6, 2}, {50, 50, 60, 60}}, {2, 0, 4, 2}, {{0, 0, 4, 2}, {4, 0, 6, 2}, {50, 50, 60, 60}}},
    };
    for (const Case& c : cases) {
        // Empties the list of the previous case and leaves the state in which rectangles are
        // recorded.
        b.markUploaded();
        for (const PixelRect& r : c.before) b.addDirtyRect(r);
        b.addDirtyRect(c.added);
        const PixelRect* rects = nullptr;
        const int32_t n = b.dirtyRects(&rects);
        EXPECT_EQ(std::vector<PixelRect>(rects, rects + n), c.after);
        EXPECT_EQ(b.uploadState(), 1);
    }
    // Never more than three.
    b.markUploaded();
    for (int i = 0; i < 10; ++i) b.addDirtyRect({i * 20, i * 20, i * 20 + 1, i * 20 + 1});
    EXPECT_EQ(b.dirtyRects(nullptr), 3);
    // An empty first rectangle is recorded, and replaced by the next merge.
    b.markUploaded();
    b.addDirtyRect({5, 5, 5, 5});
    EXPECT_EQ(b.dirtyRects(nullptr), 1);
    b.addDirtyRect({1, 1, 2, 2});
    const PixelRect* rects = nullptr;
    ASSERT_EQ(b.dirtyRects(&rects), 1);
    // The empty rectangle adds no area of its own: a plain union with it would reach to (5, 5).
    EXPECT_EQ(rects[0], PixelRect(1, 1, 2, 2));
}

// Reports its own deletion through a counter that has to outlive it.
struct CountingTexture : gui::ITexture {
    explicit CountingTexture(int* d) : deleted(d) {}
    ~CountingTexture() override { ++*deleted; }
    int* deleted;
};

TEST(Bitmap, OwnsItsTextureAndLeavesTheBacking) {
    int deleted = 0;
    DeviceBacking backing;
    {
        Bitmap b(&backing);
        // Ownership passes to the bitmap, which deletes the texture exactly once at the end of the
        // scope.
        b.setTexture(new CountingTexture(&deleted));
        EXPECT_NE(b.texture(), nullptr);
    }
    EXPECT_EQ(deleted, 1);
    // Bitmaps resize on a scale change, so a bitmap still registered after its destruction would
    // be called here.
    backing.setSystemScale(3.0f); // no dangling listener
}

TEST(Bitmap, FillLineSpanExamples) {
    DeviceBacking backing;
    Bitmap b(&backing);
    b.setPixelSize(3, 3);
    std::fill(b.pixels(), b.pixels() + 9, 0x00FFFFFFu);
    // Row 1, columns 0 to 2, blending from blue at position 0 to red at position 3. The end
    // position lies just past the last pixel, so pure red is never reached: the columns stand at
    // 0, one third and two thirds. The last argument chooses a row; false chooses a column.
    b.fillLineSpan(1, 0, 3, 0x000000FF, 0, 0x00FF0000, 3, true);
    const uint32_t* row = b.pixels() + 3;
    EXPECT_EQ(row[0], 0x000000FFu);
    EXPECT_EQ(row[1], 0x005400AAu);
    EXPECT_EQ(row[2], 0x00AA0054u);
    EXPECT_EQ(b.pixels()[0], 0x00FFFFFFu);

    // A plain translucent colour down a column composites over each pixel.
    b.fillLineSpan(2, 0, 2, 0x80404000, 0, 0x80404000, 0, false);
    // Over white, the half-transparent word keeps 0x80 of each channel and adds its own: 0x40 +
    // 0x80 = 0xC0 for red and green, 0x80 for blue.
    EXPECT_EQ(b.pixels()[2], 0x00C0C080u);
    EXPECT_EQ(b.pixels()[5], gui::pixel::over(0x00AA0054, 0x80404000));
    // The range is half open, so row 2 of the column is untouched.
    EXPECT_EQ(b.pixels()[8], 0x00FFFFFFu);
    // Nothing for an empty range or two transparent colours; opaque replaces.
    b.fillLineSpan(0, 2, 2, 0x00000000, 0, 0x00000000, 0, true);
    // Top byte 0xFF at both ends means fully transparent, so the differing colour bytes must not
    // matter.
    b.fillLineSpan(0, 0, 3, 0xFF000000, 0, 0xFF123456, 3, true);
    EXPECT_EQ(b.pixels()[0], 0x00FFFFFFu);
    b.fillLineSpan(0, 0, 1, 0x00010203, 0, 0x00010203, 0, true);
    EXPECT_EQ(b.pixels()[0], 0x00010203u);
}

TEST(BitmapDrawing, PixelsReadAndWrite) {
    DeviceBacking backing;
    Bitmap b(&backing);
    b.setPixelSize(4, 4);
    b.pixels()[0] = 0x80404000;
    // Alpha is 255 - 0x80 = 127. Reading undoes the multiplication by alpha: 64 * 255 / 127 is
    // 128.5, cut to 128.
    EXPECT_EQ(b.readPixel(Point(0, 0)), Color(128, 128, 0, 127));
    EXPECT_EQ(b.readPixel(Point(-1, 0)), Color(0, 0, 0, 0));
    b.setPixel(Point(1, 0), Color(10, 20, 30, 255));
    EXPECT_EQ(b.pixels()[1], 0x000A141Eu);
    // Alpha 0 leaves the pixel as it was.
    b.setPixel(Point(1, 0), Color(200, 200, 200, 0));
    EXPECT_EQ(b.pixels()[1], 0x000A141Eu);
}

TEST(BitmapDrawing, BlitsThroughSpans) {
    DeviceBacking backing;
    Bitmap src(&backing), dst(&backing);
    src.setPixelSize(4, 1);
    const uint32_t srcRow[4] = {0x00000001, 0x80000002, 0x00000003, 0xFF000000};
    std::copy(srcRow, srcRow + 4, src.pixels());
    dst.setPixelSize(4, 1);
    std::fill(dst.pixels(), dst.pixels() + 4, 0x00FFFFFFu);

    // Not transparent, alpha 255: a plain copy from the fourth column on.
    dst.drawBitmap(&src, Rect(0, 0, 4, 1), Point(3, 0), 255);
    EXPECT_EQ(dst.pixels()[0], 0xFF000000u);
    EXPECT_EQ(dst.pixels()[1], 0x00FFFFFFu);

    src.transparent.assign(true);
    // The destination starts at column 1 and the source at 0: the opaque word replaces column 1,
    // the half-transparent one is composited over the white in column 2.
    dst.drawBitmap(&src, Rect(1, 0, 3, 1), Point(0, 0), 255);
    EXPECT_EQ(dst.pixels()[1], 0x00000001u);
    EXPECT_EQ(dst.pixels()[2], gui::pixel::over(0x00FFFFFF, 0x80000002));

    dst.markUploaded();
    dst.drawBitmap(&src, Rect(10, 0, 12, 1), Point(0, 0), 255); // outside: nothing, empty dirty rectangle
    const PixelRect* rects = nullptr;
    ASSERT_EQ(dst.dirtyRects(&rects), 1);
    EXPECT_TRUE(rects[0].isEmpty());
}

TEST(BitmapDrawing, CanvasOfABitmapDrawsNothingUntilClipped) {
    DeviceBacking backing;
    Bitmap b(&backing);
    b.setPixelSize(4, 4);
    // The canvas starts with an empty clip, so the fill has no effect even though the bitmap
    // itself has room.
    b.canvas->fillRect(Rect(0, 0, 4, 4), Color(255, 0, 0));
    EXPECT_TRUE(std::all_of(b.pixels(), b.pixels() + 16, [](uint32_t p) { return p == 0; }));
    b.canvas->clip.set(Rect(0, 0, 2, 4));
    b.canvas->fillRect(Rect(0, 0, 4, 4), Color(255, 0, 0));
    EXPECT_EQ(b.pixels()[0], 0x00FF0000u);
    EXPECT_EQ(b.pixels()[2], 0u);
}

} // namespace

namespace {

TEST(BitmapDrawing, GradientSamplingAndDither) {
    gui::DeviceBacking backing;
    gui::Bitmap b(&backing);
    b.setPixelSize(4, 4);
    // Opaque black-to-white over 4 columns: sampled at 0, .25, .5, .75
    // (direction 1) or .75, .5, .25, 0 (direction 0), then dithered.
    gui::Gradient g;
    g.appendStop(gui::Color(0, 0, 0, 255), 0.0f);
    g.appendStop(gui::Color(255, 255, 255, 255), 1.0f);
    const int bayerRow0[4] = {0, 8, 2, 10};
    // Expected channel value: the sample plus a threshold of 0 to 15 sixteenths from the dither
    // row, cut to a whole number. Left to right at x = 1 this is 63.75 + 0.5 = 64.25, so 64; at x
    // = 3 it is 191.25 + 0.625, so 191.
    auto level = [&](float pos, int x) { return int(pos * 255.0f + float(bayerRow0[x]) / 16.0f); };
    b.fillGradient(gui::Rect(0, 0, 4, 1), &g, gui::Direction::LeftToRight, 0.0f, 1.0f);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.readPixelAt(x, 0).red, level(0.25f * float(x), x)) << x;
    b.fillGradient(gui::Rect(0, 0, 4, 1), &g, gui::Direction::RightToLeft, 0.0f, 1.0f);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.readPixelAt(x, 0).red, level(0.75f - 0.25f * float(x), x)) << x;

    // A uniform grey of 100.4: 101 where the threshold is at least 0.6.
    gui::Gradient grey;
    grey.appendStop(gui::Color(100, 100, 100, 255), 0.0f);
    grey.appendStop(gui::Color(101, 101, 101, 255), 1.0f);
    // Equal start and end positions make the whole area one value, so differences between pixels
    // come from the dither alone.
    b.fillGradient(gui::Rect(0, 0, 4, 4), &grey, gui::Direction::TopToBottom, 0.4f, 0.4f);
    int high = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) high += b.readPixelAt(x, y).red == 101 ? 1 : 0;
    // Thresholds of at least 0.6 are 10/16 to 15/16, six of the sixteen cells.
    EXPECT_EQ(high, 6);

    // Through the drawing interface with alpha: composited at half strength.
    std::fill(b.pixels(), b.pixels() + 16, 0x00000000u);
    b.fillGradient(&grey, gui::Rect(0, 0, 4, 4), gui::Direction::LeftToRight, 0.0f, 0.0f, 128);
    EXPECT_EQ(b.readPixelAt(0, 0).red, gui::mul255(100, 128));
}

TEST(BitmapDrawing, LineCoverage) {
    gui::DeviceBacking backing;
    gui::Bitmap b(&backing);
    b.setPixelSize(12, 12);
    const gui::Color black(0, 0, 0, 255);
    auto alphaAt = [&](int x, int y) { return b.readPixelAt(x, y).alpha; };
    // Starts from fully transparent pixels, so the alpha read back afterwards is the coverage of
    // the line.
    auto clear = [&] { std::fill(b.pixels(), b.pixels() + 144, 0xFF000000u); };

    clear();
    // A line of thickness 1 at y = 5 fills row 5 alone, and its end at x = 10 is exclusive.
    b.drawLine(gui::Rect(0, 0, 12, 12), gui::Point(0, 5), gui::Point(10, 5), black, 1.0f);
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(alphaAt(x, 5), 255) << x;
        EXPECT_EQ(alphaAt(x, 6), 0) << x;
    }
    EXPECT_EQ(alphaAt(10, 5), 0);

    clear();
    // Half a pixel lower, the line covers half of row 5 and half of row 6, 127 in each.
    b.drawLine(gui::Rect(0, 0, 12, 12), gui::Point(0, 5.5f), gui::Point(10, 5.5f), black, 1.0f);
    EXPECT_EQ(alphaAt(3, 5), 127);
    EXPECT_EQ(alphaAt(3, 6), 127);

    // Too short along the major axis: nothing, not even a dirty rectangle.
    clear();
    // Needed for the check below: while the whole image is pending the list stays empty whatever
    // is drawn.
    b.markUploaded();
    b.drawLine(gui::Rect(0, 0, 12, 12), gui::Point(3, 3), gui::Point(3.005f, 3.001f), black, 1.0f);
    EXPECT_EQ(b.dirtyRects(nullptr), 0);
    b.drawLine(gui::Rect(0, 0, 6, 12), gui::Point(0, 2), gui::Point(10, 2), black, 1.0f);
    const gui::PixelRect* rects = nullptr;
    ASSERT_EQ(b.dirtyRects(&rects), 1);
    EXPECT_EQ(rects[0], gui::PixelRect(0, 0, 6, 12)); // the whole clip region
    EXPECT_EQ(alphaAt(7, 2), 0);                      // clipped
}

} // namespace
