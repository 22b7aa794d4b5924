/*
 * Shows the values of one EQ band as a small card of live controls beside the band's handle.
 * Showing a band binds its six parameters to the controls and links those of the other selected
 * bands to them, after first releasing the earlier bindings. Text updates then write into the base
 * class's text parts, copy those texts to the buttons and lay each button over its part. Edits go
 * back through the change manager, which also drives the display range during gain drags. The
 * background is drawn from a plain card image plus a coloured pointer strip, which is cached and
 * rebuilt when its inputs are found changed.
 */
#include "eq-display/product/tarn_value_display.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/solo_button.h"
#include "eq-display/controls/slope_button.h"
#include "engine/band_mappings.h"
#include "framework/generic_plugin.h"
#include "framework/plugin_parameter.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/text.h"
#include "gui/user_interface.h"
#include "gui/widgets/float_value_button.h"
#include "gui/widgets/image_select_button.h"
#include "gui/widgets/rollover_value_control.h"
#include "gui/widgets/toggle_button.h"
#include "plugin-ui/control_builder.h"
#include "plugin-ui/generic_plugin_interface.h"

using Curve = EQController::Curve;
using ReadOut = TarnController::TarnParameterValueDisplay;

const char* const ReadOut::kDeleteHelp =
    "The Delete button removes the selected EQ bands.\n\nTip: If you have accidentally deleted some bands, you can "
    "easily restore them using the Undo button at the top of the plug-in interface.";
const char* const ReadOut::kMenuHelp =
    "The drop-down button in the EQ parameter value display shows a menu with options to change various parameters "
    "for the selected EQ bands. It also lets you copy and paste bands, invert the gain, enable dynamics, delete or "
    "split the selected bands.";
const char* const ReadOut::kSoloHelp =
    "The Solo button lets you audition the part of the spectrum that will be affected by the EQ band. In case of Low "
    "Cut or High Cut filters, this lets you listen to the part of audio which is being cut off.\n\nTip: While holding "
    "the solo button, drag up and down to change the gain of the solo signal.";
const char* const ReadOut::kSlopeHelp =
    "The Slope button sets the steepness of the current filter, possibly ranging from 0 dB/octave to 96 dB/octave, "
    "and can be set to any fractional slope value in between. Low Cut and High Cut filters also offer a 'Brickwall' "
    "slope, which is extremely steep, while still minimizing phase distortion.\n\nBy default, the slope changes "
    "between fixed values, but if you hold the Ctrl modifier key while dragging or using the mouse wheel, you can set "
    "the slope to any fractional value.";

namespace {

// Shape codes of the filter prototypes that the slope range depends on.
constexpr int32_t kHighCutCode = 0;
constexpr int32_t kLowCutCode = 3;
constexpr int32_t kBandPassCode = 8;

// The band slot that each control edits, in the order of ReadOut::controls().
constexpr int32_t kControlSlots[ReadOut::kBoundControlCount] = {
    Curve::FrequencySlot, Curve::GainSlot, Curve::QSlot, Curve::EnabledSlot, Curve::ShapeSlot, Curve::SlopeSlot};

// Where the shared list holds the slope popup's images, -1 when it does not.
int32_t slopeImagesStart() {
    // The match is by text, not by pointer, since equal literals need not share an address. A
    // match at i = 4 gives kFirstProductBitmap + 4, an index into the whole shared list rather
    // than into the product's own names.
    for (int32_t i = 0; i < TarnController::kProductBitmapCount; ++i)
        if (std::string(TarnController::kProductBitmaps[i]) == ReadOut::kSlopeMenuImage)
            return TarnController::kFirstProductBitmap + i;
    return -1;
}

} // namespace

// ------------------------------------------------------------------ manager

ReadOut::DisplayControlChangeManager::DisplayControlChangeManager(GenericPlugin* plugin, ReadOut* d)
    : ControlChangeManager(plugin), display(d) {}

ReadOut::DisplayControlChangeManager::~DisplayControlChangeManager() { clearChannelLayoutDelegates(); }

