// The band panel: the controls on the floating band strip that edit the
// active band, built once and bound to band 1 until the editor binds them to
// the current band.
#include <memory>
#include <string>

#include "engine/tarn_plugin.h"
#include "engine/tarn_settings.h"
#include "eq-display/controls/dynamic_range_knob.h"
#include "eq-display/controls/gain_q_knob.h"
#include "eq-display/controls/slope_button.h"
#include "eq-display/controls/threshold_slider.h"
#include "eq-display/product/tarn_controller.h"
#include "framework/parameter_units.h"
#include "gui/bitmap_resources.h"
#include "gui/text.h"
#include "gui/user_interface.h"
#include "gui/widgets/arc_knob.h"
#include "gui/widgets/image_select_button.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/level_meter.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "interface/band_controls_container.h"
#include "interface/tarn_interface.h"
#include "plugin-ui/channel_count_delegates.h"
#include "plugin-ui/control_builder.h"
#include "plugin-ui/midi_control_manager.h"

namespace {

// Creates the strip's controls, files most of them in bandSlots by slot number, and answers their
// clicks. The slot number ties the parts together: the closing loops of createBandPanel use it to
// set hit thresholds, bind values to parameters and register names for MIDI control, so a control
// must be in its slot before they run. bandPanelClicked compares the sender with the slots and
// passes the work to the controller, the settings or the dynamicsAuto parameters. The dynamic
// range and gain knobs share three edit handlers that maintain the controller's automatic display
// range.
constexpr gui::Point kStripPosition{172.0f, 335.0f};
// Applied by a loop at the end of createBandPanel, where it replaces the thresholds that slotted
// controls were given while they were built.
constexpr int32_t kSlotHitThreshold = 64;
// Anchored to the strip's top and right: they move out as the strip widens.
constexpr int32_t kTopRight = gui::Control::AnchorTop | gui::Control::AnchorRight;
// Size of one cell in the shared captions bitmap as well as of the image that shows it, so it has
// to fit the artwork.
constexpr float kCaptionWidth = 65.0f;
constexpr float kCaptionHeight = 87.0f;
// The prefix "Band 1 " that the active-band names leave out.
constexpr std::size_t kBandPrefixLength = 7;
// "ControlsLabels" among the editor's shared bitmaps.
constexpr int32_t kControlsLabelsOffset = 2;

const char* const kDeleteHelp =
    "The Delete button removes the selected EQ bands.\n\nTip: If you have accidentally deleted some bands, you can "
    "easily restore them using the Undo button at the top of the plug-in interface.";
const char* const kAutoThresholdHelp =
    "By default, dynamic EQ bands use an intelligent auto-threshold system and determine the attack and release "
    "times automatically.\n\nClick the >> button to turn off auto mode and reveal a panel with various controls to "
    "customize the dynamic behavior of a band instead.";
const char* const kManualThresholdHelp =
    "The << button turns on the auto-dynamics system again. It will hide the dynamics panel again, and any specific "
    "threshold, attack, release and side-chain filtering settings will be ignored.";
const char* const kDeleteDynamicsHelp =
    "The Delete Dynamics button will reset the dynamic behavior of the selected EQ bands, by setting the dynamic "
    "range back to zero.";
const char* const kSurroundHelp =
    "The Surround button opens a panel to select which channels of the current channel layout are affected by the "
    "selected EQ bands, including mid/side options.";
const char* const kSplitHelp =
    "The Split button duplicates the selected EQ band, making two identical copies, one operating only on the left "
    "(or mid) channel and one operating on the right (or side) channel. This makes it very easy to slightly adjust "
    "one of the channels.\n\nSee 'Stereo options' in the help file for more information.";
const char* const kStepHelp =
    "The Previous and Next Band buttons let you step through the currently available bands in the display, in the "
    "order in which they appear in the display.\n\nBetween the buttons, the band number is displayed which is "
    "useful for automation. The band number never changes, even when you remove other bands, so existing "
    "automation always continues to work correctly.";
const char* const kGainQHelp =
    "When Gain-Q Interaction is enabled, Q and gain will influence each other in a pleasant way, as often found in "
    "classic analog mixing consoles.\n\nEssentially, this means that the Q automatically gets a bit narrower when "
    "gain is increased, and the other way around, a little gain is added when the Q gets very narrow. Gain-Q "
    "interaction only affects the Bell filter shape.\n\nTarn remembers the last Gain-Q interaction setting that "
    "you've chosen and will use this for new instances of the plug-in.";

// Indexed by the slot number minus PreviousBandButtonSlot, so those four slots must stay
// consecutive and in this order.
const char* const kStepNames[4] = {"Previous Band", "Next Band", "Delete Active Band", "Clear Active Band Dynamics"};

// A button of type B with a style of its own built from images.
template <typename B>
B* buttonWithOwnImages(gui::UserInterface* ui, gui::Animator* animator, const std::string& base,
                       const char* overlayOn = nullptr) {
    // The image names are made from the base: "ButtonDelete" loads ButtonDeleteNormal.png,
    // ButtonDeleteActive.png and ButtonDeleteDown.png. The button comes back sized but without a
    // place, so the caller still has to add it to the builder.
    auto* b = new B(ui, animator);
    gui::Button::Style* own = b->currentStyle();
    own->loadSlot(gui::Button::Style::SlotNormal, base + "Normal.png");
    own->loadSlot(gui::Button::Style::SlotHover, base + "Active.png");
    own->loadSlot(gui::Button::Style::SlotPressed, base + "Down.png");
    // Optional, for toggles that show a state; plain buttons leave the slot alone.
    if (overlayOn) own->loadSlot(gui::Button::Style::SlotOverlayOn, overlayOn);
    // Must follow the loading of the slots and precede setSize, which reads the dimensions
    // computed here.
    own->updateSizeFromBitmaps();
    b->setSize(own->width.value, own->height.value);
    b->hitThreshold.assign(ControlBuilder::kButtonHitThreshold);
    return b;
}

// Gives the buttons one common handler. bandPanelClicked can still tell them apart, because it
// compares the sender with the controls in bandSlots.
void wireClick(TarnInterface* owner, gui::Control* control) {
    control->clickedEvent.setHandler(
        new NotifyEvent::HandlerImpl0<TarnInterface>(owner, &TarnInterface::buttonClicked));
}

// Settings shared by the shape and placement menus. File names are built from the stems, so
// "ShapeButtonItems" stands for ShapeButtonItems.png and ShapeButtonItemsActive.png, and both must
// exist. The count goes with the artwork: 10 shapes, 5 placements. The last stem names the picture
// for a mixed selection.
void setupImageSelect(gui::ImageSelectButton* b, const std::string& menu, const std::string& items, int32_t count,
                      const std::string& mixed) {
    b->orientation.assign(gui::Orientation::Vertical);
    b->menuMargins.assign(gui::Rect(1, 1, 5, 5));
    b->menuOffset.assign(gui::Point(-1, 0));
    b->loadLabelImage(menu + ".png");
    b->loadImages(items + ".png", items + "Active.png", count, mixed + ".png", mixed + "Active.png");
}

} // namespace

