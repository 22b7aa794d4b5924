/*
 * Works the frame's help, MIDI and presets menus and the preset name button as a user would, then
 * checks both the menu texts and the effects of each choice. MenuKit::show gives a menu as lines:
 * two spaces per submenu level, "[x] " for a checked entry, " (off)" for a disabled one and "-"
 * for a separator. MenuKit::choose takes the path of captions down to the entry. Settings,
 * controller map and help path belong to the process, not to a frame, so tests set or clear what
 * they depend on. Shell requests and undo records appear only after pumpHeartbeat.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/midi_input.h"
#include "gui/widgets/button.h"
#include "menus_fixture.h"
#include "plugin-ui/shell_open.h"

namespace pluginuitest {
namespace {

using Lines = std::vector<std::string>;

GenericPlugin::SharedSettings& shared() { return *GenericPlugin::processWide().sharedSettings; }
// The map outlives the frame that changed it, so tests that depend on its contents call clearAll()
// first.
ControllerMapping& midiMap() { return *GenericPlugin::processWide().controllerMapping; }

TEST(FrameHelpMenu, EntriesFollowTheSettingsAndEachChoiceDoesItsWork) {
    MenuKit kit;
    MenuFrame& frame = kit.open();
    const Lines plain{
        "Help Topics", "[x] Show Interactive Help Hints", "-", "Marrowick Web Site", "Marrowick Support", "-", "About"};
    EXPECT_EQ(MenuKit::show(frame.helpMenu), plain);

    frame.frameOptions = GenericPluginInterface::ComponentDisplayItem;
    Lines withDisplays = plain;
    // Index 2 puts the entry right after the hints line and before the first separator.
    withDisplays.insert(withDisplays.begin() + 2, "[x] Show Component Displays");
    EXPECT_EQ(MenuKit::show(frame.helpMenu), withDisplays);

    // Hints off and on again; turning them on lets hovering show hints again.
    kit.window->hintUpdatesEnabled = false;
    // Captions are given without the "[x] " mark, so the same path works whether the entry is
    // checked or not.
    MenuKit::choose(frame.helpMenu, {"Show Interactive Help Hints"});
    EXPECT_FALSE(shared().showInteractiveHelp.get());
    EXPECT_EQ(MenuKit::show(frame.helpMenu)[1], "Show Interactive Help Hints");
    MenuKit::choose(frame.helpMenu, {"Show Interactive Help Hints"});
    EXPECT_TRUE(shared().showInteractiveHelp.get());
    // The flag was cleared by hand before the first toggle, so finding it true shows that the menu
    // choices set it.
    EXPECT_TRUE(kit.window->hintUpdatesEnabled);
    MenuKit::choose(frame.helpMenu, {"Show Component Displays"});
    EXPECT_FALSE(shared().showComponentDisplays.get());
    EXPECT_EQ(MenuKit::show(frame.helpMenu)[2], "Show Component Displays");

    MenuKit::choose(frame.helpMenu, {"About"});
    EXPECT_EQ(frame.aboutShown, 1);
}

#ifndef _WIN32
// The native build records what would go to the system shell.
TEST(FrameHelpMenu, LinksAndHelpTopicsGoToTheShellThroughTheLanes) {
    MenuKit kit;
    MenuFrame& frame = kit.open();
    // The links go to the shell on the next heartbeat, through the lanes.
    const std::string site = frame.linkUrl(0), support = frame.linkUrl(1);
    EXPECT_FALSE(site.empty());
    EXPECT_FALSE(support.empty());
    EXPECT_NE(site, support);
    // Only indices 0 and 1 have a link here; the next one gives an empty string rather than
    // failing.
    EXPECT_EQ(frame.linkUrl(2), "");
    MenuKit::choose(frame.helpMenu, {"Marrowick Web Site"});
    // Nothing may reach the shell while the choice is still being handled; the request waits for
    // the heartbeat.
    EXPECT_TRUE(takeShellRequests().empty());
    kit.pumpHeartbeat();
    EXPECT_EQ(takeShellRequests(), Lines{site});
    MenuKit::choose(frame.helpMenu, {"Marrowick Support"});
    kit.pumpHeartbeat();
    // Only the support link is expected, because taking the requests also empties the record.
    EXPECT_EQ(takeShellRequests(), Lines{support});

    // Help Topics opens the help document, and nothing without one.
    GenericPlugin::processWide().helpFilePath = "C:\\Help\\Tarn.chm";
    MenuKit::choose(frame.helpMenu, {"Help Topics"});
    kit.pumpHeartbeat();
    EXPECT_EQ(takeShellRequests(), Lines{"C:\\Help\\Tarn.chm"});
    GenericPlugin::processWide().helpFilePath.clear();
    MenuKit::choose(frame.helpMenu, {"Help Topics"});
    // The heartbeat is still pumped, so that a request merely delayed would show up in the check.
    kit.pumpHeartbeat();
    EXPECT_TRUE(takeShellRequests().empty());
}
#endif

TEST(FrameMidiMenu, AssignmentsAndOptionalEntries) {
    struct Case {
        const char* what;
        // Runs on an opened frame with an empty controller map, just before the menu is shown.
        std::function<void(MenuKit&, MenuFrame&)> setUp;
        Lines want;
    };
    // assign takes the controller first and the parameter second, so assign(7, 3) is listed as "7:
    // Width". With nothing assigned, Clear has no entries and is greyed.
    const Case cases[] = {
        {"nothing assigned", [](MenuKit&, MenuFrame&) {}, {"Clear (off)", "Revert", "Save"}},
        {"with the enable entry and no MIDI-state parameter",
         [](MenuKit&, MenuFrame& f) { f.frameOptions = GenericPluginInterface::EnableMidiItem; },
         {"[x] Enable MIDI", "-", "Clear (off)", "Revert", "Save"}},
        {"MIDI switched off by its parameter",
         [](MenuKit& k, MenuFrame& f) {
             f.frameOptions = GenericPluginInterface::EnableMidiItem;
             // The parameter's default and current value is 1, which means MIDI is off; 0 means
             // on. That is why the entry loses its check mark here.
             k.plugin.midiStateParameter = &k.plugin.addIndexed("MIDI", 0, 1, 1);
         },
         {"Enable MIDI", "-", "Clear (off)", "Revert", "Save"}},
        {"one assignment",
         [](MenuKit&, MenuFrame&) { midiMap().assign(7, 3); },
         {"Clear", "  7: Width", "  -", "  Clear All", "Revert", "Save"}},
        {"a parameter on two controllers is listed once, under the lower",
         [](MenuKit&, MenuFrame&) {
             // Parameter 1 ends up on controllers 9 and 4, yet only "4: Frequency" is expected.
             midiMap().assign(9, 1);
             // assign takes the parameter away from 9; give it back directly.
             midiMap().controllerToParameter[4].store(1);
             midiMap().assign(2, 0);
         },
         {"Clear", "  2: Gain", "  4: Frequency", "  -", "  Clear All", "Revert", "Save"}},
        {"extra targets after the parameters",
         [](MenuKit& k, MenuFrame&) {
             k.plugin.extraMidiTargets = {"Solo", "Bypass Band"};
             // Base + 1 is the second extra target, "Bypass Band". Its controller 1 is lower than
             // 30, but it is still listed after "30: Mode", so the list is not sorted by
             // controller across the two groups.
             midiMap().assign(1, kExtraMidiTargetBase + 1);
             midiMap().assign(30, 2);
         },
         {"Clear", "  30: Mode", "  1: Bypass Band", "  -", "  Clear All", "Revert", "Save"}},
        {"an instrument loads factory settings",
         [](MenuKit& k, MenuFrame&) { k.plugin.productKind = 1; },
         {"Clear (off)", "Revert", "Save", "Load Factory Settings"}},
        {"a listener adds to Clear before its state is decided",
         [](MenuKit&, MenuFrame& f) {
             // The event fires while the menu is being built, after the Clear item exists but
             // before its separator, Clear All and enabled state are settled. No assignment is
             // made here, so the added entry alone is what enables Clear.
             f.midiMenuBuilding.addHandler(new NotifyEvent::HandlerImplFunc([&f](void* sender) {
                 EXPECT_EQ(sender, &f);
                 // Clear is item 0 only because this case leaves out the Enable MIDI entry, which
                 // would come before it.
                 gui::MenuItem* clear = f.midiMenu->item(0);
                 clear->insertItem(clear->count(), new gui::MenuItem("Learned Knob"));
             }));
         },
         {"Clear", "  Learned Knob", "  -", "  Clear All", "Revert", "Save"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuKit kit;
        MenuFrame& frame = kit.open();
        // Has to come before setUp, since the map may hold assignments from the previous case and
        // setUp adds the ones this case needs.
        midiMap().clearAll();
        c.setUp(kit, frame);
        EXPECT_EQ(MenuKit::show(frame.midiMenu), c.want);
    }
}

TEST(FrameMidiMenu, ChoicesChangeTheMapAndTheMidiState) {
    MenuKit kit;
    MenuFrame& frame = kit.open();
    frame.frameOptions = GenericPluginInterface::EnableMidiItem;

    // Without a MIDI-state parameter the entry stays checked and does nothing.
    MenuKit::choose(frame.midiMenu, {"Enable MIDI"});
    EXPECT_EQ(MenuKit::show(frame.midiMenu)[0], "[x] Enable MIDI");
    // Starts at 0, MIDI on, so the first choice stores 1 and the second returns it to 0.
    auto& state = kit.plugin.addIndexed("MIDI", 0, 1, 0);
    kit.plugin.midiStateParameter = &state;
    MenuKit::choose(frame.midiMenu, {"Enable MIDI"});
    EXPECT_EQ(state.value(), 1.0f);
    MenuKit::choose(frame.midiMenu, {"Enable MIDI"});
    EXPECT_EQ(state.value(), 0.0f);

    midiMap().clearAll();
    midiMap().assign(7, 3);
    midiMap().assign(8, 0);
    // Removes just this assignment: controller 7 goes back to -1, meaning no parameter, while 8
    // keeps parameter 0.
    MenuKit::choose(frame.midiMenu, {"Clear", "7: Width"});
    EXPECT_EQ(midiMap().parameterFor(7), -1);
    EXPECT_EQ(midiMap().parameterFor(8), 0);

    // Save, change, Revert: the saved map comes back.
    MenuKit::choose(frame.midiMenu, {"Save"});
    MenuKit::choose(frame.midiMenu, {"Clear", "Clear All"});
    // The controller number is streamed so that a failure tells which one was still assigned.
    for (int32_t c = 0; c < ControllerMapping::kControllers; ++c) EXPECT_EQ(midiMap().parameterFor(c), -1) << c;
    MenuKit::choose(frame.midiMenu, {"Revert"});
    // Save was chosen after 7 had been cleared, so the assignment on 8 is the one that was stored.
    EXPECT_EQ(midiMap().parameterFor(8), 0);

    // An unreadable saved map leaves the current one as it is.
    midiMap().assign(12, 2);
    presettest::TempTree scratch;
    const std::string file = GenericPlugin::productDataFolder() + "MidiControllerMap.mkm";
    std::unique_ptr<std::iostream, void (*)(std::ios_base*)> out(
        openFileStream(file, std::ios::out | std::ios::trunc | std::ios::binary), deleteStream);
    *out << "MKCM garbage";
    // Destroying the stream flushes and closes the file, so Revert reads the complete contents.
    out.reset();
    MenuKit::choose(frame.midiMenu, {"Revert"});
    // This assignment was made after the last Save, so it would be lost if Revert had cleared the
    // map or gone back to an older one.
    EXPECT_EQ(midiMap().parameterFor(12), 2);
    EXPECT_EQ(midiMap().parameterFor(8), 0);
}

// A browser that records what the frame asks of it.
class MenusRecordingBrowser : public AbstractPresetBrowser {
public:
    gui::Control* saveAsAnchor() override { return nullptr; }
    void show() override { ++shows; }
    void setOrigin(gui::BasicPoint<float> p) override { origins.push_back(p); }
    void setOptionsMenu(gui::Menu*) override {}
    void fitHeight() override {}
    int32_t shows = 0;
    std::vector<gui::Point> origins;
};

// The same entries appear in two places: under Options when there is no browser, and as the whole
// presets menu when there is one.
const Lines kOptions{
    "Enable MIDI Program Changes", "-",      "Save As Default", "-", "Open Other Preset...", "Change Preset Folder...",
    "Restore Factory Presets",     "Refresh"};

// Adds the two spaces that show puts before entries one level down, so a top-level list can be
// expected as a submenu.
Lines indented(const Lines& lines) {
    Lines out;
    for (const std::string& l : lines) out.push_back("  " + l);
    return out;
}

TEST(FramePresetsMenu, TheTreeWithExtraRootsThenSaveAsAndOptions) {
    MenuKit kit;
    kit.writePreset("Main/Sub/C.mkp", 3.0f);
    kit.writePreset("Main/A.mkp", 1.0f);
    kit.writePreset("Main/B.mkp", 2.0f);
    const std::string x = kit.writePreset("More/X.mkp", 4.0f);
    // Setting the folder to its current path makes the manager read it again, so the presets just
    // written are listed. They have to be on disk by this point.
    kit.manager()->setFolder(kit.manager()->path);
    kit.manager()->addExtraRoot(kit.tree.path("More"), "More Presets");
    MenuFrame& frame = kit.open();

    // The current preset inside the extra root checks the root's entry too.
    kit.plugin.presetState->presetPath.assign(x);
    // The subfolder comes before the presets beside it. X is the current preset, so both it and
    // the "More Presets" entry that holds it are checked.
    Lines want{"Sub", "  C", "A", "B", "-", "[x] More Presets", "  [x] X", "-", "Save As...", "-", "Options"};
    const Lines options = indented(kOptions);
    want.insert(want.end(), options.begin(), options.end());
    EXPECT_EQ(MenuKit::show(frame.presetsMenu), want);
    EXPECT_EQ(frame.presetsMenu->title.value, "Preset");

    // Choosing an entry loads it, with an undo record once the message returns.
    MenuKit::choose(frame.presetsMenu, {"A"});
    // A.mkp was written with 1.0, so this value shows that the file was really loaded.
    EXPECT_EQ(kit.gain->value(), 1.0f);
    EXPECT_EQ(kit.currentPath(), kit.tree.path("Main/A.mkp"));
    kit.pumpHeartbeat();
    // The single record carries -1, which is not the index of a parameter.
    EXPECT_EQ(frame.undoPushes, std::vector<int32_t>{-1});

    // With program changes on, entries show their display texts.
    int32_t toggles = 0;
    frame.midiProgramChangesToggled.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++toggles; }));
    MenuKit::choose(frame.presetsMenu, {"Options", "Enable MIDI Program Changes"});
    EXPECT_TRUE(shared().enableMidiProgramChanges.get());
    EXPECT_EQ(toggles, 1);
    const Lines shown = MenuKit::show(frame.presetsMenu);
    EXPECT_EQ(shown[2], "[x] " + kit.manager()->presets[0]->displayText);
    // Makes sure the display text differs from the plain name; otherwise the check above would
    // prove nothing.
    EXPECT_NE(shown[2], "[x] A");
    EXPECT_EQ(shown[11], "  [x] Enable MIDI Program Changes");

    // A file written behind the manager's back shows after Refresh.
    kit.writePreset("Main/D.mkp", 5.0f);
    // Showing the menu does not read the folder again, so the count has not changed yet.
    EXPECT_EQ(MenuKit::show(frame.presetsMenu).size(), shown.size());
    MenuKit::choose(frame.presetsMenu, {"Options", "Refresh"});
    EXPECT_EQ(MenuKit::show(frame.presetsMenu).size(), shown.size() + 1);
}

TEST(FramePresetsMenu, AnEmptyFolderAndABrowser) {
    MenuKit kit;
    MenuFrame& frame = kit.open();
    // With no presets, a greyed placeholder stands where the tree would be, and the rest of the
    // menu stays.
    Lines want{"(No Presets) (off)", "-", "Save As...", "-", "Options"};
    const Lines options = indented(kOptions);
    want.insert(want.end(), options.begin(), options.end());
    EXPECT_EQ(MenuKit::show(frame.presetsMenu), want);

    frame.presetBrowser = new MenusRecordingBrowser;
    // With a browser set, the tree, Save As and the Options level drop out, so the option entries
    // are expected without indentation.
    EXPECT_EQ(MenuKit::show(frame.presetsMenu), kOptions);
}

// The preset name button as the bars register it: 80 x 20 at (100, 50).
struct NameButton {
    explicit NameButton(MenuKit& kit, MenuFrame& frame) {
        button = kit.place(new gui::Button(kit.window, nullptr), gui::Rect(100, 50, 180, 70));
        frame.frameButtons[GenericPluginInterface::PresetNameButton] = button;
        // Comes after the button is registered, because attaching sets up the button found in
        // frameButtons.
        frame.attachPresetContextMenu();
    }
    gui::Button* button;
};

TEST(FramePresetNameButton, ContextMenuFollowsThePresetTheCacheAndTheClipboard) {
    // The cache is requested because the Favorite entry depends on it; the kit in the next test
    // has none.
    MenuKit kit(GenericPluginInfo::PresetCache);
    MenuFrame& frame = kit.open();
    NameButton name(kit, frame);
    EXPECT_EQ(name.button->popupMenu, frame.presetsMenu);
    // Fatal on null, since the next line dereferences the menu.
    ASSERT_NE(frame.presetContextMenu, nullptr);
    widgettest::ScriptedPopupMenu& context = MenuKit::scripted(frame.presetContextMenu);

    // A right click shows it at the press point, one unit square.
    kit.press({110, 55}, 0, 1);
    kit.release({110, 55}, 0, 1);
    EXPECT_EQ(context.showCount, 1);
    EXPECT_EQ(context.lastRect, gui::Rect(110, 55, 111, 56));
    EXPECT_EQ(MenuKit::scripted(frame.presetsMenu).showCount, 0);

    // No file: no Favorite; no preset on the clipboard: Paste greyed.
    kit.delegate->clipboard = "some text";
    EXPECT_EQ(MenuKit::show(frame.presetContextMenu), (Lines{"Copy", "Paste (off)", "-", "Save", "Save As..."}));

    // Assigning the path is enough for the Favorite entry to appear; the preset is not loaded
    // first.
    const std::string path = kit.writePreset("Main/Fav.mkp", 2.0f);
    kit.plugin.presetState->presetPath.assign(path);
    MenuKit::choose(frame.presetContextMenu, {"Copy"});
    // Copy has replaced the plain text on the clipboard with a preset, so Paste is no longer
    // greyed.
    EXPECT_EQ(MenuKit::show(frame.presetContextMenu),
              (Lines{"Favorite", "-", "Copy", "Paste", "-", "Save", "Save As..."}));
    PresetCache& cache = *GenericPlugin::processWide().presetCache;
    MenuKit::choose(frame.presetContextMenu, {"Favorite"});
    EXPECT_TRUE(cache.isFavorite(PresetInfo(path)));
    EXPECT_EQ(MenuKit::show(frame.presetContextMenu)[0], "[x] Favorite");
    MenuKit::choose(frame.presetContextMenu, {"Favorite"});
    EXPECT_FALSE(cache.isFavorite(PresetInfo(path)));

    // A left press opens the presets menu.
    const int32_t contextShows = context.showCount;
    kit.click({120, 60});
    EXPECT_EQ(MenuKit::scripted(frame.presetsMenu).showCount, 1);
    EXPECT_EQ(context.showCount, contextShows);
}

TEST(FramePresetNameButton, WithABrowserALeftPressOpensItAtTheButtonsCentre) {
    MenuKit kit;
    MenuFrame& frame = kit.open();
    NameButton name(kit, frame);
    auto* browser = new MenusRecordingBrowser;
    frame.presetBrowser = browser;
    // NameButton attached the button while no browser was set. Attaching again after the browser
    // is in place switches the left press from the popup menu to the browser.
    frame.attachPresetContextMenu();
    gui::PopupMenu* context = frame.presetContextMenu;
    EXPECT_EQ(name.button->popupMenu, nullptr);
    EXPECT_EQ(name.button->gestureFlags.value, 9);

    kit.press({105, 52});
    EXPECT_EQ(browser->shows, 1);
    // The centre of the button is ((100 + 180) / 2, (50 + 70) / 2) = (140, 60), whatever point
    // inside it was pressed. The browser opens on the press, before the release.
    EXPECT_EQ(browser->origins, std::vector<gui::Point>{gui::Point(140, 60)});
    kit.release({105, 52});
    // The button must not stay held down after the browser has taken over its press.
    EXPECT_FALSE(name.button->isPressed());
    EXPECT_EQ(MenuKit::scripted(frame.presetsMenu).showCount, 0);

    // A right press does not open it; its click shows the context menu,
    // which re-registering kept.
    kit.press({170, 65}, 0, 1);
    kit.release({170, 65}, 0, 1);
    // Still 1 from the left press above, so the right click added nothing.
    EXPECT_EQ(browser->shows, 1);
    EXPECT_EQ(frame.presetContextMenu, context);
    EXPECT_EQ(MenuKit::scripted(context).lastRect, gui::Rect(170, 65, 171, 66));
    // Without a cache there is no Favorite entry at all.
    EXPECT_EQ(MenuKit::show(context)[0], "Copy");
}

} // namespace
} // namespace pluginuitest
