/*
 * Turns drawing calls in local coordinates into calls on a target. A typical call takes a frame
 * with the snapped origin and matching clip, cuts the destination to that clip, shifts source
 * points by the amount cut off, and forwards the result with the canvas opacity applied. Text,
 * dashes, outlines and stretched images are built from those basic calls, so they get the same
 * treatment without handling it themselves. The clip, opacity and origin are read afresh on each
 * call, so they must be set before drawing.
 */
#include "gui/canvas.h"

#include <algorithm>
#include <cmath>

#include "gui/bitmap.h"
#include "gui/pixels.h"
#include "gui/text.h"

namespace gui {

namespace {

Rect visibleIn(const Rect& destination, const Rect& clip) {
    Rect v = destination;
    Rect::intersect(v, clip);
    return v;
}

// Moves a source point so that the part still visible after clipping lands
// where it would have landed unclipped.
Point shifted(Point p, const Rect& visible, const Rect& destination) {
    // If a destination starting at x = 10 is cut to start at 25, source x = 0 becomes 15.
    return {p.x + (visible.left - destination.left), p.y + (visible.top - destination.top)};
}

} // namespace

Canvas::Canvas(ICanvas* t) : clip(Rect(0, 0, 0, 0)), opacity(255), origin(Point(0, 0)), target(t) {}

// Callers clip in local coordinates and then add snappedOrigin. With origin 10.3 snapped to 10, a
// clip edge at 5 is returned as 5.3 and ends at 15.3 on the target, exactly where the unsnapped
// origin puts it.
Canvas::Frame Canvas::frame() {
    const Point o = origin.value;
    Point s = o;
    // Without a backing there is no pixel grid to snap to, so the origin is used as it is.
    if (IDeviceBacking* b = target->deviceBacking()) s = {b->snap(o.x), b->snap(o.y)};
    // The clip stays at the true origin while drawing positions snap.
    return {s, clip.value.translated(o - s)};
}

uint8_t Canvas::applyOpacity(int32_t alpha) const {
    // Only the low byte of each value counts, so an opacity of 256 acts as 0. Alpha 204 at opacity
    // 100 gives 204 * 100 / 255 = 80.
    return uint8_t(mul255(uint32_t(alpha) & 0xFF, uint32_t(opacity.value) & 0xFF));
}

Color Canvas::applyOpacity(Color c) const {
    c.alpha = applyOpacity(int32_t(c.alpha));
    return c;
}

void Canvas::drawBitmap(IBitmap* source, const Rect& destination, Point sourcePoint, int32_t alpha) {
    const Frame f = frame();
    const Rect v = visibleIn(destination, f.clip);
    target->drawBitmap(source, v.translated(f.snappedOrigin), shifted(sourcePoint, v, destination),
                       applyOpacity(alpha));
}

void Canvas::drawBitmapMasked(IBitmap* source, const Rect& destination, Point sourcePoint, IBitmap* mask,
                              Point maskPoint, int32_t alpha) {
    // The source and mask points shift by the same amount, which keeps the mask aligned with the
    // image when the clip cuts the left or top side.
    const Frame f = frame();
    const Rect v = visibleIn(destination, f.clip);
    target->drawBitmapMasked(source, v.translated(f.snappedOrigin), shifted(sourcePoint, v, destination), mask,
                             shifted(maskPoint, v, destination), applyOpacity(alpha));
}

void Canvas::plotCurves(const CurvePlotLayers* plotLayers, const Rect& destination, const Rect& frameRect,
                        Point curveOrigin, int32_t mode, int32_t alpha) {
    // Only the destination is clipped. The frame is moved but keeps its full size, so the target
    // still sees the whole plot area.
    const Frame f = frame();
    const Rect v = visibleIn(destination, f.clip);
    target->plotCurves(plotLayers, v.translated(f.snappedOrigin), frameRect.translated(f.snappedOrigin),
                       shifted(curveOrigin, v, destination), mode, applyOpacity(alpha));
}

void Canvas::plotCurve(int32_t kind, ICurve* curve, const Rect& destination, const Rect& frameRect, Point curveOrigin,
                       Color first, Color second, float value) {
    const Frame f = frame();
    const Rect v = visibleIn(destination, f.clip);
    target->plotCurve(kind, curve, v.translated(f.snappedOrigin), frameRect.translated(f.snappedOrigin),
                      shifted(curveOrigin, v, destination), applyOpacity(first), applyOpacity(second), value);
}

void Canvas::fillGradient(IGradient* gradient, const Rect& destination, Direction direction, float from, float to,
                          int32_t alpha) {
    const bool horizontal = direction == Direction::RightToLeft || direction == Direction::LeftToRight;
    const float low = horizontal ? destination.left : destination.top;
    const float high = horizontal ? destination.right : destination.bottom;
    const float len = high - low;
    // The negated test also turns away NaN, and it protects the division by len below.
    if (!(len > 0.0f)) return;
    const Frame f = frame();
    const Rect v = visibleIn(destination, f.clip);
    const float visibleLow = horizontal ? v.left : v.top;
    const float visibleHigh = horizontal ? v.right : v.bottom;
    // Positions re-taken at the visible edges, so clipping never moves the gradient.
    const float slope = (to - from) / len;
    float newFrom, newTo;
    if (direction == Direction::LeftToRight || direction == Direction::TopToBottom) {
        // For a destination from 0 to 100 with positions 0 to 1, a visible part from 25 to 100
        // gives 0.25 to 1.
        newFrom = from + (visibleLow - low) * slope;
        newTo = from + (visibleHigh - low) * slope;
    } else {
        // Here `from` belongs to the high edge, so distances are measured back from there. The
        // same visible part, 25 to 100, gives 0 to 0.75.
        newFrom = from + (high - visibleHigh) * slope;
        newTo = from + (high - visibleLow) * slope;
    }
    target->fillGradient(gradient, v.translated(f.snappedOrigin), direction, newFrom, newTo, applyOpacity(alpha));
}

void Canvas::drawLine(const Rect& lineClip, Point from, Point to, Color color, float width) {
    drawLine(&lineClip, from, to, color, width);
}

void Canvas::drawLine(const Rect* lineClip, Point from, Point to, Color color, float width) {
    // The end points are moved but not clipped, as trimming them would change the line's ends; the
    // narrowed clip is handed to the target instead.
    const Frame f = frame();
    Rect c = f.clip;
    if (lineClip) Rect::intersect(c, *lineClip);
    target->drawLine(c.translated(f.snappedOrigin), from + f.snappedOrigin, to + f.snappedOrigin, applyOpacity(color),
                     width);
}

void Canvas::fillRect(const Rect& rect, Color color) {
    const Frame f = frame();
    target->fillRect(visibleIn(rect, f.clip).translated(f.snappedOrigin), applyOpacity(color));
}

IDeviceBacking* Canvas::deviceBacking() { return target->deviceBacking(); }

Color Canvas::readPixel(Point p) { return target->readPixel(p + frame().snappedOrigin); }

void Canvas::setPixel(Point p, Color color) {
    const Frame f = frame();
    // A single point cannot be trimmed like a rectangle, so it is dropped when outside the clip.
    if (!f.clip.contains(p)) return;
    target->setPixel(p + f.snappedOrigin, applyOpacity(color));
}

void Canvas::drawText(Text* text, Point p, int32_t alpha) {
    Bitmap* rendered = text ? text->render() : nullptr;
    if (!rendered) return;
    const float y = p.y + text->verticalOffset();
    // The text is drawn at the size of its rendered bitmap, so there is no scaling, and drawBitmap
    // adds the clip, origin and opacity.
    const Rect bounds = rendered->logicalRect();
    drawBitmap(rendered, Rect(p.x, y, p.x + bounds.width(), y + bounds.height()), Point(0, 0), alpha);
}

// Dash positions are counted, not accumulated, so a far-off band cannot
// stall on float steps that no longer advance; a negative dash counts as
// its length.
void Canvas::drawDashedHorizontal(float x1, float y, float x2, Color color, float thickness, float dash) {
    const float lo = std::min(x1, x2), hi = std::max(x1, x2);
    const float d = std::fabs(dash);
    // A dash this short, zero included, would hardly move the loop forward, so a solid line is
    // drawn instead.
    if (d <= 1.0f / 8388608.0f) {
        fillRect(Rect(lo, y, hi + thickness, y + thickness), color);
        return;
    }
    for (int64_t i = 0;; ++i) {
        // Each dash is followed by a gap of the same length. From 0 to 10 with dash 3, dashes
        // start at 0 and 6, and 12 ends the loop. The last dash is not trimmed: with an end of 8
        // it still runs from 6 to 9.
        const float x = float(double(lo) + double(i) * 2.0 * double(d));
        if (!(x < hi)) break;
        fillRect(Rect(x, y, x + d, y + thickness), color);
    }
}

// Works like the horizontal version with the axes exchanged: the ends may come in either order,
// and y is computed from the dash count.
void Canvas::drawDashedVertical(float x, float y1, float y2, Color color, float thickness, float dash) {
    const float lo = std::min(y1, y2), hi = std::max(y1, y2);
    const float d = std::fabs(dash);
    if (d <= 1.0f / 8388608.0f) {
        fillRect(Rect(x, lo, x + thickness, hi + thickness), color);
        return;
    }
    for (int64_t i = 0;; ++i) {
        const float y = float(double(lo) + double(i) * 2.0 * double(d));
        if (!(y < hi)) break;
        fillRect(Rect(x, y, x + thickness, y + d), color);
    }
}

void Canvas::drawRectOutline(const Rect& r, Color color, float w) {
    // The top and bottom strips stop at the sides of r, so no corner is painted twice, which would
    // show with a translucent colour.
    fillRect(Rect(r.left, r.top - w, r.right, r.top), color);
    fillRect(Rect(r.right, r.top - w, r.right + w, r.bottom + w), color);
    fillRect(Rect(r.left, r.bottom, r.right, r.bottom + w), color);
    fillRect(Rect(r.left - w, r.top - w, r.left, r.bottom + w), color);
}

// Handles height first by cutting the image into a top, a bottom and repeated middle bands. Each
// band is passed back in with equal source and target heights, so that call goes on to the width
// branch, where the pieces are drawn directly. The recursion is therefore one level deep.
void Canvas::drawStretched(Bitmap* image, const Rect& src, const Rect& dst, int32_t alpha, float minEdge) {
    if (!image || !image->pixels() || dst.isEmpty()) return;
    const float scale = image->backing ? image->backing->scale() : 1.0f;
    const Rect bounds = image->logicalRect();
    auto edgeSize = [&](float srcExtent, float otherImageExtent, float dstExtent) {
        // Starts from a third of the source, limited by the image's other dimension, then raised
        // to minEdge. The half-of-destination limit comes last so that the two end pieces never
        // overlap. Source 90, other side 20 and minEdge 4 give 20 for a destination of 200, but 12
        // for one of 25 at scale 1.
        float e = std::min(srcExtent / 3.0f, otherImageExtent);
        e = std::max(e, minEdge);
        e = std::min(e, dstExtent * 0.5f);
        return std::trunc(e * scale) / scale; // whole device pixels
    };
    // The tolerance lets bands whose heights differ only by float rounding count as equal.
    if (std::fabs(src.height() - dst.height()) > 0.001f) {
        const float e = edgeSize(src.height(), bounds.width(), dst.height());
        drawStretched(image, Rect(src.left, src.top, src.right, src.top + e),
                      Rect(dst.left, dst.top, dst.right, dst.top + e), alpha, minEdge);
        drawStretched(image, Rect(src.left, src.bottom - e, src.right, src.bottom),
                      Rect(dst.left, dst.bottom - e, dst.right, dst.bottom), alpha, minEdge);
        // At least 1, so the loop still advances when the two end pieces use up the whole source.
        const float step = std::max(src.height() - 2.0f * e, 1.0f);
        const float end = dst.bottom - e;
        for (int64_t i = 0;; ++i) {
            const float y = float(double(dst.top + e) + double(i) * double(step));
            if (!(y < end)) break;
            // The last band is cut to fit. With source 90, e = 20 and destination 200, bands start
            // at 20, 70, 120 and 170, and the last is 10 high instead of 50.
            const float h = std::min(step, end - y);
            drawStretched(image, Rect(src.left, src.top + e, src.right, src.top + e + h),
                          Rect(dst.left, y, dst.right, y + h), alpha, minEdge);
        }
    } else if (std::fabs(src.width() - dst.width()) > 0.001f) {
        // The limit is the height of the whole image, not of the current band, so all bands get
        // the same end width and their columns line up.
        const float e = edgeSize(src.width(), bounds.height(), dst.width());
        drawBitmap(image, Rect(dst.left, dst.top, dst.left + e, dst.bottom), Point(src.left, src.top), alpha);
        drawBitmap(image, Rect(dst.right - e, dst.top, dst.right, dst.bottom), Point(src.right - e, src.top), alpha);
        const float step = std::max(src.width() - 2.0f * e, 1.0f);
        const float end = dst.right - e;
        for (int64_t i = 0;; ++i) {
            const float x = float(double(dst.left + e) + double(i) * double(step));
            if (!(x < end)) break;
            const float w = std::min(step, end - x);
            drawBitmap(image, Rect(x, dst.top, x + w, dst.bottom), Point(src.left + e, src.top), alpha);
        }
    } else {
        drawBitmap(image, dst, Point(src.left, src.top), alpha);
    }
}

void Canvas::drawStretchedHalves(Bitmap* image, const Rect& dst, int32_t alpha, float minEdge, int32_t axis) {
    if (!image) return;
    const Rect b = image->logicalRect();
    if (axis == 0) {
        // Each half is stretched on its own, so the image's middle lands on the destination's
        // middle. An image 60 wide drawn 200 wide maps 0 to 30 onto 0 to 100, and 30 to 60 onto
        // 100 to 200.
        const float bm = b.left + b.width() * 0.5f, dm = dst.left + dst.width() * 0.5f;
        drawStretched(image, Rect(b.left, b.top, bm, b.bottom), Rect(dst.left, dst.top, dm, dst.bottom), alpha,
                      minEdge);
        drawStretched(image, Rect(bm, b.top, b.right, b.bottom), Rect(dm, dst.top, dst.right, dst.bottom), alpha,
                      minEdge);
    } else {
        const float bm = b.top + b.height() * 0.5f, dm = dst.top + dst.height() * 0.5f;
        drawStretched(image, Rect(b.left, b.top, b.right, bm), Rect(dst.left, dst.top, dst.right, dm), alpha, minEdge);
        drawStretched(image, Rect(b.left, bm, b.right, b.bottom), Rect(dst.left, dm, dst.right, dst.bottom), alpha,
                      minEdge);
    }
}

void Canvas::plotCurveLayer(ICurve* curve, const Rect& r, Point curveOrigin, Color stroke, Color above, Color below,
                            float thickness, int32_t mode) {
    // Lives on the stack, so the target may use the pointer only during the call.
    CurvePlotLayers plotLayers;
    plotLayers.topColor = above;
    plotLayers.layerCount = 1;
    plotLayers.layers[0].curve = curve;
    plotLayers.layers[0].colorAbove = above;
    plotLayers.layers[0].strokeColor = stroke;
    plotLayers.layers[0].strokeGradient = nullptr;
    plotLayers.layers[0].colorBelow = below;
    plotLayers.layers[0].thickness = thickness;
    plotLayers.layers[0].feather = 0.0f;
    plotLayers.bottomColor = below;
    plotLayers.opacityGradient = nullptr;
    plotCurveLayers(&plotLayers, r, curveOrigin, mode);
}

void Canvas::plotCurveLayers(const CurvePlotLayers* plotLayers, const Rect& r, Point curveOrigin, int32_t mode) {
    // The rectangle r serves twice: clipped as the destination, and unclipped as the frame.
    const Frame f = frame();
    const Rect v = visibleIn(r, f.clip);
    // The canvas opacity itself is the alpha on this road.
    target->plotCurves(plotLayers, v.translated(f.snappedOrigin), r.translated(f.snappedOrigin),
                       shifted(curveOrigin, v, r), mode, int32_t(uint32_t(opacity.value) & 0xFF));
}

void CanvasState::restore() const {
    canvas->clip.set(clip);
    canvas->opacity.set(opacity);
    canvas->origin.set(origin);
}

// Follows the piece layout of drawStretched with the whole image as source, one axis at a time.
// The image must not be null. Points outside dst are not clamped, so the result can lie outside
// the image.
Point stretchedSourcePoint(Point p, Bitmap* image, const Rect& dst, float minEdge) {
    const Rect b = image->logicalRect();
    const float imageWidth = b.width(), imageHeight = b.height();
    auto map = [minEdge](float v, float extent, float other, float dstExtent) {
        float e = std::min(extent / 3.0f, other);
        e = std::max(e, minEdge);
        e = std::min(e, dstExtent * 0.5f);
        if (v < e) return v;
        // The far end piece is measured back from the image's end: with image 90, e = 20 and
        // destination 200, position 190 maps to 80.
        if (v >= dstExtent - e) return extent - (dstExtent - v);
        const float period = extent - 2.0f * e;
        // Without a middle part there is nothing to repeat, and fmod by zero would give NaN.
        if (!(period > 0.0f)) return e;
        // Wraps into the repeated middle. In the same example the period is 50, so position 75
        // maps to 20 + 5 = 25.
        return e + std::fmod(v - e, period);
    };
    return {map(p.x, imageWidth, imageHeight, dst.width()), map(p.y, imageHeight, imageWidth, dst.height())};
}

} // namespace gui
