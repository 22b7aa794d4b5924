// The instance list across libraries (Wine and Xvfb): two copies of the
// built plug-in library under file names of their own, one instance each on
// two tracks, the first one's editor in a host window with its list opened
// by a click on the bottom bar's button. The other library's row draws that
// library's compact interface, and that library stays loaded while the
// first one's list holds its interface.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "adapters/clap/clap_gui.h"
#include "adapters/clap/windows/clap_windows_editor.h"
#include "base/strings.h"
#include "clap/clap_test_support.h"
#include "gui/widgets/button.h"
#include "interface/tarn_interface.h"

namespace {

constexpr uint32_t kListWinWidth = 950;
constexpr uint32_t kListWinHeight = 570;

std::wstring listWinWide(const std::string& utf8) {
    const std::u16string w = utf8ToUtf16(utf8);
    return std::wstring(w.begin(), w.end());
}

bool listWinLoaded(const std::string& path) { return GetModuleHandleW(listWinWide(path).c_str()) != nullptr; }

// Where the bottom bar's instance-list button lies in an editor of the
// window's size: measured on this program's own editor (the same code).
POINT listWinButtonCentre() {
    claptest::EntryScope entry;
    claptest::Instance probe;
    probe.adapter().plugin->storeInterfaceSize(kListWinWidth, kListWinHeight);
    const auto* gui = static_cast<const clap_plugin_gui_t*>(probe.p()->get_extension(probe.p(), CLAP_EXT_GUI));
    std::string error;
    HWND window = HWND(claphost::createHostWindow(kListWinWidth, kListWinHeight, error));
    POINT centre{-1, -1};
    clap_window_t parent{};
    parent.api = CLAP_WINDOW_API_WIN32;
    parent.win32 = window;
    if (gui && window && gui->create(probe.p(), CLAP_WINDOW_API_WIN32, false) && gui->set_parent(probe.p(), &parent)) {
        auto* editor = static_cast<ClapWindowsEditorWindow*>(probe.adapter().editor->openWindowObject());
        auto* content = editor ? dynamic_cast<TarnInterface*>(editor->content) : nullptr;
        if (gui::Button* b = content ? content->instanceListButton : nullptr) {
            const gui::Point o = b->rootOffset();
            const float s = editor->backingScale();
            centre = POINT{LONG((o.x + b->width.get() * 0.5f) * s), LONG((o.y + b->height.get() * 0.5f) * s)};
        }
        gui->destroy(probe.p());
    }
    claphost::destroyHostWindow(window);
    return centre;
}

HWND listWinEditorWindow(HWND host) {
    struct Search {
        HWND found = nullptr;
    } search;
    EnumChildWindows(
        host,
        [](HWND w, LPARAM data) -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(w, name, 64);
            if (std::wcscmp(name, L"MK_UIWindow") != 0) return TRUE;
            reinterpret_cast<Search*>(data)->found = w;
            return FALSE;
        },
        LPARAM(&search));
    return search.found;
}

// The maker-wide graphics choice set to GDI for the test's length (every
// library reads it when its first instance starts), so that the windows can
// be read back; the previous value comes back after.
struct ListWinGdiOnly {
    ListWinGdiOnly() {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Marrowick", 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE,
                            nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        DWORD size = sizeof(previous);
        hadPrevious =
            RegQueryValueExW(key, kName, nullptr, nullptr, reinterpret_cast<BYTE*>(&previous), &size) == ERROR_SUCCESS;
        const DWORD gdi = 0;
        RegSetValueExW(key, kName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&gdi), sizeof(gdi));
    }
    ~ListWinGdiOnly() {
        if (!key) return;
        if (hadPrevious)
            RegSetValueExW(key, kName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&previous), sizeof(previous));
        else
            RegDeleteValueW(key, kName);
        RegCloseKey(key);
    }
    static constexpr const wchar_t* kName = L"GraphicsAcceleration";
    HKEY key = nullptr;
    DWORD previous = 0;
    bool hadPrevious = false;
};

// One library copy with one instance on a named track.
struct ListWinLibrary {
    ListWinLibrary(const std::string& file, const char* track, uint32_t argb) : path(testing::TempDir() + file) {
        if (!CopyFileW(listWinWide(claptest::builtLibraryPath()).c_str(), listWinWide(path).c_str(), FALSE)) return;
        library = claphost::PluginLibrary::load(path, error);
        if (!library) return;
        host.trackInfo.flags = CLAP_TRACK_INFO_HAS_TRACK_NAME | CLAP_TRACK_INFO_HAS_TRACK_COLOR;
        std::strncpy(host.trackInfo.name, track, sizeof(host.trackInfo.name) - 1);
        host.trackInfo.color =
            clap_color_t{uint8_t(argb >> 24), uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)};
        instance = claphost::Plugin::create(*library->entry, host);
        if (instance.plugin && instance.trackInfo) instance.trackInfo->changed(instance.plugin);
    }
    ~ListWinLibrary() {
        end();
        DeleteFileW(listWinWide(path).c_str());
    }
    // What a host does when the track goes: the instance ends, the library is unloaded.
    void end() {
        if (instance.plugin) instance.destroy();
        instance = claphost::Plugin();
        library.reset();
    }
    // A band's gain through the instance's own flush, as a host does between blocks.
    void setGain(double dB) {
        claphost::InputEvents in;
        in.paramValue(0, instance.parameterId("Band 1 Used"), 1.0);
        in.paramValue(0, instance.parameterId("Band 1 Gain"), dB);
        claphost::OutputEvents out;
        instance.params->flush(instance.plugin, in.list(), out.list());
    }

    std::string path;
    std::string error;
    std::unique_ptr<claphost::PluginLibrary> library;
    claphost::RecordingHost host;
    claphost::Plugin instance;
};

