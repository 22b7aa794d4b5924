// The maker frame's bars: their controls, their layout over window widths,
// the frame click handler, the preset name, the background and the order in
// which finishInterface completes the editor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gui/bitmap.h"
#include "gui/root_control.h"
#include "gui/text.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/image_label.h"
#include "gui/widgets/select_button.h"
#include "gui/widgets/shapes.h"
#include "framework/preset_library_support.h"
#include "maker_fixture.h"
#include "plugin-ui/dialogs.h"
#include "plugin-ui/ab_button.h"
#include "plugin-ui/abstract_midi_learn_controller.h"
#include "plugin-ui/parameter_value_display.h"
#include "support/alloc_counter.h"

using namespace pluginuitest;
using FB = GenericPluginInterface::FrameButton;

namespace {

// Half the size is added to the control's offset from the root, so the result is in root
// coordinates, the form that kit.click takes. The finishing test also uses it to predict where the
// help hint ends.
gui::Point centreInRoot(gui::Control* c) {
    return c->rootOffset() + gui::Point(c->width.get() * 0.5f, c->height.get() * 0.5f);
}

std::string caption(gui::Button* b) {
    gui::Text* t = b ? b->segment(0) : nullptr;
    return t ? t->text.get() : std::string("<none>");
}

// The frame buttons among `bar`'s items (directly or inside a slot), in bar order.
std::vector<FB> frameButtonsIn(const TestMakerEditor& editor, gui::Control* bar) {
    std::vector<FB> kinds;
    // Controls are matched by pointer against the editor's button table. A spacer, a light or
    // another item that is not in the table adds nothing to the list.
    auto kindOf = [&](gui::Control* c) {
        for (int32_t k = 0; k < GenericPluginInterface::FrameButtonCount; ++k)
            if (editor.frameButtons[std::size_t(k)] == c) kinds.push_back(FB(k));
    };
    // The search goes one level below the bar's items and no deeper. That is enough for the
    // narrow-light arrangement, where the MIDI learn button sits in a box inside the bottom bar.
    for (gui::Control* item : bar->childList()) {
        kindOf(item);
        for (gui::Control* inner : item->childList()) kindOf(inner);
    }
    return kinds;
}

// The size button, as a product adds it after the bottom bar.
TestMakerEditor::Extras withSizeButton() {
    // The returned function goes to kit.open(), which takes it as the extra step for this editor.
    // Tests that look at the size button need it, because they find that button through the
    // editor's table afterwards.
    return [](TestMakerEditor& e) { e.createSizeButton(); };
}

} // namespace

// ------------------------------------------------------------------ the bars

TEST(MakerBars, HoldTheFrameButtonsInOrderWithTheirCaptionsAndHints) {
    // Declared before the kit, so it is destroyed after it and the replaced images outlast the
    // editor. The replacements are set before open(), because bar sizes and button styles are
    // taken from the bitmaps.
    ImageOverrides images;
    MakerKit kit;
    // A bottom bar narrower than the window.
    images.set("BottomBar.png", 760, 30);
    TestMakerEditor& editor = kit.open();

    // The window is at least as wide as the bottom bar: the full-screen
    // button sits in the root's corner, the rest in the top bar.
    EXPECT_EQ(frameButtonsIn(editor, editor.topBar),
              (std::vector<FB>{FB::UndoButton, FB::RedoButton, FB::CompareButton, FB::CopyButton,
                               FB::PreviousPresetButton, FB::PresetNameButton, FB::NextPresetButton, FB::HelpButton}));
    // A null entry has to end the test here, since the next line reads the button's parent.
    ASSERT_NE(editor.frameButtons[FB::FullScreenButton], nullptr);
    EXPECT_EQ(editor.frameButtons[FB::FullScreenButton]->parent.get(), kit.root);
    std::vector<FB> bottom = frameButtonsIn(editor, editor.bottomBar);
    EXPECT_EQ(bottom, (std::vector<FB>{FB::MidiLearnButton, FB::MidiMenuButton}));
    // The light sits before the MIDI learn button.
    const auto& items = editor.bottomBar->childList();
    const auto light = std::find(items.begin(), items.end(), editor.midiActivityLight);
    const auto learn = std::find(items.begin(), items.end(), editor.frameButtons[FB::MidiLearnButton]);
    // The light has to be a direct child of the bar for this search. With a narrower light image
    // it would share a box with the button, the search would return end(), and the comparison of
    // positions below would mean nothing.
    ASSERT_NE(light, items.end());
    EXPECT_LT(light, learn);

    EXPECT_EQ(caption(editor.frameButton(FB::CompareButton)), "A/B");
    EXPECT_EQ(caption(editor.frameButton(FB::CopyButton)), "Copy");
    EXPECT_EQ(caption(editor.frameButton(FB::HelpButton)), "Help");
    EXPECT_EQ(caption(editor.frameButton(FB::MidiLearnButton)), "MIDI Learn");
    // The help and MIDI menu buttons open menus that the editor holds itself, so the pointers are
    // compared, not the menus' contents.
    EXPECT_EQ(editor.frameButton(FB::HelpButton)->popupMenu, editor.helpMenu);
    EXPECT_EQ(editor.frameButton(FB::MidiMenuButton)->popupMenu, editor.midiMenu);
    // The button flips its own on state when clicked. The click test further down relies on this
    // when it compares the button with the editor's MIDI learn state.
    EXPECT_TRUE(editor.frameButton(FB::MidiLearnButton)->toggleOnClick.get());

    // The texts are compared word for word with what the buttons store. The full-screen hint still
    // contains $plugin at this point, so hintText holds the placeholder and not a filled-in
    // product name.
    const struct {
        FB kind;
        const char* hint;
    } hints[] = {
        {FB::UndoButton,
         "The Undo button undoes the last change you made to the plug-in, for example when adjusting a "
         "knob or loading a preset."},
        {FB::RedoButton, "The Redo button cancels the last undo command."},
        {FB::CompareButton,
         "The A/B button switches between two plug-in states: A and B. Using this, you can quickly "
         "compare between two different states of the plug-in without having to save a preset."},
        {FB::CopyButton,
         "The Copy button works together with the A/B button. It saves the current plug-in settings "
         "to both the A and B states. This enables you to switch back to the saved state later using "
         "the A/B button."},
        {FB::PreviousPresetButton, "The Previous Preset button selects the previous preset in the presets menu."},
        {FB::PresetNameButton,
         "The Presets button opens the presets menu, where you can open and save presets. For "
         "more information, see Presets in the help file."},
        {FB::NextPresetButton, "The Next Preset button selects the next preset in the presets menu."},
        {FB::HelpButton,
         "The Help button provides access to the help file, the Marrowick web site and the About "
         "dialog which shows plug-in version and license information."},
        {FB::FullScreenButton,
         "Click the Full Screen button to enter full-screen mode, so $plugin will fill the entire screen. This allows "
         "you to make very precise changes.\n\nYou can leave full-screen mode by simply pressing the Escape key or "
         "clicking the Full Screen button again."},
        {FB::MidiLearnButton,
         "The MIDI Learn button enables or disables MIDI Learning. With MIDI learn, you can associate MIDI controller "
         "numbers with any parameter. When the button is activated, the interface will go into MIDI Learn mode, and "
         "the current controller number association are shown for all controls. Now, you can do the following to "
         "associate a controller number with a parameter:\n\n1) Click any knob, slider or select button that is "
         "highlighted in the dimmed interface. You will see the current associated controller number or a '-' when "
         "it is not associated yet.\n\n2) Adjust the slider or knob on your MIDI keyboard or MIDI controller that "
         "you want to associate with that parameter.\n\nThat is all! The parameter will now be controlled by the "
         "MIDI controller. To exit MIDI Learn mode, just click the MIDI Learn button again."},
        {FB::MidiMenuButton,
         "The MIDI Learn menu lets you control the current parameter associations. It contains commands to enable or "
         "disable MIDI globally, view all MIDI-parameter associations, clear specific associations or the entire "
         "mapping, save the mapping, or revert to the previous mapping."},
    };
    for (const auto& h : hints) {
        // The kind is printed as a number on failure. The null check ends the test before the
        // pointer is used on the next line.
        ASSERT_NE(editor.frameButtons[h.kind], nullptr) << h.kind;
        EXPECT_EQ(editor.frameButtons[h.kind]->hintText.get(), h.hint) << h.kind;
    }
}

