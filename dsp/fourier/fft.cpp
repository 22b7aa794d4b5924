#include "dsp/fourier/fft.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <type_traits>

#include <emmintrin.h>

#include "dsp/cpu_features.h"

namespace fftdetail {

template <typename T>
void AlignedArray<T>::allocate(int count) {
    release();
    if (count <= 0) return;
    block = static_cast<T*>(::operator new[](sizeof(T) * static_cast<size_t>(count), std::align_val_t(64)));
    ptr = block;
    std::memset(static_cast<void*>(ptr), 0, sizeof(T) * static_cast<size_t>(count));
    count_ = count;
}

template <typename T>
void AlignedArray<T>::allocateApartFrom(int count, const AlignedArray& other) {
    release();
    if (count <= 0) return;
    const size_t bytes = sizeof(T) * static_cast<size_t>(count);
    char* raw = static_cast<char*>(::operator new[](bytes + 4096, std::align_val_t(64)));
    const auto distance = reinterpret_cast<uintptr_t>(raw) - reinterpret_cast<uintptr_t>(other.ptr);
    // Both addresses are 64-byte aligned, so the skew keeps that alignment.
    const size_t skew = (2048 - (distance & 4095)) & 4095;
    block = reinterpret_cast<T*>(raw);
    ptr = reinterpret_cast<T*>(raw + skew);
    std::memset(static_cast<void*>(ptr), 0, bytes);
    count_ = count;
}

template <typename T>
void AlignedArray<T>::release() {
    if (block) ::operator delete[](block, std::align_val_t(64));
    block = nullptr;
    ptr = nullptr;
    count_ = 0;
}

template class AlignedArray<float>;
template class AlignedArray<double>;
template class AlignedArray<int32_t>;

bool avxAvailable() { return cpuHasAvx(); }

namespace {
std::atomic<bool> avxAllowed{true};
std::atomic<bool> avx512Allowed{true};
} // namespace

void allowAvx(bool allowed) { avxAllowed.store(allowed, std::memory_order_relaxed); }

bool avxActive() { return avxAllowed.load(std::memory_order_relaxed) && avxAvailable(); }

bool avx512Available() { return cpuHasAvx512vl(); }

void allowAvx512(bool allowed) { avx512Allowed.store(allowed, std::memory_order_relaxed); }

bool avx512Active() { return avx512Allowed.load(std::memory_order_relaxed) && avxActive() && avx512Available(); }

void multiplySpectraBins(const SpectrumProduct* products, int count, double* out, int half, int from, int to) {
    if (avx512Active())
        multiplySpectraBinsAvx512(products, count, out, half, from, to);
    else
        multiplySpectraBinsAvx(products, count, out, half, from, to);
}

void multiplySpectraPairBins(const SpectrumProduct* products, const SpectrumProduct* second, int count, double* out,
                             double* out2, int half, int from, int to) {
    if (avx512Active())
        multiplySpectraPairBinsAvx512(products, second, count, out, out2, half, from, to);
    else
        multiplySpectraPairBinsAvx(products, second, count, out, out2, half, from, to);
}

void multiplySharedKernelBins(const double* const* k, const double* const* x, int count, int channels,
                              double* const* out, int half, int from, int to, bool accumulate) {
    if (avx512Active())
        multiplySharedKernelBinsAvx512(k, x, count, channels, out, half, from, to, accumulate);
    else
        multiplySharedKernelBinsAvx(k, x, count, channels, out, half, from, to, accumulate);
}

void multiplySharedKernelPairBins(const double* const* k, const double* const* k2, const double* const* x, int count,
                                  int channels, double* const* out, double* const* out2, int half, int from, int to,
                                  bool accumulate) {
    if (avx512Active())
        multiplySharedKernelPairBinsAvx512(k, k2, x, count, channels, out, out2, half, from, to, accumulate);
    else
        multiplySharedKernelPairBinsAvx(k, k2, x, count, channels, out, out2, half, from, to, accumulate);
}

} // namespace fftdetail

#include "dsp/fourier/fft_passes.h"

// ---------------------------------------------------------------------------
// Window generator

double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    const double y = 0.25 * x * x;
    for (int k = 1; k < 1000; ++k) {
        term *= y / (double(k) * double(k));
        sum += term;
        if (term <= 1e-9 * sum) break;
    }
    return sum;
}

double kaiserBeta(double a) {
    if (a >= 60.0) return 0.12438 * a + 0.783594;
    if (a >= 13.26) return 0.76609 * std::pow(a - 13.26, 0.4) + 0.09834 * (a - 13.26);
    return 0.0;
}

