#include "dsp/fourier/granular_task.h"

#include <algorithm>
#include <type_traits>

GranularTaskList::GranularTaskList(int32_t units) : progress(units), totalUnits(units) {}

GranularTaskList::~GranularTaskList() {
    for (GranularTask* t : tasks) delete t;
}

void GranularTask::runBatch(const GranularRun* runs, int32_t count) {
    for (int32_t i = 0; i < count; ++i) runs[i].task->run(runs[i].first, runs[i].count);
}

void GranularTaskList::add(GranularTask* task, bool append) {
    batch.resize(tasks.size() + 1);
    if (append) {
        tasks.push_back(task);
    } else {
        tasks.insert(tasks.begin() + frontCount, task);
        ++frontCount;
    }
    current = tasks.size();
}

size_t GranularTaskList::nextWithWork(size_t from) const {
    while (from < tasks.size() && !hasWork(tasks[from])) ++from;
    return from;
}

void GranularTaskList::reset() {
    int64_t work = 0;
    for (GranularTask* t : tasks) {
        if (!t->enabled.value) continue;
        t->prepare();
        if (hasWork(t)) work += int64_t(t->granuleCount) * t->granuleSize;
    }
    totalWork = int32_t(std::min<int64_t>(work, INT32_MAX));
    current = nextWithWork(0);
    progress = 0;
    granulePosition = 0;
    workDone = 0;
    pauseRequested = false;
}

void GranularTaskList::flush() {
    if (batchCount > 0) batch[0].task->runBatch(batch.data(), batchCount);
    batchCount = 0;
}

void GranularTaskList::dispatch(GranularTask* task, int32_t first, int32_t count) {
    const void* key = task->batchKey();
    // A task that does not join the pending batch sees it done before its
    // own start().
    if (batchCount > 0 && (!key || batch[0].task->batchKey() != key)) flush();
    if (first == 0) task->start();
    if (!key) {
        task->run(first, count);
        return;
    }
    // A task runs at most once per call, so the batch never outgrows the list.
    batch[static_cast<size_t>(batchCount++)] = {task, first, count};
}

bool GranularTaskList::run(int32_t units) {
    progress = int32_t(std::min<int64_t>(int64_t(progress) + std::max(units, 0), totalUnits));
    const int32_t due = totalUnits > 0 ? int32_t(int64_t(totalWork) * progress / totalUnits) : totalWork;
    int32_t delta = due - workDone;
    workDone = due;
    if (delta <= 0) return false;
    bool result = false;
    while (delta > 0) {
        if (current >= tasks.size()) {
            // Only reachable when a task was switched off during the pass.
            workDone -= delta;
            flush();
            return result;
        }
        GranularTask* task = tasks[current];
        const int32_t remaining = task->granuleCount - granulePosition;
        const int32_t size = std::max(task->granuleSize, 1);
        int32_t g = 0;
        if (remaining > 0) {
            g = std::min(delta / size, remaining);
            if (g == 0) {
                workDone -= delta;
                flush();
                return result;
            }
            dispatch(task, granulePosition, g);
            granulePosition += g;
        }
        if (granulePosition >= task->granuleCount) {
            task->finished();
            current = nextWithWork(current + 1);
            granulePosition = 0;
            result = current >= tasks.size();
            if (pauseRequested) {
                pauseRequested = false;
                workDone -= delta - g * size;
                flush();
                return result;
            }
        }
        delta -= g * size;
    }
    flush();
    return result;
}

