/*
 * Shades an EQ band by the reductions measured in its spectral frames. graphFor starts from the
 * band's static graph and moves each column towards the dynamic graph, using smoothed bin
 * reductions and a cached map from columns to bins. spectralStale tells the display whether such a
 * band still has something new to draw; the two share the last frame stamp and the stale flags,
 * and read frames under the spectral data's lock. The curve also binds, resets and copies the band
 * parameters that the base curve does not handle, and the result curve adapts its line width to
 * the appearance.
 */
#include "eq-display/product/tarn_curve.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/interval_timer.h"
#include "base/lock.h"
#include "engine/tarn_parameters.h"
#include "framework/parameter_set.h"
#include "framework/plugin_parameter.h"
#include "gui/user_interface.h"

using TarnCurve = TarnController::TarnCurve;
using Frame = TarnPlugin::SpectralAnalyzerData::Frame;

namespace {

constexpr float kCurvePi = 3.14159265358979f;
// A bin value this close to 1 stands for a bin that is cut completely.
constexpr float kFullCut = 1e-10f;

// The bins of a frame that can be read: its count, but never more than the
// mask's 128 bits nor the values it really holds.
int32_t usableBins(const Frame& frame) {
    const int32_t held = static_cast<int32_t>(std::min<size_t>(frame.bins.size(), size_t(TarnCurve::kMaximumBins)));
    return std::clamp(frame.binCount, 0, held);
}

// A frame whose bins cannot be placed on the frequency axis shows nothing.
bool placeable(const Frame& frame) {
    return std::isfinite(frame.lowerLimit) && std::isfinite(frame.binWidth) && frame.binWidth > 0.0f;
}

// The mask is split into 32-bit words, so bin 37 is bit 5 of word 1. The index must lie within the
// usable bins.
bool binIsEmpty(const Frame& frame, int32_t bin) {
    return (frame.emptyBinMask[size_t(bin >> 5)] >> uint32_t(bin & 31) & 1u) != 0;
}

} // namespace

TarnCurve::TarnCurve(TarnController* owner)
    : EQSketchController::EQSketchCurve(owner),
      tarn(owner),
      checkTimer(owner->userInterface ? owner->userInterface->createIntervalTimer() : createIntervalTimer()) {}

TarnCurve::~TarnCurve() = default;

// Turns a bin value into a positive reduction in dB, at most kFullReduction. A value of 0.5 leaves
// 0.5, and 20 × log10(0.5) gives about 6 dB; 0 gives none. Values above 2 come out negative and
// are clamped to 0 when the graph is built.
float TarnCurve::binReduction(float value) {
    if (!std::isfinite(value)) return 0.0f;
    const float rest = std::fabs(1.0f - value);
    if (!(rest > kFullCut)) return kFullReduction;
    return -std::max(20.0f * std::log10(rest), -kFullReduction);
}

bool TarnCurve::spectralEnabled() const { return parameters[SpectralSlot] && position(SpectralSlot) != 0; }

// ---- extra parameters

void TarnCurve::bindExtras(PluginParameterSet* set) {
    bandSet = set;
    // Cleared first so that a set of another kind leaves only null entries, which the reset and
    // copy loops skip.
    extras.fill(nullptr);
    auto* band = dynamic_cast<EQParameterSet*>(set);
    if (!band) return;
    extras[AttackExtra] = &band->attack;
    extras[ReleaseExtra] = &band->release;
    extras[SideChainFilteringExtra] = &band->sideChainFiltering;
    extras[SideChainLowExtra] = &band->sideChainLowFrequency;
    extras[SideChainHighExtra] = &band->sideChainHighFrequency;
    extras[SideChainAuditionExtra] = &band->sideChainAudition;
    extras[SpectralDensityExtra] = &band->spectralDensity;
    // The tilt is kept outside the band's own set, in the owner's extension array, so the band
    // index is checked before it is used there.
    auto* parameters = dynamic_cast<TarnParameters*>(band->owner);
    if (parameters && band->bandIndex >= 0 && band->bandIndex < TarnParameters::kBandCount)
        extras[SpectralTiltExtra] = &parameters->bandExtensions[band->bandIndex].spectralTilt;
}

