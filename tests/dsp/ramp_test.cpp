// Ramped parameters: ramp timing against the sample clock, jumps, catch-up,
// and the gain node's pass-through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "dsp/wave/float_parameter.h"
#include "dsp/wave/graph.h"

namespace {

using wave::BasicBlock;
using wave::Environment;

// An environment at 48 kHz that has run one slice, so parameters that
// render in it are running continuously.
class RampTest : public ::testing::Test {
protected:
    RampTest() { env.setSampleRate(48000.0f); }

    // One slice: tick, render, advance. Returns the rendered values.
    std::vector<float> slice(FloatParameter& p, int32_t n) {
        env.tick();
        FloatParameter::ValueBlock* b = p.render(n);
        lastConstant = b->constant;
        std::vector<float> v(b->data, b->data + n);
        env.advance(n, 0);
        return v;
    }
    // Renders until `count` samples have passed.
    std::vector<float> run(FloatParameter& p, int32_t count) {
        std::vector<float> all;
        while (count > 0) {
            const int32_t n = std::min(count, 256);
            auto v = slice(p, n);
            all.insert(all.end(), v.begin(), v.end());
            count -= n;
        }
        return all;
    }

    Environment env;
    bool lastConstant = false;
};

TEST_F(RampTest, FullScaleChangeTakes960SamplesAt48k) {
    FloatParameter p(&env, 0.0f);
    run(p, 256);
    p.setTarget(1.0f, -1.0f);
    EXPECT_EQ(p.rampLength, 960);
    const std::vector<float> v = run(p, 1280);
    EXPECT_FALSE(v[959] == 1.0f);
    EXPECT_EQ(v[960], 1.0f);
    // Straight line from the old value, accumulated in double.
    for (int i = 0; i < 960; ++i) ASSERT_NEAR(v[i], i / 960.0, 1e-6) << i;
    // The slice after the ramp's end is constant at the target.
    EXPECT_TRUE(lastConstant);
}

TEST_F(RampTest, AutomaticRampTimeFollowsTheSizeOfTheChange) {
    // T = 20 + 130 * o * (o / 0.09) ms with o = max(0, 0.3 - |change| / range).
    struct Case {
        float from, to, lo, hi;
        int32_t samples;
    } cases[] = {
        {0.0f, 0.3f, 0.0f, 1.0f, 960},          {0.0f, 0.01f, 0.0f, 1.0f, 6790}, // 141.478 ms
        {0.5f, 0.5f + 1e-6f, 0.0f, 1.0f, 7199},                                  // just below 150 ms
        {0.0f, 1.0f, -1.0f, 1.0f, 960},                                          // 50 % of a wider range
        {0.0f, 0.2f, -1.0f, 1.0f, 3733},                                         // 10 % of the range: 77.778 ms
    };
    for (const Case& c : cases) {
        FloatParameter p(&env, c.from);
        p.setRange(c.lo, c.hi);
        run(p, 64);
        p.setTarget(c.to, -1.0f);
        EXPECT_EQ(p.rampLength, c.samples) << c.from << " -> " << c.to;
    }
}

TEST_F(RampTest, SettingsThatJump) {
    // Before the first slice.
    FloatParameter first(&env, 0.0f);
    first.setTarget(0.7f, -1.0f);
    EXPECT_EQ(first.rampLength, 0);
    EXPECT_EQ(slice(first, 64)[0], 0.7f);
    EXPECT_TRUE(lastConstant);

    // In the same tick as a reset.
    run(first, 256);
    env.reset(0);
    first.setTarget(0.1f, -1.0f);
    EXPECT_EQ(slice(first, 64)[0], 0.1f);

    // An explicit time of 0.
    run(first, 64);
    first.setTarget(0.9f, 0.0f);
    EXPECT_EQ(slice(first, 64)[0], 0.9f);
    EXPECT_TRUE(lastConstant);

    // A render after a reset completes even a ramp with an explicit time.
    first.setTarget(0.2f, 500.0f);
    EXPECT_EQ(first.rampLength, 24000);
    run(first, 256);
    env.reset(2);
    auto v = slice(first, 64);
    EXPECT_EQ(v[0], 0.2f);
    EXPECT_TRUE(lastConstant);
}

TEST_F(RampTest, SecondSettingStartsWhereTheFirstRampIs) {
    FloatParameter p(&env, 0.0f);
    run(p, 64);
    p.setTarget(1.0f, -1.0f);
    run(p, 480); // halfway
    p.setTarget(0.0f, -1.0f);
    EXPECT_NEAR(p.rampStart, 0.5f, 1e-6f);
    EXPECT_NEAR(slice(p, 16)[0], 0.5f, 1e-6f);

    // A setting within 2^-23 of the target leaves the running ramp alone.
    const int32_t pos = p.rampPos;
    const float start = p.rampStart;
    p.setTarget(1e-7f, -1.0f);
    EXPECT_EQ(p.rampPos, pos);
    EXPECT_EQ(p.rampStart, start);
    EXPECT_EQ(p.target, 0.0f);
}

TEST_F(RampTest, UnrenderedSamplesAreCaughtUp) {
    FloatParameter p(&env, 0.0f);
    run(p, 64);
    p.setTarget(1.0f, -1.0f);
    // The parameter is not rendered for a 100-sample slice.
    env.tick();
    env.advance(100, 0);
    auto v = slice(p, 64);
    EXPECT_NEAR(v[0], 100.0 / 960.0, 1e-6);
    EXPECT_NEAR(v[63], 163.0 / 960.0, 1e-6);
}

TEST_F(RampTest, RampValuesAreTheStepByStepSumsBitForBit) {
    // Each slice starts from the ramp position's value and adds the step
    // sample by sample in double; after the ramp's end the slice holds the
    // target. Magnitudes and steps far apart (the last case) leave the sums inexact.
    struct Case {
        float from, to, lo, hi, ms;
    } cases[] = {
        {0.0f, 1.0f, 0.0f, 1.0f, -1.0f},
        {6.0f, 11.3f, -30.0f, 30.0f, 17.0f},
        {12.0f, -29.9f, -30.0f, 30.0f, 23.0f},
        {16777216.0f, 16777300.0f, 0.0f, 3.0e7f, 19.0f},
    };
    for (const Case& c : cases) {
        FloatParameter p(&env, c.from);
        p.setRange(c.lo, c.hi);
        run(p, 64);
        p.setTarget(c.to, c.ms);
        ASSERT_GT(p.rampLength, 612) << c.from;
        ASSERT_LT(p.rampLength, 1124) << c.from;
        for (const int32_t n : {256, 100, 4, 252, 256, 256}) {
            double v = static_cast<double>(p.rampStart + static_cast<float>(p.rampPos) * p.rampStep);
            const double step = p.rampStep;
            const int32_t k = std::min(p.rampLength - p.rampPos, n);
            const float target = p.target;
            const std::vector<float> got = slice(p, n);
            for (int32_t i = 0; i < n; ++i) {
                ASSERT_EQ(got[size_t(i)], i < k ? static_cast<float>(v) : target)
                    << c.from << " -> " << c.to << " at " << i << " of " << n;
                v += step;
            }
        }
    }
}

TEST_F(RampTest, SpansGiveTheRenderedValuesBitForBit) {
    // A parameter without an array, read through its spans, against one that
    // renders, through ramps with exact and inexact sums (the last case: a step
    // far finer than the values), a retarget mid-ramp and an unrendered slice.
    struct Case {
        float from, to, lo, hi, ms;
    } cases[] = {
        {0.0f, 1.0f, 0.0f, 1.0f, -1.0f},
        {12.0f, -29.9f, -30.0f, 30.0f, 23.0f},
        {16777216.0f, 16777240.0f, 0.0f, 3.0e7f, 19.0f},
    };
    int32_t inexactSpans = 0;
    for (const Case& c : cases) {
        FloatParameter rendered(&env, c.from);
        FloatParameter spanned(&env, c.from, FloatParameter::kNoValues);
        EXPECT_EQ(spanned.block.data, nullptr);
        for (FloatParameter* p : {&rendered, &spanned}) p->setRange(c.lo, c.hi);
        int32_t slices = 0;
        for (const int32_t n : {64, 256, 100, 4, -37, 252, 256, 256, 256, 256}) {
            if (slices == 2)
                for (FloatParameter* p : {&rendered, &spanned}) p->setTarget(c.to, c.ms);
            if (slices == 5)
                for (FloatParameter* p : {&rendered, &spanned}) p->setTarget(c.from, -1.0f);
            ++slices;
            env.tick();
            if (n > 0) {
                const FloatParameter::ValueBlock* b = rendered.render(n);
                const FloatParameter::Span span = spanned.renderSpan(n);
                EXPECT_EQ(b->constant, span.count == 0) << c.from << " slice " << slices;
                inexactSpans += span.count > 0 && !span.exact;
                FloatParameter::SpanValues values(span, spanned.target);
                for (int32_t i = 0; i < n; ++i)
                    ASSERT_EQ(values.next(), b->data[i]) << c.from << " slice " << slices << " at " << i;
            }
            env.advance(std::abs(n), 0);
        }
        EXPECT_EQ(rendered.rampPos, spanned.rampPos);
    }
    EXPECT_GT(inexactSpans, 0);
}

TEST_F(RampTest, BusValuesWithoutArraysAreThePulledBlocks) {
    // A bus without an array read at sparse rising indices, twice in a tick
    // and through its steady check, against a bus that renders: the same
    // values and held flags through a jump, a slow ramp with inexact sums, a
    // retarget mid-ramp, and the patched producer's own block while one is
    // patched in.
    FloatParameterBus rendered(&env, 0.0f), spanned(&env, 0.0f, FloatParameter::kNoValues);
    FloatParameterSource other(&env, -7.0f);
    other.parameter.setRange(-30.0f, 30.0f);
    for (FloatParameterBus* b : {&rendered, &spanned}) b->parameter().setRange(-30.0f, 3.0e7f);
    struct Change {
        int32_t slice;
        float to, ms;
    } changes[] = {{1, 16777216.0f, 0.0f}, {2, 16777300.0f, -1.0f}, {7, -12.3f, 13.0f}};
    int32_t slices = 0;
    for (const int32_t n : {64, 256, 100, 37, 256, 256, 5, 256, 256, 256}) {
        for (const Change& c : changes)
            if (c.slice == slices)
                for (FloatParameterBus* b : {&rendered, &spanned}) b->parameter().setTarget(c.to, c.ms);
        if (slices == 5) {
            other.parameter.setTarget(3.0f, 2.0f);
            rendered.source = spanned.source = &other;
        }
        if (slices == 7) rendered.source = spanned.source = &rendered.own;
        if (slices == 8) spanned.source = &spanned.own;
        env.tick();
        const BasicBlock<float>* block = rendered.pull(n);
        FloatParameterBus::Values values = spanned.values(n);
        FloatParameterBus::Values again = spanned.values(n);
        float first = 0.0f;
        EXPECT_EQ(spanned.steady(n, first), block->constant) << "slice " << slices;
        EXPECT_EQ(first, block->data[0]) << "slice " << slices;
        EXPECT_EQ(values.constant(), block->constant) << "slice " << slices;
        EXPECT_EQ(spanned.source->heldByControls, rendered.source->heldByControls) << "slice " << slices;
        for (int32_t i = 0; i < n; i += 1 + i % 7) {
            ASSERT_EQ(values.at(i), block->data[i]) << "slice " << slices << " at " << i;
            ASSERT_EQ(again.at(i), block->data[i]) << "slice " << slices << " at " << i;
        }
        ++slices;
        env.advance(n, 0);
    }
}

TEST_F(RampTest, HeldControlReadsAreThePulledBlocks) {
    // Buses read through a HeldControl (blocks, and steady checks without
    // arrays) against twins pulled every slice: the same values over the
    // whole block, the same flags and first values through held stretches,
    // changes of other controls, a slice longer than the ones read before, a
    // jump, a ramp, a change before and one after the slice's reads, slices
    // left unread, and the bus patched to another producer and back. The held
    // stretches leave the parameter unpulled.
    FloatParameterBus held(&env, 1.0f), twin(&env, 1.0f);
    FloatParameterBus heldSpan(&env, 1.0f, FloatParameter::kNoValues), twinSpan(&env, 1.0f, FloatParameter::kNoValues);
    FloatParameterSource other(&env, -4.0f), otherTwin(&env, -4.0f), unrelated(&env, 0.0f);
    FloatParameterBus* buses[] = {&held, &twin, &heldSpan, &twinSpan};
    for (FloatParameterBus* b : buses) b->parameter().setRange(-30.0f, 30.0f);
    for (FloatParameterSource* s : {&other, &otherTwin, &unrelated}) s->parameter.setRange(-30.0f, 30.0f);
    HeldControl reads, steadyReads;
    const auto target = [&](float v, float ms) {
        for (FloatParameterBus* b : buses) b->parameter().setTarget(v, ms);
    };
    struct Slice {
        int32_t n;
        std::function<void()> before, after; // around the reads
        bool read = true;
    };
    const std::function<void()> none = [] {};
    const Slice slices[] = {
        {64, none, none},
        {64, none, none},
        {64, [&] { unrelated.assign(3.0f); }, none},
        {256, none, none},
        {100, none, none},
        {100, [&] { target(6.0f, 0.0f); }, none},
        {100, none, none},
        {37, [&] { target(-2.5f, 3.0f); }, none},
        {256, none, none},
        {64, none, none, false},
        {64, [&] { target(9.0f, 2.0f); }, none, false},
        {256, none, none},
        {5, none, [&] { target(1.5f, 0.0f); }},
        {5, none, none},
        {77, none, none},
        {77,
         [&] {
             other.parameter.setTarget(2.0f, 1.0f);
             otherTwin.parameter.setTarget(2.0f, 1.0f);
             held.source = heldSpan.source = &other;
             twin.source = twinSpan.source = &otherTwin;
         },
         none},
        {77, none, none},
        {200, none, none},
        {200,
         [&] {
             held.source = &held.own;
             heldSpan.source = &heldSpan.own;
             twin.source = &twin.own;
             twinSpan.source = &twinSpan.own;
         },
         none},
        {200, none, none},
    };
    int32_t unpulled = 0, index = 0;
    for (const Slice& s : slices) {
        SCOPED_TRACE(testing::Message() << "slice " << index++);
        env.tick();
        s.before();
        if (s.read) {
            const BasicBlock<float>* kept = reads.pull(held.source, s.n);
            const BasicBlock<float>* pulled = twin.pull(s.n);
            unpulled += held.source->producedTick != env.tickCount;
            EXPECT_EQ(kept->constant, pulled->constant);
            for (int32_t i = 0; i < s.n; ++i) ASSERT_EQ(kept->data[i], pulled->data[i]) << i;
            float a = 0.0f, b = 0.0f;
            EXPECT_EQ(steadyReads.steady(heldSpan, s.n, a), twinSpan.steady(s.n, b));
            EXPECT_EQ(a, b);
        }
        s.after();
        env.advance(s.n, 0);
    }
    EXPECT_GE(unpulled, 4);
}

TEST_F(RampTest, ClampingAndWrapping) {
    FloatParameter p(&env, 0.5f);
    EXPECT_EQ(p.minimum, 0.0f);
    EXPECT_EQ(p.maximum, 1.0f);
    p.setTarget(3.0f, 0.0f);
    EXPECT_EQ(p.target, 1.0f);
    p.setTarget(std::numeric_limits<float>::quiet_NaN(), 0.0f);
    EXPECT_EQ(p.target, 0.0f);
    p.setTarget(-2.0f, 0.0f);
    EXPECT_EQ(p.target, 0.0f);

    // Narrowing the range moves the target at once.
    p.setTarget(0.9f, 0.0f);
    run(p, 64);
    p.setRange(0.0f, 0.5f);
    EXPECT_EQ(slice(p, 16)[0], 0.5f);

    FloatParameter nanInit(&env, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nanInit.target, 0.0f);
    EXPECT_EQ(nanInit.range, 1.0f);
    FloatParameter wide(&env, -4.0f);
    EXPECT_EQ(wide.minimum, -4.0f);
    EXPECT_EQ(wide.maximum, 1.0f);

    // With a period of 1 the ramp from 0.9 to 0.1 goes up from the wrapped
    // start (-0.1, clamped to 0), not down from 0.9.
    FloatParameter phase(&env, 0.9f);
    phase.wrapPeriod.set(1.0f);
    run(phase, 64);
    phase.setTarget(0.1f, 10.0f);
    EXPECT_EQ(phase.rampStart, 0.0f);
    auto v = slice(phase, 32);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_GT(v[31], v[0]);
}

TEST_F(RampTest, VolumeFilterHandsOnBlocksWhenSettled) {
    std::vector<float> host(256, 2.0f);
    wave::Input in(&env);
    VolumeFilter vol(&env);
    vol.input = &in;

    auto pullSlice = [&](int32_t n) {
        in.data = host.data();
        env.tick();
        BasicBlock<float>* b = vol.pull(n);
        env.advance(n, 0);
        return b;
    };
    EXPECT_EQ(pullSlice(64), in.ownBlock); // settled at 1: the input block itself
    vol.gain.parameter().setTarget(0.0f, 0.0f);
    EXPECT_EQ(pullSlice(64), env.zeroBlock);
    vol.gain.assign(0.5f); // ramps: multiplies sample by sample
    BasicBlock<float>* b = pullSlice(64);
    EXPECT_EQ(b, vol.ownBlock);
    EXPECT_FALSE(b->constant);
    const float* g = vol.gain.parameter().block.data;
    for (int i = 0; i < 64; ++i) ASSERT_EQ(b->data[i], 2.0f * g[i]);
    EXPECT_GT(b->data[63], b->data[0]);

    // A patched source drives the gain; assigning still sets the own parameter.
    FloatParameterSource other(&env, 0.25f);
    vol.gain.source = &other;
    vol.gain.assign(1.0f);
    b = pullSlice(64);
    EXPECT_EQ(b->data[0], 0.5f);
    EXPECT_EQ(vol.gain.parameter().target, 1.0f);
    vol.gain.source = &vol.gain.own;
}

} // namespace
