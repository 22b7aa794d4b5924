// Real-input FFT plans that can be run a little at a time.
//
// A transform is a chain of passes over an n-element array; every pass reads
// `data`, writes `destination` and can stop after any multiple of 8 elements,
// so a granular task can spread one transform over many audio slices.
// After a forward transform data[k] = Re X(k) for k <= n/2 and
// data[n/2 + k] = -Im X(k) for 0 < k < n/2; no scaling. The inverse takes the
// same layout and returns n * x.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace fftdetail {

// Zeroed array that never reallocates after construction, aligned to a
// cache line: 512-bit loads of a spectrum then never straddle two lines.
template <typename T>
class AlignedArray {
public:
    AlignedArray() = default;
    explicit AlignedArray(int count) { allocate(count); }
    ~AlignedArray() { release(); }
    AlignedArray(const AlignedArray&) = delete;
    AlignedArray& operator=(const AlignedArray&) = delete;
    void allocate(int count);
    // Allocates `count` values placed so that their distance from `other`
    // is 2048 bytes modulo 4096: a pass loads one array while it stores the
    // other, and equal low address bits would make the loads wait on the
    // stores (4K aliasing).
    void allocateApartFrom(int count, const AlignedArray& other);
    T* data() { return ptr; }
    const T* data() const { return ptr; }
    int size() const { return count_; }
    T& operator[](std::ptrdiff_t i) { return ptr[i]; }
    const T& operator[](std::ptrdiff_t i) const { return ptr[i]; }
    void swap(AlignedArray& other) {
        std::swap(block, other.block);
        std::swap(ptr, other.ptr);
        std::swap(count_, other.count_);
    }

private:
    void release();
    T* block = nullptr;
    T* ptr = nullptr;
    int count_ = 0;
};

// The passes run with AVX when the processor has it (checked once) and
// tests or benchmarks allow it; both paths give the same bits.
bool avxAvailable();
void allowAvx(bool allowed);
bool avxActive();
// upperHalf: the inverse's last pass writes only out[n/2, n).
void runPassAvx(const float* in, float* out, const int32_t* rev, const float* twiddles, int n, int pass, bool inverse,
                int from, int to, bool upperHalf = false);
void runPassAvx(const double* in, double* out, const int32_t* rev, const double* twiddles, int n, int pass,
                bool inverse, int from, int to, bool upperHalf = false);
// `count` whole passes from `firstPass` on (upwards, or downwards for the
// inverse), the first from a into b, the next back into a, and so on; some
// steps run two passes at once. Returns whether the result is in b.
bool runPassesAvx(double* a, double* b, const int32_t* rev, const double* twiddles, int n, int firstPass, int count,
                  bool inverse);
// The size whose whole transforms come at every block of a whole-block level.
constexpr int kWholeBlockFftSize = 64;
// runPassesAvx over every pass of a kWholeBlockFftSize-point transform.
bool runWholeBlockPassesAvx(double* a, double* b, const int32_t* rev, const double* twiddles, bool inverse);
// Elements [from, to) (multiples of 32) of the step that runs the levels of
// `pass` and pass + 1 at once (pass >= 4; the inverse runs pass + 1 first):
// element e is the four butterflies (e mod 8q) / 8 of the 8q-element group
// at e - e mod 8q, q = 2^(pass - 1). Any split of a step gives its bits.
void runTwoLevelsAvx(const double* in, double* out, const double* twiddles, int pass, bool inverse, int from, int to);
// The levels whose groups fit one block, run block by block in spread
// steps: each block goes through all of them while it stays in the nearest
// caches, instead of every level streaming the whole array. Passes 2 to 9
// take blocks of kLevelBlockSize elements (L1), the pair of levels 10 and 11
// blocks of kLevelWideBlockSize (L2).
constexpr int kLevelBlockSize = 1024;
constexpr int kLevelWideBlockSize = 4096;
constexpr int kBlockLevelsFirst = 2;
constexpr int kBlockLevelsLast = 11;
// Blocks [from, to) (multiples of kLevelBlockSize) of the step that runs
// passes kBlockLevelsFirst to kBlockLevelsLast (the inverse downwards)
// between a and b, ending in a. Done blocks of an unfinished wide block keep
// their partial results in b. Any split of the step gives the bits of the
// passes one by one.
// afterLowLevels: the step starts at pass 4 (the inverse ends there), as
// passes 1 to 3 ran as a sweep of their own (see runLowLevelsAvx).
void runBlockLevelsAvx(double* a, double* b, const double* twiddles, bool inverse, int from, int to,
                       bool afterLowLevels = false);
