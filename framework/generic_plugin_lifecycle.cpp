// Start-up and shutdown of plug-in objects, the library's shared objects,
// settings groups, presets, and undo/A-B snapshots.
#include <algorithm>

#include "base/documents_archive.h"
#include "base/files.h"
#include "base/module.h"
#include "base/version_info.h"
#include "framework/factory_presets.h"
#include "framework/generic_plugin.h"
#include "framework/instance_list.h"
#include "framework/plugin_parameter.h"
#include "framework/preset_cache.h"
#include "framework/preset_info.h"
#include "framework/preset_loader.h"

namespace {

// Registry value that initialize compares with the running version to detect a first run. It is
// read and written through this one constant, so both sides use the same name.
const char kLastRunVersion[] = "LastRunVersion";

// The major version is part of the key, so each major version keeps its own settings.
// addPresetFolderOfVersion builds the same kind of key to look into another major version.
std::string productKey(const VersionInfo& info) { return registryKeyPath(info.productName, info.version.major); }

// An empty folder stays empty instead of becoming a lone backslash, so callers can still test for
// "no folder". "C:\Data" becomes "C:\Data\", while "C:\Data/" is returned as it is.
std::string withSeparator(const std::string& folder) {
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder;
    return folder + "\\";
}

} // namespace

// ---- settings groups

void GenericPlugin::SettingsBase::propertyChanged(AbstractProperty*) {
    // initialize turns autoSave on only after this instance's settings have been read, so that
    // reading them does not request a write back to the registry.
    if (autoSave.get()) requestUpdate();
}

// Writes the whole group, not just the property that changed. Without version info there is no
// product key to write under, so only the base class's update runs.
void GenericPlugin::SettingsBase::update() {
    UpdatedObject::update();
    if (!versionInfo) return;
    RegistryWriter writer(productKey(*versionInfo));
    serialize(writer);
}

// Needs processWide().versionInfo to be set already, because the base class receives that pointer
// here. initialize therefore runs initializeProcessWide before createSettings.
GenericPlugin::Settings::Settings(GenericPlugin* owner)
    : SettingsBase(GenericPlugin::processWide().versionInfo.get()), plugin(owner) {
    const ProcessWide& shared = GenericPlugin::processWide();
    const int32_t sizes = static_cast<int32_t>(shared.interfaceSizes.size());
    const bool resizable = owner->isResizable();
    // A resizable interface allows layout -1 in addition to the indices of the fixed sizes.
    const int32_t minimum = resizable ? -1 : 0;
    interfaceLayout.minimum = minimum;
    // Keeps the maximum from falling below the minimum, which std::clamp requires. With three
    // sizes and no resizing the range is 0 to 2, so a default index of 5 becomes 2; with no sizes
    // the maximum is raised from -1 to 0.
    interfaceLayout.maximum = std::max(sizes - 1, minimum);
    interfaceLayout.value = std::clamp(shared.defaultSizeIndex, interfaceLayout.minimum, interfaceLayout.maximum);
    int32_t minWidth = 0, minHeight = 0;
    owner->minimumInterfaceSize(minWidth, minHeight);
    interfaceWidth.minimum = minWidth;
    // The upper limit gives way to a larger minimum: a minimum width of 18000 makes the range
    // 18000 to 18000 instead of an inverted one.
    interfaceWidth.maximum = std::max(minWidth, 16000);
    interfaceWidth.value = std::clamp(interfaceWidth.value, interfaceWidth.minimum, interfaceWidth.maximum);
    interfaceHeight.minimum = minHeight;
    interfaceHeight.maximum = std::max(minHeight, 12000);
    interfaceHeight.value = std::clamp(interfaceHeight.value, interfaceHeight.minimum, interfaceHeight.maximum);
}

// One method serves both reading and writing, depending on the serializer. The current value is
// passed as the value and as the default, so an entry missing from the registry leaves the setting
// unchanged.
void GenericPlugin::Settings::serialize(SettingSerializer& s) {
    const bool resizable = plugin->isResizable();
    // The layout is stored only when there is a choice to remember: more than one fixed size, or
    // free resizing.
    if (GenericPlugin::processWide().interfaceSizes.size() > 1 || resizable)
        interfaceLayout.assign(s.serializeInt("InterfaceLayout", interfaceLayout.get(), interfaceLayout.get()));
    if (resizable) {
        interfaceWidth.assign(s.serializeInt("InterfaceWidth", interfaceWidth.get(), interfaceWidth.get()));
        interfaceHeight.assign(s.serializeInt("InterfaceHeight", interfaceHeight.get(), interfaceHeight.get()));
    }
    scalingAdjustments.assign(
        s.serializeString("ScalingAdjustments", scalingAdjustments.get(), scalingAdjustments.get()));
}

