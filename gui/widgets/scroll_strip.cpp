/*
 * A strip of horizontally scrolling content with a button at each end that scrolls for as long as
 * it is given a speed. Hover, press, drag and action events only set a target speed through
 * setSpeed; the button's tick, run by the Animator, eases towards it and moves the area's
 * horizontalOffset in whole units. The area reports its movements and size changes back to the
 * strip, which then shows or hides the buttons. The strip owns the area and both buttons, while
 * the buttons only refer to the area.
 */
#include "gui/widgets/scroll_strip.h"

#include <cmath>

#include "base/interval_timer.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/user_interface.h"

namespace gui {

// ------------------------------------------------------------ scroll button

ScrollButton::ScrollButton(ScrollArea* a, int32_t direction, Style* style)
    : Button(a->userInterface, a->animator, style),
      gradient(this, Gradient()),
      hoverSpeed(nullptr, 0.0f),
      area(a),
      dir(direction == TowardsEnd ? TowardsEnd : TowardsStart),
      interval(a->userInterface->createIntervalTimer()) {
    gestureFlags.assign(0);
    link(area);
}

ScrollButton::~ScrollButton() {
    // The Animator must let go of this object before it is destroyed, or it would go on calling
    // tick on freed memory.
    if (animating && animator) animator->stopAnimation(static_cast<AnimatedObject*>(this));
    delete cache;
    delete interval;
}

void ScrollButton::componentUnlinked(Component* other) {
    if (other == area) area = nullptr;
    Button::componentUnlinked(other);
}

// Changes the target and starts the animation if it is not running. A speed equal to the target,
// or one that is not a number, fails both comparisons and is ignored; without an Animator nothing
// happens.
void ScrollButton::setSpeed(float s) {
    if (!animator || !(s < target || s > target)) return;
    target = s;
    if (animating) return;
    animating = true;
    // A new run starts from rest and with a fresh clock, so neither an old fraction nor the idle
    // time before it turns into a jump.
    carry = 0;
    smoothed = 0;
    interval->restart();
    animator->addObject(this);
}

void ScrollButton::tick() {
    // Each tick closes half the gap: towards 150 the speed goes 75, 112.5, 131.25. A target of
    // zero therefore coasts to a halt, and the animation ends only once the eased speed is small
    // as well.
    smoothed += (target - smoothed) * 0.5f;
    if (std::fabs(target) <= kDeltaThreshold && std::fabs(smoothed) <= kStopSpeed) {
        animator->stopAnimation(static_cast<AnimatedObject*>(this));
        animating = false;
        return;
    }
    const int32_t ms = interval->elapsed();
    interval->restart();
    // The speed is per second and the clock in milliseconds. The fraction is carried over so that
    // slow speeds still move: 10 ms at 75 give 0.75 and no step, then 10 ms at 112.5 give 1.125 +
    // 0.75 = 1.875, a step of 1 with 0.875 left. Truncation treats both directions alike.
    const float d = float(ms) * smoothed * 0.001f + carry;
    const float whole = std::trunc(d);
    carry = d - whole;
    if (area) area->horizontalOffset.assign(area->horizontalOffset.value + whole);
}

void ScrollButton::performAction(int32_t kind) {
    const float sign = dir == TowardsEnd ? 1.0f : -1.0f;
    if (kind == 0)
        setSpeed(50.0f * sign);
    else if (kind == 1)
        setSpeed(0.0f);
    else if (kind == 2)
        setSpeed(150.0f * sign);
}

// With a centred background, points on the bitmap give 255, and so does the outer half of the
// button around it; the inner half, next to the content, gives 0. For a TowardsEnd button 40 wide,
// x = 10 off the bitmap gives 0 and x = 30 gives 255.
int32_t ScrollButton::alphaAt(Point p) {
    if (backgroundStyle.value != BackgroundCentred) return 255;
    Style* s = currentStyle();
    if (Bitmap* b = s ? s->bitmap(Style::SlotNormal) : nullptr) {
        const Rect r = b->logicalRect();
        const float left = (local().width() - r.width()) / 2;
        const float top = (local().height() - r.height()) / 2;
        if (Rect{left, top, left + r.width(), top + r.height()}.contains(p)) return 255;
    }
    const bool inner = dir == TowardsEnd ? p.x < local().width() / 2 : p.x >= local().width() / 2;
    return inner ? 0 : 255;
}

void ScrollButton::mouseDown(int32_t button, Point p, int32_t flags) {
    Button::mouseDown(button, p, flags);
    // The press point is recorded before the speed is computed, so the drag distance starts at
    // zero and the press begins at base() * kSpeedPerUnit.
    pressed = true;
    pressPoint = p;
    setSpeed((p.x - pressPoint.x + base()) * kSpeedPerUnit);
}

void ScrollButton::mouseMoved(Point p, int32_t flags) {
    // Replaces the button's own handling: the pressed look stays while dragging.
    Control::mouseMoved(p, flags);
    // While pressed, the button acts like a joystick: the horizontal distance from the press point
    // is added to the base speed, so dragging back past it can slow or reverse the scrolling.
    setSpeed(pressed ? (p.x - pressPoint.x + base()) * kSpeedPerUnit : idleSpeed());
}

void ScrollButton::mouseEntered() {
    Button::mouseEntered();
    // The pointer's x is unknown here; the next move corrects the speed.
    setSpeed(pressed ? (base() - pressPoint.x) * kSpeedPerUnit : idleSpeed());
}

void ScrollButton::mouseExited() {
    Button::mouseExited();
    // With the button still held, x counts as 0 until another move brings the real position.
    setSpeed(pressed ? (base() - pressPoint.x) * kSpeedPerUnit : idleSpeed());
}

void ScrollButton::mouseUp(int32_t button, Point p, int32_t flags) {
    Button::mouseUp(button, p, flags);
    pressed = false;
    setSpeed(idleSpeed());
}

void ScrollButton::rebuildCache() {
    const Gradient& g = gradient.value;
    // No stop means nothing to draw, and a single stop is painted from edgeFade, so the bitmap is
    // needed only from two stops on. The null pointer also tells paint to skip it.
    if (g.stopCount() <= 1 || !userInterface) {
        delete cache;
        cache = nullptr;
        return;
    }
    Bitmap strip(&userInterface->deviceBacking);
    strip.setLogicalSize(local().width(), local().height());
    strip.fillGradient(local(), &g, gui::Direction::TopToBottom, 0.0f, 1.0f);
    if (!cache) cache = new Bitmap(&userInterface->deviceBacking);
    // The fade runs away from the button's outer edge.
    cache->copyRegionFrom(strip, local(), dir);
}

void ScrollButton::backingScaleChanged() {
    Button::backingScaleChanged();
    rebuildCache();
}

void ScrollButton::propertyChanged(AbstractProperty* p) {
    Button::propertyChanged(p);
    if (p != &gradient) return;
    if (gradient.value.stopCount() == 1) {
        const Color c = gradient.value.stopColor(0);
        edgeFade = Gradient();
        // The clear end keeps the colour's own red, green and blue and drops only the alpha, so
        // the fade does not shift towards another colour on its way.
        edgeFade.appendStop(Color{c.red, c.green, c.blue, 0}, 0.0f);
        edgeFade.appendStop(c, 1.0f);
    }
    // Runs for a single stop too, where it discards the bitmap left from an earlier gradient with
    // more stops.
    rebuildCache();
}

void ScrollButton::resized() {
    Button::resized();
    // The bitmap is made for the button's size, so it goes stale with every resize.
    if (gradient.value.stopCount() > 0) rebuildCache();
}

void ScrollButton::paint(Canvas* canvas) {
    const int32_t stops = gradient.value.stopCount();
    if (stops == 1)
        canvas->fillGradient(&edgeFade, local(), gui::Direction(dir), 0.0f, 1.0f, 255);
    else if (stops > 1 && cache)
        canvas->drawBitmap(cache, local(), Point(), 255);
    Button::paint(canvas);
}

// ------------------------------------------------------------- scroll strip

ScrollStrip::ScrollStrip(UserInterface* ui, Animator* animator, Button::Style* leftStyle, Button::Style* rightStyle)
    : AnimatedControl(ui, animator), autoHideButtons(this, false), area(new ScrollArea(ui, animator)) {
    area->parent.set(this);
    area->contentSizeChanged.addHandler(new NotifyEvent::HandlerImpl0<ScrollStrip>(this, &ScrollStrip::refresh));
    area->scrolled.addHandler(new NotifyEvent::HandlerImpl0<ScrollStrip>(this, &ScrollStrip::refresh));
    // The buttons take their interface and Animator from the area, so it has to exist before them.
    left = new ScrollButton(area, ScrollButton::TowardsStart, leftStyle);
    right = new ScrollButton(area, ScrollButton::TowardsEnd, rightStyle);
    for (ScrollButton* b : {left, right}) {
        b->parent.set(this);
        b->backgroundStyle.assign(ButtonLookProperties::BackgroundCentred);
    }
    link(area);
    link(left);
    link(right);
}

ScrollStrip::~ScrollStrip() {
    // The buttons go first because they hold a pointer to the area and their tick writes to it.
    delete right;
    delete left;
    delete area;
}

void ScrollStrip::componentUnlinked(Component* other) {
    if (other == area) area = nullptr;
    if (other == left) left = nullptr;
    if (other == right) right = nullptr;
    AnimatedControl::componentUnlinked(other);
}

void ScrollStrip::propertyChanged(AbstractProperty* p) {
    AnimatedControl::propertyChanged(p);
    if (p != &autoHideButtons) return;
    // The insets leave room for the buttons, so they are dropped along with them when the content
    // fits.
    if (area) area->insetsWhenOverflowing.assign(autoHideButtons.value);
    updateButtonVisibility();
}

void ScrollStrip::refresh(void*) {
    if (autoHideButtons.value) updateButtonVisibility();
}

void ScrollStrip::updateButtonVisibility() {
    if (!left || !right || !area) return;
    const float width = area->local().width();
    const float content = area->contentWidth.value;
    if (autoHideButtons.value && content <= width + ScrollArea::kFitTolerance) {
        left->visible.assign(false);
        right->visible.assign(false);
        return;
    }
    // With an inset, both buttons stay visible as long as the content overflows. Without one, each
    // shows only while there is more than a quarter unit to scroll its way.
    const bool inset = area->horizontalInset.value > 0;
    const float o = area->horizontalOffset.value;
    left->visible.assign(inset || o > 0.25f);
    // The end is counted without the extra width, matching the cap in setHorizontalOffset: content
    // of 1000 with 100 extra in a width of 200 hides the right button from 699.75 on.
    right->visible.assign(inset || o < content - area->extraWidth.value - width - 0.25f);
}

void ScrollStrip::resized() {
    AnimatedControl::resized();
    const Rect& r = local();
    // The area fills the whole strip and the buttons lie over its ends. They keep their own width
    // and take on the strip's height.
    if (area) area->bounds.assign(r);
    if (left) left->setBounds(0, 0, left->local().width(), r.height());
    if (right) right->setBounds(r.width() - right->local().width(), 0, right->local().width(), r.height());
}

} // namespace gui
