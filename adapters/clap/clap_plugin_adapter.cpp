/*
 * Connects a CLAP host with the product's plug-in object and its audio processor. The C callbacks
 * recover the adapter from `plugin_data` and forward to it; `init` creates both objects, and
 * activation and start must follow before `process` renders. The plug-in holds the main thread's
 * parameter values and the processor the audio thread's. A value that arrives on the audio thread
 * goes to the processor at once and waits in `hostValues` until a main-thread call takes it into
 * the plug-in. Changes bound for the host wait in the `events` queue, which `process` and `flush`
 * empty. The channel layout changes only while inactive.
 */
#include "adapters/clap/clap_plugin_adapter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "adapters/clap/clap_gui.h"
#include "dsp/chl/layout.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_processor.h"
#include "framework/plugin_parameter.h"
#include "framework/preset_info.h"

namespace {

constexpr int32_t kMaxPortChannels = GenericPluginProcessor::kMaxChannels;
constexpr uint32_t kStateReadChunk = 2048;

std::unique_ptr<GenericPlugin> createTarnPlugin(int32_t layout) { return std::make_unique<TarnPlugin>(layout); }

std::unique_ptr<GenericPluginProcessor> createTarnProcessor(GenericPlugin& plugin, int32_t layout) {
    return std::make_unique<TarnProcessor>(layout);
}

// Layouts 0 and 1 have port types of their own; every other layout is reported as surround.
const char* portType(int32_t layout) {
    if (layout == 0) return CLAP_PORT_MONO;
    if (layout == 1) return CLAP_PORT_STEREO;
    return CLAP_PORT_SURROUND;
}

// `snprintf` cuts a text that is too long and still ends it with a zero byte, so the fixed-size
// name fields of the CLAP structures cannot overflow. With a capacity of 0 nothing is written.
void copyText(char* out, std::size_t capacity, const std::string& text) {
    if (!out || capacity == 0) return;
    std::snprintf(out, capacity, "%s", text.c_str());
}

// Packs the colour with alpha in the top byte, then red, green and blue: alpha 255 with 1, 2, 3
// gives 0xFF010203.
uint32_t colourFrom(const clap_color_t& c) {
    return (uint32_t(c.alpha) << 24) | (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | uint32_t(c.blue);
}

// ---- clap_plugin callbacks
bool CLAP_ABI pluginInit(const clap_plugin_t* p) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    return a && a->init();
}
// The `clap_plugin_t` the host holds is a member of the adapter, so its pointer is dead after this
// call. Deleting a null adapter does nothing.
void CLAP_ABI pluginDestroy(const clap_plugin_t* p) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    if (a) a->checkMainThread("destroy");
    delete a;
}
bool CLAP_ABI pluginActivate(const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    return a && a->activate(rate, minFrames, maxFrames);
}
void CLAP_ABI pluginDeactivate(const clap_plugin_t* p) {
    if (ClapPluginAdapter* a = ClapPluginAdapter::from(p)) a->deactivate();
}
bool CLAP_ABI pluginStartProcessing(const clap_plugin_t* p) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    return a && a->startProcessing();
}
void CLAP_ABI pluginStopProcessing(const clap_plugin_t* p) {
    if (ClapPluginAdapter* a = ClapPluginAdapter::from(p)) a->stopProcessing();
}
void CLAP_ABI pluginReset(const clap_plugin_t* p) {
    if (ClapPluginAdapter* a = ClapPluginAdapter::from(p)) a->resetProcessing();
}
clap_process_status CLAP_ABI pluginProcess(const clap_plugin_t* p, const clap_process_t* process) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    return a ? a->process(process) : CLAP_PROCESS_ERROR;
}
const void* CLAP_ABI pluginGetExtension(const clap_plugin_t* p, const char* id) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    return a ? a->getExtension(id) : nullptr;
}
void CLAP_ABI pluginOnMainThread(const clap_plugin_t* p) {
    if (ClapPluginAdapter* a = ClapPluginAdapter::from(p)) a->onMainThread();
}

// ---- extensions
uint32_t CLAP_ABI notePortsCount(const clap_plugin_t* p, bool isInput) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    if (a) a->checkMainThread("note_ports.count");
    return a && isInput ? 1 : 0;
}
bool CLAP_ABI notePortsGet(const clap_plugin_t* p, uint32_t index, bool isInput, clap_note_port_info_t* info) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    if (a) a->checkMainThread("note_ports.get");
    if (!a || !info || index != 0 || !isInput) return false;
    *info = clap_note_port_info_t{};
    info->id = 0;
    // CLAP notes may be offered as well, because `processInputEvents` translates them into MIDI
    // messages.
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
    copyText(info->name, sizeof info->name, "Note Port");
    return true;
}
const clap_plugin_note_ports_t kNotePorts = {notePortsCount, notePortsGet};

uint32_t CLAP_ABI audioPortsCount(const clap_plugin_t* p, bool isInput) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    return a ? a->audioPortCount(isInput) : 0;
}
bool CLAP_ABI audioPortsGet(const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    return a && a->audioPortInfo(index, isInput, info);
}
const clap_plugin_audio_ports_t kAudioPorts = {audioPortsCount, audioPortsGet};

uint32_t CLAP_ABI configCount(const clap_plugin_t* p) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    return a ? a->configurationCount() : 0;
}
bool CLAP_ABI configGet(const clap_plugin_t* p, uint32_t index, clap_audio_ports_config_t* config) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    return a && a->configuration(index, config);
}
bool CLAP_ABI configSelect(const clap_plugin_t* p, clap_id id) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    return a && a->selectConfiguration(id);
}
const clap_plugin_audio_ports_config_t kAudioPortsConfig = {configCount, configGet, configSelect};

uint32_t CLAP_ABI paramsCount(const clap_plugin_t* p) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    if (a) a->checkMainThread("params.count");
    // The plug-in object does not exist before `init`, so an early call counts no parameters.
    return a && a->plugin ? static_cast<uint32_t>(a->plugin->parameterCount()) : 0;
}
bool CLAP_ABI paramsGetInfo(const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    return a && a->parameterInfo(index, info);
}
bool CLAP_ABI paramsGetValue(const clap_plugin_t* p, clap_id id, double* value) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    return a && a->parameterValue(id, value);
}
bool CLAP_ABI paramsValueToText(const clap_plugin_t* p, clap_id id, double value, char* display, uint32_t size) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    return a && a->valueToText(id, value, display, size);
}
bool CLAP_ABI paramsTextToValue(const clap_plugin_t* p, clap_id id, const char* display, double* value) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    return a && a->textToValue(id, display, value);
}
void CLAP_ABI paramsFlush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
    if (ClapPluginAdapter* a = ClapPluginAdapter::from(p)) a->flush(in, out);
}
// Filled by position: the order must follow the members of `clap_plugin_params_t`.
const clap_plugin_params_t kParams = {paramsCount,       paramsGetInfo,     paramsGetValue,
                                      paramsValueToText, paramsTextToValue, paramsFlush};