// Transforms of a wide block up to this size run passes 1 to 3 (the
// inverse: 3 to 1) as one spread step of the sweep below, before (after) the
// block levels from pass 4: passes 2 and 3 then cost no trip through each
// block. Larger design transforms keep their passes one by one.
constexpr int kLowLevelsStepMaxSize = 16384;
constexpr int kLowLevelsLast = 3;
// Passes 1 to 3 (the inverse: 3 to 1) of an n-point transform (n >= 64) in
// one sweep from `in` into `out`, each value through the three levels while
// in registers; the bits of the three passes one by one. Whole transforms of
// the fixed sizes run them so.
void runLowLevelsAvx(const double* in, double* out, const int32_t* rev, const double* twiddles, int n, bool inverse);
// Elements [from, to) (multiples of 64) of that sweep: the tiles that build
// the 16-element groups at bitReverse[j], from / 16 <= j < to / 16. Any
// split gives the bits of the whole sweep. upperHalf (inverse only): only
// out[n/2, n) is written.
void runLowLevelsAvx(const double* in, double* out, const int32_t* rev, const double* twiddles, int n, bool inverse,
                     int from, int to, bool upperHalf);
// Bins [b0, b1) (b0 > 0) of the product of two packed spectra of size
// 2 * half into out: written, or added when `accumulate`.
void multiplySpectraAvx(const double* x, const double* k, double* out, int half, int b0, int b1, bool accumulate);
// One product of a batch: bins [b0, b1) (b0 > 0) of x times k, written or
// added to the shared output.
struct SpectrumProduct {
    const double* x;
    const double* k;
    int32_t b0;
    int32_t b1;
    bool accumulate;
};
// The products in order, bin by bin: each output bin is read and written
// once per batch instead of once per product, with the same additions in
// the same order as running the products one after another.
void multiplySpectraBatchAvx(const SpectrumProduct* products, int count, double* out, int half);
// Bins [from, to) of the products (multiples of 4; b0 and b1 are not read;
// the first writes unless it accumulates, the others add), four bins at a
// time with the same additions in the same order per bin as the batch. From
// bin 0 on, bin 0 of both halves (DC and Nyquist, which are real) gets a
// value that the caller must replace.
void multiplySpectraBinsAvx(const SpectrumProduct* products, int count, double* out, int half, int from, int to);
// Two such sums of the same inputs (second[i].x is products[i].x) into out
// and out2, bin by bin in one pass: each input is loaded once for both. Each
// output gets the bits multiplySpectraBinsAvx gives it alone.
void multiplySpectraPairBinsAvx(const SpectrumProduct* products, const SpectrumProduct* second, int count, double* out,
                                double* out2, int half, int from, int to);
// Sums of `channels` (2 to 4) channels whose products share their kernel
// records k[0 .. count): x[c * count + i] is channel c's input of product i,
// out[c] its output, written or added to when `accumulate`. Bins [from, to)
// in groups of four; each output gets the bits multiplySpectraBinsAvx gives
// it alone, and each kernel bin is loaded once for all the channels.
void multiplySharedKernelBinsAvx(const double* const* k, const double* const* x, int count, int channels,
                                 double* const* out, int half, int from, int to, bool accumulate);
