// Natural Phase and Linear Phase paths: the two convolution configurations
// with their response grids, the responses a band chain supplies to its
// kernel, and the chain's convolver.
//
// Threading: everything here belongs to the thread that changes the graph
// (the audio thread once processing runs). PhaseConfigurations::rebuild and
// PhaseChainConvolver's constructor allocate (mode, resolution or rate
// changes), and rebuild takes the lock of the process's shared FFT plans;
// PhaseChainResponse::responses and the convolver's processing
// never do: their scratch is sized by rebuild.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/aligned_buffer.h"
#include "dsp/filters/dynamic_eq_filter.h"
#include "dsp/filters/response_source.h"
#include "dsp/fourier/convolution.h"

class SpectralAnalyzer;
class PhaseChainKernel;

// ---- sizes by processing resolution and sample rate

// Powers of two of 48 kHz: 1 up to 48 kHz, 2 at 88.2/96 kHz, 4 at 176.4/192 kHz...
int32_t linearPhaseRateFactor(double sampleRate);
// Kernel length r x (4096, 8192, 16384, 32768, 131072) by resolution 0..4.
int32_t linearPhaseKernelLength(int32_t resolution, double sampleRate);
// Smallest FFT size of the linear-phase chain: r x 1024.
int32_t linearPhaseFirstFftSize(double sampleRate);
// Where the kernel's centre sits behind the start of its largest level.
int32_t linearPhaseKernelDelay(int32_t resolution, double sampleRate);

// Milliseconds per second in times derived from a kernel delay (the linear
// crossfade, the display stream's latency): 1000 less one single-precision
// step, which the stored display latencies carry.
inline constexpr double kKernelDelayMsPerSecond = 999.99994;

inline constexpr int32_t kNaturalPhaseKernelLength = 512;
inline constexpr int32_t kNaturalPhaseFirstFftSize = 64;
// Window of the kernel design transform: Hamming.
inline constexpr int32_t kKernelDesignWindow = 2;
inline constexpr double kKernelDesignWindowParameter = 60.0;

// Whether a band takes part in the natural-phase correction: a brickwall
// High Cut or Low Cut has no analog counterpart to correct toward.
bool naturalPhaseCorrects(AnalogFilterPrototype::Shape shape, float slopeOrder);

// One convolution configuration: the partition chain (with its design FFT)
// every chain of this kind builds its convolver from.
struct ConvolutionConfiguration {
    enum Kind : int32_t { NaturalPhase = 0, LinearPhase = 1 };

    ConvolutionConfiguration(Kind kind, int32_t kernelLength, int32_t firstFftSize, double sampleRate);
    ~ConvolutionConfiguration();
    ConvolutionConfiguration(const ConvolutionConfiguration&) = delete;
    ConvolutionConfiguration& operator=(const ConvolutionConfiguration&) = delete;

    // Response grid points: kernel length / 2 + 1.
    int32_t gridPoints() const { return kernelLength / 2 + 1; }
    // Delay of an impulse through a chain with a neutral kernel: the
    // partition's own delay plus the kernel's centre.
    int32_t pathLatency() const { return partition->latency + kernelLength / 2; }

    Kind kind;
    int32_t kernelLength;
    int32_t firstFftSize;
    double sampleRate;
    std::unique_ptr<Convolver::Partition> partition;
};

// The processor's pair of configurations (natural, linear), their grids and
// the scratch that kernel evaluation uses.
class PhaseConfigurations {
public:
    PhaseConfigurations();
    ~PhaseConfigurations();
    PhaseConfigurations(const PhaseConfigurations&) = delete;
    PhaseConfigurations& operator=(const PhaseConfigurations&) = delete;

    // natural: Processing Mode is Natural Phase; linear: Linear Phase or a
    // spectral band needs the linear path. Replaces both configurations,
    // re-grids and resizes the scratch. The replaced configurations stay
    // alive until releaseRetired, because the chains' convolvers still point
    // into them until every channel has re-planned. keepEqual keeps a
    // configuration that equals the wanted one, so the convolvers built on it
    // stay: only for convolvers that have not played, which are then the same
    // as fresh ones.
    void rebuild(bool natural, bool linear, int32_t resolution, double sampleRate, bool keepEqual = false);
    // After every chain has rebuilt its convolver.
    void releaseRetired();

