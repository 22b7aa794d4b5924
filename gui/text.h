// The platform-neutral text object: observable text attributes and the
// contract of layout and rendering, which the platform class supplies.
#pragma once

#include <cstdint>
#include <string>

#include "base/notify_event.h"
#include "base/property.h"
#include "base/updated_object.h"
#include "gui/color.h"

namespace gui {

class Bitmap;

class Text : public UpdatedObject, public PropertyOwner {
public:
    // How the text fits maxWidth (only when maxWidth > 0): cut at the limit,
    // shortened with an ellipsis, or wrapped at word boundaries.
    enum LineStyle : int32_t { Cut = 0, Ellipsis = 1, Wrap = 2 };

    Text();
    ~Text() override = default;

    // Takes every style attribute of `other` and the given string, with one
    // update at the end.
    void assign(const Text& other, const std::string& string);

    void update() override;
    // The text rendered into a bitmap owned by this object, premultiplied
    // with `color`; valid until the next change or drawing.
    virtual Bitmap* render() = 0;
    virtual float height() = 0;
    // Added by the canvas to the y of the rendered bitmap.
    virtual float verticalOffset() { return 0.0f; }
    virtual float width() = 0;

    void propertyChanged(AbstractProperty* property) override;

    Property<bool> bold;
    Property<Color> color;
    Property<std::string> font;
    Property<bool> italic;
    Property<LineStyle> lineStyle;
    // Logical units; 0 or less means no limit.
    Property<float> maxWidth;
    // Points at 96 dots per inch and scale 1.
    Property<float> size;
    // UTF-8.
    Property<std::string> text;
    Property<bool> underline;
    NotifyEvent changed;
};

} // namespace gui
