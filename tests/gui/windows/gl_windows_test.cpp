#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/curve.h"
#include "gui/gl_textures.h"
#include "gui/pixels.h"
#include "gui/windows/gl_windows.h"
#include "gui/windows/gl_windows_control.h"
#include "host_fixture.h"

namespace {

using gui::AcceleratedWindowsControl;
using gui::Color;
using gui::Point;
using gui::Rect;

// A control that draws one of each kind of canvas operation in its own area.
class Sampler : public gui::Control {
public:
    explicit Sampler(gui::UserInterface* ui) : Control(ui), image(&ui->deviceBacking) {
        image.setPixelSize(16, 12);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x)
                image.pixels()[y * 16 + x] =
                    gui::colorToPixel(Color(uint8_t(x * 16), uint8_t(y * 20), uint8_t(255 - x * 8), 255));
        gradient.appendStop(Color(255, 0, 0, 255), 0);
        gradient.appendStop(Color(0, 0, 255, 255), 1);
    }
    void paint(gui::Canvas* canvas) override {
        canvas->fillRect(Rect(0, 0, 200, 100), Color(20, 30, 40, 255));
        canvas->fillRect(Rect(4, 4, 40, 30), Color(200, 100, 50, 255));
        canvas->fillRect(Rect(20, 20, 60, 44), Color(40, 200, 100, 128));
        canvas->drawBitmap(&image, Rect(70, 4, 86, 16), Point(0, 0), 255);
        canvas->fillGradient(&gradient, Rect(100, 4, 196, 30), gui::Direction::LeftToRight, 0, 1, 255);
        canvas->plotCurve(0, &ramp, Rect(100, 34, 196, 48), Rect(100, 34, 196, 48), Point(100, 0),
                          Color(250, 200, 0, 255), Color(0, 100, 250, 255), 0);
        canvas->drawLine(Rect(0, 50, 200, 70), Point(10, 55.5f), Point(190, 55.5f), Color(255, 255, 255, 255), 2);
        canvas->drawLine(Rect(0, 50, 200, 70), Point(10, 63.3f), Point(190, 66.1f), Color(255, 255, 255, 255), 1);
        // Two layers: a falling line above a wave, every region a gradient.
        // The software plot mixes the frame's top and bottom colours into the
        // edge rows of every stroke; the region between the layers runs
        // between those two colours, so both renderers mix the same ones.
        const Color X(0, 0, 120, 255), Y(80, 0, 0, 255), Z(0, 0, 40, 255), W(0, 80, 0, 255);
        gui::CurvePlotLayers plotLayers;
        plotLayers.layerCount = 2;
        plotLayers.topColor = X;
        plotLayers.bottomColor = Y;
        plotLayers.layers[0] = {&slope, Z, Color(255, 255, 255, 255), nullptr, Y, 2, 1};
        plotLayers.layers[1] = {&wave, X, Color(255, 200, 0, 255), nullptr, W, 2, 1};
        canvas->plotCurves(&plotLayers, Rect(0, 70, 200, 100), Rect(0, 70, 200, 100), Point(0, 0), 0, 255);
    }
    // A ramp of intensities for the column plot; a falling line and a wave for the layers.
    struct Ramp : gui::ICurve {
        float valueAt(float x) const override { return std::clamp(x / 96.0f, 0.0f, 1.0f); }
        bool isComplex() const override { return false; }
    } ramp;
    struct Slope : gui::ICurve {
        float valueAt(float x) const override { return 18.0f - 0.07f * x; }
        bool isComplex() const override { return false; }
    } slope;
    struct Wave : gui::ICurve {
        float valueAt(float x) const override { return 24.0f + 3.0f * std::sin(x / 12.0f); }
        bool isComplex() const override { return false; }
    } wave;
    gui::Bitmap image;
    gui::Gradient gradient;
};

struct Capture {
    std::atomic<bool> done{false};
    bool redirty = false;
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
};

