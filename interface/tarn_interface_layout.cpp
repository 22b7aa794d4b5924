// Fitting the editor to its window: the bottom-bar groups by width; the
// gain and analyzer ranges, the band strip's room, the piano roll and the
// meter scale by height; the background gradient; the piano roll's
// visibility; the MIDI-learn band selector's place.
#include <algorithm>
#include <cmath>

#include "engine/tarn_plugin.h"
#include "engine/tarn_settings.h"
#include "eq-display/controls/eq_piano_display.h"
#include "eq-display/controls/simple_filter_controller.h"
#include "eq-display/product/tarn_controller.h"
#include "gui/root_control.h"
#include "gui/user_interface.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/fade_overlay.h"
#include "gui/widgets/level_meter.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/toggle_button.h"
#include "interface/band_controls_container.h"
#include "interface/side_chain_filter_controller.h"
#include "interface/tarn_interface.h"
#include "plugin-ui/midi_learn_controller.h"

namespace {

int32_t roundedPixels(float v) { return int32_t(std::lround(v)); }

// Background gradient, top to bottom; the second colour sits on the 0 dB line.
constexpr gui::Color kBackgroundTop{19, 17, 20, 255};
constexpr gui::Color kBackgroundZeroLine{36, 32, 40, 255};
constexpr gui::Color kBackgroundLower{27, 23, 27, 255};
constexpr gui::Color kBackgroundBottom{23, 20, 23, 255};

// The band strip's top sits this far above half its room from the bottom.
constexpr int32_t kBandStripLift = 114;
// The side-chain filter display sits this far above the band strip.
constexpr float kSideChainAboveStrip = 14.0f;
// The gain range ends this far above the window's bottom on short windows.
constexpr float kShortWindowGainInset = 4.0f;

// Piano roll height: 50 up to a window height of 650, then growing by 0.08
// per pixel to at most 80.
constexpr float kPianoRollHeight = 50.0f;
constexpr float kPianoRollGrowthFrom = 650.0f;
constexpr float kPianoRollGrowth = 0.08f;
constexpr float kPianoRollMaxGrowth = 30.0f;
// The piano roll's opacity while EQ Sketch draws or is armed by its button.
constexpr int32_t kPianoRollSketchOpacity = 160;
constexpr int32_t kPianoRollButtonOn = 192;
constexpr int32_t kPianoRollButtonOff = 128;

constexpr float kBandSelectorLift = 30.0f;

// Per "Analyzer Range" value 0 (60 dB) and 1 (90 dB): floor and aligned level
// by window height, lowest heights first. 120 dB doubles the 60 dB rows.
constexpr TarnInterface::AnalyzerRange kRange60[] = {
    {0, -60.0f, -40.0f},   {534, -65.0f, -45.0f}, {603, -60.0f, -45.0f},
    {805, -65.0f, -50.0f}, {863, -60.0f, -50.0f}, {1152, -60.0f, -55.0f},
};
constexpr TarnInterface::AnalyzerRange kRange90[] = {
    {0, -90.0f, -60.0f}, {534, -100.0f, -70.0f}, {620, -90.0f, -70.0f}, {880, -100.0f, -80.0f}, {960, -90.0f, -80.0f},
};

template <std::size_t N>
TarnInterface::AnalyzerRange rowFor(const TarnInterface::AnalyzerRange (&rows)[N], int32_t windowHeight) {
    TarnInterface::AnalyzerRange r = rows[0];
    for (const TarnInterface::AnalyzerRange& row : rows)
        if (windowHeight >= row.fromHeight) r = row;
    return r;
}

} // namespace

TarnInterface::AnalyzerRange TarnInterface::analyzerRangeFor(int32_t range, int32_t windowHeight, int32_t& labelStep) {
    if (range == AnalyzerParameterSet::Range90dB) {
        labelStep = 10;
        return rowFor(kRange90, windowHeight);
    }
    AnalyzerRange r = rowFor(kRange60, windowHeight);
    if (range == AnalyzerParameterSet::Range120dB) {
        r.low *= 2.0f;
        r.aligned *= 2.0f;
    }
    labelStep = int32_t(std::trunc(-r.low / 12.0f));
    return r;
}

