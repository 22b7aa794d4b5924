// The band panel bound to the controller's current band: which parameters
// the slot controls edit, how the other selected bands follow a knob, the
// panel's colour, the MIDI-learn band choice and the parameter the frame
// finds under the pointer.
#include <gtest/gtest.h>

#include <cmath>

#include "editor_fixture.h"
#include "eq-display/controller/band_curve.h"
#include "gui/root_control.h"
#include "gui/widgets/select_button.h"
#include "interface/band_controls_container.h"
#include "plugin-ui/midi_learn_controller.h"

using namespace editortest;

namespace {

using Slot = TarnInterface::BandSlot;

// Centre in window coordinates, the space in which the fixture's pointer and parameterAtPosition
// work.
gui::Point activeBandCentre(gui::Control* c) {
    const gui::Point o = c->rootOffset();
    return gui::Point(o.x + c->width.get() / 2, o.y + c->height.get() / 2);
}

// The record of parameter `index` in the editor's binding table.
const ControlChangeManager::ParameterLink& activeBandLink(TarnInterface& e, AbstractPluginParameter* p) {
    // A reference into the live table, which is indexed by parameter number, so each call after a
    // selection change sees the new binding.
    return e.links[std::size_t(p->index)];
}

} // namespace

TEST(EditorActiveBand, SlotParametersFollowTheBandTable) {
    EditorFixture f;
    TarnInterface& e = f.e();
    EQParameterSet& s = f.plugin.bands[4];
    // The array position is the slot number, so the order here is what the test pins. The last
    // entry lives in the band's extension set, not among its other parameters.
    const AbstractPluginParameter* expected[18] = {&s.frequency,
                                                   &s.gain,
                                                   &s.dynamicRange,
                                                   &s.threshold,
                                                   &s.attack,
                                                   &s.release,
                                                   &s.q,
                                                   &s.shape,
                                                   &s.slope,
                                                   &s.stereoPlacement,
                                                   &s.enabled,
                                                   &s.dynamicsEnabled,
                                                   &s.externalSideChain,
                                                   &s.sideChainFiltering,
                                                   &s.sideChainAudition,
                                                   &s.spectralEnabled,
                                                   &s.spectralDensity,
                                                   &f.plugin.bandExtensions[4].spectralTilt};
    for (int32_t slot = 0; slot < 18; ++slot) EXPECT_EQ(e.bandParameter(4, slot), expected[slot]) << slot;
    // Slots outside 0 to 17 fall back to the external side chain parameter, on both sides of the
    // range.
    for (int32_t slot : {-1, 18, 25, 41}) EXPECT_EQ(e.bandParameter(4, slot), &s.externalSideChain) << slot;
}

TEST(EditorActiveBand, TheCurrentBandIsBoundAndThePreviousOneReleased) {
    EditorFixture f;
    TarnInterface& e = f.e();
    // Both bands are put in use first, so the later selections change just the binding.
    useEditorBand(f, 2, 200.0f);
    useEditorBand(f, 5, 2000.0f);

    selectEditorBands(f, 2, {2});
    EXPECT_EQ(e.boundBand, 2);
    for (int32_t slot = 0; slot <= Slot::SpectralTiltButtonSlot; ++slot) {
        SCOPED_TRACE(slot);
        // The binding is checked from both ends: the control names its parameter, and the
        // parameter's record points back to the control. A change that updates one side alone
        // fails here.
        EXPECT_EQ(e.bandValueControl(slot)->parameterIndex.get(), e.bandParameter(2, slot)->index);
        EXPECT_EQ(activeBandLink(e, e.bandParameter(2, slot)).control, e.bandValueControl(slot));
    }

    selectEditorBands(f, 5, {5});
    EXPECT_EQ(e.boundBand, 5);
    EXPECT_EQ(e.lastBoundBand, 2);
    for (int32_t slot = 0; slot <= Slot::SpectralTiltButtonSlot; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(e.bandValueControl(slot)->parameterIndex.get(), e.bandParameter(5, slot)->index);
        EXPECT_EQ(activeBandLink(e, e.bandParameter(2, slot)).control, nullptr);
        // Besides losing its control, the old band's parameter must be out of any link chain, or
        // it would still follow the knob of the new band.
        EXPECT_EQ(activeBandLink(e, e.bandParameter(2, slot)).previous, -1);
    }

    // No current band: the slots are released, the last bound band kept.
    selectEditorBands(f, -1, {});
    EXPECT_EQ(e.boundBand, -1);
    EXPECT_EQ(e.lastBoundBand, 5);
    EXPECT_EQ(activeBandLink(e, e.bandParameter(5, Slot::GainKnobSlot)).control, nullptr);
}

