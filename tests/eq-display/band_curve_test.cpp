// Band curves as editors of their band: what reaches the host for each
// change (begin, set and end per parameter, undo steps), enable states,
// stepped conversions, speaker sets, drags with their modifiers and the
// settings of a new band.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "controller_fixture.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/result_curve.h"
#include "gui/text.h"

using eqcontrollertest::ControllerFixture;
using eqcontrollertest::RecordingAdapter;
using namespace eqcontrollertest::shapes;
using Curve = EQController::Curve;
using G = RecordingAdapter::Gesture;

namespace {

constexpr auto Begin = RecordingAdapter::Begin;
constexpr auto Set = RecordingAdapter::Set;
constexpr auto End = RecordingAdapter::End;

void setShape(ControllerFixture& f, int32_t band, int32_t code) {
    Curve& c = f.band(band);
    f.set(band).shape.setValue(c.indexToValue(Curve::ShapeSlot, float(code)), 0);
    f.controller->parameterChanged(-1);
}

// The begin, set and end of one full gesture.
std::vector<G> full(int32_t index, float value) {
    return {{Begin, index, 0.0f}, {Set, index, value}, {End, index, 0.0f}};
}

} // namespace

TEST(BandCurve, SetParameterSendsGesturesOnlyForChangesAndClampsToTheRange) {
    ControllerFixture f;
    f.useBand(0, 1000.0f, 6.0f);
    Curve& c = f.band(0);
    const int32_t gain = f.set(0).gain.index;
    c.updateGraph();
    f.controller->resultCurves[0]->update();

    // Within 2^-23 of the copy: nothing is sent, nothing becomes stale.
    c.setParameter(Curve::GainSlot, 6.0f + 0.5e-7f, Curve::FullGesture);
    EXPECT_TRUE(f.adapter.gestures.empty());
    EXPECT_TRUE(c.graphValid);
    EXPECT_TRUE(f.controller->resultCurves[0]->valid);

    // Beyond the range: the maximum is stored and sent.
    c.setParameter(Curve::GainSlot, 40.0f, Curve::FullGesture);
    EXPECT_EQ(c.copies[Curve::GainSlot], 30.0f);
    EXPECT_EQ(f.adapter.gestures, full(gain, 30.0f));
    EXPECT_FALSE(c.graphValid);
    EXPECT_FALSE(f.controller->resultCurves[0]->valid);

    // Open, open, full: one begin, three sets, one end.
    f.adapter.gestures.clear();
    c.setParameter(Curve::GainSlot, 1.0f, Curve::OpenGesture);
    c.setParameter(Curve::GainSlot, 2.0f, Curve::OpenGesture);
    EXPECT_TRUE(c.gestureOpen[Curve::GainSlot]);
    c.setParameter(Curve::GainSlot, -31.0f, Curve::FullGesture);
    EXPECT_EQ(f.adapter.gestures,
              (std::vector<G>{
                  {Begin, gain, 0.0f}, {Set, gain, 1.0f}, {Set, gain, 2.0f}, {Set, gain, -30.0f}, {End, gain, 0.0f}}));
    EXPECT_FALSE(c.gestureOpen[Curve::GainSlot]);

    // No gesture: the copy moves, the host hears nothing.
    f.adapter.gestures.clear();
    c.setParameter(Curve::GainSlot, 3.0f, Curve::NoGesture);
    EXPECT_EQ(c.copies[Curve::GainSlot], 3.0f);
    EXPECT_TRUE(f.adapter.gestures.empty());
    EXPECT_EQ(f.undoSteps(), 0);
}