// The strings are the names under which the values are stored. Changing one would make the value
// that a user has already saved unreachable.
void GenericPlugin::SharedSettings::serialize(SettingSerializer& s) {
    enableMidiProgramChanges.assign(
        s.serializeBool("EnableMIDIProgramChanges", enableMidiProgramChanges.get(), enableMidiProgramChanges.get()));
    graphicsAcceleration.assign(
        s.serializeInt("GraphicsAcceleration", graphicsAcceleration.get(), graphicsAcceleration.get()));
    retinaEnabled.assign(s.serializeInt("RetinaEnabled", retinaEnabled.get(), retinaEnabled.get()));
    showInteractiveHelp.assign(
        s.serializeBool("showInteractiveHelp", showInteractiveHelp.get(), showInteractiveHelp.get()));
    showWelcomeHint.assign(s.serializeBool("showWelcomeHint", showWelcomeHint.get(), showWelcomeHint.get()));
    showComponentDisplays.assign(
        s.serializeBool("ShowComponentDisplays", showComponentDisplays.get(), showComponentDisplays.get()));
    presetBrowserTypeToSearch.assign(
        s.serializeBool("PresetBrowserTypeToSearch", presetBrowserTypeToSearch.get(), presetBrowserTypeToSearch.get()));
}

// Runs in both directions: readRegistrySettings passes a reader, saveSettings and the first run
// pass a writer. The process-wide graphics mode and scale are derived after the shared group has
// been serialized, so that they follow the values just read.
void GenericPlugin::serializeSettings(SettingSerializer& s) {
    ProcessWide& shared = processWide();
    if (shared.sharedSettings) shared.sharedSettings->serialize(s);
    if (settings) settings->serialize(s);
    if (shared.sharedSettings) {
        shared.graphicsMode = shared.sharedSettings->graphicsAcceleration.get();
        shared.interfaceScale = interfaceScaleFromRetina(shared.sharedSettings->retinaEnabled.get());
    }
    // The maker-wide choices stand above the product's own, also after the
    // product's settings were written (the first run writes them all).
    RegistryReader maker("Software\\Marrowick");
    // -1 stands for "no entry", since it is both value and default here. These two are read from
    // the registry even when s is a writer, and they change only the process-wide values, not the
    // stored settings.
    const int32_t graphics = maker.serializeInt("GraphicsAcceleration", -1, -1);
    if (graphics != -1) shared.graphicsMode = graphics;
    const int32_t retina = maker.serializeInt("RetinaEnabled", -1, -1);
    if (retina != -1) shared.interfaceScale = interfaceScaleFromRetina(retina);
    if (!shared.presetManager || !shared.versionInfo) return;
    // Copied, not referenced, because setFolder below may change the manager's path while the old
    // one is still being compared.
    const std::string inUse = shared.presetManager->path;
    const std::string fallback = userPresetFolder(*shared.versionInfo);
    std::string folder = s.serializeString("PresetFolder", inUse, fallback);
    if (folder != inUse) {
        // A stored folder that no longer exists is replaced by the default one. The second
        // comparison is needed because that default may be the folder already in use, and then the
        // manager is left alone.
        if (!folderExists(folder)) folder = fallback;
        if (folder != inUse) shared.presetManager->setFolder(folder);
    }
}

// Writes the shared and the instance's settings in one go, without waiting for autoSave. It does
// nothing before version info exists.
void GenericPlugin::saveSettings() {
    const ProcessWide& shared = processWide();
    if (!shared.versionInfo) return;
    RegistryWriter writer(productKey(*shared.versionInfo));
    serializeSettings(writer);
}

std::unique_ptr<GenericPlugin::Settings> GenericPlugin::createSettings() { return std::make_unique<Settings>(this); }

std::unique_ptr<GenericPlugin::SharedSettings> GenericPlugin::createSharedSettings() {
    return std::make_unique<SharedSettings>(processWide().versionInfo.get());
}

