// The whole equalizer through GenericPluginProcessor::process, so that the
// floating-point mode and the slicing are the host road's.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "engine/tarn_processor.h"

namespace {

constexpr int kBlock = 256;
constexpr int kBlocksPerIteration = 64;
constexpr float kRate = 48000.0f;

// What a row plays: the 24 bells (40 Hz x 1.26^i, +6 dB, Q 1) on every
// channel but the LFE, over noise, in 256-frame blocks at 48 kHz.
struct Setup {
    int usedBands = 24;
    bool steadyRuns = true;
    float mode = TarnParameters::ZeroLatency;
    float resolution = TarnParameters::Medium;
    bool dynamicBand = false;  // band 1 dynamic (Dynamic Range -6 dB)
    bool dynamicBands = false; // every band dynamic
    bool spectralBands = false;
    bool automated = false; // Band 13 Gain: 0 to +12 dB, a 2 s triangle, one event per block
    int32_t layout = 1;     // stereo
};

// Voluntary and involuntary context switches of the calling thread so far.
long threadSwitches() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

// Band 13's gain for the block that starts at frame f.
float automatedGain(int64_t f) {
    constexpr double kPeriod = 2.0 * kRate;
    const double t = std::fmod(double(f), kPeriod) / kPeriod;
    return float(12.0 * (1.0 - std::fabs(2.0 * t - 1.0)));
}

void runEqualizer(benchmark::State& state, const Setup& setup) {
    TarnProcessor p(setup.layout);
    p.environment->setSampleRate(kRate);
    p.steadyBandRuns = setup.steadyRuns;
    p.processingMode.setValue(setup.mode, 0);
    p.processingResolution.setValue(setup.resolution, 0);
    for (int b = 0; b < setup.usedBands; ++b) {
        EQParameterSet& s = p.bands[b];
        s.used.setValue(1.0f, 0);
        s.frequency.setValue(std::log2(40.0f * std::pow(1.26f, float(b))), 0);
        s.gain.setValue(6.0f, 0);
        s.q.setValue(qUnwarp(1.0f), 0);
        if (setup.dynamicBands || setup.spectralBands) s.dynamicRange.setValue(-6.0f, 0);
        if (setup.spectralBands) s.spectralEnabled.setValue(1.0f, 0);
    }
    // A dynamic band keeps its linear-phase kernel in continuous recomputation.
    if (setup.dynamicBand) p.bands[0].dynamicRange.setValue(-6.0f, 0);
    const int channels = p.layoutChannelCount();
    const auto count = static_cast<size_t>(channels);
    std::mt19937 g(1);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<std::vector<float>> in(count), out(count);
    std::vector<float*> outputs(count);
    std::vector<const float*> inputs(count);
    for (int c = 0; c < channels; ++c) {
        in[size_t(c)].resize(kBlock * kBlocksPerIteration);
        out[size_t(c)].resize(kBlock);
        outputs[size_t(c)] = out[size_t(c)].data();
        for (float& v : in[size_t(c)]) v = d(g);
    }
    int64_t frame = 0;
    const auto block = [&](int k) {
        for (int c = 0; c < channels; ++c) inputs[size_t(c)] = in[size_t(c)].data() + k * kBlock;
        if (setup.automated) p.bands[12].gain.setValue(automatedGain(frame), 0);
        p.process(inputs.data(), channels, outputs.data(), channels, kBlock, nullptr);
        frame += kBlock;
    };
    // Settle ramps and the first kernels.
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < kBlocksPerIteration; ++k) block(k);
    // An iteration (16384 samples) spans every kind of slice the granular
    // schedules make; the median of the iterations' worst slices leaves out
    // the odd preemption of a shared machine.
    using Clock = std::chrono::steady_clock;
    double totalSlices = 0.0, sliceCount = 0.0, slowest = 0.0;
    std::vector<double> iterationWorst;
    iterationWorst.reserve(1 << 16);
    // Every slice, for the share of heavy calls.
    std::vector<double> slices;
    slices.reserve(1 << 21);
    for (auto _ : state) {
        double worst = 0.0;
        for (int k = 0; k < kBlocksPerIteration; ++k) {
            const Clock::time_point start = Clock::now();
            block(k);
            const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
            worst = std::max(worst, ns);
            if (slices.size() < slices.capacity()) slices.push_back(ns);
            totalSlices += ns;
            sliceCount += 1.0;
        }
        slowest = std::max(slowest, worst);
        if (iterationWorst.size() < iterationWorst.capacity()) iterationWorst.push_back(worst);
        benchmark::DoNotOptimize(out[0].data());
    }
    double worstSlice = 0.0;
    if (!iterationWorst.empty()) {
        const auto middle = iterationWorst.begin() + std::ptrdiff_t(iterationWorst.size() / 2);
        std::nth_element(iterationWorst.begin(), middle, iterationWorst.end());
        worstSlice = *middle;
    }
    const double frames = double(state.iterations()) * kBlock * kBlocksPerIteration;
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The worst 256-sample slice against the mean one.
    state.counters["worst_slice_ratio"] = sliceCount > 0.0 ? worstSlice / (totalSlices / sliceCount) : 0.0;
    state.counters["worst_slice_us"] = worstSlice * 1e-3;
    // The slowest call of the whole run, preemptions included.
    state.counters["slowest_slice_us"] = slowest * 1e-3;
    // One call in a thousand is slower than this.
    if (!slices.empty()) {
        const auto at = slices.begin() + std::ptrdiff_t(double(slices.size() - 1) * 0.999);
        std::nth_element(slices.begin(), at, slices.end());
        state.counters["p999_slice_us"] = *at * 1e-3;
    }
    // The slowest call as the peer's script takes it: five stretches of five
    // seconds, each one's slowest call among those the thread was not
    // switched out during, from the stretch whose mean call is the median.
    // Untimed by the benchmark, after its loop, so that the switch counts
    // cost the rows nothing.
    constexpr int kStretches = 5;
    constexpr int kStretchCalls = int(5 * kRate) / kBlock;
    std::vector<std::pair<double, double>> stretches; // (mean clean call, slowest clean call), ns
    for (int s = 0; s < kStretches; ++s) {
        double cleanSum = 0.0, cleanCount = 0.0, cleanSlowest = 0.0;
        for (int i = 0; i < kStretchCalls; ++i) {
            const long switchesBefore = threadSwitches();
            const Clock::time_point start = Clock::now();
            block(i % kBlocksPerIteration);
            const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
            if (threadSwitches() != switchesBefore) continue;
            cleanSum += ns;
            cleanCount += 1.0;
            cleanSlowest = std::max(cleanSlowest, ns);
        }
        stretches.emplace_back(cleanCount > 0.0 ? cleanSum / cleanCount : 0.0, cleanSlowest);
    }
    std::sort(stretches.begin(), stretches.end());
    state.counters["clean_slowest_us"] = stretches[kStretches / 2].second * 1e-3;
}

