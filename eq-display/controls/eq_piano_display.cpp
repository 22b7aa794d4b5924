/*
 * Draws the band markers of an EQ on a piano strip and turns pointer actions on them into
 * frequency changes. Pointer moves over the strip pick a hovered band and a highlighted note,
 * while moves over the controller's graph pick a note only. A press sets `dragMode`, which decides
 * what later moves do and is cleared on release or lost capture. Frequency edits go through
 * `setBandNote` as begin, set and end gestures. The per-band vectors are indexed by `bandIndex`,
 * so `ensureBandSlots` must have matched them to the controller's bands before they are used.
 */
#include "eq-display/controls/eq_piano_display.h"

#include <algorithm>
#include <cmath>

#include "base/strings.h"
#include "eq-display/controller/band_curve.h"
#include "framework/generic_plugin.h"
#include "framework/plugin_parameter.h"
#include "gui/animation.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/text.h"
#include "gui/timer.h"
#include "gui/user_interface.h"
#include "gui/widgets/labels.h"

using Curve = EQController::Curve;

namespace {

// Creation flags: on the current band's result curve, snapped to a semitone.
constexpr int32_t kCreateOnNote = 8 | 2;
// A parameter move no larger than this counts as none: no gesture value is sent and `noteChanged`
// stays as it was.
constexpr float kUnchanged = 1.1920929e-7f;

// Either axis alone is enough to pass the threshold, and a move of exactly the threshold does not
// count yet.
bool beyondDragThreshold(gui::Point p, gui::Point from) {
    return std::fabs(p.x - from.x) > gui::Control::kDragThreshold ||
           std::fabs(p.y - from.y) > gui::Control::kDragThreshold;
}

// The default mask has a single, fully opaque stop, so the strip shows at full strength from top
// to bottom until another gradient is assigned.
gui::Gradient opaqueMask() {
    gui::Gradient g;
    g.appendStop(gui::Color::fromWord(0xff000000u), 0.0f);
    return g;
}

} // namespace

EQPianoDisplay::EQPianoDisplay(gui::UserInterface* ui, EQController* c)
    : PianoDisplay(ui, c->animator), maskGradient(this, opaqueMask()), markerOffset(this, 10), controller(c) {
    minFrequency.assign(c->minFrequency.value);
    maxFrequency.assign(c->maxFrequency.value);
    margin.assign(c->margin.value);
    highlightColor.assign(gui::Color::fromWord(0x96ffffffu));
    setSize(c->width.get(), height.get());
    anchors.assign(AnchorLeft | AnchorRight | AnchorBottom);

    noteLabel = new gui::Label(ui, c->animator);
    noteLabel->parent.set(this);
    noteLabel->hitThreshold.assign(255);
    noteLabel->opacity.assign(0);
    noteLabel->fillColor.assign(gui::Color::fromWord(0xe0262322u));
    noteLabel->setTextColour(gui::Color::fromWord(0xffffffffu));
    noteLabel->leftMargin.assign(3.0f);
    noteLabel->rightMargin.assign(3.0f);
    link(noteLabel);

    hoverTimer = ui->createTimer();
    hoverTimer->interval.assign(kHoverDelayMs);
    hoverTimer->tick.setHandler(new NotifyEvent::HandlerImpl0<EQPianoDisplay>(this, &EQPianoDisplay::hoverTimerFired));

    renderMarkers();
    c->mouseMovedEvent.addHandler(
        new NotifyEvent::HandlerImpl0<EQPianoDisplay>(this, &EQPianoDisplay::controllerMouseMoved));
    c->mouseExitedEvent.addHandler(
        new NotifyEvent::HandlerImpl0<EQPianoDisplay>(this, &EQPianoDisplay::controllerMouseExited));
    link(c);
}

