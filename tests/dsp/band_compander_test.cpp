#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>
#include <numbers>

#include "dsp/cpu_features.h"
#include "dsp/dynamics/band_compander.h"
#include "dsp/dynamics/safety_limiter.h"
#include "dsp/vector_kernels.h"
#include "dynamics_rig.h"

namespace {

struct CompanderRig {
    CompanderRig() : src(&env), comp(&env) {
        env.setSampleRate(48000.0f);
        comp.input = &src;
    }
    // Runs a constant level for `seconds`; returns the last block.
    const wave::BasicBlock<float>* hold(float levelDb, double seconds) {
        src.samples.assign(1, static_cast<float>(std::pow(10.0, levelDb / 20.0)));
        src.position = 0;
        src.flagConstant = true;
        const wave::BasicBlock<float>* b = nullptr;
        for (int k = 0; k < static_cast<int>(seconds * 48000 / 256); ++k) {
            env.tick();
            b = comp.pull(256);
            env.advance(256);
        }
        return b;
    }
    wave::Environment env;
    dynrig::ArraySource src;
    BandCompander comp;
};

// The vector forms a test runs through: SSE2, AVX, AVX-512 (false where the
// machine lacks it). Leaves AVX-512 allowed, the default.
bool useVectorForm(int form) {
    const bool offered = form == 0 || (form == 1 ? cpuHasAvx() : cpuHasAvx512vl());
    vectordetail::allowAvx(form >= 1);
    vectordetail::allowAvx512(form == 2);
    return offered;
}

// Settled gain changes of the static law with the caps, ratio and knee.
TEST(BandCompanderLaw, SettlesAtTheStaticGain) {
    struct Case {
        const char* name;
        float levelOver, ratio, knee, range;
        double expected;
    };
    const Case cases[] = {
        {"infinite ratio", 6, 100, 0, -18, -6},
        {"expanding range", 6, 100, 0, 18, 6},
        {"range cap", 30, 100, 0, -18, -18},
        {"ratio 2", 6, 2, 0, -18, -3},
        {"knee at threshold", 0, 2, 12, -18, -0.75},
        {"knee at threshold, infinite", 0, 100, 12, -18, -1.5},
        {"below threshold", -10, 4, 0, -18, 0},
        {"ratio 0 means none", 6, 0, 0, -18, 0},
        {"ratio below 1 means none", -6, 0.5f, 0, -18, 0},
    };
    for (const Case& c : cases) {
        CompanderRig rig;
        rig.comp.autoThreshold.assign(false);
        rig.comp.range.assign(c.range);
        rig.comp.ratio.parameter().setTarget(c.ratio, 0.0f);
        rig.comp.knee.parameter().setTarget(c.knee, 0.0f);
        rig.comp.threshold.parameter().setTarget(-30.0f, 0.0f);
        const wave::BasicBlock<float>* b = rig.hold(-30.0f + c.levelOver, 4.0);
        EXPECT_TRUE(std::isfinite(b->data[0])) << c.name;
        EXPECT_NEAR(b->data[0], c.expected, 1e-4) << c.name;
        EXPECT_NEAR(b->data[255], c.expected, 1e-4) << c.name;
        // A settled constant level reports a constant block.
        EXPECT_TRUE(b->constant) << c.name;
    }
}

// The law on a moving level, through the smoothers: never NaN, never past the range.
TEST(BandCompanderLaw, RatioZeroOnMovingLevelStaysFinite) {
    CompanderRig rig;
    rig.comp.autoThreshold.assign(false);
    rig.comp.ratio.parameter().setTarget(0.0f, 0.0f);
    std::vector<float> x(4096);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(2 * std::numbers::pi * 100.0 * i / 48000.0));
    const auto y = dynrig::run(rig.env, rig.src, rig.comp, x);
    for (float v : y) ASSERT_EQ(v, 0.0f);
}