bool CLAP_ABI stateSave(const clap_plugin_t* p, const clap_ostream_t* stream) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    return a && a->saveState(stream);
}
bool CLAP_ABI stateLoad(const clap_plugin_t* p, const clap_istream_t* stream) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    return a && a->loadState(stream);
}
const clap_plugin_state_t kState = {stateSave, stateLoad};

uint32_t CLAP_ABI latencyGet(const clap_plugin_t* p) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    return a ? a->latency() : 0;
}
const clap_plugin_latency_t kLatency = {latencyGet};

uint32_t CLAP_ABI tailGet(const clap_plugin_t* p) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    return a ? a->tail() : 0;
}
const clap_plugin_tail_t kTail = {tailGet};

void CLAP_ABI trackInfoChanged(const clap_plugin_t* p) {
    if (ClapPluginAdapter* a = ClapPluginAdapter::from(p)) a->trackInfoChanged();
}
const clap_plugin_track_info_t kTrackInfo = {trackInfoChanged};

bool CLAP_ABI presetFromLocation(const clap_plugin_t* p, uint32_t kind, const char* location, const char* key) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    return a && a->loadPresetFromLocation(kind, location, key);
}
const clap_plugin_preset_load_t kPresetLoad = {presetFromLocation};

void CLAP_ABI projectLocationSet(const clap_plugin_t* p, const clap_project_location_element_t* path, uint32_t count) {
    if (ClapPluginAdapter* a = ClapPluginAdapter::from(p)) a->setProjectLocation(path, count);
}
const clap_plugin_project_location_t kProjectLocation = {projectLocationSet};

// Runs on the audio thread and so reads the processor's level sources, not the plug-in.
// `hostMeters[0]` picks the source; a negative index means there is no such meter, and
// `getExtension` then withholds this table.
double CLAP_ABI gainAdjustmentGet(const clap_plugin_t* p) {
    ClapPluginAdapter* a = ClapPluginAdapter::from(p);
    if (a) a->checkAudioThread("gain_adjustment_metering.get");
    if (!a || !a->processor) return 0.0;
    GenericPluginProcessor& proc = *a->processor;
    const int32_t meter = proc.hostMeters[0];
    if (meter < 0) return 0.0;
    // An index outside the list or an empty slot reads as 0.0, so the channel loop below needs no
    // checks of its own.
    const auto levelAt = [&](int32_t i) -> double {
        if (i < 0 || i >= static_cast<int32_t>(proc.levelSources.size()) || !proc.levelSources[size_t(i)]) return 0.0;
        return proc.levelSources[size_t(i)]->level(ILevelSource::Level);
    };
    // Sources below `globalLevelSourceCount` exist once for all channels, so there is nothing to
    // compare.
    if (meter < proc.globalLevelSourceCount || proc.levelSourcesPerChannel <= 0) return levelAt(meter);
    double smallest = levelAt(meter);
    // The sources of a channel lie `levelSourcesPerChannel` apart. With meter 5, 3 sources per
    // channel and 2 channels, entries 5 and 8 are compared and the lower level is returned.
    for (int32_t c = 1; c < proc.layoutChannelCount(); ++c)
        smallest = std::min(smallest, levelAt(meter + c * proc.levelSourcesPerChannel));
    return smallest;
}
const clap_plugin_gain_adjustment_metering_t kGainAdjustment = {gainAdjustmentGet};

// The host's extension tables, or null when it has none or no host at all.
template <typename T>
const T* hostExtension(const clap_host_t* host, const char* id) {
    // The id and `T` have to belong together at each call: the host returns an untyped pointer and
    // the cast checks nothing.
    if (!host || !host->get_extension) return nullptr;
    return static_cast<const T*>(host->get_extension(host, id));
}

// A copy of the host stream's bytes, read in chunks until it ends.
struct StateSource {
    std::string bytes;
    bool ok = true;
};

} // namespace

const ClapProduct& tarnClapProduct() {
    static const ClapProduct product{createTarnPlugin, createTarnProcessor};
    return product;
}

// Only fills the callback table. The plug-in and the processor are created in `init`, and the host
// is asked nothing before then.
ClapPluginAdapter::ClapPluginAdapter(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor,
                                     const ClapProduct& product)
    : product(product), host(host) {
    pluginTable.desc = descriptor;
    // `from()` depends on this pointer to get back from the host's handle to the adapter.
    pluginTable.plugin_data = this;
    pluginTable.init = pluginInit;
    pluginTable.destroy = pluginDestroy;
    pluginTable.activate = pluginActivate;
    pluginTable.deactivate = pluginDeactivate;
    pluginTable.start_processing = pluginStartProcessing;
    pluginTable.stop_processing = pluginStopProcessing;
    pluginTable.reset = pluginReset;
    pluginTable.process = pluginProcess;
    pluginTable.get_extension = pluginGetExtension;
    pluginTable.on_main_thread = pluginOnMainThread;
}

ClapPluginAdapter::~ClapPluginAdapter() {
    // A host may skip gui destroy: the interface and its render thread must
    // not outlive the plug-in object they point into.
    editor.reset();
    // The plug-in object must not call back into a half-destroyed adapter.
    if (plugin) plugin->adapter = nullptr;
}

ClapPluginAdapter* ClapPluginAdapter::from(const clap_plugin_t* plugin) {
    return plugin ? static_cast<ClapPluginAdapter*>(plugin->plugin_data) : nullptr;
}

// Ownership passes to the host with the returned handle; `pluginDestroy` is what deletes the
// adapter.
const clap_plugin_t* createClapPlugin(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor) {
    auto* adapter = new ClapPluginAdapter(host, descriptor);
    return adapter->clapPlugin();
}