// Wraps the base edit with the controller's bookkeeping. A gain edit records the display range at
// Begin, lets the range adapt on each Set and clears the range stack at End. An End of whichever
// control finishes the controller's edit.
void ReadOut::DisplayControlChangeManager::edit(gui::ValueControl* control, int32_t phase, int32_t delta) {
    gui::FloatValueButton* frequency = display->valueButtons[FrequencyButton];
    if (control && control == display->noteButton) {
        // The note button stands in for the frequency button.
        frequency->setNormalised(control->position(control->value.value));
        // The note button is never passed to bindControl, only the frequency button is. Its
        // position is copied over first and the edit then continues as a frequency edit, so linked
        // bands follow in the same way.
        control = frequency;
    }
    EQController* owner = display->owner;
    const bool gain = control == display->valueButtons[GainButton];
    if (gain && phase == Begin) {
        owner->rangeStack.clear();
        owner->rangeAtPress = owner->animatedRange;
    }
    ControlChangeManager::edit(control, phase, delta);
    // Follows the base edit, so the range is fitted after the change has been handled. It looks at
    // the largest gain among the selected bands, not just at the one being dragged.
    if (gain && phase == Set)
        owner->autoAdjustDisplayRange(owner->maxSelectedBandGain(owner->resultCurveForChannel(0), 3));
    if (phase == End) {
        if (gain) owner->rangeStack.clear();
        owner->editFinished();
    }
}

// ------------------------------------------------------------ construction

