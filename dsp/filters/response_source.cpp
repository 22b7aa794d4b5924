/*
 * Serves filter responses on a frequency grid, computing a point when it is first read in order
 * and handing back the stored value afterwards. The mapping turns a frequency into a grid index,
 * and the index goes to one of two caches, one of complex values and one of squared magnitudes.
 * Each cache tracks one contiguous run of indices by its end count, so a single-point read is
 * stored only when it extends that run. Reads do not notice a changed grid or filter: the owner
 * has to reset the count first.
 */
#include "dsp/filters/response_source.h"

#include <algorithm>
#include <atomic>
#include <cmath>

void FrequencyResponseSource::response(ComplexF* out, float) { *out = ComplexF(1.0f, 0.0f); }

void FrequencyResponseSource::notifyProgress(int32_t) {}

// ---- mapping ----

DiscreteFrequencyResponseSource::Mapping::Mapping()
    : logarithmic(this, false), upper(this, 20000.0f), steps(this, 0), lower(this, 20.0f) {
    // Set last, so the grid is complete before the single recomputation.
    steps.value = 255;
    recompute();
}

void DiscreteFrequencyResponseSource::Mapping::propertyChanged(AbstractProperty*) { recompute(); }

void DiscreteFrequencyResponseSource::Mapping::recompute() {
    const int n = steps.get();
    const int kept = std::min(n + 1, kMaxCachedFrequencies);
    // The table grows but never shrinks; cachedCount, not its size, says which entries are valid.
    if (kept > int(frequencies.size())) frequencies.resize(size_t(kept));
    cachedCount = 0;
    // Zero steps would divide by zero, so the step then spans the whole range.
    const float s = n != 0 ? float(n) : 1.0f;
    // With 20 to 20000 and 255 steps, the linear step is 19980 / 255, about 78.35; the logarithmic
    // one is ln(1000) / 255, about 0.0271, a ratio of about 1.027 per index.
    step = logarithmic.get() ? std::log(upper.get() / lower.get()) / s : (upper.get() - lower.get()) / s;
    changed.notify(this);
}

int32_t DiscreteFrequencyResponseSource::Mapping::indexOf(float f) const {
    const float inv = 1.0f / step;
    const float x = logarithmic.get() ? std::log(f / lower.get()) * inv : (f - lower.get()) * inv;
    // Rounds halves away from zero on both sides. On the default linear grid, 1000 gives x of
    // about 12.51 and so index 13.
    return x >= 0.0f ? int32_t(std::trunc(x + 0.5f)) : int32_t(std::trunc(x - 0.5f));
}

float DiscreteFrequencyResponseSource::Mapping::frequencyAt(int32_t i) {
    if (i >= 0 && i < cachedCount) return frequencies[size_t(i)];
    const float f = logarithmic.get() ? lower.get() * std::exp(float(i) * step) : float(i) * step + lower.get();
    // Only the next index is stored, as storing a later one would leave a gap below cachedCount.
    if (i == cachedCount && i < int32_t(frequencies.size())) {
        frequencies[size_t(i)] = f;
        ++cachedCount;
    }
    return f;
}

// Snaps to the nearest grid point without interpolating; the mapping must be set.
void DiscreteFrequencyResponseSource::response(ComplexF* out, float frequency) {
    responseAt(out, mapping->indexOf(frequency));
}

// ---- complex cache ----

void CachedDiscreteFrequencyResponseSource::responseAt(ComplexF* out, int32_t i) {
    if (i >= 0 && i < cachedCount) {
        *out = cache[size_t(i)];
        return;
    }
    computeResponse(out, i);
    if (i == cachedCount && i < int32_t(cache.size())) {
        cache[size_t(i)] = *out;
        ++cachedCount;
    }
}

void CachedDiscreteFrequencyResponseSource::responses(int32_t index, ComplexF* out, int32_t n) {
    int32_t k = 0;
    if (index >= 0 && index < cachedCount) {
        k = std::min(n, cachedCount - index);
        std::copy_n(cache.begin() + index, k, out);
    }
    // Points past the run extend it one by one through responseAt.
    for (; k < n; ++k) responseAt(out + k, index + k);
}

const ComplexF* CachedDiscreteFrequencyResponseSource::responsesInPlace(int32_t index, int32_t n) {
    // An index equal to cachedCount is accepted, since it extends the run; a later one would leave
    // a hole.
    if (index < 0 || n < 0 || index > cachedCount || index + n > int32_t(cache.size())) return nullptr;
    if (cachedCount < index + n) {
        computeResponses(&cache[size_t(cachedCount)], cachedCount, index + n - cachedCount);
        cachedCount = index + n;
    }
    return cache.data() + index;
}

float CachedDiscreteFrequencyResponseSource::powerAt(int32_t index) {
    ComplexF v;
    responseAt(&v, index);
    return v.real() * v.real() + v.imag() * v.imag();
}

void CachedDiscreteFrequencyResponseSource::powers(int32_t index, float* out, int32_t n) {
    for (int32_t k = 0; k < n; ++k) out[k] = powerAt(index + k);
}

uint64_t DiscreteFrequencyResponseSource::nextValuesRevision() {
    static std::atomic<uint64_t> revisions{0};
    // fetch_add returns the old value, so adding 1 makes the first revision 1 and keeps 0 for
    // sources without one. Relaxed order is enough because only uniqueness matters.
    return revisions.fetch_add(1, std::memory_order_relaxed) + 1;
}

