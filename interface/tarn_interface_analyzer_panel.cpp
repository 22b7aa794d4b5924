// The analyzer options panel above the bottom bar's analyzer button, the
// menu of its external-source drop-down and the handlers of its source
// controls, the piano roll strip with its toggle, and the product's part of
// the MIDI-learn overlay (the band selector).
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/tarn_plugin.h"
#include "engine/tarn_settings.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controls/eq_piano_display.h"
#include "eq-display/product/tarn_controller.h"
#include "gui/menu_model.h"
#include "gui/root_control.h"
#include "gui/text.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/select_button.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "interface/eq-match/other_instance_menu.h"
#include "interface/tarn_interface.h"
#include "plugin-ui/control_builder.h"
#include "plugin-ui/midi_learn_controller.h"

namespace {

// Connects the analyzer's on-screen controls to plugin parameters, stored settings and the display
// controller. Most panel controls are bound straight to a parameter, while the external-source
// pair goes through click and menu handlers that write showExternalSpectrum and externalSpectrum
// and then push one undo snapshot. The source menu is refilled whenever it opens, so it follows
// the instances present at that moment. The piano roll state lives in the settings instead of a
// parameter, and moving the pointer over the keys suspends the controller's automatic sketching.
// The MIDI-learn selector writes the controller's currentBand while choosingMidiLearnBand is
// raised.
constexpr gui::Color kWhite{255, 255, 255, 255};
constexpr gui::Color kPanelLabelColour{200, 200, 200, 160};
constexpr int32_t kPanelHitThreshold = 128;
constexpr int32_t kPanelAnchors = gui::Control::AnchorLeft | gui::Control::AnchorBottom;
// Where the panel is built; its controls' positions below are window
// coordinates at that place.
constexpr float kPanelLeft = 505.0f;
// This is the build position, not the final one: with a bottom bar present, createAnalyzerPanel
// moves the panel at its end. Changing it means shifting the children's coordinates by the same
// amount, since the first row at 346 is meant to lie 17 below this top.
constexpr float kPanelTop = 329.0f;
// The panel overlaps the bottom bar by this much.
constexpr float kPanelBarOverlap = 4.0f;
// The selector gets one entry more than this, because entry 0 stands for the active band and
// entries 1 to 24 for the numbered ones.
constexpr int32_t kMidiLearnBands = 24;
// The dark toggle with the yellow light.
constexpr int32_t kPrePostStyle = 3;

const char* const kSourceHelp =
    "The SC/Ext button sets whether the spectrum analyzer shows an external spectrum: either from the side chain "
    "input, or from another Tarn 4 instance.\n\nThe drop-down button sets which external spectrum to use. You can "
    "also choose an external instance using the instance list, via the collision reference button in the left-top "
    "corner of an instance.";

const char* const kPianoRollHelp =
    "The Piano Roll button switches between the normal frequency scale and a piano roll display, clearly showing "
    "where the EQ band's frequencies are placed in relation to a grand piano's 88-key layout.\n\nOf course, you can "
    "also click and/or drag the dots on the keyboard to set frequencies quantized to musical notes.";

// Indexed by the offset from the range parameter, so the order has to follow the order of the four
// consecutive parameters that start there.
const char* const kSelectLabels[4] = {"Range:", "Resolution:", "Speed:", "Tilt:"};

// One row of the table below. createAnalyzerPanel uses the same index for this table and for its
// array of parameters, so a row moved here must be moved there too.
struct DarkToggle {
    float x;
    float width;
    // Image for the lit state; the unlit image is the same for the three toggles and is given
    // where they are built.
    const char* overlayOn;
    const char* icon;
};

// Spectrum grab, collisions and freeze, in that order.
constexpr DarkToggle kDarkToggles[3] = {
    {522.0f, 38.0f, "ButtonDarkPurple.png", "IconSpectrumGrab.png"},
    {567.0f, 38.0f, "ButtonDarkRed.png", "IconCollisions.png"},
    {612.0f, 84.0f, "ButtonDarkBlue.png", "IconFreeze.png"},
};

// A button without a first text segment is left as it is, so callers need no check of their own.
void setCaption(gui::Button* button, const char* text) {
    if (gui::Text* caption = button->segment(0)) caption->text.assign(text);
}

} // namespace

