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
    void updateSmootherTimes();
    // The three followers over y in place (one pass when their times are steady).
    void smoothAll(float* y, int32_t n);
    // The followers over the block's gain changes y (in place), from the
    // first one the block moves; true when all three were already settled at t.
    bool smoothChanges(float* y, int32_t n, bool runChain, float t);
};