void TarnCurve::resetExtras() {
    for (AbstractPluginParameter* p : extras)
        if (p) p->setValue(p->defaultValue(), 0);
    // These three replace the parameter's own default, so they have to follow the loop.
    if (AbstractPluginParameter* p = extras[SideChainLowExtra]) p->setValue(kSideChainLowDefault, 0);
    if (AbstractPluginParameter* p = extras[SideChainHighExtra]) p->setValue(kSideChainHighDefault, 0);
    if (AbstractPluginParameter* p = extras[SpectralTiltExtra]) p->setValue(p->valueFromTyped(1.0f), 0);
}

void TarnCurve::clearDynamics() {
    resetExtras();
    EQSketchController::EQSketchCurve::clearDynamics();
}

// An extra is copied only when both curves have it bound. The base copy runs in any case, also for
// a curve of another type.
void TarnCurve::copyFrom(Curve* other) {
    if (auto* source = dynamic_cast<TarnCurve*>(other); source && source != this)
        for (size_t i = 0; i < extras.size(); ++i)
            if (extras[i] && source->extras[i]) extras[i]->setValue(source->extras[i]->value(), 0);
    EQSketchController::EQSketchCurve::copyFrom(other);
}

void TarnCurve::initBand(gui::Point point, int32_t flags, int32_t placementValue, int32_t speakerSet) {
    resetExtras();
    EQSketchController::EQSketchCurve::initBand(point, flags, placementValue, speakerSet);
}

// Only marks the graph. The next graphFor recomputes it, and rebuilds the column map only if the
// layout has changed too.
void TarnCurve::invalidate() {
    EQSketchController::EQSketchCurve::invalidate();
    graphStale = true;
}

// ---- spectral shading

bool TarnCurve::isNewFrame(const Frame& frame) {
    // The stamp is compared but not recorded; graphFor records it. So spectralStale can ask
    // without using up the frame.
    if (frame.samplePosition == lastStamp) return false;
    // A stamp below the last one is a processor that started counting
    // again; it counts as new only while frames really arrive, so that a
    // ring of old frames is not shown again when the display opens.
    return frame.samplePosition > lastStamp || sinceLastFrame() <= kRecentMs;
}

// Without data or a timer the age is the largest possible, so every check for recent frames fails.
int32_t TarnCurve::sinceLastFrame() const {
    return spectralData && spectralData->timer ? spectralData->timer->elapsed() : INT32_MAX;
}

void TarnCurve::becomeStale() {
    stale = true;
    newFrameSeen = false;
    binReductions.fill(0.0f);
    invalidate();
}

