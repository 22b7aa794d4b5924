/*
 * Loads a CLAP plug-in, runs a WAV file or a sine through it offline, and reports levels, latency
 * and tail, with optional output audio, saved state and a picture of the editor. RecordingHost
 * answers the plug-in's calls and notes them, while small wrappers present C++ event lists and
 * byte strings as the C tables that CLAP expects, finding their object again through ctx. run()
 * drives it all: settings go in before activation, then the signal in blocks, then the
 * measurements. The library must outlive the host, and the host the plug-in instance, which the
 * order of the locals in run() ensures.
 */
#include "clap_host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <tuple>

#include <zlib.h>

namespace claphost {

namespace {

// The constructor stores its own address in host_data; the C callbacks get back to their object
// through it.
RecordingHost* hostOf(const clap_host_t* h) { return h ? static_cast<RecordingHost*>(h->host_data) : nullptr; }

void CLAP_ABI requestRestart(const clap_host_t* h) { hostOf(h)->record(Call::RequestRestart); }
void CLAP_ABI requestProcess(const clap_host_t* h) { hostOf(h)->record(Call::RequestProcess); }
// Only notes the request. run() collects it after a block and calls on_main_thread there, because
// the plug-in may ask from any thread and must not be re-entered from here.
void CLAP_ABI requestCallback(const clap_host_t* h) {
    if (RecordingHost* host = hostOf(h)) {
        host->callbackRequests.fetch_add(1);
        host->callbackPending.store(true);
    }
}
bool CLAP_ABI isMainThread(const clap_host_t* h) {
    const RecordingHost* host = hostOf(h);
    return host && std::this_thread::get_id() == host->mainThread;
}
// Reads the thread id afresh on each call, so the answer follows whichever thread is currently
// registered as the audio thread.
bool CLAP_ABI isAudioThread(const clap_host_t* h) {
    const RecordingHost* host = hostOf(h);
    return host && std::this_thread::get_id() == host->audioThread.load();
}
void CLAP_ABI latencyChanged(const clap_host_t* h) { hostOf(h)->record(Call::LatencyChanged); }
void CLAP_ABI paramsRescan(const clap_host_t* h, uint32_t flags) {
    // Only the flags of the latest rescan are kept; the count shows how many there were.
    hostOf(h)->lastRescanFlags = flags;
    hostOf(h)->record(Call::ParamsRescan);
}
void CLAP_ABI paramsClear(const clap_host_t* h, clap_id, uint32_t) { hostOf(h)->record(Call::ParamsClear); }
void CLAP_ABI paramsRequestFlush(const clap_host_t* h) { hostOf(h)->record(Call::ParamsRequestFlush); }
void CLAP_ABI stateMarkDirty(const clap_host_t* h) { hostOf(h)->record(Call::StateMarkDirty); }
bool CLAP_ABI trackInfoGet(const clap_host_t* h, clap_track_info_t* info) {
    RecordingHost* host = hostOf(h);
    // Recorded before the check, so a query that gets no answer still counts.
    host->record(Call::TrackInfoGet);
    if (!host->trackInfoAnswer || !info) return false;
    *info = host->trackInfo;
    return true;
}
void CLAP_ABI presetOnError(const clap_host_t* h, uint32_t, const char* location, const char*, int32_t,
                            const char* message) {
    RecordingHost* host = hostOf(h);
    host->record(Call::PresetError);
    // Null strings become empty, which keeps the layout fixed: location "a" and message "bad" give
    // "error:a:bad", and no message gives "error:a:".
    host->presetReports.push_back(std::string("error:") + (location ? location : "") + ":" + (message ? message : ""));
}
void CLAP_ABI presetLoaded(const clap_host_t* h, uint32_t, const char* location, const char*) {
    RecordingHost* host = hostOf(h);
    host->record(Call::PresetLoaded);
    host->presetReports.push_back(std::string("loaded:") + (location ? location : ""));
}

void CLAP_ABI guiResizeHintsChanged(const clap_host_t*) {}
// Notes the size and gives the preset answer without touching a window. EditorSession::pump
// applies the size later, outside the plug-in's own call.
bool CLAP_ABI guiRequestResize(const clap_host_t* h, uint32_t width, uint32_t height) {
    RecordingHost* host = hostOf(h);
    host->record(Call::GuiRequestResize);
    host->resizeRequests.emplace_back(width, height);
    return host->resizeAnswer;
}
// False tells the plug-in that the host did not carry out the request.
bool CLAP_ABI guiRequestShow(const clap_host_t*) { return false; }
bool CLAP_ABI guiRequestHide(const clap_host_t*) { return false; }
void CLAP_ABI guiClosed(const clap_host_t*, bool) {}
bool CLAP_ABI menuPopulate(const clap_host_t*, const clap_context_menu_target_t*, const clap_context_menu_builder_t*) {
    return false;
}
bool CLAP_ABI menuPerform(const clap_host_t*, const clap_context_menu_target_t*, clap_id) { return false; }
bool CLAP_ABI menuCanPopup(const clap_host_t* h) { return hostOf(h)->canPopupAnswer; }
bool CLAP_ABI menuPopup(const clap_host_t* h, const clap_context_menu_target_t* target, int32_t screen, int32_t x,
                        int32_t y) {
    RecordingHost* host = hostOf(h);
    host->record(Call::ContextMenuPopup);
    // No menu is shown. A call without a target is counted but adds no entry to popups.
    if (target) host->popups.push_back({target->kind, target->id, screen, x, y});
    return true;
}

// These tables are filled by position, so the functions must stand in the order of the CLAP
// structs. They are shared by all hosts and last as long as the program, as the plug-in may keep
// the pointers; what differs between hosts is reached through the host argument.
const clap_host_params_t kHostParams = {paramsRescan, paramsClear, paramsRequestFlush};
const clap_host_state_t kHostState = {stateMarkDirty};
const clap_host_latency_t kHostLatency = {latencyChanged};
const clap_host_track_info_t kHostTrackInfo = {trackInfoGet};
const clap_host_preset_load_t kHostPresetLoad = {presetOnError, presetLoaded};
const clap_host_thread_check_t kHostThreadCheck = {isMainThread, isAudioThread};
const clap_host_gui_t kHostGui = {guiResizeHintsChanged, guiRequestResize, guiRequestShow, guiRequestHide, guiClosed};
const clap_host_context_menu_t kHostContextMenu = {menuPopulate, menuPerform, menuCanPopup, menuPopup};

// An extension is offered only if its option is on. Null is the normal CLAP answer for one the
// host lacks, so switching options off makes the plug-in face a simpler host.
const void* CLAP_ABI hostGetExtension(const clap_host_t* h, const char* id) {
    const RecordingHost* host = hostOf(h);
    if (!host || !id) return nullptr;
    const auto is = [id](const char* name) { return std::strcmp(id, name) == 0; };
    if (is(CLAP_EXT_PARAMS) && host->options.params) return &kHostParams;
    if (is(CLAP_EXT_STATE) && host->options.state) return &kHostState;
    if (is(CLAP_EXT_LATENCY) && host->options.latency) return &kHostLatency;
    if (is(CLAP_EXT_TRACK_INFO) && host->options.trackInfo) return &kHostTrackInfo;
    if (is(CLAP_EXT_PRESET_LOAD) && host->options.presetLoad) return &kHostPresetLoad;
    if (is(CLAP_EXT_THREAD_CHECK) && host->options.threadCheck) return &kHostThreadCheck;
    if (is(CLAP_EXT_GUI) && host->options.gui) return &kHostGui;
    if (is(CLAP_EXT_CONTEXT_MENU) && host->options.contextMenu) return &kHostContextMenu;
    return nullptr;
}

uint32_t CLAP_ABI inputSize(const clap_input_events_t* list) {
    return static_cast<uint32_t>(static_cast<const InputEvents*>(list->ctx)->events.size());
}
const clap_event_header_t* CLAP_ABI inputGet(const clap_input_events_t* list, uint32_t index) {
    const auto* events = static_cast<const InputEvents*>(list->ctx);
    if (index >= events->events.size()) return nullptr;
    // Points into the list's own copy of the event, so the event must stay in the list while the
    // plug-in reads it.
    return reinterpret_cast<const clap_event_header_t*>(events->events[index].data());
}

// Keeps a short summary rather than the event itself. A limit of zero means no limit; with a limit
// of 2, the third push is refused and the plug-in sees false.
bool CLAP_ABI outputTryPush(const clap_output_events_t* list, const clap_event_header_t* event) {
    auto* out = static_cast<OutputEvents*>(list->ctx);
    if (!event || (out->limit && out->items.size() >= out->limit)) return false;
    // Events other than gestures and parameter values keep the invalid id and the value 0.
    OutputEvents::Item item{event->type, event->size, CLAP_INVALID_ID, 0.0};
    // The size is checked before the cast, so an event shorter than its type demands is never read
    // past its end.
    if ((event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END) &&
        event->size >= sizeof(clap_event_param_gesture_t))
        item.paramId = reinterpret_cast<const clap_event_param_gesture_t*>(event)->param_id;
    if (event->type == CLAP_EVENT_PARAM_VALUE && event->size >= sizeof(clap_event_param_value_t)) {
        const auto* v = reinterpret_cast<const clap_event_param_value_t*>(event);
        item.paramId = v->param_id;
        item.value = v->value;
    }
    out->items.push_back(item);
    return true;
}

int64_t CLAP_ABI streamWrite(const clap_ostream_t* stream, const void* buffer, uint64_t size) {
    auto* out = static_cast<OutputStream*>(stream->ctx);
    // A step below the requested size takes only part of the buffer, which forces the plug-in to
    // loop over its writes as CLAP requires. Zero takes all of it.
    uint64_t n = out->step ? std::min(size, out->step) : size;
    // Simulates a stream that fills up. With refuseAfter 10 and 8 bytes held, a write of 5 takes
    // 2, and the next one finds no room and returns 0.
    if (out->refuseAfter >= 0) {
        const uint64_t room =
            out->bytes.size() >= uint64_t(out->refuseAfter) ? 0 : out->refuseAfter - out->bytes.size();
        n = std::min(n, room);
        if (n == 0) return 0;
    }
    out->bytes.append(static_cast<const char*>(buffer), static_cast<size_t>(n));
    return static_cast<int64_t>(n);
}

int64_t CLAP_ABI streamRead(const clap_istream_t* stream, void* buffer, uint64_t size) {
    auto* in = static_cast<InputStream*>(stream->ctx);
    // Comes before the size arithmetic, so once the failure point is reached each further read
    // returns the chosen failure code.
    if (in->failAt >= 0 && in->position >= uint64_t(in->failAt)) return in->failure;
    // At the end of the bytes this is 0, which a CLAP stream reader takes as the end of the data.
    uint64_t n = std::min<uint64_t>(size, in->bytes.size() - in->position);
    if (in->step) n = std::min(n, in->step);
    // Delivers the bytes before the failure point first. With failAt 10 and position 6, a read of
    // 8 gets 4 bytes, and the next read fails.
    if (in->failAt >= 0) n = std::min<uint64_t>(n, uint64_t(in->failAt) - in->position);
    std::memcpy(buffer, in->bytes.data() + in->position, static_cast<size_t>(n));
    in->position += n;
    return static_cast<int64_t>(n);
}

} // namespace

RecordingHost::RecordingHost(const HostOptions& o) : options(o) {
    host.clap_version = CLAP_VERSION;
    // The plug-in holds on to this address through the host table, so the object must not move or
    // be copied while a plug-in uses it.
    host.host_data = this;
    host.name = "Marrowick command-line host";
    host.vendor = "Marrowick";
    host.url = "";
    host.version = "1.0";
    host.get_extension = hostGetExtension;
    host.request_restart = requestRestart;
    host.request_process = requestProcess;
    host.request_callback = requestCallback;
    // Room for 65536 calls is taken up front, so that record() does not allocate while audio is
    // being processed.
    log.reserve(1 << 16);
}

// Clearing the log keeps its capacity, on which record() relies. Callback requests, rescan flags
// and the configured answers are not reset here.
void RecordingHost::clear() {
    counts.fill(0);
    log.clear();
    presetReports.clear();
    resizeRequests.clear();
    popups.clear();
}

void RecordingHost::record(Call call) {
    ++counts[static_cast<size_t>(call)];
    // A full log stops growing instead of reallocating. From then on the counts are still exact,
    // while the log holds just the earliest calls.
    if (log.size() < log.capacity()) log.push_back(call);
}

InputEvents::InputEvents() {
    // The table points back to this object, so the list must stay at its address as long as the
    // plug-in may read it.
    table.ctx = this;
    table.size = inputSize;
    table.get = inputGet;
}

// Copies header.size bytes starting at the header, so the argument must be the header at the front
// of a complete event, not a loose copy of one. Events stay in the order they are added, and CLAP
// wants them sorted by time.
void InputEvents::add(const clap_event_header_t& event) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&event);
    events.emplace_back(bytes, bytes + event.size);
}

