/*
 * Turns drags, wheel turns and picks from a popup list into changes of a band's slope, and keeps
 * the popup's rows, labels and handle in step with the value. The popup sets nothing itself: its
 * input goes through the button's change(), which limits the new target before passing it on. In
 * return valuePropertyChanged() recomputes the row range, the label and the popup's layout. Button
 * and popup point at each other, and whichever is destroyed first clears the other's pointer. An
 * edit runs through phase 0 (begin), 1 (change) and 2 (end).
 */
#include "eq-display/controls/slope_button.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "dsp/filters/eq_filter.h"
#include "engine/band_mappings.h"
#include "framework/generic_plugin.h"
#include "framework/plugin_parameter.h"
#include "gui/bitmap.h"
#include "gui/bitmap_resources.h"
#include "gui/canvas.h"
#include "gui/root_control.h"
#include "gui/text.h"
#include "gui/user_interface.h"
#include "plugin-ui/generic_plugin_interface_base.h"

namespace {

constexpr float kSameTop = 1.1920929e-7f;
// A handle press becomes a drag past this distance.
constexpr float kDragDistance = 4.0f;
// The fine modifier slows the handle and the popup's wheel to a fifth.
constexpr float kFineShare = 0.2f;
constexpr float kBrickwallOrder = 8.01f;

// The difference of two 32-bit values can need 33 bits, so callers compute in 64 bits and the
// result stops at the nearest limit instead of wrapping.
int32_t saturate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Truncation towards zero that stays defined for any float.
int32_t truncated(double v) {
    // NaN is the one value that differs from itself. It gives 0, as clamping would let it through
    // to an undefined conversion.
    if (!(v == v)) return 0;
    return int32_t(
        std::clamp(v, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max())));
}

float logicalWidth(const gui::Bitmap* b) { return gui::hasPixels(b) ? b->logicalRect().width() : 0.0f; }
float logicalHeight(const gui::Bitmap* b) { return gui::hasPixels(b) ? b->logicalRect().height() : 0.0f; }

// All of the keys must be down. Without the test for 0, a table with no fine binding would count
// as held all the time.
bool holdsKeys(int32_t flags, int32_t keys) { return keys != 0 && (flags & keys) == keys; }

} // namespace

// ---------------------------------------------------------------- button

SlopeButton::SlopeButton(GenericPluginInterfaceBase* owner, int32_t k, int32_t firstImage, gui::Button::Style* style)
    : gui::FloatValueButton(owner->ui, owner->animator, style),
      maximumPosition(this, 1.0f),
      minimumPosition(this, 0.0f),
      kind(k),
      interface(owner) {
    if (kind == BandPanelKind || kind == ValueReadoutKind) popup = new Selector(this, firstImage);
}

SlopeButton::~SlopeButton() {
    if (!popup) return;
    // A root deleting all its children deletes the popup in its own pass.
    const gui::Control* p = popup->parent.get();
    // The link is cut on both sides before the delete: the popup's destructor writes to its owner
    // if it has one, and a popup left to the root must not reach a button that is gone.
    Selector* s = popup;
    popup = nullptr;
    s->owner = nullptr;
    if (!p || !p->isDeleting()) delete s;
}

int32_t SlopeButton::fineKeys() {
    for (const gui::ModifierKeyBinding& row : gui::ValueControl::modifierKeyBindings())
        if (row.behaviour == gui::FineBehaviour) return row.keyFlags;
    return 0;
}

AbstractPluginParameter* SlopeButton::boundParameter() const {
    GenericPlugin* plugin = interface ? interface->plugin : nullptr;
    const int32_t index = parameterIndex.value;
    if (!plugin || index < 0 || index >= plugin->parameterCount()) return nullptr;
    return plugin->parameter(index);
}

float SlopeButton::orderAt(float position) const {
    if (const AbstractPluginParameter* p = boundParameter()) return p->typedFromValue(p->valueFromNormalized(position));
    // Unbound: the Slope parameter's own scale, 0..10 for -1..9.
    return position * float(kSteps) - 1.0f;
}

float SlopeButton::slopeZeroPosition() const {
    if (const AbstractPluginParameter* p = boundParameter()) return p->normalizedFromValue(p->valueFromTyped(0.0f));
    // The inverse of the unbound scale in orderAt(): order 0 lies at (0 + 1) / 10 = 0.1.
    return 1.0f / float(kSteps);
}

