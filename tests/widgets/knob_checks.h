// Checks that knobs of every kind share.
#pragma once

#include <gtest/gtest.h>

#include "gui/bitmap.h"
#include "gui/widgets/value_control.h"
#include "kit_fakes.h"
#include "support/alloc_counter.h"
#include "widget_kit.h"

namespace widgettest {

// A linear drag on the knob around `centre` (root coordinates): once the
// first move and paint have sized every cache, further moves with a repaint
// allocate nothing; after the release nothing runs and idle frames allocate
// nothing either.
inline void expectDragAndIdleAllocateNothing(WidgetKit& kit, gui::Bitmap& target, gui::ValueControl* knob,
                                             gui::Point centre) {
    using gui::Point;
    const int32_t before = knob->value.value;
    kit.move(centre + Point(5, 5));
    for (int i = 0; i < 30; ++i) kit.frame();
    kit.press(centre + Point(5, 5));
    kit.clock.advance(20);
    kit.move(centre + Point(5, 2));
    drawTree(*kit.ui, target);
    {
        testsupport::AllocationScope scope;
        for (int i = 0; i < 5; ++i) {
            kit.clock.advance(20);
            kit.move(centre + Point(5, -1.0f - 3.0f * float(i)));
            drawTree(*kit.ui, target);
        }
        EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_GT(knob->value.value, before);
    kit.release(centre + Point(5, -20));
    for (int i = 0; i < 30; ++i) kit.frame();
    EXPECT_EQ(kit.animator->runningCount(), 0) << "nothing runs while the knob is idle";
    testsupport::AllocationScope idle;
    for (int i = 0; i < 10; ++i) kit.frame();
    drawTree(*kit.ui, target);
    EXPECT_EQ(idle.count(), 0u);
}

} // namespace widgettest