namespace {

template <typename T>
void generateWindow(int type, T* out, int start, int count, int length, double parameter, T* sum, bool addSum) {
    const double span = double(length - 1);
    const double twoPi = 6.283185307179586476925;
    if (count < 0) count = 0;
    switch (type) {
        case 1:
            for (int i = 0; i < count; ++i) out[i] = T(0.5 - 0.5 * std::cos(twoPi * double(start + i) / span));
            if (sum) *sum = T(0.5 * span);
            break;
        case 2:
            for (int i = 0; i < count; ++i) out[i] = T(0.54 - 0.46 * std::cos(twoPi * double(start + i) / span));
            if (sum) *sum = T(0.54 * span + 0.08);
            break;
        case 3: {
            const double beta = kaiserBeta(parameter);
            const double norm = 1.0 / besselI0(beta);
            double total = 0.0;
            for (int i = 0; i < count; ++i) {
                double r = 2.0 * double(start + i) / span - 1.0;
                double arg = 1.0 - r * r;
                double v = besselI0(beta * std::sqrt(arg > 0.0 ? arg : 0.0)) * norm;
                out[i] = T(v);
                total += double(out[i]);
            }
            if (sum) *sum = addSum ? T(double(*sum) + total) : T(total);
            break;
        }
        default:
            for (int i = 0; i < count; ++i) out[i] = T(1);
            if (sum) *sum = T(count);
            break;
    }
}

} // namespace

void fillWindow(int type, float* out, int start, int count, int length, float parameter, float* sum) {
    generateWindow<float>(type, out, start, count, length, parameter, sum, start != 0);
}

void makeWindow(int type, double* out, int count, int length, double parameter, double* sum) {
    generateWindow<double>(type, out, 0, count, length, parameter, sum, false);
}

// ---------------------------------------------------------------------------
// Plan

namespace {
void planWindow(int type, float* out, int n, float parameter, float* sum) {
    fillWindow(type, out, 0, n, n + 1, parameter, sum);
}
void planWindow(int type, double* out, int n, double parameter, double* sum) {
    makeWindow(type, out, n, n + 1, parameter, sum);
}
} // namespace

template <typename T>
void FFT<T>::rebuildWindow() {
    T sum = T(0);
    planWindow(windowType, window.data(), size, windowParameter, &sum);
    scale = T(2) / sum;
}

template <typename T>
FFT<T>::FFT(int requested) {
    int m = 4;
    while (m < requested && m < (1 << 30)) m <<= 1;
    maxSize = m;
    bitReverse.allocate(m);
    twiddles.allocate(m);
    window.allocate(m);
    stageCost.reserve(32);
}

template <typename T>
void FFT<T>::setSize(int requested) {
    // Tables are sized at construction: keep the size within them.
    int p = 2, n = 4;
    while (n < requested && n < maxSize) {
        n <<= 1;
        ++p;
    }
    if (n == size) return;
    size = n;
    stageCount = p;

    int32_t r = 0;
    for (int i = 0; i < n - 1; ++i) {
        bitReverse[i] = r;
        int h = n / 2;
        while (r >= h && h > 0) {
            r -= h;
            h /= 2;
        }
        r += h;
    }
    bitReverse[n - 1] = n - 1;

    const double pi = 3.14159265358979323846264338;
    for (int s = 3; s <= p - 1; ++s) {
        T* level = twiddles.data() + 8 * ((1 << (s - 3)) - 1);
        const int count = 1 << (s - 1);
        for (int k = 0; k < count; ++k) {
            double theta = double(k) * pi / double(1 << s);
            level[(k >> 2) * 8 + (k & 3)] = T(std::sin(theta));
            level[(k >> 2) * 8 + 4 + (k & 3)] = T(std::cos(theta));
        }
    }

    inverseSize = T(1.0 / double(n));
    rebuildWindow();

    stageCost.assign(static_cast<size_t>(p), n);
    stageCost[1] = 3 * n;
    for (int s = 10; s < p; ++s) stageCost[static_cast<size_t>(s)] = 2 * n;
    totalWork = 0;
    for (int s = 1; s < p; ++s) totalWork += stageCost[static_cast<size_t>(s)];
}

template <typename T>
void FFT<T>::setWindow(int type, T parameter) {
    if (type == windowType && parameter == windowParameter) return;
    windowType = type;
    windowParameter = parameter;
    if (size > 0) rebuildWindow();
}

