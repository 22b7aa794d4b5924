// Pointer editing on the EQ display, driven through the root's dispatch:
// hit test, hover, selection by click, Shift, Ctrl and rubber band, group
// drags with the axis lock, Alt-click cycling and the wheel. Every edit is
// checked through the host's gestures and the undo steps it leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "controller_fixture.h"
#include "eq-display/controller/band_value_display.h"
#include "eq-display/controller/eq_controller.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/control.h"
#include "plugin-ui/abstract_midi_learn_controller.h"
#include "support/alloc_counter.h"
#include "widgets/kit_fakes.h"

using eqcontrollertest::ControllerFixture;
using eqcontrollertest::EventCounter;
using eqcontrollertest::RecordingAdapter;
using Curve = EQController::Curve;

namespace {

constexpr int32_t kShift = gui::ModShift;
constexpr int32_t kAlt = gui::ModAlt;
constexpr int32_t kCtrl = gui::ModCtrl;

// The helpers below read the controller's state directly, while the presses, moves, clicks and
// wheel steps come from the inherited kit. Tests measure a drag from a handle point saved before
// the press, since the handle itself moves with the band.
class Pointer : public ControllerFixture {
public:
    explicit Pointer(float width = 600.0f, float height = 300.0f) : ControllerFixture(width, height) {}

    EQController& c() { return *controller; }
    // Recomputes the handle before returning it, so the point is right even when nothing was
    // painted since the last edit. Call it again after a drag or a change of gain, because a saved
    // point does not follow the band.
    gui::Point handle(int32_t b) {
        band(b).updateHandlePosition();
        return band(b).handle;
    }
    gui::Point offset(gui::Point p, float dx, float dy) { return gui::Point(p.x + dx, p.y + dy); }
    // Collects in the order of the controller's band list, which is why the expected vectors in
    // the tests are written in ascending order.
    std::vector<int32_t> selected() {
        std::vector<int32_t> out;
        for (Curve* b : controller->bands)
            if (b->selected.value) out.push_back(b->bandIndex);
        return out;
    }
    // Only adds to the selection: bands that were selected before stay selected. The current band
    // is set as given and is not checked against the list.
    void select(std::initializer_list<int32_t> list, int32_t current) {
        controller->currentBand.assign(current);
        for (int32_t b : list) band(b).selected.assign(true);
    }
    // The host's kinds of gesture for one parameter, in order.
    std::vector<RecordingAdapter::Kind> kinds(const AbstractPluginParameter& p) {
        std::vector<RecordingAdapter::Kind> out;
        for (const RecordingAdapter::Gesture& g : adapter.of(p.index)) out.push_back(g.kind);
        return out;
    }
    // Counting the Begins of a parameter shows whether several moves or wheel steps were joined
    // into one gesture, which the number of Sets cannot tell.
    int32_t count(const AbstractPluginParameter& p, RecordingAdapter::Kind k) {
        int32_t n = 0;
        for (const RecordingAdapter::Gesture& g : adapter.of(p.index)) n += g.kind == k ? 1 : 0;
        return n;
    }
    // The unsnapped column of a band's frequency.
    float bandX(int32_t b) { return controller->xForFrequency(copy(b, Curve::FrequencySlot)); }
    // The value as the curve holds it, not the plug-in's own parameter value. For the frequency
    // slot this is log2 of the frequency in Hz, the same unit that frequencyForX returns and
    // xForFrequency takes.
    float copy(int32_t b, int32_t slot) { return band(b).copies[std::size_t(slot)]; }
    // The last value sent to the host for a parameter.
    float lastSet(const AbstractPluginParameter& p) {
        // NaN compares unequal to everything, so a test that expects a value fails if no Set
        // reached the host.
        float v = NAN;
        for (const RecordingAdapter::Gesture& g : adapter.of(p.index))
            if (g.kind == RecordingAdapter::Set) v = g.value;
        return v;
    }
    // Paints into a throwaway bitmap of the display's size. Origin, opacity and clip are set by
    // hand because no enclosing paint pass does it here. The pixels are dropped; what counts is
    // what the paint leaves behind in the controller, such as the rows of the result curves.
    void paintOnce() {
        gui::Bitmap target(&controller->userInterface->deviceBacking);
        target.setLogicalSize(controller->local().width(), controller->local().height());
        target.canvas->origin.assign(gui::Point());
        target.canvas->opacity.assign(255);
        target.canvas->clip.assign(target.logicalRect());
        controller->paint(target.canvas);
    }
    // Lets the deferred edit-finished event reach the undo history.
    void settle() {
        // The heartbeat has to come before the time step. Call settle before reading undoSteps, or
        // the last gesture may not be counted yet.
        pumpHeartbeat();
        advance(16);
    }
};

// The MIDI learn overlay as far as the frame's "learn is on" needs it.
class PointerLearnOverlay : public AbstractMidiLearnController {
public:
    using AbstractMidiLearnController::AbstractMidiLearnController;
    void holdPopups() override {}
    void refreshSelection() override {}
    void controllerMapChanged() override {}
    void refreshBadges() override {}
    void releasePopups() override {}
};

} // namespace

// ---- hit test and hover

TEST(EQPointer, HitTestPrefersTheHigherBandAndTheCurrentBandWithinFourPixels) {
    Pointer f;
    f.useBand(0, 1000.0f, 0.0f);
    f.useBand(1, 1000.0f, 0.0f);
    const gui::Point h = f.handle(0);
    // Both handles must share a column, or the next checks would measure distance instead of the
    // order of bands at equal distance.
    ASSERT_EQ(h.x, f.handle(1).x);
    // Same distance: the later band wins.
    EXPECT_EQ(f.c().bandAt(f.offset(h, 3.0f, 0.0f), 0.0f), 1);
    // Radius 0 is 10 px.
    EXPECT_EQ(f.c().bandAt(f.offset(h, 10.0f, 0.0f), 0.0f), 1);
    // The radius includes its limit: 10 px still hits, 10.5 px does not.
    EXPECT_EQ(f.c().bandAt(f.offset(h, 10.5f, 0.0f), 0.0f), -1);

    // Two bands 6 px apart: the current one wins while less than 4 px farther.
    f.useBand(1, 0.0f, 0.0f);
    // Takes band 1 out of the hit test. The useBand call that follows also runs
    // parameterChanged(-1), so the controller has seen this change before the next bandAt.
    f.set(1).used.setValue(0.0f, 0);
    // frequencyForX gives log2 of Hz while useBand expects Hz, hence the exp2.
    f.useBand(2, std::exp2(f.c().frequencyForX(h.x + 6.0f)), 0.0f);
    const float x2 = f.handle(2).x;
    f.c().currentBand.assign(0);
    // With the handles at 0 and 6 px the middle is 3. At 4 px band 0 is 4 px away and band 2 is 2
    // px away, a difference of 2, so the current band 0 keeps the hit. At 6 px the difference is 6
    // and band 2 wins.
    const float mid = (h.x + x2) * 0.5f;
    EXPECT_EQ(f.c().bandAt(gui::Point(mid + 1.0f, h.y), 0.0f), 0); // 2 px farther
    EXPECT_EQ(f.c().bandAt(gui::Point(x2, h.y), 0.0f), 2);         // 6 px farther
    f.c().currentBand.assign(-1);
    // The same point as before, now with no current band: the preference is gone and the nearer
    // band 2 is found.
    EXPECT_EQ(f.c().bandAt(gui::Point(mid + 1.0f, h.y), 0.0f), 2);

    f.c().grabMode = 2;
    EXPECT_EQ(f.c().bandAt(h, 0.0f), -1);
}