// ---------------------------------------------------------------- analyzer panel

void TarnInterface::createAnalyzerPanel() {
    // The panel itself is placed without a parent. The builder's parent becomes the panel further
    // down, once it has been added, and the controls made after that go inside it.
    builder.setParent(nullptr);
    auto* panel = new gui::Image(ui);
    panel->bitmap()->loadResource("AnalyzerBackground.png");
    builder.add(panel, kPanelLeft, kPanelTop);
    panel->hitThreshold.assign(kPanelHitThreshold);
    panel->anchors.assign(kPanelAnchors);
    panel->stretchMode.assign(gui::Image::Sliced);
    // Hangs the panel on the bottom bar's button as its popup. Without that button the panel is
    // still built, but nothing here opens it.
    if (analyzerButton) analyzerButton->setPopup(panel);
    builder.setParent(panel);

    AnalyzerParameterSet& a = tarnPlugin->analyzer;
    for (int32_t n = 0; n < 2; ++n) {
        // The two toggles start at 522 and 576; with a width of 48 this leaves a gap of 6 between
        // them.
        gui::ToggleButton* t =
            builder.addToggleButtonOfWidth(522.0f + 54.0f * float(n), 346.0f, 48.0f, buttonStyleAt(kPrePostStyle));
        setCaption(t, n == 0 ? "Pre" : "Post");
        // Reaches the second parameter by index, so the one behind "Post" must directly follow
        // showPreProcessing in the parameter list.
        bindControl(tarnPlugin->parameter(a.showPreProcessing.index + n), t);
    }

    // Unlike the Pre and Post toggles, this one is not bound to its parameter here. A click runs
    // toggleExternalSpectrum, which flips the parameter and records the undo step itself.
    externalSpectrumButton =
        builder.addToggleButtonFromImages(630.0f, 346.0f, "ButtonDarkLeftNormal.png", "ButtonDarkLeftActive.png",
                                          "ButtonDarkLeftDown.png", "ButtonDarkOff.png", "ButtonDarkYellow.png");
    externalSpectrumButton->setSize(46.0f, externalSpectrumButton->height.get());
    externalSpectrumButton->textColour.assign(kWhite);
    setCaption(externalSpectrumButton, "Ext");
    externalSpectrumButton->clickedEvent.setHandler(
        new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::toggleExternalSpectrum));
    externalSpectrumButton->textAlpha.assign(128);
    externalSpectrumButton->overlayStyle.assign(gui::ButtonLookProperties::OverlayStretched);
    externalSpectrumButton->textOffsetX.assign(2.0f);
    externalSpectrumButton->hintText.assign(kSourceHelp);

    auto* source = new gui::SelectButton(ui, animator);
    gui::Button::Style* own = source->currentStyle();
    own->loadSlot(gui::Button::Style::SlotNormal, "ButtonExtNormal.png");
    own->loadSlot(gui::Button::Style::SlotHover, "ButtonExtActive.png");
    own->loadSlot(gui::Button::Style::SlotPressed, "ButtonExtDown.png");
    // The style takes its size from the images just loaded, and the next line copies that size to
    // the button, so the slots must be loaded first.
    own->updateSizeFromBitmaps();
    source->setSize(own->width.get(), own->height.get());
    source->loadIconBitmaps("IconMenu.png", "");
    source->textAlpha.assign(160);
    source->hintText.assign(kSourceHelp);
    // Starts at 674 while the Ext button ends at 630 + 46 = 676, so the two halves overlap by 2
    // and look like one split button.
    builder.add(source, 630.0f + 44.0f, 346.0f);
    source->hitThreshold.assign(kPanelHitThreshold);
    // showSideChainSourceMenu finds its menu through this member and does nothing while it is
    // null.
    externalSourceButton = source;
    // Filling the menu on opening, not here, keeps it in step with instances that come and go and
    // with the source chosen last.
    if (source->popupMenu)
        source->popupMenu->opening.setHandler(
            new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::openSideChainSourceMenu));

    // Same order as kDarkToggles; a mismatch would bind a button to the wrong parameter without
    // any error.
    AbstractPluginParameter* bound[3] = {&a.spectrumGrab, &a.showCollisions, &a.freeze};
    for (int32_t k = 0; k < 3; ++k) {
        const DarkToggle& d = kDarkToggles[k];
        gui::ToggleButton* t = builder.addToggleButtonOfWidth(d.x, 469.0f, d.width, buttonStyleAt(DarkButtonStyle));
        t->anchors.assign(kPanelAnchors);
        t->loadOverlayBitmaps("ButtonDarkOff.png", d.overlayOn);
        t->loadIconBitmaps(d.icon, "");
        t->overlayStyle.assign(gui::ButtonLookProperties::OverlayStretched);
        t->textOffsetX.assign(2.0f);
        t->textAlpha.assign(192);
        // Freeze is the one toggle of the three with a caption, hence its width of 84 against 38.
        // Its text offset of 9 replaces the 2 assigned just above, so this block must stay after
        // the common settings.
        if (k == 2) {
            setCaption(t, "Freeze");
            t->textOffsetX.assign(9.0f);
            t->textAlignment.assign(gui::AlignLeft);
            t->spacing.assign(5.0f);
            t->momentary.assign(true);
        }
        bindControl(bound[k], t);
    }

    for (int32_t n = 0; n < 4; ++n) {
        // Walks four consecutive parameters starting at range, one per row, at heights 380, 400,
        // 420 and 440.
        AbstractPluginParameter* p = tarnPlugin->parameter(a.range.index + n);
        gui::SelectButton* s = builder.addSelectButton(616.0f, 380.0f + 20.0f * float(n), barButtonStyle);
        fillSelectButtonFromParameter(s, p);
        s->setSize(80.0f, s->height.get());
        bindControl(p, s);
        gui::Label* label = builder.addLabelBeside(524.0f, s);
        if (gui::Text* text = label->text(0)) text->text.assign(kSelectLabels[n]);
        label->alignment.assign(gui::AlignLeft);
        label->setTextColour(kPanelLabelColour);
    }

    // Puts the panel's bottom edge 4 below the top of the bar. With a bar top of 500 and a panel
    // height of 175, the panel's top becomes 500 + 4 - 175 = 329. It comes last because the
    // children were placed for the build position and move along with the panel.
    if (bottomBar) panel->setTop(bottomBar->top.get() + kPanelBarOverlap - panel->height.get());
}

