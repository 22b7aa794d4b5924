// Non-uniform partitioned convolution with kernels recomputed in the
// background.
//
// The kernel is cut into levels whose FFT sizes grow by 8 per level; each
// level runs a uniform overlap-save convolution in double precision, and in
// zero-latency mode the first taps are convolved directly. All FFT work of a
// block and every kernel update are granular tasks spread over the following
// samples, so no slice carries a whole large transform.
//
// Threading: everything here runs on the audio thread inside the graph's
// pull. The owner changes `source`, `updateRequested`, `blockAligned` and
// `activeBlockCount` on the same thread between pulls. Nothing is locked or
// atomic, and nothing allocates after construction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/aligned_buffer.h"
#include "base/property.h"
#include "dsp/fourier/fft.h"
#include "dsp/fourier/granular_task.h"
#include "dsp/filters/response_source.h"
#include "dsp/wave/delay.h"
#include "dsp/wave/graph.h"

class Convolver : public wave::Filter {
public:
    class Processor;

    // One level of the chain, from the largest FFT size to the smallest.
    class Partition {
    public:
        // firstSize 0: zero latency with a smallest FFT size of 64; otherwise
        // latency mode with that smallest FFT size.
        Partition(int32_t length, int32_t firstSize);
        ~Partition();
        Partition(const Partition&) = delete;
        Partition& operator=(const Partition&) = delete;

        void setValueForAllLevels(float ms);
        void deleteChain();
        int32_t fftSize() const { return 2 * blockSize; }
        int32_t levelCount() const { return next ? 1 + next->levelCount() : 1; }
        int32_t totalBlocks() const { return blockCount + (next ? next->totalBlocks() : 0); }

        int32_t latency = 0;
        float crossfadeMs = 20.0f;
        int32_t length = 0;
        int32_t updateDivisor = 4;
        int32_t blockCount = 0;
        int32_t activeBlockCount = 0;
        int32_t blockSize = 0;
        // Blocks of taps before this level's first block (covered by the
        // smaller levels or the direct part).
        int32_t skip = 0;
        std::unique_ptr<Partition> next;
        // Plans are read-only once made: chains of the same sizes share them.
        std::shared_ptr<FFT<double>> fft;
        // Top level only: the plan that turns a response into the kernel; its
        // size is the kernel length.
        std::shared_ptr<FFT<double>> responseFft;
        // The level processors built on this level, in the order they were
        // built: channels that play the same kernel records take their
        // product sums together. Each notes the kernel records of its current
        // spread sum (null: none) here, side by side with the others', so a
        // search for peers reads only those whose records match.
        struct Member {
            Processor* processor = nullptr;
            const void* shareKey = nullptr;
        };
        std::vector<Member> members;
        // False: every channel sums its own products (tests).
        bool shareProductSums = true;
        // False: the sums keep the products of all-zero kernel blocks (tests).
        bool skipZeroKernelBlocks = true;
    };

    // One version of the kernel: taps and the spectra of every kernel block.
    struct KernelSlot {
        // A slot of a latency-mode chain only passes its taps on to its
        // spectra while it is computed, one slot at a time: such slots share
        // `shared` (sized by the first of them). Zero-latency slots keep their
        // own, which the direct part reads while they play.
        KernelSlot(Partition* top, KernelSlot* shared = nullptr);
        KernelSlot(const KernelSlot&) = delete;
        KernelSlot& operator=(const KernelSlot&) = delete;

        struct Taps {
            float* data = nullptr;
            int32_t size = 0;
        };
        AlignedBuffer<float> ownTaps;
        Taps taps;
        std::vector<std::unique_ptr<FFT<double>::Buffer>> spectra;
        int32_t tapCount = 0;
        int64_t holdUntil = 0;
        // Held by a kernel that plays this slot in place of its own: kept
        // apart so that the owner's updates start where they would alone.
        int64_t lentHoldUntil = 0;
        Partition* partition;
    };

    template <typename T>
    class UpdateTask : public GranularTask {
    public:
        KernelSlot* slot = nullptr;
    };

    class KernelBase {
    public:
        KernelBase(wave::Environment* env, Partition* top);
        virtual ~KernelBase();
        KernelBase(const KernelBase&) = delete;
        KernelBase& operator=(const KernelBase&) = delete;

        virtual void blockBoundary();
        virtual void tick(int32_t n);
        virtual void update(int32_t n) = 0;
        virtual void continueUpdate(int32_t n) = 0;

