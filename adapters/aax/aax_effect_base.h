// The plug-in side of the AAX host interface: the parameter manager with its
// taper and display delegates, the packet dispatcher, the controls-chunk
// parser, and the reference-counted bases of the effect-parameters object
// and the offline host processor. The product's adapter derives from these.
//
// Threading: parameter calls come from the host's main and parameter
// threads and from whichever thread edits a plug-in parameter; the manager's
// list is fixed after EffectInit, and values are atomics, so readers never
// see a torn value. The audio thread touches none of this.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "adapters/aax/aax_host.h"

// ---- delegates

template <typename T>
class AaxTaperDelegate {
public:
    // Virtual because AaxParameter deletes its delegates through a pointer to this base.
    virtual ~AaxTaperDelegate() = default;
    // The implementations here answer with a copy made by new, so the caller owns it and has to
    // delete it.
    virtual AaxTaperDelegate* Clone() const = 0;
    virtual T GetMaximumValue() const = 0;
    virtual T GetMinimumValue() const = 0;
    virtual T ConstrainRealValue(T value) const = 0;
    virtual T NormalizedToReal(double normalized) const = 0;
    virtual double RealToNormalized(T value) const = 0;
};

template <typename T>
class AaxDisplayDelegate {
public:
    virtual ~AaxDisplayDelegate() = default;
    virtual AaxDisplayDelegate* Clone() const = 0;
    virtual bool ValueToString(T value, int32_t maxChars, std::string& text) const = 0;
    virtual bool ValueToString(T value, std::string& text) const = 0;
    virtual bool StringToValue(const std::string& text, T& value) const = 0;
};

template <typename T>
class AaxBinaryTaperDelegate : public AaxTaperDelegate<T> {
public:
    AaxBinaryTaperDelegate* Clone() const override { return new AaxBinaryTaperDelegate(*this); }
    T GetMaximumValue() const override { return T(true); }
    T GetMinimumValue() const override { return T(false); }
    T ConstrainRealValue(T value) const override { return value; }
    // The threshold itself counts as true: 0.5 gives true and 0.49 gives false. NaN fails the
    // comparison and gives false.
    T NormalizedToReal(double normalized) const override { return T(normalized >= 0.5); }
    double RealToNormalized(T value) const override { return value ? 1.0 : 0.0; }
};

template <typename T>
class AaxBinaryDisplayDelegate : public AaxDisplayDelegate<T> {
public:
    AaxBinaryDisplayDelegate(std::string falseText, std::string trueText)
        : falseText(std::move(falseText)), trueText(std::move(trueText)) {}
    AaxBinaryDisplayDelegate* Clone() const override { return new AaxBinaryDisplayDelegate(*this); }
    bool ValueToString(T value, int32_t maxChars, std::string& text) const override {
        text = value ? trueText : falseText;
        // The limit counts bytes, and 0 or a negative number means no limit, which the overload
        // without maxChars relies on. With a limit of 2, "Off" becomes "Of".
        if (maxChars > 0 && text.size() > static_cast<size_t>(maxChars)) text.resize(static_cast<size_t>(maxChars));
        return true;
    }
    bool ValueToString(T value, std::string& text) const override { return ValueToString(value, 0, text); }
    // The text has to match one of the two labels exactly, including case, so a label shortened by
    // maxChars does not convert back. On a mismatch value keeps what it held. If both labels are
    // the same, the text reads as true.
    bool StringToValue(const std::string& text, T& value) const override {
        if (text == trueText)
            value = T(true);
        else if (text == falseText)
            value = T(false);
        else
            return false;
        return true;
    }

    std::string falseText, trueText;
};

