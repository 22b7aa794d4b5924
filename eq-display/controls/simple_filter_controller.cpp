/*
 * Edits a low and a high plug-in parameter through two handle buttons, with a band image drawn
 * between them. Handle positions flow from each button's value through normalisedPosition and
 * valueToX into layoutHandles, which runs again when a value, a range limit, the offset or the
 * size changes. A drag of the band goes to the low handle, with bandDrag set so that its lookups
 * count the group modifier as held. Each handle's drag, step or reset first calls pushOther, which
 * moves the other handle if it would be crossed, and then changes its own value. An edit opened on
 * a pushed handle stays open until pushOther is called with type 2.
 */
#include "eq-display/controls/simple_filter_controller.h"

#include <algorithm>
#include <cmath>

#include "framework/plugin_parameter.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/user_interface.h"
#include "plugin-ui/generic_plugin_interface_base.h"

namespace {

// Each axis is tested by itself, so a purely vertical move also counts. A move of exactly the
// threshold does not.
bool filterBeyondDragThreshold(gui::Point p, gui::Point from) {
    return std::fabs(p.x - from.x) > gui::Control::kDragThreshold ||
           std::fabs(p.y - from.y) > gui::Control::kDragThreshold;
}

// Whole steps of a float, defined for any value.
int32_t wholeSteps(double v) {
    // Converting NaN, an infinity or an out-of-range value to int32_t is undefined behaviour,
    // hence this test and the clamp below. The cast drops the fraction towards zero: 2.9 gives 2
    // and -2.9 gives -2.
    if (!std::isfinite(v)) return 0;
    return int32_t(std::clamp(v, -2147483520.0, 2147483520.0));
}

} // namespace

// ================================================================ controller

SimpleFilterController::SimpleFilterController(GenericPluginInterfaceBase* pi)
    : gui::Control(pi->ui), handleOffset(this, 0), bandInset(this, 0.0f), bandImage(pi->ui), pluginInterface(pi) {
    low = new FilterButton(this);
    high = new FilterButton(this);
    low->parent.set(this);
    high->parent.set(this);
    gui::ValueControlGroup::link(low, high);
    low->gestureFlags.assign(1);
    high->gestureFlags.assign(1);
    gestureFlags.assign(1);
    link(low);
    link(high);
}

SimpleFilterController::~SimpleFilterController() {
    // The handles go while the controller's members are still alive, because the handle destructor
    // reads pluginInterface through its controller. Each pointer is cleared before the delete, so
    // code reached during destruction, such as layoutHandles or other(), finds null and not a
    // dying handle.
    for (FilterButton** handle : {&low, &high})
        if (FilterButton* b = *handle) {
            *handle = nullptr;
            delete b;
        }
    bandImage.release();
}

// A handle unlinked elsewhere is forgotten here, so the destructor does not delete it again and
// the null tests throughout this class take effect.
void SimpleFilterController::componentUnlinked(gui::Component* other) {
    gui::Control::componentUnlinked(other);
    if (other == low) low = nullptr;
    if (other == high) high = nullptr;
}

void SimpleFilterController::propertyChanged(AbstractProperty* property) {
    gui::Control::propertyChanged(property);
    // The offset moves the handles themselves, while the inset only changes what paint draws.
    if (property == &handleOffset) {
        layoutHandles();
    } else if (property == &bandInset) {
        invalidate();
    }
}

void SimpleFilterController::resized() {
    gui::Control::resized();
    layoutHandles();
}

// The offset pushes the handles apart. With a usable width of 200 and an offset of 3, positions
// 0.25 and 0.75 give left edges 47 and 153. Does nothing until both handles exist, which covers
// calls made during construction.
void SimpleFilterController::layoutHandles() {
    if (!low || !high) return;
    low->setLeft(valueToX(low->normalisedPosition()) - float(handleOffset.value));
    high->setLeft(valueToX(high->normalisedPosition()) + float(handleOffset.value));
    invalidate();
}

