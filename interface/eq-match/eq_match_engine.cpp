/*
 * Fits filter bands one after another to a dB curve. setTargetCurve must run first: it copies the
 * curve into residual and builds the frequency grid. Each pass of fitBands rebuilds the prefix
 * sums behind the end means, lets the add functions tune and append candidates, takes the one with
 * the smallest error and subtracts its response, so the next pass sees only what is left. The
 * lists candidates and candidateErrors run parallel by index, and scratch is overwritten whenever
 * a candidate's error is measured.
 */
#include "interface/eq-match/eq_match_engine.h"

#include <algorithm>
#include <cmath>

#include "dsp/filters/eq_filter.h"
#include "dsp/vector_kernels.h"

namespace {

using Shape = AnalogFilterPrototype::Shape;

constexpr double kLog2E = 1.4426950408889634;
constexpr float kDecibelToLog = 0.1151292546497023f; // ln 10 / 20
// Gain searches and candidate gains stay within the Gain parameter's +-30 dB.
constexpr float kMaxGainDb = 30.0f;
// The same 30 dB limits as linear factors, 10^(-1.5) and 10^1.5.
constexpr float kMinGain = 0.031622775f;
constexpr float kMaxGain = 31.622776f;
// The peak search always covers 20 Hz to 20 kHz, whatever the search bounds say.
constexpr float kLog2Of20Hz = 4.321928f;
constexpr float kLog2Of20kHz = 14.287712f;
// Bounds far outside the default limits that optimizeParameter applies, so passing them searches
// the parameter's whole range.
constexpr float kWideLow = -100.0f;
constexpr float kWideHigh = 1000000.0f;

const int32_t kCutOrders[] = {1, 2, 3, 4, 6, 8};
const int32_t kBellOrders[] = {2, 4, 6, 8};

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
int32_t padded(int32_t n) { return (n + 3) & ~3; }

float roundHalfAway(float x) { return std::trunc(x + (x >= 0.0f ? 0.5f : -0.5f)); }

float powerDecibels(double power) {
    const double p = std::fabs(power);
    // Keeps zero away from the logarithm; the maximum below then floors the small powers that
    // remain.
    if (p <= 1e-10) return -180.0f;
    return float(std::max(20.0 * std::log10(p), -180.0));
}

} // namespace

float bandGainDecibels(float linearGain) {
    const float g = std::fabs(linearGain);
    if (g <= 1e-10f) return -180.0f;
    return std::max(20.0f * std::log10(g), -180.0f);
}

EQMatchEngine::EQMatchEngine() {
    peakFinder.maxPeaks.set(8);
    peakFinder.width.set(1);
    peakFinder.threshold.set(0.0f);
    peakFinder.absolute.set(true);
    candidates.reserve(maxCandidates);
    candidateErrors.reserve(maxCandidates);
}

int32_t EQMatchEngine::binForFrequency(float hz) const {
    const float l2 = float(std::log(double(hz)) * kLog2E);
    // Position on the log2 axis: with 1001 bins from 20 Hz to 20 kHz, 200 Hz lies a third of the
    // way along, at 333.3, and rounds to bin 333.
    const float x = (l2 - log2Min.value) * float(binCount - 1) / (log2Max.value - log2Min.value);
    // NaN (a frequency of 0 or less) lands on the first bin.
    if (!(x > 0.0f)) return 0;
    const float r = roundHalfAway(x);
    // Compared as a float before the cast, since a position beyond the int range must not be
    // converted.
    return r >= float(binCount - 1) ? binCount - 1 : int32_t(r);
}

float EQMatchEngine::bandMean(float upperHz, float lowerHz) const {
    const int32_t c = binForFrequency(upperHz);
    const int32_t d = binForFrequency(lowerHz);
    // An empty band has a mean of 0, which reads as already matched. This happens when both
    // frequencies fall on the same bin, for instance when the curve ends below 15 kHz.
    if (c <= d) return 0.0f;
    // prefixSums[i] is the sum of the bins before i, so this difference covers bins d to c - 1.
    return (prefixSums[size_t(c)] - prefixSums[size_t(d)]) / float(c - d);
}

void EQMatchEngine::endMeans(float& lowMean, float& highMean) const {
    // The lowest octave of the curve and the top from 15 to 20 kHz.
    const float f0 = float(std::exp2(double(log2Min.value)));
    lowMean = bandMean(2.0f * f0, f0);
    highMean = bandMean(20000.0f, 15000.0f);
}

