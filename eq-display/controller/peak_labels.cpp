/*
 * Keeps a fixed pool of labels on the peaks of a spectrum and draws each as a dot with a frequency
 * or note text above it. restart() empties the pool and starts a delay; once that has passed, each
 * update() runs the peak finder and matches its peaks to labels by column. A peak that moves a
 * little therefore keeps its label, and labels without a peak fade out. draw() and snap() then
 * work from the columns the last update left behind.
 */
#include "eq-display/controller/peak_labels.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "base/strings.h"
#include "eq-display/analyzer/plotter.h"
#include "eq-display/controller/eq_controller.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/text.h"
#include "gui/user_interface.h"

namespace {

gui::Rect centredRect(float x, float y, float w, float h) {
    return gui::Rect(x - w * 0.5f, y - h * 0.5f, x + w * 0.5f, y + h * 0.5f);
}

} // namespace

// The user interface and animator are read from the owner here, so both must be set on it before
// this runs if the labels are to have texts and fades.
PeakLabels::PeakLabels(EQController* o) : owner(o) {
    finder.maxPeaks.assign(kMaxPeaks);
    finder.width.assign(kMinDistance);
    finder.firstIndex.assign(0);
    finder.threshold.assign(kThresholdDb);
    finder.absolute.assign(false);
    gui::UserInterface* ui = owner->userInterface;
    for (Label*& label : labels) {
        label = new Label;
        // Without a platform delegate no text is created here, so later code tests label->text
        // before using it.
        if (ui && ui->platformDelegate) label->text = ui->platformDelegate->createText();
        label->fade.animator = owner->animator;
        label->fade.control = owner;
        // The fade writes through this pointer, so a Label must stay at its address; update()
        // reorders the pool by swapping pointers, not contents.
        label->fade.target = &label->alpha;
        label->fade.offValue = 0;
        label->fade.onValue = 255;
        label->fade.motion = 1;
    }
    startTimer.reset(ui ? ui->createIntervalTimer() : createIntervalTimer());
}

PeakLabels::~PeakLabels() {
    for (Label*& label : labels) {
        // The fade's destructor stops its animation before the text goes.
        gui::Text* text = label->text;
        delete label;
        delete text;
        label = nullptr;
    }
}

void PeakLabels::restart() {
    startTimer->restart();
    plotter = nullptr;
    for (Label* label : labels) {
        label->column = -1;
        label->fade.set(false, 0);
    }
}

void PeakLabels::update(SpectrumPlotter* source) {
    if (!source) return;
    int32_t count = 0;
    float floor = 0.0f, tilt = 0.0f;
    const float* levels = source->levels(count, floor, tilt);
    // Kept after the call because draw() reads levels from it again; it must stay valid until
    // restart() or the next update replaces it.
    plotter = source;
    update(levels, count);
}

void PeakLabels::update(const float* levels, int32_t count) {
    if (startTimer->elapsed() < kStartDelayMs) return;
    finder.values = levels;
    // Null levels become a count of 0, whatever count was passed.
    finder.valueCount = levels ? count : 0;
    finder.find();

    int32_t assigned = 0;
    for (const SpectrumPeakFinder::Peak& peak : finder.peaks) {
        if (assigned >= kSlotCount) break;
        int32_t found = -1;
        int32_t nearest = kMinDistance;
        // Slots below assigned already belong to a peak of this pass, so one label can't serve two
        // peaks. The strict comparison below means a label exactly kMinDistance columns away is
        // not taken for the same peak.
        for (int32_t k = assigned; k < kSlotCount; ++k) {
            const int32_t column = labels[std::size_t(k)]->column;
            if (column < 0) continue;
            const int32_t distance = std::abs(column - peak.bin);
            if (distance < nearest) {
                nearest = distance;
                found = k;
            }
        }
        for (int32_t k = assigned; found < 0 && k < kSlotCount; ++k)
            if (labels[std::size_t(k)]->column < 0) found = k;
        // Every remaining slot may still be held by a label elsewhere, perhaps one fading out; the
        // peak then goes unlabelled in this pass.
        if (found < 0) continue;
        // Moves the chosen label into the taken range: with assigned 1 and found 4, slots 1 and 4
        // trade places and the next peak searches from slot 2.
        std::swap(labels[std::size_t(found)], labels[std::size_t(assigned)]);
        Label& label = *labels[std::size_t(assigned)];
        label.column = peak.bin;
        setLabelText(label, peak.bin);
        if (!label.fade.state) label.fade.set(true);
        ++assigned;
    }
    for (int32_t k = assigned; k < kSlotCount; ++k) {
        Label& label = *labels[std::size_t(k)];
        if (label.fade.state) label.fade.set(false);
        // Kept while it fades, so that a peak coming back nearby takes it again.
        if (!label.fade.state && label.alpha <= 0) label.column = -1;
    }
}

