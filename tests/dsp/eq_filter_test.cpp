// Band mappings and the EQ filter nodes on the processing graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>
#include <numbers>

#include "dsp/filters/biquad_kernels.h"
#include "dsp/filters/dynamic_eq_filter.h"
#include "dsp/filters/dynamic_eq_kernels.h"
#include "dsp/filters/eq_filter.h"
#include "dynamics_rig.h"
#include "support/alloc_counter.h"

namespace {

using Shape = AnalogFilterPrototype::Shape;

std::vector<float> sine(int count, double hz, double rate, float amplitude = 0.5f) {
    std::vector<float> v(size_t(count) + 256);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = amplitude * float(std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return v;
}

std::vector<float> noise(int count, unsigned seed) {
    std::vector<float> v(size_t(count) + 256);
    for (float& x : v) {
        seed = seed * 1103515245u + 12345u;
        x = float(int(seed >> 16 & 0x7FFF) - 16384) / 32768.0f;
    }
    return v;
}

// An environment with one input per channel; blocks of up to 256 samples.
class FilterRig {
public:
    explicit FilterRig(float rate, int channels = 1) {
        env.setSampleRate(rate);
        for (int c = 0; c < channels; ++c) inputs.emplace_back(std::make_unique<wave::Input>(&env));
    }
    // Starts a slice: points the inputs at their signals.
    void begin(const std::vector<const float*>& signals, int n) {
        env.tick();
        for (size_t c = 0; c < inputs.size(); ++c) {
            inputs[c]->data = signals[c] + position;
            inputs[c]->remaining = n;
        }
    }
    void end(int n) {
        env.advance(n);
        position += n;
    }

    wave::Environment env;
    std::vector<std::unique_ptr<wave::Input>> inputs;
    int position = 0;
};

void setBand(EQFilter& f, Shape shape, float hz, float gainDb, float q, float slope = 1.0f) {
    f.shape.assign(shape);
    f.slope.assign(slope);
    f.frequency.assign(std::log2(hz));
    f.gain.assign(gainDb);
    f.q.assign(q);
}

// Runs filters over `count` samples of their inputs; returns each filter's output.
std::vector<std::vector<float>> run(FilterRig& rig, std::vector<wave::Producer*> filters,
                                    const std::vector<const float*>& signals, int count, int block = 256) {
    std::vector<std::vector<float>> out(filters.size());
    for (int done = 0; done < count; done += block) {
        const int n = std::min(block, count - done);
        rig.begin(signals, n);
        for (size_t i = 0; i < filters.size(); ++i) {
            const float* d = filters[i]->pull(n)->data;
            out[i].insert(out[i].end(), d, d + n);
        }
        rig.end(n);
    }
    return out;
}

} // namespace

// ---- mappings ----

TEST(BandMapping, SlopeScaleAndOrders) {
    const struct {
        float v, db;
    } slopes[] = {{-2, 0}, {-1, 0}, {0, 6}, {1, 12}, {4, 30}, {4.5f, 33}, {5, 36}, {6.5f, 60}, {9, 100}, {10, 100}};
    for (auto s : slopes) EXPECT_FLOAT_EQ(slopeParameterToDbPerOctave(s.v), s.db) << s.v;
    const struct { float db, v; } back[] = {{0, -1}, {-3, -1}, {12, 1}, {36, 5}, {84, 7.5f}, {100, 9}, {120, 9}};
    for (auto b : back) EXPECT_FLOAT_EQ(slopeToParameterValue(b.db), b.v) << b.db;

    const struct {
        Shape s;
        float v, order;
    } orders[] = {{Shape::LowCut, 8.5f, 12}, {Shape::HighCut, 8.0f, 16},    {Shape::Bell, 0, 2},
                  {Shape::BandPass, -1, 0},  {Shape::LowShelf, 2.0005f, 3}, {Shape::LowShelf, 2.1f, 3.1f},
                  {Shape::Notch, 3, 4},      {Shape::AllPass, -1, 1}};
    for (auto o : orders) EXPECT_FLOAT_EQ(filterOrderForSlope(o.s, o.v), o.order) << o.s << " " << o.v;

    EXPECT_FALSE(slopeAllowedForShape(Shape::Bell, 2, 0));
    EXPECT_TRUE(slopeAllowedForShape(Shape::Bell, 2, EQFilter::kContinuousSlope));
    EXPECT_TRUE(slopeAllowedForShape(Shape::Bell, 3, 0));
    EXPECT_FALSE(slopeAllowedForShape(Shape::Bell, 0, EQFilter::kContinuousSlope));
    EXPECT_TRUE(slopeAllowedForShape(Shape::LowCut, 9, 0));
    EXPECT_FALSE(slopeAllowedForShape(Shape::LowShelf, 9, 0));
    EXPECT_FALSE(slopeAllowedForShape(Shape::FlatTilt, 1, 0));
}

TEST(BandMapping, QAndGainMappings) {
    EXPECT_NEAR(shelfQ(0.025f), 0.125f, 1e-6);
    EXPECT_NEAR(shelfQ(1.0f), 0.70710677f, 1e-6);
    EXPECT_NEAR(shelfQ(40.0f), 4.0f, 1e-5);
    EXPECT_NEAR(qToNormalized(0.025f), 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(decibelsToGain(-6.0206f), 0.5f);
    EXPECT_FLOAT_EQ(gainToDecibels(-2.0f), 6.0206f);
    EXPECT_FLOAT_EQ(gainToDecibels(1e-11f), -180.0f);
    EXPECT_NEAR(qToNormalized(40.0f), 1.0f, 1e-6);
    for (float q : {0.1f, 1.0f, 7.0f}) EXPECT_NEAR(normalizedToQ(qToNormalized(q)) / q, 1.0f, 1e-5);
    // Both branches of the gain-Q interaction meet at 0.486.
    EXPECT_NEAR(gainQInteraction(0.486f, 10.0f), gainQInteraction(0.48601f, 10.0f), 1e-3);
    EXPECT_FLOAT_EQ(gainQInteraction(0.3f, 10.0f), 0.0f);
    // A Bell at 1 kHz, Q 1, slope 1: d = 0.70711 x 2.
    float lo, hi;
    bandEdgeFrequencies(1.0f, 1000.0f, Shape::Bell, lo, hi, 1.0f);
    const double d = 0.5 / 0.70710677 * 2.0, e = std::sqrt(d * d + 1);
    EXPECT_NEAR(hi, (e + d) * 1000, 0.05);
    EXPECT_NEAR(lo, (e - d) * 1000, 0.05);
    // A Flat Tilt of +30 dB three octaves below the pivot is designed at 18.75 dB.
    AnalogFilterPrototype p;
    setupBandPrototype(p, Shape::FlatTilt, 1, 30, 1, 80.0, 640.0f);
    EXPECT_NEAR(20 * std::log10(double(p.gain)), 18.75, 1e-4);
}

// ---- EQFilter on the graph ----

TEST(EQFilterNode, ZeroDbBellPassesTheInputBlockItself) {
    FilterRig rig(48000);
    EQFilter f(&rig.env, 8, EQFilter::kCrossfade | EQFilter::kContinuousSlope);
    f.input = rig.inputs[0].get();
    setBand(f, Shape::Bell, 1000, 0, 1);
    const auto x = noise(2048, 7);
    for (int b = 0; b < 4; ++b) {
        rig.begin({x.data()}, 256);
        wave::BasicBlock<float>* out = f.pull(256);
        EXPECT_EQ(out, rig.inputs[0]->current);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(out->data[i], x[size_t(rig.position + i)]);
        rig.end(256);
    }
    // Within 0.05 dB of 0 the band is mixed in proportionally, not passed.
    f.gain.parameter().setTarget(0.03f, 0.0f);
    rig.begin({x.data()}, 256);
    f.pull(256);
    EXPECT_FLOAT_EQ(f.wetScale, 0.6f);
}

TEST(EQFilterNode, DisablingFadesToDryIn20msThenHandsOnTheInput) {
    FilterRig rig(48000);
    EQFilter f(&rig.env, 8, 0), ref(&rig.env, 8, 0);
    wave::Input refInput(&rig.env);
    f.input = rig.inputs[0].get();
    ref.input = &refInput;
    for (EQFilter* e : {&f, &ref}) setBand(*e, Shape::Bell, 2000, 12, 2);
    const auto x = noise(8192, 3);
    auto step = [&](int n, std::vector<float>& out, std::vector<float>& wet) {
        rig.begin({x.data()}, n);
        refInput.data = x.data() + rig.position;
        const float* a = f.pull(n)->data;
        const float* b = ref.pull(n)->data;
        out.assign(a, a + n);
        wet.assign(b, b + n);
    };
    std::vector<float> out, wet;
    for (int b = 0; b < 4; ++b) {
        step(256, out, wet);
        rig.end(256);
    }
    f.enabled.assign(false);
    // 960 samples at 48 kHz: gain 1 - k / 960 at sample k.
    int k = 0;
    while (k < 960) {
        step(256, out, wet);
        for (int i = 0; i < 256 && k < 960; ++i, ++k) {
            const float dry = x[size_t(rig.position + i)];
            if (std::fabs(wet[size_t(i)] - dry) < 1e-2f) continue;
            const float g = (out[size_t(i)] - dry) / (wet[size_t(i)] - dry);
            ASSERT_NEAR(g, 1.0f - float(k) / 960.0f, 2e-3f) << k;
        }
        if (k == 960) {
            for (int i = 960 % 256; i < 256; ++i) ASSERT_EQ(out[size_t(i)], x[size_t(rig.position + i)]);
        }
        rig.end(256);
    }
    rig.begin({x.data()}, 256);
    EXPECT_EQ(f.pull(256), rig.inputs[0]->current);
    rig.end(256);
    // Enabling again fades back in from the dry signal.
    f.enabled.assign(true);
    rig.begin({x.data()}, 256);
    const float* o = f.pull(256)->data;
    EXPECT_EQ(o[0], x[size_t(rig.position)]);
    rig.end(256);
}

TEST(EQFilterNode, ShapeChangeHoldsFor50msThenCrossfades) {
    const float rate = 48000;
    FilterRig rig(rate);
    EQFilter f(&rig.env, 8, EQFilter::kCrossfade | EQFilter::kContinuousSlope);
    EQFilter oldRef(&rig.env, 8, EQFilter::kCrossfade | EQFilter::kContinuousSlope);
    EQFilter newRef(&rig.env, 8, EQFilter::kCrossfade | EQFilter::kContinuousSlope);
    for (EQFilter* e : {&f, &oldRef, &newRef}) {
        e->input = rig.inputs[0].get();
        setBand(*e, Shape::Bell, 1000, 9, 1);
    }
    newRef.shape.assign(Shape::HighShelf);
    const auto x = sine(48000, 440, rate);
    run(rig, {&f, &oldRef, &newRef}, {x.data()}, 2048);
    f.shape.assign(Shape::HighShelf);
    auto out = run(rig, {&f, &oldRef, &newRef}, {x.data()}, 9600);
    for (int k = 0; k < 2400; ++k) ASSERT_EQ(out[0][size_t(k)], out[1][size_t(k)]) << k;
    for (int k = 2400; k < 4800; ++k) {
        const float lo = std::min(out[1][size_t(k)], out[2][size_t(k)]) - 1e-3f;
        const float hi = std::max(out[1][size_t(k)], out[2][size_t(k)]) + 1e-3f;
        ASSERT_GE(out[0][size_t(k)], lo) << k;
        ASSERT_LE(out[0][size_t(k)], hi) << k;
    }
    for (int k = 4800; k < 9600; ++k) ASSERT_NEAR(out[0][size_t(k)], out[2][size_t(k)], 1e-4f) << k;
}

TEST(EQFilterNode, SlowFrequencySweepRedesignsAtMostEvery32Samples) {
    FilterRig rig(48000);
    EQFilter f(&rig.env, 8, EQFilter::kCrossfade | EQFilter::kContinuousSlope);
    f.input = rig.inputs[0].get();
    setBand(f, Shape::Bell, 1000, 6, 1, 3);
    const auto x = noise(48000, 5);
    run(rig, {&f}, {x.data()}, 1024);
    const uint32_t before = f.designCount;
    // Half an octave in 150 ms: far below 0.1 octave per 4 samples.
    f.frequency.parameter().setTarget(std::log2(1000.0f) + 0.5f, 150.0f);
    const int samples = 7200;
    run(rig, {&f}, {x.data()}, samples + 256);
    const uint32_t designs = f.designCount - before;
    EXPECT_LE(designs, uint32_t(samples / 32 + 1));
    EXPECT_GE(designs, uint32_t(samples / 32 - 1));
    EXPECT_NEAR(f.designedFrequency, std::log2(1000.0f) + 0.5f, 1e-5f);
}

// Hands on its input's values as a block that is not marked constant.
class EqfVaryingCopy : public wave::Filter {
public:
    using wave::Filter::Filter;
    void filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t) override {
        std::memcpy(out->data, in->data, sizeof(float) * size_t(n));
        out->constant = false;
    }
};

TEST(EQFilterNode, AConstantFrequencyRedesignsWhereEqualVaryingValuesWould) {
    // b reads the same frequency values as a, marked varying: a filter that
    // treats a constant frequency apart must design at the same samples.
    FilterRig rig(48000);
    EQFilter a(&rig.env, 8, EQFilter::kCrossfade | EQFilter::kContinuousSlope);
    EQFilter b(&rig.env, 8, EQFilter::kCrossfade | EQFilter::kContinuousSlope);
    EqfVaryingCopy copy(&rig.env);
    copy.input = &b.frequency.own;
    b.frequency.source = &copy;
    for (EQFilter* f : {&a, &b}) {
        f->input = rig.inputs[0].get();
        setBand(*f, Shape::Bell, 1000, 6, 1);
    }
    const auto x = noise(48000, 11);
    // a's designs over the samples, after checking b's match them.
    const auto expectSame = [&](int samples, int block) -> uint32_t {
        const uint32_t designsA = a.designCount, designsB = b.designCount;
        const auto out = run(rig, {&a, &b}, {x.data()}, samples, block);
        const auto differ = std::mismatch(out[0].begin(), out[0].end(), out[1].begin());
        EXPECT_TRUE(differ.first == out[0].end()) << "first difference at " << (differ.first - out[0].begin());
        EXPECT_EQ(a.designCount - designsA, b.designCount - designsB);
        return a.designCount - designsA;
    };
    expectSame(1024, 256);
    struct Step {
        float gainDb, gainMs, log2Hz, hzMs;
        int block;
    } steps[] = {
        {12.0f, 40.0f, std::log2(1000.0f), 0.0f, 256}, // a gain ramp: a design every 32 samples
        {-3.0f, 0.0f, std::log2(1000.0f), 0.0f, 100},  // a jump, in blocks off the 32-sample grid
        {-3.0f, 0.0f, std::log2(3000.0f), 0.0f, 100},  // a frequency jump
        {9.0f, 30.0f, std::log2(200.0f), 0.0f, 36},    // both at once
    };
    for (const Step& st : steps) {
        for (EQFilter* f : {&a, &b}) {
            f->gain.parameter().setTarget(st.gainDb, st.gainMs);
            f->frequency.parameter().setTarget(st.log2Hz, st.hzMs);
        }
        EXPECT_GE(expectSame(2400, st.block), 1u) << st.gainDb;
    }
    // A gain ramp of 40 ms (1920 samples) redesigns every 32 samples: at
    // 32, 64 ... 1920 (its first value is the gain already designed).
    for (EQFilter* f : {&a, &b}) f->gain.parameter().setTarget(0.0f, 40.0f);
    EXPECT_EQ(expectSame(2048, 256), 1920u / 32u);
}

TEST(EQFilterNode, AKeptFilterRedesignsAsAFreshOneWhateverChanged) {
    // Frequency and Q stay put while the rate, the calculation and the shape
    // move under a kept filter: each design must be the one a fresh filter
    // makes of the same settings, whatever the kept one worked out before.
    using Calc = EQFilter::CoefficientCalculation;
    const auto settle = [](EQFilter& f, Calc calc, Shape shape, float gainDb) {
        f.coefficientCalculation.assign(calc);
        f.shape.assign(shape);
        f.frequency.parameter().setTarget(std::log2(7000.0f), 0.0f);
        f.q.parameter().setTarget(2.0f, 0.0f);
        f.gain.parameter().setTarget(gainDb, 0.0f);
    };
    const auto x = noise(256 * 8, 3); // the kept filter's rig moves on by a block per step
    FilterRig keptRig(48000);
    EQFilter kept(&keptRig.env, 8, EQFilter::kCrossfade | EQFilter::kContinuousSlope);
    kept.input = keptRig.inputs[0].get();
    struct Step {
        float rate;
        Calc calc;
        Shape shape;
        float gainDb; // every step moves the gain, so that every step designs
    } steps[] = {
        {48000, EQFilter::AnalogMatched, Shape::Bell, 6},
        {48000, EQFilter::AnalogMatched, Shape::Bell, 7.5f},      // a gain move alone
        {48000, EQFilter::BilinearCorrected, Shape::Bell, 3},     // Q corrected for the band
        {48000, EQFilter::BilinearCorrected, Shape::LowShelf, 4}, // not a band shape: Q as set
        {48000, EQFilter::BilinearCorrected, Shape::Bell, 5},
        {96000, EQFilter::BilinearCorrected, Shape::Bell, 6}, // the rate
        {44100, EQFilter::Bilinear, Shape::Bell, -4},
    };
    for (const Step& st : steps) {
        if (keptRig.env.sampleRate != st.rate) keptRig.env.setSampleRate(st.rate);
        settle(kept, st.calc, st.shape, st.gainDb);
        run(keptRig, {&kept}, {x.data()}, 256);
        FilterRig freshRig(st.rate);
        EQFilter fresh(&freshRig.env, 8, EQFilter::kCrossfade | EQFilter::kContinuousSlope);
        fresh.input = freshRig.inputs[0].get();
        settle(fresh, st.calc, st.shape, st.gainDb);
        run(freshRig, {&fresh}, {x.data()}, 256);
        ASSERT_EQ(kept.sectionCount, fresh.sectionCount) << st.rate << " " << st.calc << " " << st.shape;
        for (int k = 0; k < kept.sectionCount * biquad::valuesPerSection; ++k)
            EXPECT_EQ(kept.coefficients[k], fresh.coefficients[k])
                << st.rate << " " << st.calc << " " << st.shape << " " << k;
    }
}

TEST(EQFilterNode, BandwidthCorrectionWidensBandShapesOnly) {
    // Bilinear designs narrow a band towards Nyquist; mode 2 lowers Q by
    // (w/2) / tan(w/2) for shapes 7 to 10, which moves the digital bandwidth
    // back towards the analog one and leaves other shapes alone.
    const float rate = 44100;
    auto designed = [&](Shape shape, float hz, EQFilter::CoefficientCalculation mode, double* set) {
        FilterRig rig(rate);
        EQFilter f(&rig.env, 8, 0);
        f.input = rig.inputs[0].get();
        f.coefficientCalculation.assign(mode);
        setBand(f, shape, hz, 12, 2);
        const auto x = noise(256, 1);
        run(rig, {&f}, {x.data()}, 256);
        for (int k = 0; k < 5; ++k) set[k] = f.coefficients[k];
    };
    // Octaves between the two points where the bell is at half its dB gain.
    auto octaves = [](const std::function<double(double)>& db, double w0) {
        double lo = w0, hi = w0;
        while (db(lo) > 6.0) lo *= 0.9999;
        while (db(hi) > 6.0) hi *= 1.0001;
        return std::log2(hi / lo);
    };
    auto digitalDb = [](const double* set) {
        return [set](double w) { return 10 * std::log10(std::norm(coefficientSetResponse(set, 1, w))); };
    };
    const double w0 = 2 * std::numbers::pi * 10000 / rate;
    AnalogFilterPrototype analogBell;
    setupBandPrototype(Shape::Bell, 1, 12, 2, w0, analogBell, 1.0f);
    const double analogOctaves = octaves([&](double w) { return 10 * std::log10(analogBell.power(w)); }, w0);
    double plain[5], corrected[5];
    designed(Shape::Bell, 10000, EQFilter::Bilinear, plain);
    designed(Shape::Bell, 10000, EQFilter::BilinearCorrected, corrected);
    const double plainOctaves = octaves(digitalDb(plain), w0);
    const double correctedOctaves = octaves(digitalDb(corrected), w0);
    EXPECT_LT(plainOctaves, correctedOctaves - 0.1);
    EXPECT_LT(correctedOctaves, analogOctaves);
    for (Shape s : {Shape::LowShelf, Shape::HighCut}) {
        designed(s, 10000, EQFilter::Bilinear, plain);
        designed(s, 10000, EQFilter::BilinearCorrected, corrected);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(plain[k], corrected[k]) << s << " " << k;
    }
}

TEST(EQFilterNode, FormSwitchOnASteadySignalShowsNoStep) {
    FilterRig rig(48000);
    EQFilter f(&rig.env, 8, 0), ref(&rig.env, 8, 0);
    for (EQFilter* e : {&f, &ref}) {
        e->input = rig.inputs[0].get();
        setBand(*e, Shape::Bell, 700, 8, 2, 3);
    }
    const auto x = sine(48000, 300, 48000);
    run(rig, {&f, &ref}, {x.data()}, 4096);
    f.modulatedGain.assign(true);
    EXPECT_EQ(f.cascade.form, biquad::stateVariableForm);
    auto a = run(rig, {&f, &ref}, {x.data()}, 2048, 100);
    f.modulatedGain.assign(false);
    EXPECT_EQ(f.cascade.form, biquad::directForm);
    auto b = run(rig, {&f, &ref}, {x.data()}, 2048, 100);
    for (auto* o : {&a, &b})
        for (size_t k = 0; k < (*o)[0].size(); ++k) ASSERT_NEAR((*o)[0][k], (*o)[1][k], 2e-5f) << k;
}

TEST(EQFilterNode, ModulatedGainFollowsItsRampSampleBySample) {
    // The per-sample path interpolates between designs 1 dB apart; a filter
    // redesigning every 32 samples on the same ramp must sound the same.
    FilterRig rig(48000);
    EQFilter mod(&rig.env, 8, EQFilter::kRunPerSample), plain(&rig.env, 8, 0);
    for (EQFilter* e : {&mod, &plain}) {
        e->input = rig.inputs[0].get();
        setBand(*e, Shape::Bell, 2000, 0.5f, 1.5f, 3);
    }
    mod.modulatedGain.assign(true);
    const auto x = sine(48000, 2000, 48000);
    run(rig, {&mod, &plain}, {x.data()}, 2048);
    for (EQFilter* e : {&mod, &plain}) e->gain.parameter().setTarget(12.0f, 50.0f);
    const uint32_t before = mod.designCount;
    auto out = run(rig, {&mod, &plain}, {x.data()}, 4096);
    float worst = 0.0f;
    for (size_t k = 0; k < out[0].size(); ++k) worst = std::max(worst, std::fabs(out[0][k] - out[1][k]));
    // The plain filter lags by up to one 32-sample step of the ramp (12 dB over
    // 2400 samples), which bounds the difference at the 0.5 x 10^(12/20) peak.
    const double step = 12.0 * 32.0 / 2400.0;
    EXPECT_LT(worst, 0.5 * std::pow(10.0, 12.0 / 20.0) * (std::pow(10.0, step / 20.0) - 1.0));
    // Two designs per dB of bracket at most, not one per sample.
    EXPECT_LE(mod.designCount - before, 2u * 12u + 4u);
    EXPECT_NEAR(out[0].back(), out[1].back(), 1e-4f);
}

TEST(EQFilterNode, LinkedPairsGiveTheSameSamplesAsSeparateFilters) {
    // Link mode 2 (own coefficients), with a gain ramp so that runs vary per call.
    for (int mode : {1, 2}) {
        FilterRig rig(44100, 2);
        EQFilter l(&rig.env, 8, 0), r(&rig.env, 8, 0), l2(&rig.env, 8, 0), r2(&rig.env, 8, 0);
        wave::Input li(&rig.env), ri(&rig.env);
        l.input = rig.inputs[0].get();
        r.input = rig.inputs[1].get();
        l2.input = &li;
        r2.input = &ri;
        for (EQFilter* e : {&l, &l2}) setBand(*e, Shape::Bell, 1500, 7, 0.7f, 5);
        for (EQFilter* e : {&r, &r2}) setBand(*e, Shape::Bell, 1500, mode == 2 ? -11.0f : 7.0f, 0.7f, 5);
        if (mode == 2)
            l.linkTo(&r, 2);
        else {
            l.partner = &r;
            r.partner = &l;
        }
        const auto xl = noise(20000, 11), xr = noise(20000, 12);
        std::vector<float> ol, or_, ol2, or2;
        for (int pos = 0; pos < 16384; pos += 256) {
            if (pos == 4096)
                for (EQFilter* e : {&l, &l2, &r, &r2})
                    e->gain.assign(mode == 2 && (e == &r || e == &r2) ? 3.0f : -4.0f);
            rig.begin({xl.data(), xr.data()}, 256);
            li.data = xl.data() + pos;
            ri.data = xr.data() + pos;
            const float* a = l.pull(256)->data;
            const float* b = r.pull(256)->data;
            const float* c = l2.pull(256)->data;
            const float* d = r2.pull(256)->data;
            ol.insert(ol.end(), a, a + 256);
            or_.insert(or_.end(), b, b + 256);
            ol2.insert(ol2.end(), c, c + 256);
            or2.insert(or2.end(), d, d + 256);
            rig.end(256);
        }
        EXPECT_EQ(l.cascade.linkMode, mode);
        for (size_t k = 0; k < ol.size(); ++k) {
            ASSERT_EQ(ol[k], ol2[k]) << "mode " << mode << " sample " << k;
            ASSERT_EQ(or_[k], or2[k]) << "mode " << mode << " sample " << k;
        }
    }
}

// A linked pair at 0 dB passes both inputs on; once it filters again the
// second channel must hand on its filtered samples, not its input.
TEST(EQFilterNode, LinkedPairLeavingZeroDbFiltersBothChannels) {
    for (int mode : {1, 2}) {
        FilterRig rig(48000, 2);
        EQFilter l(&rig.env, 8, 0), r(&rig.env, 8, 0), own(&rig.env, 8, 0);
        l.input = rig.inputs[0].get();
        r.input = rig.inputs[1].get();
        own.input = rig.inputs[1].get();
        for (EQFilter* e : {&l, &r, &own}) setBand(*e, Shape::Bell, 800, 0, 1);
        if (mode == 2)
            l.linkTo(&r, 2);
        else {
            l.partner = &r;
            r.partner = &l;
        }
        const auto xl = noise(20000, 13), xr = noise(20000, 14);
        run(rig, {&l, &r, &own}, {xl.data(), xr.data()}, 2048);
        for (EQFilter* e : {&l, &r, &own}) e->gain.assign(6.0f);
        const auto out = run(rig, {&l, &r, &own}, {xl.data(), xr.data()}, 8192);
        EXPECT_EQ(l.cascade.linkMode, mode);
        for (size_t k = 0; k < out[1].size(); ++k)
            ASSERT_EQ(out[1][k], out[2][k]) << "mode " << mode << " sample " << k;
    }
}

TEST(EQFilterNode, FilterSharingSchedulesMatchesAnOwnFilter) {
    FilterRig rig(48000, 2);
    EQFilter first(&rig.env, 8, EQFilter::kCrossfade | EQFilter::kContinuousSlope);
    EQFilter second(first);
    EQFilter own(&rig.env, 8, EQFilter::kCrossfade | EQFilter::kContinuousSlope);
    first.input = rig.inputs[0].get();
    second.input = rig.inputs[1].get();
    own.input = rig.inputs[1].get();
    for (EQFilter* e : {&first, &second, &own}) setBand(*e, Shape::LowShelf, 200, -7, 2, 2.5f);
    const auto a = noise(10000, 21), b = noise(10000, 22);
    run(rig, {&first, &second, &own}, {a.data(), b.data()}, 1024);
    for (EQFilter* e : {&first, &second, &own}) e->gain.assign(4.0f);
    auto out = run(rig, {&first, &second, &own}, {a.data(), b.data()}, 8192);
    for (size_t k = 0; k < out[1].size(); ++k) ASSERT_EQ(out[1][k], out[2][k]) << k;
}

TEST(EQFilterNode, ProcessingAndRedesignNeverAllocate) {
    FilterRig rig(48000, 2);
    EQFilter l(&rig.env, 8, EQFilter::kCrossfade | EQFilter::kContinuousSlope | EQFilter::kRunPerSample);
    EQFilter r(&rig.env, 8, 0);
    l.input = rig.inputs[0].get();
    r.input = rig.inputs[1].get();
    setBand(l, Shape::Bell, 1000, 6, 1, 3);
    setBand(r, Shape::LowShelf, 300, -4, 1, 2);
    r.modulatedGain.assign(true);
    const auto x = noise(40000, 9);
    run(rig, {&l, &r}, {x.data(), x.data()}, 512);
    const std::vector<const float*> signals = {x.data(), x.data()};
    testsupport::AllocationScope scope;
    l.linkTo(&r, 2);
    for (int pos = 0; pos < 32768; pos += 256) {
        switch (pos) {
            case 1024:
                l.frequency.assign(12.0f);
                r.gain.assign(9.0f);
                break;
            case 4096:
                l.shape.assign(Shape::HighCut);
                break;
            case 8192:
                l.slope.assign(9.0f);
                r.modulatedGain.assign(false);
                break;
            case 12288:
                l.enabled.assign(false);
                break;
            case 16384:
                l.enabled.assign(true);
                l.coefficientCalculation.assign(EQFilter::Bilinear);
                break;
            case 20480:
                l.unlink();
                l.shape.assign(Shape::Notch);
                break;
            default:
                break;
        }
        rig.begin(signals, 256);
        l.pull(256);
        r.pull(256);
        rig.end(256);
    }
    EXPECT_EQ(scope.count(), 0u);
}

// ---- dynamic band ----

namespace {
void setDynamicBand(DynamicEQFilter& d, float gain, float range, float scale) {
    d.shape.assign(Shape::Bell);
    d.frequency.assign(std::log2(1000.0f));
    d.q.assign(1.0f);
    d.gain.assign(gain);
    d.range.assign(range);
    d.gainScale.assign(scale);
    d.dynamic.assign(true);
}
} // namespace

TEST(DynamicEQFilterNode, BlendWeightFollowsLinearGain) {
    FilterRig rig(48000);
    DynamicEQFilter d(&rig.env);
    d.setInput(rig.inputs[0].get());
    FloatParameterSource control(&rig.env, 25.0f);
    control.parameter.setRange(-60.0f, 60.0f);
    d.gainControl = &control;
    setDynamicBand(d, 20, 20, 1);
    d.updateGainRange();
    ASSERT_TRUE(d.blending);
    const auto x = sine(48000, 1000, 48000);
    run(rig, {&d}, {x.data()}, 12000);
    rig.begin({x.data()}, 256);
    const float* out = d.pull(256)->data;
    const float* st = d.subFilters[0]->current->data;
    const float* end = d.subFilters[1]->current->data;
    // w = (10^(25/20) - 10) / (10^(30/20) - 10)
    const double expect = (std::pow(10.0, 1.25) - 10.0) / (std::pow(10.0, 1.5) - 10.0);
    int checked = 0;
    for (int i = 0; i < 256; ++i) {
        if (std::fabs(end[i] - st[i]) < 0.5f) continue;
        EXPECT_NEAR((out[i] - st[i]) / (end[i] - st[i]), expect, 2e-5) << i;
        ++checked;
    }
    EXPECT_GT(checked, 50);
    EXPECT_NEAR(expect, 0.3599, 1e-4);
}

TEST(DynamicEQFilterNode, GainScaleZeroMakesTheBandFlat) {
    FilterRig rig(48000);
    DynamicEQFilter d(&rig.env);
    d.setInput(rig.inputs[0].get());
    FloatParameterSource control(&rig.env, 12.0f);
    d.gainControl = &control;
    setDynamicBand(d, 12, 6, 0);
    d.updateGainRange();
    EXPECT_FALSE(d.blending);
    const auto x = noise(24000, 4);
    run(rig, {&d}, {x.data()}, 12000);
    rig.begin({x.data()}, 256);
    const float* out = d.pull(256)->data;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(out[i], x[size_t(rig.position + i)]);
    // Range 0 on a dynamic band follows the control signal through sub-filter 0.
    d.gainScale.assign(1.0f);
    d.range.assign(0.0f);
    EXPECT_FALSE(d.blending);
    EXPECT_EQ(d.subFilters[0]->gain.source, &control);
}

// A control in dB becomes the library's exponential of the clamped argument,
// bit for bit: values past the clamp, infinities, NaN and signed zeros, in
// slices whose last few samples fall outside whole groups of four.
TEST(DynamicEQFilterNode, GainFactorsAreTheLibrarysExponential) {
    FilterRig rig(48000);
    dynrig::ArraySource control(&rig.env);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    control.samples = {0.0f, -0.0f, 6.0f, -30.0f, 767.6f, 767.7f, -767.7f, 1000.0f, -1000.0f, inf, -inf, nan, 1e-30f};
    std::mt19937 g(3);
    std::uniform_real_distribution<float> d(-40.0f, 40.0f);
    for (int i = 0; i < 500; ++i) control.samples.push_back(d(g));
    GainFactors factors(&rig.env);
    factors.input = &control;
    const auto expected = [](float v) { return std::exp(std::min(std::max(0.115129255f * v, -88.37626f), 88.37626f)); };
    size_t at = 0;
    for (int32_t s = 0; at < control.samples.size(); ++s) {
        const int32_t n = int32_t(std::min<size_t>(s % 2 ? 7 : 256, control.samples.size() - at));
        rig.env.tick();
        const float* y = factors.pull(n)->data;
        for (int32_t i = 0; i < n; ++i) {
            const float e = expected(control.samples[at + size_t(i)]);
            ASSERT_EQ(std::memcmp(&y[i], &e, sizeof(float)), 0) << control.samples[at + size_t(i)];
        }
        rig.env.advance(n);
        at += size_t(n);
    }
}

// The same over a dense sweep of controls from -800 to +800 dB (past the
// clamp at both ends), with AVX-512, AVX and neither: results that lie close
// to halfway between two floats are where a factor of our own could round
// the other way.
TEST(DynamicEQFilterNode, GainFactorsAreTheLibrarysExponentialOnADenseSweep) {
    const auto expected = [](float v) { return std::exp(std::min(std::max(0.115129255f * v, -88.37626f), 88.37626f)); };
    constexpr int kPoints = 600001;
    std::vector<float> sweep(kPoints);
    for (int i = 0; i < kPoints; ++i) sweep[size_t(i)] = float(-800.0 + 1600.0 * i / (kPoints - 1));
    for (const int width : {512, 256, 0}) {
        biquad::allowAvx512(width == 512);
        biquad::allowAvx(width > 0);
        FilterRig rig(48000);
        dynrig::ArraySource control(&rig.env);
        control.samples = sweep;
        GainFactors factors(&rig.env);
        factors.input = &control;
        size_t at = 0, wrong = 0;
        for (int32_t s = 0; at < sweep.size(); ++s) {
            const int32_t n = int32_t(std::min<size_t>(s % 3 ? 256 : 13, sweep.size() - at));
            rig.env.tick();
            const float* y = factors.pull(n)->data;
            for (int32_t i = 0; i < n; ++i) {
                const float e = expected(sweep[at + size_t(i)]);
                if (std::memcmp(&y[i], &e, sizeof(float)) != 0 && wrong++ < 5)
                    ADD_FAILURE() << "width " << width << " at " << sweep[at + size_t(i)];
            }
            rig.env.advance(n);
            at += size_t(n);
        }
        EXPECT_EQ(wrong, 0u) << "width " << width;
    }
    biquad::allowAvx512(true);
    biquad::allowAvx(true);
}

// The AVX-512 kernel on calls longer than a node's block, whose lanes near a
// tie are redone run by run: every whole group is the library's, in calls of
// every length up to 1000, with controls whose own factor rounds the other
// way placed in each run of 256 samples and each quarter of one.
TEST(DynamicEQFilterNode, GainFactorKernelRedoesTiesInLongCalls) {
    if (!biquad::avx512Available()) GTEST_SKIP() << "no AVX-512";
    constexpr int32_t kLength = 1000;
    std::vector<float> db(kLength), out(kLength);
    for (int32_t i = 0; i < kLength; ++i) db[size_t(i)] = float(-20.0 + 0.0371 * i);
    const std::pair<int32_t, float> ties[] = {{3, -0x1.dfecbap+4f},   {77, -0x1.d4abe8p+4f},  {150, -0x1.c90102p+4f},
                                              {230, -0x1.bdc85p+4f},  {300, -0x1.b29272p+4f}, {460, -0x1.a75d2p+4f},
                                              {600, -0x1.9bfcc6p+4f}, {720, -0x1.90c5c8p+4f}, {800, -0x1.858578p+4f},
                                              {990, -0x1.7a4cccp+4f}};
    for (const auto& [at, value] : ties) db[size_t(at)] = value;
    for (int32_t n = 1; n <= kLength; n += n < 300 ? 1 : 37) {
        std::fill(out.begin(), out.end(), -1.0f);
        const int32_t done = dynamiceq::decibelFactorsAvx512(db.data(), out.data(), n);
        ASSERT_EQ(done, n & ~7);
        for (int32_t i = 0; i < n; ++i) {
            const float e = i < done ? dynamiceq::decibelFactor(db[size_t(i)]) : -1.0f;
            ASSERT_EQ(std::bit_cast<uint32_t>(out[size_t(i)]), std::bit_cast<uint32_t>(e)) << n << " at " << i;
        }
    }
}

// A blending band (gain +6 dB, or 0 dB for a positive range) on a control
// that swings past both ends of its range in a sine, with a NaN every
// nanEvery samples.
struct SteadyBlendBand {
    SteadyBlendBand(float range, int length, int nanEvery, double period) {
        for (int i = 0; i < length; ++i)
            control.samples.push_back(i % nanEvery == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                        : float(-4.0 + 20.0 * std::sin(i / period)));
        d.setInput(rig.inputs[0].get());
        d.gainControl = &control;
        setDynamicBand(d, range > 0.0f ? 0.0f : 6.0f, range, 1);
        d.updateGainRange();
    }
    FilterRig rig{48000};
    dynrig::ArraySource control{&rig.env};
    DynamicEQFilter d{&rig.env};
};

// The blend of steady gains gives the same bits eight samples at a time
// (AVX) as four at a time: weights inside the range, clamped at both ends and
// NaN, and a range so small that the factors' ends coincide (flat), in slices
// that leave tails to the narrower loops.
TEST(DynamicEQFilterNode, SteadyBlendGivesTheSameBitsWithAvx) {
    if (!biquad::avxAvailable()) GTEST_SKIP() << "no AVX";
    const float ranges[] = {-12.0f, 1e-6f};
    for (const float range : ranges) {
        std::vector<float> outs[2];
        for (const bool avx : {false, true}) {
            biquad::allowAvx(avx);
            SteadyBlendBand b(range, 6000, 331, 300.0);
            ASSERT_TRUE(b.d.blending) << range;
            const auto x = noise(6000, 12);
            outs[avx] = run(b.rig, {&b.d}, {x.data()}, 6000, 61)[0];
        }
        biquad::allowAvx(true);
        ASSERT_EQ(outs[0].size(), outs[1].size());
        for (size_t i = 0; i < outs[0].size(); ++i)
            ASSERT_EQ(std::memcmp(&outs[0][i], &outs[1][i], sizeof(float)), 0) << "range " << range << " at " << i;
    }
}

// The weights a steady blend hands to a run of bands come out of the eight-
// sample (AVX) loop as out of the four-sample one: inside the range, clamped
// at both ends, NaN, and flat ends, in slices with tails.
TEST(DynamicEQFilterNode, SteadyWeightsGiveTheSameBitsWithAvx) {
    if (!biquad::avxAvailable()) GTEST_SKIP() << "no AVX";
    for (const float range : {-12.0f, 1e-6f}) {
        std::vector<float> weights[2];
        for (const bool avx : {false, true}) {
            biquad::allowAvx(avx);
            SteadyBlendBand b(range, 3000, 97, 150.0);
            for (int32_t at = 0; at < 3000; at += 61) {
                const int32_t n = std::min(61, 3000 - at);
                b.rig.env.tick();
                const float* w = b.d.steadyWeights(n);
                ASSERT_NE(w, nullptr);
                weights[avx].insert(weights[avx].end(), w, w + n);
                b.rig.env.advance(n);
            }
        }
        biquad::allowAvx(true);
        // Both ends of the range were reached.
        if (range < 0.0f) {
            EXPECT_GT(std::count(weights[0].begin(), weights[0].end(), 0.0f), 0);
            EXPECT_GT(std::count(weights[0].begin(), weights[0].end(), 1.0f), 0);
        }
        ASSERT_EQ(weights[0].size(), weights[1].size());
        for (size_t i = 0; i < weights[0].size(); ++i)
            ASSERT_EQ(std::memcmp(&weights[0][i], &weights[1][i], sizeof(float)), 0)
                << "range " << range << " at " << i;
    }
}

// Channels of one band read their gain factors from one shared node: the
// blend must come out as when each band forms the factors itself, including
// controls beyond the blend's ends and beyond the exponential's clamp.
TEST(DynamicEQFilterNode, SharedGainFactorsBlendAsOwnOnes) {
    FilterRig rig(48000);
    dynrig::ArraySource control(&rig.env);
    for (int i = 0; i < 4096; ++i)
        control.samples.push_back(i % 997 == 0 ? 1000.0f : float(18.0 * std::sin(2 * std::numbers::pi * i / 1500.0)));
    GainFactors factors(&rig.env);
    factors.input = &control;
    DynamicEQFilter own(&rig.env), shared(&rig.env);
    for (DynamicEQFilter* d : {&own, &shared}) {
        d->setInput(rig.inputs[0].get());
        d->gainControl = &control;
        setDynamicBand(*d, 6, -12, 1);
        d->updateGainRange();
        ASSERT_TRUE(d->blending);
    }
    shared.gainFactors = &factors;
    const auto x = noise(4096, 9);
    const auto out = run(rig, {&own, &shared}, {x.data()}, 4096, 100);
    ASSERT_EQ(out[0].size(), out[1].size());
    EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(float)), 0);
}

