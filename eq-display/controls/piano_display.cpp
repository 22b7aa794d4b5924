/*
 * Lays out and draws a piano keyboard along a logarithmic frequency axis and converts between
 * notes, frequencies and columns. `updateGeometry` derives the key widths and visible notes from
 * the axis; `keyRect` and the renderers depend on them, so it must run first after a change.
 * Keyboard and mask are kept as bitmaps and rendered again when a size, scale or property they
 * depend on changes. The highlight bitmap is only marked as outdated and rendered at the next
 * paint that needs it.
 */
#include "eq-display/controls/piano_display.h"

#include <algorithm>
#include <cmath>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/user_interface.h"

namespace {

// The axis counts in octaves, as the base-2 logarithm of the frequency in hertz; this is the
// position of note 69.
constexpr float kPianoLog2Of440 = 8.78136f;
// The frequency of note 0, 69 semitones below 440 Hz.
constexpr double kLowestNoteHz = 8.175799;
// The axis spans at most 17 octaves; this bound only keeps an absurd right
// inset from walking millions of keys.
constexpr int32_t kMaxVisibleNotes = 1024;

// The second remainder keeps negative notes in range: -1 gives 11, not -1.
int32_t pitchClassOf(int32_t note) { return ((note % 12) + 12) % 12; }

// Truncation toward zero that stays defined for any float.
int32_t truncatedNote(double v) {
    // Converting a NaN, an infinity or a value too large for the integer type is undefined, hence
    // this test and the clamp below.
    if (!std::isfinite(v)) return 0;
    return int32_t(std::clamp(v, -1.0e6, 1.0e6));
}

} // namespace

PianoDisplay::PianoDisplay(gui::UserInterface* ui, gui::Animator* animator)
    : FrequencyDisplay(ui, animator),
      blackKeyColor(this, gui::Color::fromWord(0xff000000u)),
      blackKeyLength(this, 0.6f),
      keySeparatorColor(this, gui::Color::fromWord(0xff000000u)),
      highlightColor(this, gui::Color::fromWord(0xff0000ffu)),
      highlightedNote(this, kNoNote),
      outOfRangeBlackKeyColor(this, gui::Color::fromWord(0xff000000u)),
      outOfRangeColor(this, gui::Color::fromWord(0xff999999u)),
      lowestNote(this, 21),
      highestNote(this, 108),
      orientation(this, gui::Orientation::Horizontal),
      whiteKeyColor(this, gui::Color::fromWord(0xffffffffu)),
      keyboard(new gui::Bitmap(&ui->deviceBacking)),
      mask(new gui::Bitmap(&ui->deviceBacking)),
      highlight(new gui::Bitmap(&ui->deviceBacking)) {
    updateGeometry();
}

PianoDisplay::~PianoDisplay() {
    delete keyboard;
    delete mask;
    delete highlight;
}

// ---------------------------------------------------------------- notes

int32_t PianoDisplay::noteForHz(double hz) {
    // Written as a negated comparison so that NaN is rejected together with zero and negative
    // values.
    if (!(hz > 0.0) || !std::isfinite(hz)) return kNoNote;
    // The factors are 1 / 8.175799 and 12 / ln 2, so the result counts semitones above note 0. For
    // 440 Hz it is 69; for 450 Hz it is about 69.39, which also rounds to 69.
    const double v = std::log(hz * 0.122312196) * 17.31234;
    if (std::fabs(v) > 1.0e6) return kNoNote;
    return int32_t(std::lround(v));
}

// The inverse of `noteForHz`: the factor is ln 2 / 12, so 12 notes double the frequency and note
// 69 gives 440 Hz.
double PianoDisplay::hzForNote(int32_t note) { return kLowestNoteHz * std::exp(double(note) * 0.057762265); }

bool PianoDisplay::isBlackKey(int32_t note) {
    const int32_t c = pitchClassOf(note);
    return c == 1 || c == 3 || c == 6 || c == 8 || c == 10;
}

