// The band curve's response and drawing: per-column buffers, handle
// positions, fills, stems, handles, labels and the value display's place.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dsp/filters/eq_filter.h"
#include "dsp/fourier/level_meter.h"
#include "eq-display/controller/band_drawing.h"
#include "eq-display/controller/band_curve.h"
#include "eq-display/controller/band_value_display.h"
#include "eq-display/controller/result_curve.h"
#include "gui/animation.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/pixels.h"
#include "gui/text.h"
#include "gui/user_interface.h"

using band_drawing::columnBufferSize;
using band_drawing::mulAlpha;
using band_drawing::Shape;
using Curve = EQController::Curve;

namespace {

// Two ranges or gains no further apart than this count as equal. The same threshold decides
// whether a band has any dynamic range at all.
constexpr float kUnchangedRange = 1.1920929e-7f;
constexpr int32_t kLowerSoloEdge = 10, kUpperSoloEdge = 16;
constexpr int32_t kMarkerL = 5, kMarkerR = 6, kMarkerM = 7, kMarkerS = 8, kSpeakerBackground = 9;
constexpr int32_t kDynamicsHandleImage = 11;

// A code below 0 becomes shape 0 and one past the end becomes FlatTilt, so the cast cannot yield a
// value outside the enum.
Shape shapeOf(int32_t code) { return Shape(std::clamp(code, 0, int32_t(Shape::FlatTilt))); }

// Without an interface there is no device grid to snap to, so whole units are used with a bias
// upwards: 10.4 gives 11 and 10.2 gives 10.
float snapped(EQController* c, float v) {
    return c->userInterface ? c->userInterface->deviceBacking.snap(v) : std::floor(v + 0.7f);
}

// Clamping has to come before the narrowing; otherwise an alpha of 256 would wrap to 0 and vanish.
gui::Color withAlpha(gui::Color c, int32_t a) {
    c.alpha = uint8_t(std::clamp(a, 0, 255));
    return c;
}

// Slot -1 is a legitimate argument, used by drawHandle for "no marker". A bad slot, an unset
// bitmap and one without pixels all give null, so callers need a single test.
gui::Bitmap* imageAt(EQController* c, int32_t slot) {
    if (slot < 0 || size_t(slot) >= c->images.size()) return nullptr;
    gui::Bitmap* b = c->images[size_t(slot)].bitmap;
    return b && b->pixelWidth() > 0 && b->pixelHeight() > 0 ? b : nullptr;
}

void drawCentred(gui::Canvas* canvas, gui::Bitmap* image, gui::Point centre, int32_t alpha) {
    if (!image || alpha <= 0) return;
    const float w = image->width.get(), h = image->height.get();
    canvas->drawBitmap(image, gui::Rect(centre.x - w / 2, centre.y - h / 2, centre.x + w / 2, centre.y + h / 2),
                       gui::Point(0, 0), alpha);
}

// One graph plotted inside `region` (the rest of the plot is untouched):
// its stroke, and the fills above and below it.
void plotRegion(gui::Canvas* canvas, gui::ICurve* curve, const gui::Rect& region, const gui::Rect& plot,
                gui::Color stroke, gui::Color above, gui::Color below, float thickness) {
    // Empty regions are normal input: a soloed cut shape has a middle part of zero width, and a
    // band at the plot's edge leaves one side empty.
    if (region.right <= region.left || region.bottom <= region.top) return;
    if (stroke.alpha == 0 && above.alpha == 0 && below.alpha == 0) return;
    gui::CurvePlotLayers layers;
    layers.topColor = above;
    layers.layers[0].curve = curve;
    layers.layers[0].colorAbove = above;
    layers.layers[0].strokeColor = stroke;
    layers.layers[0].colorBelow = below;
    layers.layers[0].thickness = thickness;
    layers.bottomColor = below;
    canvas->plotCurves(&layers, region, plot, gui::Point(region.left, region.top), 0, 255);
}

// The area between two graphs (`upper` drawn above `lower`) inside `region`.
void plotBetween(gui::Canvas* canvas, gui::ICurve* upper, gui::ICurve* lower, const gui::Rect& region,
                 const gui::Rect& plot, gui::Color upperStroke, gui::Color lowerStroke, gui::Color fill) {
    if (region.right <= region.left || region.bottom <= region.top) return;
    gui::CurvePlotLayers layers;
    layers.layerCount = 2;
    layers.layers[0].curve = upper;
    layers.layers[0].strokeColor = upperStroke;
    layers.layers[0].colorBelow = fill;
    layers.layers[0].thickness = 1.0f;
    layers.layers[1].curve = lower;
    layers.layers[1].strokeColor = lowerStroke;
    layers.layers[1].colorAbove = fill;
    layers.layers[1].thickness = 1.0f;
    canvas->plotCurves(&layers, region, plot, gui::Point(region.left, region.top), 0, 255);
}

// The area between the graph and the 0 dB row: the part above the row
// (`up`), the part below it (`down`), or both.
void fillToRow(gui::Canvas* canvas, gui::ICurve* curve, const gui::Rect& region, const gui::Rect& plot, float row,
               gui::Color fill, bool up, bool down) {
    const gui::Color none = withAlpha(fill, 0);
    if (fill.alpha == 0) return;
    // Above the row the wanted area lies under the graph, so the fill goes in as the colour below
    // it; under the row it is the reverse. Where the graph is on the other side of the row,
    // nothing is painted. The upper region ends at row + 1, so the row itself belongs to it.
    if (up)
        plotRegion(canvas, curve, gui::Rect(region.left, region.top, region.right, std::min(region.bottom, row + 1)),
                   plot, none, none, fill, 0.0f);
    if (down)
        plotRegion(canvas, curve, gui::Rect(region.left, std::max(region.top, row), region.right, region.bottom), plot,
                   none, fill, none, 0.0f);
}

} // namespace