TEST(BandCurve, UnusingTheCurrentBandHandsCurrencyToTheHighestUsedBand) {
    ControllerFixture f;
    f.useBand(0, 100.0f, 0.0f);
    f.useBand(1, 1000.0f, 0.0f);
    f.useBand(2, 5000.0f, 0.0f);
    f.useBand(3, 300.0f, 0.0f);
    f.controller->currentBand.set(1);
    f.band(1).highlighted.set(true);
    f.band(3).selected.set(true);
    ASSERT_TRUE(f.band(1).selected.get());
    f.adapter.gestures.clear();

    f.band(1).setParameter(Curve::UsedSlot, 0.0f, Curve::FullGesture);
    EXPECT_EQ(f.band(1).enableState(), Curve::Unused);
    EXPECT_FALSE(f.band(1).selected.get());
    EXPECT_FALSE(f.band(1).highlighted.get());
    EXPECT_FALSE(f.band(1).current.get());
    EXPECT_EQ(f.controller->currentBand.get(), 2);
    EXPECT_TRUE(f.band(2).current.get());
    EXPECT_EQ(f.adapter.gestures, full(f.set(1).used.index, 0.0f));

    // A band that was not current leaves the current band alone.
    f.band(0).setParameter(Curve::UsedSlot, 0.0f, Curve::FullGesture);
    EXPECT_EQ(f.controller->currentBand.get(), 2);
}

TEST(BandCurve, CycleParameterSkipsUnusedAndLeavesFlatTiltSlopesAlone) {
    ControllerFixture f;
    f.useBand(0, 1000.0f, 0.0f);
    Curve& c = f.band(0);
    const int32_t enabled = f.set(0).enabled.index;

    c.cycleParameter(Curve::EnabledSlot);
    EXPECT_EQ(c.enableState(), Curve::Disabled);
    EXPECT_EQ(f.adapter.gestures, full(enabled, 0.0f));
    EXPECT_EQ(f.undoSteps(), 1);
    f.adapter.gestures.clear();
    c.cycleParameter(Curve::EnabledSlot);
    EXPECT_EQ(c.enableState(), Curve::Enabled);
    EXPECT_EQ(f.adapter.gestures, full(enabled, 1.0f));
    EXPECT_EQ(f.undoSteps(), 2);

    setShape(f, 0, kFlatTilt);
    f.adapter.gestures.clear();
    const float slope = c.copies[Curve::SlopeSlot];
    c.cycleParameter(Curve::SlopeSlot);
    EXPECT_EQ(c.copies[Curve::SlopeSlot], slope);
    EXPECT_TRUE(f.adapter.gestures.empty());
    EXPECT_EQ(f.undoSteps(), 2);
}

TEST(BandCurve, SpeakerLabelsAndValidity) {
    for (const auto& [set, label] : std::vector<std::pair<int32_t, std::string>>{
             {0, "All+LFE"}, {1, ""}, {6, "L/R"}, {4, "LFE"}, {15, "Ltr/Rtr"}, {16, ""}, {-1, ""}})
        EXPECT_EQ(Curve::speakerLabelFor(set), label) << set;

    // The text under the handle follows the Speakers parameter.
    ControllerFixture stereo;
    stereo.useBand(0, 1000.0f, 0.0f);
    Curve& c = stereo.band(0);
    ASSERT_NE(c.speakerText, nullptr);
    EXPECT_EQ(c.speakerText->text.get(), "");
    c.setParameter(Curve::SpeakersSlot, c.indexToValue(Curve::SpeakersSlot, 6.0f), Curve::FullGesture);
    EXPECT_EQ(c.speakerText->text.get(), "L/R");
    EXPECT_TRUE(c.speakerSetValid());

    // A Left band on the LFE set is invalid in any layout.
    c.setParameter(Curve::PlacementSlot, c.indexToValue(Curve::PlacementSlot, 0.0f), Curve::FullGesture);
    EXPECT_TRUE(c.speakerSetValid());
    EXPECT_TRUE(c.isActive());
    c.setParameter(Curve::SpeakersSlot, c.indexToValue(Curve::SpeakersSlot, 4.0f), Curve::FullGesture);
    EXPECT_EQ(c.speakerText->text.get(), "LFE");
    EXPECT_FALSE(c.speakerSetValid());
    EXPECT_FALSE(c.isActive());

    // A Left band in mono is invalid; a Stereo one is not.
    ControllerFixture mono(600.0f, 300.0f, 0);
    mono.useBand(0, 1000.0f, 0.0f);
    Curve& m = mono.band(0);
    EXPECT_TRUE(m.isActive());
    m.setParameter(Curve::PlacementSlot, m.indexToValue(Curve::PlacementSlot, 0.0f), Curve::FullGesture);
    EXPECT_FALSE(m.speakerSetValid());
    EXPECT_FALSE(m.isActive());
    EXPECT_EQ(m.enableState(), Curve::Enabled);
}

