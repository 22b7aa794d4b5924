/*
 * Lays a shade over the interface and paints chosen controls and its own items above it in one
 * drawing order. Order entries point by index into controls or items; paint walks them forwards
 * and hitTest backwards, so the topmost answers. One number names either kind: controls come
 * first, items follow from controls.size(), and itemCenter takes what hitTest returns. show
 * attaches the layer to the root; close tells the listeners, then posts the call that deletes the
 * object.
 */
#include "gui/overlay.h"

#include "gui/canvas.h"
#include "gui/root_control.h"
#include "gui/user_interface.h"

namespace gui {

Overlay::Overlay(UserInterface* ui, Animator* animator)
    : AnimatedControl(ui, animator), shadeColor(this, Color(0, 0, 0, 128)) {}

Overlay::~Overlay() {
    // Items are owned here; registered controls are only linked and stay with the tree.
    for (Item* item : items) delete item;
    items.clear();
}

void Overlay::propertyChanged(AbstractProperty* property) {
    if (property == &shadeColor)
        invalidate();
    else
        AnimatedControl::propertyChanged(property);
}

void Overlay::deferredCall(int32_t a, int32_t) {
    if (a == 0) delete this;
}

void Overlay::componentUnlinked(Component* other) {
    // The slot is nulled, not erased, because order, controlFlags and the hit numbers all index
    // into this array.
    for (Control*& c : controls)
        if (c == other) c = nullptr;
    AnimatedControl::componentUnlinked(other);
}

int32_t Overlay::itemPaintState(int32_t) { return 0; }

void Overlay::addControl(Control* control, int32_t flag) {
    // Controls have their own insert position: with one item present and the position at 0, the
    // control takes entry 0 and the item moves to 1, so it is painted over the control.
    order.insert(order.begin() + controlInsertPos, OrderEntry{int32_t(controls.size()), 0});
    ++controlInsertPos;
    controls.push_back(control);
    controlFlags.push_back(flag);
    link(control);
}

void Overlay::addItem(Item* item) {
    order.push_back(OrderEntry{int32_t(items.size()), 1});
    items.push_back(item);
}

void Overlay::show() {
    RootControl* root = userInterface->rootControl();
    if (!root) return;
    parent.set(root);
    bounds.assign(root->local());
    anchors.assign(AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    // Without an animator there is no fade and the opacity stays as it was.
    if (animator) {
        opacity.assign(1);
        fadeControl(animator, this, 255, kFadeInTime);
    }
}

void Overlay::close() {
    // Listeners run while the overlay still exists; the deletion is left to deferredCall, which
    // receives a = 0.
    closedEvent.notify(this);
    userInterface->postDeferredCall(this, 0, 0, 1);
}

int32_t Overlay::hitTest(Point p) {
    const int32_t controlCount = int32_t(controls.size());
    for (std::size_t i = order.size(); i-- > 0;) {
        const OrderEntry e = order[i];
        if (e.kind == 1) {
            Item* item = items[std::size_t(e.index)];
            // With three controls registered, item 1 answers as 4.
            if (item->isItemVisible(e.index) && item->hitTest(p)) return controlCount + e.index;
            continue;
        }
        Control* c = controls[std::size_t(e.index)];
        if (!c || !c->isShowing()) continue;
        const Point local = p - c->rootOffset();
        const int32_t flag = controlFlags[std::size_t(e.index)];
        bool hit = flag == FlagRectangleHit ? c->local().contains(local) : c->hitsAt(local);
        // Even a rectangle hit counts only inside the content area.
        if (!hit || !c->contentRect().contains(local)) continue;
        // A blocking control ends the search, so nothing beneath it can answer.
        return flag == FlagBlocks ? -1 : e.index;
    }
    return -1;
}

Point Overlay::itemCenter(int32_t index) {
    const int32_t controlCount = int32_t(controls.size());
    if (index < 0) return Point();
    if (index >= controlCount) {
        const int32_t itemIndex = index - controlCount;
        if (itemIndex >= int32_t(items.size())) return Point();
        const Rect r = items[std::size_t(itemIndex)]->itemRect(itemIndex);
        return Point((r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f);
    }
    Control* c = controls[std::size_t(index)];
    if (!c) return Point();
    const Rect content = c->contentRect();
    const Point offset = c->rootOffset();
    Point result((content.left + content.right) * 0.5f + offset.x, (content.top + content.bottom) * 0.5f + offset.y);
    const Rect& outer = c->bounds.value;
    // Looks among the next two registered controls for one lying inside this one. Bounds can be
    // compared only under the same parent, and the first match decides.
    for (int32_t j = index + 1; j <= index + 2 && j < controlCount; ++j) {
        Control* d = controls[std::size_t(j)];
        if (!d || !d->visible.value || d->currentParentControl() != c->currentParentControl()) continue;
        const Rect& inner = d->bounds.value;
        if (inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
            inner.bottom <= outer.bottom) {
            // Content heights of 60 and 20 give 80 / 4 - 1, a point 19 below the control's offset.
            result.y = offset.y + (content.height() + d->contentRect().height()) / 4.0f - 1.0f;
            break;
        }
    }
    return result;
}

void Overlay::paint(Canvas* canvas) {
    canvas->fillRect(local(), shadeColor.value);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const OrderEntry e = order[i];
        CanvasState saved(canvas);
        if (e.kind == 1) {
            Item* item = items[std::size_t(e.index)];
            if (item->isItemVisible(e.index)) item->paint(canvas);
        } else if (Control* c = controls[std::size_t(e.index)]; c && c->isShowing()) {
            const Point offset = c->rootOffset();
            canvas->origin.assign(canvas->origin.value + offset);
            // The clip moves against the origin so that it stays in place on screen: with an
            // offset of (100, 50) its left edge 0 becomes -100. The restore after each entry keeps
            // the offsets from adding up.
            Rect clip = canvas->clip.value.translated(-offset.x, -offset.y);
            Rect::intersect(clip, c->local());
            canvas->clip.assign(clip);
            c->paintInState(canvas, itemPaintState(e.index));
        }
        saved.restore();
    }
}

} // namespace gui
