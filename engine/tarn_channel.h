// The processing graph of one channel of the layout: up to four band chains
// (left/right and mid/side, each minimum- and linear-phase), the Character
// path, automatic gain, the channel mixer (main, solo and audition inputs) and
// the output level and pan stage. Its plan (which bands run in which chain,
// which chains run and in which order) is rebuilt on the audio thread when the
// parameters that shape it change, and while released bands fade out.
//
// Threading: built on the host's main thread with its processor; from then on
// audio thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/dynamics/wave_shaper_nodes.h"
#include "dsp/filters/dynamic_eq_filter.h"
#include "dsp/filters/eq_filter.h"
#include "dsp/fourier/level_meter.h"
#include "dsp/wave/delay.h"
#include "dsp/wave/mixing.h"
#include "engine/tarn_phase.h"
#include "engine/tarn_processor.h"
#include "engine/tarn_bin_dynamics.h"

// Character path: the emphasis shelves sit at 200 Hz (Subtle) or about
// 250 Hz (Warm), the Warm low cut at 5 Hz; frequencies are log2 of Hz.
inline constexpr float kSubtleShelfLog2Hz = 7.643856f; // log2(200)
inline constexpr float kWarmShelfLog2Hz = 7.9657845f;  // about log2(250)
inline constexpr float kWarmLowCutLog2Hz = 2.321928f;  // log2(5)
// +30 dB as a gain factor: 10^(30 / 20).
inline constexpr float kPlusThirtyDbGain = 31.622776f;

class TarnProcessor::TarnChannel : public GenericPluginProcessor::Channel {
public:
    class BandChain;

    // The output of a chain with bands. Runs of bands whose coefficients
    // are steady go through one cascade pass (both channels of a pair at
    // once) instead of one node per band; the others run as their own
    // nodes. Results are those of the band nodes, sample for sample.
    class ChainRunner : public wave::Producer {
    public:
        static constexpr int32_t kMaxRunSections = 32;
        explicit ChainRunner(BandChain* chain);
        void produce(wave::BasicBlock<float>* block, int32_t n, int32_t kind) override;

        BandChain* chain;
        uint32_t steadyRunCount = 0;       // runs made in one pass (for tests and diagnostics)
        uint32_t blendingPassCount = 0;    // blending bands' sub-filters run in one pass (likewise)
        uint32_t changingBandCount = 0;    // bands with changing sets run inside a pass (likewise)
        uint32_t blendingRunBandCount = 0; // blending bands run by runBlendingRun (likewise)
        alignas(32) double coefficients[kMaxRunSections * 5] = {};
        alignas(32) double states[2][kMaxRunSections * 4] = {};

        // Per band and sub-filter: what the last full check of its design saw
        // (filter null: nothing held), so that the check need not pull its
        // controls again while none of them can have changed.
        struct HeldDesign {
            const EQFilter* filter = nullptr;
            const wave::Producer* sources[3] = {}; // frequency, Q, gain
            uint64_t revision = 0;
            float frequency = 0.0f, q = 0.0f, gain = 0.0f;
            bool gainShape = false;
            // The controls their sources follow, when they could be listed.
            bool controlsListed = false;
            wave::HeldControls controls;
        };
        HeldDesign heldDesigns[TarnProcessor::kBandCount][2];

    private:
        // The band's first sub-filter in this channel when it may join a run.
        EQFilter* steadyFilter(int32_t band, BandChain* pairChain, int32_t n);
        // A linked pair's band whose sets change during the call while its
        // node would make one plain pass over them (fully wet, no ramp, reset
        // or crossfade): its schedule is filled here, to be run in a pass.
        // Null when the node must run; if the schedule was filled by then,
        // the node runs it without filling it again.
        EQFilter* changingFilter(int32_t band, BandChain* pairChain, int32_t n) const;
        // `changing` (or null): the filters whose schedules the pass runs.
        void runSteady(EQFilter* const* filters, EQFilter* const* partners, const bool* changing, int32_t count,
                       wave::BasicBlock<float>* a, wave::BasicBlock<float>* b, int32_t n);
        void runChangingPair(int32_t sections, const float* inA, const float* inB, float* outA, float* outB, int32_t n);
        // Within runSteady: the changing filter's schedule and its first section.
        const CoefficientSchedule* changingSchedule = nullptr;
        int32_t changingFirst = 0, changingSections = 0;
        // A blending band's two sub-filters (on both channels of a pair) in
        // one pass ahead of the band's node, when each is steady; in a pair,
        // also a single steady sub-filter. The node then only blends (and
        // runs what was left to it). False leaves everything to the node.
        bool runBlending(int32_t band, BandChain* pairChain, const wave::BasicBlock<float>* a,
                         const wave::BasicBlock<float>* b, int32_t n);
        // The blending bands of a linked pair from bands[first] on whose
        // sub-filters each are steady with one section or flat (passing their
        // input on), blended with steady gains: in one pass, up to the first
        // band that is not, their outputs handed on as their nodes' would be.
        // Gives how many bands ran (none: 0) and leaves a and b at the output.
        int32_t runBlendingRun(size_t first, BandChain* pairChain, wave::BasicBlock<float>*& a,
                               wave::BasicBlock<float>*& b, int32_t n);
    };

