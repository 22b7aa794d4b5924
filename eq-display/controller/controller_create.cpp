// Bands created at a point: which result curve, placement and speaker set
// they join, and the shape, frequency, gain and Q the point gives them.
#include <algorithm>
#include <cmath>

#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/eq_controller.h"
#include "eq-display/controller/result_curve.h"
#include "framework/generic_plugin.h"
#include "framework/plugin_parameter.h"
#include "gui/animation.h"
#include "gui/bitmap.h"

namespace {

// Shape codes.
constexpr int32_t kCreateHighCut = 0;
// The Alt shelves are second choice: autoShape takes them where the band does not offer the plain
// shelf codes 2 and 5.
constexpr int32_t kLowShelfAlt = 1;
constexpr int32_t kLowShelf = 2;
constexpr int32_t kCreateLowCut = 3;
constexpr int32_t kHighShelfAlt = 4;
constexpr int32_t kHighShelf = 5;
constexpr int32_t kCreateBell = 7;
constexpr int32_t kNotch = 10;

// Creation flags.
constexpr int32_t kByDrag = 1;
constexpr int32_t kSnapToSemitone = 2;
constexpr int32_t kDynamic = 4;
constexpr int32_t kOnCurrentCurve = 8;
constexpr int32_t kShiftHeld = 0x10;

constexpr float kLog2Of440 = 8.78136f;
// One twelfth of an octave, because frequencies are handled as log2 of Hz throughout.
constexpr float kSemitone = 0.083333336f;
constexpr float kLog2Of1000 = 9.965784f;
// Rows of a Left and a Right curve closer than this merge into a Stereo band.
constexpr float kPartnerMergeDistance = 1.5f;
constexpr int32_t kPreviewFadeMs = 150;

int32_t speakerSetOf(EQController::Curve* band) {
    using Curve = EQController::Curve;
    // Rounded, not truncated, so that a float just below a whole code still gives that code.
    return int32_t(std::lround(band->valueToIndex(Curve::SpeakersSlot, band->copies[Curve::SpeakersSlot])));
}

// The view-0 curve of those keys, -1 when there is none.
int32_t findMagnitudeCurve(EQController* c, int32_t placement, int32_t speakerSet, int32_t channel) {
    for (EQController::ResultCurve* curve : c->resultCurves)
        if (curve->placement == placement && curve->speakerSet == speakerSet && curve->channel == channel &&
            curve->view.value == EQController::MagnitudeView)
            return curve->index;
    return -1;
}

// The new-band marker strip counts when it is at least 1 x 1.
bool markerPresent(const EQController* c) {
    const gui::Bitmap* marker = c->images[EQController::NewBandMarkerImage].bitmap;
    return marker && marker->logicalRect().width() >= 1.0f && marker->logicalRect().height() >= 1.0f;
}

bool hasRows(const EQController::ResultCurve* curve) { return curve->graph.samples && curve->graph.samples->size > 0; }

} // namespace

