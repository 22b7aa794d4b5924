/*
 * Drives Switch with the pointer, the wheel and direct property changes, then checks its value,
 * its handle position, the edits it reports and its pixels. Input goes in through the kit at
 * points given by switchAt, the switch turns them into values, and `listener` records the edits. A
 * small range gives a stepped switch whose value grows downwards on a vertical track; makeSlider's
 * 0..200 gives a continuous one that grows upwards. Drags depend on time, so tests advance
 * kit.clock before a move, and they call settle() before checking anything that is animated.
 */
#include <gtest/gtest.h>

#include "base/files.h"
#include "button_fixture.h"
#include "gui/bitmap.h"
#include "gui/png_writer.h"
#include "gui/widgets/switch.h"
#include "kit_fakes.h"
#include "support/alloc_counter.h"
#include "widget_kit.h"

namespace widgettest {
namespace {

using gui::Bitmap;
using gui::Color;
using gui::Point;
using gui::Rect;
using gui::Switch;

constexpr Color kTrackGrey{128, 128, 128, 255};
constexpr Color kHandleWhite{255, 255, 255, 255};
constexpr Color kHandleHoverCyan{0, 255, 255, 255};
constexpr Color kFillOrange{255, 128, 0, 255};

// Switches sit at (10, 10) in the root.
constexpr Point kSwitchOrigin{10, 10};
// Turns a point inside the switch into a root point: switchAt(10, 35) is (20, 45). It holds only
// while the switch stays at the origin; tests that move one to x 50 give root points directly.
Point switchAt(float x, float y) { return Point(kSwitchOrigin.x + x, kSwitchOrigin.y + y); }

// A style with a grey track, a white 20 x 10 handle and a cyan hover handle.
// The button fixture brings the kit, the target and its helpers.
struct SwitchFixture : ButtonFixture {
    SwitchFixture() {
        // The bitmaps are set before any switch exists, because a new switch takes its size and
        // orientation from the style's track and handle.
        switchStyle = new Switch::Style(kit.ui.get());
        setSolid(switchStyle->track, 20, 60, kTrackGrey);
        setSolid(switchStyle->handle, 20, 10, kHandleWhite);
        setSolid(switchStyle->handleHover, 20, 10, kHandleHoverCyan);
    }

    // The slot is taken by reference so that the style itself gets the new bitmap. The old one is
    // deleted, so no pointer to it may be used afterwards; a slot that is still null works too,
    // since deleting null does nothing.
    void setSolid(Bitmap*& slot, float w, float h, Color c) {
        delete slot;
        slot = new Bitmap(&kit.ui->deviceBacking);
        slot->setLogicalSize(w, h);
        slot->clear();
        slot->fillRect(Rect(0, 0, w, h), c);
    }

    // Auto-size is left on, so assigning the maximum also sets the length: a vertical switch over
    // 0..1 is 60 high. Tests that need a 60-pixel track set the size to 20 x 70 afterwards.
    Switch* makeSwitch(int32_t maximum = 1) {
        auto* s = new Switch(kit.ui.get(), kit.animator.get(), switchStyle);
        s->setPosition(kSwitchOrigin);
        s->parent.set(kit.root);
        s->maximum.assign(maximum);
        s->listener = &listener;
        return s;
    }

    // A continuous vertical slider 20 x 70 (a 60-pixel track) over 0..200.
    Switch* makeSlider() {
        Switch* s = makeSwitch(200);
        // Auto-size goes off before the size is set, so later changes to the range or the margins
        // leave the 70 pixels alone.
        s->autoSize.assign(false);
        s->setSize(20, 70);
        return s;
    }

