// The editor in real windows (Wine and Xvfb): the test host's window is the
// host's, the gui table is driven as a host drives it, and input arrives as
// synthetic window messages.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "adapters/clap/clap_gui.h"
#include "adapters/clap/windows/clap_windows_editor.h"
#include "base/files.h"
#include "clap/clap_test_support.h"
#include "gui/widgets/value_control.h"
#include "gui/windows/gl_windows_control.h"
#include "gui/windows/windows_control.h"
#include "interface/tarn_interface.h"
#include "resources/image_resources.h"

namespace {

// Drives the CLAP gui table against real host windows and checks what the editor leaves in the
// window tree, in the host's event lists and in the process. The fixture owns the entry, one
// instance and two host windows; the free helpers look at the process from outside: its threads,
// its child windows, its window class and its CPU time. A test creates the editor, optionally
// scales it, gives it a parent and shows it, and pumps messages between steps so that the windows
// can react. The cycle and idle tests run once with GDI and once with OpenGL.
int32_t editorThreadCount() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    // Thread32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof(entry);
    int32_t n = 0;
    // The snapshot holds the threads of the whole system, so the entries are filtered by owning
    // process.
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self) ++n;
    CloseHandle(snapshot);
    return n;
}

struct EditorChildSearch {
    std::vector<HWND> found;
};

BOOL CALLBACK editorCollectUIWindows(HWND window, LPARAM data) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    // EnumChildWindows hands the search through as LPARAM. Other classes are passed over, and
    // returning TRUE keeps the enumeration going to the end.
    if (std::wstring(name) == L"MK_UIWindow") reinterpret_cast<EditorChildSearch*>(data)->found.push_back(window);
    return TRUE;
}

std::vector<HWND> editorUIChildren(HWND parent) {
    EditorChildSearch search;
    EnumChildWindows(parent, editorCollectUIWindows, LPARAM(&search));
    return search.found;
}

bool editorClassRegistered() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // The lookup succeeds only while the class is registered for this program's module, which
    // makes it a test for the class being unregistered.
    return GetClassInfoExW(GetModuleHandleW(nullptr), L"MK_UIWindow", &wc) != 0;
}

double editorProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
        // FILETIME counts units of 100 ns in two 32-bit halves, so 15,000,000 units become 1.5 s.
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
}

// The control bound to a parameter, searched through the visible tree.
gui::ValueControl* editorControlFor(gui::Control* c, int32_t parameter) {
    // A hidden control ends the search of its whole subtree, so a control on a hidden page is not
    // found even if it is bound to the parameter.
    if (!c || !c->visible.get()) return nullptr;
    if (auto* v = dynamic_cast<gui::ValueControl*>(c); v && v->parameterIndex.get() == parameter) return v;
    for (gui::Control* child : c->childList())
        if (gui::ValueControl* found = editorControlFor(child, parameter)) return found;
    return nullptr;
}

