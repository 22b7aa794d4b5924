// A piano keyboard laid on the logarithmic frequency axis, so that each key
// sits under the frequencies of its note on the display above it. The
// keyboard, its opacity mask and the highlight are cached bitmaps; they are
// rendered again only when the geometry, a colour or the backing scale
// changes, so painting allocates nothing.
//
// Notes are MIDI note numbers (69 is A 440 Hz); kNoNote stands for none.
// Interface thread only.
#pragma once

#include <cstdint>

#include "eq-display/display/frequency_display.h"
#include "gui/color.h"
#include "gui/control.h"
#include "gui/geometry.h"

namespace gui {
class Bitmap;
} // namespace gui

class PianoDisplay : public FrequencyDisplay {
public:
    static constexpr int32_t kNoNote = 0x10000;
    // The separator between white keys, in interface units.
    static constexpr float kSeparatorWidth = 0.75f;

    PianoDisplay(gui::UserInterface* ui, gui::Animator* animator = nullptr);

    // ---- gui::Control
    void propertyChanged(AbstractProperty* property) override;
    ~PianoDisplay() override;
    void backingScaleChanged() override;
    void paint(gui::Canvas* canvas) override;
    void resized() override;

    // Fills the mask that shapes the strip's opacity.
    virtual void renderMask();

    // The nearest note of a frequency in Hz, and the exact frequency of a note.
    static int32_t noteForHz(double hz);
    static double hzForNote(int32_t note);
    static bool isBlackKey(int32_t note);
    // A key's place in its octave as a fraction: white keys at k / 7,
    // black keys at pitchClass / 12.
    static float keyPosition(int32_t pitchClass);

    gui::Rect keyRect(int32_t note);
    // The note whose key lies under column x (horizontal keyboards).
    int32_t noteAtColumn(float x);
    void updateGeometry();
    void renderKeyboard();
    void drawHighlight(gui::Canvas* canvas);

    Property<gui::Color> blackKeyColor;
    Property<float> blackKeyLength;
    Property<gui::Color> keySeparatorColor;
    Property<gui::Color> highlightColor;
    Property<int32_t> highlightedNote;
    Property<gui::Color> outOfRangeBlackKeyColor;
    Property<gui::Color> outOfRangeColor;
    Property<int32_t> lowestNote;
    Property<int32_t> highestNote;
    Property<gui::Orientation> orientation;
    Property<gui::Color> whiteKeyColor;

    // ---- geometry (updateGeometry)
    int32_t lowestVisibleNote = 0;
    int32_t highestVisibleNote = -1;
    float octaveWidth = 0.0f;
    float semitoneWidth = 0.0f;
    float whiteKeyWidth = 0.0f;
    bool highlightRendered = false;

    // Owned, on the interface's backing.
    gui::Bitmap* keyboard = nullptr;
    gui::Bitmap* mask = nullptr;
    gui::Bitmap* highlight = nullptr;

    // How often each bitmap was rendered (tests read them).
    int32_t keyboardRenders = 0;
    int32_t maskRenders = 0;
    int32_t highlightRenders = 0;

protected:
    // A rectangle given along the keyboard (a grows with pitch) and across it
    // (b from the black keys' side), in control coordinates.
    gui::Rect viewRect(float a0, float a1, float b0, float b1);
    // Where the separator after a key edge at `a` starts, on the device grid.
    float snappedEdge(float a);
    // Along and across extents of the control.
    float alongLength();
    float acrossLength();
    // The geometry, keyboard, mask and highlight after a size or scale change.
    void rebuildAll();
};
