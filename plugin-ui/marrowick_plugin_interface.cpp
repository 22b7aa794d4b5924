/*
 * Builds the frame of the full-size editor, a top and a bottom bar of buttons around the product's
 * own controls, and keeps it fitted to the window. The constructor makes the shared styles, which
 * the two build methods then use, and finishInterface completes the editor once the bars and
 * controls exist. Each frame button goes through registerFrameButton, which stores it in
 * frameButtons by kind and gives it one common click handler; that handler finds the kind again
 * from the sender. On a change of size layoutBars centres the bars and moves the full-screen and
 * size buttons between the bars and the window's corners. Missing images leave their places empty
 * rather than stopping construction.
 */
#include "plugin-ui/marrowick_plugin_interface.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/files.h"
#include "framework/preset_folder.h"
#include "gui/animation.h"
#include "gui/bitmap.h"
#include "gui/bitmap_resources.h"
#include "gui/root_control.h"
#include "gui/text.h"
#include "gui/user_interface.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/image_label.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/select_button.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "plugin-ui/ab_button.h"
#include "plugin-ui/midi_learn_controller.h"
#include "plugin-ui/parameter_value_display.h"

namespace {

const char* const kBackgroundImage = "Background.png";
// Its presence also decides whether buildTopBar creates a full-screen button at all.
const char* const kFullScreenImage = "ButtonBarFullScreen.png";

// Bounds of the logo and bottom images stretched sideways.
constexpr float kLogoEndSize = 100.0f;
constexpr float kBottomEndSize = 50.0f;
// How far the centred images may move off the left edge of a resizable window.
constexpr float kLogoOffsetResizable = -175.0f;
constexpr float kBottomOffsetResizable = -110.0f;
// The bottom bar image's right end that holds the size button: its width and
// where in the bar image it starts.
constexpr float kEndPieceWidth = 62.0f;
constexpr float kEndPieceSource = 60.0f;
// A light image narrower than this goes into a container with the MIDI learn button.
constexpr float kNarrowLightWidth = 8.0f;

// The name when the image exists at either scale, else empty: a missing
// image leaves its bitmap empty instead of failing the build of the editor.
std::string present(const std::string& name) { return resourceExistsWithHighRes(name) ? name : std::string(); }

// Does nothing for a null bitmap or a missing image, so whatever the bitmap held before stays.
void loadIfPresent(gui::Bitmap* bitmap, const std::string& name) {
    if (bitmap && !present(name).empty()) bitmap->loadResource(name);
}

// "Button" + style word + slot suffix.
std::string buttonImage(const char* word, const char* slot) { return std::string("Button") + word + slot; }

// Rounded to whole units, because the centring below divides in integers: 499.6 counts as 500.
int32_t roundedWidth(gui::Control* c) { return int32_t(std::lround(c->width.get())); }
int32_t roundedHeight(gui::Control* c) { return int32_t(std::lround(c->height.get())); }

// Gives 0 for a missing image or bitmap, so the layout code can calculate with it without checks
// of its own.
float bitmapWidth(const gui::Image* image) {
    const gui::Bitmap* b = image ? image->bitmap() : nullptr;
    return b ? b->logicalRect().width() : 0.0f;
}

float bitmapHeight(const gui::Image* image) {
    const gui::Bitmap* b = image ? image->bitmap() : nullptr;
    return b ? b->logicalRect().height() : 0.0f;
}

// Halved in whole numbers toward zero, never below 0.
float centredLeft(int32_t rootWidth, int32_t contentWidth) {
    // A root of 900 with content of 650 starts at 125; content wider than the root starts at 0
    // instead of moving off the left edge.
    return float(std::max((rootWidth - contentWidth) / 2, 0));
}

// Moves `c` under `parent` unless it is there already.
void reparent(gui::Control* c, gui::Control* parent) {
    if (c->parent.get() != parent) c->parent.set(parent);
}

} // namespace

// ------------------------------------------------------- construction

MarrowickPluginInterface::MarrowickPluginInterface(gui::UserInterface* userInterface, GenericPlugin* p,
                                                   InterfaceListener* listener)
    : GenericPluginInterface(userInterface, p, listener,
                             resourceExistsWithHighRes(kBackgroundImage) ? kBackgroundImage : "") {
    // The styles have to exist before the build methods run, since those hand barButtonStyle and
    // lightStyle to the controls they create.
    createStyles();
}

