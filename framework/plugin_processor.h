// The signal-processing half of one plug-in instance.
//
// Threading model
// - Host main thread: construction, initialize, destruction, and the
//   adapter's setup (processorAdapter, sample rate, the first push of every
//   parameter value). Nothing else runs on the processor while these do.
// - Audio thread: process, setTransport, setBypass, reset, and everything
//   they call: applyQueuedChanges, the bypass stage, the MIDI decoder and
//   its receivers, renderBlock and every hook. This path never allocates,
//   locks, waits or does I/O once initialize has returned, with one
//   exception: a latency larger than any before (and than what the subclass
//   reserved through BypassProcessor::reserveLatency) grows the dry delays there.
// - Any thread: setParameter, markAllChanged, markReset push onto
//   `parameterQueue` (lock-free, pre-allocated nodes); parameterChanging runs
//   on the setting thread. beginChange/endChange move an atomic counter;
//   while it is above 0 the audio thread leaves the queue alone, so a group
//   of changes is applied in one block.
// - MIDI: the adapter pushes events onto `midiInputQueue_` (any thread); the
//   audio thread pops them at their sample offsets. When the description
//   asks for it, the adapter also pushes each message once onto
//   `midiOutQueue` for the editor: a fixed ring made in initialize that
//   drops the newest message when full.
// - UI timer thread: writeDisplayData, inside the adapter's critical section;
//   it locks each audio and spectrum source through the source's own lock and
//   reads the transport stamps, which the audio thread writes as atomics.
// - Across libraries: every processor of the maker in the process increments
//   one atomic block counter in the shared memory "MarrowickProcess2.<pid>".
// The floating-point mode that process sets (flush denormals, round to
// nearest, exceptions masked) is the host's again when process returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/binary_stream.h"
#include "base/lockfree_queue.h"
#include "dsp/fourier/analyzer.h"
#include "dsp/fourier/level_meter.h"
#include "dsp/fourier/real_time_audio_buffer.h"
#include "dsp/wave/delay.h"
#include "dsp/wave/float_parameter.h"
#include "dsp/wave/graph.h"
#include "framework/midi_input.h"
#include "framework/plugin_base.h"

// A MIDI learn target beyond the parameters (controller-map entries from
// kExtraMidiTargetBase on).
class ExtraMidiTarget {
public:
    virtual void controllerValue(int32_t value) = 0;

protected:
    ~ExtraMidiTarget() = default;
};

class GenericPluginProcessor : public GenericPluginBase {
public:
    static constexpr int32_t kMaxChannels = 16;
    // Process-flags bits: input silent on entry, output silent on return.
    enum ProcessFlags : int32_t { InputSilent = 1, OutputSilent = 2 };

    // What the processor calls to reach the host side.
    class ProcessorAdapter {
    public:
        virtual void programChange(int32_t bank, int32_t program) = 0;
        virtual void midiControllerReceived(int32_t controller) = 0;
        virtual void processorParameterChanged(int32_t index) = 0;

    protected:
        ~ProcessorAdapter() = default;
    };

    class Channel {
    public:
        // Follows the host's side chain only while the description offers one,
        // the user enables it and the host supplies it; silence otherwise.
        class ConnectedSideChainInput : public wave::Input {
        public:
            ConnectedSideChainInput(wave::Environment* env, GenericPluginProcessor* p)
                : wave::Input(env), processor(p) {}
            void produce(wave::BasicBlock<float>* block, int32_t n, int32_t kind) override;
            GenericPluginProcessor* processor;
        };

        // Call after initialize: the inputs belong to the processor's environment.
        explicit Channel(GenericPluginProcessor* processor);
        Channel(const Channel&) = delete;
        Channel& operator=(const Channel&) = delete;
        virtual ~Channel();
        virtual void parameterApplied(int32_t index) {}
        virtual void sampleRateChanged() {}

        wave::Input mainInput;
        wave::Input sideChainInput;
        ConnectedSideChainInput connectedSideChainInput;
        wave::Producer* output = nullptr; // the channel's output in the graph, not owned
    };

    // Soft bypass (50 ms crossfade against latency-aligned dry delays) and
    // the end-of-tail detection, one slice at a time.
    class BypassProcessor {
    public:
        explicit BypassProcessor(GenericPluginProcessor* processor);
        BypassProcessor(const BypassProcessor&) = delete;
        BypassProcessor& operator=(const BypassProcessor&) = delete;
        virtual ~BypassProcessor();

        void process(const float* const* inputs, float* const* outputs, int32_t channelCount, int32_t offset, int32_t n,
                     int32_t& flags);
        void updateLatencyDelays();
        // This slice's input into the dry delays (latency above 0).
        void writeDryDelays(const float* const* in, int32_t channelCount, int32_t n, bool skip);
        // Sizes the dry delays for latencies up to `samples`, so that a later
        // growth within it does not allocate on the audio thread.
        void reserveLatency(int32_t samples);

        FloatParameter crossfade; // 1 = dry (bypassed), 0 = processed
        std::unique_ptr<wave::Delay> dryDelays[kMaxChannels];
        int32_t waitSamples = 0;
        bool bypassed = false;
        bool rampPending = false;
        bool restart = false;
        int32_t delayLength = 0;
        const float* processedOutputs[kMaxChannels] = {};
        GenericPluginProcessor* processor;
        // -1 undetermined, -2 no finite tail, 0 silent, above 0 samples left.
        int32_t tailCounter = 0;
        int32_t inputCount = 0; // host inputs of the current block
    };

