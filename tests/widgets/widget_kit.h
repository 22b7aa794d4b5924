// The headless widget kit: an interface without a window on a hand-driven
// clock, an Animator at 60 frames per second on that clock, input driven
// through the root's own entries as the window layer does, and a recording
// value-control listener. Every widget and editor test builds on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/animation.h"
#include "gui/root_control.h"
#include "gui/ui_fixture.h"
#include "gui/user_interface.h"
#include "gui/widgets/value_control.h"
#include "kit_fakes.h"

namespace widgettest {

using guitest::FakeClock;

// A TestInterface whose widgets' interval timers run on its FakeClock.
class KitInterface : public guitest::TestInterface {
public:
    // `delegate` (owned) null is the plain fake delegate.
    explicit KitInterface(FakeClock& c, gui::UserInterface::PlatformDelegate* delegate = nullptr)
        : TestInterface(c, nullptr, delegate) {}
    IntervalTimer* createIntervalTimer() override {
        ++intervalTimersMade;
        return new guitest::FakeIntervalTimer(clock);
    }
    int intervalTimersMade = 0;
};

// Records every listener call in order; `log` may be shared with the
// control's events (see watch) so that the whole sequence can be compared.
class RecordingListener : public gui::ValueControlListener {
public:
    struct Edit {
        gui::ValueControl* control;
        int32_t phase;
        int32_t delta;
        bool operator==(const Edit&) const = default;
    };

    int32_t maxLinkedChange(gui::ValueControl* control, int32_t delta) override;
    void groupChangeBegin() override;
    void edit(gui::ValueControl* control, int32_t phase, int32_t delta) override;
    void groupChangeEnd() override;

    // The (phase, delta) pairs told about one control.
    std::vector<std::pair<int32_t, int32_t>> editsOf(const gui::ValueControl* control) const;
    // Appends "valueChanged", "editBegan" and "editEnded" to the log as the
    // control fires them.
    void watch(gui::ValueControl* control);

    std::vector<Edit> edits;
    std::vector<std::string> log;
    // What maxLinkedChange answers; linked parameters that still move.
    int32_t linkedChange = 0;
};

class WidgetKit {
public:
    static constexpr int32_t kWheelLines = 3;
    static constexpr uint32_t kFrameMs = 16;

    // `delegate` (owned) null is the kit's: fake text, editors and scripted menus.
    explicit WidgetKit(gui::UserInterface::PlatformDelegate* delegate = nullptr);
    ~WidgetKit();
    WidgetKit(const WidgetKit&) = delete;
    WidgetKit& operator=(const WidgetKit&) = delete;

    // Puts a control at r (parent coordinates) under parent, the root by default.
    template <typename C>
    C* place(C* control, gui::Rect r, gui::Control* parent = nullptr) {
        control->setBounds(r.left, r.top, r.width(), r.height());
        control->parent.set(parent ? parent : root);
        return control;
    }

    // Input in root coordinates. While a button is held, moves carry its flag.
    void press(gui::Point p, int32_t flags = 0, int32_t button = 0);
    void move(gui::Point p, int32_t flags = 0);
    void release(gui::Point p, int32_t flags = 0, int32_t button = 0);
    void click(gui::Point p, int32_t flags = 0, uint32_t holdMs = 0);
    // Two clicks `gapMs` apart; the second press carries the double-click flag.
    void doubleClick(gui::Point p, int32_t flags = 0, uint32_t gapMs = 100);
    // Press at `from`, `steps` moves `msPerStep` apart on the line to `to`, release there.
    void drag(gui::Point from, gui::Point to, int32_t steps, uint32_t msPerStep, int32_t flags = 0);
    // A vertical wheel message `msSinceLast` after the previous one: the
    // wheel delta is the notch rate, the scroll delta notches x lines x 10.
    // The gesture ends 500 ms after its last notch (advance the clock).
    bool wheel(gui::Point p, float notches, uint32_t msSinceLast, int32_t flags = 0);

    // Moves time on: due timers fire, the Animator among them.
    void frame(uint32_t ms = kFrameMs);
    // What the window's heartbeat does: drains both message lanes.
    void pumpHeartbeat();

    FakeClock clock;
    // An editor interface object may take both over (release them); the
    // kit then reaches them through `window` and `clockAnimator`, which stay
    // valid until that object is gone.
    std::unique_ptr<KitInterface> ui;
    gui::RootControl* root;
    std::unique_ptr<gui::Animator> animator;
    KitInterface* window;
    gui::Animator* clockAnimator;
    int32_t heldButtons = 0;
};

} // namespace widgettest
