/*
 * Keeps a button and its panel in step through two flags: `on`, the button's value, and `open`,
 * the panel's state. A change of `on` reaches openPopup or closePopup through
 * valuePropertyChanged, while hovering and presses on a zone call them directly and leave `on`
 * alone. A zone press is first armed, then handed over, after which moves and the release go to
 * the panel's control until mouseUp resets the state. A modal panel sits inside a ModalBackground,
 * which is detached as soon as the panel closes and deletes itself in a later deferred call.
 */
#include "gui/widgets/popup_button.h"

#include <algorithm>
#include <cmath>

#include "base/interval_timer.h"
#include "gui/overlay.h"
#include "gui/root_control.h"
#include "gui/timer.h"
#include "gui/user_interface.h"
#include "gui/widgets/float_value_button.h"
#include "gui/widgets/labels.h"

namespace gui {

namespace {

Point centreOf(const Control* c) { return Point(c->local().width() * 0.5f, c->local().height() * 0.5f); }

} // namespace

// ---------------------------------------------------------------- Modal background

PopupButton::ModalBackground::ModalBackground(PopupButton* owner) : Control(owner->userInterface), button(owner) {
    // Told when the button goes first, also while a press is being handled here.
    link(owner);
}

void PopupButton::ModalBackground::componentUnlinked(Component* other) {
    Control::componentUnlinked(other);
    if (other == button) button = nullptr;
}

int32_t PopupButton::ModalBackground::alphaAt(Point p) {
    if (!button) return 255;
    const Rect face = button->local().translated(button->rootOffset());
    return face.contains(p + rootOffset()) ? -1 : 255;
}

void PopupButton::ModalBackground::mouseDown(int32_t which, Point p, int32_t flags) {
    // Taken first, because closing the panel detaches this control and its offset is measured in
    // the tree.
    const Point rootPoint = p + rootOffset();
    if (button) {
        button->on.assign(false);
        // The button's mouseUp withholds the release while a modal panel is on, so it is delivered
        // here, at a point outside the face.
        button->mouseUp(0, Point(-1, -1), 0);
    }
    parent.set(nullptr);
    // The press that closed the panel also reaches what lies under it.
    if (RootControl* r = root()) r->dispatchMouseDown(which, rootPoint, flags);
}

// dropBackground posts this call with `a` as 0.
void PopupButton::ModalBackground::deferredCall(int32_t a, int32_t) {
    if (a == 0) delete this;
}

// ---------------------------------------------------------------- Popup button

PopupButton::PopupButton(UserInterface* ui, Animator* animator, Style* style, int32_t zoneCount)
    : Button(ui, animator, style),
      hitInsetTop(0),
      popupBehavior(this, Toggle),
      zones(std::size_t(std::max(0, zoneCount))),
      timer(ui->createTimer()) {
    toggleOnClick.assign(true);
    timer->interval.assign(kHoverDelayMs);
    timer->tick.setHandler(new NotifyEvent::HandlerImpl0<PopupButton>(this, &PopupButton::hoverTick));
}

PopupButton::~PopupButton() {
    // The window-wide background leaves with the button.
    closePopup();
    setPopup(nullptr);
    // Deleted last, since closePopup above still stops it.
    delete timer;
}

// Takes the hover handlers off the previous panel before putting them on the new one. The link
// makes componentUnlinked run when the panel goes first, so the pointer does not dangle. Null just
// detaches.
void PopupButton::setPopup(Control* control) {
    if (popupControl) {
        popupControl->mouseEnteredEvent.removeHandler(this, &PopupButton::pointerEntered);
        popupControl->mouseExitedEvent.removeHandler(this, &PopupButton::pointerLeft);
    }
    popupControl = control;
    if (!control) return;
    control->opacity.assign(0);
    link(control);
    control->mouseEnteredEvent.addHandler(
        new NotifyEvent::HandlerImpl0<PopupButton>(this, &PopupButton::pointerEntered));
    control->mouseExitedEvent.addHandler(new NotifyEvent::HandlerImpl0<PopupButton>(this, &PopupButton::pointerLeft));
}

void PopupButton::positionPopup() {
    if (!popupControl) return;
    // Worked out in root coordinates, then moved into those of the panel's parent. A button 100
    // wide at root x 300 with a panel 160 wide gives 50 + 300 - 80 = 270; a parent at root x 200
    // makes that 70.
    float x = local().width() * 0.5f + rootOffset().x - popupControl->local().width() * 0.5f;
    if (Control* p = popupControl->currentParentControl()) x -= p->rootOffset().x;
    popupControl->setLeft(x);
}

void PopupButton::addToOverlay(Overlay* overlay) {
    if (!overlay) return;
    overlay->addControl(this, Overlay::FlagNormal);
    if (!popupControl) return;
    overlay->addControl(popupControl, Overlay::FlagBlocks);
    for (Control* child : popupControl->childList()) {
        if (dynamic_cast<MultiLabel*>(child)) overlay->addControl(child, Overlay::FlagBlocks);
        const auto registered = std::find(overlay->controls.begin(), overlay->controls.end(), child);
        if (registered == overlay->controls.end()) continue;
        // Order entries of kind 0 refer to controls by index, so the child's entry is found
        // through its place in `controls`.
        const int32_t index = int32_t(registered - overlay->controls.begin());
        std::vector<Overlay::OrderEntry>& order = overlay->order;
        const auto entry = std::find_if(order.begin(), order.end(), [index](const Overlay::OrderEntry& e) {
            return e.kind == 0 && e.index == index;
        });
        if (entry == order.end()) continue;
        const int32_t from = int32_t(entry - order.begin());
        const Overlay::OrderEntry moved = *entry;
        order.erase(entry);
        // The end of the leading group, which the entry may or may not have been part of.
        const int32_t to =
            std::clamp(from < overlay->controlInsertPos ? overlay->controlInsertPos - 1 : overlay->controlInsertPos, 0,
                       int32_t(order.size()));
        // Erasing an entry inside the leading group shortens the group by one. With
        // controlInsertPos 5, an entry from place 2 goes back in at 4, one from place 8 at 5.
        order.insert(order.begin() + to, moved);
    }
}

void PopupButton::openPopup() {
    // Stopped even when the panel is already open: this is how a pending hover close gets
    // cancelled.
    timer->running.assign(false);
    if (open || !popupControl) return;
    open = true;
    if (popupBehavior.value == Modal) {
        auto* shade = new ModalBackground(this);
        if (RootControl* r = root()) {
            shade->setBounds(0, 0, r->local().width(), r->local().height());
            shade->parent.set(r);
        }
        background = shade;
        // The panel becomes a child of the background, so it lies above the area that catches
        // outside presses. It shows at once, without the fade of the other behaviours.
        popupControl->parent.set(shade);
        popupControl->opacity.assign(255);
    } else {
        fadeControl(animator, popupControl, 255, 0);
    }
    if (popupBehavior.value == Hover) highlight.assign(true);
    opened.notify(this);
}

// Safe to call repeatedly: a closed panel only has its hover timer stopped, which cancels a
// pending opening. `closed` is notified once for each opening, after `open` has been cleared.
void PopupButton::closePopup() {
    timer->running.assign(false);
    if (!open) return;
    // Decided by how it opened: the behaviour may have changed since.
    if (background) {
        // The panel belongs to its owner, so it is taken out of the background before that is
        // deleted.
        if (popupControl && popupControl->parent.get()) popupControl->parent.set(nullptr);
        dropBackground();
    } else if (popupControl) {
        fadeControl(animator, popupControl, 0, 0);
    }
    highlight.assign(false);
    open = false;
    closed.notify(this);
}

void PopupButton::dropBackground() {
    ModalBackground* shade = background;
    background = nullptr;
    // Out of the tree at once, so that it catches no press before it goes;
    // deleted later, since this may run inside its own press.
    shade->parent.set(nullptr);
    userInterface->postDeferredCall(shade, 0, 0, 1);
}

void PopupButton::componentUnlinked(Component* other) {
    Button::componentUnlinked(other);
    if (other != popupControl) return;
    // A plain control does not stop its own fade when it goes.
    if (animator) animator->stopTarget(&popupControl->opacity);
    // Cleared before closing, so that closePopup leaves the vanishing panel alone but still drops
    // a modal background and notifies `closed`.
    popupControl = nullptr;
    closePopup();
}

// ---------------------------------------------------------------- Properties and actions

void PopupButton::valuePropertyChanged(AbstractProperty* property) {
    Button::valuePropertyChanged(property);
    if (property == &popupBehavior) {
        toggleOnClick.assign(popupBehavior.value == Toggle);
    } else if (property == &enabled) {
        if (enabled.value) return;
        // Closes directly because a panel opened by hovering or a zone press may be open with `on`
        // false, where assigning false would change nothing.
        closePopup();
        on.assign(false);
        pinned = false;
    } else if (property == &on && popupControl) {
        if (on.value) {
            openPopup();
            return;
        }
        closePopup();
        pinned = false;
        // A double click on a modal button leaves its release withheld while `on` is set. It is
        // passed on now, inside or outside the face depending on where the pointer is.
        if (popupBehavior.value == Modal && doubleClickOpened)
            Button::mouseUp(0, hovered() ? Point(0, 0) : Point(-1, -1), 0);
    }
}

void PopupButton::performAction(int32_t kind) {
    if (kind == 2) {
        on.assign(!on.value);
    } else if (kind == 3) {
        // Kinds 3 and 4 work as a pair: kind 4 clears `on` only if it was false at kind 3, so a
        // button that was already on stays on.
        onAtAction = on.value;
    } else if (kind == 4) {
        if (on.value && !onAtAction) on.assign(false);
    }
}

int32_t PopupButton::alphaAt(Point p) {
    if (p.y < float(hitInsetTop.value)) return 0;
    return Button::alphaAt(p);
}

// ---------------------------------------------------------------- Zones

int32_t PopupButton::zoneAt(Point p) const {
    // The first match wins, so a zone with an empty rectangle hides those after it and belongs at
    // the end.
    for (std::size_t i = 0; i < zones.size(); ++i) {
        const Zone& z = zones[i];
        if (!z.control) continue;
        if (z.rect.width() <= 0 || z.rect.height() <= 0 || z.rect.contains(p)) return int32_t(i);
    }
    return -1;
}

Control* PopupButton::zoneControl() const {
    if (zone < 0 || std::size_t(zone) >= zones.size()) return nullptr;
    return zones[std::size_t(zone)].control;
}

// Starts a press on the zone's control as if the pointer had entered it and pressed its centre.
// The button still receives the real events and must forward them from here on.
void PopupButton::handOver(int32_t flags) {
    Control* c = zoneControl();
    if (!c) return;
    c->mouseEntered();
    c->mouseDown(0, centreOf(c), flags);
    press = PressHandedOver;
}

// Turns travel since pressPoint into a point around the control's centre. With a press at (20,
// 10), the pointer at (23, 4) and a centre of (30, 8), a vertical control gets (33, 2). A
// horizontal one has the axes swapped and gets (36, 11).
Point PopupButton::forwardedPoint(Point p) const {
    const Control* c = zoneControl();
    float dx = p.x - pressPoint.x, dy = p.y - pressPoint.y;
    // A vertical drag on the face moves a horizontal control: up goes right.
    if (const auto* f = dynamic_cast<const FloatValueButton*>(c);
        f && f->orientation.value == Orientation::Horizontal) {
        const float across = dx;
        dx = -dy;
        dy = across;
    }
    const Point centre = c ? centreOf(c) : Point();
    return Point(centre.x + dx, centre.y + dy);
}

bool PopupButton::popupHitAt(Point p) {
    if (!popupControl) return false;
    return popupControl->hitsAt(p + rootOffset() - popupControl->rootOffset());
}

// ---------------------------------------------------------------- Input

void PopupButton::mouseDown(int32_t button, Point p, int32_t flags) {
    Button::mouseDown(button, p, flags);
    if (button != 0) return;
    pressPoint = p;
    zone = zoneAt(p);
    if (doubleClicksEnabled.value && (flags & ModDoubleClick)) {
        doubleClickOpened = true;
        on.assign(true);
        // Returns before arming, so a double click never drags a zone's control.
        return;
    }
    doubleClickOpened = false;
    if (popupBehavior.value == Modal) {
        // A modal button acts on the press rather than the release. If this turned it off, the
        // press ends here and no zone is armed.
        on.assign(!on.value);
        if (!on.value) {
            Button::mouseUp(button, p, flags);
            return;
        }
    }
    if (zone < 0) return;
    press = PressArmed;
    openPopup();
    // The reset modifier alone goes to the zone's control at once.
    if (const ModifierKeyBinding* row = lookupModifier(flags); row && row->behaviour == ResetBehaviour) handOver(flags);
}

void PopupButton::mouseMoved(Point p, int32_t flags) {
    if (press == PressHandedOver) {
        if (Control* c = zoneControl()) c->mouseMoved(forwardedPoint(p), flags);
        return;
    }
    if (!(popupBehavior.value == Modal && currentLook() == LookPressed)) Button::mouseMoved(p, flags);
    // The travel must exceed 4 points on one axis: (4, 4) stays armed, (5, 0) hands over.
    if (press == PressArmed &&
        (std::fabs(p.x - pressPoint.x) > kHandOverDistance || std::fabs(p.y - pressPoint.y) > kHandOverDistance)) {
        handOver(flags);
        // Measuring restarts here, so the control does not jump by the distance that triggered the
        // hand-over.
        pressPoint = p;
    }
}

void PopupButton::mouseUp(int32_t button, Point p, int32_t flags) {
    const PopupBehavior behaviour = popupBehavior.value;
    if (behaviour == Modal && on.value) {
        // A modal panel stays open after a plain release on the button or panel; a finished drag
        // or a release elsewhere closes it.
        if (press == PressHandedOver || !(hitsAt(p) || popupHitAt(p))) on.assign(false);
    }
    if (press == PressHandedOver) {
        // A panel that was opened only for this drag closes again, unless the pointer is still on
        // the button.
        if (behaviour != Modal && !on.value && !hitsAt(p)) closePopup();
        if (Control* c = zoneControl()) {
            c->mouseUp(0, forwardedPoint(p), flags);
            c->mouseExited();
        }
        Button::mouseUp(button, p, flags);
    } else {
        if (behaviour == Hover) {
            // The first release pins the panel through `on`, the next unpins and closes it.
            pinned = !pinned;
            on.assign(pinned);
        }
        if (!(behaviour == Modal && on.value)) Button::mouseUp(button, p, flags);
    }
    press = PressNone;
}

bool PopupButton::scroll(int32_t phase, Point p, int32_t flags, Point wheelDelta, Point scrollDelta) {
    // `zone` is shared with presses, so the wheel must not change it during one.
    if (press != PressNone) return false;
    // Chosen in phase 0 and kept for the rest of the gesture, even if the pointer drifts to
    // another zone. Phase 2 sends the exit that matches the enter of phase 0.
    if (phase == 0) zone = zoneAt(p);
    Control* c = zoneControl();
    if (!c) return false;
    if (phase == 0) c->mouseEntered();
    const bool handled = c->scroll(phase, centreOf(c), flags, wheelDelta, scrollDelta);
    if (phase == 2) c->mouseExited();
    return handled;
}

// ---------------------------------------------------------------- Hovering

void PopupButton::mouseEntered() {
    Button::mouseEntered();
    pointerEntered(this);
}

void PopupButton::mouseExited() {
    Button::mouseExited();
    pointerLeft(this);
}

void PopupButton::expireMenuClosed() {
    UserInterface* ui = userInterface;
    // State 2 lasts through 199 ms and is cleared from 200 ms on; without a clock it stays.
    if (ui->pointerMotionState == 2 && ui->clock && ui->clock->elapsed() > kMenuClosedQuietMs)
        ui->pointerMotionState = 0;
}

// One timer serves all three actions, so the latest enter or leave replaces whatever was pending.
void PopupButton::startHoverTimer(int32_t hoverAction) {
    action = hoverAction;
    // A running timer is not restarted by starting it: every enter and
    // leave counts the full delay again.
    timer->running.assign(false);
    timer->running.assign(true);
}

void PopupButton::pointerEntered(void* sender) {
    if (holdCount > 0) return;
    pointerOver = true;
    if (popupBehavior.value != Hover || on.value) return;
    // Crossing from the button to the panel starts a close on leaving the button; openPopup
    // cancels it here without waiting for the delay.
    if (sender == popupControl) {
        openPopup();
        return;
    }
    if (sender != this) return;
    // The pointer that just closed a menu does not open the panel.
    expireMenuClosed();
    if (userInterface->pointerMotionState == 2) return;
    startHoverTimer(HoverOpen);
}

void PopupButton::pointerLeft(void*) {
    if (holdCount > 0) return;
    pointerOver = false;
    if (popupBehavior.value != Hover || on.value) return;
    expireMenuClosed();
    // While a platform menu is open the panel waits for it.
    startHoverTimer(userInterface->pointerMotionState == 1 ? HoverWait : HoverClose);
}

void PopupButton::hoverTick(void*) {
    if (action == HoverWait) {
        expireMenuClosed();
        // The tick that finds the menu gone also closes the panel, as the test below sees the new
        // action. Until then the wait changes nothing.
        if (userInterface->pointerMotionState != 1) action = HoverClose;
    }
    if (action == HoverOpen)
        openPopup();
    else if (action == HoverClose)
        closePopup();
}

} // namespace gui
