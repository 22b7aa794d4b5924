/*
 * Lets a host's indexer read presets through a C function table whose callbacks find the C++
 * object in provider_data and forward to it. Creation only fills the table; init then declares the
 * folder and file type to the indexer and loads the favourites, and getMetadata looks each path up
 * in that set. Without init first, no preset is marked as a favourite. The object lives until
 * destroy is called through the table.
 */
#include "adapters/clap/clap_preset_provider.h"

#include <vector>

#include "base/file_operations.h"
#include "base/files.h"
#include "base/settings.h"
#include "base/version_info.h"
#include "engine/tarn_init.h"
#include "framework/preset_info.h"

namespace {

// A null table gives a null provider, which the callbacks turn into false.
ClapPresetProvider* providerOf(const clap_preset_discovery_provider_t* p) {
    return p ? static_cast<ClapPresetProvider*>(p->provider_data) : nullptr;
}

bool CLAP_ABI providerInit(const clap_preset_discovery_provider_t* p) {
    ClapPresetProvider* provider = providerOf(p);
    return provider && provider->init();
}
// The table is a member of the deleted object, so p itself dangles after this call.
void CLAP_ABI providerDestroy(const clap_preset_discovery_provider_t* p) { delete providerOf(p); }
bool CLAP_ABI providerGetMetadata(const clap_preset_discovery_provider_t* p, uint32_t kind, const char* location,
                                  const clap_preset_discovery_metadata_receiver_t* receiver) {
    ClapPresetProvider* provider = providerOf(p);
    return provider && provider->getMetadata(kind, location, receiver);
}
const void* CLAP_ABI providerGetExtension(const clap_preset_discovery_provider_t*, const char*) { return nullptr; }

// Favourites and host locations compared in one form: the system's
// separator, no doubled separators (a folder text may end with one before a
// name is joined to it). Case and everything else stay exact.
std::string comparablePath(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        // Converting first lets the check below catch mixed pairs too: "C:\Presets\/A.mkp" becomes
        // "C:\Presets\A.mkp".
        if (c == '/') c = '\\';
        // A leading pair (a network path) stays.
        if (c == '\\' && out.size() > 1 && out.back() == '\\') continue;
        out += c;
    }
    return out;
}

} // namespace

ClapPresetProvider::ClapPresetProvider(const clap_preset_discovery_indexer_t* indexer,
                                       const clap_preset_discovery_provider_descriptor_t* descriptor, std::string id)
    : indexer(indexer), pluginId(std::move(id)) {
    TarnInit fill(description.info);
    // Only the pointer is kept, so the descriptor must outlive this object.
    providerTable.desc = descriptor;
    // The callbacks receive nothing but the table, so it points back at this object, which must
    // stay at this address.
    providerTable.provider_data = this;
    providerTable.init = providerInit;
    providerTable.destroy = providerDestroy;
    providerTable.get_metadata = providerGetMetadata;
    providerTable.get_extension = providerGetExtension;
}

const clap_preset_discovery_provider_t* createClapPresetProvider(
    const clap_preset_discovery_indexer_t* indexer, const clap_preset_discovery_provider_descriptor_t* descriptor,
    const std::string& pluginId) {
    return &(new ClapPresetProvider(indexer, descriptor, pluginId))->providerTable;
}

bool ClapPresetProvider::init() {
    if (!indexer || !indexer->declare_location || !indexer->declare_filetype) return false;
    if (!description.versionInfo) description.versionInfo = createVersionInfo(description.info);
    const VersionInfo& version = *description.versionInfo;
    RegistryReader reader(registryKeyPath(description.info.productName, version.version.major));
    presetFolder = reader.serializeString("PresetFolder", std::string(), userPresetFolder(version));
    // Name and folder are members, so the pointers in the local location struct stay valid after
    // init returns.
    locationName = description.info.productName + " Preset Folder";
    const clap_preset_discovery_location_t location{
        CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT | CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, locationName.c_str(),
        CLAP_PRESET_DISCOVERY_LOCATION_FILE, presetFolder.c_str()};
    if (!indexer->declare_location(indexer, &location)) return false;
    if (!indexer->declare_filetype(indexer, &fileType)) return false;
    std::string favouritesFile = presetFolder;
    // The empty test must come first, since back() needs at least one character.
    if (favouritesFile.empty() || (favouritesFile.back() != '\\' && favouritesFile.back() != '/'))
        favouritesFile += '\\';
    favouritesFile += "Favorites.txt";
    std::vector<std::string> paths;
    readFavoritesFile(favouritesFile, paths);
    // Stored in the same form that getMetadata looks up; the set drops duplicates.
    for (const std::string& path : paths) favourites.insert(comparablePath(path));
    return true;
}

bool ClapPresetProvider::getMetadata(uint32_t locationKind, const char* location,
                                     const clap_preset_discovery_metadata_receiver_t* receiver) {
    if (locationKind != CLAP_PRESET_DISCOVERY_LOCATION_FILE || !location || !receiver) return false;
    if (!fileExists(location) || folderExists(location)) return false;
    PresetInfo info(location);
    info.readMetadata();
    // begin_preset opens the preset that the later receiver calls describe, so it must come first;
    // when it answers false, nothing more is sent.
    if (!receiver->begin_preset || !receiver->begin_preset(receiver, info.name.c_str(), location)) return false;
    if (!info.author.empty() && receiver->add_creator) receiver->add_creator(receiver, info.author.c_str());
    if (!info.description.empty() && receiver->set_description)
        receiver->set_description(receiver, info.description.c_str());
    // Flags set on a preset replace those of its location, so the two content flags are repeated
    // beside the favourite one. Other presets get no call and inherit the location's flags.
    if (favourites.count(comparablePath(location)) && receiver->set_flags)
        receiver->set_flags(receiver, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT | CLAP_PRESET_DISCOVERY_IS_USER_CONTENT |
                                          CLAP_PRESET_DISCOVERY_IS_FAVORITE);
    const clap_universal_plugin_id_t id{"clap", pluginId.c_str()};
    if (receiver->add_plugin_id) receiver->add_plugin_id(receiver, &id);
    if (receiver->add_feature)
        for (const std::string& tag : info.tags) receiver->add_feature(receiver, tag.c_str());
    return true;
}
