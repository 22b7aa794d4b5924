/*
 * Computes gains and levels from the peaks of a signal. The limiter is a pull chain: its filter
 * asks the capacitor for a block, which draws through the peak hold and the detector on the
 * limiter's own input, and turns the smoothed fraction into a gain. The normalizer divides a block
 * by its decaying envelope in three stages: begin, a smoothing pass, finish. They share
 * constantOutput and envelope.state, so they must run in that order for each block.
 */
#include "dsp/dynamics/safety_limiter.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

#include "dsp/vector_kernels.h"

SafetyLimiter::SafetyLimiter(wave::Environment* env)
    : wave::Filter(env),
      attack(this, 1.0f),
      hold(this, 50.0f),
      release(this, 250.0f),
      threshold(this, -1.0f),
      capacitor(std::make_unique<Capacitor>(env)),
      detector(std::make_unique<Detector>(env)),
      forwarder(env, &input),
      peakHold(std::make_unique<PeakHold>(env, 50.0f)) {
    detector->gainChangeDomain.assign(LinearGainDomain);
    detector->purpose.assign(Detector::Compression);
    detector->ratio.assign(100.0f);
    // The forwarder was given the address of the input slot, so an input connected later is
    // followed too.
    detector->input = &forwarder;
    peakHold->input = detector.get();
    capacitor->input = peakHold.get();
    // Null stands for every property: all four values reach the children here.
    propertyChanged(nullptr);
}

SafetyLimiter::~SafetyLimiter() {
    // Consumers before the producers they pull from.
    capacitor.reset();
    peakHold.reset();
    detector.reset();
}

void SafetyLimiter::propertyChanged(AbstractProperty* p) {
    // Attack and release are set in ms but the capacitor takes seconds, so 250 becomes 0.25; the
    // hold time passes on in ms.
    if (!p || p == &attack) capacitor->attackTime.assign(attack.value * 0.001f);
    if (!p || p == &release) capacitor->releaseTime.assign(release.value * 0.001f);
    if (!p || p == &hold) peakHold->holdTime.assign(hold.value);
    if (!p || p == &threshold) detector->threshold.assign(threshold.value);
}

// The incoming block goes unused, as the signal arrives through the detector's forwarder. A
// fraction of 0.25 gives a gain of 0.75.
void SafetyLimiter::filter(wave::BasicBlock<float>*, wave::BasicBlock<float>* out, int32_t n, int32_t) {
    const float* c = capacitor->pull(n)->data;
    float* y = out->data;
    for (int32_t i = 0; i < n; ++i) y[i] = 1.0f - c[i];
    out->constant = false;
}

NormalizerStub::NormalizerStub(wave::Environment* env)
    : environment(env), outputInDecibels(true), outputType(InputOverEnvelope), envelope(env) {
    envelope.attackTime.setTarget(0.0f, 0.0f);
    envelope.releaseTime.setTarget(10.0f, 0.0f);
    envelope.state = 0.0;
}

// After restart(1000), blocks of 400 samples leave the counter at 600, 200 and 0, so a new restart
// takes effect after the third block.
void NormalizerStub::restart(int32_t holdSamples) {
    if (holdCounter > 0) return;
    envelope.state = 0.0;
    holdCounter = holdSamples;
}

void NormalizerStub::process(const float* x, float* y, int32_t n, bool inputConstant) {
    double attack = 0.0, release = 0.0;
    if (begin(x, y, n, inputConstant, attack, release)) {
        double s = envelope.state;
        for (int32_t i = 0; i < n; ++i) {
            s = AttackReleaseSmoother::step(s, y[i], attack, release);
            y[i] = static_cast<float>(s);
        }
        envelope.state = s;
    }
    finish(x, y, n);
}

bool NormalizerStub::begin(const float* x, float* y, int32_t n, bool inputConstant, double& attack, double& release) {
    return beginWith(x, y, n, inputConstant, attack, release, false);
}

bool NormalizerStub::beginDividing(const float* x, float* y, int32_t n, bool inputConstant, double& attack,
                                   double& release) {
    return beginWith(x, y, n, inputConstant, attack, release, true);
}

bool NormalizerStub::beginWith(const float* x, float* y, int32_t n, bool inputConstant, double& attack, double& release,
                               bool passReadsInput) {
    holdCounter = std::max(holdCounter - n, 0);
    // A constant input and an envelope both at or below 0.01 keep the divisor at its floor for the
    // whole block, so one value serves every sample: 0.005 gives 0.5, or about -6 dB. The envelope
    // stays as it was.
    if (!inputConstant || std::fabs(x[0]) > 0.01f || envelope.state > 0.01) {
        constantOutput = false;
        const float rate = environment->sampleRate;
        const bool steady = envelope.steadyCoefficients(rate, n, attack, release);
        if (steady && passReadsInput) return true;
        // fabs clears the sign bit, as the mask does.
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        int32_t i = 0;
        for (; i + 4 <= n; i += 4) _mm_storeu_ps(y + i, _mm_and_ps(_mm_loadu_ps(x + i), magnitude));
        for (; i < n; ++i) y[i] = std::fabs(x[i]);
        if (steady) return true;
        // Here y ends up holding envelopes, not quotients, so finish must follow even when
        // beginDividing started the block.
        envelope.smoothRendered(y, y, rate, n);
        return false;
    }
    constantOutput = true;
    const bool inverse = outputType.value == InverseEnvelope;
    float v = inverse ? 100.0f : std::fabs(x[0]) * 100.0f;
    if (outputInDecibels.value) v = v > 1e-10f ? std::max(20.0f * std::log10(v), -180.0f) : -180.0f;
    std::fill(y, y + n, v);
    return false;
}

// x must still hold the input, since y has the envelope by now: 0.2 over 0.8 gives 0.25, and the
// inverse form gives 1.25.
void NormalizerStub::finish(const float* x, float* y, int32_t n) {
    if (constantOutput) return;
    const bool inverse = outputType.value == InverseEnvelope;
    // Four at a time: maxps(0.01, e) is std::max(e, 0.01f), NaN alike.
    const __m128 least = _mm_set1_ps(0.01f), one = _mm_set1_ps(1.0f);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 e = _mm_max_ps(least, _mm_loadu_ps(y + i));
        _mm_storeu_ps(y + i, _mm_div_ps(inverse ? one : _mm_loadu_ps(x + i), e));
    }
    for (; i < n; ++i) {
        const float e = std::max(y[i], 0.01f);
        y[i] = inverse ? 1.0f / e : x[i] / e;
    }
    if (outputInDecibels.value) magnitudeToDecibels(y, y, n);
}

void NormalizerStub::finishDivided(float* y, int32_t n) {
    if (!constantOutput) magnitudeToDecibels(y, y, n);
}
