// Work cut into granules and spread over audio slices.
//
// A GranularTaskList runs its tasks so that after p of P progress units
// (samples) the share p/P of the list's work is done, in whole granules.
// A list and its tasks belong to one thread (the audio thread); run never
// allocates or locks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/property.h"
#include "dsp/fourier/fft.h"

class GranularTask;

// One task's granules of one GranularTaskList::run call.
struct GranularRun {
    GranularTask* task;
    int32_t first;
    int32_t count;
};

class GranularTask {
public:
    GranularTask() : enabled(true) {}
    virtual ~GranularTask() = default;
    GranularTask(const GranularTask&) = delete;
    GranularTask& operator=(const GranularTask&) = delete;

    // After the last granule of a pass.
    virtual void finished() {}
    // Before the first granule of a pass.
    virtual void start() {}
    // Granules [firstGranule, firstGranule + count).
    virtual void run(int32_t firstGranule, int32_t count) = 0;
    // From the list's reset, before the work is summed.
    virtual void prepare() {}
    // Runs of one call whose tasks give the same non-null key and follow each
    // other in the list are handed together to the first one's runBatch,
    // after the runs before them and before the next task's start(). Such a
    // task's own start() and finished() may come before its deferred run.
    virtual const void* batchKey() const { return nullptr; }
    // The runs in list order; the default runs them one after another.
    virtual void runBatch(const GranularRun* runs, int32_t count);

    // Changes take effect at the list's next reset.
    Property<bool> enabled;
    int32_t granuleCount = 0;
    int32_t granuleSize = 1;
};

class GranularTaskList {
public:
    explicit GranularTaskList(int32_t units);
    ~GranularTaskList();
    GranularTaskList(const GranularTaskList&) = delete;
    GranularTaskList& operator=(const GranularTaskList&) = delete;

    // Takes ownership. Front-added tasks (append false) keep their order ahead
    // of appended ones. The list counts as finished until the next reset.
    void add(GranularTask* task, bool append);
    void reset();
    // Returns true when the last task finished during this call.
    bool run(int32_t units);
    bool isFinished() const { return current >= tasks.size(); }

    size_t current = 0;
    int32_t progress = 0;
    int32_t granulePosition = 0;
    int32_t workDone = 0;
    int32_t frontCount = 0;
    int32_t totalUnits = 0;
    int32_t totalWork = 0;
    // Set from a task's finished(): the call ends with that task, and the
    // work due after it waits for the following calls.
    bool pauseRequested = false;
    std::vector<GranularTask*> tasks;

private:
    // Tasks without granules are skipped: they would hold the list for ever.
    static bool hasWork(const GranularTask* t) { return t->enabled.value && t->granuleCount > 0 && t->granuleSize > 0; }
    size_t nextWithWork(size_t from) const;
    void dispatch(GranularTask* task, int32_t first, int32_t count);
    void flush();
    // Pending runs of one batch; sized with the task list, never grown here.
    std::vector<GranularRun> batch;
    int32_t batchCount = 0;
};

template <typename T>
class FFTTask : public GranularTask {
public:
    explicit FFTTask(typename FFT<T>::Buffer* r = nullptr) : record(r) {}
    // Not owned; the owner may point the task at another record between passes.
    typename FFT<T>::Buffer* record;
};

// Advances the forward transform of its record.
template <typename T>
class FFTCalculateTask : public FFTTask<T> {
public:
    using FFTTask<T>::FFTTask;
    void prepare() override { this->granuleCount = this->record ? this->record->plan->totalWork : 0; }
    void run(int32_t, int32_t count) override { this->record->advance(count); }
};

// Advances the inverse transform of its record.
template <typename T>
class FFTCalculateInverseTask : public FFTTask<T> {
public:
    using FFTTask<T>::FFTTask;
    void prepare() override { this->granuleCount = this->record ? this->record->plan->totalWork : 0; }
    void run(int32_t, int32_t count) override { this->record->advanceInverse(count); }
};

