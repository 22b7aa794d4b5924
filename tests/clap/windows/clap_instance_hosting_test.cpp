// Another library's instance shown in this program's editor window (Wine and
// Xvfb): the built plug-in library under a file name of its own, one
// instance in it, and its compact interface hosted by a proxy in the editor
// of an instance of this program (which links the adapter and is a library
// of the maker like any other). The shown library stays loaded while its
// interface lives.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adapters/clap/clap_gui.h"
#include "adapters/clap/windows/clap_windows_editor.h"
#include "base/module.h"
#include "base/strings.h"
#include "clap/clap_test_support.h"
#include "framework/instance_proxy.h"
#include "gui/root_control.h"
#include "gui/windows/windows_interface.h"
#include "plugin-ui/generic_plugin_interface.h"
#include "plugin-ui/instance-hosting/instance_interface_host.h"
#include "plugin-ui/instance-hosting/instance_interface_proxy.h"

namespace {

constexpr uint32_t kHostingWinWidth = 950;
constexpr uint32_t kHostingWinHeight = 570;

std::wstring hostingWinWide(const std::string& utf8) {
    const std::u16string w = utf8ToUtf16(utf8);
    return std::wstring(w.begin(), w.end());
}

bool hostingWinModuleLoaded(const std::string& path) {
    return GetModuleHandleW(hostingWinWide(path).c_str()) != nullptr;
}

// The parameter set through the instance's own flush, as a host does
// between blocks.
void hostingWinSet(const claphost::Plugin& p, const char* name, double value) {
    claphost::InputEvents in;
    in.paramValue(0, p.parameterId(name), value);
    claphost::OutputEvents out;
    p.params->flush(p.plugin, in.list(), out.list());
}

} // namespace

TEST(ClapInstanceHosting, AnotherLibrarysInstanceDrawsInThisEditorAndUnloadsOnlyAfterItsProxy) {
    // This program's own instance with its editor, drawn with GDI so that
    // the window can be read back.
    claptest::EntryScope entry;
    claptest::Instance showing;
    GenericPlugin::processWide().graphicsMode = 0;
    showing.adapter().plugin->storeInterfaceSize(kHostingWinWidth, kHostingWinHeight);
    const auto* gui = static_cast<const clap_plugin_gui_t*>(showing.p()->get_extension(showing.p(), CLAP_EXT_GUI));
    ASSERT_NE(gui, nullptr);
    std::string error;
    HWND window = HWND(claphost::createHostWindow(kHostingWinWidth, kHostingWinHeight, error));
    ASSERT_NE(window, nullptr) << error;
    ASSERT_TRUE(gui->create(showing.p(), CLAP_WINDOW_API_WIN32, false));
    clap_window_t parent{};
    parent.api = CLAP_WINDOW_API_WIN32;
    parent.win32 = window;
    ASSERT_TRUE(gui->set_parent(showing.p(), &parent));
    ASSERT_TRUE(gui->show(showing.p()));
    claphost::pumpMessages(100);
    auto* editorWindow = static_cast<ClapWindowsEditorWindow*>(showing.adapter().editor->openWindowObject());
    ASSERT_NE(editorWindow, nullptr);
    gui::RootControl* root = editorWindow->window->rootControl();

    // The second library: the built one under another name. It comes after
    // this program's instance, so that the process's instance list (which
    // keeps the library that made it loaded) is this program's.
    const std::string copy = testing::TempDir() + "Marrowick Tarn 4 (second copy).clap";
    ASSERT_TRUE(CopyFileW(hostingWinWide(claptest::builtLibraryPath()).c_str(), hostingWinWide(copy).c_str(), FALSE));
    std::unique_ptr<claphost::PluginLibrary> other = claphost::PluginLibrary::load(copy, error);
    ASSERT_NE(other, nullptr) << error;
    claphost::RecordingHost otherHost;
    claphost::Plugin shown = claphost::Plugin::create(*other->entry, otherHost);
    ASSERT_NE(shown.plugin, nullptr);
    hostingWinSet(shown, "Band 1 Used", 1.0);
    hostingWinSet(shown, "Band 1 Gain", 12.0);

    // The other library's instance, found through the process's registry.
    InstanceProxyList found = collectInstanceProxies(showing.adapter().plugin.get(), CollectWithoutSelf);
    ASSERT_EQ(found.proxies.size(), 1u);
    const gui::Rect box(100.0f, 150.0f, 800.0f, 350.0f);
    root->lock();
    auto host = std::make_unique<GenericPluginInstanceInterfaceHost>(editorWindow->content);
    auto proxy = std::make_unique<GenericPluginInstanceInterfaceProxy>(host.get(), found.proxies[0].get());
    const bool hosted = proxy->hosted != nullptr;
    proxy->setBounds(box.left, box.top, box.width(), box.height());
    proxy->instanceColour.assign(gui::Color(120, 60, 160, 255));
    proxy->headerOpacity.assign(1.0f);
    proxy->parent.set(root);
    root->unlock();
    ASSERT_TRUE(hosted) << "the other library builds its compact interface";

    std::string why;
    auto capture = [&](std::vector<uint8_t>& rgb) {
        root->lock();
        root->invalidate();
        root->unlock();
        claphost::pumpMessages(300);
        return claphost::captureHostWindow(window, kHostingWinWidth, kHostingWinHeight, rgb, why);
    };
    std::vector<uint8_t> with, without;
    ASSERT_TRUE(capture(with)) << why;
    root->lock();
    proxy->visible.assign(false);
    root->unlock();
    ASSERT_TRUE(capture(without)) << why;
    int32_t changedInside = 0, changedOutside = 0;
    for (uint32_t y = 0; y < kHostingWinHeight; ++y)
        for (uint32_t x = 0; x < kHostingWinWidth; ++x) {
            const std::size_t at = (std::size_t(y) * kHostingWinWidth + x) * 3;
            const bool differs =
                with[at] != without[at] || with[at + 1] != without[at + 1] || with[at + 2] != without[at + 2];
            const bool inside = box.contains(gui::Point(float(x) + 0.5f, float(y) + 0.5f));
            (inside ? changedInside : changedOutside) += differs ? 1 : 0;
        }
    EXPECT_GT(changedInside, 2000);
    EXPECT_EQ(changedOutside, 0);

    // The host ends the instance and unloads the library; the interface the
    // proxy holds keeps its code loaded until the proxy lets go. Drawing
    // left nothing behind that pins it for longer.
    shown.destroy();
    other.reset();
    EXPECT_TRUE(hostingWinModuleLoaded(copy));
    root->lock();
    proxy.reset();
    host.reset();
    root->unlock();
    EXPECT_FALSE(hostingWinModuleLoaded(copy));

    gui->destroy(showing.p());
    claphost::destroyHostWindow(window);
    GenericPlugin::processWide().graphicsMode = 1;
    DeleteFileW(hostingWinWide(copy).c_str());
}