// ---- process-wide start-up and shutdown

std::string GenericPlugin::productDataFolder() {
    // Returns an empty string without version info; saveMidiMap and installFactoryContent test for
    // that before they create folders. A non-empty result ends in a separator, so file names can
    // be appended directly.
    const ProcessWide& shared = processWide();
    if (!shared.versionInfo) return std::string();
    return withSeparator(appDataFolder(shared.versionInfo->productName + shared.versionInfo->majorSuffix()));
}

// The order matters. Version info comes first because the cache path and the shared settings are
// built from it, and the cache comes before the manager that receives its raw pointer.
void GenericPlugin::initializeProcessWide() {
    ProcessWide& shared = processWide();
    shared.versionInfo = createVersionInfo(*this);
    shared.controllerMapping = std::make_unique<ControllerMapping>();
    if (flags & PresetCache)
        shared.presetCache = std::make_unique<::PresetCache>(productDataFolder() + "PresetCache.dat");
    // The manager starts with an empty folder. The real one is set by serializeSettings when the
    // registry is read.
    shared.presetManager = std::make_unique<PresetManager>(std::string(), presetExtension(), shared.presetCache.get());
    shared.presetFormatVersion = 1;
    shared.presetFormatExtra = 0;
    shared.sharedSettings = createSharedSettings();
}

// Runs wholly under the process lock, so two instances starting together cannot both build the
// shared objects. The first builds them, loads the MIDI map and installs content; later ones only
// create and read their settings.
void GenericPlugin::initialize() {
    ScopedLock processLock(pluginProcessLock());
    ProcessWide& shared = processWide();
    // Raised before the test below, so the first instance sees 1. shutdown lowers it again and
    // tears the shared objects down at 0.
    shared.count += 1;
    shared.instanceList = joinInstanceList(this, flags);
    if (shared.count > 1) {
        // Must come before the registry is read, because serializeSettings skips an instance whose
        // settings are still null.
        settings = createSettings();
        readRegistrySettings();
    } else {
        initializeProcessWide();
        settings = createSettings();
        const std::string key = productKey(*shared.versionInfo);
        RegistryReader reader(key);
        const std::string thisVersion = shared.versionInfo->toString();
        // True on a new installation, where the entry is missing, and also after any version
        // change: a stored "2.0.1" against a running "2.0.2" counts as a first run.
        const bool firstRun = reader.serializeString(kLastRunVersion, std::string(), std::string()) != thisVersion;
        // The user's saved map takes precedence. The built-in one is used only if that load
        // reports failure, and it clears the mapping first, so nothing from a partial read
        // remains.
        if (!loadUserMidiMap()) loadDefaultMidiMap();
        readRegistrySettings();
        // Written after the read above, so values the user already had are kept and the missing
        // entries are filled with the current defaults.
        if (firstRun) {
            RegistryWriter writer(key);
            serializeSettings(writer);
        }
        if (firstRun) {
            // Factory presets the user has not changed are removed before the new set is
            // installed. Overwriting is requested only for a beta version.
            deleteUnchangedFactoryPresets(shared.presetManager->path);
            installFactoryContent(shared.versionInfo->version.beta > 0);
            // Written last: if start-up breaks off during the installation, the version still
            // differs next time and the first-run steps are repeated.
            RegistryWriter(key).serializeString(kLastRunVersion, thisVersion, thisVersion);
        } else if (shared.presetManager->presets.empty() && shared.presetManager->subfolders.empty()) {
            // Not a first run, but the preset folder holds neither presets nor subfolders, for
            // example because it was emptied. The factory content is put back without overwriting.
            installFactoryContent(false);
        }
    }
    settings->autoSave.assign(true);
    if (shared.sharedSettings) shared.sharedSettings->autoSave.assign(true);
    // Each instance listens to the one shared mapping. The map was loaded before this point, so
    // loading it does not reach this instance's handler, and shutdown removes the handler before
    // the mapping can be destroyed.
    shared.controllerMapping->changed.addHandler(
        new NotifyEvent::HandlerImpl<GenericPlugin>(this, &GenericPlugin::controllerMapChanged));
    if (flags & UniqueInstanceNames) makeInstanceNameUnique(std::string());
    presetState = std::make_unique<PresetState>();
    undoHistory = std::make_unique<UndoHistory>(this);
    compareStates = std::make_unique<CompareStates>(this);
    // One slot per component preset manager registered so far; a manager added later does not
    // enlarge this list.
    componentObjects.resize(shared.componentPresetManagers.size());
    // Has to exist before the loop, which hands its raw pointer to each audio source proxy.
    displayLock.reset(createCriticalSection());
    audioSourceProxies.clear();
    for (int32_t i = 0; i < GenericPluginBase::audioSourceCount; ++i) {
        auto proxy = std::make_unique<AudioSourceProxy>(displayLock.get());
        proxy->sampleRate = 44100.0f;
        audioSourceProxies.push_back(std::move(proxy));
    }
    levelSourceProxies.clear();
    // Per-channel sources are counted for 16 channels, with the global ones added: 2 per channel
    // and 3 global give 35 proxies.
    const int32_t levels = GenericPluginBase::levelSourcesPerChannel * 16 + GenericPluginBase::globalLevelSourceCount;
    for (int32_t i = 0; i < levels; ++i) levelSourceProxies.push_back(std::make_unique<LevelSourceProxy>());
    // The lower bound matters because a negative count converted to size_t would become an
    // enormous size.
    combinedLevelSources.resize(static_cast<size_t>(std::max(0, GenericPluginBase::levelSourcesPerChannel)));
    spectrumSourceProxies.clear();
    for (int32_t i = 0; i < spectrumSourceCount; ++i)
        spectrumSourceProxies.push_back(std::make_unique<SpectrumSourceProxy>());
    // Stays null without the flag, so the pointer also tells whether MIDI is queued for the
    // editor. Each entry holds three bytes.
    if (flags & MidiToEditor) editorMidi = std::make_unique<std::deque<std::array<uint8_t, 3>>>();
    {
        ScopedLock listGuard(lifetimeListenerLock());
        // Opens the list again after an earlier shutdown closed it. Until then addLifetimeListener
        // refuses new entries.
        lifetimeListenersClosed = false;
    }
    // Set last, as shutdown does nothing unless it is true.
    initialized = true;
}