ReadOut::TarnParameterValueDisplay(TarnController* o)
    : EQParameterValueDisplay(o),
      tarnOwner(o),
      pointerImage(o->sharedBitmap(kPointerImage)),
      backgroundAbove(o->sharedBitmap(kBackgroundAboveImage)),
      backgroundBelow(o->sharedBitmap(kBackgroundBelowImage)) {
    GenericPluginInterfaceBase* interface = o->context;
    // Owned by the read-out, like the four work bitmaps below, and deleted in the destructor. The
    // pointer and background images come from the controller's shared list and are not deleted
    // here.
    manager = new DisplayControlChangeManager(interface->plugin, this);
    gui::DeviceBacking* backing = &userInterface->deviceBacking;
    flippedPointer = new gui::Bitmap(backing);
    composed = new gui::Bitmap(backing);
    colouredPointer = new gui::Bitmap(backing);
    work = new gui::Bitmap(backing);

    // The controls are placed in the read-out's own coordinates.
    ControlBuilder builder(interface);
    builder.setParent(this);
    builder.offset = gui::Point(0.0f, 0.0f);
    // A negative coordinate counts from the far edge: with a width of 200, -20 becomes 180, while
    // 20 stays 20. The result is only right for the present size, so controls placed this way also
    // get a right or bottom anchor.
    const auto fromRight = [this](float x) { return x < 0.0f ? width.get() + x : x; };
    const auto fromBottom = [this](float y) { return y < 0.0f ? height.get() + y : y; };

    enableSwitch = builder.addToggleButton(kSwitchX, kSwitchY, nullptr);
    const char* const switchImages[2] = {kSwitchOffImage, kSwitchOnImage};
    styleFromShared(enableSwitch, switchImages, 2, gui::Button::Style::SlotOverlayOff);
    enableSwitch->setSize(kSwitchWidth, enableSwitch->height.get());

    shapeSelector = new gui::ImageSelectButton(userInterface, animator);
    // One square icon per shape, side by side.
    shapeSelector->orientation.assign(gui::Orientation::Horizontal);
    shapeSelector->setImages(o->sharedBitmap(kShapeIconsImage), o->sharedBitmap(kShapeIconsHoverImage), kShapeCount,
                             nullptr, nullptr);
    shapeSelector->setLabelImage(o->sharedBitmap(kShapeLabelImage));
    // The selector's range and contents come from the first band's shape parameter. With no bands,
    // or no such parameter, it keeps its own defaults.
    if (!o->bands.empty())
        if (AbstractPluginParameter* shape = o->bands.front()->parameters[Curve::ShapeSlot]) {
            shapeSelector->minimum.assign(int32_t(shape->minimum()));
            shapeSelector->maximum.assign(int32_t(shape->maximum()));
            fillSelectButtonFromParameter(shapeSelector, shape);
        }
    shapeSelector->hitThreshold.assign(ControlBuilder::kButtonHitThreshold);
    builder.add(shapeSelector, kShapeX, fromBottom(kShapeY));
    // The height is that of one icon cell, at least 1. Resizing can only be done once the images
    // are set, and the top edge is then set again so that the selector stays at its bottom offset.
    shapeSelector->setSize(kShapeWidth, float(std::max(shapeSelector->cellHeight(), 1)));
    shapeSelector->setTop(fromBottom(kShapeY));
    shapeSelector->anchors.assign(gui::Control::AnchorLeft | gui::Control::AnchorBottom);

    // All value buttons start at the origin without a size of their own. updateTexts later shows
    // or hides them and lays them over the text parts, which is why margins and padding are zero:
    // the button's text has to fall where the part's text would be.
    for (int32_t i = 0; i < ValueButtonCount; ++i) {
        auto* b = new gui::FloatValueButton(userInterface, animator);
        builder.add(b, 0.0f, 0.0f);
        b->textAlpha.assign(kButtonOpacity);
        b->textColour.assign(gui::Color(255, 255, 255, 255));
        b->textAlignment.assign(gui::AlignLeft);
        b->margins.assign(gui::Rect(0.0f, 0.0f, 0.0f, 0.0f));
        b->textPadding.assign(0.0f);
        // A double click types a value in place.
        b->doubleClicksEnabled.assign(true);
        b->doubleClickedEvent.addHandler(
            new NotifyEvent::HandlerImpl0<ReadOut>(this, &ReadOut::valueButtonDoubleClicked));
        valueButtons[i] = b;
    }
    valueButtons[FrequencyButton]->orientation.assign(gui::Orientation::Horizontal);
    valueButtons[NoteButton]->orientation.assign(gui::Orientation::Horizontal);
    noteButton = valueButtons[NoteButton];

    slopeButton = new SlopeButton(interface, SlopeButton::ValueReadoutKind, slopeImagesStart(), nullptr);
    builder.add(slopeButton, 0.0f, 0.0f);
    slopeButton->textAlpha.assign(kButtonOpacity);
    slopeButton->textColour.assign(gui::Color(255, 255, 255, 255));
    slopeButton->textAlignment.assign(gui::AlignLeft);
    slopeButton->doubleClicksEnabled.assign(true);
    slopeButton->doubleClickedEvent.addHandler(
        new NotifyEvent::HandlerImpl0<ReadOut>(this, &ReadOut::slopeButtonDoubleClicked));

    deleteButton = builder.addButton(0.0f, 0.0f, nullptr);
    styleFromShared(deleteButton, kDeleteImages, 3, gui::Button::Style::SlotNormal);
    deleteButton->setPosition(gui::Point(fromRight(kDeleteX), kDeleteY));
    deleteButton->anchors.assign(gui::Control::AnchorTop | gui::Control::AnchorRight);
    deleteButton->hintText.assign(kDeleteHelp);
    deleteButton->clickedEvent.addHandler(new NotifyEvent::HandlerImpl0<ReadOut>(this, &ReadOut::deleteClicked));

    menuButton = builder.addButton(0.0f, 0.0f, nullptr);
    const char* const menuImages[2] = {kMenuImage, kMenuImage};
    styleFromShared(menuButton, menuImages, 2, gui::Button::Style::SlotOverlayOff);
    menuButton->setPosition(gui::Point(fromRight(kMenuX), fromBottom(kMenuY)));
    menuButton->anchors.assign(gui::Control::AnchorRight | gui::Control::AnchorBottom);
    menuButton->popupMenu = o->bandMenu();
    menuButton->hintText.assign(kMenuHelp);

    auto* solo = new SoloButton(this, animator);
    solo->hitThreshold.assign(ControlBuilder::kButtonHitThreshold);
    builder.add(solo, kSoloX, kSoloY);
    styleFromShared(solo, kSoloImages, 3, gui::Button::Style::SlotNormal);
    solo->hintText.assign(kSoloHelp);
    soloButton = solo;
    soloButtonOffset = kSoloOffset;

    // The texts are drawn by the buttons laid over the parts.
    setTextColour(gui::Color());
    // Not owned: the holder only points at the shared image.
    if (backgroundAbove) {
        background.release();
        background.bitmap = backgroundAbove;
    }
    // The card's border: text keeps this far from the background's edges.
    backgroundGap.assign(kFrameWidth);
    alignment.assign(gui::AlignRight);
    leftMargin.assign(kLeftMargin);
    rightMargin.assign(kRightMargin);
    if (gui::Text* t = modifierLabel->text(0)) t->color.assign(gui::Color::fromWord(kModifierLabelColour));
    // Has to come after the enable switch and delete button are made and styled, because the
    // minimum height is worked out from their heights.
    applyScaleLayout();
    rebuildFlippedPointer();
}

ReadOut::~TarnParameterValueDisplay() {
    // Comes first because it needs the manager and the controls, and reads the band through the
    // owner. The owner and its bands must therefore still exist when the read-out is destroyed.
    unbindControls();
    delete flippedPointer;
    delete composed;
    delete colouredPointer;
    delete work;
    delete manager;
}