bool ClapPluginAdapter::init() {
    // The host's thread answers are usable from init on.
    if (!initialized) hostThreadCheck = hostExtension<clap_host_thread_check_t>(host, CLAP_EXT_THREAD_CHECK);
    checkMainThread("init");
    // A second `init` is refused and leaves the running objects as they are.
    if (initialized) return false;
    // Every instance starts in layout 1, stereo; `selectConfiguration` can change that later. The
    // order below matters: the processor is made from the plug-in, and the value store needs the
    // plug-in's parameter count.
    plugin = product.createPlugin(1);
    plugin->adapter = this;
    processor = product.createProcessor(*plugin, 1);
    hostValues = std::make_unique<LatestValues>(plugin->parameterCount());
    initialize();
    // Needs the plug-in and the processor, whose layout and side-chain state decide which ports
    // exist.
    buildAudioPorts();
    hostContextMenu = hostExtension<clap_host_context_menu_t>(host, CLAP_EXT_CONTEXT_MENU);
    hostParams = hostExtension<clap_host_params_t>(host, CLAP_EXT_PARAMS);
    hostState = hostExtension<clap_host_state_t>(host, CLAP_EXT_STATE);
    hostLatency = hostExtension<clap_host_latency_t>(host, CLAP_EXT_LATENCY);
    hostTrackInfo = hostExtension<clap_host_track_info_t>(host, CLAP_EXT_TRACK_INFO);
    hostPresetLoad = hostExtension<clap_host_preset_load_t>(host, CLAP_EXT_PRESET_LOAD);
    hostGui = hostExtension<clap_host_gui_t>(host, CLAP_EXT_GUI);
    // Set last, because it opens `getExtension` and the port queries, which use the plug-in and
    // the processor without testing them for null.
    initialized = true;
    return true;
}

bool ClapPluginAdapter::activate(double sampleRate, uint32_t, uint32_t maxFramesCount) {
    checkMainThread("activate");
    // The negated comparison also refuses a NaN sample rate.
    if (!initialized || active.load() || !(sampleRate > 0.0) || maxFramesCount == 0) return false;
    takeHostValues();
    const float rate = static_cast<float>(sampleRate);
    plugin->setSampleRate(rate);
    processor->setSampleRate(rate);
    // Sized here on the main thread, so that `process` does not have to allocate. `process`
    // rejects blocks longer than `maxFrames`, which keeps these buffers long enough.
    zeroBuffer.assign(maxFramesCount, 0.0f);
    scratchBuffer.assign(maxFramesCount, 0.0f);
    maxFrames = maxFramesCount;
    // CLAP lets the latency change only during activation, so a change noted earlier is announced
    // now. The exchange clears the flag, and one change is announced once.
    if (latencyChangedFlag.exchange(false) && hostLatency && hostLatency->changed) hostLatency->changed(host);
    // Published after the buffers and rates are set, since `startProcessing` goes by this flag.
    active.store(true);
    return true;
}

void ClapPluginAdapter::deactivate() {
    checkMainThread("deactivate");
    if (!active.load()) return;
    // Cleared here too, for a host that deactivates without stopping first.
    processing.store(false);
    active.store(false);
    // Values from the last blocks go into the plug-in now instead of waiting for the requested
    // callback.
    takeHostValues();
}

bool ClapPluginAdapter::startProcessing() {
    checkAudioThread("start_processing");
    // Refused while inactive, when the buffers may not be there, and when processing already runs,
    // so that a repeated start does not reset the processor in mid-stream.
    if (!active.load() || processing.load()) return false;
    // Comes before the flag is set, because the flag is what lets `process` render.
    processor->reset();
    processing.store(true);
    return true;
}

void ClapPluginAdapter::stopProcessing() {
    checkAudioThread("stop_processing");
    processing.store(false);
}

void ClapPluginAdapter::resetProcessing() {
    checkAudioThread("reset");
    if (active.load()) processor->reset();
}

void ClapPluginAdapter::onMainThread() {
    checkMainThread("on_main_thread");
    // Cleared first: a value handed over after the take asks again.
    callbackRequested.store(false);
    takeHostValues();
}

// The host's own answer is preferred; without it the current thread is compared with `mainThread`.
// A wrong thread is only reported, and the call goes on.
void ClapPluginAdapter::checkMainThread(const char* entryPoint) const {
    const bool main = hostThreadCheck && hostThreadCheck->is_main_thread ? hostThreadCheck->is_main_thread(host)
                                                                         : mainThread.isCurrent();
    if (!main) threadcheck::report(entryPoint, "main thread");
}

void ClapPluginAdapter::checkAudioThread(const char* entryPoint) const {
    // Without the host's answer there is no telling: hosts may process on any
    // thread of a pool, or on the main thread when rendering offline.
    if (hostThreadCheck && hostThreadCheck->is_audio_thread && !hostThreadCheck->is_audio_thread(host))
        threadcheck::report(entryPoint, "audio thread");
}

// Must run on the main thread, as it writes to the plug-in's parameters. Entry points that read,
// save or replace parameter values call it first, so that they work with the latest values from
// the audio thread. Before `init` there is nothing to take.
void ClapPluginAdapter::takeHostValues() {
    if (!plugin || !hostValues) return;
    hostValues->take([this](int32_t index, float value) { plugin->parameter(index)->setValue(value, 1); });
}

void ClapPluginAdapter::handOverHostValues() {
    if (!hostValues || !hostValues->pending() || !host || !host->request_callback) return;
    // The exchange keeps a single request outstanding: further blocks add values without asking
    // again until `onMainThread` clears the flag.
    if (!callbackRequested.exchange(true)) host->request_callback(host);
}

