/*
 * Ties the toolkit's shared services together: the message queue with its deferred calls, the
 * component list, hints, long presses, frame timers and the background image. Any thread may post
 * a deferred call, which is stored under a lock and followed by a wake-up in one of two lanes;
 * `heartbeat` drains the lanes and runs the calls. The queue is reference counted apart from the
 * interface, because a call or message may destroy the interface while the queue is still being
 * drained.
 */
#include "gui/user_interface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gui/bitmap.h"
#include "gui/bitmap_resources.h"
#include "gui/canvas.h"
#include "gui/root_control.h"
#include "gui/timer.h"

namespace gui {

// Each thread draws its number once, on its first call, and keeps it; numbering starts at 1.
uint32_t currentThreadId() {
    static std::atomic<uint32_t> next{1};
    thread_local const uint32_t id = next.fetch_add(1);
    return id;
}

// ----------------------------------------------------------- UIMessageQueue

UIMessageQueue::UIMessageQueue(UserInterface* ui) : userInterface(ui) {}

void UIMessageQueue::addReference() { referenceCount.fetch_add(1); }

void UIMessageQueue::release(UIMessageQueue* queue) {
    // `fetch_sub` returns the count before the subtraction, so 1 marks the last holder.
    if (queue && queue->referenceCount.fetch_sub(1) == 1) delete queue;
}

void UIMessageQueue::drain(UIMessageQueue* queue, int32_t lane, int32_t list) {
    LockFreeQueue<QueueMessage>& source = lane == 0 ? queue->laneA : queue->laneB;
    QueueMessage item;
    // The caller must hold a reference of its own, as `heartbeat` does. A count of 1 then means
    // that only the caller is left.
    while (source.pop(item)) {
        // The interface has let go: what is left is dropped.
        if (queue->referenceCount.load() <= 1 || !queue->userInterface) return;
        if (item.a == kWakeUp && item.b == 0) {
            UserInterface::DeferredCall call;
            // One wake-up empties the whole list, so later wake-ups may find nothing to do. The
            // interface is checked again each round because the call just made may have destroyed
            // it.
            while (queue->userInterface && queue->userInterface->takeDeferredCall(list, call))
                call.target->deferredCall(call.a, call.b);
        } else {
            queue->dispatchMessage(item.a, item.b);
        }
    }
}

void UIMessageQueue::dispatchMessage(int32_t a, int32_t b) {
    addReference();
    // Runs backwards and checks the index again, so a listener may remove itself or others during
    // its message.
    for (std::size_t i = listeners.size(); i-- > 0;) {
        // Listeners go with their interface.
        if (!userInterface) break;
        if (i < listeners.size()) listeners[i]->message(a, b);
    }
    release(this);
}

bool UIMessageQueue::post(int32_t lane, int32_t a, int32_t b) {
    // The wake-up code is reserved for `postDeferredCall`; as an ordinary message it would be
    // taken for a deferred call and never reach the listeners.
    if (a == kWakeUp) return false;
    return (lane == 0 ? laneA : laneB).pushWithoutGrowing(QueueMessage{a, b});
}

void UIMessageQueue::heartbeat(UIMessageQueue* queue) {
    // Keeps the queue alive until the end of this function even if a handler deletes the
    // interface.
    queue->addReference();
    drain(queue, 0, 0);
    drain(queue, 1, 1);
    if (queue->referenceCount.load() > 1 && queue->userInterface)
        queue->userInterface->heartbeat.notify(queue->userInterface);
    release(queue);
}

// ------------------------------------------------------------ UserInterface

UserInterface::UserInterface(BitmapResourceList* bitmaps, uint32_t uiThread, PlatformDelegate* delegate,
                             IntervalTimer* clockTimer)
    : acceptFiles(this, false), frameDriven(false), uiThreadId(uiThread) {
    // A list passed in may belong to another device backing, a case `backingScaleChanged` has to
    // allow for.
    bitmapList = bitmaps ? bitmaps : new BitmapResourceList(&deviceBacking);
    messageQueue = new UIMessageQueue(this);
    clock = clockTimer ? clockTimer : ::createIntervalTimer();
    deviceBacking.addListener(this);
    platformDelegate = delegate;
    defaultBitmap = new Bitmap(&deviceBacking);
}

UserInterface::~UserInterface() {
    // Must be set before any component goes: it makes `removeComponent` keep the list's length and
    // stops editors from announcing their end.
    destroying = true;
    delete defaultBitmap;
    defaultBitmap = nullptr;
    delete platformDelegate;
    platformDelegate = nullptr;
    deviceBacking.removeListener(this);
    // Components deleted here null their own entries.
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (Component* c = components[i]) delete c;
    }
    delete background;
    background = nullptr;
    delete clock;
    clock = nullptr;
    // A heartbeat still on the stack holds its own reference and sees this null, which ends its
    // draining.
    messageQueue->userInterface = nullptr;
    UIMessageQueue::release(messageQueue);
    messageQueue = nullptr;
    BitmapResourceList::release(bitmapList);
    bitmapList = nullptr;
}