template <typename T>
void FFTMultiplyTask<T>::run(int32_t first, int32_t count) {
    typename FFT<T>::Buffer* out = this->record;
    const int n = out->plan->size;
    const int half = n / 2;
    int b0 = (first / 2) & ~1;
    int b1 = std::min(((first + count) / 2) & ~1, half);
    if (!accumulate && first == 0) out->markSpectrum();
    const T* x = input->data.data();
    const T* k = kernel->data.data();
    T* o = out->data.data();
    if (b0 == 0 && b1 > 0) {
        // DC and Nyquist are real and share bin 0.
        if (accumulate) {
            o[0] += x[0] * k[0];
            o[half] += x[half] * k[half];
        } else {
            o[0] = x[0] * k[0];
            o[half] = x[half] * k[half];
        }
        b0 = 1;
    }
    if constexpr (std::is_same_v<T, double>) {
        if (fftdetail::avxActive()) {
            if (b1 > b0) fftdetail::multiplySpectraAvx(x, k, o, half, b0, b1, accumulate);
            return;
        }
    }
    const T* xi = x + half;
    const T* ki = k + half;
    T* oi = o + half;
    if (accumulate) {
        for (int b = b0; b < b1; ++b) {
            T re = x[b] * k[b] - xi[b] * ki[b];
            T im = x[b] * ki[b] + xi[b] * k[b];
            o[b] += re;
            oi[b] += im;
        }
    } else {
        for (int b = b0; b < b1; ++b) {
            T re = x[b] * k[b] - xi[b] * ki[b];
            T im = x[b] * ki[b] + xi[b] * k[b];
            o[b] = re;
            oi[b] = im;
        }
    }
}

template <typename T>
void FFTMultiplyTask<T>::runBatch(const GranularRun* runs, int32_t count) {
    if constexpr (std::is_same_v<T, double>) {
        if (fftdetail::avxActive() && count > 1) {
            // DC and Nyquist by the scalar rule, product after product; the
            // complex bins of up to 32 products at a time bin by bin.
            fftdetail::SpectrumProduct products[32];
            int m = 0;
            double* o = this->record->data.data();
            const int half = this->record->plan->size / 2;
            for (int32_t i = 0; i < count; ++i) {
                auto* t = static_cast<FFTMultiplyTask*>(runs[i].task);
                const int32_t first = runs[i].first;
                int b0 = (first / 2) & ~1;
                const int b1 = std::min(((first + runs[i].count) / 2) & ~1, half);
                if (!t->accumulate && first == 0) t->record->markSpectrum();
                const T* x = t->input->data.data();
                const T* k = t->kernel->data.data();
                if (b0 == 0 && b1 > 0) {
                    if (t->accumulate) {
                        o[0] += x[0] * k[0];
                        o[half] += x[half] * k[half];
                    } else {
                        o[0] = x[0] * k[0];
                        o[half] = x[half] * k[half];
                    }
                    b0 = 1;
                }
                if (b1 > b0) products[m++] = {x, k, b0, b1, t->accumulate};
                if (m == 32) {
                    fftdetail::multiplySpectraBatchAvx(products, m, o, half);
                    m = 0;
                }
            }
            fftdetail::multiplySpectraBatchAvx(products, m, o, half);
            return;
        }
    }
    GranularTask::runBatch(runs, count);
}

template class FFTMultiplyTask<double>;
template class FFTMultiplyTask<float>;

namespace {
// Products per batch of an FFTProductSumTask call.
constexpr int32_t kProductSumGroup = 4;
// Products per batch of a paired call (measured on 8192-point levels with 30
// products: 8 beat 2 and 4).
constexpr int32_t kProductPairGroup = 8;
// Products per batch of a call that sums several channels sharing their
// kernels (measured with 16 products of 1024 points, stereo and 7.1.4: 16
// beat 4 and 8; the outputs are read and written once per batch).
constexpr int32_t kSharedProductGroup = 16;
} // namespace

template <typename T>
FFTProductSumTask<T>::FFTProductSumTask(typename FFT<T>::Buffer* out, int32_t capacity) : FFTTask<T>(out) {
    for (int32_t i = 0; i < capacity; ++i) {
        products.push_back(std::make_unique<FFTMultiplyTask<T>>(out));
        products.back()->accumulate = i > 0;
    }
    runs.resize(products.size());
    spectra.resize(products.size());
    for (size_t i = 0; i < spectra.size(); ++i) spectra[i].accumulate = i > 0;
    secondSpectra.resize(products.size());
    inputs.resize(products.size());
    kernels.resize(products.size());
    secondKernels.resize(products.size());
}

template <typename T>
void FFTProductSumTask<T>::prepare() {
    const int32_t n = std::clamp(active, 0, capacity());
    this->granuleCount = this->record && n > 0 ? this->record->plan->size : 0;
    this->granuleSize = n * std::max(unitsPerProduct, 1) * (second ? 2 : 1);
    peerFrom = peerTo = 0;
}