// Builds in nested groups by switching the builder's parent: the strip, the dynamics controls
// inside it, the strip again, then the threshold section. Positions stay window coordinates
// throughout, whatever the current parent, so a control can be compared with its neighbours by its
// numbers. A control placed under the wrong parent would fade and move with the wrong group.
void TarnInterface::createBandPanel() {
    ControlBuilder& b = builder;
    TarnPlugin& plugin = *tarnPlugin;
    b.setParent(nullptr);

    // ---- the strip
    bandControls = new BandControlsContainer(this);
    bandSlots[StripSlot] = bandControls;
    b.add(bandControls, kStripPosition.x, kStripPosition.y);
    // The strip starts fully transparent; building it must not make it appear.
    bandControls->opacity.assign(0);
    // A strip that changes its width stays under the band.
    bandControls->resizedEvent.setHandler(
        new NotifyEvent::HandlerImplFunc([this](void*) { repositionBandPanel(false); }));
    b.setParent(bandControls);
    // Read once the strip exists, so that the threshold section gets the same height.
    const float stripHeight = bandControls->height.get();

    thresholdSection = b.addContainer(435, 335, 168, stripHeight);
    thresholdSection->hitThreshold.assign(0);
    thresholdSection->gestureFlags.assign(1);
    bandSlots[ThresholdSectionSlot] = thresholdSection;

    gui::Bitmap* labels = sharedBitmapAt(kFirstEditorBitmap + kControlsLabelsOffset);
    for (int32_t i = 0; i < 3; ++i) {
        auto* caption = new gui::Image(ui, labels);
        caption->stretchMode.assign(gui::Image::NaturalFixed);
        caption->setSize(kCaptionWidth, kCaptionHeight);
        // Each image shows its own cell of one wide bitmap: the offsets are 0, 65 and 130, and the
        // images stand at 308, 373 and 438.
        caption->sourceOffset = gui::Point(kCaptionWidth * float(i), 0);
        b.add(caption, 308 + kCaptionWidth * float(i), 378);
        bandSlots[std::size_t(FirstCaptionSlot + i)] = caption;
    }
    // The third caption follows the right edge, like the Q knob above it. It is also one pixel
    // narrower than its cell, so it shows columns 130 to 193 of the bitmap.
    bandSlots[FirstCaptionSlot + 2]->anchors.assign(kTopRight);
    bandSlots[FirstCaptionSlot + 2]->setSize(kCaptionWidth - 1, kCaptionHeight);

    // ---- enable, delete, shape, slope, frequency
    auto* enable = buttonWithOwnImages<gui::ToggleButton>(ui, animator, "ButtonEnable", "ButtonEnableOff.png");
    b.add(enable, 188, 373);
    enable->overlayStyle.assign(gui::ButtonLookProperties::OverlayStretched);
    enable->momentary.assign(true);
    enable->loadIconBitmaps("IconEnabled.png", "");
    // Lit while the band is bypassed.
    enable->onValue.assign(0);
    enable->textOffsetX.assign(1);
    enable->textOffsetY.assign(1);
    enable->textAlpha.assign(170);
    bandSlots[EnableButtonSlot] = enable;

    auto* remove = buttonWithOwnImages<gui::Button>(ui, animator, "ButtonDelete");
    b.add(remove, 605, 373);
    remove->loadIconBitmaps("IconDelete.png", "");
    remove->textOffsetX.assign(-1);
    remove->textAlpha.assign(128);
    remove->textOffsetY.assign(1);
    remove->anchors.assign(kTopRight);
    remove->hintText.assign(kDeleteHelp);
    wireClick(this, remove);
    bandSlots[DeleteButtonSlot] = remove;

    gui::ImageSelectButton* shape = b.addImageSelectButton(189, 410, buttonStyleAt(5), &plugin.bands[0].shape);
    setupImageSelect(shape, "ShapeButtonMenu", "ShapeButtonItems", 10, "ShapeButtonAmbiguousItem");
    bandSlots[ShapeButtonSlot] = shape;

    auto* slope = new SlopeButton(this, SlopeButton::BandPanelKind, 79, buttonStyleAt(1));
    b.addStyled(slope, 196, 438);
    slope->hitThreshold.assign(ControlBuilder::kButtonHitThreshold);
    // Changes the width and keeps the height that came with the style. The placement label further
    // down borrows that height.
    slope->setSize(74, slope->height.get());
    slope->textAlpha.assign(128);
    attachValueControl(slope);
    bandSlots[SlopeButtonSlot] = slope;

    // Knob style 6 is a plain style: the builder's arc knob wants an arc style.
    auto* frequency = new gui::ArcKnob(ui, animator, knobStyleAt(6));
    b.add(frequency, 283, 380);
    attachValueControl(frequency);
    frequency->arcOrigin.assign(0);
    frequency->minArc.assign(0.012f);
    bandSlots[FrequencyKnobSlot] = frequency;

    // ---- the dynamics controls, faded in for dynamic bands
    dynamicsControls = b.addContainer(311, 347, 150, 48);
    dynamicsControls->gestureFlags.assign(1);
    bandSlots[DynamicsControlsSlot] = dynamicsControls;
    // Describes the fade of the whole group: opacity 0 when off, 255 when on. The state starts as
    // false and the opacity is set to 0 below; the two must agree, or the first switch would start
    // from the wrong value.
    dynamicsSection.animator = animator;
    dynamicsSection.control = dynamicsControls;
    dynamicsSection.motion = gui::MotionSmooth;
    dynamicsSection.offValue = 0;
    dynamicsSection.onValue = 255;
    // Points into the container itself, so dynamicsSection must not be used after that control is
    // gone.
    dynamicsSection.target = &dynamicsControls->opacity;
    dynamicsSection.state = false;
    dynamicsControls->opacity.assign(0);
    // The controls up to the next change of parent become children of the fading container and
    // appear and vanish with it.
    b.setParent(dynamicsControls);

    // The name can mislead: a click on this button writes 0 to dynamicsAuto and so leaves
    // automatic mode. It is manualThreshold below that writes 1 and returns to it.
    auto* autoThreshold = buttonWithOwnImages<gui::Button>(ui, animator, "ButtonThreshold");
    b.add(autoThreshold, 399, 352);
    autoThreshold->loadIconBitmaps("ButtonThresholdAutoOff.png", "");
    autoThreshold->overlayAlignment.assign(gui::AlignRight);
    autoThreshold->textAlignment.assign(gui::AlignRight);
    autoThreshold->textAlpha.assign(160);
    autoThreshold->overlayAlpha.assign(160);
    autoThreshold->textOffsetX.assign(-11);
    autoThreshold->textOffsetY.assign(-5);
    if (gui::Text* line = autoThreshold->segment(0)) {
        line->size.assign(7);
        line->color.assign(gui::Color(255, 255, 255, 200));
    }
    autoThreshold->hintText.assign(kAutoThresholdHelp);
    wireClick(this, autoThreshold);
    bandSlots[AutoThresholdButtonSlot] = autoThreshold;

    auto* manualThreshold = new gui::Button(ui, animator, buttonStyleAt(1));
    b.placeButton(manualThreshold, 418, 347, 50);
    // placeButton has already been given the width; this call repeats it in order to fix the
    // height at 30.
    manualThreshold->setSize(50, 30);
    manualThreshold->loadIconBitmaps("ButtonThresholdAutoOn.png", "");
    manualThreshold->overlayAlignment.assign(gui::AlignLeft);
    manualThreshold->textAlignment.assign(gui::AlignLeft);
    manualThreshold->textAlpha.assign(128);
    manualThreshold->textOffsetX.assign(24);
    manualThreshold->overlayAlpha.assign(160);
    manualThreshold->overlayMargin.assign(4);
    manualThreshold->hintText.assign(kManualThresholdHelp);
    wireClick(this, manualThreshold);
    bandSlots[ManualThresholdButtonSlot] = manualThreshold;

    gui::ToggleButton* dynamicsEnable = b.addToggleButton(373, 356, buttonStyleAt(1));
    dynamicsEnable->loadOverlayBitmaps("IconEnabledSmall.png", "IconEnabledSmallOff.png");
    dynamicsEnable->momentary.assign(true);
    dynamicsEnable->anchors.assign(0);
    bandSlots[DynamicsEnableButtonSlot] = dynamicsEnable;

    auto* deleteDynamics = buttonWithOwnImages<gui::Button>(ui, animator, "ButtonDynamicsDelete");
    b.add(deleteDynamics, 347, 362);
    deleteDynamics->hintText.assign(kDeleteDynamicsHelp);
    wireClick(this, deleteDynamics);
    bandSlots[DeleteDynamicsButtonSlot] = deleteDynamics;

    gui::ToggleButton* spectral = b.addToggleButton(378, 340, buttonStyleAt(10));
    spectral->setSize(63, 41);
    spectral->loadIconBitmaps("IconSpectral.png", "IconSpectralOn.png");
    spectral->overlayStyle.assign(gui::ButtonLookProperties::OverlayStretched);
    spectral->textOffsetY.assign(1);
    bandSlots[SpectralButtonSlot] = spectral;

    // ---- gain, dynamic range and Q
    b.setParent(bandControls);

    // Placed 11 further left and 11 higher than the gain knob at 377, 382, so that it surrounds
    // it. Moving one knob means moving the other.
    auto* range = new DynamicRangeKnob(this);
    b.add(range, 366, 371);
    // The two taper functions must remain inverses of each other, or a value would shift when
    // converted to a knob position and back. The gain knob uses the same pair, which keeps the two
    // scales alike; change them together.
    range->showDefault.assign(true);
    range->toNormalised = centreWeightedTaper;
    range->fromNormalised = centreWeightedTaperInverse;
    range->transformBehavior.assign(gui::ValueControl::TransformBehavior::Drawing);
    bandSlots[DynamicRangeKnobSlot] = range;

    auto* gain = new GainQKnob(controller, knobStyleAt(7), GainQKnob::GainKnob);
    b.addStyled(gain, 377, 382);
    gain->showDefault.assign(true);
    gain->minArc.assign(0.02f);
    gain->toNormalised = centreWeightedTaper;
    gain->fromNormalised = centreWeightedTaperInverse;
    gain->transformBehavior.assign(gui::ValueControl::TransformBehavior::Drawing);
    // Done here because the range knob was created first and its peer did not exist until now.
    range->setPeer(gain);
    bandSlots[GainKnobSlot] = gain;

    // The casts give the braced list one element type, which the loop needs since the two knobs
    // are of different classes. Both get the same began, changed and ended handlers, so dragging
    // either adjusts the display range in the same way.
    for (gui::ValueControl* knob : {static_cast<gui::ValueControl*>(range), static_cast<gui::ValueControl*>(gain)}) {
        knob->editBegan.setHandler(
            new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::rangeKnobEditBegan));
        knob->valueChanged.setHandler(
            new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::rangeKnobValueChanged));
        knob->editEnded.setHandler(
            new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::rangeKnobEditEnded));
    }

    auto* q = new GainQKnob(controller, knobStyleAt(6), GainQKnob::QKnob);
    b.addStyled(q, 461, 380);
    q->anchors.assign(kTopRight);
    q->showDefault.assign(true);
    q->minArc.assign(0.012f);
    bandSlots[QKnobSlot] = q;

    // The range keeps its end where it is while the gain moves.
    gui::ValueControlGroup::link(range, gain);
    // The group is read through the range knob, so the link on the line before must come first.
    // Opposite offsets keep the sum constant: with gain 3 and range 6 the end is at 9, and raising
    // the gain to 5 brings the range to 4.
    range->group->mode = gui::ValueControlGroup::OppositeOffset;

    // ---- placement, split, band stepping
    gui::ImageSelectButton* placement =
        b.addImageSelectButton(544, 410, buttonStyleAt(6), &plugin.bands[0].stereoPlacement);
    // Three alternatives share the place at 544, 410: this button for stereo, the surround button
    // for surround layouts and the mono label for a single channel. Each is tied to its channel
    // layout, so a move of one should be made for the three.
    placement->anchors.assign(kTopRight);
    setupImageSelect(placement, "StereoPlacementMenu", "StereoPlacementItems", 5, "StereoPlacementAmbiguousItem");
    showForStereoOnly(placement);
    bandSlots[PlacementButtonSlot] = placement;

    surroundButton = b.addPopupButton(544, 410, buttonStyleAt(6), 1);
    surroundButton->anchors.assign(kTopRight);
    surroundButton->popupBehavior.assign(gui::PopupButton::Modal);
    // Opening and closing the popup begin and end the highlight of the selected bands, as the
    // pointer entering and leaving the strip does. The two handlers belong together; with one
    // missing, the highlight would not be matched by its end.
    surroundButton->opened.setHandler(
        new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::beginSelectedHighlight));
    surroundButton->closed.setHandler(
        new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::endSelectedHighlight));
    surroundButton->hintText.assign(kSurroundHelp);
    showForSurroundOnly(surroundButton);

    placementLabel = b.addLabel(542, 432, 88, slope->height.get());
    placementLabel->anchors.assign(kTopRight);
    placementLabel->alignment.assign(gui::AlignCentre);
    placementLabel->layout.assign(gui::Layout::Centre);
    placementLabel->setTextColour(gui::Color(200, 200, 200, 128));
    placementLabel->hitThreshold.assign(255);
    showForSurroundOnly(placementLabel);

    auto* split = new gui::Button(ui, animator, barButtonStyle);
    b.placeButton(split, 576, 438, 24);
    split->anchors.assign(kTopRight);
    split->loadIconBitmaps("IconScissors.png", "");
    split->textAlpha.assign(128);
    split->hintText.assign(kSplitHelp);
    wireClick(this, split);
    showForStereoOnly(split);
    bandSlots[SplitButtonSlot] = split;

    gui::Image* mono = b.addImage(544, 410, "MonoLabel.png");
    mono->anchors.assign(kTopRight);
    // The list owns the delegate, while the delegate is handed a plain pointer to the label. The
    // condition is a channel count equal to 1.
    channelLayoutDelegates.push_back(
        std::make_unique<NumChannelsControlDelegate>(this, 1, NumChannelsControlDelegate::Equal, mono));

    const char* const stepIcons[2] = {"IconPreviousSmall.png", "IconNextSmall.png"};
    // Steps at 549 and 577. The loop index is added to PreviousBandButtonSlot, so the slot for the
    // next button must follow directly.
    for (int32_t i = 0; i < 2; ++i) {
        auto* step = new gui::Button(ui, animator);
        b.add(step, 549 + 28 * float(i), 379);
        step->hitThreshold.assign(ControlBuilder::kButtonHitThreshold);
        step->anchors.assign(kTopRight);
        step->setSize(16, 16);
        step->opacity.assign(192);
        step->textAlpha.assign(64);
        step->loadIconBitmaps(stepIcons[i], "");
        step->hintText.assign(kStepHelp);
        wireClick(this, step);
        bandSlots[std::size_t(PreviousBandButtonSlot + i)] = step;
    }

    // Sits between the step buttons: 14 wide from 563, it ends at 577, where the next button
    // begins. Its height is read from the previous button's slot, so the loop above has to run
    // first.
    gui::Label* number = b.addLabel(563, 379, 14, bandSlots[PreviousBandButtonSlot]->height.get());
    number->anchors.assign(kTopRight);
    number->alignment.assign(gui::AlignCentre);
    number->layout.assign(gui::Layout::Centre);
    if (gui::Text* t = number->text(0)) t->bold.assign(true);
    number->setTextColour(gui::Color(100, 100, 100, 255));
    bandSlots[BandNumberLabelSlot] = number;

    gui::ToggleButton* gainQ = b.addToggleButtonFromImages(452, 380, "", "ButtonGainQActive.png", "ButtonGainQDown.png",
                                                           "ButtonGainQOff.png", "ButtonGainQOn.png");
    gainQ->anchors.assign(kTopRight);
    gainQ->overlayAlignment.assign(gui::AlignCentre);
    gainQ->overlayAlpha.assign(140);
    gainQ->onOverlayAlpha.assign(255);
    gainQ->overlayStyle.assign(gui::ButtonLookProperties::OverlayNatural);
    // Gain-Q interaction is a plugin setting and not a band parameter, so the button takes its
    // first state from there. bandPanelClicked writes later changes back.
    gainQ->on.assign(plugin.tarnSettings()->gainQInteraction.value);
    gainQ->hintText.assign(kGainQHelp);
    wireClick(this, gainQ);
    bandSlots[GainQButtonSlot] = gainQ;

    // Kept in a member of its own and not in a slot, so the loops at the end do not touch it.
    label0dB = b.addImage(400, 358, "Label0dB.png");

    // ---- the manual dynamics section
    b.setParent(thresholdSection);
    // Reachable both by name and by slot; replacing the image means updating both.
    dynamicsSectionBackground = b.addImage(435, 435, "DynamicSectionBackground.png");
    bandSlots[DynamicsBackgroundSlot] = dynamicsSectionBackground;
    spectralDensityLabels = b.addImage(497, 383, "SliderSpectralDensityLabels.png");

    // Has no slot either: it shows a level and has no parameter to bind. The threshold slider is
    // laid over it.
    bandLevelMeter = new gui::LevelMeterDisplay(ui, animator);
    b.add(bandLevelMeter, 469, 357);
    bandLevelMeter->levelDomain.assign(gui::LevelDisplay::ScaleDomain);
    bandLevelMeter->useMeterTaper();
    bandLevelMeter->barCache()->loadResource("ThresholdLevelMeter.png");
    bandLevelMeter->origin.assign(7);
    bandLevelMeter->segmentLength.assign(1);
    bandLevelMeter->pixelsPerUnit.assign(gui::LevelDisplay::thresholdMeterScale());

    auto* threshold = new ThresholdSlider(this);
    b.addStyled(threshold, 460, 355);
    // Spans 460 to 486 across and starts 2 above the meter at 469, 357, so the handle moves along
    // the meter's scale.
    threshold->setSize(26, 116);
    attachValueControl(threshold);
    bandSlots[ThresholdSliderSlot] = threshold;

    bandSlots[SpectralDensitySwitchSlot] = b.addSwitch(497, 393, spectralDensityTintedStyle);

    // Yields null if style 8 is missing or is not an arc style. Both time knobs share the one
    // style object.
    auto* timeStyle = dynamic_cast<gui::ArcKnob::ArcStyle*>(knobStyleAt(8));
    bandSlots[AttackKnobSlot] = b.addArcKnobCentred(510, timeStyle, "IconAttack.png");
    bandSlots[ReleaseKnobSlot] = b.addArcKnobCentred(555, timeStyle, "IconRelease.png");

    // Table row for a small icon toggle. The slot is stored in each row, so the rows can be
    // reordered freely, unlike tables that are matched by position.
    struct IconToggle {
        int32_t slot;
        float x, y;
        const char* off;
        const char* on;
        // Passed on to the toggle as it is; the spectral tilt button is the one row where it is
        // false.
        bool momentary;
    };
    static const IconToggle kToggles[3] = {
        {ExternalSideChainButtonSlot, 495, 353, "IconSideChain.png", "IconSideChainOn.png", true},
        {AuditionButtonSlot, 523, 355, "IconAudition.png", "IconAuditionOn.png", true},
        {SpectralTiltButtonSlot, 554, 357, "IconSpectralTilt.png", "IconSpectralTiltOn.png", false},
    };
    for (const IconToggle& t : kToggles) {
        gui::ToggleButton* toggle = b.addToggleButton(t.x, t.y, buttonStyleAt(1));
        toggle->loadOverlayBitmaps(t.off, t.on);
        toggle->momentary.assign(t.momentary);
        bandSlots[std::size_t(t.slot)] = toggle;
    }

    gui::ImageSelectButton* filtering =
        b.addImageSelectButton(497, 384, buttonStyleAt(12), &plugin.bands[0].sideChainFiltering);
    filtering->orientation.assign(gui::Orientation::Vertical);
    filtering->loadLabelImage("SidechainFilteringMenuBackground.png");
    // The same picture strip is given for the normal and the active state, so the two look alike;
    // the 2 goes with the number of pictures in it.
    filtering->loadImages("SideChainItems.png", "SideChainItems.png", 2, "", "");
    filtering->menuMargins.assign(gui::Rect(0, 0, 0, 0));
    filtering->inactiveAlpha.assign(160);
    filtering->separatorColor.assign(gui::Color(0, 0, 0, 0));
    filtering->menuCellHeight.assign(22);
    filtering->menuOffset.assign(gui::Point(0, -63));
    bandSlots[SideChainFilteringButtonSlot] = filtering;

    // ---- the strip highlights the selected bands while the pointer is on it
    bandControls->mouseEnteredEvent.setHandler(
        new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::beginSelectedHighlight));
    bandControls->mouseExitedEvent.setHandler(
        new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::endSelectedHighlight));

    // Runs after the whole panel is built because it overrides thresholds assigned earlier, such
    // as the one from buttonWithOwnImages. Slots that hold no control are skipped. A special
    // threshold for one slotted control would have to be set after this loop.
    for (int32_t slot = 0; slot <= ManualThresholdButtonSlot; ++slot)
        if (gui::Control* c = bandSlots[std::size_t(slot)]) c->hitThreshold.assign(kSlotHitThreshold);

    // The slot number also selects the band parameter, so the order of the slots up to
    // SpectralTiltButtonSlot has to match what bandParameter expects. Inserting a slot in the
    // middle would shift the bindings behind it.
    for (int32_t slot = 0; slot <= SpectralTiltButtonSlot; ++slot)
        bindControl(bandParameter(0, slot), bandValueControl(slot));
    // Goes further than the binding loop: the step and delete buttons have no band parameter but
    // are registered too, under the names from kStepNames.
    for (int32_t slot = 0; slot <= DeleteDynamicsButtonSlot; ++slot)
        midiControls->registerControl(bandValueControl(slot), activeBandControlName(slot));
}

