/*
 * Checks the menu items that appendOtherInstanceItems() adds for the other running instances. The
 * fixture creates instances that join the shared instance list, and the function finds them there,
 * given only the asking instance. The tests then look at which instances are listed, in what
 * order, which one is checked and what number a selection passes to the callback.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/instance_list.h"
#include "framework/test_instance.h"
#include "interface/eq-match/other_instance_menu.h"

using frameworktest::TestInstance;

namespace {

class OtherInstanceMenu : public ::testing::Test {
protected:
    // Track path, project and display name are set before join(), so the instance joins complete.
    // The fixture owns it through a unique_ptr, which keeps the returned reference valid when the
    // vector grows.
    TestInstance& make(const std::string& name, std::vector<int32_t> trackPath, const std::string& project = "Song",
                       int32_t version = kGenericPluginInterfaceVersion, const std::string& product = "Tarn 4") {
        instances.push_back(std::make_unique<TestInstance>(name, version, product));
        TestInstance& i = *instances.back();
        i.context.path = std::move(trackPath);
        i.context.projectNameText = project;
        i.display = " "; // equal display names: the track decides the order
        i.join(0);
        return i;
    }
    // Every instance leaves the list before any is destroyed, so none stays registered for the
    // next test.
    void TearDown() override {
        for (auto& i : instances) i->leave();
        instances.clear();
    }

    struct Item {
        std::string text;
        bool checked;
    };
    static std::vector<Item> items(const gui::Menu& menu) {
        std::vector<Item> r;
        for (int32_t k = 0; k < menu.count(); ++k) r.push_back({menu.item(k)->text.value, menu.item(k)->checked.value});
        return r;
    }

    std::vector<std::unique_ptr<TestInstance>> instances;
};

} // namespace

TEST_F(OtherInstanceMenu, ListsOtherInstancesOfTheProductInTrackOrder) {
    TestInstance& self = make("Self", {0});
    make("Drums", {3});
    make("Bass", {1}, "Other project");
    make("Vocals", {2});
    // Left out for its different type, as the next one is for its older version and product. Bass
    // above stays in although its project differs.
    make("Other type", {1}).typeId = 7;
    make("Old version", {1}, "Song", 15, "Tarn 3");

    gui::Menu menu;
    menu.insertItem(0, new gui::MenuItem("Existing"));
    std::vector<int32_t> chosen;
    // Indices into instances follow the make() calls: 1 is Drums, 2 is Bass, 3 is Vocals.
    const int32_t vocals = instances[3]->instanceNumber();
    appendOtherInstanceItems(menu, &self, vocals, [&](int32_t n) { chosen.push_back(n); });
    const std::vector<Item> listed = items(menu);
    ASSERT_EQ(listed.size(), 4u);
    // Appended after what the menu held, the current instance checked.
    EXPECT_EQ(listed[0].text, "Existing");
    EXPECT_EQ(listed[1].text, "Bass");
    EXPECT_EQ(listed[2].text, "Vocals");
    EXPECT_EQ(listed[3].text, "Drums");
    EXPECT_FALSE(listed[1].checked);
    EXPECT_TRUE(listed[2].checked);
    EXPECT_FALSE(listed[3].checked);

    // Item 3 is Drums and item 1 is Bass, so the callback has to receive each item's own instance
    // number, in the order of selection.
    menu.item(3)->select();
    menu.item(1)->select();
    EXPECT_EQ(chosen, (std::vector<int32_t>{instances[1]->instanceNumber(), instances[2]->instanceNumber()}));

    // No instance has the number -1, so the same three items appear with none checked.
    gui::Menu none;
    appendOtherInstanceItems(none, &self, -1, [](int32_t) {});
    ASSERT_EQ(none.count(), 3);
    for (const Item& i : items(none)) EXPECT_FALSE(i.checked) << i.text;
}

TEST_F(OtherInstanceMenu, AloneGivesNoItem) {
    TestInstance& self = make("Self", {0});
    gui::Menu menu;
    // The asking instance is never offered to itself, and no placeholder takes its place.
    appendOtherInstanceItems(menu, &self, -1, [](int32_t) {});
    EXPECT_EQ(menu.count(), 0);
}
