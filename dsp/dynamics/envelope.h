// Envelope followers and the sliding peak hold of the dynamics processors.
#pragma once
#include <cstdint>
#include <vector>

#include "base/property.h"
#include "dsp/dynamics/detector.h"
#include "dsp/wave/delay.h"
#include "dsp/wave/float_parameter.h"
#include "dsp/wave/graph.h"

// Attack/release follower. A time is how long the distance to a constant
// input takes to fall to one tenth.
class Capacitor : public wave::Filter {
public:
    enum ReleaseBehavior : int32_t { ReleaseTowardInput = 0, ReleaseTowardSteadyState = 1 };

    explicit Capacitor(wave::Environment* env);

    bool isSettled() const override;
    void reset() override { resetPending = true; }
    void filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t kind) override;

    FloatParameterBus attackTime;
    FloatParameterBus attackLevelFactor;
    Property<bool> rootRelease;
    Property<float> rootReleaseScale;
    FloatParameterBus releaseTime;
    Property<ReleaseBehavior> releaseBehavior;
    FloatParameterBus releaseLevelFactor;
    double attackCoefficient = 1.0;
    float attackKey = -1.0f;
    double state = 0.0;
    double releaseCoefficient = 1.0;
    float releaseKey = -1.0f;
    float stateAtReset = 0.0f;
    bool resetPending = true;
    SteadyStateSource* steadyStateSource = nullptr;
};

// Sliding-window peak magnitude: the largest |x| of the current sample and
// the hold time before it. A delay line supplies the window's oldest sample
// and a queue of falling local maxima the rest, so the work per sample is
// amortised constant.
class PeakHold : public wave::Filter {
public:
    struct Entry {
        int64_t position;
        float value;
    };

    // Buffers are sized here for the highest supported rate, so that a reset
    // at a new rate never allocates, unless sizeForRateInUse was called.
    static constexpr float kHighestRate = 768000.0f;

    PeakHold(wave::Environment* env, float maximumHoldMs);

    void reset() override;
    void filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t kind) override;

    int32_t queueCapacity() const { return capacity; }
    int32_t holdLimit() const { return maxHoldSamples; }
    // From now on the buffers hold the window of the rate in use only, and
    // are sized anew by the reset of every rate change: for owners whose
    // rate changes happen off the audio thread.
    void sizeForRateInUse();
    // Samples the delay line holds: the window of the rate in use.
    int32_t lineCapacity() const { return delayLine.maxDelay; }

    FloatParameterBus holdTime;
    wave::BasicBlock<float> magnitudes;
    wave::BasicBlock<float> delayed;
    wave::Delay delayLine;
    std::vector<Entry> queue;
    int32_t head = 0;
    int32_t size = 0;
    int32_t capacity = 1;
    int32_t mask = 0;
    float previousMagnitude = 0.0f;
    bool falling = false;
    int64_t sampleCounter = 0;

private:
    void insertPeak(int64_t position, float value);
    float expire(int64_t now, int32_t g);
    int32_t windowLimitFor(float rate) const;

    float maximumHold;
    int32_t maxHoldSamples = 0;
    bool sizedToRate = false;
};

// The minimal attack/release follower: a plain record owned by its user.
class AttackReleaseSmoother {
public:
    explicit AttackReleaseSmoother(wave::Environment* env);

    // input and output may be the same array.
    void smooth(const float* input, float* output, float sampleRate, int32_t n);
    // Renders the times of the next n samples, as smooth does (so one or the
    // other per block). When neither time moves within the block, gives the
    // coefficients smooth would use on every sample: the caller may then run
    // step() itself, fused with other per-sample work.
    bool steadyCoefficients(float sampleRate, int32_t n, double& attack, double& release);
    // smooth over the times steadyCoefficients rendered.
    void smoothRendered(const float* input, float* output, float sampleRate, int32_t n);
    // One sample of the law with the block's coefficients.
    static double step(double s, double x, double attack, double release) {
        return s + (x > s ? attack : release) * (x - s);
    }

    // Read through renderSpan only: the smoother works the times out itself.
    FloatParameter attackTime;
    FloatParameter releaseTime;
    double state = 0.0;

private:
    FloatParameter::Span attackSpan, releaseSpan; // the times of the last render
    void coefficientsFor(float attack, float release, float sampleRate, double& ka, double& kr);

    float attackKey = -1.0f, releaseKey = -1.0f;
    double attackCoefficient = 1.0, releaseCoefficient = 1.0;
};

// One-pole coefficient for a time of m samples (to one tenth of the distance).
double envelopeCoefficient(float samples);
