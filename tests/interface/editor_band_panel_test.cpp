// The band panel as the editor builds it: what each slot holds, where it
// sits in the window, what it is bound to, which controls a channel layout
// shows, the momentary buttons, the linked gain and range knobs, the
// display-range handlers, MIDI-learn names and the panel's click handler.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "editor_fixture.h"
#include "eq-display/menu_fixture.h"
#include "engine/tarn_settings.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controls/dynamic_range_knob.h"
#include "eq-display/controls/gain_q_knob.h"
#include "eq-display/controls/slope_button.h"
#include "eq-display/controls/threshold_slider.h"
#include "eq-display/product/tarn_controller.h"
#include "gui/widgets/image_select_button.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/toggle_button.h"
#include "interface/band_controls_container.h"
#include "plugin-ui/channel_count_delegates.h"
#include "plugin-ui/midi_control_manager.h"

using namespace editortest;

namespace {

using Slot = TarnInterface::BandSlot;

using BandPanelEditor = HostedEditorFixture;

// The slot number indexes `bandSlots` directly after a cast to an unsigned type, so it must be a
// real slot. A negative number would turn into a huge index.
gui::Control* bandPanelSlot(TarnInterface& e, int32_t slot) { return e.bandSlots[std::size_t(slot)]; }

// Shows the strip and both dynamics containers so that the pointer reaches
// every control.
void showWholeBandPanel(BandPanelEditor& f) {
    // The strip and the dynamics container start at opacity 0, as the first test checks, so tests
    // that use the pointer call this before they press anything. Tests that call `buttonClicked`
    // themselves can do without it.
    TarnInterface& e = f.e();
    e.bandControls->opacity.assign(255);
    e.dynamicsControls->opacity.assign(255);
    e.thresholdSection->opacity.assign(255);
    // Lets 16 ms of the fixture's time pass with the new opacities before the caller aims at a
    // control.
    f.advance(16);
}

// Gives the point in the coordinates that the fixture's pointer calls take: the control's offset
// from the root plus half its size. A 16 by 16 button at (549, 379) gives (557, 387).
gui::Point centreInRoot(gui::Control* c) {
    const gui::Point o = c->rootOffset();
    return gui::Point(o.x + c->width.get() / 2, o.y + c->height.get() / 2);
}

// Band `b` used, selected and current.
void selectBandPanelBand(BandPanelEditor& f, int32_t b, float hz, float gainDb) {
    // The selection is added to, not replaced. After calls for bands 3 and 7 both are selected and
    // 7 is current, so a test that wants a single selected band has to deselect the other itself.
    EQParameterSet& s = f.plugin.bands[b];
    s.used.setValue(1.0f, 0);
    // Frequency is stored as the base-2 logarithm of the value in Hz: 1000 Hz becomes about 9.97,
    // and 2000 Hz is exactly 1 more.
    s.frequency.setValue(std::log2(hz), 0);
    s.gain.setValue(gainDb, 0);
    TarnController& c = *f.e().controller;
    // The three values above were written straight to the parameters. The index -1 names no single
    // parameter, so one call covers them together, and it comes before the band is selected and
    // made current.
    c.parameterChanged(-1);
    c.bands[std::size_t(b)]->selected.set(true);
    c.currentBand.set(b);
}

} // namespace

