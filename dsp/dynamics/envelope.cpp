/*
 * Follows level signals over time with two one-pole smoothers and a sliding-window peak hold. Both
 * smoothers move a double-precision state toward the input by a fraction that envelopeCoefficient
 * derives from a time in samples, and they cache that fraction under the sample count so that the
 * exponential runs again only when the count changes. The peak hold joins a queue of past peaks
 * with a delay line to find the largest magnitude in its window. Each class keeps its state
 * between blocks, so blocks must arrive in signal order.
 */
#include "dsp/dynamics/envelope.h"

#include <algorithm>
#include <cmath>

#include "dsp/dynamics/dynamics_math.h"

namespace {

constexpr float kEnvelopeEps = dynmath::kEpsilon;

// A level factor of 1 leaves the times unscaled, which lets the Capacitor drop the scaling
// arithmetic for the block.
bool constantlyOne(const wave::BasicBlock<float>* b) { return wave::isConstantAt(b, 1.0f); }

int32_t powerOfTwoAtLeast(int32_t v) {
    // Any v of 1 or less gives 1. The ring needs a power of two because its indices wrap with a
    // bit mask.
    int32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// A queue entry exists for each local maximum in the window plus the one
// just found: peaks are at least two samples apart, so g/2 + 1 entries
// can be live at once; one more keeps the ring from ever filling.
int32_t queueCapacityFor(int32_t holdSamples) { return powerOfTwoAtLeast(holdSamples / 2 + 2); }

// Window length g of a hold time, evaluated in the order ms x rate x 0.001 so
// that whole-millisecond holds give exact sample counts.
int32_t holdSamplesFor(float ms, float rate) { return static_cast<int32_t>(ms * rate * 0.001); }

} // namespace

// After m samples a tenth of the original distance is left, as (1 - k)^m = e^(-ln 10), so a time
// here means reaching 90 percent of a step. For m = 48 the coefficient is about 0.047. Zero,
// negative and tiny counts give 1, a jump straight to the input.
double envelopeCoefficient(float m) {
    return m > kEnvelopeEps ? 1.0 - std::exp(-dynmath::kLn10 / static_cast<double>(m)) : 1.0;
}

// ---- Capacitor ----

Capacitor::Capacitor(wave::Environment* env)
    : wave::Filter(env),
      attackTime(env, 0.0005f),
      attackLevelFactor(env, 1.0f),
      rootRelease(false),
      rootReleaseScale(1.0f),
      releaseTime(env, 0.1f),
      releaseBehavior(ReleaseTowardInput),
      releaseLevelFactor(env, 1.0f) {
    attackTime.parameter().setRange(0.0f, 10.0f);
    attackLevelFactor.parameter().setRange(0.0f, 1.0f);
    releaseTime.parameter().setRange(0.0f, 10.0f);
    releaseLevelFactor.parameter().setRange(0.0f, 1.0f);
    registerResettable();
}

bool Capacitor::isSettled() const {
    // A pending reset counts as settled even though the old state is still stored, since the next
    // block that needs the state replaces it first.
    return resetPending || std::fabs(static_cast<float>(state) - stateAtReset) <= 1e-6f;
}

void Capacitor::filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t) {
    const float* x = in->data;
    double sv = steadyStateSource ? steadyStateSource->steadyState() : 0.0;

    // When the state and the whole block sit at the steady value, the input is handed on and no
    // parameter is pulled. This runs before the pending reset is looked at, so a reset can stay
    // pending through any number of such blocks.
    if (std::fabs(state - sv) <= 1e-9) {
        bool settled = true;
        for (int32_t i = 0; i < n && settled; ++i) settled = std::fabs(x[i] - sv) <= 1e-9;
        if (settled) {
            handOn(in);
            return;
        }
    }
    // The reset takes effect here and not when it was asked for, so the state starts from what the
    // source reports for this block.
    if (resetPending) {
        resetPending = false;
        sv = steadyStateSource ? steadyStateSource->steadyState() : 0.0;
        state = sv;
        stateAtReset = static_cast<float>(state);
    }

    const wave::BasicBlock<float>* at = attackTime.pull(n);
    const wave::BasicBlock<float>* alf = attackLevelFactor.pull(n);
    const wave::BasicBlock<float>* rt = releaseTime.pull(n);
    const wave::BasicBlock<float>* rlf = releaseLevelFactor.pull(n);
    const bool attackScaled = !constantlyOne(alf);
    const bool releaseScaled = !constantlyOne(rlf);
    const bool root = rootRelease.value;
    const bool towardSteady = releaseBehavior.value == ReleaseTowardSteadyState;
    const double sr = environment->sampleRate;
    float* y = out->data;
    out->constant = false;

    // Scaled, root and steady-state releases depend on the current state, so their coefficients
    // can change with every sample and they must use the general loop below.
    if (!attackScaled && !releaseScaled && !root && !towardSteady && at->constant && rt->constant) {
        // Plain law with fixed times: one coefficient pair for the whole block.
        const float ma = static_cast<float>(at->data[0] * sr);
        // The key is the time in samples. Both paths share the keys and coefficients, so each must
        // update the two together or the other would pick up a stale coefficient.
        if (ma != attackKey) {
            attackKey = ma;
            attackCoefficient = envelopeCoefficient(ma);
        }
        const float mr = static_cast<float>(rt->data[0] * sr);
        if (mr != releaseKey) {
            releaseKey = mr;
            releaseCoefficient = envelopeCoefficient(mr);
        }
        const double ka = attackCoefficient, kr = releaseCoefficient;
        double s = state;
        for (int32_t i = 0; i < n; ++i) {
            const double d = static_cast<double>(x[i]) - s;
            // A fall smaller than the epsilon still uses the attack coefficient; the general loop
            // draws the line at the same place.
            s += d * (d <= -kEnvelopeEps ? kr : ka);
            y[i] = static_cast<float>(s);
        }
        state = s;
        return;
    }

    for (int32_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(x[i]) - state;
        double step;
        if (d <= -kEnvelopeEps) {
            // The root release shortens as the state rises: with a scale of 1, a state of 0 gives
            // 1 second and a state of 9 gives 1 / (3 + 1) = 0.25 seconds. The max keeps a negative
            // state out of the square root.
            double t = root ? rootReleaseScale.value / (std::sqrt(std::max(state, 0.0)) + 1.0) : rt->data[i];
            const double delta = towardSteady ? sv - state : d;
            if (releaseScaled) {
                // Here u is the time scaled by distance, equal to t at a distance of 10. The
                // factor blends between them: 1 keeps t and 0 gives u. With t = 0.1, delta = -5
                // and factor 0.5, u = 0.05 and t becomes 0.075.
                const double u = -0.1 * t * delta;
                t = (t - u) * rlf->data[i] + u;
            }
            const float m = static_cast<float>(t * sr);
            if (m != releaseKey) {
                releaseKey = m;
                releaseCoefficient = envelopeCoefficient(m);
            }
            step = delta * releaseCoefficient;
            // Releasing toward the steady state never undershoots the input.
            if (towardSteady && step <= d) step = d;
        } else {
            double t = at->data[i];
            if (attackScaled) {
                // The same blend as in the release, with the sign turned because d is positive on
                // a rise.
                const double u = 0.1 * t * d;
                t = (t - u) * alf->data[i] + u;
            }
            const float m = static_cast<float>(t * sr);
            if (m != attackKey) {
                attackKey = m;
                attackCoefficient = envelopeCoefficient(m);
            }
            step = d * attackCoefficient;
        }
        state += step;
        y[i] = static_cast<float>(state);
    }
}

