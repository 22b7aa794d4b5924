// Coefficient schedules and the cascade's continuity rule.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/filters/eq_filter.h"

namespace {

std::vector<float> ramp(int count) {
    std::vector<float> v(size_t(count) + 256);
    for (size_t i = 0; i < v.size(); ++i) v[i] = std::sin(0.01f * float(i)) + 0.25f;
    return v;
}

} // namespace

TEST(CoefficientScheduleRuns, IdenticalSetsMergeAndAFullTableGrowsItsLastRun) {
    CoefficientSchedule s(10, 64);
    const double a[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    double b[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11};
    for (int i = 0; i < 64; ++i) s.append(4, a, 10);
    ASSERT_EQ(s.runCount, 1);
    EXPECT_EQ(s.lengths.data[0], 256);
    s.compact();
    EXPECT_EQ(s.runCount, 0);
    // Alternating sets fill the table; the last run then takes every new set.
    for (int i = 0; i < 70; ++i) {
        b[9] = 100 + i;
        s.append(1, (i % 2) ? a : b, 10);
    }
    EXPECT_EQ(s.runCount, 64);
    EXPECT_EQ(s.lengths.data[63], 7);
    EXPECT_EQ(s.set(63)[9], a[9]);
    s.compact();
    EXPECT_EQ(s.set(0)[9], a[9]);
}

TEST(CascadeContinuity, ASkippedBlockRestartsFromAResetState) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    wave::Input in(&env);
    EQFilter f(&env, 8, 0);
    f.input = &in;
    auto setUp = [](EQFilter& e) {
        e.shape.assign(AnalogFilterPrototype::LowShelf);
        e.slope.assign(2.0f);
        e.frequency.assign(std::log2(300.0f));
        e.gain.assign(-9.0f);
    };
    setUp(f);
    const auto x = ramp(4096);
    int pos = 0;
    for (int b = 0; b < 4; ++b, pos += 256) {
        env.tick();
        in.data = x.data() + pos;
        f.pull(256);
        env.advance(256);
    }
    // One slice without this filter, then a fresh filter and the old one side by side.
    env.tick();
    env.advance(256);
    pos += 256;
    EQFilter fresh(&env, 8, 0);
    wave::Input in2(&env);
    fresh.input = &in2;
    setUp(fresh);
    env.tick();
    in.data = x.data() + pos;
    in2.data = x.data() + pos;
    const float* a = f.pull(256)->data;
    const float* b = fresh.pull(256)->data;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(a[i], b[i]) << i;
}
