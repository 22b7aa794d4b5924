// The spectrum grab (arming, grabbing, locking, leaving) on the fake clock,
// and band solo from the read-out's solo button, including its end when the
// capture is lost or the controller goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "controller_fixture.h"
#include "eq-display/analyzer/plotter.h"
#include "eq-display/controller/band_value_display.h"
#include "eq-display/controller/eq_controller.h"
#include "eq-display/controller/solo_button.h"
#include "gui/root_control.h"
#include "gui/timer.h"
#include "source_fixture.h"

using eqcontrollertest::ControllerFixture;
using eqcontrollertest::EventCounter;
using eqcontrollertest::RecordingAdapter;
using eqtest::FakeSpectrumSource;
using Curve = EQController::Curve;

namespace {

const gui::Color kLine(0, 255, 0, 255);
// Hue 220, so that the grab colours below can be worked out by hand.
const gui::Color kFill(40, 80, 160, 100);

// Frames of at most 10 ms until `ms` have passed.
void wait(ControllerFixture& f, int32_t ms) {
    for (; ms > 0; ms -= 10) f.advance(uint32_t(std::min(ms, 10)));
}

// A display with analyzer curves 0 and 1 over flat spectra, their
// colours saved by a first parameter update.
class GrabFixture : public ControllerFixture {
public:
    explicit GrabFixture(int32_t curves = 2, float levelDb = -30.0f) : ControllerFixture(600.0f, 300.0f) {
        EQController& c = *controller;
        for (int32_t i = 0; i < curves; ++i) {
            sources.push_back(std::make_unique<FakeSpectrumSource>(2048));
            sources.back()->fillDb(levelDb);
            plotters.push_back(std::make_unique<SpectrumPlotter>(&c, sources.back().get()));
            plotters.back()->visible.assign(true);
            plotters.back()->lineColor.assign(kLine);
            plotters.back()->fillColor.assign(kFill);
            c.plotters.push_back(plotters.back().get());
        }
        for (int32_t i = 0; i < 30; ++i) {
            for (auto& s : sources) s->newFrame();
            c.tickPlotters(16);
        }
        c.firstParameterUpdate = true;
        c.parameterChanged(-1);
    }
    ~GrabFixture() { controller->plotters.clear(); }

    SpectrumPlotter& curve(int32_t i) { return *plotters[std::size_t(i)]; }
    // Time passing with the spectra still arriving, so that they stay put.
    void live(int32_t ms) {
        for (; ms > 0; ms -= 10) {
            for (auto& s : sources) s->newFrame();
            advance(uint32_t(std::min(ms, 10)));
        }
    }

    std::vector<std::unique_ptr<FakeSpectrumSource>> sources;
    std::vector<std::unique_ptr<SpectrumPlotter>> plotters;
};

} // namespace

TEST(SpectrumGrab, ArmingThenHoldingGrabsTheCurveAndLeavingRestoresIt) {
    GrabFixture f;
    EQController& c = *f.controller;
    SpectrumPlotter& grabbed = f.curve(1);
    EventCounter viewMode(c.viewModeChanged);

    c.setGrabMode(1);
    EXPECT_EQ(c.grabMode, 1);
    EXPECT_EQ(c.grabbedAnalyzer, 1);
    EXPECT_EQ(viewMode.count, 0);
    wait(f, 500);
    EXPECT_GT(grabbed.presenter.fallDamping.value, 0.3f);
    EXPECT_LT(grabbed.presenter.fallDamping.value, 0.7f);
    // Armed: a light line; the fill with saturation 150, lightness 100 and 50 more alpha.
    EXPECT_EQ(grabbed.lineColor.value.word(), 0xc8ffffffu);
    EXPECT_EQ(grabbed.fillColor.value, gui::Color(41, 81, 159, 150));
    EXPECT_EQ(grabbed.lineWidth.value, 1.0f);
    EXPECT_EQ(c.grabMode, 1);
    // The other curve is left alone.
    EXPECT_EQ(f.curve(0).lineColor.value, kLine);

    wait(f, 500);
    EXPECT_EQ(c.grabMode, 2);
    EXPECT_EQ(viewMode.count, 1);
    EXPECT_FALSE(c.grabHoldTimer->running.value);
    EXPECT_EQ(grabbed.presenter.smoothingWidth.value, 5);
    EXPECT_EQ(c.grabPreviewX, -1.0f);
    wait(f, 120);
    EXPECT_GT(grabbed.lineWidth.value, 1.0f);
    EXPECT_LT(grabbed.lineWidth.value, 1.5f);
    EXPECT_GT(c.grabOverlayLevel, 0);
    EXPECT_LT(c.grabOverlayLevel, 255);
    wait(f, 150);
    EXPECT_EQ(grabbed.lineWidth.value, 1.5f);
    EXPECT_EQ(c.grabOverlayLevel, 255);
    EXPECT_EQ(grabbed.lineColor.value.word(), 0xffffffffu);
    EXPECT_EQ(grabbed.fillColor.value, gui::Color(41, 81, 159, 128));

    grabbed.presenter.offsetCurves.push_back([](int32_t) { return 6.0f; });
    c.setGrabMode(0);
    EXPECT_EQ(viewMode.count, 2);
    EXPECT_TRUE(grabbed.presenter.offsetCurves.empty());
    EXPECT_EQ(grabbed.presenter.smoothingWidth.value, 3);
    wait(f, 270);
    EXPECT_EQ(grabbed.lineColor.value, kLine);
    EXPECT_EQ(grabbed.fillColor.value, kFill);
    EXPECT_EQ(grabbed.lineWidth.value, 1.0f);
    EXPECT_EQ(grabbed.presenter.fallDamping.value, 0.0f);
    EXPECT_EQ(grabbed.presenter.riseDamping.value, 0.0f);
    EXPECT_EQ(c.grabOverlayLevel, 0);
}