// ------------------------------------------------------------- properties

void ReadOut::propertyChanged(AbstractProperty* property) {
    EQParameterValueDisplay::propertyChanged(property);
    // The strip is composed from either the upright or the flipped pointer, so a change of
    // direction makes the cached one useless. Being given a parent is handled like a scale change,
    // since the margins and the flipped image depend on the scale.
    if (property == &pointerDirection) {
        composedValid = false;
        invalidate();
    } else if (property == &parent && parent.get()) {
        backingScaleChanged();
    }
}

int32_t ReadOut::alphaAt(gui::Point p) {
    // Only the card inside the shadow counts as opaque. The left and top edges belong to it, the
    // right and bottom edges do not.
    const gui::Rect r(kShadowInset, kShadowInset, width.get() - kShadowInset, height.get() - kShadowInset);
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom ? 255 : 0;
}

void ReadOut::backingScaleChanged() {
    EQParameterValueDisplay::backingScaleChanged();
    composedValid = false;
    applyScaleLayout();
    rebuildFlippedPointer();
}

void ReadOut::applyScaleLayout() {
    // Text metrics round differently on dense screens.
    const bool dense = userInterface->deviceBacking.scale() > 1.4f;
    topMargin.assign(dense ? -1.0f : 1.0f);
    partSpacing.assign(1.0f);
    bottomMargin.assign(dense ? -1.0f : 2.0f);
    // Tall enough that the corner controls never overlap, whatever the text
    // size (the minimum counts the text area inside the gap and margins).
    if (!enableSwitch || !deleteButton) return;
    // Height each side needs for its upper control to end where its lower one starts. With a
    // switch at y 6, 20 high, and a selector at -30 from the bottom, that is 6 + 20 + 30 = 56.
    const float left = kSwitchY + enableSwitch->height.get() - kShapeY;
    const float right = kDeleteY + deleteButton->height.get() - kMenuY;
    // Frame and margins are taken off because the minimum applies to the text area alone. The
    // margins add up to -2 on dense screens and 3 otherwise, so the minimum is 5 larger there and
    // the whole card needs the same height on both.
    minimumHeight.assign(std::max(left, right) - 2.0f * kFrameWidth - topMargin.value - bottomMargin.value);
}

void ReadOut::rebuildFlippedPointer() {
    if (!pointerImage || !gui::hasPixels(pointerImage)) return;
    flippedPointer->copyFlipped(*pointerImage, 2);
}

void ReadOut::styleFromShared(gui::Button* button, const char* const* names, int32_t count, int32_t firstSlot) {
    gui::Button::Style* style = button->currentStyle();
    // Images fill consecutive style slots from firstSlot on. The style's size is read only after
    // they are set, because it is derived from them.
    for (int32_t i = 0; i < count; ++i) style->setSlotBitmap(firstSlot + i, tarnOwner->sharedBitmap(names[i]));
    style->updateSizeFromBitmaps();
    button->setSize(style->width.value, style->height.value);
}

void ReadOut::editEnded() {
    EQParameterValueDisplay::editEnded();
    // The slope popup belongs to the edit, so it must not stay open once the edit has ended.
    if (SlopeButton::Selector* s = slopeButton->selector())
        if (s->isOpen()) s->close();
}

// -------------------------------------------------------------- band shown

Curve* ReadOut::bandToBind(Curve* shown) const {
    // An unselected band is edited by itself. For a selected one the controls bind to the
    // controller's current band, which may differ from the band the card points at; an index out
    // of range falls back to the shown band.
    if (!shown->selected.value) return shown;
    const int32_t c = owner->currentBand.value;
    return c >= 0 && c < int32_t(owner->bands.size()) ? owner->bands[std::size_t(c)] : shown;
}

// The index follows kControlSlots, so the two orders must be changed together: 0 is frequency, 3
// the enable switch, and 5, the default case, the slope.
gui::ValueControl* ReadOut::boundControl(int32_t i) const {
    switch (i) {
        case 0:
            return valueButtons[FrequencyButton];
        case 1:
            return valueButtons[GainButton];
        case 2:
            return valueButtons[QButton];
        case 3:
            return enableSwitch;
        case 4:
            return shapeSelector;
        default:
            return slopeButton;
    }
}

