/*
 * Implements the links between components and the control tree: geometry, repainting, drawing and
 * input. Property changes arrive in propertyChanged, which moves, repaints or reparents the
 * control and tells its parent and observers. Dirty areas collect in dirtyRect and climb one level
 * per flushUpdate, while drawTree walks down with the canvas clip and origin shifted into local
 * coordinates. Input also walks down, through the dispatch methods, until no child is hit or
 * captureState holds it at a control, where the base operations turn it into clicks, drags and
 * scrolling. The child order serves both as paint order and, read backwards, as hit order.
 */
#include "gui/control.h"

#include <algorithm>
#include <cmath>

#include "gui/canvas.h"
#include "gui/menu_model.h"
#include "gui/root_control.h"
#include "gui/timer.h"
#include "gui/user_interface.h"

namespace gui {

namespace {

// The axes are tested separately, so a diagonal move may be longer than the threshold and still
// not count.
bool beyondThreshold(Point a, Point b) {
    return std::fabs(a.x - b.x) > Control::kDragThreshold || std::fabs(a.y - b.y) > Control::kDragThreshold;
}

bool nonZero(float v) { return std::fabs(v) > Control::kDeltaThreshold; }

// Two negative sides would multiply to a positive area, hence the test for empty first.
float area(const Rect& r) { return r.isEmpty() ? 0.0f : r.width() * r.height(); }

bool differs(const Rect& a, const Rect& b) { return PropertyChangeTest<Rect>::changed(a, b); }

void eraseAll(std::vector<Control*>& list, const Control* c) { std::erase(list, c); }

} // namespace

// ---------------------------------------------------------------- Component

Component::Component(UserInterface* ui) : userInterface(ui) {
    // The interface holds a plain pointer, which the destructor takes out again. A component may
    // also live without an interface.
    if (userInterface) userInterface->components.push_back(this);
}

// Links are mutual, so each partner loses its entry before it is called back. Taking from the end
// until the list is empty stays correct even if a callback changes the list. For a Control this
// loop normally finds nothing, because its own destructor has already drained the links.
Component::~Component() {
    while (!links.empty()) {
        Component* other = links.back();
        links.pop_back();
        std::erase(other->links, this);
        other->componentUnlinked(this);
    }
    if (userInterface) {
        userInterface->removeDeferredCalls(this);
        userInterface->removeComponent(this);
    }
}

void Component::propertyChanged(AbstractProperty*) {}
void Component::deferredCall(int32_t, int32_t) {}
void Component::componentUnlinked(Component*) {}

// Null and repeated partners are ignored. Both sides store the link, so whichever is destroyed
// first can inform the other.
void Component::link(Component* other) {
    if (!other || std::find(links.begin(), links.end(), other) != links.end()) return;
    links.push_back(other);
    other->links.push_back(this);
}

// ------------------------------------------------------------------ Control

Control::Control(UserInterface* ui)
    : Component(ui),
      anchors(AnchorLeft | AnchorTop),
      draggable(false),
      backgroundColor(this, Color()),
      bounds(this, Rect()),
      center(
          [this] {
              // In the parent's coordinates: left 10 and width 40 give a centre of 30.
              return Point(bounds.value.left + localRect.width() * 0.5f, bounds.value.top + localRect.height() * 0.5f);
          },
          [this](const Point& p) {
              setPosition(Point(p.x - localRect.width() * 0.5f, p.y - localRect.height() * 0.5f));
          }),
      enabled(this, true),
      doubleClicksEnabled(true),
      singleClickDelay(false),
      height([this] { return localRect.bottom; }, [this](const float& v) { setSize(localRect.right, v); }),
      hintText(this, std::string()),
      opaque(this, false),
      left([this] { return bounds.value.left; }, [this](const float& v) { setLeft(v); }),
      position([this] { return bounds.value.topLeft(); }, [this](const Point& p) { setPosition(p); }),
      opacity(this, 255),
      hitThreshold(240),
      parent(this),
      size([this] { return Point(localRect.right, localRect.bottom); }, [this](const Point& p) { setSize(p.x, p.y); }),
      top([this] { return bounds.value.top; }, [this](const float& v) { setTop(v); }),
      gestureFlags(0),
      visible(this, true),
      width([this] { return localRect.right; }, [this](const float& v) { setSize(v, localRect.bottom); }) {}

// Children are detached, not deleted; an owner that wants them gone calls deleteChildren first, as
// Dialog does.
Control::~Control() {
    // Links first, so that no partner reaches a half-destroyed control.
    while (!links.empty()) {
        Component* other = links.back();
        links.pop_back();
        std::erase(other->links, this);
        other->componentUnlinked(this);
    }
    // Emptied before the parent is cleared below, so the rest of the teardown has no observers to
    // notify.
    observers.clear();
    RootControl* r = root();
    // The root is a control too and must not report its own destruction to itself.
    if (r && static_cast<Control*>(r) != this) {
        if (captureState != 0) r->setMouseCapture(nullptr);
        r->controlDestroyed(this);
    }
    // With this set, reparent leaves the children list alone and makes no calls on this control
    // while the children let go. The loop runs over a copy and the list is cleared in one go
    // afterwards.
    deleting = true;
    for (Control* child : std::vector<Control*>(children)) child->parent.set(nullptr);
    children.clear();
    parent.set(nullptr);
}

// Null without an interface and also while the interface is being destroyed, so callers have to
// test the result.
RootControl* Control::root() {
    if (!userInterface || userInterface->destroying) return nullptr;
    return userInterface->rootControl();
}

void Control::deferredCall(int32_t, int32_t) {}

// Only the address of the partner is compared, as it is already being destroyed. If this control
// was the observer rather than the observed one, there is usually nothing to erase.
void Control::componentUnlinked(Component* other) { eraseAll(observers, static_cast<Control*>(other)); }

void Control::clicked() { clickedEvent.notify(this); }

void Control::performAction(int32_t kind) {
    if (kind == 2) actionEvent.notify(this);
}

Rect Control::contentRect() { return localRect; }
void Control::singleClicked() { singleClickedEvent.notify(this); }
void Control::captureReleased() { captureState = 0; }
void Control::paintInState(Canvas* canvas, int32_t) { paint(canvas); }
void Control::contextClicked() { contextClickedEvent.notify(this); }
void Control::doubleClicked() { doubleClickedEvent.notify(this); }
int32_t Control::alphaAt(Point) { return 255; }
bool Control::keyPressed(int32_t, int32_t, int32_t) { return false; }
void Control::mouseEntered() { mouseEnteredEvent.notify(this); }
void Control::mouseExited() { mouseExitedEvent.notify(this); }
bool Control::zoomGesture(int32_t, Point, int32_t, float) { return false; }
bool Control::wheelStep(Point, int32_t, float, int32_t) { return false; }
bool Control::scrollBy(Point, int32_t, float, int32_t) { return false; }
void Control::resized() { resizedEvent.notify(this); }

void Control::backingScaleChanged() {
    for (std::size_t i = 0; i < children.size(); ++i) children[i]->backingScaleChanged();
}

void Control::childChanged(Control*, int32_t kind) {
    // updateOpaqueArea sends the same notice to the next parent if its own result changes, so the
    // update climbs until a level stays the same.
    if (kind == OpaqueAreaChanged) updateOpaqueArea();
}

void Control::paint(Canvas* canvas) {
    if (backgroundColor.value.alpha != 0) canvas->fillRect(localRect, backgroundColor.value);
}

// Builds the path that dispatchKey follows: each ancestor records the child leading here. Passing
// null ends the path at this control, which then gets the keys itself.
void Control::setFocusChild(Control* child) {
    focusChild = child;
    if (currentParent) currentParent->setFocusChild(this);
}

// Geometry

void Control::assignBounds(const Rect& r) { bounds.assign(r); }

// The setters here all end in assignBounds, so a change takes one route through the bounds
// property. Moves take the size from localRect and rebuild the right and bottom edges from it.
void Control::setBounds(float x, float y, float w, float h) { assignBounds({x, y, x + w, y + h}); }
void Control::setLeft(float x) {
    assignBounds({x, bounds.value.top, x + localRect.width(), bounds.value.top + localRect.height()});
}
void Control::setTop(float y) {
    assignBounds({bounds.value.left, y, bounds.value.left + localRect.width(), y + localRect.height()});
}
void Control::setPosition(Point p) { assignBounds({p.x, p.y, p.x + localRect.width(), p.y + localRect.height()}); }
void Control::setSize(float w, float h) {
    assignBounds({bounds.value.left, bounds.value.top, bounds.value.left + w, bounds.value.top + h});
}

// The topmost control's own position is left out, as it has no parent. A button at (10, 5) in a
// panel at (20, 30) directly under the root yields (30, 35).
Point Control::rootOffset() {
    Point o;
    for (Control* c = this; c && c->currentParent; c = c->currentParent) o = o + c->bounds.value.topLeft();
    return o;
}

Point Control::toRoot(Point local) { return local + rootOffset(); }

void Control::showPopupMenu(PopupMenu* menu) {
    if (!menu) return;
    menu->show(contentRect().translated(rootOffset()));
}

// Tree

int32_t Control::indexOfChild(const Control* child) const {
    auto it = std::find(children.begin(), children.end(), child);
    return it == children.end() ? -1 : int32_t(it - children.begin());
}

// The index refers to the list before the child is taken out, so the list size is allowed and
// means the end. Moving A to 3 in [A, B, C] erases it and inserts at 2, giving [B, C, A]. The
// child's own index and the one after it both mean no move.
void Control::setChildIndex(Control* child, int32_t index) {
    const int32_t current = indexOfChild(child);
    if (current < 0 || index < 0 || index > int32_t(children.size())) return;
    if (index == current || index == current + 1) return;
    children.erase(children.begin() + current);
    children.insert(children.begin() + (index > current ? index - 1 : index), child);
    // Paint order changed where the child lies.
    invalidate(child->bounds.value);
}

// Later children are painted later, so the slot after the sibling lies directly above it. A
// control that is not a sibling is ignored.
void Control::placeAbove(Control* sibling) {
    if (!currentParent) return;
    const int32_t at = currentParent->indexOfChild(sibling);
    if (at >= 0) currentParent->setChildIndex(this, at + 1);
}

void Control::deleteChildren() {
    // While this is set, a dying child does not remove itself in reparent, which also spares a
    // repaint and a notice per child. The loop must therefore erase the pointer itself, or it
    // would meet the deleted child again.
    deleting = true;
    while (!children.empty()) {
        Control* child = children.back();
        child->deleteChildren();
        delete child;
        eraseAll(children, child);
    }
    // The pointer is still over this control, only no longer over a child; a null here would mean
    // it had left.
    if (hoveredChild) hoveredChild = this;
    focusChild = nullptr;
    deleting = false;
    invalidate(localRect);
    childChanged(nullptr, ChildRemoved);
    updateOpaqueArea();
}

// The link lets a destroyed observer be dropped through componentUnlinked, so no stale pointer
// stays in the list.
void Control::addObserver(Control* observer) {
    if (std::find(observers.begin(), observers.end(), observer) == observers.end()) observers.push_back(observer);
    link(observer);
}

// The parent hears first, then the observers. The loop goes by index and rereads the size, since a
// callback may change the list.
void Control::notifyChange(int32_t kind) {
    if (currentParent) currentParent->childChanged(this, kind);
    for (std::size_t i = 0; i < observers.size(); ++i) observers[i]->childChanged(this, kind);
}

// Runs after the parent property has changed, while currentParent still names the old parent. The
// old side is fully left before the new one is entered, so both see a consistent child list.
void Control::reparent() {
    Control* old = currentParent;
    if (old && !old->deleting) {
        eraseAll(old->children, this);
        // Leaving is reported down the hovered branch first; the old parent then counts as hovered
        // itself.
        if (old->hoveredChild == this) {
            setHoveredChild(nullptr);
            old->hoveredChild = old;
        }
        if (old->focusChild == this) old->focusChild = nullptr;
        old->invalidate(bounds.value);
        old->childChanged(this, ChildRemoved);
        old->updateOpaqueArea();
    }
    currentParent = parent.value;
    if (Control* p = currentParent) {
        const int32_t count = int32_t(p->children.size());
        // insertIndex picks the slot, and a negative or too large value appends on top. With three
        // children, 1 inserts after the first and 7 goes to the end.
        const int32_t at = p->insertIndex < 0 || p->insertIndex > count ? count : p->insertIndex;
        p->children.insert(p->children.begin() + at, this);
        p->invalidate(bounds.value);
        p->childChanged(this, ChildAdded);
        p->updateOpaqueArea();
    }
    for (std::size_t i = 0; i < observers.size(); ++i) observers[i]->childChanged(this, ParentChanged);
}

// Property reactions

void Control::propertyChanged(AbstractProperty* property) {
    // Properties are told apart by address. Those not listed, such as enabled and hintText, cause
    // no reaction here and are read when needed.
    if (property == &bounds) {
        boundsChanged();
    } else if (property == &opacity) {
        if (visible.value) forceRepaint();
        notifyChange(OpacityChanged);
    } else if (property == &visible) {
        if (opacity.value > 0) forceRepaint();
        notifyChange(VisibilityChanged);
    } else if (property == &opaque) {
        updateOpaqueArea();
    } else if (property == &backgroundColor) {
        invalidate(localRect);
    } else if (property == &parent) {
        reparent();
    }
}

void Control::forceRepaint() {
    // invalidate refuses hidden or transparent controls; the area they leave
    // must still be repainted.
    dirtyRect = localRect;
    // Works for a control that has just been hidden because flushUpdate and invalidateFromChild
    // test the parent's visibility, not this control's.
    requestUpdate();
    updateOpaqueArea();
}

// Both the old and the new area must be repainted, yet dirtyRect is local and the origin moves.
// The old area is marked first and then shifted by the old minus the new position. Moving a 50
// wide control from left 10 to 30 turns 0..50 into -20..30, which from the new origin is still
// 10..60 in the parent. The new area is added after that.
void Control::boundsChanged() {
    UpdateLock lock(this);
    invalidate(localRect);
    const Rect old = frame;
    const Rect& b = bounds.value;
    localRect = {0, 0, b.right - b.left, b.bottom - b.top};
    dirtyRect = dirtyRect.translated(old.left - b.left, old.top - b.top);
    frame = b;
    invalidate(localRect);
    const float oldWidth = old.width(), oldHeight = old.height();
    const float newWidth = localRect.width(), newHeight = localRect.height();
    // The whole-number test catches tiny changes that cross a pixel: 99.999 to 100 differs by less
    // than 0.01 but truncates to 99 and 100.
    const bool resizedNow = std::fabs(newWidth - oldWidth) > 0.01f || std::fabs(newHeight - oldHeight) > 0.01f ||
                            std::trunc(oldWidth) != std::trunc(newWidth) ||
                            std::trunc(oldHeight) != std::trunc(newHeight);
    if (resizedNow) {
        relayoutChildren(oldWidth, oldHeight);
        resized();
        updateOpaqueArea();
    }
    notifyChange(BoundsChanged);
}

// Adjusts children by the change in size, not by stored margins. inRelayout stops a child's move
// from starting a second pass inside this one.
void Control::relayoutChildren(float oldWidth, float oldHeight) {
    if (inRelayout) return;
    inRelayout = true;
    const float dw = localRect.width() - oldWidth;
    const float dh = localRect.height() - oldHeight;
    for (std::size_t i = 0; i < children.size(); ++i) {
        Control* c = children[i];
        const int32_t a = c->anchors.value;
        if (a == (AnchorLeft | AnchorTop)) continue;
        Rect r = c->bounds.value;
        auto follow = [](float& lo, float& hi, bool low, bool high, float d) {
            // With the parent 20 wider, a child anchored on both sides grows by 20, one anchored
            // only on the far side moves by 20, and one anchored on neither moves by 10. Anchored
            // only on the near side, it stays put.
            if (low && high) {
                hi += d;
            } else if (high) {
                lo += d;
                hi += d;
            } else if (!low) {
                lo += d * 0.5f;
                hi += d * 0.5f;
            }
        };
        follow(r.left, r.right, a & AnchorLeft, a & AnchorRight, dw);
        follow(r.top, r.bottom, a & AnchorTop, a & AnchorBottom, dh);
        c->assignBounds(r);
    }
    inRelayout = false;
}

// Invalidation

void Control::invalidate(const Rect& r) {
    // A hidden or fully transparent control has nothing to repaint; forceRepaint handles the
    // moment it becomes so. The area is clipped before it joins dirtyRect, which may itself reach
    // outside localRect after a move.
    if (!visible.value || opacity.value <= 0) return;
    Rect x = r;
    Rect::intersect(x, localRect);
    Rect::unite(dirtyRect, x);
    requestUpdate();
}

// Hands the collected area up one level and then forgets it. The parent adds it to its own
// dirtyRect and requests an update in turn.
void Control::flushUpdate() {
    UpdatedObject::update();
    if (!dirtyRect.isEmpty()) {
        invalidateFromChild(dirtyRect);
        dirtyRect = {0, 0, 0, 0};
    }
}

// The area is dropped if the parent is hidden or transparent, as nothing inside it can be seen.
void Control::invalidateFromChild(const Rect& r) {
    Control* p = currentParent;
    if (!p || !p->visible.value || p->opacity.value < 1) return;
    Rect x = r.translated(frame.left, frame.top);
    Rect::intersect(x, p->localRect);
    Rect::unite(p->dirtyRect, x);
    p->requestUpdate();
}

// Clips the control against each ancestor on the way up, so one scrolled wholly out of view is not
// showing. Siblings lying on top are not considered.
bool Control::isShowing() {
    Rect r = localRect;
    for (Control* c = this; c; c = c->currentParent) {
        if (!c->visible.value || c->opacity.value <= 0) return false;
        Rect::intersect(r, c->localRect);
        if (r.isEmpty()) return false;
        r = r.translated(c->bounds.value.topLeft());
    }
    return true;
}

// Reduces the children's opaque areas to one rectangle that drawTree need not paint beneath. The
// areas are merged in order from top to bottom, then left to right.
void Control::updateOpaqueArea() {
    std::vector<Rect> rects;
    for (Control* c : children)
        if (!c->opaqueArea.isEmpty()) rects.push_back(c->opaqueArea.translated(c->bounds.value.topLeft()));
    std::stable_sort(rects.begin(), rects.end(),
                     [](const Rect& a, const Rect& b) { return a.top < b.top || (a.top == b.top && a.left < b.left); });
    Rect cover{0, 0, 0, 0};
    for (const Rect& r : rects) {
        if (r.isEmpty()) continue;
        if (cover.isEmpty()) {
            cover = r;
            continue;
        }
        // A gap between the two areas cannot be bridged, so the merge starts again with the next
        // one.
        if (r.left > cover.right || r.right < cover.left || r.top > cover.bottom || r.bottom < cover.top) {
            cover = {0, 0, 0, 0};
            continue;
        }
        // When two areas touch, both candidates lie wholly inside their union: a spans both widths
        // over the shared height, b both heights over the shared width. Two 50 by 100 tiles side
        // by side give a = 100 by 100 and b with no width, so a is kept.
        const Rect a{std::min(r.left, cover.left), std::max(r.top, cover.top), std::max(r.right, cover.right),
                     std::min(r.bottom, cover.bottom)};
        const Rect b{std::max(r.left, cover.left), std::min(r.top, cover.top), std::min(r.right, cover.right),
                     std::max(r.bottom, cover.bottom)};
        cover = area(b) > area(a) ? b : a;
    }
    if (localRect.isEmpty())
        cover = {0, 0, 0, 0};
    else
        Rect::intersect(cover, localRect);
    childOpaqueCover = cover;
    Rect own{0, 0, 0, 0};
    // Only a visible control at full opacity hides what is behind it. The children's cover above
    // is stored either way, for use in this control's own drawing.
    if (visible.value && opacity.value == 255) own = opaque.value ? localRect : cover;
    if (own.isEmpty()) own = {0, 0, 0, 0};
    if (differs(own, opaqueArea)) {
        opaqueArea = own;
        notifyChange(OpaqueAreaChanged);
    }
}

// Drawing

void Control::drawTree(Canvas* canvas) {
    // Expects the canvas clip and origin to be in this control's coordinates already, as the loop
    // below arranges for children.
    Rect r = localRect;
    Rect::intersect(r, canvas->clip.value);
    if (r.isEmpty()) return;
    // Opacities multiply down the tree, rounding down: 128 inside 128 gives 16384 / 255 = 64.
    const int32_t combined = opacity.value * canvas->opacity.value / 255;
    canvas->opacity.assign(combined);
    Rect p = r;
    // Painting under opaque children is wasted work, but at less than full opacity this control
    // would show through them.
    if (combined == 255) p.subtractCover(childOpaqueCover);
    if (!p.isEmpty()) {
        canvas->clip.assign(p);
        paint(canvas);
    }
    // Children need the full clip back, including the part just spared from painting.
    canvas->clip.assign(r);
    for (std::size_t i = 0; i < children.size(); ++i) {
        Control* c = children[i];
        if (!c->visible.value || c->opacity.value <= 0) continue;
        CanvasState saved(canvas);
        const Point o = c->frame.topLeft();
        // The clip moves against the child's offset and the origin with it. The saved state undoes
        // both, along with the opacity the child assigns, before the next sibling is drawn.
        canvas->clip.assign(canvas->clip.value.translated(-o.x, -o.y));
        canvas->origin.assign(canvas->origin.value + o);
        c->drawTree(canvas);
        saved.restore();
    }
}

// Hit test and dispatch

bool Control::hitsAt(Point local) {
    // Comparing products avoids a division. With the default alpha of 255 and threshold of 240, a
    // control is hit from opacity 241 upwards.
    return visible.value && enabled.value && localRect.contains(local) &&
           alphaAt(local) * opacity.value > hitThreshold.value * 255;
}

Control* Control::childAt(Point p, Control* excluded) {
    // Goes from the last child to the first, so the topmost hit wins. Only direct children are
    // tested; the dispatch methods do the descending.
    for (std::size_t i = children.size(); i-- > 0;) {
        Control* c = children[i];
        if (c == excluded) continue;
        if (c->hitsAt(p - c->frame.topLeft())) return c;
    }
    return nullptr;
}

void Control::releaseRootCapture() {
    // Without a root the state is cleared directly, but not while the interface is being
    // destroyed.
    if (RootControl* r = root())
        r->setMouseCapture(nullptr);
    else if (!userInterface || !userInterface->destroying)
        captureState = 0;
}

// The state is written after the root call, so it holds whatever that call does to captureState.
// Here 1 stands for a press and 2 or 3 for scrolling.
void Control::takeRootCapture(int32_t state) {
    if (RootControl* r = root()) r->setMouseCapture(this);
    captureState = state;
}

void Control::dispatchMouseDown(int32_t button, Point p, int32_t flags) {
    // A new press ends a scroll capture before the target is looked up.
    if (captureState >= 2) releaseRootCapture();
    if (Control* c = childAt(p)) {
        c->dispatchMouseDown(button, p - c->frame.topLeft(), flags);
        return;
    }
    if (button == 0) {
        setFocusChild(nullptr);
        if (captureState == 0) takeRootCapture(1);
    }
    if (userInterface) userInterface->setHintText(std::string());
    mouseDown(button, p, flags);
}

void Control::dispatchMouseMove(Point p, int32_t flags) {
    // A scroll capture lasts until the pointer strays from where scrolling began. dispatchScroll
    // stores that point in root coordinates, hence the conversion.
    if (captureState >= 2 && beyondThreshold(toRoot(p), pressPoint)) releaseRootCapture();
    if (captureState == 0) {
        if (Control* c = childAt(p)) {
            setHoveredChild(c);
            c->dispatchMouseMove(p - c->frame.topLeft(), flags);
            return;
        }
    }
    setHoveredChild(this);
    mouseMoved(p, flags);
}

void Control::dispatchMouseUp(int32_t button, Point p, int32_t flags) {
    // A captured release stays here even if the pointer is now over a child, so the control that
    // got the press also gets its end.
    if (captureState == 0) {
        if (Control* c = childAt(p)) {
            c->dispatchMouseUp(button, p - c->frame.topLeft(), flags);
            return;
        }
    }
    if (button == 0 && captureState != 0) releaseRootCapture();
    mouseUp(button, p, flags);
}

// The child under the pointer is asked first, and a refusal falls back to this control, so
// scrolling bubbles up to the first one that handles it.
bool Control::dispatchScroll(int32_t device, int32_t phase, Point p, int32_t flags, Point wheelDelta, Point scrollDelta,
                             float zoom) {
    if (captureState == 0) {
        if (Control* c = childAt(p)) {
            if (c->dispatchScroll(device, phase, p - c->frame.topLeft(), flags, wheelDelta, scrollDelta, zoom))
                return true;
        }
    }
    const bool handled = scrollGesture(device, phase, p, flags, wheelDelta, scrollDelta, zoom);
    if (!handled || phase == 2) return handled;
    // Capturing keeps later steps at this control even when its content slides another child under
    // the pointer.
    if (captureState == 0 && hoveredChild) {
        takeRootCapture(device == 0 ? 2 : 3);
        pressPoint = toRoot(p);
    }
    if (userInterface) userInterface->setHintText(std::string());
    return true;
}

void Control::dispatchTouch(TouchEvent& touch, Point p) {
    if (captureState == 0) {
        Control* winner = nullptr;
        for (Control* c : children) {
            if (!c->hitsAt(p - c->frame.topLeft())) continue;
            // Normally the last child hit wins. One with gesture bit 1 gives way to a later child
            // without it only if that child's frame encloses its own.
            if (winner && (winner->gestureFlags.value & 1) && !(c->gestureFlags.value & 1)) {
                const Rect& w = winner->frame;
                const Rect& f = c->frame;
                if (!(f.left <= w.left && f.top <= w.top && f.right >= w.right && f.bottom >= w.bottom)) continue;
            }
            winner = c;
        }
        if (winner) {
            setHoveredChild(winner);
            winner->dispatchTouch(touch, p - winner->frame.topLeft());
            return;
        }
    }
    if (touch.kind == 1) {
        if (touch.phase == 0 && captureState == 0)
            takeRootCapture(1);
        else if ((touch.phase == 2 || touch.phase == 3) && captureState != 0)
            releaseRootCapture();
    }
    if (touch.phase == 0 || touch.phase == 1) setHoveredChild(this);
    touchEvent(touch, p);
}

// The deepest control on the focus path gets the key first; unhandled keys come back up level by
// level.
bool Control::dispatchKey(int32_t key, int32_t character, int32_t flags) {
    if (focusChild && focusChild->dispatchKey(key, character, flags)) return true;
    return keyPressed(key, character, flags);
}

// hoveredChild is null when the pointer is outside, this control when it is over none of the
// children, and otherwise the child. Entering is reported only on leaving null and exiting only on
// returning to it, so moves between children report neither here.
void Control::setHoveredChild(Control* child) {
    if (child == hoveredChild) return;
    Control* previous = hoveredChild;
    hoveredChild = child;
    if (previous && previous != this) previous->setHoveredChild(nullptr);
    if (child) {
        if (!previous) {
            mouseEntered();
            if (!hintText.value.empty() && userInterface) userInterface->setHintText(hintText.value);
        }
        return;
    }
    UserInterface* ui = userInterface;
    if (ui && !hintText.value.empty() && ui->hintTimer && ui->hintUpdatesEnabled) {
        ui->hintTimer->running.assign(false);
        if (!ui->hintTextValue.empty()) {
            ui->hintTextValue.clear();
            // Counting down lets a listener remove itself during the call without another being
            // skipped.
            for (std::size_t i = ui->messageQueue->listeners.size(); i-- > 0;)
                ui->messageQueue->listeners[i]->hintTextChanged(std::string());
        }
    }
    mouseExited();
}

void Control::handOverMouse(Control* from, Control* to, Point p, Point movePoint, int32_t flags) {
    from->mouseUp(0, p, flags);
    if (to->captureState == 0) to->takeRootCapture(1);
    // Converts from one control's coordinates to the other's: root offsets of (30, 35) and (10, 5)
    // give a shift of (20, 30).
    const Point shift = from->rootOffset() - to->rootOffset();
    to->mouseDown(0, p + shift, flags);
    Control* child = to;
    // The hover path is set from the receiver upwards, since no move has come down through those
    // ancestors.
    for (Control* a = to->currentParent; a; child = a, a = a->currentParent) a->setHoveredChild(child);
    to->dispatchMouseMove(movePoint + shift, flags);
}

// Passes a gesture to the nearest ancestor without gesture bit 2, adding up offsets on the way; if
// there is none, nothing happens. The press here is cancelled first, then the receiver gets a
// start at the original point followed by the current touch. Its capture keeps dispatchTouch from
// descending to this control again.
void Control::handOverGesture(TouchEvent& touch, Point p) {
    Point offset;
    Control* receiver = this;
    while (receiver && (receiver->gestureFlags.value & 2)) {
        offset = offset + receiver->bounds.value.topLeft();
        receiver = receiver->currentParent;
    }
    if (!receiver) return;
    cancelMouse();
    if (receiver->captureState == 0) receiver->takeRootCapture(1);
    TouchEvent begin = touch;
    begin.phase = 0;
    receiver->dispatchTouch(begin, pressPoint + offset);
    receiver->dispatchTouch(touch, p + offset);
}

// Base input operations

void Control::mouseDown(int32_t button, Point p, int32_t flags) {
    lastButton = button;
    lastPoint = p;
    lastFlags = flags;
    pressButton = button;
    pressAt = p;
    if (button == 0) {
        if (draggable.value) {
            dragState = 1;
            pressPoint = p;
        }
        // A double click does not arm clickState, so its release does not also count as a click.
        if ((flags & ModDoubleClick) && doubleClicksEnabled.value)
            doubleClicked();
        else
            clickState = 1;
    } else if (button == 1) {
        clickState = 2;
    }
    mouseDownEvent.notify(this);
}

void Control::mouseMoved(Point p, int32_t flags) {
    // Once the threshold is passed the press is a drag, and its release must no longer click.
    if (dragState == 1 && beyondThreshold(p, pressPoint)) {
        dragState = 2;
        clickState = 0;
    }
    if (dragState == 2) {
        // Keeps the grabbed point inside the parent. With left 10, grabbed at 5, in a parent 100
        // wide, the shift is limited to -15..85. The inner max keeps the limits in order, as clamp
        // requires.
        auto shift = [](float want, float grabInParent, float extent) {
            const float low = -grabInParent;
            const float high = low + extent;
            return std::clamp(want, low, std::max(low, high));
        };
        float dx = p.x - pressPoint.x, dy = p.y - pressPoint.y;
        if (currentParent) {
            dx = shift(dx, bounds.value.left + pressPoint.x, currentParent->localRect.width());
            dy = shift(dy, bounds.value.top + pressPoint.y, currentParent->localRect.height());
        }
        // p is local to the moving control, so the difference from pressPoint is what remains to
        // be moved from the current frame.
        assignBounds(frame.translated(dx, dy));
    }
    lastPoint = p;
    lastFlags = flags;
    mouseMovedEvent.notify(this);
}

void Control::mouseUp(int32_t button, Point p, int32_t flags) {
    lastButton = button;
    lastPoint = p;
    lastFlags = flags;
    dragState = 0;
    mouseUpEvent.notify(this);
    // A click needs the release to land on the control. clickState is reset before the handlers
    // run, so a nested release does not click twice.
    if (hitsAt(p)) {
        if (clickState == 1) {
            clickState = 0;
            clicked();
            if (singleClickDelay.value) {
                if (RootControl* r = root()) r->armSingleClick(this);
            }
        } else if (clickState == 2) {
            clickState = 0;
            contextClicked();
        }
    }
    clickState = 0;
}

void Control::cancelMouse() {
    // Lies left of localRect, which starts at 0, so mouseUp ends the press and any drag without a
    // click.
    const Point cancelPoint(-32, 0);
    if (captureState == 0) {
        if (Control* c = childAt(cancelPoint)) {
            c->dispatchMouseUp(0, cancelPoint - c->frame.topLeft(), 0);
            return;
        }
    }
    if (captureState != 0) releaseRootCapture();
    mouseUp(0, cancelPoint, 0);
}

bool Control::scrollGesture(int32_t device, int32_t phase, Point p, int32_t flags, Point wheelDelta, Point scrollDelta,
                            float zoom) {
    if (device != 0) return zoomGesture(phase, p, flags, zoom);
    const bool handled = scroll(phase, p, flags, wheelDelta, scrollDelta);
    // Device 0 scrolls first and zooms only if nothing took the scroll and Ctrl alone is held.
    if (!handled && isCtrlOnly(flags)) return zoomGesture(phase, p, flags, zoom);
    return handled;
}

bool Control::scroll(int32_t phase, Point p, int32_t flags, Point wheelDelta, Point scrollDelta) {
    if (phase != 1) return false;
    // The first handler to accept ends the step, so wheel comes before smooth scrolling and x
    // before y.
    if (nonZero(wheelDelta.x) && wheelStep(p, flags, wheelDelta.x, 0)) return true;
    if (nonZero(wheelDelta.y) && wheelStep(p, flags, wheelDelta.y, 1)) return true;
    if (nonZero(scrollDelta.x) && scrollBy(p, flags, scrollDelta.x, 0)) return true;
    if (nonZero(scrollDelta.y) && scrollBy(p, flags, scrollDelta.y, 1)) return true;
    return false;
}

// Translates touches into mouse calls, so controls need handle only those. More than one finger
// adds Ctrl to the left button.
void Control::touchEvent(TouchEvent& touch, Point p) {
    if (touch.consumed != 0) return;
    int32_t flags = touch.touchCount <= 1 ? ModLeftButton : (ModLeftButton | ModCtrl);
    if (touch.kind == 2) flags |= ModShift;
    if (touch.kind == 3) flags |= ModCtrl;
    switch (touch.phase) {
        case 0:
            if (userInterface) userInterface->setLongPress(true);
            pressPoint = p;
            // The move comes before the press, so lastPoint and the move handlers are up to date
            // when the button goes down.
            mouseMoved(p, flags);
            mouseDown(0, p, flags);
            break;
        case 1:
            // Movement rules out a long press, and with gesture bit 2 the rest of the gesture goes
            // to an ancestor.
            if (beyondThreshold(p, pressPoint)) {
                if (userInterface) userInterface->setLongPress(false);
                if (gestureFlags.value & 2) {
                    handOverGesture(touch, p);
                    break;
                }
            }
            mouseMoved(p, flags);
            break;
        default:
            mouseMoved(p, flags);
            mouseUp(0, p, flags & ~ModLeftButton);
            if (userInterface) userInterface->setLongPress(false);
            break;
    }
}

void Control::longPress(Point p) {
    // Disarms the click, so lifting the finger after the context action does nothing more.
    if (gestureFlags.value & 8) {
        clickState = 0;
        contextClicked();
        return;
    }
    // Otherwise the press is finished, clicking if still armed, and repeated as a double click.
    mouseUp(0, p, ModLeftButton);
    mouseDown(0, p, ModLeftButton | ModDoubleClick);
}

// ------------------------------------------------------------------- Dialog

Dialog::~Dialog() { deleteChildren(); }

} // namespace gui
