// Plug-in parameters. A parameter converts between four views of one setting:
//   normalized  0..1, the host automation position;
//   value       the parameter's own domain, what setValue stores (a float
//               range, or an index range for stepped parameters);
//   plain       the number the user reads and types (Hz, dB, ms);
//   typed       what value listeners receive (a float for the signal side,
//               the enumeration's raw value for stepped parameters).
// Parameters have no lock: the owner's setParameter serialises changes. The
// current value is a relaxed atomic because the audio thread and the editor
// read it while another thread sets it.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/property.h"
#include "framework/parameter_owner.h"

class FloatPluginParameterUnit;

// A change no larger than this counts as no change.
constexpr float kParameterChangeThreshold = 1.1920929e-7f;

// A text that many parameters hold alike (help texts): every distinct text
// is kept once per process, until it ends, and the holders point at it. Reads
// like a const std::string; assignments take a lock (set-up only, never on
// the audio thread).
class SharedText {
public:
    SharedText();
    SharedText(std::string_view text) { assign(text); }
    SharedText(const char* text) { assign(text); }
    SharedText(const std::string& text) { assign(text); }
    SharedText& operator=(std::string_view text) { return assign(text); }
    SharedText& operator=(const char* text) { return assign(text); }
    SharedText& operator=(const std::string& text) { return assign(text); }

    operator const std::string&() const { return *text_; }
    const std::string& str() const { return *text_; }
    bool empty() const { return text_->empty(); }
    std::size_t size() const { return text_->size(); }
    const char* c_str() const { return text_->c_str(); }
    void clear();

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.text_ == b.text_; }
    friend bool operator==(const SharedText& a, const std::string& b) { return *a.text_ == b; }
    friend bool operator==(const SharedText& a, const char* b) { return *a.text_ == b; }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& text);

private:
    SharedText& assign(std::string_view text);
    const std::string* text_;
};

class AbstractPluginParameter {
public:
    enum Kind : int32_t { Continuous = 0, Stepped = 1 };

    // Registers with the owner (when given) and keeps the returned index.
    AbstractPluginParameter(GenericParameterOwner* owner, int32_t kind, const std::string& name);
    AbstractPluginParameter(const AbstractPluginParameter&) = delete;
    AbstractPluginParameter& operator=(const AbstractPluginParameter&) = delete;

    virtual ~AbstractPluginParameter();
    virtual float valueFromPlain(float plain) const;
    virtual float valueFromTyped(float typed) const;
    virtual float plainFromValue(float value) const;
    virtual float typedFromValue(float value) const;
    virtual float normalizedFromValue(float value) const = 0;
    virtual float normalizedFromValueForKey(float value, int key) const;
    virtual float valueFromNormalized(float normalized) const = 0;
    // False when the text does not parse; `value` is then the current value.
    virtual bool parseText(const std::string& text, float& value) const;
    virtual bool valueFromNormalizedForKey(float normalized, int key, float& value) const;
    // A budget of 0 means no limit.
    virtual std::string textWithLimit(float value, int maxChars) const;
    virtual std::string text(float value) const = 0;
    virtual float defaultValue() const = 0;
    virtual int32_t limitForKey(int key) const;
    virtual float maximum() const = 0;
    virtual float minimum() const = 0;
    virtual float rescaleRelative(float value, float from, float to) const;
    virtual float value() const = 0;
    virtual int32_t hostValueInfoCode() const;
    virtual bool hasValueNames() const;
    virtual void setValue(float value, int flags) = 0;
    virtual bool isNumeric() const = 0;
    virtual void notifyListeners(float value);

    std::vector<std::string> alternativeNames;
    int32_t automatable = 1;
    std::string name;
    int32_t index = -1;
    std::string publicName;
    SharedText helpText;
    GenericParameterOwner* owner;
    int32_t kind;
};

template <typename T>
class ParameterValueListener {
public:
    virtual void valueChanged(T typedValue, AbstractPluginParameter* parameter) = 0;

protected:
    ~ParameterValueListener() = default;
};