const AlignedBuffer<float>* TarnCurve::graphFor(int32_t resultCurveIndex) {
    const AlignedBuffer<float>* base = EQSketchController::EQSketchCurve::graphFor(resultCurveIndex);
    // Only the band's own magnitude graph is shaded; any other graph the base class picks is
    // passed through unchanged.
    if (!spectralData || !spectralEnabled() || base != &magnitude) return base;

    const int32_t columns = graph.buffer.size;
    // The sign is dropped because the direction of the shading comes from the dynamic graph lying
    // above or below the static one.
    const float range =
        std::min(std::fabs(copies[DynamicRangeSlot] * controller->gainScale.value), kMaximumShadingRange);
    const bool dynamicShown = dynamicsShown && dynamicGraph.buffer.size == columns;

    // Held until the return, since the frame is used by reference here and read again by
    // buildColumnMap.
    ScopedLock guard(spectralData);
    const Frame& frame = spectralData->displayedFrame();
    const int32_t bins = placeable(frame) ? usableBins(frame) : 0;
    // Leaves before any state changes. The negated comparison also catches a NaN range, and a zero
    // range would be divided by in recomputeGraph.
    if (bins == 0 || columns == 0 || !dynamicShown || !(range > 0.0f)) return base;

    if (!primed) {
        // What the data held before the band first looked is history, unless
        // it is still arriving: then the newest frame shows at once.
        primed = true;
        if (sinceLastFrame() > kRecentMs) lastStamp = spectralData->lastPosition;
        stale = true;
        newFrameSeen = false;
        binReductions.fill(0.0f);
        graphStale = true;
    }
    const bool fresh = isNewFrame(frame);
    if (fresh) lastStamp = frame.samplePosition;
    // binsChanged compares only the three bin fields. A zoom or resize therefore rebuilds the map,
    // but the smoothed reductions carry on without a jump.
    const FrameLayout layout = layoutFor(frame, columns);
    // New bins are shown at once; the same bins move towards each new frame.
    const bool binsChanged = !mapBuilt || layout.binCount != frameLayout.binCount ||
                             layout.firstBin != frameLayout.firstBin || layout.binStep != frameLayout.binStep;
    const int32_t sinceFrame = sinceLastFrame();

    // While frames are recent this branch also runs for a frame already seen, so each call brings
    // the reductions closer to it.
    if (fresh || (sinceFrame <= kRecentMs && !stale)) {
        stale = false;
        newFrameSeen = false;
        for (int32_t i = 0; i < bins; ++i) {
            const float d = binReduction(frame.bins[size_t(i)]);
            float& r = binReductions[size_t(i)];
            r = binsChanged ? d : r + kFollow * (d - r);
        }
        recomputeGraph(layout, columns, range);
    } else if (!stale) {
        // Once frames stop, the last frame's reductions shrink linearly with time: halfway between
        // kRecentMs and kFadeEndMs, 8 dB shows as 4. They are taken from the frame each time, so
        // the result does not depend on how often this is called.
        const float t = float(sinceFrame - kRecentMs) / float(kFadeEndMs - kRecentMs);
        const float keep = 1.0f - std::min(t, 1.0f);
        for (int32_t i = 0; i < bins; ++i) binReductions[size_t(i)] = binReduction(frame.bins[size_t(i)]) * keep;
        if (sinceFrame > kStaleMs) {
            stale = true;
            newFrameSeen = false;
        }
        recomputeGraph(layout, columns, range);
    } else if (graphStale || !mapBuilt || !(layout == frameLayout)) {
        // A stale band keeps its reductions; only the underlying graphs or the layout have
        // changed.
        recomputeGraph(layout, columns, range);
    }
    return &spectralGraph;
}

TarnCurve::FrameLayout TarnCurve::layoutFor(const Frame& frame, int32_t columns) const {
    FrameLayout layout;
    layout.binCount = placeable(frame) ? usableBins(frame) : 0;
    layout.firstBin = frame.lowerLimit;
    layout.binStep = frame.binWidth;
    layout.columns = columns;
    // Column i stands for x = i - 2, so 100 columns run from x = -2 to x = 97. buildColumnMap uses
    // the same offset.
    layout.firstColumn = controller->frequencyForX(-2.0f);
    layout.lastColumn = controller->frequencyForX(float(columns - 3));
    return layout;
}

// Needs the spectral data's lock, because a changed layout makes buildColumnMap read the frame.
void TarnCurve::recomputeGraph(const FrameLayout& layout, int32_t columns, float range) {
    graphStale = false;
    if (!mapBuilt || !(layout == frameLayout)) buildColumnMap();
    spectralGraph.resize(columns);
    const int32_t bins = frameLayout.binCount;
    const float* a = graph.buffer.data;
    const float* b = dynamicGraph.buffer.data;
    // Indexes outside the frame count as no reduction, so the shading runs out to nothing beyond
    // the first and last bin.
    auto reductionOf = [this, bins](int32_t bin) { return bin >= 0 && bin < bins ? binReductions[size_t(bin)] : 0.0f; };
    const int32_t mapped = std::min(columns, int32_t(columnMap.size()));
    for (int32_t i = 0; i < mapped; ++i) {
        const ColumnBins& m = columnMap[size_t(i)];
        const float r = (1.0f - m.weight) * reductionOf(m.first) + m.weight * reductionOf(m.second);
        // The blend is done in y and then turned into gain. With a at 100, b at 140, a reduction
        // of 6 and a range of 12, the column lands at 120; reductions beyond the range stop at b.
        const float shown = std::clamp(std::isfinite(r) ? r : 0.0f, 0.0f, range);
        spectralGraph.data[i] = yToGain(a[i] + (b[i] - a[i]) * shown / range);
    }
}