// Gives null for a number out of range, for an empty slot and for a control of another kind, since
// the cast passes null through and rejects other types.
gui::ValueControl* TarnInterface::bandValueControl(int32_t slot) const {
    if (slot < 0 || slot > ManualThresholdButtonSlot) return nullptr;
    return dynamic_cast<gui::ValueControl*>(bandSlots[std::size_t(slot)]);
}

// Returns null instead of reading past the end: with 5 bitmaps, index 4 is the last that yields
// one. The list itself may be absent as well. The negative test stands before the conversion to an
// unsigned type.
gui::Bitmap* TarnInterface::sharedBitmapAt(int32_t index) const {
    const gui::BitmapResourceList* list = ui->bitmapList;
    if (!list || index < 0 || std::size_t(index) >= list->bitmaps.size()) return nullptr;
    return list->bitmaps[std::size_t(index)];
}

// Null for an index without a style, like sharedBitmapAt; knobStyleAt follows the same rule for
// knobs.
gui::Button::Style* TarnInterface::buttonStyleAt(int32_t index) const {
    return index >= 0 && std::size_t(index) < buttonStyles.size() ? buttonStyles[std::size_t(index)] : nullptr;
}

gui::Knob::Style* TarnInterface::knobStyleAt(int32_t index) const {
    return index >= 0 && std::size_t(index) < knobStyles.size() ? knobStyles[std::size_t(index)] : nullptr;
}