TEST(EditorBandPanel, SlotsHoldTheirControlsAtTheirWindowPositions) {
    BandPanelEditor f;
    TarnInterface& e = f.e();
    struct Expected {
        int32_t slot;
        float x, y;
    };
    // Positions are in window coordinates for a strip standing at (172, 335), not relative to the
    // parent control. The enable button at (188, 373) therefore lies 16 right of and 38 below the
    // strip's corner.
    const Expected places[] = {
        {Slot::StripSlot, 172, 335},
        {Slot::EnableButtonSlot, 188, 373},
        {Slot::DeleteButtonSlot, 605, 373},
        {Slot::ShapeButtonSlot, 189, 410},
        {Slot::SlopeButtonSlot, 196, 438},
        {Slot::FrequencyKnobSlot, 283, 380},
        {Slot::ThresholdSectionSlot, 435, 335},
        {Slot::PreviousBandButtonSlot, 549, 379},
        {Slot::NextBandButtonSlot, 577, 379},
        {Slot::DynamicsControlsSlot, 311, 347},
        {Slot::DynamicRangeKnobSlot, 366, 371},
        {Slot::QKnobSlot, 461, 380},
        {Slot::ThresholdSliderSlot, 460, 355},
        {Slot::BandNumberLabelSlot, 563, 379},
        {Slot::DynamicsBackgroundSlot, 435, 435},
    };
    // Built with the strip at (172, 335); the window's layout then moves
    // the strip, and everything on it moves along.
    gui::Control* strip = bandPanelSlot(e, Slot::StripSlot);
    ASSERT_NE(strip, nullptr);
    // How far the layout has shifted the strip from where it was built. Subtracting it from a
    // control's offset gives back the table's coordinates: with the strip at (172, 400) the shift
    // is (0, 65), and a button found at (188, 438) matches its entry (188, 373).
    const gui::Point moved = strip->rootOffset() - gui::Point(172, 335);
    // The layout may move the strip down or up, but not sideways.
    EXPECT_EQ(moved.x, 0.0f);
    for (const Expected& p : places) {
        // The loop shares its assertions between slots, so the trace tells which slot a failure
        // belongs to.
        SCOPED_TRACE(p.slot);
        gui::Control* c = bandPanelSlot(e, p.slot);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->rootOffset() - moved, gui::Point(p.x, p.y));
    }
    EXPECT_EQ(bandPanelSlot(e, Slot::StripSlot), e.bandControls);
    EXPECT_EQ(e.bandControls->opacity.value, 0);
    EXPECT_FLOAT_EQ(bandPanelSlot(e, Slot::SlopeButtonSlot)->width.get(), 74.0f);
    EXPECT_FLOAT_EQ(e.thresholdSection->width.get(), 168.0f);
    EXPECT_FLOAT_EQ(e.thresholdSection->height.get(), e.bandControls->height.get());
    for (int32_t slot : {Slot::PreviousBandButtonSlot, Slot::NextBandButtonSlot}) {
        gui::Control* step = bandPanelSlot(e, slot);
        EXPECT_FLOAT_EQ(step->width.get(), 16.0f);
        EXPECT_FLOAT_EQ(step->height.get(), 16.0f);
        EXPECT_EQ(step->opacity.value, 192);
    }
    EXPECT_EQ(e.dynamicsControls->opacity.value, 0);
    // Compares addresses: the section has to drive the opacity of this very container, not just
    // hold an equal value.
    EXPECT_EQ(e.dynamicsSection.target, &e.dynamicsControls->opacity);
    // No move animation is running in an editor that has just been built.
    EXPECT_EQ(e.bandPanelMove, nullptr);

    // The kinds the rest of the editor relies on.
    EXPECT_NE(dynamic_cast<DynamicRangeKnob*>(bandPanelSlot(e, Slot::DynamicRangeKnobSlot)), nullptr);
    EXPECT_NE(dynamic_cast<ThresholdSlider*>(bandPanelSlot(e, Slot::ThresholdSliderSlot)), nullptr);
    EXPECT_NE(dynamic_cast<SlopeButton*>(bandPanelSlot(e, Slot::SlopeButtonSlot)), nullptr);
    auto* gain = dynamic_cast<GainQKnob*>(bandPanelSlot(e, Slot::GainKnobSlot));
    auto* q = dynamic_cast<GainQKnob*>(bandPanelSlot(e, Slot::QKnobSlot));
    // Asserted rather than expected, because the following lines dereference both pointers. Gain
    // and Q share one class, so the cast alone can't tell them apart and `kind()` has to.
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(gain->kind(), GainQKnob::GainKnob);
    EXPECT_EQ(q->kind(), GainQKnob::QKnob);
    auto* shape = dynamic_cast<gui::ImageSelectButton*>(bandPanelSlot(e, Slot::ShapeButtonSlot));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->itemCount(), 10);
    auto* filtering = dynamic_cast<gui::ImageSelectButton*>(bandPanelSlot(e, Slot::SideChainFilteringButtonSlot));
    ASSERT_NE(filtering, nullptr);
    EXPECT_EQ(filtering->itemCount(), 2);
}

