// The preset list's rows: a folder's subfolders, presets and extra entries,
// the filters and their match counts, search results, reused rows, the
// current preset's mark and records that vanish from the cache.
#include "plugin-ui/preset-browser/preset_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "gui/text.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/shapes.h"
#include "preset_browser_fixture.h"

namespace presetbrowsertest {
namespace {

using Row = PresetList::PresetListItem;

std::string labelText(gui::Label* label) { return label->text(0) ? label->text(0)->text.value : std::string(); }

// "name" for preset rows, "name/count" for folder rows with a count,
// "name/" for folder rows without.
std::vector<std::string> shownRows(const PresetList& list) {
    std::vector<std::string> out;
    for (const Row* row : list.rows()) {
        std::string s = labelText(row->nameLabel());
        if (row->kind() == Row::FolderRow)
            s += "/" + (row->matchCount >= 0 ? std::to_string(row->matchCount) : std::string());
        out.push_back(s);
    }
    return out;
}

class PresetListContentTest : public PresetBrowserFixture {
protected:
    PresetList* makeList(const std::string& folder, PresetCache* c = nullptr) {
        auto* list = new PresetList(kit.ui.get(), c ? c : &cache, folder, kit.animator.get());
        return kit.place(list, gui::Rect(0, 0, 156, 300));
    }
    // Folder "A": subfolders "b" and "_1 C" (with "D" below it), presets
    // "p2" and "P1"; a second root "Other" with one preset.
    void writeFolderA() {
        for (const char* file : {"A/p2.mkp", "A/P1.mkp", "A/b/b1.mkp", "A/_1 C/c1.mkp", "A/_1 C/c2.mkp",
                                 "A/_1 C/D/d1.mkp", "Other/o1.mkp"})
            writePreset(file);
        scan();
    }
};

TEST_F(PresetListContentTest, AFolderListsSubfoldersThenPresetsThenExtraEntries) {
    writeFolderA();
    PresetList* list = makeList(preset("A"));
    // Sort number first ("_1 C" shows as "C"), then names without letter case.
    EXPECT_EQ(shownRows(*list), (std::vector<std::string>{"C/", "b/", "P1", "p2"}));
    EXPECT_EQ(list->rowsBeforeExtras(), 4);

    PresetSubfolder other(preset("Other"));
    other.displayName = "Other";
    list->extraEntries.push_back(other);
    list->rebuild();
    ASSERT_EQ(shownRows(*list), (std::vector<std::string>{"C/", "b/", "P1", "p2", "Other/"}));
    EXPECT_TRUE(list->rows()[4]->isExtraEntry.value);
    EXPECT_EQ(list->rowsBeforeExtras(), 4);
    // The row above the extra entries is 22 + 8 high; the bar follows its rows.
    EXPECT_FLOAT_EQ(list->rows()[3]->local().height(), 30.0f);
    EXPECT_FLOAT_EQ(list->rows()[2]->local().height(), 22.0f);
    EXPECT_FLOAT_EQ(list->rows()[4]->bounds.value.top, 4 * 22.0f + 8.0f);
    EXPECT_FLOAT_EQ(list->rowBar()->local().height(), 5 * 22.0f + 8.0f);

    // Rows by exact path: folder rows as the folder joined with the name,
    // extra entries by their full path, presets by their file.
    EXPECT_EQ(list->rowIndexOfPath(preset("A\\_1 C")), 0);
    EXPECT_EQ(list->rowIndexOfPath(preset("A\\b")), 1);
    EXPECT_EQ(list->rowIndexOfPath(preset("A\\p2.mkp")), 3);
    EXPECT_EQ(list->rowIndexOfPath(preset("Other")), 4);
    EXPECT_EQ(list->rowIndexOfPath(preset("A\\b\\")), -1);
    EXPECT_EQ(list->rowIndexOfPath(preset("A\\P2.mkp")), -1);

    // The current preset marks its own row, or the folder row holding it.
    list->currentPreset.assign(record("A/_1 C/D/d1.mkp"));
    EXPECT_EQ(list->currentRowIndex(), 0);
    list->currentPreset.assign(record("Other/o1.mkp"));
    EXPECT_EQ(list->currentRowIndex(), 4);
    list->currentPreset.assign(record("A/P1.mkp"));
    EXPECT_EQ(list->currentRowIndex(), 2);
    EXPECT_TRUE(list->currentPresetBar()->visible.value);
    EXPECT_FLOAT_EQ(list->currentPresetBar()->bounds.value.top, 44.0f);
    list->currentPreset.assign(nullptr);
    EXPECT_EQ(list->currentRowIndex(), -1);
    EXPECT_FALSE(list->currentPresetBar()->visible.value);
}

TEST_F(PresetListContentTest, FiltersShowMatchesWithCountsPerSubfolder) {
    writeFolderA();
    for (const char* favourite : {"A/p2.mkp", "A/_1 C/c1.mkp", "A/_1 C/D/d1.mkp"})
        cache.addFavorite(*record(favourite));
    PresetList* list = makeList(preset("A"));

    struct Case {
        int32_t flags;
        const char* text;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        // A favourite in D below C counts once, for C; b has none.
        {2, "", {"C/2", "p2"}},
        {1, "", {"C/", "b/", "P1", "p2"}},
        {3, "", {"C/2", "p2"}},
        // c2 matches by its folder's name "_1 C".
        {1, "1", {"C/3", "b/1", "P1"}},
        {3, "1", {"C/2"}},
        {1, "2", {"C/1", "p2"}},
        {1, "nothing", {}},
    };
    for (const Case& c : cases) {
        list->filterFlags.assign(c.flags);
        list->setSearchText(c.text);
        EXPECT_EQ(shownRows(*list), c.rows) << "flags " << c.flags << " text \"" << c.text << "\"";
    }

    // Search results list every match below every root, as preset rows.
    list->filterFlags.assign(0);
    list->setSearchText("1");
    list->contentSource.assign(PresetList::SearchResults);
    std::vector<std::string> found = shownRows(*list);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"P1", "b1", "c1", "c2", "d1", "o1"}));
}

