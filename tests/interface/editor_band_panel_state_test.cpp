// What the band panel enables, dims, shows and hides for a selection: the
// controls a selection has no use for, the slope range, the band number,
// the dimmed look of bypassed bands, the dynamics section, the knobs' drag
// lengths and the surround captions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/chl/layout.h"
#include "support/alloc_counter.h"
#include "editor_fixture.h"
#include "engine/tarn_display.h"
#include "eq-display/controls/slope_button.h"
#include "gui/text.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/level_meter.h"
#include "gui/widgets/popup_button.h"
#include "interface/band_controls_container.h"

using namespace editortest;

namespace {

using Slot = TarnInterface::BandSlot;

// One band to set up. The band index counts from zero, while the panel shows it from one: band 4
// appears as "5".
struct PanelStateBand {
    int32_t band;
    int32_t shape;
    int32_t placement;
    bool enabled;
};

// The selection and what the panel should make of it. The five flags say which controls are
// enabled, the slopes are in the parameter's own units, and the number is "#" when several bands
// are selected. The opacity is 255, or 128 when all selected bands are bypassed.
struct PanelStateCase {
    const char* name;
    std::vector<PanelStateBand> bands; // the first one is current
    bool gain, q, slope, gainQ, split;
    float minSlope, maxSlope;
    const char* number;
    int32_t opacity;
};

// A control that is no label, or has no text, gives "?", which keeps it apart from a label whose
// text is empty, a result the surround test expects.
std::string panelStateText(gui::Control* c) {
    auto* label = dynamic_cast<gui::Label*>(c);
    return label && label->text(0) ? label->text(0)->text.get() : std::string("?");
}

// A disabled control has opacity 90 whatever the state of the bands; an enabled one takes the
// opacity of the selection, so it is 128 for bypassed bands.
void expectPanelControl(TarnInterface& e, int32_t slot, bool enabled, int32_t opacity) {
    SCOPED_TRACE(slot);
    gui::Control* c = e.bandSlots[std::size_t(slot)];
    EXPECT_EQ(c->enabled.get(), enabled);
    EXPECT_EQ(c->opacity.get(), enabled ? opacity : 90);
}

} // namespace

