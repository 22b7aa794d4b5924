/*
 * Runs one plug-in instance between a host adapter and an attached editor. A changed value goes
 * from setParameter to the host through the adapter, directly or by way of a queue, and to the
 * editor as a listener event; an open change group holds both back until its outermost end.
 * Display data comes the other way: idle asks the adapter for a transfer, and readDisplayData
 * unpacks the stream into proxies the editor reads. Host state is a parameter block followed by a
 * versioned state block, parsed completely before it is applied. Instance names and numbers are
 * settled through a list shared with other instances.
 */
#include "framework/generic_plugin.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sstream>

#include "base/files.h"
#include "base/module.h"
#include "base/version_info.h"
#include "dsp/chl/layout.h"
#include "framework/custom_settings.h"
#include "framework/instance_list.h"
#include "framework/plugin_parameter.h"
#include "framework/preset_loader.h"
#include "framework/stream_util.h"

namespace {

// The first thread on which a plug-in of this library made its queue.
std::mutex queueThreadMutex;
// Meaningful once queueThreadKnown is true; both are read and written under queueThreadMutex.
std::thread::id queueThread;
bool queueThreadKnown = false;

// The cut to 32 bits wraps after about 49.7 days, so compare two readings by unsigned subtraction,
// not by size.
uint32_t millisecondClock() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The low word comes first. Both halves turn unsigned before joining, or a low word with its top
// bit set would spread ones over the high half: low 0xFFFFFFFF with high 0 must give 4294967295,
// not -1.
int64_t readInt64(BinaryDataReader& reader) {
    const uint32_t low = static_cast<uint32_t>(reader.readInt32());
    const uint32_t high = static_cast<uint32_t>(reader.readInt32());
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// fail() ignores a bare end-of-file flag, so a read that ends exactly at the last byte still
// counts as good.
bool streamGood(BinaryDataReader& reader) { return reader.stream && !reader.stream->fail(); }

// A text that would need more bytes than the stream still holds fails the
// stream (readString does so).
struct StoredState {
    int32_t version = 0;
    std::string presetName;
    // -1 means that the saved instance had no number yet.
    int32_t instanceNumber = -1;
    bool nameFollowsTrack = false;
    std::string instanceName;
    // Stays false for version 1, which has no modified flag; readState then leaves the present
    // flag alone.
    bool hasModified = false;
    bool modified = false;
    CustomSettingsBlock custom;
};

// Reads the tag and version; false for a failed stream or a foreign tag.
bool readStateHeader(BinaryDataReader& reader, const std::string& tag, int32_t& version) {
    char stored[4] = {};
    const bool read = reader.readBytes(stored, 4);
    version = reader.readInt32();
    if (!read || !streamGood(reader)) return false;
    std::string expected = tag.substr(0, 4);
    // Pads a short tag with zero bytes just as writeState does, so "AB" is compared as A, B, 0, 0.
    expected.resize(4, '\0');
    return std::string(stored, 4) == expected;
}

// The order of reads must mirror writeState. Version 2 added the modified flag and version 3 the
// custom settings, both at the end, so older blocks simply stop earlier.
bool parseState(BinaryDataReader& reader, const std::string& tag, StoredState& out) {
    if (!readStateHeader(reader, tag, out.version)) return false;
    out.presetName = reader.readString();
    out.instanceNumber = reader.readInt32();
    out.nameFollowsTrack = reader.readInt32() != 0;
    out.instanceName = reader.readString();
    if (out.version >= 2) {
        out.hasModified = true;
        out.modified = reader.readInt32() != 0;
    }
    if (!streamGood(reader)) return false;
    if (out.version >= 3) {
        // A block cut inside its header is damage, not an absent block.
        const int64_t remaining = remainingBytes(*reader.stream);
        // With 0 bytes left the block counts as absent and parsing goes on; 1 to 7 bytes are
        // refused.
        if (remaining > 0 && remaining < 8) return false;
        out.custom = parseCustomSettings(reader);
        if (out.custom.state == CustomSettingsBlock::Damaged) return false;
    }
    return streamGood(reader);
}

// The parameter block read apart from the parameters. A count that the rest
// of the stream cannot hold is refused before any value is read.
bool parseParameterBlock(BinaryDataReader& reader, int count, std::vector<float>& values) {
    if (!reader.readHeader("MKBS") || !streamGood(reader)) return false;
    const int32_t stored = reader.readInt32();
    if (!streamGood(reader) || stored < 0) return false;
    const int64_t remaining = remainingBytes(*reader.stream);
    // Four bytes per float, multiplied in 64 bits: a stored count of 0x40000000 would come out as
    // 0 in 32 bits and pass.
    if (remaining >= 0 && static_cast<int64_t>(stored) * 4 > remaining) return false;
    // Sized to the smaller count. With 10 values stored and 8 parameters, 8 are kept and the last
    // 2 are read and dropped, which leaves the stream at the state block; with 5 stored, the
    // vector has 5 entries and the caller fills in the rest.
    values.assign(static_cast<size_t>(std::min<int32_t>(stored, count)), 0.0f);
    for (int32_t j = 0; j < stored && streamGood(reader); ++j) {
        const float v = reader.readFloat();
        if (j < count) values[static_cast<size_t>(j)] = v;
    }
    return streamGood(reader);
}

} // namespace

// Built on the first call, which C++ makes thread-safe for a local static; access to the members
// has no such protection.
GenericPlugin::ProcessWide& GenericPlugin::processWide() {
    static ProcessWide shared;
    return shared;
}

// Dividing by 100.0 keeps the fraction: 150 gives 1.5 and 200 gives 2.0, while 0 and 50 both fall
// through to 1.0.
double interfaceScaleFromRetina(int32_t value) {
    if (value >= 100) return value / 100.0;
    return value == 1 ? 0.0 : 1.0;
}

// The base receives the address of parameters before that member is constructed, so it may store
// the pointer but must not use the object during its own construction.
GenericPlugin::GenericPlugin(int32_t layout)
    : GenericPluginBase(&parameters, layout), interfaceSettings(this, this), parameters(this, this) {
    ownerThread = std::this_thread::get_id();
    bool createNow = false;
    {
        std::lock_guard<std::mutex> guard(queueThreadMutex);
        // A thread qualifies if it is the recorded queue thread or shows a window. On other
        // threads asyncQueue stays null until setListener makes one, and host notifications are
        // direct calls meanwhile.
        if ((queueThreadKnown && queueThread == ownerThread) || currentThreadHasVisibleWindow()) {
            createNow = true;
            if (!queueThreadKnown) {
                queueThread = ownerThread;
                queueThreadKnown = true;
            }
        }
    }
    if (createNow) createAsyncQueue();
    // The noise sources draw their seeds from the C library's generator.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    if (std::find(customSettingNames.begin(), customSettingNames.end(), std::string()) == customSettingNames.end())
        customSettingNames.emplace_back();
    interfaceSettings.sectionName.assign("InterfaceSettings");
}

GenericPlugin::~GenericPlugin() {
    // Listeners of an object deleted without shutdown must still learn its end.
    endLifetimeListeners();
    // Each queue on its own thread where possible; the queue itself defers
    // its platform resources to its thread otherwise.
    asyncQueue.reset();
    retiredQueues.clear();
}

// Set ownerThread to the calling thread before calling this, as the constructor and setListener
// do: notifyHostParameterChanged relies on the two belonging together.
void GenericPlugin::createAsyncQueue() {
    if (asyncQueue) {
        // Posts still waiting in the old queue must not reach this plug-in
        // through a handler that outlives it.
        asyncQueue->received.setHandler(new NotifyEvent::HandlerImplFunc([](void*) {}));
        retiredQueues.push_back(std::move(asyncQueue));
    }
    asyncQueue.reset(AsyncEventQueue::create());
    // Without a queue the plug-in still works, since notifyHostParameterChanged then calls the
    // adapter directly.
    if (!asyncQueue) return;
    AsyncEventQueue* queue = asyncQueue.get();
    // Captures the queue's own pointer because asyncQueue may later name a replacement; code and
    // value must come from the queue that fired.
    queue->received.setHandler(
        new NotifyEvent::HandlerImplFunc([this, queue](void*) { handleAsyncEvent(queue->code, queue->value); }));
}

void GenericPlugin::handleAsyncEvent(int32_t code, int64_t value) {
    switch (code) {
        case AsyncLatency:
            if (adapter) adapter->latencyChanged();
            break;
        case AsyncProgramChange:
            // The bank sits above the low eight bits: 0x0205 selects bank 2, program 5.
            selectProgram(static_cast<int32_t>(value >> 8), static_cast<int32_t>(value & 0xFF));
            break;
        case AsyncParameter:
            // Checks the upper end alone, because negative values are the group codes that
            // endChange passes on, such as -2 for all parameters changed.
            if (adapter && value < parameterCount()) adapter->parameterChanged(static_cast<int32_t>(value));
            break;
        default:
            break;
    }
}

void GenericPlugin::listenerEvent(int32_t code, int32_t argument) {
    // The guard must rise before the pointer is read. The other way round, setListener could see a
    // guard of 0 and return while this thread was about to call the old listener.
    listenerGuard.fetch_add(1);
    if (Listener* l = listener.load()) l->pluginEvent(code, argument);
    listenerGuard.fetch_sub(1);
}

void GenericPlugin::setParameter(int index, float value, int flags) {
    parameter(index)->notifyListeners(value);
    parameterValueChanged(index);
    changeCount_.fetch_add(1, std::memory_order_relaxed);
    if (presetState) presetState->presetModified.assign(true);
    // Inside a group the change is just noted: 1 means host and editor must hear of it, 2 the
    // editor alone. A 1 is never lowered to 2, so one change without flag bit 0 makes the whole
    // group reach the host.
    if (changeNesting.load() != 0) {
        if ((flags & 1) == 0)
            pendingChange = 1;
        else if (pendingChange == 0)
            pendingChange = 2;
        // The nesting is read again because the group may have ended on another thread meanwhile;
        // the change is then announced directly below.
        if (changeNesting.load() != 0) return;
    }
    if ((flags & 1) == 0) notifyHostParameterChanged(index);
    listenerEvent(ParameterChangedEvent, index);
}

void GenericPlugin::endChange() {
    // fetch_sub returns the count before the decrement, so 1 marks the outermost group. A group in
    // which no parameter was set ends silently.
    if (changeNesting.fetch_sub(1) != 1 || pendingChange == 0) return;
    // Sends one host notification for the whole group: index -1 normally, -2 after markAllChanged,
    // -3 after markReset, which markAllChanged does not override.
    if (pendingChange != 2) notifyHostParameterChanged(pendingIndex);
    pendingIndex = -1;
    listenerEvent(ParameterChangedEvent, -1);
    pendingChange = 0;
}

void GenericPlugin::notifyHostParameterChanged(int32_t index) {
    if (!adapter) return;
    if (std::this_thread::get_id() != ownerThread && asyncQueue) {
        asyncQueue->post(AsyncParameter, index);
        return;
    }
    adapter->parameterChanged(index);
}

void GenericPlugin::registerParameterAlias(AbstractPluginParameter* p, const std::string& name) {
    // Registering the same name again redirects it to the newer parameter.
    if (p) parameters.names[name] = p->index;
}

// Finds the name or appends it. Since new names go at the end, indices handed out earlier keep
// their meaning.
int GenericPlugin::customSettingIndex(const std::string& name) {
    const auto it = std::find(customSettingNames.begin(), customSettingNames.end(), name);
    if (it != customSettingNames.end()) return static_cast<int>(it - customSettingNames.begin());
    customSettingNames.push_back(name);
    return static_cast<int>(customSettingNames.size() - 1);
}

void GenericPlugin::sendValueToHost(int32_t index, float value) {
    if (adapter) adapter->setParameterFromPlugin(index, value);
}

void GenericPlugin::endEdit(int32_t index) {
    if (adapter) adapter->endEdit(index);
}

void GenericPlugin::beginEdit(int32_t index) {
    if (adapter) adapter->beginEdit(index);
}

void GenericPlugin::receive(uint8_t status, uint8_t data1, uint8_t data2) {
    if (!adapter) return;
    MidiEvent event{{status, data1, data2, 0}, 0};
    adapter->sendMidiToProcessor(event);
}

int32_t GenericPlugin::setListener(Listener* newListener) {
    // A new editor on another thread moves ownerThread, and with it the delivery of host
    // notifications, to its own thread. Detaching with null leaves thread and queue as they are.
    if (newListener && (std::this_thread::get_id() != ownerThread || !asyncQueue)) {
        ownerThread = std::this_thread::get_id();
        createAsyncQueue();
    }
    // Stored before the wait below, so calls that begin from here on see the new pointer and the
    // wait covers just those already running.
    listener.store(newListener);
    // Makes the next readDisplayData discard the MIDI messages gathered before this editor was
    // attached.
    dropEditorMidi.store(true);
    while (listenerGuard.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
}

void GenericPlugin::idle(IGenericPluginListener* caller) {
    Listener* attached = listener.load();
    // Ignores calls from an editor that is no longer the attached one.
    if (caller != static_cast<IGenericPluginListener*>(attached)) return;
    const uint32_t now = millisecondClock();
    // Limits transfers to one per 5 ms. The unsigned difference survives the clock's wrap: from
    // 0xFFFFFFFE to 4 is 6.
    if (idledOnce && static_cast<uint32_t>(now - lastIdleTime) < 5) return;
    const uint32_t elapsed = idledOnce ? now - lastIdleTime : 0;
    idledOnce = true;
    lastIdleTime = now;
    // Holding the guard makes setListener wait for a running transfer too, not just for listener
    // events.
    listenerGuard.fetch_add(1);
    if (adapter) adapter->transferDisplayData(elapsed);
    listenerGuard.fetch_sub(1);
}

int32_t GenericPlugin::layoutChannels() const { return chl::channelCount(static_cast<chl::Layout>(channelLayout)); }

void GenericPlugin::readDisplayData(BinaryDataReader& reader) {
    {
        ScopedLock guard(displayLock.get());
        for (auto& proxy : audioSourceProxies) proxy->fill(reader);
    }
    // Takes the smaller of the proxies present and the number the layout calls for. With 2
    // channels, 3 sources per channel and 4 global ones that is 10, so 12 proxies would leave the
    // last 2 unfilled.
    const int32_t levelCount = std::min<int32_t>(
        static_cast<int32_t>(levelSourceProxies.size()),
        layoutChannels() * GenericPluginBase::levelSourcesPerChannel + GenericPluginBase::globalLevelSourceCount);
    for (int32_t i = 0; i < levelCount; ++i) levelSourceProxies[static_cast<size_t>(i)]->fill(reader);
    for (auto& proxy : spectrumSourceProxies) proxy->fill(reader);
    const float newTempo = reader.readFloat();
    int64_t stamps[4];
    for (int64_t& s : stamps) s = readInt64(reader);
    // Tempo and stamps are read into locals first, so a stream cut short here keeps the previous
    // values.
    if (streamGood(reader)) {
        tempo = newTempo;
        std::copy(stamps, stamps + 4, positionStamps_);
    }
    if (editorMidi) {
        // Messages read while no editor is attached are dropped, so a queue
        // nobody reads stays bounded.
        const bool keep = !dropEditorMidi.load() && listener.load() != nullptr;
        uint8_t more = 0;
        // Each message is announced by a byte of 1; another value or the end of the stream closes
        // the list. Unwanted messages are still read, so the stream advances the same way.
        while (reader.readBytes(&more, 1) && more == 1) {
            std::array<uint8_t, 3> message{};
            if (!reader.readBytes(message.data(), 3)) break;
            if (keep) editorMidi->push_back(message);
        }
    }
    dropEditorMidi.store(false);
}

bool GenericPlugin::popEditorMidi(std::array<uint8_t, 3>& message) {
    if (!editorMidi || editorMidi->empty()) return false;
    message = editorMidi->front();
    editorMidi->pop_front();
    return true;
}

const char* GenericPlugin::productName() {
    // The text is kept in a member so that the returned pointer outlives the call; the next call
    // rewrites it.
    const ProcessWide& shared = processWide();
    productNameText = shared.versionInfo ? shared.versionInfo->displayName + shared.versionInfo->majorSuffix()
                                         : GenericPluginInfo::productName;
    return productNameText.c_str();
}

int32_t GenericPlugin::instanceNumber() {
    // The number is drawn on first demand. Without an instance list it stays -1 and a later call
    // tries again.
    if (instanceNumber_ == -1) {
        if (IGenericPluginInstanceList* list = libraryInstanceList()) instanceNumber_ = list->nextInstanceNumber();
    }
    return instanceNumber_;
}

ILevelSource* GenericPlugin::channelLevelSource(int32_t channel, int32_t index) {
    if (channel < 0 || channel >= layoutChannels()) return nullptr;
    // Global sources come first, then the channels in turn: with 4 global and 3 per channel,
    // channel 1, index 2 is entry 1 * 3 + 4 + 2 = 9.
    return levelSource(channel * GenericPluginBase::levelSourcesPerChannel + GenericPluginBase::globalLevelSourceCount +
                       index);
}

ILevelSource* GenericPlugin::levelSource(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(levelSourceProxies.size())) return nullptr;
    return levelSourceProxies[static_cast<size_t>(index)].get();
}

IAudioSourceBuffer* GenericPlugin::audioSourceAt(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(audioSourceProxies.size())) return nullptr;
    return audioSourceProxies[static_cast<size_t>(index)].get();
}