TEST(EditorBandPanel, ParameterSlotsAreBoundToTheFirstBand) {
    BandPanelEditor f;
    TarnInterface& e = f.e();
    EQParameterSet& b = f.plugin.bands[0];
    // The position in this array is the slot number, so the order must follow the slot numbering
    // from 0 to 17. The last entry comes from `bandExtensions`, not from the band's own parameter
    // set.
    const AbstractPluginParameter* expected[18] = {
        &b.frequency,
        &b.gain,
        &b.dynamicRange,
        &b.threshold,
        &b.attack,
        &b.release,
        &b.q,
        &b.shape,
        &b.slope,
        &b.stereoPlacement,
        &b.enabled,
        &b.dynamicsEnabled,
        &b.externalSideChain,
        &b.sideChainFiltering,
        &b.sideChainAudition,
        &b.spectralEnabled,
        &b.spectralDensity,
        &f.plugin.bandExtensions[0].spectralTilt,
    };
    for (int32_t slot = 0; slot < 18; ++slot) {
        SCOPED_TRACE(slot);
        gui::ValueControl* c = e.bandValueControl(slot);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->parameterIndex.value, expected[slot]->index);
    }
    // Pins the absolute index. The loop above compares the control with the parameter's own index
    // and would still pass if both shifted together.
    EXPECT_EQ(e.bandValueControl(Slot::SpectralTiltButtonSlot)->parameterIndex.value, 576);
    // Walks the slots as a number range, so it relies on those from the previous-band button to
    // the manual-threshold button being consecutive. Their index of -1 means that no parameter is
    // bound; they act through clicks instead.
    for (int32_t slot = Slot::PreviousBandButtonSlot; slot <= Slot::ManualThresholdButtonSlot; ++slot)
        EXPECT_EQ(e.bandValueControl(slot)->parameterIndex.value, -1) << slot;
}

TEST(EditorBandPanel, ChannelLayoutDecidesPlacementSplitSurroundAndMonoControls) {
    struct Case {
        int32_t layout;
        bool stereo, surround, mono;
    };
    for (const Case& c : {Case{kMonoLayout, false, false, true}, Case{kStereoLayout, true, false, false},
                          Case{kSurround51Layout, false, true, false}}) {
        SCOPED_TRACE(c.layout);
        // The layout is passed to the fixture when it is built, so every case gets an editor of
        // its own.
        BandPanelEditor f(c.layout);
        TarnInterface& e = f.e();
        EXPECT_EQ(bandPanelSlot(e, Slot::PlacementButtonSlot)->visible.value, c.stereo);
        EXPECT_EQ(bandPanelSlot(e, Slot::SplitButtonSlot)->visible.value, c.stereo);
        ASSERT_NE(e.surroundButton, nullptr);
        EXPECT_EQ(e.surroundButton->visible.value, c.surround);
        EXPECT_EQ(e.placementLabel->visible.value, c.surround);
        // The mono label is the control of the layout delegate for exactly one channel.
        gui::Control* mono = nullptr;
        for (const auto& d : e.channelLayoutDelegates) {
            // The list can hold delegates of other kinds, for which the cast gives null; `n` is
            // tested before its fields are read.
            auto* n = dynamic_cast<NumChannelsControlDelegate*>(d.get());
            if (n && n->channelCount == 1 && n->mode == NumChannelsControlDelegate::Equal) mono = n->control;
        }
        ASSERT_NE(mono, nullptr);
        EXPECT_EQ(mono->parent.get(), e.bandControls);
        // Measured from the strip, so the strip's own shift in the window cancels out: the label
        // is expected 372 right and 75 down.
        EXPECT_EQ(mono->rootOffset() - e.bandControls->rootOffset(), gui::Point(544 - 172, 410 - 335));
        EXPECT_EQ(mono->visible.value, c.mono);
    }
}

TEST(EditorBandPanel, EnableButtonLightsWhileTheBandIsBypassed) {
    BandPanelEditor f;
    TarnInterface& e = f.e();
    auto* enable = dynamic_cast<gui::ToggleButton*>(bandPanelSlot(e, Slot::EnableButtonSlot));
    ASSERT_NE(enable, nullptr);
    EQParameterSet& band = f.plugin.bands[0];
    // The value returns to 0 at the end, which shows that the light comes on again after having
    // gone out.
    for (float enabled : {0.0f, 1.0f, 0.0f}) {
        band.enabled.setValue(enabled, 0);
        // Passes the changed parameter on to the controls bound to it before the button's state is
        // read.
        e.refreshControls(band.enabled.index);
        EXPECT_EQ(enable->on.value, enabled == 0.0f) << enabled;
    }
}

