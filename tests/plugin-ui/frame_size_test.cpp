// The frame's interface size and scaling: the size button's menu against the
// monitor's available area, the host resize, the root's resize, the size
// check after monitor changes, the scaling items and their stored overrides,
// the full-screen step and the component displays.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <thread>
#include <vector>

#include "frame_fixture.h"
#include "gui/root_control.h"
#include "gui/text.h"
#include "gui/widgets/image_label.h"
#include "gui/widgets/select_button.h"
#include "maker_fixture.h"
#include "menus_fixture.h"
#include "plugin-ui/size_button.h"
#include "resources/image_resources.h"

namespace pluginuitest {
namespace {

// A monitor whose available area (interface units) the test sets.
class AreaDelegate : public RecordingDelegate {
public:
    gui::Point availableScreenSize() override { return area; }
    gui::Point area{1920, 875};
};

// The product editor with a help hint label, logging the frame hooks that
// follow a resize.
class SizeFrame : public TestFrame {
public:
    SizeFrame(gui::UserInterface* ui, GenericPlugin* plugin, InterfaceListener* listener, gui::Animator* a)
        : TestFrame(ui, plugin, listener, a), label(new gui::ImageLabel(ui)) {
        label->setBounds(0, 3, 200, 40);
        label->parent.set(ui->rootControl());
        label->visible.set(false);
    }
    gui::ImageLabel* helpHintLabel() override { return label; }
    void layoutBars() override {
        hooks.push_back("layoutBars");
        TestFrame::layoutBars();
    }
    void adaptToSize() override {
        hooks.push_back("adaptToSize");
        TestFrame::adaptToSize();
    }
    void relayout() override {
        // The size menu is brought up to date before the product lays out.
        hooks.push_back("relayout:" + std::to_string(sizeButton() ? sizeButton()->value.get() : -9));
    }
    void updateBackground() override {
        hooks.push_back("updateBackground");
        TestFrame::updateBackground();
    }

    gui::ImageLabel* label; // a child of the root
    std::vector<std::string> hooks;
};

// Counts the scale changes the backing reports.
class ScaleCounter : public gui::DeviceBacking::BackingScaleListener {
public:
    void backingScaleChanged() override { ++changes; }
    int32_t changes = 0;
};

// The editor at the "Medium" size with the size button in the root, its
// clicks going to the size choice as the frame's click handler does.
struct SizeKit {
    SizeKit() : delegate(static_cast<AreaDelegate*>(kit.window->platformDelegate)) { registerImageResources(); }
    ~SizeKit() { kit.frame.reset(); }

    void open(GenericPluginInterface::InterfaceListener* listener) {
        kit.root->setBounds(0, 0, 950, 570);
        frame = new SizeFrame(kit.ui.release(), &kit.plugin, listener, kit.animator.release());
        kit.frame.reset(frame);
        frame->completeConstruction();
        button = addSizeButton(*frame, nullptr);
        frame->frameButtons[GenericPluginInterface::SizeButton] = button;
        button->clickedEvent.setHandler(
            new NotifyEvent::HandlerImplFunc([this](void*) { frame->chooseInterfaceSize(); }));
        frame->attachSizeButton(button);
        frame->hooks.clear();
    }

    FrameKit kit{new AreaDelegate};
    AreaDelegate* delegate; // owned by the interface
    SizeFrame* frame = nullptr;
    gui::SelectButton* button = nullptr;
};

class FrameSize : public ::testing::Test {
protected:
    void open() {
        s.open(&kit.hostEditor);
        frame = s.frame;
        button = s.button;
    }

    GenericPlugin::Settings& settings() { return *kit.plugin.settings; }
    gui::PopupMenu* menu() { return static_cast<gui::PopupMenu*>(button->itemMenu()); }
    std::vector<std::string> shownMenu() { return MenuKit::show(menu()); }
    // The scaling submenu's lines, without their indentation.
    std::vector<std::string> scalingLines() {
        std::vector<std::string> lines;
        for (const std::string& line : shownMenu())
            if (line.rfind("  ", 0) == 0) lines.push_back(line.substr(2));
        return lines;
    }
    void chooseSize(const std::string& name) { MenuKit::choose(menu(), {name}); }
    void chooseScale(const std::string& text) { MenuKit::choose(menu(), {"Scaling", text}); }
    gui::Point rootSize() const { return gui::Point(kit.root->width.get(), kit.root->height.get()); }