// The gain law eight and sixteen samples at a time (AVX, AVX-512) gives the
// bits of its four-sample form: ratios moving through below 1, 1 to 100 and the
// infinite end, knees and thresholds moving so that levels cross the knee,
// both signs of range, and slices whose tails the wider loop leaves over.
TEST(BandCompanderLaw, EightSampleLawGivesTheFourSampleBits) {
    if (!cpuHasAvx()) GTEST_SKIP() << "no AVX";
    struct Case {
        float ratioFrom, ratioTo, kneeFrom, kneeTo, range;
    };
    const Case cases[] = {
        {0.5f, 100.0f, 0.0f, 24.0f, -18.0f}, {100.0f, 1.5f, 12.0f, 0.0f, 12.0f}, {3.0f, 3.0f, 9.0f, 9.0f, -6.0f}};
    std::mt19937 g(5);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(48000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = d(g) * (i / 6000 % 2 ? 0.5f : 0.02f);
    for (const Case& c : cases) {
        std::vector<float> out[3];
        for (const int form : {0, 1, 2}) {
            if (!useVectorForm(form)) continue;
            CompanderRig rig;
            rig.comp.autoThreshold.assign(false);
            rig.comp.range.assign(c.range);
            rig.comp.ratio.parameter().setTarget(c.ratioFrom, 0.0f);
            rig.comp.ratio.parameter().setTarget(c.ratioTo, 900.0f);
            rig.comp.knee.parameter().setTarget(c.kneeFrom, 0.0f);
            rig.comp.knee.parameter().setTarget(c.kneeTo, 700.0f);
            rig.comp.threshold.parameter().setTarget(-36.0f, 0.0f);
            rig.comp.threshold.parameter().setTarget(-12.0f, 800.0f);
            out[form] = dynrig::run(rig.env, rig.src, rig.comp, x, {256, 61, 7, 255});
        }
        useVectorForm(2);
        for (const int form : {1, 2}) {
            if (out[form].empty()) continue;
            ASSERT_EQ(out[0].size(), out[form].size());
            for (size_t i = 0; i < out[0].size(); ++i)
                ASSERT_EQ(std::memcmp(&out[0][i], &out[form][i], sizeof(float)), 0)
                    << "ratio " << c.ratioFrom << " at " << i << ", vector form " << form;
        }
        // The law did move the gain.
        const auto [least, most] = std::minmax_element(out[1].begin(), out[1].end());
        EXPECT_GT(std::max(-*least, *most), 1.0f) << "ratio " << c.ratioFrom;
    }
}

TEST(BandCompanderLaw, HeldControlsGiveThePulledBits) {
    // Threshold, ratio and knee read while held against a twin that reaches
    // them through producers never marked held (pulled every slice): the same
    // bits through steady stretches, ramps and jumps, over uneven slices,
    // with a manual and an automatic threshold.
    std::mt19937 g(9);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(30000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = d(g) * (i / 5000 % 2 ? 0.6f : 0.03f);
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic);
        CompanderRig held, pulled;
        FloatParameterBus* buses[2][3];
        for (CompanderRig* r : {&held, &pulled}) {
            r->comp.autoThreshold.assign(automatic);
            r->comp.range.assign(-12.0f);
            FloatParameterBus** b = buses[r == &pulled];
            b[0] = &r->comp.threshold;
            b[1] = &r->comp.ratio;
            b[2] = &r->comp.knee;
            b[0]->parameter().setTarget(-20.0f, 0.0f);
            b[1]->parameter().setTarget(2.0f, 0.0f);
            b[2]->parameter().setTarget(6.0f, 0.0f);
        }
        std::vector<std::unique_ptr<dynrig::Unkept>> wrappers;
        for (FloatParameterBus* b : buses[1]) {
            wrappers.push_back(std::make_unique<dynrig::Unkept>(&pulled.env, b->source));
            b->source = wrappers.back().get();
        }
        struct Segment {
            size_t length;
            std::vector<int32_t> slices;
            int control; // -1: none
            float to, ms;
        };
        const Segment segments[] = {{8000, {256, 61}, -1, 0.0f, 0.0f},
                                    {6000, {77, 256, 5}, 0, -8.0f, 50.0f},
                                    {5000, {256}, 1, 6.0f, 0.0f},
                                    {5000, {100, 256}, 2, 0.0f, 30.0f},
                                    {6000, {33, 256}, -1, 0.0f, 0.0f}};
        size_t at = 0;
        for (const Segment& s : segments) {
            for (int k = 0; k < 2 && s.control >= 0; ++k) buses[k][s.control]->parameter().setTarget(s.to, s.ms);
            const std::vector<float> stretch(x.begin() + std::ptrdiff_t(at), x.begin() + std::ptrdiff_t(at + s.length));
            const std::vector<float> a = dynrig::run(held.env, held.src, held.comp, stretch, s.slices);
            const std::vector<float> b = dynrig::run(pulled.env, pulled.src, pulled.comp, stretch, s.slices);
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ(std::memcmp(&a[i], &b[i], sizeof(float)), 0) << "at " << at + i;
            at += s.length;
        }
        EXPECT_NE(held.comp.threshold.source->producedTick, held.env.tickCount);
    }
}

