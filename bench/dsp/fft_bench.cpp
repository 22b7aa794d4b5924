// Real FFT cost per transform, whole and metered over 256-sample slices.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <xmmintrin.h>

#include "dsp/fourier/fft.h"

#if MT_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

void fftBenchFlushDenormals() { _mm_setcsr(_mm_getcsr() | 0x8040); }

std::vector<float> fftBenchInput(int n) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(static_cast<size_t>(n));
    for (float& v : x) v = d(rng);
    return x;
}

// range(0): size; range(1): 1 lets the passes use AVX where the processor
// has it, 0 keeps them on the SSE2 path.
template <typename T>
void BM_ForwardFFT(benchmark::State& state) {
    fftBenchFlushDenormals();
    fftdetail::allowAvx(state.range(1) != 0);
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
    fftdetail::allowAvx(true);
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

// The forward transform of x cut into the steps a 256-sample slice of a
// block of n/2 samples would run; returns the step.
template <typename T>
int fftBenchMeteredForward(typename FFT<T>::Buffer& record, const std::vector<float>& x) {
    const FFT<T>& plan = *record.plan;
    const int n = plan.size;
    const int slices = std::max(1, n / 2 / 256);
    const int step = (plan.totalWork + slices - 1) / slices;
    record.storeInput(0, x.data(), n);
    for (int done = 0; done < plan.totalWork; done += step) record.advance(step);
    benchmark::DoNotOptimize(record.data.data());
    return step;
}

// The same forward transform in those steps, to show the metering overhead.
void BM_ForwardFFTFloatMetered(benchmark::State& state) {
    fftBenchFlushDenormals();
    const int n = int(state.range(0));
    FFT<float> plan(n);
    plan.setSize(n);
    FFT<float>::Buffer record(plan);
    const std::vector<float> x = fftBenchInput(n);
    for (auto _ : state) fftBenchMeteredForward<float>(record, x);
    state.counters["ns_per_fft"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A double transform, forward then inverse, cut into the steps a level of
// n points runs over the 256-sample slices of its block of n/2 samples;
// range(1): 1 pairs levels as the convolution levels' records do.
void BM_FFTDoubleMetered(benchmark::State& state) {
    fftBenchFlushDenormals();
    const int n = int(state.range(0));
    FFT<double> plan(n);
    plan.setSize(n);
    FFT<double>::Buffer record(plan);
    record.pairLevels = state.range(1) != 0;
    const std::vector<float> x = fftBenchInput(n);
    for (auto _ : state) {
        const int step = fftBenchMeteredForward<double>(record, x);
        for (int done = 0; done < plan.totalWork; done += step) record.advanceInverse(step);
        benchmark::DoNotOptimize(record.data.data());
    }
    state.counters["ns_per_fft"] = benchmark::Counter(double(state.iterations()) * 2e-9,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

#if MT_HAVE_FFTW
// FFTW's out-of-place real-to-complex transform at the same sizes, for the
// ratio in one run (benchmark only; never linked into the plug-ins).
template <typename T>
struct Fftw;
template <>
struct Fftw<float> {
    using Plan = fftwf_plan;
    static Plan plan(int n, float* in, fftwf_complex* out) { return fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE); }
    static void run(Plan p) { fftwf_execute(p); }
    static void destroy(Plan p) { fftwf_destroy_plan(p); }
    static void* alloc(size_t bytes) { return fftwf_malloc(bytes); }
    static void release(void* p) { fftwf_free(p); }
    using Complex = fftwf_complex;
};
template <>
struct Fftw<double> {
    using Plan = fftw_plan;
    static Plan plan(int n, double* in, fftw_complex* out) { return fftw_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE); }
    static void run(Plan p) { fftw_execute(p); }
    static void destroy(Plan p) { fftw_destroy_plan(p); }
    static void* alloc(size_t bytes) { return fftw_malloc(bytes); }
    static void release(void* p) { fftw_free(p); }
    using Complex = fftw_complex;
};

template <typename T>
void BM_FftwForward(benchmark::State& state) {
    fftBenchFlushDenormals();
    using F = Fftw<T>;
    const int n = int(state.range(0));
    T* in = static_cast<T*>(F::alloc(sizeof(T) * size_t(n)));
    auto* out = static_cast<typename F::Complex*>(F::alloc(sizeof(typename F::Complex) * size_t(n / 2 + 1)));
    typename F::Plan plan = F::plan(n, in, out);
    const std::vector<float> x = fftBenchInput(n);
    for (int i = 0; i < n; ++i) in[i] = T(x[size_t(i)]);
    for (auto _ : state) {
        F::run(plan);
        benchmark::DoNotOptimize(out);
    }
    state.counters["ns_per_fft"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    F::destroy(plan);
    F::release(out);
    F::release(in);
}
#endif

} // namespace

// Ours and FFTW's rows interleaved by size, so each ratio is read from
// neighbouring rows of one run.
BENCHMARK(BM_ForwardFFT<float>)->ArgNames({"n", "avx"})->ArgsProduct({{1024, 4096, 65536}, {0, 1}});
#if MT_HAVE_FFTW
BENCHMARK(BM_FftwForward<float>)->Arg(1024)->Arg(4096)->Arg(65536);
#endif
BENCHMARK(BM_ForwardFFTFloatMetered)->Arg(1024)->Arg(4096)->Arg(65536);
BENCHMARK(BM_ForwardFFT<double>)->ArgNames({"n", "avx"})->ArgsProduct({{64, 512, 1024, 4096, 16384, 65536}, {0, 1}});
#if MT_HAVE_FFTW
BENCHMARK(BM_FftwForward<double>)->Arg(1024)->Arg(4096)->Arg(65536);
#endif
BENCHMARK(BM_FFTDoubleMetered)->ArgNames({"n", "paired"})->ArgsProduct({{8192, 16384, 65536}, {0, 1}});
BENCHMARK(BM_InverseFFTDouble)->Arg(64)->Arg(512)->Arg(4096)->Arg(16384)->Arg(65536);
