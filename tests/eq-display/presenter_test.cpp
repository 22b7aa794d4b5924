/*
 * Feeds fake spectra to a spectrum presenter and checks the levels it works out, in dB per column.
 * Magnitudes from the source become a target in each record, the record's level moves towards that
 * target with time, and the records are then spread over the columns with tilt, offsets and
 * smoothing. The tests compute the same formulas separately and compare records or columns. Time
 * is a fake clock, and a run can go without new source frames, so rise, fall, hold and timeout can
 * be stepped exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "source_fixture.h"
#include "support/alloc_counter.h"

using eqtest::FakeSpectrumSource;
using eqtest::makePresenter;
using eqtest::outputAt;
using eqtest::run;

namespace {

// With it, 1 - exp(-kLn10 * t / T) equals 1 - 10^(-t / T), so a time constant T is the time in
// which nine tenths of a gap are closed.
constexpr double kLn10 = 2.3025851;

// The record that reads FFT bin k (or the first one past it).
const SpectrumPresenter::Bin& recordOf(const SpectrumPresenter& p, int32_t k) {
    // The search relies on records in rising order of FFT bin. Past the last one it falls back to
    // that record, so there must be at least one. The reference is into `bins` and does not
    // outlive a rebuild.
    for (const auto& b : p.bins)
        if (b.fftBin >= k) return b;
    return p.bins.back();
}

TEST(SpectrumPresenter, OneBinAtFullScaleShowsZeroDbAtItsColumn) {
    guitest::FakeClock clock;
    FakeSpectrumSource source(2048);
    auto p = makePresenter(&source, clock, 600);
    const int32_t k = 47;
    source.magnitudes[k] = 1.0f;
    run(*p, source, clock, 40);

    // Bin 47 of 2048 is at 47 * 44100 / 2048 = 1012 Hz. Its record starts at the first whole
    // column at or after that place, hence the rounding up.
    const double column = eqtest::columnOf(*p, k * 44100.0 / 2048.0);
    const int32_t at = int32_t(std::ceil(column));
    EXPECT_EQ(recordOf(*p, k).firstBin, at);
    EXPECT_NEAR(outputAt(*p, at), 0.0f, 0.01f);
    // The neighbourhood keeps the peak but nothing rises above it.
    for (int32_t c = 0; c < 600; ++c) EXPECT_LE(outputAt(*p, c), 0.01f) << c;
    EXPECT_NEAR(outputAt(*p, at + 40), -60.0f, 0.01f);
}

TEST(SpectrumPresenter, RiseClosesTheGapByTheTimeConstantOfTheFrameLength) {
    struct Case {
        int32_t n;
        float rate;
        int32_t ms;
    };
    for (const Case c : {Case{2048, 44100.0f, 16}, Case{4096, 48000.0f, 33}, Case{8192, 96000.0f, 7}}) {
        SCOPED_TRACE(c.n);
        guitest::FakeClock clock;
        FakeSpectrumSource source(c.n);
        auto p = makePresenter(&source, clock, 300);
        p->sampleRate.set(c.rate);
        // A run of 0 ms without a new frame sets up the records at the floor, so the next frame
        // starts from exactly -60 dB and has a gap of 48 dB to -12.
        run(*p, source, clock, 1, 0, false);
        source.fillDb(-12.0f);
        run(*p, source, clock, 1, c.ms);
        // The constant grows with the frame length in seconds, from 25 ms for 2048 samples at 44.1
        // kHz. For 4096 at 48 kHz it is 45.9 ms, so 33 ms close 1 - 10^(-33 / 45.9) = 0.81 of the
        // gap and the level reaches about -21.2 dB.
        const double t = double(c.n) * 0.025 * 21.533203 / c.rate;
        const double a = 1.0 - std::exp(-kLn10 * 0.001 * c.ms / t);
        for (const auto& b : p->bins) ASSERT_NEAR(b.level, -60.0 + a * 48.0, 1e-4) << b.firstBin;
    }
}

TEST(SpectrumPresenter, FallFadesInOverTheFirstSecondAndHoldStopsItWithin350Ms) {
    guitest::FakeClock clock;
    FakeSpectrumSource source(2048);
    auto p = makePresenter(&source, clock, 300);
    source.fillDb(0.0f);
    run(*p, source, clock, 1, 0);
    run(*p, source, clock, 20, 15); // 300 ms: risen, holdFade 0.3
    ASSERT_NEAR(p->bins[5].level, 0.0f, 1e-4f);
    ASSERT_NEAR(p->holdFade, 0.3f, 1e-5f);

    source.fill(0.0f);
    run(*p, source, clock, 1, 16);
    // The fade grows by 1 per second and moves before it is applied: 0.3 + 0.016 = 0.316. The fall
    // closes 0.01825 of the gap in 16 ms at full speed, so here it is 0.00577 of 60 dB, about 0.35
    // dB.
    const double b = (1.0 - std::exp(-kLn10 * 0.001 * 16 / 2.0)) * 0.316;
    EXPECT_NEAR(p->bins[5].level, -60.0 * b, 1e-4);

    // After a second the fall runs at full speed.
    run(*p, source, clock, 60, 16);
    EXPECT_FLOAT_EQ(p->holdFade, 1.0f);
    const float before = p->bins[5].level;
    run(*p, source, clock, 1, 16);
    const double full = 1.0 - std::exp(-kLn10 * 0.001 * 16 / 2.0);
    EXPECT_NEAR(p->bins[5].level, before + full * (-60.0 - before), 1e-4);

    // Hold: still rising to new peaks, falling stops within 350 ms.
    p->hold.set(true);
    run(*p, source, clock, 22, 16); // 352 ms
    EXPECT_FLOAT_EQ(p->holdFade, 0.0f);
    const float held = p->bins[5].level;
    run(*p, source, clock, 30, 16);
    // Exact equality is meant: with the fade at 0 nothing of the fall is left, however long the
    // hold lasts.
    EXPECT_EQ(p->bins[5].level, held);
    source.magnitudes[200] = 1.0f;
    run(*p, source, clock, 30, 16);
    // The fade applies to falling alone, so a new peak still gets through during hold.
    EXPECT_NEAR(recordOf(*p, 200).level, 0.0f, 1e-3f);

    // Released, it falls again as the fade returns.
    p->hold.set(false);
    run(*p, source, clock, 5, 16);
    EXPECT_LT(p->bins[5].level, held);
}

TEST(SpectrumPresenter, AnFftSizeChangeKeepsTheLevelsOfMatchingRecords) {
    guitest::FakeClock clock;
    FakeSpectrumSource source(4096);
    auto p = makePresenter(&source, clock, 500);
    source.fillDb(-20.0f);
    run(*p, source, clock, 60);
    const float column = outputAt(*p, 250);
    ASSERT_NEAR(column, -20.0f, 1e-3f);

    source.resize(8192); // same counter: no new frame yet
    run(*p, source, clock, 1, 16, false);
    EXPECT_EQ(p->fftSize, 8192);
    // The larger size has other records than the old one, so each must take its level from the old
    // record that matches it, not start at the floor.
    for (const auto& b : p->bins) ASSERT_NEAR(b.level, -20.0f, 1e-3f) << b.firstBin;
    EXPECT_NEAR(outputAt(*p, 250), column, 1e-3f);

    // Timed out, nothing is carried over.
    clock.now += 600;
    // 600 ms without a frame is past the limit of 555 ms, so this run times out. The size change
    // after it must then start the records at the floor exactly.
    run(*p, source, clock, 1, 16, false);
    source.resize(4096);
    run(*p, source, clock, 1, 0, false);
    for (const auto& b : p->bins) ASSERT_EQ(b.level, -60.0f);
}

TEST(SpectrumPresenter, TiltPivotsAtOneKilohertz) {
    guitest::FakeClock clock;
    FakeSpectrumSource source(8192);
    auto p = makePresenter(&source, clock, 101);
    // 0.1 octave per column, 1 kHz at column 50.
    p->minFrequency.set(std::log2(1000.0f) - 5.0f);
    p->maxFrequency.set(std::log2(1000.0f) + 5.0f);
    p->smoothingWidth.set(1);
    p->tilt.set(3.0f);
    source.fillDb(-30.0f);
    run(*p, source, clock, 40);
    // 101 columns make 100 steps over 10 octaves. Column 60 is one octave above 1 kHz and gains 3
    // dB, column 40 one octave below and loses 3 dB.
    EXPECT_NEAR(p->kiloHertzBin, 50.0f, 1e-4f);
    EXPECT_NEAR(outputAt(*p, 50), -30.0f, 1e-3f);
    EXPECT_NEAR(outputAt(*p, 60), -27.0f, 1e-3f);
    EXPECT_NEAR(outputAt(*p, 40), -33.0f, 1e-3f);
    float floor, tilt;
    int32_t n;
    p->levels(n, floor, tilt);
    EXPECT_EQ(n, 101);
    EXPECT_EQ(tilt, 3.0f);
    EXPECT_EQ(floor, -60.0f);
}

TEST(SpectrumPresenter, WithoutFramesTheTargetsFallToTheFloorAfterTheTimeout) {
    struct Case {
        int32_t n;
        uint32_t limit;
        bool running;
    };
    for (const Case c :
         {Case{2048, 555, true}, Case{8192, 555, false}, Case{32768, 1500, true}, Case{32768, 1500, false}}) {
        SCOPED_TRACE(testing::Message() << c.n << (c.running ? " running" : " stopped"));
        guitest::FakeClock clock;
        FakeSpectrumSource source(c.n);
        auto p = makePresenter(&source, clock, 200);
        source.fillDb(-6.0f);
        run(*p, source, clock, 5);
        p->running.set(c.running);
        clock.now += c.limit;
        source.newFrame(); // ignored while stopped, taken otherwise
        // A running presenter takes the frame just published and its wait starts again, so the
        // limit is added a second time. A stopped one ignores it and is still counting from the
        // last of the five frames.
        if (c.running) {
            run(*p, source, clock, 1, 0, false);
            clock.now += c.limit;
        }
        run(*p, source, clock, 1, 0, false);
        // The limit itself still counts as in time; one millisecond more does not.
        EXPECT_FALSE(p->timedOut);
        EXPECT_EQ(p->bins[3].value, -6.0f);
        clock.now += 1;
        run(*p, source, clock, 1, 0, false);
        EXPECT_TRUE(p->timedOut);
        // `value` is the target, which drops to the floor in one step. The level shown falls
        // towards it afterwards.
        EXPECT_EQ(p->bins[3].value, -60.0f);
    }
}

TEST(SpectrumPresenter, AccumulateAveragesAndSkipsQuietFrames) {
    guitest::FakeClock clock;
    FakeSpectrumSource source(2048);
    auto p = makePresenter(&source, clock, 300);
    p->accumulate.set(true);
    source.fillDb(-100.0f);
    run(*p, source, clock, 3);
    EXPECT_EQ(p->accumulatedFrames, 0);

    source.fillDb(-40.0f);
    run(*p, source, clock, 5);
    EXPECT_EQ(p->accumulatedFrames, 5);
    // Five frames are under half a second: the average is still fading in.
    const double sum = 5 * std::pow(10.0, -2.0) + 3 * std::pow(10.0, -5.0);
    // Quiet frames are not counted, but their 10^-5 each is part of the sum. Five frames last
    // 0.232 s, which is 0.464 of the half second the fade takes, so the mean is scaled by that:
    // about -46.7 dB, not -40. After 25 frames, 1.16 s, the scale is 1.
    const double d = (2048.0 * 5 * 2 / 44100.0) / 5;
    EXPECT_NEAR(p->bins[10].level, 20.0 * std::log10(d * sum), 1e-3);

    run(*p, source, clock, 20);
    EXPECT_EQ(p->accumulatedFrames, 25);
    const double full = (25 * std::pow(10.0, -2.0) + 3 * std::pow(10.0, -5.0)) / 25;
    EXPECT_NEAR(p->bins[10].level, 20.0 * std::log10(full), 1e-3);

    // No timeout while averaging.
    clock.now += 5000;
    run(*p, source, clock, 1, 16, false);
    EXPECT_FALSE(p->timedOut);

    // Leaving the mode starts the records over at the floor.
    p->accumulate.set(false);
    // The change takes effect without an update: count, targets and levels are reset by the
    // setter.
    EXPECT_EQ(p->accumulatedFrames, 0);
    EXPECT_EQ(p->bins[10].value, -60.0f);
    EXPECT_EQ(p->bins[10].level, -60.0f);
}

TEST(SpectrumPresenter, TooFewColumnsOrRecordsShowTheFloor) {
    struct Case {
        int32_t width;
        int32_t n;
    };
    for (const Case c : {Case{0, 2048}, Case{1, 2048}, Case{2, 2048}, Case{3, 2048}, Case{300, 4}, Case{300, 0}}) {
        SCOPED_TRACE(testing::Message() << c.width << " columns, N " << c.n);
        guitest::FakeClock clock;
        FakeSpectrumSource source(c.n);
        auto p = makePresenter(&source, clock, c.width);
        source.fillDb(0.0f);
        run(*p, source, clock, 10);
        // Fewer than four records are too few to draw a curve from, so the columns show the floor.
        // The two finite checks cover the divisions that such small widths and sizes could turn
        // into infinity or NaN.
        EXPECT_LT(p->bins.size(), 4u);
        EXPECT_TRUE(std::isfinite(p->octavesPerBin));
        EXPECT_TRUE(std::isfinite(p->kiloHertzBin));
        int32_t count;
        float floor, tilt;
        const float* levels = p->levels(count, floor, tilt);
        EXPECT_EQ(count, c.width);
        // The first entry is read even for a width of 0, so `levels` must point to at least one
        // valid value.
        for (int32_t i = 0; i < std::max(count, 1); ++i) EXPECT_EQ(levels[i], -60.0f) << i;
    }
}

TEST(SpectrumPresenter, NoSourceShowsTheFloor) {
    guitest::FakeClock clock;
    auto p = std::make_unique<SpectrumPresenter>(nullptr, new guitest::FakeIntervalTimer(clock));
    p->binCount.set(100);
    p->floor.set(-90.0f);
    p->update(16);
    // An update without a source must not fail. It leaves no records, and the output takes the
    // floor set above.
    EXPECT_TRUE(p->bins.empty());
    EXPECT_EQ(outputAt(*p, 99), -90.0f);
}

TEST(SpectrumPresenter, FocusDampingSlowsOnlyNearTheFocus) {
    guitest::FakeClock clock;
    FakeSpectrumSource source(2048);
    auto p = makePresenter(&source, clock, 300);
    p->riseDamping.set(1.0f);
    p->focusBin.set(150);
    run(*p, source, clock, 1, 0, false);
    source.fillDb(0.0f);
    run(*p, source, clock, 1, 16);
    const double a = 1.0 - std::exp(-kLn10 * 0.001 * 16 / 0.025);
    for (const auto& b : p->bins) {
        // c = 30 columns, the inner 6 undamped by distance.
        const double e = std::max(0, std::abs(b.firstBin - 150) - 6);
        // The hold-back is 1 within 6 columns of the focus and falls to 0 at 36. For a record 21
        // columns away e is 15 and g = 1 - 0.25 = 0.75, so it makes a quarter of the usual rise:
        // -60 + 0.771 * 60 * 0.25, about -48.4 dB.
        const double g = e < 30 ? 1.0 - (e / 30) * (e / 30) : 0.0;
        ASSERT_NEAR(b.level, -60.0 + a * 60.0 * (1.0 - g), 1e-3) << b.firstBin;
    }
    // At the focus the rise is held back completely.
    int32_t atFocus = 0;
    for (const auto& b : p->bins)
        if (std::abs(b.firstBin - 150) <= 6) {
            EXPECT_EQ(b.level, -60.0f);
            ++atFocus;
        }
    // Makes sure the loop met at least one record near the focus; otherwise its check would pass
    // without testing anything.
    EXPECT_GT(atFocus, 0);
}

TEST(SpectrumPresenter, OffsetCurvesAreAddedBeforeSmoothing) {
    guitest::FakeClock clock;
    FakeSpectrumSource source(8192);
    auto p = makePresenter(&source, clock, 200);
    // The curve is given the column, not the FFT bin. Both checks are 50 columns from the step,
    // out of reach of the smoothing that rounds it.
    p->offsetCurves.push_back([](int32_t bin) { return bin >= 100 ? 6.0f : 0.0f; });
    source.fillDb(-30.0f);
    run(*p, source, clock, 40);
    EXPECT_NEAR(outputAt(*p, 50), -30.0f, 1e-3f);
    EXPECT_NEAR(outputAt(*p, 150), -24.0f, 1e-3f);
}

TEST(SpectrumPresenter, AnUpdateAfterWarmUpAllocatesNothing) {
    guitest::FakeClock clock;
    FakeSpectrumSource source(8192);
    auto p = makePresenter(&source, clock, 1350);
    source.fillDb(-20.0f);
    run(*p, source, clock, 3);
    // Counting starts once three runs have let the buffers reach their size for 1350 columns.
    testsupport::AllocationScope scope;
    run(*p, source, clock, 5);
    p->floor.set(-70.0f); // a rebuild at the same width reuses the storage
    run(*p, source, clock, 2);
    EXPECT_EQ(scope.count(), 0u);
}

TEST(SpectrumPresenter, NonFiniteMagnitudesShowAsTheFloor) {
    guitest::FakeClock clock;
    FakeSpectrumSource source(2048);
    auto p = makePresenter(&source, clock, 300);
    source.fill(std::numeric_limits<float>::quiet_NaN());
    run(*p, source, clock, 20);
    // Each level is computed from the one before, so a NaN that got into a record would stay
    // there, and smoothing would carry it to neighbouring columns.
    for (int32_t c = 0; c < 300; ++c) ASSERT_TRUE(std::isfinite(outputAt(*p, c))) << c;
}

} // namespace