const char* GenericPlugin::displayName() {
    const char* track = trackContext_.name();
    if (nameFollowsTrack && track && *track) return track;
    return instanceName_.c_str();
}

void GenericPlugin::setInstanceName(const char* text) {
    const std::string name = text ? text : "";
    if (name.empty() && nameFollowsTrack) return;
    if (!name.empty() && !nameFollowsTrack && name == instanceName_) return;
    // Must be set before the next call, which chooses between the given name and the track's name
    // by this flag.
    nameFollowsTrack = name.empty();
    makeInstanceNameUnique(name);
    if (adapter) adapter->stateChanged(1);
}

void GenericPlugin::makeInstanceNameUnique(const std::string& name) {
    IGenericPluginInstanceList* list = libraryInstanceList();
    ScopedLock guard(list);
    std::string candidate;
    if (!nameFollowsTrack) {
        // A name given by the user is taken as it is, even if another instance has it; numbering
        // applies to names derived from the track or product.
        if (name.empty() || name == instanceName_) return;
        candidate = name;
    } else {
        std::string base = trackContext_.nameText;
        if (base.empty()) {
            const ProcessWide& shared = processWide();
            base = shared.versionInfo ? shared.versionInfo->productName : GenericPluginInfo::productName;
        }
        const auto takenByOther = [&](const std::string& n) {
            if (!list) return false;
            for (int32_t i = 0; i < list->count(); ++i) {
                IGenericPluginInstance* other = list->instanceAt(i);
                // Skips this instance, or its own current name would count as taken and gain a
                // number at each call.
                if (other && other != static_cast<IGenericPluginInstance*>(this) && other->instanceName() &&
                    n == other->instanceName())
                    return true;
            }
            return false;
        };
        candidate = base;
        // If others hold "Bass" and "Bass (2)", the result is "Bass (3)".
        for (int n = 2; takenByOther(candidate); ++n) candidate = base + " (" + std::to_string(n) + ")";
    }
    if (candidate == instanceName_) return;
    instanceName_ = candidate;
    if (list) list->sortByName();
    listenerEvent(InstanceNameEvent, 0);
}