    ConvolutionConfiguration* configuration(int32_t kind) const { return current[kind].get(); }
    bool hasLinearPhase() const { return current[1] != nullptr; }
    // The linear kernel delay while the linear configuration exists, else 0.
    int32_t kernelDelay() const { return hasLinearPhase() ? linearKernelDelay : 0; }

    // Grid 0 (natural phase) and grid 1 (linear phase): linear, 0 Hz to half
    // the sample rate, kernel length / 2 steps. They live as long as this
    // object: responses keep pointers to them.
    DiscreteFrequencyResponseSource::Mapping grids[2];
    // The grids in radians per sample; empty without the configuration.
    AlignedBuffer<float> radians[2];
    // Kernel evaluation scratch: product and dynamic sized to the larger grid
    // (dynamic only at resolutions that serve spectral bands, its only
    // readers), spectrum to the larger kernel length.
    AlignedBuffer<float> productScratch;
    AlignedBuffer<float> dynamicScratch;
    AlignedBuffer<float> spectrumScratch;
    double sampleRate = 0.0;
    int32_t resolution = 1;
    int32_t linearKernelDelay = 0;

private:
    std::unique_ptr<ConvolutionConfiguration> current[2];
    std::unique_ptr<ConvolutionConfiguration> retired[2];
};

// A band's part in a linear-phase chain, implemented by the processor's band.
class LinearPhaseBandTerm {
public:
    // Before a kernel recomputation starts reading a dynamic band: redesign
    // from the dynamic gain at samplePosition (the Environment's clock).
    virtual void refreshForKernel(int64_t samplePosition) = 0;

protected:
    ~LinearPhaseBandTerm() = default;
};

// What a band chain hands its kernel: in minimum-phase chains the ratio of
// analog to biquad responses (the natural-phase correction), in
// linear-phase chains the zero-phase product of the band magnitudes.
class PhaseChainResponse : public DiscreteFrequencyResponseSource {
public:
    static constexpr int32_t kMaxTerms = 24;

    struct Term {
        // Power response of the band's static design on grid 1.
        DiscreteFrequencyResponseSource* staticMagnitude = nullptr;
        // Spectral bands: the full-range dynamic design, and the analyzer that
        // moves the static values toward it. Both null otherwise.
        DiscreteFrequencyResponseSource* dynamicMagnitude = nullptr;
        SpectralAnalyzer* analyzer = nullptr;
        // Dynamic bands: refreshed when a recomputation starts; else null.
        LinearPhaseBandTerm* dynamicBand = nullptr;
    };

    // linear: a linear-phase chain (grid 1), else a minimum-phase one (grid 0).
    PhaseChainResponse(PhaseConfigurations* configurations, bool linear);

    // Minimum-phase chains: the bands' analog and biquad responses, in pairs.
    void clearCorrections();
    void addCorrection(DiscreteFrequencyResponseSource* analog, DiscreteFrequencyResponseSource* biquad);
    // Linear-phase chains: the bands acting on this channel, in chain order.
    void clearTerms() { termCount = 0; }
    void addTerm(const Term& term);
    int32_t terms() const { return termCount; }
    // Linear-phase chains: grows with the terms each point multiplies.
    int32_t evaluationUnits() const override;
    // Sample clock of the kernel's recomputation (dynamic bands read it).
    void setClock(const wave::Environment* env) { environment = env; }

    void responseAt(ComplexF* out, int32_t index) override { responses(index, out, 1); }
    void responses(int32_t first, ComplexF* out, int32_t n) override;
    float powerAt(int32_t index) override;
    void powers(int32_t first, float* out, int32_t n) override;

