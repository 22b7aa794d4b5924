// The size button's menu as the system shows it for an editor in the test
// host window, against the screen's real available area.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/windows/host_fixture.h"
#include "gui/windows/windows_interface.h"
#include "gui/widgets/select_button.h"
#include "plugin-ui/frame_fixture.h"
#include "plugin-ui/size_button.h"
#include "plugin-ui/windows/native_menu.h"

namespace pluginuitest {
namespace {

TEST(WindowsFrameSize, TheSizeMenuGreysTheScalesTheScreenCannotHold) {
    gui::graphicsAccelerationMode = 0;
    gui::displayScaleOverride = 1.0f;
    EditorTestPlugin plugin;
    plugin.initialize();
    plugin.addFloat("Gain", -24.0f, 24.0f, 0.0f);
    auto* ui = new gui::WindowsInterface(wintest::createHost(), gui::Rect(0, 0, 950, 570), "");
    auto frame = std::make_unique<TestFrame>(ui, &plugin, nullptr, nullptr);
    frame->completeConstruction();
    gui::SelectButton* button = addSizeButton(*frame, nullptr);
    frame->frameButtons[GenericPluginInterface::SizeButton] = button;
    frame->attachSizeButton(button);

    // 1600 x 1000 less 165 for the taskbar: 1600 x 835 holds every size, and
    // 950 x 570 at most min(1.68, 1.46) times.
    const gui::Point area = ui->platformDelegate->availableScreenSize();
    EXPECT_EQ(area, gui::Point(1600, 835));
    EXPECT_EQ(showNatively(static_cast<gui::PopupMenu*>(button->itemMenu())),
              (std::vector<std::string>{"Mini", "Small", "[x] Medium", "Large", "Very Large", "-", "Scaling",
                                        "  [x] 100% (Monitor Default)", "  125%", "  150% (off)", "  175% (off)",
                                        "  200% (off)", "  225% (off)", "  250% (off)", "  300% (off)"}));
    EXPECT_EQ(ui->root->lockNesting(), 0);

    frame.reset();
    wintest::pumpFor(10);
    gui::displayScaleOverride = 0.0f;
    gui::graphicsAccelerationMode = 1;
}

} // namespace
} // namespace pluginuitest