// The rows of the picture where two captures differ: first and last, or
// (-1, -1) when none.
std::pair<int32_t, int32_t> listWinChangedRows(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int32_t first = -1, last = -1;
    for (uint32_t y = 0; y < kListWinHeight; ++y)
        if (!std::equal(a.begin() + std::ptrdiff_t(y * kListWinWidth * 3),
                        a.begin() + std::ptrdiff_t((y + 1) * kListWinWidth * 3),
                        b.begin() + std::ptrdiff_t(y * kListWinWidth * 3))) {
            if (first < 0) first = int32_t(y);
            last = int32_t(y);
        }
    return {first, last};
}

} // namespace

TEST(ClapInstanceListWindow, ARowDrawsTheOtherLibrarysInstanceAndKeepsItLoaded) {
    const POINT button = listWinButtonCentre();
    ASSERT_GE(button.x, 0) << "the bottom bar's instance-list button";

    // Drawn with GDI, so that the window can be read back.
    ListWinGdiOnly gdi;
    ListWinLibrary first("Marrowick Tarn 4 (first).clap", "Drums", 0xFFD04040u);
    ListWinLibrary second("Marrowick Tarn 4 (second).clap", "Bass", 0xFF4080D0u);
    ASSERT_NE(first.instance.plugin, nullptr) << first.error;
    ASSERT_NE(second.instance.plugin, nullptr) << second.error;
    const clap_plugin_t* p = first.instance.plugin;
    const auto* gui = static_cast<const clap_plugin_gui_t*>(p->get_extension(p, CLAP_EXT_GUI));
    ASSERT_NE(gui, nullptr);
    std::string error;
    HWND window = HWND(claphost::createHostWindow(kListWinWidth, kListWinHeight, error));
    ASSERT_NE(window, nullptr) << error;
    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_WIN32, false));
    clap_window_t parent{};
    parent.api = CLAP_WINDOW_API_WIN32;
    parent.win32 = window;
    ASSERT_TRUE(gui->set_scale(p, 1.0));
    ASSERT_TRUE(gui->set_parent(p, &parent));
    ASSERT_TRUE(gui->show(p));
    claphost::pumpMessages(300);
    HWND editor = listWinEditorWindow(window);
    ASSERT_NE(editor, nullptr);

    auto capture = [&](std::vector<uint8_t>& rgb) {
        InvalidateRect(editor, nullptr, FALSE);
        claphost::pumpMessages(400);
        std::string why;
        const bool ok = claphost::captureHostWindow(window, kListWinWidth, kListWinHeight, rgb, why);
        EXPECT_TRUE(ok) << why;
        return ok;
    };
    // Before the list opens, nothing of the other instance shows.
    std::vector<uint8_t> closedBefore, closedAfter, before, after;
    ASSERT_TRUE(capture(closedBefore));
    second.setGain(6.0);
    ASSERT_TRUE(capture(closedAfter));
    EXPECT_EQ(listWinChangedRows(closedBefore, closedAfter).first, -1);

    // The list opens from the bottom bar's button and settles.
    SendMessageW(editor, WM_MOUSEMOVE, 0, MAKELPARAM(button.x, button.y));
    SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(button.x, button.y));
    SendMessageW(editor, WM_LBUTTONUP, 0, MAKELPARAM(button.x, button.y));
    SendMessageW(editor, WM_MOUSEMOVE, 0, MAKELPARAM(4, 4));
    claphost::pumpMessages(2500);

    // The other library's row box follows its instance live.
    ASSERT_TRUE(capture(before));
    second.setGain(-12.0);
    ASSERT_TRUE(capture(after));
    // With MT_RENDER_DIR set the pictures are written there to be looked at.
    if (const char* dir = std::getenv("MT_RENDER_DIR")) {
        claphost::writePng(std::string(dir) + "\\instance_list_before.png", kListWinWidth, kListWinHeight, before);
        claphost::writePng(std::string(dir) + "\\instance_list_after.png", kListWinWidth, kListWinHeight, after);
    }
    const auto changed = listWinChangedRows(before, after);
    ASSERT_GE(changed.first, 0) << "a row's box draws the other library's instance";
    // Inside one row: a box at the list's default zoom is well under 150 high.
    EXPECT_LT(changed.second - changed.first, 150);

    // The host ends the second instance and unloads its library: the list's
    // proxy keeps the code loaded until the list lets the row go.
    second.end();
    EXPECT_TRUE(listWinLoaded(second.path));
    claphost::pumpMessages(2500);
    EXPECT_FALSE(listWinLoaded(second.path)) << "the rebuilt list released the gone instance";

    gui->destroy(p);
    claphost::destroyHostWindow(window);
}
