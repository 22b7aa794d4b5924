#include "dsp/fourier/level_meter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <emmintrin.h>

#include "dsp/vector_kernels.h"

namespace {

constexpr float kDbToLog = 0.1151292546497023f;
constexpr int32_t kIndexMask = 0x7FFFFFFF;

// The in-order scan: e = max(e, v) (min for the lowest) over the values or
// their magnitudes, and whether a NaN went by.
template <bool High, bool Magnitudes>
float scanPeak(const float* x, int32_t n, float e, bool& nan) {
    for (int32_t i = 0; i < n; ++i) {
        const float v = Magnitudes ? std::fabs(x[i]) : x[i];
        e = High ? std::max(e, v) : std::min(e, v);
        nan |= x[i] != x[i];
    }
    return e;
}

// scanPeak four lanes at a time. maxps(v, e) is std::max(e, v) and minps(v, e)
// std::min(e, v), NaN operands included, so every lane keeps the in-order
// peak of its samples and the lanes combine to the same value; only which
// zero comes out (+0 and -0 compare equal, the first one met stays) can
// depend on the order, so a zero result is scanned again in order.
template <bool High, bool Magnitudes>
float peakOf(const float* x, int32_t n, float start, bool& nan) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const auto peak = [](__m128 v, __m128 e) { return High ? _mm_max_ps(v, e) : _mm_min_ps(v, e); };
    // Four running peaks, so that their chains overlap (each one is the
    // in-order peak of its samples, so they too combine to the same value).
    __m128 e[4] = {_mm_set1_ps(start), _mm_set1_ps(start), _mm_set1_ps(start), _mm_set1_ps(start)};
    __m128 broken = _mm_setzero_ps();
    int32_t i = 0;
    if (n >= 16 && vectordetail::avxActive()) {
        // Sixteen at a time in eight-lane peaks, handed on as the first lane set.
        alignas(16) float lanes[4];
        bool wide = false;
        i = vectordetail::levelPeakAvx(x, n, High, Magnitudes, start, lanes, &wide);
        e[0] = _mm_load_ps(lanes);
        if (wide) broken = _mm_castsi128_ps(_mm_set1_epi32(-1));
    }
    for (; i + 16 <= n; i += 16)
        for (int k = 0; k < 4; ++k) {
            const __m128 raw = _mm_loadu_ps(x + i + 4 * k);
            e[k] = peak(Magnitudes ? _mm_and_ps(raw, absMask) : raw, e[k]);
            broken = _mm_or_ps(broken, _mm_cmpunord_ps(raw, raw));
        }
    for (; i + 4 <= n; i += 4) {
        const __m128 raw = _mm_loadu_ps(x + i);
        e[0] = peak(Magnitudes ? _mm_and_ps(raw, absMask) : raw, e[0]);
        broken = _mm_or_ps(broken, _mm_cmpunord_ps(raw, raw));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, peak(peak(e[3], e[2]), peak(e[1], e[0])));
    bool laneNan = false; // a lane is NaN only when start is
    float r = scanPeak<High, false>(lanes, 4, start, laneNan);
    bool anyNan = _mm_movemask_ps(broken) != 0;
    r = scanPeak<High, Magnitudes>(x + i, n - i, r, anyNan);
    if (r == 0.0f) {
        anyNan = false;
        r = scanPeak<High, Magnitudes>(x, n, start, anyNan);
    }
    nan |= anyNan;
    return r;
}

} // namespace

