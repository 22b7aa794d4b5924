// A component's preset menu over a real preset folder: the test product
// gets one component (the "Gain" parameter) in the component kind its
// framework already makes, so the frame builds one handler for it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "frame_fixture.h"
#include "framework/preset_collection.h"
#include "framework/preset_folder.h"
#include "plugin-ui/component_presets.h"

namespace pluginuitest {
namespace {

// Holds one plug-in with one component and the frame opened over it. The raw pointers below are
// views into objects that the kit's plug-in and frame hand out, so they are usable as long as the
// kit is.
class ComponentPresets : public ::testing::Test {
protected:
    // The component has to be in the plug-in before kit.open(), because the frame's handler table
    // is checked, and its handler fetched, right after opening.
    void SetUp() override {
        ASSERT_EQ(kit.plugin.componentObjects.size(), 1u);
        auto c = std::make_unique<PresetParameterCollection>(&kit.plugin, &kit.plugin);
        c->add(kit.gain);
        // Taken before the move, which leaves c empty.
        component = c.get();
        kit.plugin.componentObjects[0].push_back(std::move(c));
        frame = &kit.open();
        ASSERT_EQ(frame->componentPresetHandlers.size(), 1u);
        ASSERT_EQ(frame->componentPresetHandlers[0].size(), 1u);
        handler = frame->componentPresetHandlers[0][0];
        manager = kit.plugin.presetManager(0);
        ASSERT_NE(manager, nullptr);
        menu = &FrameKit::scripted(frame->componentPresetMenu(0, 0));
    }

    // Writes the component with Gain at `gain` into the folder, then sets Gain back to 0.
    std::string writePreset(const std::string& name, float gain) {
        const std::string path = manager->path + name + manager->extension;
        kit.gain->storeValue(gain);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(component->saveFile(path, 1));
        // Back at 0, so that a later load of the preset shows as a change.
        kit.gain->storeValue(0.0f);
        return path;
    }
    // Opens the menu and returns the entries it showed, with "-" for a separator. The choice must
    // be set before show(), which acts on it: {1} picks the second entry, an empty list picks
    // nothing.
    std::vector<std::string> shownTexts(const std::vector<int32_t>& choice = {}) {
        menu->choice = choice;
        menu->show(gui::Rect(0, 0, 10, 10));
        std::vector<std::string> texts;
        for (const auto& e : menu->shown) texts.push_back(e.separator ? std::string("-") : e.text);
        return texts;
    }
    int32_t indexOf(const std::string& text) {
        for (int32_t i = 0; i < menu->count(); ++i)
            if (menu->item(i)->text.value == text) return i;
        return -1;
    }
    // Reads the manager's list as it stands, without opening the menu, which would itself rescan
    // the folder.
    std::vector<std::string> scannedNames() const {
        std::vector<std::string> names;
        for (PresetInfo* p : manager->presets) names.push_back(p->name);
        return names;
    }
    FrameKit kit;
    TestFrame* frame = nullptr;
    PresetParameterCollection* component = nullptr; // owned by the plug-in
    ComponentPresetHandler* handler = nullptr;
    PresetManager* manager = nullptr;
    widgettest::ScriptedPopupMenu* menu = nullptr;
};

TEST_F(ComponentPresets, TheMenuIsRebuiltFromDiskAndAChosenPresetLoadsWithOneUndoRecord) {
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"(No Presets)", "-", "Save As...", "-", "Save As Default"}));

    writePreset("Bright", 6.0f);
    writePreset("Warm", -3.0f);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"Bright", "Warm", "-", "Save As...", "-", "Save As Default"}));
    // Entry 1 is Warm, saved at -3. The undo list is compared whole, so opening the menu without a
    // choice must not have added a record either.
    shownTexts({1});
    EXPECT_FLOAT_EQ(kit.gain->value(), -3.0f);
    EXPECT_EQ(frame->undoPushes, std::vector<int32_t>{-1});

    // The refresh event alone rescans and rebuilds too.
    writePreset("Airy", 2.0f);
    // Notified without show(); Airy sorts before Bright and so takes entry 0.
    menu->refreshing.notify(menu);
    EXPECT_EQ(menu->item(0)->text.value, "Airy");
}

TEST_F(ComponentPresets, AnUnreadablePresetReportsAndKeepsTheComponent) {
    // An empty file and one cut off in the middle. The second pass overwrites the first one's
    // file, so Broken stays the sole preset, at entry 0.
    for (const char* content : {"", "[Preset]\ntruncat"}) {
        std::unique_ptr<std::iostream, void (*)(std::ios_base*)> out(
            openFileStream(manager->path + "Broken" + manager->extension, std::ios::out | std::ios::trunc),
            deleteStream);
        *out << content;
        // Closes the stream, so that the content is on disk before the menu reads it.
        out.reset();
        // Neither 0 nor a saved value, so a reset or a half-finished load would be noticed.
        kit.gain->storeValue(1.5f);
        kit.delegate->messageBoxes.clear();
        shownTexts({0});
        ASSERT_EQ(kit.delegate->messageBoxes.size(), 1u);
        // rfind with position 0 matches at the start only; whatever follows the sentence is not
        // checked.
        EXPECT_EQ(kit.delegate->messageBoxes[0].text.rfind("The preset file could not be opened.", 0), 0u);
        EXPECT_FLOAT_EQ(kit.gain->value(), 1.5f);
        EXPECT_TRUE(frame->undoPushes.empty());
    }
}

