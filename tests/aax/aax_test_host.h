// The test host: records the library's description, creates instances
// through the recorded create procedures, plays the host's part of
// initialisation and drives the recorded process procedure with contexts,
// as an AAX host would. Nothing here reaches into the library but through
// the host interface.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "adapters/aax/aax_host.h"

namespace aaxtest {

// The library's registration entry: the linked code, or (Windows) the DLL.
AaxRegistrationEntry linkedEntry();
AaxRegistrationEntry dllEntry(); // null where there is no DLL

// Keeps properties in the order they were added, duplicates included; lookups scan from the front,
// so the first entry for an id wins. The entry is stored before failWith is returned, so a test
// can make addProperty fail and still see what was attempted.
struct RecordedMap : IAaxPropertyMap {
    AaxResult addProperty(uint32_t id, int64_t value) override {
        properties.emplace_back(id, value);
        return failWith;
    }
    bool has(uint32_t id) const {
        for (const auto& p : properties)
            if (p.first == id) return true;
        return false;
    }
    // Answers -1 for an absent id. A property stored as -1 looks the same, and has tells the two
    // apart.
    int64_t get(uint32_t id) const {
        for (const auto& p : properties)
            if (p.first == id) return p.second;
        return -1;
    }
    std::vector<std::pair<uint32_t, int64_t>> properties;
    AaxResult failWith = kAaxSuccess;
};

// Turns the description of one algorithm into two lists that note keeps in step: fields[k] is the
// field index and kinds[k] the text for the same call. Numeric arguments are folded into the text,
// so a test can check a whole call with one string comparison.
struct RecordedComponent : IAaxComponentDescriptor {
    AaxResult addAudioIn(int32_t f) override { return note("in", f); }
    AaxResult addAudioOut(int32_t f) override { return note("out", f); }
    AaxResult addAudioBufferLength(int32_t f) override { return note("length", f); }
    AaxResult addSampleRate(int32_t f) override { return note("rate", f); }
    // Type 0 with mask 1 is recorded as "midi0/1". The name goes into a list of its own, which
    // grows only for MIDI nodes and so does not share its index with fields.
    AaxResult addMidiNode(int32_t f, int32_t type, const char* name, uint32_t mask) override {
        midiNames.push_back(name);
        return note("midi" + std::to_string(type) + "/" + std::to_string(mask), f);
    }
    // A 4-byte port of type 1 becomes "port4/1"; private data follows the same pattern.
    AaxResult addDataInPort(int32_t f, uint32_t size, int32_t type) override {
        return note("port" + std::to_string(size) + "/" + std::to_string(type), f);
    }
    // The ids are copied out of the caller's array, and a second call replaces the first set.
    AaxResult addMeters(int32_t f, const uint32_t* ids, uint32_t count) override {
        meterIds.assign(ids, ids + count);
        return note("meters", f);
    }
    AaxResult addPrivateData(int32_t f, uint32_t size, int32_t options) override {
        return note("private" + std::to_string(size) + "/" + std::to_string(options), f);
    }
    AaxResult addSideChainIn(int32_t f) override { return note("sidechain", f); }
    // The component owns the map. Each one is allocated separately, so the pointer handed out
    // stays valid while the list grows.
    IAaxPropertyMap* newPropertyMap() override {
        maps.push_back(std::make_unique<RecordedMap>());
        return maps.back().get();
    }
    // The cast is right only for maps that came from a newPropertyMap of these recorders. A second
    // call overwrites both the procedure and its map.
    AaxResult addProcessProc(AaxProcessProc p, IAaxPropertyMap* m) override {
        proc = p;
        properties = static_cast<RecordedMap*>(m);
        return kAaxSuccess;
    }
    AaxResult note(const std::string& what, int32_t field) {
        fields.push_back(field);
        kinds.push_back(what);
        return kAaxSuccess;
    }

