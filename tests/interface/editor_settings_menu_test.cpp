// The main editor's help menu: the product's four settings entries in their
// place after the frame's first entries, their checks taken from the shared
// settings when the menu is built, what choosing each one switches, and the
// collision colours of the accessible-colours setting.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "editor_fixture.h"
#include "engine/tarn_settings.h"
#include "eq-display/analyzer/plotter.h"
#include "eq-display/controls/eq_piano_display.h"
#include "eq-display/product/tarn_controller.h"
#include "gui/menu_model.h"
#include "instance-list/tarn_instance_list.h"

using namespace editortest;

namespace {

// The five shared settings the menu shows, put back as they were after each
// test (they are process-wide and written to the store).
class SettingsMenuFixture : public EditorFixture {
public:
    SettingsMenuFixture()
        : EditorFixture(kStereoLayout, 950.0f, 570.0f, false), shared(TarnPlugin::tarnSharedSettings()) {
        saved = {shared->showComponentDisplays.get(), shared->showMouseFrequency.get(), shared->autoEQSketch.get(),
                 shared->autoAdjustDisplayRange.get(), shared->useAccessibleColors.get()};
    }
    ~SettingsMenuFixture() {
        shared->showComponentDisplays.assign(saved[0]);
        shared->showMouseFrequency.assign(saved[1]);
        shared->autoEQSketch.assign(saved[2]);
        shared->autoAdjustDisplayRange.assign(saved[3]);
        shared->useAccessibleColors.assign(saved[4]);
    }

    // The menu as the frame builds it at every opening.
    gui::PopupMenu& menu() {
        e().buildHelpMenu();
        return *e().helpMenu;
    }
    static std::vector<std::string> texts(const gui::Menu& m) {
        std::vector<std::string> r;
        for (int32_t i = 0; i < m.count(); ++i) r.push_back(m.item(i)->text.get());
        return r;
    }
    static std::vector<bool> checks(const gui::Menu& m, int32_t from, int32_t to) {
        std::vector<bool> r;
        for (int32_t i = from; i <= to; ++i) r.push_back(m.item(i)->checked.get());
        return r;
    }

    TarnPlugin::TarnSharedSettings* shared;
    std::vector<bool> saved;
};

} // namespace

TEST(EditorSettingsMenu, ProductEntriesFollowTheFramesFirstTwoAndTheRestIsUnchanged) {
    SettingsMenuFixture f;
    f.openEditor();
    const std::vector<std::string> expected = {"Help Topics",
                                               "Show Interactive Help Hints",
                                               "-",
                                               "Show EQ Parameter Display",
                                               "Show Frequency On Hover",
                                               "Auto-EQ Sketch",
                                               "Auto-Adjust Display Range",
                                               "Use Accessible Colors",
                                               "-",
                                               "Marrowick Web Site",
                                               "Marrowick Support",
                                               "-",
                                               "About"};
    EXPECT_EQ(SettingsMenuFixture::texts(f.menu()), expected);
    // Rebuilt at every opening: still one set of entries.
    EXPECT_EQ(SettingsMenuFixture::texts(f.menu()), expected);
    EXPECT_TRUE(f.menu().item(2)->isSeparator());
}

TEST(EditorSettingsMenu, ChecksShowTheSharedSettingsAtEachBuild) {
    SettingsMenuFixture f;
    f.openEditor();
    for (const std::vector<bool>& pattern :
         {std::vector<bool>{true, false, true, false}, std::vector<bool>{false, true, false, true}}) {
        f.shared->showMouseFrequency.assign(pattern[0]);
        f.shared->autoEQSketch.assign(pattern[1]);
        f.shared->autoAdjustDisplayRange.assign(pattern[2]);
        f.shared->useAccessibleColors.assign(pattern[3]);
        EXPECT_EQ(SettingsMenuFixture::checks(f.menu(), 4, 7), pattern);
    }
}

TEST(EditorSettingsMenu, EachEntryFlipsItsSettingAndThisEditorsDisplay) {
    SettingsMenuFixture f;
    TarnInterface& e = f.openEditor();
    TarnController& c = *e.controller;
    ASSERT_NE(e.pianoRoll, nullptr);
    struct Entry {
        int32_t index;
        Property<bool>* setting;
        // What the editor shows of it after the change.
        std::function<bool()> shown;
    };
    const Entry entries[] = {
        {4, &f.shared->showMouseFrequency,
         [&] {
             EXPECT_EQ(e.pianoRoll->highlightOnHover, c.showMouseFrequency.get());
             return c.showMouseFrequency.get();
         }},
        {5, &f.shared->autoEQSketch, [&] { return c.autoEQSketch.get(); }},
        {6, &f.shared->autoAdjustDisplayRange, [&] { return c.autoRange.get(); }},
    };
    for (const Entry& x : entries) {
        SCOPED_TRACE(x.index);
        for (int32_t round = 0; round < 2; ++round) {
            const bool before = x.setting->get();
            f.menu().item(x.index)->select();
            EXPECT_EQ(x.setting->get(), !before);
            EXPECT_EQ(x.shown(), !before);
            // The next build shows the new state.
            EXPECT_EQ(f.menu().item(x.index)->checked.get(), !before);
        }
    }
}

TEST(EditorSettingsMenu, EqParameterDisplayEntryKeepsTheFramesCheckAndAction) {
    SettingsMenuFixture f;
    f.openEditor();
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        f.shared->showComponentDisplays.assign(on);
        gui::MenuItem* item = f.menu().item(3);
        EXPECT_EQ(item->text.get(), "Show EQ Parameter Display");
        EXPECT_EQ(item->checked.get(), on);
        item->select();
        EXPECT_EQ(f.shared->showComponentDisplays.get(), !on);
    }
}

TEST(EditorSettingsMenu, AccessibleColoursSwitchTheCollisionStripAndTheInstanceList) {
    SettingsMenuFixture f;
    const gui::Color stripOff{152, 17, 30, 128}, listOff{152, 17, 30, 255};
    const gui::Color stripOn{176, 166, 181, 128}, listOn{176, 166, 181, 255};
    // The editor opens with the colours of the stored setting.
    f.shared->useAccessibleColors.assign(true);
    TarnInterface& e = f.openEditor();
    CollisionSpectrumPlotter* strip = e.controller->collisionPlotter;
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(e.instanceList, nullptr);
    EXPECT_EQ(strip->secondFillColor.get(), stripOn);
    EXPECT_EQ(e.instanceList->collisionColor.get(), listOn);
    // The strip fades in from clear at its top.
    EXPECT_EQ(strip->fillColor.get().alpha, 0);

    // Twice through the menu returns to the first colours.
    f.menu().item(7)->select();
    EXPECT_FALSE(f.shared->useAccessibleColors.get());
    EXPECT_EQ(strip->secondFillColor.get(), stripOff);
    EXPECT_EQ(e.instanceList->collisionColor.get(), listOff);
    f.menu().item(7)->select();
    EXPECT_TRUE(f.shared->useAccessibleColors.get());
    EXPECT_EQ(strip->secondFillColor.get(), stripOn);
    EXPECT_EQ(e.instanceList->collisionColor.get(), listOn);
}