namespace {
// DC and Nyquist, which are real and share bin 0.
void realProductBins(const fftdetail::SpectrumProduct* s, int32_t n, double* o, int half) {
    double dc = s[0].x[0] * s[0].k[0];
    double nyquist = s[0].x[half] * s[0].k[half];
    for (int32_t i = 1; i < n; ++i) {
        dc += s[i].x[0] * s[i].k[0];
        nyquist += s[i].x[half] * s[i].k[half];
    }
    o[0] = dc;
    o[half] = nyquist;
}

// Granules [first, first + count) of a sum's pass: the bins [b0, b1) they
// cover, and the groups of four bins [lo, hi) that start among them.
struct GranuleBins {
    int b0, b1, lo, hi;
};
GranuleBins granuleBins(int32_t first, int32_t count, int half) {
    const int b0 = (first / 2) & ~1;
    const int b1 = std::min(((first + count) / 2) & ~1, half);
    return {b0, b1, b0 & ~3, b1 & ~3};
}
} // namespace

template <typename T>
void FFTProductSumTask<T>::resolveRing() {
    const Records* ring = ringInputs;
    ringInputs = nullptr;
    int32_t e = ringNewest;
    for (int32_t i = 0; i<std::min(ringCount, capacity()); ++i, e = e> 0 ? e - 1 : ringLength - 1) {
        inputs[static_cast<size_t>(i)] = ring[e].get();
        kernels[static_cast<size_t>(i)] = ringKernels[i].get();
    }
}

template <typename T>
bool FFTProductSumTask<T>::sameKernelsAs(FFTProductSumTask& other) {
    if (ringInputs) resolveRing();
    if (other.ringInputs) other.resolveRing();
    const int32_t n = std::clamp(active, 0, capacity());
    if (n == 0 || std::clamp(other.active, 0, other.capacity()) != n) return false;
    // Paired sums share only with paired sums of the same second kernels.
    if ((second != nullptr) != (other.second != nullptr)) return false;
    for (int32_t i = 0; i < n; ++i) {
        const auto j = static_cast<size_t>(i);
        if (kernels[j] != other.kernels[j] || (second && secondKernels[j] != other.secondKernels[j])) return false;
    }
    return true;
}

namespace {
// Channels of one shared-kernel call, this sum's included.
constexpr int32_t kSharedKernelChannels = 4;
} // namespace

template <typename T>
void FFTProductSumTask<T>::run(int32_t first, int32_t count) {
    if (ringInputs) resolveRing();
    const int32_t n = std::clamp(active, 0, capacity());
    if (n == 0) return;
    if constexpr (std::is_same_v<T, double>) {
        const int half = this->record->plan->size / 2;
        if (fftdetail::avxActive() && half >= 4) {
            // The groups of four bins runSum (or runPair) would run.
            const auto [b0, b1, lo, hi] = granuleBins(first, count, half);
            if (b1 > b0 && hi > lo) {
                if (peerFrom <= lo && hi <= peerTo) {
                    // A peer ran them; as runSum at a pass's start.
                    if (first == 0) {
                        this->record->markSpectrum();
                        if (second) second->markSpectrum();
                        listedKernels = nullptr;
                    }
                    return;
                }
                if (peers) {
                    FFTProductSumTask* group[kSharedKernelChannels - 1];
                    const int32_t found = peers->find(group, kSharedKernelChannels - 1, lo, hi);
                    if (found > 0) return runShared(first == 0, lo, hi, group, found);
                }
            }
        }
    }
    if (!second) return runSum(first, count, this->record, kernels);
    if constexpr (std::is_same_v<T, double>) {
        if (fftdetail::avxActive() && this->record->plan->size >= 8) return runPair(first, count);
    }
    runSum(first, count, this->record, kernels);
    runSum(first, count, second, secondKernels);
}

