/*
 * Checks that a ToggleButton's `on` and `value` follow each other, whether a click or an
 * assignment changes them, and that only the click reports an edit. Buttons come from the shared
 * fixture, and kit.click drives them at a point inside.
 */
#include <gtest/gtest.h>

#include "button_fixture.h"
#include "gui/widgets/toggle_button.h"

namespace widgettest {
namespace {

using gui::ToggleButton;

constexpr gui::Point kToggleInside{40, 40};

using ToggleButtonTest = ButtonFixture;

// Clicks from the start state, then a value set from outside.
TEST_F(ToggleButtonTest, OnStateAndValueMirrorEachOther) {
    struct Case {
        int32_t onValue;
        bool onAtStart;
        int32_t afterFirstClick;
        int32_t afterSecondClick;
        int32_t outside;
        bool onAfterOutside;
    };
    const Case cases[] = {
        {1, false, 1, 0, 1, true},
        {0, true, 1, 0, 1, false}, // inverted: on at 0
        {3, false, 1, 0, 1, true}, // on above 0; on jumps to 3, held at the maximum 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.onValue);
        auto* b = makeButton<ToggleButton>();
        // The value is still 0 here, so `on` is worked out again at once: with an `onValue` of 0
        // the button is on before any click.
        b->onValue.assign(c.onValue);
        EXPECT_TRUE(b->toggleOnClick.value);
        EXPECT_EQ(b->maximum.value, 1);
        EXPECT_EQ(b->on.value, c.onAtStart);
        kit.click(kToggleInside);
        EXPECT_EQ(b->value.value, c.afterFirstClick);
        EXPECT_EQ(b->on.value, !c.onAtStart);
        kit.click(kToggleInside);
        EXPECT_EQ(b->value.value, c.afterSecondClick);
        EXPECT_EQ(b->on.value, c.onAtStart);
        b->value.assign(c.outside);
        EXPECT_EQ(b->on.value, c.onAfterOutside);
        // The next case is clicked at the same point, so this button must be gone by then.
        delete b;
    }
}

TEST_F(ToggleButtonTest, AClickJumpsInsideItsEdit) {
    auto* b = makeButton<ToggleButton>();
    RecordingListener listener;
    b->listener = &listener;
    // Puts the button's own events into the same log as the listener's edits, which lets the test
    // check their order.
    listener.watch(b);
    kit.click(kToggleInside);
    EXPECT_EQ(listener.editsOf(b), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(listener.log,
              (std::vector<std::string>{"edit 0 0", "editBegan", "edit 1 0", "valueChanged", "edit 2 0", "editEnded"}));

    // A value from outside only updates the state: no edit.
    listener.edits.clear();
    b->value.assign(0);
    EXPECT_FALSE(b->on.value);
    EXPECT_TRUE(listener.edits.empty());
}

} // namespace
} // namespace widgettest
