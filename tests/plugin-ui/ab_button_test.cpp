/*
 * Checks how a button captioned "A/B" shows which of its two states is active, by reading pixels
 * back from a drawn frame. The fixture puts one such button into an editor's control tree, and
 * each look test sets properties on it, redraws and compares one alpha per glyph. The expected dim
 * alpha comes from scaleAlpha, whose rounding is tested first on its own.
 */
#include <gtest/gtest.h>

#include <array>

#include "editor_fixture.h"
#include "gui/bitmap.h"
#include "gui/text.h"
#include "plugin-ui/ab_button.h"

using namespace pluginuitest;

namespace {

using gui::Color;
using gui::Point;

TEST(ABButtonAlpha, DimFactorRoundsAsTheBlendsDo) {
    // (a f + 128 + ((a f + 128) >> 8)) >> 8 is a f / 255 rounded to nearest.
    for (int32_t a = 0; a <= 255; ++a)
        for (int32_t f : {90, 255}) EXPECT_EQ(scaleAlpha(a, f), (a * f + 127) / 255) << a << " x " << f;
    // 200 x 90 / 255 is 70.59, so plain truncation would give 70.
    EXPECT_EQ(scaleAlpha(200, 90), 71);
    EXPECT_EQ(scaleAlpha(255, 255), 255);
}

// A caption "A/B" left-aligned from x 2 in a 40 x 20 button without
// bitmaps, so that each fixed-width glyph box stands alone on a clear target.
struct ABButtonLook : ::testing::TestWithParam<float>, EditorKit {
    static constexpr Color kCaption{255, 0, 255, 200};

    // EditorKit is a base class, so ui already exists when target is built from its backing.
    ABButtonLook() : target(&ui->deviceBacking) {
        ui->deviceBacking.setSystemScale(GetParam());
        style = new gui::Button::Style(ui.get());
        button = new ABButton(ui.get(), animator.get(), style);
        button->setBounds(0, 0, 40, 20);
        button->parent.set(root);
        button->textAlignment.assign(gui::AlignLeft);
        button->textPadding.assign(2);
        button->textColour.assign(kCaption);
        button->segment(0)->text.assign("A/B");
    }

    // Alpha at the centre of each of the three glyph cells (6 units wide at size 8).
    std::array<int, 3> glyphAlphas() {
        drawTree(*ui, target);
        std::array<int, 3> a{};
        for (int i = 0; i < 3; ++i) {
            // Samples x 4.5, 10.5 and 16.5, inside the cells that start at 2, 8 and 14, at half
            // the button's height.
            const Color c = target.readPixel(Point(2 + 6.0f * float(i) + 2.5f, 10));
            a[std::size_t(i)] = c.alpha;
            // Dimming may change only the alpha, so the colour is compared with alpha left out; a
            // fully clear pixel has none to compare.
            if (c.alpha) { EXPECT_EQ(Color(c.red, c.green, c.blue, 255), Color(255, 0, 255, 255)) << "glyph " << i; }
        }
        return a;
    }

    gui::Bitmap target;
    gui::Button::Style* style;
    ABButton* button;
};

TEST_P(ABButtonLook, TheActiveSideIsBrightAndTheOtherDim) {
    const int bright = 200, dim = scaleAlpha(200, ABButton::kDimFactor);
    button->segment(0)->bold.assign(true);
    // The slash is lit with whichever side is active, so it moves from the first part to the
    // second when the state changes.
    EXPECT_EQ(glyphAlphas(), (std::array<int, 3>{bright, bright, dim}));
    EXPECT_EQ(button->firstPart->text.value, "A/");
    EXPECT_EQ(button->secondPart->text.value, "B");
    EXPECT_TRUE(button->firstPart->bold.value && button->secondPart->bold.value);

    // Uses up the pending repaint, so that the dirty area seen below can only come from the state
    // change.
    root->drawDirtyRegion(&target);
    ASSERT_TRUE(root->collectedDirtyRect().isEmpty());
    button->abState.assign(1);
    EXPECT_TRUE(root->collectedDirtyRect().contains(Point(20, 10))) << "a state change repaints";
    EXPECT_EQ(glyphAlphas(), (std::array<int, 3>{dim, bright, bright}));
    EXPECT_EQ(button->firstPart->text.value, "A");
    EXPECT_EQ(button->secondPart->text.value, "/B");
}

TEST_P(ABButtonLook, ADisabledButtonDrawsItsCaptionInOneColour) {
    // With state 1 an enabled button would dim the A, so three equal alphas show that the split is
    // off.
    button->abState.assign(1);
    button->textAlpha.assign(128);
    button->enabled.assign(false);
    const std::array<int, 3> a = glyphAlphas();
    EXPECT_GT(a[0], 0);
    EXPECT_EQ(a[1], a[0]);
    EXPECT_EQ(a[2], a[0]);
    EXPECT_LT(a[0], 200) << "the plain button's text alpha applies";
}

INSTANTIATE_TEST_SUITE_P(Scales, ABButtonLook, ::testing::Values(1.0f, 2.0f));

} // namespace