float Curve::responseScale() { return band_drawing::kResponseScale; }

// False tells updateGraph to build the graph from the magnitude. Returning true means that the
// rows have already been written to the buffer, which is then left as it is.
bool Curve::customGraph(float*) { return false; }

// An index out of range or an empty slot falls back to the magnitude. The pointer refers to the
// curve's own buffer, whose contents change with the next updateGraph or response call.
const AlignedBuffer<float>* Curve::graphFor(int32_t resultCurveIndex) {
    const auto& curves = controller->resultCurves;
    const bool phaseView = resultCurveIndex >= 0 && size_t(resultCurveIndex) < curves.size() &&
                           curves[size_t(resultCurveIndex)] &&
                           curves[size_t(resultCurveIndex)]->view.value == EQController::PhaseView;
    return phaseView ? &phase : &magnitude;
}

float Curve::gainToY(float dB) { return controller->gainToY(dB); }

// The plot's top row is +r and the row h below it is 0 dB. With r = 30, h = 150 and a top at 10, y
// = 10 gives 30, y = 160 gives 0 and y = 310 gives -30. A plot without height or range gives 0
// instead of dividing by zero.
float Curve::yToGain(float y) {
    const float r = controller->animatedRange;
    const float h = controller->gainPlotHalfHeight();
    if (!(h > 0.0f) || !(r > 0.0f)) return 0.0f;
    return r - (y - controller->margin.value - controller->topInset.value) * r / h;
}

// Converts in place: the dB values are overwritten by their rows, so callers pass a copy when the
// dB are still needed.
void Curve::toY(float* values, int32_t count) {
    if (count > 0) controller->gainToYArray(values, values + count, values);
}

void Curve::computeShapeResponse(int32_t shapeCode, float slopeValue, float log2f, float gainDb, float qValue,
                                 AlignedBuffer<float>& buffer) {
    const int32_t width = std::max(int32_t(controller->width.get()), 0);
    // The frequency table belongs to the controller and is shared by its curves, so it is only
    // grown here, never shrunk. A width of 101 needs 105 entries, which round up to 108.
    controller->columnFrequencies.resize(std::max(controller->columnFrequencies.size, columnBufferSize(width)));
    const float x = controller->xForFrequency(log2f);
    // lround has no usable int32 result for an infinite, NaN or huge position, so those become
    // column -1.
    const int32_t centre = std::isfinite(x) && std::fabs(x) < 1e8f ? int32_t(std::lround(x)) : -1;
    band_drawing::computeShapeResponse(shapeOf(shapeCode), slopeValue, FrequencyDisplay::hzFromFrequency(log2f), gainDb,
                                       qValue, controller->gainScale.value, controller->columnFrequencies.data, width,
                                       centre, buffer);
    // Only magnitude computations are counted; computePhaseResponse leaves the counter alone.
    ++controller->responseComputations;
}

void Curve::computePhaseResponse(float log2f, float gainDb, float qValue, AlignedBuffer<float>& buffer) {
    const int32_t width = std::max(int32_t(controller->width.get()), 0);
    controller->columnFrequencies.resize(std::max(controller->columnFrequencies.size, columnBufferSize(width)));
    band_drawing::computePhaseResponse(shapeOf(shape()), slope(), FrequencyDisplay::hzFromFrequency(log2f), gainDb,
                                       qValue, controller->gainScale.value, controller->columnFrequencies.data, width,
                                       buffer);
}

