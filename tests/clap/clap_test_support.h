// Shared pieces of the CLAP tests: the entry initialised on the test program
// itself (the adapter is linked in), instances driven through the CLAP
// tables by the command-line host's helpers, and a processor that records
// the lengths it is asked to render.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "adapters/clap/clap_entry.h"
#include "adapters/clap/clap_plugin_adapter.h"
#include "clap_host.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_processor.h"

// The path of the running test program, which init takes as the library.
std::string clapTestProgramPath();

namespace claptest {

#if defined(MT_CLAP_LIBRARY_PATH)
// The plug-in library built beside this program; under Wine a Unix path is
// reached through drive Z.
inline std::string builtLibraryPath() {
    std::string path = MT_CLAP_LIBRARY_PATH;
#if defined(_WIN32)
    if (!path.empty() && path[0] == '/') {
        for (char& c : path)
            if (c == '/') c = '\\';
        path = "Z:" + path;
    }
#endif
    return path;
}
#endif

// Holds one init of the entry for a test's length.
struct EntryScope {
    EntryScope() { ok = clapEntryInit(clapTestProgramPath().c_str()); }
    ~EntryScope() {
        if (ok) clapEntryDeinit();
    }
    bool ok = false;
};

// TarnProcessor that records the frame count of every process call.
class RecordingProcessor : public TarnProcessor {
public:
    explicit RecordingProcessor(int32_t layout) : TarnProcessor(layout) { calls.reserve(1 << 16); }
    void process(const float* const* inputs, int32_t inputCount, float* const* outputs, int32_t channelCount,
                 int32_t sampleCount, int32_t* flags) override {
        if (calls.size() < calls.capacity()) calls.push_back(sampleCount);
        lastInputCount = inputCount;
        sideChainSum = 0.0;
        for (int32_t c = 2; c < inputCount && c < 4; ++c)
            for (int32_t k = 0; k < sampleCount; ++k) sideChainSum += std::fabs(inputs[c][k]);
        TarnProcessor::process(inputs, inputCount, outputs, channelCount, sampleCount, flags);
    }
    std::vector<int32_t> calls;
    int32_t lastInputCount = 0;
    double sideChainSum = 0.0;
};

inline const ClapProduct& recordingProduct() {
    static const ClapProduct product{
        [](int32_t layout) -> std::unique_ptr<GenericPlugin> { return std::make_unique<TarnPlugin>(layout); },
        [](GenericPlugin&, int32_t layout) -> std::unique_ptr<GenericPluginProcessor> {
            return std::make_unique<RecordingProcessor>(layout);
        }};
    return product;
}

// One instance with its host. The adapter is reachable for inspection.
struct Instance {
    explicit Instance(const claphost::HostOptions& options = {}, bool recording = false) : host(options) {
        const ClapDescriptors* d = clapDescriptors();
        if (recording) {
            auto* adapter = new ClapPluginAdapter(host.clapHost(), d ? &d->plugin : nullptr, recordingProduct());
            plugin.plugin = adapter->clapPlugin();
            adapter->init();
            const auto ext = [&](const char* id) { return plugin.plugin->get_extension(plugin.plugin, id); };
            plugin.params = static_cast<const clap_plugin_params_t*>(ext(CLAP_EXT_PARAMS));
            plugin.state = static_cast<const clap_plugin_state_t*>(ext(CLAP_EXT_STATE));
            plugin.latency = static_cast<const clap_plugin_latency_t*>(ext(CLAP_EXT_LATENCY));
            plugin.tail = static_cast<const clap_plugin_tail_t*>(ext(CLAP_EXT_TAIL));
            plugin.audioPorts = static_cast<const clap_plugin_audio_ports_t*>(ext(CLAP_EXT_AUDIO_PORTS));
            plugin.portsConfig = static_cast<const clap_plugin_audio_ports_config_t*>(ext(CLAP_EXT_AUDIO_PORTS_CONFIG));
        } else {
            plugin = claphost::Plugin::create(clapEntryTable(), host);
        }
    }
    ~Instance() { plugin.destroy(); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    ClapPluginAdapter& adapter() const { return *ClapPluginAdapter::from(plugin.plugin); }
    RecordingProcessor& recorder() const { return static_cast<RecordingProcessor&>(*adapter().processor); }
    const clap_plugin_t* p() const { return plugin.plugin; }
    bool activate(double rate = 48000.0, uint32_t maxFrames = 256) {
        return p()->activate(p(), rate, 1, maxFrames) && p()->start_processing(p());
    }
    void deactivate() {
        p()->stop_processing(p());
        p()->deactivate(p());
    }

    claphost::RecordingHost host;
    claphost::Plugin plugin;
};

// A stereo block with a side-chain port, the main input filled with a sine.
inline claphost::AudioBlock stereoBlock(uint32_t frames, double hz = 1000.0, double rate = 48000.0) {
    claphost::AudioBlock block({2, 2}, 2, frames);
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            block.inputData[0][size_t(c)][i] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * hz * i / rate));
    return block;
}

} // namespace claptest