void InputEvents::paramValue(uint32_t time, clap_id id, double value) {
    clap_event_param_value_t e{};
    e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    // In CLAP, -1 matches anything, so the value applies to the whole parameter rather than to one
    // note, port, channel or key.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    add(e.header);
}

// The type picks the kind of note event, such as on or off, since they share one struct. The note
// always goes to port 0 and carries no note id.
void InputEvents::note(uint16_t type, uint32_t time, int16_t channel, int16_t key, double velocity) {
    clap_event_note_t e{};
    e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
    e.note_id = -1;
    e.port_index = 0;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    add(e.header);
}

void InputEvents::midi(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2) {
    clap_event_midi_t e{};
    e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    e.data[0] = status;
    e.data[1] = data1;
    e.data[2] = data2;
    add(e.header);
}

OutputEvents::OutputEvents(size_t capacity) : limit(capacity) {
    // Reserving the full limit means pushes do not allocate, since the one past the limit is
    // refused. With capacity 0 the list grows as needed.
    if (capacity) items.reserve(capacity);
    table.ctx = this;
    table.try_push = outputTryPush;
}

OutputStream::OutputStream(uint64_t s) : step(s) {
    table.ctx = this;
    table.write = streamWrite;
}

InputStream::InputStream(std::string b, uint64_t s) : bytes(std::move(b)), step(s) {
    table.ctx = this;
    table.read = streamRead;
}