// ---------------------------------------------------------------------------
// Transform record

template <typename T>
FFT<T>::Buffer::Buffer(FFT<T>& p) : plan(&p) {
    // Padding for the spill of the last group's first vector butterfly.
    data.allocate(p.maxSize + 8);
    destination.allocateApartFrom(p.maxSize + 8, data);
}

template <typename T>
FFT<T>::Buffer::Buffer(FFT<T>& p, bool withScratch) : plan(&p) {
    data.allocate(p.maxSize + 8);
    if (withScratch) destination.allocateApartFrom(p.maxSize + 8, data);
}

template <typename T>
void FFT<T>::Buffer::loadInput(int offset, const float* samples, int count) {
    count = std::min(count, plan->maxSize - offset);
    const T* w = plan->window.data() + offset;
    T* out = data.data() + offset;
    int i = 0;
    for (; i + 4 <= count; i += 4) (widen4<T>(samples + i) * V4<T>::loadu(w + i)).storeu(out + i);
    for (; i < count; ++i) out[i] = T(samples[i]) * w[i];
    markNotStarted();
}

template <typename T>
void FFT<T>::Buffer::storeInput(int offset, const float* samples, int count) {
    count = std::min(count, plan->maxSize - offset);
    T* out = data.data() + offset;
    if constexpr (std::is_same_v<T, float>) {
        // Nothing to convert: the library's copy runs at the widest width.
        if (count > 0) std::memcpy(out, samples, sizeof(float) * size_t(count));
    } else {
        int i = 0;
        for (; i + 4 <= count; i += 4) widen4<T>(samples + i).storeu(out + i);
        for (; i < count; ++i) out[i] = T(samples[i]);
    }
    markNotStarted();
}

template <typename T>
void FFT<T>::Buffer::runPass(int pass, bool inverse, int from, int to) {
    const T* in = data.data();
    T* out = destination.data();
    const bool upper = upperHalfOnly && inverse && pass == 1;
    if (fftdetail::avxActive())
        fftdetail::runPassAvx(in, out, plan->bitReverse.data(), plan->twiddles.data(), plan->size, pass, inverse, from,
                              to, upper);
    else
        runPassOn(in, out, plan->bitReverse.data(), plan->twiddles.data(), plan->size, pass, inverse, from, to, upper);
}

template <typename T>
bool FFT<T>::Buffer::blockLevels() const {
    if constexpr (std::is_same_v<T, double>)
        return pairLevels && plan->size >= fftdetail::kLevelWideBlockSize && fftdetail::avxActive();
    return false;
}

template <typename T>
template <bool Inverse>
void FFT<T>::Buffer::run(int units) {
    if constexpr (std::is_same_v<T, double>) {
        // A whole-block level's whole transform, at every block: its passes
        // straight away, as runSteps would run them, without its set-up.
        const int p = plan->stageCount;
        if (plan->size == fftdetail::kWholeBlockFftSize && units >= plan->totalWork && stage == (Inverse ? p : 1) &&
            position == 0 && unitsDone == 0 && fftdetail::avxActive()) {
            if (fftdetail::runWholeBlockPassesAvx(data.data(), destination.data(), plan->bitReverse.data(),
                                                  plan->twiddles.data(), Inverse))
                data.swap(destination);
            stage = Inverse ? 1 : p;
            return;
        }
    }
    runSteps<Inverse>(units);
}