    SizeKit s;
    FrameKit& kit = s.kit;
    AreaDelegate*& delegate = s.delegate;
    SizeFrame* frame = nullptr;
    gui::SelectButton* button = nullptr;
};

// ------------------------------------------------------------------ the size button

TEST_F(FrameSize, TheSizeButtonIsAnIconWithTheProductsSizesAndTheScalingSubmenu) {
    open();
    EXPECT_EQ(button->width.get(), 20.0f);
    EXPECT_EQ(button->anchors.get(), gui::Control::AnchorRight);
    EXPECT_EQ(button->overlayAlpha.get(), 128);
    EXPECT_EQ(button->overlayAlignment.get(), gui::AlignCentre);
    EXPECT_EQ(button->minimum.get(), -1);
    EXPECT_EQ(button->maximum.get(), 4);
    EXPECT_EQ(button->hintText.get().rfind("The Resize / Scaling button selects between different interface sizes", 0),
              0u);
    EXPECT_NE(button->hintText.get().find("support this interface size."), std::string::npos);

    // The custom size equals "Medium", the stored default, so it is hidden.
    const std::vector<std::string> lines = shownMenu();
    EXPECT_EQ(lines, (std::vector<std::string>{"Mini", "Small", "[x] Medium", "Large", "Very Large", "-", "Scaling",
                                               "  [x] 100% (Monitor Default)", "  125%", "  150%",
                                               // 950 x 570 fits 1920 x 875 at most 1.54 times.
                                               "  175% (off)", "  200% (off)", "  225% (off)", "  250% (off)",
                                               "  300% (off)"}));
}

TEST_F(FrameSize, WithoutSizesTheButtonOnlyScales) {
    // The product's table, emptied for this test only.
    struct NoSizes {
        NoSizes() { std::swap(kept, GenericPlugin::processWide().interfaceSizes); }
        ~NoSizes() { std::swap(kept, GenericPlugin::processWide().interfaceSizes); }
        std::vector<GenericPlugin::InterfaceSize> kept;
    } noSizes;
    open();
    EXPECT_EQ(button->hintText.get().rfind("The Resize / Scaling button sets the preferred interface scaling.", 0), 0u);
    // "Custom Size" alone (the test product is resizable) takes the scaling submenu.
    const std::vector<std::string> lines = shownMenu();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "-");
    EXPECT_EQ(lines[2], "Scaling");
}

TEST_F(FrameSize, SizesTheMonitorCannotHoldAreGreyed) {
    open();
    struct Case {
        gui::Point area;
        std::vector<bool> enabled; // Mini .. Very Large
    } cases[] = {
        {{1920, 875}, {true, true, true, true, true}},
        {{1366, 603}, {true, true, true, false, false}},
        // As wide as the area: no room for the window, greyed.
        {{950, 700}, {true, true, false, false, false}},
        {{951, 571}, {true, true, true, false, false}},
        // The smallest size is offered on any monitor.
        {{100, 100}, {true, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.area.x << " x " << c.area.y);
        delegate->area = c.area;
        shownMenu();
        const auto& entries = button->menuItems();
        for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(entries[1 + i]->enabled.get(), c.enabled[i]) << i;
    }
}

TEST_F(FrameSize, AFixedSizeProductOffersNoCustomSize) {
    kit.plugin.resizable = false;
    open();
    EXPECT_EQ(button->minimum.get(), 0);
    delegate->area = gui::Point(1366, 603);
    const std::vector<std::string> lines = shownMenu();
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              (std::vector<std::string>{"Mini", "Small", "[x] Medium", "Large (off)", "Very Large (off)"}));
}

TEST_F(FrameSize, CustomSizeShowsForCustomSizesAndGreysLikeTheOthers) {
    open();
    gui::MenuItem* custom = button->menuItems()[0];
    shownMenu();
    EXPECT_FALSE(custom->visible.get()); // equal to "Medium", the current layout

    // Dragging the host window to a size of its own.
    kit.root->setSize(1000, 600);
    EXPECT_EQ(settings().interfaceLayout.get(), -1);
    EXPECT_EQ(button->value.get(), -1);
    const std::vector<std::string> lines = shownMenu();
    EXPECT_EQ(lines[0], "[x] Custom Size");
    EXPECT_TRUE(custom->enabled.get());
    delegate->area = gui::Point(1000, 875);
    shownMenu();
    EXPECT_FALSE(custom->enabled.get());

    // Back on a table size: hidden again, unless the layout stays custom.
    kit.root->setSize(1150, 690);
    EXPECT_EQ(settings().interfaceLayout.get(), 3);
    shownMenu();
    EXPECT_FALSE(custom->visible.get());
    settings().interfaceLayout.assign(-1);
    shownMenu();
    EXPECT_TRUE(custom->visible.get());
}

// ------------------------------------------------------------------ choosing a size

TEST_F(FrameSize, ChoosingASizeLeavesFullScreenStoresItAndAsksTheHost) {
    open();
    kit.root->fullScreen.assign(true);
    chooseSize("Large");
    EXPECT_FALSE(kit.root->fullScreen.get());
    EXPECT_EQ(settings().interfaceLayout.get(), 3);
    ASSERT_EQ(kit.hostEditor.resizeRequests.size(), 1u);
    EXPECT_EQ(kit.hostEditor.resizeRequests[0], gui::Point(1150, 690));
    EXPECT_EQ(rootSize(), gui::Point(1150, 690));
    EXPECT_FALSE(frame->label->visible.get());
    // The check mark follows.
    EXPECT_EQ(shownMenu()[3], "[x] Large");
}

TEST(FrameSizeHost, AHostThatCannotResizeGetsTheHintEvenWithHelpHintsOff) {
    const std::string expected =
        "Your host cannot dynamically resize the plug-in interface. To apply the new interface size, simply close the "
        "plug-in interface and then re-open it.";
    for (const bool withListener : {true, false}) {
        SCOPED_TRACE(withListener ? "refused" : "no listener");
        SizeKit s;
        GenericPlugin::processWide().sharedSettings->showInteractiveHelp.set(false);
        s.kit.hostEditor.acceptResize = false;
        s.open(withListener ? &s.kit.hostEditor : nullptr);
        MenuKit::choose(static_cast<gui::PopupMenu*>(s.button->itemMenu()), {"Small"});
        EXPECT_EQ(s.kit.plugin.settings->interfaceLayout.get(), 1);
        EXPECT_EQ(s.kit.hostEditor.resizeRequests.size(), withListener ? 1u : 0u);
        EXPECT_EQ(s.kit.root->width.get(), 950.0f);
        EXPECT_TRUE(s.frame->label->visible.get());
        EXPECT_EQ(s.frame->label->text->text.get(), expected);
        // It stays until clicked: hover hints cannot replace it.
        EXPECT_FALSE(s.kit.window->hintUpdatesEnabled);
        GenericPlugin::processWide().sharedSettings->showInteractiveHelp.set(true);
    }
}

// ------------------------------------------------------------------ the root resized

TEST_F(FrameSize, AResizedRootIsStoredAndTheFrameFollowsIt) {
    open();
    auto* fullScreen = new gui::Button(kit.window, nullptr);
    fullScreen->parent.set(kit.root);
    frame->frameButtons[GenericPluginInterface::FullScreenButton] = fullScreen;

    kit.root->setSize(1000, 600);
    EXPECT_EQ(settings().interfaceLayout.get(), -1);
    EXPECT_EQ(settings().interfaceWidth.get(), 1000);
    EXPECT_EQ(settings().interfaceHeight.get(), 600);
    // The background is rebuilt for the new size; the size menu is up to date
    // before the product lays out.
    EXPECT_EQ(frame->hooks, (std::vector<std::string>{"updateBackground", "layoutBars", "adaptToSize", "relayout:-1"}));

    // In full screen the size is not stored, but the button follows the root.
    frame->hooks.clear();
    kit.root->fullScreen.assign(true);
    kit.root->setSize(1600, 1000);
    EXPECT_TRUE(fullScreen->on.get());
    EXPECT_EQ(settings().interfaceWidth.get(), 1000);
    kit.root->fullScreen.assign(false);
    kit.root->setSize(1000, 600);
    EXPECT_FALSE(fullScreen->on.get());
}

TEST_F(FrameSize, ARootTheSettingsClampIsResizedOnceToTheClampedSize) {
    open();
    struct Case {
        gui::Point asked;
        gui::Point kept;
    } cases[] = {
        {{500, 200}, {760, 335}},         // below the smallest size
        {{20000, 20000}, {16000, 12000}}, // above the stored limits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.asked.x << " x " << c.asked.y);
        frame->hooks.clear();
        kit.root->setSize(c.asked.x, c.asked.y);
        EXPECT_EQ(rootSize(), c.kept);
        EXPECT_EQ(settings().interfaceWidth.get(), int32_t(c.kept.x));
        EXPECT_EQ(settings().interfaceHeight.get(), int32_t(c.kept.y));
        // Only the second pass, at the kept size, lays out.
        EXPECT_EQ(std::count(frame->hooks.begin(), frame->hooks.end(), "layoutBars"), 1);
    }
}

// ------------------------------------------------------------------ monitor changes

TEST_F(FrameSize, TheSizeCheckRunsOnceASecondAfterTheLastMonitorChange) {
    open();
    chooseSize("Very Large");
    ASSERT_EQ(rootSize(), gui::Point(1350, 810));
    kit.hostEditor.resizeRequests.clear();

    delegate->area = gui::Point(1366, 603);
    kit.root->monitorChanged.notify(kit.root);
    kit.clock.advance(400);
    kit.root->monitorChanged.notify(kit.root);
    kit.clock.advance(999);
    EXPECT_EQ(settings().interfaceLayout.get(), 4);
    kit.clock.advance(1);
    // The largest size that fits, not strictly: 950 x 570 in 1366 x 603.
    EXPECT_EQ(settings().interfaceLayout.get(), 2);
    ASSERT_EQ(kit.hostEditor.resizeRequests.size(), 1u);
    EXPECT_EQ(kit.hostEditor.resizeRequests[0], gui::Point(950, 570));
    kit.clock.advance(5000);
    EXPECT_EQ(kit.hostEditor.resizeRequests.size(), 1u);

    // A size exactly as large as the area fits here, though the menu greys it.
    settings().interfaceLayout.assign(3);
    frame->applyInterfaceSize();
    delegate->area = gui::Point(950, 570);
    EXPECT_EQ(shownMenu()[2], "Medium (off)");
    kit.root->monitorChanged.notify(kit.root);
    kit.clock.advance(1000);
    EXPECT_EQ(settings().interfaceLayout.get(), 2);
    EXPECT_EQ(rootSize(), gui::Point(950, 570));

    // Nothing fits: the smallest size.
    delegate->area = gui::Point(700, 300);
    kit.root->monitorChanged.notify(kit.root);
    kit.clock.advance(1000);
    EXPECT_EQ(settings().interfaceLayout.get(), 0);
}

TEST_F(FrameSize, TheSizeCheckCutsACustomSizeToTheAreaAndSkipsFullScreen) {
    open();
    kit.root->setSize(1500, 900);
    ASSERT_EQ(settings().interfaceLayout.get(), -1);
    delegate->area = gui::Point(1366, 603);

    kit.root->fullScreen.assign(true);
    kit.root->monitorChanged.notify(kit.root);
    kit.clock.advance(1000);
    EXPECT_EQ(settings().interfaceWidth.get(), 1500);

    kit.root->fullScreen.assign(false);
    kit.root->monitorChanged.notify(kit.root);
    kit.clock.advance(1000);
    EXPECT_EQ(settings().interfaceLayout.get(), -1);
    EXPECT_EQ(settings().interfaceWidth.get(), 1366);
    EXPECT_EQ(settings().interfaceHeight.get(), 603);
    EXPECT_EQ(rootSize(), gui::Point(1366, 603));
}

// ------------------------------------------------------------------ scaling

TEST_F(FrameSize, ScalingItemsNameTheMonitorDefaultCheckTheEffectiveStepAndGreyWhatCannotFit) {
    open();
    gui::DeviceBacking& backing = kit.window->deviceBacking;
    backing.setSystemScale(1.5f);
    // 950 x 570 in 1200 x 700 units at 1.5: up to min(1.263, 1.228) x 1.5 = 1.84.
    delegate->area = gui::Point(1200, 700);
    EXPECT_EQ(scalingLines(), (std::vector<std::string>{"100%", "125%", "[x] 150% (Monitor Default)", "175%",
                                                        "200% (off)", "225% (off)", "250% (off)", "300% (off)"}));
    backing.normalOverrides[2] = 1;
    backing.updateScale();
    EXPECT_EQ(scalingLines()[1], "[x] 125%");

    // In full screen the smallest size is the reference.
    backing.normalOverrides[2] = -1;
    backing.updateScale();
    kit.root->fullScreen.assign(true);
    // 1140 / 760 x 1.5 = 2.25; the window's own size would allow only 1.8.
    delegate->area = gui::Point(1140, 600);
    const std::vector<std::string> lines = scalingLines();
    EXPECT_EQ(lines[5], "225%");
    EXPECT_EQ(lines[6], "250% (off)");
}

TEST_F(FrameSize, ChoosingAScaleOverridesTheSystemStepAndStoresTheText) {
    open();
    gui::DeviceBacking& backing = kit.window->deviceBacking;
    backing.setSystemScale(1.5f);
    ScaleCounter counter;
    backing.addListener(&counter);
    frame->hooks.clear();
    chooseScale("200%");
    EXPECT_EQ(settings().scalingAdjustments.get(), "150:200");
    EXPECT_EQ(backing.scale(), 2.0f);
    EXPECT_EQ(counter.changes, 1);
    // The frame redraws its background at the new scale; the interface size stays.
    EXPECT_EQ(frame->hooks.front(), "updateBackground");
    EXPECT_EQ(rootSize(), gui::Point(950, 570));
    EXPECT_EQ(settings().interfaceLayout.get(), 2);
    EXPECT_EQ(scalingLines()[4], "[x] 200%");

    // In full screen the full-screen table takes the choice.
    kit.root->fullScreen.assign(true);
    chooseScale("250%");
    EXPECT_EQ(settings().scalingAdjustments.get(), "150:200,F150:250");
    EXPECT_EQ(backing.scale(), 2.5f);
    backing.removeListener(&counter);

    // A window opened later reads the stored text into the same tables.
    gui::DeviceBacking next;
    next.parseOverrides(settings().scalingAdjustments.get());
    EXPECT_EQ(next.normalOverrides, backing.normalOverrides);
    EXPECT_EQ(next.fullScreenOverrides, backing.fullScreenOverrides);
}

TEST_F(FrameSize, ABadStoredScalingTextKeepsItsValidEntriesWhenTheNextChoiceIsStored) {
    open();
    std::string huge;
    while (huge.size() < 10240) huge += "100:150,";
    const struct Case {
        std::string stored;
        std::string afterChoice; // of 125% at the system step 100%
    } cases[] = {
        {"", "100:125"},
        {"abc", "100:125"},
        {"F", "100:125"},
        {"F200:150,abc", "100:125,F200:150"},
        {"150:999", "100:125,150:300"}, // beyond the last step: the last step
        {"125:150,abc", "100:125,125:150"},
        {huge, "100:125"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.substr(0, 20));
        // What a new window does with the stored text.
        settings().scalingAdjustments.assign(c.stored);
        kit.window->deviceBacking.parseOverrides(settings().scalingAdjustments.get());
        chooseScale("125%");
        EXPECT_EQ(settings().scalingAdjustments.get(), c.afterChoice);
        EXPECT_EQ(kit.window->deviceBacking.scale(), 1.25f);
    }
}

TEST_F(FrameSize, FullScreenClimbsToTheLargestStepThatHoldsItsWidth) {
    open();
    gui::DeviceBacking& backing = kit.window->deviceBacking;
    struct Case {
        float availableWidth;
        int32_t windowOverride; // of system step 0
        int32_t fallback;
    } cases[] = {
        {2560, -1, 2},                              // 1.5 x 1500 = 2250 fits, 1.75 x 1500 = 2625 does not
        {2625, -1, 3}, {1499, -1, 0}, {2560, 4, 4}, // never below the step in use
        {5000, -1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.availableWidth << " from " << c.windowOverride);
        kit.root->fullScreen.assign(false);
        backing.fullScreenFallbackStep = -1;
        backing.normalOverrides[0] = c.windowOverride;
        backing.updateScale();
        // The area shrinks with the scale: the same monitor in units.
        delegate->area = gui::Point(c.availableWidth / backing.scale(), 800);
        kit.root->fullScreen.assign(true);
        EXPECT_EQ(backing.fullScreenFallbackStep, c.fallback);
        EXPECT_EQ(backing.effectiveStep(), c.fallback);
    }
}

// ------------------------------------------------------------------ component displays

TEST_F(FrameSize, ComponentDisplaysSetTheirBitInTheMaskAndReapplyTheSize) {
    // The product declares two panels.
    open();
    settings().interfacePanels.setLimits(0, 3);
    settings().interfacePanels.assign(0);
    settings().interfaceLayout.assign(1); // stored, not applied yet
    frame->setComponentDisplay(1, true);
    EXPECT_EQ(settings().interfacePanels.get(), 2);
    ASSERT_EQ(kit.hostEditor.resizeRequests.size(), 1u);
    EXPECT_EQ(kit.hostEditor.resizeRequests[0], gui::Point(775, 465));
    EXPECT_EQ(std::count(frame->hooks.begin(), frame->hooks.end(), "adaptToSize"), 2); // resize, then the panel

    frame->setComponentDisplay(0, true);
    EXPECT_EQ(settings().interfacePanels.get(), 3);
    frame->setComponentDisplay(1, false);
    EXPECT_EQ(settings().interfacePanels.get(), 1);
    // A panel the product does not have: the mask stays within its limits.
    frame->setComponentDisplay(5, true);
    EXPECT_EQ(settings().interfacePanels.get(), 3);
    for (const int32_t bad : {-1, 31, 1000}) frame->setComponentDisplay(bad, true);
    EXPECT_EQ(settings().interfacePanels.get(), 3);

    // In full screen the size waits.
    kit.hostEditor.resizeRequests.clear();
    kit.root->fullScreen.assign(true);
    settings().interfaceLayout.assign(3);
    frame->setComponentDisplay(0, false);
    EXPECT_EQ(settings().interfacePanels.get(), 2);
    EXPECT_TRUE(kit.hostEditor.resizeRequests.empty());
}

// ------------------------------------------------------------------ in the maker's bottom bar

TEST(MakerSizeButton, TheProductsSizeButtonSitsInTheBottomBarAndItsChoiceResizes) {
    MakerKit kit;
    TestMakerEditor& editor = kit.open([](TestMakerEditor& e) { e.createSizeButton(); });
    auto* button = dynamic_cast<gui::SelectButton*>(editor.frameButtons[GenericPluginInterface::SizeButton]);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->width.get(), 20.0f);
    EXPECT_EQ(button->currentStyle(), editor.barButtonStyle);

    kit.setAvailableArea(1366, 603);
    auto* menu = static_cast<gui::PopupMenu*>(button->itemMenu());
    const std::vector<std::string> lines = MenuKit::show(menu);
    EXPECT_EQ(
        std::vector<std::string>(lines.begin(), lines.begin() + 7),
        (std::vector<std::string>{"Mini", "Small", "[x] Medium", "Large (off)", "Very Large (off)", "-", "Scaling"}));
    // The frame's click handler takes the choice.
    MenuKit::choose(menu, {"Small"});
    EXPECT_EQ(kit.plugin.settings->interfaceLayout.get(), 1);
    ASSERT_EQ(kit.hostEditor.resizeRequests.size(), 1u);
    EXPECT_EQ(kit.root->width.get(), 775.0f);
    EXPECT_EQ(kit.root->height.get(), 465.0f);
}

} // namespace
} // namespace pluginuitest