void GenericPlugin::setTrackContext(ITrackContext& context) {
    if ((flags & UniqueInstanceNames) == 0) return;
    TrackContext incoming;
    incoming.assign(context);
    const bool nameChanged = incoming.nameText != trackContext_.nameText;
    if (!nameChanged && incoming.colourValue == trackContext_.colourValue && incoming.path == trackContext_.path &&
        incoming.trackPosition == trackContext_.trackPosition &&
        incoming.projectNameText == trackContext_.projectNameText)
        return;
    // Stored before the renaming below, which reads the track name from trackContext_.
    trackContext_ = incoming;
    listenerEvent(TrackContextEvent, 0);
    if (nameChanged && nameFollowsTrack) makeInstanceNameUnique(std::string());
}

void GenericPlugin::setSampleRate(float rate) {
    if (std::abs(rate - sampleRate) <= kParameterChangeThreshold) return;
    sampleRate = rate;
    {
        ScopedLock guard(displayLock.get());
        for (auto& proxy : audioSourceProxies) {
            proxy->sampleRate = rate;
            if (proxy->channelCount_ > 0 && proxy->blockLength_ > 0) {
                const int32_t length = proxy->blockLength_;
                // Counts the blocks needed for a quarter of a second, rounded up: at 44100 Hz and
                // 512 frames, (11025 + 511) / 512 gives 22 blocks. The indices restart at 0
                // because old positions may lie outside the new storage.
                proxy->capacity = (static_cast<int32_t>(rate * 0.25f) + length - 1) / length;
                proxy->storage.assign(
                    static_cast<size_t>(proxy->capacity) * static_cast<size_t>(proxy->channelCount_) * length, 0.0f);
                proxy->readIndex = 0;
                proxy->writeIndex = 0;
            }
        }
    }
    sampleRateChanged();
}

