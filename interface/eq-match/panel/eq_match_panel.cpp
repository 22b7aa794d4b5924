/*
 * Runs the EQ Match overlay, which measures an input and a reference spectrum on the analyze page
 * and turns their difference into EQ bands on the match page. Recording state and averages live in
 * the display's curves 1 (input) and 2 (reference), reached through the controller, which may be
 * null. The Match button passes the difference curve to the engine, and applyResultBands then
 * makes the plug-in's bands agree with the slider. That function counts bands only while the
 * controller is in MatchApply mode, so the mode has to change before bands are written or taken
 * back.
 */
#include "interface/eq-match/panel/eq_match_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/binary_stream.h"
#include "base/files.h"
#include "eq-display/analyzer/plotter.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/eq_controller.h"
#include "eq-display/product/tarn_controller.h"
#include "framework/preset_folder.h"
#include "framework/preset_info.h"
#include "gui/bitmap.h"
#include "gui/dialogs.h"
#include "gui/menu_model.h"
#include "gui/text.h"
#include "gui/timer.h"
#include "gui/user_interface.h"
#include "gui/widgets/button.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/switch.h"
#include "gui/widgets/toggle_button.h"
#include "interface/eq-match/audio_file_reference.h"
#include "interface/eq-match/matched_band.h"
#include "interface/eq-match/other_instance_menu.h"
#include "plugin-ui/control_builder.h"
#include "plugin-ui/generic_plugin_interface_base.h"

namespace {

using Curve = EQController::Curve;

constexpr int32_t kMatchPanelInformationBox = 1;
constexpr int32_t kMatchPanelSlideMs = 150;
constexpr float kMatchPanelSlide = 8.0f;
constexpr float kRecordButtonWidth = 30.0f;
// The reference button starts at x = 81. At the narrow width it ends at 171 and leaves the record
// button (173 to 203) free; at the wide width it ends at 203, level with that button's right edge.
constexpr float kNarrowReferenceWidth = 90.0f;
constexpr float kWideReferenceWidth = 122.0f;
constexpr float kPageButtonWidth = 68.0f;
// Bounds both the slider's maximum and the search for a free band.
constexpr int32_t kBandSlots = 24;
// The band parameters a result writes; Used first, so that a slot given back
// is switched off before its other values return.
constexpr int32_t kMatchWrittenSlots[] = {
    Curve::UsedSlot, Curve::EnabledSlot,      Curve::ShapeSlot, Curve::SlopeSlot,     Curve::FrequencySlot,
    Curve::GainSlot, Curve::DynamicRangeSlot, Curve::QSlot,     Curve::PlacementSlot, Curve::SpeakersSlot};

// Reads the live parameter where the band has one for this slot, and otherwise the value the curve
// keeps itself.
float matchPanelSlotValue(const Curve* band, int32_t slot) {
    const AbstractPluginParameter* p = band->parameters[std::size_t(slot)];
    return p ? p->value() : band->copies[std::size_t(slot)];
}

const char* const kMatchPageStatus =
    "Drag the slider to adjust the number of bands used to approximate the measured "
    "difference curve. Click Finish when ready.";
// Appended to several status sentences, which therefore end in a space.
const char* const kReadyTail = "You can freely stop and restart the analysis. Click Match when ready.";
const char* const kFileLoadFailed =
    "Unable to load reference from file, please ensurethe selected file is either an "
    "audio file or a previously saved spectrum.";
const char* const kNothingToSave =
    "There is no input spectrum to save. Run audio through the plug-in first to build up an input spectrum.";

const char* const kInputRecordHelp =
    "Use the Input Record button to control whether the plug-in listens to the main input signal or ignores it at "
    "the moment. This lets you choose which parts of a track you want to analyze.";
const char* const kReferenceRecordHelp =
    "Use the Reference Record button to control whether the plug-in listens to the reference signal: either the "
    "main input signal, or the currently selected external spectrum (chosen in the analyzer panel), depending on "
    "which reference signal type is selected. This lets you select which parts of a track you want to analyze.";
const char* const kReferenceHelp =
    "Click the Reference button to choose the type of reference signal used by EQ Match: a previously saved "
    "reference spectrum, the main plugin input, the side chain input, an external spectrum from another Tarn "
    "instance, or an audio file. You can also save the current input spectrum as a reference spectrum for later use.";
const char* const kMatchHelp =
    "After you have analyzed the input signal and have chosen a reference, and you notice that the difference "
    "spectrum isn't changing much anymore, you can click the Match button, after which Tarn will automatically add a "
    "number of EQ bands to match the measured spectrum difference.";
const char* const kAnalyzeHelp =
    "Click the Analyze button to return to the previous analyze phase, and re-analyze the input and side chain "
    "signals.";
const char* const kFinishHelp =
    "Click the Finish button to approve the curves added by the EQ Match engine and close the EQ Match panel.";
const char* const kSliderHelp =
    "Drag the Match slider to adjust the number of bands that will be used to match the measured spectrum "
    "difference.\n\nChoosing more bands (if possible) will match even the smaller details, while choosing less bands "
    "just focuses on the main spectrum gain differences.";
const char* const kCancelHelp = "Click the Cancel button to exit EQ Match mode right away without making changes.";

// Every occurrence of `from` in `text` replaced by `to`.
std::string matchPanelReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty, or the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The caller owns the bitmap; the panel deletes its four in the destructor.
gui::Bitmap* matchPanelLoadBitmap(gui::UserInterface* ui, const char* name) {
    auto* bitmap = new gui::Bitmap(&ui->deviceBacking);
    bitmap->loadResource(name);
    return bitmap;
}

// The label has a fixed size of 234 by 48, and its text wraps at that same width, so messages of
// different lengths do not move the page's other controls.
gui::Label* matchPanelStatusLabel(gui::UserInterface* ui, gui::Control* page) {
    auto* label = new gui::Label(ui);
    label->autoSize.assign(false);
    label->setBounds(60.0f, 24.0f, 234.0f, 48.0f);
    if (gui::Text* text = label->text(0)) {
        text->lineStyle.assign(gui::Text::Wrap);
        text->maxWidth.assign(234.0f);
    }
    label->setTextColour(gui::Color::fromWord(EQMatchPanel::kStatusColour));
    label->parent.set(page);
    return label;
}

} // namespace

// The panel starts fully transparent, and `shown` fades its opacity between 0 and 255. An opacity
// of 0 also has a meaning for setPage, which takes it as a sign that the panel is being opened
// afresh.
EQMatchPanel::EQMatchPanel(GenericPluginInterfaceBase* o, GenericPlugin* p)
    : gui::Control(o->ui),
      analyzer(1, 0, 1024, 8192),
      owner(o),
      plugin(p),
      anchor(this),
      direction(this, gui::Direction::TopToBottom) {
    opacity.assign(0);
    shown.animator = owner->animator;
    shown.control = this;
    shown.target = &opacity;
    shown.offValue = 0;
    shown.onValue = 255;
    buildControls();
}

