// The equalizer's audio side: one graph per channel of the layout, the 24
// bands' shared dynamics, solo and audition.
//
// Threading model
// - Host main thread: construction and destruction. The constructor runs the
//   framework's second stage (initialize), builds every node and applies every
//   parameter once inside a change bracket.
// - Setting thread: parameterChanging (through updateLatencyForParameter)
//   only reads parameter values and stores the latency.
// - Audio thread: parameterApplied, renderBlock, reset, and sampleRateChanged
//   when the rate is set from a block. They change the graph without locks.
//   Steady state allocates nothing. Delay lines are sized for the largest
//   latency the current rate, Processing Mode, Processing Resolution and
//   spectral flag allow: at construction, on a rate change and on a rebuild
//   (mode, resolution or spectral flag change), which are with a
//   converter-style switch the only allocating steps. Any other latency
//   change reuses those lines. The phase paths' convolvers are built with
//   their configurations (rebuildLinearPhase), so that re-plans reuse them;
//   only the mid/side chains of an unpaired channel build theirs in a plan.
//   Kernel designs and spectral transforms run in granules inside the pulls.
// - Builder thread (once hosted): a rebuild asked for by an event inside a
//   block runs there while the blocks play the input delayed by the old
//   latency (tarn_rebuild.h); unhosted, and outside blocks, it stays in place.
// - Editor thread: writeDisplayData, inside the adapter lock; it reads the
//   analyzers' published atomics and the display copies of rate and delay.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/dynamics/band_compander.h"
#include "dsp/dynamics/safety_limiter.h"
#include "dsp/filters/dynamic_eq_filter.h"
#include "dsp/filters/eq_filter.h"
#include "dsp/fourier/level_meter.h"
#include "dsp/fourier/real_time_audio_buffer.h"
#include "dsp/sr/converter.h"
#include "dsp/wave/delay.h"
#include "dsp/wave/mixing.h"
#include "engine/tarn_auto_gain.h"
#include "engine/tarn_parameters.h"
#include "engine/tarn_phase.h"
#include "engine/tarn_rebuild.h"
#include "engine/tarn_bin_dynamics.h"
#include "framework/plugin_processor.h"

// Publishes the Environment's zero block: a connected input that carries nothing.
class SilenceProducer : public wave::Producer {
public:
    explicit SilenceProducer(wave::Environment* env) : wave::Producer(env, kNoOwnBlock) {}
    void produce(wave::BasicBlock<float>*, int32_t, int32_t) override { handOn(environment->zeroBlock); }
};

class TarnProcessor : public GenericPluginProcessor, public TarnParameters {
public:
    // One channel's graph (engine/tarn_channel.h).
    class TarnChannel;

    // Audio-side state of one band shared by all channels: its dynamics.
    class Band : public LinearPhaseBandTerm {
    public:
        Band(TarnProcessor* processor, EQParameterSet* set);
        ~Band();
        Band(const Band&) = delete;
        Band& operator=(const Band&) = delete;

        // dynamicsActive / spectralActive changed (or the gain scale).
        void flagsChanged();
        void setFlags(bool dynamics, bool spectral);
        void updateLatencyAlignment();
        void setAlignmentDelay(int32_t k, int32_t n);
        void setGainMeterRange(bool expansion);
        // Sizes the three delays for latencies up to n samples; n 0 frees them.
        void reserveDelays(int32_t n);
        // Redesigns the prototypes, the phase-path responses and (while
        // Auto Gain is on) the auto-gain response when dirty. In a
        // linear-phase dynamic band, sampleIndex >= 0 adds the compander's
        // gain at that sample of the current block (-1: none).
        void updateCoefficients(int32_t sampleIndex);
        // The phase-path responses the mode and spectral flag need, on the
        // current grids, and the spares a spectral switch before the next
        // rebuild needs (allocates: rebuilds only).
        void recreateResponses();
        // After a spectral switch: the responses of the new state, taken from
        // the spares (allocation-free).
        void switchResponses();
        void refreshForKernel(int64_t samplePosition) override;

