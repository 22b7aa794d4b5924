// The format-neutral base of the host adapters: owns one instance's plug-in
// object and processor, links them, and implements what they need of each
// other. The host-format side (edit gestures, latency and state reports,
// host values) is left to the format adapters.
//
// Threading: `lock` serialises controller-map copies, MIDI forwarding, host
// value updates, display transfers and processor commands. The audio thread
// never takes it; it meets this class only through the processor's lock-free
// queues and the ProcessorAdapter calls, which stay lock-free.
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>

#include "base/lock.h"
#include "framework/generic_plugin.h"
#include "framework/plugin_processor.h"

class UnifiedPluginAdapter : public GenericPlugin::Adapter, public GenericPluginProcessor::ProcessorAdapter {
public:
    UnifiedPluginAdapter();
    UnifiedPluginAdapter(const UnifiedPluginAdapter&) = delete;
    UnifiedPluginAdapter& operator=(const UnifiedPluginAdapter&) = delete;

    // GenericPlugin::Adapter, the parts done here.
    void updateControllerMap() override;
    void sendMidiToProcessor(const MidiEvent& event) override;
    void parameterChanged(int32_t index) override;
    void transferDisplayData(uint32_t elapsedMilliseconds) override;
    void forwardToProcessor(int32_t code, int32_t argument) override;
    ~UnifiedPluginAdapter() override;

    // GenericPluginProcessor::ProcessorAdapter
    void programChange(int32_t bank, int32_t program) override;
    void midiControllerReceived(int32_t controller) override;
    void processorParameterChanged(int32_t index) override;

    // After plugin (with its adapter set to this) and processor exist.
    void initialize();
    void copyControllerMap();
    void pushAllParameters(int32_t code);
    // The host state: the parameter block, then the state block. Restoring
    // checks both before changing anything and then brings the processor and
    // the host up to date.
    bool saveState(BinaryDataWriter& writer);
    bool restoreState(BinaryDataReader& reader);

    std::unique_ptr<GenericPlugin> plugin;
    std::unique_ptr<GenericPluginProcessor> processor;
    std::unique_ptr<CriticalSection> lock;
    std::stringstream displayStream;
};