void SlopeButton::valuePropertyChanged(AbstractProperty* property) {
    gui::FloatValueButton::valuePropertyChanged(property);
    if (property != &value && property != &minimum && property != &maximum && property != &multiple &&
        property != &minimumPosition && property != &maximumPosition && property != &parameterIndex)
        return;
    // The limits become step numbers by cutting towards zero: a maximumPosition of 0.55 gives last
    // = 5. This comes before the popup test because firstRow() and lastRow() serve buttons without
    // a popup too.
    first = truncated(double(minimumPosition.value) * kSteps);
    last = truncated(double(maximumPosition.value) * kSteps);
    if (!popup) return;
    // The text comes first because layout() copies the button's label into the popup's current
    // text.
    updateText();
    popup->layout();
}

void SlopeButton::updateText() {
    gui::Text* t = segment(0);
    if (!t) return;
    if (multiple.value) {
        t->text.assign("(multiple)");
        return;
    }
    const float p = std::clamp(position(value.value), minimumPosition.value, maximumPosition.value);
    t->text.assign(formatSlopeText(orderAt(p)));
}

// Rewrites the delta of phase 1 so that target + delta lands within the limits; other phases pass
// straight through. With a maximum of 1000, no fine keys and the unbound scale, lowest is 0.1 and
// lo is 100: at target 150 a delta of -100 aims for 50, is held at 100 and goes on as -50. A
// target already below lo is lifted to it even by a delta of 0.
void SlopeButton::change(int32_t phase, int32_t delta) {
    if (phase == 1) {
        // Below 6 dB/oct only with the fine modifier.
        float lowest = minimumPosition.value;
        if (!holdsKeys(modifierFlags, fineKeys())) lowest = std::max(lowest, slopeZeroPosition());
        const double top = double(maximum.value);
        const int64_t lo = std::llround(double(lowest) * top);
        // hi never falls below lo, which std::clamp requires; crossed limits collapse to lo.
        const int64_t hi = std::max<int64_t>(lo, std::llround(double(maximumPosition.value) * top));
        const int64_t goal = std::clamp<int64_t>(int64_t(target) + delta, lo, hi);
        delta = saturate(goal - target);
    }
    changeWithGroup(phase, delta, 0);
}

void SlopeButton::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    const gui::ModifierKeyBinding* row = gui::ValueControl::lookupModifierKeys(flags);
    const bool reset = row && (row->behaviour & gui::ResetBehaviour);
    if (popup && button == 0 && !(flags & gui::ModDoubleClick) && !reset) popup->open();
    modifierFlags = flags;
    gui::FloatValueButton::mouseDown(button, p, flags);
}

void SlopeButton::mouseMoved(gui::Point p, int32_t flags) {
    // change() reads these flags, so they must be current before the base class handles the move.
    // A stepCount of 0 turns the tenths off while the fine keys are held.
    modifierFlags = flags;
    stepCount.assign(holdsKeys(flags, fineKeys()) ? 0 : kSteps);
    gui::FloatValueButton::mouseMoved(p, flags);
}

bool SlopeButton::scroll(int32_t phase, gui::Point p, int32_t flags, gui::Point wheelDelta, gui::Point scrollDelta) {
    modifierFlags = flags;
    stepCount.assign(holdsKeys(flags, fineKeys()) ? 0 : kSteps);
    return gui::FloatValueButton::scroll(phase, p, flags, wheelDelta, scrollDelta);
}

// ---------------------------------------------------------------- selector

SlopeButton::Selector::Selector(SlopeButton* button, int32_t first)
    : gui::Control(button->userInterface),
      innerMargins(this, button->kind == ValueReadoutKind ? gui::Rect(10, 7, 10, 35) : gui::Rect(6, 7, 6, 35)),
      popupOverlap(this, 6),
      handleMargins(this, gui::Rect(2, 0, 2, 0)),
      handleHitMargins(this, gui::Rect(6, 6, 6, 6)),
      reversed(this, true),
      owner(button),
      firstImage(first),
      imageCount(button->kind == ValueReadoutKind ? 7 : 5),
      handleAlpha(this, 0) {
    opacity.assign(0);
    gestureFlags.assign(1);
    for (auto* f : {&fade, &handleFade}) {
        f->animator = button->animator;
        f->control = this;
        f->offValue = 0;
        f->onValue = 255;
        f->invalidate = 1;
    }
    fade.target = &opacity;
    handleFade.target = &handleAlpha;
    if (gui::UserInterface::PlatformDelegate* d = userInterface->platformDelegate) currentText = d->createText();
    if (gui::RootControl* r = root()) parent.set(r);
}

