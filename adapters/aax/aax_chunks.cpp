// State chunks: 'MKPs' (parameter block, framework state block, master
// bypass), and without the single-chunk flag the controls chunk 'elck' and
// the preset-name chunk 'MKPr'.
#include <cstring>
#include <sstream>

#include "adapters/aax/aax_plugin_adapter.h"

namespace {

constexpr uint32_t kStateChunk = aaxFourCC("MKPs");
constexpr uint32_t kPresetNameChunk = aaxFourCC("MKPr");
constexpr uint32_t kControlsChunk = aaxFourCC("elck");
constexpr int32_t kPresetNameChunkSize = 124;
constexpr int32_t kPresetNameBytes = 64;

// Clearing the field first and copying at most one byte less than its size keeps the name
// zero-terminated, even when it is cut short.
void setChunkName(AaxPlugInChunk* chunk, const char* name) {
    std::memset(chunk->name, 0, sizeof chunk->name);
    std::strncpy(chunk->name, name, sizeof chunk->name - 1);
}

// The length is passed explicitly, so zero bytes inside the binary data survive. A negative or
// zero size gives an empty string, which the readers then fail to parse or compare.
std::string chunkBytes(const AaxPlugInChunk* chunk) {
    if (chunk->dataSize <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(chunk->data()), static_cast<size_t>(chunk->dataSize));
}

// The name field of 'MKPr': at most 64 bytes, up to the first zero.
std::string presetNameOf(const AaxPlugInChunk* chunk) {
    const int32_t n = chunk->dataSize < kPresetNameBytes ? chunk->dataSize : kPresetNameBytes;
    if (n <= 0) return std::string();
    const char* bytes = reinterpret_cast<const char*>(chunk->data());
    size_t length = 0;
    while (length < static_cast<size_t>(n) && bytes[length] != '\0') ++length;
    return std::string(bytes, length);
}

// The master bypass has a key of its own, while the other parameters share one. They are told
// apart by their order alone, so the loops that write, load and compare the controls chunk must
// visit the parameters in the same sequence and skip the same filtered ones.
const char* controlsKey(const AaxParameterBase* p) {
    return p->id == AaxPluginAdapter::kMasterBypassId ? AaxPluginAdapter::kMasterBypassId : "";
}

} // namespace

// Reads as off when the parameter does not exist or cannot give its value as a bool.
bool AaxPluginAdapter::masterBypass() const {
    bool on = false;
    const AaxParameterBase* p = findParameter(kMasterBypassId);
    return p && p->getValueAsBool(on) && on;
}

// Serialises the state in the order SetChunk reads it back: parameter block, framework state, then
// the bypass trailer. The trailer is a tag and two 32-bit integers, 12 bytes in all, and
// CompareActiveChunk relies on that length and on its being last.
bool AaxPluginAdapter::writeStateChunk(BinaryDataWriter& writer) {
    if (!plugin->writeParameterBlock(writer)) return false;
    if (!plugin->writeState(writer)) return false;
    writer.writeBytes("MKEx", 4);
    writer.writeInt32(1);
    writer.writeInt32(masterBypass() ? 1 : 0);
    return writer.succeeded();
}

// Refills the shared chunkParser from the current parameter values. What the parser held before is
// lost, including entries loaded from a host chunk.
void AaxPluginAdapter::buildControlsChunk() {
    chunkParser.clear();
    for (int32_t i = 0; i < GetNumberOfParameters(); ++i) {
        const AaxParameterBase* p = parameterAt(i);
        if (filteredParameters.count(p->id)) continue;
        const char* key = controlsKey(p);
        float f;
        int32_t n;
        bool b;
        double d;
        // The first getter that succeeds decides the stored type. Float and double values become
        // doubles, integers and bools become 32-bit integers, and SetChunk and CompareActiveChunk
        // look them up by those same two types.
        if (p->getValueAsFloat(f))
            chunkParser.addDouble(key, f);
        else if (p->getValueAsInt32(n))
            chunkParser.addInt32(key, n);
        else if (p->getValueAsBool(b))
            chunkParser.addInt32(key, b ? 1 : 0);
        else if (p->getValueAsDouble(d))
            chunkParser.addDouble(key, d);
    }
}

