// The maker editor's preset browser in a real window: a press on the preset
// name dragged onto a preset and released there loads it, and the options
// menu as the system shows it starts with "Type To Search".
#include <windows.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "framework/preset_cache.h"
#include "framework/preset_folder.h"
#include "framework/preset_library_support.h"
#include "gui/dpi.h"
#include "gui/root_control.h"
#include "gui/windows/host_fixture.h"
#include "gui/windows/windows_interface.h"
#include "plugin-ui/maker_fixture.h"
#include "plugin-ui/preset-browser/preset_browser.h"
#include "plugin-ui/preset-browser/preset_list.h"
#include "plugin-ui/windows/native_menu.h"

namespace pluginuitest {
namespace {

gui::Point centreOf(gui::Control* c) { return c->rootOffset() + gui::Point(c->width.get() / 2, c->height.get() / 2); }
// Mouse messages carry whole client coordinates, x in the low word and y in the high one, so
// fractions are dropped: 40.5 becomes 40. With the display scale held at 1, root coordinates can
// be used as they are.
LPARAM at(gui::Point p) { return MAKELPARAM(int(p.x), int(p.y)); }

// The editor in a GDI window inside the test host, with its browser over a
// main preset folder of three presets that the process-wide cache indexed.
struct WindowsBrowser : ::testing::Test {
    WindowsBrowser() {
        gui::graphicsAccelerationMode = 0;
        gui::displayScaleOverride = 1.0f;
        // The flag is in place before initialize() runs.
        plugin.flags |= GenericPlugin::PresetCache;
        plugin.initialize();
        parameters = {&plugin.addFloat("Gain", -24.0f, 24.0f, 0.0f),
                      &plugin.addFloat("Frequency", 20.0f, 20000.0f, 1000.0f)};
        PresetManager* manager = plugin.presetManager(-1);
        const std::string root = tree.path("Presets\\");
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(createFolderRecursive(root));
        for (const char* name : {"bright", "lead", "pad"})
            EXPECT_TRUE(
                plugin.parameters.saveFile(root + name + ".mkp", GenericPlugin::processWide().presetFormatVersion));
        manager->setFolder(root);
        manager->refresh();
        // The editor is built only after the scan has finished, so the browser finds all three
        // presets indexed.
        EXPECT_TRUE(presettest::waitForScan(*GenericPlugin::processWide().presetCache));

        ui = new gui::WindowsInterface(wintest::createHost(),
                                       gui::Rect(0, 0, float(plugin.interfaceWidth()), float(plugin.interfaceHeight())),
                                       "");
        auto* knobStyle = new gui::Knob::Style(ui);
        // One solid bitmap fills all four slots, as no test here looks at a knob's face.
        const int32_t face = widgettest::addSolidBitmap(*ui, 40, 40, widgettest::kNormalRed);
        knobStyle->setBitmaps(face, face, face, face);
        editor = new TestMakerEditor(ui, &plugin, nullptr, knobStyle, parameters, {});
        browser = editor->createPresetBrowser();
        wintest::pumpFor(30);
    }
    ~WindowsBrowser() override {
        // The renderer is shut down before the editor is deleted. The last wait lets a running
        // scan finish before the members, with the temporary folder among them, are destroyed.
        editor->storeInterfaceState();
        ui->rootControl()->shutDown();
        delete editor;
        presettest::waitForScan(*GenericPlugin::processWide().presetCache);
    }

    // Declared first and therefore destroyed last, so the folder outlasts the plug-in that uses
    // it.
    presettest::TempTree tree;
    ImageOverrides images;
    EditorTestPlugin plugin;
    std::vector<AbstractPluginParameter*> parameters;
    gui::WindowsInterface* ui = nullptr;
    TestMakerEditor* editor = nullptr;
    PresetBrowser* browser = nullptr;
};

TEST_F(WindowsBrowser, APressOnTheNameDraggedOntoAPresetAndReleasedLoadsIt) {
    ASSERT_NE(browser, nullptr);
    HWND window = ui->root->window;
    const gui::Point name = centreOf(editor->frameButtons[GenericPluginInterface::PresetNameButton]);
    // Posted messages are handled only while the test pumps. The drag waits until the browser is
    // open and fully faded in.
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at(name));
    ASSERT_TRUE(wintest::pumpUntil([&] { return browser->isOpen() && browser->opacity.get() == 255; }));

    ASSERT_FALSE(browser->columns.empty());
    PresetList* first = browser->columns[0];
    ASSERT_EQ(first->rows().size(), 3u);
    // The presets are bright, lead and pad, so row 1 is "lead".
    const gui::Point lead = centreOf(first->rows()[1]);
    // Two moves, 20 to the left of the target and then onto it, both with the button held, so the
    // window sees a drag arrive and not just one jump.
    PostMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, at(lead - gui::Point(20, 0)));
    PostMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, at(lead));
    // The button is released only after the list has selected the row under the pointer.
    ASSERT_TRUE(wintest::pumpUntil([&] { return first->selectedIndex() == 1; }));
    PostMessageW(window, WM_LBUTTONUP, 0, at(lead));
    const std::string expected = tree.path("Presets\\lead.mkp");
    EXPECT_TRUE(wintest::pumpUntil([&] { return plugin.presetState->presetPath.get() == expected; }));
    // The drag-release closes the browser a moment later.
    EXPECT_TRUE(wintest::pumpUntil([&] { return !browser->isOpen(); }));
}

TEST_F(WindowsBrowser, TheOptionsMenuReadBackNativelyStartsWithTypeToSearch) {
    ASSERT_NE(browser, nullptr);
    // The setting is shared by the whole process, so it is set here for the check mark to be
    // certain.
    GenericPlugin::processWide().sharedSettings->presetBrowserTypeToSearch.assign(true);
    const std::vector<std::string> lines = showNatively(editor->presetsMenu);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[x] Type To Search");
    EXPECT_EQ(lines[1], "-");
    // The entry must not appear a second time below the separator.
    EXPECT_NE(lines[2], "[x] Type To Search");
}

} // namespace
} // namespace pluginuitest