float SimpleFilterController::valueToX(float position) { return usableWidth() * std::clamp(position, 0.0f, 1.0f); }

// The room a handle's left edge can travel: the width less one handle and one unit. A control 221
// wide with a handle 20 wide gives 200, so at position 1 the handle spans 200 to 220. The low
// handle's width stands for both.
float SimpleFilterController::usableWidth() { return width.get() - (low ? low->width.get() : 0.0f) - 1.0f; }

float SimpleFilterController::xToValue(float x) {
    const float w = usableWidth();
    // Written as a negation so that NaN is caught along with zero and negative widths, before the
    // division.
    if (!(w > 0.0f)) return 0.0f;
    return std::clamp(x / w, 0.0f, 1.0f);
}

void SimpleFilterController::setImages(const std::string& band, const std::string& highNormal,
                                       const std::string& lowNormal, const std::string& highActive,
                                       const std::string& lowActive) {
    bandImage.load(band);
    const auto dress = [](FilterButton* handle, const std::string& normal, const std::string& active) {
        if (!handle) return;
        gui::Button::Style* style = handle->currentStyle();
        style->loadSlot(gui::Button::Style::SlotNormal, normal);
        style->loadSlot(gui::Button::Style::SlotHover, active);
        style->loadSlot(gui::Button::Style::SlotPressed, active);
        style->loadSlot(gui::Button::Style::SlotOverlayOff, std::string());
        style->loadSlot(gui::Button::Style::SlotOverlayOn, std::string());
        style->updateSizeFromBitmaps();
        // Without its image a handle takes no room and nothing hits it.
        if (!gui::hasPixels(style->bitmap(gui::Button::Style::SlotNormal))) {
            style->width.assign(0.0f);
            style->height.assign(0.0f);
        }
        // The button takes the size its style has just derived from the bitmaps, or zero when the
        // normal image has no pixels.
        handle->setSize(style->width.value, style->height.value);
        handle->invalidate();
    };
    dress(low, lowNormal, lowActive);
    dress(high, highNormal, highActive);
    // The control keeps its width and takes the low handle's height. Layout has to follow the
    // dressing of the handles, because usableWidth subtracts the low handle's new width.
    setSize(width.get(), low ? low->height.get() : 0.0f);
    layoutHandles();
    invalidate();
}

void SimpleFilterController::paint(gui::Canvas* canvas) {
    gui::Bitmap* image = bandImage.bitmap;
    if (!gui::hasPixels(image) || !low || !high) return;
    // The band runs from the low handle's left edge to the high handle's right edge, less the
    // inset at both ends, and ignores handleOffset. With edges at 50 and 150, a handle width of 20
    // and an inset of 4 it covers 54 to 166.
    const float xl = valueToX(low->normalisedPosition());
    const float xh = valueToX(high->normalisedPosition());
    const gui::Rect size = image->logicalRect();
    const float top = (height.get() - size.height()) * 0.5f;
    const gui::Rect band(xl + bandInset.value, top, xh + low->width.get() - bandInset.value, top + size.height());
    if (band.isEmpty()) return;
    // An image of the control's width is drawn from source column band.left, so its pixels stay in
    // place while the band's ends move. An image of another width is scaled to fit the band.
    if (std::fabs(size.width() - width.get()) < 0.001f) {
        // As wide as the control: the band reveals the image under it.
        canvas->drawBitmap(image, band, gui::Point(band.left, 0.0f), 255);
    } else {
        canvas->drawStretched(image, size, band, 255, 0.0f);
    }
}

gui::Point SimpleFilterController::inLowHandle(gui::Point p) const {
    return low ? gui::Point(p.x - low->bounds.value.left, p.y - low->bounds.value.top) : p;
}

// Covers both handles as well as the gap, looks at x alone and excludes the right edge. A true
// result also guarantees that both pointers are set, which mouseDown relies on.
bool SimpleFilterController::betweenHandles(gui::Point p) const {
    return low && high && p.x >= low->bounds.value.left && p.x < high->bounds.value.right;
}

