/*
 * Checks how pointer travel and wheel notches become whole value steps, with the fraction left
 * over carried into the next call. Most tests call a bare ValueDragHelper and compare the returned
 * steps and the carry; DragKnob puts the helper into a control, so that the press guard and
 * complete edits can be tried too. Acceleration, the guard and the end of a wheel gesture depend
 * on time, so the tests set the fake clock before the calls concerned.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "gui/widgets/value_control.h"
#include "gui/widgets/value_drag_helper.h"
#include "support/alloc_counter.h"
#include "widget_kit.h"

using namespace gui;
using namespace widgettest;

namespace {

// Carries are float sums of values below about 500 (one unit in the last
// place 2^-15 at most), a few operations each: 1e-4 bounds their rounding.
constexpr float kCarryTolerance = 1e-4f;

// A knob in miniature: vertical travel through the drag helper, the wheel
// through its wheel conversion, each gesture one edit.
class DragKnob : public ValueControl {
public:
    DragKnob(UserInterface* ui, Animator* a) : ValueControl(ui, a), drag(ui) {}
    void mouseDown(int32_t button, Point p, int32_t flags) override {
        lookupModifier(flags);
        // Gives the helper the point and time from which the double-click guard is measured; it
        // has to happen before the first move asks for steps.
        drag.beginPress(p);
        last = p;
        ValueControl::mouseDown(button, p, flags);
    }
    void mouseMoved(Point p, int32_t flags) override {
        ValueControl::mouseMoved(p, flags);
        if (!editing) return;
        lookupModifier(flags);
        // y grows downwards, so last.y - p.y makes upward travel positive. last advances even when
        // no step results, because the helper keeps the fraction in its carry.
        const int32_t steps = drag.dragStepsFromPress(this, p, last.y - p.y, flags);
        last = p;
        if (steps) change(1, steps);
    }
    bool scroll(int32_t phase, Point, int32_t flags, Point wheelDelta, Point scrollDelta) override {
        const int32_t steps = drag.wheelSteps(phase, wheelDelta.y, scrollDelta.y, flags);
        // The wheel phases double as edit phases: 0 opens the edit before the first steps are
        // applied and 2 closes it. Phase 1 reaches change only with a step count other than zero.
        if (phase == 0 || phase == 2) change(phase, 0);
        if (steps) change(1, steps);
        return true;
    }
    ValueDragHelper drag;
    Point last;
};

class DragHelper : public ::testing::Test, public WidgetKit {
protected:
    void SetUp() override { ValueControl::resetModifierKeys(); }
    void TearDown() override { ValueControl::resetModifierKeys(); }

    // Built from ui, which exists by then because the WidgetKit base is constructed before this
    // member.
    ValueDragHelper helper{ui.get()};
};

TEST_F(DragHelper, PixelsToStepsWithoutAcceleration) {
    struct Case {
        const char* name;
        int32_t steps;
        int32_t flags;
        std::vector<float> moves;
        std::vector<int32_t> results;
        float carry;
    };
    // 4096 steps over 200 pixels are 20.48 per pixel. The running sums are 20.48, 20.96 and 21.44,
    // cut to 20, 20 and 21 with 0.44 left. Cutting is towards zero, so backward travel mirrors
    // this with a negative carry. In the last row 10, 15 and 30 pixels are 0.5, 0.75 and 1.5
    // steps.
    const Case cases[] = {
        {"a pixel is 20.48 steps", 4096, 0, {1, 1, 1}, {20, 20, 21}, 0.44f},
        {"Shift: a tenth as far", 4096, ModShift, {10, 10, 10}, {20, 20, 21}, 0.44f},
        {"backwards", 4096, 0, {-1, -1}, {-20, -20}, -0.96f},
        // 200 pixels for 5 steps would be 40 per step; small ranges take 20.
        {"a step per 20 pixels", 5, 0, {10, 15, 30}, {0, 1, 1}, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        helper.acceleration.assign(false);
        helper.steps.assign(c.steps);
        // Clears the carry of the previous case, which would otherwise shift the first result.
        helper.reset();
        std::vector<int32_t> results;
        for (float m : c.moves) results.push_back(helper.dragSteps(m, c.flags));
        EXPECT_EQ(results, c.results);
        EXPECT_NEAR(helper.carry, c.carry, kCarryTolerance);
    }
    // The carry after the first pixel.
    helper.steps.assign(4096);
    helper.reset();
    helper.dragSteps(1, 0);
    EXPECT_NEAR(helper.carry, 0.48f, kCarryTolerance);
}

TEST_F(DragHelper, AccelerationFollowsTheSpeedOfTheMove) {
    // 1 pixel after 100 ms: speed 0.1, factor 0.19, 3.89 steps.
    clock.advance(100);
    EXPECT_EQ(helper.dragSteps(1, 0), 3);
    EXPECT_NEAR(helper.carry, 0.8912f, kCarryTolerance);
    EXPECT_NEAR(helper.speed, 0.1f, 1e-6f);

    // 10 pixels within 20 ms: full speed, 204.8 steps.
    helper.reset();
    clock.advance(5);
    EXPECT_EQ(helper.dragSteps(10, 0), 204);
    EXPECT_EQ(helper.speed, 1.0f);

    // The fine key turns acceleration off.
    helper.reset();
    clock.advance(5);
    // The same fast move as before gives a tenth of the plain 204.8 steps, 20.48, with no speed
    // factor applied.
    EXPECT_EQ(helper.dragSteps(10, ModShift), 20);
}

TEST_F(DragHelper, SnapRoundsWithABiasAndCarriesTheRest) {
    helper.snap.assign(true);
    helper.steps.assign(4);
    // 30 pixels count as 0.6 step here. Snapping rounds that up to 1, and the 0.4 given too much
    // stays as a negative carry to be paid back by further travel.
    EXPECT_EQ(helper.dragSteps(30, 0), 1);
    EXPECT_NEAR(helper.carry, -0.4f, kCarryTolerance);
    helper.reset();
    EXPECT_EQ(helper.dragSteps(-30, 0), -1);
    EXPECT_NEAR(helper.carry, 0.4f, kCarryTolerance);
}

TEST_F(DragHelper, DoubleClickGuardHoldsSmallEarlyMoves) {
    struct Case {
        const char* name;
        bool doubleClicks;
        uint32_t after;
        Point to;
        bool moves;
    };
    // {4, -4} is more than 5 pixels away in a straight line and is still held, so the limit
    // applies to each axis separately. Either leaving that square or letting the time run out ends
    // the guard.
    const Case cases[] = {
        {"within 4 pixels and the double-click time", true, 100, {4, -4}, false},
        {"5 pixels", true, 100, {0, 5}, true},
        {"after the double-click time", true, 501, {0, 2}, true},
        {"double clicks disabled", false, 100, {0, 2}, true},
    };
    DragKnob* knob = place(new DragKnob(ui.get(), animator.get()), Rect(0, 0, 50, 50));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        knob->doubleClicksEnabled.assign(c.doubleClicks);
        helper.acceleration.assign(false);
        helper.beginPress({10, 10});
        clock.advance(c.after);
        const Point p(10 + c.to.x, 10 + c.to.y);
        // The travel of 2 pixels is passed separately from the point and is worth about 40 steps,
        // so a result of zero can only come from the guard.
        EXPECT_EQ(helper.dragStepsFromPress(knob, p, 2, 0) != 0, c.moves);
    }
    // Once ended, the guard stays off though the pointer comes back.
    knob->doubleClicksEnabled.assign(true);
    helper.beginPress({10, 10});
    // 5 pixels are 102.4 steps. A new press starts without a carry; the 0.96 left by the last case
    // would have made this 103.
    EXPECT_EQ(helper.dragStepsFromPress(knob, {10, 15}, 5, 0), 102);
    // Back on the press point with no time passed, where a guard still active would return 0.
    // Instead 0.4 + 20.48 gives 20.
    EXPECT_EQ(helper.dragStepsFromPress(knob, {10, 10}, 1, 0), 20);
}

TEST_F(DragHelper, WheelStepsOnSmallAndLargeRanges) {
    // 3 steps, 10 per notch (0.4 step): the first notch of a direction moves.
    helper.steps.assign(3);
    EXPECT_EQ(helper.wheelSteps(0, 0, 0, 0), 0);
    std::vector<int32_t> results;
    // The first notch is raised from 0.4 to a full step and leaves no carry. The next ones add up
    // to 0.4, 0.8 and 1.2, so the fourth moves again and leaves 0.2. Turning the wheel back moves
    // at once and drops that rest.
    for (int i = 0; i < 4; ++i) results.push_back(helper.wheelSteps(1, 0.01f, 10, 0));
    EXPECT_EQ(results, (std::vector<int32_t>{1, 0, 0, 1}));
    EXPECT_NEAR(helper.wheelCarry, 0.2f, kCarryTolerance);
    EXPECT_EQ(helper.wheelSteps(1, -0.01f, -10, 0), -1);
    EXPECT_NEAR(helper.wheelCarry, 0.0f, kCarryTolerance);

    // 4096 steps: the notch rate decides.
    helper.steps.assign(4096);
    helper.wheelSteps(0, 0, 0, 0);
    // On a large range the scroll delta of 30 doesn't count: 4096 / 500 is 8.19 and 4096 / 10 is
    // 409.6. Phase 0 in between clears the wheel carry; with 0.6 left over, the fine notch of
    // 40.96 steps would give 41.
    EXPECT_EQ(helper.wheelSteps(1, 1.0f / 500, 30, 0), 8);
    helper.wheelSteps(0, 0, 0, 0);
    EXPECT_EQ(helper.wheelSteps(1, 1.0f / 10, 30, 0), 409);
    helper.wheelSteps(0, 0, 0, 0);
    EXPECT_EQ(helper.wheelSteps(1, 1.0f / 10, 30, ModShift), 40);
    // Phases other than a step give nothing.
    EXPECT_EQ(helper.wheelSteps(2, 1.0f / 10, 30, 0), 0);
}

TEST_F(DragHelper, NothingToConvertKeepsTheCarries) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    helper.acceleration.assign(false);
    helper.dragSteps(1, 0);
    helper.steps.assign(3);
    helper.wheelSteps(1, 0.01f, 10, 0);
    helper.wheelSteps(1, 0.01f, 10, 0);
    // Compared exactly further down, without a tolerance: a call with nothing to convert must not
    // touch the carries at all. One NaN added to a carry would spoil the conversions that follow.
    const float carry = helper.carry, wheelCarry = helper.wheelCarry;
    ASSERT_NEAR(carry, 0.48f, kCarryTolerance);
    ASSERT_NEAR(wheelCarry, 0.4f, kCarryTolerance);

    EXPECT_EQ(helper.dragSteps(0, 0), 0);
    EXPECT_EQ(helper.dragSteps(nan, 0), 0);
    EXPECT_EQ(helper.dragSteps(inf, 0), 0);
    EXPECT_EQ(helper.wheelSteps(1, 0, 0, 0), 0);
    EXPECT_EQ(helper.wheelSteps(1, nan, nan, 0), 0);
    // Pixels per step are derived from rangePixels, so zero, negative and NaN ranges have no
    // usable ratio and must yield no step.
    for (float pixels : {0.0f, -5.0f, nan}) {
        SCOPED_TRACE(pixels);
        helper.rangePixels.assign(pixels);
        EXPECT_EQ(helper.dragSteps(30, 0), 0);
    }
    EXPECT_EQ(helper.carry, carry);
    EXPECT_EQ(helper.wheelCarry, wheelCarry);

    // A conversion too large for the step type saturates.
    helper.rangePixels.assign(200);
    helper.steps.assign(INT_MAX);
    // Converting a float outside the int range is undefined in C++, so the result has to be
    // limited before the cast.
    EXPECT_EQ(helper.dragSteps(1e20f, 0), INT_MAX);
    EXPECT_EQ(helper.dragSteps(-1e20f, 0), INT_MIN);
    helper.wheelFactor.assign(1e30f);
    EXPECT_EQ(helper.wheelSteps(1, 0.1f, 30, 0), INT_MAX);
}

TEST_F(DragHelper, CopiesTakeTheSettingsButNotTheState) {
    helper.acceleration.assign(false);
    helper.fineFactor.assign(0.25f);
    helper.snap.assign(true);
    helper.rangePixels.assign(300);
    helper.steps.assign(64);
    helper.wheelFactor.assign(2);
    helper.beginPress({3, 4});
    helper.dragSteps(7, 0);
    ValueDragHelper copy(helper);
    EXPECT_FALSE(copy.acceleration.value);
    EXPECT_EQ(copy.fineFactor.value, 0.25f);
    EXPECT_TRUE(copy.snap.value);
    EXPECT_EQ(copy.rangePixels.value, 300.0f);
    EXPECT_EQ(copy.steps.value, 64);
    EXPECT_EQ(copy.wheelFactor.value, 2.0f);
    EXPECT_EQ(copy.carry, 0.0f);
    EXPECT_EQ(copy.pressPoint.x, -1.0f);
    // Each helper measures time with its own timer, so a drag through the copy can't disturb the
    // intervals of the original. The two timers counted next are the fixture helper's and the
    // copy's.
    EXPECT_NE(copy.intervalTimer(), helper.intervalTimer());
    EXPECT_EQ(ui->intervalTimersMade, 2);
}

TEST_F(DragHelper, DragMovesAndWheelStepsAllocateNothing) {
    DragKnob* knob = place(new DragKnob(ui.get(), animator.get()), Rect(0, 0, 50, 50));
    knob->value.assign(2000);
    RecordingListener listener;
    // Room for the recorded calls is reserved in advance, so that growing these vectors doesn't
    // show up in the allocation counts.
    listener.edits.reserve(16);
    listener.log.reserve(16);
    knob->listener = &listener;
    press({20, 40});
    move({20, 30}); // past the guard
    const int32_t before = knob->value.value;
    {
        testsupport::AllocationScope scope;
        // Time is set and the root called directly, which keeps the kit's input helpers out of the
        // counted scope.
        clock.now += 50;
        root->handleMouseMove({20, 29}, ModLeftButton);
        EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_GT(knob->value.value, before);
    release({20, 29});

    // 40.96 steps, then 81.92 more with the carry.
    ASSERT_TRUE(wheel({20, 20}, 1, 100));
    const int32_t afterFirstNotch = knob->value.value;
    {
        testsupport::AllocationScope scope;
        clock.now += 50;
        root->handleWheel(0, {20, 20}, 0, {0, 1.0f / 50}, {0, 30}, 1);
        EXPECT_EQ(scope.count(), 0u);
    }
    // The first notch was 40.96 steps and left 0.96. With it, 81.92 becomes 82.88 and gives 82;
    // without the carry it would be 81.
    EXPECT_EQ(knob->value.value, afterFirstNotch + 82);
    // The gesture ends 500 ms after the last notch, and with it the edit.
    frame(500);
    EXPECT_FALSE(knob->editing);
    EXPECT_EQ(listener.editsOf(knob).back(), std::make_pair(2, 0));
}

} // namespace
