/*
 * Checks the instance list against worked numbers: toolbar layout, row heights, stored settings,
 * key handling, the warning about older plug-ins and the borrowed frame buttons. Apart from the
 * static warning text, tests build a fresh InstanceListFixture, open and close the list through
 * it, and settle it before reading a state that follows a fade. The object from
 * tarnSharedSettings() outlives a fixture, so a test that changes it has to put it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/tarn_settings.h"
#include "gui/root_control.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/image_label.h"
#include "gui/widgets/switch.h"
#include "gui/widgets/toggle_button.h"
#include "instance_list_fixture.h"
#include "plugin-ui/preset-browser/search_box.h"

using listtest::InstanceListFixture;
using listtest::Track;

namespace {

constexpr int32_t kListKeyEscape = 9;

gui::ImageLabel* listHintLabel(InstanceListFixture& f) { return f.e().helpHintLabel(); }

// Gives an empty string when the label or its text is null, so a missing warning fails the
// comparison instead of dereferencing null.
std::string listHintText(InstanceListFixture& f) {
    gui::ImageLabel* label = listHintLabel(f);
    return label && label->text ? label->text->text.get() : std::string();
}

} // namespace

TEST(InstanceListModel, ConstructionReadsTheSharedSettingsAndBuildsTheToolbar) {
    InstanceListFixture f;
    TarnPlugin::TarnSharedSettings* shared = TarnPlugin::tarnSharedSettings();
    ASSERT_NE(shared, nullptr);
    TarnInstanceList& l = f.list();
    EXPECT_EQ(l.zoomLevel.get(), shared->instanceListZoomLevel.get());
    EXPECT_EQ(l.zoomSlider->value.get(), l.zoomLevel.get());
    EXPECT_EQ(l.autoZoomToggle->on.get(), shared->instanceListAutoZoom.get());
    EXPECT_EQ(l.minimapToggle->on.get(), shared->instanceListShowMinimap.get());
    EXPECT_EQ(l.backgroundColor.get().word(), 0xFF1E181Bu);
    EXPECT_EQ(l.opacity.get(), 0);

    // Toolbar order, the filter field's size, the pinned filter greyed out.
    const std::vector<gui::Control*> order = {l.zoomSlider,    l.autoZoomToggle,     l.filterField,
                                              l.optionsButton, l.filterPinnedToggle, l.helpSlot,
                                              l.minimapToggle, l.fullScreenSlot,     l.closeButton};
    // Starting at -1 lets the first control sit at index 0. The indices only have to rise, so
    // other children may lie between the listed ones.
    int32_t previous = -1;
    for (gui::Control* c : order) {
        ASSERT_EQ(c->currentParentControl(), l.toolbar);
        EXPECT_GT(l.toolbar->indexOfChild(c), previous);
        previous = l.toolbar->indexOfChild(c);
    }
    EXPECT_EQ(l.filterField->width.get(), 140.0f);
    EXPECT_EQ(l.filterField->height.get(), 22.0f);
    EXPECT_FALSE(l.filterPinnedToggle->enabled.get());
    EXPECT_EQ(l.filterPinnedToggle->opacity.get(), 90);

    // The toolbar from (R - 850) / 2 + 320 to 3 pixels short of the right edge.
    EXPECT_EQ(l.toolbar->left.get(), 370.0f);
    EXPECT_EQ(l.toolbar->left.get() + l.toolbar->width.get(), 947.0f);
    // 40 + 530 = 570: the scroll area runs from below the toolbar to the window's bottom edge.
    EXPECT_EQ(l.scrollArea->top.get(), 40.0f);
    EXPECT_EQ(l.scrollArea->height.get(), 530.0f);
}

TEST(InstanceListModel, ToolbarStartFollowsTheWindowWidthInWholePixels) {
    // (R - 850) / 2 truncates towards zero.
    const struct {
        float width;
        float left;
    } cases[] = {{950, 370}, {951, 370}, {953, 371}, {1350, 570}, {849, 320}, {700, 245}};
    // 951 gives 101 / 2 = 50 and so 370 again, while 953 gives 51 and 371. Below 850 the quotient
    // is not positive: 849 gives -1 / 2 = 0 and 320, where rounding down would give 319, and 700
    // gives -75 and 245.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        InstanceListFixture f(c.width, 570.0f);
        EXPECT_EQ(f.list().toolbar->left.get(), c.left);
    }
}

TEST(InstanceListModel, RowHeightsGrowGeometricallyFromSixtyToTheLargest) {
    // Hmax = clamp(0.45 x list height, 200, 600); h = 60 (Hmax / 60)^(z / 7).
    const struct {
        float height;
        float hmax;
    } cases[] = {{570, 256.5f}, {300, 200}, {1500, 600}, {1000, 450}};
    // 0.45 x 570 = 256.5 and 0.45 x 1000 = 450 lie within the limits; 300 gives 135, raised to
    // 200, and 1500 gives 675, cut to 600.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        InstanceListFixture f(950.0f, c.height);
        TarnInstanceList& l = f.list();
        EXPECT_FLOAT_EQ(l.maximumItemHeight(), c.hmax);
        for (int32_t z = 0; z <= 7; ++z) {
            l.zoomLevel.assign(z);
            const double expected = 60.0 * std::pow(double(c.hmax) / 60.0, z / 7.0);
            // Single-precision exp and log: a few units in the last place.
            EXPECT_NEAR(l.itemHeight(), expected, expected * 4e-7) << "level " << z;
            // The auto-zoomed row: 200 at level 0, Hmax at level 7.
            const double grown = (200.0 + (expected - 60.0) * (c.hmax - 200.0) / (c.hmax - 60.0)) / expected;
            // zoomScale() is a factor on the row height, so the grown height is divided by the
            // plain one. For Hmax 256.5 it falls from 200 / 60 = 3.33 at level 0 to 1 at level 7;
            // for Hmax 200 the grown row is 200 at every level.
            EXPECT_NEAR(l.zoomScale(), grown, grown * 4e-6) << "level " << z;
        }
        l.zoomLevel.assign(0);
        EXPECT_EQ(l.itemHeight(), 60.0f);
    }
}

TEST(InstanceListModel, TheIncompatibleWarningNamesEachProductOnceInOrder) {
    EXPECT_EQ(TarnInstanceList::incompatibleWarningText({}), "");
    // The input is unsorted and holds a duplicate; the names come out sorted, once each, with a
    // line break after the last one too.
    EXPECT_EQ(TarnInstanceList::incompatibleWarningText({"Marrowick Older", "Marrowick Anvil", "Marrowick Older"}),
              "Your session contains Marrowick plug-ins that cannot be shown by this version of Tarn. To fix this, "
              "please update all your Marrowick plug-ins to the latest versions.\n\nIncompatible Marrowick plug-ins "
              "found:\nMarrowick Anvil\nMarrowick Older\n");
}

TEST(InstanceListModel, SettingsAreStoredOnlyOutsideConstruction) {
    InstanceListFixture f;
    TarnInstanceList& l = f.list();
    TarnPlugin::TarnSharedSettings* shared = TarnPlugin::tarnSharedSettings();
    const int32_t level = shared->instanceListZoomLevel.get();
    // A level that differs from the stored one, so an unwanted store would show. Assigning
    // zoomLevel must not reach the shared settings by itself either, or the check after
    // storeSettings() would fail.
    l.zoomLevel.assign(level == 5 ? 4 : 5);
    l.constructing = true;
    l.storeSettings();
    EXPECT_EQ(shared->instanceListZoomLevel.get(), level);
    l.constructing = false;
    // Switching the toggle stores without an explicit storeSettings(), and writes the zoom level
    // along with the toggle's own state.
    l.autoZoomToggle->on.assign(!shared->instanceListAutoZoom.get());
    EXPECT_EQ(shared->instanceListAutoZoom.get(), l.autoZoomToggle->on.get());
    EXPECT_EQ(shared->instanceListZoomLevel.get(), l.zoomLevel.get());
    // Back as it was for the programs that read the same settings.
    l.zoomLevel.assign(level);
    // This switch writes both values back, so zoomLevel has to be restored before it; in the other
    // order the changed level would stay in the shared settings.
    l.autoZoomToggle->on.assign(!l.autoZoomToggle->on.get());
}

TEST(InstanceListModel, EscClosesTheListUnlessFullScreenWasEnteredInsideIt) {
    InstanceListFixture f;
    TarnInstanceList& l = f.list();
    // Closed: the key is not the list's.
    EXPECT_FALSE(l.keyPressed(kListKeyEscape, 0, 0));
    f.open();
    EXPECT_EQ(l.opacity.get(), 255);
    // With a modifier, or while the filter is being typed into, not taken.
    EXPECT_FALSE(l.keyPressed(kListKeyEscape, 0, gui::ModAlt));
    EXPECT_FALSE(l.keyPressed(kListKeyEscape, 0, 0x80));
    l.editingLabel = true;
    EXPECT_FALSE(l.keyPressed(kListKeyEscape, 0, 0));
    l.editingLabel = false;
    // Full screen entered while the list was open: the first Esc leaves it.
    f.root->fullScreen.assign(true);
    EXPECT_FALSE(l.keyPressed(kListKeyEscape, 0, 0));
    f.root->fullScreen.assign(false);
    EXPECT_TRUE(l.keyPressed(kListKeyEscape, 0, 0));
    EXPECT_EQ(f.e().controller->controllerMode.get(), EQSketchController::MainEditor);
    // The mode changes within the key call, but the opacity is 0 only once the list has faded out.
    f.settle(100);
    EXPECT_EQ(l.opacity.get(), 0);
}

TEST(InstanceListModel, OpenedInFullScreenEscClosesAtOnce) {
    InstanceListFixture f;
    f.root->fullScreen.assign(true);
    // Opening with full screen already on sets openedInFullScreen, and the list then takes Esc
    // although full screen is still on, unlike in the test above.
    f.open();
    EXPECT_TRUE(f.list().openedInFullScreen);
    EXPECT_TRUE(f.list().keyPressed(kListKeyEscape, 0, 0));
}

TEST(InstanceListModel, AnOlderInterfaceVersionIsNamedOnceInTheWarning) {
    InstanceListFixture f;
    // One below the current interface version already counts as incompatible. Both instances carry
    // the same product name, which has to appear once.
    f.addOther("Old EQ", {"Bass", {1}, 0}, kGenericPluginInterfaceVersion - 1, "Marrowick Older");
    f.addOther("Old EQ 2", {"Drums", {2}, 0}, kGenericPluginInterfaceVersion - 1, "Marrowick Older");
    f.open();
    const std::string expected = TarnInstanceList::incompatibleWarningText({"Marrowick Older"});
    EXPECT_EQ(listHintText(f), expected);
    gui::ImageLabel* label = listHintLabel(f);
    // Shown whatever the help-hint setting, and closed by a click.
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->visible.get());
    label->clickedEvent.notify(label);
    EXPECT_FALSE(label->visible.get());
    // Neither the older instance nor its name reaches a row.
    for (TarnInstanceList::Item* item : f.list().items)
        for (IGenericPluginInstance* i : item->instances)
            EXPECT_EQ(std::string(i->displayName()).rfind("Old EQ", 0), std::string::npos);

    // Both older instances are still there at the second opening, yet the dismissed label stays
    // hidden and incompatibleWarningShown stays set.
    f.close();
    f.open();
    EXPECT_FALSE(label->visible.get());
    EXPECT_TRUE(f.list().incompatibleWarningShown);
}

TEST(InstanceListModel, TheFrameButtonsMoveIntoTheToolbarWhileTheListIsShown) {
    InstanceListFixture f;
    TarnInstanceList& l = f.list();
    gui::Control* help = f.e().frameButtons[GenericPluginInterface::HelpButton];
    gui::Control* size = f.e().frameButtons[GenericPluginInterface::SizeButton];
    ASSERT_NE(help, nullptr);
    ASSERT_NE(size, nullptr);
    // Parents are read before the list opens, since opening changes them. The help button's slot
    // is what moves to the toolbar and back, so the checks follow the slot.
    gui::Control* slot = help->currentParentControl();
    gui::Control* bar = slot->currentParentControl();
    ASSERT_EQ(bar, f.e().topBar);
    f.open();
    EXPECT_EQ(slot->currentParentControl(), l.toolbar);
    EXPECT_EQ(l.toolbar->indexOfChild(slot) + 1, l.toolbar->indexOfChild(l.helpSlot));
    EXPECT_EQ(size->currentParentControl(), &l);
    // The size button goes into the list itself, not the toolbar, 24 pixels in from the right and
    // bottom edges: at 926 and 546.
    EXPECT_EQ(size->left.get(), 950.0f - 24.0f);
    EXPECT_EQ(size->top.get(), 570.0f - 24.0f);
    // The Close button ends the list mode; the help button goes back two
    // places before the top bar's end.
    l.closeButton->clickedEvent.notify(l.closeButton);
    EXPECT_EQ(f.e().controller->controllerMode.get(), EQSketchController::MainEditor);
    f.settle(100);
    EXPECT_EQ(slot->currentParentControl(), bar);
    EXPECT_NE(size->currentParentControl(), &l);
    EXPECT_EQ(l.opacity.get(), 0);
}
