// The logarithmic frequency axis shared by every EQ display: its two ends as
// log2 Hz, the margins around the plot area, the mapping between frequencies
// and columns, and the decade grid. Subclasses paint on top of the grid.
// Interface thread only.
#pragma once

#include <cstdint>

#include "base/notify_event.h"
#include "base/property.h"
#include "gui/animation.h"
#include "gui/color.h"

namespace gui {
class Canvas;
class UserInterface;
} // namespace gui

class FrequencyDisplay : public gui::AnimatedControl {
public:
    static constexpr float kLowestFrequency = 0.0f;
    static constexpr float kHighestFrequency = 17.0f;

    FrequencyDisplay(gui::UserInterface* ui, gui::Animator* animator);
    ~FrequencyDisplay() override;

    void propertyChanged(AbstractProperty* property) override;
    void paint(gui::Canvas* canvas) override;

    // The decade grid: 10 Hz ... 90 kHz, thinned on narrow displays.
    virtual void drawGrid(gui::Canvas* canvas);
    // One device pixel wide line at `hz`, from the top to the grid inset.
    virtual void drawGridLine(gui::Canvas* canvas, int32_t hz);

    float plotWidth() const;
    // Frequencies are log2 Hz.
    float xForFrequency(float f) const;
    float frequencyForX(float x) const;

    // Hz to the axis value (log2, computed in double) and back.
    static float frequencyFromHz(double hz);
    static double hzFromFrequency(float f);

    Property<float> margin;
    Property<float> rightInset;
    Property<float> gridBottomInset;
    Property<gui::Color> gridColor;
    LimitedProperty<float> maxFrequency;
    LimitedProperty<float> minFrequency;
    // Fired when the margin or either end changes.
    NotifyEvent axisChanged;

protected:
    // The grid colour's alpha scaled so that a one-device-pixel line keeps
    // its weight on dense displays.
    gui::Color scaledGridColor() const;
    float backingScale() const;
};
