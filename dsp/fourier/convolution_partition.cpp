// Partition chain and kernel versions of the partitioned convolution; the
// classes are declared in convolution.h with the rest of the convolver.
#include <algorithm>
#include <bit>
#include <utility>
#include <cmath>
#include <cstring>

#include "dsp/fourier/convolution.h"

// ---------------------------------------------------------------------------
// Partition

namespace {
// Smallest FFT size of a zero-latency chain.
constexpr int32_t kZeroLatencyFirstSize = 64;
// FFT size ratio between neighbouring levels.
constexpr int32_t kLevelGrowth = 8;
// Window type of the level plans: rectangular (the levels transform raw frames).
constexpr int kRectangularWindow = 0;
constexpr double kUnusedWindowParameter = 60.0;
// Kernel slots: one plays, one fades out, one is computed; latency mode holds
// one more for the smaller levels, zero latency two.
constexpr int32_t kSlotsWithoutCrossfade = 3;
constexpr int32_t kSlotsLatencyMode = 4;
constexpr int32_t kSlotsZeroLatency = 5;

// The transform of a kernel block's spectrum. Every record it is pointed at
// is a spectrum of its level, so the level's plan gives its work: an
// update's start then reads no record, which the work since the last update
// has long evicted.
template <typename T>
class BlockSpectrumTask : public FFTLentCalculateTask<T> {
public:
    BlockSpectrumTask(typename FFT<T>::Buffer* r, TransformScratch<T>* s, const FFT<T>* levelPlan)
        : FFTLentCalculateTask<T>(r, s), plan(levelPlan) {}
    void prepare() override { this->granuleCount = plan->totalWork; }

private:
    const FFT<T>* plan;
};
} // namespace

Convolver::Partition::Partition(int32_t L, int32_t S) {
    const int32_t c = S > 0 ? S : kZeroLatencyFirstSize;
    int64_t size = c;
    while (32 * size <= L) size *= kLevelGrowth;
    fft = sharedFftPlan(int(size), kRectangularWindow, kUnusedWindowParameter);
    if (size > c) {
        next = std::make_unique<Partition>(int32_t(size), S);
        latency = next->latency;
    } else {
        latency = S != 0 ? int32_t(size) : 0;
    }
    blockSize = int32_t(size / 2);
    skip = (next || latency == 0) ? 2 : 0;
    const int32_t blocks = L > 0 ? (L + blockSize - 1) / blockSize : 0;
    blockCount = activeBlockCount = std::max(0, blocks - skip);
    length = L;
    crossfadeMs = 20.0f;
    updateDivisor = 4;
}

Convolver::Partition::~Partition() = default;

void Convolver::Partition::setValueForAllLevels(float ms) {
    for (Partition* p = this; p; p = p->next.get()) p->crossfadeMs = ms;
}

void Convolver::Partition::deleteChain() { next.reset(); }

// ---------------------------------------------------------------------------
// Kernel slot

Convolver::KernelSlot::KernelSlot(Partition* top, KernelSlot* shared) : partition(top) {
    if (shared) {
        taps = shared->taps;
    } else {
        // Room to clear up to the next multiple of four past the last tap.
        ownTaps.resize(((top->length + 3) & ~3) + 4);
        taps = {ownTaps.data, ownTaps.size};
    }
    for (Partition* p = top; p; p = p->next.get()) {
        for (int32_t i = 0; i < p->blockCount; ++i) {
            auto record = std::make_unique<FFT<double>::Buffer>(*p->fft, false);
            record->markSpectrum();
            spectra.push_back(std::move(record));
        }
    }
}

// ---------------------------------------------------------------------------
// KernelBase

Convolver::KernelBase::KernelBase(wave::Environment* env, Partition* top)
    : environment(env), blockAligned(false), partition(top), updateList(1) {
    // Never matches the environment's first tick.
    lastTick = ~uint32_t(0);
}

Convolver::KernelBase::~KernelBase() = default;

void Convolver::KernelBase::tick(int32_t n) {
    if (environment->tickCount == lastTick) return;
    lastTick = environment->tickCount;
    const int64_t now = int64_t(environment->clock);
    discontinuity = lastEnd == int64_t(environment->resetMark) || lastEnd != now;
    lastEnd = now + n;
    if (blockAligned.value) {
        unitsAtBoundary = 0;
        const int32_t k = std::min(n, blockBudget);
        continueUpdate(k);
        blockBudget -= k;
        deferredUnits = n - k;
    } else {
        update(n);
        deferredUnits = blockBudget = 0;
    }
}