void SimpleFilterController::setHighlights(bool on) {
    if (low) low->highlight.assign(on);
    if (high) high->highlight.assign(on);
}

void SimpleFilterController::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    gui::Control::mouseDown(button, p, flags);
    if (button != 0 || (flags & gui::ModDoubleClick) || !betweenHandles(p)) return;
    const gui::ModifierKeyBinding* row = gui::ValueControl::lookupModifierKeys(flags);
    // This needs the row to be exactly a reset. A row that combines reset with other behaviour
    // starts a band drag, and the handle then skips its own reset test because bandDrag is set.
    if (row && row->behaviour == gui::ResetBehaviour) {
        low->resetToDefault();
        high->resetToDefault();
        return;
    }
    // The low handle, seeing the band drag, moves the pair as a group.
    bandDrag = true;
    // bandDrag must already be set at this call, since the handle's mouseDown and lookupModifier
    // both read it.
    low->mouseDown(0, inLowHandle(p), flags);
}

void SimpleFilterController::mouseMoved(gui::Point p, int32_t flags) {
    gui::Control::mouseMoved(p, flags);
    // While the band is dragged the low handle receives the moves, and the highlights are left as
    // they were.
    if (bandDrag && low) {
        low->mouseMoved(inLowHandle(p), flags);
        return;
    }
    setHighlights(betweenHandles(p));
}

void SimpleFilterController::mouseUp(int32_t button, gui::Point p, int32_t flags) {
    gui::Control::mouseUp(button, p, flags);
    if (!bandDrag) return;
    // The low handle closes its edits while bandDrag is still set; the flag drops afterwards.
    if (low) low->mouseUp(button, inLowHandle(p), flags);
    bandDrag = false;
}

void SimpleFilterController::mouseExited() {
    gui::Control::mouseExited();
    setHighlights(false);
}

// ================================================================ handle

SimpleFilterController::FilterButton::FilterButton(SimpleFilterController* owner)
    : gui::Button(owner->userInterface, owner->pluginInterface->animator, new gui::Button::Style(owner->userInterface)),
      controller(owner) {
    buttonStyle.assign(PressHolds);
    // A double click that opens no text entry must not start a drag either.
    doubleClicksEnabled.assign(true);
}

SimpleFilterController::FilterButton::~FilterButton() {
    // The shared read-out may still have this handle as its listener. Detaching first keeps it
    // from calling into a destroyed object.
    if (ParameterValueDisplay* d = controller->pluginInterface->parameterValueDisplay())
        if (d->listener == this) {
            d->listener = nullptr;
            d->release();
        }
}

// Identity comes from the controller's pointer, so it holds only once low has been assigned and
// until it is cleared.
bool SimpleFilterController::FilterButton::isLow() const { return controller->low == this; }

SimpleFilterController::FilterButton* SimpleFilterController::FilterButton::other() const {
    return isLow() ? controller->high : controller->low;
}

float SimpleFilterController::FilterButton::normalisedPosition() const {
    const float p = position(value.value);
    return toNormalised ? toNormalised(p) : p;
}

void SimpleFilterController::FilterButton::setParameter(AbstractPluginParameter* p) {
    GenericPluginInterfaceBase* pi = controller->pluginInterface;
    // The old parameter is unbound before the new one is bound, and the control then takes over
    // the new parameter's value. Null stops after the unbinding. valueDisplayEnabled is read only
    // here for attaching, so it has to be set before this call to have that effect.
    if (parameter) pi->bindControl(parameter, nullptr);
    parameter = p;
    if (!p) return;
    pi->bindControl(p, this);
    pi->setControlFromParameter(p->index);
    if (controller->valueDisplayEnabled) pi->attachValueControl(this);
}

