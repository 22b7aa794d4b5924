// Ramped parameters: values that glide to each new target on a straight ramp
// kept in step with the environment's sample clock, and the gain node.
#pragma once

#include <cstdint>

#include "base/property.h"
#include "dsp/wave/graph.h"

class FloatParameter : public ValueAssignable<float>, public wave::Component {
public:
    // A ramp setting: a plain value with no owner to tell, assigned like a
    // property (every parameter carries three, so they stay this small).
    struct RampSetting {
        float value;
        void assign(float v) { value = v; }
        float set(float v) { return value = v; }
    };

    // The rendered values; constant once it holds only the target.
    class ValueBlock : public wave::BasicBlock<float> {
    public:
        ValueBlock(FloatParameter* owner, bool sized);
        void maxBlockSizeChanged() override;
        FloatParameter* parameter;
    };

    // The values of one render without the array: `count` ramp values from
    // `start`, then the target. Exact when start + i step needs no running sum.
    struct Span {
        double start = 0.0;
        double step = 0.0;
        int32_t count = 0;
        bool exact = false;
    };

    // Hands out a span's values one by one, each as renderRamp writes it.
    class SpanValues {
    public:
        SpanValues(const Span& s, float target) : span(s), value(s.start), last(target) {}
        float next() {
            if (i >= span.count) return last;
            const float r = span.exact ? static_cast<float>(span.start + static_cast<double>(i) * span.step)
                                       : static_cast<float>(value);
            value += span.step;
            ++i;
            return r;
        }
        // The value at k, without handing on the ones before it; k never
        // below the index next() would give.
        float at(int32_t k) {
            if (k >= span.count) return last;
            if (span.exact) return static_cast<float>(span.start + static_cast<double>(k) * span.step);
            for (; i < k; ++i) value += span.step;
            return static_cast<float>(value);
        }

    private:
        Span span;
        double value;
        float last;
        int32_t i = 0;
    };

    // Whether the parameter keeps an array for render. A parameter whose
    // reader works its values out of renderSpan needs none.
    enum Storage : bool { kOwnValues = true, kNoValues = false };

    FloatParameter(wave::Environment* env, float initialValue, Storage storage = kOwnValues);
    FloatParameter(const FloatParameter&) = delete;
    FloatParameter& operator=(const FloatParameter&) = delete;

    // Sets a target with the automatic ramp time.
    void assign(float value) override { setTarget(value, -1.0f); }
    // A negative rampMs asks for the automatic time; 0 jumps.
    void setTarget(float value, float rampMs);
    void setRange(float minimumValue, float maximumValue);
    // Catches up with the clock, then renders n values. Once per tick.
    ValueBlock* render(int32_t n);
    // Renders the next n values without looking at the clock.
    ValueBlock* renderRamp(int32_t n);
    // Catches up like render and gives the n values as a span, writing none;
    // the only way to read a parameter built with kNoValues.
    Span renderSpan(int32_t n);
    void finishRamp() { rampPos = rampLength; }
    bool isRamping() const { return rampPos < rampLength; }

    RampSetting wrapPeriod;
    RampSetting maxRampMs;
    RampSetting minRampMs;
    ValueBlock block;
    int32_t filledCount = 0;
    int32_t rampPos = 0;
    int32_t rampLength = 0;
    float rampStart;
    float rampStep = 0.0f;
    float maximum;
    float minimum;
    float range;
    uint64_t lastClock = 0;
    // The environment's controlRevision as of the last change of target or
    // range (0: unchanged since construction).
    uint64_t changedAt = 0;
    float target;

private:
    void catchUp(int32_t n);
    Span nextSpan(int32_t n);
};

// A parameter as a producer of the graph.
class FloatParameterSource : public wave::Source, public ValueAssignable<float> {
public:
    FloatParameterSource(wave::Environment* env, float initialValue,
                         FloatParameter::Storage storage = FloatParameter::kOwnValues)
        : wave::Source(env, kNoOwnBlock), parameter(env, initialValue, storage) {}
    void assign(float value) override { parameter.setTarget(value, -1.0f); }
    // Without an array it hands on the parameter's empty block and notes the
    // span instead: only a FloatParameterBus's values() can read it then.
    void produce(wave::BasicBlock<float>* block, int32_t n, int32_t kind) override;
    // Rendering a held parameter only moves its clock on.
    void keepHeld(uint64_t until) override { parameter.lastClock = until; }
    bool controlsUnchangedSince(uint64_t revision) const override { return parameter.changedAt <= revision; }
    bool keepHeldIfUnchangedSince(uint64_t revision, uint64_t until) override {
        if (parameter.changedAt > revision) return false;
        parameter.lastClock = until;
        return true;
    }
    bool listHeldControls(wave::HeldControls& controls) override {
        return controls.add(&parameter.lastClock, &parameter.changedAt);
    }

