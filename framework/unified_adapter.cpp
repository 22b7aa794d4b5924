/*
 * Connects one plug-in object with its processor, passing parameter values, MIDI, controller
 * mappings and display data between them. Calls from the plug-in's side take `lock`; the three
 * calls from the processor's side take none and only forward. Parameter values flow from the
 * plug-in to the processor through pushAllParameters, and to the host through updateHostValue.
 * initialize() must run once both objects exist, since it and the other methods dereference them
 * unchecked.
 */
#include "framework/unified_adapter.h"

#include <cmath>

#include "framework/plugin_parameter.h"

UnifiedPluginAdapter::UnifiedPluginAdapter() : lock(createCriticalSection()) {}

UnifiedPluginAdapter::~UnifiedPluginAdapter() {
    // Producers destroyed with the processor skip unregistering.
    if (processor && processor->environment) processor->environment->beginShutdown();
    // The order is spelled out because implicit destruction would run in reverse of declaration
    // and free `lock` before the processor and plug-in; here it outlives both.
    plugin.reset();
    processor.reset();
    lock.reset();
}

void UnifiedPluginAdapter::initialize() {
    processor->processorAdapter = this;
    processor->setSampleRate(plugin->sampleRate);
    copyControllerMap();
    // -1 matches neither special code, so the values are copied without markAllChanged or
    // markReset.
    pushAllParameters(-1);
    plugin->adapterInitialized();
    // Comes last, when the sample rate, controller map and parameters are already in place.
    processor->hostAttached();
}

void UnifiedPluginAdapter::copyControllerMap() {
    // Copies by writing the shared map to a memory stream and reading it back. Takes no lock
    // itself; updateControllerMap is the locked way in.
    ControllerMapping* shared = GenericPlugin::processWide().controllerMapping.get();
    if (!shared || !processor->controllerMapping) return;
    std::stringstream block;
    BinaryDataWriter writer(&block);
    shared->write(writer);
    BinaryDataReader reader(&block);
    processor->controllerMapping->read(reader);
}

void UnifiedPluginAdapter::updateControllerMap() {
    ScopedLock guard(lock.get());
    copyControllerMap();
}

void UnifiedPluginAdapter::pushAllParameters(int32_t code) {
    processor->beginChange();
    // The smaller count bounds the loop, so neither side is indexed past its end if the two lists
    // differ in length.
    const int count = std::min(plugin->parameterCount(), processor->parameterCount());
    for (int i = 0; i < count; ++i) processor->parameter(i)->setValue(plugin->parameter(i)->value(), 1);
    if (code == -2)
        processor->markAllChanged();
    else if (code == -3)
        processor->markReset();
    processor->endChange();
}

void UnifiedPluginAdapter::parameterChanged(int32_t index) {
    ScopedLock guard(lock.get());
    // A negative index is a code for "everything": it goes on to pushAllParameters, then every
    // value goes to the host. Other indexes update the host alone, and those past the end are
    // ignored.
    if (index < 0) {
        pushAllParameters(index);
        for (int i = 0; i < plugin->parameterCount(); ++i) updateHostValue(i, plugin->parameter(i)->value());
    } else if (index < plugin->parameterCount()) {
        updateHostValue(index, plugin->parameter(index)->value());
    }
}

void UnifiedPluginAdapter::sendMidiToProcessor(const MidiEvent& event) {
    ScopedLock guard(lock.get());
    const AbstractPluginParameter* state = processor->midiStateParameter;
    // The input queue gets the event if there is no state parameter or its value rounds to 0: 0.4
    // lets it through, 0.5 does not. The output queue gets it either way.
    if (!state || std::round(state->value()) == 0.0f) processor->midiInputQueue_.pushMidiEvent(event);
    if (processor->midiOutQueue) processor->midiOutQueue->pushMidiEvent(event);
}

void UnifiedPluginAdapter::transferDisplayData(uint32_t) {
    ScopedLock guard(lock.get());
    displayStream.str(std::string());
    // str() replaces only the contents; clear() is also needed because end-of-file or fail flags
    // left by earlier reads would make new writes fail.
    displayStream.clear();
    {
        BinaryDataWriter writer(&displayStream);
        for (auto& proxy : plugin->levelSourceProxies) {
            const uint8_t request = proxy->takeRequests();
            writer.writeBytes(&request, 1);
        }
        BinaryDataReader reader(&displayStream);
        // Requests are matched by position, one byte per proxy. A null source still consumes its
        // byte, which keeps later ones aligned, and the loop ends when the bytes run out.
        for (ILevelSource* source : processor->levelSources) {
            uint8_t request = 0;
            if (!reader.readBytes(&request, 1)) break;
            if (!source) continue;
            if (request & LevelSourceProxy::ResetPeaks) source->resetPeaks();
            if (request & LevelSourceProxy::ResetOther) source->resetOther();
        }
    }
    displayStream.str(std::string());
    displayStream.clear();
    BinaryDataWriter writer(&displayStream);
    processor->writeDisplayData(writer);
    BinaryDataReader reader(&displayStream);
    // Raised before the listener is loaded and lowered after its last use, so the count is
    // non-zero while the pointer is in use.
    plugin->listenerGuard.fetch_add(1);
    if (GenericPlugin::Listener* l = plugin->listener.load()) {
        ILock* editorLock = l->interfaceLock();
        // Nested inside `lock`: the order is adapter lock first, interface lock second.
        ScopedLock editorGuard(editorLock);
        plugin->readDisplayData(reader);
    } else {
        plugin->readDisplayData(reader);
    }
    plugin->listenerGuard.fetch_sub(1);
}

void UnifiedPluginAdapter::forwardToProcessor(int32_t code, int32_t argument) {
    ScopedLock guard(lock.get());
    processor->adapterCommand(code, argument);
}

void UnifiedPluginAdapter::programChange(int32_t bank, int32_t program) {
    const GenericPlugin::ProcessWide& shared = GenericPlugin::processWide();
    if (!shared.sharedSettings || !shared.sharedSettings->enableMidiProgramChanges.get()) return;
    if (plugin->asyncQueue)
        plugin->asyncQueue->post(GenericPlugin::AsyncProgramChange, (bank << 8) | program);
    else
        plugin->selectProgram(bank, program);
}

void UnifiedPluginAdapter::midiControllerReceived(int32_t controller) {
    plugin->listenerEvent(MidiControllerEvent, controller);
}

void UnifiedPluginAdapter::processorParameterChanged(int32_t index) {
    updateHostValue(index, processor->parameter(index)->value());
}

bool UnifiedPluginAdapter::saveState(BinaryDataWriter& writer) { return plugin->writeHostState(writer); }

bool UnifiedPluginAdapter::restoreState(BinaryDataReader& reader) {
    // A failed read returns before any update is sent to the processor or host.
    if (!plugin->readHostState(reader)) return false;
    // Values restored from the host reach the processor and the host's copy.
    parameterChanged(-2);
    return true;
}