MarrowickPluginInterface::~MarrowickPluginInterface() { backgroundGradient.clearStops(); }

void MarrowickPluginInterface::createStyles() {
    // Its clock comes from the interface, so windowless interfaces can drive it.
    std::shared_ptr<IntervalTimer> clock(ui->createIntervalTimer());
    // The function holds a shared pointer to the timer, so the timer lives as long as the animator
    // can ask it for the time.
    auto* a = new gui::Animator(ui, [clock] { return uint32_t(clock->elapsed()); });
    a->framesPerSecond.assign(kAnimatorFramesPerSecond);
    a->running.assign(true);
    setAnimator(a);

    using Slot = gui::Button::Style::Slot;
    dialogButtonStyle = new gui::Button::Style(ui);
    dialogButtonStyle->loadSlot(Slot::SlotNormal, present(buttonImage("Dialog", "Normal.png")));
    dialogButtonStyle->loadSlot(Slot::SlotHover, present(buttonImage("Dialog", "Active.png")));
    dialogButtonStyle->loadSlot(Slot::SlotPressed, present(buttonImage("Dialog", "Down.png")));
    // Comes after the slots are loaded, because the size is taken from their images.
    dialogButtonStyle->updateSizeFromBitmaps();
    dialogButtonStyle->textColour.assign(gui::Color(0, 0, 0, 255));

    removeButtonStyle = new gui::Button::Style(ui);
    removeButtonStyle->loadSlot(Slot::SlotOverlayOff, present("IconRemove.png"));
    removeButtonStyle->updateSizeFromBitmaps();
    // A fixed size of 12 replaces the one just taken from the image, so these lines have to stay
    // after updateSizeFromBitmaps.
    removeButtonStyle->width.assign(12.0f);
    removeButtonStyle->height.assign(12.0f);
    removeButtonStyle->overlayAlpha.assign(128);

    barButtonStyle = new gui::Button::Style(ui);
    // The normal image stands for the whole set: without it no other bar image is tried, and the
    // style keeps its initial size and text colour.
    if (resourceExistsWithHighRes(buttonImage("Bar", "Normal.png"))) {
        barButtonStyle->loadSlot(Slot::SlotNormal, present(buttonImage("Bar", "Normal.png")));
        barButtonStyle->loadSlot(Slot::SlotHover, present(buttonImage("Bar", "Active.png")));
        barButtonStyle->loadSlot(Slot::SlotPressed, present(buttonImage("Bar", "Down.png")));
        barButtonStyle->loadSlot(Slot::SlotOverlayOn, present(buttonImage("Bar", "On.png")));
        barButtonStyle->updateSizeFromBitmaps();
        barButtonStyle->textColour.assign(gui::Color(200, 200, 200, 255));
    }

    lightStyle = new gui::Light::Style(ui);
    loadIfPresent(lightStyle->offImage, "LightOff.png");
    loadIfPresent(lightStyle->onImage, "LightOn.png");

    dialogStyle = new GenericDialog::Style(ui);
    dialogStyle->backgroundImage.assign("DialogGeneric.png");
    dialogStyle->contentOrigin.assign(gui::Point(124.0f, 29.0f));
}

// ------------------------------------------------------- the bars

gui::Button* MarrowickPluginInterface::addIconButton(const std::string& icon) {
    // The position 0, 0 is a placeholder; inside a bar the slot added just before determines where
    // the button goes.
    gui::Button* b = builder.addButton(0.0f, 0.0f, barButtonStyle);
    b->loadOverlayBitmaps(present(icon), std::string());
    b->overlayAlignment.assign(gui::AlignCentre);
    return b;
}

// Shared last step for frame buttons. The caption is optional, and null leaves the text to the
// registration, as for the Help button and the preset name.
void MarrowickPluginInterface::finishFrameButton(FrameButton kind, gui::Button* button, const char* caption,
                                                 const char* hint) {
    if (gui::Text* text = caption ? button->segment(0) : nullptr) text->text.assign(caption);
    button->hintText.assign(hint);
    // Comes last, because registration may itself set the caption or attach a menu and should find
    // the button complete.
    registerFrameButton(kind, button);
}

