// The host interface of the AAX library: what an AAX host offers the plug-in
// and what it calls on it. This is the project's own declaration, made from
// what the adapter needs; it is not the vendor's SDK and carries none of its
// code. A host (or the test host) implements the interfaces marked "host
// side"; the library implements the others.
//
// Every call is made with plain types, fixed-size text records and interface
// pointers, so that a host and the library built as a DLL never hand each
// other standard-library objects.
//
// Four-character codes are 32-bit values whose first character is the most
// significant byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

using AaxResult = int32_t;

enum AaxResultCode : AaxResult {
    kAaxSuccess = 0,
    kAaxErrorInvalidParameterId = -20001,
    kAaxErrorNullObject = -20004,
    kAaxErrorInvalidChunkIndex = -20006,
    kAaxErrorInvalidChunkId = -20007,
    kAaxErrorIncorrectChunkSize = -20008,
    kAaxErrorUnimplemented = -20009,
    kAaxErrorMalformedChunk = -20026,
    kAaxErrorInvalidInternalData = -20045,
    // Not one of the named codes: the output stem format has no layout.
    kAaxErrorUnsupportedStemFormat = -20100,
    // An offline input fetch that delivered nothing.
    kAaxErrorNoInputDelivered = -20101,
};

constexpr uint32_t aaxFourCC(const char (&text)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

// A text handed across the interface: zero-terminated UTF-8, cut to fit.
struct AaxString {
    static constexpr size_t kCapacity = 256;
    char text[kCapacity] = {};

    void set(const char* value, size_t length) {
        const size_t n = length < kCapacity - 1 ? length : kCapacity - 1;
        if (n > 0) std::memcpy(text, value, n);
        text[n] = '\0';
    }
    void set(const char* value) { set(value, value ? std::strlen(value) : 0); }
};

// ---- registration (host side)

class IAaxPropertyMap {
public:
    virtual AaxResult addProperty(uint32_t property, int64_t value) = 0;

protected:
    ~IAaxPropertyMap() = default;
};

struct AaxAlgorithmContext;
// The real-time process procedure: a batch of contexts, one per instance.
using AaxProcessProc = void (*)(AaxAlgorithmContext* const* first, const void* end);

// Create procedures, by procedure id.
enum AaxProcId : int32_t { kAaxProcEffectParameters = 0, kAaxProcGui = 1, kAaxProcHostProcessor = 3 };
class IAaxEffectParameters;
class IAaxHostProcessor;
class IAaxEffectGui;
using AaxCreateEffectParameters = IAaxEffectParameters* (*)();
using AaxCreateHostProcessor = IAaxHostProcessor* (*)();
// May answer null: the library then has no editor.
using AaxCreateGui = IAaxEffectGui* (*)();

// MIDI node types.
enum AaxMidiNodeType : int32_t { kAaxMidiNodeLocalInput = 0, kAaxMidiNodeTransport = 3 };

class IAaxComponentDescriptor {
public:
    virtual AaxResult addAudioIn(int32_t field) = 0;
    virtual AaxResult addAudioOut(int32_t field) = 0;
    virtual AaxResult addAudioBufferLength(int32_t field) = 0;
    virtual AaxResult addSampleRate(int32_t field) = 0;
    virtual AaxResult addMidiNode(int32_t field, int32_t nodeType, const char* name, uint32_t channelMask) = 0;
    virtual AaxResult addDataInPort(int32_t field, uint32_t size, int32_t portType) = 0;
    virtual AaxResult addMeters(int32_t field, const uint32_t* meterIds, uint32_t count) = 0;
    virtual AaxResult addPrivateData(int32_t field, uint32_t size, int32_t options) = 0;
    virtual AaxResult addSideChainIn(int32_t field) = 0;
    // Owned by the host; null when it cannot make one.
    virtual IAaxPropertyMap* newPropertyMap() = 0;
    virtual AaxResult addProcessProc(AaxProcessProc proc, IAaxPropertyMap* properties) = 0;

protected:
    ~IAaxComponentDescriptor() = default;
};

class IAaxEffectDescriptor {
public:
    virtual AaxResult addName(const char* name) = 0;
    virtual AaxResult addCategory(uint32_t category) = 0;
    virtual AaxResult addResourceInfo(int32_t type, const char* name) = 0;
    virtual AaxResult addProcPtr(void* proc, int32_t procId) = 0;
    virtual IAaxPropertyMap* newPropertyMap() = 0;
    virtual AaxResult setProperties(IAaxPropertyMap* properties) = 0;
    virtual AaxResult addMeterDescription(uint32_t meterId, const char* name, IAaxPropertyMap* properties) = 0;
    virtual IAaxComponentDescriptor* newComponentDescriptor() = 0;
    virtual AaxResult addComponent(IAaxComponentDescriptor* component) = 0;

protected:
    ~IAaxEffectDescriptor() = default;
};

class IAaxCollection {
public:
    virtual IAaxEffectDescriptor* newDescriptor() = 0;
    virtual AaxResult addEffect(const char* effectId, IAaxEffectDescriptor* descriptor) = 0;
    virtual AaxResult setManufacturerName(const char* name) = 0;
    virtual AaxResult addPackageName(const char* name) = 0;
    virtual AaxResult setPackageVersion(uint32_t version) = 0;

protected:
    ~IAaxCollection() = default;
};

// The library's registration entry (exported by the DLL under this name).
using AaxRegistrationEntry = AaxResult (*)(IAaxCollection* collection);

// ---- one instance (host side)

class IAaxTransport {
public:
    virtual AaxResult getCurrentNativeSampleLocation(int64_t& location) = 0;
    virtual AaxResult getCurrentTempo(double& beatsPerMinute) = 0;
    virtual AaxResult getCurrentMeter(int32_t& numerator, int32_t& denominator) = 0;
    virtual AaxResult getBarBeatPosition(int32_t& bars, int32_t& beats, int64_t& displayTicks, int64_t location) = 0;
    virtual AaxResult getTicksPerQuarter(uint32_t& ticks) = 0;
    virtual AaxResult getCurrentTicksPerBeat(uint32_t& ticks) = 0;
    virtual AaxResult isTransportPlaying(bool& playing) = 0;

protected:
    ~IAaxTransport() = default;
};

class IAaxController {
public:
    virtual AaxResult getInputStemFormat(uint32_t& format) = 0;
    virtual AaxResult getOutputStemFormat(uint32_t& format) = 0;
    virtual AaxResult getSampleRate(float& rate) = 0;
    // Asks the host to send notifications of this type to the receiver.
    virtual AaxResult requestNotification(uint32_t type, IAaxEffectParameters* receiver) = 0;
    // Copies size bytes into the instance's context field.
    virtual AaxResult postPacket(int32_t field, const void* data, uint32_t size) = 0;
    virtual AaxResult setSignalLatency(int32_t samples) = 0;
    virtual AaxResult getTransport(IAaxTransport*& transport) = 0;

protected:
    ~IAaxController() = default;
};

// The host's automation: value requests come back through
// UpdateParameterNormalizedValue.
class IAaxAutomationDelegate {
public:
    virtual AaxResult postSetValueRequest(const char* parameterId, double normalized) = 0;
    virtual AaxResult postTouchRequest(const char* parameterId) = 0;
    virtual AaxResult postReleaseRequest(const char* parameterId) = 0;

protected:
    ~IAaxAutomationDelegate() = default;
};

// Parameter types.
enum AaxParameterType : int32_t { kAaxParameterDiscrete = 0, kAaxParameterContinuous = 1 };

// A chunk record: the header, then dataSize bytes.
struct AaxPlugInChunk {
    int32_t dataSize = 0;
    int32_t version = 0;
    uint32_t manufacturerId = 0;
    uint32_t productId = 0;
    uint32_t pluginId = 0;
    uint32_t chunkId = 0;
    char name[32] = {};
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

// What the host calls on one instance's effect-parameters object.
class IAaxEffectParameters {
public:
    virtual int32_t addReference() = 0;
    // Deletes the object when the count reaches 0.
    virtual int32_t release() = 0;
    // Once, after creation; ends in the object's own initialisation.
    virtual AaxResult initialize(IAaxController* controller, IAaxAutomationDelegate* automation) = 0;

    virtual AaxResult NotificationReceived(uint32_t type, const void* data, uint32_t size) = 0;
    virtual AaxResult GetParameterValueInfo(const char* parameterId, int32_t selector, int32_t& value) = 0;
    virtual AaxResult UpdateParameterNormalizedValue(const char* parameterId, double value, int32_t source) = 0;
    virtual AaxResult ResetFieldData(int32_t field, void* data, uint32_t size) = 0;
    virtual AaxResult GetNumberOfChunks(int32_t& count) = 0;
    virtual AaxResult GetChunkIDFromIndex(int32_t index, uint32_t& chunkId) = 0;
    virtual AaxResult GetChunkSize(uint32_t chunkId, uint32_t& size) = 0;
    // chunk has room for the size GetChunkSize reported.
    virtual AaxResult GetChunk(uint32_t chunkId, AaxPlugInChunk* chunk) = 0;
    virtual AaxResult SetChunk(uint32_t chunkId, const AaxPlugInChunk* chunk) = 0;
    virtual AaxResult CompareActiveChunk(const AaxPlugInChunk* chunk, bool& equal) = 0;
    virtual AaxResult GetCurveData(uint32_t curveType, const float* values, uint32_t count, float* out) = 0;
    virtual AaxResult GetCustomData(uint32_t block, uint32_t size, void* data, uint32_t& written) = 0;
    virtual AaxResult GetCurveDataDisplayRange(uint32_t curveType, float& xMinimum, float& xMaximum, float& yMinimum,
                                               float& yMaximum) = 0;

    // Parameters, by manager position or identifier.
    virtual int32_t GetNumberOfParameters() = 0;
    virtual AaxResult GetParameterIdFromIndex(int32_t index, AaxString& id) = 0;
    virtual AaxResult GetParameterName(const char* parameterId, AaxString& name) = 0;
    virtual AaxResult GetParameterNormalizedValue(const char* parameterId, double& value) = 0;
    virtual AaxResult GetParameterDefaultNormalizedValue(const char* parameterId, double& value) = 0;
    // The plug-in's own setter: goes through the host's automation when there is one.
    virtual AaxResult SetParameterNormalizedValue(const char* parameterId, double value) = 0;
    virtual AaxResult GetParameterNumberOfSteps(const char* parameterId, int32_t& steps) = 0;
    virtual AaxResult GetParameterType(const char* parameterId, int32_t& type) = 0;
    virtual AaxResult GetParameterIsAutomatable(const char* parameterId, bool& automatable) = 0;
    virtual AaxResult GetParameterValueString(const char* parameterId, int32_t maxChars, AaxString& text) = 0;
    virtual AaxResult GetParameterStringFromValue(const char* parameterId, double normalized, int32_t maxChars,
                                                  AaxString& text) = 0;
    virtual AaxResult GetParameterValueFromString(const char* parameterId, const char* text, double& normalized) = 0;
    // The change counter.
    virtual AaxResult GetNumberOfChanges(int32_t& changes) = 0;
    // Sends every dirty packet to its context field through the controller.
    virtual AaxResult GenerateCoefficients() = 0;

protected:
    virtual ~IAaxEffectParameters() = default;
};

// ---- real time

// Context fields of every component.
enum AaxField : int32_t {
    kAaxFieldBypass = 0,
    kAaxFieldInstance = 1,
    kAaxFieldInputs = 2,
    kAaxFieldOutputs = 3,
    kAaxFieldBufferLength = 4,
    kAaxFieldSideChain = 5,
    kAaxFieldSampleRate = 6,
    kAaxFieldMidiInput = 7,
    kAaxFieldTransport = 8,
    kAaxFieldReset = 9,
    kAaxFieldMeters = 10,
    kAaxFieldCount = 11,
};

struct AaxMidiPacket {
    uint32_t timestamp = 0; // sample offset within the buffer
    uint32_t length = 0;
    uint8_t data[4] = {};
    uint8_t immediate = 0;
};

struct AaxMidiStream {
    uint32_t packetCount = 0;
    const AaxMidiPacket* packets = nullptr;
};

class IAaxMidiNode {
public:
    virtual AaxMidiStream* nodeBuffer() = 0;
    // The host transport; null when the node gives none.
    virtual IAaxTransport* transport() = 0;

protected:
    ~IAaxMidiNode() = default;
};

// One instance's context. Each field points at the host's memory for it:
// 0 int32 bypass; 1 the 8 bytes posted by the instance; 2 and 3 arrays of
// float channel pointers; 4 int32 length; 5 int32 side-chain index; 6 float
// sample rate; 7 and 8 IAaxMidiNode; 9 int32 private data; 10 array of
// pointers to float, one meter output each.
struct AaxAlgorithmContext {
    void* fields[kAaxFieldCount] = {};
};

// ---- offline (host side: the input fetch)

class IAaxOfflineHost {
public:
    // The current render location within the selection.
    virtual int64_t location() = 0;
    // Fills up to samples samples of input from location on; samples becomes
    // the count delivered.
    virtual AaxResult getAudio(const float* const* inputs, int32_t inputCount, int64_t location, int32_t& samples) = 0;

protected:
    ~IAaxOfflineHost() = default;
};

class IAaxHostProcessor {
public:
    virtual int32_t addReference() = 0;
    virtual int32_t release() = 0;
    virtual AaxResult initialize(IAaxOfflineHost* host, IAaxEffectParameters* effect) = 0;
    virtual AaxResult RenderAudio(const float* const* inputs, int32_t inputCount, float* const* outputs,
                                  int32_t outputCount, int32_t* windowSize) = 0;
    virtual AaxResult PreRender(int32_t inputCount, int32_t outputCount, int32_t windowSize) = 0;
    virtual AaxResult PostRender() = 0;
    virtual AaxResult AnalyzeAudio(const float* const* inputs, int32_t inputCount, int32_t* windowSize) = 0;
    virtual AaxResult PreAnalyze(int32_t inputCount, int32_t windowSize) = 0;
    virtual AaxResult PostAnalyze() = 0;

protected:
    virtual ~IAaxHostProcessor() = default;
};

// ---- the editor

// A size in host pixels.
struct AaxPoint {
    float vertical = 0.0f;
    float horizontal = 0.0f;
};

// What a view container holds; the editor opens only in a window handle.
enum AaxViewContainerType : int32_t {
    kAaxViewContainerNone = 0,
    kAaxViewContainerNSView = 1,
    kAaxViewContainerUIView = 2,
    kAaxViewContainerHwnd = 3,
};

// The host's modifier keys.
enum AaxModifierBits : uint32_t {
    kAaxModifierShift = 1,
    kAaxModifierControl = 2,
    kAaxModifierOption = 4,
    kAaxModifierCommand = 8,
};

// The host's window for an editor (host side).
class IAaxViewContainer {
public:
    virtual int32_t getType() = 0;
    // The native window of the type's kind; null when there is none.
    virtual void* getPtr() = 0;
    // The modifier keys the host sees now (AaxModifierBits).
    virtual AaxResult getModifiers(uint32_t& modifiers) = 0;
    virtual AaxResult setViewSize(const AaxPoint& size) = 0;
    // A press on a parameter's control: 0 when the host took the click (its
    // own shortcuts), non-zero to leave it to the editor.
    virtual AaxResult handleParameterMouseDown(const char* parameterId, uint32_t modifiers) = 0;

protected:
    ~IAaxViewContainer() = default;
};

// What the host calls on one instance's editor object. The host owns it
// through its reference count, apart from the effect-parameters object.
class IAaxEffectGui {
public:
    virtual int32_t addReference() = 0;
    virtual int32_t release() = 0;
    // Once, after creation, with the instance's effect-parameters object;
    // ends in the editor's own connection to the instance.
    virtual AaxResult initialize(IAaxEffectParameters* effect) = 0;
    // Closes any view and lets go of the effect-parameters object.
    virtual AaxResult uninitialize() = 0;
    // A container opens the view in it (closing any open one); null closes
    // the view. The container stays the host's.
    virtual AaxResult setViewContainer(IAaxViewContainer* container) = 0;
    virtual AaxResult GetViewSize(AaxPoint& size) = 0;

protected:
    virtual ~IAaxEffectGui() = default;
};
