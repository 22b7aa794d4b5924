/*
 * Keeps a software image's pixel buffer in step with its logical size and device scale, and draws
 * rectangles, spans, single pixels and other bitmaps into it. Drawing in logical coordinates is
 * rounded to device pixels, clipped to the buffer, written into pixelData and reported to
 * addDirtyRect. The renderer's side reads uploadState and dirtyRects, then calls markUploaded;
 * until then a full update() outranks single rectangles. The top byte of a pixel word holds 255
 * minus alpha, so a zeroed buffer is opaque black.
 */
#include "gui/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gui/pixels.h"

namespace gui {

namespace {

// Inverted and empty rectangles count as 0. Coordinates are widened before subtracting, so a large
// extent cannot wrap in 32 bits.
int64_t area(const PixelRect& r) {
    const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
    return w > 0 && h > 0 ? w * h : 0;
}

PixelRect unionOf(const PixelRect& d, const PixelRect& r) {
    // Empty rectangles are left out, or their coordinates would stretch the union over places
    // where nothing was drawn.
    if (r.isEmpty()) return d;
    if (d.isEmpty()) return r;
    return {std::min(d.left, r.left), std::min(d.top, r.top), std::max(d.right, r.right), std::max(d.bottom, r.bottom)};
}

} // namespace

Bitmap::Bitmap(DeviceBacking* b)
    : height([this] { return logicalBounds.bottom; },
             [this](const float& v) { setLogicalSize(logicalBounds.right, v); }),
      size([this] { return Point(logicalBounds.right, logicalBounds.bottom); },
           [this](const Point& p) { setLogicalSize(p.x, p.y); }),
      transparent(this, false),
      width([this] { return logicalBounds.right; },
            [this](const float& v) { setLogicalSize(v, logicalBounds.bottom); }),
      canvas(nullptr),
      backing(b) {
    canvas = new Canvas(this);
    if (backing) backing->addListener(this);
}

Bitmap::~Bitmap() {
    delete textureObject;
    // Virtual calls in a destructor reach Bitmap::freePixels, not an override, so a subclass with
    // its own buffers must free them and null the pointers in its own destructor.
    if (sourceData && sourceData != pixelData) freePixels(sourceData);
    if (pixelData) freePixels(pixelData);
    delete canvas;
    if (backing) backing->removeListener(this);
}

uint32_t* Bitmap::allocatePixels() {
    // The size comes from pixelBounds, which must be set with positive extents before the call.
    return new uint32_t[std::size_t(pixelBounds.right) * std::size_t(pixelBounds.bottom)];
}

void Bitmap::freePixels(uint32_t* buffer) { delete[] buffer; }

// The stored logical size can differ from the request: going from 5 to 10.5 at scale 1 gives
// floor(11.2) = 11 pixels, and setPixelSize then stores 11.
void Bitmap::setLogicalSize(float w, float h) {
    const float s = currentScale();
    setPixelSize(DeviceBacking::toDevice(w, s), DeviceBacking::toDevice(h, s));
}

void Bitmap::setPixelSize(int32_t w, int32_t h) {
    if (w == pixelBounds.right && h == pixelBounds.bottom) return;
    if (pixelData) {
        // One buffer may serve as both; dropping the alias prevents a second free further down.
        if (sourceData == pixelData) sourceData = nullptr;
        freePixels(pixelData);
        pixelData = nullptr;
    }
    const float s = currentScale();
    // An extent that already rounds to the new pixel count is kept: at scale 1.25 a logical 33
    // gives floor(41.95) = 41 pixels and stays 33 instead of becoming 32.8.
    if (DeviceBacking::toDevice(logicalBounds.right, s) != w) logicalBounds.right = float(w) / s;
    if (DeviceBacking::toDevice(logicalBounds.bottom, s) != h) logicalBounds.bottom = float(h) / s;
    pixelBounds = {0, 0, w, h};
    if (w > 0 && h > 0) {
        pixelData = allocatePixels();
        // Zeroed so that no stale memory can reach the screen, whatever
        // buffer a platform bitmap hands out.
        std::memset(pixelData, 0, std::size_t(w) * std::size_t(h) * sizeof(uint32_t));
    }
    requestUpdate();
    // A separately kept source goes too, so a later backingScaleChanged resizes instead of
    // resampling the old picture.
    if (sourceData && sourceData != pixelData) {
        freePixels(sourceData);
        sourceData = nullptr;
    }
}

void Bitmap::copySizeFrom(const Bitmap& other) {
    UpdateLock lock(this);
    setPixelSize(other.pixelBounds.right, other.pixelBounds.bottom);
    // Copied after the resize, because setPixelSize may have derived other logical extents from
    // this bitmap's own scale.
    logicalBounds = other.logicalBounds;
}

void Bitmap::update() {
    // Set before the listeners run, so they already see a whole upload pending. Old dirty entries
    // stay in the list, without effect, until markUploaded clears them.
    uploadStatus = UploadWhole;
    UpdatedObject::update();
    changed.notify(this);
}

// Keeps at most maxDirtyRects rectangles. The new one joins the entry whose union with it is
// smallest, unless there is room and the union would cover more than both do separately. With
// {0,0,10,10} listed, {10,0,20,10} merges (200 against 200), while {20,0,30,10} gets its own entry
// (300 against 200). An empty rectangle leaves existing entries alone.
void Bitmap::addDirtyRect(const PixelRect& r) {
    if (uploadStatus == UploadWhole) return;
    if (dirtyList.empty()) {
        dirtyList.push_back(r);
        uploadStatus = UploadDirtyRects;
        return;
    }
    std::size_t best = 0;
    int64_t bestArea = area(unionOf(dirtyList[0], r));
    for (std::size_t i = 1; i < dirtyList.size(); ++i) {
        const int64_t a = area(unionOf(dirtyList[i], r));
        if (a < bestArea) {
            bestArea = a;
            best = i;
        }
    }
    PixelRect& candidate = dirtyList[best];
    if (int32_t(dirtyList.size()) != maxDirtyRects && bestArea > area(candidate) + area(r)) {
        dirtyList.push_back(r);
    } else if (!r.isEmpty()) {
        candidate = candidate.isEmpty() ? r : unionOf(candidate, r);
    }
    uploadStatus = UploadDirtyRects;
}

int32_t Bitmap::dirtyRects(const PixelRect** rects) const {
    // The pointer leads straight into the vector, so it holds only until addDirtyRect or
    // markUploaded changes the list.
    if (rects) *rects = dirtyList.data();
    return int32_t(dirtyList.size());
}

void Bitmap::markUploaded() {
    dirtyList.clear();
    uploadStatus = UpToDate;
}

void Bitmap::propertyChanged(AbstractProperty* property) {
    if (property == &transparent) requestUpdate();
}

void Bitmap::backingScaleChanged() {
    // A resource image is resampled from the kept source; anything else is
    // resized and redrawn by its owner.
    if (sourceData) {
        resampleFromSource();
        return;
    }
    const float s = currentScale();
    // The pixel size is derived from the logical one, so setPixelSize keeps both logical extents
    // and repeated scale changes cause no drift.
    setPixelSize(DeviceBacking::toDevice(logicalBounds.right, s), DeviceBacking::toDevice(logicalBounds.bottom, s));
}

PixelRect Bitmap::deviceRect(const Rect& r) const {
    // Edges are rounded one by one, not as origin plus size, so rectangles that share a logical
    // edge share the device edge, without gap or overlap.
    const float s = currentScale();
    return {DeviceBacking::toDevice(r.left, s), DeviceBacking::toDevice(r.top, s), DeviceBacking::toDevice(r.right, s),
            DeviceBacking::toDevice(r.bottom, s)};
}

PixelRect Bitmap::region(const Rect& r) const {
    PixelRect d = deviceRect(r);
    if (d.isEmpty()) return {pixelBounds.left, pixelBounds.top, pixelBounds.left, pixelBounds.top};
    PixelRect::intersect(d, pixelBounds);
    return d;
}

// The caller must clip line, from and to, and must report the dirty area itself, as fillTriangle
// does once for its whole shape.
void Bitmap::fillLineSpan(int32_t line, int32_t from, int32_t to, uint32_t c0, int32_t p0, uint32_t c1, int32_t p1,
                          bool horizontal) {
    if (from >= to) return;
    if ((c0 >> 24) == 255 && (c1 >> 24) == 255) return;
    if (!pixelData) return;
    const std::ptrdiff_t stride = horizontal ? 1 : pixelBounds.right;
    uint32_t* p = horizontal ? pixelData + std::ptrdiff_t(line) * pixelBounds.right + from
                             : pixelData + std::ptrdiff_t(from) * pixelBounds.right + line;
    const int32_t n = to - from;
    if (c0 == c1) {
        if ((c0 >> 24) == 0) {
            for (int32_t i = 0; i < n; ++i, p += stride) *p = c0;
        } else {
            for (int32_t i = 0; i < n; ++i, p += stride) *p = pixel::over(*p, c0);
        }
        return;
    }
    // The weight is 16.16 fixed point, running from 0 at p0 to about 255 at p1. With p0 = 0 and p1
    // = 4, pixel 2 has v >> 16 = 127 and pixel 3 has 191. A length below 1 counts as 1, which
    // avoids dividing by zero.
    const int64_t length = int64_t(p1) - p0 > 1 ? int64_t(p1) - p0 : 1;
    const int64_t step = int64_t(0xFF0000) / length;
    int64_t v = (int64_t(from) - p0) * step;
    if ((c0 >> 24) == 0 && (c1 >> 24) == 0) {
        // Opaque ends give opaque colours, which compositing only stores.
        for (int32_t i = 0; i < n; ++i, p += stride, v += step) {
            const uint32_t f = uint32_t(std::clamp<int64_t>(v >> 16, 0, 255));
            *p = pixel::crossfade(c0, c1, f + (f >> 7));
        }
        return;
    }
    for (int32_t i = 0; i < n; ++i, p += stride, v += step) {
        // Callers keep v within 0..0xFF0000; the clamp only guards a bad call.
        const uint32_t f = uint32_t(std::clamp<int64_t>(v >> 16, 0, 255));
        // Stretches 0..255 to 0..256, so the far end gets full weight: 127 stays, 191 becomes 192
        // and 255 becomes 256.
        const uint32_t w = f + (f >> 7);
        *p = pixel::over(*p, pixel::crossfade(c0, c1, w));
    }
}

Color Bitmap::readPixelAt(int32_t x, int32_t y) const {
    if (!pixelBounds.contains({x, y}) || !pixelData) return {0, 0, 0, 0};
    const uint32_t p = pixelData[std::size_t(y) * std::size_t(pixelBounds.right) + std::size_t(x)];
    const uint32_t alpha = 255 - (p >> 24);
    uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    // Undoes the premultiplication: red 64 at alpha 128 reads as 127. Alpha 0 would divide by zero
    // and 255 needs no change.
    if (alpha >= 1 && alpha <= 254) {
        r = r * 255 / alpha;
        g = g * 255 / alpha;
        b = b * 255 / alpha;
    }
    return {uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(alpha)};
}

void Bitmap::blendPixelAt(int32_t x, int32_t y, Color color) {
    if (!pixelBounds.contains({x, y}) || !pixelData) return;
    uint32_t& p = pixelData[std::size_t(y) * std::size_t(pixelBounds.right) + std::size_t(x)];
    p = pixel::over(p, colorToPixel(color));
    addDirtyRect({x, y, x + 1, y + 1});
}

Color Bitmap::readPixel(Point p) {
    const float s = currentScale();
    return readPixelAt(DeviceBacking::toDevice(p.x, s), DeviceBacking::toDevice(p.y, s));
}

void Bitmap::setPixel(Point p, Color color) {
    // Points round like rectangle edges, so this hits the top-left pixel of a fillRect starting at
    // the same point.
    const float s = currentScale();
    blendPixelAt(DeviceBacking::toDevice(p.x, s), DeviceBacking::toDevice(p.y, s), color);
}

void Bitmap::fillRect(const Rect& rect, Color color) {
    const PixelRect r = region(rect);
    if (!r.isEmpty() && pixelData) {
        const uint32_t word = colorToPixel(color);
        for (int32_t y = r.top; y < r.bottom; ++y) {
            uint32_t* row = pixelData + std::ptrdiff_t(y) * pixelBounds.right;
            if (color.alpha == 255) {
                std::fill(row + r.left, row + r.right, word);
            } else {
                for (int32_t x = r.left; x < r.right; ++x) row[x] = pixel::over(row[x], word);
            }
        }
    }
    addDirtyRect(r);
}

void Bitmap::drawBitmap(IBitmap* source, const Rect& d, Point p, int32_t alpha) {
    alpha &= 0xFF;
    const float s = currentScale();
    PixelRect r = region(d);
    // Device position of the source's origin in this bitmap. At scale 2, d.left = 30 and p.x = 10
    // give ox = 40, so column 60 reads source column 20. Pixels map one to one, without scaling.
    const int32_t ox = DeviceBacking::toDevice(d.left - p.x, s), oy = DeviceBacking::toDevice(d.top - p.y, s);
    const PixelRect src = source ? source->pixelRect() : PixelRect{};
    PixelRect::intersect(r, src.translated(ox, oy));
    const uint32_t* srcPixels = source ? static_cast<const IBitmap*>(source)->pixels() : nullptr;
    if (!r.isEmpty() && pixelData && srcPixels) {
        const int32_t n = r.right - r.left;
        for (int32_t y = r.top; y < r.bottom; ++y) {
            uint32_t* dst = pixelData + std::ptrdiff_t(y) * pixelBounds.right + r.left;
            const uint32_t* row = srcPixels + std::ptrdiff_t(y - oy) * src.right + (r.left - ox);
            // Only an opaque source at full alpha may be copied outright, since memcpy replaces
            // the destination, alpha byte included.
            if (alpha < 255)
                blendSpanAlpha(dst, row, n, uint32_t(alpha));
            else if (source->isTransparent())
                blendSpanOver(dst, row, n);
            else
                std::memcpy(dst, row, std::size_t(n) * sizeof(uint32_t));
        }
    }
    addDirtyRect(r);
}

void Bitmap::drawBitmapMasked(IBitmap* source, const Rect& d, Point p, IBitmap* mask, Point q, int32_t alpha) {
    alpha &= 0xFF;
    const float s = currentScale();
    PixelRect r = region(d);
    const int32_t ox = DeviceBacking::toDevice(d.left - p.x, s), oy = DeviceBacking::toDevice(d.top - p.y, s);
    const int32_t mx = DeviceBacking::toDevice(d.left - q.x, s), my = DeviceBacking::toDevice(d.top - q.y, s);
    const PixelRect src = source ? source->pixelRect() : PixelRect{};
    const PixelRect msk = mask ? mask->pixelRect() : PixelRect{};
    PixelRect::intersect(r, src.translated(ox, oy));
    // Clipping to both images keeps the row and mask pointers below within their buffers.
    PixelRect::intersect(r, msk.translated(mx, my));
    const uint32_t* srcPixels = source ? static_cast<const IBitmap*>(source)->pixels() : nullptr;
    const uint32_t* maskPixels = mask ? static_cast<const IBitmap*>(mask)->pixels() : nullptr;
    if (!r.isEmpty() && pixelData && srcPixels && maskPixels) {
        const int32_t n = r.right - r.left;
        for (int32_t y = r.top; y < r.bottom; ++y) {
            uint32_t* dst = pixelData + std::ptrdiff_t(y) * pixelBounds.right + r.left;
            const uint32_t* row = srcPixels + std::ptrdiff_t(y - oy) * src.right + (r.left - ox);
            const uint32_t* mrow = maskPixels + std::ptrdiff_t(y - my) * msk.right + (r.left - mx);
            blendSpanMasked(dst, row, mrow, n, uint32_t(alpha));
        }
    }
    addDirtyRect(r);
}

} // namespace gui