SlopeButton::Selector::~Selector() {
    for (gui::Text* t : rowTexts) delete t;
    delete currentText;
    // Stops the button from deleting the popup a second time when the root destroys it first.
    if (owner) owner->popup = nullptr;
}

// An index is relative to firstImage. The band panel's popup has five images, so the arrow
// indices, like a missing list or an empty entry, give the default bitmap.
gui::Bitmap* SlopeButton::Selector::image(int32_t index) const {
    const gui::BitmapResourceList* list = userInterface->bitmapList;
    const int64_t at = int64_t(firstImage) + index;
    if (index >= 0 && index < imageCount && list && at >= 0 && at < int64_t(list->bitmaps.size()) &&
        list->bitmaps[std::size_t(at)])
        return list->bitmaps[std::size_t(at)];
    return userInterface->defaultBitmap;
}

int32_t SlopeButton::Selector::rowCount() const { return owner ? std::max(0, owner->last - owner->first + 1) : 0; }

// Reversed, the highest step is on top: with last = 10, row 0 is step 10 and row 3 is step 7.
int32_t SlopeButton::Selector::stepOfRow(int32_t row) const {
    if (!owner) return 0;
    return reversed.value ? owner->last - row : owner->first + row;
}

float SlopeButton::Selector::currentStep() const {
    if (!owner) return 0.0f;
    return owner->position(owner->value.value) * float(kSteps);
}

// With last = 10 in reversed order, a top margin of 7 and rows of 20, step 10 lies at 7 + 0.5 * 20
// = 17 and step 9.5 at 27, the border of the first two rows.
float SlopeButton::Selector::yOfStep(float step) const {
    const float r = reversed.value ? float(owner->last) - step : step - float(owner->first);
    return innerMargins.value.top + (r + 0.5f) * float(rowHeight);
}

gui::Rect SlopeButton::Selector::handleRect() const {
    const gui::Bitmap* h = image(HandleImage);
    const float w = logicalWidth(h), hh = logicalHeight(h);
    const float dotCentre = innerMargins.value.left + logicalWidth(image(DotImage)) / 2.0f;
    const float y = owner ? yOfStep(currentStep()) : 0.0f;
    return gui::Rect(dotCentre - w / 2.0f, y - hh / 2.0f, dotCentre + w / 2.0f, y + hh / 2.0f);
}

// Needs an owner. The list grows or shrinks to the row count and keeps the texts it already has;
// if the platform makes no text it stays short, and paint() skips the rows without one.
void SlopeButton::Selector::updateRowTexts() {
    const int32_t n = rowCount();
    while (int32_t(rowTexts.size()) > n) {
        delete rowTexts.back();
        rowTexts.pop_back();
    }
    gui::UserInterface::PlatformDelegate* d = userInterface->platformDelegate;
    while (int32_t(rowTexts.size()) < n && d) {
        gui::Text* t = d->createText();
        if (!t) break;
        rowTexts.push_back(t);
    }
    for (int32_t r = 0; r < int32_t(rowTexts.size()); ++r)
        rowTexts[std::size_t(r)]->text.assign(formatSlopeText(owner->orderAt(float(stepOfRow(r)) / float(kSteps))));
    if (currentText) {
        const gui::Text* label = owner->segment(0);
        currentText->text.assign(label ? label->text.value : std::string());
        currentText->color.assign(kCurrentTextColour);
    }
}

