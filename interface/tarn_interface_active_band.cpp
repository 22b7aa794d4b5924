// The band panel follows the controller's current band: its value controls
// are bound to that band, the other selected bands follow them through
// linked parameters, and the panel's look (enabled controls, dynamics
// section, colour, position under the band's handle) is derived from the
// selection. The selection itself travels with undo steps and A/B snapshots
// as a small record in the plug-in's interface state.
//
// updateBandPanel runs on every parameter refresh, also while a host
// automates a band: it walks the bands without allocating.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/chl/layout.h"
#include "engine/tarn_display.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_settings.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controls/dynamic_range_knob.h"
#include "eq-display/controls/slope_button.h"
#include "eq-display/product/tarn_controller.h"
#include "gui/root_control.h"
#include "gui/text.h"
#include "gui/user_interface.h"
#include "gui/widgets/arc_knob.h"
#include "gui/widgets/image_select_button.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/level_meter.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/toggle_button.h"
#include "interface/band_controls_container.h"
#include "interface/tarn_interface.h"
#include "plugin-ui/midi_control_manager.h"
#include "plugin-ui/midi_learn_controller.h"

namespace {

using ActiveBandCurve = EQController::Curve;

// Bounds both the fixed arrays and the index checks in this code: a band index is valid from 0 to
// kActiveBandCount - 1, and -1 stands for no band.
constexpr int32_t kActiveBandCount = TarnParameters::kBandCount;
// The bind, unbind and link loops run from slot 0 to this one inclusive, so each slot in that
// range must have the right parameter in bandParameter.
constexpr int32_t kActiveBandLastSlot = TarnInterface::SpectralTiltButtonSlot;
// Dynamic Range magnitudes up to this count as none.
constexpr float kActiveBandNoRange = 1.1920929e-7f;
// Opacity on the 0..255 scale, about half, used for a bypassed selection and for captions or
// dynamics controls that have no effect at the moment.
constexpr int32_t kActiveBandDimmed = 128;
constexpr int32_t kActiveBandDynamicsFadeMs = 100;

// Shape codes.
constexpr int32_t kActiveBandHighCut = 0;
constexpr int32_t kActiveBandLowCut = 3;
constexpr int32_t kActiveBandBell = 7;
constexpr int32_t kActiveBandBandPass = 8;
constexpr int32_t kActiveBandShape9 = 9;
constexpr int32_t kActiveBandNotch = 10;
constexpr int32_t kActiveBandFlatTilt = 12;

// Horizontal text offsets of the shape button by shown shape, in the
// order of the Shape parameter's list.
constexpr float kActiveBandShapeTextOffsets[10] = {15, 0, 4, -2, 3, 9, 0, 2, 5, 0};
// Drag lengths in pixels for the Display Range values 0..3.
constexpr float kActiveBandKnobPixels[4] = {800, 400, 267, 200};
// Divided by the drag length to give the wheel factor, so the wheel moves in step with the drag:
// 300 / 800 = 0.375 for Display Range 0 and 300 / 200 = 1.5 for Display Range 3.
constexpr float kActiveBandWheelPixels = 300.0f;

// Slots whose opacity follows the enabled state of the selection: 0..25
// except the threshold slider, the enable button, the band stepping
// buttons and the delete button.
constexpr bool activeBandOpacitySlot(int32_t slot) {
    return slot != TarnInterface::ThresholdSliderSlot && slot != TarnInterface::EnableButtonSlot &&
           slot != TarnInterface::PreviousBandButtonSlot && slot != TarnInterface::NextBandButtonSlot &&
           slot != TarnInterface::DeleteButtonSlot;
}

// Tests one bit of the gain shape mask. The range checks come first because shifting a 32-bit
// value by a negative amount or by 32 and more is undefined; a code outside 0..31 simply counts as
// a shape without gain.
bool activeBandGainShape(int32_t shape) {
    return shape >= 0 && shape < 32 && (EQParameterSet::kGainShapeMask >> uint32_t(shape)) & 1u;
}

bool activeBandCutShape(int32_t shape) { return shape == kActiveBandHighCut || shape == kActiveBandLowCut; }

// Switches are stored as float parameters, so on and off are told apart at the midpoint instead of
// by an exact comparison with 1.
bool activeBandOn(const AbstractPluginParameter& p) { return p.value() > 0.5f; }

// Accepts null, so callers can test a list entry and its state in one call.
bool activeBandUsed(const ActiveBandCurve* c) { return c && c->enableState() != ActiveBandCurve::Unused; }

void activeBandSetOpacity(gui::Control* c, int32_t alpha) {
    if (c) c->opacity.assign(alpha);
}

void activeBandSetVisible(gui::Control* c, bool shown) {
    if (c) c->visible.assign(shown);
}

// The used bands in frequency order, into a fixed array (stable, as the
// controller's own ordering); returns their count.
int32_t activeBandUsedByFrequency(const std::vector<ActiveBandCurve*>& bands,
                                  std::array<ActiveBandCurve*, kActiveBandCount>& out) {
    int32_t n = 0;
    for (ActiveBandCurve* c : bands) {
        // The count check keeps the writes inside the fixed array even if the list holds more used
        // bands than it has room for; the surplus is dropped.
        if (!activeBandUsed(c) || n >= kActiveBandCount) continue;
        // Insertion sort: the new band starts in the free place at the end and larger ones shift
        // up until it fits. With 100 and 1000 Hz in place, a band at 300 Hz starts at index 2,
        // moves 1000 Hz there and settles at index 1.
        int32_t i = n++;
        while (i > 0 && ActiveBandCurve::byFrequency(c, out[std::size_t(i - 1)])) {
            out[std::size_t(i)] = out[std::size_t(i - 1)];
            --i;
        }
        out[std::size_t(i)] = c;
    }
    return n;
}

// Whether the animator runs (or has queued) an animation on `target`, or
// the animation `animation`.
bool activeBandAnimating(gui::Animator* animator, const void* target, const gui::Animation* animation = nullptr) {
    if (!animator) return false;
    // Both lists count, since an animation still waiting in the queue will also change its target
    // later. When `animation` is given, `target` is ignored and the pointer is only compared, not
    // followed, so a pointer to an animation that has ended may be passed.
    for (const std::vector<gui::Animator::Entry>* list : {&animator->entries, &animator->queue})
        for (const gui::Animator::Entry& e : *list)
            if (e.animation && (animation ? e.animation == animation : e.target == target)) return true;
    return false;
}

} // namespace