const void* ClapPluginAdapter::getExtension(const char* id) const {
    // The tables for the GUI and the gain meter depend on the plug-in and the processor, which
    // exist only after `init`.
    if (!id || !initialized) return nullptr;
    const auto is = [id](const char* name) { return std::strcmp(id, name) == 0; };
    if (is(CLAP_EXT_NOTE_PORTS)) return &kNotePorts;
    if (is(CLAP_EXT_AUDIO_PORTS)) return &kAudioPorts;
    if (is(CLAP_EXT_AUDIO_PORTS_CONFIG)) return &kAudioPortsConfig;
    if (is(CLAP_EXT_PARAMS)) return &kParams;
    // Only a build with windows has an editor to offer.
    if (is(CLAP_EXT_GUI)) return clapEditorFactory && plugin->hasInterface() ? &clapGuiTable() : nullptr;
    if (is(CLAP_EXT_STATE)) return &kState;
    if (is(CLAP_EXT_LATENCY)) return &kLatency;
    if (is(CLAP_EXT_TAIL)) return &kTail;
    // The older id of the extension leads to the same table, and so it does for preset loading
    // below.
    if (is(CLAP_EXT_TRACK_INFO) || is(CLAP_EXT_TRACK_INFO_COMPAT)) return &kTrackInfo;
    if (is(CLAP_EXT_PRESET_LOAD) || is(CLAP_EXT_PRESET_LOAD_COMPAT)) return &kPresetLoad;
    if (is(CLAP_EXT_PROJECT_LOCATION)) return &kProjectLocation;
    if (is(CLAP_EXT_GAIN_ADJUSTMENT_METERING)) return processor->hostMeters[0] >= 0 ? &kGainAdjustment : nullptr;
    return nullptr;
}

// ---- processing

clap_process_status ClapPluginAdapter::process(const clap_process_t* p) {
    checkAudioThread("process");
    // The silence and scratch buffers exist only while active, and cover
    // only the block length the host promised.
    if (!p || !processing.load() || p->frames_count > maxFrames) return CLAP_PROCESS_ERROR;
    const int32_t frames = static_cast<int32_t>(p->frames_count);
    // Room for two ports of the largest size, the main input and the side chain, laid one after
    // the other.
    const float* inputs[2 * kMaxPortChannels] = {};
    float* outputs[kMaxPortChannels] = {};
    int32_t flags = 0;
    // Holds until a channel with real data turns out not to be silent; channels the host left out
    // do not count against it.
    bool inputsSilent = true;

    // Each declared port sits at its own offset; the host's channels beyond
    // the declared count are ignored, the ones it left out read silence.
    int32_t supplied = 0;
    int32_t offset = 0;
    for (size_t j = 0; j < inputPorts.size(); ++j) {
        const int32_t declared = static_cast<int32_t>(inputPorts[j].channel_count);
        const clap_audio_buffer_t* buffer =
            p->audio_inputs && j < p->audio_inputs_count ? &p->audio_inputs[j] : nullptr;
        // Limited to the declared count: of 6 channels supplied to a stereo port, 2 are read. A
        // port without 32-bit data supplies none.
        const int32_t given =
            buffer && buffer->data32 ? std::min<int32_t>(static_cast<int32_t>(buffer->channel_count), declared) : 0;
        for (int32_t i = 0; i < declared && offset + i < 2 * kMaxPortChannels; ++i) {
            const float* data = i < given ? buffer->data32[i] : nullptr;
            if (data) {
                ++supplied;
                // The mask has 64 bits, so the shift is limited to channels below 64. A channel is
                // silent only if it is marked constant and its first sample is zero; with no
                // frames that sample is not read.
                const bool constant = i < 64 && (buffer->constant_mask >> i) & 1u;
                if (!constant || (frames > 0 && data[0] != 0.0f)) inputsSilent = false;
            }
            inputs[offset + i] = data ? data : zeroBuffer.data();
        }
        // Moves on by the declared count, not the supplied one, so the side chain keeps its place
        // when the main port is short of channels.
        offset += declared;
    }
    // True only when the host supplied every declared channel. With two stereo ports the total is
    // 4, and a host that connects just the main one supplies 2.
    processor->sideChainPresent = supplied >= inputChannelTotal;

    clap_audio_buffer_t* out = p->audio_outputs && p->audio_outputs_count > 0 ? &p->audio_outputs[0] : nullptr;
    const int32_t outGiven = out && out->data32 ? static_cast<int32_t>(out->channel_count) : 0;
    for (int32_t i = 0; i < outputChannels && i < kMaxPortChannels; ++i) {
        float* data = i < outGiven ? out->data32[i] : nullptr;
        // All missing output channels write into the same scratch buffer, whose content nobody
        // reads.
        outputs[i] = data ? data : scratchBuffer.data();
    }

    // These values stand when the host sends no transport, or one whose flags leave a field out.
    float tempo = 120.0f;
    double beats = 0.0;
    int32_t transportFlags = 0;
    if (const clap_event_transport_t* t = p->transport) {
        if (t->flags & CLAP_TRANSPORT_HAS_TEMPO) tempo = static_cast<float>(t->tempo);
        if (t->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE)
            beats = static_cast<float>(t->song_pos_beats) * (1.0f / static_cast<float>(CLAP_BEATTIME_FACTOR));
        if (t->flags & CLAP_TRANSPORT_IS_PLAYING) transportFlags = 1;
    }
    processor->setTransport(tempo, beats, p->steady_time, transportFlags);

    // `processInputEvents` carries its place from one segment to the next in these two members, so
    // both start afresh with every block.
    position = 0;
    eventIndex = 0;
    if (inputsSilent) flags |= GenericPluginProcessor::InputSilent;
    // `end` is where the first segment stops: the block end, or an earlier parameter event that
    // must not act yet.
    int32_t end = processInputEvents(p->in_events, p->frames_count, true);
    processor->process(inputs, inputChannelTotal, outputs, outputChannels, end, &flags);
    bool outputSilent = (flags & GenericPluginProcessor::OutputSilent) != 0;
    // Renders the rest of a block that parameter events split. With 512 frames and an event at
    // 128, the first segment covers 128 frames; the event is then applied and the second covers
    // 384. Each pass moves forward, because an event is only deferred when it lies after the
    // current position.
    while (end < frames) {
        // The length of the segment just rendered, by which the channel pointers advance.
        const int32_t done = end - position;
        // The shared silence is not advanced: it is the same at every position, and reading it
        // from the start keeps within its length. The scratch buffer is treated alike.
        for (int32_t i = 0; i < inputChannelTotal && i < 2 * kMaxPortChannels; ++i)
            if (inputs[i] != zeroBuffer.data()) inputs[i] += done;
        for (int32_t i = 0; i < outputChannels && i < kMaxPortChannels; ++i)
            if (outputs[i] != scratchBuffer.data()) outputs[i] += done;
        position = end;
        end = processInputEvents(p->in_events, p->frames_count, true);
        processor->process(inputs, inputChannelTotal, outputs, outputChannels, end - position, &flags);
        // The block counts as silent only if every one of its segments was.
        outputSilent = outputSilent && (flags & GenericPluginProcessor::OutputSilent) != 0;
    }
    if (out && static_cast<int32_t>(out->channel_count) == outputChannels)
        out->constant_mask = outputSilent ? 0xFFFFFFFFull : 0;
    // Sent after rendering, so changes the processor queued during this block leave with it.
    flushOutputEvents(p->out_events);
    handOverHostValues();
    return CLAP_PROCESS_CONTINUE;
}

