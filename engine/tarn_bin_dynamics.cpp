#include "engine/tarn_bin_dynamics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <emmintrin.h>

#include "dsp/dynamics/band_compander.h"
#include "dsp/vector_kernels.h"
#include "engine/tarn_phase.h"

namespace {
// Frequencies as log2 of Hz: the span over which the bin width narrows (80 Hz
// to 8 kHz) and the one over which the time constants shorten (100 Hz to 10 kHz).
constexpr float kLog2Of80Hz = 6.321928f;
constexpr float kLog2Of8kHz = 12.965784f;
constexpr float kLog2Of100Hz = 6.643856f;
constexpr float kLog2Of10kHz = 13.287712f;
constexpr float kEpsilon = 1.1920929e-7f; // 2^-23
constexpr double kLn10 = 2.302585092994046;
constexpr double kBinTwoPi = 6.283185307179586;
// A bin step that stands for no time constant: the reduction jumps to its
// target (a finite time never gives NaN).
constexpr float kJumpToTarget = std::numeric_limits<float>::quiet_NaN();
// Warm-up of the auto-threshold tracker after the band's limits moved.
constexpr double kWarmUpSeconds = 0.5;

// The weight of an FFT bin at t bin widths above a bin's lower edge.
float spectralShoulderWeight(float t) {
    float weight = 1.0f;
    if (t < 0.0f)
        weight = std::sqrt(std::max(t + 1.0f, 0.0f));
    else if (t > 1.0f)
        weight = std::sqrt(std::max(2.0f - t, 0.0f));
    return weight;
}

// The largest a[k] x b[k] from k on in groups of four, taken into peak as
// maxps(product, lanes) takes them; k moves past the groups.
float spectralLanePeak(const float* a, const float* b, int32_t n, int32_t& k, float peak) {
    __m128 lanes = _mm_set1_ps(peak);
    for (; k + 4 <= n; k += 4) lanes = _mm_max_ps(_mm_mul_ps(_mm_loadu_ps(a + k), _mm_loadu_ps(b + k)), lanes);
    alignas(16) float l[4];
    _mm_store_ps(l, lanes);
    return std::max(std::max(l[0], l[1]), std::max(l[2], l[3]));
}
} // namespace

int32_t spectralFftSizeFor(bool spectralBandPresent, bool linearPhaseExists, int32_t kernelDelay, int32_t rateFactor) {
    if (!spectralBandPresent || !linearPhaseExists || kernelDelay <= 0) return 0;
    int32_t c = kernelDelay;
    if ((c & (c - 1)) != 0) {
        int32_t p = 1;
        while (p * 2 < c) p *= 2;
        c = p;
    }
    return std::min(rateFactor * 2048, c);
}

int32_t spectralFrontEndDelay(int32_t kernelDelay, int32_t fftSize, int32_t precedingLatency) {
    const int32_t d = fftSize != 0 ? std::max(kernelDelay - fftSize, 0) : 0;
    return d + precedingLatency;
}

// ---- SpectralFftSetup

SpectralFftSetup::SpectralFftSetup(wave::Environment* env) : environment(env) {}
SpectralFftSetup::~SpectralFftSetup() = default;

bool SpectralFftSetup::setFftSize(int32_t n) {
    const float rate = environment->sampleRate;
    if (n == size) {
        // The same size at another rate still moves every bin frequency.
        if (n > 0 && rate != gridRate) {
            bins.upper.set(rate * 0.5f);
            gridRate = rate;
            logValid = false;
        }
        return false;
    }
    plan.reset();
    gridRate = rate;
    if (n > 0) {
        plan = std::make_unique<FFT<float>>(n);
        plan->setSize(n);
        bins.logarithmic.set(false);
        bins.lower.set(0.0f);
        bins.upper.set(environment->sampleRate * 0.5f);
        bins.steps.set(n / 2 - 1);
    }
    logCache.resize(n);
    spectrum.resize(n > 0 ? n / 2 + 1 : 0);
    logValid = false;
    size = n;
    return true;
}

const float* SpectralFftSetup::logFrequencies() {
    if (!logValid) {
        for (int32_t i = 0; i < size; ++i) logCache.data[i] = std::log2(std::max(bins.frequencyAt(i), 1.0f));
        logValid = true;
    }
    return logCache.data;
}

// ---- SpectralFrontEnd

SpectralFrontEnd::SpectralFrontEnd(SpectralFftSetup* s) : tasks(0), setup(s) {
    analyzers.reserve(kMaxAnalyzers);
    auto owned = std::make_unique<FFTCalculateTask<float>>();
    task = owned.get();
    tasks.add(owned.release(), true);
    resize();
}

SpectralFrontEnd::~SpectralFrontEnd() = default;

void SpectralFrontEnd::resize() {
    for (auto& j : jobs) j.reset();
    task->record = nullptr;
    const int32_t n = setup->plan ? setup->plan->size : 0;
    if (setup->plan)
        for (auto& j : jobs) j = std::make_unique<FFT<float>::Buffer>(*setup->plan);
    history.resize(n / 2);
    zeros.resize(n / 2);
    heldFrame.resize(n > 0 ? n / 2 + 1 : 0);
    restart();
}

