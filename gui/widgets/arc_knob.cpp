/*
 * Turns a knob's value into a pie-slice mask and paints an arc image through it. A paint draws the
 * background, lets updateMask rebuild the mask from arcSpans if it is out of date, and then
 * ArcKnob lays the arc, the turned indicator and the centre image on top. Mask and indicator are
 * cached bitmaps: changes mark them stale and the rebuilding waits for the next paint. As the arc
 * is drawn through the mask, the base class's paintInState has to run before the derived part.
 */
#include "gui/widgets/arc_knob.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/user_interface.h"

namespace gui {

namespace {

// Whole steps of `fraction` x `amount`, in float as the properties are (so
// 0.02 of 1000 is 20), clamped to +-`limit` before the conversion so that
// NaN or a huge fraction cannot overflow it.
int64_t stepsOf(float fraction, float amount, double limit) {
    // The product is rounded to float before it is widened; multiplied in double, 0.02f times 1000
    // would stay just below 20 and truncate to 19.
    const double steps = double(fraction * amount);
    if (std::isnan(steps)) return 0;
    return int64_t(std::clamp(steps, -limit, limit));
}

} // namespace

// ---------------------------------------------------------------- masked knob

MaskedKnobBase::MaskedKnobBase(UserInterface* ui, Animator* animator, Style* style)
    : Knob(ui, animator, style),
      capWidth(this, 0.0f),
      gap(this, 0.0f),
      minArc(this, 0.004f),
      arcOrigin(this, -1),
      maskBitmap(new Bitmap(&ui->deviceBacking)) {}

MaskedKnobBase::~MaskedKnobBase() { delete maskBitmap; }

// Works in 64-bit steps so that sums near the ends of the int32 range do not wrap, then narrows
// the results. `start` may lie above `end`: the arc then runs downwards and loses its cap and gap
// at the lower end.
MaskedKnobBase::ArcSpans MaskedKnobBase::arcSpans() const {
    const int64_t lo = minimum.value, hi = maximum.value;
    const double range = double(hi - lo);
    int64_t v = value.value, start, end;
    const int64_t m = std::max<int64_t>(stepsOf(minArc.value, float(range), range), 0);
    if (arcOrigin.value < minimum.value) {
        // Centred on the default value; reaches the end of the range exactly with the value.
        const int64_t o = defaultValue.value;
        // With 0 to 1000, default 500 and minArc 0.004, m is 4. Value 1000 gives k = 498 and the
        // span 498 to 1000; value 0 gives 502 down to 0; value 500 leaves the smallest arc, 502 to
        // 498.
        const int64_t k = stepsOf(1.0f - minArc.value, float(v - o), range);
        if (o < v) {
            start = o - m / 2;
            end = o + m / 2 + k;
        } else {
            start = o + m / 2;
            end = o - m / 2 + k;
        }
    } else {
        start = arcOrigin.value;
        end = v;
        // Near the origin the arc is widened to m steps, upwards unless the origin is at the
        // maximum: with m = 4, origin 0 and value 1 it ends at 4.
        if (std::llabs(v - start) < m) end = start < hi ? start + m : start - m;
    }
    ArcSpans spans;
    if (capWidth.value > 0.0f || gap.value > 0.0f) {
        const int64_t u = std::max<int64_t>(stepsOf(capWidth.value, float(range), range), 0);
        const int64_t g = std::max<int64_t>(stepsOf(gap.value, float(range), range), 0);
        int64_t capLo, capHi;
        // With 0 to 1000, capWidth 0.02 and gap 0.01, an arc from 0 to 600 gets a cap from 580 to
        // 600 and itself ends at 570. A cap that would cross the end of the range is moved inwards
        // to keep its width.
        if (start < end) {
            capLo = std::max(end - u, lo);
            capHi = capLo + u;
        } else {
            capHi = std::min(end + u, hi);
            capLo = capHi - u;
        }
        spans.cap = capWidth.value > 0.0f;
        spans.capLow = int32_t(std::clamp(capLo, lo, hi));
        spans.capHigh = int32_t(std::clamp(capHi, lo, hi));
        const int64_t s = start < end ? -(g + u) : g + u;
        v = std::clamp(v + s, lo, hi);
        end = std::clamp(end + s, lo, hi);
    }
    auto toValue = [](int64_t x) { return int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)); };
    spans.start = toValue(start);
    spans.end = toValue(end);
    spans.value = toValue(v);
    return spans;
}

