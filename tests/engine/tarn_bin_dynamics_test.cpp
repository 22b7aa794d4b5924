#include "engine/tarn_bin_dynamics.h"

#include <atomic>
#include <complex>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/dynamics/band_compander.h"
#include "dsp/filters/eq_filter.h"
#include "dsp/vector_kernels.h"
#include "engine/tarn_phase.h"
#include "support/alloc_counter.h"
#include <numbers>

namespace {

// One front end feeding analyzers at 48 kHz with a 2048-point FFT.
struct SpectralRig {
    explicit SpectralRig(int32_t fftSize = 2048) : setup(&env) {
        env.setSampleRate(48000.0f);
        setup.setFftSize(fftSize);
        frontEnd = std::make_unique<SpectralFrontEnd>(&setup);
        input = std::make_unique<wave::Input>(&env);
        frontEnd->input = input.get();
    }
    // Feeds x in slices of up to 256 samples, updating the analyzers after each.
    void feed(const std::vector<float>& x, SpectralAnalyzer* updated = nullptr) {
        for (size_t at = 0; at < x.size(); at += 256) {
            const int n = int(std::min<size_t>(256, x.size() - at));
            env.tick();
            input->data = x.data() + at;
            input->remaining = n;
            frontEnd->process(n);
            env.advance(n);
            if (updated) updated->update();
        }
    }

    wave::Environment env;
    SpectralFftSetup setup;
    std::unique_ptr<SpectralFrontEnd> frontEnd;
    std::unique_ptr<wave::Input> input;
};

std::vector<float> tones(size_t n, std::initializer_list<std::pair<double, double>> sines, double rate = 48000.0) {
    std::vector<float> x(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        double v = 0.0;
        for (auto [hz, amp] : sines) v += amp * std::sin(2 * std::numbers::pi * hz * double(i) / rate);
        x[i] = float(v);
    }
    return x;
}

TEST(TarnSpectralBins, DensityAndLimitsGiveTheBinGrid) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    SpectralFftSetup setup(&env);
    SpectralAnalyzer a(&env, &setup);
    // 20 Hz to 20 kHz at density 50: bins of about a tenth of an octave.
    EXPECT_EQ(a.binCount.load(), 99);
    const float span = 14.287712f - 4.321928f;
    EXPECT_NEAR(a.binWidth.load(), span / 99.0f, 1e-6);
    EXPECT_NEAR(a.binWidth.load(), 0.1001, 0.001);
    EXPECT_FLOAT_EQ(a.currentLower.load(), 4.321928f);

    // Denser analysis runs into the 128-bin ceiling; a tiny span keeps 4 bins.
    a.density.set(100.0f);
    EXPECT_EQ(a.binCount.load(), 128);
    a.lowerLimit.set(10.0f);
    a.upperLimit.set(10.0f);
    EXPECT_EQ(a.binCount.load(), 4);
    EXPECT_NEAR(a.binWidth.load(), 0.01f / 4.0f, 1e-6);
}

TEST(TarnSpectralBins, FftSizeFollowsTheKernelDelay) {
    struct Case {
        int32_t resolution;
        double rate;
        int32_t size;
    };
    for (Case c : {Case{0, 48000, 1024},
                   {1, 48000, 2048},
                   {2, 48000, 2048},
                   {4, 48000, 2048},
                   {0, 96000, 2048},
                   {1, 96000, 4096}}) {
        const int32_t d = linearPhaseKernelDelay(c.resolution, c.rate);
        EXPECT_EQ(spectralFftSizeFor(true, true, d, linearPhaseRateFactor(c.rate)), c.size)
            << c.resolution << " " << c.rate;
    }
    EXPECT_EQ(spectralFftSizeFor(false, true, 3584, 1), 0);

    // The set-up's bin grid: half the spectrum, following the rate.
    wave::Environment env;
    env.setSampleRate(48000.0f);
    SpectralFftSetup setup(&env);
    EXPECT_TRUE(setup.setFftSize(2048));
    EXPECT_EQ(setup.gridSteps(), 1023);
    EXPECT_NEAR(setup.logFrequencies()[1023], std::log2(24000.0), 1e-5);
    env.setSampleRate(44100.0f);
    EXPECT_FALSE(setup.setFftSize(2048));
    EXPECT_NEAR(setup.logFrequencies()[1023], std::log2(22050.0), 1e-5);
    EXPECT_TRUE(setup.setFftSize(0));
    EXPECT_EQ(setup.plan, nullptr);
    EXPECT_EQ(spectralFftSizeFor(true, false, 3584, 1), 0);
    // The front ends wait for the kernel: Medium at 48 kHz, behind a 320-sample chain.
    EXPECT_EQ(spectralFrontEndDelay(3584, 2048, 320), 1536 + 320);
    EXPECT_EQ(spectralFrontEndDelay(1536, 2048, 0), 0);
    EXPECT_EQ(spectralFrontEndDelay(3584, 0, 320), 320);
}

