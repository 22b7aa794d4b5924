// Spectral dynamics: a windowed FFT of each linear-phase chain's detection
// signal (SpectralFrontEnd), folded per band into log-spaced bins whose
// levels drive per-bin reductions (SpectralAnalyzer), which move the band's
// static response toward its dynamic one when the chain's kernel is designed.
//
// Threading: the audio thread runs everything but the display read-out. The
// editor's timer thread reads an analyzer's published state (the atomics
// below) inside the adapter lock while the audio thread may update it; the
// per-bin arrays have a fixed 128 entries and never move, so a reader stays
// in bounds and at worst mixes two updates. setBins and bindGrid allocate
// only when the grid grows; nothing else here allocates after set-up.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "base/aligned_buffer.h"
#include "base/property.h"
#include "dsp/filters/analog_prototype.h"
#include "dsp/filters/response_source.h"
#include "dsp/fourier/fft.h"
#include "dsp/fourier/granular_task.h"
#include "dsp/wave/graph.h"

class SpectralAnalyzer;

// The analyzer's default limits, log2 of 20 Hz and of 20 kHz.
inline constexpr float kSpectralLowLimitLog2Hz = 4.321928f;
inline constexpr float kSpectralHighLimitLog2Hz = 14.287712f;

// The spectral FFT size for a linear-phase kernel delay: the delay, or the
// power of two below it, capped at r x 2048 (r the rate factor); 0 when no
// spectral band is present or there is no linear-phase configuration.
int32_t spectralFftSizeFor(bool spectralBandPresent, bool linearPhaseExists, int32_t kernelDelay, int32_t rateFactor);

// Length of a linear-phase chain's front-end delays, so that the analysed
// frame meets the kernel when it is applied.
int32_t spectralFrontEndDelay(int32_t kernelDelay, int32_t fftSize, int32_t precedingLatency);

// One per processor: the plan and bin grid shared by every front end and analyzer.
class SpectralFftSetup {
public:
    explicit SpectralFftSetup(wave::Environment* env);
    ~SpectralFftSetup();
    SpectralFftSetup(const SpectralFftSetup&) = delete;
    SpectralFftSetup& operator=(const SpectralFftSetup&) = delete;

    // Allocates. True when the plan was replaced: front ends must resize.
    // Analyzers refresh their empty-bin masks after any call (the bin
    // frequencies follow the sample rate even at an unchanged size).
    bool setFftSize(int32_t n);
    // log2 of each bin's frequency (at least 1 Hz), N entries.
    const float* logFrequencies();
    int32_t fftSize() const { return size; }
    // Highest usable FFT bin index of the grid.
    int32_t gridSteps() const { return bins.steps.get(); }

    wave::Environment* environment;
    std::unique_ptr<FFT<float>> plan;
    DiscreteFrequencyResponseSource::Mapping bins;
    AlignedBuffer<float> logCache;
    bool logValid = false;
    // The magnitude spectrum of the frame being analysed.
    AlignedBuffer<float> spectrum;
    int32_t size = 0;
    float gridRate = 0.0f;
};

// Frames of N samples overlapping by half, transformed in granules spread
// over the following hop.
class SpectralFrontEnd {
public:
    static constexpr int32_t kMaxAnalyzers = 24;

    SpectralFrontEnd(SpectralFftSetup* setup);
    ~SpectralFrontEnd();
    SpectralFrontEnd(const SpectralFrontEnd&) = delete;
    SpectralFrontEnd& operator=(const SpectralFrontEnd&) = delete;

    // After the set-up's size changed (allocates).
    void resize();
    // Framing, frame count and task progress back to the start.
    void restart();
    void process(int32_t n);
    // With holdFrames, process keeps its frame for this: the held frames of
    // front ends with the same analyzers are measured in one pass.
    static void analyzeHeld(SpectralFrontEnd* const* frontEnds, int32_t count);

    void clearAnalyzers() { analyzers.clear(); }
    void addAnalyzer(SpectralAnalyzer* a) {
        if (int32_t(analyzers.size()) < kMaxAnalyzers) analyzers.push_back(a);
    }