// Applies events from `eventIndex` on and returns the sample up to which may be rendered. Notes
// and MIDI are queued with an offset, while a parameter event in the future ends the pass and is
// met again by the next one. Without an event list the whole block is free.
int32_t ClapPluginAdapter::processInputEvents(const clap_input_events_t* in, uint32_t frames, bool audioSide) {
    const int32_t blockEnd = static_cast<int32_t>(frames);
    if (!in || !in->size || !in->get) return blockEnd;
    // A flush has no timeline: every parameter event applies.
    const bool flushing = frames == 0;
    const uint32_t n = in->size(in);
    const int32_t parameterCount = plugin->parameterCount();
    for (uint32_t i = static_cast<uint32_t>(eventIndex); i < n; ++i) {
        const clap_event_header_t* event = in->get(in, i);
        // Events of another space are skipped, since their type numbers may equal core types and
        // mean something else.
        if (!event || event->size < sizeof(clap_event_header_t) || event->space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;
        // Times at or past the block end count as its last sample.
        const int32_t time =
            flushing ? 0
                     : std::min<int32_t>(static_cast<int32_t>(std::min<uint32_t>(event->time, frames)), blockEnd - 1);
        // The offset counts from the start of the segment: a note at 200 in a segment that begins
        // at 128 gets 72. Late notes land on its first sample.
        const int32_t offset = std::max<int32_t>(0, time - position);
        uint8_t midi[4] = {0, 0, 0, 0};
        bool isMidi = false;
        switch (event->type) {
            case CLAP_EVENT_NOTE_ON:
            case CLAP_EVENT_NOTE_OFF: {
                // The size is checked before the cast, because the host's event may be shorter
                // than the structure. The break leaves `isMidi` false, so nothing is queued.
                if (event->size < sizeof(clap_event_note_t)) break;
                const auto* note = reinterpret_cast<const clap_event_note_t*>(event);
                if (note->key < 0 || note->key > 127) break; // -1 is the wildcard of CLAP note events
                // Outside 0..1 (or not a number) counts as the nearest end.
                const double v = note->velocity;
                // NaN fails the comparison and becomes 0. A velocity of 0.5 gives 63.5, which the
                // cast below cuts to 63.
                const double velocity = (v > 0.0 ? std::min(v, 1.0) : 0.0) * 127.0;
                if (event->type == CLAP_EVENT_NOTE_ON) {
                    midi[0] = static_cast<uint8_t>(0x90 | (note->channel & 15));
                    // At least 1, since MIDI reads a note-on with velocity 0 as a note-off. The
                    // note-off branch may keep 0.
                    midi[2] = static_cast<uint8_t>(std::max(velocity, 1.0));
                } else {
                    midi[0] = static_cast<uint8_t>(0x80 | (note->channel & 15));
                    midi[2] = static_cast<uint8_t>(velocity);
                }
                midi[1] = static_cast<uint8_t>(note->key & 0xFF);
                isMidi = true;
                break;
            }
            case CLAP_EVENT_MIDI: {
                if (event->size < sizeof(clap_event_midi_t)) break;
                const auto* m = reinterpret_cast<const clap_event_midi_t*>(event);
                // A MIDI event has three data bytes; the fourth byte of the buffer stays 0.
                std::memcpy(midi, m->data, 3);
                isMidi = true;
                break;
            }
            case CLAP_EVENT_PARAM_VALUE: {
                if (event->size < sizeof(clap_event_param_value_t)) break;
                const auto* pv = reinterpret_cast<const clap_event_param_value_t*>(event);
                // Parameter ids are plain indices here, so an id at or beyond the count is
                // ignored.
                if (pv->param_id >= static_cast<uint32_t>(parameterCount)) break;
                // Remembered before a possible return, so that the next pass resumes at this very
                // event. The notes ahead of it have been queued already and are not seen twice.
                eventIndex = static_cast<int32_t>(i);
                // An event earlier than the one before it (a host fault)
                // applies at the current position rather than never.
                if (!flushing && time > position) return time;
                const int index = static_cast<int>(pv->param_id);
                const float value = static_cast<float>(pv->value);
                // The processor gets the value at once on either side. On the audio thread the
                // plug-in must not be touched, so its copy goes through `hostValues`; a flush on
                // the main thread sets it directly.
                processor->parameter(index)->setValue(value, 1);
                if (audioSide)
                    hostValues->store(index, value);
                else
                    plugin->parameter(index)->setValue(value, 1);
                break;
            }
            default:
                break;
        }
        if (isMidi) {
            MidiEvent e{{midi[0], midi[1], midi[2], 0}, offset};
            const AbstractPluginParameter* state = processor->midiStateParameter;
            // A state parameter that rounds to anything but 0 keeps the message from the
            // processor's input queue. The output queue, if there is one, still receives it.
            if (!state || std::round(state->value()) == 0.0f) processor->midiInputQueue_.pushMidiEvent(e);
            if (processor->midiOutQueue) processor->midiOutQueue->pushMidiEvent(e);
        }
    }
    return blockEnd;
}

// ---- parameters

void ClapPluginAdapter::pushEvent(uint16_t type, int32_t index, float value) {
    ClapEvent e{};
    // No sample position is kept for outgoing changes; they all carry time 0.
    e.header.time = 0;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = type;
    e.header.flags = 0;
    e.param_id = static_cast<clap_id>(index);
    // The header size tells the host which structure it is looking at, so it must follow the type.
    // A value event has -1 for note, port, channel and key, which in CLAP means that it applies to
    // all of them.
    if (type == CLAP_EVENT_PARAM_VALUE) {
        e.header.size = sizeof(clap_event_param_value_t);
        e.cookie = nullptr;
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = static_cast<double>(value);
    } else {
        e.header.size = sizeof(clap_event_param_gesture_t);
    }
    events.push(e);
}

void ClapPluginAdapter::requestFlush() {
    if (hostParams && hostParams->request_flush) hostParams->request_flush(host);
}

void ClapPluginAdapter::updateHostValue(int32_t index, float value) {
    if (!plugin || index < 0 || index >= plugin->parameterCount()) return;
    // Both copies are set first, and the event then carries what the plug-in's parameter holds
    // afterwards, not the argument. The processor is tested separately, as it may have fewer
    // parameters.
    plugin->parameter(index)->setValue(value, 1);
    if (index < processor->parameterCount()) processor->parameter(index)->setValue(value, 1);
    pushEvent(CLAP_EVENT_PARAM_VALUE, index, plugin->parameter(index)->value());
}

void ClapPluginAdapter::processorParameterChanged(int32_t index) {
    if (!processor || !hostValues || index < 0 || index >= processor->parameterCount()) return;
    const float value = processor->parameter(index)->value();
    // A value the processor changed itself takes the same way to the plug-in as one from the host.
    // The event for the host is queued only when the store answers true.
    if (hostValues->store(index, value)) pushEvent(CLAP_EVENT_PARAM_VALUE, index, value);
}

void ClapPluginAdapter::setParameterFromPlugin(int32_t index, float value) { updateHostValue(index, value); }

void ClapPluginAdapter::beginEdit(int32_t index) {
    pushEvent(CLAP_EVENT_PARAM_GESTURE_BEGIN, index, 0.0f);
    // The queue is emptied by `process` or `flush`; asking for a flush gets the gesture out even
    // when no audio is running.
    requestFlush();
}

void ClapPluginAdapter::endEdit(int32_t index) {
    pushEvent(CLAP_EVENT_PARAM_GESTURE_END, index, 0.0f);
    requestFlush();
}

void ClapPluginAdapter::parameterChanged(int32_t index) {
    if (!plugin || !processor) return;
    {
        // The processor always follows (preset loads, undo, restores); only
        // the host calls need the host's params extension.
        ScopedLock guard(lock.get());
        // A negative index stands for more than one parameter: all of them are pushed, and the
        // host is told to read every value again.
        if (index < 0) {
            pushAllParameters(index);
            if (hostParams && hostParams->rescan) hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES);
        } else if (index < plugin->parameterCount()) {
            updateHostValue(index, plugin->parameter(index)->value());
        }
    }
    // One request covers however many events were queued above, and it is made after the lock is
    // released.
    requestFlush();
}

