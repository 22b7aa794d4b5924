// The whole equalizer through GenericPluginProcessor::process, so that the
// floating-point mode and the slicing are the host road's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/tarn_processor.h"

namespace {

constexpr int kBlock = 256;
constexpr int kBlocksPerIteration = 64;

void runEqualizer(benchmark::State& state, int usedBands, bool steadyRuns = true) {
    TarnProcessor p(1); // stereo
    p.environment->setSampleRate(48000.0f);
    p.steadyBandRuns = steadyRuns;
    for (int b = 0; b < usedBands; ++b) {
        EQParameterSet& s = p.bands[b];
        s.used.setValue(1.0f, 0);
        s.frequency.setValue(std::log2(40.0f * std::pow(1.26f, float(b))), 0);
        s.gain.setValue(6.0f, 0);
        s.q.setValue(qUnwarp(1.0f), 0);
    }
    std::mt19937 g(1);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kBlock * kBlocksPerIteration);
        out[c].resize(kBlock);
        for (float& v : in[c]) v = d(g);
    }
    float* outputs[2] = {out[0].data(), out[1].data()};
    const auto block = [&](int k) {
        const float* inputs[2] = {in[0].data() + k * kBlock, in[1].data() + k * kBlock};
        p.process(inputs, 2, outputs, 2, kBlock, nullptr);
    };
    for (int k = 0; k < kBlocksPerIteration; ++k) block(k); // settle ramps
    for (auto _ : state) {
        for (int k = 0; k < kBlocksPerIteration; ++k) block(k);
        benchmark::DoNotOptimize(out[0].data());
    }
    const double frames = double(state.iterations()) * kBlock * kBlocksPerIteration;
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void ZeroLatency24Bells(benchmark::State& state) { runEqualizer(state, 24); }
void ZeroLatencyNoBand(benchmark::State& state) { runEqualizer(state, 0); }
// Every band as its own node: what the one-pass runs of steady bands save.
void ZeroLatency24BellsBandByBand(benchmark::State& state) { runEqualizer(state, 24, false); }

} // namespace

BENCHMARK(ZeroLatency24Bells)->Unit(benchmark::kMicrosecond);
BENCHMARK(ZeroLatencyNoBand)->Unit(benchmark::kMicrosecond);
BENCHMARK(ZeroLatency24BellsBandByBand)->Unit(benchmark::kMicrosecond);