    Switch::Style* switchStyle;
    RecordingListener listener;
};

TEST_F(SwitchFixture, ANewSwitchIsATwoPositionSwitchShapedByItsTrack) {
    Switch* s = makeSwitch();
    EXPECT_EQ(s->minimum.value, 0);
    EXPECT_EQ(s->maximum.value, 1);
    EXPECT_TRUE(s->isStepped());
    EXPECT_TRUE(s->isVertical());
    EXPECT_EQ(s->width.get(), 20);
    EXPECT_EQ(s->height.get(), 60) << "40 between the ends, two handles of 10";
    // The track length is the way the handle can travel: a height of 60 less the handle's 10.
    EXPECT_EQ(s->trackLength(), 50);
    EXPECT_EQ(s->hoverValue(), -1);
    EXPECT_FALSE(s->dragHelper().acceleration.value);
    kit.press(switchAt(10, 5));
    EXPECT_TRUE(s->dragHelper().snap.value);
    kit.release(switchAt(10, 5));

    // The style is shared, so a switch made from now on sees this track, which is wider than tall
    // and makes it horizontal.
    setSolid(switchStyle->track, 60, 20, kTrackGrey);
    EXPECT_FALSE(makeSwitch()->isVertical());
}

TEST_F(SwitchFixture, AutoSizeFitsTheRangeAndTheMargins) {
    setSolid(switchStyle->track, 40, 20, kTrackGrey);
    setSolid(switchStyle->handle, 10, 20, kHandleWhite);
    Switch* s = makeSwitch(2);
    // The gap between two positions is the track less two handles, 40 - 2 x 10 = 20. Margins add
    // to the width but not to the travel: 75 - 3 - 2 - 10 = 60.
    EXPECT_EQ(s->width.get(), 70) << "2 x 20 + 3 x 10";
    s->startMargin.assign(3);
    s->endMargin.assign(2);
    EXPECT_EQ(s->width.get(), 75);
    EXPECT_EQ(s->trackLength(), 60);
    EXPECT_EQ(s->left.get(), kSwitchOrigin.x) << "the left edge stays";
    s->autoSize.assign(false);
    // With auto-size on, five positions would need 4 x 20 + 5 x 10 + 5 = 135 pixels.
    s->maximum.assign(4);
    EXPECT_EQ(s->width.get(), 75);
}

TEST_F(SwitchFixture, TheHandleSitsAtTheValueWithTheMinimumAtTheTopOrTheBottom) {
    Switch* stepped = makeSwitch(2);
    stepped->setSize(20, 70); // a 60-pixel track
    struct Case {
        int32_t value;
        float top;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 30}, Case{2, 60}}) {
        stepped->value.assign(c.value);
        EXPECT_EQ(stepped->handlePosition().y, c.top) << "stepped at " << c.value;
    }
    Switch* slider = makeSlider();
    // The slider counts from the bottom: value 50 is a quarter of 200, so the handle is 15 of 60
    // pixels up, at 45. The loop ends at the maximum, which is why the margin check below expects
    // the handle right after the margin.
    for (const Case& c : {Case{0, 60}, Case{50, 45}, Case{200, 0}}) {
        slider->value.assign(c.value);
        EXPECT_EQ(slider->handlePosition().y, c.top) << "slider at " << c.value;
    }
    slider->startMargin.assign(4);
    EXPECT_EQ(slider->handlePosition().y, 4) << "after the start margin";
}

TEST_F(SwitchFixture, DraggingTowardsLargerValues) {
    // Stepped: down increases; a 60-pixel track over two steps is 30 a step.
    Switch* stepped = makeSwitch(2);
    stepped->setSize(20, 70);
    kit.press(switchAt(10, 5));
    EXPECT_TRUE(stepped->isDragging());
    kit.clock.advance(500);
    kit.move(switchAt(10, 35));
    EXPECT_EQ(stepped->value.value, 1);
    kit.clock.advance(500);
    kit.move(switchAt(10, 5));
    EXPECT_EQ(stepped->value.value, 0);
    kit.release(switchAt(10, 5));
    EXPECT_FALSE(stepped->isDragging());
    // Both switches sit at the same origin, so this one must leave the tree before the slider can
    // get the pointer. Its animations are settled before it is deleted.
    stepped->parent.set(nullptr);
    settle();
    delete stepped;

    // Continuous: up increases, 200 steps over 60 pixels from the handle.
    Switch* slider = makeSlider();
    kit.press(switchAt(10, 65));
    kit.clock.advance(500);
    // From 65 to 50 is 15 pixels up, and 15 x 200 / 60 is 50. Going back to 56 leaves 9 pixels,
    // which is 30.
    kit.move(switchAt(10, 50));
    EXPECT_EQ(slider->value.value, 50);
    kit.clock.advance(500);
    kit.move(switchAt(10, 56));
    EXPECT_EQ(slider->value.value, 30);
    kit.release(switchAt(10, 56));
    const auto edits = listener.editsOf(slider);
    ASSERT_FALSE(edits.empty());
    // The first number of an edit is its stage: 0 when it begins, 1 for a change and 2 when it
    // ends.
    EXPECT_EQ(edits.front().first, 0);
    EXPECT_EQ(edits.back().first, 2);
}

