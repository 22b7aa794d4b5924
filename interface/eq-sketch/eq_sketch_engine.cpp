/*
 * Turns a left-to-right stroke into bands and paints the stroke while it is drawn. Points arrive
 * through addPoint, which keeps them in ascending x; startBand chooses settings for the next band,
 * initNewBand creates it, and fitCurrentBand refits it to the points since bandStart until
 * shouldStartNewBand ends it. Moving back to the left removes points and then bands. Modes,
 * points, bandStart, bandActive and newBandPending are shared by all these steps, and setMode
 * clears them when arming or starting a stroke. Rows grow downwards, so a smaller y means more
 * gain, and frequencies are held as log2 Hz.
 */
#include "interface/eq-sketch/eq_sketch_engine.h"

#include <algorithm>
#include <cmath>

#include "base/interval_timer.h"
#include "dsp/filters/analog_prototype.h"
#include "dsp/filters/eq_filter.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/band_drawing.h"
#include "eq-display/controller/result_curve.h"
#include "framework/generic_plugin.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/user_interface.h"
#include "interface/eq-sketch/eq_sketch_controller.h"

using sketch_geometry::gainAtRow;
using Curve = EQController::Curve;
using Shape = AnalogFilterPrototype::Shape;

namespace {

constexpr float kSketchLog2Of1000 = 9.965784f;
// The display's design argument for band responses (the tilt pivot in Hz).
constexpr float kDisplayPivotHz = 640.0f;

// Zero and NaN both give 0.
int32_t sign(float v) { return v > 0.0f ? 1 : v < 0.0f ? -1 : 0; }

gui::Point at(const SketchPoint& p) { return gui::Point(p.x, p.y); }

// The Q that gives a band of `gain` dB the steepness of slope value v.
float qForSteepness(float v, float gain) {
    // A steepness of 24 dB per octave on a 12 dB band gives 2 * 24 / 12 = 4. A gain of zero gives
    // infinity, which ends at 30; zero over zero gives NaN, which fails the next comparison and
    // ends at 0.5.
    const float q = 2.0f * std::fabs(slopeParameterToDbPerOctave(v) / gain);
    if (!(q >= 0.5f)) return q > 30.0f ? 30.0f : 0.5f;
    return std::min(q, 30.0f);
}

// a(k): the shadow line's share of an alpha.
int32_t shadowAlpha(int32_t k) { return int32_t(std::lround(float(k) * 160.0f / 255.0f)); }

gui::Color colour(uint32_t word, int32_t alpha) {
    gui::Color c = gui::Color::fromWord(word);
    // Replaces whatever alpha came with the word; clamping keeps the narrowing cast from wrapping.
    c.alpha = uint8_t(std::clamp(alpha, 0, 255));
    return c;
}

} // namespace

// ------------------------------------------------------------ geometry

namespace sketch_geometry {

float pixelsPerDb(const EQController& d) {
    // A half height of 180 pixels over a range of 12 dB gives 15 pixels per dB. The result is 0
    // while there is no range, so callers that divide by it must test for that.
    return d.animatedRange > 0.0f ? d.gainPlotHalfHeight() / d.animatedRange : 0.0f;
}

float pixelsPerOctave(const EQController& d) {
    // Both limits are log2 values, so their difference is a number of octaves: 1000 pixels over 10
    // octaves give 100.
    const float span = d.maxFrequency.value - d.minFrequency.value;
    return span > 0.0f ? d.plotWidth() / span : 0.0f;
}

float gainAtRow(const EQController& d, float y) {
    const float ky = pixelsPerDb(d);
    // The top of the plot stands for +range. At 15 pixels per dB and a range of 12, a row 90
    // pixels below the top is 12 - 6 = 6 dB.
    return ky > 0.0f ? d.animatedRange - (y - d.margin.value - d.topInset.value) / ky : 0.0f;
}

float roundHalfAway(float v) { return std::round(v); }

} // namespace sketch_geometry

// ------------------------------------------------------------ segments

float sketchSlope(gui::Point a, gui::Point b) {
    const float dx = b.x - a.x;
    // Subtracted the other way round from dx so that an upward stroke has a positive slope: from
    // (10, 100) to (20, 80) the result is 20 / 10 = 2. A vertical pair gives a signed infinity,
    // and two coinciding points give 0.
    const float dy = a.y - b.y;
    if (std::fabs(dx) > EQSketchEngine::kEpsilon) return dy / dx;
    if (dy > EQSketchEngine::kEpsilon) return INFINITY;
    if (dy < -EQSketchEngine::kEpsilon) return -INFINITY;
    return 0.0f;
}

SketchSegment SketchSegment::fromPoints(gui::Point a, gui::Point b) {
    SketchSegment s;
    s.start = a;
    s.end = b;
    s.slope = sketchSlope(a, b);
    s.length = std::hypot(b.x - a.x, b.y - a.y);
    const float m = std::fabs(s.slope);
    // An infinite slope lands here as well, so vertical strokes count as steep in either
    // direction.
    if (m > 15.0f)
        s.kind = Steep;
    else if (m < 0.1f || std::isnan(s.slope))
        s.kind = Flat;
    else
        s.kind = s.slope > 0.0f ? Rising : Falling;
    return s;
}

