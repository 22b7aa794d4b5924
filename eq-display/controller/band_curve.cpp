/*
 * Holds one band of the equalizer display as a set of parameter copies, and turns drags, wheel
 * turns and whole-band edits into parameter changes. Drawing and queries read the copies. Edits of
 * the band go through setParameter, which clamps the value, updates the copy, sends the gesture
 * and then refreshes what depends on the slot: selection, solo, dynamics and the speaker label.
 * Enumerated slots store a parameter position, so code that compares shapes, slopes, placements or
 * speaker sets converts with valueToIndex first and writes back through indexToValue. Drags and
 * wheel turns leave their gestures open between events, and closeGestures has to run at the end of
 * each one.
 */
#include "eq-display/controller/band_curve.h"

#include <algorithm>
#include <cmath>

#include "dsp/chl/layout.h"
#include "dsp/filters/analog_prototype.h"
#include "dsp/filters/eq_filter.h"
#include "framework/generic_plugin.h"
#include "framework/plugin_parameter.h"
#include "gui/animation.h"
#include "gui/bitmap.h"
#include "gui/text.h"
#include "gui/user_interface.h"
#include "eq-display/controller/result_curve.h"
#include "plugin-ui/generic_plugin_interface.h"

namespace {

// Shape codes in the parameter's typed view. Compare them with shape(), not with the position kept
// in copies[ShapeSlot], because a value list may order or omit shapes.
constexpr int32_t kHighCut = 0;
constexpr int32_t kLowCut = 3;
constexpr int32_t kBell = 7;
constexpr int32_t kBandPass = 8;
constexpr int32_t kAllPass = 11;
constexpr int32_t kFlatTilt = 12;
constexpr int32_t kStereoLayout = 1;
// Typed speaker sets that speakerSetValid() refuses for placements other than stereo. They also
// index kSpeakerLabels, where entries 4, 5 and 12 are LFE, Center and Cs.
constexpr int32_t kLfeSet = 4;
constexpr int32_t kCentreSet = 5;
constexpr int32_t kCentreSurroundSet = 12;
constexpr float kMaxGain = 30.0f;
constexpr std::pair<float, float> kSoloGainLimit{-20.0f, 20.0f};
// A continuous Slope asks slopeAllowedForShape for its menu's rule.
constexpr uint32_t kContinuousSlopeFlag = 4;

// Half away from zero, as positions of stepped parameters are read.
float roundPosition(float v) { return std::round(v); }

// Saturates before the cast, since lround's result may not fit an int32_t. The negated comparison
// also catches NaN, which then fails both sign tests and becomes 0.
int32_t roundToInt(float v) {
    if (!(std::fabs(v) < 2.0e9f)) return v > 0.0f ? 2000000000 : (v < 0.0f ? -2000000000 : 0);
    return static_cast<int32_t>(std::lround(v));
}

// A null parameter counts as not stepped, so callers that treat "not stepped" as continuous must
// test for null themselves.
bool isStepped(const AbstractPluginParameter* p) { return p && p->kind == AbstractPluginParameter::Stepped; }

// Indexed by the typed speaker set, so the order is part of the meaning: an entry inserted in the
// middle would shift the labels of those after it.
const char* const kSpeakerLabels[] = {"All", "All (-LFE)", "All Tops", "L/C/R",   "LFE",   "Center",
                                      "L/R", "Lc/Rc",      "Lw/Rw",    "Lss/Rss", "Ls/Rs", "Lsr/Rsr",
                                      "Cs",  "Ltf/Rtf",    "Lts/Rts",  "Ltr/Rtr"};

} // namespace

EQController::Curve::Curve(EQController* owner)
    : controller(owner), wheelHelper(std::make_unique<gui::ValueDragHelper>(owner ? owner->userInterface : nullptr)) {
    // Defaults for slots that are never bound. Without a parameter the conversions return the copy
    // unchanged, so these are typed values; a band without a Used parameter, for example, counts
    // as used. bindSlot replaces them with the parameter's own value.
    copies[DynamicsAutoSlot] = 1.0f;
    copies[DynamicsEnabledSlot] = 1.0f;
    copies[QSlot] = 1.0f;
    copies[SlopeSlot] = 1.0f;
    copies[PlacementSlot] = static_cast<float>(StereoPlacement::kStereo);
    copies[SpeakersSlot] = 1.0f;
    copies[EnabledSlot] = 1.0f;
    copies[UsedSlot] = 1.0f;
    gui::UserInterface* ui = owner ? owner->userInterface : nullptr;
    for (auto& image : handleImages) image = new gui::Bitmap(ui ? &ui->deviceBacking : nullptr);
    if (ui && ui->platformDelegate) {
        numberText = ui->platformDelegate->createText();
        speakerText = ui->platformDelegate->createText();
    }
    if (numberText) {
        numberText->size.assign(7.0f);
        numberText->bold.assign(true);
        numberText->color.assign(gui::Color::fromWord(0xa0000000u));
    }
    if (speakerText) {
        speakerText->size.assign(7.0f);
        speakerText->color.assign(colour.get());
    }
    updateSpeakerLabel();
}

EQController::Curve::~Curve() {
    // animateInt is handed the addresses of members of this object, so their animations must stop
    // before the memory goes away.
    if (controller && controller->animator) {
        for (const void* target : {static_cast<const void*>(&selectionAlpha), static_cast<const void*>(&highlightAlpha),
                                   static_cast<const void*>(&stateAlpha), static_cast<const void*>(&dynamicsAlpha),
                                   static_cast<const void*>(&dynamicsEmphasis)})
            controller->animator->stopTarget(target);
    }
    for (auto*& image : handleImages) {
        delete image;
        image = nullptr;
    }
    delete numberText;
    delete speakerText;
}

