// The kit's platform fakes are what every widget test measures with; their
// metrics and protocols are checked here once.
#include <gtest/gtest.h>

#include <memory>

#include "gui/menu_model.h"
#include "kit_fakes.h"
#include "widget_kit.h"

namespace widgettest {
namespace {

TEST(KitFakeText, MetricsEllipsisAndWrap) {
    gui::DeviceBacking backing;
    FakeText t(&backing);
    t.text.assign("Gr\xC3\xBC\xC3\x9F"); // four code points
    EXPECT_FLOAT_EQ(t.width(), 24.0f);
    EXPECT_FLOAT_EQ(t.height(), 12.0f);
    t.size.assign(11);
    // A cell is 6 * 11 / 8 = 8.25 units wide, and four of them make 33.
    EXPECT_FLOAT_EQ(t.width(), 33.0f);
    EXPECT_FLOAT_EQ(t.height(), 17.0f) << "ceil(16.5)";
    t.size.assign(8);

    t.text.assign("abcdefgh");
    t.lineStyle.assign(gui::Text::Ellipsis);
    t.maxWidth.assign(31);
    // 31 / 6 allows 5 cells, so four letters and the ellipsis remain. The width below is the 5
    // cells used, 30, and not the limit.
    EXPECT_EQ(t.lines(), std::vector<std::u32string>{U"abcd\u2026"});
    EXPECT_FLOAT_EQ(t.width(), 30.0f);
    t.maxWidth.assign(0);
    EXPECT_FLOAT_EQ(t.width(), 48.0f) << "no limit";

    t.text.assign("one two three");
    t.lineStyle.assign(gui::Text::Wrap);
    t.maxWidth.assign(45);
    // 45 / 6 allows 7 cells, which "one two" fills exactly; adding " three" would need 13. The
    // widest line then gives 7 * 6 = 42, and two lines of 12 give 24.
    EXPECT_EQ(t.lines(), (std::vector<std::u32string>{U"one two", U"three"}));
    EXPECT_FLOAT_EQ(t.width(), 42.0f);
    EXPECT_FLOAT_EQ(t.height(), 24.0f);
}

TEST(KitFakeText, RendersOneBoxPerGlyphInTheTextColour) {
    gui::DeviceBacking backing;
    FakeText t(&backing);
    t.text.assign("ab c");
    t.color.assign(gui::Color{0, 0, 255, 255});
    gui::Bitmap* b = t.render();
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->logicalRect().width(), 24.0f);
    EXPECT_EQ(b->readPixel(gui::Point(2, 6)).blue, 255);
    // The first box covers 0 to 5 of its 6 unit cell, so 5.2 falls into the gap.
    EXPECT_EQ(b->readPixel(gui::Point(5.2f, 6)).alpha, 0) << "a unit between cells";
    EXPECT_EQ(b->readPixel(gui::Point(8, 6)).alpha, 255);
    EXPECT_EQ(b->readPixel(gui::Point(14, 6)).alpha, 0) << "a blank";
    // The blank keeps its cell, so "c" is the fourth and its box spans 18 to 23.
    EXPECT_EQ(b->readPixel(gui::Point(20, 6)).alpha, 255);
}

TEST(KitFakeEditor, KeysGoThroughTheEditorsOwnPaths) {
    WidgetKit kit;
    std::unique_ptr<gui::TextEditor> made(kit.ui->platformDelegate->createTextEditor());
    auto* editor = dynamic_cast<FakeTextEditor*>(made.get());
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->text, nullptr);
    // Set before editing begins, because showEditor copies the text into the native string at that
    // moment.
    editor->text->text.assign("start");
    std::string events;
    editor->changedEvent.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { events += "C"; }));
    editor->finishedEvent.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { events += "F"; }));
    editor->tabEvent.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { events += "T"; }));

    editor->beginEditing();
    EXPECT_TRUE(editor->shown);
    editor->type("typed");
    editor->pressEnter();
    kit.pumpHeartbeat();
    // A single C although the text was both typed and committed: type notifies editedEvent, which
    // has no handler here. The F needs the heartbeat, as Enter defers the end.
    EXPECT_EQ(events, "CF");
    EXPECT_EQ(editor->text->text.value, "typed");

    events.clear();
    editor->beginEditing();
    editor->type("dropped");
    editor->pressEscape();
    // Checked without a heartbeat, since Escape ends at once; the missing C shows that the typed
    // text was not committed.
    EXPECT_EQ(events, "F");

    events.clear();
    editor->text->text.assign("again");
    editor->beginEditing();
    editor->pressShiftTab();
    kit.pumpHeartbeat();
    // Nothing was typed, so no C is expected, and the tab is reported ahead of the finish.
    EXPECT_EQ(events, "TF");
    EXPECT_EQ(editor->tabAction.value, gui::TextEditor::TabPrevious);

    events.clear();
    editor->beginEditing();
    editor->type("focus");
    editor->loseFocus();
    kit.pumpHeartbeat();
    // Losing focus commits like Enter does, and its end also waits for the heartbeat.
    EXPECT_EQ(events, "CF");
    EXPECT_FALSE(editor->shown);
}

TEST(KitScriptedMenu, RecordsTheVisibleTreeAndSelectsTheScriptedItem) {
    WidgetKit kit;
    std::unique_ptr<gui::PopupMenu> made(kit.ui->platformDelegate->createPopupMenu());
    auto* menu = dynamic_cast<ScriptedPopupMenu*>(made.get());
    ASSERT_NE(menu, nullptr);
    auto* hidden = new gui::MenuItem("Hidden");
    hidden->visible.assign(false);
    auto* more = new gui::MenuItem("More");
    auto* deep = new gui::MenuItem("Deep");
    more->insertItem(0, deep);
    menu->insertItem(0, hidden);
    menu->insertItem(1, more);
    int opened = 0, chosen = 0;
    menu->opening.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++opened; }));
    deep->selected.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++chosen; }));

    // Indices count the model's items, hidden ones included: 1 is "More", although it comes first
    // in the record, and 0 below it is "Deep".
    menu->choice = {1, 0};
    menu->show(gui::Rect(1, 2, 3, 4));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(kit.ui->pointerMotionState, 1);
    ASSERT_EQ(menu->shown.size(), 2u) << "the hidden item is left out";
    EXPECT_EQ(menu->shown[0].text, "More");
    EXPECT_TRUE(menu->shown[0].hasSubmenu);
    EXPECT_EQ(menu->shown[1].depth, 1);

    // Three ways to cancel: no path at all, an index beyond the two top items, and a path that
    // goes one level below "Deep", which has no children.
    for (const std::vector<int32_t>& cancel : {std::vector<int32_t>{}, {7}, {1, 0, 0}}) {
        menu->choice = cancel;
        menu->show(gui::Rect());
    }
    EXPECT_EQ(chosen, 1) << "an empty or unreachable choice cancels";
}

} // namespace
} // namespace widgettest
