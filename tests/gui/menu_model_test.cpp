/*
 * Checks how a menu tree is flattened into entries for a native menu, and how changes and
 * selection are reported through events. Command ids run from 1 in entry order and lead back to
 * the items through the commands vector. Item changes travel up to the menu's changed event, which
 * an update lock holds back and merges.
 */
#include <gtest/gtest.h>

#include "gui/menu_model.h"

namespace {

// The handler captures this, so a Counter must stay at its address while the event can fire.
struct Counter {
    explicit Counter(NotifyEvent& e) {
        e.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { ++count; }));
    }
    int count = 0;
};

class TestPopup : public gui::PopupMenu {
public:
    void show(const gui::Rect&) override {}
};

TEST(MenuModel, NativeDescriptionSkipsHiddenItemsAndMapsIdsBack) {
    TestPopup menu;
    auto* a = new gui::MenuItem("Save & Load");
    auto* hidden = new gui::MenuItem("Hidden");
    hidden->visible.assign(false);
    auto* sub = new gui::MenuItem("More");
    auto* subA = new gui::MenuItem("Deep");
    sub->insertItem(0, subA);
    menu.insertItem(0, a);
    menu.insertItem(1, hidden);
    menu.addSeparator();
    menu.insertItem(menu.count(), new gui::MenuItem("--"));
    menu.insertItem(menu.count(), sub);

    std::vector<gui::MenuItem*> commands;
    const auto entries = gui::describeNativeMenu(menu, commands);
    // Four visible top-level items plus the nested one, which follows directly after its parent.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].label, "Save && Load");
    EXPECT_EQ(entries[0].commandId, 1);
    EXPECT_TRUE(entries[1].separator);
    EXPECT_FALSE(entries[2].separator) << "only exactly \"-\" is a separator";
    EXPECT_TRUE(entries[3].hasSubmenu);
    // Separators and submenu parents use up a number too, so an id is the entry's index plus one:
    // index 3 gives 4.
    EXPECT_EQ(entries[3].commandId, 4);
    EXPECT_EQ(entries[4].item, subA);
    EXPECT_EQ(entries[4].depth, 1);
    EXPECT_EQ(entries[4].commandId, 5);
    EXPECT_EQ(gui::commandItem(commands, 1), a);
    EXPECT_EQ(gui::commandItem(commands, 5), subA);
    // Ids outside 1 to 5 yield null; 0 can therefore stand for no choice.
    EXPECT_EQ(gui::commandItem(commands, 0), nullptr);
    EXPECT_EQ(gui::commandItem(commands, 6), nullptr);
}

TEST(MenuModel, ItemChangesReachTheParentOncePerLock) {
    TestPopup menu;
    auto* item = new gui::MenuItem("x");
    menu.insertItem(0, item);
    Counter changed(menu.changed);
    item->checked.assign(true);
    EXPECT_EQ(changed.count, 1);
    // Assigning the value already held is no change and must not notify.
    item->checked.assign(true);
    EXPECT_EQ(changed.count, 1);
    {
        UpdatedObject::UpdateLock lock(menu);
        // Two changes to a child are held back by the lock on its parent and arrive as one
        // notification when the scope ends.
        item->enabled.assign(false);
        item->text.assign("y");
        EXPECT_EQ(changed.count, 1);
    }
    EXPECT_EQ(changed.count, 2);
    {
        UpdatedObject::UpdateLock lock(menu);
        menu.addSeparator();
        menu.insertSeparator(0);
    }
    EXPECT_EQ(changed.count, 3);
    ASSERT_EQ(menu.count(), 3);
    EXPECT_TRUE(menu.item(0)->isSeparator());
    // The separator inserted at 0 has pushed the item from index 0 to 1.
    EXPECT_EQ(menu.item(1), item);
    menu.clear();
    EXPECT_EQ(menu.count(), 0);
    // Three items are removed, yet the clear reports once.
    EXPECT_EQ(changed.count, 4);
}

TEST(MenuModel, SelectFiresTheItemsEvent) {
    gui::MenuItem item("a");
    void* sender = nullptr;
    item.selected.addHandler(new NotifyEvent::HandlerImplFunc([&](void* s) { sender = s; }));
    item.select();
    EXPECT_EQ(sender, &item);
}

} // namespace