void MarrowickPluginInterface::buildTopBar() {
    gui::RootControl* root = ui->rootControl();
    // Clears the builder's parent so that the logo bar and the control bar do not end up inside a
    // container used before.
    builder.setParent(nullptr);

    logoBar = builder.addImage(0.0f, 0.0f, present("LogoBar.png"));
    logoBar->anchors.assign(gui::Control::AnchorLeft | gui::Control::AnchorTop | gui::Control::AnchorRight);
    // Given the root's full width here; the left and right anchors then tie it to both edges of
    // the window.
    logoBar->setSize(float(roundedWidth(root)), logoBar->height.get());
    logoBar->stretchMode.assign(gui::Image::CentredStrips);
    logoBar->endSize.assign(kLogoEndSize);
    // A resizable window shifts the image by -175. layoutTopBar reads this offset back to work out
    // where the buttons belong, so the two have to agree.
    logoBar->offset.assign(gui::Point(plugin->isResizable() ? kLogoOffsetResizable : 0.0f, 0.0f));

    topBar = builder.addControlBar(float(kTopBarLeft), 9.0f, 500.0f, 20.0f);
    // Kept as the inset from the left end of the centred bar area, which layoutTopBar adds again
    // at each width.
    topBarLeft = kTopBarLeft;
    builder.setParent(topBar);
    {
        // Held until the closing brace, so it spans all the slots and buttons added to the bar.
        UpdatedObject::UpdateLock held(topBar);
        builder.addFlexibleSpace(0, 0, 8, 1);

        // Each slot call describes the place of the control added next, so a slot and its button
        // have to stay together and in this order.
        builder.addFlexibleSlot(24, 24, 28, 1);
        finishFrameButton(UndoButton, addIconButton("IconUndo.png"), nullptr,
                          "The Undo button undoes the last change you made to the plug-in, for example when "
                          "adjusting a knob or loading a preset.");
        builder.addFlexibleSlot(24, 24, 28, 1);
        finishFrameButton(RedoButton, addIconButton("IconRedo.png"), nullptr,
                          "The Redo button cancels the last undo command.");

        builder.addFlexibleSpace(16, 4, 32, 1);

        builder.addFlexibleSlot(24, 24, 28, 1);
        // A button class of its own, but registered like the others, so its clicks arrive in
        // frameButtonClicked as CompareButton.
        ABButton* compare = builder.addABButton(barButtonStyle);
        compare->textPadding.assign(0.0f);
        finishFrameButton(CompareButton, compare, "A/B",
                          "The A/B button switches between two plug-in states: A and B. Using this, you can quickly "
                          "compare between two different states of the plug-in without having to save a preset.");
        builder.addFlexibleSlot(34, 32, 34, 1);
        auto* copy = new gui::Button(ui, animator, barButtonStyle);
        builder.placeButton(copy, 0.0f, 0.0f, 34.0f);
        copy->textPadding.assign(0.0f);
        finishFrameButton(CopyButton, copy, "Copy",
                          "The Copy button works together with the A/B button. It saves the current plug-in "
                          "settings to both the A and B states. This enables you to switch back to the saved state "
                          "later using the A/B button.");

        builder.addFlexibleSpace(20, 4, 0, 1);

        builder.addFlexibleSlot(20, 20, 28, 1);
        finishFrameButton(PreviousPresetButton, addIconButton("IconPrevious.png"), nullptr,
                          "The Previous Preset button selects the previous preset in the presets menu.");
        builder.addFlexibleSlot(166, 124, 400, 6);
        finishFrameButton(PresetNameButton, builder.addButton(0.0f, 0.0f, barButtonStyle), nullptr,
                          "The Presets button opens the presets menu, where you can open and save presets. For "
                          "more information, see Presets in the help file.");
        builder.addFlexibleSlot(20, 20, 28, 1);
        finishFrameButton(NextPresetButton, addIconButton("IconNext.png"), nullptr,
                          "The Next Preset button selects the next preset in the presets menu.");

        builder.addFlexibleSpace(20, 0, 0, 1);

        // Its caption and menu come with the registration.
        builder.addFlexibleSlot(50, 38, 80, 1);
        finishFrameButton(HelpButton, builder.addButton(0.0f, 0.0f, barButtonStyle), nullptr,
                          "The Help button provides access to the help file, the Marrowick web site and the About "
                          "dialog which shows plug-in version and license information.");

        builder.addFlexibleSpace(2, 0, 0, 1);

        // Without the image no button is registered, and layoutBars skips its moves because the
        // entry in frameButtons is empty.
        if (resourceExistsWithHighRes(kFullScreenImage)) {
            // No slot call precedes this button, unlike the others: its width is given directly,
            // and in a wide window it leaves the bar altogether.
            gui::ToggleButton* full = builder.addToggleButtonOfWidth(0.0f, 0.0f, 22.0f, barButtonStyle);
            full->loadOverlayBitmaps(std::string(), kFullScreenImage);
            full->loadIconBitmaps(present("IconFullScreen.png"), std::string());
            full->overlayStyle.assign(gui::ButtonLookProperties::OverlayStretched);
            finishFrameButton(FullScreenButton, full, nullptr,
                              "Click the Full Screen button to enter full-screen mode, so $plugin will fill the "
                              "entire screen. This allows you to make very precise changes.\n\nYou can leave "
                              "full-screen mode by simply pressing the Escape key or clicking the Full Screen button "
                              "again.");
        }

        // This closing space has to remain the last child: layoutBars counts on it when it puts
        // the full-screen button back in front of it.
        builder.addFlexibleSpace(1, 0, 1, 1);
    }
    // Controls added later would otherwise land in the top bar.
    builder.setParent(nullptr);
}

