/*
 * Checks the header strip over an instance's content: where its buttons sit, which of them show at
 * which height and opacity, and how bypass, undo, emphasize, dropped presets and the output button
 * act on the plug-in. Each test starts from a built 300 x 200 strip, changes a property, a size or
 * a parameter, or clicks in the window, and then reads the controls or the calls the host got. The
 * bypass overlay does not follow the parameter by itself: parameterChanged() makes the strip read
 * it, as updateUndoRedo() does for the undo history.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "framework/preset_folder.h"
#include "framework/preset_info.h"
#include "gui/bitmap.h"
#include "gui/pixels.h"
#include "hosting_strip_fixture.h"
#include "plugin-ui/instance-hosting/marrowick_instance_control.h"
#include "plugin-ui/marrowick_plugin_interface.h"
#include "resources/image_resources.h"

using namespace pluginuitest;

namespace {

using Strip = MarrowickPluginInstanceInterfaceControl;

// A strip over a 300 x 200 content area, with a bypass and an output level
// parameter, its header built the way a product builds it.
struct HeaderStripKit : ::testing::Test, MakerMixInKit {
    HeaderStripKit()
        : bypass(plugin.addIndexed("Bypass", 0, 1, 0)), level(plugin.addFloat("Output Level", -24.0f, 24.0f, 0.0f)) {
        openMixIn();
        iface->createInstanceStyles();
        strip = new Strip(iface.get());
        // Set before buildHeader(), so the parameters are there when the header's controls are
        // made. The interface is completed only once the strip is in the tree.
        strip->bypassParameter = &bypass;
        strip->outputLevelParameter = &level;
        strip->parent.set(root);
        root->setChildIndex(strip, 0);
        strip->buildHeader();
        iface->completeConstruction();
        strip->setBounds(0.0f, 0.0f, 300.0f, 200.0f);
    }

    // An edit recorded in the undo history, as the end of a knob gesture records it.
    void recordedEdit(float value) {
        level.setValue(value, 1);
        // The value comes first because the snapshot has to hold it: redo later brings it back.
        // Only then do the buttons read the history.
        iface->pushUndoSnapshot(-1);
        strip->updateUndoRedo();
    }
    static gui::Point centreOf(const gui::Control* c) {
        const gui::Rect b = c->bounds.value;
        return gui::Point((b.left + b.right) * 0.5f, (b.top + b.bottom) * 0.5f);
    }

    IndexedPluginParameter<int32_t>& bypass;
    FloatPluginParameter& level;
    Strip* strip; // owned by the root
};

TEST_F(HeaderStripKit, SizeClassesFollowTheContentHeight) {
    // Top and bottom insets add up to 16, which the loop adds to each height, so the class depends
    // on the content and not on the whole strip: content 79 makes a strip 95 high that is still
    // class 0.
    strip->contentInsets.assign(gui::BasicRect<float>(4.0f, 10.0f, 4.0f, 6.0f));
    struct Case {
        float content;
        int32_t sizeClass;
    };
    // Both sides of each limit: classes 1 to 4 begin at 80, 110, 150 and 200, and class 4 still
    // holds at 600.
    const Case cases[] = {{40, 0},  {79, 0},  {80, 1},  {109, 1}, {110, 2},
                          {149, 2}, {150, 3}, {199, 3}, {200, 4}, {600, 4}};
    for (const Case& c : cases) {
        strip->setSize(300.0f, c.content + 16.0f);
        EXPECT_EQ(strip->sizeClass.value, c.sizeClass) << c.content;
    }
}

TEST_F(HeaderStripKit, HeaderControlsTakeTheirPlaces) {
    struct Case {
        float height;
        float y0;
    };
    const gui::BasicRect<float> insets(6.0f, 4.0f, 8.0f, 3.0f);
    strip->contentInsets.assign(insets);
    // y0 steps with the full strip height, at 60 and 80, not with the content's size class: at
    // height 80 the content is 80 - 4 - 3 = 73, still class 0, yet y0 is 2.
    for (const Case& c : {Case{59, -2}, Case{60, 0}, Case{79, 0}, Case{80, 2}, Case{240, 2}}) {
        const float w = 320.0f, h = c.height;
        strip->setSize(w, h);
        EXPECT_EQ(strip->bypassButton->bounds.value, gui::Rect(8, 4 + c.y0, 28, 24 + c.y0)) << h;
        const float undoTop = h / 2 - 10;
        EXPECT_EQ(strip->undoButton->bounds.value.top, undoTop) << h;
        EXPECT_EQ(strip->undoButton->bounds.value.left, 8.0f);
        // Redo sits 22 below undo's top unless the bottom margin comes first: at height 80 it is
        // min(55, 52) = 52, at height 59 min(38, 41.5) = 38.
        EXPECT_EQ(strip->redoButton->bounds.value.top, std::min(h - 3 - c.y0 - 20, undoTop + 22)) << h;
        EXPECT_EQ(strip->instanceMenuButton->bounds.value, gui::Rect(w - 22, undoTop, w - 2, undoTop + 20)) << h;
        EXPECT_EQ(strip->outputButton->bounds.value, gui::Rect(w - 22, h - 22, w, h)) << h;
        EXPECT_EQ(strip->bypassOverlay->bounds.value, gui::Rect(6, 4, w - 8, h - 3)) << h;
        const gui::Rect label = strip->labelImage->bounds.value;
        EXPECT_EQ(label.left, (6 - label.width()) / 2);
        EXPECT_EQ(label.bottom, h - 2);
    }
    const ImageResourceSize labelSize = imageResourceSize("InstanceListLabelText");
    EXPECT_EQ(strip->labelImage->bounds.value.width(), float(labelSize.width));
}

TEST_F(HeaderStripKit, OpacitiesFollowTheSizeClassAndTheHeaderOpacity) {
    recordedEdit(5.0f);
    recordedEdit(7.0f);
    strip->undo();
    ASSERT_TRUE(strip->undoButton->enabled.value);
    ASSERT_TRUE(strip->redoButton->enabled.value);
    struct Case {
        float height;
        float opacity;
        int32_t undo, output, header;
    };
    // 255 x 127 / 255 and 255 x 76 / 255 rounded; classes 0 and 1 hide undo
    // and redo, class 0 the output button too.
    const Case cases[] = {
        {200, 1.0f, 255, 255, 255}, {200, 0.5f, 127, 127, 127}, {150, 0.3f, 76, 76, 76}, {110, 0.0f, 0, 0, 0},
        {109, 1.0f, 0, 255, 255},   {80, 0.5f, 0, 127, 127},    {79, 1.0f, 0, 0, 255},   {40, 0.5f, 0, 0, 127},
    };
    // No insets are set here, so strip height is content height. The header opacity is cut, not
    // rounded: 255 x 0.5 = 127.5 gives 127 and 255 x 0.3 = 76.5 gives 76. At height 109 undo is
    // gone even at full opacity, while the output button still shows at 255.
    for (const Case& c : cases) {
        strip->setSize(300.0f, c.height);
        strip->headerOpacity.assign(c.opacity);
        EXPECT_EQ(strip->undoButton->opacity.value, c.undo) << c.height << " " << c.opacity;
        EXPECT_EQ(strip->redoButton->opacity.value, c.undo) << c.height << " " << c.opacity;
        EXPECT_EQ(strip->outputButton->opacity.value, c.output) << c.height << " " << c.opacity;
        EXPECT_EQ(strip->instanceMenuButton->opacity.value, c.header) << c.height << " " << c.opacity;
        EXPECT_EQ(strip->bypassButton->opacity.value, c.header) << c.height << " " << c.opacity;
    }

    // A disabled button shows at 90 of 255, scaled the same way: 90 x 127 /
    // 255 = 44.8 and 90 x 76 / 255 = 26.8.
    strip->undo();
    // The strip was still 40 high with its undo button hidden, but undo() goes by the history and
    // took the last step back.
    ASSERT_FALSE(strip->undoButton->enabled.value);
    strip->setSize(300.0f, 200.0f);
    strip->headerOpacity.assign(0.5f);
    // 127 was cut from 127.5, but 44.8 is rounded to the nearest, 45.
    EXPECT_EQ(strip->undoButton->opacity.value, 45);
    strip->headerOpacity.assign(0.3f);
    EXPECT_EQ(strip->undoButton->opacity.value, 27);
    strip->headerOpacity.assign(1.0f);
    EXPECT_EQ(strip->undoButton->opacity.value, 90);
}

TEST_F(HeaderStripKit, AnOpenOutputPanelShowsFullyUntilTheStripGetsTooSmall) {
    strip->headerOpacity.assign(0.2f);
    // Closed, the button would show at 255 x 0.2 = 51; being open overrides the header opacity.
    strip->outputButton->on.assign(true);
    strip->updateOpacity();
    EXPECT_EQ(strip->outputButton->opacity.value, 255);
    strip->setSize(300.0f, 70.0f);
    EXPECT_FALSE(strip->outputButton->on.value) << "class 0 closes the panel";
    EXPECT_EQ(strip->outputButton->opacity.value, 0);

    strip->setSize(300.0f, 200.0f);
    strip->outputButton->on.assign(true);
    // The panel closes although the answer is false, so the return value does not tell whether
    // anything was closed.
    EXPECT_FALSE(strip->cancelAction(3));
    EXPECT_FALSE(strip->outputButton->on.value);
    strip->outputButton->on.assign(true);
    EXPECT_FALSE(strip->cancelAction(2));
    EXPECT_TRUE(strip->outputButton->on.value) << "only kind 3 closes it";
}

TEST_F(HeaderStripKit, ABypassedInstanceIsDimmedAndItsButtonLit) {
    strip->headerOpacity.assign(0.0f);
    bypass.setValue(1.0f, 1);
    strip->parameterChanged(bypass.index);
    EXPECT_TRUE(strip->bypassOverlay->visible.value);
    EXPECT_EQ(strip->bypassOverlay->opacity.value, 90);
    EXPECT_EQ(strip->bypassButton->opacity.value, 255);
    EXPECT_EQ(strip->bypassOverlay->bounds.value, gui::Rect(0, 0, 300, 200));

    // Another parameter's change leaves the overlay as it is.
    bypass.setValue(0.0f, 1);
    strip->parameterChanged(level.index);
    EXPECT_TRUE(strip->bypassOverlay->visible.value);
    // -1 names no single parameter and makes the strip read bypass again, unlike the index of the
    // level above.
    strip->parameterChanged(-1);
    EXPECT_FALSE(strip->bypassOverlay->visible.value);
    EXPECT_EQ(strip->bypassButton->opacity.value, 0);

    // The overlay takes the instance's colour; none keeps it dark.
    strip->instanceColour.assign(gui::Color(20, 200, 90, 255));
    EXPECT_EQ(strip->bypassOverlay->fillColor.value, gui::Color(20, 200, 90, 255));
    // The empty colour does not reset the overlay: the last real colour stays.
    strip->instanceColour.assign(gui::Color());
    EXPECT_EQ(strip->bypassOverlay->fillColor.value, gui::Color(20, 200, 90, 255));

    // The button is bound: a click bypasses the plug-in.
    strip->headerOpacity.assign(1.0f);
    plugin.host.take();
    click(centreOf(strip->bypassButton));
    EXPECT_EQ(bypass.value(), 1.0f);
    EXPECT_FALSE(plugin.host.calls.empty());
}

TEST_F(HeaderStripKit, UndoAndRedoShowWhatTheHistoryAllowsAndStepIt) {
    strip->headerOpacity.assign(1.0f);
    EXPECT_FALSE(strip->undoButton->visible.value);
    EXPECT_FALSE(strip->redoButton->visible.value);

    recordedEdit(5.0f);
    EXPECT_TRUE(strip->undoButton->visible.value);
    EXPECT_TRUE(strip->undoButton->enabled.value);
    EXPECT_FALSE(strip->redoButton->visible.value);

    click(centreOf(strip->undoButton));
    EXPECT_EQ(level.value(), 0.0f);
    EXPECT_EQ(plugin.undoHistory->undoCount, 0);
    EXPECT_EQ(plugin.undoHistory->redoCount, 1);
    // The two buttons differ: undo stays visible, though disabled, while there is something to
    // redo, but redo disappears as soon as it has nothing to do.
    EXPECT_TRUE(strip->undoButton->visible.value);
    EXPECT_FALSE(strip->undoButton->enabled.value);
    EXPECT_TRUE(strip->redoButton->visible.value);

    // A disabled undo does nothing.
    strip->undo();
    EXPECT_EQ(plugin.undoHistory->redoCount, 1);

    click(centreOf(strip->redoButton));
    EXPECT_EQ(level.value(), 5.0f);
    EXPECT_EQ(plugin.undoHistory->undoCount, 1);
    EXPECT_EQ(plugin.undoHistory->redoCount, 0);
    EXPECT_FALSE(strip->redoButton->visible.value);
}

TEST_F(HeaderStripKit, EmphasizeRaisesTheLevelBySixAndRestoresTheSavedValue) {
    gui::Button* emphasize = strip->emphasizeButton;
    ASSERT_NE(emphasize, nullptr);
    EXPECT_EQ(emphasize->parent.get(), nullptr) << "the product places it in its panel";
    EXPECT_EQ(emphasize->currentStyle(), strip->emphasizeButtonStyle);
    emphasize->setPosition(gui::Point(200.0f, 100.0f));
    emphasize->parent.set(root);

    level.setValue(-3.5f, 1);
    plugin.host.take();
    const gui::Point at = centreOf(emphasize);
    // The press sends the level plus 6, -3.5 + 6 = 2.5, and keeps -3.5 for the release.
    press(at);
    EXPECT_EQ(plugin.host.take(), std::vector<HostCall>{value(level.index, 2.5f)});
    EXPECT_EQ(strip->savedOutputLevel, -3.5f);
    // A change while the button is held is dropped: the release sends the saved -3.5, not 10 - 6 =
    // 4.
    level.setValue(10.0f, 1);
    release(at);
    EXPECT_EQ(plugin.host.take(), std::vector<HostCall>{value(level.index, -3.5f)});

    // Only the left button emphasizes.
    press(at, 0, 1);
    release(at, 0, 1);
    EXPECT_TRUE(plugin.host.take().empty());

    // Near the top the level stops at the parameter's maximum.
    level.setValue(21.0f, 1);
    // 21 + 6 = 27 is held at 24, and because the release uses the saved value it returns to 21,
    // not to 24 - 6 = 18.
    press(at);
    release(at);
    EXPECT_EQ(plugin.host.take(), (std::vector<HostCall>{value(level.index, 24.0f), value(level.index, 21.0f)}));
}

TEST_F(HeaderStripKit, OnlyFilesWithThePresetExtensionLoad) {
    const std::string folder = plugin.presetManager(-1)->path + "Dropped\\";
    ASSERT_TRUE(createFolderRecursive(folder));
    ASSERT_EQ(plugin.presetManager(-1)->extension, ".mkp");
    level.setValue(7.0f, 1);
    ASSERT_TRUE(iface->savePresetFile(PresetInfo(folder + "Loud.mkp")));
    // Both Quiet files hold 9, so loading either by mistake would show in the level. The first of
    // them tests that the extension compare minds case: .MKP is not .mkp.
    level.setValue(9.0f, 1);
    ASSERT_TRUE(iface->savePresetFile(PresetInfo(folder + "Quiet.MKP")));
    ASSERT_TRUE(iface->savePresetFile(PresetInfo(folder + "Quiet.txt")));

    level.setValue(0.0f, 1);
    strip->loadDroppedFile(gui::Point(10, 10), (folder + "Quiet.MKP").c_str());
    strip->loadDroppedFile(gui::Point(10, 10), (folder + "Quiet.txt").c_str());
    strip->loadDroppedFile(gui::Point(10, 10), nullptr);
    EXPECT_EQ(level.value(), 0.0f);
    strip->loadDroppedFile(gui::Point(10, 10), (folder + "Loud.mkp").c_str());
    EXPECT_EQ(level.value(), 7.0f);
    EXPECT_TRUE(delegate->messageBoxes.empty());
}

// ---------------------------------------------------------------- output button

gui::Color slotPixel(const gui::Knob::Style* style, int32_t slot, int32_t x, int32_t y) {
    return style->bitmap(slot)->readPixelAt(x, y);
}

TEST_F(HeaderStripKit, TheOutputButtonRecoloursItsDotAndRingOnlyOnChange) {
    Strip::OutputButton* out = strip->outputButton;
    EXPECT_EQ(out->defaultColour.value, gui::Color(255, 255, 255, 160));
    EXPECT_EQ(out->dotColour, gui::Color(255, 255, 255, 160));
    EXPECT_EQ(out->ringColour, gui::Color(255, 255, 255, 160));
    EXPECT_FALSE(out->visible.value);
    EXPECT_EQ(out->bounds.value.width(), 22.0f);
    EXPECT_EQ(out->popupBehavior.value, gui::PopupButton::Hover);
    EXPECT_EQ(out->zones.size(), 1u);

    // The button is drawn through a knob style: the background slot holds the dot image and the
    // pointer slot the ring.
    const int32_t dot = gui::Knob::Style::SlotBackground, ring = gui::Knob::Style::SlotPointer;
    const gui::Bitmap* sharedDot = window->bitmapList->bitmaps[Strip::OutputDotBitmap];
    ASSERT_EQ(out->knobStyle->bitmap(dot)->pixelWidth(), sharedDot->pixelWidth());
    // The centre of the dot image is its dot, at full alpha: white, no hue.
    const int32_t c = sharedDot->pixelWidth() / 2;
    const gui::Color white = slotPixel(out->knobStyle, dot, c, c);
    EXPECT_EQ(white.red, white.green);
    EXPECT_EQ(white.green, white.blue);

    out->setColours(gui::Color(40, 90, 250, 255), gui::Color(250, 60, 40, 255));
    EXPECT_EQ(out->dotColour, gui::Color(40, 90, 250, 255));
    EXPECT_EQ(out->ringColour, gui::Color(250, 60, 40, 255));
    const gui::Color blue = slotPixel(out->knobStyle, dot, c, c);
    EXPECT_GT(blue.blue, blue.red);
    // The ring at its top takes the ring colour.
    const int32_t top = int32_t(2.0f * window->deviceBacking.scale());
    // Pixels are read in device units, so 2 logical units from the top is row 2 at scale 1 and row
    // 4 at scale 2.
    const gui::Color red = slotPixel(out->knobStyle, ring, c, top);
    EXPECT_GT(red.red, red.blue);

    // The same pair again touches nothing: a mark left in the image stays.
    gui::Bitmap* recoloured = out->knobStyle->bitmap(dot);
    // Rows follow one another, so row c, column c is at c x width + c. The transparent mark sits
    // there, where a recolouring would paint over it.
    recoloured->pixels()[std::size_t(c * recoloured->pixelWidth() + c)] = gui::colorToPixel(gui::Color());
    out->setColours(gui::Color(40, 90, 250, 255), gui::Color(250, 60, 40, 255));
    EXPECT_EQ(slotPixel(out->knobStyle, dot, c, c).alpha, 0);
    // A ring of alpha 0 is the dot colour.
    out->setColours(gui::Color(40, 90, 250, 255), gui::Color());
    EXPECT_EQ(out->ringColour, gui::Color(40, 90, 250, 255));
    // The dot colour is the same as before, but the ring went from red to blue, so the pair counts
    // as changed: the dot was drawn again as well and the mark is gone.
    EXPECT_EQ(slotPixel(out->knobStyle, dot, c, c), blue);
    EXPECT_EQ(out->knobStyle->bitmap(dot), recoloured) << "the slot keeps its own bitmap";
}

TEST_F(HeaderStripKit, ABackingScaleChangeRecoloursAtTheNewScale) {
    Strip::OutputButton* out = strip->outputButton;
    out->setColours(gui::Color(40, 90, 250, 255));
    const int32_t width1 = out->knobStyle->bitmap(gui::Knob::Style::SlotBackground)->pixelWidth();
    window->deviceBacking.setSystemScale(2.0f);
    ASSERT_EQ(window->deviceBacking.scale(), 2.0f);
    // Looked up only after the scale change, when the slot's image is twice as wide. The colours
    // come back without another setColours().
    const gui::Bitmap* dot = out->knobStyle->bitmap(gui::Knob::Style::SlotBackground);
    EXPECT_EQ(dot->pixelWidth(), 2 * width1);
    const int32_t c = dot->pixelWidth() / 2;
    const gui::Color centre = dot->readPixelAt(c, c);
    EXPECT_GT(centre.blue, centre.red);
    EXPECT_EQ(out->dotColour, gui::Color(40, 90, 250, 255));
}

TEST_F(HeaderStripKit, TheOutputArcFollowsTheLevelParameter) {
    Strip::OutputButton* out = strip->outputButton;
    level.setValue(12.0f, 1);
    strip->parameterChanged(level.index);
    // 12 on a range of -24 to 24 is (12 + 24) / 48 = 0.75.
    EXPECT_EQ(out->level.value, 0.75f);
    // The knob's position may be off by half a step of its own range, so the comparison is not
    // exact like the one above.
    EXPECT_NEAR(out->knob->position(out->knob->value.value), 0.75f,
                0.5f / float(out->knob->maximum.value - out->knob->minimum.value));
    // No setColours() was called here, so the button still follows its default colour and a new
    // default recolours the dot.
    out->defaultColour.assign(gui::Color(0, 200, 120, 200));
    EXPECT_EQ(out->dotColour, gui::Color(0, 200, 120, 200));
}

} // namespace
