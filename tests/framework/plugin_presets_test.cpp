// Presets of the plug-in object, undo history and A/B compare.
#include <gtest/gtest.h>

#include <sstream>

#include "base/files.h"
#include "framework/preset_info.h"
#include "test_plugin.h"

using namespace frameworktest;

namespace {

// Shared set-up for the tests that save and load presets through one plug-in instance. The tests
// use parameters 0 to 3 as the sound and parameter 4 as an interface setting, which loads treat
// differently.
class PluginPresets : public ::testing::Test {
protected:
    void SetUp() override {
        instance = makeInstance(freshProductName("Presets"));
        plugin = &pluginOf(*instance);
        plugin->setListener(&listener);
        // Files go into a sub-folder below the main manager's path; its creation is asserted
        // because save() and write() both put their files there.
        folder = plugin->presetManager(-1)->path + "Mine\\";
        ASSERT_TRUE(createFolderRecursive(folder));
    }
    // Members are destroyed in reverse order, so the listener goes before the instance. Clearing
    // the pointer here keeps the plug-in from holding a dead listener while it shuts down.
    void TearDown() override { plugin->setListener(nullptr); }

    // Sets one sound value and the layout, then saves them under the given name. The plug-in
    // itself keeps the new values and takes the saved preset as its current one, so a test has to
    // move the values away before a load can prove anything.
    PresetInfo save(const std::string& name, float p0, float layout) {
        plugin->floatParameter(0).setValue(p0, 0);
        plugin->floatParameter(4).setValue(layout, 0);
        PresetInfo preset(folder + name + ".mkp");
        EXPECT_TRUE(plugin->savePresetFile(preset));
        return preset;
    }
    // Puts raw bytes into a preset file, so that tests can build files the plug-in would not save.
    // The stream is closed when its pointer leaves scope, before the caller gets to load the file.
    PresetInfo write(const std::string& name, const std::string& bytes) {
        PresetInfo preset(folder + name + ".mkp");
        std::unique_ptr<std::iostream, void (*)(std::ios_base*)> out(
            openFileStream(preset.path, std::ios::out | std::ios::trunc | std::ios::binary), deleteStream);
        *out << bytes;
        return preset;
    }

