/*
 * Adds up the responses of the bands that count for one curve and keeps the result as rows of y,
 * one per column, for painting and for lookups. The path runs from update() through sumBands(),
 * which collects decibels or phases, to toY(), which turns them into rows in graph.buffer. draw(),
 * yAt() and drawNewBandPreview() read the graph without refreshing it, so update() has to run
 * before them. Dimming touches alphas alone and leaves the rows untouched. The match target at the
 * end is built the same way, from a difference curve plus band responses.
 */
#include "eq-display/controller/result_curve.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/chl/layout.h"
#include "eq-display/analyzer/plotter.h"
#include "eq-display/controller/band_curve.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/pixels.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Within this of +-pi a summed phase is taken as it is.
constexpr float kPhaseTolerance = 1.0f / 8388608.0f;

gui::Color withAlpha(gui::Color c, uint32_t alpha) {
    c.alpha = uint8_t(alpha);
    return c;
}

// Entries of a column buffer: the display's columns and two more on each side.
int32_t columnsOf(const EQController* owner) { return std::max(0, int32_t(owner->width.get())) + 4; }

// The colour-table entry of a placement; white without a table.
gui::Color tableColour(const EQController* owner, int32_t channel, int32_t placement) {
    // The table carries no length of its own, so the placement is held to 0 to 4 before it is used
    // as an index.
    if (channel < 0 || channel >= int32_t(owner->colourTables.size()) || placement < 0 || placement > 4)
        return gui::Color::fromWord(0xffffffffu);
    const uint32_t* table = owner->colourTables[std::size_t(channel)];
    return table ? gui::Color::fromWord(table[placement]) : gui::Color::fromWord(0xffffffffu);
}

} // namespace

EQController::ResultCurve::ResultCurve(EQController* o, int32_t p, int32_t s, int32_t c)
    : colour(this, gui::Color::fromWord(0xffffffffu)),
      fillColour(this, gui::Color()),
      fillDimmed(this, true),
      pickable(this, true),
      view(this, EQController::ResultCurveView(0)),
      owner(o),
      placement(p),
      speakerSet(s),
      channel(c) {
    // With an offset of 2, display column 0 is entry 2 of the buffer, which leaves two entries
    // beyond each edge of the display.
    graph.offset = kGraphMargin;
    emphasis.animator = owner->animator;
    emphasis.control = owner;
    emphasis.target = &emphasisAlpha;
    emphasis.offValue = kEmphasisOffAlpha;
    emphasis.onValue = 255;
    emphasis.motion = 1;
    emphasis.state = true;
    const gui::Color base = tableColour(owner, channel, placement);
    colour.value = base;
    // The factor scales the table colour's own alpha: an opaque colour with a factor of 30 gets a
    // fill alpha of 30.
    fillColour.value =
        withAlpha(base, gui::mul255(base.alpha, uint32_t(fillAlphaFactor(owner, placement, speakerSet))));
}

int32_t EQController::ResultCurve::fillAlphaFactor(EQController* owner, int32_t placement, int32_t speakerSet) {
    return placement == 2 && (speakerSet == 0 || speakerSet == 1) ? owner->mainCurveFillAlpha.value : kSideFillAlpha;
}

void EQController::ResultCurve::propertyChanged(AbstractProperty* property) {
    // The tinted preview image is made from this colour, so it is marked stale here and redone at
    // the next preview draw.
    if (property == &colour) previewTinted = false;
    if (property == &colour || property == &fillColour) owner->invalidate();
}

EQController::ResultCurve::~ResultCurve() {
    if (gui::Animator* animator = owner->animator) {
        // The animator writes through the addresses of these members, so a fade still running
        // would write into freed memory.
        animator->stopTarget(&visibilityAlpha);
        animator->stopTarget(&animatedLineWidth);
        animator->stopTarget(&emphasisAlpha);
    }
    emphasis.target = nullptr;
    delete previewImage;
}

float EQController::ResultCurve::gainToY(float db) { return owner->gainToY(db); }

