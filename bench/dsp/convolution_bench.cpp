// Partitioned convolution: cost per sample per channel in steady state, and
// the worst 256-sample slice against the mean while kernels are recomputed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <random>
#include <vector>

#include <xmmintrin.h>

#include "dsp/fourier/convolution.h"
#include "dsp/fourier/granular_task.h"

namespace {

class ConvBenchResponse : public DiscreteFrequencyResponseSource {
public:
    void responseAt(ComplexF* out, int32_t index) override { *out = value(index); }
    void responses(int32_t index, ComplexF* out, int32_t n) override {
        for (int32_t i = 0; i < n; ++i) out[i] = value(index + i);
    }
    float powerAt(int32_t index) override { return std::norm(value(index)); }
    void powers(int32_t index, float* out, int32_t n) override {
        for (int32_t i = 0; i < n; ++i) out[i] = powerAt(index + i);
    }
    // A gentle tilt that changes with every version, times `sections`
    // biquad evaluations per bin, as an equalizer's response costs.
    ComplexF value(int32_t i) const {
        ComplexF v(1.0f / (1.0f + 0.001f * float(i) * version), 0.0f);
        for (int s = 0; s < sections; ++s) {
            const float w = 0.0001f * float(i) + 0.01f * float(s);
            const ComplexF z(std::cos(w), -std::sin(w));
            v *= (1.0f + z * (0.5f + z * 0.25f)) / (1.0f + z * (0.3f + z * 0.2f));
        }
        return v;
    }
    float version = 1.0f;
    int sections = 0;
};

struct ConvBenchRig {
    ConvBenchRig(int length, int firstSize) {
        _mm_setcsr(_mm_getcsr() | 0x8040);
        env.setSampleRate(48000.0f);
        chain = new Convolver::Partition(length, firstSize);
        chain->responseFft = std::make_unique<FFT<double>>(length);
        chain->responseFft->setSize(length);
        kernel = new FrequencyResponseKernel<double>(&env, chain);
        kernel->source = &response;
        input = new wave::Input(&env);
        conv = new Convolver(&env, kernel);
        conv->input = input;
        std::mt19937 rng(2);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        noise.resize(1 << 16);
        for (float& v : noise) v = d(rng);
        // Publish and fade in the first kernel.
        for (int i = 0; i < 2 * length / 256 + 64; ++i) slice(256);
    }
    ~ConvBenchRig() {
        delete conv;
        delete input;
        delete kernel;
        delete chain;
    }
    void slice(int n) {
        env.tick();
        input->data = noise.data() + at;
        input->remaining = n;
        benchmark::DoNotOptimize(conv->pull(n)->data);
        env.advance(n);
        at = (at + size_t(n)) % (noise.size() - 256);
    }
    wave::Environment env;
    ConvBenchResponse response;
    Convolver::Partition* chain;
    FrequencyResponseKernel<double>* kernel;
    wave::Input* input;
    Convolver* conv;
    std::vector<float> noise;
    size_t at = 0;
};

void BM_ConvolverSteady(benchmark::State& state) {
    ConvBenchRig rig(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) rig.slice(256);
    state.counters["ns_per_sample"] = benchmark::Counter(double(state.iterations()) * 256 * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct SliceStats {
    double mean = 0, worst = 0, p999 = 0;
};

SliceStats sliceStats(std::vector<double> times) {
    SliceStats s;
    for (double t : times) {
        s.mean += t;
        s.worst = std::max(s.worst, t);
    }
    s.mean /= double(times.size());
    std::sort(times.begin(), times.end());
    s.p999 = times[size_t(double(times.size() - 1) * 0.999)];
    return s;
}

// Requests a new kernel every time the last one is published, so every slice
// carries update work and most carry a crossfade. Reports the worst slice
// against the mean slice, by wall clock and by process CPU time (which leaves
// out preemption on a loaded machine).
void BM_ConvolverKernelUpdates(benchmark::State& state) {
    ConvBenchRig rig(int(state.range(0)), int(state.range(1)));
    rig.response.sections = int(state.range(2));
    std::vector<double> wall, cpu;
    wall.reserve(1 << 20);
    cpu.reserve(1 << 20);
    int32_t published = rig.kernel->currentSlot;
    for (auto _ : state) {
        if (rig.kernel->currentSlot != published || wall.empty()) {
            published = rig.kernel->currentSlot;
            rig.response.version += 1.0f;
            rig.kernel->updateRequested = true;
        }
        const std::clock_t c0 = std::clock();
        const auto t0 = std::chrono::steady_clock::now();
        rig.slice(256);
        const auto t1 = std::chrono::steady_clock::now();
        const std::clock_t c1 = std::clock();
        wall.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        cpu.push_back(double(c1 - c0) * 1e9 / CLOCKS_PER_SEC);
    }
    const SliceStats w = sliceStats(wall), c = sliceStats(cpu);
    state.counters["ns_per_sample"] = w.mean / 256.0;
    state.counters["worst_over_mean"] = w.worst / w.mean;
    state.counters["p999_over_mean"] = w.p999 / w.mean;
    state.counters["cpu_worst_over_mean"] = c.worst / c.mean;
    state.counters["cpu_p999_over_mean"] = c.p999 / c.mean;
}

// A crossfading level's products of one block: the current and the previous
// kernel's sums of `products` spectra of `n` points over the same inputs,
// as two sums one after the other (paired 0) or in one pass (paired 1), in
// 256 calls as a level of that size spreads them.
void BM_CrossfadeProductSums(benchmark::State& state) {
    const int n = int(state.range(0)), products = int(state.range(1));
    const bool paired = state.range(2) != 0;
    FFT<double> plan(n);
    plan.setSize(n);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<std::unique_ptr<FFT<double>::Buffer>> spectra;
    for (int i = 0; i < 3 * products + 2; ++i) {
        spectra.push_back(std::make_unique<FFT<double>::Buffer>(plan));
        for (int j = 0; j < n; ++j) spectra.back()->data[j] = d(rng);
    }
    FFT<double>::Buffer* out[2] = {spectra[size_t(3 * products)].get(), spectra[size_t(3 * products + 1)].get()};
    GranularTaskList list(256);
    FFTProductSumTask<double>* sums[2];
    for (int v = 0; v < 2; ++v) {
        sums[v] = new FFTProductSumTask<double>(out[v], products);
        for (int i = 0; i < products; ++i)
            sums[v]->setProduct(i, spectra[size_t(i)].get(), spectra[size_t((v + 1) * products + i)].get());
        sums[v]->active = products;
        list.add(sums[v], true);
    }
    if (paired) {
        for (int i = 0; i < products; ++i) sums[0]->setSecondKernel(i, spectra[size_t(2 * products + i)].get());
        sums[0]->second = out[1];
        sums[1]->enabled.set(false);
    }
    for (auto _ : state) {
        list.reset();
        while (!list.isFinished()) list.run(1);
        benchmark::DoNotOptimize(out[1]->data.data());
    }
}

} // namespace

BENCHMARK(BM_CrossfadeProductSums)->ArgNames({"n", "products", "paired"})->ArgsProduct({{8192}, {30}, {0, 1}});
BENCHMARK(BM_ConvolverSteady)->Args({8192, 0})->Args({8192, 256})->Args({65536, 0})->Args({65536, 256});
// Third argument: biquad evaluations per response bin (0: a trivial response).
BENCHMARK(BM_ConvolverKernelUpdates)
    ->Args({8192, 0, 0})
    ->Args({8192, 256, 0})
    ->Args({65536, 0, 0})
    ->Args({65536, 256, 0})
    ->Args({65536, 0, 24})
    ->Args({65536, 256, 24})
    ->Iterations(20000);