    std::vector<SpectralAnalyzer*> analyzers; // reserved for every band
    FFTCalculateTask<float>* task;            // owned by tasks
    int32_t currentJob = 0;
    std::unique_ptr<FFT<float>::Buffer> jobs[2];
    int32_t fillPosition = 0;
    AlignedBuffer<float> history;
    AlignedBuffer<float> zeros;
    wave::Producer* input = nullptr;
    int32_t framesSeen = 0;
    GranularTaskList tasks;
    SpectralFftSetup* setup;
    // Frames analysed since construction (diagnostics and tests).
    int64_t framesAnalysed = 0;
    // With holdFrames a finished frame waits in heldFrame for analyzeHeld
    // (an earlier one of the same call is measured at once).
    bool holdFrames = false;
    bool frameHeld = false;
    AlignedBuffer<float> heldFrame;

private:
    void analyze(const float* magnitudes);
};

class SpectralAnalyzer : public wave::Component, public PropertyOwner {
public:
    static constexpr int32_t kMaxBins = 128;

    SpectralAnalyzer(wave::Environment* env, SpectralFftSetup* setup);
    ~SpectralAnalyzer();
    SpectralAnalyzer(const SpectralAnalyzer&) = delete;
    SpectralAnalyzer& operator=(const SpectralAnalyzer&) = delete;

    void propertyChanged(AbstractProperty* property) override;
    void reset();
    void setBins(float lo, float hi, int32_t count);
    void analyzeFrame(const float* magnitudes);
    // analyzeFrame in two halves, so that analyzers whose bins match share one
    // pass over a frame: per bin, the largest weighted magnitude of the frame
    // (-inf where none counts; false without an FFT set-up), and taking such
    // maxima into the peaks (null: none, the peaks only restart when asked).
    bool measureFrame(const float* magnitudes, float* maxima);
    // measureFrame of two frames, their maxima bit for bit as measured one by one.
    bool measureFrames(const float* magnitudes0, const float* magnitudes1, float* maxima0, float* maxima1);
    void takeFrame(const float* maxima);
    // measureFrame gives both the same maxima of any frame.
    bool measuresLike(const SpectralAnalyzer& other) const;
    void update();
    void updateBinWeights();
    void updateTimeConstants();
    // P and Q hold the power responses (static, full-range dynamic) of grid
    // points first .. first + n - 1, P[0] being point `first`.
    void applyToResponse(int32_t first, float* P, const float* Q, int32_t n) {
        applyToResponse(first, P, Q, P, n, false);
    }
    // The same values, read from P and stored into out (which may be P); with
    // multiply, each is multiplied into out instead.
    void applyToResponse(int32_t first, const float* P, const float* Q, float* out, int32_t n, bool multiply);
    // After update(): true when applyToResponse over points first ..
    // first + n - 1 of a grid of `points` keeps the static value (as (1 x 1)
    // x P) at every point outside [readFrom(), readTo()), the hull of the
    // points that read a bin (empty when readFrom() == readTo()).
    bool keepsOutsideReadPoints(int32_t first, int32_t n, int32_t points) const {
        return grid && amountsPending && pointRunCount >= 0 && first >= 0 && first + n <= pendingPoints &&
               pendingPoints == points && std::min(grid->size(), amounts.size) == points;
    }
    int32_t readFrom() const { return readPointsFrom; }
    int32_t readTo() const { return readPointsTo; }
    // Changes whenever the points that read a bin may have moved.
    uint64_t readPointsRevision() const { return runsRevision; }

