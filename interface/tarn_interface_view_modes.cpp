// Switching the editor between its plain view and the instance list, EQ
// Match and the spectrum grab; EQ Sketch's effect on the piano roll; the
// nesting of the selection highlights that the band strip and the value
// read-out hold; and the side-chain filter range of the selected dynamic
// bands.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/tarn_plugin.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controls/eq_piano_display.h"
#include "eq-display/product/tarn_controller.h"
#include "gui/root_control.h"
#include "gui/user_interface.h"
#include "gui/widgets/button.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/fade_overlay.h"
#include "gui/widgets/level_label.h"
#include "gui/widgets/level_meter.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/select_button.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "interface/side_chain_filter_controller.h"
#include "instance-list/tarn_instance_list.h"
#include "interface/tarn_interface.h"

namespace {

// The list always opens on the whole audible range (log2 Hz).
constexpr float kViewListMinFrequency = 2.2666f;
constexpr float kViewListMaxFrequency = 16.2064f;

// The side-chain range of several bands at once.
constexpr gui::Color kViewLinkedColour{255, 196, 53, 255};
// A dynamic range this small is no dynamics at all.
constexpr float kViewNoDynamicRange = 1.1920929e-7f;
// Start of the searches for the lowest low and the highest high side-chain
// frequency: beyond either end of the handles' range.
constexpr float kViewAboveHighestFrequency = 15.287712f;
constexpr float kViewBelowLowestFrequency = 0.0f;

bool viewIsOn(const AbstractPluginParameter& p) { return p.value() > 0.5f; }

bool viewHasGainShape(const EQParameterSet& set) {
    const auto code = uint32_t(set.shapeCode());
    return code < 32 && ((EQParameterSet::kGainShapeMask >> code) & 1u) != 0;
}

// A band whose detection filter the side-chain display edits by itself.
bool viewFiltersFreely(const EQParameterSet& set) {
    return !viewIsOn(set.dynamicsAuto) && std::lround(set.sideChainFiltering.value()) == EQParameterSet::FreeFiltering;
}

bool viewQualifies(const EQParameterSet& set) {
    return viewHasGainShape(set) && std::fabs(set.dynamicRange.value()) > kViewNoDynamicRange &&
           viewFiltersFreely(set) && !viewIsOn(set.spectralEnabled);
}

} // namespace

void TarnInterface::connectViewModeEvents() {
    if (!controller) return;
    using Handler = NotifyEvent::HandlerImpl0<TarnInterface>;
    controller->viewModeChanged.addHandler(new Handler(this, &TarnInterface::viewModeChanged));
    // The controller changes its list mode in two stages; each fires one of
    // these when its animation starts.
    controller->chromeFadeStarted.addHandler(new Handler(this, &TarnInterface::listAppearanceChanging));
    controller->insetAnimationStarted.addHandler(new Handler(this, &TarnInterface::instanceListModeChanged));
    // The piano roll dims while EQ Sketch is armed or drawing.
    controller->sketchModeChanged.addHandler(new Handler(this, &TarnInterface::sketchModeChanged));
}

void TarnInterface::sketchModeChanged(void*) { updatePianoRoll(true); }

void TarnInterface::relayout() {
    updateBandPanelVisibility();
    // The meter's 0 dB line follows the analyzer rows of the new height.
    layoutOutputMeter();
    MarrowickPluginInterface::relayout();
}

void TarnInterface::viewModeChanged(void*) {
    updateBandPanelVisibility();
    if (controller && analyzerButton)
        analyzerButton->enabled.assign(controller->eqMatchMode.get() == EQController::MatchOff);
    updateAnalyzerButtonColor();
    updateAnalyzerLabels();
}

// ---------------------------------------------------------------- instance list

void TarnInterface::openInstanceList(void*) {
    if (!controller) return;
    // Setting the engine's mode fades the armed look, updates the hints and
    // the per-frame registration, tells the listeners and repaints the
    // result curves a stroke had hidden.
    if (controller->sketchMode() != EQSketchController::SketchOff) controller->engine.setMode(EQSketchEngine::Off);
    controller->controllerMode.assign(EQSketchController::CompactDisplay);
}

