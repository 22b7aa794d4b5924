/*
 * Checks a button that shows one cell of an image strip as its face and opens a menu of all cells
 * to choose from. A press opens the menu, which takes the mouse capture; a release over a cell
 * sets the button's value and closes it, while a press outside or a lost capture closes it without
 * a choice. The wheel changes the value with the menu closed. Cells have a colour that encodes
 * their index and look, so one pixel read from the target identifies what was drawn. The
 * listener's record shows that these paths open and close one edit.
 */
#include <gtest/gtest.h>

#include "button_fixture.h"
#include "gui/bitmap.h"
#include "gui/widgets/image_select_button.h"
#include "kit_fakes.h"
#include "widget_kit.h"

namespace widgettest {
namespace {

using gui::Color;
using gui::ImageSelectButton;
using gui::Orientation;
using gui::Point;
using gui::Rect;
using Edits = std::vector<std::pair<int32_t, int32_t>>;

// Cell k of the normal strip is red 40 (k + 1), of the hover strip green 40 (k + 1).
Color normalCell(int32_t k) { return Color(uint8_t(40 * (k + 1)), 0, 0, 255); }
Color hoverCell(int32_t k) { return Color(0, uint8_t(40 * (k + 1)), 0, 255); }
constexpr Color kBackgroundBlue{0, 0, 255, 255};
constexpr Color kLabelGrey{90, 90, 90, 255};

// Strips of `cells` cells of `side` units, stacked (vertical) or side by side.
void registerStrips(int32_t cells, int32_t side) {
    registerPngResource("cells_v.png", side, side * cells, [side](int32_t, int32_t y) { return normalCell(y / side); });
    registerPngResource("cells_v_hover.png", side, side * cells,
                        [side](int32_t, int32_t y) { return hoverCell(y / side); });
    registerPngResource("cells_h.png", side * cells, side, [side](int32_t x, int32_t) { return normalCell(x / side); });
    registerPngResource("cells_h_hover.png", side * cells, side,
                        [side](int32_t x, int32_t) { return hoverCell(x / side); });
    registerPngResource("cells_bg.png", side, side, [](int32_t, int32_t) { return kBackgroundBlue; });
    registerPngResource("cells_label.png", 60, 20, [](int32_t, int32_t) { return kLabelGrey; });
}

// Pixels are stored premultiplied, which rounds each channel once.
bool near(Color a, Color b, int tolerance = 1) { return sameColour(a, b, tolerance); }

struct ImageSelectFixture : ButtonFixture {
    // The strips must be registered before makeButton loads them by name.
    ImageSelectFixture() { registerStrips(5, 20); }

    // A 20 x 20 button at (x, y) over five items.
    ImageSelectButton* makeButton(Orientation o = Orientation::Vertical, float x = 20, float y = 20) {
        auto* b = kit.place(new ImageSelectButton(kit.ui.get(), kit.animator.get()), Rect(x, y, x + 20, y + 20));
        b->orientation.assign(o);
        // The strip has to match the orientation, because the orientation decides along which side
        // the image is divided into cells.
        const bool vertical = o == Orientation::Vertical;
        b->loadImages(vertical ? "cells_v.png" : "cells_h.png", vertical ? "cells_v_hover.png" : "cells_h_hover.png", 5,
                      "", "");
        for (const char* n : {"One", "Two", "Three", "Four", "Five"}) b->addItem(n);
        // Values are item indexes, so five items need a maximum of 4. The listener follows last
        // and records nothing of the set-up.
        b->maximum.assign(4);
        b->listener = &listener;
        return b;
    }
    Point centre(const ImageSelectButton* b) { return b->frameRect().topLeft() + Point(10, 10); }
    // The root point of row `k` of an open vertical menu.
    Point row(const ImageSelectButton* b, int32_t k) {
        const Rect f = b->menu()->frameRect();
        return Point(f.left + 10, f.top + b->menuMargins.value.top + 20.0f * float(k) + 10);
    }