TEST(EditorActiveBand, SelectedBandsFollowTheGainKnobRelativelyAndTheFrequencyKnobByItsSteps) {
    HostedEditorFixture f;
    RecordingTarnInterface& e = f.e();
    // The starting gains matter below: the lead begins at 6, band 2 has room to rise, and band 3
    // at 20 has little.
    useEditorBand(f, 1, 100.0f, 6.0f);
    useEditorBand(f, 2, 1000.0f, -3.0f);
    useEditorBand(f, 3, 5000.0f, 20.0f);
    selectEditorBands(f, 1, {1, 2, 3});
    e.bandControls->opacity.assign(255);
    f.advance(400);
    // Every other selected band joined the chain of each slot.
    for (int32_t b : {2, 3}) {
        EXPECT_NE(activeBandLink(e, e.bandParameter(b, Slot::GainKnobSlot)).previous, -1);
        EXPECT_EQ(activeBandLink(e, e.bandParameter(b, Slot::GainKnobSlot)).linkMode,
                  ControlChangeManager::RelativeLink);
        EXPECT_EQ(activeBandLink(e, e.bandParameter(b, Slot::FrequencyKnobSlot)).linkMode,
                  ControlChangeManager::StepsLink);
    }

    EQParameterSet& lead = f.plugin.bands[1];
    // Selecting and linking happen before this point, so the counts that follow cover the drag
    // alone.
    f.host.gestures.clear();
    e.undoPushes.clear();
    gui::ValueControl* gain = e.bandValueControl(Slot::GainKnobSlot);
    const gui::Point at = activeBandCentre(gain);
    f.drag(at, gui::Point(at.x, at.y - 30.0f), 6, 16);
    const float leadGain = lead.gain.value();
    // The lead must really have moved, or band 2 would match its expected value without having
    // followed.
    ASSERT_GT(leadGain, 6.0f);
    for (int32_t b : {2, 3}) {
        SCOPED_TRACE(b);
        FloatPluginParameter& g = f.plugin.bands[b].gain;
        const float start = b == 2 ? -3.0f : 20.0f;
        // The expected gain comes from the follower's own start and the lead's move from 6 to
        // leadGain, not from adding the same number of units. The clamp matches the stop at either
        // end of the range.
        const float expected = std::clamp(g.rescaleRelative(start, 6.0f, leadGain), g.minimum(), g.maximum());
        EXPECT_FLOAT_EQ(g.value(), expected);
    }
    // Band 3 started near the top of the range: it stops at the maximum.
    EXPECT_FLOAT_EQ(f.plugin.bands[3].gain.value(), f.plugin.bands[3].gain.maximum());
    EXPECT_TRUE(f.host.balanced());
    // Three bands changed, yet the whole drag is a single undo step.
    EXPECT_EQ(e.undoPushes.size(), 1u);

    // The frequency knob: the followers move by as many control steps.
    gui::ValueControl* frequency = e.bandValueControl(Slot::FrequencyKnobSlot);
    // The number of positions on the knob; one step is therefore 1/steps of the normalised range.
    const double steps = double(frequency->maximum.get() - frequency->minimum.get());
    // Positions are compared in normalised form because the bands start at 100 and 1000, where the
    // same knob travel gives different changes in frequency.
    const float before2 = f.plugin.bands[2].frequency.normalizedFromValue(f.plugin.bands[2].frequency.value());
    const float leadBefore = lead.frequency.normalizedFromValue(lead.frequency.value());
    f.host.gestures.clear();
    const gui::Point fat = activeBandCentre(frequency);
    f.drag(fat, gui::Point(fat.x, fat.y - 20.0f), 5, 16);
    const float leadMoved = lead.frequency.normalizedFromValue(lead.frequency.value()) - leadBefore;
    const float moved2 = f.plugin.bands[2].frequency.normalizedFromValue(f.plugin.bands[2].frequency.value()) - before2;
    ASSERT_GT(leadMoved, 0.0f);
    // The allowance is one knob step, which covers rounding to whole steps.
    EXPECT_NEAR(moved2, leadMoved, 1.0 / steps);
    EXPECT_TRUE(f.host.balanced());
}

TEST(EditorActiveBand, ThePanelTakesTheBandColourOrAmberForLinkedBands) {
    EditorFixture f;
    TarnInterface& e = f.e();
    useEditorBand(f, 0, 100.0f);
    useEditorBand(f, 9, 3000.0f);
    selectEditorBands(f, 9, {9});
    const gui::Color own = e.controller->bands[9]->colour.get();
    // If the band's own colour were the linked one, the checks on either side of the next
    // selection could not tell the two states apart.
    ASSERT_NE(own, TarnInterface::kLinkedBandsColour);
    EXPECT_EQ(e.bandControls->color.get(), own);

    selectEditorBands(f, 9, {0, 9});
    // Written out as numbers so that a change to the named constant is noticed too.
    EXPECT_EQ(e.bandControls->color.get(), gui::Color(255, 196, 53, 255));
    // The knobs and buttons wear the tinted styles.
    EXPECT_EQ(dynamic_cast<gui::Knob*>(e.bandSlots[Slot::GainKnobSlot])->knobStyle(),
              e.knobStyles[TarnInterface::kFirstTintedKnobStyle + 1]);
    EXPECT_EQ(dynamic_cast<gui::Button*>(e.bandSlots[Slot::ShapeButtonSlot])->currentStyle(),
              e.buttonStyles[TarnInterface::kFirstTintedButtonStyle]);
}

