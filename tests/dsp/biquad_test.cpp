// Coefficient schedules and the cascade's continuity rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/filters/biquad_kernels.h"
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

namespace {

// A cascade with fixed random stable sections: poles of radius 0.5 ... 0.95,
// zeros nearby. `alternate` switches between two sets every
// `runLength` samples so that the schedule has many runs.
class RandomCascade : public BiquadFilter {
public:
    RandomCascade(wave::Environment* env, int sections, unsigned seed, int runLength = 0)
        : BiquadFilter(env, 8, 1), count(sections), run(runLength) {
        for (double* set : {sets[0], sets[1]}) {
            for (int s = 0; s < 8; ++s) {
                auto next = [&seed] {
                    seed = seed * 1664525u + 1013904223u;
                    return double(seed >> 8) / double(1u << 24);
                };
                const double r = 0.5 + 0.45 * next(), theta = 3.1 * next();
                double* c = set + s * biquad::valuesPerSection;
                c[0] = 0.2 + next();
                c[1] = 2.0 * next() - 1.0;
                c[2] = 0.5 * next();
                c[3] = -2.0 * r * std::cos(theta);
                c[4] = r * r;
            }
        }
    }
    void updateCoefficients(int32_t n, CascadeProcessor& c) override {
        c.sectionCount = count;
        if (run <= 0) {
            c.append(n, sets[0], 1.0f);
            return;
        }
        for (int32_t i = 0; i < n; i += run) c.append(std::min(run, n - i), sets[(clock++) & 1], 1.0f);
    }
    int count;
    int run;
    unsigned clock = 0;
    double sets[2][40] = {};
};

std::vector<float> noiseSignal(int count, unsigned seed) {
    std::vector<float> v(size_t(count) + 256);
    for (float& x : v) {
        seed = seed * 1103515245u + 12345u;
        x = float(int(seed >> 16 & 0x7FFF) - 16384) / 32768.0f;
    }
    return v;
}

// Outputs of two channels, linked (mode 1 or 2) or each on its own (mode 0),
// over `total` samples in calls of the given lengths (cycled).
std::vector<float> runPair(int sections, int mode, int runLength, const std::vector<int>& calls, int total) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    wave::Input inL(&env), inR(&env);
    RandomCascade l(&env, sections, 7, runLength), r(&env, sections, mode == 2 ? 99 : 7, runLength);
    l.input = &inL;
    r.input = &inR;
    if (mode != 0) l.linkTo(&r, mode);
    const auto a = noiseSignal(total, 1), b = noiseSignal(total, 2);
    std::vector<float> out;
    for (int pos = 0, c = 0; pos < total; ++c) {
        const int n = std::min(calls[size_t(c) % calls.size()], total - pos);
        env.tick();
        inL.data = a.data() + pos;
        inR.data = b.data() + pos;
        inL.remaining = inR.remaining = n;
        const float* x = l.pull(n)->data;
        out.insert(out.end(), x, x + n);
        const float* y = r.pull(n)->data;
        out.insert(out.end(), y, y + n);
        env.advance(n);
        pos += n;
    }
    return out;
}

} // namespace

// The AVX path and the SSE2 path give the same bits for every section count,
// call length and run layout, on one channel and on linked pairs (sections
// 1 ... 8 exercise the wavefront's groups and the sections left to the SSE2
// kernels; calls shorter than the AVX minimum stay on SSE2).
TEST(CascadeVectorPaths, AvxAndSse2GiveIdenticalBits) {
    if (!biquad::avxAvailable()) GTEST_SKIP() << "no AVX on this processor: only the SSE2 path exists";
    const std::vector<int> calls = {256, 1, 5, 13, 200, 3, 64, 256, 65, 90};
    for (int sections = 1; sections <= 8; ++sections) {
        for (int mode : {0, 1, 2}) {
            for (int runLength : {0, 1, 7, 100}) {
                biquad::allowAvx(false);
                const auto sse = runPair(sections, mode, runLength, calls, 3000);
                biquad::allowAvx(true);
                const auto avx = runPair(sections, mode, runLength, calls, 3000);
                ASSERT_EQ(sse.size(), avx.size());
                for (size_t i = 0; i < sse.size(); ++i)
                    ASSERT_EQ(std::memcmp(&sse[i], &avx[i], sizeof(float)), 0)
                        << "sections " << sections << " mode " << mode << " runs " << runLength << " at " << i;
            }
        }
    }
}