void MarrowickPluginInterface::buildBottomBar() {
    gui::RootControl* root = ui->rootControl();
    builder.setParent(nullptr);
    const float rootWidth = float(roundedWidth(root));
    const float rootHeight = float(roundedHeight(root));

    bottomBarImage = builder.addImage(0.0f, 0.0f, present("BottomBar.png"));
    bottomBarImage->stretchMode.assign(gui::Image::CentredStrips);
    bottomBarImage->endSize.assign(kBottomEndSize);
    bottomBarImage->offset.assign(gui::Point(plugin->isResizable() ? kBottomOffsetResizable : 0.0f, 0.0f));
    // A missing image gives a height of 0. The image and the bar then collapse at the bottom edge,
    // and the limit on barHeight keeps it from becoming negative.
    const float imageHeight = bitmapHeight(bottomBarImage);
    bottomBarImage->setBounds(0.0f, rootHeight - imageHeight, rootWidth, imageHeight);
    bottomBarImage->anchors.assign(gui::Control::AnchorLeft | gui::Control::AnchorRight | gui::Control::AnchorBottom);

    // The same bitmap from x 60 on, not owned.
    bottomBarEndImage = new gui::Image(ui, bottomBarImage->bitmap());
    // Takes its top from the bar image, so that one has to have its bounds by now.
    builder.add(bottomBarEndImage, 0.0f, bottomBarImage->top.get());
    bottomBarEndImage->stretchMode.assign(gui::Image::NaturalFixed);
    bottomBarEndImage->setSize(kEndPieceWidth, imageHeight);
    bottomBarEndImage->sourceOffset = gui::Point(kEndPieceSource, 0.0f);
    bottomBarEndImage->setLeft(rootWidth - kEndPieceWidth);
    // Tied to the right edge alone, so the piece keeps its width and follows the corner when the
    // window grows.
    bottomBarEndImage->anchors.assign(gui::Control::AnchorRight | gui::Control::AnchorBottom);

    // One less than the image: an image 30 high starts 30 above the bottom edge and the bar 29
    // above it, which leaves the top row of the image uncovered.
    const float barHeight = std::max(imageHeight - 1.0f, 0.0f);
    bottomBar = builder.addControlBar(0.0f, rootHeight - barHeight, rootWidth, barHeight);
    bottomBar->anchors.assign(gui::Control::AnchorLeft | gui::Control::AnchorRight | gui::Control::AnchorBottom);
    builder.setParent(bottomBar);
    {
        UpdatedObject::UpdateLock held(bottomBar);
        auto* midiLearn = new gui::Button(ui, animator, barButtonStyle);
        auto* light = new gui::Light(ui, lightStyle);
        const gui::Bitmap* off = lightStyle->offImage;
        // A missing light image counts as narrow too. The light then shares a container of 72 by
        // 26 with the button and sits at x 30 within the button's width; otherwise light and
        // button become separate items of the bar, side by side.
        if (!off || off->logicalRect().width() < kNarrowLightWidth) {
            builder.addToBar(new gui::Control(ui), 2.0f);
            gui::Control* box = builder.addContainer(0.0f, 0.0f, 72.0f, 26.0f);
            builder.setParent(box);
            builder.add(light, 30.0f, 0.0f);
            builder.placeButton(midiLearn, 0.0f, 3.0f, 72.0f);
            // Back to the bar, so the menu button and the closing space do not go into the small
            // container.
            builder.setParent(bottomBar);
        } else {
            builder.addToBar(new gui::Control(ui), 5.0f);
            builder.add(light, 0.0f, 0.0f);
            builder.placeButton(midiLearn, 0.0f, 0.0f, 72.0f);
        }
        // Remembered for either arrangement, so the code that lights it need not know where it was
        // placed.
        midiActivityLight = light;

        midiLearn->toggleOnClick.assign(true);
        midiLearn->overlayStyle.assign(gui::ButtonLookProperties::OverlayStretched);
        finishFrameButton(
            MidiLearnButton, midiLearn, "MIDI Learn",
            "The MIDI Learn button enables or disables MIDI Learning. With MIDI learn, you can associate MIDI "
            "controller numbers with any parameter. When the button is activated, the interface will go into MIDI "
            "Learn mode, and the current controller number association are shown for all controls. Now, you can "
            "do the following to associate a controller number with a parameter:\n\n1) Click any knob, slider or "
            "select button that is highlighted in the dimmed interface. You will see the current associated "
            "controller number or a '-' when it is not associated yet.\n\n2) Adjust the slider or knob on your MIDI "
            "keyboard or MIDI controller that you want to associate with that parameter.\n\nThat is all! The "
            "parameter will now be controlled by the MIDI controller. To exit MIDI Learn mode, just click the MIDI "
            "Learn button again.");
        updateFrameButtons();

        auto* menu = new gui::Button(ui, animator, barButtonStyle);
        // The menu itself is not set here: registering the button as MidiMenuButton attaches
        // midiMenu.
        builder.placeButton(menu, 0.0f, 0.0f, 20.0f);
        menu->loadOverlayBitmaps(present("IconMenu.png"), std::string());
        menu->overlayAlignment.assign(gui::AlignCentre);
        menu->overlayAlpha.assign(128);
        finishFrameButton(
            MidiMenuButton, menu, nullptr,
            "The MIDI Learn menu lets you control the current parameter associations. It contains commands to "
            "enable or disable MIDI globally, view all MIDI-parameter associations, clear specific associations or "
            "the entire mapping, save the mapping, or revert to the previous mapping.");

        builder.addFlexibleSpace(0, 0, 0, 1);
    }
}