int GenericPlugin::controllerMapChanged(void*, int, int) {
    if (adapter) adapter->updateControllerMap();
    listenerEvent(ControllerMapEvent, 0);
    return 0;
}

// Clearing the flag at the start makes a second call return at once, so the instance is not
// subtracted from the shared count twice.
void GenericPlugin::shutdown() {
    if (!initialized) return;
    initialized = false;
    // Listeners (instance interfaces, maybe of other libraries) add and remove
    // themselves under the list lock, and each one's pluginEnded takes its
    // interface lock: so the list is closed under the list lock and the calls
    // are made with no lock held.
    endLifetimeListeners();
    ScopedLock processLock(pluginProcessLock());
    ProcessWide& shared = processWide();
    if (shared.controllerMapping)
        shared.controllerMapping->changed.removeHandler(this, &GenericPlugin::controllerMapChanged);
    leaveInstanceList(this);
    shared.count -= 1;
    if (shared.count == 0) {
        // From here lifetimeListenerLock falls back to the process lock. The listeners were ended
        // earlier, while the instance list could still serve as their lock.
        shared.instanceList = nullptr;
        shutdownProcessWide();
    }
    displayLock.reset();
    editorMidi.reset();
    settings.reset();
    compareStates.reset();
    undoHistory.reset();
    presetState.reset();
    componentObjects.clear();
}

// The entries are moved to a local list under the lock, so the calls do not depend on the member
// list. A second call finds the list closed and notifies nobody again.
void GenericPlugin::endLifetimeListeners() {
    std::vector<LifetimeListener*> ending;
    {
        ScopedLock listGuard(lifetimeListenerLock());
        if (lifetimeListenersClosed) return;
        ending = std::move(lifetimeListeners);
        // A moved-from vector is valid but its contents are unspecified; clearing guarantees that
        // it is empty.
        lifetimeListeners.clear();
        lifetimeListenersClosed = true;
    }
    for (LifetimeListener* l : ending) l->pluginEnded(this);
}

// The instance list itself serves as the lock while there is one; otherwise the process lock is
// used. Adding, removing and closing all go through this method so that they agree on the lock.
ILock* GenericPlugin::lifetimeListenerLock() {
    if (IGenericPluginInstanceList* list = processWide().instanceList) return list;
    return &pluginProcessLock();
}

