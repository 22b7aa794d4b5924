// One analyzer curve's levels: maps display columns onto the FFT bins of a
// SpectrumSource, applies rise and fall ballistics (or long-term averaging),
// a spectral tilt around 1 kHz and a timeout, and smooths the result while
// keeping its peaks.
//
// Threading: interface thread only. update() reads the source, so its caller
// holds the source's lock around it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/aligned_buffer.h"
#include "base/interval_timer.h"
#include "base/property.h"
#include "dsp/fourier/analyzer.h"

class BinaryDataReader;

class SpectrumPresenter : public PropertyOwner, public ISpectrumLevelSource {
public:
    // One run of display bins that read the same FFT bin range: at low
    // frequencies a record spans several columns, at high frequencies several
    // FFT bins.
    struct Bin {
        int32_t firstBin; // first display bin covered
        int32_t fftBin;   // last FFT bin read
        float value;      // target level in dB; in accumulate mode the sum of magnitudes
        float level;      // displayed level in dB before smoothing
    };

    static constexpr int32_t kKernelTaps = 16;
    // Leading entries of the smoothing buffers that stand for bins below 0.
    static constexpr int32_t kLead = 16;

    // `source` is not owned and may be null. `clock` (owned) times the gaps
    // between frames; null takes the platform's interval timer.
    explicit SpectrumPresenter(SpectrumSource* source, IntervalTimer* clock = nullptr);
    SpectrumPresenter(const SpectrumPresenter&) = delete;
    SpectrumPresenter& operator=(const SpectrumPresenter&) = delete;

    void propertyChanged(AbstractProperty* property) override;
    virtual ~SpectrumPresenter();
    const float* levels(int32_t& count, float& floorOut, float& tiltOut) override;

    // One display frame, `elapsedMs` after the previous one.
    void update(int32_t elapsedMs);
    // Rebuilds the records for the source's current FFT size and the display
    // geometry, carrying levels over from the old records.
    void rebuildBins();
    // dB that the tilt adds at display bin b.
    float tiltOffset(float b) const { return tilt.value * octavesPerBin * (b - kiloHertzBin); }
    // The ".spectrum" file of what the presenter shows (reference_file.cpp).
    bool saveSpectrum(const std::string& utf8Path);
    bool loadSpectrum(BinaryDataReader& reader);

    SpectrumSource* source;

    Property<int32_t> binCount;
    Property<float> riseTime;
    Property<bool> accumulate;
    Property<bool> running;
    Property<bool> hold;
    LimitedProperty<float> riseDamping;
    Property<int32_t> focusBin;
    LimitedProperty<float> fallDamping;
    Property<float> maxFrequency;
    Property<float> minFrequency;
    Property<float> floor;
    Property<float> fallTime;
    Property<float> sampleRate;
    LimitedProperty<int32_t> smoothingWidth;
    Property<float> tilt;

    // Functions of the display bin giving dB added before smoothing.
    std::vector<std::function<float(int32_t)>> offsetCurves;
    int32_t accumulatedFrames = 0;
    AlignedBuffer<float> kernel;
    // kLead entries, binCount bins rounded up to a multiple of four and
    // kKernelTaps entries past them.
    AlignedBuffer<float> work;
    AlignedBuffer<float> peaks;
    // At least binCount entries, a multiple of four.
    AlignedBuffer<float> output;
    std::vector<Bin> bins;
    int32_t fftSize = 0;
    int32_t lastFrameCounter = -1;
    float octavesPerBin = 0.0f;
    float kiloHertzBin = 0.0f;
    float holdFade = 0.0f;
    bool timedOut = false;
    bool rebuildPending = true;
    float floorAtRebuild = -60.0f;
    std::unique_ptr<IntervalTimer> frameTimer;

private:
    void buildKernel();
    void updateGeometry();
    bool takeFrame();
    void checkTimeout();
    void accumulatedLevels();
    void ballistics(int32_t elapsedMs);
    void smooth();

    // The records before a rebuild; kept to reuse its storage.
    std::vector<Bin> oldBins;
};