    FloatParameter parameter;
    // The values of the last produce, of a parameter without an array.
    FloatParameter::Span span;
    float spanTarget = 0.0f;
};

// A node operand: its own ramped parameter, or any producer patched in its place.
class FloatParameterBus : public ValueAssignable<float> {
public:
    FloatParameterBus(wave::Environment* env, float initialValue,
                      FloatParameter::Storage storage = FloatParameter::kOwnValues)
        : source(&own), own(env, initialValue, storage) {}
    FloatParameterBus(const FloatParameterBus&) = delete;
    FloatParameterBus& operator=(const FloatParameterBus&) = delete;

    // One tick's values of the operand, read at rising indices: the block of
    // the producer in use, or the own parameter's span when it keeps no array.
    class Values {
    public:
        explicit Values(const wave::BasicBlock<float>* b) : data(b->data), span({}, 0.0f), isConstant(b->constant) {}
        Values(const FloatParameter::Span& s, float target)
            : data(nullptr), span(s, target), isConstant(s.count == 0) {}
        bool constant() const { return isConstant; }
        // The value at i; i never below an index asked for before.
        float at(int32_t i) { return data ? data[i] : span.at(i); }
        // The block's array, if the values come as one.
        const float* array() const { return data; }

    private:
        const float* data;
        FloatParameter::SpanValues span;
        bool isConstant;
    };

    // Always sets the own parameter, even while another source is patched in.
    void assign(float value) override { own.parameter.setTarget(value, -1.0f); }
    FloatParameter& parameter() { return own.parameter; }
    wave::BasicBlock<float>* pull(int32_t n) { return source->pull(n); }
    // Pulls like pull(); the way to read a bus built with kNoValues.
    Values values(int32_t n) {
        const wave::BasicBlock<float>* b = source->pull(n);
        if (source == &own && !own.parameter.block.data) return Values(own.span, own.spanTarget);
        return Values(b);
    }
    // Pulls like values(); whether they are constant, and their first value.
    // Cheaper than values() for a check that needs no more.
    bool steady(int32_t n, float& first) {
        const wave::BasicBlock<float>* b = source->pull(n);
        if (source == &own && !own.parameter.block.data) {
            first = own.span.count > 0 ? static_cast<float>(own.span.start) : own.spanTarget;
            return own.span.count == 0;
        }
        first = b->data[0];
        return b->constant;
    }

    wave::Producer* source;
    FloatParameterSource own;
};

// Multiplies its input by the gain operand; hands on the zero block or the
// input block itself while the gain is settled at 0 or 1.
class VolumeFilter : public wave::Filter {
public:
    explicit VolumeFilter(wave::Environment* env) : wave::Filter(env), gain(env, 1.0f) {}
    void filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t kind) override;

    FloatParameterBus gain;
};

// One reader's pulls of a control that mostly stays put (a held parameter, or
// a mixer of them): while the producer it last read is held by controls that
// did not change since, the producer is only moved on (keepHeld) and its block
// taken as it was, which is all a pull would have made of it.
class HeldControl {
public:
    // What pull(n) would give; a kept block was pulled with at least n values.
    wave::BasicBlock<float>* pull(wave::Producer* p, int32_t n) {
        if (keep(p, n)) return p->current;
        wave::BasicBlock<float>* b = p->pull(n);
        note(p, n);
        return b;
    }
    // FloatParameterBus::steady, pulling as above.
    bool steady(FloatParameterBus& bus, int32_t n, float& first) {
        if (keep(bus.source, n)) {
            first = value;
            return true;
        }
        const bool s = bus.steady(n, first);
        note(bus.source, n);
        value = first;
        return s;
    }

private:
    bool keep(wave::Producer* p, int32_t n) {
        if (p != source || n > count) return false;
        const wave::Environment& env = *p->environment;
        const uint64_t until = env.clock + uint64_t(n);
        if (revision == env.controlRevision) {
            p->keepHeld(until);
        } else if (!p->keepHeldIfUnchangedSince(revision, until)) {
            source = nullptr;
            return false;
        }
        // Controls of other nodes may have changed since: this read holds up to now.
        revision = env.controlRevision;
        return true;
    }
    // A block pulled after a change of this tick may still be the older one.
    void note(wave::Producer* p, int32_t n) {
        const wave::Environment& env = *p->environment;
        source = p->heldByControls && env.tickRevision == env.controlRevision ? p : nullptr;
        revision = env.controlRevision;
        count = n;
    }

    wave::Producer* source = nullptr;
    uint64_t revision = 0;
    int32_t count = 0;
    float value = 0.0f;
};