void EQMatchEngine::setTargetCurve(const float* dB, int32_t n, float sampleRate) {
    n = std::max(n, 0);
    binCount = n;
    const int32_t storage = padded(n);
    for (AlignedBuffer<float>* block : {&residual, &binFrequencies, &scratch}) {
        block->resize(0);
        block->resize(storage);
    }
    std::copy(dB, dB + n, residual.data);
    prefixSums.assign(size_t(n) + 1, 0.0f);
    results.reserve(size_t(std::max(maxBands.value, 0)));
    peakFinder.peaks.reserve(size_t(n));
    results.clear();
    significantCount = 0;

    const double span = double(log2Max.value) - double(log2Min.value);
    // Both n - 1 and the width of the axis are divisors further down, so a grid without them is
    // refused here and fitBands returns with no bands.
    usableGrid = n >= 2 && span > 0.0;
    if (!usableGrid) {
        nyquistBin = std::max(std::min(n, 1), 0);
        peakFinder.values = residual.data;
        peakFinder.valueCount = 0;
        return;
    }

    // At least 1, so that nyquistBin - 1 is a valid index and residualError does not divide by
    // zero.
    nyquistBin = std::max(binForFrequency(0.5f * sampleRate), 1);
    // The end means and the peak search read past nyquistBin. Holding the last value below it
    // keeps whatever the curve has above half the sample rate from steering them.
    std::fill(residual.data + nyquistBin, residual.data + n, residual.data[nyquistBin - 1]);

    const double step = span / double(n - 1);
    for (int32_t i = 0; i < n; ++i) binFrequencies.data[i] = float(std::exp2(double(log2Min.value) + i * step));
    // Set from log2Max itself, so rounding in the step cannot move the upper end.
    binFrequencies.data[n - 1] = float(std::exp2(double(log2Max.value)));
    // The vector kernels read up to three values past the end.
    std::fill(binFrequencies.data + n, binFrequencies.data + storage, binFrequencies.data[n - 1]);

    const float scale = float(n - 1) / (log2Max.value - log2Min.value);
    // Clamped as a float first: a very narrow axis gives huge positions.
    auto peakBin = [&](float l2) {
        return int32_t(std::clamp(roundHalfAway((l2 - log2Min.value) * scale), 0.0f, float(n - 1)));
    };
    peakFinder.firstIndex.set(peakBin(kLog2Of20Hz));
    peakFinder.values = residual.data;
    peakFinder.valueCount = std::min(peakBin(kLog2Of20kHz), n);
}

float EQMatchEngine::residualError(const AnalogFilterPrototype* candidate) {
    const int32_t count = nyquistBin;
    const float* r = residual.data;
    double sum = 0.0;
    if (!candidate) {
        // The baseline that a band has to beat in fitBands.
        for (int32_t i = 0; i < count; ++i) sum += double(r[i]) * double(r[i]);
    } else {
        float* s = scratch.data;
        candidate->magnitudes(binFrequencies.data, s, count);
        magnitudeToDecibels(s, s, count);
        for (int32_t i = 0; i < count; ++i) {
            // Half of 20 log10(p) is 10 log10(p), the level of a squared magnitude: p = 4 counts
            // as 6.02 dB. subtractResponse applies the same half, so the error measured here
            // agrees with what is removed later.
            const double e = double(r[i] + s[i] * -0.5f);
            sum += e * e;
        }
    }
    return float(sum / double(count));
}

void EQMatchEngine::setCandidateParameter(AnalogFilterPrototype& c, ParameterKind kind, float value) {
    switch (kind) {
        case ParameterKind::Frequency:
            c.setFrequency(double(value));
            break;
        case ParameterKind::FrequencyWithGain: {
            c.setFrequency(double(value));
            // The gain follows the curve: a bell moved to a new frequency takes the height of the
            // residual at that bin, within 30 dB either way.
            const float g = std::clamp(residual.data[binForFrequency(value)], -kMaxGainDb, kMaxGainDb);
            c.design(0, c.shape, c.order, c.designQ, std::exp(g * kDecibelToLog));
            break;
        }
        case ParameterKind::Gain:
            c.design(0, c.shape, c.order, c.designQ, value);
            break;
        case ParameterKind::Q:
            c.design(0, c.shape, c.order, value, c.gain);
            break;
    }
}

