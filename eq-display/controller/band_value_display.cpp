/*
 * Fills a value label beside an EQ band and turns presses on it into band edits. showBand lists
 * the parameters that needsRefresh later compares with the band's present shape, and updateTexts
 * writes the texts in the same order: frequency, optional note, gain, Q. parameterForPart depends
 * on that order to lead a pointer position back to a parameter. A press is kept in pressed and
 * pressPoint until mouseMoved hands it to the controller as a drag or mouseUp drops it. The
 * controller's valueDisplayBand names the band that pointer actions work on, so it is
 * range-checked before use.
 */
#include "eq-display/controller/band_value_display.h"

#include <algorithm>
#include <cmath>

#include "base/strings.h"
#include "eq-display/controller/band_curve.h"
#include "framework/plugin_parameter.h"
#include "gui/animation.h"
#include "gui/text.h"
#include "gui/user_interface.h"
#include "plugin-ui/generic_plugin_interface_base.h"

namespace {

EQController::Curve* shownBand(EQController* owner) {
    // The index may be negative or past the end of the list; callers then get null and must test
    // for it.
    const int32_t b = owner->valueDisplayBand;
    return b >= 0 && b < int32_t(owner->bands.size()) ? owner->bands[std::size_t(b)] : nullptr;
}

} // namespace

EQController::EQParameterValueDisplay::EQParameterValueDisplay(EQController* o)
    : ParameterValueDisplay(o->context),
      pointerDirection(this, gui::Direction::BottomToTop),
      showNote(this, false),
      owner(o) {
    modifierLabel = new gui::MultiLabel(userInterface, 1, animator);
    if (gui::Text* t = modifierLabel->text(0)) t->text.assign(userInterface->modifierName(gui::ModCtrl));
    // Stays hidden until positionModifierLabel finds a band with gain and at least two entries.
    modifierLabel->visible.assign(false);
    modifierLabel->opacity.assign(255);
    modifierLabel->alignment.assign(gui::Alignment(1));
    modifierLabel->autoSize.assign(false);
    const gui::Rect b = modifierLabel->bounds.value;
    modifierLabel->setBounds(b.left, b.top, kModifierLabelWidth, b.height());
    modifierLabel->parent.set(this);
    // The read-out keeps its presses: a drag on it goes on as a band drag.
    draggable.assign(true);
}

EQController::EQParameterValueDisplay::~EQParameterValueDisplay() {
    delete soloButton;
    delete modifierLabel;
}

// ---------------------------------------------------------------- contents

void EQController::EQParameterValueDisplay::showBand(EQController::Curve* curve) {
    // A running text entry keeps the parts it edits.
    if (isEditing()) return;
    // While the entry list is being rebuilt needsRefresh answers false, so a half-filled list
    // cannot ask for another rebuild.
    updating = true;
    // Starts over: a display still shown would otherwise append to the
    // previous band's entries.
    entries.clear();
    ControlChangeManager* source = owner->context;
    // Frequency, gain, Q must be added in the order that needsRefresh expects, because it compares
    // the lists entry by entry.
    showParameter(owner, curve->parameters[Curve::FrequencySlot], source);
    showNote.assign(owner->noteFrequencyLabels.value);
    const bool gain = curve->hasGain();
    if (gain && curve->parameters[Curve::GainSlot]) showParameter(owner, curve->parameters[Curve::GainSlot], source);
    if (curve->showsQAsHeight() && curve->parameters[Curve::QSlot])
        showParameter(owner, curve->parameters[Curve::QSlot], source);
    // Frequency and Q count as two parts, gain and note add one each: a band with gain and the
    // note shown gets 4. Q has a part even when it is not drawn as height and so has no entry,
    // which is why parts and entries can differ in number.
    const int32_t extra = (gain ? 1 : 0) + (showNote.value ? 1 : 0);
    partCount.assign(2 + extra);
    updating = false;
    positionModifierLabel();
}

bool EQController::EQParameterValueDisplay::needsRefresh(EQController::Curve* curve) {
    if (updating || !curve->parameters[Curve::QSlot] || !curve->parameters[Curve::GainSlot]) return false;
    std::vector<AbstractPluginParameter*> expected{curve->parameters[Curve::FrequencySlot]};
    if (curve->hasGain()) expected.push_back(curve->parameters[Curve::GainSlot]);
    if (curve->showsQAsHeight()) expected.push_back(curve->parameters[Curve::QSlot]);
    // Comparing the sizes first keeps entries[i] within range in the loop below.
    if (expected.size() != entries.size()) return true;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (entries[i].parameter != expected[i]) return true;
    return false;
}