    // The response grid the band is evaluated on (allocates when it grew).
    void bindGrid(DiscreteFrequencyResponseSource::Mapping* grid);
    // Room for a grid of n points, so that binding one later does not allocate.
    void reserveGrid(int32_t n);
    // Reads the log2 frequencies of every grid it binds from `table`
    // (fillGridLog2 of that grid, kept current by the caller) instead of
    // keeping a table of its own: the analyzers of one processor share it.
    void shareGridLog2(const AlignedBuffer<float>* table) { sharedLog2 = table; }
    // log2 of each frequency of the grid (at least 1 Hz), as analyzers read it.
    static void fillGridLog2(DiscreteFrequencyResponseSource::Mapping* grid, AlignedBuffer<float>& table);
    // The band's designs, in radians per sample; null detaches.
    void attachPrototypes(const AnalogFilterPrototypeBase* staticDesign,
                          const AnalogFilterPrototypeBase* dynamicDesign);
    // After the spectral FFT size changed: the bins without FFT data move,
    // and the room for the frame weights follows the size (allocates).
    void fftSizeChanged();
    // Weights and grid shares are recomputed at the next update.
    void markStale() { weightsStale = sharesStale = true; }

    // Per-bin attack and release of the current bins, seconds.
    float attackTime(int32_t bin) const { return attackTimes[bin]; }
    float releaseTime(int32_t bin) const { return releaseTimes[bin]; }
    float reductionAt(int32_t bin) const { return reductions[bin].load(std::memory_order_relaxed); }
    float amountAt(int32_t point) const;
    // A frame's maxima read kept bin weights (tests, diagnostics).
    bool keepsBinWeights() const { return rangesValid && rangeWeightsKept; }

    Property<float> attack;
    Property<float> range; // no notification
    Property<float> lowerLimit;
    Property<float> upperLimit;
    Property<bool> autoThreshold; // no notification
    Property<float> density;
    Property<float> release;
    Property<float> threshold; // no notification
    Property<float> tilt;
    bool restartPeaks = false;

    // Published for the display (relaxed: a frame may mix two updates).
    std::atomic<int64_t> lastPosition{0};
    std::atomic<float> currentLower{kSpectralLowLimitLog2Hz};
    std::atomic<float> binWidth{1.0f};
    std::atomic<float> frameLevel{-180.0f};
    std::atomic<float> publishedRange{0.0f};
    std::atomic<int32_t> binCount{0};
    std::atomic<float> reductions[kMaxBins];
    std::atomic<uint32_t> emptyBins[4];

private:
    void restartWarmUp();
    void rebuildMask();
    float binOf(float log2f) const;
    double prototypePowerDb(const AnalogFilterPrototypeBase* p, double hz) const;
    double shareAt(double hz) const;