TEST(EditorBandPanelState, SelectionsDecideWhichControlsAreOfUse) {
    using P = EQParameterSet;
    // For several bands the slope range reaches down to the lowest minimum: a bell alone starts at
    // 1, but a shelf and a bell start at 0. The flat tilt keeps a range of 0 to 8 although its
    // slope button is disabled. Split is off for the pair of a left and a right band.
    const std::vector<PanelStateCase> cases = {
        {"bell", {{4, 7, P::Stereo, true}}, true, true, true, true, true, 1, 8, "5", 255},
        {"flat tilt alone", {{4, 12, P::Stereo, true}}, true, false, false, false, true, 0, 8, "5", 255},
        {"low cut", {{0, 3, P::Stereo, true}}, false, true, true, false, true, -1, 9, "1", 255},
        {"band pass and notch",
         {{2, 8, P::Stereo, true}, {3, 10, P::Stereo, true}},
         false,
         true,
         true,
         false,
         true,
         -1,
         8,
         "#",
         255},
        {"shelf and bell", {{2, 2, P::Mid, true}, {3, 7, P::Mid, true}}, true, true, true, true, true, 0, 8, "#", 255},
        {"left and right",
         {{5, 7, P::Left, true}, {6, 7, P::Right, true}},
         true,
         true,
         true,
         true,
         false,
         1,
         8,
         "#",
         255},
        {"all bypassed",
         {{7, 7, P::Stereo, false}, {8, 5, P::Stereo, false}},
         true,
         true,
         true,
         true,
         true,
         0,
         8,
         "#",
         128},
    };
    for (const PanelStateCase& k : cases) {
        SCOPED_TRACE(k.name);
        // A new editor for each case, so bands used by an earlier case cannot join the selection
        // or change the result.
        EditorFixture f;
        TarnInterface& e = f.e();
        std::vector<int32_t> selected;
        for (const PanelStateBand& b : k.bands) {
            // The frequencies depend on the index, so the bands of one case lie apart: bands 2 and
            // 3 get 600 and 800.
            useEditorBand(f, b.band, 200.0f * float(b.band + 1), 3.0f, b.shape);
            EQParameterSet& s = f.plugin.bands[b.band];
            s.stereoPlacement.setValue(float(b.placement), 0);
            s.enabled.setValue(b.enabled ? 1.0f : 0.0f, 0);
            selected.push_back(b.band);
        }
        // The values were written straight to the parameters, so the controller is told of them
        // before the selection is made.
        e.controller->parameterChanged(-1);
        EQController::SelectionState state;
        // The current band must be among the selected ones as well; the loop covers it because it
        // is the first in the list.
        state.currentBand = k.bands.front().band;
        for (int32_t b : selected) state.selected[b] = true;
        e.controller->setSelectionState(state);

        EXPECT_EQ(e.bandSlots[Slot::FirstCaptionSlot]->opacity.get(), k.opacity);
        EXPECT_EQ(e.bandControls->active.get(), k.opacity == 255);
        expectPanelControl(e, Slot::GainKnobSlot, k.gain, k.opacity);
        expectPanelControl(e, Slot::QKnobSlot, k.q, k.opacity);
        expectPanelControl(e, Slot::SlopeButtonSlot, k.slope, k.opacity);
        expectPanelControl(e, Slot::GainQButtonSlot, k.gainQ, k.opacity);
        expectPanelControl(e, Slot::SplitButtonSlot, k.split, k.opacity);
        // Captions of unused controls dim to 128, not to the 90 of the controls themselves. With
        // bypassed bands both outcomes are 128.
        EXPECT_EQ(e.bandSlots[Slot::FirstCaptionSlot + 1]->opacity.get(), k.gain ? k.opacity : 128);
        EXPECT_EQ(e.bandSlots[Slot::FirstCaptionSlot + 2]->opacity.get(), k.q ? k.opacity : 128);
        // The Slope parameter runs over -1..9 in ten steps.
        auto* slope = dynamic_cast<SlopeButton*>(e.bandSlots[Slot::SlopeButtonSlot]);
        // The button works with positions from 0 to 1. A bell's range of 1 to 8 becomes 0.2 to
        // 0.9, and a low cut's -1 to 9 becomes 0 to 1.
        EXPECT_FLOAT_EQ(slope->minimumPosition.get(), (k.minSlope + 1.0f) / 10.0f);
        EXPECT_FLOAT_EQ(slope->maximumPosition.get(), (k.maxSlope + 1.0f) / 10.0f);
        EXPECT_EQ(panelStateText(e.bandSlots[Slot::BandNumberLabelSlot]), k.number);
        // The enable button and the band stepping keep their own look.
        EXPECT_EQ(e.bandSlots[Slot::EnableButtonSlot]->opacity.get(), 255);
        EXPECT_EQ(e.bandSlots[Slot::PreviousBandButtonSlot]->opacity.get(), 192);
    }
}

// Codes and offsets are paired by index, so the two tables must be kept in the same order: code 7
// goes with 15 and code 5 with -2.
TEST(EditorBandPanelState, TheShapeButtonTextSitsByTheShownShape) {
    // Shape codes in the order of the Shape parameter's list, and the offsets.
    const int32_t codes[10] = {7, 2, 3, 5, 0, 10, 8, 6, 12, 11};
    const float offsets[10] = {15, 0, 4, -2, 3, 9, 0, 2, 5, 0};
    EditorFixture f;
    TarnInterface& e = f.e();
    auto* shape = dynamic_cast<gui::Button*>(e.bandSlots[Slot::ShapeButtonSlot]);
    for (int32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(codes[i]);
        // The same band takes each shape in turn, so an offset left over from the previous shape
        // would be caught wherever the two differ.
        useEditorBand(f, 1, 500.0f, 3.0f, codes[i]);
        selectEditorBands(f, 1, {1});
        e.refreshControls(-1);
        e.updateBandPanel();
        EXPECT_FLOAT_EQ(shape->textOffsetX.get(), offsets[i]);
    }
    // Several shapes at once: the button shows mixed values.
    useEditorBand(f, 2, 900.0f, 3.0f, 3);
    selectEditorBands(f, 1, {1, 2});
    e.refreshControls(-1);
    e.updateBandPanel();
    ASSERT_TRUE(shape->multiple.get());
    EXPECT_FLOAT_EQ(shape->textOffsetX.get(), 0.0f);
}

