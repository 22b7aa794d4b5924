/*
 * Drives an editor interface over a small plug-in and checks what reaches the plug-in's undo
 * history, its compare states and a recording delegate. An edit goes from a parameter value
 * through controlChanged, where the End step may push an undo snapshot. A preset load or paste
 * changes the value at once, but its snapshot waits for a message that pumpHeartbeat delivers. The
 * history belongs to the plug-in, so it outlives an editor. Both set-ups add their parameter
 * before open() and their knob before finish(). Further tests cover the save dialog, popup
 * placement, root coordinates and name tokens.
 */
#include "plugin-ui/generic_plugin_interface_base.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/files.h"
#include "base/version_info.h"
#include "framework/preset_folder.h"
#include "framework/preset_info.h"
#include "gui/bitmap.h"
#include "gui/text.h"
#include "interface_fixture.h"

namespace pluginuitest {
namespace {

TEST(InterfaceConstruction, SeedsRecordsOnceAndFinishesTheWindow) {
    InterfaceKit kit;
    FloatPluginParameter& gain = kit.plugin.addFloat("Gain", -12.0f, 12.0f, 3.0f);
    TestPluginInterface& editor = kit.open();
    gui::Knob* knob = kit.addBoundKnob(gain, {10, 10});
    int layoutEvents = 0;
    // Adds 1 when the sender is this editor and 0 otherwise, so the final count of 1 stands for a
    // single event from the right object.
    editor.channelLayoutChangedEvent.addHandler(
        new NotifyEvent::HandlerImplFunc([&](void* sender) { layoutEvents += sender == &editor; }));
    // Styles refer to shared bitmaps by their place in the list.
    widgettest::registerPngResource("SharedWide.png", 6, 2, [](int32_t, int32_t) { return widgettest::kNormalRed; });
    widgettest::registerPngResource("SharedTall.png", 2, 6, [](int32_t, int32_t) { return widgettest::kNormalRed; });
    const char* const names[] = {"SharedWide", "SharedTall"};
    std::vector<gui::Bitmap*>& shared = kit.window->bitmapList->bitmaps;
    const std::size_t first = shared.size();
    editor.loadSharedBitmaps(names, 2);
    // An ASSERT, because the next lines index the two new entries and would read past the end of
    // the list without them. The widths 6 and 2 then prove that the bitmaps keep the order of the
    // names.
    ASSERT_EQ(shared.size(), first + 2);
    EXPECT_EQ(shared[first]->pixelWidth(), 6);
    EXPECT_EQ(shared[first + 1]->pixelWidth(), 2);
    kit.finish();
    // A second load of the same names after finish() must leave the list as long as it was, or
    // positions handed out later would shift.
    editor.loadSharedBitmaps(names, 2);
    EXPECT_EQ(shared.size(), first + 2);

    // Both history and ab refer to objects inside the plug-in, so the checks at the end of the
    // test see the later push as well.
    const GenericPlugin::UndoHistory& history = *kit.plugin.undoHistory;
    EXPECT_EQ(history.snapshots.records[0].label, "Initial state");
    EXPECT_EQ(history.snapshots.records[0].values, std::vector<float>{3.0f});
    EXPECT_EQ(history.position, 0);
    EXPECT_EQ(history.undoCount, 0);
    const GenericPlugin::CompareStates& ab = *kit.plugin.compareStates;
    EXPECT_TRUE(ab.initialised);
    EXPECT_FALSE(ab.changedSinceCopy);
    EXPECT_EQ(ab.snapshots.records[0].values, std::vector<float>{3.0f});
    EXPECT_EQ(ab.snapshots.records[1].values, std::vector<float>{3.0f});

    // The read-out sits on top of the controls, its name part bold.
    ParameterValueDisplay& display = kit.display();
    EXPECT_EQ(display.parent.get(), kit.root);
    EXPECT_EQ(kit.root->childList().back(), &display);
    EXPECT_TRUE(display.text(0)->bold.value);
    EXPECT_FALSE(display.text(1)->bold.value);
    EXPECT_EQ(display.opacity.value, 0);
    EXPECT_TRUE(knob->doubleClicksEnabled.value);
    EXPECT_TRUE(kit.window->ready);
    EXPECT_TRUE(kit.window->bitmapList->loaded);
    EXPECT_EQ(layoutEvents, 1);
    // The Animator's ticks idle the plug-in object.
    EXPECT_FALSE(kit.plugin.idledOnce);
    kit.frame();
    EXPECT_TRUE(kit.plugin.idledOnce);

    // Reopening on a history that has moved on keeps it as it is.
    gain.setValue(5.0f, 0);
    // Puts 5.0 in slot 1 and moves position and undoCount to 1. An editor that seeded the history
    // again on opening would show up as a changed slot 0 or as reset counts.
    editor.pushUndoSnapshot(-1);
    widgettest::FakeClock clock;
    auto* window = new widgettest::KitInterface(clock);
    { TestPluginInterface second(window, &kit.plugin, nullptr); }
    EXPECT_EQ(history.snapshots.records[0].label, "Initial state");
    EXPECT_EQ(history.snapshots.records[0].values, std::vector<float>{3.0f});
    EXPECT_EQ(history.snapshots.records[1].values, std::vector<float>{5.0f});
    EXPECT_EQ(history.position, 1);
    EXPECT_EQ(history.undoCount, 1);
}

// One parameter at 0.25 on a 0..1 range, bound to a knob at (20, 10).
class InterfaceBaseTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so kit has to stay declared above level: the
    // plug-in must exist when the parameter is added. It also means the parameter is there before
    // the window opens, and the first undo record holds 0.25.
    InterfaceBaseTest() : level(kit.plugin.addFloat("Level", 0.0f, 1.0f, 0.25f)) {
        kit.open();
        knob = kit.addBoundKnob(level, {20, 10});
        kit.finish();
    }
    GenericPlugin::UndoHistory& history() { return *kit.plugin.undoHistory; }
    TestPluginInterface& editor() { return *kit.editor; }
    std::vector<RecordingDelegate::MessageBox>& boxes() { return kit.delegate->messageBoxes; }
    // Makes a subfolder below the preset manager's own path and returns it with a trailing
    // backslash, so callers append a bare file name. The check is an EXPECT because an ASSERT
    // cannot be used in a function that returns a value.
    std::string presetFolder() {
        const std::string folder = kit.plugin.presetManager(-1)->path + "Mine\\";
        EXPECT_TRUE(createFolderRecursive(folder));
        return folder;
    }

