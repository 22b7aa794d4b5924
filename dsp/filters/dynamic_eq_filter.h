// The dynamic band (two EQ filters blended by a gain signal in dB) and the EQ
// response sources that put band designs on a response grid.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/aligned_buffer.h"
#include "base/property.h"
#include "dsp/filters/eq_filter.h"
#include "dsp/filters/response_source.h"

class DynamicEQFilter : public wave::Producer, public PropertyOwner {
public:
    // With a source, the sub-filters share the source's sub-filter schedules.
    explicit DynamicEQFilter(wave::Environment* env, DynamicEQFilter* source = nullptr);
    ~DynamicEQFilter() override;

    void updateGainRange();
    void produce(wave::BasicBlock<float>* block, int32_t n, int32_t kind) override;
    void propertyChanged(AbstractProperty* property) override;
    // Both sub-filters read the same input.
    void setInput(wave::Producer* input);
    // While blending steady gains with a control: the weight produce gives
    // every sample of the sub-filters' difference, written to this node's own
    // block (which then no longer holds an output); null otherwise. Pulls
    // what produce pulls besides the sub-filters. With `like`, a band whose
    // weights were formed earlier in this tick: its weights, where it reads
    // the same control with the same ends (the same values), not formed again.
    const float* steadyWeights(int32_t n, const DynamicEQFilter* like = nullptr);

    Property<EQFilter::CoefficientCalculation> coefficientCalculation;
    LimitedProperty<float> range;
    Property<bool> dynamic;
    Property<bool> enabled;
    Property<float> frequency;
    LimitedProperty<float> gain;
    LimitedProperty<float> gainScale;
    Property<float> q;
    Property<AnalogFilterPrototype::Shape> shape;
    Property<float> slope;
    std::unique_ptr<EQFilter> subFilters[2];
    wave::Producer* gainControl = nullptr;
    // gainControl's factors from a GainFactors node, when several bands
    // (the channels of one band) follow the same control; else computed here.
    wave::Producer* gainFactors = nullptr;
    bool blending = false;

private:
    // The control's gain factors: gainFactors' block, or computed into room.
    const float* controlFactors(float* room, int32_t n);

    // The sub-filters' gains as steadyWeights reads them.
    HeldControl heldGains[2];
    // What steadyWeights last gave, at which tick and from which ends.
    const float* weightsGiven = nullptr;
    uint32_t weightsTick = 0;
    float weightEnds[2] = {};
};

// The gain factors of a control signal in dB, as the dynamic band blends
// with them; one node serves every channel's band on the same control.
class GainFactors : public wave::Filter {
public:
    using wave::Filter::Filter;
    void filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t kind) override;
};

// The grid's frequencies times scale, at least the grid's size rounded up to
// four entries (the last frequency repeats); grows only.
void fillGridFrequencies(DiscreteFrequencyResponseSource::Mapping* mapping, AlignedBuffer<float>& table, float scale);
// e^-jw of every entry of a table that fillGridFrequencies filled, as (re, im) pairs.
void fillGridUnitPoints(const AlignedBuffer<float>& table, AlignedBuffer<double>& points);

// |H|^2 of an analog design on the grid, four frequencies at a time.
class EQMagnitudeResponse : public CachedDiscreteMagnitudeResponseSource {
public:
    // scale turns grid frequencies (Hz) into the unit the source expects.
    EQMagnitudeResponse(Mapping* mapping, AnalogFilterPrototypeBase* source, float scale = 1.0f);
    // Reads sharedTable, filled by fillGridFrequencies for this grid and scale
    // and kept by the caller while this response lives, instead of a table of its own.
    // A windowPoints above 0 (a multiple of 4) keeps at most that many
    // values, as a window over the newest ones the readers asked for.
    EQMagnitudeResponse(Mapping* mapping, AnalogFilterPrototypeBase* source, float scale,
                        const AlignedBuffer<float>* sharedTable, int32_t windowPoints = 0);
    float computePower(int32_t index) override;
    void computePowers(int32_t first, float* out, int32_t n) override;
    // Refills the frequency table and empties the cache (allocates when the grid grew).
    void invalidate();
    const AlignedBuffer<float>& table() const { return shared ? *shared : frequencies; }

    AlignedBuffer<float> frequencies;
    const AlignedBuffer<float>* shared = nullptr;
    AnalogFilterPrototypeBase* source;
    float scale;
    int32_t windowPoints = 0;
};

