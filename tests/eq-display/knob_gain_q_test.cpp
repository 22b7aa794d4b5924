// The Gain and Q knobs with the Gain-Q interaction: which bands follow, by
// how much, with which gestures, and when nothing but the knob's own
// parameter moves. Driven through the root's dispatch.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/filters/eq_filter.h"
#include "knob_fixture.h"

namespace knobtest {
namespace {

using Kind = RecordingAdapter::Kind;
const std::vector<Kind> kBeginSetsEnd = {RecordingAdapter::Begin, RecordingAdapter::Set, RecordingAdapter::End};

// Bands 0 (current) and 1 are selected bells, band 2 a selected low shelf,
// band 3 an unselected bell; the Gain and Q knobs edit band 0.
class GainQ : public ::testing::Test, public KnobFixture {
public:
    GainQ() {
        useBand(0, 300.0f, 0.0f);
        useBand(1, 1000.0f, 6.0f);
        useBand(2, 100.0f, 3.0f);
        useBand(3, 3000.0f, -9.0f);
        set(2).shape.setValue(1.0f, 0); // the list's low shelf
        for (int32_t b = 0; b < 4; ++b) set(b).q.setValue(0.25f + 0.125f * float(b), 0);
        controller->parameterChanged(-1);
        controller->currentBand.assign(0);
        for (int32_t b : {0, 1, 2}) band(b).selected.assign(true);
        controller->gainQInteraction.assign(true);
        gain = addGainQKnob(GainQKnob::GainKnob, 20, 20, 0);
        q = addGainQKnob(GainQKnob::QKnob, 80, 20, 0);
        adapter.gestures.clear();
    }

    // Drags a knob from its centre by dy (up is negative) in ten moves.
    void dragKnob(GainQKnob* k, float dy, int32_t flags = 0) {
        const gui::Point c(k->bounds.get().left + 20, k->bounds.get().top + 20);
        drag(c, gui::Point(c.x, c.y + dy), 10, 20, flags);
    }

    GainQKnob* gain;
    GainQKnob* q;
};

TEST_F(GainQ, GainKnobFromZeroToEitherEndRaisesEverySelectedBellsQByAnEighth) {
    for (const float dy : {-400.0f, 400.0f}) {
        // The plug-in keeps its values (the host only records): back to 0 dB.
        frame->refreshControls(-1);
        adapter.gestures.clear();
        dragKnob(gain, dy);
        ASSERT_EQ(lastSet(set(0).gain), dy < 0 ? 30.0f : -30.0f);
        // Q values 0.25 and 0.375 at the start, exactly representable.
        EXPECT_EQ(lastSet(set(0).q), 0.375f) << dy;
        EXPECT_EQ(lastSet(set(1).q), 0.5f) << dy;
        for (int32_t b : {0, 1}) EXPECT_EQ(kinds(set(b).q).front(), RecordingAdapter::Begin) << b;
        for (int32_t b : {0, 1}) EXPECT_EQ(kinds(set(b).q).back(), RecordingAdapter::End) << b;
        // The shelf and the unselected bell never hear of it.
        EXPECT_TRUE(adapter.of(set(2).q.index).empty());
        EXPECT_TRUE(adapter.of(set(3).q.index).empty());
        EXPECT_TRUE(adapter.of(set(1).gain.index).empty());
        EXPECT_TRUE(adapter.balanced());
    }
}

TEST_F(GainQ, KnobsMoveTheirPartnersRelativeToWhereTheGestureBegan) {
    // Gain: from -6 dB part of the way up, by the power law of |G|.
    set(0).gain.setValue(-6.0f, 0);
    frame->refreshControls(-1);
    dragKnob(gain, -60.0f);
    const float g = lastSet(set(0).gain);
    ASSERT_GT(g, 0.0f);
    ASSERT_LT(g, 30.0f);
    EXPECT_FLOAT_EQ(lastSet(set(1).q), 0.375f + (std::pow(g / 30.0f, 1.3f) - std::pow(6.0f / 30.0f, 1.3f)) / 8.0f);

    // Q: from 0.5, where the interaction is at work, by I(q, g) - I(q0, g).
    set(0).q.setValue(0.5f, 0);
    frame->refreshControls(-1);
    adapter.gestures.clear();
    dragKnob(q, -60.0f);
    const float now = lastSet(set(0).q);
    ASSERT_GT(now, 0.5f);
    for (int32_t b : {0, 1}) {
        const float g0 = set(b).gain.value();
        EXPECT_FLOAT_EQ(lastSet(set(b).gain), g0 + gainQInteraction(now, g0) - gainQInteraction(0.5f, g0)) << b;
        EXPECT_EQ(kinds(set(b).gain).front(), RecordingAdapter::Begin) << b;
        EXPECT_EQ(kinds(set(b).gain).back(), RecordingAdapter::End) << b;
    }
    EXPECT_NE(lastSet(set(0).gain), -6.0f);
    EXPECT_TRUE(adapter.of(set(2).gain.index).empty());
    EXPECT_TRUE(adapter.of(set(3).gain.index).empty());
    EXPECT_TRUE(adapter.balanced());
}

TEST_F(GainQ, PartnersStayInsideTheirRange) {
    set(1).q.setValue(0.95f, 0);
    dragKnob(gain, -400.0f);
    EXPECT_EQ(lastSet(set(1).q), 1.0f);
}

TEST_F(GainQ, ResetMovesNoPartner) {
    set(0).gain.setValue(12.0f, 0);
    frame->refreshControls(-1);
    adapter.gestures.clear();
    click(gui::Point(40, 40), gui::ModCtrl);
    ASSERT_EQ(lastSet(set(0).gain), 0.0f);
    for (int32_t b : {0, 1}) EXPECT_TRUE(std::isnan(lastSet(set(b).q))) << b;
    EXPECT_TRUE(adapter.balanced());
}

TEST_F(GainQ, OnlyTheOwnParameterChangesWithoutInteractionOrCurrentBand) {
    struct Case {
        const char* what;
        bool interaction;
        int32_t current;
    };
    for (const Case& k : {Case{"setting off", false, 0}, Case{"no current band", true, -1}}) {
        controller->gainQInteraction.assign(k.interaction);
        controller->currentBand.assign(k.current);
        adapter.gestures.clear();
        dragKnob(gain, -60.0f);
        dragKnob(q, 60.0f);
        EXPECT_EQ(touched(), (std::vector<int32_t>{set(0).gain.index, set(0).q.index})) << k.what;
        EXPECT_EQ(kinds(set(0).gain).front(), RecordingAdapter::Begin) << k.what;
        EXPECT_TRUE(adapter.balanced()) << k.what;
    }
}

} // namespace
} // namespace knobtest
