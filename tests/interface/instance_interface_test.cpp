// The compact interface one instance offers to other instances' lists: built
// by the factory the editor side installs, shown through a recording host or
// through a real host and proxy inside a whole editor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/files.h"
#include "dsp/fourier/analyzer.h"
#include "audio_file_writers.h"
#include "editor_fixture.h"
#include "eq-display/analyzer/plotter.h"
#include "eq-display/controller/band_value_display.h"
#include "eq-display/menu_fixture.h"
#include "framework/preset_folder.h"
#include "framework/preset_info.h"
#include "gui/bitmap.h"
#include "gui/menu_model.h"
#include "gui/text.h"
#include "gui/png_writer.h"
#include "gui/widgets/select_button.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "instance-list/tarn_instance_interface.h"
#include "interface/eq-match/panel/eq_match_panel.h"
#include "plugin-ui/hosting_fixture.h"
#include "plugin-ui/instance-hosting/instance_interface_host.h"
#include "plugin-ui/instance-hosting/instance_interface_proxy.h"

using editortest::EditorFixture;
using editortest::kStereoLayout;
using InstIfaceContent = TarnInstanceInterfaceControl;

namespace {

// The recording host, with the panel requests written down and answered in
// the direction the test chooses.
class InstIfacePanelHost : public pluginuitest::RecordingInstanceHost {
public:
    // One call to requestPanel. The field asked holds the direction as it was passed in, before
    // this host overwrote it, so a test can check the question and the answer separately.
    struct Request {
        IGenericPluginInstanceInterface* requester;
        float extent;
        gui::Direction asked;
    };
    // The direction parameter carries the question in and the answer out. It must be recorded
    // before it is overwritten, or every request would seem to have asked for the test's own
    // answer. The base class is called first so that its own recording goes on working.
    void requestPanel(IGenericPluginInstanceInterface* requester, float extent, gui::Direction& direction) override {
        RecordingInstanceHost::requestPanel(requester, extent, direction);
        requests.push_back({requester, extent, direction});
        direction = answer;
    }
    int32_t releasePanel() override {
        ++released;
        return RecordingInstanceHost::releasePanel();
    }
    // Read anew at each request, so a test may change it between two openings. The default is the
    // opposite of the TopToBottom that the EQ Match test sees asked, which lets that test tell an
    // obeyed answer from an unchanged one.
    gui::Direction answer = gui::Direction::BottomToTop;
    std::vector<Request> requests;
    int32_t released = 0;
};

// One shown instance whose edits land in its parameters, its compact
// interface made through the installed factory at (10, 20) 700 x 200 in an
// 800 x 600 window, with the list's margins and full header opacity.
class InstIfaceKit {
public:
    // Left, top, right and bottom in window coordinates: 710 - 10 gives the width of 700 and 220 -
    // 20 the height of 200. Positions inside the content are counted from its own corner, so the
    // tests below use 700 and 200 there, not 710 and 220.
    static constexpr gui::Rect kContent{10.0f, 20.0f, 710.0f, 220.0f};
    // Here the four numbers are margins and not corners: 18 at the left and 2 at the top, right
    // and bottom. The wider left side shows up in the expected display bounds and in the place of
    // the sketch button.
    static constexpr gui::Rect kInsets{18.0f, 2.0f, 2.0f, 2.0f};

    // The comma expression runs the library and image set-up before the plugin's constructor is
    // entered, and only its last operand, the layout, is passed on. A call in the constructor body
    // would come too late, because the members are built before it.
    InstIfaceKit() : plugin((setUpTarnLibrary(), registerImageResources(), kStereoLayout)) {
        adapter.plugin = &plugin;
        plugin.adapter = &adapter;
        // The factory has to be in place before the next line, since createInstanceInterface
        // returns null without one.
        installTarnInstanceInterfaceFactory();
        shown = plugin.createInstanceInterface(&host);
        // A gtest ASSERT cannot be used in a constructor, so a failed creation just leaves the
        // pointer null. Each test therefore has to check shown before it uses face(), content() or
        // controller(), which all dereference it.
        if (!shown) return;
        shown->setRootSize(800.0f, 600.0f);
        shown->setContentBounds(kContent);
        shown->setContentInsets(kInsets);
        shown->setHeaderOpacity(1.0f);
    }
    // The body runs before the members are destroyed, so the interface is released while its
    // plugin and host still exist. The factory is shared by the whole process and is taken out
    // again so that it does not carry over into the next test. The plugin then goes before the
    // adapter, with its pointer to it already cleared.
    ~InstIfaceKit() {
        if (shown) shown->release();
        TarnPlugin::setInstanceInterfaceFactory(nullptr);
        plugin.adapter = nullptr;
    }
    InstIfaceKit(const InstIfaceKit&) = delete;
    InstIfaceKit& operator=(const InstIfaceKit&) = delete;

