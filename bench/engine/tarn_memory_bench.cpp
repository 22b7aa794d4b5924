// Resident memory and activation time of whole instances, driven through
// the CLAP library's tables like a host: the plug-in object, the adapter and
// the processor as a session builds them (24 bells at 40 Hz x 1.26^i, +6 dB,
// Q 1, stereo, 48 kHz, 256-frame blocks).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "adapters/clap/clap_entry.h"
#include "clap_host.h"
#include "dsp/filters/eq_filter.h"
#include "engine/tarn_parameters.h"

namespace {

// Builds complete plug-in instances and measures their resident memory, activation time and
// parameter flush time. The library entry is initialised once, on the first call of entry(), and
// each benchmark stops with an error if that failed. An Instance is configured by flushed events
// or a loaded state, then activated, then fed blocks, and its destructor winds this down.
// addSettings supplies the same bands to every benchmark, so their figures describe one workload.
constexpr uint32_t kBlock = 256;
constexpr double kRate = 48000.0;

// Ties the library's init and deinit to one object's lifetime. Deinit runs only after a successful
// init, and ok lets callers check the outcome before they create an instance.
struct Entry {
    Entry() { ok = clapEntryInit("/proc/self/exe"); }
    ~Entry() {
        if (ok) clapEntryDeinit();
    }
    bool ok = false;
};

// The local static is built on the first call and destroyed at program exit, after the instances,
// which are all local to the benchmarks.
Entry& entry() {
    static Entry e;
    return e;
}

// Reads the second field of statm, the resident page count, and scales it by a page size of 4 KiB:
// 2560 pages give 10 MiB. The first field is read only to get past it. Returns 0 when the file
// can't be opened or parsed.
long residentBytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident * 4096L;
}

// The benchmark's settings as parameter events: 24 bells (96 events), then
// the mode and resolution when given.
void addSettings(claphost::InputEvents& events, const claphost::Plugin& p, int mode, int resolution) {
    for (int b = 0; b < 24; ++b) {
        // Parameters are looked up by display name, which counts bands from 1 while b counts from
        // 0, so these strings must match the plug-in's names exactly.
        const std::string band = "Band " + std::to_string(b + 1);
        events.paramValue(0, p.parameterId(band + " Used"), 1.0);
        // The frequency parameter takes the base-2 logarithm of the value in Hz: band 1 sends
        // log2(40), about 5.32, and band 24 about 12.99, which is roughly 8.1 kHz.
        events.paramValue(0, p.parameterId(band + " Frequency"), std::log2(40.0 * std::pow(1.26, b)));
        events.paramValue(0, p.parameterId(band + " Gain"), 6.0);
        events.paramValue(0, p.parameterId(band + " Q"), qUnwarp(1.0f));
    }
    // A negative mode or resolution sends no event, which leaves that parameter as it was.
    if (mode >= 0) events.paramValue(0, p.parameterId("Processing Mode"), mode);
    if (resolution >= 0) events.paramValue(0, p.parameterId("Processing Resolution"), resolution);
}

// The host is declared before the plug-in so that it outlives it. Teardown follows the order CLAP
// asks for: stop_processing, deactivate, destroy.
struct Instance {
    claphost::RecordingHost host;
    claphost::Plugin plugin;
    Instance() { plugin = claphost::Plugin::create(clapEntryTable(), host); }
    ~Instance() {
        if (plugin.plugin) {
            plugin.plugin->stop_processing(plugin.plugin);
            plugin.plugin->deactivate(plugin.plugin);
        }
        plugin.destroy();
    }
    // Applies events without processing audio; the benchmarks call it before activate. Events the
    // plug-in sends back are dropped with out.
    void flush(const claphost::InputEvents& events) {
        claphost::OutputEvents out;
        plugin.params->flush(plugin.plugin, events.list(), out.list());
    }
    // Announces blocks of 1 to kBlock frames, so process must not pass more than kBlock.
    // Processing may start only once the plug-in is active.
    void activate() {
        plugin.plugin->activate(plugin.plugin, kRate, 1, kBlock);
        plugin.plugin->start_processing(plugin.plugin);
    }
    void process(claphost::AudioBlock& block, int blocks) {
        for (int i = 0; i < blocks; ++i) {
            const clap_process_t p = block.process(kBlock, nullptr, nullptr);
            plugin.plugin->process(plugin.plugin, &p);
        }
    }
};

// The fixed seed gives every run the same noise. Only the first entry of inputData is filled.
claphost::AudioBlock noiseBlock() {
    claphost::AudioBlock block({2, 2}, 2, kBlock);
    std::mt19937 g(1);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    for (auto& c : block.inputData[0])
        for (float& v : c) v = d(g);
    return block;
}

const char* const kModeNames[3] = {"ZeroLatency", "NaturalPhase", "LinearPhase"};

