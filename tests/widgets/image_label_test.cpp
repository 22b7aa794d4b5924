/*
 * Checks how an image label finds its size from its background image and its text, and where it
 * draws that text. Size flows in a loop: the width gives the wrap width, wrapping gives the text
 * height, and that height plus margins may make the label grow. The tests change text, image,
 * margins and autoSize in different orders and compare both the numbers and the pixels, since the
 * order must not leave a stale wrap width behind. The suite runs at two system scales with the
 * same expectations.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "button_fixture.h" // sameColour
#include "gui/bitmap.h"
#include "gui/png_writer.h"
#include "gui/widgets/image_label.h"
#include "kit_fakes.h"
#include "widget_kit.h"

namespace widgettest {
namespace {

using gui::Color;
using gui::ImageLabel;
using gui::Point;
using gui::Rect;

constexpr Color kImageBlue{0, 0, 200, 255};
constexpr Color kBlack{0, 0, 0, 255};

// A solid blue 200 x 40 image, registered once under its name.
const char* imageName() {
    // Static, so the image is built once for all tests and the bytes handed to the registration
    // stay valid until the program ends.
    static const std::string png = [] {
        std::vector<uint8_t> px;
        for (int i = 0; i < 200 * 40; ++i) px.insert(px.end(), {0, 0, 200, 255});
        return pngwriter::image(px, 200, 40, true);
    }();
    // The comma expression makes the registration part of a static initializer, so it runs on the
    // first call only, however many fixtures ask for the name.
    static const bool registered = (registerResource("image_label_200x40.png", png.data(), png.size()), true);
    (void)registered;
    return "image_label_200x40.png";
}

// Five words of 25 letters: one word per line in 190, lines of 12, so 60 high.
std::string fiveLines() {
    // Glyphs are 6 units wide, so a word takes 150 and two with a space take 306. That gives one
    // word per line at a wrap width of 190 and also at 160.
    std::string s;
    for (int i = 0; i < 5; ++i) s += (i ? " " : "") + std::string(25, char('a' + i));
    return s;
}

struct ImageLabelFixture : ::testing::TestWithParam<float> {
    ImageLabelFixture() : target(&kit.ui->deviceBacking) {
        // Set before the label is made, so it lives under the tested scale from the start. It is
        // placed with no size; its width and height come from the image.
        kit.ui->deviceBacking.setSystemScale(GetParam());
        label = kit.place(new ImageLabel(kit.ui.get()), Rect(0, 10, 0, 10));
    }
    void load() { label->background->loadResource(imageName()); }
    Color pixel(Point p) {
        drawTree(*kit.ui, target);
        return target.readPixel(p);
    }

    // Declared before target, which is constructed from a member of kit.ui.
    WidgetKit kit;
    gui::Bitmap target;
    ImageLabel* label;
};

TEST_P(ImageLabelFixture, SizeFollowsTheImageAndGrowsForTheText) {
    load();
    EXPECT_EQ(label->bounds.value, Rect(0, 10, 200, 50));
    label->text->text.assign("");
    EXPECT_FLOAT_EQ(label->height.get(), 40.0f) << "an empty string adds no height";
    EXPECT_TRUE(sameColour(pixel(Point(100, 30)), kImageBlue, 2));
    label->text->text.assign(fiveLines());
    // The image's 200 less the margins of 5 on both sides. Five lines of 12 are 60 high, and with
    // the margins above and below the label becomes 70.
    EXPECT_FLOAT_EQ(label->text->maxWidth.value, 190.0f);
    EXPECT_FLOAT_EQ(label->text->height(), 60.0f);
    EXPECT_FLOAT_EQ(label->height.get(), 70.0f);
    EXPECT_FLOAT_EQ(label->width.get(), 200.0f);
    EXPECT_TRUE(sameColour(pixel(Point(7, 20)), kBlack, 2)) << "the first glyph at the margins";
    EXPECT_TRUE(sameColour(pixel(Point(4, 20)), kImageBlue, 2)) << "the image stretched over the grown height";
    EXPECT_TRUE(sameColour(pixel(Point(100, 75)), kImageBlue, 2));

    label->autoSize.assign(false);
    label->text->text.assign(fiveLines() + " " + std::string(25, 'f'));
    EXPECT_FLOAT_EQ(label->height.get(), 70.0f) << "kept as it was";
    label->autoSize.assign(true);
    // Switching autoSize back on catches up with the sixth line: 6 * 12 + 10.
    EXPECT_FLOAT_EQ(label->height.get(), 82.0f);
}

TEST_P(ImageLabelFixture, FixedHeightCutsTheText) {
    // The label still takes the image's height of 40 with autoSize off; only the growth for the
    // text is left out.
    label->autoSize.assign(false);
    load();
    label->text->text.assign(fiveLines());
    EXPECT_FLOAT_EQ(label->height.get(), 40.0f);
    // The text starts at 10 + 5 = 15, so the third line covers 39..51 and is cut by the label's
    // edge at 50. The point at 52 would fall on the fourth line if the text were not clipped.
    EXPECT_TRUE(sameColour(pixel(Point(7, 47)), kBlack, 2)) << "the third line shows";
    EXPECT_EQ(pixel(Point(7, 52)).alpha, 0) << "nothing below the edge";
}

TEST_P(ImageLabelFixture, MarginsWithoutAutoSizeChangeNothing) {
    load();
    label->autoSize.assign(false);
    // Draws and so empties the dirty region, which makes any rectangle found after the next
    // assignment the work of that assignment.
    kit.root->drawDirtyRegion(&target);
    ASSERT_TRUE(kit.root->collectedDirtyRect().isEmpty());
    label->margins.assign(Rect(20, 20, 20, 20));
    EXPECT_TRUE(kit.root->collectedDirtyRect().isEmpty()) << "no repaint";
    EXPECT_EQ(label->bounds.value, Rect(0, 10, 200, 50));
    EXPECT_FLOAT_EQ(label->text->maxWidth.value, 190.0f);
    label->autoSize.assign(true);
    // The margins set earlier were stored and take effect now: 200 - 20 - 20.
    EXPECT_FLOAT_EQ(label->text->maxWidth.value, 160.0f);
}

// Set before the image: the wrap width first comes from the old width, and
// the label settles on its final one.
TEST_P(ImageLabelFixture, WrapWidthSettlesOnTheFinalWidth) {
    label->text->text.assign(fiveLines());
    // The label still has no width, so the margins alone make it negative: 0 - 10. The text is
    // then not wrapped, and one line of 12 plus margins gives 22.
    EXPECT_FLOAT_EQ(label->text->maxWidth.value, -10.0f);
    EXPECT_FLOAT_EQ(label->height.get(), 22.0f) << "one plain line without a width";
    load();
    EXPECT_FLOAT_EQ(label->text->maxWidth.value, 190.0f);
    EXPECT_FLOAT_EQ(label->height.get(), 70.0f);
    // Narrowed from outside, then a new text: laid out at 190 again, not 90.
    label->setSize(100, 40);
    label->text->text.assign(fiveLines() + " " + std::string(25, 'f'));
    EXPECT_FLOAT_EQ(label->text->maxWidth.value, 190.0f);
    EXPECT_FLOAT_EQ(label->text->height(), 72.0f);
    EXPECT_FLOAT_EQ(label->height.get(), 82.0f);
}

TEST_P(ImageLabelFixture, OneLineTextIsAlignedInsideTheMargins) {
    load();
    // The right margin differs from the left, so a mix-up of the two would move the text:
    // right-aligned, it starts at 200 - 9 - 24 = 167.
    label->margins.assign(Rect(5, 5, 9, 5));
    label->text->lineStyle.assign(gui::Text::Cut);
    label->text->text.assign("abcd"); // 24 wide
    label->alignment.assign(gui::AlignRight);
    // Ends at 200 - 9: the last glyph box spans 185..190.
    EXPECT_TRUE(sameColour(pixel(Point(189.2f, 20)), kBlack, 2));
    EXPECT_TRUE(sameColour(pixel(Point(191.2f, 20)), kImageBlue, 2));
    EXPECT_TRUE(sameColour(pixel(Point(167.2f, 20)), kBlack, 2)) << "the first glyph box from 167";
    label->alignment.assign(gui::AlignCentre);
    // (trunc(186) - 24) / 2 + 5 = 86.
    EXPECT_TRUE(sameColour(pixel(Point(86.2f, 20)), kBlack, 2));
    EXPECT_TRUE(sameColour(pixel(Point(85.2f, 20)), kImageBlue, 2));
    label->text->lineStyle.assign(gui::Text::Wrap);
    EXPECT_TRUE(sameColour(pixel(Point(5.2f, 20)), kBlack, 2)) << "wrapped text stays at the left margin";
}

// The expected numbers do not depend on the scale, so a result that was rounded in the wrong unit
// would fail at 1.25.
INSTANTIATE_TEST_SUITE_P(Scales, ImageLabelFixture, ::testing::Values(1.0f, 1.25f));

} // namespace
} // namespace widgettest