void Convolver::KernelBase::blockBoundary() {
    if (!blockAligned.value) return;
    updateRequested = true;
    const int32_t k = std::min(deferredUnits, partition->blockSize);
    update(k);
    unitsAtBoundary += k;
    deferredUnits -= k;
    blockBudget = partition->blockSize - k;
}

// ---------------------------------------------------------------------------
// Kernel

template <typename T>
void Convolver::Kernel<T>::StoreInputTask::start() {
    const int32_t b = level->blockSize;
    validCount = std::clamp(this->slot->tapCount - blockIndex * b, 0, b);
    readPosition = blockIndex * b;
    // Unknown until every tap has been read.
    record->zeroSpectrum = false;
    allZero = true;
}

template <typename T>
void Convolver::Kernel<T>::StoreInputTask::run(int32_t first, int32_t count) {
    T* d = record->data.data();
    const float* taps = this->slot->taps.data + readPosition;
    const int32_t end = first + count;
    const int32_t copyEnd = std::min(end, validCount);
    for (int32_t i = first; i < copyEnd; ++i) d[i] = T(taps[i]);
    // Any tap but +-0 (NaN too) sets a bit below the sign; a loop of its own
    // so that both loops stay vector loops.
    uint32_t bits = 0;
    for (int32_t i = first; i < copyEnd; ++i) bits |= std::bit_cast<uint32_t>(taps[i]);
    const bool zero = allZero && (bits & 0x7FFFFFFFu) == 0;
    allZero = zero;
    for (int32_t i = std::max(first, validCount); i < end; ++i) d[i] = T(0);
    record->markNotStarted();
    // The transform of zeros is +-0 in every bin.
    if (end >= this->granuleCount) record->zeroSpectrum = zero;
}

template <typename T>
Convolver::Kernel<T>::Kernel(wave::Environment* env, Partition* top) : KernelBase(env, top) {
    // One slot plays, one fades out, one is computed; the rest cover the
    // hold of the smaller levels.
    const int32_t count =
        top->crossfadeMs <= 0.0f ? kSlotsWithoutCrossfade : (top->latency > 0 ? kSlotsLatencyMode : kSlotsZeroLatency);
    for (int32_t i = 0; i < count; ++i)
        slots.push_back(std::make_unique<KernelSlot>(top, i > 0 && top->latency > 0 ? slots[0].get() : nullptr));
    int32_t index = 0;
    for (Partition* p = top; p; p = p->next.get()) {
        levelScratch.push_back(std::make_unique<TransformScratch<T>>(*p->fft));
        for (int32_t i = 0; i < p->blockCount; ++i, ++index) {
            auto ownedStore = std::make_unique<StoreInputTask>();
            auto* store = ownedStore.get();
            store->level = p;
            store->blockIndex = i + p->skip;
            store->slot = slots[0].get();
            store->record = slots[0]->spectra[size_t(index)].get();
            auto ownedTransform =
                std::make_unique<BlockSpectrumTask<T>>(store->record, levelScratch.back().get(), p->fft.get());
            storeTasks.push_back(store);
            fftTasks.push_back(ownedTransform.get());
            // updateList takes ownership; the vectors keep links.
            updateList.add(ownedStore.release(), true);
            updateList.add(ownedTransform.release(), true);
        }
    }
}

template <typename T>
Convolver::Kernel<T>::~Kernel() {
    // The borrowers may still play or fade from slots of this kernel's: they
    // become the heir's own (the first borrower that plays one, else the
    // first), in exchange for its free ones, and the others read them from it.
    Kernel* heir = firstBorrower;
    for (Kernel* b = firstBorrower; b; b = b->nextBorrower)
        if (b->borrowedSlot) {
            heir = b;
            break;
        }
    if (heir) {
        handOverLentSlot(heir->borrowedSlot);
        const int64_t now = int64_t(environment->clock);
        for (size_t i = 0; i < slots.size(); ++i) {
            bool read = slots[i]->lentHoldUntil > now;
            for (Kernel* b = firstBorrower; b && !read; b = b->nextBorrower) read = b->borrowedSlot == slots[i].get();
            if (!read) continue;
            for (size_t j = 0; j < heir->slots.size(); ++j) {
                const KernelSlot& own = *heir->slots[j];
                if (own.holdUntil > now || own.lentHoldUntil > now) continue;
                exchangeSlot(heir, i, j);
                break;
            }
        }
        while (firstBorrower) firstBorrower->setLender(firstBorrower == heir ? nullptr : heir);
    }
    setLender(nullptr);
}