// Resident memory per instance: N activated instances that have played a
// second of noise, the growth of the process's resident set divided by N.
void Memory(benchmark::State& state) {
    const int mode = int(state.range(0)), resolution = int(state.range(1));
    constexpr int kInstances = 8;
    if (!entry().ok) return state.SkipWithError("entry");
    claphost::AudioBlock block = noiseBlock();
    // Process-wide tables and the first instance's one-time costs stay out.
    auto warm = std::make_unique<Instance>();
    double perInstance = 0.0;
    for (auto _ : state) {
        // Holds all instances until the second reading is taken; releasing one earlier would hide
        // its memory from the result.
        std::vector<std::unique_ptr<Instance>> list;
        // Returns free heap pages to the system first. Otherwise the new instances could reuse
        // them without raising the resident size, and the growth would come out too small.
        malloc_trim(0);
        const long before = residentBytes();
        for (int i = 0; i < kInstances; ++i) {
            auto in = std::make_unique<Instance>();
            claphost::InputEvents events;
            addSettings(events, in->plugin, mode, resolution);
            in->flush(events);
            in->activate();
            // Integer division gives 187 blocks, or 47872 frames. Pages count as resident only
            // once touched, so playing audio brings in memory that activation alone may leave
            // untouched.
            in->process(block, int(kRate) / int(kBlock));
            list.push_back(std::move(in));
        }
        // Gives back heap that was needed only during setup, so that it isn't charged to the
        // instances.
        malloc_trim(0);
        perInstance = double(residentBytes() - before) / kInstances;
    }
    state.counters["bytes_per_instance"] = perInstance;
    state.counters["MiB_per_instance"] = perInstance / (1024.0 * 1024.0);
}

// Activation (activate, start_processing and the first block) of a fresh
// instance whose settings came from a saved state, or from parameter events
// flushed before it.
void runActivation(benchmark::State& state, bool fromState, bool withCreation = false) {
    const int mode = int(state.range(0)), resolution = int(state.range(1));
    if (!entry().ok) return state.SkipWithError("entry");
    claphost::AudioBlock block = noiseBlock();
    std::string saved;
    {
        // This instance exists only to produce the saved state; the scope destroys it before any
        // timing begins.
        Instance source;
        claphost::InputEvents events;
        addSettings(events, source.plugin, mode, resolution);
        source.flush(events);
        source.plugin.saveState(saved);
    }
    using Clock = std::chrono::steady_clock;
    double total = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        // This start stands only when withCreation is set. The library's own timer is paused here
        // either way, so creation and loading appear in ns_per_activate but not in the benchmark's
        // time column.
        Clock::time_point start = Clock::now();
        auto in = std::make_unique<Instance>();
        if (fromState) {
            in->plugin.loadState(saved);
        } else {
            claphost::InputEvents events;
            addSettings(events, in->plugin, mode, resolution);
            in->flush(events);
        }
        state.ResumeTiming();
        // Restarts the clock after setup, leaving only activation and the first block in the
        // total.
        if (!withCreation) start = Clock::now();
        in->activate();
        in->process(block, 1);
        total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        // Destroying the instance is kept out of both timings.
        state.PauseTiming();
        in.reset();
        state.ResumeTiming();
    }
    state.counters["ns_per_activate"] = total / double(state.iterations());
}

void ActivateAfterStateLoad(benchmark::State& state) { runActivation(state, true); }
void ActivateAfterParameterEvents(benchmark::State& state) { runActivation(state, false); }
// Creation, state load and activation together: a session opening.
void StartFromState(benchmark::State& state) { runActivation(state, true, true); }

// The 96 band events of the settings flushed into an inactive instance.
void FlushBandEvents(benchmark::State& state) {
    if (!entry().ok) return state.SkipWithError("entry");
    using Clock = std::chrono::steady_clock;
    double total = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto in = std::make_unique<Instance>();
        claphost::InputEvents events;
        // Building the events, with its string work and name lookups, happens while paused, so
        // only the flush itself is timed. The two -1 arguments limit the list to the band events.
        addSettings(events, in->plugin, -1, -1);
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        in->flush(events);
        total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        state.PauseTiming();
        in.reset();
        state.ResumeTiming();
    }
    state.counters["ns_per_flush"] = total / double(state.iterations());
}

// Resolution is swept only for linear phase; the other two modes run at Medium. The loop includes
// Maximum and relies on the resolution enumerators being consecutive.
void modesAndResolutions(benchmark::internal::Benchmark* b) {
    b->ArgNames({"mode", "resolution"});
    b->Args({TarnParameters::ZeroLatency, TarnParameters::Medium});
    b->Args({TarnParameters::NaturalPhase, TarnParameters::Medium});
    for (int r = TarnParameters::Low; r <= TarnParameters::Maximum; ++r) b->Args({TarnParameters::LinearPhase, r});
}

} // namespace

// One iteration already builds and plays eight instances, and perInstance keeps only the last
// iteration's value, so repeating would add time without averaging.
BENCHMARK(Memory)->Apply(modesAndResolutions)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ActivateAfterStateLoad)->Apply(modesAndResolutions)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(ActivateAfterParameterEvents)->Apply(modesAndResolutions)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(StartFromState)->Apply(modesAndResolutions)->Iterations(5)->Unit(benchmark::kMillisecond);
// The fixed count stops the library from choosing its own from the timed part alone, which could
// repeat the much longer untimed setup many times.
BENCHMARK(FlushBandEvents)->Iterations(20)->Unit(benchmark::kMicrosecond);