void capture(AcceleratedWindowsControl* control, void* data) {
    auto* c = static_cast<Capture*>(data);
    if (!c->done) {
        c->pixels.resize(std::size_t(c->w) * std::size_t(c->h));
        gui::readFramePixels(c->w, c->h, c->pixels.data());
        c->done = true;
    }
    if (c->redirty) {
        ScopedLock hold(control);
        control->invalidateFromChild(control->local());
    }
}

// A host window with an interface that must draw with OpenGL.
struct AcceleratedHost : ::testing::Test {
    explicit AcceleratedHost(int32_t mode = 1) {
        gui::graphicsAccelerationMode = mode;
        gui::displayScaleOverride = 1.0f;
        gui::useAcceleratedWindows();
        host = wintest::createHost();
        ui = new gui::WindowsInterface(host, Rect(0, 0, 200, 100), "");
        control = dynamic_cast<AcceleratedWindowsControl*>(ui->root);
    }
    ~AcceleratedHost() override {
        if (ui->root) ui->root->shutDown();
        delete ui;
        DestroyWindow(host);
        gui::displayScaleOverride = 0.0f;
        gui::graphicsAccelerationMode = 1;
        gui::acceleratedControlFactory = nullptr;
    }
    // The first WM_PAINT starts the render thread.
    void paintOnce() {
        InvalidateRect(control->window, nullptr, FALSE);
        UpdateWindow(control->window);
    }
    void message(const std::function<void()>& body) {
        gui::RootControl::MessageScope scope(control);
        body();
    }

    HWND host;
    gui::WindowsInterface* ui;
    AcceleratedWindowsControl* control;
};

using GlWindows = AcceleratedHost;