void EQController::EQParameterValueDisplay::updateTexts(EQController::Curve* curve) {
    int32_t part = 0;
    auto write = [this, &part](const std::string& s) {
        // The counter advances even if the label has no such part, so that the texts after it keep
        // their places.
        if (gui::Text* t = text(part)) t->text.assign(s);
        ++part;
    };
    // The copy holds the frequency as log2 of Hz: 9.965784 means 1000 Hz, which the fallback
    // without a parameter recovers through exp2.
    const float log2Frequency = curve->copies[Curve::FrequencySlot];
    if (AbstractPluginParameter* f = curve->parameters[Curve::FrequencySlot])
        write(f->text(log2Frequency));
    else
        write(formatAdaptiveDecimals(float(std::exp2(double(log2Frequency)))) + " Hz");
    if (showNote.value) write(formatNoteAndCents(log2Frequency));
    if (curve->hasGain()) {
        if (AbstractPluginParameter* g = curve->parameters[Curve::GainSlot])
            write(g->text(curve->copies[Curve::GainSlot]));
        else
            write(formatDecibels(curve->copies[Curve::GainSlot], 2, 1) + " dB");
    }
    const bool qAsHeight = curve->showsQAsHeight();
    const int32_t qPart = part;
    if (AbstractPluginParameter* q = curve->parameters[Curve::QSlot])
        write("Q: " + q->text(qAsHeight ? curve->copies[Curve::QSlot] : q->valueFromTyped(1.0f)));
    else
        write("Q: " + formatNumber(curve->copies[Curve::QSlot], "%.3f"));

    const gui::Text* first = text(0);
    const gui::Color colour = first ? first->color.value : gui::Color();
    setTextColour(colour);
    // A Q that is not drawn as the band's height is only changed by a Ctrl-drag.
    if (!qAsHeight)
        if (gui::Text* t = text(qPart))
            if (const gui::Text* m = modifierLabel->text(0)) t->color.assign(m->color.value);
    positionModifierLabel();
    // A button that is held down keeps its own state; refreshing it in mid-press would overwrite
    // what the press shows.
    if (soloButton && !soloButton->isPressed()) {
        const bool lit = owner->soloActive && owner->soloedBand == curve->bandIndex;
        soloButton->on.assign(lit);
    }
}

float EQController::EQParameterValueDisplay::currentHeight() { return bounds.value.height(); }

AbstractPluginParameter* EQController::EQParameterValueDisplay::parameterForPart(int32_t part) {
    if (part < 0) return nullptr;
    // The note takes part 1 but has no entry of its own, so later parts move down by one: with the
    // note shown, parts 0, 1, 2, 3 lead to entries 0, 0, 1, 2.
    const int32_t entry = showNote.value && part > 0 ? part - 1 : part;
    const Entry* e = entryAt(entry);
    return e ? e->parameter : nullptr;
}

void EQController::EQParameterValueDisplay::parametersAt(gui::Point p, std::vector<int32_t>& indices) {
    if (AbstractPluginParameter* parameter = parameterForPart(partAt(p))) indices.push_back(parameter->index);
}

void EQController::EQParameterValueDisplay::positionModifierLabel() {
    Curve* band = shownBand(owner);
    const bool show = entries.size() >= 2 && band && band->hasGain();
    modifierLabel->visible.assign(show);
    const float labelWidth = modifierLabel->bounds.value.width();
    const float width = bounds.value.width();
    // This is the label's right edge, as its width is subtracted again in setBounds. With a
    // display width of 200, a label width of 39 and no solo button it is 161, and the label runs
    // from 122 to 161.
    float right = width - labelWidth;
    if (soloButton) right = width - ((labelWidth + soloButton->bounds.value.width()) * 0.5f + soloButtonOffset);
    // Lines up with the last part that has room: 4 parts with a capacity of 3 give index 2, and no
    // parts give 0.
    const int32_t last = std::max(0, std::min(partCount.value, partCapacity()) - 1);
    const float y = partOrigin(last).y;
    const float h = modifierLabel->bounds.value.height();
    modifierLabel->setBounds(right - labelWidth, y, labelWidth, h);
}

