#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "dsp/dynamics/envelope.h"
#include "dynamics_rig.h"

namespace {

// First index from `start` at which the output has covered 90 % of a step
// from `from` to `to`.
int crossing(const std::vector<float>& y, float from, float to, int start) {
    const float mark = from + 0.9f * (to - from);
    for (size_t i = static_cast<size_t>(start); i < y.size(); ++i)
        if ((to > from && y[i] >= mark) || (to < from && y[i] <= mark)) return static_cast<int>(i);
    return -1;
}

std::vector<float> steps(float a, int na, float b, int nb) {
    std::vector<float> v(static_cast<size_t>(na), a);
    v.insert(v.end(), static_cast<size_t>(nb), b);
    return v;
}

// A time t means the distance to a constant input falls to a tenth in t * rate
// samples: after m steps the output lies 90 % of the way (within a sample).
TEST(EnvelopeFollowers, StepReachesNinetyPercentAfterItsTime) {
    const float rate = 48000.0f;
    struct Case {
        float attack, release;
        bool rising;
        int expectedSteps;
    };
    const Case cases[] = {
        {0.01f, 0.1f, true, 480},
        {0.001f, 0.1f, true, 48},
        {0.0005f, 0.1f, false, 4800},
        {0.0005f, 0.25f, false, 12000},
    };
    for (const Case& c : cases) {
        const float from = c.rising ? 0.0f : 1.0f, to = c.rising ? 1.0f : 0.0f;
        const int lead = c.rising ? 0 : 200;
        const auto in = steps(from, lead, to, c.expectedSteps * 2);

        wave::Environment env;
        env.setSampleRate(rate);
        dynrig::ArraySource src(&env);
        Capacitor cap(&env);
        cap.input = &src;
        cap.attackTime.parameter().setTarget(c.attack, 0.0f);
        cap.releaseTime.parameter().setTarget(c.release, 0.0f);
        const auto y = dynrig::run(env, src, cap, in, {256, 77});
        // Output i holds the state after i - lead + 1 steps.
        EXPECT_NEAR(crossing(y, from, to, lead) - lead + 1, c.expectedSteps, 1) << c.attack << " " << c.release;

        AttackReleaseSmoother sm(&env);
        sm.attackTime.setTarget(c.attack, 0.0f);
        sm.releaseTime.setTarget(c.release, 0.0f);
        sm.state = from;
        std::vector<float> z(in.size());
        for (size_t done = 0; done < in.size(); done += 256) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(256, in.size() - done));
            env.tick();
            sm.smooth(in.data() + done, z.data() + done, rate, n);
            env.advance(n);
        }
        EXPECT_NEAR(crossing(z, from, to, lead) - lead + 1, c.expectedSteps, 1) << c.attack << " " << c.release;
    }
}

// Gliding times: the smoother works its times out itself and must follow
// the law on the values a rendered parameter holds, bit for bit, whichever
// of the two times each sample uses.
TEST(EnvelopeFollowers, SmootherFollowsGlidingTimesAsRendered) {
    const float rate = 48000.0f;
    wave::Environment env;
    env.setSampleRate(rate);
    AttackReleaseSmoother sm(&env);
    FloatParameter attack(&env, 0.0f), release(&env, 0.0f);
    attack.setRange(0.0f, 1.0f);
    release.setRange(0.0f, 10.0f);
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> noise(0.0f, 1.0f);
    double reference = 0.0;
    int32_t block = 0;
    for (const int32_t n : {64, 256, 200, 256, 77, 256, 256, 256, 1}) {
        if (block == 1 || block == 4) {
            const float a = block == 1 ? 0.004f : 0.02f, r = block == 1 ? 0.3f : 0.05f;
            sm.attackTime.setTarget(a, 12.0f);
            sm.releaseTime.setTarget(r, 9.0f);
            attack.setTarget(a, 12.0f);
            release.setTarget(r, 9.0f);
        }
        std::vector<float> in(static_cast<size_t>(n)), out(static_cast<size_t>(n));
        for (float& x : in) x = noise(gen);
        env.tick();
        // Both ways the compander reads a smoother.
        double ka = 0.0, kr = 0.0;
        if (block % 2 == 0) {
            sm.smooth(in.data(), out.data(), rate, n);
        } else if (sm.steadyCoefficients(rate, n, ka, kr)) {
            for (int32_t i = 0; i < n; ++i) out[size_t(i)] = float(sm.state = sm.step(sm.state, in[size_t(i)], ka, kr));
        } else {
            sm.smoothRendered(in.data(), out.data(), rate, n);
        }
        const float* at = attack.render(n)->data;
        const float* rt = release.render(n)->data;
        for (int32_t i = 0; i < n; ++i) {
            const double x = in[size_t(i)];
            const float t = x > reference ? at[i] : rt[i];
            const double k = t > 0.0f ? envelopeCoefficient(t * rate) : 1.0;
            reference += k * (x - reference);
            ASSERT_EQ(out[size_t(i)], float(reference)) << "block " << block << " at " << i;
        }
        env.advance(n);
        ++block;
    }
}