// Forgets the pointer and deletes nothing; the signature is that of an event handler.
void TarnInterface::clearBandPanelMove(void*) { bandPanelMove = nullptr; }

// Slots from PreviousBandButtonSlot on use the fixed names, the earlier ones derive theirs from
// the first band's parameter, and other numbers give an empty string. "Band 1 Frequency" loses its
// first 7 characters and becomes "Active Band Frequency". The cut is right for a one-digit band
// number, which is why band index 0 is used. A name of 7 characters or fewer is kept whole.
std::string TarnInterface::activeBandControlName(int32_t slot) {
    if (slot < 0 || slot > DeleteDynamicsButtonSlot) return std::string();
    if (slot >= PreviousBandButtonSlot) return kStepNames[slot - PreviousBandButtonSlot];
    const std::string& name = bandParameter(0, slot)->name;
    return "Active Band " + (name.size() > kBandPrefixLength ? name.substr(kBandPrefixLength) : name);
}

// The knobs adjust the display's automatic range as a drag in the display does.
void TarnInterface::rangeKnobEditBegan(void*) {
    // Drops ranges left from an earlier drag and notes the range shown at this moment, so the
    // automatic adjustment starts from the present display. It must run before the first value
    // change of the drag.
    controller->rangeStack.clear();
    controller->rangeAtPress = controller->animatedRange;
}

