/*
 * Maps frequencies to columns on a log2 axis and draws the vertical grid from that mapping.
 * drawGrid picks whole Hz values, drawGridLine converts them with frequencyFromHz and
 * xForFrequency, and the backing scale decides the thickness and strength of the line. The ends,
 * margin and inset are read afresh on each call, so a changed property needs a repaint but no
 * recalculation here.
 */
#include "eq-display/display/frequency_display.h"

#include <algorithm>
#include <cmath>

#include "gui/canvas.h"
#include "gui/user_interface.h"

FrequencyDisplay::FrequencyDisplay(gui::UserInterface* ui, gui::Animator* animator)
    : gui::AnimatedControl(ui, animator),
      margin(this, 0.0f),
      rightInset(this, 0.0f),
      gridBottomInset(this, 0.0f),
      gridColor(this, gui::Color::fromWord(0x80808080u)),
      maxFrequency(this, 16.2064f, kLowestFrequency, kHighestFrequency),
      minFrequency(this, 2.2666f, kLowestFrequency, kHighestFrequency) {}

FrequencyDisplay::~FrequencyDisplay() = default;

void FrequencyDisplay::propertyChanged(AbstractProperty* property) {
    // Listeners hear of the new axis before the early return below, which keeps margin, rightInset
    // and gridColor from reaching the base class.
    if (property == &margin || property == &minFrequency || property == &maxFrequency) axisChanged.notify(this);
    if (property == &margin || property == &rightInset || property == &gridColor) {
        invalidate();
        return;
    }
    // A range change alone does not repaint: subclasses decide.
    gui::AnimatedControl::propertyChanged(property);
}

void FrequencyDisplay::paint(gui::Canvas* canvas) { drawGrid(canvas); }

float FrequencyDisplay::plotWidth() const { return width.get() - (2.0f * margin.value + rightInset.value + 1.0f); }

float FrequencyDisplay::xForFrequency(float f) const {
    return margin.value + (f - minFrequency.value) * plotWidth() / (maxFrequency.value - minFrequency.value);
}

float FrequencyDisplay::frequencyForX(float x) const {
    return (x - margin.value) * (maxFrequency.value - minFrequency.value) / plotWidth() + minFrequency.value;
}

// hz must be above zero. The factor is 1 / ln 2.
float FrequencyDisplay::frequencyFromHz(double hz) { return float(std::log(hz) * 1.4426950408889634); }

double FrequencyDisplay::hzFromFrequency(float f) { return std::exp(double(f) * 0.6931471805599453); }

// The backing's own scale: the interface's copy is updated only after the
// controls have been told of a change.
float FrequencyDisplay::backingScale() const { return userInterface ? userInterface->deviceBacking.scale() : 1.0f; }

gui::Color FrequencyDisplay::scaledGridColor() const {
    gui::Color c = gridColor.value;
    // Dividing by the root of 1 / scale multiplies by the root of the scale: alpha 128 at scale 2
    // becomes 181.
    const double a = double(c.alpha) / std::sqrt(1.0 / double(backingScale()));
    c.alpha = uint8_t(std::clamp(int32_t(a), 0, 255));
    return c;
}

void FrequencyDisplay::drawGrid(gui::Canvas* canvas) {
    const bool dense = width.get() >= 300.0f;
    for (int32_t base = 10; base <= 10000; base *= 10) {
        int32_t hz = base;
        for (int32_t i = 0; i < 9; ++i, hz += base) {
            if (dense || i % 2 == 0) drawGridLine(canvas, hz);
            // A narrow display ends the decade at 8.5 x base, not 9 x base.
            if (!dense && i == 7) hz -= base / 2;
        }
    }
}

void FrequencyDisplay::drawGridLine(gui::Canvas* canvas, int32_t hz) {
    const float x = xForFrequency(frequencyFromHz(hz));
    canvas->fillRect(gui::Rect(x, 0.0f, x + 1.0f / backingScale(), height.get() - gridBottomInset.value),
                     scaledGridColor());
}