template <typename T>
void Convolver::Kernel<T>::setLender(Kernel* k) {
    if (lender == k) return;
    if (lender) {
        Kernel** link = &lender->firstBorrower;
        while (*link && *link != this) link = &(*link)->nextBorrower;
        if (*link) *link = nextBorrower;
    }
    nextBorrower = nullptr;
    lender = k;
    if (!k) return;
    // In the order they came: the first is the heir of what they share.
    Kernel** link = &k->firstBorrower;
    while (*link) link = &(*link)->nextBorrower;
    *link = this;
}

template <typename T>
void Convolver::Kernel<T>::exchangeSlot(Kernel* b, size_t mineIndex, size_t theirsIndex) {
    auto& mine = slots[mineIndex];
    auto& theirs = b->slots[theirsIndex];
    // Tap rooms shared by a chain's slots stay with their kernel.
    if (partition->latency > 0) {
        std::swap(mine->taps, theirs->taps);
        std::swap(mine->ownTaps, theirs->ownTaps);
    }
    // Each keeps the holds its own levels placed.
    theirs->holdUntil = mine->holdUntil;
    mine->holdUntil = mine->lentHoldUntil;
    mine->lentHoldUntil = theirs->lentHoldUntil = 0;
    std::swap(mine, theirs);
}

template <typename T>
void Convolver::Kernel<T>::handOverLentSlot(KernelSlot* lent) {
    if (!lent) return;
    Kernel* heir = nullptr;
    for (Kernel* b = firstBorrower; b && !heir; b = b->nextBorrower)
        if (b->borrowedSlot == lent) heir = b;
    if (!heir) return;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].get() != lent) continue;
        for (Kernel* b = firstBorrower; b;) {
            Kernel* following = b->nextBorrower;
            if (b != heir && b->borrowedSlot == lent) b->setLender(heir);
            b = following;
        }
        heir->borrowedSlot = nullptr;
        return exchangeSlot(heir, i, size_t(heir->currentSlot));
    }
}

template <typename T>
int32_t Convolver::Kernel<T>::crossfadeSamples() const {
    const float ms = partition->crossfadeMs;
    if (!(ms > 0.0f)) return 0;
    return int32_t(ms * 0.001f * environment->sampleRate);
}