LevelMeter::LevelMeter(wave::Environment* env)
    : wave::FilterBase(env, kNoOwnBlock),
      detection(this, Highest),
      latchOvers(this, true),
      holdTime(this, 0.05f),
      timeoutMs(this, 100.0f),
      inputDomain(this, Linear),
      ceiling(this, 6.0f),
      floor(this, -90.0f),
      outputDomain(this, Decibels),
      peakHoldTime(this, 2.0f),
      peakFallRate(this, 15.0f),
      levelFallRate(this, 150.0f),
      timer(createIntervalTimer()) {
    settings = pending = currentSettings();
    sampleRate = environment->sampleRate;
    resetRate.store(sampleRate);
    publishAudioSettings();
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

LevelMeter::Settings LevelMeter::currentSettings() const {
    Settings s;
    s.detection = detection.value;
    s.latchOvers = latchOvers.value;
    s.holdTime = holdTime.value;
    s.timeoutMs = timeoutMs.value;
    s.inputDomain = inputDomain.value;
    s.ceiling = ceiling.value;
    s.floor = floor.value;
    s.outputDomain = outputDomain.value;
    s.peakHoldTime = peakHoldTime.value;
    s.peakFallRate = peakFallRate.value;
    s.levelFallRate = levelFallRate.value;
    return s;
}

void LevelMeter::publishAudioSettings() {
    const bool high = detection.value == Highest;
    float in = high ? floor.value : ceiling.value;
    if ((inputDomain.value == Linear || inputDomain.value == Power) && outputDomain.value == Decibels) {
        in = std::exp(in * kDbToLog);
        if (inputDomain.value == Power) in *= in;
    }
    audioInputRest.store(in, std::memory_order_relaxed);
    audioMagnitudes.store(inputDomain.value == Linear && outputDomain.value == Decibels, std::memory_order_relaxed);
    audioHighest.store(high, std::memory_order_release);
}

// Reader: derived values from its own settings and rate.
void LevelMeter::computeDerived() {
    const float r = sampleRate;
    const float s = highest() ? -1.0f : 1.0f;
    trackers[0].holdSamples = int32_t(r * settings.holdTime);
    trackers[0].stepPerSample = s * settings.levelFallRate / r;
    trackers[1].holdSamples = int32_t(r * settings.peakHoldTime);
    trackers[1].stepPerSample = s * settings.peakFallRate / r;
    trackers[2].holdSamples = 0;
    trackers[2].stepPerSample = 0.0f;
    rest = highest() ? settings.floor : settings.ceiling;
    inputRest = rest;
    if ((settings.inputDomain == Linear || settings.inputDomain == Power) && settings.outputDomain == Decibels) {
        inputRest = std::exp(rest * kDbToLog);
        if (settings.inputDomain == Power) inputRest *= inputRest;
    }
}

void LevelMeter::resetReadings() {
    computeDerived();
    candidate = rest;
    trackers[0].value = rest;
    for (Tracker& t : trackers) t.count = 0;
    if (!latched) {
        trackers[1].value = rest;
        trackers[2].value = rest;
    }
}

// Applies what the setting thread and reset posted since the last reading.
void LevelMeter::applyRequests() {
    const uint32_t r = requests.exchange(0, std::memory_order_acq_rel);
    if (r == 0) return;
    const bool maxAtRest = std::fabs(trackers[2].value - rest) <= wave::kUnchangedTolerance;
    if (r & kRequestSettings) {
        std::lock_guard<std::mutex> guard(pendingLock);
        settings = pending;
    }
    sampleRate = resetRate.load(std::memory_order_acquire);
    computeDerived();
    if (r & (kRequestReset | kRequestMode)) {
        resetReadings();
    } else if (r & kRequestRange) {
        if (maxAtRest)
            resetReadings();
        else
            for (Tracker& t : trackers) t.value = std::clamp(t.value, settings.floor, settings.ceiling);
    }
}

void LevelMeter::reset() {
    resetRate.store(environment->sampleRate, std::memory_order_release);
    mailbox.store(-1);
    requests.fetch_or(kRequestReset, std::memory_order_acq_rel);
}

void LevelMeter::resetPeaks() {
    applyRequests();
    trackers[2].value = rest;
    trackers[1].count = trackers[1].holdSamples + 1;
    candidate = rest;
    latched = false;
}

void LevelMeter::propertyChanged(AbstractProperty* p) {
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        pending = currentSettings();
    }
    publishAudioSettings();
    uint32_t r = kRequestSettings;
    if (p == &floor || p == &ceiling) r |= kRequestRange;
    if (p == &detection || p == &inputDomain || p == &outputDomain) {
        // Postings in the old units are dropped now; later ones are kept.
        mailbox.store(-1);
        r |= kRequestMode;
    }
    requests.fetch_or(r, std::memory_order_acq_rel);
}

