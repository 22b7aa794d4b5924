// A small CLAP host: loads a plug-in library through its clap_entry (or
// takes an entry table directly), offers each host extension optionally,
// records every host call, and supplies event lists and state streams.
// By default one thread is both its main and its audio thread (as in an
// offline render); a test may name another thread as the audio thread. The
// plug-in's audio-thread calls reach only counters, never an allocation.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adapters/clap/clap_abi.h"

namespace claphost {

// What the host offers; a scanner offers nothing.
struct HostOptions {
    bool params = true;
    bool state = true;
    bool latency = true;
    bool trackInfo = true;
    bool presetLoad = true;
    bool threadCheck = true;
    // "clap.gui" (resize requests) and "clap.context-menu/1" (popups).
    bool gui = true;
    bool contextMenu = true;
};

enum class Call : int32_t {
    RequestRestart,
    RequestProcess,
    LatencyChanged,
    ParamsRescan,
    ParamsClear,
    ParamsRequestFlush,
    StateMarkDirty,
    TrackInfoGet,
    PresetLoaded,
    PresetError,
    GuiRequestResize,
    ContextMenuPopup,
    Count
};

class RecordingHost {
public:
    explicit RecordingHost(const HostOptions& options = {});
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    const clap_host_t* clapHost() const { return &host; }
    int count(Call call) const { return counts[static_cast<size_t>(call)]; }
    void clear();
    void record(Call call);
    // The calling thread becomes the audio thread ("clap.thread-check").
    void setAudioThread() { audioThread.store(std::this_thread::get_id()); }
    // True once after the plug-in asked for on_main_thread.
    bool takeCallbackRequest() { return callbackPending.exchange(false); }

    HostOptions options;
    clap_host_t host{};
    std::array<int, static_cast<size_t>(Call::Count)> counts{};
    // Calls in order (reserved ahead, so recording from process allocates nothing).
    std::vector<Call> log;
    uint32_t lastRescanFlags = 0;
    // Locations and messages of preset-load reports.
    std::vector<std::string> presetReports;
    // What track-info get answers.
    bool trackInfoAnswer = true;
    clap_track_info_t trackInfo{};
    // Editor requests: what the host answers, and what it was asked.
    bool resizeAnswer = true;
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
    bool canPopupAnswer = true;
    struct Popup {
        uint32_t kind;
        clap_id id;
        int32_t screen, x, y;
    };
    std::vector<Popup> popups;
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<std::thread::id> audioThread{std::this_thread::get_id()};
    // request_callback is thread-safe: it only counts and flags.
    std::atomic<int> callbackRequests{0};
    std::atomic<bool> callbackPending{false};
};

// Host-owned input events: a copy of each event, in order.
class InputEvents {
public:
    InputEvents();
    void add(const clap_event_header_t& event);
    void paramValue(uint32_t time, clap_id id, double value);
    void note(uint16_t type, uint32_t time, int16_t channel, int16_t key, double velocity);
    void midi(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2);
    void clear() { events.clear(); }
    const clap_input_events_t* list() const { return &table; }

