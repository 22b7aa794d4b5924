// The maker frame's full-screen button in a real window: a click opens the
// full-screen window, Escape leaves it and the button follows.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "gui/dpi.h"
#include "gui/root_control.h"
#include "gui/windows/host_fixture.h"
#include "gui/windows/windows_control.h"
#include "gui/windows/windows_interface.h"
#include "plugin-ui/maker_fixture.h"

namespace pluginuitest {
namespace {

TEST(WindowsMakerFrame, FullScreenButtonOpensTheFullScreenWindowAndEscapeLeavesIt) {
    gui::graphicsAccelerationMode = 0;
    gui::displayScaleOverride = 1.0f;
    // Declared before the plug-in and the editor, so the overridden images outlive both.
    ImageOverrides images;
    // A bottom bar narrower than the window puts the button in the corner.
    images.set("BottomBar.png", 760, 30);
    EditorTestPlugin plugin;
    plugin.initialize();
    FloatPluginParameter& gain = plugin.addFloat("Gain", -24.0f, 24.0f, 0.0f);
    auto* ui = new gui::WindowsInterface(wintest::createHost(), gui::Rect(0, 0, 950, 570), "");
    auto* knobStyle = new gui::Knob::Style(ui);
    auto editor = std::make_unique<TestMakerEditor>(
        ui, &plugin, nullptr, knobStyle, std::vector<AbstractPluginParameter*>{&gain}, TestMakerEditor::Extras());
    auto* root = static_cast<gui::WindowsControl*>(ui->rootControl());
    // Kept because root->window names another window during full screen; the test later compares
    // against this handle to see that the root came back to it.
    HWND child = root->window;
    wintest::pumpFor(20);

    auto* button = editor->frameButton(GenericPluginInterface::FullScreenButton);
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->parent.get(), root);
    // With the scale fixed at 1, root coordinates serve directly as client pixels, so the centre
    // goes into the mouse messages unscaled.
    const gui::Point centre = button->rootOffset() + gui::Point(button->width.get() / 2, button->height.get() / 2);
    const LPARAM at = MAKELPARAM(int(centre.x), int(centre.y));
    // SendMessageW returns only after the window has handled the message, so move, press and
    // release arrive strictly in this order; the pump afterwards runs whatever they left in the
    // queue.
    SendMessageW(child, WM_MOUSEMOVE, 0, at);
    SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(child, WM_LBUTTONUP, 0, at);
    wintest::pumpFor(20);

    EXPECT_TRUE(root->fullScreen.get());
    HWND popup = root->window;
    ASSERT_NE(popup, child);
    EXPECT_TRUE(GetWindowLongW(popup, GWL_STYLE) & WS_POPUP);
    EXPECT_TRUE(button->on.get());

    // Escape goes to the popup, which is the root's window while full screen lasts.
    SendMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    wintest::pumpFor(20);
    EXPECT_FALSE(root->fullScreen.get());
    EXPECT_EQ(root->window, child);
    // Hiding the popup would not be enough: its handle must no longer name a window.
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_FALSE(button->on.get());

    // The editor goes first, then the pump handles messages its teardown may have left, and only
    // then do the global settings change.
    editor.reset();
    wintest::pumpFor(10);
    gui::displayScaleOverride = 0.0f;
    gui::graphicsAccelerationMode = 1;
}

} // namespace
} // namespace pluginuitest