// The caller holds the lock when there is spectral data. Map and frameLayout are stored together,
// so comparing layouts is enough to tell whether the map still fits.
void TarnCurve::buildColumnMap() {
    ++columnMapBuilds;
    const int32_t columns = std::max(graph.buffer.size, 0);
    columnMap.resize(size_t(columns));
    std::fill(columnMap.begin(), columnMap.end(), ColumnBins{});
    mapBuilt = true;
    if (!spectralData) {
        frameLayout = FrameLayout{};
        return;
    }
    const Frame& frame = spectralData->displayedFrame();
    frameLayout = layoutFor(frame, columns);
    const int32_t bins = frameLayout.binCount;
    if (bins == 0) return;

    int32_t previous = -1;
    for (int32_t i = 0; i < columns; ++i) {
        ColumnBins m;
        // Position in bins: with a lower limit of 100 and a bin width of 50, a column at 225 gives
        // 2.5, between bins 2 and 3.
        const float p = (controller->frequencyForX(float(i - 2)) - frame.lowerLimit) / frame.binWidth;
        if (!std::isfinite(p) || p < -1.0f || p > float(bins)) {
            // No bin reaches this column.
        } else if (p < 0.0f) {
            m.first = previous;
            m.second = 0;
        } else {
            const int32_t g = std::min(int32_t(p), bins);
            // Empty bins are bridged. If 5 and 6 are empty, a column at 5.5 keeps the previous
            // column's bin 4 as its first and searches up to 7 for its second. An index equal to
            // bins counts as filled, so the mask is not read for it.
            const bool own = g >= bins || !binIsEmpty(frame, g);
            m.first = !own && previous >= 0 ? previous : g;
            int32_t next = g + 1;
            while (next < bins - 1 && binIsEmpty(frame, next)) ++next;
            m.second = std::min(next, bins);
        }
        if (m.first != m.second && m.second >= 0) {
            const float span = float(m.second - m.first);
            const float u = std::clamp((p - float(m.first)) / span, 0.0f, 1.0f);
            // A raised cosine, flat at both bins, so the curve has no corners there: u = 0.25
            // gives about 0.15, and 0.5 gives 0.5.
            m.weight = 0.5f - 0.5f * std::cos(kCurvePi * u);
        }
        columnMap[size_t(i)] = m;
        previous = m.first;
    }
}

// Returns true when the band has nothing new to draw. It also updates the flags, so it is more
// than a query.
bool TarnCurve::spectralStale() {
    if (!spectralData || !spectralEnabled()) {
        // Nothing spectral to show: the band must not keep the display busy.
        if (!stale) becomeStale();
        return true;
    }
    if (stale) {
        // Between checks the last answer holds, so that every caller of the
        // display's frame hears of a new frame, not only the first.
        if (checkTimer->elapsed() < kStaleCheckMs) return !newFrameSeen;
        checkTimer->restart();
        ScopedLock guard(spectralData);
        newFrameSeen = isNewFrame(spectralData->displayedFrame());
        return !newFrameSeen;
    }
    // A band whose graph nobody asks for (hidden, inactive) would never
    // notice on its own that its frames stopped.
    bool stopped;
    {
        // The inner scope releases the lock before becomeStale, which calls on into the base
        // class.
        ScopedLock guard(spectralData);
        stopped = !isNewFrame(spectralData->displayedFrame()) && sinceLastFrame() > kStaleMs;
    }
    if (stopped) becomeStale();
    return stale;
}

// ---- result curve

TarnController::TarnResultCurve::TarnResultCurve(TarnController* owner, int32_t placement, int32_t speakerSet,
                                                 int32_t channel)
    : EQSketchController::EQSketchResultCurve(owner, placement, speakerSet, channel), tarn(owner) {}

// The full display keeps the base width. In compact, layouts 0 and 1 draw at 0.8 and larger ones
// at 1.3.
float TarnController::TarnResultCurve::lineWidth() {
    if (tarn->controllerMode.get() == EQSketchController::MainEditor)
        return EQSketchController::EQSketchResultCurve::lineWidth();
    return static_cast<int32_t>(tarn->layout.get()) > 1 ? 1.3f : 0.8f;
}
