#include "dsp/fourier/convolution.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "dsp/vector_kernels.h"

// ---------------------------------------------------------------------------
// Level processor

namespace {
// Levels with blocks up to this size do a block's work at its first slice.
constexpr int32_t kWholeBlockSize = 64;
// Work units of a spectral product's granule (half a bin of one kernel
// block) on levels of kStreamedProductSize points and more: their products
// stream every kernel block's spectrum and input from memory and cost about
// three transform units each (measured on the 8192-point levels, whose
// products otherwise pile up in the middle of the block); smaller levels'
// spectra stay near the processor, at one unit. Only the spread changes:
// every product still runs in full.
constexpr int32_t kLevelProductUnits = 3;
constexpr int32_t kStreamedProductSize = 8192;

// Levels from which the inverse transform's last pass weighs double.
constexpr int32_t kWeighedInverseLevelSize = 8192;

// A level's inverse transform whose last pass (the one that reorders the
// whole array) weighs two units per transform unit, as in the kernel's
// design transform: on levels of kWeighedInverseLevelSize points and more it
// costs about twice the others' per unit, and with one unit it piled into
// the level's last slice. Smaller levels, whose blocks span a slice or two,
// keep one unit: the weight would only move their other work forward.
template <typename T>
class LevelInverseTask : public FFTLentCalculateInverseTask<T> {
public:
    using FFTLentCalculateInverseTask<T>::FFTLentCalculateInverseTask;
    void prepare() override {
        const FFT<T>* plan = this->record ? this->record->plan : nullptr;
        const int32_t lastPass =
            plan && plan->stageCount > 1 && plan->size >= kWeighedInverseLevelSize ? plan->stageCost[1] : 0;
        earlyUnits = plan ? plan->totalWork - lastPass : 0;
        this->granuleCount = plan ? plan->totalWork + lastPass : 0;
    }
    void run(int32_t first, int32_t count) override {
        this->scratch->advanceInverse(*this->record, unitsAt(first + count) - unitsAt(first));
    }

private:
    // Transform units done after `granules` granules.
    int32_t unitsAt(int32_t granules) const {
        return granules <= earlyUnits ? granules : earlyUnits + (granules - earlyUnits) / 2;
    }
    int32_t earlyUnits = 0;
};
} // namespace

template <typename T>
Convolver::ProcessorImpl<T>::ProcessorImpl(wave::Environment* env, Partition* p, int32_t offset)
    : environment(env), partition(p), blockOffset(offset), tasks(p->blockSize), fadeBuffer(env) {
    const int32_t B = p->blockSize;
    history.resize(B + 4);
    for (int32_t i = 0; i <= p->blockCount; ++i)
        ring.push_back(std::make_unique<typename FFT<T>::Buffer>(*p->fft, false));
    ringScratch = std::make_unique<TransformScratch<T>>(*p->fft);
    for (auto& o : outputs) o = std::make_unique<typename FFT<T>::Buffer>(*p->fft, false);
    // The large levels' transforms are spread over many slices: two levels
    // per step there too (on smaller levels pairs measured no gain).
    const bool pairs = p->fft->size >= kStreamedProductSize;
    for (auto& r : ring) r->pairLevels = pairs;
    for (auto& o : outputs) {
        o->pairLevels = pairs;
        // produceOutput reads the second half only.
        o->upperHalfOnly = true;
    }
    // The task list takes ownership of every task added to it (`adopt`);
    // the pointers kept here are links.
    auto adopt = [this](auto owned) {
        auto* link = owned.get();
        tasks.add(owned.release(), true);
        return link;
    };
    inputTask = adopt(std::make_unique<FFTLentCalculateTask<T>>(ring[0].get(), ringScratch.get()));
    for (auto*& m : productTasks) {
        m = adopt(std::make_unique<FFTProductSumTask<T>>(outputs[0].get(), p->blockCount));
        m->unitsPerProduct = p->fft->size >= kStreamedProductSize ? kLevelProductUnits : 1;
        m->enabled.set(false);
    }
    for (auto*& t : inverseTasks) t = adopt(std::make_unique<LevelInverseTask<T>>(outputs[0].get(), ringScratch.get()));
    productTasks[0]->peers = this;
    memberIndex = p->members.size();
    p->members.push_back({this, nullptr});
    wholeBlocks = B <= kWholeBlockSize;
    if (p->next)
        child = std::make_unique<ProcessorImpl>(env, p->next.get(), offset + p->blockCount);
    else if (p->latency == 0)
        direct = std::make_unique<SampleHistory>(env, 3 * B);
    for (ProcessorImpl* c = child.get(); c; c = c->child.get()) c->topLevel = this;
    activeBlocks = std::clamp(p->activeBlockCount, 0, p->blockCount);
    reset();
}