// ---- interface size

void GenericPlugin::minimumInterfaceSize(int32_t& width, int32_t& height) {
    const auto& sizes = processWide().interfaceSizes;
    if (sizes.empty()) return;
    // Width and height are minimised separately, so 800 x 600 and 1000 x 500 give 800 x 500, a
    // size the table need not contain.
    int32_t minW = sizes.front().width, minH = sizes.front().height;
    for (const InterfaceSize& s : sizes) {
        minW = std::min(minW, s.width);
        minH = std::min(minH, s.height);
    }
    width = std::max(width, minW);
    height = std::max(height, minH);
}

int32_t GenericPlugin::interfaceWidth() {
    const auto& sizes = processWide().interfaceSizes;
    // Layout -1 means a free size kept in the settings; other values index the size table, and one
    // out of range falls back to its first entry. interfaceHeight follows the same rule and must
    // change with it.
    if (settings && settings->interfaceLayout.get() == -1) return settings->interfaceWidth.get();
    const int32_t i = settings ? settings->interfaceLayout.get() : 0;
    if (i < 0 || i >= static_cast<int32_t>(sizes.size())) return sizes.empty() ? 0 : sizes.front().width;
    return sizes[static_cast<size_t>(i)].width;
}

int32_t GenericPlugin::interfaceHeight() {
    const auto& sizes = processWide().interfaceSizes;
    if (settings && settings->interfaceLayout.get() == -1) return settings->interfaceHeight.get();
    const int32_t i = settings ? settings->interfaceLayout.get() : 0;
    if (i < 0 || i >= static_cast<int32_t>(sizes.size())) return sizes.empty() ? 0 : sizes.front().height;
    return sizes[static_cast<size_t>(i)].height;
}

