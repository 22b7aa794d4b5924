// Spectrum analysis of recent audio for the editor's displays.
//
// Threading: an analyzer runs on the reader's side (an editor thread), on
// the first lock of any of its spectra; all users of one analyzer must be on
// one thread. It reads its sources under their own locks and allocates
// nothing while running.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/interval_timer.h"
#include "base/property.h"
#include "dsp/fourier/real_time_audio_buffer.h"
#include "dsp/fourier/fft.h"
#include "dsp/wave/graph.h"

// A lockable magnitude spectrum with a counter that changes with every frame.
class SpectrumSource {
public:
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual ~SpectrumSource() = default;
    // Linear amplitudes of bins 0 ... size()/2 (a full-scale sine reads 1.0).
    virtual const float* data() = 0;
    // FFT size n: bin k lies at k * rate / n hertz.
    virtual int32_t size() = 0;
    virtual int32_t counter() = 0;
};

// Levels in dB of a spectrum display, with the floor and the tilt (dB per
// octave) that they include.
class ISpectrumLevelSource {
public:
    virtual const float* levels(int32_t& count, float& floor, float& tilt) = 0;

protected:
    ~ISpectrumLevelSource() = default;
};

class RealTimeFrequencyAnalyzer {
public:
    class SpectrumMeasurement : public SpectrumSource {
    public:
        explicit SpectrumMeasurement(RealTimeFrequencyAnalyzer* owner);
        void lock() override;
        void unlock() override;
        const float* data() override { return spectrum.data; }
        int32_t size() override { return analyzer->plan.size; }
        int32_t counter() override { return updateCount; }

        RealTimeFrequencyAnalyzer* analyzer;
        // Set by the owner while no lock is held.
        IAudioSource* source = nullptr;
        wave::BasicBlock<float> spectrum;
        int32_t updateCount = 0;
    };

    // The second argument is not read.
    RealTimeFrequencyAnalyzer(int32_t measurementCount, int32_t unused, int32_t smallerSize, int32_t largerSize);
    virtual ~RealTimeFrequencyAnalyzer();
    RealTimeFrequencyAnalyzer(const RealTimeFrequencyAnalyzer&) = delete;
    RealTimeFrequencyAnalyzer& operator=(const RealTimeFrequencyAnalyzer&) = delete;

    // Milliseconds without a frame after which three times as long a pause
    // restarts the history.
    static int32_t staleAfterMs(int32_t n);

    Property<int> resolution;
    FFT<float> plan;
    std::vector<SpectrumMeasurement*> measurements;
    int32_t channelsPerMeasurement = 16;
    std::vector<wave::BasicBlock<float>*> history;
    std::vector<FFT<float>::Buffer*> records;
    int32_t writePosition = 0;
    bool primed = false;
    int32_t lockCount = 0;
    std::unique_ptr<IntervalTimer> timer;

private:
    void analyse();
    void analyseFrame(int32_t frame);
};

// Picks the prominent local maxima of a spectrum.
class SpectrumPeakFinder {
public:
    struct Peak {
        int32_t bin;
        float score;
    };

    SpectrumPeakFinder() : maxPeaks(0), width(1), firstIndex(0), threshold(0.0f), absolute(false) {}
    void find();

    Property<int> maxPeaks;
    Property<int> width;
    Property<int> firstIndex;
    Property<float> threshold;
    Property<bool> absolute;
    const float* values = nullptr;
    int32_t valueCount = 0;
    std::vector<Peak> peaks;
};