// Picks a result curve, takes placement and speaker set from it, then sets up a free band. A
// resultCurve of -1 means the curve under p. Returns the index of the new band, or -1 if no band
// is free.
int32_t EQController::createBandAt(gui::Point p, int32_t flags, int32_t resultCurve) {
    auto curveAt = [this](int32_t i) {
        return i >= 0 && i < int32_t(resultCurves.size()) ? resultCurves[std::size_t(i)] : nullptr;
    };
    int32_t c = -1;
    // These defaults stay in force when neither a curve nor a previous band supplies the keys.
    int32_t placement = StereoPlacement::kStereo;
    int32_t speakerSet = 1;
    const int32_t current = currentBand.value;
    if (flags & kOnCurrentCurve) {
        if (current >= 0 && current < int32_t(bands.size())) {
            c = bands[std::size_t(current)]->findResultCurve();
            if (c < 0) c = resultCurveForChannel(0);
            if (ResultCurve* curve = curveAt(c)) {
                placement = curve->placement;
                speakerSet = curve->speakerSet;
            }
        } else {
            c = resultCurveForChannel(0);
        }
    } else {
        if (resultCurve == -1) resultCurve = resultCurveAt(p);
        ResultCurve* chosen = curveAt(resultCurve);
        c = chosen ? resultCurve : resultCurveForChannel(0);
        if (!chosen) {
            // Right after a click on empty space deselected a band, a new band
            // goes where that one was.
            const int32_t previous = previousCurrentBand;
            // Only the placement and speaker set come from the previous band; the band is still
            // requested for the curve of channel 0.
            if (previous >= 0 && previous < int32_t(bands.size()) && channelCountOfLayout() >= 2) {
                placement = bands[std::size_t(previous)]->placement();
                speakerSet = speakerSetOf(bands[std::size_t(previous)]);
            }
        } else {
            placement = chosen->placement;
            speakerSet = chosen->speakerSet;
            ResultCurve* partner =
                curveAt(findMagnitudeCurve(this, StereoPlacement::partner(placement), speakerSet, chosen->channel));
            // Rows as last painted: bringing them up to date here would
            // mark them valid over band graphs not yet recomputed.
            if (placement != StereoPlacement::kStereo && partner) {
                // Both curves need painted rows before yAt is compared. Rows at 100.0 and 101.2
                // differ by less than 1.5, so the band becomes Stereo; at 100 and 102 the chosen
                // placement stays.
                if (hasRows(chosen) && hasRows(partner) &&
                    std::fabs(chosen->yAt(p.x) - partner->yAt(p.x)) < kPartnerMergeDistance)
                    placement = StereoPlacement::kStereo;
            }
        }
    }
    // Nothing has been changed up to here, so running out of bands needs no clean-up.
    const int32_t b = freeBandFor(c);
    if (b < 0) return -1;
    Curve* band = bands[std::size_t(b)];

    {
        UpdateLock lock(this);
        if (plugin) plugin->beginChange();
        band->selected.assign(false);
        // Dropped for good where the band has no dynamic range, so the modifier handling further
        // down does not treat Alt as used either.
        if (!band->parameters[Curve::DynamicRangeSlot]) flags &= ~kDynamic;
        band->initBand(p, flags, placement, speakerSet);
        band->invertDrag.assign(invertDragForNewBands.value);
        if (plugin) plugin->endChange();

        setNewBandPreview(-1, p.x, false);
        // A band created by a drag leaves the edit open, because the drag goes on changing it.
        if (!(flags & kByDrag)) editFinished();
    }
    if (flags & kDynamic) {
        // The Alt that asked for a dynamic band does not lock the drag's axis.
        consumedModifiers |= gui::ModAlt;
        if (flags & kShiftHeld) consumedModifiers |= gui::ModShift;
    }
    selectionAnchor = b;
    if (band->visible()) setHoveredBand(b);
    return b;
}

// Q is 1.5 divided by the distance in octaves to the nearest used band on the curve, held between
// 1 and 5. Half an octave gives 3, a tenth gives 15 and is cut to 5, and with no neighbour the
// start value of 1000 ends at 1. The floor of 0.1 prevents a division by zero for bands at the
// same frequency.
float EQController::qFromNeighbourDistance(float x, int32_t resultCurve) {
    const float f = frequencyForX(x);
    float nearest = 1000.0f;
    for (Curve* band : bands) {
        if (band->enableState() == Curve::Unused || !band->appliesTo(resultCurve)) continue;
        // The handle may be out of date, so it is recomputed before its x is read.
        band->updateHandlePosition();
        nearest = std::min(nearest, std::fabs(frequencyForX(band->handle.x) - f));
    }
    return std::clamp(1.5f / std::max(nearest, 0.1f), 1.0f, 5.0f);
}

BandSettings EQController::newBandSettingsAt(gui::Point p, int32_t flags, Curve* band, int32_t placement,
                                             int32_t speakerSet) {
    BandSettings s;
    s.shape = autoShape(p, flags, band);
    s.slope = 1.0f;
    s.q = 1.0f;

    s.frequency = std::isfinite(p.x) ? frequencyForX(p.x) : kLog2Of1000;
    if (flags & kSnapToSemitone) {
        // Halves away from zero, to the nearest equal-tempered semitone.
        const float note = std::round((s.frequency - kLog2Of440) * 12.0f + 69.0f);
        s.frequency = (note - 69.0f) * kSemitone + kLog2Of440;
    }

    // With a half height of 300 and a range of 30 dB this is 10 pixels per dB, so a point 100
    // pixels below the top of the plot gets 20 dB. A range or height of zero leaves the gain at
    // its default instead of dividing by zero.
    const float pixelsPerDb = animatedRange > 0.0f ? gainPlotHalfHeight() / animatedRange : 0.0f;
    if (pixelsPerDb > 0.0f && std::isfinite(p.y))
        s.gain = animatedRange - (p.y - margin.value - topInset.value) / pixelsPerDb;

    AbstractPluginParameter* q = band ? band->parameters[Curve::QSlot] : nullptr;
    switch (s.shape) {
        case kCreateHighCut:
        case kCreateLowCut:
            // Near the 0 dB row the cut gets the resonance of 0 dB.
            if (std::fabs(p.y - gainToY(0.0f)) <= local().height() * 0.1f) s.gain = 0.0f;
            // The height of the point sets the resonance.
            if (q) s.q = q->plainFromValue(band->gainToQ(s.gain));
            // The gain served only to derive the resonance; the cut itself starts without any.
            s.gain = 0.0f;
            break;
        case kNotch:
            s.q = 5.0f;
            s.gain = 0.0f;
            break;
        default:
            if (flags & kDynamic) {
                // The height of the point becomes the dynamic range, and the static gain starts at
                // 0.
                s.dynamicRange = s.gain;
                s.gain = 0.0f;
            }
            if (!q) break;
            if (s.shape == kLowShelfAlt || s.shape == kLowShelf || s.shape == kHighShelfAlt || s.shape == kHighShelf) {
                s.q = 0.3f;
            } else if (grabMode == 2) {
                // Q rises linearly across the display: 0.5 at the left edge, 8 in the middle, 15.5
                // at the right edge.
                const float width = local().width();
                s.q = width > 0.0f ? p.x * 15.0f / width + 0.5f : 1.0f;
            } else if (flags & kByDrag) {
                // band needs no null test here: q is non-null, and that implies a band.
                const int32_t curve = findMagnitudeCurve(this, placement, speakerSet, band->channelGroup);
                s.q = curve >= 0 ? qFromNeighbourDistance(p.x, curve) : 1.0f;
            }
            break;
    }
    return s;
}

