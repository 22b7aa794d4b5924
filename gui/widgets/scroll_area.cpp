/*
 * Scrolls child controls by shifting their bounds against two offsets, and keeps the thumbs and
 * tracks in step. Input handlers write horizontalOffset and verticalOffset, directly or through
 * the Animator; propertyChanged then lays out the bars and calls moveChildren, which applies the
 * difference from the origin it applied last. In the other direction, childChanged and resized
 * measure the content again, and a new content size renews the offset limits. The movingChildren
 * flag separates the two paths, so that moving the content does not measure it halfway. A fling
 * runs on the Animator and takes and returns the mouse capture through deferred calls.
 */
#include "gui/widgets/scroll_area.h"

#include <algorithm>
#include <cmath>

#include "gui/root_control.h"
#include "gui/timer.h"
#include "gui/widgets/control_bar.h"
#include "gui/user_interface.h"

namespace gui {

namespace {

bool isZero(float v) { return std::fabs(v) <= Control::kDeltaThreshold; }

// Offset of `control` within `area`: its left/top and those of its ancestors
// below the area.
Point positionIn(const Control* area, Control* control) {
    // A control without a parent yields (0, 0). For one outside the area the walk ends at the
    // topmost ancestor, so the result is then relative to that and not to the area.
    Point p;
    if (!control->currentParentControl()) return p;
    for (Control* c = control; c && c != area; c = c->currentParentControl()) p = p + c->bounds.value.topLeft();
    return p;
}

// The rectangle inset by (dx, dy) on each side; empty when nothing is left.
Rect insetBy(const Rect& r, float dx, float dy) {
    // A width of 30 inset by 20 would give left 20 and right 10; the result is then a plain Rect()
    // instead of inverted edges, and offsetToShow gets a range of zero length.
    const Rect inner{r.left + dx, r.top + dy, r.right - dx, r.bottom - dy};
    return inner.isEmpty() ? Rect() : inner;
}

} // namespace

// ----------------------------------------------------------------- the thumb

void ScrollArea::ScrollBar::mouseDown(int32_t button, Point p, int32_t flags) {
    Button::mouseDown(button, p, flags);
    auto* area = dynamic_cast<ScrollArea*>(currentParentControl());
    if (!area) return;
    // The area's mouseMoved drags only while both drag and draggedThumb are set, so they are in
    // place before the mouse is handed over.
    area->drag = DragThumb;
    area->draggedThumb = this;
    highlight.assign(true);
    Control::handOverMouse(this, area, p, p, flags);
}

// ----------------------------------------------------------------- the track

ScrollArea::ScrollBarGutter::ScrollBarGutter(ScrollArea* a)
    : AnimatedControl(a->userInterface, a->animator), area(a), timer(a->userInterface->createTimer()) {
    timer->interval.assign(kRepeatMs);
    timer->tick.addHandler(new NotifyEvent::HandlerImpl0<ScrollBarGutter>(this, &ScrollBarGutter::repeatTick));
    hitThreshold.assign(-1);
    anchors.assign(AnchorRight | AnchorBottom);
    link(area);
}

ScrollArea::ScrollBarGutter::~ScrollBarGutter() { delete timer; }

// Clears the raw area pointer. From then on offset() returns null and thumbSpan() false, which the
// mouse and timer handlers check before they touch the offsets.
void ScrollArea::ScrollBarGutter::componentUnlinked(Component* other) {
    if (other == area) area = nullptr;
    AnimatedControl::componentUnlinked(other);
}

LimitedProperty<float>* ScrollArea::ScrollBarGutter::offset() const {
    if (!area) return nullptr;
    return isHorizontal() ? &area->horizontalOffset : &area->verticalOffset;
}

// Thumb and track bounds are both in the area's coordinates, so subtracting the track's origin
// gives values that compare directly with along(p). Without an area or a bar it returns false and
// leaves the outputs as they were.
bool ScrollArea::ScrollBarGutter::thumbSpan(float& start, float& end) const {
    ScrollBar* bar = area ? area->scrollBar(isHorizontal() ? Horizontal : Vertical) : nullptr;
    if (!bar) return false;
    const Rect& b = bar->bounds.value;
    const Rect& g = bounds.value;
    start = isHorizontal() ? b.left - g.left : b.top - g.top;
    end = isHorizontal() ? b.right - g.left : b.bottom - g.top;
    return true;
}

void ScrollArea::ScrollBarGutter::moveOffsetTo(float target) {
    LimitedProperty<float>* o = offset();
    if (!o) return;
    // Clamping before the comparison keeps a press at the end from starting an animation: at a
    // maximum of 800, a request for 1000 becomes 800 and equals the current value.
    target = std::clamp(target, o->minimum, o->maximum);
    if (animator) {
        if (target != o->value) animateLimitedFloatProperty(animator, o, target, area, 0, MotionSmooth, 1);
    } else {
        o->assign(target);
    }
}

void ScrollArea::ScrollBarGutter::mouseDown(int32_t button, Point p, int32_t flags) {
    AnimatedControl::mouseDown(button, p, flags);
    if (!area) return;
    // A page is one track length. A press before the thumb's end turns it negative: on a track of
    // 200 with the offset at 500 it leads to 300, and a press beyond the thumb leads to 700.
    float page = isHorizontal() ? local().width() : local().height();
    float start = 0, end = 0;
    if (thumbSpan(start, end) && along(p) < end) page = -page;
    moveOffsetTo(offset()->value + page);
    lastPoint = p;
    repeating = false;
    // A full interval from this press, running or not.
    timer->running.assign(true);
    timer->restart();
    pressed = true;
}

void ScrollArea::ScrollBarGutter::repeatTick(void*) {
    // The timer works as a single shot per press. It only decides whether the press becomes a
    // follow; after that mouseMoved does the following.
    timer->running.assign(false);
    float start = 0, end = 0;
    if (!pressed || !thumbSpan(start, end)) return;
    const float c = along(lastPoint);
    // Paging has already brought the thumb under the pointer, so there is nothing to follow and
    // the press stays a single page.
    if (c > start && c < end) return;
    repeating = true;
    jumpToPoint();
}

void ScrollArea::ScrollBarGutter::mouseMoved(Point p, int32_t flags) {
    AnimatedControl::mouseMoved(p, flags);
    lastPoint = p;
    if (!pressed || !repeating) return;
    // Ends the animation of the previous jump, so that the new one starts from where the offset is
    // now and two animations do not drive the same property.
    if (animator && offset()) animator->stopTarget(offset());
    jumpToPoint();
}

void ScrollArea::ScrollBarGutter::mouseUp(int32_t button, Point p, int32_t flags) {
    AnimatedControl::mouseUp(button, p, flags);
    pressed = false;
    timer->running.assign(false);
    // A follow stops where it is on release, while the page animation of a short press is left to
    // run to its target.
    if (repeating && animator && offset()) animator->stopTarget(offset());
}

// Turns the pointer's place on the track into an offset. With a track and view of 200, content of
// 1000 and a thumb from 0 to 40, a pointer at 100 becomes 60 and the target 60 / 200 * 1000 = 300;
// the thumb then spans 60 to 100, its end at the pointer.
void ScrollArea::ScrollBarGutter::jumpToPoint() {
    const float length = isHorizontal() ? local().width() : local().height();
    float start = 0, end = 0;
    // A track without length has no point to jump to.
    if (!(length > 0.0f) || !thumbSpan(start, end)) return;
    float c = along(lastPoint);
    // The zones at both ends snap to the limits, so the first and last positions can be reached
    // without hitting the exact edge. The far end is tested first and wins on tracks too short to
    // hold both zones.
    if (c > length - kEndZone)
        c = length;
    else if (c < kEndZone)
        c = 0;
    const float thumb = end - start;
    // Beyond the thumb's middle the thumb's end is brought to the pointer, otherwise its start. At
    // the far end this turns 200 into 160 for a thumb of 40, which is the largest offset, 800 of
    // 1000.
    if (c > end - thumb / 2) c -= thumb;
    const float content = isHorizontal() ? area->contentWidth.value : area->contentHeight.value;
    moveOffsetTo(c / length * content);
}

// ------------------------------------------------------------------ the area

ScrollArea::ScrollArea(UserInterface* ui, Animator* animator)
    : AnimatedControl(ui, animator),
      unboundedOffsets(this, false),
      insetsWhenOverflowing(this, false),
      autoContentSize(this, true),
      showGutters(this, false),
      horizontalInset(this, 0.0f),
      horizontalPadding(this, 0.0f),
      extraWidth(this, 0.0f),
      horizontalOffset(this, 0.0f),
      contentWidth(this, 0.0f),
      scrollMargins(nullptr, Rect()),
      verticalInset(this, 0.0f),
      verticalPadding(this, 0.0f),
      verticalOffset(this, 0.0f),
      contentHeight(this, 0.0f) {
    updateLimits();
}

ScrollArea::~ScrollArea() {
    for (int32_t i = 0; i < 2; ++i) {
        delete gutters[i];
        gutters[i] = nullptr;
    }
    for (int32_t i = 0; i < 2; ++i) {
        delete bars[i];
        bars[i] = nullptr;
    }
    // The animations target properties that are members of this object, so they have to be stopped
    // before those members are destroyed.
    stopOffsetAnimations();
}

// Bars, tracks and children whose FlexibleInfo is marked excluded neither scroll nor count towards
// the content size. A child without FlexibleInfo is content.
bool ScrollArea::isContentChild(const Control* c) const {
    if (c == bars[0] || c == bars[1] || c == gutters[0] || c == gutters[1]) return false;
    const auto* info = dynamic_cast<const FlexibleInfo*>(c);
    return !info || !info->excluded.value;
}

// Takes ownership of the bar. An index other than the two axes returns early and leaves the bar
// with the caller; passing the installed bar again must return too, or it would be deleted and
// then used.
void ScrollArea::setScrollBar(int32_t index, ScrollBar* bar) {
    if (index != Horizontal && index != Vertical) return;
    if (bar == bars[index]) return;
    delete bars[index];
    // Stored before the parent is set, so that isContentChild already knows it as a bar if
    // parenting it triggers a measurement.
    bars[index] = bar;
    if (bar) {
        bar->animator = animator;
        bar->parent.set(this);
        link(bar);
        layoutBars();
    }
    updateGutters();
}

void ScrollArea::componentUnlinked(Component* other) {
    for (int32_t i = 0; i < 2; ++i) {
        if (other == bars[i]) bars[i] = nullptr;
        if (other == gutters[i]) gutters[i] = nullptr;
    }
    // A thumb that goes away in the middle of a drag ends the drag's effect: mouseMoved and
    // mouseUp check this pointer before using it.
    if (other == draggedThumb) draggedThumb = nullptr;
    AnimatedControl::componentUnlinked(other);
}

// The range of an offset is what the content exceeds the view by: content of 1000 in a view of 200
// gives 0 to 800, and content that fits gives 0 to 0. It depends on both sizes, so it is renewed
// when either changes.
void ScrollArea::updateLimits() {
    if (unboundedOffsets.value) {
        horizontalOffset.setLimits(-kUnboundedLimit, kUnboundedLimit);
        verticalOffset.setLimits(-kUnboundedLimit, kUnboundedLimit);
        return;
    }
    horizontalOffset.setLimits(0.0f, std::max(contentWidth.value - local().width(), 0.0f));
    verticalOffset.setLimits(0.0f, std::max(contentHeight.value - local().height(), 0.0f));
}

// Derives the content size from the union of the content children. Only the union's width and
// height are used, so the amount already scrolled does not affect the result.
void ScrollArea::updateContentSize() {
    if (!autoContentSize.value || movingChildren) return;
    Rect u;
    for (Control* c : childList())
        if (isContentChild(c)) Rect::unite(u, c->bounds.value);
    const bool fitInsets = insetsWhenOverflowing.value;
    bool moveAgain = false;
    for (int32_t axis = 0; axis < 2; ++axis) {
        const bool x = axis == Horizontal;
        const float view = x ? local().width() : local().height();
        Property<float>& size = x ? contentWidth : contentHeight;
        const bool wasOverflowing = view + kFitTolerance < size.value;
        float s =
            x ? u.width() + 2 * horizontalPadding.value + extraWidth.value : u.height() + 2 * verticalPadding.value;
        const float inset = x ? horizontalInset.value : verticalInset.value;
        // With insetsWhenOverflowing the insets count only if the content is too large without
        // them. In a view of 200 with an inset of 10, children 195 wide give 195, while children
        // 201 wide give 221.
        if (!(fitInsets && s <= view + kFitTolerance)) s += 2 * inset;
        size.assign(s);
        if (!fitInsets) continue;
        const bool overflowing = view + kFitTolerance < size.value;
        // The inset drops out of the origin once the content fits, yet the offset itself may not
        // change, so the children have to be moved explicitly below.
        if (wasOverflowing && !overflowing) moveAgain = true;
        // Starting at the inset keeps the children in place when overflow begins: with an inset of
        // 10, moveChildren computes 10 - 10 = 0 before padding. The size is assigned first because
        // its change handler raises the offset's limit.
        if (!wasOverflowing && overflowing) (x ? horizontalOffset : verticalOffset).assign(inset);
    }
    if (moveAgain) moveChildren();
}

// Works out the absolute origin from offset, padding and inset, then moves the children by its
// difference from appliedOrigin.
void ScrollArea::moveChildren() {
    const bool fitInsets = insetsWhenOverflowing.value;
    float ox = horizontalOffset.value - horizontalPadding.value;
    if (!(fitInsets && local().width() + kFitTolerance >= contentWidth.value)) ox -= horizontalInset.value;
    float oy = verticalOffset.value - verticalPadding.value;
    if (!(fitInsets && local().height() + kFitTolerance >= contentHeight.value)) oy -= verticalInset.value;
    if (userInterface) {
        // The origin is snapped, not the step, so rounding does not add up. With one unit per
        // pixel and rounding to nearest, offsets of 0.4, 0.8 and 1.2 give origins 0, 1 and 1;
        // snapping each step of 0.4 would never move anything.
        ox = userInterface->deviceBacking.snap(ox);
        oy = userInterface->deviceBacking.snap(oy);
    }
    const Point delta(ox - appliedOrigin.x, oy - appliedOrigin.y);
    appliedOrigin = Point(ox, oy);
    if (delta.x != 0.0f || delta.y != 0.0f) {
        // Moving every child together leaves the content size as it is.
        movingChildren = true;
        // Size and element are read anew in each round, so a child list that changes while a child
        // is being moved leaves no stale iterator.
        for (std::size_t i = 0; i < childList().size(); ++i) {
            Control* c = childList()[i];
            if (isContentChild(c)) c->setPosition(c->bounds.value.topLeft() - delta);
        }
        movingChildren = false;
    }
    // Sent even when snapping left the children where they were, since the offset or the fit may
    // still have changed for the listeners.
    scrolled.notify(this);
}

void ScrollArea::layoutBars() {
    for (int32_t axis = 0; axis < 2; ++axis) {
        ScrollBar* bar = bars[axis];
        if (!bar) continue;
        const bool x = axis == Horizontal;
        const Rect& r = local();
        const float t = x ? bar->local().height() : bar->local().width();
        const Rect strip =
            x ? Rect{r.left, r.bottom - t, r.right, r.bottom} : Rect{r.right - t, r.top, r.right, r.bottom};
        if (gutters[axis]) gutters[axis]->bounds.assign(strip);
        const float length = x ? r.width() : r.height();
        const float content = x ? contentWidth.value : contentHeight.value;
        const float o = x ? horizontalOffset.value : verticalOffset.value;
        // The thumb's share of the track equals the view's share of the content, at least twice
        // its thickness and at most the track. A length of 200, content of 1000 and thickness of
        // 10 give 40; an offset of 400 then starts it at 160 * 400 / 800 = 80.
        const float d = std::min(std::max(length * length / std::max(content, 1.0f), 2 * t), length);
        const float start = (length - d) * o / std::max(content - length, 1.0f);
        bar->bounds.assign(x ? Rect{strip.left + start, strip.top, strip.left + start + d, strip.bottom}
                             : Rect{strip.left, strip.top + start, strip.right, strip.top + start + d});
        // Content that fits stretches the thumb over the whole track, which is how a bar with
        // nothing to scroll is recognised and hidden together with its track.
        const bool shown = d < length - kFitTolerance;
        bar->visible.assign(shown);
        if (gutters[axis]) gutters[axis]->visible.assign(shown);
    }
}

void ScrollArea::updateGutters() {
    for (int32_t axis = 0; axis < 2; ++axis) {
        if (!bars[axis]) {
            delete gutters[axis];
            gutters[axis] = nullptr;
            continue;
        }
        if (!showGutters.value || gutters[axis]) continue;
        auto* g = new ScrollBarGutter(this);
        // Registered before parenting, for the same reason as a bar: it must not be measured as
        // content.
        gutters[axis] = g;
        g->parent.set(this);
        layoutBars();
    }
}

void ScrollArea::bringBarsToFront() {
    // Each one goes to the end of the child list in turn, so a thumb comes after its own track and
    // both come after the content.
    Control* order[4] = {gutters[Horizontal], bars[Horizontal], gutters[Vertical], bars[Vertical]};
    for (Control* c : order)
        if (c && c->currentParentControl() == this) setChildIndex(c, int32_t(childList().size()));
}

void ScrollArea::childChanged(Control* child, int32_t kind) {
    if (kind == ChildAdded) bringBarsToFront();
    if (userInterface && userInterface->destroying) return;
    updateContentSize();
    if (kind == OpaqueAreaChanged) AnimatedControl::childChanged(child, kind);
}

void ScrollArea::propertyChanged(AbstractProperty* p) {
    if (p == &insetsWhenOverflowing || p == &horizontalInset || p == &horizontalPadding || p == &verticalInset ||
        p == &verticalPadding) {
        // The content size comes first because the thumb length and the inset part of the origin
        // are both computed from it.
        updateContentSize();
        layoutBars();
        moveChildren();
    } else if (p == &autoContentSize || p == &extraWidth) {
        updateContentSize();
        AnimatedControl::propertyChanged(p);
    } else if (p == &horizontalOffset || p == &verticalOffset) {
        layoutBars();
        moveChildren();
    } else if (p == &contentWidth || p == &contentHeight) {
        layoutBars();
        updateLimits();
        // Listeners are told last, when bars and limits already match the new size.
        contentSizeChanged.notify(this);
    } else if (p == &showGutters) {
        updateGutters();
    } else if (p == &unboundedOffsets) {
        updateLimits();
    } else {
        AnimatedControl::propertyChanged(p);
    }
}

void ScrollArea::resized() {
    AnimatedControl::resized();
    // The view decides whether the insets apply, so the content is measured first. The limits are
    // then renewed even if the content size stayed the same, because they depend on the view as
    // well.
    updateContentSize();
    updateLimits();
    moveChildren();
    layoutBars();
}

void ScrollArea::setHorizontalOffset(float x) {
    if (autoContentSize.value)
        x = std::min(x, std::max(horizontalOffset.maximum - extraWidth.value, horizontalOffset.value));
    horizontalOffset.assign(x);
}

// Returns the offset that brings a control at `position` with length `size` into the range from
// start to end. A control that is smaller than the range moves only as far as needed, or not at
// all; otherwise it is centred on the range.
float ScrollArea::offsetToShow(float o, float position, float size, float start, float end, float insetStart,
                               float insetEnd, float contentSize, float viewSize) const {
    if (end - start > size) {
        if (start > position)
            o += position - start;
        else
            o += std::max(size + position - end, 0.0f);
    } else {
        // A control of 300 in a range of 0 to 200 should start at 100 - 150 = -50. If it fits
        // between the insets, centring must not push it past them: 100 long in 150 to 200 gives
        // 125, which becomes 100 when the insets end at 200.
        float e = (start + end) / 2 - size / 2;
        if (insetEnd - insetStart > size) e = std::clamp(e, insetStart, insetEnd - size);
        o += position - e;
    }
    return o < 0 ? 0.0f : std::min(o, std::max(contentSize - viewSize, 0.0f));
}

void ScrollArea::scrollToRect(Control* control, const Rect& r, bool animated) {
    if (!control) return;
    const Point position = positionIn(this, control);
    const Rect inner = insetBy(local(), horizontalInset.value, verticalInset.value);
    const Rect& c = control->local();
    float tx = offsetToShow(horizontalOffset.value, position.x, c.width(), r.left, r.right, inner.left, inner.right,
                            contentWidth.value, local().width());
    // The same cap as in setHorizontalOffset, repeated here because the target may go to an
    // animation.
    if (autoContentSize.value)
        tx = std::min(tx, std::max(horizontalOffset.maximum - extraWidth.value, horizontalOffset.value));
    const float ty = offsetToShow(verticalOffset.value, position.y, c.height(), r.top, r.bottom, inner.top,
                                  inner.bottom, contentHeight.value, local().height());
    const float targets[2] = {tx, ty};
    LimitedProperty<float>* offsets[2] = {&horizontalOffset, &verticalOffset};
    for (int32_t axis = 0; axis < 2; ++axis) {
        LimitedProperty<float>& o = *offsets[axis];
        if (animator && animated && targets[axis] != o.value)
            animateLimitedFloatProperty(animator, &o, targets[axis], this, 0, MotionEaseOut, 0);
        else
            o.assign(targets[axis]);
    }
}

void ScrollArea::scrollToControl(Control* control, bool animated) {
    Rect r = insetBy(local(), horizontalInset.value, verticalInset.value);
    const Rect& m = scrollMargins.value;
    // If the margins leave less room than the control needs, offsetToShow centres it in what
    // remains.
    r = Rect{r.left + m.left, r.top + m.top, r.right - m.right, r.bottom - m.bottom};
    scrollToRect(control, r, animated);
}

void ScrollArea::stopOffsetAnimations() {
    if (!animator) return;
    animator->stopTarget(&horizontalOffset);
    animator->stopTarget(&verticalOffset);
}

// A touch that finds a fling running leaves FlingInterrupted behind, so its end is not taken for a
// click. The next press or touch turns that into FlingNone.
void ScrollArea::interruptFling() { fling = fling == Flinging ? FlingInterrupted : FlingNone; }

void ScrollArea::mouseDown(int32_t button, Point p, int32_t flags) {
    AnimatedControl::mouseDown(button, p, flags);
    stopOffsetAnimations();
    interruptFling();
    velocity = Point();
    pressPoint = p;
    lastPoint = p;
    pressOffsets = Point(horizontalOffset.value, verticalOffset.value);
}

void ScrollArea::mouseMoved(Point p, int32_t flags) {
    AnimatedControl::mouseMoved(p, flags);
    if (drag != DragThumb || !draggedThumb) return;
    if (draggedThumb == bars[Horizontal]) {
        const float track = std::max(local().width() - draggedThumb->local().width(), 1.0f);
        // Pointer travel is scaled from the thumb's free track to the scroll range: with 160 free
        // and a range of 800, 16 units scroll by 80. Measuring from the press, not from the last
        // move, keeps thumb and pointer aligned after the pointer has overshot an end.
        horizontalOffset.assign((p.x - pressPoint.x) * (contentWidth.value - local().width()) / track + pressOffsets.x);
    } else if (draggedThumb == bars[Vertical]) {
        const float track = std::max(local().height() - draggedThumb->local().height(), 1.0f);
        verticalOffset.assign((p.y - pressPoint.y) * (contentHeight.value - local().height()) / track + pressOffsets.y);
    }
}

void ScrollArea::mouseUp(int32_t button, Point p, int32_t flags) {
    AnimatedControl::mouseUp(button, p, flags);
    if (drag == DragThumb && draggedThumb) {
        draggedThumb->highlight.assign(false);
        draggedThumb = nullptr;
    }
    drag = DragIdle;
}

bool ScrollArea::scroll(int32_t phase, Point p, int32_t flags, Point wheelDelta, Point scrollDelta) {
    // The outer area gets the event first, with the point converted to its own coordinates through
    // the root. Its result is ignored, so both areas may scroll.
    if (outerScrollArea)
        outerScrollArea->scroll(phase, p + rootOffset() - outerScrollArea->rootOffset(), flags, wheelDelta,
                                scrollDelta);
    switch (phase) {
        case 0:
            stopOffsetAnimations();
            drag = DragWheel;
            interruptFling();
            return false;
        case 2:
            drag = DragIdle;
            return false;
        case 1:
            if (isZero(scrollDelta.x) && isZero(scrollDelta.y)) return false;
            setHorizontalOffset(horizontalOffset.value + scrollDelta.x);
            verticalOffset.assign(verticalOffset.value - scrollDelta.y);
            return true;
        default:
            return false;
    }
}

void ScrollArea::touchEvent(TouchEvent& touch, Point p) {
    if (touch.kind != 1 || touch.consumed != 0) return;
    switch (touch.phase) {
        case 0:
            lastPoint = p;
            lastTime = touch.value;
            velocity = Point();
            drag = DragTouch;
            stopOffsetAnimations();
            interruptFling();
            break;
        case 1: {
            const float dx = lastPoint.x - p.x;
            const float dy = lastPoint.y - p.y;
            setHorizontalOffset(horizontalOffset.value + dx);
            verticalOffset.assign(verticalOffset.value + dy);
            lastPoint = p;
            // The lower bound on the time step avoids division by zero and tames bursts: 2 units
            // within 0.004 count as 200 and not 500. Only the latest move determines the velocity.
            const double dt = std::max(touch.value - lastTime, 0.01);
            velocity = Point(float(dx / dt), float(dy / dt));
            lastTime = touch.value;
            break;
        }
        case 2:
            // startFling leaves the state alone when neither axis has anywhere to go, so the check
            // after it also sees an interruption recorded at the start of the touch.
            startFling();
            if (fling == FlingNone) clicked();
            drag = DragIdle;
            break;
        default:
            // A cancelled touch neither flings nor taps.
            drag = DragIdle;
            break;
    }
}

void ScrollArea::startFling() {
    if (!animator) return;
    const float velocities[2] = {velocity.x, velocity.y};
    const float views[2] = {local().width(), local().height()};
    const float contents[2] = {contentWidth.value, contentHeight.value};
    LimitedProperty<float>* offsets[2] = {&horizontalOffset, &verticalOffset};
    Animation* last = nullptr;
    for (int32_t axis = 0; axis < 2; ++axis) {
        LimitedProperty<float>& o = *offsets[axis];
        // A velocity of 800 at offset 100 aims for 100 + 800 * 0.25 = 300. The target is held
        // within the content even when the offsets are unbounded.
        const float target =
            std::clamp(o.value + velocities[axis] * kFlingReach, 0.0f, std::max(contents[axis] - views[axis], 0.0f));
        if (target == o.value) continue;
        if (Animation* a = animateLimitedFloatProperty(animator, &o, target, this, kFlingMs, MotionEaseOut, 0))
            last = a;
    }
    if (!last) return;
    if (userInterface) userInterface->postDeferredCall(this, TakeCapture, 0, 1);
    // Both axes run for kFlingMs, so one handler on the animation started last stands for the
    // whole fling.
    last->finished.addHandler(new NotifyEvent::HandlerImpl0<ScrollArea>(this, &ScrollArea::flingFinished));
    fling = Flinging;
}

// Runs where the Animator ticks, perhaps not the interface thread: the
// capture is given back through the interface thread's list.
void ScrollArea::flingFinished(void*) {
    fling = FlingNone;
    if (userInterface && !userInterface->destroying) userInterface->postDeferredCall(this, ReleaseCapture, 0, 1);
}

bool ScrollArea::holdsCapture() {
    RootControl* r = root();
    return r && r->captureControl() == this;
}

void ScrollArea::deferredCall(int32_t a, int32_t b) {
    if (a == TakeCapture) {
        if (!holdsCapture()) takeRootCapture(1);
        return;
    }
    if (a == ReleaseCapture) {
        // A press may have stopped this fling and begun another since.
        if (fling == FlingNone && holdsCapture() && userInterface && !userInterface->destroying) releaseRootCapture();
        return;
    }
    AnimatedControl::deferredCall(a, b);
}

} // namespace gui
