// Moving through the browser's columns: revealing the current preset, the
// Up, Down, Left and Right keys in both navigation modes, loading by click,
// by key and by press-drag-release, the quick-close, navigation and idle
// timers, type-to-search and the options menu, the buttons under the first
// column and the active line beside the details.
#include <vector>

#include "browser_columns_fixture.h"
#include "gui/menu_model.h"
#include "gui/timer.h"
#include "gui/user_interface.h"

namespace browsertest {
namespace {

using Row = PresetList::PresetListItem;

// The tree: "Bass" (b1, b2), "Keys" ("Deep" (d1), k1), lead, pad. The first
// column lists Bass, Keys, lead, pad; Keys lists Deep, k1.
class BrowserNavigation : public BrowserColumnsTest {
protected:
    BrowserNavigation() {
        writeTree({"Bass/b1.mkp", "Bass/b2.mkp", "Keys/Deep/d1.mkp", "Keys/k1.mkp", "lead.mkp", "pad.mkp"});
    }

    bool key(int32_t code, int32_t character = 0) { return kit.root->dispatchKey(code, character, 0); }
    // Somewhere on the root outside the browser.
    gui::Point outside() { return gui::Point(kit.root->width.get() - 2, kit.root->height.get() - 2); }
};

TEST_F(BrowserNavigation, OpeningRevealsTheCurrentPresetAndPathsOutsideTheRootChangeNothing) {
    makeCurrent("Keys/Deep/d1.mkp");
    kit.openBrowser();
    PresetBrowser& b = browser();
    EXPECT_EQ(chain(), (std::vector<int32_t>{1, 0, 0}));
    EXPECT_EQ(b.currentColumn, 2);
    EXPECT_EQ(b.selectedPreset.get(), record("Keys/Deep/d1.mkp"));
    EXPECT_EQ(b.details->preset.get(), record("Keys/Deep/d1.mkp"));
    EXPECT_EQ(column(2)->folderPath(), kit.path("Keys\\Deep"));
    // The columns and the details pane have their widths once the layout ran.
    EXPECT_FLOAT_EQ(column(2)->width.get(), b.columnWidth);
    EXPECT_FLOAT_EQ(b.details->width.get(), b.details->panelWidth.get());

    b.revealPath(kit.tree.path("Elsewhere\\d1.mkp"));
    b.revealPath(kit.tree.path("Presets Old\\lead.mkp"));
    EXPECT_EQ(chain(), (std::vector<int32_t>{1, 0, 0}));
    EXPECT_EQ(b.currentColumn, 2);
}

TEST_F(BrowserNavigation, UpAndDownWrapInAColumnOrWalkTheFolderTree) {
    kit.openBrowser();
    struct Case {
        const char* start; // revealed before the key
        int32_t mode;
        int32_t key;
        std::vector<int32_t> chain;
        int32_t current;
    };
    const Case cases[] = {
        // Mode 0 stays in the column and wraps at both ends.
        {"pad.mkp", 0, gui::KeyDown, {0, -1}, 0},
        {"Bass\\b1.mkp", 0, gui::KeyUp, {0, 1}, 1},
        {"Bass\\b2.mkp", 0, gui::KeyDown, {0, 0}, 1},
        // Mode 1 leaves a sub-folder at either end into its parent column...
        {"Keys\\k1.mkp", 1, gui::KeyDown, {2}, 0},
        {"Bass\\b1.mkp", 1, gui::KeyUp, {3}, 0},
        // ...and opens the folders it lands on: first row down, last row up.
        {"Keys\\Deep", 1, gui::KeyUp, {0, 1}, 1},
        {"lead.mkp", 1, gui::KeyUp, {1, 1}, 1},
        {"pad.mkp", 1, gui::KeyDown, {0, 0}, 1},
        {"Keys\\Deep\\d1.mkp", 1, gui::KeyDown, {1, 1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + (c.key == gui::KeyDown ? " down" : " up") + " in mode " +
                     std::to_string(c.mode));
        browser().revealPath(kit.path(c.start));
        browser().navigationMode = c.mode;
        EXPECT_TRUE(key(c.key));
        EXPECT_EQ(chain(), c.chain);
        EXPECT_EQ(browser().currentColumn, c.current);
    }
}

TEST_F(BrowserNavigation, DownInTheFirstColumnSkipsFurtherRootsFromAnOrdinaryRow) {
    ASSERT_TRUE(createFolderRecursive(kit.tree.path("Extra\\")));
    ASSERT_TRUE(kit.plugin.parameters.saveFile(kit.tree.path("Extra\\x1.mkp"),
                                               GenericPlugin::processWide().presetFormatVersion));
    kit.manager()->addExtraRoot(kit.tree.path("Extra"), "Extra");
    kit.rescan();
    kit.openBrowser();
    PresetList* first = column(0);
    ASSERT_EQ(first->rows().size(), 5u);
    ASSERT_EQ(first->rowsBeforeExtras(), 4);
    browser().revealPath(kit.path("pad.mkp"));
    browser().navigationMode = 1;
    key(gui::KeyDown);
    EXPECT_EQ(first->selectedIndex(), 0) << "from pad past the further root to Bass";
    key(gui::KeyLeft);
    key(gui::KeyUp);
    EXPECT_EQ(first->selectedIndex(), 4) << "mode 0 reaches the further root";
}

TEST_F(BrowserNavigation, LeftAndRightMoveBetweenColumns) {
    kit.openBrowser();
    PresetBrowser& b = browser();
    b.revealPath(kit.path("lead.mkp"));
    b.navigationMode = 1;
    // In the first column Left only switches to mode 0.
    key(gui::KeyLeft);
    EXPECT_EQ(b.currentColumn, 0);
    EXPECT_EQ(b.navigationMode, 0);
    EXPECT_EQ(column(0)->selectedIndex(), 2);

    b.revealPath(kit.path("Keys\\k1.mkp"));
    b.navigationMode = 1;
    key(gui::KeyLeft);
    EXPECT_EQ(b.currentColumn, 0);
    EXPECT_EQ(column(1)->selectedIndex(), -1);
    EXPECT_EQ(b.navigationMode, 0);

    // Right opens the selected folder at its first row; into the last column
    // it switches to mode 1.
    b.revealPath(kit.path("lead.mkp"));
    b.navigationMode = 0;
    key(gui::KeyUp);
    key(gui::KeyUp);
    ASSERT_EQ(chain(), (std::vector<int32_t>{0, -1}));
    key(gui::KeyRight);
    EXPECT_EQ(b.currentColumn, 1);
    EXPECT_EQ(chain(), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(b.navigationMode, 1);
    EXPECT_EQ(b.details->preset.get(), record("Bass/b1.mkp"));
}

TEST_F(BrowserNavigation, AReleaseWithoutADragLoadsNothingAndAClickThenLoadsAndStaysOpen) {
    makeCurrent("pad.mkp");
    PresetBrowser& b = browser();
    kit.pressName();
    kit.advance(250);
    // The origin right on "lead" (the browser then sits at the left inset):
    // a release there has not dragged 8 pixels.
    b.origin.assign({30, rowCentre(0, 2).y});
    ASSERT_FLOAT_EQ(b.left.get(), 8.0f);
    const gui::Point onLead(33, rowCentre(0, 2).y);
    kit.move(onLead);
    kit.advance(150);
    ASSERT_EQ(column(0)->selectedIndex(), 2);
    kit.release(onLead);
    EXPECT_EQ(currentPath(), kit.path("pad.mkp"));
    EXPECT_EQ(column(0)->selectionBar()->opacity.get(), 255) << "no blink";
    EXPECT_EQ(b.pressMode, 0);

    kit.click(onLead);
    EXPECT_EQ(currentPath(), kit.path("lead.mkp"));
    EXPECT_EQ(b.loadState, 2);
    kit.advance(600);
    EXPECT_TRUE(b.isOpen());
}

TEST_F(BrowserNavigation, APressDraggedOntoAPresetLoadsItAndClosesTheBrowser150msLater) {
    PresetBrowser& b = browser();
    kit.pressName();
    kit.advance(250);
    const int32_t undoBefore = kit.plugin.undoHistory->undoCount;
    // Over the folder Bass, which opens in the second column, then onto b2.
    kit.move(rowCentre(0, 0));
    kit.advance(150);
    EXPECT_EQ(b.pressMode, 2);
    kit.advance(600);
    ASSERT_EQ(b.visibleColumns, 2);
    const gui::Point b2 = rowCentre(1, 1);
    kit.move(gui::Point(b2.x - 20, b2.y));
    kit.move(b2);
    kit.advance(200);
    ASSERT_EQ(column(1)->selectedIndex(), 1);
    kit.release(b2);
    EXPECT_EQ(currentPath(), kit.path("Bass\\b2.mkp"));
    kit.advance(144);
    EXPECT_TRUE(b.isOpen());
    kit.advance(16);
    EXPECT_FALSE(b.isOpen());
    kit.pumpHeartbeat();
    EXPECT_EQ(kit.plugin.undoHistory->undoCount, undoBefore + 1);
}

TEST_F(BrowserNavigation, LeavingAfterAClickLoadClosesQuicklyUnlessTheNavigationTimerRanFirst) {
    PresetBrowser& b = browser();
    kit.openBrowser();
    kit.move(rowCentre(0, 2));
    kit.click(rowCentre(0, 2));
    ASSERT_EQ(b.loadState, 2);
    kit.move(outside());
    kit.advance(144);
    EXPECT_TRUE(b.isOpen());
    kit.advance(16);
    EXPECT_FALSE(b.isOpen());

    kit.advance(400);
    kit.openBrowser();
    kit.move(rowCentre(0, 3));
    kit.click(rowCentre(0, 3));
    ASSERT_EQ(b.loadState, 2);
    // Browsing on restarts the navigation timer.
    kit.move(rowCentre(0, 0));
    kit.advance(1200);
    EXPECT_EQ(b.loadState, 1);
    kit.move(outside());
    kit.advance(400);
    EXPECT_TRUE(b.isOpen());
    EXPECT_TRUE(b.idleTimer->running.get());
}

TEST_F(BrowserNavigation, TheIdleTimerCollapsesTheColumnsOrClosesAfterAKeyLoad) {
    makeCurrent("lead.mkp");
    PresetBrowser& b = browser();
    kit.openBrowser();
    // Keys opens in a second column; leaving goes back to the current preset.
    kit.move(rowCentre(0, 1));
    kit.advance(600);
    ASSERT_GT(column(1)->width.get(), 0.0f);
    kit.move(outside());
    kit.advance(600);
    EXPECT_EQ(b.visibleColumns, 1);
    EXPECT_GT(column(1)->width.get(), 0.0f) << "a column closed by the pointer only fades";
    kit.advance(10750 - 600 - 16);
    EXPECT_GT(column(1)->width.get(), 0.0f);
    kit.advance(16 + 400);
    EXPECT_FLOAT_EQ(column(1)->width.get(), 0.0f);
    EXPECT_TRUE(b.isOpen());

    // A bracket key loads a preset while the pointer is away (the first
    // column, alone, let its selection go: the walk starts at Bass's b1); the
    // idle timer then closes the browser.
    kit.move(rowCentre(0, 2));
    kit.move(outside());
    kit.advance(1000);
    key(gui::KeyCharacter, ']');
    EXPECT_EQ(currentPath(), kit.path("Bass\\b1.mkp"));
    EXPECT_EQ(b.loadState, 2);
    kit.advance(9700);
    EXPECT_TRUE(b.isOpen());
    kit.advance(100);
    EXPECT_FALSE(b.isOpen());
}

TEST_F(BrowserNavigation, OnlyALetterTypedWhileIdleStartsTheSearchAndOnlyWithTheSetting) {
    GenericPlugin::SharedSettings& shared = *GenericPlugin::processWide().sharedSettings;
    struct Case {
        bool setting;
        bool navigating;
        char typed;
        const char* search;
    };
    const Case cases[] = {
        {true, false, 'k', "k"},
        {true, false, '4', ""},
        {false, false, 'k', ""},
        {true, true, 'k', ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.typed) + (c.setting ? " on" : " off") + (c.navigating ? " navigating" : ""));
        shared.presetBrowserTypeToSearch.assign(c.setting);
        kit.openBrowser();
        browser().revealPath(kit.path("lead.mkp"));
        if (c.navigating) key(gui::KeyUp);
        key(gui::KeyCharacter, c.typed);
        EXPECT_EQ(browser().searchBox->text, c.search);
        EXPECT_EQ(browser().searchBox->isActive(), *c.search != 0);
        browser().close();
        kit.advance(400);
    }
    shared.presetBrowserTypeToSearch.assign(true);
}

TEST_F(BrowserNavigation, TheOptionsMenuStartsWithTypeToSearchOnEveryOpening) {
    GenericPlugin::SharedSettings& shared = *GenericPlugin::processWide().sharedSettings;
    shared.presetBrowserTypeToSearch.assign(true);
    auto* menu = dynamic_cast<widgettest::ScriptedPopupMenu*>(editor.presetsMenu);
    ASSERT_NE(menu, nullptr);
    menu->show(gui::Rect(0, 0, 1, 1));
    menu->show(gui::Rect(0, 0, 1, 1));
    ASSERT_GE(menu->shown.size(), 3u);
    EXPECT_EQ(menu->shown[0].text, "Type To Search");
    EXPECT_TRUE(menu->shown[0].checked);
    EXPECT_TRUE(menu->shown[1].separator);
    EXPECT_NE(menu->shown[2].text, "Type To Search") << "once, however often it opens";

    menu->choice = {0};
    menu->show(gui::Rect(0, 0, 1, 1));
    EXPECT_FALSE(shared.presetBrowserTypeToSearch.get());
    menu->choice.clear();
    menu->show(gui::Rect(0, 0, 1, 1));
    EXPECT_FALSE(menu->shown[0].checked);
    shared.presetBrowserTypeToSearch.assign(true);
}

TEST_F(BrowserNavigation, CopyPasteAndSaveAsRunOnAReleaseAfterADragAndClose) {
    PresetBrowser& b = browser();
    pluginuitest::RecordingDelegate* delegate = this->delegate();
    kit.pressName();
    kit.advance(250);
    kit.move(rowCentre(0, 2));
    kit.advance(150);
    kit.move(BrowserKit::centreOf(b.copyButton));
    kit.release(BrowserKit::centreOf(b.copyButton));
    EXPECT_FALSE(delegate->clipboard.empty());
    EXPECT_FALSE(b.isOpen());

    // A click runs the command and keeps the browser open.
    kit.advance(400);
    kit.openBrowser();
    kit.click(BrowserKit::centreOf(b.saveAsButton));
    ASSERT_NE(delegate->lastDialog, nullptr);
    EXPECT_EQ(delegate->lastDialog->shows, std::vector<bool>{true});
    EXPECT_TRUE(b.revealCurrentOnRefresh);
    EXPECT_TRUE(b.isOpen());
}

TEST_F(BrowserNavigation, ExtraButtonsRunTheirActionAndTheFirstColumnKeepsRoomForThem) {
    PresetBrowser& b = browser();
    int32_t runs = 0;
    b.addButton("One", std::string(), [&runs] { ++runs; });
    b.addButton("Two", std::string(), [] {});
    kit.openBrowser();
    EXPECT_FLOAT_EQ(column(0)->bottomInset.get(), 98.0f);
    kit.click(BrowserKit::centreOf(b.extraButtons[0]));
    EXPECT_EQ(runs, 1);

    // A press dragged onto it from the preset name runs it on the release.
    b.close();
    kit.advance(400);
    kit.pressName();
    kit.advance(250);
    kit.move(rowCentre(0, 2));
    kit.move(BrowserKit::centreOf(b.extraButtons[0]));
    kit.release(BrowserKit::centreOf(b.extraButtons[0]));
    EXPECT_EQ(runs, 2);

    b.removeButtons();
    b.close();
    kit.advance(400);
    kit.openBrowser();
    EXPECT_FLOAT_EQ(column(0)->bottomInset.get(), 54.0f);
}

// The active line beside the details sits on the selected row, wherever the
// browser's column row starts.
TEST_F(BrowserNavigation, TheActiveLineCentresOnTheSelectedRowWithAHeaderAndATop) {
    makeCurrent("Keys/k1.mkp");
    PresetBrowser& b = browser();
    kit.openBrowser();
    const auto lineCentre = [&] { return BrowserKit::centreOf(b.activeLineImage).y; };
    EXPECT_FLOAT_EQ(lineCentre(), rowCentre(1, 1).y);

    b.close();
    kit.advance(400);
    b.margins.assign(gui::BasicRect<float>(24, 13, 24, 24));
    b.headerHeight.assign(35);
    b.rootInsets.assign(gui::BasicRect<float>(8, 8, 8, 8));
    b.defaultListHeight.assign(200);
    // 200 high: the browser is 200 + margins + header + 32 = 304 high and
    // centred on the rectangle, so its top is 40.
    b.anchorRect.assign(gui::BasicRect<float>(20, 92, 200, 292));
    b.setOrigin({190, 200});
    b.show();
    kit.advance(400);
    ASSERT_FLOAT_EQ(b.top.get(), 40.0f);
    ASSERT_EQ(column(1)->selectedIndex(), 1);
    EXPECT_FLOAT_EQ(lineCentre(), rowCentre(1, 1).y);
}

TEST_F(BrowserNavigation, APresetThatFailsToLoadLeavesTheBrowserOpenWithoutAnUndoRecord) {
    pluginuitest::RecordingDelegate* delegate = this->delegate();
    PresetBrowser& b = browser();
    kit.openBrowser();
    // Listed, then spoilt on disk.
    kit.tree.write("Presets/lead.mkp", "not a preset");
    const int32_t undoBefore = kit.plugin.undoHistory->undoCount;
    kit.move(rowCentre(0, 2));
    kit.click(rowCentre(0, 2));
    ASSERT_EQ(delegate->messageBoxes.size(), 1u);
    EXPECT_EQ(delegate->messageBoxes[0].text.rfind("The preset file could not be opened.", 0), 0u);
    kit.pumpHeartbeat();
    EXPECT_EQ(kit.plugin.undoHistory->undoCount, undoBefore);
    kit.move(outside());
    kit.advance(400);
    EXPECT_TRUE(b.isOpen());
}

} // namespace
} // namespace browsertest
