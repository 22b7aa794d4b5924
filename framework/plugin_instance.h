// How instances see each other across the maker's libraries in one process.
// The slot order of every interface here is a contract between separately
// built libraries: append only, never reorder. All of them are built by one
// compiler, so one vtable layout holds for all.
#pragma once

#include <cstdint>

#include "dsp/fourier/level_meter.h"
#include "dsp/fourier/real_time_audio_buffer.h"
#include "framework/track_context.h"

class IGenericPluginInstanceInterface;
class IGenericPluginListener;

// An audio history that readers of other libraries or threads lock with
// lockForReader: the section stays held until unlockForReader.
class IAudioSourceBuffer : public IAudioSource {
public:
    // lastTotal: the block total this reader saw last (0: none yet), updated
    // to the current total. count: blocks new since then, at most the ring.
    // Returns the absolute ring index of the first new block.
    virtual int32_t lockForReader(int64_t& lastTotal, int32_t& count) = 0;
    virtual void unlockForReader() = 0;
};

class IGenericPluginVersion {
public:
    // 16 for instances of this framework; others are only listed by product.
    virtual int32_t interfaceVersion() = 0;

protected:
    ~IGenericPluginVersion() = default;
};

constexpr int32_t kGenericPluginInterfaceVersion = 16;

class IGenericPluginInstance : public IGenericPluginVersion {
public:
    virtual const char* productName() = 0;
    virtual IGenericPluginInstanceInterface* createInstanceInterface(void* host) = 0;
    virtual int32_t channelLayoutIndex() = 0;
    virtual int32_t instanceNumber() = 0;
    virtual uint32_t pluginTypeId() = 0;
    virtual const char* instanceName() = 0;
    virtual int32_t changeCount() = 0;
    virtual int32_t audioSourceCount() = 0;
    virtual int32_t levelSourcesPerChannel() = 0;
    virtual int32_t globalLevelSourceCount() = 0;
    virtual IAudioSource* audioSource(int32_t index) = 0;
    virtual ILevelSource* channelLevelSource(int32_t channel, int32_t index) = 0;
    virtual ILevelSource* levelSource(int32_t index) = 0;
    virtual ITrackContext* trackContext() = 0;
    virtual const char* displayName() = 0;
    virtual bool hasInstanceNumber(int32_t number) = 0;
    virtual void setInstanceName(const char* name) = 0;
    // Fits an interface size; the framework leaves the width unchanged.
    virtual void fitInterfaceSize(int32_t& width, int32_t height) = 0;

protected:
    ~IGenericPluginInstance() = default;
};

// The whole view of an instance of interface version 16.
class IGenericPlugin : public IGenericPluginInstance {
public:
    virtual int32_t perTrackIndex() = 0;
    // Four stamps: high 32 bits the process-wide block sequence number, low
    // 32 bits a sample position (-1 empty slot, -2 no position known).
    virtual const int64_t* positionStamps() = 0;
    virtual IAudioSourceBuffer* audioSourceAt(int32_t index) = 0;
    virtual void setPerTrackIndex(int32_t index) = 0;
    // Refreshes the display data when the listener is the attached one (null
    // when none is attached).
    virtual void idle(IGenericPluginListener* listener) = 0;

protected:
    ~IGenericPlugin() = default;
};