float EQController::ResultCurve::phaseToDecibels(float v, float range) {
    // The tolerance keeps a sum that rounding pushed just past pi from flipping to -pi, which
    // would throw the line from one end of the axis to the other. A true overshoot does wrap: 1.5
    // pi becomes -0.5 pi.
    if (std::fabs(v) > kPi + kPhaseTolerance) { v = std::remainder(v, 2.0f * kPi); }
    // With a range of 12, a phase of 0 gives 0, pi/2 gives 6 and -pi gives -12.
    return range * 2.0f * (v + kPi) / (2.0f * kPi) - range;
}

bool EQController::ResultCurve::sumBands(AlignedBuffer<float>& buffer) {
    bool found = false;
    for (EQController::Curve* band : owner->bands) {
        if (!band->isActive() || !band->appliesTo(index)) continue;
        // A hit test may come before the band's first paint.
        band->updateGraph();
        const AlignedBuffer<float>* source = band->graphFor(index);
        if (!source) continue;
        // The first contributing band is copied instead of added, so whatever the buffer held
        // before needs no clearing.
        if (!found) {
            // The buffer takes the first one's size.
            if (buffer.size != source->size) buffer.resize(source->size);
            std::copy(source->data, source->data + source->size, buffer.data);
            found = true;
            continue;
        }
        // A band whose buffer has another size adds just the columns both have.
        const int32_t n = std::min(buffer.size, source->size);
        for (int32_t i = 0; i < n; ++i) buffer.data[i] += source->data[i];
    }
    // Wrapping has to wait for the full sum: two bands at 0.75 pi make 1.5 pi, which lands at -0.5
    // pi. The result is on the gain scale, so toY() can treat it like decibels.
    if (found && view.value == EQController::PhaseView) {
        const float range = owner->animatedRange;
        for (int32_t i = 0; i < buffer.size; ++i) buffer.data[i] = phaseToDecibels(buffer.data[i], range);
    }
    return found;
}

void EQController::ResultCurve::toY(float* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i) values[i] = gainToY(values[i]);
}

void EQController::ResultCurve::update() {
    const float range = owner->animatedRange;
    // The rows are kept only when the range animation has settled and they were computed for that
    // range. While animatedRange moves from 9 towards a displayRange of 12, each call computes
    // them again. A changed band shows up at a settled range only after valid has been set to
    // false.
    if (valid && owner->displayRange.value == range && computedRange == range) return;
    AlignedBuffer<float>& rows = graph.buffer;
    if (sumBands(rows)) {
        toY(rows.data, rows.size);
    } else {
        // With no contributing band the curve is a flat line at 0 dB, sized from the display: a
        // width of 800 gives 804 entries.
        const int32_t n = columnsOf(owner);
        if (rows.size != n) rows.resize(n);
        std::fill(rows.data, rows.data + n, gainToY(0.0f));
    }
    valid = true;
    computedRange = range;
}

float EQController::ResultCurve::yAt(float x) const { return graph.valueAt(x); }

// Each step multiplies by a factor out of 255, so the dimmings combine and none can raise an
// alpha.
void EQController::ResultCurve::dimAlphas(const DrawState& s, uint32_t& line, uint32_t& fill) {
    line = gui::mul255(line, uint32_t(s.visibility));
    fill = gui::mul255(fill, uint32_t(s.visibility));
    if (s.fillDimmed) fill = gui::mul255(fill, uint32_t(s.resultFillAlpha));
    // At a full solo level of 255 the line keeps 64 of 255 and the fill vanishes.
    if (s.soloDim > 0) {
        line = gui::mul255(line, uint32_t(255 - s.soloDim * 191 / 255));
        fill = gui::mul255(fill, uint32_t(255 - s.soloDim));
    }
    // An overlay level of 0 gives 191 + 64 = 255 and changes nothing; a level of 255 leaves 64, so
    // the curve stays faintly visible.
    const uint32_t dim = uint32_t((255 - s.overlayLevel) * 3 / 4 + 64);
    line = gui::mul255(line, dim);
    fill = gui::mul255(fill, dim);
}