    // The unchecked casts here and in content() hold because shown comes from the factory
    // installed in the constructor, which builds this interface with this content control.
    TarnInstanceInterface& face() { return *static_cast<TarnInstanceInterface*>(shown); }
    InstIfaceContent& content() { return *static_cast<InstIfaceContent*>(face().contentControl); }
    TarnController& controller() { return *content().controller; }

    menutest::HostAdapter adapter;
    TarnPlugin plugin;
    InstIfacePanelHost host;
    IGenericPluginInstanceInterface* shown = nullptr;
};

gui::Point instIfaceRootPosition(gui::Control* c) { return c->rootOffset(); }

} // namespace

TEST(InstanceInterface, TheFactoryBuildsOneContentControlOverTheSharedResources) {
    setUpTarnLibrary();
    TarnPlugin bare(kStereoLayout);
    InstIfacePanelHost host;
    // Cleared explicitly, so that the null result does not depend on what an earlier test in the
    // same process left installed. The kit below installs the factory again.
    TarnPlugin::setInstanceInterfaceFactory(nullptr);
    EXPECT_EQ(bare.createInstanceInterface(&host), nullptr) << "no factory, no interface";

    InstIfaceKit kit;
    ASSERT_NE(kit.shown, nullptr);
    EXPECT_EQ(kit.plugin.createInstanceInterface(nullptr), nullptr) << "no host, no interface";
    gui::RootControl* root = kit.face().ui->rootControl();
    int32_t contents = 0;
    // Only content controls hanging directly under the root are counted. The index check after it
    // adds that this one is also the root's first child.
    for (gui::Component* c : kit.face().ui->components)
        if (auto* content = dynamic_cast<InstIfaceContent*>(c)) contents += content->parent.get() == root ? 1 : 0;
    EXPECT_EQ(contents, 1);
    EXPECT_EQ(root->indexOfChild(kit.face().contentControl), 0);

    // The frame's 33 instance bitmaps, then the product's 58 in their order.
    const std::vector<gui::Bitmap*>& bitmaps = kit.face().ui->bitmapList->bitmaps;
    // 33 + 58 = 91, so the product's bitmaps take the indices 33 to 90. The two name look-ups
    // below check both ends of that range, which would catch a bitmap missing or added ahead of
    // them.
    ASSERT_EQ(bitmaps.size(), 91u);
    EXPECT_EQ(kit.controller().sharedBitmap("ButtonDarkNormal"), bitmaps[33]);
    EXPECT_EQ(kit.controller().sharedBitmap("PVDVariableSlopeMenuArrowRight"), bitmaps[90]);

    // A second interface through the same host shares the loaded list.
    IGenericPluginInstanceInterface* second = bare.createInstanceInterface(&kit.host);
    // The plugin bare was built while no factory was installed and still gets an interface now, so
    // the factory is looked up at the call and not when the plugin is made. Loading the product's
    // bitmaps a second time would give 91 + 58 = 149 instead of 91.
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(static_cast<TarnInstanceInterface*>(second)->ui->bitmapList->bitmaps.size(), 91u);
    // This interface belongs to the test and not to the kit, so it is released here, while the
    // kit's host is still alive.
    second->release();

    // Button styles 0 to 2.
    const std::vector<gui::Button::Style*>& styles = kit.face().buttonStyles;
    ASSERT_EQ(styles.size(), 3u);
    // Three consecutive bitmaps per style: slots 0 to 2 of style 0 are bitmaps 33 to 35, and those
    // of style 2 are 36 to 38. Style 1 is checked by its size and alpha values only.
    for (int32_t slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(styles[0]->bitmap(slot), bitmaps[std::size_t(33 + slot)]) << slot;
        EXPECT_EQ(styles[2]->bitmap(slot), bitmaps[std::size_t(36 + slot)]) << slot;
    }
    EXPECT_EQ(styles[0]->textColour.value, gui::Color(255, 255, 255, 255));
    EXPECT_EQ(styles[0]->textAlpha.value, 128);
    EXPECT_EQ(styles[1]->width.value, 20.0f);
    EXPECT_EQ(styles[1]->height.value, 20.0f);
    EXPECT_EQ(styles[1]->textAlpha.value, 128);
    EXPECT_EQ(styles[1]->overlayAlpha.value, 160);
    EXPECT_EQ(styles[1]->onOverlayAlpha.value, 255);
}