template <typename T>
void Convolver::Kernel<T>::update(int32_t n) {
    // A kernel this one may mirror runs its slice first, so that an update
    // it starts or publishes in this slice is seen here. Chains without
    // latency keep to their own versions: their direct taps do not play a
    // borrowed version as they play their own.
    Kernel* partner = (blockAligned.value || partition->latency == 0) ? nullptr : mirrorPartner();
    if (partner) partner->tick(n);
    Partition* top = partition;
    const int32_t B = top->blockSize;
    const int32_t F = crossfadeSamples();
    const float rate = environment->sampleRate;
    if (top->activeBlockCount != cachedActiveBlocks || rate != cachedRate) {
        cachedActiveBlocks = top->activeBlockCount;
        cachedRate = rate;
        for (int32_t i = 0; i < top->blockCount; ++i) {
            const bool on = i < top->activeBlockCount;
            storeTasks[size_t(i)]->enabled.set(on);
            fftTasks[size_t(i)]->enabled.set(on);
        }
        holdTime = B * ((F + B - 1) / B + 1 + (top->latency == 0 ? 1 : 0)) + environment->maxBlockSize();
        for (auto& s : slots) s->holdUntil = s->lentHoldUntil = 0;
        updateRequested = true;
    }
    const bool inProgress = updateList.progress < updateList.totalUnits;
    if (discontinuity && inProgress) updateRequested = true;
    if (!updateRequested) {
        continueUpdate(n);
        discontinuity = false;
        return;
    }
    const int32_t target = (currentSlot + 1) % slotCount();
    const int64_t now = int64_t(environment->clock);
    // Only once this kernel's own levels are done with it.
    KernelSlot* next = slots[size_t(target)].get();
    if (firstBorrower && (discontinuity || next->holdUntil <= now)) handOverLentSlot(next);
    KernelSlot* slot = slots[size_t(target)].get();
    int64_t budget;
    if (!discontinuity) {
        if (slot->holdUntil > now || slot->lentHoldUntil > now) {
            continueUpdate(n);
            return;
        }
        const int32_t blocks = (top->length + B - 1) / B;
        const int64_t spread = int64_t(std::max(1, blocks / std::max(top->updateDivisor, 1))) * B;
        const int64_t fadeGuard = int64_t((F + B - 1) / B) * B - (now - publishedAt);
        budget = std::max(spread, fadeGuard);
    } else {
        budget = B;
    }
    targetSlot = target;
    updateList.totalUnits = int32_t(std::max<int64_t>(budget, 1));
    slot->holdUntil = now + budget;
    for (UpdateTask<T>* t : responseTasks) t->slot = slot;
    size_t index = 0;
    for (Partition* p = top; p; p = p->next.get()) {
        for (int32_t i = 0; i < p->blockCount; ++i, ++index) {
            if (i >= p->activeBlockCount) continue;
            storeTasks[index]->slot = slot;
            storeTasks[index]->record = slot->spectra[index].get();
            fftTasks[index]->record = slot->spectra[index].get();
        }
    }
    updateList.reset();
    updateElapsed = updateGranted = 0;
    updateRequested = false;
    updateStartedAt = now;
    updateStartTick = environment->tickCount;
    mirroring = false;
    owedUnits = 0;
    mirrorSlot = nullptr;
    // The same work started at the same sample ends at the same sample.
    if (partner && partner->updateStartedAt == now && partner->updateStartTick == updateStartTick &&
        partner->updateList.totalUnits == updateList.totalUnits &&
        partner->updateList.totalWork == updateList.totalWork && partner->borrowedSlot == nullptr &&
        !partner->mirroring) {
        mirrorSlot = partner->slots[size_t(partner->targetSlot)].get();
        mirrorMatching = true;
    }
    continueUpdate(n);
    discontinuity = false;
}

template <typename T>
bool Convolver::Kernel<T>::publishMirroredVersion() {
    Kernel* partner = mirrorPartner();
    mirroring = false;
    KernelSlot* slot = mirrorSlot;
    mirrorSlot = nullptr;
    const int64_t now = int64_t(environment->clock);
    if (!partner || partner->publishedAt != now || partner->updateStartedAt != updateStartedAt ||
        partner->updateStartTick != updateStartTick || partner->publishedSlot() != slot)
        return false;
    owedUnits = 0;
    updateList.progress = updateList.totalUnits;
    updateList.workDone = updateList.totalWork;
    updateList.current = updateList.tasks.size();
    updateList.granulePosition = 0;
    currentSlot = targetSlot;
    publishedAt = now;
    borrowedSlot = slot;
    setLender(partner);
    ++versionsBorrowed;
    return true;
}

template <typename T>
void Convolver::Kernel<T>::continueUpdate(int32_t n) {
    if (n <= 0) return;
    int32_t units = n;
    if (!blockAligned.value) {
        // Units follow samples, slower while the levels fade and evenly
        // faster afterwards; the list's last unit still comes with its
        // budget's last sample.
        const int64_t budget = updateList.totalUnits;
        const int64_t end = std::min(updateElapsed + n, budget);
        int64_t granted = budget;
        if (end < budget) {
            // Of 1024: the share of the update's own pace kept while fading.
            int64_t keep = 1024;
            const int64_t work = updateList.totalWork;
            const int64_t fades =
                (yieldToFades ? levelFadeWork : 0) + (yieldToInnerFades && sourceRead() ? innerFadeWork : 0);
            if (fades > 0 && work > 0)
                keep = std::clamp<int64_t>(1024 - 1024 * fades * budget / (work * std::max(partition->blockSize, 1)),
                                           256, 1024);
            // What is put off stays within a quarter of the samples left, so
            // that making it up never adds more than a quarter to the pace.
            granted = keep < 1024
                          ? std::max(updateGranted + (end - updateElapsed) * keep / 1024, end - (budget - end) / 4)
                          : updateGranted + (budget - updateGranted) * (end - updateElapsed) / (budget - updateElapsed);
            granted = std::max(granted, updateGranted);
        }
        units = int32_t(std::max<int64_t>(granted - updateGranted, 0));
        updateElapsed = end;
        updateGranted = std::max(updateGranted, granted);
        if (units == 0) return;
    }
    if (mirroring) {
        owedUnits += units;
        if (int64_t(updateList.progress) + owedUnits < int64_t(updateList.totalUnits)) return;
        if (publishMirroredVersion()) return;
        // The partner went another way: this kernel's own work, all of it now.
        units = int32_t(std::min<int64_t>(owedUnits, INT32_MAX));
        owedUnits = 0;
    }
    const bool done = updateList.run(units);
    if (pausedAfterReading) {
        pausedAfterReading = false;
        // The units granted past the work done go back, to be granted again
        // over the rest of the budget like any other units put off.
        const int64_t total = updateList.totalWork;
        const int64_t used = total > 0 ? (int64_t(updateList.workDone) * updateList.totalUnits + total - 1) / total
                                       : updateList.progress;
        const int64_t back = updateList.progress - used;
        if (back > 0) {
            updateList.progress = int32_t(used);
            updateGranted -= back;
        }
    }
    if (!done) {
        // Mirroring that begins with the update's last units publishes with
        // them, as its own work would have; if the partner did not publish,
        // the rest of that work runs now.
        if (!mirroring || updateList.progress < updateList.totalUnits || publishMirroredVersion()) return;
        if (!updateList.run(0)) return;
    }
    currentSlot = targetSlot;
    borrowedSlot = nullptr;
    publishedAt = int64_t(environment->clock);
    KernelSlot* s = slots[size_t(currentSlot)].get();
    const int32_t end = std::min((s->tapCount + 3) & ~3, s->taps.size);
    for (int32_t i = std::max(s->tapCount, 0); i < end; ++i) s->taps.data[i] = 0.0f;
}