AaxResult AaxPluginAdapter::GetNumberOfChunks(int32_t& count) {
    checkNotAudioThread("GetNumberOfChunks");
    // One chunk means the state chunk alone; two means the controls chunk and the preset name,
    // matching GetChunkIDFromIndex.
    count = plugin && (plugin->flags & GenericPluginInfo::SingleStateChunk) ? 1 : 2;
    return kAaxSuccess;
}

AaxResult AaxPluginAdapter::GetChunkIDFromIndex(int32_t index, uint32_t& chunkId) {
    checkNotAudioThread("GetChunkIDFromIndex");
    if (plugin && (plugin->flags & GenericPluginInfo::SingleStateChunk)) {
        chunkId = kStateChunk;
        return kAaxSuccess;
    }
    if (index == 0 || index == 1) {
        chunkId = index == 0 ? kControlsChunk : kPresetNameChunk;
        return kAaxSuccess;
    }
    chunkId = 0;
    return kAaxErrorInvalidChunkIndex;
}

// Finds the size by building the chunk in full, and remembers it for the state and controls
// chunks. GetChunk checks against the remembered size, so the host has to call this first for each
// of the two.
AaxResult AaxPluginAdapter::GetChunkSize(uint32_t chunkId, uint32_t& size) {
    checkNotAudioThread("GetChunkSize");
    if (!plugin) return kAaxErrorNullObject;
    if (chunkId == kStateChunk) {
        std::stringstream stream;
        BinaryDataWriter writer(&stream);
        if (!writeStateChunk(writer)) return kAaxErrorInvalidInternalData;
        stateChunkSize = static_cast<int32_t>(stream.str().size());
        size = static_cast<uint32_t>(stateChunkSize);
        return kAaxSuccess;
    }
    if (chunkId == kPresetNameChunk) {
        size = kPresetNameChunkSize;
        return kAaxSuccess;
    }
    if (chunkId == kControlsChunk) {
        buildControlsChunk();
        controlsChunkSize = chunkParser.dataSize();
        size = static_cast<uint32_t>(controlsChunkSize);
        return kAaxSuccess;
    }
    size = 0;
    return kAaxErrorInvalidChunkId;
}

// Builds the data afresh instead of reusing what GetChunkSize produced, so it reflects the values
// at this moment. The remembered size guards the host's buffer against being overrun.
AaxResult AaxPluginAdapter::GetChunk(uint32_t chunkId, AaxPlugInChunk* chunk) {
    checkNotAudioThread("GetChunk");
    if (!plugin || !chunk) return kAaxErrorNullObject;
    if (chunkId == kStateChunk) {
        std::stringstream stream;
        BinaryDataWriter writer(&stream);
        if (!writeStateChunk(writer)) return kAaxErrorInvalidInternalData;
        const std::string data = stream.str();
        // The host sized its chunk by the last reported size; a state that
        // has grown since then would not fit.
        if (stateChunkSize < 0 || data.size() > static_cast<size_t>(stateChunkSize)) return kAaxErrorIncorrectChunkSize;
        // The state may have shrunk since it was measured, so the chunk records the size actually
        // written.
        chunk->dataSize = static_cast<int32_t>(data.size());
        setChunkName(chunk, "Marrowick Plugin State");
        std::memcpy(chunk->data(), data.data(), data.size());
        return kAaxSuccess;
    }
    if (chunkId == kPresetNameChunk) {
        chunk->dataSize = kPresetNameChunkSize;
        setChunkName(chunk, "Marrowick Preset Name");
        std::memset(chunk->data(), 0, kPresetNameChunkSize);
        const std::string name = plugin->presetName();
        // The block was zeroed first, so a shorter name ends in zeros. A name that fills all 64
        // bytes has no terminator, which is why presetNameOf also stops at 64.
        std::memcpy(chunk->data(), name.data(), name.size() < kPresetNameBytes ? name.size() : kPresetNameBytes);
        return kAaxSuccess;
    }
    if (chunkId == kControlsChunk) {
        buildControlsChunk();
        const int32_t size = chunkParser.dataSize();
        // Unlike the state chunk, the size must match exactly. An empty controls chunk is refused,
        // as is a call before GetChunkSize has recorded a matching size.
        if (size != controlsChunkSize || size == 0) return kAaxErrorIncorrectChunkSize;
        chunk->version = chunkParser.version();
        setChunkName(chunk, "Complete Controls State");
        chunk->dataSize = size;
        chunkParser.writeData(chunk->data());
        return kAaxSuccess;
    }
    return kAaxErrorInvalidChunkId;
}