// Returns true when the sender was the piano roll button and false for other senders, so the
// caller can go on looking for a handler. The button's new state is stored before the two update
// calls, which therefore run with the setting already changed. Without settings the display is
// updated all the same.
bool TarnInterface::analyzerPanelClicked(void* sender) {
    if (!pianoRollButton || sender != pianoRollButton) return false;
    if (TarnPlugin::TarnSettings* settings = tarnPlugin->tarnSettings())
        settings->pianoRoll.assign(pianoRollButton->on.get());
    updatePianoRoll(true);
    adaptDisplayToSize();
    return true;
}

// ---------------------------------------------------------------- external source

void TarnInterface::openSideChainSourceMenu(void* sender) { showSideChainSourceMenu(sender); }

void TarnInterface::showSideChainSourceMenu(void*) {
    gui::Menu* menu = externalSourceButton ? externalSourceButton->itemMenu() : nullptr;
    if (!menu) return;
    // The same menu object is reused, so entries from the last opening must go or they would
    // appear twice.
    menu->clear();
    const int32_t current = int32_t(tarnPlugin->analyzer.externalSpectrum.value());
    auto* sideChain = new gui::MenuItem("Sidechain Input");
    // -1 is the value selectSideChainAsExternal stores; other instances are identified by their
    // number.
    sideChain->checked.assign(current == -1);
    sideChain->selected.setHandler(
        new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::selectSideChainAsExternal));
    menu->insertItem(menu->count(), sideChain);
    menu->addSeparator();
    // The callback holds the interface's this pointer, so the items must not be chosen after the
    // interface is destroyed. A chosen number goes to selectInstanceAsExternal.
    appendOtherInstanceItems(*menu, tarnPlugin, current, [this](int32_t number) { selectInstanceAsExternal(number); });
    // Without another instance the separator would close an empty list.
    if (menu->count() == 2) menu->item(1)->visible.assign(false);
}