// ---------------------------------------------------------------------------
// FrequencyResponseKernel

namespace {
constexpr int32_t kResponseGranuleUnits = 64;
// A tap read across the rotation, scaled and windowed costs about four
// transform units.
constexpr int32_t kStoreGranuleUnits = 4;
} // namespace

template <typename T>
FrequencyResponseKernel<T>::FrequencyResponseKernel(wave::Environment* env, Convolver::Partition* top,
                                                    float* sharedPairs)
    : Convolver::Kernel<T>(env, top) {
    if (!top->responseFft) {
        // The chain's builder normally supplies it; a plain Hann plan of the
        // kernel length keeps the kernel usable without one.
        top->responseFft = std::make_unique<FFT<double>>(top->length);
        top->responseFft->setSize(top->length);
    }
    responseTransform = std::make_unique<typename FFT<T>::Buffer>(*top->responseFft);
    // The design transform is spread over many slices, mostly a part of a
    // pass each: two levels per step (and its block levels block by block)
    // instead of generic single passes. The same bits.
    responseTransform->pairLevels = true;
    pairs = sharedPairs;
    auto init = std::make_unique<InitSpectrumTask>(this);
    // One response evaluation of an equalizer costs far more than a transform
    // unit; weighing it keeps the first stretch of every update from packing
    // all of them into one slice.
    init->granuleSize = kResponseGranuleUnits;
    std::unique_ptr<Convolver::UpdateTask<T>> owned[] = {std::move(init), std::make_unique<InverseFFTTask>(this),
                                                         std::make_unique<StoreResponseTask>(this)};
    for (auto& t : owned) {
        t->slot = this->slots[0].get();
        this->responseTasks.push_back(t.get());
        // updateList takes ownership; responseTasks keeps links.
        this->updateList.add(t.release(), false);
    }
}

template <typename T>
void FrequencyResponseKernel<T>::blockBoundary() {
    if (this->blockAligned.value && source) source->notifyProgress(this->unitsAtBoundary);
    Convolver::Kernel<T>::blockBoundary();
}

template <typename T>
void FrequencyResponseKernel<T>::InitSpectrumTask::prepare() {
    owner->responseSampled = false;
    this->granuleCount = owner->responseTransform->plan->size / 2 + 1;
    const int32_t units = owner->source ? owner->source->evaluationUnits() : 0;
    this->granuleSize = units > 0 ? units : kResponseGranuleUnits;
}

template <typename T>
void FrequencyResponseKernel<T>::InitSpectrumTask::start() {
    owner->sampledTick = owner->environment->tickCount;
    owner->sampledFirst = owner->sampledEnd = 0;
    owner->transformBegun = false;
}