    InterfaceKit kit;
    FloatPluginParameter& level;
    gui::Knob* knob;
};

TEST_F(InterfaceBaseTest, AnEditEndRecordsUndoOnlyWhenAValueMovedPastTheTolerance) {
    // Steps of float spacing at 0.25 (2^-25): four make exactly 1.1920929e-7.
    struct Case {
        int ulps;
        bool recorded;
    };
    // The order matters. The step of 5 moves the record to 0.25 + 5 * 2^-25, so the step of -5
    // starts there and falls back to 0.25, a change of about 1.49e-7. Started from 0.25 itself,
    // where the spacing below is half as wide, five steps down would be about 7.5e-8 and stay
    // within the tolerance.
    for (const Case c : {Case{0, false}, Case{4, false}, Case{-4, false}, Case{5, true}, Case{-5, true}}) {
        SCOPED_TRACE(c.ulps);
        // Starts from the recorded value and not from the parameter, which still holds the
        // previous case's unrecorded change. Small changes therefore do not add up from case to
        // case.
        float v = history().snapshots.records[std::size_t(history().position)].values.at(0);
        // The targets 2 and -2 lie outside the 0..1 range, so nextafter keeps moving the same way
        // for the whole loop.
        for (int i = 0; i < std::abs(c.ulps); ++i) v = std::nextafter(v, c.ulps > 0 ? 2.0f : -2.0f);
        level.setValue(v, 0);
        // Plants a redo count and a cleared compare flag, so that a recorded edit must visibly
        // change both and an ignored edit must leave both alone.
        history().redoCount = 3;
        kit.plugin.compareStates->changedSinceCopy = false;
        const int32_t undoBefore = history().undoCount;
        // The value was set before Begin, so nothing changes between Begin and End. A snapshot is
        // still expected, which shows that End compares with the current undo record and not with
        // the value at Begin.
        editor().controlChanged(knob, &level, ControlChangeManager::Begin, 0);
        editor().controlChanged(knob, &level, ControlChangeManager::End, 0);
        EXPECT_EQ(history().undoCount, undoBefore + (c.recorded ? 1 : 0));
        EXPECT_EQ(history().redoCount, c.recorded ? 0 : 3);
        EXPECT_EQ(kit.plugin.compareStates->changedSinceCopy, c.recorded);
        if (c.recorded) { EXPECT_EQ(history().snapshots.records[std::size_t(history().position)].values.at(0), v); }
    }
    EXPECT_EQ(kit.plugin.host.gestureFaults(), "");
}

TEST_F(InterfaceBaseTest, ADragRecordsOneSnapshotAndMarksThePresetModified) {
    kit.plugin.setPresetModified(false);
    kit.drag({40, 30}, {40, 10}, 4, 16);
    EXPECT_TRUE(kit.plugin.presetModified());
    EXPECT_NE(level.value(), 0.25f);
    // One entry for the whole drag, however many moves it took. It carries 0, whereas the pushes
    // after a load or a paste carry -1.
    EXPECT_EQ(editor().undoPushes, std::vector<int32_t>{0});
    EXPECT_EQ(history().position, 1);
    EXPECT_EQ(history().snapshots.records[1].values, std::vector<float>{level.value()});
}

// The records form a ring of 100 slots. The initial record sits in slot 0, pushes 1 to 99 fill
// slots 1 to 99, and push 100 wraps round to slot 0. So slot 0 ends with 100 / 1000 = 0.1 and slot
// 99 with 0.099.
TEST_F(InterfaceBaseTest, TheHistoryKeepsTheLatestHundredRecords) {
    for (int i = 1; i <= 100; ++i) {
        level.setValue(float(i) / 1000.0f, 0);
        editor().pushUndoSnapshot(-1);
    }
    EXPECT_EQ(history().undoCount, 100);
    EXPECT_EQ(history().position, 0);
    // The initial record was the oldest and is gone.
    EXPECT_EQ(history().snapshots.records[0].label, "");
    EXPECT_EQ(history().snapshots.records[0].values, std::vector<float>{0.1f});
    EXPECT_EQ(history().snapshots.records[99].values, std::vector<float>{0.099f});
}

TEST_F(InterfaceBaseTest, LoadAndPasteRecordUndoWhenTheMessageComesBack) {
    const PresetInfo preset(presetFolder() + "Loud.mkp");
    level.setValue(0.75f, 0);
    ASSERT_TRUE(editor().savePresetFile(preset));
    editor().copyPresetToClipboard();
    EXPECT_TRUE(editor().clipboardHoldsPreset());

    // Moves away from the saved 0.75, so that a level of 0.75 after the load can only have come
    // from the file. The same step comes before the paste below.
    level.setValue(0.5f, 0);
    EXPECT_TRUE(editor().loadPresetFile(preset));
    EXPECT_FLOAT_EQ(level.value(), 0.75f);
    // The new value is already in place, but the snapshot is not: it is pushed when the heartbeat
    // delivers the message.
    EXPECT_TRUE(editor().undoPushes.empty());
    kit.pumpHeartbeat();
    EXPECT_EQ(editor().undoPushes, std::vector<int32_t>{-1});
    EXPECT_EQ(history().snapshots.records[std::size_t(history().position)].values, std::vector<float>{0.75f});

    level.setValue(0.5f, 0);
    EXPECT_TRUE(editor().pasteFromClipboard());
    EXPECT_FLOAT_EQ(level.value(), 0.75f);
    EXPECT_EQ(editor().undoPushes.size(), 1u);
    kit.pumpHeartbeat();
    EXPECT_EQ(editor().undoPushes, (std::vector<int32_t>{-1, -1}));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(InterfaceBaseTest, FailuresEndInAMessageBoxWithTheirTexts) {
    const std::string folder = presetFolder();
    EXPECT_FALSE(editor().loadPresetFile(PresetInfo(folder + "Missing.mkp")));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].kind, 1);
    // The message, then the loader's detail on a line of its own.
    const auto firstLine = [](const std::string& text) {
        const std::size_t end = text.find('\n');
        EXPECT_NE(end, std::string::npos) << text;
        // Without a newline, end is npos and end + 1 wraps to 0, so this check and the substr
        // below work on the whole text and the test carries on after the failure.
        EXPECT_GT(text.size(), end + 1) << "no detail: " << text;
        return text.substr(0, end);
    };
    EXPECT_EQ(firstLine(boxes()[0].text), "The preset file could not be opened.");

