// Text measured and rendered with GDI into a bitmap that the toolkit draws
// like any other. Measured and rendered lazily; any property or scale change
// sends it back to measuring.
#pragma once

#include <windows.h>

#include "gui/device_backing.h"
#include "gui/text.h"

namespace gui {

class WindowsBitmap;

class WindowsText : public Text, public DeviceBacking::BackingScaleListener {
public:
    enum LayoutState : int32_t { Rendered = 0, Measured = 1, NeedsMeasuring = 2 };

    // Takes `raster`; registers with `backing`.
    WindowsText(DeviceBacking* backing, WindowsBitmap* raster);
    ~WindowsText() override;

    void update() override;
    Bitmap* render() override;
    float height() override;
    float verticalOffset() override;
    float width() override;
    void backingScaleChanged() override;

    // The caller deletes the font.
    HFONT createFont() const;
    void measure();

    int32_t pixelHeight = 0;
    int32_t pixelWidth = 0;
    WindowsBitmap* raster;
    DeviceBacking* backing;
    int32_t layoutState = NeedsMeasuring;

private:
    float scale() const { return backing ? backing->scale() : 1.0f; }
    UINT formatFlags() const;
};

} // namespace gui