// ------------------------------------------------------------- parameters

AbstractPluginParameter* TarnInterface::bandParameter(int32_t band, int32_t slot) {
    // Gives the parameter of one band that belongs to a panel slot, or null for a band out of
    // range. Binding, unbinding and linking all go through this mapping, so the bands agree on
    // what a slot means.
    if (band < 0 || band >= kActiveBandCount) return nullptr;
    EQParameterSet& p = tarnPlugin->bands[band];
    switch (slot) {
        case FrequencyKnobSlot:
            return &p.frequency;
        case GainKnobSlot:
            return &p.gain;
        case DynamicRangeKnobSlot:
            return &p.dynamicRange;
        case ThresholdSliderSlot:
            return &p.threshold;
        case AttackKnobSlot:
            return &p.attack;
        case ReleaseKnobSlot:
            return &p.release;
        case QKnobSlot:
            return &p.q;
        case ShapeButtonSlot:
            return &p.shape;
        case SlopeButtonSlot:
            return &p.slope;
        case PlacementButtonSlot:
            return &p.stereoPlacement;
        case EnableButtonSlot:
            return &p.enabled;
        case DynamicsEnableButtonSlot:
            return &p.dynamicsEnabled;
        case SideChainFilteringButtonSlot:
            return &p.sideChainFiltering;
        case AuditionButtonSlot:
            return &p.sideChainAudition;
        case SpectralButtonSlot:
            return &p.spectralEnabled;
        case SpectralDensitySwitchSlot:
            return &p.spectralDensity;
        case SpectralTiltButtonSlot:
            // The tilt lives in the plug-in's band extensions and not in the band's parameter set,
            // so it is looked up by band index there.
            return &tarnPlugin->bandExtensions[band].spectralTilt;
        default:
            // The external side chain button has no case of its own and lands here, as would any
            // slot not listed above. A new value slot up to kActiveBandLastSlot needs its own
            // case, or its control would drive the external side chain.
            return &p.externalSideChain;
    }
}

int32_t TarnInterface::bandSelectionCount() {
    if (!controller) return 0;
    int32_t n = 0;
    // A selected flag on an unused band does not count, so the result matches the bands that
    // updateBandPanel and the linking loop consider.
    for (ActiveBandCurve* c : controller->bands) n += activeBandUsed(c) && c->selected.get() ? 1 : 0;
    return n;
}

// ------------------------------------------------------------- events

void TarnInterface::connectBandEvents() {
    // Without a controller there is nothing to follow, and the other methods here that need one
    // return early in the same way.
    if (!controller) return;
    controller->selectionChanged.addHandler(
        new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::activeBandChanged));
    // When only the centre of the selection moves, the bindings stay as they are and the panel
    // follows without starting a new animation; a move already running is retargeted.
    controller->selectionCentreChanged.addHandler(
        new NotifyEvent::HandlerImplFunc([this](void*) { repositionBandPanel(false); }));
}

// ------------------------------------------------------------- binding