TEST(SpectrumGrab, GrabbingHidesTheReadoutAndFreesThePeakLabels) {
    GrabFixture f;
    EQController& c = *f.controller;
    f.useBand(0, 1000.0f, 6.0f);
    c.showValueDisplay(0);
    ASSERT_TRUE(c.valueDisplay);
    ASSERT_TRUE(c.valueDisplay->showing);
    c.grabPreviewX = 100.0f;
    c.setGrabMode(1);
    wait(f, 1000);
    ASSERT_EQ(c.grabMode, 2);
    EXPECT_EQ(c.grabPreviewX, -1.0f);
    EXPECT_TRUE(c.valueDisplay->hideTimer->running.value);
    wait(f, ParameterValueDisplay::kHideDelayMs);
    EXPECT_FALSE(c.valueDisplay->showing);
    // While grabbing the read-out is shown for no band.
    c.valueDisplayShown = false;
    c.showValueDisplay(0);
    EXPECT_FALSE(c.valueDisplayShown);
}

TEST(SpectrumGrab, ALockedGrabIgnoresRequestsUntilTheLockIsReleased) {
    GrabFixture f;
    EQController& c = *f.controller;
    SpectrumPlotter& grabbed = f.curve(1);
    c.setGrabMode(1);
    wait(f, 1000);
    ASSERT_EQ(c.grabMode, 2);
    EXPECT_FALSE(c.grabLocked);

    // A press held still on the grabbed curve runs the hold timer again: it locks.
    c.grabHoldTimer->running.assign(true);
    wait(f, 1000);
    EXPECT_TRUE(c.grabLocked);
    EXPECT_FALSE(c.grabHoldTimer->running.value);
    wait(f, 270);
    // Locked: hue 210.
    EXPECT_EQ(grabbed.fillColor.value, gui::Color(41, 100, 159, 128));

    c.setGrabMode(0);
    c.setGrabMode(1);
    EXPECT_EQ(c.grabMode, 2);

    c.grabLocked = false;
    c.setGrabMode(0);
    EXPECT_EQ(c.grabMode, 0);

    // EQ Match ends even a locked grab.
    c.setGrabMode(1);
    wait(f, 1000);
    c.grabLocked = true;
    c.eqMatchMode.assign(EQController::MatchAnalyze);
    EXPECT_EQ(c.grabMode, 0);
    EXPECT_FALSE(c.grabLocked);
    c.eqMatchMode.assign(EQController::MatchOff);

    // A press while armed locks it; the hold still grabs, and leaving
    // releases the lock.
    c.setGrabMode(1);
    c.grabLocked = true;
    wait(f, 1000);
    EXPECT_EQ(c.grabMode, 2);
    c.grabLocked = false;
    c.setGrabMode(0);
    EXPECT_FALSE(c.grabLocked);
}

