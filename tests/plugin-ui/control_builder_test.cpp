#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_fixture.h"
#include "gui/widgets/select_button.h"
#include "plugin-ui/control_builder.h"

using namespace pluginuitest;
using gui::Point;

namespace {

std::vector<std::string> menuTexts(const gui::SelectButton* b) {
    std::vector<std::string> out;
    for (const auto* item : b->menuItems()) out.push_back(item->text.value);
    return out;
}

struct BuilderFunctions : ::testing::Test, EditorKit {};

TEST_F(BuilderFunctions, ASelectButtonGetsOneItemPerValueInOrder) {
    auto& shape = plugin.addIndexed("Shape", 0, 3, 0);
    shape.setValueNames("Bell,Low Shelf,High Shelf,Notch");
    auto& order = plugin.addIndexed("Order", 1, 4, 2);
    auto* button = new gui::SelectButton(ui.get(), animator.get());
    button->parent.set(root);
    button->addItem("stale");

    fillSelectButtonFromParameter(button, &shape);
    const std::vector<std::string> shapes{"Bell", "Low Shelf", "High Shelf", "Notch"};
    EXPECT_EQ(button->itemNames(), shapes);
    EXPECT_EQ(menuTexts(button), shapes);

    fillSelectButtonFromParameter(button, &order);
    EXPECT_EQ(button->itemNames(), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(BuilderFunctions, ADisabledControlIsDimmedAndNeverHit) {
    auto* control = place(new gui::Control(ui.get()), gui::Rect(10, 10, 50, 30));
    int clicks = 0;
    control->clickedEvent.addHandler(new NotifyEvent::HandlerImplFunc([&clicks](void*) { ++clicks; }));

    setControlEnabled(control, false, 90);
    EXPECT_EQ(control->opacity.value, 90);
    EXPECT_FALSE(control->enabled.value);
    click(Point(20, 20));
    EXPECT_EQ(clicks, 0);

    setControlEnabled(control, true, 90);
    EXPECT_EQ(control->opacity.value, 255);
    EXPECT_TRUE(control->enabled.value);
    click(Point(20, 20));
    EXPECT_EQ(clicks, 1);
}

} // namespace