// Walks down by the factor m until the error first rises, then repeats with the square root of m
// over the narrowed range. With high at 20000 and errors falling to 5000 but rising at 2500, low
// becomes 2500 and the next walk starts from 10000 with steps of 0.707. It tests 7071, then 5000
// again, then 3536 if the error keeps falling. The factor starts at 0.5 and passes 0.99 after
// seven walks at most. The search expects one minimum: a second one below the first rise is not
// seen.
float EQMatchEngine::optimizeParameter(AnalogFilterPrototype& c, ParameterKind kind, float low, float high) {
    switch (kind) {
        case ParameterKind::Frequency:
        case ParameterKind::FrequencyWithGain:
            // The walk multiplies, so it needs a positive lower bound to stop at; a negative one
            // such as kWideLow would never be reached.
            low = std::max(minFrequency.value, low);
            high = std::min(maxFrequency.value, high);
            break;
        case ParameterKind::Gain:
            low = std::max(low, kMinGain);
            high = std::min(high, kMaxGain);
            break;
        case ParameterKind::Q:
            if (usesShelfQ(c.shape)) {
                low = std::max(low, 0.125f);
                high = std::min(high, 4.0f);
            } else {
                low = std::max(analog::R * 0.025f, low);
                high = std::min(analog::R * 40.0f, high);
            }
            break;
    }

    // The upper bound is measured first, so there is a valid result even if low leaves no room for
    // a step.
    setCandidateParameter(c, kind, high);
    float bestX = high, bestE = residualError(&c);
    float previousX = bestX, previousE = bestE;
    float m = 0.5f;
    for (;;) {
        // Every refinement walks down again from one step above the best point.
        bestX = previousX;
        bestE = previousE;
        float t = m * bestX;
        while (t > low) {
            setCandidateParameter(c, kind, t);
            const float h = residualError(&c);
            if (h > bestE) {
                low = t;
                // The error is nearly flat across the last steps. A factor of 1 stays 1 under the
                // square root and so ends the outer loop.
                if (std::fabs(h - previousE) <= 0.01f) m = 1.0f;
                break;
            }
            previousX = bestX;
            previousE = bestE;
            bestX = t;
            bestE = h;
            t *= m;
        }
        m = std::sqrt(m);
        if (m >= 0.99f) break;
    }
    // The last point tried is often not the best one, so the candidate is set back to it.
    setCandidateParameter(c, kind, bestX);
    return bestE;
}

void EQMatchEngine::addCutCandidate(int32_t order) {
    float lowMean, highMean;
    endMeans(lowMean, highMean);
    // Only an end that lies at least 6 dB down on average gets a cut.
    if (std::min(lowMean, highMean) > -6.0f) return;
    // The end that lies lower is cut: means of -20 dB at the bottom and -3 dB at the top give a
    // low cut.
    const Shape shape = highMean > lowMean ? Shape::LowCut : Shape::HighCut;
    if (!isShapeAllowed(shape, order)) return;
    AnalogFilterPrototype c(shape, float(order), 1.0f);
    const float e = optimizeParameter(c, ParameterKind::Frequency, kWideLow, kWideHigh);
    candidates.push_back(c);
    candidateErrors.push_back(e);
}

void EQMatchEngine::addShelfCandidate() {
    float lowMean, highMean;
    endMeans(lowMean, highMean);
    // The end further from 0 dB, up or down, decides the side; below 1 dB there is no shelf.
    const bool low = std::fabs(lowMean) > std::fabs(highMean);
    const Shape shape = low ? Shape::LowShelf : Shape::HighShelf;
    const float mean = low ? lowMean : highMean;
    if (!isShapeAllowed(shape, 2) || std::fabs(mean) < 1.0f) return;
    // The Gain parameter stops at +-30 dB: a shelf beyond it could never be
    // written, and later passes would fit against a band that does not exist.
    const float gainDb = std::clamp(mean, -kMaxGainDb, kMaxGainDb);
    AnalogFilterPrototype c(shape, 2.0f, std::exp(gainDb * kDecibelToLog));
    const float e = optimizeParameter(c, ParameterKind::Frequency, kWideLow, kWideHigh);
    candidates.push_back(c);
    candidateErrors.push_back(e);
}