void MarrowickPluginInterface::registerFrameButton(FrameButton kind, gui::Control* control) {
    // A null control or a kind outside the table is ignored; the kind is used as an index into
    // frameButtons below.
    if (!control || kind < 0 || kind >= FrameButtonCount) return;
    // All kinds share one handler, which tells them apart by the control that sent the click.
    control->clickedEvent.setHandler(
        new NotifyEvent::HandlerImpl0<MarrowickPluginInterface>(this, &MarrowickPluginInterface::frameButtonClicked));
    frameButtons[std::size_t(kind)] = control;
    // Null for a control that is not a button. It is still registered and clickable, but gets no
    // caption or menu.
    auto* button = dynamic_cast<gui::Button*>(control);
    switch (kind) {
        case PresetNameButton:
            // The colour of the text is remembered before updatePresetName runs for the first
            // time.
            if (gui::Text* text = button ? button->segment(0) : nullptr) presetNameColour = text->color.get();
            attachPresetContextMenu();
            updatePresetName();
            break;
        case HelpButton:
            if (gui::Text* text = button ? button->segment(0) : nullptr) text->text.assign("Help");
            if (button) button->popupMenu = helpMenu;
            break;
        case MidiMenuButton:
            if (button) button->popupMenu = midiMenu;
            break;
        case SizeButton:
            // createSizeButton attaches its menu (attachSizeButton) once registered.
            break;
        // Buttons that show a state get it right away, so a bar built after the state changed does
        // not start out wrong.
        default:
            updateFrameButtons();
            break;
    }
}