bool TarnInterface::instanceListShown() const {
    return controller && controller->controllerMode.get() != EQSketchController::MainEditor;
}

bool TarnInterface::isTallWindow() const {
    const gui::RootControl* root = ui->rootControl();
    return root && roundedPixels(root->height.get()) >= kTallWindowHeight;
}

int32_t TarnInterface::bandPanelSpace() const {
    const gui::RootControl* root = ui->rootControl();
    const int32_t h = root ? roundedPixels(root->height.get()) : 0;
    // Integer division truncates towards zero, as the room wants.
    return 143 + std::clamp((h - 524) / 8, 0, 30);
}

void TarnInterface::updateGainBottomInset() {
    if (!controller) return;
    controller->gainBottomInset.assign(isTallWindow() ? float(bandPanelSpace()) : kShortWindowGainInset);
}

// ---------------------------------------------------------------- frame slots

void TarnInterface::updateBackground() {
    if (instanceListShown()) return;
    gui::RootControl* root = ui->rootControl();
    if (root && controller) {
        updateGainBottomInset();
        const float windowHeight = float(roundedPixels(root->height.get()));
        const float zeroLine = controller->topInset.get() + controller->margin.get() + controller->gainPlotHalfHeight();
        const float p = windowHeight > 0.0f ? zeroLine / windowHeight : 0.0f;
        backgroundGradient.setFourStops(kBackgroundTop, kBackgroundZeroLine, p, kBackgroundLower,
                                        std::min(2.0f * p, 0.99f), kBackgroundBottom);
    }
    MarrowickPluginInterface::updateBackground();
    if (!controller || !controller->backdrop) return;
    controller->backdrop = ui->backgroundBitmap();
    controller->backdropOffset = gui::Point();
    if (gui::FadeOverlay* overlay = controller->fadeOverlay()) overlay->setBackdrop(controller->backdrop, gui::Point());
    controller->backdropChanged();
}

void TarnInterface::layoutBars() {
    if (instanceListShown()) {
        layoutBottomBar();
        return;
    }
    MarrowickPluginInterface::layoutBars();
    gui::RootControl* root = ui->rootControl();
    if (!root) return;
    const int32_t w = roundedPixels(root->width.get()) - kBarGroupsWidth;
    float processing = kBarGroupWidth, analyzerWidth = kBarGroupWidth + float(w);
    if (w > 0) processing = analyzerWidth = kBarGroupWidth + std::min(float(w) * 0.1f, 20.0f);
    if (processingGroup) processingGroup->setSize(processing, processingGroup->height.get());
    if (analyzerGroup) analyzerGroup->setSize(analyzerWidth, analyzerGroup->height.get());
    if (analyzerButton) analyzerButton->positionPopup();
    if (outputButton) outputButton->positionPopup();
}

void TarnInterface::adaptToSize() {
    MarrowickPluginInterface::adaptToSize();
    adaptDisplayToSize();
}