namespace {

// Stable sections of different shapes, a second set for channel b.
void wavefrontTestSets(double* a, double* b, int sections) {
    for (int s = 0; s < sections; ++s) {
        const double w = 0.002 * std::pow(2.3, s), g = std::pow(10.0, (s % 3 - 1) * 0.3), al = std::sin(w) / 1.4;
        const double a0 = 1.0 + al / g;
        const double c[5] = {(1.0 + al * g) / a0, -2.0 * std::cos(w) / a0, (1.0 - al * g) / a0, -2.0 * std::cos(w) / a0,
                             (1.0 - al / g) / a0};
        for (int i = 0; i < 5; ++i) {
            a[5 * s + i] = c[i];
            b[5 * s + i] = i < 3 ? c[i] * 0.75 : c[i];
        }
    }
}

} // namespace

// The wavefront kernels against the one-section kernel, called directly with
// lengths shorter than the wavefront's depth, around it, at every remainder of
// its rounds and over a block, in consecutive calls (the state carries on).
TEST(CascadeVectorPaths, WavefrontKernelsMatchTheSectionKernelForEveryLength) {
    if (!biquad::avxAvailable()) GTEST_SKIP() << "no AVX on this processor: only the SSE2 path exists";
    constexpr int kMost = 8; // the longest wavefront either kernel takes
    const int lengths[] = {1, 3, 11, 12, 13, 27, 28, 29, 60, 61, 62, 63, 64, 255, 256, 1000};
    double ca[kMost * 5], cb[kMost * 5];
    wavefrontTestSets(ca, cb, kMost);
    const auto x = noiseSignal(4000, 5), y = noiseSignal(4000, 6);
    struct Shape {
        int sections;
        bool pair;
    };
    const Shape shapes[] = {{2, true}, {4, true}, {6, true}, {8, true}, {4, false}, {8, false}};
    for (const Shape& shape : shapes) {
        const int m = shape.sections;
        // Nonzero starting states, the same for both roads.
        std::vector<double> ref[2], vec[2];
        for (int c = 0; c < 2; ++c) {
            ref[c].resize(size_t(4 * m));
            for (int i = 0; i < 4 * m; ++i) ref[c][size_t(i)] = 0.01 * (i + 1) * (c ? -1.0 : 1.0);
            vec[c] = ref[c];
        }
        int pos = 0;
        for (const int n : lengths) {
            std::vector<float> expA(x.begin() + pos, x.begin() + pos + n), expB(y.begin() + pos, y.begin() + pos + n);
            for (int s = 0; s < m; ++s) {
                biquad::directSection(ca + 5 * s, ref[0].data() + 4 * s, expA.data(), expA.data(), n);
                if (shape.pair) biquad::directSection(cb + 5 * s, ref[1].data() + 4 * s, expB.data(), expB.data(), n);
            }
            std::vector<float> gotA(static_cast<size_t>(n)), gotB(static_cast<size_t>(n));
            if (shape.pair)
                biquad::directPairCascadeAvx(ca, cb, vec[0].data(), vec[1].data(), m, x.data() + pos, y.data() + pos,
                                             gotA.data(), gotB.data(), n);
            else
                biquad::directMonoCascadeAvx(ca, vec[0].data(), m, x.data() + pos, gotA.data(), n);
            const auto label = ::testing::Message()
                               << m << " sections, " << (shape.pair ? "pair" : "mono") << ", call of " << n;
            ASSERT_EQ(std::memcmp(gotA.data(), expA.data(), sizeof(float) * size_t(n)), 0) << label;
            ASSERT_EQ(std::memcmp(vec[0].data(), ref[0].data(), sizeof(double) * size_t(4 * m)), 0) << label;
            if (shape.pair) {
                ASSERT_EQ(std::memcmp(gotB.data(), expB.data(), sizeof(float) * size_t(n)), 0) << label;
                ASSERT_EQ(std::memcmp(vec[1].data(), ref[1].data(), sizeof(double) * size_t(4 * m)), 0) << label;
            }
            pos += n;
        }
    }
}