    // With an empty reporter there is no detail to add, so the box holds the message alone,
    // without a trailing newline.
    editor().showErrorMessage("Only this.", ErrorReporter{});
    EXPECT_EQ(boxes().back().text, "Only this.");

    // The folder in this path is not created, which makes the write fail. The expected text is
    // compared whole, since it ends in the path and has no detail line.
    const std::string unwritable = folder + "No Such Folder\\Kept.mkp";
    EXPECT_FALSE(editor().savePresetFile(PresetInfo(unwritable)));
    EXPECT_EQ(
        boxes().back().text,
        "An error occurred while saving the preset. Please check that the preset file is writable: " + unwritable);

    // This looks like a parameter section but is not accepted as a preset, and the level must stay
    // at 0.25 instead of taking 0.9.
    kit.delegate->clipboard = "[Parameters]\nLevel=0.9\n";
    EXPECT_FALSE(editor().pasteFromClipboard());
    EXPECT_EQ(firstLine(boxes().back().text), "Could not paste from the clipboard.");
    EXPECT_FLOAT_EQ(level.value(), 0.25f);

    // Gives a queued message the chance to arrive. Checking undoPushes without this step would
    // miss a push that a failed load or paste had scheduled.
    kit.pumpHeartbeat();
    EXPECT_TRUE(editor().undoPushes.empty());
}