void SpectralFrontEnd::restart() {
    const int32_t h = history.size;
    for (int32_t i = 0; i < h; ++i) history.data[i] = 0.0f;
    framesSeen = 0;
    frameHeld = false;
    fillPosition = 0;
    currentJob = 0;
    tasks.totalUnits = std::max(h, 1);
    tasks.reset();
    // Nothing to finish until the first hop is complete.
    tasks.current = tasks.tasks.size();
}

void SpectralFrontEnd::analyze(const float* X) {
    // Bands whose bins match (the same limits and density) read the frame's
    // maxima of the last one that measured it.
    float maxima[SpectralAnalyzer::kMaxBins];
    const SpectralAnalyzer* measured = nullptr;
    for (SpectralAnalyzer* a : analyzers) {
        if (!measured || !a->measuresLike(*measured)) measured = a->measureFrame(X, maxima) ? a : nullptr;
        a->takeFrame(measured ? maxima : nullptr);
    }
}

void SpectralFrontEnd::analyzeHeld(SpectralFrontEnd* const* frontEnds, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        SpectralFrontEnd* a = frontEnds[i];
        if (!a->frameHeld) continue;
        a->frameHeld = false;
        SpectralFrontEnd* b = nullptr;
        for (int32_t j = i + 1; j < count && !b; ++j)
            if (frontEnds[j]->frameHeld && frontEnds[j]->analyzers == a->analyzers) b = frontEnds[j];
        if (!b) {
            a->analyze(a->heldFrame.data);
            continue;
        }
        // Two frames for the same analyzers in one pass, so each reads its
        // weights once. Each analyzer takes a's maxima, then b's, as it would
        // from a's pass and then b's.
        b->frameHeld = false;
        float maxima0[SpectralAnalyzer::kMaxBins], maxima1[SpectralAnalyzer::kMaxBins];
        const SpectralAnalyzer* measured = nullptr;
        for (SpectralAnalyzer* s : a->analyzers) {
            if (!measured || !s->measuresLike(*measured))
                measured = s->measureFrames(a->heldFrame.data, b->heldFrame.data, maxima0, maxima1) ? s : nullptr;
            s->takeFrame(measured ? maxima0 : nullptr);
            s->takeFrame(measured ? maxima1 : nullptr);
        }
    }
}

void SpectralFrontEnd::process(int32_t n) {
    if (!input || analyzers.empty() || !jobs[0]) return;
    const float* x = input->pull(n)->data;
    const int32_t h = history.size;
    int32_t done = 0;
    while (done < n) {
        const int32_t m = std::min(h - fillPosition, n - done);
        FFT<float>::Buffer* job = jobs[currentJob].get();
        job->loadInput(h + fillPosition, x + done, m);
        job->loadInput(fillPosition, (framesSeen == 0 ? zeros.data : history.data) + fillPosition, m);
        std::copy(x + done, x + done + m, history.data + fillPosition);
        if (framesSeen > 0) {
            FFT<float>::Buffer* other = jobs[1 - currentJob].get();
            if (tasks.run(m) && other->forwardComplete()) {
                ++framesAnalysed;
                if (holdFrames) {
                    // One frame held at a time: an earlier one of this call goes now.
                    if (frameHeld) analyze(heldFrame.data);
                    other->magnitudes(heldFrame.data, heldFrame.size);
                    frameHeld = true;
                } else {
                    other->magnitudes(setup->spectrum.data, setup->spectrum.size);
                    analyze(setup->spectrum.data);
                }
            }
        }
        fillPosition += m;
        done += m;
        if (fillPosition == h) {
            fillPosition = 0;
            task->record = job;
            tasks.totalUnits = h;
            tasks.reset();
            framesSeen = std::min(framesSeen + 1, 2);
            currentJob = 1 - currentJob;
        }
    }
}

// ---- SpectralAnalyzer

SpectralAnalyzer::SpectralAnalyzer(wave::Environment* env, SpectralFftSetup* s)
    : wave::Component(env),
      attack(this, 35.0f),
      range(nullptr, 0.0f),
      lowerLimit(this, kSpectralLowLimitLog2Hz),
      upperLimit(this, kSpectralHighLimitLog2Hz),
      autoThreshold(nullptr, false),
      density(this, 50.0f),
      release(this, 50.0f),
      threshold(nullptr, 0.0f),
      tilt(this, 0.0f),
      setup(s) {
    for (auto& r : reductions) r.store(0.0f, std::memory_order_relaxed);
    for (auto& m : emptyBins) m.store(0u, std::memory_order_relaxed);
    propertyChanged(&lowerLimit);
    updateTimeConstants();
    reset();
}

SpectralAnalyzer::~SpectralAnalyzer() = default;

void SpectralAnalyzer::restartWarmUp() {
    warmUpTracker = 0.0f;
    warmUpCounter = int64_t(kWarmUpSeconds * (environment ? environment->sampleRate : 44100.0f));
}