// Gives back a library whose entry has been initialised, or null with the reason in error. On the
// failures after the module is open, the unique_ptr's destructor closes it again.
std::unique_ptr<PluginLibrary> PluginLibrary::load(const std::string& path, std::string& error) {
    void* module = openModule(path, error);
    if (!module) return nullptr;
    auto library = std::make_unique<PluginLibrary>();
    library->module = module;
    library->entry = static_cast<const clap_plugin_entry_t*>(moduleSymbol(module, "clap_entry"));
    if (!library->entry) {
        error = "the library has no clap_entry";
        return nullptr;
    }
    if (!library->entry->init || !library->entry->init(path.c_str())) {
        error = "clap_entry.init failed";
        return nullptr;
    }
    // Set only after init has succeeded, so that the destructor pairs deinit with a successful
    // init.
    library->initialised = true;
    return library;
}

PluginLibrary::~PluginLibrary() {
    // deinit is code inside the module, so it has to run before the module is closed.
    if (initialised && entry && entry->deinit) entry->deinit();
    closeModule(module);
}

// Creates the factory's first plug-in, index 0, whatever else the library holds. On failure the
// returned object has a null plugin, which the caller must test. The plug-in keeps the host
// pointer, so the host must live longer.
Plugin Plugin::create(const clap_plugin_entry_t& entry, const RecordingHost& host) {
    Plugin p;
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!factory || factory->get_plugin_count(factory) < 1) return p;
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    if (!d) return p;
    p.plugin = factory->create_plugin(factory, host.clapHost(), d->id);
    if (!p.plugin) return p;
    if (!p.plugin->init(p.plugin)) {
        // CLAP requires destroy even after a failed init; clearing the pointer then marks the
        // result as unusable.
        p.plugin->destroy(p.plugin);
        p.plugin = nullptr;
        return p;
    }
    // Extensions are asked for only after init, as CLAP demands. Those the plug-in lacks stay
    // null, so users of these pointers test them first.
    const auto ext = [&](const char* id) { return p.plugin->get_extension(p.plugin, id); };
    p.params = static_cast<const clap_plugin_params_t*>(ext(CLAP_EXT_PARAMS));
    p.state = static_cast<const clap_plugin_state_t*>(ext(CLAP_EXT_STATE));
    p.latency = static_cast<const clap_plugin_latency_t*>(ext(CLAP_EXT_LATENCY));
    p.tail = static_cast<const clap_plugin_tail_t*>(ext(CLAP_EXT_TAIL));
    p.audioPorts = static_cast<const clap_plugin_audio_ports_t*>(ext(CLAP_EXT_AUDIO_PORTS));
    p.portsConfig = static_cast<const clap_plugin_audio_ports_config_t*>(ext(CLAP_EXT_AUDIO_PORTS_CONFIG));
    p.notePorts = static_cast<const clap_plugin_note_ports_t*>(ext(CLAP_EXT_NOTE_PORTS));
    p.trackInfo = static_cast<const clap_plugin_track_info_t*>(ext(CLAP_EXT_TRACK_INFO));
    p.projectLocation = static_cast<const clap_plugin_project_location_t*>(ext(CLAP_EXT_PROJECT_LOCATION));
    p.presetLoad = static_cast<const clap_plugin_preset_load_t*>(ext(CLAP_EXT_PRESET_LOAD));
    return p;
}