void EQController::ResultCurve::draw(gui::Canvas* canvas) {
    DrawState s;
    // dimAlphas() casts this to unsigned, where a negative opacity would turn into a huge factor.
    s.visibility = std::clamp(owner->resultCurveAlpha(this), 0, 255);
    s.fillDimmed = fillDimmed.value;
    s.resultFillAlpha = fillAlpha();
    s.soloDim = owner->soloOverlayLevel;
    s.overlayLevel =
        owner->eqMatchMode.value == EQController::EQMatchMode(1) ? owner->matchOverlayLevel : owner->grabOverlayLevel;
    uint32_t line = colour.value.alpha, fill = fillColour.value.alpha;
    dimAlphas(s, line, fill);
    // The width is the animated one; lineWidth() gives the width to aim for. The last argument is
    // the row of 0 dB.
    owner->drawMatchCurve(canvas, graph, withAlpha(fillColour.value, fill), withAlpha(colour.value, line),
                          animatedLineWidth, gainToY(0.0f));
}

// The first matching rule wins: the thin line of a grab or match beats the wide line of a lone
// curve, of the channel's main curve or of the curve a hovered or current band belongs to.
float EQController::ResultCurve::lineWidth() {
    if (owner->grabMode == 2 || owner->eqMatchMode.value == EQController::EQMatchMode(1)) return 1.0f;
    if (owner->resultCurves.size() == 1 || owner->resultCurveForChannel(channel) == index) return 2.0f;
    for (int32_t b : {owner->hoveredBand, owner->currentBand.value})
        if (b >= 0 && b < int32_t(owner->bands.size()) && owner->bands[std::size_t(b)]->findResultCurve() == index)
            return 2.0f;
    return 1.5f;
}

int32_t EQController::ResultCurve::fillAlpha() { return 255; }

// The key is derived from the layout's channel count d, less c and f, which depend on the layout.
// For a layout with d = 6, c = 1 and f = 1, placement 2 gives 5 for speaker set 1 and 6 for sets
// 0, 2 and 3. Other placements give 3 for set 3 and 2 for the lower sets.
int32_t EQController::ResultCurve::layerOrderFor(int32_t placement, int32_t speakerSet, int32_t layout) {
    const bool stereo = placement == 2;
    if (speakerSet > 3) return (stereo ? 1 : 0) + (speakerSet != 4 && speakerSet != 5 && speakerSet != 12 ? 1 : 0);
    int32_t d = 0, c = 0, f = 0;
    // A negative layout leaves all three counts at 0, and the formulas below still give a usable
    // key, -1 at the lowest.
    if (layout >= 0) {
        d = chl::channelCount(layout);
        switch (layout) {
            case 0:
            case 1:
            case 3:
                break;
            case 2:
            case 5:
            case 9:
            case 10:
            case 13:
            case 15:
            case 19:
            case 21:
            case 23:
            case 25:
            case 27:
                c = 1;
                break;
            case 4:
            case 7:
                c = 2;
                break;
            case 8:
                c = 2;
                f = 1;
                break;
            default:
                c = 1;
                f = 1;
                break;
        }
    }
    if (stereo) return speakerSet == 1 ? d - f : d;
    const int32_t q = speakerSet == 3 ? 2 : d - c - f;
    return d - q / 2 - c - f;
}

int32_t EQController::ResultCurve::layerOrder() const {
    // The key follows the plugin's present layout, so a list sorted earlier may be out of order
    // once the layout changes.
    return layerOrderFor(placement, speakerSet, owner->context->plugin->channelLayoutIndex());
}

// Compares channel, then shown before hidden, then layer. The index settles what is left, so
// curves with distinct indices never tie and the order does not depend on how the list was
// arranged before.
bool EQController::ResultCurve::drawOrderLess(const ResultCurve* a, const ResultCurve* b) {
    if (a->channel != b->channel) return a->channel < b->channel;
    if (a->shown != b->shown) return a->shown;
    const int32_t la = a->layerOrder(), lb = b->layerOrder();
    if (la != lb) return la < lb;
    return a->index < b->index;
}