void SpectralAnalyzer::propertyChanged(AbstractProperty* p) {
    if (p == &lowerLimit || p == &upperLimit || p == &density) {
        const float lo = lowerLimit.get();
        const float span = std::max(upperLimit.get() - lo, 0.01f);
        const float minimum = span / 128.0f;
        const float c = std::clamp((lo + upperLimit.get()) * 0.5f, kLog2Of80Hz, kLog2Of8kHz) - kLog2Of80Hz;
        const float d = density.get();
        const float target = 0.25f - 0.001875f * d - 0.030103f * c + 0.0002257725f * c * d;
        const float w = minimum <= target ? std::min(span / 4.0f, target) : minimum;
        // Whole bins only: the last partial bin is dropped, never stretched.
        setBins(lo, lo + span, int32_t(span / w));
        updateTimeConstants();
        if (p != &density && warmUpCounter <= 0) restartWarmUp();
    } else if (p == &attack || p == &release) {
        updateTimeConstants();
    } else if (p == &tilt) {
        weightsStale = true;
    }
}

void SpectralAnalyzer::setBins(float lo, float hi, int32_t n) {
    n = std::clamp(n, 4, kMaxBins);
    if (n == count && std::fabs(lo - lower) <= kEpsilon && std::fabs(hi - upper) <= kEpsilon) return;
    // The due amounts read the bins about to move.
    settleAllAmounts();
    const float newWidth = (hi - lo) / float(n);
    if (count > 0) {
        // Old values at each new bin's position; the last one beyond the end.
        float oldPeaks[kMaxBins], oldReductions[kMaxBins];
        for (int32_t i = 0; i < count; ++i) {
            oldPeaks[i] = peaks[i];
            oldReductions[i] = held[i];
        }
        for (int32_t i = 0; i < n; ++i) {
            const float x = (lo + float(i) * newWidth - lower) / width;
            float pv, rv;
            if (x <= 0.0f) {
                pv = oldPeaks[0];
                rv = oldReductions[0];
            } else if (x >= float(count - 1)) {
                pv = oldPeaks[count - 1];
                rv = oldReductions[count - 1];
            } else {
                const int32_t k = int32_t(x);
                const float t = x - float(k);
                pv = oldPeaks[k] + (oldPeaks[k + 1] - oldPeaks[k]) * t;
                rv = oldReductions[k] + (oldReductions[k + 1] - oldReductions[k]) * t;
            }
            peaks[i] = pv;
            held[i] = rv;
            reductions[i].store(rv, std::memory_order_relaxed);
        }
    }
    upper = hi;
    lower = lo;
    count = n;
    width = newWidth;
    weightsStale = true;
    runPoints = -1;
    invalidateSteps();
    rangesValid = false;
    currentLower.store(lower, std::memory_order_relaxed);
    binWidth.store(width, std::memory_order_relaxed);
    binCount.store(count, std::memory_order_relaxed);
    rebuildMask();
}

float SpectralAnalyzer::binOf(float log2f) const { return std::floor((log2f - lower) / width); }

void SpectralAnalyzer::rebuildMask() {
    uint32_t mask[4] = {0, 0, 0, 0};
    if (setup && setup->fftSize() > 0) {
        const float* lf = setup->logFrequencies();
        const int32_t steps = setup->gridSteps();
        for (int32_t i = 0; i < steps; ++i) {
            const int32_t j = i == 0 ? 0 : int32_t(binOf(lf[i]));
            if (j < 0) continue;
            const int32_t J = int32_t(binOf(lf[i + 1]));
            const int32_t end = std::min(std::max(J, j), count);
            for (int32_t b = j + 1; b < end; ++b) mask[b >> 5] |= 1u << (b & 31);
        }
        mask[0] &= ~1u;
    }
    for (int32_t w = 0; w < 4; ++w) emptyBins[w].store(mask[w], std::memory_order_relaxed);
}

void SpectralAnalyzer::fftSizeChanged() {
    rebuildMask();
    // Each FFT bin falls in the ranges of about three bins (each range spans
    // three bin widths), plus the ends of the ranges that hold one FFT bin.
    const int32_t n = setup ? setup->fftSize() : 0;
    rangeWeights.resize(n > 0 ? 3 * (n / 2) + 3 * kMaxBins : 0);
    rangesValid = false;
}

void SpectralAnalyzer::keepRangeWeights(const float* lf) {
    // Every range holds an FFT bin (its ends are clamped to the grid, the
    // lower end below the upper one).
    int32_t total = 0;
    bool filled = true;
    for (int32_t i = 0; i < count; ++i) {
        total += frameRanges[i][1] - frameRanges[i][0] + 1;
        filled = filled && frameRanges[i][1] >= frameRanges[i][0];
    }
    rangeWeightsKept = filled && total <= rangeWeights.size;
    if (!rangeWeightsKept) return;
    float* w = rangeWeights.data;
    for (int32_t i = 0, at = 0; i < count; ++i) {
        const float a = lower + float(i) * width;
        for (int32_t k = frameRanges[i][0]; k <= frameRanges[i][1]; ++k)
            w[at++] = spectralShoulderWeight((lf[k] - a) / width);
    }
}