    std::unique_ptr<TestFormatAdapter> instance;
    TestPlugin* plugin = nullptr;
    TestListener listener;
    std::string folder;
};

TEST_F(PluginPresets, LoadKeepsInterfaceSettingsUnlessAskedToReset) {
    const PresetInfo preset = save("Bright", 0.9f, 0.8f);
    EXPECT_EQ(plugin->presetName(), "Bright");
    EXPECT_FALSE(plugin->presetModified());
    // Both values move away from the saved 0.9 and 0.8, so after the load 0.9 must come from the
    // file and 0.3 must have been left alone.
    plugin->floatParameter(0).setValue(0.1f, 0);
    plugin->floatParameter(4).setValue(0.3f, 0);
    instance->stateChanges.clear();
    listener.clear();
    ASSERT_EQ(plugin->loadPreset(preset).code, 0);
    EXPECT_FLOAT_EQ(plugin->floatParameter(0).value(), 0.9f);
    EXPECT_FLOAT_EQ(plugin->floatParameter(4).value(), 0.3f);
    EXPECT_EQ(plugin->presetName(), "Bright");
    EXPECT_EQ(plugin->presetState->presetPath.get(), preset.path);
    EXPECT_FALSE(plugin->presetModified());
    EXPECT_EQ(instance->stateChanges, std::vector<int32_t>{0});
    EXPECT_EQ(listener.count(PresetEvent), 1);
    EXPECT_EQ(instance->notifications().back(), -2); // every value to host and processor

    // With the reset flag the interface defaults file decides.
    plugin->resetInterfaceOnPresetLoad = true;
    // Three layout values are in play: 0.8 in the preset, 0.6 in the defaults file and 0.3 live. A
    // result of 0.6 can therefore come from the defaults file alone.
    plugin->floatParameter(4).setValue(0.6f, 0);
    ASSERT_TRUE(plugin->interfaceSettings.saveFile(plugin->interfaceDefaultsFile().path, 1));
    plugin->floatParameter(4).setValue(0.3f, 0);
    ASSERT_EQ(plugin->loadPreset(preset).code, 0);
    EXPECT_FLOAT_EQ(plugin->floatParameter(4).value(), 0.6f);
}

// A load that fails must leave values, name, modified flag and custom settings as they were. All
// four are given recognisable contents first.
TEST_F(PluginPresets, FailedLoadChangesNothing) {
    plugin->floatParameter(1).setValue(0.4f, 0);
    plugin->setPresetName("Kept", -1);
    plugin->customSettings()["AUTHOR"] = "me";
    const std::vector<float> before = plugin->values();
    ASSERT_TRUE(plugin->presetModified());
    // A truncated binary preset: its values begin but do not end.
    std::stringstream bad;
    {
        BinaryDataWriter w(&bad);
        w.writeHeader("MT4p", 1);
        w.writeInt32(5);
        // The data stops after this single value. Had it been applied before the read failed, 0.99
        // would show up in the comparison with the earlier values.
        w.writeFloat(0.99f);
    }
    const std::string path = write("Broken", bad.str()).path;
    // A text preset whose header is damaged.
    const std::string header = write("No Header", "[Parameters]\nP0=0.9\n").path;
    // Covers three kinds of failure: data cut short, a text without its [Preset] section, and a
    // file that does not exist. State is not reset between them, so a change made by one would
    // also show in the next.
    for (const std::string& p : {path, header, folder + "Missing.mkp"}) {
        EXPECT_NE(plugin->loadPreset(PresetInfo(p)).code, 0) << p;
        EXPECT_EQ(plugin->values(), before) << p;
        EXPECT_EQ(plugin->presetName(), "Kept");
        EXPECT_TRUE(plugin->presetModified());
        EXPECT_EQ(plugin->customSettings().at("AUTHOR"), "me");
    }
}

// A text preset read to its end applies its values even when one line names
// no parameter or holds no number; the load still reports that line.
TEST_F(PluginPresets, UnreadableLineKeepsTheOtherValues) {
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"Not A Parameter=1", "Unknown parameter: Not A Parameter"},
        {"P2=inf", "Invalid value for parameter: P2"},
    };
    for (const Case& c : cases) {
        // Starting from 0.5 makes three origins distinguishable: 0.9 and 0.8 come from the file,
        // 0.25 is the default, and 0.5 means untouched.
        for (int i = 0; i < 4; ++i) plugin->floatParameter(i).setValue(0.5f, 0);
        plugin->floatParameter(4).setValue(0.3f, 0);
        plugin->setPresetName("Kept", -1);
        // The flag is cleared so that finding it set afterwards proves that the partial load set
        // it.
        plugin->setPresetModified(false);
        listener.clear();
        // The bad line stands between P0 and P1. P1 arriving as 0.8 shows that reading goes on
        // behind the bad line instead of stopping there.
        const PresetInfo preset = write("Partly", std::string("[Preset]\nSignature=MT4p\nVersion=1\nName=Partly\n"
                                                              "[Parameters]\nP0=0.9\n") +
                                                      c.line + "\nP1=0.8\nLayout=0.7\n");
        const ErrorResult result = plugin->loadPreset(preset);
        EXPECT_EQ(result.message, c.message);
        EXPECT_NE(result.code, 0);
        EXPECT_FLOAT_EQ(plugin->floatParameter(0).value(), 0.9f) << c.line;
        EXPECT_FLOAT_EQ(plugin->floatParameter(1).value(), 0.8f) << c.line;
        // Not named: its default; named with no number: as it was.
        EXPECT_FLOAT_EQ(plugin->floatParameter(2).value(), c.line[0] == 'P' ? 0.5f : 0.25f) << c.line;
        EXPECT_FLOAT_EQ(plugin->floatParameter(3).value(), 0.25f) << c.line;
        EXPECT_FLOAT_EQ(plugin->floatParameter(4).value(), 0.3f) << c.line << ": the interface keeps its layout";
        // The values changed although the load reported an error, so the old name stays but is
        // marked as modified, and no preset event is sent.
        EXPECT_EQ(plugin->presetName(), "Kept") << c.line;
        EXPECT_TRUE(plugin->presetModified()) << c.line << ": the sound is no longer the named preset";
        EXPECT_EQ(listener.count(PresetEvent), 0) << c.line;
    }
}