// A wavefront whose sections switch sets on schedules against the section
// kernel called run by run: runs on the wavefront's rounds (as the bands'
// four-sample designs make them), off them, single-sample runs and calls
// shorter than the wavefront's depth; one or two switching sections.
TEST(CascadeVectorPaths, SwitchingWavefrontMatchesTheSectionKernelRunByRun) {
    if (!biquad::avxAvailable()) GTEST_SKIP() << "no AVX on this processor: only the SSE2 path exists";
    constexpr int kRuns = 6;
    struct Case {
        int sections, first, switching; // switching sections first ... first + switching - 1
        int n;
        int lengths[kRuns];
    };
    const Case cases[] = {
        {4, 1, 1, 256, {32, 32, 64, 32, 96, 0}}, {4, 0, 1, 256, {4, 8, 100, 144, 0, 0}},
        {4, 3, 1, 256, {31, 1, 1, 50, 173, 0}},  {4, 2, 2, 255, {36, 40, 179, 0, 0, 0}},
        {2, 1, 1, 64, {12, 12, 12, 28, 0, 0}},   {2, 0, 2, 100, {1, 2, 3, 94, 0, 0}},
        {4, 1, 1, 13, {4, 4, 5, 0, 0, 0}},       {2, 1, 1, 5, {2, 3, 0, 0, 0, 0}},
        {4, 3, 1, 256, {256, 0, 0, 0, 0, 0}},
    };
    double base[4 * 5], unused[4 * 5];
    wavefrontTestSets(base, unused, 4);
    const auto x = noiseSignal(600, 11), y = noiseSignal(600, 12);
    for (const Case& c : cases) {
        const auto label = ::testing::Message() << c.sections << " sections, from " << c.first << ", " << c.n;
        int runCount = 0;
        while (runCount < kRuns && c.lengths[runCount] > 0) ++runCount;
        // Run r's sets of the switching sections: the base sets with scaled zeros.
        const int stride = 5 * c.switching;
        std::vector<double> sets(size_t(stride * runCount));
        for (int r = 0; r < runCount; ++r)
            for (int k = 0; k < c.switching; ++k)
                for (int i = 0; i < 5; ++i) {
                    const double v = base[5 * (c.first + k) + i];
                    sets[size_t(stride * r + 5 * k + i)] = i < 3 ? v * (1.0 + 0.05 * r) : v;
                }
        double call[4 * 5];
        std::memcpy(call, base, sizeof(call));
        for (int k = 0; k < c.switching; ++k) std::memcpy(call + 5 * (c.first + k), &sets[size_t(5 * k)], 5 * 8);
        std::vector<double> ref[2], vec[2];
        for (int ch = 0; ch < 2; ++ch) {
            ref[ch].resize(size_t(4 * c.sections));
            for (size_t i = 0; i < ref[ch].size(); ++i) ref[ch][i] = 0.02 * double(i + 1) * (ch ? -1.0 : 1.0);
            vec[ch] = ref[ch];
        }
        std::vector<float> exp[2] = {std::vector<float>(x.begin(), x.begin() + c.n),
                                     std::vector<float>(y.begin(), y.begin() + c.n)};
        for (int s = 0; s < c.sections; ++s)
            for (int ch = 0; ch < 2; ++ch) {
                const bool switches = s >= c.first && s < c.first + c.switching;
                for (int r = 0, pos = 0; r < runCount && pos < c.n; pos += c.lengths[r++]) {
                    const double* set = switches ? &sets[size_t(stride * r + 5 * (s - c.first))] : base + 5 * s;
                    const int len = std::min(c.lengths[r], c.n - pos);
                    biquad::directSection(set, ref[ch].data() + 4 * s, exp[ch].data() + pos, exp[ch].data() + pos, len);
                }
            }
        biquad::SectionSchedule q[2];
        for (int k = 0; k < c.switching; ++k) q[k] = {c.first + k, c.lengths, &sets[size_t(5 * k)], stride, runCount};
        std::vector<float> got[2] = {std::vector<float>(size_t(c.n)), std::vector<float>(size_t(c.n))};
        biquad::directPairCascadeAvxSwitching(call, vec[0].data(), vec[1].data(), c.sections, q, c.switching, x.data(),
                                              y.data(), got[0].data(), got[1].data(), c.n);
        for (int ch = 0; ch < 2; ++ch) {
            ASSERT_EQ(std::memcmp(got[ch].data(), exp[ch].data(), sizeof(float) * size_t(c.n)), 0) << label;
            ASSERT_EQ(std::memcmp(vec[ch].data(), ref[ch].data(), sizeof(double) * ref[ch].size()), 0) << label;
        }
    }
}