EQPianoDisplay::~EQPianoDisplay() {
    // Detaching comes first, so the handlers are gone before the timer, markers and label they use
    // are destroyed.
    detachFromController();
    // Running fades write through pointers into `markerAlphas`, so they must stop before the
    // vector is destroyed.
    if (animator)
        for (int32_t& alpha : markerAlphas) animator->stopTarget(&alpha);
    delete hoverTimer;
    for (gui::Bitmap* m : markers) delete m;
    // The member is cleared before the delete, so code that runs during the deletion finds no
    // label rather than a half-destroyed one.
    if (gui::Label* label = noteLabel) {
        noteLabel = nullptr;
        delete label;
    }
}

void EQPianoDisplay::detachFromController() {
    EQController* c = controller;
    if (!c) return;
    // Cleared before the calls below, so a callback that arrives during them sees a detached strip
    // and returns early.
    controller = nullptr;
    hoveredBand = nullptr;
    c->mouseMovedEvent.removeHandler(this, &EQPianoDisplay::controllerMouseMoved);
    c->mouseExitedEvent.removeHandler(this, &EQPianoDisplay::controllerMouseExited);
    // The interface's read-out must not call back into a strip that has gone.
    if (ParameterValueDisplay* d = c->context ? c->context->parameterValueDisplay() : nullptr)
        if (d->listener == this) {
            d->listener = nullptr;
            d->release();
        }
}

void EQPianoDisplay::componentUnlinked(gui::Component* other) {
    PianoDisplay::componentUnlinked(other);
    if (other == noteLabel) noteLabel = nullptr;
    if (other == controller) {
        // Its events go with it.
        controller = nullptr;
        hoveredBand = nullptr;
        dragMode = Idle;
    }
}

void EQPianoDisplay::propertyChanged(AbstractProperty* property) {
    PianoDisplay::propertyChanged(property);
    if (property == &maskGradient) {
        renderMask();
        invalidate();
    } else if (property == &markerOffset) {
        invalidate();
    } else if (property == &highlightedNote) {
        updateNoteLabel();
    }
}

// ---------------------------------------------------------------- markers

void EQPianoDisplay::ensureBandSlots() {
    if (!controller || markers.size() == controller->bands.size()) return;
    // Animations point into the alphas: stop them before the storage moves.
    if (animator)
        for (int32_t& alpha : markerAlphas) animator->stopTarget(&alpha);
    const std::size_t n = controller->bands.size();
    while (markers.size() > n) {
        delete markers.back();
        markers.pop_back();
    }
    while (markers.size() < n) markers.push_back(new gui::Bitmap(&userInterface->deviceBacking));
    // A change in the number of bands resets every slot. The blank colours make `paint` render a
    // marker as soon as its band's colour differs from them.
    markerAlphas.assign(n, kIdleMarkerAlpha);
    markerColumns.assign(n, 0.0f);
    markerColours.assign(n, gui::Color());
    ordered.clear();
    ordered.reserve(n);
    // The fades were stopped and all alphas reset above, so the hovered band's marker goes
    // straight to full strength instead of fading in.
    if (hoveredBand) markerAlphas[std::size_t(hoveredBand->bandIndex)] = kActiveMarkerAlpha;
}

void EQPianoDisplay::renderMarker(std::size_t b, gui::Color colour) {
    markerColours[b] = colour;
    ++markerRenders;
    const gui::Bitmap* handle = controller && std::size_t(EQController::HandleImage) < controller->images.size()
                                    ? controller->images[EQController::HandleImage].bitmap
                                    : nullptr;
    // Without a handle image the marker gets no size, which makes its `markerRect` empty: it is
    // then neither drawn nor hit.
    if (handle)
        markers[b]->recolorFrom(*handle, colour, 0, gui::Color());
    else
        markers[b]->setLogicalSize(0.0f, 0.0f);
}

void EQPianoDisplay::renderMarkers() {
    if (!controller) return;
    ensureBandSlots();
    // Renders regardless of the stored colours, because a new backing scale needs new bitmaps even
    // when no colour has changed. Unused bands are included.
    for (std::size_t b = 0; b < markers.size(); ++b) renderMarker(b, controller->bandColor(controller->bands[b]));
}

