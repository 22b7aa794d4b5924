/*
 * Checks how a TagEditor lays out its chips, moves the edit between them and adds, removes and
 * paints them, using a fake widget kit with text of known width. The fixture counts tab-outs and
 * tag changes, and its helpers fill the chips and find the text editor of a given chip. Much of
 * the work is finished on the heartbeat: after a Tab the old chip's edit ends, and an emptied chip
 * goes, only when the kit pumps one. Tests therefore look at some results before the pump and at
 * others after it, and the order of those lines matters.
 */
#include "plugin-ui/preset-browser/tag_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/bitmap.h"
#include "gui/text.h"
#include "gui/widgets/rollover_value_control.h"
#include "gui/widgets/labels.h"
#include "widgets/kit_fakes.h"
#include "widgets/widget_kit.h"

namespace {

using gui::Point;
using widgettest::FakeTextEditor;

// At this size a glyph cell of the fake text is 10 wide (6 at size 8); 40/3
// is not exact in binary, so widths built from it carry a rounding of a few
// units in the sixth digit.
constexpr float kFontSize = 40.0f / 3.0f;
// Used where the font size enters a result; positions such as 0 or 34 are compared exactly.
constexpr float kTolerance = 1e-4f;

struct TagEditorTest : ::testing::Test {
    TagEditorTest() {
        // Large enough for an editor 200 wide placed at 10 and for the point (390, 290), which one
        // test uses to take the pointer off the chips.
        kit.root->setBounds(0, 0, 400, 300);
        tags = new TagEditor(kit.ui.get(), kit.animator.get());
        tags->fontSize = kFontSize;
        // Top and bottom are both 10: the editor starts without height because it works out its
        // own from its rows.
        kit.place(tags, gui::Rect(10, 10, 150, 10));
        tags->tabOutEvent.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { ++tabOuts; }));
        tags->tagsChangedEvent.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { ++changes; }));
    }
    // Sets the texts directly rather than through an edit, so it does not add to `changes`. An
    // empty list leaves no chips.
    void fill(const std::vector<std::string>& texts) {
        gui::Control::UpdateLock lock(tags);
        tags->setTagCount(int32_t(texts.size()));
        for (std::size_t i = 0; i < texts.size(); ++i) tags->tag(int32_t(i))->tagText.assign(texts[i]);
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (int32_t i = 0; i < tags->tagCount(); ++i) out.push_back(tags->tag(i)->tagText.value);
        return out;
    }
    // The chip must exist; editing() checks that first and so answers false for an index past the
    // end.
    FakeTextEditor* editorOf(int32_t i) { return dynamic_cast<FakeTextEditor*>(tags->tag(i)->label->textEditor()); }
    bool editing(int32_t i) {
        FakeTextEditor* e = tags->tag(i) ? editorOf(i) : nullptr;
        return e && e->isEditing();
    }
    // The chip's centre in root coordinates.
    Point centreOf(gui::Control* c) {
        // Uses the size of the moment. Hovering widens a chip, so a centre taken earlier is no
        // longer its middle.
        const Point o = c->rootOffset();
        return Point(o.x + c->width.get() / 2, o.y + c->height.get() / 2);
    }

    widgettest::WidgetKit kit;
    TagEditor* tags;
    int tabOuts = 0;
    int changes = 0;
};

