/*
 * Checks a drive-controlled clipper and a noise-adding filter by comparing their output with
 * references computed independently in the tests. The style tables are checked first against
 * closed forms, and the node tests then use those tables to predict what the clipper should
 * produce. Signals pass from an array source through the node under test, block by block, on the
 * clock of one shared environment. The clipper tests share a fixture in which converter settings
 * come before the clipper is built, and style, knee and drive are set before the first run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>
#include <numbers>

#include "dsp/dynamics/wave_shaper_nodes.h"
#include "dynamics_rig.h"
#include "support/alloc_counter.h"

namespace {

using Style = FunctionTableClipper::Style;

// Amplitude decibels: 20 dB is a factor of 10, and -12 dB gives 0.2512.
double dbGain(double db) { return std::pow(10.0, db / 20.0); }

double tube(double x) {
    if (x < -1.754818) return -1.175451;
    if (x < -0.08905) return 0.75 * std::pow(1.0 + x + 0.032847, 12) + 0.25 * (x + 0.032847) - 0.76;
    if (x < 0.320018) return 3.9375 * x - 6.153 * x * x;
    return 0.62993276;
}

// Table ends against the closed forms: pre = G(low + (high - low) x) and
// post = G(out) 2g / (S(f) - min(S(-f), 0)) with f = pre g.
TEST(ClipperStyles, TablesHoldAtTheirEnds) {
    const Style& first = FunctionTableClipper::firstStyle;
    const Style& second = FunctionTableClipper::secondStyle;
    EXPECT_EQ(first.kneeSignal, 1);
    EXPECT_EQ(second.kneeSignal, 0);
    EXPECT_EQ(first.shaper->shapeType, 4);
    EXPECT_EQ(second.shaper->shapeType, 11);

    EXPECT_NEAR(first.preScale[0], dbGain(-12), 1e-7);
    EXPECT_NEAR(first.preScale[0], 0.2512, 1e-4);
    EXPECT_NEAR(first.preScale[255], 10.0, 1e-5);
    EXPECT_NEAR(second.preScale[0], dbGain(-30), 1e-8);
    EXPECT_NEAR(second.preScale[255], dbGain(6), 1e-6);
    for (const Style* s : {&first, &second}) {
        // The repeated last entry gives interpolation at x = 1, where t = 255, a right-hand
        // neighbour of equal value.
        EXPECT_EQ(s->preScale[256], s->preScale[255]);
        EXPECT_EQ(s->postScale[256], s->postScale[255]);
    }
    // tanh is odd, so the general denominator becomes 2 tanh(f) and the post scale reduces to g /
    // tanh(f). At x = 0, f is -29 dB or 0.0355, giving about 3.98.
    const double g1 = dbGain(-17);
    for (double x : {0.0, 1.0}) {
        const double f = dbGain(-12 + 32 * x) * g1;
        const size_t i = x == 0.0 ? 0 : 255;
        EXPECT_NEAR(first.postScale[i], g1 / std::tanh(f), 1e-6 * first.postScale[i]) << x;
    }
    const double g2 = dbGain(-8);
    for (double x : {0.0, 1.0}) {
        const double f = dbGain(-30 + 36 * x) * g2;
        const size_t i = x == 0.0 ? 0 : 255;
        EXPECT_NEAR(second.postScale[i], dbGain(0.55) * 2 * g2 / (tube(f) - tube(-f)), 1e-6 * second.postScale[i]) << x;
    }
    // Lookup interpolates between neighbouring entries.
    const float x = 100.3f / 255.0f;
    // Recomputed in float instead of using 100.3, so the expected fraction carries the same
    // rounding as x.
    const float t = x * 255.0f;
    EXPECT_FLOAT_EQ(Style::lookup(first.preScale, x),
                    first.preScale[100] + (first.preScale[101] - first.preScale[100]) * (t - 100.0f));
    EXPECT_EQ(Style::lookup(first.preScale, 1.0f), first.preScale[255]);
}

TEST(ClipperStyles, LevelCurve) {
    EXPECT_FLOAT_EQ(levelCurve(0.0f, 1.0f), 0.5f);
    // Float rounding of 0.5 -+ 0.49: within an ulp of 0.5.
    EXPECT_NEAR(levelCurve(4.0f, 1.0f), 0.01f, 6e-8);
    EXPECT_NEAR(levelCurve(-9.0f, 1.0f), 0.99f, 6e-8);
    // The amount scales the whole curve: 0.5 * (0.5 - 0.49 * 0.75) = 0.06625.
    EXPECT_FLOAT_EQ(levelCurve(2.0f, 0.5f), 0.25f - 0.245f * 0.75f);
    // A tiny amount must give exactly zero, not a very small positive knee.
    EXPECT_EQ(levelCurve(3.0f, 1e-8f), 0.0f);
}

// Members are destroyed in reverse order, so the clipper goes before the sources, style and
// environment whose addresses were handed out. driveSrc starts unconnected; a test that wants
// per-sample drive attaches it.
struct ClipperRig {
    explicit ClipperRig(int32_t factor) : style(&env), src(&env), driveSrc(&env) {
        env.setSampleRate(48000.0f);
        style.attenuation.assign(70.0f);
        style.setFactor(factor);
        clipper = std::make_unique<FunctionTableClipper>(&style);
        clipper->input = &src;
    }
    wave::Environment env;
    sr::ConverterStyle style;
    dynrig::ArraySource src;
    dynrig::ArraySource driveSrc;
    std::unique_ptr<FunctionTableClipper> clipper;
};

// Without oversampling, per-sample drive: post(d) * shape(pre(d) * x) with the
// tables interpolated at every sample.
TEST(FunctionTableClipperNode, PerSampleDriveFollowsTheTables) {
    for (const Style* style : {&FunctionTableClipper::secondStyle, &FunctionTableClipper::firstStyle}) {
        ClipperRig rig(1);
        rig.clipper->style = style;
        // Zero knee lets the reference pass 0.0f to shape() for both styles, including the one
        // whose kneeSignal is 1.
        rig.clipper->kneeAmount.assign(0.0f);
        std::vector<float> x(600), d(600);
        for (size_t i = 0; i < x.size(); ++i) {
            x[i] = 0.9f * static_cast<float>(std::sin(2 * std::numbers::pi * 300.0 * i / 48000.0));
            // The ramp runs from exactly 0 to exactly 1, so the lookups span the whole table.
            d[i] = static_cast<float>(i) / 599.0f;
        }
        rig.driveSrc.samples = d;
        rig.clipper->drive.source = &rig.driveSrc;
        const auto y = dynrig::run(rig.env, rig.src, *rig.clipper, x, {256, 50});
        for (size_t i = 0; i < x.size(); ++i) {
            const float pre = Style::lookup(style->preScale, d[i]);
            const float post = Style::lookup(style->postScale, d[i]);
            const double ref = post * style->shaper->shape(x[i] * pre, 0.0f);
            // The tolerance is absolute for references below 1 and relative above, since the post
            // scale can be large at low drive.
            ASSERT_NEAR(y[i], ref, 1e-6 * std::max(1.0, std::fabs(ref))) << i;
        }
    }
}

// Oversampled by 4, the clipper equals the plain one delayed by the
// converters' latency, up to their filtering.
TEST(FunctionTableClipperNode, OversampledMatchesPlainDelayedByLatency) {
    ClipperRig plain(1), over(4);
    const auto x = [] {
        std::vector<float> v(8192);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 500.0 * i / 48000.0));
        return v;
    }();
    for (ClipperRig* r : {&plain, &over}) {
        r->clipper->style = &FunctionTableClipper::secondStyle;
        r->clipper->drive.parameter().setTarget(0.5f, 0.0f);
    }
    const auto a = dynrig::run(plain.env, plain.src, *plain.clipper, x);
    const auto b = dynrig::run(over.env, over.src, *over.clipper, x);
    const size_t lat = static_cast<size_t>(over.style.latency(4));
    double err = 0.0, sig = 0.0;
    // Skipping 2048 samples leaves out the start-up, and keeps i - lat from wrapping below zero
    // for latencies up to that length.
    for (size_t i = 2048; i < x.size(); ++i) {
        err += (b[i] - a[i - lat]) * (b[i] - a[i - lat]);
        sig += a[i] * a[i];
    }
    // -50 dB is a power ratio of 1e-5, a residual of about 0.3 % in amplitude.
    EXPECT_LE(10.0 * std::log10(err / sig), -50.0);
}

// Switching converter styles on the audio thread swaps in converters prepared
// beforehand: no allocation, and the clipper then runs as one built with that style.
TEST(FunctionTableClipperNode, PreparedConverterStyleSwitchesWithoutAllocating) {
    ClipperRig rig(4);
    sr::IIRConverterStyle iir(&rig.env);
    iir.setFactor(8);
    rig.clipper->style = &FunctionTableClipper::secondStyle;
    // Has to come before the counted scope, because the later switch may not allocate.
    rig.clipper->prepareConverterStyle(&iir);
    FunctionTableClipper fresh(&iir);
    fresh.style = &FunctionTableClipper::secondStyle;
    fresh.input = &rig.src;

    std::vector<float> x(2048);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.7f * static_cast<float>(std::sin(2 * std::numbers::pi * 900.0 * i / 48000.0));
    // Gives the clipper a history with its first converters. The exact match with the unused
    // clipper below then also shows that none of it leaks through the switch.
    dynrig::run(rig.env, rig.src, *rig.clipper, x);

    std::vector<float> a, b;
    // Reserved up front so that the inserts inside the counted scope don't allocate.
    a.reserve(x.size());
    b.reserve(x.size());
    {
        testsupport::AllocationScope scope;
        rig.clipper->setConverterStyle(&iir);
        rig.src.samples = x;
        rig.src.position = 0;
        // x.size() must stay a multiple of 256, or the last insert would exceed the reserved room
        // and be counted.
        for (size_t done = 0; done < x.size(); done += 256) {
            // Both clippers pull between the same tick and advance, so they process the same block
            // of x.
            rig.env.tick();
            const float* p = rig.clipper->pull(256)->data;
            a.insert(a.end(), p, p + 256);
            const float* q = fresh.pull(256)->data;
            b.insert(b.end(), q, q + 256);
            rig.env.advance(256);
        }
        rig.clipper->setConverterStyle(&rig.style);
        // Read after switching back, so both directions are covered by the count.
        EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_EQ(rig.clipper->converterStyle, &rig.style);
    EXPECT_EQ(a, b);
}

TEST(FunctionTableClipperNode, KneeFollowsTheBandLimitedSignal) {
    ClipperRig rig(1);
    rig.clipper->style = &FunctionTableClipper::firstStyle;
    // Full drive selects the last table entry, where pre is 10, so the input 0.05 reaches the
    // shaper as 0.5.
    rig.clipper->drive.parameter().setTarget(1.0f, 0.0f);
    // A constant input: the level oscillator's low cut removes it, so the knee
    // settles at the level curve's middle (0.5).
    const auto y = dynrig::run(rig.env, rig.src, *rig.clipper, std::vector<float>(96000, 0.05f));
    const float pre = FunctionTableClipper::firstStyle.preScale[255];
    const float post = FunctionTableClipper::firstStyle.postScale[255];
    const double withKnee = post * FunctionTableClipper::firstStyle.shaper->shape(0.05f * pre, 0.5f);
    const double noKnee = post * std::tanh(0.05 * pre);
    EXPECT_NEAR(y.back(), withKnee, 1e-4);
    // Proves the check above can tell the two cases apart: the knee has to move the output by more
    // than ten times that tolerance.
    EXPECT_GT(std::fabs(withKnee - noKnee), 1e-3);
}

TEST(NoiseFilterNode, LevelZeroIsBitTransparentAndNoiseFollowsEnvelope) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    dynrig::ArraySource src(&env);
    NoiseFilter noise(&env);
    noise.input = &src;
    std::vector<float> x(4096);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(0.01 * i)) * 0.3f;
    // Adding +0.0 to -0.0 gives +0.0, so this sample exposes a filter that adds zero noise instead
    // of passing the input through.
    x[5] = -0.0f;
    std::vector<const wave::BasicBlock<float>*> blocks;
    const auto y = dynrig::run(env, src, noise, x, {256}, &blocks);
    // At level zero the node hands on the source's own block rather than a copy.
    EXPECT_EQ(blocks[0], src.ownBlock);
    // Compares bytes, because == treats -0.0 and +0.0 as equal.
    EXPECT_EQ(0, std::memcmp(x.data(), y.data(), x.size() * sizeof(float)));

    // Loud input: triangular noise on (-1, 1), variance 1/6.
    noise.level.assign(1.0f);
    std::vector<float> loud(48000, 0.5f);
    const auto z = dynrig::run(env, src, noise, loud);
    double sum = 0.0, sq = 0.0, peak = 0.0;
    // The first half second is left out so the envelope can settle. Subtracting the constant input
    // leaves the noise alone.
    for (size_t i = 24000; i < z.size(); ++i) {
        const double v = z[i] - 0.5;
        sum += v;
        sq += v * v;
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_NEAR(sum / 24000, 0.0, 0.01);
    EXPECT_NEAR(sq / 24000, 1.0 / 6.0, 0.01);
    EXPECT_LT(peak, 1.0);
    // Silence is 132 dB under the threshold: expanded by the full 60 dB range
    // (gain 1e-3), reached within 1e-5 after five 1 s release times.
    const auto q = dynrig::run(env, src, noise, std::vector<float>(5 * 48000, 0.0f));
    double quiet = 0.0;
    for (size_t i = q.size() - 4800; i < q.size(); ++i) quiet = std::max(quiet, std::fabs(static_cast<double>(q[i])));
    EXPECT_LT(quiet, 1e-3 + 1e-5);
    // The noise must be turned down, not muted.
    EXPECT_GT(quiet, 1e-4);
}

} // namespace
