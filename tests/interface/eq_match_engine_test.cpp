/*
 * Checks that the band-fitting engine turns a target curve in dB into a list of filter bands. Most
 * tests build the target from known bands, or from levels set at the two ends of the grid, run the
 * fit inside the Fit helper's constructor, and then read the engine's results, candidates,
 * residual and significant count. The results are ordered: bands appear as they were accepted, so
 * index 0 is the first match. Since targets and fitted bands go through the same response function
 * on the same grid, the two can be compared bin by bin.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "interface/eq-match/eq_match_engine.h"
#include "interface/eq-match/matched_band.h"
#include "support/alloc_counter.h"

namespace {

using Shape = AnalogFilterPrototype::Shape;

// 1024 bins from 20 Hz to 20 kHz at 48 kHz, as the panel sets the engine up.
constexpr int32_t kBins = 1024;
constexpr float kRate = 48000.0f;
// The two limits are log2 of 20 and 20000, so the grid spans 9.965784 octaves and one octave
// covers 1023 / 9.965784, or about 102.65, bins.
constexpr float kLog2Min = 4.321928f;
constexpr float kLog2Max = 14.287712f;

std::vector<double> gridFrequencies() {
    std::vector<double> f(kBins);
    // Steps are equal in log2, not in Hz. Dividing by kBins - 1 puts bin 0 exactly on the lower
    // limit and bin 1023 on the upper one.
    for (int32_t i = 0; i < kBins; ++i)
        f[size_t(i)] = std::exp2(double(kLog2Min) + i * (double(kLog2Max) - double(kLog2Min)) / (kBins - 1));
    return f;
}

// The gain is given in dB but stored as linear amplitude: 6 dB becomes 10^(6/20), about 1.995. For
// cuts the tests pass 0 dB, which is a gain of 1.
AnalogFilterPrototype makeBand(Shape shape, float order, float gainDb, float q, double hz) {
    AnalogFilterPrototype p(shape, order, float(std::pow(10.0, gainDb / 20.0)));
    p.design(0, shape, order, q, p.gain);
    p.setFrequency(hz);
    return p;
}

// The summed magnitude response in dB of the bands on the grid.
std::vector<float> responseDb(const std::vector<AnalogFilterPrototype>& bands) {
    // power() is a squared magnitude, hence the factor 10 rather than 20. Adding the bands in dB
    // equals multiplying their responses, as filters in series do. An empty list gives a flat 0 dB
    // curve.
    const std::vector<double> f = gridFrequencies();
    std::vector<float> db(kBins, 0.0f);
    for (const AnalogFilterPrototype& b : bands)
        for (int32_t i = 0; i < kBins; ++i) db[size_t(i)] += float(10.0 * std::log10(b.power(f[size_t(i)])));
    return db;
}

// The count must be above zero. Callers pass kBins - 1 to leave out the bin at 20 kHz, or the
// engine's nyquistBin to leave out bins that cannot be matched.
double rmsDifference(const std::vector<float>& a, const std::vector<float>& b, int32_t count) {
    double sum = 0.0;
    for (int32_t i = 0; i < count; ++i)
        sum += double(a[size_t(i)] - b[size_t(i)]) * double(a[size_t(i)] - b[size_t(i)]);
    return std::sqrt(sum / count);
}

float gainDb(const AnalogFilterPrototype& p) { return float(20.0 * std::log10(double(p.gain))); }

// A curve with one level over the lowest octave, one over the top (15 to
// 20 kHz) and 0 dB between.
std::vector<float> endLevels(float low, float high) {
    const std::vector<double> f = gridFrequencies();
    std::vector<float> db(kBins, 0.0f);
    for (int32_t i = 0; i < kBins; ++i) {
        // The limit lies just above 40 Hz, one octave over the grid's start, so rounding of the
        // octave's last bin cannot bring a 0 dB bin into the low mean. The 14 kHz limit leaves a
        // similar margin below 15 kHz.
        if (f[size_t(i)] < 41.0) db[size_t(i)] = low;
        if (f[size_t(i)] > 14000.0) db[size_t(i)] = high;
    }
    return db;
}

// The curve is moved into the struct and handed over by pointer from there, so it lives as long as
// the engine and stays available for comparison. The fit has already run when the constructor
// returns.
struct Fit {
    EQMatchEngine engine;
    std::vector<float> target;

    explicit Fit(std::vector<float> curve, int maxBands = 24, float rate = kRate) : target(std::move(curve)) {
        engine.log2Min.set(kLog2Min);
        engine.log2Max.set(kLog2Max);
        engine.maxBands.set(maxBands);
        engine.setTargetCurve(target.data(), kBins, rate);
        engine.fitBands();
    }
};

} // namespace

TEST(EQMatchEngine, NothingToFit) {
    Fit flat(std::vector<float>(kBins, 0.0f));
    EXPECT_TRUE(flat.engine.results.empty());
    EXPECT_EQ(flat.engine.significantCount, 0);

    Fit none(responseDb({makeBand(Shape::Bell, 2, 6.0f, analog::R, 1000.0)}), 0);
    EXPECT_TRUE(none.engine.results.empty());
    EXPECT_TRUE(none.engine.candidates.empty()); // returned before the first pass

    // Grids the panel never makes give no band, and no fault either.
    const std::vector<float> dips(64, -20.0f);
    EQMatchEngine single;
    single.setTargetCurve(dips.data(), 1, kRate);
    single.fitBands();
    EXPECT_TRUE(single.results.empty());
    EQMatchEngine noWidth;
    // With both limits equal the range spans zero octaves, which would make a bin's width zero.
    noWidth.log2Max.set(noWidth.log2Min.value);
    noWidth.setTargetCurve(dips.data(), 64, kRate);
    noWidth.fitBands();
    EXPECT_TRUE(noWidth.results.empty());
    EQMatchEngine narrow;
    narrow.log2Max.set(narrow.log2Min.value + 1e-6f);
    narrow.setTargetCurve(dips.data(), 64, kRate);
    narrow.fitBands();
    // A range this thin may or may not give bands, so the test asks only that the fit ends and
    // respects the limit of 24.
    EXPECT_LE(narrow.results.size(), 24u);
}

// A target made from one bell must come back as that bell, first in the list. Its 6 dB over a Q of
// 1/sqrt(2) is about 8.5, far above the 0.5 at which a bell counts as significant.
TEST(EQMatchEngine, OneBell) {
    Fit fit(responseDb({makeBand(Shape::Bell, 2, 6.0f, analog::R, 1000.0)}));
    const auto& r = fit.engine.results;
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].shape, Shape::Bell);
    EXPECT_NEAR(r[0].w, 1000.0, 20.0);
    EXPECT_NEAR(gainDb(r[0]), 6.0f, 0.3f);
    EXPECT_GE(fit.engine.significantCount, 1);
    EXPECT_LE(rmsDifference(responseDb(r), fit.target, kBins - 1), 0.3);
}

TEST(EQMatchEngine, TwoBells) {
    Fit fit(responseDb(
        {makeBand(Shape::Bell, 2, -9.0f, analog::R, 150.0), makeBand(Shape::Bell, 2, 4.0f, analog::R, 5000.0)}));
    const auto& r = fit.engine.results;
    ASSERT_GE(r.size(), 2u);
    // The deeper bell leaves the larger error, so it is matched first.
    EXPECT_EQ(r[0].shape, Shape::Bell);
    // The frequency tolerance is 3 percent of the centre for both bells: 4.5 Hz at 150 Hz and 150
    // Hz at 5 kHz.
    EXPECT_NEAR(r[0].w, 150.0, 4.5);
    EXPECT_NEAR(gainDb(r[0]), -9.0f, 0.5f);
    EXPECT_EQ(r[1].shape, Shape::Bell);
    EXPECT_NEAR(r[1].w, 5000.0, 150.0);
    EXPECT_NEAR(gainDb(r[1]), 4.0f, 0.5f);
}

TEST(EQMatchEngine, HighPassBecomesALowCut) {
    Fit fit(responseDb({makeBand(Shape::LowCut, 2, 0.0f, analog::R, 80.0)}));
    const auto& r = fit.engine.results;
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].shape, Shape::LowCut);
    EXPECT_NEAR(r[0].w, 80.0, 4.0);
    // The order can be compared exactly because cuts are proposed at fixed whole orders, not
    // searched over a continuous range.
    EXPECT_EQ(r[0].order, 2.0f);
    EXPECT_EQ(matchedBandValues(r[0]).slope, 2.0f); // "12 dB/oct"
}

TEST(EQMatchEngine, LowShelfTakesTheLowestOctavesMean) {
    const std::vector<float> target = responseDb({makeBand(Shape::LowShelf, 2, 6.0f, analog::R, 200.0)});
    Fit fit(target, 1);
    // No end lies 6 dB down, so the shelf is the first candidate.
    const auto& c = fit.engine.candidates;
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c[0].shape, Shape::LowShelf);
    // Bins from 20 Hz up to the bin of 40 Hz.
    const int32_t end = int32_t(std::lround(1.0 * (kBins - 1) / (double(kLog2Max) - double(kLog2Min))));
    double sum = 0.0;
    // Here end is 102.65 rounded to 103, so bins 0 to 102 are averaged and the bin nearest 40 Hz
    // is left out.
    for (int32_t i = 0; i < end; ++i) sum += target[size_t(i)];
    EXPECT_NEAR(gainDb(c[0]), sum / end, 1e-4);
    // Its frequency search finds the corner, and one band explains the target.
    EXPECT_NEAR(c[0].w, 200.0, 10.0);
    ASSERT_EQ(fit.engine.results.size(), 1u);
    EXPECT_LE(rmsDifference(responseDb(fit.engine.results), target, kBins - 1), 0.05);
}

// The limit of one band ends the fit after its first pass, so the candidate list still shows what
// that pass proposed. The levels sit on either side of the 6 dB limit for cuts and the 1 dB limit
// for a shelf, and two cases are ties, which go to the high end.
TEST(EQMatchEngine, EndLevelsChooseCutsAndShelf) {
    struct Case {
        const char* title;
        float low, high;
        std::vector<std::pair<Shape, float>> proposed; // cuts and shelf of the first pass
    };
    // Each pair is a shape and its order. The comparison below also checks the sequence: cuts by
    // rising order, then the shelf of order 2.
    const std::vector<std::pair<Shape, float>> lowCuts = {{Shape::LowCut, 1},  {Shape::LowCut, 2}, {Shape::LowCut, 3},
                                                          {Shape::LowCut, 4},  {Shape::LowCut, 6}, {Shape::LowCut, 8},
                                                          {Shape::LowShelf, 2}};
    const std::vector<std::pair<Shape, float>> highCuts = {
        {Shape::HighCut, 1}, {Shape::HighCut, 2}, {Shape::HighCut, 3},  {Shape::HighCut, 4},
        {Shape::HighCut, 6}, {Shape::HighCut, 8}, {Shape::HighShelf, 2}};
    const Case cases[] = {
        {"low end 12 dB down: low cuts", -12.0f, 0.0f, lowCuts},
        {"both ends 7 dB down: equal means give high cuts", -7.0f, -7.0f, highCuts},
        {"both ends less than 6 dB down: no cut", -5.9f, -5.9f, {{Shape::HighShelf, 2}}},
        {"equal absolute means: high shelf", 5.0f, -5.0f, {{Shape::HighShelf, 2}}},
        {"louder low end: low shelf", 3.0f, -2.0f, {{Shape::LowShelf, 2}}},
        {"ends within 1 dB: nothing", 0.9f, -0.5f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Fit fit(endLevels(c.low, c.high), 1);
        std::vector<std::pair<Shape, float>> proposed;
        for (const AnalogFilterPrototype& p : fit.engine.candidates)
            if (p.shape != Shape::Bell) proposed.emplace_back(p.shape, p.order);
        EXPECT_EQ(proposed, c.proposed);
        // Bells come after the cuts and the shelf.
        for (size_t k = 0; k < c.proposed.size(); ++k) EXPECT_NE(fit.engine.candidates[k].shape, Shape::Bell);
        // The two lists run in parallel: the error at an index belongs to the candidate at that
        // index.
        EXPECT_EQ(fit.engine.candidates.size(), fit.engine.candidateErrors.size());
    }
}

TEST(EQMatchEngine, ShelfGainStopsAtThirtyDecibels) {
    // The Gain parameter cannot go past 30 dB, so neither may the candidate.
    Fit fit(endLevels(40.0f, 0.0f), 1);
    // Without this flag the test would pass even if no low shelf were proposed, since the loop
    // would then check nothing.
    bool found = false;
    for (const AnalogFilterPrototype& p : fit.engine.candidates) {
        if (p.shape != Shape::LowShelf) continue;
        found = true;
        EXPECT_NEAR(gainDb(p), 30.0f, 1e-4f);
    }
    EXPECT_TRUE(found);
}

TEST(EQMatchEngine, InsignificantBandFreezesTheCount) {
    // A narrow 4 dB bell (4 / Q 10 = 0.4) outweighs a broad half-decibel rise,
    // whose band, chosen later, would count as significant on its own.
    Fit fit(
        responseDb({makeBand(Shape::Bell, 2, 4.0f, 10.0f, 1000.0), makeBand(Shape::Bell, 2, 0.5f, analog::R, 100.0)}));
    const auto& r = fit.engine.results;
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[0].shape, Shape::Bell);
    EXPECT_LE(std::fabs(gainDb(r[0])) / r[0].designQ, 0.5f);
    // This repeats the engine's rule for a single band: shapes other than a bell count as they
    // are, and a bell counts when its gain over Q exceeds 0.5. The search starts at the second
    // result because the first is known to fail.
    const bool laterSignificant = std::any_of(r.begin() + 1, r.end(), [](const AnalogFilterPrototype& p) {
        return p.shape != Shape::Bell || std::fabs(gainDb(p)) / p.designQ > 0.5f;
    });
    EXPECT_TRUE(laterSignificant);
    // The count covers an unbroken run from the start of the list, so a failing first band holds
    // it at 0 whatever follows.
    EXPECT_EQ(fit.engine.significantCount, 0);
}

TEST(EQMatchEngine, BinsAboveNyquistAreReducedButNotCounted) {
    // At 32 kHz the top bins lie above 16 kHz: held at the last value below it.
    const std::vector<float> target = responseDb({makeBand(Shape::Bell, 2, 8.0f, analog::R, 12000.0)});
    Fit fit(target, 24, 32000.0f);
    EQMatchEngine& e = fit.engine;
    const int32_t nyquist = e.nyquistBin;
    // On this grid 16 kHz falls at position 989.95, so bins from 990 on lie above it, well short
    // of the 1014 allowed here.
    ASSERT_LT(nyquist, kBins - 10);
    ASSERT_FALSE(e.results.empty());
    const std::vector<float> fitted = responseDb(e.results);
    for (int32_t i = nyquist; i < kBins; ++i)
        EXPECT_NEAR(e.residual.data[i], target[size_t(nyquist - 1)] - fitted[size_t(i)], 1e-3f) << i;

    // Whatever lies above, the error is that of the bins below.
    const float before = e.residualError(nullptr);
    // The error is the mean square over the bins below Nyquist. It is recomputed in double, so the
    // tolerance is relative, with a tiny absolute part for an error near zero.
    double sum = 0.0;
    for (int32_t i = 0; i < nyquist; ++i) sum += double(e.residual.data[i]) * e.residual.data[i];
    EXPECT_NEAR(before, sum / nyquist, 1e-6 * before + 1e-9);
    // Overwriting the upper bins with huge values must leave the error bit for bit the same. A
    // single such bin would add a million to the sum, so any use of them would show.
    std::fill(e.residual.data + nyquist, e.residual.data + kBins, 1000.0f);
    EXPECT_EQ(e.residualError(nullptr), before);
    const AnalogFilterPrototype& band = e.results[0];
    const float withBand = e.residualError(&band);
    std::fill(e.residual.data + nyquist, e.residual.data + kBins, -1000.0f);
    EXPECT_EQ(e.residualError(&band), withBand);
}

TEST(EQMatchEngine, RandomTargetsKeepTheLimits) {
    // The fixed seed makes a failing round repeatable. Each round draws 1 to 5 bells with gains
    // within 20 dB either way, Q from 0.3 to 4.3 and centres from 32 Hz to 16384 Hz, and a limit
    // of 4 to 24 bands.
    std::mt19937 random(20261214);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const std::vector<double> f = gridFrequencies();
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        std::vector<AnalogFilterPrototype> bells;
        const int count = 1 + int(random() % 5);
        for (int k = 0; k < count; ++k)
            bells.push_back(makeBand(Shape::Bell, 2, -20.0f + 40.0f * unit(random), 0.3f + 4.0f * unit(random),
                                     std::exp2(5.0 + 9.0 * double(unit(random)))));
        const int maxBands = 4 + int(random() % 21);
        Fit fit(responseDb(bells), maxBands);
        const EQMatchEngine& e = fit.engine;
        ASSERT_LE(int(e.results.size()), maxBands);
        ASSERT_LE(e.significantCount, int(e.results.size()));

        // Limits up to single-precision rounding of the bounds.
        const float rel = 1e-6f;
        // The loop replays the fit from outside: it starts with the target, subtracts each result
        // in order and measures what remains. The power floor of 1e-18, or -180 dB, keeps the
        // logarithm finite where a cut reaches zero.
        std::vector<float> residual = fit.target;
        double error = rmsDifference(residual, std::vector<float>(kBins, 0.0f), e.nyquistBin);
        for (const AnalogFilterPrototype& p : e.results) {
            // The gain bounds are -30 and +30 dB as amplitudes.
            EXPECT_GE(p.gain, 0.031622775f * (1 - rel));
            EXPECT_LE(p.gain, 31.622776f * (1 + rel));
            // Shelves have their own Q range. Its bounds are powers of two, exact in float, so
            // they need no rounding allowance. The other shapes run from 0.025 / sqrt(2) to 40 /
            // sqrt(2).
            if (p.shape == Shape::LowShelf || p.shape == Shape::HighShelf) {
                EXPECT_GE(p.designQ, 0.125f);
                EXPECT_LE(p.designQ, 4.0f);
            } else {
                EXPECT_GE(p.designQ, 0.017677669f * (1 - rel));
                EXPECT_LE(p.designQ, 28.284271f * (1 + rel));
            }
            EXPECT_GE(p.w, e.minFrequency.value * (1 - rel));
            EXPECT_LE(p.w, e.maxFrequency.value * (1 + rel));

            // Each accepted band lowers the error over the bins below Nyquist,
            // up to the float rounding of the running residual.
            for (int32_t i = 0; i < kBins; ++i)
                residual[size_t(i)] -= float(10.0 * std::log10(std::max(p.power(f[size_t(i)]), 1e-18)));
            const double next = rmsDifference(residual, std::vector<float>(kBins, 0.0f), e.nyquistBin);
            EXPECT_LT(next, error + 1e-4);
            error = next;
        }
    }
}

TEST(EQMatchEngine, FittingAllocatesNothing) {
    const std::vector<float> target = responseDb({makeBand(Shape::Bell, 2, -9.0f, analog::R, 150.0),
                                                  makeBand(Shape::Bell, 2, 4.0f, analog::R, 5000.0),
                                                  makeBand(Shape::LowCut, 2, 0.0f, analog::R, 40.0)});
    EQMatchEngine engine;
    // The target is handed over before counting starts, so only fitBands itself is held to zero
    // allocations.
    engine.setTargetCurve(target.data(), kBins, kRate);
    size_t allocations = 0;
    {
        testsupport::AllocationScope scope;
        engine.fitBands();
        // The count is read while the scope is alive and checked after it has ended, which keeps
        // allocations made by the test macros out of it.
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0u);
    // At least three bands prove that the fit did real work, so the zero above does not come from
    // an early return.
    EXPECT_GE(engine.results.size(), 3u);
}
