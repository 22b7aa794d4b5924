// The frame's help hint label: hover hints after the hint delay, forced and
// click-to-close messages, MIDI learn, the one-time welcome text, and where
// the label sits beside the help button.
#include <gtest/gtest.h>

#include <string>

#include "frame_fixture.h"
#include "gui/text.h"
#include "gui/widgets/image_label.h"
#include "resources/image_resources.h"

namespace pluginuitest {
namespace {

// A frame with a help hint label at (0, 3) in the root, as a product frame
// makes it; MIDI learn is switched by the test.
class HintFrame : public TestFrame {
public:
    HintFrame(gui::UserInterface* ui, GenericPlugin* plugin, InterfaceListener* listener, gui::Animator* a)
        : TestFrame(ui, plugin, listener, a), label(new gui::ImageLabel(ui)) {
        label->background->loadResource("HelpHintBackground.png");
        label->margins.set(gui::Rect(15, 10, 35, 15));
        label->setBounds(0, 3, 200, 40);
        label->parent.set(ui->rootControl());
        // Starts hidden, so a visible label in a test means that the frame itself has shown it.
        label->visible.set(false);
    }
    // The frame reaches the label through this call, so a test can set the member to null to stand
    // for a frame that has none.
    gui::ImageLabel* helpHintLabel() override { return label; }
    bool isMidiLearnActive() override { return learning; }

    gui::ImageLabel* label; // a child of the root
    bool learning = false;
};

class HelpHints : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before the frame is made, because the HintFrame constructor loads the
        // label's background from these resources.
        registerImageResources();
        kit.root->setBounds(0, 0, 600, 300);
        // A control the label does not cover, to hover.
        hovered = kit.addKnob(gui::Point(300, 200));
        hovered->hintText.set("Turn me.");
        // The kit gives up its interface and animator to the frame, and kit.frame then owns the
        // frame. The frame member of this fixture is just a second pointer to it.
        frame = new HintFrame(kit.ui.release(), &kit.plugin, &kit.hostEditor, kit.animator.release());
        kit.frame.reset(frame);
        // The settings are shared by the whole process and keep what an earlier test left in them,
        // so both switches are set again here for each test.
        settings().showInteractiveHelp.set(true);
        settings().showWelcomeHint.set(false);
    }
    static GenericPlugin::SharedSettings& settings() { return *GenericPlugin::processWide().sharedSettings; }
    std::string labelText() const { return frame->label->text->text.value; }
    bool shown() const { return frame->label->visible.get(); }
    void hover() { kit.move(gui::Point(320, 220)); }
    void leave() { kit.move(gui::Point(590, 290)); }
    // The qualified name is needed because FrameKit has a member called frame, which hides the
    // function of the same name in WidgetKit.
    void advance(uint32_t ms) { kit.widgettest::WidgetKit::frame(ms); }

    FrameKit kit;
    gui::Knob* hovered = nullptr;
    HintFrame* frame = nullptr;
};

TEST_F(HelpHints, WhetherAMessageShowsDependsOnTheSettingTheFlagsAndMidiLearn) {
    struct Case {
        bool interactiveHelp;
        bool learning;
        // Bit 1 shows the message even with interactive help off, and bit 2 holds off hover hints
        // while it is up. A value of 3 does both. Neither bit gets past MIDI learn, as the last
        // case shows.
        int32_t flags;
        const char* text;
        bool shown;
    } cases[] = {
        {true, false, 0, "Hint", true},    {false, false, 0, "Hint", false}, {false, false, 1, "Hint", true},
        {false, false, 3, "Hint", true},   {true, false, 0, "", false},      {true, true, 0, "Hint", false},
        {true, true, 3, "Warning", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " flags " + std::to_string(c.flags));
        // Clears what the previous case left, so that neither its visible label nor its hold on
        // hover hints counts for this one.
        frame->hideHelpHint();
        settings().showInteractiveHelp.set(c.interactiveHelp);
        frame->learning = c.learning;
        frame->showHelpHint(c.text, c.flags);
        EXPECT_EQ(shown(), c.shown);
        // Only a shown message with flag 2 holds off hover hints.
        EXPECT_EQ(kit.window->hintUpdatesEnabled, !(c.shown && (c.flags & 2)));
    }
}

TEST_F(HelpHints, TheProductNameReplacesEveryPlaceholderAndTheLabelGoesOnTop) {
    // This knob is the last child until the message is shown, so the label can end up last only if
    // showHelpHint moves it there.
    auto* later = kit.addKnob(gui::Point(400, 200)); // added after the label
    frame->showHelpHint("$plugin: about $plugin.", 0);
    const std::string name = GenericPlugin::processWide().versionInfo->productName;
    EXPECT_EQ(labelText(), name + ": about " + name + ".");
    EXPECT_EQ(kit.root->childList().back(), frame->label);
    EXPECT_NE(kit.root->childList().back(), later);
}

TEST_F(HelpHints, AHoveredControlsHintShowsAfterTheDelayAndGoesWhenThePointerLeaves) {
    hover();
    // Two steps of 1400 and 100 ms bracket the default delay: nothing yet at 1400, the hint at
    // 1500.
    advance(1400);
    EXPECT_FALSE(shown());
    advance(100);
    EXPECT_TRUE(shown());
    EXPECT_EQ(labelText(), "Turn me.");
    // No time is advanced after the pointer leaves, so the label must hide on the move itself and
    // not on a later tick.
    leave();
    EXPECT_FALSE(shown());

    // Interactive help off: hovering shows nothing.
    settings().showInteractiveHelp.set(false);
    hover();
    advance(2000);
    EXPECT_FALSE(shown());
}