void ReadOut::unbindControls() {
    // The band is remembered by index, so the list may have become shorter since. Without a band
    // there are no parameters to look up, and only the index is reset.
    if (boundBand < 0 || boundBand >= int32_t(owner->bands.size())) {
        boundBand = -1;
        return;
    }
    Curve* band = owner->bands[std::size_t(boundBand)];
    for (int32_t i = 0; i < kBoundControlCount; ++i)
        if (AbstractPluginParameter* p = band->parameters[std::size_t(kControlSlots[i])])
            manager->bindControl(p, nullptr);
    noteButton->listener = nullptr;
    boundBand = -1;
}

void ReadOut::showBand(Curve* curve) {
    // A running text entry keeps the parts and bindings it edits.
    if (isEditing()) return;
    EQParameterValueDisplay::showBand(curve);
    widestWidth = 0.0f;
    // Must run before boundBand changes below, as it finds the old band's parameters through that
    // index. widestWidth is reset just before, so the new band can start with a narrower card.
    unbindControls();

    Curve* band = bandToBind(curve);
    for (int32_t i = 0; i < kBoundControlCount; ++i)
        manager->bindControl(band->parameters[std::size_t(kControlSlots[i])], boundControl(i));
    // The note button is a second view of the frequency. It gets the parameter's settings and the
    // manager as listener but no binding, and the manager's edit turns its changes into frequency
    // edits.
    if (AbstractPluginParameter* f = band->parameters[Curve::FrequencySlot]) {
        initValueControlFromParameter(noteButton, f);
        noteButton->listener = manager;
    }
    boundBand = band->bandIndex;
    if (curve->selected.value) {
        // Each other selected band that is in use follows the bound one. If the shown band is not
        // the current band, it is linked here as well. Gain uses a relative link and the five
        // other slots a step link.
        for (Curve* other : owner->bands) {
            if (other == band || !other->selected.value || other->enableState() == Curve::Unused) continue;
            for (int32_t i = 0; i < kBoundControlCount; ++i) {
                const int32_t slot = kControlSlots[i];
                const int32_t mode =
                    slot == Curve::GainSlot ? ControlChangeManager::RelativeLink : ControlChangeManager::StepsLink;
                manager->linkParameter(other->parameters[std::size_t(slot)], boundControl(i), mode);
            }
        }
    }
    slopeButton->hintText.assign(kSlopeHelp);

    // Dragging a value button moves the gain as fast as dragging the band.
    const float range = owner->animatedRange;
    // With a range of 12 dB and a half height of 240 pixels, one dB is 20 pixels and the span is
    // 20 times kGainDragSpan. A range of zero gives a span of zero, which skips the scaling below
    // and avoids a division by zero.
    const float pixelsPerDb = range > 0.0f ? owner->gainPlotHalfHeight() / range : 0.0f;
    const float span = kGainDragSpan * pixelsPerDb;
    if (span > 0.0f) {
        const auto scale = [span](gui::FloatValueButton* b) {
            b->dragHelper().rangePixels.assign(span);
            b->dragHelper().wheelFactor.assign(kWheelPixels / span);
        };
        // Cut bands get the same drag scaling on the Q button instead, so both buttons follow the
        // zoom of the display.
        if (curve->hasGain()) scale(valueButtons[GainButton]);
        if (curve->isCut()) scale(valueButtons[QButton]);
    }

    if (!curve->hasGain()) {
        ControlChangeManager* source = owner->context;
        if (!curve->showsQAsHeight() && curve->parameters[Curve::QSlot])
            showParameter(owner, curve->parameters[Curve::QSlot], source);
        showControl(owner, slopeButton, source);
    }
    positionModifierLabel();
    updateTexts(curve);
}

// The buttons hold copies of the part texts, so each value change in the base has to be followed
// by a full text update or they would go on showing the old value.
void ReadOut::showSentValue(int32_t index, float value) {
    EQParameterValueDisplay::showSentValue(index, value);
    if (Curve* band = shownBand()) updateTexts(band);
}

void ReadOut::refreshValue(int32_t index) {
    EQParameterValueDisplay::refreshValue(index);
    if (Curve* band = shownBand()) updateTexts(band);
}

int32_t ReadOut::slopeRangeFirst(int32_t shape) {
    // The result is a typed slope number, not a parameter value. Shape 8 is caught here and gives
    // -1, so the range test below yields 1 only for 7, 9 and 10; the remaining shapes start at 0.
    if (shape == kHighCutCode || shape == kLowCutCode || shape == kBandPassCode) return -1;
    return shape >= 7 && shape <= 10 ? 1 : 0;
}