template <typename T>
void FFTProductSumTask<T>::runPair(int32_t first, int32_t count) {
    if constexpr (std::is_same_v<T, double>) {
        const int32_t n = std::clamp(active, 0, capacity());
        typename FFT<T>::Buffer* out = this->record;
        const int half = out->plan->size / 2;
        const auto [b0, b1, lo, hi] = granuleBins(first, count, half);
        if (first == 0) {
            out->markSpectrum();
            second->markSpectrum();
        }
        if (b1 <= b0) return;
        listedKernels = nullptr;
        for (int32_t i = 0; i < n; ++i) {
            const double* x = inputs[static_cast<size_t>(i)]->data.data();
            spectra[static_cast<size_t>(i)] = {x, kernels[static_cast<size_t>(i)]->data.data(), 0, half, i > 0};
            secondSpectra[static_cast<size_t>(i)] = {x, secondKernels[static_cast<size_t>(i)]->data.data(), 0, half,
                                                     i > 0};
        }
        double* o = out->data.data();
        double* o2 = second->data.data();
        // As runSum: the groups of four bins that start in the range.
        if (hi <= lo) return;
        for (int32_t i = 0; i < n; i += kProductPairGroup)
            fftdetail::multiplySpectraPairBins(spectra.data() + i, secondSpectra.data() + i,
                                               std::min(kProductPairGroup, n - i), o, o2, half, lo, hi);
        if (lo == 0) {
            realProductBins(spectra.data(), n, o, half);
            realProductBins(secondSpectra.data(), n, o2, half);
        }
    }
}

template <typename T>
void FFTProductSumTask<T>::runShared(bool passStart, int lo, int hi, FFTProductSumTask** group, int32_t peerCount) {
    if constexpr (std::is_same_v<T, double>) {
        const int32_t n = std::clamp(active, 0, capacity());
        const int half = this->record->plan->size / 2;
        FFTProductSumTask* all[kSharedKernelChannels] = {this};
        const int32_t channels = peerCount + 1;
        double* o[kSharedKernelChannels] = {};
        double* o2[kSharedKernelChannels] = {};
        for (int32_t c = 0; c < channels; ++c) {
            if (c > 0) all[c] = group[c - 1];
            // As runSum (runPair) at a pass's start, for every sum.
            if (passStart) {
                all[c]->record->markSpectrum();
                if (second) all[c]->second->markSpectrum();
            }
            all[c]->listedKernels = nullptr;
            o[c] = all[c]->record->data.data();
            if (second) o2[c] = all[c]->second->data.data();
        }
        // Batches of products: each output bin gets the additions of the
        // products one after another, in their order.
        const double* k[kSharedProductGroup];
        const double* k2[kSharedProductGroup];
        const double* x[kSharedKernelChannels * kSharedProductGroup];
        for (int32_t i0 = 0; i0 < n; i0 += kSharedProductGroup) {
            const int32_t m = std::min(kSharedProductGroup, n - i0);
            for (int32_t i = 0; i < m; ++i) {
                k[i] = kernels[static_cast<size_t>(i0 + i)]->data.data();
                if (second) k2[i] = secondKernels[static_cast<size_t>(i0 + i)]->data.data();
                for (int32_t c = 0; c < channels; ++c)
                    x[c * m + i] = all[c]->inputs[static_cast<size_t>(i0 + i)]->data.data();
            }
            if (second)
                fftdetail::multiplySharedKernelPairBins(k, k2, x, m, channels, o, o2, half, lo, hi, i0 > 0);
            else
                fftdetail::multiplySharedKernelBins(k, x, m, channels, o, half, lo, hi, i0 > 0);
        }
        if (lo == 0) {
            // DC and Nyquist from each sum's own list (none is kept listed).
            for (int32_t c = 0; c < channels; ++c) {
                auto& s = all[c]->spectra;
                for (int32_t i = 0; i < n; ++i)
                    s[static_cast<size_t>(i)] = {all[c]->inputs[static_cast<size_t>(i)]->data.data(),
                                                 kernels[static_cast<size_t>(i)]->data.data(), 0, half, i > 0};
                realProductBins(s.data(), n, o[c], half);
                if (!second) continue;
                for (int32_t i = 0; i < n; ++i)
                    s[static_cast<size_t>(i)].k = secondKernels[static_cast<size_t>(i)]->data.data();
                realProductBins(s.data(), n, o2[c], half);
            }
        }
        for (int32_t c = 1; c < channels; ++c) {
            FFTProductSumTask* p = all[c];
            if (p->peerTo > p->peerFrom && p->peerTo == lo)
                p->peerTo = hi;
            else {
                p->peerFrom = lo;
                p->peerTo = hi;
            }
            p->binsRunByPeers += uint64_t(hi - lo);
        }
    }
}