TEST(MakerBars, FullScreenButtonOnlyWithItsImage) {
    ImageOverrides images;
    images.remove("ButtonBarFullScreen.png");
    MakerKit kit;
    TestMakerEditor& editor = kit.open(withSizeButton());
    // Without its image the button is not created at all, so code that walks the table has to
    // expect a null entry.
    EXPECT_EQ(editor.frameButtons[FB::FullScreenButton], nullptr);
    // Layout and resizes cope without it.
    kit.root->setSize(1000.0f, 600.0f);
    // With the full-screen button absent, the help button is the last frame button in the top bar,
    // even at a width where the other one would have moved to the root.
    EXPECT_EQ(frameButtonsIn(editor, editor.topBar).back(), FB::HelpButton);
}

TEST(MakerBars, MissingImagesLeaveEmptyBitmapsAndTheEditorStillBuilds) {
    ImageOverrides images;
    for (const char* name : {"LogoBar.png",
                             "BottomBar.png",
                             "ButtonBarNormal.png",
                             "ButtonBarActive.png",
                             "ButtonBarDown.png",
                             "ButtonBarOn.png",
                             "ButtonDialogNormal.png",
                             "ButtonDialogActive.png",
                             "ButtonDialogDown.png",
                             "IconRemove.png",
                             "IconUndo.png",
                             "IconRedo.png",
                             "IconPrevious.png",
                             "IconNext.png",
                             "IconMenu.png",
                             "IconFullScreen.png",
                             "ButtonBarFullScreen.png",
                             "LightOff.png",
                             "LightOn.png",
                             "ParameterValueDisplayBackground.png",
                             "HelpHintBackground.png"})
        images.remove(name);
    MakerKit kit;
    TestMakerEditor& editor = kit.open(withSizeButton());
    // The controls still hand out a bitmap object, one with an empty rectangle, so callers can ask
    // for its size without a null check.
    EXPECT_TRUE(editor.logoBar->bitmap()->logicalRect().isEmpty());
    EXPECT_TRUE(editor.bottomBarImage->bitmap()->logicalRect().isEmpty());
    EXPECT_EQ(editor.frameButtons[FB::FullScreenButton], nullptr);
    // Unlike the full-screen button, the MIDI menu button does not depend on its pictures: it
    // exists even when they are all gone.
    EXPECT_NE(editor.frameButtons[FB::MidiMenuButton], nullptr);
    kit.root->setSize(1000.0f, 600.0f);
    // The bar takes its height from the bottom image, so an empty bitmap gives a bar of height 0
    // and the resize has to get through that.
    EXPECT_EQ(editor.bottomBar->height.get(), 0.0f);
}