TEST_F(PluginPresets, PasteFromAStreamKeepsNameAndInterface) {
    std::stringstream clip;
    save("Clip", 0.7f, 0.2f);
    // The stream carries the layout 0.2 as well as the sound value 0.7. The later check for 0.9
    // shows that the load skips the layout although the data contains it.
    ASSERT_TRUE(plugin->parameters.writeBinary(clip, 1));
    plugin->setPresetName("Current", -1);
    plugin->floatParameter(0).setValue(0.1f, 0);
    plugin->floatParameter(4).setValue(0.9f, 0);
    clip.seekg(0);
    ASSERT_EQ(plugin->loadPresetFromStream(clip).code, 0);
    EXPECT_FLOAT_EQ(plugin->floatParameter(0).value(), 0.7f);
    EXPECT_FLOAT_EQ(plugin->floatParameter(4).value(), 0.9f);
    EXPECT_EQ(plugin->presetName(), "Current");
}

TEST_F(PluginPresets, PresetNameComparisonModes) {
    // Both names have 64 characters and differ in the last one only. The second argument of
    // setPresetName can limit the comparison: over 63 characters they are equal, so nothing is set
    // and 0 is returned; over 64 they differ and the new name is taken.
    const std::string a = std::string(63, 'n') + "A";
    const std::string b = std::string(63, 'n') + "B";
    EXPECT_NE(plugin->setPresetName(a, -1), 0);
    listener.clear();
    instance->stateChanges.clear();
    EXPECT_EQ(plugin->setPresetName(b, 63), 0);
    EXPECT_EQ(plugin->presetName(), a);
    EXPECT_EQ(listener.count(PresetEvent), 0);
    EXPECT_NE(plugin->setPresetName(b, 64), 0);
    EXPECT_EQ(plugin->presetName(), b);
    EXPECT_TRUE(instance->stateChanges.empty());
    // With -2 the host is told of the change too, which the comparison over 64 characters did not
    // do. The two preset events counted below belong to these two successful renames.
    EXPECT_NE(plugin->setPresetName("Bright", -2), 0);
    EXPECT_EQ(instance->stateChanges, std::vector<int32_t>{0});
    EXPECT_EQ(listener.count(PresetEvent), 2);
    EXPECT_EQ(plugin->customSettingIndex(""), 0);
    EXPECT_EQ(plugin->customSettingIndex("Band 1"), 1);
    // Asking twice for one name gives the same index, so callers may look a name up repeatedly.
    EXPECT_EQ(plugin->customSettingIndex("Band 1"), 1);
}

// A bank holds 128 programs, so bank 1, program 2 means index 1 * 128 + 2 = 130. With 132 presets
// the last index is 131, and program 4 of the bank would be index 132, one past the end.
TEST_F(PluginPresets, SelectProgramLoadsByBankAndProgram) {
    PresetManager& manager = *plugin->presetManager(-1);
    manager.setFolder(folder); // only the presets saved here
    std::vector<PresetInfo*> list;
    for (size_t i = 0; i < 132; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Z%03d", static_cast<int>(i));
        save(name, static_cast<float>(i) / 1000.0f, 0.0f);
    }
    // The folder is set again now that the files exist, so the list reflects what was saved in the
    // loop.
    manager.setFolder(manager.path);
    list.clear();
    manager.collectPresets(list);
    // The exact size matters twice: index 130 must exist for the lookup below, and index 132 must
    // not.
    ASSERT_EQ(list.size(), 132u);
    plugin->selectProgram(1, 2);
    EXPECT_EQ(plugin->presetName(), list[130]->name);
    // A name that no preset has makes an unwanted load visible.
    plugin->setPresetName("unchanged", -1);
    plugin->selectProgram(1, 4); // the 133rd does not exist
    EXPECT_EQ(plugin->presetName(), "unchanged");
}

// Adds nothing to the fixture; it gives the undo and compare tests a suite name of their own.
class PluginUndo : public PluginPresets {};

// The history is a ring whose last slot is 99. A fresh history stands at 0, so one step back lands
// on 99 and one step forward returns to 0.
TEST_F(PluginUndo, StepWrapsAround) {
    GenericPlugin::UndoHistory& undo = *plugin->undoHistory;
    plugin->floatParameter(0).setValue(0.99f, 0);
    undo.snapshots.store(99, "");
    plugin->floatParameter(0).setValue(0.5f, 0);
    undo.step(-1);
    EXPECT_EQ(undo.position, 99);
    EXPECT_FLOAT_EQ(plugin->floatParameter(0).value(), 0.99f);
    // Undo changes the live sound, so the A/B pair has to count as changed since the last copy.
    EXPECT_TRUE(plugin->compareStates->changedSinceCopy);
    undo.step(+1);
    EXPECT_EQ(undo.position, 0);
}

