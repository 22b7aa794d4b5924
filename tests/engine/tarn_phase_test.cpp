/*
 * Measures the convolution paths for natural and linear phase by pushing audio through them and
 * examining what comes out. PhaseRig ties configurations, a chain response and a convolver
 * together and feeds them in slices. Terms or corrections are added to the response first, then
 * settle() has to run so that the kernel is published and faded in, and only then is the output
 * measured. The tests cover sizes and latencies, the pure delay of an empty chain, closeness to
 * the analog filter, symmetry, and recomputation while audio runs.
 */
#include "engine/tarn_phase.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/filters/biquad.h"
#include "dsp/filters/coefficient_design.h"
#include "dsp/filters/eq_filter.h"
#include "support/alloc_counter.h"
#include <numbers>

namespace {

// One band chain's convolver on a configuration built for one mode.
struct PhaseRig {
    // Only the mode asked for is built, so the configuration index has to follow it: 0 is natural
    // and 1 is linear. The response and the convolver receive raw pointers to other members of the
    // rig.
    PhaseRig(bool natural, int32_t resolution, float rate) : linear(!natural) {
        env.setSampleRate(rate);
        configs.rebuild(natural, !natural, resolution, rate);
        response = std::make_unique<PhaseChainResponse>(&configs, linear);
        input = std::make_unique<wave::Input>(&env);
        conv = std::make_unique<PhaseChainConvolver>(&env, configs.configuration(natural ? 0 : 1), response.get());
        conv->producer()->input = input.get();
    }
    ConvolutionConfiguration* config() const { return conv->configuration; }
    // One render step: tick, hand over the input, pull n samples, copy them out, advance by n. The
    // input is given just the pointer, so x has to stay valid until the pull returns.
    void slice(const float* x, float* y, int n) {
        env.tick();
        input->data = x;
        input->remaining = n;
        wave::BasicBlock<float>* b = conv->producer()->pull(n);
        std::memcpy(y, b->data, sizeof(float) * size_t(n));
        env.advance(n);
    }
    // Cuts the signal into slices of 256 with a shorter last one: 600 samples run as 256, 256 and
    // 88. The convolver keeps its state between calls, so a run continues where the last one
    // ended.
    std::vector<float> run(const std::vector<float>& x) {
        std::vector<float> y(x.size());
        for (size_t at = 0; at < x.size(); at += 256) {
            const int n = int(std::min<size_t>(256, x.size() - at));
            slice(x.data() + at, y.data() + at, n);
        }
        return y;
    }
    void silence(int samples) { run(std::vector<float>(size_t(samples), 0.0f)); }
    // Until the first kernel is published and faded in.
    void settle() {
        // A change of currentSlot marks a newly published kernel. The wait is bounded at 400 *
        // 1024 = 409600 samples, so a kernel that never arrives fails instead of hanging. A failed
        // ASSERT leaves only settle(), not the test that called it.
        const int32_t before = conv->kernel->currentSlot;
        for (int i = 0; i < 400 && conv->kernel->currentSlot == before; ++i) silence(1024);
        ASSERT_NE(conv->kernel->currentSlot, before) << "kernel never published";
        // Runs past the crossfade and flushes what the partitions still hold, so that the earlier
        // kernel does not reach the measurement.
        silence(2 * config()->partition->fftSize() + conv->kernel->crossfadeSamples() + 4096);
    }
    // The single 1 sits at sample 0, so an index in the result is a delay in samples. Ask for more
    // samples than the latency, or the main tap is cut off.
    std::vector<float> impulseResponse(int length) {
        std::vector<float> x(size_t(length), 0.0f);
        x[0] = 1.0f;
        return run(x);
    }