TEST(EQPointer, HoverRadiusFollowsTheDisplayHeight) {
    // The radius is held at 20 px up to a height of 200 and at 100 px from 500 on. The middle case
    // fits a straight line between them: 20 + (350 - 200) * 80 / 300 = 60.
    const struct {
        float height;
        float radius;
    } cases[] = {{150.0f, 20.0f}, {200.0f, 20.0f}, {350.0f, 60.0f}, {500.0f, 100.0f}, {700.0f, 100.0f}};
    for (const auto& k : cases) {
        Pointer f(600.0f, k.height);
        EXPECT_NEAR(f.c().hoverRadius(), k.radius, k.radius * 1e-6f) << k.height;
    }
}

TEST(EQPointer, HoverHighlightsTheBandAndTheScaleStripClearsIt) {
    Pointer f;
    f.useBand(0, 1000.0f, 6.0f);
    f.useBand(1, 100.0f, 0.0f);
    f.move(f.offset(f.handle(0), 5.0f, 0.0f));
    EXPECT_EQ(f.c().hoveredBand, 0);
    EXPECT_TRUE(f.band(0).highlighted.value);

    // 15 px is outside the 10 px hit radius but inside the hover radius, which by the line through
    // the cases above is about 47 px at this height of 300. Hover therefore reaches farther than a
    // press does.
    f.move(f.offset(f.handle(1), 0.0f, 15.0f));
    EXPECT_EQ(f.c().hoveredBand, 1);
    EXPECT_FALSE(f.band(0).highlighted.value);
    EXPECT_TRUE(f.band(1).highlighted.value);

    // The frequency scale strip at the bottom belongs to the zoom.
    gui::Point strip(f.handle(1).x, 299.0f);
    ASSERT_TRUE(f.c().hitFrequencyScale(strip));
    f.move(strip);
    EXPECT_EQ(f.c().hoveredBand, -1);
    EXPECT_FALSE(f.band(1).highlighted.value);
    // Hovering changes highlights only; the host must not see a gesture from it.
    EXPECT_TRUE(f.adapter.gestures.empty());
}

TEST(EQPointer, DraggingTheReadOutDragsItsBand) {
    Pointer f;
    f.useBand(0, 1000.0f, 6.0f);
    const float x0 = f.bandX(0);
    f.c().showValueDisplay(0);
    EQController::EQParameterValueDisplay* readOut = f.c().valueDisplay;
    ASSERT_NE(readOut, nullptr);
    // Where the display placed it, beside the handle.
    const gui::Rect r = readOut->local().translated(readOut->rootOffset());
    ASSERT_GT(r.width(), 0.0f);
    // The same point is needed twice: local is in the read-out's own coordinates for the direct
    // dispatch, and on is in root coordinates for the moves that go through the kit.
    const gui::Point local(r.width() * 0.5f, r.height() * 0.5f);
    const gui::Point on(r.left + local.x, r.top + local.y);
    // The point must lie outside the handle's hit radius, or the drag could come from the handle
    // and the test would prove nothing about the read-out.
    ASSERT_EQ(f.c().bandAt(on, 0.0f), -1);
    ASSERT_TRUE(readOut->visible.value);
    const int32_t undo = f.undoSteps();
    // As the root delivers them to the read-out, in its own coordinates.
    readOut->dispatchMouseDown(0, local, gui::ModLeftButton);
    // 3 px is within the drag threshold, so the press stays undecided; the 10 px of the next move
    // starts the drag.
    readOut->dispatchMouseMove(f.offset(local, 3.0f, 0.0f), gui::ModLeftButton);
    EXPECT_EQ(f.c().dragState, EQController::Idle);
    readOut->dispatchMouseMove(f.offset(local, 10.0f, 0.0f), gui::ModLeftButton);
    EXPECT_EQ(f.c().dragState, EQController::GroupDrag);
    // The press went straight to the read-out and not through press(), so the held button is
    // entered by hand before the drag goes on through move() and release().
    f.heldButtons = gui::ModLeftButton;
    f.move(f.offset(on, 30.0f, 0.0f));
    f.release(f.offset(on, 30.0f, 0.0f));
    f.settle();
    EXPECT_NEAR(f.bandX(0), x0 + 30.0f, 0.01f);
    EXPECT_EQ(f.c().currentBand.value, 0);
    EXPECT_TRUE(f.adapter.balanced());
    EXPECT_EQ(f.undoSteps(), undo + 1);
}

TEST(EQPointer, HoverOverAResultCurveAwayFromBandsShowsTheNewBandPreview) {
    Pointer f;
    f.useBand(0, 100.0f, 6.0f);
    // The only band sits at 100 Hz, far to the left of x = 450, so the result curve runs close to
    // the 0 dB row there. 3 px below that row is near enough to hit the curve, 40 px is not.
    const float zero = f.c().gainToY(0.0f);
    const gui::Point onCurve(450.0f, zero + 3.0f);
    f.paintOnce(); // the curves' rows come from the paint
    f.move(onCurve);
    EXPECT_EQ(f.c().hoveredBand, -1);
    EXPECT_EQ(f.c().newBandPreview.fade, 255);
    EXPECT_EQ(f.c().newBandPreview.resultCurve, f.c().resultCurveForChannel(0));
    EXPECT_EQ(f.c().newBandPreview.x, onCurve.x);
    EXPECT_EQ(f.c().hoveredResultCurve, f.c().resultCurveForChannel(0));
    // Off the curve, and on leaving the display, the preview goes.
    f.move(gui::Point(450.0f, zero + 40.0f));
    EXPECT_EQ(f.c().newBandPreview.fade, 0);
    // Goes back onto the curve first, so that the preview is showing again and its end can only
    // come from mouseExited.
    f.move(onCurve);
    f.c().mouseExited();
    EXPECT_EQ(f.c().newBandPreview.fade, 0);
    EXPECT_EQ(f.c().hoveredResultCurve, -1);
}