TEST(TarnSpectralBins, AttackAndReleaseTimesPerBin) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    SpectralFftSetup setup(&env);
    SpectralAnalyzer a(&env, &setup);
    // Bin 0 starts at the lower limit: below 100 Hz, at 1 kHz, above 10 kHz.
    struct Case {
        float attack, release, lower;
        double attackSeconds, releaseSeconds;
    };
    const Case cases[] = {
        {100, 100, 5.0f, 3.0, 9.0},   {100, 100, 9.965784f, 2.0, 6.0},
        {100, 100, 13.5f, 1.0, 3.0},  {0, 0, 5.0f, 0.00075, 0.15},
        {0, 0, 13.5f, 0.00025, 0.05}, {50, 50, 5.0f, 2.99925 * 0.125 + 0.00075, 8.85 * segmentedLinearMap(0.5f) + 0.15},
    };
    for (const Case& c : cases) {
        a.attack.set(c.attack);
        a.release.set(c.release);
        a.lowerLimit.set(c.lower);
        a.upperLimit.set(c.lower + 0.7f);
        EXPECT_NEAR(a.attackTime(0), c.attackSeconds, 1e-5 * std::max(1.0, c.attackSeconds))
            << c.attack << " " << c.lower;
        EXPECT_NEAR(a.releaseTime(0), c.releaseSeconds, 1e-5 * std::max(1.0, c.releaseSeconds))
            << c.release << " " << c.lower;
    }
    // Within the 100 Hz .. 10 kHz ramp each bin follows its own edge.
    a.attack.set(100.0f);
    a.release.set(100.0f);
    a.lowerLimit.set(6.643856f);
    a.upperLimit.set(13.287712f);
    const float w = a.binWidth.load();
    for (int32_t i = 0; i < a.binCount.load(); ++i) {
        const double oct = std::min(double(i) * w, 6.643856);
        EXPECT_NEAR(a.attackTime(i), 3.0 - oct * 0.30103, 1e-4) << i;
        EXPECT_NEAR(a.releaseTime(i), 9.0 - oct * 0.90309, 1e-4) << i;
    }
}

TEST(TarnSpectralFrontEnd, NothingIsAnalysedBeforeTheFirstCompleteHop) {
    SpectralRig rig;
    SpectralAnalyzer a(&rig.env, &rig.setup);
    rig.frontEnd->addAnalyzer(&a);
    // A steady tone on an FFT bin: 48000 / 2048 x 43.
    const double hz = 48000.0 / 2048.0 * 43.0;
    const std::vector<float> x = tones(4096, {{hz, 0.5}});
    for (int round = 0; round < 2; ++round) {
        rig.frontEnd->restart();
        a.reset();
        const int64_t before = rig.frontEnd->framesAnalysed;
        // The first hop fills the frame; its transform runs during the second.
        rig.feed(std::vector<float>(x.begin(), x.begin() + 1024 + 256));
        // One slice into the second hop the first frame's transform is under way, not done.
        const FFT<float>::Buffer* firstFrame = rig.frontEnd->jobs[0].get();
        EXPECT_GT(firstFrame->unitsDone + firstFrame->stage, 1);
        EXPECT_FALSE(firstFrame->forwardComplete());
        rig.feed(std::vector<float>(x.begin() + 1024 + 256, x.begin() + 2047));
        EXPECT_EQ(rig.frontEnd->framesAnalysed, before);
        rig.feed(std::vector<float>(x.begin() + 2047, x.begin() + 2048));
        EXPECT_EQ(rig.frontEnd->framesAnalysed, before + 1);
        // Then one frame per hop.
        rig.feed(std::vector<float>(x.begin() + 2048, x.end()));
        EXPECT_EQ(rig.frontEnd->framesAnalysed, before + 3);
    }
}

// A broad band whose full range is -12 dB; two tones inside it, one above
// the threshold and one far below.
struct TwoToneBand {
    TwoToneBand(SpectralRig& rig, float rangeDb) : analyzer(&rig.env, &rig.setup) {
        const double rate = 48000.0;
        const float w = float(2 * std::numbers::pi * 1000.0 / rate), pivot = float(2 * std::numbers::pi * 640.0 / rate);
        setupBandPrototype(AnalogFilterPrototype::Bell, 1.0f, 0.0f, 0.3f, w, staticDesign, pivot);
        setupBandPrototype(AnalogFilterPrototype::Bell, 1.0f, -rangeDb, 0.3f, w, dynamicDesign, pivot);
        configs.rebuild(false, true, 1, rate);
        analyzer.lowerLimit.set(float(std::log2(200.0)));
        analyzer.upperLimit.set(float(std::log2(5000.0)));
        analyzer.range.set(rangeDb);
        analyzer.threshold.set(-20.0f);
        analyzer.attachPrototypes(&staticDesign, &dynamicDesign);
        analyzer.bindGrid(&configs.grids[1]);
        rig.frontEnd->addAnalyzer(&analyzer);
        staticResponse =
            std::make_unique<EQMagnitudeResponse>(&configs.grids[1], &staticDesign, float(2 * std::numbers::pi / rate));
        dynamicResponse = std::make_unique<EQMagnitudeResponse>(&configs.grids[1], &dynamicDesign,
                                                                float(2 * std::numbers::pi / rate));
    }
    // The band's power response after the analyzer moved it, at hz.
    double modulatedDb(double hz) {
        const int32_t j = configs.grids[1].indexOf(float(hz));
        float p = staticResponse->powerAt(j), q = dynamicResponse->powerAt(j);
        analyzer.applyToResponse(j, &p, &q, 1);
        return 10.0 * std::log10(p) - 10.0 * std::log10(staticResponse->powerAt(j));
    }

