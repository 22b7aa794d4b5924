// The band menu: what it shows for the clicked band, the selection and the
// layout, and what each action does to the bands, the host and the undo
// history.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "controller_fixture.h"
#include "dsp/chl/layout.h"
#include "menu_fixture.h"

namespace {

using namespace eqcontrollertest;
using Curve = EQController::Curve;
using menutest::MenuFixture;

// These indices go to MenuFixture's constructor to pick the channel layout. What the speaker tests
// need from them is that kLcr has no LFE while kFiveOne has one.
constexpr int32_t kMono = 0;
constexpr int32_t kStereoLayout = 1;
constexpr int32_t kLcr = 2;
constexpr int32_t kFiveOne = 6;

// A band of -1 passed to open() stands for a click on empty space, and an empty path opens the
// menu without choosing anything. The whole list is compared, separators included, so order and
// grouping are part of what is checked.
TEST(BandMenu, RightClickOnEmptySpaceOffersTheWholeSetWithoutSubmenus) {
    struct Case {
        bool withDisabledBand;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {false, {"Select All", "-", "Disable All", "Invert Gain", "-", "Cut", "Copy", "Paste", "-", "Delete All"}},
        {true,
         {"Select All", "Select Disabled", "-", "Disable All", "Invert Gain", "-", "Cut", "Copy", "Paste", "-",
          "Delete All", "Delete Disabled"}},
    };
    for (const Case& c : cases) {
        MenuFixture f;
        f.useBand(0, 100.0f, 3.0f);
        f.useBand(1, 1000.0f, -3.0f);
        // Turning off one of the two bands is all it takes to bring in both "Select Disabled" and
        // "Delete Disabled".
        if (c.withDisabledBand) f.setSlot(1, Curve::EnabledSlot, 0.0f);
        // A current band is set first so that the -1 expected below can only come from the click
        // having dropped it.
        f.controller->currentBand.assign(1);
        f.open(-1, {});
        EXPECT_EQ(f.shownTexts(), c.texts) << c.withDisabledBand;
        for (const auto& entry : f.menu().shown) EXPECT_EQ(entry.depth, 0) << entry.text;
        EXPECT_EQ(f.controller->currentBand.value, -1);
        EXPECT_FALSE(f.band(1).selected.value);
    }
}

TEST(BandMenu, RightClickOnABandMakesItTheOnlySelectedCurrentBand) {
    MenuFixture f;
    f.useBand(0, 100.0f, 3.0f);
    f.useBand(1, 1000.0f, -3.0f);
    f.useBand(2, 5000.0f, 1.0f);
    f.controller->currentBand.assign(0);
    f.band(1).selected.assign(true);
    // Band 2 is outside the selection, so clicking it replaces the selection instead of adding to
    // it.
    f.open(2, {});
    EXPECT_EQ(f.controller->currentBand.value, 2);
    EXPECT_FALSE(f.band(0).selected.value);
    EXPECT_FALSE(f.band(1).selected.value);
    EXPECT_TRUE(f.band(2).selected.value);

    // A band already in the selection keeps the others.
    f.band(0).selected.assign(true);
    // Bands 0 and 2 are both selected by now, so this click only moves the current band from 2 to
    // 0 and leaves band 2 selected.
    f.open(0, {});
    EXPECT_EQ(f.controller->currentBand.value, 0);
    EXPECT_TRUE(f.band(0).selected.value);
    EXPECT_TRUE(f.band(2).selected.value);
}

TEST(BandMenu, PlacementSpeakersAndSplitFollowTheLayout) {
    // The three flags say which top-level items must be present. The two strings are the labels of
    // the first two placement entries, left empty for mono, where there is no placement submenu to
    // read them from.
    struct Case {
        int32_t layout;
        int32_t midSide;
        bool placement;
        bool speakers;
        bool split;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {kMono, 0, false, false, false, "", ""},
        {kStereoLayout, 0, true, false, true, "Left", "Right"},
        {kStereoLayout, 1, true, false, true, "Mid", "Side"},
        {kFiveOne, 0, true, true, true, "Left", "Right"},
    };
    for (const Case& c : cases) {
        MenuFixture f(c.layout);
        // Only the wording follows this setting: both stereo rows expect the same items, but the
        // first two placements read Left and Right with 0, Mid and Side with 1.
        f.controller->midSideLabels.assign(c.midSide);
        f.useBand(0, 1000.0f, 3.0f);
        f.open(0, {});
        const std::vector<std::string> top = f.shownTexts();
        auto has = [&](const char* text) { return std::find(top.begin(), top.end(), text) != top.end(); };
        EXPECT_EQ(has("Stereo Placement"), c.placement) << c.layout;
        EXPECT_EQ(has("Speakers"), c.speakers) << c.layout;
        EXPECT_EQ(has("Split"), c.split) << c.layout;
        EXPECT_TRUE(has("Shape") && has("Slope") && has("Delete")) << c.layout;
        if (c.placement) {
            const std::vector<std::string> entries = f.submenuTexts("Stereo Placement");
            // This has to be a fatal check, since the lines below index the list directly. A
            // failure also ends the loop, so the layouts after it are not tried.
            ASSERT_EQ(entries.size(), 5u);
            EXPECT_EQ(entries[0], c.first);
            EXPECT_EQ(entries[1], c.second);
            EXPECT_EQ(entries[2], "Stereo");
        }
    }
}

TEST(BandMenu, SpeakerEntriesFollowTheLayoutsSpeakers) {
    {
        // No LFE: set 1 is every speaker, and the set with LFE is left out.
        MenuFixture f(kLcr);
        f.useBand(0, 1000.0f, 3.0f);
        f.open(0, {});
        const std::vector<int32_t> values = f.submenuValues("Speakers");
        const std::vector<std::string> texts = f.submenuTexts("Speakers");
        ASSERT_FALSE(values.empty());
        // The values and the texts are read as parallel lists, so the front of one must name the
        // front of the other.
        EXPECT_EQ(values.front(), chl::AllExceptLfe);
        EXPECT_EQ(texts.front(), "All Speakers");
        EXPECT_EQ(std::count(values.begin(), values.end(), chl::AllSpeakers), 0);
        EXPECT_EQ(std::count(values.begin(), values.end(), chl::LfeOnly), 0);
        EXPECT_EQ(std::count(values.begin(), values.end(), chl::CentreOnly), 1);
        EXPECT_EQ(std::count(values.begin(), values.end(), chl::Surround), 0);
    }
    {
        MenuFixture f(kFiveOne);
        f.useBand(0, 1000.0f, 3.0f);
        f.open(0, {});
        const std::vector<int32_t> values = f.submenuValues("Speakers");
        // Counting, where a plain find would do for presence, also catches a set listed twice.
        EXPECT_EQ(std::count(values.begin(), values.end(), chl::AllSpeakers), 1);
        EXPECT_EQ(std::count(values.begin(), values.end(), chl::LfeOnly), 1);
        // With LFE, set 1 keeps its own name.
        const std::vector<std::string> texts = f.submenuTexts("Speakers");
        // If the set were absent, find would return the end and the index would equal the size of
        // the list. The check below then stops the test before texts is read out of bounds.
        const auto one = std::find(values.begin(), values.end(), chl::AllExceptLfe) - values.begin();
        ASSERT_LT(std::size_t(one), texts.size());
        EXPECT_EQ(texts[std::size_t(one)], f.speakerText(chl::AllExceptLfe));
    }
}

TEST(BandMenu, GainQInteractionShowsOnlyWithAHandlerAndTogglesTheOption) {
    MenuFixture f;
    f.useBand(0, 1000.0f, 3.0f);
    f.open(0, {});
    EXPECT_FALSE(f.showsItem("Gain-Q Interaction"));

    // The counter subscribes to settingsChanged and so is itself the handler that makes the item
    // appear. It has to stay alive for the later open() calls, which rely on the item being there.
    EventCounter changes(f.controller->settingsChanged);
    f.open(0, {"Gain-Q Interaction"});
    EXPECT_TRUE(f.controller->gainQInteraction.value);
    EXPECT_EQ(changes.count, 1);
    f.open(0, {});
    EXPECT_TRUE(f.checked("Gain-Q Interaction"));
    // The interaction is an option of the controller and not a band parameter, so toggling it must
    // reach neither the host nor the undo history.
    EXPECT_TRUE(f.host.gestures.empty());
    EXPECT_EQ(f.undoSteps(), 0);
}

// The expected ranges fit a third of the gain, but at least an eighth of the display range, with
// the sign of the gain. At 12 dB the floor is 1.5: a gain of 6 gives 2, a gain of -3 gives 1 and
// is raised to 1.5, then negated. A gain of 0 has no sign and comes out negative, at -1.5.
TEST(BandMenu, MakeDynamicSizesTheRangeFromTheGainThenClearsIt) {
    MenuFixture f;
    f.controller->displayRange.assign(12.0f);
    f.useBand(0, 100.0f, 6.0f);
    f.useBand(1, 1000.0f, -3.0f);
    f.useBand(2, 5000.0f, 0.0f);
    f.controller->currentBand.assign(0);
    f.band(1).selected.assign(true);
    f.band(2).selected.assign(true);

    // Band 0 is the current band, so clicking it keeps bands 1 and 2 selected and the action
    // reaches all three, still as a single edit.
    f.open(0, {"Make Dynamic"});
    EXPECT_EQ(f.set(0).dynamicRange.value(), 2.0f);
    EXPECT_EQ(f.set(1).dynamicRange.value(), -1.5f);
    EXPECT_EQ(f.set(2).dynamicRange.value(), -1.5f);
    f.expectOneEdit();

    // Without this reset the edit from "Make Dynamic" would still be on record when the next
    // expectOneEdit() looks for exactly one.
    f.resetHost();
    f.open(0, {});
    EXPECT_TRUE(f.showsItem("Clear Dynamics"));
    EXPECT_TRUE(f.showsItem("Disable Dynamics"));
    f.open(0, {"Clear Dynamics"});
    for (int32_t b = 0; b < 3; ++b) EXPECT_EQ(f.set(b).dynamicRange.value(), 0.0f) << b;
    f.expectOneEdit();
}

TEST(BandMenu, MakeDynamicWidensTheDisplayRangeForTheNewHandle) {
    MenuFixture f;
    // The parameter holds a position in this list, not decibels: 0 means 3 dB and 1 means 6 dB.
    f.controller->bindDisplayRange(&f.plugin.displayRange, {3.0f, 6.0f, 12.0f, 30.0f});
    f.plugin.displayRange.setValue(0.0f, 0);
    f.controller->parameterChanged(-1);
    f.advance(1000); // the range animation ends
    ASSERT_EQ(f.controller->animatedRange, 3.0f);
    f.useBand(0, 1000.0f, 3.0f);
    // +3 dB with a range of max(1, 0.375) peaks at 4 dB, beyond the 3 dB view.
    f.open(0, {"Make Dynamic"});
    EXPECT_EQ(f.set(0).dynamicRange.value(), 1.0f);
    // Position 1 is 6 dB, the smallest listed range that holds the 4 dB peak.
    EXPECT_EQ(f.plugin.displayRange.value(), 1.0f);
    // Widening the view for a new handle must not leave an entry on the range stack.
    EXPECT_TRUE(f.controller->rangeStack.empty());
}

TEST(BandMenu, SpectralAndDynamicsTogglesActOnTheDynamicBands) {
    MenuFixture f;
    f.controller->displayRange.assign(12.0f);
    f.useBand(0, 100.0f, 6.0f);
    f.useBand(1, 1000.0f, -6.0f);
    f.controller->currentBand.assign(0);
    f.band(1).selected.assign(true);

    // Not dynamic yet: the bands become dynamic and spectral in one step.
    f.open(0, {"Make Spectral"});
    // With gains of 6 and -6 a third of the gain, 2 dB, exceeds the floor of 12 / 8 = 1.5, so the
    // gain decides the size here.
    EXPECT_EQ(f.set(0).dynamicRange.value(), 2.0f);
    EXPECT_EQ(f.set(1).dynamicRange.value(), -2.0f);
    EXPECT_EQ(f.set(0).spectralEnabled.value(), 1.0f);
    EXPECT_EQ(f.set(1).spectralEnabled.value(), 1.0f);
    f.expectOneEdit();

    f.resetHost();
    f.open(0, {"Disable Dynamics"});
    EXPECT_EQ(f.set(0).dynamicsEnabled.value(), 0.0f);
    EXPECT_EQ(f.set(1).dynamicsEnabled.value(), 0.0f);
    f.expectOneEdit();

    f.resetHost();
    // The spectral flag can be cleared while the dynamics are still disabled from the step before.
    f.open(0, {"Clear Spectral"});
    EXPECT_EQ(f.set(0).spectralEnabled.value(), 0.0f);
    EXPECT_EQ(f.set(1).spectralEnabled.value(), 0.0f);
    // Neither disabling the dynamics nor clearing the spectral flag may touch the range itself, so
    // the 2 dB from the first step must survive both.
    EXPECT_EQ(f.set(0).dynamicRange.value(), 2.0f);
    f.expectOneEdit();
}

TEST(BandMenu, AttributeEntriesOfferWhatEverySelectedBandAllows) {
    MenuFixture f;
    f.useBand(0, 100.0f, 3.0f);
    f.useBand(1, 1000.0f, 0.0f);
    // setSlot() takes the parameter's own value, so the position of the shape in the list has to
    // be converted first.
    f.setSlot(1, Curve::ShapeSlot, f.band(1).indexToValue(Curve::ShapeSlot, float(AnalogFilterPrototype::LowCut)));
    f.controller->currentBand.assign(1);
    f.open(1, {});
    const std::vector<int32_t> cutSlopes = f.submenuValues("Slope");
    EXPECT_NE(std::find(cutSlopes.begin(), cutSlopes.end(), 9), cutSlopes.end());

    // With a Bell in the selection the brickwall slope is gone.
    f.band(0).selected.assign(true);
    f.open(1, {});
    const std::vector<int32_t> slopes = f.submenuValues("Slope");
    EXPECT_EQ(std::find(slopes.begin(), slopes.end(), 9), slopes.end());
    // A slope both shapes allow must remain, which shows the list was narrowed and not merely
    // emptied.
    EXPECT_NE(std::find(slopes.begin(), slopes.end(), 1), slopes.end());

    // The path goes through the submenu, and the choice applies to the clicked band and the other
    // selected one in one edit.
    f.open(1, {"Shape", "Low Shelf"});
    EXPECT_EQ(f.band(0).shape(), AnalogFilterPrototype::LowShelf);
    EXPECT_EQ(f.band(1).shape(), AnalogFilterPrototype::LowShelf);
    f.expectOneEdit();
    f.open(1, {});
    const std::vector<std::string> shapes = f.submenuTexts("Shape");
    // Exactly the entry now in force may carry the check mark, so each of the others is tested for
    // being unchecked as well.
    for (std::size_t i = 0; i < shapes.size(); ++i)
        EXPECT_EQ(f.item("Shape")->item(int32_t(i))->checked.value, shapes[i] == "Low Shelf") << shapes[i];
}

TEST(BandMenu, SelectAllAndSelectDisabledReplaceTheSelection) {
    MenuFixture f;
    f.useBand(0, 100.0f, 3.0f);
    f.useBand(1, 1000.0f, 0.0f);
    f.useBand(2, 3000.0f, 0.0f);
    f.setSlot(2, Curve::EnabledSlot, 0.0f);
    f.open(-1, {"Select All"});
    // The loop runs over all 24 band slots, so an unused band that got selected would fail too.
    for (int32_t b = 0; b < 24; ++b) EXPECT_EQ(f.band(b).selected.value, b < 3) << b;
    f.open(-1, {"Select Disabled"});
    for (int32_t b = 0; b < 24; ++b) EXPECT_EQ(f.band(b).selected.value, b == 2) << b;
    // Selection is not a host parameter, so changing it sends no gestures and leaves no undo step.
    EXPECT_TRUE(f.host.gestures.empty());
    EXPECT_EQ(f.undoSteps(), 0);
}

TEST(BandMenu, ChoosingAPlacementOrSpeakerSetKeepsTheBandValid) {
    MenuFixture f(kFiveOne);
    f.useBand(0, 1000.0f, 3.0f);
    // Centre only does not go with a Left placement. Choosing Left must therefore also move the
    // speakers to AllExceptLfe, with both changes in the same edit.
    f.setSlot(0, Curve::SpeakersSlot, f.band(0).indexToValue(Curve::SpeakersSlot, float(chl::CentreOnly)));
    f.open(0, {"Stereo Placement", "Left"});
    EXPECT_EQ(f.band(0).placement(), 0);
    EXPECT_EQ(std::lround(f.band(0).valueToIndex(Curve::SpeakersSlot, f.set(0).speakers.value())), chl::AllExceptLfe);
    f.expectOneEdit();

    f.resetHost();
    f.open(0, {"Speakers", f.speakerText(chl::LfeOnly)});
    EXPECT_EQ(std::lround(f.band(0).valueToIndex(Curve::SpeakersSlot, f.set(0).speakers.value())), chl::LfeOnly);
    // The rule works the other way round too: picking LFE only turns the Left placement back to 2,
    // which is Stereo.
    EXPECT_EQ(f.band(0).placement(), 2);
    f.expectOneEdit();
}

TEST(BandMenu, ABandOnSpeakersTheLayoutLacksOffersOnlyTheReset) {
    MenuFixture f;
    f.useBand(0, 1000.0f, 3.0f);
    f.open(0, {});
    EXPECT_FALSE(f.showsItem("Reset Placement/Speakers"));

    // A Left band on LFE, as a surround layout left it, cannot play in stereo.
    f.setSlot(0, Curve::PlacementSlot, 0.0f);
    f.setSlot(0, Curve::SpeakersSlot, f.band(0).indexToValue(Curve::SpeakersSlot, float(chl::LfeOnly)));
    // The rest of the test means nothing unless the band really is invalid in this layout, so that
    // is established first.
    ASSERT_FALSE(f.band(0).speakerSetValid());
    f.open(0, {});
    EXPECT_TRUE(f.showsItem("Reset Placement/Speakers"));
    EXPECT_FALSE(f.showsItem("Stereo Placement"));
    f.open(0, {"Reset Placement/Speakers"});
    // The reset repairs both halves of the pair: placement 2 is Stereo, and AllExceptLfe covers
    // every speaker in a layout without LFE.
    EXPECT_EQ(f.band(0).placement(), 2);
    EXPECT_EQ(std::lround(f.band(0).valueToIndex(Curve::SpeakersSlot, f.set(0).speakers.value())), chl::AllExceptLfe);
    EXPECT_TRUE(f.band(0).speakerSetValid());
    f.expectOneEdit();
}

TEST(BandMenu, SplitGivesEachBandAPartnerOnTheOtherSide) {
    MenuFixture f;
    f.useBand(0, 100.0f, 4.0f);
    f.useBand(1, 2000.0f, -2.0f);
    // Placements pair up as 0 with 1 and 3 with 4. The Stereo band 0 becomes 0 and its partner 1,
    // while this band is already one-sided, keeps 3 and gets a partner on 4.
    f.setSlot(1, Curve::PlacementSlot, 3.0f); // Mid
    f.controller->currentBand.assign(0);
    f.band(1).selected.assign(true);
    f.open(0, {"Split"});
    ASSERT_EQ(f.controller->usedBandCount(), 4);
    EXPECT_EQ(f.band(0).placement(), 0);
    EXPECT_EQ(f.band(1).placement(), 3);
    // Free bands are taken in order, the lower band first.
    EXPECT_EQ(f.band(2).placement(), 1);
    EXPECT_EQ(f.set(2).gain.value(), 4.0f);
    EXPECT_EQ(f.set(2).frequency.value(), f.set(0).frequency.value());
    EXPECT_EQ(f.band(3).placement(), 4);
    EXPECT_EQ(f.set(3).gain.value(), -2.0f);
    f.expectOneEdit();
}

TEST(BandMenu, SplitWithoutEnoughFreeBandsDoesNothing) {
    MenuFixture f;
    // With 23 of 24 bands used, one is free but the two selected bands need two. The split is
    // refused as a whole; it does not go ahead for just one of them.
    for (int32_t b = 0; b < 23; ++b) f.useBand(b, 50.0f * float(b + 1), 1.0f);
    f.controller->currentBand.assign(0);
    f.band(1).selected.assign(true);
    EXPECT_FALSE(f.controller->splitSelectedBands());
    EXPECT_EQ(f.controller->usedBandCount(), 23);
    EXPECT_TRUE(f.host.gestures.empty());
    EXPECT_EQ(f.undoSteps(), 0);
}

TEST(BandMenu, DeleteRemovesTheSelectionCurrentBandLastOrEveryBandWithoutOne) {
    {
        MenuFixture f;
        f.useBand(0, 100.0f, 1.0f);
        f.useBand(1, 1000.0f, 2.0f);
        f.useBand(2, 5000.0f, 3.0f);
        f.controller->currentBand.assign(0);
        f.band(2).selected.assign(true);
        f.open(0, {"Delete"});
        EXPECT_EQ(f.set(0).used.value(), 0.0f);
        EXPECT_EQ(f.set(1).used.value(), 1.0f);
        EXPECT_EQ(f.set(2).used.value(), 0.0f);
        // The order in which the host sees the sets matters here: band 2 first, then the current
        // band 0. Comparing the full list also rules out a set on any other parameter.
        std::vector<int32_t> order;
        for (const auto& g : f.host.gestures)
            if (g.kind == RecordingAdapter::Set) order.push_back(g.index);
        EXPECT_EQ(order, (std::vector<int32_t>{f.set(2).used.index, f.set(0).used.index}));
        f.expectOneEdit();
    }
    {
        MenuFixture f;
        f.useBand(0, 100.0f, 1.0f);
        // Bands 0 and 5 leave a gap, so a deletion that stopped at the first unused band would be
        // caught.
        f.useBand(5, 1000.0f, 2.0f);
        f.open(-1, {"Delete All"});
        EXPECT_EQ(f.controller->usedBandCount(), 0);
        f.expectOneEdit();
    }
}

TEST(BandMenu, DisableInvertAndDeleteDisabledActOnEveryBandWithoutACurrentOne) {
    MenuFixture f;
    f.useBand(0, 100.0f, 6.0f);
    f.useBand(1, 1000.0f, -2.0f);
    // Inverting has to flip the dynamic range along with the gain, here 4 to -4, so that the
    // dynamics keep their direction relative to the gain.
    f.setSlot(1, Curve::DynamicRangeSlot, 4.0f);
    f.open(-1, {"Invert Gain"});
    EXPECT_EQ(f.set(0).gain.value(), -6.0f);
    EXPECT_EQ(f.set(1).gain.value(), 2.0f);
    EXPECT_EQ(f.set(1).dynamicRange.value(), -4.0f);
    f.expectOneEdit();

    f.resetHost();
    f.open(-1, {"Disable All"});
    EXPECT_EQ(f.set(0).enabled.value(), 0.0f);
    EXPECT_EQ(f.set(1).enabled.value(), 0.0f);
    f.expectOneEdit();

    f.resetHost();
    // Both bands were disabled by the previous step, so this removes every band in use.
    f.open(-1, {"Delete Disabled"});
    EXPECT_EQ(f.controller->usedBandCount(), 0);
    f.expectOneEdit();
}

TEST(BandMenu, ActionsOnZeroBandsSendNothing) {
    MenuFixture f;
    // Nothing used: every action the menu offers on empty space is empty.
    f.open(-1, {});
    for (const std::string& text : f.shownTexts())
        if (text != "-") f.open(-1, {text});
    // Used bands but none selected: the selection-only forms do nothing.
    f.useBand(0, 100.0f, 6.0f);
    f.useBand(1, 1000.0f, 6.0f);
    f.controller->currentBand.assign(-1);
    f.resetHost();
    // These are called directly because the menu opened on empty space would act on every band, as
    // the test above shows. With no current band and no selection, the calls must leave both bands
    // in place.
    f.controller->deleteSelectedBands(0);
    f.controller->toggleDynamicsOfSelection(0);
    EXPECT_FALSE(f.controller->splitSelectedBands());
    EXPECT_TRUE(f.host.gestures.empty());
    EXPECT_EQ(f.undoSteps(), 0);
    EXPECT_EQ(f.controller->usedBandCount(), 2);
}

} // namespace