int32_t GenericPlugin::maximumInterfaceWidth() {
    // Starts from the current width, so a free size wider than the whole table still counts.
    int32_t w = interfaceWidth();
    for (const InterfaceSize& s : processWide().interfaceSizes) w = std::max(w, s.width);
    return w;
}

int32_t GenericPlugin::maximumInterfaceHeight() {
    int32_t h = interfaceHeight();
    for (const InterfaceSize& s : processWide().interfaceSizes) h = std::max(h, s.height);
    return h;
}

void GenericPlugin::storeInterfaceSize(int32_t width, int32_t height) {
    minimumInterfaceSize(width, height);
    if (!isResizable() || !settings) return;
    if (width == interfaceWidth() && height == interfaceHeight()) return;
    UpdatedObject::UpdateLock hold(settings.get());
    const auto& sizes = processWide().interfaceSizes;
    // Stays -1, a free size, unless both dimensions match a table entry exactly; the first match
    // wins.
    int32_t layout = -1;
    for (size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i].width == width && sizes[i].height == height) {
            layout = static_cast<int32_t>(i);
            break;
        }
    settings->interfaceLayout.assign(layout);
    settings->interfaceWidth.assign(width);
    settings->interfaceHeight.assign(height);
}

// ---- host state

bool GenericPlugin::writeState(BinaryDataWriter& writer) {
    std::string tag = fourCharacterId();
    tag.resize(4, '\0');
    writer.writeBytes(tag.data(), 4);
    writer.writeInt32(3);
    writer.writeString(presetName());
    // Writes the member rather than calling instanceNumber(), so saving does not draw a number.
    writer.writeInt32(instanceNumber_);
    writer.writeInt32(nameFollowsTrack ? 1 : 0);
    writer.writeString(instanceName_);
    writer.writeInt32(presetModified() ? 1 : 0);
    writeCustomSettings(writer, *this, false);
    return writer.succeeded();
}