    AnalogFilterPrototype staticDesign, dynamicDesign;
    PhaseConfigurations configs;
    SpectralAnalyzer analyzer;
    std::unique_ptr<EQMagnitudeResponse> staticResponse, dynamicResponse;
};

// A front end that holds its frames gives the analyzers what one measuring
// each frame at once gives: with 256-point frames a slice of two hops
// finishes two frames in one call, and every frame counts (the peaks restart
// per slice).
TEST(TarnSpectralFrontEnd, HeldFramesTakeEveryFrameOfALongSlice) {
    SpectralRig rig(256);
    TwoToneBand direct(rig, 12.0f), held(rig, 12.0f);
    rig.frontEnd->clearAnalyzers();
    rig.frontEnd->addAnalyzer(&direct.analyzer);
    SpectralFrontEnd holding(&rig.setup);
    holding.input = rig.input.get();
    holding.holdFrames = true;
    holding.addAnalyzer(&held.analyzer);
    std::vector<float> x = tones(24000, {{1000.0, 0.5}, {3000.0, 0.02}});
    // Louder and quieter stretches, so that a lost frame changes the peaks.
    for (size_t i = 0; i < x.size(); ++i) x[i] *= float(1 + (i / 700) % 4);
    SpectralFrontEnd* list[] = {&holding};
    int32_t reducing = 0;
    for (size_t at = 0, k = 0; at < x.size(); ++k) {
        const int n = int(std::min<size_t>(k % 2 ? 256 : 100, x.size() - at));
        rig.env.tick();
        rig.input->data = x.data() + at;
        rig.input->remaining = n;
        direct.analyzer.restartPeaks = held.analyzer.restartPeaks = true;
        rig.frontEnd->process(n);
        holding.process(n);
        SpectralFrontEnd::analyzeHeld(list, 1);
        rig.env.advance(n);
        at += size_t(n);
        direct.analyzer.update();
        held.analyzer.update();
        ASSERT_EQ(holding.framesAnalysed, rig.frontEnd->framesAnalysed);
        ASSERT_FALSE(holding.frameHeld);
        for (int32_t b = 0; b < direct.analyzer.binCount.load(); ++b) {
            const float d = direct.analyzer.reductionAt(b), h = held.analyzer.reductionAt(b);
            ASSERT_EQ(std::memcmp(&d, &h, sizeof d), 0) << at << " " << b << ": " << d << " vs " << h;
            reducing += d > 0.0f;
        }
    }
    EXPECT_GT(rig.frontEnd->framesAnalysed, 15);
    EXPECT_GT(reducing, 0);
}

TEST(TarnSpectralAnalyzer, OnlyTheToneAboveTheThresholdIsReduced) {
    SpectralRig rig;
    TwoToneBand band(rig, 12.0f);
    const std::vector<float> x = tones(48000 * 2, {{700.0, 0.5}, {1400.0, 0.01}});
    {
        testsupport::AllocationScope scope;
        rig.feed(x, &band.analyzer);
        EXPECT_EQ(scope.count(), 0u);
    }
    const double loud = band.modulatedDb(700.0), quiet = band.modulatedDb(1400.0);
    EXPECT_LT(loud, -3.0);
    EXPECT_LT(std::fabs(quiet), 0.5);
    // Never beyond the band's full range.
    EXPECT_GE(loud, -12.0 - 1e-3);
    // The display sees the reduction in the loud tone's bin only.
    const float lower = band.analyzer.currentLower.load(), width = band.analyzer.binWidth.load();
    const int32_t loudBin = int32_t((std::log2(700.0) - lower) / width);
    const int32_t quietBin = int32_t((std::log2(1400.0) - lower) / width);
    EXPECT_GT(band.analyzer.reductionAt(loudBin), 0.3f);
    EXPECT_LT(band.analyzer.reductionAt(quietBin), 1e-3f);
    EXPECT_GT(band.analyzer.frameLevel.load(), -12.0f);
}

TEST(TarnSpectralAnalyzer, RangeZeroModulatesNothing) {
    SpectralRig rig;
    TwoToneBand band(rig, 0.0f);
    rig.feed(tones(48000, {{700.0, 0.9}, {1400.0, 0.9}}), &band.analyzer);
    for (int32_t i = 0; i < band.analyzer.binCount.load(); ++i) EXPECT_EQ(band.analyzer.reductionAt(i), 0.0f) << i;
    for (double hz : {300.0, 700.0, 1000.0, 1400.0, 4000.0}) EXPECT_EQ(band.modulatedDb(hz), 0.0) << hz;
}