    RecordingListener listener;
};

TEST_F(ImageSelectFixture, CellsDivideTheStripAndNoItemsMakeNoCells) {
    registerPngResource("strip_100x20.png", 100, 20, [](int32_t x, int32_t) { return normalCell(x / 34); });
    ImageSelectButton* b = makeButton();
    EXPECT_EQ(b->cellWidth(), 20);
    EXPECT_EQ(b->cellHeight(), 20) << "a vertical 20 x 100 strip of 5";
    b->orientation.assign(Orientation::Horizontal);
    // 100 / 3 is cut to 33, so the last column of the strip belongs to no cell.
    b->loadImages("strip_100x20.png", "strip_100x20.png", 3, "", "");
    EXPECT_EQ(b->cellWidth(), 33) << "a horizontal 100 x 20 strip of 3";
    EXPECT_EQ(b->cellHeight(), 20);

    // A negative count is stored as 0. With no items nothing may divide by the count, and both
    // drawing and the hit test have to cope with it.
    for (int32_t n : {0, -3}) {
        b->setItemCount(n);
        EXPECT_EQ(b->itemCount(), 0);
        EXPECT_EQ(b->cellWidth(), 0);
        b->menu()->setBounds(0, 0, 50, 50);
        EXPECT_EQ(b->menu()->cellAt(Point(5, 5)), -1);
        EXPECT_EQ(pixel(centre(b)).alpha, 0) << "nothing drawn";
        kit.move(centre(b) + Point(0, 1));
        // The wheel event is still taken although there is nothing to step to.
        EXPECT_TRUE(kit.wheel(centre(b), -1, 100));
        kit.clock.advance(600);
    }
    b->orientation.assign(Orientation::Vertical);
    b->setItemCount(5);
    b->menuCellHeight.assign(0);
    b->setImages(nullptr, nullptr, 5, nullptr, nullptr);
    EXPECT_EQ(b->cellHeight(), 0);
    EXPECT_EQ(b->menu()->cellAt(Point(5, 5)), -1) << "rows of no height";
    EXPECT_EQ(pixel(centre(b)).alpha, 0) << "no images: no cell";
}

TEST_F(ImageSelectFixture, TheFaceShowsTheCurrentCellOrTheBackgroundForSeveralValues) {
    ImageSelectButton* b = makeButton();
    b->value.assign(2);
    EXPECT_TRUE(near(pixel(centre(b)), normalCell(2)));
    b->multiple.assign(true);
    EXPECT_TRUE(near(pixel(centre(b)), normalCell(2))) << "no background: the current cell";
    b->value.assign(0);
    EXPECT_TRUE(near(pixel(centre(b)), normalCell(0)));
    b->loadImages("cells_v.png", "cells_v_hover.png", 5, "cells_bg.png", "");
    // With a background image and several values the face does not depend on the value, so two
    // different ones must look the same.
    for (int32_t v : {0, 3}) {
        b->value.assign(v);
        EXPECT_TRUE(near(pixel(centre(b)), kBackgroundBlue)) << v;
    }
    b->multiple.assign(false);

    // Off with inactiveAlpha 100 and no hover: the normal layer at 100.
    b->inactiveAlpha.assign(100);
    b->invalidate();
    // The value is 3 from the loop above. While the button is off, its normal layer is drawn at
    // alpha 100; the tolerance of 2 allows for the extra rounding of the blend.
    EXPECT_TRUE(near(pixel(centre(b)), withAlpha(normalCell(3), 100), 2));
    b->on.assign(true);
    EXPECT_TRUE(near(pixel(centre(b)), normalCell(3)));
    kit.move(centre(b));
    settle();
    EXPECT_TRUE(near(pixel(centre(b)), hoverCell(3))) << "at full rollover only the hover layer shows";
}

TEST_F(ImageSelectFixture, ListModeNeedsAVerticalStripAndAWideLabelImage) {
    ImageSelectButton* b = makeButton();
    EXPECT_FALSE(b->isListMode()) << "no label image";
    b->loadLabelImage("cells_label.png");
    EXPECT_TRUE(b->isListMode()) << "cell 20 < 60 x 0.5";
    gui::Bitmap narrow(&kit.ui->deviceBacking);
    // Puts the comparison exactly on its limit: half of 40 equals the cell width of 20, and equal
    // is not enough for a list.
    narrow.setLogicalSize(40, 20);
    narrow.clear();
    narrow.fillRect(Rect(0, 0, 40, 20), kLabelGrey);
    b->setLabelImage(&narrow);
    EXPECT_FALSE(b->isListMode()) << "cell 20 is not < 40 x 0.5";
    // Makes the label wide enough again, so that the orientation alone is to blame when list mode
    // ends below. It also replaces the local bitmap, which does not outlive this test.
    b->loadLabelImage("cells_label.png");
    b->orientation.assign(Orientation::Horizontal);
    b->loadImages("cells_h.png", "cells_h_hover.png", 5, "", "");
    EXPECT_FALSE(b->isListMode()) << "never for a horizontal strip";
}

TEST_F(ImageSelectFixture, PressOpensReleaseOverACellChoosesAndCloses) {
    ImageSelectButton* b = makeButton();
    b->value.assign(1);
    ImageSelectButton::ImageMenu* menu = b->menu();
    kit.press(centre(b));
    ASSERT_TRUE(menu->isShown());
    EXPECT_TRUE(menu->hasCapture());
    EXPECT_TRUE(b->isMenuPressed());
    EXPECT_EQ(kit.root->childList().back(), menu) << "on top of the window";
    // The tolerance is the alpha that one frame adds: 255 spread over 200 ms, times the frame
    // length.
    kit.frame(100);
    // Half way through a linear 200 ms fade, give or take the frame it began on.
    EXPECT_NEAR(menu->opacity.value, 127.5, 255.0 * WidgetKit::kFrameMs / 200.0);
    kit.frame(100);
    kit.frame();
    EXPECT_EQ(menu->opacity.value, 255);

    // This release comes over the button and not over a cell, so it chooses nothing and the menu
    // waits for a second press.
    kit.release(centre(b));
    EXPECT_TRUE(menu->isShown()) << "the opening release leaves it open";
    EXPECT_EQ(b->value.value, 1);
    kit.pumpHeartbeat();
    EXPECT_TRUE(menu->isShown()) << "the capture came back before the deferred check";

    kit.move(row(b, 3));
    EXPECT_EQ(menu->hoverIndex(), 3);
    EXPECT_TRUE(near(pixel(row(b, 3)), hoverCell(3))) << "the hovered cell in the hover look";
    EXPECT_TRUE(near(pixel(row(b, 1)), hoverCell(1))) << "so is the current one";
    EXPECT_TRUE(near(pixel(row(b, 0)), normalCell(0)));
    // Moves the state away from 2, and the clock away from its start, so that the values checked
    // after the choice can only come from closing the menu.
    kit.ui->pointerMotionState = 0;
    kit.clock.advance(1000);
    kit.press(row(b, 3));
    kit.release(row(b, 3));
    EXPECT_EQ(b->value.value, 3);
    EXPECT_FALSE(menu->isShown());
    EXPECT_FALSE(b->isMenuPressed());
    EXPECT_FALSE(b->isPressed());
    EXPECT_EQ(kit.ui->pointerMotionState, 2);
    EXPECT_EQ(static_cast<gui::UserInterface&>(*kit.ui).clock->elapsed(), 0) << "the popup clock restarted";
    // The change entry carries 0 although the value went from 1 to 3; a wheel step, by contrast,
    // records the size of its change.
    EXPECT_EQ(listener.editsOf(b), (Edits{{0, 0}, {1, 0}, {2, 0}})) << "the opening press brackets the choice";

    // Idle once the fade is out.
    settle();
    EXPECT_EQ(menu->opacity.value, 0);
    EXPECT_EQ(kit.animator->runningCount(), 0);
    // Empties the dirty region, so that anything collected during the next two frames would come
    // from a menu that keeps repainting while hidden.
    kit.root->drawDirtyRegion(&target);
    ASSERT_TRUE(kit.root->collectedDirtyRect().isEmpty());
    kit.frame();
    kit.frame();
    EXPECT_TRUE(kit.root->collectedDirtyRect().isEmpty()) << "idle frames repaint nothing";

    // A press dragged straight onto a cell chooses it at the release.
    listener.edits.clear();
    kit.press(centre(b));
    // No release happens in between, so the opening press, the hover and the choice form one
    // gesture and still one edit.
    kit.move(row(b, 4));
    kit.release(row(b, 4));
    EXPECT_EQ(b->value.value, 4);
    EXPECT_FALSE(menu->isShown());
    EXPECT_EQ(listener.editsOf(b), (Edits{{0, 0}, {1, 0}, {2, 0}}));
}

TEST_F(ImageSelectFixture, APressOutsideOrALostCaptureClosesWithoutAChoice) {
    ImageSelectButton* b = makeButton();
    b->value.assign(2);
    ImageSelectButton::ImageMenu* menu = b->menu();
    // The press opens the menu and the release over the button leaves it open.
    kit.click(centre(b));
    ASSERT_TRUE(menu->isShown());
    kit.press(Point(180, 90));
    EXPECT_FALSE(menu->isShown());
    // A begin and an end without a change between them, so the listener sees the edit closed even
    // though nothing was chosen.
    EXPECT_EQ(listener.editsOf(b), (Edits{{0, 0}, {2, 0}})) << "the press ended the button's edit";
    kit.release(Point(180, 90));
    EXPECT_EQ(b->value.value, 2);
    EXPECT_FALSE(b->isMenuPressed());

    // Another control takes the capture: hidden on the next pass.
    settle();
    listener.edits.clear();
    kit.click(centre(b));
    ASSERT_TRUE(menu->isShown());
    auto* other = kit.place(new gui::Control(kit.ui.get()), Rect(150, 0, 160, 10));
    // The menu does not react to the loss at once. The check runs on the next heartbeat, which
    // allows for the case in which the capture returns in the meantime, as it does after the
    // opening release.
    kit.root->setMouseCapture(other);
    EXPECT_TRUE(menu->isShown());
    kit.pumpHeartbeat();
    EXPECT_FALSE(menu->isShown());
    EXPECT_EQ(b->value.value, 2);
    EXPECT_EQ(listener.editsOf(b), (Edits{{0, 0}, {2, 0}}));
    // Hands the capture back before the test ends, since the other control still holds it.
    kit.root->setMouseCapture(nullptr);
}

TEST_F(ImageSelectFixture, TheMenuOpensBelowAboveOrBesideTheButton) {
    // Horizontal strip of 5 x 20: menu 106 x 28 with these margins; vertical
    // strip: 26 x 108, taller than the 100-unit window.
    struct Case {
        Orientation orientation;
        Point button;
        Point offset;
        Rect expected;
    };
    // The sides differ, so each expected rectangle shows which margin was used: 5 * 20 + 2 + 4 =
    // 106 wide and 20 + 3 + 5 = 28 high for the horizontal strip.
    const Rect margins(2, 3, 4, 5);
    // Below the button at y 60 the menu would end at 108, past the window's 100, so it goes above.
    // Its bottom is 65 and not 60: the bottom margin of 5 overlaps the button and the cells end at
    // its top. Beside the button at x 180 the same happens with the right margin of 4, giving a
    // right side of 184.
    for (const Case& c : {
             Case{Orientation::Horizontal, Point(10, 10), Point(0, 0), Rect(10, 30, 116, 58)},
             Case{Orientation::Horizontal, Point(10, 10), Point(3, 4), Rect(13, 34, 119, 62)},
             Case{Orientation::Horizontal, Point(10, 60), Point(0, 0), Rect(10, 37, 116, 65)},
             Case{Orientation::Vertical, Point(10, 40), Point(0, 0), Rect(30, 0, 56, 108)},
             Case{Orientation::Vertical, Point(180, 40), Point(0, 0), Rect(158, 0, 184, 108)},
         }) {
        ImageSelectButton* b = makeButton(c.orientation, c.button.x, c.button.y);
        b->menuMargins.assign(margins);
        b->menuOffset.assign(c.offset);
        // Places the menu without opening it, so no capture or fade has to be undone before the
        // button is deleted.
        b->menu()->layout();
        EXPECT_EQ(b->menu()->frameRect(), c.expected) << c.button.x << "," << c.button.y;
        delete b;
    }
}

TEST_F(ImageSelectFixture, TheWheelStepsOverVisibleItemsWithoutOpening) {
    ImageSelectButton* b = makeButton();
    b->setCellVisible(1, false);
    kit.move(centre(b));
    // Here a downward wheel raises the value. From 0 it passes over hidden item 1 and lands on 2,
    // and the recorded change is that whole distance.
    EXPECT_TRUE(kit.wheel(centre(b), -1, 100));
    EXPECT_EQ(b->value.value, 2) << "down passes over the hidden cell";
    kit.wheel(centre(b), 1, 100);
    EXPECT_EQ(b->value.value, 0);
    kit.wheel(centre(b), 1, 100);
    EXPECT_EQ(b->value.value, 0) << "nothing below the minimum";
    EXPECT_FALSE(b->menu()->isShown());
    kit.clock.advance(600);
    // The third wheel step was stopped at the minimum and left no entry. The end comes only after
    // the pause of 600 ms, so all three steps belong to one edit.
    EXPECT_EQ(listener.editsOf(b), (Edits{{0, 0}, {1, 2}, {1, -2}, {2, 0}}));
}

TEST_F(ImageSelectFixture, AListShowsVisibleEntriesWithPictureAndName) {
    ImageSelectButton* b = makeButton();
    b->loadLabelImage("cells_label.png");
    b->setCellVisible(1, false);
    // A top margin moves the rows down by 4, which the frame height and the row points both have
    // to take into account.
    b->menuMargins.assign(Rect(0, 4, 0, 0));
    // Widest name "Three": 5 glyphs of 6 units, then the cell and three paddings of 6.
    EXPECT_FLOAT_EQ(b->listWidth(), 30 + 20 + 18);
    kit.click(centre(b));
    settle();
    const Rect f = b->menu()->frameRect();
    EXPECT_EQ(f.width(), 68);
    EXPECT_EQ(f.height(), 4 + 4 * 20) << "four visible rows";
    // cellAt expects a point relative to the menu, so the frame's corner is subtracted from the
    // root point.
    EXPECT_EQ(b->menu()->cellAt(row(b, 1) - f.topLeft()), 2) << "the hidden cell takes no row";
    EXPECT_TRUE(near(pixel(row(b, 1)), normalCell(2)));
    // 30 units from the menu's left side, a spot covered by neither the entry's picture nor its
    // name, so the image behind them is visible.
    EXPECT_TRUE(near(pixel(row(b, 0) + Point(20, 0)), kLabelGrey)) << "the label image behind the entries";
}

} // namespace
} // namespace widgettest
