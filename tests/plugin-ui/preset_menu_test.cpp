/*
 * Checks how a folder of presets becomes a menu with nested entries, and what choosing an entry
 * does. A small tree is written to disk and read by a manager, `fillPresetMenu` builds the menu
 * from it, and `outline` flattens the result into text lines that are easy to compare. A recording
 * listener catches the records that chosen entries pass on. The last test needs no tree and covers
 * an entry without a listener and the deletion of records.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/preset_folder.h"
#include "framework/preset_library_support.h"
#include "plugin-ui/preset_menu.h"

using presettest::TempTree;

namespace {

// Keeps the pointers in the order of the calls, so a test can check for the very record and not
// just an equal one.
struct RecordingPresetListener : PresetListener {
    void presetSelected(PresetInfo* preset) override { chosen.push_back(preset); }
    std::vector<PresetInfo*> chosen;
};

// One line per entry, indented by depth: "[x]" checked, "(off)" disabled.
void outline(const gui::Menu& menu, const std::string& indent, std::vector<std::string>& out) {
    for (int32_t i = 0; i < menu.count(); ++i) {
        const gui::MenuItem* item = menu.item(i);
        out.push_back(indent + (item->checked.value ? "[x] " : "") + item->text.value +
                      (item->enabled.value ? "" : " (off)"));
        // An item is a menu itself, so its children follow directly below it, two spaces deeper.
        // An item without children adds nothing.
        outline(*item, indent + "  ", out);
    }
}
std::vector<std::string> outline(const gui::Menu& menu) {
    std::vector<std::string> out;
    outline(menu, "", out);
    return out;
}

// R/a, R/b, R/Sub/c, R/Sub/Deep/d, R/Sub2/e and an empty R/Empty; numbered
// in program order (each folder after its sub-folders).
struct PresetMenus : ::testing::Test {
    PresetMenus() : manager("", ".mkp", nullptr) {
        for (const char* file : {"R/a.mkp", "R/b.mkp", "R/Sub/c.mkp", "R/Sub/Deep/d.mkp", "R/Sub2/e.mkp"})
            tree.write(file, "x");
        // Made directly, since this folder has no file whose writing could create it.
        std::filesystem::create_directories(tree.native / "R" / "Empty");
        // Set only after the tree is complete, so that the manager finds all of it.
        manager.setFolder(tree.path("R"));
    }

    // Members are destroyed in reverse order: the menu goes before the manager whose records its
    // items point to, and the tree goes last.
    TempTree tree;
    PresetManager manager;
    RecordingPresetListener listener;
    gui::Menu menu;
};

TEST_F(PresetMenus, FoldersComeFirstAndTheCurrentPresetsPathIsChecked) {
    // Filling must replace what the menu held before; this entry may not show up in the outline.
    menu.insertItem(0, new gui::MenuItem("left over"));
    fillPresetMenu(&menu, &manager, &listener, 0, tree.path("R/Sub/Deep/d.mkp"));
    EXPECT_EQ(menu.title.value, "R");
    EXPECT_EQ(outline(menu), (std::vector<std::string>{
                                 "Empty",
                                 "  (No Presets) (off)",
                                 "[x] Sub",
                                 "  [x] Deep",
                                 "    [x] d",
                                 "  c",
                                 "Sub2", // shares the start of "Sub" but is another folder
                                 "  e",
                                 "a",
                                 "b",
                             }));
    EXPECT_EQ(menu.item(0)->title.value, "Empty");

    // Three folders come first and then a, so b has index 4.
    auto* b = dynamic_cast<PresetMenuItem*>(menu.item(4));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->secondText, tree.path("R/b.mkp"));
    EXPECT_EQ(b->preset->path, b->secondText);
    b->select();
    ASSERT_EQ(listener.chosen, std::vector<PresetInfo*>{b->preset});
    // The index in `presets` is not the program number: b is at 1 here but is numbered 4 across
    // the whole tree.
    EXPECT_EQ(b->preset, manager.presets[1]);
}

TEST_F(PresetMenus, DisplayTextsOnFlagAndNoCheckWithoutACurrentPath) {
    fillPresetMenu(&menu, &manager, &listener, PresetMenuDisplayText, "");
    EXPECT_EQ(outline(menu), (std::vector<std::string>{
                                 "Empty",
                                 "  (No Presets) (off)",
                                 "Sub",
                                 "  Deep",
                                 "    (0/0) d",
                                 "  (0/1) c",
                                 "Sub2",
                                 "  (0/2) e",
                                 "(0/3) a",
                                 "(0/4) b",
                             }));
    // A record without a program number has no display text to show.
    PresetFolder unnumbered(tree.path("R/Sub2"), ".mkp", 2500);
    fillPresetMenu(&menu, &unnumbered, &listener, PresetMenuDisplayText, tree.path("R/Sub2/e.mkp"));
    EXPECT_EQ(outline(menu), std::vector<std::string>{"[x] e"});
}

TEST_F(PresetMenus, AnEmptyFolderGetsOneDisabledEntry) {
    PresetFolder empty(tree.path("R/Empty"), ".mkp", 2500);
    fillPresetMenu(&menu, &empty, &listener, 0, "");
    EXPECT_EQ(outline(menu), std::vector<std::string>{"(No Presets) (off)"});
    // The placeholder is a plain item, so code that casts items to reach a preset gets null and
    // must check for it.
    EXPECT_EQ(dynamic_cast<PresetMenuItem*>(menu.item(0)), nullptr) << "not a preset";
}

TEST(PresetMenuItems, WithoutAListenerAChoiceDoesNothing) {
    PresetInfo preset("C:\\P\\x.mkp");
    // The record lives on the stack, so the item may only point to it and must not delete it.
    PresetMenuItem item("x", nullptr, &preset);
    int fired = 0;
    item.selected.addHandler(new NotifyEvent::HandlerImplFunc([&fired](void*) { ++fired; }));
    item.select();
    EXPECT_EQ(fired, 0);

    auto* owned = new PresetInfo("C:\\P\\y.mkp");
    // Takes the address of the pointer so that it can null it, which makes the second call
    // harmless.
    deletePresetInfo(&owned);
    EXPECT_EQ(owned, nullptr);
    deletePresetInfo(&owned); // nothing left to delete
    deletePresetInfo(nullptr);
}

} // namespace