TEST_F(InterfaceBaseTest, OnlyPresetTextCountsAsAPresetOnTheClipboard) {
    for (const char* text : {"", "hello", "[Parameters]\nLevel=0.9\n"}) {
        kit.delegate->clipboard = text;
        EXPECT_FALSE(editor().clipboardHoldsPreset()) << text;
    }
    // A megabyte of random bytes is no preset either, and pasting it anyway
    // ends in the error with nothing recorded.
    std::string noise(1 << 20, '\0');
    uint32_t seed = 12345;
    for (char& c : noise) {
        // The product wraps modulo 2^32, which unsigned arithmetic defines, and the fixed seed
        // gives the same bytes on each run. The top byte is used because the low bits of such a
        // generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    kit.delegate->clipboard = noise;
    EXPECT_FALSE(editor().clipboardHoldsPreset());
    EXPECT_FALSE(editor().pasteFromClipboard());
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test
    // that leaves the detail text open.
    EXPECT_EQ(boxes().back().text.rfind("Could not paste from the clipboard.", 0), 0u);
    kit.pumpHeartbeat();
    EXPECT_TRUE(editor().undoPushes.empty());
    EXPECT_FLOAT_EQ(level.value(), 0.25f);
    editor().copyPresetToClipboard();
    EXPECT_NE(kit.delegate->clipboard.find("Level"), std::string::npos);
    EXPECT_TRUE(editor().clipboardHoldsPreset());
}

TEST_F(InterfaceBaseTest, TheSaveDialogIsMadeOnceAndSavesTheChosenFile) {
    const std::string path = presetFolder() + "Chosen.mkp";
    editor().showSaveAsDialog();
    // The pointer stays usable for the whole test because later calls show the same dialog again,
    // as dialogsMade confirms at the end.
    FakeSaveDialog* dialog = kit.delegate->lastDialog;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->shows, std::vector<bool>{true});
    EXPECT_EQ(dialog->folder.value, kit.plugin.presetManager(-1)->path);
    EXPECT_EQ(dialog->filter.value, "Marrowick Preset (*.mkp)|*.mkp|Any File (*.*)|*.*");
    EXPECT_EQ(dialog->defaultExtension.value, "mkp");
    EXPECT_EQ(dialog->fileKind.value, "Preset");
    EXPECT_TRUE(dialog->anchorRect.value.isEmpty());

    // A path with accepted set to false: the chosen name must be ignored, so reading the file
    // afterwards gives an empty string.
    dialog->answer = std::make_unique<FakeSaveDialog::Answer>(FakeSaveDialog::Answer{false, path});
    editor().showSaveAsDialog();
    EXPECT_EQ(readWholeFile(path), "");
    dialog->answer->accepted = true;
    level.setValue(0.5f, 0);
    editor().showSaveAsDialog();
    EXPECT_EQ(kit.delegate->dialogsMade, 1);
    EXPECT_EQ(dialog->shows.size(), 3u);
    // Changes the level once more, so that the 0.5 after loading proves what the accepted dialog
    // wrote.
    level.setValue(0.1f, 0);
    ASSERT_TRUE(editor().loadPresetFile(PresetInfo(path)));
    EXPECT_FLOAT_EQ(level.value(), 0.5f);
}