TEST_F(TagEditorTest, ChipsFlowIntoRowsAndTheAddButtonFollowsTheLastOne) {
    tags->setBounds(10, 10, 140, 10);
    fill({"abc", "abcd", "abcde"}); // texts 30, 40 and 50 wide
    // The same chips are looked at again after the resize below, but not after fill({}) has
    // removed them.
    TagEditor::TagControl* c[] = {tags->tag(0), tags->tag(1), tags->tag(2)};
    // Text, label margins 2 + 2 and chip margins 2 + 2.
    EXPECT_NEAR(c[0]->width.get(), 38, kTolerance);
    EXPECT_NEAR(c[1]->width.get(), 48, kTolerance);
    EXPECT_NEAR(c[2]->width.get(), 58, kTolerance);
    // The label is as high as its minimum, 1.9 x the font size, plus 0.5 + 0.5.
    const float chipHeight = kFontSize * 1.9f + 1 + 4;
    // About 25.33 + 1 + 4 = 30.33, so with the gap of 6 the second row starts near 36.33.
    EXPECT_NEAR(c[0]->height.get(), chipHeight, kTolerance);

    // The second fits (0 + 38 + 6 + 12 + 40 + 20 = 116 < 140), the third
    // does not (98 + 12 + 50 + 20 = 180).
    EXPECT_EQ(c[0]->frameRect().topLeft(), Point(0, 0));
    // The first chip's 38 plus the gap of 6.
    EXPECT_NEAR(c[1]->left.get(), 44, kTolerance);
    EXPECT_EQ(c[1]->top.get(), 0);
    const float row2 = chipHeight + 6;
    EXPECT_EQ(c[2]->left.get(), 0);
    EXPECT_NEAR(c[2]->top.get(), row2, kTolerance);
    // 140 > 64 + 12 + 12 + 16: the add button stays on the third chip's row.
    EXPECT_NEAR(tags->addButton->left.get(), 64, kTolerance);
    // The button is 12 high, so 6 above the middle of the chip centres it on the row.
    EXPECT_NEAR(tags->addButton->top.get(), row2 + chipHeight / 2 - 6, kTolerance);
    EXPECT_NEAR(tags->height.get(), row2 + chipHeight, kTolerance);
    EXPECT_EQ(tags->width.get(), 140) << "the width is the owner's";

    // At 100 wide every chip takes a row (116 and 136 needed) and the add
    // button one more (100 <= 64 + 12 + 12 + 16).
    tags->setSize(100, tags->height.get());
    // The 136 for the third chip is 48 + 6 + 12 + 50 + 20. The tops come out near 0, 36.33 and
    // 72.67.
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c[i]->left.get(), 0) << i;
        EXPECT_NEAR(c[i]->top.get(), float(i) * row2, kTolerance) << i;
    }
    EXPECT_EQ(tags->addButton->left.get(), 0);
    EXPECT_NEAR(tags->addButton->top.get(), 3 * row2, kTolerance);
    // Three rows of about 36.33 make 109, and the button alone on the fourth adds its own 12
    // without a gap below, so the height is about 121.
    EXPECT_NEAR(tags->height.get(), 3 * row2 + 12, kTolerance);

    // Without chips the editor is as high as the add button below the top margin.
    tags->topMargin.assign(5);
    fill({});
    EXPECT_EQ(tags->height.get(), 12 + 5);
    EXPECT_EQ(tags->addButton->frameRect(), gui::Rect(0, 5, 12, 17));
}

TEST_F(TagEditorTest, AChipMovedToANewRowGetsTheRoomOfThatRow) {
    tags->setBounds(10, 10, 140, 10);
    fill({"ab", "abcdefghijklmnop"});
    TagEditor::TagControl* wide = tags->tag(1);
    // The chip for "ab" is 20 + 8 = 28 wide, and 28 + 6 + 12 + 160 + 20 = 226 is more than 140.
    EXPECT_EQ(wide->left.get(), 0) << "too wide beside the first chip";
    // The whole row less the 18 kept for the remove button holds 12 cells.
    EXPECT_NEAR(wide->label->text(0)->width(), 120, kTolerance);
    // The cut text of 120 plus 4 for the label margins and 4 for the chip margins.
    EXPECT_NEAR(wide->width.get(), 128, kTolerance);
    // Hovered, the label grows by 14 and the chip reaches the editor's edge.
    kit.move(centreOf(wide));
    kit.frame(250);
    // 128 + 14 would be 142, so the width stops at the editor's 140.
    EXPECT_NEAR(wide->width.get(), 140, kTolerance);
    EXPECT_NEAR(wide->removeButton->left.get(), 140 - 16 + 4, kTolerance);

    // Wider, the editor measures the cut text (120): it fits beside the first
    // chip (34 + 12 + 120 + 20 < 200) and gets the room left there, 166 - 18.
    tags->setSize(200, tags->height.get());
    EXPECT_EQ(wide->left.get(), 34);
    // 166 - 18 = 148 holds 14 whole cells of 10, two more than before, so the text is cut anew
    // from the full tag and not from its shortened form.
    EXPECT_NEAR(wide->label->text(0)->width(), 140, kTolerance);
}

