/*
 * Tests the overlay that lets a user click a control and tie the next MIDI controller to it.
 * Switching midiLearnActive on makes the frame create the overlay, which registers the bound
 * controls and then the frame's buttons; a click selects a target, message -1027 brings a
 * controller number, and the result is read from the process-wide mapping. Selection, prompt and
 * badge are checked through the overlay's fields and by reading pixels of a drawn tree. Switching
 * learning off detaches the overlay at once, but it fades out and is removed later, so tests that
 * reopen it first advance the clock and pump.
 */
#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "maker_fixture.h"
#include "framework/midi_input.h"
#include "gui/bitmap.h"
#include "gui/text.h"
#include "gui/widgets/image_label.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/select_button.h"
#include "plugin-ui/midi_control_manager.h"
#include "plugin-ui/midi_learn_controller.h"

using namespace pluginuitest;

namespace {

constexpr char kSelect[] = "Click a control to activate it for MIDI Learn mode";
// The trailing space matters: the target's name is appended directly.
constexpr char kAssign[] = "Move a slider/knob on your MIDI controller to associate it to: ";
constexpr char kShortAssign[] = "Move a MIDI control to associate it to: ";
// The badge: 20 x 10, green on its left half and blue on its right, so
// that a mirrored copy shows.
constexpr float kBadgeWidth = 20.0f;
constexpr float kBadgeHeight = 10.0f;
constexpr float kClearSide = 12.0f;
constexpr float kCloseWidth = 50.0f;

// Process-wide, so the fixture clears it both before and after a test.
ControllerMapping& learnMapping() { return *GenericPlugin::processWide().controllerMapping; }

class MakerLearnFrame : public TestFrame {
public:
    using TestFrame::TestFrame;
    // Runs when learning is switched on, so both styles have to be set before that.
    AbstractMidiLearnController* createMidiLearnController() override {
        return createMakerMidiLearnController(this, closeStyle, clearStyle);
    }
    gui::Button::Style* closeStyle = nullptr; // owned by the interface
    gui::Button::Style* clearStyle = nullptr;
};

gui::Button::Style* lookStyle(gui::UserInterface& ui, float width, float height) {
    auto* style = new gui::Button::Style(&ui);
    const widgettest::LookBitmaps looks = widgettest::addLookBitmaps(ui, width, height, 0);
    style->setBitmaps(looks.normal, looks.hover, looks.pressed, looks.overlay);
    // The size is taken from the bitmaps, so they have to be set first; buttons of this style then
    // measure width x height.
    style->updateSizeFromBitmaps();
    return style;
}

// An 800 x 300 editor: the frame's three parameters on knobs at (100, 150),
// (200, 150) and (300, 150), and a MIDI learn button at (10, 260).
class MidiLearnTest : public ::testing::Test {
protected:
    MidiLearnTest() {
        widgettest::registerPngResource(
            "MidiLearnLabel.png", int32_t(kBadgeWidth), int32_t(kBadgeHeight),
            [](int32_t x, int32_t) { return x < 10 ? widgettest::kHoverGreen : widgettest::kPressedBlue; });
        widgettest::registerPngResource("MidiLearnLabelBackground.png", 40, 30,
                                        [](int32_t, int32_t) { return gui::Color(200, 200, 200, 255); });
        // Fixed size: the root takes the widths a test sets.
        kit.plugin.resizable = false;
        kit.root->setBounds(0, 0, 800, 300);
        // The frame takes over the interface and the animator here; later code reaches the
        // interface through kit.window.
        frame =
            std::make_unique<MakerLearnFrame>(kit.ui.release(), &kit.plugin, &kit.hostEditor, kit.animator.release());
        frame->closeStyle = lookStyle(*kit.window, kCloseWidth, 20);
        frame->clearStyle = lookStyle(*kit.window, kClearSide, kClearSide);
        AbstractPluginParameter* parameters[] = {kit.gain, kit.frequency, kit.mode};
        for (int32_t i = 0; i < 3; ++i) {
            knobs[i] = kit.addKnob(gui::Point(100.0f + 100.0f * float(i), 150.0f));
            // Gives the knob the parameter's range and value before it is bound, so binding i,
            // knob i and parameter i belong together.
            initValueControlFromParameter(knobs[i], parameters[i]);
            frame->bindControl(parameters[i], knobs[i]);
            frame->attachValueControl(knobs[i]);
        }
        learnButton =
            kit.place(new gui::Button(kit.window, kit.clockAnimator, frame->clearStyle), gui::Rect(10, 260, 60, 280));
        learnButton->clickedEvent.setHandler(new NotifyEvent::HandlerImplFunc([this](void*) { ++learnClicks; }));
        // Entered before construction completes, so the frame knows the button when an overlay
        // later collects its controls.
        frame->frameButtons[GenericPluginInterface::MidiLearnButton] = learnButton;
        frame->completeConstruction();
        learnMapping().clearAll();
    }
    ~MidiLearnTest() override {
        // The frame points into the kit's plug-in and host editor, so it goes while they still
        // exist, and before the mapping is emptied.
        frame.reset();
        learnMapping().clearAll();
    }