// ---- state

void EQController::Curve::propertyChanged(AbstractProperty* property) {
    if (!controller) return;
    UpdatedObject::UpdateLock lock(static_cast<gui::Control*>(controller));
    gui::Animator* animator = controller->animator;
    if (property == &current) {
        // When this band stops being current, currentBand is cleared only if it still names this
        // band. If another band has already taken over, its index must survive.
        if (current.get())
            controller->currentBand.assign(bandIndex);
        else if (controller->currentBand.get() == bandIndex && bandIndex >= 0)
            controller->currentBand.assign(-1);
    } else if (property == &selected) {
        // Selecting makes the band current just when no band is, so adding bands to a selection
        // does not move the current one. An unused band takes the other branch even when selected
        // and gives up being current.
        if (selected.get() && enableState() != Unused) {
            if (controller->currentBand.get() < 0) current.assign(true);
        } else {
            current.assign(false);
        }
        const int32_t duration = controller->dragState == EQController::RubberBand ? 50 : 250;
        gui::animateInt(animator, &selectionAlpha, selected.get() ? 255 : 0, controller, duration, 0, 1);
        controller->updateSelectionCentre();
        controller->selectionChangedDeferred.pending = true;
        controller->requestUpdate();
    } else if (property == &highlighted) {
        // The resting highlight level is 128, not 0. Losing the highlight also puts the dynamics
        // emphasis back to 100 with a duration of 0.
        gui::animateInt(animator, &highlightAlpha, highlighted.get() ? 255 : 128, controller, 400, 0, 1);
        if (!highlighted.get()) gui::animateInt(animator, &dynamicsEmphasis, 100, controller, 0, 0, 1);
    } else if (property == &colour) {
        handleImagesTinted = false;
        if (speakerText) speakerText->color.assign(colour.get());
    }
    controller->invalidate();
}

// Used outranks Enabled: a Used copy that rounds to 0 gives Unused whatever Enabled holds. The
// const_cast is there because valueToIndex is not declared const, although it changes no member.
int32_t EQController::Curve::enableState() const {
    if (roundToInt(copies[UsedSlot]) == 0) return Unused;
    const float state = const_cast<Curve*>(this)->valueToIndex(EnabledSlot, copies[EnabledSlot]);
    return roundToInt(state) == 0 ? Disabled : Enabled;
}

int32_t EQController::Curve::position(int32_t slot) const {
    return slot >= 0 && slot < kSlotCount ? roundToInt(copies[static_cast<size_t>(slot)]) : 0;
}

// Writes the copy directly, so there is no gesture, no invalidation and no label update; a caller
// that needs those has to ask for them. Binding null keeps the last copy.
void EQController::Curve::bindSlot(int32_t slot, AbstractPluginParameter* parameter) {
    if (slot < 0 || slot >= kSlotCount) return;
    parameters[static_cast<size_t>(slot)] = parameter;
    if (parameter) copies[static_cast<size_t>(slot)] = parameter->value();
}

// ---- the single road to the band's parameters

void EQController::Curve::setParameter(int32_t slot, float value, int32_t gesture) {
    // NaN has to be refused here: it would pass the clamp and the unchanged test below, both of
    // which rely on comparisons, and end up in the copy.
    if (slot < 0 || slot >= kSlotCount || std::isnan(value)) return;
    const auto s = static_cast<size_t>(slot);
    AbstractPluginParameter* p = parameters[s];
    if (p) {
        const float lo = p->minimum();
        value = value < lo ? lo : std::min(value, p->maximum());
    }
    // Comparing after the clamp means that a drag past the end goes quiet. With a maximum of 30
    // and a copy of 30, a request for 35 becomes 30 and returns without a gesture. A press that
    // changes nothing opens no gesture either.
    if (std::fabs(value - copies[s]) <= kUnchanged) return;

    // Read before the copy changes, because deselecting the band below clears `current` and, with
    // it, the controller's currentBand.
    const bool wasCurrent = current.get() || (bandIndex >= 0 && controller->currentBand.get() == bandIndex);
    copies[s] = value;
    invalidate();

    if (slot == EnabledSlot || slot == UsedSlot) {
        const int32_t state = enableState();
        if (controller->eqMatchMode.get() == EQController::MatchApply) {
            // visible() asks for a stateAlpha above 0 while the match overlay shows, so starting
            // from 1 keeps a band that has just become unused on screen until the animation moves
            // the value.
            stateAlpha = 1;
            gui::animateInt(controller->animator, &stateAlpha, state == Enabled ? 255 : 0, controller, 0, 0, 1);
        }
        if (state == Unused) {
            UpdatedObject::UpdateLock lock(static_cast<gui::Control*>(controller));
            selected.assign(false);
            highlighted.assign(false);
            current.assign(false);
            if (wasCurrent) {
                // A removed band that was current hands over to the last entry of this list, or to
                // none if no used band is left. The copy is already updated, so enableState()
                // reports this band as Unused by now.
                const std::vector<Curve*> used = controller->usedBandsByFrequency();
                if (used.empty())
                    controller->currentBand.assign(-1);
                else
                    used.back()->current.assign(true);
            }
        }
    }

    // Message 0 opens a gesture, 1 carries a value and 2 closes it. A drag sends 0 and 1 on its
    // first change, then 1 for each further change, and closeGestures sends the 2. A FullGesture
    // edit sends whatever is still needed of the three, so it also closes a gesture that a drag
    // left open. NoGesture changes the copy without telling the manager.
    if (p && gesture != NoGesture) {
        ControlChangeManager* manager = controller->context;
        if (!gestureOpen[s]) {
            manager->sendGesture(0, p->index, value);
            gestureOpen[s] = true;
        }
        manager->sendGesture(1, p->index, value);
        if (gesture == FullGesture) {
            manager->sendGesture(2, p->index, value);
            gestureOpen[s] = false;
        }
    }

    if (slot == DynamicRangeSlot || slot == ShapeSlot) updateDynamicsShown();
    if (slot == SpeakersSlot) updateSpeakerLabel();
    if (slot == SoloSlot) {
        const bool on = roundToInt(value) != 0;
        // The first soloed band keeps the solo: another band switching on does not take it over,
        // and a band switching off clears the state only if it is the one recorded.
        if (on && controller->soloedBand < 0) {
            controller->soloedBand = bandIndex;
            controller->soloActive = true;
            controller->soloOverlayLevel = 255;
            controller->invalidate();
        } else if (!on && controller->soloedBand == bandIndex && bandIndex >= 0) {
            controller->soloedBand = -1;
            controller->soloActive = false;
            controller->soloOverlayLevel = 0;
            controller->invalidate();
        }
    }
}