SketchSegment SketchSegment::fromIndices(const std::vector<SketchPoint>& points, int32_t first, int32_t last) {
    // Both indices must lie inside the array; nothing here checks them.
    SketchSegment s = fromPoints(at(points[std::size_t(first)]), at(points[std::size_t(last)]));
    s.startIndex = first;
    s.endIndex = last;
    return s;
}

// ------------------------------------------------------------ live curve

EQSketchEngine::LiveSketchCurve::LiveSketchCurve(EQSketchEngine* engine) : owner(engine) { samples = &rows; }

EQSketchEngine::LiveSketchCurve::~LiveSketchCurve() = default;

// Moves the shown rows a quarter of the way to the source on each call, which makes the curve
// glide: a gap of 8 pixels shrinks to 6, then to 4.5. Differences within kEpsilon snap, so the
// easing comes to an end.
void EQSketchEngine::LiveSketchCurve::follow(const float* source, int32_t count) {
    // A notch is too narrow to ease towards: it would show as a shallow dip.
    if (owner->pendingSettings.shape == Shape::Notch) valid = false;
    if (valid && rows.size == count) {
        for (int32_t i = 0; i < count; ++i) {
            const float d = source[i] - rows.data[i];
            rows.data[i] = std::fabs(d) <= kEpsilon ? source[i] : rows.data[i] + 0.25f * d;
        }
    } else {
        // With no valid rows, or after a change of size, there is nothing sensible to ease from,
        // so the source is copied as it stands.
        rows.resize(count);
        std::copy(source, source + count, rows.data);
    }
    valid = true;
}

void EQSketchEngine::LiveSketchCurve::reset() {
    // Makes the next follow start from its source instead of gliding over from an earlier sketch.
    valid = false;
    rows.resize(0);
}

// ------------------------------------------------------------ fades

EQSketchEngine::Fade::Fade() {
    state.offValue = 0;
    state.onValue = 255;
    state.invalidate = 1;
    // The state holds a pointer to this object's own value, so a plain copy of a Fade would go on
    // driving the original.
    state.target = &value;
}

void EQSketchEngine::Fade::bind(gui::Animator* animator, gui::Control* control) {
    state.animator = animator;
    state.control = control;
}

void EQSketchEngine::Fade::set(bool on, int32_t durationMs) { state.set(on, durationMs); }

// ------------------------------------------------------------ engine

EQSketchEngine::EQSketchEngine(EQSketchController* o, EQController* d)
    : owner(o), liveCurve(this), dot(d->userInterface), display(d), clock(d->userInterface->createIntervalTimer()) {
    // A neutral bell at 1 kHz, in place until startBand chooses settings from a point.
    pendingSettings.shape = Shape::Bell;
    pendingSettings.frequency = kSketchLog2Of1000;
    pendingSettings.q = 0.5f;
    pendingSettings.slope = 1.0f;
    armedFade.bind(d->animator, d);
    overlayFade.bind(d->animator, d);
    startHintFade.bind(d->animator, d);
    // The live rows are copied from a result curve, so they need the same margin offset to line up
    // with it.
    liveCurve.offset = EQController::ResultCurve::kGraphMargin;
    dot.load("EQSketchGlow.png");
}

EQSketchEngine::~EQSketchEngine() { dot.release(); }

uint32_t EQSketchEngine::now() const { return uint32_t(clock->elapsed()); }

// Scales with the height, within limits: 400 pixels give 34, 100 give the minimum of 10 and 1000
// the maximum of 70.
float EQSketchEngine::segmentDistance() const { return std::clamp(0.085f * display->height.get(), 10.0f, 70.0f); }