TEST(MakerBars, LightArrangementFollowsTheLightImageWidth) {
    // The two widths lie on either side of the limit of 8. At 6 the light and the button share a
    // box, while at 8 both are items of the bar itself.
    for (int32_t lightWidth : {6, 8}) {
        SCOPED_TRACE(lightWidth);
        ImageOverrides images;
        images.set("LightOff.png", lightWidth, lightWidth);
        MakerKit kit;
        TestMakerEditor& editor = kit.open();
        gui::Control* light = editor.midiActivityLight;
        gui::Control* learn = editor.frameButtons[FB::MidiLearnButton];
        ASSERT_NE(light, nullptr);
        // The button's width does not depend on the arrangement; the box below takes the same 72.
        EXPECT_EQ(learn->width.get(), 72.0f);
        if (lightWidth < 8) {
            gui::Control* box = light->parent.get();
            // Light and button must share one box, which in turn is a direct child of the bar. If
            // the light's parent were the bar itself, the box checks below would measure the bar.
            ASSERT_NE(box, editor.bottomBar);
            EXPECT_EQ(box->parent.get(), editor.bottomBar);
            EXPECT_EQ(learn->parent.get(), box);
            EXPECT_EQ(box->bounds.get().width(), 72.0f);
            EXPECT_EQ(box->bounds.get().height(), 26.0f);
            // Positions are relative to the box. The light starts at its top edge, 30 from the
            // left, and the button starts 3 lower at the left edge, which leaves it 23 of the
            // box's 26 in height.
            EXPECT_EQ(light->position.get(), gui::Point(30.0f, 0.0f));
            EXPECT_EQ(learn->position.get(), gui::Point(0.0f, 3.0f));
        } else {
            EXPECT_EQ(light->parent.get(), editor.bottomBar);
            EXPECT_EQ(learn->parent.get(), editor.bottomBar);
        }
    }
}

TEST(MakerBars, StylesComeFromTheirImages) {
    ImageOverrides images;
    images.set("ButtonBarNormal.png", 30, 18);
    MakerKit kit;
    TestMakerEditor& editor = kit.open();
    // The style's size is that of the normal image, so replacing the image with one of 30 by 18
    // changes the style without any other setting.
    EXPECT_EQ(editor.barButtonStyle->width.get(), 30.0f);
    EXPECT_EQ(editor.barButtonStyle->height.get(), 18.0f);
    EXPECT_EQ(editor.barButtonStyle->textColour.get(), gui::Color(200, 200, 200, 255));
    // Of the two overlay slots just the On one has a picture. The Off slot keeps an empty bitmap,
    // which still can be asked for its size.
    EXPECT_GT(editor.barButtonStyle->bitmap(gui::Button::Style::SlotOverlayOn)->logicalRect().width(), 0.0f);
    EXPECT_TRUE(editor.barButtonStyle->bitmap(gui::Button::Style::SlotOverlayOff)->logicalRect().isEmpty());
    EXPECT_EQ(editor.dialogButtonStyle->textColour.get(), gui::Color(0, 0, 0, 255));
    EXPECT_GT(editor.dialogButtonStyle->width.get(), 0.0f);
    EXPECT_EQ(editor.removeButtonStyle->width.get(), 12.0f);
    EXPECT_EQ(editor.removeButtonStyle->height.get(), 12.0f);
    // 128 of 255 is about half opacity for the overlay on the remove buttons.
    EXPECT_EQ(editor.removeButtonStyle->overlayAlpha.get(), 128);
    EXPECT_EQ(editor.dialogStyle->backgroundImage.get(), "DialogGeneric.png");
    EXPECT_EQ(editor.dialogStyle->contentOrigin.get(), gui::Point(124.0f, 29.0f));
    EXPECT_GT(editor.lightStyle->onImage->logicalRect().width(), 0.0f);
}

TEST(MakerBars, BarStyleStaysPlainWithoutItsImage) {
    ImageOverrides images;
    images.remove("ButtonBarNormal.png");
    MakerKit kit;
    TestMakerEditor& editor = kit.open();
    // The normal image decides about the style as a whole. Without it even the On overlay stays
    // empty, which the test above finds filled, and the text colour is not set to 200 grey either.
    for (int32_t slot = 0; slot < gui::Button::Style::kSlotCount; ++slot)
        EXPECT_TRUE(editor.barButtonStyle->bitmap(slot)->logicalRect().isEmpty()) << slot;
    EXPECT_NE(editor.barButtonStyle->textColour.get(), gui::Color(200, 200, 200, 255));
    // The bars are still built and laid out.
    EXPECT_NE(editor.frameButtons[GenericPluginInterface::PresetNameButton], nullptr);
}

TEST(MakerBars, AboutDialogCoversTheWindowWithTheDialogStyle) {
    ImageOverrides images;
    MakerKit kit;
    TestMakerEditor& editor = kit.open();
    editor.showAbout();
    // The dialog is expected as the root's last child. The cast gives null if something else was
    // added last, and the assertion then stops the test before the dialog is read.
    auto* about = dynamic_cast<AboutDialog*>(kit.root->childList().back());
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->style, editor.dialogStyle);
    // The dialog spans the root's whole local rectangle, not just the area of its visible panel.
    EXPECT_EQ(about->bounds.get(), kit.root->local());
}

// ------------------------------------------------------------------ layout

struct LayoutCase {
    // Window width that the root is set to after the editor has been opened.
    int32_t width;
    // Copied to the plugin before opening. A resizable plugin shifts the logo by -175 and the
    // bottom image by -110; a fixed one leaves both at 0.
    bool resizable;
    // False removes the kit's sizes before opening. The corner arrangement is then not used,
    // however wide the window is.
    bool sizes;
};

// Runs one test body over the table of cases below; a failing case is reported by its index under
// the Widths prefix.
class MakerBarLayout : public ::testing::TestWithParam<LayoutCase> {};