void MaskedKnobBase::fillWedge(int32_t from, int32_t to, bool snapMiddle) {
    const Rect& l = local();
    Point centre((l.left + l.right) * 0.5f, (l.top + l.bottom) * 0.5f);
    Point a = rayEndPoint(from), b = rayEndPoint(to);
    // A vertical middle ray lands on a device pixel edge, as the arc's halves meet there.
    if (snapMiddle && std::fabs(b.x - centre.x) <= 1.1920929e-7f) {
        centre.x = userInterface->deviceBacking.snap(centre.x);
        b.x = userInterface->deviceBacking.snap(b.x);
    }
    maskBitmap->fillTriangle(centre, a, b, Color(255, 255, 255, 255));
}

void MaskedKnobBase::updateMask() {
    // The value is compared here, which is why propertyChanged can leave `value` out of its list.
    if (!maskStale && maskValue == value.value) return;
    maskStale = false;
    maskValue = value.value;
    maskBitmap->setLogicalSize(width.get(), height.get());
    maskBitmap->clear();
    const ArcSpans spans = arcSpans();
    if (spans.cap) fillWedge(spans.capLow, spans.capHigh, false);
    // Taking off the cap and gap can use up the whole arc; the cap alone is then left in the mask.
    if (spans.start == spans.end && (capWidth.value > 0.0f || gap.value > 0.0f)) return;
    const double range = double(maximum.value) - double(minimum.value);
    int32_t start = spans.start;
    // A wedge never spans more than half a turn: a long arc is split, at the
    // range's middle when that lies on it.
    if (std::fabs(double(spans.value) - double(start)) * double(sweep.value) / range > 150.0) {
        int32_t middle = int32_t((int64_t(maximum.value) + int64_t(minimum.value)) / 2);
        // With 0 to 1000 and a sweep of 360, an arc from 0 to 450 turns 162 and is split. The
        // range's middle, 500, lies beyond its end, so the product is negative and the arc's own
        // middle, 225, is used.
        if ((middle - start) * int64_t(spans.end - middle) < 0)
            middle = int32_t((int64_t(start) + int64_t(spans.end)) / 2);
        fillWedge(start, middle, true);
        start = middle;
    }
    fillWedge(start, spans.end, false);
}

void MaskedKnobBase::setStyle(Style* s) {
    Knob::setStyle(s);
    maskStale = true;
}

void MaskedKnobBase::propertyChanged(AbstractProperty* p) {
    Knob::propertyChanged(p);
    if (p == &minArc || p == &arcOrigin || p == &capWidth || p == &gap || p == &defaultValue || p == &minimum ||
        p == &maximum || p == &sweep || p == &offset) {
        maskStale = true;
        invalidate();
    }
}

void MaskedKnobBase::backingScaleChanged() {
    Knob::backingScaleChanged();
    // The mask was drawn for the old scale, so an unchanged value must not keep it.
    maskStale = true;
}

void MaskedKnobBase::paint(Canvas* canvas) { paintInState(canvas, int32_t(PaintState::Automatic)); }

void MaskedKnobBase::paintInState(Canvas* canvas, int32_t state) {
    // A fixed state draws its background bitmap directly, without drawBackground. The mask is
    // refreshed either way, even without a style.
    if (state == int32_t(PaintState::Automatic))
        drawBackground(canvas);
    else if (style)
        drawAtOrigin(canvas,
                     style->bitmap(state == int32_t(PaintState::Highlighted) ? Style::SlotBackgroundHover
                                                                             : Style::SlotBackground),
                     255);
    updateMask();
}

// ---------------------------------------------------------------- arc knob

ArcKnob::ArcStyle::ArcStyle(UserInterface* ui)
    : Knob::Style(ui),
      capWidth(this, 0.0f),
      gap(this, 0.0f),
      centreAlpha(this, 255),
      minArc(this, 0.004f),
      hitThreshold(this, 240),
      indicatorHover(ui),
      indicatorNormal(ui) {}

ArcKnob::ArcStyle::~ArcStyle() {
    indicatorHover.release();
    indicatorNormal.release();
}