template <typename T>
Convolver::ProcessorImpl<T>::~ProcessorImpl() {
    auto& members = partition->members;
    members.erase(members.begin() + std::ptrdiff_t(memberIndex));
    for (size_t i = memberIndex; i < members.size(); ++i)
        static_cast<ProcessorImpl*>(members[i].processor)->memberIndex = i;
}

template <typename T>
int32_t Convolver::ProcessorImpl<T>::find(FFTProductSumTask<T>** out, int32_t max, int lo, int hi) {
    if (!partition->shareProductSums) return 0;
    FFTProductSumTask<T>* mine = productTasks[0];
    int32_t found = 0;
    const auto& members = partition->members;
    const void* key = members[memberIndex].shareKey;
    // Newest first.
    for (size_t j = members.size(); j-- > 0 && found < max;) {
        if (members[j].shareKey != key) continue;
        // Every processor of a level is of this type.
        auto* p = static_cast<ProcessorImpl*>(members[j].processor);
        if (p == this || p->wholeBlocks || p->position != position || p->doneClock != sliceClock) continue;
        FFTProductSumTask<T>* t = p->productTasks[0];
        if (!t->enabled.value || t->runByPeer(lo, hi) || !mine->sameKernelsAs(*t)) continue;
        // Its input task would finish this transform before its sum.
        auto* newest = p->inputTask->record;
        if (!newest->forwardComplete()) p->ringScratch->advance(*newest, newest->plan->totalWork);
        out[found++] = t;
    }
    return found;
}

template <typename T>
void Convolver::ProcessorImpl<T>::setKernel(KernelBase* k) {
    auto* typed = dynamic_cast<Kernel<T>*>(k);
    if (typed == kernel) return;
    kernel = typed;
    reset();
}

template <typename T>
void Convolver::ProcessorImpl<T>::reset() {
    if (direct) {
        std::memset(direct->buffer.data, 0, sizeof(float) * size_t(direct->buffer.size));
        direct->writeOffset = -direct->length;
    }
    if (child) child->reset();
    currentSlot = previousSlot = switchSlot = pendingSlot = nullptr;
    pendingCountdown = 0;
    filled = 0;
    fadeHold = 0;
    // A fade in progress belongs to the signal that was just forgotten.
    fadeRemaining = 0;
    fadeGain = 1.0;
    blockStart();
}

template <typename T>
void Convolver::ProcessorImpl<T>::adoptActiveBlocks() {
    activeBlocks = std::clamp(partition->activeBlockCount, 0, partition->blockCount);
    reset();
}

template <typename T>
void Convolver::ProcessorImpl<T>::blockStart() {
    const bool top = blockOffset == 0;
    if (top && kernel) kernel->blockBoundary();
    if (fadeRemaining == 0 && fadeHold > 0) {
        fadeRemaining = fadeHold;
        fadeGain = 0.0;
    }
    position = 0;
    fadeHold = std::max(0, fadeHold - partition->blockSize);
    switchSlot = nullptr;
    if (top) {
        if (kernel && fadeHold == 0) {
            KernelSlot* s = kernel->publishedSlot();
            (kernel->borrowedSlot ? s->lentHoldUntil : s->holdUntil) = int64_t(environment->clock) + kernel->holdTime;
            install(s);
        }
    } else if (pendingSlot) {
        // A countdown that starts at or below zero installs at once rather
        // than never.
        if (--pendingCountdown <= 0) {
            KernelSlot* s = pendingSlot;
            pendingSlot = nullptr;
            install(s);
        }
    }
    if (currentSlot) assignTasks();
    fadeWork = fadeWorkOfBlock();
    if (top && kernel)
        kernel->levelFadeWork = fadeWork;
    else if (!top)
        topLevel->reportInnerFades();
}

template <typename T>
int64_t Convolver::ProcessorImpl<T>::fadeWorkOfBlock() const {
    if (!currentSlot || !previousSlot || fadeHold <= 0) return 0;
    int64_t extra = 0;
    // The previous kernel's products, run alone or along the current ones.
    const FFTProductSumTask<T>* m = productTasks[0]->second ? productTasks[0] : productTasks[1];
    if (m->enabled.value) extra += int64_t(partition->fft->size) * m->active * m->unitsPerProduct;
    if (inverseTasks[1]->enabled.value) extra += partition->fft->totalWork;
    return extra;
}

template <typename T>
void Convolver::ProcessorImpl<T>::reportInnerFades() {
    if (!kernel) return;
    int64_t sum = 0;
    for (const ProcessorImpl* c = child.get(); c; c = c->child.get())
        sum += c->fadeWork * partition->blockSize / std::max(c->partition->blockSize, 1);
    kernel->innerFadeWork = sum;
}

