/*
 * Creates widgets in code and places them under a current parent, taking positions in root
 * coordinates. The add functions construct a widget, pass it to add, which either applies the
 * parent's offset or fills a waiting flexible slot, and then finish its size, hit threshold or
 * value wiring. Calls depend on each other through shared state: setParent and addToBar change the
 * parent and offset for later calls, and addFlexibleSlot makes the next add ignore its position.
 */
#include "plugin-ui/control_builder.h"

#include "framework/plugin_parameter.h"
#include "gui/bitmap.h"
#include "gui/control.h"
#include "gui/root_control.h"
#include "gui/text.h"
#include "gui/user_interface.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/float_value_button.h"
#include "gui/widgets/image_select_button.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/popup_button.h"
#include "gui/widgets/select_button.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/toggle_button.h"
#include "plugin-ui/ab_button.h"
#include "plugin-ui/generic_plugin_interface_base.h"

namespace {

bool isVertical(const gui::ControlBar* bar) { return bar->orientation.value == gui::Orientation::Vertical; }

// The logical size of a style image; 0 x 0 for none.
gui::Point sizeOf(const gui::Bitmap* b) {
    if (!b) return gui::Point(0.0f, 0.0f);
    const gui::Rect r = b->logicalRect();
    return gui::Point(r.width(), r.height());
}

// The top-left corner that centres a w x h control on (x, y).
gui::Point centredOn(float x, float y, gui::Point size) {
    // Subtracting size - 1 treats (x, y) as the middle pixel: width 41 at x 100 gives 80, covering
    // 80 to 120. Width 40 gives 80.5, which the cast cuts to 80.
    return gui::Point(float(int32_t(x - (size.x - 1.0f) * 0.5f)), float(int32_t(y - (size.y - 1.0f) * 0.5f)));
}

} // namespace

// Members are initialised in declaration order, so parent is ready when root copies it, but owner
// is not yet set when parent needs the interface; hence the use of the argument.
ControlBuilder::ControlBuilder(GenericPluginInterfaceBase* o, gui::Point base)
    : parent(o->ui->rootControl()), offset(base), baseOffset(base), owner(o), root(parent) {}

gui::UserInterface* ControlBuilder::ui() const { return owner->ui; }

gui::Animator* ControlBuilder::animator() const { return owner->animator; }

void ControlBuilder::attach(gui::ValueControl* control) { owner->attachValueControl(control); }

void ControlBuilder::setParent(gui::Control* control) {
    parent = control ? control : root;
    offset = baseOffset;
    // Bounds are relative to each control's own parent, so the origins add up on the way to the
    // root. A bar at (100, 50) in a panel at (10, 20) gives offset (-110, -70) with a zero base,
    // and adding at (130, 90) lands at (20, 20). The offset is computed once; if the parent moves
    // later, setParent has to run again.
    for (gui::Control* c = parent; c && c != root; c = c->parent.get()) {
        offset.x -= c->bounds.value.left;
        offset.y -= c->bounds.value.top;
    }
}

void ControlBuilder::add(gui::Control* control, float x, float y) {
    if (!pendingSlot) {
        control->parent.set(parent);
        // The position is cut to whole units before the offset is added, so a fraction in the
        // offset remains.
        control->setPosition(gui::Point(float(int32_t(x)) + offset.x, float(int32_t(y)) + offset.y));
        return;
    }
    gui::FlexibleControl* slot = pendingSlot;
    // Cleared before use so that a slot takes one control and the next add goes to the parent
    // again.
    pendingSlot = nullptr;
    control->parent.set(slot);
    // The parent is the slot's bar because addToBar made it so. A parent that is no bar is handled
    // like a horizontal one.
    auto* bar = dynamic_cast<gui::ControlBar*>(parent);
    if (bar && isVertical(bar)) {
        // The control stretches with the slot's height, the slot takes its width.
        control->setSize(control->width.get(), slot->height.get());
        control->anchors.assign(gui::Control::AnchorLeft | gui::Control::AnchorTop | gui::Control::AnchorBottom);
        slot->setSize(control->width.get(), slot->height.get());
    } else {
        // The horizontal mirror case: a slot 80 wide and a control 24 high both end up 80 x 24,
        // and the anchors let the control follow the slot's width.
        control->setSize(slot->width.get(), control->height.get());
        control->anchors.assign(gui::Control::AnchorLeft | gui::Control::AnchorTop | gui::Control::AnchorRight);
        slot->setSize(slot->width.get(), control->height.get());
    }
}

void ControlBuilder::addToBar(gui::Control* control, float length) {
    gui::ControlBar* bar = nullptr;
    for (gui::Control* c = parent; c && c != root && !bar; c = c->parent.get()) bar = dynamic_cast<gui::ControlBar*>(c);
    if (bar) {
        // The bar stays the builder's parent after this call, so later controls are placed in it
        // until setParent is called again.
        setParent(bar);
        const auto& items = bar->childList();
        if (!items.empty()) {
            // Read before the new control joins the list, so that back() is still the previous
            // item. In an empty bar the control keeps the position it came with.
            const gui::Rect& last = items.back()->bounds.value;
            if (isVertical(bar))
                control->setTop(last.bottom);
            else
                control->setLeft(last.right);
        }
    }
    control->parent.set(parent);
    // The length runs along the bar and the bar's thickness fills the other direction: length 100
    // in a vertical bar 30 wide gives 30 x 100. Without a bar the parent's height is used.
    if (bar && isVertical(bar))
        control->setSize(bar->width.get(), length);
    else
        control->setSize(length, parent->height.get());
}

