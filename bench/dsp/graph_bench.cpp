// Per-sample cost of graph nodes: a ramped gain and a four-input mixer.
#include <benchmark/benchmark.h>

#include <vector>

#include "dsp/wave/float_parameter.h"
#include "dsp/wave/graph.h"
#include "dsp/wave/mixing.h"

namespace {

constexpr int32_t kSlice = 256;

// A source whose block holds noise written once; producing costs nothing,
// so the figures are the node's own.
class Noise : public wave::Producer {
public:
    Noise(wave::Environment* env, uint32_t seed) : wave::Producer(env) {
        uint32_t state = seed;
        for (int32_t i = 0; i < ownBlock->size; ++i) {
            state = state * 1664525u + 1013904223u;
            ownBlock->data[i] = static_cast<float>(static_cast<int32_t>(state)) * 4.656613e-10f;
        }
    }
    void produce(wave::BasicBlock<float>*, int32_t, int32_t) override {}
};

// CPU time per sample, printed with its unit (e.g. "per_sample=1.15ns").
void reportPerSample(benchmark::State& state, int64_t samples) {
    state.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The gain node with its gain always ramping (retargeted every 960 samples).
void BM_RampedVolume(benchmark::State& state) {
    wave::Environment env;
    env.setSampleRate(48000.0f);
    Noise noise(&env, 1);
    VolumeFilter vol(&env);
    vol.input = &noise;
    int64_t samples = 0;
    int slice = 0;
    for (auto _ : state) {
        env.tick();
        benchmark::DoNotOptimize(vol.pull(kSlice)->data[0]);
        env.advance(kSlice, 0);
        if (++slice % 4 == 0) vol.gain.assign(slice % 8 == 0 ? 0.25f : 0.75f);
        samples += kSlice;
    }
    reportPerSample(state, samples);
}
BENCHMARK(BM_RampedVolume);

// Four inputs summed, with constant gains (arg 0) or ramping gains (arg 1).
void BM_FourInputMixer(benchmark::State& state) {
    const bool ramping = state.range(0) != 0;
    wave::Environment env;
    env.setSampleRate(48000.0f);
    Noise a(&env, 1), b(&env, 2), c(&env, 3), d(&env, 4);
    Mixer mix(&env);
    mix.addInput(&a, 0.5f);
    mix.addInput(&b, 0.25f);
    mix.addInput(&c, 0.75f);
    mix.addInput(&d, 1.0f);
    // Run once so that gains ramp from then on.
    env.tick();
    mix.pull(kSlice);
    env.advance(kSlice, 0);
    int64_t samples = 0;
    int slice = 0;
    for (auto _ : state) {
        env.tick();
        benchmark::DoNotOptimize(mix.pull(kSlice)->data[0]);
        env.advance(kSlice, 0);
        if (ramping && ++slice % 4 == 0)
            for (int k = 0; k < 4; ++k) mix.slot(k).gain.assign(slice % 8 == 0 ? 0.2f : 0.6f);
        samples += kSlice;
    }
    reportPerSample(state, samples);
}
BENCHMARK(BM_FourInputMixer)->Arg(0)->Arg(1);

} // namespace