TEST(EditorActiveBand, TheMidiLearnSelectorChoosesTheBoundBand) {
    EditorFixture f;
    TarnInterface& e = f.e();
    useEditorBand(f, 3, 400.0f);
    selectEditorBands(f, 3, {3});
    // Learn mode is switched on before the band change below, which depends on it: without it, a
    // null band would just release the slots, as after an empty selection.
    e.midiLearnActive.assign(true);
    auto* learn = dynamic_cast<MidiLearnController*>(e.midiLearnController);
    ASSERT_NE(learn, nullptr);
    ASSERT_NE(learn->selector, nullptr);
    // Learning starts on the active band, with no current band: the strip
    // shows in amber as a dynamic band with the automatic threshold.
    e.activeBandChanged(nullptr);
    EXPECT_EQ(e.controller->currentBand.get(), -1);
    // Selector value 0 stands for no particular band, so band numbers are shifted by one.
    EXPECT_EQ(learn->selector->value.get(), 0);
    EXPECT_EQ(e.boundBand, -1);
    EXPECT_EQ(e.bandControls->color.get(), TarnInterface::kLinkedBandsColour);
    f.advance(400);
    EXPECT_EQ(e.bandControls->opacity.get(), 255);
    EXPECT_TRUE(e.bandSlots[Slot::AutoThresholdButtonSlot]->visible.get());
    EXPECT_FALSE(e.bandSlots[Slot::ManualThresholdButtonSlot]->visible.get());
    // No band is bound here, so these values come from the learn display and not from a parameter.
    EXPECT_EQ(e.bandValueControl(Slot::EnableButtonSlot)->value.get(), 1);
    EXPECT_EQ(e.bandValueControl(Slot::DynamicsEnableButtonSlot)->value.get(), 1);

    // An unused band is no current band, but its controls can be learnt.
    learn->selector->value.assign(8);
    // Assigning the value does not replace the handler call, so the test makes it itself. Value 8
    // means band index 7, which was not put in use above.
    e.midiLearnBandChosen(learn);
    EXPECT_EQ(e.controller->currentBand.get(), -1);
    EXPECT_EQ(e.boundBand, 7);
    EXPECT_EQ(e.bandValueControl(Slot::GainKnobSlot)->parameterIndex.get(), f.plugin.bands[7].gain.index);
    EXPECT_EQ(e.bandControls->color.get(), e.controller->bands[7]->colour.get());

    // A used band becomes the current band too.
    learn->selector->value.assign(4);
    // Value 4 means band index 3, the one band this test put in use, which is why currentBand
    // changes this time.
    e.midiLearnBandChosen(learn);
    EXPECT_EQ(e.controller->currentBand.get(), 3);
    EXPECT_EQ(e.boundBand, 3);
    EXPECT_EQ(learn->selector->value.get(), 4);
    // Moving on releases band 7 as well, although it was bound without ever becoming the current
    // band.
    EXPECT_EQ(activeBandLink(e, e.bandParameter(7, Slot::GainKnobSlot)).control, nullptr);
}

TEST(EditorActiveBand, ThePointerFindsABoundControlOrABandHandle) {
    EditorFixture f;
    TarnInterface& e = f.e();
    useEditorBand(f, 6, 1000.0f, 6.0f);
    selectEditorBands(f, 6, {6});
    f.advance(400);
    // A precondition for the lookups below: the strip has finished appearing, so its knobs can be
    // found under the pointer.
    ASSERT_EQ(e.bandControls->opacity.get(), 255);

    gui::Control* q = e.bandSlots[Slot::QKnobSlot];
    EXPECT_EQ(e.parameterAtPosition(activeBandCentre(q)), f.plugin.bands[6].q.index);

    EQController::Curve* band = e.controller->bands[6];
    // Brings the stored handle up to date with the band's values before it is read. The handle is
    // relative to the display, so the display's root offset turns it into window coordinates.
    band->updateHandlePosition();
    const gui::Point handle = band->handle + e.controller->rootOffset();
    // A handle answers with its band's frequency, although the band also has a gain. The next
    // check shows that 8 units to the side still counts as a hit.
    EXPECT_EQ(e.parameterAtPosition(handle), f.plugin.bands[6].frequency.index);
    EXPECT_EQ(e.parameterAtPosition(gui::Point(handle.x + 8.0f, handle.y)), f.plugin.bands[6].frequency.index);
    // Far from every handle and control.
    EXPECT_EQ(e.parameterAtPosition(gui::Point(handle.x + 200.0f, 60.0f)), -1);
}