// The showing side's services, doing nothing: enough for an interface that
// is made and released without being drawn.
struct HostingWinQuietHost : IGenericPluginInstanceInterfaceHost {
    void lock() override {}
    void unlock() override {}
    void requestPanel(IGenericPluginInstanceInterface*, float, gui::Direction&) override {}
    int32_t suspendLock() override { return 0; }
    void setMouseCapture(IGenericPluginInstanceInterface*) override {}
    void releaseTimer(void*) override {}
    int32_t releasePanel() override { return 0; }
    void resumeLock(int32_t) override {}
    void backingScale(float& system, float& effective) override { system = effective = 1.0f; }
    void* nativeWindow() override { return nullptr; }
    uint32_t uiThreadId() override { return GetCurrentThreadId(); }
    bool isActive() override { return true; }
    void* acquireTimer(int32_t, ICallback*, intptr_t) override { return this; }
    void setHintText(const char*) override {}
};

TEST(ClapInstanceHosting, TheShownLibraryStaysLoadedUntilItsInterfaceIsReleased) {
    claptest::EntryScope entry;
    claptest::Instance showing;
    const std::string copy = testing::TempDir() + "Marrowick Tarn 4 (kept copy).clap";
    ASSERT_TRUE(CopyFileW(hostingWinWide(claptest::builtLibraryPath()).c_str(), hostingWinWide(copy).c_str(), FALSE));
    std::string error;
    std::unique_ptr<claphost::PluginLibrary> other = claphost::PluginLibrary::load(copy, error);
    ASSERT_NE(other, nullptr) << error;
    claphost::RecordingHost otherHost;
    claphost::Plugin shown = claphost::Plugin::create(*other->entry, otherHost);
    ASSERT_NE(shown.plugin, nullptr);
    InstanceProxyList found = collectInstanceProxies(showing.adapter().plugin.get(), CollectWithoutSelf);
    ASSERT_EQ(found.proxies.size(), 1u);
    HostingWinQuietHost host;
    IGenericPluginInstanceInterface* face = found.proxies[0]->createInstanceInterface(&host);
    ASSERT_NE(face, nullptr);

    // The host ends the instance and unloads the library: the interface
    // keeps its code loaded and answers as detached.
    shown.destroy();
    other.reset();
    EXPECT_TRUE(hostingWinModuleLoaded(copy));
    EXPECT_FALSE(face->isAttached());
    releaseModule(face->release());
    EXPECT_FALSE(hostingWinModuleLoaded(copy));
    DeleteFileW(hostingWinWide(copy).c_str());
}