int32_t ReadOut::slopeRangeLast(int32_t shape) { return shape == kHighCutCode || shape == kLowCutCode ? 9 : 8; }

void ReadOut::updateTexts(Curve* curve) {
    EQParameterValueDisplay::updateTexts(curve);
    // The buttons show the texts; the parts only give them their places.
    setTextColour(gui::Color());
    manager->refreshControls(-1);

    const bool gain = curve->hasGain();
    AbstractPluginParameter* slope = curve->parameters[Curve::SlopeSlot];
    const bool slopeShown = slope && !gain;
    // The base writes the Q of a band whose Q it does not draw as a fixed
    // reference; the Q button edits the band's own Q.
    if (!gain && !curve->showsQAsHeight())
        if (AbstractPluginParameter* q = curve->parameters[Curve::QSlot]) {
            // Without gain the parts are frequency, the optional note, Q and slope. Q is thus part
            // 2 when the note is shown and part 1 otherwise.
            const int32_t qPart = showNote.value ? 2 : 1;
            if (gui::Text* t = text(qPart)) t->text.assign("Q: " + q->text(curve->copies[Curve::QSlot]));
        }
    slopeButton->visible.assign(slopeShown);
    if (slopeShown) {
        const std::string s = formatSlopeText(curve->slope());
        const int32_t shape = curve->shape();
        // The limits depend on the shape, so they are set anew with each update. Each typed limit
        // is turned into a parameter value and then into a normalised position, the unit the
        // button works in.
        slopeButton->minimumPosition.assign(
            slope->normalizedFromValue(slope->valueFromTyped(float(slopeRangeFirst(shape)))));
        slopeButton->maximumPosition.assign(
            slope->normalizedFromValue(slope->valueFromTyped(float(slopeRangeLast(shape)))));
        if (gui::Text* t = slopeButton->segment(0)) t->text.assign(s);
        // The slope is put in the last part: index 3 of 4 with the note, 2 of 3 without. The text
        // colour is set once more after the count changes, so that it also covers a part that has
        // just been added.
        partCount.assign(showNote.value ? 4 : 3);
        const int32_t last = partCount.value - 1;
        if (gui::Text* t = text(last)) t->text.assign(s);
        setTextColour(gui::Color());
        layoutOverPart(slopeButton, last, kSlopeButtonExtraWidth);
    }

    noteButton->visible.assign(showNote.value);
    valueButtons[GainButton]->visible.assign(gain);
    valueButtons[QButton]->visible.assign(true);
    int32_t part = 0;
    // Visible buttons take consecutive parts, so the visibility has to be settled first and the
    // button order must match the order of the parts. partOfButton gives the same mapping for a
    // single button.
    for (int32_t i = 0; i < ValueButtonCount; ++i) {
        gui::FloatValueButton* b = valueButtons[i];
        if (!b->visible.value) continue;
        if (gui::Text* source = text(part))
            if (gui::Text* t = b->segment(0)) t->text.assign(source->text.value);
        layoutOverPart(b, part, 0.0f);
        ++part;
    }
    gui::FloatValueButton* frequency = valueButtons[FrequencyButton];
    // Keeps the note button at the frequency's position, so that a drag on it starts from the
    // current value.
    noteButton->setNormalised(frequency->position(frequency->value.value));
}

void ReadOut::layoutOverPart(gui::Control* control, int32_t part, float extraWidth) {
    const gui::Point origin = partOrigin(part);
    const gui::Point size = partSize(part);
    // The control keeps at least its present height and is centred on the part. A control 20 high
    // over a part 14 high at y 30 gets its top at 27. Repeated calls can raise the height but
    // never lower it.
    const float h = std::max(control->height.get(), size.y);
    control->setBounds(origin.x, origin.y + (size.y - h) * 0.5f, size.x + extraWidth, h);
}

// ---------------------------------------------------------------- pointer

int32_t ReadOut::partOfButton(int32_t button) const {
    const bool note = showNote.value;
    switch (button) {
        case FrequencyButton:
            return 0;
        case NoteButton:
            return 1;
        case GainButton:
            return note ? 2 : 1;
        default:
            // Q moves up one place when there is no gain part. This relies on the gain button's
            // visibility as last set by updateTexts.
            if (!valueButtons[GainButton]->visible.value) return note ? 2 : 1;
            return note ? 3 : 2;
    }
}