// A band handed another band of the same tick takes that band's weights
// only where they are its own (the same control, the same ends): not with
// other ends, another control, or from a band that formed none this tick.
// Each case's weights must be the bits of a band that forms them alone.
TEST(DynamicEQFilterNode, WeightsTakenFromAnotherBandAreOnlyItsOwn) {
    struct Case {
        float gain, range;
        bool otherControl, likeEveryOtherTick;
        int sharedOfTwo; // ticks of every two whose weights are the other band's
    };
    const Case cases[] = {
        {6, -12, false, false, 2}, {6, -6, false, false, 0}, {3, -12, false, false, 0},
        {6, -12, true, false, 0},  {6, -12, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gain << " " << c.range << " " << c.otherControl << " "
                                        << c.likeEveryOtherTick);
        FilterRig rig(48000);
        dynrig::ArraySource first(&rig.env), second(&rig.env);
        dynrig::ArraySource* controls[2] = {&first, &second};
        for (int i = 0; i < 2048; ++i)
            for (int k = 0; k < 2; ++k)
                controls[k]->samples.push_back(float(-3.0 + 16.0 * std::sin(i / (90.0 + 40 * k))));
        DynamicEQFilter like(&rig.env), band(&rig.env), alone(&rig.env);
        const auto set = [&](DynamicEQFilter& d, float gain, float range, wave::Producer* control) {
            d.setInput(rig.inputs[0].get());
            d.gainControl = control;
            setDynamicBand(d, gain, range, 1);
            d.updateGainRange();
            ASSERT_TRUE(d.blending);
        };
        set(like, 6, -12, controls[0]);
        set(band, c.gain, c.range, controls[c.otherControl ? 1 : 0]);
        set(alone, c.gain, c.range, controls[c.otherControl ? 1 : 0]);
        int shared = 0, ticks = 0;
        for (int32_t at = 0; at < 2048; at += 64, ++ticks) {
            rig.env.tick();
            const float* w0 = c.likeEveryOtherTick && ticks % 2 ? nullptr : like.steadyWeights(64);
            const float* w = band.steadyWeights(64, &like);
            const float* expected = alone.steadyWeights(64);
            ASSERT_TRUE(w && expected);
            ASSERT_EQ(std::memcmp(w, expected, 64 * sizeof(float)), 0) << "at " << at;
            shared += w == w0;
            rig.env.advance(64);
        }
        EXPECT_EQ(shared, ticks / 2 * c.sharedOfTwo);
    }
}