// Logo 1200 wide, bottom image 1000 x 30: the expected places come from the
// bitmap widths and the bars' offsets, for windows narrower and wider than both.
TEST_P(MakerBarLayout, PlacesBarsAndCornerButtons) {
    const LayoutCase c = GetParam();
    ImageOverrides images;
    const int32_t logoWidth = 1200, bottomWidth = 1000;
    images.set("LogoBar.png", logoWidth, 38);
    images.set("BottomBar.png", bottomWidth, 30);
    MakerKit kit;
    kit.plugin.resizable = c.resizable;
    if (!c.sizes) kit.removeSizes();
    TestMakerEditor& editor = kit.open(withSizeButton());
    kit.root->setSize(float(c.width), 600.0f);
    // The expected places are worked out from the requested width, so a root that settled on
    // another width would make the checks below meaningless.
    ASSERT_EQ(int32_t(kit.root->width.get()), c.width);

    const int32_t W = c.width;
    const float logoOffset = c.resizable ? -175.0f : 0.0f;
    const float bottomOffset = c.resizable ? -110.0f : 0.0f;
    EXPECT_EQ(editor.logoBar->offset.get().x, logoOffset);
    EXPECT_EQ(editor.bottomBarImage->offset.get().x, bottomOffset);

    // The logo's width that counts for the layout, after taking the offset off both sides: 1200 -
    // 350 = 850 when resizable, 1200 when fixed.
    const int32_t d = int32_t(2.0f * logoOffset + float(logoWidth));
    // The bar is centred with the logo and starts 300 inside it. For 1300 wide and resizable that
    // is (1300 - 850) / 2 + 300 = 525, with a width of 850 - 303 = 547. At 800 the half difference
    // is -25, which is clamped to 0, so the bar starts at 300 and is 497 wide.
    EXPECT_EQ(editor.topBar->left.get(), float(std::max((W - d) / 2, 0) + 300));
    EXPECT_EQ(editor.topBar->width.get(), float(std::min(W, d) - 303));
    // The same calculation for the bottom, with 26 more for the end piece: 806 when resizable,
    // 1026 when fixed. For 1300 wide and resizable the bar starts at (1300 - 806) / 2 = 247 and is
    // 804 wide. For 1000 wide and fixed the half difference is -13, clamped to 0, and the width is
    // 998.
    const int32_t f = int32_t(float(bottomWidth) + 26.0f + 2.0f * bottomOffset);
    EXPECT_EQ(editor.bottomBar->left.get(), float(std::max((W - f) / 2, 0)));
    EXPECT_EQ(editor.bottomBar->width.get(), float(std::min(W, f) - 2));

    gui::Control* size = editor.frameButtons[FB::SizeButton];
    gui::Control* full = editor.frameButtons[FB::FullScreenButton];
    // The limit is the plain width of the bottom image, not the adjusted f, and it is inclusive. A
    // fixed window of 1000 therefore counts as wide although f is 1026.
    const bool wide = W >= bottomWidth && c.sizes;
    EXPECT_EQ(editor.bottomBarEndImage->visible.get(), wide);
    if (wide) {
        EXPECT_EQ(size->parent.get(), editor.bottomBarEndImage);
        // The position is relative to the end piece, not to the window: x is 62 - 22 = 40.
        EXPECT_EQ(size->position.get(), gui::Point(62.0f - 22.0f, 5.0f));
        EXPECT_EQ(full->parent.get(), kit.root);
        // Measured from the root's right edge, so the button moves with the window: at 1300 wide
        // it sits at x = 1276.
        EXPECT_EQ(full->position.get(), gui::Point(float(W - 24), 9.0f));
        // The end piece keeps the window's right edge.
        EXPECT_EQ(editor.bottomBarEndImage->bounds.get().right, float(W));
    } else {
        // In the narrow arrangement there is no end piece to hold the size button, so both corner
        // buttons become items of the bars and the full-screen button follows the help button.
        EXPECT_EQ(size->parent.get(), editor.bottomBar);
        EXPECT_EQ(full->parent.get(), editor.topBar);
        EXPECT_EQ(frameButtonsIn(editor, editor.topBar).back(), FB::FullScreenButton);
    }
}

// 800 lies below the limit, 1000 exactly on it and 1300 above. The last two cases have the width
// for the corner arrangement but no sizes, so they must come out narrow.
INSTANTIATE_TEST_SUITE_P(Widths, MakerBarLayout,
                         ::testing::Values(LayoutCase{800, true, true}, LayoutCase{800, false, true},
                                           LayoutCase{1000, true, true}, LayoutCase{1000, false, true},
                                           LayoutCase{1300, true, true}, LayoutCase{1300, false, true},
                                           LayoutCase{1300, true, false}, LayoutCase{1000, false, false}));

TEST(MakerBars, ButtonsReturnToTheirCornersWhenTheWindowWidensAgain) {
    ImageOverrides images;
    images.set("BottomBar.png", 1000, 30);
    MakerKit kit;
    TestMakerEditor& editor = kit.open(withSizeButton());
    gui::Control* size = editor.frameButtons[FB::SizeButton];
    gui::Control* full = editor.frameButtons[FB::FullScreenButton];
    // One editor goes wide, narrow and wide again, so the moves are tested in both directions and
    // not just the arrangement found after opening.
    for (float w : {1100.0f, 900.0f, 1200.0f}) {
        kit.root->setSize(w, 600.0f);
        const bool wide = w >= 1000.0f;
        // The two branches have different pointer types; the cast to the base class gives the
        // expression one common type.
        EXPECT_EQ(size->parent.get(), wide ? static_cast<gui::Control*>(editor.bottomBarEndImage) : editor.bottomBar)
            << w;
        EXPECT_EQ(full->parent.get(), wide ? static_cast<gui::Control*>(kit.root) : editor.topBar) << w;
        if (wide) { EXPECT_EQ(full->position.get(), gui::Point(w - 24.0f, 9.0f)) << w; }
    }
    // Back in the bar the button keeps its place before the closing space.
    kit.root->setSize(900.0f, 600.0f);
    EXPECT_EQ(frameButtonsIn(editor, editor.topBar).back(), FB::FullScreenButton);
    // The bar's last child is the closing space. A button that was simply appended on its return
    // would end up behind that space.
    EXPECT_NE(editor.topBar->childList().back(), full);
}