TEST_F(GlWindows, OpenGLIsChosenAndTheFrameMatchesSoftware) {
    // No silent GDI fallback: the context of this machine must pass the check.
    ASSERT_NE(control, nullptr) << "the interface fell back to GDI drawing";
    EXPECT_NE(control->frameDoneEvent, nullptr);
    EXPECT_TRUE(ui->frameDriven.value);
    auto* sampler = new Sampler(ui);
    message([&] {
        sampler->setBounds(0, 0, 200, 100);
        sampler->parent.set(control);
    });

    Capture shot;
    shot.w = 200;
    shot.h = 100;
    control->beforePresentData = &shot;
    control->beforePresent = capture;
    EXPECT_FALSE(control->renderThreadRunning());
    paintOnce();
    EXPECT_TRUE(control->renderThreadRunning());
    ASSERT_TRUE(wintest::pumpUntil([&] { return shot.done.load(); }, 5000));
    message([&] { control->shutDown(); });
    EXPECT_FALSE(control->renderThreadRunning());

    gui::Bitmap expected(&ui->deviceBacking);
    expected.setPixelSize(200, 100);
    expected.clear();
    expected.canvas->clip.assign(Rect(0, 0, 200, 100));
    control->drawTree(expected.canvas);
    EXPECT_EQ(control->renderer->readPixel(Point(5, 5)), Color(0, 0, 0, 0));

    // Largest per-channel difference inside a region.
    auto worst = [&](int l, int t, int r, int b) {
        int d = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) {
                const uint32_t a = shot.pixels[std::size_t(y * 200 + x)], e = expected.pixels()[y * 200 + x];
                for (int k = 0; k < 4; ++k)
                    d = std::max(d, std::abs(int(gui::pixel::byteAt(a, k)) - int(gui::pixel::byteAt(e, k))));
            }
        return d;
    };
    std::printf(
        "largest channel differences: fills %d, bitmap %d, gradient %d, column curve %d, "
        "lines %d and %d, layered curves %d\n",
        worst(0, 0, 66, 50), worst(66, 0, 96, 20), worst(100, 4, 196, 30), worst(100, 34, 196, 48),
        worst(0, 50, 200, 60), worst(0, 60, 200, 70), worst(0, 70, 200, 100));
    EXPECT_EQ(worst(0, 0, 66, 50), 0) << "opaque and translucent fills";
    EXPECT_EQ(worst(66, 0, 96, 20), 0) << "nearest-filtered bitmap";
    // Smooth shading against the dithered software ramp: 2.7 levels per
    // pixel of this 96-pixel ramp, half a pixel of sampling offset and one of dither.
    EXPECT_LE(worst(100, 4, 196, 30), 3) << "gradient";
    // The column plot's vertical ramp: vertices at the frame's edges against
    // the software ramp's pixel starts is half a pixel of a 14-row ramp between
    // colours 250 apart (9), plus the intensity byte's truncation and rounding (2).
    EXPECT_LE(worst(100, 34, 196, 48), 11) << "column curve";
    // Lines: the feathered grid against the software box filter with its
    // contrast curve; the solid core of the wide line agrees exactly.
    EXPECT_EQ(worst(30, 55, 170, 56), 0) << "line core";
    EXPECT_LE(worst(0, 50, 200, 70), 4) << "line edges";
    // Layered curves: the rows within 3 of a curve (its stroke and feather),
    // the region between the two strokes and the regions above and below.
    int strokes = 0, between = 0, outside = 0;
    for (int x = 0; x < 200; ++x) {
        const float upper = 70 + sampler->slope.valueAt(float(x)), lower = 70 + sampler->wave.valueAt(float(x));
        for (int y = 70; y < 100; ++y) {
            const uint32_t a = shot.pixels[std::size_t(y * 200 + x)], e = expected.pixels()[y * 200 + x];
            int d = 0;
            for (int k = 0; k < 4; ++k)
                d = std::max(d, std::abs(int(gui::pixel::byteAt(a, k)) - int(gui::pixel::byteAt(e, k))));
            const float row = float(y);
            int& worstHere = std::fabs(row - upper) < 3 || std::fabs(row - lower) < 3 ? strokes
                             : row > upper && row < lower                             ? between
                                                                                      : outside;
            worstHere = std::max(worstHere, d);
        }
    }
    std::printf("layered curves: strokes %d, between %d, above and below %d\n", strokes, between, outside);
    // Stroke edges: a linear ramp across feather + 1 pixels against the
    // software's box-filtered ramp after its contrast curve differs by up to
    // 0.162 in coverage for the edge ramps of these slopes (0.5 to 0.77
    // pixels): 41 of a 255-level step, plus a byte truncation on each side.
    EXPECT_LE(strokes, 43) << "layered curve strokes";
    // Between the strokes the software ramp runs from the upper stroke's last
    // row to the lower one's first (3 rows at the narrowest), the vertices
    // sit on the strokes' outer edges (2 pixels there): at the middle row
    // 1/2 against 1/3 of the 120-level blue step is 20, plus one truncation.
    EXPECT_LE(between, 21) << "region between the layers";
    // Above and below: half a pixel of a 30-row ramp 80 levels deep (1.3),
    // plus a byte truncation on each side.
    EXPECT_LE(outside, 3) << "regions above and below the layers";
}

