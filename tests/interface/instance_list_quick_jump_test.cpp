#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/png_writer.h"
#include "gui/text.h"
#include "gui/text_editor.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/scroll_area.h"
#include "instance-list/tarn_instance_list_quick_jump.h"
#include "instance_list_fixture.h"
#include "widgets/kit_fakes.h"

using listtest::InstanceListFixture;
using Panel = TarnInstanceList::QuickJumpPanel;

namespace {

// The list opened over rows of the given track names (after the showing
// instance's own "Lead").
struct QuickJumpList : InstanceListFixture {
    explicit QuickJumpList(const std::vector<std::string>& names) {
        for (const std::string& name : names) addOther(name, {name, {int32_t(others.size()) + 1}, 0});
        open();
    }
    Panel& panel() { return *list().quickJumpPanel; }
    widgettest::FakeTextEditor* editor() { return dynamic_cast<widgettest::FakeTextEditor*>(panel().editor()); }
    // What the platform edit box does with a key while keys are reported.
    void key(int32_t code) {
        gui::TextEditor* e = panel().editor();
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(e->reportKeys.get());
        e->lastKey = code;
        e->keyHandled.assign(false);
        e->keyEvent.notify(e);
        if (!e->keyHandled.get() && code == gui::KeyEscape) e->handleKey(gui::TextEditor::KindEscape);
    }
    void type(const std::string& text) {
        ASSERT_NE(editor(), nullptr);
        editor()->type(text);
    }
    // (name, match start) of every shown result row.
    std::vector<std::pair<std::string, int32_t>> results() {
        std::vector<std::pair<std::string, int32_t>> r;
        for (int32_t i = 0; i < panel().rowCount; ++i) {
            Panel::MatchingItemRef* row = panel().rows[std::size_t(i)];
            EXPECT_TRUE(row->visible.get());
            r.emplace_back(row->item->labelText(), row->matchStart);
        }
        for (std::size_t i = std::size_t(panel().rowCount); i < panel().rows.size(); ++i)
            EXPECT_FALSE(panel().rows[i]->visible.get());
        return r;
    }
};

using QuickJumpResults = std::vector<std::pair<std::string, int32_t>>;

} // namespace