void ZeroLatency24Bells(benchmark::State& state) { runEqualizer(state, {}); }
void ZeroLatencyNoBand(benchmark::State& state) { runEqualizer(state, {.usedBands = 0}); }
// Every band as its own node: what the one-pass runs of steady bands save.
void ZeroLatency24BellsBandByBand(benchmark::State& state) { runEqualizer(state, {.steadyRuns = false}); }
void NaturalPhase24Bells(benchmark::State& state) { runEqualizer(state, {.mode = TarnParameters::NaturalPhase}); }
void LinearPhase24Bells(benchmark::State& state) { runEqualizer(state, {.mode = TarnParameters::LinearPhase}); }
// One band's kernel recomputed continuously from its compander.
void LinearPhase24BellsDynamic(benchmark::State& state) {
    runEqualizer(state, {.mode = TarnParameters::LinearPhase, .dynamicBand = true});
}
// The argument: Processing Resolution, Low (0) to Maximum (4).
void LinearPhase24BellsAtResolution(benchmark::State& state) {
    runEqualizer(state, {.mode = TarnParameters::LinearPhase, .resolution = float(state.range(0))});
}
void ZeroLatency24BellsAutomated(benchmark::State& state) { runEqualizer(state, {.automated = true}); }
void NaturalPhase24BellsAutomated(benchmark::State& state) {
    runEqualizer(state, {.mode = TarnParameters::NaturalPhase, .automated = true});
}
void LinearPhase24BellsAutomated(benchmark::State& state) {
    runEqualizer(state, {.mode = TarnParameters::LinearPhase, .resolution = float(state.range(0)), .automated = true});
}
void ZeroLatency24DynamicBells(benchmark::State& state) { runEqualizer(state, {.dynamicBands = true}); }
void ZeroLatency24SpectralBells(benchmark::State& state) { runEqualizer(state, {.spectralBands = true}); }
// The argument: the channel layout (0 mono, 1 stereo, 6 5.1, 22 7.1.4).
void ZeroLatency24BellsLayout(benchmark::State& state) { runEqualizer(state, {.layout = int32_t(state.range(0))}); }
void LinearPhase24BellsLayout(benchmark::State& state) {
    runEqualizer(state, {.mode = TarnParameters::LinearPhase, .layout = int32_t(state.range(0))});
}

