// Static gain computer of the dynamics processors.
#pragma once
#include <cstdint>

#include "base/property.h"
#include "dsp/wave/float_parameter.h"
#include "dsp/wave/graph.h"

// What a detector outputs for a silent input; envelope followers release toward it.
class SteadyStateSource {
public:
    virtual float steadyState() const = 0;

protected:
    ~SteadyStateSource() = default;
};

enum GainChangeDomain : int32_t {
    LinearGainDomain = 0, // amplitude in, linear gain figure out
    DecibelGainDomain = 1 // level in dB in, gain change in dB out
};

class Detector : public wave::Filter, public PropertyOwner, public SteadyStateSource {
public:
    enum KneeStyle : int32_t { RatioKnee = 0, LevelProportionalKnee = 1 };
    enum Purpose : int32_t { Compression = 0, DownwardExpansion = 1, UpwardExpansion = 2 };

    // One sample's settings, as the law reads them.
    struct Settings {
        int32_t domain = DecibelGainDomain;
        int32_t purpose = Compression;
        int32_t kneeStyle = RatioKnee;
        bool ignoreInput = false;
        float hysteresis = 0.0f;
        float knee = 0.0f;
        float rangeKnee = 0.0f;
        float range = 180.0f;
        float ratio = 1.0f;
        float threshold = 0.0f;
    };

    explicit Detector(wave::Environment* env);

    float steadyState() const override { return steadyStateValue; }
    void propertyChanged(AbstractProperty* property) override;
    void reset() override { gateOpen = false; }
    void filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t kind) override;

    // The per-sample law in full precision; gateOpen is the purpose-1 hysteresis state.
    static float scalarLaw(const Settings& s, float input, bool& gateOpen);

    Property<GainChangeDomain> gainChangeDomain;
    Property<bool> ignoreInput;
    FloatParameterBus hysteresis;
    FloatParameterBus knee;
    Property<KneeStyle> kneeStyle;
    FloatParameterBus rangeKnee;
    FloatParameterBus range;
    Property<Purpose> purpose;
    FloatParameterBus ratio;
    FloatParameterBus threshold;
    bool gateOpen = false;
    float steadyStateValue = 0.0f;
};