// False means the plug-in has ended or is ending, and pluginEnded will not be called for this
// listener. The pointer is not owned, and one added twice is called twice.
bool GenericPlugin::addLifetimeListener(LifetimeListener* l) {
    ScopedLock guard(lifetimeListenerLock());
    if (lifetimeListenersClosed) return false;
    lifetimeListeners.push_back(l);
    return true;
}

// False means the list is closed, so pluginEnded may already have been called or may still be on
// its way. True does not prove that the listener was registered.
bool GenericPlugin::removeLifetimeListener(LifetimeListener* l) {
    ScopedLock guard(lifetimeListenerLock());
    if (lifetimeListenersClosed) return false;
    std::erase(lifetimeListeners, l);
    return true;
}

void GenericPlugin::shutdownProcessWide() {
    ProcessWide& shared = processWide();
    // Must come first, since it needs both the mapping and the version info that gives the folder.
    saveMidiMap();
    shared.controllerMapping.reset();
    // The manager hands its cache rescans: it goes first.
    shared.presetManager.reset();
    shared.presetCache.reset();
    shared.versionInfo.reset();
    shared.sharedSettings.reset();
    shared.componentPresetManagers.clear();
}

// Per-user settings go through serializeSettings, while the help file path comes from the same key
// under the machine-wide root and is empty when there is no entry.
void GenericPlugin::readRegistrySettings() {
    ProcessWide& shared = processWide();
    if (!shared.versionInfo) return;
    RegistryReader reader(productKey(*shared.versionInfo));
    serializeSettings(reader);
    RegistryReader machine(productKey(*shared.versionInfo), RegistryRoot::LocalMachine);
    shared.helpFilePath = machine.serializeString("HelpFileName", std::string(), std::string());
}

void GenericPlugin::loadDefaultMidiMap() {
    ControllerMapping* mapping = processWide().controllerMapping.get();
    if (!mapping) return;
    // Cleared before the resource is looked for, so a product without a built-in map starts with
    // no assignments. A resource error is swallowed and does not stop the start-up.
    mapping->clearAll();
    if (!resourceExists("MidiControllerMap.mkm")) return;
    try {
        BinaryResourceReader reader("MidiControllerMap.mkm");
        mapping->read(reader);
    } catch (const EResource&) {}
}

bool GenericPlugin::loadUserMidiMap() {
    ControllerMapping* mapping = processWide().controllerMapping.get();
    if (!mapping) return false;
    BinaryFileReader reader(productDataFolder() + "MidiControllerMap.mkm");
    return mapping->read(reader);
}

void GenericPlugin::saveMidiMap() {
    ControllerMapping* mapping = processWide().controllerMapping.get();
    const std::string folder = productDataFolder();
    if (!mapping || folder.empty()) return;
    createFolderRecursive(folder);
    // Overwritten from the start without truncation; the block has a fixed size.
    const std::string path = folder + "MidiControllerMap.mkm";
    // Opening with in and out fails if the file does not exist yet. The first save therefore falls
    // through to the second open, which creates it.
    std::iostream* stream = openFileStream(path, std::ios::in | std::ios::out | std::ios::binary);
    if (stream->fail()) {
        deleteStream(stream);
        stream = openFileStream(path, std::ios::out | std::ios::binary | std::ios::trunc);
    }
    BinaryDataWriter writer(stream);
    mapping->write(writer);
    stream->flush();
    deleteStream(stream);
}

// The position in this list is the index that presetManager(index) takes, so the order of the
// calls decides which component gets which number. These managers work without a cache.
void GenericPlugin::createComponentPresetManager(const std::string& componentName, const std::string& extension) {
    const std::string folder = productDataFolder() + "Component Presets\\" + componentName;
    createFolderRecursive(folder);
    processWide().componentPresetManagers.push_back(
        std::make_unique<PresetManager>(withSeparator(folder), extension, nullptr));
}

// Offers the presets of another major version as an extra root without changing the current
// folder. For major 2 the root is labelled "V2 Preset Folder"; without a stored folder nothing is
// added.
void GenericPlugin::addPresetFolderOfVersion(int32_t major) {
    ProcessWide& shared = processWide();
    if (!shared.versionInfo || !shared.presetManager) return;
    RegistryReader reader(registryKeyPath(shared.versionInfo->productName, major));
    const std::string folder = reader.serializeString("PresetFolder", std::string(), std::string());
    if (folder.empty()) return;
    shared.presetManager->addExtraRoot(folder, "V" + std::to_string(major) + " Preset Folder");
}