void UserInterface::propertyChanged(AbstractProperty*) {}

IntervalTimer* UserInterface::createIntervalTimer() { return ::createIntervalTimer(); }

// Names a single modifier; a combination such as Shift with Ctrl gives an empty string.
std::string UserInterface::modifierName(int32_t modifier) {
    switch (modifier) {
        case ModShift:
            return "Shift";
        case ModAlt:
            return "Alt";
        case ModCtrl:
            return "Ctrl";
        default:
            return std::string();
    }
}

bool UserInterface::postDeferredCall(Component* target, int32_t a, int32_t b, int32_t list) {
    const int32_t which = list == 0 ? 0 : 1;
    {
        ScopedLock guard(deferredLock);
        // Stored before the wake-up is sent. The other way round, the interface thread could use
        // up the wake-up, find the list empty and leave the call lying there.
        deferredCalls[which].push_back({target, a, b});
    }
    LockFreeQueue<QueueMessage>& lane = which == 0 ? messageQueue->laneA : messageQueue->laneB;
    return lane.push({UIMessageQueue::kWakeUp, 0});
}

// Hands out the oldest call, one at a time. The lock is released before the caller runs it, so the
// call may post or remove others without blocking itself.
bool UserInterface::takeDeferredCall(int32_t list, DeferredCall& call) {
    ScopedLock guard(deferredLock);
    std::vector<DeferredCall>& calls = deferredCalls[list == 0 ? 0 : 1];
    if (calls.empty()) return false;
    call = calls.front();
    calls.erase(calls.begin());
    return true;
}

// Entries hold plain pointers, so those of a component that is going away must be dropped before
// it is deleted.
void UserInterface::removeDeferredCalls(Component* target) {
    ScopedLock guard(deferredLock);
    for (auto& calls : deferredCalls)
        std::erase_if(calls, [target](const DeferredCall& c) { return c.target == target; });
}

std::size_t UserInterface::pendingDeferredCalls(int32_t list) {
    ScopedLock guard(deferredLock);
    return deferredCalls[list == 0 ? 0 : 1].size();
}

void UserInterface::removeComponent(Component* component) {
    if (destroying) {
        // Erasing would shift later entries down, and the destructor's index loop would skip one.
        std::replace(components.begin(), components.end(), component, static_cast<Component*>(nullptr));
        return;
    }
    std::erase(components, component);
}

void UserInterface::tellHint(const std::string& text) {
    std::vector<Listener*>& listeners = messageQueue->listeners;
    for (std::size_t i = listeners.size(); i-- > 0;) listeners[i]->hintTextChanged(text);
}

void UserInterface::setHintText(const std::string& text) {
    if (!hintUpdatesEnabled) return;
    if (!hintTimer) {
        hintTimer = createTimer();
        hintTimer->interval.assign(hintDelay);
        hintTimer->tick.setHandler(new NotifyEvent::HandlerImpl0<UserInterface>(this, &UserInterface::hintTick));
    }
    const std::string old = hintTextValue;
    hintTextValue = text;
    // Clearing takes effect at once. A first hint waits for the delay, and a change during the
    // wait starts it anew. Once a hint is showing, a new text replaces it immediately: after "A"
    // has appeared, "B" follows without delay.
    if (text.empty()) {
        hintTimer->running.assign(false);
        if (!old.empty()) tellHint(std::string());
    } else if (old.empty() || hintTimer->running.value) {
        hintTimer->running.assign(false);
        hintTimer->running.assign(true);
    } else {
        tellHint(text);
    }
}

void UserInterface::setHintDelay(int32_t ms) {
    hintDelay = ms;
    if (hintTimer) hintTimer->interval.assign(ms);
}