void TarnInterface::activeBandChanged(void* sender) {
    if (!controller) return;
    // MIDI values that wait for the panel's controls belong to the band
    // they were sent for.
    if (midiControls && midiControls->isApplyScheduled()) midiControls->applyPending();

    // Release the old band's parameters while boundBand still names it. Once it is overwritten
    // below, the old band can no longer be found and its parameters would keep their controls.
    if (boundBand != -1)
        for (int32_t slot = 0; slot <= kActiveBandLastSlot; ++slot)
            bindControl(bandParameter(boundBand, slot), nullptr);
    // Keeps the last real band even after boundBand drops to -1. updateBandPanel uses it under
    // MIDI learn to tell a panel that once showed a band from one that never did.
    if (boundBand >= 0) lastBoundBand = boundBand;
    const int32_t current = controller->currentBand.get();
    boundBand = current >= 0 && current < kActiveBandCount ? current : -1;

    auto* learn = dynamic_cast<MidiLearnController*>(midiLearnController);
    const bool learning = midiLearnController != nullptr;
    // The selector counts from 1 and uses 0 for no band: band index 4 is shown as 5, and 0 turns
    // back into -1. If the learn controller sent the change or a band is being chosen there, the
    // selector decides the bound band; otherwise it is set to follow the selection.
    if (learn && learn->selector) {
        if (sender == learn || choosingMidiLearnBand) {
            const int32_t chosen = learn->selector->value.get() - 1;
            boundBand = chosen >= 0 && chosen < kActiveBandCount ? chosen : -1;
        } else {
            learn->selector->value.assign(boundBand + 1);
        }
    }

    bool linked = false;
    if (boundBand != -1) {
        for (int32_t slot = 0; slot <= kActiveBandLastSlot; ++slot)
            bindControl(bandParameter(boundBand, slot), bandValueControl(slot));
        // The remaining used, selected bands are linked to the same controls that the bound band
        // has just received. The bound band itself is skipped, since it is already attached
        // directly.
        for (ActiveBandCurve* c : controller->bands) {
            if (c->bandIndex == boundBand || c->bandIndex < 0 || c->bandIndex >= kActiveBandCount ||
                !activeBandUsed(c) || !c->selected.get())
                continue;
            for (int32_t slot = 0; slot <= kActiveBandLastSlot; ++slot) {
                // Gain and dynamic range are linked with RelativeLink, the other slots with
                // StepsLink.
                const bool relative = slot == GainKnobSlot || slot == DynamicRangeKnobSlot;
                linkParameter(bandParameter(c->bandIndex, slot), bandValueControl(slot),
                              relative ? RelativeLink : StepsLink);
            }
            linked = true;
        }
    }

    if (boundBand != -1 || learning) {
        // The linked colour applies when several bands are edited together and also when MIDI
        // learn shows the panel without a band. A single bound band lends the panel its own
        // colour.
        gui::Color colour = kLinkedBandsColour;
        if (!linked && boundBand != -1) colour = controller->bands[std::size_t(boundBand)]->colour.get();
        // Tinting copies whole styles, so it is done when the colour differs or when no tinting
        // has succeeded yet. The controls are given their tinted styles afterwards; the spectral
        // button is left to updateBandPanel, which picks between two styles for it.
        if (bandControls && (bandControls->color.get() != colour || !bandStylesTinted)) {
            bandControls->color.assign(colour);
            recolorBandStyles(colour);
            auto restyleButton = [this](int32_t slot, int32_t style) {
                if (auto* b = dynamic_cast<gui::Button*>(bandSlots[std::size_t(slot)]))
                    b->setStyle(buttonStyles[std::size_t(style)]);
            };
            restyleButton(ShapeButtonSlot, kFirstTintedButtonStyle);
            restyleButton(PlacementButtonSlot, kFirstTintedButtonStyle + 1);
            auto restyleKnob = [this](int32_t slot, int32_t style) {
                if (auto* k = dynamic_cast<gui::Knob*>(bandSlots[std::size_t(slot)]))
                    k->setStyle(knobStyles[std::size_t(style)]);
            };
            restyleKnob(FrequencyKnobSlot, kFirstTintedKnobStyle);
            restyleKnob(QKnobSlot, kFirstTintedKnobStyle);
            restyleKnob(GainKnobSlot, kFirstTintedKnobStyle + 1);
            restyleKnob(AttackKnobSlot, kFirstTintedKnobStyle + 2);
            restyleKnob(ReleaseKnobSlot, kFirstTintedKnobStyle + 2);
        }
        // A null sender marks the editor's first call, where the panel jumps to its place instead
        // of sliding there. updateBandPanel follows because it reads boundBand, lastBoundBand and
        // the tinted styles settled above.
        repositionBandPanel(sender != nullptr);
        updateBandPanel();
        // With MIDI learn and no band, no parameter feeds these two switches, so they are shown as
        // on.
        if (boundBand == -1)
            for (int32_t slot : {int32_t(EnableButtonSlot), int32_t(DynamicsEnableButtonSlot)})
                if (gui::ValueControl* v = bandValueControl(slot)) v->value.assign(1);
    } else if (surroundButton) {
        // With no bound band and no MIDI learn the panel is about to be hidden, so its popup must
        // not stay open.
        surroundButton->closePopup();
    }

    // Has to come after boundBand is settled, because that decides whether the panel is shown.
    updateBandPanelVisibility();
    updateSideChainFilterDisplay(-1);
    // The interface state always holds the live selection, so that an A/B
    // switch keeps the selection it leaves. Only a selection change writes
    // it: the editor's first call comes before the stored state is read.
    if (sender) storeBandSelection();
}

void TarnInterface::recolorBandStyles(gui::Color colour) {
    // Needs four tinted button styles and three tinted knob styles after their first index. If
    // either table is too short, nothing is copied and bandStylesTinted stays as it was, so a
    // first tinting is tried again on the next change.
    if (buttonStyles.size() < std::size_t(kFirstTintedButtonStyle + 4) ||
        knobStyles.size() < std::size_t(kFirstTintedKnobStyle + 3))
        return;
    const gui::Color reference(0, 0, 0, 0);
    // Shape, placement, spectral and expanded spectral.
    constexpr int32_t kButtonBases[4] = {5, 6, 10, 11};
    // Base i is copied into tinted style i, so the order of kButtonBases fixes what each tinted
    // index means: 0 shape, 1 placement, 2 spectral, 3 expanded spectral. activeBandChanged and
    // updateBandPanel rely on these offsets.
    for (int32_t i = 0; i < 4; ++i)
        buttonStyles[std::size_t(kFirstTintedButtonStyle + i)]->copyTinted(*buttonStyles[std::size_t(kButtonBases[i])],
                                                                           colour, reference);
    // Frequency and Q, gain, attack and release.
    for (int32_t i = 0; i < 3; ++i)
        knobStyles[std::size_t(kFirstTintedKnobStyle + i)]->copyTinted(*knobStyles[std::size_t(6 + i)], colour,
                                                                       reference);
    if (spectralDensityTintedStyle && spectralDensityStyle)
        spectralDensityTintedStyle->copyTinted(*spectralDensityStyle, colour, reference);
    // Set after the copies, as updateBandPanel gives the spectral button a tinted style only once
    // this is true.
    bandStylesTinted = true;
}