// Tunes Q, then frequency together with gain, then gain alone, then Q once more in a narrower
// range. Each stage starts from the last one's result and is undone if it ends worse, so the error
// carried along never rises.
void EQMatchEngine::addBellCandidate(int32_t bin, int32_t order) {
    if (!isShapeAllowed(Shape::Bell, order)) return;
    const float g = std::clamp(residual.data[bin], -kMaxGainDb, kMaxGainDb);
    AnalogFilterPrototype c(Shape::Bell, float(order), std::pow(10.0f, g / 20.0f));
    const float f0 = binFrequencies.data[bin];
    c.setFrequency(double(f0));

    const float eQ = optimizeParameter(c, ParameterKind::Q, kWideLow, kWideHigh);

    float lower = 0.0f, upper = 0.0f;
    // The frequency may move only between the edges of the band that the first Q gives, which
    // keeps the bell on its own peak.
    bandEdgeFrequencies(c.designQ / analog::R, f0, Shape::Bell, lower, upper, 1.0f);
    float eF = optimizeParameter(c, ParameterKind::FrequencyWithGain, lower, upper);
    if (eF > eQ) {
        // Also reads the gain at f0 again, since the search had tied it to the frequency.
        setCandidateParameter(c, ParameterKind::FrequencyWithGain, f0);
        eF = eQ;
    }

    const float g0 = c.gain;
    // Half to double the gain is about 6 dB either way.
    float eG = optimizeParameter(c, ParameterKind::Gain, g0 * 0.5f, g0 * 2.0f);
    if (eG > eF) {
        setCandidateParameter(c, ParameterKind::Gain, g0);
        eG = eF;
    }

    const float q0 = c.designQ;
    float eQ2 = optimizeParameter(c, ParameterKind::Q, q0 * 0.5f, q0 * 2.0f);
    if (eQ2 > eG) {
        setCandidateParameter(c, ParameterKind::Q, q0);
        eQ2 = eG;
    }
    candidates.push_back(c);
    candidateErrors.push_back(eQ2);
}

void EQMatchEngine::subtractResponse(const AnalogFilterPrototype& band) {
    // Runs over the whole grid, beyond nyquistBin too, because the end means and the peak search
    // read those bins.
    for (int32_t i = 0; i < binCount; ++i)
        residual.data[i] -= 0.5f * powerDecibels(band.power(double(binFrequencies.data[i])));
}

void EQMatchEngine::fitBands() {
    results.clear();
    significantCount = 0;
    if (maxBands.value <= 0 || !usableGrid) return;
    results.reserve(size_t(maxBands.value));

    while (int32_t(results.size()) < maxBands.value) {
        candidates.clear();
        candidateErrors.clear();

        // Summed in double so that rounding does not build up over a long curve.
        double running = 0.0;
        prefixSums[0] = 0.0f;
        for (int32_t i = 0; i < binCount; ++i) {
            running += double(residual.data[i]);
            prefixSums[size_t(i) + 1] = float(running);
        }

        for (int32_t order : kCutOrders) addCutCandidate(order);
        addShelfCandidate();
        // Reads the residual through the pointer set in setTargetCurve, so it finds the peaks left
        // by the bands chosen so far.
        peakFinder.find();
        for (const SpectrumPeakFinder::Peak& peak : peakFinder.peaks)
            for (int32_t order : kBellOrders) addBellCandidate(peak.bin, order);

        if (candidates.empty()) break;
        size_t best = 0;
        // The strict comparison keeps the earlier candidate on a tie: cuts come before the shelf,
        // the shelf before bells, and lower orders before higher ones.
        for (size_t k = 1; k < candidates.size(); ++k)
            if (candidateErrors[k] < candidateErrors[best]) best = k;
        // Each band must lower the error, otherwise the fit ends before maxBands. Written as a
        // negation, the test also stops on NaN.
        if (!(candidateErrors[best] < residualError(nullptr))) break;

        const AnalogFilterPrototype& band = candidates[best];
        // The two counts are equal only while every earlier band was significant. A bell counts if
        // its dB divided by its Q exceeds 0.5: 3 dB at Q 4 gives 0.75 and passes, at Q 8 it gives
        // 0.375 and does not.
        if (significantCount == int32_t(results.size())) {
            const bool significant =
                band.shape != Shape::Bell || std::fabs(bandGainDecibels(band.gain)) / band.designQ > 0.5f;
            // The first insignificant band ends the leading run for good.
            if (significant) ++significantCount;
        }
        results.push_back(band);
        subtractResponse(band);
    }
}
