// Labels on the most prominent peaks of a grabbed analyzer curve: eight slots
// that fade in and out, a one-second delay after the grab starts, and the
// snapping of pointer positions to a label's column.
//
// Owned by the EQ display controller; window thread only, under the root
// lock like the rest of the controller's paint caches.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/interval_timer.h"
#include "dsp/fourier/analyzer.h"
#include "gui/animation.h"

class EQController;
class SpectrumPlotter;

namespace gui {
class Canvas;
class Text;
} // namespace gui

class PeakLabels {
public:
    static constexpr int32_t kSlotCount = 8;
    // The owner's image slot of the dot drawn on a peak.
    static constexpr int32_t kPeakDotSlot = 12;
    static constexpr int32_t kMaxPeaks = 5;
    // Also the window of the finder's running mean and the reach within
    // which a peak keeps the label it had.
    static constexpr int32_t kMinDistance = 80;
    static constexpr float kThresholdDb = -60.0f;
    static constexpr int32_t kStartDelayMs = 1000;
    static constexpr float kSnapDistance = 10.0f;
    // The label sits this far above the peak.
    static constexpr float kLabelRise = 24.0f;
    // Added to the text width for the stretched background.
    static constexpr float kBackgroundPadding = 18.0f;

    struct Label {
        Label() = default;
        Label(const Label&) = delete;
        Label& operator=(const Label&) = delete;

        // -1 while the slot is free.
        int32_t column = -1;
        gui::Text* text = nullptr; // owned
        // Drives `alpha` between 0 and 255 (motion 1).
        gui::AnimatedBool<int32_t, int32_t> fade;
        int32_t alpha = 0;
    };

    explicit PeakLabels(EQController* owner);
    ~PeakLabels();
    PeakLabels(const PeakLabels&) = delete;
    PeakLabels& operator=(const PeakLabels&) = delete;

    // From the plotter's presenter output (one dB value per display column).
    void update(SpectrumPlotter* plotter);
    void update(const float* levels, int32_t count);
    void draw(gui::Canvas* canvas);
    // x moved to a label column less than kSnapDistance away, else x.
    float snap(float x) const;
    // Entering the spectrum grab: every slot is freed and the delay starts over.
    void restart();
    // The text of a label at a display column.
    std::string textForColumn(int32_t column) const;
    // "2.5 kHz", "440 Hz", or the note name with its cents.
    static std::string textForFrequency(float log2Frequency, bool asNote);
    // Slots that hold a peak or are still fading out.
    int32_t occupiedCount() const;

    EQController* owner;
    SpectrumPeakFinder finder;
    // Owned; reordered by swapping the pointers, so that a running fade
    // keeps writing into the label it belongs to.
    std::array<Label*, kSlotCount> labels{};
    std::unique_ptr<IntervalTimer> startTimer;
    // The analyzer curve the labels were last updated from (its rows place
    // them); not owned, forgotten at restart.
    SpectrumPlotter* plotter = nullptr;

private:
    void setLabelText(Label& label, int32_t column);
};