namespace {

// Sixteen lanes of side-chain sections for an octet kernel and its reference:
// coefficients for the first filledLanes, two equal copies of the states,
// inputs (lanes sharedA and sharedB read lane 0's, as spare lanes do) and two
// copies of the outputs.
struct OctetLanes {
    static constexpr int kLanes = 16;
    int sections;
    std::vector<double> sets, states[2];
    std::vector<std::vector<float>> inputs, outs[2];
    const double* c[kLanes];
    double* st[2][kLanes];
    const float* in[2][kLanes];
    float* out[2][kLanes];

    OctetLanes(std::mt19937& g, int sectionsPerLane, int filledLanes, int32_t length, bool inPlace, int sharedA,
               int sharedB)
        : sections(sectionsPerLane) {
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        sets.assign(size_t(5 * sections * kLanes), 0.0);
        for (size_t k = 0; k < size_t(5 * sections * filledLanes); k += 5) {
            double* s = &sets[k];
            s[0] = u(g), s[1] = u(g), s[2] = u(g), s[3] = 0.9 * u(g), s[4] = 0.4 + 0.4 * u(g);
        }
        states[0].resize(size_t(4 * sections * kLanes));
        for (double& v : states[0]) v = u(g);
        states[1] = states[0];
        inputs.assign(kLanes, std::vector<float>(size_t(length)));
        for (auto& x : inputs)
            for (float& v : x) v = float(u(g));
        for (auto& o : outs) o = inputs;
        for (int k = 0; k < kLanes; ++k) {
            c[k] = &sets[size_t(5 * sections * k)];
            for (int r = 0; r < 2; ++r) {
                st[r][k] = &states[r][size_t(4 * sections * k)];
                out[r][k] = outs[r][size_t(k)].data();
                in[r][k] = inPlace ? out[r][k] : inputs[size_t(k == sharedA || k == sharedB ? 0 : k)].data();
            }
        }
    }