TEST_F(PresetListContentTest, FilteredPresetsDoNotFollowTheCachesOrder) {
    // Two caches that learn the same presets in opposite orders hand out
    // their matches in opposite orders. (Paths of their own: the folder is
    // searched too, and no letter of the search may be in it.)
    const std::vector<std::string> names{"Kick", "bass", "Arp", "lead", "Chord"};
    PresetCache forward(""), backward("");
    for (std::size_t i = 0; i < names.size(); ++i) {
        forward.addPreset(new PresetInfo("X:\\F\\" + names[i] + ".mkp"));
        backward.addPreset(new PresetInfo("X:\\F\\" + names[names.size() - 1 - i] + ".mkp"));
    }
    ASSERT_NE(forward.search("a", {}).front()->name, backward.search("a", {}).front()->name);
    std::vector<std::vector<std::string>> shown;
    for (PresetCache* c : {&forward, &backward}) {
        PresetList* list = makeList("X:\\F", c);
        list->filterFlags.assign(PresetList::FilterBySearch);
        list->setSearchText("a");
        shown.push_back(shownRows(*list));
        delete list;
    }
    EXPECT_EQ(shown[0], (std::vector<std::string>{"Arp", "bass", "lead"}));
    EXPECT_EQ(shown[1], shown[0]);
}

TEST_F(PresetListContentTest, RowsAreReusedAndTheBarLaysOutOncePerRebuild) {
    // n00..n11; the first five also carry the author "five".
    PresetCache numbered("");
    for (int i = 0; i < 12; ++i) {
        auto* p = new PresetInfo("X:\\N\\n" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".mkp");
        if (i < 5) p->author = "five";
        numbered.addPreset(p);
    }
    PresetList* list = makeList("X:\\N", &numbered);
    list->contentSource.assign(PresetList::SearchResults);
    list->setSearchText("n0");
    ASSERT_EQ(list->rows().size(), 10u);
    const std::vector<Row*> ten = list->rows();
    int layouts = 0;
    list->rowBar()->laidOut.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++layouts; }));

    list->setSearchText("n");
    ASSERT_EQ(list->rows().size(), 12u);
    EXPECT_TRUE(std::equal(ten.begin(), ten.end(), list->rows().begin())) << "the ten rows stay";
    EXPECT_EQ(layouts, 1);
    EXPECT_EQ(list->rowBar()->childList().size(), 12u);
    EXPECT_FLOAT_EQ(list->rowBar()->local().height(), 12 * 22.0f);

    list->setSearchText("five");
    ASSERT_EQ(list->rows().size(), 5u);
    EXPECT_TRUE(std::equal(list->rows().begin(), list->rows().end(), ten.begin()));
    EXPECT_EQ(layouts, 2);
    EXPECT_EQ(list->rowBar()->childList().size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list->rows()[std::size_t(i)]->index(), i);

    // Program numbers: "-1/-1" for a preset without, left of the name.
    list->viewOptions.assign(PresetList::WithProgramNumbers);
    Row* row = list->rows()[0];
    EXPECT_EQ(labelText(row->programLabel()), "-1/-1");
    EXPECT_TRUE(row->programLabel()->visible.value);
    EXPECT_FLOAT_EQ(row->nameLabel()->bounds.value.left, 4.0f + 36.0f);
    row->preset()->setProgramNumber(2, 15);
    list->rebuild();
    EXPECT_EQ(labelText(row->programLabel()), "2/15");
    list->viewOptions.assign(PresetList::NamesOnly);
    EXPECT_FALSE(row->programLabel()->visible.value);
    EXPECT_FLOAT_EQ(row->nameLabel()->bounds.value.left, 4.0f);
}