// The forward or inverse transform of a record without a second array of
// its own: each step borrows the level's scratch.
template <typename T, bool Inverse>
class FFTLentTransformTask : public FFTTask<T> {
public:
    FFTLentTransformTask(typename FFT<T>::Buffer* r, TransformScratch<T>* s) : FFTTask<T>(r), scratch(s) {}
    void prepare() override { this->granuleCount = this->record ? this->record->plan->totalWork : 0; }
    void run(int32_t, int32_t count) override {
        if constexpr (Inverse)
            scratch->advanceInverse(*this->record, count);
        else
            scratch->advance(*this->record, count);
    }
    TransformScratch<T>* scratch;
};
template <typename T>
using FFTLentCalculateTask = FFTLentTransformTask<T, false>;
template <typename T>
using FFTLentCalculateInverseTask = FFTLentTransformTask<T, true>;

// Spectral product of `input` and `kernel` into `record` (the output), two
// granules per bin; bin 0 carries DC and Nyquist, which are real.
template <typename T>
class FFTMultiplyTask : public FFTTask<T> {
public:
    using FFTTask<T>::FFTTask;
    void prepare() override { this->granuleCount = this->record ? this->record->plan->size : 0; }
    void run(int32_t first, int32_t count) override;
    // Products into the same output record run bin by bin together.
    const void* batchKey() const override { return this->record; }
    void runBatch(const GranularRun* runs, int32_t count) override;

    typename FFT<T>::Buffer* input = nullptr;
    typename FFT<T>::Buffer* kernel = nullptr;
    bool accumulate = false;
};

// The sum of several spectral products into one output record, range of bins
// by range of bins: a call takes the same bins of every product, in product
// order, so each output bin gets the additions of the products run one after
// another, in their order, and every call of a pass streams the same share of
// every spectrum however many products there are. Granules as
// FFTMultiplyTask's; each weighs `unitsPerProduct` per product.
template <typename T>
class FFTProductSumTask : public FFTTask<T> {
public:
    // Room for `capacity` products, all made here.
    FFTProductSumTask(typename FFT<T>::Buffer* out, int32_t capacity);
    void prepare() override;
    void run(int32_t first, int32_t count) override;
    // Every bin of the sum at once, all products side by side bin by bin:
    // for a level that does a block's work in one go and needs no spreading.
    // The same bits as run() over all granules. The first sum only.
    void runAllBins();
    // Product `index` of the sum; the first writes, the others add.
    void setProduct(int32_t index, typename FFT<T>::Buffer* input, typename FFT<T>::Buffer* kernel) {
        if (ringInputs) resolveRing();
        inputs[static_cast<size_t>(index)] = input;
        kernels[static_cast<size_t>(index)] = kernel;
    }
    using Records = std::unique_ptr<typename FFT<T>::Buffer>;
    // Products [0, count) at once: product i takes the input ring's entry
    // `newest` - i (wrapping at ringSize) and kernel record i. Only the
    // arguments are noted; the records are looked up when the sum runs, so a
    // level that does its whole block at once gathers them a single time.
    void setRingProducts(const Records* ring, int32_t ringSize, int32_t newest, const Records* kernelRecords,
                         int32_t count) {
        ringInputs = ring;
        ringLength = ringSize;
        ringNewest = newest;
        ringKernels = kernelRecords;
        ringCount = count;
    }
    int32_t capacity() const { return static_cast<int32_t>(products.size()); }
    // Kernel of product `index` of the second sum (see `second`).
    void setSecondKernel(int32_t index, typename FFT<T>::Buffer* kernel) {
        secondKernels[static_cast<size_t>(index)] = kernel;
    }