TEST(EQPointer, RightClickAndLongPressOpenTheBandMenu) {
    Pointer f;
    f.useBand(0, 1000.0f, 2.0f);
    f.useBand(1, 200.0f, -8.0f);
    f.select({0, 1}, 0);
    // -2 is neither a band index nor the -1 that stands for no band, so the later check fails if
    // the menu's callback did not run.
    int32_t pressedWhileOpen = -2;
    bool openFlag = false;
    gui::PopupMenu* menu = f.c().bandMenu();
    ASSERT_NE(menu, nullptr);
    auto& scripted = static_cast<widgettest::ScriptedPopupMenu&>(*menu);
    // menuOpen is false again once the menu has closed, so the state has to be read from inside
    // the callback while the menu is still up.
    scripted.whileOpen = [&](widgettest::ScriptedPopupMenu&) {
        pressedWhileOpen = f.c().pressedBand;
        openFlag = f.c().menuOpen;
    };
    f.press(f.handle(1), 0, 1);
    f.release(f.handle(1), 0, 1);
    EXPECT_EQ(scripted.showCount, 1);
    EXPECT_EQ(pressedWhileOpen, 1);
    EXPECT_TRUE(openFlag);
    EXPECT_FALSE(f.c().menuOpen);
    // The loudest selected band is current after the menu.
    EXPECT_EQ(f.c().currentBand.value, 1);

    // A long press on a pressed band; none during a drag.
    f.press(f.handle(0));
    f.c().longPress(f.handle(0));
    EXPECT_EQ(scripted.showCount, 2);
    // 10 px is past the drag threshold, so the press has become a drag and the long press that
    // follows must leave the menu closed.
    f.move(f.offset(f.handle(0), 10.0f, 0.0f));
    f.c().longPress(f.handle(0));
    EXPECT_EQ(scripted.showCount, 2);
    f.release(f.offset(f.handle(0), 10.0f, 0.0f));
    EXPECT_TRUE(f.adapter.balanced());
}

TEST(EQPointer, HoverMovesOverEveryBandAllocateNothing) {
    Pointer f;
    // Spreads the 24 bands from 30 Hz in steps of 0.4 octaves up to about 17.6 kHz, with gains
    // running through -3 to +3 dB, so that neighbouring handles differ in both column and row.
    for (int32_t b = 0; b < 24; ++b) f.useBand(b, 30.0f * std::exp2(float(b) * 0.4f), float(b % 7) - 3.0f);
    // One pass to create what hovering creates once (timers, the read-out,
    // the curves' rows).
    for (int32_t b = 0; b < 24; ++b) f.move(f.handle(b));
    // Also runs the path with the pointer away from the handles once, so that whatever it creates
    // on first use is not counted below.
    f.c().mouseMoved(gui::Point(3.0f, 5.0f), 0);
    for (int32_t b = 0; b < 24; ++b) {
        f.move(f.handle(b));
        // The scope opens after the move onto the band, so only the small moves within the same
        // band are measured here. The change from band to band has its own test below.
        testsupport::AllocationScope scope;
        for (int32_t i = 1; i < 4; ++i) f.c().mouseMoved(f.offset(f.handle(b), float(i), 0.0f), 0);
        EXPECT_EQ(scope.count(), 0u) << b;
    }
    testsupport::AllocationScope scope;
    for (int32_t i = 0; i < 20; ++i) f.c().mouseMoved(gui::Point(3.0f + float(i), 5.0f), 0);
    EXPECT_EQ(scope.count(), 0u);
}

TEST(EQPointer, HoverMovingFromBandToBandAllocatesNothing) {
    Pointer f;
    for (int32_t b = 0; b < 24; ++b) f.useBand(b, 30.0f * std::exp2(float(b) * 0.4f), float(b % 7) - 3.0f);
    // One pass to create what hovering creates once (timers, the read-out, its texts).
    for (int32_t b = 0; b < 24; ++b) f.c().mouseMoved(f.handle(b), 0);
    f.c().mouseMoved(gui::Point(3.0f, 5.0f), 0);
    for (int32_t b = 0; b < 24; ++b) {
        // Here the scope does cover the change of band: the old highlight goes, the new one comes
        // and the read-out moves over. Its texts must therefore have been made in the warm-up
        // pass.
        testsupport::AllocationScope scope;
        f.c().mouseMoved(f.handle(b), 0);
        EXPECT_EQ(f.c().hoveredBand, b);
        EXPECT_EQ(scope.count(), 0u) << b;
    }
}

// ---- selection

TEST(EQPointer, ClickMakesTheBandCurrentAndTheOnlySelectedOne) {
    Pointer f;
    f.useBand(0, 100.0f, 0.0f);
    f.useBand(1, 1000.0f, 0.0f);
    f.select({0, 1}, 0);
    // Band 1 is already selected together with band 0. A click without modifiers narrows the
    // selection to it, whereas a drag from the same press would keep the group and move both.
    f.click(f.handle(1));
    EXPECT_EQ(f.c().currentBand.value, 1);
    EXPECT_EQ(f.selected(), std::vector<int32_t>{1});
    // The plain click also sets the anchor from which a later Shift-click extends the selection.
    EXPECT_EQ(f.c().selectionAnchor, 1);
    EXPECT_EQ(f.c().dragState, EQController::Idle);
    EXPECT_TRUE(f.adapter.gestures.empty());
}

TEST(EQPointer, CtrlClickOnTheCurrentBandDeselectsItAndTheLoudestBecomesCurrent) {
    Pointer f;
    f.useBand(0, 100.0f, 2.0f);
    f.useBand(1, 500.0f, -9.0f);
    f.useBand(2, 2000.0f, 4.0f);
    f.select({0, 1, 2}, 2);
    f.click(f.handle(2), kCtrl);
    EXPECT_EQ(f.selected(), (std::vector<int32_t>{0, 1}));
    // Loudest means the largest gain regardless of sign: of the two bands left, -9 dB outweighs +2
    // dB.
    EXPECT_EQ(f.c().currentBand.value, 1);

    // Ctrl on an unselected band adds it; the loudest selected band is current.
    f.click(f.handle(2), kCtrl);
    EXPECT_EQ(f.selected(), (std::vector<int32_t>{0, 1, 2}));
    // Adding band 2 does not make it current, although it was the one clicked: its 4 dB is less
    // than the 9 dB of band 1.
    EXPECT_EQ(f.c().currentBand.value, 1);
    EXPECT_TRUE(f.adapter.gestures.empty());
}

