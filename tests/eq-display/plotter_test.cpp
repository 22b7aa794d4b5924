/*
 * Drives spectrum plotters over fake sources and checks the numbers they leave for drawing: a row
 * per column for a curve, a brightness from 0 to 1 per column for an intensity strip. Levels pass
 * from the source through a plotter's presenter into its value buffer, and from there to the graph
 * and the canvas. The collision strip reads no source itself but the levels of two other curves,
 * so those have to be ticked before it. Clock and tick lengths are set by hand, and the number of
 * frames decides how far the levels have settled when they are checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "eq-display/analyzer/plotter.h"
#include "eq-display/display/analyzer_display.h"
#include "gui/bitmap.h"
#include "source_fixture.h"
#include "support/alloc_counter.h"

using eqdisplaytest::DisplayFixture;
using eqtest::FakeSpectrumSource;

namespace {

using PlotterDisplay = FrequencySpectrumDisplay;
using Representation = SpectrumPlotter::Representation;

// A display 600 x 300 whose plotters' clocks run on the kit's clock.
struct PlotterFixture : DisplayFixture<PlotterDisplay> {
    PlotterFixture(float width = 600, float height = 300) : DisplayFixture<PlotterDisplay>(width, height, nullptr) {
        display->minFrequency.assign(FrequencyDisplay::frequencyFromHz(20));
        display->maxFrequency.assign(FrequencyDisplay::frequencyFromHz(20000));
        // With this margin 20 Hz lies at column 10, so the columns left of it reach below the
        // lowest frequency of the axis.
        display->margin.assign(10);
    }

    // Ticks as the display does: under the source's lock.
    bool tick(SpectrumPlotter& p, int32_t ms = 16) {
        // The collision strip has no source of its own and gives null here, so one helper can tick
        // both kinds of plotter.
        SpectrumSource* s = p.tickedSource();
        if (s) s->lock();
        const bool visible = p.tick(ms);
        if (s) s->unlock();
        return visible;
    }
    // `frames` frames of `ms`, each with a new frame of every given source.
    void settle(std::initializer_list<SpectrumPlotter*> plotters, std::initializer_list<FakeSpectrumSource*> sources,
                int32_t frames, int32_t ms = 16) {
        // Time moves on and the sources publish before the plotters tick. Plotters tick in the
        // order given, so a collision strip must be listed after the curves it reads.
        for (int32_t i = 0; i < frames; ++i) {
            kit.clock.now += uint32_t(ms);
            for (FakeSpectrumSource* s : sources) s->newFrame();
            for (SpectrumPlotter* p : plotters) tick(*p, ms);
        }
    }
};

// Fixed levels, as another curve's read-out gives them.
struct FixedLevels : ISpectrumLevelSource {
    // The pointer holds until `values` is next resized. An empty vector gives a count of 0, which
    // makes the strip's tick report nothing to show.
    const float* levels(int32_t& count, float& f, float& t) override {
        count = int32_t(values.size());
        f = floor;
        t = 0.0f;
        return values.data();
    }
    std::vector<float> values;
    float floor = -62.0f;
};

// The log is compared before a tick has run: constructing the plotter already reads the source
// once, inside the lock. The value buffer has two extra entries on either side of the 600 columns,
// hence 604.
TEST(SpectrumPlotter, TheFirstLevelsAreTakenUnderTheSourcesLock) {
    PlotterFixture f;
    std::vector<std::string> log;
    FakeSpectrumSource source(2048, &log);
    source.fillDb(-30.0f);
    SpectrumPlotter plotter(f.display, &source);
    EXPECT_EQ(log, (std::vector<std::string>{"source.lock", "source.read", "source.unlock"}));
    EXPECT_EQ(source.readsOutsideLock, 0);
    EXPECT_EQ(plotter.values.size, 600 + 4);
    EXPECT_EQ(plotter.presenter.binCount.value, 600);
    EXPECT_FALSE(plotter.isShown());
    EXPECT_EQ(plotter.tickedSource(), &source);
}

TEST(SpectrumPlotter, PresenterFollowsTheDisplaysGeometry) {
    PlotterFixture f(600.7f, 300.6f);
    PlotterDisplay& d = *f.display;
    d.analyzerTop.assign(6.0f);
    d.analyzerBottom.assign(-84.0f);
    d.topInset.assign(5.0f);
    f.kit.window->deviceBacking.setSystemScale(1.0f);
    FakeSpectrumSource source(4096);
    SpectrumPlotter plotter(&d, &source);
    f.tick(plotter);
    const SpectrumPresenter& p = plotter.presenter;
    const float low = d.minFrequency.value, high = d.maxFrequency.value;
    // Column 0 lies a margin of 10 px left of the lowest frequency, so the presenter's range
    // starts that share of the axis lower. The upper end is the frequency of the last column, 599,
    // since the width of 600.7 is cut to 600 columns.
    EXPECT_FLOAT_EQ(p.minFrequency.value, low - (high - low) * 10.0f / d.plotWidth());
    EXPECT_FLOAT_EQ(p.maxFrequency.value, d.frequencyForX(599.0f));
    EXPECT_EQ(p.binCount.value, 600);
    EXPECT_EQ(p.sampleRate.value, 44100.0f);
    // The floor is the level of row trunc(height + 2) = 302.
    EXPECT_FLOAT_EQ(p.floor.value, d.analyzerLevelAt(302.0f));
    EXPECT_FLOAT_EQ(d.analyzerRow(p.floor.value), 302.0f);

    // Over a backdrop the scale strip overlaps: the row moves up by
    // margin - overlap / 2 = 10 - 2.
    gui::Bitmap backdrop(&f.kit.window->deviceBacking);
    d.backdrop = &backdrop;
    f.tick(plotter);
    EXPECT_FLOAT_EQ(p.floor.value, d.analyzerLevelAt(294.0f));
    // Half of this overlap is more than the margin: 10 - 15 = -5. The shift stops at 0, so the row
    // goes back to 302 and not below it.
    d.scaleBackdropOverlap.assign(30.0f);
    f.tick(plotter);
    EXPECT_FLOAT_EQ(p.floor.value, d.analyzerLevelAt(302.0f));
}

// Entry 2 + i holds the row of level i. The two entries before it repeat the first row, and the
// two after the last column sit on the bottom edge at 300. Rows are compared with levels from the
// same tick, so that check does not depend on how far the levels have settled.
TEST(SpectrumPlotter, ACurveIsOneRowPerColumnWithMarginEntries) {
    PlotterFixture f;
    FakeSpectrumSource source(8192);
    source.fillDb(-24.0f);
    SpectrumPlotter plotter(f.display, &source);
    f.settle({&plotter}, {&source}, 40);
    EXPECT_TRUE(f.tick(plotter));
    const float* v = plotter.values.data;
    int32_t count;
    float floor, tilt;
    const float* levels = plotter.levels(count, floor, tilt);
    ASSERT_EQ(count, 600);
    for (int32_t i = 0; i < count; ++i) ASSERT_FLOAT_EQ(v[2 + i], f.display->analyzerRow(levels[i])) << i;
    EXPECT_EQ(v[0], v[2]);
    EXPECT_EQ(v[1], v[2]);
    EXPECT_EQ(v[602], 300.0f);
    EXPECT_EQ(v[603], 300.0f);
    EXPECT_NEAR(plotter.graph.valueAt(300.0f), f.display->analyzerRow(-24.0f), 1e-3f);

    // Nothing above the bottom row: nothing visible.
    source.fill(0.0f);
    // Falling levels close in on the floor gradually, so they get 6.4 seconds. The floor lies at
    // row 302, two rows below the bottom edge, which lets the curve leave the visible area before
    // it has fully arrived.
    f.settle({&plotter}, {&source}, 400);
    EXPECT_FALSE(f.tick(plotter));
}

TEST(SpectrumPlotter, IntensitiesAreTheSquaredPlaceBetweenBottomAndTop) {
    PlotterFixture f(200, 100);
    FakeSpectrumSource source(8192);
    SpectrumPlotter plotter(f.display, &source);
    plotter.top.set(0.0f);
    plotter.bottom.set(-40.0f);
    // Wider smoothing would blur the steps that the offset curve makes at columns 60 and 120.
    plotter.presenter.smoothingWidth.set(1);
    plotter.representation.set(Representation::Intensity);
    // Levels below, inside and above the range along the columns.
    plotter.presenter.offsetCurves.push_back([](int32_t bin) { return bin < 60 ? -60.0f : bin < 120 ? 0.0f : 40.0f; });
    // Together with the offsets this gives -80, -20 and +20 dB. In the range from -40 to 0 dB, -20
    // dB lies at q = (-20 + 40) / 40 = 0.5, and its square is the expected 0.25.
    source.fillDb(-20.0f);
    f.settle({&plotter}, {&source}, 60);
    EXPECT_TRUE(f.tick(plotter));
    const float* v = plotter.values.data;
    EXPECT_EQ(v[2 + 30], 0.0f);           // -80 dB: below the bottom
    EXPECT_NEAR(v[2 + 90], 0.25f, 1e-4f); // -20 dB: q = 0.5
    EXPECT_EQ(v[2 + 160], 1.0f);          // +20 dB: clamped
    EXPECT_EQ(v[0], v[2]);
    EXPECT_EQ(v[1], v[2]);
    // The right margin entries are dark here, where a curve would hold the bottom row.
    EXPECT_EQ(v[202], 0.0f);
    EXPECT_EQ(v[203], 0.0f);

    // All at or below the bottom: nothing to show.
    plotter.presenter.offsetCurves.clear();
    source.fillDb(-45.0f);
    // The target is below the bottom of -40 dB at once, but the levels still have to fall there
    // from -20 dB, hence 3.2 seconds of frames.
    f.settle({&plotter}, {&source}, 200);
    EXPECT_FALSE(f.tick(plotter));

    // Back to a curve at once, with a source.
    plotter.representation.set(Representation::Curve);
    // No tick lies between the change and this read, so setting the representation must refill the
    // values itself. `v` was taken earlier, so the refill also has to stay in the same buffer.
    EXPECT_FLOAT_EQ(v[2 + 90], f.display->analyzerRow(plotter.presenter.output.data[90]));
}

// Setting `visible` changes the registration at once, without a tick or a frame. A hidden plotter
// in the list does not count, so a display with no shown plotter asks for no frames.
TEST(SpectrumPlotter, ShowingAndHidingRegistersTheDisplayForFrames) {
    PlotterFixture f;
    FakeSpectrumSource source(2048);
    SpectrumPlotter plotter(f.display, &source);
    f.display->plotters.push_back(&plotter);
    EXPECT_FALSE(f.display->isRegisteredForFrames());
    plotter.visible.set(true);
    EXPECT_TRUE(f.display->isRegisteredForFrames());
    plotter.visible.set(false);
    EXPECT_FALSE(f.display->isRegisteredForFrames());
}

TEST(SpectrumPlotter, DrawsItsOutlineAndFillOnlyWhereTheCurveIs) {
    PlotterFixture f(200, 100);
    FakeSpectrumSource source(8192);
    source.fillDb(-30.0f); // row 50 on the 0 ... -60 dB scale of this display
    SpectrumPlotter plotter(f.display, &source);
    plotter.lineColor.set(gui::Color(255, 255, 255, 255));
    plotter.fillColor.set(gui::Color(0, 255, 0, 255));
    // Both fill colours are the same green, so the pixel under the curve has one known value.
    plotter.secondFillColor.set(gui::Color(0, 255, 0, 255));
    f.settle({&plotter}, {&source}, 60);
    const float row = f.display->analyzerRow(-30.0f);

    gui::Bitmap bitmap(&f.kit.window->deviceBacking);
    bitmap.setLogicalSize(200, 100);
    bitmap.clear();
    gui::Canvas canvas(&bitmap);
    canvas.clip.set(gui::Rect(0, 0, 200, 100));
    canvas.opacity.set(255);
    plotter.draw(&canvas, 255);
    EXPECT_EQ(canvas.readPixel(gui::Point{100.5f, row - 10.0f}), gui::Color(0, 0, 0, 0));
    EXPECT_EQ(canvas.readPixel(gui::Point{100.5f, row + 10.0f}), gui::Color(0, 255, 0, 255));
    // Line and fill may mix in this pixel, so its alpha is checked and not its colour.
    EXPECT_EQ(canvas.readPixel(gui::Point{100.5f, std::floor(row) + 0.5f}).alpha, 255);

    // Transparent colours or a drawing alpha of 0 draw nothing.
    bitmap.clear();
    // Alpha 0 is tried while the colours are still opaque, then full alpha with transparent
    // colours. The bitmap is not cleared in between, so one set of reads covers both cases.
    plotter.draw(&canvas, 0);
    plotter.lineColor.set(gui::Color());
    plotter.fillColor.set(gui::Color());
    plotter.secondFillColor.set(gui::Color());
    plotter.draw(&canvas, 255);
    for (float y : {row - 10.0f, row, row + 10.0f})
        EXPECT_EQ(canvas.readPixel(gui::Point{100.5f, y}), gui::Color(0, 0, 0, 0)) << y;
}

// Shrinking gives column j the mean of the entries from floor(j * count / columns) up to, but not
// including, floor((j + 1) * count / columns). For 6 to 4, column 1 covers entries 1 and 2: (2 +
// 4) / 2 = 3. Growing reads at j * count / columns: for 3 to 6, column 3 reads at 1.5, halfway
// between 2 and 4, which is 3.
TEST(CollisionSpectrumPlotter, ResamplesByMeansWhenShrinkingAndLinearlyWhenGrowing) {
    const float in[] = {0, 2, 4, 6, 8, 10};
    struct Case {
        int32_t count;
        int32_t columns;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {6, 3, {1, 5, 9}},           {6, 4, {0, 3, 6, 9}},       // runs 0, 1..2, 3, 4..5
        {6, 6, {0, 2, 4, 6, 8, 10}}, {3, 6, {0, 1, 2, 3, 4, 4}}, // the upper neighbour stops at the last entry
        {2, 4, {0, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " to " << c.columns);
        // The result starts at -1, which no case expects, so a column left unwritten shows up.
        std::vector<float> out(std::size_t(c.columns), -1.0f);
        CollisionSpectrumPlotter::resample(in, c.count, out.data(), c.columns);
        EXPECT_EQ(out, c.expected);
    }
}

// The expected values are those of two running means of 10 entries, one from each side. A peak of
// 100 then becomes a triangle of height 10 - d at distance d: 10 in the centre, 1 at nine entries,
// 0 at ten. A single pass would shift the peak to one side. The flat input also covers the ends,
// where a run must not pull the level towards 0.
TEST(CollisionSpectrumPlotter, BoxSmoothingKeepsLevelsAndSpreadsPeaksBothWays) {
    std::vector<float> flat(100, -20.0f), out(100), scratch(100);
    CollisionSpectrumPlotter::boxSmooth(flat.data(), out.data(), scratch.data(), 100, 0.2f);
    for (float v : out) EXPECT_NEAR(v, -20.0f, 1e-5f);

    std::vector<float> peak(100, 0.0f);
    peak[50] = 100.0f;
    CollisionSpectrumPlotter::boxSmooth(peak.data(), out.data(), scratch.data(), 100, 0.2f); // run of 10
    for (int32_t d = 0; d < 10; ++d) EXPECT_NEAR(out[std::size_t(50 - d)], out[std::size_t(50 + d)], 1e-4f) << d;
    EXPECT_NEAR(out[50], 10.0f, 1e-4f);
    EXPECT_GT(out[59], 0.0f);
    EXPECT_EQ(out[60], 0.0f);
    EXPECT_EQ(out[40], 0.0f);

    // Runs of one entry or less copy.
    CollisionSpectrumPlotter::boxSmooth(peak.data(), out.data(), scratch.data(), 100, 0.02f);
    EXPECT_EQ(out, peak);
}

// FFT bins of 8192 at 44.1 kHz from 800 Hz to 1250 Hz: a peak wider than the
// strip's first smoothing, around 1 kHz.
constexpr int32_t kPeakFrom = 149, kPeakTo = 232;

// Two curves over sources of their own and the collision strip between them.
struct CollisionFixture : PlotterFixture {
    CollisionFixture() : first(8192), second(8192), a(display, &first), b(display, &second), strip(display, &a, &b) {
        first.fillDb(-60.0f);
        second.fillDb(-60.0f);
    }
    // Columns lit above 0.001.
    std::vector<int32_t> lit() const {
        std::vector<int32_t> columns;
        // The bound leaves out the four margin entries, and `2 + j` skips the two on the left. The
        // threshold is above 0 because a fading column closes in on 0 without landing on it at
        // once.
        for (int32_t j = 0; j < strip.values.size - 4; ++j)
            if (strip.values.data[2 + j] > 0.001f) columns.push_back(j);
        return columns;
    }
    // The strip comes last so that it reads what both curves worked out in the same frame.
    void run(int32_t frames, int32_t ms = 16) { settle({&a, &b, &strip}, {&first, &second}, frames, ms); }
    // The same peak in both spectra.
    void sharePeak(float db) {
        // A bin is 44100 / 8192 = 5.383 Hz wide. 800 Hz falls at bin 148.6 and 1250 Hz at 232.2,
        // so bins 149 to 232, both included, lie inside the two frequencies.
        for (int32_t k = kPeakFrom; k <= kPeakTo; ++k) {
            first.setDb(k, db);
            second.setDb(k, db);
        }
    }

    // The order of these members matters: a plotter reads its source while it is being
    // constructed, and the strip is given both curves. Destruction runs the other way, so the
    // strip goes before the curves and the curves before their sources.
    FakeSpectrumSource first, second;
    SpectrumPlotter a, b;
    CollisionSpectrumPlotter strip;
};

// Both spectra are 40 dB above the level the fixture starts with, yet the strip stays dark. It
// answers to what stands out from its surroundings in both curves, not to a high level as such.
TEST(CollisionSpectrumPlotter, IdenticalFlatSpectraLightNothing) {
    CollisionFixture f;
    f.first.fillDb(-20.0f);
    f.second.fillDb(-20.0f);
    f.run(200);
    EXPECT_TRUE(f.lit().empty());
    EXPECT_FALSE(f.strip.tick(16));
    EXPECT_EQ(f.strip.values.size, 604);
}

TEST(CollisionSpectrumPlotter, ASharedPeakLightsOnlyItsColumns) {
    CollisionFixture f;
    // 20 dB over the floor around 1 kHz in both.
    f.sharePeak(-40.0f);
    f.run(300);
    const std::vector<int32_t> lit = f.lit();
    ASSERT_FALSE(lit.empty());
    const double peak = eqtest::columnOf(f.a.presenter, 1000.0);
    const double from = eqtest::columnOf(f.a.presenter, 800.0), to = eqtest::columnOf(f.a.presenter, 1250.0);
    for (int32_t c : lit) {
        // Smoothing spreads the peak past its own edges, for which 15 columns are allowed on
        // either side.
        EXPECT_GE(c, from - 15) << c;
        EXPECT_LE(c, to + 15) << c;
    }
    EXPECT_GT(f.strip.values.data[2 + int32_t(peak)], 0.5f);
    EXPECT_EQ(f.strip.values.data[0], 0.0f);

    // A peak in one spectrum alone lights nothing.
    for (int32_t k = kPeakFrom; k <= kPeakTo; ++k) f.second.setDb(k, -60.0f);
    // The second curve has to fall back and the lit columns have to fade, so this runs for 600 *
    // 50 ms = 30 seconds. The first spectrum keeps its peak throughout.
    f.run(600, 50);
    EXPECT_TRUE(f.lit().empty());
}

TEST(CollisionSpectrumPlotter, IntensitiesCloseTheGapTenfoldPerOneAndAHalfSeconds) {
    CollisionFixture f;
    f.sharePeak(-30.0f);
    // The strip is left out here, so it is still dark when the curves have their peak. Afterwards
    // the curves are not ticked, which keeps the strip's target the same over the three ticks
    // below.
    f.settle({&f.a, &f.b}, {&f.first, &f.second}, 100);
    const int32_t column = int32_t(eqtest::columnOf(f.a.presenter, 1000.0));
    // Each 1500 ms leaves a tenth of the gap: 0.9 of the target after one tick, 0.99 after two.
    // The tick of 100 seconds leaves practically nothing and so serves as the target.
    f.strip.tick(1500);
    const float once = f.strip.values.data[2 + column];
    f.strip.tick(1500);
    const float twice = f.strip.values.data[2 + column];
    f.strip.tick(100000);
    const float target = f.strip.values.data[2 + column];
    ASSERT_GT(target, 0.1f);
    EXPECT_NEAR(once / target, 0.9f, 1e-4f);
    EXPECT_NEAR(twice / target, 0.99f, 1e-4f);
}

TEST(CollisionSpectrumPlotter, AnotherLengthIsResampledToTheWidth) {
    PlotterFixture f(300, 200);
    FakeSpectrumSource source(8192);
    source.fillDb(-60.0f);
    for (int32_t k = kPeakFrom; k <= kPeakTo; ++k) source.setDb(k, -40.0f);
    SpectrumPlotter curve(f.display, &source);
    f.settle({&curve}, {&source}, 100);
    int32_t count;
    float floor, tilt;
    const float* levels = curve.levels(count, floor, tilt);
    ASSERT_EQ(count, 300);

    // The same spectrum at twice and at two thirds of the width.
    for (const int32_t n : {600, 200}) {
        SCOPED_TRACE(n);
        FixedLevels other;
        other.floor = floor;
        other.values.resize(std::size_t(n));
        // For 600 entries each level appears twice. For 200 the indices run 0, 1, 3, 4, 6 and so
        // on, leaving out every third level.
        for (int32_t i = 0; i < n; ++i) other.values[std::size_t(i)] = levels[std::min(i * 300 / n, 299)];
        CollisionSpectrumPlotter strip(f.display, &curve, &other);
        // The curve is no longer ticked, so both inputs stand still while the strip settles over
        // 10 seconds.
        for (int32_t i = 0; i < 100; ++i) strip.tick(100);
        const int32_t peak = int32_t(eqtest::columnOf(curve.presenter, 1000.0));
        EXPECT_GT(strip.values.data[2 + peak], 0.5f);
        for (int32_t j = 0; j < 300; ++j) {
            if (std::abs(j - peak) > 30) { ASSERT_LT(strip.values.data[2 + j], 0.001f) << j; }
        }
    }
}

TEST(CollisionSpectrumPlotter, AWidthChangeStretchesWhatTheStripShowed) {
    CollisionFixture f;
    f.sharePeak(-40.0f);
    f.run(300);
    // A copy is needed because the tick after the resize rewrites the strip's buffer.
    std::vector<float> before(f.strip.values.data + 2, f.strip.values.data + 602);
    f.display->setSize(300, 300);
    // No time passes: only the stretch shows.
    f.strip.tick(0);
    ASSERT_EQ(f.strip.values.size, 304);
    std::vector<float> expected(300);
    CollisionSpectrumPlotter::resample(before.data(), 600, expected.data(), 300);
    for (int32_t j = 0; j < 300; ++j) ASSERT_FLOAT_EQ(f.strip.values.data[2 + j], expected[std::size_t(j)]) << j;
}

// Null inputs and an input with no entries both make a tick return false. The null source checked
// at the end is what lets the fixture tick a strip without a lock.
TEST(CollisionSpectrumPlotter, WithoutInputsOrColumnsNothingHappens) {
    PlotterFixture f;
    FixedLevels empty;
    CollisionSpectrumPlotter none(f.display, nullptr, nullptr);
    EXPECT_FALSE(none.tick(16));
    FakeSpectrumSource source(2048);
    SpectrumPlotter curve(f.display, &source);
    CollisionSpectrumPlotter strip(f.display, &curve, &empty);
    EXPECT_FALSE(strip.tick(16));
    EXPECT_EQ(strip.representation.value, Representation::Intensity);
    EXPECT_EQ(strip.tickedSource(), nullptr);
}

TEST(SpectrumPlotter, AFrameOfThreeCurvesAndTheStripAllocatesNothing) {
    PlotterFixture f(1350, 690);
    FakeSpectrumSource pre(8192), post(8192), external(8192);
    for (FakeSpectrumSource* s : {&pre, &post, &external}) s->fillDb(-40.0f);
    SpectrumPlotter a(f.display, &pre), b(f.display, &post), c(f.display, &external);
    CollisionSpectrumPlotter strip(f.display, &b, &c);
    // The cast gives the list a single pointer type, without which it would not compile.
    for (SpectrumPlotter* p : {&a, &b, &c, static_cast<SpectrumPlotter*>(&strip)}) {
        f.display->plotters.push_back(p);
        p->visible.set(true);
    }
    auto frame = [&] {
        for (FakeSpectrumSource* s : {&pre, &post, &external}) s->newFrame();
        f.kit.frame();
    };
    // Buffers may grow during these first frames; the allocation count starts after them.
    for (int32_t i = 0; i < 5; ++i) frame();
    const int32_t framesBefore = post.locks;
    testsupport::AllocationScope scope;
    for (int32_t i = 0; i < 20; ++i) frame();
    EXPECT_EQ(scope.count(), 0u);
    // Without this check a display that had stopped ticking its plotters would pass with 0
    // allocations.
    EXPECT_GT(post.locks, framesBefore);
}

} // namespace
