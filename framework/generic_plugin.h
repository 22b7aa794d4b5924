// The data-model half of one plug-in instance: the parameter values the host
// and the editor see, change groups turned into host notifications and editor
// events, the instance's name and track, the display data read back from the
// processor, presets, settings, undo and A/B snapshots, and the host state.
//
// Threading model
// - Host main thread: construction, initialize/shutdown, host state,
//   presets, settings.
// - Host parameter threads and the editor's thread: setParameter and change
//   groups. `changeNesting` and `listenerGuard` are atomic; `pendingChange`
//   and `pendingIndex` belong to the thread that holds the change group.
// - Host notifications made away from `ownerThread` are posted through
//   `asyncQueue` (code 0 latency, 1 program change, 2 parameter) and run on
//   `ownerThread`.
// - The editor's timer thread: idle and readDisplayData under the adapter's
//   lock; the audio proxies are filled under `displayLock`.
// - Every listener call is bracketed by `listenerGuard`; setListener waits
//   (50 ms sleeps) until no call is in flight, so once it returns the old
//   listener is never called again. Never call it from inside a listener call.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/async_event_queue.h"
#include "base/binary_stream.h"
#include "base/lock.h"
#include "base/lockfree_queue.h"
#include "base/property.h"
#include "base/settings.h"
#include "base/updated_object.h"
#include "base/version_info.h"
#include "framework/display_proxies.h"
#include "framework/instance_proxy.h"
#include "framework/midi_input.h"
#include "framework/plugin_base.h"
#include "framework/plugin_instance.h"
#include "framework/preset_cache.h"
#include "framework/preset_collection.h"
#include "framework/preset_folder.h"
#include "framework/preset_plugin.h"
#include "framework/track_context.h"

class PresetInfo;
class CustomPresetLoader;

// What the editor hands to idle to identify itself.
class IGenericPluginListener {
public:
    virtual ~IGenericPluginListener() = default;
};

// Events the plug-in object sends to its listener (code, argument).
enum PluginEventCode : int32_t {
    ParameterChangedEvent = -1025, // the index; -1 at the end of a change group
    PresetEvent = -1026,           // loaded, saved, renamed or restored
    MidiControllerEvent = -1027,   // controller number or -1
    SnapshotExtrasEvent = -1028,
    ControllerMapEvent = -1029,
    ChannelLayoutEvent = -1030,
    InstanceNameEvent = -1031,
    CustomSettingsEvent = -1032,
    TrackContextEvent = -1033,
};