void EQController::Curve::invalidate() {
    // Just marks the cached handle position and graph as stale. The result curves are invalidated
    // too because they combine the bands.
    handlePositionValid = false;
    graphValid = false;
    if (controller) controller->invalidateResultCurves();
}

// ---- conversions between positions and enumeration values

float EQController::Curve::valueToIndex(int32_t slot, float position) {
    // Relies on the enumerated slots lying between ShapeSlot and EnabledSlot in the slot
    // enumeration; a slot moved out of that range would silently lose its conversion. Slots
    // outside it, and unbound ones, pass through unchanged.
    if (slot < ShapeSlot || slot > EnabledSlot) return position;
    const AbstractPluginParameter* p = parameters[static_cast<size_t>(slot)];
    if (!p) return position;
    // A stepped parameter's typed view is its value list's entry (the
    // position itself without a list); a continuous Slope converts its own way.
    if (isStepped(p)) return p->typedFromValue(roundPosition(position));
    if (slot == SlopeSlot) return p->typedFromValue(position);
    return position;
}

// Inverse of valueToIndex with the same exceptions, so a typed value can be handed to setParameter
// whether or not the slot is bound.
float EQController::Curve::indexToValue(int32_t slot, float enumValue) {
    if (slot < ShapeSlot || slot > EnabledSlot) return enumValue;
    const AbstractPluginParameter* p = parameters[static_cast<size_t>(slot)];
    if (!p) return enumValue;
    if (isStepped(p)) return p->valueFromTyped(roundPosition(enumValue));
    if (slot == SlopeSlot) return p->valueFromTyped(enumValue);
    return enumValue;
}

// ---- derived values

float EQController::Curve::q() {
    // The Q copy is a position on the parameter's own scale, and the parameter maps it to the
    // plain Q. Drags and the wheel work on the position, not on this result.
    const AbstractPluginParameter* p = parameters[QSlot];
    return p ? p->plainFromValue(copies[QSlot]) : copies[QSlot];
}

int32_t EQController::Curve::shape() { return roundToInt(valueToIndex(ShapeSlot, copies[ShapeSlot])); }

// A continuous Slope keeps its fraction; a stepped or unbound one is rounded to a whole number.
float EQController::Curve::slope() {
    const float v = valueToIndex(SlopeSlot, copies[SlopeSlot]);
    const AbstractPluginParameter* p = parameters[SlopeSlot];
    return p && !isStepped(p) ? v : roundPosition(v);
}

int32_t EQController::Curve::placement() { return roundToInt(valueToIndex(PlacementSlot, copies[PlacementSlot])); }

// Of the codes 0 to 12 this leaves 0, 3, 8, 9, 10 and 11 without gain. Drags, the wheel and
// initial values all depend on this split, so a new shape code has to be placed here and in
// shapeIsCut.
bool EQController::Curve::shapeHasGain(int32_t code) {
    return code == 1 || code == 2 || code == 4 || code == 5 || code == 6 || code == 7 || code == 12;
}

bool EQController::Curve::shapeIsCut(int32_t code) { return code == kHighCut || code == kLowCut || code == 9; }

bool EQController::Curve::hasGain() { return shapeHasGain(shape()); }

bool EQController::Curve::isCut() { return shapeIsCut(shape()); }

bool EQController::Curve::isAllPass() { return shape() == kAllPass; }

// Of the codes 0 to 12 this holds for 8, 10 and 11, which have neither a gain nor a cut slope to
// drag.
bool EQController::Curve::verticalDragAdjustsQ() { return !hasGain() && !isCut(); }

// Codes 7 to 10 qualify at every slope and the flat tilt at none. The rest qualify for slopes
// above 0 and up to 8, so a slope of 0 or a negative one does not.
bool EQController::Curve::showsQAsHeight() {
    const int32_t code = shape();
    if (code >= kBell && code <= 10) return true;
    if (code == kFlatTilt) return false;
    const float s = slope();
    return s > 0.0f && s <= 8.0f;
}

// The Gain parameter's own value is already in dB, so unlike q() this needs no conversion.
float EQController::Curve::gain() { return copies[GainSlot]; }