// A response moved in one call, four points at a time, equals the same
// points moved one call each, including points off both ends of the grid and
// points where the static response lies below the dynamic one.
TEST(TarnSpectralAnalyzer, ResponseMovedInOneCallEqualsPointByPoint) {
    SpectralRig rig;
    TwoToneBand band(rig, 12.0f);
    rig.feed(tones(48000, {{700.0, 0.5}, {1400.0, 0.3}}), &band.analyzer);
    const int32_t points = band.configs.grids[1].size();
    const int32_t first = -3, n = points + 9;
    std::vector<float> P(static_cast<size_t>(n)), Q(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        P[size_t(k)] = 0.5f + 0.01f * float(k % 97);
        Q[size_t(k)] = k % 3 == 0 ? P[size_t(k)] * 2.0f : (k % 3 == 1 ? P[size_t(k)] * 0.25f : P[size_t(k)]);
    }
    std::vector<float> whole = P, single = P;
    band.analyzer.applyToResponse(first, whole.data(), Q.data(), n);
    for (int32_t k = 0; k < n; ++k) band.analyzer.applyToResponse(first + k, &single[size_t(k)], &Q[size_t(k)], 1);
    int32_t moved = 0;
    for (int32_t k = 0; k < n; ++k) {
        ASSERT_EQ(std::memcmp(&whole[size_t(k)], &single[size_t(k)], sizeof(float)), 0) << k;
        moved += whole[size_t(k)] != P[size_t(k)];
    }
    EXPECT_GT(moved, 10);
}

// A band whose amounts are read a piece at a time moves those points as one
// read whole after every update does, also after its bins move between two
// updates; the one-pass form multiplies the same values into a product.
TEST(TarnSpectralAnalyzer, ResponseReadInPiecesMatchesTheWholeGridRead) {
    const std::vector<float> x = tones(256 * 94, {{700.0, 0.5}, {1400.0, 0.3}});
    SpectralRig wholeRig, pieceRig;
    TwoToneBand whole(wholeRig, 12.0f), pieces(pieceRig, 12.0f);
    const int32_t points = whole.configs.grids[1].size();
    std::vector<float> P(size_t(points), 0.0f), Q(size_t(points), 0.0f);
    for (int32_t k = 0; k < points; ++k) {
        P[size_t(k)] = 0.5f + 0.01f * float(k % 97);
        Q[size_t(k)] = k % 2 ? P[size_t(k)] * 4.0f : P[size_t(k)] * 0.125f;
    }
    const auto moved = [&](TwoToneBand& band, int32_t first, int32_t n) {
        std::vector<float> v(P.begin() + first, P.begin() + first + n);
        band.analyzer.applyToResponse(first, v.data(), Q.data() + first, n);
        return v;
    };
    int32_t changed = 0;
    for (size_t at = 0, step = 0; at < x.size(); at += 256, ++step) {
        const std::vector<float> slice(x.begin() + std::ptrdiff_t(at), x.begin() + std::ptrdiff_t(at + 256));
        wholeRig.feed(slice);
        pieceRig.feed(slice);
        const std::vector<float> all = moved(whole, 0, points);
        const int32_t first = int32_t(step * 37) % (points - 64);
        const std::vector<float> part = moved(pieces, first, 64);
        ASSERT_EQ(std::memcmp(part.data(), all.data() + first, 64 * sizeof(float)), 0) << "step " << step;
        for (int32_t k = 0; k < 64; ++k) changed += part[size_t(k)] != P[size_t(first + k)];
    }
    EXPECT_GT(changed, 0);
    // The bins move with no sample in between: the amounts already due stay.
    for (TwoToneBand* band : {&whole, &pieces}) band->analyzer.lowerLimit.set(float(std::log2(300.0)));
    const std::vector<float> all = moved(whole, 0, points), after = moved(pieces, 0, points);
    EXPECT_EQ(std::memcmp(after.data(), all.data(), size_t(points) * sizeof(float)), 0);

    std::vector<float> product(size_t(points), 3.0f);
    whole.analyzer.applyToResponse(0, P.data(), Q.data(), product.data(), points, true);
    for (int32_t k = 0; k < points; ++k) {
        const float want = 3.0f * all[size_t(k)];
        ASSERT_EQ(std::memcmp(&product[size_t(k)], &want, sizeof(float)), 0) << k;
    }
}

// Bands whose bins match read one measurement of a frame; a band with other
// bins in the same list measures its own. Each ends as it would alone.
TEST(TarnSpectralFrontEnd, BandsWithTheSameBinsShareAFrame) {
    const std::vector<float> x = tones(256 * 94, {{700.0, 0.5}, {1400.0, 0.2}});
    SpectralRig shared, aloneRig, otherRig;
    TwoToneBand first(shared, 12.0f), second(shared, 12.0f), other(shared, 12.0f);
    TwoToneBand alone(aloneRig, 12.0f), otherAlone(otherRig, 12.0f);
    for (TwoToneBand* band : {&other, &otherAlone}) band->analyzer.lowerLimit.set(float(std::log2(500.0)));
    ASSERT_TRUE(first.analyzer.measuresLike(second.analyzer));
    ASSERT_FALSE(first.analyzer.measuresLike(other.analyzer));
    for (size_t at = 0; at < x.size(); at += 256) {
        const std::vector<float> slice(x.begin() + std::ptrdiff_t(at), x.begin() + std::ptrdiff_t(at + 256));
        for (SpectralRig* rig : {&shared, &aloneRig, &otherRig}) rig->feed(slice);
        for (TwoToneBand* band : {&first, &second, &other, &alone, &otherAlone}) band->analyzer.update();
    }
    int32_t reduced = 0;
    for (int32_t i = 0; i < alone.analyzer.binCount.load(); ++i) {
        ASSERT_EQ(first.analyzer.reductionAt(i), alone.analyzer.reductionAt(i)) << i;
        ASSERT_EQ(second.analyzer.reductionAt(i), alone.analyzer.reductionAt(i)) << i;
        reduced += alone.analyzer.reductionAt(i) > 0.1f;
    }
    for (int32_t i = 0; i < otherAlone.analyzer.binCount.load(); ++i)
        ASSERT_EQ(other.analyzer.reductionAt(i), otherAlone.analyzer.reductionAt(i)) << i;
    EXPECT_GT(reduced, 0);
    EXPECT_NE(other.analyzer.binCount.load(), alone.analyzer.binCount.load());
}