    class BandChain {
    public:
        BandChain(TarnChannel* channel, int32_t index);
        ~BandChain();
        bool isNeeded() const;
        bool linear() const { return chainIndex == 1 || chainIndex == 3; }
        // After the configurations were rebuilt: a convolver on the
        // configuration of this chain's kind, built ahead so that plan
        // changes never allocate (null without the configuration).
        void prepareConvolver();
        // In the plan: whether the chain runs its convolver, and the
        // front-end delays.
        void updateProcessor();
        void connectBands();
        void refreshDynamicFlag();
        void connectSideChains();

        bool keep = false;
        TarnChannel* channel;
        std::vector<int32_t> bands;
        wave::Producer* input = nullptr;
        wave::Producer* output = nullptr;
        std::unique_ptr<ChainRunner> runner;
        std::unique_ptr<PhaseChainResponse> response;
        std::unique_ptr<PhaseChainConvolver> convolver;
        bool convolving = false; // the convolver is in the signal road
        bool runsBands = false;  // the runner is in the signal road
        // Linear-phase chains: 0 analyses the internal detection signal, 1 the host side chain.
        std::unique_ptr<wave::DelayFilter> frontEndDelays[2];
        std::unique_ptr<SpectralFrontEnd> frontEnds[2];
        int32_t chainIndex;
        int32_t precedingLatency = 0;
        bool dynamicFlag = false;
    };

    // Ahead of the block: the side-chain filters of dynamic bands that their
    // band's mixer reads this tick, the steady ones up to eight to a pass (results
    // are the nodes'); the others are left to their nodes.
    static void runSideChains(TarnProcessor* processor, int32_t n);

    TarnChannel(TarnProcessor* processor, int32_t index);
    ~TarnChannel() override;

    bool bandActsOnChannel(int32_t band) const;
    void updatePlan();
    void updateMidSideAndDelay();
    void parameterApplied(int32_t index) override;
    // Sizes the three alignment delays for latencies up to n samples.
    void reserveDelays(int32_t n);
    // The ring alignment delay k shares (input, side chain), else null.
    wave::DelayRing* delayRing(int32_t k) const;
    // Every delay line keeps its own samples from now on (the bypass
    // stage's dry line of this channel too), and later ones too (tests
    // compare; allocates).
    void leaveDelayRings();
    // The alignment delay k while the processor has latency, else null.
    wave::DelayFilter* activeDelay(int32_t k) const { return delaying ? alignmentDelays[k].get() : nullptr; }
    MidSideConverter* midSideConverter(int32_t k) const;
    void setSoloBand(int32_t band);
    void updateSoloFilter();
    void updateSoloGain();
    // 0 first of a pair, 1 second, -1 single.
    int32_t side() const;

    TarnProcessor* processor;
    int32_t index;
    int32_t speaker;
    int32_t auditionBand = -1;
    // The latency delay and the linear chains' front-end delays of one input
    // read the same samples: one ring each for the input and the side chain
    // (declared before the lines, which leave them first). The bypass
    // stage's dry line of the channel reads the input's ring too.
    std::unique_ptr<wave::DelayRing> inputRing, sideChainRing;
    bool ringsShared = true;
    std::unique_ptr<BandChain> chains[4];
    std::unique_ptr<DynamicEQFilter> dynamicFilters[24];
    std::unique_ptr<EQFilter> emphasis, deEmphasis, warmLowCut;
    std::unique_ptr<Router> characterRouter;
    std::unique_ptr<FunctionTableClipper> clipper;
    std::unique_ptr<wave::DelayFilter> alignmentDelays[3]; // input, side chain, audition
    bool delaying = false;                                 // the delays are in the signal road
    bool replan = false;
    std::unique_ptr<LevelPanConverter> levelPan;
    std::unique_ptr<MidSideConverter> midSide[7];
    std::unique_ptr<MidSideConverter> delayedInputConverter;
    std::unique_ptr<NoiseFilter> noise;
    std::unique_ptr<LevelMeter> outputMeter;
    int32_t soloBand = -1;
    std::unique_ptr<EQFilter> soloPreFilter, soloFilter;
    std::unique_ptr<Mixer> channelMixer; // 0 main, 1 solo, 2 audition
    std::unique_ptr<EQFilter> sideChainFilters[24];
    // What runSideChains last saw of each side-chain filter's design.
    ChainRunner::HeldDesign heldSideChainDesigns[24];
    std::unique_ptr<VolumeFilter> outputVolume, autoGainVolume, soloVolume;
    float weight = 1.0f;
    uint32_t sideChainPassCount = 0; // the processor's side-chain passes, on its first channel (tests, diagnostics)
    TarnChannel* partner = nullptr;  // the pair's other channel
    int32_t pairSide = -1;
};