    SpectralFftSetup* setup;
    float peaks[kMaxBins] = {};
    // The reductions as this thread keeps them (the only writer): the
    // atomics above publish them after each change.
    float held[kMaxBins] = {};
    float weights[kMaxBins] = {};
    float attackTimes[kMaxBins] = {};
    float releaseTimes[kMaxBins] = {};
    float scratch[kMaxBins] = {};
    float lower = kSpectralLowLimitLog2Hz, upper = kSpectralHighLimitLog2Hz, width = 1.0f;
    int32_t count = 0;
    bool weightsStale = true, logStale = true, sharesStale = true;
    // The grid points as runs that read one bin (-1: none), so that a frame's
    // amounts are a multiply per point; too many runs (a grid whose
    // frequencies do not rise) fall back to the point-by-point form.
    struct PointRun {
        int32_t end; // one past the run's last point
        int32_t bin;
    };
    static constexpr int32_t kMaxPointRuns = 2 * kMaxBins + 4;
    void buildPointRuns(int32_t points);
    PointRun pointRuns[kMaxPointRuns] = {};
    int32_t pointRunCount = -1; // -1: no runs (use the point-by-point form)
    int32_t runPoints = -1;     // points the runs cover; -1 when stale
    int32_t readPointsFrom = 0, readPointsTo = 0;
    uint64_t runsRevision = 0;
    // Per bin, the step of the reduction toward its target for a frame of
    // stepFrames samples at stepRate (NaN: jump to the target).
    // Two sets are kept: a kernel design's updates mostly alternate between
    // two lengths of elapsed time.
    void updateSteps(int64_t frames, double rate);
    void invalidateSteps() { stepSets[0].valid = stepSets[1].valid = false; }
    struct StepSet {
        float attack[kMaxBins] = {};
        float release[kMaxBins] = {};
        bool valid = false;
        int64_t frames = 0;
        double rate = 0.0;
    };
    StepSet stepSets[2];
    int32_t currentSteps = 0;
    // The ranges (and kept weights) of the current bins and FFT grid.
    void refreshRanges();
    // Per bin, the first and last FFT bin a frame's peak reads, for FFTs of
    // rangesSize points at rangesRate.
    int32_t frameRanges[kMaxBins][2] = {};
    // The weight of each FFT bin of those ranges, one range after the
    // other, kept with the ranges; false when they need more room than the
    // FFT size made (the weights are then worked out per frame).
    void keepRangeWeights(const float* lf);
    AlignedBuffer<float> rangeWeights;
    bool rangeWeightsKept = false;
    bool rangesValid = false;
    int32_t rangesSize = 0;
    float rangesRate = 0.0f;
    // Results of update's costlier functions, kept with their argument
    // (NaN: none yet).
    struct KeptValue {
        float in = std::numeric_limits<float>::quiet_NaN();
        float out = 0.0f;
    };
    KeptValue levelOf, thresholdOf, rangeOf;
    int64_t fallFrames = 0;
    double fallRate = 0.0;
    float fallStep = 0.0f;
    float levelTracker = 0.0f;
    float warmUpTracker = 0.0f;
    int64_t warmUpCounter = 0;
    DiscreteFrequencyResponseSource::Mapping* grid = nullptr;
    AlignedBuffer<float> gridLog2, amounts, shares;
    // An update leaves the amounts of its first pendingPoints points due
    // (reduction x share, both kept until they are written) and they are
    // written as responses read them: a kernel's granule reads a few points
    // of the grid per update. settledFrom .. settledTo are written already.
    void settleAmounts(int32_t from, int32_t to);
    void settleAllAmounts() { settleAmounts(0, pendingPoints); }
    float amountDue(int32_t point) const;
    // The run that holds a point below runPoints.
    int32_t runAt(int32_t point) const;
    bool amountsPending = false;
    int32_t pendingPoints = 0;
    int32_t settledFrom = 0, settledTo = 0;
    const AlignedBuffer<float>* sharedLog2 = nullptr;
    const AlignedBuffer<float>& log2Table() const { return sharedLog2 ? *sharedLog2 : gridLog2; }
    const AnalogFilterPrototypeBase* staticPrototype = nullptr;
    const AnalogFilterPrototypeBase* dynamicPrototype = nullptr;
};

// ---- display-data stream: the equalizer's spectral block after the framework's base block

// One spectral band's record: index, display latency and its analyzer.
struct SpectralDisplayBand {
    int32_t bandIndex = 0;
    float latencyMs = 0.0f;
    const SpectralAnalyzer* analyzer = nullptr;
};

// Count (4 bytes) and, per band, 52 + 4 x bins bytes: at most this many.
inline constexpr int32_t kSpectralDisplayHeaderBytes = 4;
inline constexpr int32_t kSpectralDisplayRecordBytes = 52;
inline constexpr int32_t kMaxSpectralDisplayBytes =
    kSpectralDisplayHeaderBytes + 24 * (kSpectralDisplayRecordBytes + 4 * SpectralAnalyzer::kMaxBins);

// Display latency of a band d samples behind its analysis: 0 when d is 0.
float spectralDisplayLatencyMs(int32_t d, double sampleRate);

// Samples one chain of the series adds (kind 0 L/R minimum, 1 L/R linear,
// 2 M/S minimum, 3 M/S linear). usage: the four path-usage bytes; none: no
// band is Used; linearPathLatency: the linear-phase path latency.
int32_t spectralChainLatency(int32_t kind, bool naturalPhase, bool linearPhase, const uint8_t usage[4], bool none,
                             int32_t linearPathLatency);

// Writes the spectral block (little-endian, no padding) into buffer; returns
// the bytes written, or 0 when capacity is too small (nothing meaningful is
// left in the buffer then). Each analyzer's bin count is read once.
int32_t writeSpectralDisplayBlock(uint8_t* buffer, int32_t capacity, const SpectralDisplayBand* bands, int32_t count);
