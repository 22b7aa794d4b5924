// Taper and display delegates of the AAX parameters that mirror plug-in
// parameters: every question goes to the framework parameter, so the host
// shows exactly the plug-in's ranges, curves and texts. Stepped parameters
// start at 0 on the host side (the value minus the parameter's minimum).
#pragma once

#include <cmath>
#include <string>

#include "adapters/aax/aax_effect_base.h"
#include "framework/plugin_parameter.h"

template <typename T>
class ParamTaperDelegate;

template <>
class ParamTaperDelegate<float> : public AaxTaperDelegate<float> {
public:
    explicit ParamTaperDelegate(AbstractPluginParameter* parameter) : parameter(parameter) {}
    ~ParamTaperDelegate() override = default;
    ParamTaperDelegate* Clone() const override { return new ParamTaperDelegate(parameter); }
    float GetMaximumValue() const override { return parameter->maximum(); }
    float GetMinimumValue() const override { return parameter->minimum(); }
    float ConstrainRealValue(float value) const override {
        const float low = parameter->minimum();
        if (!(value >= low)) return low;
        const float high = parameter->maximum();
        return value < high ? value : high;
    }
    float NormalizedToReal(double normalized) const override {
        return parameter->valueFromNormalized(static_cast<float>(normalized));
    }
    double RealToNormalized(float value) const override { return parameter->normalizedFromValue(value); }

    AbstractPluginParameter* parameter; // not owned
};

template <typename T>
class ParamDisplayDelegate : public AaxDisplayDelegate<T> {
public:
    explicit ParamDisplayDelegate(AbstractPluginParameter* parameter) : parameter(parameter) {}
    ~ParamDisplayDelegate() override = default;
    ParamDisplayDelegate* Clone() const override { return new ParamDisplayDelegate(parameter); }
    bool ValueToString(T value, int32_t maxChars, std::string& text) const override {
        float plain = static_cast<float>(value);
        if (parameter->kind == AbstractPluginParameter::Stepped) {
            plain = static_cast<float>(value) + parameter->minimum();
            if constexpr (std::is_integral_v<T>) plain = std::trunc(plain);
        }
        text = parameter->textWithLimit(plain, maxChars);
        return true;
    }
    bool ValueToString(T value, std::string& text) const override { return ValueToString(value, 0, text); }
    bool StringToValue(const std::string& text, T& value) const override {
        float plain = 0.0f;
        if (!parameter->parseText(text, plain)) return false;
        if (parameter->kind == AbstractPluginParameter::Stepped) plain -= parameter->minimum();
        value = static_cast<T>(plain); // truncation toward zero for int
        return true;
    }

    AbstractPluginParameter* parameter; // not owned
};