// Undoes the links to objects that live on or that are deleted here: running animations first,
// then the display's reference source, then the images and the button that point at the bitmaps
// and the menu.
EQMatchPanel::~EQMatchPanel() {
    if (owner->animator) {
        // The animator holds pointers to these properties, which are about to go away with the
        // panel and its pages.
        owner->animator->stopTarget(&opacity);
        for (gui::Control* page : {analyzePage, matchPage}) {
            owner->animator->stopTarget(&page->left);
            owner->animator->stopTarget(&page->opacity);
        }
    }
    // The display outlives the panel: its reference curve must not keep
    // reading the panel's file spectrum or analyzer.
    if (SpectrumPlotter* reference = plotter(2)) {
        // Only a source that belongs to this panel is replaced. The input curve's source takes its
        // place, or null when there is no input curve.
        SpectrumSource* s = reference->presenter.source;
        if (s && (s == fileSource.get() || s == analyzer.measurements[0])) {
            const SpectrumPlotter* input = plotter(1);
            reference->presenter.source = input ? input->presenter.source : nullptr;
        }
    }
    // The images have to let go of the bitmaps before the loop below deletes them. A status icon
    // may be showing the controller's shared bitmap, which is not this panel's to delete.
    box->setBitmap(nullptr);
    analyzeStatusIcon->setBitmap(nullptr);
    matchStatusIcon->setBitmap(nullptr);
    for (gui::Bitmap* b : {backgroundTop, backgroundBottom, statusIcon, statusErrorIcon}) delete b;
    delete statusTimer;
    referenceButton->popupMenu = nullptr;
    delete referenceMenu;
}

// Creates the controls of both pages, the reference menu and the status timer. The pages lie on
// top of each other at the same place in the box, and their opacity decides which one is seen.
void EQMatchPanel::buildControls() {
    gui::UserInterface* u = owner->ui;
    gui::Animator* a = owner->animator;
    backgroundTop = matchPanelLoadBitmap(u, "EQMatchBackgroundTop.png");
    backgroundBottom = matchPanelLoadBitmap(u, "EQMatchBackgroundBottom.png");
    statusIcon = matchPanelLoadBitmap(u, "EQMatchIcon.png");
    statusErrorIcon = matchPanelLoadBitmap(u, "EQMatchError.png");

    box = new gui::Image(u, backgroundBottom);
    box->setSize(kBoxWidth, kBoxHeight);
    box->parent.set(this);

    // One style object serves all the text and record buttons of both pages; the cancel button is
    // made without it.
    auto* style = new gui::Button::Style(u);
    style->loadSlot(gui::Button::Style::SlotNormal, "ButtonDarkNormal.png");
    style->loadSlot(gui::Button::Style::SlotHover, "ButtonDarkActive.png");
    style->loadSlot(gui::Button::Style::SlotPressed, "ButtonDarkDown.png");
    style->updateSizeFromBitmaps();
    style->sliceSize.assign(6.0f);
    style->textColour.assign(gui::Color(255, 255, 255, 255));
    style->textAlpha.assign(220);

    // Keeps the height the control already has and sends its clicks to buttonClicked, which tells
    // the buttons apart by their sender. A new button placed this way therefore needs a branch
    // there.
    auto place = [&](auto* control, gui::Control* parentControl, float x, float y, float w, const char* help) {
        control->setBounds(x, y, w, control->height.get());
        control->hitThreshold.assign(ControlBuilder::kButtonHitThreshold);
        control->hintText.assign(help);
        control->parent.set(parentControl);
        control->clickedEvent.setHandler(
            new NotifyEvent::HandlerImpl0<EQMatchPanel>(this, &EQMatchPanel::buttonClicked));
        return control;
    };
    auto page = [&]() {
        auto* c = new gui::Control(u);
        c->setBounds(kPageX, kPageY, kBoxWidth, kBoxHeight);
        c->parent.set(box);
        return c;
    };
    auto caption = [&](gui::Button* b, const char* text) {
        if (gui::Text* t = b->segment(0)) t->text.assign(text);
    };

    // ---- analyze page
    analyzePage = page();
    analyzeStatusIcon = new gui::Image(u, statusIcon);
    analyzeStatusIcon->setPosition(gui::Point(20.0f, 28.0f));
    analyzeStatusIcon->parent.set(analyzePage);
    analyzeStatusLabel = matchPanelStatusLabel(u, analyzePage);
    inputRecordButton =
        place(new gui::ToggleButton(u, a, style), analyzePage, 21.0f, 79.0f, kRecordButtonWidth, kInputRecordHelp);
    referenceButton =
        place(new gui::Button(u, a, style), analyzePage, 81.0f, 79.0f, kWideReferenceWidth, kReferenceHelp);
    referenceRecordButton =
        place(new gui::ToggleButton(u, a, style), analyzePage, 173.0f, 79.0f, kRecordButtonWidth, kReferenceRecordHelp);
    matchButton = place(new gui::Button(u, a, style), analyzePage, 233.0f, 79.0f, kPageButtonWidth, kMatchHelp);
    for (gui::ToggleButton* b : {inputRecordButton, referenceRecordButton}) {
        b->loadIconBitmaps("IconPause.png", "IconRecord.png");
        b->on.assign(true);
    }
    referenceButton->loadIconBitmaps("IconSideChainMenu.png", "IconSideChainMenu.png");
    referenceButton->textAlignment.assign(gui::AlignLeft);
    referenceButton->textOffsetX.assign(4.0f);
    caption(referenceButton, "(Reference)");
    caption(matchButton, "Match >");
    auto* selectCaption = new gui::Image(u);
    selectCaption->bitmap()->loadResource("EQMatchLabelsSelectInput.png");
    selectCaption->bitmapChanged();
    selectCaption->setPosition(gui::Point(24.0f, 105.0f));
    selectCaption->parent.set(analyzePage);

    // The platform may give no menu. The button then has a null popupMenu, and showReferenceMenu
    // returns at once.
    referenceMenu = u->platformDelegate->createPopupMenu();
    if (referenceMenu) {
        // The menu is filled when it opens, not here, so that it shows the presets, instances and
        // check marks of that moment.
        referenceMenu->opening.setHandler(
            new NotifyEvent::HandlerImpl0<EQMatchPanel>(this, &EQMatchPanel::referenceMenuOpening));
        referenceMenu->refreshing.setHandler(
            new NotifyEvent::HandlerImpl0<EQMatchPanel>(this, &EQMatchPanel::referenceMenuRefresh));
    }
    referenceButton->popupMenu = referenceMenu;

    // ---- match page
    matchPage = page();
    // The analyze page comes first, so the match page waits transparent.
    matchPage->opacity.assign(0);
    matchStatusIcon = new gui::Image(u, statusIcon);
    matchStatusIcon->setPosition(gui::Point(20.0f, 28.0f));
    matchStatusIcon->parent.set(matchPage);
    matchStatusLabel = matchPanelStatusLabel(u, matchPage);
    if (gui::Text* t = matchStatusLabel->text(0)) t->text.assign(kMatchPageStatus);
    analyzeButton = place(new gui::Button(u, a, style), matchPage, 21.0f, 79.0f, kPageButtonWidth, kAnalyzeHelp);
    finishButton = place(new gui::Button(u, a, style), matchPage, 233.0f, 79.0f, kPageButtonWidth, kFinishHelp);
    caption(analyzeButton, "< Analyze");
    caption(finishButton, "Finish");

    auto* sliderStyle = new gui::Switch::Style(u);
    sliderStyle->loadBitmaps("SliderNormalBack.png", "SliderActiveBack.png", "SliderNormalButton.png",
                             "SliderActiveButton.png");
    bandCountSlider = new gui::Switch(u, a, sliderStyle);
    bandCountSlider->autoSize.assign(false);
    bandCountSlider->minimum.assign(0);
    // The slider may ask for more bands than were fitted or than are free; applyResultBands shows
    // this by the colour of the count.
    bandCountSlider->maximum.assign(kBandSlots);
    bandCountSlider->setBounds(102.0f, 82.0f, sliderStyle->track->logicalRect().width(),
                               sliderStyle->track->logicalRect().height());
    bandCountSlider->hintText.assign(kSliderHelp);
    bandCountSlider->parent.set(matchPage);
    bandCountSlider->valueChanged.setHandler(
        new NotifyEvent::HandlerImpl0<EQMatchPanel>(this, &EQMatchPanel::bandCountChanged));
    bandCountLabel = new gui::Label(u);
    bandCountLabel->autoSize.assign(false);
    bandCountLabel->setBounds(208.0f, 82.0f, 20.0f, 16.0f);
    bandCountLabel->alignment.assign(gui::AlignCentre);
    bandCountLabel->setTextColour(gui::Color::fromWord(kCountColour));
    if (gui::Text* t = bandCountLabel->text(0)) {
        t->bold.assign(true);
        t->text.assign("0");
    }
    bandCountLabel->parent.set(matchPage);
    auto* bandsCaption = new gui::Image(u);
    bandsCaption->bitmap()->loadResource("EQMatchLabelsSetBands.png");
    bandsCaption->bitmapChanged();
    bandsCaption->setPosition(gui::Point(114.0f, 105.0f));
    bandsCaption->parent.set(matchPage);

    // ---- both pages
    cancelButton = place(new gui::Button(u, a), box, 295.0f, 18.0f, 16.0f, kCancelHelp);
    cancelButton->setSize(16.0f, 16.0f);
    cancelButton->loadIconBitmaps("IconDelete.png", "");
    cancelButton->hitByRectangle.assign(true);
    cancelButton->textAlpha.assign(170);

    // The timer may be null, which is why its users check it. It does not start here; setPage runs
    // it while the analyze page is current.
    statusTimer = u->createTimer();
    if (statusTimer) {
        statusTimer->interval.assign(kWaitingIntervalMs);
        statusTimer->tick.setHandler(new NotifyEvent::HandlerImpl0<EQMatchPanel>(this, &EQMatchPanel::statusTimerTick));
    }
}