// Runs on each change of either knob and fits the display range to the largest gain among the
// selected bands, not just that of the band whose knob moves.
void TarnInterface::rangeKnobValueChanged(void*) {
    controller->autoAdjustDisplayRange(controller->maxSelectedBandGain(0, 3));
}

// The stack belongs to one drag; clearing it here keeps its entries from affecting the next.
void TarnInterface::rangeKnobEditEnded(void*) { controller->rangeStack.clear(); }

void TarnInterface::setAutoThresholdForSelected(int32_t button) {
    // With nothing selected, no parameter changes and no empty undo step is recorded.
    if (bandSelectionCount() == 0) return;
    // The argument is the slot of the clicked button, not a mode: ManualThresholdButtonSlot turns
    // automatic mode on with 1, and other values turn it off with 0.
    const float automatic = button == ManualThresholdButtonSlot ? 1.0f : 0.0f;
    for (int32_t band = 0; band < TarnParameters::kBandCount; ++band)
        if (controller->bands[std::size_t(band)]->selected.value)
            sendGesture(ControlChangeManager::Set, tarnPlugin->bands[band].dynamicsAuto.index, automatic);
    // One snapshot after the loop lets a single undo restore the whole selection. The index is -1
    // because the step does not belong to one parameter.
    pushUndoSnapshot(-1);
}

