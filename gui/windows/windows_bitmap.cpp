#include "gui/windows/windows_bitmap.h"

static_assert(sizeof(BITMAPINFOHEADER) == 40, "bitmap header of the system");

namespace gui {

WindowsBitmap::~WindowsBitmap() {
    // The section owns the pixels: free them here, where the override still runs.
    if (pixelData) {
        freePixels(pixelData);
        if (sourceData == pixelData) sourceData = nullptr;
        pixelData = nullptr;
    }
}

void WindowsBitmap::freePixels(uint32_t* buffer) {
    if (!buffer || buffer != sectionBits) {
        // Not the section's memory (a kept source image): an ordinary buffer.
        Bitmap::freePixels(buffer);
        return;
    }
    if (section) DeleteObject(section);
    section = nullptr;
    sectionBits = nullptr;
}

uint32_t* WindowsBitmap::allocatePixels() {
    BITMAPINFO info = {};
    BITMAPINFOHEADER& h = info.bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = pixelWidth();
    h.biHeight = -pixelHeight();
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    h.biSizeImage = 0;
    h.biXPelsPerMeter = 1000;
    h.biYPelsPerMeter = 1000;
    void* bits = nullptr;
    section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!section || !bits) {
        // The bitmap's caller writes the new buffer at once: give it ordinary
        // memory, which draws in software but cannot be copied to a window.
        if (section) DeleteObject(section);
        section = nullptr;
        sectionBits = nullptr;
        return Bitmap::allocatePixels();
    }
    sectionBits = static_cast<uint32_t*>(bits);
    return sectionBits;
}

void WindowsBitmap::blitTo(HDC dc, Point point) {
    if (!section) return;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, section);
    BitBlt(dc, int(point.x), int(point.y), pixelWidth(), pixelHeight(), memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

} // namespace gui