void SpectralAnalyzer::updateTimeConstants() {
    const float c = std::pow(attack.get() / 100.0f, 3.0f);
    const float d = segmentedLinearMap(release.get() / 100.0f);
    for (int32_t i = 0; i < count; ++i) {
        const float a = std::clamp(lower + float(i) * width, kLog2Of100Hz, kLog2Of10kHz) - kLog2Of100Hz;
        attackTimes[i] = 2.99925f * c - 0.30095476f * a * c + 0.00075f - 0.00007525751f * a;
        releaseTimes[i] = 8.85f * d - 0.8880385f * a * d + 0.15f - 0.015051501f * a;
    }
    invalidateSteps();
}

void SpectralAnalyzer::updateSteps(int64_t frames, double rate) {
    const auto holds = [&](const StepSet& set) { return set.valid && frames == set.frames && rate == set.rate; };
    if (holds(stepSets[currentSteps])) return;
    currentSteps = 1 - currentSteps;
    StepSet& set = stepSets[currentSteps];
    if (holds(set)) return;
    const auto stepOf = [&](float time) {
        const double samples = double(time) * rate;
        return samples > kEpsilon ? float(1.0 - std::exp(-kLn10 * double(frames) / samples)) : kJumpToTarget;
    };
    for (int32_t i = 0; i < count; ++i) {
        set.attack[i] = stepOf(attackTimes[i]);
        set.release[i] = stepOf(releaseTimes[i]);
    }
    set.valid = true;
    set.frames = frames;
    set.rate = rate;
}

void SpectralAnalyzer::buildPointRuns(int32_t points) {
    pointRunCount = 0;
    runPoints = points;
    ++runsRevision;
    readPointsFrom = readPointsTo = 0;
    for (int32_t j = 0; j < points; ++j) {
        const float b = std::floor((log2Table().data[j] - lower) / width);
        const int32_t bin = (b >= 0.0f && b < float(count)) ? int32_t(b) : -1;
        if (pointRunCount > 0 && pointRuns[pointRunCount - 1].bin == bin) {
            pointRuns[pointRunCount - 1].end = j + 1;
        } else if (pointRunCount == kMaxPointRuns) {
            pointRunCount = -1;
            return;
        } else {
            pointRuns[pointRunCount++] = {j + 1, bin};
        }
        if (bin >= 0) {
            if (readPointsFrom == readPointsTo) readPointsFrom = j;
            readPointsTo = j + 1;
        }
    }
}

void SpectralAnalyzer::reset() {
    levelTracker = 0.0f;
    for (int32_t i = 0; i < kMaxBins; ++i) {
        held[i] = 0.0f;
        reductions[i].store(0.0f, std::memory_order_relaxed);
        peaks[i] = 0.0f;
    }
    for (int32_t j = 0; j < amounts.size; ++j) amounts.data[j] = 0.0f;
    amountsPending = false;
    restartWarmUp();
}

void SpectralAnalyzer::analyzeFrame(const float* X) {
    float maxima[kMaxBins];
    takeFrame(measureFrame(X, maxima) ? maxima : nullptr);
}

bool SpectralAnalyzer::measuresLike(const SpectralAnalyzer& other) const {
    const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    return setup == other.setup && count == other.count && same(lower, other.lower) && same(width, other.width);
}

void SpectralAnalyzer::refreshRanges() {
    // Each bin's FFT range follows the bins and the FFT grid (size and rate).
    if (rangesValid && rangesSize == setup->size && rangesRate == setup->gridRate) return;
    const int32_t steps = setup->gridSteps();
    auto& m = setup->bins;
    for (int32_t i = 0; i < count; ++i) {
        const float a = lower + float(i) * width;
        frameRanges[i][0] = std::clamp(m.indexOf(std::exp2(a - width)), 1, steps);
        frameRanges[i][1] = std::clamp(m.indexOf(std::exp2(a + 2.0f * width)), 1, steps);
    }
    rangesValid = true;
    rangesSize = setup->size;
    rangesRate = setup->gridRate;
    keepRangeWeights(setup->logFrequencies());
}

bool SpectralAnalyzer::measureFrames(const float* X0, const float* X1, float* maxima0, float* maxima1) {
    if (!setup || setup->fftSize() == 0) return false;
    refreshRanges();
    if (rangeWeightsKept && vectordetail::avxActive()) {
        vectordetail::weightedRangePeaksPairAvx(rangeWeights.data, X0, X1, frameRanges, count, maxima0, maxima1);
        return true;
    }
    return measureFrame(X0, maxima0) && measureFrame(X1, maxima1);
}

