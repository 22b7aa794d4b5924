// A horizontal strip that scrolls a row of controls between two arrow
// buttons. Each button scrolls its area while pressed (faster the further the
// pointer is dragged its way) or hovered, the speed easing in and out frame
// by frame on the Animator.
#pragma once

#include <cstdint>

#include "gui/animation.h"
#include "gui/color.h"
#include "gui/widgets/button.h"
#include "gui/widgets/scroll_area.h"

class IntervalTimer;

namespace gui {

class Bitmap;

class ScrollButton : public Button, public AnimatedObject {
public:
    enum Direction : int32_t { TowardsStart = 0, TowardsEnd = 1 };

    // Units per second at the press point, before the pointer moves.
    static constexpr float kBaseOffset = 25.0f;
    static constexpr float kSpeedPerUnit = 5.0f;
    // Below this the released button stops and leaves the Animator.
    static constexpr float kStopSpeed = 5.0f;

    ScrollButton(ScrollArea* area, int32_t direction, Style* style = nullptr);
    ~ScrollButton() override;

    // Target speed in units per second, signed (positive scrolls right).
    void setSpeed(float speed);
    float targetSpeed() const { return target; }
    float smoothedSpeed() const { return smoothed; }
    bool isAnimating() const { return animating; }
    int32_t direction() const { return dir; }
    Bitmap* gradientCache() const { return cache; }

    void tick() override;
    void performAction(int32_t kind) override;
    int32_t alphaAt(Point p) override;
    void mouseDown(int32_t button, Point p, int32_t flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void mouseMoved(Point p, int32_t flags) override;
    void mouseUp(int32_t button, Point p, int32_t flags) override;
    void backingScaleChanged() override;
    void paint(Canvas* canvas) override;
    void propertyChanged(AbstractProperty* property) override;
    void resized() override;
    void componentUnlinked(Component* other) override;

    Property<Gradient> gradient;
    Property<float> hoverSpeed;

private:
    float base() const { return dir == TowardsEnd ? kBaseOffset : -kBaseOffset; }
    float idleSpeed() { return hovered() ? hoverSpeed.value : 0.0f; }
    void rebuildCache();

    ScrollArea* area;
    int32_t dir;
    float target = 0;
    float smoothed = 0;
    float carry = 0;
    bool pressed = false;
    Point pressPoint;
    bool animating = false;
    IntervalTimer* interval;
    Bitmap* cache = nullptr;
    Gradient edgeFade;
};

class ScrollStrip : public AnimatedControl {
public:
    ScrollStrip(UserInterface* ui, Animator* animator, Button::Style* leftStyle = nullptr,
                Button::Style* rightStyle = nullptr);
    ~ScrollStrip() override;

    ScrollArea* scrollArea() const { return area; }
    ScrollButton* leftButton() const { return left; }
    ScrollButton* rightButton() const { return right; }

    void propertyChanged(AbstractProperty* property) override;
    void componentUnlinked(Component* other) override;
    void resized() override;

    Property<bool> autoHideButtons;

private:
    void refresh(void*);
    void updateButtonVisibility();

    ScrollArea* area;
    ScrollButton* left;
    ScrollButton* right;
};

} // namespace gui
