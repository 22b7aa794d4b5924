/*
 * Reduces incoming blocks to one extreme value and a sample count, and turns those into a fast
 * level, a held peak and an overall extreme. The block side folds each result into a two-slot
 * atomic mailbox without locking; a reading call empties the mailbox and advances all three
 * trackers by the samples it covers. Falls and holds are therefore timed in samples, not in calls.
 * When no blocks arrive, elapsed time stands in for the sample count. Derived values, above all
 * the rest value, must be recomputed before anything is reset to them.
 */
#include "dsp/spectral/level_meter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float kDbToLog = 0.1151292546497023f;
constexpr int32_t kIndexMask = 0x7FFFFFFF;

} // namespace

LevelMeter::LevelMeter(wave::Environment* env)
    : wave::FilterBase(env, kNoOwnBlock),
      detection(this, Highest),
      latchOvers(true),
      holdTime(0.05f),
      timeoutMs(100.0f),
      inputDomain(this, Linear),
      ceiling(this, 6.0f),
      floor(this, -90.0f),
      outputDomain(this, Decibels),
      peakHoldTime(2.0f),
      peakFallRate(this, 15.0f),
      levelFallRate(this, 150.0f),
      timer(createIntervalTimer()) {
    // Must come first, since the trackers and the candidate start from the rest value it sets.
    computeDerived();
    for (Tracker& t : trackers) {
        t.value = rest;
        t.count = 0;
    }
    candidate = rest;
    // The peak's hold has already run out.
    trackers[1].count = trackers[1].holdSamples + 1;
    registerResettable();
    setPosition(1);
}

LevelMeter::~LevelMeter() = default;

void LevelMeter::computeDerived() {
    const float r = environment->sampleRate;
    const float s = highest() ? -1.0f : 1.0f;
    trackers[0].holdSamples = int32_t(r * holdTime.value);
    // Signed, so one addition serves both directions: 150 per second at 48000 Hz gives -0.003125
    // per sample for highest detection.
    trackers[0].stepPerSample = s * levelFallRate.value / r;
    trackers[1].holdSamples = int32_t(r * peakHoldTime.value);
    trackers[1].stepPerSample = s * peakFallRate.value / r;
    trackers[2].holdSamples = 0;
    trackers[2].stepPerSample = 0.0f;
    rest = highest() ? floor.value : ceiling.value;
    inputRest = rest;
    if ((inputDomain.value == Linear || inputDomain.value == Power) && outputDomain.value == Decibels) {
        // Brings a decibel rest back to the input's scale: -90 becomes about 3.16e-5 as an
        // amplitude, and squaring gives about 1e-9 as a power.
        inputRest = std::exp(rest * kDbToLog);
        if (inputDomain.value == Power) inputRest *= inputRest;
    }
}

void LevelMeter::resetReadings() {
    computeDerived();
    candidate = rest;
    trackers[0].value = rest;
    for (Tracker& t : trackers) t.count = 0;
    // A latched over keeps its peak and extreme through a reset; only resetPeaks clears the latch.
    if (!latched) {
        trackers[1].value = rest;
        trackers[2].value = rest;
    }
    mailbox.store(-1);
}

void LevelMeter::reset() { resetReadings(); }

void LevelMeter::resetPeaks() {
    trackers[2].value = rest;
    // Marks the hold as used up, so the peak may start falling at the next update.
    trackers[1].count = trackers[1].holdSamples + 1;
    candidate = rest;
    latched = false;
}

void LevelMeter::propertyChanged(AbstractProperty* p) {
    // Compared with the old rest value, so it has to precede computeDerived. A range change then
    // clamps existing readings, but resets a meter that has seen nothing.
    const bool maxAtRest = std::fabs(trackers[2].value - rest) <= wave::kUnchangedTolerance;
    computeDerived();
    const bool range = p == &floor || p == &ceiling;
    if (range && !maxAtRest) {
        for (Tracker& t : trackers) t.value = std::clamp(t.value, floor.value, ceiling.value);
    } else if (range || p == &detection || p == &inputDomain || p == &outputDomain) {
        resetReadings();
    }
}