// The frequency of the handle's column; a display without plot width has no
// column mapping, and the band's own frequency stands in.
float Curve::handleFrequency() {
    // handle.x is snapped to the device grid, so this frequency can differ slightly from the
    // band's own. Using it puts the curve's centre on the column where the handle is drawn, which
    // requires updateHandlePosition to have run first.
    const float f = controller->frequencyForX(handle.x);
    return std::isfinite(f) ? f : copies[FrequencySlot];
}

// Overwrites `magnitude` with the current shape and Q at the given gain. Anything that needs the
// previous contents must copy them first, as updateGraph does.
void Curve::response(float gainDb) {
    computeShapeResponse(shape(), slope(), handleFrequency(), gainDb, q(), magnitude);
}

float Curve::handleY() {
    const Shape s = shapeOf(shape());
    const float qGain = parameters[QSlot] ? qAsGain(copies[QSlot]) : 0.0f;
    return snapped(controller, gainToY(band_drawing::handleGain(s, gain(), qGain, showsQAsHeight())));
}

void Curve::updateHandlePosition() {
    const bool rangeSteady = std::fabs(controller->displayRange.value - controller->animatedRange) <= kUnchangedRange;
    // displayRangeUnchanged is set by updateGraph and stays false after a pass made while the
    // range was still animating. That forces a recomputation once the range has settled, even
    // though handlePositionValid is already true.
    if (handlePositionValid && rangeSteady && displayRangeUnchanged) return;
    const Shape s = shapeOf(shape());
    const float g = gain();
    handle.x = snapped(controller, controller->xForFrequency(copies[FrequencySlot]));
    staticGainY = snapped(controller, gainToY(g));
    // Only the part of the range that stays within the gain limits counts: a gain of 25 dB with a
    // range of 10 dB leaves 5 dB.
    const float r = band_drawing::clampedRange(s, g, copies[DynamicRangeSlot]);
    rangeGainY = snapped(controller, gainToY(g + r));
    handle.y = handleY();
    dynamicsHandle.x = handle.x;
    // For shelves with their handle at half gain, a gain of 6 dB and a range of 4 dB put this
    // handle on the 5 dB row. rangeGainY still marks 10 dB, because updateGraph reads the full
    // gain back from it.
    dynamicsHandle.y =
        band_drawing::shelfHandleAtHalfGain(s) ? snapped(controller, gainToY((g + r) * 0.5f)) : rangeGainY;
    handlePositionValid = true;
}

// Rebuilds the rows to draw and leaves `magnitude` holding the response at the live gain for the
// result curve. Graphs are computed from snapped rows turned back into dB, so curve and handle
// agree to the pixel.
void Curve::updateGraph() {
    const bool rangeSteady = std::fabs(controller->displayRange.value - controller->animatedRange) <= kUnchangedRange;
    if (graphValid && rangeSteady && displayRangeUnchanged) {
        // When only the live gain has moved, the drawn rows are still right and just `magnitude`
        // is recomputed.
        if (!dynamicGraphValid) {
            response(yToGain(staticGainY) + liveDynamicGain);
            dynamicGraphValid = true;
        }
        return;
    }
    const int32_t width = std::max(int32_t(controller->width.get()), 0);
    const int32_t n = width + 4;
    // Buffer entry 0 stands for column -2, so two extra columns exist on each side of the plot; n
    // = width + 4 covers columns -2 to width + 1.
    graph.offset = 2;
    dynamicGraph.offset = 2;
    graph.buffer.resize(columnBufferSize(width));
    graphValid = true;
    // The flag is cleared so that updateHandlePosition cannot return early: handle.x, staticGainY
    // and rangeGainY must be current before any response below reads them.
    handlePositionValid = false;
    updateHandlePosition();
    // The dynamic graph comes first because both graphs pass through `magnitude`. The static
    // response must be the later one, to be there for the copy below and for the case without live
    // gain.
    if (dynamicsShown) {
        response(yToGain(rangeGainY));
        dynamicGraph.buffer.resize(columnBufferSize(width));
        std::copy(magnitude.data, magnitude.data + n, dynamicGraph.buffer.data);
        toY(dynamicGraph.buffer.data, n);
    } else {
        // An empty buffer is how drawFill and drawStems know that there is no dynamic graph.
        dynamicGraph.buffer.resize(0);
    }
    const float staticGain = yToGain(staticGainY);
    response(staticGain);
    if (isAllPass()) {
        const float log2f = handleFrequency();
        // The phase is computed twice because the two buffers end up in different units: `phase`
        // keeps radians for graphFor, while graph.buffer is turned into rows, with -pi at the
        // plot's bottom and +pi at its top.
        computePhaseResponse(log2f, staticGain, q(), phase);
        computePhaseResponse(log2f, staticGain, q(), graph.buffer);
        const float r = controller->animatedRange;
        band_drawing::phaseToRows(graph.buffer.data, n, gainToY(-r), gainToY(r));
    } else if (!customGraph(graph.buffer.data)) {
        std::copy(magnitude.data, magnitude.data + n, graph.buffer.data);
        toY(graph.buffer.data, n);
    }
    // Without live gain, `magnitude` already holds the right response and the extra computation is
    // skipped.
    dynamicGraphValid = std::fabs(liveDynamicGain) <= kUnchangedRange;
    // While the range is animating this stays false, so the next call rebuilds everything instead
    // of taking the early return.
    displayRangeUnchanged = rangeSteady;
    if (!dynamicGraphValid) {
        // The result curve follows the live gain; the drawn curve stays static.
        response(staticGain + liveDynamicGain);
        dynamicGraphValid = true;
    }
}

