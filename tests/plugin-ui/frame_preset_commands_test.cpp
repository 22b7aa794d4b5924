/*
 * Drives the preset commands of a plug-in frame (open, save, save as, restore, stepping, component
 * presets) and checks what reaches the disk, the parameters and the user. Each test builds a
 * MenuKit, opens a frame from it and scripts the user's answers through the kit's delegate: the
 * fake dialog's answer, the confirm flag, the picked folder. It then runs a command and reads back
 * the gain value, the current path, the recorded message boxes and the file bytes. Undo records
 * are compared after pumpHeartbeat(). Reload checks first move the parameter to another value, so
 * that a load which did nothing would be noticed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/preset_collection.h"
#include "menus_fixture.h"

namespace pluginuitest {
namespace {

using Lines = std::vector<std::string>;

// First line of the refusal message. A newline and a detail text follow it, so the tests compare
// it as a prefix and not as the whole text.
const std::string kNotOpened = "The preset file could not be opened.";

// Lists the direct subfolders in the order the folder holds them, without going deeper. It reads
// the scanned model and not the disk, which is what lets a test tell a stale scan from a fresh
// one.
std::vector<std::string> subfolderNames(const PresetFolder& folder) {
    std::vector<std::string> names;
    for (const PresetFolder* f : folder.subfolders) names.push_back(f->name);
    return names;
}

TEST(FramePresetCommands, OpenLoadsTheChosenFileWithOneUndoRecord) {
    MenuKit kit;
    MenuFrame& frame = kit.open();
    const std::string loud = kit.writePreset("Elsewhere/Loud.mkp", 12.0f);

    // No answer has been set yet, so this call just brings the dialog into being. Its setup can
    // then be inspected and the pointer kept for the scripted answers below.
    frame.openPresetDialog();
    FakeSaveDialog* dialog = kit.delegate->lastDialog;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->shows, std::vector<bool>{false});
    EXPECT_EQ(dialog->folder.value, kit.manager()->path);
    EXPECT_EQ(dialog->filter.value, "Marrowick Presets (*.mkp)|*.mkp|All Files (*.*)|*.*");
    EXPECT_EQ(dialog->defaultExtension.value, "mkp");
    EXPECT_EQ(dialog->fileKind.value, "Preset");

    // Cancelled: nothing.
    dialog->answer = std::make_unique<FakeSaveDialog::Answer>(FakeSaveDialog::Answer{false, loud});
    frame.openPresetDialog();
    // The heartbeat is pumped before the empty check as well, because an undo record that is
    // pushed late would otherwise be missed.
    kit.pumpHeartbeat();
    EXPECT_EQ(kit.gain->value(), 0.0f);
    EXPECT_TRUE(frame.undoPushes.empty());

    dialog->answer->accepted = true;
    frame.openPresetDialog();
    EXPECT_EQ(kit.gain->value(), 12.0f);
    EXPECT_EQ(kit.currentPath(), loud);
    kit.pumpHeartbeat();
    EXPECT_EQ(frame.undoPushes, std::vector<int32_t>{-1});
    EXPECT_TRUE(kit.delegate->messageBoxes.empty());

    // The same dialog then saves as again: the open's completion is not kept.
    const std::string copy = kit.tree.path("Main/Copy.mkp");
    dialog->answer->path = copy;
    // The value differs from the 12 that was just loaded. If the open's completion still ran on
    // this dialog, it would load a file instead of saving -6.
    kit.gain->setValue(-6.0f, 0);
    frame.saveAsDialog();
    EXPECT_EQ(kit.delegate->dialogsMade, 1);
    // The entries are one per showing, true meaning save: the unanswered open, the cancelled open,
    // the accepted open, then the save as. All four went through one dialog object.
    EXPECT_EQ(dialog->shows, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(kit.currentPath(), copy);
    EXPECT_EQ(kit.gain->value(), -6.0f);
    kit.gain->setValue(0.0f, 0);
    ASSERT_TRUE(frame.loadPresetFile(PresetInfo(copy)));
    EXPECT_EQ(kit.gain->value(), -6.0f);
}

TEST(FramePresetCommands, FilesThatAreNoPresetsAreRefusedWithTheDetail) {
    MenuKit kit;
    MenuFrame& frame = kit.open();
    const std::string good = kit.writePreset("Good.mkp", 5.0f);
    const std::string bytes = readWholeFile(good);
    kit.tree.write("Empty.mkp", "");
    // The first half of a valid preset has a genuine beginning and no end, so it tests that a load
    // failing midway is refused, not just one with a wrong start.
    kit.tree.write("Cut.mkp", bytes.substr(0, bytes.size() / 2));
    kit.tree.write("Text.mkp", "just some words\n");
    // A directory with the preset extension: the name passes the filter, but there are no file
    // contents to read.
    ASSERT_TRUE(createFolderRecursive(kit.tree.path("Folder.mkp")));
    // The value 1 differs from the 5 stored in the good preset, so values applied from the cut
    // copy before its error would show in the gain check.
    kit.gain->setValue(1.0f, 0);

    frame.openPresetDialog();
    FakeSaveDialog* dialog = kit.delegate->lastDialog;
    // The last name, Missing.mkp, is deliberately never created.
    for (const char* name : {"Empty.mkp", "Cut.mkp", "Text.mkp", "Folder.mkp", "Missing.mkp"}) {
        SCOPED_TRACE(name);
        // Boxes from the previous name are dropped so that the size check counts this file's
        // message alone. The reference taken below points into this vector and must not be used
        // after the next clear.
        kit.delegate->messageBoxes.clear();
        dialog->answer = std::make_unique<FakeSaveDialog::Answer>(FakeSaveDialog::Answer{true, kit.tree.path(name)});
        frame.openPresetDialog();
        kit.pumpHeartbeat();
        ASSERT_EQ(kit.delegate->messageBoxes.size(), 1u);
        const std::string& text = kit.delegate->messageBoxes[0].text;
        EXPECT_EQ(text.substr(0, kNotOpened.size() + 1), kNotOpened + "\n");
        // The fixed sentence has 36 characters and the newline makes 37, so the text needs at
        // least 38 for a detail to be present.
        EXPECT_GT(text.size(), kNotOpened.size() + 1) << "no detail";
        EXPECT_EQ(kit.gain->value(), 1.0f);
        EXPECT_TRUE(frame.undoPushes.empty());
    }
    // A dropped file takes the same road.
    kit.delegate->messageBoxes.clear();
    frame.filesDropped(gui::Point(5, 5), kit.tree.path("Cut.mkp"));
    ASSERT_EQ(kit.delegate->messageBoxes.size(), 1u);
    EXPECT_EQ(kit.delegate->messageBoxes[0].text.substr(0, kNotOpened.size()), kNotOpened);
}

TEST(FramePresetCommands, SaveAsksBeforeOverwritingAndSavesAsWithoutAFile) {
    MenuKit kit;
    MenuFrame& frame = kit.open();

    // A state from no file goes to the save-as dialog.
    frame.savePreset();
    ASSERT_NE(kit.delegate->lastDialog, nullptr);
    EXPECT_EQ(kit.delegate->lastDialog->shows, std::vector<bool>{true});
    EXPECT_TRUE(kit.delegate->messageBoxes.empty());

    const std::string path = kit.writePreset("Main/Warm.mkp", 3.0f);
    ASSERT_TRUE(frame.loadPresetFile(PresetInfo(path)));
    const std::string before = readWholeFile(path);
    kit.gain->setValue(9.0f, 0);
    // The flag is set by hand so that both outcomes can be seen: a declined save must leave it
    // set, a confirmed one must clear it.
    kit.plugin.setPresetModified(true);

    kit.delegate->confirm = false;
    frame.savePreset();
    ASSERT_EQ(kit.delegate->messageBoxes.size(), 1u);
    EXPECT_EQ(kit.delegate->messageBoxes[0].text, "Are you sure you want to overwrite  'Warm'?");
    EXPECT_EQ(kit.delegate->messageBoxes[0].kind, 3);
    EXPECT_EQ(kit.delegate->titles[0], "Save");
    EXPECT_EQ(readWholeFile(path), before);
    EXPECT_TRUE(kit.plugin.presetModified());

    kit.delegate->confirm = true;
    frame.savePreset();
    EXPECT_NE(readWholeFile(path), before);
    EXPECT_FALSE(kit.plugin.presetModified());
    kit.gain->setValue(0.0f, 0);
    ASSERT_TRUE(frame.loadPresetFile(PresetInfo(path)));
    EXPECT_EQ(kit.gain->value(), 9.0f);
}

TEST(FramePresetCommands, ACancelledSaveAsRescansTheMainFolder) {
    MenuKit kit;
    MenuFrame& frame = kit.open();
    frame.saveAsDialog();
    FakeSaveDialog* dialog = kit.delegate->lastDialog;
    ASSERT_NE(dialog, nullptr);
    // A folder made while the dialog was open shows afterwards.
    kit.writePreset("Main/New Folder/Inside.mkp", 1.0f);
    // The preset is already on disk, but the manager still holds its earlier scan. This makes the
    // next check proof that the cancelled dialog itself caused the rescan.
    EXPECT_TRUE(subfolderNames(*kit.manager()).empty());
    dialog->answer = std::make_unique<FakeSaveDialog::Answer>(FakeSaveDialog::Answer{false, ""});
    frame.saveAsDialog();
    EXPECT_EQ(subfolderNames(*kit.manager()), Lines{"New Folder"});
    EXPECT_TRUE(kit.delegate->messageBoxes.empty());
}

TEST(FramePresetCommands, SaveAsDefaultWritesTheDefaultNameAndFailsSilently) {
    for (const int32_t kind : {5, 1}) {
        SCOPED_TRACE(kind);
        MenuKit kit;
        // The kind is set before the frame is opened, and each kind gets a fresh kit. Kind 1
        // expects "Default Sound.mkp", kind 5 "Default Setting.mkp".
        kit.plugin.productKind = kind;
        MenuFrame& frame = kit.open();
        kit.gain->setValue(4.0f, 0);
        frame.saveAsDefault();
        const std::string name = kind == 1 ? "Default Sound.mkp" : "Default Setting.mkp";
        const std::string file = kit.tree.path("Main/" + name);
        ASSERT_FALSE(readWholeFile(file).empty());
        kit.gain->setValue(0.0f, 0);
        ASSERT_TRUE(frame.loadPresetFile(PresetInfo(file)));
        EXPECT_EQ(kit.gain->value(), 4.0f);

        // A main folder below a regular file cannot be written, and nothing says so.
        kit.tree.write("Plain", "x");
        kit.manager()->setFolder(kit.tree.path("Plain/Presets"));
        frame.saveAsDefault();
        // std::filesystem::exists() returns false when a parent in the path is a regular file, so
        // this check does not throw.
        EXPECT_FALSE(std::filesystem::exists(kit.tree.native / "Plain" / "Presets" / name));
        EXPECT_TRUE(kit.delegate->messageBoxes.empty());
    }
}

TEST(FramePresetCommands, ChangePresetFolderTakesSavesAndRescansOrChangesNothing) {
    MenuKit kit;
    MenuFrame& frame = kit.open();
    const std::string before = kit.manager()->path;
    kit.writePreset("Other/Song.mkp", 2.0f);

    // No folder has been picked yet, so this round stands for a cancelled picker: it is shown with
    // the current folder as its start and the path stays as it was.
    frame.choosePresetFolder();
    ASSERT_EQ(kit.delegate->pickers.size(), 1u);
    EXPECT_EQ(kit.delegate->pickers[0].message, "Select a folder to store your presets");
    EXPECT_EQ(gui::folderPrompt(kit.delegate->pickers[0].message), "Select a folder to store your presets:");
    EXPECT_EQ(kit.delegate->pickers[0].startFolder, before);
    EXPECT_EQ(kit.manager()->path, before);
    // The picker must be gone once the command returns, whether it was cancelled or, as checked
    // again below, accepted.
    EXPECT_EQ(kit.delegate->pickersAlive, 0);

    // The trailing backslash is intended: the manager is expected to keep the path exactly as it
    // was picked.
    kit.delegate->pickedFolder = kit.tree.path("Other\\");
    frame.choosePresetFolder();
    EXPECT_EQ(kit.manager()->path, kit.tree.path("Other\\"));
    // The test does not call setFolder() before this, so finding the preset shows that the command
    // rescanned.
    ASSERT_EQ(kit.manager()->presets.size(), 1u);
    EXPECT_EQ(kit.manager()->presets[0]->name, "Song");
    EXPECT_EQ(kit.delegate->pickersAlive, 0);
    // Stored: reading the settings back moves the manager there again.
    kit.manager()->setFolder(before);
    kit.plugin.readRegistrySettings();
    EXPECT_EQ(kit.manager()->path, kit.tree.path("Other\\"));
}

TEST(FramePresetCommands, RestoreFactoryPresetsAsksThenRestoresOrReportsTheFailure) {
    MenuKit kit;
    MenuFrame& frame = kit.open();
    const std::string question =
        "Are you sure you want to restore the factory presets?\n\nIf you have overwritten any factory presets or "
        "the default preset, your changes will be undone.";
    ASSERT_TRUE(kit.plugin.installFactoryContent(true));
    std::vector<PresetInfo*> factory;
    kit.manager()->collectPresets(factory);
    ASSERT_FALSE(factory.empty()) << "the product ships factory presets";
    const std::string edited = factory[0]->path;
    const std::string original = readWholeFile(edited);
    // The tree's write() takes a path relative to its root, so the root's length is cut off the
    // absolute path. This relies on the preset lying inside the tree.
    kit.tree.write(edited.substr(kit.tree.root.size()), "edited by the user");

    kit.delegate->confirm = false;
    frame.restoreFactoryPresets();
    ASSERT_EQ(kit.delegate->messageBoxes.size(), 1u);
    EXPECT_EQ(kit.delegate->messageBoxes[0].text, question);
    EXPECT_EQ(kit.delegate->messageBoxes[0].kind, 3);
    EXPECT_EQ(kit.delegate->titles[0], "Restore Factory Presets");
    EXPECT_EQ(readWholeFile(edited), "edited by the user");

    kit.delegate->confirm = true;
    frame.restoreFactoryPresets();
    EXPECT_EQ(readWholeFile(edited), original);
    // One box from the declined round plus one question now: success adds no message of its own.
    EXPECT_EQ(kit.delegate->messageBoxes.size(), 2u);

    kit.tree.write("Plain", "x");
    kit.manager()->setFolder(kit.tree.path("Plain/Presets"));
    frame.restoreFactoryPresets();
    // The confirm flag is still true, so this round adds the question and then the error: 2 + 2 =
    // 4, with the error at index 3.
    ASSERT_EQ(kit.delegate->messageBoxes.size(), 4u);
    EXPECT_EQ(kit.delegate->messageBoxes[3].text,
              "Error: Unable to restore all factory presets.\n\nPlease make sure that your current preset folder "
              "path is valid and that your preset folder is not read-only.");
    EXPECT_EQ(kit.delegate->messageBoxes[3].kind, 1);
}

TEST(FramePresetCommands, StepsStayInTheMainFolderAndWrapFromTheExtraRoots) {
    MenuKit kit;
    for (const char* name : {"A", "B", "C"}) kit.writePreset(std::string("Main/") + name + ".mkp", 1.0f);
    kit.writePreset("Extra/X.mkp", 2.0f);
    kit.writePreset("Extra/Y.mkp", 3.0f);
    // Setting the folder to its own path changes nothing but makes the manager scan again, so that
    // it knows the files written above.
    kit.manager()->setFolder(kit.manager()->path);
    kit.manager()->addExtraRoot(kit.tree.path("Extra"), "Extra");
    MenuFrame& frame = kit.open();

    struct Case {
        const char* from;
        bool next;
        const char* to;
    };
    // Next from C gives A and not Extra/X, and previous from A gives C and not Extra/Y, so the
    // main folder wraps within itself. Inside the extra root X steps on to Y, but next from its
    // last preset Y goes to the main folder's first.
    const Case cases[] = {
        {"Main/C.mkp", true, "Main/A.mkp"},  {"Extra/Y.mkp", true, "Main/A.mkp"}, {"Extra/X.mkp", true, "Extra/Y.mkp"},
        {"Main/A.mkp", false, "Main/C.mkp"}, {"Main/A.mkp", true, "Main/B.mkp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.next ? " next" : " previous"));
        // The starting path is assigned directly, without a load, so each case starts from its own
        // file whatever the previous step loaded.
        kit.plugin.presetState->presetPath.assign(kit.tree.path(c.from));
        if (c.next)
            frame.nextPreset();
        else
            frame.previousPreset();
        EXPECT_EQ(kit.currentPath(), kit.tree.path(c.to));
    }
    kit.pumpHeartbeat();
    // One heartbeat after all the steps still yields a separate record for each: five cases, five
    // entries of -1.
    EXPECT_EQ(frame.undoPushes, std::vector<int32_t>(std::size(cases), -1));

    // A state from no file steps nowhere.
    kit.plugin.presetState->presetPath.assign("");
    // The presets on disk hold 1, 2 and 3, so a step that loaded one of them would change the 7.
    kit.gain->setValue(7.0f, 0);
    frame.nextPreset();
    frame.previousPreset();
    EXPECT_EQ(kit.gain->value(), 7.0f);
    EXPECT_EQ(kit.currentPath(), "");
}

TEST(FramePresetCommands, ComponentPresetsLoadAndSaveTheComponentsCollection) {
    MenuKit kit;
    ASSERT_FALSE(kit.plugin.componentObjects.empty());
    auto collection = std::make_unique<PresetParameterCollection>(&kit.plugin, &kit.plugin);
    // Parameter 3 alone joins the collection. Gain stays outside it, which is how the load below
    // can show that other parameters are left untouched.
    collection->add(kit.plugin.parameter(3));
    kit.plugin.componentObjects[0].push_back(std::move(collection));
    MenuFrame& frame = kit.open();
    AbstractPluginParameter& width = *kit.plugin.parameter(3);

    const PresetInfo file(kit.tree.path("Wide.x"));
    width.setValue(1.5f, 0);
    EXPECT_TRUE(frame.saveComponentPreset(file, 1, 0, 0));
    EXPECT_FALSE(frame.saveComponentPreset(file, 1, 0, 1));
    // A save into a folder that does not exist fails instead of creating it, which is why the
    // default's folder is made explicitly further down.
    EXPECT_FALSE(frame.saveComponentPreset(PresetInfo(kit.tree.path("No/Such/Folder/W.x")), 1, 0, 0));

    width.setValue(0.5f, 0);
    kit.gain->setValue(3.0f, 0);
    ErrorResult result;
    EXPECT_EQ(frame.loadComponentPreset(result, file, 1, 0, 0).code, ErrorReporter::NoError);
    EXPECT_EQ(width.value(), 1.5f);
    EXPECT_EQ(kit.gain->value(), 3.0f) << "only the component's values";

    kit.tree.write("Broken.x", "nothing");
    ErrorResult broken;
    EXPECT_NE(frame.loadComponentPreset(broken, PresetInfo(kit.tree.path("Broken.x")), 1, 0, 0).code,
              ErrorReporter::NoError);
    // The error is reported twice, in the returned result and in the object passed in, and callers
    // may read either.
    EXPECT_NE(broken.code, ErrorReporter::NoError);
    ErrorResult outside;
    EXPECT_NE(frame.loadComponentPreset(outside, file, 1, 2, 0).code, ErrorReporter::NoError);
    // Neither failed load has disturbed the 1.5 restored by the good one.
    EXPECT_EQ(width.value(), 1.5f);

    // The default is the preset named exactly "Default".
    PresetManager& components = *kit.plugin.presetManager(0);
    ASSERT_TRUE(createFolderRecursive(components.path));
    width.setValue(1.25f, 0);
    // The lower-case name is a near miss: it must not be taken for the default. The rescan that
    // follows makes sure the manager has seen it, so the failure comes from the name and not from
    // a stale list.
    ASSERT_TRUE(frame.saveComponentPreset(PresetInfo(components.path + "default" + components.extension), 1, 0, 0));
    components.setFolder(components.path);
    ErrorResult missing;
    EXPECT_EQ(frame.loadComponentDefault(missing, 0, 0).code, -1);
    EXPECT_EQ(missing.message, "Default component preset not found.");
    ASSERT_TRUE(frame.saveComponentPreset(PresetInfo(components.path + "Default" + components.extension), 1, 0, 0));
    components.setFolder(components.path);
    width.setValue(0.5f, 0);
    ErrorResult found;
    EXPECT_EQ(frame.loadComponentDefault(found, 0, 0).code, ErrorReporter::NoError);
    EXPECT_EQ(width.value(), 1.25f);
    ErrorResult none;
    EXPECT_NE(frame.loadComponentDefault(none, 0, 1).code, ErrorReporter::NoError);
}

} // namespace
} // namespace pluginuitest