void TarnInterface::listAppearanceChanging(void*) {
    if (!controller) return;
    const bool listShown = instanceListShown();
    if (analyzerButton) analyzerButton->closePopup();
    if (outputButton) outputButton->closePopup();

    gui::RootControl* root = ui->rootControl();
    if (listShown) {
        if (instanceListButton && root) {
            // The button stays where it is, above the list; the spacer holds
            // its place in the bar.
            if (instanceListButton->currentParentControl() != root) {
                const gui::Point at = instanceListButton->rootOffset();
                if (instanceListSpacer) instanceListSpacer->visible.assign(true);
                instanceListButton->parent.set(root);
                instanceListButton->setPosition(at);
            }
            instanceListButton->rolloverAlpha.assign(0);
            instanceListButton->enabled.assign(false);
        }
    } else {
        if (root) controller->setBounds(0.0f, 0.0f, root->local().width(), root->local().height());
        if (instanceList) instanceList->updateBarControls();
        gui::Control* bar = instanceListSpacer ? instanceListSpacer->currentParentControl() : nullptr;
        if (instanceListButton && bar) {
            if (instanceListButton->currentParentControl() != bar) {
                const int32_t at = bar->indexOfChild(instanceListSpacer);
                instanceListButton->parent.set(bar);
                if (at >= 0) bar->setChildIndex(instanceListButton, at);
            }
            instanceListButton->rolloverAlpha.assign(255);
            instanceListButton->enabled.assign(true);
            if (animator) animator->stopTarget(&instanceListButton->opacity);
            instanceListButton->opacity.assign(255);
        }
        if (instanceListSpacer) instanceListSpacer->visible.assign(false);
        applyAnalyzerSettings();
        layoutBars();
        adaptDisplayToSize();
    }

    const int32_t alpha = listShown ? 0 : 255;
    gui::Control* const faded[] = {bottomBarImage, bottomBarEndImage, bottomBar,          topBar,         topFade,
                                   levelMeter,     levelPeakLabel,    displayRangeButton, pianoRollButton};
    for (gui::Control* c : faded)
        if (c) gui::fadeControl(animator, c, alpha, 0);

    updatePianoRoll(true);
    updateSideChainFilterDisplay(-1);
    updateBandPanelVisibility();
}

void TarnInterface::instanceListModeChanged(void*) {
    if (!controller) return;
    TarnController& c = *controller;
    const bool listShown = instanceListShown();
    gui::RootControl* root = ui->rootControl();
    if (!listShown) {
        if (root) c.setBounds(0.0f, 0.0f, root->local().width(), root->local().height());
        updateAnalyzerLabels();
        adaptDisplayToSize();
        updateBackground();
    } else {
        gui::animateLimitedFloatProperty(animator, &c.maxFrequency, kViewListMaxFrequency, &c, 0, 0, 1);
        gui::animateLimitedFloatProperty(animator, &c.minFrequency, kViewListMinFrequency, &c, 0, 0, 1);
        c.emphasizeAnalyzers.assign(false);
    }

    // The insets go; the display is shortened by the gain inset instead and
    // the analyzer floor moves so that every level keeps its row.
    const float h = c.height.get();
    const float margin = c.margin.get();
    const float topInset = c.topInset.get();
    const float scaleHeight = c.scaleHeight.get();
    const float gainInset = c.gainBottomInset.get();
    const float half = std::trunc((h - 2.0f * margin - gainInset - topInset - scaleHeight - 1.0f) * 0.5f);
    const float rows = h - 2.0f * margin - c.analyzerBottomInset.get() - scaleHeight - topInset - 1.0f;
    if (c.animatedRange > 0.0f && rows > 0.0f) {
        const float y = half / c.animatedRange * (c.animatedRange + c.displayRange.get()) + topInset + margin;
        const float top = c.analyzerTop.get();
        const float bottom = top - (top - c.analyzerBottom.get()) * (y - margin - topInset) / rows;
        if (std::isfinite(bottom)) c.analyzerBottom.assign(bottom);
    }
    c.setBounds(0.0f, 0.0f, c.width.get(), std::max(h - gainInset, 0.0f));
    c.gainBottomInset.assign(0.0f);
    c.analyzerBottomInset.assign(0.0f);

    if (instanceList) instanceList->visibilityChanged();
    if (listShown && instanceListButton) gui::fadeControl(animator, instanceListButton, 0, 0);
}