// Whole numbers from minimum to maximum, evenly spread over 0..1.
template <typename T>
class AaxStateTaperDelegate : public AaxTaperDelegate<T> {
public:
    // Expects minimum <= maximum; neither the constructor nor the conversions swap them.
    AaxStateTaperDelegate(T minimum, T maximum) : minimum(minimum), maximum(maximum) {}
    AaxStateTaperDelegate* Clone() const override { return new AaxStateTaperDelegate(*this); }
    T GetMaximumValue() const override { return maximum; }
    T GetMinimumValue() const override { return minimum; }
    T ConstrainRealValue(T value) const override {
        return value < minimum ? minimum : (value > maximum ? maximum : value);
    }
    T NormalizedToReal(double normalized) const override {
        // Written as a negated comparison so that NaN also lands on 0.0. A plain normalized < 0.0
        // would let NaN through to the cast below, where converting it to an integer is undefined.
        if (!(normalized >= 0.0)) normalized = 0.0;
        if (normalized > 1.0) normalized = 1.0;
        // Adding 0.5 before the floor rounds to the nearest whole number, with halves going up.
        // For 0 to 4, 0.3 gives 1.2, then 1.7, then 1, while 0.375 gives 1.5, then 2.0, then 2.
        // Floor keeps this rule below zero too: -1.5 becomes -1, where a bare cast of -1.2 + 0.5
        // would cut towards zero.
        return static_cast<T>(
            std::floor(static_cast<double>(minimum) + normalized * (static_cast<double>(maximum) - minimum) + 0.5));
    }
    double RealToNormalized(T value) const override {
        // The maximum is widened to double first, so the subtraction cannot overflow T even when
        // the range covers all of int32_t.
        const double range = static_cast<double>(maximum) - minimum;
        // A range holding a single value answers 0.0 instead of dividing by zero. For 0 to 4, the
        // value 3 gives 0.75, and 9 is first limited to 4 and gives 1.0.
        return range > 0.0 ? (static_cast<double>(ConstrainRealValue(value)) - minimum) / range : 0.0;
    }

    T minimum, maximum;
};

// ---- parameters

class AaxParameterBase {
public:
    enum ValueType : int32_t { BoolValue, IntValue, FloatValue, DoubleValue };

    AaxParameterBase(std::string id, std::string name, bool automatable)
        : id(std::move(id)), name(std::move(name)), automatable(automatable) {}
    // Virtual because the manager owns its parameters through this base, and destroying one must
    // also free the delegates held by AaxParameter.
    virtual ~AaxParameterBase() = default;

    virtual ValueType valueType() const = 0;
    virtual double normalizedValue() const = 0;
    virtual void setNormalizedValue(double normalized) = 0;
    virtual double defaultNormalizedValue() const = 0;
    virtual std::string valueString(double normalized, int32_t maxChars) const = 0;
    // False when the text does not parse; normalized is then untouched.
    virtual bool normalizedFromString(const std::string& text, double& normalized) const = 0;
    // The value in one form; false when the parameter cannot give that form.
    virtual bool getValueAsFloat(float& value) const { return false; }
    // These typed getters and setters refuse by default. AaxParameter overrides them all and
    // accepts just the form that equals its own T.
    virtual bool getValueAsInt32(int32_t& value) const { return false; }
    virtual bool getValueAsBool(bool& value) const { return false; }
    virtual bool getValueAsDouble(double& value) const { return false; }
    virtual bool setValueWithFloat(float value) { return false; }
    virtual bool setValueWithInt32(int32_t value) { return false; }
    virtual bool setValueWithBool(bool value) { return false; }
    virtual bool setValueWithDouble(double value) { return false; }

    // The identifier, name and automatable flag are const, so threads can read them without
    // synchronisation.
    const std::string id;
    const std::string name;
    const bool automatable;
    // The defaults describe an on/off control: two steps, discrete. Both this and type are plain
    // integers without synchronisation, so a parameter of another kind needs them set before other
    // threads can see it.
    int32_t numberOfSteps = 2;
    int32_t type = kAaxParameterDiscrete;
};

template <typename T>
class AaxParameter : public AaxParameterBase {
public:
    // Takes ownership of both delegates.
    AaxParameter(std::string id, std::string name, T defaultValue, AaxTaperDelegate<T>* taper,
                 AaxDisplayDelegate<T>* display, bool automatable)
        : AaxParameterBase(std::move(id), std::move(name), automatable),
          taper(taper),
          display(display),
          defaultValue(taper->ConstrainRealValue(defaultValue)),
          current(this->defaultValue) {}

    // There is no general body, just the four specialisations below, so T has to be bool, int32_t,
    // float or double. Another T would compile here but fail to link.
    ValueType valueType() const override;
    // The real value is what is stored, and the normalized one is worked out on each read. It can
    // therefore differ from what was set: on a 0 to 4 state taper, setting 0.3 stores 1 and reads
    // back as 0.25.
    double normalizedValue() const override { return taper->RealToNormalized(current.load()); }
    void setNormalizedValue(double normalized) override {
        // A single atomic store, so with two writers the later one wins. Nothing here marks a
        // packet dirty or moves the change counter; that is left to the caller.
        current.store(taper->ConstrainRealValue(taper->NormalizedToReal(normalized)));
    }
    double defaultNormalizedValue() const override { return taper->RealToNormalized(defaultValue); }
    std::string valueString(double normalized, int32_t maxChars) const override {
        std::string text;
        // Formats the position passed in, not the current value. It takes the same taper steps as
        // setNormalizedValue, so the text shows the value that setting this position would store.
        display->ValueToString(taper->ConstrainRealValue(taper->NormalizedToReal(normalized)), maxChars, text);
        return text;
    }
    bool normalizedFromString(const std::string& text, double& normalized) const override {
        // Parsing goes into a local, so the caller's normalized is written only once the text has
        // been accepted.
        T value{};
        if (!display->StringToValue(text, value)) return false;
        // A number outside the range is limited, not refused: on a 0 to 4 taper, a parsed 9
        // becomes 4 and gives 1.0.
        normalized = taper->RealToNormalized(taper->ConstrainRealValue(value));
        return true;
    }
    T value() const { return current.load(); }
    void setValue(T value) { current.store(taper->ConstrainRealValue(value)); }