    // The reference run (copy 1) of the first `passes` sections: each one's
    // pass over all samples in turn, the first from the inputs, the others
    // over the outputs.
    void runSectionPasses(int passes, int octets, int32_t n) {
        for (int s = 0; s < passes; ++s) {
            const double* cs[kLanes];
            double* ss[kLanes];
            for (int k = 0; k < kLanes; ++k) {
                cs[k] = c[k] + 5 * s;
                ss[k] = st[1][k] + 4 * s;
            }
            dynamiceq::sectionOctetsAvx512(cs, ss, s == 0 ? in[1] : out[1], out[1], octets, n);
        }
    }

    // Both runs' outputs and states, bit for bit, over the first lanes.
    void expectSameBits(int lanes) const {
        for (int k = 0; k < lanes; ++k) {
            ASSERT_EQ(std::memcmp(outs[0][size_t(k)].data(), outs[1][size_t(k)].data(),
                                  sizeof(float) * outs[0][size_t(k)].size()),
                      0)
                << "lane " << k;
            ASSERT_EQ(std::memcmp(st[0][k], st[1][k], size_t(4 * sections) * sizeof(double)), 0) << "lane " << k;
        }
    }
};

} // namespace

// Side-chain sections eight lanes to a register give each lane the bits of
// the four-lane kernel: one octet or two, in place or not, lanes that share
// an input, block lengths with and without a partial tile.
TEST(DynamicEQFilterKernels, OctetsGiveTheQuadKernelsBits) {
    if (!biquad::avx512Available()) GTEST_SKIP() << "no AVX-512";
    std::mt19937 g(5);
    constexpr int32_t kMax = 259;
    for (const int octets : {1, 2})
        for (const bool inPlace : {false, true})
            for (const int32_t n : {0, 1, 3, 4, 7, 256, kMax}) {
                SCOPED_TRACE(testing::Message() << octets << " octets, in place " << inPlace << ", n " << n);
                const int lanes = 8 * octets;
                OctetLanes r(g, 1, lanes, kMax, inPlace, 5, 12);
                dynamiceq::sectionOctetsAvx512(r.c, r.st[0], r.in[0], r.out[0], octets, n);
                for (int q = 0; q < lanes; q += 4)
                    dynamiceq::sectionQuadAvx(r.c + q, r.st[1] + q, r.in[1] + q, r.out[1] + q, n);
                r.expectSameBits(lanes);
            }
}

