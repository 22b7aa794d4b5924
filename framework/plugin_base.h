// The common base of the plug-in object and its processor, and the product's
// description.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/updated_object.h"
#include "framework/parameter_owner.h"
#include "framework/parameter_set.h"

class VersionInfo;
class BinaryDataReader;
class BinaryDataWriter;

struct GenericPluginInfo {
    enum Flags : int32_t {
        MonoVariants = 0x2,
        StemVariants = 0x4,
        SideChainInput = 0x8,
        SurroundSubFormats = 0x10,
        UniqueInstanceNames = 0x20,
        MidiToEditor = 0x40,
        SingleStateChunk = 0x80,
        PresetCache = 0x100,
        TextPresets = 0x200,
        CorrectedProductIds = 0x400,
        ParameterPageTable = 0x800,
        ClapIdentifierText = 0x1000,
        SharedInstanceList = 0x2000,
    };

    int32_t productKind = 0; // 1 instrument, anything else an effect
    int32_t flags = 0;
    // The first four characters are the plug-in's identifier and state tag.
    std::string identifier;
    std::string productName;
    std::set<int32_t> meters;

    // The four-character identifier (shorter when the identifier is).
    std::string fourCharacterId() const { return identifier.substr(0, 4); }
};

// The description handed to the format adapters' registration code.
struct GenericPluginDescription {
    GenericPluginDescription();
    ~GenericPluginDescription();
    GenericPluginDescription(const GenericPluginDescription&) = delete;
    GenericPluginDescription& operator=(const GenericPluginDescription&) = delete;

    GenericPluginInfo info;
    std::unique_ptr<VersionInfo> versionInfo; // null until made
};

// A new VersionInfo for the description's product name.
std::unique_ptr<VersionInfo> createVersionInfo(const GenericPluginInfo& description);

// Keeps responders until the owner goes, and the forwarders whose update lock
// the processor holds while it drains its parameter queue.
class GenericParameterResponder : public GenericParameterOwner {
public:
    // Takes ownership.
    void addResponder(Responder* responder) override;
    ~GenericParameterResponder() override;

    std::vector<std::unique_ptr<Responder>> responders;
    EventForwarderList forwarders;
};

class GenericPluginBase : public GenericParameterResponder, public GenericPluginInfo {
public:
    // Values of the MIDI-state parameter: MIDI is received only while it is 0.
    enum MidiState : int32_t { MidiEnabled = 0, MidiDisabled = 1 };

    GenericPluginBase(ParameterCollection* parameterCollection, int32_t channelLayout);

    int parameterCount() override { return static_cast<int>(parameterCollection->parameters.size()); }
    // The index is not checked.
    AbstractPluginParameter* parameter(int index) override {
        return parameterCollection->parameters[static_cast<size_t>(index)];
    }
    int groupIndex() override { return 0; }
    std::string groupName() override { return std::string(); }
    int registerParameter(AbstractPluginParameter* p) override { return parameterCollection->add(p); }
    virtual void markAllChanged() = 0;
    virtual void markReset() = 0;

    bool sideChainActive() const { return (flags & SideChainInput) != 0 && sideChainEnabled; }

    // The host state's parameter block "MKBS": version 1, the count, then
    // every current value as float32. Reading sets the stored values (flag 1),
    // gives parameters beyond the stored count their defaults and drops
    // surplus values; a wrong tag changes nothing. Both return whether the
    // stream is still good.
    bool writeParameterBlock(BinaryDataWriter& writer);
    bool readParameterBlock(BinaryDataReader& reader);

    int32_t channelLayout;
    // Level-source indices of the host's gain-reduction, input and output meters.
    int32_t hostMeters[3] = {-1, -1, -1};
    AbstractPluginParameter* midiStateParameter = nullptr;
    AbstractPluginParameter* bypassParameter = nullptr;
    bool sideChainEnabled = true;
    // Two lists of the product's own; the framework leaves them empty.
    std::vector<int32_t> productLists[2];
    int32_t audioSourceCount = 0;
    int32_t levelSourcesPerChannel = 0;
    int32_t globalLevelSourceCount = 0;
    int32_t spectrumSourceCount = 0;
    ParameterCollection* parameterCollection; // not owned
};

// The 32-bit code of one host variant of the plug-in; (identifier, 0, -1, -1)
// is the plug-in's own type code, its four characters packed big-endian.
uint32_t pluginCodeFromId(const std::string& identifier, int32_t variantBits, int32_t layout, int32_t sideChainIndex);
