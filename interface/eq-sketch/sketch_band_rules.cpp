// Which band a point of the EQ display gives, for sketched bands and for
// every band the display creates: the shape by zones around the 0 dB row,
// the shelf limit row and the frequency edges, and the values that match
// the point. Also the geometry the sketch engine measures strokes with.
#include <algorithm>
#include <cmath>

#include "dsp/filters/eq_filter.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/result_curve.h"
#include "interface/eq-sketch/eq_sketch_controller.h"
#include "interface/eq-sketch/eq_sketch_engine.h"
#include "gui/widgets/control_bar.h"
#include "plugin-ui/marrowick_plugin_interface.h"

using sketch_geometry::gainAtRow;

namespace {

using Shape = AnalogFilterPrototype::Shape;

bool isShelf(int32_t shape) {
    return shape == Shape::LowShelfAtPoles || shape == Shape::LowShelf || shape == Shape::HighShelfAtPoles ||
           shape == Shape::HighShelf;
}
bool isCut(int32_t shape) { return shape == Shape::HighCut || shape == Shape::LowCut; }

// Creation flags of EQController::createBandAt.
constexpr int32_t kCreatedByDisplay = 1;
constexpr int32_t kGainAsRange = 4;

// Frequencies (log2 Hz) that bound the edge zones.
constexpr float kLog2Of20kHz = 14.287712f;
// Frequencies on this axis are base-2 logarithms, so adding or subtracting 1 moves one octave:
// this value is exactly 1 below the 20 kHz one.
constexpr float kLog2Of10kHz = 13.287712f;
constexpr float kLog2Of40Hz = 5.321928f;
constexpr float kLog2Of15Hz = 3.9068906f;

} // namespace

// Converts a pixel slope to dB per octave, sign dropped, then to the band's slope parameter. With
// 5 px per dB and 60 px per octave, a slope of 0.5 is 30 px, so 6 dB, per octave. A vertical step
// is infinite and gives 9 directly.
float EQSketchController::pixelSlopeToSlopeValue(float s) {
    if (!std::isfinite(s)) return 9.0f;
    const float ky = sketch_geometry::pixelsPerDb(*this);
    if (!(ky > 0.0f)) return 9.0f;
    return slopeToParameterValue(std::fabs(s) * sketch_geometry::pixelsPerOctave(*this) / ky);
}

float EQSketchController::usableBottom() {
    float bottom = height.get();
    if (readoutAlpha() > 0) bottom -= labelLineHeight();
    if (controllerMode.value == 0)
        if (auto* frame = dynamic_cast<MarrowickPluginInterface*>(context))
            if (frame->bottomBar) bottom -= frame->bottomBar->height.get();
    return std::trunc(bottom);
}

float EQSketchController::curveHitTolerance() { return std::clamp(0.045f * height.get(), 14.0f, 34.0f); }

// Rows grow downwards, so min picks the higher row on screen: 30 dB below the 0 dB row, or 60% of
// the way to the usable bottom. With 0 dB at 200, 5 px per dB and the bottom at 400, that is
// min(350, 320) = 320.
float EQSketchController::shelfLimitRow() {
    const float y0 = gainToY(0.0f);
    return std::min(y0 + 30.0f * sketch_geometry::pixelsPerDb(*this), y0 + 0.6f * (usableBottom() - y0));
}

// Finds the corner, in log2 Hz, whose cut passes through p, by solving l - 1 = (f/corner)^m, with
// the ratio inverted for a low cut. At -12 dB l - 1 is about 14.85; with m = 4 the corner lies
// about 0.97 octave from p, above it for a low cut and below it for a high cut.
float EQSketchController::cutFrequencyThrough(int32_t shape, float slope, gui::Point p) {
    const float f = frequencyForX(p.x);
    // Kept below 0 dB because at or above it l - 1 would be zero or negative and have no
    // logarithm.
    const float g = std::min(gainAtRow(*this, p.y), -0.001f);
    const double a = std::pow(10.0, double(g) / 20.0);
    const double l = 1.0 / (a * a);
    if (std::fabs(l - 1.0) <= double(EQSketchEngine::kEpsilon)) return f;
    const int32_t m = int32_t(2.0f * filterOrderForSlope(Shape(shape), slope));
    if (m <= 0) return f;
    // In the log domain: f^m overflows a float for steep slopes at high
    // frequencies.
    const double shift = std::log2(l - 1.0) / double(m);
    return float(shape == Shape::LowCut ? double(f) + shift : double(f) - shift);
}

// Last means the highest slot in use, not the newest band; null when every slot is unused.
EQController::Curve* EQSketchController::lastUsedBand() {
    for (std::size_t i = bands.size(); i-- > 0;)
        if (bands[i]->enableState() != Curve::Unused) return bands[i];
    return nullptr;
}

