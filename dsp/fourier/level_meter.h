// Meter readings with ballistics for readers on other threads.
//
// Threading: the audio thread only scans each slice for its extreme and
// posts it to a two-slot mailbox (compare-and-swap of the index). The reader
// takes the newest posting and runs the level, peak-hold and maximum
// trackers on its own thread; with no new audio it decays them by the time
// that passed. Everything the trackers use belongs to the reader: property
// changes (setting thread) and reset (audio or host thread) never touch it,
// they post requests that the reader applies at its next reading. The
// setting thread hands the new settings over under a lock that only it and
// the reader take; reset only sets a request bit, so the audio thread never
// waits. The audio thread reads its own three values through atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/interval_timer.h"
#include "base/property.h"
#include "dsp/wave/graph.h"

class ILevelSource {
public:
    // Highest: readings rise with activity (levels); Lowest: they fall.
    enum Detection : int32_t { Lowest = 0, Highest = 1 };
    // What `level` returns; 3 and 4 are reserved.
    enum Info : int32_t { Level = 0, PeakHold = 1, Maximum = 2, Reserved3 = 3, Reserved4 = 4 };

    virtual Detection detection() = 0;
    virtual float level(int32_t info) = 0;
    virtual void resetPeaks() = 0;
    virtual void resetOther() = 0;

protected:
    ~ILevelSource() = default;
};

// Answers ILevelSource::detection through a hook of another name, so that a
// source may carry its own `detection` setting under that name.
class DetectionAnsweringSource : public ILevelSource {
public:
    Detection detection() override { return detectionSetting(); }

protected:
    virtual Detection detectionSetting() = 0;
    ~DetectionAnsweringSource() = default;
};

class LevelMeter : public wave::FilterBase, public DetectionAnsweringSource, public PropertyOwner {
public:
    enum LevelDomain : int32_t { Linear = 0, Decibels = 1, Power = 2 };

    struct Tracker {
        float value = 0.0f;
        int32_t count = 0;
        int32_t holdSamples = 0;
        float stepPerSample = 0.0f;
    };

    explicit LevelMeter(wave::Environment* env);
    ~LevelMeter() override;

    // ILevelSource, reader's thread.
    float level(int32_t info) override;
    void resetPeaks() override;
    void resetOther() override {}

    // Audio thread (reset also on the host's thread, as the environment resets).
    void produce(wave::BasicBlock<float>* block, int32_t n, int32_t kind) override;
    void reset() override;
    // Setting thread.
    void propertyChanged(AbstractProperty* property) override;

    Property<ILevelSource::Detection> detection;
    Property<bool> latchOvers;
    Property<float> holdTime;
    Property<float> timeoutMs;
    Property<LevelDomain> inputDomain;
    Property<float> ceiling;
    Property<float> floor;
    Property<LevelDomain> outputDomain;
    Property<float> peakHoldTime;
    Property<float> peakFallRate;
    Property<float> levelFallRate;

    // The settings the trackers work with, copied from the properties.
    struct Settings {
        ILevelSource::Detection detection = Highest;
        bool latchOvers = true;
        float holdTime = 0.05f;
        float timeoutMs = 100.0f;
        LevelDomain inputDomain = Linear;
        float ceiling = 6.0f;
        float floor = -90.0f;
        LevelDomain outputDomain = Decibels;
        float peakHoldTime = 2.0f;
        float peakFallRate = 15.0f;
        float levelFallRate = 150.0f;
    };

    // Requests posted to the reader.
    static constexpr uint32_t kRequestSettings = 1; // new settings wait in `pending`
    static constexpr uint32_t kRequestRange = 2;    // floor or ceiling changed
    static constexpr uint32_t kRequestMode = 4;     // detection or a domain changed
    static constexpr uint32_t kRequestReset = 8;    // readings back to rest
    std::atomic<uint32_t> requests{0};

    // Reader's state.
    Settings settings;
    float sampleRate = 0.0f;
    float inputRest = 0.0f;
    float rest = 0.0f;
    bool latched = false;
    bool decaying = false;
    float candidate = 0.0f;
    Tracker trackers[3];
    // Index of the newest posting, -1 when empty. It wraps within the
    // non-negative range so that long runs without a reader stay valid.
    std::atomic<int32_t> mailbox{-1};
    struct Slot {
        std::atomic<float> peak{0.0f};
        std::atomic<int32_t> samples{0};
    } slots[2];
    std::unique_ptr<IntervalTimer> timer;

private:
    Settings currentSettings() const;
    void applyRequests();
    void computeDerived();
    void resetReadings();
    void deliver(float v, int32_t samples);
    void updateTracker(int i, float x, int32_t samples);
    void publishAudioSettings();
    Detection detectionSetting() override { return audioHighest.load(std::memory_order_relaxed) ? Highest : Lowest; }
    bool highest() const { return settings.detection == Highest; }

    // Handed from the setting thread to the reader.
    std::mutex pendingLock;
    Settings pending;
    // The environment's rate at the last reset, for the reader.
    std::atomic<float> resetRate{0.0f};
    // What the audio thread needs: detection, whether it measures
    // magnitudes, and the input value of the rest reading.
    std::atomic<bool> audioHighest{true};
    std::atomic<bool> audioMagnitudes{true};
    std::atomic<float> audioInputRest{0.0f};
};