// Returns a reference to the shared `ordered` vector, which the next call rewrites. Don't call
// this again while looping over the result.
const std::vector<Curve*>& EQPianoDisplay::bandsByFrequency() {
    // In place and without allocating, so that painting allocates nothing.
    ordered.clear();
    if (!controller) return ordered;
    // Insertion sort: each band moves left past those it should precede. Bands at 500, 100 and 200
    // Hz give 500, then 100 500, then 100 200 500.
    for (Curve* band : controller->bands) {
        if (band->enableState() == Curve::Unused) continue;
        auto at = ordered.end();
        while (at != ordered.begin() && Curve::byFrequency(band, *(at - 1))) --at;
        ordered.insert(at, band);
    }
    return ordered;
}

gui::Rect EQPianoDisplay::markerRect(Curve* band) {
    if (!band || !controller || band->enableState() == Curve::Unused || band->bandIndex < 0 ||
        std::size_t(band->bandIndex) >= markers.size())
        return gui::Rect();
    const int32_t note = noteForHz(hzFromFrequency(band->copies[Curve::FrequencySlot]));
    if (note == kNoNote) return gui::Rect();
    const gui::Rect key = keyRect(note);
    const gui::Rect size = markers[std::size_t(band->bandIndex)]->logicalRect();
    const float centre = (key.left + key.right) * 0.5f;
    // A marker is centred on the lower end of a black key, or `markerOffset` above the bottom on a
    // white one. With a height of 60, a black key length of 0.6 and an offset of 10, that is y 36
    // or y 50.
    const float u = isBlackKey(note) ? blackKeyLength.value * height.get() : height.get() - float(markerOffset.value);
    const float left = centre - std::trunc(size.width() * 0.5f);
    const float top = u - std::trunc(size.height() * 0.5f);
    return gui::Rect(left, top, left + size.width(), top + size.height());
}

// ---------------------------------------------------------------- hover

void EQPianoDisplay::setHoveredBand(Curve* band) {
    if (band == hoveredBand || !controller) return;
    ensureBandSlots();
    // Both fades start from whatever alpha a marker has now, so moving quickly between markers
    // does not make them jump.
    if (hoveredBand)
        gui::animateInt(animator, &markerAlphas[std::size_t(hoveredBand->bandIndex)], kIdleMarkerAlpha, this,
                        kMarkerFadeMs, 0, 1);
    hoveredBand = band;
    if (band)
        gui::animateInt(animator, &markerAlphas[std::size_t(band->bandIndex)], kActiveMarkerAlpha, this, kMarkerFadeMs,
                        0, 1);
    ParameterValueDisplay* d = controller->context ? controller->context->parameterValueDisplay() : nullptr;
    // While the user is typing in the read-out it is left alone, though the hovered band and the
    // marker fades have already changed.
    if (!d || d->isEditing()) return;
    d->release();
    if (band && band->parameters[Curve::FrequencySlot])
        d->showParameter(this, band->parameters[Curve::FrequencySlot], controller->context);
}

// The first highlight waits for the hover timer; once a note is highlighted, later notes follow at
// once. A hovered band, a note outside the keyboard's range or disabled highlighting clears the
// highlight and stops the timer, so nothing pending appears later.
void EQPianoDisplay::hoverNote(int32_t note) {
    if (!highlightOnHover || hoveredBand || note == kNoNote || note < lowestNote.value || note > highestNote.value) {
        hoverTimer->running.assign(false);
        highlightedNote.assign(kNoNote);
        return;
    }
    if (highlightedNote.value == kNoNote) {
        // Updated on every move while the timer runs, without restarting it, so the timer shows
        // the latest note rather than the first one.
        pendingNote = note;
        if (!hoverTimer->running.value) hoverTimer->running.assign(true);
        return;
    }
    highlightedNote.assign(note);
}

