/*
 * Draws three simple widgets: a shaded rectangle, a bitmap with several stretch modes, and a
 * two-image lamp. A property change first brings derived state up to date, such as the gradient
 * cache or the opaque flag, and then invalidates; paint later reads that state without changing
 * it. Image content changes enter through bitmapChanged, called by a handler on an owned bitmap or
 * by the code that lent one. Hit testing in Image repeats the coordinate mapping of its paint, so
 * the two have to be changed together.
 */
#include "gui/widgets/shapes.h"

#include <algorithm>
#include <cmath>

#include "gui/timer.h"
#include "gui/user_interface.h"

namespace gui {

// ------------------------------------------------------------------- Shape

Shape::Shape(UserInterface* ui, Color fill)
    : Control(ui),
      fillColor(this, fill),
      frameColor(this, Color{0, 0, 0, 255}),
      frameWidth(this, 0.0f),
      gradient(this, Gradient()),
      direction(this, Direction::TopToBottom),
      gradientType(this, CachedGradient) {}

Shape::~Shape() { delete cache; }

void Shape::updateGradientCache() {
    // A null cache carries meaning for paint: if there are stops, the gradient is then drawn
    // directly.
    if (gradient.value.stops.empty() || gradientType.value == DirectGradient) {
        delete cache;
        cache = nullptr;
        return;
    }
    if (!cache) cache = new Bitmap(&userInterface->deviceBacking);
    // The cache covers the area inside the frame: a 100 by 40 shape with a frame of 2 gets 96 by
    // 36. The outer clamps keep the size from going negative when the frame is thicker than half
    // the shape.
    const float inset = std::max(0.0f, frameWidth.value);
    cache->setLogicalSize(std::max(0.0f, local().width() - 2 * inset), std::max(0.0f, local().height() - 2 * inset));
    cache->clear();
    cache->fillGradient(cache->logicalRect(), &gradient.value, direction.value, 0.0f, 1.0f);
}

void Shape::propertyChanged(AbstractProperty* p) {
    if (p == &frameWidth || p == &gradient || p == &direction || p == &gradientType) {
        updateGradientCache();
        invalidate();
    } else if (p == &fillColor || p == &frameColor) {
        // The cached bitmap holds the gradient alone, so a new colour needs a repaint but no
        // rebuild.
        invalidate();
    }
    Control::propertyChanged(p);
}

void Shape::backingScaleChanged() {
    Control::backingScaleChanged();
    updateGradientCache();
}

void Shape::resized() {
    Control::resized();
    updateGradientCache();
}

void Shape::paint(Canvas* canvas) {
    Rect r = local();
    const float fw = frameWidth.value;
    if (fw > 0.0f) {
        r = {r.left + fw, r.top + fw, r.right - fw, r.bottom - fw};
        // A frame of 6 on a width of 10 gives left 6 and right 4; such an inverted rectangle is
        // collapsed to zero.
        if (r.isEmpty()) r = {0, 0, 0, 0};
        canvas->drawRectOutline(r, frameColor.value, fw);
    }
    if (fillColor.value.alpha != 0) canvas->fillRect(r, fillColor.value);
    if (cache) {
        // The cache is placed at its own size from the inner corner, not scaled to the rectangle.
        const Rect c = cache->logicalRect();
        canvas->drawBitmap(cache, Rect(r.left, r.top, r.left + c.width(), r.top + c.height()), Point(0, 0), 255);
    } else if (!gradient.value.stops.empty()) {
        canvas->fillGradient(&gradient.value, r, direction.value, 0.0f, 1.0f, 255);
    }
}

// ------------------------------------------------------------------- Image

Image::Image(UserInterface* ui, Bitmap* bitmap)
    : Control(ui),
      offset(this, Point(0, 0)),
      endSize(this, 0.0f),
      stretchMode(this, NaturalSize),
      image(bitmap),
      owned(bitmap == nullptr) {
    if (owned) {
        image = new Bitmap(&ui->deviceBacking);
        image->changed.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { bitmapChanged(); }));
    } else {
        // A borrowed bitmap gets no handler and must not be null; its size is read here, so it
        // should already be loaded.
        const Rect b = image->logicalRect();
        setSize(b.width(), b.height());
    }
}

