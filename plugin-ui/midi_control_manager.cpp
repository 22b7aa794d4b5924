/*
 * Drives registered value controls from MIDI controllers, by the controller's travel and not its
 * absolute position. controlChange leaves values and flags in atomics, because it may run off the
 * interface thread, and asks for one applyPending pass on that thread. There each record turns its
 * travel into control steps, opening a gesture on the first. The end timer, restarted while
 * gestures get messages, closes them after a quiet spell. A centred image shows while a control is
 * held at an end of the controller's travel. The constructor hooks the manager into the frame and
 * the destructor undoes it.
 */
#include "plugin-ui/midi_control_manager.h"

#include <algorithm>

#include "base/files.h"
#include "gui/animation.h"
#include "gui/bitmap.h"
#include "gui/root_control.h"
#include "gui/timer.h"
#include "gui/user_interface.h"
#include "gui/widgets/shapes.h"
#include "gui/widgets/value_control.h"

namespace {

// In the controller map a record's id is this base plus its index, so id 65538 is records[2]. Ids
// below the base are not handled here.
constexpr int32_t kRecordIdBase = 0x10000;
constexpr char kMinMaxImageName[] = "MidiMinMaxOverlay.png";

// May be null, so callers check it before use.
ControllerMapping* controllerMap() { return GenericPlugin::processWide().controllerMapping.get(); }

} // namespace

// ------------------------------------------------------------ ControlRecord

MidiControlManager::ControlRecord::ControlRecord(gui::ValueControl* c, const std::string& n, gui::UserInterface* ui)
    : control(c), drag(ui), switchLike(c->clickedEvent.hasHandler()), name(n) {
    drag.fineFactor.assign(kFineFactor);
    drag.rangePixels.assign(kRangePixels);
}

// Returns true when a gesture is open, which makes applyPending restart the end timer. Clearing
// `pending` in the same atomic step means a message that arrives later sets it again and is not
// lost.
bool MidiControlManager::ControlRecord::apply() {
    if (!pending.exchange(false, std::memory_order_acq_rel)) return false;
    if (switchLike) {
        control->clicked();
        return false;
    }
    // A held control does not move, but the true result keeps its gesture open while the
    // controller travels back.
    const int32_t state = gestureState.load(std::memory_order_acquire);
    if (state == HeldAtTop || state == HeldAtBottom) return true;
    if (state == Idle) {
        control->change(0, 0);
        // The step count is taken from the control's range as each gesture opens, so a range
        // changed between gestures is picked up.
        drag.steps.assign(control->maximum.value - control->minimum.value);
        gestureState.store(Editing, std::memory_order_release);
    }
    // Messages that arrive between two passes merge into one move: from 60, values 62 and 64 give
    // a single travel of 4.
    const int32_t latest = latestValue.load(std::memory_order_acquire);
    const int32_t previous = previousValue.load(std::memory_order_acquire);
    // The first message of a gesture only marks where the controller is.
    const int32_t travel = previous == -1 ? 0 : latest - previous;
    const int32_t steps = drag.dragSteps(float(travel), 0);
    previousValue.store(latest, std::memory_order_release);
    control->change(1, steps);
    // At an end of the controller's travel with room left, the control waits
    // for the controller to come back and move that way again.
    if (latest == kTopValue && control->value.value < control->maximum.value)
        gestureState.store(HeldAtTop, std::memory_order_release);
    else if (latest == 0 && control->value.value > control->minimum.value)
        gestureState.store(HeldAtBottom, std::memory_order_release);
    return true;
}

// Applies a value still waiting before closing, so the last movement is not dropped. Control and
// drag state are then reset, but previousValue stays, so the next gesture measures its travel from
// the last value used.
void MidiControlManager::ControlRecord::end() {
    apply();
    if (gestureState.load(std::memory_order_acquire) == Idle) return;
    control->change(2, 0);
    if (IntervalTimer* t = drag.intervalTimer()) t->restart();
    gestureState.store(Idle, std::memory_order_release);
    drag.carry = 0.0f;
    drag.speed = 0.0f;
    drag.lastWheelDirection = 0;
    drag.pressPoint = gui::Point(-1.0f, -1.0f);
}

// ------------------------------------------------------------ the manager