// ------------------------------------------------------------- panel state

void TarnInterface::setBandControlEnabled(int32_t slot, bool enabled) {
    // Slots outside the table and slots without a control are ignored, so callers need not know
    // which controls the panel has.
    if (slot < 0 || slot >= BandSlotCount) return;
    gui::Control* c = bandSlots[std::size_t(slot)];
    if (!c) return;
    c->enabled.assign(enabled);
    // The first caption carries the opacity of the whole selection. An enabled control copies it
    // and so stays at 128 while the selected bands are bypassed, where a fixed 255 would undo the
    // dimming. updateBandPanel must therefore set the caption before it calls this.
    const gui::Control* caption = bandSlots[FirstCaptionSlot];
    c->opacity.assign(enabled ? (caption ? caption->opacity.get() : 255) : kDisabledControlOpacity);
}

void TarnInterface::updateKnobSensitivity() {
    // Rounded and clamped so that it is a valid index into the four drag lengths whatever the
    // parameter holds.
    const int32_t range = std::clamp(int32_t(std::lround(tarnPlugin->displayRange.value())), 0, 3);
    const float a = kActiveBandKnobPixels[range];
    // One used, selected cut band is enough to give the Q knob the gain knob's sensitivity for the
    // whole selection.
    bool cutSelected = false;
    if (controller)
        for (ActiveBandCurve* c : controller->bands)
            if (activeBandUsed(c) && c->selected.get() && c->bandIndex >= 0 && c->bandIndex < kActiveBandCount &&
                activeBandCutShape(tarnPlugin->bands[c->bandIndex].shapeCode()))
                cutSelected = true;
    auto tune = [this](int32_t slot, float pixels, float wheel) {
        auto* knob = dynamic_cast<gui::Knob*>(bandSlots[std::size_t(slot)]);
        if (!knob) return;
        knob->dragHelper.rangePixels.assign(pixels);
        knob->dragHelper.wheelFactor.assign(wheel);
    };
    tune(GainKnobSlot, a, kActiveBandWheelPixels / a);
    // Half as long a drag again as for gain, with the wheel factor cut to three quarters. At
    // Display Range 2 that is about 400 pixels and 0.84, against 267 pixels and 1.12 for the gain
    // knob.
    tune(DynamicRangeKnobSlot, 1.5f * a, 0.75f * kActiveBandWheelPixels / a);
    if (cutSelected)
        tune(QKnobSlot, a, kActiveBandWheelPixels / a);
    else
        tune(QKnobSlot, 200.0f, 1.0f);
}