template <typename T>
template <bool Inverse>
[[gnu::noinline]] void FFT<T>::Buffer::runSteps(int units) {
    const int n = plan->size;
    const int p = plan->stageCount;
    constexpr int blockLast = fftdetail::kBlockLevelsLast, lowLast = fftdetail::kLowLevelsLast;
    // Passes 1 to 3 as one sweep ahead of the block levels (after them for
    // the inverse).
    const bool lowSweep = blockLevels() && n <= fftdetail::kLowLevelsStepMaxSize;
    const int blockFirst = lowSweep ? lowLast + 1 : fftdetail::kBlockLevelsFirst;
    // The block levels' step starts at this pass, the sweep's at lowStart.
    const int blockStart = blockLevels() ? (Inverse ? blockLast : blockFirst) : 0;
    const int lowStart = lowSweep ? (Inverse ? lowLast : 1) : 0;
    while (units > 0) {
        if (Inverse ? (stage <= 1 || stage > p) : (stage >= p || stage < 1)) return;
        const int pass = Inverse ? stage - 1 : stage;
        if constexpr (std::is_same_v<T, double>) {
            // From a pass boundary with units for two passes or more (every
            // pass left when a level does its block at once): those passes
            // in one call, which may run two levels per step, ending where
            // the passes one by one would. They stop where the block levels
            // start, which run as one step.
            if (position == 0 && unitsDone == 0 && fftdetail::avxActive()) {
                const int left = Inverse ? pass : p - pass;
                int count = 0;
                int spent = 0;
                for (; count < left; ++count) {
                    const int at = Inverse ? pass - count : pass + count;
                    if (at == blockStart || at == lowStart) break;
                    const int c = plan->stageCost[static_cast<size_t>(at)];
                    if (units - spent < c) break;
                    spent += c;
                }
                if (count >= 2) {
                    if (fftdetail::runPassesAvx(data.data(), destination.data(), plan->bitReverse.data(),
                                                plan->twiddles.data(), n, pass, count, Inverse))
                        data.swap(destination);
                    stage += Inverse ? -count : count;
                    units -= spent;
                    continue;
                }
            }
        }
        // The pair's lower pass (the inverse runs the upper one first).
        const int lower = Inverse ? pass - 1 : pass;
        const int8_t blockPasses = int8_t(blockLast - blockFirst + 1);
        constexpr int8_t lowPasses = lowLast;
        if (position == 0 && unitsDone == 0) {
            bool pair = false;
            // The inverse's pairs above the block levels end at their step.
            const int lowestPaired = blockStart && Inverse ? blockLast + 1 : 4;
            if constexpr (std::is_same_v<T, double>)
                pair = pairLevels && lower >= lowestPaired && lower + 1 < p && fftdetail::avxActive();
            stepPasses = pass == blockStart ? blockPasses : pass == lowStart ? lowPasses : pair ? 2 : 1;
        }
        const bool pair = stepPasses == 2;
        const bool blocks = stepPasses == blockPasses;
        const bool low = lowSweep && stepPasses == lowPasses;
        int cost = 0;
        for (int i = 0; i < stepPasses; ++i)
            cost += plan->stageCost[static_cast<size_t>(Inverse ? pass - i : pass + i)];
        const int t = std::min(units, cost - unitsDone);
        unitsDone += t;
        units -= t;
        const bool complete = unitsDone >= cost;
        // A pair's steps cover 32 elements each, the sweep's 64, the block
        // levels' step whole blocks.
        const int64_t grain = blocks ? fftdetail::kLevelBlockSize - 1 : low ? 63 : pair ? 31 : 7;
        const int next = complete ? n : static_cast<int>((int64_t(n) * unitsDone / cost) & ~grain);
        if (next > position) {
            if constexpr (std::is_same_v<T, double>) {
                if (blocks)
                    fftdetail::runBlockLevelsAvx(data.data(), destination.data(), plan->twiddles.data(), Inverse,
                                                 position, next, lowSweep);
                else if (low)
                    fftdetail::runLowLevelsAvx(data.data(), destination.data(), plan->bitReverse.data(),
                                               plan->twiddles.data(), n, Inverse, position, next,
                                               upperHalfOnly && Inverse);
                else if (pair)
                    fftdetail::runTwoLevelsAvx(data.data(), destination.data(), plan->twiddles.data(), lower, Inverse,
                                               position, next);
                else
                    runPass(pass, Inverse, position, next);
            } else {
                runPass(pass, Inverse, position, next);
            }
        }
        position = next;
        if (complete) {
            // The block levels leave their result in `data`.
            if (!blocks) data.swap(destination);
            stage += Inverse ? -stepPasses : stepPasses;
            position = 0;
            unitsDone = 0;
        }
    }
}

template <typename T>
void FFT<T>::Buffer::advance(int units) {
    run<false>(units);
}

template <typename T>
void FFT<T>::Buffer::advanceInverse(int units) {
    run<true>(units);
}

namespace {
// Magnitudes of a packed spectrum, handed to `put` (bin, value); bins above
// n/2 mirror the ones below.
// `quads` (null: none) may store bins 1 .. k - 1 of those below `upper`
// itself and give k.
template <typename T, typename Put, typename Quads = std::nullptr_t>
void forEachMagnitude(const T* d, int n, T sc, float* out, int count, Put put, Quads quads = nullptr) {
    const int half = n / 2;
    count = std::min(count, n);
    if (count <= 0) return;
    put(0, float(std::fabs(d[0]) * sc));
    const int upper = std::min(count, half);
    int k = 1;
    if constexpr (!std::is_same_v<Quads, std::nullptr_t>) k = quads(upper);
    for (; k < upper; ++k) put(k, float(std::sqrt(d[k] * d[k] + d[half + k] * d[half + k]) * sc));
    if (count > half) put(half, float(std::fabs(d[half]) * sc));
    for (int k = half + 1; k < count; ++k) out[k] = out[n - k];
}
} // namespace