// Applies a chunk from the host. Values go through SetParameterNormalizedValue, so the host's
// automation learns of them in the same way as of a single parameter change.
AaxResult AaxPluginAdapter::SetChunk(uint32_t chunkId, const AaxPlugInChunk* chunk) {
    checkNotAudioThread("SetChunk");
    if (!plugin || !chunk) return kAaxErrorNullObject;
    if (chunkId == kStateChunk) {
        std::stringstream stream(chunkBytes(chunk));
        BinaryDataReader reader(&stream);
        // Both blocks are checked before either is applied.
        if (!UnifiedPluginAdapter::restoreState(reader)) return kAaxErrorMalformedChunk;
        // A chunk without the bypass block leaves the master bypass as it is, and one cut off
        // inside the block fails the stream test and does the same.
        if (reader.readHeader("MKEx")) {
            const int32_t bypass = reader.readInt32();
            if (stream.good()) SetParameterNormalizedValue(kMasterBypassId, bypass != 0 ? 1.0 : 0.0);
        }
        // The plug-in already holds the restored values at this point; this loop brings the
        // host-side parameters into line. Plug-in parameter i is mirrored at host index i + 1, so
        // host index 0 is not touched here.
        for (int32_t i = 0; i < plugin->parameterCount(); ++i) {
            const AbstractPluginParameter* p = plugin->parameter(i);
            AaxParameterBase* mirror = parameterAt(i + 1);
            if (mirror) SetParameterNormalizedValue(mirror->id.c_str(), p->normalizedFromValue(p->value()));
        }
        return kAaxSuccess;
    }
    if (chunkId == kPresetNameChunk) {
        plugin->setPresetName(presetNameOf(chunk), 63);
        return kAaxSuccess;
    }
    if (chunkId == kControlsChunk) {
        // A failed load leaves the parameter values alone. A successful one also restarts the
        // parser's search position, which the lookup by shared key needs.
        if (!chunkParser.load(chunk->data(), chunk->dataSize > 0 ? chunk->dataSize : 0)) return kAaxErrorMalformedChunk;
        for (int32_t i = 0; i < GetNumberOfParameters(); ++i) {
            AaxParameterBase* p = parameterAt(i);
            if (filteredParameters.count(p->id)) continue;
            const char* key = controlsKey(p);
            // The new value travels the host's road: find its normalised form
            // on the parameter, then set it through the setter.
            const double before = p->normalizedValue();
            bool found = false;
            double d;
            int32_t n;
            // Uses the parameter's own setter to convert the plain value, so its normalised form
            // can be read back below. An entry that is missing or has another type leaves this
            // parameter unchanged.
            switch (p->valueType()) {
                case AaxParameterBase::FloatValue:
                    found = chunkParser.findDouble(key, d) && p->setValueWithFloat(static_cast<float>(d));
                    break;
                case AaxParameterBase::BoolValue:
                    found = chunkParser.findInt32(key, n) && p->setValueWithBool(n != 0);
                    break;
                case AaxParameterBase::IntValue:
                    found = chunkParser.findInt32(key, n) && p->setValueWithInt32(n);
                    break;
                case AaxParameterBase::DoubleValue:
                    found = chunkParser.findDouble(key, d) && p->setValueWithDouble(d);
                    break;
            }
            if (!found) continue;
            const double after = p->normalizedValue();
            // The old value goes back first so that the real change happens in the setter.
            // UpdateParameterNormalizedValue compares before and after to count changes, and would
            // see none if the new value were already in place.
            p->setNormalizedValue(before);
            SetParameterNormalizedValue(p->id.c_str(), after);
        }
        return kAaxSuccess;
    }
    return kAaxErrorInvalidChunkId;
}

