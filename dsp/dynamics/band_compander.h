// Gain computer of a dynamic EQ band: a linear level in, the band's gain
// change in dB out (its sign follows the sign of `range`).
#pragma once
#include <cstdint>

#include "base/property.h"
#include "dsp/dynamics/envelope.h"
#include "dsp/dynamics/safety_limiter.h"
#include "dsp/wave/float_parameter.h"
#include "dsp/wave/graph.h"

// Odd-symmetric piecewise-linear release curve through (0, 0), (0.1, 0.002),
// (0.25, 0.05), (0.5, 0.16), (0.7, 0.36), (0.9, 0.91), (1, 1); 1 above 1.
float segmentedLinearMap(float x);

class BandCompander : public wave::Filter, public PropertyOwner {
public:
    explicit BandCompander(wave::Environment* env);

    void propertyChanged(AbstractProperty* property) override;
    void reset() override;
    void filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t kind) override;
    // Produces the blocks of this tick of several companders (each pulls its
    // input and fills its own block, as a pull would): their per-sample
    // followers run side by side instead of one band after another.
    static void produceTogether(BandCompander* const* companders, int32_t count, int32_t n);

    Property<float> attack;
    LimitedProperty<float> highFrequency; // log2 Hz
    FloatParameterBus knee;               // dB
    LimitedProperty<float> lowFrequency;  // log2 Hz
    Property<bool> autoThreshold;
    Property<float> range; // dB; negative compresses
    FloatParameterBus ratio;
    Property<float> release;
    FloatParameterBus threshold; // dB
    AttackReleaseSmoother fastSmoother;
    AttackReleaseSmoother slowSmoother;
    AttackReleaseSmoother outputSmoother;
    NormalizerStub normalizer;
    int64_t expectedPosition = 0;

private:
    // A block in phases, so that the followers of several companders can
    // run in one pass: up to the level follower (true when its steady pass
    // is left to runBlocks, which then also divides by it), up to the gain
    // followers (the same), the end.
    bool beginBlock(const wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n);
    bool changesBlock(int32_t n);
    void endBlock(int32_t n);
    static void runBlocks(BandCompander* const* companders, wave::BasicBlock<float>* const* in,
                          wave::BasicBlock<float>* const* out, int32_t count, int32_t n);

    // What one block's phases hand on.
    struct Pass {
        const float* x = nullptr;
        float* y = nullptr;
        wave::BasicBlock<float>* out = nullptr;
        const wave::BasicBlock<float>* threshold = nullptr;
        const wave::BasicBlock<float>* ratio = nullptr;
        const wave::BasicBlock<float>* knee = nullptr;
        bool levelConstant = false;
        bool levelPassed = false;    // the level pass left the level over the envelope
        bool levelDone = false;      // the normalizer gave its output whole
        bool negated = false;        // the gain followers' pass gave the output its sign
        double coefficients[6] = {}; // attack and release of the pending follower(s)
        bool settled = false;
    } pass;

    // Pulls of threshold, ratio and knee.
    HeldControl heldControls[3];

    void updateSmootherTimes();
    // The three followers over y in place, one after another (their times move).
    void smoothAll(float* y, int32_t n);
};
