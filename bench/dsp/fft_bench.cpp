// Real FFT cost per transform, whole and metered over 256-sample slices.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <xmmintrin.h>

#include "dsp/spectral/fft.h"

namespace {

void fftBenchFlushDenormals() { _mm_setcsr(_mm_getcsr() | 0x8040); }

std::vector<float> fftBenchInput(int n) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(static_cast<size_t>(n));
    for (float& v : x) v = d(rng);
    return x;
}

template <typename T>
void BM_ForwardFFT(benchmark::State& state) {
    fftBenchFlushDenormals();
    const int n = int(state.range(0));
    FFT<T> plan(n);
    plan.setSize(n);
    typename FFT<T>::Buffer record(plan);
    const std::vector<float> x = fftBenchInput(n);
    for (auto _ : state) {
        record.storeInput(0, x.data(), n);
        record.advance(plan.totalWork);
        benchmark::DoNotOptimize(record.data.data());
    }
    state.counters["ns_per_fft"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_InverseFFTDouble(benchmark::State& state) {
    fftBenchFlushDenormals();
    const int n = int(state.range(0));
    FFT<double> plan(n);
    plan.setSize(n);
    FFT<double>::Buffer record(plan);
    const std::vector<float> x = fftBenchInput(n);
    for (auto _ : state) {
        record.storeInput(0, x.data(), n);
        record.markSpectrum();
        record.advanceInverse(plan.totalWork);
        benchmark::DoNotOptimize(record.data.data());
    }
    state.counters["ns_per_fft"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same forward transform cut into the steps a 256-sample slice of a
// block of n/2 samples would run, to show the metering overhead.
void BM_ForwardFFTFloatMetered(benchmark::State& state) {
    fftBenchFlushDenormals();
    const int n = int(state.range(0));
    FFT<float> plan(n);
    plan.setSize(n);
    FFT<float>::Buffer record(plan);
    const std::vector<float> x = fftBenchInput(n);
    const int slices = std::max(1, n / 2 / 256);
    const int step = (plan.totalWork + slices - 1) / slices;
    for (auto _ : state) {
        record.storeInput(0, x.data(), n);
        for (int done = 0; done < plan.totalWork; done += step) record.advance(step);
        benchmark::DoNotOptimize(record.data.data());
    }
    state.counters["ns_per_fft"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_ForwardFFT<float>)->Arg(1024)->Arg(4096)->Arg(65536);
BENCHMARK(BM_ForwardFFTFloatMetered)->Arg(1024)->Arg(4096)->Arg(65536);
BENCHMARK(BM_ForwardFFT<double>)->Arg(64)->Arg(512)->Arg(4096)->Arg(16384)->Arg(65536);
BENCHMARK(BM_InverseFFTDouble)->Arg(64)->Arg(512)->Arg(4096)->Arg(16384)->Arg(65536);
