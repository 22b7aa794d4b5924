// The product's band and result curves.
//
// TarnCurve adds the band parameters the generic curve has no slot for
// (dynamics timing, side-chain filter and audition, spectral density and
// tilt) and shows the live action of a spectral-dynamics band: its result
// curve follows, column by column, the gain reduction the processor measured
// in each frequency region, blended between the static response and the
// response at gain + range.
//
// Threading: window thread only. The band's spectral frames are written by
// the editor's refresh under the data object's lock; graphFor and
// buildColumnMap read them under that lock and copy what they need into the
// curve's own fixed buffers before unlocking. Nothing here allocates per
// frame: the bin buffers are fixed, the column buffers change size only with
// the display width.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/aligned_buffer.h"
#include "eq-display/product/tarn_controller.h"
#include "engine/tarn_display.h"
#include "interface/eq-sketch/eq_sketch_controller.h"

class AbstractPluginParameter;
class IntervalTimer;
class PluginParameterSet;

class TarnController::TarnCurve : public EQSketchController::EQSketchCurve {
public:
    static constexpr int32_t kExtraCount = 8;
    enum Extra : int32_t {
        AttackExtra = 0,
        ReleaseExtra = 1,
        SideChainFilteringExtra = 2,
        SideChainLowExtra = 3,
        SideChainHighExtra = 4,
        SideChainAuditionExtra = 5,
        SpectralDensityExtra = 6,
        SpectralTiltExtra = 7,
    };
    // log2 of 100 Hz and 3000 Hz: the side-chain band of a new band.
    static constexpr float kSideChainLowDefault = 6.643856f;
    static constexpr float kSideChainHighDefault = 11.550747f;
    // The frame mask has one bit per bin; the processor never sends more.
    static constexpr int32_t kMaximumBins = TarnPlugin::SpectralAnalyzerData::kMaximumBins;
    // After the last frame the shading holds, fades out by kFadeEndMs and
    // the band counts as stale after kStaleMs.
    static constexpr int32_t kRecentMs = 300;
    static constexpr int32_t kFadeEndMs = 600;
    static constexpr int32_t kStaleMs = 610;
    static constexpr int32_t kStaleCheckMs = 200;
    // Share of the distance to a new frame's reduction covered per update.
    static constexpr float kFollow = 0.75f;
    static constexpr float kMaximumShadingRange = 30.0f;
    // The reduction shown for a bin that takes the whole signal away.
    static constexpr float kFullReduction = 180.0f;

    // Per display column: the two bins blended and the second one's weight
    // (-1, -1, 0 when no bin applies).
    struct ColumnBins {
        int32_t first = -1;
        int32_t second = -1;
        float weight = 0.0f;
    };
    // What a column map was built for: the frame's bins and the display's
    // columns (their count and the frequencies of the outermost two).
    struct FrameLayout {
        int32_t binCount = 0;
        float firstBin = 0.0f; // log2 Hz
        float binStep = 0.0f;  // octaves
        int32_t columns = 0;
        float firstColumn = 0.0f; // log2 Hz
        float lastColumn = 0.0f;
        bool operator==(const FrameLayout&) const = default;
    };

    explicit TarnCurve(TarnController* owner);
    ~TarnCurve() override;

    // ---- EQController::Curve
    void clearDynamics() override;
    void copyFrom(Curve* other) override;
    const AlignedBuffer<float>* graphFor(int32_t resultCurveIndex) override;
    void initBand(gui::Point point, int32_t flags, int32_t placementValue, int32_t speakerSet) override;
    void invalidate() override;

    // Binds the extra parameters of the band set (and the Spectral Tilt of
    // its extension set, found through the plug-in that owns the set).
    void bindExtras(PluginParameterSet* bandSet);
    // Every extra to its default, the side-chain band to 100 Hz ... 3 kHz
    // and Spectral Tilt on; no gestures.
    void resetExtras();
    // Whether the band has no spectral shading left to show. A stale band
    // looks for a new frame at most every kStaleCheckMs.
    bool spectralStale();
    // Maps the display columns onto the newest frame's bins. Under the data's lock.
    void buildColumnMap();

    // The reduction in dB that a frame's bin value stands for (0 for a value
    // that is no number).
    static float binReduction(float value);
    // Spectral Enabled is bound and on.
    bool spectralEnabled() const;

    TarnController* tarn; // not owned
    PluginParameterSet* bandSet = nullptr;
    std::array<AbstractPluginParameter*, kExtraCount> extras{};
    // The band's frames; the builder sets it. Not owned.
    TarnPlugin::SpectralAnalyzerData* spectralData = nullptr;
    // Shown reduction per bin, dB.
    std::array<float, kMaximumBins> binReductions{};
    // Shading per display column, as a gain in dB (width + 4 entries used).
    AlignedBuffer<float> spectralGraph;
    std::vector<ColumnBins> columnMap;
    FrameLayout frameLayout;
    int64_t lastStamp = 0;
    bool stale = true;
    bool graphStale = true;
    bool mapBuilt = false;
    // The first look at the data has been taken.
    bool primed = false;
    // The last stale check found a frame the band has not shown yet.
    bool newFrameSeen = false;
    // Restarted on every stale check; tests may replace it.
    std::unique_ptr<IntervalTimer> checkTimer;
    // How often the column map was built.
    int32_t columnMapBuilds = 0;

private:
    // Whether the newest frame is one the band has not shown yet. Under the lock.
    bool isNewFrame(const TarnPlugin::SpectralAnalyzerData::Frame& frame);
    // Milliseconds since the data's last new frame.
    int32_t sinceLastFrame() const;
    // No shading left: the band shows its static response again.
    void becomeStale();
    // The layout a map for this frame and the display's columns would have.
    FrameLayout layoutFor(const TarnPlugin::SpectralAnalyzerData::Frame& frame, int32_t columns) const;
    void recomputeGraph(const FrameLayout& layout, int32_t columns, float range);
};

class TarnController::TarnResultCurve : public EQSketchController::EQSketchResultCurve {
public:
    TarnResultCurve(TarnController* owner, int32_t placement, int32_t speakerSet, int32_t channel);

    // Thin lines in the compact display: 0.8 px, 1.3 px from size step 2 on.
    float lineWidth() override;

    TarnController* tarn; // not owned
};