TEST(BandCurve, SteppedSlotsConvertBetweenPositionsAndValues) {
    ControllerFixture f;
    Curve& c = f.band(0);
    // The Shape list starts with the Bell and holds the Notch at position 5.
    EXPECT_EQ(c.valueToIndex(Curve::ShapeSlot, 0.0f), float(kBell));
    EXPECT_EQ(c.indexToValue(Curve::ShapeSlot, float(kBell)), 0.0f);
    EXPECT_EQ(c.valueToIndex(Curve::ShapeSlot, 5.0f), float(kNotch));
    // Half away from zero; a code the list lacks falls back to the first position.
    EXPECT_EQ(c.valueToIndex(Curve::ShapeSlot, 4.5f), float(kNotch));
    EXPECT_EQ(c.indexToValue(Curve::ShapeSlot, 4.0f), 0.0f);
    // The speaker sets are offered in their own order.
    EXPECT_EQ(c.valueToIndex(Curve::SpeakersSlot, 2.0f), 4.0f);
    EXPECT_EQ(c.indexToValue(Curve::SpeakersSlot, 4.0f), 2.0f);

    for (int32_t slot = Curve::ShapeSlot; slot <= Curve::EnabledSlot; ++slot) {
        const AbstractPluginParameter* p = c.parameters[std::size_t(slot)];
        for (int32_t position = int32_t(p->minimum()); position <= int32_t(p->maximum()); ++position)
            EXPECT_EQ(c.indexToValue(slot, c.valueToIndex(slot, float(position))), float(position))
                << "slot " << slot << " position " << position;
    }
    // Every other slot passes through unchanged.
    for (int32_t slot : {0, 1, 4, 6, 12, 14, 19})
        for (float v : {-2.25f, 0.5f, 3.7f}) {
            EXPECT_EQ(c.valueToIndex(slot, v), v);
            EXPECT_EQ(c.indexToValue(slot, v), v);
        }
}

namespace {

// A Notch at 1 kHz and a Bell at 300 Hz, both selected, Bell current.
struct DragFixture : ControllerFixture {
    DragFixture() {
        useBand(0, 1000.0f, 0.0f);
        useBand(1, 300.0f, 0.0f);
        setShape(*this, 0, kNotch);
        controller->currentBand.set(1);
        band(0).selected.set(true);
        adapter.gestures.clear();
    }
    void drag(int32_t phase, float x, float y, int32_t flags) {
        for (int32_t b : {0, 1}) band(b).drag(phase, gui::Point(x, y), flags);
    }
    float copy(int32_t b, int32_t slot) { return band(b).copies[std::size_t(slot)]; }
};

} // namespace

