#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/files.h"
#include "engine/tarn_settings.h"
#include "framework/preset_folder.h"
#include "gui/menu_model.h"
#include "gui/widgets/toggle_button.h"
#include "instance_list_fixture.h"
#include "plugin-ui/instance-hosting/generic_plugin_instance_interface.h"
#include "plugin-ui/instance-hosting/instance_interface_proxy.h"
#include "plugin-ui/interface_fixture.h"
#include "reader_test_support.h"
#include "widgets/kit_fakes.h"

using listtest::InstanceListFixture;

namespace {

// The list with the own row "Lead" (row 0) and five tracks, "Kick" (row 1)
// to "Keys" (row 5), on a window tall enough to show every row, and the
// pinned-set folder moved to a fresh folder.
class PinsListFixture : public InstanceListFixture {
public:
    static constexpr const char* kNames[] = {"Kick", "Snare", "Bass", "Pad", "Keys"};

    PinsListFixture() : InstanceListFixture(950.0f, 1000.0f) {
        sets = TarnPlugin::pinnedSetsManager();
        savedSetsFolder = sets->path;
        sets->setFolder(folder.path.string() + "/");
        int32_t k = 1;
        for (const char* name : kNames) addOther(name, {name, {k++}, 0});
        open();
    }
    ~PinsListFixture() { sets->setFolder(savedSetsFolder); }

    TarnInstanceList::Item* row(int32_t i) { return list().items[std::size_t(i)]; }
    // A real click on row i's pin toggle.
    void clickPin(int32_t i, int32_t flags = 0) {
        gui::ToggleButton* t = row(i)->pinToggle;
        click(t->rootOffset() + gui::Point(t->width.get() / 2, t->height.get() / 2), flags);
    }
    // Indices of the filled rows whose toggle is on.
    std::vector<int32_t> pinnedRows() {
        std::vector<int32_t> r;
        for (TarnInstanceList::Item* item : list().items)
            if (!item->instances.empty() && item->pinned.get()) r.push_back(item->index);
        return r;
    }
    std::vector<int32_t> ids(std::initializer_list<int32_t> rows) {
        std::vector<int32_t> r;
        for (int32_t i : rows) r.push_back(TarnInstanceList::pinIdentity(row(i)));
        return r;
    }
    std::vector<int32_t> order() { return {list().pinOrder.begin(), list().pinOrder.end()}; }
    // pinnedIds, as the identities of the rows that show a pin.
    std::vector<int32_t> idsOfPinnedRows() {
        std::vector<int32_t> r;
        for (int32_t i : pinnedRows()) r.push_back(TarnInstanceList::pinIdentity(row(i)));
        std::sort(r.begin(), r.end());
        return r;
    }
    std::vector<int32_t> pinnedIdList() { return {list().pinnedIds.begin(), list().pinnedIds.end()}; }
    pluginuitest::RecordingDelegate& platform() {
        return *static_cast<pluginuitest::RecordingDelegate*>(window->platformDelegate);
    }
    widgettest::ScriptedPopupMenu& menu() { return *static_cast<widgettest::ScriptedPopupMenu*>(list().optionsMenu); }
    // Opens the options menu and chooses the entry at `choice` (none when empty).
    void openMenu(std::vector<int32_t> choice = {}) {
        menu().choice = std::move(choice);
        menu().show(gui::Rect(0, 0, 10, 10));
    }
    std::string setPath(const std::string& name) { return (folder.path / name).string(); }

