// The software raster image: premultiplied pixel words (gui/pixels.h) at the
// device resolution of its backing, with a logical and a pixel size kept
// consistent, and the bookkeeping that tells the renderer what to upload.
//
// A bitmap has no lock of its own: it is drawn, resized and uploaded only by
// threads that hold the root control's lock.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "base/notify_event.h"
#include "base/property.h"
#include "base/updated_object.h"
#include "gui/canvas.h"
#include "gui/device_backing.h"
#include "gui/geometry.h"

namespace gui {

struct ResamplePlan;

// A renderer's texture of a bitmap; deleted by the bitmap that holds it.
class ITexture {
public:
    virtual ~ITexture() = default;
};

// The renderer's view of a bitmap.
class IBitmap {
public:
    enum UploadState : int32_t { UploadWhole = 0, UploadDirtyRects = 1, UpToDate = 2 };

    virtual PixelRect pixelRect() const = 0;
    virtual Rect logicalRect() const = 0;
    virtual const uint32_t* pixels() const = 0;
    virtual uint32_t* pixels() = 0;
    virtual bool isTransparent() const = 0;
    virtual ITexture* texture() const = 0;
    // Points `rects` at the dirty list and returns its length.
    virtual int32_t dirtyRects(const PixelRect** rects) const = 0;
    virtual int32_t uploadState() const = 0;
    virtual void markUploaded() = 0;
    virtual void setTexture(ITexture* texture) = 0;

protected:
    ~IBitmap() = default;
};

class Bitmap : public UpdatedObject,
               public IBitmap,
               public ICanvas,
               public PropertyOwner,
               public DeviceBacking::BackingScaleListener {
public:
    static constexpr int32_t maxDirtyRects = 3;

    explicit Bitmap(DeviceBacking* backing);
    ~Bitmap() override;

    // Pixel size floor(v * scale + 0.7) per axis; the logical size follows
    // the rule of setPixelSize.
    void setLogicalSize(float width, float height);
    // Keeps each logical extent that still maps to the new pixel extent,
    // otherwise takes pixels / scale. New pixels are zero.
    void setPixelSize(int32_t width, int32_t height);
    void copySizeFrom(const Bitmap& other);

    int32_t pixelWidth() const { return pixelBounds.right; }
    int32_t pixelHeight() const { return pixelBounds.bottom; }

    // Composites a two-colour gradient (c0 at p0, c1 at p1) over pixels
    // from..to-1 of row `line` (horizontal) or column `line`.
    void fillLineSpan(int32_t line, int32_t from, int32_t to, uint32_t c0, int32_t p0, uint32_t c1, int32_t p1,
                      bool horizontal);

    // Dithered gradient fill of a logical rectangle.
    void fillGradient(const Rect& rect, const IGradient* gradient, Direction direction, float from, float to);

    // The device-point forms behind readPixel and setPixel.
    Color readPixelAt(int32_t x, int32_t y) const;
    void blendPixelAt(int32_t x, int32_t y, Color color);

    // One scan line of an anti-aliased rasteriser: a left edge crossing the
    // line between leftStart and leftEnd and a right edge crossing it between
    // rightStart and rightEnd (device pixels along the line).
    struct EdgePair {
        float leftOffset = 0;
        float leftEnd = 0;
        float leftWidth = 0;
        float leftStart = 0;
        float rightRamp = 0;
        float rightOffset = 0;
        float rightStart = 0;
        float rightWidth = 0;
        float rightEnd = 0;
        float leftRamp = 0;
        int32_t lastLeftPixel = 0;
        int32_t firstLeftPixel = 0;
        int32_t firstRightPixel = 0;
        int32_t lastRightPixel = 0;
        float leftRate = 0;
        float rightRate = 0;

        // Positions and pixel indices from the stored widths and offsets.
        void set(float xL, float xR);
        // (stroke coverage after the contrast curve, share beyond the right edge).
        void coverage(int32_t i, float& v, float& w) const;
    };
    struct CurveSampler;

    // Anti-aliased filled triangle in logical coordinates.
    void fillTriangle(Point p0, Point p1, Point p2, Color color);
    // Fades the region towards transparency upwards: top row clear, last row kept.
    void fadeVertically(const Rect& rect);

    // Whole-image operations.
    void assign(const Bitmap& source);
    void clear();
    // Colours a text drawn black on white into this bitmap.
    void tintGlyphMask(Color color);
    void crossfadeFrom(const Bitmap& first, const Bitmap& second, int32_t weight, const Rect* clip = nullptr);
    void recolorFrom(const Bitmap& source, Color a, int32_t mode, Color b);
    // mode 0/1 fade horizontally (out / in), 2/3 vertically.
    void copyRegionFrom(const Bitmap& source, const Rect& rect, int32_t mode);
    // flags: 1 mirror left-right, 2 flip top-bottom.
    void copyFlipped(const Bitmap& source, int32_t flags);

    // Rotation and scaled copies.
    void rotateFrom(const Bitmap& source, float angle, Point sourceCentre, Point destinationCentre);
    void drawRotated(const Bitmap& source, float angle);
    void cropFrom(const Bitmap& image, const Rect& sourceRect, const Rect& destinationRect);

    // Resource images: "_2x" variants chosen per scale, decoding through the
    // filer registry, resampling from the kept source image.
    void loadResource(const std::string& name);
    void decodeStream(std::istream& stream);
    void resampleFromSource();
    void applyResamplePlan(const ResamplePlan& plan, const uint32_t* source, int32_t sw, int32_t sh);

    // UpdatedObject
    void update() override;
    virtual void freePixels(uint32_t* buffer);
    virtual uint32_t* allocatePixels();
    virtual void addDirtyRect(const PixelRect& r);

    // IBitmap
    PixelRect pixelRect() const override { return pixelBounds; }
    Rect logicalRect() const override { return logicalBounds; }
    const uint32_t* pixels() const override { return pixelData; }
    uint32_t* pixels() override { return pixelData; }
    bool isTransparent() const override { return transparent.value; }
    ITexture* texture() const override { return textureObject; }
    int32_t dirtyRects(const PixelRect** rects) const override;
    int32_t uploadState() const override { return uploadStatus; }
    void markUploaded() override;
    void setTexture(ITexture* texture) override { textureObject = texture; }

    // ICanvas, in software.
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
    DeviceBacking* deviceBacking() override { return backing; }
    Color readPixel(Point p) override;
    void setPixel(Point p, Color color) override;

    void propertyChanged(AbstractProperty* property) override;
    void backingScaleChanged() override;

    DelegatingProperty<float> height;
    DelegatingProperty<Point> size;
    Property<bool> transparent;
    DelegatingProperty<float> width;
    NotifyEvent changed;
    PixelRect pixelBounds;
    Rect logicalBounds;
    Canvas* canvas;
    uint32_t* pixelData = nullptr;
    DeviceBacking* backing;
    // A decoded resource image kept for resampling at another scale; may be
    // pixelData itself, owned when it is not.
    uint32_t* sourceData = nullptr;
    float imageScale = 0;
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    ITexture* textureObject = nullptr;
    std::vector<PixelRect> dirtyList;
    int32_t uploadStatus = UploadWhole;

private:
    float currentScale() const { return backing ? backing->scale() : 1.0f; }
    PixelRect deviceRect(const Rect& r) const;
    // The device rectangle clipped to the pixels; an empty one collapses to
    // the pixels' top-left corner.
    PixelRect region(const Rect& r) const;
};

} // namespace gui