class FixedSteadyState : public SteadyStateSource {
public:
    float steadyState() const override { return value; }
    float value = 0.0f;
};

TEST(EnvelopeFollowers, CapacitorShortcutsAndSteadyState) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    dynrig::ArraySource src(&env);
    Capacitor cap(&env);
    cap.input = &src;

    // Settled at the steady state: the input block itself, no state change.
    std::vector<const wave::BasicBlock<float>*> blocks;
    dynrig::run(env, src, cap, std::vector<float>(64, 0.0f), {64}, &blocks);
    EXPECT_EQ(blocks[0], src.current);
    EXPECT_TRUE(cap.isSettled());

    // Attack time 0 follows a rise at once.
    cap.attackTime.parameter().setTarget(0.0f, 0.0f);
    auto y = dynrig::run(env, src, cap, {0.7f, 0.7f});
    EXPECT_EQ(y[0], 0.7f);
    EXPECT_FALSE(cap.isSettled());

    // After a reset the first processed block starts from the source's value.
    FixedSteadyState source;
    source.value = 0.25f;
    cap.steadyStateSource = &source;
    env.reset(0);
    cap.releaseTime.parameter().setTarget(10.0f, 0.0f);
    y = dynrig::run(env, src, cap, {0.0f});
    EXPECT_LT(y[0], 0.25f);
    EXPECT_GT(y[0], 0.2499f);
    EXPECT_EQ(cap.stateAtReset, 0.25f);

    // Releasing toward the steady state never falls below the input.
    cap.releaseBehavior.assign(Capacitor::ReleaseTowardSteadyState);
    cap.releaseTime.parameter().setTarget(0.0f, 0.0f);
    source.value = 0.0f;
    y = dynrig::run(env, src, cap, {0.1f, 0.1f});
    EXPECT_FLOAT_EQ(y[0], 0.1f);

    // A level factor of 0 makes the time proportional to the step: a unit
    // step at 10 ms takes its first step with 1 ms.
    cap.steadyStateSource = nullptr;
    env.reset(0);
    cap.attackTime.parameter().setTarget(0.01f, 0.0f);
    cap.attackLevelFactor.parameter().setTarget(0.0f, 0.0f);
    y = dynrig::run(env, src, cap, {1.0f});
    EXPECT_NEAR(y[0], 1.0 - std::pow(10.0, -1.0 / 48.0), 1e-6);
}

// With constant times and no options the block takes the fixed-coefficient
// path; the same times fed as a changing block take the per-sample path.
TEST(EnvelopeFollowers, FixedTimePathEqualsPerSampleLaw) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> x(3000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = (i / 300) % 2 ? u(rng) : 0.8f * u(rng) * u(rng);
    std::vector<std::vector<float>> outputs;
    for (bool perSample : {false, true}) {
        wave::Environment env;
        env.setSampleRate(44100.0f);
        dynrig::ArraySource src(&env), attack(&env), release(&env);
        Capacitor cap(&env);
        cap.input = &src;
        attack.samples = {0.002f};
        release.samples = {0.05f};
        if (perSample) {
            cap.attackTime.source = &attack;
            cap.releaseTime.source = &release;
        } else {
            cap.attackTime.parameter().setTarget(0.002f, 0.0f);
            cap.releaseTime.parameter().setTarget(0.05f, 0.0f);
        }
        outputs.push_back(dynrig::run(env, src, cap, x, {256, 19}));
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_GT(outputs[0][2999], 0.0f);
}

// Brute-force sliding maximum over [i - g, i].
std::vector<float> slidingMax(const std::vector<float>& x, int g) {
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        float m = 0.0f;
        for (int k = 0; k <= g && static_cast<int>(i) - k >= 0; ++k)
            m = std::max(m, std::fabs(x[i - static_cast<size_t>(k)]));
        y[i] = m;
    }
    return y;
}