int32_t SimpleFilterController::FilterButton::alphaAt(gui::Point p) {
    if (hitByRectangle.value) return gui::Button::alphaAt(p);
    // Hits follow the opacity of the normal image whichever image is showing, so the hit shape
    // stays the same on hover and press. Points outside the image count as transparent.
    gui::Bitmap* normal = currentStyle() ? currentStyle()->bitmap(Style::SlotNormal) : nullptr;
    if (!gui::hasPixels(normal) || !normal->logicalRect().contains(p)) return 0;
    return normal->readPixel(p).alpha;
}

const gui::ModifierKeyBinding* SimpleFilterController::FilterButton::lookupModifier(int32_t flags) {
    const gui::ModifierKeyBinding* row = lookupModifierKeys(flags);
    // A band drag counts as a held group modifier whatever keys are down.
    groupModifierHeld = controller->bandDrag || (row && (row->behaviour & gui::GroupBehaviour));
    return row;
}

void SimpleFilterController::FilterButton::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    const bool doubleClick = (flags & gui::ModDoubleClick) != 0;
    // Returns before the base class sees the press, so opening the text entry starts no drag.
    if (button == 0 && doubleClick && controller->valueDisplayEnabled && parameter) {
        GenericPluginInterfaceBase* pi = controller->pluginInterface;
        if (ParameterValueDisplay* d = pi->parameterValueDisplay()) {
            if (!d->isEditing()) d->release();
            d->showParameter(this, parameter, pi);
            d->beginPartEdit(1);
        }
        return;
    }
    gui::Button::mouseDown(button, p, flags);
    if (button != 0 || (doubleClick && doubleClicksEnabled.value)) return;
    lastFlags = flags;
    binding = lookupModifier(flags);
    if (!controller->bandDrag && binding && (binding->behaviour & gui::ResetBehaviour)) {
        resetToDefault();
        return;
    }
    // Points are kept in the controller's frame because the handle moves under the pointer, which
    // would shift the origin of its own coordinates between two moves.
    dragState = Pressed;
    pressPoint = lastPoint = p + bounds.value.topLeft();
}

void SimpleFilterController::FilterButton::mouseMoved(gui::Point p, int32_t flags) {
    gui::Button::mouseMoved(p, flags);
    // Moving over a handle without a press clears the highlight that hovering over the band had
    // set on both.
    if (dragState == NotPressed) {
        if (controller->low) controller->low->highlight.assign(false);
        if (controller->high) controller->high->highlight.assign(false);
        return;
    }
    const gui::Point q = p + bounds.value.topLeft();
    lastFlags = flags;
    if (dragState == Pressed) {
        // lastPoint stays at the press until the threshold is passed, so the first change covers
        // the whole distance since the press.
        if (!filterBeyondDragThreshold(q, pressPoint)) return;
        // The edit, and the group move when the group key is held, begin.
        changeWithGroup(0, 0, 0);
        dragState = Dragging;
    }
    // Pointer positions are whole device pixels; taking them into the frame
    // of a handle that has moved and back leaves float noise that the
    // truncation below would turn into a lost step.
    float dx = std::round((q.x - lastPoint.x) * 1024.0f) / 1024.0f;
    if (binding && (binding->behaviour & gui::FineBehaviour)) dx *= controller->fineFactor;
    const float w = controller->usableWidth();
    // Converts columns to value steps: a range of 0 to 1000 over 200 columns turns a move of 3
    // into 15 steps. The subtraction is done in 64 bits because the span of two int32_t limits can
    // overflow 32.
    const int32_t steps =
        w > 0.0f ? wholeSteps(double(int64_t(maximum.value) - minimum.value) * double(dx) / double(w)) : 0;
    // The other handle makes way first, so the two values are not crossed in between.
    pushOther(1, value.value + steps);
    changeWithGroup(1, steps, EditNoLimit);
    lastPoint = q;
}

