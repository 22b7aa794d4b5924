/*
 * Drives a real interface window with Windows messages and checks what comes out the other side:
 * window geometry, calls on controls, or keys passed to the host. Input tests send a message to
 * the root's window, and a recording control that covers the root and holds the focus notes what
 * arrives. Sent messages take effect before the next line runs, while timers, deferred calls and
 * keys for the host need the queue pumped until a condition holds or time runs out. The scale
 * override and acceleration mode are globals shared by the tests, so a test that depends on them
 * sets them before it creates an interface.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <commdlg.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gui/windows/native_windows_control.h"
#include "gui/windows/windows_dpi.h"
#include "gui/windows/windows_timer.h"
#include "host_fixture.h"

// The records whose sizes the system and the code rely on.
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);
// 152 here and 80 for MENUITEMINFOW are the sizes with 8-byte pointers and handles, so these
// asserts also restrict the test to 64-bit builds.
static_assert(sizeof(OPENFILENAMEW) == 152);
static_assert(sizeof(MENUITEMINFOW) == 80);
static_assert(sizeof(WINDOWPLACEMENT) == 44);
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// The wheel test subtracts from this clock to back-date lastWheelTime.
extern "C" DWORD WINAPI timeGetTime(void);

namespace {

using wintest::HostFixture;
using wintest::pumpUntil;

// Looks the class up under the executable's own module handle; cbSize has to be filled in before
// the call.
bool classRegistered() {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    return GetClassInfoExW(GetModuleHandleW(nullptr), L"MK_UIWindow", &wc) != 0;
}

// The buffer starts zeroed, so a failed call gives an empty string; a name longer than 63
// characters would be cut.
std::wstring className(HWND w) {
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    return name;
}

SIZE windowSize(HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    return {r.right - r.left, r.bottom - r.top};
}

// Records what reaches it; covers the root.
class Probe : public gui::Control {
public:
    explicit Probe(gui::UserInterface* ui) : Control(ui) {}
    void clicked() override {
        log.push_back("clicked");
        Control::clicked();
    }
    // Only the low byte of the flags goes into the entry, so a left press reads "down0:8" whatever
    // the higher bits hold. The entry is made before the base class acts, which keeps the log in
    // order of arrival.
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override {
        log.push_back("down" + std::to_string(button) + ":" + std::to_string(flags & 0xFF));
        Control::mouseDown(button, p, flags);
    }
    void mouseMoved(gui::Point p, int32_t flags) override {
        moveFlags.push_back(flags);
        Control::mouseMoved(p, flags);
    }
    // Claims everything but the character 'z'; a claimed key must not reach the host.
    bool keyPressed(int32_t key, int32_t character, int32_t flags) override {
        keys.push_back({key, character, flags});
        return key != gui::KeyCharacter || character != 'z';
    }
    // Claims every phase but records only phase 1, so the list grows by one per wheel message in
    // the tests and other phases do not disturb the count.
    bool scrollGesture(int32_t, int32_t phase, gui::Point, int32_t flags, gui::Point w, gui::Point s,
                       float zoom) override {
        if (phase == 1) scrolls.push_back({flags, w, s, zoom});
        return true;
    }
    void deferredCall(int32_t a, int32_t) override {
        deferredThread = GetCurrentThreadId();
        deferredA = a;
    }
    struct Key {
        int32_t key, character, flags;
    };
    struct Scroll {
        int32_t flags;
        gui::Point wheel, scroll;
        float zoom;
    };
    std::vector<std::string> log;
    std::vector<int32_t> moveFlags;
    std::vector<Key> keys;
    std::vector<Scroll> scrolls;
    DWORD deferredThread = 0;
    // Differs from the 7 that the test posts, so the wait cannot succeed before the call has run.
    int32_t deferredA = -1;
};

class Listener : public gui::UserInterfaceListener {
public:
    void filesDropped(gui::Point p, const std::string& path) override { drops.push_back({p, path}); }
    void message(int32_t, int32_t) override {}
    void hintTextChanged(const std::string&) override {}
    std::vector<std::pair<gui::Point, std::string>> drops;
};

// Puts a Probe over the root and makes it the focus child, so that mouse messages inside 200 x 100
// and key messages both end at it.
struct InputFixture : HostFixture {
    InputFixture() {
        probe = new Probe(ui);
        probe->setBounds(0, 0, 200, 100);
        probe->parent.set(root);
        root->setFocusChild(probe);
    }
    // SendMessageW returns only after the window procedure has handled the message, so results can
    // be checked at once. The window is read on each call because full screen replaces it.
    LRESULT send(UINT m, WPARAM w, LPARAM l) { return SendMessageW(root->window, m, w, l); }
    Probe* probe;
};

TEST(WindowsInterface, ClassSharedByTwoInterfacesAndSizedByScale) {
    gui::graphicsAccelerationMode = 0;
    gui::displayScaleOverride = 1.5f;
    HWND host = wintest::createHost();
    EXPECT_FALSE(classRegistered());
    auto* a = new gui::WindowsInterface(host, gui::Rect(0, 0, 200, 100), "");
    EXPECT_TRUE(classRegistered());
    auto* b = new gui::WindowsInterface(host, gui::Rect(10, 10, 50, 50), "");
    EXPECT_EQ(gui::uiWindowCount, 2);
    HWND w = HWND(a->nativeWindow());
    EXPECT_EQ(className(w), L"MK_UIWindow");
    EXPECT_EQ(GetParent(w), host);
    EXPECT_TRUE(GetWindowLongW(w, GWL_STYLE) & WS_CHILD);
    EXPECT_NE(dynamic_cast<gui::NativeWindowsControl*>(a->root), nullptr);
    EXPECT_FALSE(a->frameDriven.value);
    EXPECT_FLOAT_EQ(a->deviceBacking.scale(), 1.5f);
    a->root->setSize(201, 100);
    const SIZE s = windowSize(w);
    EXPECT_EQ(s.cx, 302); // floor(201 x 1.5 + 0.7)
    // 100 x 1.5 + 0.7 = 150.7, which floors to 150: the added 0.7 does not enlarge a size that is
    // already whole.
    EXPECT_EQ(s.cy, 150);
    // The bounds follow the window: its pixels in logical units.
    EXPECT_FLOAT_EQ(a->root->width.get(), 302.0f / 1.5f);
    // The second interface's window still uses the class, so only the last deletion may unregister
    // it.
    delete a;
    EXPECT_TRUE(classRegistered());
    delete b;
    EXPECT_FALSE(classRegistered());
    EXPECT_EQ(gui::uiWindowCount, 0);
    // The override outlives the test; zero lets later interfaces take their monitor's scale again.
    gui::displayScaleOverride = 0.0f;
}

TEST_F(HostFixture, FullScreenPopupIsOnePixelTallerAndEscapeLeaves) {
    HWND child = root->window;
    // Entering full screen swaps root->window for the popup and keeps the child in embeddedWindow,
    // which is why the child's handle is saved first.
    root->fullScreen.assign(true);
    HWND popup = root->window;
    ASSERT_NE(popup, child);
    EXPECT_EQ(root->embeddedWindow, child);
    EXPECT_TRUE(GetWindowLongW(popup, GWL_STYLE) & WS_POPUP);
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(child, MONITOR_DEFAULTTONEAREST), &info);
    RECT r;
    GetWindowRect(popup, &r);
    EXPECT_EQ(r.left, info.rcMonitor.left);
    EXPECT_EQ(r.top, info.rcMonitor.top);
    EXPECT_EQ(r.right, info.rcMonitor.right);
    // The extra row belongs to the window only: on a monitor 1080 pixels high the popup is 1081
    // high, while the root's height stays 1080.
    EXPECT_EQ(r.bottom, info.rcMonitor.bottom + 1);
    EXPECT_FLOAT_EQ(root->height.get(), float(info.rcMonitor.bottom - info.rcMonitor.top));
    EXPECT_EQ(gui::uiWindowCount, 2);
    // A timer started in full screen keeps ticking after it.
    gui::Timer* timer = ui->createTimer();
    int ticks = 0;
    timer->tick.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++ticks; }));
    timer->interval.assign(15);
    timer->running.assign(true);
    SendMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(root->fullScreen.value);
    EXPECT_EQ(root->window, child);
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_EQ(gui::uiWindowCount, 1);
    EXPECT_TRUE(pumpUntil([&] { return ticks >= 2; }, 1000));
    EXPECT_TRUE(wintest::hostKeys().empty()) << "Escape in full screen is not the host's";
    delete timer;
}

TEST_F(InputFixture, MouseAndKeysReachTheTree) {
    send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 30));
    send(WM_LBUTTONUP, 0, MAKELPARAM(20, 30));
    send(WM_RBUTTONDBLCLK, MK_RBUTTON, MAKELPARAM(20, 30));
    EXPECT_EQ(probe->log, (std::vector<std::string>{"down0:8", "clicked", "down1:16"}))
        << "a right double click carries no double flag";
    // VK_LEFT arrives as a key code, whereas WM_CHAR arrives as KeyCharacter with its UTF-16 unit
    // in the character field. Zero results and an empty host list show that both were consumed.
    EXPECT_EQ(send(WM_KEYDOWN, VK_LEFT, 0), 0);
    EXPECT_EQ(send(WM_CHAR, 0x263A, 0), 0);
    ASSERT_EQ(probe->keys.size(), 2u);
    EXPECT_EQ(probe->keys[0].key, gui::KeyLeft);
    EXPECT_EQ(probe->keys[1].key, gui::KeyCharacter);
    EXPECT_EQ(probe->keys[1].character, 0x263A);
    EXPECT_EQ(probe->keys[1].flags, 0);
    EXPECT_TRUE(wintest::hostKeys().empty());
}

TEST_F(InputFixture, UnmappedKeysGoToTheHost) {
    send(WM_KEYDOWN, 'A', 0x1E0001);
    // The release goes to the host even though the tree takes the press of the same key.
    send(WM_KEYUP, VK_LEFT, 0xC14B0001);
    // The keys reach the host through the message queue, so they have to be pumped for.
    ASSERT_TRUE(pumpUntil([] { return wintest::hostKeys().size() >= 2; }));
    EXPECT_EQ(wintest::hostKeys()[0].message, UINT(WM_KEYDOWN));
    EXPECT_EQ(wintest::hostKeys()[0].wParam, WPARAM('A'));
    EXPECT_EQ(wintest::hostKeys()[0].lParam, LPARAM(0x1E0001));
    EXPECT_EQ(wintest::hostKeys()[1].message, UINT(WM_KEYUP));
    EXPECT_TRUE(probe->keys.empty());
}

TEST_F(InputFixture, ShiftCtrlWheelScrollsHorizontally) {
    RECT r;
    GetWindowRect(root->window, &r);
    // Wheel messages carry screen coordinates, unlike the button messages, so the window's corner
    // is added.
    const LPARAM at = MAKELPARAM(r.left + 20, r.top + 20);
    send(WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT | MK_CONTROL, 240), at);
    ASSERT_EQ(probe->scrolls.size(), 1u);
    const auto& h = probe->scrolls[0];
    // 240 is two notches of 120; each notch scales to 1, so the result is 2 x 25 = 50. The two
    // modifiers that chose the axis are then removed from the flags, and zoom stays 0.
    EXPECT_FLOAT_EQ(h.scroll.x, 2 * 0.008333334f * 120 * 25);
    EXPECT_FLOAT_EQ(h.scroll.y, 0.0f);
    EXPECT_EQ(h.flags & (gui::ModShift | gui::ModCtrl), 0);
    EXPECT_FLOAT_EQ(h.zoom, 0.0f);
    root->endWheelGesture();
    // The delta is the signed high word: -120 is stored as 0xFF88. With three scroll lines the
    // expected y is 3 x -1 x 10 = -30.
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), at);
    ASSERT_EQ(probe->scrolls.size(), 2u);
    const auto& v = probe->scrolls[1];
    EXPECT_FLOAT_EQ(v.scroll.x, 0.0f);
    EXPECT_FLOAT_EQ(v.scroll.y, float(root->wheelScrollLines) * -0.008333334f * 120 * 10);
    EXPECT_FLOAT_EQ(v.zoom, -0.008333334f * 120);
    // The notch rate: the time since the axis's last notch, within 10..500 ms.
    root->endWheelGesture();
    // Index 1 is the vertical axis. About 3 ms is raised to 10, giving 1 / 10 = 0.1, and leaves
    // some 7 ms of slack for a slow run. Below, 1000 ms is lowered to 500, giving 0.002, and a
    // delay cannot change that.
    root->lastWheelTime[1] = timeGetTime() - 3;
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), at);
    ASSERT_EQ(probe->scrolls.size(), 3u);
    EXPECT_FLOAT_EQ(probe->scrolls[2].wheel.y, 0.008333334f * 120 / 10);
    root->endWheelGesture();
    root->lastWheelTime[1] = timeGetTime() - 1000;
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), at);
    ASSERT_EQ(probe->scrolls.size(), 4u);
    EXPECT_FLOAT_EQ(probe->scrolls[3].wheel.y, 0.008333334f * 120 / 500);
}

TEST_F(InputFixture, DropOfThreeFilesDeliversTheFirst) {
    Listener listener;
    ui->messageQueue->listeners.push_back(&listener);
    // The written \0 and the literal's own terminator form the double null that ends a drop list.
    // The names follow the DROPFILES header, and pFiles is their offset in bytes.
    const wchar_t names[] = L"C:\\one\\\x00e9t\x00e9.mkp\0C:\\two.mkp\0C:\\three.mkp\0";
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + sizeof(names));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
    drop->pFiles = sizeof(DROPFILES);
    drop->pt = {30, 45};
    drop->fNC = FALSE;
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names, sizeof(names));
    GlobalUnlock(block);
    send(WM_DROPFILES, WPARAM(block), 0);
    ASSERT_EQ(listener.drops.size(), 1u);
    // The path arrives as UTF-8: U+00E9 becomes the bytes C3 A9.
    EXPECT_EQ(listener.drops[0].second, "C:\\one\\\xC3\xA9t\xC3\xA9.mkp");
    EXPECT_FLOAT_EQ(listener.drops[0].first.x, 30.0f);
    EXPECT_FLOAT_EQ(listener.drops[0].first.y, 45.0f);
    // The listener lives on this stack frame while the interface outlives it, so it must leave the
    // list here.
    std::erase(ui->messageQueue->listeners, &listener);
}

TEST_F(InputFixture, HeartbeatRunsWorkerPostsOnTheWindowThread) {
    std::thread worker([this] { ui->postDeferredCall(probe, 7, 0, 1); });
    // Joining first means the post is already queued and its thread is gone before pumping starts,
    // so the call can only run from this thread's pump.
    worker.join();
    ASSERT_TRUE(pumpUntil([this] { return probe->deferredA == 7; }, 1000));
    EXPECT_EQ(probe->deferredThread, GetCurrentThreadId());
}

TEST_F(InputFixture, CtrlWithoutMovementReachesTheTreeAsAMove) {
    send(WM_MOUSEMOVE, 0, MAKELPARAM(50, 50));
    // Drops the real move just sent, so that any flag seen later comes without a new mouse
    // message.
    probe->moveFlags.clear();
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    // The high bit marks a key as down. SetKeyboardState changes only this thread's view of the
    // keyboard.
    keys[VK_CONTROL] = 0x80;
    keys[VK_LCONTROL] = 0x80;
    SetKeyboardState(keys);
    const bool seen = pumpUntil(
        [this] {
            for (int32_t f : probe->moveFlags)
                if (f & gui::ModCtrl) return true;
            return false;
        },
        1000);
    // Restored before the result is checked, so a failure does not leave Ctrl down for later
    // tests.
    keys[VK_CONTROL] = 0;
    keys[VK_LCONTROL] = 0;
    SetKeyboardState(keys);
    EXPECT_TRUE(seen);
}

TEST_F(InputFixture, WindowTimersTick) {
    gui::Timer* timer = ui->createTimer();
    int ticks = 0;
    timer->tick.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++ticks; }));
    timer->interval.assign(15);
    timer->running.assign(true);
    auto* wt = static_cast<gui::WindowsTimer*>(timer);
    EXPECT_GE(wt->timerId, 2u);
    EXPECT_TRUE(pumpUntil([&] { return ticks >= 3; }, 2000));
    const uint32_t id = wt->timerId;
    // Stopping and starting through the property must reuse the id; calling start() directly
    // afterwards bypasses the property and adds a second entry.
    timer->running.assign(false);
    timer->running.assign(true);
    EXPECT_EQ(wt->timerId, id) << "a timer keeps its id";
    // Started twice without a stop in between: listed twice, one stop removes both.
    wt->start();
    EXPECT_EQ(std::count(root->timers.begin(), root->timers.end(), wt), 2);
    wt->stop();
    EXPECT_EQ(std::count(root->timers.begin(), root->timers.end(), wt), 0);
    delete timer;
}

TEST_F(InputFixture, ClipboardUpdatesAndDropRegistrationReachTheInterface) {
    int changes = 0;
    ui->clipboardChanged.addHandler(new NotifyEvent::HandlerImplFunc([&](void* s) {
        EXPECT_EQ(s, ui);
        ++changes;
    }));
    // The handler's argument is the interface itself, and one message gives exactly one
    // notification.
    send(WM_CLIPBOARDUPDATE, 0, 0);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(GetWindowLongW(root->window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    ui->acceptFiles.assign(true);
    EXPECT_TRUE(GetWindowLongW(root->window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    ui->acceptFiles.assign(false);
    EXPECT_FALSE(GetWindowLongW(root->window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
}

TEST(WindowsInterface, StartsAtTheMonitorScaleAndFollowsItsMonitor) {
    gui::graphicsAccelerationMode = 0;
    gui::displayScaleOverride = 0.0f;
    HWND host = wintest::createHost();
    float smallest = 3.0f;
    // The callback writes through the pointer. With monitors at 1.0 and 1.5 the interface starts
    // at 1.0, then moves to 1.5 if its window proves to be on the second.
    ASSERT_TRUE(EnumDisplayMonitors(nullptr, nullptr, gui::smallestMonitorScale, LPARAM(&smallest)));
    auto* ui = new gui::WindowsInterface(host, gui::Rect(0, 0, 120, 80), "");
    EXPECT_FLOAT_EQ(ui->deviceBacking.scale(), smallest);
    int changes = 0;
    // Attached before any pumping, since the first monitor check runs from the queue and would
    // otherwise be missed.
    ui->root->monitorChanged.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++changes; }));
    ASSERT_TRUE(pumpUntil([&] { return changes > 0; }, 1000)) << "the first check finds the monitor";
    EXPECT_EQ(ui->root->monitor, MonitorFromWindow(ui->root->window, MONITOR_DEFAULTTONEAREST));
    EXPECT_FLOAT_EQ(ui->deviceBacking.scale(), gui::monitorScale(ui->root->monitor));
    // Further checks that find the same monitor must not notify again.
    wintest::pumpFor(50);
    EXPECT_EQ(changes, 1);
    delete ui;
}

class SecondaryClickHook : public gui::WindowsMessageHook {
public:
    // Returning true ends the handling, and result becomes what SendMessageW returns, here 5.
    bool handleMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result) override {
        if (message != WM_KEYDOWN || wParam != 'B') return false;
        result = 5;
        return true;
    }
    void adjustModifiers(uint32_t& flags) override { flags |= gui::ModSecondaryClick; }
};

TEST_F(InputFixture, MessageHookConsumesAndAddsModifiers) {
    SecondaryClickHook hook;
    root->messageHook = &hook;
    EXPECT_EQ(send(WM_KEYDOWN, 'B', 0), 5);
    send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 30));
    // Detached before the hook goes out of scope, and before an assertion can leave the test.
    root->messageHook = nullptr;
    ASSERT_EQ(probe->log.size(), 1u);
    EXPECT_EQ(probe->log[0].substr(0, 5), "down1") << "a left press with only the secondary modifier is a right press";
    // Host keys arrive by the queue, so an empty list proves something only after pumping.
    wintest::pumpFor(20);
    EXPECT_TRUE(wintest::hostKeys().empty());
}

TEST_F(InputFixture, CancelModeEndsThePress) {
    send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 30));
    EXPECT_TRUE(root->isLeftButtonDown());
    send(WM_CANCELMODE, 0, 0);
    EXPECT_FALSE(root->isLeftButtonDown());
    // The press has already been cancelled, so this release must not count as a click.
    send(WM_LBUTTONUP, 0, MAKELPARAM(20, 30));
    EXPECT_EQ(std::count(probe->log.begin(), probe->log.end(), "clicked"), 0);
}

} // namespace