TEST_F(SwitchFixture, AClickOnTheTrackJumpsToTheNearestStepAndOnTheHandleOnlyDrags) {
    Switch* s = makeSwitch(2);
    s->setSize(20, 70);
    // Half the handle off the pointer: y 25 is 20 along a 60-pixel track.
    kit.click(switchAt(10, 25));
    // 20 of 30 pixels to the next step is nearer to 1 than to 0.
    EXPECT_EQ(s->value.value, 1);
    EXPECT_EQ(listener.editsOf(s), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 1}, {2, 0}}));
    // 69 less half the handle is 64, past the end of the 60-pixel track, so the value stops at the
    // maximum. The click at 0.5 goes below zero in the same way and gives the minimum.
    kit.click(switchAt(10, 69));
    EXPECT_EQ(s->value.value, 2);
    kit.click(switchAt(10, 65)); // on the handle
    EXPECT_EQ(s->value.value, 2);
    kit.click(switchAt(10, 0.5f));
    EXPECT_EQ(s->value.value, 0);
}

TEST_F(SwitchFixture, TheResetModifierJumpsOnlyOnAContinuousSwitch) {
    Switch* slider = makeSlider();
    slider->defaultValue.assign(120);
    // The handle is at the bottom, so this press is on the track. By position, y 20 would stand
    // for 150; the 120 shows that the default value was used.
    kit.press(switchAt(10, 20), gui::ModCtrl);
    EXPECT_EQ(slider->value.value, 120);
    EXPECT_FALSE(slider->isDragging());
    kit.release(switchAt(10, 20), gui::ModCtrl);

    Switch* stepped = makeSwitch(2);
    stepped->setLeft(50);
    stepped->setSize(20, 70);
    stepped->defaultValue.assign(2);
    kit.press(Point(60, 15), gui::ModCtrl); // on the handle
    // The default is 2, so a value of 0 together with a running drag shows that the modifier was
    // ignored.
    EXPECT_EQ(stepped->value.value, 0);
    EXPECT_TRUE(stepped->isDragging());
    kit.release(Point(60, 15), gui::ModCtrl);
}

TEST_F(SwitchFixture, APressOnTheTrackDragsWithAccelerationUntilTheRelease) {
    Switch* slider = makeSlider();
    kit.press(switchAt(10, 10)); // the track, away from the handle at the bottom
    EXPECT_TRUE(slider->isDragging());
    EXPECT_TRUE(slider->dragHelper().acceleration.value);
    kit.release(switchAt(10, 10));
    EXPECT_FALSE(slider->dragHelper().acceleration.value);

    slider->dragHelper().acceleration.assign(true);
    kit.press(switchAt(10, 65)); // the handle
    EXPECT_TRUE(slider->dragHelper().acceleration.value) << "kept as it was";
    kit.release(switchAt(10, 65));
    slider->dragHelper().acceleration.assign(false);
    // The handle is still under y 65, because a press on a slider's track starts a drag without
    // moving the value. Had the value jumped, this press would hit the track and turn the
    // acceleration on.
    kit.press(switchAt(10, 65));
    EXPECT_FALSE(slider->dragHelper().acceleration.value);
    kit.release(switchAt(10, 65));
}

TEST_F(SwitchFixture, TheHoverValueFollowsThePointerAndLeavingFiresOnce) {
    Switch* s = makeSwitch(2);
    s->setSize(20, 70);
    int fired = 0;
    s->hoverValueChanged.addHandler(new NotifyEvent::HandlerImplFunc([&fired](void*) { ++fired; }));
    kit.move(switchAt(10, 25));
    EXPECT_EQ(s->hoverValue(), 1);
    EXPECT_EQ(fired, 1);
    kit.move(switchAt(10, 26));
    EXPECT_EQ(fired, 1) << "same value, no event";
    kit.move(switchAt(10, 68));
    EXPECT_EQ(s->hoverValue(), 2);
    kit.move(Point(200, 200));
    // Without a hover the value is one below the minimum, 0 - 1, which no position can have.
    // Leaving is the third event, after the changes to 1 and to 2.
    EXPECT_EQ(s->hoverValue(), -1);
    EXPECT_EQ(fired, 3);
}