void multiplySharedKernelBinsAvx512(const double* const* k, const double* const* x, int count, int channels,
                                    double* const* out, int half, int from, int to, bool accumulate);
// Two such sums of the same inputs, kernels k into out and k2 into out2: each
// input bin is loaded once for both, each kernel bin once for all channels;
// each output gets the bits multiplySharedKernelBinsAvx gives it alone.
void multiplySharedKernelPairBinsAvx(const double* const* k, const double* const* k2, const double* const* x, int count,
                                     int channels, double* const* out, double* const* out2, int half, int from, int to,
                                     bool accumulate);
void multiplySharedKernelPairBinsAvx512(const double* const* k, const double* const* k2, const double* const* x,
                                        int count, int channels, double* const* out, double* const* out2, int half,
                                        int from, int to, bool accumulate);
// The same with eight bins to a register (AVX-512F), the same bits.
void multiplySpectraBinsAvx512(const SpectrumProduct* products, int count, double* out, int half, int from, int to);
void multiplySpectraPairBinsAvx512(const SpectrumProduct* products, const SpectrumProduct* second, int count,
                                   double* out, double* out2, int half, int from, int to);
// The 512-bit product sums run where the processor and the operating system
// have them, AVX is active and tests or benchmarks allow them.
bool avx512Available();
void allowAvx512(bool allowed);
bool avx512Active();
// multiplySpectraBinsAvx, or its AVX-512 form where that is active; call only
// with AVX active.
void multiplySpectraBins(const SpectrumProduct* products, int count, double* out, int half, int from, int to);
void multiplySpectraPairBins(const SpectrumProduct* products, const SpectrumProduct* second, int count, double* out,
                             double* out2, int half, int from, int to);
void multiplySharedKernelBins(const double* const* k, const double* const* x, int count, int channels,
                              double* const* out, int half, int from, int to, bool accumulate);
void multiplySharedKernelPairBins(const double* const* k, const double* const* k2, const double* const* x, int count,
                                  int channels, double* const* out, double* const* out2, int half, int from, int to,
                                  bool accumulate);

} // namespace fftdetail

template <typename T>
class FFT {
public:
    class Buffer;
    using Job = Buffer;

    explicit FFT(int maxSize);
    FFT(const FFT&) = delete;
    FFT& operator=(const FFT&) = delete;

    // Size becomes the power of two at or above n, clamped to [4, maxSize].
    void setSize(int n);
    void setWindow(int type, T parameter);
    void setWindow(int type) { setWindow(type, T(60)); }

    fftdetail::AlignedArray<int32_t> bitReverse;
    T inverseSize = T(0);
    int32_t maxSize = 0;
    T scale = T(0);
    int32_t totalWork = 0;
    std::vector<int32_t> stageCost;
    fftdetail::AlignedArray<T> twiddles;
    int32_t stageCount = 0;
    int32_t windowType = 1;
    T windowParameter = T(60);
    fftdetail::AlignedArray<T> window;
    int32_t size = 0;

private:
    void rebuildWindow();
};

template <typename T>
class FFT<T>::Buffer {
public:
    explicit Buffer(FFT<T>& plan);
    // withScratch false: the record keeps only its data; every transform step
    // borrows `destination` through TransformScratch. Records that are
    // transformed once and then only read (kernel and input spectra) need no
    // second array of their own.
    Buffer(FFT<T>& plan, bool withScratch);
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Windowed input (analysis).
    void loadInput(int offset, const float* samples, int count);
    // Plain input, float converted to T (convolution).
    void storeInput(int offset, const float* samples, int count);
    // Runs `units` work units of the forward transform; extra units beyond
    // the end of the transform are ignored.
    void advance(int units);
    // Runs `units` work units of the inverse transform (record at stage p).
    void advanceInverse(int units);
    // Marks the record as holding a spectrum ready for the inverse.
    void markSpectrum() {
        stage = plan->stageCount;
        position = 0;
        unitsDone = 0;
    }
    void markNotStarted() {
        stage = 1;
        position = 0;
        unitsDone = 0;
    }
    bool forwardComplete() const { return stage >= plan->stageCount; }