// The typed layer: what listeners of a parameter of type T receive.
template <typename T>
class TypedPluginParameter : public AbstractPluginParameter {
public:
    using Listener = ParameterValueListener<T>;
    using AbstractPluginParameter::AbstractPluginParameter;

    T typedValue() const { return static_cast<T>(typedFromValue(value())); }

    void addListener(Listener* listener) { listeners.push_back(listener); }
    void removeListener(Listener* listener) {
        for (auto it = listeners.begin(); it != listeners.end(); ++it)
            if (*it == listener) {
                listeners.erase(it);
                return;
            }
    }

    std::vector<Listener*> listeners; // not owned
};

using FloatCurve = float (*)(float);
using CustomFormatter = std::string (*)(float plain);

float identityCurve(float x);

// How a float parameter shows and reads its value; configured by its unit.
struct FloatParameterDisplay {
    explicit FloatParameterDisplay(AbstractPluginParameter* owningParameter) : parameter(owningParameter) {}
    FloatParameterDisplay(const FloatParameterDisplay&) = delete;
    FloatParameterDisplay& operator=(const FloatParameterDisplay&) = delete;

    Property<std::string> unitSeparator{std::string(" ")};
    Property<std::string> prefix{std::string()};
    std::string format = "%.3f";
    FloatCurve plainCurve = identityCurve;
    FloatCurve plainCurveInverse = identityCurve;
    float plainOffset = 0.0f;
    float plainScale = 1.0f;
    std::string unitText;
    CustomFormatter customFormatter = nullptr;
    FloatCurve valueCurve = identityCurve;
    FloatCurve valueCurveInverse = identityCurve;
    float typedOffset = 0.0f;
    AbstractPluginParameter* parameter;
    float typedScale = 1.0f;
    const FloatPluginParameterUnit* unit = nullptr;
    // The unit word that customFormatter writes itself (never appended): typed
    // text may carry it after a number, as it may carry unitText.
    std::string formatterUnitText;
};

class FloatPluginParameter : public TypedPluginParameter<float> {
public:
    FloatPluginParameter(GenericParameterOwner* owner, const std::string& name);

    float valueFromPlain(float plain) const override;
    float valueFromTyped(float typed) const override;
    float plainFromValue(float value) const override;
    float typedFromValue(float value) const override;
    float normalizedFromValue(float value) const override;
    float valueFromNormalized(float normalized) const override;
    bool parseText(const std::string& text, float& value) const override;
    std::string text(float value) const override;
    float defaultValue() const override { return defaultValue_; }
    float maximum() const override { return maximum_; }
    float minimum() const override { return minimum_; }
    float value() const override { return currentValue.load(std::memory_order_relaxed); }
    void setValue(float value, int flags) override;
    bool isNumeric() const override { return true; }
    void notifyListeners(float value) override;

    // Maps [minimum, maximum] linearly onto [low, high] in the typed view.
    void setDisplayRange(float low, float high);
    // Units are process-wide objects; the parameter only points at one.
    void setUnit(const FloatPluginParameterUnit* unit);
    void setRange(float minimumValue, float maximumValue, float defaultValueIn);
    // Writes the current value as the product's set-up does: no clamping, no
    // owner call, no listeners.
    void storeValue(float v) { currentValue.store(v, std::memory_order_relaxed); }

    FloatParameterDisplay display{this};

protected:
    // Steps 2 and 3 of the text: what a plain value shows.
    std::string textOfPlain(float plain) const;
    // The value, or one within a few float steps of it, whose text is `shown`.
    float nearestValueShowing(const std::string& shown, float value) const;
    // A text shown at an end of the range ("Auto", "Brickwall") is that end.
    bool parseEndText(const std::string& text, float& value) const;
    // The suffix names the unit that the text shows.
    bool isShownUnit(const std::string& suffix) const;

    float defaultValue_ = 0.0f;
    float maximum_ = 1.0f;
    float minimum_ = 0.0f;
    std::atomic<float> currentValue{0.0f};
};

