/*
 * Plays the host's side of an instance's life: create wires controller, transport and context
 * together, setBuffers supplies the audio storage, and process runs the algorithm on the result.
 * The context holds pointers into HostInstance members, so a later change to those members is seen
 * without wiring again. create has to come first, since the other calls go through the effect it
 * makes. The chunk helpers keep a header and the data behind it in one byte vector.
 */
#include "aax_test_host.h"

namespace aaxtest {

AaxResult HostInstance::create(void* createProc, uint32_t inputFormat, uint32_t outputFormat, float rate,
                               bool withAutomation) {
    controller.inputFormat = inputFormat;
    controller.outputFormat = outputFormat;
    controller.sampleRate = rate;
    sampleRate = rate;
    controller.transport = &transport;
    effect = reinterpret_cast<AaxCreateEffectParameters>(createProc)();
    if (!effect) return kAaxErrorNullObject;
    // Set before initialize, so that a value request posted during initialisation already finds
    // the instance to update.
    automation.effect = effect;
    const AaxResult r = effect->initialize(&controller, withAutomation ? &automation : nullptr);
    // The host initialises the private data through the instance.
    effect->ResetFieldData(kAaxFieldReset, &reset, sizeof reset);
    // These two fields point into the controller's packet storage, so a packet posted later shows
    // up in the context by itself.
    context.fields[kAaxFieldBypass] = controller.fieldData[kAaxFieldBypass];
    context.fields[kAaxFieldInstance] = controller.fieldData[kAaxFieldInstance];
    context.fields[kAaxFieldBufferLength] = &length;
    context.fields[kAaxFieldSideChain] = &sideChainIndex;
    context.fields[kAaxFieldSampleRate] = &sampleRate;
    context.fields[kAaxFieldMidiInput] = static_cast<IAaxMidiNode*>(&midi);
    context.fields[kAaxFieldTransport] = static_cast<IAaxMidiNode*>(&transportNode);
    context.fields[kAaxFieldReset] = &reset;
    context.fields[kAaxFieldMeters] = meterOutputs;
    return r;
}

void HostInstance::setBuffers(int32_t inputCount, int32_t outputCount, int32_t n) {
    length = n;
    inputs.assign(static_cast<size_t>(inputCount), std::vector<float>(static_cast<size_t>(n), 0.0f));
    outputs.assign(static_cast<size_t>(outputCount), std::vector<float>(static_cast<size_t>(n), 0.0f));
    // The old pointers refer to the channel vectors that were just replaced.
    inputPointers.clear();
    outputPointers.clear();
    for (auto& b : inputs) inputPointers.push_back(b.data());
    for (auto& b : outputs) outputPointers.push_back(b.data());
    // Taken after the last push_back, because growing a pointer vector can move its array.
    context.fields[kAaxFieldInputs] = inputPointers.data();
    context.fields[kAaxFieldOutputs] = outputPointers.data();
}

void HostInstance::process(AaxProcessProc proc) {
    // Comes before the algorithm so that packets posted here are in place when it reads its
    // context.
    effect->GenerateCoefficients();
    // The procedure takes a begin and end pair; one past the single entry makes a batch of one.
    AaxAlgorithmContext* batch[1] = {&context};
    proc(batch, batch + 1);
}

std::vector<uint8_t> chunkRecord(uint32_t id, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> record(sizeof(AaxPlugInChunk) + data.size());
    AaxPlugInChunk header;
    header.chunkId = id;
    header.dataSize = static_cast<int32_t>(data.size());
    std::memcpy(record.data(), &header, sizeof header);
    // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
    if (!data.empty()) std::memcpy(record.data() + sizeof header, data.data(), data.size());
    return record;
}

const AaxPlugInChunk* asChunk(const std::vector<uint8_t>& record) {
    return reinterpret_cast<const AaxPlugInChunk*>(record.data());
}

// The length comes from the header's dataSize, not from the vector, so the record must really hold
// that many bytes after its header.
std::vector<uint8_t> chunkData(const std::vector<uint8_t>& record) {
    const AaxPlugInChunk* c = asChunk(record);
    return std::vector<uint8_t>(c->data(), c->data() + c->dataSize);
}

std::vector<uint8_t> HostInstance::chunk(uint32_t id, AaxResult* result) {
    uint32_t size = 0;
    AaxResult r = effect->GetChunkSize(id, size);
    std::vector<uint8_t> record;
    if (r == kAaxSuccess) {
        // Eight guard bytes past the reported size show any overrun.
        record.assign(sizeof(AaxPlugInChunk) + size + 8, 0xA5);
        auto* header = reinterpret_cast<AaxPlugInChunk*>(record.data());
        *header = AaxPlugInChunk();
        // Set after the header is reset, which would otherwise wipe it.
        header->chunkId = id;
        r = effect->GetChunk(id, header);
        for (size_t k = record.size() - 8; k < record.size(); ++k)
            if (record[k] != 0xA5) r = -1;
        // The guard is dropped again, leaving a header and data that setChunk and compare can take
        // as they are.
        record.resize(record.size() - 8);
    }
    if (result) *result = r;
    return record;
}

AaxResult HostInstance::setChunk(uint32_t id, const std::vector<uint8_t>& record) {
    return effect->SetChunk(id, asChunk(record));
}

bool HostInstance::compare(const std::vector<uint8_t>& record) {
    // A call that fails without an answer counts as unequal.
    bool equal = false;
    effect->CompareActiveChunk(asChunk(record), equal);
    return equal;
}

double HostInstance::value(const char* id) {
    // Lies outside the normalized range of 0 to 1, so an id that yields no value can be
    // recognised.
    double v = -1.0;
    effect->GetParameterNormalizedValue(id, v);
    return v;
}

} // namespace aaxtest