// Local maxima two samples apart with falling values fill the queue to
// g/2 + 1 entries: the largest number it must hold.
std::vector<float> fallingZigZag(size_t n) {
    std::vector<float> x(n, 0.0f);
    for (size_t i = 0; i < n; i += 2) x[i] = (i % 4 ? -1.0f : 1.0f) * (1.0f - static_cast<float>(i) * 1e-5f);
    return x;
}

TEST(PeakHoldWindow, EqualsBruteForceSlidingMaximum) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> noise(6000);
    for (float& v : noise) v = u(rng) * u(rng);

    // 51.2 kHz with 20 ms makes g/2 a power of two: the tightest queue.
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 51200.0f}) {
        // 12.3356 ms at 44.1 kHz is 543.9999... samples: the window is 543.
        for (float holdMs : {0.0f, 0.02f, 1.0f, 5.0f, 7.3f, 12.3356f, 20.0f}) {
            const int g = static_cast<int>(holdMs * rate * 0.001);
            const auto zigzag = fallingZigZag(static_cast<size_t>(2 * g + 3000));
            const std::vector<float>* signals[] = {&noise, &zigzag};
            for (const std::vector<float>* signal : signals) {
                for (bool perSample : {false, true}) {
                    wave::Environment env;
                    env.setSampleRate(rate);
                    dynrig::ArraySource src(&env);
                    PeakHold ph(&env, 20.0f);
                    ph.input = &src;
                    // A hold fed as a non-constant block takes the per-sample path.
                    dynrig::ArraySource hold(&env);
                    hold.samples = {holdMs};
                    if (perSample)
                        ph.holdTime.source = &hold;
                    else
                        ph.holdTime.parameter().setTarget(holdMs, 0.0f);
                    const auto y = dynrig::run(env, src, ph, *signal, {256, 13, 100});
                    const auto ref = slidingMax(*signal, g);
                    size_t bad = 0;
                    while (bad < y.size() && y[bad] == ref[bad]) ++bad;
                    EXPECT_EQ(bad, y.size()) << "rate " << rate << " hold " << holdMs << " per-sample " << perSample
                                             << (signal == &noise ? " noise" : " zigzag");
                }
            }
        }
    }
}

// Sized for the rate in use, the line follows rate changes: a hold sized at
// 44.1 kHz still holds its full 20 ms after a change to 192 kHz.
TEST(PeakHoldWindow, LineSizedForTheRateInUseFollowsTheRate) {
    wave::Environment env;
    env.setSampleRate(44100.0f);
    dynrig::ArraySource src(&env);
    PeakHold ph(&env, 20.0f);
    ph.input = &src;
    ph.holdTime.parameter().setTarget(20.0f, 0.0f);
    EXPECT_EQ(ph.lineCapacity(), 15360);
    ph.sizeForRateInUse();
    EXPECT_EQ(ph.lineCapacity(), 882);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> noise(12000);
    for (float& v : noise) v = u(rng) * u(rng) * u(rng);
    for (float rate : {192000.0f, 48000.0f, 1536000.0f}) {
        env.setSampleRate(rate);
        const int g = static_cast<int>(20.0f * std::min(rate, PeakHold::kHighestRate) * 0.001);
        EXPECT_EQ(ph.lineCapacity(), g) << rate;
        EXPECT_EQ(ph.holdLimit(), g) << rate;
        EXPECT_GE(ph.queueCapacity(), g / 2 + 2) << rate;
        const auto y = dynrig::run(env, src, ph, noise, {256, 13, 100});
        const auto ref = slidingMax(noise, g);
        size_t same = 0;
        while (same < y.size() && y[same] == ref[same]) ++same;
        EXPECT_EQ(same, y.size()) << rate;
    }
}

TEST(PeakHoldWindow, SpikeHeldForHoldTimeThenWindowMaximum) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    dynrig::ArraySource src(&env);
    PeakHold ph(&env, 20.0f);
    ph.input = &src;
    ph.holdTime.parameter().setTarget(20.0f, 0.0f);
    std::vector<float> x(2000, 0.1f);
    x[100] = -0.9f;
    x[500] = 0.3f;
    const auto y = dynrig::run(env, src, ph, x);
    EXPECT_EQ(y[99], 0.1f);
    EXPECT_EQ(y[100], 0.9f);
    EXPECT_EQ(y[1060], 0.9f);
    EXPECT_EQ(y[1061], 0.3f);
    EXPECT_EQ(y[1461], 0.1f);

    // A reset clears the window.
    env.reset(0);
    const auto z = dynrig::run(env, src, ph, {0.2f, 0.0f});
    EXPECT_EQ(z[0], 0.2f);
    EXPECT_EQ(z[1], 0.2f);
}

} // namespace