bool SpectralAnalyzer::measureFrame(const float* X, float* maxima) {
    if (!setup || setup->fftSize() == 0) return false;
    refreshRanges();
    const float* lf = setup->logFrequencies();
    // Asked once per frame, not per bin.
    const bool avx = vectordetail::avxActive();
    if (rangeWeightsKept) {
        // The kept weights are the ones worked out below, so the products and
        // the order of the maxima stay.
        if (avx) {
            vectordetail::weightedRangePeaksAvx(rangeWeights.data, X, frameRanges, count, maxima);
            return true;
        }
        for (int32_t i = 0, at = 0; i < count; ++i) {
            const int32_t k0 = frameRanges[i][0], k1 = frameRanges[i][1];
            const float* w = rangeWeights.data + at;
            const float* x = X + k0;
            const int32_t n = k1 - k0 + 1;
            at += n;
            float peak = -std::numeric_limits<float>::infinity();
            int32_t k = 0;
            if (n >= 4) peak = spectralLanePeak(w, x, n, k, peak);
            for (; k < n; ++k) peak = std::max(peak, w[k] * x[k]);
            maxima[i] = peak;
        }
        return true;
    }
    const auto select = [](__m128 m, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); };
    const __m128 w = _mm_set1_ps(width), unit = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    const __m128 zero = _mm_setzero_ps();
    constexpr float kNone = -std::numeric_limits<float>::infinity();
    for (int32_t i = 0; i < count; ++i) {
        const float a = lower + float(i) * width;
        const int32_t k0 = frameRanges[i][0], k1 = frameRanges[i][1];
        float peak = kNone;
        // The maximum over the range is the same in any order: no weighted
        // magnitude is -0, and a NaN one is skipped either way (maxps(v, p)
        // is std::max(p, v)). Four lanes, then the rest one by one.
        int32_t k = k0;
        if (k1 - k0 + 1 >= 4) {
            if (avx) k += vectordetail::shoulderPeakAvx(lf + k, X + k, k1 + 1 - k, a, width, &peak);
            const __m128 av = _mm_set1_ps(a);
            __m128 lanes = _mm_set1_ps(peak);
            for (; k + 4 <= k1 + 1; k += 4) {
                const __m128 t = _mm_div_ps(_mm_sub_ps(_mm_loadu_ps(lf + k), av), w);
                const __m128 rise = _mm_add_ps(t, unit), fall = _mm_sub_ps(two, t);
                // std::max(x, 0.0f) keeps a NaN x: 0 only where x < 0.
                const __m128 low = _mm_sqrt_ps(select(_mm_cmplt_ps(rise, zero), zero, rise));
                const __m128 high = _mm_sqrt_ps(select(_mm_cmplt_ps(fall, zero), zero, fall));
                const __m128 weight = select(_mm_cmplt_ps(t, zero), low, select(_mm_cmpgt_ps(t, unit), high, unit));
                lanes = _mm_max_ps(_mm_mul_ps(weight, _mm_loadu_ps(X + k)), lanes);
            }
            alignas(16) float l[4];
            _mm_store_ps(l, lanes);
            peak = std::max(std::max(l[0], l[1]), std::max(l[2], l[3]));
        }
        for (; k <= k1; ++k) peak = std::max(peak, spectralShoulderWeight((lf[k] - a) / width) * X[k]);
        maxima[i] = peak;
    }
    return true;
}

void SpectralAnalyzer::takeFrame(const float* maxima) {
    if (restartPeaks) {
        for (float& p : peaks) p = 0.0f;
        restartPeaks = false;
    }
    if (!maxima) return;
    // max(peak, the frame's maximum) is the peak taken through the frame's
    // values one by one: a NaN peak stays, -inf (no value) leaves it.
    // maxps(maximum, peak) is that std::max, four bins at a time.
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(peaks + i, _mm_max_ps(_mm_loadu_ps(maxima + i), _mm_loadu_ps(peaks + i)));
    for (; i < count; ++i) peaks[i] = std::max(peaks[i], maxima[i]);
}

double SpectralAnalyzer::prototypePowerDb(const AnalogFilterPrototypeBase* p, double hz) const {
    const double rate = environment ? environment->sampleRate : 44100.0;
    const double power = p->power(kBinTwoPi * hz / rate);
    return std::max(10.0 * std::log10(std::max(power, 1e-300)), -180.0);
}

// The share of the band's full dynamic change at a frequency (0 .. 1).
double SpectralAnalyzer::shareAt(double hz) const {
    if (!staticPrototype || !dynamicPrototype) return 0.0;
    const double diff = std::fabs(prototypePowerDb(staticPrototype, hz) - prototypePowerDb(dynamicPrototype, hz));
    const double r = range.get();
    // A range of 0 leaves nothing to share (and must not divide by 0).
    if (!(r > kEpsilon)) return 0.0;
    return std::min(diff / r, 1.0);
}

void SpectralAnalyzer::updateBinWeights() {
    if (!weightsStale) return;
    const float centre = (lower + upper) * 0.5f;
    for (int32_t i = 0; i < count; ++i) {
        const float edge = lower + float(i) * width;
        weights[i] = float(shareAt(std::exp2(double(edge)))) * std::pow(10.0f, tilt.get() * (edge - centre) / 20.0f);
    }
    weightsStale = false;
}