    std::vector<int32_t> fields;
    std::vector<std::string> kinds, midiNames;
    std::vector<uint32_t> meterIds;
    std::vector<std::unique_ptr<RecordedMap>> maps;
    // Points to a map owned elsewhere; null until a process procedure has been added.
    RecordedMap* properties = nullptr;
    AaxProcessProc proc = nullptr;
};

// Separates what the library asked for from what it submitted: maps and made own each object
// handed out, while components, meters and properties only point to those given back. A component
// that was made but never added therefore appears in made alone.
struct RecordedEffect : IAaxEffectDescriptor {
    struct Meter {
        uint32_t id;
        std::string name;
        RecordedMap* properties;
    };
    AaxResult addName(const char* n) override {
        names.push_back(n);
        return kAaxSuccess;
    }
    AaxResult addCategory(uint32_t c) override {
        categories.push_back(c);
        return kAaxSuccess;
    }
    AaxResult addResourceInfo(int32_t type, const char* n) override {
        resources.emplace_back(type, n);
        return kAaxSuccess;
    }
    // One pointer is kept per id, so a repeated id replaces the earlier entry.
    AaxResult addProcPtr(void* p, int32_t id) override {
        procs[id] = p;
        return kAaxSuccess;
    }
    IAaxPropertyMap* newPropertyMap() override {
        maps.push_back(std::make_unique<RecordedMap>());
        return maps.back().get();
    }
    AaxResult setProperties(IAaxPropertyMap* m) override {
        properties = static_cast<RecordedMap*>(m);
        return kAaxSuccess;
    }
    AaxResult addMeterDescription(uint32_t id, const char* n, IAaxPropertyMap* m) override {
        meters.push_back({id, n, static_cast<RecordedMap*>(m)});
        return kAaxSuccess;
    }
    IAaxComponentDescriptor* newComponentDescriptor() override {
        made.push_back(std::make_unique<RecordedComponent>());
        return made.back().get();
    }
    AaxResult addComponent(IAaxComponentDescriptor* c) override {
        components.push_back(static_cast<RecordedComponent*>(c));
        return kAaxSuccess;
    }
    // The component whose code property (13 or 14) has this value.
    RecordedComponent* componentWithCode(uint32_t code) const {
        // Components without a property map are passed over. The code is widened to 64 bits for
        // the comparison, so the -1 that get returns for a missing property cannot match even
        // 0xFFFFFFFF, which becomes 4294967295.
        for (RecordedComponent* c : components)
            if (c->properties && (c->properties->get(13) == code || c->properties->get(14) == code)) return c;
        return nullptr;
    }

    std::vector<std::string> names;
    std::vector<uint32_t> categories;
    std::vector<std::pair<int32_t, std::string>> resources;
    std::map<int32_t, void*> procs;
    std::vector<std::unique_ptr<RecordedMap>> maps;
    RecordedMap* properties = nullptr;
    std::vector<Meter> meters;
    std::vector<std::unique_ptr<RecordedComponent>> made;
    std::vector<RecordedComponent*> components;
};

// Root of the recorded description: it owns the effects, which own their components and maps.
// Pointers taken from it, such as those in effects, end with it, so whatever a test needs
// afterwards has to be copied out while it lives.
struct RecordedCollection : IAaxCollection {
    IAaxEffectDescriptor* newDescriptor() override {
        made.push_back(std::make_unique<RecordedEffect>());
        return made.back().get();
    }
    // The id is copied into a string, but the descriptor is only pointed to and stays owned by
    // made.
    AaxResult addEffect(const char* id, IAaxEffectDescriptor* d) override {
        effects.emplace_back(id, static_cast<RecordedEffect*>(d));
        return kAaxSuccess;
    }
    AaxResult setManufacturerName(const char* n) override {
        manufacturer = n;
        return kAaxSuccess;
    }
    AaxResult addPackageName(const char* n) override {
        packageNames.push_back(n);
        return kAaxSuccess;
    }
    AaxResult setPackageVersion(uint32_t v) override {
        packageVersion = v;
        return kAaxSuccess;
    }

    std::vector<std::unique_ptr<RecordedEffect>> made;
    std::vector<std::pair<std::string, RecordedEffect*>> effects;
    std::string manufacturer;
    std::vector<std::string> packageNames;
    uint32_t packageVersion = 0;
};

// Answers from plain fields that a test sets directly. While fail is true, each getter returns an
// error and leaves its outputs alone, which shows how the plug-in copes with a host that has no
// transport information.
struct TestTransport : IAaxTransport {
    AaxResult getCurrentNativeSampleLocation(int64_t& l) override { return give(l, location); }
    AaxResult getCurrentTempo(double& t) override { return give(t, tempo); }
    AaxResult getCurrentMeter(int32_t& n, int32_t& d) override {
        if (fail) return kAaxErrorNullObject;
        n = numerator, d = denominator;
        return kAaxSuccess;
    }
    // The last argument is ignored: the stored bar, beat and ticks are returned whatever value is
    // passed.
    AaxResult getBarBeatPosition(int32_t& b, int32_t& be, int64_t& t, int64_t) override {
        if (fail) return kAaxErrorNullObject;
        b = bars, be = beats, t = ticks;
        return kAaxSuccess;
    }
    AaxResult getTicksPerQuarter(uint32_t& t) override { return give(t, perQuarter); }
    AaxResult getCurrentTicksPerBeat(uint32_t& t) override { return give(t, perBeat); }
    AaxResult isTransportPlaying(bool& p) override { return give(p, playing); }
    // Shared by the getters with one output. T is deduced from both arguments, so the field must
    // have exactly the output's type; an int field for an int64_t output would not compile.
    template <typename T>
    AaxResult give(T& out, T value) {
        if (fail) return kAaxErrorNullObject;
        out = value;
        return kAaxSuccess;
    }

