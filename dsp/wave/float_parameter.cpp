#include "dsp/wave/float_parameter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/wave/sample_loops.h"

namespace {

// Values below the minimum (and NaN) become the minimum.
float clampInto(float v, float lo, float hi) { return v >= lo ? std::min(v, hi) : lo; }

float signedFrac(float x) { return x - std::trunc(x); }

// Whether v + i step is exact in double for every i in [0, k], v and step
// holding float values: then adding step k times one by one gives each
// v + i step exactly. Float values are multiples of 2^(e - 24) (e from
// frexp); the sums are multiples of the finer of the two grids and exact
// below 2^53 of its steps (one step of margin for the rounded bound).
bool rampSumsExact(double v, double step, int32_t k) {
    if (!std::isfinite(v) || !std::isfinite(step) || k > (1 << 20)) return false;
    int32_t grid = std::numeric_limits<int32_t>::max();
    int e = 0;
    if (v != 0.0) {
        std::frexp(v, &e);
        grid = e - 24;
    }
    if (step != 0.0) {
        std::frexp(step, &e);
        grid = std::min(grid, e - 24);
    }
    if (grid == std::numeric_limits<int32_t>::max()) return true;
    const double largest = std::max(std::fabs(v), std::fabs(v + static_cast<double>(k) * step));
    return largest < std::ldexp(1.0, grid + 52);
}

} // namespace

FloatParameter::ValueBlock::ValueBlock(FloatParameter* owner, bool sized) : parameter(owner) {
    if (!sized) return;
    environment = owner->environment;
    resize(environment->maxBlockSize());
    environment->addBlockListener(this);
}

void FloatParameter::ValueBlock::maxBlockSizeChanged() {
    wave::BasicBlock<float>::maxBlockSizeChanged();
    parameter->filledCount = 0;
}

FloatParameter::FloatParameter(wave::Environment* env, float initialValue, Storage storage)
    : wave::Component(env), wrapPeriod{0.0f}, maxRampMs{150.0f}, minRampMs{20.0f}, block(this, storage) {
    if (std::isnan(initialValue)) {
        maximum = 1.0f;
        minimum = 0.0f;
        target = 0.0f;
    } else {
        maximum = std::max(initialValue, 1.0f);
        minimum = std::min(initialValue, 0.0f);
        target = initialValue;
    }
    range = maximum - minimum;
    rampStart = target;
}

void FloatParameter::setRange(float lo, float hi) {
    minimum = lo;
    maximum = hi;
    range = hi - lo;
    const float v = clampInto(target, lo, hi);
    if (v != target) {
        changedAt = ++environment->controlRevision;
        rampStart = target = v;
        rampPos = rampLength = 0;
        rampStep = 0.0f;
        filledCount = 0;
    }
}

void FloatParameter::setTarget(float value, float rampMs) {
    const float v = clampInto(value, minimum, maximum);
    if (std::fabs(v - target) <= wave::kUnchangedTolerance) return;

    wave::Environment* env = environment;
    changedAt = ++env->controlRevision;
    const bool running = lastClock > env->resetMark && lastClock == env->clock;
    lastClock = env->clock;

    float s = target;
    if (running && rampPos < rampLength) s = static_cast<float>(rampPos) * rampStep + rampStart;
    rampStart = s;
    rampPos = 0;
    filledCount = 0;

    const float period = wrapPeriod.value;
    if (period > 0.0f) {
        // Take the short way around the period.
        const float a = signedFrac(s / period);
        const float b = signedFrac(v / period);
        float d = signedFrac(b - a);
        if (d > 0.5f)
            d -= 1.0f;
        else if (d < -0.5f)
            d += 1.0f;
        rampStart = clampInto(v - d * period, minimum, maximum);
    }

    float t;
    if (rampMs >= 0.0f) {
        t = rampMs;
    } else if (!running) {
        t = 0.0f;
    } else {
        // Large changes ramp fast, small ones slowly: the time follows the
        // square of the distance below 30 % of the range.
        const float r = std::fabs(v - rampStart) / range;
        const float o = std::max(0.0f, 0.3f - r);
        const float minMs = minRampMs.value;
        const float maxMs = maxRampMs.value;
        t = minMs + (maxMs - minMs) * o * (o * 11.111111f);
    }
    const float samples = t * env->sampleRate * 0.001f;
    // Truncates; the clamp only guards the conversion against absurd times.
    rampLength = samples >= 1.0f ? static_cast<int32_t>(std::min(samples, 1.0e9f)) : 0;
    rampStep = rampLength >= 1 ? (v - rampStart) / static_cast<float>(rampLength) : 0.0f;
    target = v;
}