// Processing Mode changes arriving as events inside blocks of 512 samples.
// Each change's blocks (from the one carrying it until 64 blocks after the
// new graph plays) are timed against the median steady block of the old and
// new modes, measured in the same run: worst_block_ratio is the largest
// quotient. Hosted, the rebuild runs on the builder thread; the synchronous
// row builds inside the block, as an unhosted processor does.
void runModeChanges(benchmark::State& state, bool hosted) {
    constexpr int kChangeBlock = 512;
    const float rate = float(state.range(0));
    using Clock = std::chrono::steady_clock;
    std::mt19937 g(1);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> in(kChangeBlock), out[2] = {std::vector<float>(kChangeBlock), std::vector<float>(kChangeBlock)};
    for (float& v : in) v = d(g);
    const float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    const float modes[3] = {TarnParameters::ZeroLatency, TarnParameters::NaturalPhase, TarnParameters::LinearPhase};
    double worstRatio = 0.0, worstNs = 0.0, worstLentNs = 0.0, backNs = 0.0;
    for (auto _ : state) {
        TarnProcessor p(1);
        p.environment->setSampleRate(rate);
        if (hosted) p.hostAttached();
        p.processingResolution.setValue(TarnParameters::Medium, 0);
        for (int b = 0; b < 24; ++b) {
            EQParameterSet& s = p.bands[b];
            s.used.setValue(1.0f, 0);
            s.frequency.setValue(std::log2(40.0f * std::pow(1.26f, float(b))), 0);
            s.gain.setValue(6.0f, 0);
        }
        const auto timedBlock = [&] {
            const Clock::time_point start = Clock::now();
            p.process(inputs, 2, outputs, 2, kChangeBlock, nullptr);
            return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        };
        const auto untilBack = [&] {
            while (p.graphLent()) {
                p.process(inputs, 2, outputs, 2, kChangeBlock, nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        // Each mode's steady block, settled (kernels designed and faded in).
        double median[3];
        for (int m = 0; m < 3; ++m) {
            p.processingMode.setValue(modes[m], 0);
            p.process(inputs, 2, outputs, 2, kChangeBlock, nullptr);
            untilBack();
            for (int i = 0; i < int(rate) / kChangeBlock * 2; ++i)
                p.process(inputs, 2, outputs, 2, kChangeBlock, nullptr);
            std::vector<double> times(256);
            for (double& t : times) t = timedBlock();
            std::nth_element(times.begin(), times.begin() + 128, times.end());
            median[m] = times[128];
        }
        // Linear -> Zero -> Natural -> Linear, each as an event in a block.
        int from = 2;
        for (const int to : {0, 1, 2}) {
            const double bound = std::max(median[from], median[to]);
            p.processingMode.setValue(modes[to], 0);
            double lent = timedBlock();
            while (p.graphLent()) {
                const double t = timedBlock();
                if (p.graphLent())
                    lent = std::max(lent, t);
                else
                    backNs = std::max(backNs, t);
            }
            double after = 0.0;
            for (int i = 0; i < 64; ++i) after = std::max(after, timedBlock());
            const double worst = std::max({lent, after, backNs});
            worstRatio = std::max(worstRatio, worst / bound);
            worstNs = std::max(worstNs, worst);
            worstLentNs = std::max(worstLentNs, lent);
            from = to;
        }
    }
    state.counters["worst_block_ratio"] = worstRatio;
    state.counters["worst_block_us"] = worstNs * 1e-3;
    // The change's block and the dry ones; the block that takes the new graph back.
    state.counters["worst_change_block_us"] = worstLentNs * 1e-3;
    state.counters["worst_take_back_block_us"] = backNs * 1e-3;
}

void ModeChangeEvents(benchmark::State& state) { runModeChanges(state, true); }
void ModeChangeEventsSynchronous(benchmark::State& state) { runModeChanges(state, false); }

// Band 13 Gain automated on a layout (argument as LinearPhase24BellsLayout):
// every kernel update of the channels that hold the same bands.
void LinearPhase24BellsLayoutAutomated(benchmark::State& state) {
    runEqualizer(state, {.mode = TarnParameters::LinearPhase, .automated = true, .layout = int32_t(state.range(0))});
}

} // namespace

BENCHMARK(ModeChangeEvents)->Arg(48000)->Arg(192000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(ModeChangeEventsSynchronous)->Arg(48000)->Arg(192000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(ZeroLatency24Bells)->Unit(benchmark::kMicrosecond);
BENCHMARK(ZeroLatencyNoBand)->Unit(benchmark::kMicrosecond);
BENCHMARK(ZeroLatency24BellsBandByBand)->Unit(benchmark::kMicrosecond);
BENCHMARK(NaturalPhase24Bells)->Unit(benchmark::kMicrosecond);
BENCHMARK(LinearPhase24Bells)->Unit(benchmark::kMicrosecond);
BENCHMARK(LinearPhase24BellsDynamic)->Unit(benchmark::kMicrosecond);
BENCHMARK(LinearPhase24BellsAtResolution)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(ZeroLatency24BellsAutomated)->Unit(benchmark::kMicrosecond);
BENCHMARK(NaturalPhase24BellsAutomated)->Unit(benchmark::kMicrosecond);
BENCHMARK(LinearPhase24BellsAutomated)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(ZeroLatency24DynamicBells)->Unit(benchmark::kMicrosecond);
BENCHMARK(ZeroLatency24SpectralBells)->Unit(benchmark::kMicrosecond);
BENCHMARK(ZeroLatency24BellsLayout)->Arg(0)->Arg(1)->Arg(6)->Arg(22)->Unit(benchmark::kMicrosecond);
BENCHMARK(LinearPhase24BellsLayout)->Arg(0)->Arg(1)->Arg(6)->Arg(22)->Unit(benchmark::kMicrosecond);
BENCHMARK(LinearPhase24BellsLayoutAutomated)->Arg(1)->Arg(22)->Unit(benchmark::kMicrosecond);