void SpectralAnalyzer::bindGrid(DiscreteFrequencyResponseSource::Mapping* g) {
    grid = g;
    reserveGrid(g ? g->size() : 0);
    for (int32_t j = 0; j < amounts.size; ++j) amounts.data[j] = 0.0f;
    amountsPending = false;
    logStale = sharesStale = true;
}

void SpectralAnalyzer::reserveGrid(int32_t n) {
    if (amounts.size >= n) return;
    if (!sharedLog2) gridLog2.resize(n);
    amounts.resize(n);
    shares.resize(n);
}

void SpectralAnalyzer::fillGridLog2(DiscreteFrequencyResponseSource::Mapping* g, AlignedBuffer<float>& table) {
    const int32_t n = g ? g->size() : 0;
    if (table.size < n) table.resize(n);
    for (int32_t j = 0; j < n; ++j) table.data[j] = std::log2(std::max(g->frequencyAt(j), 1.0f));
}

void SpectralAnalyzer::attachPrototypes(const AnalogFilterPrototypeBase* s, const AnalogFilterPrototypeBase* d) {
    staticPrototype = s;
    dynamicPrototype = d;
    markStale();
}

void SpectralAnalyzer::update() {
    const int64_t now = environment ? int64_t(environment->clock) : 0;
    const int64_t e = now - lastPosition.load(std::memory_order_relaxed);
    const int32_t points = grid ? std::min({grid->size(), amounts.size, log2Table().size}) : 0;
    // Written now what this update's amounts will not cover, or what stays
    // when it changes the shares without a new frame.
    if (e != 0 && points < pendingPoints) settleAmounts(points, pendingPoints);
    if (e == 0 && grid && (logStale || sharesStale)) settleAllAmounts();
    if (grid && logStale) {
        if (!sharedLog2) fillGridLog2(grid, gridLog2);
        logStale = false;
        sharesStale = true;
        runPoints = -1;
    }
    if (grid && sharesStale) {
        const float* log2 = log2Table().data;
        for (int32_t j = 0; j < points; ++j) shares.data[j] = float(shareAt(std::exp2(double(log2[j]))));
        sharesStale = false;
    }
    if (e == 0) return;
    lastPosition.store(now, std::memory_order_relaxed);
    const double rate = environment ? environment->sampleRate : 44100.0;

    updateBinWeights();
    // c is never NaN, and lanes of maxps(product, c) pass a NaN product over
    // as std::max(c, product) does: the largest in any order.
    float c = 1e-9f;
    int32_t b = 0;
    if (count >= 4) c = spectralLanePeak(weights, peaks, count, b, c);
    for (; b < count; ++b) c = std::max(c, weights[b] * peaks[b]);
    // Between frames the level, and mostly the elapsed time, repeat: their
    // logarithm and exponential are kept.
    if (!(c == levelOf.in)) levelOf = {c, std::max(20.0f * std::log10(c), -180.0f)};
    frameLevel.store(levelOf.out, std::memory_order_relaxed);

    // Rises at once, falls to 10 % of the way left after 10 s.
    const float x = std::max(c, 0.001f);
    if (e != fallFrames || rate != fallRate) {
        fallFrames = e;
        fallRate = rate;
        fallStep = float(1.0 - std::exp(-kLn10 * double(e) / (10.0 * rate)));
    }
    const float fall = fallStep;
    levelTracker = x > levelTracker ? x : levelTracker + fall * (x - levelTracker);
    if (warmUpCounter > 0) {
        warmUpTracker = x > warmUpTracker ? x : warmUpTracker + fall * (x - warmUpTracker);
        warmUpCounter -= e;
        if (warmUpCounter <= 0) {
            warmUpCounter = 0;
            levelTracker = warmUpTracker;
        }
    }

    const float norm = autoThreshold.get() && std::fabs(levelTracker) > kEpsilon ? 1.0f / levelTracker : 1.0f;
    if (!(threshold.get() == thresholdOf.in)) thresholdOf = {threshold.get(), std::pow(10.0f, threshold.get() / 20.0f)};
    if (!(range.get() == rangeOf.in)) rangeOf = {range.get(), std::pow(10.0f, -range.get() / 20.0f)};
    const float T = thresholdOf.out;
    const float D = rangeOf.out;
    publishedRange.store(range.get(), std::memory_order_relaxed);
    // Frames of one length at one rate share their steps.
    updateSteps(e, rate);
    const StepSet& steps = stepSets[currentSteps];
    // Four bins at a time with the same operations: maxps(b, a) is
    // std::max(a, b) (a NaN a is kept), and the step's NaN picks the target.
    // Sixteen at a time where AVX-512 runs, the same operations per bin.
    int32_t i = 0;
    if (vectordetail::avx512Active()) {
        vectordetail::stepReductionsAvx512(peaks, weights, norm, T, D, steps.attack, steps.release, held, count);
        i = count;
    } else {
        const __m128 normv = _mm_set1_ps(norm), Tv = _mm_set1_ps(T), Dv = _mm_set1_ps(D), unit = _mm_set1_ps(1.0f);
        for (; i + 4 <= count; i += 4) {
            const __m128 rv = _mm_loadu_ps(held + i);
            const __m128 y = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(peaks + i), _mm_loadu_ps(weights + i)), normv);
            const __m128 target = _mm_sub_ps(unit, _mm_max_ps(Dv, _mm_div_ps(Tv, _mm_max_ps(Tv, y))));
            const __m128 rising = _mm_cmpgt_ps(target, rv);
            const __m128 step = _mm_or_ps(_mm_and_ps(rising, _mm_loadu_ps(steps.attack + i)),
                                          _mm_andnot_ps(rising, _mm_loadu_ps(steps.release + i)));
            const __m128 moved = _mm_add_ps(rv, _mm_mul_ps(step, _mm_sub_ps(target, rv)));
            const __m128 jump = _mm_cmpunord_ps(step, step);
            _mm_storeu_ps(held + i, _mm_or_ps(_mm_and_ps(jump, target), _mm_andnot_ps(jump, moved)));
        }
    }
    for (; i < count; ++i) {
        const float y = peaks[i] * weights[i] * norm;
        const float target = 1.0f - std::max(T / std::max(y, T), D);
        float& r = held[i];
        const float step = target > r ? steps.attack[i] : steps.release[i];
        if (std::isnan(step))
            r = target;
        else
            r += step * (target - r);
    }
    // Published once the bins are done (count read once: the atomic stores
    // would have it read again at every bin).
    for (int32_t b = 0, bins = count; b < bins; ++b) reductions[b].store(held[b], std::memory_order_relaxed);

    if (runPoints != points) buildPointRuns(points);
    amountsPending = true;
    pendingPoints = points;
    settledFrom = settledTo = 0;
}