void ReadOut::valueButtonDoubleClicked(void* sender) {
    for (int32_t i = 0; i < ValueButtonCount; ++i)
        if (sender == valueButtons[i]) beginEdit(partOfButton(i));
}

// The slope button is only visible when updateTexts has put the slope in the last part, so the
// last index is the right one to edit.
void ReadOut::slopeButtonDoubleClicked(void*) { beginEdit(partCount.value - 1); }

void ReadOut::deleteClicked(void*) {
    const int32_t b = owner->valueDisplayBand;
    if (b < 0 || b >= int32_t(owner->bands.size())) return;
    Curve* band = owner->bands[std::size_t(b)];
    // An unselected band is removed alone and recorded as an edit step here. If the shown band is
    // selected, the whole selection goes.
    if (!band->selected.value) {
        band->setEnableState(Curve::Unused);
        owner->recordEditStep();
        return;
    }
    owner->deleteSelectedBands(0);
}

// ------------------------------------------------------------------- size

float ReadOut::preferredWidth() {
    float w = 0.0f;
    if (modifierLabel->visible.value) {
        const float first = std::max(minimumWidth.value, partSize(0).x);
        // The label stands beside part 2 and may reach into the right margin: that margin is
        // subtracted here and added back below. With a part of 50, a label of 40 and a right
        // margin of 5 this gives 83.
        const float beside = partSize(2).x + modifierLabel->width.get() - rightMargin.value - 2.0f;
        w = std::max(first, beside) + leftMargin.value + 2.0f * kFrameWidth + rightMargin.value;
    } else {
        float widest = 0.0f;
        // Limited to the parts that really exist, as partCount may exceed the capacity. The frame
        // is only added if a background or a visible frame is drawn.
        for (int32_t i = 0; i < std::min(partCount.value, partCapacity()); ++i)
            widest = std::max(widest, partSize(i).x);
        if (maximumWidth.value > 0.0f) widest = std::min(widest, maximumWidth.value);
        const bool framed = drawsBackground() || (frameColor.value.alpha != 0 && frameWidth.value > 0.0f);
        w = widest + (framed ? 2.0f * kFrameWidth : 0.0f) + leftMargin.value + rightMargin.value;
    }
    // The read-out does not shrink while it shows one band.
    widestWidth = std::max(widestWidth, w);
    return widestWidth;
}

// -------------------------------------------------------------- background

Curve* ReadOut::shownBand() const {
    const int32_t b = owner->valueDisplayBand;
    // Also while the read-out fades out after the controller let it go.
    if (entries.empty() || b < 0 || b >= int32_t(owner->bands.size())) return nullptr;
    return owner->bands[std::size_t(b)];
}

float ReadOut::pointerX(Curve* band) {
    // The handle's x in the read-out's coordinates.
    return band->handle.x + owner->rootOffset().x - rootOffset().x;
}

void ReadOut::composeBackground(gui::Color colour, bool atLeft, float w) {
    gui::Bitmap* source = pointerDirection.value == gui::Direction::BottomToTop ? pointerImage : flippedPointer;
    // The cache key is stored before the image check, so a missing pointer image does not cause a
    // new attempt at every draw. The empty bitmap then makes drawBackground stop early.
    composedValid = true;
    cachedColour = colour;
    cachedPointerAtLeft = atLeft;
    cachedWidth = w;
    if (!source || !gui::hasPixels(source)) {
        composed->setLogicalSize(0.0f, 0.0f);
        return;
    }
    colouredPointer->recolorFrom(*source, colour, 2, gui::Color(255, 255, 255, 255));
    const gui::Rect s = colouredPointer->logicalRect();
    const float h = s.height();
    composed->setLogicalSize(w, h);
    composed->clear();
    if (composed->pixelRect().isEmpty()) return;
    gui::Canvas* canvas = composed->canvas;
    canvas->origin.assign(gui::Point());
    canvas->opacity.assign(255);
    canvas->clip.assign(composed->logicalRect());
    // The strip: a cap at each end, the pointer piece in its middle and the
    // pieces between them stretched to the width.
    const float cap = kCapWidth, tip = kPointerWidth;
    const float tipLeft = (s.width() - tip) * 0.5f;
    const gui::Rect leftCap(0.0f, 0.0f, cap, h), rightCap(s.width() - cap, 0.0f, s.width(), h);
    const gui::Rect middle(cap, 0.0f, tipLeft, h), tipPiece(tipLeft, 0.0f, tipLeft + tip, h);
    Curve* band = shownBand();
    float x = atLeft ? 0.0f : (band ? pointerX(band) - tip * 0.5f : (w - tip) * 0.5f);
    // At the left edge the pointer replaces the left cap; elsewhere it stays between the caps.
    // With w 100, a cap of 6 and a tip of 14, a handle at 50 gives x = 43 and one at 3 gives 6.
    // The inner max keeps the upper bound from falling below the lower one on a very narrow card,
    // which std::clamp requires.
    x = atLeft ? 0.0f : std::clamp(x, cap, std::max(cap, w - cap - tip));
    work->setLogicalSize(tip, h);
    work->clear();
    // The pointer piece is cut out so that it can be drawn at its own size. Only the pieces beside
    // it stretch, both of them from the same part left of the tip.
    work->cropFrom(*colouredPointer, tipPiece, gui::Rect(0.0f, 0.0f, tip, h));
    if (!atLeft) canvas->drawStretched(colouredPointer, leftCap, gui::Rect(0.0f, 0.0f, cap, h), 255, 0.0f);
    const float leftEnd = atLeft ? 0.0f : cap;
    if (x > leftEnd) canvas->drawStretched(colouredPointer, middle, gui::Rect(leftEnd, 0.0f, x, h), 255, 0.0f);
    canvas->drawBitmap(work, gui::Rect(x, 0.0f, x + tip, h), gui::Point(0.0f, 0.0f), 255);
    if (w - cap > x + tip)
        canvas->drawStretched(colouredPointer, middle, gui::Rect(x + tip, 0.0f, w - cap, h), 255, 0.0f);
    canvas->drawStretched(colouredPointer, rightCap, gui::Rect(w - cap, 0.0f, w, h), 255, 0.0f);
}