void ClapPluginAdapter::flushOutputEvents(const clap_output_events_t* out) {
    ClapEvent e;
    while (events.pop(e))
        if (out && out->try_push) out->try_push(out, &e.header);
}

void ClapPluginAdapter::flush(const clap_input_events_t* in, const clap_output_events_t* out) {
    // While active the host flushes on the audio thread, otherwise on the
    // main thread.
    const bool audioSide = active.load();
    if (audioSide)
        checkAudioThread("params.flush");
    else
        checkMainThread("params.flush");
    if (!initialized) return;
    // Older values from the audio thread go in first; taken later, they would overwrite what this
    // flush sets.
    if (!audioSide) takeHostValues();
    position = 0;
    eventIndex = 0;
    // A length of 0 makes every parameter event apply at once, whatever its time.
    processInputEvents(in, 0, audioSide);
    flushOutputEvents(out);
    // On the audio thread the new values are still waiting in `hostValues`, so the main thread is
    // asked to fetch them.
    if (audioSide) handOverHostValues();
}

bool ClapPluginAdapter::parameterInfo(uint32_t index, clap_param_info_t* info) {
    checkMainThread("params.get_info");
    if (!plugin || !info || index >= static_cast<uint32_t>(plugin->parameterCount())) return false;
    AbstractPluginParameter* p = plugin->parameter(static_cast<int>(index));
    *info = clap_param_info_t{};
    // The id equals the index. The other calls use an id directly as an index after a range check,
    // so the two must stay the same.
    info->id = index;
    info->flags = (p->automatable ? uint32_t(CLAP_PARAM_IS_AUTOMATABLE) : 0u) |
                  (p->kind == AbstractPluginParameter::Stepped ? uint32_t(CLAP_PARAM_IS_STEPPED) : 0u);
    info->cookie = nullptr;
    copyText(info->name, sizeof info->name, p->name);
    // Stays empty for a parameter without an owner, or whose group has no entry in the list of
    // names.
    std::string module;
    if (p->owner) {
        const int group = p->owner->groupIndex();
        const auto& names = plugin->customSettingNames;
        if (group >= 0 && group < static_cast<int>(names.size())) module = names[static_cast<size_t>(group)];
    }
    copyText(info->module, sizeof info->module, module);
    info->min_value = p->minimum();
    info->max_value = p->maximum();
    info->default_value = p->defaultValue();
    return true;
}

bool ClapPluginAdapter::parameterValue(clap_id id, double* value) {
    checkMainThread("params.get_value");
    // Otherwise the host could read back an older value than the one it has just sent to the audio
    // thread.
    takeHostValues();
    if (!plugin || !value || id >= static_cast<uint32_t>(plugin->parameterCount())) return false;
    *value = plugin->parameter(static_cast<int>(id))->value();
    return true;
}

bool ClapPluginAdapter::valueToText(clap_id id, double value, char* display, uint32_t size) {
    checkMainThread("params.value_to_text");
    if (!plugin || !display || size == 0 || id >= static_cast<uint32_t>(plugin->parameterCount())) return false;
    copyText(display, size, plugin->parameter(static_cast<int>(id))->text(static_cast<float>(value)));
    return true;
}

bool ClapPluginAdapter::textToValue(clap_id id, const char* display, double* value) {
    checkMainThread("params.text_to_value");
    if (!plugin || !display || !value || id >= static_cast<uint32_t>(plugin->parameterCount())) return false;
    float parsed = 0.0f;
    // `value` stays untouched when the text cannot be read.
    if (!plugin->parameter(static_cast<int>(id))->parseText(display, parsed)) return false;
    *value = parsed;
    return true;
}

// ---- state, latency, tail