        wave::Environment* environment;
        Property<bool> blockAligned;
        Partition* partition;
        int32_t unitsAtBoundary = 0;
        int32_t deferredUnits = 0;
        int32_t blockBudget = 0;
        bool updateRequested = true;
        bool discontinuity = false;
        // Work units that the top level's block adds while it also convolves
        // with the kernel that fades out (0 otherwise), set by the top level.
        // An update in progress then gives up as much of its own work per
        // sample (keeping at least a quarter) and makes it up evenly over the
        // rest of its budget, so it publishes at the same sample.
        int64_t levelFadeWork = 0;
        bool yieldToFades = true;
        // The same for the smaller levels' fades (scaled to a top-level
        // block), set by those levels. An update yields to them only once it
        // no longer reads its source: the samples it takes must come in the
        // same slices as they would without.
        int64_t innerFadeWork = 0;
        bool yieldToInnerFades = true;
        // The update has read its source for this version (its later work
        // only transforms and copies what it read).
        virtual bool sourceRead() const { return false; }
        // Where the reading ends in a slice in which a smaller level fades,
        // the rest of that slice's units waits for the following slices.
        bool yieldsAfterReading() const {
            return yieldToInnerFades && innerFadeWork > 0 && !blockAligned.value &&
                   updateList.progress < updateList.totalUnits;
        }
        // Set when the list paused there.
        bool pausedAfterReading = false;
        // Samples of the current update so far, and the work units handed to
        // its list for them.
        int64_t updateElapsed = 0;
        int64_t updateGranted = 0;
        int64_t lastEnd = 0;
        GranularTaskList updateList;
        uint32_t lastTick = 0;
    };

    template <typename T>
    class Kernel : public KernelBase {
    public:
        class StoreInputTask : public UpdateTask<T> {
        public:
            void prepare() override { this->granuleCount = level->fftSize(); }
            void start() override;
            void run(int32_t first, int32_t count) override;

            typename FFT<T>::Buffer* record = nullptr;
            Partition* level = nullptr;
            int32_t blockIndex = 0;
            int32_t validCount = 0;
            int32_t readPosition = 0;
            // No non-zero tap so far in this version's block.
            bool allZero = true;
        };

        Kernel(wave::Environment* env, Partition* top);
        ~Kernel() override;

        void update(int32_t n) override;
        void continueUpdate(int32_t n) override;
        KernelSlot* publishedSlot() const {
            return borrowedSlot ? borrowedSlot : slots[static_cast<size_t>(currentSlot)].get();
        }
        int32_t slotCount() const { return static_cast<int32_t>(slots.size()); }
        // Samples of the current crossfade length at the current rate.
        int32_t crossfadeSamples() const;

        // Another kernel of the same partition whose versions equal this
        // one's right now (the same source values, read at the same
        // samples), or null. An update that both start at the same sample
        // with the same budget is computed by that kernel alone once this
        // kernel's response samples all matched its: this one keeps its
        // bookkeeping and publishes the other's version at the same sample.
        virtual Kernel* mirrorSource() { return nullptr; }
        // The kernel mirrorSource names when the values match, whatever they
        // are now: the one whose version a mirrored update publishes.
        virtual Kernel* mirrorPartner() { return nullptr; }
        // The mirrored update's response samples so far all equal the
        // source's (read with equal values in the same slices).
        bool mirrorMatches() const { return mirrorSlot != nullptr && mirrorMatching; }
        // From now on the update only counts its units (see mirrorSource).
        void beginMirroring() {
            if (!mirrorMatches()) return;
            mirroring = true;
            // Its own transforms would be thrown away.
            updateList.pauseRequested = true;
        }

        // At the mirrored update's end: publishes the source's version when
        // the source published it in this slice (false: it did not, and the
        // update is this kernel's own again).
        bool publishMirroredVersion();
        // Versions published from a mirrored update (tests, diagnostics).
        uint64_t versionsBorrowed = 0;
        // Sample and slice at which the current update started.
        int64_t updateStartedAt = -1;
        uint32_t updateStartTick = 0;
        // While mirroring: the source's slot that its update fills.
        KernelSlot* mirrorSlot = nullptr;
        bool mirrorMatching = false;
        bool mirroring = false;
        // Units granted while mirroring and not run; run at once should the
        // source fail to publish where this kernel would.
        int64_t owedUnits = 0;
        // The source's version, played in place of this kernel's own slot.
        KernelSlot* borrowedSlot = nullptr;
        // The kernel that owns the last borrowed version (it may still fade
        // from it), and the kernels whose lender this one is, linked through
        // nextBorrower: any number of them may play one source's versions.
        Kernel* lender = nullptr;
        Kernel* firstBorrower = nullptr;
        Kernel* nextBorrower = nullptr;
        void setLender(Kernel* k);
        // Gives the first borrower that plays `lent` that slot for its own, in
        // exchange for its own slot of the same version (never played while
        // it borrows), so that neither has to wait for the other or read a
        // freed slot; the others that play it borrow it from that one now.
        void handOverLentSlot(KernelSlot* lent);
        void exchangeSlot(Kernel* b, size_t mineIndex, size_t theirsIndex);

