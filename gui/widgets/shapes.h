// Small drawing widgets the editor composes its panels from: a framed and
// shaded rectangle, a bitmap in one of four stretch modes, and a lamp that
// goes dark by itself. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "base/property.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/control.h"

namespace gui {

class Timer;

// A rectangle with an optional frame, a flat fill and an optional gradient.
class Shape : public Control {
public:
    enum GradientType : int32_t { CachedGradient = 0, DirectGradient = 1 };

    Shape(UserInterface* ui, Color fill);
    ~Shape() override;

    void propertyChanged(AbstractProperty* property) override;
    void backingScaleChanged() override;
    void resized() override;
    void paint(Canvas* canvas) override;

    // Renders the gradient once into the cached bitmap, or drops the cache
    // when there is nothing to cache.
    void updateGradientCache();
    Bitmap* gradientCache() const { return cache; }

    Property<Color> fillColor;
    Property<Color> frameColor;
    Property<float> frameWidth;
    Property<Gradient> gradient;
    Property<Direction> direction;
    Property<GradientType> gradientType;

private:
    Bitmap* cache = nullptr;
};

// Shows a bitmap; the hit test follows the bitmap's alpha.
class Image : public Control {
public:
    enum StretchMode : int32_t {
        NaturalSize = 0,   // unscaled; takes the size of each new owned bitmap
        NaturalFixed = 1,  // unscaled; keeps the size it is given
        Sliced = 2,        // stretched by slices over the whole image
        CentredStrips = 3, // centred, the outer strips stretched sideways
    };

    // With a bitmap the image shows it without owning it and takes its size;
    // without one it owns an empty bitmap and follows its changes.
    explicit Image(UserInterface* ui, Bitmap* bitmap = nullptr);
    ~Image() override;

    void propertyChanged(AbstractProperty* property) override;
    void resized() override;
    int32_t alphaAt(Point p) override;
    void paint(Canvas* canvas) override;

    // After the bitmap's content changed: users that load into a bitmap the
    // image does not own call it themselves.
    void bitmapChanged();
    // Declares the image opaque exactly when its drawing covers it.
    void updateOpaqueFlag();
    // Shows another bitmap without owning it (null: an owned empty one), for
    // owners that hand their bitmaps out after building the image.
    void setBitmap(Bitmap* bitmap);

    Bitmap* bitmap() const { return image; }
    bool ownsBitmap() const { return owned; }

    Property<Point> offset;
    Property<float> endSize;
    Property<StretchMode> stretchMode;

    // Natural modes neither draw nor hit inside it.
    Rect hole;
    // Natural modes show this bitmap point at the top-left corner.
    Point sourceOffset;

private:
    bool hasPixels() const;
    // Mode 3 and above: where the bitmap sits.
    Point centredPosition() const;
    // Width of the stretched outer strips, never wider than the bitmap.
    int32_t stripWidth() const;

    Bitmap* image;
    bool owned;
};

// A lamp showing the off or on image of its style; its timer turns it off.
class Light : public Control {
public:
    // Owns the two images.
    class Style : public Component {
    public:
        explicit Style(UserInterface* ui);
        ~Style() override;
        void load(const std::string& offName, const std::string& onName);

        Bitmap* offImage;
        Bitmap* onImage;
    };

    Light(UserInterface* ui, Style* style);
    ~Light() override;

    void propertyChanged(AbstractProperty* property) override;
    void paint(Canvas* canvas) override;

    // Flash: stop it, set the interval, start it, set `on`; the light goes
    // dark one interval after the last flash.
    Timer* timer() const { return offTimer; }

    Property<bool> on;

private:
    Style* style;
    Timer* offTimer;
};

} // namespace gui