std::string PeakLabels::textForColumn(int32_t column) const {
    return textForFrequency(owner->frequencyForX(float(column)), owner->noteFrequencyLabels.value);
}

std::string PeakLabels::textForFrequency(float log2Frequency, bool asNote) {
    if (asNote) return formatNoteAndCents(log2Frequency);
    // The float log2 carries a relative error of about 4e-7 in Hz: without
    // the nudge an exact 440 Hz would read "439 Hz" and 1 kHz "999 Hz".
    const double hz = std::exp2(double(log2Frequency)) * (1.0 + 1e-6);
    // Also keeps NaN away from the int conversion below, where it would be undefined.
    if (!std::isfinite(hz)) return {};
    if (hz >= 1000.0) return formatNumber(hz * 0.001, "*1f") + " kHz";
    char buffer[32];
    // The conversion truncates, so 440.9 reads "440 Hz".
    std::snprintf(buffer, sizeof buffer, "%d Hz", int(hz));
    return buffer;
}

void PeakLabels::setLabelText(Label& label, int32_t column) {
    if (label.text) label.text->text.assign(textForColumn(column));
}

// Labels still fading out count too, as they keep their column until alpha reaches 0.
int32_t PeakLabels::occupiedCount() const {
    int32_t n = 0;
    for (const Label* label : labels) n += label->column >= 0 ? 1 : 0;
    return n;
}

void PeakLabels::draw(gui::Canvas* canvas) {
    gui::Bitmap* marker = owner->images[kPeakDotSlot].bitmap;
    gui::Bitmap* background = owner->images[EQController::PeakLabelImage].bitmap;
    for (const Label* label : labels) {
        if (label->column < 0 || label->alpha <= 0) continue;
        const int32_t a = label->alpha;
        const float x = float(label->column);
        float y = 0.0f;
        if (plotter) {
            int32_t count = 0;
            float floor = 0.0f, tilt = 0.0f;
            const float* levels = plotter->levels(count, floor, tilt);
            // The level is read afresh at each draw, so the dot follows the curve between updates;
            // a column beyond the current data falls back to -180.
            const float level = levels && label->column < count ? levels[label->column] : -180.0f;
            y = plotter->display->analyzerRow(level);
        }
        if (marker) {
            const gui::Rect m = marker->logicalRect();
            canvas->drawBitmap(marker, centredRect(x, y, m.width(), m.height()), gui::Point(), a);
        }
        const float textWidth = label->text ? label->text->width() : 0.0f;
        const float labelY = y - kLabelRise;
        if (background) {
            const float w = textWidth + kBackgroundPadding, h = background->logicalRect().height();
            canvas->drawStretchedHalves(background, centredRect(x, labelY, w, h), a, 0.0f, 0);
        }
        if (label->text)
            canvas->drawText(label->text, gui::Point(x - textWidth * 0.5f, labelY - label->text->height() * 0.5f), a);
    }
}

// Returns x unchanged unless an occupied label lies closer than kSnapDistance.
float PeakLabels::snap(float x) const {
    float result = x;
    float best = kSnapDistance;
    for (const Label* label : labels) {
        // A free slot's column (-1) is no place to snap to.
        if (label->column < 0) continue;
        const float distance = std::fabs(result - float(label->column));
        if (distance < best) {
            best = distance;
            result = float(label->column);
        }
    }
    return result;
}