    std::vector<std::vector<uint8_t>> events;
    clap_input_events_t table{};
};

// Collects what the plug-in pushes; with `capacity` set, refuses beyond it
// (no allocation while the capacity lasts).
class OutputEvents {
public:
    explicit OutputEvents(size_t capacity = 0);
    const clap_output_events_t* list() const { return &table; }
    struct Item {
        uint16_t type;
        uint32_t size;
        clap_id paramId;
        double value;
    };
    std::vector<Item> items;
    size_t limit;
    clap_output_events_t table{};
};

// A host stream over memory that moves at most `step` bytes per call;
// reads fail (with `failure`) once `failAt` bytes have been read.
class OutputStream {
public:
    explicit OutputStream(uint64_t step = 0);
    const clap_ostream_t* stream() const { return &table; }
    std::string bytes;
    uint64_t step;
    int64_t refuseAfter = -1; // bytes after which write answers 0
    clap_ostream_t table{};
};

class InputStream {
public:
    InputStream(std::string bytes, uint64_t step = 0);
    const clap_istream_t* stream() const { return &table; }
    std::string bytes;
    uint64_t position = 0;
    uint64_t step;
    int64_t failAt = -1;
    int64_t failure = -1;
    clap_istream_t table{};
};

// A loaded plug-in library. Closing calls deinit (when init succeeded) and
// unloads.
class PluginLibrary {
public:
    // Null, with the reason in `error`, when the file does not load or has no
    // clap_entry.
    static std::unique_ptr<PluginLibrary> load(const std::string& path, std::string& error);
    ~PluginLibrary();
    const clap_plugin_entry_t* entry = nullptr;
    void* module = nullptr;
    bool initialised = false;
};

// Platform layer.
// A visible top-level host window whose client area is width x height
// pixels; null (with the reason) where there is no window system of ours.
void* createHostWindow(uint32_t width, uint32_t height, std::string& error);
void destroyHostWindow(void* window);
// Gives the window's client area a new size.
void resizeHostWindow(void* window, uint32_t width, uint32_t height);
// Runs the thread's messages for about `milliseconds`.
void pumpMessages(uint32_t milliseconds);
// What the window's client area shows, as rows of 8-bit RGB from the top.
bool captureHostWindow(void* window, uint32_t width, uint32_t height, std::vector<uint8_t>& rgb, std::string& error);
void* openModule(const std::string& path, std::string& error);
void* moduleSymbol(void* module, const char* name);
void closeModule(void* module);

// One plug-in instance with its extension tables.
struct Plugin {
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_tail_t* tail = nullptr;
    const clap_plugin_audio_ports_t* audioPorts = nullptr;
    const clap_plugin_audio_ports_config_t* portsConfig = nullptr;
    const clap_plugin_note_ports_t* notePorts = nullptr;
    const clap_plugin_track_info_t* trackInfo = nullptr;
    const clap_plugin_project_location_t* projectLocation = nullptr;
    const clap_plugin_preset_load_t* presetLoad = nullptr;

    // Creates (by the factory's first descriptor id) and initialises.
    static Plugin create(const clap_plugin_entry_t& entry, const RecordingHost& host);
    void destroy();
    // The parameter id whose name is `name`, or CLAP_INVALID_ID.
    clap_id parameterId(const std::string& name) const;
    double value(clap_id id) const;
    bool saveState(std::string& out) const;
    bool loadState(const std::string& bytes) const;
};

// Fixed audio buffers for one process call: ports of given channel counts.
class AudioBlock {
public:
    AudioBlock(const std::vector<uint32_t>& inputChannels, uint32_t outputChannels, uint32_t frames);
    clap_process_t process(uint32_t frames, const InputEvents* in, const OutputEvents* out);
    std::vector<std::vector<std::vector<float>>> inputData; // [port][channel][frame]
    std::vector<std::vector<float>> outputData;             // [channel][frame]
    std::vector<std::vector<float*>> inputPointers;
    std::vector<float*> outputPointers;
    std::vector<clap_audio_buffer_t> inputs;
    clap_audio_buffer_t output{};
    int64_t steadyTime = 0;
};

// ---- WAV files and level figures
struct Audio {
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;
    size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};
bool readWav(const std::string& path, Audio& audio, std::string& error);
bool writeWav(const std::string& path, const Audio& audio);
// An 8-bit RGB image (rows from the top) as a PNG file.
bool writePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);
// Peak and RMS in dB full scale over frames [from, to) of every channel.
double peakDb(const Audio& audio, size_t from, size_t to);
double rmsDb(const Audio& audio, size_t from, size_t to);

} // namespace claphost

namespace claphost {

// One run of the command-line host: load, set parameters, process a signal
// block by block, write the output.
struct RunOptions {
    std::string pluginPath;
    double sampleRate = 48000.0;
    uint32_t blockSize = 256;
    double sineHz = 1000.0;     // generated signal when no input file is given
    double sineLevelDb = -12.0; // its peak level
    double seconds = 2.0;
    std::string inputWav;
    std::string outputWav;
    std::string loadState;
    std::string saveState;
    std::string preset;
    // Parameter (id or name) and value: plain numbers, or texts parsed by
    // the plug-in's own text-to-value.
    std::vector<std::pair<std::string, double>> values;
    std::vector<std::pair<std::string, std::string>> texts;
    HostOptions host;
    // The editor in a host window, photographed after the audio.
    std::string editorPng;
    double editorScale = 1.0;
};

struct RunResult {
    bool ok = false;
    std::string error;
    uint32_t latency = 0;
    uint32_t tail = 0;
    double inputPeakDb = 0, inputRmsDb = 0, outputPeakDb = 0, outputRmsDb = 0;
    Audio output;
    // The editor's size in the picture.
    uint32_t editorWidth = 0, editorHeight = 0;
};

// Levels are measured after the first 100 ms (filter settling), the
// output's shifted by the reported latency.
RunResult run(const RunOptions& options);

} // namespace claphost