    // Finds other channels' sums of the same pass that share this sum's
    // kernel records and whose inputs are ready: a call of this sum then
    // runs their bins along, loading each kernel bin once for all of them.
    class Peers {
    public:
        // Up to `max` such sums into `out` whose bins [lo, hi) no other call
        // ran; the count found.
        virtual int32_t find(FFTProductSumTask** out, int32_t max, int lo, int hi) = 0;

    protected:
        ~Peers() = default;
    };
    Peers* peers = nullptr;
    // The same products with the same kernel records as `other`, and when
    // paired the same second kernels (noted ring products are resolved first).
    bool sameKernelsAs(FFTProductSumTask& other);
    // Another sum's call ran some of bins [lo, hi) in this pass.
    bool runByPeer(int lo, int hi) const { return peerTo > peerFrom && lo < peerTo && peerFrom < hi; }
    // Bins of this sum that other sums' calls ran (tests, diagnostics).
    uint64_t binsRunByPeers = 0;

    // Products [0, active) take part.
    int32_t active = 0;
    int32_t unitsPerProduct = 1;
    // Not null: a second sum of the same inputs, with the second kernels, into
    // this record, taken in the same pass (each call's bins of both sums), so
    // that each input spectrum is read once for both. Its granules weigh
    // twice. Each sum gets the bits it would get alone.
    typename FFT<T>::Buffer* second = nullptr;
    // A lone sum (AVX) leaves out the products whose kernel record holds
    // zeroSpectrum, then takes the full sum at the bins whose result is
    // zero: the same bits as keeping them while every input is finite, as
    // the convolver's are (see runSum).
    bool skipZeroKernels = false;

private:
    // Turns noted ring products into the per-product records.
    void resolveRing();
    // One sum's bins of granules [first, first + count) into `out`.
    void runSum(int32_t first, int32_t count, typename FFT<T>::Buffer* out,
                const std::vector<typename FFT<T>::Buffer*>& sumKernels);
    // After a sum that left out zero kernels: the full sum at the bins of
    // [lo, hi) whose parts came out zero, and bin 0 when lo is 0.
    void restoreZeroBins(const std::vector<typename FFT<T>::Buffer*>& sumKernels, int32_t n, double* o, int half,
                         int lo, int hi) const;
    // Both sums' bins at once (AVX).
    void runPair(int32_t first, int32_t count);
    // This sum's groups of four bins [lo, hi) with those of `peerCount`
    // peers, whose passes then skip them (AVX); passStart: the pass's first
    // call.
    void runShared(bool passStart, int lo, int hi, FFTProductSumTask** group, int32_t peerCount);
    // Bins [peerFrom, peerTo) of this pass were run by a peer's call.
    int32_t peerFrom = 0;
    int32_t peerTo = 0;

    std::vector<std::unique_ptr<FFTMultiplyTask<T>>> products;
    // The products' records, read at every pass (set every block).
    std::vector<typename FFT<T>::Buffer*> inputs;
    std::vector<typename FFT<T>::Buffer*> kernels;
    std::vector<typename FFT<T>::Buffer*> secondKernels;
    std::vector<GranularRun> runs;
    // runAllBins' list of the products' spectra, and the second sum's.
    std::vector<fftdetail::SpectrumProduct> spectra;
    std::vector<fftdetail::SpectrumProduct> secondSpectra;
    // The kernels and the count that `spectra` lists for the spread sum's
    // pass in progress (null: none): its calls gather the list once.
    const std::vector<typename FFT<T>::Buffer*>* listedKernels = nullptr;
    int32_t listedCount = 0;
    // Products in that list (fewer than listedCount when some were left out).
    int32_t listedTerms = 0;
    // Noted by setRingProducts (none while ringInputs is null).
    const Records* ringInputs = nullptr;
    const Records* ringKernels = nullptr;
    int32_t ringLength = 0;
    int32_t ringNewest = 0;
    int32_t ringCount = 0;
};

extern template class FFTMultiplyTask<double>;
extern template class FFTProductSumTask<double>;