TEST_F(GlWindows, RenderThreadProtocol) {
    ASSERT_NE(control, nullptr) << "the interface fell back to GDI drawing";
    paintOnce();
    ASSERT_TRUE(control->renderThreadRunning());
    EXPECT_EQ(GetThreadPriority(control->renderThreadHandle), THREAD_PRIORITY_ABOVE_NORMAL);
    ASSERT_TRUE(wintest::pumpUntil([&] { return control->framesDrawn.load() >= 1; }, 5000));

    // Nothing dirty: attempts go on, nothing is drawn or presented. A late
    // expose from the X server can still dirty the window on a loaded
    // machine, so the claim is that some 300 ms window without any dirtying
    // shows attempts and no frame; a window a late expose fell into is
    // measured again.
    bool quietWindowSeen = false;
    int32_t attemptsInQuietWindow = 0;
    for (int i = 0; i < 20 && !quietWindowSeen; ++i) {
        const int32_t drawn = control->framesDrawn, presented = control->presents, attempts = control->frameAttempts;
        wintest::pumpFor(300);
        quietWindowSeen = control->framesDrawn.load() == drawn && control->presents.load() == presented;
        attemptsInQuietWindow = control->frameAttempts.load() - attempts;
    }
    EXPECT_TRUE(quietWindowSeen) << "a frame was drawn in every window without changes";
    EXPECT_GT(attemptsInQuietWindow, 0);

    // Each resize returns after the next frame attempt, which the render
    // thread can only make with the root lock, so the window thread let it go.
    for (int i = 0; i < 100; ++i) {
        const int32_t before = control->frameAttempts;
        message([&] { control->size.set(Point(150.0f + float(i % 7), 80.0f + float(i % 5))); });
        EXPECT_GT(control->frameAttempts.load(), before) << "resize " << i;
    }

    // Full screen keeps the context and the textures and restarts the thread.
    auto* sampler = new Sampler(ui);
    message([&] {
        sampler->setBounds(0, 0, 100, 50);
        sampler->parent.set(control);
        control->invalidateFromChild(control->local());
    });
    ASSERT_TRUE(wintest::pumpUntil([&] { return !control->renderer->textureLists->liveNames.empty(); }, 5000));
    const std::vector<uint32_t> names = control->renderer->textureLists->liveNames;
    HGLRC context = control->glContext;
    message([&] { control->enterFullScreen(); });
    EXPECT_FALSE(control->renderThreadRunning());
    EXPECT_EQ(control->glContext, context);
    EXPECT_EQ(control->renderer->textureLists->liveNames, names);
    EXPECT_TRUE(control->renderer->textureLists->deadNames.empty());
    UpdateWindow(control->window);
    ASSERT_TRUE(wintest::pumpUntil([&] { return control->renderThreadRunning(); }, 2000));
    const int32_t drawnBefore = control->framesDrawn;
    message([&] { control->invalidateFromChild(control->local()); });
    EXPECT_TRUE(wintest::pumpUntil([&] { return control->framesDrawn.load() > drawnBefore; }, 5000));
    message([&] { control->leaveFullScreen(); });
    EXPECT_TRUE(control->renderThreadRunning());
    EXPECT_EQ(control->renderer->textureLists->liveNames, names);

    // shutDown from inside a message joins without deadlock and frees the lock.
    message([&] { control->shutDown(); });
    EXPECT_FALSE(control->renderThreadRunning());
    EXPECT_EQ(control->lockNesting(), 0);
    EXPECT_TRUE(control->renderer->textureLists->liveNames.empty());
}

TEST_F(GlWindows, ResizeGoesOnWhenTheContextCannotBeMadeCurrent) {
    ASSERT_NE(control, nullptr) << "the interface fell back to GDI drawing";
    // A context that can no longer be made current (a lost device): no frame
    // is ever drawn, yet every attempt lets a waiting resize go on.
    HGLRC real = control->glContext;
    control->glContext = reinterpret_cast<HGLRC>(uintptr_t(0x7777));
    paintOnce();
    ASSERT_TRUE(control->renderThreadRunning());
    for (int i = 0; i < 5; ++i) {
        const int32_t before = control->frameAttempts;
        const DWORD t0 = GetTickCount();
        message([&] { control->size.set(Point(120.0f + float(i), 90.0f)); });
        // Well inside the resize's safety bound of one second.
        EXPECT_LT(GetTickCount() - t0, 500u) << "resize " << i;
        EXPECT_GT(control->frameAttempts.load(), before);
    }
    EXPECT_EQ(control->framesDrawn.load(), 0);
    message([&] { control->shutDown(); });
    control->glContext = real;
}