gui::Color EQController::Curve::bandColour() { return colour.get(); }

float EQController::Curve::popupGap() { return 0.0f; }

bool EQController::Curve::acceptsEdits() { return true; }

// A negative index stands for no particular curve and matches every band, whereas appliesTo()
// answers false for it.
bool EQController::Curve::onChannel(int32_t resultCurveIndex) {
    if (resultCurveIndex < 0) return true;
    if (resultCurveIndex >= static_cast<int32_t>(controller->resultCurves.size())) return false;
    return channelGroup == controller->resultCurves[static_cast<size_t>(resultCurveIndex)]->channel;
}

// The band must share the curve's channel, placement and speaker set. A curve in the magnitude
// view then takes bands of every shape, one in another view just the all-pass bands.
bool EQController::Curve::appliesTo(int32_t resultCurveIndex) {
    if (resultCurveIndex < 0 || resultCurveIndex >= static_cast<int32_t>(controller->resultCurves.size())) return false;
    const ResultCurve* curve = controller->resultCurves[static_cast<size_t>(resultCurveIndex)];
    if (channelGroup != curve->channel || !speakerSetValid()) return false;
    if (placement() != curve->placement) return false;
    if (roundToInt(valueToIndex(SpeakersSlot, copies[SpeakersSlot])) != curve->speakerSet) return false;
    return curve->view.get() == EQController::MagnitudeView || isAllPass();
}

// Looks among the magnitude curves only, and returns the curve's own index, or -1 when no curve
// has this band's placement, speaker set and channel.
int32_t EQController::Curve::findResultCurve() {
    const int32_t set = roundToInt(valueToIndex(SpeakersSlot, copies[SpeakersSlot]));
    const int32_t place = placement();
    for (const ResultCurve* curve : controller->resultCurves)
        if (curve->view.get() == EQController::MagnitudeView && curve->placement == place && curve->speakerSet == set &&
            curve->channel == channelGroup)
            return curve->index;
    return -1;
}

bool EQController::Curve::isActive() {
    if (enableState() != Enabled || !speakerSetValid() || controller->bandsInactive.get()) return false;
    return !(isAllPass() && controller->allPassInactive.get());
}

// An unused band stays visible while the match overlay is up and its stateAlpha has not reached 0.
bool EQController::Curve::visible() {
    return enableState() != Unused || (controller->matchOverlayLevel > 0 && stateAlpha > 0);
}

// With either parameter unbound there is nothing to restrict, so the set counts as valid. Without
// a plugin, layout 1 (stereo) is assumed. Placements other than stereo are refused on layout 0 and
// for the LFE, centre and centre surround sets. After that a single channel of the layout inside
// the set is enough.
bool EQController::Curve::speakerSetValid() {
    if (!parameters[PlacementSlot] || !parameters[SpeakersSlot]) return true;
    const int32_t set = roundToInt(valueToIndex(SpeakersSlot, copies[SpeakersSlot]));
    const int32_t layoutIndex = controller->context->plugin ? controller->context->plugin->channelLayoutIndex() : 1;
    const auto layout = static_cast<chl::Layout>(layoutIndex);
    if (placement() != StereoPlacement::kStereo &&
        (layoutIndex == 0 || set == kLfeSet || set == kCentreSet || set == kCentreSurroundSet))
        return false;
    const int32_t* codes = chl::speakerCodes(layout);
    if (!codes) return false;
    const int32_t count = chl::channelCount(layout);
    for (int32_t c = 0; c < count; ++c)
        if (chl::isSpeakerInSet(codes[c], set)) return true;
    return false;
}

// Set 1 is the default and gets no label, and neither does a value outside the table. Set 0 reads
// "All+LFE".
std::string EQController::Curve::speakerLabelFor(int32_t speakerSet) {
    if (speakerSet == 1 || speakerSet < 0 || speakerSet >= static_cast<int32_t>(std::size(kSpeakerLabels))) return {};
    std::string label = kSpeakerLabels[speakerSet];
    if (speakerSet == 0) label += "+LFE";
    return label;
}

void EQController::Curve::updateSpeakerLabel() {
    if (!speakerText) return;
    const std::string label = speakerLabelFor(roundToInt(valueToIndex(SpeakersSlot, copies[SpeakersSlot])));
    if (speakerText->text.get() == label) return;
    speakerText->text.assign(label);
    if (controller) controller->invalidate();
}

// Walks the parameter's positions and converts each, because its value list may offer just some of
// the shapes. Without a parameter the band has the shape it shows and no other.
bool EQController::Curve::hasShape(int32_t shapeCode) {
    const AbstractPluginParameter* p = parameters[ShapeSlot];
    if (!p) return shape() == shapeCode;
    const int32_t lo = roundToInt(p->minimum()), hi = roundToInt(p->maximum());
    for (int32_t position = lo; position <= hi; ++position)
        if (roundToInt(valueToIndex(ShapeSlot, static_cast<float>(position))) == shapeCode) return true;
    return false;
}

bool EQController::Curve::slopeAllowed(float slopeValue) {
    const AbstractPluginParameter* p = parameters[SlopeSlot];
    const uint32_t flags = p && !isStepped(p) ? kContinuousSlopeFlag : 0u;
    if (!slopeAllowedForShape(static_cast<AnalogFilterPrototype::Shape>(shape()), slopeValue, flags)) return false;
    if (isStepped(p)) {
        // A slope missing from the value list comes back from the round trip as a different slope
        // and is refused. The position is then checked against the range as well, since
        // setParameter would otherwise clamp it to another slope.
        const float position = indexToValue(SlopeSlot, slopeValue);
        if (roundToInt(valueToIndex(SlopeSlot, position)) != roundToInt(slopeValue)) return false;
        return position >= p->minimum() && position <= p->maximum();
    }
    return true;
}