void CachedDiscreteFrequencyResponseSource::invalidate() {
    if (mapping && cache.size() < size_t(mapping->size())) cache.resize(size_t(mapping->size()));
    cachedCount = 0;
    valuesRevision = nextValuesRevision();
}

// ---- magnitude cache ----

float CachedDiscreteMagnitudeResponseSource::powerAt(int32_t i) {
    if (ringed()) return ringPowerAt(i);
    followInvalidation();
    if (i >= cachedFirst && i < cachedCount) return powerCache.data[i];
    const float p = computePower(i);
    if (i == cachedCount && i < powerCache.size) {
        powerCache.data[i] = p;
        ++cachedCount;
    }
    return p;
}

void CachedDiscreteMagnitudeResponseSource::powers(int32_t i, float* out, int32_t n) {
    if (ringed()) {
        ringPowers(i, out, n);
        return;
    }
    const float* cached = powersInPlace(i, n);
    if (!cached) {
        for (int32_t k = 0; k < n; ++k) out[k] = powerAt(i + k);
        return;
    }
    for (int32_t k = 0; k < n; ++k) out[k] = cached[k];
}

const float* CachedDiscreteMagnitudeResponseSource::powersInPlace(int32_t i, int32_t n) {
    // A window's values may wrap around its end: read them with powers().
    if (ringed() || i < 0 || n < 0 || i + n > powerCache.size) return nullptr;
    // Has to run before the range tests: an owner resets cachedCount alone, and a stale
    // cachedFirst would otherwise remain.
    followInvalidation();
    if (i < cachedFirst || cachedCount < i) {
        // The indices below i are not asked for (a kernel design that went
        // on after its band changed): computing them would be thrown away.
        cachedFirst = i & ~3;
        cachedCount = cachedFirst;
    }
    if (cachedCount < i + n) {
        // Single reads can leave cachedCount inside a block, so that block is computed again
        // whole. On an empty cache, i = 10 and n = 5 start at 8 and compute 8 to 15.
        const int32_t first = cachedCount & ~3;
        const int32_t end = (i + n + 3) & ~3;
        computePowers(first, powerCache.data + first, end - first);
        cachedCount = end;
    }
    return powerCache.data + i;
}

float CachedDiscreteMagnitudeResponseSource::ringPowerAt(int32_t i) {
    followInvalidation();
    const int32_t size = powerCache.size;
    // Index i lives in slot i % size. With size 16 and cachedCount 40, the window holds 24 to 39,
    // and 24 sits in slot 8.
    if (i >= std::max(cachedFirst, cachedCount - size) && i < cachedCount) return powerCache.data[i % size];
    if (i >= cachedFirst && i < cachedCount) {
        // Behind the window: the value the block of four gave when it was cached.
        float block[4];
        computePowers(i & ~3, block, 4);
        return block[i & 3];
    }
    const float p = computePower(i);
    if (i == cachedCount && i < cachedLimit) {
        powerCache.data[i % size] = p;
        ++cachedCount;
    }
    return p;
}

void CachedDiscreteMagnitudeResponseSource::ringPowers(int32_t i, float* out, int32_t n) {
    if (i < 0 || i + n > cachedLimit) {
        for (int32_t k = 0; k < n; ++k) out[k] = ringPowerAt(i + k);
        return;
    }
    followInvalidation();
    const int32_t size = powerCache.size;
    const int32_t held = std::max(cachedFirst, cachedCount - size);
    if (i < held || cachedCount < i) {
        // A reader behind the window moves it back to where it reads, so
        // that the readers in step behind it find the values again.
        if (i < held) ++windowRestarts;
        cachedFirst = i & ~3;
        cachedCount = cachedFirst;
    }
    // Known values are copied out before new ones are computed, which may overwrite their slots.
    // With size 16 and 24 to 39 held, reading 20 points from 26 computes 40 to 47 over the slots
    // of 24 to 31.
    const int32_t known = std::min(cachedCount, i + n);
    for (int32_t k = i; k < known; ++k) out[k - i] = powerCache.data[k % size];
    if (cachedCount >= i + n) return;
    // As the whole cache would: the last block of four is computed again,
    // and the new values go to the reader straight from the ring.
    const int32_t end = (i + n + 3) & ~3;
    for (int32_t first = cachedCount & ~3; first < end;) {
        const int32_t at = first % size;
        // Stops a run at the ring's end. With size 16, indices 28 to 39 are computed as 4 values
        // at slot 12, then 8 at slot 0.
        const int32_t m = std::min(end - first, size - at);
        computePowers(first, powerCache.data + at, m);
        for (int32_t j = std::max(first, i); j < std::min(first + m, i + n); ++j)
            out[j - i] = powerCache.data[at + (j - first)];
        first += m;
    }
    cachedCount = end;
}

void CachedDiscreteMagnitudeResponseSource::responses(int32_t index, ComplexF* out, int32_t n) {
    if (index < 0 || index + n > coveredPoints()) {
        for (int32_t k = 0; k < n; ++k) responseAt(out + k, index + k);
        return;
    }
    for (int32_t k = 0; k < n; ++k) {
        float p;
        // Reading through powers fills the cache in blocks of four, where responseAt would compute
        // a missing point alone.
        powers(index + k, &p, 1);
        out[k] = ComplexF(std::sqrt(p), 0.0f);
    }
}

void CachedDiscreteMagnitudeResponseSource::responseAt(ComplexF* out, int32_t i) {
    *out = ComplexF(std::sqrt(powerAt(i)), 0.0f);
}
