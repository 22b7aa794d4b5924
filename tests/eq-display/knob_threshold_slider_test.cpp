// The threshold slider: the auto handle from -0.1 dB up, the highlight while
// the pointer is over it or a drag runs, and the ends of its range.
#include <gtest/gtest.h>

#include "eq-display/controls/threshold_slider.h"
#include "knob_fixture.h"

namespace knobtest {
namespace {

// A slider 20 wide and 120 high at (200, 20), bound to band 0's Threshold.
class Slider : public ::testing::Test, public KnobFixture {
public:
    Slider() {
        slider = place(new ThresholdSlider(frame.get()), gui::Rect(200, 20, 220, 140));
        frame->bindControl(&threshold(), slider);
        adapter.gestures.clear();
    }

    FloatPluginParameter& threshold() { return set(0).threshold; }
    // The level the slider's step shows, through the parameter's mapping.
    float shownAt(int32_t step) {
        return threshold().plainFromValue(threshold().valueFromNormalized(slider->position(step)));
    }
    gui::Point handleCentre() {
        const gui::Rect h = slider->handleRect();
        return gui::Point(200 + (h.left + h.right) / 2, 20 + (h.top + h.bottom) / 2);
    }

    ThresholdSlider* slider;
};

TEST_F(Slider, AutoHandleFromMinusPointOneDecibelUp) {
    struct Case {
        float db;
        bool autoLook;
    };
    for (const Case& k : {Case{0.0f, true}, Case{-0.05f, true}, Case{-0.2f, false}, Case{-90.0f, false}}) {
        threshold().setValue(threshold().valueFromPlain(k.db), 0);
        frame->refreshControls(-1);
        EXPECT_EQ(slider->showsAutoHandle(), k.autoLook) << k.db;
    }
    // The first step that shows -0.1 dB or more, and the one below it.
    int32_t first = slider->maximum.value;
    while (first > slider->minimum.value && shownAt(first - 1) >= -0.1f) --first;
    ASSERT_LT(shownAt(first - 1), -0.1f);
    ASSERT_GT(shownAt(first - 1), -0.2f);
    slider->value.assign(first);
    EXPECT_TRUE(slider->showsAutoHandle());
    slider->value.assign(first - 1);
    EXPECT_FALSE(slider->showsAutoHandle());
}

TEST_F(Slider, HighlightedWhileThePointerIsInsideOrADragRuns) {
    threshold().setValue(threshold().valueFromPlain(-40.0f), 0);
    frame->refreshControls(-1);
    // Anywhere inside lights it, not just the handle.
    const gui::Point handle = handleCentre();
    const gui::Point awayFromHandle(210, handle.y < 80 ? 130 : 30);
    move(awayFromHandle);
    EXPECT_TRUE(slider->rollover.isOn());
    move(gui::Point(260, 80));
    EXPECT_FALSE(slider->rollover.isOn());

    move(handle);
    press(handle);
    move(gui::Point(300, handle.y - 30));
    EXPECT_TRUE(slider->rollover.isOn());
    release(gui::Point(300, handle.y - 30));
    EXPECT_FALSE(slider->rollover.isOn());
    EXPECT_TRUE(adapter.balanced());
}

TEST_F(Slider, RangeEndsHoldAgainstTheWheel) {
    struct Case {
        float db;
        float notches;
        bool autoLook;
    };
    for (const Case& k : {Case{0.0f, 50.0f, true}, Case{-90.0f, -50.0f, false}}) {
        threshold().setValue(threshold().valueFromPlain(k.db), 0);
        frame->refreshControls(-1);
        const int32_t end = slider->value.value;
        ASSERT_TRUE(end == slider->maximum.value || end == slider->minimum.value) << k.db;
        for (int32_t i = 0; i < 3; ++i) wheel(gui::Point(210, 80), k.notches, 10);
        advance(600);
        EXPECT_EQ(slider->value.value, end) << k.db;
        EXPECT_EQ(slider->showsAutoHandle(), k.autoLook) << k.db;
    }
    EXPECT_TRUE(adapter.balanced());
}

} // namespace
} // namespace knobtest
