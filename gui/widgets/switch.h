// The linear control: a handle that moves along a track. Below 100 steps it
// is a multi-position switch (a click on the track jumps to the nearest
// position); from 100 steps on it is a continuous slider. The long side of
// the control is the track's axis.
#pragma once

#include <cstdint>
#include <string>

#include "base/notify_event.h"
#include "gui/canvas.h"
#include "gui/widgets/rollover_value_control.h"
#include "gui/widgets/value_drag_helper.h"

namespace gui {

class Switch : public RolloverValueControl {
public:
    // The shared look of a family of switches; owns its bitmaps.
    // Registered with the interface, which deletes it.
    class Style : public Component {
    public:
        explicit Style(UserInterface* ui);
        ~Style() override;

        // An empty track name leaves the track empty; the track hover is
        // made only for a name. The fills are left alone.
        void loadBitmaps(const std::string& track, const std::string& trackHover, const std::string& handle,
                         const std::string& handleHover);
        // Copies of the source's bitmaps, its fills recoloured from `a` relative to `b`.
        void copyTinted(const Style& source, Color a, Color b);

        // Only the handle takes the pointer.
        Property<bool> handleOnly;
        Bitmap* track;
        Bitmap* trackHover = nullptr;
        Bitmap* handle;
        Bitmap* handleHover;
        Bitmap* fill = nullptr;
        Bitmap* fillHover = nullptr;
    };

    Switch(UserInterface* ui, Animator* animator, Style* style);
    ~Switch() override;

    void valuePropertyChanged(AbstractProperty* property) override;
    int32_t alphaAt(Point p) override;
    Rect contentRect() override;
    void mouseDown(int32_t button, Point p, int32_t flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void mouseMoved(Point p, int32_t flags) override;
    void mouseUp(int32_t button, Point p, int32_t flags) override;
    bool scroll(int32_t phase, Point p, int32_t flags, Point wheelDelta, Point scrollDelta) override;
    void paint(Canvas* canvas) override;
    void resized() override;

    // Virtual operations added by the switch.
    virtual bool handleHit(Point p);
    // Fewer than 100 steps.
    virtual bool isStepped();
    virtual void updateHover(Point p);

    // Position along the track of a press at `p`, -1 outside the control.
    float trackPositionAt(Point p);
    void updateHoverValue(Point p);
    void updateTrackLength();
    void updateHandlePosition();
    // With autoSize: the length that fits the track bitmap and the range.
    void fitLength();
    Rect handleRect() const;

    bool isVertical() const { return vertical; }
    bool isDragging() const { return dragging; }
    float trackLength() const { return length; }
    Point handlePosition() const { return handleAt; }
    int32_t hoverValue() const { return hovered; }
    ValueDragHelper& dragHelper() { return helper; }
    RolloverManager& trackRollover() { return trackFade; }

    // The length follows the track bitmap and the range.
    Property<bool> autoSize;
    Property<float> startMargin;
    Property<float> endMargin;
    // Which side of the handle the fill covers.
    Property<Direction> direction;
    // The track stretches as two halves instead of by slices.
    Property<bool> twoHalves;

    NotifyEvent hoverValueChanged;

private:
    float handleLength() const;
    // The nearest step to a track position; minimum - 1 without a track.
    int32_t stepAt(float position) const;
    void drawFill(Canvas* canvas);

    RolloverManager trackFade;
    ValueDragHelper helper;
    Style* style;
    bool vertical = true;
    float length = 0.0f;
    Point handleAt;
    int32_t hovered = -1;
    bool dragging = false;
    int32_t accumulated = 0;
    bool savedAcceleration = false;
    bool gliding = false;
    Point lastPoint;

public:
    // Another look (not owned); the track and handle follow its bitmaps.
    void setStyle(Style* style);
    Style* switchStyle() const { return style; }
};

} // namespace gui
