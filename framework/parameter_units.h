// Units of float parameters: how a plain value is shown and typed. Units are
// stateless after construction and shared; one object of each kind lives from
// module load to unload, and parameters only point at them.
#pragma once

#include <string>
#include <vector>

#include "framework/plugin_parameter.h"

class FloatPluginParameterUnit {
public:
    // A suffix typed after a number: the number times `factor`, then `convert`.
    struct SuffixEntry {
        std::string name;
        float factor;
        FloatCurve convert;
    };

    // The primary name becomes the first suffix and the parameter's unit text.
    explicit FloatPluginParameterUnit(const std::string& primaryName);
    FloatPluginParameterUnit(const FloatPluginParameterUnit&) = delete;
    FloatPluginParameterUnit& operator=(const FloatPluginParameterUnit&) = delete;

    virtual bool formatValue(float plain, std::string& text) const;
    // Text that holds no number; on success `log2Plain` is log2 of the plain value.
    virtual bool parseSpecial(const std::string& text, float& log2Plain) const;
    virtual void configure(FloatParameterDisplay& display) const;
    // Reinterprets a number typed without suffix (all values plain).
    virtual void adjustBareNumber(float& number, float current, float low, float high) const;
    virtual ~FloatPluginParameterUnit() = default;

    const std::string& primaryName() const { return suffixes.front().name; }
    const SuffixEntry* findSuffix(const std::string& suffix) const;

    std::vector<SuffixEntry> suffixes;
};

class FreqParameterUnit : public FloatPluginParameterUnit {
public:
    explicit FreqParameterUnit(const std::string& primaryName = "Hz");
    bool parseSpecial(const std::string& text, float& log2Plain) const override;
    void configure(FloatParameterDisplay& display) const override;
};

class HzParameterUnit : public FreqParameterUnit {
public:
    explicit HzParameterUnit(const std::string& primaryName = "Hz") : FreqParameterUnit(primaryName) {}
};

// The value is log2 of Hz.
class ExpFreqParameterUnit : public FreqParameterUnit {
public:
    explicit ExpFreqParameterUnit(const std::string& primaryName = "Hz") : FreqParameterUnit(primaryName) {}
    void configure(FloatParameterDisplay& display) const override;
};

// Like the exponential unit, with a stretch below 0.125 Hz that reaches 0.
class ExpFreqWithZeroParameterUnit : public ExpFreqParameterUnit {
public:
    explicit ExpFreqWithZeroParameterUnit(const std::string& primaryName = "Hz") : ExpFreqParameterUnit(primaryName) {}
    void configure(FloatParameterDisplay& display) const override;
};

class MsParameterUnit : public FloatPluginParameterUnit {
public:
    explicit MsParameterUnit(const std::string& primaryName = "ms");
    bool formatValue(float plain, std::string& text) const override;
    void adjustBareNumber(float& number, float current, float low, float high) const override;
};

class SecParameterUnit : public FloatPluginParameterUnit {
public:
    explicit SecParameterUnit(const std::string& primaryName = "sec");
    bool formatValue(float plain, std::string& text) const override;
    void adjustBareNumber(float& number, float current, float low, float high) const override;
};

// Gains may also be typed as amplitude factors ("2x", "0.5*").
class DBParameterUnitBase : public FloatPluginParameterUnit {
public:
    explicit DBParameterUnitBase(const std::string& primaryName);
};

class DBParameterUnit : public DBParameterUnitBase {
public:
    explicit DBParameterUnit(const std::string& primaryName = "dB") : DBParameterUnitBase(primaryName) {}
    void configure(FloatParameterDisplay& display) const override;
};

class DBRangeParameterUnit : public DBParameterUnitBase {
public:
    explicit DBRangeParameterUnit(const std::string& primaryName = "dB") : DBParameterUnitBase(primaryName) {}
    void configure(FloatParameterDisplay& display) const override;
};

// Octave values shown in semitones.
class OctavesParameterUnit : public FloatPluginParameterUnit {
public:
    explicit OctavesParameterUnit(const std::string& primaryName = "semitones");
    void configure(FloatParameterDisplay& display) const override;
};

class PercentParameterUnit : public FloatPluginParameterUnit {
public:
    explicit PercentParameterUnit(const std::string& primaryName = "%") : FloatPluginParameterUnit(primaryName) {}
    void configure(FloatParameterDisplay& display) const override;
};

class RatioParameterUnit : public FloatPluginParameterUnit {
public:
    explicit RatioParameterUnit(const std::string& primaryName = ":1") : FloatPluginParameterUnit(primaryName) {}
    void configure(FloatParameterDisplay& display) const override;
};

class SlopeParameterUnit : public FloatPluginParameterUnit {
public:
    explicit SlopeParameterUnit(const std::string& primaryName = "dB/oct") : FloatPluginParameterUnit(primaryName) {}
    void configure(FloatParameterDisplay& display) const override;
};

// The module's unit objects, built in this order at load and destroyed in
// reverse order at unload.
struct ParameterUnits {
    HzParameterUnit linearFrequency{"Hz"};
    ExpFreqParameterUnit exponentialFrequency{"Hz"};
    ExpFreqWithZeroParameterUnit exponentialFrequencyWithZero{"Hz"};
    MsParameterUnit milliseconds{"ms"};
    SecParameterUnit seconds{"sec"};
    DBParameterUnit decibels{"dB"};
    DBParameterUnit truePeakDecibels{"dBTP"};
    DBRangeParameterUnit decibelRange{"dB"};
    OctavesParameterUnit pitchInterval{"semitones"};
    PercentParameterUnit percent{"%"};
    RatioParameterUnit ratio{":1"};
    SlopeParameterUnit slope{"dB/oct"};
};

const ParameterUnits& parameterUnits();

// Value-mapping curves that units install into parameters. The level curves
// that products install (fader law, dB and amplitude, odd compression map) are
// the signal side's own: base/level_mapping.h and dsp/dynamics/band_compander.h.
float log2Curve(float x);
float exp2Curve(float x);
float expWithZeroCurve(float x);
float expWithZeroCurveInverse(float y);
float times12Curve(float x);
float dividedBy12Curve(float x);

// The knob taper of the interface's pan and width knobs, and its inverse.
float centreWeightedTaper(float x);
float centreWeightedTaperInverse(float y);
inline float centreFineToNormalised(float x) { return centreWeightedTaper(x); }
inline float centreFineFromNormalised(float y) { return centreWeightedTaperInverse(y); }