// Both builds of the pair kernels (the AVX registers and, where the processor
// has AVX-512VL, eight lanes to a register) against the section kernel run by
// run: up to eight sections in one call, none or some of them switching sets
// (in the first or the second register, or across both), calls shorter than
// the wavefront's depth, around it and over a block.
TEST(CascadeVectorPaths, WideWavefrontsMatchTheSectionKernelRunByRun) {
    if (!biquad::avxAvailable()) GTEST_SKIP() << "no AVX on this processor: only the SSE2 path exists";
    struct Case {
        int sections, first, switching; // switching sections first ... first + switching - 1
        int n;
        int lengths[5];
    };
    const Case cases[] = {
        {8, 0, 0, 256, {256}},
        {8, 0, 0, 29, {29}},
        {8, 0, 0, 27, {27}},
        {6, 0, 0, 256, {256}},
        {4, 0, 0, 13, {13}},
        {8, 5, 1, 256, {32, 32, 64, 32, 96}},
        {8, 3, 2, 256, {4, 8, 100, 144}},
        {8, 7, 1, 255, {31, 1, 1, 50, 172}},
        {8, 1, 1, 20, {4, 4, 12}},
        {4, 2, 1, 100, {36, 64}},
        {6, 4, 2, 256, {12, 244}},
    };
    constexpr int kMost = biquad::widestWavefrontSections;
    double ca[kMost * 5], cb[kMost * 5];
    wavefrontTestSets(ca, cb, kMost);
    const auto x = noiseSignal(300, 21), y = noiseSignal(300, 22);
    for (const bool wide : {false, true}) {
        if (wide && !biquad::avx512Available()) continue;
        biquad::allowAvx512(wide);
        for (const Case& c : cases) {
            const auto label = ::testing::Message() << (wide ? "wide, " : "AVX, ") << c.sections << " sections, "
                                                    << c.switching << " switching from " << c.first << ", " << c.n;
            int runCount = 0;
            while (runCount < 5 && c.lengths[runCount] > 0) ++runCount;
            // A switching call has one set for both channels.
            const double* setB = c.switching ? ca : cb;
            const int stride = 5 * std::max(c.switching, 1);
            std::vector<double> sets(size_t(stride * runCount));
            for (int r = 0; r < runCount; ++r)
                for (int k = 0; k < c.switching; ++k)
                    for (int i = 0; i < 5; ++i) {
                        const double v = ca[5 * (c.first + k) + i];
                        sets[size_t(stride * r + 5 * k + i)] = i < 3 ? v * (1.0 - 0.04 * r) : v;
                    }
            double call[kMost * 5];
            std::memcpy(call, ca, sizeof(call));
            for (int k = 0; k < c.switching; ++k) std::memcpy(call + 5 * (c.first + k), &sets[size_t(5 * k)], 5 * 8);
            std::vector<double> ref[2], vec[2];
            for (int ch = 0; ch < 2; ++ch) {
                ref[ch].resize(size_t(4 * c.sections));
                for (size_t i = 0; i < ref[ch].size(); ++i) ref[ch][i] = 0.015 * double(i + 1) * (ch ? 1.0 : -1.0);
                vec[ch] = ref[ch];
            }
            std::vector<float> exp[2] = {std::vector<float>(x.begin(), x.begin() + c.n),
                                         std::vector<float>(y.begin(), y.begin() + c.n)};
            for (int s = 0; s < c.sections; ++s)
                for (int ch = 0; ch < 2; ++ch) {
                    const bool switches = s >= c.first && s < c.first + c.switching;
                    const double* own = (ch ? setB : call) + 5 * s;
                    for (int r = 0, pos = 0; r < runCount && pos < c.n; pos += c.lengths[r++]) {
                        const double* set = switches ? &sets[size_t(stride * r + 5 * (s - c.first))] : own;
                        const int len = std::min(c.lengths[r], c.n - pos);
                        biquad::directSection(set, ref[ch].data() + 4 * s, exp[ch].data() + pos, exp[ch].data() + pos,
                                              len);
                    }
                }
            std::vector<float> got[2] = {std::vector<float>(size_t(c.n)), std::vector<float>(size_t(c.n))};
            if (c.switching) {
                biquad::SectionSchedule q[kMost];
                for (int k = 0; k < c.switching; ++k)
                    q[k] = {c.first + k, c.lengths, &sets[size_t(5 * k)], stride, runCount};
                biquad::directPairCascadeAvxSwitching(call, vec[0].data(), vec[1].data(), c.sections, q, c.switching,
                                                      x.data(), y.data(), got[0].data(), got[1].data(), c.n);
            } else {
                biquad::directPairCascadeAvx(ca, cb, vec[0].data(), vec[1].data(), c.sections, x.data(), y.data(),
                                             got[0].data(), got[1].data(), c.n);
            }
            for (int ch = 0; ch < 2; ++ch) {
                EXPECT_EQ(std::memcmp(got[ch].data(), exp[ch].data(), sizeof(float) * size_t(c.n)), 0) << label;
                EXPECT_EQ(std::memcmp(vec[ch].data(), ref[ch].data(), sizeof(double) * ref[ch].size()), 0) << label;
            }
        }
    }
    biquad::allowAvx512(true);
}