// ---- Q and gain in each other's terms

float EQController::Curve::gainToQ(float dB) {
    // Maps Gain's range linearly onto Q positions: with Gain from -30 to 30 and Q from 0 to 1, 15
    // dB gives 45 / 60 = 0.75. The result is not clamped; setParameter does that. An empty Gain
    // range gives the lowest Q instead of dividing by zero.
    const AbstractPluginParameter* g = parameters[GainSlot];
    const AbstractPluginParameter* qp = parameters[QSlot];
    if (!g || !qp) return 1.0f;
    const float span = g->maximum() - g->minimum();
    if (!(span > 0.0f)) return qp->minimum();
    return qp->minimum() + (dB - g->minimum()) / span * (qp->maximum() - qp->minimum());
}

// Inverse of gainToQ: under the same ranges a Q position of 0.75 gives 15 dB. It lets a drag of Q
// use the gain axis of the display.
float EQController::Curve::qAsGain(float qValue) {
    const AbstractPluginParameter* g = parameters[GainSlot];
    const AbstractPluginParameter* qp = parameters[QSlot];
    if (!g || !qp) return 0.0f;
    const float span = qp->maximum() - qp->minimum();
    if (!(span > 0.0f)) return g->minimum();
    return g->minimum() + (qValue - qp->minimum()) / span * (g->maximum() - g->minimum());
}

// Ratio of the full Gain range to the displayed one. With a maximum of 30 and a displayed range of
// 6, a dragged pixel counts as 5.
float EQController::Curve::qDragScale() {
    const AbstractPluginParameter* g = parameters[GainSlot];
    const float range = controller->animatedRange;
    if (!g || !(range > 0.0f)) return 1.0f;
    return g->maximum() / range;
}

void EQController::Curve::setDragScale(float scale) { dragScale = scale; }

// ---- whole-band edits

void EQController::Curve::setEnableState(int32_t state) {
    if (state == enableState()) return;
    // Used is written first. Removing a band ends here, so its Enabled parameter keeps its value.
    if (parameters[UsedSlot]) {
        setParameter(UsedSlot, state == Unused ? 0.0f : 1.0f, FullGesture);
        if (state == Unused) return;
    }
    setParameter(EnabledSlot, indexToValue(EnabledSlot, static_cast<float>(state)), FullGesture);
}

void EQController::Curve::clearDynamics() {
    setParameter(DynamicRangeSlot, 0.0f, FullGesture);
    setParameter(SpectralSlot, 0.0f, FullGesture);
    setParameter(DynamicsEnabledSlot, 1.0f, FullGesture);
    // Of the bands, just the hovered one may refresh the read-out, and here only if it is already
    // showing, so clearing dynamics does not bring it up.
    if (bandIndex >= 0 && controller->hoveredBand == bandIndex && controller->valueDisplayShown) refreshValueDisplay();
}

void EQController::Curve::copyFrom(Curve* other) {
    if (!other || other == this) return;
    // Reads the other band's parameters rather than its copies and skips slots it has not bound.
    // Each slot is a complete gesture of its own and is clamped to this band's range.
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        if (const AbstractPluginParameter* p = other->parameters[static_cast<size_t>(slot)])
            setParameter(slot, p->value(), FullGesture);
}

void EQController::Curve::cycleParameter(int32_t slot) {
    if (slot < 0 || slot >= kSlotCount) return;
    if (slot == SlopeSlot && shape() == kFlatTilt) return;
    const AbstractPluginParameter* p = parameters[static_cast<size_t>(slot)];
    if (!p) return;
    const int32_t modulus = std::max(roundToInt(p->maximum()) + 1, 1);
    const int32_t start = position(slot);
    int32_t v = start;
    // At most one full round. With a maximum of 2 the positions run 0, 1, 2, 0; if every other
    // position is refused, v is back at its start and setParameter drops the unchanged value.
    for (int32_t i = 0; i < modulus; ++i) {
        // The second modulo keeps the result from 0 to modulus - 1 even if the copy was negative,
        // as % keeps the sign in C++.
        v = ((v + 1) % modulus + modulus) % modulus;
        if (slot == EnabledSlot && v == Unused) continue;
        if (slot == SlopeSlot) {
            const float order = valueToIndex(SlopeSlot, static_cast<float>(v));
            if (roundToInt(order) == -1 || !slopeAllowed(order)) continue;
        }
        break;
    }
    setParameter(slot, static_cast<float>(v), FullGesture);
    controller->editFinished();
}

