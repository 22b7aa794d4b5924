// One instance as the AAX host sees it: the effect-parameters object. It owns
// the plug-in object and the processor (through UnifiedPluginAdapter),
// mirrors every plug-in parameter as a host parameter behind the master
// bypass, carries values both ways, answers curve, custom-data and
// value-info questions, saves and loads the state chunks, and runs the
// real-time callback.
//
// Threading model
// - Host main thread (the creating one): create, EffectInit, release. The
//   posted sample-rate changes reach the plug-in object here too.
// - Host threads other than the audio thread: chunks, notifications, curve
//   and value questions, parameter updates from the host (automation
//   included), which set the plug-in object and the processor.
// - The editor's thread: parameter updates to the host; the framework takes
//   the adapter lock where it needs it.
// - Audio thread: algorithmProcess only. It takes no lock and allocates
//   nothing, and never touches the plug-in object; it meets the rest through
//   the processor's lock-free queues, the context fields and one posted
//   sample-rate change.
// - Thread rules are checked on every call (base/thread_check): EffectInit
//   on the creating thread, the host-object calls never from inside this
//   instance's callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "adapters/aax/aax_effect_base.h"
#include "adapters/aax/aax_host.h"
#include "base/async_event_queue.h"
#include "base/thread_check.h"
#include "framework/unified_adapter.h"

class AaxPluginAdapter : public AaxEffectParametersBase, public UnifiedPluginAdapter {
public:
    static constexpr float kHostValueTolerance = 2.77e-5f;
    static constexpr float kHostEchoTolerance = 1.1920929e-7f;
    static constexpr const char* kMasterBypassId = "MasterBypassID";

    // The effect-parameters create procedure.
    static IAaxEffectParameters* create();
    // The native process procedure of every component.
    static void algorithmProcess(AaxAlgorithmContext* const* first, const void* end);

    // ---- the host's calls
    AaxResult EffectInit() override;
    AaxResult NotificationReceived(uint32_t type, const void* data, uint32_t size) override;
    AaxResult GetParameterValueInfo(const char* parameterId, int32_t selector, int32_t& value) override;
    AaxResult UpdateParameterNormalizedValue(const char* parameterId, double value, int32_t source) override;
    AaxResult ResetFieldData(int32_t field, void* data, uint32_t size) override;
    AaxResult GetNumberOfChunks(int32_t& count) override;
    AaxResult GetChunkIDFromIndex(int32_t index, uint32_t& chunkId) override;
    AaxResult GetChunkSize(uint32_t chunkId, uint32_t& size) override;
    AaxResult GetChunk(uint32_t chunkId, AaxPlugInChunk* chunk) override;
    AaxResult SetChunk(uint32_t chunkId, const AaxPlugInChunk* chunk) override;
    AaxResult CompareActiveChunk(const AaxPlugInChunk* chunk, bool& equal) override;
    AaxResult GetCurveData(uint32_t curveType, const float* values, uint32_t count, float* out) override;
    AaxResult GetCustomData(uint32_t block, uint32_t size, void* data, uint32_t& written) override;
    AaxResult GetCurveDataDisplayRange(uint32_t curveType, float& xMinimum, float& xMaximum, float& yMinimum,
                                       float& yMaximum) override;

    // ---- GenericPlugin::Adapter, the host-format half
    void setParameterFromPlugin(int32_t index, float value) override;
    void endEdit(int32_t index) override;
    void latencyChanged() override;
    void stateChanged(int32_t kind) override;
    void beginEdit(int32_t index) override;
    void updateHostValue(int32_t index, float value) override;

    // ---- chunks
    bool writeStateChunk(BinaryDataWriter& writer);
    void buildControlsChunk();
    bool masterBypass() const;

    // ---- the real-time callback, one context
    void processContext(AaxAlgorithmContext& context);

    GenericPlugin::TrackContext trackContext;
    IAaxTransport* transport = nullptr;
    int32_t controlsChunkSize = 0;
    // The size of the last state chunk reported to the host.
    int32_t stateChunkSize = -1;
    int32_t layoutIndex = -1;

protected:
    AaxPluginAdapter();
    ~AaxPluginAdapter() override;

private:
    // The plug-in's half of a sample-rate change, on the plug-in's thread.
    void applyPostedSampleRate();
    void checkNotAudioThread(const char* entryPoint) const;

    std::unique_ptr<AsyncEventQueue> rateQueue;
    std::atomic<float> postedSampleRate{0.0f};
    threadcheck::RecordedThread mainThread;
    // The thread running this instance's callback, while it runs.
    std::atomic<std::thread::id> callbackThread{};
};

// The decimal parameter index an identifier names, or -1.
int32_t aaxParameterIndex(const char* parameterId);