// ---- PeakHold ----

PeakHold::PeakHold(wave::Environment* env, float maximumHoldMs)
    : wave::Filter(env),
      holdTime(env, 0.0f),
      magnitudes(env),
      delayed(env),
      delayLine(env, static_cast<int32_t>(kHighestRate * maximumHoldMs / 1000.0f)),
      maximumHold(maximumHoldMs) {
    holdTime.parameter().setRange(0.0f, maximumHoldMs);
    // The delay line was just built for the highest rate, so queue and line can serve any window
    // that reset() allows until sizeForRateInUse() is called.
    queue.resize(static_cast<size_t>(queueCapacityFor(delayLine.maxDelay)));
    registerResettable();
    reset();
}

void PeakHold::sizeForRateInUse() {
    // The flag must be set before reset(), which resizes the buffers only when it sees it.
    // Whatever was being held is lost.
    sizedToRate = true;
    reset();
}

int32_t PeakHold::windowLimitFor(float rate) const {
    // Rates above the highest supported one get the window of that rate.
    const int32_t highest = static_cast<int32_t>(kHighestRate * maximumHold / 1000.0f);
    return std::min(static_cast<int32_t>(maximumHold * 0.001f * rate), highest);
}

void PeakHold::reset() {
    const int32_t limit = windowLimitFor(environment->sampleRate);
    if (sizedToRate && limit != delayLine.maxDelay) {
        // Only at a rate change (every later reset finds the line sized).
        delayLine.setMaxDelay(limit);
        std::vector<Entry>(static_cast<size_t>(queueCapacityFor(limit))).swap(queue);
    }
    // Until the buffers are sized to the rate, the line keeps its first length, and the window
    // must fit within it.
    maxHoldSamples = std::min(limit, delayLine.maxDelay);
    delayLine.clear();
    // The ring may use only part of the queue's storage. The capacity must stay a power of two no
    // larger than the vector, or the masked indices would be wrong or run past its end.
    capacity = queueCapacityFor(maxHoldSamples);
    mask = capacity - 1;
    head = 0;
    size = 0;
    previousMagnitude = 0.0f;
    falling = false;
    sampleCounter = 0;
}