// One instance with the test host's gui, context-menu and params
// extensions, and a host window to put the editor in.
struct EditorWindowFixture {
    explicit EditorWindowFixture(int32_t graphicsMode) {
        // The graphics mode is shared by the process, so it is set before a test opens an editor,
        // and the destructor sets it to 1 for whatever runs next.
        GenericPlugin::processWide().graphicsMode = graphicsMode;
        gui = static_cast<const clap_plugin_gui_t*>(p()->get_extension(p(), CLAP_EXT_GUI));
        std::string error;
        host = HWND(claphost::createHostWindow(800, 500, error));
        secondHost = HWND(claphost::createHostWindow(400, 300, error));
        // This unscaled size is what the editor opens with; the tests multiply it by their scale.
        instance.adapter().plugin->storeInterfaceSize(950, 570);
    }
    ~EditorWindowFixture() {
        // The editor goes first, while its parent windows and the instance still exist. This also
        // runs when the test has already destroyed the editor.
        if (gui) gui->destroy(p());
        claphost::destroyHostWindow(host);
        claphost::destroyHostWindow(secondHost);
        GenericPlugin::processWide().graphicsMode = 1;
    }
    const clap_plugin_t* p() const { return instance.p(); }
    bool parentInto(HWND window) {
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_WIN32;
        w.win32 = window;
        return gui->set_parent(p(), &w);
    }
    // Null while the instance has no editor. The callers below dereference the result unchecked,
    // so they need an editor whose window is open.
    ClapWindowsEditorWindow* window() const {
        ClapPluginEditor* e = instance.adapter().editor.get();
        return e ? static_cast<ClapWindowsEditorWindow*>(e->openWindowObject()) : nullptr;
    }
    HWND rootWindow() const { return window()->window->root->window; }
    // The client point of a control's centre, in the window's pixels.
    POINT centreOf(gui::Control* c) const {
        // Control offsets and sizes are unscaled, and the backing scale turns them into pixels: at
        // scale 2 a control at x 100 with width 40 has its centre at (100 + 20) * 2 = 240.
        const gui::Point o = c->rootOffset();
        const float s = window()->backingScale();
        return POINT{LONG((o.x + c->width.get() * 0.5f) * s), LONG((o.y + c->height.get() * 0.5f) * s)};
    }

    // The entry is declared before the instance, so it is initialised first and deinitialised only
    // after the instance is gone.
    claptest::EntryScope entry;
    claptest::Instance instance;
    const clap_plugin_gui_t* gui = nullptr;
    HWND host = nullptr;
    HWND secondHost = nullptr;
};

// Drawn with GDI (0) and with OpenGL (1).
class ClapEditorWindowCycles : public testing::TestWithParam<int32_t> {};

TEST_P(ClapEditorWindowCycles, FiveOpenCloseCyclesLeaveNothingBehind) {
    EditorWindowFixture f(GetParam());
    ASSERT_NE(f.gui, nullptr);
    ASSERT_NE(f.host, nullptr);
    // Counted after the first cycle: the first editor may start threads that
    // serve the process from then on; an editor's own threads end with it.
    int32_t threadsBefore = -1;
    for (int cycle = 0; cycle < 5; ++cycle) {
        if (cycle == 1) {
            claphost::pumpMessages(100);
            threadsBefore = editorThreadCount();
        }
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_TRUE(f.gui->create(f.p(), CLAP_WINDOW_API_WIN32, false));
        EXPECT_TRUE(f.gui->set_scale(f.p(), 2.0));
        ASSERT_TRUE(f.parentInto(f.host));
        const std::vector<HWND> children = editorUIChildren(f.host);
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(children[0], f.rootWindow());
        EXPECT_EQ(f.window()->window->frameDriven.get(), GetParam() == 1) << "OpenGL must really draw";
        RECT r{};
        GetClientRect(children[0], &r);
        // The stored 950 by 570 at scale 2 gives 1900 by 1140 pixels, and get_size below answers
        // in the same scaled pixels.
        EXPECT_EQ(r.right - r.left, 1900);
        EXPECT_EQ(r.bottom - r.top, 1140);
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(f.gui->get_size(f.p(), &w, &h));
        EXPECT_EQ(w, 1900u);
        EXPECT_EQ(h, 1140u);

        // A second parent moves the same window.
        ASSERT_TRUE(f.parentInto(f.secondHost));
        EXPECT_EQ(GetParent(children[0]), f.secondHost);
        EXPECT_TRUE(editorUIChildren(f.host).empty());
        ASSERT_TRUE(f.parentInto(f.host));
        EXPECT_EQ(GetParent(children[0]), f.host);

        EXPECT_TRUE(f.gui->show(f.p()));
        EXPECT_TRUE(IsWindowVisible(children[0]));
        // The size is given in pixels, so the client area becomes exactly 1600 by 900 with no
        // further scaling.
        EXPECT_TRUE(f.gui->set_size(f.p(), 1600, 900));
        claphost::pumpMessages(30);
        GetClientRect(children[0], &r);
        EXPECT_EQ(r.right - r.left, 1600);
        EXPECT_EQ(r.bottom - r.top, 900);
        EXPECT_TRUE(f.gui->hide(f.p()));
        EXPECT_FALSE(IsWindowVisible(children[0]));

        // Emptied just before closing, so that the state found afterwards can only come from this
        // close.
        f.instance.adapter().plugin->interfaceState.clear();
        f.gui->destroy(f.p());
        EXPECT_TRUE(editorUIChildren(f.host).empty());
        // Destroying the only editor must bring the window count to zero and unregister the class
        // as well.
        EXPECT_EQ(gui::uiWindowCount, 0);
        EXPECT_FALSE(editorClassRegistered());
        // Closing stored the band selection: current band and 24 flags.
        EXPECT_EQ(f.instance.adapter().plugin->interfaceState.size(), 28u);
        // The next cycle expects 1900 by 1140 again, so the stored size is set back after the
        // resize to 1600 by 900.
        f.instance.adapter().plugin->storeInterfaceSize(950, 570);
    }
    // The render threads are gone (a thread may take a moment to leave).
    int32_t threadsAfter = editorThreadCount();
    // Waits at most 100 times 20 ms, about 2 s, and stops as soon as the count is back at the
    // baseline.
    for (int i = 0; i < 100 && threadsAfter > threadsBefore; ++i) {
        Sleep(20);
        threadsAfter = editorThreadCount();
    }
    EXPECT_LE(threadsAfter, threadsBefore);
}