TEST(InstanceInterface, TheCompactDisplayMeasuresThePostSignalAndSitsInsideTheMargins) {
    InstIfaceKit kit;
    ASSERT_NE(kit.shown, nullptr);
    InstIfaceContent& c = kit.content();
    TarnController& d = kit.controller();
    ASSERT_EQ(c.analyzer->measurements.size(), 1u);
    EXPECT_EQ(c.analyzer->measurements[0]->source, kit.plugin.audioSource(1));
    EXPECT_EQ(c.analyzer->resolution.get(), 4096);
    EXPECT_EQ(d.controllerMode.get(), EQSketchController::CompactDisplay);
    EXPECT_EQ(d.parent.get(), &c);
    EXPECT_EQ(d.analyzerBottom.get(), -60.0f);
    ASSERT_GE(d.analyzerPlotters.size(), 4u);
    // Of the first three curves only the one at index 1 starts visible. Index 2 is the reference
    // curve, which the EQ Match test turns on by hand and expects to be hidden again on closing.
    EXPECT_FALSE(d.analyzerPlotters[0]->visible.value);
    EXPECT_TRUE(d.analyzerPlotters[1]->visible.value);
    EXPECT_FALSE(d.analyzerPlotters[2]->visible.value);
    EXPECT_FALSE(d.collisionPlotter->visible.value);
    EXPECT_EQ(c.spectrumMeasurement(), c.analyzer->measurements[0]);
    EXPECT_EQ(kit.shown->spectrumMeasurement(), c.analyzer->measurements[0]);
    // 24 more than the margins at the sides.
    EXPECT_EQ(d.bounds.value, gui::Rect(18.0f + 24.0f, 2.0f, 700.0f - 2.0f - 24.0f, 200.0f - 2.0f));
    // The sketch button lives in the content, at its bottom left.
    ASSERT_NE(d.button, nullptr);
    EXPECT_EQ(d.button->parent.get(), &c);
    EXPECT_EQ(d.button->bounds.value.topLeft(), gui::Point(18.0f + 5.0f, 200.0f - 22.0f));
}