TEST(EditorBandPanel, MomentaryButtonsSwitchBackAfterALongPressAndToggleOnAClick) {
    BandPanelEditor f;
    TarnInterface& e = f.e();
    showWholeBandPanel(f);
    for (int32_t slot : {Slot::DynamicsEnableButtonSlot, Slot::ExternalSideChainButtonSlot, Slot::AuditionButtonSlot}) {
        SCOPED_TRACE(slot);
        auto* button = dynamic_cast<gui::ToggleButton*>(bandPanelSlot(e, slot));
        ASSERT_NE(button, nullptr);
        const int32_t index = button->parameterIndex.value;
        const gui::Point at = centreInRoot(button);
        // From off: the dynamics switch starts on.
        if (button->on.value) f.click(at, 0, 100);
        // The checks below count on a known start. From on, the first click would switch off and
        // each expectation would be reversed.
        ASSERT_FALSE(button->on.value);

        f.click(at, 0, 100);
        EXPECT_TRUE(button->on.value);
        EXPECT_FLOAT_EQ(f.plugin.parameter(index)->value(), 1.0f);
        f.click(at, 0, 100);
        EXPECT_FALSE(button->on.value);

        // The two clicks above have left the button off. Pressing switches it on at once, before
        // any release; after 600 ms of holding, the release switches it off again, whereas the
        // release of the short click left it on.
        f.press(at);
        EXPECT_TRUE(button->on.value);
        f.advance(600);
        f.release(at);
        EXPECT_FALSE(button->on.value);
        EXPECT_FLOAT_EQ(f.plugin.parameter(index)->value(), 0.0f);
    }
}

TEST(EditorBandPanel, GainKnobDragMovesTheRangeKnobTheOtherWay) {
    BandPanelEditor f;
    TarnInterface& e = f.e();
    showWholeBandPanel(f);
    selectBandPanelBand(f, 0, 1000.0f, 0.0f);
    gui::ValueControl* gain = e.bandValueControl(Slot::GainKnobSlot);
    gui::ValueControl* range = e.bandValueControl(Slot::DynamicRangeKnobSlot);
    ASSERT_EQ(gain->group, range->group);
    // Needed besides the comparison above, which would also hold if neither knob had a group.
    ASSERT_NE(gain->group, nullptr);
    EXPECT_EQ(gain->group->mode, gui::ValueControlGroup::OppositeOffset);

    // Start values are kept because the link works on offsets: if gain rises by 5 steps, range
    // must fall by 5 from wherever it stood.
    const int32_t gain0 = gain->value.value, range0 = range->value.value;
    const gui::Point at = centreInRoot(gain);
    // The window's y grows downwards, so moving 12 towards smaller y is an upward drag and raises
    // the gain.
    f.drag(at, gui::Point(at.x, at.y - 12), 6, 16, gui::ModAlt);
    const int32_t moved = gain->value.value - gain0;
    EXPECT_GT(moved, 0);
    EXPECT_EQ(range->value.value - range0, -moved);
}

TEST(EditorBandPanel, GainKnobDragStepsTheDisplayRangeUpPastASelectedGain) {
    BandPanelEditor f;
    TarnInterface& e = f.e();
    showWholeBandPanel(f);
    TarnController& c = *e.controller;
    // The display range steps by itself only with this setting on, so the test stops here if it is
    // off.
    ASSERT_TRUE(c.autoRange.value);
    // The parameter holds the number of a choice, not decibels; the controller's `displayRange`,
    // checked below, holds the 6 dB.
    f.plugin.displayRange.setValue(float(TarnParameters::Display6dB), 0);
    c.parameterChanged(-1);
    // Gives the change of range time to finish, so that the press later records a settled range.
    f.advance(500);
    ASSERT_FLOAT_EQ(c.displayRange.value, 6.0f);
    selectBandPanelBand(f, 0, 1000.0f, 5.0f);
    // Brings the knob to the band's 5 dB, so that the drag starts from that gain, just inside the
    // 6 dB range.
    e.refreshControls(-1);

    gui::ValueControl* gain = e.bandValueControl(Slot::GainKnobSlot);
    const gui::Point at = centreInRoot(gain);
    f.press(at);
    // The press notes the current range but stacks nothing. The stack fills when the drag steps
    // the range, and the release empties it.
    EXPECT_TRUE(c.rangeStack.empty());
    EXPECT_FLOAT_EQ(c.rangeAtPress, c.animatedRange);
    // Each new gain reaches the display as the editor's parameter refresh
    // passes it on, before the next move.
    const int32_t gainIndex = f.plugin.bands[0].gain.index;
    // Each position is counted from the press point, not from the last move: step 3 lies 6 above
    // it. The loop ends once the stored choice has passed 1.5, and the limit of 40 steps, 80 in
    // height, keeps it from running on if the range never changes.
    for (int32_t i = 1; i <= 40 && f.plugin.displayRange.value() < 1.5f; ++i) {
        f.move(gui::Point(at.x, at.y - 2.0f * float(i)));
        c.parameterChanged(gainIndex);
    }
    // The gain must have gone clearly past the old range: 6.6 dB is a tenth more than 6 dB.
    ASSERT_GT(f.plugin.bands[0].gain.value(), 6.6f);
    EXPECT_EQ(int32_t(f.plugin.displayRange.value()), TarnParameters::Display12dB);
    EXPECT_FALSE(c.rangeStack.empty());
    f.release(at);
    EXPECT_TRUE(c.rangeStack.empty());
}