void Curve::updateDynamicGain() {
    // Only a dynamic band moves; a meter's silence floor means nothing has
    // been measured yet, which is no gain change either.
    constexpr float kNothingMeasured = -180.0f;
    const float g = dynamicGainSource && dynamicsShown ? dynamicGainSource->level(ILevelSource::Level) : 0.0f;
    // A NaN, an infinity or a level at or below the floor counts as no gain change, so it never
    // reaches the response.
    const float v = std::isfinite(g) && g > kNothingMeasured ? g : 0.0f;
    if (std::fabs(v - liveDynamicGain) <= kUnchangedRange) return;
    liveDynamicGain = v;
    // graphValid is left alone on purpose: the drawn curve does not follow the live gain, so
    // updateGraph can take its short path.
    dynamicGraphValid = false;
    controller->invalidateResultCurves();
}

void Curve::updateDynamicsShown() {
    const bool shown = hasGain() && std::fabs(copies[DynamicRangeSlot]) > kUnchangedRange;
    if (shown == dynamicsShown) return;
    dynamicsShown = shown;
    // The flag switches at once while the alpha fades towards 255 or 0, so drawing code has to
    // consult both. Without an animator the alpha jumps to its end value.
    if (controller->animator)
        gui::animateInt(controller->animator, &dynamicsAlpha, shown ? 255 : 0, controller, 0, 1, 1);
    else
        dynamicsAlpha = shown ? 255 : 0;
    // The dynamic graph has to be created or dropped, which only a full pass of updateGraph does.
    graphValid = false;
    handlePositionValid = false;
    controller->invalidate();
}

float Curve::dynamicGainWithRange(int32_t kind) {
    const float qGain = parameters[QSlot] ? qAsGain(copies[QSlot]) : 0.0f;
    return band_drawing::dynamicGainWithRange(kind, shapeOf(shape()), gain(), copies[DynamicRangeSlot], qGain,
                                              dynamicsShown);
}

bool Curve::hitsDynamicsHandle(gui::Point p) {
    if (!dynamicsShown) return false;
    // The positions may be stale after a parameter change, so they are refreshed before the test.
    // As a hit must be more than 10 px from the main handle and within 10 px of the dynamics
    // handle, the main handle wins when the two coincide.
    updateHandlePosition();
    return band_drawing::hitsDynamicsHandle(p.x, p.y, handle.x, handle.y, dynamicsHandle.x, dynamicsHandle.y);
}

// Used bands sort before unused ones, then by rising frequency. Two unused bands, or two at the
// same frequency, compare false both ways, which std::sort requires of equal elements.
bool Curve::byFrequency(const Curve* a, const Curve* b) {
    const bool aUsed = a->enableState() != Unused, bUsed = b->enableState() != Unused;
    return aUsed && (!bUsed || a->copies[FrequencySlot] < b->copies[FrequencySlot]);
}

namespace {

// What the controller lends every band for its alphas this frame.
band_drawing::DimContext dimContext(EQController* c, Curve* band) {
    band_drawing::DimContext d;
    d.matchFade = std::clamp(c->matchOverlayLevel, 0, 255);
    d.grabOverlay = std::clamp(c->grabOverlayLevel, 0, 255);
    d.soloDim = c->soloActive ? 255 : 0;
    d.otherSoloed = c->soloActive && c->soloedBand != band->bandIndex;
    d.bandAlpha = std::clamp(c->resultCurveAlphaForBand(band), 0, 255);
    return d;
}

gui::Rect plotRect(EQController* c) {
    const float r = c->animatedRange;
    // One is added to the bottom so that the row of the lowest gain lies inside the rectangle.
    return gui::Rect(0.0f, c->gainToY(r), std::max(c->width.get(), 0.0f), c->gainToY(-r) + 1.0f);
}

float columnOf(EQController* c, float log2f, const gui::Rect& plot) {
    // Clamping keeps columns inside the plot, so regions built from them cannot reach outside it;
    // a position that is not finite becomes the left edge.
    const float x = std::round(c->xForFrequency(log2f));
    return std::isfinite(x) ? std::clamp(x, plot.left, plot.right) : plot.left;
}

// Rows of a graph at a column, read from its buffer.
float rowAt(const gui::Graph& g, float x) { return g.buffer.size > 0 ? g.valueAt(x) : 0.0f; }

} // namespace