TEST(InstanceInterface, LayoutsDecidePointerUseAndSpectrumGrab) {
    InstIfaceKit kit;
    ASSERT_NE(kit.shown, nullptr);
    TarnController& d = kit.controller();
    // What one layout must lead to. The field grabWhenOn says whether the spectrum grab parameter
    // has any effect in that layout; with the parameter off, the grab stays off in all five.
    struct Row {
        IGenericPluginInstanceInterface::Layout layout;
        int32_t hitThreshold;
        bool grabWhenOn;
    };
    const Row rows[] = {
        {IGenericPluginInstanceInterface::LayoutClass0, 255, false},
        {IGenericPluginInstanceInterface::LayoutClass1, 255, false},
        {IGenericPluginInstanceInterface::LayoutClass2, 240, false},
        {IGenericPluginInstanceInterface::LayoutClass3, 240, false},
        {IGenericPluginInstanceInterface::LayoutClass4, 240, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(int32_t(r.layout));
        for (bool grab : {false, true}) {
            kit.plugin.analyzer.spectrumGrab.setValue(grab ? 1.0f : 0.0f, 0);
            // Cleared in each pass because the pass before may have left it set; from the third
            // row on, the check at the end of the loop expects true.
            d.swallowDoubleClick = false;
            kit.shown->setLayout(r.layout);
            kit.content().parameterChanged(kit.plugin.analyzer.spectrumGrab.index);
            EXPECT_EQ(d.layout.get(), int32_t(r.layout));
            EXPECT_EQ(d.hitThreshold.get(), r.hitThreshold);
            EXPECT_EQ(d.spectrumGrabEnabled.get(), grab && r.grabWhenOn) << grab;
            // The layout is already r.layout here, so going through LayoutClass0 makes the next
            // call a real change of layout. For the LayoutClass0 row nothing changes and the flag
            // must stay false; for LayoutClass1 it must stay false even though the layout does
            // change.
            kit.shown->setLayout(IGenericPluginInstanceInterface::LayoutClass0);
            kit.shown->setLayout(r.layout);
            // The double click that enlarged the row is not the display's.
            EXPECT_EQ(d.swallowDoubleClick, r.hitThreshold == 240);
        }
    }
}

TEST(InstanceInterface, TheSharedHeaderValueOverridesTheInstancesOwnRange) {
    InstIfaceKit kit;
    ASSERT_NE(kit.shown, nullptr);
    TarnController& d = kit.controller();
    kit.plugin.displayRange.setValue(1.0f, 0);
    // An index of -1 stands for no single parameter: the content takes in whatever was written
    // before. The output ring test relies on this too, writing several parameters and then making
    // one such call.
    kit.content().parameterChanged(-1);
    EXPECT_FLOAT_EQ(kit.shown->headerParameterValue(), 1.0f);
    struct Row {
        float shared;
        float range;
    };
    // The second row shows that 0 is a real shared value and not a way to switch the override off.
    // Only the negative one falls back to the instance's own range, which was set to 1 above, so
    // -1 gives 1.
    for (const Row& r : {Row{3.0f, 3.0f}, Row{0.0f, 0.0f}, Row{-1.0f, 1.0f}}) {
        kit.shown->setAuxiliaryValue(r.shared);
        EXPECT_EQ(d.displayRangeOverride.get(), r.shared);
        EXPECT_FLOAT_EQ(d.displayRangeIndex(), r.range) << r.shared;
    }
}

TEST(InstanceInterface, AnalyzerResolutionsAreClampedAndSpeedAndTiltReachTheCurves) {
    InstIfaceKit kit;
    ASSERT_NE(kit.shown, nullptr);
    struct Row {
        int32_t asked;
        int32_t taken;
    };
    // The accepted range runs from 1024 to 4096: 8192 comes down to 4096, 512 goes up to 1024, and
    // the values within the range, its upper end included, are taken as they are.
    for (const Row& r : {Row{8192, 4096}, Row{512, 1024}, Row{2048, 2048}, Row{4096, 4096}}) {
        kit.shown->setAnalyzerResolution(r.asked, 2.0, 4.5);
        EXPECT_EQ(kit.content().analyzer->resolution.get(), r.taken) << r.asked;
    }
    for (int32_t i = 0; i < 3; ++i) {
        const SpectrumPresenter& p = kit.controller().analyzerPlotters[std::size_t(i)]->presenter;
        EXPECT_FLOAT_EQ(p.fallTime.get(), 2.0f);
        EXPECT_FLOAT_EQ(p.tilt.get(), 4.5f);
    }
}

TEST(InstanceInterface, DisplayRangeButtonAndOutputPanelArePlacedAndBound) {
    InstIfaceKit kit;
    ASSERT_NE(kit.shown, nullptr);
    InstIfaceContent& c = kit.content();
    gui::SelectButton* range = c.displayRangeButton;
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->width.get(), 47.0f);
    EXPECT_EQ(range->textColour.value, gui::Color(255, 196, 53, 255));
    // Where the platform makes texts (not in the native build), the caption shows it.
    if (gui::Text* caption = range->segment(0)) { EXPECT_EQ(caption->color.value, gui::Color(255, 196, 53, 255)); }
    EXPECT_EQ(range->textAlignment.value, gui::AlignRight);
    EXPECT_EQ(range->textAlpha.value, 255);
    EXPECT_EQ(range->rolloverAlpha.value, 0);
    EXPECT_EQ(range->textPadding.value, 9.0f);
    // Its right edge 2 left of the content edge; shown with the header.
    EXPECT_EQ(range->bounds.value.right, 700.0f - 2.0f - 2.0f);
    EXPECT_EQ(range->opacity.value, 255);
    // The header opacity is a fraction from 0 to 1 and the button's own opacity a byte, so 1 gives
    // 255 and 0 gives 0.
    kit.shown->setHeaderOpacity(0.0f);
    EXPECT_EQ(range->opacity.value, 0);
    // Bound to "Display Range": the parameter moves the selection.
    kit.plugin.displayRange.setValue(2.0f, 0);
    kit.face().refreshControls(-1);
    EXPECT_EQ(range->value.get(), 2);

    // The panel is the output button's popup, placed from the button; its
    // controls keep their places from the panel's design position (570, 176).
    gui::Image* panel = c.outputPanelImage;
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parent.get(), kit.face().ui->rootControl());
    EXPECT_EQ(c.outputButton->popup(), panel);
    EXPECT_TRUE(c.outputButton->visible.value);
    EXPECT_EQ(c.outputLevelParameter, &kit.plugin.outputLevel);
    // Both positions are taken relative to the root, because the panel is a child of the root and
    // not of the button. The panel's corner lies 67 to the left of the button's corner and 79
    // above it.
    EXPECT_EQ(instIfaceRootPosition(panel), instIfaceRootPosition(c.outputButton) + gui::Point(-67.0f, -79.0f));
    const gui::Point origin = instIfaceRootPosition(panel);
    // Subtracting the panel's actual corner makes these checks independent of where the button has
    // put it. The auto gain button, for example, must lie at (592 - 570, 256 - 176) = (22, 80)
    // inside the panel.
    EXPECT_EQ(instIfaceRootPosition(c.autoGainButton) - origin, gui::Point(592.0f - 570.0f, 256.0f - 176.0f));
    EXPECT_EQ(instIfaceRootPosition(c.phaseButton) - origin, gui::Point(613.0f - 570.0f, 256.0f - 176.0f));
    ASSERT_NE(c.emphasizeButton, nullptr);
    EXPECT_EQ(c.emphasizeButton->parent.get(), panel);
    EXPECT_EQ(instIfaceRootPosition(c.emphasizeButton) - origin, gui::Point(601.0f - 570.0f, 188.0f - 176.0f));
    // The toggles edit their parameters.
    for (gui::ToggleButton* b : {c.autoGainButton, c.phaseButton}) {
        // A press and a release at the same point inside the button make one click. One click
        // flips a toggle once, so the checks after the loop also need both parameters to start
        // switched off.
        const gui::Point middle(b->width.get() * 0.5f, b->height.get() * 0.5f);
        b->mouseDown(0, middle, 0);
        b->mouseUp(0, middle, 0);
    }
    EXPECT_GE(kit.plugin.autoGain.value(), 0.5f);
    EXPECT_GE(kit.plugin.outputInvertPhase.value(), 0.5f);
}

