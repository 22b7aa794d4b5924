// Safe handles on other instances of the registry. A proxy remembers an
// instance number, finds the instance again in this library's instance list
// on every call and forwards the call while it holds the list's lock, so the
// host cannot delete the instance during the call; an instance that has gone
// answers with neutral values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/instance_list.h"
#include "framework/plugin_instance.h"
#include "framework/track_context.h"

// GenericPlugin::InstanceProxy.
class GenericPluginInstanceProxy : public IGenericPluginInstance {
public:
    // The instance's audio source, locked together with the list.
    class InstanceAudioSource : public IAudioSource {
    public:
        InstanceAudioSource(GenericPluginInstanceProxy* owner, int32_t i) : index(i), proxy(owner) {}
        // Holds the list lock until unlock; the blocks are those that arrived
        // since this wrapper's previous lock.
        void lock() override;
        void unlock() override;
        int32_t blockLength() override { return target ? target->blockLength() : 0; }
        const float* block(int32_t k, int32_t channel) override {
            return target ? target->block(k + startIndex, channel) : nullptr;
        }
        int32_t blockCount() override { return blockCount_; }
        int32_t channelCount() override { return target ? target->channelCount() : 0; }

        IAudioSourceBuffer* target = nullptr;
        int32_t startIndex = 0;
        int32_t index;
        int32_t blockCount_ = 0;
        GenericPluginInstanceProxy* proxy;
        int64_t lastTotal = 0;
        IGenericPluginInstanceList* heldList = nullptr; // locked from lock to unlock
    };

    class InstanceLevelSource : public ILevelSource {
    public:
        InstanceLevelSource(GenericPluginInstanceProxy* owner, int32_t i) : index(i), proxy(owner) {}
        virtual ~InstanceLevelSource() = default;
        Detection detection() override;
        float level(int32_t info) override;
        void resetPeaks() override;
        void resetOther() override;

        int32_t index;
        GenericPluginInstanceProxy* proxy;
    };

    // Unbound.
    GenericPluginInstanceProxy();
    // Bound to an instance at a list index (-1: not known, found by number).
    GenericPluginInstanceProxy(IGenericPluginInstance* instance, int32_t listIndex);
    GenericPluginInstanceProxy(const GenericPluginInstanceProxy&) = delete;
    GenericPluginInstanceProxy& operator=(const GenericPluginInstanceProxy&) = delete;
    virtual ~GenericPluginInstanceProxy() = default;

    void copyFrom(const GenericPluginInstanceProxy& other);
    bool attachToInstance(int32_t number);
    // The instance, found by number; the caller holds the list's lock.
    IGenericPluginInstance* resolve(IGenericPluginInstanceList* list);

    int32_t interfaceVersion() override { return 0; }
    const char* productName() override { return nullptr; }
    IGenericPluginInstanceInterface* createInstanceInterface(void* host) override;
    int32_t channelLayoutIndex() override;
    int32_t instanceNumber() override { return instanceNumber_; }
    uint32_t pluginTypeId() override;
    const char* instanceName() override;
    int32_t changeCount() override;
    int32_t audioSourceCount() override { return static_cast<int32_t>(audioSources.size()); }
    int32_t levelSourcesPerChannel() override { return 0; }
    int32_t globalLevelSourceCount() override { return static_cast<int32_t>(levelSources.size()); }
    IAudioSource* audioSource(int32_t i) override;
    ILevelSource* channelLevelSource(int32_t, int32_t) override { return nullptr; }
    ILevelSource* levelSource(int32_t i) override;
    ITrackContext* trackContext() override;
    const char* displayName() override;
    bool hasInstanceNumber(int32_t n) override { return n == instanceNumber_; }
    void setInstanceName(const char* name) override;
    void fitInterfaceSize(int32_t& width, int32_t height) override;

    int32_t lockCount = 0;
    std::vector<InstanceAudioSource> audioSources;
    std::vector<InstanceLevelSource> levelSources;
    int32_t instanceNumber_ = -1;
    int32_t cachedIndex = -1;
    std::string nameCopy;
    bool placedByHost = false;
    int32_t perTrackIndex = -1;
    const int64_t* positionStamps = nullptr; // valid while the list is locked
    GenericPluginTrackContext trackContext_;
    std::string displayNameCopy;

private:
    void resizeWrappers(int32_t audioCount, int32_t levelCount);
};

struct InstanceProxyList {
    InstanceProxyList() = default;
    InstanceProxyList(const InstanceProxyList&) = delete;
    InstanceProxyList& operator=(const InstanceProxyList&) = delete;
    InstanceProxyList(InstanceProxyList&&) = default;
    InstanceProxyList& operator=(InstanceProxyList&&) = default;

    std::vector<std::string> otherVersionProducts; // byte order, no duplicates
    std::vector<std::unique_ptr<GenericPluginInstanceProxy>> proxies;
};

enum CollectFlags : int32_t {
    CollectTrackOrder = 1,    // sort in track order
    CollectWithoutSelf = 2,   // leave out the self instance
    CollectSameProject = 4,   // only the self instance's project
    CollectSamePluginType = 8 // only the self instance's plug-in type
};

// Proxies for the instances of this library's list; self may be null.
InstanceProxyList collectInstanceProxies(IGenericPluginInstance* self, int32_t flags);

// The track-order sort; the caller holds the list's lock. Public for tests.
void sortProxiesInTrackOrder(std::vector<std::unique_ptr<GenericPluginInstanceProxy>>& proxies,
                             IGenericPluginInstanceList* list);