    // Switches learning on and runs 200 ms, by which time the overlay has faded in fully. The cast
    // relies on the frame class above creating this type of overlay.
    MidiLearnController& learnOn() {
        frame->midiLearnActive.assign(true);
        kit.widgettest::WidgetKit::frame(200);
        return *static_cast<MidiLearnController*>(frame->midiLearnController);
    }
    // In root coordinates, which is what kit.click() and pixel() take.
    static gui::Point centreOf(gui::Control* c) {
        return c->rootOffset() + gui::Point(c->local().width() * 0.5f, c->local().height() * 0.5f);
    }
    std::string prompt(MidiLearnController& o) { return o.promptLabel->text->text.get(); }
    // Draws the whole tree into a fresh bitmap and reads one pixel. Drawing also updates the clear
    // button's place and visibility, so tests call pixel(0, 0) for that effect alone and ignore
    // the colour.
    gui::Color pixel(float x, float y) {
        gui::Bitmap target(&kit.window->deviceBacking);
        widgettest::drawTree(*kit.window, target);
        return target.readPixel(gui::Point(x, y));
    }
    static bool isGreen(gui::Color c) { return c.green > 200 && c.red == 0 && c.blue == 0; }
    static bool isBlue(gui::Color c) { return c.blue > 200 && c.red == 0 && c.green == 0; }
    // Accepts red of any strength, so an outline that is blended with what lies under it still
    // counts.
    static bool isOutline(gui::Color c) { return c.red > 0 && c.green == 0 && c.blue == 0; }

    FrameKit kit;
    std::unique_ptr<MakerLearnFrame> frame;
    // The overlay lists bound controls from the last index, so knobs[0] is its entry 2 and
    // knobs[2] its entry 0.
    gui::Knob* knobs[3] = {};
    gui::Button* learnButton;
    int32_t learnClicks = 0;
};

} // namespace

TEST_F(MidiLearnTest, TurningLearnOnCoversTheEditorAndRegistersEveryBoundControlFromTheLastIndex) {
    MidiLearnController& o = learnOn();
    EXPECT_EQ(o.shadeColor.get(), gui::Color(0, 0, 0, 0x50));
    EXPECT_EQ(o.closeButtonOffset.get(), gui::Point(7, 7));
    EXPECT_EQ(o.clearButtonOffset.get(), gui::Point(-20, 6));
    EXPECT_EQ(o.promptLabel->margins.get(), gui::Rect(8, 11, 35, 10));
    EXPECT_EQ(o.promptLabel->bounds.get().width(), 800.0f);
    // The offset counts from the right edge: 800 - 50 - 7 = 743 across, and 7 down.
    EXPECT_EQ(o.closeButton->bounds.get().topLeft(), gui::Point(800 - kCloseWidth - 7, 7));
    EXPECT_EQ(o.closeButton->segment(0)->text.get(), "Close");
    // The learn button is registered behind the knobs but lies outside the learnable count of 3,
    // so it can never be a target.
    EXPECT_EQ(o.controls, (std::vector<gui::Control*>{knobs[2], knobs[1], knobs[0], learnButton}));
    EXPECT_EQ(o.learnable(), 3);
    EXPECT_EQ(prompt(o), kSelect);
    EXPECT_EQ(o.assignPrompt.get(), kAssign);
    EXPECT_EQ(kit.root->childList().back(), &o);

    // With nothing selected only assigned controls show a badge, at their centre.
    learnMapping().assign(5, kit.frequency->index);
    const gui::Point assigned = centreOf(knobs[1]);
    const gui::Point unassigned = centreOf(knobs[0]);
    // The badge starts at the knob's centre, (220, 170), so the point 2 further in lies on its
    // green left half.
    EXPECT_TRUE(isGreen(pixel(assigned.x + 2, assigned.y + 2)));
    EXPECT_FALSE(isGreen(pixel(unassigned.x + 2, unassigned.y + 2)));
}

