// Presses that belong to the display rather than the sketch, the click that
// creates the previewed band (Alt: as a dynamic range) and the double click
// that drags it, the wheel while sketching, the pointer flags that refresh
// the active-window check, and the start hint after fast moves.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sketch_controller_fixture.h"

using sketchtest::kFree;
using sketchtest::RecordingAdapter;
using sketchtest::SketchFixture;
using Curve = EQController::Curve;

namespace {

// Recomputes the handle before reading it, so the point matches the band's present values and a
// press or hover lands where the band now is.
gui::Point handleOf(SketchFixture& f, int32_t b) {
    f.band(b).updateHandlePosition();
    return f.band(b).handle;
}

} // namespace

TEST(SketchPress, PressesThatNeverStartAStroke) {
    struct Case {
        std::string name;
        // Whether the sketch button is switched on before the press. With it on, the case shows
        // that Ctrl or a current band wins even over the button.
        bool button;
        int32_t flags;
        // Set up the display; returns the press point.
        gui::Point (*setUp)(SketchFixture&);
    };
    const Case cases[] = {
        {"ctrl on an empty display", false, gui::ModCtrl, [](SketchFixture&) { return kFree; }},
        {"ctrl with the button on", true, gui::ModCtrl, [](SketchFixture&) { return kFree; }},
        {"a band is current", true, 0,
         [](SketchFixture& f) {
             f.useBand(3, 200.0f, 4.0f);
             f.c().currentBand.assign(3);
             return kFree;
         }},
        {"on the result curve", false, 0, [](SketchFixture& f) { return gui::Point(450.0f, f.zeroRow() + 3.0f); }},
        {"near a band handle", false, 0,
         [](SketchFixture& f) {
             f.useBand(3, 1000.0f, 6.0f);
             const gui::Point h = handleOf(f, 3);
             // Ten pixels to the side, so the case covers the surroundings of the handle and not
             // only its centre.
             return gui::Point(h.x + 10.0f, h.y);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SketchFixture f;
        const gui::Point at = k.setUp(f);
        // Counted after the set-up, so it is 1 where the case made band 3 used. There the later
        // comparison shows that the band survived the drag.
        const int32_t used = f.usedBands();
        f.hover(kFree);
        if (k.button) f.c().button->on.assign(true);
        f.hover(at);
        f.press(at, k.flags);
        // The first move already goes 12 px sideways, past the few pixels that still count as a
        // click, so a press taken by the sketch would be running by the second check.
        for (int32_t i = 1; i <= 5; ++i) f.move({at.x + 12.0f * float(i), at.y - 4.0f * float(i)}, k.flags);
        EXPECT_NE(f.mode(), EQSketchController::SketchRunning);
        EXPECT_EQ(f.c().context->changeGroupDepth, 0);
        // The stroke would have removed the bands first.
        EXPECT_GE(f.usedBands(), used);
        f.release({at.x + 60.0f, at.y - 20.0f}, k.flags);
        EXPECT_TRUE(f.adapter.balanced());
    }
}

TEST(SketchPress, AltClickCreatesADynamicBandAndADoubleClickDragsIt) {
    SketchFixture f;
    f.hover(kFree);
    ASSERT_EQ(f.mode(), EQSketchController::SketchArmed);
    ASSERT_TRUE(f.c().engine.newBandPending);
    // Read before the click, which uses up the pending band. It must be well away from 0, or gain
    // and dynamic range could not be told apart below: a pending 6 dB has to become gain 0 and
    // range 6.
    const float pendingGain = f.c().engine.pendingSettings.gain;
    ASSERT_GT(pendingGain, 3.0f);

    f.click(kFree, gui::ModAlt);
    ASSERT_EQ(f.usedBands(), 1);
    const Curve* created = f.c().lastUsedBand();
    ASSERT_NE(created, nullptr);
    const int32_t b = created->bandIndex;
    EXPECT_EQ(f.band(b).copies[Curve::GainSlot], 0.0f);
    EXPECT_NEAR(f.band(b).copies[Curve::DynamicRangeSlot], pendingGain, 1e-4f);
    EXPECT_TRUE(f.c().bandCreatedByClick);

    // The double click's second press drags the new band instead of making another.
    const float frequency = f.band(b).copies[Curve::FrequencySlot];
    f.press(kFree, gui::ModDoubleClick);
    EXPECT_EQ(f.usedBands(), 1);
    EXPECT_EQ(f.c().currentBand.value, b);
    // The press uses the flag up, so one click allows one such drag.
    EXPECT_FALSE(f.c().bandCreatedByClick);
    f.move({kFree.x + 60.0f, kFree.y});
    // The slot holds log2 of the frequency in Hz, so 0.5 is half an octave: a band at 1000 Hz has
    // to pass about 1414 Hz.
    EXPECT_GT(f.band(b).copies[Curve::FrequencySlot], frequency + 0.5f);
    f.release({kFree.x + 60.0f, kFree.y});
    EXPECT_EQ(f.usedBands(), 1);
    EXPECT_TRUE(f.adapter.balanced());
}

TEST(SketchPress, ADoubleClickWithoutAClickCreatedBandIsTheDisplays) {
    // The display's own double click on empty space creates a band there.
    SketchFixture f;
    f.hover(kFree);
    f.c().bandCreatedByClick = false;
    f.press(kFree, gui::ModDoubleClick);
    EXPECT_EQ(f.mode(), EQSketchController::SketchOff);
    EXPECT_EQ(f.usedBands(), 1);
    f.release(kFree);
}

TEST(SketchPress, AHostSwallowsTheCompactDisplaysDoubleClick) {
    SketchFixture f(EQSketchController::CompactDisplay);
    f.hover(kFree);
    f.c().swallowDoubleClick = true;
    // Set by hand, as no click comes first. Swallowing the press must still clear it, while
    // swallowDoubleClick is a lasting setting and stays.
    f.c().bandCreatedByClick = true;
    f.press(kFree, gui::ModDoubleClick);
    EXPECT_EQ(f.usedBands(), 0);
    EXPECT_FALSE(f.c().bandCreatedByClick);
    EXPECT_TRUE(f.c().swallowDoubleClick);
    f.release(kFree);
}

TEST(SketchPress, TheWheelDoesNothingWhileTheButtonIsOnOrAStrokeRuns) {
    SketchFixture f;
    f.useBand(0, 1000.0f, 3.0f);
    const gui::Point h = handleOf(f, 0);
    const float q = f.band(0).copies[Curve::QSlot];

    f.c().button->on.assign(true);
    f.hover(h);
    ASSERT_EQ(f.mode(), EQSketchController::SketchArmed);
    // True means the wheel was consumed, even though no value changes.
    EXPECT_TRUE(f.wheel(h, 1.0f, 50));
    // Gives a delayed edit time to show up before the band and the host's log are checked.
    f.advance(600);
    EXPECT_EQ(f.band(0).copies[Curve::QSlot], q);
    EXPECT_TRUE(f.adapter.gestures.empty());

    f.strokeTo({200.0f, 90.0f}, {400.0f, 95.0f}, 20);
    ASSERT_EQ(f.mode(), EQSketchController::SketchRunning);
    // The stroke has sent gestures of its own, so the wheel is judged by the count staying the
    // same, not by an empty log.
    const std::size_t sent = f.adapter.gestures.size();
    EXPECT_TRUE(f.wheel({400.0f, 95.0f}, 1.0f, 50));
    EXPECT_EQ(f.adapter.gestures.size(), sent);
    f.release({400.0f, 95.0f});

    // Off again, the same wheel edits the band under the pointer.
    f.useBand(0, 1000.0f, 3.0f);
    f.hover(handleOf(f, 0));
    ASSERT_FALSE(f.c().buttonOn());
    f.wheel(handleOf(f, 0), 1.0f, 50);
    EXPECT_NE(f.band(0).copies[Curve::QSlot], q);
}

TEST(SketchPress, OnlyPlainMovesRefreshTheActiveWindowCheck) {
    SketchFixture f;
    // Either flag alone is enough to prevent the refresh, while Shift does not count as one of
    // them.
    const struct {
        int32_t flags;
        bool refreshed;
    } cases[] = {
        {gui::ModHoverUpdate, false},
        {gui::ModLeftButton, false},
        {gui::ModHoverUpdate | gui::ModLeftButton, false},
        {gui::ModShift, true},
        {0, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.flags);
        // Cleared for each case, so a true afterwards can only come from this move.
        f.c().pointerAllowed = false;
        f.c().mouseMoved(kFree, k.flags);
        EXPECT_EQ(f.c().pointerAllowed, k.refreshed);
    }
    // Not allowed, Auto-EQ Sketch does not arm.
    f.c().leftButtonDown = false;
    // The last case left it true.
    f.c().pointerAllowed = false;
    EXPECT_FALSE(f.c().isAutoSketchActive());
}

TEST(SketchPress, FastMovesHideTheStartHintUntil100MsAfterTheLast) {
    SketchFixture f;
    f.hover(kFree); // a jump from the corner: fast
    EXPECT_FALSE(f.c().showStartHint);
    f.advance(100);
    ASSERT_TRUE(f.c().showStartHint);
    f.hover({kFree.x + 6.0f, kFree.y + 8.0f}); // exactly 10 px: not fast
    EXPECT_TRUE(f.c().showStartHint);

    // From the previous point this is 14 px across and 8 px up, about 16 px, so it is fast.
    f.hover({kFree.x + 20.0f, kFree.y});
    EXPECT_FALSE(f.c().showStartHint);
    f.advance(90);
    f.hover({kFree.x + 40.0f, kFree.y});
    // Now 180 ms after the first fast move but only 90 ms after the second.
    f.advance(90);
    EXPECT_FALSE(f.c().showStartHint) << "the second fast move restarted the wait";
    // A slow move of 5 px does not restart the wait: 12 ms more makes 102 ms since the last fast
    // one, and the hint returns.
    f.hover({kFree.x + 45.0f, kFree.y});
    f.advance(12);
    EXPECT_TRUE(f.c().showStartHint);
}
