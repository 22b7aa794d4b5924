// A bitmap whose pixels live in a top-down 32-bit DIB section, so that GDI
// can copy it to a window.
#pragma once

#include <windows.h>

#include "gui/bitmap.h"

namespace gui {

class WindowsBitmap : public Bitmap {
public:
    explicit WindowsBitmap(DeviceBacking* backing) : Bitmap(backing) {}
    ~WindowsBitmap() override;

    void freePixels(uint32_t* buffer) override;
    uint32_t* allocatePixels() override;

    // Copies the pixels as they are (not blended) to `dc` at `point`.
    void blitTo(HDC dc, Point point);

    HBITMAP section = nullptr;
    // The pixels inside `section`.
    uint32_t* sectionBits = nullptr;
};

} // namespace gui