// The FFT range each bin reads follows a change of the sample rate at the
// same FFT size: an analyzer that ran at the old rate then reads the frames
// as one made after the change does.
TEST(TarnSpectralAnalyzer, BinRangesFollowTheSampleRate) {
    const std::vector<float> x = tones(48000, {{700.0, 0.5}, {1400.0, 0.01}});
    SpectralRig rig;
    TwoToneBand moved(rig, 12.0f);
    rig.feed(x, &moved.analyzer);
    rig.env.setSampleRate(96000.0f);
    EXPECT_FALSE(rig.setup.setFftSize(2048));
    rig.frontEnd->restart();
    // As the processor's rebuild does: new bins, designs attached anew.
    moved.analyzer.fftSizeChanged();
    moved.analyzer.markStale();
    moved.analyzer.reset();
    TwoToneBand fresh(rig, 12.0f);
    fresh.analyzer.lastPosition.store(moved.analyzer.lastPosition.load());
    for (size_t at = 0; at < x.size(); at += 256) {
        const size_t end = std::min(at + 256, x.size());
        rig.feed(std::vector<float>(x.begin() + std::ptrdiff_t(at), x.begin() + std::ptrdiff_t(end)));
        moved.analyzer.update();
        fresh.analyzer.update();
    }
    int32_t reduced = 0;
    for (int32_t i = 0; i < moved.analyzer.binCount.load(); ++i) {
        ASSERT_EQ(moved.analyzer.reductionAt(i), fresh.analyzer.reductionAt(i)) << i;
        reduced += moved.analyzer.reductionAt(i) > 0.1f;
    }
    EXPECT_GT(reduced, 0);
}

// An analyzer that keeps its bins' weights (room made with the FFT size)
// measures every frame as one that works them out per frame: the same
// maxima bit for bit, NaN and zero magnitudes included, with AVX-512, AVX and
// neither, at narrow and wide bins and after the bins moved.
TEST(TarnSpectralAnalyzer, KeptBinWeightsMeasureAsWorkedOutOnes) {
    SpectralRig rig;
    SpectralAnalyzer kept(&rig.env, &rig.setup), worked(&rig.env, &rig.setup);
    kept.fftSizeChanged();
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> magnitude(0.0f, 1.0f);
    std::vector<float> X(size_t(rig.setup.fftSize() / 2 + 1));
    const struct {
        float lowerHz, upperHz, density;
    } bins[] = {{20.0f, 20000.0f, 50.0f}, {300.0f, 900.0f, 100.0f}, {5000.0f, 20000.0f, 0.0f}};
    for (const int avx : {2, 1, 0}) {
        vectordetail::allowAvx(avx > 0);
        vectordetail::allowAvx512(avx > 1);
        for (const auto& b : bins) {
            for (SpectralAnalyzer* a : {&kept, &worked}) {
                a->lowerLimit.set(std::log2(b.lowerHz));
                a->upperLimit.set(std::log2(b.upperHz));
                a->density.set(b.density);
            }
            for (int frame = 0; frame < 3; ++frame) {
                for (size_t k = 0; k < X.size(); ++k)
                    X[k] = k % 37 == 5 ? std::numeric_limits<float>::quiet_NaN() : k % 11 == 0 ? 0.0f : magnitude(rng);
                float a[SpectralAnalyzer::kMaxBins], w[SpectralAnalyzer::kMaxBins];
                ASSERT_TRUE(kept.measureFrame(X.data(), a));
                ASSERT_TRUE(worked.measureFrame(X.data(), w));
                ASSERT_EQ(kept.binCount.load(), worked.binCount.load());
                ASSERT_TRUE(kept.keepsBinWeights());
                ASSERT_FALSE(worked.keepsBinWeights());
                for (int32_t i = 0; i < kept.binCount.load(); ++i)
                    ASSERT_EQ(std::memcmp(&a[i], &w[i], sizeof(float)), 0)
                        << avx << " " << b.lowerHz << " " << i << ": " << a[i] << " vs " << w[i];
            }
        }
    }
    vectordetail::allowAvx(true);
    vectordetail::allowAvx512(true);
}

