// The library's outer shell: the counted init/deinit of the entry, the
// descriptors built once per module, and the plug-in and preset-discovery
// factories. The exported `clap_entry` table (library/) points at these.
//
// Threading: init and deinit may come from any thread and are serialised by
// the entry mutex. The factories are constant tables; they read the
// descriptors, which live from the first init to the last deinit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "adapters/clap/clap_abi.h"
#include "base/version_info.h"

struct GenericPluginInfo;

// The texts both descriptors point to, owned here.
struct ClapDescriptors {
    clap_plugin_descriptor_t plugin{};
    clap_preset_discovery_provider_descriptor_t provider{};
    std::string providerName;
    std::string providerId;
    std::vector<const char*> features;
    std::string pluginId;
    std::string manualUrl;
    std::string pluginName;
    std::string vendor;
    std::string version;
};

// The maker's addresses.
inline constexpr const char* kMakerUrl = kMakerWebSite;
inline constexpr const char* kMakerSupportUrl = kMakerSupportPage;

// Builds the record from a product description (kind, flags, product name)
// and its version information (the library's version resource).
void buildClapDescriptors(ClapDescriptors& record, const GenericPluginInfo& info);

bool clapEntryInit(const char* pluginPath);
void clapEntryDeinit();
const void* clapEntryGetFactory(const char* factoryId);

// Null before the first init and after the last deinit.
const ClapDescriptors* clapDescriptors();
// The entry table: version {1, 2, 5} and the three functions above.
const clap_plugin_entry_t& clapEntryTable();

// Runs on every thread that attaches to the module (Windows); null until an
// editor installs one.
using ClapThreadAttachHook = void (*)();
void setClapThreadAttachHook(ClapThreadAttachHook hook);
void clapThreadAttached();

// The handle of the already loaded module at a UTF-8 path, or null
// (platform layer).
void* loadedModuleAtPath(const std::string& utf8Path);