// Side-chain cascades in tiles of eight samples give each lane the bits of
// the section passes run one after the other: one section or two, one octet
// or two, in place or not, lanes that share an input, blocks with and
// without a partial tile.
TEST(DynamicEQFilterKernels, CascadeOctetsGiveTheSectionPassesBits) {
    if (!biquad::avx512Available()) GTEST_SKIP() << "no AVX-512";
    std::mt19937 g(7);
    constexpr int kLanes = OctetLanes::kLanes;
    constexpr int32_t kMax = 263;
    for (const int sections : {1, 2})
        for (const int octets : {1, 2})
            for (const bool inPlace : {false, true})
                for (const int32_t n : {0, 1, 7, 8, 9, 256, kMax}) {
                    SCOPED_TRACE(testing::Message() << sections << " sections, " << octets << " octets, in place "
                                                    << inPlace << ", n " << n);
                    // Room for two sections per lane whatever the count run.
                    OctetLanes r(g, 2, kLanes, kMax, inPlace, 3, 9);
                    dynamiceq::cascadeOctetsAvx512(r.c, r.st[0], r.in[0], r.out[0], sections, octets, n);
                    r.runSectionPasses(sections, octets, n);
                    r.expectSameBits(kLanes);
                }
}

// Lanes that read two inputs in turn (a channel pair's side chains) take
// their own road through the cascade: the section passes' bits all the same,
// also with one lane of the second octet off the pattern (the tiles' road
// then).
TEST(DynamicEQFilterKernels, CascadeOctetsOfPairedInputsGiveTheSectionPassesBits) {
    if (!biquad::avx512Available()) GTEST_SKIP() << "no AVX-512";
    std::mt19937 g(11);
    constexpr int kLanes = OctetLanes::kLanes;
    constexpr int32_t kMax = 263;
    for (const bool oneLaneOff : {false, true})
        for (const int sections : {1, 2})
            for (const int octets : {1, 2})
                for (const int32_t n : {0, 1, 7, 8, 9, 256, kMax}) {
                    SCOPED_TRACE(testing::Message() << "one lane off " << oneLaneOff << ", " << sections
                                                    << " sections, " << octets << " octets, n " << n);
                    OctetLanes r(g, 2, kLanes, kMax, false, -1, -1);
                    for (int q = 0; q < 2; ++q)
                        for (int k = 0; k < kLanes; ++k)
                            r.in[q][k] = r.inputs[size_t(oneLaneOff && k == 13 ? k : k & 1)].data();
                    dynamiceq::cascadeOctetsAvx512(r.c, r.st[0], r.in[0], r.out[0], sections, octets, n);
                    r.runSectionPasses(sections, octets, n);
                    r.expectSameBits(kLanes);
                }
}