bool GenericPlugin::readState(BinaryDataReader& reader) {
    StoredState stored;
    if (!parseState(reader, identifier, stored)) return false;

    setPresetName(stored.presetName, -1);
    const std::string oldName = instanceName_;
    nameFollowsTrack = stored.nameFollowsTrack;
    instanceName_ = stored.instanceName;
    if (flags & UniqueInstanceNames) {
        // When following the track, this rebuilds the name from the present track; otherwise the
        // empty argument makes it return at once and the stored name stays. The comparison below
        // reports a name that differs from the one before loading.
        makeInstanceNameUnique(std::string());
        if (instanceName_ != oldName) listenerEvent(InstanceNameEvent, 0);
    }
    if (stored.instanceNumber != -1 && stored.instanceNumber != instanceNumber_) {
        IGenericPluginInstanceList* list = libraryInstanceList();
        // If the list refuses the claim, the instance keeps the number it has.
        if (list && list->claimInstanceNumber(stored.instanceNumber)) instanceNumber_ = stored.instanceNumber;
    }
    if (stored.hasModified) setPresetModified(stored.modified);
    // Older blocks carry no custom settings, so the present ones are cleared rather than left
    // mixed with the loaded state.
    if (stored.version < 3) {
        clearCustomSettings();
        return true;
    }
    applyCustomSettings(stored.custom, *this);
    return true;
}