void LevelMeter::produce(wave::BasicBlock<float>*, int32_t n, int32_t) {
    handOn(environment->zeroBlock);
    if (!input || n <= 0) return;
    const float* x = input->pull(n)->data;
    const bool magnitudes = inputDomain.value == Linear && outputDomain.value == Decibels;
    // Starting from rest means a block that never passes it reports rest. NaN samples drop out
    // too, because their comparison with e is false.
    float e = inputRest;
    if (highest()) {
        if (magnitudes)
            for (int32_t i = 0; i < n; ++i) e = std::max(e, std::fabs(x[i]));
        else
            for (int32_t i = 0; i < n; ++i) e = std::max(e, x[i]);
    } else {
        if (magnitudes)
            for (int32_t i = 0; i < n; ++i) e = std::min(e, std::fabs(x[i]));
        else
            for (int32_t i = 0; i < n; ++i) e = std::min(e, x[i]);
    }
    for (;;) {
        int32_t k = mailbox.load(std::memory_order_acquire);
        const int32_t next = k < 0 ? 0 : int32_t((uint32_t(k) + 1u) & uint32_t(kIndexMask));
        // Writes the slot that the published index does not point to, so a reader of the current
        // slot is not disturbed.
        Slot& slot = slots[next & 1];
        float peak = e;
        int32_t samples = n;
        if (k >= 0) {
            const Slot& previous = slots[k & 1];
            const float p = previous.peak.load(std::memory_order_relaxed);
            peak = highest() ? std::max(peak, p) : std::min(peak, p);
            samples += previous.samples.load(std::memory_order_relaxed);
        }
        slot.peak.store(peak, std::memory_order_relaxed);
        slot.samples.store(samples, std::memory_order_relaxed);
        // Publishes the slot. If a reader emptied the mailbox meanwhile, the exchange fails and
        // the retry starts afresh, so samples already taken are not counted twice.
        if (mailbox.compare_exchange_weak(k, next, std::memory_order_acq_rel)) return;
    }
}

float LevelMeter::level(int32_t info) {
    for (;;) {
        int32_t k = mailbox.load(std::memory_order_acquire);
        if (k < 0) {
            const int32_t t = timer->elapsed();
            // Short gaps between blocks leave the readings alone. Once decay has begun, each call
            // with elapsed time continues it, without waiting for the timeout again.
            if (t > timeoutMs.value || (decaying && t > 0)) {
                if (trackers[0].value != rest || trackers[1].value != rest)
                    deliver(inputRest, int32_t(environment->sampleRate * float(t) * 0.001f));
                decaying = true;
            }
            break;
        }
        const Slot& slot = slots[k & 1];
        const float peak = slot.peak.load(std::memory_order_relaxed);
        const int32_t samples = slot.samples.load(std::memory_order_relaxed);
        // Succeeds only if nothing newer was published since the load; otherwise the values just
        // read are dropped and the loop takes the merged ones.
        if (mailbox.compare_exchange_strong(k, -1, std::memory_order_acq_rel)) {
            deliver(peak, samples);
            decaying = false;
            break;
        }
    }
    if (info >= 0 && info < 3) return trackers[info].value;
    return rest;
}

void LevelMeter::deliver(float v, int32_t samples) {
    float x = v;
    if (inputDomain.value != Decibels && outputDomain.value == Decibels) {
        // The root turns power into amplitude, so the factor 20 fits both: a power of 0.01 gives
        // 0.1 and then -20 dB.
        const float mag = inputDomain.value == Power ? std::sqrt(std::fabs(v)) : std::fabs(v);
        x = mag <= 1e-10f ? -180.0f : std::max(-180.0f, 20.0f * std::log10(mag));
    }
    for (int i = 0; i < 3; ++i) updateTracker(i, x, samples);
    timer->restart();
}

void LevelMeter::updateTracker(int i, float x, int32_t a) {
    Tracker& t = trackers[i];
    // Saturates: a meter left at rest for days must not wrap.
    t.count = int32_t(std::min<int64_t>(int64_t(t.count) + a, std::numeric_limits<int32_t>::max()));
    // Set before mayFall is worked out, so the over that latches is already held in this same
    // update.
    if (i == 1 && x > 0.0f && latchOvers.value && highest() && ceiling.value > 0.0f) latched = true;
    // The third tracker never falls; it moves only when a reading reaches it.
    const bool mayFall = i == 0 || (i == 1 && !latched);
    // A reading spanning over a second is too stale to hold up a fall, so rest replaces it.
    if (float(a) > environment->sampleRate && mayFall) {
        x = rest;
        if (i == 1) candidate = rest;
    }
    // A reading that reaches the value restarts the hold as a rise does;
    // otherwise a steady signal would have no hold left when it stops.
    const bool reaches = highest() ? x >= t.value : x <= t.value;
    if (reaches) {
        t.value = std::clamp(x, floor.value, ceiling.value);
        t.count = 0;
    } else if (mayFall && t.count > t.holdSamples) {
        float d = t.value + float(a) * t.stepPerSample;
        // The fall stops at the current reading instead of passing it.
        d = highest() ? std::max(d, x) : std::min(d, x);
        // The falling peak lands on the best reading from the later half of its hold, then holds
        // again there. A peak of -6 with a candidate of -10 thus stops at -10 before falling
        // further.
        if (i == 1 && (highest() ? d < candidate : d > candidate)) {
            d = candidate;
            t.count = 0;
            candidate = rest;
        }
        t.value = std::clamp(d, floor.value, ceiling.value);
    } else if (i == 1 && t.holdSamples / 2 < t.count && t.count < t.holdSamples) {
        // Only the later half of the hold is gathered, so the next peak is a recent one: with
        // 96000 hold samples, counts between 48000 and 96000.
        candidate = highest() ? std::max(candidate, x) : std::min(candidate, x);
    }
}