    bool getValueAsFloat(float& value) const override;
    bool getValueAsInt32(int32_t& value) const override;
    bool getValueAsBool(bool& value) const override;
    bool getValueAsDouble(double& value) const override;
    bool setValueWithFloat(float value) override;
    bool setValueWithInt32(int32_t value) override;
    bool setValueWithBool(bool value) override;
    bool setValueWithDouble(double value) override;

    // Must not be null: the constructor already calls through the taper to limit the default
    // value.
    std::unique_ptr<AaxTaperDelegate<T>> taper;
    std::unique_ptr<AaxDisplayDelegate<T>> display;
    // Has to stay declared before current. Members are initialised in declaration order, and
    // current starts from this already limited default, not from the raw constructor argument.
    const T defaultValue;
    // Holds the real value after the taper has limited it; the constructor and both setters keep
    // to that rule.
    std::atomic<T> current;
};

// A full specialisation is an ordinary function, so without inline each source file including this
// header would define it again and the link would fail.
template <>
inline AaxParameterBase::ValueType AaxParameter<bool>::valueType() const {
    return BoolValue;
}
template <>
inline AaxParameterBase::ValueType AaxParameter<int32_t>::valueType() const {
    return IntValue;
}
template <>
inline AaxParameterBase::ValueType AaxParameter<float>::valueType() const {
    return FloatValue;
}
template <>
inline AaxParameterBase::ValueType AaxParameter<double>::valueType() const {
    return DoubleValue;
}

// The typed getters and setters below share one pattern: the type is compared at compile time, and
// the branch is dropped for any other T. There is no conversion, so an int32_t parameter refuses a
// float even when it is a whole number.
template <typename T>
bool AaxParameter<T>::getValueAsFloat(float& v) const {
    if constexpr (std::is_same_v<T, float>) {
        v = value();
        return true;
    }
    // Reached when T is another type; v is left as the caller passed it.
    return false;
}
template <typename T>
bool AaxParameter<T>::getValueAsInt32(int32_t& v) const {
    if constexpr (std::is_same_v<T, int32_t>) {
        v = value();
        return true;
    }
    return false;
}
template <typename T>
bool AaxParameter<T>::getValueAsBool(bool& v) const {
    if constexpr (std::is_same_v<T, bool>) {
        v = value();
        return true;
    }
    return false;
}
template <typename T>
bool AaxParameter<T>::getValueAsDouble(double& v) const {
    if constexpr (std::is_same_v<T, double>) {
        v = value();
        return true;
    }
    return false;
}
template <typename T>
bool AaxParameter<T>::setValueWithFloat(float v) {
    if constexpr (std::is_same_v<T, float>) {
        setValue(v);
        return true;
    }
    return false;
}
// True means that the type matched, not that the number was kept as given. With a 0 to 4 state
// taper, setting 9 stores 4 and still answers true.
template <typename T>
bool AaxParameter<T>::setValueWithInt32(int32_t v) {
    if constexpr (std::is_same_v<T, int32_t>) {
        setValue(v);
        return true;
    }
    return false;
}
template <typename T>
bool AaxParameter<T>::setValueWithBool(bool v) {
    if constexpr (std::is_same_v<T, bool>) {
        setValue(v);
        return true;
    }
    return false;
}
template <typename T>
bool AaxParameter<T>::setValueWithDouble(double v) {
    if constexpr (std::is_same_v<T, double>) {
        setValue(v);
        return true;
    }
    return false;
}

// ---- the controls-chunk parser: entries of a key, a type and a value
//
// Data: per entry one type byte ('I' int32, 'D' double), a 16-bit key
// length, the key's bytes and the value, all little-endian. A key is found
// by searching from the entry after the last one found, wrapping around.
class AaxChunkDataParser {
public:
    static constexpr int32_t kVersion = 1;

