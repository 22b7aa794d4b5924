// The rotary control: a background bitmap with a pointer bitmap drawn turned
// to the value's angle. It changes by a linear drag, by grabbing the pointer
// on its ring and turning it, by the wheel, by a click on the ring of a knob
// without background, and by the reset modifier. Angles are fractions of a
// turn in [0, 1): 0 points up and values grow clockwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/bitmap_resources.h"
#include "gui/control.h"
#include "gui/widgets/rollover_value_control.h"
#include "gui/widgets/value_drag_helper.h"

namespace gui {

class Canvas;

// Draws the whole bitmap with its top left at the origin; nothing for one without pixels.
void drawAtOrigin(Canvas* canvas, Bitmap* bitmap, int32_t alpha);

class Knob : public RolloverValueControl {
public:
    enum DragMode : int32_t { DragNone = 0, DragLinear = 1, DragRotary = 2 };
    enum HoverState : int32_t { HoverOutside = 0, HoverInside = 1, HoverRing = 2 };

    // The shared look of a family of knobs. Registered with the interface,
    // which deletes it.
    class Style : public Component {
    public:
        enum Slot : int32_t {
            SlotBackground = 0,
            SlotBackgroundHover = 1,
            SlotPointer = 2,
            SlotPointerHover = 3,
            SlotPointerRing = 4,
            SlotPointerDragging = 5,
        };
        static constexpr int32_t kSlotCount = 6;

        explicit Style(UserInterface* ui);
        ~Style() override;

        // Indices into the interface's bitmap list; -1, an empty entry or an
        // index outside the list give the empty bitmap.
        void setBitmaps(int32_t background, int32_t backgroundHover, int32_t pointer, int32_t pointerHover);
        // The source's backgrounds; its pointer recoloured from the first
        // pair, its three other pointer looks from the second pair (again
        // after a change of the backing scale); then its geometry.
        void copyTintedWith(const Style& source, Color pointerA, Color otherA, Color pointerB, Color otherB);
        void copyTinted(const Style& source, Color a, Color b);
        Bitmap* bitmap(int32_t slot) const;

        // Degrees either side of the pointer in which the ring can be grabbed.
        Property<float> grabTolerance;
        Property<float> outerRadius;
        Property<float> innerRadius;
        Property<float> inset;
        // Further insets left, top, right, bottom.
        Property<Rect> margins;

    private:
        void setSlot(int32_t slot, Bitmap* shared);
        void retint() const;
        std::vector<BitmapHolder> slots;
        const Style* tintSource = nullptr;
        Color tintPointer[2];
        Color tintOther[2];
        mutable float tintScale = 0;

    public:
        // Loads the four looks by resource name, each owned by the style; an
        // empty or missing name leaves its look empty. Then the geometry.
        void loadBitmaps(const std::string& background, const std::string& backgroundHover, const std::string& pointer,
                         const std::string& pointerHover);
        // The slot's own bitmap, an empty one made first when the slot holds
        // a shared one or none; for owners that draw a look themselves.
        // Null outside the slots.
        Bitmap* ownedSlotBitmap(int32_t slot);
    };

    Knob(UserInterface* ui, Animator* animator, Style* style);
    ~Knob() override;

    // Virtual operations, in slot order after those of ValueControl.
    virtual void setStyle(Style* style);
    virtual bool rotaryGrabAllowed(int32_t flags);

    double valueToAngle(int32_t v) const;
    int32_t angleToValue(double angle) const;
    double pointToAngle(Point p) const;
    // A point far outside the knob on the ray of `v`'s angle.
    Point rayEndPoint(int32_t v) const;
    bool onRing(Point p, double angle, float toleranceDegrees) const;
    // The rollover blend of the background looks at the origin.
    void drawBackground(Canvas* canvas);
    void updateBoundsFromStyle();
    void clampAnglesAndUpdate();

    void valuePropertyChanged(AbstractProperty* property) override;
    Rect contentRect() override;
    int32_t alphaAt(Point p) override;
    void mouseDown(int32_t button, Point p, int32_t flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void mouseMoved(Point p, int32_t flags) override;
    void mouseUp(int32_t button, Point p, int32_t flags) override;
    bool scroll(int32_t phase, Point p, int32_t flags, Point wheelDelta, Point scrollDelta) override;
    void backingScaleChanged() override;
    void paint(Canvas* canvas) override;
    void paintInState(Canvas* canvas, int32_t state) override;

    Style* knobStyle() const { return style; }
    int32_t dragState() const { return dragMode; }
    int32_t hoverStateValue() const { return hoverState; }
    double currentAngle() const { return angle; }
    Bitmap* rotationCache() const { return cache; }

    Property<bool> acceleration;
    Property<Orientation> orientation;
    Property<bool> circularHit;
    Property<bool> jumpLimit;
    // Degrees between the minimum and maximum angles, 1 to 360.
    Property<float> sweep;
    // Degrees the sweep's middle is turned clockwise from 12 o'clock.
    Property<float> offset;
    // A disabled knob shows its default value.
    Property<bool> showDefault;
    Property<float> fineFactor;
    // Added to the edges of the content rectangle.
    Property<Rect> contentAdjust;

    ValueDragHelper dragHelper;

protected:
    bool hasBackground() const;
    // Brings the rotation cache up to date for the current state.
    void updateCache();

    Style* style;

private:
    int32_t dragMode = DragNone;
    int32_t hoverState = HoverOutside;
    double angle = 0;
    double pressPointerAngle = 0;
    double pressValueAngle = 0;
    float lastCoordinate = 0;
    // 1 inside the inner radius during a rotary drag, 2 just left it.
    int32_t centrePass = 0;
    Bitmap* cache;
    double cacheAngle = -10;
    bool cacheDragging = false;
    int32_t cacheHover = 0;
};

} // namespace gui
