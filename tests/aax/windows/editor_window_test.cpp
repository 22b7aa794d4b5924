// The AAX editor's windows under a real host window: the view opens in a
// window-handle container, a second container closes the first view before
// the next is built, closing stores the interface state and removes the
// window, a failed build leaves nothing, and the host's automation click is
// taken away from the control it lands on.
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/aax/windows/aax_windows_editor.h"
#include "aax/aax_fixture.h"
#include "base/files.h"
#include "engine/tarn_plugin.h"
#include "gui/dpi.h"
#include "gui/widgets/value_control.h"
#include "gui/windows/gl_windows_control.h"
#include "gui/windows/host_fixture.h"
#include "gui/windows/windows_control.h"
#include "gui/windows/windows_interface.h"
#include "interface/tarn_interface.h"
#include "resources/image_resources.h"

using namespace aaxtest;

namespace {

// A child window of the test host: what a host's view container holds.
struct AaxContainerWindow {
    AaxContainerWindow(HWND host, int x) {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"MT_AaxViewContainer";
        RegisterClassExW(&wc);
        window = CreateWindowExW(0, L"MT_AaxViewContainer", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, x, 0, 300,
                                 200, host, nullptr, GetModuleHandleW(nullptr), nullptr);
        container.window = window;
    }
    ~AaxContainerWindow() { DestroyWindow(window); }
    HWND window;
    TestViewContainer container;
};

BOOL CALLBACK aaxCollectEditorWindows(HWND w, LPARAM data) {
    wchar_t name[32] = {};
    GetClassNameW(w, name, 32);
    if (std::wstring(name) == L"MK_UIWindow") reinterpret_cast<std::vector<HWND>*>(data)->push_back(w);
    return TRUE;
}

// The editor windows directly inside `parent`.
std::vector<HWND> aaxEditorWindowsIn(HWND parent) {
    std::vector<HWND> all, direct;
    EnumChildWindows(parent, aaxCollectEditorWindows, LPARAM(&all));
    for (HWND w : all)
        if (GetParent(w) == parent) direct.push_back(w);
    return direct;
}

SIZE aaxWindowSize(HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// The product's content with its state store and build observed.
class AaxProbeInterface : public TarnInterface {
public:
    AaxProbeInterface(gui::UserInterface* ui, TarnPlugin* plugin, InterfaceListener* listener, int32_t& stores,
                      bool& windowAtStore)
        : TarnInterface(ui, plugin, listener), stores(stores), windowAtStore(windowAtStore) {}
    void storeInterfaceState() override {
        ++stores;
        windowAtStore = IsWindow(HWND(ui->nativeWindow())) != FALSE;
        TarnInterface::storeInterfaceState();
    }
    int32_t& stores;
    bool& windowAtStore;
};

class AaxProbeEditor : public AaxWindowsEditor {
public:
    GenericPluginInterface* createInterface(gui::WindowsInterface* ui) override {
        windowsAtBuild.push_back(gui::uiWindowCount);
        return new AaxProbeInterface(ui, dynamic_cast<TarnPlugin*>(plugin), this, stores, windowAtStore);
    }
    std::vector<int32_t> windowsAtBuild;
    int32_t stores = 0;
    bool windowAtStore = false;
};

class AaxEditorWindow : public AaxInstanceTest {
protected:
    void SetUp() override {
        gui::graphicsAccelerationMode = 0;
        gui::displayScaleOverride = 1.0f;
        hostWindow = wintest::createHost();
        makeInstance();
        // The stored size is shared with other test programs that run at the
        // same time: start from the default one.
        if (TarnPlugin* p = product()) p->storeInterfaceSize(950, 570);
    }
    void TearDown() override {
        wintest::pumpFor(10);
        gui::displayScaleOverride = 0.0f;
        gui::graphicsAccelerationMode = 1;
        EXPECT_EQ(gui::uiWindowCount, 0);
    }
    // The registered procedure's editor, initialised with the instance.
    AaxWindowsEditor* createEditor() {
        IAaxEffectGui* made = reinterpret_cast<AaxCreateGui>(procedures.createGui)();
        auto* editor = dynamic_cast<AaxWindowsEditor*>(made);
        if (!editor) return nullptr;
        EXPECT_EQ(editor->initialize(host->effect), kAaxSuccess);
        return editor;
    }
    TarnPlugin* product() {
        GenericPlugin* p = nullptr;
        uint32_t written = 0;
        host->effect->GetCustomData(0, 8, &p, written);
        return dynamic_cast<TarnPlugin*>(p);
    }
    HWND hostWindow = nullptr;
};

// The centre of the control bound to `index`, in root coordinates.
bool aaxControlCentre(gui::Control* c, int32_t index, gui::Point& centre) {
    for (gui::Control* child : c->childList()) {
        if (!child->visible.get()) continue;
        if (auto* v = dynamic_cast<gui::ValueControl*>(child); v && v->parameterIndex.get() == index) {
            const gui::Point o = child->rootOffset();
            centre = gui::Point(o.x + child->width.get() / 2.0f, o.y + child->height.get() / 2.0f);
            return true;
        }
        if (aaxControlCentre(child, index, centre)) return true;
    }
    return false;
}

// No control that takes input lies under the point.
bool aaxIsBackground(gui::Control* root, gui::Point p) {
    gui::Control* found = nullptr;
    for (gui::Control* c = root->childAt(p); c; c = c->childAt(p)) {
        p = p - c->position.get();
        found = c;
    }
    return !found || !dynamic_cast<gui::ValueControl*>(found);
}

// Threads of this process now.
int32_t aaxProcessThreads() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    int32_t count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

LPARAM aaxPixel(gui::Point p, float scale) { return MAKELPARAM(int(p.x * scale), int(p.y * scale)); }

} // namespace

TEST_F(AaxEditorWindow, AContainerOpensTheEditorAndOnlyAWindowHandleDoes) {
    gui::displayScaleOverride = 1.5f;
    AaxWindowsEditor* editor = createEditor();
    ASSERT_NE(editor, nullptr);
    AaxContainerWindow a(hostWindow, 0);

    // Not a window handle, no window, or a handle that is not a window: nothing opens.
    struct Refused {
        int32_t type;
        void* window;
    };
    for (const Refused& r : {Refused{kAaxViewContainerNSView, a.window}, Refused{kAaxViewContainerHwnd, nullptr},
                             Refused{kAaxViewContainerHwnd, reinterpret_cast<void*>(uintptr_t(0x7FF0))},
                             Refused{kAaxViewContainerNone, a.window}}) {
        TestViewContainer c;
        c.type = r.type;
        c.window = r.window;
        EXPECT_EQ(editor->setViewContainer(&c), kAaxSuccess);
        EXPECT_EQ(editor->interface, nullptr) << r.type;
        EXPECT_EQ(gui::uiWindowCount, 0) << r.type;
        editor->setViewContainer(nullptr);
    }

    // Before the host's initialisation there is no plug-in to show.
    IAaxEffectGui* early = reinterpret_cast<AaxCreateGui>(procedures.createGui)();
    EXPECT_EQ(early->setViewContainer(&a.container), kAaxSuccess);
    EXPECT_EQ(gui::uiWindowCount, 0);
    early->release();

    ASSERT_EQ(editor->setViewContainer(&a.container), kAaxSuccess);
    ASSERT_NE(editor->interface, nullptr);
    const std::vector<HWND> views = aaxEditorWindowsIn(a.window);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(gui::uiWindowCount, 1);
    EXPECT_TRUE(GetWindowLongW(views[0], GWL_STYLE) & WS_CHILD);
    wintest::pumpFor(30);
    // The window's pixels are what the host is told.
    AaxPoint size;
    ASSERT_EQ(editor->GetViewSize(size), kAaxSuccess);
    EXPECT_EQ(size.horizontal, 1425.0f);
    EXPECT_EQ(size.vertical, 855.0f);
    const SIZE pixels = aaxWindowSize(views[0]);
    EXPECT_EQ(pixels.cx, 1425);
    EXPECT_EQ(pixels.cy, 855);

    // The host's last release closes the view.
    editor->release();
    EXPECT_TRUE(aaxEditorWindowsIn(a.window).empty());
}

TEST_F(AaxEditorWindow, ASecondContainerClosesTheFirstViewBeforeTheNextIsBuilt) {
    auto* editor = new AaxProbeEditor;
    ASSERT_EQ(editor->initialize(host->effect), kAaxSuccess);
    AaxContainerWindow a(hostWindow, 0), b(hostWindow, 320);

    editor->setViewContainer(&a.container);
    ASSERT_NE(editor->interface, nullptr);
    wintest::pumpFor(20);
    editor->setViewContainer(&b.container);
    ASSERT_NE(editor->interface, nullptr);
    // Each view was built with no editor window alive but its own.
    EXPECT_EQ(editor->windowsAtBuild, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(editor->stores, 1);
    EXPECT_TRUE(aaxEditorWindowsIn(a.window).empty());
    EXPECT_EQ(aaxEditorWindowsIn(b.window).size(), 1u);
    EXPECT_EQ(gui::uiWindowCount, 1);

    // Taking the container away stores the state while the window still
    // exists, then removes the window.
    editor->windowAtStore = false;
    product()->interfaceState.clear();
    editor->setViewContainer(nullptr);
    EXPECT_EQ(editor->stores, 2);
    EXPECT_TRUE(editor->windowAtStore);
    // The band selection: current band and 24 flags.
    EXPECT_EQ(product()->interfaceState.size(), 28u);
    EXPECT_EQ(editor->interface, nullptr);
    EXPECT_EQ(editor->windowsInterface, nullptr);
    EXPECT_EQ(editor->messageHook, nullptr);
    EXPECT_TRUE(aaxEditorWindowsIn(b.window).empty());
    EXPECT_EQ(gui::uiWindowCount, 0);
    editor->release();
}

TEST_F(AaxEditorWindow, AViewThatFailsToBuildLeavesNothingAndTheNextOneOpens) {
    auto* editor = new AaxProbeEditor;
    ASSERT_EQ(editor->initialize(host->effect), kAaxSuccess);
    AaxContainerWindow a(hostWindow, 0);
    unregisterResource("IconPhaseOn.png");
    unregisterResource(highResolutionResourceName("IconPhaseOn.png"));
    EXPECT_EQ(editor->setViewContainer(&a.container), kAaxSuccess);
    registerImageResources();
    // The build ran and threw; nothing of it stays.
    EXPECT_EQ(editor->windowsAtBuild.size(), 1u);
    EXPECT_EQ(editor->interface, nullptr);
    EXPECT_EQ(editor->windowsInterface, nullptr);
    EXPECT_EQ(editor->messageHook, nullptr);
    EXPECT_TRUE(aaxEditorWindowsIn(a.window).empty());
    EXPECT_EQ(gui::uiWindowCount, 0);

    editor->setViewContainer(&a.container);
    EXPECT_NE(editor->interface, nullptr);
    EXPECT_EQ(aaxEditorWindowsIn(a.window).size(), 1u);
    editor->uninitialize();
    EXPECT_EQ(gui::uiWindowCount, 0);
    editor->release();
}

TEST_F(AaxEditorWindow, TheHostsAutomationClickIsTakenFromTheControl) {
    AaxWindowsEditor* editor = createEditor();
    ASSERT_NE(editor, nullptr);
    AaxContainerWindow a(hostWindow, 0);
    ASSERT_EQ(editor->setViewContainer(&a.container), kAaxSuccess);
    ASSERT_NE(editor->interface, nullptr);
    wintest::pumpFor(30);
    HWND view = HWND(editor->windowsInterface->nativeWindow());
    TarnPlugin* plugin = product();
    ASSERT_NE(plugin, nullptr);
    const int32_t bypass = plugin->bypass.index;
    gui::Point centre;
    ASSERT_TRUE(aaxControlCentre(editor->windowsInterface->rootControl(), bypass, centre));
    ASSERT_EQ(editor->parameterAtPosition(centre), bypass);
    const float before = plugin->bypass.value();
    const std::string id = std::to_string(bypass);
    auto click = [&](gui::Point p, WPARAM keys) {
        SendMessageW(view, WM_MOUSEMOVE, keys, aaxPixel(p, 1.0f));
        SendMessageW(view, WM_LBUTTONDOWN, keys | MK_LBUTTON, aaxPixel(p, 1.0f));
        SendMessageW(view, WM_LBUTTONUP, keys, aaxPixel(p, 1.0f));
        wintest::pumpFor(20);
    };

    // Ctrl with the host's Control key held: the host takes the click.
    a.container.modifiers = kAaxModifierControl;
    a.container.mouseDownAnswer = kAaxSuccess;
    click(centre, MK_CONTROL);
    ASSERT_EQ(a.container.mouseDowns.size(), 1u);
    EXPECT_EQ(a.container.mouseDowns[0].first, id);
    EXPECT_EQ(a.container.mouseDowns[0].second, 10u);
    EXPECT_EQ(plugin->bypass.value(), before);

    // A press on the background never reaches the host.
    gui::RootControl* root = editor->windowsInterface->rootControl();
    gui::Point background(-1.0f, -1.0f);
    for (float y = 100.0f; y < 500.0f && background.x < 0.0f; y += 10.0f)
        for (float x = 20.0f; x < 930.0f; x += 10.0f)
            if (aaxIsBackground(root, gui::Point(x, y)) && editor->parameterAtPosition(gui::Point(x, y)) == -1) {
                background = gui::Point(x, y);
                break;
            }
    ASSERT_GE(background.x, 0.0f);
    ASSERT_EQ(editor->parameterAtPosition(background), -1);
    a.container.mouseDowns.clear();
    click(background, MK_CONTROL);
    EXPECT_TRUE(a.container.mouseDowns.empty());

    // Without the host's key the same press reaches the toggle.
    a.container.modifiers = 0;
    click(centre, 0);
    EXPECT_TRUE(a.container.mouseDowns.empty());
    EXPECT_NE(plugin->bypass.value(), before);
    editor->release();
}

TEST_F(AaxEditorWindow, AnAcceleratedViewStopsItsRenderThreadWhenItCloses) {
    gui::graphicsAccelerationMode = 1;
    AaxWindowsEditor* editor = createEditor();
    ASSERT_NE(editor, nullptr);
    AaxContainerWindow a(hostWindow, 0);
    // A first view brings up the OpenGL driver, whose own threads stay.
    editor->setViewContainer(&a.container);
    wintest::pumpFor(50);
    editor->setViewContainer(nullptr);
    wintest::pumpFor(20);
    const int32_t threads = aaxProcessThreads();
    ASSERT_EQ(editor->setViewContainer(&a.container), kAaxSuccess);
    ASSERT_NE(editor->interface, nullptr);
    ASSERT_TRUE(editor->windowsInterface->frameDriven.value);
    auto* control = dynamic_cast<gui::AcceleratedWindowsControl*>(editor->windowsInterface->root);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(wintest::pumpUntil([&] { return control->framesDrawn.load() >= 1; }, 5000));
    EXPECT_GT(aaxProcessThreads(), threads);

    editor->setViewContainer(nullptr);
    EXPECT_TRUE(aaxEditorWindowsIn(a.window).empty());
    EXPECT_TRUE(wintest::pumpUntil([&] { return aaxProcessThreads() == threads; }, 2000));
    editor->release();
}