    explicit GenericPluginProcessor(int32_t channelLayout);
    GenericPluginProcessor(const GenericPluginProcessor&) = delete;
    GenericPluginProcessor& operator=(const GenericPluginProcessor&) = delete;

    // GenericParameterOwner
    void beginChange() override { changeNesting.fetch_add(1); }
    void endChange() override { changeNesting.fetch_sub(1); }
    void setParameter(int index, float value, int flags) override;
    void registerParameterAlias(AbstractPluginParameter*, const std::string&) override {}
    int customSettingIndex(const std::string&) override { return 0; }
    void markAllChanged() override { parameterQueue.pushParameterChange(-1, 0.0f); }
    void markReset() override { parameterQueue.pushParameterChange(-2, 0.0f); }
    ~GenericPluginProcessor() override;

    virtual int32_t tailLength() { return defaultTailLength(); }
    virtual void writeDisplayData(BinaryDataWriter& writer);
    virtual int32_t defaultTailLength() { return productKind == 1 ? -2 : -1; }
    virtual void noteOff(int32_t note, float velocity) {}
    virtual void noteOn(int32_t note, float velocity) {}
    // flags may be null; see ProcessFlags.
    virtual void process(const float* const* inputs, int32_t inputCount, float* const* outputs, int32_t channelCount,
                         int32_t sampleCount, int32_t* flags);
    virtual void adapterCommand(int32_t code, int32_t value) {}
    virtual void spareHook1() {}
    virtual void reset();
    virtual void spareHook2() {}
    virtual void transportChanged(float tempo, double beatPosition) {}
    virtual LockFreeQueue<MidiEvent>* midiInputQueue(LockFreeQueue<MidiEvent>* queue) { return queue; }
    virtual void setChannelBuffers(const float* const* inputs, int32_t inputCount, int32_t sampleCount);
    virtual std::unique_ptr<AbstractMusicEventReceiver> createEventReceiver();
    virtual void initializeProcessWide() {}
    virtual int32_t maxBlockSize() { return environment ? environment->maxBlockSize() : 256; }
    virtual void playbackStarted() {}
    virtual bool isSilent(const float* const* buffers, int32_t channelCount, int32_t sampleCount);
    virtual void parameterChanging(int32_t index, float value, int32_t flags) {}
    virtual void parameterApplied(int32_t index);
    virtual void applyQueuedChanges();
    // True while a product rebuilds its graph away from the audio thread:
    // queued changes wait and the environment is not reset meanwhile.
    virtual bool graphLent() const { return false; }
    // The adapter has linked the processor to a host (main thread, once).
    virtual void hostAttached() {}
    // Waits until no background work uses the graph: a rate change resets
    // every node of it.
    virtual void settleGraph() {}
    // The adapters' one way to change the rate: the graph is settled first.
    void setSampleRate(float rate) {
        if (!environment) return;
        settleGraph();
        environment->setSampleRate(rate);
    }
    virtual void renderBlock(const float** outputs, int32_t channelCount, int32_t sampleCount);
    virtual void spareHook3() {}
    virtual void spareHook4() {}
    virtual void sampleRateChanged();

    // Once, before any other call but the constructor.
    void initialize();
    // flags bit 0: playing. Once per host block, before process.
    void setTransport(float tempo, double beatPosition, int64_t samplePosition, int32_t flags);
    // source 0: the host's master bypass, 1: the bypass parameter.
    void setBypass(bool on, int32_t source);
    int32_t layoutChannelCount() const;
    // The process-wide block counter (the shared one, or this library's own
    // when the shared memory could not be had).
    static std::atomic<int32_t>& blockSequenceCounter();

    ProcessorAdapter* processorAdapter = nullptr;
    std::unique_ptr<BypassProcessor> bypassProcessor;
    bool bypassRequests[2] = {false, false};
    std::vector<std::unique_ptr<Channel>> channels; // filled by the product
    std::unique_ptr<ControllerMapping> controllerMapping;
    std::unique_ptr<wave::Environment> environment;
    float lastHostBeatPosition = 0.0f;
    std::atomic<float> tempo{120.0f};
    bool playing = false;
    bool sideChainPresent = false;
    bool transportChanged_ = false;
    int32_t lastController = -1;
    std::atomic<int32_t> latency{0};
    std::unique_ptr<MidiDecoder> midiDecoder;
    int32_t midiState = 0;
    LockFreeQueue<MidiEvent> midiInputQueue_{1024, 65536};
    std::unique_ptr<AbstractMusicEventReceiver> eventReceiver;
    int32_t samplesSinceTransport = 0;
    LockFreeQueue<ParameterChange> parameterQueue{8192, 65536};
    ParameterCollection parameters{this};
    std::atomic<int32_t> changeNesting{0};
    std::atomic<int64_t> positionStamps[4];
    std::vector<IAudioSource*> audioSources;
    std::vector<ILevelSource*> levelSources;
    std::unique_ptr<MidiOutQueue> midiOutQueue;
    std::vector<SpectrumSource*> spectrumSources;
    double beatPosition = 0.0;
    // Further MIDI learn targets, set before processing starts (not owned).
    std::vector<ExtraMidiTarget*> extraMidiTargets;

private:
    int sampleRateHandler(void* sender, int a, int b);
};