// ---------------------------------------------------------------- gui::Control

void EQMatchPanel::propertyChanged(AbstractProperty* property) {
    // The direction decides which background is shown and on which side of the anchor the box
    // lies. A new anchor only moves the box.
    gui::Control::propertyChanged(property);
    if (property == &direction) {
        box->setBitmap(direction.value == gui::Direction::BottomToTop ? backgroundTop : backgroundBottom);
        box->setSize(kBoxWidth, kBoxHeight);
        layout();
    } else if (property == &anchor) {
        layout();
    }
}

// Does the same as the Cancel button. The bands have to be taken back before close, because close
// itself leaves them alone.
void EQMatchPanel::mouseDown(int32_t, gui::Point, int32_t) {
    bandCountSlider->value.assign(0);
    applyResultBands();
    close();
}

void EQMatchPanel::paint(gui::Canvas* canvas) { canvas->fillRect(local(), gui::Color::fromWord(kVeilColour)); }

// Drops the controller pointer when the controller goes away, after which plotter() gives null and
// the other methods skip their work on the display.
void EQMatchPanel::componentUnlinked(gui::Component* other) {
    gui::Control::componentUnlinked(other);
    // An earlier controller that was replaced may still report its end; it must not clear the
    // pointers to the present one.
    if (other != linkedController) return;
    linkedController = nullptr;
    if (static_cast<gui::Component*>(controller) == other) controller = nullptr;
}

// Links to the controller once, so that componentUnlinked hears of its end. It is called from
// setPage and updatePlotterVisibility because the controller may be assigned or exchanged after
// construction.
void EQMatchPanel::trackController() {
    if (!controller || linkedController == controller) return;
    linkedController = controller;
    link(controller);
}

void EQMatchPanel::resized() {
    gui::Control::resized();
    layout();
}

// ---------------------------------------------------------------- opening and pages

void EQMatchPanel::show() {
    shown.animator = owner->animator;
    shown.set(true);
}

bool EQMatchPanel::isShown() const { return shown.state; }

// Gives null without a controller, so callers test the result before use. Index 1 is the input
// curve and index 2 the reference curve.
SpectrumPlotter* EQMatchPanel::plotter(int32_t index) const {
    return controller ? controller->analyzerCurve(index) : nullptr;
}

// A missing curve counts as 0 frames, which the status and the Match button treat as no data yet.
int32_t EQMatchPanel::frameCount(int32_t index) const {
    const SpectrumPlotter* p = plotter(index);
    return p ? p->presenter.accumulatedFrames : 0;
}

gui::Control* EQMatchPanel::pageControl(int32_t index) const { return index == MatchPage ? matchPage : analyzePage; }

// Centres the box horizontally and sets it against the anchor. With an anchor from y = 200 to 220,
// the top is 200 - 140 = 60 when the direction is BottomToTop and 220 - 20 = 200 otherwise. A
// hidden panel is not laid out.
void EQMatchPanel::layout() {
    if (!isShown()) return;
    const gui::Rect b = local();
    const float x = (b.left + b.right) / 2.0f - kBoxWidth / 2.0f;
    const gui::Rect& r = anchor.value;
    const float top = direction.value == gui::Direction::BottomToTop ? r.top - 140.0f : r.bottom - 20.0f;
    box->setBounds(x, top, kBoxWidth, kBoxHeight);
}