Image::~Image() {
    if (owned) delete image;
}

void Image::setBitmap(Bitmap* bitmap) {
    if (bitmap && bitmap == image) return;
    // Null while a bitmap is already owned keeps that bitmap together with its content.
    if (!bitmap && owned) return;
    if (owned) delete image;
    owned = bitmap == nullptr;
    image = bitmap;
    if (owned) {
        image = new Bitmap(&userInterface->deviceBacking);
        image->changed.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) { bitmapChanged(); }));
    }
    bitmapChanged();
}

bool Image::hasPixels() const { return image && image->pixelWidth() > 0 && image->pixelHeight() > 0; }

void Image::bitmapChanged() {
    UpdateLock lock(this);
    // The resize comes before the opaque flag, which compares the bitmap with the current bounds.
    if (stretchMode.value == NaturalSize && image) {
        const Rect b = image->logicalRect();
        setSize(b.width(), b.height());
    }
    updateOpaqueFlag();
    invalidate();
}

// The hole and sourceOffset are plain fields that send no notice, so after writing them the flag
// stays as it was until this runs again.
void Image::updateOpaqueFlag() {
    bool covers = false;
    if (hasPixels() && !image->isTransparent() && hole.isEmpty()) {
        const Rect b = image->logicalRect();
        const Rect& l = local();
        // With sourceOffset.x at 20, a bitmap 100 wide spans -20 to 80: it covers a control 80
        // wide but not one 90 wide. The 0.001 tolerance absorbs float rounding.
        const float x = -sourceOffset.x, y = -sourceOffset.y;
        const bool natural = x <= l.left + 0.001f && y <= l.top + 0.001f && x + b.width() >= l.right - 0.001f &&
                             y + b.height() >= l.bottom - 0.001f;
        covers = natural || stretchMode.value == Sliced ||
                 (stretchMode.value == CentredStrips && std::fabs(b.height() - l.height()) <= 0.001f);
    }
    opaque.assign(covers);
}

void Image::propertyChanged(AbstractProperty* p) {
    // Switching to NaturalSize does not resize the control here; that waits for the next
    // bitmapChanged.
    if (p == &stretchMode) {
        updateOpaqueFlag();
        invalidate();
    } else if (p == &endSize || p == &offset) {
        invalidate();
    }
    Control::propertyChanged(p);
}

void Image::resized() {
    Control::resized();
    updateOpaqueFlag();
}

Point Image::centredPosition() const {
    const Rect b = image->logicalRect();
    // The offset acts as a least margin. A bitmap 40 wide in a control 100 wide sits at 30, or at
    // 50 if offset.x is 50; one 140 wide would sit at -20 but is held at an offset of 0.
    return {std::max((local().width() - b.width()) * 0.5f, offset.value.x),
            std::max((local().height() - b.height()) * 0.5f, offset.value.y)};
}

int32_t Image::stripWidth() const {
    // 0 means the usual 32; a strip wider than the bitmap would read outside it.
    float e = std::trunc(endSize.value);
    // The negated test lets NaN take the default along with zero and negative sizes.
    if (!(e >= 1.0f)) e = 32.0f;
    e = std::min(e, std::floor(image->logicalRect().width()));
    return e >= 1.0f ? int32_t(e) : 0;
}

int32_t Image::alphaAt(Point p) {
    if (!hasPixels()) return 0;
    switch (stretchMode.value) {
        case NaturalSize:
        case NaturalFixed:
            if (hole.contains(p)) return 0;
            return image->readPixel(p + sourceOffset).alpha;
        case Sliced:
            return image->readPixel(stretchedSourcePoint(p, image, local(), endSize.value)).alpha;
        default: {
            const Point at = centredPosition();
            // Points over the side strips read the nearest edge column: with a bitmap 40 wide at x
            // 30, p.x 10 reads column 0 and p.x 90 reads column 39.
            const float last = image->logicalRect().width() - 1.0f;
            // std::clamp requires its upper bound not to be below the lower one.
            if (last < 0.0f) return 0;
            return image->readPixel(Point(std::clamp(p.x - at.x, 0.0f, last), p.y - at.y)).alpha;
        }
    }
}

