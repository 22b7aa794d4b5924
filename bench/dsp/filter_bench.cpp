// Biquad cascade throughput (ns per section per channel-sample) and the cost
// of a band redesign.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <xmmintrin.h>

#include "dsp/filters/biquad_kernels.h"
#include "dsp/filters/eq_filter.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A cascade with a fixed design: one run per call, or one run per sample
// alternating between two sets so that no runs merge.
class FixedCascade : public BiquadFilter {
public:
    FixedCascade(wave::Environment* env, int sections, bool perSample)
        : BiquadFilter(env, 8, 1), count(sections), alternate(perSample) {
        AnalogFilterPrototype p;
        setupBandPrototype(AnalogFilterPrototype::Bell, 8, 6, 1, 2 * kPi * 1000 / 48000, p, 1.0f);
        p.toBiquads(sets[0], 0, biquad::directForm, true);
        setupBandPrototype(AnalogFilterPrototype::Bell, 8, 6.5f, 1, 2 * kPi * 1000 / 48000, p, 1.0f);
        p.toBiquads(sets[1], 0, biquad::directForm, true);
    }
    void updateCoefficients(int32_t n, CascadeProcessor& c) override {
        c.sectionCount = count;
        if (!alternate) {
            c.append(n, sets[0], 1.0f);
            return;
        }
        for (int32_t i = 0; i < n; ++i) c.append(1, sets[i & 1], 1.0f);
    }
    int count;
    bool alternate;
    double sets[2][40] = {};
};

void setFlushToZero() { _mm_setcsr(_mm_getcsr() | 0x8040); }

// range(0): sections; range(1): 1 mono, 2 linked pair; range(2): per-sample
// runs; range(3): 1 lets the cascade use AVX where the processor has it, 0
// keeps it on the SSE2 path.
void BM_Cascade(benchmark::State& state) {
    setFlushToZero();
    biquad::allowAvx(state.range(3) != 0);
    const int sections = int(state.range(0));
    const int channels = int(state.range(1));
    const bool perSample = state.range(2) != 0;
    wave::Environment env;
    env.setSampleRate(48000.0f);
    wave::Input inL(&env), inR(&env);
    std::vector<float> x(4096);
    unsigned seed = 1;
    for (float& v : x) {
        seed = seed * 1103515245u + 12345u;
        v = float(int(seed >> 16 & 0x7FFF) - 16384) / 32768.0f;
    }
    FixedCascade l(&env, sections, perSample), r(&env, sections, perSample);
    l.input = &inL;
    r.input = &inR;
    if (channels == 2) l.linkTo(&r, 1);
    int pos = 0;
    for (auto _ : state) {
        env.tick();
        inL.data = x.data() + pos;
        inR.data = x.data() + pos;
        benchmark::DoNotOptimize(l.pull(256)->data);
        if (channels == 2) benchmark::DoNotOptimize(r.pull(256)->data);
        env.advance(256);
        pos = (pos + 256) & 2047;
    }
    const double items = double(state.iterations()) * 256.0 * sections * channels;
    state.counters["per_section_channel_sample"] =
        benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    biquad::allowAvx(true);
}

BENCHMARK(BM_Cascade)
    ->ArgNames({"sections", "channels", "perSampleRuns", "avx"})
    ->Args({1, 1, 0, 1})
    ->Args({3, 1, 0, 1})
    ->Args({8, 1, 0, 0})
    ->Args({8, 1, 0, 1})
    ->Args({1, 2, 0, 1})
    ->Args({3, 2, 0, 1})
    ->Args({8, 2, 0, 0})
    ->Args({8, 2, 0, 1})
    ->Args({8, 1, 1, 1})
    ->Args({8, 2, 1, 1});