void LevelMeter::produce(wave::BasicBlock<float>*, int32_t n, int32_t) {
    handOn(environment->zeroBlock);
    if (!input || n <= 0) return;
    const float* x = input->pull(n)->data;
    const bool high = audioHighest.load(std::memory_order_acquire);
    const bool magnitudes = audioMagnitudes.load(std::memory_order_relaxed);
    float e = audioInputRest.load(std::memory_order_relaxed);
    // x != x: a NaN that max and min would pass over.
    bool nan = false;
    if (high)
        e = magnitudes ? peakOf<true, true>(x, n, e, nan) : peakOf<true, false>(x, n, e, nan);
    else
        e = magnitudes ? peakOf<false, true>(x, n, e, nan) : peakOf<false, false>(x, n, e, nan);
    // A broken signal reads as an over at the ceiling, as infinity does.
    if (nan) e = std::numeric_limits<float>::infinity();
    for (;;) {
        int32_t k = mailbox.load(std::memory_order_acquire);
        const int32_t next = k < 0 ? 0 : int32_t((uint32_t(k) + 1u) & uint32_t(kIndexMask));
        Slot& slot = slots[next & 1];
        float peak = e;
        int32_t samples = n;
        if (k >= 0) {
            const Slot& previous = slots[k & 1];
            const float p = previous.peak.load(std::memory_order_relaxed);
            peak = high ? std::max(peak, p) : std::min(peak, p);
            samples += previous.samples.load(std::memory_order_relaxed);
        }
        slot.peak.store(peak, std::memory_order_relaxed);
        slot.samples.store(samples, std::memory_order_relaxed);
        if (mailbox.compare_exchange_weak(k, next, std::memory_order_acq_rel)) return;
    }
}

float LevelMeter::level(int32_t info) {
    applyRequests();
    for (;;) {
        int32_t k = mailbox.load(std::memory_order_acquire);
        if (k < 0) {
            const int32_t t = timer->elapsed();
            if (t > settings.timeoutMs || (decaying && t > 0)) {
                if (trackers[0].value != rest || trackers[1].value != rest)
                    deliver(inputRest, int32_t(sampleRate * float(t) * 0.001f));
                decaying = true;
            }
            break;
        }
        const Slot& slot = slots[k & 1];
        const float peak = slot.peak.load(std::memory_order_relaxed);
        const int32_t samples = slot.samples.load(std::memory_order_relaxed);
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
    if (settings.inputDomain != Decibels && settings.outputDomain == Decibels) {
        const float mag = settings.inputDomain == Power ? std::sqrt(std::fabs(v)) : std::fabs(v);
        x = mag <= 1e-10f ? -180.0f : std::max(-180.0f, 20.0f * std::log10(mag));
    }
    for (int i = 0; i < 3; ++i) updateTracker(i, x, samples);
    timer->restart();
}

void LevelMeter::updateTracker(int i, float x, int32_t a) {
    Tracker& t = trackers[i];
    // Saturates: a meter left at rest for days must not wrap.
    t.count = int32_t(std::min<int64_t>(int64_t(t.count) + a, std::numeric_limits<int32_t>::max()));
    if (i == 1 && x > 0.0f && settings.latchOvers && highest() && settings.ceiling > 0.0f) latched = true;
    const bool mayFall = i == 0 || (i == 1 && !latched);
    if (float(a) > sampleRate && mayFall) {
        x = rest;
        if (i == 1) candidate = rest;
    }
    // A reading that reaches the value restarts the hold as a rise does;
    // otherwise a steady signal would have no hold left when it stops.
    const bool reaches = highest() ? x >= t.value : x <= t.value;
    if (reaches) {
        t.value = std::clamp(x, settings.floor, settings.ceiling);
        t.count = 0;
    } else if (mayFall && t.count > t.holdSamples) {
        float d = t.value + float(a) * t.stepPerSample;
        d = highest() ? std::max(d, x) : std::min(d, x);
        if (i == 1 && (highest() ? d < candidate : d > candidate)) {
            d = candidate;
            t.count = 0;
            candidate = rest;
        }
        t.value = std::clamp(d, settings.floor, settings.ceiling);
    } else if (i == 1 && t.holdSamples / 2 < t.count && t.count < t.holdSamples) {
        candidate = highest() ? std::max(candidate, x) : std::min(candidate, x);
    }
}