void Curve::drawFill(gui::Canvas* canvas) {
    if (!visible() || !canvas) return;
    // The stems read both graph buffers, so the update must precede them. They are drawn first and
    // so end up beneath the fills and lines.
    updateGraph();
    drawStems(canvas);
    if (graph.buffer.size == 0) return;

    const band_drawing::DimContext dim = dimContext(controller, this);
    const bool active = isActive();
    const gui::Color lineColour = colour.value;
    const gui::Color bandCol = controller->bandColor(this);
    const band_drawing::BandAlphas a =
        band_drawing::fillAlphas(active, lineColour.alpha, bandCol.alpha, highlightAlpha, selectionAlpha, dim);
    gui::Color line = withAlpha(lineColour, a.line);
    if (dim.matchFade > 0) {
        // EQ Match brings every band towards its own colour, weighted by its state.
        const int32_t f = dim.matchFade;
        // At f = 0 the channel is unchanged and at 255 it reaches the target exactly. In between,
        // 200 towards 100 at f = 51 gives 200 - 20 = 180. The sum is done in int because the
        // difference can be negative.
        auto toward = [f](int32_t from, int32_t to) { return uint8_t(from + (to - from) * f / 255); };
        line.red = toward(line.red, bandCol.red);
        line.green = toward(line.green, bandCol.green);
        line.blue = toward(line.blue, bandCol.blue);
        line.alpha = toward(line.alpha, mulAlpha(bandCol.alpha, stateAlpha / 2));
    }
    const int32_t fillAlpha = mulAlpha(a.fill, std::clamp(controller->bandFillOpacity.value, 0, 255));
    gui::Color fill = withAlpha(bandCol, fillAlpha);

    const gui::Rect plot = plotRect(controller);
    const float zeroRow = gainToY(0.0f);
    const Shape s = shapeOf(shape());
    const gui::Color none = withAlpha(line, 0);
    const bool hasDynamicGraph = dynamicGraph.buffer.size > 0;
    // The area between the graphs is filled only for an active band with its dynamics enabled;
    // otherwise the dynamic graph is just a faint line.
    const bool doubleRegion = hasDynamicGraph && (dynamicsShown || copies[SpectralSlot] > 0.5f) &&
                              copies[DynamicsEnabledSlot] > 0.5f && active;

    if (controller->soloActive && controller->soloedBand == bandIndex && s != Shape::TiltShelf) {
        // The soloed band shows what passes: full inside its edges, dimmed outside.
        float lower = 0, upper = 0;
        const float hz = float(FrequencyDisplay::hzFromFrequency(copies[FrequencySlot]));
        // A cut shape has one edge, so both limits coincide and the middle part is empty.
        if (isCut())
            lower = upper = hz;
        else
            bandEdgeFrequencies(q(), hz, s, lower, upper, slope());
        // The floor keeps the conversion away from zero, where a logarithmic frequency has no
        // finite value.
        const float xl = columnOf(controller, FrequencyDisplay::frequencyFromHz(std::max(lower, 1e-3f)), plot);
        const float xu =
            std::max(xl, columnOf(controller, FrequencyDisplay::frequencyFromHz(std::max(upper, 1e-3f)), plot));
        // soloDim is 255 during a solo, so this comes to 255 - 191 = 64, about a quarter of full
        // strength.
        const int32_t dimmed = 255 - mulAlpha(dim.soloDim, 191);
        // Shelves and cuts act on everything beyond their edge, so that side keeps its full alpha
        // and gets no edge image. A Bell has neither side full: its parts are weighted 64, 255 and
        // 64.
        const bool leftFull = s == Shape::LowShelfAtPoles || s == Shape::LowShelf || s == Shape::LowCut;
        const bool rightFull = s == Shape::HighCut || s == Shape::HighShelfAtPoles || s == Shape::HighShelf;
        const float edges[4] = {plot.left, xl, xu, plot.right};
        const int32_t factors[3] = {leftFull ? 255 : dimmed, 255, rightFull ? 255 : dimmed};
        for (int32_t k = 0; k < 3; ++k) {
            const gui::Rect part(edges[k], plot.top, edges[k + 1], plot.bottom);
            const gui::Color f = withAlpha(fill, mulAlpha(fill.alpha, factors[k]));
            fillToRow(canvas, &graph, part, plot, zeroRow, f, true, true);
            plotRegion(canvas, &graph, part, plot, withAlpha(line, mulAlpha(line.alpha, factors[k])), none, none, 1.0f);
        }
        const float h = plot.bottom - plot.top;
        auto edgeImage = [&](int32_t slot, float x) {
            gui::Bitmap* image = imageAt(controller, slot);
            if (!image) return;
            const float w = image->width.get();
            canvas->drawStretchedHalves(image, gui::Rect(x - w / 2, plot.top, x + w / 2, plot.top + h), dim.soloDim,
                                        0.0f, 1);
        };
        if (!leftFull) edgeImage(kLowerSoloEdge, xl);
        if (!rightFull) edgeImage(kUpperSoloEdge, xu);
        // Leaving here means that a soloed band shows no dynamic graph.
        return;
    }

    // The static fill makes room for the one between the graphs: once dynamicsAlpha reaches 255
    // its factor is 255 - 105 = 150, and it fades along with the handle.
    if (doubleRegion) fill.alpha = uint8_t(mulAlpha(fill.alpha, 255 - mulAlpha(dynamicsAlpha, 105)));

    // Static region by shape.
    if (s == Shape::Bell && gain() >= 0.0f)
        fillToRow(canvas, &graph, plot, plot, zeroRow, fill, true, false);
    else if (s == Shape::Bell || s == Shape::Notch)
        fillToRow(canvas, &graph, plot, plot, zeroRow, fill, false, true);
    else
        fillToRow(canvas, &graph, plot, plot, zeroRow, fill, true, true);

    if (hasDynamicGraph && doubleRegion) {
        // Split where the band sits; each side fills between the graphs in the
        // order they have there.
        const float split = columnOf(controller, copies[FrequencySlot], plot);
        const gui::Color between = withAlpha(fill.alpha ? bandCol : lineColour, mulAlpha(line.alpha, 100));
        const gui::Color dynLine = withAlpha(lineColour, mulAlpha(line.alpha, 150));
        const float sides[3] = {plot.left, split, plot.right};
        for (int32_t k = 0; k < 2; ++k) {
            const gui::Rect part(sides[k], plot.top, sides[k + 1], plot.bottom);
            if (part.right <= part.left) continue;
            // One stacking order is chosen per side, from the signed difference of largest size:
            // differences of 2, -9 and 4 give -9, so the dynamic graph counts as the upper one
            // across that whole side. On a tie, the first column found decides.
            float widest = 0.0f;
            for (float x = part.left; x < part.right; x += 1.0f) {
                const float d = rowAt(dynamicGraph, x) - rowAt(graph, x);
                if (std::fabs(d) > std::fabs(widest)) widest = d;
            }
            // Rows grow downwards: a positive difference puts the dynamic graph below.
            if (widest >= 0.0f)
                plotBetween(canvas, &graph, &dynamicGraph, part, plot, none, dynLine, between);
            else
                plotBetween(canvas, &dynamicGraph, &graph, part, plot, dynLine, none, between);
        }
    } else if (hasDynamicGraph) {
        plotRegion(canvas, &dynamicGraph, plot, plot, withAlpha(lineColour, mulAlpha(line.alpha, 100)), none, none,
                   1.0f);
    }
    // Drawn last so that the static line lies on top of all fills; plotBetween was given no stroke
    // for this graph for the same reason.
    plotRegion(canvas, &graph, plot, plot, line, none, none, 1.0f);
}