template <typename T>
void Convolver::ProcessorImpl<T>::install(KernelSlot* s) {
    if (s == currentSlot) return;
    if (filled > 1) {
        switchSlot = previousSlot ? previousSlot : currentSlot;
        previousSlot = currentSlot;
        if (currentSlot) {
            const float ms = partition->crossfadeMs;
            fadeHold = ms > 0.0f ? int32_t(ms * 0.001f * environment->sampleRate) : 0;
        }
    }
    currentSlot = s;
    if (child) {
        if (!previousSlot) {
            child->install(s);
            if (child->currentSlot) child->assignTasks();
        } else {
            child->pendingSlot = s;
            child->pendingCountdown = child->activeBlocks / 2 - 1;
        }
    }
}

template <typename T>
void Convolver::ProcessorImpl<T>::assignTasks() {
    const int32_t B1 = partition->blockCount + 1;
    inputTask->record = ring[size_t(ringPosition)].get();
    // While fading, the current sum takes the previous kernel's products of
    // the same inputs along, bin by bin: the input spectra stream once.
    const bool paired = !wholeBlocks && currentSlot && previousSlot && fadeHold > 0;
    for (int v = 0; v < 2; ++v) {
        KernelSlot* slot = v == 0 ? currentSlot : previousSlot;
        const bool computing = slot && (v == 0 || fadeHold > 0);
        auto* out = outputs[v == 0 ? toggle : toggle + 2].get();
        // The ring entry of block i counts down from ringPosition, wrapping.
        const int32_t entry = ((ringPosition % B1) + B1) % B1;
        FFTProductSumTask<T>* m = productTasks[v];
        const int32_t products = std::max(computing ? std::min({partition->blockCount, activeBlocks, filled}) : 0, 0);
        if (products > 0) {
            m->setRingProducts(ring.data(), B1, entry, slot->spectra.data() + blockOffset, products);
            if (paired && v == 0)
                for (int32_t i = 0; i < products; ++i)
                    m->setSecondKernel(i, previousSlot->spectra[size_t(blockOffset + i)].get());
        }
        m->active = products;
        // The level's input is finite (filter() cleans it).
        m->skipZeroKernels = partition->skipZeroKernelBlocks;
        m->record = out;
        m->second = v == 0 && paired ? outputs[toggle + 2].get() : nullptr;
        m->enabled.set(products > 0 && !(v == 1 && paired));
        if (v == 0)
            partition->members[memberIndex].shareKey =
                products > 0 && !wholeBlocks ? static_cast<const void*>(slot->spectra.data() + blockOffset) : nullptr;
        inverseTasks[v]->enabled.set(computing);
        inverseTasks[v]->record = out;
    }
    if (!wholeBlocks) tasks.reset();
}

template <typename T>
void Convolver::ProcessorImpl<T>::runWholeBlock() {
    if (!currentSlot) return;
    const int32_t work = partition->fft->totalWork;
    ringScratch->advance(*inputTask->record, work);
    for (int v = 0; v < 2; ++v) {
        if (productTasks[v]->enabled.value) productTasks[v]->runAllBins();
        if (inverseTasks[v]->enabled.value) ringScratch->advanceInverse(*inverseTasks[v]->record, work);
    }
}

template <typename T>
void Convolver::ProcessorImpl<T>::directConvolve(const KernelSlot* slot, const float* x, float* out, int32_t k) const {
    // x points at the oldest of the newest k + 2B - 1 input samples.
    const int32_t M = 2 * partition->blockSize;
    const int32_t m = slot ? std::min(slot->tapCount, M) : 0;
    const float* h = slot ? slot->taps.data : nullptr;
    const float* x0 = x + M - 1;
    int32_t i = 0;
    for (; i + 4 <= k; i += 4) {
        __m128 acc = _mm_setzero_ps();
        for (int32_t j = 0; j < m; ++j) acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(h[j]), _mm_loadu_ps(x0 + i - j)));
        _mm_storeu_ps(out + i, acc);
    }
    for (; i < k; ++i) {
        float acc = 0.0f;
        for (int32_t j = 0; j < m; ++j) acc = acc + h[j] * x0[i - j];
        out[i] = acc;
    }
}