void TarnInterface::updateBandPanel() {
    // Derives the panel's look afresh from the parameters and the selection. The steps build on
    // each other: the dimming of step 5 feeds step 6, and the gain knob's opacity from step 6
    // feeds step 8, so their order matters.
    if (!controller || !bandControls) return;
    TarnPlugin& plugin = *tarnPlugin;
    const int32_t current = controller->currentBand.get();
    const bool hasCurrent = current >= 0 && current < kActiveBandCount;
    const bool learning = midiLearnController != nullptr;

    // 1. Placement and speakers of the current band.
    int32_t placement = EQParameterSet::Stereo;
    int32_t speakers = chl::AllExceptLfe;
    if (hasCurrent) {
        placement = int32_t(plugin.bands[current].stereoPlacement.typedValue());
        speakers = int32_t(plugin.bands[current].speakers.typedValue());
    }

    // 2. What the selected bands have in common.
    std::array<ActiveBandCurve*, kActiveBandCount> ordered{};
    // The ordered array holds used bands without null entries, so the loop below can read each one
    // directly.
    const int32_t usedCount = activeBandUsedByFrequency(controller->bands, ordered);
    int32_t selectedCount = 0;
    int32_t onlySelected = -1;
    // Typed slope limits before any shape is considered. The loop can only lower the minimum and
    // step 2 ends by raising the maximum to 9 if a cut is selected.
    float minSlope = 1.0f;
    float maxSlope = 8.0f;
    bool qUsed = false, gainUsed = false, slopeUsed = false, samePlacement = true;
    bool anyEnabled = false, anyBell = false, spectralDynamics = false, cutSelected = false;
    for (int32_t i = 0; i < usedCount; ++i) {
        const ActiveBandCurve* c = ordered[std::size_t(i)];
        if (!c->selected.get() || c->bandIndex < 0 || c->bandIndex >= kActiveBandCount) continue;
        const EQParameterSet& p = plugin.bands[c->bandIndex];
        ++selectedCount;
        // Holds the last selected band met, so it names the only one just when selectedCount ends
        // at 1.
        onlySelected = c->bandIndex;
        const int32_t shape = p.shapeCode();
        const float slope = p.slope.typedFromValue(p.slope.value());
        // The most permissive shape wins, whatever the order. A bell alone keeps the minimum at 1,
        // adding a shape such as flat tilt lowers it to 0, and adding a low cut makes it -1, which
        // a later 0 cannot raise again.
        if (activeBandCutShape(shape) || shape == kActiveBandBandPass)
            minSlope = -1.0f;
        else if (shape != kActiveBandBell && shape != kActiveBandShape9 && shape != kActiveBandNotch)
            minSlope = std::min(minSlope, 0.0f);
        cutSelected = cutSelected || activeBandCutShape(shape);
        // Shapes 7 to 10 use Q at any slope. Other shapes except flat tilt use it for slopes above
        // 0 and up to 8, so a low cut at slope 2 enables the knob while the same cut at 0 or 9
        // does not.
        qUsed = qUsed || (shape >= kActiveBandBell && shape <= kActiveBandNotch) ||
                (shape != kActiveBandFlatTilt && slope > 0.0f && slope <= 8.0f);
        gainUsed = gainUsed || activeBandGainShape(shape);
        slopeUsed = slopeUsed || shape != kActiveBandFlatTilt;
        // Compared with the current band's placement, not between neighbours; one differing band
        // is enough to disable the split button. With nothing selected it stays true.
        samePlacement = samePlacement && int32_t(p.stereoPlacement.typedValue()) == placement;
        anyEnabled = anyEnabled || activeBandOn(p.enabled);
        anyBell = anyBell || shape == kActiveBandBell;
        spectralDynamics = spectralDynamics || (activeBandGainShape(shape) && activeBandOn(p.spectralEnabled) &&
                                                std::fabs(p.dynamicRange.value()) > kActiveBandNoRange);
    }
    if (cutSelected) maxSlope = 9.0f;

    // 3. The shape button's text sits by the shown shape.
    if (auto* shapeButton = dynamic_cast<gui::Button*>(bandSlots[ShapeButtonSlot])) {
        float offset = 0.0f;
        // With nothing selected, or with several values behind the button, no single shape is
        // shown and the text goes back to offset 0. The index is checked against the table before
        // use.
        if (selectedCount > 0 && !shapeButton->multiple.get()) {
            const int32_t shown = shapeButton->value.get();
            if (shown >= 0 && shown < int32_t(std::size(kActiveBandShapeTextOffsets)))
                offset = kActiveBandShapeTextOffsets[shown];
        }
        shapeButton->textOffsetX.assign(offset);
    }

    // 4. The band number, "#" for none or several.
    if (auto* label = dynamic_cast<gui::Label*>(bandSlots[BandNumberLabelSlot]))
        if (gui::Text* t = label->text(0)) {
            // Band numbers shown to the user start at 1, so band index 6 reads "7". Comparing
            // before assigning avoids building a string on each refresh.
            char digits[12] = "#";
            if (selectedCount == 1) std::snprintf(digits, sizeof digits, "%d", onlySelected + 1);
            if (t->text.get() != digits) t->text.assign(std::string(digits));
        }

    // 5. Dimmed while every selected band is bypassed.
    const int32_t h = anyEnabled ? 255 : kActiveBandDimmed;
    // The first caption doubles as the memory of the last opacity applied: when it already equals
    // h, the slots were dimmed or restored earlier and the loops are skipped. Without a caption
    // they run each time.
    gui::Control* firstCaption = bandSlots[FirstCaptionSlot];
    if (!firstCaption || firstCaption->opacity.get() != h) {
        for (int32_t i = 0; i < 3; ++i) activeBandSetOpacity(bandSlots[std::size_t(FirstCaptionSlot + i)], h);
        for (int32_t slot = 0; slot <= ManualThresholdButtonSlot; ++slot)
            if (activeBandOpacitySlot(slot)) activeBandSetOpacity(bandSlots[std::size_t(slot)], h);
    }
    bandControls->active.assign(anyEnabled);

    // 6. Controls the selection has no use for.
    setBandControlEnabled(GainKnobSlot, gainUsed);
    setBandControlEnabled(DynamicRangeKnobSlot, gainUsed);
    setBandControlEnabled(QKnobSlot, qUsed);
    setBandControlEnabled(SlopeButtonSlot, slopeUsed);
    setBandControlEnabled(GainQButtonSlot, anyBell);
    setBandControlEnabled(SplitButtonSlot, samePlacement);
    // The second caption goes with gain and the third with Q. They are dimmed along with their
    // knobs, and otherwise take the opacity of the selection.
    activeBandSetOpacity(bandSlots[FirstCaptionSlot + 1], gainUsed ? h : kActiveBandDimmed);
    activeBandSetOpacity(bandSlots[FirstCaptionSlot + 2], qUsed ? h : kActiveBandDimmed);

    // 7. The slope range of the selection.
    if (auto* slopeButton = dynamic_cast<SlopeButton*>(bandSlots[SlopeButtonSlot])) {
        // Band 0's slope serves only to convert the limits from typed slopes to values and then to
        // normalized positions; its current setting plays no part.
        const FloatPluginParameter& s = plugin.bands[0].slope;
        slopeButton->minimumPosition.assign(s.normalizedFromValue(s.valueFromTyped(minSlope)));
        slopeButton->maximumPosition.assign(s.normalizedFromValue(s.valueFromTyped(maxSlope)));
    }

    // 8. The dynamics section.
    if (hasCurrent || learning) {
        // These values describe the panel under MIDI learn without a current band: dynamics shown
        // and on, automatic threshold, spectral off.
        bool dynamic = true, manual = false, dynamicsOn = true, spectralOn = false;
        if (hasCurrent) {
            const EQParameterSet& p = plugin.bands[current];
            spectralOn = activeBandOn(p.spectralEnabled);
            // A band counts as dynamic if its shape has gain and it either has a range other than
            // zero or is a used band with spectral switched on. Spectral alone thus opens the
            // section even at range zero.
            dynamic = activeBandGainShape(p.shapeCode()) &&
                      ((spectralOn && activeBandOn(p.used)) || p.dynamicRange.value() != 0.0f);
            manual = !activeBandOn(p.dynamicsAuto);
            dynamicsOn = activeBandOn(p.dynamicsEnabled);
        }
        const bool expanded = dynamic && manual;
        // At most one of the two threshold buttons is visible: auto or manual for a dynamic band,
        // neither for a static one.
        activeBandSetVisible(bandSlots[AutoThresholdButtonSlot], dynamic && !manual);
        activeBandSetVisible(bandSlots[ManualThresholdButtonSlot], expanded);
        // Called only when the state changes; this method runs on each refresh, which would
        // otherwise request the fade again and again.
        if (dynamic != dynamicsSection.state) dynamicsSection.set(dynamic, kActiveBandDynamicsFadeMs);
        activeBandSetOpacity(label0dB, dynamic ? 0 : h);
        gui::Control* gainKnob = bandSlots[GainKnobSlot];
        // Taken from the gain knob after step 6, so bypass and missing gain both carry over to the
        // dynamics controls. With dynamics switched off they are dimmed to 128 instead. For the
        // range knob this replaces the opacity set in step 6.
        const int32_t dynamicsOpacity = dynamicsOn && gainKnob ? gainKnob->opacity.get() : kActiveBandDimmed;
        for (int32_t slot :
             {int32_t(DynamicRangeKnobSlot), int32_t(AutoThresholdButtonSlot), int32_t(ManualThresholdButtonSlot)})
            activeBandSetOpacity(bandSlots[std::size_t(slot)], dynamicsOpacity);

        // When MIDI learn is open and no band is bound any more, a panel that has shown a band
        // before keeps its last threshold layout. The neutral layout is applied only if there has
        // never been one.
        if (boundBand != -1 || (learning && lastBoundBand == -1)) {
            if (thresholdSection) {
                // A fade-in under way is left to finish; anything else is set.
                const int32_t target = expanded ? h : 0;
                // Opening from opacity 0 fades in, while closing sets 0 at once. An open section
                // with no fade running is set directly, for instance from 128 to 255 when a
                // bypassed band is enabled.
                if (expanded && thresholdSection->opacity.get() == 0) {
                    gui::fadeControl(animator, thresholdSection, target, -1);
                } else if (!expanded || !activeBandAnimating(animator, &thresholdSection->opacity)) {
                    // Stop first, then assign: an animation still running on this opacity would
                    // overwrite the new value with its next step.
                    if (animator) animator->stopTarget(&thresholdSection->opacity);
                    thresholdSection->opacity.assign(target);
                }
            }
            for (int32_t slot : {int32_t(ThresholdSliderSlot), int32_t(AttackKnobSlot), int32_t(ReleaseKnobSlot),
                                 int32_t(ExternalSideChainButtonSlot), int32_t(SideChainFilteringButtonSlot),
                                 int32_t(AuditionButtonSlot), int32_t(SpectralButtonSlot),
                                 int32_t(SpectralDensitySwitchSlot), int32_t(SpectralTiltButtonSlot)})
                activeBandSetOpacity(bandSlots[std::size_t(slot)], dynamicsOpacity);
            bandControls->dynamicsExpanded.assign(expanded);
            // The density switch, its labels and the tilt button are shown with spectral on, the
            // side chain filtering button with it off.
            activeBandSetVisible(bandSlots[SpectralDensitySwitchSlot], spectralOn);
            activeBandSetVisible(bandSlots[SpectralTiltButtonSlot], spectralOn);
            activeBandSetVisible(spectralDensityLabels, spectralOn);
            activeBandSetVisible(bandSlots[SideChainFilteringButtonSlot], !spectralOn);
        }

        auto* rangeKnob = dynamic_cast<DynamicRangeKnob*>(bandSlots[DynamicRangeKnobSlot]);
        // The meter follows the current band and the range knob the bound band; the two can differ
        // while MIDI learn chooses a band. One spectral band in the selection switches both to
        // spectral data, and a band without such data keeps its previous source.
        if (spectralDynamics) {
            if (hasCurrent && bandLevelMeter && plugin.spectralData[std::size_t(current)])
                bandLevelMeter->setSource(16, plugin.spectralData[std::size_t(current)]->sources[0].get());
            if (boundBand != -1 && rangeKnob && plugin.spectralData[std::size_t(boundBand)])
                rangeKnob->setDynamicGainSource(plugin.spectralData[std::size_t(boundBand)]->sources[1].get());
        } else if (dynamic) {
            if (hasCurrent && bandLevelMeter)
                bandLevelMeter->setSource(16, plugin.levelSource(kActiveBandCount + current));
            if (boundBand != -1 && rangeKnob) rangeKnob->setDynamicGainSource(plugin.levelSource(boundBand));
        }

        if (auto* spectral = dynamic_cast<gui::Button*>(bandSlots[SpectralButtonSlot])) {
            // Offsets 2 and 3 are the spectral and expanded spectral entries made by
            // recolorBandStyles. The style is set only when it differs from the current one.
            const std::size_t style = std::size_t(kFirstTintedButtonStyle + (expanded ? 3 : 2));
            if (bandStylesTinted && style < buttonStyles.size() && spectral->currentStyle() != buttonStyles[style])
                spectral->setStyle(buttonStyles[style]);
        }
    }

    // 9. The surround controls.
    const int32_t layout = plugin.channelLayoutIndex();
    if (layout > 1) {
        bool hasLfe = false;
        if (const int32_t* codes = chl::speakerCodes(layout))
            for (int32_t c = 0; c < chl::channelCount(layout); ++c) hasLfe = hasLfe || (codes[c] & chl::kLfeBit);
        // In a layout without an LFE channel, "all except LFE" covers the same speakers as "all",
        // so the plainer set is shown. The parameter itself is not changed.
        const int32_t shownSpeakers = !hasLfe && speakers == chl::AllExceptLfe ? int32_t(chl::AllSpeakers) : speakers;
        if (surroundPanel) {
            surroundPanel->stereoPlacement.assign(placement);
            surroundPanel->speakerSet.assign(shownSpeakers);
        }
        if (surroundButton) {
            // captionSpeakerSet remembers what the caption shows, so the text is built only when
            // the set changes. It is updated inside the check for the segment, so a caption that
            // was not there yet is still written later.
            if (shownSpeakers != captionSpeakerSet)
                if (gui::Text* caption = surroundButton->segment(0)) {
                    const auto& p = plugin.bands[0].speakers;
                    caption->text.assign(p.text(p.valueFromTyped(float(shownSpeakers))));
                    captionSpeakerSet = shownSpeakers;
                }
            if (surroundPanel && surroundPanel->currentParentControl()) {
                surroundButton->positionPopup();
                // The button's lower edge in the coordinates of the popup's parent. With the
                // button at 500, a height of 24 and the parent at 40, the panel's top becomes 484.
                // It comes after positionPopup so that this top is the one that stays.
                const float below = surroundButton->rootOffset().y + surroundButton->height.get() -
                                    surroundPanel->currentParentControl()->rootOffset().y;
                surroundPanel->setTop(below);
            }
        }
        if (placementLabel)
            if (gui::Text* t = placementLabel->text(0)) {
                const char* text = " ";
                switch (placement) {
                    case EQParameterSet::Left:
                        text = "(Left only)";
                        break;
                    case EQParameterSet::Right:
                        text = "(Right only)";
                        break;
                    case EQParameterSet::Mid:
                        text = "(Mid only)";
                        break;
                    case EQParameterSet::Side:
                        text = "(Side only)";
                        break;
                    default:
                        break;
                }
                if (t->text.get() != text) t->text.assign(std::string(text));
            }
    }

    // 10.
    updateKnobSensitivity();
}