void ReadOut::drawBackground(gui::Canvas* canvas) {
    Curve* band = shownBand();
    if (!band) return;
    const float w = width.get(), h = height.get();
    const bool above = pointerDirection.value == gui::Direction::BottomToTop;
    // A handle within one pixel of the read-out's left edge uses the layout with the pointer flush
    // left, for the card as well as for the strip.
    const bool atLeft = std::fabs(pointerX(band)) <= 1.0f;
    gui::Bitmap* plain = above ? backgroundAbove : backgroundBelow;
    if (plain && gui::hasPixels(plain)) {
        const gui::Rect s = plain->logicalRect();
        if (atLeft) {
            canvas->drawStretchedHalves(plain, gui::Rect(0.0f, 0.0f, w, h), 255, 0.0f, 0);
        } else {
            // Two pieces around the image's 14 px middle, which sits under the handle.
            const float tip = kPointerWidth;
            const float mid = (s.width() - tip) * 0.5f;
            // With a width of 200 and a tip of 14, a handle at 100 puts the middle piece at 93.
            // Near the edges it is held between 0 and 186, so the outer pieces can shrink to
            // nothing but never get a negative width.
            const float x = std::clamp(pointerX(band) - tip * 0.5f, 0.0f, std::max(0.0f, w - tip));
            canvas->drawStretched(plain, gui::Rect(0.0f, 0.0f, mid, s.height()), gui::Rect(0.0f, 0.0f, x, h), 255,
                                  0.0f);
            canvas->drawStretched(plain, gui::Rect(mid, 0.0f, mid + tip, s.height()), gui::Rect(x, 0.0f, x + tip, h),
                                  255, 0.0f);
            canvas->drawStretched(plain, gui::Rect(mid + tip, 0.0f, s.width(), s.height()),
                                  gui::Rect(x + tip, 0.0f, w, h), 255, 0.0f);
        }
    }
    const gui::Color colour = owner->bandColor(band);
    if (!composedValid || !(colour == cachedColour) || atLeft != cachedPointerAtLeft ||
        std::fabs(w - cachedWidth) > 0.01f)
        composeBackground(colour, atLeft, w);
    if (!gui::hasPixels(composed)) return;
    const float sh = composed->logicalRect().height();
    // The strip lies along the bottom edge for BottomToTop and along the top otherwise: a card 80
    // high with a strip of 20 draws it at y 60.
    const float y = above ? h - sh : 0.0f;
    // Dimming is applied while drawing and is not part of the cached strip, so the alpha alone
    // never calls for a new composition.
    const int32_t alpha = band->enableState() == Curve::Enabled ? 255 : kDisabledBandAlpha;
    canvas->drawBitmap(composed, gui::Rect(0.0f, y, w, y + sh), gui::Point(0.0f, 0.0f), alpha);
}