// Switches the controller's mode, the status timer and the visible page. The mode comes first
// because applyResultBands reads it: once it is no longer MatchApply, the wanted count is 0 and
// the held bands are released. `page` keeps the old page until the end, since both the release and
// the slide direction depend on it.
void EQMatchPanel::setPage(int32_t index, bool animated) {
    trackController();
    if (controller)
        controller->eqMatchMode.assign(index == MatchPage ? EQController::MatchApply : EQController::MatchAnalyze);
    if (index == AnalyzePage) {
        // Leaving the match page by any way (a dropped file, another
        // instance) takes its bands back, as "< Analyze" does.
        if (page == MatchPage) applyResultBands();
        // A fully transparent panel is being opened anew: both averages start empty and the
        // reference goes back to none, which in turn switches the reference recording off. If the
        // panel is still visible, even while fading out, the earlier choices stay.
        if (opacity.value == 0) {
            setRecording(InputSide, true);
            setRecording(ReferenceSide, true);
            selectReference(ReferenceNone);
        }
        // Brings the curves back in line with the record buttons, which hold the user's choice.
        if (SpectrumPlotter* p = plotter(1)) p->presenter.running.assign(inputRecordButton->on.value);
        if (SpectrumPlotter* p = plotter(2)) p->presenter.running.assign(referenceRecordButton->on.value);
        // The interval doubles as a state: while it has this value, updateHelpText gives its
        // first, friendlier hint. A tick that finds data missing changes it.
        if (statusTimer) statusTimer->interval.assign(kWaitingIntervalMs);
        updateHelpText();
        updatePlotterVisibility();
    }
    if (statusTimer) statusTimer->running.assign(index == AnalyzePage);

    gui::Animator* a = animated ? owner->animator : nullptr;
    gui::Control* next = pageControl(index);
    gui::Control* previous = pageControl(index == MatchPage ? AnalyzePage : MatchPage);
    // Going to a higher page index gives d = -8, so the new page comes in from 8 units to the
    // right while the old one leaves 8 units to the left. The other way round the signs change.
    const float d = index > page ? -kMatchPanelSlide : kMatchPanelSlide;
    if (a) {
        // A page that is already current and fully opaque keeps its position, so setting the same
        // page again causes no jump.
        if (next != pageControl(page) || next->opacity.value != 255) next->setLeft(kPageX - d);
        gui::animateDelegatingFloatProperty(a, &previous->left, kPageX + d, previous);
        gui::animateDelegatingFloatProperty(a, &next->left, kPageX, next);
        gui::animateIntProperty(a, &previous->opacity, 0, previous, kMatchPanelSlideMs, gui::MotionLinear, 1);
        gui::animateIntProperty(a, &next->opacity, 255, next, kMatchPanelSlideMs, gui::MotionLinear, 1);
    } else {
        // Animations still running from an earlier switch would overwrite the values set directly
        // below.
        if (owner->animator)
            for (gui::Control* c : {previous, next}) {
                owner->animator->stopTarget(&c->left);
                owner->animator->stopTarget(&c->opacity);
            }
        previous->setLeft(kPageX + d);
        previous->opacity.assign(0);
        next->setLeft(kPageX);
        next->opacity.assign(255);
    }
    page = index;
}

// Shows the input curve and, once a reference is chosen, the reference curve, and hides the
// display's other curves. It does nothing while the panel is hidden, so the display's own settings
// are left alone then.
void EQMatchPanel::updatePlotterVisibility() {
    trackController();
    if (!isShown() || !controller) return;
    if (auto* tarn = dynamic_cast<TarnController*>(controller)) tarn->layout.assign(4);
    for (int32_t i = 0; i < int32_t(controller->plotters.size()); ++i) {
        SpectrumPlotter* p = controller->analyzerCurve(i);
        if (!p) continue;
        p->visible.assign(i == 1 || (i == 2 && referenceSource != ReferenceNone));
    }
}

// Ends the match mode, fades the panel out and tells the listeners last, when the mode is already
// off and the timer stopped. It does not touch the bands: Cancel releases them beforehand, and
// Finish clears the lists so that they stay. A second call returns early and sends no second
// notice.
void EQMatchPanel::close() {
    if (!isShown()) return;
    if (controller) controller->eqMatchMode.assign(EQController::MatchOff);
    shown.animator = owner->animator;
    shown.set(false);
    if (statusTimer) statusTimer->running.assign(false);
    closed.notify(this);
}

// ---------------------------------------------------------------- recording and buttons

void EQMatchPanel::restartAverage(int32_t index) {
    SpectrumPlotter* p = plotter(index);
    if (!p) return;
    SpectrumPresenter& s = p->presenter;
    s.accumulatedFrames = 0;
    for (SpectrumPresenter::Bin& b : s.bins) {
        // An accumulating presenter adds up from 0, whereas the other kind starts at its floor
        // level.
        b.value = s.accumulate.value ? 0.0f : s.floor.value;
        b.level = s.floor.value;
    }
}

// Keeps the record button and the curve's running flag the same. Switching on starts a new
// average; switching off keeps the spectrum measured so far, so it can still be matched.
void EQMatchPanel::setRecording(int32_t which, bool on) {
    gui::ToggleButton* button = which == InputSide ? inputRecordButton : referenceRecordButton;
    button->on.assign(on);
    const int32_t index = which == InputSide ? 1 : 2;
    if (SpectrumPlotter* p = plotter(index)) p->presenter.running.assign(on);
    if (on) restartAverage(index);
}

