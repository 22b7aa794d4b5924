#include "plugin-ui/generic_plugin_interface_base.h"

#include <gtest/gtest.h>

#include "gui/text.h"
#include "interface_fixture.h"

namespace pluginuitest {
namespace {

TEST(InterfaceConstruction, SeedsRecordsOnceAndFinishesTheWindow) {
    InterfaceKit kit;
    FloatPluginParameter& gain = kit.plugin.addFloat("Gain", -12.0f, 12.0f, 3.0f);
    TestPluginInterface& editor = kit.open();
    gui::Knob* knob = kit.addBoundKnob(gain, {10, 10});
    int layoutEvents = 0;
    editor.channelLayoutChangedEvent.addHandler(
        new NotifyEvent::HandlerImplFunc([&](void* sender) { layoutEvents += sender == &editor; }));
    kit.finish();

    const GenericPlugin::UndoHistory& history = *kit.plugin.undoHistory;
    EXPECT_EQ(history.snapshots.records[0].label, "Initial state");
    EXPECT_EQ(history.snapshots.records[0].values, std::vector<float>{3.0f});
    EXPECT_EQ(history.position, 0);
    EXPECT_EQ(history.undoCount, 0);
    const GenericPlugin::CompareStates& ab = *kit.plugin.compareStates;
    EXPECT_TRUE(ab.initialised);
    EXPECT_FALSE(ab.changedSinceCopy);
    EXPECT_EQ(ab.snapshots.records[0].values, std::vector<float>{3.0f});
    EXPECT_EQ(ab.snapshots.records[1].values, std::vector<float>{3.0f});

    // The read-out sits on top of the controls, its name part bold.
    ParameterValueDisplay& display = kit.display();
    EXPECT_EQ(display.parent.get(), kit.root);
    EXPECT_EQ(kit.root->childList().back(), &display);
    EXPECT_TRUE(display.text(0)->bold.value);
    EXPECT_FALSE(display.text(1)->bold.value);
    EXPECT_EQ(display.opacity.value, 0);
    EXPECT_TRUE(knob->doubleClicksEnabled.value);
    EXPECT_TRUE(kit.window->ready);
    EXPECT_TRUE(kit.window->bitmapList->loaded);
    EXPECT_EQ(layoutEvents, 1);

    // Reopening on a history that has moved on keeps it as it is.
    gain.setValue(5.0f, 0);
    editor.pushUndoSnapshot(-1);
    widgettest::FakeClock clock;
    auto* window = new widgettest::KitInterface(clock);
    { TestPluginInterface second(window, &kit.plugin, nullptr); }
    EXPECT_EQ(history.snapshots.records[0].label, "Initial state");
    EXPECT_EQ(history.snapshots.records[0].values, std::vector<float>{3.0f});
    EXPECT_EQ(history.snapshots.records[1].values, std::vector<float>{5.0f});
    EXPECT_EQ(history.position, 1);
    EXPECT_EQ(history.undoCount, 1);
}

} // namespace
} // namespace pluginuitest