TEST(BandCurve, DragModesFollowShapesAndModifiers) {
    constexpr int32_t Shift = Curve::ShiftKey, Ctrl = Curve::CtrlKey;
    // Each row: the flags of the press and of each following move (10 px
    // right and 10 px down each), and the drag modes after each step for
    // the Notch and the Bell.
    struct Row {
        const char* name;
        std::vector<int32_t> flags;
        std::vector<int32_t> notchModes, bellModes;
    };
    const std::vector<Row> rows = {
        {"plain", {0, 0, 0}, {5, 5, 5}, {1, 1, 1}},
        {"ctrl", {Ctrl, Ctrl, Ctrl}, {1, 1, 1}, {2, 2, 2}},
        {"ctrl pressed mid-drag", {0, 0, Ctrl, Ctrl}, {5, 5, 1, 1}, {1, 1, 2, 2}},
        {"ctrl released mid-drag", {Ctrl, Ctrl, 0, 0}, {1, 1, 5, 5}, {2, 2, 1, 1}},
        {"shift toggled", {0, Shift, Shift, 0, 0}, {5, 5, 5, 5, 5}, {1, 1, 1, 1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DragFixture f;
        const float x0 = f.band(1).handle.x, y0 = 150.0f;
        for (std::size_t i = 0; i < row.flags.size(); ++i) {
            const float d = 10.0f * float(i);
            f.drag(i == 0 ? Curve::Press : Curve::Move, x0 + d, y0 + d, row.flags[i]);
            EXPECT_EQ(f.band(0).dragMode, row.notchModes[i]) << "step " << i;
            EXPECT_EQ(f.band(1).dragMode, row.bellModes[i]) << "step " << i;
        }
        f.drag(Curve::Release, x0, y0, 0);
        for (int32_t b : {0, 1}) {
            EXPECT_EQ(f.band(b).dragMode, Curve::NotDragging);
            for (bool open : f.band(b).gestureOpen) EXPECT_FALSE(open);
        }
        EXPECT_TRUE(f.adapter.balanced());
        EXPECT_GT(f.adapter.count(Set), 0);
    }

    // Mode 3 while the pointer holds a dynamics handle; a release closes it too.
    DragFixture f;
    f.controller->dynamicDragKind = 1;
    f.drag(Curve::Press, 100.0f, 150.0f, 0);
    EXPECT_EQ(f.band(1).dragMode, Curve::DragRange);
    f.drag(Curve::Move, 100.0f, 120.0f, 0);
    EXPECT_NE(f.copy(1, Curve::DynamicRangeSlot), 0.0f);
    EXPECT_EQ(f.copy(1, Curve::GainSlot), 0.0f);
    f.drag(Curve::Release, 100.0f, 120.0f, 0);
    EXPECT_TRUE(f.adapter.balanced());
    EXPECT_EQ(f.adapter.of(f.set(1).dynamicRange.index).back().kind, End);
}

TEST(BandCurve, DragValues) {
    // Without Ctrl: the Notch keeps its Q, the Bell's gain follows the pointer.
    {
        DragFixture f;
        const float q0 = f.copy(0, Curve::QSlot), bellQ = f.copy(1, Curve::QSlot);
        const float notchColumn = f.controller->xForFrequency(f.copy(0, Curve::FrequencySlot));
        const float y0 = f.band(1).gainToY(0.0f);
        f.drag(Curve::Press, 200.0f, y0, 0);
        f.drag(Curve::Move, 220.0f, y0 - 30.0f, 0);
        EXPECT_EQ(f.copy(0, Curve::QSlot), q0);
        EXPECT_EQ(f.copy(0, Curve::FrequencySlot), f.controller->frequencyForX(notchColumn + 20.0f));
        EXPECT_FLOAT_EQ(f.copy(1, Curve::GainSlot), f.band(1).yToGain(y0 - 30.0f));
        EXPECT_EQ(f.copy(1, Curve::QSlot), bellQ);
        f.drag(Curve::Release, 220.0f, y0 - 30.0f, 0);
        EXPECT_TRUE(f.adapter.balanced());
        EXPECT_TRUE(f.adapter.of(f.set(0).q.index).empty());
    }
    // With Ctrl: the Notch's height is its Q; the Bell's Q moves 0.005 per pixel.
    {
        DragFixture f;
        Curve& notch = f.band(0);
        const float q0 = f.copy(0, Curve::QSlot), bellQ = f.copy(1, Curve::QSlot);
        const float y0 = 150.0f, dy = 12.0f;
        f.drag(Curve::Press, 200.0f, y0, Curve::CtrlKey);
        f.drag(Curve::Move, 200.0f, y0 + dy, Curve::CtrlKey);
        const float expected = notch.gainToQ(notch.yToGain(notch.gainToY(notch.qAsGain(q0)) + notch.qDragScale() * dy));
        EXPECT_FLOAT_EQ(f.copy(0, Curve::QSlot), std::clamp(expected, 0.0f, 1.0f));
        EXPECT_NE(f.copy(0, Curve::QSlot), q0);
        EXPECT_FLOAT_EQ(f.copy(1, Curve::QSlot), bellQ + dy * 0.005f);
        EXPECT_EQ(f.copy(1, Curve::GainSlot), 0.0f);
        f.drag(Curve::Release, 200.0f, y0 + dy, Curve::CtrlKey);
        EXPECT_TRUE(f.adapter.balanced());
        EXPECT_EQ(f.adapter.of(f.set(1).q.index).back(), (G{End, f.set(1).q.index, 0.0f}));
    }
    // Shift: 10 px go as far as 1 px without it.
    {
        DragFixture fine, coarse;
        fine.drag(Curve::Press, 200.0f, 150.0f, Curve::ShiftKey);
        fine.drag(Curve::Move, 210.0f, 150.0f, Curve::ShiftKey);
        coarse.drag(Curve::Press, 200.0f, 150.0f, 0);
        coarse.drag(Curve::Move, 201.0f, 150.0f, 0);
        for (int32_t b : {0, 1}) EXPECT_EQ(fine.copy(b, Curve::FrequencySlot), coarse.copy(b, Curve::FrequencySlot));
        EXPECT_NE(fine.copy(1, Curve::FrequencySlot), std::log2(300.0f));
    }
    // Ctrl in mid-drag restarts the vertical reference only.
    {
        DragFixture f;
        Curve& bell = f.band(1);
        const float x0 = 200.0f, y0 = bell.gainToY(0.0f);
        const float column = f.controller->xForFrequency(f.copy(1, Curve::FrequencySlot));
        f.drag(Curve::Press, x0, y0, 0);
        f.drag(Curve::Move, x0 + 5.0f, y0 - 20.0f, 0);
        const float g1 = f.copy(1, Curve::GainSlot), q1 = f.copy(1, Curve::QSlot);
        EXPECT_GT(g1, 0.0f);
        // Ctrl goes down without a vertical move: nothing jumps.
        f.drag(Curve::Move, x0 + 10.0f, y0 - 20.0f, Curve::CtrlKey);
        EXPECT_EQ(f.copy(1, Curve::GainSlot), g1);
        EXPECT_EQ(f.copy(1, Curve::QSlot), q1);
        f.drag(Curve::Move, x0 + 15.0f, y0 - 10.0f, Curve::CtrlKey);
        EXPECT_FLOAT_EQ(f.copy(1, Curve::QSlot), q1 + 10.0f * 0.005f);
        EXPECT_EQ(f.copy(1, Curve::GainSlot), g1);
        // The horizontal reference is still the press.
        EXPECT_EQ(f.copy(1, Curve::FrequencySlot), f.controller->frequencyForX(column + 15.0f));
        // Released: the gain moves on from where it was.
        f.drag(Curve::Move, x0 + 15.0f, y0 - 10.0f, 0);
        EXPECT_EQ(f.copy(1, Curve::GainSlot), g1);
        f.drag(Curve::Move, x0 + 15.0f, y0 - 25.0f, 0);
        EXPECT_FLOAT_EQ(f.copy(1, Curve::GainSlot), bell.yToGain(bell.gainToY(g1) - 15.0f));
        f.drag(Curve::Release, x0 + 15.0f, y0 - 25.0f, 0);
        EXPECT_TRUE(f.adapter.balanced());
        EXPECT_EQ(f.undoSteps(), 0);
    }
}

TEST(BandCurve, GainQInteractionMovesTheBellsQWithItsGain) {
    ControllerFixture f;
    f.useBand(0, 1000.0f, 0.0f);
    f.controller->gainQInteraction.set(true);
    Curve& c = f.band(0);
    c.selected.set(true);
    const float q0 = c.copies[Curve::QSlot];
    // Past the top row: the gain stops at +30 dB.
    const float top = c.gainToY(30.0f) - 5.0f;
    c.drag(Curve::Press, gui::Point(200.0f, c.gainToY(0.0f)), 0);
    c.drag(Curve::Move, gui::Point(200.0f, top), 0);
    EXPECT_EQ(c.copies[Curve::GainSlot], 30.0f);
    EXPECT_FLOAT_EQ(c.copies[Curve::QSlot], q0 + 0.125f);
    c.drag(Curve::Release, gui::Point(200.0f, top), 0);
    EXPECT_TRUE(f.adapter.balanced());
    EXPECT_FALSE(f.adapter.of(f.set(0).q.index).empty());

    // Off: the Q stays.
    ControllerFixture plain;
    plain.useBand(0, 1000.0f, 0.0f);
    Curve& p = plain.band(0);
    p.selected.set(true);
    p.drag(Curve::Press, gui::Point(200.0f, p.gainToY(0.0f)), 0);
    p.drag(Curve::Move, gui::Point(200.0f, top), 0);
    EXPECT_EQ(p.copies[Curve::GainSlot], 30.0f);
    EXPECT_EQ(p.copies[Curve::QSlot], q0);
}

TEST(BandCurve, InitBandSendsFullGesturesInOrder) {
    for (const auto& [flags, spectral] : std::vector<std::pair<int32_t, float>>{{0x14, 1.0f}, {0x04, 0.0f}}) {
        SCOPED_TRACE(flags);
        ControllerFixture f;
        EQParameterSet& s = f.set(5);
        // Start from values the new band overwrites, so that every slot sends.
        s.stereoPlacement.setValue(0.0f, 0);
        s.speakers.setValue(0.0f, 0);
        s.gain.setValue(4.0f, 0);
        s.dynamicRange.setValue(-3.0f, 0);
        s.threshold.setValue(0.25f, 0);
        s.dynamicsAuto.setValue(0.0f, 0);
        s.dynamicsEnabled.setValue(0.0f, 0);
        s.spectralEnabled.setValue(1.0f - spectral, 0);
        s.externalSideChain.setValue(1.0f, 0);
        s.used.setValue(0.0f, 0);
        f.controller->parameterChanged(-1);
        f.adapter.gestures.clear();
        f.controller->newBand = {kLowShelf, std::log2(250.0f), 0.7f, 3.0f, -6.0f, 2.0f};

        Curve& c = f.band(5);
        int32_t initialised = 0;
        struct Counter {
            void fired(void*) { ++*n; }
            int32_t* n;
        } counter{&initialised};
        c.bandInitialised.addHandler(new NotifyEvent::HandlerImpl0<Counter>(&counter, &Counter::fired));
        c.initBand(gui::Point(100.0f, 100.0f), flags, 2, 1);

        const std::vector<std::pair<int32_t, float>> expected = {
            {s.frequency.index, std::log2(250.0f)},
            {s.shape.index, c.indexToValue(Curve::ShapeSlot, float(kLowShelf))},
            {s.stereoPlacement.index, 2.0f},
            {s.speakers.index, 1.0f},
            {s.gain.index, -6.0f},
            {s.dynamicRange.index, 2.0f},
            {s.q.index, s.q.valueFromPlain(0.7f)},
            {s.slope.index, s.slope.valueFromTyped(3.0f)},
            {s.threshold.index, s.threshold.valueFromPlain(0.0f)},
            {s.dynamicsAuto.index, 1.0f},
            {s.dynamicsEnabled.index, 1.0f},
            {s.spectralEnabled.index, spectral},
            {s.externalSideChain.index, 0.0f},
            {s.used.index, 1.0f},
        };
        std::vector<G> gestures;
        for (const auto& [index, value] : expected)
            for (const G& g : full(index, value)) gestures.push_back(g);
        EXPECT_EQ(f.adapter.gestures, gestures);
        EXPECT_EQ(initialised, 1);
        // The threshold that shows as 0 dB is the automatic one.
        EXPECT_EQ(s.threshold.text(c.copies[Curve::ThresholdSlot]), "Auto");
        EXPECT_EQ(c.enableState(), Curve::Enabled);
        EXPECT_TRUE(c.handlePositionValid);
        EXPECT_FLOAT_EQ(c.handle.x, f.controller->userInterface->deviceBacking.snap(
                                        f.controller->xForFrequency(std::log2(250.0f))));
    }
}
