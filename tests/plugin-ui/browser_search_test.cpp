// The browser's search and favourites filter with their messages, the
// unreadable-folder message, following the preset cache while it indexes
// and after it drops a record, the Paste button following the clipboard, the
// program-number option, and the writing back of details edits.
#include <filesystem>
#include <vector>

#include "browser_columns_fixture.h"
#include "framework/preset_plugin.h"
#include "gui/text.h"
#include "gui/timer.h"
#include "gui/user_interface.h"

namespace browsertest {
namespace {

using Row = PresetList::PresetListItem;
using widgettest::FakeTextEditor;

// Opens the browser over a small preset tree and checks its rows, selection, details pane and
// messages after simulated typing, clicks, cache events and edits. The helpers work on the
// browser's own controls, setting any state a listener may read before they notify the event by
// hand. Cache changes arrive in two steps, delivered events and then a refresh timer, so tests
// call followCache() before they look at the result. In chain(), each number is the selected row
// of one column, with -1 for no selection. The write-back tests compare the places an edit can
// reach: the preset file, the plugin's custom settings and the state changes reported to the host.
std::string textOf(gui::Label* label) { return label->text(0) ? label->text(0)->text.value : std::string(); }

// The tree: "Bass" (b1, b2), "Keys" ("Deep" (d1)), lead, pad; and a folder
// whose names carry a non-ASCII letter and brackets.
class BrowserSearch : public BrowserColumnsTest {
protected:
    BrowserSearch() {
        writeTree({"Bass/b1.mkp", "Bass/b2.mkp", "Keys/Deep/d1.mkp", "lead.mkp", "pad.mkp"}, "Ann", "warm");
        // The names are raw UTF-8 bytes. A hex escape runs on for as long as hex digits follow,
        // and the "n" after \xBC ends it here; a letter from a to f in its place would be
        // swallowed into the escape.
        writeTree({"Gr\xC3\xBCn [Live]/Tief [1].mkp"});
    }

