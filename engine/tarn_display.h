// Per-band store of the spectral-dynamics frames that the processor sends in
// the display stream. Frames wait in a short ring so that the display shows
// each one about when its audio is heard (the ring spans the band's display
// latency), and two level sources give the editor's meters the band's
// detected level and its spectral gain change.
//
// Threading: the reader (editor refresh) and the meters (editor threads)
// touch the ring, the timer and the sources' values only under the object's
// own lock. The range and latency properties are set by the plug-in object.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/binary_stream.h"
#include "base/interval_timer.h"
#include "base/lock.h"
#include "base/property.h"
#include "dsp/fourier/level_meter.h"
#include "engine/tarn_plugin.h"

class TarnPlugin::SpectralAnalyzerData : public LockedObject, public PropertyOwner {
public:
    static constexpr int32_t kMaximumBins = 128;
    static constexpr float kSilence = -180.0f;
    // How long a band's meters hold, then fall, after its last new frame.
    static constexpr int32_t kHoldMilliseconds = 300;
    static constexpr int32_t kStaleMilliseconds = 610;

    struct Frame {
        float binWidth = 0.0f; // octaves
        float range = 0.0f;    // dB
        float level = kSilence;
        float lowerLimit = 0.0f; // log2 Hz
        int32_t binCount = 0;
        std::vector<float> bins; // reduction amount per bin, 0..1
        std::array<uint32_t, 4> emptyBinMask{};
        int64_t samplePosition = 0;

        void clear();
    };

    class SpectralLevelSource : public ILevelSource {
    public:
        SpectralLevelSource(SpectralAnalyzerData* data, int32_t index) : data(data), index(index) {}

        Detection detection() override { return detectionMode.get(); }
        // 0 the current value, 1 the held value, in dB.
        float level(int32_t channel) override;
        void resetPeaks() override;
        void resetOther() override {}

        // Recomputes from the displayed frame. Under the data object's lock.
        void update(const Frame& frame);

        Property<ILevelSource::Detection> detectionMode{ILevelSource::Lowest};
        int64_t evaluatedPosition = 0;
        float current = kSilence;
        float held = kSilence;
        float peak = kSilence;
        SpectralAnalyzerData* data;
        int32_t index; // 0 detected level, 1 gain change
    };

    // A ring of one frame; the timer is the platform's.
    SpectralAnalyzerData();
    ~SpectralAnalyzerData() override;

    // Reads the rest of one band record (after index and latency) into the
    // ring. False, with nothing stored, when the record is damaged.
    bool readFrame(BinaryDataReader& reader);
    // The ring length for the latency and the graphics setting; empties the ring.
    void resize();
    void propertyChanged(AbstractProperty* property) override;

    // The frame the display shows now: the oldest in the ring. Under the lock.
    const Frame& displayedFrame() const;
    int32_t ringLength() const { return static_cast<int32_t>(frames.size()); }
    // Frames per millisecond of display latency for a graphics setting.
    static float framesPerMillisecond(int32_t graphicsMode);

    Property<float> range{this, 0.0f};   // the band's Dynamic Range, dB
    Property<float> latency{this, 0.0f}; // display latency, ms
    int64_t lastPosition = 0;
    std::array<std::unique_ptr<SpectralLevelSource>, 2> sources;
    std::vector<Frame> frames;
    // Milliseconds since the last new frame arrived; tests may replace it.
    std::unique_ptr<IntervalTimer> timer;
    int32_t writeIndex = 0;

private:
    Frame incoming; // a record is read here first, then swapped into the ring
};