// Each handler sets the parameters by value, then records one undo step
// named after the show flag.
void TarnInterface::setExternalSpectrumShown(bool shown) {
    // selectSideChainAsExternal calls this after it has set the source, so the single snapshot
    // taken here covers both changes.
    BoolParameter& show = tarnPlugin->analyzer.showExternalSpectrum;
    show.setTypedValue(shown);
    pushUndoSnapshot(show.index);
}

void TarnInterface::toggleExternalSpectrum(void*) {
    BoolParameter& show = tarnPlugin->analyzer.showExternalSpectrum;
    show.setTypedValue(!show.typedValue());
    pushUndoSnapshot(show.index);
}

void TarnInterface::selectSideChainAsExternal(void*) {
    tarnPlugin->analyzer.externalSpectrum.setTypedValue(-1);
    setExternalSpectrumShown(true);
}

void TarnInterface::selectInstanceAsExternal(int32_t instanceNumber) {
    AnalyzerParameterSet& a = tarnPlugin->analyzer;
    // Choosing a source also turns the external spectrum on. Both values are written before the
    // snapshot, so one undo takes back the choice and the switch together.
    a.externalSpectrum.setTypedValue(instanceNumber);
    a.showExternalSpectrum.setTypedValue(true);
    pushUndoSnapshot(a.showExternalSpectrum.index);
}

// ---------------------------------------------------------------- piano roll

void TarnInterface::createPianoRoll() {
    builder.setParent(nullptr);
    pianoRoll = new EQPianoDisplay(ui, controller);
    // The strip is attached to the controller directly and not through the builder, whose empty
    // parent applies to the toggle button created further down.
    pianoRoll->parent.set(controller);
    if (pianoRoll->noteLabel) pianoRoll->noteLabel->background.load("PianoDisplayLabel.png");
    // The strip fades in over its top quarter.
    pianoRoll->maskGradient.assign(
        gui::Gradient::Gradient3(gui::Color(0, 0, 0, 0), gui::Color(0, 0, 0, 255), 0.25f, gui::Color(0, 0, 0, 255)));
    // White keys look the same inside and outside the range; the black keys carry the difference,
    // 95, 91, 100 inside against the darker 60, 56, 63 outside.
    pianoRoll->whiteKeyColor.assign(gui::Color(23, 20, 23, 255));
    pianoRoll->outOfRangeColor.assign(gui::Color(23, 20, 23, 255));
    pianoRoll->blackKeyColor.assign(gui::Color(95, 91, 100, 255));
    pianoRoll->outOfRangeBlackKeyColor.assign(gui::Color(60, 56, 63, 255));
    pianoRoll->keySeparatorColor.assign(gui::Color(52, 49, 55, 255));
    pianoRoll->markerOffset.assign(32);
    // Without shared settings the display keeps its own initial value for highlighting.
    if (TarnPlugin::TarnSharedSettings* shared = TarnPlugin::tarnSharedSettings())
        pianoRoll->highlightOnHover = shared->showMouseFrequency.get();
    pianoRoll->mouseEnteredEvent.addHandler(
        new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::pianoRollPointerEntered));
    pianoRoll->mouseExitedEvent.addHandler(
        new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::pianoRollPointerExited));

    // Rounding gives the button a whole-pixel position: a height of 560.4 becomes 560 and the
    // button's top 517. The anchors then hold it to the lower left corner.
    const float height = std::round(ui->rootControl()->height.get());
    pianoRollButton =
        builder.addToggleButtonFromImages(13.0f, height - 43.0f, "", "", "", "IconPiano.png", "IconPianoOn.png");
    pianoRollButton->setSize(18.0f, 18.0f);
    pianoRollButton->anchors.assign(kPanelAnchors);
    pianoRollButton->overlayAlignment.assign(gui::AlignCentre);
    pianoRollButton->clickedEvent.setHandler(
        new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::buttonClicked));
    // Starts the button in the stored state, the same setting analyzerPanelClicked writes back on
    // a click.
    if (TarnPlugin::TarnSettings* settings = tarnPlugin->tarnSettings())
        pianoRollButton->on.assign(settings->pianoRoll.get());
    pianoRollButton->hintText.assign(kPianoRollHelp);
}