// A frame's maxima go into the peaks as std::max(peak, maximum) would, every
// bin (the last ones past a group of four included): a NaN maximum is passed
// over as -inf (no value) is, a larger one raises the peak, a smaller one
// leaves it; the reductions then show each bin's peak.
TEST(TarnSpectralAnalyzer, FramesRaiseThePeaksBinByBin) {
    SpectralRig rig;
    TwoToneBand given(rig, 12.0f), plain(rig, 12.0f);
    // A bin count past a group of four.
    for (const float density : {45.0f, 40.0f, 35.0f, 60.0f, 70.0f}) {
        if (given.analyzer.binCount.load() % 4 != 0) break;
        given.analyzer.density.set(density);
        plain.analyzer.density.set(density);
    }
    const int32_t bins = given.analyzer.binCount.load();
    ASSERT_NE(bins % 4, 0);
    std::mt19937 rng(9);
    // Levels far above the threshold: every bin with a peak is reduced.
    std::uniform_real_distribution<float> level(1.0f, 4.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), none = -std::numeric_limits<float>::infinity();
    int32_t reduced = 0;
    for (int frame = 0; frame < 12; ++frame) {
        float withNaN[SpectralAnalyzer::kMaxBins], withNone[SpectralAnalyzer::kMaxBins];
        for (int32_t i = 0; i < bins; ++i) {
            const float v = (i + frame) % 5 == 0 ? nan : level(rng);
            withNaN[i] = v;
            withNone[i] = std::isnan(v) ? none : v;
        }
        // Peaks restart every third frame, as a block that took several frames does.
        given.analyzer.restartPeaks = plain.analyzer.restartPeaks = frame % 3 == 0;
        given.analyzer.takeFrame(withNaN);
        plain.analyzer.takeFrame(withNone);
        rig.env.advance(256);
        given.analyzer.update();
        plain.analyzer.update();
        for (int32_t i = 0; i < bins; ++i) {
            const float a = given.analyzer.reductionAt(i), b = plain.analyzer.reductionAt(i);
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << frame << " " << i << ": " << a << " vs " << b;
            reduced += frame == 11 && a > 0.0f;
        }
    }
    EXPECT_EQ(reduced, bins);
}

// Without the automatic threshold each bin's reduction follows its own peak
// alone: a band fed other levels in the other bins moves every third bin (each
// lane of the four-bin steps in turn) bit for bit as one fed the same levels
// there, rising and falling, over updates of uneven lengths.
TEST(TarnSpectralAnalyzer, EachBinMovesOnItsOwnPeak) {
    SpectralRig rig;
    TwoToneBand given(rig, 12.0f), other(rig, 12.0f);
    const int32_t bins = given.analyzer.binCount.load();
    ASSERT_GE(bins, 12);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> level(0.02f, 4.0f);
    int32_t moved = 0;
    for (int frame = 0; frame < 16; ++frame) {
        float a[SpectralAnalyzer::kMaxBins], b[SpectralAnalyzer::kMaxBins];
        for (int32_t i = 0; i < bins; ++i) {
            a[i] = level(rng);
            b[i] = i % 3 == 0 ? a[i] : level(rng);
        }
        // Restarted peaks let the reductions fall as well.
        given.analyzer.restartPeaks = other.analyzer.restartPeaks = frame % 4 == 0;
        given.analyzer.takeFrame(a);
        other.analyzer.takeFrame(b);
        rig.env.advance(256 * (1 + frame % 3));
        given.analyzer.update();
        other.analyzer.update();
        for (int32_t i = 0; i < bins; i += 3) {
            const float x = given.analyzer.reductionAt(i), y = other.analyzer.reductionAt(i);
            ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << frame << " " << i << ": " << x << " vs " << y;
            moved += x > 0.0f && i + 1 < bins && x != given.analyzer.reductionAt(i + 1);
        }
    }
    EXPECT_GT(moved, bins);
}

// Where AVX-512 runs, an update steps the bins sixteen at a time: two bands
// fed the same frames, one updated so and one four bins at a time, keep the
// same reductions bit for bit, at bin counts on and off a group of sixteen,
// with and without the automatic threshold, over updates of uneven lengths.
TEST(TarnSpectralAnalyzer, SixteenBinUpdatesMatchFourBinOnes) {
    if (!vectordetail::avx512Active()) GTEST_SKIP() << "no AVX-512 on this processor";
    SpectralRig rig;
    TwoToneBand wide(rig, 12.0f), narrow(rig, 12.0f);
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> level(0.01f, 4.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    int32_t frame = 0, moved = 0;
    for (const float density : {50.0f, 0.0f, 100.0f, 20.0f}) {
        for (const bool automatic : {false, true}) {
            for (TwoToneBand* b : {&wide, &narrow}) {
                b->analyzer.density.set(density);
                b->analyzer.autoThreshold.set(automatic);
            }
            const int32_t bins = wide.analyzer.binCount.load();
            for (int k = 0; k < 8; ++k, ++frame) {
                float maxima[SpectralAnalyzer::kMaxBins];
                for (int32_t i = 0; i < bins; ++i) maxima[i] = (i + frame) % 19 == 0 ? nan : level(rng);
                wide.analyzer.restartPeaks = narrow.analyzer.restartPeaks = frame % 3 == 0;
                wide.analyzer.takeFrame(maxima);
                narrow.analyzer.takeFrame(maxima);
                rig.env.advance(256 * (1 + frame % 3));
                wide.analyzer.update();
                vectordetail::allowAvx512(false);
                narrow.analyzer.update();
                vectordetail::allowAvx512(true);
                for (int32_t i = 0; i < bins; ++i) {
                    const float x = wide.analyzer.reductionAt(i), y = narrow.analyzer.reductionAt(i);
                    ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0)
                        << density << " " << automatic << " " << frame << " " << i << ": " << x << " vs " << y;
                    moved += x > 0.0f;
                }
                // The amounts the responses read follow the same reductions.
                for (const double hz : {300.0, 1000.0, 3000.0})
                    ASSERT_EQ(wide.modulatedDb(hz), narrow.modulatedDb(hz)) << hz;
            }
        }
    }
    EXPECT_GT(moved, frame * 4);
}