void PeakHold::insertPeak(int64_t position, float value) {
    // Entries fall strictly in value: drop the tail that is <= value.
    int32_t lo = 0, hi = size;
    // Finds the first entry not above the new value; the order by falling value makes the binary
    // search valid. Inserting 0.5 into 0.9, 0.6, 0.4 stops at index 2 and leaves 0.9, 0.6, 0.5.
    // The dropped entries are older and no larger, so they could not decide a later maximum.
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (queue[static_cast<size_t>((head + mid) & mask)].value <= value)
            hi = mid;
        else
            lo = mid + 1;
    }
    size = lo;
    queue[static_cast<size_t>((head + size) & mask)] = {position, value};
    ++size;
}

float PeakHold::expire(int64_t now, int32_t g) {
    while (size > 0) {
        const Entry& e = queue[static_cast<size_t>(head)];
        // The head is both the oldest and the largest entry, so the first one still in the window
        // is the answer. With g = 10, a peak at position 100 counts up to now = 110 and goes at
        // 111. An empty queue gives 0, which cannot win against a magnitude.
        if (e.position + g >= now) return e.value;
        head = (head + 1) & mask;
        --size;
    }
    return 0.0f;
}

void PeakHold::filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t) {
    const wave::BasicBlock<float>* hold = holdTime.pull(n);
    const float* x = in->data;
    const float rate = environment->sampleRate;
    // Positions are compared only with queued entries, so the count can restart while there are
    // none. A peak found on the first sample then gets position -1, which the signed arithmetic
    // handles.
    if (size == 0) sampleCounter = 0;
    int64_t N = sampleCounter;
    float a = previousMagnitude;
    float* y = out->data;
    out->constant = false;

    if (hold->constant) {
        // The two limits round in different orders, so the min also covers a hold at its maximum
        // that comes out a sample too long.
        const int32_t g = std::min(holdSamplesFor(hold->data[0], rate), maxHoldSamples);
        float* mag = magnitudes.data;
        for (int32_t i = 0; i < n; ++i) mag[i] = std::fabs(x[i]);
        delayLine.write(mag, n);
        // A window of one sample is the magnitude itself. The delay line has already been written,
        // so a later, longer hold finds its history, and clearing falling lets the next fall queue
        // its peak.
        if (g == 0 && size == 0) {
            falling = false;
            previousMagnitude = n > 0 ? mag[n - 1] : a;
            sampleCounter = N + n;
            handOn(&magnitudes);
            return;
        }
        float* del = delayed.data;
        delayLine.read(g, del, n);
        for (int32_t i = 0; i < n; ++i) {
            const float c = mag[i];
            // An equal sample does not count as falling, so a plateau is queued once, at its last
            // position, and is held for the full time from there.
            if (a <= c) {
                falling = false;
            } else if (!falling) {
                falling = true;
                if (g > 0) insertPeak(N - 1, a);
            }
            const float m = expire(N, g);
            // The window's maximum is a queued peak, the newest sample or the oldest one. The
            // oldest matters on a long fall: for 0.9, 0.6, 0.3 with g = 1, the third sample finds
            // the 0.9 expired and the delayed 0.6 gives the result.
            y[i] = std::max(std::max(m, c), del[i]);
            ++N;
            a = c;
        }
    } else {
        for (int32_t i = 0; i < n; ++i) {
            const float c = std::fabs(x[i]);
            // A shorter hold drops entries for good; a later, longer one does not bring them back.
            const int32_t g = std::min(holdSamplesFor(hold->data[i], rate), maxHoldSamples);
            if (a <= c) {
                falling = false;
            } else if (!falling) {
                falling = true;
                if (g > 0) insertPeak(N - 1, a);
            }
            // Written before the read so that the line already holds the current sample, as in the
            // block path, and a delay of g means the same in both.
            delayLine.write(&c, 1);
            const float m = expire(N, g);
            float A;
            delayLine.read(g, &A, 1);
            y[i] = std::max(std::max(m, c), A);
            ++N;
            a = c;
        }
    }
    previousMagnitude = a;
    sampleCounter = N;
}

