/*
 * Sets up an interface on a test clock, plays pointer input into its root control and records what
 * controls report to a listener. Clicks, double clicks and drags are composed of press, move and
 * release, which share the set of held buttons so that each event carries those still down.
 * Gestures advance the clock between their steps, which gives timing and animation a repeatable
 * course.
 */
#include "widgets/widget_kit.h"

#include <algorithm>

namespace widgettest {

// ------------------------------------------------------------- the listener

int32_t RecordingListener::maxLinkedChange(gui::ValueControl*, int32_t) { return linkedChange; }

void RecordingListener::groupChangeBegin() { log.push_back("groupChangeBegin"); }

void RecordingListener::edit(gui::ValueControl* control, int32_t phase, int32_t delta) {
    edits.push_back({control, phase, delta});
    log.push_back("edit " + std::to_string(phase) + " " + std::to_string(delta));
}

void RecordingListener::groupChangeEnd() { log.push_back("groupChangeEnd"); }

std::vector<std::pair<int32_t, int32_t>> RecordingListener::editsOf(const gui::ValueControl* control) const {
    std::vector<std::pair<int32_t, int32_t>> out;
    // Matches by address and keeps the order of arrival; the phases and deltas of other controls
    // are dropped.
    for (const Edit& e : edits)
        if (e.control == control) out.emplace_back(e.phase, e.delta);
    return out;
}

void RecordingListener::watch(gui::ValueControl* control) {
    const auto logTo = [this](const char* name) {
        // The handler captures this listener and the bare name pointer, so the listener must
        // outlive the control's notifications, and names must be literals.
        return new NotifyEvent::HandlerImplFunc([this, name](void*) { log.push_back(name); });
    };
    control->valueChanged.addHandler(logTo("valueChanged"));
    control->editBegan.addHandler(logTo("editBegan"));
    control->editEnded.addHandler(logTo("editEnded"));
}

// ------------------------------------------------------------------ the kit

WidgetKit::WidgetKit(gui::UserInterface::PlatformDelegate* delegate)
    : ui(std::make_unique<KitInterface>(clock, delegate ? delegate : new KitDelegate)),
      root(ui->root),
      window(ui.get()) {
    // The delegate exists before the interface does, so its back pointer can only be filled in
    // here. Another kind of delegate is left alone.
    if (auto* kitDelegate = dynamic_cast<KitDelegate*>(ui->platformDelegate)) kitDelegate->userInterface = ui.get();
    animator = std::make_unique<gui::Animator>(ui.get(), [this] { return clock.now; });
    clockAnimator = animator.get();
    animator->framesPerSecond.assign(60);
    animator->running.assign(true);
}

WidgetKit::~WidgetKit() {
    // Widgets stop their animations as they go, so they go first. An owner
    // that took the interface over has already torn it down.
    if (ui) root->deleteChildren();
    // The animator was built on the interface pointer, so it goes before the interface.
    animator.reset();
    ui.reset();
}

namespace {
int32_t buttonFlag(int32_t button) {
    return button == 0 ? gui::ModLeftButton : button == 1 ? gui::ModRightButton : gui::ModMiddleButton;
}
} // namespace

void WidgetKit::press(gui::Point p, int32_t flags, int32_t button) {
    // The bit is set before the event goes out, so a press reports its own button as down.
    heldButtons |= buttonFlag(button);
    root->handleMouseDown(button, p, flags | heldButtons);
}

void WidgetKit::move(gui::Point p, int32_t flags) { root->handleMouseMove(p, flags | heldButtons); }

void WidgetKit::release(gui::Point p, int32_t flags, int32_t button) {
    // Cleared first, so a release reports only the other buttons: letting go of left while right
    // is held carries just right.
    heldButtons &= ~buttonFlag(button);
    root->handleMouseUp(button, p, flags | heldButtons);
}

void WidgetKit::click(gui::Point p, int32_t flags, uint32_t holdMs) {
    press(p, flags);
    if (holdMs) clock.advance(holdMs);
    release(p, flags);
}

void WidgetKit::doubleClick(gui::Point p, int32_t flags, uint32_t gapMs) {
    click(p, flags);
    clock.advance(gapMs);
    // As the window layer does: only the second press carries the bit.
    press(p, flags | gui::ModDoubleClick);
    release(p, flags);
}

void WidgetKit::drag(gui::Point from, gui::Point to, int32_t steps, uint32_t msPerStep, int32_t flags) {
    press(from, flags);
    for (int32_t i = 1; i <= steps; ++i) {
        clock.advance(msPerStep);
        // From x 0 to 30 in 3 steps the moves land on 10, 20 and 30, so the release adds no
        // further travel. With 0 steps the loop is skipped and nothing divides by zero.
        const float t = float(i) / float(steps);
        move(gui::Point(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t), flags);
    }
    release(to, flags);
}

bool WidgetKit::wheel(gui::Point p, float notches, uint32_t msSinceLast, int32_t flags) {
    clock.advance(msSinceLast);
    // The interval turns notches into speed: one notch after 50 ms gives 0.02 per ms. The clamp
    // prevents division by zero and bounds the speed, while the clock still advances by the full
    // time.
    const float interval = float(std::clamp<uint32_t>(msSinceLast, 10, 500));
    return root->handleWheel(0, p, flags, gui::Point(0.0f, notches / interval),
                             gui::Point(0.0f, float(kWheelLines) * notches * 10.0f), notches);
}

void WidgetKit::frame(uint32_t ms) { clock.advance(ms); }

// Runs work deferred to the window's message queue, such as an editor's postponed end.
void WidgetKit::pumpHeartbeat() { gui::UIMessageQueue::heartbeat(window->messageQueue); }

} // namespace widgettest