void ControlBuilder::addStyled(gui::AnimatedControl* control, float x, float y) {
    add(control, x, y);
    control->animator = animator();
}

void ControlBuilder::placeButton(gui::Button* b, float x, float y, float width) {
    add(b, x, y);
    b->animator = animator();
    b->hitThreshold.assign(kButtonHitThreshold);
    // Set after add so that this width wins over the one a pending slot would give; the height is
    // kept.
    b->setSize(width, b->height.get());
}

// Shared last step of the button functions. It returns the concrete type, so callers can go on
// with members that gui::Button lacks.
template <typename B>
B* ControlBuilder::button(B* made, float x, float y) {
    add(made, x, y);
    made->hitThreshold.assign(kButtonHitThreshold);
    return made;
}

gui::Button* ControlBuilder::addButton(float x, float y, gui::Button::Style* style) {
    return button(new gui::Button(ui(), animator(), style), x, y);
}

ABButton* ControlBuilder::addABButton(gui::Button::Style* style) {
    auto* b = new ABButton(ui(), animator(), style);
    // The caption is set only if the button has a first segment.
    if (gui::Text* caption = b->segment(0)) caption->text.assign("A/B");
    placeButton(b, 0.0f, 0.0f, kABButtonWidth);
    return b;
}

gui::ToggleButton* ControlBuilder::addToggleButton(float x, float y, gui::Button::Style* style) {
    return button(new gui::ToggleButton(ui(), animator(), style), x, y);
}

gui::ToggleButton* ControlBuilder::addToggleButtonOfWidth(float x, float y, float width, gui::Button::Style* style) {
    gui::ToggleButton* b = addToggleButton(x, y, style);
    b->setSize(width, b->height.get());
    return b;
}

gui::ToggleButton* ControlBuilder::addToggleButtonFromImages(float x, float y, const std::string& normal,
                                                             const std::string& hover, const std::string& pressed,
                                                             const std::string& overlayOff,
                                                             const std::string& overlayOn) {
    auto* b = new gui::ToggleButton(ui(), animator());
    gui::Button::Style* own = b->currentStyle();
    // The order here is the style's slot order. The array has kSlotCount entries, so a larger
    // count would leave null pointers that the loop dereferences; a new slot needs a name here
    // too.
    const std::string* names[gui::Button::Style::kSlotCount] = {&normal, &hover, &pressed, &overlayOff, &overlayOn};
    for (int32_t slot = 0; slot < gui::Button::Style::kSlotCount; ++slot) own->loadSlot(slot, *names[slot]);
    own->updateSizeFromBitmaps();
    // The size comes from the loaded images and must be known before placement, because a pending
    // slot copies the control's size across the bar.
    b->setSize(own->width.value, own->height.value);
    return button(b, x, y);
}

gui::SelectButton* ControlBuilder::addSelectButton(float x, float y, gui::Button::Style* style) {
    return button(new gui::SelectButton(ui(), animator(), style), x, y);
}

gui::ImageSelectButton* ControlBuilder::addImageSelectButton(float x, float y, gui::Button::Style* style,
                                                             AbstractPluginParameter* parameter) {
    gui::ImageSelectButton* b = button(new gui::ImageSelectButton(ui(), animator(), style), x, y);
    if (parameter) {
        // The parameter's limits are cut to integers, as in the filling loop, so the button's
        // range and its items agree. Without a parameter the button gets no items here.
        b->minimum.assign(int32_t(parameter->minimum()));
        b->maximum.assign(int32_t(parameter->maximum()));
        fillSelectButtonFromParameter(b, parameter);
    }
    return b;
}

gui::PopupButton* ControlBuilder::addPopupButton(float x, float y, gui::Button::Style* style, int32_t zoneCount) {
    return button(new gui::PopupButton(ui(), animator(), style, zoneCount), x, y);
}

gui::Switch* ControlBuilder::addSwitch(float x, float y, gui::Switch::Style* style) {
    auto* s = new gui::Switch(ui(), animator(), style);
    s->autoSize.assign(false);
    add(s, x, y);
    attach(s);
    return s;
}

gui::Knob* ControlBuilder::addKnob(float x, float y, gui::Knob::Style* style) {
    auto* k = new gui::Knob(ui(), animator(), style);
    // With no style or pointer image the size counts as 0 x 0, which puts the top-left corner
    // practically at (x, y).
    const gui::Point at = centredOn(x, y, sizeOf(style ? style->bitmap(gui::Knob::Style::SlotPointer) : nullptr));
    add(k, at.x, at.y);
    attach(k);
    return k;
}