TEST(MakerBars, MidiLearnOverlayStaysAboveTheCornerButton) {
    ImageOverrides images;
    images.set("BottomBar.png", 1000, 30);
    MakerKit kit;
    TestMakerEditor& editor = kit.open(withSizeButton());
    // Learning has to be switched on while the window is narrow. The overlay is then already in
    // place when the button moves to the root, which is the order that could put the button on
    // top.
    kit.root->setSize(900.0f, 600.0f);
    editor.midiLearnActive.assign(true);
    ASSERT_NE(editor.midiLearnController, nullptr);
    // Widening moves the full-screen button into the root, below the overlay.
    kit.root->setSize(1100.0f, 600.0f);
    ASSERT_EQ(editor.frameButtons[FB::FullScreenButton]->parent.get(), kit.root);
    gui::Control* overlay = editor.midiLearnController;
    const auto& children = overlay->parent.get()->childList();
    // Children later in the list lie above earlier ones, so the overlay has to be the last one to
    // cover the moved button.
    EXPECT_EQ(children.back(), overlay);
    editor.midiLearnActive.assign(false);
}

// ------------------------------------------------------------------ clicks

class MakerClicks : public ::testing::Test {
protected:
    // The editor reference can be bound here because the kit is declared before it and members are
    // initialised in the order of declaration. The heartbeat gives the editor one periodic update
    // before the test body starts.
    MakerClicks() : editor(kit.open()) { kit.pumpHeartbeat(); }

    // The click goes through the root at the button's centre, so hit testing and the enabled state
    // take part, unlike a direct call of frameButtonClicked. The heartbeat afterwards lets the
    // periodic updates run before the test looks at the result. A failed assertion leaves this
    // helper, not the calling test.
    void clickButton(FB kind) {
        gui::Control* b = editor.frameButtons[kind];
        ASSERT_NE(b, nullptr);
        kit.click(centreInRoot(b));
        kit.pumpHeartbeat();
    }
    // A knob gesture on the gain parameter, as the user makes it.
    void setGain(float v) {
        // The value is changed first and recorded second, so the snapshot contains the new gain.
        // One call adds one undo step.
        kit.gain->setValue(v, 0);
        editor.pushUndoSnapshot(kit.gain->index);
    }

    ImageOverrides images;
    MakerKit kit;
    TestMakerEditor& editor;
};

TEST_F(MakerClicks, UndoAndRedoStepOnlyWhenThereAreSteps) {
    GenericPlugin::UndoHistory& history = *kit.plugin.undoHistory;
    gui::Control* undo = editor.frameButtons[FB::UndoButton];
    gui::Control* redo = editor.frameButtons[FB::RedoButton];
    // Nothing to undo or redo: greyed, and clicking changes nothing.
    for (gui::Control* b : {undo, redo}) {
        EXPECT_FALSE(b->enabled.get());
        EXPECT_EQ(b->opacity.get(), 90);
    }
    const int32_t position = history.position;
    // The handler is called directly, past the disabled state of the buttons, so its own handling
    // of an empty history is what gets tested.
    editor.frameButtonClicked(undo);
    editor.frameButtonClicked(redo);
    EXPECT_EQ(history.position, position);
    EXPECT_EQ(history.undoCount, 0);
    EXPECT_EQ(history.redoCount, 0);

    setGain(6.0f);
    EXPECT_TRUE(undo->enabled.get());
    EXPECT_EQ(undo->opacity.get(), 255);
    // The single step moves from the undo side to the redo side: the counts go from 1 and 0 to 0
    // and 1, and the gain from 6 back to 0. The redo below reverses exactly this.
    clickButton(FB::UndoButton);
    EXPECT_FLOAT_EQ(kit.gain->value(), 0.0f);
    EXPECT_EQ(history.undoCount, 0);
    EXPECT_EQ(history.redoCount, 1);
    EXPECT_FALSE(undo->enabled.get());
    EXPECT_TRUE(redo->enabled.get());
    clickButton(FB::RedoButton);
    EXPECT_FLOAT_EQ(kit.gain->value(), 6.0f);
    EXPECT_EQ(history.undoCount, 1);
    EXPECT_EQ(history.redoCount, 0);
}

TEST_F(MakerClicks, CompareTwiceReturnsToTheFirstStateWithTwoUndoRecords) {
    GenericPlugin::CompareStates& states = *kit.plugin.compareStates;
    GenericPlugin::UndoHistory& history = *kit.plugin.undoHistory;
    // The comparison letter is kept in ABButton, so the plain control pointer from the table is
    // not enough to read abState.
    auto* ab = dynamic_cast<ABButton*>(editor.frameButtons[FB::CompareButton]);
    ASSERT_NE(ab, nullptr);
    // B holds the state the editor opened with; A moves on.
    setGain(12.0f);
    const int32_t undoBefore = history.undoCount;
    // Opening the editor already filled the list of hooks, including a restoreInterfaceState.
    // Clearing it makes the count below cover the first comparison alone.
    editor.hooks.clear();

    clickButton(FB::CompareButton);
    // State 1 is B, which still has the opening gain of 0, while the 12 just set stays behind in
    // A.
    EXPECT_EQ(states.current, 1);
    EXPECT_EQ(ab->abState.get(), 1);
    EXPECT_FLOAT_EQ(kit.gain->value(), 0.0f);
    // The restore tells the editor through -1028 and -1032.
    EXPECT_EQ(std::count(editor.hooks.begin(), editor.hooks.end(), "restoreInterfaceState"), 1);

    clickButton(FB::CompareButton);
    EXPECT_EQ(states.current, 0);
    EXPECT_EQ(ab->abState.get(), 0);
    EXPECT_FLOAT_EQ(kit.gain->value(), 12.0f);
    // Each switch adds an undo record of its own, so the way back to A is a new step and not an
    // undo of the first switch.
    EXPECT_EQ(history.undoCount, undoBefore + 2);
    EXPECT_EQ(history.redoCount, 0);
    // The newest undo record is the state now shown.
    EXPECT_FLOAT_EQ(history.snapshots.records[std::size_t(history.position)].values[std::size_t(kit.gain->index)],
                    12.0f);
}

