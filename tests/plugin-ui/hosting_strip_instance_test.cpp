/*
 * Checks the strip of a compact instance interface: the menu entries it gathers, the preset
 * browser it opens, and how the interface answers undo snapshots and dropped files. The fixture
 * builds a plug-in whose factory returns an interface with a ready strip, and the tests drive it
 * by direct calls or mouse events. Actions set on the interface reach the strip when it fills its
 * menu, and opening that menu turns the visible entries into browser buttons. A recording target
 * notes what a chosen action received and whether the browser was open then, which reveals the
 * order of closing and calling.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/menu_model.h"
#include "hosting_fixture.h"
#include "widgets/kit_fakes.h"
#include "plugin-ui/instance-hosting/marrowick_instance_control.h"
#include "plugin-ui/preset-browser/preset_browser.h"
#include "resources/image_resources.h"

using namespace pluginuitest;

namespace {

using Strip = MarrowickPluginInstanceInterfaceControl;

// A product's strip: its own entries around the showing side's, one of them
// hidden.
class ShownStripControl : public Strip {
public:
    using Strip::Strip;
    // The base fills first, then both entries go in at index 0, so the later insert ends up on
    // top: "Copy Settings", "Hidden", then the separator and the showing side's actions.
    void fillInstanceMenu(gui::PopupMenu* menu) override {
        Strip::fillInstanceMenu(menu);
        auto* hidden = new gui::MenuItem("Hidden");
        hidden->visible.assign(false);
        menu->insertItem(0, hidden);
        auto* own = new gui::MenuItem("Copy Settings");
        own->selected.setHandler(new NotifyEvent::HandlerImplFunc([this](void*) { ++ownChosen; }));
        menu->insertItem(0, own);
    }
    int32_t ownChosen = 0;
};

// The product's compact interface over the maker's, with the strip as its
// content at (10, 20), 300 x 200.
class ShownStripInterface : public MarrowickPluginInstanceInterface {
public:
    // Builds in a fixed order: platform delegate, styles, strip, header, and the strip's bounds
    // last, after completeConstruction.
    ShownStripInterface(GenericPlugin* plugin, IGenericPluginInstanceInterfaceHost* host,
                        AbstractPluginParameter* bypass, AbstractPluginParameter* level)
        : MarrowickPluginInstanceInterface(plugin, host) {
        // A platform that makes texts, as the showing window's does: the
        // browser's labels need them.
        auto* platform = new widgettest::KitDelegate;
        platform->userInterface = ui;
        // The old delegate is deleted before its pointer is overwritten, as nothing here could
        // reach it afterwards.
        delete ui->platformDelegate;
        ui->platformDelegate = platform;
        createInstanceStyles();
        auto* content = new ShownStripControl(this);
        content->bypassParameter = bypass;
        content->outputLevelParameter = level;
        contentControl = content;
        content->parent.set(ui->rootControl());
        // Attaching the strip to the root does not settle its place among the children, so it is
        // moved to the front of the child list.
        ui->rootControl()->setChildIndex(content, 0);
        content->buildHeader();
        completeConstruction();
        content->setBounds(10.0f, 20.0f, 300.0f, 200.0f);
    }
    // The cast holds because the constructor stores a ShownStripControl in contentControl.
    ShownStripControl* content() const { return static_cast<ShownStripControl*>(contentControl); }
};

class ShownStripPlugin : public EditorTestPlugin {
public:
    // Members initialise in declaration order after the base, so the parameters can be added here,
    // bypass before level.
    ShownStripPlugin() : bypass(addIndexed("Bypass", 0, 1, 0)), level(addFloat("Output Level", -24.0f, 24.0f, 0.0f)) {}
    IGenericPluginInstanceInterface* createInstanceInterface(void* host) override {
        return new ShownStripInterface(this, static_cast<IGenericPluginInstanceInterfaceHost*>(host), &bypass, &level);
    }
    IndexedPluginParameter<int32_t>& bypass;
    FloatPluginParameter& level;
};

// Records each call with the browser's state at that moment.
struct MenuTarget : ICallback {
    void callback(intptr_t context) override {
        contexts.push_back(context);
        // Without a browser set, the short-circuit records false, so browserOpen says something
        // only once a test has assigned the browser.
        browserOpen.push_back(browser && browser->isOpen());
    }
    std::vector<intptr_t> contexts;
    std::vector<bool> browserOpen;
    PresetBrowser* browser = nullptr;
};

struct ShownStripKit : ::testing::Test {
    ShownStripKit() {
        registerImageResources();
        plugin.initialize();
        shown = static_cast<ShownStripInterface*>(plugin.createInstanceInterface(&host));
        shown->setRootSize(800.0f, 600.0f);
        shown->setHeaderOpacity(1.0f);
    }
    // The destructor body runs before the members are destroyed, so the interface is released
    // while the plug-in and host it was given still exist.
    ~ShownStripKit() override {
        if (shown) shown->release();
    }

    // Presses and releases a browser button where it lies.
    static void choose(gui::Control* button) {
        // The point is in the button's own coordinates, half its width and height, and the release
        // uses the same point so that both land on the button.
        const gui::Point p(button->local().width() * 0.5f, button->local().height() * 0.5f);
        button->mouseDown(0, p, 0);
        button->mouseUp(0, p, 0);
    }

    RecordingInstanceHost host;
    ShownStripPlugin plugin;
    ShownStripInterface* shown = nullptr;
    MenuTarget target;
};

// The calls name Strip::fillInstanceMenu explicitly to bypass the product's override, whose two
// extra entries would spoil the counts. The menu is filled repeatedly without being cleared, which
// works because the first two fills add nothing.
TEST_F(ShownStripKit, TheShowingSidesActionsFollowASeparator) {
    gui::PopupMenu* menu = shown->content()->instanceMenu;
    ASSERT_NE(menu, nullptr);
    shown->content()->Strip::fillInstanceMenu(menu);
    EXPECT_EQ(menu->count(), 0) << "no actions, no separator";
    const InstanceMenuAction unusable[] = {{nullptr, &target, 1, 0, 0}, {"Lost", nullptr, 2, 0, 0}};
    shown->setInstanceMenuActions(unusable, 2);
    shown->content()->Strip::fillInstanceMenu(menu);
    EXPECT_EQ(menu->count(), 0) << "nothing usable, no separator either";

    // Entries without a text or a target are no entries.
    const InstanceMenuAction actions[] = {{"Pin Similar Colors", &target, 7, 0, 0},
                                          {nullptr, &target, 8, 0, 0},
                                          {"Lost", nullptr, 9, 0, 0},
                                          {"Solo", &target, 10, 0, 0}};
    shown->setInstanceMenuActions(actions, 4);
    shown->content()->Strip::fillInstanceMenu(menu);
    // One separator plus the two usable actions out of four, kept in their given order.
    ASSERT_EQ(menu->count(), 3);
    EXPECT_TRUE(menu->item(0)->isSeparator());
    EXPECT_EQ(menu->item(1)->text.value, "Pin Similar Colors");
    EXPECT_EQ(menu->item(2)->text.value, "Solo");
    menu->item(2)->select();
    EXPECT_EQ(target.contexts, std::vector<intptr_t>{10});
}

TEST_F(ShownStripKit, VisibleEntriesBecomeBrowserButtonsThatCloseTheBrowserFirst) {
    const InstanceMenuAction actions[] = {{"Pin Similar Colors", &target, 7, 0, 0}, {"Solo", &target, 10, 0, 0}};
    shown->setInstanceMenuActions(actions, 2);
    EXPECT_TRUE(shown->presetAnchorRect().isEmpty());
    ShownStripControl* strip = shown->content();
    strip->openInstanceMenu();
    PresetBrowser* browser = strip->presetBrowser;
    ASSERT_NE(browser, nullptr);
    // The browser exists only after the first opening, so the target learns of it here, before a
    // button is chosen.
    target.browser = browser;
    EXPECT_TRUE(browser->isOpen());
    EXPECT_EQ(browser->currentParentControl(), shown->ui->rootControl());
    // The product's own entry, then the two actions; the hidden entry and the
    // separator make none.
    ASSERT_EQ(browser->extraButtons.size(), 3u);

    // Button 2 is "Solo", after "Copy Settings" and "Pin Similar Colors", hence context 10. The
    // recorded false shows that the browser had closed before the callback ran.
    choose(browser->extraButtons[2]);
    EXPECT_EQ(target.contexts, std::vector<intptr_t>{10});
    EXPECT_EQ(target.browserOpen, std::vector<bool>{false});

    strip->openInstanceMenu();
    // Reopening reuses the same browser, so its buttons must be replaced; if they piled up there
    // would be six.
    ASSERT_EQ(browser->extraButtons.size(), 3u) << "the old buttons went";
    choose(browser->extraButtons[0]);
    EXPECT_EQ(strip->ownChosen, 1);
    // The anchor rectangle was empty before the first opening; now that a browser exists it is the
    // browser's bounds.
    EXPECT_EQ(shown->presetAnchorRect(), browser->bounds.value);
}

TEST_F(ShownStripKit, TheBrowserOpensBesideTheStrip) {
    ShownStripControl* strip = shown->content();
    strip->openInstanceMenu();
    PresetBrowser* browser = strip->presetBrowser;
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->rootInsets.value, gui::BasicRect<float>(8, 8, 8, 8));
    // Bounds as edges in root coordinates: 10 + 300 = 310 and 20 + 200 = 220.
    EXPECT_EQ(browser->anchorRect.value, gui::BasicRect<float>(10, 20, 310, 220));
    // The menu button's centre: right edge 2 in, vertically centred.
    EXPECT_EQ(browser->origin.value, gui::BasicPoint<float>(10 + 300 - 2 - 10, 20 + 100));
    EXPECT_EQ(browser->margins.value, gui::BasicRect<float>(24, 13, 24, 24));
    EXPECT_EQ(browser->headerHeight.value, 35.0f);
}

TEST_F(ShownStripKit, APressOnTheMenuButtonOpensTheBrowserAndLetsGo) {
    ShownStripControl* strip = shown->content();
    const gui::Rect b = strip->instanceMenuButton->bounds.value;
    // The button's bounds are relative to the strip, so the strip's position (10, 20) is added to
    // reach the window coordinates that mouseEvent takes.
    const gui::Point at(10 + (b.left + b.right) * 0.5f, 20 + (b.top + b.bottom) * 0.5f);
    shown->mouseEvent(0, 0, at, 0);
    ASSERT_NE(strip->presetBrowser, nullptr);
    EXPECT_TRUE(strip->presetBrowser->isOpen());
    // Checked between the two mouse events: the button has let go although the release has not
    // arrived yet.
    EXPECT_FALSE(strip->instanceMenuButton->isPressed());
    shown->mouseEvent(2, 0, at, 0);
}

TEST_F(ShownStripKit, EverySnapshotRefreshesUndoAndRedo) {
    ShownStripControl* strip = shown->content();
    EXPECT_FALSE(strip->undoButton->visible.value);
    // The value changes before the snapshot, so there is a step to undo when the buttons are
    // refreshed.
    plugin.level.setValue(4.0f, 1);
    shown->pushUndoSnapshot(-1);
    EXPECT_TRUE(strip->undoButton->visible.value);
    EXPECT_TRUE(strip->undoButton->enabled.value);
}

TEST_F(ShownStripKit, AFileDroppedOnTheShownInstanceLoadsAsAPreset) {
    const std::string folder = plugin.presetManager(-1)->path + "Shown\\";
    ASSERT_TRUE(createFolderRecursive(folder));
    plugin.level.setValue(5.0f, 1);
    ASSERT_TRUE(shown->savePresetFile(PresetInfo(folder + "Five.mkp")));
    // The level leaves 5 after saving, so reading 5 again can only come from the dropped file.
    plugin.level.setValue(0.0f, 1);
    shown->fileDropped(gui::Point(50, 50), (folder + "Five.mkp").c_str());
    EXPECT_EQ(plugin.level.value(), 5.0f);
}

} // namespace