TEST_F(SwitchFixture, TheWheelStepsAlongTheAxisAndAStepSwitchCountsFromTheTop) {
    Switch* s = makeSwitch(2);
    EXPECT_TRUE(kit.wheel(switchAt(10, 20), -1, 100));
    EXPECT_EQ(s->value.value, 1) << "wheel down moves a stepped switch down the track";
    kit.frame(600);
    Switch* slider = makeSlider();
    slider->setLeft(50);
    EXPECT_TRUE(kit.wheel(Point(60, 20), 1, 100));
    EXPECT_GT(slider->value.value, 0) << "wheel up moves a slider up";
    const int32_t before = slider->value.value;
    kit.press(Point(60, 20));
    kit.frame(600);
    // The switch still takes the wheel event, so the call returns true, but the value stays. The
    // press on the track did not move it either, so `before` remains valid.
    EXPECT_TRUE(kit.wheel(Point(60, 20), 1, 100));
    EXPECT_EQ(slider->value.value, before) << "nothing during a drag";
    kit.release(Point(60, 20));
}

// A 5-pixel switch with a 10-pixel handle has no track to speak of.
TEST_F(SwitchFixture, ATrackShorterThanItsHandleNeitherDividesNorMoves) {
    Switch* s = makeSwitch(4);
    s->autoSize.assign(false);
    s->setSize(4, 5);
    ASSERT_TRUE(s->isVertical());
    // 5 pixels less the handle's 10. Anything that divides by this length or clamps to it has to
    // deal with a negative number.
    EXPECT_EQ(s->trackLength(), -5);
    kit.move(switchAt(2, 2));
    EXPECT_EQ(s->hoverValue(), -1) << "minimum - 1";
    kit.click(switchAt(2, 4));
    EXPECT_EQ(s->value.value, 0);
    kit.press(switchAt(2, 2)); // the handle
    EXPECT_TRUE(s->isDragging());
    kit.clock.advance(500);
    kit.move(switchAt(2, 4));
    kit.move(switchAt(2, 60));
    kit.release(switchAt(2, 60));
    EXPECT_EQ(s->value.value, 0) << "no steps";
    // The pointer cannot change the value here, but an assignment still can; the handle then stays
    // at 0 instead of moving by the negative length.
    s->value.assign(4);
    EXPECT_EQ(s->handlePosition().y, 0);
    // The colour is ignored; the call is here to run a paint with the negative track length.
    pixel(switchAt(2, 2));
}

TEST_F(SwitchFixture, PaintsTrackFillAndHandleWithTheFillOnOneSide) {
    setSolid(switchStyle->fill, 20, 60, kFillOrange);
    Switch* s = makeSwitch(2);
    s->setSize(20, 70);
    s->value.assign(1); // handle 30..40, centre 35
    EXPECT_TRUE(sameColour(pixel(switchAt(10, 35)), kHandleWhite));
    // The fill ends at the handle's centre, y 35, so y 20 and y 50 lie on opposite sides of it and
    // clear of the handle.
    EXPECT_TRUE(sameColour(pixel(switchAt(10, 20)), kFillOrange)) << "above the centre by default";
    EXPECT_TRUE(sameColour(pixel(switchAt(10, 50)), kTrackGrey));
    s->direction.assign(gui::Direction::TopToBottom);
    EXPECT_TRUE(sameColour(pixel(switchAt(10, 20)), kTrackGrey));
    EXPECT_TRUE(sameColour(pixel(switchAt(10, 50)), kFillOrange));
    EXPECT_TRUE(sameColour(pixel(Point(5, 5)), Color{0, 0, 0, 0})) << "the clip is restored";

    kit.move(switchAt(10, 35));
    // The pointer only starts the change between the two handle images, so the colour is read once
    // the animation has ended.
    settle();
    EXPECT_TRUE(sameColour(pixel(switchAt(10, 35)), kHandleHoverCyan));
    kit.move(Point(200, 200));
    settle();
    EXPECT_TRUE(sameColour(pixel(switchAt(10, 35)), kHandleWhite));
}

TEST_F(SwitchFixture, ASlowSteppedDragGlidesTheHandle) {
    Switch* s = makeSwitch(2);
    s->setSize(20, 70);
    kit.press(switchAt(10, 5));
    kit.clock.advance(1000); // 0.03 pixels a millisecond
    kit.move(switchAt(10, 35));
    // The value changes at once and only the handle's drawn position lags behind, so both are
    // checked before and after settle().
    ASSERT_EQ(s->value.value, 1);
    EXPECT_LT(s->handlePosition().y, 30) << "on its way";
    settle();
    EXPECT_EQ(s->handlePosition().y, 30);
    kit.release(switchAt(10, 35));
    s->value.assign(2);
    EXPECT_EQ(s->handlePosition().y, 60) << "outside drags it moves at once";
}

