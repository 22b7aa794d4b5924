// The product's band read-out as a band editor: its controls edit the shown
// band, or the current band and through links every selected band; the
// gain button steps the display range like a band drag; delete removes the
// shown band alone when it is not selected; one undo step per edit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "product_readout_fixture.h"

namespace {

using Curve = EQController::Curve;
using eqcontrollertest::RecordingAdapter;
using ReadOut = TarnController::TarnParameterValueDisplay;
using readouttest::ReadoutFixture;

// The continuous controls' step count over the whole range.
constexpr float kReadoutEditSteps = 36000.0f;

// The step of a frequency on the continuous controls' scale.
float readoutFrequencyStep(AbstractPluginParameter& p, float value) {
    return std::round(p.normalizedFromValue(value) * kReadoutEditSteps);
}

TEST(ProductReadoutEditing, LinksTheSelectionToTheShownBandsButtons) {
    ReadoutFixture f;
    f.useBand(0, 100.0f, 3.0f);
    f.useBand(1, 1000.0f, 0.0f);
    f.useBand(2, 5000.0f, -6.0f);
    f.useBand(3, 12000.0f, 2.0f);
    f.select({0, 1, 2}, 1);
    f.show(0);
    // The controls belong to the current band; the others follow.
    EXPECT_EQ(f.readout->boundBand, 1);

    f.dragButton(f.readout->valueButtons[ReadOut::GainButton], gui::Point(0.0f, -24.0f));
    const float d0 = f.lastSent(f.set(0).gain) - 3.0f;
    const float d1 = f.lastSent(f.set(1).gain) - 0.0f;
    const float d2 = f.lastSent(f.set(2).gain) + 6.0f;
    EXPECT_GT(d1, 0.0f);
    // The lead starts at 0 dB: the followers keep their distance to it.
    EXPECT_NEAR(d0, d1, 1e-4f);
    EXPECT_NEAR(d2, d1, 1e-4f);
    EXPECT_TRUE(f.applying.of(f.set(3).gain.index).empty());
    EXPECT_TRUE(f.applying.balanced());
    EXPECT_EQ(f.undoSteps(), 1);

    f.applying.gestures.clear();
    FloatPluginParameter* frequencies[3] = {&f.set(0).frequency, &f.set(1).frequency, &f.set(2).frequency};
    float before[3];
    for (int32_t b = 0; b < 3; ++b) before[b] = readoutFrequencyStep(*frequencies[b], frequencies[b]->value());
    f.dragButton(f.readout->valueButtons[ReadOut::FrequencyButton], gui::Point(30.0f, 0.0f));
    const float lead = readoutFrequencyStep(*frequencies[1], f.lastSent(*frequencies[1])) - before[1];
    EXPECT_GT(lead, 0.0f);
    // The same number of steps for every band, up to the rounding of one step.
    for (int32_t b : {0, 2})
        EXPECT_NEAR(readoutFrequencyStep(*frequencies[b], f.lastSent(*frequencies[b])) - before[b], lead, 1.0f)
            << "band " << b;
    EXPECT_TRUE(f.applying.of(f.set(3).frequency.index).empty());
    EXPECT_EQ(f.undoSteps(), 2);
}

TEST(ProductReadoutEditing, AnUnselectedBandIsEditedAndDeletedAlone) {
    ReadoutFixture f;
    for (int32_t b = 0; b < 4; ++b) f.useBand(b, 200.0f * float(b + 1), 0.0f);
    f.select({0, 1, 2}, 1);
    f.show(3);
    EXPECT_EQ(f.readout->boundBand, 3);

    f.dragButton(f.readout->valueButtons[ReadOut::GainButton], gui::Point(0.0f, -20.0f));
    EXPECT_GT(f.lastSent(f.set(3).gain), 0.0f);
    for (int32_t b = 0; b < 3; ++b) EXPECT_TRUE(f.applying.of(f.set(b).gain.index).empty()) << "band " << b;
    const int32_t steps = f.undoSteps();

    f.applying.gestures.clear();
    f.clickButton(f.readout->deleteButton);
    EXPECT_EQ(f.band(3).enableState(), Curve::Unused);
    for (int32_t b = 0; b < 3; ++b) {
        EXPECT_NE(f.band(b).enableState(), Curve::Unused) << "band " << b;
        EXPECT_TRUE(f.applying.of(f.set(b).used.index).empty()) << "band " << b;
    }
    EXPECT_EQ(f.undoSteps(), steps + 1);
}

TEST(ProductReadoutEditing, DeleteOnASelectedBandDeletesTheSelection) {
    ReadoutFixture f;
    for (int32_t b = 0; b < 3; ++b) f.useBand(b, 300.0f * float(b + 1), 0.0f);
    f.select({0, 2}, 0);
    f.show(2);
    f.clickButton(f.readout->deleteButton);
    EXPECT_EQ(f.band(0).enableState(), Curve::Unused);
    EXPECT_EQ(f.band(2).enableState(), Curve::Unused);
    EXPECT_NE(f.band(1).enableState(), Curve::Unused);
    EXPECT_EQ(f.undoSteps(), 1);
}

TEST(ProductReadoutEditing, GainButtonStepsTheDisplayRangeLikeABandDrag) {
    ReadoutFixture f;
    f.setDisplayRange(0); // 3 dB
    ASSERT_EQ(f.controller->displayRange.value, 3.0f);
    f.useBand(0, 1000.0f, 2.0f);
    f.select({0}, 0);
    f.show(0);

    // 60 dB over the display's pixels per dB: the button moves the gain as
    // fast as a band drag does.
    const float pixelsPerDb = f.controller->gainPlotHalfHeight() / f.controller->animatedRange;
    const gui::ValueDragHelper& helper = f.readout->valueButtons[ReadOut::GainButton]->dragHelper();
    EXPECT_FLOAT_EQ(helper.rangePixels.value, 60.0f * pixelsPerDb);
    EXPECT_FLOAT_EQ(helper.wheelFactor.value, 300.0f / (60.0f * pixelsPerDb));

    f.dragButton(f.readout->valueButtons[ReadOut::GainButton], gui::Point(0.0f, -4.0f * pixelsPerDb));
    EXPECT_GT(f.set(0).gain.value(), 3.3f);
    // The range steps up once the gain passes it (the parameter holds the step).
    EXPECT_EQ(f.plugin.displayRange.value(), 1.0f);
    EXPECT_TRUE(f.controller->rangeStack.empty());
    EXPECT_EQ(f.undoSteps(), 1);
}

TEST(ProductReadoutEditing, NoteButtonMovesTheFrequency) {
    ReadoutFixture f;
    f.controller->noteFrequencyLabels.assign(true);
    f.useBand(0, 440.0f, 0.0f);
    f.select({0}, 0);
    f.show(0);
    ASSERT_TRUE(f.readout->noteButton->visible.value);
    EXPECT_EQ(f.readout->noteButton->value.value, f.readout->valueButtons[ReadOut::FrequencyButton]->value.value);

    f.dragButton(f.readout->noteButton, gui::Point(20.0f, 0.0f));
    const auto sent = f.applying.of(f.set(0).frequency.index);
    ASSERT_FALSE(sent.empty());
    EXPECT_GT(f.set(0).frequency.value(), std::log2(440.0f));
    EXPECT_TRUE(f.applying.balanced());
    EXPECT_EQ(f.undoSteps(), 1);
}

TEST(ProductReadoutEditing, ShowingAnotherBandMovesTheBindings) {
    ReadoutFixture f;
    f.useBand(0, 100.0f, 0.0f);
    f.useBand(1, 1000.0f, 0.0f);
    f.select({0, 1}, 0);
    f.show(0);
    f.select({1}, 1);
    f.show(0);
    // Band 0 is no longer selected: it is bound alone, band 1 no longer follows.
    EXPECT_EQ(f.readout->boundBand, 0);
    f.dragButton(f.readout->valueButtons[ReadOut::GainButton], gui::Point(0.0f, -20.0f));
    EXPECT_FALSE(f.applying.of(f.set(0).gain.index).empty());
    EXPECT_TRUE(f.applying.of(f.set(1).gain.index).empty());
}

} // namespace
