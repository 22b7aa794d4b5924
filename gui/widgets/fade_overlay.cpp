/*
 * Fades the four edges of an area, either with a colour ramp or by drawing copied strips of a
 * backdrop bitmap over them. setEdgeVisible flips an edge's flag and moves its alpha; drawEdges
 * reads that alpha and edgeRect to paint each zone. The backdrop strips are cached per edge, and a
 * change of geometry, scale or backdrop clears cacheValid so that a later draw copies them again.
 * Hit testing and hovering go by the flags while drawing goes by the alphas, so the two can differ
 * during an animation.
 */
#include "gui/widgets/fade_overlay.h"

#include <algorithm>
#include <cmath>

#include "gui/canvas.h"
#include "gui/user_interface.h"

namespace gui {

FadeOverlay::FadeOverlay(UserInterface* ui, Animator* a)
    : AnimatedControl(ui, a),
      color(this, Color{0, 0, 0, 255}),
      insets(this, Rect(0, 0, 0, 0)),
      fadeSize(this, 16.0f),
      topVisible([this] { return edges[TopEdge].shown; }, [this](const bool& v) { setEdgeVisible(TopEdge, v, true); }),
      bottomVisible([this] { return edges[BottomEdge].shown; },
                    [this](const bool& v) { setEdgeVisible(BottomEdge, v, true); }),
      rightVisible([this] { return edges[RightEdge].shown; },
                   [this](const bool& v) { setEdgeVisible(RightEdge, v, true); }),
      leftVisible([this] { return edges[LeftEdge].shown; },
                  [this](const bool& v) { setEdgeVisible(LeftEdge, v, true); }) {
    hitThreshold.assign(1);
    // The two stops are added once; drawEdges rewrites their colours in place.
    fade.appendStop(Color{0, 0, 0, 0}, 0.0f);
    fade.appendStop(Color{0, 0, 0, 0}, 1.0f);
}

FadeOverlay::~FadeOverlay() {
    for (EdgeState& e : edges) {
        delete e.cache;
        e.cache = nullptr;
        // The animator was given the address of alpha, so its animation must stop before this
        // member goes away.
        if (animator) animator->stopTarget(&e.alpha);
    }
}

Rect FadeOverlay::edgeRect(int32_t edge) const {
    const float W = local().width(), H = local().height();
    const Rect& in = insets.value;
    // A negative (or undefined) depth makes no zone rather than an inverted one.
    const auto depth = [this](float inset) { return std::max(0.0f, fadeSize.value + inset); };
    // With fadeSize 16, an inset of 4 gives a zone 20 deep and an inset of -20 gives none. The
    // 0.0f must stay the first argument of std::max: a NaN depth then compares false and yields 0.
    switch (edge) {
        case LeftEdge:
            return {0, 0, depth(in.left), H};
        case RightEdge:
            return {W - depth(in.right), 0, W, H};
        case TopEdge:
            return {0, 0, W, depth(in.top)};
        case BottomEdge:
            return {0, H - depth(in.bottom), W, H};
        default:
            return {0, 0, 0, 0};
    }
}

void FadeOverlay::setEdgeVisible(int32_t edge, bool shown, bool animated) {
    if (edge < 0 || edge >= 4) return;
    EdgeState& e = edges[edge];
    if (e.shown != shown) {
        e.shown = shown;
        const int32_t target = shown ? 255 : 0;
        if (animated) {
            animateInt(animator, &e.alpha, target, this, 0, MotionLinear, 1);
        } else {
            // A running animation would otherwise overwrite the value set below.
            if (animator) animator->stopTarget(&e.alpha);
            e.alpha = target;
            invalidate();
        }
    }
    if (e.shown && !e.cache) {
        cacheValid = false;
        changed.notify(this);
    }
}

// The bitmap is borrowed: it is read when the caches are rebuilt and is not deleted here, so it
// must stay alive while set. For the window background the offset is ignored and rootOffset() is
// used instead.
void FadeOverlay::setBackdrop(Bitmap* bitmap, Point offset) {
    backdrop = bitmap;
    cacheValid = false;
    if (bitmap && bitmap == userInterface->backgroundBitmap()) {
        mode = WindowBackground;
    } else {
        mode = bitmap ? GivenBackdrop : ColourFade;
        backdropOffset = offset;
    }
    changed.notify(this);
}

void FadeOverlay::rebuildCache() {
    const Point at = mode == WindowBackground ? rootOffset() : backdropOffset;
    for (int32_t j = 0; j < 4; ++j) {
        EdgeState& e = edges[j];
        const Rect r = edgeRect(j);
        if (r.isEmpty() || e.alpha == 0) continue;
        // Made on first need, then reused until the destructor deletes it.
        if (!e.cache) e.cache = new Bitmap(&userInterface->deviceBacking);
        e.cache->copyRegionFrom(*backdrop, r.translated(at), j);
    }
    cacheValid = true;
}

void FadeOverlay::drawEdges(Canvas* canvas, Point at) {
    for (int32_t j = 0; j < 4; ++j) {
        const EdgeState& e = edges[j];
        const Rect r = edgeRect(j).translated(at);
        if (r.isEmpty() || e.alpha == 0) continue;
        if (mode == ColourFade || !backdrop) {
            const Color c = color.value;
            fade.stops[0].value = Color{c.red, c.green, c.blue, 0};
            // Colour alpha 128 at edge alpha 127 gives 128 * 127 / 255 = 63. The other stop has
            // the same red, green and blue, so only the opacity changes along the ramp.
            fade.stops[1].value = Color{c.red, c.green, c.blue, uint8_t(int32_t(c.alpha) * e.alpha / 255)};
            fade.resetCursor();
            // The cast requires Edge and Direction to number their sides alike.
            canvas->fillGradient(&fade, r, Direction(j), 0.0f, 1.0f, 255);
            continue;
        }
        if (!cacheValid) rebuildCache();
        if (!e.cache) continue;
        const Rect c = e.cache->logicalRect();
        canvas->drawBitmap(e.cache, Rect(r.left, r.top, r.left + c.width(), r.top + c.height()), Point(0, 0), e.alpha);
    }
}

void FadeOverlay::paint(Canvas* canvas) { drawEdges(canvas, Point(0, 0)); }

// Where zones overlap in a corner the lowest index wins, so left and right come before top and
// bottom.
int32_t FadeOverlay::edgeAt(Point p) const {
    for (int32_t j = 0; j < 4; ++j)
        if (edges[j].shown && edgeRect(j).contains(p)) return j;
    return NoEdge;
}

int32_t FadeOverlay::alphaAt(Point p) {
    const int32_t j = edgeAt(p);
    if (j == NoEdge) return 0;
    const Rect r = edgeRect(j);
    // Indices below 2 are the left and right edges, which ramp along x. The result is highest at
    // the outer side: 4 units into a top zone 16 deep, t is 0.25 and the alpha 191.
    const float t = j < 2 ? (p.x - r.left) / r.width() : (p.y - r.top) / r.height();
    const float a = (j == LeftEdge || j == TopEdge) ? (1.0f - t) * 255.0f : t * 255.0f;
    return int32_t(std::clamp(a, 0.0f, 255.0f));
}

void FadeOverlay::mouseMoved(Point p, int32_t) {
    const int32_t j = edgeAt(p);
    if (j == hovered) return;
    hovered = j;
    hoverEdgeChanged.notify(this);
}

void FadeOverlay::mouseExited() {
    hovered = NoEdge;
    hoverEdgeChanged.notify(this);
}

void FadeOverlay::backingScaleChanged() {
    Control::backingScaleChanged();
    cacheValid = false;
}

void FadeOverlay::propertyChanged(AbstractProperty* p) {
    Control::propertyChanged(p);
    // Zones depend on the size, and window background strips also on the position. The colour is
    // used by the gradient alone, so it leaves the caches valid.
    if (p == &bounds || p == &fadeSize || p == &insets) cacheValid = false;
    if (p == &fadeSize || p == &insets || p == &color) changed.notify(this);
}

} // namespace gui