// A band on a ramp as the chains run it: its section switches sets every 32
// samples of each call (and at a jump, after one sample), over consecutive
// calls of odd lengths with the state carried on, at every position of the
// wavefront, on both builds. Calls of 77 samples put switches into the
// draining steps, calls of 13 into the short calls' steps.
TEST(CascadeVectorPaths, SwitchingWavefrontsFollowARampOverConsecutiveCalls) {
    if (!biquad::avxAvailable()) GTEST_SKIP() << "no AVX on this processor: only the SSE2 path exists";
    constexpr int kMost = biquad::widestWavefrontSections;
    const int calls[] = {77, 256, 13, 255, 100, 29, 64, 77};
    double base[kMost * 5], unused[kMost * 5];
    wavefrontTestSets(base, unused, kMost);
    const auto x = noiseSignal(1000, 31), y = noiseSignal(1000, 32);
    for (const bool wide : {false, true}) {
        if (wide && !biquad::avx512Available()) continue;
        biquad::allowAvx512(wide);
        for (const int sections : {2, 4, 6, 8})
            for (int first = 0; first < sections; ++first) {
                std::vector<double> ref[2], vec[2];
                for (int ch = 0; ch < 2; ++ch) {
                    ref[ch].assign(size_t(4 * sections), 0.0);
                    vec[ch] = ref[ch];
                }
                int pos = 0, design = 0;
                for (size_t k = 0; k < std::size(calls); ++k) {
                    const int n = calls[k];
                    const auto label = ::testing::Message() << (wide ? "wide, " : "AVX, ") << sections
                                                            << " sections, switching " << first << ", call " << k;
                    // Runs of 32 from the call's start; the fourth call jumps after one sample.
                    std::vector<int32_t> lengths;
                    for (int at = 0; at < n;) {
                        const int len = std::min(k == 3 && at == 0 ? 1 : 32, n - at);
                        lengths.push_back(len);
                        at += len;
                    }
                    const int runCount = int(lengths.size());
                    std::vector<double> sets(size_t(5 * runCount));
                    for (int r = 0; r < runCount; ++r, ++design)
                        for (int i = 0; i < 5; ++i) {
                            const double v = base[5 * first + i];
                            sets[size_t(5 * r + i)] = i < 3 ? v * (1.0 + 0.01 * design) : v;
                        }
                    double call[kMost * 5];
                    std::memcpy(call, base, sizeof(call));
                    std::memcpy(call + 5 * first, sets.data(), 5 * sizeof(double));
                    std::vector<float> exp[2] = {std::vector<float>(x.begin() + pos, x.begin() + pos + n),
                                                 std::vector<float>(y.begin() + pos, y.begin() + pos + n)};
                    for (int s = 0; s < sections; ++s)
                        for (int ch = 0; ch < 2; ++ch)
                            for (int r = 0, at = 0; r < runCount; at += lengths[size_t(r++)]) {
                                const double* set = s == first ? &sets[size_t(5 * r)] : base + 5 * s;
                                biquad::directSection(set, ref[ch].data() + 4 * s, exp[ch].data() + at,
                                                      exp[ch].data() + at, lengths[size_t(r)]);
                            }
                    const biquad::SectionSchedule q{first, lengths.data(), sets.data(), 5, runCount};
                    std::vector<float> got[2] = {std::vector<float>(size_t(n)), std::vector<float>(size_t(n))};
                    biquad::directPairCascadeAvxSwitching(call, vec[0].data(), vec[1].data(), sections, &q, 1,
                                                          x.data() + pos, y.data() + pos, got[0].data(), got[1].data(),
                                                          n);
                    for (int ch = 0; ch < 2; ++ch) {
                        ASSERT_EQ(std::memcmp(got[ch].data(), exp[ch].data(), sizeof(float) * size_t(n)), 0) << label;
                        ASSERT_EQ(std::memcmp(vec[ch].data(), ref[ch].data(), sizeof(double) * ref[ch].size()), 0)
                            << label;
                    }
                    pos += n;
                }
            }
    }
    biquad::allowAvx512(true);
}

