/*
 * Drives the instance list through its filter, maximized row, file drops, expanded interfaces,
 * zoom slider and options menu, and checks the state that results. Each test adds rows to a
 * fixture, opens the list, then acts on it by calling its methods, assigning its properties or
 * notifying its events directly. The fixture's own row "Lead" is at index 0, so added rows start
 * at index 1. Row heights are compared only after the fixture has settled, while indices and pins
 * are mostly read straight after the call. What reached a plug-in is read from the call log it
 * keeps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/menu_model.h"
#include "gui/widgets/scroll_area.h"
#include "gui/widgets/toggle_button.h"
#include "instance_list_fixture.h"
#include "plugin-ui/instance-hosting/instance_interface_host.h"
#include "plugin-ui/instance-hosting/instance_interface_proxy.h"

using listtest::InstanceListFixture;
using listtest::ListedTarnPlugin;

namespace {

// Picks the drops out of a plug-in's call log, in the order they arrived. The search from position
// 0 matches only at the start of an entry, so a call that merely contains "drop " further on is
// not counted.
std::vector<std::string> navigationDrops(const ListedTarnPlugin& p) {
    std::vector<std::string> r;
    for (const std::string& call : p.log->calls)
        if (call.rfind("drop ", 0) == 0) r.push_back(call);
    return r;
}

// Lists the labels in list order, so a comparison checks the order of the rows as well as which
// are shown. Items without instances are left out, as they stand for no plug-in row.
std::vector<std::string> navigationShownRows(TarnInstanceList& l) {
    std::vector<std::string> r;
    for (TarnInstanceList::Item* item : l.items)
        if (!item->instances.empty() && !item->hiddenByFilter.get()) r.push_back(item->labelText());
    return r;
}

} // namespace

TEST(InstanceListNavigation, TheFilterKeepsRowsWithEveryWordInAnyCase) {
    InstanceListFixture f;
    for (const char* name : {"Bass DR", "bass drum", "Drums", "Sub Bass", "Bass"})
        f.addOther(name, {name, {int32_t(f.others.size()) + 1}, 0});
    f.open();
    TarnInstanceList& l = f.list();
    const struct {
        const char* text;
        std::vector<std::string> rows;
    } cases[] = {
        {"bass dr", {"Bass DR", "bass drum"}},
        {"  DR   bAsS ", {"Bass DR", "bass drum"}},
        {"sub", {"Sub Bass"}},
        {"zzz", {}},
        {"", {"Lead", "Bass DR", "bass drum", "Drums", "Sub Bass", "Bass"}},
    };
    // The cases run one after another on the same open list, so each text replaces the one before.
    // The empty text comes last, right after "zzz" has hidden every row, and so proves that all
    // six come back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        l.setFilterText(c.text);
        f.settle(30);
        EXPECT_EQ(navigationShownRows(l), c.rows);
        // Bit 0 of the flags tells whether a filter text is set. It is also expected for "zzz",
        // where no row matches: it follows the text, not the result.
        EXPECT_EQ(l.filterFlags & 1, c.text[0] ? 1 : 0);
        // Hidden rows take no height.
        for (TarnInstanceList::Item* item : l.items)
            EXPECT_TRUE(!item->hiddenByFilter.get() || item->height.get() == 0.0f) << item->labelText();
    }
}

TEST(InstanceListNavigation, MaximizingGivesTheRowTheLargestHeightUnlessAutoZoomIsOn) {
    InstanceListFixture f;
    f.addOther("Bass", {"Bass", {1}, 0});
    f.addOther("Drums", {"Drums", {2}, 0});
    f.open();
    TarnInstanceList& l = f.list();
    // Maximizing does nothing while Auto Zoom is on, so it has to be off before the first call.
    l.autoZoomToggle->on.assign(false);
    l.setMaximizedItem(2);
    f.settle(30);
    EXPECT_EQ(l.maximizedItemIndex, 2);
    EXPECT_NEAR(l.items[2]->height.get(), l.maximumItemHeight(), 0.5f);
    // The column puts its rows on whole pixels.
    EXPECT_NEAR(l.items[1]->height.get(), l.itemHeight(), 0.5f);
    EXPECT_EQ(l.items[2]->maximizedAmount.get(), 255);
    // Filtered away, the maximized row gives its state up.
    l.setFilterText("bass");
    // "Drums" at index 2 does not contain "bass". Both the index and the row's own amount must
    // fall back, from 2 to -1 and from 255 to 0.
    f.settle(60);
    EXPECT_EQ(l.maximizedItemIndex, -1);
    EXPECT_EQ(l.items[2]->maximizedAmount.get(), 0);
    l.setFilterText("");
    l.setMaximizedItem(1);
    // Switching Auto Zoom on unmaximizes; with it on nothing maximizes.
    l.autoZoomToggle->on.assign(true);
    EXPECT_EQ(l.maximizedItemIndex, -1);
    l.setMaximizedItem(1);
    EXPECT_EQ(l.maximizedItemIndex, -1);
    f.settle(30);
    EXPECT_NEAR(l.items[1]->height.get(), l.itemHeight(), 0.5f);
    l.autoZoomToggle->on.assign(false);
}

TEST(InstanceListNavigation, ADropGoesToTheInstanceUnderThePointOrTheExpandedOne) {
    InstanceListFixture f;
    ListedTarnPlugin& bass = f.addTarn("Bass", {"Bass", {1}, 0});
    ListedTarnPlugin& drums = f.addTarn("Drums", {"Drums", {2}, 0});
    f.open();
    TarnInstanceList& l = f.list();
    // Stops the test here if the row has no proxy, since the next line indexes the first one.
    ASSERT_TRUE(l.items[2]->hasProxies());
    GenericPluginInstanceInterfaceProxy* target = l.items[2]->proxies[0];
    const gui::Point centre = target->rootOffset() + gui::Point(target->width.get() / 2, target->height.get() / 2);
    f.e().filesDropped(centre, "/tmp/song.wav");
    // The log holds whole coordinates, so the fraction is cut off here as well: a centre at 412.5
    // is expected as 412.
    const std::string expected =
        "drop " + std::to_string(int(centre.x)) + "," + std::to_string(int(centre.y)) + " /tmp/song.wav";
    EXPECT_EQ(navigationDrops(drums), std::vector<std::string>{expected});
    EXPECT_TRUE(navigationDrops(bass).empty());
    // Outside every box: nobody.
    f.e().filesDropped(gui::Point(2.0f, 20.0f), "/tmp/song.wav");
    EXPECT_EQ(navigationDrops(drums).size(), 1u);

    // An expanded interface takes every drop.
    gui::Direction direction = gui::Direction::BottomToTop;
    // Bass is expanded while the drop point stays at the centre of Drums. The count for Drums
    // therefore stays at 1 and Bass gets its first drop.
    l.interfaceHost->requestPanel(l.items[1]->proxies[0]->hosted, 140.0f, direction);
    f.e().filesDropped(centre, "/tmp/other.wav");
    EXPECT_EQ(navigationDrops(drums).size(), 1u);
    EXPECT_EQ(navigationDrops(bass).size(), 1u);
    l.interfaceHost->releasePanel();
}

TEST(InstanceListNavigation, ExpandingProposesTheLatestPinOfAnotherRowAsReference) {
    InstanceListFixture f;
    ListedTarnPlugin& bass = f.addTarn("Bass", {"Bass", {1}, 0});
    ListedTarnPlugin& drums = f.addTarn("Drums", {"Drums", {2}, 0});
    f.open();
    TarnInstanceList& l = f.list();
    l.pinItem(l.items[2], 0); // drums, then bass: bass is the latest pin
    l.pinItem(l.items[1], 0);
    ASSERT_TRUE(l.items[1]->hasProxies());
    GenericPluginInstanceInterfaceProxy* bassBox = l.items[1]->proxies[0];
    // Expanding the latest pin's own row proposes the pin before it.
    gui::Direction direction = gui::Direction::BottomToTop;
    l.interfaceHost->requestPanel(bassBox->hosted, 140.0f, direction);
    EXPECT_EQ(l.expandedItemIndex, 1);
    EXPECT_EQ(bassBox->referenceInstance.get(), drums.instanceNumber());
    // Keys are not the list's while a row is expanded.
    EXPECT_FALSE(l.keyPressed(9, 0, 0));
    l.interfaceHost->releasePanel();
    EXPECT_EQ(l.expandedItemIndex, -1);

    // From the own row, the latest pin itself.
    ASSERT_TRUE(l.items[0]->hasProxies());
    GenericPluginInstanceInterfaceProxy* own = l.items[0]->proxies[0];
    l.interfaceHost->requestPanel(own->hosted, 140.0f, direction);
    EXPECT_EQ(own->referenceInstance.get(), bass.instanceNumber());
    l.interfaceHost->releasePanel();
    // Row 0 has no pin of its own, so it gets Bass, the latest. Once Drums is unpinned, the only
    // pin left is that of row 1 itself, and a row is never its own reference: the answer is -1.
    EXPECT_EQ(l.proposedReferenceInstance(0), bass.instanceNumber());
    l.unpinItem(l.items[2]);
    EXPECT_EQ(l.proposedReferenceInstance(1), -1);
}

TEST(InstanceListNavigation, TheZoomSliderResizesTheRowsAndClicksCancelActions) {
    InstanceListFixture f;
    ListedTarnPlugin& bass = f.addTarn("Bass", {"Bass", {1}, 0});
    f.open();
    TarnInstanceList& l = f.list();
    // As the slider reports a drag to level 5.
    l.zoomSlider->value.assign(5);
    l.zoomSlider->valueChanged.notify(l.zoomSlider);
    EXPECT_EQ(l.zoomLevel.get(), 5);
    f.settle(30);
    EXPECT_NEAR(l.items[1]->height.get(), l.itemHeight(), 0.5f);
    EXPECT_EQ(l.items[1]->labelWidth.get(), l.labelColumnWidth());
    // The list's own level moves the slider back.
    l.zoomLevel.assign(1);
    // Read without settling: the slider follows the level at once, while row heights need time.
    EXPECT_EQ(l.zoomSlider->value.get(), 1);

    // A click on the list background ends what the instances were doing.
    bass.log->calls.clear();
    l.scrollArea->clickedEvent.notify(l.scrollArea);
    EXPECT_NE(std::find(bass.log->calls.begin(), bass.log->calls.end(), "cancel 2"), bass.log->calls.end());
    // Closing the list cancels with kind 3.
    bass.log->calls.clear();
    f.close();
    EXPECT_NE(std::find(bass.log->calls.begin(), bass.log->calls.end(), "cancel 3"), bass.log->calls.end());
}

TEST(InstanceListNavigation, TheOptionsMenuOffersUnpinAllWhileSomethingIsPinned) {
    InstanceListFixture f;
    f.addOther("Bass", {"Bass", {1}, 0});
    f.addOther("Drums", {"Drums", {2}, 0});
    f.open();
    TarnInstanceList& l = f.list();
    ASSERT_NE(l.optionsMenu, nullptr);
    // Searches the menu afresh on each call and returns null when the entry is absent. The opening
    // event has to be notified first, since that is when the entry is expected to appear.
    auto unpinAll = [&]() -> gui::MenuItem* {
        for (int32_t i = 0; i < l.optionsMenu->count(); ++i)
            if (l.optionsMenu->item(i)->text.get() == "Unpin All") return l.optionsMenu->item(i);
        return nullptr;
    };
    l.optionsMenu->opening.notify(l.optionsMenu);
    EXPECT_EQ(unpinAll(), nullptr);
    // Alt pins one row alone; Shift pins the range from the last click.
    l.pinItem(l.items[2], 0);
    l.pinItem(l.items[1], gui::ModAlt);
    EXPECT_EQ(l.pinnedIds.size(), 1u);
    EXPECT_FALSE(l.items[2]->pinToggle->on.get());
    // The last click was on row 1, so the range covers rows 1 and 2. Row 1 is already pinned and
    // must not enter the pin order twice, which is why both sizes are 2.
    l.pinItem(l.items[2], gui::ModShift);
    EXPECT_EQ(l.pinnedIds.size(), 2u);
    EXPECT_EQ(l.pinOrder.size(), 2u);
    l.optionsMenu->opening.notify(l.optionsMenu);
    ASSERT_NE(unpinAll(), nullptr);
    unpinAll()->select();
    EXPECT_TRUE(l.pinnedIds.empty());
    EXPECT_TRUE(l.pinOrder.empty());
    for (TarnInstanceList::Item* item : l.items) EXPECT_FALSE(item->pinToggle->on.get());
    // With no pins left, the toggle that filters by pinned rows must be disabled too.
    EXPECT_FALSE(l.filterPinnedToggle->enabled.get());
}
