#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "dsp/fourier/analyzer.h"
#include "eq-display/analyzer/plotter.h"
#include "eq-display/display/analyzer_display.h"
#include "source_fixture.h"

using eqdisplaytest::DisplayFixture;

namespace {

using Fixture = DisplayFixture<FrequencySpectrumDisplay>;
using Log = std::vector<std::string>;

// A source that only logs its lock calls.
class LoggingSource : public SpectrumSource {
public:
    LoggingSource(std::string n, Log& l) : name(std::move(n)), log(l) {}
    void lock() override {
        log.push_back("lock " + name);
        ++depth;
    }
    void unlock() override {
        log.push_back("unlock " + name);
        --depth;
    }
    const float* data() override { return nullptr; }
    int32_t size() override { return 0; }
    int32_t counter() override { return 0; }
    std::string name;
    Log& log;
    int32_t depth = 0;
};

// A curve that logs its ticks (with their elapsed time and whether its
// source was locked) and may run a callback inside a tick.
class RecordingCurve : public DisplayedSpectrum {
public:
    RecordingCurve(std::string n, Log& l, LoggingSource* s) : name(std::move(n)), log(l), source(s) {}
    bool isShown() const override { return shown; }
    SpectrumSource* tickedSource() const override { return source; }
    bool tick(int32_t elapsedMs) override {
        log.push_back("tick " + name + " " + std::to_string(elapsedMs) +
                      (source && source->depth > 0 ? " locked" : ""));
        if (duringTick) duringTick();
        return changes;
    }
    void draw(gui::Canvas*, int32_t alpha) override { log.push_back("draw " + name + " " + std::to_string(alpha)); }

    std::string name;
    Log& log;
    LoggingSource* source;
    bool shown = false;
    bool changes = true;
    std::function<void()> duringTick;
};

class SpectrumFrames : public ::testing::Test {
protected:
    SpectrumFrames() : f(400, 200), d(*f.display) {
        for (RecordingCurve* c : {&a, &b, &c}) d.plotters.push_back(c);
        d.updateAnimationRegistration();
    }
    void show(RecordingCurve& curve, bool on) {
        curve.shown = on;
        d.updateAnimationRegistration();
    }

