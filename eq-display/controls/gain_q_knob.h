// The band panel's Gain and Q knobs. Each is an arc knob bound to one
// parameter of the active band like any value control; with the instance's
// Gain-Q interaction on, turning one also moves the other parameter of every
// selected Bell band, so that a bell keeps its perceived width: the Gain knob
// narrows or widens their Q, the Q knob adds or removes a little gain.
//
// Interface thread only.
#pragma once

#include <array>
#include <cstdint>

#include "gui/widgets/arc_knob.h"

class AbstractPluginParameter;
class EQController;

class GainQKnob : public gui::ArcKnob {
public:
    enum Kind : int32_t { GainKnob = 0, QKnob = 1 };
    static constexpr int32_t kBandCount = 24;

    // Attaches itself to the controller's interface; `controller` is not owned.
    GainQKnob(EQController* controller, gui::Knob::Style* style, int32_t kind);
    ~GainQKnob() override;

    void change(int32_t phase, int32_t delta) override;

    int32_t kind() const { return knobKind; }

private:
    // The bound parameter, null while unbound.
    AbstractPluginParameter* ownParameter() const;
    // Its value at the knob's current position.
    float ownParameterValue(const AbstractPluginParameter& own) const;
    // What the partner of a band moves to for the knob's value `now`.
    float partnerValue(const AbstractPluginParameter& partner, float saved, float now) const;

    EQController* controller; // not owned
    // Each band's partner value when the gesture began.
    std::array<float, kBandCount> savedPartner{};
    // The partner parameter of each band whose gesture is open; -1 none.
    std::array<int32_t, kBandCount> partnerIndex{};
    int32_t knobKind;
    float reference = 0.0f;
};