// Both values also apply to the idle test of this suite further down.
INSTANTIATE_TEST_SUITE_P(GdiAndOpenGl, ClapEditorWindowCycles, testing::Values(0, 1));

TEST(ClapEditorWindow, ClicksReachTheHostAsGesturesAndContextMenus) {
    EditorWindowFixture f(1);
    ASSERT_TRUE(f.gui->create(f.p(), CLAP_WINDOW_API_WIN32, false));
    ASSERT_TRUE(f.gui->set_scale(f.p(), 2.0));
    ASSERT_TRUE(f.parentInto(f.host));
    ASSERT_TRUE(f.gui->show(f.p()));
    claphost::pumpMessages(50);
    gui::RootControl* root = f.window()->window->rootControl();
    HWND window = f.rootWindow();

    // The bottom bar's bypass toggle.
    gui::ValueControl* bypass = editorControlFor(root, 559);
    ASSERT_NE(bypass, nullptr);
    POINT at = f.centreOf(bypass);
    // Forgets the calls made while opening, so that the flush request counted below stems from the
    // click.
    f.instance.host.clear();
    // SendMessageW returns after the window procedure has handled the message. The point is packed
    // as client coordinates, x in the low word and y in the high one.
    SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    claphost::pumpMessages(30);
    EXPECT_GT(f.instance.host.count(claphost::Call::ParamsRequestFlush), 0);
    const auto* params = f.instance.plugin.params;
    claphost::InputEvents none;
    claphost::OutputEvents out;
    // The instance was never activated, so no process call carries the edits out; flush delivers
    // them as begin, value and end.
    params->flush(f.p(), none.list(), out.list());
    ASSERT_EQ(out.items.size(), 3u);
    EXPECT_EQ(out.items[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.items[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(out.items[1].value, 1.0);
    EXPECT_EQ(out.items[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    for (const auto& item : out.items) EXPECT_EQ(item.paramId, 559u);

    // A context click on the processing-mode button asks the host's menu.
    gui::ValueControl* mode = editorControlFor(root, 552);
    ASSERT_NE(mode, nullptr);
    at = f.centreOf(mode);
    SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
    SendMessageW(window, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(at.x, at.y));
    SendMessageW(window, WM_RBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    claphost::pumpMessages(30);
    ASSERT_EQ(f.instance.host.popups.size(), 1u);
    const auto& popup = f.instance.host.popups[0];
    EXPECT_EQ(popup.kind, 1u);
    EXPECT_EQ(popup.id, 552u);
    EXPECT_EQ(popup.screen, 0);
    // The menu position is the click's point in the editor window's own pixels, not in screen
    // coordinates.
    EXPECT_EQ(popup.x, at.x);
    EXPECT_EQ(popup.y, at.y);
}

TEST(ClapEditorWindow, AnInterfaceMissingAnImageAnswersFalseAndLeavesNoWindow) {
    EditorWindowFixture f(0);
    ASSERT_TRUE(f.gui->create(f.p(), CLAP_WINDOW_API_WIN32, false));
    // Both the plain and the 2x name are removed, so the image is missing at either resolution.
    unregisterResource("IconPhaseOn.png");
    unregisterResource("IconPhaseOn_2x.png");
    const bool opened = f.parentInto(f.host);
    // Registered again before the checks, so that the failed open is the only step that runs
    // without the image.
    registerImageResources();
    EXPECT_FALSE(opened);
    EXPECT_TRUE(editorUIChildren(f.host).empty());
    EXPECT_EQ(gui::uiWindowCount, 0);
    // The failed open leaves the created editor without a window, so show answers false, yet
    // set_parent can be tried again without another create.
    EXPECT_FALSE(f.gui->show(f.p()));
    // With the image back, the same editor opens.
    EXPECT_TRUE(f.parentInto(f.host));
    EXPECT_EQ(editorUIChildren(f.host).size(), 1u);
}

// An idle open editor must not spin: the process's CPU time over 5 s with the
// editor open against 5 s without, interleaved in halves.
TEST_P(ClapEditorWindowCycles, AnIdleEditorCostsLittleTime) {
    EditorWindowFixture f(GetParam());
    double open = 0.0, closed = 0.0;
    double firstFrameMs = 0.0;
    // Each round measures 2.5 s open and 2.5 s closed, so two rounds make 5 s of each, and a slow
    // drift in the machine's load touches both sides.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(f.gui->create(f.p(), CLAP_WINDOW_API_WIN32, false));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(f.parentInto(f.host));
        ASSERT_TRUE(f.gui->show(f.p()));
        // The first frame: drawn by the render thread, or painted by GDI.
        for (int i = 0; i < 400; ++i) {
            claphost::pumpMessages(0);
            // The root control's type tells the drawing path: the cast is null with GDI, where an
            // empty update region means that the window has been painted.
            auto* accelerated = dynamic_cast<gui::AcceleratedWindowsControl*>(f.window()->window->root);
            const bool drawn =
                accelerated ? accelerated->framesDrawn.load() > 0 : !GetUpdateRect(f.rootWindow(), nullptr, FALSE);
            if (drawn) break;
            // With up to 400 tries the wait lasts about 2 s, and the first-frame time is only as
            // fine as this 5 ms step.
            Sleep(5);
        }
        if (round == 0)
            firstFrameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        claphost::pumpMessages(300); // settles after opening
        double before = editorProcessCpuSeconds();
        claphost::pumpMessages(2500);
        // The figure covers all threads of the process, so a render thread's work counts too.
        open += editorProcessCpuSeconds() - before;
        f.gui->destroy(f.p());
        // Lets the work of closing die down, so that it is not charged to the closed half.
        claphost::pumpMessages(300);
        before = editorProcessCpuSeconds();
        claphost::pumpMessages(2500);
        closed += editorProcessCpuSeconds() - before;
    }
    // The difference is divided by the 5 s measured on each side: 0.30 s open and 0.05 s closed
    // give 0.05, or 5 % of one core.
    const double share = (open - closed) / 5.0;
    std::printf(
        "[ figures  ] %s: open %.3f s, closed %.3f s of CPU over 5 s each (%.1f %% of a core);"
        " first frame %.0f ms after set_parent\n",
        GetParam() == 1 ? "OpenGL" : "GDI", open, closed, share * 100.0, firstFrameMs);
    EXPECT_LT(share, 0.10);
}

} // namespace