MidiControlManager::MidiControlManager(GenericPluginInterface* f)
    : gui::Component(f->ui), frame(f), endTimer(f->ui->createTimer()) {
    musicReceiver.channelReceivers[0].assign(this);
    frame->midiMapChanged.addHandler(
        new NotifyEvent::HandlerImpl0<MidiControlManager>(this, &MidiControlManager::resetPrevious));
    frame->midiMenuBuilding.addHandler(
        new NotifyEvent::HandlerImpl0<MidiControlManager>(this, &MidiControlManager::addMenuItems));
    if (endTimer) {
        endTimer->interval.assign(kEndGestureMs);
        endTimer->tick.setHandler(
            new NotifyEvent::HandlerImpl0<MidiControlManager>(this, &MidiControlManager::endGestures));
    }

    // Without its image the manager shows no notice (updateMinMaxImage).
    gui::UserInterface* ui = f->ui;
    if (resourceExistsWithHighRes(kMinMaxImageName)) {
        minMaxBitmap = new gui::Bitmap(&ui->deviceBacking);
        minMaxBitmap->loadResource(kMinMaxImageName);
        mirroredBitmap = new gui::Bitmap(&ui->deviceBacking);
        mirroredBitmap->copyFlipped(*minMaxBitmap, 1);
        minMaxImage = new gui::Image(ui, minMaxBitmap);
        minMaxImage->opacity.assign(0);
        // A notice only: it never takes the pointer from the controls below.
        minMaxImage->hitThreshold.assign(255);
        if (gui::RootControl* root = ui->rootControl()) minMaxImage->parent.set(root);
    }
    // Last: the frame reaches the manager only once it is whole.
    frame->midiReceivers.push_back(&feed);
    // The slot deletes the manager it holds, so from here on the frame owns this object.
    frame->midiControlManager.manager = this;
}

// The slot's destructor may be the caller, so the frame's events, receiver list and animator, all
// used below, must still exist at that point.
MidiControlManager::~MidiControlManager() {
    frame->midiMapChanged.removeHandler(this, &MidiControlManager::resetPrevious);
    frame->midiMenuBuilding.removeHandler(this, &MidiControlManager::addMenuItems);
    // The frame's next idle must not hand MIDI to what is deleted here.
    std::erase(frame->midiReceivers, &feed);
    // Emptying the slot prevents a second delete when the manager is destroyed directly.
    if (frame->midiControlManager.manager == this) frame->midiControlManager.manager = nullptr;
    musicReceiver.channelReceivers[0].assign(nullptr);
    // A running fade writes to the image's opacity, so it is stopped before the image goes; the
    // image in turn goes before the bitmaps it shows.
    if (frame->animator && minMaxImage) frame->animator->stopTarget(&minMaxImage->opacity);
    delete minMaxImage;
    delete minMaxBitmap;
    delete mirroredBitmap;
    if (endTimer) {
        endTimer->tick.setHandler(nullptr);
        delete endTimer;
    }
}

// The position in `records` becomes the control's id in the controller map, so the order of
// registration must stay the same for assignments to keep their meaning. Whether the control
// counts as a switch is fixed here by its click handler, which must therefore be attached first.
void MidiControlManager::registerControl(gui::ValueControl* control, const std::string& name) {
    if (!control) return;
    records.push_back(std::make_unique<ControlRecord>(control, name, userInterface));
}

MidiControlManager::ControlRecord* MidiControlManager::recordFor(int32_t midiId) const {
    if (midiId < kRecordIdBase) return nullptr;
    const std::size_t k = std::size_t(midiId - kRecordIdBase);
    return k < records.size() ? records[k].get() : nullptr;
}

void MidiControlManager::controlChange(int32_t controller, int32_t value, float) {
    if (controller < 0 || controller >= ControllerMapping::kControllers || value < 0 || value > kTopValue) return;
    ControllerMapping* map = controllerMap();
    if (!map) return;
    ControlRecord* r = recordFor(map->parameterFor(controller));
    if (!r) return;

    const int32_t latest = r->latestValue.load(std::memory_order_acquire);
    if (r->switchLike) {
        // Only a rise to the top clicks; falling values do nothing.
        r->latestValue.store(value, std::memory_order_release);
        if (value == kTopValue && latest < kTopValue) r->pending.store(true, std::memory_order_release);
        // With no click waiting there is nothing to apply, so no pass is requested.
        if (!r->pending.load(std::memory_order_acquire)) return;
    } else {
        const int32_t state = r->gestureState.load(std::memory_order_acquire);
        if (state == HeldAtTop || state == HeldAtBottom) {
            // Moving the reference along while held discards the way back. Held at the top, a fall
            // to 100 changes nothing; a following 105 rises above 100, resumes editing and counts
            // as a travel of 5, not as the distance from the top.
            r->previousValue.store(latest, std::memory_order_release);
            if ((state == HeldAtTop && value > latest) || (state == HeldAtBottom && value < latest))
                r->gestureState.store(Editing, std::memory_order_release);
        }
        r->latestValue.store(value, std::memory_order_release);
        // Set after latestValue, so a pass that sees the flag also sees the value.
        r->pending.store(true, std::memory_order_release);
    }

    // One pass serves every record, so further messages only update their values while it is
    // outstanding.
    if (applyScheduled.exchange(true, std::memory_order_acq_rel)) return;
    if (userInterface->isUIThread())
        applyPending();
    else
        userInterface->postDeferredCall(this, 0, 0, 1);
}

