/*
 * Measures text with GDI and draws it into a bitmap, doing each step only when its result is asked
 * for. layoutState drives this: width and height need Measured, render goes on to Rendered, and
 * update or a scale change falls back to NeedsMeasuring. Measuring and drawing use the same font
 * figures and format flags, so the drawn text fits the measured size. Sizes are kept in pixels and
 * divided by the scale on the way out.
 */
#include "gui/windows/windows_text.h"

#include <algorithm>
#include <string>

#include "base/strings.h"
#include "gui/dpi.h"
#include "gui/windows/windows_bitmap.h"

namespace gui {

namespace {

std::wstring wide(const std::string& text) {
    const std::u16string u = utf8ToUtf16(text);
    return std::wstring(u.begin(), u.end());
}

} // namespace

WindowsText::WindowsText(DeviceBacking* b, WindowsBitmap* r) : raster(r), backing(b) {
    if (backing) backing->addListener(this);
}

WindowsText::~WindowsText() {
    // Unregistered first, because backingScaleChanged uses the raster.
    if (backing) backing->removeListener(this);
    delete raster;
}

void WindowsText::update() {
    // Reset before the base class runs, so a size asked for during its update is measured afresh.
    layoutState = NeedsMeasuring;
    Text::update();
}

void WindowsText::backingScaleChanged() {
    raster->setPixelSize(0, 0);
    layoutState = NeedsMeasuring;
}

UINT WindowsText::formatFlags() const { return textFormatFlags(maxWidth.value, lineStyle.value); }

HFONT WindowsText::createFont() const {
    const FontFigures figures = fontFiguresFor(size.value, bold.value, font.value, scale());
    LOGFONTW lf = {};
    lf.lfHeight = figures.height;
    lf.lfWeight = figures.weight;
    lf.lfItalic = italic.value ? 1 : 0;
    lf.lfUnderline = underline.value ? 1 : 0;
    lf.lfStrikeOut = 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = figures.quality;
    lf.lfPitchAndFamily = DEFAULT_PITCH;
    // lfFaceName has 32 places including the terminator; the face name must fit.
    std::copy(figures.faceName.begin(), figures.faceName.end(), lf.lfFaceName);
    return CreateFontIndirectW(&lf);
}

void WindowsText::measure() {
    if (layoutState != NeedsMeasuring) return;
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT f = createFont();
    HGDIOBJ old = SelectObject(dc, f);
    const int32_t limit = DeviceBacking::toDevice(maxWidth.value, scale());
    RECT r = {0, 0, limit, 0};
    const std::wstring s = wide(text.value);
    // DT_CALCRECT draws nothing and only writes the needed size into r.
    DrawTextW(dc, s.c_str(), -1, &r, formatFlags() | DT_CALCRECT);
    // A single word wider than the limit can widen the rectangle: 130 pixels under a limit of 100
    // count as 100. A limit of 0 means no limit.
    pixelWidth = limit > 0 ? std::min<int32_t>(r.right, limit) : r.right;
    pixelHeight = r.bottom;
    SelectObject(dc, old);
    DeleteObject(f);
    DeleteDC(dc);
    layoutState = Measured;
}

Bitmap* WindowsText::render() {
    if (layoutState == Rendered) return raster;
    measure();
    raster->setPixelSize(pixelWidth, pixelHeight);
    if (raster->section) {
        HDC dc = CreateCompatibleDC(nullptr);
        HFONT f = createFont();
        HGDIOBJ oldFont = SelectObject(dc, f);
        HGDIOBJ oldBitmap = SelectObject(dc, raster->section);
        RECT r = {0, 0, pixelWidth, pixelHeight};
        // Black on white makes the pixels a mask of glyph coverage, which tintGlyphMask turns into
        // the text's colour.
        SetBkColor(dc, 0xFFFFFF);
        SetTextColor(dc, 0);
        FillRect(dc, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
        const std::wstring s = wide(text.value);
        DrawTextW(dc, s.c_str(), -1, &r, formatFlags());
        // GDI may batch its drawing; it must be finished before the pixels are touched directly.
        GdiFlush();
        SelectObject(dc, oldBitmap);
        SelectObject(dc, oldFont);
        DeleteObject(f);
        DeleteDC(dc);
        raster->tintGlyphMask(color.value);
    }
    // Also set when there was no bitmap to draw into, so drawing is not tried again until
    // something changes.
    layoutState = Rendered;
    return raster;
}

float WindowsText::width() {
    measure();
    return float(pixelWidth) / scale();
}

float WindowsText::height() {
    measure();
    return float(pixelHeight) / scale();
}

float WindowsText::verticalOffset() { return textVerticalOffset(scale(), size.value); }

} // namespace gui
