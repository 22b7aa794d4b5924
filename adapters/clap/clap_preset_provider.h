// The preset-discovery provider: runs inside the host's indexer without any
// plug-in instance, declares the user preset folder and the preset file
// type, and reads one preset file's metadata for the host's browser,
// marking the user's favourites. Called on whatever thread the indexer uses;
// it shares only the read-only descriptors with the rest of the library.
#pragma once

#include <set>
#include <string>

#include "adapters/clap/clap_abi.h"
#include "framework/plugin_base.h"

class ClapPresetProvider {
public:
    ClapPresetProvider(const clap_preset_discovery_indexer_t* indexer,
                       const clap_preset_discovery_provider_descriptor_t* descriptor, std::string pluginId);

    bool init();
    bool getMetadata(uint32_t locationKind, const char* location,
                     const clap_preset_discovery_metadata_receiver_t* receiver);

    clap_preset_discovery_provider_t providerTable{};
    GenericPluginDescription description;
    clap_preset_discovery_filetype_t fileType{"Marrowick Preset", "Preset for a Marrowick plugin", "mkp"};
    const clap_preset_discovery_indexer_t* indexer;
    std::string pluginId;
    std::string presetFolder;
    std::string locationName;
    std::set<std::string> favourites;
};

const clap_preset_discovery_provider_t* createClapPresetProvider(
    const clap_preset_discovery_indexer_t* indexer, const clap_preset_discovery_provider_descriptor_t* descriptor,
    const std::string& pluginId);
