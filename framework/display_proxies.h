// Display data on the editor's side: the plug-in object refills these from
// the processor's display stream on its timer, and editors (its own, or
// other instances' through the instance registry) read them through the
// ordinary source interfaces.
//
// Threading: the owner fills every proxy under its display-data critical
// section (re-entrant). Readers on other threads or in other libraries use
// lockForReader/unlockForReader, which hold that section; the owner's own
// editor reads with the no-op lock on the filling thread.
#pragma once

#include <cstdint>
#include <vector>

#include "base/binary_stream.h"
#include "base/lock.h"
#include "dsp/fourier/analyzer.h"
#include "framework/plugin_instance.h"

// A ring of the most recent audio blocks, about a quarter of a second.
class AudioSourceProxy : public IAudioSourceBuffer {
public:
    explicit AudioSourceProxy(CriticalSection* displayLock) : lockSection(displayLock) {}
    AudioSourceProxy(const AudioSourceProxy&) = delete;
    AudioSourceProxy& operator=(const AudioSourceProxy&) = delete;
    ~AudioSourceProxy() override = default;

    // The owner fills the ring on the reading thread: nothing to hold.
    void lock() override {}
    // Marks every block as read.
    void unlock() override { readIndex = writeIndex; }
    int32_t blockLength() override { return blockLength_; }
    // Indexes below the capacity count from the first unread block; larger
    // ones are absolute ring indexes (as lockForReader returns them).
    const float* block(int32_t index, int32_t channel) override;
    int32_t blockCount() override;
    int32_t channelCount() override { return channelCount_; }
    int32_t lockForReader(int64_t& lastTotal, int32_t& count) override;
    void unlockForReader() override;

    // Reads one audio-source chunk of the display stream.
    void fill(BinaryDataReader& reader);

    int32_t blockLength_ = 0;
    std::vector<float> storage;
    int32_t capacity = 0;
    int32_t channelCount_ = 0;
    int32_t readIndex = 0;
    float sampleRate = 44100.0f;  // sizes the ring; kept up to date by the owner
    CriticalSection* lockSection; // the owner's display-data lock, not owned
    int64_t totalBlocks = 0;
    int32_t writeIndex = 0;
};

// The latest readings of one level meter; reset requests wait in `requests`
// until the owner sends them to the processor.
class LevelSourceProxy : public ILevelSource {
public:
    enum Request : uint8_t { ResetPeaks = 1, ResetOther = 2 };

    Detection detection() override { return static_cast<Detection>(detectionValue); }
    float level(int32_t info) override { return info >= 0 && info < 5 ? levels[info] : -180.0f; }
    void resetPeaks() override { requests |= ResetPeaks; }
    void resetOther() override { requests |= ResetOther; }
    virtual ~LevelSourceProxy() = default;

    // Five float levels, then the int32 detection.
    void fill(BinaryDataReader& reader);
    // The pending requests, cleared.
    uint8_t takeRequests() {
        const uint8_t r = requests;
        requests = 0;
        return r;
    }

    int32_t detectionValue = 1;
    float levels[5] = {-180.0f, -180.0f, -180.0f, -180.0f, -180.0f};
    uint8_t requests = 0;
};

// The latest spectrum, merged by maximum until a reader has taken it, so
// that no peak between two reads is lost.
class SpectrumSourceProxy : public SpectrumSource {
public:
    void lock() override {}
    void unlock() override { consumed = true; }
    const float* data() override { return spectrum.empty() ? nullptr : spectrum.data(); }
    int32_t size() override { return static_cast<int32_t>(spectrum.size()); }
    int32_t counter() override { return frameCounter; }

    // int32 frame counter, int32 n, n floats.
    void fill(BinaryDataReader& reader);

    bool consumed = false;
    std::vector<float> incoming;
    std::vector<float> spectrum;
    int32_t frameCounter = 0;
};

// Up to 16 level sources read as one: the loudest when the first source's
// detection is Highest, else the lowest.
class CombinedLevelSource : public ILevelSource {
public:
    static constexpr int32_t kMaxSources = 16;

    Detection detection() override;
    float level(int32_t info) override;
    void resetPeaks() override;
    void resetOther() override;
    virtual ~CombinedLevelSource() = default;

    int32_t count = kMaxSources;
    ILevelSource* sources[kMaxSources] = {}; // not owned; the first must be set
};