// During a stroke only the distance to the 0 dB row counts; otherwise the vertical distance to
// each shown result curve at p's column.
bool EQSketchController::isNearCurve(gui::Point p) {
    const float tol = curveHitTolerance();
    if (engine.mode == EQSketchEngine::Stroking) return std::fabs(p.y - gainToY(0.0f)) < tol;
    const float limit = float(int32_t(tol));
    for (ResultCurve* curve : resultCurves) {
        if (!curve->shown || !curve->graph.samples) continue;
        // The samples carry a margin at both ends, so only the columns between them match display
        // x positions.
        const int32_t columns = curve->graph.samples->size - 2 * ResultCurve::kGraphMargin;
        if (!(p.x >= 0.0f) || p.x >= float(columns)) continue;
        if (std::fabs(curve->yAt(p.x) - p.y) < limit) return true;
    }
    return false;
}

BandSettings EQSketchController::newBandSettingsAt(gui::Point p, int32_t flags, Curve* band, int32_t placement,
                                                   int32_t speakerSet) {
    BandSettings s = EQController::newBandSettingsAt(p, flags, band, placement, speakerSet);
    // Bands made with this flag keep the base class's shape, frequency and gain; the zones below
    // are skipped.
    if (flags & kCreatedByDisplay) {
        if (isCut(s.shape))
            s.slope = 1.0f;
        else if (isShelf(s.shape))
            s.q = 1.0f;
        return s;
    }

    const float w = width.get();
    const float h = height.get();
    const bool near = isNearCurve(p);
    s.slope = 1.0f;
    bool chosen = false;
    if (near) {
        if (p.x < edgeZone(3)) {
            s.shape = Shape::LowCut;
            chosen = true;
        } else if (p.x > w - edgeZone(0)) {
            s.shape = Shape::HighCut;
            chosen = true;
        }
    }
    if (!chosen) {
        const auto sideCut = [&] { return p.x < 0.67f * w ? Shape::LowCut : Shape::HighCut; };
        if (p.y <= shelfLimitRow()) {
            if (p.x < edgeZone(1))
                s.shape = Shape::LowShelf;
            else if (p.x <= w - edgeZone(4))
                s.shape = Shape::Bell;
            else
                s.shape = Shape::HighShelf;
        } else if (p.y <= h - edgeZone(10)) {
            // The side splits at 67% of the width, not the middle.
            s.shape = sideCut();
        } else if (p.x <= edgeZone(3) || p.x >= w - edgeZone(0)) {
            // Between the two edges of this bottom strip no shape is assigned, so the base class's
            // choice stands.
            s.shape = sideCut();
        }
    }

    if (isCut(s.shape)) {
        s.q = 1.0f;
        s.slope = 1.0f;
        // Near a curve the corner sits under the pointer; elsewhere the cut is placed to pass
        // through it.
        s.frequency = near ? frequencyForX(p.x) : cutFrequencyThrough(s.shape, 1.0f, p);
    } else if (isShelf(s.shape)) {
        s.frequency = frequencyForX(p.x);
        s.gain = gainAtRow(*this, p.y);
        // Away from the row the drawn point lies past the corner.
        if (!newBandPreviewShown && std::fabs(p.y - gainToY(0.0f)) > 12.0f)
            s.frequency += s.shape == Shape::HighShelf ? -1.0f : 1.0f;
        s.q = 1.0f;
        s.dynamicRange = 0.0f;
    } else if (s.shape == Shape::Bell) {
        s.gain = gainAtRow(*this, p.y);
        s.dynamicRange = 0.0f;
    }
    // Must follow the branches above, since it moves the gain they set into the dynamic range.
    if ((flags & kGainAsRange) && (isShelf(s.shape) || s.shape == Shape::Bell)) {
        s.dynamicRange = s.gain;
        s.gain = 0.0f;
    }
    return s;
}

float EQSketchController::edgeZone(int32_t kind) {
    const float w = width.get();
    switch (kind) {
        case 0:
            return w - xForFrequency(kLog2Of20kHz);
        case 1:
        case 2:
            return xForFrequency(kLog2Of40Hz);
        case 3:
            return xForFrequency(kLog2Of15Hz);
        case 4:
        case 5:
            return w - xForFrequency(kLog2Of10kHz);
        case 10: {
            const float bottom = usableBottom();
            const float f = 0.1f * (bottom - gainToY(0.0f));
            // With height 500, usable bottom 460 and 0 dB at 200, f is 26 and the zone 66 px,
            // starting at row 434. Returning 0 makes the strip vanish on short displays.
            return f > 20.0f ? height.get() - (bottom - f) : 0.0f;
        }
        default:
            return 0.2f * height.get();
    }
}
