// The maker editor in a real window: a click on "MIDI Learn" opens the
// MIDI-learn overlay over the editor.
#include <windows.h>

#include <gtest/gtest.h>

#include "gui/dpi.h"
#include "gui/root_control.h"
#include "gui/windows/host_fixture.h"
#include "gui/windows/windows_interface.h"
#include "plugin-ui/maker_fixture.h"
#include "plugin-ui/midi_learn_controller.h"

namespace pluginuitest {
namespace {

TEST(WindowsMakerMidiLearn, ASyntheticClickOnMidiLearnOpensTheOverlay) {
    gui::graphicsAccelerationMode = 0;
    gui::displayScaleOverride = 1.0f;
    ImageOverrides images;
    EditorTestPlugin plugin;
    plugin.initialize();
    // Braced initialisers are evaluated left to right, so Gain is added before Frequency. The
    // vector holds pointers to the plug-in's own parameters, so the plug-in must outlive the
    // editor.
    std::vector<AbstractPluginParameter*> parameters{&plugin.addFloat("Gain", -24.0f, 24.0f, 0.0f),
                                                     &plugin.addFloat("Frequency", 20.0f, 20000.0f, 1000.0f)};
    auto* ui = new gui::WindowsInterface(
        wintest::createHost(), gui::Rect(0, 0, float(plugin.interfaceWidth()), float(plugin.interfaceHeight())), "");
    auto* knobStyle = new gui::Knob::Style(ui);
    // One bitmap fills all four slots, since nothing here looks at the knob's picture.
    const int32_t face = widgettest::addSolidBitmap(*ui, 40, 40, widgettest::kNormalRed);
    knobStyle->setBitmaps(face, face, face, face);
    auto* editor = new TestMakerEditor(ui, &plugin, nullptr, knobStyle, parameters, {});
    // Reads the editor's pointer anew on each call, as it changes once the click is handled. The
    // cast gives null both for no controller and for one of another type.
    const auto overlay = [editor] { return dynamic_cast<MidiLearnController*>(editor->midiLearnController); };
    wintest::pumpFor(30);

    gui::Control* learn = editor->frameButtons[GenericPluginInterface::MidiLearnButton];
    ASSERT_NE(learn, nullptr);
    const gui::Point at = learn->rootOffset() + gui::Point(learn->local().width() / 2, learn->local().height() / 2);
    const LPARAM where = MAKELPARAM(int(at.x), int(at.y));
    HWND window = ui->root->window;
    // Posted, not sent: both messages wait in the queue until the pump below dispatches them, as
    // with real input. The overlay therefore cannot be expected before that wait.
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
    PostMessageW(window, WM_LBUTTONUP, 0, where);
    EXPECT_TRUE(wintest::pumpUntil([&] { return overlay() != nullptr; }));
    EXPECT_TRUE(editor->midiLearnActive.get());
    ASSERT_NE(overlay(), nullptr);
    EXPECT_EQ(ui->rootControl()->childList().back(), overlay());
    // Finding the overlay does not mean it is fully visible yet, so this waits separately for its
    // opacity to reach 255.
    EXPECT_TRUE(wintest::pumpUntil([&] { return overlay()->opacity.get() == 255; }));

    // The order matters: the state is stored while the editor and its controls still exist, then
    // the root shuts down, and the editor is deleted last.
    editor->storeInterfaceState();
    ui->rootControl()->shutDown();
    delete editor;
}

} // namespace
} // namespace pluginuitest