// End to end: detection FFT, analyzer, linear-phase kernel, convolver.
TEST(TarnSpectralAnalyzer, TwoTonesThroughTheLinearPhaseChain) {
    SpectralRig rig;
    TwoToneBand band(rig, 12.0f);
    PhaseChainResponse response(&band.configs, true);
    PhaseChainResponse::Term term;
    term.staticMagnitude = band.staticResponse.get();
    term.dynamicMagnitude = band.dynamicResponse.get();
    term.analyzer = &band.analyzer;
    response.addTerm(term);
    PhaseChainConvolver chain(&rig.env, band.configs.configuration(1), &response);
    chain.producer()->input = rig.input.get();
    chain.setContinuous(true);

    const double loudHz = 700.0, quietHz = 1400.0;
    const std::vector<float> x = tones(48000 * 3, {{loudHz, 0.5}, {quietHz, 0.01}});
    std::vector<float> y(x.size());
    for (size_t at = 0; at < x.size(); at += 256) {
        const int n = int(std::min<size_t>(256, x.size() - at));
        rig.env.tick();
        rig.input->data = x.data() + at;
        rig.input->remaining = n;
        // Each block starts a new peak accumulation.
        band.analyzer.restartPeaks = true;
        rig.frontEnd->process(n);
        std::memcpy(y.data() + at, chain.producer()->pull(n)->data, sizeof(float) * size_t(n));
        rig.env.advance(n);
    }
    // Level of a tone over the last half second, against the input's.
    const int latency = band.configs.configuration(1)->pathLatency();
    auto level = [&](const std::vector<float>& s, double hz, int shift) {
        std::complex<double> acc(0.0, 0.0);
        const size_t count = 24000, start = x.size() - count - size_t(latency);
        for (size_t i = 0; i < count; ++i)
            acc += double(s[start + i + size_t(shift)]) *
                   std::polar(1.0, -2 * std::numbers::pi * hz * double(start + i) / 48000.0);
        return 20.0 * std::log10(std::abs(acc));
    };
    const double loudChange = level(y, loudHz, latency) - level(x, loudHz, 0);
    const double quietChange = level(y, quietHz, latency) - level(x, quietHz, 0);
    EXPECT_LT(loudChange, -3.0);
    EXPECT_GE(loudChange, -12.5);
    EXPECT_LT(std::fabs(quietChange), 0.5);
}

// ---- display block