// The order of the tests decides where zones overlap: the bottom strip wins over the sides, and a
// cut wins over the shelf zone that reaches further in. At a width of 1000, x = 50 gives a low
// cut, 120 a low shelf, 850 a high shelf and 900 a high cut. Without a band each shape counts as
// offered.
int32_t EQController::autoShape(gui::Point p, int32_t flags, Curve* band) {
    auto offered = [band](int32_t code) { return !band || band->hasShape(code); };
    const bool markerEmpty = !markerPresent(this);
    const float width = local().width();
    const float height = local().height();

    if (grabMode == 2) return kCreateBell;
    const bool edges = !((flags & kDynamic) && markerEmpty);
    if (edges && p.y >= height - edgeZone(10) && offered(kNotch)) return kNotch;
    // Without a marker strip, a drag gets no cut shapes, and the outer columns fall through to the
    // shelves.
    const bool cuts = edges && (!markerEmpty || !(flags & kByDrag));
    if (cuts && p.x < edgeZone(3) && offered(kCreateLowCut)) return kCreateLowCut;
    if (p.x < edgeZone(1)) return offered(kLowShelf) ? kLowShelf : offered(kLowShelfAlt) ? kLowShelfAlt : kCreateBell;
    if (cuts && p.x >= width - edgeZone(0) && offered(kCreateHighCut)) return kCreateHighCut;
    if (p.x < width - edgeZone(4)) return kCreateBell;
    return offered(kHighShelf) ? kHighShelf : offered(kHighShelfAlt) ? kHighShelfAlt : kCreateBell;
}

float EQController::edgeZone(int32_t kind) {
    switch (kind) {
        case 0:
        case 3:
            return local().width() * 0.102564104f;
        case 1:
        case 2:
        case 4:
        case 5:
            return local().width() * 0.15384616f;
        default:
            return local().height() * 0.2f;
    }
}

void EQController::setNewBandPreview(int32_t resultCurve, float x, bool animate) {
    const bool show = resultCurve >= 0;
    // Returns early if the preview is already hidden, or already shown at the same curve and x,
    // which avoids a needless repaint.
    if (show == newBandPreviewShown && (!show || (resultCurve == newBandPreview.resultCurve && x == newBandPreview.x)))
        return;
    if (show) {
        newBandPreview.resultCurve = resultCurve;
        newBandPreview.x = x;
        Curve* first = bands.empty() ? nullptr : bands[0];
        // y = 0 is the top row, so the notch strip at the bottom cannot be chosen for the preview.
        const int32_t code = autoShape(gui::Point(x, 0.0f), kByDrag, first);
        newBandPreview.shape = first ? int32_t(std::lround(first->indexToValue(Curve::ShapeSlot, float(code)))) : code;
    }
    if (show != newBandPreviewShown) {
        newBandPreviewShown = show;
        const int32_t target = show ? 255 : 0;
        if (animate && markerPresent(this)) {
            animateInt(animator, &newBandPreview.fade, target, this, kPreviewFadeMs, 0, 1);
        } else {
            // A fade still running would overwrite the level set on the next line.
            if (animator) animator->stopTarget(&newBandPreview.fade);
            newBandPreview.fade = target;
        }
    }
    invalidate();
}