void SlopeButton::Selector::layout() {
    SlopeButton* b = owner;
    gui::RootControl* r = root();
    if (!b || !r) return;
    const gui::Rect& m = innerMargins.value;
    // A missing menu image has no height: rows stay at least one unit high.
    rowHeight = std::max(1, truncated((double(logicalHeight(image(MenuImage))) - m.top - m.bottom) / 11.0));
    const float w = logicalWidth(image(MenuImage));
    const float h = float(rowHeight * rowCount()) + m.top + m.bottom;
    const gui::Rect button = b->local().translated(b->rootOffset());
    float left, top;
    if (b->kind == ValueReadoutKind) {
        // The popup goes to the right of the button if it fits inside the window margin, otherwise
        // to the left. The left place is measured from the widest button seen so far, so a shorter
        // label does not pull the popup along.
        widestButton = std::max(widestButton, button.width());
        left = button.right + handleMargins.value.right;
        side = 0;
        if (left + w > std::round(r->local().width()) - float(kWindowMargin)) {
            side = 1;
            left = button.right - widestButton - w - handleMargins.value.left;
        }
        // The bottom row is first set level with the button's middle, then the popup moves down by
        // whole rows if its top is too high. With the middle at 100, 11 rows of 20 and margins of
        // 7 and 35, h is 262 and c is -127, below 10 - 7 = 3. So e = (7 + 10 + 127) / 20 = 7, c
        // becomes 13 and top 23. The button is now level with row 7 counted from 0 at the bottom,
        // which e records.
        float c = (button.top + button.bottom) / 2.0f - h + m.bottom;
        int32_t e = 0;
        if (c < kHandleOffset - m.top) {
            e = truncated((double(m.top) + kHandleOffset - c) / rowHeight);
            c += float(e * rowHeight);
        }
        top = c + float(rowHeight) / 2.0f;
        if (dragging) {
            // The popup stays where the drag began.
            handleRow = std::fabs(frameRect().top - top) <= kSameTop ? e : -1;
            updateRowTexts();
            invalidate();
            return;
        }
        handleRow = e;
    } else {
        left = (button.left + button.right) / 2.0f - w / 2.0f;
        // With a bottom margin of 35 and an overlap of 6 the popup reaches 29 units below the
        // button's top, while its last row ends 6 units above it.
        top = button.top + (m.bottom - float(popupOverlap.value)) - h;
    }
    setBounds(left, top, w, h);
    updateRowTexts();
    invalidate();
}

// Layout comes first so that the popup appears in the right place. It then moves to the end of the
// root's child list and takes the root capture, so that presses outside it arrive here and can
// close it.
void SlopeButton::Selector::open() {
    hover = -1;
    layout();
    fade.set(true, kFadeMs);
    openedByPress = true;
    if (gui::Control* p = parent.get()) p->setChildIndex(this, int32_t(p->childList().size()));
    const gui::RootControl* r = root();
    if (r && r->captureControl() != this) takeRootCapture(1);
}

// State is reset before anything that can call back. With fade already off, the deferred call
// after the capture release finds the popup closed and does nothing; with openedByPress cleared, a
// nested close() cannot release the button twice.
void SlopeButton::Selector::close() {
    fade.set(false, kFadeMs);
    dragging = false;
    pressed = false;
    hover = -1;
    const bool releaseButton = openedByPress;
    openedByPress = false;
    const gui::RootControl* r = root();
    if (r && r->captureControl() == this) releaseRootCapture();
    if (releaseButton && owner) owner->mouseUp(0, gui::Point(-1, -1), 0);
}

int32_t SlopeButton::Selector::rowAt(gui::Point p) const {
    const gui::Rect& m = innerMargins.value;
    const float w = local().width(), h = local().height();
    if (p.x < m.left || p.x >= w - m.right || p.y < m.top || p.y >= h - m.bottom) return -1;
    const int32_t r = truncated((double(p.y) - m.top) / rowHeight);
    return r >= 0 && r < rowCount() ? r : -1;
}

void SlopeButton::Selector::setHover(int32_t row) {
    if (row == hover) return;
    hover = row;
    invalidate();
}

void SlopeButton::Selector::pick(int32_t row) {
    SlopeButton* b = owner;
    // Any step may be chosen from the list.
    b->modifierFlags = fineKeys();
    const int64_t range = int64_t(b->maximum.value) - b->minimum.value;
    // Steps spread evenly over the value range: from 0 to 1000, step 3 is 300. change() takes the
    // distance from target, not the value, hence the subtraction in the call below.
    const int64_t goal = int64_t(b->minimum.value) + int64_t(stepOfRow(row)) * range / kSteps;
    b->jumping = true;
    b->change(1, saturate(goal - b->target));
    b->jumping = false;
    close();
}

void SlopeButton::Selector::mouseDown(int32_t button, gui::Point p, int32_t flags) {
    gui::Control::mouseDown(button, p, flags);
    dragging = false;
    pressed = true;
    pressPoint = p;
    if (button != 0 || !owner) return;
    SlopeButton* b = owner;
    const gui::Point onButton = p + rootOffset() - b->rootOffset();
    if (flags & gui::ModDoubleClick) {
        if (b->local().contains(onButton) || handleRect().contains(p)) {
            // The popup holds the capture, so the button's double-click arrives here and is passed
            // on. The first release ends the press that opened the popup, a full press and release
            // follow, and then a lost capture is taken back.
            b->mouseUp(0, onButton, flags & ~gui::ModDoubleClick);
            b->mouseDown(0, onButton, flags);
            b->mouseUp(0, onButton, flags);
            const gui::RootControl* r = root();
            if (isOpen() && r && r->captureControl() != this) takeRootCapture(1);
        }
        return;
    }
    const gui::Rect& m = innerMargins.value;
    const float w = local().width(), h = local().height();
    if (p.x < m.left || p.x >= w - m.right || p.y < m.top || p.y >= h - m.bottom) {
        close();
        return;
    }
    dragAnchor = p.y;
}

