#include "gui/windows/gl_windows_control.h"

#include <dwmapi.h>
#include <process.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gui/bitmap.h"
#include "gui/dpi.h"
#include "gui/gl_pacing.h"
#include "gui/gl_textures.h"
#include "gui/user_interface.h"
#include "gui/windows/gl_windows.h"
#include "gui/windows/windows_bitmap.h"
#include "gui/windows/windows_dpi.h"
#include "gui/windows/windows_interface.h"

namespace gui {

RenderThreadDpiHook renderThreadDpiHook = nullptr;

namespace {

static_assert(sizeof(DWM_TIMING_INFO) == 292);

// A resize waits for the render thread's next frame attempt. Every attempt
// signals, but a thread that can no longer reach its context must not hang
// the host's UI thread either.
constexpr DWORD kResizeWaitLimit = 1000;

int64_t counter() {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

bool compositionTiming(DWM_TIMING_INFO& info) {
    std::memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    return SUCCEEDED(DwmGetCompositionTimingInfo(nullptr, &info)) && info.rateRefresh.uiNumerator != 0;
}

// WAIT_OBJECT_0 when WAKE was set within `ms`.
bool woken(HANDLE wake, DWORD ms) { return WaitForSingleObject(wake, ms) == WAIT_OBJECT_0; }

} // namespace

AcceleratedWindowsControl::AcceleratedWindowsControl(UserInterface* ui, HWND parent, const Rect& rect)
    : WindowsControl(ui, parent, rect),
      renderer(new OpenGLRenderer(&ui->deviceBacking, openGlApi())),
      canvas(renderer) {
    frameTarget = new Bitmap(&ui->deviceBacking);
    frameTargetCanvas = frameTarget->canvas;
    frameTarget->canvas = &canvas;
    createContext();
}

AcceleratedWindowsControl::~AcceleratedWindowsControl() {
    if (renderThreadHandle) {
        const int32_t depth = suspendLock();
        stopRenderThread(StopForGood);
        resumeLock(depth);
    }
    if (frameDoneEvent) CloseHandle(frameDoneEvent);
    if (wakeEvent) CloseHandle(wakeEvent);
    if (dirtyEvent) CloseHandle(dirtyEvent);
    if (glContext) wglDeleteContext(glContext);
    delete renderer;
    frameTarget->canvas = frameTargetCanvas;
    delete frameTarget;
}

void AcceleratedWindowsControl::createContext() {
    HDC dc = GetDC(window);
    if (!dc) return;
    if (!setWindowPixelFormat(dc) || glContext) {
        // A popup after a full-screen switch shares the existing context.
        ReleaseDC(window, dc);
        return;
    }
    glContext = wglCreateContext(dc);
    if (!glContext || !wglMakeCurrent(dc, glContext)) {
        ReleaseDC(window, dc);
        return;
    }
    using ExtensionsString = const char*(WINAPI*)();
    using SwapInterval = BOOL(WINAPI*)(int);
    auto extensions =
        reinterpret_cast<ExtensionsString>(reinterpret_cast<void*>(wglGetProcAddress("wglGetExtensionsStringEXT")));
    const char* text = extensions ? extensions() : nullptr;
    if (text && std::strstr(text, "WGL_EXT_swap_control")) {
        auto swapInterval =
            reinterpret_cast<SwapInterval>(reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT")));
        if (swapInterval) {
            // The render thread paces itself; the swap must not wait.
            swapInterval(0);
            if (checkCapabilities(*renderer, graphicsAccelerationMode)) {
                wakeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
                dirtyEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
                if (wakeEvent && dirtyEvent) frameDoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            }
        }
    }
    wglMakeCurrent(nullptr, nullptr);
    ReleaseDC(window, dc);
}

LRESULT AcceleratedWindowsControl::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MessageScope scope(this);
    if (message != WM_PAINT) return WindowsControl::windowProc(hwnd, message, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!renderThreadHandle) {
        // Until the render thread runs, the window shows the GDI image.
        if (UIMessageQueue* queue = userInterface->messageQueue) {
            queue->addReference();
            UIMessageQueue::drain(queue, 0, 0);
            UIMessageQueue::release(queue);
        }
        userInterface->fireFrameTimers();
        drawDirtyRegion(backBuffer);
        if (dc) backBuffer->blitTo(dc, Point(0, 0));
    }
    EndPaint(hwnd, &ps);
    // The next OpenGL frame draws everything.
    invalidateFromChild(local());
    if (!renderThreadHandle) startRenderThread();
    return 0;
}

void AcceleratedWindowsControl::invalidateFromChild(const Rect& r) {
    RootControl::invalidateFromChild(r);
    if (dirtyEvent && renderThreadHandle && !r.isEmpty()) SetEvent(dirtyEvent);
}

void AcceleratedWindowsControl::startRenderThread() {
    if (!frameDoneEvent) return;
    renderState = Run;
    // Started suspended so that it runs at its priority from the first instruction.
    const uintptr_t h = _beginthreadex(nullptr, 0, threadStart, this, CREATE_SUSPENDED, nullptr);
    if (!h) return;
    renderThreadHandle = reinterpret_cast<HANDLE>(h);
    SetThreadPriority(renderThreadHandle, THREAD_PRIORITY_ABOVE_NORMAL);
    ResumeThread(renderThreadHandle);
}

void AcceleratedWindowsControl::resized() {
    if (resizeDepth++ == 0 && wakeEvent) SetEvent(wakeEvent);
    WindowsControl::resized();
    if (--resizeDepth == 0) {
        if (renderThreadHandle && frameDoneEvent) {
            ResetEvent(frameDoneEvent);
            frameDoneWanted = true;
            const int32_t depth = suspendLock();
            WaitForSingleObject(frameDoneEvent, kResizeWaitLimit);
            frameDoneWanted = false;
            resumeLock(depth);
        }
        if (wakeEvent) ResetEvent(wakeEvent);
    }
}

void AcceleratedWindowsControl::stopRenderThread(int32_t state) {
    if (!renderThreadHandle) return;
    renderState = state;
    SetEvent(wakeEvent);
    WaitForSingleObject(renderThreadHandle, INFINITE);
    CloseHandle(renderThreadHandle);
    ResetEvent(wakeEvent);
    renderThreadHandle = nullptr;
    renderState = Run;
}

void AcceleratedWindowsControl::shutDown() {
    RootControl::shutDown();
    stopRenderThread(StopForGood);
}

void AcceleratedWindowsControl::enterFullScreen() {
    const int32_t depth = suspendLock();
    stopRenderThread(StopToRestart);
    WindowsControl::enterFullScreen();
    createContext();
    resumeLock(depth);
}

void AcceleratedWindowsControl::leaveFullScreen() {
    const int32_t depth = suspendLock();
    stopRenderThread(StopToRestart);
    // Its WM_PAINT starts the thread on the embedded window again.
    WindowsControl::leaveFullScreen();
    resumeLock(depth);
}

unsigned __stdcall AcceleratedWindowsControl::threadStart(void* argument) {
    static_cast<AcceleratedWindowsControl*>(argument)->renderThread();
    return 0;
}

bool AcceleratedWindowsControl::renderFrame(HDC dc, bool& current) {
    ScopedLock hold(this);
    ++frameAttempts;
    if (UIMessageQueue* queue = userInterface->messageQueue) {
        queue->addReference();
        UIMessageQueue::drain(queue, 0, 0);
        UIMessageQueue::release(queue);
    }
    userInterface->fireFrameTimers();
    frameTimersRunning = !userInterface->frameTimers.empty();
    bool drew = false;
    if (!collectedDirtyRect().isEmpty() && IsWindowVisible(window) && !isSwitchingFullScreen()) {
        const float s = scale();
        PixelRect frame{DeviceBacking::toDevice(local().left, s), DeviceBacking::toDevice(local().top, s),
                        DeviceBacking::toDevice(local().right, s), DeviceBacking::toDevice(local().bottom, s)};
        if (fullScreen.value) {
            frame.top += 1;
            frame.bottom += 1;
        }
        // The context is made current only for a frame that draws, which
        // keeps an idle editor's iterations cheap.
        if (!current) current = wglMakeCurrent(dc, glContext);
        if (current) {
            renderer->beginFrame(frame);
            // The back buffer keeps nothing of the previous frame: the whole
            // tree is drawn, clipped to the root.
            RootControl::invalidateFromChild(local());
            drawDirtyRegion(frameTarget);
            drew = true;
            ++framesDrawn;
        }
    }
    // Set after every attempt, drawn or not, so that a waiting resize always
    // goes on; an idle attempt nobody waits for spares the system call.
    if (drew || frameDoneWanted.load()) SetEvent(frameDoneEvent);
    return drew;
}

void AcceleratedWindowsControl::renderThread() {
    const DpiFunctions& dpi = dpiFunctions;
    if (dpi.areDpiAwarenessContextsEqual && dpi.getThreadDpiAwarenessContext && dpi.getWindowDpiAwarenessContext &&
        dpi.setThreadDpiAwarenessContext) {
        HANDLE context = dpi.getWindowDpiAwarenessContext(window);
        if (!dpi.areDpiAwarenessContextsEqual(dpi.getThreadDpiAwarenessContext(), context)) {
            dpi.setThreadDpiAwarenessContext(context);
            if (renderThreadDpiHook) renderThreadDpiHook(context);
        }
    }

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const double C = 1000.0 / double(frequency.QuadPart);
    const float f = targetFramePeriod(graphicsAccelerationMode);
    DWM_TIMING_INFO info;
    float g = f;
    int32_t n = 0;
    if (compositionTiming(info)) {
        g = 1000.0f * float(info.rateRefresh.uiDenominator) / float(info.rateRefresh.uiNumerator);
        // A frame on every (n + 1)-th refresh.
        n = refreshSkipCount(f, g);
    }
    const double m = presentMargin(g);
    const int32_t w0 = minimumWait(g);

    HDC dc = GetDC(window);
    if (wglMakeCurrent(dc, glContext)) {
        renderer->multitexture.load(renderer->api);
        wglMakeCurrent(nullptr, nullptr);
    }

    uint64_t lastVblank = 0;
    int64_t deadline = 0;
    int32_t k = 0;
    bool drewLast = false;
    while (renderState.load() == Run) {
        double u = 0, t = 0, late = 0;
        bool current = false;
        const int64_t t0 = counter();
        bool drew = false;
        // While nothing is drawn every refresh gets an attempt, so that a
        // change shows at the next one; drawing resumes the skip cadence.
        if (k == n || !drewLast) {
            drew = renderFrame(dc, current);
            drewLast = drew;
            k = 0;
        } else {
            Sleep(1);
            k += 1;
        }
        u = double(counter() - t0) * C;
        // Only a frame to present is aligned to the refresh grid; an idle
        // iteration paces itself with the single wait below, which keeps an
        // open, idle editor's thread nearly asleep.
        if (drew && compositionTiming(info)) {
            // Wait for a refresh newer than the last one seen.
            for (int i = 0; i < 50 && info.qpcVBlank == lastVblank; ++i) {
                if (counter() > deadline) break;
                if (woken(wakeEvent, 1)) {
                    drew = false;
                    break;
                }
                if (!compositionTiming(info)) break;
            }
            lastVblank = info.qpcVBlank;
            int64_t P = int64_t(info.qpcRefreshPeriod);
            if (P <= 0 || std::fabs(double(P) * C - double(g)) > 0.1) P = int64_t(double(g) / C);
            if (P <= 0) P = 1;
            // Present m after the refresh grid point at or before now.
            int64_t h = int64_t(lastVblank);
            for (int pass = 0; pass < 50; ++pass) {
                const int64_t now = counter();
                if (now < h) h -= ((h - now + P - 1) / P) * P;
                late = double(now - h) * C - m;
                if (late > 0) {
                    if (pass != 0 || late <= 0.5) late = 0;
                    break;
                }
                late = 0;
                if (woken(wakeEvent, 1)) {
                    drew = false;
                    break;
                }
            }
            deadline = h + 5 * P / 4;
        }
        const int64_t t2 = counter();
        if (drew) {
            if (beforePresent) beforePresent(this, beforePresentData);
            SwapBuffers(dc);
            ++presents;
        }
        if (current) wglMakeCurrent(nullptr, nullptr);
        t = double(counter() - t2) * C;
        const int32_t wait = std::clamp(int32_t(double(g) - u - t - late), w0, 100);
        if (!drewLast && !frameTimersRunning) {
            // Idle: nothing to draw and nothing animating. Sleep until the
            // tree becomes dirty, a resize or stop, or the longest wait.
            HANDLE events[2] = {wakeEvent, dirtyEvent};
            WaitForMultipleObjects(2, events, FALSE, 100);
        } else {
            woken(wakeEvent, DWORD(wait));
        }
    }
    SetEvent(frameDoneEvent);

    if (renderState.load() == StopForGood && dc && wglMakeCurrent(dc, glContext)) {
        deleteTextureNames(renderer->api, renderer->textureLists, true);
        wglMakeCurrent(nullptr, nullptr);
    }
    if (dc) ReleaseDC(window, dc);
}

WindowsControl* createAcceleratedControl(WindowsInterface* ui, HWND parent, const Rect& rect) {
    auto* control = new AcceleratedWindowsControl(ui, parent, rect);
    if (control->frameDoneEvent) return control;
    delete control;
    return nullptr;
}

void useAcceleratedWindows() { acceleratedControlFactory = createAcceleratedControl; }

} // namespace gui