// ---- AttackReleaseSmoother ----

AttackReleaseSmoother::AttackReleaseSmoother(wave::Environment* env)
    : attackTime(env, 0.0f, FloatParameter::kNoValues), releaseTime(env, 0.0f, FloatParameter::kNoValues) {
    attackTime.setRange(0.0f, 1.0f);
    releaseTime.setRange(0.0f, 10.0f);
}

// Leaves the rendered spans in the members, which is where smoothRendered() looks for them.
void AttackReleaseSmoother::smooth(const float* input, float* output, float sampleRate, int32_t n) {
    attackSpan = attackTime.renderSpan(n);
    releaseSpan = releaseTime.renderSpan(n);
    smoothRendered(input, output, sampleRate, n);
}

// On true the caller has both coefficients for the block and the spans are left empty. On false
// the spans are ready for smoothRendered(); calling smooth() instead would render the parameters a
// second time.
bool AttackReleaseSmoother::steadyCoefficients(float sampleRate, int32_t n, double& attack, double& release) {
    const FloatParameter::Span a = attackTime.renderSpan(n);
    const FloatParameter::Span r = releaseTime.renderSpan(n);
    if (a.count > 0 || r.count > 0) {
        attackSpan = a;
        releaseSpan = r;
        return false;
    }
    // A span of no samples is the empty one: kept without copying the
    // returned spans, whose wide reads would wait on their narrow writes.
    attackSpan = FloatParameter::Span();
    releaseSpan = FloatParameter::Span();
    // With no samples the coefficients and their keys are left untouched, and smoothRendered()
    // would then do nothing.
    if (n < 1) return false;
    coefficientsFor(attackTime.target, releaseTime.target, sampleRate, attack, release);
    return true;
}

void AttackReleaseSmoother::coefficientsFor(float attack, float release, float sampleRate, double& ka, double& kr) {
    // A coefficient depends on its key alone (times of 0 or less give keys of
    // 0 or less, whose coefficient is 1), so setting both ahead of the first
    // sample that needs them changes nothing.
    const float ma = attack * sampleRate;
    if (ma != attackKey) {
        attackKey = ma;
        // For example, 0.01 seconds at a rate of 48000 gives a key of 480 and a coefficient of
        // about 0.0048.
        attackCoefficient = attack > 0.0f ? envelopeCoefficient(ma) : 1.0;
    }
    const float mr = release * sampleRate;
    if (mr != releaseKey) {
        releaseKey = mr;
        releaseCoefficient = release > 0.0f ? envelopeCoefficient(mr) : 1.0;
    }
    ka = attackCoefficient;
    kr = releaseCoefficient;
}

void AttackReleaseSmoother::smoothRendered(const float* input, float* output, float sampleRate, int32_t n) {
    // Empty spans mean that both times rest at their targets, so one coefficient pair serves the
    // whole block.
    if (attackSpan.count == 0 && releaseSpan.count == 0 && n > 0) {
        double ka = 0.0, kr = 0.0;
        coefficientsFor(attackTime.target, releaseTime.target, sampleRate, ka, kr);
        double s = state;
        for (int32_t i = 0; i < n; ++i) {
            s = step(s, input[i], ka, kr);
            output[i] = static_cast<float>(s);
        }
        state = s;
        return;
    }
    FloatParameter::SpanValues at(attackSpan, attackTime.target);
    FloatParameter::SpanValues rt(releaseSpan, releaseTime.target);
    double s = state;
    for (int32_t i = 0; i < n; ++i) {
        const double x = input[i];
        // Both move on every sample, as the rendered arrays would.
        const float a = at.next();
        const float r = rt.next();
        double k;
        // Equality goes to the release side, where x - s is zero and the coefficient has no
        // effect. Only the side in use refreshes its key, so a moving time costs at most one
        // exponential per sample.
        if (x > s) {
            const float m = a * sampleRate;
            if (m != attackKey) {
                attackKey = m;
                attackCoefficient = a > 0.0f ? envelopeCoefficient(m) : 1.0;
            }
            k = attackCoefficient;
        } else {
            const float m = r * sampleRate;
            if (m != releaseKey) {
                releaseKey = m;
                releaseCoefficient = r > 0.0f ? envelopeCoefficient(m) : 1.0;
            }
            k = releaseCoefficient;
        }
        s += k * (x - s);
        output[i] = static_cast<float>(s);
    }
    // The state is stored in double precision, not taken from the rounded output, so small steps
    // are not lost between blocks.
    state = s;
}