        bool autoThreshold = false;
        bool dynamicsActive = false;
        bool spectralActive = false;
        bool coefficientsDirty = true;
        float gainScale = 1.0f;
        // Detection range of the last tuning, in Hz.
        float detectLow = 0.0f, detectHigh = 0.0f;
        std::unique_ptr<BandCompander> compander;
        std::unique_ptr<wave::DelayFilter> alignmentDelays[3];
        bool delayInUse[3] = {};
        std::unique_ptr<FloatParameterSource> staticGainSource;
        std::unique_ptr<Mixer> gainMixer;         // dB: 0 static gain, 1 compander
        std::unique_ptr<GainFactors> gainFactors; // gainMixer's, shared by the channels
        std::unique_ptr<LevelMeter> gainMeter;
        std::unique_ptr<LevelMeter> detectorMeter;
        std::unique_ptr<Mixer> sideChainMixer; // per-sample maximum over channels
        AnalogFilterDesign staticPrototype;
        AnalogFilterDesign dynamicPrototype; // Gain + Dynamic Range (spectral bands)
        float autoGainResponse[kAutoGainPoints] = {};
        float analyzerTilt = 0.0f; // 3 with Spectral Tilt on
        // Natural Phase (grid 0) and linear-phase (grid 1) responses.
        std::unique_ptr<EQAnalogResponse> analogResponse;
        std::unique_ptr<EQBiquadResponse> biquadResponse;
        std::unique_ptr<EQMagnitudeResponse> staticMagnitude;
        std::unique_ptr<EQMagnitudeResponse> dynamicMagnitude;
        // Made with the rebuild for the other side of a spectral switch,
        // which keeps the latency and so may not allocate.
        struct Responses {
            std::unique_ptr<EQAnalogResponse> analog;
            std::unique_ptr<EQBiquadResponse> biquad;
            std::unique_ptr<EQMagnitudeResponse> staticMagnitude;
            std::unique_ptr<EQMagnitudeResponse> dynamicMagnitude;
        } spareResponses;
        std::unique_ptr<SpectralAnalyzer> analyzer;
        // The compander's block of this tick (linear-phase dynamic bands).
        const float* dynamicGainSamples = nullptr;
        EQParameterSet* parameters;
        TarnProcessor* processor;
        int32_t index;
    };

    explicit TarnProcessor(int32_t channelLayout);
    ~TarnProcessor() override;

    void reset() override;
    void initializeProcessWide() override;
    void parameterChanging(int32_t index, float value, int32_t flags) override;
    void parameterApplied(int32_t index) override;
    void renderBlock(const float** outputs, int32_t channelCount, int32_t sampleCount) override;
    void sampleRateChanged() override;
    void writeDisplayData(BinaryDataWriter& writer) override;
    void process(const float* const* inputs, int32_t inputCount, float* const* outputs, int32_t outputCount,
                 int32_t sampleCount, int32_t* flags) override;
    bool graphLent() const override { return rebuildAsked || lent; }
    // Once hosted, rebuilds asked for inside a block run on the builder thread.
    void hostAttached() override;
    void settleGraph() override { reclaimGraph(); }

    // The convolution configurations and grids for the mode, resolution,
    // rate and spectral flag; every band's responses and every channel's
    // convolvers and plan follow. Allocates.
    void rebuildLinearPhase();
    // Inside a block once hosted: records the rebuild for the builder thread
    // and returns true; the graph plays dry until it is taken back.
    bool deferRebuild(int32_t index);
    // Builder thread: the deferred change with the graph to itself.
    void runLentRebuild();
    // Audio thread, at a block start: false while the builder still works.
    bool takeGraphBack();
    // Not on the audio thread: waits for a rebuild in flight and takes the graph back.
    void reclaimGraph();
    void setChannelBuffers(const float* const* inputs, int32_t inputCount, int32_t sampleCount) override;
    // Writes the block's input into the dry lines up to sample upTo.
    void keepDryInput(int32_t upTo);
    void playDry(const float** outputs, int32_t count, int32_t n);
    void playLentBlock(const float* const* inputs, int32_t inputCount, float* const* outputs, int32_t outputCount,
                       int32_t sampleCount, int32_t* flags);
    // Whether band b is sent in the display stream.
    bool displaysSpectralBand(int32_t b) const;