template <typename T>
void FrequencyResponseKernel<T>::InitSpectrumTask::run(int32_t first, int32_t count) {
    auto* record = owner->responseTransform.get();
    const int32_t n = record->plan->size;
    const int32_t half = n / 2;
    count = std::min(count, half + 1 - first);
    if (count <= 0) return;
    const uint32_t tick = owner->environment->tickCount;
    if (owner->sampledTick == tick && first == owner->sampledEnd) {
        owner->sampledEnd = first + count;
    } else {
        owner->sampledTick = tick;
        owner->sampledFirst = first;
        owner->sampledEnd = first + count;
    }
    T* d = record->data.data();
    // The bins are evaluated here and then checked against the partner's.
    bool compare = false;
    if (owner->mirrorMatches()) {
        // The partner sampled these bins in this slice from equal values: its
        // bins are this kernel's, read back while its transform has not begun.
        auto* partner = dynamic_cast<FrequencyResponseKernel*>(owner->mirrorSource());
        if (partner && partner->updateStartedAt == owner->updateStartedAt &&
            partner->updateStartTick == owner->updateStartTick && partner->sampledTick == tick &&
            first >= partner->sampledFirst && first + count <= partner->sampledEnd &&
            partner->responseTransform->plan->size == n) {
            if (owner->evaluatesWhileMirroring()) {
                compare = true;
            } else if (!partner->transformBegun) {
                const T* from = partner->responseTransform->data.data();
                // The real parts, then the imaginary ones between DC and Nyquist.
                std::copy_n(from + first, count, d + first);
                const int32_t i0 = std::max(first, 1), i1 = std::min(first + count, half);
                if (i1 > i0) std::copy_n(from + half + i0, i1 - i0, d + half + i0);
                record->markSpectrum();
                return;
            }
        } else {
            owner->mirrorMatching = false;
        }
    }
    // Bins 0 ... n/2 need n + 2 floats. Without shared room they go to the
    // record's second array (whichever it is after the last transform's
    // swaps), which no pass uses before the spectrum is complete.
    float* room = owner->pairs ? owner->pairs : reinterpret_cast<float*>(record->destination.data());
    float* pairs = room + 2 * first;
    if (owner->source) {
        owner->source->responses(first, reinterpret_cast<ComplexF*>(pairs), count);
    } else {
        for (int32_t i = 0; i < count; ++i) {
            pairs[2 * i] = 1.0f;
            pairs[2 * i + 1] = 0.0f;
        }
    }
    // Real parts of every bin, imaginary ones of the bins between DC and Nyquist.
    for (int32_t i = 0; i < count; ++i) d[first + i] = T(pairs[2 * i]);
    for (int32_t bin = std::max(first, 1); bin < std::min(first + count, half); ++bin)
        d[half + bin] = -T(pairs[2 * (bin - first) + 1]);
    record->markSpectrum();
    if (compare && !owner->partnerSampled(first, count, reinterpret_cast<const ComplexF*>(pairs)))
        owner->mirrorMatching = false;
}

namespace {
// Sizes from which the design transform's passes are weighed one by one
// (measured): with arrays of 256 KiB and more, beyond the nearest caches,
// passes 2 to 9 cost about one and a half times passes 10 and 11 per unit,
// and the pairs of levels above those, which stream the whole array, half
// as much again as passes 10 and 11 (weighed alike, the slices of those
// pairs were the update's heaviest at 32768 points).
// From 1 MiB on the weights follow the steps the transform runs.
constexpr int32_t kWeighedInverseSize = 32768;
constexpr int32_t kLongSpanCostlySize = 131072;

// From kLongSpanCostlySize points, in tenths of a block-level unit (measured
// per unit at 131072 points, in the update's slices between the levels'
// work): the block levels, run block by block, 10; the pairs of levels above
// them 13, but the top pair, which spans the whole array, 18; a pass left
// without a pair 14; the last pass, which reorders the whole array, 30. Weighed by
// pass alone, the last pass and the lone one made the transform's heaviest
// slices twice as heavy as its lightest; with the pairs at 11 and the top
// pair at 20, the slices of the pairs (and the one where the top pair hands
// over to them) came out about a third heavier than the rest.
int64_t longSpanPassWeight(int32_t pass, int32_t passes) {
    constexpr int32_t blockLast = fftdetail::kBlockLevelsLast;
    if (pass == 1) return 30;
    if (pass <= blockLast) return 10;
    if (pass >= passes - 1) return 18;
    // The inverse pairs its passes from the top down: the one just above the
    // block levels may be left alone.
    return pass == blockLast + 1 && (passes - pass) % 2 == 0 ? 14 : 13;
}

// Work per transform unit of `pass` (of `passes`, inverse order from the
// last) in an n-point design transform: quarter units below
// kLongSpanCostlySize points.
int64_t inversePassWeight(int32_t pass, int32_t passes, int32_t n) {
    if (n >= kLongSpanCostlySize) return longSpanPassWeight(pass, passes);
    if (pass == 1) return 8;
    return pass >= 10 && pass <= fftdetail::kBlockLevelsLast ? 4 : 6;
}
} // namespace