TEST(EditorBandPanel, TwentyTwoControlsAreOfferedForMidiLearnUnderActiveBandNames) {
    BandPanelEditor f;
    TarnInterface& e = f.e();
    // Listed by slot number, 0 to 21. The names speak of the active band and carry no band number,
    // so they hold whichever band the panel is bound to.
    const char* const names[22] = {"Active Band Frequency",
                                   "Active Band Gain",
                                   "Active Band Dynamic Range",
                                   "Active Band Threshold",
                                   "Active Band Attack",
                                   "Active Band Release",
                                   "Active Band Q",
                                   "Active Band Shape",
                                   "Active Band Slope",
                                   "Active Band Stereo Placement",
                                   "Active Band Enabled",
                                   "Active Band Dynamics Enabled",
                                   "Active Band External Side Chain",
                                   "Active Band Side Chain Filtering",
                                   "Active Band Side Chain Audition",
                                   "Active Band Spectral Enabled",
                                   "Active Band Spectral Density",
                                   "Active Band Spectral Tilt",
                                   "Previous Band",
                                   "Next Band",
                                   "Delete Active Band",
                                   "Clear Active Band Dynamics"};
    // Searches by control, not by name, and gives null for a control that was never registered,
    // which is what the check on the split, Gain-Q and auto-threshold buttons expects.
    auto recordOf = [&](gui::Control* c) -> const MidiControlManager::ControlRecord* {
        for (const auto& r : e.midiControls->records)
            if (r->control == c) return r.get();
        return nullptr;
    };
    for (int32_t slot = 0; slot < 22; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(e.activeBandControlName(slot), names[slot]);
        const MidiControlManager::ControlRecord* r = recordOf(bandPanelSlot(e, slot));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->name, names[slot]);
    }
    for (int32_t slot : {Slot::SplitButtonSlot, Slot::GainQButtonSlot, Slot::AutoThresholdButtonSlot})
        EXPECT_EQ(recordOf(bandPanelSlot(e, slot)), nullptr) << slot;
    // The nearest numbers on either side of the valid range give an empty name.
    EXPECT_EQ(e.activeBandControlName(22), "");
    EXPECT_EQ(e.activeBandControlName(-1), "");
}

TEST(EditorBandPanel, ClicksRunTheBandActions) {
    BandPanelEditor f;
    TarnInterface& e = f.e();
    showWholeBandPanel(f);
    TarnController& c = *e.controller;
    selectBandPanelBand(f, 3, 200.0f, 4.0f);
    selectBandPanelBand(f, 7, 2000.0f, -3.0f);
    // The helper left both bands selected. With band 3 deselected, band 7 is the only one for the
    // delete button to remove, while band 3 stays in use as the neighbour to step to.
    c.bands[3]->selected.set(false);

    // Previous and next step through the used bands in display order.
    f.click(centreInRoot(bandPanelSlot(e, Slot::PreviousBandButtonSlot)));
    // Band 3 at 200 Hz lies before band 7 at 2000 Hz, so one step back from 7 reaches it and one
    // step forward returns.
    EXPECT_EQ(c.currentBand.value, 3);
    f.click(centreInRoot(bandPanelSlot(e, Slot::NextBandButtonSlot)));
    EXPECT_EQ(c.currentBand.value, 7);

    // The Gain-Q button flips the stored setting and the display's flag.
    TarnPlugin::TarnSettings& settings = *f.plugin.tarnSettings();
    // The starting value is read rather than assumed, so the check for a flip works with either
    // default.
    const bool gainQ = settings.gainQInteraction.value;
    f.click(centreInRoot(bandPanelSlot(e, Slot::GainQButtonSlot)));
    EXPECT_NE(settings.gainQInteraction.value, gainQ);
    EXPECT_EQ(c.gainQInteraction.value, settings.gainQInteraction.value);
    EXPECT_EQ(static_cast<gui::Button*>(bandPanelSlot(e, Slot::GainQButtonSlot))->on.value,
              settings.gainQInteraction.value);

    // Delete removes the selected band only.
    f.click(centreInRoot(bandPanelSlot(e, Slot::DeleteButtonSlot)));
    EXPECT_FLOAT_EQ(f.plugin.bands[7].used.value(), 0.0f);
    EXPECT_FLOAT_EQ(f.plugin.bands[3].used.value(), 1.0f);
}

