// One CLAP plug-in instance: the CLAP form of the framework's unified
// adapter. It owns the plug-in object and the processor, carries the
// `clap_plugin` table and the extension tables the host calls, keeps the
// host's extension tables, and turns the framework's adapter calls into CLAP
// events and host requests.
//
// Threading model
// - Main thread (the thread that created the instance, or whatever the host's
//   "clap.thread-check" says): init, destroy, activate, deactivate,
//   on_main_thread, params flush while inactive, and the extensions (params
//   info, values and texts, state, latency, ports and configurations, track
//   info, project location, preset load). Only this thread changes the
//   plug-in object.
// - Audio thread: start_processing, stop_processing, reset, process, params
//   flush while active, gain-adjustment metering. It takes no lock and
//   allocates nothing: fixed pointer arrays, silence and scratch buffers
//   sized in activate, and the lock-free hand-overs below. It writes only
//   what the audio side owns: the processor's parameters (whose changes
//   reach the processor through its own lock-free queue).
// - Host value -> plug-in object (audio to main): `hostValues` keeps the
//   latest host value per parameter; the audio thread stores it and asks for
//   `request_callback`, and the main thread takes every pending value in
//   on_main_thread or at its next entry point that reads or replaces the
//   values (get_value, flush, state save and load, activate, deactivate,
//   configuration select). Hosts without `request_callback` still get the
//   values there; coalescing per parameter means nothing fills and the last
//   value of every parameter arrives.
// - Plug-in object -> host (any thread to audio): any thread that edits a
//   parameter pushes value and gesture events onto `events`; process or
//   flush hands them to the host in push order. Pushes beyond the pool's
//   65,536 nodes are dropped.
// - `lock` (the unified adapter's) guards value pushes to the processor
//   against the processor exchange of a configuration switch; main side only.
// - Every entry point checks its thread (reported through base/thread_check)
//   and the instance's state; calls in the wrong state are refused. Every
//   host extension pointer may be null (scanners offer none).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adapters/clap/clap_abi.h"
#include "base/latest_values.h"
#include "base/lockfree_queue.h"
#include "base/thread_check.h"
#include "framework/unified_adapter.h"

// One outgoing event exactly as the host receives it: a parameter value (56
// bytes) or a gesture begin or end (the first 20 bytes, size 20).
using ClapEvent = clap_event_param_value_t;

class ClapPluginEditor;

// What the adapter builds per instance; the library's is the equalizer.
struct ClapProduct {
    std::unique_ptr<GenericPlugin> (*createPlugin)(int32_t layout);
    std::unique_ptr<GenericPluginProcessor> (*createProcessor)(GenericPlugin& plugin, int32_t layout);
};
const ClapProduct& tarnClapProduct();

class ClapPluginAdapter : public UnifiedPluginAdapter {
public:
    ClapPluginAdapter(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor,
                      const ClapProduct& product = tarnClapProduct());
    ~ClapPluginAdapter() override;

    static ClapPluginAdapter* from(const clap_plugin_t* plugin);
    const clap_plugin_t* clapPlugin() const { return &pluginTable; }

    // ---- GenericPlugin::Adapter (host side)
    void setParameterFromPlugin(int32_t index, float value) override;
    void endEdit(int32_t index) override;
    void latencyChanged() override;
    void parameterChanged(int32_t index) override;
    void stateChanged(int32_t kind) override;
    void beginEdit(int32_t index) override;
    void updateHostValue(int32_t index, float value) override;
    // Audio thread: a MIDI-learned controller moved a processor parameter.
    void processorParameterChanged(int32_t index) override;

    // ---- clap_plugin
    bool init();
    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void resetProcessing();
    clap_process_status process(const clap_process_t* process);
    const void* getExtension(const char* id) const;

    void onMainThread();

    // ---- thread rules: report a call made on the wrong thread
    void checkMainThread(const char* entryPoint) const;
    void checkAudioThread(const char* entryPoint) const;

    // ---- parameters and outgoing events
    // `audioSide`: called on the audio thread, so the plug-in object's values
    // are handed over instead of set.
    int32_t processInputEvents(const clap_input_events_t* in, uint32_t frames, bool audioSide);
    // Main thread: the host values the audio thread handed over reach the
    // plug-in object.
    void takeHostValues();
    void flushOutputEvents(const clap_output_events_t* out);
    void flush(const clap_input_events_t* in, const clap_output_events_t* out);
    bool parameterInfo(uint32_t index, clap_param_info_t* info);
    bool parameterValue(clap_id id, double* value);
    bool valueToText(clap_id id, double value, char* display, uint32_t size);
    bool textToValue(clap_id id, const char* display, double* value);

    // ---- state, latency, tail, host information
    bool saveState(const clap_ostream_t* stream);
    bool loadState(const clap_istream_t* stream);
    uint32_t latency() const;
    uint32_t tail() const;
    void trackInfoChanged();
    void setProjectLocation(const clap_project_location_element_t* path, uint32_t count);
    bool loadPresetFromLocation(uint32_t kind, const char* location, const char* loadKey);

    // ---- audio ports and configurations
    void buildAudioPorts();
    uint32_t audioPortCount(bool isInput) const;
    bool audioPortInfo(uint32_t index, bool isInput, clap_audio_port_info_t* info) const;
    uint32_t configurationCount() const;
    bool configuration(uint32_t index, clap_audio_ports_config_t* config) const;
    bool selectConfiguration(clap_id id);
    void selectChannelLayout(int32_t layout);

    const ClapProduct& product;
    const clap_host_t* host;
    int32_t position = 0;
    clap_plugin_t pluginTable{};
    int32_t trackContextSource = 0; // 0 none yet, 1 project location, 2 track info
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_state_t* hostState = nullptr;
    const clap_host_latency_t* hostLatency = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_track_info_t* hostTrackInfo = nullptr;
    const clap_host_context_menu_t* hostContextMenu = nullptr;
    const clap_host_preset_load_t* hostPresetLoad = nullptr;
    const clap_host_thread_check_t* hostThreadCheck = nullptr;
    // Between gui create and destroy; goes first when the instance goes.
    std::unique_ptr<ClapPluginEditor> editor;
    threadcheck::RecordedThread mainThread;
    std::vector<clap_audio_port_info_t> inputPorts;
    bool initialized = false;
    std::atomic<bool> active{false};
    std::atomic<bool> processing{false};
    std::atomic<bool> latencyChangedFlag{false};
    int32_t eventIndex = 0;
    int32_t inputChannelTotal = 0;
    int32_t outputChannels = 0;
    LockFreeQueue<ClapEvent> events{1024, 65536};
    std::unique_ptr<LatestValues> hostValues;
    std::atomic<bool> callbackRequested{false};
    int32_t tailLength = -1;
    GenericPlugin::TrackContext trackContext;
    // Silence for inputs the host left out and a sink for outputs it left
    // out, both as long as the host's largest block.
    std::vector<float> zeroBuffer;
    std::vector<float> scratchBuffer;
    uint32_t maxFrames = 0;

private:
    void pushEvent(uint16_t type, int32_t index, float value);
    void requestFlush();
    void handOverHostValues();
};

// Allocates an adapter for the host and returns its table; the host frees it
// with destroy.
const clap_plugin_t* createClapPlugin(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor);