// -1..+1: positive values attenuate the first channel (left or mid),
// negative values the second (right or side).
class StereoPanParameter : public FloatPluginParameter {
public:
    StereoPanParameter(GenericParameterOwner* owner, const std::string& name);

    bool parseText(const std::string& text, float& value) const override;
    std::string textWithLimit(float value, int maxChars) const override;
    std::string text(float value) const override;

    int32_t midSide = 0;
};

// Shared pieces of every stepped parameter, whatever its type T.
namespace indexed_parameter {
struct KeyRange {
    int32_t limit;
    int32_t key;
};
// Nearest index of a normalized position within [minimum, maximum].
int32_t indexFromNormalized(int32_t minimum, int32_t maximum, double normalized);
// Bounds of the key's index range, and whether the walk passed a pair.
void keyRangeBounds(const std::vector<KeyRange>& ranges, int32_t minimum, int32_t maximum, int key, int32_t& low,
                    int32_t& high, bool& passed);
// Position of the name (exact match first, then ignoring case), or -1.
int findName(const std::vector<std::string>& names, const std::string& text);
// A leading decimal integer as "%d" reads it.
bool readInteger(const std::string& text, int32_t& out);
std::vector<std::string> splitNames(const std::string& commaSeparated);
// The list splitNames makes, kept once per process for each distinct text;
// parameters with the same names share it.
const std::vector<std::string>& sharedNames(const std::string& commaSeparated);
std::string shorten(const std::string& text, int maxChars);
std::string integerText(int32_t value);
} // namespace indexed_parameter

// A stepped parameter over an enumeration, bool or int; the current value is
// kept as the raw int32 of T.
template <typename T>
class IndexedPluginParameter : public TypedPluginParameter<T> {
public:
    using KeyRange = indexed_parameter::KeyRange;

    IndexedPluginParameter(GenericParameterOwner* owner, const std::string& name)
        : TypedPluginParameter<T>(owner, AbstractPluginParameter::Stepped, name) {}

    float valueFromTyped(float typed) const override {
        return static_cast<float>(indexOfRaw(static_cast<int32_t>(typed)));
    }
    float typedFromValue(float value) const override { return static_cast<float>(rawOfIndex(toIndex(value))); }
    float normalizedFromValue(float value) const override {
        const int32_t d = maximumIndex - minimumIndex;
        return d > 0 ? static_cast<float>(toIndex(value) - minimumIndex) / static_cast<float>(d) : 0.0f;
    }
    float normalizedFromValueForKey(float value, int key) const override {
        if (keyRanges.empty()) return normalizedFromValue(value);
        int32_t low, high;
        bool passed;
        indexed_parameter::keyRangeBounds(keyRanges, minimumIndex, maximumIndex, key, low, high, passed);
        const int32_t v = toIndex(value);
        if (v <= low || v > high) return 0.0f;
        return static_cast<float>(v - low) / static_cast<float>(high - low);
    }
    float valueFromNormalized(float normalized) const override {
        return static_cast<float>(indexed_parameter::indexFromNormalized(minimumIndex, maximumIndex, normalized));
    }
    bool parseText(const std::string& text, float& value) const override {
        const int found = names ? indexed_parameter::findName(*names, text) : -1;
        if (found >= 0) {
            value = static_cast<float>(found + minimumIndex);
            return true;
        }
        int32_t raw;
        if (indexed_parameter::readInteger(text, raw)) {
            const int32_t index = indexOfRaw(raw);
            if (index >= minimumIndex && index <= maximumIndex) {
                value = static_cast<float>(index);
                return true;
            }
        }
        value = this->value();
        return false;
    }
    bool valueFromNormalizedForKey(float normalized, int key, float& value) const override {
        if (keyRanges.empty()) {
            value = valueFromNormalized(normalized);
            return true;
        }
        int32_t low, high;
        bool passed;
        indexed_parameter::keyRangeBounds(keyRanges, minimumIndex, maximumIndex, key, low, high, passed);
        const int32_t m = indexed_parameter::indexFromNormalized(0, high - low, normalized);
        value = static_cast<float>(low + m);
        return !(passed && m < 1);
    }
    std::string textWithLimit(float value, int maxChars) const override {
        return indexed_parameter::shorten(text(value), maxChars);
    }
    std::string text(float value) const override {
        const int32_t index = toIndex(value);
        if (hasValueNames()) {
            const int64_t position = static_cast<int64_t>(index) - minimumIndex;
            if (position >= 0 && position < static_cast<int64_t>(names->size()))
                return (*names)[static_cast<size_t>(position)];
        }
        return indexed_parameter::integerText(rawOfIndex(index));
    }
    float defaultValue() const override { return static_cast<float>(indexOfRaw(defaultRaw)); }
    int32_t limitForKey(int key) const override {
        for (const KeyRange& range : keyRanges)
            if (range.key == key) return range.limit;
        return -1;
    }
    float maximum() const override { return static_cast<float>(maximumIndex); }
    float minimum() const override { return static_cast<float>(minimumIndex); }
    float value() const override { return static_cast<float>(indexOfRaw(currentRaw.load(std::memory_order_relaxed))); }
    bool hasValueNames() const override { return names && !names->empty(); }
    void setValue(float value, int flags) override {
        const int32_t index = toIndex(value);
        if (index == indexOfRaw(currentRaw.load(std::memory_order_relaxed))) return;
        currentRaw.store(rawOfIndex(index), std::memory_order_relaxed);
        if (this->owner) this->owner->setParameter(this->index, static_cast<float>(index), flags);
    }
    bool isNumeric() const override { return !hasValueNames(); }
    void notifyListeners(float value) override {
        const T typed = static_cast<T>(rawOfIndex(toIndex(value)));
        for (auto* listener : this->listeners) listener->valueChanged(typed, this);
    }