// The gain knob's length is 800 divided by the range step plus one, to the nearest whole pixel:
// 800 / 3 gives 267. The wheel factor is 300 over that length, from 0.375 at step 0 to 1.5 at step
// 3. The dynamic range knob has 1.5 times the length and 0.75 times the factor, while a bell's Q
// knob ignores the range.
TEST(EditorBandPanelState, KnobDragLengthsFollowTheDisplayRange) {
    EditorFixture f;
    TarnInterface& e = f.e();
    useEditorBand(f, 0, 300.0f, 3.0f);
    selectEditorBands(f, 0, {0});
    auto* gain = dynamic_cast<gui::Knob*>(e.bandSlots[Slot::GainKnobSlot]);
    auto* range = dynamic_cast<gui::Knob*>(e.bandSlots[Slot::DynamicRangeKnobSlot]);
    auto* q = dynamic_cast<gui::Knob*>(e.bandSlots[Slot::QKnobSlot]);
    const float pixels[4] = {800, 400, 267, 200};
    for (int32_t r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        f.plugin.displayRange.setValue(float(r), 0);
        e.updateKnobSensitivity();
        EXPECT_FLOAT_EQ(gain->dragHelper.rangePixels.get(), pixels[r]);
        EXPECT_FLOAT_EQ(gain->dragHelper.wheelFactor.get(), 300.0f / pixels[r]);
        EXPECT_FLOAT_EQ(range->dragHelper.rangePixels.get(), 1.5f * pixels[r]);
        EXPECT_FLOAT_EQ(range->dragHelper.wheelFactor.get(), 0.75f * 300.0f / pixels[r]);
        EXPECT_FLOAT_EQ(q->dragHelper.rangePixels.get(), 200.0f);
        EXPECT_FLOAT_EQ(q->dragHelper.wheelFactor.get(), 1.0f);
    }
    // A selected cut gives the Q knob the gain knob's lengths.
    useEditorBand(f, 0, 300.0f, 0.0f, 0);
    e.updateKnobSensitivity();
    EXPECT_FLOAT_EQ(q->dragHelper.rangePixels.get(), 200.0f);
    // This is the check that tells the two rules apart, since 200 pixels is also the Q knob's
    // usual length; its usual factor would be 1.
    EXPECT_FLOAT_EQ(q->dragHelper.wheelFactor.get(), 1.5f);
}