    void magnitudes(float* out, int count) const;
    void peakMagnitudes(float* out, int count) const;
    void addScaledTo(int index, float* out, int count) const;
    void storeScaledTo(int index, float* out, int count) const;

    fftdetail::AlignedArray<T> destination;
    int32_t stage = 1;
    int32_t position = 0;
    int32_t unitsDone = 0;
    // Double records with AVX: steps spread over many calls run two levels
    // at once from pass 4 on (as whole transforms do), each pair one step of
    // the pair's cost, so that a pass pair streams the arrays once. The
    // stage then stays at a pair's first pass until the pair is done; the
    // bits are those of the passes one by one. On transforms of a wide block
    // or more the block levels (kBlockLevelsFirst to kBlockLevelsLast) are
    // one step, run block by block; up to kLowLevelsStepMaxSize points they
    // start at pass 4, after passes 1 to 3 as one sweep step.
    bool pairLevels = false;
    // Only data[n/2, n) of the inverse's result is read (overlap-save throws
    // the first half away): its last pass, when run as a step of its own
    // (or in the sweep of passes 3 to 1), leaves the first half unwritten.
    bool upperHalfOnly = false;
    // Every value is +-0 (set by whoever fills the record, false if
    // unknown): a product sum may leave such a kernel record out.
    bool zeroSpectrum = false;

private:
    // Passes of the step in progress (2: a pair of levels at once; the
    // number of block levels: those block by block). Kept in
    // the padding before `plan` so that the record stays 72 bytes: at 80 a
    // fresh process's first activations touched about 1,900 more pages.
    int8_t stepPasses = 1;

public:
    FFT<T>* plan;
    fftdetail::AlignedArray<T> data;

private:
    template <bool Inverse>
    void run(int units);
    // run's steps from wherever the transform stands.
    template <bool Inverse>
    void runSteps(int units);
    void runPass(int pass, bool inverse, int from, int to);
    // Whether the block levels run block by block (double records only).
    bool blockLevels() const;
};

// The second array of the records of one plan size that own none: lent to
// one record for one transform step at a time, on the records' own thread.
template <typename T>
class TransformScratch {
public:
    explicit TransformScratch(const FFT<T>& plan) : array(plan.maxSize + 8) {}
    // One step may stop inside a pass, whose partial results stay in the
    // scratch: only one record of a level may be part way through a transform.
    void advance(typename FFT<T>::Buffer& record, int units) {
        record.destination.swap(array);
        record.advance(units);
        // The step may have swapped the arrays: whichever is spare now comes
        // back, of the same size.
        record.destination.swap(array);
    }
    void advanceInverse(typename FFT<T>::Buffer& record, int units) {
        record.destination.swap(array);
        record.advanceInverse(units);
        record.destination.swap(array);
    }

private:
    fftdetail::AlignedArray<T> array;
};

// The plan that FFT(size), setWindow(windowType, windowParameter) and
// setSize(size) make, one per process for each such triple while anyone
// holds it, so that instances of the same configuration keep one copy.
// Nobody may change a shared plan; transforms only read it, from any thread.
// Locks and allocates: never call it on the audio thread.
std::shared_ptr<FFT<double>> sharedFftPlan(int size, int windowType, double windowParameter);

// Window generator. Types: 1 Hann, 2 Hamming, 3 Kaiser (parameter = side-lobe
// attenuation in dB), anything else rectangular.
void fillWindow(int type, float* out, int start, int count, int length, float parameter, float* sum);
void makeWindow(int type, double* out, int count, int length, double parameter, double* sum);
double kaiserBeta(double attenuationDb);
double besselI0(double x);

extern template class FFT<float>;
extern template class FFT<double>;