// ------------------------------------------------------- clicks

void MarrowickPluginInterface::frameButtonClicked(void* sender) {
    // The position in the table is the kind, so a control has to be registered before its clicks
    // have any effect.
    const auto found = std::find(frameButtons.begin(), frameButtons.end(), static_cast<gui::Control*>(sender));
    // Slots without a button hold null, which a null sender would match, hence the second test.
    if (found == frameButtons.end() || !*found) return;
    gui::Control* control = *found;
    switch (FrameButton(found - frameButtons.begin())) {
        case UndoButton:
            // The same bookkeeping as in the compact strip: one step moves from undo to redo,
            // limited by the number of snapshots. Counts of 3 and 0 become 2 and 1.
            if (GenericPlugin::UndoHistory* history = plugin->undoHistory.get(); history && history->undoCount > 0) {
                history->step(-1);
                history->undoCount -= 1;
                history->redoCount = std::min(history->redoCount + 1, history->snapshots.size());
            }
            break;
        case RedoButton:
            // The reverse of undo; with nothing to redo the click only refreshes the buttons.
            if (GenericPlugin::UndoHistory* history = plugin->undoHistory.get(); history && history->redoCount > 0) {
                history->step(1);
                history->undoCount = std::min(history->undoCount + 1, history->snapshots.size());
                history->redoCount -= 1;
            }
            break;
        case CompareButton:
            if (GenericPlugin::CompareStates* states = plugin->compareStates.get()) {
                // Switches between 0 and 1. The restore on the next line reads `current` again, so
                // it depends on select having changed it.
                states->select((states->current + 1) % 2);
                plugin->restoreSnapshot(states->snapshots.records[std::size_t(states->current)]);
                // Switching states takes up one undo step. The position moves on and wraps at the
                // end, from 19 to 0 with a capacity of 20; steps that could be redone are dropped,
                // and the undo count grows up to the capacity.
                if (GenericPlugin::UndoHistory* history = plugin->undoHistory.get()) {
                    const int32_t capacity = history->snapshots.size();
                    history->position = (history->position + 1) % capacity;
                    history->snapshots.store(history->position, std::string());
                    history->redoCount = 0;
                    history->undoCount = std::min(history->undoCount + 1, capacity);
                }
            }
            break;
        case CopyButton:
            // Changes the stored states alone; the current settings of the plug-in are not
            // restored from them.
            if (GenericPlugin::CompareStates* states = plugin->compareStates.get()) states->copyToOther();
            break;
        case PreviousPresetButton:
            previousPreset();
            break;
        case NextPresetButton:
            nextPreset();
            break;
        case MidiLearnButton:
            // Flips the property rather than reading the button, unlike the full-screen case
            // below.
            midiLearnActive.assign(!midiLearnActive.get());
            break;
        case SizeButton:
            chooseInterfaceSize();
            break;
        case FullScreenButton:
            // Takes the state the button shows, so it relies on the toggle having changed before
            // the click is reported.
            if (auto* button = dynamic_cast<gui::Button*>(control))
                if (gui::RootControl* root = ui->rootControl()) root->fullScreen.assign(button->on.get());
            break;
        // The Help and MIDI menu buttons come here as well: their menus were attached to the
        // button at registration, so a click needs no action of its own.
        default:
            break;
    }
    // Any of these actions can change what may be undone, redone or switched, so the buttons are
    // refreshed after every kind.
    updateFrameButtons();
}

// ------------------------------------------------------- layout

bool MarrowickPluginInterface::barsAreWide() const {
    // Wide means that the window is at least as wide as the bottom bar image and that there are
    // interface sizes to choose from. With an image of 640, a root of 640 counts and one of 639
    // does not. Before the bottom bar exists the answer is false.
    gui::RootControl* root = ui->rootControl();
    if (!bottomBar || !root) return false;
    return float(roundedWidth(root)) >= bitmapWidth(bottomBarImage) &&
           !GenericPlugin::processWide().interfaceSizes.empty();
}

