// The spectrum grab (an analyzer curve held under the pointer, emphasised,
// with its peaks labelled) and band solo from the value read-out.
#include <algorithm>
#include <cmath>

#include "eq-display/analyzer/plotter.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/band_value_display.h"
#include "eq-display/controller/eq_controller.h"
#include "eq-display/controller/peak_labels.h"
#include "framework/plugin_parameter.h"
#include "gui/animation.h"
#include "gui/root_control.h"
#include "gui/timer.h"

namespace {

constexpr int32_t kGrabAnimationMs = 250;
constexpr int32_t kSoloFadeMs = 100;
constexpr float kGrabbedLineWidth = 1.5f;
constexpr int32_t kGrabbedSmoothing = 5;
constexpr int32_t kPlainSmoothing = 3;
constexpr uint32_t kArmedLineColour = 0xc8ffffffu;
// The grabbed curve's fill in HSL terms.
constexpr float kGrabSaturation = 150.0f;
constexpr float kGrabLightness = 100.0f;
constexpr float kLockedHue = 210.0f;
constexpr float kArmedFillAlphaRise = 50.0f;
constexpr uint8_t kGrabbedFillAlpha = 128;

// Curve 1 (the signal after the equalizer) when it exists and is shown.
int32_t grabbableAnalyzer(const EQController* c) {
    const SpectrumPlotter* second = c->analyzerCurve(1);
    return second && second->visible.value ? 1 : 0;
}

} // namespace

bool EQController::canEnterGrabMode(int32_t) { return true; }

void EQController::setGrabMode(int32_t mode) {
    const bool allowed = canEnterGrabMode(mode);
    // A locked grab holds, except against EQ Match, whose view replaces it.
    if (allowed && grabMode == 2 && grabLocked && eqMatchMode.value == MatchOff) return;
    const int32_t m = allowed && spectrumGrabEnabled.value ? mode : 0;
    if (m == grabMode) return;
    grabbedAnalyzer = grabbableAnalyzer(this);
    const bool grabbingChanged = (m == 2) != (grabMode == 2);
    grabMode = m;
    if (grabbingChanged) viewModeChanged.notify(this);

    if (SpectrumPlotter* p = analyzerCurve(grabbedAnalyzer)) {
        animateFloatProperty(animator, &p->lineWidth, m == 2 ? kGrabbedLineWidth : 1.0f, this, kGrabAnimationMs, 0, 1);
        p->presenter.smoothingWidth.assign(m == 2 ? kGrabbedSmoothing : kPlainSmoothing);
        updateGrabColours();
        if (m == 1) {
            animateLimitedFloatProperty(animator, &p->presenter.fallDamping, 1.0f, this, grabHoldTimer->interval.value,
                                        0, 1);
        } else if (m == 0) {
            animateLimitedFloatProperty(animator, &p->presenter.riseDamping, 0.0f, this, kGrabAnimationMs, 0, 1);
            animateLimitedFloatProperty(animator, &p->presenter.fallDamping, 0.0f, this, kGrabAnimationMs, 0, 1);
            p->presenter.offsetCurves.clear();
        }
    }
    if (m == 0) grabLocked = false;
    animateInt(animator, &grabOverlayLevel, m == 2 ? 255 : 0, this, kGrabAnimationMs, 0, 1);
    if (m == 2) {
        showValueDisplay(-1);
        grabPreviewX = -1.0f;
        peakLabels->restart();
    }
    // From its full interval whenever the grab arms.
    grabHoldTimer->running.assign(false);
    grabHoldTimer->running.assign(m == 1);
    invalidate();
}

void EQController::grabHoldTimerFired(void*) {
    if (grabMode == 1) {
        setGrabMode(2);
        return;
    }
    // During a press on the grabbed curve: holding still locks the grab.
    grabHoldTimer->running.assign(false);
    if (grabMode != 2) return;
    grabLocked = true;
    updateGrabColours();
}