TEST_F(MidiLearnTest, TheShortPromptIsForEditorsNarrowerThan700) {
    // The two widths sit on either side of the limit: 699 still gets the short text and 700 the
    // long one.
    for (const auto& [width, wanted] : {std::pair{699.0f, kShortAssign}, std::pair{700.0f, kAssign}}) {
        kit.root->setBounds(0, 0, width, 300);
        MidiLearnController& o = learnOn();
        EXPECT_EQ(o.assignPrompt.get(), wanted) << width;
        frame->midiLearnActive.assign(false);
        // Lets the old overlay fade out and be removed, so the next pass builds a new one for its
        // own width.
        kit.widgettest::WidgetKit::frame(400);
        kit.pumpHeartbeat();
    }
}

TEST_F(MidiLearnTest, AClickedKnobIsOutlinedAndTakesTheNextControllerWhichItsClearButtonRemoves) {
    MidiLearnController& o = learnOn();
    learnMapping().assign(9, kit.frequency->index);
    kit.click(centreOf(knobs[0]));
    // Entry 2 is knobs[0], since the list runs from the last index.
    EXPECT_EQ(o.selected(), 2);
    // This is the target that the next incoming controller is assigned to.
    EXPECT_EQ(frame->lastTouchedParameter, kit.gain->index);
    EXPECT_EQ(prompt(o), kAssign + kit.gain->publicName);

    // A red outline 2 wide, 2 outside the knob (100..140 x 150..190); the
    // unassigned selection shows its badge.
    EXPECT_TRUE(isOutline(pixel(97, 170)));
    // The outline covers x 96..97 on the left, 142..143 on the right and y 146..147 at the top, so
    // 95, 98 and y 148 are the first pixels off it.
    EXPECT_TRUE(isOutline(pixel(96, 170)));
    EXPECT_FALSE(isOutline(pixel(98, 170)));
    EXPECT_FALSE(isOutline(pixel(95, 170)));
    EXPECT_TRUE(isOutline(pixel(120, 146)));
    EXPECT_FALSE(isOutline(pixel(120, 148)));
    EXPECT_TRUE(isOutline(pixel(143, 170)));
    EXPECT_TRUE(isGreen(pixel(122, 172)));
    // A dash stands for a selection without a controller, and there is then nothing for a clear
    // button to remove.
    EXPECT_EQ(o.badgeText->text.get(), "-");
    // Badges of other assigned controls are not drawn while one is selected.
    EXPECT_FALSE(isGreen(pixel(222, 172)));
    EXPECT_FALSE(o.clearButton->visible.get());

    // The processor saw controller 5: it now moves the selected target.
    frame->uiMessage(-1027, 5);
    EXPECT_EQ(learnMapping().parameterFor(5), kit.gain->index);
    EXPECT_EQ(o.shown(), 5);
    // Draws once so that the clear button takes its new place before it is read.
    pixel(0, 0);
    // The badge widens by the clear button and 2; the button sits 20 in from its right edge.
    ASSERT_TRUE(o.clearButton->visible.get());
    EXPECT_EQ(o.badgeText->text.get(), "5");
    // Across, 120 + 20 + 12 + 2 - 20 = 134, and down, 170 + 6 = 176.
    EXPECT_EQ(o.clearButton->bounds.get().topLeft(), gui::Point(120 + kBadgeWidth + kClearSide + 2 - 20, 170 + 6));

    kit.click(o.clearButton->rootOffset() + gui::Point(kClearSide / 2, kClearSide / 2));
    EXPECT_EQ(learnMapping().parameterFor(5), -1);
    // Clearing removes the selected target's controller and leaves the other assignment and the
    // selection alone.
    EXPECT_EQ(learnMapping().parameterFor(9), kit.frequency->index);
    EXPECT_EQ(o.shown(), -1);
    EXPECT_EQ(o.selected(), 2);
    pixel(0, 0);
    EXPECT_FALSE(o.clearButton->visible.get());

    // Empty space deselects.
    kit.click({500, 250});
    // With no selection the last touched parameter is -1, so a later controller has no target.
    EXPECT_EQ(o.selected(), -1);
    EXPECT_EQ(frame->lastTouchedParameter, -1);
    EXPECT_EQ(prompt(o), kSelect);
}