// ---------------------------------------------------------------- highlights

void TarnInterface::beginSelectedHighlight(void*) {
    if (controller) controller->showSelectedHighlights();
}

void TarnInterface::endSelectedHighlight(void*) {
    // An end without its begin would close the display's own hover level.
    if (!controller || controller->highlightCount <= 0) return;
    controller->endSelectedHighlights();
    if (controller->highlightCount == 0) controller->endHover();
}

// ---------------------------------------------------------------- side-chain range

void TarnInterface::updateSideChainFilterDisplay(int32_t changedParameter) {
    SideChainFilterController* display = sideChainFilter;
    if (!display || !controller) return;
    if (instanceListShown()) {
        display->shown.set(false);
        return;
    }

    int32_t count = 0, lowest = -1, highest = -1, single = -1;
    bool active = false, rebind = changedParameter == -1;
    uint32_t qualifying = 0;
    float lowestFrequency = kViewAboveHighestFrequency, highestFrequency = kViewBelowLowestFrequency;
    const int32_t bandCount = std::min(int32_t(controller->bands.size()), int32_t(TarnParameters::kBandCount));
    for (int32_t b = 0; b < bandCount; ++b) {
        const EQController::Curve* band = controller->bands[std::size_t(b)];
        if (!band->selected.get() || band->enableState() == EQController::Curve::Unused) continue;
        const EQParameterSet& set = tarnPlugin->bands[b];
        if (!viewQualifies(set)) continue;
        ++count;
        single = b;
        qualifying |= 1u << b;
        if (viewIsOn(set.enabled) && viewIsOn(set.dynamicsEnabled)) active = true;
        if (changedParameter == set.sideChainFiltering.index) rebind = true;
        if (set.sideChainLowFrequency.value() < lowestFrequency) {
            lowestFrequency = set.sideChainLowFrequency.value();
            lowest = b;
        }
        if (set.sideChainHighFrequency.value() > highestFrequency) {
            highestFrequency = set.sideChainHighFrequency.value();
            highest = b;
        }
    }
    // A band that stopped qualifying must not stay behind the handles.
    if (qualifying != sideChainBoundBands) rebind = true;

    if (rebind) {
        sideChainBoundBands = qualifying;
        display->low->setParameter(lowest >= 0 ? &tarnPlugin->bands[lowest].sideChainLowFrequency : nullptr);
        display->high->setParameter(highest >= 0 ? &tarnPlugin->bands[highest].sideChainHighFrequency : nullptr);
        for (int32_t b = 0; b < bandCount && lowest >= 0 && highest >= 0; ++b) {
            const EQController::Curve* band = controller->bands[std::size_t(b)];
            if (!band->selected.get() || band->enableState() == EQController::Curve::Unused) continue;
            EQParameterSet& set = tarnPlugin->bands[b];
            if (!viewFiltersFreely(set)) continue;
            if (b != lowest) linkParameter(&set.sideChainLowFrequency, display->low, ControlChangeManager::NoLink);
            if (b != highest) linkParameter(&set.sideChainHighFrequency, display->high, ControlChangeManager::NoLink);
        }
    }

    if (count == 1)
        display->color.assign(controller->bands[std::size_t(single)]->colour.get());
    else if (count > 1)
        display->color.assign(kViewLinkedColour);
    display->active.assign(active);
    display->shown.set(count >= 1);
}