TEST(InstanceInterface, OutputRingColoursFollowLevelAutoGainAndPhase) {
    const gui::Color none, orange(255, 102, 0, 255), amber(231, 175, 43, 255), blue(56, 163, 255, 255);
    struct Row {
        float level;
        bool autoGain;
        bool phase;
        gui::Color first;
        gui::Color second;
    };
    // Level 0 gives orange alone, whatever the switches say. Above it, phase inversion claims the
    // first colour with blue, and auto gain adds amber in the first place if it is free and
    // otherwise in the second. With both on, the result is blue, then amber.
    const Row rows[] = {
        {0.0f, false, false, orange, none}, {0.0f, true, true, orange, none}, {0.0f, true, false, orange, none},
        {0.5f, false, false, none, none},   {0.5f, true, false, amber, none}, {0.5f, false, true, blue, none},
        {1.0f, true, true, blue, amber},
    };
    for (const Row& r : rows) {
        // Starting from a colour that no row expects makes an output that was never written fail
        // the comparison. A default colour would pass unnoticed wherever none is expected.
        gui::Color first(1, 2, 3, 4), second(1, 2, 3, 4);
        InstIfaceContent::outputRingColours(r.level, r.autoGain, r.phase, first, second);
        EXPECT_EQ(first, r.first) << r.level << r.autoGain << r.phase;
        EXPECT_EQ(second, r.second) << r.level << r.autoGain << r.phase;
    }

    // The parameters reach the button: the level at its minimum is orange
    // whatever the two switches say.
    InstIfaceKit kit;
    ASSERT_NE(kit.shown, nullptr);
    InstIfaceContent& c = kit.content();
    kit.plugin.autoGain.setValue(1.0f, 0);
    kit.plugin.outputInvertPhase.setValue(1.0f, 0);
    kit.plugin.outputLevel.setValue(kit.plugin.outputLevel.minimum(), 0);
    c.parameterChanged(-1);
    // The button's dot takes the first of the two colours and its ring the second, as the blue and
    // amber pair below confirms.
    EXPECT_EQ(c.outputButton->dotColour, orange);
    kit.plugin.outputLevel.setValue(kit.plugin.outputLevel.defaultValue(), 0);
    c.parameterChanged(-1);
    EXPECT_EQ(c.outputButton->dotColour, blue);
    EXPECT_EQ(c.outputButton->ringColour, amber);
}

TEST(InstanceInterface, EQMatchOpensOverTheCompactDisplayAndAsksTheHostForRoom) {
    InstIfaceKit kit;
    ASSERT_NE(kit.shown, nullptr);
    InstIfaceContent& c = kit.content();
    gui::PopupMenu* menu = c.instanceMenu;
    ASSERT_NE(menu, nullptr);
    c.fillInstanceMenu(menu);
    // The next lines index back from the end of the menu, so at least two entries must exist
    // before they run.
    ASSERT_GE(menu->count(), 2);
    EXPECT_TRUE(menu->item(menu->count() - 2)->isSeparator());
    gui::MenuItem* item = menu->item(menu->count() - 1);
    EXPECT_EQ(item->text.value, "EQ Match");

    kit.host.answer = gui::Direction::BottomToTop;
    item->select();
    ASSERT_EQ(kit.host.requests.size(), 1u);
    EXPECT_EQ(kit.host.requests[0].requester, kit.shown);
    EXPECT_EQ(kit.host.requests[0].extent, 140.0f);
    EXPECT_EQ(kit.host.requests[0].asked, gui::Direction::TopToBottom);
    EQMatchPanel* panel = c.eqMatchPanel;
    ASSERT_NE(panel, nullptr);
    gui::RootControl* root = kit.face().ui->rootControl();
    EXPECT_EQ(panel->parent.get(), root);
    // The panel covers the whole root and not just the content, which is why a click at (2, 2),
    // outside the content's rectangle, can still reach it and close it. The content's place in the
    // window is passed separately as the anchor.
    EXPECT_EQ(panel->bounds.value, root->local());
    EXPECT_EQ(panel->direction.get(), gui::Direction::BottomToTop) << "the host's answer";
    EXPECT_EQ(panel->controller, &kit.controller());
    EXPECT_EQ(panel->anchor.get(), gui::BasicRect<float>(10.0f, 20.0f, 710.0f, 220.0f));

    // Opened again with another answer: the same panel takes the new side.
    kit.host.answer = gui::Direction::TopToBottom;
    c.openEQMatch();
    EXPECT_EQ(c.eqMatchPanel, panel);
    EXPECT_EQ(panel->direction.get(), gui::Direction::TopToBottom);

    // However it closes (Cancel, Finish, a click beside the box, the list's
    // cancel), the room goes back to the host and the reference curve hides.
    const std::function<void()> closers[] = {
        [&] { panel->buttonClicked(panel->cancelButton); },
        [&] { panel->buttonClicked(panel->finishButton); },
        [&] { panel->mouseDown(0, gui::Point(2.0f, 2.0f), 0); },
        [&] { EXPECT_TRUE(kit.shown->cancelAction(1)); },
    };
    // The host must not have been told of any release so far, not even by the second opening
    // above, so the count starts at 0 and grows by exactly one for each way of closing.
    int32_t released = 0;
    for (const auto& close : closers) {
        c.openEQMatch();
        ASSERT_TRUE(panel->isShown());
        // The reference curve is turned on by hand, so that finding it hidden after the close
        // proves that closing hid it.
        kit.controller().analyzerPlotters[2]->visible.assign(true);
        close();
        EXPECT_FALSE(panel->isShown());
        EXPECT_EQ(kit.host.released, ++released);
        EXPECT_FALSE(kit.controller().analyzerPlotters[2]->visible.value);
    }
    EXPECT_FALSE(kit.shown->cancelAction(2));
}