TEST_F(HelpHints, TheFramesHintDelayTimesHoverHints) {
    frame->setHintDelay(25);
    EXPECT_EQ(frame->hintDelay(), 25);
    hover();
    advance(20);
    EXPECT_FALSE(shown());
    advance(5);
    EXPECT_TRUE(shown());
}

TEST_F(HelpHints, AClickToCloseMessageOutlastsHoveringUntilItIsClicked) {
    frame->showHelpHint("Cannot resize.", 3);
    // The threshold is 240 while the message waits for its click and returns to 255 when the
    // message closes, whether by a click or by MIDI learn.
    EXPECT_EQ(frame->label->hitThreshold.get(), 240);
    hover();
    // Well past the 1500 ms hover delay, so the knob's hint would have replaced the message if
    // hover hints were not held off.
    advance(2000);
    leave();
    EXPECT_TRUE(shown());
    EXPECT_EQ(labelText(), "Cannot resize.");

    kit.click(gui::Point(20, 20));
    EXPECT_FALSE(shown());
    EXPECT_EQ(frame->label->hitThreshold.get(), 255);
    EXPECT_TRUE(kit.window->hintUpdatesEnabled);
    EXPECT_EQ(kit.window->hintTextValue, "");
    // Hover hints work again.
    hover();
    advance(1500);
    EXPECT_EQ(labelText(), "Turn me.");
}

TEST_F(HelpHints, MidiLearnHidesAClickToCloseMessage) {
    frame->showHelpHint("Warning.", 3);
    // Sets the frame's property and leaves the learning flag false, so it is the property change
    // that closes the message, not an answer from isMidiLearnActive.
    frame->midiLearnActive.set(true);
    EXPECT_FALSE(shown());
    EXPECT_EQ(frame->label->hitThreshold.get(), 255);
    EXPECT_TRUE(kit.window->hintUpdatesEnabled);
    frame->midiLearnActive.set(false);
}

TEST_F(HelpHints, TheWelcomeTextShowsOnceAfterTheDelayAndStaysUntilClicked) {
    settings().showWelcomeHint.set(true);
    frame->showWelcomeText();
    // The setting is used up when the text is scheduled, not when it appears 1500 ms later.
    EXPECT_FALSE(settings().showWelcomeHint.get());
    EXPECT_FALSE(shown());
    advance(1499);
    EXPECT_FALSE(shown());
    advance(1);
    ASSERT_TRUE(shown());
    const std::string name = GenericPlugin::processWide().versionInfo->productName;
    EXPECT_EQ(labelText().rfind("Welcome to Marrowick " + name + "! This help hint window", 0), 0u);
    EXPECT_NE(labelText().find("\n\nTip: You can disable help hints by unchecking Show Interactive Help Hints on "
                               "the Help menu."),
              std::string::npos);
    // The welcome text behaves like a click-to-close message: a hover longer than the delay does
    // not replace it.
    hover();
    advance(2000);
    EXPECT_EQ(labelText().rfind("Welcome", 0), 0u);
    kit.click(gui::Point(20, 20));
    EXPECT_FALSE(shown());

    // A closed dialog brings it back only while the setting is on.
    frame->uiMessage(GenericPluginInterface::DialogClosedMessage, 0);
    // Waits longer than the delay, so a welcome text scheduled by the message would be visible by
    // now. The setting was cleared above, and nothing may appear.
    advance(2000);
    EXPECT_FALSE(shown());
}

TEST_F(HelpHints, TheLabelEndsTenLeftOfTheHelpButtonsCentre) {
    frame->positionHelpHint();
    // Without a help button the label ends at the right edge of the root, which is 600 wide. The
    // test adds left and width, so it holds for whatever width the label has.
    EXPECT_FLOAT_EQ(frame->label->left.get() + frame->label->width.get(), 600.0f);

    // The fractional offset makes the rounding visible: the sum is 326.2, and the label must end
    // on the whole number below it. The button sits inside the bar, so the bar's own offset has to
    // be counted too.
    auto* bar = kit.place(new gui::Control(kit.window), gui::Rect(100.7f, 0, 500.7f, 30));
    auto* help = kit.place(new gui::Control(kit.window), gui::Rect(210, 2, 261, 22), bar);
    frame->frameButtons[GenericPluginInterface::HelpButton] = help;
    frame->positionHelpHint();
    // int(100.7 + 210 + 25.5 - 10) = 326
    EXPECT_FLOAT_EQ(frame->label->left.get() + frame->label->width.get(), 326.0f);
    EXPECT_FLOAT_EQ(frame->label->top.get(), 3.0f);
    frame->frameButtons[GenericPluginInterface::HelpButton] = nullptr;
}

TEST_F(HelpHints, AFrameWithoutALabelShowsNothing) {
    frame->label->visible.set(false);
    gui::ImageLabel* label = frame->label;
    frame->label = nullptr;
    frame->showHelpHint("Hint", 3);
    settings().showWelcomeHint.set(true);
    frame->showWelcomeText();
    // With no label to show it in, the welcome text must not use up its one showing, so the
    // setting stays on.
    EXPECT_TRUE(settings().showWelcomeHint.get());
    // The message had flag 2 but was not shown, so hover hints must not be held off: there would
    // be no label to click to release them.
    EXPECT_TRUE(kit.window->hintUpdatesEnabled);
    EXPECT_FALSE(label->visible.get());
    frame->label = label;
}

} // namespace
} // namespace pluginuitest