// A missing default is reported through the ErrorResult alone, with code -1 and a message, and the
// gain keeps its value. The second call gets a fresh ErrorResult, so its 0 cannot be mixed up with
// the earlier outcome.
TEST_F(ComponentPresets, OnlyAPresetNamedExactlyDefaultIsTheDefault) {
    writePreset("default", 4.0f);
    ErrorResult result;
    handler->loadDefault(result);
    EXPECT_EQ(result.code, -1);
    EXPECT_EQ(result.message, "Default component preset not found.");
    EXPECT_FLOAT_EQ(kit.gain->value(), 0.0f);

    writePreset("Default", 5.0f);
    // Naming the current folder again makes the manager take up the file just written.
    manager->setFolder(manager->path);
    ErrorResult found;
    handler->loadDefault(found);
    EXPECT_EQ(found.code, 0);
    EXPECT_FLOAT_EQ(kit.gain->value(), 5.0f);
}

TEST_F(ComponentPresets, SaveAsOffersTheComponentsTypeAndRescansWhateverTheOutcome) {
    const std::string ext = manager->extension;
    // A borrowed extension shows that the dialog's texts are derived from the manager: ".x"
    // becomes "*.x" in the filter and "x", without the dot, as the default extension. It is put
    // back before anything is written.
    manager->extension = ".x";
    handler->saveAs();
    manager->extension = ext;
    ASSERT_NE(kit.delegate->lastDialog, nullptr);
    FakeSaveDialog& dialog = *kit.delegate->lastDialog;
    EXPECT_EQ(dialog.filter.value, "Marrowick Component Presets (*.x)|*.x|All Files (*.*)|*.*");
    EXPECT_EQ(dialog.defaultExtension.value, "x");
    EXPECT_EQ(dialog.fileKind.value, "Component Preset");
    EXPECT_EQ(dialog.folder.value, manager->path);
    EXPECT_EQ(dialog.shows, std::vector<bool>{true});

    // Cancelled: nothing written, but a preset made meanwhile is found.
    kit.gain->storeValue(0.0f);
    // Written past the handler, so the list can learn of it only from the rescan that saveAs()
    // makes, even after a cancelled dialog.
    component->saveFile(manager->path + "Meanwhile" + ext, 1);
    dialog.answer = std::make_unique<FakeSaveDialog::Answer>(FakeSaveDialog::Answer{false, manager->path + "No" + ext});
    handler->saveAs();
    // An empty result stands for a file that was not written.
    EXPECT_EQ(readWholeFile(manager->path + "No" + ext), "");
    EXPECT_EQ(scannedNames(), std::vector<std::string>{"Meanwhile"});

    // Accepted: written, listed, and it loads back.
    kit.gain->storeValue(7.0f);
    dialog.answer->accepted = true;
    dialog.answer->path = manager->path + "Mine" + ext;
    handler->saveAs();
    EXPECT_EQ(scannedNames(), (std::vector<std::string>{"Meanwhile", "Mine"}));
    EXPECT_TRUE(kit.delegate->messageBoxes.empty());
    kit.gain->storeValue(0.0f);
    ASSERT_EQ(manager->presets.size(), 2u);
    handler->presetSelected(manager->presets[1]);
    EXPECT_FLOAT_EQ(kit.gain->value(), 7.0f);
    // Each saveAs() shows the same dialog again, which is why the reference and its answer can be
    // reused here.
    EXPECT_EQ(kit.delegate->dialogsMade, 1);

    // A path through a regular file fails: the message names it.
    const std::string blocked = manager->path + "Meanwhile" + ext + "\\Sub" + ext;
    dialog.answer->path = blocked;
    handler->saveAs();
    ASSERT_EQ(kit.delegate->messageBoxes.size(), 1u);
    EXPECT_EQ(kit.delegate->messageBoxes[0].text,
              "An error occurred while saving the preset. Please check that the preset file is writable: " + blocked);
}

TEST_F(ComponentPresets, SaveAsDefaultWritesDefaultIntoTheFolderAndFailsSilently) {
    kit.gain->storeValue(3.0f);
    shownTexts();
    // Separators count as entries: "(No Presets)" is 0, "Save As..." is 2 and "Save As Default" is
    // 4.
    ASSERT_EQ(indexOf("Save As Default"), 4);
    shownTexts({4});
    kit.gain->storeValue(0.0f);
    ErrorResult result;
    manager->setFolder(manager->path);
    handler->loadDefault(result);
    EXPECT_EQ(result.code, 0);
    EXPECT_FLOAT_EQ(kit.gain->value(), 3.0f);

    const std::string folder = manager->path;
    // The preset file just saved is now named as the folder. Nothing can be created beneath a
    // regular file, so the save fails, and no message box may appear.
    manager->path = folder + "Default" + manager->extension + "\\";
    handler->saveAsDefault();
    EXPECT_TRUE(kit.delegate->messageBoxes.empty());
    manager->path = folder;
}

// The table holds the single entry (0, 0). An index past the end in either place, or a negative
// one, gives null.
TEST_F(ComponentPresets, MenusOutsideTheTableAreNone) {
    EXPECT_EQ(frame->componentPresetMenu(0, 1), nullptr);
    EXPECT_EQ(frame->componentPresetMenu(1, 0), nullptr);
    EXPECT_EQ(frame->componentPresetMenu(-1, 0), nullptr);
}

} // namespace
} // namespace pluginuitest