gui::ArcKnob* ControlBuilder::addArcKnob(float x, float y, gui::ArcKnob::ArcStyle* style,
                                         const std::string& centreImage) {
    auto* k = new gui::ArcKnob(ui(), animator(), style);
    if (!centreImage.empty()) {
        k->centreImage.load(centreImage);
        k->invalidate();
    }
    // Unlike addKnob, x and y are the top-left corner here; addArcKnobCentred does the centring
    // before it calls this.
    add(k, x, y);
    attach(k);
    return k;
}

gui::ArcKnob* ControlBuilder::addArcKnobCentred(float x, gui::ArcKnob::ArcStyle* style,
                                                const std::string& centreImage) {
    // An image 60 high is placed with its top at 433 - 29.5 = 403.5, cut to 403.
    const gui::Point at =
        centredOn(x, kArcKnobRowCentre, sizeOf(style ? style->bitmap(gui::Knob::Style::SlotBackground) : nullptr));
    return addArcKnob(at.x, at.y, style, centreImage);
}

gui::LevelButton* ControlBuilder::addLevelButton(gui::Button::Style* style) {
    auto* b = new gui::LevelButton(ui(), animator(), style);
    b->orientation.assign(gui::Orientation::Horizontal);
    button(b, kLevelButtonPosition.x, kLevelButtonPosition.y);
    attach(b);
    return b;
}

gui::Label* ControlBuilder::addLabel(float x, float y, float width, float height) {
    auto* l = new gui::Label(ui(), animator());
    // Automatic sizing goes off before the size is set, so that the given box holds.
    l->autoSize.assign(false);
    l->setSize(width, height);
    add(l, x, y);
    return l;
}

gui::Label* ControlBuilder::addLabelBeside(float x, gui::Control* b) {
    auto* l = new gui::Label(ui());
    // The button's top is in its parent's coordinates; the builder's y in root ones.
    add(l, x, b->bounds.value.top - offset.y);
    // The two left edges can be compared only if the button sits in the builder's current parent.
    // Edges at 10 and 90 give a label 80 wide; with less than one unit between them the label
    // keeps its own width.
    const float left = l->bounds.value.left, buttonLeft = b->bounds.value.left;
    if (buttonLeft >= left + 1.0f) {
        l->autoSize.assign(false);
        l->setSize(buttonLeft - left, l->height.get());
    }
    l->setSize(l->width.get(), b->height.get());
    l->layout.assign(gui::Layout::Centre);
    if (gui::Control* p = b->parent.get()) p->setChildIndex(b, int32_t(p->childList().size()));
    return l;
}

gui::Image* ControlBuilder::addImage(float x, float y, const std::string& bitmapName) {
    auto* image = new gui::Image(ui());
    if (!bitmapName.empty()) image->bitmap()->loadResource(bitmapName);
    add(image, x, y);
    return image;
}

gui::ControlBar* ControlBuilder::addControlBar(float x, float y, float width, float height) {
    auto* bar = new gui::ControlBar(ui());
    bar->setSize(width, height);
    add(bar, x, y);
    return bar;
}

gui::Control* ControlBuilder::addContainer(float x, float y, float width, float height) {
    auto* c = new gui::Control(ui());
    c->setSize(width, height);
    add(c, x, y);
    // The container does not become the parent; call setParent with it to place controls inside.
    return c;
}

gui::FlexibleControl* ControlBuilder::addFlexibleSpace(float length, float minimum, float maximum, float weight) {
    auto* space = new gui::FlexibleControl(ui());
    space->excluded.assign(false);
    // The space joins the bar with neutral limits and weight; the requested ones are assigned
    // after addToBar has given it its length. The base length stays 0.
    space->minimumLength.assign(0.0f);
    space->maximumLength.assign(0.0f);
    space->baseLength.assign(0.0f);
    space->weight.assign(1.0f);
    addToBar(space, length);
    space->minimumLength.assign(minimum);
    space->maximumLength.assign(maximum);
    space->weight.assign(weight);
    return space;
}

gui::FlexibleControl* ControlBuilder::addFlexibleSlot(float length, float minimum, float maximum, float weight) {
    // The slot itself goes through addToBar, which never consumes a pending slot. A second slot
    // added before the first is filled takes its place as the pending one, and the first stays
    // empty.
    pendingSlot = addFlexibleSpace(length, minimum, maximum, weight);
    return pendingSlot;
}

void setControlEnabled(gui::Control* control, bool enabled, int32_t disabledOpacity) {
    if (!control) return;
    control->enabled.assign(enabled);
    // Enabling sets full opacity and does not bring back an earlier value.
    control->opacity.assign(enabled ? 255 : disabledOpacity);
}

void fillSelectButtonFromParameter(gui::SelectButtonBase* button, AbstractPluginParameter* parameter) {
    if (!button || !parameter) return;
    // Old items go first, so the function can be called again when the parameter's texts change.
    // Limits 0 and 3 give four items; a maximum below the minimum gives none.
    button->clearItems();
    const int32_t last = int32_t(parameter->maximum());
    for (int32_t i = int32_t(parameter->minimum()); i <= last; ++i) button->addItem(parameter->text(float(i)));
}