bool EQSketchEngine::inside(gui::Point p) const {
    const gui::Rect& r = display->local();
    // The right and bottom edges are outside, as with pixel columns counted from 0.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// ---- queries

SketchSegment EQSketchEngine::recentSegment(float distance) const {
    // With no points, or with the left button up, the segment has no length and sits at the
    // pointer. Its slope is 0, and startBand still gets a usable position for the preview.
    if (points.empty() || !owner->leftButtonDown) return SketchSegment::fromPoints(owner->pointer, owner->pointer);
    const int32_t last = int32_t(points.size()) - 1;
    if (last == 0) return SketchSegment::fromPoints(at(points[0]), at(points[0]));
    const SketchPoint& end = points.back();
    for (int32_t i = last - 1; i >= 0; --i) {
        const SketchPoint& p = points[std::size_t(i)];
        // Measures the straight distance to the newest point, not the path drawn. The search is
        // not stopped at bandStart, so it can reach into points of the band before.
        if (std::hypot(end.x - p.x, end.y - p.y) >= distance) return SketchSegment::fromIndices(points, i, last);
    }
    // No point is far enough away yet, so the whole part drawn for this band has to do.
    return SketchSegment::fromIndices(points, std::min(bandStart, last), last);
}

gui::Point EQSketchEngine::strokeExtremum() const {
    if (points.empty()) return owner->pointer;
    // The newest point decides the direction: at or below the 0 dB row the lowest point is sought,
    // above it the highest.
    const bool below = points.back().y >= display->gainToY(0.0f);
    const std::size_t first = std::size_t(std::clamp(bandStart, 0, int32_t(points.size()) - 1));
    std::size_t best = first;
    for (std::size_t i = first + 1; i < points.size(); ++i) {
        const float y = points[i].y, b = points[best].y;
        // Equal rows move best along, so on a flat top the rightmost point counts as the peak.
        if (below ? y >= b : y <= b) best = i;
    }
    return at(points[best]);
}

bool EQSketchEngine::shouldStartNewBand() {
    if (!bandActive || points.empty()) return false;
    const gui::Point last = at(points.back());
    Curve* band = owner->lastUsedBand();
    const int32_t shape = band ? band->shape() : -1;
    // A low cut rises from the left, so it is finished once the stroke has climbed to the 0 dB
    // row, give or take the hit tolerance.
    if (shape == Shape::LowCut) return last.y < display->gainToY(0.0f) + owner->curveHitTolerance();
    // These two take up everything to their right and therefore last until the stroke ends.
    if (shape == Shape::HighCut || shape == Shape::HighShelf) return false;
    if (owner->isNearCurve(last)) return true;
    if (shape != Shape::Bell) return false;
    // A bell ends where the stroke turns back after its peak or dip.
    const gui::Point e = strokeExtremum();
    const gui::Point p = owner->pointer;
    // Ten pixels past the extremum are needed, which keeps jitter at the peak from ending the bell
    // and keeps the division below away from zero.
    if (!(p.x > e.x + 10.0f)) return false;
    const float d = (e.y - p.y) / (p.x - e.x);
    const SketchSegment seg = recentSegment(10.0f);
    // Compares the overall direction since the extremum with the latest one. With a peak at (100,
    // 50) and the pointer at (120, 90), d is -2; a recent slope of +1 has the other sign, so the
    // stroke has turned and a new band is due.
    return std::fabs(seg.slope) > 0.5f && sign(seg.slope) != sign(d);
}

// ---- the stroke

void EQSketchEngine::addPoint(gui::Point p, uint32_t time) {
    bool removed = false;
    // Removes the points at or right of the new one, which keeps x strictly ascending. A move
    // straight up or down therefore replaces the point in its column, and it too counts as going
    // back.
    while (!points.empty() && points.back().x >= p.x - kEpsilon) {
        if (!wentBack) {
            // Recorded on the first step back alone, so turnX stays the rightmost column reached
            // however far the pointer then retreats.
            turnX = points.back().x;
            wentBack = true;
        }
        points.pop_back();
        removed = true;
    }
    // Positions outside the display are not stored, though they can still have removed points
    // above.
    if (inside(p)) points.push_back({p.x, p.y, time});
    if (removed) {
        // The array may have become shorter than bandStart; other methods index with it, so it is
        // pulled back to the last remaining point.
        bandStart = std::min(bandStart, std::max(int32_t(points.size()) - 1, 0));
        updateCurveStates();
    } else {
        wentBack = false;
    }
}

void EQSketchEngine::endBand() {
    bandActive = false;
    newBandPending = false;
    // The next band starts at the point where this one ended, so the two share it.
    bandStart = std::max(int32_t(points.size()) - 1, 0);
}

// Takes bands away as the pointer retreats. It reads the owner's pointer, not the point given to
// addPoint, so the pointer has to be current before a point is added. The first 4 pixels back from
// turnX remove nothing.
void EQSketchEngine::updateCurveStates() {
    Curve* last = owner->lastUsedBand();
    const gui::Point p = owner->pointer;
    if (!last || !(p.x < turnX - 4.0f)) return;
    const bool all = p.x <= kEpsilon;
    bool removing = false;
    for (int32_t slot = 0; slot <= last->bandIndex; ++slot) {
        Curve* band = display->bands[std::size_t(slot)];
        if (band->enableState() == Curve::Unused) continue;
        // Slots are visited upwards, and once one band qualifies, the used ones in higher slots go
        // with it. At the left edge of the display that means all of them.
        if (!removing) {
            if (all) {
                removing = true;
            } else if (bandActive && band == last) {
                // The band being drawn goes once the pointer is back at its start.
                removing = points.empty() || !(p.x > points[std::size_t(bandStart)].x + kEpsilon);
            } else {
                const float column = float(int32_t(display->xForFrequency(band->copies[Curve::FrequencySlot])));
                // A finished band survives until the pointer is more than 40 pixels left of it:
                // one at column 300 goes when the pointer is left of 260.
                removing = p.x < column - 40.0f;
            }
        }
        if (!removing) continue;
        band->setEnableState(Curve::Unused);
        // Without this, bandActive would still refer to a band that has just become unused.
        if (bandActive) endBand();
    }
}

// When armed, this prepares settings for the preview and creates nothing; during a stroke it goes
// on to create the band. While the stroke runs back, it leaves with no band pending.
void EQSketchEngine::startBand() {
    newBandPending = false;
    Curve* current = mode == Stroking ? owner->lastUsedBand() : nullptr;
    if (wentBack) return;
    // Nothing may follow a high cut or high shelf to the right.
    if (current && (current->shape() == Shape::HighCut || current->shape() == Shape::HighShelf)) return;
    const SketchSegment seg = recentSegment(segmentDistance());
    // A band needs a stroke that has left the existing curve, is not over a hovered band and is
    // still inside the display.
    if (!owner->isNearCurve(seg.end) && display->hoveredBand < 0 && inside(owner->pointer)) {
        pendingSettings = owner->newBandSettingsAt(seg.start, 0, nullptr, StereoPlacement::kStereo, 1);
        newBandPending = true;
        // Low shelves and low cuts can only open a stroke.
        if (current && (pendingSettings.shape == Shape::LowShelf || pendingSettings.shape == Shape::LowCut))
            pendingSettings.shape = Shape::Bell;
    }
    // As long as no band is due, bandStart slides along behind the pointer, so the band that
    // follows is fitted to the recent part of the stroke and not to the stretch along the curve.
    if (!newBandPending) bandStart = std::max(seg.startIndex, 0);
    if (newBandPending && mode == Stroking) {
        initNewBand(0);
        display->setHoveredBand(-1);
        display->showValueDisplay(-1);
    }
    updateHints();
}

void EQSketchEngine::initNewBand(int32_t flags) {
    if (!newBandPending) return;
    const int32_t index = display->createBandAt(owner->pointer, flags, -1);
    // No band could be created; leaving here keeps bandActive false and the parameters untouched.
    if (index < 0) return;
    Curve* band = display->bands[std::size_t(index)];
    GenericPlugin* plugin = display->context ? display->context->plugin : nullptr;
    // writeSketchBandParameters opens a change of its own inside this one, so the begin and end
    // calls nest and must stay balanced.
    if (plugin) plugin->beginChange();
    band->setParameter(Curve::PlacementSlot, band->indexToValue(Curve::PlacementSlot, StereoPlacement::kStereo),
                       Curve::FullGesture);
    band->setParameter(Curve::SpeakersSlot, band->indexToValue(Curve::SpeakersSlot, 1.0f), Curve::FullGesture);
    band->setParameter(Curve::DynamicsAutoSlot, 1.0f, Curve::FullGesture);
    band->setParameter(Curve::DynamicsEnabledSlot, 1.0f, Curve::FullGesture);
    for (int32_t slot : {int32_t(Curve::SecondFrequencySlot), int32_t(Curve::SideChainSlot)})
        if (band->parameters[std::size_t(slot)]) band->setParameter(slot, 0.0f, Curve::FullGesture);
    const BandSettings& s = pendingSettings;
    // The gain starts at 0 because the fit at the end of this method takes it from the stroke.
    writeSketchBandParameters(band, s.shape, s.frequency, 0.0f, s.q, s.slope, 0);
    if (plugin) plugin->endChange();
    // Set before fitting, since fitCurrentBand may end the band at once; setting it afterwards
    // would revive a finished band.
    bandActive = true;
    fitCurrentBand(flags, index);
}

void EQSketchEngine::fitCurrentBand(int32_t flags, int32_t index) {
    // An index outside the list, such as -1, selects the used band in the highest slot.
    Curve* band = index >= 0 && index < int32_t(display->bands.size()) ? display->bands[std::size_t(index)]
                                                                       : owner->lastUsedBand();
    if (!band) return;
    // Running back removes bands instead of reshaping them; the band in slot 0 alone is still
    // refitted.
    if (wentBack && band->bandIndex > 0) return;
    if (shouldStartNewBand()) {
        endBand();
        return;
    }
    // Starts from the band's present values, so whatever a fit leaves alone is written back
    // unchanged.
    BandSettings s;
    s.shape = band->shape();
    s.frequency = band->copies[Curve::FrequencySlot];
    s.gain = band->copies[Curve::GainSlot];
    s.q = band->q();
    s.slope = band->slope();
    switch (s.shape) {
        case Shape::HighCut:
        case Shape::LowCut:
            fitCutSlope(s.shape, s.frequency, s.slope);
            break;
        case Shape::LowShelf:
            fitShelf(s);
            break;
        case Shape::HighShelf:
            fitShelf(s);
            // fitShelf may have turned the shelf into a high cut, whose slope and frequency are
            // then fitted in the same pass and not one move later.
            if (s.shape == Shape::HighCut) fitCutSlope(Shape::HighCut, s.frequency, s.slope);
            break;
        case Shape::Bell:
            // The fit can return a high shelf near the right edge; from the next move on, the band
            // takes the shelf branch above.
            fitBell(s, band->bandIndex);
            break;
        case Shape::Notch:
            s.frequency = display->frequencyForX(owner->pointer.x);
            break;
        default:
            break;
    }
    writeSketchBandParameters(band, s.shape, s.frequency, s.gain, s.q, s.slope, flags);
}

// ---- fitting

void EQSketchEngine::fitCutSlope(int32_t shape, float& frequency, float& slope) {
    const float d = segmentDistance();
    const SketchSegment seg = recentSegment(3.0f * d);
    // Takes a slope from a segment that is long and steep enough; anything less falls back to 1.
    if (seg.length > d && std::fabs(seg.slope) > 0.3f) {
        // Whole steps towards the estimate, as far as it has passed: a
        // stroke wobbling around x.5 does not flip between two slopes, and
        // a steady one is not held back by the rounding.
        const float v = owner->pixelSlopeToSlopeValue(seg.slope);
        // From a slope of 2, an estimate of 3.6 gives 3. A later 2.4 rounds up to 3 and changes
        // nothing, while 1.9 brings it down to 2.
        if (v > slope)
            slope = std::max(slope, std::floor(v));
        else if (v < slope)
            slope = std::min(slope, std::ceil(v));
    } else {
        slope = 1.0f;
    }
    // A low cut may go down to 0, a high cut only to 1.
    slope = std::clamp(slope, shape == Shape::HighCut ? 1.0f : 0.0f, 8.0f);
    // Above the -4 dB row the incoming frequency is kept; below it the response is made to pass
    // through the pointer.
    if (owner->pointer.y > display->gainToY(-4.0f))
        frequency = owner->cutFrequencyThrough(shape, slope, owner->pointer);
}

void EQSketchEngine::fitShelf(BandSettings& s) {
    const bool low = s.shape == Shape::LowShelf;
    const gui::Point p = owner->pointer;
    s.q = 1.0f;
    // One octave to the right of the pointer for a low shelf and one to the left for a high shelf:
    // at 100 Hz that is 200 or 50. This is what the preview shows; a running stroke replaces it
    // below.
    s.frequency = display->frequencyForX(p.x) + (low ? 1.0f : -1.0f);
    s.gain = gainAtRow(*display, p.y);
    if (mode == Armed) {
        s.slope = 1.0f;
        return;
    }
    const gui::Point e = strokeExtremum();
    const float g = gainAtRow(*display, e.y);
    s.gain = g;
    // A high shelf drawn this deep becomes a high cut. The method returns with the provisional
    // frequency, and fitCurrentBand continues with the cut's own fit.
    if (!low && (g < -30.0f || p.y > owner->shelfLimitRow())) {
        s.shape = Shape::HighCut;
        s.q = 1.0f;
        return;
    }
    // The slanted part lies on different sides: a low shelf's runs from the extremum to the
    // pointer, a high shelf's from the start of the band to the extremum.
    const gui::Point from = low ? e : points.empty() ? e : at(points[std::size_t(bandStart)]);
    const gui::Point to = low ? p : e;
    const float slope = sketchSlope(from, to);
    // The stroke's steepness relative to a 30 dB step; gentle ones set Q instead.
    const float v = sketch_geometry::roundHalfAway(owner->pixelSlopeToSlopeValue(slope * std::fabs(30.0f / g)));
    if (v <= 1.0f) {
        s.slope = 1.0f;
        // Q comes from the unscaled slope, because qForSteepness already divides by the gain.
        s.q = qForSteepness(owner->pixelSlopeToSlopeValue(slope), g);
    } else {
        // 9 is a cut's brickwall, which no shelf has.
        s.slope = std::min(v, 8.0f);
    }
    // Half the width of the slanted part. A gain of 12 dB at 15 pixels per dB is 180 pixels high;
    // at slope 2 it is 90 wide, so run is 45. The lower limit of 0.5 keeps a flat stroke from
    // sending the frequency far away.
    const float run = std::fabs(g) * sketch_geometry::pixelsPerDb(*display) / std::max(std::fabs(slope), 0.5f) / 2.0f;
    // Places the frequency in the middle of the slant, to the right of a low shelf's extremum and
    // to the left of a high shelf's.
    s.frequency = display->frequencyForX(low ? e.x + run - 0.75f : e.x - run + 0.75f);
}

void EQSketchEngine::fitBell(BandSettings& s, int32_t bandSlot) {
    const gui::Point p = owner->pointer;
    s.slope = 1.0f;
    if (mode == Armed) {
        s.frequency = display->frequencyForX(p.x);
        s.gain = gainAtRow(*display, p.y);
        s.q = 1.0f;
        return;
    }
    const gui::Point e = strokeExtremum();
    s.frequency = display->frequencyForX(e.x);

    // The bands drawn earlier already bend the result at the pointer: the
    // bell makes up only half of what they add or take.
    const double hz = FrequencyDisplay::hzFromFrequency(display->frequencyForX(p.x));
    double power = 1.0;
    AnalogFilterPrototype prototype;
    for (int32_t slot = 0; slot < bandSlot && slot < int32_t(display->bands.size()); ++slot) {
        Curve* b = display->bands[std::size_t(slot)];
        // Unused slots are skipped; disabled bands are counted along with the enabled ones.
        if (b->enableState() == Curve::Unused) continue;
        setupBandPrototype(prototype, Shape(b->shape()), b->slope(), b->copies[Curve::GainSlot], b->q(),
                           FrequencyDisplay::hzFromFrequency(b->copies[Curve::FrequencySlot]), kDisplayPivotHz);
        // Powers multiply where decibels would add, which leaves a single logarithm for the whole
        // set.
        power *= prototype.power(hz);
    }
    const double magnitude = std::sqrt(power);
    // The floor of -180 dB avoids the logarithm of zero.
    const float u = magnitude > 1e-10 ? std::max(float(20.0 * std::log10(magnitude)), -180.0f) : -180.0f;
    // With an extremum at 9 dB and earlier bands adding 6 dB at the pointer, the bell gets 9 - 3 =
    // 6.
    s.gain = gainAtRow(*display, e.y) - u / 2.0f;

    // A stroke that stays within 10 pixels of its extremum in the last fifth of the width has not
    // come back down, so it is taken as a shelf. At a width of 1000 that is beyond column 800.
    if (p.x > 0.8f * display->width.get() && std::fabs(e.y - p.y) < 10.0f) {
        s.shape = Shape::HighShelf;
        s.q = 1.0f;
        return;
    }

    const gui::Point start = points.empty() ? e : at(points[std::size_t(bandStart)]);
    const bool away = std::hypot(p.x - e.x, p.y - e.y) > 1.0f;
    float v;
    if (start.x != e.x || start.y != e.y) {
        v = owner->pixelSlopeToSlopeValue(sketchSlope(start, e));
        if (away) {
            const float rise = std::fabs(start.y - e.y);
            // Blends from the steepness of the way up to that of the way back. After a rise of 90
            // pixels, a return of 15 gives sqrt(0.25) = 0.5, and from 60 on only the way back
            // counts.
            const float w = rise > 0.0f ? std::min(1.0f, std::sqrt(1.5f * std::fabs(e.y - p.y) / rise)) : 1.0f;
            v = w * owner->pixelSlopeToSlopeValue(sketchSlope(e, p)) + (1.0f - w) * v;
        }
    } else {
        // The extremum is the start of the band, so there is no first side to measure; with the
        // pointer still on it, 1 stands in.
        v = away ? owner->pixelSlopeToSlopeValue(sketchSlope(e, p)) : 1.0f;
    }
    s.q = qForSteepness(v, s.gain);
}

void EQSketchEngine::writeSketchBandParameters(Curve* band, int32_t shape, float frequency, float gain, float q,
                                               float slope, int32_t flags) {
    GenericPlugin* plugin = display->context ? display->context->plugin : nullptr;
    if (plugin) plugin->beginChange();
    // Shape and slope are stored as converted indices, while frequency and gain go in as they are.
    band->setParameter(Curve::ShapeSlot, band->indexToValue(Curve::ShapeSlot, float(shape)), Curve::FullGesture);
    band->setParameter(Curve::FrequencySlot, frequency, Curve::FullGesture);
    if (Curve::shapeHasGain(shape)) {
        // With the dynamic flag, a drawn -6 dB becomes the range and the static gain is 0. Both
        // slots are written in either case, so no value from the other kind remains.
        const bool asRange = (flags & Curve::kDynamicBandFlag) != 0;
        band->setParameter(Curve::GainSlot, asRange ? 0.0f : gain, Curve::FullGesture);
        band->setParameter(Curve::DynamicRangeSlot, asRange ? gain : 0.0f, Curve::FullGesture);
    }
    const AbstractPluginParameter* qp = band->parameters[Curve::QSlot];
    // q is a plain value here and needs converting to the parameter's own scale; without a
    // parameter object it is passed unchanged.
    band->setParameter(Curve::QSlot, qp ? qp->valueFromPlain(q) : q, Curve::FullGesture);
    band->setParameter(Curve::SlopeSlot, band->indexToValue(Curve::SlopeSlot, slope), Curve::FullGesture);
    if (plugin) plugin->endChange();
    band->updateGraph();
}

// ---- modes and hints

void EQSketchEngine::setMode(int32_t m) {
    // A repeated mode must not clear the points of a running stroke or start its fades again.
    if (m == mode) return;
    // Off is left out, so the points of a stroke survive switching off and can still be painted.
    if (m == Armed || m == Stroking) {
        points.clear();
        liveCurve.reset();
        bandStart = 0;
        wentBack = false;
        // Follows the clearing of the points, so endBand also leaves bandStart at 0.
        if (bandActive) endBand();
    }
    if (m == Stroking) {
        // A stroke keeps at most one point per distinct x: room for every
        // column, so that moves at whole pixels never grow the array.
        const int32_t width = int32_t(std::max(display->width.get(), 0.0f));
        points.reserve(std::size_t(width) + 1);
        // Every band's drawing buffers at their size now, so that the moves
        // that create bands do not allocate them.
        const int32_t columns = band_drawing::columnBufferSize(width);
        for (Curve* band : display->bands) {
            band->graph.buffer.resize(columns);
            band->magnitude.resize(columns);
        }
    }
    const int32_t previous = mode;
    // Assigned before the calls below, which read the new mode.
    mode = m;
    // Passing between armed and stroking leaves this fade alone; crossing Off is what triggers it.
    if ((previous == Off) != (m == Off)) armedFade.set(m != Off, kArmedFadeMs);
    updateHints();
    display->updateAnimationRegistration();
    owner->sketchModeChanged.notify(owner);
    // During a stroke the enabled bands count as active even when bandsInactive is set. Once it
    // ends, the old rule returns and the result curves must be computed again.
    if (previous == Stroking && display->bandsInactive.value) display->invalidateResultCurves();
}

bool EQSketchEngine::pointerOverDisplay() const { return display->hovered() != nullptr; }

void EQSketchEngine::updateHints() {
    const bool over = pointerOverDisplay();
    // Over the sketch button itself the hints are hidden, although the pointer is still over the
    // display's area.
    const bool shown = over && display->hovered() != owner->button;
    const bool midiLearn = display->context && display->context->isMidiLearnActive();
    if (mode != Off && shown && display->grabMode != 2 && !midiLearn) {
        if (mode == Stroking || owner->buttonOn())
            overlayFade.set(true, kOverlayFadeMs);
        else
            overlayFade.set(false, 0);
        // The start hint gives way to the overlay: it shows when the overlay is off, a band could
        // start here, and a press would start a stroke.
        const bool hint =
            !overlayFade.state.state && over && newBandPending && owner->showStartHint && owner->isAutoSketchActive();
        startHintFade.set(hint, hint ? kStartHintInMs : kStartHintOutMs);
    } else {
        overlayFade.set(false, 0);
        startHintFade.set(false, kStartHintOutMs);
    }
}

// ---- painting

int32_t EQSketchEngine::dotAlpha(uint32_t ageMs) {
    // The limit is reached at 600 ms, since 0.425 * 600 = 255; the alpha below falls to 0 at the
    // same age. A new point gets 12, one of 300 ms gets 6.
    if (0.425f * float(ageMs) > 255.0f) return -1;
    return int32_t(12.75f - 0.02125f * float(ageMs));
}

// Uses the shared mask as the opacity along x, so the caller must set it before each call.
void EQSketchEngine::plotLiveCurve(gui::Canvas* canvas, const gui::Rect& clip, gui::Color c, float thickness) {
    if (!liveCurve.valid || c.alpha == 0) return;
    const gui::Rect r = display->local();
    gui::CurvePlotLayers layers;
    layers.layers[0].curve = &liveCurve;
    layers.layers[0].strokeColor = c;
    layers.layers[0].thickness = thickness;
    layers.opacityGradient = &mask;
    gui::CanvasState state(canvas);
    gui::Rect visible = clip;
    // Narrowing the existing clip keeps a partial repaint within its area, and restoring the state
    // gives the canvas back as it was.
    gui::Rect::intersect(visible, canvas->clip.value);
    canvas->clip.assign(visible);
    canvas->plotCurves(&layers, r, r, gui::Point(0.0f, 0.0f), 0, 255);
    state.restore();
}

void EQSketchEngine::paintLiveCurve(gui::Canvas* canvas) {
    const gui::Rect r = display->local();
    const float w = r.width();
    if (!(w > 0.0f)) return;
    // The pointer's position as a fraction of the width, which is the unit of the mask stops; the
    // clamp covers a pointer dragged outside.
    const float v = std::clamp(owner->pointer.x / w, 0.0f, 1.0f);
    const int32_t o = overlayFade.value;
    const int32_t t = startHintFade.value;

    if (mode == Stroking && !display->resultCurves.empty()) {
        EQController::ResultCurve* result = display->resultCurves.front();
        // Brings the curve up to date before its rows are read, as the last move may have changed
        // bands.
        result->update();
        if (const AlignedBuffer<float>* rows = result->graph.samples)
            liveCurve.follow(rows->data, std::min(rows->size, int32_t(w) + 4));
    } else if (mode == Armed && newBandPending && !display->bands.empty()) {
        Curve* first = display->bands.front();
        const BandSettings& s = pendingSettings;
        // The first band serves as a calculator here: the response goes into previewRows and no
        // parameter is written.
        first->computeShapeResponse(s.shape, s.slope, s.frequency, s.gain, s.q, previewRows);
        const int32_t n = std::min(previewRows.size, int32_t(w) + 4);
        first->toY(previewRows.data, n);
        liveCurve.follow(previewRows.data, n);
    }

    // At full overlay this is 0.4 * 255 = 102, which the compact display lowers to 64 at the
    // centre of its gradient.
    const int32_t dim = int32_t(0.4f * float(o));
    if (owner->controllerMode.value == 0) {
        if (dim > 0) canvas->fillRect(r, colour(kDimColour, dim));
    } else if (dim > 0) {
        // The stops carry the fade's present alpha, so they are built anew for each paint.
        dimGradient.clearStops();
        dimGradient.appendStop(colour(kDimColour, 0), 0.0f);
        dimGradient.appendStop(colour(kDimColour, shadowAlpha(dim)), 0.5f);
        dimGradient.appendStop(colour(kDimColour, 0), 1.0f);
        canvas->fillGradient(&dimGradient, r, gui::Direction::RightToLeft, 0.0f, 1.0f, 255);
    }

    const gui::Color white(255, 255, 255, 255), clear(255, 255, 255, 0);
    if (o > 0) {
        // Shown left of the pointer, fading out right of it.
        mask.setFourStops(white, white, v, clear, std::min(v + 0.15f, 1.0f), clear);
        plotLiveCurve(canvas, r, colour(kShadowColour, shadowAlpha(o)), 2.0f);
        // The line is cut off within 2% of the width past the pointer, while its shadow, drawn
        // first, runs on for 15%.
        mask.setFourStops(white, white, v, clear, std::min(v + 0.02f, 1.0f), clear);
        plotLiveCurve(canvas, r, colour(kLineColour, o), 2.0f);
    }
    if (t > 0 && newBandPending) paintPreview(canvas, v, t);
}

void EQSketchEngine::paintPreview(gui::Canvas* canvas, float v, int32_t t) {
    const gui::Rect r = display->local();
    const float w = r.width();
    const int32_t shape = pendingSettings.shape;
    float l, h;
    if (shape == Shape::HighCut || shape == Shape::LowCut) {
        const float kx = sketch_geometry::pixelsPerOctave(*display);
        const float c = kx > 0.0f ? pendingSettings.slope * sketch_geometry::pixelsPerDb(*display) / kx : 0.0f;
        // Keeps the visible piece about 300 pixels long along the curve, whatever its steepness.
        // With c = 0 it spans 300 pixels across, with c = 3 about 95; 35% of that lies left of the
        // pointer and 65% right.
        const float m = 300.0f / std::sqrt(c * c + 1.0f) / w;
        l = 0.65f * m;
        h = -0.35f * m;
    } else if (shape == Shape::LowShelfAtPoles || shape == Shape::LowShelf || shape == Shape::HighShelfAtPoles ||
               shape == Shape::HighShelf) {
        // Fractions of the width, with h reaching left of the pointer and l reaching right: at
        // 1000 pixels a shelf shows 75 and 100.
        l = 0.1f;
        h = -0.075f;
    } else if (shape == Shape::Notch) {
        l = 0.025f;
        h = -0.025f;
    } else {
        l = 0.1f;
        h = -0.1f;
    }
    const float g = std::clamp(v + h, 0.0f, 1.0f);
    // The right end grows with the fade, from the pointer at t = 0 to its full reach at 255.
    const float f = std::clamp(v + l * float(t) / 255.0f, 0.0f, 1.0f);
    const gui::Color white(255, 255, 255, 255), clear(255, 255, 255, 0);
    mask.setFiveStops(clear, clear, g, white, v, clear, f, clear);
    const gui::Color c = colour(kShadowColour, shadowAlpha(t));
    const gui::Rect window(g * w, r.top, f * w, r.bottom);
    if (display->currentBand.value < 0) {
        plotLiveCurve(canvas, window, c, 1.5f);
        return;
    }
    // Over a current band the preview is dashed: 6 px drawn, 6 skipped,
    // along x for bells and shelves, along y for cuts and the notch.
    const bool alongY = shape == Shape::HighCut || shape == Shape::LowCut || shape == Shape::Notch;
    const float from = alongY ? r.top : window.left;
    const float to = alongY ? r.bottom : window.right;
    // Each dash plots the whole curve again through a narrow clip, and the last one is cut at the
    // window's end.
    for (float a = from; a < to; a += 12.0f) {
        const float b = std::min(a + 6.0f, to);
        plotLiveCurve(canvas, alongY ? gui::Rect(window.left, a, window.right, b) : gui::Rect(a, r.top, b, r.bottom), c,
                      1.5f);
    }
}

void EQSketchEngine::drawDot(gui::Canvas* canvas, gui::Point centre, int32_t alpha) {
    gui::Bitmap* image = dot.bitmap;
    if (!image || alpha <= 0) return;
    const float w = image->width.get(), h = image->height.get();
    if (!(w > 0.0f) || !(h > 0.0f)) return;
    canvas->drawBitmap(image, gui::Rect(centre.x - w / 2, centre.y - h / 2, centre.x + w / 2, centre.y + h / 2),
                       gui::Point(0.0f, 0.0f), alpha);
}

void EQSketchEngine::paintStroke(gui::Canvas* canvas) {
    const uint32_t time = now();
    gui::Point previous = owner->pointer;
    float travelled = 0.0f;
    // Goes from the newest point to the oldest and adds up the path from the pointer, so the dots
    // stay evenly spaced however fast the mouse moved.
    for (std::size_t i = points.size(); i-- > 0;) {
        const gui::Point p = at(points[i]);
        travelled += std::hypot(p.x - previous.x, p.y - previous.y);
        previous = p;
        if (travelled < kDotSpacing) continue;
        const int32_t alpha = dotAlpha(time - points[i].time);
        // Times only grow older towards the front of the array, so the remaining points have faded
        // out too.
        if (alpha < 0) break;
        drawDot(canvas, p, alpha);
        travelled = 0.0f;
    }
    // Dividing by 255 brings the product of two fades back to one alpha: 255 * 255 * 0.12 / 255
    // gives 30 during a stroke, and half the factor gives 15 when armed.
    if (mode == Stroking)
        drawDot(canvas, owner->pointer, int32_t(float(armedFade.value * overlayFade.value) * 0.12f / 255.0f));
    else if (mode == Armed)
        drawDot(canvas, owner->pointer, int32_t(float(armedFade.value * startHintFade.value) * 0.06f / 255.0f));
}
