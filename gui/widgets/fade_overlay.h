// A transparent control laid over a scrolling or clipped area that fades up
// to four of its edges, in a colour or by re-drawing a backdrop over them,
// each edge shown and hidden with an animation. Only the fade ramps take
// clicks. UI thread only.
#pragma once

#include <cstdint>

#include "base/notify_event.h"
#include "base/property.h"
#include "gui/animation.h"
#include "gui/bitmap.h"
#include "gui/color.h"
#include "gui/control.h"

namespace gui {

class FadeOverlay : public AnimatedControl {
public:
    enum Edge : int32_t { LeftEdge = 0, RightEdge = 1, TopEdge = 2, BottomEdge = 3, NoEdge = 4 };
    enum BackdropMode : int32_t { ColourFade = 0, GivenBackdrop = 1, WindowBackground = 2 };

    FadeOverlay(UserInterface* ui, Animator* animator);
    ~FadeOverlay() override;

    void propertyChanged(AbstractProperty* property) override;
    void backingScaleChanged() override;
    int32_t alphaAt(Point p) override;
    void mouseMoved(Point p, int32_t flags) override;
    void mouseExited() override;
    void paint(Canvas* canvas) override;

    // The zone of an edge in the overlay's coordinates; empty when its depth is not positive.
    Rect edgeRect(int32_t edge) const;
    void setEdgeVisible(int32_t edge, bool shown, bool animated);
    // Fades re-draw this bitmap (the window background in root coordinates
    // when it is the interface's background bitmap); none fades in `color`.
    void setBackdrop(Bitmap* bitmap, Point offset);
    // Draws the visible edges moved by `at`, for owners that draw the fades
    // into their own drawing.
    void drawEdges(Canvas* canvas, Point at);

    bool edgeShown(int32_t edge) const { return edge >= 0 && edge < 4 && edges[edge].shown; }
    int32_t edgeAlpha(int32_t edge) const { return edge >= 0 && edge < 4 ? edges[edge].alpha : 0; }
    Bitmap* edgeCache(int32_t edge) const { return edge >= 0 && edge < 4 ? edges[edge].cache : nullptr; }
    int32_t hoveredEdge() const { return hovered; }
    BackdropMode backdropMode() const { return mode; }

    Property<Color> color;
    Property<Rect> insets;
    Property<float> fadeSize;
    DelegatingProperty<bool> topVisible;
    DelegatingProperty<bool> bottomVisible;
    DelegatingProperty<bool> rightVisible;
    DelegatingProperty<bool> leftVisible;

    NotifyEvent changed;
    NotifyEvent hoverEdgeChanged;

private:
    struct EdgeState {
        int32_t alpha = 0;
        bool shown = false;
        Bitmap* cache = nullptr;
    };
    int32_t edgeAt(Point p) const;
    void rebuildCache();

    EdgeState edges[4];
    Bitmap* backdrop = nullptr;
    BackdropMode mode = ColourFade;
    Point backdropOffset;
    bool cacheValid = false;
    int32_t hovered = NoEdge;
    // Reused by every colour fade, so drawing allocates nothing.
    Gradient fade;
};

} // namespace gui