TEST_F(SwitchFixture, ADragFrameOfASliderAllocatesNothingAndAnIdleSwitchRunsNothing) {
    Switch* slider = makeSlider();
    slider->listener = nullptr; // the recording listener stores every edit
    kit.move(switchAt(10, 65));
    settle();
    EXPECT_EQ(kit.animator->runningCount(), 0);
    kit.press(switchAt(10, 65));
    kit.clock.advance(100);
    kit.move(switchAt(10, 60));
    // A full move and paint before counting lets one-time allocations happen outside the measured
    // frame.
    pixel(switchAt(1, 1));
    testsupport::AllocationScope scope;
    kit.clock.advance(16);
    kit.move(switchAt(10, 55));
    // Calls drawTree directly, so that only the move and the paint are counted and not the reading
    // of a pixel.
    drawTree(*kit.ui, target);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_GT(slider->value.value, 0);
    kit.release(switchAt(10, 55));

    // A stepped switch: frames between positions allocate nothing either.
    Switch* stepped = makeSwitch(2);
    stepped->listener = nullptr;
    stepped->setLeft(50);
    stepped->setSize(20, 70);
    kit.press(Point(60, 15));
    kit.clock.advance(100);
    kit.move(Point(60, 18));
    pixel(switchAt(1, 1));
    testsupport::AllocationScope between;
    kit.clock.advance(16);
    // Six pixels in all from the press at y 15, well short of half the 30-pixel step, so the value
    // stays 0 while the handle is between positions.
    kit.move(Point(60, 21));
    drawTree(*kit.ui, target);
    EXPECT_EQ(between.count(), 0u);
    EXPECT_EQ(stepped->value.value, 0);
    kit.release(Point(60, 21));
}

TEST_F(SwitchFixture, AStyleLoadsItsBitmapsByNameAndCopiesTinted) {
    // Static, so the bytes handed to registerResource by pointer outlive the test. The picture is
    // 12 x 8 opaque white pixels of four bytes each.
    static const std::string png = [] {
        std::vector<uint8_t> px;
        for (int i = 0; i < 12 * 8; ++i) px.insert(px.end(), {255, 255, 255, 255});
        return pngwriter::image(px, 12, 8, true);
    }();
    registerResource("switch_handle_12x8.png", png.data(), png.size());
    auto* loaded = new Switch::Style(kit.ui.get());
    loaded->loadBitmaps("", "", "switch_handle_12x8.png", "switch_handle_12x8.png");
    EXPECT_EQ(loaded->handle->logicalRect(), Rect(0, 0, 12, 8));
    EXPECT_EQ(loaded->handleHover->logicalRect(), Rect(0, 0, 12, 8));
    EXPECT_FALSE(gui::hasPixels(loaded->track)) << "an empty name leaves the track empty";
    EXPECT_EQ(loaded->trackHover, nullptr) << "made only for a name";

    // The fill recoloured from orange to blue; everything else copied.
    setSolid(switchStyle->fill, 20, 60, kFillOrange);
    auto* tinted = new Switch::Style(kit.ui.get());
    tinted->copyTinted(*switchStyle, Color{0, 0, 255, 255}, kFillOrange);
    ASSERT_NE(tinted->fill, nullptr);
    // The copy needs bitmaps of its own, since replacing a bitmap in one style deletes the old
    // one.
    ASSERT_NE(tinted->fill, switchStyle->fill);
    EXPECT_TRUE(sameColour(tinted->fill->readPixel(Point(5, 5)), Color{0, 0, 255, 255}, 1));
    EXPECT_TRUE(sameColour(tinted->track->readPixel(Point(5, 5)), kTrackGrey));
    EXPECT_TRUE(sameColour(tinted->handleHover->readPixel(Point(5, 5)), kHandleHoverCyan));
    EXPECT_EQ(tinted->track->logicalRect(), Rect(0, 0, 20, 60));
    // Slots that are null in the source stay null in the copy.
    EXPECT_EQ(tinted->trackHover, nullptr);
    EXPECT_EQ(tinted->fillHover, nullptr);
}

} // namespace
} // namespace widgettest