void EQController::Curve::initBand(gui::Point point, int32_t flags, int32_t placementValue, int32_t speakerSet) {
    // The frequency, shape, gain, dynamic range, Q and slope come from the controller's suggestion
    // for this point; placement and speaker set come from the arguments.
    const BandSettings settings = controller->newBandSettingsAt(point, flags, this, StereoPlacement::kStereo, 1);
    setParameter(FrequencySlot, settings.frequency, FullGesture);
    setParameter(ShapeSlot, indexToValue(ShapeSlot, static_cast<float>(settings.shape)), FullGesture);
    setParameter(PlacementSlot, indexToValue(PlacementSlot, static_cast<float>(placementValue)), FullGesture);
    setParameter(SpeakersSlot, indexToValue(SpeakersSlot, static_cast<float>(speakerSet)), FullGesture);
    setParameter(GainSlot, settings.gain, FullGesture);
    setParameter(DynamicRangeSlot, settings.dynamicRange, FullGesture);
    const AbstractPluginParameter* qp = parameters[QSlot];
    setParameter(QSlot, qp ? qp->valueFromPlain(settings.q) : settings.q, FullGesture);
    updateSpeakerLabel();

    setParameter(SlopeSlot, indexToValue(SlopeSlot, settings.slope), FullGesture);
    // The Threshold that shows as 0 dB is the automatic one.
    if (const AbstractPluginParameter* t = parameters[ThresholdSlot])
        setParameter(ThresholdSlot, t->valueFromPlain(0.0f), FullGesture);
    // Both flags are needed: a dynamic band made without Shift is not spectral.
    const bool spectral = (flags & (kDynamicBandFlag | kShiftHeldFlag)) == (kDynamicBandFlag | kShiftHeldFlag);
    const std::pair<int32_t, float> resets[] = {{DynamicsAutoSlot, 1.0f},
                                                {DynamicsEnabledSlot, 1.0f},
                                                {SpectralSlot, spectral ? 1.0f : 0.0f},
                                                {SecondFrequencySlot, 0.0f},
                                                {SideChainSlot, 0.0f},
                                                {19, 0.0f},
                                                {18, 0.0f}};
    for (const auto& [slot, value] : resets)
        if (parameters[static_cast<size_t>(slot)]) setParameter(slot, value, FullGesture);

    // Listeners run before the band is enabled, so a new band becomes enabled only once its values
    // are complete. The handle position comes last, as it depends on them.
    bandInitialised.notify(this);
    setEnableState(Enabled);
    updateHandlePosition();
}

// ---- drags

void EQController::Curve::closeGestures() {
    // Pairs each message 0 with its 2. A gesture left open would leave the host believing that the
    // control is still held. The end message carries the last copy.
    for (size_t s = 0; s < static_cast<size_t>(kSlotCount); ++s) {
        if (!gestureOpen[s]) continue;
        gestureOpen[s] = false;
        if (parameters[s]) controller->context->sendGesture(2, parameters[s]->index, copies[s]);
    }
}

void EQController::Curve::beginDragMode(int32_t mode, gui::Point point, int32_t flags) {
    // Sets the vertical anchor only; drag() sets pressPoint.x itself, because the frequency is
    // re-anchored under other conditions than the value.
    pressPoint.y = point.y;
    const float g = copies[GainSlot];
    if (mode == DragRange) {
        // Limits the range so that gain plus range stays within 30 dB: a gain of 25 with a range
        // of 10 starts from 30 - 25 = 5.
        valueAtStart = hasGain() ? std::clamp(g + copies[DynamicRangeSlot], -kMaxGain, kMaxGain) - g : 0.0f;
    } else if (hasGain()) {
        // valueAtStart holds dB on the display's gain axis in every case. It is the band's gain
        // unless a dynamic drag or an active solo replaces it with the dynamic range or the
        // monitor gain.
        valueAtStart = g;
        if ((controller->dynamicDragKind != 0) && mode != DragQ) valueAtStart = copies[DynamicRangeSlot];
        if (controller->soloedBand >= 0 && mode != DragWheel && !(flags & CtrlKey)) valueAtStart = soloMonitorGain();
    } else {
        // Bands without gain drag their Q, expressed here as a height on the gain axis.
        valueAtStart = qAsGain(copies[QSlot]);
    }
    gainAtStart = g;
    qAtStart = copies[QSlot];
    rangeAtStart = controller->animatedRange;
    wheelHelper->reset();
    wheelHelper->beginPress(gui::Point(-1.0f, -1.0f));
}