TEST(EditorBandPanelState, ADynamicBandOpensTheDynamicsSection) {
    EditorFixture f;
    TarnInterface& e = f.e();
    EQParameterSet& s = f.plugin.bands[3];
    useEditorBand(f, 3, 700.0f, 4.0f);
    selectEditorBands(f, 3, {3});
    // Lets fades started by the selection finish, so the closed state is seen at rest.
    f.advance(400);
    EXPECT_FALSE(e.dynamicsSection.state);
    EXPECT_FALSE(e.bandControls->dynamicsExpanded.get());
    EXPECT_EQ(e.label0dB->opacity.get(), 255);

    // Manual dynamics: the threshold section fades in and the strip widens.
    s.dynamicRange.setValue(-6.0f, 0);
    s.dynamicsAuto.setValue(0.0f, 0);
    e.controller->parameterChanged(-1);
    e.updateBandPanel();
    // The state and the visibility of the controls change with the call, while the opacities are
    // checked only after the fade has had 400 ms.
    EXPECT_TRUE(e.dynamicsSection.state);
    EXPECT_TRUE(e.bandControls->dynamicsExpanded.get());
    EXPECT_TRUE(e.bandSlots[Slot::ManualThresholdButtonSlot]->visible.get());
    EXPECT_FALSE(e.bandSlots[Slot::AutoThresholdButtonSlot]->visible.get());
    EXPECT_EQ(e.label0dB->opacity.get(), 0);
    // The band's level sources start at 24, so band 3 reads source 27. In spectral mode the same
    // meter slot must switch to the band's own spectral data.
    EXPECT_EQ(e.bandLevelMeter->source(16), f.plugin.levelSource(24 + 3));
    EXPECT_TRUE(e.bandSlots[Slot::SideChainFilteringButtonSlot]->visible.get());
    EXPECT_FALSE(e.bandSlots[Slot::SpectralDensitySwitchSlot]->visible.get());
    f.advance(400);
    EXPECT_EQ(e.thresholdSection->opacity.get(), 255);
    EXPECT_EQ(e.dynamicsControls->opacity.get(), 255);

    // Dynamics switched off dim the dynamics controls.
    s.dynamicsEnabled.setValue(0.0f, 0);
    e.updateBandPanel();
    // Switched-off dynamics use the dimmed 128 and not the 90 of a control that is of no use to
    // the selection.
    EXPECT_EQ(e.bandSlots[Slot::AttackKnobSlot]->opacity.get(), 128);
    EXPECT_EQ(e.bandSlots[Slot::DynamicRangeKnobSlot]->opacity.get(), 128);

    // Spectral: the density controls replace the side-chain filtering.
    s.dynamicsEnabled.setValue(1.0f, 0);
    s.spectralEnabled.setValue(1.0f, 0);
    e.updateBandPanel();
    EXPECT_TRUE(e.bandSlots[Slot::SpectralDensitySwitchSlot]->visible.get());
    EXPECT_TRUE(e.bandSlots[Slot::SpectralTiltButtonSlot]->visible.get());
    EXPECT_FALSE(e.bandSlots[Slot::SideChainFilteringButtonSlot]->visible.get());
    EXPECT_EQ(e.bandLevelMeter->source(16), f.plugin.spectralData[3]->sources[0].get());
    EXPECT_EQ(e.bandSlots[Slot::AttackKnobSlot]->opacity.get(), 255);

    // Automatic threshold: the section closes at once.
    s.dynamicsAuto.setValue(1.0f, 0);
    e.updateBandPanel();
    // No time passes before this check, so closing must set the opacity directly, unlike opening,
    // which fades.
    EXPECT_EQ(e.thresholdSection->opacity.get(), 0);
    EXPECT_FALSE(e.bandControls->dynamicsExpanded.get());
    EXPECT_TRUE(e.bandSlots[Slot::AutoThresholdButtonSlot]->visible.get());
    EXPECT_FALSE(e.bandSlots[Slot::ManualThresholdButtonSlot]->visible.get());
}

