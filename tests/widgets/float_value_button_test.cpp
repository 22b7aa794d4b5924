/*
 * Checks how a value button turns drags, wheel steps and modifier presses into value changes, and
 * how its level variant draws the value as a bar. The tests send input through the kit at root
 * points and step its clock by hand. A recording listener keeps the edits as pairs whose first
 * number is 0 for the begin, 1 for a change and 2 for the end. The level tests use one solid
 * colour per look, so a single pixel tells which image was drawn there.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "button_fixture.h"
#include "gui/widgets/float_value_button.h"

namespace widgettest {
namespace {

using gui::Color;
using gui::FloatValueButton;
using gui::LevelButton;
using gui::Orientation;
using gui::Point;

// The fixture's buttons sit at (20, 30) and measure 40 x 20.
constexpr Point kValueButtonInside{40, 40};

struct FloatValueButtons : ButtonFixture {
    FloatValueButton* makeSlider(int32_t maximum, int32_t value) {
        auto* b = makeButton<FloatValueButton>();
        b->maximum.assign(maximum);
        b->value.assign(value);
        // Attached last, so the set-up of maximum and value leaves nothing in the record that the
        // tests examine.
        b->listener = &listener;
        return b;
    }
    RecordingListener listener;
};

TEST_F(FloatValueButtons, SnapsToTheNextStepBoundaryInTheDirectionOfTheChange) {
    struct Case {
        int32_t value, steps, expected;
    };
    // Four steps of 25; off a boundary any size of change goes to the next one.
    const Case cases[] = {{30, 1, 50},  {30, -1, 25}, {50, 2, 100},  {50, -1, 25}, {30, 5, 50},
                          {30, -7, 25}, {0, 1, 25},   {100, 1, 125}, {30, 0, 30}};
    FloatValueButton* b = makeSlider(100, 0);
    b->stepCount.assign(4);
    for (const Case& c : cases) {
        b->value.assign(c.value);
        // snapToSteps returns a change and not a value: for 30 and 1 step it returns 20, and the
        // sum is 50.
        EXPECT_EQ(c.value + b->snapToSteps(c.steps), c.expected) << c.value << " by " << c.steps;
    }
    b->stepCount.assign(0);
    b->value.assign(30);
    EXPECT_EQ(b->snapToSteps(3), 3) << "no steps: the change as it is";
}

TEST_F(FloatValueButtons, TheHelperStepsFollowTheStepCountOrTheRange) {
    FloatValueButton* b = makeSlider(100, 0);
    b->minimum.assign(-20);
    // The range 100 - (-20) gives one helper step per unit. A step count above 0 replaces it, and
    // then a new maximum has no effect until the count is back at 0, when 50 - (-20) gives 70.
    EXPECT_EQ(b->dragHelper().steps.value, 120);
    b->stepCount.assign(4);
    EXPECT_EQ(b->dragHelper().steps.value, 4);
    b->maximum.assign(50);
    EXPECT_EQ(b->dragHelper().steps.value, 4);
    b->stepCount.assign(0);
    EXPECT_EQ(b->dragHelper().steps.value, 70);
    EXPECT_EQ(b->buttonStyle.value, gui::Button::PressHolds);
}

// A maximum of 0 leaves no grid to divide by: changes pass unsnapped.
TEST_F(FloatValueButtons, AZeroMaximumWithStepsNeitherDividesNorSnaps) {
    FloatValueButton* b = makeSlider(0, 0);
    b->stepCount.assign(4);
    // The range holds just the two values -1 and 0. The downward drag below ends at the lower one,
    // and one wheel step up leads back to 0.
    ASSERT_EQ(b->minimum.value, -1);
    EXPECT_EQ(b->snapToSteps(-1), -1);
    EXPECT_EQ(b->snapToSteps(2), 2);
    kit.drag(kValueButtonInside, Point(40, 60), 4, 50);
    EXPECT_EQ(b->value.value, -1);
    kit.frame(600);
    EXPECT_TRUE(kit.wheel(kValueButtonInside, 1, 100));
    EXPECT_EQ(b->value.value, 0);
}

TEST_F(FloatValueButtons, DragsFollowTheOrientation) {
    struct Case {
        Orientation orientation;
        Point to;
        int direction;
    };
    // Up and right raise the value, and a drag across the button's own axis leaves it alone, as
    // the last case shows.
    const Case cases[] = {{Orientation::Vertical, {40, 20}, 1},
                          {Orientation::Vertical, {40, 60}, -1},
                          {Orientation::Horizontal, {60, 40}, 1},
                          {Orientation::Horizontal, {20, 40}, -1},
                          {Orientation::Horizontal, {40, 20}, 0}};
    for (const Case& c : cases) {
        FloatValueButton* b = makeSlider(1000, 500);
        b->orientation.assign(c.orientation);
        kit.drag(kValueButtonInside, c.to, 5, 40);
        const int moved = b->value.value - 500;
        // Reduces the change to its sign, -1, 0 or 1, so the test does not depend on how far a
        // drag of a given length moves the value.
        EXPECT_EQ((moved > 0) - (moved < 0), c.direction) << "to " << c.to.x << ", " << c.to.y;
        EXPECT_FALSE(b->isDragging());
        // The next case puts a new button on the same spot, so this one is detached and deleted
        // first.
        b->parent.set(nullptr);
        delete b;
    }
}

TEST_F(FloatValueButtons, AStepwiseDragMovesFromBoundaryToBoundaryInOneEdit) {
    FloatValueButton* b = makeSlider(100, 30);
    b->stepCount.assign(4);
    // Few steps: 20 pixels a step.
    kit.press(kValueButtonInside);
    kit.clock.advance(100);
    // 25 pixels up make one whole step, which takes 30 to the boundary at 50.
    kit.move(Point(40, 15));
    EXPECT_EQ(b->value.value, 50);
    kit.clock.advance(100);
    kit.move(Point(40, 40));
    // The pointer is back where it was pressed, but the value does not return to 30: one step down
    // from 50 leads to 25.
    EXPECT_EQ(b->value.value, 25);
    kit.release(Point(40, 40));
    const auto edits = listener.editsOf(b);
    // A begin, at least one change and an end. Both moves belong to the same edit because the
    // button was not released between them.
    ASSERT_GE(edits.size(), 3u);
    EXPECT_EQ(edits.front().first, 0);
    EXPECT_EQ(edits.back().first, 2);
}

TEST_F(FloatValueButtons, TheResetModifierJumpsToTheDefaultWithoutDragging) {
    FloatValueButton* b = makeSlider(100, 30);
    b->defaultValue.assign(70);
    kit.press(kValueButtonInside, gui::ModCtrl);
    EXPECT_EQ(b->value.value, 70);
    EXPECT_FALSE(b->isDragging());
    kit.clock.advance(40);
    // Would be a drag of 30 units upwards if the press had started one.
    kit.move(Point(40, 10), gui::ModCtrl);
    EXPECT_EQ(b->value.value, 70) << "no drag after the jump";
    kit.release(Point(40, 10));
}

TEST_F(FloatValueButtons, TheWheelStepsOutsideDragsOnly) {
    FloatValueButton* b = makeSlider(100, 30);
    b->stepCount.assign(4);
    EXPECT_TRUE(kit.wheel(kValueButtonInside, 1, 100));
    EXPECT_EQ(b->value.value, 50);
    // Lets the wheel gesture run out before the press, so that the press and the later wheel step
    // do not fall into it.
    kit.frame(600);
    kit.press(kValueButtonInside);
    EXPECT_TRUE(kit.wheel(kValueButtonInside, 1, 100)) << "swallowed";
    EXPECT_EQ(b->value.value, 50);
    kit.release(kValueButtonInside);
    kit.frame(600);
    EXPECT_TRUE(kit.wheel(kValueButtonInside, -1, 100));
    EXPECT_EQ(b->value.value, 25);
}

// The edit a wheel gesture begins is ended by the gesture's end, whether or
// not the pointer rested on the button first; a button under the root's
// origin must hear nothing of it.
TEST_F(FloatValueButtons, AWheelGestureEndsTheEditItBegan) {
    // Shares the listener with the button under test, so any edit sent to the wrong button would
    // show up in the record.
    FloatValueButton* atOrigin = makeButton<FloatValueButton>(0, 0);
    atOrigin->listener = &listener;
    for (const bool hoveredFirst : {false, true}) {
        SCOPED_TRACE(hoveredFirst ? "pointer rested on the button" : "no move before the wheel");
        FloatValueButton* b = makeSlider(100, 30);
        if (hoveredFirst) kit.move(kValueButtonInside);
        EXPECT_TRUE(kit.wheel(kValueButtonInside, 1, 100));
        EXPECT_TRUE(kit.wheel(kValueButtonInside, 1, 100));
        EXPECT_TRUE(b->editing);
        kit.frame(600);
        const auto edits = listener.editsOf(b);
        ASSERT_GE(edits.size(), 2u);
        EXPECT_EQ(edits.front(), std::make_pair(0, 0));
        EXPECT_EQ(edits.back(), std::make_pair(2, 0));
        // Entries other than changes must number exactly two, one begin and one end, which shows
        // that both wheel steps share a single edit.
        EXPECT_EQ(std::count_if(edits.begin(), edits.end(), [](auto e) { return e.first != 1; }), 2);
        EXPECT_FALSE(b->editing);
        EXPECT_TRUE(listener.editsOf(atOrigin).empty());
        // Takes the pointer off the button, which the second pass needs because it tests a wheel
        // step with no earlier hover. The record is emptied for the same fresh start.
        kit.move(Point(200, 200));
        delete b;
        listener.edits.clear();
    }
}

// Records the presses handed to it.
struct Panel : gui::Control {
    explicit Panel(gui::UserInterface* ui) : gui::Control(ui) {}
    void mouseDown(int32_t button, Point p, int32_t flags) override {
        gui::Control::mouseDown(button, p, flags);
        presses.push_back(p);
    }
    std::vector<Point> presses;
};

TEST_F(FloatValueButtons, ASidewaysDragPastFourUnitsGoesToTheParent) {
    // The limit itself does not count as past it: 4 units leave the drag with the button, 5 hand
    // it over.
    for (const float sideways : {4.0f, 5.0f}) {
        auto* panel = kit.place(new Panel(kit.ui.get()), gui::Rect(10, 10, 110, 110));
        auto* b =
            kit.place(new FloatValueButton(kit.ui.get(), kit.animator.get(), style), gui::Rect(10, 20, 50, 40), panel);
        b->maximum.assign(1000);
        b->value.assign(500);
        b->handOverAcross.assign(true);
        // Given in the root. The panel sits at (10, 10), so it must receive the press as (30, 30),
        // the point where the press began and not where the pointer has moved to.
        const Point press(40, 40);
        kit.press(press);
        kit.clock.advance(40);
        kit.move(Point(press.x + sideways, press.y));
        if (sideways > 4.0f) {
            ASSERT_EQ(panel->presses.size(), 1u);
            EXPECT_FLOAT_EQ(panel->presses[0].x, 30) << "the press point in the panel";
            EXPECT_FLOAT_EQ(panel->presses[0].y, 30);
            EXPECT_FALSE(b->isDragging());
        } else {
            EXPECT_TRUE(panel->presses.empty());
            EXPECT_TRUE(b->isDragging());
        }
        kit.release(Point(press.x + sideways, press.y));
        // The pointer moved only across the button's axis, so the value stays the same whether or
        // not the drag was handed over.
        EXPECT_EQ(b->value.value, 500);
        settle();
        delete b;
        delete panel;
    }
}

// Level looks: red normal, green hover, blue pressed, a full-size magenta
// level image; the bar shows where the level image covers the look.
struct LevelButtons : ButtonFixture {
    static constexpr Color kLevel{255, 0, 255, 255};
    LevelButtons() {
        style->setBitmaps(looks.normal, looks.hover, looks.pressed, addSolidBitmap(*kit.ui, 40, 20, kLevel));
    }
    LevelButton* makeLevel(int32_t value) {
        auto* b = makeButton<LevelButton>();
        b->maximum.assign(100);
        b->value.assign(value);
        b->orientation.assign(Orientation::Horizontal);
        return b;
    }
    // The last column of the bar along y = 10, -1 when none.
    int barEnd() {
        drawTree(*kit.ui, target);
        int end = -1;
        // Columns count from the button's left side, root x 20, and root y 40 is its row 10. The
        // full width therefore ends at 39, and a bar of n columns ends at n - 1.
        for (int x = 0; x < 40; ++x)
            if (sameColour(target.readPixel(Point(20.2f + x, 40)), kLevel)) end = x;
        return end;
    }
};

TEST_F(LevelButtons, TheBarRunsFromTheOffsetAndMarginsToTheFullWidth) {
    LevelButton* b = makeLevel(0);
    b->levelOffset.assign(4);
    b->levelMargin.assign(3);
    // Offset and margins take 4 + 2 * 3 = 10 columns, and the value fills its share of the
    // remaining 30. Half gives 25 columns, ending at 24.
    b->plainLevelImage.assign(true);
    EXPECT_EQ(barEnd(), 9) << "4 + 2 x 3 wide at the minimum";
    b->value.assign(50);
    EXPECT_EQ(barEnd(), 24) << "10 + 30 / 2";
    b->value.assign(100);
    EXPECT_EQ(barEnd(), 39);
    EXPECT_TRUE(sameColour(target.readPixel(Point(20.2f, 30.2f)), kLevel));

    b->showLevel.assign(false);
    EXPECT_EQ(barEnd(), -1);
    EXPECT_TRUE(sameColour(target.readPixel(Point(40, 40)), kNormalRed));
}

TEST_F(LevelButtons, HoverAndPressedLooksKeepTheBar) {
    LevelButton* b = makeLevel(50);
    b->plainLevelImage.assign(true);
    kit.move(kValueButtonInside);
    settle();
    EXPECT_EQ(barEnd(), 19);
    // Column 30, to the right of the half-width bar, where the look itself is visible. The same
    // point is used for the press below.
    EXPECT_TRUE(sameColour(target.readPixel(Point(50, 40)), kHoverGreen));
    kit.press(Point(50, 40));
    EXPECT_EQ(barEnd(), 19);
    EXPECT_TRUE(sameColour(target.readPixel(Point(50, 40)), kPressedBlue));
    kit.release(Point(50, 40));
}

TEST_F(LevelButtons, TheCachesFollowTheSizeAndAStyleChange) {
    LevelButton* b = makeLevel(100);
    b->setSize(30, 20);
    EXPECT_EQ(b->normalCache()->logicalRect().width(), 30);
    EXPECT_EQ(barEnd(), 29);
    auto* other = new gui::Button::Style(kit.ui.get());
    // Uses the hover image as the normal look too, so green on an untouched button proves that the
    // new style is drawn and not a cached image of the old one.
    other->setBitmaps(looks.hover, looks.hover, looks.pressed, -1);
    b->setStyle(other);
    EXPECT_EQ(barEnd(), -1) << "the new style has no level image";
    EXPECT_TRUE(sameColour(target.readPixel(Point(40, 40)), kHoverGreen));
}

TEST_F(LevelButtons, AnIdleLevelButtonRunsNoAnimation) {
    makeLevel(40);
    kit.move(kValueButtonInside);
    settle();
    // The pointer enters and then leaves, so the animations of both directions must have ended
    // before the count is taken.
    kit.move(Point(5, 5));
    settle();
    EXPECT_EQ(kit.animator->runningCount(), 0);
}

} // namespace
} // namespace widgettest