template <typename T>
void FFT<T>::Buffer::magnitudes(float* out, int count) const {
    const auto put = [out](int k, float v) { out[k] = v; };
    if constexpr (std::is_same_v<T, float>) {
        // Four bins at a time with the same float operations (sqrtps rounds
        // as sqrtf does); the spectral front ends take every frame's magnitudes.
        const T* d = data.data();
        const int half = plan->size / 2;
        const __m128 sc = _mm_set1_ps(plan->scale);
        const auto quads = [d, half, sc, out](int upper) {
            int k = 1;
            for (; k + 4 <= upper; k += 4) {
                const __m128 re = _mm_loadu_ps(d + k), im = _mm_loadu_ps(d + half + k);
                const __m128 power = _mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im));
                _mm_storeu_ps(out + k, _mm_mul_ps(_mm_sqrt_ps(power), sc));
            }
            return k;
        };
        forEachMagnitude(d, plan->size, plan->scale, out, count, put, quads);
    } else {
        forEachMagnitude(data.data(), plan->size, plan->scale, out, count, put);
    }
}

template <typename T>
void FFT<T>::Buffer::peakMagnitudes(float* out, int count) const {
    forEachMagnitude(data.data(), plan->size, plan->scale, out, count, [out](int k, float v) {
        if (v > out[k]) out[k] = v;
    });
}

template <typename T>
void FFT<T>::Buffer::addScaledTo(int index, float* out, int count) const {
    count = std::min(count, plan->maxSize - index);
    const double f = double(plan->inverseSize);
    const T* d = data.data() + index;
    int i = 0;
    if constexpr (std::is_same_v<T, double>) {
        // Two doubles per step, the same operations as the scalar rule.
        const __m128d fv = _mm_set1_pd(f);
        for (; i + 4 <= count; i += 4) {
            const __m128 o = _mm_loadu_ps(out + i);
            const __m128d lo = _mm_add_pd(_mm_mul_pd(fv, _mm_loadu_pd(d + i)), _mm_cvtps_pd(o));
            const __m128d hi = _mm_add_pd(_mm_mul_pd(fv, _mm_loadu_pd(d + i + 2)), _mm_cvtps_pd(_mm_movehl_ps(o, o)));
            _mm_storeu_ps(out + i, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
        }
    }
    for (; i < count; ++i) out[i] = float(f * double(d[i]) + double(out[i]));
}

template <typename T>
void FFT<T>::Buffer::storeScaledTo(int index, float* out, int count) const {
    count = std::min(count, plan->maxSize - index);
    const float f = float(plan->inverseSize);
    const T* d = data.data() + index;
    int i = 0;
    if constexpr (std::is_same_v<T, double>) {
        const __m128d fv = _mm_set1_pd(double(f));
        for (; i + 4 <= count; i += 4) {
            const __m128d lo = _mm_mul_pd(fv, _mm_loadu_pd(d + i));
            const __m128d hi = _mm_mul_pd(fv, _mm_loadu_pd(d + i + 2));
            _mm_storeu_ps(out + i, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
        }
    }
    for (; i < count; ++i) out[i] = float(double(f) * double(d[i]));
}

template class FFT<float>;
template class FFT<double>;

std::shared_ptr<FFT<double>> sharedFftPlan(int size, int windowType, double windowParameter) {
    using Key = std::tuple<int, int, double>;
    static std::mutex lock;
    static std::map<Key, std::weak_ptr<FFT<double>>> plans;
    const std::lock_guard<std::mutex> hold(lock);
    // Plans nobody holds any more leave the list.
    for (auto i = plans.begin(); i != plans.end();) i = i->second.expired() ? plans.erase(i) : std::next(i);
    std::weak_ptr<FFT<double>>& entry = plans[Key(size, windowType, windowParameter)];
    std::shared_ptr<FFT<double>> plan = entry.lock();
    if (!plan) {
        plan = std::make_shared<FFT<double>>(size);
        plan->setWindow(windowType, windowParameter);
        plan->setSize(size);
        entry = plan;
    }
    return plan;
}