template <typename T>
bool FrequencyResponseKernel<T>::lendsAfterReading() const {
    return this->firstBorrower != nullptr && responseTransform->plan->size >= kWeighedInverseSize &&
           !this->blockAligned.value && this->updateList.progress < this->updateList.totalUnits;
}

template <typename T>
void FrequencyResponseKernel<T>::InverseFFTTask::prepare() {
    const FFT<T>* plan = owner->responseTransform->plan;
    // The inverse runs its passes from the last stage down: pass 1 comes last.
    const int32_t lastPass = plan->stageCount > 1 ? plan->stageCost[1] : 0;
    earlyUnits = plan->totalWork - lastPass;
    earlyGranules = (earlyUnits + 1) / 2;
    this->granuleCount = earlyGranules + lastPass;
    weightedWork = 0;
    if (plan->size >= kWeighedInverseSize)
        for (int32_t pass = 1; pass < plan->stageCount; ++pass)
            weightedWork += plan->stageCost[size_t(pass)] * inversePassWeight(pass, plan->stageCount - 1, plan->size);
    this->granuleSize = 2;
}

template <typename T>
int32_t FrequencyResponseKernel<T>::InverseFFTTask::unitsAt(int32_t granules) const {
    if (weightedWork > 0 && this->granuleCount > 0) {
        // The share of the weighed work these granules are due, pass by pass
        // from the last one down, as the inverse runs them.
        const FFT<T>* plan = owner->responseTransform->plan;
        const int64_t due = weightedWork * std::clamp(granules, 0, this->granuleCount) / this->granuleCount;
        const int32_t passes = plan->stageCount - 1;
        int64_t done = 0;
        int32_t units = 0;
        for (int32_t pass = passes; pass >= 1; --pass) {
            const int32_t cost = plan->stageCost[size_t(pass)];
            const int64_t weight = inversePassWeight(pass, passes, plan->size);
            if (due - done < cost * weight) return units + int32_t((due - done) / weight);
            done += cost * weight;
            units += cost;
        }
        return units;
    }
    if (granules <= earlyGranules) return std::min(2 * granules, earlyUnits);
    return earlyUnits + (granules - earlyGranules);
}

template <typename T>
void FrequencyResponseKernel<T>::InverseFFTTask::run(int32_t first, int32_t count) {
    owner->transformBegun = true;
    owner->responseTransform->advanceInverse(unitsAt(first + count) - unitsAt(first));
}

template <typename T>
void FrequencyResponseKernel<T>::StoreResponseTask::prepare() {
    this->granuleCount = std::min(owner->responseTransform->plan->size, this->slot->partition->length);
    this->granuleSize = kStoreGranuleUnits;
}

template <typename T>
void FrequencyResponseKernel<T>::StoreResponseTask::start() {
    this->slot->tapCount = this->granuleCount;
}

template <typename T>
void FrequencyResponseKernel<T>::StoreResponseTask::run(int32_t first, int32_t count) {
    const auto* record = owner->responseTransform.get();
    const FFT<T>* plan = record->plan;
    const int32_t n = plan->size;
    const float f = float(plan->inverseSize);
    const T* y = record->data.data();
    const T* w = plan->window.data();
    float* taps = this->slot->taps.data;
    // Tap j reads y[(j + n/2) mod n]: two straight runs, one each side of
    // the rotation, so that the loops vectorize.
    const auto store = [&](int32_t from, int32_t to, int32_t shift) {
        for (int32_t j = from; j < to; ++j) {
            const float scaled = float(double(f) * double(y[j + shift]));
            taps[j] = float(double(scaled) * double(w[j]));
        }
    };
    const int32_t end = first + count, middle = n / 2;
    store(first, std::min(end, middle), middle);
    store(std::max(first, middle), end, -middle);
}

template class Convolver::Kernel<double>;
template class FrequencyResponseKernel<double>;