void Plugin::destroy() {
    if (plugin) plugin->destroy(plugin);
    // Clearing the pointer makes a second call do nothing.
    plugin = nullptr;
}

// The match is exact, including case, and the first parameter with the name wins. CLAP_INVALID_ID
// stands for both an unknown name and a plug-in without parameters.
clap_id Plugin::parameterId(const std::string& name) const {
    if (!params) return CLAP_INVALID_ID;
    const uint32_t n = params->count(plugin);
    for (uint32_t i = 0; i < n; ++i) {
        clap_param_info_t info{};
        if (params->get_info(plugin, i, &info) && name == info.name) return info.id;
    }
    return CLAP_INVALID_ID;
}

// Without the params extension the result is 0, which looks the same as a real value of 0.
double Plugin::value(clap_id id) const {
    double v = 0.0;
    if (params) params->get_value(plugin, id, &v);
    return v;
}

bool Plugin::saveState(std::string& out) const {
    OutputStream stream;
    if (!state || !state->save(plugin, stream.stream())) return false;
    // Copied only after a successful save, so a refused one leaves the caller's string as it was.
    out = stream.bytes;
    return true;
}

bool Plugin::loadState(const std::string& bytes) const {
    InputStream stream(bytes);
    return state && state->load(plugin, stream.stream());
}

// Takes one channel count for each input port, so {2, 1} is a stereo main input with a mono side
// chain. The frame count is the largest block that process() may be given.
AudioBlock::AudioBlock(const std::vector<uint32_t>& inputChannels, uint32_t outputChannels, uint32_t frames) {
    inputData.resize(inputChannels.size());
    inputPointers.resize(inputChannels.size());
    inputs.resize(inputChannels.size());
    for (size_t j = 0; j < inputChannels.size(); ++j) {
        inputData[j].assign(inputChannels[j], std::vector<float>(frames, 0.0f));
        // The plug-in gets these raw addresses, so the sample vectors must not be resized after
        // this point.
        for (auto& c : inputData[j]) inputPointers[j].push_back(c.data());
        // Only the 32-bit pointers are set; null marks the 64-bit ones as unused.
        inputs[j] = clap_audio_buffer_t{inputPointers[j].data(), nullptr, inputChannels[j], 0, 0};
    }
    outputData.assign(outputChannels, std::vector<float>(frames, 0.0f));
    for (auto& c : outputData) outputPointers.push_back(c.data());
    output = clap_audio_buffer_t{outputPointers.data(), nullptr, outputChannels, 0, 0};
}

// Describes one block. The result points into this object and the event lists, so it is good only
// while they live.
clap_process_t AudioBlock::process(uint32_t frames, const InputEvents* in, const OutputEvents* out) {
    clap_process_t p{};
    p.steady_time = steadyTime;
    p.frames_count = frames;
    // A null transport means the host is free-running, with no tempo or song position.
    p.transport = nullptr;
    p.audio_inputs = inputs.data();
    p.audio_outputs = &output;
    p.audio_inputs_count = static_cast<uint32_t>(inputs.size());
    p.audio_outputs_count = 1;
    p.in_events = in ? in->list() : nullptr;
    p.out_events = out ? out->list() : nullptr;
    // Moves the clock on with each call, so call this once for each processed block: blocks of 512
    // start at 0, 512, 1024.
    steadyTime += frames;
    return p;
}

// ---- WAV