void SlopeButton::Selector::dragHandle(gui::Point p, int32_t flags) {
    SlopeButton* b = owner;
    const float share = holdsKeys(flags, fineKeys()) ? kFineShare : 1.0f;
    // Only the distance since the last event counts, as the anchor moves along. In a reversed list
    // with rows of 20 and a range of 1000, 10 units up are 0.5 step, a delta of 50, or 10 with the
    // fine keys.
    const float steps = (reversed.value ? dragAnchor - p.y : p.y - dragAnchor) / float(rowHeight) * share;
    dragAnchor = p.y;
    const double range = double(b->maximum.value) - b->minimum.value;
    b->modifierFlags = flags;
    b->change(1, truncated(std::round(double(steps) * range / kSteps)));
    invalidate();
}

void SlopeButton::Selector::mouseMoved(gui::Point p, int32_t flags) {
    gui::Control::mouseMoved(p, flags);
    if (!owner) return;
    const gui::Rect h = handleRect();
    const gui::Rect& hm = handleHitMargins.value;
    const gui::Rect hit(h.left - hm.left, h.top - hm.top, h.right + hm.right, h.bottom + hm.bottom);
    handleFade.set(hit.contains(p), kFadeMs);
    // A drag needs the left button, a press that began on the handle's widened area and enough
    // distance. The anchor starts at the press point, so the distance covered until then is not
    // lost.
    if (owner->kind == ValueReadoutKind && pressed && !dragging && (flags & gui::ModLeftButton) &&
        hit.contains(pressPoint) && std::hypot(p.x - pressPoint.x, p.y - pressPoint.y) > kDragDistance) {
        dragging = true;
        dragAnchor = pressPoint.y;
    }
    if (dragging) {
        dragHandle(p, flags);
        return;
    }
    setHover(rowAt(p));
}

void SlopeButton::Selector::mouseExited() {
    gui::Control::mouseExited();
    setHover(-1);
}

void SlopeButton::Selector::mouseUp(int32_t button, gui::Point p, int32_t flags) {
    gui::Control::mouseUp(button, p, flags);
    pressed = false;
    if (button != 0 || !owner) return;
    if (dragging) {
        dragging = false;
        layout();
    } else {
        const int32_t row = rowAt(p);
        // A press may also begin elsewhere and pick the row it is released on. The handle lies
        // over the rows, so a release on it picks nothing.
        if (isOpen() && row >= 0 && !handleRect().contains(p)) {
            pick(row);
            return;
        }
    }
    // Still open: the popup goes on listening for the next press.
    const gui::RootControl* r = root();
    if (isOpen() && r && r->captureControl() != this) takeRootCapture(1);
}

// Returns true even for a wheel turn it ignores. The fine keys are stored to lift the lower limit
// in change(), while the real flags only scale the amount: with a range of 1000, a wheel delta of
// 0.1 moves 100, one step, or 20 with the fine keys.
bool SlopeButton::Selector::scroll(int32_t, gui::Point, int32_t flags, gui::Point wheelDelta, gui::Point) {
    if (pressed || !owner || wheelDelta.y == 0.0f) return true;
    setHover(-1);
    SlopeButton* b = owner;
    b->modifierFlags = fineKeys();
    const double range = double(b->maximum.value) - b->minimum.value;
    const double share = holdsKeys(flags, fineKeys()) ? kFineShare : 1.0;
    const double sign = reversed.value ? 1.0 : -1.0;
    b->change(0, 0);
    b->change(1, truncated(std::round(sign * range * wheelDelta.y * share)));
    b->change(2, 0);
    return true;
}

int32_t SlopeButton::Selector::alphaAt(gui::Point) { return isOpen() ? 255 : 0; }

void SlopeButton::Selector::captureReleased() {
    gui::Control::captureReleased();
    // Closed later unless the capture comes back first.
    userInterface->postDeferredCall(this, 0, 0, 1);
}