void Curve::drawStems(gui::Canvas* canvas) {
    const Shape s = shapeOf(shape());
    const bool tilt = s == Shape::TiltShelf || s == Shape::FlatTilt;
    // Shapes without gain have handles that can lie away from their curve, and a stem links the
    // two. An All Pass with a slope above 0 is left out.
    const bool withoutGain = !hasGain() && !(s == Shape::AllPass && slope() > 0.0f);
    if (!(tilt || withoutGain) || graph.buffer.size == 0) return;
    gui::Bitmap* dot = imageAt(controller, EQController::HandleImage);
    const float half = (dot ? dot->height.get() / 2 : 0.0f) - controller->handleInset[0];
    const band_drawing::DimContext dim = dimContext(controller, this);
    const gui::Color bandCol = controller->bandColor(this);
    int32_t alpha = mulAlpha(bandCol.alpha, 128);
    alpha = mulAlpha(alpha, dim.bandAlpha);
    // Taking the larger of the two overlays, not their product, keeps them from dimming the stem
    // twice when both are up.
    alpha = mulAlpha(alpha, 255 - std::max(dim.matchFade, dim.grabOverlay));
    if (!isActive() && selected.value) alpha = mulAlpha(alpha, 255 - selectionAlpha);
    if (alpha <= 0) return;
    const gui::Color c = withAlpha(bandCol.alpha ? bandCol : colour.value, alpha);
    auto stem = [&](gui::Point from, float curveY) {
        // A stem starts at the handle's rim, not its centre: with the handle at 100, half = 6 and
        // the curve at 140, it runs from 106 to 140. A curve passing through the handle needs
        // none.
        if (!std::isfinite(curveY) || std::fabs(curveY - from.y) <= half) return;
        const float start = curveY > from.y ? from.y + half : from.y - half;
        canvas->drawDashedVertical(from.x - 0.5f, start, curveY, c, 1.0f, 2.0f);
    };
    stem(handle, rowAt(graph, handle.x));
    if (tilt && dynamicsShown && dynamicGraph.buffer.size > 0) stem(dynamicsHandle, rowAt(dynamicGraph, handle.x));
}