void EQController::updateGrabColours() {
    SpectrumPlotter* p = analyzerCurve(grabbedAnalyzer);
    if (!p) return;
    const std::size_t i = std::size_t(grabbedAnalyzer);
    gui::Color line = savedAnalyzerLine[i];
    gui::Color fill = savedAnalyzerFill[i];
    if (grabMode != 0) {
        line = gui::Color::fromWord(kArmedLineColour);
        gui::HslColor hsl = gui::rgbToHsl(fill);
        hsl.saturation = kGrabSaturation;
        hsl.lightness = kGrabLightness;
        hsl.alpha = std::min(hsl.alpha + kArmedFillAlphaRise, 255.0f);
        if (grabLocked) hsl.hue = kLockedHue;
        fill = gui::hslToRgb(hsl);
        if (grabMode == 2) {
            line.alpha = 255;
            fill.alpha = kGrabbedFillAlpha;
        }
    }
    animateColorProperty(animator, &p->lineColor, line, this, kGrabAnimationMs, 0, 1);
    animateColorProperty(animator, &p->fillColor, fill, this, kGrabAnimationMs, 0, 1);
}

bool EQController::nearSpectrum(gui::Point p, float tolerance) {
    SpectrumPlotter* curve = analyzerCurve(grabbableAnalyzer(this));
    if (!curve || !curve->visible.value) return false;
    int32_t count = 0;
    float floorLevel = 0.0f;
    float tilt = 0.0f;
    const float* levels = curve->levels(count, floorLevel, tilt);
    if (!levels || count <= 0 || !std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    const float level = std::max(analyzerLevelAt(p.y + tolerance), analyzerBottom.value);
    // On or under the curve within the tolerance, in either direction.
    const float first = std::max(0.0f, std::ceil(p.x - tolerance));
    const float last = std::min(std::floor(p.x + tolerance), float(count - 1));
    for (float x = first; x <= last; x += 1.0f)
        if (levels[int32_t(x)] >= level) return true;
    return false;
}

// ---- solo

void EQController::startSolo(int32_t band, gui::Point p) {
    if (soloedBand >= 0 && soloedBand != band && soloedBand < int32_t(bands.size()))
        if (AbstractPluginParameter* other = bands[std::size_t(soloedBand)]->parameters[Curve::SoloSlot])
            other->setValue(0.0f, 0);
    if (band < 0 || band >= int32_t(bands.size())) return;
    Curve* curve = bands[std::size_t(band)];
    AbstractPluginParameter* solo = curve->parameters[Curve::SoloSlot];
    if (curve->enableState() == Curve::Unused || (!soloOverrideParameter && !solo)) return;

    soloActive = true;
    if (soloGainParameter) soloGainParameter->setValue(0.0f, 0);
    if (soloOverrideParameter)
        soloOverrideParameter->setValue(float(band), 0);
    else
        solo->setValue(1.0f, 0);

    pressedBand = band;
    soloedBand = band;
    pressPoint = p;
    dragState = BandPressed;
    // The release must reach the display, wherever the press began.
    gui::RootControl* r = root();
    if (!r || r->captureControl() != this) takeRootCapture(1);
    animateInt(animator, &soloOverlayLevel, 255, this, kSoloFadeMs, 0, 1);
}

void EQController::endSolo() {
    if (!soloActive) return;
    // First, so that the capture released below does not end it twice.
    soloActive = false;
    if (soloOverrideParameter) {
        soloOverrideParameter->setValue(-1.0f, 0);
    } else if (soloedBand >= 0 && soloedBand < int32_t(bands.size())) {
        if (AbstractPluginParameter* solo = bands[std::size_t(soloedBand)]->parameters[Curve::SoloSlot])
            solo->setValue(0.0f, 0);
    }
    // Over: a drag that follows no longer moves the solo monitor gain.
    soloedBand = -1;
    if (capture() != 0) releaseRootCapture();
    if (valueDisplay && valueDisplay->soloButton) {
        // Released away from the button, so that the release toggles nothing.
        valueDisplay->soloButton->mouseUp(0, gui::Point(-1.0e4f, -1.0e4f), 0);
    }
    animateInt(animator, &soloOverlayLevel, 0, this, kSoloFadeMs, 0, 1);
}

void EQController::captureReleased() {
    FrequencyGainDisplay::captureReleased();
    endSolo();
}