void SlopeButton::Selector::deferredCall(int32_t a, int32_t) {
    // The capture is looked at again because mouseUp() may have taken it back since the call was
    // posted; the popup then stays open.
    if (a != 0 || !isOpen()) return;
    const gui::RootControl* r = root();
    if (r && r->captureControl() != this) close();
}

void SlopeButton::Selector::paint(gui::Canvas* canvas) {
    SlopeButton* b = owner;
    if (!b) return;
    const gui::Rect& l = local();
    const gui::Rect& m = innerMargins.value;
    gui::Bitmap* menu = image(MenuImage);
    if (gui::hasPixels(menu)) canvas->drawStretched(menu, menu->logicalRect(), l, 255, 0.0f);
    const int32_t rows = rowCount();
    const float rh = float(rowHeight);
    const bool readout = b->kind == ValueReadoutKind;
    if (readout && handleRow >= 0) {
        gui::Bitmap* arrow = image(side == 0 ? ArrowLeftImage : ArrowRightImage);
        if (gui::hasPixels(arrow)) {
            // handleRow counts from the bottom, so in a reversed list of 11 rows a handleRow of 7
            // is drawn at row 3 from the top.
            const int32_t row = reversed.value ? rows - 1 - handleRow : handleRow;
            const gui::Rect a = arrow->logicalRect();
            const float y = m.top + (float(row) + 0.5f) * rh - a.height() / 2.0f;
            // At the popup's edge that faces the button.
            const float x = side == 0 ? 0.0f : l.width() - a.width();
            canvas->drawBitmap(arrow, gui::Rect(x, y, x + a.width(), y + a.height()), gui::Point(0, 0), 255);
        }
    }
    const float current = b->orderAt(b->position(b->value.value));
    const float currentDb = slopeParameterToDbPerOctave(current);
    // The read-out marks a step only when the slope sits on one.
    int32_t markedStep = -1;
    if (readout) {
        const float s = currentStep();
        // Both must hold: a slope within 0.1 dB/oct of a multiple of 6 and an order within 0.1 of
        // a whole number. Otherwise markedStep stays -1, which matches no row.
        const bool onStep = std::fabs(currentDb - 6.0f * std::round(currentDb / 6.0f)) <= 0.1f &&
                            std::fabs(current - std::round(current)) <= 0.1f;
        if (current > kBrickwallOrder)
            markedStep = kSteps;
        else if (onStep)
            markedStep = int32_t(std::lround(s));
    }
    gui::Bitmap* dot = image(DotImage);
    gui::Bitmap* activeDot = image(ActiveDotImage);
    for (int32_t r = 0; r < rows; ++r) {
        const float top = m.top + float(r) * rh;
        const int32_t step = stepOfRow(r);
        bool active;
        if (readout) {
            active = step == markedStep;
        } else {
            const float rowDb = slopeParameterToDbPerOctave(b->orderAt(float(step) / float(kSteps)));
            active = r == hover || std::fabs(rowDb - currentDb) <= 0.1f;
        }
        gui::Bitmap* d = active ? activeDot : dot;
        if (gui::hasPixels(d)) {
            const gui::Rect dr = d->logicalRect();
            const float y = top + (rh - dr.height()) / 2.0f;
            canvas->drawBitmap(d, gui::Rect(m.left, y, m.left + dr.width(), y + dr.height()), gui::Point(0, 0),
                               active ? 255 : 100);
        }
        if (r < int32_t(rowTexts.size())) {
            gui::Text* t = rowTexts[std::size_t(r)];
            t->color.assign(r == hover ? kHoveredTextColour : kRowTextColour);
            const float x = l.width() - m.right - 7.0f - t->width();
            canvas->drawText(t, gui::Point(x, top + (rh - t->height()) / 2.0f), 255);
        }
    }
    gui::Bitmap* handle = image(HandleImage);
    const gui::Rect h = handleRect();
    if (gui::hasPixels(handle)) canvas->drawBitmap(handle, h, gui::Point(0, 0), 255);
    gui::Bitmap* activeHandle = image(ActiveHandleImage);
    if (gui::hasPixels(activeHandle) && handleAlpha.value > 0)
        canvas->drawBitmap(activeHandle, h, gui::Point(0, 0), handleAlpha.value);
    if (currentText && !currentText->text.value.empty()) {
        // In the text column, level with the handle: over its row's text on a step.
        const float x = l.width() - m.right - 7.0f - currentText->width();
        const float y = (h.top + h.bottom) / 2.0f - currentText->height() / 2.0f;
        canvas->drawText(currentText, gui::Point(x, y), 255);
    }
}