TEST(DynamicEQFilterKernels, PairBlendRunsGiveTheBandByBandBits) {
    // Runs of one to eight bands (filtering or flat sub-filters, the weights
    // of a pair's two channels shared or apart) against each band on its
    // own: directSection per sub-filter, then the float blend; outputs and
    // states bit for bit, in place or not, over block sizes around the lag
    // and the fill (multiples of the lag there too), with two bands to a
    // register and with four (AVX-512).
    if (!biquad::avxAvailable()) GTEST_SKIP() << "no AVX";
    std::mt19937 g(9);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_real_distribution<float> uw(-0.2f, 1.2f); // clamped weights reach both ends
    constexpr int kMax = 259;
    // Per band: which sub-filters filter (bit 0: the first, bit 1: the second).
    const int patterns[][8] = {
        {1, 1, 1, 1, 1, 1, 1, 1}, {3, 1, 2, 3, 1, 3, 2, 1}, {2, 2, 2, 2, 2, 2, 2, 2}, {1, 2, 3, 1, 2, 1, 1, 3}};
    const bool wide = biquad::avx512Available();
    struct Restore {
        ~Restore() { biquad::allowAvx512(true); }
    } restore;
    for (const auto& filtering : patterns)
        for (const int count : {1, 2, 3, 4, 5, 7, 8})
            for (const bool shared : {true, false})
                for (const bool inPlace : {false, true})
                    for (const int32_t n : {1, 3, 8, 12, 13, 28, 32, 33, 77, 256, kMax})
                        for (const bool four : {false, true}) {
                            if (four && !wide) continue;
                            biquad::allowAvx512(four);
                            SCOPED_TRACE(testing::Message() << "pattern " << filtering[0] << filtering[1] << " count "
                                                            << count << " shared " << shared << " in place " << inPlace
                                                            << " n " << n << " four " << four);
                            std::vector<double> sets(2 * 5 * 8), states[2];
                            for (size_t k = 0; k < sets.size(); k += 5) {
                                double* c = &sets[k];
                                c[0] = u(g), c[1] = u(g), c[2] = u(g), c[3] = 0.9 * u(g), c[4] = 0.4 + 0.4 * u(g);
                            }
                            states[0].resize(8 * 2 * 2 * 4);
                            for (double& v : states[0]) v = u(g);
                            states[1] = states[0];
                            std::vector<float> weights(8 * 2 * kMax), inA(kMax), inB(kMax);
                            for (float& v : weights) v = std::clamp(uw(g), 0.0f, 1.0f);
                            for (float& v : inA) v = float(u(g));
                            for (float& v : inB) v = float(u(g));
                            // The run.
                            dynamiceq::PairBlendBand bands[8];
                            for (int b = 0; b < count; ++b)
                                for (int f = 0; f < 2; ++f) {
                                    bands[b].sets[f] =
                                        filtering[b] & (1 << f) ? &sets[size_t(5 * (2 * b + f))] : nullptr;
                                    for (int ch = 0; ch < 2; ++ch)
                                        bands[b].states[f][ch] = &states[0][size_t(4 * (4 * b + 2 * f + ch))];
                                    bands[b].weights[0] = &weights[size_t(2 * b * kMax)];
                                    bands[b].weights[1] = &weights[size_t((2 * b + (shared ? 0 : 1)) * kMax)];
                                }
                            std::vector<float> outA(inA), outB(inB);
                            dynamiceq::pairBlendRunAvx(bands, count, inPlace ? outA.data() : inA.data(),
                                                       inPlace ? outB.data() : inB.data(), outA.data(), outB.data(), n);
                            // Band by band.
                            std::vector<float> x[2] = {inA, inB};
                            for (int b = 0; b < count; ++b)
                                for (int ch = 0; ch < 2; ++ch) {
                                    std::vector<float> y[2] = {x[ch], x[ch]};
                                    for (int f = 0; f < 2; ++f)
                                        if (bands[b].sets[f])
                                            biquad::directSection(bands[b].sets[f],
                                                                  &states[1][size_t(4 * (4 * b + 2 * f + ch))],
                                                                  x[ch].data(), y[f].data(), n);
                                    const float* w = bands[b].weights[ch];
                                    for (int32_t i = 0; i < n; ++i)
                                        x[ch][size_t(i)] = y[0][i] + (y[1][i] - y[0][i]) * w[i];
                                }
                            ASSERT_EQ(std::memcmp(outA.data(), x[0].data(), sizeof(float) * size_t(n)), 0);
                            ASSERT_EQ(std::memcmp(outB.data(), x[1].data(), sizeof(float) * size_t(n)), 0);
                            ASSERT_EQ(
                                std::memcmp(states[0].data(), states[1].data(), sizeof(double) * states[0].size()), 0);
                        }
}