namespace {
void put16(std::string& s, uint16_t v) { s.append({char(v & 0xFF), char(v >> 8)}); }
// Written byte by byte, lowest first, so the file is little-endian on any machine: 0x01020304
// becomes 04 03 02 01.
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}
uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    // The cast to uint8_t keeps bytes from 0x80 up from being sign-extended over the others. The
    // caller must make sure that four bytes are there.
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(s[at + size_t(i)]);
    return v;
}
uint16_t get16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8)); }
} // namespace

bool writeWav(const std::string& path, const Audio& audio) {
    const uint32_t channels = static_cast<uint32_t>(audio.channels.size());
    const uint32_t frames = static_cast<uint32_t>(audio.frames());
    // Four bytes a sample: 48000 stereo frames take 384000 bytes.
    const uint32_t dataBytes = frames * channels * 4;
    std::string s = "RIFF";
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36.
    put32(s, 36 + dataBytes);
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 3); // IEEE float
    put16(s, static_cast<uint16_t>(channels));
    put32(s, static_cast<uint32_t>(audio.sampleRate));
    put32(s, static_cast<uint32_t>(audio.sampleRate) * channels * 4);
    put16(s, static_cast<uint16_t>(channels * 4));
    put16(s, 32);
    s += "data";
    put32(s, dataBytes);
    // Samples are interleaved by frame, so the channels must all be as long as audio.frames().
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c) {
            uint32_t bits;
            // Copies the float's bit pattern, so samples beyond full scale are kept without
            // clipping.
            std::memcpy(&bits, &audio.channels[c][f], 4);
            put32(s, bits);
        }
    std::ofstream file(path, std::ios::binary);
    file.write(s.data(), static_cast<std::streamsize>(s.size()));
    // A file that did not open ends up false here too, as writing to it fails.
    return static_cast<bool>(file);
}

namespace {
// The length covers the data alone while the checksum covers type and data, hence the joined body.
// PNG numbers are big-endian, unlike those of WAV.
void pngChunk(std::string& out, const char* type, const std::string& data) {
    std::string body(type, 4);
    body += data;
    const uint32_t n = uint32_t(data.size());
    out.append({char(n >> 24), char(n >> 16), char(n >> 8), char(n)});
    out += body;
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    out.append({char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)});
}
} // namespace

bool writePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
    // The buffer must match the size exactly, or the row copies below would read past its end. An
    // empty picture is refused, since PNG does not allow one.
    if (width == 0 || height == 0 || rgb.size() != size_t(width) * height * 3) return false;
    // Rows with filter byte 0, deflated in one piece.
    std::string raw;
    // Each row is its pixels plus the filter byte: 2 by 2 pixels make 14 bytes.
    raw.reserve((size_t(width) * 3 + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(rgb.data()) + size_t(y) * width * 3, size_t(width) * 3);
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    // packedSize goes in as the worst-case room and comes back as the size used, to which the
    // buffer is then cut.
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), 6) != Z_OK)
        return false;
    packed.resize(packedSize);
    std::string header;
    // Highest byte first: a width of 640 becomes 00 00 02 80.
    header.append({char(width >> 24), char(width >> 16), char(width >> 8), char(width)});
    header.append({char(height >> 24), char(height >> 16), char(height >> 8), char(height)});
    header.append({8, 2, 0, 0, 0}); // 8-bit RGB, deflate, no filter choice, no interlace
    std::string file("\x89PNG\r\n\x1a\n", 8);
    pngChunk(file, "IHDR", header);
    pngChunk(file, "IDAT", packed);
    pngChunk(file, "IEND", std::string());
    std::ofstream out(path, std::ios::binary);
    return bool(out.write(file.data(), std::streamsize(file.size())));
}

// Walks the chunks until the first data chunk and converts it to floats, skipping chunks it does
// not know. The format chunk must come before the data, since the samples cannot be decoded
// without it.
bool readWav(const std::string& path, Audio& audio, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that could not be opened reads as empty and is reported here as well.
    if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0) {
        error = "not a WAV file";
        return false;
    }
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    size_t at = 12;
    while (at + 8 <= s.size()) {
        const std::string id = s.substr(at, 4);
        const uint32_t size = get32(s, at + 4);
        const size_t body = at + 8;
        // Stops at a chunk that claims more bytes than are left. Subtracting from the file size,
        // rather than adding to the chunk size, cannot overflow because body is within the file.
        if (size > s.size() - body) break;
        if (id == "fmt " && size >= 16) {
            format = get16(s, body);
            channels = get16(s, body + 2);
            rate = get32(s, body + 4);
            bits = get16(s, body + 14);
            // 0xFFFE is the extensible format, whose real format code is in the first two bytes of
            // the subformat field.
            if (format == 0xFFFE && size >= 26) format = get16(s, body + 24);
        } else if (id == "data") {
            const bool pcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
            const bool flt = format == 3 && bits == 32;
            // The channel count is still zero if no usable format chunk came first, so that case
            // ends here too, before the division below.
            if (!channels || !(pcm || flt)) {
                error = "unsupported WAV sample format";
                return false;
            }
            const size_t width = bits / 8;
            // Rounds down, which drops an incomplete last frame: 10 bytes of 16-bit stereo give 2
            // frames.
            const size_t frames = size / (width * channels);
            audio.sampleRate = rate;
            audio.channels.assign(channels, std::vector<float>(frames));
            for (size_t f = 0; f < frames; ++f)
                for (size_t c = 0; c < channels; ++c) {
                    const size_t p = body + (f * channels + c) * width;
                    float v;
                    if (flt) {
                        const uint32_t raw = get32(s, p);
                        std::memcpy(&v, &raw, 4);
                    } else {
                        int32_t raw = 0;
                        // Puts the sample at the top of 32 bits, so its sign bit lands in the
                        // right place and one divisor serves all widths. The 16-bit value 0x4000
                        // becomes 0x40000000, which is 0.5.
                        for (size_t b = 0; b < width; ++b) raw |= int32_t(uint8_t(s[p + b])) << (8 * b + 32 - bits);
                        v = static_cast<float>(raw / 2147483648.0);
                    }
                    audio.channels[c][f] = v;
                }
            return true;
        }
        // Chunks are padded to an even length that their size does not count: a size of 5 moves on
        // by 6.
        at = body + size + (size & 1);
    }
    error = "WAV file without data";
    return false;
}