TEST_F(MakerClicks, CopyMakesBothStatesEqualAndGreysUntilTheyDiffer) {
    GenericPlugin::CompareStates& states = *kit.plugin.compareStates;
    gui::Control* copy = editor.frameButtons[FB::CopyButton];
    setGain(-6.0f);
    // A holds -6 and B the opening value, so there is something to copy. Once both are equal the
    // button is greyed to opacity 90 like the undo and redo buttons.
    EXPECT_TRUE(copy->enabled.get());
    clickButton(FB::CopyButton);
    EXPECT_FALSE(copy->enabled.get());
    EXPECT_EQ(copy->opacity.get(), 90);
    // Switching to the other slot now shows the same values.
    clickButton(FB::CompareButton);
    // The slot does change to B; the unchanged gain comes from the copy and not from a switch that
    // did nothing.
    EXPECT_EQ(states.current, 1);
    EXPECT_FLOAT_EQ(kit.gain->value(), -6.0f);
}

TEST_F(MakerClicks, MidiLearnAndFullScreenFollowTheirButtons) {
    clickButton(FB::MidiLearnButton);
    EXPECT_TRUE(editor.midiLearnActive.get());
    EXPECT_TRUE(editor.frameButton(FB::MidiLearnButton)->on.get());
    clickButton(FB::MidiLearnButton);
    EXPECT_FALSE(editor.midiLearnActive.get());
    EXPECT_FALSE(editor.frameButton(FB::MidiLearnButton)->on.get());

    clickButton(FB::FullScreenButton);
    EXPECT_TRUE(kit.root->fullScreen.get());
    // A direct call does not flip the button as a click does. The check therefore asks just that
    // the window and the button agree afterwards, whichever state that is.
    editor.frameButtonClicked(editor.frameButtons[FB::FullScreenButton]);
    EXPECT_EQ(kit.root->fullScreen.get(), editor.frameButton(FB::FullScreenButton)->on.get());
}

TEST_F(MakerClicks, PreviousAndNextLoadTheNeighbouringPresets) {
    presettest::TempTree tree;
    PresetManager* manager = kit.plugin.presetManager(-1);
    // The folder has to exist before the loop can save files into it.
    ASSERT_TRUE(createFolderRecursive(tree.path("Main")));
    // Three presets that differ in their gain, so the value read later tells which file was
    // loaded. The loop leaves the gain at 3.
    for (const auto& [name, gain] : {std::pair{"A", 1.0f}, std::pair{"B", 2.0f}, std::pair{"C", 3.0f}}) {
        kit.gain->setValue(gain, 0);
        ASSERT_TRUE(kit.plugin.parameters.saveFile(tree.path(std::string("Main/") + name + ".mkp"),
                                                   GenericPlugin::processWide().presetFormatVersion));
    }
    manager->setFolder(tree.path("Main"));
    // A is made the current preset by its path. The gain of 2 after Next can then come from
    // neither the loop's last value nor preset A, but from loading B.
    kit.plugin.presetState->presetPath.assign(tree.path("Main/A.mkp"));
    clickButton(FB::NextPresetButton);
    EXPECT_EQ(kit.plugin.presetState->presetPath.get(), tree.path("Main/B.mkp"));
    EXPECT_FLOAT_EQ(kit.gain->value(), 2.0f);
    // The first step goes from B to A, the second passes the start of the list and wraps round to
    // the last preset, C.
    clickButton(FB::PreviousPresetButton);
    clickButton(FB::PreviousPresetButton);
    EXPECT_EQ(kit.plugin.presetState->presetPath.get(), tree.path("Main/C.mkp"));
    EXPECT_FLOAT_EQ(kit.gain->value(), 3.0f);
    EXPECT_EQ(caption(editor.frameButton(FB::PresetNameButton)), "C");
}

TEST(MakerBars, SizeChoiceLeavesFullScreenStoresTheSizeAndAsksTheHost) {
    ImageOverrides images;
    MakerKit kit;
    TestMakerEditor& editor = kit.open(withSizeButton());
    // The chosen entry is held in the value of SelectButton, which the handler reads; the generic
    // control in the table does not offer it.
    auto* button = dynamic_cast<gui::SelectButton*>(editor.frameButtons[FB::SizeButton]);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->minimum.get(), -1);
    // Full screen is switched on first so that the choice has something to leave. The value is
    // assigned before the handler is called, because the handler acts on the choice already made.
    kit.root->fullScreen.assign(true);
    button->value.assign(3);
    editor.frameButtonClicked(button);
    EXPECT_FALSE(kit.root->fullScreen.get());
    EXPECT_EQ(kit.plugin.settings->interfaceLayout.get(), 3);
    // back() on an empty vector is undefined, so a missing request has to stop the test here.
    ASSERT_FALSE(kit.hostEditor.resizeRequests.empty());
    EXPECT_EQ(kit.hostEditor.resizeRequests.back(), gui::Point(1150.0f, 690.0f));
    // The root has taken the new width by the time the handler returns, in addition to the request
    // that went to the host.
    EXPECT_EQ(kit.root->width.get(), 1150.0f);
}