void EQPianoDisplay::hoverTimerFired(void*) {
    // Stopping the timer here makes it fire once per start. `hoverNote` starts it again only when
    // no note is highlighted.
    hoverTimer->running.assign(false);
    highlightedNote.assign(pendingNote);
}

void EQPianoDisplay::controllerMouseMoved(void*) {
    if (!controller) return;
    int32_t note = kNoNote;
    // The point is in the controller's coordinates. Adding its root offset and subtracting the
    // strip's gives a strip column: x 100 with offsets 30 and 10 becomes 120.
    const gui::Point p = controller->lastPointerPoint();
    if (opacity.value > 0 && controller->inGraphArea(p))
        note = noteAtColumn(p.x + controller->rootOffset().x - rootOffset().x);
    hoverNote(note);
}

void EQPianoDisplay::controllerMouseExited(void*) {
    // The timer must stop as well, or it would highlight the pending note after the pointer has
    // left.
    hoverTimer->running.assign(false);
    highlightedNote.assign(kNoNote);
}

void EQPianoDisplay::updateNoteLabel() {
    if (!noteLabel) return;
    const int32_t note = highlightedNote.value;
    gui::fadeControl(animator, noteLabel, note == kNoNote ? 0 : 255, 0);
    // Returning here leaves the old text and position in place, so the label fades out still
    // showing the last note.
    if (note == kNoNote) return;
    if (gui::Text* t = noteLabel->text(0)) t->text.assign(midiNoteName(float(note)));
    const gui::Rect key = keyRect(note);
    // Overlaps the key's right edge by 2. Vertically, a height of 100 gives y 20, while heights of
    // 68 or less give the minimum of 4.
    noteLabel->setPosition(gui::Point(key.right - 2.0f, std::max((height.get() - 60.0f) * 0.5f, 4.0f)));
}

// ---------------------------------------------------------------- pointer

void EQPianoDisplay::mouseMoved(gui::Point p, int32_t flags) {
    PianoDisplay::mouseMoved(p, flags);
    if (!controller) return;
    switch (dragMode) {
        case Idle: {
            Curve* hit = nullptr;
            // The last hit wins. `paint` draws in the same order, so where markers overlap this is
            // the one on top.
            for (Curve* band : bandsByFrequency()) {
                const gui::Rect r = markerRect(band);
                if (!r.contains(p)) continue;
                const gui::Point at(p.x - r.left, p.y - r.top);
                if (markers[std::size_t(band->bandIndex)]->readPixel(at).alpha > kMarkerHitAlpha) hit = band;
            }
            setHoveredBand(hit);
            hoverNote(noteAtColumn(p.x));
            return;
        }
        case KeysPressed:
            if (!beyondDragThreshold(p, pressPoint)) return;
            // The mode is reset before the hand-over, so the strip no longer treats the press as
            // its own when the controller takes it on.
            dragMode = Idle;
            // A drag that starts on the keys goes on on the EQ display.
            gui::Control::handOverMouse(this, controller, pressPoint, p, flags);
            return;
        case BandCreated:
            if (!beyondDragThreshold(p, pressPoint)) return;
            // Switches `dragMode` to `NoteDrag`, so after the break this same move already drags
            // the new band.
            beginNoteDrag();
            break;
        default:
            break;
    }
    if (dragMode != NoteDrag) return;
    // The offset is always measured from the press and added to each band's starting column, so
    // rounding to notes does not add up over many moves. Selected bands shift by the same distance
    // and are then snapped one by one.
    const float dx = std::trunc(p.x - pressPoint.x);
    GenericPlugin* plugin = controller->context ? controller->context->plugin : nullptr;
    if (plugin) plugin->beginChange();
    for (Curve* band : controller->bands)
        if (band->selected.value && band->enableState() != Curve::Unused)
            setBandNote(1, band, hzFromFrequency(frequencyForX(markerColumns[std::size_t(band->bandIndex)] + dx)));
    if (plugin) plugin->endChange();
}