void SimpleFilterController::FilterButton::mouseUp(int32_t button, gui::Point p, int32_t flags) {
    // A press that stayed within the threshold opened no edit, so there is none to close.
    if (dragState == Dragging) {
        pushOther(2, 0);
        changeWithGroup(2, 0, 0);
    }
    dragState = NotPressed;
    gui::Button::mouseUp(button, p, flags);
}

void SimpleFilterController::FilterButton::change(int32_t phase, int32_t delta) {
    // Presses begin and end their own edits; keys and the wheel change at once.
    if (phase != 1) return;
    // A push opened for this step is closed again below, so pushing does not stay set between key
    // presses or wheel steps.
    pushOther(1, value.value + delta);
    changeWithGroup(1, delta, 0);
    pushOther(2, 0);
}

void SimpleFilterController::FilterButton::resetToDefault() {
    // If low is 30 with a default of 100 and high is 80, high is first pushed by 20 to 100, and
    // low then changes by 70. The push ends after this handle's own edit.
    const int32_t target = defaultValue.value;
    edit(0, 0, 0);
    pushOther(1, target);
    edit(1, target - value.value, EditFromValue);
    edit(2, 0, 0);
    pushOther(2, 0);
}

void SimpleFilterController::FilterButton::pushOther(int32_t type, int32_t v) {
    FilterButton* o = other();
    if (!o) return;
    // Ending is harmless when nothing was pushed, so callers need not check.
    if (type == 2) {
        if (!pushing) return;
        pushing = false;
        o->changeWithGroup(2, 0, 0);
        return;
    }
    // Meeting is not crossing: equal values are allowed. During a group move both handles already
    // travel together, so a push would move the other one twice.
    const bool crosses = isLow() ? v > o->value.value : v < o->value.value;
    if (!crosses || groupMoveActive) return;
    // The other handle's edit is opened at the first crossing only, and later steps join it. If
    // the drag turns back, the pushed handle stays where it is and its edit remains open until
    // type 2.
    if (!pushing) {
        o->lookupModifier(lastFlags);
        o->changeWithGroup(0, 0, 0);
        pushing = true;
    }
    // The distance is taken from the other handle's current value, so it lands on v: with high at
    // 50 and v at 55, it moves by 5.
    o->changeWithGroup(1, v - o->value.value, EditFromValue | EditNoLimit);
}

void SimpleFilterController::FilterButton::valuePropertyChanged(AbstractProperty* property) {
    gui::Button::valuePropertyChanged(property);
    // A change of either limit moves the handle even when the value stays the same, since its
    // position is relative to the range.
    if (property == &value || property == &minimum || property == &maximum) controller->layoutHandles();
}

// ---------------------------------------------------------------- read-out

void SimpleFilterController::FilterButton::valueEntered(ParameterValueDisplay* display, int32_t part, float v) {
    controller->pluginInterface->valueEntered(display, part, v);
}

bool SimpleFilterController::FilterButton::isPartEditable(ParameterValueDisplay* display, int32_t part) {
    return controller->pluginInterface->isPartEditable(display, part);
}

bool SimpleFilterController::FilterButton::parseText(ParameterValueDisplay* display, int32_t part,
                                                     const std::string& text, float& v) {
    if (!controller->pluginInterface->parseText(display, part, text, v)) return false;
    FilterButton* o = other();
    if (!parameter || !o) return true;
    // Typing cannot cross the handles either.
    const float typed = parameter->normalizedFromValue(v);
    const float limit = o->normalisedPosition();
    if (isLow() ? typed > limit : typed < limit) v = parameter->valueFromNormalized(limit);
    return true;
}

void SimpleFilterController::FilterButton::updateTexts(ParameterValueDisplay* display) {
    updateValueTexts(display);
    const ParameterValueDisplay::Entry* e = display->entryAt(0);
    // Without an entry, or a parameter in it, the texts are updated but the read-out is not placed
    // again.
    if (!e || !e->parameter) return;
    GenericPluginInterfaceBase* pi = controller->pluginInterface;
    pi->placePopupInRoot(display, pi->controlRectInRoot(this));
}