void Curve::tintHandleImages() {
    // The tinted images are kept until the flag is cleared, so a new colour, tint or colorize mode
    // shows only after that.
    if (handleImagesTinted) return;
    for (size_t i = 0; i < handleImages.size(); ++i) {
        gui::Bitmap* target = handleImages[i];
        gui::Bitmap* source = i < controller->images.size() ? controller->images[i].bitmap : nullptr;
        if (!target || !source) continue;
        target->recolorFrom(*source, colour.value, controller->handleColorizeMode.value, controller->handleTint.value);
    }
    handleImagesTinted = true;
}

void Curve::drawHandle(gui::Canvas* canvas) {
    if (!visible() || !canvas) return;
    updateHandlePosition();
    const band_drawing::DimContext dim = dimContext(controller, this);
    const int32_t u = band_drawing::handleAlpha(isActive(), stateAlpha, dim);
    // Highlight and selection combine without exceeding 255: a highlight of 128 gives 128 when
    // unselected and 128 + 127 = 255 when fully selected.
    const int32_t emphasis = highlightAlpha + mulAlpha(255 - highlightAlpha, selectionAlpha);

    // Dynamics handle.
    int32_t da = mulAlpha(mulAlpha(u, dynamicsAlpha), emphasis);
    const bool dynamicsOn = dynamicsShown || copies[SpectralSlot] > 0.5f;
    if (!dynamicsOn || copies[DynamicsEnabledSlot] < 0.5f) da /= 2;
    if (da > 0) drawCentred(canvas, imageAt(controller, kDynamicsHandleImage), dynamicsHandle, da);

    // Placement marker beside the handle unless the band is on its channel's main curve.
    const int32_t p = placement();
    const int32_t speakers = int32_t(std::lround(valueToIndex(SpeakersSlot, copies[SpeakersSlot])));
    if (!(p == 2 && speakers == 1)) {
        const bool ms = controller->midSideLabels.value != 0;
        // A placement that matches none of the cases keeps slot -1, for which imageAt returns
        // null, so no marker is drawn.
        int32_t slot = -1;
        bool left = true;
        if (p == 0) slot = ms ? kMarkerM : kMarkerL;
        if (p == 3) slot = kMarkerM;
        if (p == 1) slot = ms ? kMarkerS : kMarkerR, left = false;
        if (p == 4) slot = kMarkerS, left = false;
        gui::Bitmap* marker = imageAt(controller, slot);
        gui::Bitmap* dot = imageAt(controller, EQController::HandleImage);
        if (marker) {
            const float w = marker->width.get(), h = marker->height.get();
            const float reach = (dot ? dot->width.get() / 2 : 0.0f) - controller->handleInset[0];
            const float x = left ? handle.x - reach - w : handle.x + reach;
            canvas->drawBitmap(marker, gui::Rect(x, handle.y - h / 2, x + w, handle.y + h / 2), gui::Point(0, 0), u);
        }
    }

    // This must precede the drawing below, which uses the tinted copies and not the controller's
    // source images.
    tintHandleImages();
    // The ring is 0 at a highlight of 128 and reaches u at 255. Below 128 it turns negative, which
    // drawCentred skips.
    const int32_t ring = band_drawing::ringAlpha(u, highlightAlpha);
    if (selectionAlpha > 0) {
        drawCentred(canvas, handleImages[1], handle, mulAlpha(u, selectionAlpha));
        drawCentred(canvas, handleImages[3], handle, mulAlpha(ring, selectionAlpha));
    }
    drawCentred(canvas, handleImages[0], handle, u);
    drawCentred(canvas, handleImages[2], handle, ring);

    // Speaker text under the handle.
    if (speakerText && !speakerText->text.value.empty()) {
        const float tw = speakerText->width(), th = speakerText->height();
        const float below = handleImages[1] ? handleImages[1]->height.get() / 2 : 0.0f;
        const int32_t ta = dim.bandAlpha;
        float top = handle.y + below + th / 2;
        if (gui::Bitmap* bg = imageAt(controller, kSpeakerBackground)) {
            const float bh = bg->height.get();
            // The background is centred half a text height below the handle image: with the handle
            // at 100, below = 10, th = 12 and bh = 16 it starts at 108, and the text is centred in
            // it from 110.
            const float bgTop = handle.y + below + th / 2 - bh / 2;
            canvas->drawStretched(bg, bg->logicalRect(),
                                  gui::Rect(handle.x - (tw + 4) / 2, bgTop, handle.x + (tw + 4) / 2, bgTop + bh), ta,
                                  0.0f);
            top = bgTop + (bh - th) / 2;
        }
        canvas->drawText(speakerText, gui::Point(handle.x - tw / 2, top), ta);
    }
    drawNumberLabel(canvas);
}

