// Saturation and noise stages of the channel graph: the table-driven clipper
// (optionally oversampled, with a knee that follows the band-limited signal),
// its level oscillator, and envelope-shaped triangular noise.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "base/property.h"
#include "dsp/dynamics/detector.h"
#include "dsp/dynamics/envelope.h"
#include "dsp/sr/converter.h"
#include "dsp/wave/float_parameter.h"
#include "dsp/wave/graph.h"
#include "dsp/dynamics/wave_shaper.h"

class EQFilter;

// 0.5 A - 0.49 A P(v / 4): a knee between 0.01 and 0.99 that drops for
// positive excursions and rises for negative ones (0 when A is 0).
float levelCurve(float v, float amount);

// Band-limits (70 Hz low cut, 5 kHz high cut) the clamped, driven input and
// optionally turns it into a knee level.
class WaveShaper::LinearLevelOscillator : public wave::Filter {
public:
    explicit LinearLevelOscillator(wave::Environment* env);
    ~LinearLevelOscillator() override;

    void filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t kind) override;

    Property<bool> applyLevelCurve;
    FloatParameterBus drive;
    Property<float> amount;
    wave::InputForwarder forwarder;
    std::unique_ptr<EQFilter> lowCut;
    std::unique_ptr<EQFilter> highCut;

private:
    wave::Producer* self;
};

class FunctionTableClipper : public wave::Filter {
public:
    // Drive-dependent input gain and level-keeping output gain, as 257-point
    // tables over the drive control 0 ... 1, and the shaper between them.
    class Style {
    public:
        class PreScaleFunction {
        public:
            explicit PreScaleFunction(const Style* s) : style(s) {}
            virtual ~PreScaleFunction() = default;
            virtual double value(double x) const;
            const Style* style;
        };
        class PostScaleFunction {
        public:
            explicit PostScaleFunction(const Style* s) : style(s) {}
            virtual ~PostScaleFunction() = default;
            virtual double value(double x) const;
            const Style* style;
        };

        static constexpr int kTableSize = 257;

        Style(int32_t style, int32_t type, float power, float asymmetry, float lowDb, float highDb, float shaperInputDb,
              float outputDb, bool kneeSignal);
        ~Style();
        Style(const Style&) = delete;
        Style& operator=(const Style&) = delete;

        // Linear interpolation of a table at control value x (0 ... 1).
        static float lookup(const float* table, float x) {
            const float t = x * 255.0f;
            const int32_t i = static_cast<int32_t>(t) & 255;
            return table[i] + (table[i + 1] - table[i]) * (t - static_cast<float>(i));
        }

        int32_t index;
        float lowDb;
        float highDb;
        int32_t kneeSignal;
        float shaperInputDb;
        float outputDb;
        float postScale[kTableSize];
        float preScale[kTableSize];
        std::unique_ptr<WaveShaper> shaper;

    private:
        template <typename F>
        void fill(float* table, const F& f);
    };

    // Built at load, read-only afterwards: the first (tanh with a moving knee)
    // serves "Subtle", the second (tube) "Warm".
    static Style firstStyle;
    static Style secondStyle;

    explicit FunctionTableClipper(sr::ConverterStyleBase* converterStyle);
    ~FunctionTableClipper() override;

    void reset() override;
    // After the converter style's settings changed; allocates, so never on the audio thread.
    void rebuildConverters();
    // Builds converters for a style the clipper may switch to later, so that the
    // switch needs no allocation. Allocates: never on the audio thread.
    void prepareConverterStyle(sr::ConverterStyleBase* style);
    // Switches to another converter style. Converters prepared for it are swapped
    // in without allocating; an unprepared style is built here (allocates).
    void setConverterStyle(sr::ConverterStyleBase* style);
    // Whether converters for the style exist, in use or spare.
    bool holdsConvertersFor(const sr::ConverterStyleBase* style) const;
    void filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t kind) override;

    FloatParameterBus drive;
    Property<float> kneeAmount;
    sr::ConverterStyleBase* converterStyle;
    wave::InputForwarder forwarder;
    std::unique_ptr<sr::ConverterBase> interpolator;
    std::unique_ptr<sr::ConverterBase> kneeInterpolator;
    std::unique_ptr<sr::ConverterBase> decimator;
    wave::BasicBlock<float> work;
    wave::BasicBlock<float> kneeWork;
    std::unique_ptr<WaveShaper::LinearLevelOscillator> levelOscillator;
    wave::BasicBlock<float> preGain;
    wave::BasicBlock<float> postGain;
    int32_t factor = 0;
    wave::BasicBlock<float> factors;
    const Style* style = nullptr;

private:
    // Converters of a style that is not in use.
    struct SpareConverters {
        sr::ConverterStyleBase* style;
        std::unique_ptr<sr::ConverterBase> interpolator;
        std::unique_ptr<sr::ConverterBase> kneeInterpolator;
        std::unique_ptr<sr::ConverterBase> decimator;
    };

    void createConverters();
    void deleteConverters();
    wave::Producer* self;
    std::vector<SpareConverters> spares;
};

// Adds triangular noise whose level follows the input's envelope: full above
// the threshold, expanded downward (ratio, range) below it.
class NoiseFilter : public wave::Filter, public PropertyOwner {
public:
    explicit NoiseFilter(wave::Environment* env);
    ~NoiseFilter() override;

    void propertyChanged(AbstractProperty* property) override;
    void filter(wave::BasicBlock<float>* in, wave::BasicBlock<float>* out, int32_t n, int32_t kind) override;

    // The linear congruential generator shared by the noise samples.
    class Forwarder : public wave::InputForwarder {
    public:
        Forwarder(wave::Environment* env, wave::Producer** slot);
        uint32_t state;
    };

    LimitedProperty<float> holdMs;
    LimitedProperty<float> rangeDb;
    LimitedProperty<float> ratio;
    Property<float> releaseSeconds;
    Property<float> thresholdDb;
    FloatParameterBus level;
    Forwarder forwarder;
    std::unique_ptr<PeakHold> peakHold;
    std::unique_ptr<Detector> detector;
    std::unique_ptr<Capacitor> capacitor;
};