// The pair wavefront over eight sections in 256-sample calls, as a chain of
// bells runs it: range(0) is 1 when section 4 switches sets every 32 samples
// (a band on a gain ramp), 0 when every set holds.
void BM_PairWavefront8(benchmark::State& state) {
    setFlushToZero();
    const bool switching = state.range(0) != 0;
    AnalogFilterPrototype p;
    double sets[8][40] = {};
    for (int k = 0; k < 8; ++k) {
        setupBandPrototype(AnalogFilterPrototype::Bell, 1, 6.0f + 0.5f * float(k), 1, 2 * kPi * (100 + 300 * k) / 48000,
                           p, 1.0f);
        p.toBiquads(sets[k], 0, biquad::directForm, true);
    }
    double c[8 * 5];
    for (int s = 0; s < 8; ++s) std::copy_n(sets[s], 5, c + 5 * s);
    int32_t lengths[8];
    double runSets[8 * 5];
    for (int r = 0; r < 8; ++r) {
        lengths[r] = 32;
        std::copy_n(sets[r], 5, runSets + 5 * r);
    }
    const biquad::SectionSchedule q{4, lengths, runSets, 5, 8};
    double sa[8 * 4] = {}, sb[8 * 4] = {};
    std::vector<float> x(4096), y(256), z(256);
    unsigned seed = 1;
    for (float& v : x) {
        seed = seed * 1103515245u + 12345u;
        v = float(int(seed >> 16 & 0x7FFF) - 16384) / 32768.0f;
    }
    int pos = 0;
    for (auto _ : state) {
        if (switching)
            biquad::directPairCascadeAvxSwitching(c, sa, sb, 8, &q, 1, x.data() + pos, x.data() + pos + 1, y.data(),
                                                  z.data(), 256);
        else
            biquad::directPairCascadeAvx(c, c, sa, sb, 8, x.data() + pos, x.data() + pos + 1, y.data(), z.data(), 256);
        benchmark::DoNotOptimize(y.data());
        pos = (pos + 256) & 2047;
    }
    state.counters["per_section_channel_sample"] = benchmark::Counter(
        double(state.iterations()) * 256.0 * 16.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_PairWavefront8)->ArgName("switching")->Arg(0)->Arg(1);

// range(0): coefficient calculation (0 matched, 1 bilinear).
void BM_Redesign8Sections(benchmark::State& state) {
    const int mode = int(state.range(0));
    AnalogFilterPrototype p;
    double set[40];
    float g = 6.0f;
    for (auto _ : state) {
        setupBandPrototype(AnalogFilterPrototype::Bell, 8, g, 1.3f, 2 * kPi * 1000 / 48000, p, 1.0f);
        p.toBiquads(set, mode, biquad::directForm, true);
        benchmark::DoNotOptimize(set[0]);
        g = g > 10.0f ? 6.0f : g + 0.01f;
    }
    state.counters["per_section"] =
        benchmark::Counter(double(state.iterations()) * 8.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Redesign8Sections)->ArgName("bilinear")->Arg(0)->Arg(1);

// One design of a band under gain automation: a second-order bell (12 dB per
// octave) on a gain ramp, as a node redesigns at every checkpoint of the ramp.
void BM_RedesignBellOnGainRamp(benchmark::State& state) {
    AnalogFilterDesign p;
    double set[40] = {};
    float g = 0.0f;
    for (auto _ : state) {
        setupBandPrototype(AnalogFilterPrototype::Bell, 1, g, 1, 2 * kPi * 1000 / 48000, p, 1.0f);
        p.toBiquads(set, 0, biquad::directForm, false);
        benchmark::DoNotOptimize(set[0]);
        g = g > 12.0f ? 0.0f : g + 0.008f;
    }
    state.counters["ns_per_design"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_RedesignBellOnGainRamp);

// The same ramp's designs eight at a time, as a node designs the checks of
// one block, several to a register (the scalar figure above without AVX).
// range(0): 1 lets the AVX-512 kernel run where the processor has it.
void BM_RedesignBellLanesOnGainRamp(benchmark::State& state) {
    biquad::allowAvx512(state.range(0) != 0);
    AnalogFilterDesign p;
    double sets[8][5] = {};
    float g = 0.0f;
    for (auto _ : state) {
        float gains[8];
        for (float& x : gains) {
            x = std::exp(g * 0.115129255f);
            g = g > 12.0f ? 0.0f : g + 0.008f;
        }
        benchmark::DoNotOptimize(p.designSecondOrderBells(gains, 8, 0.70710677f, 2 * kPi * 1000 / 48000, false, sets));
        benchmark::DoNotOptimize(sets[7][0]);
    }
    state.counters["ns_per_design"] =
        benchmark::Counter(double(state.iterations()) * 8.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    biquad::allowAvx512(true);
}

BENCHMARK(BM_RedesignBellLanesOnGainRamp)->ArgName("avx512")->Arg(0)->Arg(1);

} // namespace