TEST(EQPointer, ShiftClickSelectsEveryHandleColumnBetweenTheAnchorAndTheBand) {
    Pointer f;
    const float hz[] = {100.0f, 300.0f, 1000.0f, 3000.0f, 9000.0f};
    const float gain[] = {1.0f, 5.0f, -2.0f, 3.0f, 8.0f};
    for (int32_t b = 0; b < 5; ++b) f.useBand(b, hz[b], gain[b]);
    f.click(f.handle(0));
    ASSERT_EQ(f.c().selectionAnchor, 0);
    // Band 4 has the highest gain, +8 dB, but lies beyond the clicked band. It must neither be
    // selected nor be chosen as the current band.
    f.click(f.handle(3), kShift);
    EXPECT_EQ(f.selected(), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(f.c().currentBand.value, 1); // +5 dB is the loudest of them

    // Shift on a selected band extends at the release.
    f.click(f.handle(2), kShift);
    // The range is taken anew from the anchor and replaces the old one, so band 3 drops out. The
    // anchor is still band 0, although band 1 became current in between.
    EXPECT_EQ(f.selected(), (std::vector<int32_t>{0, 1, 2}));
}

TEST(EQPointer, RubberBandSelectsHandlesInsideAndCtrlTogglesAgainstTheSelectionAtThePress) {
    Pointer f;
    f.useBand(0, 100.0f, 0.0f);
    f.useBand(1, 400.0f, 0.0f);
    f.useBand(2, 1600.0f, 0.0f);
    const gui::Point h0 = f.handle(0), h1 = f.handle(1), h2 = f.handle(2);
    // Dragged upwards from below the handles: above a hovered handle sits
    // its read-out, which takes the press as a band drag. The rectangle
    // includes its left edge and the far edge + 1 px.
    const float top = h0.y - 40.0f, below = h0.y + 30.0f;
    // 30 px below the handle is outside its 10 px hit radius, so the press starts a rubber band
    // instead of pressing band 0.
    f.press(gui::Point(h0.x, below));
    f.move(gui::Point(h1.x - 1.0f, top));
    EXPECT_EQ(f.c().dragState, EQController::RubberBand);
    // The right limit, far edge + 1 px, is itself excluded. With the edge at h1.x - 1 the limit
    // falls exactly on h1.x and band 1 stays out; with the edge at h1.x the limit is h1.x + 1 and
    // band 1 comes in.
    EXPECT_EQ(f.selected(), std::vector<int32_t>{0});
    f.move(gui::Point(h1.x, top));
    EXPECT_EQ(f.selected(), (std::vector<int32_t>{0, 1}));
    f.release(gui::Point(h1.x, top));
    EXPECT_EQ(f.c().dragState, EQController::Idle);

    // With Ctrl, bands inside flip relative to the selection at the press.
    f.press(gui::Point(h1.x, below), kCtrl);
    f.move(gui::Point(h2.x, top), kCtrl);
    // The selection at the press was 0 and 1, and the rectangle holds 1 and 2. Band 1 flips off,
    // band 2 flips on, and band 0 lies outside and keeps its state.
    EXPECT_EQ(f.selected(), (std::vector<int32_t>{0, 2}));
    f.release(gui::Point(h2.x, top), kCtrl);
    EXPECT_TRUE(f.adapter.gestures.empty());
    EXPECT_EQ(f.undoSteps(), 0);
}

TEST(EQPointer, RubberBandOverNothingTakesTheNearestBandWithoutEmptySelections) {
    Pointer f;
    f.useBand(0, 100.0f, 0.0f);
    f.useBand(1, 3000.0f, 0.0f);
    f.c().allowEmptySelection.assign(false);
    const gui::Point h1 = f.handle(1);
    // A rectangle left of band 1 and below both handles holds no handle.
    f.press(gui::Point(h1.x - 60.0f, h1.y + 40.0f));
    f.move(gui::Point(h1.x - 20.0f, h1.y + 80.0f));
    ASSERT_EQ(f.c().dragState, EQController::RubberBand);
    f.release(gui::Point(h1.x - 20.0f, h1.y + 80.0f));
    // The rectangle is empty at the release, so the nearest handle is taken: band 1 is only 20 px
    // to the right, while band 0 is several octaves to the left.
    EXPECT_EQ(f.selected(), std::vector<int32_t>{1});
    EXPECT_EQ(f.c().currentBand.value, 1);

    // With empty selections allowed the same rectangle selects nothing.
    f.c().allowEmptySelection.assign(true);
    f.press(gui::Point(h1.x - 60.0f, h1.y + 40.0f));
    f.move(gui::Point(h1.x - 20.0f, h1.y + 80.0f));
    f.release(gui::Point(h1.x - 20.0f, h1.y + 80.0f));
    EXPECT_TRUE(f.selected().empty());
    EXPECT_TRUE(f.adapter.gestures.empty());
}

TEST(EQPointer, CtrlDragOfAnUnselectedBandAfterAGroupDragMovesOnlyThatBand) {
    // After a click, a Ctrl-drag of an unselected band adds it and drags the group.
    for (const bool afterGroupDrag : {false, true}) {
        SCOPED_TRACE(afterGroupDrag ? "after a group drag" : "after a click");
        Pointer f;
        f.useBand(0, 100.0f, 0.0f);
        f.useBand(1, 400.0f, 0.0f);
        f.useBand(2, 3000.0f, 0.0f);
        f.select({0, 1}, 0);
        if (afterGroupDrag) {
            const gui::Point h = f.handle(0);
            f.press(h);
            f.move(f.offset(h, 20.0f, 0.0f));
            f.release(f.offset(h, 20.0f, 0.0f));
            ASSERT_EQ(f.selected(), (std::vector<int32_t>{0, 1}));
        } else {
            // The first Ctrl-click takes band 1 out and the second puts it back. The selection
            // ends as it began, but the last pointer action is now a click and not a drag.
            f.click(f.handle(1), kCtrl);
            f.click(f.handle(1), kCtrl);
            ASSERT_EQ(f.selected(), (std::vector<int32_t>{0, 1}));
        }
        f.settle();
        // Read after the preparation, because the group drag has already moved band 0 by 20 px.
        const float x0 = f.bandX(0), x2 = f.bandX(2);
        const gui::Point h2 = f.handle(2);
        f.press(h2, kCtrl);
        f.move(f.offset(h2, 30.0f, 0.0f), kCtrl);
        f.release(f.offset(h2, 30.0f, 0.0f), kCtrl);
        f.settle();
        EXPECT_NEAR(f.bandX(2), x2 + 30.0f, 0.01f);
        if (afterGroupDrag) {
            // After a group drag the Ctrl-press replaces the selection with the pressed band, so
            // band 0 has to stay where it is.
            EXPECT_EQ(f.selected(), std::vector<int32_t>{2});
            EXPECT_NEAR(f.bandX(0), x0, 0.01f);
        } else {
            EXPECT_EQ(f.selected(), (std::vector<int32_t>{0, 1, 2}));
            EXPECT_NEAR(f.bandX(0), x0 + 30.0f, 0.01f);
        }
        EXPECT_TRUE(f.adapter.balanced());
    }
}

TEST(EQPointer, ResultCurveHitBeforeTheFirstPaint) {
    // The curves' rows are computed on demand, so a press that comes before
    // any paint finds the curve it lies on.
    Pointer f;
    f.useBand(0, 100.0f, 6.0f);
    const float zero = f.c().gainToY(0.0f);
    EXPECT_GE(f.c().resultCurveAt(gui::Point(450.0f, zero + 1.0f)), 0);
    EXPECT_EQ(f.c().resultCurveAt(gui::Point(450.0f, zero + 40.0f)), -1);
}

TEST(EQPointer, RubberBandReselectsOnlyWhenItsRectangleMoved) {
    Pointer f;
    f.useBand(0, 1000.0f, 0.0f);
    const gui::Point h = f.handle(0);
    f.press(gui::Point(h.x - 50.0f, h.y - 50.0f));
    f.move(gui::Point(h.x + 20.0f, h.y + 20.0f));
    ASSERT_EQ(f.selected(), std::vector<int32_t>{0});
    // Attached only now, so the selection made by the first move is not counted.
    EventCounter changed(f.c().selectionChanged);
    // A band the user toggles meanwhile stays as it is while the rectangle does not move.
    f.band(0).selected.assign(false);
    const int32_t before = changed.count;
    // A shift of 0.0005 px counts as no movement. The selection is not worked out again, and the
    // band that was just deselected stays deselected until the rectangle moves by a full pixel
    // below.
    f.move(gui::Point(h.x + 20.0005f, h.y + 20.0f));
    EXPECT_TRUE(f.selected().empty());
    EXPECT_EQ(changed.count, before);
    f.move(gui::Point(h.x + 21.0f, h.y + 20.0f));
    EXPECT_EQ(f.selected(), std::vector<int32_t>{0});
    f.release(gui::Point(h.x + 21.0f, h.y + 20.0f));
}

TEST(EQPointer, ClickOnEmptySpaceClearsSelectsTheFilledBellOrTheNearestBand) {
    Pointer f;
    f.useBand(0, 1000.0f, 12.0f);
    f.useBand(1, 100.0f, 0.0f);
    f.click(f.handle(1));
    const gui::Point h = f.handle(0);
    const float zero = f.c().gainToY(0.0f);

    // Far from every band: nothing current, nothing selected.
    const gui::Point empty(f.handle(1).x + 60.0f, zero + 60.0f);
    // Moves the hover away from the bands first, because a click inside the filled area of a
    // hovered Bell selects that Bell.
    f.move(empty);
    f.click(empty);
    EXPECT_EQ(f.c().currentBand.value, -1);
    EXPECT_TRUE(f.selected().empty());
    EXPECT_EQ(f.c().previousCurrentBand, 1);

    // Under the hovered Bell, between its curve and 0 dB.
    const gui::Point inside(h.x + 12.0f, (h.y + zero) * 0.5f + 10.0f);
    f.move(f.offset(h, 8.0f, 30.0f));
    ASSERT_EQ(f.c().hoveredBand, 0);
    // The point must miss the handle, so that the selection can only come from the area between
    // the curve and the 0 dB row.
    ASSERT_EQ(f.c().bandAt(inside, 0.0f), -1);
    f.click(inside);
    EXPECT_EQ(f.c().currentBand.value, 0);
    EXPECT_EQ(f.selected(), std::vector<int32_t>{0});
    // Below 0 dB is outside a boosting Bell's area.
    f.click(gui::Point(inside.x, zero + 5.0f));
    EXPECT_EQ(f.c().currentBand.value, -1);

    // Without empty selections the nearest band is taken instead.
    f.c().allowEmptySelection.assign(false);
    f.click(gui::Point(f.handle(1).x + 40.0f, zero + 80.0f));
    EXPECT_EQ(f.c().currentBand.value, 1);
    EXPECT_EQ(f.selected(), std::vector<int32_t>{1});
    EXPECT_TRUE(f.adapter.gestures.empty());
}

TEST(EQPointer, EmptySelectionIsAnnouncedAfterTheDoubleClickTimeAndADoubleClickCreatesFirst) {
    Pointer f;
    f.useBand(0, 100.0f, 0.0f);
    f.click(f.handle(0));
    // Lets the event of this first click pass before the counter is attached.
    f.settle();
    EventCounter changed(f.c().selectionChanged);
    const gui::Point empty(400.0f, f.c().gainToY(0.0f) + 40.0f);
    f.click(empty);
    EXPECT_EQ(f.c().currentBand.value, -1);
    ASSERT_TRUE(f.c().selectionEventTimer->running.value);
    // The announcement must still be pending at 450 ms and have come by 510 ms, which brackets the
    // delay from both sides.
    f.advance(450);
    EXPECT_EQ(changed.count, 0);
    f.advance(60);
    EXPECT_EQ(changed.count, 1);

    // A second click within the time creates the band; the selection event
    // then reports the new band, not the empty selection.
    f.click(f.handle(0));
    f.settle();
    const int32_t before = changed.count;
    const int32_t undo = f.undoSteps();
    // The test controller returns newBand instead of working the settings out from the point. The
    // frequency is given in log2 of Hz, as frequencyForX returns it.
    f.controller->newBand.frequency = f.c().frequencyForX(empty.x);
    f.controller->newBand.gain = 3.0f;
    f.doubleClick(empty, 0, 100);
    EXPECT_EQ(f.c().usedBandCount(), 2);
    EXPECT_EQ(f.c().currentBand.value, 1);
    f.settle();
    // 600 ms is longer than the delay of the empty selection. If its announcement were still
    // waiting it would fire here and raise the count to before + 2.
    f.advance(600);
    EXPECT_EQ(changed.count, before + 1);
    EXPECT_EQ(f.c().currentBand.value, 1);
    EXPECT_EQ(f.undoSteps(), undo + 1);
    EXPECT_TRUE(f.adapter.balanced());
}

TEST(EQPointer, SelectionOperationsForOtherControls) {
    Pointer f;
    f.useBand(3, 2000.0f, 0.0f);
    f.useBand(5, 100.0f, 0.0f);
    f.useBand(9, 500.0f, 0.0f);
    EQController& c = f.c();
    // The order is by frequency, not by index: band 5 at 100 Hz, band 9 at 500 Hz, band 3 at 2000
    // Hz. With no current band the first step takes the lowest.
    c.selectAdjacentBand(true);
    EXPECT_EQ(c.currentBand.value, 5);
    c.selectAdjacentBand(true);
    EXPECT_EQ(c.currentBand.value, 9);
    c.selectAdjacentBand(true);
    c.selectAdjacentBand(true); // wraps to the lowest
    EXPECT_EQ(c.currentBand.value, 5);
    // A step down from the lowest band wraps to the highest, band 3.
    c.selectAdjacentBand(false);
    EXPECT_EQ(c.currentBand.value, 3);
    EXPECT_EQ(f.selected(), std::vector<int32_t>{3});

    EQController::SelectionState s;
    s.currentBand = 9;
    s.selected[3] = s.selected[9] = s.selected[4] = true;
    c.setSelectionState(s);
    EXPECT_EQ(c.currentBand.value, 9);
    EXPECT_EQ(f.selected(), (std::vector<int32_t>{3, 9})); // band 4 is unused

    // Indices outside -1 .. 23 and unused bands leave the current band alone.
    for (int32_t bad : {-2, 24, 1000, 4}) {
        s.currentBand = bad;
        c.setSelectionState(s);
        // 24 is one past the last band, and 4 is a valid index whose band is unused; both are
        // refused like the wilder values, and band 9 stays current.
        EXPECT_EQ(c.currentBand.value, 9) << bad;
    }
    s.currentBand = -1;
    std::fill(std::begin(s.selected), std::end(s.selected), false);
    c.setSelectionState(s);
    EXPECT_EQ(c.currentBand.value, -1);
    EXPECT_TRUE(f.selected().empty());
}

// ---- drags

TEST(EQPointer, DragStartsBeyondFourPixelsAndEndsWithOneUndoStep) {
    Pointer f;
    f.useBand(0, 1000.0f, 0.0f);
    const gui::Point h = f.handle(0);
    const float x0 = f.bandX(0);
    const int32_t undo = f.undoSteps();
    f.press(h);
    f.move(f.offset(h, 4.0f, -4.0f));
    // The threshold applies to each axis on its own: (4, -4) is about 5.7 px away in a straight
    // line and still starts nothing, while (5, 0) in the next move does.
    EXPECT_EQ(f.c().dragState, EQController::BandPressed);
    EXPECT_TRUE(f.adapter.gestures.empty());
    f.move(f.offset(h, 5.0f, 0.0f));
    EXPECT_EQ(f.c().dragState, EQController::GroupDrag);
    f.move(f.offset(h, 40.0f, -20.0f));
    f.release(f.offset(h, 40.0f, -20.0f));
    f.settle();

    // The full 40 px count from the press; the pixels spent on passing the threshold are not lost
    // in a quick drag.
    EXPECT_NEAR(f.bandX(0), x0 + 40.0f, 0.01f);
    EXPECT_GT(f.copy(0, Curve::GainSlot), 0.0f);
    EXPECT_EQ(f.lastSet(f.set(0).gain), f.copy(0, Curve::GainSlot));
    EXPECT_TRUE(f.adapter.balanced());
    // Three moves, yet one Begin per parameter: the gesture opens when the drag starts and stays
    // open until the release.
    EXPECT_EQ(f.count(f.set(0).frequency, RecordingAdapter::Begin), 1);
    EXPECT_EQ(f.count(f.set(0).gain, RecordingAdapter::Begin), 1);
    EXPECT_EQ(f.kinds(f.set(0).frequency).back(), RecordingAdapter::End);
    EXPECT_EQ(f.undoSteps(), undo + 1);
}

TEST(EQPointer, SlowDragStartDoesNotJump) {
    Pointer f;
    f.useBand(0, 1000.0f, 0.0f);
    const gui::Point h = f.handle(0);
    const float before = f.copy(0, Curve::FrequencySlot);
    const float x0 = f.bandX(0);
    f.press(h);
    // The wait before the first move makes this a slow start. The place where the drag begins then
    // becomes its origin, so the first 20 px are not applied, unlike in the quick drag above.
    f.advance(301);
    f.move(f.offset(h, 20.0f, 0.0f));
    EXPECT_EQ(f.c().dragState, EQController::GroupDrag);
    EXPECT_NEAR(f.copy(0, Curve::FrequencySlot), before, 1e-6f);
    f.move(f.offset(h, 30.0f, 0.0f));
    f.release(f.offset(h, 30.0f, 0.0f));
    // Only the 10 px after the start count.
    EXPECT_NEAR(f.bandX(0), x0 + 10.0f, 0.01f);
}

TEST(EQPointer, SelectedBandsMoveInProportionToTheirGain) {
    Pointer f;
    f.useBand(0, 300.0f, 6.0f);
    f.useBand(1, 3000.0f, 3.0f);
    f.select({0, 1}, 0);
    const gui::Point h = f.handle(0);
    // Rows grow downwards, so the 0 dB row has the larger y and the result is a positive number of
    // pixels per dB.
    const float perDb = f.c().gainToY(0.0f) - f.c().gainToY(1.0f);
    f.press(h);
    f.move(f.offset(h, 0.0f, -5.0f));
    f.move(f.offset(h, 0.0f, -2.0f * perDb));
    f.release(f.offset(h, 0.0f, -2.0f * perDb));
    // The dragged band goes from 6 to 8 dB, a factor of 4/3. The same factor takes the other band
    // from 3 to 4 dB; adding the 2 dB to both would give 5.
    EXPECT_NEAR(f.copy(0, Curve::GainSlot), 8.0f, 1e-3f);
    EXPECT_NEAR(f.copy(1, Curve::GainSlot), 4.0f, 1e-3f);
    EXPECT_TRUE(f.adapter.balanced());
}

TEST(EQPointer, AltDragLocksTheLargerAxisAndNeverUnlocks) {
    Pointer f;
    f.useBand(0, 1000.0f, 0.0f);
    const gui::Point h = f.handle(0);
    const float x0 = f.bandX(0);
    f.press(h, kAlt);
    // 30 px across against 10 px down locks the drag to the frequency axis. The later 25 px down
    // stay below the recorded 30, so the lock holds.
    f.move(f.offset(h, 30.0f, 10.0f), kAlt);
    f.move(f.offset(h, 2.0f, 25.0f), kAlt); // back: the horizontal maximum is still larger
    f.release(f.offset(h, 2.0f, 25.0f), kAlt);
    EXPECT_NEAR(f.bandX(0), x0 + 2.0f, 0.01f);
    EXPECT_EQ(f.copy(0, Curve::GainSlot), 0.0f);
    // The locked axis must not even open a gesture, or the host would note a gain edit that
    // changed nothing.
    EXPECT_TRUE(f.adapter.of(f.set(0).gain.index).empty());
    EXPECT_TRUE(f.adapter.balanced());
    // No cycling happened: the band stays enabled.
    EXPECT_EQ(f.copy(0, Curve::EnabledSlot), 1.0f);
}

TEST(EQPointer, DisplayRangeStepsUpDuringADrag) {
    Pointer f;
    auto& range = f.plugin.displayRange;
    f.c().bindDisplayRange(&range, {3.0f, 6.0f, 12.0f, 30.0f});
    range.setValue(1.0f, 0); // 6 dB
    f.c().parameterChanged(-1);
    // Gives the animated range time to reach 6 dB, since gainToY depends on it and the rows below
    // are taken from it.
    f.advance(300);
    f.useBand(0, 1000.0f, 0.0f);
    const gui::Point h = f.handle(0);
    f.press(h);
    f.move(f.offset(h, 0.0f, -10.0f));
    EXPECT_EQ(range.value(), 1.0f);
    // Past 6 dB plus what 30 px are worth the range asks for the next step.
    f.move(gui::Point(h.x, f.c().gainToY(6.0f) - 31.0f));
    // The parameter holds an index into the list of ranges: 31 px above the 6 dB row exceeds the
    // 30 px margin, and index 1 (6 dB) steps to index 2 (12 dB).
    EXPECT_EQ(range.value(), 2.0f);
    f.release(gui::Point(h.x, f.c().gainToY(6.0f) - 31.0f));
    EXPECT_TRUE(f.adapter.balanced());
}

// ---- Alt-click

TEST(EQPointer, AltClickCyclesTheParameterChosenByTheModifiers) {
    Pointer f;
    f.useBand(0, 1000.0f, 0.0f);
    const gui::Point h = f.handle(0);
    const int32_t undo = f.undoSteps();
    f.click(h, kAlt);
    EXPECT_EQ(f.copy(0, Curve::EnabledSlot), 0.0f);
    f.click(h, kAlt);
    EXPECT_EQ(f.copy(0, Curve::EnabledSlot), 1.0f);
    using K = RecordingAdapter::Kind;
    EXPECT_EQ(f.kinds(f.set(0).enabled), (std::vector<K>{K::Begin, K::Set, K::End, K::Begin, K::Set, K::End}));
    f.settle();
    // The two clicks stay two undo steps although the history is given only one chance to settle
    // after both.
    EXPECT_EQ(f.undoSteps(), undo + 2);

    const float shape = f.copy(0, Curve::ShapeSlot);
    f.click(h, kAlt | kCtrl);
    EXPECT_NE(f.copy(0, Curve::ShapeSlot), shape);
    EXPECT_EQ(f.copy(0, Curve::EnabledSlot), 1.0f);

    // Slope cycling on a cut; the press turned into a drag ends the cycle unchanged.
    f.adapter.gestures.clear();
    const float slope = f.copy(0, Curve::SlopeSlot);
    f.press(h, kAlt | kShift);
    f.move(f.offset(h, 10.0f, 0.0f), kAlt | kShift);
    f.release(f.offset(h, 10.0f, 0.0f), kAlt | kShift);
    EXPECT_EQ(f.copy(0, Curve::SlopeSlot), slope);
    // The press opens the slope's gesture, and turning into a drag closes it without a Set, so the
    // host sees a matched pair and an unchanged value.
    EXPECT_EQ(f.kinds(f.set(0).slope), (std::vector<K>{K::Begin, K::End}));
    EXPECT_TRUE(f.adapter.balanced());
}

// ---- wheel

TEST(EQPointer, WheelEditsTheBandUnderThePointerOrTheWholeSelection) {
    Pointer f;
    f.useBand(0, 200.0f, 3.0f);
    f.useBand(1, 1000.0f, 3.0f);
    f.useBand(2, 5000.0f, 3.0f);
    f.select({0, 1}, 0);
    const float q[] = {f.copy(0, Curve::QSlot), f.copy(1, Curve::QSlot), f.copy(2, Curve::QSlot)};
    const int32_t undo = f.undoSteps();

    // Over an unselected band only that band's Q changes.
    f.move(f.handle(2));
    f.wheel(f.handle(2), 1.0f, 50);
    f.wheel(f.handle(2), 1.0f, 50);
    EXPECT_EQ(f.copy(0, Curve::QSlot), q[0]);
    EXPECT_EQ(f.copy(1, Curve::QSlot), q[1]);
    EXPECT_NE(f.copy(2, Curve::QSlot), q[2]);
    f.advance(600); // the gesture ends
    f.settle();
    EXPECT_EQ(f.undoSteps(), undo + 1);
    EXPECT_TRUE(f.adapter.balanced());
    // Two wheel steps share one Begin; it is the pause afterwards that closes the gesture and
    // leaves a single undo step.
    EXPECT_EQ(f.count(f.set(2).q, RecordingAdapter::Begin), 1);

    // Over a selected band every selected band moves.
    f.wheel(f.handle(1), 1.0f, 50);
    EXPECT_NE(f.copy(0, Curve::QSlot), q[0]);
    EXPECT_NE(f.copy(1, Curve::QSlot), q[1]);
    f.advance(600);
    f.settle();
    EXPECT_EQ(f.undoSteps(), undo + 2);
    EXPECT_TRUE(f.adapter.balanced());
}

TEST(EQPointer, WheelDuringAPressTurnsItIntoADragThatChangesQ) {
    Pointer f;
    f.useBand(0, 1000.0f, 4.0f);
    f.useBand(1, 3000.0f, 2.0f);
    f.select({0, 1}, 0);
    const float q[] = {f.copy(0, Curve::QSlot), f.copy(1, Curve::QSlot)};
    const int32_t undo = f.undoSteps();
    f.press(f.handle(0));
    f.wheel(f.handle(0), 1.0f, 50);
    // The wheel alone turns the press into a drag, without any pointer movement. That is why the
    // gain must still be exactly 4 dB further down.
    EXPECT_EQ(f.c().dragState, EQController::GroupDrag);
    f.wheel(f.handle(0), 1.0f, 50);
    EXPECT_NE(f.copy(0, Curve::QSlot), q[0]);
    EXPECT_NE(f.copy(1, Curve::QSlot), q[1]);
    EXPECT_EQ(f.copy(0, Curve::GainSlot), 4.0f);
    f.release(f.handle(0));
    f.advance(600);
    f.settle();
    EXPECT_EQ(f.c().dragState, EQController::Idle);
    EXPECT_TRUE(f.adapter.balanced());
    EXPECT_EQ(f.undoSteps(), undo + 1);
}

TEST(EQPointer, WheelModifiersChooseTheParameterAndHoldForTheGesture) {
    const struct {
        int32_t flags;
        int32_t changed;
    } cases[] = {{0, Curve::QSlot}, {kCtrl, Curve::GainSlot}, {kAlt, Curve::DynamicRangeSlot}};
    for (const auto& k : cases) {
        Pointer f;
        f.useBand(0, 1000.0f, 3.0f);
        f.useBand(1, 100.0f, 3.0f);
        const int32_t slots[] = {Curve::QSlot, Curve::GainSlot, Curve::DynamicRangeSlot};
        float before[3];
        for (int32_t i = 0; i < 3; ++i) before[i] = f.copy(0, slots[i]);
        const float otherQ = f.copy(1, Curve::QSlot);
        f.wheel(f.handle(0), 1.0f, 50, k.flags);
        // The gesture keeps its band even when the pointer moves on.
        f.move(f.handle(1));
        // This step happens over band 1 but must still edit band 0, where the gesture began; the
        // checks on band 1 after the loop depend on it.
        f.wheel(f.handle(1), 1.0f, 50, k.flags);
        f.advance(600);
        for (int32_t i = 0; i < 3; ++i) {
            if (slots[i] == k.changed)
                EXPECT_NE(f.copy(0, slots[i]), before[i]) << k.flags << " " << i;
            else
                EXPECT_EQ(f.copy(0, slots[i]), before[i]) << k.flags << " " << i;
        }
        EXPECT_EQ(f.copy(1, Curve::QSlot), otherQ);
        EXPECT_EQ(f.copy(1, Curve::GainSlot), 3.0f);
        EXPECT_TRUE(f.adapter.balanced());
    }
}

TEST(EQPointer, BellWheelDirectionFollowsTheSignsOfGainAndRange) {
    Pointer f;
    f.useBand(0, 1000.0f, 0.0f);
    const float above = f.c().gainToY(0.0f) - 20.0f;
    const float below = f.c().gainToY(0.0f) + 20.0f;
    const struct {
        float gain, range, y;
        bool inverted;
    } cases[] = {
        {6.0f, 0.0f, below, true},    // both not negative
        {-6.0f, -3.0f, above, false}, // both negative
        {3.0f, -9.0f, above, true},   // signs differ: the pointer's side decides
        {3.0f, -9.0f, below, false},
    };
    for (const auto& k : cases) {
        // Writes the curve's copies directly, past the plug-in, because wheelInvertsForBell is
        // asked only for a decision and no edit or gesture is wanted.
        f.band(0).copies[Curve::GainSlot] = k.gain;
        f.band(0).copies[Curve::DynamicRangeSlot] = k.range;
        EXPECT_EQ(f.c().wheelInvertsForBell(0, gui::Point(100.0f, k.y)), k.inverted) << k.gain << " " << k.range;
    }
}

TEST(EQPointer, MidiLearnAndEqMatchPressesEditNothing) {
    Pointer f;
    f.useBand(0, 1000.0f, 0.0f);
    f.useBand(1, 100.0f, 0.0f);
    const gui::Point h = f.handle(0);

    f.c().eqMatchMode.assign(EQController::MatchAnalyze);
    f.press(h);
    // Checked before the move, as the press itself ends the match mode. The rest of that press is
    // used up: the 30 px move starts no drag and no band becomes current.
    EXPECT_EQ(f.c().eqMatchMode.value, EQController::MatchOff);
    f.move(f.offset(h, 30.0f, 0.0f));
    f.release(f.offset(h, 30.0f, 0.0f));
    EXPECT_EQ(f.c().currentBand.value, -1);
    EXPECT_TRUE(f.adapter.gestures.empty());

    // MIDI learn: a press only makes the band current, and the wheel is
    // swallowed.
    PointerLearnOverlay learn(f.window, f.clockAnimator);
    f.frame->midiLearnController = &learn;
    ASSERT_TRUE(f.frame->isMidiLearnActive());
    const float q = f.copy(0, Curve::QSlot);
    // The wheel reports itself as handled even though it changes nothing.
    EXPECT_TRUE(f.wheel(h, 1.0f, 50));
    f.advance(600);
    EXPECT_EQ(f.copy(0, Curve::QSlot), q);
    f.press(h);
    f.move(f.offset(h, 40.0f, -20.0f));
    f.release(f.offset(h, 40.0f, -20.0f));
    EXPECT_EQ(f.c().currentBand.value, 0);
    // The overlay is a local object that is destroyed before the fixture, so the frame must let go
    // of it first or it would be left with a dangling pointer.
    f.frame->midiLearnController = nullptr;
    EXPECT_TRUE(f.adapter.gestures.empty());
    EXPECT_EQ(f.undoSteps(), 0);
}

TEST(EQPointer, AnyPressFarOutsideOrWithAnyFlagsLeavesGesturesBalanced) {
    Pointer f;
    f.useBand(0, 1000.0f, 6.0f);
    f.useBand(1, 200.0f, -6.0f);
    const gui::Point points[] = {f.handle(0), f.handle(1), gui::Point(300.0f, 150.0f), gui::Point(-1e6f, 1e6f),
                                 gui::Point(1e9f, -1e9f)};
    for (int32_t flags = 0; flags < 0x200; ++flags) {
        if (flags & gui::ModLeftButton) continue;
        // The two indices differ by 2 modulo 5, so a round never presses and releases at the same
        // point.
        const gui::Point p = points[flags % 5];
        const gui::Point q = points[(flags + 2) % 5];
        // Calls the controller's handlers directly, so that points far outside the display reach
        // it as well.
        f.c().mouseDown(flags & 1 ? 1 : 0, p, flags);
        f.c().mouseMoved(gui::Point(p.x + 9.0f, p.y - 7.0f), flags);
        f.c().scroll(1, q, flags, gui::Point(0.0f, 0.5f), gui::Point(0.0f, 10.0f));
        f.c().mouseMoved(q, flags);
        f.c().mouseUp(flags & 1 ? 1 : 0, q, flags);
        f.c().scroll(2, q, 0, gui::Point(), gui::Point());
        // Checked after every round, so a state left behind by one combination of flags is
        // reported there and cannot spoil the next one.
        ASSERT_EQ(f.c().dragState, EQController::Idle) << flags;
    }
    // One check is enough here because the adapter keeps the gestures of all rounds in order.
    EXPECT_TRUE(f.adapter.balanced());
}