bool GenericPlugin::readHostState(BinaryDataReader& reader) {
    std::vector<float> values;
    const int count = parameterCount();
    if (!parseParameterBlock(reader, count, values)) return false;
    // The state block is read from a copy of the rest of the stream first, so
    // that a damaged one leaves the parameters untouched too.
    const std::streampos statePosition = reader.stream->tellg();
    {
        StoredState probe;
        if (!parseState(reader, identifier, probe)) return false;
    }
    // Clears the flags the trial parse may have left, since seekg does nothing on a failed stream.
    // If the position cannot be restored, the check below returns before a parameter is touched.
    reader.stream->clear();
    reader.stream->seekg(statePosition);
    if (!streamGood(reader)) return false;

    beginChange();
    for (size_t i = 0; i < values.size(); ++i) parameter(static_cast<int>(i))->setValue(values[i], 1);
    // A state with fewer values sets the remaining parameters to their defaults: with 5 stored and
    // 8 parameters, indices 5 to 7.
    for (int i = static_cast<int>(values.size()); i < count; ++i)
        parameter(i)->setValue(parameter(i)->defaultValue(), 1);
    // Must precede endChange, which reads the -2 set here and sends it to the host.
    markAllChanged();
    endChange();
    // Comes last because setParameter marks the preset as modified; readState then puts the stored
    // flag back.
    return readState(reader);
}

bool GenericPlugin::writeHostState(BinaryDataWriter& writer) {
    return writeParameterBlock(writer) && writeState(writer);
}

bool GenericPlugin::matchesState(BinaryDataReader& reader) {
    std::stringstream current;
    BinaryDataWriter writer(&current);
    writeParameterBlock(writer);
    const std::string block = current.str();
    std::string stored(block.size(), '\0');
    // Compares raw bytes against a freshly written block, so a different parameter count or the
    // smallest difference in a value is a mismatch.
    if (!reader.readBytes(stored.data(), stored.size()) || stored != block) return false;
    int32_t version = 0;
    if (!readStateHeader(reader, identifier, version)) return false;
    if (reader.readString() != presetName() || !streamGood(reader)) return false;
    reader.readInt32();
    const bool follows = reader.readInt32() != 0;
    if (!streamGood(reader) || follows != nameFollowsTrack) return false;
    const std::string name = reader.readString();
    // A name that follows the track is not compared, as it depends on the track and on which names
    // other instances hold.
    if (!streamGood(reader) || (!nameFollowsTrack && name != instanceName_)) return false;
    if (version < 2) return true;
    const bool modified = reader.readInt32() != 0;
    return streamGood(reader) && modified == presetModified();
}