TEST(EditorBandPanelState, SurroundCaptionsShowOnlyForSurroundLayouts) {
    // Stereo: the speaker texts stay unwritten.
    {
        // The block closes this editor before the next one opens. In stereo the placement label is
        // empty, while surround layouts write a text for each placement.
        EditorFixture f(kStereoLayout);
        TarnInterface& e = f.e();
        useEditorBand(f, 0, 300.0f);
        f.plugin.bands[0].stereoPlacement.setValue(0.0f, 0);
        selectEditorBands(f, 0, {0});
        EXPECT_FALSE(e.surroundButton->visible.get());
        EXPECT_EQ(e.surroundButton->segment(0)->text.get(), "");
        EXPECT_EQ(panelStateText(e.placementLabel), "");
    }
    // A surround layout without an LFE channel shows All Speakers for
    // All (excl. LFE); with one, the set's own name.
    int32_t noLfe = -1;
    // Takes the first layout from index 2 on that has more than two channels and no LFE bit in its
    // speaker codes. Searching keeps the test independent of the order of the layout table.
    for (int32_t layout = 2; layout < chl::kLayoutCount && noLfe < 0; ++layout) {
        bool lfe = false;
        for (int32_t c = 0; c < chl::channelCount(layout); ++c)
            lfe = lfe || (chl::speakerCodes(layout)[c] & chl::kLfeBit);
        if (!lfe && chl::channelCount(layout) > 2) noLfe = layout;
    }
    // With no such layout the index would still be -1 and must not be used to build an editor.
    ASSERT_GE(noLfe, 0);
    struct Case {
        int32_t layout;
        const char* caption;
    };
    for (const Case& k : {Case{noLfe, "All Speakers"}, Case{kSurround51Layout, "All (excl. LFE)"}}) {
        SCOPED_TRACE(k.layout);
        EditorFixture f(k.layout);
        TarnInterface& e = f.e();
        useEditorBand(f, 2, 300.0f);
        // The speaker set is an enumerated value, so it is converted to the parameter's own scale
        // before it is stored.
        f.plugin.bands[2].speakers.setValue(f.plugin.bands[2].speakers.valueFromTyped(float(chl::AllExceptLfe)), 0);
        f.plugin.bands[2].stereoPlacement.setValue(3.0f, 0);
        selectEditorBands(f, 2, {2});
        EXPECT_EQ(e.surroundButton->segment(0)->text.get(), k.caption);
        EXPECT_EQ(panelStateText(e.placementLabel), "(Mid only)");
        EXPECT_EQ(e.surroundPanel->stereoPlacement.get(), 3);
        // The panel hangs directly below the button: its top is the button's top within the window
        // plus the button's height.
        EXPECT_FLOAT_EQ(e.surroundPanel->position.get().y,
                        e.surroundButton->rootOffset().y + e.surroundButton->height.get());
    }
    // Each placement's label.
    const char* labels[5] = {"(Left only)", "(Right only)", " ", "(Mid only)", "(Side only)"};
    EditorFixture f(kSurround51Layout);
    useEditorBand(f, 0, 300.0f);
    selectEditorBands(f, 0, {0});
    for (int32_t p = 0; p < 5; ++p) {
        f.plugin.bands[0].stereoPlacement.setValue(float(p), 0);
        f.e().updateBandPanel();
        EXPECT_EQ(panelStateText(f.e().placementLabel), labels[p]) << p;
    }
}

// The selection is chosen to keep much of the panel busy: two bands, the current one with manual
// dynamics, so the threshold section is open during the updates.
TEST(EditorBandPanelState, RepeatedUpdatesWhileAGainMovesAllocateNothing) {
    EditorFixture f;
    TarnInterface& e = f.e();
    EQParameterSet& s = f.plugin.bands[11];
    useEditorBand(f, 2, 300.0f, 2.0f);
    useEditorBand(f, 11, 900.0f, 2.0f);
    s.dynamicRange.setValue(-4.0f, 0);
    s.dynamicsAuto.setValue(0.0f, 0);
    e.controller->parameterChanged(-1);
    selectEditorBands(f, 11, {2, 11});
    // One full update and the fades run before counting starts, so allocations made the first time
    // a text or section is shown are not counted.
    e.updateBandPanel();
    f.advance(400);
    testsupport::AllocationScope scope;
    for (int32_t i = 0; i < 1000; ++i) {
        // The gain climbs from -5 to 4.75 in steps of 0.25 and starts over every 40 passes, so it
        // differs from the previous pass each time, crosses zero, and no update can be skipped as
        // unchanged.
        s.gain.setValue(float(i % 40) * 0.25f - 5.0f, 0);
        e.updateBandPanel();
    }
    EXPECT_EQ(scope.count(), 0u);
}