TEST(EQFilterNode, FiltersDesigningInOneEnvironmentPlayAsEachAlone) {
    // The filters of an environment design in one work space: interleaved
    // redesigns (frequency, slope, shape and gain moves) give each filter
    // the bits it has alone, topology changes included.
    const float rate = 48000;
    const auto x = noise(9 * 512, 7);
    auto play = [&](bool together) {
        FilterRig shared(rate), other(rate);
        EQFilter a(&shared.env, 8, EQFilter::kCrossfade | EQFilter::kContinuousSlope);
        EQFilter b(together ? &shared.env : &other.env, 8, EQFilter::kCrossfade | EQFilter::kContinuousSlope);
        a.input = shared.inputs[0].get();
        b.input = (together ? shared : other).inputs[0].get();
        // Band-pass records have real roots, a bell's do not: their signatures differ.
        setBand(a, Shape::BandPass, 1000, 0, 2, 5);
        setBand(b, Shape::Bell, 3000, -6, 0.7f, 2);
        std::vector<float> outA, outB;
        for (int step = 0; step < 9; ++step) {
            if (step == 2) a.frequency.assign(std::log2(1500.0f));
            if (step == 3) b.shape.assign(Shape::HighShelf);
            if (step == 4) a.slope.assign(3.0f);
            if (step == 5) b.gain.assign(4.0f);
            if (step == 6) a.frequency.assign(std::log2(250.0f));
            std::vector<std::vector<float>> ya, yb;
            if (together) {
                auto y = run(shared, {&a, &b}, {x.data()}, 512);
                ya = {y[0]}, yb = {y[1]};
            } else {
                ya = run(shared, {&a}, {x.data()}, 512);
                yb = run(other, {&b}, {x.data()}, 512);
            }
            outA.insert(outA.end(), ya[0].begin(), ya[0].end());
            outB.insert(outB.end(), yb[0].begin(), yb[0].end());
        }
        return std::make_pair(outA, outB);
    };
    const auto alone = play(false), together = play(true);
    ASSERT_EQ(alone.first.size(), together.first.size());
    EXPECT_EQ(std::memcmp(alone.first.data(), together.first.data(), alone.first.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(alone.second.data(), together.second.data(), alone.second.size() * sizeof(float)), 0);
}

TEST(EQFilterNode, FiltersWithoutControlArraysPlayAsFiltersWithThem) {
    // Each pair reads the same settings, one filter through value arrays,
    // one through spans: same samples, same designs, through ramps with
    // exact and inexact sums, jumps, slices off the design grid, an
    // unpulled slice and a gain control patched in.
    FilterRig rig(48000);
    const uint32_t common = EQFilter::kCrossfade | EQFilter::kContinuousSlope;
    EQFilter a(&rig.env, 8, common), b(&rig.env, 8, common | EQFilter::kSpanControls);
    EQFilter ma(&rig.env, 8, common), mb(&rig.env, 8, common | EQFilter::kSpanControls);
    EQFilter* pairs[2][2] = {{&a, &b}, {&ma, &mb}};
    FloatParameterSource control(&rig.env, 3.0f);
    control.parameter.setRange(-30.0f, 30.0f);
    for (auto& pair : pairs)
        for (EQFilter* f : pair) {
            f->input = rig.inputs[0].get();
            setBand(*f, Shape::Bell, 1000, 6, 1, 3);
        }
    for (EQFilter* f : pairs[1]) f->modulatedGain.assign(true);
    struct Step {
        float gainDb, gainMs, log2Hz, hzMs, q, qMs;
        int block;
        bool patched;
    } steps[] = {
        {12.0f, 40.0f, std::log2(1000.0f), 0.0f, 1.0f, 0.0f, 256, false},
        {-29.9f, 23.0f, std::log2(3000.0f), 17.0f, 7.3f, 11.0f, 100, false},
        {-3.0f, 0.0f, std::log2(200.0f), 0.0f, 0.3f, 0.0f, 37, false},
        {9.0f, -1.0f, std::log2(12000.0f), -1.0f, 2.0f, -1.0f, 1, false},
        {0.01f, 30.0f, std::log2(500.0f), 30.0f, 0.5f, 30.0f, 64, true},
    };
    const auto x = noise(48000, 21);
    int checked = 0;
    for (const Step& st : steps) {
        for (auto& pair : pairs)
            for (EQFilter* f : pair) {
                f->gain.parameter().setTarget(st.gainDb, st.gainMs);
                f->frequency.parameter().setTarget(st.log2Hz, st.hzMs);
                f->q.parameter().setTarget(st.q, st.qMs);
                f->gain.source = st.patched ? static_cast<wave::Producer*>(&control) : &f->gain.own;
            }
        if (st.patched) control.parameter.setTarget(-12.0f, 25.0f);
        for (int slice = 0, done = 0; done < 2400; ++slice) {
            const int n = std::min(st.block, 2400 - done);
            rig.begin({x.data()}, n);
            if (slice != 3) {
                for (auto& pair : pairs) {
                    const float* out0 = pair[0]->pull(n)->data;
                    const float* out1 = pair[1]->pull(n)->data;
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ(out0[i], out1[i]) << "gain " << st.gainDb << " slice " << slice << " at " << i;
                    ASSERT_EQ(pair[0]->designCount, pair[1]->designCount) << st.gainDb << " slice " << slice;
                    ++checked;
                }
            }
            rig.end(n);
            done += n;
        }
    }
    EXPECT_GT(checked, 100);
    EXPECT_GT(mb.designCount, 100u);
    EXPECT_EQ(b.frequency.parameter().block.data, nullptr);
}

TEST(EQFilterNode, HeldControlsPlayAsControlsPulledEveryBlock) {
    // Filters read their settled controls without pulling them; their twins
    // reach the same parameters through producers never marked held, so pull
    // them every slice; filters without control arrays play along. Same
    // samples and designs through steady stretches, ramps, jumps, an unpulled
    // slice, slices longer than the ones before and a gain control patched in.
    FilterRig rig(48000);
    const uint32_t common = EQFilter::kCrossfade | EQFilter::kContinuousSlope;
    EQFilter held(&rig.env, 8, common), pulled(&rig.env, 8, common),
        spans(&rig.env, 8, common | EQFilter::kSpanControls);
    EQFilter* filters[] = {&held, &pulled, &spans};
    FloatParameterSource control(&rig.env, 3.0f);
    control.parameter.setRange(-30.0f, 30.0f);
    dynrig::Unkept unkeptControl(&rig.env, &control);
    std::vector<std::unique_ptr<dynrig::Unkept>> unkept;
    for (FloatParameterBus* b : {&pulled.frequency, &pulled.gain, &pulled.q}) {
        unkept.push_back(std::make_unique<dynrig::Unkept>(&rig.env, b->source));
        b->source = unkept.back().get();
    }
    for (EQFilter* f : filters) {
        f->input = rig.inputs[0].get();
        setBand(*f, Shape::Bell, 1000, 6, 1, 1);
    }
    struct Step {
        float gainDb, gainMs, log2Hz, hzMs, q, qMs;
        std::vector<int> blocks;
        bool patched;
    } steps[] = {
        {6.0f, 0.0f, std::log2(1000.0f), 0.0f, 1.0f, 0.0f, {64, 256, 77}, false},
        {-9.0f, 20.0f, std::log2(1000.0f), 0.0f, 1.0f, 0.0f, {100, 5, 256}, false},
        {-9.0f, 0.0f, std::log2(250.0f), 0.0f, 3.0f, 15.0f, {37, 256, 256}, false},
        {0.0f, 0.0f, std::log2(250.0f), 0.0f, 3.0f, 0.0f, {256, 3, 200}, false},
        {4.0f, 0.0f, std::log2(5000.0f), 10.0f, 0.7f, 0.0f, {128, 256}, true},
    };
    const auto x = noise(48000, 23);
    for (const Step& st : steps) {
        for (EQFilter* f : filters) {
            f->gain.parameter().setTarget(st.gainDb, st.gainMs);
            f->frequency.parameter().setTarget(st.log2Hz, st.hzMs);
            f->q.parameter().setTarget(st.q, st.qMs);
        }
        held.gain.source = st.patched ? static_cast<wave::Producer*>(&control) : &held.gain.own;
        pulled.gain.source = st.patched ? static_cast<wave::Producer*>(&unkeptControl) : unkept[1].get();
        spans.gain.source = st.patched ? static_cast<wave::Producer*>(&control) : &spans.gain.own;
        if (st.patched) control.parameter.setTarget(-12.0f, 5.0f);
        for (int slice = 0, done = 0; done < 2400; ++slice) {
            const int n = std::min(st.blocks[size_t(slice) % st.blocks.size()], 2400 - done);
            rig.begin({x.data()}, n);
            if (slice != 4) {
                const float* ref = pulled.pull(n)->data;
                for (EQFilter* f : {&held, &spans}) {
                    const float* out = f->pull(n)->data;
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(ref[i]))
                            << "gain " << st.gainDb << " slice " << slice << " at " << i;
                    ASSERT_EQ(f->designCount, pulled.designCount) << st.gainDb << " slice " << slice;
                }
            }
            rig.end(n);
            done += n;
        }
    }
    EXPECT_NE(held.frequency.source->producedTick, rig.env.tickCount);
}