void EQController::Curve::drag(int32_t phase, gui::Point point, int32_t flags) {
    // The drag mode is worked out again at each event from the modifier keys, so it can change
    // midway. Press only sets anchors, Move changes parameters, and Release closes the gestures.
    if (!selected.get()) return;
    if (phase == Release) {
        dragMode = NotDragging;
        draggingSecondFrequency = false;
        closeGestures();
        return;
    }

    const bool shift = (flags & ShiftKey) != 0;
    // Ctrl reverses whichever way the invertDrag setting points.
    const bool inv = invertDrag.get() != ((flags & CtrlKey) != 0);
    int32_t mode;
    if (verticalDragAdjustsQ() && !controller->forceGainDragModes.get()) {
        mode = DragFrequencyAndValue;
        if (!inv)
            for (Curve* band : controller->bands)
                if (band->selected.get() && band->enableState() != Unused && !band->verticalDragAdjustsQ()) {
                    // When a selected band with gain or a cut is dragged along, this band follows
                    // in frequency alone and its Q stays as it was.
                    mode = DragFrequencyOnly;
                    break;
                }
    } else if (inv) {
        mode = DragQ;
    } else {
        mode = (controller->dynamicDragKind != 0) ? DragRange : DragFrequencyAndValue;
    }

    // Shift scales the distance from the anchor by 0.1, so toggling it needs a new anchor.
    // Otherwise a drag of 50 pixels would suddenly count as 5 and the band would jump back.
    const bool shiftChanged = phase == Press || shift != shiftWasDown;
    const bool modeChanged = mode != dragMode;
    const bool secondBound = parameters[SecondFrequencySlot] != nullptr;
    // A change of mode alone moves the horizontal anchor just when a second frequency is bound,
    // because only then can the dragged frequency switch to another slot.
    if (shiftChanged || (secondBound && modeChanged)) {
        pressPoint.x = point.x;
        draggingSecondFrequency = secondBound && mode == DragQ && controller->context->plugin &&
                                  controller->context->plugin->channelLayoutIndex() == kStereoLayout;
        const int32_t frequencySlot = draggingSecondFrequency ? SecondFrequencySlot : FrequencySlot;
        // Column of the frequency being dragged. Moves add to this rather than to the pointer's
        // column, so a handle grabbed off centre does not jump to the pointer.
        pressColumn = controller->xForFrequency(copies[static_cast<size_t>(frequencySlot)]);
    }
    if (shiftChanged || modeChanged) {
        dragMode = mode;
        beginDragMode(mode, point, flags);
        if (mode == DragQ) {
            const int32_t c = controller->currentBand.get();
            Curve* currentCurve = c >= 0 && c < static_cast<int32_t>(controller->bands.size())
                                      ? controller->bands[static_cast<size_t>(c)]
                                      : nullptr;
            const int32_t kind = (controller->dynamicDragKind != 0) ? 2 : 0;
            // The direction comes from the current band, not from this one, so bells dragged
            // together widen or narrow together. It stays fixed until the next anchor, even if the
            // gain changes sign on the way.
            qDirection = !currentCurve || currentCurve->dynamicGainWithRange(kind) >= 0.0f ? 1.0f : -1.0f;
        }
    }
    shiftWasDown = shift;
    if (phase != Move) return;

    float dx = point.x - pressPoint.x;
    float dy = point.y - pressPoint.y;
    if (shift) {
        dx *= 0.1f;
        dy *= 0.1f;
    }
    if (!(controller->dynamicDragKind == 2)) {
        const int32_t frequencySlot = draggingSecondFrequency ? SecondFrequencySlot : FrequencySlot;
        setParameter(frequencySlot, controller->frequencyForX(pressColumn + dx), OpenGesture);
    }
    if (dragMode == DragQ) {
        // dragQ adds to the present Q, so the anchor has to follow the pointer or the same
        // distance would be added again at the next move. The other modes measure from a fixed
        // anchor.
        if (dragQ(dy, flags)) pressPoint.y = point.y;
    } else if (dragMode == DragFrequencyAndValue || dragMode == DragRange) {
        const float y0 = gainToY(valueAtStart);
        float offset;
        if (hasGain() || isCut()) {
            const float range = controller->animatedRange;
            // The displayed range can change during a drag. If it grows from 6 to 12, the factor
            // is 0.5, which offsets each pixel now standing for more dB.
            const float s = range > 0.0f ? rangeAtStart / range : 1.0f;
            offset = dy * s * dragScale;
        } else {
            offset = qDragScale() * dy;
            // The band pass runs the other way: the same movement changes its Q in the opposite
            // direction.
            if (shape() == kBandPass) offset = -offset;
        }
        const float value = yToGain(y0 + offset);
        if (dragMode == DragRange) {
            setParameter(DynamicRangeSlot, value, OpenGesture);
        } else if (hasGain()) {
            if (controller->soloedBand >= 0) {
                // While a band is soloed, a vertical drag sets the monitor gain and leaves the
                // band's own gain alone. Ten pixels upward add 1 dB, as y grows downward.
                setSoloMonitorGain(valueAtStart + (pressPoint.y - point.y) * 0.1f);
            } else {
                setParameter(GainSlot, value, OpenGesture);
                applyGainQInteraction(1);
            }
        } else if (parameters[QSlot] && showsQAsHeight() && !(isCut() && controller->soloedBand >= 0)) {
            setParameter(QSlot, gainToQ(value), OpenGesture);
        }
    }
    refreshValueDisplay();
}

// Moves Q by 0.005 of its position per pixel, so 20 pixels make 0.1. Bells follow qDirection; for
// the other shapes with gain, upward raises Q. Returning false tells drag() to keep its anchor.
bool EQController::Curve::dragQ(float dy, int32_t) {
    if (!parameters[QSlot] || !hasGain()) return false;
    const float perPixel = shape() == kBell ? 0.005f * qDirection : -0.005f;
    setParameter(QSlot, copies[QSlot] + dy * perPixel, OpenGesture);
    applyGainQInteraction(0);
    return true;
}

void EQController::Curve::applyGainQInteraction(int32_t kind) {
    if (!controller->gainQInteraction.get() || shape() != kBell) return;
    // Kind 1 means the gain has moved and Q follows; otherwise Q has moved and the gain follows.
    // Both are computed from the values at the anchor, not from the last step, so returning to the
    // starting gain also restores the starting Q. A bell going from 0 to 30 dB gains 0.125 in Q
    // position; one going to 15 dB gains about 0.05.
    if (kind == 1) {
        const float now = std::pow(std::fabs(copies[GainSlot]) / kMaxGain, 1.3f);
        const float before = std::pow(std::fabs(gainAtStart) / kMaxGain, 1.3f);
        setParameter(QSlot, qAtStart + 0.125f * (now - before), OpenGesture);
    } else {
        const float now = ::gainQInteraction(copies[QSlot], gainAtStart);
        const float before = ::gainQInteraction(qAtStart, gainAtStart);
        setParameter(GainSlot, now - before + gainAtStart, OpenGesture);
    }
}

float EQController::Curve::soloMonitorGain() const {
    const AbstractPluginParameter* p = controller->soloGainParameter;
    return p ? p->value() : 0.0f;
}

