// Numeric level read-outs: a one-part label that reads a level source once
// per animation frame and shows the level as a number coloured by how loud
// it is, by thresholds or along a three-colour gradient. The number changes
// at most every 151 ms unless its colour changes, so it stays readable. A
// click resets the source's held peaks.
//
// Threads: ticks run wherever the Animator ticks (the render thread of an
// accelerated window, under the root lock); the source is read only there.
#pragma once

#include <cstdint>
#include <memory>

#include "base/interval_timer.h"
#include "dsp/fourier/level_meter.h"
#include "gui/animation.h"
#include "gui/color.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/level_meter.h"

namespace gui {

// 0: one decimal fewer for each decade from 10 upwards; 1: always the
// given decimals.
enum FloatPrecisionInterpretation : int32_t { SignificantDigits = 0, FixedDecimals = 1 };

class LevelMeterLabel : public MultiLabel, public AnimatedObject {
public:
    // The shortest time between two number changes of one colour.
    static constexpr int32_t kRefreshMs = 151;

    LevelMeterLabel(UserInterface* ui, Animator* animator);
    ~LevelMeterLabel() override;

    static Gradient levelGradient(Color first, Color middle, Color last);

    void tick() override { refresh(); }
    void clicked() override;
    void propertyChanged(AbstractProperty* property) override;
    void refresh();

    // Not owned; none shows an empty, transparent text.
    ILevelSource* source = nullptr;

    Property<Color> overColor;
    Property<float> threshold;
    Property<float> range;
    Property<Color> warningColor;
    Property<ILevelSource::Info> info;
    Property<LevelInterpretation> levelInterpretation;
    Property<float> offset;
    Property<Color> normalColor;
    Property<int32_t> precision;
    Property<FloatPrecisionInterpretation> precisionMode;
    Property<float> warningLevel;
    Property<Color> warningLevelColor;

private:
    Color colourFor(float v) const;

    Gradient gradient;
    std::unique_ptr<IntervalTimer> timer;
};

// The peak read-out above the output meter: the same label under its own name.
class LevelPeakLabel : public LevelMeterLabel {
public:
    using LevelMeterLabel::LevelMeterLabel;
};

} // namespace gui
