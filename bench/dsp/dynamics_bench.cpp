// Per-sample cost of the saturation and dynamics nodes at 48 kHz.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/dynamics/band_compander.h"
#include "dsp/dynamics/envelope.h"
#include "dsp/dynamics/safety_limiter.h"
#include "dsp/dynamics/wave_shaper_nodes.h"

namespace {

// Pulls 256-sample slices through small graphs and times the node at the end. LoopSource fills the
// input block, the node under test reaches it through its input pointer, and DoNotOptimize on the
// first output sample keeps the work from being discarded. Each graph iteration runs tick, the
// pulls, then advance by the slice length, on one Environment shared by source and node. The
// shaper kernel is called directly on plain buffers instead.
constexpr int32_t kSlice = 256;

// Plays a looping test signal into the graph.
class LoopSource : public wave::Producer {
public:
    explicit LoopSource(wave::Environment* env, double phaseStep) : wave::Producer(env) {
        signal.resize(48000);
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] = 0.8f * static_cast<float>(std::sin(phaseStep * static_cast<double>(i)));
    }
    void produce(wave::BasicBlock<float>* block, int32_t n, int32_t) override {
        // A request that would run past the end restarts at zero: 187 slices of 256 use 47872 of
        // the 48000 samples, and the next one rewinds, leaving the last 128 unplayed. n must not
        // exceed the signal's length.
        if (pos + static_cast<size_t>(n) > signal.size()) pos = 0;
        std::copy(signal.begin() + static_cast<long>(pos), signal.begin() + static_cast<long>(pos) + n, block->data);
        block->constant = false;
        pos += static_cast<size_t>(n);
    }
    std::vector<float> signal;
    size_t pos = 0;
};

// Sets the flush-to-zero (0x8000) and denormals-are-zero (0x0040) bits of MXCSR and keeps the
// others, since denormal operands can slow SSE arithmetic greatly. The register belongs to the
// calling thread.
void denormalsOff() { _mm_setcsr(_mm_getcsr() | 0x8040); }

// The rate flag scales the count by the iterations and divides by elapsed time, and kInvert flips
// that to time per sample: 256 samples in 2.56 microseconds give 10 ns.
void reportPerSample(benchmark::State& state, int64_t samplesPerIteration) {
    state.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(samplesPerIteration),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// "Warm": the tube style, 4x oversampled, one clipper per channel of a stereo pair.
template <typename StyleType>
void warmChainStereo(benchmark::State& state) {
    denormalsOff();
    wave::Environment env;
    env.setSampleRate(48000.0f);
    StyleType converters(&env);
    // The branch is discarded at compile time for other styles, so they need no attenuation
    // member.
    if constexpr (std::is_same_v<StyleType, sr::ConverterStyle>) converters.attenuation.assign(70.0f);
    converters.setFactor(4);
    LoopSource left(&env, 0.0577), right(&env, 0.0411);
    FunctionTableClipper clipL(&converters), clipR(&converters);
    clipL.input = &left;
    clipR.input = &right;
    for (FunctionTableClipper* c : {&clipL, &clipR}) {
        c->style = &FunctionTableClipper::secondStyle;
        c->drive.parameter().setTarget(0.6f, 0.0f);
    }
    for (auto _ : state) {
        // Both channels are pulled between one tick and one advance, so they render the same slice
        // of time.
        env.tick();
        benchmark::DoNotOptimize(clipL.pull(kSlice)->data[0]);
        benchmark::DoNotOptimize(clipR.pull(kSlice)->data[0]);
        env.advance(kSlice);
    }
    reportPerSample(state, kSlice); // per stereo sample frame
}
BENCHMARK_TEMPLATE(warmChainStereo, sr::ConverterStyle)->Name("WarmChainStereo4x/FIR");
BENCHMARK_TEMPLATE(warmChainStereo, sr::IIRConverterStyle)->Name("WarmChainStereo4x/IIR");

void subtleChainMono(benchmark::State& state) {
    denormalsOff();
    wave::Environment env;
    env.setSampleRate(48000.0f);
    sr::ConverterStyle converters(&env);
    converters.attenuation.assign(70.0f);
    // Factor 1 serves as the baseline against which the cost of factor 4 is read.
    converters.setFactor(static_cast<int32_t>(state.range(0)));
    LoopSource src(&env, 0.0577);
    FunctionTableClipper clip(&converters);
    clip.input = &src;
    clip.style = &FunctionTableClipper::firstStyle;
    clip.drive.parameter().setTarget(0.6f, 0.0f);
    for (auto _ : state) {
        env.tick();
        benchmark::DoNotOptimize(clip.pull(kSlice)->data[0]);
        env.advance(kSlice);
    }
    reportPerSample(state, kSlice);
}
BENCHMARK(subtleChainMono)->Arg(1)->Arg(4)->Name("SubtleChainMono/factor");

template <typename Node>
void dynamicsNode(benchmark::State& state) {
    denormalsOff();
    wave::Environment env;
    env.setSampleRate(48000.0f);
    LoopSource src(&env, 0.0577);
    // The node keeps its constructed settings; a type used here needs a constructor from an
    // Environment pointer, an input and a pull method.
    Node node(&env);
    node.input = &src;
    for (auto _ : state) {
        env.tick();
        benchmark::DoNotOptimize(node.pull(kSlice)->data[0]);
        env.advance(kSlice);
    }
    reportPerSample(state, kSlice);
}
BENCHMARK_TEMPLATE(dynamicsNode, SafetyLimiter)->Name("SafetyLimiter");
BENCHMARK_TEMPLATE(dynamicsNode, BandCompander)->Name("BandCompander");
BENCHMARK_TEMPLATE(dynamicsNode, NoiseFilter)->Name("NoiseFilter/level0");
// Fixed times: the one-coefficient-pair path of the envelope follower.
BENCHMARK_TEMPLATE(dynamicsNode, Capacitor)->Name("Capacitor/fixedTimes");

void shaperKernel(benchmark::State& state) {
    std::unique_ptr<WaveShaper> w(WaveShaper::create(static_cast<int32_t>(state.range(0)), 1.0f, 1.0f, false));
    std::vector<float> x(kSlice), y(kSlice);
    // The sine peaks near 2, so the shaper also sees input beyond plus or minus 1. Every iteration
    // reuses these samples, about four periods.
    for (int i = 0; i < kSlice; ++i) x[static_cast<size_t>(i)] = std::sin(0.1f * static_cast<float>(i)) * 2.0f;
    for (auto _ : state) {
        w->process(x.data(), nullptr, y.data(), kSlice);
        benchmark::DoNotOptimize(y[0]);
    }
    reportPerSample(state, kSlice);
}
BENCHMARK(shaperKernel)->Arg(0)->Arg(4)->Arg(11)->Arg(12)->Name("ShaperKernel/type");

} // namespace