TEST(InstanceListQuickJump, MatchesComeEarliestAndShortestFirstInAnyAsciiCase) {
    const std::string uber = std::string("\xC3\x9C") + "berdrive";
    const std::string cafe = std::string("Caf\xC3\xA9");
    QuickJumpList f({"Snare Drum", "Overdrive", "Drums", "Bass", uber, cafe});
    f.list().openQuickJump('d');
    ASSERT_TRUE(f.panel().visible.get());
    ASSERT_TRUE(f.editor() && f.editor()->isEditing());
    EXPECT_EQ(f.editor()->native, "d");
    const QuickJumpResults dr = {{"Drums", 0}, {"Overdrive", 4}, {uber, 5}, {"Snare Drum", 6}};
    const struct {
        std::string typed;
        QuickJumpResults rows;
    } cases[] = {
        {"DR", dr},
        {"dR", dr},
        // Letters outside ASCII match only themselves, byte for byte.
        {std::string("\xC3\x9C") + "BER", {{uber, 0}}},
        {std::string("\xC3\xBC") + "ber", {}},
        {"caf\xC3\xA9", {{cafe, 0}}},
        {"\xC3\xA9", {{cafe, 3}}},
        {"CAF\xC3\x89", {}},
        {"zz", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        f.type(c.typed);
        EXPECT_EQ(f.panel().query, c.typed);
        EXPECT_EQ(f.results(), c.rows);
        // Typing selects the first match while there is one.
        EXPECT_EQ(f.panel().selection, c.rows.empty() ? -1 : 0);
    }
}

TEST(InstanceListQuickJump, AnEmptyQueryListsAtMostEightFilledRowsShortestFirst) {
    QuickJumpList f(
        {"Strings Long", "Pad", "Bass Guitar", "Kick", "Gone", "Vocals", "Hat", "Choir Room", "Tom", "Snare Wide"});
    // A row left without instances after a rebuild is skipped.
    f.removeOther(*f.others[4]);
    f.advance(1000); // the editor's instance check
    ASSERT_TRUE(std::any_of(f.list().items.begin(), f.list().items.end(),
                            [](TarnInstanceList::Item* i) { return i->instances.empty(); }));
    f.list().openQuickJump(0);
    // Equal lengths keep the rows' order.
    EXPECT_EQ(f.results(), (QuickJumpResults{{"Pad", -1},
                                             {"Hat", -1},
                                             {"Tom", -1},
                                             {"Lead", -1},
                                             {"Kick", -1},
                                             {"Vocals", -1},
                                             {"Choir Room", -1},
                                             {"Snare Wide", -1}}));
    EXPECT_EQ(f.panel().selection, 0);
    // Fewer rows allowed: the panel keeps that many.
    f.panel().maxRows.assign(3);
    EXPECT_EQ(f.panel().rows.size(), 3u);
    EXPECT_EQ(f.results(), (QuickJumpResults{{"Pad", -1}, {"Hat", -1}, {"Tom", -1}}));
}

TEST(InstanceListQuickJump, TheBoxIsCentredAndGrowsWithItsRows) {
    QuickJumpList f({"Drums", "Overdrive", "Snare Drum"});
    Panel& p = f.panel();
    const TarnInstanceList& l = f.list();
    EXPECT_EQ(p.local(), l.local());
    EXPECT_FALSE(p.visible.get());
    f.list().openQuickJump('D');
    const struct {
        const char* typed;
        int32_t rows;
        float height;
    } cases[] = {
        {"DR", 3, 3 * 18.0f + 32.0f + 12.0f + 66.0f},
        {"Over", 1, 18.0f + 32.0f + 12.0f + 66.0f},
        {"xyz", 0, 32.0f + 66.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        f.type(c.typed);
        ASSERT_EQ(p.rowCount, c.rows);
        EXPECT_FLOAT_EQ(p.frame.width(), 418.0f);
        EXPECT_FLOAT_EQ(p.frame.height(), c.height);
        EXPECT_FLOAT_EQ(p.frame.left, l.width.get() / 2.0f - 209.0f);
        EXPECT_FLOAT_EQ(p.frame.top, (l.height.get() - c.height) / 2.0f);
        // The content sits inside the shadow margin.
        const gui::Rect content = p.contentBar->bounds.get();
        EXPECT_FLOAT_EQ(content.left, p.frame.left + 43.0f);
        EXPECT_FLOAT_EQ(content.top, p.frame.top + 33.0f);
        EXPECT_FLOAT_EQ(content.width(), 332.0f);
        EXPECT_FLOAT_EQ(content.height(), c.height - 66.0f);
    }
    // Taller rows: the box follows.
    f.type("DR");
    p.rowHeight.assign(20.0f);
    EXPECT_FLOAT_EQ(p.frame.height(), 3 * 20.0f + 32.0f + 12.0f + 66.0f);
    EXPECT_FLOAT_EQ(p.rows[0]->local().height(), 20.0f);
}

TEST(InstanceListQuickJump, TheMatchIsDrawnBoldAndBrighterThanTheRestOfTheName) {
    QuickJumpList f({"Overdrive", "Drums"});
    f.list().openQuickJump('D');
    f.type("dr");
    ASSERT_EQ(f.results(), (QuickJumpResults{{"Drums", 0}, {"Overdrive", 4}}));
    Panel::MatchingItemRef* row = f.panel().rows[1];
    EXPECT_TRUE(row->boldText->bold.get());
    EXPECT_FALSE(row->text->bold.get());
    EXPECT_EQ(row->text->text.get(), "Over");
    EXPECT_EQ(row->boldText->text.get(), "dr");
    EXPECT_EQ(row->restText->text.get(), "ive");
    EXPECT_FALSE(row->colorDot->visible.get());
    const float cell = 6.0f * Panel::kTextSize / 8.0f;
    EXPECT_FLOAT_EQ(row->prefixWidth, 4 * cell);
    // Alpha in the middle of a glyph of each piece (before, match, after),
    // `x0` further right.
    auto alphas = [&](bool selected, float x0 = 0.0f) {
        row->selected.assign(selected);
        gui::Bitmap target(&f.window->deviceBacking);
        target.setLogicalSize(row->local().width(), row->local().height());
        target.clear();
        gui::Canvas canvas(&target);
        canvas.clip.assign(target.logicalRect());
        canvas.opacity.assign(255);
        row->paint(&canvas);
        const float y = std::floor(row->local().height() / 2.0f);
        std::vector<int32_t> r;
        for (float x : {1.5f * cell, row->prefixWidth + 0.5f * cell, row->matchEndWidth + 1.5f * cell})
            r.push_back(target.readPixel({std::floor(x0 + x), y}).alpha);
        return r;
    };
    EXPECT_EQ(alphas(true), (std::vector<int32_t>{195, 255, 195}));
    EXPECT_EQ(alphas(false), (std::vector<int32_t>{80, 140, 80}));

    // An opaque track colour shows the dot and moves the text right; a value
    // below 0x1000000 has no colour.
    TarnInstanceList::Item* overdrive = row->item;
    overdrive->trackColor = 0xFF3A9AD8u;
    row->setMatch(overdrive, 4, 6);
    EXPECT_TRUE(row->colorDot->visible.get());
    EXPECT_EQ(row->colorDot->colour.get(), gui::Color(0x3A, 0x9A, 0xD8, 255));
    EXPECT_EQ(alphas(true, Panel::MatchingItemRef::kDotRoom), (std::vector<int32_t>{195, 255, 195}));
    overdrive->trackColor = 0x00FFFFFFu;
    row->setMatch(overdrive, 4, 6);
    EXPECT_FALSE(row->colorDot->visible.get());
    EXPECT_EQ(row->colorDot->colour.get().alpha, 0);
}

TEST(InstanceListQuickJump, EscapeClearsThenClosesAndArrowsStopAtTheEnds) {
    QuickJumpList f({"Drums", "Overdrive", "Snare Drum"});
    TarnInstanceList& l = f.list();
    Panel& p = f.panel();
    l.openQuickJump('D');
    f.type("DR");
    ASSERT_EQ(p.rowCount, 3);
    const struct {
        int32_t key;
        int32_t selection;
    } moves[] = {{gui::KeyUp, 0}, {gui::KeyDown, 1}, {gui::KeyDown, 2}, {gui::KeyDown, 2}, {gui::KeyUp, 1}};
    for (const auto& m : moves) {
        f.key(m.key);
        EXPECT_EQ(p.selection, m.selection);
        for (Panel::MatchingItemRef* row : p.rows) EXPECT_EQ(row->selected.get(), row->index == m.selection);
    }
    // Other keys are the field's.
    f.key(gui::KeyLeft);
    EXPECT_FALSE(p.editor()->keyHandled.get());

    f.key(gui::KeyEscape);
    EXPECT_TRUE(p.visible.get());
    EXPECT_TRUE(f.editor()->isEditing());
    EXPECT_EQ(p.query, "");
    EXPECT_EQ(f.editor()->native, "");
    EXPECT_EQ(p.selection, 0);
    EXPECT_EQ(p.rowCount, 4); // every row again
    EXPECT_EQ(l.maximizedItemIndex, -1);

    f.key(gui::KeyEscape);
    EXPECT_FALSE(p.visible.get());
    EXPECT_FALSE(f.editor()->isEditing());
    // Nothing was chosen: the list has the keyboard again.
    EXPECT_EQ(l.maximizedItemIndex, -1);
    EXPECT_EQ(l.currentParentControl()->focused(), &l);
}

TEST(InstanceListQuickJump, ChoosingARowScrollsToItAndMaximizesIt) {
    std::vector<std::string> names;
    for (int32_t k = 1; k <= 20; ++k) names.push_back("Track " + std::to_string(k));
    names.push_back("Zither");
    names.push_back("Zipper");
    QuickJumpList f(names);
    TarnInstanceList& l = f.list();
    Panel& p = f.panel();
    l.autoZoomToggle->on.assign(false);
    gui::ScrollArea& area = *l.scrollArea;
    ASSERT_FLOAT_EQ(area.verticalOffset.get(), 0.0f);

    // Enter: the selected row.
    l.openQuickJump('z');
    f.type("zi");
    f.key(gui::KeyDown);
    ASSERT_EQ(p.rows[1]->item->labelText(), "Zipper");
    f.editor()->pressEnter();
    f.pumpHeartbeat();
    EXPECT_FALSE(p.visible.get());
    TarnInstanceList::Item* zipper = l.items[22];
    ASSERT_EQ(zipper->labelText(), "Zipper");
    EXPECT_EQ(l.maximizedItemIndex, 22);
    // Animated: the offset is on its way, then shows the row's middle.
    EXPECT_LT(area.verticalOffset.get(), zipper->top.get());
    f.settle(60);
    // Centred in the area, as far as the end of the list allows.
    const float middle = zipper->top.get() + zipper->height.get() / 2.0f - area.verticalOffset.get();
    const float wanted = area.height.get() / 2.0f;
    if (area.verticalOffset.get() < area.verticalOffset.maximum)
        EXPECT_NEAR(middle, wanted, 1.0f);
    else
        EXPECT_GE(middle, wanted);
    EXPECT_LE(zipper->top.get() + zipper->height.get() - area.verticalOffset.get(), area.height.get() + 0.5f);

    // A click on a result row chooses that row.
    l.openQuickJump('T');
    f.type("track 3");
    ASSERT_EQ(p.rowCount, 1);
    Panel::MatchingItemRef* row = p.rows[0];
    const gui::Point at = row->rootOffset() + gui::Point(40.0f, row->local().height() / 2.0f);
    f.move(at);
    f.click(at);
    f.pumpHeartbeat();
    EXPECT_FALSE(p.visible.get());
    EXPECT_EQ(l.maximizedItemIndex, 3);

    // A press outside the box ends quick jump without a choice.
    l.openQuickJump('T');
    ASSERT_TRUE(p.visible.get());
    f.click(gui::Point(p.frame.left - 20.0f, p.frame.top + 10.0f) + p.rootOffset());
    EXPECT_FALSE(p.visible.get());
    EXPECT_EQ(l.maximizedItemIndex, 3);
    EXPECT_EQ(l.currentParentControl()->focused(), &l);
}

TEST(InstanceListQuickJump, CompletingExtendsTheQueryToTheCommonPrefixOfTheMatches) {
    QuickJumpList f({"Snare Top", "Snare Bottom", "Snare Room", "Kick", "Caf\xC3\xA9 A", "Caf\xC3\xA8 B"});
    Panel& p = f.panel();
    f.list().openQuickJump('s');
    f.type("na");
    // Taken from each match on: "nare Bottom", "nare Room", "nare Top".
    p.completeCommonPrefix();
    EXPECT_EQ(p.query, "nare ");
    EXPECT_EQ(f.editor()->native, "nare ");
    EXPECT_EQ(p.rowCount, 3);
    // The editor's Tab does the same.
    f.type("ca");
    gui::TextEditor* e = p.editor();
    e->tabAction.assign(gui::TextEditor::TabNext);
    e->tabEvent.notify(e);
    EXPECT_EQ(e->tabAction.get(), gui::TextEditor::TabStay);
    // The common bytes end inside the accented letter: it stays whole.
    EXPECT_EQ(p.query, "Caf");
    EXPECT_EQ(f.editor()->native, "Caf");
    // A typed character outside ASCII starts the query as UTF-8.
    f.list().openQuickJump(0xE9);
    EXPECT_EQ(p.query, "\xC3\xA9");
    EXPECT_EQ(p.rowCount, 1);
    f.list().openQuickJump(0xD800);
    EXPECT_EQ(p.query, "");
    // Nothing in common beyond the query: unchanged.
    f.type("a");
    p.completeCommonPrefix();
    EXPECT_EQ(p.query, "a");
}

TEST(InstanceListQuickJump, AWheelScrollsTheListAtOnceAndStopsAtTheEnds) {
    std::vector<std::string> names;
    for (int32_t k = 1; k <= 20; ++k) names.push_back("Track " + std::to_string(k));
    QuickJumpList f(names);
    gui::ScrollArea& area = *f.list().scrollArea;
    ASSERT_GT(area.verticalOffset.maximum, 200.0f);
    const gui::Point over = area.rootOffset() + gui::Point(area.width.get() / 2.0f, 100.0f);
    f.move(over);
    // Up at the top: nothing to scroll.
    f.wheel(over, 1.0f, 30);
    EXPECT_FLOAT_EQ(area.verticalOffset.get(), 0.0f);
    // Down: the whole step in the same call.
    EXPECT_TRUE(f.wheel(over, -2.0f, 30));
    EXPECT_FLOAT_EQ(area.verticalOffset.get(), 2.0f * widgettest::WidgetKit::kWheelLines * 10.0f);
    for (int32_t i = 0; i < 200; ++i) f.wheel(over, -3.0f, 30);
    EXPECT_FLOAT_EQ(area.verticalOffset.get(), area.verticalOffset.maximum);
    f.advance(600);
    // The list followed each step.
    EXPECT_FLOAT_EQ(f.list().lastScrollOffset, area.verticalOffset.maximum);
}

TEST(InstanceListQuickJump, AnOpenPanelPicture) {
    QuickJumpList f({"Drums", "Overdrive", "Snare Drum", "Drum Room", "Bass"});
    f.list().openQuickJump('D');
    f.type("dr");
    f.key(gui::KeyDown);
    f.settle(10);
    Panel& p = f.panel();
    gui::Bitmap target(&f.window->deviceBacking);
    target.setLogicalSize(f.root->width.get(), f.root->height.get());
    f.root->invalidate();
    f.root->drawDirtyRegion(&target);
    // The card's own fill (alpha 248 over the dark list) right of the text
    // field, and the selection image behind the second row.
    const gui::Point origin = p.rootOffset();
    const gui::Color fill = target.readPixel(origin + gui::Point(p.frame.right - 50.0f, p.frame.top + 40.0f));
    EXPECT_NEAR(fill.red, 30, 1);
    EXPECT_NEAR(fill.green, 28, 1);
    EXPECT_NEAR(fill.blue, 34, 1);
    // The separator under the field: black at alpha 102 over the fill.
    const gui::Color line =
        target.readPixel(origin + gui::Point(p.frame.right - 50.0f, p.frame.top + 33.0f + 32.0f + 1.0f));
    EXPECT_NEAR(line.red, 30 * (255 - 102) / 255, 1);
    const float rowTop = p.frame.top + 33.0f + 32.0f + 6.0f + 18.0f;
    const gui::Color chosen = target.readPixel(origin + gui::Point(p.frame.right - 60.0f, rowTop + 9.0f));
    EXPECT_GT(chosen.red, fill.red + 40);
    if (const char* dir = std::getenv("MT_RENDER_DIR")) {
        std::ofstream out(std::string(dir) + "/quick_jump.png", std::ios::binary);
        out << pngwriter::argbPicture(target.pixels(), target.pixelWidth(), target.pixelHeight());
    }
}

TEST(InstanceListQuickJump, ARowNameIsFullWhenHighlightedOrShowingElseHalf) {
    QuickJumpList f({"Bass", "Keys"});
    TarnInstanceList& l = f.list();
    TarnInstanceList::Item* own = l.items[0];
    TarnInstanceList::Item* other = l.items[2];
    ASSERT_NE(own->ownInstanceIndex, -1);
    auto alpha = [](TarnInstanceList::Item* r) { return r->label->text(0)->color.get().alpha; };
    const struct {
        TarnInstanceList::Item* row;
        bool highlighted;
        int32_t alpha;
    } cases[] = {{own, false, 255}, {own, true, 255}, {other, true, 255}, {other, false, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row->labelText() + (c.highlighted ? " highlighted" : ""));
        c.row->highlight.set(c.highlighted, 0);
        c.row->updateNameEmphasis(false);
        EXPECT_EQ(alpha(c.row), c.alpha);
        EXPECT_EQ(c.row->label->text(0)->color.get(), gui::Color(255, 255, 255, uint8_t(c.alpha)));
    }
    // Animated in the visible band: the colour moves there over frames.
    other->setVisibleInList(true);
    other->highlight.set(true, 0);
    other->updateNameEmphasis(true);
    EXPECT_EQ(alpha(other), 128);
    f.settle(30);
    EXPECT_EQ(alpha(other), 255);
    // Out of the band it is set at once.
    other->setVisibleInList(false);
    other->highlight.set(false, 0);
    other->updateNameEmphasis(true);
    EXPECT_EQ(alpha(other), 128);
}