TEST_F(PresetListContentTest, OddSearchTextsFilterWithoutFault) {
    const std::string upperU = "\xC3\x9C", lowerU = "\xC3\xBC"; // U with diaeresis
    writePreset("A/" + upperU + "ber Bass.mkp");
    writePreset("A/pad.mkp");
    scan();
    PresetList* list = makeList(preset("A"));
    list->filterFlags.assign(PresetList::FilterBySearch);
    std::string manyWords;
    for (int i = 0; i < 70; ++i) manyWords += "pa ";
    struct Case {
        std::string text;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {std::string(10000, 'p'), {}},
        {manyWords, {"pad"}},
        {"   ", {}}, // a text without words matches nothing
        {upperU + "ber", {upperU + "ber Bass"}},
        {lowerU + "ber", {}}, // only a to z ignore their case
    };
    for (const Case& c : cases) {
        list->setSearchText(c.text);
        EXPECT_EQ(shownRows(*list), c.rows) << c.text.substr(0, 20);
        list->contentSource.assign(PresetList::SearchResults);
        EXPECT_EQ(shownRows(*list), c.rows) << "search results for " << c.text.substr(0, 20);
        list->contentSource.assign(PresetList::FolderContents);
    }
}

TEST_F(PresetListContentTest, NewContentClearsTheSelectionOnce) {
    writeFolderA();
    PresetList* list = makeList(preset("A"));
    EventCount changes(list->selectionChangedEvent);
    list->setFolder(preset("A"));
    list->setSearchText("");
    EXPECT_EQ(changes.count, 0) << "the same folder and text change nothing";

    kit.move({20, 50});
    kit.clock.advance(200);
    ASSERT_EQ(list->selectedIndex(), 2);
    changes.count = 0;
    list->setFolder(preset("A\\_1 C"));
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(list->selectedIndex(), -1);
    EXPECT_EQ(list->previousSelectedIndex(), -2);
    EXPECT_EQ(shownRows(*list), (std::vector<std::string>{"D/", "c1", "c2"}));
    list->setSearchText("c");
    EXPECT_EQ(changes.count, 1) << "nothing was selected";
}

TEST_F(PresetListContentTest, AnIncompleteScanGivesNoRows) {
    writeFolderA();
    PresetManager manager(root(), ".mkp", &cache);
    manager.setFolder(root());
    PresetList* list;
    {
        // The scan cannot finish while the cache is locked here.
        ScopedLock hold(cache);
        manager.rescanCache();
        ASSERT_EQ(cache.scanState(), PresetCache::Scanning);
        list = makeList(preset("A"));
        EXPECT_TRUE(list->rows().empty());
        list->filterFlags.assign(PresetList::FilterFavorites);
        EXPECT_TRUE(list->rows().empty());
    }
    ASSERT_TRUE(presettest::waitForScan(cache));
    list->filterFlags.assign(0);
    EXPECT_EQ(list->rows().size(), 4u);
}

TEST_F(PresetListContentTest, APresetDeletedOnDiskStaysReadableUntilTheNextRebuild) {
    writeFolderA();
    PresetList* list = makeList(preset("A"));
    Row* p1 = list->rows()[2];
    ASSERT_EQ(p1->preset()->name, "P1");
    std::filesystem::remove(tree.native / "Presets" / "A" / "P1.mkp");
    scan();
    ASSERT_EQ(cache.findPreset(preset("A\\P1.mkp")), nullptr);
    EXPECT_EQ(p1->preset()->name, "P1") << "the row's record is still readable";
    EXPECT_EQ(list->rowIndexOfPath(preset("A\\P1.mkp")), 2);
    list->rebuild();
    EXPECT_EQ(shownRows(*list), (std::vector<std::string>{"C/", "b/", "p2"}));
}

} // namespace
} // namespace presetbrowsertest