    Log log;
    LoggingSource sa{"A", log}, sb{"B", log};
    RecordingCurve a{"a", log, &sa}, b{"b", log, &sb}, c{"c", log, nullptr};
    Fixture f;
    FrequencySpectrumDisplay& d;
};

TEST_F(SpectrumFrames, HiddenCurvesAreNeverTickedNorRepainted) {
    EXPECT_FALSE(d.isRegisteredForFrames());
    f.clearDirty();
    log.clear();
    for (int i = 0; i < 60; ++i) f.kit.frame(1000);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(f.dirty());
}

TEST_F(SpectrumFrames, EveryVisibleSourceIsLockedAroundAllTicks) {
    show(a, true);
    show(b, true);
    show(c, true);
    EXPECT_TRUE(d.isRegisteredForFrames());
    log.clear();
    f.kit.frame(16);
    const Log expected = {"lock A",    "lock B",   "tick a 16 locked", "tick b 16 locked",
                          "tick c 16", "unlock A", "unlock B"};
    EXPECT_EQ(log, expected);

    // Hidden curves are neither locked nor ticked. Each tick gets the time
    // since the previous one (the Animator ticks every 16 ms here).
    show(a, false);
    log.clear();
    f.kit.frame(16);
    EXPECT_EQ(log, (Log{"lock B", "tick b 16 locked", "tick c 16", "unlock B"}));

    // Only visible curves are drawn, in order.
    log.clear();
    f.draw();
    EXPECT_EQ(log, (Log{"draw b 255", "draw c 255"}));
}

TEST_F(SpectrumFrames, ATickThatChangedSomethingRepaints) {
    show(a, true);
    f.kit.frame(16);
    f.clearDirty();
    a.changes = false;
    f.kit.frame(16);
    EXPECT_FALSE(f.dirty());
    a.changes = true;
    f.kit.frame(16);
    EXPECT_TRUE(f.dirty());
}

TEST_F(SpectrumFrames, HidingTheLastCurveUnregistersAndRepaintsOnce) {
    show(a, true);
    show(b, true);
    show(a, false);
    EXPECT_TRUE(d.isRegisteredForFrames());
    f.kit.frame(16);
    f.clearDirty();
    show(b, false);
    EXPECT_FALSE(d.isRegisteredForFrames());
    EXPECT_TRUE(f.dirty());
    f.clearDirty();
    log.clear();
    for (int i = 0; i < 10; ++i) f.kit.frame(100);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(f.dirty());
}

TEST_F(SpectrumFrames, RegistrationMayChangeInsideATick) {
    show(a, true);
    show(b, true);
    // a hides both curves during its tick: b is skipped (visibility is read
    // as each curve's turn comes) but every lock is released.
    a.duringTick = [&] {
        a.shown = false;
        b.shown = false;
        d.updateAnimationRegistration();
    };
    log.clear();
    f.kit.frame(16);
    EXPECT_EQ(log, (Log{"lock A", "lock B", "tick a 16 locked", "unlock A", "unlock B"}));
    EXPECT_FALSE(d.isRegisteredForFrames());
    log.clear();
    f.kit.frame(100);
    EXPECT_TRUE(log.empty());

    // And showing one again from inside a tick registers it.
    a.duringTick = nullptr;
    show(a, true);
    a.duringTick = [&] {
        b.shown = true;
        d.updateAnimationRegistration();
    };
    f.kit.frame(16);
    a.duringTick = nullptr;
    log.clear();
    f.kit.frame(16);
    EXPECT_EQ(log, (Log{"lock A", "lock B", "tick a 16 locked", "tick b 16 locked", "unlock A", "unlock B"}));
}

TEST_F(SpectrumFrames, AResizeTicksTheVisibleCurvesAtOnce) {
    show(a, true);
    log.clear();
    d.setSize(500, 200);
    EXPECT_EQ(log, (Log{"lock A", "tick a 0 locked", "unlock A"}));
}

// The read-out repaints on the next frame while curves are ticked.
TEST_F(SpectrumFrames, PointerMovesRepaintOnTheNextFrameWhileRegistered) {
    d.showMouseFrequency.assign(true);
    a.changes = false;
    show(a, true);
    f.kit.move(gui::Point(200, 50));
    f.kit.frame(600);
    ASSERT_EQ(d.readoutAlpha(), 255);
    f.clearDirty();
    f.kit.move(gui::Point(205, 50));
    EXPECT_FALSE(f.dirty());
    f.kit.frame(16);
    EXPECT_TRUE(f.dirty());
}

// The display with real analyzer curves: both sources are locked before
// either curve reads, released after both, and the curves show in its paint.
TEST(SpectrumFramesWithCurves, CurvesReadUnderTheirLocksAndPaintThroughTheDisplay) {
    Fixture f(200, 100);
    FrequencySpectrumDisplay& d = *f.display;
    d.gridColor.assign(gui::Color(0, 0, 0, 0));
    Log log;
    eqtest::FakeSpectrumSource a(4096, &log, "A"), b(4096, &log, "B");
    a.fillDb(-30.0f);
    b.fillDb(-30.0f);
    SpectrumPlotter first(&d, &a), second(&d, &b);
    for (SpectrumPlotter* p : {&first, &second}) {
        p->lineColor.set(gui::Color(0, 0, 0, 0));
        p->fillColor.set(gui::Color(0, 255, 0, 255));
        p->secondFillColor.set(gui::Color(0, 255, 0, 255));
        d.plotters.push_back(p);
        p->visible.set(true);
    }
    ASSERT_TRUE(d.isRegisteredForFrames());
    for (int i = 0; i < 40; ++i) {
        a.newFrame();
        b.newFrame();
        log.clear();
        f.kit.frame(16);
    }
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(Log(log.begin(), log.begin() + 2), (Log{"A.lock", "B.lock"}));
    EXPECT_EQ(Log(log.end() - 2, log.end()), (Log{"A.unlock", "B.unlock"}));
    EXPECT_NE(std::find(log.begin(), log.end(), "A.read"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "B.read"), log.end());
    EXPECT_EQ(a.readsOutsideLock + b.readsOutsideLock, 0);

    // -30 dB is row 49.5: filled below, clear above.
    f.draw();
    EXPECT_EQ(f.bitmap.readPixel(gui::Point(100, 70)), gui::Color(0, 255, 0, 255));
    EXPECT_EQ(f.bitmap.readPixel(gui::Point(100, 30)).alpha, 0);
    first.visible.set(false);
    second.visible.set(false);
    EXPECT_FALSE(d.isRegisteredForFrames());
    f.draw();
    EXPECT_EQ(f.bitmap.readPixel(gui::Point(100, 70)).alpha, 0);
}

} // namespace