TEST_F(GlWindows, HiddenEditorDrawsNothingButResizesReturn) {
    ASSERT_NE(control, nullptr) << "the interface fell back to GDI drawing";
    paintOnce();
    ASSERT_TRUE(wintest::pumpUntil([&] { return control->framesDrawn.load() >= 1; }, 5000));
    ShowWindow(host, SW_HIDE);
    const int32_t drawn = control->framesDrawn, presented = control->presents;
    for (int i = 0; i < 3; ++i) {
        const int32_t before = control->frameAttempts;
        const DWORD t0 = GetTickCount();
        message([&] { control->size.set(Point(100.0f + float(i), 60.0f)); });
        EXPECT_LT(GetTickCount() - t0, 500u);
        EXPECT_GT(control->frameAttempts.load(), before);
    }
    wintest::pumpFor(100);
    EXPECT_EQ(control->framesDrawn.load(), drawn);
    EXPECT_EQ(control->presents.load(), presented);
    // Shown again, the pending dirt is drawn.
    ShowWindow(host, SW_SHOW);
    message([&] { control->invalidateFromChild(control->local()); });
    EXPECT_TRUE(wintest::pumpUntil([&] { return control->framesDrawn.load() > drawn; }, 5000));
}

struct ThirtyFrames : AcceleratedHost {
    ThirtyFrames() : AcceleratedHost(2) {}
};

uint64_t threadMilliseconds(HANDLE thread) {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
    auto ms = [](FILETIME f) { return ((uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 10000; };
    return ms(kernel) + ms(user);
}

TEST_F(ThirtyFrames, PacingAndIdleLoad) {
    ASSERT_NE(control, nullptr) << "the interface fell back to GDI drawing";
    Capture keepDirty;
    keepDirty.done = true;
    keepDirty.redirty = true;
    control->beforePresentData = &keepDirty;
    control->beforePresent = capture;
    paintOnce();
    ASSERT_TRUE(wintest::pumpUntil([&] { return control->presents.load() >= 2; }, 5000));
    const int32_t start = control->presents;
    const DWORD t0 = GetTickCount();
    wintest::pumpFor(2000);
    const double seconds = double(GetTickCount() - t0) / 1000.0;
    const double rate = double(control->presents - start) / seconds;
    std::printf("presents per second with the 30 fps setting: %.1f\n", rate);
    EXPECT_GT(rate, 15.0);
    EXPECT_LT(rate, 40.0);

    // Idle: nothing dirty, the thread only paces itself.
    control->beforePresent = nullptr;
    wintest::pumpFor(200);
    const uint64_t cpu0 = threadMilliseconds(control->renderThreadHandle);
    const DWORD w0 = GetTickCount();
    Sleep(4000);
    const uint64_t cpu = threadMilliseconds(control->renderThreadHandle) - cpu0;
    const double share = double(cpu) / double(GetTickCount() - w0);
    std::printf("idle render thread: %llu ms of CPU in %lu ms\n", (unsigned long long)cpu,
                (unsigned long)(GetTickCount() - w0));
    EXPECT_LT(share, 0.02);
}

struct NoAcceleration : AcceleratedHost {
    NoAcceleration() : AcceleratedHost(0) {}
};

int acceleratedAttempts = 0;

gui::WindowsControl* countingFactory(gui::WindowsInterface* ui, HWND parent, const Rect& rect) {
    ++acceleratedAttempts;
    return gui::createAcceleratedControl(ui, parent, rect);
}

TEST_F(NoAcceleration, SettingZeroMakesTheGdiControlWithoutTryingOpenGL) {
    EXPECT_EQ(control, nullptr);
    EXPECT_FALSE(ui->frameDriven.value);
    // The accelerated control is the only code that touches OpenGL: with the
    // setting at 0 it is never even built.
    acceleratedAttempts = 0;
    gui::acceleratedControlFactory = countingFactory;
    auto* second = new gui::WindowsInterface(host, Rect(0, 0, 50, 50), "");
    EXPECT_EQ(acceleratedAttempts, 0);
    EXPECT_EQ(dynamic_cast<AcceleratedWindowsControl*>(second->root), nullptr);
    delete second;
    gui::graphicsAccelerationMode = 1;
    second = new gui::WindowsInterface(host, Rect(0, 0, 50, 50), "");
    EXPECT_EQ(acceleratedAttempts, 1);
    EXPECT_TRUE(second->frameDriven.value);
    second->root->shutDown();
    delete second;
}

} // namespace