    // Stores the latency when the index can change it.
    void updateLatencyForParameter(int32_t index);
    void dynamicsRangeForShape(int32_t band);
    // The largest latency any band, placement or Character setting can give
    // at the current rate, Processing Mode, Resolution and spectral flag.
    int32_t largestLatency() const;
    void reserveLatency();
    void buildFrequencyGrid();
    // Gathers the band responses and hands them to the auto-gain estimate.
    float autoGainEstimate();
    bool bandActive(int32_t band) const;
    bool gainShape(int32_t band) const;
    float thresholdDb(int32_t band) const;
    int32_t currentLatency() const;
    TarnChannel* channel(int32_t c) const { return tarnChannels[c]; }
    static void fillAutoGainWeights(float* table, int32_t size);

    PhaseConfigurations phaseConfigs;
    // Grid frequencies in radians per sample.
    float gridScale() const;
    // The linear-phase grid's frequencies (gridScale), read by every band's magnitude responses.
    AlignedBuffer<float> gridFrequencies;
    // The same for the natural-phase grid, read by every band's analog and biquad responses.
    AlignedBuffer<float> naturalGridFrequencies;
    // Its points on the unit circle, read by every band's biquad response.
    AlignedBuffer<double> naturalGridPoints;
    // log2 of the linear-phase grid's frequencies, read by every band's spectral analyzer.
    AlignedBuffer<float> gridLog2Frequencies;
    // What the display stream reads on the editor's thread.
    std::atomic<int32_t> displayKernelDelay{0};
    std::atomic<float> displayRate{44100.0f};
    std::unique_ptr<SpectralFftSetup> spectralSetup;
    // Analyzer taps, in order: input (latency-aligned), output, side chain.
    std::unique_ptr<RealTimeAudioBuffer> analyzerBuffer;
    std::array<uint8_t, 4> pathSignature{};
    float autoGainGrid[kAutoGainPoints] = {};    // radians per sample
    float autoGainScratch[kAutoGainPoints] = {}; // combined response
    int32_t reservedLatency = 0;                 // the delays hold at least this
    int32_t reservedBandLatency = 0;             // the bands' delays hold at least this (0: none)
    int32_t alignedLatency = 0;                  // the latency the delays were last sized for
    float pathRate = 0.0f;                       // the rate pathSignature and alignedLatency were taken at
    std::unique_ptr<Band> tarnBands[24];
    TarnChannel* tarnChannels[16] = {};
    int32_t channelCount = 0;
    float channelWeightSum = 0.0f;
    bool spectralPresent = false;
    bool dynamicsAllowedFlag = true;
    std::unique_ptr<SilenceProducer> silence;
    std::unique_ptr<Mixer> soloMixer;
    std::unique_ptr<SafetyLimiter> soloLimiter;
    std::unique_ptr<sr::IIRConverterStyle> iirStyle;
    std::unique_ptr<sr::ConverterStyle> firStyle;
    // A channel output held a non-finite sample: clear state once the input is finite.
    bool recoverPending = false;
    // Steady bands of a chain run in one cascade pass; tests switch it off to
    // compare with the band nodes run one by one.
    bool steadyBandRuns = true;
    // The channels' spectral frames of the same analyzers are measured in
    // one pass; tests switch it off to compare with one pass per frame.
    bool spectralFramesPaired = true;
    // The second channel of a pair reads back the natural-phase corrections
    // its partner evaluated; tests switch it off to compare.
    bool pairCorrectionsShared = true;
    // A channel plays the linear-phase kernels that the first channel with
    // the same static or spectral bands computed (a pair's second channel its partner's,
    // every channel of a layout one channel's when all hold the same bands);
    // tests switch it off to compare.
    bool pairKernelsShared = true;
    // Rebuilds off the audio thread (see tarn_rebuild.h). The lines hold
    // every channel's input for the dry path; the next ones are made by the
    // builder when the reserve outgrows them, the retired ones freed by it.
    std::unique_ptr<GraphRebuilder> rebuilder;
    std::unique_ptr<DryDelayLines> dryLines, nextDryLines, retiredDryLines;
    const float* const* hostInputs = nullptr;
    int32_t hostInputCount = 0;
    uint64_t blockClock = 0; // the environment's clock at the block's start
    int32_t dryWritten = 0;  // samples of the block in the dry lines
    int32_t deferredIndex = -1;
    int32_t lentLatency = 0;   // the graph's latency when it was lent
    bool rebuildAsked = false; // this block asked; the graph goes after it
    bool lent = false;         // the builder has the graph
    // The clock at the last rebuild. While it has not moved no block has
    // played the convolvers, and a rebuild to the same configurations keeps
    // them (activation, then the queued changes of a state load, would
    // otherwise build every kernel twice).
    uint64_t phaseChainsBuiltAt = UINT64_MAX;
    bool inProcess = false;

private:
    // What one applied change asks of the graph. The steps of
    // parameterApplied fill it in order; later steps read what earlier ones
    // found.
    struct AppliedChange {
        int32_t index;           // -1: every parameter
        bool rebuild = false;    // configurations, grids and plan from scratch
        bool replan = false;     // the channels' plans
        bool driveDirty = false; // the Character drive follows the boosts
        bool dynamicsChanged = false;
        bool soloScan = false, auditionScan = false;
        int32_t soloBand = -1, auditionBand = -1;
        // Bit b: index is one of band b's parameters (inBandSet); of band b's spectral tilt.
        uint32_t bandSets = 0, bandTilts = 0;