// Returns true if the sender was one of this panel's buttons and false otherwise, so a caller can
// try other handlers. The comparison is by pointer, so a button must be in its slot to be
// recognised here; a new button needs both wireClick and a branch below.
bool TarnInterface::bandPanelClicked(void* sender) {
    auto is = [&](int32_t slot) { return sender == bandSlots[std::size_t(slot)]; };
    if (is(DeleteButtonSlot)) {
        controller->deleteSelectedBands(0);
    } else if (is(PreviousBandButtonSlot) || is(NextBandButtonSlot)) {
        // The argument is the direction: true for the next band, false for the previous one.
        controller->selectAdjacentBand(is(NextBandButtonSlot));
    } else if (is(SplitButtonSlot)) {
        controller->splitSelectedBands();
    } else if (is(GainQButtonSlot)) {
        Property<bool>& setting = tarnPlugin->tarnSettings()->gainQInteraction;
        // Flips the stored setting first and then copies it to the controller, so the two hold the
        // same value after the click.
        setting.assign(!setting.value);
        controller->gainQInteraction.assign(setting.value);
    } else if (is(AutoThresholdButtonSlot) || is(ManualThresholdButtonSlot)) {
        // Passes on which of the two buttons it was, because setAutoThresholdForSelected derives
        // the new mode from the slot.
        setAutoThresholdForSelected(is(AutoThresholdButtonSlot) ? AutoThresholdButtonSlot : ManualThresholdButtonSlot);
    } else if (is(DeleteDynamicsButtonSlot)) {
        controller->toggleDynamicsOfSelection(0);
    } else {
        return false;
    }
    return true;
}