TEST_F(MidiLearnTest, BindingChangesRefreshTheSelectionOnceAndDropATargetThatLostItsParameter) {
    MidiLearnController& o = learnOn();
    kit.click(centreOf(knobs[0]));
    // Changing the name directly does not touch the prompt; the refresh below has to bring it in.
    kit.gain->publicName = "Level";
    frame->bindingsChanged();
    frame->bindingsChanged();
    int32_t refreshes = 0;
    QueueMessage m;
    // Pops the queue by hand to count the refresh messages, -4, and passes those on to the frame.
    // Two calls of bindingsChanged() must leave one message; messages of other kinds are dropped
    // here.
    while (kit.window->messageQueue->laneB.pop(m)) {
        if (m.a != -4) continue;
        ++refreshes;
        frame->uiMessage(m.a, m.b);
    }
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(prompt(o), std::string(kAssign) + "Level");
    EXPECT_EQ(o.selected(), 2);

    // The parameter moves to another control: the old one is no target any more.
    gui::Knob* other = kit.addKnob({500, 150});
    frame->bindControl(kit.gain, other);
    // The refresh is queued, so the selection changes with this pump and not in bindControl().
    kit.pumpHeartbeat();
    EXPECT_EQ(o.selected(), -1);
    EXPECT_EQ(frame->lastTouchedParameter, -1);
    EXPECT_EQ(prompt(o), kSelect);
}

TEST_F(MidiLearnTest, BadgesPastTheRightOrBottomEdgeOpenTheOtherWay) {
    struct Case {
        const char* name;
        gui::Point knobAt;
        gui::Point mirroredPixel; // relative to the knob's centre
        bool mirrored;            // left to right
        gui::Point clearAt;       // relative to the knob's centre
    };
    // Knobs are 40 x 40; the wide badge is 20 + 12 + 2 = 34 wide; the clear
    // button's offset is (-20, 6) and the text offset (3, 0).
    const float t = kBadgeHeight - 2 * 6 - kClearSide + 1;
    // Here t is 10 - 12 - 12 + 1 = -13. The clear button is therefore expected at (-23, 6) from
    // the centre in the right case and at (14, -17) in the bottom case.
    for (const Case& c : {Case{"right", {770, 100}, {-18, 2}, true, {-20 - 3, 6}},
                          Case{"bottom", {400, 275}, {2, -8}, false, {34 - 20, -kBadgeHeight + t + 6}}}) {
        SCOPED_TRACE(c.name);
        knobs[2]->setPosition(c.knobAt);
        // An assigned control shows its badge without being selected, which the first pixel checks
        // need.
        learnMapping().assign(7, kit.mode->index);
        MidiLearnController& o = learnOn();
        o.badgeTextOffset.assign(gui::Point(3, 0));
        const gui::Point centre = centreOf(knobs[2]);
        // At the right the centre is (790, 120) and a 20 wide badge would end at 810, past 800, so
        // it opens to the left and its blue half comes first. At the bottom the centre is (420,
        // 295) and the badge opens upwards with its sides unchanged.
        const gui::Color first = pixel(centre.x + c.mirroredPixel.x, centre.y + c.mirroredPixel.y);
        EXPECT_TRUE(c.mirrored ? isBlue(first) : isGreen(first));
        // The place where the badge would normally lie has to be empty, or it was drawn both ways.
        EXPECT_FALSE(isGreen(pixel(centre.x + 2, centre.y + 2)) || isBlue(pixel(centre.x + 2, centre.y + 2)));

        kit.click(centre);
        // knobs[2] has the highest index and so is entry 0.
        EXPECT_EQ(o.selected(), 0);
        pixel(0, 0);
        EXPECT_EQ(o.clearButton->bounds.get().topLeft(), centre + c.clearAt);
        // The old overlay has to be gone before the next pass moves the knob and opens a new one.
        frame->midiLearnActive.assign(false);
        kit.widgettest::WidgetKit::frame(400);
        kit.pumpHeartbeat();
    }
}