template <typename T>
void FFTProductSumTask<T>::runSum(int32_t first, int32_t count, typename FFT<T>::Buffer* out,
                                  const std::vector<typename FFT<T>::Buffer*>& sumKernels) {
    const int32_t n = std::clamp(active, 0, capacity());
    if constexpr (std::is_same_v<T, double>) {
        const int half = out->plan->size / 2;
        if (fftdetail::avxActive() && half >= 4) {
            const auto [b0, b1, lo, hi] = granuleBins(first, count, half);
            if (first == 0) {
                out->markSpectrum();
                // A pass starts: other records, or arrays that their
                // transforms swapped since the last pass.
                listedKernels = nullptr;
            }
            if (b1 <= b0) return;
            if (listedKernels != &sumKernels || listedCount != n) {
                // Zero kernels are left out only beside a non-zero one: with
                // nothing left, the full sum (its zeros' signs are its own).
                const bool skip = skipZeroKernels && std::any_of(sumKernels.begin(), sumKernels.begin() + n,
                                                                 [](const auto* k) { return !k->zeroSpectrum; });
                int32_t m = 0;
                for (int32_t i = 0; i < n; ++i) {
                    const auto* k = sumKernels[static_cast<size_t>(i)];
                    if (skip && k->zeroSpectrum) continue;
                    spectra[static_cast<size_t>(m)] = {inputs[static_cast<size_t>(i)]->data.data(), k->data.data(), 0,
                                                       half, m > 0};
                    ++m;
                }
                listedKernels = &sumKernels;
                listedCount = n;
                listedTerms = m;
            }
            const int32_t terms = listedTerms;
            double* o = out->data.data();
            // The groups of four bins that start in the range, in batches of
            // a few products, one batch after another (more spectra streamed
            // side by side than a few ran slower, not faster). The calls of a
            // pass cover the bins one after another up to `half`, a multiple
            // of four, so every group falls to exactly one call and none to
            // the slower scalar rule. The complex rule spoils the shared
            // DC/Nyquist bin, written after.
            if (hi <= lo) return;
            // Eight bins to a register where the processor has them: the
            // 1024-point levels' spectra stay in the second-level cache, where
            // the sums are bound by arithmetic (3% of the whole Medium
            // resolution); streamed levels neither gain nor lose.
            for (int32_t i = 0; i < terms; i += kProductSumGroup)
                fftdetail::multiplySpectraBins(spectra.data() + i, std::min(kProductSumGroup, terms - i), o, half, lo,
                                               hi);
            if (terms < n)
                restoreZeroBins(sumKernels, n, o, half, lo, hi);
            else if (lo == 0)
                realProductBins(spectra.data(), n, o, half);
            return;
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        FFTMultiplyTask<T>* p = products[static_cast<size_t>(i)].get();
        p->record = out;
        p->input = inputs[static_cast<size_t>(i)];
        p->kernel = sumKernels[static_cast<size_t>(i)];
        runs[static_cast<size_t>(i)] = {p, first, count};
    }
    // Batches of a few products, one after another over this call's bins: a
    // batch goes bin by bin through its products, and more spectra streamed
    // side by side than a few ran slower, not faster.
    for (int32_t i = 0; i < n; i += kProductSumGroup)
        products[static_cast<size_t>(i)]->runBatch(runs.data() + i, std::min(kProductSumGroup, n - i));
}

template <typename T>
void FFTProductSumTask<T>::restoreZeroBins(const std::vector<typename FFT<T>::Buffer*>& sumKernels, int32_t n,
                                           double* o, int half, int lo, int hi) const {
    if constexpr (std::is_same_v<T, double>) {
        // Each left-out product is +-0 in both parts (finite input times a
        // zero kernel), and adding +-0 to a non-zero value is exact: the
        // shorter sum has the full sum's bits wherever it is not zero. Where
        // it is, only the sign can differ: those parts take the full sum, in
        // the order and with the operations of every lane of the vector rule.
        const auto x = [&](int32_t i) {
            return static_cast<const double*>(inputs[static_cast<size_t>(i)]->data.data());
        };
        const auto k = [&](int32_t i) {
            return static_cast<const double*>(sumKernels[static_cast<size_t>(i)]->data.data());
        };
        for (int b = std::max(lo, 1); b < hi; ++b) {
            if (o[b] == 0.0) {
                double r = x(0)[b] * k(0)[b] - x(0)[half + b] * k(0)[half + b];
                for (int32_t i = 1; i < n; ++i) r = r + (x(i)[b] * k(i)[b] - x(i)[half + b] * k(i)[half + b]);
                o[b] = r;
            }
            if (o[half + b] == 0.0) {
                double v = x(0)[b] * k(0)[half + b] + x(0)[half + b] * k(0)[b];
                for (int32_t i = 1; i < n; ++i) v = v + (x(i)[b] * k(i)[half + b] + x(i)[half + b] * k(i)[b]);
                o[half + b] = v;
            }
        }
        if (lo > 0) return;
        // DC and Nyquist (real, bin 0) from every product, as realProductBins.
        double dc = x(0)[0] * k(0)[0];
        double nyquist = x(0)[half] * k(0)[half];
        for (int32_t i = 1; i < n; ++i) {
            dc += x(i)[0] * k(i)[0];
            nyquist += x(i)[half] * k(i)[half];
        }
        o[0] = dc;
        o[half] = nyquist;
    }
}

template <typename T>
void FFTProductSumTask<T>::runAllBins() {
    const int32_t n = std::clamp(active, 0, capacity());
    if (n == 0 || !this->record) return;
    // Products past the noted ones keep the records set before.
    if (ringInputs && ringCount < n) resolveRing();
    if constexpr (std::is_same_v<T, double>) {
        typename FFT<T>::Buffer* out = this->record;
        const int half = out->plan->size / 2;
        if (fftdetail::avxActive() && half >= 4) {
            // DC and Nyquist are real and share bin 0: product after product,
            // in locals (the output could alias an input as far as the
            // compiler knows), written over what the complex bins leave there.
            // The list's accumulate flags are set once (the sums read no other
            // field but the pointers).
            fftdetail::SpectrumProduct* e = spectra.data();
            listedKernels = nullptr;
            double dc = 0.0, nyquist = 0.0;
            auto gather = [&](auto input, auto kernel) __attribute__((always_inline)) {
                for (int32_t i = 0; i < n; ++i) {
                    const double* x = input(i);
                    const double* k = kernel(i);
                    e[i].x = x;
                    e[i].k = k;
                    if (i == 0) {
                        dc = x[0] * k[0];
                        nyquist = x[half] * k[half];
                    } else {
                        dc += x[0] * k[0];
                        nyquist += x[half] * k[half];
                    }
                }
            };
            if (const Records* ring = ringInputs) {
                // Noted ring products: looked up here, once.
                int32_t r = ringNewest;
                gather(
                    [&](int32_t i) __attribute__((always_inline)) {
                        if (i > 0) r = r > 0 ? r - 1 : ringLength - 1;
                        return static_cast<const double*>(ring[r]->data.data());
                    },
                    [&](int32_t i) __attribute__((always_inline)) {
                        return static_cast<const double*>(ringKernels[i]->data.data());
                    });
            } else {
                gather(
                    [&](int32_t i) __attribute__((always_inline)) {
                        return static_cast<const double*>(inputs[static_cast<size_t>(i)]->data.data());
                    },
                    [&](int32_t i) __attribute__((always_inline)) {
                        return static_cast<const double*>(kernels[static_cast<size_t>(i)]->data.data());
                    });
            }
            double* o = out->data.data();
            out->markSpectrum();
            // A whole-block level's spectra stay near the processor, so its
            // sum is bound by arithmetic: eight bins to a register where the
            // processor has them (streamed spectra gained nothing from them).
            fftdetail::multiplySpectraBins(e, n, o, half, 0, half);
            o[0] = dc;
            o[half] = nyquist;
            return;
        }
    }
    if (ringInputs) resolveRing();
    runSum(0, this->record->plan->size, this->record, kernels);
}

template class FFTProductSumTask<double>;