float PianoDisplay::keyPosition(int32_t pitchClass) {
    // The white keys C D E F G A B in order of their pitch classes.
    static constexpr int32_t kWhiteIndex[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    // Black keys start on twelfths of an octave, white keys on sevenths. Pitch class 6 starts at
    // 0.5 and is a twelfth wide, so it covers the edge between F and G at 4/7, about 0.571.
    const int32_t c = pitchClassOf(pitchClass);
    return isBlackKey(c) ? float(c) / 12.0f : float(kWhiteIndex[c]) / 7.0f;
}

// ---------------------------------------------------------------- geometry

float PianoDisplay::alongLength() {
    return orientation.value == gui::Orientation::Horizontal ? width.get() : height.get();
}

float PianoDisplay::acrossLength() {
    return orientation.value == gui::Orientation::Horizontal ? height.get() : width.get();
}

gui::Rect PianoDisplay::viewRect(float a0, float a1, float b0, float b1) {
    if (orientation.value == gui::Orientation::Horizontal) return gui::Rect(a0, b0, a1, b1);
    // A vertical keyboard is flipped so that low notes are at the bottom: with a length of 100,
    // the stretch from 0 to 10 becomes y 90 to 100.
    const float l = alongLength();
    return gui::Rect(b0, l - a1, b1, l - a0);
}

float PianoDisplay::snappedEdge(float a) {
    gui::DeviceBacking& backing = userInterface->deviceBacking;
    if (orientation.value == gui::Orientation::Horizontal) return backing.snap(a);
    // Snapping is done on the flipped view coordinate and converted back, because that is where
    // the edge meets the device pixels.
    const float l = alongLength();
    return l - backing.snap(l - a);
}

void PianoDisplay::updateGeometry() {
    const double span = double(maxFrequency.value) - double(minFrequency.value);
    // Turns an axis position into a note number. A lower limit of 20 Hz is about 4.322 octaves,
    // which gives 15.49 and so note 15.
    lowestVisibleNote = truncatedNote((double(minFrequency.value) - kPianoLog2Of440) * 12.0 + 69.0);
    const double f = (double(maxFrequency.value) - kPianoLog2Of440) * 12.0 + 69.0;
    double octave = 0.0;
    if (orientation.value == gui::Orientation::Horizontal) {
        // A plot 1000 wide that spans 10 octaves gives 100 per octave, about 8.3 per semitone and
        // 14.3 per white key.
        if (span > 0.0) octave = double(plotWidth()) / span;
    } else if (f - lowestVisibleNote > 0.0) {
        octave = 12.0 / (f - lowestVisibleNote) * double(height.get());
    }
    // The negated test also catches NaN, besides an empty plot or a reversed axis.
    if (!(octave > 0.0) || !std::isfinite(octave)) {
        // Nothing to lay out: no key is visible.
        octaveWidth = semitoneWidth = whiteKeyWidth = 0.0f;
        highestVisibleNote = lowestVisibleNote - 1;
        return;
    }
    octaveWidth = float(octave);
    semitoneWidth = octaveWidth / 12.0f;
    whiteKeyWidth = octaveWidth / 7.0f;
    // The axis ends before the right inset, so keys are added to fill it: an inset of 20 at 100
    // per octave is 2.4 semitones, which makes 3 more notes.
    const double highest = f + std::ceil(double(rightInset.value) / octave * 12.0);
    highestVisibleNote = std::min(truncatedNote(highest), lowestVisibleNote + kMaxVisibleNotes);
}

gui::Rect PianoDisplay::keyRect(int32_t note) {
    const int32_t c = pitchClassOf(note);
    const int32_t octaveC = note - c;
    const bool black = isBlackKey(c);
    // Widths are cut to whole units, 14.3 to 14, so a key may end slightly before the next one
    // begins.
    const float w = std::trunc(black ? semitoneWidth : whiteKeyWidth);
    const float across = black ? blackKeyLength.value * acrossLength() : acrossLength();
    float a0;
    if (orientation.value == gui::Orientation::Horizontal)
        a0 = keyPosition(c) * octaveWidth + xForFrequency(float(octaveC - 69) / 12.0f + kPianoLog2Of440) -
             octaveWidth / 24.0f;
    else
        a0 = (keyPosition(c) + float(octaveC / 12)) * octaveWidth;
    return viewRect(a0, a0 + w, 0.0f, across);
}

// Treats the axis as equal semitone columns, not as the drawn key shapes. The result may lie
// outside the keyboard, so callers must check the range.
int32_t PianoDisplay::noteAtColumn(float x) {
    const double w = double(plotWidth());
    if (!(w > 0.0)) return kNoNote;
    // Adding half a semitone before the floor picks the nearest note. With 120 per octave, a note
    // owns the columns from 5 before its frequency up to 5 after it.
    const double f = (double(octaveWidth) / 24.0 + double(x) - double(margin.value)) *
                         (double(maxFrequency.value) - double(minFrequency.value)) / w +
                     double(minFrequency.value);
    const double v = std::floor((f - kPianoLog2Of440) * 12.0 + 69.0);
    if (!std::isfinite(v) || std::fabs(v) > 1.0e6) return kNoNote;
    return int32_t(v);
}

// ---------------------------------------------------------------- bitmaps

namespace {

// Sizes and clears a bitmap; its canvas draws over all of it.
gui::Canvas* prepare(gui::Bitmap* b, float w, float h) {
    b->setLogicalSize(std::max(w, 0.0f), std::max(h, 0.0f));
    // The bitmaps are reused, so old pixels have to go, and the canvas settings below are reset in
    // case earlier drawing changed them.
    b->clear();
    gui::Canvas* c = b->canvas;
    c->origin.assign(gui::Point());
    c->opacity.assign(255);
    c->clip.assign(b->logicalRect());
    return c;
}

// The along extent of a key rectangle.
void alongOf(const gui::Rect& r, bool horizontal, float length, float& a0, float& a1) {
    // Undoes the flip in `viewRect`, so vertical keys can be measured along the keyboard like
    // horizontal ones.
    a0 = horizontal ? r.left : length - r.bottom;
    a1 = horizontal ? r.right : length - r.top;
}

} // namespace

void PianoDisplay::renderKeyboard() {
    ++keyboardRenders;
    gui::Canvas* c = prepare(keyboard, width.get(), height.get());
    const bool horizontal = orientation.value == gui::Orientation::Horizontal;
    const float length = alongLength();
    const float across = acrossLength();
    // No layout was possible, so the strip is filled with the out-of-range colour and no keys are
    // drawn.
    if (octaveWidth <= 0.0f) {
        c->fillRect(viewRect(0.0f, length, 0.0f, across), outOfRangeColor.value);
        return;
    }
    float first, unused, last;
    alongOf(keyRect(lowestNote.value), horizontal, length, first, unused);
    alongOf(keyRect(highestNote.value), horizontal, length, unused, last);
    first = std::clamp(first, 0.0f, length);
    // Using `first` as the lower limit keeps the three background stretches in order, even when
    // the highest note lies left of the lowest.
    last = std::clamp(last, first, length);
    c->fillRect(viewRect(0.0f, first, 0.0f, across), outOfRangeColor.value);
    c->fillRect(viewRect(first, last, 0.0f, across), whiteKeyColor.value);
    c->fillRect(viewRect(last, length, 0.0f, across), outOfRangeColor.value);

    const float blackAcross = blackKeyLength.value * across;
    // One extra note on each side covers keys that are only partly visible at the ends.
    for (int32_t n = lowestVisibleNote - 1; n <= highestVisibleNote + 1; ++n) {
        float a0, a1;
        alongOf(keyRect(n), horizontal, length, a0, a1);
        if (isBlackKey(n)) {
            const bool inRange = n >= lowestNote.value && n <= highestNote.value;
            c->fillRect(viewRect(a0, a1, 0.0f, blackAcross),
                        inRange ? blackKeyColor.value : outOfRangeBlackKeyColor.value);
        } else {
            const float s = snappedEdge(a1);
            // Where a black key follows, the separator starts at that key's lower end. After E and
            // B the next key is white, so the line runs the full depth.
            const float from = isBlackKey(n + 1) ? blackAcross : 0.0f;
            c->fillRect(viewRect(s, s + kSeparatorWidth, from, across), keySeparatorColor.value);
        }
    }
}

void PianoDisplay::renderMask() {
    ++maskRenders;
    gui::Canvas* c = prepare(mask, width.get(), height.get());
    // Fully opaque, so the keyboard and the highlight are drawn without any fade.
    c->fillRect(mask->logicalRect(), gui::Color::fromWord(0xff000000u));
}

void PianoDisplay::drawHighlight(gui::Canvas* canvas) {
    const int32_t n = highlightedNote.value;
    if (n == kNoNote || octaveWidth <= 0.0f) return;
    const bool horizontal = orientation.value == gui::Orientation::Horizontal;
    const float length = alongLength();
    const float across = acrossLength();
    // One plain block of colour serves any key, since `draw` copies only the part it needs. It is
    // rendered again only after a change of size, scale, geometry or colour.
    if (!highlightRendered) {
        // One key wide plus the device pixel a snapped edge may add.
        const float along = std::ceil(whiteKeyWidth) + 2.0f;
        gui::Canvas* c = horizontal ? prepare(highlight, along, across) : prepare(highlight, across, along);
        c->fillRect(highlight->logicalRect(), highlightColor.value);
        highlightRendered = true;
        ++highlightRenders;
    }
    const auto draw = [&](const gui::Rect& r) {
        if (r.isEmpty()) return;
        // The mask is read from the same place the piece is drawn to, so the highlight fades just
        // as the keys beneath it do.
        canvas->drawBitmapMasked(highlight, r, gui::Point(), mask, r.topLeft(), 255);
    };
    float a0, a1;
    alongOf(keyRect(n), horizontal, length, a0, a1);
    const float blackAcross = blackKeyLength.value * across;
    if (isBlackKey(n)) {
        // The size of one device pixel, 0.5 at scale 2. The highlight is inset by it on three
        // sides, which leaves a thin rim of the black key visible.
        const float d = 1.0f / userInterface->deviceBacking.scale();
        draw(viewRect(a0 + d, a1 - d, 0.0f, blackAcross - d));
        return;
    }
    float p0, p1;
    // Finds the white key to the left, two notes down when a black key lies between. The highlight
    // starts just after that key's separator.
    alongOf(keyRect(isBlackKey(n - 1) ? n - 2 : n - 1), horizontal, length, p0, p1);
    const float start = snappedEdge(p1) + kSeparatorWidth;
    const float end = snappedEdge(a1);
    // A white key is drawn in two parts. The upper part is narrowed by black neighbours: for D it
    // runs from the end of C sharp to the start of D sharp, while the lower part has the key's
    // full width.
    float upperStart = start, upperEnd = end, b0, b1;
    if (isBlackKey(n - 1)) alongOf(keyRect(n - 1), horizontal, length, b0, upperStart);
    if (isBlackKey(n + 1)) alongOf(keyRect(n + 1), horizontal, length, upperEnd, b1);
    // The larger start keeps the upper part off the separator when the black key on the left ends
    // before it.
    draw(viewRect(std::max(start, upperStart), upperEnd, 0.0f, blackAcross));
    draw(viewRect(start, end, blackAcross, across));
}

// ---------------------------------------------------------------- control

void PianoDisplay::rebuildAll() {
    // The geometry must come first, because the keyboard is drawn from the key widths it sets.
    updateGeometry();
    renderKeyboard();
    renderMask();
    highlightRendered = false;
}

void PianoDisplay::propertyChanged(AbstractProperty* property) {
    FrequencyDisplay::propertyChanged(property);
    if (property == &minFrequency || property == &maxFrequency || property == &margin || property == &rightInset ||
        property == &whiteKeyColor || property == &blackKeyColor || property == &keySeparatorColor ||
        property == &blackKeyLength || property == &orientation) {
        // The mask is not rendered here: it depends on the size of the control, not on the axis or
        // the key colours.
        updateGeometry();
        renderKeyboard();
        highlightRendered = false;
        invalidate();
    } else if (property == &lowestNote || property == &highestNote || property == &outOfRangeColor ||
               property == &outOfRangeBlackKeyColor) {
        // The range colours live in the keyboard bitmap: never show it stale.
        renderKeyboard();
        invalidate();
    } else if (property == &highlightedNote) {
        invalidate();
    } else if (property == &highlightColor) {
        // Only the highlight bitmap holds this colour, so the keyboard can stay as it is.
        highlightRendered = false;
        invalidate();
    }
}

void PianoDisplay::backingScaleChanged() {
    FrequencyDisplay::backingScaleChanged();
    rebuildAll();
    invalidate();
}

void PianoDisplay::resized() {
    // The bitmaps are rebuilt before the base class reacts to the resize, so whatever it sets off
    // already finds them at the new size.
    rebuildAll();
    FrequencyDisplay::resized();
    invalidate();
}

void PianoDisplay::paint(gui::Canvas* canvas) {
    canvas->drawBitmapMasked(keyboard, local(), gui::Point(), mask, gui::Point(), 255);
    // Drawn after the keyboard, since it would otherwise be covered by the keys.
    drawHighlight(canvas);
}