TEST_F(MidiLearnTest, ARegisteredControlThatIsNotLearnableTakesItsOwnClicks) {
    MidiLearnController& o = learnOn();
    kit.click(centreOf(knobs[1]));
    ASSERT_EQ(o.selected(), 1);
    kit.click(centreOf(learnButton));
    EXPECT_EQ(learnClicks, 1);
    // The click passes through the overlay to the button and leaves the selected target as it was.
    EXPECT_EQ(o.selected(), 1);
}

TEST_F(MidiLearnTest, CloseEndsLearningAndTheOverlayFadesOutAndGoes) {
    MidiLearnController* o = &learnOn();
    kit.click(centreOf(o->closeButton));
    EXPECT_FALSE(frame->midiLearnActive.get());
    // The frame lets go of the overlay at once, while the overlay itself lives on for the fade; o
    // can be read until the pump below.
    EXPECT_EQ(frame->midiLearnController, nullptr);
    kit.widgettest::WidgetKit::frame(50);
    EXPECT_GT(o->opacity.get(), 0);
    EXPECT_LT(o->opacity.get(), 255);
    kit.widgettest::WidgetKit::frame(400);
    // Removal waits for the interface's queue, so the end of the fade alone is not enough.
    kit.pumpHeartbeat();
    EXPECT_EQ(kit.root->indexOfChild(o), -1);
}

TEST_F(MidiLearnTest, ControlsOfTheMidiControlManagerAreLearnableUnderTheirRecordIds) {
    gui::Knob* zoom = kit.addKnob({500, 150});
    auto* manager = new MidiControlManager(frame.get());
    // Registered before learnOn(), because the overlay collects its controls when it is created.
    // The record adds one to the three bound parameters.
    manager->registerControl(zoom, "Zoom");
    MidiLearnController& o = learnOn();
    EXPECT_EQ(o.learnable(), 4);
    kit.click(centreOf(zoom));
    // The target is 0x10000 plus the record number, here record 0, and not a parameter index.
    EXPECT_EQ(frame->lastTouchedParameter, 0x10000);
    EXPECT_EQ(prompt(o), std::string(kAssign) + "Zoom");
    frame->uiMessage(-1027, 12);
    EXPECT_EQ(learnMapping().parameterFor(12), 0x10000);
}

TEST_F(MidiLearnTest, APickerAwayFromItsFirstEntryHidesTheManagersTargetsUntilAClickResetsIt) {
    widgettest::registerPngResource("LearnSelector.png", 60, 30, [](int32_t, int32_t) { return gui::Color(9, 9, 9); });
    gui::Knob* zoom = kit.addKnob({500, 150});
    auto* manager = new MidiControlManager(frame.get());
    manager->registerControl(zoom, "Zoom");
    MidiLearnController& o = learnOn();
    o.addSelector("LearnSelector.png");
    ASSERT_NE(o.selector, nullptr);
    // The close button moves into the selector's image and is centred there: (60 - 50) / 2 = 5
    // across and (30 - 20) / 2 = 5 down.
    EXPECT_EQ(o.selector->bounds.get().topLeft(), gui::Point((60 - kCloseWidth) / 2, (30 - 20) / 2));
    int32_t changes = 0;
    o.selectorChanged.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++changes; }));
    o.selector->addItem("Editor");
    o.selector->addItem("Band");
    // The maximum is raised before the value so that 1 is in range; the assert below confirms that
    // it was kept.
    o.selector->maximum.assign(1);
    o.selector->value.assign(1);
    ASSERT_EQ(o.selector->value.get(), 1);

    // The record's control has no target while the picker is away from 0.
    kit.click(centreOf(zoom));
    // The first click selects nothing and puts the picker back to 0. The change count of 1 belongs
    // to that reset, as setting the value above raised no event.
    EXPECT_EQ(o.selected(), -1);
    EXPECT_EQ(o.selector->value.get(), 0);
    EXPECT_EQ(changes, 1);
    kit.click(centreOf(zoom));
    EXPECT_EQ(frame->lastTouchedParameter, 0x10000);
    // The picker was already at 0, so the second click selects the control without another change
    // event.
    EXPECT_EQ(changes, 1);
}