TEST(InstanceInterface, APresetDropLoadsIntoTheShownInstanceAndOtherFilesGoToEQMatch) {
    // The editor fixture stands for the showing instance and the kit for the shown one. Their gain
    // scales are set apart, 1 and 0.5, so a preset loaded into the wrong one would be noticed.
    EditorFixture editor;
    InstIfaceKit kit;
    ASSERT_NE(kit.shown, nullptr);
    TarnPlugin& shown = kit.plugin;
    const std::string folder = shown.presetManager(-1)->path + "Dropped On Instance\\";
    ASSERT_TRUE(createFolderRecursive(folder));
    shown.gainScale.setValue(0.5f, 0);
    ASSERT_TRUE(shown.savePresetFile(PresetInfo(folder + "Half.mkp")));
    // The second name has its extension in capitals: a drop must recognise a preset regardless of
    // case, or this file would be taken for an EQ Match reference.
    ASSERT_TRUE(shown.savePresetFile(PresetInfo(folder + "Upper.MKP")));
    editor.plugin.gainScale.setValue(1.0f, 0);

    for (const char* name : {"Half.mkp", "Upper.MKP"}) {
        // Put back to 1 before each drop; otherwise the 0.5 saved in the preset would already be
        // there and the check would pass without any loading.
        shown.gainScale.setValue(1.0f, 0);
        kit.shown->fileDropped(gui::Point(50.0f, 50.0f), (folder + name).c_str());
        EXPECT_FLOAT_EQ(shown.gainScale.value(), 0.5f) << name;
        EXPECT_FLOAT_EQ(editor.plugin.gainScale.value(), 1.0f) << "the showing instance keeps its settings";
    }
    EXPECT_EQ(kit.content().eqMatchPanel, nullptr);

    // Anything else opens EQ Match and becomes its reference.
    std::vector<int32_t> pcm(9600);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = int32_t(8000.0 * std::sin(0.13 * double(i)));
    const std::string wav = audiowriters::wavFile(1, 1, 2, 48000, audiowriters::pcmBytes(pcm, 2, true));
    {
        // The stream lives in a block of its own, so it is destroyed, and its buffered bytes are
        // written out, before the file is dropped below.
        std::unique_ptr<std::iostream> out(openFileStream(folder + "Take.wav", std::ios::out | std::ios::binary));
        ASSERT_TRUE(out && *out);
        out->write(wav.data(), std::streamsize(wav.size()));
    }
    kit.shown->fileDropped(gui::Point(50.0f, 50.0f), (folder + "Take.wav").c_str());
    EQMatchPanel* panel = kit.content().eqMatchPanel;
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isShown());
    EXPECT_EQ(panel->referenceSource, EQMatchPanel::ReferenceAudioFile);
    // This is the first request in the whole test, so the two preset drops asked the host for no
    // room. The same count after the second audio file shows that an open panel does not ask
    // again.
    EXPECT_EQ(kit.host.requests.size(), 1u);
    EXPECT_FLOAT_EQ(shown.gainScale.value(), 0.5f);
    // A second file while EQ Match is open only changes the reference.
    kit.shown->fileDropped(gui::Point(50.0f, 50.0f), (folder + "Take.wav").c_str());
    EXPECT_EQ(kit.host.requests.size(), 1u);
    EXPECT_EQ(panel->referenceSource, EQMatchPanel::ReferenceAudioFile);
}

