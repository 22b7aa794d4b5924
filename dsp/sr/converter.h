// Power-of-two sample-rate converters for oversampled nonlinear stages: a
// style holds the shared design (factor, filters, latency); each converter
// made by a style filters one signal. Everything a converter needs at any
// factor up to maxFactor is allocated when it is built, so resets and factor
// changes on the audio thread never allocate.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/property.h"
#include "dsp/wave/delay.h"
#include "dsp/wave/graph.h"

namespace sr {

class ConverterBase {
public:
    virtual ~ConverterBase() = default;
    // n counts base-rate samples: an interpolator reads n and writes factor x n,
    // a decimator reads factor x n and writes n. False (nothing done) for a
    // factor of 1 or less.
    virtual bool process(const float* in, float* out, int32_t n) = 0;
    virtual void reset() = 0;
};

class ConverterStyleBase : public wave::Component {
public:
    explicit ConverterStyleBase(wave::Environment* env) : wave::Component(env) {}
    virtual ~ConverterStyleBase() = default;
    virtual std::unique_ptr<ConverterBase> createDecimator() = 0;
    virtual std::unique_ptr<ConverterBase> createInterpolator() = 0;
    // Delay in base-rate samples of interpolation by f followed by decimation by f.
    virtual int32_t latency(int32_t f) = 0;
    virtual int32_t maxFactor() const { return factorLimit; }
    virtual int32_t factor() { return factorValue; }
    virtual void setFactor(int32_t f) { factorValue = std::min(f, factorLimit); }
    // The largest factor (a power of two from 2 to 32) that converters made
    // from now on have room for, and that setFactor goes up to. An owner that
    // keeps one factor lowers it to that factor before making converters, so
    // that none carries buffers for factors it will never run.
    void limitFactor(int32_t f) {
        factorLimit = f;
        if (factorValue > f) factorValue = f;
    }

    int32_t factorValue = 2;
    int32_t factorLimit = 32;
};

// Linear-phase Kaiser half-band stages; the delay is a whole number of
// base-rate samples.
class ConverterStyle : public ConverterStyleBase, public PropertyOwner {
public:
    struct Design {
        const float* taps;
        int32_t tapCount;
    };
    // The four designs: full half-bands (wide: transition 0.5, narrow: up to
    // the edge) and the odd taps of each, the interpolators' branches.
    enum DesignKind : int32_t { kFullWide = 0, kFullNarrow = 1, kOddOfNarrow = 2, kOddOfWide = 3 };

    explicit ConverterStyle(wave::Environment* env);

    std::unique_ptr<ConverterBase> createDecimator() override;
    std::unique_ptr<ConverterBase> createInterpolator() override;
    int32_t latency(int32_t f) override;
    // Changing the effective factor resets the environment's active producers.
    void setFactor(int32_t f) override;
    void propertyChanged(AbstractProperty* property) override;

    void setDefaults();
    // Designs all four when needed (rate changed or never designed).
    Design getDesign(int32_t kind);
    // True while taps fetched at `generation` are still the current designs.
    bool designsCurrent(int32_t generation) const;
    int32_t generation() const { return designGeneration; }

    // Half-band tap count parameter k (N = 4k + 1) for attenuation A and
    // transition width x (fraction of the higher rate's Nyquist frequency).
    static int32_t halfBandK(double attenuation, double width);
    // Pad that makes a stage's delay whole base-rate samples (H = rate ratio).
    static int32_t pad(int32_t taps, int32_t ratio);

    Property<float> attenuation; // dB
    Property<float> edge;        // Hz

private:
    struct Taps {
        wave::BasicBlock<float> block;
        int32_t count = 0;
    };
    void reserveDesigns();
    void design();

    Taps designs[4];
    float designedRate = 0.0f;
    // Moves on whenever tap blocks are redesigned or reallocated.
    int32_t designGeneration = 0;
};

// A cascade of 2x FIR stages; kinds are the style's DesignKind values (the
// first stage's design and the later stages').
class FIRConverter : public ConverterBase {
public:
    struct Stage {
        Stage(wave::Environment* env, int32_t historyLength) : history(env, historyLength) {}
        SampleHistory history;
        int32_t ratio = 2;
        int32_t pad = 0;
        const float* taps = nullptr;
        int32_t tapCount = 0;
    };

    FIRConverter(ConverterStyle* style, int32_t firstKind, int32_t laterKind);
    ~FIRConverter() override;
    void reset() override;

    wave::Environment* environment;
    ConverterStyle* style;
    int32_t preparedBlockSize = 0;
    wave::BasicBlock<float> scratch;
    std::vector<std::unique_ptr<Stage>> stages;
    int32_t firstKind;
    int32_t laterKind;

protected:
    // Re-fetches the taps when the style's designs changed since the last reset.
    void followDesigns();

    int32_t activeStages = 0;
    int32_t tapsGeneration = -1;

private:
    void allocateStages();
    int32_t historyLengthFor(int32_t kind, int32_t ratio) const;
    // The style's stages, within those made for its largest factor.
    int32_t stagesInUse() const;
};

class Decimator : public FIRConverter {
public:
    explicit Decimator(ConverterStyle* s) : FIRConverter(s, ConverterStyle::kFullNarrow, ConverterStyle::kFullWide) {}
    bool process(const float* in, float* out, int32_t n) override;
};

class Interpolator : public FIRConverter {
public:
    explicit Interpolator(ConverterStyle* s)
        : FIRConverter(s, ConverterStyle::kOddOfNarrow, ConverterStyle::kOddOfWide) {}
    bool process(const float* in, float* out, int32_t n) override;
};

// Polyphase allpass (elliptic) half-band stages from fixed tables: low delay,
// not linear in phase.
class IIRConverterStyle : public ConverterStyleBase {
public:
    explicit IIRConverterStyle(wave::Environment* env);

    std::unique_ptr<ConverterBase> createDecimator() override;
    std::unique_ptr<ConverterBase> createInterpolator() override;
    int32_t latency(int32_t f) override;
    // The factor actually used: 2^stageCount.
    int32_t factor() override;

    // Redesigns when the requested factor or the sample rate changed.
    void designIfNeeded();
    // Stages a factor gets at a rate (the oversampled rate stays <= 1,536,001 Hz).
    static int32_t stagesFor(int32_t requested, float rate);

    std::vector<float> coefficients;
    int32_t stageCount = 0;
    int32_t designedFactor = -1;
    float designedRate = 0.0f;
    std::vector<int32_t> coefficientCounts;
};

class IIRConverter : public ConverterBase {
public:
    explicit IIRConverter(IIRConverterStyle* s);
    void reset() override;

    wave::Environment* environment;
    IIRConverterStyle* style;
    wave::BasicBlock<float> state; // x1, y1 per section
    wave::BasicBlock<float> work;
};

class IIRInterpolator : public IIRConverter {
public:
    explicit IIRInterpolator(IIRConverterStyle* s) : IIRConverter(s) {}
    bool process(const float* in, float* out, int32_t n) override;
};

class IIRDecimator : public IIRConverter {
public:
    explicit IIRDecimator(IIRConverterStyle* s);
    void reset() override;
    bool process(const float* in, float* out, int32_t n) override;

    wave::BasicBlock<float> work2;
    float oddDelay[6] = {0, 0, 0, 0, 0, 0};
};

} // namespace sr