void Image::paint(Canvas* canvas) {
    if (!hasPixels()) return;
    const float W = local().width(), H = local().height();
    const Rect b = image->logicalRect();
    const float bw = b.width(), bh = b.height();
    const float sx = sourceOffset.x, sy = sourceOffset.y;
    switch (stretchMode.value) {
        case NaturalSize:
        case NaturalFixed: {
            if (hole.isEmpty()) {
                canvas->drawBitmap(image, Rect(-sx, -sy, bw - sx, bh - sy), Point(0, 0), 255);
                break;
            }
            // Each band shifts its source point by its own corner, so the pieces line up as in one
            // unsplit drawing. The top and bottom bands take the full width, the side bands just
            // the rows of the hole.
            const auto band = [&](float l, float t, float r, float bottom) {
                canvas->drawBitmap(image, Rect(l, t, r, bottom), Point(l + sx, t + sy), 255);
            };
            if (hole.top > 0) band(0, 0, W, hole.top);
            if (hole.left > 0) band(0, hole.top, hole.left, hole.bottom);
            if (W > hole.right) band(hole.right, hole.top, W, hole.bottom);
            if (hole.bottom < H) band(0, hole.bottom, W, H);
            break;
        }
        case Sliced:
            canvas->drawStretched(image, b, local(), 255, endSize.value);
            break;
        default: {
            const Point at = centredPosition();
            canvas->drawBitmap(image, Rect(at.x, at.y, at.x + bw, at.y + bh), Point(0, 0), 255);
            if (stretchMode.value != CentredStrips) break;
            const int32_t e = stripWidth();
            if (e == 0) break;
            const float ef = float(e), minimum = float(e / 4);
            // The outer e columns are stretched from the control's edge to the bitmap; a side
            // without a gap is skipped.
            if (at.x > 0)
                canvas->drawStretched(image, Rect(0, 0, ef, bh), Rect(0, at.y, at.x, at.y + bh), 255, minimum);
            if (W > at.x + bw)
                canvas->drawStretched(image, Rect(bw - ef, 0, bw, bh), Rect(at.x + bw, at.y, W, at.y + bh), 255,
                                      minimum);
            break;
        }
    }
}

// ------------------------------------------------------------------- Light

Light::Style::Style(UserInterface* ui)
    : Component(ui), offImage(new Bitmap(&ui->deviceBacking)), onImage(new Bitmap(&ui->deviceBacking)) {}

Light::Style::~Style() {
    delete offImage;
    delete onImage;
}

// Lights take their size from the off image when constructed, so load the style before building
// them.
void Light::Style::load(const std::string& offName, const std::string& onName) {
    offImage->loadResource(offName);
    onImage->loadResource(onName);
}

Light::Light(UserInterface* ui, Style* s) : Control(ui), on(this, false), style(s), offTimer(ui->createTimer()) {
    offTimer->tick.addHandler(new NotifyEvent::HandlerImplFunc([this](void*) {
        // Stopping first makes the timer fire once per start; assigning `on` then repaints through
        // propertyChanged.
        offTimer->running.assign(false);
        on.assign(false);
    }));
    if (style) {
        const Rect b = style->offImage->logicalRect();
        setBounds(0, 0, b.width(), b.height());
    }
}

Light::~Light() { delete offTimer; }

void Light::propertyChanged(AbstractProperty* p) {
    if (p == &on) invalidate();
    Control::propertyChanged(p);
}

void Light::paint(Canvas* canvas) {
    // A light without a style is allowed and draws nothing.
    if (!style) return;
    Bitmap* shown = on.value ? style->onImage : style->offImage;
    const Rect b = shown->logicalRect();
    canvas->drawBitmap(shown, Rect(0, 0, b.width(), b.height()), Point(0, 0), 255);
}

} // namespace gui