void MidiControlManager::deferredCall(int32_t a, int32_t b) {
    if (a == 0 && b == 0) applyPending();
}

void MidiControlManager::applyPending() {
    // Cleared before the records are read: a message that arrives during the loop can then
    // schedule another pass.
    applyScheduled.store(false, std::memory_order_release);
    bool anyGesture = false;
    for (const std::unique_ptr<ControlRecord>& r : records) anyGesture |= r->apply();
    if (anyGesture && endTimer) {
        // Switching the timer off and on starts its interval afresh, so gestures end only after a
        // pause in the messages.
        endTimer->running.assign(false);
        endTimer->running.assign(true);
    }
    updateMinMaxImage();
}

void MidiControlManager::endGestures(void*) {
    // Stopped first so that the timer fires once per quiet spell; the next applied gesture starts
    // it again.
    if (endTimer) endTimer->running.assign(false);
    for (const std::unique_ptr<ControlRecord>& r : records) r->end();
    updateMinMaxImage();
}

// After a map change another controller may drive the control. Without the reset, going from one
// that stood at 20 to one at 90 would make the control jump by a travel of 70.
void MidiControlManager::resetPrevious(void*) {
    for (const std::unique_ptr<ControlRecord>& r : records) r->previousValue.store(-1, std::memory_order_release);
}

void MidiControlManager::addMenuItems(void*) {
    gui::PopupMenu* menu = frame->midiMenu;
    ControllerMapping* map = controllerMap();
    if (!menu || !map) return;
    // The entries go inside an existing menu item, whose index depends on whether the MIDI enable
    // item is present.
    const int32_t position = (frame->frameOptions & GenericPluginInterface::EnableMidiItem) ? 2 : 0;
    if (menu->count() <= position) return;
    gui::MenuItem* clear = menu->item(position);
    if (!clear || clear->isSeparator()) return;
    int32_t insertAt = 0;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const int32_t id = kRecordIdBase + int32_t(k);
        for (int32_t c = 0; c < ControllerMapping::kControllers; ++c) {
            if (map->parameterFor(c) != id) continue;
            clear->insertItem(insertAt++, new GenericPluginInterface::MidiMenuItem(c, records[k]->name, frame));
            // One entry per control, for the lowest controller number assigned to it.
            break;
        }
    }
}

void MidiControlManager::updateMinMaxImage() {
    if (!minMaxImage) return;
    int32_t state = Idle;
    // The highest state number wins, so one notice stands for all records.
    for (const std::unique_ptr<ControlRecord>& r : records)
        state = std::max(state, r->gestureState.load(std::memory_order_acquire));
    // Without a change of state the image is left alone, so repeated messages do not start the
    // fade again.
    if (state == lastShownState) return;
    lastShownState = state;
    const bool held = state == HeldAtTop || state == HeldAtBottom;
    if (held) {
        if (state == HeldAtTop) {
            // Made again each time: the plain image follows the backing scale.
            mirroredBitmap->copyFlipped(*minMaxBitmap, 1);
            minMaxImage->setBitmap(mirroredBitmap);
        } else {
            minMaxImage->setBitmap(minMaxBitmap);
        }
        if (gui::RootControl* root = userInterface->rootControl()) {
            const gui::Rect r = root->local();
            const float w = minMaxImage->bounds.value.width();
            const float h = minMaxImage->bounds.value.height();
            // Centred in the root: a 200 wide image in an 800 wide root starts at x 300.
            minMaxImage->setPosition(gui::Point((r.width() - w) / 2.0f, (r.height() - h) / 2.0f));
            // Moved to the end of the child list, past children added since the image was created.
            root->setChildIndex(minMaxImage, int32_t(root->childList().size()) - 1);
        }
    }
    gui::fadeControl(frame->animator, minMaxImage, held ? 255 : 0, 0);
}

// ------------------------------------------------------------ the frame's slot

GenericPluginInterface::MidiControlManagerSlot::~MidiControlManagerSlot() { delete manager; }
