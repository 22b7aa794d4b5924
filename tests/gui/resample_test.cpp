/*
 * Checks how bitmaps are resized, from the weight plans up to whole resources loaded at different
 * system scales. A ResamplePlan measures edge strengths between neighbouring columns or rows,
 * derives a threshold, and builds blend weights that shift where a strong edge lies. The resource
 * tests register PNGs under a plain name, a "_2x" name or both, set the scale on a DeviceBacking
 * and look at the resulting size and colours. Black and white stripes make blending visible,
 * because any third colour must come from mixing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "base/files.h"
#include "gui/bitmap.h"
#include "gui/pixels.h"
#include "gui/resample.h"
#include "png_writer.h"

namespace {

using gui::Bitmap;
using gui::DeviceBacking;
using gui::Point;
using gui::Rect;
using gui::ResamplePlan;

std::vector<int32_t> weights(int32_t period, int32_t outputs, const std::vector<int32_t>& edges, int32_t threshold,
                             std::size_t n) {
    ResamplePlan plan;
    plan.period = period;
    plan.outputsPerPeriod = outputs;
    // Filled with -1, so an entry that buildWeights leaves unwritten shows up in the comparison.
    std::vector<int32_t> w(n, -1);
    plan.buildWeights(edges, threshold, w);
    return w;
}

TEST(ResamplePlan, PlainPatterns) {
    const std::vector<int32_t> none(16, 0);
    const int32_t t = ResamplePlan::noEdges;
    // Ten weights are requested from a pattern of seven, so the last three show it starting over.
    // Each output spans 8/7 of a source pixel: the first takes 7/8 of one pixel and 1/8 of the
    // next, the second 6/8 and 2/8.
    EXPECT_EQ(weights(8, 7, none, t, 10), (std::vector<int32_t>{7, 6, 5, 4, 3, 2, 1, 7, 6, 5}));
    EXPECT_EQ(weights(8, 5, none, t, 5), (std::vector<int32_t>{5, 2, 4, 6, 3}));
    EXPECT_EQ(weights(8, 9, none, t, 9), (std::vector<int32_t>{8, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(weights(4, 3, none, t, 4), (std::vector<int32_t>{3, 2, 1, 3}));
    EXPECT_EQ(weights(4, 5, none, t, 5), (std::vector<int32_t>{4, 1, 2, 3, 4}));
}

TEST(ResamplePlan, EdgesShiftTheMiddleWeight) {
    // 7:8, middle boundary 3 an edge; the strongest neighbour decides the side.
    std::vector<int32_t> e(16, 0);
    e[3] = 100;
    e[2] = 90; // m - 1: q = 3
    // q counts quarters and the weight counts eighths, so 3 becomes 6. Without an edge the middle
    // weight is 4.
    EXPECT_EQ(weights(8, 7, e, 50, 7)[3], 6);
    e[4] = 95; // m + 1 now strongest: q = 1
    EXPECT_EQ(weights(8, 7, e, 50, 7)[3], 2);
    // 5:8: boundaries s + 1 and s + 5 as edges give 1 and 7.
    std::vector<int32_t> f(16, 0);
    f[1] = f[5] = 100;
    // Compared with the plain 5, 2, 4, 6, 3, only the two weights at the edges move, each one step
    // further from the middle.
    EXPECT_EQ(weights(8, 5, f, 50, 5), (std::vector<int32_t>{5, 1, 4, 7, 3}));
    // Period 4, first block: m - 2 does not exist and counts as the strongest.
    std::vector<int32_t> g(8, 0);
    g[1] = 100;
    EXPECT_EQ(weights(4, 3, g, 50, 3)[1], 1);
}

TEST(ResamplePlan, EdgeStrengthsAndThresholds) {
    // A black vertical line at column 4 on white, 10 rows high.
    const int w = 9, h = 10;
    std::vector<uint32_t> px(std::size_t(w * h), 0x00FFFFFF);
    for (int y = 0; y < h; ++y) px[std::size_t(y * w + 4)] = 0x00000000;
    ResamplePlan plan;
    plan.measureColumnEdges(px.data(), w, h);
    ASSERT_EQ(plan.columnEdges.size(), 8u);
    // Boundary x lies between columns x and x + 1, so the line at column 4 shows up on both of its
    // sides. Each row adds a difference of 255, and ten rows make 2550.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(plan.columnEdges[std::size_t(x)], (x == 3 || x == 4) ? 2550 : 0) << x;
    EXPECT_EQ(plan.columnThreshold, 2550);
    plan.measureRowEdges(px.data(), w, h);
    EXPECT_EQ(plan.rowEdges.size(), 12u);
    // All rows are identical, so there is no vertical difference to measure, and the threshold
    // switches edge handling off.
    EXPECT_EQ(plan.rowThreshold, ResamplePlan::noEdges);

    // Strong edges everywhere: the threshold is capped at 10000.
    std::vector<uint32_t> stripes(std::size_t(64 * 64));
    for (int i = 0; i < 64 * 64; ++i) stripes[std::size_t(i)] = (i % 2) ? 0x00FFFFFFu : 0u;
    plan.measureColumnEdges(stripes.data(), 64, 64);
    // Each boundary between stripes measures 64 * 255 = 16320, which is above the cap.
    EXPECT_EQ(plan.columnThreshold, 10000);
}

TEST(BitmapRotation, AngleZeroCopiesAndOutsideIsClear) {
    DeviceBacking backing;
    Bitmap src(&backing), dst(&backing);
    src.setPixelSize(4, 3);
    // The mask clears what the multiplication carries into the top byte, so every source pixel
    // stays opaque and clear pixels in the result can only come from outside the source.
    for (int i = 0; i < 12; ++i) src.pixels()[i] = 0x00102030u * uint32_t(i + 1) & 0x00FFFFFF;
    dst.setPixelSize(6, 5);
    dst.rotateFrom(src, 0.0f, Point(0, 0), Point(0, 0));
    EXPECT_TRUE(dst.isTransparent());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(dst.pixels()[y * 6 + x], (x < 4 && y < 3) ? src.pixels()[y * 4 + x] : 0xFF000000u) << x << y;
    // Shifted by whole pixels through the centres: still an exact copy.
    dst.rotateFrom(src, 0.0f, Point(1, 1), Point(0, 0));
    // Source point (1, 1) lands on destination (0, 0), and index 5 is column 1 of row 1 in a
    // source 4 pixels wide. Destination column 3 would need source column 4, which does not exist.
    EXPECT_EQ(dst.pixels()[0], src.pixels()[5]);
    EXPECT_EQ(dst.pixels()[6 * 1 + 2], src.pixels()[4 * 2 + 3]);
    EXPECT_EQ(dst.pixels()[3], 0xFF000000u);
}

TEST(BitmapCrop, NearestNeighbourDoubling) {
    DeviceBacking backing;
    Bitmap img(&backing), dst(&backing);
    img.setPixelSize(100, 2);
    for (int i = 0; i < 200; ++i) img.pixels()[i] = uint32_t(i);
    dst.cropFrom(img, Rect(0, 0, 50, 2), Rect(0, 0, 100, 2));
    ASSERT_EQ(dst.pixelWidth(), 100);
    for (int x = 0; x < 100; ++x) EXPECT_EQ(dst.pixels()[100 + x], uint32_t(100 + x / 2)) << x;
    const uint32_t before = dst.pixels()[0];
    // The refused call must leave the size alone as well as the pixels: the width stays 100 and
    // does not become 10.
    dst.cropFrom(img, Rect(60, 0, 120, 2), Rect(0, 0, 10, 2)); // sticks out: nothing
    EXPECT_EQ(dst.pixelWidth(), 100);
    EXPECT_EQ(dst.pixels()[0], before);
}

// --- resources and scale-dependent resampling

// Vertical stripes of black and white columns, RGB.
std::string stripesPng(int w, int h) {
    std::vector<uint8_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) px.push_back(x % 2 ? 255 : 0);
    return pngwriter::image(px, w, h, false);
}

// Resources live for the whole process; each test registers its own names.
const std::string& keep(std::string bytes) {
    // A list keeps its strings in place as more are added, so pointers already registered stay
    // valid; a vector could move them. The list is never freed, so the bytes outlast every user.
    static std::list<std::string>* store = new std::list<std::string>();
    store->push_back(std::move(bytes));
    return store->back();
}

void addResource(const std::string& name, const std::string& bytes) {
    const std::string& kept = keep(bytes);
    registerResource(name, kept.data(), kept.size());
}

std::set<uint32_t> distinct(const Bitmap& b) {
    return std::set<uint32_t>(b.pixels(), b.pixels() + b.pixelWidth() * b.pixelHeight());
}

TEST(BitmapResources, RatioTablePerScale) {
    addResource("RatioBoth.png", stripesPng(16, 16));
    addResource("RatioBoth_2x.png", stripesPng(32, 32));
    addResource("RatioNormal.png", stripesPng(16, 16));
    struct Row {
        float scale;
        const char* name;
        int size;     // pixels per side
        bool blended; // new grey levels (a plan or the 1.5 pattern) or only black and white
    };
    // At 1.75 the two names differ: 28 pixels are 7/8 of the 32-pixel variant, which has a
    // blending plan, while from 16 pixels alone the result has only source colours.
    const Row rows[] = {
        {1.0f, "RatioBoth.png", 16, false},    {1.25f, "RatioBoth.png", 20, true},
        {1.5f, "RatioBoth.png", 24, true},     {1.75f, "RatioBoth.png", 28, true},
        {2.0f, "RatioBoth.png", 32, false},    {2.25f, "RatioBoth.png", 36, true},
        {2.5f, "RatioBoth.png", 40, true},     {3.0f, "RatioBoth.png", 48, true},
        {1.25f, "RatioNormal.png", 20, true},  {1.5f, "RatioNormal.png", 24, true},
        {1.75f, "RatioNormal.png", 28, false}, {2.0f, "RatioNormal.png", 32, false},
        {3.0f, "RatioNormal.png", 48, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(r.scale));
        DeviceBacking backing;
        backing.setSystemScale(r.scale);
        Bitmap b(&backing);
        b.loadResource(r.name);
        EXPECT_EQ(b.pixelWidth(), r.size);
        EXPECT_EQ(b.pixelHeight(), r.size);
        EXPECT_EQ(distinct(b).size() > 2, r.blended);
        // The logical width is unaffected by the scale or the variant chosen: 20 pixels at 1.25
        // are still 16 units.
        EXPECT_FLOAT_EQ(b.width.get(), 16.0f);
    }
}

TEST(BitmapResources, HighResolutionOnlyAndOddSizes) {
    addResource("OnlyHigh_2x.png", stripesPng(8, 8));
    addResource("OddHigh_2x.png", stripesPng(9, 8));
    DeviceBacking backing;
    Bitmap b(&backing);
    b.loadResource("OnlyHigh.png");
    EXPECT_EQ(b.imageScale, 2.0f);
    ASSERT_EQ(b.pixelWidth(), 4);
    // Exact halving in linear light: a black and a white column give 186.
    EXPECT_EQ(b.pixels()[0], 0x00BABABAu);
    b.loadResource("OddHigh.png");
    // 9 columns cannot be halved exactly, and 4.5 goes up to 5.
    EXPECT_EQ(b.pixelWidth(), 5); // nearest neighbour: only source colours
    EXPECT_LE(distinct(b).size(), 2u);
    // Without an extension the variant has "_2x" at the end.
    addResource("NoExtension_2x", stripesPng(6, 2));
    b.loadResource("NoExtension");
    EXPECT_EQ(b.pixelWidth(), 3);
    EXPECT_EQ(b.imageScale, 2.0f);
}

TEST(BitmapResources, OnePointFivePatternInLinearLight) {
    std::vector<uint8_t> px = {0, 0, 0, 255, 255, 255};
    addResource("Pair.png", pngwriter::image(px, 2, 1, false));
    DeviceBacking backing;
    backing.setSystemScale(1.5f);
    Bitmap b(&backing);
    b.loadResource("Pair.png");
    ASSERT_EQ(b.pixelWidth(), 3);
    EXPECT_EQ(b.pixels()[0], 0x00000000u);
    // Two pixels become three: the outer ones are copied and the middle one is an even mix in
    // linear light.
    EXPECT_EQ(b.pixels()[1], 0x00BABABAu);
    EXPECT_EQ(b.pixels()[2], 0x00FFFFFFu);
}

TEST(BitmapResources, ScaleRoundTripKeepsPixels) {
    std::vector<uint8_t> px(12 * 10 * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 37 + 11);
    addResource("RoundTrip.png", pngwriter::image(px, 12, 10, true, {4}));
    DeviceBacking backing;
    Bitmap b(&backing);
    b.loadResource("RoundTrip.png");
    const std::vector<uint32_t> before(b.pixels(), b.pixels() + 120);
    // Changing the scale resizes bitmaps already attached to the backing. Coming back to 1.0
    // restores each word, which needs a fresh start from the loaded image rather than from the
    // doubled pixels.
    backing.setSystemScale(2.0f);
    EXPECT_EQ(b.pixelWidth(), 24);
    backing.setSystemScale(1.0f);
    ASSERT_EQ(b.pixelWidth(), 12);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), b.pixels()));
    // A cleared bitmap is no longer resampled from the image.
    b.clear();
    backing.setSystemScale(2.0f);
    EXPECT_EQ(b.pixelWidth(), 24);
    // The size still follows the scale after clear, but the link to the loaded image is gone.
    EXPECT_EQ(b.sourceData, nullptr);
}

TEST(BitmapResources, FailedLoadsKeepTheBitmap) {
    addResource("NotAnImage.png", keep("GIF89a this is not a png"));
    DeviceBacking backing;
    Bitmap b(&backing);
    b.setPixelSize(3, 2);
    // A known fill, so that a load which altered the bitmap before failing would be noticed.
    std::fill(b.pixels(), b.pixels() + 6, 0x00123456u);
    try {
        b.loadResource("Missing.png");
        // Reached only if the load did not throw, which would otherwise pass unnoticed.
        ADD_FAILURE();
    } catch (const EResource& e) { EXPECT_STREQ(e.what(), "Resource not found"); }
    try {
        b.loadResource("NotAnImage.png");
        ADD_FAILURE();
    } catch (const gui::EBitmap& e) { EXPECT_STREQ(e.what(), "Unknown file format"); }
    EXPECT_EQ(b.pixelWidth(), 3);
    EXPECT_TRUE(std::all_of(b.pixels(), b.pixels() + 6, [](uint32_t p) { return p == 0x00123456u; }));
    // Still the value of a bitmap that no image was loaded into, so the failed loads did not
    // record a scale either.
    EXPECT_EQ(b.imageScale, 0.0f);
}

} // namespace