// ------------------------------------------------------------- placement

void TarnInterface::repositionBandPanel(bool animated) {
    if (!controller || !bandControls) return;
    // With nothing selected the panel stays where it is, so it does not jump while it fades out.
    if (bandSelectionCount() == 0 && midiLearnController == nullptr) return;
    const int32_t current = controller->currentBand.get();
    // Under MIDI learn without a current band there is no handle to follow.
    if (current < 0 || current >= int32_t(controller->bands.size()) ||
        !activeBandUsed(controller->bands[std::size_t(current)]))
        return;
    ActiveBandCurve* band = controller->bands[std::size_t(current)];
    // Brings the handle up to date before its x is read below; otherwise the panel could be placed
    // by an old position.
    band->updateHandlePosition();

    gui::RootControl* root = ui->rootControl();
    // The rightmost left edge that keeps the panel inside the window and clear of a visible output
    // meter. A window of 1000, a panel of 300 and a meter of 40 give 1000 - 300 - 4 - 40 = 656.
    float limit = std::round(root->width.get()) - bandControls->width.get() - 4.0f;
    const TarnPlugin::TarnSettings* settings = tarnPlugin->tarnSettings();
    if (levelMeter && settings && settings->showOutputLevelMeter.get()) limit -= levelMeter->width.get();
    // Centres the base width under the handle, in window coordinates: controller at 10, handle at
    // 400 and base width 260 give 10 + 400 - 130 = 280. The limit above uses the actual width
    // instead.
    float x = controller->rootOffset().x + band->handle.x - bandControls->baseWidth() * 0.5f;
    x = x < kStripLeftMinimum ? kStripLeftMinimum : std::min(x, limit);

    const gui::Point at = bandControls->position.get();
    // Only a move the animator still runs is ours to stop or retarget.
    if (bandPanelMove && !activeBandAnimating(animator, nullptr, bandPanelMove)) bandPanelMove = nullptr;
    auto* move = static_cast<gui::MoveAnimation*>(bandPanelMove);
    // An invisible panel is moved at once, since sliding it would show nothing and it should fade
    // in at the right place. A move still running is stopped first, or it would carry the panel
    // away again.
    if (x == at.x || bandControls->opacity.get() == 0) {
        if (move && animator) animator->stopAnimation(move);
        bandPanelMove = nullptr;
        bandControls->setLeft(x);
    } else if (animated && animator) {
        // Starts from the current position and keeps y, so only the horizontal place changes. The
        // finished handler clears bandPanelMove, which is kept here just to retarget or stop the
        // move.
        move = new gui::MoveAnimation(animator, bandControls, gui::Point(x, at.y));
        move->duration.assign(kStripMoveMs);
        move->motion.assign(gui::MotionEaseOut);
        move->finished.setHandler(
            new NotifyEvent::HandlerImpl0<TarnInterface>(this, &TarnInterface::clearBandPanelMove));
        bandPanelMove = move;
    } else if (move && move->lastProgress < 1.0f) {
        // The start moves so that the strip goes on from where it is now:
        // with the moved fraction c, start + (target - start) c stays put.
        const float p = move->lastProgress;
        // At half progress c = (3 - 1) * 0.25 = 0.5. A move from 100 to 200 is then at 150; for a
        // new target of 240 the start becomes 100 + 40 * 0.5 / -0.5 = 60, and 60 + 180 * 0.5 is
        // still 150.
        const float c = (3.0f - 2.0f * p) * p * p;
        // Uses the old target, so it must run before the next line replaces it.
        move->startPosition.x += (x - move->targetPosition.x) * c / (c - 1.0f);
        move->targetPosition.x = x;
    } else {
        bandControls->setLeft(x);
    }
}