TEST(BandCompanderTimes, FollowBandAndSettings) {
    wave::Environment env;
    BandCompander comp(&env);
    // Defaults: attack 25, release 35, 10 Hz .. 30 kHz.
    EXPECT_NEAR(comp.fastSmoother.releaseTime.target, 0.035, 1e-6);
    EXPECT_EQ(comp.fastSmoother.attackTime.target, 0.0f);
    EXPECT_NEAR(comp.slowSmoother.attackTime.target, 0.12, 1e-6);
    EXPECT_NEAR(comp.slowSmoother.releaseTime.target, 0.559, 5e-4);
    EXPECT_NEAR(comp.outputSmoother.attackTime.target, 0.0256, 5e-5);
    EXPECT_NEAR(comp.outputSmoother.releaseTime.target, 0.1187, 5e-5);

    // Attack 0 and release past the curve's end, one octave at 1-2 kHz:
    // l = 2.5e-4, e = 2.5, o = 100 / 1414.2, r = 0.
    comp.attack.assign(0.0f);
    comp.release.assign(150.0f);
    comp.lowFrequency.assign(std::log2(1000.0f));
    comp.highFrequency.assign(std::log2(2000.0f));
    const double o = 100.0 / std::sqrt(2000.0 * 1000.0);
    EXPECT_NEAR(comp.fastSmoother.releaseTime.target, o * 0.02 + 0.015, 1e-6);
    EXPECT_NEAR(comp.slowSmoother.attackTime.target, 0.2925, 1e-6);
    EXPECT_NEAR(comp.slowSmoother.releaseTime.target, 2.5 * 1.290372985 + 0.25, 1e-5);
    EXPECT_NEAR(comp.outputSmoother.attackTime.target, 2.5e-4, 1e-8);
    EXPECT_NEAR(comp.outputSmoother.releaseTime.target, (o * 0.25 + 0.45) * 2.5, 1e-5);

    // Band edges are limited to 10 Hz .. 30 kHz.
    comp.lowFrequency.assign(1.0f);
    EXPECT_FLOAT_EQ(comp.lowFrequency.value, 3.321928f);

    EXPECT_FLOAT_EQ(segmentedLinearMap(0.35f), 0.094f);
    EXPECT_FLOAT_EQ(segmentedLinearMap(-0.8f), -0.635f);
    EXPECT_EQ(segmentedLinearMap(3.0f), 1.0f);
}

TEST(BandCompanderState, SkippedBlockStartsFromZero) {
    CompanderRig rig;
    rig.comp.autoThreshold.assign(false);
    rig.comp.threshold.parameter().setTarget(-30.0f, 0.0f);
    rig.hold(-24.0f, 3.0);
    EXPECT_NEAR(rig.comp.currentValue(), -6.0, 1e-4);
    // One slice in which the compander is not pulled.
    rig.env.tick();
    rig.env.advance(256);
    const wave::BasicBlock<float>* b = rig.hold(-24.0f, 256.0 / 48000.0);
    EXPECT_GT(b->data[0], -1.0f);
    EXPECT_LT(b->data[0], 0.0f);
    EXPECT_FALSE(b->constant);
}