int32_t readInt32(const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(p[i]) << (8 * i);
    return int32_t(u);
}
float readFloat(const uint8_t* p) {
    const uint32_t u = uint32_t(readInt32(p));
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
int64_t readInt64(const uint8_t* p) {
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= uint64_t(p[i]) << (8 * i);
    return int64_t(u);
}

TEST(TarnSpectralDisplay, BlockLayout) {
    std::vector<uint8_t> buffer(kMaxSpectralDisplayBytes, 0xAB);
    EXPECT_EQ(writeSpectralDisplayBlock(buffer.data(), int32_t(buffer.size()), nullptr, 0), 4);
    EXPECT_EQ(readInt32(buffer.data()), 0);
    EXPECT_EQ(buffer[0] | buffer[1] | buffer[2] | buffer[3], 0);

    SpectralRig rig;
    TwoToneBand band(rig, 12.0f);
    rig.feed(tones(48000, {{700.0, 0.5}}), &band.analyzer);
    // The default limits again: 99 bins.
    band.analyzer.lowerLimit.set(4.321928f);
    band.analyzer.upperLimit.set(14.287712f);
    rig.feed(tones(4800, {{700.0, 0.5}}), &band.analyzer);
    SpectralAnalyzer& a = band.analyzer;
    ASSERT_EQ(a.binCount.load(), 99);

    // Zero Latency, one spectral Left band, 48 kHz, resolution Low: the
    // processor's 3072 samples less the kernel delay.
    const uint8_t usage[4] = {0, 0, 1, 0};
    const int32_t chainSum = spectralChainLatency(0, false, false, usage, false, 3072);
    EXPECT_EQ(chainSum, 0);
    const float ms = spectralDisplayLatencyMs(3072 - chainSum - linearPhaseKernelDelay(0, 48000), 48000);
    EXPECT_NEAR(ms, 32.0083, 1e-4);

    SpectralDisplayBand record{5, ms, &a};
    const int32_t size = writeSpectralDisplayBlock(buffer.data(), int32_t(buffer.size()), &record, 1);
    ASSERT_EQ(size, 452);
    const uint8_t* r = buffer.data() + 4;
    EXPECT_EQ(readInt32(buffer.data()), 1);
    EXPECT_EQ(readInt32(r + 0), 5);
    EXPECT_EQ(readFloat(r + 4), ms);
    EXPECT_EQ(readInt64(r + 8), a.lastPosition.load());
    EXPECT_GT(readInt64(r + 8), 0);
    EXPECT_EQ(readFloat(r + 16), 4.321928f);
    EXPECT_EQ(readFloat(r + 20), a.binWidth.load());
    EXPECT_EQ(readFloat(r + 24), a.frameLevel.load());
    EXPECT_EQ(readFloat(r + 28), 12.0f);
    EXPECT_EQ(readInt32(r + 32), 99);
    bool anyReduction = false;
    for (int32_t i = 0; i < 99; ++i) {
        const float v = readFloat(r + 36 + 4 * i);
        EXPECT_EQ(v, a.reductionAt(i)) << i;
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f - std::pow(10.0f, -12.0f / 20.0f) + 1e-6f);
        anyReduction = anyReduction || v > 0.0f;
    }
    EXPECT_TRUE(anyReduction);
    // Tenth-octave bins at the bottom hold no FFT bin of 23.4 Hz spacing.
    uint32_t words[4];
    for (int w = 0; w < 4; ++w) words[w] = uint32_t(readInt32(r + 36 + 4 * 99 + 4 * w));
    for (int w = 0; w < 4; ++w) EXPECT_EQ(words[w], a.emptyBins[w].load());
    EXPECT_EQ(words[0] & 1u, 0u);
    EXPECT_NE(words[0] & 2u, 0u);
    // Up high every bin holds several FFT bins.
    EXPECT_EQ(words[3], 0u);

    // Too small a buffer writes nothing rather than a cut record.
    EXPECT_EQ(writeSpectralDisplayBlock(buffer.data(), 451, &record, 1), 0);
}

TEST(TarnSpectralDisplay, ChainLatencies) {
    const uint8_t lr[4] = {1, 0, 1, 0}, ms[4] = {0, 1, 0, 1};
    // Natural Phase: 320 per minimum-phase chain in use; none used keeps L/R.
    EXPECT_EQ(spectralChainLatency(0, true, false, lr, false, 5120), 320);
    EXPECT_EQ(spectralChainLatency(2, true, false, lr, false, 5120), 0);
    EXPECT_EQ(spectralChainLatency(2, true, false, ms, false, 5120), 320);
    EXPECT_EQ(spectralChainLatency(0, true, false, ms, true, 5120), 320);
    EXPECT_EQ(spectralChainLatency(0, false, false, lr, false, 5120), 0);
    // Linear-phase chains carry the linear path latency where used.
    EXPECT_EQ(spectralChainLatency(1, false, true, lr, false, 5120), 5120);
    EXPECT_EQ(spectralChainLatency(3, false, true, lr, false, 5120), 0);
    EXPECT_EQ(spectralChainLatency(3, false, true, ms, false, 5120), 5120);
    EXPECT_EQ(spectralChainLatency(1, false, true, ms, true, 5120), 5120);
    EXPECT_EQ(spectralChainLatency(1, false, false, ms, true, 5120), 0);
    EXPECT_EQ(spectralDisplayLatencyMs(0, 48000), 0.0f);
}

// The editor's timer copies the stream while the audio thread analyses.
TEST(TarnSpectralThreads, DisplayReaderRunsBesideTheAnalysis) {
    SpectralRig rig;
    TwoToneBand band(rig, 12.0f);
    band.analyzer.lowerLimit.set(4.321928f);
    band.analyzer.upperLimit.set(14.287712f);
    std::atomic<bool> stop{false};
    std::atomic<int> copies{0};
    std::thread reader([&] {
        std::vector<uint8_t> buffer(kMaxSpectralDisplayBytes);
        SpectralDisplayBand record{0, 1.0f, &band.analyzer};
        while (!stop.load()) {
            const int32_t n = writeSpectralDisplayBlock(buffer.data(), int32_t(buffer.size()), &record, 1);
            const int32_t bins = readInt32(buffer.data() + 4 + 32);
            EXPECT_EQ(n, 4 + 52 + 4 * bins);
            EXPECT_GE(bins, 4);
            EXPECT_LE(bins, 128);
            copies.fetch_add(1);
        }
    });
    const std::vector<float> x = tones(4800, {{700.0, 0.5}, {3000.0, 0.2}});
    for (int i = 0; i < 20; ++i) {
        // Limits move too, so the bin count changes under the reader.
        band.analyzer.density.set(float(i * 5));
        rig.feed(x, &band.analyzer);
    }
    while (copies.load() < 10) std::this_thread::yield();
    stop.store(true);
    reader.join();
}

} // namespace