// Handles all the buttons made through place(), except that the reference button has no branch, as
// its work is done by its popup menu.
void EQMatchPanel::buttonClicked(void* sender) {
    if (sender == inputRecordButton || sender == referenceRecordButton) {
        const int32_t side = sender == inputRecordButton ? InputSide : ReferenceSide;
        const bool on = static_cast<gui::ToggleButton*>(sender)->on.value;
        setRecording(side, on);
        // With the input as the reference, both curves listen to the same signal, so only one may
        // record at a time. Starting the reference recording pauses the input, and the other way
        // round; the paused side keeps its spectrum.
        if (referenceSource == ReferenceInput && on) {
            setRecording(side == InputSide ? ReferenceSide : InputSide, false);
            updateHelpText();
        }
    } else if (sender == matchButton) {
        // Starts a new match with empty lists. Bands of an earlier match were released on leaving
        // the match page, or were kept by Finish, so none are forgotten here.
        appliedBands.clear();
        bandsBeforeMatch.clear();
        if (SpectrumPlotter* input = plotter(1)) {
            // The engine takes its log2 frequency axis from the input curve, so that the points of
            // the difference curve fall on the right frequencies.
            engine.log2Min.assign(input->presenter.minFrequency.value);
            engine.log2Max.assign(input->presenter.maxFrequency.value);
        }
        engine.minFrequency.assign(10.0f);
        engine.maxFrequency.assign(30000.0f);
        if (controller) {
            const AlignedBuffer<float>& curve = controller->matchDifference();
            const SpectrumPlotter* input = plotter(1);
            // The rate comes from the input curve, with 44100 Hz in its place when there is none.
            engine.setTargetCurve(curve.data, curve.size, input ? input->presenter.sampleRate.value : 44100.0f);
            engine.fitBands();
        }
        // The page change sets MatchApply mode, without which the slider's count would be read as
        // 0 and no band written.
        setPage(MatchPage, true);
        // Starts at the number of bands the engine finds significant. Setting the slider may
        // already apply them through bandCountChanged; the call after it then writes the same
        // results to the same slots again.
        bandCountSlider->value.assign(engine.significantCount);
        applyResultBands();
    } else if (sender == analyzeButton) {
        setPage(AnalyzePage, true);
        applyResultBands();
        // Only a side that is recording starts over. A paused side keeps the spectrum the user
        // chose to hold.
        if (inputRecordButton->on.value) restartAverage(1);
        if (referenceRecordButton->on.value) restartAverage(2);
    } else if (sender == cancelButton) {
        bandCountSlider->value.assign(0);
        applyResultBands();
        close();
    } else if (sender == finishButton) {
        // The snapshot is taken while the matched bands are in place, so it includes them.
        owner->pushUndoSnapshot(-1);
        // The kept bands are the user's now: a later Cancel must not take them.
        appliedBands.clear();
        bandsBeforeMatch.clear();
        close();
    }
}

void EQMatchPanel::bandCountChanged(void*) { applyResultBands(); }

// ---------------------------------------------------------------- bands

int32_t EQMatchPanel::firstUnusedBand() {
    if (!controller) return -1;
    const int32_t n = std::min(kBandSlots, int32_t(controller->bands.size()));
    for (int32_t b = 0; b < n; ++b) {
        // A slot this match holds is taken even before the host echoes its Used.
        if (std::find(appliedBands.begin(), appliedBands.end(), b) != appliedBands.end()) continue;
        if (matchPanelSlotValue(controller->bands[std::size_t(b)], Curve::UsedSlot) < 0.5f) return b;
    }
    return -1;
}

// Gives back the band taken last. It needs a controller and at least one held band. Working from
// the end keeps the rule that appliedBands[j] holds result j for the bands that remain.
void EQMatchPanel::releaseBand() {
    Curve* band = controller->bands[std::size_t(appliedBands.back())];
    band->setParameter(Curve::UsedSlot, 0.0f, Curve::FullGesture);
    // Cancel leaves the plug-in as it was: the slot's other values return too.
    if (bandsBeforeMatch.size() == appliedBands.size()) {
        // `before` refers into the list, so the entry is popped only after the loop. The loop
        // starts at k = 1 because entry 0 is Used, which was set to 0 above: the slot was free
        // when it was taken.
        const std::vector<float>& before = bandsBeforeMatch.back();
        for (std::size_t k = 1; k < std::size(kMatchWrittenSlots) && k < before.size(); ++k)
            band->setParameter(kMatchWrittenSlots[k], before[k], Curve::FullGesture);
        bandsBeforeMatch.pop_back();
    }
    appliedBands.pop_back();
}

// Writes fitted result `result` into band `slot`; both must be valid indices and the controller
// must exist. The shape is a code and has to go through indexToValue, while the other values are
// already in the parameters' stored units.
void EQMatchPanel::writeResultBand(int32_t slot, int32_t result) {
    Curve* band = controller->bands[std::size_t(slot)];
    const MatchedBandValues v = matchedBandValues(engine.results[std::size_t(result)]);
    // The slots written here must be the ones listed in kMatchWrittenSlots, or releaseBand could
    // not restore them.
    auto set = [band](int32_t s, float value) { band->setParameter(s, value, Curve::FullGesture); };
    set(Curve::UsedSlot, MatchedBandValues::used);
    set(Curve::EnabledSlot, MatchedBandValues::enabled);
    set(Curve::ShapeSlot, band->indexToValue(Curve::ShapeSlot, float(v.shape)));
    set(Curve::SlopeSlot, v.slope);
    set(Curve::FrequencySlot, v.frequency);
    set(Curve::GainSlot, v.gain);
    set(Curve::DynamicRangeSlot, MatchedBandValues::dynamicRange);
    set(Curve::QSlot, v.q);
    set(Curve::PlacementSlot, float(MatchedBandValues::stereoPlacement));
    set(Curve::SpeakersSlot, float(MatchedBandValues::speakers));
}

// Makes the plug-in's bands agree with the slider: rewrites the slots already held, takes free
// ones for further results and releases the rest. Outside MatchApply mode the wanted count stays
// 0, so the same call takes back all held bands. This is how leaving the match page removes them.
void EQMatchPanel::applyResultBands() {
    int32_t n = 0;
    if (controller && controller->eqMatchMode.value == EQController::MatchApply) {
        n = bandCountSlider->value.value;
        char text[16];
        std::snprintf(text, sizeof text, "%d", n);
        if (gui::Text* t = bandCountLabel->text(0)) t->text.assign(text);
        const int32_t results = int32_t(engine.results.size());
        if (results < n) {
            // The label keeps showing the number asked for. With the slider at 10 and 7 results it
            // reads 10 in this colour, and 7 bands are written.
            bandCountLabel->setTextColour(gui::Color::fromWord(kFewerResultsColour));
            n = results;
        } else {
            bandCountLabel->setTextColour(gui::Color::fromWord(kCountColour));
        }
    }
    if (!controller) {
        // Without a controller the held slot numbers refer to nothing that could be released.
        appliedBands.clear();
        return;
    }
    // From here on the function must not return early: both change brackets have to be closed at
    // the end, in reverse order.
    if (plugin) plugin->beginChange();
    owner->beginChangeGroup();
    // Counts the results that found a slot. When the slider goes from 5 to 3, results 0 to 2 are
    // rewritten, `written` is 3, and the last two slots are released, the fifth before the fourth.
    int32_t written = 0;
    for (int32_t j = 0; j < n; ++j) {
        int32_t slot;
        if (j < int32_t(appliedBands.size())) {
            // A held slot keeps its result number, so moving the slider does not shuffle the bands
            // already on display.
            slot = appliedBands[std::size_t(j)];
        } else {
            slot = firstUnusedBand();
            if (slot < 0) {
                // All bands are taken: the colour tells the user, and the results placed so far
                // stay.
                bandCountLabel->setTextColour(gui::Color::fromWord(kNoFreeSlotColour));
                break;
            }
            const Curve* band = controller->bands[std::size_t(slot)];
            std::vector<float> before;
            // The old values must be read before writeResultBand changes them. They are stored in
            // the order of kMatchWrittenSlots, on which releaseBand relies.
            for (int32_t s : kMatchWrittenSlots) before.push_back(matchPanelSlotValue(band, s));
            appliedBands.push_back(slot);
            bandsBeforeMatch.push_back(std::move(before));
        }
        writeResultBand(slot, j);
        written = j + 1;
    }
    while (int32_t(appliedBands.size()) > written) releaseBand();
    owner->endChangeGroup();
    if (plugin) plugin->endChange();
}