TEST(BandCompanderState, AutoThresholdSineAtZeroDbGivesNoChange) {
    CompanderRig rig;
    std::vector<float> x(48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 220.0 * i / 48000.0));
    const auto y = dynrig::run(rig.env, rig.src, rig.comp, x);
    double worst = 0.0;
    for (size_t i = 4800; i < y.size(); ++i) worst = std::max(worst, std::fabs(static_cast<double>(y[i])));
    EXPECT_LT(worst, 1e-3);
    // The same sine 6 dB over a -6 dB threshold is pulled down.
    CompanderRig rig2;
    rig2.comp.threshold.parameter().setTarget(-6.0f, 0.0f);
    const auto z = dynrig::run(rig2.env, rig2.src, rig2.comp, x);
    EXPECT_LT(*std::min_element(z.begin() + 24000, z.end()), -2.0f);
}

// The automatic threshold is the normalizer ahead of the manual law: a
// compander fed the normalized signal (linear) with the manual threshold
// must give the same samples, bit for bit. The quiet stretch gives blocks of
// no change, where the followers may stop stage by stage, and new times
// set inside it must ramp the same way in both.
TEST(BandCompanderState, AutoThresholdEqualsNormalizerBeforeTheManualLaw) {
    std::mt19937 g(3);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(48000 * 3);
    for (size_t i = 0; i < x.size(); ++i) {
        const bool quiet = i >= 24000 && i < 96000;
        x[i] = d(g) * (quiet ? 0.0005f : 0.5f);
    }
    const std::vector<int32_t> slices = {256, 61, 128, 7};

    // The normalizer's output over the same slices, as the compander forms it.
    wave::Environment normEnv;
    normEnv.setSampleRate(48000.0f);
    NormalizerStub normalizer(&normEnv);
    normalizer.outputInDecibels.assign(false);
    std::vector<float> normalized(x.size());
    for (size_t at = 0, s = 0; at < x.size(); ++s) {
        const int32_t n = int32_t(std::min<size_t>(size_t(slices[s % slices.size()]), x.size() - at));
        bool constant = true;
        for (int32_t i = 1; i < n && constant; ++i) constant = std::fabs(x[at + i] - x[at]) <= 1.1920929e-7f;
        normEnv.tick();
        normalizer.process(x.data() + at, normalized.data() + at, n, constant);
        normEnv.advance(n);
        at += size_t(n);
    }

    CompanderRig automatic, manual;
    manual.comp.autoThreshold.assign(false);
    for (CompanderRig* r : {&automatic, &manual}) {
        r->comp.threshold.parameter().setTarget(-6.0f, 0.0f);
        r->comp.ratio.parameter().setTarget(4.0f, 0.0f);
        r->comp.knee.parameter().setTarget(6.0f, 0.0f);
    }
    const size_t split = 60000;
    const auto part = [&](const std::vector<float>& v, size_t from, size_t to) {
        return std::vector<float>(v.begin() + std::ptrdiff_t(from), v.begin() + std::ptrdiff_t(to));
    };
    auto a = dynrig::run(automatic.env, automatic.src, automatic.comp, part(x, 0, split), slices);
    auto m = dynrig::run(manual.env, manual.src, manual.comp, part(normalized, 0, split), slices);
    for (CompanderRig* r : {&automatic, &manual}) {
        r->comp.attack.assign(80.0f);
        r->comp.release.assign(5.0f);
        r->comp.lowFrequency.assign(8.0f);
        r->comp.highFrequency.assign(11.0f);
    }
    const auto a2 = dynrig::run(automatic.env, automatic.src, automatic.comp, part(x, split, x.size()), slices);
    const auto m2 = dynrig::run(manual.env, manual.src, manual.comp, part(normalized, split, x.size()), slices);
    a.insert(a.end(), a2.begin(), a2.end());
    m.insert(m.end(), m2.begin(), m2.end());
    ASSERT_EQ(a.size(), m.size());
    // The signal did move the gain.
    EXPECT_LT(*std::min_element(a.begin(), a.begin() + 24000), -1.0f);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(std::memcmp(&a[i], &m[i], sizeof(float)), 0) << i;
}