template <typename T>
void Convolver::ProcessorImpl<T>::produceOutput(const float* input, const float* levelInput, float* out, int32_t k) {
    const int32_t fadeN = std::min(k, fadeRemaining);
    float* fade = fadeBuffer.data;
    bool written = false;
    if (child) {
        child->entryClock = sliceClock;
        child->process(input, levelInput, out, k);
        if (fadeN > 0) std::memcpy(fade, out, sizeof(float) * size_t(k));
        written = true;
    } else if (direct) {
        direct->push(input, k);
        const float* x = direct->newest(k + 2 * partition->blockSize - 1);
        directConvolve(switchSlot ? previousSlot : currentSlot, x, out, k);
        if (fadeN > 0) directConvolve(switchSlot ? switchSlot : previousSlot, x, fade, k);
        written = true;
    }
    const int32_t p = position;
    const int32_t B = partition->blockSize;
    if (activeBlocks > 0 && filled >= 2) {
        auto* current = outputs[1 - toggle].get();
        // The inverse transform's scale, in float as storeScaledTo takes it.
        const float scale = float(current->plan->inverseSize);
        if (written)
            current->addScaledTo(B + p, out, k);
        else
            narrowScaled(current->data.data() + B + p, scale, out, k);
        if (fadeN > 0) {
            if (written)
                outputs[3 - toggle]->addScaledTo(B + p, fade, fadeN);
            else
                narrowScaled(outputs[3 - toggle]->data.data() + B + p, scale, fade, fadeN);
        }
    } else {
        if (!written) std::memset(out, 0, sizeof(float) * size_t(k));
        if (activeBlocks > 0) return;
    }
    if (fadeN > 0) {
        double g = fadeGain;
        const double step = (1.0 - g) / double(fadeRemaining);
        for (int32_t i = 0; i < fadeN; ++i) {
            out[i] = float(double(fade[i]) + g * (double(out[i]) - double(fade[i])));
            g += step;
        }
        fadeRemaining -= fadeN;
        fadeGain = g;
    }
}

template <typename T>
void Convolver::ProcessorImpl<T>::process(const float* input, const float* levelInput, float* output, int32_t n) {
    if (std::clamp(partition->activeBlockCount, 0, partition->blockCount) != activeBlocks) adoptActiveBlocks();
    const int32_t B = partition->blockSize;
    const int32_t B1 = partition->blockCount + 1;
    int64_t at = this == topLevel ? int64_t(environment->clock) : entryClock;
    while (n > 0) {
        const int32_t k = std::min(n, B - position);
        sliceClock = at;
        const float* levelIn = child ? levelInput : input;
        if (activeBlocks > 0) {
            auto* R = ring[size_t((ringPosition + 1) % B1)].get();
            T* d = R->data.data();
            if (filled > 0) {
                // The new samples, the block before them and the history in one pass.
                widenWithHistory(levelIn, history.data + position, d + B + position, d + position, k);
                R->markNotStarted();
                if (!wholeBlocks)
                    tasks.run(k);
                else if (position == 0)
                    runWholeBlock();
            } else {
                R->storeInput(B + position, levelIn, k);
                std::memset(d + position, 0, sizeof(T) * size_t(k));
                R->markNotStarted();
                std::memcpy(history.data + position, levelIn, sizeof(float) * size_t(k));
            }
        }
        produceOutput(input, levelInput, output, k);
        position += k;
        if (position >= B) {
            ringPosition = (ringPosition + 1) % B1;
            toggle = 1 - toggle;
            if (filled < activeBlocks + 2) ++filled;
            blockStart();
        }
        input += k;
        levelInput += k;
        output += k;
        n -= k;
        at += k;
    }
    doneClock = at;
}

// ---------------------------------------------------------------------------
// Convolver

Convolver::Convolver(wave::Environment* env, KernelBase* k) : wave::Filter(env), kernel(k), partition(k->partition) {
    cleanBlock = std::make_unique<wave::BasicBlock<float>>(env);
    processor = std::make_unique<ProcessorImpl<double>>(env, partition, 0);
    processor->setKernel(kernel);
    if (partition->next && partition->latency > 0) {
        inputDelay = std::make_unique<wave::Delay>(env, partition->latency);
        delayedBlock = std::make_unique<wave::BasicBlock<float>>(env);
    }
}

Convolver::~Convolver() = default;

void Convolver::filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t kind) {
    if (n <= 0) return;
    kernel->tick(n);
    const int64_t now = int64_t(environment->clock);
    if (lastEnd == int64_t(environment->resetMark) || lastEnd != now) {
        processor->reset();
        if (inputDelay) inputDelay->clear();
    }
    lastEnd = now + n;
    const float* input = in->data;
    if (!allFinite(input, n)) {
        float* clean = cleanBlock->data;
        for (int32_t i = 0; i < n; ++i) clean[i] = std::isfinite(input[i]) ? input[i] : 0.0f;
        input = clean;
    }
    const float* levelInput = input;
    if (inputDelay) {
        inputDelay->write(input, n);
        inputDelay->read(partition->latency, delayedBlock->data, n);
        levelInput = delayedBlock->data;
    }
    out->constant = false;
    processor->process(input, levelInput, out->data, n);
}

template class Convolver::ProcessorImpl<double>;
