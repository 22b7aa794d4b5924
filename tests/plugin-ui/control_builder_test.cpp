/*
 * Exercises the builder that creates and places an editor's widgets, and two helpers that fill a
 * select button from a parameter and dim a disabled control. The builder carries state between
 * calls: the current parent, an offset that turns root coordinates into that parent's own, and a
 * flexible slot waiting for its control. The order of calls therefore matters: setParent() decides
 * where the following add calls put things, and a pending slot is used up by the next button. The
 * tests read the results back from the widgets' parents, bounds and anchors, and use simulated
 * pointer input where hit testing or hovering counts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_fixture.h"
#include "gui/bitmap.h"
#include "gui/text.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/float_value_button.h"
#include "gui/widgets/image_select_button.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/select_button.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "interface_fixture.h"
#include "plugin-ui/ab_button.h"
#include "plugin-ui/control_builder.h"

using namespace pluginuitest;
using gui::Control;
using gui::Point;
using gui::Rect;

namespace {

// Reads the texts from the menu items themselves, to be held against the button's itemNames().
std::vector<std::string> menuTexts(const gui::SelectButton* b) {
    std::vector<std::string> out;
    for (const auto* item : b->menuItems()) out.push_back(item->text.value);
    return out;
}

struct BuilderFunctions : ::testing::Test, EditorKit {};

TEST_F(BuilderFunctions, ASelectButtonGetsOneItemPerValueInOrder) {
    auto& shape = plugin.addIndexed("Shape", 0, 3, 0);
    shape.setValueNames("Bell,Low Shelf,High Shelf,Notch");
    // It has no value names, so the numbers of its range 1 to 4 serve as texts: 4 - 1 + 1 = 4
    // items.
    auto& order = plugin.addIndexed("Order", 1, 4, 2);
    auto* button = new gui::SelectButton(ui.get(), animator.get());
    button->parent.set(root);
    // Filling must replace what the button holds. This entry has to vanish on the first fill, and
    // the four shapes on the second.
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

    // The last argument is the opacity for the disabled state only; enabling with the same 90
    // brings the control back to 255. The clicks at (20, 20) lie inside its bounds, so the
    // disabled state alone keeps the first one from counting.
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

// ---------------------------------------------------------------- the builder

constexpr int32_t kLeftTopRight = Control::AnchorLeft | Control::AnchorTop | Control::AnchorRight;
// Anchors on two opposite edges make a control stretch along that axis: left and right for a
// horizontal bar, top and bottom for a vertical one.
constexpr int32_t kLeftTopBottom = Control::AnchorLeft | Control::AnchorTop | Control::AnchorBottom;

// An editor interface over the kit with a gain and a four-valued shape
// parameter, 30 x 16 buttons, the kit's 40 x 40 knobs and 60 x 50 arc knobs.
struct Builders : ::testing::Test, InterfaceKit {
    // The members' declaration order matters: the parameters are added to the plug-in before
    // open() creates the editor, and the builder is made last because it takes the editor's
    // address.
    Builders()
        : gain(plugin.addFloat("Gain", -24.0f, 24.0f, 0.0f)),
          shape(plugin.addIndexed("Shape", 0, 3, 0)),
          editor(open()),
          build(&editor) {
        shape.setValueNames("Bell,Low Shelf,High Shelf,Notch");
        const widgettest::LookBitmaps looks = widgettest::addLookBitmaps(*window, 30, 16, 0);
        buttonStyle = new gui::Button::Style(window);
        buttonStyle->setBitmaps(looks.normal, looks.hover, looks.pressed, looks.overlay);
        // One 60 x 50 bitmap serves for all four images and gives the arc knobs their size.
        const int32_t arc = widgettest::addSolidBitmap(*window, 60, 50, widgettest::kHoverGreen);
        arcStyle = new gui::ArcKnob::ArcStyle(window);
        arcStyle->setBitmaps(arc, arc, arc, arc);
    }

    Control* plain() { return new Control(window); }
    // Bounds are relative to the control's parent, so this is a local position, not a root one.
    static Point topLeft(const Control* c) { return Point(c->bounds.value.left, c->bounds.value.top); }
    static Point sizeOf(const Control* c) { return Point(c->bounds.value.width(), c->bounds.value.height()); }

    FloatPluginParameter& gain;
    IndexedPluginParameter<int32_t>& shape;
    TestPluginInterface& editor;
    ControlBuilder build;
    gui::Button::Style* buttonStyle;
    gui::ArcKnob::ArcStyle* arcStyle;
};

TEST_F(Builders, PositionsAreInRootCoordinatesWhateverTheParent) {
    Control* container = build.addContainer(100, 50, 200, 100);
    EXPECT_EQ(container->parent.get(), root);
    EXPECT_EQ(topLeft(container), Point(100, 50));
    EXPECT_EQ(sizeOf(container), Point(200, 100));

    build.setParent(container);
    Control* c = plain();
    // The container's root position is subtracted: (120 - 100, 60 - 50) = (20, 10).
    build.add(c, 120, 60);
    EXPECT_EQ(c->parent.get(), container);
    EXPECT_EQ(topLeft(c), Point(20, 10));

    // Every ancestor below the root counts; positions are whole units.
    Control* inner = build.addContainer(130, 70, 50, 50);
    build.setParent(inner);
    Control* deep = plain();
    // The inner container was itself placed in root coordinates, at (130, 70), though its bounds
    // say (30, 20). That leaves 5.9 and 5.7, and both become 5: the fraction is dropped, not
    // rounded.
    build.add(deep, 135.9f, 75.7f);
    EXPECT_EQ(deep->parent.get(), inner);
    EXPECT_EQ(topLeft(deep), Point(5, 5));

    // Null stands for the root and also clears the offset.
    build.setParent(nullptr);
    EXPECT_EQ(build.parent, root);
    EXPECT_EQ(build.offset, Point(0, 0));

    // A builder with its own base offset.
    ControlBuilder shifted(&editor, Point(10, 20));
    Control* s = plain();
    shifted.add(s, 5, 5);
    EXPECT_EQ(topLeft(s), Point(15, 25));
    shifted.setParent(container);
    // The builder's own (10, 20) survives the change of parent: 120 + 10 - 100 = 30 and 60 + 20 -
    // 50 = 30. Adding a control that already has a parent moves it to the new one.
    shifted.add(s, 120, 60);
    EXPECT_EQ(s->parent.get(), container);
    EXPECT_EQ(topLeft(s), Point(30, 30));
}

TEST_F(Builders, BarItemsLineUpAndTakeTheBarsCrossSize) {
    // Bars start their items at their left or top edge, as the builder does.
    gui::ControlBar* row = build.addControlBar(0, 100, 200, 20);
    row->alignment.assign(gui::AlignLeft);
    build.setParent(row);
    std::vector<Control*> items;
    for (int i = 0; i < 3; ++i) {
        // From inside the bar the nearest bar above the builder's parent is found.
        if (i > 0) build.setParent(items.front());
        // From the second round on, the builder's parent is the first item, a plain control inside
        // the bar. addToBar() has to climb to the bar, and it leaves the builder's parent set to
        // the bar, as the check after the loop shows.
        items.push_back(plain());
        build.addToBar(items.back(), 30);
    }
    EXPECT_EQ(build.parent, row);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items[std::size_t(i)]->parent.get(), row);
        // Items follow one another without a gap, at x 0, 30 and 60.
        EXPECT_EQ(topLeft(items[std::size_t(i)]), Point(30.0f * float(i), 0)) << i;
        EXPECT_EQ(sizeOf(items[std::size_t(i)]), Point(30, 20)) << i;
    }

    build.setParent(nullptr);
    gui::ControlBar* column = build.addControlBar(300, 0, 50, 200);
    // Set before any item is added, because the bar's direction decides what the length given to
    // addToBar() means: here it is the height, and the bar's 50 becomes the width.
    column->orientation.assign(gui::Orientation::Vertical);
    column->layout.assign(gui::Layout::Top);
    build.setParent(column);
    Control* first = plain();
    Control* second = plain();
    build.addToBar(first, 30);
    build.addToBar(second, 25);
    EXPECT_EQ(topLeft(second), Point(0, 30));
    EXPECT_EQ(sizeOf(first), Point(50, 30));
    EXPECT_EQ(sizeOf(second), Point(50, 25));

    // Without a bar the control goes into the parent at the parent's height.
    build.setParent(nullptr);
    // Neither the box nor the root above it is a bar, so the climb finds none. The 25 is then a
    // width, and the box supplies the height of 40.
    Control* box = build.addContainer(0, 300, 100, 40);
    build.setParent(box);
    Control* loose = plain();
    build.addToBar(loose, 25);
    EXPECT_EQ(loose->parent.get(), box);
    EXPECT_EQ(sizeOf(loose), Point(25, 40));
}

TEST_F(Builders, AFlexibleSlotTakesTheNextControl) {
    // The bar stretches the slot; the button in it follows along the bar
    // and gives the slot its size across.
    struct Case {
        gui::Orientation orientation;
        Point barSize;
        int32_t anchors;
    };
    const Case cases[] = {
        {gui::Orientation::Horizontal, Point(200, 20), kLeftTopRight},
        {gui::Orientation::Vertical, Point(50, 200), kLeftTopBottom},
    };
    for (const Case& c : cases) {
        // Leaves the previous round's bar, so that the new one becomes a child of the root.
        build.setParent(nullptr);
        gui::ControlBar* bar = build.addControlBar(0, 0, c.barSize.x, c.barSize.y);
        bar->orientation.assign(c.orientation);
        build.setParent(bar);
        // The last three arguments are the minimum length, the maximum length and the weight. The
        // slot joins the bar at once but stays pending until a control is built for it.
        gui::FlexibleControl* slot = build.addFlexibleSlot(40, 10, 100, 2);
        EXPECT_EQ(slot->parent.get(), bar);
        EXPECT_EQ(slot->minimumLength.value, 10.0f);
        EXPECT_EQ(slot->maximumLength.value, 100.0f);
        EXPECT_EQ(slot->weight.value, 2.0f);
        EXPECT_FALSE(slot->excluded.value);
        ASSERT_EQ(build.pendingSlot, slot);

        // The slot decides the button's size along the bar, the style decides it across: 16 high
        // in the horizontal bar, 30 wide in the vertical one. The anchors keep the button as long
        // as the slot when the bar stretches it.
        gui::Button* button = build.addButton(0, 0, buttonStyle);
        EXPECT_EQ(build.pendingSlot, nullptr);
        EXPECT_EQ(button->parent.get(), slot);
        EXPECT_EQ(sizeOf(button), sizeOf(slot)) << int(c.orientation);
        if (c.orientation == gui::Orientation::Horizontal)
            EXPECT_EQ(sizeOf(slot).y, 16.0f) << "the button's height";
        else
            EXPECT_EQ(sizeOf(slot).x, 30.0f) << "the button's width";
        EXPECT_EQ(button->anchors.value, c.anchors);

        // The slot is used once.
        gui::Button* next = build.addButton(0, 0, buttonStyle);
        EXPECT_EQ(next->parent.get(), bar);
    }
}

TEST_F(Builders, EachWidgetIsPlacedWiredAndHitAsItsKindWants) {
    struct Case {
        const char* name;
        Control* control;
        Point position;
        int32_t hitThreshold;
    };
    // Widgets examined again after the table are built first, to keep their own types; the table
    // holds them as plain controls.
    gui::ToggleButton* wide = build.addToggleButtonOfWidth(10, 30, 70, buttonStyle);
    gui::PopupButton* popup = build.addPopupButton(10, 50, buttonStyle, 3);
    gui::ImageSelectButton* shapes = build.addImageSelectButton(10, 70, buttonStyle, &shape);
    gui::LevelButton* level = build.addLevelButton(buttonStyle);
    ABButton* ab = build.addABButton(buttonStyle);
    gui::Switch::Style* switchStyle = new gui::Switch::Style(window);
    gui::Switch* toggle = build.addSwitch(200, 10, switchStyle);
    gui::Knob* knob = build.addKnob(100, 60, knobStyle);
    gui::ArcKnob* arc = build.addArcKnobCentred(300, arcStyle, "");
    // Knobs are given by their centre, so half their size is taken off: the 40 x 40 knob at (100,
    // 60) starts at (80, 40), the 60 x 50 arc knob at (300, 433) starts at (270, 408). The level
    // and A/B buttons take no position from the caller.
    const Case cases[] = {
        {"button", build.addButton(10, 10, buttonStyle), Point(10, 10), 128},
        {"toggle", build.addToggleButton(10, 20, buttonStyle), Point(10, 20), 128},
        {"toggle of width", wide, Point(10, 30), 128},
        {"select", build.addSelectButton(10, 40, buttonStyle), Point(10, 40), 128},
        {"popup", popup, Point(10, 50), 128},
        {"image select", shapes, Point(10, 70), 128},
        {"level", level, Point(748, 460), 128},
        {"A/B", ab, Point(0, 0), 128},
        {"switch", toggle, Point(200, 10), 240},
        {"knob centred on (100, 60)", knob, Point(80, 40), 240},
        {"arc knob centred on (300, 433)", arc, Point(270, 408), 240},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.control->parent.get(), root) << c.name;
        EXPECT_EQ(topLeft(c.control), c.position) << c.name;
        EXPECT_EQ(c.control->hitThreshold.value, c.hitThreshold) << c.name;
        // Widgets of other kinds skip this check; those that can animate must all share the
        // editor's animator.
        if (auto* animated = dynamic_cast<gui::AnimatedControl*>(c.control)) {
            EXPECT_EQ(animated->animator, clockAnimator) << c.name;
        }
    }
    // The width is the caller's, while the height still comes from the 16-unit style images.
    EXPECT_EQ(sizeOf(wide), Point(70, 16));
    EXPECT_EQ(popup->zones.size(), 3u);
    // The range and the item names are taken from the shape parameter handed to the builder.
    EXPECT_EQ(shapes->minimum.value, 0);
    EXPECT_EQ(shapes->maximum.value, 3);
    EXPECT_EQ(shapes->itemNames(), (std::vector<std::string>{"Bell", "Low Shelf", "High Shelf", "Notch"}));
    EXPECT_EQ(level->orientation.value, gui::Orientation::Horizontal);
    EXPECT_EQ(ab->segment(0)->text.value, "A/B");
    EXPECT_EQ(sizeOf(ab), Point(24, 16));
    EXPECT_FALSE(toggle->autoSize.value);

    // Value controls come wired to the interface: a level button (a button,
    // which ignores double clicks by itself) takes them, and hovering a
    // bound knob shows its read-out.
    EXPECT_TRUE(level->doubleClicksEnabled.value);
    EXPECT_FALSE(wide->doubleClicksEnabled.value) << "plain buttons are not value controls of the interface";
    editor.bindControl(&gain, knob);
    // The editor is finished before the pointer moves to (100, 60), the centre of the bound knob.
    finish();
    move(Point(100, 60));
    EXPECT_TRUE(display().showing);
}

TEST_F(Builders, ImagesLoadByName) {
    // The images have to be registered before the builder looks them up by name.
    widgettest::registerPngResource("builder_centre.png", 12, 12,
                                    [](int32_t, int32_t) { return widgettest::kNormalRed; });
    widgettest::registerPngResource("builder_picture.png", 20, 10,
                                    [](int32_t, int32_t) { return widgettest::kNormalRed; });
    gui::ArcKnob* arc = build.addArcKnob(10, 20, arcStyle, "builder_centre.png");
    EXPECT_EQ(topLeft(arc), Point(10, 20));
    // The knob's centre picture has its own 12 x 12 size, independent of the 60 x 50 arc images.
    EXPECT_EQ(arc->centreImage.bitmap->logicalRect(), Rect(0, 0, 12, 12));

    gui::Image* picture = build.addImage(50, 60, "builder_picture.png");
    EXPECT_EQ(topLeft(picture), Point(50, 60));
    EXPECT_EQ(sizeOf(picture), Point(20, 10));
    gui::Image* none = build.addImage(50, 80, "");
    EXPECT_TRUE(none->bitmap()->pixelRect().isEmpty());

    const std::string names[5] = {"builder_n.png", "builder_h.png", "builder_p.png", "builder_off.png",
                                  "builder_on.png"};
    // Five different colours, so that two images in swapped slots would be noticed.
    const gui::Color colours[5] = {widgettest::kNormalRed, widgettest::kHoverGreen, widgettest::kPressedBlue,
                                   widgettest::kOverlayYellow, gui::Color(255, 0, 255, 255)};
    for (int i = 0; i < 5; ++i)
        widgettest::registerPngResource(names[i], 32, 18, [c = colours[i]](int32_t, int32_t) { return c; });
    gui::ToggleButton* t = build.addToggleButtonFromImages(5, 6, names[0], names[1], names[2], names[3], names[4]);
    EXPECT_EQ(topLeft(t), Point(5, 6));
    EXPECT_EQ(sizeOf(t), Point(32, 18)) << "sized by its images";
    EXPECT_EQ(t->hitThreshold.value, 128);
    // Slots follow the argument order: normal, hover, pressed, off, on. The images are solid, so
    // one pixel identifies each.
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_EQ(t->currentStyle()->bitmap(slot)->readPixel(Point(3, 3)), colours[slot]) << "slot " << slot;
}

TEST_F(Builders, ALabelBesideAButtonFillsItsRowUpToTheButton) {
    Control* container = build.addContainer(100, 50, 300, 100);
    build.setParent(container);
    // Given in root coordinates, the button lands at (50, 20) inside the container, which is where
    // the label has to end.
    gui::Button* button = build.addButton(150, 70, buttonStyle);
    ASSERT_EQ(topLeft(button), Point(50, 20));

    // 110 - 100 = 10 is the label's left edge and the button's 50 its right one; its height runs
    // from 20 to 20 + 16 = 36. The label is created after the button, so the button has to be
    // brought to the front again to stay above it.
    gui::Label* label = build.addLabelBeside(110, button);
    EXPECT_EQ(label->parent.get(), container);
    EXPECT_EQ(label->bounds.value, Rect(10, 20, 50, 36)) << "from x 10 to the button, as tall as it";
    EXPECT_FALSE(label->autoSize.value);
    EXPECT_EQ(label->layout.value, gui::Layout::Centre);
    EXPECT_EQ(label->animator, nullptr);
    EXPECT_EQ(container->childList().back(), button) << "the button is drawn above the label";

    // A label that starts at (or right of) the button keeps sizing itself.
    gui::Label* over = build.addLabelBeside(150, button);
    EXPECT_TRUE(over->autoSize.value);
    EXPECT_EQ(over->bounds.value.top, 20.0f);
    EXPECT_EQ(over->bounds.value.height(), 16.0f);

    // Here the size is the caller's: 120 - 100 = 20 and 80 - 50 = 30, then 60 and 14 further for
    // the right and bottom edges. Automatic sizing is off, so a text set later does not change it.
    gui::Label* plainLabel = build.addLabel(120, 80, 60, 14);
    EXPECT_EQ(plainLabel->bounds.value, Rect(20, 30, 80, 44));
    EXPECT_FALSE(plainLabel->autoSize.value);
}

} // namespace