        int32_t currentSlot = 0;
        int64_t publishedAt = 0;
        // Owned by updateList.
        std::vector<StoreInputTask*> storeTasks;
        std::vector<FFTLentCalculateTask<T>*> fftTasks;
        // One transform scratch per level: the slots' spectra own none.
        std::vector<std::unique_ptr<TransformScratch<T>>> levelScratch;
        std::vector<std::unique_ptr<KernelSlot>> slots;
        int32_t holdTime = 0;
        int32_t cachedActiveBlocks = -1;
        float cachedRate = 0.0f;
        // Owned by updateList.
        std::vector<UpdateTask<T>*> responseTasks;
        int32_t targetSlot = 0;
    };

    class Processor {
    public:
        virtual ~Processor() = default;
        // input: undelayed; levelInput: delayed by the chain's latency (the same
        // pointer without a delay). The output is written, not added.
        virtual void process(const float* input, const float* levelInput, float* output, int32_t n) = 0;
        virtual void reset() = 0;
        virtual void setKernel(KernelBase* kernel) = 0;
    };

    template <typename T>
    class ProcessorImpl : public Processor, private FFTProductSumTask<T>::Peers {
    public:
        ProcessorImpl(wave::Environment* env, Partition* partition, int32_t blockOffset);
        ~ProcessorImpl() override;

        void process(const float* input, const float* levelInput, float* output, int32_t n) override;
        void reset() override;
        void setKernel(KernelBase* kernel) override;

        void blockStart();
        // Work units the current block adds for the fading kernel (0 when
        // this level does not fade).
        int64_t fadeWorkOfBlock() const;
        // The top level: tells its kernel what the smaller levels' fades add.
        void reportInnerFades();
        void install(KernelSlot* s);
        void assignTasks();
        void produceOutput(const float* input, const float* levelInput, float* out, int32_t k);
        void directConvolve(const KernelSlot* slot, const float* x, float* out, int32_t k) const;
        void adoptActiveBlocks();
        // The other processors of this level whose current sum shares this
        // one's kernel records, at the same sample of the same block (their
        // newest input transformed here if it is not yet).
        int32_t find(FFTProductSumTask<T>** out, int32_t max, int lo, int hi) override;
        // The whole block's transforms and products in one go, in the task
        // list's order: for blocks so short that spreading them over the
        // block's samples costs more in bookkeeping than the work itself.
        void runWholeBlock();

        wave::Environment* environment;
        Partition* partition;
        std::unique_ptr<ProcessorImpl> child;
        ProcessorImpl* topLevel = this;
        // fadeWorkOfBlock() of the current block.
        int64_t fadeWork = 0;
        int32_t blockOffset;
        // This processor's entry in partition->members.
        size_t memberIndex = 0;
        Kernel<T>* kernel = nullptr;
        wave::BasicBlock<float> history;
        std::vector<std::unique_ptr<typename FFT<T>::Buffer>> ring;
        int32_t ringPosition = 0;
        int32_t filled = 0;
        int32_t activeBlocks = 0;
        bool wholeBlocks = false;
        // Current-kernel pair (toggle), then previous-kernel pair (toggle + 2).
        std::unique_ptr<typename FFT<T>::Buffer> outputs[4];
        int32_t toggle = 0;
        GranularTaskList tasks;
        // The tasks below are owned by `tasks`.
        FFTLentCalculateTask<T>* inputTask = nullptr;
        // The ring's and the outputs' records own no second array; their
        // transforms, one at a time in the task list, borrow this.
        std::unique_ptr<TransformScratch<T>> ringScratch;
        // The products of the current (0) and the previous (1) kernel.
        FFTProductSumTask<T>* productTasks[2] = {nullptr, nullptr};
        FFTLentCalculateInverseTask<T>* inverseTasks[2] = {nullptr, nullptr};
        int32_t position = 0;
        // Sample clock where the next process() call starts (levels below
        // the top, set by the level above), where the current slice starts,
        // and where the last call ended.
        int64_t entryClock = 0;
        int64_t sliceClock = 0;
        int64_t doneClock = -1;
        KernelSlot* currentSlot = nullptr;
        KernelSlot* previousSlot = nullptr;
        KernelSlot* switchSlot = nullptr;
        KernelSlot* pendingSlot = nullptr;
        int32_t pendingCountdown = 0;
        int32_t fadeHold = 0;
        int32_t fadeRemaining = 0;
        double fadeGain = 1.0;
        wave::BasicBlock<float> fadeBuffer;
        std::unique_ptr<SampleHistory> direct;
    };

    Convolver(wave::Environment* env, KernelBase* kernel);
    ~Convolver() override;