bool ClapPluginAdapter::saveState(const clap_ostream_t* stream) {
    checkMainThread("state.save");
    // Brings the latest automation into the plug-in, so that it is part of what is saved.
    takeHostValues();
    if (!plugin || !stream || !stream->write) return false;
    std::stringstream buffer;
    BinaryDataWriter writer(&buffer);
    // The whole state is built in memory first; if that fails, nothing has reached the host's
    // stream.
    if (!UnifiedPluginAdapter::saveState(writer)) return false;
    const std::string bytes = buffer.str();
    std::size_t done = 0;
    while (done < bytes.size()) {
        // The host may accept fewer bytes than offered. If it takes 2048 of 5000, the next call
        // offers the remaining 2952. A count of 0, a negative one, or one above what was offered
        // ends the save as failed.
        const int64_t n = stream->write(stream, bytes.data() + done, bytes.size() - done);
        if (n <= 0 || static_cast<uint64_t>(n) > bytes.size() - done) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ClapPluginAdapter::loadState(const clap_istream_t* stream) {
    checkMainThread("state.load");
    // Values handed over before the load must not land on top of it.
    takeHostValues();
    if (!plugin || !stream || !stream->read) return false;
    std::string bytes;
    char chunk[kStateReadChunk];
    for (;;) {
        // Reads until the host reports 0 bytes. A state of 5000 bytes comes in as 2048, 2048 and
        // 904 if the host fills every chunk, but shorter reads work as well.
        const int64_t n = stream->read(stream, chunk, sizeof chunk);
        if (n == 0) break;
        // Any negative count is an error; so is a count the buffer cannot hold.
        if (n < 0 || n > static_cast<int64_t>(sizeof chunk)) return false;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    std::stringstream buffer(bytes);
    BinaryDataReader reader(&buffer);
    // Both blocks are checked before anything changes; then the processor
    // and the host's copy follow.
    return restoreState(reader);
}

uint32_t ClapPluginAdapter::latency() const {
    checkMainThread("latency.get");
    // A missing plug-in or a negative latency is reported as 0, since the result is unsigned.
    return plugin && plugin->latency > 0 ? static_cast<uint32_t>(plugin->latency) : 0;
}

// CLAP takes 2147483647 and above as an endless tail, which a negative length stands for here.
// `tailLength` is the copy made by `buildAudioPorts`.
uint32_t ClapPluginAdapter::tail() const { return tailLength < 0 ? 2147483647u : static_cast<uint32_t>(tailLength); }

void ClapPluginAdapter::latencyChanged() {
    // The host is told of a new latency in `activate`, so a running instance asks for a restart to
    // get there. An inactive one only leaves the flag for its next activation.
    if (active.load() && host && host->request_restart) host->request_restart(host);
    latencyChangedFlag.store(true);
}

void ClapPluginAdapter::stateChanged(int32_t kind) {
    if (!plugin) return;
    if (kind == 0) {
        if (!hostParams) return;
        // Kind 0 also names the preset file to the host, provided the plug-in has a path and the
        // host takes such reports.
        const std::string path = plugin->presetState ? plugin->presetState->presetPath.get() : std::string();
        if (hostPresetLoad && hostPresetLoad->loaded && !path.empty())
            hostPresetLoad->loaded(host, CLAP_PRESET_DISCOVERY_LOCATION_FILE, path.c_str(), nullptr);
        requestFlush();
    }
    if (hostState && hostState->mark_dirty) hostState->mark_dirty(host);
}

void ClapPluginAdapter::trackInfoChanged() {
    checkMainThread("track_info.changed");
    // Source 1 means `setProjectLocation` has named the track; that takes precedence, and the
    // track-info extension is no longer consulted.
    if (!plugin || trackContextSource == 1) return;
    if (!hostTrackInfo || !hostTrackInfo->get) return;
    clap_track_info_t info{};
    if (!hostTrackInfo->get(host, &info)) return;
    if ((plugin->flags & GenericPluginInfo::UniqueInstanceNames) == 0) return;
    trackContextSource = 2;
    const bool hasName = (info.flags & CLAP_TRACK_INFO_HAS_TRACK_NAME) != 0;
    const bool hasColour = (info.flags & CLAP_TRACK_INFO_HAS_TRACK_COLOR) != 0;
    // The name sits in a fixed-size array, so the length is bounded in case the terminating zero
    // is missing. A field whose flag is not set keeps its earlier value.
    if (hasName) trackContext.nameText.assign(info.name, strnlen(info.name, sizeof info.name));
    if (hasColour) trackContext.colourValue = colourFrom(info.color);
    if (!hasName && !hasColour) return;
    plugin->setTrackContext(trackContext);
}

void ClapPluginAdapter::setProjectLocation(const clap_project_location_element_t* path, uint32_t count) {
    checkMainThread("project_location.set");
    if (!plugin) return;
    // Rebuilt from scratch, while name, colour and project text keep their old values if the new
    // path does not mention them.
    trackContext.path.clear();
    // A null path is treated as an empty one, whatever the count says.
    for (uint32_t i = 0; path && i < count; ++i) {
        const clap_project_location_element_t& e = path[i];
        if (e.kind == CLAP_PROJECT_LOCATION_TRACK) {
            // Taken before the track's own index is appended, so it is the track's place in
            // `path`. For a project, a group with index 2 and a track with index 5, `path` becomes
            // 2, 5 and the position 1.
            trackContext.trackPosition = static_cast<int32_t>(trackContext.path.size());
            trackContextSource = 1;
            trackContext.nameText.assign(e.name, strnlen(e.name, sizeof e.name));
            trackContext.colourValue = colourFrom(e.color);
        }
        // The project is identified by its id text and adds no entry to `path`.
        if (e.kind == CLAP_PROJECT_LOCATION_PROJECT)
            trackContext.projectNameText.assign(e.id, strnlen(e.id, sizeof e.id));
        else
            trackContext.path.push_back(static_cast<int32_t>(e.index));
    }
    plugin->setTrackContext(trackContext);
}

bool ClapPluginAdapter::loadPresetFromLocation(uint32_t kind, const char* location, const char*) {
    checkMainThread("preset_load.from_location");
    // Values still waiting belong to the time before the preset and must not overwrite it
    // afterwards.
    takeHostValues();
    if (!plugin || !location || kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE) return false;
    const ErrorResult result = plugin->loadPreset(PresetInfo(location));
    if (hostPresetLoad) {
        // A code of 0 is success. The host hears of either outcome if it has the matching
        // callback; the return value is the same with or without it.
        if (result.code != 0 && hostPresetLoad->on_error)
            hostPresetLoad->on_error(host, CLAP_PRESET_DISCOVERY_LOCATION_FILE, location, nullptr, 0,
                                     result.message.c_str());
        else if (result.code == 0 && hostPresetLoad->loaded)
            hostPresetLoad->loaded(host, CLAP_PRESET_DISCOVERY_LOCATION_FILE, location, nullptr);
    }
    return result.code == 0;
}

// ---- audio ports and configurations

void ClapPluginAdapter::buildAudioPorts() {
    // Rebuilds the cached input ports, the channel totals and the tail length that `process` and
    // the port queries use. It must run again whenever the processor is replaced, as
    // `selectConfiguration` does.
    inputPorts.clear();
    inputChannelTotal = 0;
    tailLength = processor->tailLength();
    const int32_t layout = processor->channelLayout;
    const int32_t n = chl::channelCount(layout);
    outputChannels = n;
    const auto add = [&](clap_id id, const char* name, uint32_t flags) {
        clap_audio_port_info_t port{};
        port.id = id;
        copyText(port.name, sizeof port.name, name);
        port.flags = flags;
        port.channel_count = static_cast<uint32_t>(n);
        port.port_type = portType(layout);
        // No input is paired with an output for processing in place.
        port.in_place_pair = CLAP_INVALID_ID;
        inputPorts.push_back(port);
        // `process` lays out the channels in the order the ports are added here, and passes this
        // total to the processor.
        inputChannelTotal += n;
    };
    // Kind 1 has no main input. The side chain keeps id 1 even then, although it is the port at
    // index 0.
    if (plugin->productKind != 1) add(0, "Main In", CLAP_AUDIO_PORT_IS_MAIN);
    if (processor->sideChainActive()) add(1, "Sidechain In", 0);
}

uint32_t ClapPluginAdapter::audioPortCount(bool isInput) const {
    checkMainThread("audio_ports.count");
    if (!initialized) return 0;
    // There is a single output port in every layout; only its channel count varies.
    return isInput ? static_cast<uint32_t>(inputPorts.size()) : 1u;
}

bool ClapPluginAdapter::audioPortInfo(uint32_t index, bool isInput, clap_audio_port_info_t* info) const {
    checkMainThread("audio_ports.get");
    if (!initialized || !info) return false;
    if (isInput) {
        if (index >= inputPorts.size()) return false;
        *info = inputPorts[index];
        return true;
    }
    if (index != 0) return false;
    // Only input ports are cached; the output is described afresh from the processor's current
    // layout.
    const int32_t layout = processor->channelLayout;
    *info = clap_audio_port_info_t{};
    info->id = 0;
    copyText(info->name, sizeof info->name, "Main Out");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = static_cast<uint32_t>(chl::channelCount(layout));
    info->port_type = portType(layout);
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

uint32_t ClapPluginAdapter::configurationCount() const {
    checkMainThread("audio_ports_config.count");
    if (!initialized) return 0;
    const bool mono = plugin->flags & GenericPluginInfo::MonoVariants;
    const bool multi = plugin->flags & GenericPluginInfo::StemVariants;
    // With both flags every layout is offered. Without mono, layout 0 drops out, which leaves one
    // fewer. Mono alone gives mono and stereo, and with neither flag only stereo remains.
    if (mono && multi) return chl::kLayoutCount;
    if (multi) return chl::kLayoutCount - 1;
    return mono ? 2 : 1;
}

bool ClapPluginAdapter::configuration(uint32_t index, clap_audio_ports_config_t* config) const {
    checkMainThread("audio_ports_config.get");
    if (!initialized || !config || index >= configurationCount()) return false;
    const bool multi = plugin->flags & GenericPluginInfo::StemVariants;
    // Without mono variants the list starts at layout 1, so index 0 means stereo; with them it
    // means mono.
    const uint32_t offsetIndex = (plugin->flags & GenericPluginInfo::MonoVariants) ? 0 : 1;
    const uint32_t layout = index + offsetIndex;
    if (layout > 28 || (!multi && layout >= 2)) return false;
    const int32_t l = static_cast<int32_t>(layout);
    *config = clap_audio_ports_config_t{};
    // The id is the layout number itself, not the index, which lets `selectConfiguration` pass it
    // straight on as a layout.
    config->id = layout;
    copyText(config->name, sizeof config->name, chl::layoutName(l));
    // Follows the same conditions as `buildAudioPorts`, so the count announced here matches the
    // ports that appear after selection.
    config->input_port_count = (plugin->productKind != 1 ? 1u : 0u) + (processor->sideChainActive() ? 1u : 0u);
    config->output_port_count = 1;
    config->has_main_input = true;
    config->main_input_channel_count = static_cast<uint32_t>(chl::channelCount(l));
    config->main_input_port_type = portType(l);
    config->has_main_output = true;
    config->main_output_channel_count = static_cast<uint32_t>(chl::channelCount(l));
    config->main_output_port_type = portType(l);
    return true;
}

bool ClapPluginAdapter::selectConfiguration(clap_id id) {
    checkMainThread("audio_ports_config.select");
    // Replacing the processor while the audio thread may run it is refused.
    if (!initialized || active.load()) return false;
    // The plug-in must hold the latest values before the processor that received them is replaced.
    takeHostValues();
    bool offered = false;
    clap_audio_ports_config_t config;
    // The id is looked up among the configurations offered, so a layout this product does not
    // support is refused before anything changes.
    for (uint32_t i = 0; i < configurationCount() && !offered; ++i)
        offered = configuration(i, &config) && config.id == id;
    if (!offered) return false;
    selectChannelLayout(static_cast<int32_t>(id));
    // Channel counts, port types and the tail may differ with the new processor.
    buildAudioPorts();
    return true;
}

void ClapPluginAdapter::selectChannelLayout(int32_t layout) {
    // Selecting the current layout keeps the processor, and with it its running state.
    if (layout == plugin->channelLayoutIndex()) return;
    ScopedLock guard(lock.get());
    // The plug-in learns its new layout before the processor is created from it, and its listeners
    // are told of the change.
    if (plugin->channelLayoutIndex() != layout) {
        plugin->channelLayout = layout;
        plugin->listenerEvent(ChannelLayoutEvent, 0);
    }
    // The old processor is kept until its successor has been created and initialised, so
    // `processor` is replaced before the old object goes.
    std::unique_ptr<GenericPluginProcessor> old = std::move(processor);
    processor = product.createProcessor(*plugin, layout);
    initialize();
    // The environment is told to shut down while its processor still exists; only then is the
    // processor destroyed.
    if (old->environment) old->environment->beginShutdown();
    old.reset();
}