void FloatParameter::catchUp(int32_t n) {
    wave::Environment* env = environment;
    const uint64_t clock = env->clock;
    if (lastClock == clock && lastClock > env->resetMark) {
        lastClock += static_cast<uint64_t>(n);
    } else {
        int64_t k = rampLength - rampPos;
        if (lastClock > env->resetMark) {
            // Catch up by the samples that passed unrendered; after a reset
            // the whole remaining ramp is skipped.
            const int64_t passed = clock > lastClock ? static_cast<int64_t>(clock - lastClock) : 0;
            k = std::min(k, passed);
        }
        rampPos += static_cast<int32_t>(k);
        lastClock = clock + static_cast<uint64_t>(n);
    }
}

FloatParameter::Span FloatParameter::nextSpan(int32_t n) {
    Span s;
    if (rampPos < rampLength) {
        s.count = std::min(rampLength - rampPos, n);
        s.start = static_cast<double>(rampStart + static_cast<float>(rampPos) * rampStep);
        s.step = rampStep;
        s.exact = rampSumsExact(s.start, s.step, s.count);
        rampPos += s.count;
    }
    return s;
}

FloatParameter::ValueBlock* FloatParameter::render(int32_t n) {
    catchUp(n);
    return renderRamp(n);
}

FloatParameter::Span FloatParameter::renderSpan(int32_t n) {
    catchUp(n);
    return nextSpan(n);
}

FloatParameter::ValueBlock* FloatParameter::renderRamp(int32_t n) {
    float* out = block.data;
    const Span s = nextSpan(n);
    if (s.count > 0) {
        block.constant = false;
        const int32_t k = s.count;
        if (s.exact) {
            // Every running sum is exact, so each value is v + i step: no chain of additions.
            for (int32_t i = 0; i < k; ++i) out[i] = static_cast<float>(s.start + static_cast<double>(i) * s.step);
        } else {
            double v = s.start;
            for (int32_t i = 0; i < k; ++i) {
                out[i] = static_cast<float>(v);
                v += s.step;
            }
        }
        std::fill(out + k, out + n, target);
    } else {
        block.constant = true;
        if (filledCount < n) {
            std::fill(out + filledCount, out + n, target);
            filledCount = n;
        }
    }
    return &block;
}

void FloatParameterSource::produce(wave::BasicBlock<float>*, int32_t n, int32_t) {
    if (!parameter.block.data) {
        span = parameter.renderSpan(n);
        spanTarget = parameter.target;
        heldByControls = span.count == 0;
        parameter.block.constant = heldByControls;
        handOn(&parameter.block);
        return;
    }
    FloatParameter::ValueBlock* b = parameter.render(n);
    heldByControls = b->constant;
    handOn(b);
}

void VolumeFilter::filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t) {
    wave::BasicBlock<float>* g = gain.pull(n);
    if (wave::isConstantAt(g, 0.0f)) {
        handOn(environment->zeroBlock);
        return;
    }
    if (wave::isConstantAt(g, 1.0f)) {
        handOn(in);
        return;
    }
    if (g->constant)
        wave::scaleSamples(in->data, g->data[0], out->data, n);
    else
        wave::multiplySamples(in->data, g->data, out->data, n);
    out->constant = in->constant && g->constant;
}