TEST_F(InterfaceBaseTest, PopupsGoBelowAboveOrBesideTheirAnchorInsideTheRoot) {
    // Root 200 x 100, popup 40 x 30, gap 4.
    struct Case {
        const char* what;
        gui::Rect anchor;
        // The preferred side, as the cases use it: 0 is left, 1 right, 2 above and 3 below. If
        // that side has no room the opposite one is tried, and if neither has, the popup goes
        // above or to the right and is clamped into the root.
        int32_t side;
        gui::Point topLeft;
    };
    // The popup is centred on the anchor along the other axis: an anchor from 80 to 120 has its
    // centre at 100, so the popup starts at 100 - 20 = 80. Below an anchor ending at 66 it would
    // reach 66 + 4 + 30 = 100, the root's height, which counts as no room, so it goes to 40 - 4 -
    // 30 = 6. To the right of 190 it would end at 234, so it is clamped to 200 - 40 = 160.
    const Case cases[] = {
        {"fits below", {80, 20, 120, 40}, 3, {80, 44}},
        {"not below, above", {80, 60, 120, 80}, 3, {80, 26}},
        {"neither: above, clamped", {80, 20, 120, 80}, 3, {80, 0}},
        {"touching the bottom does not fit", {80, 40, 120, 66}, 3, {80, 6}},
        {"fits above", {80, 60, 120, 80}, 2, {80, 26}},
        {"not above, below", {80, 10, 120, 20}, 2, {80, 24}},
        {"fits right", {100, 40, 120, 60}, 1, {124, 35}},
        {"not right, left", {150, 40, 170, 60}, 1, {106, 35}},
        {"fits left", {150, 40, 170, 60}, 0, {106, 35}},
        {"neither: right, clamped", {10, 40, 190, 60}, 0, {160, 35}},
        {"clamped at the left edge", {0, 20, 10, 40}, 3, {0, 44}},
    };
    auto* popup = new gui::Control(kit.window);
    popup->setBounds(0, 0, 40, 30);
    for (const Case& c : cases) {
        // The last rectangle is far larger than the root, yet the results stay within 200 x 100,
        // so the root's size is the limit that counts here.
        editor().placePopup(popup, c.anchor, c.side, 4.0f, gui::Rect(0, 0, 1000, 1000));
        EXPECT_EQ(popup->bounds.value.topLeft(), c.topLeft) << c.what;
        EXPECT_EQ(popup->parent.get(), kit.root);
    }
}

TEST_F(InterfaceBaseTest, ControlRectanglesAreInRootCoordinates) {
    auto* container = kit.place(new gui::Control(kit.window), gui::Rect(100, 50, 180, 90));
    auto* inner = kit.place(new gui::Control(kit.window), gui::Rect(20, 10, 50, 30), container);
    // Offsets add up through the parents: 100 + 20 = 120 and 50 + 10 = 60. With a second control
    // the result is the union of both rectangles, which is why the next one starts at the knob's
    // (20, 10).
    EXPECT_EQ(editor().controlRectInRoot(inner), gui::Rect(120, 60, 150, 80));
    EXPECT_EQ(editor().controlRectInRoot(inner, knob), gui::Rect(20, 10, 150, 80));
    auto* empty = kit.place(new gui::Control(kit.window), gui::Rect(5, 5, 5, 5));
    // A control without area is left out of the union. Were it counted, the result would start at
    // (5, 5).
    EXPECT_EQ(editor().controlRectInRoot(empty, inner), gui::Rect(120, 60, 150, 80));
}

TEST_F(InterfaceBaseTest, EveryPluginTokenBecomesTheProductName) {
    const std::string name = GenericPlugin::processWide().versionInfo->productName;
    // An empty name would make the comparisons below pass for code that merely deletes the token.
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(editor().substitutePluginName("About $plugin: $plugin help"), "About " + name + ": " + name + " help");
    EXPECT_EQ(editor().substitutePluginName("$plugin$plugin"), name + name);
    EXPECT_EQ(editor().substitutePluginName("no token"), "no token");
}

} // namespace
} // namespace pluginuitest