// Companders produced together (their followers side by side, two, four or
// eight to a vector) give each band what it gives on its own, bit for bit:
// level and gain followers, automatic and manual thresholds, expansion, quiet
// and constant stretches where followers stop, times that move inside a block,
// odd slices and group sizes that leave octets, quads and a band without a
// partner; with the SSE2, AVX and AVX-512 passes.
void companderTogetherEqualsAlone(const int bandCount) {
    constexpr size_t kLength = 48000 * 2;
    std::mt19937 g(11);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<std::vector<float>> signals(static_cast<size_t>(bandCount), std::vector<float>(kLength));
    for (int b = 0; b < bandCount; ++b)
        for (size_t i = 0; i < kLength; ++i) {
            const bool quiet = b % 3 == 2 && i >= 20000 && i < 60000;
            const float level = 0.05f + 0.15f * float(b) * float((i / 7000) % 3);
            signals[size_t(b)][i] = quiet ? 0.25f : d(g) * level;
        }
    struct Side {
        explicit Side(int bands) {
            env.setSampleRate(48000.0f);
            for (int b = 0; b < bands; ++b) {
                sources.push_back(std::make_unique<dynrig::ArraySource>(&env));
                companders.push_back(std::make_unique<BandCompander>(&env));
                BandCompander& c = *companders.back();
                c.input = sources.back().get();
                c.range.assign(b == 3 ? 12.0f : -18.0f);
                c.autoThreshold.assign(b % 2 == 0);
                c.threshold.parameter().setTarget(-12.0f - float(b), 0.0f);
                c.ratio.parameter().setTarget(2.0f + float(b), 0.0f);
                c.knee.parameter().setTarget(float(b), 0.0f);
                c.attack.assign(10.0f + 5.0f * float(b));
            }
        }
        wave::Environment env;
        std::vector<std::unique_ptr<dynrig::ArraySource>> sources;
        std::vector<std::unique_ptr<BandCompander>> companders;
    } alone(bandCount), together(bandCount);
    for (Side* side : {&alone, &together})
        for (int b = 0; b < bandCount; ++b) side->sources[size_t(b)]->samples = signals[size_t(b)];

    const int32_t slices[] = {256, 61, 128, 7, 255};
    std::vector<BandCompander*> all(size_t(bandCount), nullptr);
    for (int b = 0; b < bandCount; ++b) all[size_t(b)] = together.companders[size_t(b)].get();
    size_t at = 0;
    float deepest = 0.0f;
    for (size_t s = 0; at < kLength; ++s) {
        const int32_t n = int32_t(std::min<size_t>(size_t(slices[s % 5]), kLength - at));
        if (s == 300)
            for (Side* side : {&alone, &together})
                for (int b = 0; b < bandCount; b += 2) {
                    side->companders[size_t(b)]->attack.assign(90.0f);
                    side->companders[size_t(b)]->release.assign(8.0f);
                    side->companders[size_t(b)]->lowFrequency.assign(9.0f);
                }
        alone.env.tick();
        together.env.tick();
        BandCompander::produceTogether(all.data(), bandCount, n);
        for (int b = 0; b < bandCount; ++b) {
            const wave::BasicBlock<float>* a = alone.companders[size_t(b)]->pull(n);
            const wave::BasicBlock<float>* t = together.companders[size_t(b)]->pull(n);
            ASSERT_EQ(a->constant, t->constant) << "band " << b << " at " << at;
            ASSERT_EQ(std::memcmp(a->data, t->data, sizeof(float) * size_t(n)), 0) << "band " << b << " at " << at;
            deepest = std::min(deepest, *std::min_element(a->data, a->data + n));
        }
        alone.env.advance(n);
        together.env.advance(n);
        at += size_t(n);
    }
    // The followers did move.
    EXPECT_LT(deepest, -3.0f);
}

TEST(BandCompanderState, TogetherEqualsEachOnItsOwn) {
    for (const int form : {0, 1, 2}) {
        if (!useVectorForm(form)) continue;
        for (const int bands : {7, 13, 16, 24}) {
            SCOPED_TRACE(testing::Message() << bands << " bands, vector form " << form);
            companderTogetherEqualsAlone(bands);
        }
    }
    useVectorForm(2);
}