TEST(EditorBandPanel, ThresholdButtonsSwitchTheSelectedBandsAutomaticThresholdInOneUndoStep) {
    BandPanelEditor f;
    TarnInterface& e = f.e();
    selectBandPanelBand(f, 2, 300.0f, 3.0f);
    selectBandPanelBand(f, 5, 3000.0f, 3.0f);
    // Both bands stay selected, since the helper adds to the selection; one click has to reach
    // them both.
    const int32_t auto2 = f.plugin.bands[2].dynamicsAuto.index, auto5 = f.plugin.bands[5].dynamicsAuto.index;
    struct Case {
        int32_t slot;
        float automatic;
    };
    // The order matters: the first case leaves the automatic threshold off, so the second has
    // something to switch on.
    for (const Case& k : {Case{Slot::AutoThresholdButtonSlot, 0.0f}, Case{Slot::ManualThresholdButtonSlot, 1.0f}}) {
        SCOPED_TRACE(k.slot);
        // Both logs are emptied for each case, so the counts below belong to a single click.
        f.host.gestures.clear();
        f.e().undoPushes.clear();
        // Calls the panel's click handler directly, so the strip can stay hidden in this test.
        e.buttonClicked(bandPanelSlot(e, k.slot));
        EXPECT_FLOAT_EQ(f.plugin.bands[2].dynamicsAuto.value(), k.automatic);
        EXPECT_FLOAT_EQ(f.plugin.bands[5].dynamicsAuto.value(), k.automatic);
        EXPECT_EQ(f.host.of(auto2).size(), 3u);
        EXPECT_EQ(f.host.of(auto5).size(), 3u);
        // Two bands change but one entry is pushed, so a single undo takes back both. Its index is
        // -1 because no single parameter stands for the step.
        EXPECT_EQ(f.e().undoPushes, std::vector<int32_t>{-1});
    }
    // Without a used band selected nothing happens.
    for (int32_t b : {2, 5}) f.plugin.bands[b].used.setValue(0.0f, 0);
    // The controller has to learn that both bands are out of use before the click. The logs are
    // cleared after this, so anything in them would come from the click.
    e.controller->parameterChanged(-1);
    f.host.gestures.clear();
    f.e().undoPushes.clear();
    e.buttonClicked(bandPanelSlot(e, Slot::AutoThresholdButtonSlot));
    EXPECT_TRUE(f.host.gestures.empty());
    EXPECT_TRUE(f.e().undoPushes.empty());
}

TEST(EditorBandPanel, DeleteDynamicsClearsTheSelectedBandsRange) {
    BandPanelEditor f;
    TarnInterface& e = f.e();
    selectBandPanelBand(f, 4, 500.0f, 2.0f);
    f.plugin.bands[4].dynamicRange.setValue(-6.0f, 0);
    // The range was written after the helper had informed the controller, so the controller is
    // told again before the click.
    e.controller->parameterChanged(-1);
    e.buttonClicked(bandPanelSlot(e, Slot::DeleteDynamicsButtonSlot));
    EXPECT_FLOAT_EQ(f.plugin.bands[4].dynamicRange.value(), 0.0f);
}

TEST(EditorBandPanel, SplitMakesALeftAndARightCopy) {
    BandPanelEditor f;
    TarnInterface& e = f.e();
    selectBandPanelBand(f, 1, 800.0f, 4.0f);
    e.buttonClicked(bandPanelSlot(e, Slot::SplitButtonSlot));
    int32_t used = 0;
    // The flag is stored as a float, so it is read against 0.5. One band was in use before the
    // click, and a count of 2 means the split added exactly one.
    for (int32_t b = 0; b < TarnParameters::kBandCount; ++b) used += f.plugin.bands[b].used.value() > 0.5f ? 1 : 0;
    EXPECT_EQ(used, 2);
    // The original band becomes one half of the pair instead of staying stereo beside two new
    // bands. Which side it takes is left open here.
    EXPECT_NE(f.plugin.bands[1].stereoPlacement.value(), float(EQParameterSet::Stereo));
}