    int64_t location = 0;
    double tempo = 120.0;
    int32_t numerator = 4, denominator = 4, bars = 1, beats = 1;
    int64_t ticks = 0;
    // Equal because a beat in the default 4/4 is a quarter note. Nothing derives one from the
    // other or from the denominator, so a test with another beat length sets perBeat itself.
    uint32_t perQuarter = 960000, perBeat = 960000;
    bool playing = false;
    bool fail = false;
};

// Supplies the format and rate that the instance reads while it initialises, and collects what it
// sends back: packets, latency changes and notification requests.
struct TestController : IAaxController {
    AaxResult getInputStemFormat(uint32_t& f) override {
        f = inputFormat;
        return kAaxSuccess;
    }
    AaxResult getOutputStemFormat(uint32_t& f) override {
        f = outputFormat;
        return kAaxSuccess;
    }
    AaxResult getSampleRate(float& r) override {
        r = sampleRate;
        return kAaxSuccess;
    }
    // Only the type is noted; a test that wants the notification delivered has to send it itself.
    AaxResult requestNotification(uint32_t type, IAaxEffectParameters*) override {
        notificationRequests.push_back(type);
        return kAaxSuccess;
    }
    // Accepts fields from 0 to kAaxFieldCount - 1 and at most 8 bytes. A refused packet changes
    // neither data nor count. A shorter one overwrites only the front of its slot, so after 4
    // bytes the last 4 keep their earlier content.
    AaxResult postPacket(int32_t field, const void* data, uint32_t size) override {
        if (field < 0 || field >= kAaxFieldCount || size > sizeof fieldData[0]) return kAaxErrorInvalidInternalData;
        std::memcpy(fieldData[field], data, size);
        ++posts[field];
        return kAaxSuccess;
    }
    AaxResult setSignalLatency(int32_t samples) override {
        latencies.push_back(samples);
        return kAaxSuccess;
    }
    // The output is assigned even when the transport is null, together with the error result.
    AaxResult getTransport(IAaxTransport*& t) override {
        t = transport;
        return transport ? kAaxSuccess : kAaxErrorNullObject;
    }

    uint32_t inputFormat = 0x10002, outputFormat = 0x10002;
    float sampleRate = 48000.0f;
    std::vector<uint32_t> notificationRequests;
    // The alignment lets an algorithm read a slot in place as a pointer or a double. The slots are
    // never reallocated, which the addresses kept in the context depend on.
    alignas(8) uint8_t fieldData[kAaxFieldCount][8] = {};
    int posts[kAaxFieldCount] = {};
    std::vector<int32_t> latencies;
    // Not owned; HostInstance::create points it at its own transport member.
    IAaxTransport* transport = nullptr;
};

// Closes the automation loop: a value request is recorded and passed straight back to the instance
// as a parameter update. Touch and release are only recorded, and they share one list so that
// their order can be checked, as in "touch 3", "release 3".
struct TestAutomation : IAaxAutomationDelegate {
    AaxResult postSetValueRequest(const char* id, double value) override {
        sets.emplace_back(id, value);
        // Without an instance the request is still recorded and succeeds.
        return effect ? effect->UpdateParameterNormalizedValue(id, value, 1) : kAaxSuccess;
    }
    AaxResult postTouchRequest(const char* id) override {
        gestures.push_back(std::string("touch ") + id);
        return kAaxSuccess;
    }
    AaxResult postReleaseRequest(const char* id) override {
        gestures.push_back(std::string("release ") + id);
        return kAaxSuccess;
    }
    // Not owned; while it is null, value requests go no further than the list.
    IAaxEffectParameters* effect = nullptr;
    std::vector<std::pair<std::string, double>> sets;
    std::vector<std::string> gestures;
};

struct TestMidiNode : IAaxMidiNode {
    // Count and pointer are refreshed on every call, because adding packets since the last one may
    // have moved the array. With no packets the count is 0 and the pointer must not be read.
    AaxMidiStream* nodeBuffer() override {
        stream.packetCount = static_cast<uint32_t>(packets.size());
        stream.packets = packets.data();
        return &stream;
    }
    IAaxTransport* transport() override { return hostTransport; }
    std::vector<AaxMidiPacket> packets;
    AaxMidiStream stream;
    // HostInstance::create leaves this null for both of its nodes, so a test that reads the
    // transport through a node has to set it first.
    IAaxTransport* hostTransport = nullptr;
};

// The host's view container: the window it offers, its modifier keys, and
// the editor's size and parameter mouse-down requests with the host's answers.
struct TestViewContainer : IAaxViewContainer {
    int32_t getType() override { return type; }
    void* getPtr() override { return window; }
    AaxResult getModifiers(uint32_t& m) override {
        m = modifiers;
        return kAaxSuccess;
    }
    // The request is recorded whatever the answer, so a size that the host refuses can still be
    // checked.
    AaxResult setViewSize(const AaxPoint& size) override {
        sizes.push_back(size);
        return sizeAnswer;
    }
    // A null id is stored as an empty string, since a std::string cannot be built from a null
    // pointer.
    AaxResult handleParameterMouseDown(const char* id, uint32_t m) override {
        mouseDowns.emplace_back(id ? id : "", m);
        return mouseDownAnswer;
    }