void MarrowickPluginInterface::layoutBars() {
    GenericPluginInterface::layoutBars();
    gui::RootControl* root = ui->rootControl();
    if (!root) return;
    // Decides where the full-screen button goes; layoutBottomBar asks the same question for the
    // size button, so both change place at the same width.
    const bool wide = barsAreWide();
    if (topBar) {
        layoutTopBar();
        if (gui::Control* full = frameButtons[FullScreenButton]) {
            // In a wide window the centred bar ends before the window does, so the button moves to
            // the root and sits 24 from the right edge, at the height of the top bar.
            if (wide) {
                reparent(full, root);
                full->setPosition(gui::Point(float(roundedWidth(root) - 24), 9.0f));
                // The overlay stays drawn above the corner button.
                if (midiLearnController)
                    if (gui::Control* p = midiLearnController->parent.get())
                        p->setChildIndex(midiLearnController, int32_t(p->childList().size()));
            } else if (full->parent.get() != topBar) {
                // Runs only when the button comes back from the root. Setting the parent adds it
                // to the children, so the count used for the index below already includes it: with
                // 30 children it goes to index 28, before the space at 29.
                full->parent.set(topBar);
                // Back before the bar's closing space.
                topBar->setChildIndex(full, int32_t(topBar->childList().size()) - 2);
            }
        }
    }
    layoutBottomBar();
}

void MarrowickPluginInterface::layoutTopBar() {
    gui::RootControl* root = ui->rootControl();
    if (!topBar || !logoBar || !root) return;
    const int32_t w = roundedWidth(root);
    // The width available to the buttons, with the image's shift counted on both sides. An image
    // of 1000 shifted by -175 leaves 650.
    const int32_t d = int32_t(2.0f * logoBar->offset.get().x + bitmapWidth(logoBar));
    // With a root of 900 and a width of 650, the bar starts at 125 plus topBarLeft. A root of 500
    // is narrower than that, so the bar starts at topBarLeft and its width follows the root.
    topBar->setLeft(centredLeft(w, d) + float(topBarLeft));
    topBar->setSize(float(std::min(w, d) - topBarLeft - 3), topBar->height.get());
}

void MarrowickPluginInterface::layoutBottomBar() {
    gui::RootControl* root = ui->rootControl();
    if (!root) return;
    const int32_t w = roundedWidth(root);
    const bool wide = barsAreWide();
    if (bottomBar) {
        // The same calculation with 26 added: an image of 700 shifted by -110 gives 506, so in a
        // root of 900 the bar starts at 197 and is 504 wide. In a root of 400 it starts at 0 and
        // is 398 wide.
        const int32_t f = int32_t(bitmapWidth(bottomBarImage) + 26.0f + 2.0f * bottomBarImage->offset.get().x);
        bottomBar->setLeft(centredLeft(w, f));
        bottomBar->setSize(float(std::min(w, f) - 2), bottomBar->height.get());
    }
    gui::Control* size = frameButtons[SizeButton];
    // The end piece exists to hold the size button in the corner, so it is hidden when there is no
    // such button or the window is not wide.
    if (bottomBarEndImage) bottomBarEndImage->visible.assign(size && wide);
    if (!size) return;
    if (wide && bottomBarEndImage) {
        // The button becomes a child of the end piece and follows the right edge with it. At a
        // width of 62 it is placed at x 40.
        reparent(size, bottomBarEndImage);
        size->setPosition(gui::Point(bottomBarEndImage->width.get() - 22.0f, 5.0f));
    } else if (bottomBar) {
        // In a narrow window the button returns to the bar. It gets no position here because the
        // bar arranges its own children.
        reparent(size, bottomBar);
    }
}

// ------------------------------------------------------- background, dialogs, labels

void MarrowickPluginInterface::updateBackground() {
    // A gradient takes precedence over the background image. It is drawn into a bitmap of the
    // root's size, so it has to be drawn again whenever that size changes.
    if (backgroundGradient.stopCount() > 0) {
        gui::RootControl* root = ui->rootControl();
        if (!root) return;
        gui::Bitmap* background = ui->backgroundBitmap();
        background->setLogicalSize(float(roundedWidth(root)), float(roundedHeight(root)));
        background->fillGradient(background->logicalRect(), &backgroundGradient, gui::Direction::TopToBottom, 0.0f,
                                 1.0f);
        root->invalidate();
        return;
    }
    // Without a gradient and without an image name the background is left as it is.
    if (!backgroundImageName.empty()) ui->setBackgroundImage(backgroundImageName);
}