// Takes the highest absolute sample of any channel, from "from" up to but not including "to", cut
// to each channel's length.
double peakDb(const Audio& audio, size_t from, size_t to) {
    double peak = 0.0;
    for (const auto& c : audio.channels)
        for (size_t i = from; i < to && i < c.size(); ++i) peak = std::max(peak, std::fabs(double(c[i])));
    // A peak of 0.5 gives about -6.02 dB. Silence and an empty range both give minus infinity.
    return peak > 0.0 ? 20.0 * std::log10(peak) : -INFINITY;
}

double rmsDb(const Audio& audio, size_t from, size_t to) {
    double sum = 0.0;
    size_t n = 0;
    // Pools the samples of all channels into one mean, rather than averaging a level for each
    // channel.
    for (const auto& c : audio.channels)
        for (size_t i = from; i < to && i < c.size(); ++i, ++n) sum += double(c[i]) * double(c[i]);
    // The factor is 10 because the mean square is already a power: a full-scale sine has 0.5,
    // about -3.01 dB. A sum above zero also means n is not zero.
    return sum > 0.0 ? 10.0 * std::log10(sum / double(n)) : -INFINITY;
}

// ---- one run

namespace {

// The plug-in's editor in a host window for the length of a run: opened
// before the audio so that its meters and analyzers follow the signal, the
// window's messages run between blocks, and the picture is taken at the end.
struct EditorSession {
    // Lets run() return early at any point without leaving the editor open.
    ~EditorSession() { close(); }
    // A failure after the editor's creation leaves gui and window set, and close() then takes them
    // down.
    bool open(const Plugin& p, RecordingHost& h, double scale, std::string& error) {
        plugin = p.plugin;
        host = &h;
        gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
        if (!gui) {
            error = "the plug-in offers no editor (\"clap.gui\")";
            return false;
        }
        if (!gui->is_api_supported(plugin, CLAP_WINDOW_API_WIN32, false) ||
            !gui->create(plugin, CLAP_WINDOW_API_WIN32, false)) {
            error = "the plug-in's editor cannot be created";
            // Nothing was created, so close() must not call destroy on it.
            gui = nullptr;
            return false;
        }
        // The scale comes before the size is asked for, as the size may depend on it.
        gui->set_scale(plugin, scale);
        if (!gui->get_size(plugin, &width, &height) || width == 0 || height == 0) {
            error = "the editor has no size";
            return false;
        }
        window = createHostWindow(width, height, error);
        if (!window) return false;
        clap_window_t parent{};
        parent.api = CLAP_WINDOW_API_WIN32;
        parent.win32 = window;
        if (!gui->set_parent(plugin, &parent) || !gui->show(plugin)) {
            error = "the editor did not open in the host window";
            return false;
        }
        // Gives the new window time for its first messages, and follows any resize the editor asks
        // for on opening.
        pump(50);
        lastPump = std::chrono::steady_clock::now();
        return true;
    }
    // Between audio blocks: the window's messages every 15 ms.
    void pumpIfDue() {
        // Without an editor there is no window, so run() can call this after each block
        // regardless.
        if (!window) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPump < std::chrono::milliseconds(15)) return;
        pump(0);
        lastPump = now;
    }
    // The messages, then the size the editor asked for, as a host window
    // follows its editor.
    void pump(uint32_t milliseconds) {
        pumpMessages(milliseconds);
        if (!host || host->resizeRequests.empty()) return;
        // Only the latest request counts: after 400 by 300 and 500 by 400, the window goes
        // straight to the second. The list is then emptied so that it is not applied again.
        std::tie(width, height) = host->resizeRequests.back();
        host->resizeRequests.clear();
        resizeHostWindow(window, width, height);
    }
    bool capture(const std::string& path, std::string& error) {
        std::vector<uint8_t> rgb;
        // Takes the size last set by open() or pump(), so pending resizes should be pumped first.
        if (!captureHostWindow(window, width, height, rgb, error)) return false;
        if (!writePng(path, width, height, rgb)) {
            error = path + ": cannot write the picture";
            return false;
        }
        return true;
    }
    void close() {
        // The editor goes before the host window it is a child of. The pointers are cleared
        // because run() closes the session itself and the destructor comes here again.
        if (gui) gui->destroy(plugin);
        gui = nullptr;
        destroyHostWindow(window);
        window = nullptr;
    }

    const clap_plugin_t* plugin = nullptr;
    RecordingHost* host = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    void* window = nullptr;
    uint32_t width = 0, height = 0;
    std::chrono::steady_clock::time_point lastPump;
};

} // namespace

