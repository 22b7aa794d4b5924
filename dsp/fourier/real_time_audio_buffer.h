// Recent audio recorded on the audio thread for readers on other threads.
//
// Threading: the audio thread runs produce and reset. One reader at a time
// (the caller serialises readers) locks a measurement, reads the collected
// blocks and unlocks. Frames change hands only through the two lock-free
// queues: the audio thread pops `freeFrames` and pushes `filledFrames`, the
// reader does the opposite (the audio thread also pops `filledFrames` while
// keepOldest is false). Blocks in `collected` belong to the reader until
// unlock. Nothing on the audio path allocates or locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/lockfree_queue.h"
#include "base/property.h"
#include "dsp/wave/graph.h"

class ILockedSource {
public:
    virtual void lock() = 0;
    virtual void unlock() = 0;

protected:
    ~ILockedSource() = default;
};

class IAudioSource : public ILockedSource {
public:
    virtual int32_t blockLength() = 0;
    // The k-th available block of a channel, oldest first.
    virtual const float* block(int32_t k, int32_t channel) = 0;
    virtual int32_t blockCount() = 0;
    virtual int32_t channelCount() = 0;
    virtual ~IAudioSource() = default;
};

class RealTimeAudioBuffer : public wave::Producer {
public:
    class Measurement : public IAudioSource, public PropertyOwner {
    public:
        Measurement(RealTimeAudioBuffer* owner, int32_t channels);
        void propertyChanged(AbstractProperty* property) override;

        void lock() override;
        void unlock() override;
        int32_t blockLength() override { return buffer->blockSize; }
        const float* block(int32_t k, int32_t channel) override;
        int32_t blockCount() override { return static_cast<int32_t>(buffer->collected.size()); }
        int32_t channelCount() override { return buffer->channels; }

        Property<bool> enabled;
        RealTimeAudioBuffer* buffer;
        int32_t index = -1;
        // Producers to record, one per channel; null records silence.
        std::vector<wave::Producer*> inputs;
    };

    explicit RealTimeAudioBuffer(wave::Environment* env);
    ~RealTimeAudioBuffer() override;

    // Allocates every frame for the current rate; before processing starts.
    // Called again (new block size or channel count), it rebuilds every frame
    // and queue; the three measurements stay, so readers keep their pointers,
    // and keep the inputs of the channels that still exist.
    void initialize(int32_t channels, int32_t blockSize, int32_t frameCount);
    void produce(wave::BasicBlock<float>* block, int32_t n, int32_t kind) override;
    void reset() override;
    virtual std::unique_ptr<Measurement> createMeasurement();
    // Moves the filled frames to the readers; false when nothing was added.
    virtual bool collect();

    Property<bool> keepOldest;
    std::vector<std::unique_ptr<wave::BasicBlock<float>>> buffers;
    int32_t blockSize = 0;
    LockFreeQueue<int32_t> freeFrames;
    std::vector<const float*> sources;
    // Set by the audio thread, cleared by the reader.
    std::atomic<bool> overflow{false};
    int32_t readerCount = 0;
    std::vector<int32_t> collected;
    std::vector<std::unique_ptr<Measurement>> measurements;
    int32_t frameCount = 0;
    int32_t channels = 0;
    int32_t writeOffset = 0;
    int32_t currentFrame = -1;
    LockFreeQueue<int32_t> filledFrames;

private:
    void addFrames();
    void updateActive();
};