    // Resets the levels and the input delay itself when the sample clock
    // jumped or the environment was reset since the last call. A NaN or
    // infinite input sample enters as silence: in the level spectra it would
    // spoil every output for the length of the kernel.
    void filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t kind) override;
    int32_t latency() const { return partition->latency; }

    // Not owned: the owner deletes the convolver before the kernel and the chain.
    KernelBase* kernel;
    std::unique_ptr<Processor> processor;
    Partition* partition;
    std::unique_ptr<wave::Delay> inputDelay;
    std::unique_ptr<wave::BasicBlock<float>> delayedBlock;
    // The input with its non-finite samples replaced by zeros.
    std::unique_ptr<wave::BasicBlock<float>> cleanBlock;
    int64_t lastEnd = 0;
};

// Turns a frequency-response source into the kernel: samples it on the FFT
// bin grid of the top level's responseFft, inverse-transforms, rotates by
// half a frame and windows the result.
template <typename T>
class FrequencyResponseKernel : public Convolver::Kernel<T> {
public:
    class InitSpectrumTask : public Convolver::UpdateTask<T> {
    public:
        explicit InitSpectrumTask(FrequencyResponseKernel* k) : owner(k) {}
        void prepare() override;
        void start() override;
        void run(int32_t first, int32_t count) override;
        void finished() override {
            owner->responseSampled = true;
            if (owner->yieldsAfterReading() || owner->lendsAfterReading()) {
                owner->updateList.pauseRequested = true;
                owner->pausedAfterReading = true;
            }
            owner->beginMirroring();
        }
        FrequencyResponseKernel* owner;
    };
    // Granules of two transform units weigh two, those of the last pass (the
    // one that reorders the whole array) one unit each: its units cost
    // about twice the others'.
    class InverseFFTTask : public Convolver::UpdateTask<T> {
    public:
        explicit InverseFFTTask(FrequencyResponseKernel* k) : owner(k) {}
        void prepare() override;
        void run(int32_t first, int32_t count) override;
        // Transform units done after `granules` granules.
        int32_t unitsAt(int32_t granules) const;
        FrequencyResponseKernel* owner;
        int32_t earlyUnits = 0;
        int32_t earlyGranules = 0;
        // Transforms whose arrays outgrow the processor's nearer caches:
        // the granules follow each pass's measured cost (quarter units per
        // transform unit, summed here) instead of two classes of pass.
        int64_t weightedWork = 0;
    };
    class StoreResponseTask : public Convolver::UpdateTask<T> {
    public:
        explicit StoreResponseTask(FrequencyResponseKernel* k) : owner(k) {}
        void prepare() override;
        void start() override;
        void run(int32_t first, int32_t count) override;
        FrequencyResponseKernel* owner;
    };

    // sharedPairs: room for the n + 2 floats of the responses, shared by
    // kernels of the same top level that run on one thread (a step fills and
    // reads its part within one call); null: the kernel's design transform
    // lends its second array.
    FrequencyResponseKernel(wave::Environment* env, Convolver::Partition* top, float* sharedPairs = nullptr);

    void blockBoundary() override;
    bool sourceRead() const override { return responseSampled; }
    // Kernels mirror this one's updates: they copy its response samples only
    // while its design transform has not begun. Where that transform
    // streams its arrays from memory, its first step is among the update's
    // heaviest: when the reading ends inside a slice, the transform waits
    // for the next one, and the mirrors copy the rest of their samples
    // instead of evaluating them in that same slice.
    bool lendsAfterReading() const;
    // While mirroring: the bins are still evaluated here (a source whose
    // values depend on what it evaluated before must see every call) and
    // checked with partnerSampled, instead of copied from the partner.
    virtual bool evaluatesWhileMirroring() const { return false; }
    // The partner's responses at [first, first + n), sampled in this slice,
    // were these, bit for bit.
    virtual bool partnerSampled(int32_t, int32_t, const ComplexF*) const { return false; }

    DiscreteFrequencyResponseSource* source = nullptr;
    std::unique_ptr<typename FFT<T>::Buffer> responseTransform;
    // The bins sampled in the last slice that sampled any, and whether the
    // inverse transform has since begun on them (a mirror copies them only
    // before).
    uint32_t sampledTick = 0;
    int32_t sampledFirst = 0;
    int32_t sampledEnd = 0;
    bool transformBegun = false;
    // Every bin of the current update has been sampled.
    bool responseSampled = false;
    // Complex responses of bins 0 ... n/2 (float pairs): the shared room, or
    // null for responseTransform's second array.
    float* pairs = nullptr;
};

extern template class Convolver::Kernel<double>;
extern template class Convolver::ProcessorImpl<double>;
extern template class FrequencyResponseKernel<double>;
