// The accelerated drawing target. AcceleratedRenderer turns the canvas
// operations into a few primitives (strips of per-vertex or constant
// premultiplied colours, textured quads, scissor, viewport); OpenGLRenderer
// carries those out with OpenGL 1.3 fixed-function calls. Both run on the
// render thread with the context current and the root lock held.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/canvas.h"
#include "gui/device_backing.h"
#include "gui/geometry.h"
#include "gui/gl_api.h"

namespace gui {

struct TextureNameLists;

class AcceleratedRenderer : public ICanvas {
public:
    // Entries of the index tables for a frame width w: two band strips, five
    // one-layer and nine two-layer strips of 2(w + 1) each, three line strips of 8.
    static constexpr int64_t indexCount(int32_t w) { return 32 * (int64_t(w) + 1) + 24; }
    static constexpr int32_t bandTable(int32_t w, int32_t strip) { return strip * 2 * (w + 1); }
    static constexpr int32_t oneLayerTable(int32_t w, int32_t strip) { return (4 + strip * 2) * (w + 1); }
    static constexpr int32_t twoLayerTable(int32_t w, int32_t strip) { return (14 + strip * 2) * (w + 1); }
    static constexpr int32_t lineGrid(int32_t w, int32_t strip) { return 32 * (w + 1) + strip * 8; }

    explicit AcceleratedRenderer(DeviceBacking* backing);
    ~AcceleratedRenderer() override;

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
    void fillRect(const Rect& rect, Color color) override;
    IDeviceBacking* deviceBacking() override { return backing(); }
    // The GPU image is not read back.
    Color readPixel(Point) override { return Color(0, 0, 0, 0); }
    void setPixel(Point p, Color color) override;

    // Primitives. `color` is four premultiplied floats, or null for the
    // per-vertex colours.
    virtual void beginFrame(const PixelRect& frame) { prepareBuffers(frame); }
    virtual DeviceBacking* backing() { return backingObject; }
    virtual void vertexArrays(float** vertexStart, float** colorStart);
    virtual void indicesRebuilt() {}
    virtual void endBatch() {}
    virtual void drawIndexedStrip(int32_t first, int32_t count, const float* color) = 0;
    virtual void drawTexturedQuad(IBitmap* bitmap, int32_t alpha, IBitmap* mask) = 0;
    virtual void drawStrip(int32_t count, const float* color) = 0;
    virtual void setScissor(const PixelRect& r) = 0;
    virtual void setViewport() = 0;

    // (r A, g A, b A) / 255^2 and A / 255.
    static void premultiplied(Color c, float out[4]);

    PixelRect viewportRect;
    PixelRect frameRect;
    float texCoords[8] = {};
    float maskTexCoords[8] = {};
    std::vector<float> vertices; // x, y per vertex
    std::vector<float> colors;   // four floats per vertex
    // 32-bit: the two-layer table reaches index 10 w + 9.
    std::vector<uint32_t> indices;

protected:
    // Nothing for an unchanged frame; index tables only for a new width.
    void prepareBuffers(const PixelRect& frame);
    float scale();
    // The snapped rectangle clipped to the viewport; false when nothing is left.
    bool clipped(const Rect& r, PixelRect& out);
    void setVertex(int32_t i, float x, float y);
    void setColor(int32_t i, const float c[4]);
    void setColor(int32_t i, Color c);
    // Quad in strip order top-left, top-right, bottom-left, bottom-right.
    void setQuad(const PixelRect& r);

private:
    void rebuildIndices(int32_t w);
    bool drawBitmapQuad(IBitmap* source, const Rect& destination, Point sourcePoint, IBitmap* mask, Point maskPoint,
                        int32_t alpha);

    DeviceBacking* backingObject;
};

class OpenGLRenderer : public AcceleratedRenderer {
public:
    OpenGLRenderer(DeviceBacking* backing, const GlApi& api);
    ~OpenGLRenderer() override;
    OpenGLRenderer(const OpenGLRenderer&) = delete;
    OpenGLRenderer& operator=(const OpenGLRenderer&) = delete;

    void beginFrame(const PixelRect& frame) override;
    void drawIndexedStrip(int32_t first, int32_t count, const float* color) override;
    void drawTexturedQuad(IBitmap* bitmap, int32_t alpha, IBitmap* mask) override;
    void drawStrip(int32_t count, const float* color) override;
    void setScissor(const PixelRect& r) override;
    void setViewport() override;

    const GlApi& api;
    bool texturing = false;
    bool constantColorMode = false;
    float constantColor[4] = {};
    TextureNameLists* textureLists;
    GlMultitexture multitexture;

private:
    void selectColor(const float* color);
    void texturingOff();
};

} // namespace gui
