/*
 * Exercises single and multi-part labels against fake text and a fake editor, checking sizes, part
 * positions, the order of events, and drawn pixels. Because the fake glyphs have fixed cells,
 * expected widths follow from letter counts. makeLabel builds a label, fills its parts and puts it
 * under the root or a given parent; input then comes through the kit or from beginEdit, and
 * editorOf reaches the editor that an edit opened. An EventLog attached beforehand shows what the
 * label reported. Some tests run at scales 1 and 1.25, to cover rounding to device pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "button_fixture.h" // sameColour
#include "gui/bitmap.h"
#include "gui/bitmap_resources.h"
#include "gui/widgets/labels.h"
#include "kit_fakes.h"
#include "widget_kit.h"

namespace widgettest {
namespace {

using gui::Color;
using gui::Label;
using gui::MultiLabel;
using gui::Point;
using gui::Rect;

constexpr Color kLabelBlack{0, 0, 0, 255};
constexpr Color kLabelWhite{255, 255, 255, 255};

// Records the label's events and its double clicks in order.
struct EventLog {
    // The handlers keep this log's address, so the log must stay in place while the label can
    // still fire events. Attach it before the action under test, since earlier events are not
    // seen.
    explicit EventLog(MultiLabel* label) {
        add(label->editBeganEvent, "began");
        add(label->editTextChangedEvent, "changed");
        add(label->editTextTypedEvent, "typed");
        add(label->editEndedEvent, "ended");
        add(label->doubleClickedEvent, "double");
    }
    void add(NotifyEvent& e, const char* name) {
        e.addHandler(new NotifyEvent::HandlerImplFunc([this, name](void*) { log.push_back(name); }));
    }
    std::vector<std::string> log;
};

struct LabelFixture : ::testing::Test {
    explicit LabelFixture(float scale = 1.0f) : target(&kit.ui->deviceBacking) {
        kit.ui->deviceBacking.setSystemScale(scale);
    }

    // A label with the given part strings at (x, y) under `parent` (the root by default).
    template <typename L = MultiLabel>
    L* makeLabel(std::vector<std::string> strings, Point at = Point(10, 10), gui::Control* parent = nullptr) {
        L* l;
        // Label takes no part count, while the other label types take the number of strings. if
        // constexpr drops the branch that does not fit, so its constructor call need not compile.
        // A Label should be given one string here, as the loop below asks for a part per string.
        if constexpr (std::is_same_v<L, Label>)
            l = new Label(kit.ui.get(), kit.animator.get());
        else
            l = new L(kit.ui.get(), int32_t(strings.size()), kit.animator.get());
        for (std::size_t i = 0; i < strings.size(); ++i) l->text(int32_t(i))->text.assign(strings[i]);
        l->setPosition(at);
        l->parent.set(parent ? parent : kit.root);
        return l;
    }

    // Gives null before a first accepted edit, because textEditor() is null then and the cast
    // passes null on.
    FakeTextEditor* editorOf(MultiLabel* l) { return dynamic_cast<FakeTextEditor*>(l->textEditor()); }

    Color pixel(Point p) {
        drawTree(*kit.ui, target);
        return target.readPixel(p);
    }

    WidgetKit kit;
    gui::Bitmap target;
};

struct ScaledLabel : LabelFixture, ::testing::WithParamInterface<float> {
    ScaledLabel() : LabelFixture(GetParam()) {}
};

// Glyph cells of the fake text are 6 wide and 12 high at size 8, each drawn
// as a 5-wide box.

TEST_P(ScaledLabel, BackgroundGapAddsToPreferredSizeAndPlacesText) {
    Label* l = makeLabel<Label>({"abcd"});
    EXPECT_FLOAT_EQ(l->width.get(), 24.0f);
    EXPECT_FLOAT_EQ(l->height.get(), 12.0f);
    EXPECT_FALSE(l->drawsBackground());
    l->fillColor.assign(kLabelWhite);
    EXPECT_FLOAT_EQ(l->preferredWidth(), 30.0f);
    EXPECT_FLOAT_EQ(l->preferredHeight(), 18.0f);
    EXPECT_EQ(l->partOrigin(0), Point(3, 3));

    // A fixed 100 x 30 label with margins: the gap shifts left and right
    // aligned text, never centred text.
    l->autoSize.assign(false);
    l->setSize(100, 30);
    l->leftMargin.assign(5);
    l->rightMargin.assign(7);
    struct Case {
        gui::Alignment alignment;
        bool fill;
        float x;
    };
    // Left is 3 + 5 = 8, or 5 without the gap; right without it is 100 - 7 - 24 = 69. Centred text
    // sits in the 88 units between the margins: 5 + (88 - 24) / 2 = 37, and a gap on both sides
    // cancels out.
    const Case cases[] = {
        {gui::AlignLeft, true, 8},    {gui::AlignLeft, false, 5},   {gui::AlignRight, true, 100 - 3 - 7 - 24},
        {gui::AlignRight, false, 69}, {gui::AlignCentre, true, 37}, {gui::AlignCentre, false, 37},
    };
    for (const Case& c : cases) {
        l->fillColor.assign(c.fill ? kLabelWhite : Color(255, 255, 255, 0));
        l->alignment.assign(c.alignment);
        EXPECT_FLOAT_EQ(l->partOrigin(0).x, c.x) << "alignment " << c.alignment << " fill " << c.fill;
    }
    // Drawn: white background, the first glyph box right where the text starts.
    l->fillColor.assign(kLabelWhite);
    l->alignment.assign(gui::AlignRight);
    // Label position plus part origin, in root units. The last cell spans x + 18 to x + 24 with a
    // box 5 wide, so x + 22 is ink and x + 25 is past the text.
    const float x = 10 + 66, y = 10 + 3;
    EXPECT_TRUE(sameColour(pixel(Point(x + 2, y + 6)), kLabelBlack));
    EXPECT_TRUE(sameColour(pixel(Point(x - 1.5f, y + 6)), kLabelWhite));
    EXPECT_TRUE(sameColour(pixel(Point(x + 22, y + 6)), kLabelBlack)) << "the last glyph ends at 100 - 3 - 7";
    EXPECT_TRUE(sameColour(pixel(Point(x + 25, y + 6)), kLabelWhite));
}

TEST_P(ScaledLabel, FrameBandAndFill) {
    Label* l = makeLabel<Label>({""});
    l->autoSize.assign(false);
    l->setSize(40, 20);
    l->frameColor.assign(Color(0, 0, 255, 255));
    l->frameWidth.assign(2);
    l->fillColor.assign(Color(255, 0, 0, 255));
    EXPECT_TRUE(sameColour(pixel(Point(10.5f, 20)), Color(0, 0, 255, 255))) << "frame band along the edge";
    EXPECT_TRUE(sameColour(pixel(Point(48.5f, 20)), Color(0, 0, 255, 255)));
    EXPECT_TRUE(sameColour(pixel(Point(30, 20)), Color(255, 0, 0, 255))) << "fill inside";
    // While a part is edited, a one-unit outline in the frame colour lies
    // just outside the edit rectangle, which starts at the gap (y 6).
    l->frameWidth.assign(1);
    // With a gap of 6 the edit rectangle starts at y 16 in the root, so the outline covers 15 to
    // 16. The 1-unit frame ends at 11, so blue at y 15 can come from the outline alone.
    l->backgroundGap.assign(6);
    EXPECT_TRUE(sameColour(pixel(Point(30, 15)), Color(255, 0, 0, 255)));
    l->beginEdit(0);
    EXPECT_TRUE(sameColour(pixel(Point(30, 15)), Color(0, 0, 255, 255)));
    editorOf(l)->pressEscape();
    EXPECT_TRUE(sameColour(pixel(Point(30, 15)), Color(255, 0, 0, 255)));

    l->frameWidth.assign(-3);
    EXPECT_TRUE(sameColour(pixel(Point(10.5f, 20)), Color(255, 0, 0, 255))) << "a negative width frames nothing";

    // A background image replaces fill and frame.
    l->background.bitmap = kit.ui->bitmapList->bitmaps[std::size_t(addSolidBitmap(*kit.ui, 8, 8, kHoverGreen))];
    EXPECT_TRUE(sameColour(pixel(Point(10.5f, 20)), kHoverGreen));
    EXPECT_TRUE(sameColour(pixel(Point(30, 20)), kHoverGreen));
    EXPECT_FLOAT_EQ(l->partOrigin(0).x, 6.0f) << "and pads the text like them";
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledLabel, ::testing::Values(1.0f, 1.25f));

using Labels = LabelFixture;

TEST_F(Labels, CentredLayoutKeepsItsHeightUntilTheTextNeedsMore) {
    Label* l = makeLabel<Label>({"ab"});
    l->layout.assign(gui::Layout::Centre);
    // A height above the text's 12 gives centring some room, (100 - 12) / 2 = 44. Text changes
    // still refit the width, but the height grows just when the text no longer fits: size 80 is
    // ten times size 8, so a line takes 120.
    l->setSize(l->width.get(), 100);
    l->text(0)->text.assign("abcd");
    EXPECT_FLOAT_EQ(l->height.get(), 100.0f);
    EXPECT_FLOAT_EQ(l->width.get(), 24.0f);
    EXPECT_FLOAT_EQ(l->partOrigin(0).y, 44.0f) << "centred in 100";
    l->text(0)->size.assign(80); // lines of 120
    EXPECT_FLOAT_EQ(l->height.get(), 120.0f);
    l->layout.assign(gui::Layout::Top);
    l->text(0)->size.assign(8);
    EXPECT_FLOAT_EQ(l->height.get(), 12.0f) << "a top-aligned label shrinks to its text";
}

TEST_F(Labels, MaximumWidthCutsEllipsisPartsAndZeroGivesOnePlainLine) {
    Label* l = makeLabel<Label>({"abcdefghijklmn"}); // 84 wide
    auto* t = static_cast<FakeText*>(l->text(0));
    l->leftMargin.assign(2);
    l->rightMargin.assign(3);
    // The limit applies to the text, and the margins 2 + 3 come on top, hence 55. In 50 units
    // eight cells of 6 fit, seven letters and the ellipsis, 48 wide. A limit of 0 means none, so
    // the label returns to 84 + 5 = 89.
    l->maximumWidth.assign(50);
    EXPECT_FLOAT_EQ(l->preferredWidth(), 55.0f);
    EXPECT_FLOAT_EQ(l->width.get(), 55.0f);
    EXPECT_FLOAT_EQ(t->maxWidth.value, 0.0f) << "only ellipsis parts take the wrap width";
    t->lineStyle.assign(gui::Text::Ellipsis);
    EXPECT_FLOAT_EQ(t->maxWidth.value, 50.0f);
    ASSERT_EQ(t->lines().size(), 1u);
    EXPECT_EQ(t->lines()[0], U"abcdefg\u2026");
    EXPECT_FLOAT_EQ(t->width(), 48.0f) << "laid out again at the new wrap width";
    l->maximumWidth.assign(0);
    EXPECT_FLOAT_EQ(t->maxWidth.value, 0.0f);
    EXPECT_EQ(t->lines()[0], U"abcdefghijklmn");
    EXPECT_FLOAT_EQ(l->width.get(), 89.0f);

    // A fixed label wraps ellipsis parts at its inner width.
    l->autoSize.assign(false);
    l->setSize(40, 12);
    EXPECT_FLOAT_EQ(t->maxWidth.value, 35.0f);
    EXPECT_EQ(t->lines()[0], U"abcd\u2026");
}

TEST_F(Labels, PlaceholderShowsForBlankPartsOnly) {
    MultiLabel* l = makeLabel({"   ", ""});
    l->setPlaceholder(0, "Name");
    EXPECT_TRUE(l->isPlaceholderShown(0));
    EXPECT_FALSE(l->isPlaceholderShown(1)) << "no placeholder, never shown";
    EXPECT_FLOAT_EQ(l->width.get(), 24.0f) << "measured as the placeholder";
    EXPECT_TRUE(sameColour(pixel(Point(12, 16)), Color(0, 0, 0, 128), 1)) << "drawn at alpha 128";
    l->text(0)->text.assign("\t\n");
    EXPECT_TRUE(l->isPlaceholderShown(0));
    l->text(0)->text.assign("x");
    EXPECT_FALSE(l->isPlaceholderShown(0));
    EXPECT_TRUE(sameColour(pixel(Point(12, 16)), kLabelBlack)) << "the text at full alpha";
    EXPECT_TRUE(sameColour(pixel(Point(18, 16)), Color(0, 0, 0, 0))) << "one glyph only";
    l->placeholderAlpha.assign(900);
    EXPECT_EQ(l->placeholderAlpha.value, 255);
}

TEST_F(Labels, PartCountIsClampedToTheConstructedParts) {
    MultiLabel* l = makeLabel({"a", "b", "c"});
    const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {-5, 1}, {2, 2}, {7, 3}};
    for (auto [assigned, stored] : cases) {
        l->partCount.assign(assigned);
        EXPECT_EQ(l->partCount.value, stored) << assigned;
    }
    l->partCount.assign(2);
    EXPECT_FLOAT_EQ(l->height.get(), 24.0f) << "the hidden part takes no room";
    EXPECT_EQ(l->partAt(Point(2, 30)), -1);
    EXPECT_EQ(l->partAt(Point(2, 14)), 1);
    MultiLabel none(kit.ui.get(), 0);
    EXPECT_EQ(none.partCapacity(), 1);
    EXPECT_EQ(none.partCount.value, 1);
}

TEST_F(Labels, EditingFiresItsEventsInOrderAndCommitsThePart) {
    MultiLabel* l = makeLabel({"ab", "cd"});
    l->editable = true;
    EventLog events(l);
    kit.doubleClick(Point(12, 24)); // part 1
    FakeTextEditor* e = editorOf(l);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(l->editedPart(), 1);
    EXPECT_TRUE(e->shown);
    EXPECT_EQ(e->native, "cd");
    e->type("xyz");
    e->pressEnter();
    // The log is read after a heartbeat, so that an end which waits for one is in it.
    kit.pumpHeartbeat();
    EXPECT_EQ(events.log, (std::vector<std::string>{"double", "began", "typed", "changed", "ended"}));
    EXPECT_EQ(l->text(1)->text.value, "xyz");
    EXPECT_EQ(l->editedPart(), -1);
    EXPECT_FLOAT_EQ(l->width.get(), 18.0f) << "sized to the committed text";
}

TEST_F(Labels, EscapeAndUnchangedEnterEndWithoutAChange) {
    MultiLabel* l = makeLabel({"ab"});
    l->editable = true;
    EventLog events(l);
    l->beginEdit(0);
    FakeTextEditor* e = editorOf(l);
    e->type("zz");
    e->pressEscape();
    // The pointer e from the first edit is used again here, so the label must keep one editor
    // object across edits. Escape drops what was typed, and Enter finds the text as it was, so
    // neither of them reports "changed".
    l->beginEdit(0);
    e->pressEnter();
    kit.pumpHeartbeat();
    EXPECT_EQ(events.log, (std::vector<std::string>{"began", "typed", "ended", "began", "ended"}));
    EXPECT_EQ(l->text(0)->text.value, "ab");
}

TEST_F(Labels, NotEditableLabelsReportChangesButKeepTheirText) {
    MultiLabel* l = makeLabel({"ab"});
    EventLog events(l);
    // The editable flag decides here whether typed text is stored, not whether beginEdit opens the
    // editor: the change is reported and the part keeps its own text.
    l->beginEdit(0);
    editorOf(l)->type("q");
    editorOf(l)->pressEnter();
    kit.pumpHeartbeat();
    EXPECT_EQ(events.log, (std::vector<std::string>{"began", "typed", "changed", "ended"}));
    EXPECT_EQ(l->text(0)->text.value, "ab");
}

// A label whose text part `skipped` (the second by default) takes no typing.
struct SkippingLabel : MultiLabel {
    SkippingLabel(gui::UserInterface* ui, int32_t n, gui::Animator* a) : MultiLabel(ui, n, a) {}
    bool isPartEditable(int32_t part) override { return part != skipped; }
    int32_t skipped = 1;
};

TEST_F(Labels, TabMovesBetweenEditablePartsWithoutEndingTheEdit) {
    auto* l = makeLabel<SkippingLabel>({"a", "b", "c", "d"});
    l->editable = true;
    l->partCount.assign(3); // part 3 is hidden
    EventLog events(l);
    l->beginEdit(0);
    FakeTextEditor* e = editorOf(l);
    e->type("A");
    // Visible parts are 0, 1 and 2, and 1 takes no typing, so Tab goes 0, 2, 0 and Shift+Tab walks
    // the same ring backwards. The editor stays open as it moves, so the log has one "began" and
    // no "ended", and one "changed" because part 2 was left as it was.
    e->pressTab();
    EXPECT_EQ(l->editedPart(), 2) << "part 1 is skipped";
    EXPECT_EQ(l->text(0)->text.value, "A") << "committed on the way";
    EXPECT_TRUE(e->isEditing());
    EXPECT_EQ(e->native, "c");
    kit.pumpHeartbeat();
    EXPECT_TRUE(e->isEditing());
    e->pressTab();
    EXPECT_EQ(l->editedPart(), 0) << "wraps past the hidden part";
    e->pressShiftTab();
    EXPECT_EQ(l->editedPart(), 2) << "Shift+Tab from part 0 goes to the last editable part";
    e->pressShiftTab();
    EXPECT_EQ(l->editedPart(), 0);
    EXPECT_EQ(events.log, (std::vector<std::string>{"began", "typed", "changed"}));

    // With no other editable part, Tab commits and closes.
    l->partCount.assign(2);
    e->type("B");
    e->pressTab();
    kit.pumpHeartbeat();
    EXPECT_FALSE(e->isEditing());
    EXPECT_EQ(l->editedPart(), -1);
    EXPECT_EQ(l->text(0)->text.value, "B");
    EXPECT_EQ(events.log.back(), "ended");
}

TEST_F(Labels, BeginEditOutsideTheVisiblePartsIsIgnored) {
    MultiLabel* l = makeLabel({"a", "b", "c"});
    l->partCount.assign(2);
    EventLog events(l);
    // Part 2 was built but is hidden, and 3 is one past the last part built. A refused call leaves
    // no trace: no editor is created and no event fires.
    for (int32_t part : {-1, 99, 2, 3}) {
        l->beginEdit(part);
        EXPECT_EQ(l->editedPart(), -1) << part;
    }
    EXPECT_EQ(l->textEditor(), nullptr);
    EXPECT_TRUE(events.log.empty());
    l->beginEdit(1);
    l->beginEdit(-1);
    EXPECT_EQ(l->editedPart(), 1) << "a running edit is not disturbed";
}

TEST_P(ScaledLabel, EditRectangleIsSnappedInRootAndFollowsTheAncestors) {
    auto* panel = kit.place(new gui::Control(kit.ui.get()), Rect(10.3f, 20.1f, 210.3f, 120.1f));
    Label* l = makeLabel<Label>({"ab"}, Point(5.2f, 7.7f), panel);
    l->autoSize.assign(false);
    l->setSize(100, 20);
    l->leftMargin.assign(4);
    l->topMargin.assign(2);
    // Local (2, 2, 100, 14), from the root (17.5, 29.8, 115.5, 41.8).
    EXPECT_EQ(l->partOrigin(0), Point(4, 2));
    l->beginEdit(0);
    gui::TextEditor* e = l->textEditor();
    ASSERT_NE(e, nullptr);
    // At 1.25 the left edge 17.5 is 21.875 device pixels, which rounds to 22, or 17.6 units. The
    // right edge 116 is device pixel 145, because the width of 98 goes from 122.5 to 123 by
    // itself; rounding 115.5 alone would give 144. Corner and size are therefore expected to be
    // snapped separately.
    const Rect expected = GetParam() == 1.0f ? Rect(18, 30, 116, 42) : Rect(17.6f, 29.6f, 116, 41.6f);
    EXPECT_NEAR(e->rect.value.left, expected.left, 1e-4);
    EXPECT_NEAR(e->rect.value.top, expected.top, 1e-4);
    EXPECT_NEAR(e->rect.value.right, expected.right, 1e-4);
    EXPECT_NEAR(e->rect.value.bottom, expected.bottom, 1e-4);
    panel->setPosition(Point(40, 60));
    EXPECT_FLOAT_EQ(e->rect.value.top, l->editRectInRoot().top);
    EXPECT_NEAR(e->rect.value.left, 47.2f, 0.8f) << "moved with the panel";
}

TEST_F(Labels, GrowWhileEditingFollowsTheTypedText) {
    Label* l = makeLabel<Label>({"ab"});
    l->growWhileEditing = true;
    EventLog events(l);
    l->beginEdit(0);
    FakeTextEditor* e = editorOf(l);
    e->type("abcdef");
    EXPECT_FLOAT_EQ(l->width.get(), 36.0f);
    EXPECT_FLOAT_EQ(e->rect.value.right, 10 + 36) << "the editor follows the label";
    // Measured as nothing, the label would shrink to zero width under the open editor; one cell of
    // 6 remains instead.
    e->type("");
    EXPECT_FLOAT_EQ(l->width.get(), 6.0f) << "an empty text measures as one blank";
    EXPECT_FLOAT_EQ(l->height.get(), 12.0f);
    e->pressEscape();
    EXPECT_FLOAT_EQ(l->width.get(), 12.0f) << "back to the part's own text";
    EXPECT_EQ(std::count(events.log.begin(), events.log.end(), "typed"), 2);
}

TEST_F(Labels, DoubleClickOnAFixedLabelOnlyReportsIt) {
    MultiLabel* l = makeLabel({"ab"});
    l->autoSize.assign(false);
    l->setSize(60, 12);
    EventLog events(l);
    kit.doubleClick(Point(12, 14));
    EXPECT_EQ(events.log, (std::vector<std::string>{"double"}));
    EXPECT_EQ(l->textEditor(), nullptr);
    l->editable = true;
    // Time passes so that these clicks don't join the earlier pair. x 40 is 30 into the label,
    // past the 12 units of text, so even an editable label opens no editor there.
    kit.clock.advance(1000);
    kit.doubleClick(Point(40, 14)); // beside the text
    EXPECT_EQ(l->editedPart(), -1);
}

TEST_F(Labels, PressOnALabelDragsTheDraggablePanel) {
    auto* panel = kit.place(new gui::Control(kit.ui.get()), Rect(0, 0, 100, 60));
    panel->draggable.assign(true);
    Label* l = makeLabel<Label>({"abcd"}, Point(10, 10), panel);
    // The label isn't draggable yet, so the press moves its parent by (30, 10), and the label
    // keeps its place inside. It then lies at (40, 20) in the root, which is why the second drag
    // can start on it at (45, 25).
    kit.drag(Point(15, 15), Point(45, 25), 5, 10);
    EXPECT_EQ(panel->bounds.value.topLeft(), Point(30, 10));
    EXPECT_EQ(l->bounds.value.topLeft(), Point(10, 10));

    l->draggable.assign(true);
    kit.drag(Point(45, 25), Point(55, 25), 5, 10);
    EXPECT_EQ(panel->bounds.value.topLeft(), Point(30, 10)) << "a draggable label moves itself";
    EXPECT_EQ(l->bounds.value.topLeft(), Point(20, 10));
}

TEST_F(Labels, HoverFadesLinearlyAndTextAlphaDropsItAtOnce) {
    Label* l = makeLabel<Label>({"abcd"});
    l->textAlpha.assign(100);
    EXPECT_EQ(l->currentTextAlpha(), 100);
    const uint32_t start = kit.animator->time;
    kit.move(Point(12, 14));
    EXPECT_TRUE(l->isHovered());
    for (int i = 0; i < 20 && kit.animator->runningCount() > 0; ++i) {
        kit.frame();
        const uint32_t elapsed = std::min<uint32_t>(kit.animator->time - start, 200);
        // The alpha climbs from 100 to 255 in 200 time units and is cut to a whole number: after
        // 100 units, 77.5 + 100 gives 177. Capping the elapsed time covers a last frame that runs
        // past the end.
        EXPECT_EQ(l->currentTextAlpha(), int32_t(155.0f * (float(elapsed) / 200.0f) + 100.0f)) << elapsed;
    }
    EXPECT_EQ(l->currentTextAlpha(), 255);
    EXPECT_GE(kit.animator->time - start, 200u);
    EXPECT_LE(kit.animator->time - start, 216u);

    // Assigning textAlpha ends the hover even though the pointer has not left, so the later move
    // away has no fade to start.
    l->textAlpha.assign(150);
    EXPECT_EQ(l->currentTextAlpha(), 150);
    EXPECT_FALSE(l->isHovered());
    kit.move(Point(150, 150));
    EXPECT_EQ(kit.animator->runningCount(), 0u) << "the exit does not fade";
    EXPECT_EQ(l->currentTextAlpha(), 150);
    EXPECT_TRUE(sameColour(pixel(Point(12, 14)), Color(0, 0, 0, 150), 1));
    // Draws what is pending first, so that a dirty area found after the two frames could come from
    // those frames alone.
    kit.root->drawDirtyRegion(&target);
    kit.frame();
    kit.frame();
    EXPECT_TRUE(kit.root->collectedDirtyRect().isEmpty()) << "idle frames repaint nothing";
}

// Moving the window to a screen of another scale redraws the text at the
// new scale instead of showing the blank resized raster.
TEST_F(Labels, TextShowsAgainAfterTheScaleChanges) {
    Label* l = makeLabel<Label>({"AB"});
    l->setTextColour(Color(255, 255, 255, 255));
    for (float scale : {1.0f, 2.0f, 1.0f}) {
        SCOPED_TRACE(scale);
        kit.ui->deviceBacking.setSystemScale(scale);
        // (12, 14) is inside the first glyph box at both scales, as points are in units and not
        // pixels. A blank raster would read alpha 0 here.
        const Color c = pixel(Point(12, 14));
        EXPECT_EQ(c.red, 255);
        EXPECT_EQ(c.alpha, 255);
    }
}

} // namespace
} // namespace widgettest