// One NaN or infinite input sample must not silence the channel: the call
// that carries it may be bad, the next one is finite and the filter settles
// back onto the clean signal's output.
TEST(CascadeNonFiniteInput, ABadSampleIsForgottenAfterItsCall) {
    struct Case {
        float bad;
        int channels;
    };
    const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), 1},
                          {std::numeric_limits<float>::infinity(), 1},
                          {std::numeric_limits<float>::quiet_NaN(), 2},
                          {-std::numeric_limits<float>::infinity(), 2}};
    for (const Case& c : cases) {
        wave::Environment env;
        env.setSampleRate(48000.0f);
        // Filters 0/1 see the bad sample, 2/3 the clean sine.
        std::vector<std::unique_ptr<wave::Input>> in;
        std::vector<std::unique_ptr<RandomCascade>> f;
        for (int i = 0; i < 4; ++i) {
            in.push_back(std::make_unique<wave::Input>(&env));
            f.push_back(std::make_unique<RandomCascade>(&env, 8, 5));
            f.back()->input = in.back().get();
        }
        if (c.channels == 2) {
            f[0]->linkTo(f[1].get(), 1);
            f[2]->linkTo(f[3].get(), 1);
        }
        std::vector<float> clean(8192 + 256);
        for (size_t i = 0; i < clean.size(); ++i) clean[i] = 0.5f * std::sin(0.03f * float(i));
        std::vector<float> dirty = clean;
        dirty[1000] = c.bad;
        for (int pos = 0; pos < 8192; pos += 256) {
            env.tick();
            for (int i = 0; i < 4; ++i) {
                in[size_t(i)]->data = (i < 2 ? dirty : clean).data() + pos;
                in[size_t(i)]->remaining = 256;
            }
            for (int i = 0; i < c.channels; ++i) {
                const float* d = f[size_t(i)]->pull(256)->data;
                const float* ref = f[size_t(2 + i)]->pull(256)->data;
                for (int k = 0; k < 256; ++k) {
                    if (pos + 256 <= 1000) { ASSERT_EQ(d[k], ref[k]) << pos + k; }
                    if (pos >= 1024) { ASSERT_TRUE(std::isfinite(d[k])) << pos + k; }
                    // The restarted sections settle (poles within radius 0.95
                    // decay far below 1e-4 in 5000 samples).
                    if (pos >= 6144) { ASSERT_NEAR(d[k], ref[k], 1e-4) << pos + k; }
                }
            }
            env.advance(256);
        }
    }
}

// The cascades of one environment borrow their schedules for one call. A
// linked pair processed in one pass (mode 2) whose second gain follows
// another such pair, whose second gain follows a third filter: the upstream
// filters run before either cascade of a pair fills its schedules, so one
// pair's schedules at most are out at once, and none stays out after a slice.
TEST(CascadeScheduleLoans, NestedControlsKeepOnePairOut) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    wave::Input in(&env);
    auto bell = [&](float hz) {
        auto f = std::make_unique<EQFilter>(&env, 8, EQFilter::kCrossfade);
        f->shape.assign(AnalogFilterPrototype::Bell);
        f->frequency.assign(std::log2(hz));
        f->gain.assign(3.0f);
        f->q.assign(1.0f);
        f->input = &in;
        return f;
    };
    auto a = bell(100), b = bell(300), c = bell(900), d = bell(2700), e = bell(8100);
    a->linkTo(b.get(), 2);
    c->linkTo(d.get(), 2);
    b->gain.source = c.get();
    d->gain.source = e.get();
    ASSERT_NE(env.cascadeWork, nullptr);
    const ScheduleLender& lender = static_cast<const ScheduleLender&>(*env.cascadeWork);
    const std::vector<float> x = ramp(20 * 256);
    for (int k = 0; k < 20; ++k) {
        env.tick();
        in.data = x.data() + k * 256;
        in.remaining = 256;
        a->pull(256);
        b->pull(256);
        ASSERT_EQ(lender.lentCount, 0) << k;
        env.advance(256);
    }
    EXPECT_EQ(lender.mostLent, 2);
}