// Automatic thresholds side by side: the level pass that divides by the
// envelope as it follows it gives, band by band, what the normalizer's own
// division gives ahead of the manual law: levels under the envelope's floor,
// silence (signed zeros), a NaN and an infinity that stay in the envelope,
// group sizes that leave an octet, quads, pairs and a lone band; with the SSE2,
// AVX and AVX-512 passes.
TEST(BandCompanderState, AutomaticThresholdsTogetherEqualTheNormalizersDivision) {
    constexpr int kBands = 13;
    constexpr size_t kLength = 48000;
    const int32_t slices[] = {256, 61, 7, 255};
    std::mt19937 g(5);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<std::vector<float>> x(kBands, std::vector<float>(kLength));
    for (int b = 0; b < kBands; ++b)
        for (size_t i = 0; i < kLength; ++i) {
            // Bands 0, 4, 8 and 12 stay under the floor of 0.01.
            const float level = b % 4 == 0 ? 0.004f : 0.1f + 0.05f * float(b);
            x[size_t(b)][i] = (b == 7 && i >= 9000 && i < 20000) ? (i % 2 ? -0.0f : 0.0f) : d(g) * level;
        }
    x[5][30001] = std::numeric_limits<float>::quiet_NaN();
    x[6][40000] = std::numeric_limits<float>::infinity();

    // The normalizer's linear output, slice by slice as a compander forms it.
    std::vector<std::vector<float>> normalized(kBands, std::vector<float>(kLength));
    for (int b = 0; b < kBands; ++b) {
        wave::Environment env;
        env.setSampleRate(48000.0f);
        NormalizerStub normalizer(&env);
        normalizer.outputInDecibels.assign(false);
        const std::vector<float>& v = x[size_t(b)];
        for (size_t at = 0, s = 0; at < kLength; ++s) {
            const int32_t n = int32_t(std::min<size_t>(size_t(slices[s % 4]), kLength - at));
            bool constant = true;
            for (int32_t i = 1; i < n && constant; ++i) constant = std::fabs(v[at + i] - v[at]) <= 1.1920929e-7f;
            env.tick();
            normalizer.process(v.data() + at, normalized[size_t(b)].data() + at, n, constant);
            env.advance(n);
            at += size_t(n);
        }
    }

    for (const int form : {0, 1, 2}) {
        if (!useVectorForm(form)) continue;
        SCOPED_TRACE(testing::Message() << "vector form " << form);
        std::vector<std::unique_ptr<CompanderRig>> manual;
        wave::Environment env;
        env.setSampleRate(48000.0f);
        std::vector<std::unique_ptr<dynrig::ArraySource>> sources;
        std::vector<std::unique_ptr<BandCompander>> automatic;
        std::vector<BandCompander*> all;
        for (int b = 0; b < kBands; ++b) {
            manual.push_back(std::make_unique<CompanderRig>());
            manual.back()->comp.autoThreshold.assign(false);
            manual.back()->src.samples = normalized[size_t(b)];
            sources.push_back(std::make_unique<dynrig::ArraySource>(&env));
            sources.back()->samples = x[size_t(b)];
            automatic.push_back(std::make_unique<BandCompander>(&env));
            automatic.back()->input = sources.back().get();
            all.push_back(automatic.back().get());
            for (BandCompander* c : {&manual.back()->comp, automatic.back().get()}) {
                c->threshold.parameter().setTarget(-9.0f - float(b), 0.0f);
                c->ratio.parameter().setTarget(3.0f, 0.0f);
                c->knee.parameter().setTarget(float(b % 3) * 4.0f, 0.0f);
            }
        }
        float deepest = 0.0f;
        for (size_t at = 0, s = 0; at < kLength; ++s) {
            const int32_t n = int32_t(std::min<size_t>(size_t(slices[s % 4]), kLength - at));
            env.tick();
            BandCompander::produceTogether(all.data(), kBands, n);
            for (int b = 0; b < kBands; ++b) {
                CompanderRig& m = *manual[size_t(b)];
                m.env.tick();
                const float* want = m.comp.pull(n)->data;
                const float* got = automatic[size_t(b)]->pull(n)->data;
                ASSERT_EQ(std::memcmp(got, want, sizeof(float) * size_t(n)), 0) << "band " << b << " at " << at;
                deepest = std::min(deepest, *std::min_element(got, got + n));
                m.env.advance(n);
            }
            env.advance(n);
            at += size_t(n);
        }
        EXPECT_LT(deepest, -3.0f);
    }
    useVectorForm(2);
}

} // namespace