// ---------------------------------------------------------------- status

gui::Bitmap* EQMatchPanel::statusBitmap(bool error) const {
    if (const auto* tarn = dynamic_cast<const TarnController*>(controller))
        if (gui::Bitmap* shared = tarn->sharedBitmap(error ? "EQMatchError" : "EQMatchIcon"))
            if (!shared->logicalRect().isEmpty()) return shared;
    return error ? statusErrorIcon : statusIcon;
}

// The match page's icon is set too, but without the error look, since errors concern the analyze
// page.
void EQMatchPanel::setStatus(const std::string& text, bool error) {
    if (gui::Text* t = analyzeStatusLabel->text(0)) t->text.assign(text);
    analyzeStatusIcon->setBitmap(statusBitmap(error));
    matchStatusIcon->setBitmap(statusBitmap(false));
}

void EQMatchPanel::statusTimerTick(void*) {
    // Data still missing after the first wait moves the timer to its other interval, which also
    // makes updateHelpText pass from the first hint to the firmer messages. A file reference needs
    // no frames of its own here.
    if (frameCount(1) < kReadyFrames || (referenceSource != ReferenceAudioFile && frameCount(2) < kReadyFrames))
        if (statusTimer) statusTimer->interval.assign(kMissingDataIntervalMs);
    updateHelpText();
}

// Chooses the status text from the reference type and from which sides have at least kReadyFrames
// frames, then enables or disables the Match button. The order of the tests matters: a loaded
// spectrum comes first, and the last branches serve the sources not named before them.
void EQMatchPanel::updateHelpText() {
    const bool inReady = frameCount(1) >= kReadyFrames;
    const bool refReady = frameCount(2) >= kReadyFrames;
    std::string text;
    bool error = false;
    if (!spectrumPath.empty()) {
        text = inReady ? std::string("EQ Match is analyzing the input signal. ") + kReadyTail
                       : "Run audio through the plug-in to use as the input signal, so EQ Match can compare it to the "
                         "loaded reference spectrum.";
    } else if (referenceSource == ReferenceInput) {
        // The texts for this case are written once with $this and $other, which are filled in at
        // the end. `self` is the side being spoken of.
        std::string self = "input", other = "reference";
        const bool inOn = inputRecordButton->on.value, refOn = referenceRecordButton->on.value;
        if (inOn || refOn) {
            bool selfReady = inReady, otherReady = refReady;
            if (!inOn) {
                // Only the reference is recording, so the roles change. With the reference ready
                // and the input not, the text says that the reference signal is being analyzed and
                // asks for a click on the input record button.
                std::swap(self, other);
                std::swap(selfReady, otherReady);
            }
            if (selfReady)
                text =
                    std::string("EQ Match is analyzing the $this signal. ") +
                    (otherReady ? kReadyTail
                                : "When ready, click the $other record button to start analyzing the $other signal.");
            else
                text = "Run audio through the plug-in to use as the $this signal.";
        } else if (inReady != refReady) {
            // Neither side records and one has data: the text names the side that still lacks it.
            if (inReady) self = "reference";
            text = "Click the $this record button to start analyzing the $this signal.";
        } else {
            text = "Click the input or reference record button to start analysis.";
            // In this branch both sides are equally ready, so testing the input is enough to know
            // that a match is possible.
            if (inReady) text += " Or click Match when ready.";
        }
        text = matchPanelReplaceAll(matchPanelReplaceAll(text, "$this", self), "$other", other);
    } else if (referenceSource == ReferenceSideChain || referenceSource == ReferenceOtherInstance) {
        const bool sc = referenceSource == ReferenceSideChain;
        if (!inReady) {
            error = true;
            text = std::string("Run audio through the plug-in to start EQ Match, ") +
                   (sc ? "and make sure that the side chain input is connected and receiving audio."
                       : "and make sure that the reference source is producing audio.");
        } else if (refReady) {
            text = std::string("EQ Match is analyzing the input and reference signal. ") + kReadyTail;
        } else {
            text = std::string("EQ Match is analyzing the input signal. ") +
                   (sc ? "Make sure the side chain is connected and receiving audio "
                       : "Make sure that the reference source is producing audio ") +
                   "to use it as the reference signal.";
        }
    } else if (controller && controller->eqMatchMode.value == EQController::MatchAnalyze && statusTimer &&
               statusTimer->interval.value == kWaitingIntervalMs) {
        // Shown only until a timer tick finds data missing, so the user is not met with an error
        // on opening the panel.
        text =
            "EQ Match is analyzing the input signal. Click the Reference button to choose the reference spectrum "
            "to use.";
    } else if (!inReady) {
        error = true;
        text =
            "To start EQ Match, first run audio through the plug-in to use as the input signal, or to save as a "
            "future reference spectrum.";
    } else {
        text =
            "Click the Reference button to choose a reference spectrum, or save the input signal as a future "
            "reference spectrum.";
    }
    setStatus(text, error);
    // A match needs a measured input in each case. A file reference is accepted without waiting
    // for frames, while other references must have reached the frame count too.
    setControlEnabled(matchButton, inReady && (referenceSource == ReferenceAudioFile || refReady), kDisabledOpacity);
}

// ---------------------------------------------------------------- references

void EQMatchPanel::setReferenceCaption(const std::string& text, float width) {
    if (gui::Text* t = referenceButton->segment(0)) t->text.assign(text);
    referenceButton->setSize(width, referenceButton->height.get());
}

void EQMatchPanel::showMessage(const std::string& text) {
    owner->ui->platformDelegate->showMessageBox(text, kMatchPanelInformationBox, std::string(), {});
}