bool GenericPlugin::installFactoryContent(bool overwrite) {
    ProcessWide& shared = processWide();
    if (!shared.presetManager) return false;
    const std::string appData = productDataFolder();
    if (!appData.empty() && createFolderRecursive(appData)) installSetupDocs("ApplicationData", appData, overwrite);
    const std::string presets = shared.presetManager->path;
    // Only the preset installation decides the result; a failure with the application data is not
    // reported. The checks stop at the first failure, so nothing is installed into a folder that
    // could not be created.
    const bool result =
        !presets.empty() && createFolderRecursive(presets) && installSetupDocs("FactoryPresets", presets, overwrite);
    // Refreshed even after a failure, because part of the files may have been copied. The
    // component managers are included since their folders lie inside the application data folder.
    shared.presetManager->refresh();
    for (auto& manager : shared.componentPresetManagers) manager->refresh();
    return result;
}

// ---- presets

std::string GenericPlugin::defaultPresetName() { return productKind == 1 ? "Default Sound" : "Default Setting"; }

// -1 selects the main manager and 0 upwards the component managers; any other index gives null.
// The shared state keeps ownership.
PresetManager* GenericPlugin::presetManager(int32_t index) {
    ProcessWide& shared = processWide();
    if (index == -1) return shared.presetManager.get();
    if (index < 0 || index >= static_cast<int32_t>(shared.componentPresetManagers.size())) return nullptr;
    return shared.componentPresetManagers[static_cast<size_t>(index)].get();
}

std::unique_ptr<CustomPresetLoader> GenericPlugin::createPresetLoader() {
    auto loader = std::make_unique<CustomPresetLoader>(this);
    loader->mapParameters(parameterCount() - 1);
    return loader;
}

// The result and applied are separate answers: a preset with an unknown name can return an error
// although values were taken over. loadPreset uses applied to decide whether to roll back.
ErrorResult GenericPlugin::loadPresetFile(const PresetInfo& preset, bool* applied) {
    std::unique_ptr<CustomPresetLoader> loader = createPresetLoader();
    loader->currentVersion = processWide().presetFormatVersion;
    std::iostream* stream = openFileStream(preset.path, std::ios::in | std::ios::binary);
    ErrorResult result;
    if (stream->fail())
        result.setError(ErrorReporter::Failed, ("Cannot open the preset file \"" + preset.path + "\".").c_str());
    else
        result = loader->load(*stream);
    deleteStream(stream);
    if (applied) *applied = loader->valuesApplied;
    return result;
}

ErrorResult GenericPlugin::loadPreset(const PresetInfo& preset) {
    beginChange();
    // Interface settings do not follow the preset: they are remembered here and put back after the
    // load, unless resetInterfaceOnPresetLoad asks for the saved defaults instead.
    std::vector<float> kept;
    interfaceSettings.values(kept);
    // A file that could not be read changes nothing: every value goes back.
    // One read with an unknown name or an invalid value keeps its other
    // values, and the old name, marked modified once a value changed.
    std::vector<float> before;
    parameters.values(before);
    const CustomSettings settingsBefore = customSettings_;
    const std::string nameBefore = presetName();
    const bool modifiedBefore = presetModified();
    bool applied = false;
    ErrorResult result = loadPresetFile(preset, &applied);
    if (!applied) {
        parameters.setValues(before);
        customSettings_ = settingsBefore;
        setPresetName(nameBefore, -1);
        setPresetModified(modifiedBefore);
    } else if (resetInterfaceOnPresetLoad) {
        loadInterfaceDefaults();
    } else {
        // The smaller count keeps the loop inside both lists.
        const size_t n = std::min(kept.size(), interfaceSettings.parameters.size());
        for (size_t i = 0; i < n; ++i) interfaceSettings.parameters[i]->setValue(kept[i], 0);
    }
    markAllChanged();
    endChange();
    // Repeated after endChange, so that marking and closing the change cannot leave an unread
    // preset flagged as modified.
    if (!applied) setPresetModified(modifiedBefore);
    // After any error, a partly applied load included, the new name and path are not taken over
    // and no preset event is sent.
    if (result.code != ErrorReporter::NoError) return result;
    if (presetState) {
        presetState->presetName.assign(preset.name);
        presetState->presetPath.assign(preset.path);
        presetState->presetModified.assign(false);
    }
    if (adapter) adapter->stateChanged(0);
    listenerEvent(PresetEvent, 0);
    return result;
}

