// Fits a short list of equalizer bands to a target curve (gain in dB on a
// logarithmic frequency grid). The fit is greedy: every pass proposes cuts and
// a shelf from the mean level at both ends of the curve and bells at the
// strongest peaks of what is still unmatched, tunes each candidate with
// one-dimensional line searches, keeps the one that leaves the smallest
// mean-square residual and subtracts its response. It knows nothing of
// parameters or panels; UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "base/aligned_buffer.h"
#include "base/property.h"
#include "dsp/filters/analog_prototype.h"
#include "dsp/fourier/analyzer.h"

class EQMatchEngine {
public:
    enum class ParameterKind : int32_t { Frequency = 0, FrequencyWithGain = 1, Gain = 2, Q = 3 };

    // The most candidates one pass proposes: six cuts, one shelf, four
    // orders of bell at each of eight peaks.
    static constexpr int32_t maxCandidates = 6 + 1 + 8 * 4;

    EQMatchEngine();
    virtual ~EQMatchEngine() = default;
    EQMatchEngine(const EQMatchEngine&) = delete;
    EQMatchEngine& operator=(const EQMatchEngine&) = delete;

    // Copies n values of dB and prepares the grid for this sample rate; the
    // blocks are sized here so that fitBands needs no memory of its own.
    void setTargetCurve(const float* dB, int32_t n, float sampleRate);
    // Fills results and significantCount from the current residual, which it
    // reduces by every chosen band.
    void fitBands();

    // Asked before each candidate is built (order 2 for shelves).
    virtual bool isShapeAllowed(int32_t shape, int32_t order) { return true; }

    // Mean square of the residual minus the candidate's response (dB) below
    // half the sample rate; without a candidate, of the residual itself.
    float residualError(const AnalogFilterPrototype* candidate);
    int32_t binForFrequency(float hz) const;
    // Searches the parameter downward from its upper bound by a shrinking
    // factor; leaves the candidate at the best point and returns its error.
    float optimizeParameter(AnalogFilterPrototype& candidate, ParameterKind kind, float low, float high);
    void setCandidateParameter(AnalogFilterPrototype& candidate, ParameterKind kind, float value);
    void addCutCandidate(int32_t order);
    void addShelfCandidate();
    void addBellCandidate(int32_t bin, int32_t order);

    Property<float> maxFrequency{20000.0f};
    Property<float> log2Max{14.287712f};
    Property<int> maxBands{24};
    Property<float> minFrequency{20.0f};
    Property<float> log2Min{4.321928f};

    // n values each, padded to a multiple of four for the vector kernels.
    AlignedBuffer<float> residual;
    AlignedBuffer<float> binFrequencies;
    AlignedBuffer<float> scratch;
    SpectrumPeakFinder peakFinder;
    int32_t significantCount = 0;
    int32_t nyquistBin = 1;
    std::vector<float> candidateErrors;
    std::vector<AnalogFilterPrototype> candidates;
    std::vector<AnalogFilterPrototype> results;
    std::vector<float> prefixSums;

private:
    // Mean of the residual over the bins from lowerHz up to (not including) upperHz.
    float bandMean(float upperHz, float lowerHz) const;
    void endMeans(float& lowMean, float& highMean) const;
    void subtractResponse(const AnalogFilterPrototype& band);

    int32_t binCount = 0;
    // False for a grid the fit cannot work on (fewer than two bins, no width).
    bool usableGrid = false;
};

// A band's level in dB as the Gain parameter takes it: -180 for silence.
float bandGainDecibels(float linearGain);