    // The search position is an index into entries, so it has to be reset together with them; -1
    // makes the next search begin at entry 0.
    void clear() {
        entries.clear();
        lastFound = -1;
    }
    // Appends without looking for the key, so adding the same key twice keeps both entries.
    void addInt32(const std::string& key, int32_t value) { entries.push_back({key, 'I', value, 0.0}); }
    void addDouble(const std::string& key, double value) { entries.push_back({key, 'D', 0, value}); }
    // Not const, because a search moves the remembered position. Two threads therefore must not
    // search one parser at the same time.
    bool findInt32(const std::string& key, int32_t& value);
    bool findDouble(const std::string& key, double& value);
    // By the layout above, an int32 entry with a four-byte key takes 1 + 2 + 4 + 4 = 11 bytes and
    // a double entry 15. Adding entries between this call and writeData makes a buffer of this
    // size too small.
    int32_t dataSize() const;
    int32_t version() const { return kVersion; }
    // Writes exactly dataSize() bytes.
    void writeData(uint8_t* out) const;
    // False (and nothing kept) for damaged data.
    bool load(const uint8_t* data, int32_t size);

private:
    // The type byte says which of the two value members counts; the add methods set the other one
    // to zero.
    struct Entry {
        std::string key;
        char type;
        int32_t intValue;
        double doubleValue;
    };
    int32_t find(const std::string& key, char type);

    std::vector<Entry> entries;
    int32_t lastFound = -1;
};

// ---- the effect-parameters object's base

class AaxEffectParametersBase : public IAaxEffectParameters {
public:
    AaxEffectParametersBase();
    AaxEffectParametersBase(const AaxEffectParametersBase&) = delete;
    AaxEffectParametersBase& operator=(const AaxEffectParametersBase&) = delete;

    int32_t addReference() override;
    int32_t release() override;
    AaxResult initialize(IAaxController* controller, IAaxAutomationDelegate* automation) override;
    // The hook where a derived class adds its parameters and packets. The list must not change
    // afterwards, since other threads then read it without a lock.
    virtual AaxResult EffectInit() { return kAaxSuccess; }

    AaxResult NotificationReceived(uint32_t, const void*, uint32_t) override { return kAaxSuccess; }
    AaxResult GetParameterValueInfo(const char*, int32_t, int32_t&) override { return kAaxErrorUnimplemented; }
    // Stores the value into the named parameter and marks its packet dirty.
    AaxResult UpdateParameterNormalizedValue(const char* parameterId, double value, int32_t source) override;
    AaxResult ResetFieldData(int32_t, void*, uint32_t) override { return kAaxSuccess; }
    // The chunk defaults agree with each other: the count is 0, so each index and each chunk id is
    // refused. A derived class that offers a chunk has to override them as a set.
    AaxResult GetNumberOfChunks(int32_t& count) override {
        count = 0;
        return kAaxSuccess;
    }
    AaxResult GetChunkIDFromIndex(int32_t, uint32_t& chunkId) override {
        // The output is filled even on failure, so a caller that ignores the result does not read
        // an uninitialised id.
        chunkId = 0;
        return kAaxErrorInvalidChunkIndex;
    }
    AaxResult GetChunkSize(uint32_t, uint32_t& size) override {
        size = 0;
        return kAaxErrorInvalidChunkId;
    }
    AaxResult GetChunk(uint32_t, AaxPlugInChunk*) override { return kAaxErrorInvalidChunkId; }
    AaxResult SetChunk(uint32_t, const AaxPlugInChunk*) override { return kAaxErrorInvalidChunkId; }
    AaxResult CompareActiveChunk(const AaxPlugInChunk*, bool& equal) override {
        // With no chunk of its own, the base has nothing that could differ from the host's copy.
        equal = true;
        return kAaxSuccess;
    }
    AaxResult GetCurveData(uint32_t, const float*, uint32_t, float*) override { return kAaxErrorUnimplemented; }
    AaxResult GetCustomData(uint32_t, uint32_t, void*, uint32_t& written) override {
        written = 0;
        return kAaxErrorUnimplemented;
    }
    AaxResult GetCurveDataDisplayRange(uint32_t, float&, float&, float&, float&) override {
        return kAaxErrorUnimplemented;
    }

