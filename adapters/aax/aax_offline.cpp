/*
 * Runs the instance's processor over a selection outside the real-time callback, for rendering and
 * for analysis. The Pre calls reset the processor and fix the tempo, then each RenderAudio call
 * fetches input ahead of the current location and passes it to renderBlock. AnalyzeAudio takes the
 * same path with a scratch output. The processor's state carries over from window to window, so
 * the windows of a pass must follow one another in order.
 */
#include "adapters/aax/aax_offline.h"

#include <algorithm>

#include "adapters/aax/aax_layouts.h"
#include "adapters/aax/aax_plugin_adapter.h"
#include "dsp/chl/layout.h"

IAaxHostProcessor* AaxOfflineProcessor::create() { return new AaxOfflineProcessor(); }

// Gives null until EffectInit has built both the plug-in and the processor, so callers need only
// one test.
AaxPluginAdapter* AaxOfflineProcessor::adapter() const {
    auto* a = dynamic_cast<AaxPluginAdapter*>(effectParameters());
    return a && a->plugin && a->processor ? a : nullptr;
}

AaxResult AaxOfflineProcessor::PreRender(int32_t, int32_t, int32_t windowSize) {
    resetProcessor(windowSize);
    return kAaxSuccess;
}

AaxResult AaxOfflineProcessor::PreAnalyze(int32_t, int32_t windowSize) {
    resetProcessor(windowSize);
    return kAaxSuccess;
}

void AaxOfflineProcessor::resetProcessor(int32_t windowSize) {
    // Sized before the adapter is looked up, so the buffer is ready even when there is no adapter;
    // a negative window counts as 0.
    scratchBuffer.resize(std::max(windowSize, 0));
    AaxPluginAdapter* a = adapter();
    if (!a) return;
    a->processor->reset();
    double hostTempo = 0.0;
    // Read once per pass; renderBlock uses this tempo for every block until the next reset.
    tempo = a->transport && a->transport->getCurrentTempo(hostTempo) == kAaxSuccess ? hostTempo : 120.0;
}

void AaxOfflineProcessor::renderBlock(const float* const* inputs, int32_t inputCount, float* const* outputs,
                                      int32_t outputCount, int32_t sampleCount) {
    AaxPluginAdapter* a = adapter();
    if (!a || inputCount <= 0 || outputCount <= 0) return;
    GenericPluginProcessor& p = *a->processor;
    const int32_t layout = p.channelLayout;
    // An index outside the table gives 0 channels, so the loop never reaches kAaxLayouts with it.
    const int32_t channels = std::min(aaxLayoutChannels(layout), static_cast<int32_t>(chl::kMaxChannels));
    const float* in[2 * chl::kMaxChannels] = {};
    float* out[chl::kMaxChannels] = {};
    const bool sideChain = p.sideChainActive();
    for (int32_t j = 0; j < channels; ++j) {
        const int32_t o = kAaxLayouts[layout].hostOrder[j];
        // The clamp lets channels share the last buffer when the host passes fewer: a stereo
        // layout with one input reads buffer 0 twice.
        in[j] = inputs[std::min(o, inputCount - 1)];
        out[j] = outputs[std::min(o, outputCount - 1)];
        // The side chain listens to the main signal.
        if (sideChain) in[channels + j] = in[j];
    }
    p.setTransport(static_cast<float>(tempo), 0.0, 0, 0);
    const bool both = (p.flags & GenericPluginInfo::SideChainInput) && p.sideChainEnabled;
    p.process(in, both ? 2 * channels : channels, out, channels, sampleCount, nullptr);
}

AaxResult AaxOfflineProcessor::RenderAudio(const float* const* inputs, int32_t inputCount, float* const* outputs,
                                           int32_t outputCount, int32_t* windowSize) {
    if (!windowSize || !outputs || outputCount <= 0 || !inputs || inputCount <= 0) return kAaxSuccess;
    AaxPluginAdapter* a = adapter();
    if (!a) return kAaxErrorNullObject;
    const int32_t window = *windowSize;
    if (window <= 0) return kAaxSuccess;
    const int32_t latency = a->plugin->latency;
    if (latency <= 0) {
        renderBlock(inputs, inputCount, outputs, outputCount, window);
        return kAaxSuccess;
    }
    // Only the start of the selection needs priming. With latency 1000 and window 512 this feeds
    // 512 samples from position 0, then 488 from 512. The output written here is overwritten by
    // the real window below, which reads from 1000 and so comes out aligned with position 0.
    if (location() == 0) {
        // Prime through the latency in steps that fit the host's buffers.
        for (int32_t remaining = latency; remaining > 0;) {
            int32_t delivered = std::min(remaining, window);
            const AaxResult r = getAudio(inputs, inputCount, latency - remaining, delivered);
            if (r != kAaxSuccess) return r;
            if (delivered <= 0) return kAaxErrorNoInputDelivered;
            const int32_t k = std::min({delivered, remaining, window});
            renderBlock(inputs, inputCount, outputs, outputCount, k);
            remaining -= k;
        }
    }
    int32_t count = window;
    const AaxResult r = getAudio(inputs, inputCount, location() + latency, count);
    if (r != kAaxSuccess) return r;
    renderBlock(inputs, inputCount, outputs, outputCount, window);
    return kAaxSuccess;
}

AaxResult AaxOfflineProcessor::AnalyzeAudio(const float* const* inputs, int32_t inputCount, int32_t* windowSize) {
    if (windowSize && scratchBuffer.size < *windowSize) scratchBuffer.resize(*windowSize);
    // With a single output, renderBlock's clamp sends every channel to this buffer, whose samples
    // are not used afterwards.
    float* scratch[1] = {scratchBuffer.data};
    return RenderAudio(inputs, inputCount, scratch, 1, windowSize);
}
