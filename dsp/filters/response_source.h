// Frequency-response sources: the complex response of a filter, band or chain,
// mostly read on a fixed grid of frequencies and cached so that repeated reads
// of the same grid in index order cost nothing.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "base/aligned_buffer.h"
#include "base/notify_event.h"
#include "base/property.h"

// (re, im) as two floats, re first.
using ComplexF = std::complex<float>;

class FrequencyResponseSource {
public:
    virtual ~FrequencyResponseSource() = default;
    virtual void response(ComplexF* out, float frequency);
    virtual void notifyProgress(int32_t units);
};

class DiscreteFrequencyResponseSource : public FrequencyResponseSource {
public:
    // A linear or logarithmic grid of steps + 1 frequencies from lower to upper.
    class Mapping : public PropertyOwner {
    public:
        Mapping();
        Mapping(const Mapping&) = delete;
        Mapping& operator=(const Mapping&) = delete;
        virtual ~Mapping() = default;

        void propertyChanged(AbstractProperty* property) override;
        // Nearest grid index, not clamped to the grid.
        int32_t indexOf(float frequency) const;
        // Grid frequency of any index; fills the table in index order.
        float frequencyAt(int32_t index);
        int32_t size() const { return steps.get() + 1; }

        Property<bool> logarithmic;
        Property<float> upper;
        Property<int> steps;
        Property<float> lower;
        // Fired with the mapping after every recomputation.
        NotifyEvent changed;
        // Frequencies are kept for the first kMaxCachedFrequencies indices;
        // beyond them they are computed on each call (the same values).
        static constexpr int32_t kMaxCachedFrequencies = 8193;
        float step = 0.0f;
        int32_t cachedCount = 0;
        std::vector<float> frequencies;

    private:
        void recompute();
    };

    explicit DiscreteFrequencyResponseSource(Mapping* m = nullptr) : mapping(m) {}

    void response(ComplexF* out, float frequency) override;
    virtual void responseAt(ComplexF* out, int32_t index) = 0;
    virtual void responses(int32_t index, ComplexF* out, int32_t n) = 0;
    virtual float powerAt(int32_t index) = 0;
    virtual void powers(int32_t index, float* out, int32_t n) = 0;
    // The powers() of n points from index where the source keeps them
    // itself, readable until its next call or change; null where it does
    // not (read them with powers()).
    virtual const float* powersInPlace(int32_t, int32_t) { return nullptr; }
    // The same for responses().
    virtual const ComplexF* responsesInPlace(int32_t, int32_t) { return nullptr; }
    // What evaluating one grid point costs, in the work units of the FFT
    // passes that follow it in a kernel design (so that a design spreads
    // its time evenly); 0 leaves the reader's own estimate.
    virtual int32_t evaluationUnits() const { return 0; }

    // A revision no source in the process had before (never 0).
    static uint64_t nextValuesRevision();

    Mapping* mapping;
    // Unique in the process to one set of values on the grid, so that a
    // reader may keep what it derived from them; 0: values may change at any time.
    uint64_t valuesRevision = 0;
};

// Caches complex responses from index 0 upwards.
class CachedDiscreteFrequencyResponseSource : public DiscreteFrequencyResponseSource {
public:
    explicit CachedDiscreteFrequencyResponseSource(Mapping* m = nullptr) : DiscreteFrequencyResponseSource(m) {}

    void responseAt(ComplexF* out, int32_t index) override;
    void responses(int32_t index, ComplexF* out, int32_t n) override;
    float powerAt(int32_t index) override;
    void powers(int32_t index, float* out, int32_t n) override;
    // Fills the cache up to index + n where it reaches index (the values
    // responses() gives, computed in the same order).
    const ComplexF* responsesInPlace(int32_t index, int32_t n) override;
    virtual void computeResponse(ComplexF* out, int32_t index) = 0;
    // computeResponse for indices [first, first + n), its values bit for bit.
    virtual void computeResponses(ComplexF* out, int32_t first, int32_t n) {
        for (int32_t k = 0; k < n; ++k) computeResponse(out + k, first + k);
    }

    // Grows the cache to the grid (never shrinks) and empties it; the owner
    // calls it after the grid or the filter changed. Allocates: not on the audio path.
    void invalidate();

    std::vector<ComplexF> cache;
    int32_t cachedCount = 0;
};

// Caches squared magnitudes in blocks of four; responses are real.
class CachedDiscreteMagnitudeResponseSource : public DiscreteFrequencyResponseSource {
public:
    explicit CachedDiscreteMagnitudeResponseSource(Mapping* m = nullptr) : DiscreteFrequencyResponseSource(m) {}

    void responseAt(ComplexF* out, int32_t index) override;
    void responses(int32_t index, ComplexF* out, int32_t n) override;
    float powerAt(int32_t index) override;
    void powers(int32_t index, float* out, int32_t n) override;
    const float* powersInPlace(int32_t index, int32_t n) override;
    virtual float computePower(int32_t index) = 0;
    virtual void computePowers(int32_t first, float* out, int32_t n) = 0;
    // Empties the cache after the values changed and gives them a new
    // valuesRevision: for owners that change the values only through here.
    void restart() {
        cachedCount = 0;
        valuesRevision = nextValuesRevision();
    }

    // Sized by the concrete source (grid size rounded up to a multiple of 4);
    // the owner invalidates by setting cachedCount to 0. The cache holds
    // [cachedFirst, cachedCount): a reader that asks beyond it starts it
    // again where it reads, rather than filling in the indices it skipped.
    // With cachedLimit set to that size, powerCache may be smaller (a
    // multiple of 4): it then keeps the newest entries of the range as a
    // window, and a reader behind the window moves it back to where it reads,
    // computing the values again in the blocks of four they were first
    // computed in. Readers that move through the grid in step (the kernels
    // of a channel pair) find the values the first of them asked for.
    AlignedBuffer<float> powerCache;
    int32_t cachedCount = 0;
    int32_t cachedFirst = 0;
    int32_t cachedLimit = 0; // the indices the cache covers; 0: powerCache.size
    // Readers that found the window ahead of them (tests, diagnostics).
    uint64_t windowRestarts = 0;

private:
    // An invalidated cache starts again at index 0.
    void followInvalidation() {
        if (cachedCount <= cachedFirst) cachedFirst = cachedCount = 0;
    }
    int32_t coveredPoints() const { return cachedLimit > 0 ? cachedLimit : powerCache.size; }
    bool ringed() const { return cachedLimit > powerCache.size; }
    // The window's forms of powers and powerAt.
    void ringPowers(int32_t index, float* out, int32_t n);
    float ringPowerAt(int32_t index);
};