    // Minimum-phase chains of a channel pair: the first channel's chain keeps
    // what it evaluates, the second's reads it back for every call that the
    // first made with the same corrections (the same band responses, with
    // the same values) and the same running phase, instead of evaluating
    // the products again. Both kernels see the same values either way.
    void keepEvaluations(bool on) {
        keepWanted = on;
        keeping = on && evaluations != nullptr;
    }
    // Minimum-phase chains: the room for what they keep, made with their
    // first convolver (chains of other modes never read it). Allocates.
    void reserveEvaluations();
    // Linear-phase chains: room for the kept product over a grid of `points`,
    // made with each convolver (an allocation; empty until a design fills it).
    void reserveLeadingProduct(int32_t points);
    // Points a design took from the kept product (tests, diagnostics).
    uint64_t pointsFromLeadingProduct = 0;
    // Points a design started from the kept quiet product (tests, diagnostics).
    uint64_t pointsFromQuietProduct = 0;
    // False: every design multiplies every term at every point (tests).
    bool reuseQuietProduct = true;
    // Points this chain evaluated from its kernel leader's kept product
    // (tests, diagnostics).
    uint64_t pointsFromLeadersProduct = 0;
    void readEvaluationsOf(PhaseChainResponse* first) { evaluationSource = first; }
    // Minimum-phase chains: the chain whose kernel versions this one's may
    // take over (the one it reads evaluations of), else null.
    PhaseChainResponse* mirrorRoot();
    // The chain it reads evaluations of kept these values at [first, first + n)
    // from its last calls there, bit for bit.
    bool sameAsReadBackSource(int32_t first, const ComplexF* values, int32_t n) const;
    // Minimum-phase chains: the same corrections (the same band responses).
    bool sameCorrectionsAs(const PhaseChainResponse& other) const {
        return !linear && !other.linear && target.targets == other.target.targets &&
               target.realisations == other.target.realisations;
    }
    // Linear-phase chains: an earlier channel's chain whose kernel versions
    // this chain's kernel takes over while both hold the same static or
    // spectral bands (null: every version is this chain's own). A leader that follows
    // another passes on its own leader's versions: every follower plays the
    // versions of the chain at the end of the line.
    void followKernelsOf(PhaseChainResponse* first) { kernelLeader = first; }
    PhaseChainResponse* kernelRoot();
    // The same bands, all static, in the same order.
    bool sameStaticTermsAs(const PhaseChainResponse& other) const;
    // The same bands in the same order, static or spectral (the same
    // analyzers, which every channel's designs read alike within a slice),
    // none of them plainly dynamic.
    bool sameSpectralTermsAs(const PhaseChainResponse& other) const;
    // Points read back from the first channel's chain (tests, diagnostics).
    uint64_t pointsReadBack = 0;

    PhaseConfigurations* configurations;
    bool linear;
    NaturalPhaseFrequencyResponseSource target;
    Term termList[kMaxTerms];
    int32_t termCount = 0;
    const wave::Environment* environment = nullptr;
    PhaseChainResponse* kernelLeader = nullptr;
    // The kernel that reads this response, while it exists.
    PhaseChainKernel* kernel = nullptr;

private:
    // One call's results, by the index it started at: valid while no later
    // call wrote into its range.
    struct Evaluations {
        explicit Evaluations(int32_t points);
        std::vector<ComplexF> values;
        std::vector<uint64_t> writtenBy, call;
        std::vector<int32_t> length;
        std::vector<uint64_t> revisions;
        std::vector<std::complex<double>> phaseIn, phaseOut;
        uint64_t calls = 0;
    };

    // Linear-phase chains: the per-point product of the leading terms that
    // stayed unchanged from one design to the next (the bands before an
    // automated one), kept over the whole grid so that the next designs
    // multiply only from the first changed term on. Points [0, filled) hold
    // the product of terms [0, terms), in the order a full evaluation forms
    // it, while those terms keep the sources and revisions noted here.
    struct LeadingProduct {
        // Left uninitialised: the pages cost memory only once a design under
        // automation writes them.
        std::unique_ptr<float[]> values;
        int32_t capacity = 0;
        const DiscreteFrequencyResponseSource* sources[kMaxTerms] = {};
        uint64_t revisions[kMaxTerms] = {};
        int32_t terms = 0;
        int32_t filled = 0;
        // This design reads the values (true) or writes them (false).
        bool reading = false;
    };

    // Linear-phase chains: per point, the product of the leading spectral
    // terms whose analyzers read no bin there, as a full evaluation forms it
    // ((1 x 1) x P each). Term t's analyzer and those before it read bins
    // only inside the nested hull [from[t], to[t]); a point outside
    // [from[t - 1], to[t - 1]) but inside the next hull (the whole grid after
    // the last such term) holds the product of terms [0, t). A design that
    // starts there multiplies term t only inside its hull.
    struct QuietProduct {
        std::unique_ptr<float[]> values;
        int32_t capacity = 0;
        const DiscreteFrequencyResponseSource* sources[kMaxTerms] = {};
        uint64_t revisions[kMaxTerms] = {};
        const SpectralAnalyzer* analyzers[kMaxTerms] = {};
        uint64_t readRevisions[kMaxTerms] = {};
        int32_t terms = 0;
        int32_t filled = 0;
        // The hulls of the call being evaluated.
        int32_t from[kMaxTerms] = {}, to[kMaxTerms] = {};
    };