// Switches what the reference curve shows, either to a saved spectrum or to a live or file source.
// The steps keep the curve from pointing at a file source that has been deleted. The new source
// type is stored near the end, just before the status text and curve visibility are worked out
// from it.
void EQMatchPanel::selectReference(int32_t source, PresetInfo* savedSpectrum) {
    SpectrumPlotter* input = plotter(1);
    SpectrumPlotter* reference = plotter(2);
    // Kept so that a failed load can put it back.
    SpectrumSource* previousSource = reference ? reference->presenter.source : nullptr;
    auto followInput = [&] {
        if (reference) reference->presenter.source = input ? input->presenter.source : nullptr;
    };

    if (savedSpectrum) {
        // The file is mapped onto the input's bins; a failed load leaves the
        // reference as it was, file source included.
        bool loaded = false;
        if (reference) {
            followInput();
            // The presenter has to take up the input's source before loading, because the file's
            // values are fitted to the bins it has at that moment.
            reference->syncPresenter();
            BinaryFileReader reader(savedSpectrum->path);
            loaded = reference->presenter.loadSpectrum(reader);
            if (!loaded) reference->presenter.source = previousSource;
        }
        if (!loaded) {
            showMessage("Unable to load reference spectrum: " + savedSpectrum->path);
            // Leaves before referenceSource, spectrumPath and the caption change, so they still
            // describe the reference in use.
            return;
        }
        // By now the curve reads the input's source, so the file source is no longer in use and
        // can go.
        fileSource.reset();
        // The loaded spectrum is not recorded into: the button says so.
        referenceRecordButton->on.assign(false);
        spectrumPath = savedSpectrum->path;
        setReferenceCaption(fileStem(savedSpectrum->path), kWideReferenceWidth);
    } else {
        // The curve is pointed at the input before the file source is deleted. For an audio file
        // the source was just set by loadReferenceFile and must be kept.
        if (source != ReferenceAudioFile) {
            followInput();
            fileSource.reset();
        }
        // Gives the panel's own analyzer the input's resolution, so that the two spectra can be
        // compared. It is skipped when the input's source is of another kind.
        if (RealTimeFrequencyAnalyzer::SpectrumMeasurement* m =
                input ? dynamic_cast<RealTimeFrequencyAnalyzer::SpectrumMeasurement*>(input->presenter.source)
                      : nullptr)
            analyzer.resolution.assign(m->analyzer->resolution.value);
        RealTimeFrequencyAnalyzer::SpectrumMeasurement* own = analyzer.measurements[0];
        switch (source) {
            case ReferenceInput:
                // The reference listens to the same source as the input, so the input is paused:
                // the two spectra have to come from different parts of the audio.
                followInput();
                if (reference) reference->presenter.running.assign(true);
                inputRecordButton->on.assign(false);
                if (input) input->presenter.running.assign(false);
                break;
            case ReferenceAudioFile:
                if (reference) {
                    reference->presenter.source = fileSource.get();
                    reference->presenter.running.assign(true);
                }
                restartAverage(2);
                break;
            case ReferenceSideChain:
            case ReferenceOtherInstance:
                // The other instance's audio comes through the proxy, which otherInstanceChosen
                // attaches beforehand. Without a plug-in object the side chain source is null.
                own->source =
                    source == ReferenceSideChain ? (plugin ? plugin->audioSource(2) : nullptr) : proxy.audioSource(1);
                if (reference) {
                    reference->presenter.source = own;
                    reference->presenter.running.assign(true);
                }
                break;
            default:
                if (reference) {
                    reference->presenter.source = own;
                    reference->presenter.running.assign(true);
                }
                break;
        }
        // Has the last word on the running flag set in the cases above: off for no reference, on
        // with an empty average for the rest.
        setRecording(ReferenceSide, source != ReferenceNone);
        // updateHelpText looks at this path first and would otherwise go on speaking of a loaded
        // spectrum.
        spectrumPath.clear();
        switch (source) {
            case ReferenceNone:
                setReferenceCaption("(Reference)", kWideReferenceWidth);
                break;
            case ReferenceInput:
                setReferenceCaption("Input", kNarrowReferenceWidth);
                break;
            case ReferenceSideChain:
                setReferenceCaption("Sidechain", kNarrowReferenceWidth);
                break;
            case ReferenceOtherInstance: {
                // The proxy may give no name, and a null pointer must not be made into a string.
                const char* name = proxy.instanceName();
                setReferenceCaption(name ? name : "", kNarrowReferenceWidth);
                break;
            }
            default:
                // Sets only the width; for an audio file, loadReferenceFile writes the file name
                // afterwards.
                referenceButton->setSize(kWideReferenceWidth, referenceButton->height.get());
                break;
        }
    }
    // Must be set before the two calls below, which both read it.
    referenceSource = source;
    updateHelpText();
    updatePlotterVisibility();
}

// Tries the file as audio first, then as a saved spectrum if its extension fits. If neither
// applies, it returns to the analyze page without a reference and shows a message.
void EQMatchPanel::loadReferenceFile(const std::string& path) {
    // The new source is loaded on the side, so a failure leaves the present one untouched.
    auto fresh = std::make_unique<AudioFileSpectrumSource>();
    const double rate = controller ? double(controller->pluginSampleRate()) : 44100.0;
    const ErrorResult result = fresh->loadFile(path, rate);
    if (result.code == ErrorReporter::NoError) {
        // The old file source goes only once the reference reads the new one.
        std::unique_ptr<AudioFileSpectrumSource> old = std::move(fileSource);
        fileSource = std::move(fresh);
        selectReference(ReferenceAudioFile);
        old.reset();
        // Paths from outside may use either separator.
        const std::size_t slash = path.find_last_of("/\\");
        // Comes after selectReference, which sets no text for a file. Without a separator the
        // whole path is the name; "C:\ref/mix.wav" gives "mix.wav".
        setReferenceCaption(slash == std::string::npos ? path : path.substr(slash + 1), kWideReferenceWidth);
        return;
    }
    PresetManager* spectra = plugin ? plugin->presetManager(0) : nullptr;
    const std::string extension = spectra ? spectra->extension : std::string(".spectrum");
    if (fileExtension(path) == extension) {
        // This object lives only for the call; selectReference copies the path it needs to keep.
        PresetInfo preset(path);
        selectReference(ReferenceSavedSpectrum, &preset);
        return;
    }
    // Leaving the match page first also takes its bands back, since they were fitted to a
    // reference that is now dropped.
    setPage(AnalyzePage, true);
    selectReference(ReferenceNone);
    showMessage(kFileLoadFailed);
}

void EQMatchPanel::savedSpectrumChosen(PresetInfo* preset) {
    if (preset) selectReference(ReferenceSavedSpectrum, preset);
}

void EQMatchPanel::presetSelected(PresetInfo* preset) { savedSpectrumChosen(preset); }