void UserInterface::hintTick(void*) {
    // The timer is periodic, so it is stopped to give one tick per hint.
    hintTimer->running.assign(false);
    tellHint(hintTextValue);
}

void UserInterface::setLongPress(bool start) {
    if (start && !longPressTimer) {
        longPressTimer = createTimer();
        longPressTimer->interval.assign(kLongPressDelay);
        longPressTimer->tick.setHandler(
            new NotifyEvent::HandlerImpl0<UserInterface>(this, &UserInterface::longPressTick));
    }
    // Written only on a real change, so repeated starts do not prolong a wait already under way.
    if (longPressTimer && longPressTimer->running.value != start) longPressTimer->running.assign(start);
}

void UserInterface::longPressTick(void*) {
    // Stopped first: one press gives one long press.
    longPressTimer->running.assign(false);
    if (RootControl* root = rootControl()) {
        Control* target = root->target();
        target->longPress(target->pressOrigin());
    }
}

void UserInterface::fireFrameTimers() {
    // The size is read anew each round because a tick handler can start or stop timers, which
    // changes this list.
    for (std::size_t i = 0; i < frameTimers.size(); ++i) frameTimers[i]->tick.notify(frameTimers[i]);
}

void UserInterface::backingScaleChanged() {
    const float scale = deviceBacking.scale();
    // A bitmap list with a backing of its own does not hear of the change otherwise.
    if (bitmapList->backing != &deviceBacking) bitmapList->backing->setSystemScale(scale);
    RootControl* root = rootControl();
    if (root) root->backingScaleChanged();
    // Kept for the size conversion below, as `backingScale` is overwritten before it.
    const float old = backingScale;
    if (std::fabs(scale - backingScale) > 1.1920929e-7f) {
        backingScale = scale;
        backingScaleChangedEvent.notify(this);
    }
    if (!root || root->isSwitchingFullScreen()) return;
    if (root->fullScreen.value) {
        // A full-screen root covers the same device pixels at any scale, so its logical size moves
        // the other way: 1920 at scale 1 becomes 1920 * 1 / 2 = 960 at scale 2.
        const Point s = root->size.get();
        root->size.set(Point(s.x * old / scale, s.y * old / scale));
    } else {
        root->resized();
    }
}

Bitmap* UserInterface::backgroundBitmap() {
    if (!background) background = new Bitmap(&deviceBacking);
    return background;
}

void UserInterface::setBackgroundImage(const std::string& name) {
    Bitmap* image = backgroundBitmap();
    image->loadResource(name);
    RootControl* root = rootControl();
    if (!root) return;
    const float rootWidth = root->local().width(), rootHeight = root->local().height();
    const Rect loaded = image->logicalRect();
    // An image that fits exactly needs no rebuilding; with no root there is nothing to fit it to.
    if (rootWidth == loaded.width() && rootHeight == loaded.height()) return;
    // The original pixels are set aside because `image` itself is resized and cleared before they
    // are drawn back into it.
    Bitmap copy(&deviceBacking);
    copy.copySizeFrom(*image);
    if (image->pixels() && copy.pixels())
        std::memcpy(copy.pixels(), image->pixels(),
                    std::size_t(image->pixelWidth()) * std::size_t(image->pixelHeight()) * sizeof(uint32_t));
    copy.transparent.assign(image->transparent.value);
    image->setLogicalSize(rootWidth, rootHeight);
    // Start from clear pixels: the copy is composited, and whatever lies below
    // a shorter image stays transparent.
    if (uint32_t* p = image->pixels())
        std::fill(p, p + std::size_t(image->pixelWidth()) * std::size_t(image->pixelHeight()), 0xFF000000u);
    Canvas* canvas = image->canvas;
    canvas->clip.assign(image->logicalRect());
    canvas->origin.assign(Point());
    const float c = loaded.width();
    canvas->drawBitmap(&copy, copy.logicalRect(), Point(), 255);
    // Fills the width the image does not reach. For an image 800 wide and a root of 1000, the
    // strip from 800 to 1000 is drawn with the offset 2 * 800 - 1000 = 600, which lies as far left
    // of the image's right edge as the strip is wide.
    if (rootWidth > c) canvas->drawBitmap(&copy, Rect(c, 0, rootWidth, rootHeight), Point(2 * c - rootWidth, 0), 255);
}

} // namespace gui