// Answers through equal and returns success even for data it cannot load. Without a plug-in or
// chunk, and for an unknown chunk id, equal stays true.
AaxResult AaxPluginAdapter::CompareActiveChunk(const AaxPlugInChunk* chunk, bool& equal) {
    checkNotAudioThread("CompareActiveChunk");
    equal = true;
    if (!plugin || !chunk) return kAaxSuccess;
    if (chunk->chunkId == kStateChunk) {
        const std::string bytes = chunkBytes(chunk);
        std::stringstream stream(bytes);
        BinaryDataReader reader(&stream);
        equal = plugin->matchesState(reader);
        // The state comparison leaves the custom settings unread, so the
        // bypass block is found where it always ends the chunk.
        if (equal && bytes.size() >= 12 && bytes.compare(bytes.size() - 12, 4, "MKEx") == 0) {
            std::stringstream trailer(bytes.substr(bytes.size() - 12));
            BinaryDataReader tail(&trailer);
            tail.readHeader("MKEx");
            const int32_t bypass = tail.readInt32();
            if (trailer.good()) equal = masterBypass() == (bypass != 0);
        }
    } else if (chunk->chunkId == kPresetNameChunk) {
        // The current name is cut to the 64 bytes the chunk can carry; otherwise a longer name
        // would differ from its own saved copy.
        equal = presetNameOf(chunk) == plugin->presetName().substr(0, kPresetNameBytes);
    } else if (chunk->chunkId == kControlsChunk) {
        if (!chunkParser.load(chunk->data(), chunk->dataSize > 0 ? chunk->dataSize : 0)) {
            equal = false;
            return kAaxSuccess;
        }
        // Stops at the first difference. Starting from a fresh load, the lookups walk the entries
        // in the order buildControlsChunk wrote them.
        for (int32_t i = 0; i < GetNumberOfParameters() && equal; ++i) {
            const AaxParameterBase* p = parameterAt(i);
            if (filteredParameters.count(p->id)) continue;
            const char* key = controlsKey(p);
            double d, e;
            int32_t n, current;
            float f;
            bool b;
            switch (p->valueType()) {
                case AaxParameterBase::FloatValue:
                    // A float widened to double and narrowed again keeps its exact value, so plain
                    // equality is enough here.
                    equal = chunkParser.findDouble(key, d) && p->getValueAsFloat(f) && static_cast<float>(d) == f;
                    break;
                case AaxParameterBase::BoolValue:
                    equal = chunkParser.findInt32(key, n) && p->getValueAsBool(b) && (n != 0) == b;
                    break;
                case AaxParameterBase::IntValue:
                    equal = chunkParser.findInt32(key, n) && p->getValueAsInt32(current) && current == n;
                    break;
                case AaxParameterBase::DoubleValue:
                    // Doubles are compared at float precision, so differences too small for a
                    // float do not count as a change.
                    equal = chunkParser.findDouble(key, d) && p->getValueAsDouble(e) &&
                            static_cast<float>(d) == static_cast<float>(e);
                    break;
            }
        }
    }
    return kAaxSuccess;
}