int32_t SpectralAnalyzer::runAt(int32_t point) const {
    const auto after = [](int32_t p, const PointRun& run) { return p < run.end; };
    return int32_t(std::upper_bound(pointRuns, pointRuns + pointRunCount, point, after) - pointRuns);
}

float SpectralAnalyzer::amountDue(int32_t j) const {
    if (pointRunCount < 0) {
        const float b = std::floor((log2Table().data[j] - lower) / width);
        return (b >= 0.0f && b < float(count)) ? held[int32_t(b)] * shares.data[j] : 0.0f;
    }
    const int32_t bin = pointRuns[runAt(j)].bin;
    return bin < 0 ? 0.0f : held[bin] * shares.data[j];
}

float SpectralAnalyzer::amountAt(int32_t point) const {
    const bool due = amountsPending && point < pendingPoints && (point < settledFrom || point >= settledTo);
    return due ? amountDue(point) : amounts.data[point];
}

void SpectralAnalyzer::settleAmounts(int32_t from, int32_t to) {
    if (!amountsPending) return;
    from = std::max(from, 0);
    to = std::min(to, pendingPoints);
    if (from >= to || (from >= settledFrom && to <= settledTo)) return;
    if (pointRunCount < 0) {
        for (int32_t j = from; j < to; ++j) amounts.data[j] = amountDue(j);
    } else {
        for (int32_t j = from, k = runAt(from); j < to; ++k) {
            const PointRun& run = pointRuns[k];
            const int32_t end = std::min(run.end, to);
            if (run.bin < 0) {
                for (; j < end; ++j) amounts.data[j] = 0.0f;
            } else {
                const float reduction = held[run.bin];
                for (; j < end; ++j) amounts.data[j] = reduction * shares.data[j];
            }
        }
    }
    // One written stretch is kept: readers go up the grid in order.
    if (from <= settledTo && to >= settledFrom && settledTo > settledFrom) {
        settledFrom = std::min(settledFrom, from);
        settledTo = std::max(settledTo, to);
    } else {
        settledFrom = from;
        settledTo = to;
    }
    if (settledFrom == 0 && settledTo == pendingPoints) amountsPending = false;
}