void EQPianoDisplay::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    PianoDisplay::mouseDown(button, p, flags);
    if (button != 0 || !controller) return;
    pressPoint = p;
    // The marker was found by an earlier `mouseMoved`; the press does not test for a hit itself.
    if (hoveredBand) {
        controller->currentBand.assign(hoveredBand->bandIndex);
        beginNoteDrag();
        return;
    }
    if (flags & gui::ModDoubleClick) {
        // Only the column comes from the pointer, converted to the controller's coordinates. The
        // new band is placed at 0 dB whatever the height of the click on the key.
        const float x = p.x + rootOffset().x - controller->rootOffset().x;
        const int32_t b = controller->createBandAt(gui::Point(x, controller->gainToY(0.0f)), kCreateOnNote, -1);
        // A negative index means no band was created; the press is then treated like any other
        // press on the keys.
        if (b >= 0) {
            controller->currentBand.assign(b);
            setHoveredBand(controller->bands[std::size_t(b)]);
            dragMode = BandCreated;
            return;
        }
    }
    dragMode = KeysPressed;
}

void EQPianoDisplay::mouseUp(int32_t button, gui::Point p, int32_t flags) {
    PianoDisplay::mouseUp(button, p, flags);
    // Does nothing unless a note drag is running, so a release followed by a lost capture ends the
    // gestures once.
    finishNoteDrag();
    dragMode = Idle;
}

void EQPianoDisplay::captureReleased() {
    PianoDisplay::captureReleased();
    // A lost capture must not leave the host with open gestures.
    finishNoteDrag();
    dragMode = Idle;
}

void EQPianoDisplay::mouseExited() {
    PianoDisplay::mouseExited();
    setHoveredBand(nullptr);
}

// Opens a frequency gesture for each used, selected band, snaps the band to its nearest note and
// stores that note's column as the origin for `mouseMoved`.
void EQPianoDisplay::beginNoteDrag() {
    if (!controller) return;
    ensureBandSlots();
    // Must be cleared before the loop, because the snap itself can count as a change: pressing the
    // marker of a band at 450 Hz moves it to 440 Hz and makes an undo step without any drag.
    noteChanged = false;
    dragMode = NoteDrag;
    GenericPlugin* plugin = controller->context ? controller->context->plugin : nullptr;
    if (plugin) plugin->beginChange();
    for (Curve* band : controller->bands) {
        if (!band->selected.value || band->enableState() == Curve::Unused) continue;
        setBandNote(0, band, 0.0);
        // Read before the snap, so the note and column below come from the frequency the band had
        // at the press.
        const double hz = hzFromFrequency(band->copies[Curve::FrequencySlot]);
        setBandNote(1, band, hz);
        const int32_t note = noteForHz(hz);
        if (note != kNoNote)
            markerColumns[std::size_t(band->bandIndex)] = xForFrequency(frequencyFromHz(hzForNote(note)));
    }
    if (plugin) plugin->endChange();
}

void EQPianoDisplay::finishNoteDrag() {
    if (dragMode != NoteDrag || !controller) return;
    // Left before the gestures are sent, so a nested call, for instance from a lost capture,
    // returns at once and cannot end them twice.
    dragMode = Idle;
    for (Curve* band : controller->bands)
        if (band->selected.value && band->enableState() != Curve::Unused) setBandNote(2, band, 0.0);
    if (noteChanged) controller->editFinished();
    noteChanged = false;
}

void EQPianoDisplay::setBandNote(int32_t mode, Curve* band, double hz) {
    AbstractPluginParameter* p = band ? band->parameters[Curve::FrequencySlot] : nullptr;
    if (!p || !controller || !controller->context) return;
    ControlChangeManager* manager = controller->context;
    // Begin and end carry the parameter's current value; `hz` is ignored, which is why callers
    // pass 0.
    if (mode != 1) {
        manager->sendGesture(mode, p->index, p->value());
        return;
    }
    const int32_t note = noteForHz(hz);
    if (note == kNoNote) return;
    // The clamp keeps notes beyond the parameter's range at its limit, so there the band may end
    // up off the exact note.
    const float v = std::clamp(p->valueFromPlain(float(hzForNote(note))), p->minimum(), p->maximum());
    if (std::fabs(v - p->value()) <= kUnchanged) return;
    noteChanged = true;
    manager->sendGesture(1, p->index, v);
    // Comes after the gesture, so the controller is notified once the new value has been sent.
    controller->parameterChanged(p->index);
}

