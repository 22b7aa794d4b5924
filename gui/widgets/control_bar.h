// A row or column of controls: visible children are measured, flexible ones
// share the free length, the block is aligned along and across the bar and
// every child is snapped to whole device pixels. The bar re-lays itself out
// whenever a child comes, goes, shows, hides or changes size. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "base/notify_event.h"
#include "base/property.h"
#include "gui/animation.h"
#include "gui/control.h"
#include "gui/text_editor.h"

namespace gui {

// Size rules of an item that stretches within a bar. The fields notify
// nobody: a bar reads them at its next layout.
class FlexibleInfo {
public:
    // Out of every bar layout; a scroll area also leaves it out of its content.
    Property<bool> excluded{false};
    // Largest length along the bar; 0 means none.
    Property<float> maximumLength{0.0f};
    Property<float> minimumLength{0.0f};
    // Length before stretching.
    Property<float> baseLength{0.0f};
    // Share of the free length, relative to the other flexible items.
    Property<float> weight{1.0f};
};

// An empty control that stretches within a bar. Each resize records its
// length along the parent bar as its base length.
class FlexibleControl : public Control, public FlexibleInfo {
public:
    explicit FlexibleControl(UserInterface* ui) : Control(ui) {}
    void resized() override;
    void paint(Canvas*) override {}
};

class ControlBar : public AnimatedControl {
public:
    ControlBar(UserInterface* ui, Animator* animator = nullptr);
    ~ControlBar() override;

    void propertyChanged(AbstractProperty* property) override;
    void childChanged(Control* child, int32_t kind) override;
    void resized() override;
    void update() override;

    // Marks the bar and asks for an update: at once, or when the last
    // update lock on the bar goes.
    void requestLayout();
    void layoutItems();

    // Grows the item to `length` along the bar (animated when the bar has an
    // Animator), or shrinks it to nothing. A zero-length item leaves no gap.
    void showItem(Control* item, int32_t length);
    void hideItem(Control* item);

    bool isLayingOut() const { return depth != 0; }
    float mainLength(const Control* c) const;
    float crossLength(const Control* c) const;

    Property<Alignment> alignment;
    Property<bool> fitToContent;
    Property<Layout> layout;
    Property<float> margin;
    Property<float> maximumSpacing;
    Property<float> minimumHeight;
    Property<float> minimumWidth;
    Property<Orientation> orientation;
    Property<float> spacing;

    NotifyEvent laidOut;

private:
    struct Item {
        Control* control = nullptr;
        FlexibleInfo* info = nullptr;
        bool included = false;
        float weight = 0.0f;
        float extra = 0.0f;
    };
    void setMainLength(Control* c, float length);

    bool needsLayout = false;
    int32_t depth = 0;
    // Reused from layout to layout, so a steady bar lays out without allocating.
    std::vector<Item> items;

    friend class BarAnimation;
};

// Shows or hides one item of a bar by animating its length along the bar.
class BarAnimation : public ControlAnimation {
public:
    enum Kind : int32_t { Show = 0, Hide = 1 };
    static constexpr int32_t kDurationMs = 300;

    BarAnimation(Animator* animator, Control* item, Kind kind, Orientation orientation, float targetLength);
    void apply(float progress) override;

    // ((1 - 0.6 t)^4 - 0.0256) x 1.0262727: 1 at t = 0, 0 at t = 1.
    static float ease(float t);

    Control* item;
    Kind kind;
    Orientation orientation;
    float targetLength;
};

} // namespace gui
