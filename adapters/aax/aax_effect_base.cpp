/*
 * Holds three parts an AAX plug-in builds on: a parser for typed key and value entries, a base for
 * the effect's parameters, and a small base for offline processing. A parameter change enters
 * through SetParameterNormalizedValue, passes through the host's automation if there is one, and
 * lands in UpdateParameterNormalizedValue, which marks the matching packets dirty.
 * GenerateCoefficients later posts the dirty packets to the controller, where they become fields
 * of the audio callback's context. The parser keeps a search position between lookups, so the
 * order of lookups matters when keys repeat.
 */
#include "adapters/aax/aax_effect_base.h"

#include <cstring>

// ---- chunk parser

int32_t AaxChunkDataParser::find(const std::string& key, char type) {
    // Searches in a ring that starts just after the last hit, so repeated lookups of a shared key
    // return its entries one after another. With 3 entries and the last hit at 1, the order is 2,
    // 0, 1. With no entries the loop never runs, which also avoids a modulo by zero.
    const int32_t n = static_cast<int32_t>(entries.size());
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t i = (lastFound + k) % n;
        const Entry& e = entries[static_cast<size_t>(i)];
        if (e.key == key) {
            // The first entry with this key decides: a type mismatch fails without looking
            // further, and the search position stays where it was.
            if (e.type != type) return -1;
            lastFound = i;
            return i;
        }
    }
    return -1;
}

// The output is written only on success, so a caller's value survives a failed lookup.
bool AaxChunkDataParser::findInt32(const std::string& key, int32_t& value) {
    const int32_t i = find(key, 'I');
    if (i < 0) return false;
    value = entries[static_cast<size_t>(i)].intValue;
    return true;
}

bool AaxChunkDataParser::findDouble(const std::string& key, double& value) {
    const int32_t i = find(key, 'D');
    if (i < 0) return false;
    value = entries[static_cast<size_t>(i)].doubleValue;
    return true;
}

int32_t AaxChunkDataParser::dataSize() const {
    int32_t size = 0;
    // An entry is one type byte, two bytes of key length, the key, and 4 or 8 bytes of value. An
    // integer with a 4-character key takes 3 + 4 + 4 = 11 bytes. This must stay in step with
    // writeData, since callers size their buffer by it.
    for (const Entry& e : entries) size += 3 + static_cast<int32_t>(e.key.size()) + (e.type == 'I' ? 4 : 8);
    return size;
}

namespace {
// Takes the pointer by reference and leaves it just past the bytes written. Shifting instead of
// copying memory gives the same layout on any machine.
void putLittleEndian(uint8_t*& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *out++ = static_cast<uint8_t>(value >> (8 * i));
}
uint64_t getLittleEndian(const uint8_t* in, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}
} // namespace

// Writes exactly dataSize() bytes without a bounds check, so the caller must provide at least that
// much room.
void AaxChunkDataParser::writeData(uint8_t* out) const {
    for (const Entry& e : entries) {
        *out++ = static_cast<uint8_t>(e.type);
        putLittleEndian(out, e.key.size(), 2);
        std::memcpy(out, e.key.data(), e.key.size());
        out += e.key.size();
        if (e.type == 'I') {
            putLittleEndian(out, static_cast<uint32_t>(e.intValue), 4);
        } else {
            uint64_t bits;
            // Copies the bit pattern, so the double comes back exactly as it was.
            std::memcpy(&bits, &e.doubleValue, 8);
            putLittleEndian(out, bits, 8);
        }
    }
}

// Parses into a local list and replaces the entries only when the whole input is sound, so a
// failed load keeps the earlier contents. A size of 0 succeeds and leaves the parser empty.
bool AaxChunkDataParser::load(const uint8_t* data, int32_t size) {
    std::vector<Entry> loaded;
    int32_t at = 0;
    while (at < size) {
        if (size - at < 3) return false;
        const char type = static_cast<char>(data[at]);
        const int32_t keyLength = static_cast<int32_t>(getLittleEndian(data + at + 1, 2));
        const int32_t valueSize = type == 'I' ? 4 : (type == 'D' ? 8 : -1);
        // Rejects an unknown type, and a key and value that would run past the end, before either
        // is read. With 10 bytes left, an integer entry can have a key of at most 3 characters.
        if (valueSize < 0 || size - at - 3 < keyLength + valueSize) return false;
        Entry e{std::string(reinterpret_cast<const char*>(data + at + 3), static_cast<size_t>(keyLength)), type, 0,
                0.0};
        const uint8_t* value = data + at + 3 + keyLength;
        if (type == 'I') {
            e.intValue = static_cast<int32_t>(static_cast<uint32_t>(getLittleEndian(value, 4)));
        } else {
            const uint64_t bits = getLittleEndian(value, 8);
            std::memcpy(&e.doubleValue, &bits, 8);
        }
        loaded.push_back(std::move(e));
        at += 3 + keyLength + valueSize;
    }
    entries = std::move(loaded);
    // Makes the next search begin at the first entry.
    lastFound = -1;
    return true;
}