// The monitor gain is not automatable: written directly, without gestures.
void EQController::Curve::setSoloMonitorGain(float dB) {
    if (AbstractPluginParameter* p = controller->soloGainParameter)
        p->setValue(std::clamp(dB, kSoloGainLimit.first, kSoloGainLimit.second), 0);
}

// ---- wheel

void EQController::Curve::stepSlope(int32_t steps) {
    setParameter(SlopeSlot, copies[SlopeSlot] + static_cast<float>(steps), OpenGesture);
}

void EQController::Curve::wheel(int32_t phase, int32_t flags, float amount, float steps) {
    const bool ctrl = (flags & CtrlKey) != 0, alt = (flags & AltKey) != 0, shift = (flags & ShiftKey) != 0;
    const bool bandDrag = controller->dragState == EQController::GroupDrag;
    int32_t slot;
    if (isCut()) {
        slot = ctrl ? QSlot : SlopeSlot;
        // In a mixed selection the cuts sit out the wheel, so one turn does not change slopes
        // along with the Q or gain of the other bands.
        if (selected.get())
            for (Curve* band : controller->bands)
                if (band != this && band->selected.get() && band->enableState() != Unused && !band->isCut()) return;
    } else {
        // During a group drag the wheel means Q whatever the modifiers, since drag() already reads
        // those keys. Otherwise Ctrl outranks Alt.
        slot = bandDrag ? QSlot : (ctrl ? GainSlot : (alt ? DynamicRangeSlot : QSlot));
    }
    const AbstractPluginParameter* p = parameters[static_cast<size_t>(slot)];
    if (!p) return;

    if (phase == 0) {
        wheelHelper->reset();
        return;
    }
    if (phase == 2) {
        // The gestures of a wheel turn within a group drag stay open here; the drag's Release
        // closes them.
        if (bandDrag) return;
        if (dragMode == DragWheel) dragMode = NotDragging;
        closeGestures();
        return;
    }
    if (phase != 1 || !std::isfinite(amount) || !std::isfinite(steps)) return;

    const bool continuousSlope = slot == SlopeSlot && !isStepped(p);
    if (slot == SlopeSlot && !continuousSlope) {
        // One step per slope position, so the helper turns the wheel's movement into whole
        // positions. setParameter stops them at both ends.
        wheelHelper->steps.assign(roundToInt(p->maximum() - p->minimum()));
        stepSlope(wheelHelper->wheelSteps(1, amount, steps, flags));
        refreshValueDisplay();
        return;
    }

    wheelHelper->steps.assign(4096);
    float a = amount;
    // Slope is left out because Shift has another meaning there: it picks smooth movement instead
    // of whole slopes.
    if (shift && slot != SlopeSlot) a *= 0.1f;
    const bool along = ctrl && alt && slot == GainSlot;
    const int32_t sequence = controller->wheelMode;
    // A new wheel sequence, or switching the range coupling on or off, takes new start values,
    // which applyGainQInteraction below measures from.
    if (dragMode != DragWheel || sequence != wheelSequence || along != wheelMovesRange) {
        dragMode = DragWheel;
        wheelSequence = sequence;
        wheelMovesRange = along;
        beginDragMode(DragWheel, pressPoint, flags);
    }

    const float copy = copies[static_cast<size_t>(slot)];
    float change = 0.0f;
    if (slot == QSlot) {
        change = 2.0f * a;
    } else if (continuousSlope && shift) {
        change = 2.0f * a;
    } else if (continuousSlope) {
        wheelHelper->steps.assign(11);
        const int32_t n = wheelHelper->wheelSteps(1, amount, steps, flags);
        if (n != 0) {
            float target;
            // A slope between whole numbers first snaps to the next one in the wheel's direction,
            // however many steps arrive: 2.4 goes to 3 or 2. A whole slope moves by the full
            // count, so 3 with two steps becomes 5. Negative targets stop at 0.
            if (copy != std::floor(copy))
                target = n > 0 ? std::ceil(copy) : std::floor(copy);
            else
                target = copy + static_cast<float>(n);
            change = std::max(target, 0.0f) - copy;
        }
    } else {
        // Scaled by the displayed range, so a turn covers the same share of the display at each
        // zoom: an amount of 0.1 at a range of 12 and a dragScale of 1 is 1.2 dB.
        change = a * controller->animatedRange * dragScale;
    }
    setParameter(slot, copy + change, OpenGesture);
    // Ctrl with Alt moves the range against the gain, which holds their sum: a gain of 3 and a
    // range of 6 with a change of 2 become 5 and 4.
    if (along) setParameter(DynamicRangeSlot, copies[DynamicRangeSlot] - change, OpenGesture);
    if (slot == QSlot || slot == GainSlot) applyGainQInteraction(slot == GainSlot ? 1 : 0);
    refreshValueDisplay();
}

// ---- the value read-out

void EQController::Curve::refreshValueDisplay() {
    GenericPlugin::ProcessWide& shared = GenericPlugin::processWide();
    // Edits call this freely; the tests here decide. The setting must be on, MIDI learn inactive
    // and this band the hovered one, so when several bands are dragged together they do not
    // compete for the one read-out.
    if (!shared.sharedSettings || !shared.sharedSettings->showComponentDisplays.get()) return;
    if (controller->context->isMidiLearnActive()) return;
    if (bandIndex < 0 || controller->hoveredBand != bandIndex) return;
    controller->showValueDisplay(bandIndex);
}
