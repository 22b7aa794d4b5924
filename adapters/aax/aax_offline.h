// The offline host processor: renders a selection window by window through
// the instance's processor, reading ahead by the plug-in's latency so that
// each window's output lines up with the source position the host asked for.
// Host thread only; it shares no state with the real-time callback.
#pragma once

#include <cstdint>

#include "adapters/aax/aax_effect_base.h"
#include "base/aligned_buffer.h"

class AaxPluginAdapter;

class AaxOfflineProcessor : public AaxHostProcessorBase {
public:
    static IAaxHostProcessor* create();

    AaxResult RenderAudio(const float* const* inputs, int32_t inputCount, float* const* outputs, int32_t outputCount,
                          int32_t* windowSize) override;
    AaxResult PreRender(int32_t inputCount, int32_t outputCount, int32_t windowSize) override;
    AaxResult AnalyzeAudio(const float* const* inputs, int32_t inputCount, int32_t* windowSize) override;
    AaxResult PreAnalyze(int32_t inputCount, int32_t windowSize) override;

    void resetProcessor(int32_t windowSize);
    void renderBlock(const float* const* inputs, int32_t inputCount, float* const* outputs, int32_t outputCount,
                     int32_t sampleCount);

    AlignedBuffer<float> scratchBuffer;
    double tempo = 120.0;

protected:
    AaxOfflineProcessor() = default;
    ~AaxOfflineProcessor() override = default;

private:
    AaxPluginAdapter* adapter() const;
};