TEST_F(TagEditorTest, TabPastTheLastChipAddsOneAndTabOnAnEmptyChipLeaves) {
    fill({"drums"});
    tags->editTag(true);
    ASSERT_TRUE(editing(0));
    editorOf(0)->pressTab();
    ASSERT_EQ(tags->tagCount(), 2);
    EXPECT_TRUE(editing(1)) << "a new empty chip in edit";
    EXPECT_EQ(tags->editedIndex, 1);
    // The new chip is in edit at once, but the old chip's edit ends only on the heartbeat, so its
    // state and the change count are read after this.
    kit.pumpHeartbeat();
    EXPECT_FALSE(editing(0));
    EXPECT_EQ(changes, 1) << "the first chip's edit ended with its text";
    EXPECT_EQ(tabOuts, 0);

    editorOf(1)->pressTab();
    // The owner is told during the Tab itself, while the empty chip is still there; the chip goes
    // on the next heartbeat.
    EXPECT_EQ(tabOuts, 1);
    EXPECT_EQ(tags->lastTabAction, gui::TextEditor::TabNext);
    kit.pumpHeartbeat();
    EXPECT_EQ(tags->tagCount(), 1) << "the empty chip removed itself";
    // One change for the end of the first chip's edit and one for the removal of the empty chip.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(texts(), std::vector<std::string>{"drums"});
}