// ------------------------------------------------------------------ preset name

TEST_F(MakerClicks, ModifiedPresetNameIsDimmedToAFractionOfItsAlpha) {
    gui::Button* name = editor.frameButton(FB::PresetNameButton);
    gui::Text* text = name->segment(0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(editor.presetNameColour, gui::Color(200, 200, 200, 255));
    const struct {
        uint8_t alpha;
        bool modified;
        uint8_t shown;
    } cases[] = {{255, false, 255}, {255, true, 160}, {128, true, 80}, {128, false, 128}, {0, true, 0}};
    for (const auto& c : cases) {
        // The base colour is changed and the shown colour is worked out from it anew. The fourth
        // case follows a dimmed one at the same alpha and gets the full 128 back, so dimming does
        // not build up from call to call.
        editor.presetNameColour.alpha = c.alpha;
        kit.plugin.setPresetModified(c.modified);
        editor.updatePresetName();
        EXPECT_EQ(text->color.get(), gui::Color(200, 200, 200, c.shown)) << int(c.alpha) << " " << c.modified;
        EXPECT_EQ(text->text.get(), kit.plugin.presetName());
    }
}

// ------------------------------------------------------------------ background

TEST(MakerBackground, GradientFillsTheBackgroundTopToBottomAtTheRootSize) {
    ImageOverrides images;
    MakerKit kit;
    TestMakerEditor& editor = kit.open();
    editor.backgroundGradient.appendStop(gui::Color(255, 0, 0, 255), 0.0f);
    editor.backgroundGradient.appendEndStop(gui::Color(0, 0, 255, 255));
    // The stops and the size are set first and the update is requested afterwards, so the gradient
    // is rendered with both stops over 900 by 500.
    kit.root->setSize(900.0f, 500.0f);
    editor.updateBackground();
    gui::Bitmap* background = kit.window->backgroundBitmap();
    EXPECT_EQ(background->logicalRect().width(), 900.0f);
    EXPECT_EQ(background->logicalRect().height(), 500.0f);
    const uint32_t* px = background->pixels();
    const int32_t w = background->pixelWidth(), h = background->pixelHeight();
    // Pixels are packed with red at bit 16, green at bit 8 and blue at bit 0.
    auto channel = [](uint32_t p, int shift) { return int32_t((p >> shift) & 0xFF); };
    // Red at the top, blue at the bottom, the same along each row.
    const uint32_t top = px[0], bottom = px[std::size_t(h - 1) * std::size_t(w)];
    EXPECT_GT(channel(top, 16), 240);
    EXPECT_LT(channel(top, 0), 15);
    EXPECT_LT(channel(bottom, 16), 15);
    EXPECT_GT(channel(bottom, 0), 240);
    // Dithering moves a channel by at most one step along a row.
    const uint32_t left = px[std::size_t(h / 2) * std::size_t(w)];
    const uint32_t right = px[std::size_t(h / 2) * std::size_t(w) + std::size_t(w - 1)];
    for (int shift : {0, 8, 16}) EXPECT_LE(std::abs(channel(left, shift) - channel(right, shift)), 1) << shift;
}

TEST(MakerBackground, ImageWhenPresentAndNoGradient) {
    ImageOverrides images;
    images.set("Background.png", 40, 30, gui::Color(10, 200, 30, 255));
    MakerKit kit;
    // No separate updateBackground call is needed for the image: opening the editor has already
    // rendered it.
    TestMakerEditor& editor = kit.open();
    EXPECT_EQ(editor.backgroundImageName, "Background.png");
    gui::Bitmap* background = kit.window->backgroundBitmap();
    // Loaded and spread over the root.
    EXPECT_EQ(background->logicalRect().width(), kit.root->width.get());
    ASSERT_NE(background->pixels(), nullptr);
    // Spreading a flat image rounds by at most one step.
    EXPECT_NEAR(double((background->pixels()[0] >> 8) & 0xFF), 200.0, 1.0);
}

TEST(MakerBackground, NoImageNoName) {
    ImageOverrides images;
    MakerKit kit;
    // With neither image nor name there is nothing to load, and the name stays an empty string
    // instead of pointing at a missing file.
    EXPECT_EQ(kit.open().backgroundImageName, "");
}

// ------------------------------------------------------------------ finishing

TEST(MakerFinish, CompletesTheEditorInOrder) {
    ImageOverrides images;
    MakerKit kit;
    // The setting has to be on before open(), where the finishing step reads it. It belongs to the
    // whole process, so it is switched off again right after; otherwise the hint would also appear
    // in the later test that expects it hidden.
    GenericPlugin::processWide().sharedSettings->showWelcomeHint.assign(true);
    TestMakerEditor& editor = kit.open();
    GenericPlugin::processWide().sharedSettings->showWelcomeHint.assign(false);

    // The constructor's own layoutBars comes first, then finishInterface's steps.
    const std::vector<std::string> tail = {"background", "helpMenu",    "instanceName",         "trackContext",
                                           "layoutBars", "adaptToSize", "restoreInterfaceState"};
    // The iterator arithmetic below steps back by the length of the tail, which is valid only if
    // at least that many hooks were recorded.
    ASSERT_GE(editor.hooks.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(editor.hooks.end() - std::ptrdiff_t(tail.size()), editor.hooks.end()), tail);

    // 15 frames a second is one about every 66.7 ms, close to the 67 that the test at rest passes
    // to kit.frame.
    EXPECT_EQ(editor.animator->framesPerSecond.get(), 15);
    EXPECT_TRUE(editor.animator->running.get());
    EXPECT_TRUE(kit.window->ready);

    ParameterValueDisplay* display = editor.parameterValueDisplay();
    EXPECT_EQ(display->backgroundGap.get(), 10.0f);
    EXPECT_EQ(display->contentInset, 7.0f);
    EXPECT_EQ(display->leftMargin.get(), 3.0f);
    EXPECT_EQ(display->rightMargin.get(), 3.0f);
    EXPECT_EQ(display->frameColor.get(), gui::Color(0, 0, 0, 116));
    ASSERT_NE(display->text(0), nullptr);
    EXPECT_EQ(display->text(0)->color.get(), gui::Color(0, 0, 0, 210));
    EXPECT_EQ(display->alignment.get(), gui::AlignCentre);
    EXPECT_EQ(display->minimumWidth.get(), 48.0f);
    EXPECT_EQ(display->hitThreshold.get(), 255);
    // The read-out is completely styled but stays hidden after opening.
    EXPECT_FALSE(display->visible.get());
    // The read-out owns its background bitmap, in contrast to a label styled with an entry of the
    // window's shared list.
    EXPECT_TRUE(display->background.owned);

    gui::ImageLabel* hint = editor.helpHintLabel();
    ASSERT_NE(hint, nullptr);
    // The hint is a child of the root and not of the top bar, so its position below is in window
    // coordinates.
    EXPECT_EQ(hint->parent.get(), kit.root);
    EXPECT_EQ(hint->top.get(), 3.0f);
    EXPECT_EQ(hint->margins.get(), gui::Rect(15.0f, 10.0f, 35.0f, 15.0f));
    EXPECT_GT(hint->background->logicalRect().width(), 0.0f);
    // The welcome text is on its way: it shows once the hint delay has passed.
    kit.clock.advance(uint32_t(editor.hintDelay()) + 20);
    EXPECT_TRUE(hint->visible.get());
    // Right edge 10 left of the help button's centre.
    gui::Control* help = editor.frameButtons[FB::HelpButton];
    // The edge is cut to a whole pixel: a centre at 700.5 would give 690.5 and then 690.
    EXPECT_EQ(hint->bounds.get().right, float(int32_t(centreInRoot(help).x - 10.0f)));
}

TEST(MakerFinish, HelpHintStaysHiddenWithoutTheWelcomeSetting) {
    ImageOverrides images;
    MakerKit kit;
    TestMakerEditor& editor = kit.open();
    // The same advance as in the test above, where it is enough to show the hint. The hidden label
    // therefore comes from the setting and not from too short a wait.
    kit.clock.advance(uint32_t(editor.hintDelay()) + 20);
    EXPECT_FALSE(editor.helpHintLabel()->visible.get());
}

TEST(MakerFinish, SharedBitmapBackgroundForValueReadOuts) {
    ImageOverrides images;
    MakerKit kit;
    TestMakerEditor& editor = kit.open();
    // The index of the new bitmap in the window's list; the label is given this index and not the
    // bitmap itself.
    const int32_t shared = widgettest::addSolidBitmap(*kit.window, 30, 20, widgettest::kNormalRed);
    gui::Label label(kit.window);
    editor.styleValueDisplayLabel(&label, shared);
    EXPECT_EQ(label.background.bitmap, kit.window->bitmapList->bitmaps[std::size_t(shared)]);
    // The list keeps ownership, since several labels may refer to the same entry and a label must
    // not delete it.
    EXPECT_FALSE(label.background.owned);
    // An index past the list falls back to the default bitmap.
    editor.styleValueDisplayLabel(&label, shared + 5);
    EXPECT_EQ(label.background.bitmap, kit.window->defaultBitmap);
}

// ------------------------------------------------------------------ at rest

TEST(MakerAtRest, TicksAndHeartbeatsAllocateNothingAndTheLightDirtiesOnlyItself) {
    ImageOverrides images;
    MakerKit kit;
    TestMakerEditor& editor = kit.open();
    gui::Bitmap target(&kit.window->deviceBacking);
    target.setLogicalSize(kit.root->width.get(), kit.root->height.get());
    // Settle: fades, bar layouts and first paints done.
    for (int i = 0; i < 20; ++i) kit.frame(67);
    kit.pumpHeartbeat();
    // Painting empties the collected dirty area. The assertion after it makes sure that whatever
    // is dirty later was caused by the steps below.
    kit.root->drawDirtyRegion(&target);
    ASSERT_TRUE(kit.root->collectedDirtyRect().isEmpty());

    {
        // The count covers this block alone. Painting and the light checks stay outside it, so
        // their allocations do not enter the result.
        testsupport::AllocationScope scope;
        for (int i = 0; i < 3; ++i) kit.frame(67);
        kit.pumpHeartbeat();
        EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_TRUE(kit.root->collectedDirtyRect().isEmpty());

    gui::Control* light = editor.midiActivityLight;
    const gui::Point at = light->rootOffset();
    // The dirty area is collected in root coordinates, so the light's rectangle is built from its
    // offset to the root and not from its position in the bar.
    const gui::Rect lightRect(at.x, at.y, at.x + light->width.get(), at.y + light->height.get());
    // The change switches the light on. The exact match with its rectangle means that neither the
    // bar nor a neighbouring button is repainted for it.
    editor.midiAssignmentChanged();
    EXPECT_EQ(kit.root->collectedDirtyRect(), lightRect);
    // Painted again, so the dirty area is empty before the time runs on and the later one can come
    // only from the light going off.
    kit.root->drawDirtyRegion(&target);
    // After 200 ms the light is still on and nothing needs painting. The next 60 make it 260 in
    // total, by which time it has gone off and marked its own rectangle once more.
    kit.frame(200);
    EXPECT_TRUE(kit.root->collectedDirtyRect().isEmpty());
    kit.frame(60);
    EXPECT_FALSE(static_cast<gui::Light*>(light)->on.get());
    EXPECT_EQ(kit.root->collectedDirtyRect(), lightRect);
}