// Unlike loadPreset, this does not roll the parameters back: what the loader took over stays,
// whatever the result. The interface settings are put back in every case.
ErrorResult GenericPlugin::loadPresetFromStream(std::istream& stream) {
    beginChange();
    std::vector<float> kept;
    interfaceSettings.values(kept);
    const std::string nameBefore = presetName();
    const std::string pathBefore = presetState ? presetState->presetPath.get() : std::string();
    const bool modifiedBefore = presetModified();
    std::unique_ptr<CustomPresetLoader> loader = createPresetLoader();
    loader->currentVersion = processWide().presetFormatVersion;
    ErrorResult result = loader->load(stream);
    const size_t n = std::min(kept.size(), interfaceSettings.parameters.size());
    for (size_t i = 0; i < n; ++i) interfaceSettings.parameters[i]->setValue(kept[i], 0);
    markAllChanged();
    endChange();
    // A paste keeps the preset's name, path and modified flag.
    if (presetState) {
        presetState->presetName.assign(nameBefore);
        presetState->presetPath.assign(pathBefore);
        presetState->presetModified.assign(modifiedBefore);
    }
    return result;
}

// A failed write returns before anything else is touched. The manager is updated only once the
// file exists, so that its scan can find the new preset.
bool GenericPlugin::savePresetFile(const PresetInfo& preset) {
    ProcessWide& shared = processWide();
    if (!parameters.saveFile(preset.path, shared.presetFormatVersion)) return false;
    if (shared.presetManager) {
        shared.presetManager->setFolder(shared.presetManager->path);
        shared.presetManager->rescanCache();
    }
    if (presetState) {
        presetState->presetName.assign(preset.name);
        presetState->presetPath.assign(preset.path);
        presetState->presetModified.assign(false);
    }
    if (adapter) adapter->stateChanged(0);
    listenerEvent(PresetEvent, 0);
    return true;
}

void GenericPlugin::selectProgram(int32_t bank, int32_t program) {
    PresetManager* manager = processWide().presetManager.get();
    if (!manager || bank < 0 || program < 0) return;
    std::vector<PresetInfo*> list;
    manager->collectPresets(list);
    // A bank covers 128 programs: bank 2, program 5 is preset 261 in collectPresets order. The
    // 64-bit product cannot overflow for a large bank, and an index past the end is ignored.
    const int64_t index = static_cast<int64_t>(bank) * 128 + program;
    if (index >= static_cast<int64_t>(list.size())) return;
    loadPreset(*list[static_cast<size_t>(index)]);
}

// A negative mode compares whole names, otherwise only the first mode characters count. With mode
// 3, "Bass" against a current "Basement" is equal, so nothing changes and 0 is returned. Mode -2
// also informs the adapter.
int GenericPlugin::setPresetName(const std::string& name, int mode) {
    if (!presetState) return 0;
    const std::string& current = presetState->presetName.get();
    const int result =
        mode < 0 ? name.compare(current)
                 : name.substr(0, static_cast<size_t>(mode)).compare(current.substr(0, static_cast<size_t>(mode)));
    if (result == 0) return 0;
    presetState->presetName.assign(name);
    PresetManager* manager = processWide().presetManager.get();
    // The path follows the name: the manager's preset of that name supplies it, and without a
    // match the path becomes empty.
    PresetInfo* found = manager ? manager->findByName(name, false) : nullptr;
    presetState->presetPath.assign(found ? found->path : std::string());
    if (mode == -2 && adapter) adapter->stateChanged(0);
    listenerEvent(PresetEvent, 0);
    return result;
}

PresetInfo GenericPlugin::interfaceDefaultsFile() { return PresetInfo(productDataFolder() + "InterfaceDefaults.mkd"); }

void GenericPlugin::loadInterfaceDefaults() {
    if (interfaceSettings.parameters.empty()) return;
    interfaceSettings.loadFile(interfaceDefaultsFile().path, processWide().presetFormatVersion);
}