ArcKnob::ArcKnob(UserInterface* ui, Animator* animator, Style* s)
    : MaskedKnobBase(ui, animator, s),
      paintState(this, PaintState::Automatic),
      centreAlpha(this, 255),
      centreImage(ui) {
    // Copied once, at construction: MaskedKnobBase::setStyle does not repeat it, so a later style
    // leaves these values to the caller.
    if (auto* arc = dynamic_cast<ArcStyle*>(s)) {
        capWidth.assign(arc->capWidth.value);
        gap.assign(arc->gap.value);
        hitThreshold.assign(arc->hitThreshold.value);
        minArc.assign(arc->minArc.value);
        centreAlpha.assign(arc->centreAlpha.value);
    }
}

ArcKnob::~ArcKnob() {
    delete indicator;
    centreImage.release();
}

void ArcKnob::propertyChanged(AbstractProperty* p) {
    MaskedKnobBase::propertyChanged(p);
    // Dependents are plain pointers used here, so a control has to outlive the knob's last change
    // of `enabled`. One that is added later keeps its own state until the next change.
    if (p == &enabled)
        for (Control* c : dependents) c->enabled.assign(enabled.value);
    else if (p == &paintState || p == &centreAlpha)
        invalidate();
}

void ArcKnob::backingScaleChanged() {
    MaskedKnobBase::backingScaleChanged();
    indicatorStale = true;
}

void ArcKnob::paintInState(Canvas* canvas, int32_t state) {
    MaskedKnobBase::paintInState(canvas, state);
    const Rect& l = local();
    if (style) {
        // The state passed in wins; paintState counts when that is Automatic, and the rollover
        // blend when both are.
        const int32_t look = state != int32_t(PaintState::Automatic) ? state : int32_t(paintState.value);
        int32_t alpha = 255;
        Bitmap* arc;
        if (look == int32_t(PaintState::Highlighted))
            arc = style->bitmap(Style::SlotPointerHover);
        else if (look == int32_t(PaintState::Normal))
            arc = style->bitmap(Style::SlotPointer);
        else
            arc = rollover.blend(style->bitmap(Style::SlotPointer), style->bitmap(Style::SlotPointerHover), alpha,
                                 nullptr);
        if (hasPixels(arc)) canvas->drawBitmapMasked(arc, l, Point(0, 0), mask(), Point(0, 0), alpha);
    }

    // The indicator follows the live rollover even while a fixed state is painted. It switches
    // without a fade: alpha 128 still shows the normal look, 129 the hover look.
    const bool hovered = rollover.alpha > 128;
    auto* arcStyle = dynamic_cast<ArcStyle*>(style);
    if (arcStyle && (indicatorStale || indicatorValue != value.value || indicatorHovered != hovered)) {
        const Bitmap* look = hovered ? arcStyle->indicatorHover.bitmap : arcStyle->indicatorNormal.bitmap;
        // An empty look leaves the cache and its flags alone, so the rebuild is tried again at the
        // next paint.
        if (hasPixels(look)) {
            if (!indicator) indicator = new Bitmap(&userInterface->deviceBacking);
            indicator->setLogicalSize(look->logicalRect().width(), look->logicalRect().height());
            indicator->clear();
            // valueToAngle is taken as a fraction of a turn and converted to radians: 0.25 gives
            // about 1.571.
            indicator->drawRotated(*look, float(valueToAngle(value.value) * 2.0 * std::numbers::pi));
            indicatorStale = false;
            indicatorValue = value.value;
            indicatorHovered = hovered;
        }
    }
    drawAtOrigin(canvas, indicator, 255);

    Bitmap* centre = centreImage.bitmap;
    if (hasPixels(centre)) {
        const Rect b = centre->logicalRect();
        const float x = (l.width() - b.width()) * 0.5f, y = (l.height() - b.height()) * 0.5f;
        const int32_t base = std::clamp(centreAlpha.value, 0, 255);
        // The opacity rises from the base towards 255 with the rollover: base 100 at rollover 128
        // gives 100 + 155 * 128 / 255 = 177.
        const int32_t alpha = base + (255 - base) * std::clamp(rollover.alpha, 0, 255) / 255;
        canvas->drawBitmap(centre, Rect(x, y, x + b.width(), y + b.height()), Point(0, 0), alpha);
    }
}

} // namespace gui
