/*
 * Checks the Windows drawing code against a real window and real GDI objects. The ScaledHost
 * fixture provides a window at a scale of 1.25; the tests send it messages and compare pixels,
 * update regions and timer ticks with values worked out separately. The last test needs no window
 * and looks at the DIB section behind a WindowsBitmap.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/timer.h"
#include "gui/windows/native_windows_control.h"
#include "gui/windows/windows_bitmap.h"
#include "host_fixture.h"

namespace {

// At 1.25 the logical 200 x 100 becomes 250 x 125 pixels, and many control edges fall between
// pixels.
struct ScaledHost : wintest::HostFixture {
    ScaledHost() : HostFixture(1.25f) {}
};

// A small tree with overlapping, half-transparent and fractional parts.
void buildTree(gui::UserInterface* ui, gui::RootControl* root) {
    struct Part {
        gui::Rect r;
        gui::Color c;
    } parts[] = {{{10, 10, 90, 60}, {200, 30, 40, 255}},
                 {{40.3f, 20.6f, 150.2f, 80.1f}, {20, 120, 220, 128}},
                 {{0, 70, 200, 100}, {250, 250, 10, 255}},
                 {{120.5f, 5.25f, 190, 40}, {0, 0, 0, 60}}};
    for (const Part& p : parts) {
        auto* c = new gui::Control(ui);
        c->setBounds(p.r.left, p.r.top, p.r.width(), p.r.height());
        c->backgroundColor.assign(p.c);
        c->parent.set(root);
    }
}

TEST_F(ScaledHost, PrintClientGivesTheSoftwareFrameExactly) {
    buildTree(ui, root);
    // A paint has to happen first, as the size of the back buffer is read just below.
    root->invalidate();
    UpdateWindow(root->window);
    wintest::pumpFor(30);

    const int w = root->backBuffer->pixelWidth(), h = root->backBuffer->pixelHeight();
    ASSERT_EQ(w, 250);
    ASSERT_EQ(h, 125);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // A negative height makes the rows run top-down, so index 0 is the top left pixel in both
    // images being compared.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, dib);
    EXPECT_EQ(SendMessageW(root->window, WM_PRINTCLIENT, WPARAM(dc), PRF_CLIENT), 1);
    // GDI may batch its drawing, so it is flushed before the bits are read directly.
    GdiFlush();

    // The same tree is drawn into a separate bitmap with the same device backing, bypassing the
    // window, to give the reference image.
    gui::Bitmap expected(&ui->deviceBacking);
    expected.setLogicalSize(200, 100);
    gui::Canvas* canvas = expected.canvas;
    canvas->clip.assign(expected.logicalRect());
    canvas->origin.assign(gui::Point());
    root->drawTree(canvas);

    const auto* got = static_cast<const uint32_t*>(bits);
    int mismatches = 0;
    // Only the low 24 bits are compared, since the top byte of a BI_RGB pixel carries no colour.
    for (int i = 0; i < w * h; ++i)
        if ((got[i] & 0xFFFFFF) != (expected.pixels()[i] & 0xFFFFFF)) ++mismatches;
    EXPECT_EQ(mismatches, 0);
    // Pixel {15, 15} is logical {12, 12}, which only the first part covers. Its colour 200, 30, 40
    // is C8, 1E, 28 in hex.
    EXPECT_EQ(got[15 * w + 15] & 0xFFFFFF, 0xC81E28u) << "opaque red part";
    // The DIB must be out of the device context before it can be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(dib);
}

TEST_F(ScaledHost, InvalidationAsksForTheSnappedPixels) {
    // Both edges follow floor(x * scale + 0.7): 10.25 x 1.5 + 0.7 = 16.075 gives 16, and 20.5 x
    // 1.5 + 0.7 = 31.45 gives 31.
    const RECT r = gui::NativeWindowsControl::deviceRect(gui::Rect(10.25f, 10.25f, 20.5f, 20.5f), 1.5f);
    EXPECT_EQ(r.left, 16);
    EXPECT_EQ(r.top, 16);
    EXPECT_EQ(r.right, 31);
    EXPECT_EQ(r.bottom, 31);
    // Nothing is pending once painted; a child's invalidation makes an update region.
    UpdateWindow(root->window);
    auto* c = new gui::Control(ui);
    c->setBounds(10, 10, 20, 20);
    c->parent.set(root);
    // Clears what adding the child left pending, so the rectangle read below comes from
    // invalidate() alone.
    UpdateWindow(root->window);
    c->invalidate();
    RECT update = {};
    ASSERT_TRUE(GetUpdateRect(root->window, &update, FALSE));
    EXPECT_EQ(update.left, 13); // floor(10 x 1.25 + 0.7)
    // The right edge is at 10 + 20 = 30, and 30 x 1.25 + 0.7 = 38.2 gives 38.
    EXPECT_EQ(update.right, 38);
}

// This function lives in winmm, so the test has to be linked with that library.
extern "C" DWORD WINAPI timeGetTime(void);

TEST_F(ScaledHost, PaintsForceAStarvedFrameTimer) {
    auto* native = static_cast<gui::NativeWindowsControl*>(root);
    gui::Timer* frame = ui->createTimer();
    int ticks = 0;
    frame->tick.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++ticks; }));
    frame->interval.assign(10);
    frame->frameSynchronised.assign(true);
    frame->running.assign(true);
    EXPECT_EQ(native->paintTimer, frame);
    // Zero stands for no timer message so far, and a paint then forces nothing.
    native->lastTimerMessage = 0;
    SendMessageW(root->window, WM_PAINT, 0, 0);
    EXPECT_EQ(ticks, 0) << "no WM_TIMER seen yet";
    // The last message now seems 500 ms old against an interval of 10, so the paint delivers the
    // tick itself and renews the stamp. Unsigned subtraction keeps the age right when the counter
    // wraps.
    native->lastTimerMessage = timeGetTime() - 500;
    SendMessageW(root->window, WM_PAINT, 0, 0);
    EXPECT_EQ(ticks, 1);
    EXPECT_LE(timeGetTime() - native->lastTimerMessage, 15u);
    SendMessageW(root->window, WM_PAINT, 0, 0);
    EXPECT_EQ(ticks, 1) << "caught up";
    frame->running.assign(false);
    // Stopping the timer already clears the window's pointer, so nothing refers to it when it is
    // deleted.
    EXPECT_EQ(native->paintTimer, nullptr);
    delete frame;
}

TEST(WindowsBitmap, DibSectionHoldsThePixels) {
    gui::DeviceBacking backing;
    gui::WindowsBitmap b(&backing);
    b.setPixelSize(7, 3);
    ASSERT_NE(b.section, nullptr);
    DIBSECTION ds = {};
    // GetObjectW fills a whole DIBSECTION only for a DIB section, so the returned size also
    // confirms the kind of bitmap.
    ASSERT_EQ(GetObjectW(b.section, sizeof(ds), &ds), int(sizeof(ds)));
    EXPECT_EQ(ds.dsBm.bmBits, b.pixels());
    EXPECT_EQ(ds.dsBmih.biBitCount, 32);
    b.fillRect(gui::Rect(0, 0, 7, 1), gui::Color(1, 2, 3, 255));
    // Index 6 is the last pixel of the filled top row. The top byte is 0 although the colour was
    // given an alpha of 255.
    EXPECT_EQ(b.pixels()[6], 0x00010203u);
    // Rows run top-down, as in the bitmap.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, b.section);
    EXPECT_EQ(GetPixel(dc, 6, 0), RGB(1, 2, 3));
    // Row 2 lies outside the fill and reads black; with the rows reversed, the colour would turn
    // up here.
    EXPECT_EQ(GetPixel(dc, 6, 2), RGB(0, 0, 0));
    SelectObject(dc, old);
    DeleteDC(dc);
    b.setPixelSize(2, 2);
    EXPECT_NE(b.section, nullptr);
    // An empty size leaves no section at all, so code using `section` must expect null.
    b.setPixelSize(0, 0);
    EXPECT_EQ(b.section, nullptr);
}

} // namespace