TEST_F(PluginUndo, UndoIntoASnapshotOfBSavesAAndSwitches) {
    GenericPlugin::UndoHistory& undo = *plugin->undoHistory;
    GenericPlugin::CompareStates& ab = *plugin->compareStates;
    plugin->floatParameter(0).setValue(0.2f, 0);
    // A snapshot records which compare state was current when it was stored. Switching to B just
    // for the store creates a history entry that belongs to B while the plug-in works on A.
    ab.current = 1;
    undo.snapshots.store(0, ""); // taken while B was current
    ab.current = 0;
    // The position is placed just behind the stored slot, so that one step back reaches slot 0.
    undo.position = 1;
    plugin->floatParameter(0).setValue(0.8f, 0);
    undo.step(-1);
    EXPECT_EQ(ab.current, 1);
    // A's live 0.8 must be put into A's record before the snapshot's 0.2 replaces it; otherwise
    // switching back to A would lose the edit.
    EXPECT_EQ(ab.snapshots.records[0].values[0], 0.8f);
    EXPECT_FLOAT_EQ(plugin->floatParameter(0).value(), 0.2f);
}

TEST_F(PluginUndo, RestoreWithTheSamePresetNameSendsNoPresetEvent) {
    plugin->setPresetName("Same", -1);
    // These fields are filled, stored in slot 5 and then emptied, so their later contents can only
    // have come from the snapshot.
    plugin->snapshotExtras = {1.0f, 2.0f};
    plugin->interfaceState = {9, 8, 7};
    plugin->customSettings()["TAGS"] = "a";
    GenericPlugin::SnapshotList& list = plugin->undoHistory->snapshots;
    list.store(5, "");
    plugin->snapshotExtras.clear();
    plugin->interfaceState.clear();
    plugin->customSettings().clear();
    listener.clear();
    instance->stateChanges.clear();
    plugin->restoreSnapshot(list.records[5]);
    EXPECT_EQ(listener.count(PresetEvent), 0);
    EXPECT_EQ(listener.count(SnapshotExtrasEvent), 1);
    EXPECT_EQ(listener.count(CustomSettingsEvent), 1);
    EXPECT_TRUE(instance->stateChanges.empty());
    EXPECT_EQ(plugin->snapshotExtras, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(plugin->interfaceState, (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(plugin->customSettings().at("TAGS"), "a");

    // The same snapshot is restored once more, now under a different current name. This time the
    // name changes, so one preset event and one host notification are due.
    plugin->setPresetName("Other", -1);
    listener.clear();
    plugin->restoreSnapshot(list.records[5]);
    EXPECT_EQ(listener.count(PresetEvent), 1);
    EXPECT_EQ(plugin->presetName(), "Same");
    // The list has not been cleared since the first restore, so a single entry also shows that the
    // rename to "Other" told the host nothing.
    EXPECT_EQ(instance->stateChanges, std::vector<int32_t>{0});
}

TEST_F(PluginUndo, CopyToOtherAndInterfaceStateInAB) {
    GenericPlugin::CompareStates& ab = *plugin->compareStates;
    plugin->floatParameter(1).setValue(0.6f, 0);
    plugin->interfaceState = {1, 2};
    ab.current = 1;
    ab.changedSinceCopy = true;
    // With B current, the copy goes into record 0. Its compareIndex stays 1, the state it was
    // taken from, and record 1 remains empty because the copy does not store the current side.
    ab.copyToOther();
    EXPECT_FALSE(ab.changedSinceCopy);
    EXPECT_EQ(ab.snapshots.records[0].values[1], 0.6f);
    EXPECT_EQ(ab.snapshots.records[0].interfaceState, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(ab.snapshots.records[0].compareIndex, 1);
    EXPECT_TRUE(ab.snapshots.records[1].values.empty());
    ab.select(1); // already current: nothing
    EXPECT_TRUE(ab.snapshots.records[1].values.empty());
    // Leaving B first stores the live values in record 1, which is why that record is filled only
    // now.
    ab.select(0);
    EXPECT_EQ(ab.snapshots.records[1].values[1], 0.6f);
    EXPECT_EQ(ab.current, 0);
}

} // namespace