    int32_t type = kAaxViewContainerHwnd;
    void* window = nullptr;
    uint32_t modifiers = 0;
    AaxResult sizeAnswer = kAaxSuccess;
    AaxResult mouseDownAnswer = 1;
    std::vector<AaxPoint> sizes;
    std::vector<std::pair<std::string, uint32_t>> mouseDowns;
};

// One instance with its context, made the way a host makes it.
class HostInstance {
public:
    HostInstance() = default;
    // A copy would release the same effect twice, and its context would still point into the
    // original's members. Deleting the copy also rules out an implicit move.
    HostInstance(const HostInstance&) = delete;
    HostInstance& operator=(const HostInstance&) = delete;
    // Runs before the members are destroyed, so the effect can still reach the controller,
    // automation and transport it was given. Null when nothing was created.
    ~HostInstance() {
        if (effect) effect->release();
    }

    // Creates through the procedure and initialises; the result of the
    // initialisation.
    AaxResult create(void* createProc, uint32_t inputFormat, uint32_t outputFormat, float rate = 48000.0f,
                     bool withAutomation = true);
    // Host buffers: channel counts and length; inputs filled with value(c, i).
    void setBuffers(int32_t inputs, int32_t outputs, int32_t length);
    // Runs the process procedure once on this instance's context.
    void process(AaxProcessProc proc);
    // A chunk round trip helper: the chunk the instance gives for an id.
    std::vector<uint8_t> chunk(uint32_t id, AaxResult* result = nullptr);
    // The id is passed apart from the record's own header, so the two may differ; the record must
    // hold at least a full header.
    AaxResult setChunk(uint32_t id, const std::vector<uint8_t>& record);
    bool compare(const std::vector<uint8_t>& record);
    double value(const char* id);

    TestController controller;
    TestAutomation automation;
    TestTransport transport;
    // Owned: set by create and released by the destructor.
    IAaxEffectParameters* effect = nullptr;

    AaxAlgorithmContext context;
    int32_t length = 0;
    int32_t sideChainIndex = -1;
    float sampleRate = 48000.0f;
    int32_t reset = 0;
    // A meter that was never written still reads -1, which a written level of 0 does not.
    float meterValue = -1.0f;
    float* meterOutputs[1] = {&meterValue};
    TestMidiNode midi, transportNode;
    std::vector<std::vector<float>> inputs, outputs;
    // Point into inputs and outputs. Resizing those vectors directly can leave these stale, so a
    // change of channels or length goes through setBuffers.
    std::vector<float*> inputPointers, outputPointers;
};

// The chunk record bytes: header and data.
std::vector<uint8_t> chunkRecord(uint32_t id, const std::vector<uint8_t>& data);
// A view of the record's own bytes, valid only until the vector changes or ends; chunkData makes a
// copy instead.
const AaxPlugInChunk* asChunk(const std::vector<uint8_t>& record);
std::vector<uint8_t> chunkData(const std::vector<uint8_t>& record);

} // namespace aaxtest