void TarnInterface::updateBandPanelVisibility() {
    if (!bandControls) return;
    // False without a controller, so the panel is then shown only by MIDI learn, which overrides
    // the window height, the bound band and the view alike.
    const bool plainView = controller && controller->grabMode != 2 &&
                           controller->eqMatchMode.get() == EQController::MatchOff && !instanceListShown();
    const bool shown = (isTallWindow() && boundBand != -1 && plainView) || midiLearnController != nullptr;
    gui::fadeControl(animator, bandControls, shown ? 255 : 0, -1);
    // The popup is closed along with the panel, so that it is not left open over a hidden button.
    if (!shown && surroundButton) surroundButton->closePopup();
}

// ------------------------------------------------------------- selection record

void TarnInterface::storeInterfaceState() { storeBandSelection(); }

void TarnInterface::restoreInterfaceState() { restoreBandSelection(); }

void TarnInterface::storeBandSelection() {
    if (!controller) return;
    std::vector<uint8_t>& state = tarnPlugin->interfaceState;
    // The record is four bytes for the current band followed by one byte per band, so
    // kSelectionRecordSize must cover 4 + kActiveBandCount bytes.
    state.resize(kSelectionRecordSize);
    const uint32_t current = uint32_t(controller->currentBand.get());
    // Written lowest byte first by shifts, independent of the machine's byte order: band 5 gives
    // 5, 0, 0, 0, and -1 becomes four bytes of 255. The unsigned type makes the shifts of -1 well
    // defined.
    for (int32_t i = 0; i < 4; ++i) state[std::size_t(i)] = uint8_t(current >> (8 * i));
    for (int32_t b = 0; b < kActiveBandCount; ++b) {
        // A band the controller does not have is stored as not selected, so the record keeps its
        // fixed length.
        const bool selected =
            std::size_t(b) < controller->bands.size() && controller->bands[std::size_t(b)]->selected.get();
        state[std::size_t(4 + b)] = selected ? 1 : 0;
    }
}