        bool touches(const AbstractPluginParameter& p) const { return index == -1 || index == p.index; }
        bool inSet(int32_t b) const { return ((bandSets >> b) & 1u) != 0; }
        bool inSetOrTilt(int32_t b) const { return (((bandSets | bandTilts) >> b) & 1u) != 0; }
        // Another band's setting leaves band b alone unless a scan or a
        // revisit of the dynamics flags already runs through the bands.
        bool leavesBand(int32_t b, bool scaleTouched) const {
            return !inSetOrTilt(b) && !rebuild && !dynamicsChanged && !soloScan && !auditionScan && !scaleTouched;
        }
    };
    static_assert(kBandCount <= 32, "one bit per band");

    // Band b's first and last parameter indices and its spectral tilt's, in
    // two cache lines: each change looks them up for every band.
    struct BandIndices {
        int32_t first[kBandCount];
        int32_t last[kBandCount];
        int32_t tilt[kBandCount];
    } bandIndices{};
    // Whether index is one of band b's 23 parameters (or every parameter).
    // Here, so that the per-band loop of each change inlines it.
    bool inBandSet(int32_t band, int32_t index) const {
        return index == -1 || (index >= bandIndices.first[band] && index <= bandIndices.last[band]);
    }
    bool dynamicsAllowed() const;
    // A mode or resolution change, or the spectral flag turning outside
    // Linear Phase, rebuilds the configurations; false when the rebuild,
    // and with it the whole change, is left to the builder thread.
    bool decideRebuild(AppliedChange& change);
    // The clippers' tables for Character and their converters for the mode.
    void applyCharacterStyle(AppliedChange& change);
    // Band i's values into the nodes that listen to them.
    void forwardBandSettings(int32_t band);
    void applyBandChange(int32_t band, AppliedChange& change);
    // The band's filters run in exactly the channels it acts on.
    void enableBandOnChannels(int32_t band);
    // dynamicsActive and spectralActive from the current values.
    void updateBandFlags(int32_t band, AppliedChange& change);
    void updateAutoThreshold(int32_t band, AppliedChange& change);
    void handOnSoloAndAudition(AppliedChange& change);
    // Rebuild, realign the latency delays, or re-plan: the most the change needs.
    void followPaths(const AppliedChange& change);
    void switchBandDynamics();
    // Redesigns the bands whose designs a phase path or Auto Gain reads;
    // returns whether the make-up gain needs a new estimate.
    bool recomputeBandDesigns(const AppliedChange& change);
    void applyAutoGainEstimate();
    void tuneChangedDynamics(const AppliedChange& change);
    // Saturation drive and emphasis shelves from the strongest boost.
    void updateCharacterDrive();
};
