// The interface's preset clipboard through the Windows clipboard.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "gui/dpi.h"
#include "gui/windows/host_fixture.h"
#include "gui/windows/windows_interface.h"
#include "plugin-ui/interface_fixture.h"

namespace pluginuitest {
namespace {

TEST(WindowsInterfaceClipboard, PresetTextRoundTripsWithANonAsciiName) {
    // Both settings are process-wide, so the last two lines set them to 0.0f and 1 for the tests
    // that follow.
    gui::graphicsAccelerationMode = 0;
    gui::displayScaleOverride = 1.0f;
    EditorTestPlugin plugin;
    FloatPluginParameter& level = plugin.addFloat("Level", 0.0f, 1.0f, 0.25f);
    plugin.initialize();
    auto* ui = new gui::WindowsInterface(wintest::createHost(), gui::Rect(0, 0, 200, 100), "");
    {
        // Lives in an inner block so that it is destroyed before the messages are pumped and the
        // globals change.
        TestPluginInterface editor(ui, &plugin, nullptr);
        // The literal is split before the "e" because that letter is a hex digit and would
        // otherwise be read as part of the escape \x9F.
        const std::string name =
            "Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC";
        plugin.setPresetName(name, -1);
        level.setValue(0.75f, 0);
        editor.copyPresetToClipboard();
        EXPECT_NE(ui->platformDelegate->clipboardText().find(name), std::string::npos);
        EXPECT_TRUE(editor.clipboardHoldsPreset());

        // Moves the parameter away from the copied 0.75, so the check after the paste can pass
        // only if pasting sets it.
        level.setValue(0.1f, 0);
        EXPECT_TRUE(editor.pasteFromClipboard());
        EXPECT_FLOAT_EQ(level.value(), 0.75f);

        // Replaces the preset on the same clipboard, so the check has to judge the present content
        // and not remember the earlier copy.
        ui->platformDelegate->setClipboardText("plain text");
        EXPECT_FALSE(editor.clipboardHoldsPreset());
    }
    wintest::pumpFor(10);
    gui::displayScaleOverride = 0.0f;
    gui::graphicsAccelerationMode = 1;
}

} // namespace
} // namespace pluginuitest