    readertest::TempFolder folder;
    PresetManager* sets = nullptr;
    std::string savedSetsFolder;
};

std::string pinsFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(InstanceListPins, ClicksOnPinTogglesPinSingleRowsRangesAndOneRowAlone) {
    constexpr int32_t S = gui::ModShift, A = gui::ModAlt;
    const struct {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> clicks; // row, modifiers
        std::vector<int32_t> pinned;                     // rows, in row order
        std::vector<int32_t> order;                      // rows, in pin order
    } cases[] = {
        {"plain clicks", {{3, 0}, {1, 0}}, {1, 3}, {3, 1}},
        {"Shift after a click pins the range", {{2, 0}, {5, S}}, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {"Shift upwards", {{5, 0}, {2, S}}, {2, 3, 4, 5}, {5, 2, 3, 4}},
        {"Shift without an earlier click", {{4, S}}, {4}, {4}},
        {"a plain click on a pinned row unpins it", {{2, 0}, {3, 0}, {2, 0}}, {3}, {3}},
        {"Alt pins the row alone", {{1, 0}, {3, 0}, {2, A}}, {2}, {2}},
        {"Alt on a pinned row keeps it pinned alone", {{2, 0}, {4, 0}, {2, A}}, {2}, {2}},
    };
    for (const auto& c : cases) {
        PinsListFixture f;
        for (const auto& [r, flags] : c.clicks) f.clickPin(r, flags);
        std::vector<int32_t> order;
        for (int32_t r : c.order) order.push_back(TarnInstanceList::pinIdentity(f.row(r)));
        EXPECT_EQ(f.pinnedRows(), c.pinned) << c.what;
        EXPECT_EQ(f.order(), order) << c.what;
        EXPECT_EQ(f.pinnedIdList(), f.idsOfPinnedRows()) << c.what;
        EXPECT_TRUE(f.list().filterPinnedToggle->enabled.get()) << c.what;
    }
}

TEST(InstanceListPins, PinSimilarColorsIsOfferedWhereMoreThanOneInstanceHasTheColour) {
    InstanceListFixture f;
    // Two instances of one colour on one track, one alone in another colour.
    f.addTarn("Kick", {"Drums", {1}, 0, 0xFF3060C0});
    f.addTarn("Snare", {"Drums", {1}, 0, 0xFF3060C0});
    f.addTarn("Bass", {"Bass", {2}, 0, 0xFF30C060});
    f.addTarn("Pad", {"Pad", {3}, 0, 0xFF30C060 & 0xFFFFFF});
    f.open();
    TarnInstanceList& l = f.list();
    auto entries = [](TarnInstanceList::Item* r) {
        auto* shown = dynamic_cast<GenericPluginInstanceInterface*>(r->proxies.at(0)->hosted);
        return shown ? shown->instanceMenuActions : std::vector<InstanceMenuAction>{};
    };
    ASSERT_EQ(l.items[1]->instances.size(), 2u);
    EXPECT_TRUE(entries(l.items[2]).empty()); // Bass: its colour once (Pad has none)
    EXPECT_TRUE(entries(l.items[3]).empty());
    const std::vector<InstanceMenuAction> drums = entries(l.items[1]);
    ASSERT_EQ(drums.size(), 1u);
    EXPECT_STREQ(drums[0].text, "Pin Similar Colors");
    l.pinItem(l.items[3], 0);
    drums[0].target->callback(drums[0].context);
    EXPECT_TRUE(l.items[1]->pinned.get());
    EXPECT_FALSE(l.items[3]->pinned.get());
    EXPECT_EQ(l.pinnedIds, (std::set<int32_t>{TarnInstanceList::pinIdentity(l.items[1])}));
}

TEST(InstanceListPins, UnpinningAnUnpinnedRowLeavesPinsAndFilterAlone) {
    PinsListFixture f;
    TarnInstanceList& l = f.list();
    f.clickPin(1);
    f.clickPin(4);
    // A row marked hidden by hand: only a pass of the filter would show it again.
    f.row(3)->hiddenByFilter.assign(true);
    l.unpinItem(f.row(3));
    EXPECT_EQ(f.order(), f.ids({1, 4}));
    EXPECT_EQ(f.pinnedRows(), (std::vector<int32_t>{1, 4}));
    EXPECT_TRUE(f.row(3)->hiddenByFilter.get());
    // Unpinning a pinned row does pass the filter again.
    l.unpinItem(f.row(1));
    EXPECT_EQ(f.order(), f.ids({4}));
    EXPECT_FALSE(f.row(3)->hiddenByFilter.get());
}

TEST(InstanceListPins, RemovingTheLastPinSwitchesFilterPinnedOff) {
    PinsListFixture f;
    TarnInstanceList& l = f.list();
    EXPECT_FALSE(l.filterPinnedToggle->enabled.get());
    f.clickPin(2);
    f.clickPin(3);
    l.filterPinnedToggle->on.assign(true);
    auto shown = [&] {
        std::vector<int32_t> r;
        for (TarnInstanceList::Item* item : l.items)
            if (!item->instances.empty() && !item->hiddenByFilter.get()) r.push_back(item->index);
        return r;
    };
    EXPECT_EQ(shown(), (std::vector<int32_t>{2, 3}));
    f.clickPin(2);
    EXPECT_TRUE(l.filterPinnedToggle->on.get());
    EXPECT_EQ(shown(), (std::vector<int32_t>{3}));
    f.clickPin(3);
    EXPECT_FALSE(l.filterPinnedToggle->on.get());
    EXPECT_FALSE(l.filterPinnedToggle->enabled.get());
    EXPECT_EQ(l.filterFlags & 2, 0);
    EXPECT_EQ(shown(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(InstanceListPins, PinOrderKeepsThePinsThatARebuildLeaves) {
    PinsListFixture f;
    TarnInstanceList& l = f.list();
    f.clickPin(4);
    f.clickPin(1);
    f.clickPin(5);
    f.clickPin(2);
    const std::vector<int32_t> before = f.order();
    ASSERT_EQ(before, f.ids({4, 1, 5, 2}));
    // "Kick" (row 1) leaves the session; the editor's check rebuilds the rows.
    f.removeOther(*f.others[0]);
    f.advance(1000);
    ASSERT_EQ(f.rows().size(), 5u);
    EXPECT_EQ(f.order(), (std::vector<int32_t>{before[0], before[2], before[3]}));
    EXPECT_EQ(f.pinnedIdList(), f.idsOfPinnedRows());
    EXPECT_EQ(f.pinnedRows(), (std::vector<int32_t>{1, 3, 4})); // Snare, Pad, Keys
    EXPECT_EQ(l.lastPinClickIndex, -1);
}

TEST(InstanceListPins, SavingWritesTheNamesOfPinnedRowsInRowOrderWithCrLf) {
    PinsListFixture f;
    // A track without a name: an empty line would end the set early.
    f.addOther("", {"", {6}, 0});
    f.advance(1000);
    TarnInstanceList& l = f.list();
    ASSERT_TRUE(f.row(6)->labelText().empty());
    f.clickPin(6);
    ASSERT_TRUE(f.list().isPinned(f.row(6)));
    f.clickPin(2); // Snare before Kick: the file follows the rows, not the pins
    f.clickPin(1);
    const std::string path = f.setPath("Drums.pinset");
    l.savePinnedSet(path);
    const std::string expected{0x4B, 0x69, 0x63, 0x6B, 0x0D, 0x0A, 0x53, 0x6E, 0x61, 0x72, 0x65, 0x0D, 0x0A};
    EXPECT_EQ(pinsFileBytes(path), expected);

    // Saving again over it replaces the whole file.
    f.clickPin(1);
    l.savePinnedSet(path);
    EXPECT_EQ(pinsFileBytes(path), "Snare\r\n");

    // A file that cannot be created: nothing written, nothing said.
    const std::string unwritable = f.setPath("missing") + "/Set.pinset";
    l.savePinnedSet(unwritable);
    EXPECT_FALSE(std::filesystem::exists(unwritable));
    EXPECT_TRUE(f.platform().messageBoxes.empty());
}

TEST(InstanceListPins, TheSaveDialogAsksForAPinsetInTheSetsFolderAndHandsTheFrameItsDialogBack) {
    PinsListFixture f;
    TarnInstanceList& l = f.list();
    f.clickPin(3);
    l.showSavePinnedSetDialog();
    pluginuitest::FakeSaveDialog* d = f.platform().lastDialog;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->shows, (std::vector<bool>{true}));
    EXPECT_EQ(d->filter.get(), "Pinned Set (*.pinset)|*.pinset|Any File (*.*)|*.*");
    EXPECT_EQ(d->defaultExtension.get(), "pinset");
    EXPECT_EQ(d->folder.get(), f.sets->path);

    // Cancelled: nothing written. Chosen: the set is written there.
    d->answer = std::make_unique<pluginuitest::FakeSaveDialog::Answer>(
        pluginuitest::FakeSaveDialog::Answer{false, f.setPath("Cancelled.pinset")});
    l.showSavePinnedSetDialog();
    EXPECT_FALSE(std::filesystem::exists(f.setPath("Cancelled.pinset")));
    d->answer->accepted = true;
    d->answer->path = f.setPath("Bass.pinset");
    l.showSavePinnedSetDialog();
    EXPECT_EQ(pinsFileBytes(f.setPath("Bass.pinset")), "Bass\r\n");
    EXPECT_EQ(f.platform().dialogsMade, 1);

    // The frame's own Save As through the same dialog saves a preset again.
    d->answer->path = f.setPath("Preset.mkp");
    f.e().saveAsDialog();
    const std::string preset = pinsFileBytes(f.setPath("Preset.mkp"));
    EXPECT_GT(preset.size(), 100u);
    EXPECT_EQ(pinsFileBytes(f.setPath("Bass.pinset")), "Bass\r\n");
}

TEST(InstanceListPins, LoadingPinsEveryRowNamedInTheFileUpToTheFirstEmptyLine) {
    PinsListFixture f;
    // A second row named "Snare" on its own track.
    f.addOther("Snare", {"Snare 2", {6}, 0});
    f.advance(1000);
    TarnInstanceList& l = f.list();
    ASSERT_EQ(f.rows().size(), 7u);
    const std::string longLine(std::size_t(1) << 20, 'y');
    std::string filler;
    for (std::size_t n = 0; n < (std::size_t(4) << 20); n += 3) filler += "zz\n";
    const struct {
        const char* what;
        std::string bytes;
        std::vector<int32_t> pinned;
    } cases[] = {
        {"LF", "Kick\nSnare\nNobody\nSnare\n\nBass\n", {1, 2, 6}},
        {"CR", "Kick\rSnare\rNobody\rSnare\r\rBass\r", {1, 2, 6}},
        {"CR LF", "Kick\r\nSnare\r\nNobody\r\nSnare\r\n\r\nBass\r\n", {1, 2, 6}},
        {"no line end at the end", "Nobody\nPad", {4}},
        {"spaces belong to the name", " Kick\nSnare \nPad\n", {4}},
        {"an empty first line", "\nKick\n", {}},
        {"binary bytes", std::string("\0\x01\xff\xfeKick\0\nBass\n\x7f\x80", 17), {3}},
        {"a 1 MB line", longLine + "Snare\nBass\n", {3}},
        {"a long line ending in a name", std::string(4096, 'x') + "Kick\nKeys\n", {5}},
        {"names beyond the size bound", "Keys\n" + filler + "Bass\n", {5}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) {
        // Another pin and a click beforehand: loading replaces both.
        l.unpinItem(nullptr);
        f.clickPin(3);
        const std::string path = f.setPath("Load.pinset");
        audiowriters::writeFile(path, c.bytes);
        PresetInfo entry(path);
        l.presetSelected(&entry);
        EXPECT_EQ(f.pinnedRows(), c.pinned) << c.what;
        EXPECT_EQ(f.pinnedIdList(), f.idsOfPinnedRows()) << c.what;
        EXPECT_EQ(l.pinOrder.size(), l.pinnedIds.size()) << c.what;
        EXPECT_EQ(l.lastPinClickIndex, -1) << c.what;
    }
    // A file that cannot be read unpins every row and says nothing.
    f.clickPin(3);
    PresetInfo missing(f.setPath("Missing.pinset"));
    l.loadPinnedSet(&missing);
    EXPECT_TRUE(f.pinnedRows().empty());
    EXPECT_TRUE(l.pinnedIds.empty());
    EXPECT_FALSE(l.filterPinnedToggle->enabled.get());
    EXPECT_TRUE(f.platform().messageBoxes.empty());
    // After a load, Shift-click starts a new range at the clicked row.
    f.clickPin(4, gui::ModShift);
    EXPECT_EQ(f.pinnedRows(), (std::vector<int32_t>{4}));
}

TEST(InstanceListPins, TheOptionsMenuIsRebuiltAtEachOpening) {
    PinsListFixture f;
    TarnInstanceList& l = f.list();
    TarnPlugin::TarnSharedSettings* shared = TarnPlugin::tarnSharedSettings();
    ASSERT_NE(shared, nullptr);
    const TarnPlugin::KeyAction savedAction = shared->instanceListKeyAction.get();
    shared->instanceListKeyAction.assign(TarnPlugin::KeyAction(2));
    // Entries as shown: "-" for a separator, "*" before a ticked entry, ">"
    // before one with a submenu, one indent per level.
    auto shown = [&] {
        f.openMenu();
        std::vector<std::string> r;
        for (const auto& s : f.menu().shown)
            r.push_back(std::string(std::size_t(s.depth) * 2, ' ') +
                        (s.separator ? "-" : (s.checked ? "*" : "") + std::string(s.hasSubmenu ? ">" : "") + s.text));
        return r;
    };
    using Entries = std::vector<std::string>;
    const Entries head{"Quick Jump", "-", "Type to Quick Jump", "*Type to Search"};
    auto with = [&](Entries tail) {
        Entries r = head;
        r.insert(r.end(), tail.begin(), tail.end());
        return r;
    };
    const struct {
        const char* what;
        bool pinned;
        const char* setFile; // written before the opening, none when null
        const char* setName; // the one name in it
        Entries expected;
    } cases[] = {
        {"nothing pinned, no sets", false, nullptr, nullptr, head},
        {"pinned, no sets", true, nullptr, nullptr, with({"-", "Unpin All", "-", "Save Pinned Set"})},
        {"pinned, a set", true, "Drums.pinset", "Bass",
         with({"-", "Unpin All", "-", ">Pinned Sets", "  Drums", "Save Pinned Set"})},
        {"nothing pinned, a set", false, nullptr, nullptr, with({"-", ">Pinned Sets", "  Drums"})},
        {"a folder with a set", false, "Keys/Pad.pinset", "Pad",
         with({"-", ">Pinned Sets", "  >Keys", "    Pad", "  Drums"})},
    };
    for (const auto& c : cases) {
        if (c.pinned && l.pinnedIds.empty()) f.clickPin(1);
        if (!c.pinned && !l.pinnedIds.empty()) l.unpinItem(nullptr);
        if (c.setFile) {
            std::filesystem::create_directories(std::filesystem::path(f.setPath(c.setFile)).parent_path());
            audiowriters::writeFile(f.setPath(c.setFile), c.setName + std::string("\r\n"));
        }
        EXPECT_EQ(shown(), c.expected) << c.what;
    }

    // "Unpin All"; then a set chosen from "Pinned Sets" is loaded.
    f.clickPin(1);
    shown();
    f.openMenu({5});
    EXPECT_TRUE(l.pinnedIds.empty());
    EXPECT_TRUE(f.pinnedRows().empty());
    f.openMenu({5, 1});
    EXPECT_EQ(f.pinnedRows(), (std::vector<int32_t>{3}));
    f.openMenu({7, 0, 0}); // "Unpin All" now comes first
    EXPECT_EQ(f.pinnedRows(), (std::vector<int32_t>{4}));

    // The typing entries: a ticked one switches typing off, another sets its value.
    const struct { int32_t from, entry, to; } keys[] = {{2, 3, 0}, {2, 2, 1}, {1, 2, 0}, {0, 3, 2}, {1, 3, 2}};
    for (const auto& k : keys) {
        shared->instanceListKeyAction.assign(TarnPlugin::KeyAction(k.from));
        f.openMenu({k.entry});
        EXPECT_EQ(int32_t(shared->instanceListKeyAction.get()), k.to) << k.from << " " << k.entry;
    }
    shared->instanceListKeyAction.assign(savedAction);
}