TEST(InstanceInterface, TheValueReadOutIsHiddenByCancelUnlessATextEntryRuns) {
    InstIfaceKit kit;
    ASSERT_NE(kit.shown, nullptr);
    TarnController& d = kit.controller();
    EXPECT_FALSE(kit.shown->cancelAction(0)) << "nothing shown, nothing cancelled";
    ASSERT_NE(d.valueDisplay, nullptr);
    // The state is set by hand instead of through the mouse. While pressed is set, cancelling
    // counts as handled but only marks the read-out to hide later; once it is cleared, the same
    // call hides it at once.
    d.valueDisplay->showing = true;
    d.valueDisplay->pressed = true;
    EXPECT_TRUE(kit.shown->cancelAction(3));
    EXPECT_TRUE(d.valueDisplay->showing) << "held: it hides after the entry";
    EXPECT_TRUE(d.valueDisplay->hideAfterEntry);
    d.valueDisplay->pressed = false;
    EXPECT_TRUE(kit.shown->cancelAction(0));
    EXPECT_FALSE(d.valueDisplay->showing);
}

// The whole chain a list uses: a real host on a whole editor and a proxy in
// its root that shows another instance's compact interface.
TEST(InstanceInterface, AProxyInAnEditorDrawsTheShownInstancesCompactInterface) {
    EditorFixture editor;
    InstIfaceKit kit;
    ASSERT_NE(kit.shown, nullptr);
    // Bands to draw, in the shown instance only.
    for (int32_t b : {0, 1}) {
        EQParameterSet& s = kit.plugin.bands[b];
        s.used.setValue(1.0f, 0);
        // The frequency parameter holds the base-2 logarithm, so 200 is stored as about 7.64 and
        // 3000 as about 11.55.
        s.frequency.setValue(std::log2(b == 0 ? 200.0f : 3000.0f), 0);
        s.gain.setValue(b == 0 ? 9.0f : -9.0f, 0);
    }
    {
        // Declared ahead of the proxy that is given its address, so the host is destroyed after it
        // even when an assertion leaves the block early. Both are gone before the kit and the
        // editor.
        GenericPluginInstanceInterfaceHost host(&editor.e());
        auto proxy = std::make_unique<GenericPluginInstanceInterfaceProxy>(&host, &kit.plugin);
        ASSERT_NE(proxy->hosted, nullptr);
        const gui::Rect box(100.0f, 150.0f, 800.0f, 350.0f);
        editor.place(proxy.get(), box);
        proxy->instanceColour.assign(gui::Color(120, 60, 160, 255));
        proxy->headerOpacity.assign(1.0f);
        // When the variable is not set, no pictures are written and the comparison runs all the
        // same.
        const char* dir = std::getenv("MT_RENDER_DIR");
        for (float scale : {1.0f, 2.0f}) {
            SCOPED_TRACE(scale);
            editor.window->deviceBacking.setSystemScale(scale);
            editor.advance(200);
            gui::Bitmap picture(&editor.window->deviceBacking);
            widgettest::drawTree(*editor.window, picture);
            gui::Bitmap without(&editor.window->deviceBacking);
            // The same tree is drawn again without the proxy. The editor is not advanced between
            // the two drawings, so a difference can only come from the proxy. It is made visible
            // again afterwards for the next scale.
            proxy->visible.assign(false);
            widgettest::drawTree(*editor.window, without);
            proxy->visible.assign(true);
            ASSERT_EQ(picture.pixelWidth(), without.pixelWidth());
            // Inside the box the compact interface changed what the editor
            // shows there; outside nothing changed.
            int32_t changedInside = 0, changedOutside = 0;
            // Every second pixel in both directions is enough here: at scale 1 the box of 700 x
            // 200 still gives 350 x 100 = 35000 samples, far above the 1000 changes asked for.
            for (int32_t y = 0; y < picture.pixelHeight(); y += 2)
                for (int32_t x = 0; x < picture.pixelWidth(); x += 2) {
                    const bool differs = picture.readPixelAt(x, y) != without.readPixelAt(x, y);
                    // The box is in logical units, so the pixel position is divided by the scale
                    // first. At scale 2 the pixel (300, 400) is the point (150, 200), which lies
                    // inside the box.
                    const bool inside = box.contains(gui::Point(float(x) / scale, float(y) / scale));
                    (inside ? changedInside : changedOutside) += differs ? 1 : 0;
                }
            EXPECT_GT(changedInside, 1000);
            EXPECT_EQ(changedOutside, 0);
            if (dir) {
                std::vector<uint8_t> rgb;
                for (int32_t y = 0; y < picture.pixelHeight(); ++y)
                    for (int32_t x = 0; x < picture.pixelWidth(); ++x) {
                        const gui::Color p = picture.readPixelAt(x, y);
                        rgb.insert(rgb.end(), {p.red, p.green, p.blue});
                    }
                const std::string path =
                    std::string(dir) + "/instance_interface_" + std::to_string(int32_t(scale)) + "x.png";
                std::ofstream(path, std::ios::binary)
                    << pngwriter::image(rgb, picture.pixelWidth(), picture.pixelHeight(), false);
            }
        }
        proxy.reset();
    }
}