TEST(EQFilterNode, BellGainRampsDesignedInLanesPlayAsScalarDesigns) {
    // A second-order bell whose gain alone moves designs its 32-sample
    // checks several at a time where the processor allows: the same samples
    // and designs as one design at a time, through ramps to the clamps and
    // across 0 dB (the wet share), low and high Q, blocks off the 32-sample
    // grid, a frequency move in between, with fine and coarse fits.
    if (!biquad::avxAvailable()) GTEST_SKIP() << "no AVX";
    struct Step {
        float gainDb, gainMs, log2Hz, hzMs, q;
        int block;
    } steps[] = {
        {12.0f, 40.0f, std::log2(1000.0f), 0.0f, 1.0f, 256}, {-30.0f, 30.0f, std::log2(1000.0f), 0.0f, 1.0f, 100},
        {0.02f, 25.0f, std::log2(1000.0f), 0.0f, 0.3f, 37},  {-0.03f, 20.0f, std::log2(1000.0f), 0.0f, 0.3f, 256},
        {30.0f, 35.0f, std::log2(21000.0f), 0.0f, 4.0f, 64}, {6.0f, 15.0f, std::log2(300.0f), 20.0f, 2.0f, 256},
        {-9.0f, 30.0f, std::log2(300.0f), 0.0f, 0.025f, 1},
    };
    const auto x = noise(48000, 31);
    struct Played {
        std::vector<float> out[2];
        uint32_t designs[2] = {};
    };
    const auto play = [&](bool lanes) {
        biquad::allowAvx(lanes);
        FilterRig rig(48000);
        EQFilter fine(&rig.env, 8, EQFilter::kCrossfade);
        EQFilter coarse(&rig.env, 8, EQFilter::kCrossfade | EQFilter::kContinuousSlope | EQFilter::kSpanControls);
        EQFilter* filters[2] = {&fine, &coarse};
        for (EQFilter* f : filters) {
            f->input = rig.inputs[0].get();
            setBand(*f, Shape::Bell, 1000, -2, 1);
        }
        Played p;
        for (const Step& st : steps) {
            for (EQFilter* f : filters) {
                f->gain.parameter().setTarget(st.gainDb, st.gainMs);
                f->frequency.parameter().setTarget(st.log2Hz, st.hzMs);
                f->q.parameter().setTarget(st.q, 0.0f);
            }
            for (int done = 0; done < 2400; done += st.block) {
                const int n = std::min(st.block, 2400 - done);
                rig.begin({x.data()}, n);
                for (int k = 0; k < 2; ++k) {
                    const float* d = filters[k]->pull(n)->data;
                    p.out[k].insert(p.out[k].end(), d, d + n);
                }
                rig.end(n);
            }
        }
        for (int k = 0; k < 2; ++k) p.designs[k] = filters[k]->designCount;
        biquad::allowAvx(true);
        return p;
    };
    const Played one = play(false), lanes = play(true);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "fine" : "coarse");
        const auto differ = std::mismatch(one.out[k].begin(), one.out[k].end(), lanes.out[k].begin());
        EXPECT_TRUE(differ.first == one.out[k].end()) << "first difference at " << (differ.first - one.out[k].begin());
        EXPECT_EQ(one.designs[k], lanes.designs[k]);
        EXPECT_GT(one.designs[k], 300u);
    }
}

TEST(EQFilterNode, BellRampLaneDesignsLeaveTheWholeSetAsScalarDesigns) {
    // A lane design writes the first section alone and clears the rest of
    // the set only when some other design wrote there: after wider shapes
    // and between ramps the whole set has the scalar designs' bits, block by
    // block.
    if (!biquad::avxAvailable()) GTEST_SKIP() << "no AVX";
    struct Step {
        Shape shape;
        float slope, gainDb, gainMs;
    } steps[] = {
        {Shape::Bell, 1, 9, 30},     {Shape::LowCut, 6, 9, 0}, {Shape::Bell, 1, -6, 30},      {Shape::Bell, 1, 4, 20},
        {Shape::HighShelf, 3, 5, 0}, {Shape::Bell, 1, 12, 25}, {Shape::BandPass, 0.5f, 0, 0}, {Shape::Bell, 1, -3, 40},
    };
    const auto x = noise(4800 * int(std::size(steps)), 7);
    const auto play = [&](bool lanes) {
        biquad::allowAvx(lanes);
        FilterRig rig(48000);
        EQFilter f(&rig.env, 8, EQFilter::kCrossfade);
        f.input = rig.inputs[0].get();
        setBand(f, Shape::Bell, 1000, -2, 1);
        std::vector<double> sets;
        for (const Step& st : steps) {
            f.shape.assign(st.shape);
            f.slope.assign(st.slope);
            f.gain.parameter().setTarget(st.gainDb, st.gainMs);
            for (int done = 0; done < 4800; done += 256) {
                const int n = std::min(256, 4800 - done);
                rig.begin({x.data()}, n);
                f.pull(n);
                rig.end(n);
                sets.insert(sets.end(), f.coefficients, f.coefficients + EQFilter::kSetSize);
            }
        }
        biquad::allowAvx(true);
        return sets;
    };
    const std::vector<double> one = play(false), lanes = play(true);
    ASSERT_EQ(one.size(), lanes.size());
    size_t differ = 0;
    while (differ < one.size() && std::memcmp(&one[differ], &lanes[differ], sizeof(double)) == 0) ++differ;
    EXPECT_EQ(differ, one.size()) << "block " << differ / EQFilter::kSetSize << ", value "
                                  << differ % EQFilter::kSetSize;
}
