// A small plug-in instance for registry and proxy tests: it answers the
// cross-library interface from plain fields and owns display proxies that
// tests fill through the display stream.
#pragma once

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/display_proxies.h"
#include "framework/instance_list.h"
#include "framework/plugin_instance.h"
#include "framework/track_context.h"

namespace frameworktest {

// The fields are public, so a test sets an answer directly and the interface methods hand it out.
// The destructor does not leave the list, so an instance that has called join() must call leave()
// before it is destroyed.
class TestInstance : public IGenericPlugin {
public:
    explicit TestInstance(std::string nameIn, int32_t version = kGenericPluginInterfaceVersion,
                          std::string product = "Tarn 4")
        : name(std::move(nameIn)),
          productText(std::move(product)),
          versionNumber(version),
          displayLock(createCriticalSection()) {}
    virtual ~TestInstance() { delete displayLock; }
    // The list is given this object's address and displayLock is an owning raw pointer, so a copy
    // would delete the lock a second time.
    TestInstance(const TestInstance&) = delete;
    TestInstance& operator=(const TestInstance&) = delete;

    // Registers with this library's list, as a plug-in object's start-up does.
    void join(int32_t descriptionFlags) {
        list = joinInstanceList(this, descriptionFlags);
        // Called for its effect: the number is drawn on the first request made while a list is
        // set, so asking here fixes it at the time of joining.
        instanceNumber();
    }
    void leave() {
        leaveInstanceList(this);
        // The number is kept, so an instance that joins again does not draw a new one.
        list = nullptr;
    }
    // "Bass", "Bass (2)", ... unique among the list's names.
    void makeNameUnique() {
        if (!list) return;
        // Held from the first look-up to the assignment, so that another instance using the same
        // lock cannot take the name in between.
        ScopedLock guard(list);
        const std::string base = name;
        name.clear(); // not found as its own rival
        std::string candidate = base;
        // The bare name counts as the first, so suffixes start at 2. With "Bass" and "Bass (2)"
        // taken, the loop tries both and stops at "Bass (3)".
        for (int k = 2; list->findByName(candidate.c_str()); ++k) candidate = base + " (" + std::to_string(k) + ")";
        name = candidate;
    }
    // Each proxy is given the instance's one displayLock. fillAudio() below can then supply its
    // samples.
    void addAudioSource(float rate) {
        auto proxy = std::make_unique<AudioSourceProxy>(displayLock);
        proxy->sampleRate = rate;
        audio.push_back(std::move(proxy));
    }

    int32_t interfaceVersion() override { return versionNumber; }
    const char* productName() override { return productText.c_str(); }
    IGenericPluginInstanceInterface* createInstanceInterface(void*) override { return nullptr; }
    int32_t channelLayoutIndex() override { return layout; }
    // Without a list the answer is -1 and nothing is stored, so a call after join() can still draw
    // a number. Once drawn, it stays the same.
    int32_t instanceNumber() override {
        if (number == -1 && list) number = list->nextInstanceNumber();
        return number;
    }
    uint32_t pluginTypeId() override { return typeId; }
    // The pointer refers to the field itself and holds until name is next changed, as
    // makeNameUnique() and setInstanceName() do.
    const char* instanceName() override { return name.c_str(); }
    int32_t changeCount() override { return changes; }
    int32_t audioSourceCount() override { return static_cast<int32_t>(audio.size()); }
    int32_t levelSourcesPerChannel() override { return 0; }
    int32_t globalLevelSourceCount() override { return static_cast<int32_t>(levels.size()); }
    IAudioSource* audioSource(int32_t i) override { return audioSourceAt(i); }
    ILevelSource* channelLevelSource(int32_t, int32_t) override { return nullptr; }
    // An index outside the vector gives null. The sign is tested before the cast to size_t, which
    // would turn -1 into a huge index. audioSourceAt() keeps the same rule.
    ILevelSource* levelSource(int32_t i) override {
        return i >= 0 && i < static_cast<int32_t>(levels.size()) ? levels[static_cast<size_t>(i)].get() : nullptr;
    }
    ITrackContext* trackContext() override { return &context; }
    const char* displayName() override { return display.empty() ? name.c_str() : display.c_str(); }
    // Reads the field and does not call instanceNumber(), so a search by number cannot assign one.
    // An instance without a number matches nothing, not even -1.
    bool hasInstanceNumber(int32_t n) override { return number != -1 && number == n; }
    void setInstanceName(const char* text) override { name = text ? text : ""; }
    void fitInterfaceSize(int32_t&, int32_t) override {}
    int32_t perTrackIndex() override { return perTrack; }
    const int64_t* positionStamps() override { return stamps; }
    IAudioSourceBuffer* audioSourceAt(int32_t i) override {
        return i >= 0 && i < static_cast<int32_t>(audio.size()) ? audio[static_cast<size_t>(i)].get() : nullptr;
    }
    void setPerTrackIndex(int32_t i) override { perTrack = i; }
    void idle(IGenericPluginListener*) override { ++idleCalls; }

    std::string name;
    std::string display;
    std::string productText;
    int32_t versionNumber;
    int32_t number = -1;
    int32_t layout = 1;
    uint32_t typeId = 0x4D54347Au;
    int32_t changes = 0;
    int32_t perTrack = -1;
    int64_t stamps[4] = {-1, -1, -1, -1};
    int idleCalls = 0;
    GenericPluginTrackContext context;
    CriticalSection* displayLock;
    std::vector<std::unique_ptr<AudioSourceProxy>> audio;
    std::vector<std::unique_ptr<LevelSourceProxy>> levels;
    // Null unless joined; instanceNumber() and makeNameUnique() test it before use.
    IGenericPluginInstanceList* list = nullptr;
};

// One audio-source chunk of the display stream: n blocks whose samples all
// hold first, first + 1, ... (one value per block).
inline std::string audioChunk(int32_t channels, int32_t n, int32_t length, float first) {
    std::ostringstream out(std::ios::binary);
    BinaryDataWriter w(&out);
    w.writeInt32(channels);
    w.writeInt32(n);
    w.writeInt32(length);
    // Samples follow the three header integers in the order block, channel, sample. Channels lie
    // 1000 apart so that a mix-up shows: with first = 5, block 2 of channel 1 holds 5 + 2 + 1000 =
    // 1007.
    for (int32_t b = 0; b < n; ++b)
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t i = 0; i < length; ++i) w.writeFloat(first + static_cast<float>(b) + 1000.0f * c);
    return out.str();
}

// Goes through fill(), so the samples arrive by way of the stream reader; the chunk should have
// the layout that audioChunk() writes.
inline void fillAudio(AudioSourceProxy& proxy, const std::string& chunk) {
    std::istringstream in(chunk, std::ios::binary);
    BinaryDataReader r(&in);
    proxy.fill(r);
}

} // namespace frameworktest