TEST(SpectrumGrab, TheShownCurveIsGrabbedAndADisabledGrabNeverStarts) {
    struct Case {
        int32_t curves;
        bool secondVisible;
        int32_t grabbed;
    };
    for (const Case& k : {Case{2, true, 1}, Case{2, false, 0}, Case{1, true, 0}}) {
        SCOPED_TRACE(testing::Message() << k.curves << " curves");
        GrabFixture f(k.curves);
        EQController& c = *f.controller;
        if (k.curves == 2) f.curve(1).visible.assign(k.secondVisible);
        c.setGrabMode(1);
        EXPECT_EQ(c.grabbedAnalyzer, k.grabbed);
        wait(f, 270);
        EXPECT_EQ(f.curve(k.grabbed).lineColor.value.word(), 0xc8ffffffu);
    }
    GrabFixture f;
    EQController& c = *f.controller;
    c.spectrumGrabEnabled.assign(false);
    c.setGrabMode(1);
    c.setGrabMode(2);
    EXPECT_EQ(c.grabMode, 0);
    EXPECT_FALSE(c.grabHoldTimer->running.value);
}

TEST(SpectrumGrab, NearSpectrumMeansOnOrUnderTheCurveWithinTheTolerance) {
    GrabFixture f;
    EQController& c = *f.controller;
    int32_t count = 0;
    float floorLevel = 0.0f;
    float tilt = 0.0f;
    const float* levels = f.curve(1).levels(count, floorLevel, tilt);
    ASSERT_GT(count, 300);
    const float x = 300.0f;
    const float row = c.analyzerRow(levels[300]);
    struct Case {
        float dy; // from the curve's row, down positive
        float tolerance;
        bool near;
    };
    const Case cases[] = {
        {20.0f, 0.0f, true},    {-1.0f, 0.0f, false},  {-15.0f, 16.0f, true},
        {-17.0f, 16.0f, false}, {-49.0f, 50.0f, true}, {-51.0f, 50.0f, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(c.nearSpectrum({x, row + k.dy}, k.tolerance), k.near) << k.dy << " " << k.tolerance;
    // Beside a peak: the tolerance also reaches sideways.
    EXPECT_FALSE(c.nearSpectrum({-40.0f, row}, 16.0f));
    EXPECT_FALSE(c.nearSpectrum({1.0e9f, row}, 16.0f));
    EXPECT_FALSE(c.nearSpectrum({x, std::numeric_limits<float>::quiet_NaN()}, 16.0f));
    // Curve 1 hidden: curve 0 counts; none shown: never near.
    f.curve(1).visible.assign(false);
    EXPECT_TRUE(c.nearSpectrum({x, row + 20.0f}, 0.0f));
    f.curve(0).visible.assign(false);
    EXPECT_FALSE(c.nearSpectrum({x, row + 20.0f}, 0.0f));
}

namespace {

// Logs the host's parameter changes in order.
class GrabHostLog : public RecordingAdapter {
public:
    void parameterChanged(int32_t index) override { changed.push_back(index); }
    std::vector<int32_t> changed;
};

// Bands 3 and 5 in use, the read-out inside the display with a solo button,
// shown for band 3, and the solo gain bound.
class SoloFixture : public ControllerFixture {
public:
    SoloFixture() : ControllerFixture(600.0f, 300.0f) {
        EQController& c = *controller;
        plugin.adapter = &host;
        useBand(3, 500.0f, 6.0f);
        useBand(5, 2000.0f, -3.0f);
        c.soloGainParameter = &plugin.soloGain;
        plugin.soloGain.setValue(4.0f, 0);
        c.hoveredBand = 3;
        c.showValueDisplay(3);
        display = c.valueDisplay;
        place(display, gui::Rect(100, 50, 260, 110), &c);
        // Shown and taking the pointer, as the product's read-out does.
        display->opacity.assign(255);
        display->hitThreshold.assign(0);
        button = new EQController::EQParameterValueDisplay::SoloButton(display, c.animator);
        button->hitByRectangle.assign(true);
        display->soloButton = button;
        place(button, gui::Rect(130, 10, 150, 30), display);
        host.changed.clear();
        host.gestures.clear();
    }
    // The solo button's centre in root coordinates.
    gui::Point buttonCentre() { return button->rootOffset() + gui::Point(10.0f, 10.0f); }
    int32_t soloIndex(int32_t b) { return set(b).solo.index; }

    GrabHostLog host;
    EQController::EQParameterValueDisplay* display = nullptr;
    EQController::EQParameterValueDisplay::SoloButton* button = nullptr;
};

} // namespace

TEST(BandSolo, HoldingTheSoloButtonSolosTheShownBandAfterEndingAnotherSolo) {
    SoloFixture f;
    EQController& c = *f.controller;
    // Band 5 is still soloed (from the host).
    f.set(5).solo.setValue(1.0f, 0);
    c.parameterChanged(-1);
    ASSERT_EQ(c.soloedBand, 5);
    f.host.changed.clear();

    f.press(f.buttonCentre());
    EXPECT_EQ(f.host.changed, (std::vector<int32_t>{f.soloIndex(5), f.plugin.soloGain.index, f.soloIndex(3)}));
    EXPECT_EQ(f.set(5).solo.value(), 0.0f);
    EXPECT_EQ(f.plugin.soloGain.value(), 0.0f);
    EXPECT_EQ(f.set(3).solo.value(), 1.0f);
    // Written directly: no gestures reach the host.
    EXPECT_TRUE(f.host.gestures.empty());
    EXPECT_TRUE(c.soloActive);
    EXPECT_EQ(c.soloedBand, 3);
    EXPECT_EQ(c.pressedBand, 3);
    EXPECT_EQ(c.dragState, EQController::BandPressed);
    // The display holds the press, so that the release comes back to it.
    EXPECT_EQ(f.root->captureControl(), &c);
    EXPECT_EQ(c.pressPoint, f.buttonCentre() - c.rootOffset());
    wait(f, 50);
    EXPECT_GT(c.soloOverlayLevel, 0);
    wait(f, 60);
    EXPECT_EQ(c.soloOverlayLevel, 255);

    f.release(f.buttonCentre());
    EXPECT_EQ(f.set(3).solo.value(), 0.0f);
    EXPECT_FALSE(c.soloActive);
    EXPECT_FALSE(f.button->isPressed());
    EXPECT_EQ(f.root->captureControl(), nullptr);
    wait(f, 110);
    EXPECT_EQ(c.soloOverlayLevel, 0);
    EXPECT_TRUE(f.host.gestures.empty());
}

TEST(BandSolo, NothingIsSoloedForAnUnusedBandOrWithoutASoloParameter) {
    SoloFixture f;
    EQController& c = *f.controller;
    c.startSolo(7, {10.0f, 10.0f});
    c.startSolo(-1, {10.0f, 10.0f});
    f.band(3).parameters[Curve::SoloSlot] = nullptr;
    c.startSolo(3, {10.0f, 10.0f});
    EXPECT_FALSE(c.soloActive);
    EXPECT_TRUE(f.host.changed.empty());
    EXPECT_EQ(c.dragState, EQController::Idle);

    // With an override parameter the band index goes there instead.
    c.soloOverrideParameter = &f.plugin.soloGain;
    c.soloGainParameter = nullptr;
    c.startSolo(3, {10.0f, 10.0f});
    EXPECT_TRUE(c.soloActive);
    EXPECT_EQ(f.plugin.soloGain.value(), 3.0f);
    c.endSolo();
    EXPECT_EQ(f.plugin.soloGain.value(), -1.0f);
}

TEST(BandSolo, ASoloEndsWhenTheCaptureIsLost) {
    SoloFixture f;
    EQController& c = *f.controller;
    f.press(f.buttonCentre());
    ASSERT_EQ(f.set(3).solo.value(), 1.0f);
    // Cancelled by the window system, or taken by another window.
    f.root->setMouseCapture(nullptr);
    EXPECT_EQ(f.set(3).solo.value(), 0.0f);
    EXPECT_FALSE(c.soloActive);
    EXPECT_EQ(c.soloedBand, -1);
    EXPECT_FALSE(f.button->isPressed());
    // The release that follows changes nothing more.
    f.host.changed.clear();
    f.release(f.buttonCentre());
    EXPECT_TRUE(f.host.changed.empty());
}

TEST(BandSolo, ASoloEndsWhenTheControllerGoesAway) {
    SoloFixture f;
    f.press(f.buttonCentre());
    ASSERT_EQ(f.set(3).solo.value(), 1.0f);
    delete f.controller;
    f.controller = nullptr;
    EXPECT_EQ(f.set(3).solo.value(), 0.0f);
    EXPECT_EQ(f.root->captureControl(), nullptr);
    // The overlay's fade died with the controller.
    f.advance(200);
}

// Through the root control's dispatch: hovering arms and leaves the grab,
// and a pull from the grabbed curve creates a band on it.
TEST(SpectrumGrab, HoveringArmsGrabsAndLeavesAndAPullCreatesABell) {
    // Low enough to lie well away from the result curve at 0 dB.
    GrabFixture f(2, -45.0f);
    EQController& c = *f.controller;
    f.controller->ownBandSettings = true;
    const float row = c.spectrumYAt(1, 300);
    ASSERT_GT(std::fabs(row - c.gainToY(0.0f)), 30.0f);
    f.move({300.0f, row + 5.0f});
    EXPECT_EQ(c.grabMode, 1);
    f.live(1000);
    EXPECT_EQ(c.grabMode, 2);
    // 50 px above the curve is still near it; farther leaves the grab.
    f.move({300.0f, row - 49.0f});
    EXPECT_EQ(c.grabMode, 2);
    f.move({300.0f, row - 60.0f});
    EXPECT_EQ(c.grabMode, 0);

    f.move({300.0f, row + 5.0f});
    f.live(1000);
    ASSERT_EQ(c.grabMode, 2);
    f.move({300.0f, row});
    EXPECT_EQ(c.grabPreviewX, 300.0f);
    const int32_t undo = f.undoSteps();
    f.adapter.gestures.clear();
    f.press({300.0f, row});
    f.move({300.0f, row + 10.0f});
    ASSERT_EQ(c.usedBandCount(), 1);
    Curve& band = f.band(0);
    EXPECT_EQ(band.shape(), 7);
    // Q from the column: 300 x 15 / 600 + 0.5.
    EXPECT_NEAR(band.q(), 8.0f, 8.0f * 1e-4f);
    EXPECT_EQ(f.curve(1).presenter.offsetCurves.size(), 1u);
    const float frequency = band.copies[Curve::FrequencySlot];
    EXPECT_NEAR(frequency, c.frequencyForX(300.0f), 1e-5f);
    // The pulled band moves only vertically.
    f.move({360.0f, row + 40.0f});
    EXPECT_EQ(band.copies[Curve::FrequencySlot], frequency);
    f.release({360.0f, row + 40.0f});
    EXPECT_EQ(c.grabMode, 0);
    EXPECT_TRUE(f.curve(1).presenter.offsetCurves.empty());
    EXPECT_EQ(f.undoSteps(), undo + 1);
    EXPECT_TRUE(f.adapter.balanced());
}

TEST(BandSolo, AVerticalDragFromTheSoloButtonMovesTheSoloGainWithoutGestures) {
    SoloFixture f;
    EQController& c = *f.controller;
    const gui::Point start = f.buttonCentre();
    const float gain = f.band(3).copies[Curve::GainSlot];
    f.press(start);
    f.move(start + gui::Point(0.0f, -30.0f));
    f.move(start + gui::Point(0.0f, -50.0f));
    // 0.1 dB per pixel from 0 dB at the press.
    EXPECT_NEAR(f.plugin.soloGain.value(), 5.0f, 1e-4f);
    f.move(start + gui::Point(0.0f, -400.0f));
    EXPECT_EQ(f.plugin.soloGain.value(), 20.0f);
    EXPECT_EQ(f.band(3).copies[Curve::GainSlot], gain);
    EXPECT_EQ(f.set(3).solo.value(), 1.0f);
    f.release(start + gui::Point(0.0f, -400.0f));
    EXPECT_EQ(f.set(3).solo.value(), 0.0f);
    EXPECT_FALSE(c.soloActive);
    EXPECT_FALSE(f.button->isPressed());
    EXPECT_EQ(f.plugin.soloGain.value(), 20.0f);
    EXPECT_TRUE(f.host.gestures.empty());
}

TEST(SpectrumGrab, APressWhileArmedLocksTheGrabUntilAPressAwayFromTheCurve) {
    GrabFixture f(2, -45.0f);
    EQController& c = *f.controller;
    const float row = c.spectrumYAt(1, 300);
    f.move({300.0f, row + 5.0f});
    ASSERT_EQ(c.grabMode, 1);
    f.press({300.0f, row + 5.0f});
    f.live(1000);
    EXPECT_EQ(c.grabMode, 2);
    EXPECT_TRUE(c.grabLocked);
    f.release({300.0f, row + 5.0f});
    EXPECT_EQ(c.grabMode, 2);
    // Locked: moving far away keeps it.
    f.move({300.0f, 10.0f});
    EXPECT_EQ(c.grabMode, 2);
    f.press({300.0f, 10.0f});
    EXPECT_FALSE(c.grabLocked);
    EXPECT_EQ(c.grabMode, 2);
    f.release({300.0f, 10.0f});
    EXPECT_EQ(c.grabMode, 0);
}