class GenericPlugin : public GenericPluginBase,
                      public IGenericPlugin,
                      public MidiMessageReceiver,
                      public IPresetPlugin {
public:
    using InstanceProxy = GenericPluginInstanceProxy;
    using TrackContext = GenericPluginTrackContext;

    // Async queue codes.
    enum AsyncCode : int32_t { AsyncLatency = 0, AsyncProgramChange = 1, AsyncParameter = 2 };

    // The host side of the instance (UnifiedPluginAdapter).
    class Adapter {
    public:
        virtual void setParameterFromPlugin(int32_t index, float value) = 0;
        virtual void updateControllerMap() = 0;
        virtual void endEdit(int32_t index) = 0;
        virtual void latencyChanged() = 0;
        virtual void sendMidiToProcessor(const MidiEvent& event) = 0;
        virtual void parameterChanged(int32_t index) = 0;
        // kind 0 after preset loads, saves, names and snapshot restores; 1
        // after instance-name and metadata changes.
        virtual void stateChanged(int32_t kind) = 0;
        virtual void transferDisplayData(uint32_t elapsedMilliseconds) = 0;
        virtual void forwardToProcessor(int32_t code, int32_t argument) = 0;
        virtual void beginEdit(int32_t index) = 0;
        virtual ~Adapter() = default;
        virtual void updateHostValue(int32_t index, float value) = 0;
    };

    // The editor.
    class Listener : public IGenericPluginListener {
    public:
        virtual ILock* interfaceLock() = 0;
        // The result (queued or not) is not used by the plug-in.
        virtual bool pluginEvent(int32_t code, int32_t argument) = 0;
    };

    class LifetimeListener {
    public:
        virtual void pluginEnded(GenericPlugin* plugin) = 0;

    protected:
        ~LifetimeListener() = default;
    };

    // ---- settings groups, saved to the registry on change
    class SettingsBase : public PropertyOwner, public UpdatedObject {
    public:
        explicit SettingsBase(VersionInfo* info) : versionInfo(info) {}
        void propertyChanged(AbstractProperty* property) override;
        virtual ~SettingsBase() = default;
        virtual void serialize(SettingSerializer& serializer) {}
        // Saves the whole group.
        void update() override;

        Property<bool> autoSave{false};
        VersionInfo* versionInfo; // not owned
    };

    class Settings : public SettingsBase {
    public:
        explicit Settings(GenericPlugin* plugin);
        void serialize(SettingSerializer& serializer) override;

        LimitedProperty<int32_t> interfaceLayout{this, 0};
        LimitedProperty<int32_t> interfaceHeight{this, 0};
        LimitedProperty<int32_t> interfacePanels{this, 0, 0, 1};
        LimitedProperty<int32_t> interfaceWidth{this, 0};
        Property<std::string> scalingAdjustments{this};
        GenericPlugin* plugin;
    };

    class SharedSettings : public SettingsBase {
    public:
        explicit SharedSettings(VersionInfo* info) : SettingsBase(info) {}
        void serialize(SettingSerializer& serializer) override;

        Property<bool> presetBrowserTypeToSearch{this, true};
        Property<bool> enableMidiProgramChanges{this, false};
        Property<int32_t> graphicsAcceleration{this, 1};
        LimitedProperty<int32_t> retinaEnabled{this, 1, 0, 300};
        Property<bool> showComponentDisplays{this, true};
        Property<bool> showInteractiveHelp{this, true};
        Property<bool> showWelcomeHint{this, false};
    };

    // ---- undo history and A/B compare
    struct Snapshot {
        Snapshot() = default;
        Snapshot(const Snapshot& other) { *this = other; }
        Snapshot& operator=(const Snapshot& other);

        std::string label;
        Property<std::string> presetName;
        Property<std::string> presetPath;
        Property<bool> presetModified{false};
        int32_t compareIndex = 0;
        std::vector<float> values;
        std::vector<float> extras;
        CustomSettings customSettings;
        std::vector<uint8_t> interfaceState;
    };

    class SnapshotList {
    public:
        SnapshotList(GenericPlugin* plugin, int32_t length) : plugin(plugin), records(static_cast<size_t>(length)) {}
        virtual ~SnapshotList() = default;
        void store(int32_t index, const std::string& label);
        int32_t size() const { return static_cast<int32_t>(records.size()); }

        GenericPlugin* plugin; // not owned
        std::vector<Snapshot> records;
    };

    class UndoHistory {
    public:
        static constexpr int32_t kSteps = 100;
        explicit UndoHistory(GenericPlugin* plugin) : plugin(plugin), snapshots(plugin, kSteps) {}
        virtual ~UndoHistory() = default;
        void step(int32_t delta);

        int32_t redoCount = 0;
        int32_t undoCount = 0;
        int32_t position = 0;
        GenericPlugin* plugin;
        SnapshotList snapshots;
    };

    class CompareStates {
    public:
        explicit CompareStates(GenericPlugin* plugin) : snapshots(plugin, 2) {}
        virtual ~CompareStates() = default;
        void select(int32_t index);
        void copyToOther();

        int32_t current = 0;
        bool changedSinceCopy = false;
        bool initialised = false;
        SnapshotList snapshots;
    };

    // One entry of the product's table of editor sizes.
    struct InterfaceSize {
        int32_t width = 0;
        int32_t height = 0;
        int32_t flags = 0;
        std::string name;
    };

    // The objects one library shares between its instances; they exist from
    // the first initialize to the last shutdown.
    struct ProcessWide {
        int32_t count = 0;
        IGenericPluginInstanceList* instanceList = nullptr;
        std::unique_ptr<VersionInfo> versionInfo;
        std::unique_ptr<ControllerMapping> controllerMapping;
        std::unique_ptr<::PresetCache> presetCache;
        std::unique_ptr<PresetManager> presetManager;
        std::unique_ptr<SharedSettings> sharedSettings;
        std::vector<std::unique_ptr<PresetManager>> componentPresetManagers;
        int32_t presetFormatVersion = 1;
        int32_t presetFormatExtra = 0;
        int32_t graphicsMode = 1;
        double interfaceScale = 1.0; // 0: the display's scale
        std::vector<InterfaceSize> interfaceSizes;
        int32_t defaultSizeIndex = -1;
        std::string helpFilePath; // the product's machine-wide "HelpFileName", empty when none
    };
    static ProcessWide& processWide();

    explicit GenericPlugin(int32_t channelLayout);
    GenericPlugin(const GenericPlugin&) = delete;
    GenericPlugin& operator=(const GenericPlugin&) = delete;

    // ---- GenericParameterOwner / GenericPluginBase
    void beginChange() override { changeNesting.fetch_add(1); }
    void endChange() override;
    int parameterCount() override { return GenericPluginBase::parameterCount(); }
    AbstractPluginParameter* parameter(int index) override { return GenericPluginBase::parameter(index); }
    void setParameter(int index, float value, int flags) override;
    void registerParameterAlias(AbstractPluginParameter* parameter, const std::string& name) override;
    int customSettingIndex(const std::string& name) override;
    void markAllChanged() override {
        if (pendingIndex == -1) pendingIndex = -2;
    }
    void markReset() override { pendingIndex = -3; }
    ~GenericPlugin() override;

    // ---- the plug-in object's own operations
    virtual bool isResizable() { return false; }
    virtual bool matchesState(BinaryDataReader& reader);
    virtual void sendValueToHost(int32_t index, float value);
    virtual void minimumInterfaceSize(int32_t& width, int32_t& height);
    virtual void endEdit(int32_t index);
    virtual int32_t componentPresetVersion(int32_t component) { return 1; }
    // The host's and the editor's curve queries (kind, count inputs, outputs);
    // false: this plug-in does not answer the kind.
    virtual bool getCurveData(int32_t kind, const float* input, float* output, int32_t count) { return false; }
    virtual std::string presetExtension() { return ".mkp"; }
    virtual std::string defaultPresetName();
    virtual int32_t maximumInterfaceHeight();
    virtual int32_t maximumInterfaceWidth();
    virtual int32_t spareQuery() { return 0; }
    virtual PresetManager* presetManager(int32_t index);
    virtual int32_t interfaceHeight();
    virtual int32_t interfaceWidth();
    virtual bool hasInterface() { return false; }
    // Checks the whole block before applying anything: false leaves the
    // instance unchanged.
    virtual bool readState(BinaryDataReader& reader);
    virtual void loadDefaultMidiMap();
    virtual bool loadUserMidiMap();
    virtual void adapterInitialized() {}
    virtual bool writeState(BinaryDataWriter& writer);
    virtual void saveMidiMap();
    virtual bool savePresetFile(const PresetInfo& preset);
    virtual void beginEdit(int32_t index);
    virtual std::unique_ptr<CustomPresetLoader> createPresetLoader();
    virtual std::unique_ptr<Settings> createSettings();
    virtual void initializeProcessWide();
    virtual std::unique_ptr<SharedSettings> createSharedSettings();
    // `applied`, when given, tells whether the preset's values were applied
    // (true also after an unknown name or an invalid value in a text preset).
    virtual ErrorResult loadPresetFile(const PresetInfo& preset, bool* applied = nullptr);
    virtual void readDisplayData(BinaryDataReader& reader);
    virtual void adjustInterfaceHeight(int32_t& value, int32_t mode) {}
    virtual void adjustInterfaceWidth(int32_t& value, int32_t mode) {}
    virtual void parameterValueChanged(int32_t index) {}
    virtual void shutdownProcessWide();
    virtual void sampleRateChanged() {}
    virtual void serializeSettings(SettingSerializer& serializer);

    // ---- IGenericPlugin
    int32_t interfaceVersion() override { return kGenericPluginInterfaceVersion; }
    const char* productName() override;
    IGenericPluginInstanceInterface* createInstanceInterface(void*) override { return nullptr; }
    int32_t channelLayoutIndex() override { return channelLayout; }
    int32_t instanceNumber() override;
    uint32_t pluginTypeId() override { return pluginCodeFromId(identifier, 0, -1, -1); }
    const char* instanceName() override { return instanceName_.c_str(); }
    int32_t changeCount() override { return changeCount_.load(std::memory_order_relaxed); }
    int32_t audioSourceCount() override { return GenericPluginBase::audioSourceCount; }
    int32_t levelSourcesPerChannel() override { return GenericPluginBase::levelSourcesPerChannel; }
    int32_t globalLevelSourceCount() override { return GenericPluginBase::globalLevelSourceCount; }
    IAudioSource* audioSource(int32_t index) override { return audioSourceAt(index); }
    ILevelSource* channelLevelSource(int32_t channel, int32_t index) override;
    ILevelSource* levelSource(int32_t index) override;
    ITrackContext* trackContext() override { return &trackContext_; }
    const char* displayName() override;
    bool hasInstanceNumber(int32_t number) override { return instanceNumber_ != -1 && instanceNumber_ == number; }
    void setInstanceName(const char* name) override;
    void fitInterfaceSize(int32_t&, int32_t) override {}
    int32_t perTrackIndex() override { return perTrackIndex_; }
    const int64_t* positionStamps() override { return positionStamps_; }
    IAudioSourceBuffer* audioSourceAt(int32_t index) override;
    void setPerTrackIndex(int32_t index) override { perTrackIndex_ = index; }
    void idle(IGenericPluginListener* listener) override;

    // ---- MidiMessageReceiver
    void receive(uint8_t status, uint8_t data1, uint8_t data2) override;

    // ---- IPresetPlugin
    GenericPluginBase* pluginBase() override { return this; }
    CustomSettings& customSettings() override { return customSettings_; }
    void customSettingsChanged() override { listenerEvent(CustomSettingsEvent, 0); }
    void clearCustomSettings() override;
    void setCustomSetting(int metadataIndex, const std::string& value) override;
    std::string presetName() override { return presetState ? presetState->presetName.get() : std::string(); }
    bool presetModified() override { return presetState && presetState->presetModified.get(); }
    void setPresetModified(bool modified) override {
        if (presetState) presetState->presetModified.assign(modified);
    }
    int setPresetName(const std::string& name, int mode) override;

    // ---- lifecycle (process-wide start-up and shutdown)
    void initialize();
    void shutdown();
    // The lock that guards the lifetime listeners: the instance list's, which
    // every library of the process shares.
    ILock* lifetimeListenerLock();
    // Both false once shutdown has taken the listeners over (it then calls
    // pluginEnded on each, with no lock held).
    bool addLifetimeListener(LifetimeListener* l);
    bool removeLifetimeListener(LifetimeListener* l);
    // Closes the listener list and calls pluginEnded on each (once).
    void endLifetimeListeners();
    void createComponentPresetManager(const std::string& componentName, const std::string& extension);
    void addPresetFolderOfVersion(int32_t major);
    bool installFactoryContent(bool overwrite);
    void readRegistrySettings();
    void saveSettings();
    // The product's application-data folder, ending with '\'.
    static std::string productDataFolder();

    // ---- non-virtual operations
    void handleAsyncEvent(int32_t code, int64_t value);
    void createAsyncQueue();
    void notifyHostParameterChanged(int32_t index);
    int32_t setListener(Listener* listener);
    Listener* currentListener() const { return listener.load(); }
    void setTrackContext(ITrackContext& context);
    void makeInstanceNameUnique(const std::string& name);
    void storeInterfaceSize(int32_t width, int32_t height);
    void setSampleRate(float rate);
    void selectProgram(int32_t bank, int32_t program);
    ErrorResult loadPreset(const PresetInfo& preset);
    ErrorResult loadPresetFromStream(std::istream& stream);
    void loadInterfaceDefaults();
    PresetInfo interfaceDefaultsFile();
    void restoreSnapshot(const Snapshot& record);
    // Sends a listener event inside the listener guard.
    void listenerEvent(int32_t code, int32_t argument);
    // Reads the parameter block and the state block that follows it; both
    // are checked before either is applied, so false changes nothing.
    bool readHostState(BinaryDataReader& reader);
    bool writeHostState(BinaryDataWriter& writer);
    // Takes the next MIDI message meant for the editor.
    bool popEditorMidi(std::array<uint8_t, 3>& message);

    // ---- members
    Adapter* adapter = nullptr; // not owned
    std::unique_ptr<AsyncEventQueue> asyncQueue;
    std::unique_ptr<CompareStates> compareStates;
    std::vector<std::vector<std::unique_ptr<PresetParameterCollection>>> componentObjects;
    CustomSettings customSettings_;
    float tempo = 120.0f;
    int32_t instanceNumber_ = -1;
    std::string instanceName_;
    PresetParameterCollection interfaceSettings;
    std::vector<float> snapshotExtras;
    // Opaque editor state carried by every snapshot, not by the host state.
    std::vector<uint8_t> interfaceState;
    std::atomic<bool> dropEditorMidi{false};
    bool nameFollowsTrack = true;
    bool resetInterfaceOnPresetLoad = false;
    int32_t latency = 0;
    std::vector<LifetimeListener*> lifetimeListeners;
    bool lifetimeListenersClosed = false; // set by shutdown under the list lock
    std::atomic<Listener*> listener{nullptr};
    std::atomic<int32_t> listenerGuard{0};
    std::vector<std::string> customSettingNames;
    // Names of the MIDI learn targets beyond the parameters: entry k is
    // learnt under kExtraMidiTargetBase + k. Empty unless the editor adds some.
    std::vector<std::string> extraMidiTargets;
    PresetParameterCollection parameters;
    std::atomic<int32_t> changeNesting{0};
    int32_t pendingChange = 0;
    std::atomic<int32_t> changeCount_{0};
    int32_t perTrackIndex_ = -1;
    std::unique_ptr<PresetState> presetState;
    int64_t positionStamps_[4] = {-1, -1, -1, -1};
    std::string productNameText;
    std::vector<std::unique_ptr<AudioSourceProxy>> audioSourceProxies;
    std::unique_ptr<CriticalSection> displayLock;
    std::vector<std::unique_ptr<CombinedLevelSource>> combinedLevelSources;
    std::vector<std::unique_ptr<LevelSourceProxy>> levelSourceProxies;
    std::unique_ptr<std::deque<std::array<uint8_t, 3>>> editorMidi;
    std::vector<std::unique_ptr<SpectrumSourceProxy>> spectrumSourceProxies;
    uint32_t lastIdleTime = 0;
    bool idledOnce = false;
    int32_t pendingIndex = -1;
    float sampleRate = 44100.0f;
    std::unique_ptr<Settings> settings;
    TrackContext trackContext_;
    std::thread::id ownerThread;
    std::unique_ptr<UndoHistory> undoHistory;

private:
    int controllerMapChanged(void* sender, int a, int b);
    int32_t layoutChannels() const;
    // Queues replaced by createAsyncQueue; kept, detached from this plug-in,
    // until the plug-in goes.
    std::vector<std::unique_ptr<AsyncEventQueue>> retiredQueues;
    bool initialized = false;
};

// The interface-size scale that a stored "RetinaEnabled" value selects: 0 for
// 1 (follow the display), value / 100 from 100 on, else 1.0.
double interfaceScaleFromRetina(int32_t value);