    bool linear;
    // Members are destroyed in reverse order, so the convolver goes before the input, response,
    // configurations and environment it was given pointers to. Keep that order when adding fields.
    wave::Environment env;
    PhaseConfigurations configs;
    std::unique_ptr<PhaseChainResponse> response;
    std::unique_ptr<wave::Input> input;
    std::unique_ptr<PhaseChainConvolver> conv;
};

// Wants one tap of 1 at the latency, within 0.001, and nothing above 0.0001 (-80 dB) before or
// after it. The largest stray tap is kept with its index, so that a failure says where it is.
void expectPureDelay(const std::vector<float>& y, int latency) {
    ASSERT_GT(int(y.size()), latency);
    EXPECT_NEAR(y[size_t(latency)], 1.0, 1e-3);
    float worst = 0.0f;
    int at = -1;
    for (int i = 0; i < int(y.size()); ++i) {
        if (i == latency) continue;
        if (std::fabs(y[size_t(i)]) > worst) {
            worst = std::fabs(y[size_t(i)]);
            at = i;
        }
    }
    EXPECT_LE(worst, 1e-4) << "at sample " << at;
}

TEST(TarnPhaseSizes, KernelsGridsAndDelaysByResolutionAndRate) {
    struct RateCase {
        double rate;
        int32_t factor;
    };
    // The factor doubles with the rate range, so that kernels cover a similar stretch of time: 1
    // up to 48 kHz, 2 at 88.2 and 96 kHz, then 4 and 8. Resolution 0 therefore has 4096 samples at
    // 48 kHz and 8192 at 96 kHz.
    for (RateCase c : {RateCase{22050, 1},
                       {44100, 1},
                       {48000, 1},
                       {88200, 2},
                       {96000, 2},
                       {176400, 4},
                       {192000, 4},
                       {352800, 8},
                       {384000, 8}})
        EXPECT_EQ(linearPhaseRateFactor(c.rate), c.factor) << c.rate;

    const int32_t lengths[5] = {4096, 8192, 16384, 32768, 131072};
    const int32_t delays[5] = {1536, 3584, 7680, 12288, 61440};
    for (int32_t r = 0; r < 5; ++r) {
        EXPECT_EQ(linearPhaseKernelLength(r, 48000), lengths[r]);
        EXPECT_EQ(linearPhaseKernelDelay(r, 48000), delays[r]);
    }
    EXPECT_EQ(linearPhaseFirstFftSize(48000), 1024);
    EXPECT_EQ(linearPhaseKernelLength(0, 96000), 8192);
    EXPECT_EQ(linearPhaseFirstFftSize(96000), 2048);

    struct LatencyCase {
        int32_t resolution;
        double rate;
        int32_t latency;
    };
    // The expected latency is half the kernel length plus the first FFT size. Resolution 1 gives
    // 8192 / 2 + 1024 = 5120 at 48 kHz and 16384 / 2 + 2048 = 10240 at 96 kHz; the natural path
    // has 512 / 2 + 64 = 320 in all these cases.
    for (LatencyCase c : {LatencyCase{0, 48000, 3072},
                          {1, 48000, 5120},
                          {2, 48000, 9216},
                          {3, 48000, 17408},
                          {4, 48000, 66560},
                          {1, 96000, 10240}}) {
        PhaseConfigurations p;
        p.rebuild(true, true, c.resolution, c.rate);
        ASSERT_NE(p.configuration(0), nullptr);
        ASSERT_NE(p.configuration(1), nullptr);
        EXPECT_EQ(p.configuration(0)->kernelLength, 512);
        EXPECT_EQ(p.configuration(0)->firstFftSize, 64);
        EXPECT_EQ(p.configuration(0)->gridPoints(), 257);
        EXPECT_EQ(p.configuration(0)->pathLatency(), 320);
        EXPECT_EQ(p.configuration(1)->pathLatency(), c.latency) << c.resolution << " " << c.rate;
        const int32_t n = linearPhaseKernelLength(c.resolution, c.rate);
        // A real kernel of n samples has n / 2 + 1 distinct spectrum points, counting both 0 Hz
        // and half the rate, so 512 samples give 257.
        EXPECT_EQ(p.configuration(1)->gridPoints(), n / 2 + 1);
        // The kernel delay is a different number from the path latency: 3584 against 5120 for
        // resolution 1 at 48 kHz.
        EXPECT_EQ(p.kernelDelay(), linearPhaseKernelDelay(c.resolution, c.rate));
        // Both grids run from 0 Hz to half the rate, also in radians.
        for (int k = 0; k < 2; ++k) {
            const int32_t points = p.configuration(k)->gridPoints();
            ASSERT_EQ(p.grids[k].size(), points);
            EXPECT_FLOAT_EQ(p.grids[k].frequencyAt(0), 0.0f);
            EXPECT_NEAR(p.grids[k].frequencyAt(points - 1), c.rate / 2, c.rate * 1e-6);
            ASSERT_EQ(p.radians[k].size, points);
            EXPECT_NEAR(p.radians[k].data[points - 1], std::numbers::pi, 1e-5);
        }
        EXPECT_GE(p.productScratch.size, p.configuration(1)->gridPoints());
        EXPECT_GE(p.spectrumScratch.size, n);
    }

    // Leaving Linear Phase drops the linear configuration (once the chains let go).
    PhaseConfigurations p;
    p.rebuild(false, true, 1, 48000);
    EXPECT_TRUE(p.hasLinearPhase());
    p.rebuild(false, false, 1, 48000);
    // A rebuild may only retire the old configuration, since a chain could still hold it. No chain
    // exists here, so one call is enough to let it go.
    p.releaseRetired();
    EXPECT_FALSE(p.hasLinearPhase());
    EXPECT_EQ(p.configuration(0), nullptr);
    EXPECT_EQ(p.radians[1].size, 0);
    EXPECT_EQ(p.kernelDelay(), 0);
}

// With nothing to correct or filter, an impulse comes out once, at the latency.
TEST(TarnPhasePaths, EmptyChainIsAPureDelayAtTheReportedLatency) {
    struct Case {
        bool natural;
        int32_t resolution;
        float rate;
        int32_t latency;
    };
    for (Case c : {Case{true, 1, 48000, 320},
                   {false, 1, 48000, 5120},
                   {false, 0, 48000, 3072},
                   {false, 4, 48000, 66560},
                   {false, 1, 96000, 10240}}) {
        SCOPED_TRACE(testing::Message() << (c.natural ? "natural " : "linear ") << c.resolution << " " << c.rate);
        PhaseRig rig(c.natural, c.resolution, c.rate);
        ASSERT_EQ(rig.config()->pathLatency(), c.latency);
        rig.settle();
        // The 4096 samples past the latency are checked too, so an echo or tail behind the main
        // tap would show.
        expectPureDelay(rig.impulseResponse(c.latency + 4096), c.latency);
    }
}

// A brickwall cut has nothing to correct: its chain keeps the neutral kernel.
TEST(TarnPhasePaths, BrickwallCutsStayOutOfTheCorrection) {
    // Type and slope decide together: at 9 both cuts are left out, while a Low Cut at 8 and a Bell
    // at 9 are corrected.
    EXPECT_FALSE(naturalPhaseCorrects(AnalogFilterPrototype::LowCut, 9.0f));
    EXPECT_FALSE(naturalPhaseCorrects(AnalogFilterPrototype::HighCut, 9.0f));
    EXPECT_TRUE(naturalPhaseCorrects(AnalogFilterPrototype::LowCut, 8.0f));
    EXPECT_TRUE(naturalPhaseCorrects(AnalogFilterPrototype::Bell, 9.0f));
}

// Direct-form biquads (b0 b1 b2 a1 a2 per section) run on an impulse.
std::vector<double> biquadImpulse(const double* set, int32_t sections, int length) {
    std::vector<double> x(size_t(length), 0.0);
    x[0] = 1.0;
    for (int32_t s = 0; s < sections; ++s) {
        // Each section filters the output of the one before it, in place and from zero state.
        const double* c = set + s * biquad::valuesPerSection;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : x) {
            const double y = c[0] * v + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
            // The input has to be saved in x1 before v is overwritten with the output, since both
            // share one array.
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
    return x;
}

// Evaluates the spectrum at one angular frequency w in radians per sample, not just at FFT bins,
// which allows the log-spaced comparison below. The response must have died away by the end of h,
// or the missing tail shows up as error.
std::complex<double> dft(const std::vector<double>& h, double w) {
    std::complex<double> acc(0.0, 0.0);
    for (size_t i = 0; i < h.size(); ++i) acc += h[i] * std::polar(1.0, -w * double(i));
    return acc;
}

TEST(TarnPhasePaths, NaturalPhaseBellMatchesItsAnalogPrototype) {
    const float rate = 48000.0f;
    PhaseRig rig(true, 1, rate);
    const float scale = float(2 * std::numbers::pi / rate);
    EQAnalogResponse analog(&rig.configs.grids[0], scale);
    // 10 kHz at a rate of 48 kHz is w = 1.309, close enough to half the rate for the plain biquads
    // to drift from the analog curve, so there is something to correct.
    setupBandPrototype(AnalogFilterPrototype::Bell, 1.0f, 6.0f, 1.0f, 2 * std::numbers::pi * 10000.0 / rate,
                       analog.prototype, float(2 * std::numbers::pi * 640.0 / rate));
    analog.invalidate();
    EQBiquadResponse digital(&rig.configs.grids[0], scale);
    // Both responses share one prototype, so what separates them is the error of the digital
    // version, which the correction has to make up.
    digital.prototype = analog.prototype;
    digital.invalidate();
    rig.response->addCorrection(&analog, &digital);
    rig.settle();

    const int length = 8192;
    const std::vector<double> h = biquadImpulse(digital.set, digital.prototype.sectionCount, length);
    // The biquads as run here are the ones the response describes.
    const std::complex<double> ref = coefficientSetResponse(digital.set, digital.prototype.sectionCount, 1.0);
    // Agreement at w = 1 confirms the coefficient order and shows that 8192 samples hold
    // practically all of the ringing.
    ASSERT_LT(std::abs(dft(h, 1.0) - ref), 1e-9);

    // Biquads and convolver work in series, so the output of the first is the input of the second.
    // The extra 1024 zeros leave room for the 320 samples of delay and the rest of the 512-sample
    // kernel.
    std::vector<float> x(size_t(length) + 1024, 0.0f);
    for (int i = 0; i < length; ++i) x[size_t(i)] = float(h[size_t(i)]);
    const std::vector<float> y = rig.run(x);
    // The correction rings on both sides of its centre: keep all of it.
    const std::vector<double> corrected(y.begin(), y.end());

    // 20 Hz to 20 kHz, 120 points a decade apart in log steps.
    double worst = 0.0, worstHz = 0.0, digitalWorst = 0.0, worstComplex = 0.0;
    for (int k = 0; k <= 360; ++k) {
        // The 360 steps span three decades: k = 120 gives 200 Hz, 240 gives 2 kHz and 360 gives 20
        // kHz.
        const double hz = 20.0 * std::pow(1000.0, k / 360.0);
        const double w = 2 * std::numbers::pi * hz / rate;
        // power() is a squared magnitude, hence the factor 10 here and 20 for the amplitudes
        // below.
        const double target = 10.0 * std::log10(analog.prototype.power(w));
        const double got = 20.0 * std::log10(std::abs(dft(corrected, w)));
        const double raw =
            20.0 * std::log10(std::abs(coefficientSetResponse(digital.set, digital.prototype.sectionCount, w)));
        if (std::fabs(got - target) > worst) {
            worst = std::fabs(got - target);
            worstHz = hz;
        }
        digitalWorst = std::max(digitalWorst, std::fabs(raw - target));
        // Phase too: after the 320 samples of delay the path is the analog filter.
        const std::complex<double> analogH = analog.prototype.response(w);
        // The factor e^(jw * 320) turns back the phase added by the delay; without it the
        // comparison would measure the latency and not the filter.
        const std::complex<double> pathH = dft(corrected, w) * std::polar(1.0, w * 320.0);
        worstComplex = std::max(worstComplex, std::abs(pathH - analogH) / std::abs(analogH));
    }
    EXPECT_LE(worst, 0.1) << "at " << worstHz << " Hz";
    // 0.1 dB as a relative complex error: 10^(0.1 / 20) - 1.
    EXPECT_LE(worstComplex, 0.011579);
    // The correction is doing the work: the biquads alone are further off.
    EXPECT_GT(digitalWorst, 0.1);
}

TEST(TarnPhasePaths, LinearPhaseBellIsSymmetricAboutTheLatency) {
    const float rate = 48000.0f;
    PhaseRig rig(false, 1, rate);
    AnalogFilterPrototype bell;
    setupBandPrototype(AnalogFilterPrototype::Bell, 1.0f, 9.0f, 2.0f, 2 * std::numbers::pi * 1000.0 / rate, bell,
                       float(2 * std::numbers::pi * 640.0 / rate));
    EQMagnitudeResponse magnitude(&rig.configs.grids[1], &bell, float(2 * std::numbers::pi / rate));
    PhaseChainResponse::Term term;
    term.staticMagnitude = &magnitude;
    rig.response->addTerm(term);
    rig.settle();
    const int latency = rig.config()->pathLatency();
    // At this length both latency - k and latency + k exist for k up to latency - 1; with a
    // latency of 5120 the last index read is 10239.
    const std::vector<float> y = rig.impulseResponse(2 * latency + 2);
    float peak = 0.0f;
    for (float v : y) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(y[size_t(latency)], peak, 1e-6);
    // +9 dB at 1 kHz: the centre tap carries the filter's mean gain, well above 1.
    EXPECT_GT(peak, 1.0f);
    for (int k = 1; k < latency; ++k) ASSERT_NEAR(y[size_t(latency - k)], y[size_t(latency + k)], 1e-4 * peak) << k;
}

// A dynamic band's kernel is redesigned over and over without allocating,
// and each recomputation asks the band for its current gain first.
class GainStepBand : public LinearPhaseBandTerm {
public:
    // Designs once with the initial 6 dB, so the prototype is filled before the first refresh. The
    // magnitude is not owned, and design() writes to it, so it has to be valid already.
    GainStepBand(EQMagnitudeResponse* m, float rate) : magnitude(m), rate(rate) { design(); }
    void refreshForKernel(int64_t position) override {
        ++refreshes;
        lastPosition = position;
        // Flips between 6 and -6 dB, starting with -6 on the first refresh, so that consecutive
        // kernels really differ.
        gain = gain > 0.0f ? -6.0f : 6.0f;
        design();
    }
    void design() {
        setupBandPrototype(AnalogFilterPrototype::Bell, 1.0f, gain, 1.0f, 2 * std::numbers::pi * 2000.0 / rate,
                           prototype, float(2 * std::numbers::pi * 640.0 / rate));
        // Empties the cache; otherwise the next kernel could reuse magnitudes computed for the
        // previous gain.
        magnitude->cachedCount = 0;
    }
    AnalogFilterPrototype prototype;
    EQMagnitudeResponse* magnitude;
    float rate;
    float gain = 6.0f;
    int refreshes = 0;
    int64_t lastPosition = -1;
};

TEST(TarnPhasePaths, ContinuousRecomputationAllocatesNothing) {
    const float rate = 48000.0f;
    PhaseRig rig(false, 1, rate);
    // Magnitude and band need each other, so the magnitude starts without a source, the band is
    // built on it, and its prototype then becomes the source before any audio runs.
    EQMagnitudeResponse magnitude(&rig.configs.grids[1], nullptr, float(2 * std::numbers::pi / rate));
    GainStepBand band(&magnitude, rate);
    magnitude.source = &band.prototype;
    PhaseChainResponse::Term term;
    term.staticMagnitude = &magnitude;
    term.dynamicBand = &band;
    rig.response->addTerm(term);
    rig.conv->setContinuous(true);
    rig.settle();
    const int before = band.refreshes;
    const int32_t slotBefore = rig.conv->kernel->currentSlot;
    int published = 0;
    // Allocated ahead of the scope below, so that these buffers are not counted.
    std::vector<float> x(256, 0.1f), y(256);
    {
        testsupport::AllocationScope scope;
        int32_t slot = slotBefore;
        // 375 slices of 256 make 96000 samples, two seconds. The slot is compared after each
        // slice, and a change counts as one published kernel.
        for (int i = 0; i < 48000 * 2 / 256; ++i) {
            rig.slice(x.data(), y.data(), 256);
            if (rig.conv->kernel->currentSlot != slot) {
                slot = rig.conv->kernel->currentSlot;
                ++published;
            }
        }
        EXPECT_EQ(scope.count(), 0u);
    }
    // Two seconds hold many kernel versions, each from a fresh band design.
    EXPECT_GE(published, 4);
    EXPECT_GE(band.refreshes - before, published);
    EXPECT_GT(band.lastPosition, 0);
    for (float v : y) ASSERT_TRUE(std::isfinite(v));

    // Switched off, the kernel stays as it is.
    rig.conv->setContinuous(false);
    // The first second lets a kernel already under way finish; the second one must bring no
    // change.
    rig.silence(48000);
    const int32_t settled = rig.conv->kernel->currentSlot;
    rig.silence(48000);
    EXPECT_EQ(rig.conv->kernel->currentSlot, settled);
}

// Two chains of the same six bells, one band changing before every slice as
// under automation, now and then a band ahead of it too, once inside a
// design, and once the bands' order: the chain whose bands give revisions
// keeps the product of the bands ahead of the changing one between designs;
// its output must stay that of the chain whose bands give none, bit for bit.
struct LeadingProductChain {
    static constexpr int kBands = 6;
    // The magnitudes point at the bells inside this object and the terms at the magnitudes, so it
    // has to stay where it was built. Each magnitude is created before its setGain() call, which
    // uses it.
    LeadingProductChain(bool tracked, float rate) : rig(false, 0, rate), tracked(tracked), rate(rate) {
        for (int b = 0; b < kBands; ++b) {
            magnitudes[b] = std::make_unique<EQMagnitudeResponse>(&rig.configs.grids[1], &bells[b],
                                                                  float(2 * std::numbers::pi / rate));
            setGain(b, 3.0f + float(b));
        }
        addTerms(false);
    }
    void addTerms(bool swapFirstTwo) {
        rig.response->clearTerms();
        for (int b = 0; b < kBands; ++b) {
            PhaseChainResponse::Term term;
            // Swapped, the order is 1, 0, 2, 3, 4, 5. The filters are the same, but rounding in a
            // float product can depend on the order, so both chains must be given the same one.
            term.staticMagnitude = magnitudes[swapFirstTwo && b < 2 ? 1 - b : b].get();
            rig.response->addTerm(term);
        }
        rig.conv->markForRecompute();
    }
    void setGain(int b, float gain) {
        // The centres lie a factor of 2.5 apart, from 60, 150 and 375 Hz up to about 5859 Hz for
        // the last band.
        setupBandPrototype(AnalogFilterPrototype::Bell, 1.0f, gain, 1.0f,
                           2 * std::numbers::pi * 60.0 * std::pow(2.5, b) / rate, bells[b],
                           float(2 * std::numbers::pi * 640.0 / rate));
        // The only difference between the two chains: a tracked one restarts its magnitude, the
        // other just empties the cache.
        if (tracked)
            magnitudes[b]->restart();
        else
            magnitudes[b]->cachedCount = 0;
        // These chains do not run in continuous mode, so a changed band has to be announced or the
        // kernel would stay as it is.
        rig.conv->markForRecompute();
    }
    PhaseRig rig;
    bool tracked;
    float rate;
    AnalogFilterPrototype bells[kBands];
    std::unique_ptr<EQMagnitudeResponse> magnitudes[kBands];
};

TEST(TarnPhasePaths, KeptProductOfUnchangedBandsDesignsTheSameKernels) {
    const float rate = 48000.0f;
    LeadingProductChain kept(true, rate), plain(false, rate);
    kept.rig.settle();
    plain.rig.settle();
    std::vector<float> x(256), a(256), b(256);
    uint32_t noise = 1;
    uint64_t keptBeforeLast = 0;
    for (int i = 0; i < 600; ++i) {
        // Repeatable noise: the 32-bit product wraps, its upper 24 bits are divided by 2^24, and
        // the result lies from -0.5 up to but not including 0.5. Both chains get the same samples.
        for (float& v : x) v = float((noise = noise * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
        for (LeadingProductChain* c : {&kept, &plain}) {
            // Band index 3 moves on every slice, so the product that can be kept is that of the
            // three bands ahead of it.
            c->setGain(3, 6.0f * std::sin(0.05f * float(i)));
            // A band the kept product covers: between designs, and on
            // slices that fall inside one.
            if (i == 150 || i == 151 || i == 301) c->setGain(1, -2.0f - 0.01f * float(i));
            if (i == 200 || i == 450) c->setGain(0, 1.0f + 0.01f * float(i));
            if (i == 380) c->addTerms(true);
        }
        kept.rig.slice(x.data(), a.data(), 256);
        plain.rig.slice(x.data(), b.data(), 256);
        // Compares bytes and allows no tolerance, because reusing the product must not even round
        // differently.
        ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0) << "slice " << i;
        // The last change ahead of band 3 comes at slice 450, so the count taken here separates
        // earlier reuse from reuse in slices 501 to 599.
        if (i == 500) keptBeforeLast = kept.rig.response->pointsFromLeadingProduct;
    }
    // Proves that the plain chain did not use the kept product; if it had, equal outputs would say
    // nothing.
    EXPECT_EQ(plain.rig.response->pointsFromLeadingProduct, 0u);
    // Taken up again after the last change ahead of the automated band.
    EXPECT_GT(kept.rig.response->pointsFromLeadingProduct, keptBeforeLast);
    EXPECT_GT(keptBeforeLast, 0u);
}

} // namespace