void Curve::drawNumberLabel(gui::Canvas* canvas) {
    const int32_t mode = int32_t(controller->peakLabelStyle.value);
    if (mode == 0 || !numberText) return;
    char label[16];
    std::snprintf(label, sizeof label, "%d", bandIndex + 1);
    // The text is set only when the number differs, so a redraw does not touch it needlessly.
    if (numberText->text.value != label) numberText->text.set(std::string(label));
    // In mode 1 the label fades in with the highlight: 128 gives 0, 191 gives 126 and 255 gives
    // 255. Other non-zero modes show it at full alpha.
    const int32_t alpha = mode == 1 ? std::max(0, (highlightAlpha - 128) * 255 / 127) : 255;
    if (alpha <= 0) return;
    float scale = 1.0f;
    if (controller->userInterface) scale = controller->userInterface->deviceBacking.scale();
    const float w = numberText->width(), h = numberText->height();
    const float x = handle.x - w / 2 + band_drawing::numberLabelShift(label, scale);
    canvas->drawText(numberText, gui::Point(x, handle.y - h / 2), alpha);
}

void Curve::placeValueDisplay(EQParameterValueDisplay* display) {
    if (!display) return;
    updateHandlePosition();
    const float inset = controller->handleInset[0];
    auto around = [inset](gui::Bitmap* image, gui::Point c) {
        const float w = image ? image->width.get() / 2 : 0.0f, h = image ? image->height.get() / 2 : 0.0f;
        // The inset takes the image's margin off each side, so the popup keeps its distance from
        // the visible handle.
        return gui::Rect(c.x - w + inset, c.y - h + inset, c.x + w - inset, c.y + h - inset);
    };
    gui::Rect anchor = around(imageAt(controller, EQController::HandleImage), handle);
    if (dynamicsShown) {
        const gui::Rect d = around(imageAt(controller, kDynamicsHandleImage), dynamicsHandle);
        anchor = gui::Rect(std::min(anchor.left, d.left), std::min(anchor.top, d.top), std::max(anchor.right, d.right),
                           std::max(anchor.bottom, d.bottom));
    }
    // The anchor and the area below must be shifted by the same offset, as placePopup compares the
    // two.
    const gui::Point offset = controller->rootOffset();
    anchor = anchor.translated(offset);
    if (speakerText && !speakerText->text.value.empty()) anchor.bottom += speakerText->height();

    const bool negative = hasGain() && gain() < 0.0f;
    const gui::BasicRect<float> m = controller->valueDisplayMargins.value;
    int32_t side = negative ? GenericPluginInterfaceBase::SideBelow : GenericPluginInterfaceBase::SideAbove;
    const float readoutTop = display->bounds.value.top;
    // On a display at most 250 high, a band with negative gain still gets its readout above,
    // provided the readout's present top clears both margins.
    if (negative && controller->height.get() <= 250.0f && readoutTop >= m.top && readoutTop >= m.bottom)
        side = GenericPluginInterfaceBase::SideAbove;
    float gap = controller->bounds.value.top > 400.0f ? 8.0f : 2.0f;
    // A wide frame eats into the gap: a width of 14 turns 8 into 4 and 2 into 0, while widths up
    // to 10 change nothing.
    gap = std::max(0.0f, gap - std::max(0.0f, display->frameWidth.value - 10.0f));
    if (display->bounds.value.bottom > anchor.bottom) gap = std::max(gap, popupGap());
    gui::Rect area = controller->local().translated(offset);
    area = gui::Rect(area.left + m.left, area.top + m.top, area.right - m.right, area.bottom - m.bottom);
    if (controller->context) controller->context->placePopup(display, anchor, side, gap, area);
    // Set after the placement because it depends on where the popup ended up, which need not be
    // the side asked for. Without a context the bounds are simply the old ones.
    display->pointerDirection.set(anchor.top > display->bounds.value.top ? gui::Direction::BottomToTop
                                                                         : gui::Direction::TopToBottom);
}