// Carries out one complete run. A failing step fills r.error and returns at once, leaving the
// clean-up to the destructors of the locals.
RunResult run(const RunOptions& o) {
    RunResult r;
    std::string error;
    // The first local to own something and so the last to go: the plug-in's code stays loaded
    // until the editor, the instance and the host are done.
    auto library = PluginLibrary::load(o.pluginPath, error);
    if (!library) {
        r.error = error;
        return r;
    }
    Audio input;
    if (!o.inputWav.empty()) {
        if (!readWav(o.inputWav, input, error)) {
            r.error = o.inputWav + ": " + error;
            return r;
        }
    } else {
        input.sampleRate = o.sampleRate;
        // Without an input file a sine is made: 2 seconds at 48000 Hz are 96000 frames.
        const size_t frames = static_cast<size_t>(o.seconds * o.sampleRate);
        // Decibels to a peak factor: -20 dB gives 0.1.
        const double amplitude = std::pow(10.0, o.sineLevelDb / 20.0);
        input.channels.assign(2, std::vector<float>(frames));
        for (size_t i = 0; i < frames; ++i) {
            const float v = static_cast<float>(amplitude * std::sin(2.0 * M_PI * o.sineHz * double(i) / o.sampleRate));
            input.channels[0][i] = v;
            input.channels[1][i] = v;
        }
    }
    RecordingHost host(o.host);
    Plugin plugin = Plugin::create(*library->entry, host);
    if (!plugin.plugin) {
        r.error = "the plug-in could not be created";
        return r;
    }
    // Destroys the instance on every return below. It is declared after the host, so the plug-in
    // is gone before the host it points to.
    struct Guard {
        Plugin& p;
        ~Guard() { p.destroy(); }
    } guard{plugin};

    if (!o.loadState.empty()) {
        std::ifstream file(o.loadState, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // An empty file that did open is passed on, and the plug-in decides whether it is a valid
        // state.
        if (!file.good() && bytes.empty()) {
            r.error = o.loadState + ": cannot read the file";
            return r;
        }
        if (!plugin.loadState(bytes)) {
            r.error = o.loadState + ": the plug-in refused the state";
            return r;
        }
    }
    // State first, then the preset, then single parameters, so the more specific setting has the
    // last word.
    if (!o.preset.empty()) {
        if (!plugin.presetLoad || !plugin.presetLoad->from_location(plugin.plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                                                    o.preset.c_str(), nullptr)) {
            r.error = o.preset + ": the preset did not load";
            return r;
        }
    }
    // Parameter changes go in through the params flush, as a host does while
    // it is not processing.
    InputEvents settings;
    const auto resolve = [&](const std::string& key) -> clap_id {
        // A key of digits alone is taken as the id itself: "12" is id 12 even if some parameter is
        // named "12". Other keys are looked up by name.
        if (!key.empty() && key.find_first_not_of("0123456789") == std::string::npos)
            return static_cast<clap_id>(std::stoul(key));
        return plugin.parameterId(key);
    };
    for (const auto& [key, value] : o.values) {
        const clap_id id = resolve(key);
        if (id == CLAP_INVALID_ID) {
            r.error = "unknown parameter: " + key;
            return r;
        }
        // Collected first and sent in one flush, so an unknown key ends the run before the plug-in
        // has received any of them.
        settings.paramValue(0, id, value);
    }
    for (const auto& [key, text] : o.texts) {
        const clap_id id = resolve(key);
        double value = 0.0;
        if (id == CLAP_INVALID_ID || !plugin.params) {
            r.error = "unknown parameter: " + key;
            return r;
        }
        // The plug-in turns the text into a value by its own rules. These events follow the plain
        // values in the list, so for a parameter given both ways the text comes last.
        if (!plugin.params->text_to_value(plugin.plugin, id, text.c_str(), &value)) {
            r.error = "the plug-in cannot read \"" + text + "\" for " + key;
            return r;
        }
        settings.paramValue(0, id, value);
    }
    OutputEvents ignored;
    if (plugin.params) plugin.params->flush(plugin.plugin, settings.list(), ignored.list());
    EditorSession editor;
    // Opened after the settings, so that the editor starts out with them.
    if (!o.editorPng.empty() && !editor.open(plugin, host, o.editorScale, r.error)) return r;

    // At least one frame, as the loop below would not advance with a block of zero.
    const uint32_t block = std::max<uint32_t>(1, o.blockSize);
    // The smallest block is announced as 1, because the last one may be shorter than the rest.
    if (!plugin.plugin->activate(plugin.plugin, input.sampleRate, 1, block)) {
        r.error = "activate failed";
        return r;
    }
    plugin.plugin->start_processing(plugin.plugin);
    // Stereo both ways is assumed for a plug-in without the audio ports extension.
    uint32_t inChannels = 2, outChannels = 2;
    std::vector<uint32_t> ports;
    if (plugin.audioPorts) {
        const uint32_t n = plugin.audioPorts->count(plugin.plugin, true);
        for (uint32_t i = 0; i < n; ++i) {
            clap_audio_port_info_t info{};
            // A port that gives no information is left out; the first one listed becomes the main
            // input.
            if (plugin.audioPorts->get(plugin.plugin, i, true, &info)) ports.push_back(info.channel_count);
        }
        clap_audio_port_info_t out{};
        if (plugin.audioPorts->get(plugin.plugin, 0, false, &out)) outChannels = out.channel_count;
        if (!ports.empty()) inChannels = ports[0];
    }
    // The main input carries the signal; a side-chain port stays silent.
    AudioBlock io(ports.empty() ? std::vector<uint32_t>{inChannels} : ports, outChannels, block);
    const size_t frames = input.frames();
    r.output.sampleRate = input.sampleRate;
    r.output.channels.assign(outChannels, std::vector<float>(frames));
    InputEvents none;
    OutputEvents out;
    for (size_t at = 0; at < frames; at += block) {
        // The last block takes what is left: 1000 frames in blocks of 512 run as 512 and 488.
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, frames - at));
        // If the port has more channels than the signal, the last channel is repeated, so a mono
        // file feeds both sides of a stereo input.
        for (uint32_t c = 0; c < inChannels; ++c)
            std::copy_n(input.channels[std::min<size_t>(c, input.channels.size() - 1)].begin() + long(at), n,
                        io.inputData[0][c].begin());
        const clap_process_t p = io.process(n, &none, &out);
        if (plugin.plugin->process(plugin.plugin, &p) == CLAP_PROCESS_ERROR) {
            r.error = "process failed";
            return r;
        }
        // This thread does both audio and main-thread work, so the callback asked for is made
        // between two blocks.
        if (host.takeCallbackRequest()) plugin.plugin->on_main_thread(plugin.plugin);
        for (uint32_t c = 0; c < outChannels; ++c)
            std::copy_n(io.outputData[c].begin(), n, r.output.channels[c].begin() + long(at));
        editor.pumpIfDue();
    }
    if (editor.window) {
        // A few more frames with the end of the signal running at its own
        // pace, so that the meters and analyzers are live in the picture.
        const auto start = std::chrono::steady_clock::now();
        // At most the last second is replayed, or the whole signal if it is shorter.
        const size_t tail = std::min(frames, static_cast<size_t>(input.sampleRate));
        size_t at = frames - tail;
        double done = 0.0;
        for (auto now = start; now - start < std::chrono::milliseconds(700); now = std::chrono::steady_clock::now()) {
            // The frames that should have been played by now: 0.1 s in, at 48000 Hz, that is 4800.
            // The inner loop catches up to it, which holds the replay at real speed.
            const double due = std::chrono::duration<double>(now - start).count() * input.sampleRate;
            for (; tail && done < due; done += block) {
                const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, frames - at));
                for (uint32_t c = 0; c < inChannels; ++c)
                    std::copy_n(input.channels[std::min<size_t>(c, input.channels.size() - 1)].begin() + long(at), n,
                                io.inputData[0][c].begin());
                const clap_process_t p = io.process(n, &none, &out);
                // The output of the replay is not copied to r.output, so the picture does not
                // change the measured audio.
                plugin.plugin->process(plugin.plugin, &p);
                // At the end of the signal it jumps back to the start of the replayed part and
                // loops until the time is up.
                at = at + n >= frames ? frames - tail : at + n;
            }
            editor.pump(10);
        }
        // Taken while the plug-in is still active, so that the meters have not fallen back.
        if (!editor.capture(o.editorPng, r.error)) return r;
        r.editorWidth = editor.width;
        r.editorHeight = editor.height;
        editor.close();
    }
    // CLAP wants processing stopped before the plug-in is deactivated.
    plugin.plugin->stop_processing(plugin.plugin);
    plugin.plugin->deactivate(plugin.plugin);
    r.latency = plugin.latency ? plugin.latency->get(plugin.plugin) : 0;
    r.tail = plugin.tail ? plugin.tail->get(plugin.plugin) : 0;

    // Leaves out the first 0.1 s, 4800 frames at 48000 Hz, so that the start of the signal does
    // not colour the levels.
    const size_t settle = static_cast<size_t>(0.1 * input.sampleRate);
    // Input and output are measured over the same stretch of signal, so the part whose output
    // comes too late is left out. With 96000 frames and a latency of 480 that is 4800 to 95520; a
    // latency as long as the signal leaves nothing, and the levels become minus infinity.
    const size_t end = frames > r.latency ? frames - r.latency : 0;
    r.inputPeakDb = peakDb(input, settle, end);
    r.inputRmsDb = rmsDb(input, settle, end);
    Audio shifted;
    // Drops the delayed start from each channel to line the output up with the input. The limit to
    // frames keeps the start within the channel.
    for (const auto& c : r.output.channels)
        shifted.channels.push_back(std::vector<float>(c.begin() + long(std::min(frames, size_t(r.latency))), c.end()));
    r.outputPeakDb = peakDb(shifted, settle, end);
    r.outputRmsDb = rmsDb(shifted, settle, end);

    if (!o.saveState.empty()) {
        std::string bytes;
        std::ofstream file(o.saveState, std::ios::binary);
        if (!plugin.saveState(bytes) || !file.write(bytes.data(), std::streamsize(bytes.size()))) {
            r.error = o.saveState + ": the state was not saved";
            return r;
        }
    }
    // Writes the output as the plug-in gave it, with the latency still at the front; the shifted
    // copy is for the measurements alone.
    if (!o.outputWav.empty() && !writeWav(o.outputWav, r.output)) {
        r.error = o.outputWav + ": cannot write the file";
        return r;
    }
    // Set only here, after each requested step has succeeded.
    r.ok = true;
    return r;
}

} // namespace claphost