TEST_F(MidiLearnTest, PopupButtonsStayHeldWhileLearning) {
    auto* popup = kit.place(new gui::PopupButton(kit.window, kit.clockAnimator, frame->clearStyle, 0),
                            gui::Rect(400, 150, 440, 170));
    // The parameter moves from its knob to the popup button, which makes the popup a bound control
    // when learning starts.
    frame->bindControl(kit.mode, popup);
    frame->midiLearnActive.assign(true);
    EXPECT_EQ(popup->holdCount, 1);
    frame->midiLearnActive.assign(false);
    // The hold ends with the switch itself, without waiting for the overlay to fade; a count left
    // at 1 would keep the popup held after learning.
    EXPECT_EQ(popup->holdCount, 0);
}

// Uses the maker editor as its kit opens it, so the overlay comes from the editor's own factory
// and images and not from the fixture above.
TEST(MakerMidiLearn, TheBarButtonOpensTheMakersOverlayAndStaysUsableAboveIt) {
    ImageOverrides images;
    MakerKit kit;
    TestMakerEditor& editor = kit.open();
    kit.pumpHeartbeat();
    gui::Control* learn = editor.frameButtons[GenericPluginInterface::MidiLearnButton];
    gui::Control* menu = editor.frameButtons[GenericPluginInterface::MidiMenuButton];
    ASSERT_NE(learn, nullptr);
    ASSERT_NE(menu, nullptr);
    const auto centre = [](gui::Control* c) {
        return c->rootOffset() + gui::Point(c->local().width() * 0.5f, c->local().height() * 0.5f);
    };

    kit.click(centre(learn));
    auto* o = dynamic_cast<MidiLearnController*>(editor.midiLearnController);
    ASSERT_NE(o, nullptr);
    // Close uses the dialog style and clear the remove style; swapped arguments in the factory
    // call would show here.
    EXPECT_EQ(o->closeButton->currentStyle(), editor.dialogButtonStyle);
    EXPECT_EQ(o->clearButton->currentStyle(), editor.removeButtonStyle);
    // A width above zero shows that the badge image and the prompt's background were found and
    // loaded.
    EXPECT_GT(o->badgeBitmap->logicalRect().width(), 0.0f);
    EXPECT_GT(o->promptLabel->background->logicalRect().width(), 0.0f);
    EXPECT_EQ(o->learnable(), 3);
    // Both bar buttons follow the knobs in the list, so the learnable count of 3 leaves them out
    // and they keep their own clicks.
    EXPECT_EQ(o->controls,
              (std::vector<gui::Control*>{editor.knobs[2], editor.knobs[1], editor.knobs[0], learn, menu}));
    kit.widgettest::WidgetKit::frame(200);
    EXPECT_EQ(kit.root->childList().back(), o);
    EXPECT_EQ(o->opacity.get(), 255);

    // A knob is selected through the overlay; the button under it still switches learning off.
    kit.click(centre(editor.knobs[1]));
    EXPECT_EQ(editor.lastTouchedParameter, kit.frequency->index);
    kit.click(centre(learn));
    // The click reached the learn button although the overlay is the topmost child, so learning
    // can be ended from the bar as well as with Close.
    EXPECT_FALSE(editor.midiLearnActive.get());
    EXPECT_EQ(editor.midiLearnController, nullptr);
}