    // Rows come back in display order, folders and presets alike, so a test can compare a whole
    // column at once. With no filter, column 0 reads Bass, Grün [Live], Keys, lead, pad.
    std::vector<std::string> names(int32_t c) {
        std::vector<std::string> out;
        for (const Row* row : column(c)->rows()) out.push_back(textOf(row->nameLabel()));
        return out;
    }
    FakeTextEditor* editorOf(gui::Label* label) { return dynamic_cast<FakeTextEditor*>(label->textEditor()); }
    // Types into the search field. It sits on the preset name's line, under
    // the top bar, so the test opens its editor directly.
    void search(const std::string& text) {
        // An editor left open by an earlier search is used again, and its text is replaced: "Tief"
        // typed after "d1" searches for "Tief" alone. The ASSERT below leaves only this helper, so
        // a calling test carries on after it fails.
        if (!browser().searchBox->isActive()) browser().searchBox->label->beginEdit(0);
        ASSERT_NE(editorOf(browser().searchBox->label), nullptr);
        editorOf(browser().searchBox->label)->type(text);
    }
    // A key the open search editor reports.
    void searchKey(int32_t code) {
        gui::TextEditor* e = browser().searchBox->label->textEditor();
        e->lastKey = code;
        // The handled mark is reset before the event, so an answer left from an earlier key cannot
        // pass for this one's.
        e->keyHandled.assign(false);
        e->keyEvent.notify(e);
    }
    void clickFavourites() {
        gui::ToggleButton* f = browser().favouritesButton;
        // The button is flipped before its event, as a real click would leave it, so two calls in
        // a row switch the filter off and on again.
        f->on.assign(!f->on.get());
        f->clickedEvent.notify(f);
    }
    void clearSearch() { browser().searchBox->clearButton->clickedEvent.notify(browser().searchBox->clearButton); }
    // Both conditions are needed: text that stays in a hidden label does not count as shown.
    bool messageShows(const std::string& text) {
        return browser().messageLabel->visible.get() && textOf(browser().messageLabel) == text;
    }
    // Cache events delivered, then the refresh timer's 100 ms.
    void followCache() {
        // The events have to come first, because they are what starts the timer; the 112 ms then
        // carry it past its 100 ms.
        BrowserKit::pumpEvents();
        kit.advance(112);
    }
};

TEST_F(BrowserSearch, TypingFiltersEveryColumnAndSelectsTheFirstMatchWithItsFoldersOpen) {
    kit.openBrowser();
    search("d1");
    PresetBrowser& b = browser();
    EXPECT_EQ(names(0), std::vector<std::string>{"Keys"});
    // One index per level: Keys is the only row left in column 0, Deep the only one in column 1
    // and d1 the only one in column 2.
    EXPECT_EQ(chain(), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(b.details->preset.get(), record("Keys/Deep/d1.mkp"));
    EXPECT_EQ(b.filterFlags.get(), PresetBrowser::FilterBySearch);
    EXPECT_FALSE(b.messageLabel->visible.get());

    // Names with brackets and a non-ASCII letter are searched like any other.
    search("Tief");
    EXPECT_EQ(names(0), std::vector<std::string>{"Gr\xC3\xBCn [Live]"});
    EXPECT_EQ(names(1), std::vector<std::string>{"Tief [1]"});
    EXPECT_EQ(b.details->preset.get(), record("Gr\xC3\xBCn [Live]/Tief [1].mkp"));

    search("zzz");
    EXPECT_TRUE(column(0)->rows().empty());
    EXPECT_TRUE(messageShows("No results matched your search term."));
    // The list starts below the message, so the two do not overlap; without a message the inset is
    // 0 again, as checked at the end.
    EXPECT_FLOAT_EQ(column(0)->topInset.get(), b.messageLabel->height.get() + 16);

    // Clearing ends the search: every folder is back, the message goes.
    clearSearch();
    EXPECT_EQ(b.filterFlags.get(), 0);
    EXPECT_EQ(names(0).size(), 5u);
    EXPECT_FALSE(b.messageLabel->visible.get());
    EXPECT_FLOAT_EQ(column(0)->topInset.get(), 0.0f);
}

TEST_F(BrowserSearch, DownInTheSearchFieldMovesIntoTheColumnsAndRightLoads) {
    kit.openBrowser();
    search("b");
    PresetBrowser& b = browser();
    // "b" leaves b1 and b2 under Bass, and the first match b1 is selected while the field still
    // has the keyboard.
    ASSERT_EQ(chain(), (std::vector<int32_t>{0, 0}));
    searchKey(gui::KeyDown);
    // The one key press does two things: it closes the editor and steps from b1 to b2. It does not
    // merely hand over the focus.
    EXPECT_EQ(chain(), (std::vector<int32_t>{0, 1}));
    EXPECT_FALSE(b.searchBox->isActive());
    EXPECT_EQ(b.searchBox->text, "b") << "the search stays in place";
    EXPECT_TRUE(kit.root->dispatchKey(gui::KeyUp, 0, 0)) << "the keys reach the column";
    EXPECT_EQ(chain(), (std::vector<int32_t>{0, 0}));

    // The field is inactive after the Down key, so this call opens a new editor. Right then loads
    // the selected first match straight from the field.
    search("b2");
    searchKey(gui::KeyRight);
    EXPECT_EQ(kit.plugin.presetState->presetPath.get(), kit.path("Bass\\b2.mkp"));
    EXPECT_FALSE(b.searchBox->isActive());
}

TEST_F(BrowserSearch, TheFavouritesFilterShowsFavouritesOrItsMessageEvenDuringASearch) {
    kit.openBrowser();
    PresetBrowser& b = browser();
    clickFavourites();
    EXPECT_EQ(b.filterFlags.get(), PresetBrowser::FilterFavorites);
    EXPECT_TRUE(messageShows("You don't seem to have added any favourites yet."));
    search("b");
    // "b" would match presets by name, but with no favourites at all the favourites message takes
    // precedence over the one about the search term.
    EXPECT_TRUE(messageShows("You don't seem to have added any favourites yet."));

    // A favourite added meanwhile: the columns rebuild, the details follow.
    clearSearch();
    kit.cache().addFavorite(*record("Bass/b2.mkp"));
    followCache();
    EXPECT_EQ(names(0), std::vector<std::string>{"Bass"});
    // Off and on again applies the filter afresh, which selects the first match. b2 is row 0 of
    // its column here, since b1 is filtered out, hence the chain 0, 0.
    clickFavourites();
    clickFavourites();
    ASSERT_EQ(b.filterFlags.get(), PresetBrowser::FilterFavorites);
    EXPECT_EQ(chain(), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(names(1), std::vector<std::string>{"b2"});
    EXPECT_EQ(b.details->preset.get(), record("Bass/b2.mkp"));
    EXPECT_TRUE(b.details->favoriteButton->on.get());
    EXPECT_FALSE(b.messageLabel->visible.get());

    // The details pane has to follow the cache too: its favourite button goes off without a click.
    kit.cache().removeFavorite(*record("Bass/b2.mkp"));
    followCache();
    EXPECT_FALSE(b.details->favoriteButton->on.get());
}

TEST_F(BrowserSearch, AnUnreadablePresetFolderShowsItsPathAndTheSupportAddress) {
    const std::string missing = kit.tree.path("Gone\\");
    // The folder is changed and scanned before the browser opens, so the message is already due on
    // the first display.
    kit.manager()->setFolder(missing);
    kit.rescan();
    kit.openBrowser();
    EXPECT_EQ(browser().rootFolder, missing);
    EXPECT_TRUE(column(0)->rows().empty());
    EXPECT_TRUE(messageShows("Unable to read presets from your preset folder: \"" + missing +
                             "\". \n\nPlease check file permissions or e-mail us at info@marrowick.example."));
}

TEST_F(BrowserSearch, AScanWhileOpenDimsTheBrowserAndItsEndRestoresAndRereadsIt) {
    kit.openBrowser();
    PresetBrowser& b = browser();
    // The file is on disk before the scan starts, yet the list must stay at five rows until the
    // scan has ended.
    kit.writePreset("new.mkp");
    kit.startScan();
    followCache();
    EXPECT_TRUE(b.indexingShown);
    EXPECT_FALSE(b.searchBox->searchEnabled.get());
    for (gui::Control* c : std::vector<gui::Control*>{b.copyButton, b.pasteButton, b.saveAsButton, column(0)}) {
        EXPECT_EQ(c->opacity.get(), 56);
        // The point is the control's own centre, where it would normally be hit: a dimmed control
        // must also stop taking the mouse.
        EXPECT_FALSE(c->hitsAt(gui::Point(c->width.get() / 2, c->height.get() / 2)));
    }
    EXPECT_FALSE(b.messageLabel->visible.get());
    // The 400 ms let the label's fade finish; the same wait after the scan covers the way back.
    kit.advance(400);
    EXPECT_EQ(b.indexingLabel->opacity.get(), 255);
    EXPECT_EQ(names(0).size(), 5u) << "the new preset is not read while indexing";

    kit.completeScan();
    followCache();
    EXPECT_FALSE(b.indexingShown);
    EXPECT_TRUE(b.searchBox->searchEnabled.get());
    kit.advance(400);
    // Paste is left out, unlike in the loop above: with no preset on the clipboard it stays dimmed
    // at 56 even when the browser is not indexing.
    for (gui::Control* c : std::vector<gui::Control*>{b.copyButton, b.saveAsButton, column(0)})
        EXPECT_EQ(c->opacity.get(), 255);
    EXPECT_EQ(b.indexingLabel->opacity.get(), 0);
    EXPECT_EQ(names(0), (std::vector<std::string>{"Bass", "Gr\xC3\xBCn [Live]", "Keys", "lead", "new", "pad"}));
}

TEST_F(BrowserSearch, CacheEventsAfterClosingLeaveTheRefreshTimerStopped) {
    kit.openBrowser();
    browser().close();
    kit.advance(400);
    kit.startScan();
    // No time is advanced from here to the check, so a timer started by one of these events would
    // not have had its 100 ms to run out.
    BrowserKit::pumpEvents();
    kit.completeScan();
    EXPECT_FALSE(browser().refreshTimer->running.get());
}

TEST_F(BrowserSearch, APresetDeletedOnDiskIsNeitherShownNorSelectedAfterTheScan) {
    makeCurrent("lead.mkp");
    kit.openBrowser();
    PresetBrowser& b = browser();
    // Makes sure the preset was selected to begin with; otherwise the null checks after the scan
    // would prove nothing.
    ASSERT_EQ(b.selectedPreset.get(), record("lead.mkp"));
    std::filesystem::remove(kit.tree.native / "Presets" / "lead.mkp");
    kit.rescan();
    followCache();
    EXPECT_EQ(record("lead.mkp"), nullptr);
    EXPECT_EQ(b.selectedPreset.get(), nullptr);
    EXPECT_EQ(b.details->preset.get(), nullptr);
    // Only the root column remains, with nothing selected in it; the selection does not jump to a
    // neighbouring row.
    EXPECT_EQ(chain(), std::vector<int32_t>{-1});
    EXPECT_EQ(names(0), (std::vector<std::string>{"Bass", "Gr\xC3\xBCn [Live]", "Keys", "pad"}));
}

TEST_F(BrowserSearch, PasteFollowsTheClipboardAndProgramNumbersFollowTheOption) {
    kit.openBrowser();
    PresetBrowser& b = browser();
    EXPECT_EQ(b.pasteButton->opacity.get(), 56);
    EXPECT_FALSE(b.pasteButton->enabled.get());
    editor.copyPresetToClipboard();
    // The test raises the change event itself after each change of the clipboard. Plain text, as
    // set below, must disable the button again just as an empty clipboard does.
    kit.window->clipboardChanged.notify(kit.window);
    EXPECT_TRUE(b.pasteButton->enabled.get());
    EXPECT_EQ(b.pasteButton->opacity.get(), 255);
    delegate()->clipboard = "some text";
    kit.window->clipboardChanged.notify(kit.window);
    EXPECT_FALSE(b.pasteButton->enabled.get());

    // These settings are shared by the whole process, so the option has to be switched off again
    // at the end or later tests would start with program numbers on.
    GenericPlugin::SharedSettings& shared = *GenericPlugin::processWide().sharedSettings;
    shared.enableMidiProgramChanges.assign(true);
    editor.midiProgramChangesToggled.notify(&editor);
    // Row 3 is "lead", the first preset after the three folders Bass, Grün [Live] and Keys.
    EXPECT_TRUE(column(0)->rows()[3]->programLabel()->visible.get());
    shared.enableMidiProgramChanges.assign(false);
    editor.midiProgramChangesToggled.notify(&editor);
    EXPECT_FALSE(column(0)->rows()[3]->programLabel()->visible.get());
}

TEST_F(BrowserSearch, RevealingAPresetBehindBracketsAndANonAsciiName) {
    makeCurrent("Gr\xC3\xBCn [Live]/Tief [1].mkp");
    kit.openBrowser();
    // The folder is row 1 of the root, after Bass, and the preset is row 0 inside it.
    EXPECT_EQ(chain(), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(browser().selectedPreset.get(), record("Gr\xC3\xBCn [Live]/Tief [1].mkp"));
}

// ---------------------------------------------------------------- write-back

class BrowserWriteBack : public BrowserSearch {
protected:
    // Takes the way a user does: open the label's editor, type, press Enter. The heartbeat is
    // pumped before returning, so callers can check the file, the settings and any message box at
    // once.
    void editAuthor(const std::string& text) {
        PresetDetails* d = browser().details;
        d->authorLabel->beginEdit(0);
        ASSERT_NE(editorOf(d->authorLabel), nullptr);
        editorOf(d->authorLabel)->type(text);
        editorOf(d->authorLabel)->pressEnter();
        kit.pumpHeartbeat();
    }
    PresetInfo onDisk(const std::string& relative) {
        // A fresh object reads the file itself, so the result does not depend on the cached
        // record, which could hold an edit that never reached the disk.
        PresetInfo info(kit.path(relative));
        EXPECT_TRUE(info.readMetadata());
        return info;
    }
    std::string setting(const char* key) {
        const CustomSettings& s = kit.plugin.customSettings();
        const auto found = s.find(key);
        // A missing key and an empty value both come back as an empty string.
        return found == s.end() ? std::string() : found->second;
    }
    int32_t metadataChanges() {
        const std::vector<int32_t>& c = kit.plugin.host.stateChanges;
        // Only entries equal to 1 count, so other reported changes do not disturb the result.
        // Tests compare it with a count taken after opening, because loading may have added
        // entries already.
        return int32_t(std::count(c.begin(), c.end(), 1));
    }
};

TEST_F(BrowserWriteBack, AnAuthorEditOfTheLoadedPresetGoesIntoItsFileAndThePluginsState) {
    makeCurrent("lead.mkp");
    kit.openBrowser();
    const int32_t before = metadataChanges();
    editAuthor("Bo");
    EXPECT_EQ(onDisk("lead.mkp").author, "Bo");
    // The description was not edited, so it has to survive the rewriting of the file.
    EXPECT_EQ(onDisk("lead.mkp").description, "warm");
    EXPECT_EQ(setting("AUTHOR"), "Bo");
    EXPECT_EQ(metadataChanges(), before + 1);
    // The refresh that follows keeps the preset in the pane.
    followCache();
    EXPECT_EQ(browser().details->preset.get(), record("lead.mkp"));
    EXPECT_EQ(record("lead.mkp")->author, "Bo");
}

TEST_F(BrowserWriteBack, EachFieldGoesToItsOwnSetting) {
    makeCurrent("pad.mkp");
    kit.openBrowser();
    PresetDetails* d = browser().details;
    PresetInfo* pad = record("pad.mkp");
    struct Case {
        PresetMetadataKey field;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {PresetMetadataDescription, "DESCRIPTION", "Dark and wide"},
        {PresetMetadataTags, "TAGS", "Pad,Wide"},
    };
    // Both values are put into the record before either event is sent. Each pass of the loop then
    // checks the setting of its own field, and the file is read once after both.
    pad->description = "Dark and wide";
    pad->tags = {"Pad", "Wide"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // What the pane does after a committed edit: record, field, event.
        d->changedField = c.field;
        d->editedEvent.notify(d);
        EXPECT_EQ(setting(c.key), c.value);
    }
    EXPECT_EQ(onDisk("pad.mkp").description, "Dark and wide");
    EXPECT_EQ(onDisk("pad.mkp").tags, (std::vector<std::string>{"Pad", "Wide"}));
    EXPECT_EQ(setting("AUTHOR"), "Ann") << "as the preset was loaded";
}

TEST_F(BrowserWriteBack, EditingAnotherPresetChangesOnlyItsFileAndItStaysShown) {
    makeCurrent("lead.mkp");
    kit.openBrowser();
    const int32_t before = metadataChanges();
    // Bass opens; b1 goes into the details pane.
    kit.move(rowCentre(0, 0));
    // Resting on the folder row opens it, and the wait gives column 1 time to appear before the
    // pointer moves there. Hovering does not load anything, so lead stays the plugin's preset.
    kit.advance(600);
    kit.move(rowCentre(1, 0));
    kit.advance(200);
    ASSERT_EQ(browser().details->preset.get(), record("Bass/b1.mkp"));
    editAuthor("Cy");
    EXPECT_EQ(onDisk("Bass/b1.mkp").author, "Cy");
    EXPECT_EQ(onDisk("lead.mkp").author, "Ann");
    // The plugin's settings describe the loaded preset, so an edit to a different one must neither
    // change them nor report a change to the host.
    EXPECT_EQ(setting("AUTHOR"), "Ann");
    EXPECT_EQ(metadataChanges(), before);
    followCache();
    EXPECT_EQ(browser().details->preset.get(), record("Bass/b1.mkp"));
}

TEST_F(BrowserWriteBack, AFailedWriteIsReportedAndLeavesThePluginsStateAlone) {
    makeCurrent("lead.mkp");
    kit.openBrowser();
    const int32_t before = metadataChanges();
    // Still listed, but its file is gone: no rewrite can succeed.
    std::filesystem::remove(kit.tree.native / "Presets" / "lead.mkp");
    editAuthor("Bo");
    // An ASSERT, because the next check reads element 0, which exists only if a message box was
    // shown.
    ASSERT_EQ(delegate()->messageBoxes.size(), 1u);
    EXPECT_EQ(delegate()->messageBoxes[0].text,
              "An error occurred while saving the preset. Please check that the preset file is writable: " +
                  kit.path("lead.mkp"));
    // The settings keep the loaded author and the host hears of no change, so the plugin's state
    // does not claim an edit that the file never received.
    EXPECT_EQ(setting("AUTHOR"), "Ann");
    EXPECT_EQ(metadataChanges(), before);
}

} // namespace
} // namespace browsertest