void SpectralAnalyzer::applyToResponse(int32_t first, const float* P, const float* Q, float* out, int32_t n,
                                       bool multiply) {
    update();
    const int32_t points = std::min(grid ? grid->size() : 0, amounts.size);
    const auto pulled = [&](int32_t i) {
        const int32_t j = first + i;
        const float amount = j >= 0 && j < points ? amounts.data[j] : 0.0f;
        const float p = P[i], q = Q[i];
        float s = 1.0f - amount;
        if (p < q) {
            if (!(s > 0.0f)) return q;
            s = 1.0f / s;
        }
        return std::clamp(s * s * p, std::min(p, q), std::max(p, q));
    };
    const auto one = [&](int32_t i) {
        const float v = pulled(i);
        out[i] = multiply ? out[i] * v : v;
    };
    // The points on the grid in vector groups: the form above with masks in
    // place of its branches (same operations, same results).
    // A zero amount gives (1 x 1) x P: the unit is kept opaque so that the
    // product (which flushes a denormal P) is not folded away.
    const auto keepOne = [&](int32_t i) {
        float unit = 1.0f;
        __asm__("" : "+x"(unit));
        const float v = unit * unit * P[i];
        out[i] = multiply ? out[i] * v : v;
    };
    const int32_t from = std::clamp(-first, 0, n), to = std::clamp(points - first, from, n);
    for (int32_t i = 0; i < from; ++i) one(i);
    int32_t k = from;
    if (amountsPending && pointRunCount >= 0) {
        // Runs that read no bin have amounts of 0, which need neither be
        // written nor pulled toward.
        const int32_t end = std::min(to, pendingPoints - first);
        for (int32_t r = runAt(first + k); k < end; ++r) {
            // Runs that read bins are taken together, up to the next that reads none.
            if (pointRuns[r].bin >= 0)
                while (r + 1 < pointRunCount && pointRuns[r + 1].bin >= 0 && pointRuns[r].end - first < end) ++r;
            const int32_t stop = std::min(pointRuns[r].end - first, end);
            if (pointRuns[r].bin < 0) {
                k += keepPowersInto(P + k, out + k, stop - k, multiply);
                for (; k < stop; ++k) keepOne(k);
            } else {
                settleAmounts(first + k, first + stop);
                k += pullPowersInto(P + k, Q + k, amounts.data + first + k, out + k, stop - k, multiply);
                for (; k < stop; ++k) one(k);
            }
        }
    }
    settleAmounts(first + k, first + to);
    k += pullPowersInto(P + k, Q + k, amounts.data + first + k, out + k, to - k, multiply);
    for (; k < n; ++k) one(k);
}

// ---- display-data stream

namespace {
uint8_t* putInt32(uint8_t* p, int32_t v) {
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(u >> (8 * i));
    return p + 4;
}
uint8_t* putUInt32(uint8_t* p, uint32_t u) { return putInt32(p, int32_t(u)); }
uint8_t* putInt64(uint8_t* p, int64_t v) {
    const uint64_t u = uint64_t(v);
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(u >> (8 * i));
    return p + 8;
}
uint8_t* putFloat(uint8_t* p, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return putUInt32(p, u);
}
} // namespace

float spectralDisplayLatencyMs(int32_t d, double sampleRate) {
    if (d == 0 || !(sampleRate > 0.0)) return 0.0f;
    return float((double(d) + 0.4) * kKernelDelayMsPerSecond / sampleRate);
}

int32_t spectralChainLatency(int32_t kind, bool naturalPhase, bool linearPhase, const uint8_t usage[4], bool none,
                             int32_t linearPathLatency) {
    switch (kind) {
        case 0:
            return naturalPhase && (none || usage[0]) ? 320 : 0;
        case 2:
            return naturalPhase && !none && usage[1] ? 320 : 0;
        case 1:
            if (none) return linearPhase ? linearPathLatency : 0;
            return usage[2] ? linearPathLatency : 0;
        case 3:
            return !none && usage[3] ? linearPathLatency : 0;
        default:
            return 0;
    }
}

int32_t writeSpectralDisplayBlock(uint8_t* buffer, int32_t capacity, const SpectralDisplayBand* bands, int32_t count) {
    count = std::max(count, 0);
    if (!buffer || capacity < kSpectralDisplayHeaderBytes) return 0;
    uint8_t* p = putInt32(buffer, count);
    int32_t used = kSpectralDisplayHeaderBytes;
    for (int32_t b = 0; b < count; ++b) {
        const SpectralAnalyzer* a = bands[b].analyzer;
        const int32_t bins =
            a ? std::clamp(a->binCount.load(std::memory_order_relaxed), 4, SpectralAnalyzer::kMaxBins) : 4;
        const int32_t size = kSpectralDisplayRecordBytes + 4 * bins;
        if (capacity - used < size) return 0;
        p = putInt32(p, bands[b].bandIndex);
        p = putFloat(p, bands[b].latencyMs);
        if (a) {
            p = putInt64(p, a->lastPosition.load(std::memory_order_relaxed));
            p = putFloat(p, a->currentLower.load(std::memory_order_relaxed));
            p = putFloat(p, a->binWidth.load(std::memory_order_relaxed));
            p = putFloat(p, a->frameLevel.load(std::memory_order_relaxed));
            p = putFloat(p, a->publishedRange.load(std::memory_order_relaxed));
            p = putInt32(p, bins);
            for (int32_t i = 0; i < bins; ++i) p = putFloat(p, a->reductions[i].load(std::memory_order_relaxed));
            for (int32_t w = 0; w < 4; ++w) p = putUInt32(p, a->emptyBins[w].load(std::memory_order_relaxed));
        } else {
            // A band without analyzer state shows nothing detected.
            p = putInt64(p, 0);
            p = putFloat(p, kSpectralLowLimitLog2Hz);
            p = putFloat(p, 1.0f);
            p = putFloat(p, -180.0f);
            p = putFloat(p, 0.0f);
            p = putInt32(p, bins);
            for (int32_t i = 0; i < bins; ++i) p = putFloat(p, 0.0f);
            for (int32_t w = 0; w < 4; ++w) p = putUInt32(p, 0u);
        }
        used += size;
    }
    return used;
}