AbstractMidiLearnController* MarrowickPluginInterface::createMidiLearnController() {
    // Both styles come from createStyles, so they exist by the time a controller can be asked for.
    return createMakerMidiLearnController(this, dialogButtonStyle, removeButtonStyle);
}

void MarrowickPluginInterface::showAbout() {
    // Shows itself; when it closes it hands itself to the frame for deletion.
    new AboutDialog(this, dialogStyle);
}

void MarrowickPluginInterface::styleValueDisplayLabel(gui::MultiLabel* label, int32_t backgroundIndex) {
    // The look lives in the base that the compact instance interface also derives from, so both
    // kinds of editor can share it.
    MarrowickPluginInterfaceBase::applyValueDisplayLook(ui, label, backgroundIndex);
}

void MarrowickPluginInterfaceBase::applyValueDisplayLook(gui::UserInterface* ui, gui::MultiLabel* label,
                                                         int32_t backgroundIndex) {
    if (!label) return;
    label->backgroundGap.assign(10.0f);
    label->contentInset = 7.0f;
    label->leftMargin.assign(3.0f);
    label->rightMargin.assign(3.0f);
    // The index -1 loads the label's own image; any other value refers to the interface's shared
    // bitmaps.
    if (backgroundIndex == -1) {
        label->background.load(present("ParameterValueDisplayBackground.png"));
    } else {
        // The label's own bitmap is let go before the pointer is set to a shared one, which
        // belongs to the list.
        label->background.release();
        gui::BitmapResourceList* list = ui->bitmapList;
        gui::Bitmap* shared = list && backgroundIndex >= 0 && std::size_t(backgroundIndex) < list->bitmaps.size()
                                  ? list->bitmaps[std::size_t(backgroundIndex)]
                                  : nullptr;
        // An index outside the list falls back to the default bitmap, so the label does not end up
        // with a null background.
        label->background.bitmap = shared ? shared : ui->defaultBitmap;
    }
    label->setTextColour(gui::Color(0, 0, 0, 210));
    label->frameColor.assign(gui::Color(0, 0, 0, 116));
    label->alignment.assign(gui::AlignCentre);
    label->minimumWidth.assign(48.0f);
    label->hitThreshold.assign(255);
    // Starts hidden; whatever shows a value has to make the label visible.
    label->visible.assign(false);
}

void MarrowickPluginInterface::finishInterface() {
    // buildBottomBar leaves the builder set to the bottom bar, and the help hint must not be added
    // there.
    builder.setParent(nullptr);
    styleValueDisplay(parameterValueDisplay());

    helpHint = new gui::ImageLabel(ui);
    // Without the image the hint keeps an empty background and still works as a label.
    loadIfPresent(helpHint->background, "HelpHintBackground.png");
    builder.add(helpHint, 0.0f, 3.0f);
    helpHint->margins.assign(gui::Rect(15.0f, 10.0f, 35.0f, 15.0f));

    // The menus, names, layout and restored state below come after this call and after the
    // product's controls have been created.
    completeConstruction();

    updateBackground();
    buildHelpMenu();
    instanceNameChanged();
    trackContextChanged();
    // The bars get their first full layout here, now that the buttons are registered and can be
    // moved to their places.
    layoutBars();
    adaptToSize();
    // Restored after the layout and the size adaptation, so the saved state is applied to an
    // interface that is already in place.
    restoreInterfaceState();

    // Hidden before the welcome check, so that showWelcomeText has the last word on whether the
    // hint is seen.
    helpHint->visible.assign(false);
    GenericPlugin::ProcessWide& shared = GenericPlugin::processWide();
    // Settings, cache and preset manager are shared by the whole process and may be absent, so
    // each is tested before use.
    if (shared.sharedSettings && shared.sharedSettings->showWelcomeHint.get()) showWelcomeText();
    if (shared.presetCache && shared.presetManager) shared.presetManager->rescanCache();
    // Comes last, after a welcome text may have changed what the hint contains.
    positionHelpHint();
}