// ---------------------------------------------------------------- read-out

void EQPianoDisplay::valueEntered(ParameterValueDisplay* display, int32_t part, float value) {
    if (controller && controller->context) controller->context->valueEntered(display, part, value);
}

bool EQPianoDisplay::isPartEditable(ParameterValueDisplay* display, int32_t part) {
    return controller && controller->context && controller->context->isPartEditable(display, part);
}

bool EQPianoDisplay::parseText(ParameterValueDisplay* display, int32_t part, const std::string& text, float& value) {
    return controller && controller->context && controller->context->parseText(display, part, text, value);
}

void EQPianoDisplay::updateTexts(ParameterValueDisplay* display) {
    // The ordinary value texts come first; the call after it then sets the part count to three and
    // fills in the note line.
    updateValueTexts(display);
    showFrequencyNoteLine(display);
}

void EQPianoDisplay::showFrequencyNoteLine(ParameterValueDisplay* display) {
    display->partCount.assign(3);
    const ParameterValueDisplay::Entry* e = display->entryAt(0);
    if (!e || !e->parameter || !controller) return;
    if (gui::Text* t = display->text(2)) t->text.assign(formatNoteAndCents(e->value));
    Curve* shown = nullptr;
    // The display only knows its parameter, so the band is found by comparing parameter pointers.
    // No match leaves `shown` null, its rectangle empty and the popup where it is.
    for (Curve* band : controller->bands)
        if (band->parameters[Curve::FrequencySlot] == e->parameter) shown = band;
    gui::Rect r = markerRect(shown);
    if (r.isEmpty() || !controller->context) return;
    // Raises the anchor to the top of a black key's marker, so the popup keeps one height for all
    // keys. With a height of 60, a black key length of 0.6 and a 16 high marker, a white key's top
    // of 42 becomes 28.
    r.top = std::min(r.top, std::trunc(blackKeyLength.value * height.get() - r.height() * 0.5f));
    controller->context->placePopupInRoot(display, r.translated(rootOffset()));
}

// ---------------------------------------------------------------- drawing

void EQPianoDisplay::renderMask() {
    ++maskRenders;
    // Negative sizes are raised to zero, so a collapsed strip gives an empty mask.
    mask->setLogicalSize(std::max(width.get(), 0.0f), std::max(height.get(), 0.0f));
    mask->clear();
    mask->fillGradient(mask->logicalRect(), &maskGradient.value, gui::Direction::TopToBottom, 0.0f, 1.0f);
}

void EQPianoDisplay::backingScaleChanged() {
    PianoDisplay::backingScaleChanged();
    // The base class rebuilds the keys for the new scale, but the markers belong to this class and
    // must be rendered again here.
    renderMarkers();
}

void EQPianoDisplay::paint(gui::Canvas* canvas) {
    PianoDisplay::paint(canvas);
    if (!controller) return;
    ensureBandSlots();
    // Markers go on top of the keys and the highlight, from low to high frequency, so a higher
    // band covers a lower one.
    for (Curve* band : bandsByFrequency()) {
        const std::size_t b = std::size_t(band->bandIndex);
        const gui::Color colour = controller->bandColor(band);
        // A band's colour follows its placement: keep its marker in step.
        if (colour.word() != markerColours[b].word()) renderMarker(b, colour);
        const gui::Rect r = markerRect(band);
        if (!r.isEmpty()) canvas->drawBitmap(markers[b], r, gui::Point(), markerAlphas[b]);
    }
}