void EQController::ResultCurve::drawNewBandPreview(gui::Canvas* canvas) {
    if (visibilityAlpha < 1 || owner->newBandPreview.resultCurve != index) return;
    const float x = owner->newBandPreview.x;
    const float y = yAt(x);
    const int32_t previewAlpha = owner->newBandPreview.fade;
    gui::Bitmap* source = owner->images[EQController::CreateImage].bitmap;
    if (!source || source->pixelWidth() == 0) source = owner->images[0].bitmap;
    // Recolouring is done once per colour; the image is created at the first preview that has a
    // source.
    if (source && (!previewTinted || !previewImage)) {
        if (!previewImage) previewImage = new gui::Bitmap(&owner->userInterface->deviceBacking);
        previewImage->recolorFrom(*source, colour.value, 0, gui::Color());
        previewTinted = true;
    }
    // The dot appears at full opacity as soon as the fade passes 50, while the icon below follows
    // the fade at half strength.
    if (previewImage && previewAlpha > 50) {
        const gui::Rect r = previewImage->logicalRect();
        const float w = r.width(), h = r.height();
        canvas->drawBitmap(previewImage, gui::Rect(x - w * 0.5f, y - h * 0.5f, x + w * 0.5f, y + h * 0.5f),
                           gui::Point(), 255);
    }
    gui::Bitmap* icons = owner->images[EQController::NewBandMarkerImage].bitmap;
    if (!icons) return;
    const gui::Rect strip = icons->logicalRect();
    const float side = strip.height();
    if (side <= 0.0f) return;
    // The strip holds square icons side by side. With a height of 16, shape 3 starts at 48 and
    // needs a strip at least 64 wide; otherwise no icon is drawn.
    const float iconX = side * float(owner->newBandPreview.shape);
    if (iconX + side > strip.width()) return;
    const float cy = y - 16.0f;
    canvas->drawBitmap(icons, gui::Rect(x - side * 0.5f, cy - side * 0.5f, x + side * 0.5f, cy + side * 0.5f),
                       gui::Point(iconX, 0.0f), previewAlpha / 2);
}

void updateMatchCurveRows(EQController::MatchCurve& match) {
    EQController* owner = match.controller;
    const AlignedBuffer<float>& difference = owner->matchDifference();
    // The columns the input measurement (analyzer curve 1) covers.
    int32_t n = 0;
    if (owner->plotters.size() > 1)
        if (auto* input = dynamic_cast<SpectrumPlotter*>(owner->plotters[1])) {
            // Only the column count is wanted here; floor and tilt are filled in and dropped.
            float floor = 0.0f, tilt = 0.0f;
            input->levels(n, floor, tilt);
        }
    // Without an input analyzer n stays 0, and the difference counts as 0 dB in all columns.
    n = std::clamp(n, 0, difference.size);
    const int32_t count = columnsOf(owner);
    AlignedBuffer<float>& rows = match.rows;
    if (rows.size != count) rows.resize(count);
    const float first = n > 0 ? difference.data[0] : 0.0f;
    const float last = n > 0 ? difference.data[n - 1] : 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        // The edge values are repeated outward. With n = 3, entries 0 and 1 take the first value,
        // 2 to 4 take columns 0 to 2, and the rest take the last.
        const int32_t source = i - EQController::ResultCurve::kGraphMargin;
        rows.data[i] = source < 0 ? first : source < n ? difference.data[source] : last;
    }
    const int32_t main = owner->resultCurveForChannel(0);
    for (EQController::Curve* band : owner->bands) {
        if (!band->isActive() || band->stateAlpha != 0 || !band->appliesTo(main)) continue;
        const AlignedBuffer<float>* response = band->graphFor(main);
        if (!response) continue;
        const int32_t m = std::min(count, response->size);
        for (int32_t i = 0; i < m; ++i) rows.data[i] += response->data[i];
    }
    // Decibels can be added but rows cannot, so the conversion comes after the last band.
    for (int32_t i = 0; i < count; ++i) rows.data[i] = owner->gainToY(rows.data[i]);
    match.graph.offset = EQController::ResultCurve::kGraphMargin;
    // The graph points at the rows inside this same match object, so they must stay in place while
    // the graph is in use.
    match.graph.samples = &match.rows;
}