    void linearResponses(int32_t first, ComplexF* out, int32_t n);
    // The leading spectral terms the quiet product may cover for points
    // [at, at + n) of a grid of `points` (their hulls noted), updating their analyzers.
    int32_t quietTerms(int32_t at, int32_t n, int32_t points);
    // The quiet product holds terms [0, count) as they are now.
    bool quietTermsKept(int32_t count) const;
    // At the first point of a design: which leading terms are unchanged since
    // the design before, and whether this one reads or writes the kept product.
    void beginLinearDesign();
    // Terms [0, count) still have the sources and revisions `kept` was kept for.
    bool leadingTermsKept(const LeadingProduct& kept, int32_t count) const;
    // The kernel leader's kept product where it holds points [at, at + n) of
    // this chain's leading terms as they are now, else null.
    const LeadingProduct* leadersProduct(int32_t at, int32_t n);
    // A term whose values have a revision and no dynamic part.
    static bool steadyTerm(const Term& term) {
        return term.staticMagnitude && term.staticMagnitude->valuesRevision != 0 && !term.dynamicMagnitude &&
               !term.analyzer && !term.dynamicBand;
    }
    // Sum of the correction sources' revisions; 0 when one is untracked.
    uint64_t correctionRevisions() const;
    bool readBack(int32_t first, ComplexF* out, int32_t n);
    void keep(int32_t first, const ComplexF* out, int32_t n, std::complex<double> phaseIn, uint64_t revisions);

    LeadingProduct leading;
    QuietProduct quiet;
    // The terms' sources and revisions when the last design started.
    const DiscreteFrequencyResponseSource* seenSources[kMaxTerms] = {};
    uint64_t seenRevisions[kMaxTerms] = {};
    int32_t seenTerms = 0;
    std::unique_ptr<Evaluations> evaluations;
    bool keepWanted = false;
    bool keeping = false;
    PhaseChainResponse* evaluationSource = nullptr;
};

// The kernel of a chain; while continuous, a new recomputation starts as
// soon as the previous one is published, so that dynamic gains follow.
class PhaseChainKernel : public FrequencyResponseKernel<double> {
public:
    PhaseChainKernel(wave::Environment* env, ConvolutionConfiguration* c)
        : FrequencyResponseKernel<double>(env, c->partition.get()) {}
    void tick(int32_t n) override;
    Convolver::Kernel<double>* mirrorSource() override;
    Convolver::Kernel<double>* mirrorPartner() override;
    // A minimum-phase chain's values follow the running phase of its earlier
    // evaluations, so its bins are evaluated (read back) and compared.
    bool evaluatesWhileMirroring() const override { return response && !response->linear; }
    bool partnerSampled(int32_t first, int32_t n, const ComplexF* values) const override {
        return response && response->sameAsReadBackSource(first, values, n);
    }

    bool continuous = false;
    PhaseChainResponse* response = nullptr;
};

// A chain's path processor: kernel and convolver on one configuration.
class PhaseChainConvolver {
public:
    PhaseChainConvolver(wave::Environment* env, ConvolutionConfiguration* configuration, PhaseChainResponse* response);
    ~PhaseChainConvolver();
    PhaseChainConvolver(const PhaseChainConvolver&) = delete;
    PhaseChainConvolver& operator=(const PhaseChainConvolver&) = delete;

    // The kernel is redesigned from the response, spread over the next blocks.
    void markForRecompute() { kernel->updateRequested = true; }
    void setContinuous(bool on) { kernel->continuous = on; }
    bool builtFor(const ConvolutionConfiguration* c) const { return configuration == c; }
    Convolver* producer() const { return convolver.get(); }

    ConvolutionConfiguration* configuration;
    std::unique_ptr<PhaseChainKernel> kernel;
    std::unique_ptr<Convolver> convolver;
};