    int32_t GetNumberOfParameters() override { return static_cast<int32_t>(parameters.size()); }
    AaxResult GetParameterIdFromIndex(int32_t index, AaxString& id) override;
    AaxResult GetParameterName(const char* parameterId, AaxString& name) override;
    AaxResult GetParameterNormalizedValue(const char* parameterId, double& value) override;
    AaxResult GetParameterDefaultNormalizedValue(const char* parameterId, double& value) override;
    // Unlike UpdateParameterNormalizedValue, this is the request side. With host automation, the
    // request goes out and the host answers through UpdateParameterNormalizedValue, which stores
    // the value and marks the packet; GenerateCoefficients later sends it.
    AaxResult SetParameterNormalizedValue(const char* parameterId, double value) override;
    AaxResult GetParameterNumberOfSteps(const char* parameterId, int32_t& steps) override;
    AaxResult GetParameterType(const char* parameterId, int32_t& type) override;
    AaxResult GetParameterIsAutomatable(const char* parameterId, bool& automatable) override;
    AaxResult GetParameterValueString(const char* parameterId, int32_t maxChars, AaxString& text) override;
    AaxResult GetParameterStringFromValue(const char* parameterId, double normalized, int32_t maxChars,
                                          AaxString& text) override;
    AaxResult GetParameterValueFromString(const char* parameterId, const char* text, double& normalized) override;
    AaxResult GetNumberOfChanges(int32_t& changes) override;
    AaxResult GenerateCoefficients() override;

    // ---- services of the base for the product's adapter
    void addParameter(std::unique_ptr<AaxParameterBase> parameter);
    // The pointer stays owned by this object and must not be deleted or kept beyond its lifetime.
    AaxParameterBase* findParameter(const char* parameterId) const;
    AaxParameterBase* parameterAt(int32_t index) const;
    // The dispatcher's default handler: whenever the parameter is dirty, its
    // value goes to the field as a 32-bit integer.
    void registerPacket(const char* parameterId, int32_t field);
    // Needed after a direct setValue on a parameter, which stores the value but leaves the
    // packet's flag alone.
    AaxResult setPacketDirty(const char* parameterId);
    AaxResult touchParameter(const char* parameterId);
    AaxResult releaseParameter(const char* parameterId);
    // An atomic add, so edits made on two threads at once are both counted.
    void incrementChangeCounter() { changeCounter.fetch_add(1); }
    // Parameters the controls chunk leaves out.
    std::set<std::string> filteredParameters;

    // The host-side interfaces are held as plain pointers and have protected destructors, so this
    // object cannot delete them. They are null at first.
    IAaxController* controller = nullptr;
    IAaxAutomationDelegate* automation = nullptr;
    IAaxTransport* hostTransport = nullptr;
    AaxChunkDataParser chunkParser;

protected:
    // Protected, so code holding a base pointer has to end the object's life through release.
    ~AaxEffectParametersBase() override;

private:
    struct Packet {
        std::string parameterId;
        int32_t field;
        // Starts true so that the first GenerateCoefficients sends the starting value even if
        // nobody has changed the parameter.
        std::atomic<bool> dirty{true};
    };
    std::vector<std::unique_ptr<AaxParameterBase>> parameters;
    // The atomic flag makes a Packet impossible to copy or move, so the vector holds pointers;
    // growing it leaves the packets where they are.
    std::vector<std::unique_ptr<Packet>> packets;
    // Starts at 1 for the creator, who owes one release without having called addReference.
    std::atomic<int32_t> references{1};
    std::atomic<int32_t> changeCounter{0};
};

// ---- the offline host processor's base

class AaxHostProcessorBase : public IAaxHostProcessor {
public:
    AaxHostProcessorBase() = default;
    AaxHostProcessorBase(const AaxHostProcessorBase&) = delete;
    AaxHostProcessorBase& operator=(const AaxHostProcessorBase&) = delete;

    // The base covers counting, set-up and the two Post calls. The render and analyse calls stay
    // pure virtual, so a derived class must supply them.
    int32_t addReference() override;
    int32_t release() override;
    AaxResult initialize(IAaxOfflineHost* host, IAaxEffectParameters* effect) override;
    AaxResult PostRender() override { return kAaxSuccess; }
    AaxResult PostAnalyze() override { return kAaxSuccess; }

    IAaxEffectParameters* effectParameters() const { return effect; }
    // Without a host this gives 0, which looks the same as a real location of 0.
    int64_t location() const { return host ? host->location() : 0; }
    AaxResult getAudio(const float* const* inputs, int32_t inputCount, int64_t at, int32_t& samples) {
        // samples is both the number wanted and the number delivered, so read it again after the
        // call. Without a host it keeps the requested number, and only the error code tells that
        // nothing was fetched.
        return host ? host->getAudio(inputs, inputCount, at, samples) : kAaxErrorNullObject;
    }

protected:
    ~AaxHostProcessorBase() override;

private:
    IAaxOfflineHost* host = nullptr;
    IAaxEffectParameters* effect = nullptr;
    // Counted separately from the effect-parameters object, and also starting with the creator's
    // own reference.
    std::atomic<int32_t> references{1};
};
