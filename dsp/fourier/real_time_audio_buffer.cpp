/*
 * Records the inputs of three measurements side by side on the audio thread and hands them to
 * readers in whole blocks. A frame is a number: the index in `buffers` of the first of 3 *
 * channels consecutive blocks, one per measurement and channel. produce copies each slice into the
 * current frame and queues it once full; the first lock collects the queued frames, and the last
 * unlock gives them back for refilling. initialize has to run before either side starts, as it
 * creates the frames and the measurements.
 */
#include "dsp/fourier/real_time_audio_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

RealTimeAudioBuffer::Measurement::Measurement(RealTimeAudioBuffer* owner, int32_t channelCount)
    : enabled(this, true), buffer(owner), inputs(static_cast<size_t>(std::max(channelCount, 0)), nullptr) {}

void RealTimeAudioBuffer::Measurement::propertyChanged(AbstractProperty* property) {
    if (property == &enabled) buffer->updateActive();
}

// Nested locks share one collection: only the first gathers frames, so a second lock does not add
// blocks under a reader that is already at work.
void RealTimeAudioBuffer::Measurement::lock() {
    if (buffer->readerCount++ == 0) buffer->collect();
}

void RealTimeAudioBuffer::Measurement::unlock() {
    if (buffer->readerCount <= 0) return;
    if (--buffer->readerCount > 0) return;
    auto& c = buffer->collected;
    for (size_t i = c.size(); i-- > 0;) buffer->freeFrames.push(c[i]);
    c.clear();
}

const float* RealTimeAudioBuffer::Measurement::block(int32_t k, int32_t channel) {
    // With two channels, measurement 1 finds frame 12 in buffers[14] for channel 0 and buffers[15]
    // for channel 1.
    const int32_t frame = buffer->collected[static_cast<size_t>(k)];
    return buffer->buffers[static_cast<size_t>(buffer->channels * index + frame + channel)]->data;
}

RealTimeAudioBuffer::RealTimeAudioBuffer(wave::Environment* env)
    : wave::Producer(env), keepOldest(true), freeFrames(1024, 65536), filledFrames(1024, 65536) {}

RealTimeAudioBuffer::~RealTimeAudioBuffer() = default;

std::unique_ptr<RealTimeAudioBuffer::Measurement> RealTimeAudioBuffer::createMeasurement() {
    return std::make_unique<Measurement>(this, channels);
}

// One enabled measurement keeps the whole recorder active, and produce then records the disabled
// ones too.
void RealTimeAudioBuffer::updateActive() {
    bool any = false;
    for (auto& m : measurements) any = any || m->enabled.value;
    setActive(any);
}

void RealTimeAudioBuffer::initialize(int32_t channelCount, int32_t size, int32_t frames) {
    writeOffset = 0;
    readerCount = 0;
    overflow = false;
    currentFrame = -1;
    channels = channelCount;
    blockSize = size;
    frameCount = frames;
    int32_t frame;
    while (freeFrames.pop(frame)) {}
    while (filledFrames.pop(frame)) {}
    collected.clear();
    buffers.clear();
    if (measurements.empty()) {
        for (int32_t i = 0; i < 3; ++i) {
            measurements.push_back(createMeasurement());
            measurements.back()->index = i;
        }
    }
    for (auto& m : measurements) m->inputs.resize(static_cast<size_t>(std::max(channels, 0)), nullptr);
    // addFrames caps the rate at 768000, eight times 96000, so this reserve covers the largest
    // pool and later growth never moves the vector under a reader.
    const size_t most = static_cast<size_t>(std::lround(frameCount * 8.0));
    buffers.reserve(static_cast<size_t>(channels) * most * 3);
    collected.reserve(most);
    addFrames();
    sources.reserve(static_cast<size_t>(channels) * 3);
    registerResettable();
    setPosition(0);
}

// Ten frames stay ten at 48000 and become 20 at 192000. The pool only grows here: a lower rate
// keeps the extra frames.
void RealTimeAudioBuffer::addFrames() {
    const double rate = std::min<double>(environment->sampleRate, 768000.0);
    const size_t target = static_cast<size_t>(std::lround(frameCount * std::max(1.0, rate / 96000.0)));
    const size_t perFrame = static_cast<size_t>(3 * channels);
    if (perFrame == 0) return;
    while (buffers.size() < perFrame * target) {
        freeFrames.push(static_cast<int32_t>(buffers.size()));
        for (size_t i = 0; i < perFrame; ++i) {
            buffers.push_back(std::make_unique<wave::BasicBlock<float>>());
            buffers.back()->resize(blockSize);
        }
    }
}

void RealTimeAudioBuffer::produce(wave::BasicBlock<float>*, int32_t n, int32_t) {
    if (overflow.load(std::memory_order_acquire)) return;
    sources.clear();
    const float* zeros = environment->zeroBlock->data;
    for (auto& m : measurements) {
        for (int32_t c = 0; c < channels; ++c) {
            wave::Producer* p = m->inputs[static_cast<size_t>(c)];
            sources.push_back(p ? p->pull(n)->data : zeros);
        }
    }
    const size_t perFrame = sources.size();
    int32_t b = 0;
    while (b < n) {
        // With no free frame, keepOldest decides what is lost: the new audio, until a reader has
        // collected, or a frame already filled, which is recorded over. If neither queue has a
        // frame, the rest of the slice is dropped.
        if (currentFrame < 0) {
            int32_t frame;
            if (freeFrames.pop(frame)) {
                currentFrame = frame;
            } else if (keepOldest.value) {
                overflow.store(true, std::memory_order_release);
                return;
            } else if (filledFrames.pop(frame)) {
                currentFrame = frame;
            } else {
                return;
            }
        }
        // With blocks of 512 and 500 samples already written, a slice of 64 puts 12 samples here
        // and 52 into the next frame.
        const int32_t c = std::min(blockSize - writeOffset, n - b);
        for (size_t s = 0; s < perFrame; ++s)
            std::memcpy(buffers[static_cast<size_t>(currentFrame) + s]->data + writeOffset, sources[s] + b,
                        sizeof(float) * static_cast<size_t>(c));
        writeOffset += c;
        b += c;
        if (writeOffset >= blockSize) {
            filledFrames.push(currentFrame);
            currentFrame = -1;
            writeOffset = 0;
        }
    }
}

bool RealTimeAudioBuffer::collect() {
    // Taken and cleared at once: an overflow raised while this collect runs
    // must survive, so the next collect still drops the audio around the gap.
    const bool stale = overflow.exchange(false, std::memory_order_acq_rel);
    bool added = false;
    int32_t frame;
    while (filledFrames.pop(frame)) {
        if (stale) {
            freeFrames.push(frame);
        } else {
            collected.push_back(frame);
            added = true;
        }
    }
    return added;
}

// Frames a reader has collected stay with it. The queued ones and the unfinished one become free
// again, and addFrames enlarges the pool if the rate has risen.
void RealTimeAudioBuffer::reset() {
    int32_t frame;
    while (filledFrames.pop(frame)) freeFrames.push(frame);
    if (currentFrame >= 0) {
        freeFrames.push(currentFrame);
        writeOffset = 0;
        currentFrame = -1;
    }
    addFrames();
}