void GenericPlugin::setCustomSetting(int metadataIndex, const std::string& value) {
    // Only indices 0 to 3 have a metadata key; others are ignored rather than read past the table.
    if (metadataIndex < 0 || metadataIndex >= 4) return;
    customSettings_[kPresetMetadataKeys[metadataIndex]] = value;
    if (adapter) adapter->stateChanged(1);
}

void GenericPlugin::clearCustomSettings() {
    customSettings_.clear();
    listenerEvent(CustomSettingsEvent, 0);
}

// ---- undo history and A/B compare

GenericPlugin::Snapshot& GenericPlugin::Snapshot::operator=(const Snapshot& other) {
    if (this == &other) return *this;
    label = other.label;
    // The properties are copied through their value fields, one by one. A field added to Snapshot
    // has to be added here too, or copies will lose it.
    presetName.value = other.presetName.value;
    presetPath.value = other.presetPath.value;
    presetModified.value = other.presetModified.value;
    compareIndex = other.compareIndex;
    values = other.values;
    extras = other.extras;
    customSettings = other.customSettings;
    interfaceState = other.interfaceState;
    return *this;
}

// Captures the plug-in's live state in the given slot; an index outside the list is ignored.
// compareIndex records which A/B side was active, so that an undo step can return to it.
void GenericPlugin::SnapshotList::store(int32_t index, const std::string& label) {
    if (index < 0 || index >= size()) return;
    Snapshot& record = records[static_cast<size_t>(index)];
    record.label = label;
    record.presetName.assign(plugin->presetName());
    record.presetPath.assign(plugin->presetState ? plugin->presetState->presetPath.get() : std::string());
    record.presetModified.assign(plugin->presetModified());
    record.compareIndex = plugin->compareStates ? plugin->compareStates->current : 0;
    plugin->parameters.values(record.values);
    record.extras = plugin->snapshotExtras;
    record.customSettings = plugin->customSettings_;
    record.interfaceState = plugin->interfaceState;
}

void GenericPlugin::restoreSnapshot(const Snapshot& record) {
    beginChange();
    parameters.setValues(record.values);
    markAllChanged();
    endChange();
    // Done after the change is closed, so the recorded modified flag has the last word. A preset
    // event is sent only if the name differs; an undo within the same preset just restores path
    // and flag.
    if (presetState) {
        if (record.presetName.get() != presetState->presetName.get()) {
            presetState->presetName.assign(record.presetName.get());
            presetState->presetPath.assign(record.presetPath.get());
            presetState->presetModified.assign(record.presetModified.get());
            if (adapter) adapter->stateChanged(0);
            listenerEvent(PresetEvent, 0);
        } else {
            presetState->presetPath.assign(record.presetPath.get());
            presetState->presetModified.assign(record.presetModified.get());
        }
    }
    snapshotExtras = record.extras;
    interfaceState = record.interfaceState;
    listenerEvent(SnapshotExtrasEvent, 0);
    customSettings_ = record.customSettings;
    listenerEvent(CustomSettingsEvent, 0);
}

void GenericPlugin::UndoHistory::step(int32_t delta) {
    const int32_t n = snapshots.size();
    // Wraps around in both directions. With 10 snapshots at position 0, a delta of -1 gives 9; a
    // delta of -13 gives a remainder of -3, which the second addition turns into 7. The list must
    // not be empty, as n is the divisor.
    position = ((n + delta + position) % n + n) % n;
    const Snapshot& record = snapshots.records[static_cast<size_t>(position)];
    // Must precede the restore: select saves the live state into the side being left, and after
    // the restore that side would receive the undo record's values instead.
    if (plugin->compareStates) plugin->compareStates->select(record.compareIndex);
    plugin->restoreSnapshot(record);
    if (plugin->compareStates) plugin->compareStates->changedSinceCopy = true;
}

// Saves the live state to the side being left and switches the index, but does not load the new
// side; that is up to the caller. Selecting the current side does nothing.
void GenericPlugin::CompareStates::select(int32_t index) {
    if (index == current) return;
    snapshots.store(current, std::string());
    current = index;
}

void GenericPlugin::CompareStates::copyToOther() {
    // With two sides the other one is 1 for 0 and 0 for 1. It receives the live state, and the
    // current side stays selected.
    snapshots.store((current + 1) % 2, std::string());
    changedSinceCopy = false;
}