void EQMatchPanel::otherInstanceChosen(int32_t number) {
    // The fitted bands belong to the old reference, so the panel goes back to analyzing and
    // releases them.
    if (page == MatchPage) setPage(AnalyzePage, true);
    // The instance may have closed since the menu was built, as the item holds just its number. If
    // attaching fails, the reference stays as it was.
    if (proxy.attachToInstance(number)) selectReference(ReferenceOtherInstance);
}

// ---------------------------------------------------------------- reference menu

void EQMatchPanel::rescanSpectrumFolder() {
    PresetManager* spectra = plugin ? plugin->presetManager(0) : nullptr;
    if (!spectra) return;
    spectra->setFolder(spectra->path);
    if (spectra->cache) spectra->rescanCache();
}

void EQMatchPanel::referenceMenuOpening(void*) { showReferenceMenu(); }

void EQMatchPanel::referenceMenuRefresh(void*) {
    rescanSpectrumFolder();
    showReferenceMenu();
}

// Fills the menu with the saved spectra first and then inserts the fixed entries above them, at
// positions 0 to 6. The positions count up in the order of the calls, so a new entry means
// renumbering those after it.
void EQMatchPanel::showReferenceMenu() {
    if (!referenceMenu) return;
    PresetManager* spectra = plugin ? plugin->presetManager(0) : nullptr;
    // The path of the loaded spectrum is passed along as the current choice; it is empty for the
    // other reference types.
    fillPresetMenu(referenceMenu, spectra, this, 0, spectrumPath);
    if (!spectra || (spectra->subfolders.empty() && spectra->presets.empty()))
        if (referenceMenu->count() > 0) referenceMenu->item(0)->text.assign("(No Saved Reference Spectrums)");

    auto add = [this](int32_t at, const char* text, int32_t id, bool checked) {
        auto* item = new gui::MenuItem(text);
        item->checked.assign(checked);
        // This entry opens a submenu whose items have their own handler, so it gets none itself.
        if (id != MenuOtherInstance)
            item->selected.setHandler(
                new NotifyEvent::HandlerImplFunc([this, id](void*) { referenceMenuItemChosen(id); }));
        referenceMenu->insertItem(at, item);
        return item;
    };
    add(0, "Input", MenuInput, referenceSource == ReferenceInput);
    add(1, "Sidechain", MenuSideChain, referenceSource == ReferenceSideChain);
    gui::MenuItem* others = add(2, "Other Instance", MenuOtherInstance, referenceSource == ReferenceOtherInstance);
    // The number -1 checks no item, as the proxy's instance matters only while it is the
    // reference.
    appendOtherInstanceItems(*others, plugin, referenceSource == ReferenceOtherInstance ? proxy.instanceNumber() : -1,
                             [this](int32_t number) { otherInstanceChosen(number); });
    // An empty submenu becomes a greyed line that explains itself.
    if (others->count() == 0) {
        others->text.assign("(No Other Instances)");
        others->enabled.assign(false);
    }
    referenceMenu->insertSeparator(3);
    add(4, "Load File...", MenuLoadFile, false);
    add(5, "Save Input As Reference Spectrum...", MenuSaveInput, false);
    referenceMenu->insertSeparator(6);
}

void EQMatchPanel::referenceMenuItemChosen(int32_t id) {
    PresetManager* spectra = plugin ? plugin->presetManager(0) : nullptr;
    const std::string extension = spectra ? spectra->extension : std::string(".spectrum");
    switch (id) {
        case MenuInput:
            selectReference(ReferenceInput);
            break;
        case MenuSideChain:
            selectReference(ReferenceSideChain);
            break;
        case MenuLoadFile:
            // The dialog is made on first use and kept, so its handler is attached just once. The
            // result arrives later in openDialogClosed.
            if (!openDialog) {
                openDialog.reset(owner->ui->platformDelegate->createOpenSaveDialog());
                if (!openDialog) return;
                openDialog->closed.setHandler(
                    new NotifyEvent::HandlerImpl0<EQMatchPanel>(this, &EQMatchPanel::openDialogClosed));
            }
            openDialog->fileKind.assign("Reference Spectrum");
            openDialog->folder.assign(documentsFolder());
            // The extension includes its dot, so ".spectrum" gives the pattern "*.spectrum".
            openDialog->filter.assign(
                "Reference Audio Files (*.wav;*.aif;*.aiff;*.flac)|*.wav;*.aif;*.aiff;*.flac|"
                "Reference Spectrums (*" +
                extension + ")|*" + extension + "|All Files (*.*)|*.*");
            openDialog->show(false);
            break;
        case MenuSaveInput:
            // Saving needs at least 9 frames, so that an empty or barely begun average is not
            // stored as a reference.
            if (frameCount(1) <= 8) {
                showMessage(kNothingToSave);
                return;
            }
            if (!saveDialog) {
                saveDialog.reset(owner->ui->platformDelegate->createOpenSaveDialog());
                if (!saveDialog) return;
                saveDialog->closed.setHandler(
                    new NotifyEvent::HandlerImpl0<EQMatchPanel>(this, &EQMatchPanel::saveDialogClosed));
            }
            saveDialog->fileKind.assign("Reference Spectrum");
            saveDialog->folder.assign(spectra ? spectra->path : std::string());
            saveDialog->filter.assign("Reference Spectrums (*" + extension + ")|*" + extension +
                                      "|All Files (*.*)|*.*");
            // Passes the extension without its dot: ".spectrum" becomes "spectrum". An empty
            // string, a lone dot or a name without a leading dot is passed as it is.
            saveDialog->defaultExtension.assign(extension.size() > 1 && extension[0] == '.' ? extension.substr(1)
                                                                                            : extension);
            saveDialog->show(true);
            break;
        default:
            break;
    }
}

// A cancelled dialog or an empty path leaves the reference unchanged.
void EQMatchPanel::openDialogClosed(void*) {
    if (openDialog && openDialog->accepted.value && !openDialog->path.value.empty())
        openFileChosen(openDialog->path.value);
}

void EQMatchPanel::saveDialogClosed(void*) {
    if (saveDialog && saveDialog->accepted.value) saveInputSpectrum(saveDialog->path.value);
}

void EQMatchPanel::openFileChosen(const std::string& path) { loadReferenceFile(path); }

// An empty path saves nothing, and a missing input curve is reported like a failed write. The
// folder is read again in each case, which brings a newly saved file into the next menu.
void EQMatchPanel::saveInputSpectrum(const std::string& path) {
    if (!path.empty()) {
        SpectrumPlotter* input = plotter(1);
        if (!input || !input->presenter.saveSpectrum(path))
            showMessage(
                "An error occurred while saving the reference spectrum. Please check that the file is "
                "writable: " +
                path);
    }
    rescanSpectrumFolder();
}