// No automatic sketching while the pointer is over the keys.
void TarnInterface::pianoRollPointerEntered(void*) {
    if (controller) controller->autoEQSketch.assign(false);
}

// Takes the value from the shared setting instead of one remembered on entry, so a change made
// while the pointer was over the keys counts. Without shared settings, sketching stays off.
void TarnInterface::pianoRollPointerExited(void*) {
    TarnPlugin::TarnSharedSettings* shared = TarnPlugin::tarnSharedSettings();
    if (controller && shared) controller->autoEQSketch.assign(shared->autoEQSketch.get());
}

// ---------------------------------------------------------------- MIDI learn

AbstractMidiLearnController* TarnInterface::createMidiLearnController() {
    // Starts with no current band, which matches the selector's first entry.
    if (controller) controller->currentBand.assign(-1);
    AbstractMidiLearnController* made = MarrowickPluginInterface::createMidiLearnController();
    // The base class decides what it creates. If the result is not a MidiLearnController, it is
    // handed back as it came, without a selector or further controls.
    auto* overlay = dynamic_cast<MidiLearnController*>(made);
    if (!overlay) return made;

    overlay->addSelector("MidiLearnBandLabel.png");
    if (gui::SelectButton* selector = overlay->selector) {
        // An entry's position is the selector's value: 0 for the active band, n for band n.
        // midiLearnBandChosen relies on this when it subtracts one.
        selector->addItem("Active Band");
        for (int32_t n = 1; n <= kMidiLearnBands; ++n) selector->addItem("Band " + std::to_string(n));
        selector->maximum.assign(kMidiLearnBands);
        selector->rolloverAlpha.assign(0);
    }
    overlay->selectorChanged.setHandler(
        new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::midiLearnBandChosen));

    if (controller) {
        overlay->addControl(controller, gui::Overlay::FlagNormal);
        // Drawn first, under every other registered control.
        const int32_t index = int32_t(overlay->controls.size()) - 1;
        // Finds the entry of the control just added, by kind and index, and moves it to the front.
        // The other entries keep their relative order.
        auto& order = overlay->order;
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i].kind == 0 && order[i].index == index) {
                // A copy, not a reference, because erase shifts the elements and a reference would
                // then refer to another entry.
                const gui::Overlay::OrderEntry entry = order[i];
                order.erase(order.begin() + std::ptrdiff_t(i));
                order.insert(order.begin(), entry);
                // The vector has been rearranged under the loop and the one wanted entry is done,
                // so the search ends here.
                break;
            }
    }
    if (analyzerButton) analyzerButton->addToOverlay(overlay);
    if (outputButton) outputButton->addToOverlay(overlay);
    return overlay;
}

// Turns the selector's value into a band index: value 5 gives band 4, and value 0 gives -1,
// meaning no particular band. A band that is beyond the list or unused also falls back to -1.
void TarnInterface::midiLearnBandChosen(void*) {
    auto* overlay = dynamic_cast<MidiLearnController*>(midiLearnController);
    if (!overlay || !overlay->selector || !controller) return;
    int32_t band = overlay->selector->value.get() - 1;
    const int32_t count = int32_t(controller->bands.size());
    // The bounds tests come before the lookup: an index past the end or below zero must never
    // reach the vector.
    if (band >= count ||
        (band >= 0 && controller->bands[std::size_t(band)]->enableState() == EQController::Curve::Unused))
        band = -1;
    // The flag is up just for the assignment, so code that reacts to the change of currentBand can
    // tell that it came from this selector. activeBandChanged is then called explicitly, with the
    // flag down again and the overlay as sender.
    choosingMidiLearnBand = true;
    controller->currentBand.assign(band);
    choosingMidiLearnBand = false;
    activeBandChanged(overlay);
}