void TarnInterface::restoreBandSelection() {
    const std::vector<uint8_t>& state = tarnPlugin->interfaceState;
    // A record of any other length, including the empty one before anything was stored, is ignored
    // and the live selection stays as it is.
    if (!controller || state.size() != kSelectionRecordSize) return;
    uint32_t word = 0;
    // The reverse of storeBandSelection: four bytes of 255 join to 0xFFFFFFFF, which converts back
    // to -1, no band.
    for (int32_t i = 0; i < 4; ++i) word |= uint32_t(state[std::size_t(i)]) << (8 * i);
    EQController::SelectionState selection;
    const int32_t current = int32_t(word);
    // A damaged record names no band rather than one past the list.
    selection.currentBand = current >= -1 && current < kActiveBandCount ? current : -1;
    for (int32_t b = 0; b < kActiveBandCount; ++b) selection.selected[b] = state[std::size_t(4 + b)] != 0;
    // The controller gets the decoded selection in one call, so it need not pass through states
    // with only some of the bands set.
    controller->setSelectionState(selection);
}

// ------------------------------------------------------------- frame questions

int32_t TarnInterface::parameterAtPosition(gui::Point p) {
    std::vector<int32_t> indices;
    parametersAtPosition(p, indices);
    // Panel controls take precedence over the graph beneath them; if several parameters share the
    // spot, the first in the list is returned.
    if (!indices.empty()) return indices.front();
    if (!controller) return -1;
    // The point arrives in the same coordinates as rootOffset and is made relative to the
    // controller before the band lookup.
    const int32_t band = controller->bandAt(p - controller->rootOffset(), 0.0f);
    if (band < 0 || band >= kActiveBandCount) return -1;
    // A band on the graph is represented by its frequency parameter; -1 above means no parameter
    // at this point.
    return tarnPlugin->bands[band].frequency.index;
}