    T typedValue() const { return static_cast<T>(currentRaw.load(std::memory_order_relaxed)); }
    // Sets the index of a raw value; returns the raw value.
    T setTypedValue(T raw) {
        setValue(static_cast<float>(indexOfRaw(static_cast<int32_t>(raw))), 0);
        return raw;
    }

    // A raw value missing from the table maps to the table's first index.
    int32_t indexOfRaw(int32_t raw) const {
        if (!rawTable) return raw;
        for (int32_t i = 0; i < rawTableCount; ++i)
            if (rawTable[i] == raw) return i + rawTableFirstIndex;
        return rawTableFirstIndex;
    }
    int32_t rawOfIndex(int32_t index) const {
        if (!rawTable || rawTableCount <= 0) return index;
        int64_t position = static_cast<int64_t>(index) - rawTableFirstIndex;
        position = position < 0 ? 0 : (position > rawTableCount - 1 ? rawTableCount - 1 : position);
        return rawTable[position];
    }
    void setRange(int32_t minimumValue, int32_t maximumValue, int32_t defaultRawValue) {
        minimumIndex = minimumValue;
        maximumIndex = maximumValue;
        defaultRaw = defaultRawValue;
    }
    void setValueNames(const std::string& commaSeparated) { names = &indexed_parameter::sharedNames(commaSeparated); }

    int32_t defaultRaw = 0;
    int32_t maximumIndex = 1;
    int32_t minimumIndex = 0;
    const int32_t* rawTable = nullptr;
    int32_t rawTableCount = 0;
    int32_t rawTableFirstIndex = 0;
    std::atomic<int32_t> currentRaw{0};
    // The value names (shared with every parameter of the same names), or null.
    const std::vector<std::string>* names = nullptr;
    std::vector<KeyRange> keyRanges;

private:
    // The integer part clamped into [minimum, maximum]; not-a-number gives the minimum.
    int32_t toIndex(float value) const {
        if (!(value >= static_cast<float>(minimumIndex))) return minimumIndex;
        if (value >= static_cast<float>(maximumIndex)) return maximumIndex;
        const int32_t index = static_cast<int32_t>(value);
        return index < minimumIndex ? minimumIndex : (index > maximumIndex ? maximumIndex : index);
    }
};