void TarnInterface::adaptDisplayToSize() {
    gui::RootControl* root = ui->rootControl();
    if (instanceListShown() || !root || !controller) return;
    updateGainBottomInset();
    const int32_t windowHeight = roundedPixels(root->height.get());
    TarnController& c = *controller;
    const float h = c.height.get();
    const float margin = c.margin.get();
    const float u = margin + c.topInset.get();
    // The row of the gain range's bottom, as the display draws it.
    const float g = std::trunc(c.gainToY(-c.animatedRange));

    int32_t step = 10;
    const AnalyzerRange r = analyzerRangeFor(int32_t(tarnPlugin->analyzer.range.value()), windowHeight, step);
    c.analyzerLabelStep.assign(step);
    const TarnPlugin::TarnSettings* settings = tarnPlugin->tarnSettings();
    const float bottom = r.low + (settings && settings->pianoRoll.get() ? float(step) : 0.0f);
    const float ref = isTallWindow() ? r.aligned : r.low;
    // The level `ref` lands on the gain range's bottom row.
    c.analyzerBottomInset.assign(h - margin - c.scaleHeight.get() - (u + (g - u) * bottom / ref) - 1.0f);
    c.analyzerBottom.assign(bottom);

    const float stripTop = float(windowHeight - bandPanelSpace() / 2 - kBandStripLift);
    if (gui::Control* strip = bandSlots[StripSlot]) strip->setTop(stripTop);

    const float span = c.analyzerTop.get() - bottom;
    if (levelMeter && span > 0.0f) levelMeter->pixelsPerUnit.assign(c.analyzerPlotHeight() / span);

    if (pianoRoll) {
        const float grown = std::max(float(windowHeight) - kPianoRollGrowthFrom, 0.0f) * kPianoRollGrowth;
        const float rollHeight = std::min(grown, kPianoRollMaxGrowth) + kPianoRollHeight;
        pianoRoll->setSize(pianoRoll->width.get(), rollHeight);
        pianoRoll->blackKeyLength.assign((rollHeight - 30.0f) * 0.8f / rollHeight);
        pianoRoll->setTop(float(windowHeight) - rollHeight);
    }

    if (sideChainFilter) sideChainFilter->setTop(stripTop - kSideChainAboveStrip);
}

// ---------------------------------------------------------------- piano roll

void TarnInterface::updatePianoRoll(bool animated) {
    if (!pianoRoll || !controller) return;
    const TarnPlugin::TarnSettings* settings = tarnPlugin->tarnSettings();
    const bool shown = settings && settings->pianoRoll.get() && !instanceListShown();
    if (shown) {
        // Each clamped into the piano roll's own limits.
        pianoRoll->minFrequency.assign(controller->minFrequency.get());
        pianoRoll->maxFrequency.assign(controller->maxFrequency.get());
    }
    controller->noteFrequencyLabels.assign(shown);
    if (pianoRollButton) pianoRollButton->overlayAlpha.assign(shown ? kPianoRollButtonOn : kPianoRollButtonOff);

    int32_t target = 0;
    if (shown)
        target = controller->sketchMode() == EQSketchController::SketchRunning || controller->buttonOn()
                     ? kPianoRollSketchOpacity
                     : 255;
    if (animated) {
        gui::animateIntProperty(animator, &pianoRoll->opacity, target, pianoRoll, 0, gui::MotionLinear, 1);
        return;
    }
    if (animator) animator->stopTarget(&pianoRoll->opacity);
    pianoRoll->opacity.assign(target);
}

// ---------------------------------------------------------------- MIDI learn and scale

void TarnInterface::placeMidiLearnBandSelector() {
    auto* overlay = dynamic_cast<MidiLearnController*>(midiLearnController);
    gui::Control* label = bandSlots[BandNumberLabelSlot];
    if (!overlay || !overlay->selectorImage || !label) return;
    gui::Image* selector = overlay->selectorImage;
    const gui::Point at = label->rootOffset();
    const float x = at.x + (label->width.get() - selector->width.get()) * 0.5f;
    const float y = at.y + (label->height.get() - selector->height.get()) * 0.5f - kBandSelectorLift;
    gui::Point origin;
    if (gui::Control* parent = selector->currentParentControl()) origin = parent->rootOffset();
    selector->setPosition(gui::Point(x - origin.x, y - origin.y));
}

void TarnInterface::propertyChanged(AbstractProperty* property) {
    MarrowickPluginInterface::propertyChanged(property);
    if (property != &midiLearnActive) return;
    if (midiLearnActive.get()) placeMidiLearnBandSelector();
    // The band strip shows and binds differently while MIDI learn runs.
    activeBandChanged(nullptr);
}

void TarnInterface::backingScaleChanged() {
    updateBackground();
    activeBandChanged(nullptr);
    // The recoloured button bitmaps are rebuilt at the new scale.
    trackColorChanged();
    if (bandControls) recolorBandStyles(bandControls->color.get());
}