// ---- effect-parameters base

AaxEffectParametersBase::AaxEffectParametersBase() = default;
AaxEffectParametersBase::~AaxEffectParametersBase() = default;

int32_t AaxEffectParametersBase::addReference() { return references.fetch_add(1) + 1; }

int32_t AaxEffectParametersBase::release() {
    // The thread that brings the count to zero deletes the object, and only the local copy is used
    // after that.
    const int32_t left = references.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

// The controller is required, the automation delegate may be null, and a failed transport query is
// not an error. The pointers are stored before EffectInit runs, so an override can use them.
AaxResult AaxEffectParametersBase::initialize(IAaxController* hostController, IAaxAutomationDelegate* hostAutomation) {
    if (!hostController) return kAaxErrorNullObject;
    controller = hostController;
    automation = hostAutomation;
    IAaxTransport* t = nullptr;
    if (controller->getTransport(t) == kAaxSuccess) hostTransport = t;
    return EffectInit();
}

void AaxEffectParametersBase::addParameter(std::unique_ptr<AaxParameterBase> parameter) {
    // The list takes ownership, and the order of adding fixes the index that parameterAt and
    // GetParameterIdFromIndex work with.
    parameters.push_back(std::move(parameter));
}

AaxParameterBase* AaxEffectParametersBase::findParameter(const char* parameterId) const {
    if (!parameterId) return nullptr;
    // A linear search in which the first match wins, so a second parameter with the same id could
    // not be reached by id.
    for (const auto& p : parameters)
        if (p->id == parameterId) return p.get();
    return nullptr;
}

AaxParameterBase* AaxEffectParametersBase::parameterAt(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(parameters.size()) ? parameters[static_cast<size_t>(index)].get()
                                                                         : nullptr;
}

void AaxEffectParametersBase::registerPacket(const char* parameterId, int32_t field) {
    // Each packet is allocated on its own because its atomic flag cannot be moved when the list
    // grows.
    auto packet = std::make_unique<Packet>();
    packet->parameterId = parameterId;
    packet->field = field;
    packets.push_back(std::move(packet));
}

AaxResult AaxEffectParametersBase::setPacketDirty(const char* parameterId) {
    // A parameter may feed several packets or none, so finding no packet still counts as success.
    for (auto& packet : packets)
        if (packet->parameterId == parameterId) packet->dirty.store(true);
    return kAaxSuccess;
}

// Sends the current value of each parameter whose packet is dirty to its context field. Packets
// that have not changed cost only the flag test.
AaxResult AaxEffectParametersBase::GenerateCoefficients() {
    if (!controller) return kAaxErrorNullObject;
    for (auto& packet : packets) {
        // Clears the flag before the value is read. A change that arrives in between sets it again
        // and is sent by the next call; clearing it afterwards could lose that change.
        if (!packet->dirty.exchange(false)) continue;
        const AaxParameterBase* p = findParameter(packet->parameterId.c_str());
        if (!p) continue;
        int32_t value = 0;
        bool b = false;
        float f = 0.0f;
        double d = 0.0;
        // The callback reads these fields as 32-bit integers, so each kind of value is reduced to
        // one. Floats and doubles are cut toward zero: 0.7 is sent as 0.
        if (p->getValueAsBool(b))
            value = b ? 1 : 0;
        else if (p->getValueAsInt32(value)) {
        } else if (p->getValueAsFloat(f))
            value = static_cast<int32_t>(f);
        else if (p->getValueAsDouble(d))
            value = static_cast<int32_t>(d);
        const AaxResult r = controller->postPacket(packet->field, &value, sizeof value);
        if (r != kAaxSuccess) return r;
    }
    return kAaxSuccess;
}

AaxResult AaxEffectParametersBase::UpdateParameterNormalizedValue(const char* parameterId, double value, int32_t) {
    AaxParameterBase* p = findParameter(parameterId);
    if (!p) return kAaxErrorInvalidParameterId;
    const double before = p->normalizedValue();
    p->setNormalizedValue(value);
    const AaxResult result = setPacketDirty(parameterId);
    // Compares what the parameter holds after the set, not the value passed in, so a set that
    // changes nothing leaves the counter alone. The packets are marked dirty either way.
    if (p->normalizedValue() != before) incrementChangeCounter();
    return result;
}

// The id is checked first, so an unknown one is never posted to the host. Without an automation
// delegate the value is applied at once.
AaxResult AaxEffectParametersBase::SetParameterNormalizedValue(const char* parameterId, double value) {
    if (!findParameter(parameterId)) return kAaxErrorInvalidParameterId;
    // The host's automation answers with UpdateParameterNormalizedValue.
    if (automation) return automation->postSetValueRequest(parameterId, value);
    return UpdateParameterNormalizedValue(parameterId, value, 0);
}

AaxResult AaxEffectParametersBase::touchParameter(const char* parameterId) {
    if (!findParameter(parameterId)) return kAaxErrorInvalidParameterId;
    // Without a delegate there is nobody to tell, and the call succeeds; releaseParameter does the
    // same.
    return automation ? automation->postTouchRequest(parameterId) : kAaxSuccess;
}

AaxResult AaxEffectParametersBase::releaseParameter(const char* parameterId) {
    if (!findParameter(parameterId)) return kAaxErrorInvalidParameterId;
    return automation ? automation->postReleaseRequest(parameterId) : kAaxSuccess;
}

AaxResult AaxEffectParametersBase::GetParameterIdFromIndex(int32_t index, AaxString& id) {
    const AaxParameterBase* p = parameterAt(index);
    if (!p) return kAaxErrorInvalidParameterId;
    id.set(p->id.c_str());
    return kAaxSuccess;
}

AaxResult AaxEffectParametersBase::GetParameterName(const char* parameterId, AaxString& name) {
    const AaxParameterBase* p = findParameter(parameterId);
    if (!p) return kAaxErrorInvalidParameterId;
    name.set(p->name.c_str());
    return kAaxSuccess;
}

AaxResult AaxEffectParametersBase::GetParameterNormalizedValue(const char* parameterId, double& value) {
    const AaxParameterBase* p = findParameter(parameterId);
    if (!p) return kAaxErrorInvalidParameterId;
    value = p->normalizedValue();
    return kAaxSuccess;
}

AaxResult AaxEffectParametersBase::GetParameterDefaultNormalizedValue(const char* parameterId, double& value) {
    const AaxParameterBase* p = findParameter(parameterId);
    if (!p) return kAaxErrorInvalidParameterId;
    value = p->defaultNormalizedValue();
    return kAaxSuccess;
}

AaxResult AaxEffectParametersBase::GetParameterNumberOfSteps(const char* parameterId, int32_t& steps) {
    const AaxParameterBase* p = findParameter(parameterId);
    if (!p) return kAaxErrorInvalidParameterId;
    steps = p->numberOfSteps;
    return kAaxSuccess;
}

AaxResult AaxEffectParametersBase::GetParameterType(const char* parameterId, int32_t& type) {
    const AaxParameterBase* p = findParameter(parameterId);
    if (!p) return kAaxErrorInvalidParameterId;
    type = p->type;
    return kAaxSuccess;
}

AaxResult AaxEffectParametersBase::GetParameterIsAutomatable(const char* parameterId, bool& automatable) {
    const AaxParameterBase* p = findParameter(parameterId);
    if (!p) return kAaxErrorInvalidParameterId;
    automatable = p->automatable;
    return kAaxSuccess;
}

AaxResult AaxEffectParametersBase::GetParameterValueString(const char* parameterId, int32_t maxChars, AaxString& text) {
    const AaxParameterBase* p = findParameter(parameterId);
    if (!p) return kAaxErrorInvalidParameterId;
    text.set(p->valueString(p->normalizedValue(), maxChars).c_str());
    return kAaxSuccess;
}

AaxResult AaxEffectParametersBase::GetParameterStringFromValue(const char* parameterId, double normalized,
                                                               int32_t maxChars, AaxString& text) {
    const AaxParameterBase* p = findParameter(parameterId);
    if (!p) return kAaxErrorInvalidParameterId;
    // Formats a value passed by the caller, so the host can show the text for a position without
    // moving the parameter. GetParameterValueString takes the same route with the current value.
    text.set(p->valueString(normalized, maxChars).c_str());
    return kAaxSuccess;
}

AaxResult AaxEffectParametersBase::GetParameterValueFromString(const char* parameterId, const char* text,
                                                               double& normalized) {
    const AaxParameterBase* p = findParameter(parameterId);
    if (!p) return kAaxErrorInvalidParameterId;
    // Null text is treated as empty. Text the parameter cannot turn into a value is reported as an
    // error, and the parameter itself is not changed.
    return p->normalizedFromString(text ? text : "", normalized) ? kAaxSuccess : kAaxErrorInvalidInternalData;
}

AaxResult AaxEffectParametersBase::GetNumberOfChanges(int32_t& changes) {
    // The counter goes up in UpdateParameterNormalizedValue when a value really changes, so a host
    // can compare two readings to detect edits.
    changes = changeCounter.load();
    return kAaxSuccess;
}

// ---- host processor base

AaxHostProcessorBase::~AaxHostProcessorBase() = default;

int32_t AaxHostProcessorBase::addReference() { return references.fetch_add(1) + 1; }

int32_t AaxHostProcessorBase::release() {
    const int32_t left = references.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

AaxResult AaxHostProcessorBase::initialize(IAaxOfflineHost* offlineHost, IAaxEffectParameters* effectParameters) {
    // Both objects are needed; if either is null nothing is stored, so the two members are set
    // together or not at all.
    if (!offlineHost || !effectParameters) return kAaxErrorNullObject;
    host = offlineHost;
    effect = effectParameters;
    return kAaxSuccess;
}
