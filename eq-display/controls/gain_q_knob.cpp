/*
 * Makes a knob that, besides its own parameter, moves the gain or Q of the selected Bell bands.
 * `change` runs in phases: 0 stores the knob's value and each partner's value and opens the
 * partner gestures, 1 computes new partner values from those stored ones, and 2 closes what was
 * opened. `partnerIndex` records the open gestures and links the phases.
 */
#include "eq-display/controls/gain_q_knob.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/filters/analog_prototype.h"
#include "dsp/filters/eq_filter.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/eq_controller.h"
#include "framework/generic_plugin.h"
#include "framework/plugin_parameter.h"

namespace {

using Curve = EQController::Curve;

// The gain at which the Gain knob's partner Q has moved by its full eighth.
constexpr float kFullGainDb = 30.0f;

// A null taper means a linear knob, so the position passes through unchanged.
float applyTaper(gui::ValueControl::Taper taper, float x) { return taper ? taper(x) : x; }

// The limits are put in order first, because `std::clamp` needs the lower one first and a
// parameter's range may run backwards.
float clampToRange(const AbstractPluginParameter& p, float v) {
    return std::clamp(v, std::min(p.minimum(), p.maximum()), std::max(p.minimum(), p.maximum()));
}

} // namespace

GainQKnob::GainQKnob(EQController* c, gui::Knob::Style* style, int32_t kind)
    : ArcKnob(c->context->ui, c->context->animator, style), controller(c), knobKind(kind) {
    // The array starts out as zeros, and 0 is a valid parameter index, so -1 must be filled in to
    // mark that no gesture is open.
    partnerIndex.fill(-1);
    c->context->attachValueControl(this);
}

GainQKnob::~GainQKnob() = default;

AbstractPluginParameter* GainQKnob::ownParameter() const {
    GenericPlugin* plugin = controller->context->plugin;
    const int32_t index = parameterIndex.value;
    if (!plugin || index < 0 || index >= plugin->parameterCount()) return nullptr;
    return plugin->parameter(index);
}

float GainQKnob::ownParameterValue(const AbstractPluginParameter& own) const {
    return own.valueFromNormalized(applyTaper(toNormalised, position(value.value)));
}

// Works from the values at the start of the gesture, so returning the knob to `reference` gives
// back `saved`, apart from clamping.
float GainQKnob::partnerValue(const AbstractPluginParameter& partner, float saved, float now) const {
    float moved;
    if (knobKind == QKnob) {
        moved = saved + gainQInteraction(now, saved) - gainQInteraction(reference, saved);
    } else {
        // The sign of the gain is ignored. Going from 0 to 30 or to -30 dB raises the partner by
        // 1/8, and going from 0 to 15 dB by about 0.051.
        const float q = std::pow(std::fabs(now) / kFullGainDb, 1.3f);
        const float q0 = std::pow(std::fabs(reference) / kFullGainDb, 1.3f);
        moved = saved + (q - q0) / 8.0f;
    }
    return clampToRange(partner, moved);
}

void GainQKnob::change(int32_t phase, int32_t delta) {
    // Must run first, so that the knob's position read below is already the new one.
    changeWithGroup(phase, delta, 0);
    ControlChangeManager* manager = controller->context;
    const AbstractPluginParameter* own = ownParameter();
    // A reset to the default moves no partner.
    const bool follow =
        own && controller->gainQInteraction.get() && !(phase == 1 && jumping) && controller->currentBand.get() >= 0;
    if (follow && phase != 2) {
        const std::vector<Curve*> bands = controller->usedBandsByFrequency();
        const float now = ownParameterValue(*own);
        if (phase == 0) reference = now;
        const int32_t slot = knobKind == QKnob ? Curve::GainSlot : Curve::QSlot;
        for (Curve* band : bands) {
            const int32_t b = band->bandIndex;
            AbstractPluginParameter* partner = band->parameters[std::size_t(slot)];
            // The index check guards the fixed arrays of `kBandCount` entries; unselected bands
            // and other shapes are left alone.
            if (b < 0 || b >= kBandCount || !partner || !band->selected.get() ||
                band->shape() != AnalogFilterPrototype::Bell)
                continue;
            if (phase == 0) {
                savedPartner[std::size_t(b)] = partner->value();
                partnerIndex[std::size_t(b)] = partner->index;
                manager->sendGesture(ControlChangeManager::Begin, partner->index, 0.0f);
            } else if (partnerIndex[std::size_t(b)] == partner->index) {
                // Only bands whose gesture began with this one follow it.
                manager->sendGesture(ControlChangeManager::Set, partner->index,
                                     partnerValue(*partner, savedPartner[std::size_t(b)], now));
            }
        }
    }
    if (phase != 2) return;
    // Every partner gesture that began ends, whatever changed since.
    GenericPlugin* plugin = controller->context->plugin;
    // Goes through the recorded gestures rather than the bands, since the selection, a shape or
    // the interaction switch may have changed during the turn.
    for (int32_t b = 0; b < kBandCount; ++b) {
        const int32_t index = partnerIndex[std::size_t(b)];
        if (index < 0) continue;
        partnerIndex[std::size_t(b)] = -1;
        savedPartner[std::size_t(b)] = plugin->parameter(index)->value();
        manager->sendGesture(ControlChangeManager::End, index, 0.0f);
    }
}