// Complex response of an analog design on the grid.
class EQAnalogResponse : public CachedDiscreteFrequencyResponseSource {
public:
    EQAnalogResponse(Mapping* mapping, float scale = 1.0f);
    // Reads sharedTable (fillGridFrequencies for this grid and scale, kept by
    // the caller while this response lives) instead of a table of its own.
    EQAnalogResponse(Mapping* mapping, float scale, const AlignedBuffer<float>* sharedTable);
    void computeResponse(ComplexF* out, int32_t index) override;
    void computeResponses(ComplexF* out, int32_t first, int32_t n) override;
    void invalidate();
    const AlignedBuffer<float>& table() const { return shared ? *shared : frequencies; }

    AlignedBuffer<float> frequencies;
    const AlignedBuffer<float>* shared = nullptr;
    AnalogFilterDesign prototype;
    float scale;
};

// Complex response of the digital biquads of a design; frequencies in radians per sample.
class EQBiquadResponse : public CachedDiscreteFrequencyResponseSource {
public:
    // scale turns grid frequencies (Hz) into radians per sample (2 pi / sample rate).
    EQBiquadResponse(Mapping* mapping, float scale);
    // Reads sharedTable, as EQAnalogResponse does.
    EQBiquadResponse(Mapping* mapping, float scale, const AlignedBuffer<float>* sharedTable);
    void computeResponse(ComplexF* out, int32_t index) override;
    void computeResponses(ComplexF* out, int32_t first, int32_t n) override;
    // Redesigns the set from the prototype and empties the cache.
    void invalidate();
    const AlignedBuffer<float>& table() const { return shared ? *shared : frequencies; }

    double set[EQFilter::kSetSize] = {};
    AlignedBuffer<float> frequencies;
    const AlignedBuffer<float>* shared = nullptr;
    // Optional: e^-jw of every entry of the shared table, as (re, im) pairs
    // (fillGridUnitPoints), so that a redesign takes no sine or cosine.
    const AlignedBuffer<double>* sharedPoints = nullptr;
    AnalogFilterDesign prototype;
    float scale;
    int32_t coefficientCalculation = EQFilter::AnalogMatched;
    bool coarse = true;
};

// Ratio of the analog responses of all bands to their digital responses,
// conditioned for natural-phase processing.
class NaturalPhaseFrequencyResponseSource : public DiscreteFrequencyResponseSource {
public:
    explicit NaturalPhaseFrequencyResponseSource(Mapping* grid = nullptr) : DiscreteFrequencyResponseSource(grid) {}
    void responseAt(ComplexF* out, int32_t index) override { responses(index, out, 1); }
    void responses(int32_t index, ComplexF* out, int32_t n) override;
    float powerAt(int32_t index) override;
    void powers(int32_t index, float* out, int32_t n) override;

    std::vector<DiscreteFrequencyResponseSource*> targets;
    std::vector<DiscreteFrequencyResponseSource*> realisations;
    std::complex<double> lastValue = {1.0, 0.0};

    // Indices whose band products are formed together.
    static constexpr int32_t kChunk = 64;
    // Pairs of target and realisation whose leading products can be kept.
    static constexpr int32_t kMaxKeptPairs = 32;

    // Room to keep the products of the leading pairs that did not change
    // since the last reading, on grids of up to `points` indices, so that a
    // change of one band multiplies only from that band on. Allocates.
    void reserveKeptProducts(int32_t points);

private:
    // The products of the targets and of the realisations at indices
    // [first, first + n), n <= kChunk.
    void products(int32_t first, int32_t n);
    // products() from pair `from` on with every band's values read in place
    // (false, with nothing multiplied, where one cannot be); keepProducts()
    // after the first keepAt pairs (-1: never).
    template <typename Keep>
    bool multiplyInPlace(int32_t first, int32_t n, int32_t from, int32_t keepAt, const Keep& keepProducts);
    void ratio(int32_t i, std::complex<double> previous, std::complex<double>& r, double& d);

    double numeratorRe[kChunk], numeratorIm[kChunk];
    double denominatorRe[kChunk], denominatorIm[kChunk];
    int32_t productFirst = 0;
    int32_t productCount = 0;
    int32_t productEnd = 0;

    // Which leading pairs the kept products cover, from the pairs' revisions.
    void followRevisions(int32_t first);
    // Numerator and denominator products (re, im) of the first keptPairs
    // pairs, valid below keptFilled.
    std::vector<double> kept[4];
    uint64_t seenRevisions[2 * kMaxKeptPairs] = {};
    int32_t seenPairs = 0;
    int32_t keptPairs = 0;
    int32_t keptFilled = 0;
};