TEST_F(TagEditorTest, TabAndShiftTabMoveBetweenChipsAndOutAtTheFront) {
    fill({"a", "b", "c"});
    // With false the edit starts at the first of the three chips.
    tags->editTag(false);
    editorOf(0)->pressTab();
    EXPECT_TRUE(editing(1));
    EXPECT_EQ(tags->editedIndex, 1);
    kit.pumpHeartbeat();
    editorOf(1)->pressShiftTab();
    EXPECT_TRUE(editing(0));
    kit.pumpHeartbeat();
    // There is no chip before the first, so Shift+Tab leaves the editor, and the direction is kept
    // for the owner in lastTabAction.
    editorOf(0)->pressShiftTab();
    EXPECT_EQ(tabOuts, 1);
    EXPECT_EQ(tags->lastTabAction, gui::TextEditor::TabPrevious);
    kit.pumpHeartbeat();
    EXPECT_FALSE(tags->isEditing());
    EXPECT_EQ(texts(), (std::vector<std::string>{"a", "b", "c"}));

    // Tab from a chip that was emptied: it goes when its edit ends, so the
    // next chip takes over its index.
    tags->tag(1)->label->beginEdit(0);
    editorOf(1)->type("");
    editorOf(1)->pressTab();
    // Until the heartbeat there are still three chips, so "c" is at 2, while editedIndex already
    // holds 1, the place it will have once "b" has gone.
    EXPECT_TRUE(editing(2));
    EXPECT_EQ(tags->editedIndex, 1);
    kit.pumpHeartbeat();
    EXPECT_EQ(texts(), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(editing(1)) << "\"c\" is still in edit";
    editorOf(1)->pressTab();
    EXPECT_EQ(tags->tagCount(), 3) << "past \"c\", which has text: a new chip";
    EXPECT_TRUE(editing(2));
}

TEST_F(TagEditorTest, EditsAreStoredAsTypedAndAnEmptiedChipRemovesItself) {
    fill({"a", "b"});
    tags->tag(0)->label->beginEdit(0);
    // The outer spaces and the comma get no special treatment: the string stays one tag and is not
    // trimmed or split.
    editorOf(0)->type(" Drum, Bass ");
    editorOf(0)->pressEnter();
    kit.pumpHeartbeat();
    EXPECT_EQ(texts(), (std::vector<std::string>{" Drum, Bass ", "b"}));
    EXPECT_EQ(changes, 1);

    tags->tag(1)->label->beginEdit(0);
    editorOf(1)->type("");
    editorOf(1)->pressEnter();
    kit.pumpHeartbeat();
    EXPECT_EQ(texts(), std::vector<std::string>{" Drum, Bass "});
    EXPECT_EQ(changes, 2) << "one report for the removal";
    // Only chip 0 is left by now, so editedIndex can equal tagCount() and must be checked before
    // it is used as an index.
    EXPECT_EQ(tags->editedIndex, 1) << "left as it was";

    // Escape keeps a tag as it was, and drops a new one.
    tags->tag(0)->label->beginEdit(0);
    editorOf(0)->type("zz");
    editorOf(0)->pressEscape();
    // Read without a heartbeat in between: Escape puts the old text back at once, and the new chip
    // below is dropped just as directly.
    EXPECT_EQ(texts(), std::vector<std::string>{" Drum, Bass "});
    EXPECT_EQ(tags->tag(0)->label->text(0)->text.value, " Drum, Bass ");
    EXPECT_EQ(changes, 2);
    // Starts an edit on the chip it adds, which is chip 1 here, so editorOf(1) has an editor to
    // type into.
    tags->addTag();
    editorOf(1)->type("q");
    editorOf(1)->pressEscape();
    EXPECT_EQ(tags->tagCount(), 1);
}

TEST_F(TagEditorTest, HoverShowsTheRemoveButtonWhichRemovesTheChip) {
    fill({"abc", "abcd"});
    TagEditor::TagControl* chip = tags->tag(0);
    kit.move(centreOf(chip));
    kit.frame(100);
    EXPECT_GT(chip->removeButton->opacity.value, 0);
    // 170 is the full opacity of this button, not 255, so anything below it is still a fade in
    // progress.
    EXPECT_LT(chip->removeButton->opacity.value, 170) << "fades in";
    kit.frame(150);
    EXPECT_EQ(chip->label->rightMargin.value, 16);
    EXPECT_EQ(chip->removeButton->opacity.value, 170);
    // The label's right margin goes from 2 to 16, which takes the chip from 38 to 52.
    EXPECT_NEAR(chip->width.get(), 30 + 2 + 16 + 4, kTolerance) << "grown by the margin";
    EXPECT_NEAR(chip->removeButton->left.get(), chip->width.get() - 16 + 4, kTolerance) << "overhangs by 4";
    EXPECT_NEAR(chip->removeButton->top.get(), (chip->height.get() - 16) / 2, kTolerance);
    // 52 + 6 puts the next chip at 58 instead of 44.
    EXPECT_NEAR(tags->tag(1)->left.get(), chip->width.get() + 6, kTolerance) << "the next chip makes room";

    // The button's own click removes its chip; the chip goes after the click.
    kit.click(centreOf(chip->removeButton));
    EXPECT_EQ(texts(), std::vector<std::string>{"abcd"});
    EXPECT_EQ(changes, 1);
    // The tag is gone from the list as soon as the click returns; the chip that remains is checked
    // in its new place after the heartbeat.
    kit.pumpHeartbeat();
    EXPECT_EQ(tags->tag(0)->left.get(), 0);

    // The add button is 12 by 12, so (6, 6) is its middle.
    kit.click(tags->addButton->rootOffset() + Point(6, 6));
    EXPECT_EQ(tags->tagCount(), 2);
    EXPECT_TRUE(editing(1)) << "the add button starts a new tag";
}

TEST_F(TagEditorTest, WithoutEditingThereIsNoAddButtonAndNoRemoveButton) {
    fill({"abc"});
    TagEditor::TagControl* chip = tags->tag(0);
    kit.move(centreOf(chip));
    kit.frame(250);
    ASSERT_EQ(chip->removeButton->opacity.value, 170);
    // Switched off while the pointer is still on the chip: the remove button has to go without the
    // pointer leaving.
    tags->editingEnabled.assign(false);
    EXPECT_FALSE(tags->addButton->visible.value);
    kit.frame(100);
    EXPECT_GT(chip->removeButton->opacity.value, 0) << "fades out";
    kit.frame(150);
    EXPECT_EQ(chip->removeButton->opacity.value, 0);
    EXPECT_EQ(chip->label->rightMargin.value, 2);

    // Takes the pointer off the editor first, so that the moves below enter the chips afresh.
    kit.move(Point(390, 290));
    fill({"abc", "de"}); // chips made while editing is off
    for (int32_t i = 0; i < 2; ++i) {
        kit.move(centreOf(tags->tag(i)));
        kit.frame(250);
        EXPECT_EQ(tags->tag(i)->removeButton->opacity.value, 0) << i;
        EXPECT_FALSE(tags->tag(i)->label->editable) << i;
    }
}

TEST_F(TagEditorTest, ImagesGoToTheChipsTheRemoveButtonsAndTheAddButton) {
    // Full and empty channels come through loading and slicing unchanged.
    const gui::Color blue{0, 0, 255, 255}, red{255, 0, 0, 255}, white{255, 255, 255, 255};
    widgettest::registerPngResource("TagTestChip.png", 6, 6, [&](int32_t, int32_t) { return blue; });
    widgettest::registerPngResource("TagTestRemove.png", 10, 10, [&](int32_t, int32_t) { return red; });
    widgettest::registerPngResource("TagTestAdd.png", 12, 12, [&](int32_t, int32_t) { return white; });
    fill({"abc"});
    // The chip already exists when the images arrive, so they have to reach finished chips too.
    // Index 0 is the chip's background, 1 the remove button and 2 the add button.
    tags->setImage(0, "TagTestChip.png");
    tags->setImage(1, "TagTestRemove.png");
    tags->setImage(2, "TagTestAdd.png");
    using Style = gui::Button::Style;
    EXPECT_EQ(tags->removeButtonStyle->width.value, 10) << "the style takes the icon's size";
    EXPECT_EQ(tags->removeButtonStyle->height.value, 10);
    // Of these two slots only the overlay gets the icon; the normal one stays without pixels.
    EXPECT_TRUE(gui::hasPixels(tags->removeButtonStyle->bitmap(Style::SlotOverlayOn)));
    EXPECT_FALSE(gui::hasPixels(tags->removeButtonStyle->bitmap(Style::SlotNormal)));

    TagEditor::TagControl* chip = tags->tag(0);
    gui::Bitmap target(&kit.ui->deviceBacking);
    // Draws the whole tree anew for each reading, so the result reflects the current hover and
    // fade. `at` is relative to the control.
    auto pixel = [&](gui::Control* c, Point at) {
        widgettest::drawTree(*kit.ui, target);
        return target.readPixel(c->rootOffset() + at);
    };
    EXPECT_EQ(pixel(chip, Point(1, 1)), blue) << "the chip background is loaded after the chip was made";
    EXPECT_EQ(pixel(tags->addButton, Point(6, 6)), white);
    const Point buttonCentre(chip->removeButton->left.get() + 8, chip->removeButton->top.get() + 8);
    EXPECT_EQ(pixel(chip, buttonCentre), blue) << "no remove button before hovering";
    kit.move(centreOf(chip->label));
    kit.frame(250);
    // Hovering has widened the chip and moved the button with it, so the position is worked out
    // again.
    const Point hoveredCentre(chip->removeButton->left.get() + 8, chip->removeButton->top.get() + 8);
    // At opacity 170 the red icon is mixed with the blue beneath it, so the test asks only for
    // more red than the background's 0.
    EXPECT_GT(pixel(chip, hoveredCentre).red, blue.red);
}

} // namespace
