// The drawing interface of every target (software bitmaps, the OpenGL
// renderer) and the canvas through which controls draw: a proxy that adds a
// clip, an opacity and an origin and forwards each call in the target's
// coordinates. Drawing positions snap to device pixels, clip edges do not.
#pragma once

#include <cstdint>

#include "base/property.h"
#include "gui/color.h"
#include "gui/geometry.h"

namespace gui {

class IBitmap;
class Bitmap;
class Text;
class ICurve;
class IDeviceBacking;

// Which way a gradient position runs across a rectangle: 0 right to left,
// 1 left to right, 2 bottom to top, 3 top to bottom.
enum class Direction : int32_t { RightToLeft = 0, LeftToRight = 1, BottomToTop = 2, TopToBottom = 3 };

// Curve layers plotted by a target: regions above, between and below the
// curves, strokes and soft edges.
struct CurvePlotLayers {
    struct Layer {
        ICurve* curve = nullptr;
        Color colorAbove;
        Color strokeColor;
        IGradient* strokeGradient = nullptr;
        Color colorBelow;
        float thickness = 0;
        float feather = 0;
    };
    Color topColor;
    int32_t layerCount = 1;
    Layer layers[2];
    Color bottomColor;
    IGradient* opacityGradient = nullptr;
};

class ICanvas {
public:
    virtual ~ICanvas() = default;
    virtual void drawBitmap(IBitmap* source, const Rect& destination, Point sourcePoint, int32_t alpha) = 0;
    virtual void drawBitmapMasked(IBitmap* source, const Rect& destination, Point sourcePoint, IBitmap* mask,
                                  Point maskPoint, int32_t alpha) = 0;
    // mode 0: the curves give y of x; 1: x of y.
    virtual void plotCurves(const CurvePlotLayers* plotLayers, const Rect& destination, const Rect& frame, Point origin,
                            int32_t mode, int32_t alpha) = 0;
    // kind 1: bars centred on the frame's middle; otherwise whole columns.
    virtual void plotCurve(int32_t kind, ICurve* curve, const Rect& destination, const Rect& frame, Point origin,
                           Color first, Color second, float value) = 0;
    virtual void fillGradient(IGradient* gradient, const Rect& destination, Direction direction, float from, float to,
                              int32_t alpha) = 0;
    virtual void drawLine(const Rect& clip, Point from, Point to, Color color, float width) = 0;
    virtual void fillRect(const Rect& rect, Color color) = 0;
    virtual IDeviceBacking* deviceBacking() = 0;
    virtual Color readPixel(Point p) = 0;
    virtual void setPixel(Point p, Color color) = 0;
};

class Canvas : public ICanvas {
public:
    explicit Canvas(ICanvas* target);

    void drawBitmap(IBitmap* source, const Rect& destination, Point sourcePoint, int32_t alpha) override;
    void drawBitmapMasked(IBitmap* source, const Rect& destination, Point sourcePoint, IBitmap* mask, Point maskPoint,
                          int32_t alpha) override;
    void plotCurves(const CurvePlotLayers* plotLayers, const Rect& destination, const Rect& frame, Point origin,
                    int32_t mode, int32_t alpha) override;
    void plotCurve(int32_t kind, ICurve* curve, const Rect& destination, const Rect& frame, Point origin, Color first,
                   Color second, float value) override;
    void fillGradient(IGradient* gradient, const Rect& destination, Direction direction, float from, float to,
                      int32_t alpha) override;
    void drawLine(const Rect& clip, Point from, Point to, Color color, float width) override;
    // With a null clip only the canvas clip applies.
    void drawLine(const Rect* clip, Point from, Point to, Color color, float width);
    void fillRect(const Rect& rect, Color color) override;
    IDeviceBacking* deviceBacking() override;
    Color readPixel(Point p) override;
    void setPixel(Point p, Color color) override;

    void drawText(Text* text, Point p, int32_t alpha);
    void drawDashedHorizontal(float x1, float y, float x2, Color color, float thickness, float dash);
    void drawDashedVertical(float x, float y1, float y2, Color color, float thickness, float dash);
    // Four filled rectangles just outside `r`; the side ones cover the corners.
    void drawRectOutline(const Rect& r, Color color, float width);
    // Draws `src` of the image into `dst` keeping its end pieces and repeating its middle.
    void drawStretched(Bitmap* image, const Rect& src, const Rect& dst, int32_t alpha, float minEdge);
    // axis 0 splits horizontally, 1 vertically; each half keeps its outer end piece.
    void drawStretchedHalves(Bitmap* image, const Rect& dst, int32_t alpha, float minEdge, int32_t axis);
    void plotCurveLayer(ICurve* curve, const Rect& r, Point origin, Color stroke, Color above, Color below,
                        float thickness, int32_t mode);
    void plotCurveLayers(const CurvePlotLayers* plotLayers, const Rect& r, Point origin, int32_t mode);

    // In local coordinates; nothing is drawn until it is set.
    Property<Rect> clip;
    Property<int32_t> opacity;
    // Where the local origin lies in target coordinates.
    Property<Point> origin;
    ICanvas* target;

private:
    struct Frame {
        Point snappedOrigin; // s
        Rect clip;           // the clip in the snapped frame
    };
    Frame frame();
    uint8_t applyOpacity(int32_t alpha) const;
    Color applyOpacity(Color c) const;
};

// A saved clip, opacity and origin, written back through the properties.
struct CanvasState {
    explicit CanvasState(Canvas* c)
        : canvas(c), clip(c->clip.value), opacity(c->opacity.value), origin(c->origin.value) {}
    void restore() const;

    Canvas* canvas;
    Rect clip;
    int32_t opacity;
    Point origin;
};

// Maps a point of a slice-stretched drawing (relative to dst's top-left)
// back to the image, for hit tests on the image's alpha.
Point stretchedSourcePoint(Point p, Bitmap* image, const Rect& dst, float minEdge);

} // namespace gui
