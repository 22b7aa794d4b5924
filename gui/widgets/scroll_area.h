// The scrolling container: its ordinary children are the content, moved by
// whole device pixels as the offsets change. It scrolls by trackpad and wheel
// deltas, touch drags with a fling, dragging a thumb, paging on a track, and
// on request so that a child becomes visible.
#pragma once

#include <cstdint>

#include "base/notify_event.h"
#include "base/property.h"
#include "gui/animation.h"
#include "gui/widgets/button.h"

namespace gui {

class Timer;

class ScrollArea : public AnimatedControl {
public:
    enum DragMode : int32_t { DragIdle = 0, DragThumb = 1, DragWheel = 2, DragTouch = 3 };
    enum FlingState : int32_t { FlingNone = 0, Flinging = 1, FlingInterrupted = 2 };
    enum Axis : int32_t { Horizontal = 0, Vertical = 1 };

    static constexpr float kUnboundedLimit = 2147483648.0f;
    static constexpr float kFitTolerance = 0.001f;
    static constexpr int32_t kFlingMs = 1000;
    static constexpr float kFlingReach = 0.25f;

    // A thumb: a button whose press becomes a drag of its area.
    class ScrollBar : public Button {
    public:
        ScrollBar(UserInterface* ui, Animator* animator, Style* style = nullptr) : Button(ui, animator, style) {}
        void mouseDown(int32_t button, Point p, int32_t flags) override;
    };

    // The track behind a thumb: a press pages towards the pointer, a held
    // press makes the thumb follow it. Draws nothing.
    class ScrollBarGutter : public AnimatedControl {
    public:
        static constexpr int32_t kRepeatMs = 500;
        static constexpr float kEndZone = 20.0f;

        explicit ScrollBarGutter(ScrollArea* area);
        ~ScrollBarGutter() override;

        void mouseDown(int32_t button, Point p, int32_t flags) override;
        void mouseMoved(Point p, int32_t flags) override;
        void mouseUp(int32_t button, Point p, int32_t flags) override;
        void componentUnlinked(Component* other) override;
        void paint(Canvas*) override {}

        bool isHorizontal() const { return local().width() > local().height(); }
        Timer* repeatTimer() const { return timer; }

    private:
        void repeatTick(void*);
        void jumpToPoint();
        // The thumb's start and end along the track, in the track's coordinates.
        bool thumbSpan(float& start, float& end) const;
        void moveOffsetTo(float target);
        LimitedProperty<float>* offset() const;
        float along(Point p) const { return isHorizontal() ? p.x : p.y; }

        ScrollArea* area;
        Timer* timer;
        Point lastPoint;
        bool pressed = false;
        bool repeating = false;
    };

    ScrollArea(UserInterface* ui, Animator* animator);
    ~ScrollArea() override;

    // Deletes the bar in the slot and installs `bar` (null leaves it empty).
    void setScrollBar(int32_t index, ScrollBar* bar);
    ScrollBar* scrollBar(int32_t index) const { return bars[index & 1]; }
    ScrollBarGutter* gutter(int32_t index) const { return gutters[index & 1]; }

    void scrollToControl(Control* control, bool animated);
    // `r` in the area's coordinates.
    void scrollToRect(Control* control, const Rect& r, bool animated);
    // Kept out of `extraWidth` while the content size follows the children.
    void setHorizontalOffset(float x);

    DragMode dragMode() const { return drag; }
    FlingState flingState() const { return fling; }
    bool isContentChild(const Control* c) const;

    void propertyChanged(AbstractProperty* property) override;
    void deferredCall(int32_t a, int32_t b) override;
    void componentUnlinked(Component* other) override;
    void mouseDown(int32_t button, Point p, int32_t flags) override;
    void mouseMoved(Point p, int32_t flags) override;
    void mouseUp(int32_t button, Point p, int32_t flags) override;
    bool scroll(int32_t phase, Point p, int32_t flags, Point wheelDelta, Point scrollDelta) override;
    void childChanged(Control* child, int32_t kind) override;
    void resized() override;
    void touchEvent(TouchEvent& touch, Point p) override;
    void longPress(Point) override {}

    Property<bool> unboundedOffsets;
    Property<bool> insetsWhenOverflowing;
    Property<bool> autoContentSize;
    Property<bool> showGutters;
    Property<float> horizontalInset;
    Property<float> horizontalPadding;
    Property<float> extraWidth;
    LimitedProperty<float> horizontalOffset;
    Property<float> contentWidth;
    Property<Rect> scrollMargins;
    Property<float> verticalInset;
    Property<float> verticalPadding;
    LimitedProperty<float> verticalOffset;
    Property<float> contentHeight;

    NotifyEvent contentSizeChanged;
    NotifyEvent scrolled;

    // Also receives every wheel event of this area; not owned.
    Control* outerScrollArea = nullptr;

private:
    enum DeferredKind : int32_t { TakeCapture = 0, ReleaseCapture = 1 };

    void updateLimits();
    void updateContentSize();
    void moveChildren();
    void layoutBars();
    void updateGutters();
    void bringBarsToFront();
    void stopOffsetAnimations();
    void interruptFling();
    void startFling();
    void flingFinished(void*);
    // Offset needed on one axis; see scrollToRect.
    float offsetToShow(float offset, float position, float size, float start, float end, float insetStart,
                       float insetEnd, float contentSize, float viewSize) const;
    bool holdsCapture();

    ScrollBar* bars[2] = {nullptr, nullptr};
    ScrollBarGutter* gutters[2] = {nullptr, nullptr};
    DragMode drag = DragIdle;
    ScrollBar* draggedThumb = nullptr;
    Point pressPoint;
    Point pressOffsets;
    Point lastPoint;
    double lastTime = 0;
    Point velocity;
    FlingState fling = FlingNone;
    Point appliedOrigin;
    bool movingChildren = false;
};

} // namespace gui
