// Output safety limiter (a gain signal for its own input) and the
// peak-normalizing pre-stage of the band compander.
#pragma once
#include <cstdint>
#include <memory>

#include "base/property.h"
#include "dsp/dynamics/detector.h"
#include "dsp/dynamics/envelope.h"
#include "dsp/wave/graph.h"

// Input -> detector (fraction to remove) -> peak hold -> capacitor; the
// output is 1 - capacitor, one gain factor per sample (1.0: no limiting).
class SafetyLimiter : public wave::Filter, public PropertyOwner {
public:
    explicit SafetyLimiter(wave::Environment* env);
    ~SafetyLimiter() override;

    void propertyChanged(AbstractProperty* property) override;
    void filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t kind) override;

    Property<float> attack;    // ms
    Property<float> hold;      // ms, at most 50
    Property<float> release;   // ms
    Property<float> threshold; // dB
    std::unique_ptr<Capacitor> capacitor;
    std::unique_ptr<Detector> detector;
    wave::InputForwarder forwarder;
    std::unique_ptr<PeakHold> peakHold;
};

// Divides a level by its own peak envelope (instant attack, 10 s release,
// floored at -40 dB), optionally in dB.
class NormalizerStub {
public:
    enum OutputType : int32_t { InputOverEnvelope = 0, InverseEnvelope = 1 };

    explicit NormalizerStub(wave::Environment* env);
    virtual ~NormalizerStub() = default;

    // input and output are distinct full blocks (vector code rounds n up to four).
    void process(const float* input, float* output, int32_t n, bool inputConstant);
    // process in two steps around the envelope, so that a caller can run
    // several envelopes side by side. begin leaves the magnitudes in output
    // and returns true when the envelope's times are steady over the block:
    // the caller then runs AttackReleaseSmoother::step over output in place
    // with the coefficients given (and keeps envelope.state) before finish.
    bool begin(const float* input, float* output, int32_t n, bool inputConstant, double& attack, double& release);
    void finish(const float* input, float* output, int32_t n);
    // Whether the level over the envelope feeds only its dB form, which reads
    // its magnitude: a caller's steady pass may then read |input| itself and
    // leave |input| / max(envelope, 0.01) in output (beginDividing, then
    // finishDivided), saving the passes that write the magnitudes and divide.
    bool dividesInPass() const { return outputInDecibels.value && outputType.value == InputOverEnvelope; }
    // begin, but when steady it leaves output untouched for that pass.
    bool beginDividing(const float* input, float* output, int32_t n, bool inputConstant, double& attack,
                       double& release);
    // finish after such a pass: the dB form of output in place.
    void finishDivided(float* output, int32_t n);
    // Starts the envelope from 0 and ignores further restarts for holdSamples.
    void restart(int32_t holdSamples);
    void reset() {
        envelope.state = 0.0;
        holdCounter = 0;
    }

    wave::Environment* environment;
    Property<bool> outputInDecibels;
    Property<OutputType> outputType;
    bool constantOutput = false;
    AttackReleaseSmoother envelope;
    int32_t holdCounter = 0; // samples; 0 when idle

private:
    bool beginWith(const float* input, float* output, int32_t n, bool inputConstant, double& attack, double& release,
                   bool passReadsInput);
};
