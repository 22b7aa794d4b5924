// The root window control that draws with OpenGL on a render thread of its
// own, so that a busy host UI thread never stalls the drawing.
//
// Threads: the window thread handles every message inside the root's message
// scope (root lock held); the render thread takes the same lock for each
// frame. Whoever waits for the other thread (resize, full-screen switch,
// shutDown) does so with the lock suspended. renderState is written by the
// window thread before WAKE is set and read by the render thread after its
// waits. Texture names are created and deleted on the render thread only.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "gui/canvas.h"
#include "gui/gl_renderer.h"
#include "gui/windows/windows_control.h"

namespace gui {

class WindowsInterface;

// Called on a render thread right after it took its window's DPI-awareness
// context, with that context; the plug-in entry uses it to give threads that
// attach shortly after the same context.
using RenderThreadDpiHook = void (*)(HANDLE dpiContext);
extern RenderThreadDpiHook renderThreadDpiHook;

class AcceleratedWindowsControl : public WindowsControl {
public:
    enum RenderState : int32_t { Run = 0, StopToRestart = 1, StopForGood = 2 };

    AcceleratedWindowsControl(UserInterface* ui, HWND parent, const Rect& rect);
    // The render thread must have been stopped by shutDown before.
    ~AcceleratedWindowsControl() override;

    void resized() override;
    void shutDown() override;
    void enterFullScreen() override;
    void leaveFullScreen() override;
    LRESULT windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    // Also wakes an idle render thread.
    void invalidateFromChild(const Rect& r) override;

    // Pixel format, context, swap control, capability check, events.
    void createContext();
    void stopRenderThread(int32_t state);
    // One frame attempt: lane A, frame timers, and when the tree is dirty
    // and the window visible the whole tree drawn with the context made
    // current (`current` tells the caller to release it). True when drawn.
    bool renderFrame(HDC dc, bool& current);
    bool renderThreadRunning() const { return renderThreadHandle != nullptr; }

    OpenGLRenderer* renderer;
    Canvas canvas;
    HANDLE wakeEvent = nullptr;
    // Auto-reset: the tree became dirty. An idle render thread sleeps on it
    // instead of polling every refresh.
    HANDLE dirtyEvent = nullptr;
    std::atomic<int32_t> renderState{Run};
    HGLRC glContext = nullptr;
    // Made last, only when the whole set-up worked: the interface accepts
    // the control by it.
    HANDLE frameDoneEvent = nullptr;
    int32_t resizeDepth = 0;
    // A resize waits for the next frame attempt.
    std::atomic<bool> frameDoneWanted{false};
    HANDLE renderThreadHandle = nullptr;

    // Figures of the running render thread, for diagnostics and tests.
    std::atomic<int32_t> frameAttempts{0};
    std::atomic<int32_t> framesDrawn{0};
    std::atomic<int32_t> presents{0};
    // Called on the render thread after a frame was drawn, before it is
    // presented, with the context current.
    void (*beforePresent)(AcceleratedWindowsControl* control, void* data) = nullptr;
    void* beforePresentData = nullptr;

private:
    static unsigned __stdcall threadStart(void* argument);
    void renderThread();
    void startRenderThread();

    // A target whose canvas is ours, so that the root's dirty-region drawing
    // draws into the OpenGL frame.
    // Render thread only: frame timers were registered at the last attempt.
    bool frameTimersRunning = false;
    Bitmap* frameTarget = nullptr;
    Canvas* frameTargetCanvas = nullptr;
};

// The accelerated root for an interface, or null when OpenGL cannot serve
// (the control is then deleted again).
WindowsControl* createAcceleratedControl(WindowsInterface* ui, HWND parent, const Rect& rect);
// Makes new Windows interfaces try OpenGL first.
void useAcceleratedWindows();

} // namespace gui
