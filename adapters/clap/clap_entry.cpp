/*
 * Implements the CLAP entry point: the host initialises the module, asks for a factory by id, and
 * through it gets descriptors, plugins or preset providers. A mutex-guarded count pairs init with
 * deinit, so the descriptor record is built on the first init and released on the last deinit. The
 * factory callbacks take no lock; they load an atomic pointer to that record and give the host
 * null while it is unset. Descriptors handed to the host point into the record, so they are valid
 * only until the last deinit.
 */
#include "adapters/clap/clap_entry.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "adapters/clap/clap_plugin_adapter.h"
#include "adapters/clap/clap_preset_provider.h"
#include "base/module.h"
#include "base/version_info.h"
#include "engine/tarn_init.h"
#include "engine/tarn_setup.h"
#include "framework/plugin_base.h"

namespace {

// entryMutex guards initCount and descriptors. The hook is atomic because it is set and read
// without that mutex.
struct ModuleState {
    std::mutex entryMutex;
    int32_t initCount = 0;
    std::unique_ptr<ClapDescriptors> descriptors;
    std::atomic<ClapThreadAttachHook> threadAttachHook{nullptr};
};

// The function-local static is constructed on first use, thread-safely, so no caller depends on
// static initialisation order.
ModuleState& moduleState() {
    static ModuleState state;
    return state;
}

// Read outside the mutex by the factories; written only under it.
std::atomic<const ClapDescriptors*> publishedDescriptors{nullptr};

// Null means no second feature. Kind 1 lands there too, since buildClapDescriptors already
// expresses it as "instrument".
const char* secondFeature(int32_t kind) {
    switch (kind) {
        case 2:
            return "filter";
        case 3:
            return "delay";
        case 4:
            return "compressor";
        case 5:
            return "equalizer";
        case 6:
            return "distortion";
        case 7:
            return "analyzer";
        case 8:
            return "reverb";
        default:
            return nullptr;
    }
}

// The count is 1 even before init; pluginDescriptor then returns null for index 0.
uint32_t CLAP_ABI pluginCount(const clap_plugin_factory_t*) { return 1; }

const clap_plugin_descriptor_t* CLAP_ABI pluginDescriptor(const clap_plugin_factory_t*, uint32_t index) {
    const ClapDescriptors* d = publishedDescriptors.load();
    return index == 0 && d ? &d->plugin : nullptr;
}

const clap_plugin_t* CLAP_ABI createPlugin(const clap_plugin_factory_t*, const clap_host_t* host,
                                           const char* pluginId) {
    const ClapDescriptors* d = publishedDescriptors.load();
    // Before init there is no descriptor to compare with.
    if (!d || !host || !pluginId || !clap_version_is_compatible(host->clap_version)) return nullptr;
    // pluginId is a std::string, so this compares text, not addresses.
    if (d->pluginId != pluginId) return nullptr;
    return createClapPlugin(host, &d->plugin);
}

uint32_t CLAP_ABI providerCount(const clap_preset_discovery_factory_t*) { return 1; }

const clap_preset_discovery_provider_descriptor_t* CLAP_ABI providerDescriptor(const clap_preset_discovery_factory_t*,
                                                                               uint32_t index) {
    const ClapDescriptors* d = publishedDescriptors.load();
    return index == 0 && d ? &d->provider : nullptr;
}

const clap_preset_discovery_provider_t* CLAP_ABI createProvider(const clap_preset_discovery_factory_t*,
                                                                const clap_preset_discovery_indexer_t* indexer,
                                                                const char*) {
    const ClapDescriptors* d = publishedDescriptors.load();
    if (!d || !indexer) return nullptr;
    return createClapPresetProvider(indexer, &d->provider, d->pluginId);
}

const clap_plugin_factory_t kPluginFactory = {pluginCount, pluginDescriptor, createPlugin};
const clap_preset_discovery_factory_t kPresetDiscoveryFactory = {providerCount, providerDescriptor, createProvider};

bool CLAP_ABI entryInit(const char* path) { return clapEntryInit(path); }
void CLAP_ABI entryDeinit() { clapEntryDeinit(); }
const void* CLAP_ABI entryGetFactory(const char* id) { return clapEntryGetFactory(id); }

const clap_plugin_entry_t kEntry = {CLAP_VERSION, entryInit, entryDeinit, entryGetFactory};

} // namespace