TEST(InstanceInterface, ACollisionReferenceLightsTheStripUntilItIsTakenAway) {
    InstIfaceKit kit;
    ASSERT_NE(kit.shown, nullptr);
    TarnController& d = kit.controller();
    CollisionSpectrumPlotter* strip = d.collisionPlotter;
    ASSERT_NE(strip, nullptr);
    // Another instance's post-processing spectrum, as a list passes it on.
    RealTimeFrequencyAnalyzer other(1, 0, 1024, 4096);
    const gui::Color colour(200, 40, 40, 255);
    kit.shown->setCollisionReference(other.measurements[0], colour);
    EXPECT_TRUE(strip->visible.value);
    EXPECT_EQ(strip->secondFillColor.value, colour);
    InstIfaceContent& c = kit.content();
    ASSERT_NE(c.referencePlotter, nullptr);
    EXPECT_EQ(c.referencePlotter->presenter.source, other.measurements[0]);
    EXPECT_EQ(strip->other, c.referencePlotter);
    // It follows its source without drawing a curve of its own.
    EXPECT_TRUE(c.referencePlotter->visible.value);
    EXPECT_EQ(c.referencePlotter->lineColor.value.alpha, 0);
    EXPECT_EQ(c.referencePlotter->fillColor.value.alpha, 0);

    // The analyzer named other is declared after the kit and is therefore destroyed before it.
    // Taking the reference away here keeps the kit's plotter from holding a pointer to a
    // measurement that is already gone.
    kit.shown->setCollisionReference(nullptr, colour);
    EXPECT_FALSE(strip->visible.value);
    EXPECT_EQ(c.referencePlotter->presenter.source, nullptr) << "no pointer into a source that may go";
    EXPECT_FALSE(c.referencePlotter->visible.value);
}

TEST(InstanceInterface, AnInterfaceOutlivingItsPluginTouchesNothingOfItAndGoesCleanly) {
    setUpTarnLibrary();
    registerImageResources();
    installTarnInstanceInterfaceFactory();
    InstIfacePanelHost host;
    // Held by pointer so that it can be destroyed in the middle of the test. The kit cannot serve
    // here, because its plugin lives until after the interface has been released.
    auto plugin = std::make_unique<TarnPlugin>(kStereoLayout);
    IGenericPluginInstanceInterface* shown = plugin->createInstanceInterface(&host);
    ASSERT_NE(shown, nullptr);
    shown->setRootSize(800.0f, 600.0f);
    shown->setContentBounds(gui::Rect(0.0f, 0.0f, 600.0f, 150.0f));
    shown->setHeaderOpacity(1.0f);
    plugin.reset();
    EXPECT_FALSE(shown->isAttached());
    // The showing side goes on calling until it lets go.
    shown->frameUpdate();
    shown->heartbeat();
    shown->setLayout(IGenericPluginInstanceInterface::LayoutClass2);
    shown->setAnalyzerResolution(2048, 1.0, 3.0);
    shown->fileDropped(gui::Point(10.0f, 10.0f), "Take.wav");
    // Without a plugin the answer is -1, the same value that setAuxiliaryValue treats as no shared
    // value, so it cannot be mistaken for a range.
    EXPECT_EQ(shown->headerParameterValue(), -1.0f);
    EXPECT_EQ(shown->spectrumMeasurement(), nullptr);
    EXPECT_FALSE(shown->cancelAction(1));
    gui::DeviceBacking backing;
    gui::Bitmap target(&backing);
    target.setLogicalSize(800.0f, 600.0f);
    // The clip is opened to the whole bitmap, so the drawing call has a real area to work on
    // although the plugin behind the interface is gone.
    target.canvas->clip.assign(target.logicalRect());
    shown->draw(target.canvas, 0);
    EXPECT_EQ(shown->takeDirtyRect(), gui::Rect(0, 0, 0, 0));
    // The host is a local of this test and still alive here, as the interface needs when it goes.
    // The factory is then cleared, as the kit's destructor does.
    shown->release();
    TarnPlugin::setInstanceInterfaceFactory(nullptr);
}