// ----------------------------------------------------------------- pointer

void EQController::EQParameterValueDisplay::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    // Double-click text entry is the base's, before the control's own handling.
    ParameterValueDisplay::mouseDown(button, p, flags);
    if (button != 0) return;
    if (!draggable.value) {
        // The nearest draggable ancestor takes over the press; if there is none, the press is
        // handled here as usual.
        for (gui::Control* c = parent.get(); c; c = c->parent.get())
            if (c->draggable.value) {
                gui::Control::handOverMouse(this, c, p, p, flags);
                return;
            }
    }
    const int32_t part = partAt(p);
    if ((flags & gui::ModDoubleClick) && part >= 0) {
        if (shownBand(owner)) {
            UpdatedObject::UpdateLock lock(owner);
            for (Curve* band : owner->bands) band->selected.assign(band->bandIndex == owner->valueDisplayBand);
            owner->currentBand.assign(owner->valueDisplayBand);
        }
        return;
    }
    if ((flags & gui::ModCtrl) && part >= 0) {
        if (AbstractPluginParameter* parameter = parameterForPart(part)) {
            currentManager()->propagateChange(ControlChangeManager::Set, parameter->index, parameter->defaultValue(),
                                              0);
            owner->editFinished();
        }
        // Returns even when the part has no parameter, so a Ctrl press on a part never arms the
        // band drag.
        return;
    }
    pressPoint = p;
    pressed = true;
}

void EQController::EQParameterValueDisplay::mouseMoved(gui::Point p, int32_t flags) {
    // Each axis is tested by itself: a move of (3, 3) is still a press, a move of (5, 0) becomes a
    // drag.
    if (pressed && (std::fabs(p.x - pressPoint.x) > kDragThreshold || std::fabs(p.y - pressPoint.y) > kDragThreshold)) {
        // Cleared first so that one press is handed over once; the hand-over passes the original
        // press point, so the drag also covers the distance moved so far.
        pressed = false;
        // Dragging the read-out drags the band.
        gui::Control::handOverMouse(this, owner, pressPoint, p, flags);
        return;
    }
    ParameterValueDisplay::mouseMoved(p, flags);
}

void EQController::EQParameterValueDisplay::mouseUp(int32_t button, gui::Point p, int32_t flags) {
    ParameterValueDisplay::mouseUp(button, p, flags);
    pressed = false;
}

void EQController::EQParameterValueDisplay::mouseEntered() {
    // The base stops the hide timer and fades in when something is shown,
    // and its label turns on the hover emphasis.
    ParameterValueDisplay::mouseEntered();
    if (Curve* band = shownBand(owner)) {
        owner->showValueDisplay(band->bandIndex);
        // Hovered, so that leaving the read-out clears the highlight again.
        owner->hoveredBand = band->bandIndex;
        band->highlighted.assign(true);
        owner->setHoveredResultCurve(band->findResultCurve());
    }
    owner->beginHover();
}

void EQController::EQParameterValueDisplay::mouseExited() {
    ParameterValueDisplay::mouseExited();
    // Works from hoveredBand, which mouseEntered set, and not from the band shown, because the
    // highlight to clear belongs to the hovered one.
    const int32_t hovered = owner->hoveredBand;
    if (hovered >= 0 && hovered < int32_t(owner->bands.size())) {
        owner->bands[std::size_t(hovered)]->highlighted.assign(false);
        owner->hoveredBand = -1;
        owner->hideValueDisplay();
    }
    // Runs whether or not a band was hovered, to pair with the unconditional beginHover in
    // mouseEntered.
    owner->endHover();
}

void EQController::EQParameterValueDisplay::resized() {
    ParameterValueDisplay::resized();
    updateWrapWidths();
    positionModifierLabel();
    if (soloButton && alignment.value == gui::Alignment(2)) {
        const gui::Rect b = soloButton->bounds.value;
        // Keeps the button at a fixed distance from the right edge: width 200, button 20 and
        // offset 5 give x = 175.
        const float x = bounds.value.width() - b.width() - soloButtonOffset;
        soloButton->setBounds(x, b.top, b.width(), b.height());
    }
}