// Works in two phases: first every string gets its final value, then the C structs take pointers
// into them. Changing a string afterwards, or copying or moving r itself, could leave those
// pointers dangling.
void buildClapDescriptors(ClapDescriptors& r, const GenericPluginInfo& info) {
    const std::unique_ptr<VersionInfo> version = createVersionInfo(info);
    const std::string major = std::to_string(version->version.major);
    r.vendor = "Marrowick";
    r.pluginName = version->productName + version->majorSuffix();
    r.version = version->toString();
    std::string lower = r.pluginName;
    // Only ASCII letters change, whatever the locale: 'T' is 84, and 84 - 65 + 97 gives 116, 't'.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    r.manualUrl = std::string(kMakerUrl) + "/help/" + lower;
    r.pluginId = "com." + r.vendor + "." + info.productName + "." + major;
    r.providerName = r.pluginName + " Preset Indexer";
    r.providerId = "com." + r.vendor + ".preset-discovery." + info.productName + "." + major;
    // Has to come after providerId is built and before pluginId.c_str() is taken below.
    if (info.flags & GenericPluginInfo::ClapIdentifierText) r.pluginId = r.providerId;
    r.features.clear();
    r.features.push_back(info.productKind == 1 ? "instrument" : "audio-effect");
    if (const char* second = secondFeature(info.productKind)) r.features.push_back(second);
    // CLAP reads the features as a null-terminated array, so this entry must stay last, and data()
    // may be taken only after it.
    r.features.push_back(nullptr);

    r.plugin = clap_plugin_descriptor_t{};
    r.plugin.clap_version = CLAP_VERSION;
    r.plugin.id = r.pluginId.c_str();
    r.plugin.name = r.pluginName.c_str();
    r.plugin.vendor = r.vendor.c_str();
    r.plugin.url = kMakerUrl;
    r.plugin.manual_url = r.manualUrl.c_str();
    r.plugin.support_url = kMakerSupportUrl;
    r.plugin.version = r.version.c_str();
    r.plugin.description = nullptr;
    r.plugin.features = r.features.data();
    r.provider = clap_preset_discovery_provider_descriptor_t{};
    r.provider.clap_version = CLAP_VERSION;
    r.provider.id = r.providerId.c_str();
    r.provider.name = r.providerName.c_str();
    r.provider.vendor = r.vendor.c_str();
}

bool clapEntryInit(const char* pluginPath) {
    ModuleState& state = moduleState();
    std::lock_guard<std::mutex> guard(state.entryMutex);
    // Only the first init does the work. A concurrent second call waits on the mutex, then raises
    // the count to 2 and returns true.
    if (++state.initCount != 1) return true;
    void* module = loadedModuleAtPath(pluginPath ? pluginPath : "");
    if (!module) {
        // Back to zero, so the next init attempts the full setup again instead of reporting
        // success.
        state.initCount = 0;
        return false;
    }
    libraryModuleHandle = module;
    // The documents archive the first instance installs from.
    setUpTarnLibrary();
    auto record = std::make_unique<ClapDescriptors>();
    GenericPluginDescription description;
    TarnInit fill(description.info);
    buildClapDescriptors(*record, description.info);
    // Moving the unique_ptr leaves the record at its heap address, so the pointers inside it stay
    // valid.
    state.descriptors = std::move(record);
    // Published last, so lock-free readers see either null or a fully built record.
    publishedDescriptors.store(state.descriptors.get());
    return true;
}

void clapEntryDeinit() {
    ModuleState& state = moduleState();
    std::lock_guard<std::mutex> guard(state.entryMutex);
    if (state.initCount <= 0) return; // unbalanced: nothing to undo
    // After two inits, the first deinit leaves the count at 1 and the record in place; the second
    // frees it.
    if (--state.initCount == 0) {
        // Cleared before the reset so that later loads get null, not the address of a freed
        // record.
        publishedDescriptors.store(nullptr);
        state.descriptors.reset();
    }
}

// Works regardless of the init count because the tables are static. Both preset discovery ids
// yield the same table, and an unknown id yields null.
const void* clapEntryGetFactory(const char* factoryId) {
    if (!factoryId) return nullptr;
    if (std::strcmp(factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0 ||
        std::strcmp(factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
        return &kPresetDiscoveryFactory;
    if (std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) == 0) return &kPluginFactory;
    return nullptr;
}

const ClapDescriptors* clapDescriptors() { return publishedDescriptors.load(); }

const clap_plugin_entry_t& clapEntryTable() { return kEntry; }

// Independent of init and deinit: a new hook replaces the old one, and null turns the callback
// off.
void setClapThreadAttachHook(ClapThreadAttachHook hook) { moduleState().threadAttachHook.store(hook); }

void clapThreadAttached() {
    // One load into a local, so the pointer tested is the one called even if another thread
    // changes the hook in between.
    if (ClapThreadAttachHook hook = moduleState().threadAttachHook.load()) hook();
}
