// The control tree: components that belong to a user interface, and the
// controls laid out in it. A control does not own its children; whoever
// builds a tree tears it down with deleteChildren or deletes the children.
// Everything here runs on the interface's thread (or the render thread under
// the root lock) and locks nothing by itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/notify_event.h"
#include "base/property.h"
#include "base/updated_object.h"
#include "gui/color.h"
#include "gui/geometry.h"

namespace gui {

class Canvas;
class PopupMenu;
class UserInterface;
class RootControl;

// Modifier and state bits of input operations.
enum ModifierFlags : int32_t {
    ModShift = 0x1,
    ModAlt = 0x2,
    ModCtrl = 0x4,
    ModLeftButton = 0x8,
    ModRightButton = 0x10,
    ModMiddleButton = 0x20,
    ModDoubleClick = 0x40,
    ModSecondaryClick = 0x80,
    ModWindows = 0x100,
    ModHoverUpdate = 0x200,
};

// The bits compared when a test asks for "Ctrl only" or "secondary click only".
inline constexpr int32_t kModifierKeyMask = 0x187;
inline constexpr bool isCtrlOnly(int32_t flags) { return (flags & kModifierKeyMask) == ModCtrl; }

enum KeyCode : int32_t {
    KeyCharacter = 1,
    KeyUp = 2,
    KeyDown = 3,
    KeyLeft = 4,
    KeyRight = 5,
    KeyDelete = 6,
    KeyHome = 7,
    KeyEnd = 8,
    KeyEscape = 9,
};

enum class Orientation : int32_t { Horizontal = 0, Vertical = 1 };
enum class Layout : int32_t { Top = 0, Centre = 1, Bottom = 2 };
enum class PaintState : int32_t { Automatic = 0, Normal = 1, Highlighted = 2 };

// Crosses module boundaries between hosted interfaces: the layout is fixed.
struct TouchEvent {
    int32_t phase;      // 0 begin, 1 move, 2 end, 3 cancel
    int32_t consumed;   // non-zero: ignored
    int32_t touchCount; // more than 1 adds Ctrl
    int32_t kind;       // 1 primary touch; 2 adds Shift, 3 adds Ctrl
    double value;       // carried unchanged
};
static_assert(sizeof(TouchEvent) == 24, "touch record crosses modules");

class Component : public PropertyOwner {
public:
    explicit Component(UserInterface* ui);
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    void propertyChanged(AbstractProperty* property) override;
    virtual ~Component();
    virtual void deferredCall(int32_t a, int32_t b);
    virtual void componentUnlinked(Component* other);

    // Links both ways; destroying either side tells the other.
    void link(Component* other);

    std::vector<Component*> links;
    UserInterface* userInterface;
};

class Control;

// The parent of a control: assigning it re-parents the control.
class ParentProperty : public AbstractProperty {
public:
    explicit ParentProperty(PropertyOwner* o) : AbstractProperty(o) {}
    void set(Control* newParent) {
        if (newParent == value) return;
        value = newParent;
        notifyOwner();
    }
    Control* get() const { return value; }
    Control* value = nullptr;
};

class Control : public Component, public UpdatedObject {
public:
    enum ChangeKind : int32_t {
        ChildAdded = 0,
        ChildRemoved = 1,
        ParentChanged = 2,
        VisibilityChanged = 3,
        BoundsChanged = 4,
        OpacityChanged = 5,
        OpaqueAreaChanged = 6,
    };
    enum Anchor : int32_t { AnchorLeft = 1, AnchorTop = 2, AnchorRight = 4, AnchorBottom = 8 };

    static constexpr float kDragThreshold = 4.0f;
    static constexpr float kDeltaThreshold = 1.1920929e-7f;

    explicit Control(UserInterface* ui);
    ~Control() override;

    // Virtual operations, in slot order after those of Component.
    void propertyChanged(AbstractProperty* property) override;
    void deferredCall(int32_t a, int32_t b) override;
    void componentUnlinked(Component* other) override;
    virtual void cancelMouse();
    virtual void clicked();
    virtual void performAction(int32_t kind);
    virtual Rect contentRect();
    virtual void singleClicked();
    virtual void captureReleased();
    virtual void paintInState(Canvas* canvas, int32_t state);
    virtual void contextClicked();
    virtual void doubleClicked();
    virtual int32_t alphaAt(Point p);
    virtual bool keyPressed(int32_t key, int32_t character, int32_t flags);
    virtual void mouseDown(int32_t button, Point p, int32_t flags);
    virtual void mouseEntered();
    virtual bool scrollGesture(int32_t device, int32_t phase, Point p, int32_t flags, Point wheelDelta,
                               Point scrollDelta, float zoom);
    virtual void mouseExited();
    virtual bool zoomGesture(int32_t phase, Point p, int32_t flags, float zoom);
    virtual void mouseMoved(Point p, int32_t flags);
    virtual void mouseUp(int32_t button, Point p, int32_t flags);
    virtual bool scroll(int32_t phase, Point p, int32_t flags, Point wheelDelta, Point scrollDelta);
    virtual bool wheelStep(Point p, int32_t flags, float value, int32_t axis);
    virtual bool scrollBy(Point p, int32_t flags, float value, int32_t axis);
    virtual void backingScaleChanged();
    virtual void childChanged(Control* child, int32_t kind);
    virtual void paint(Canvas* canvas);
    virtual void resized();
    virtual void setFocusChild(Control* child);
    virtual void touchEvent(TouchEvent& touch, Point p);
    virtual void longPress(Point p);
    virtual void invalidateFromChild(const Rect& r);

    // UpdatedObject: the control's update is flushUpdate.
    void update() override { flushUpdate(); }

    // Geometry; each assigns only when an edge moves by more than 0.001.
    void setBounds(float x, float y, float w, float h);
    void setLeft(float x);
    void setTop(float y);
    void setPosition(Point p);
    void setSize(float w, float h);

    // Tree.
    void setChildIndex(Control* child, int32_t index);
    void placeAbove(Control* sibling);
    void deleteChildren();
    void addObserver(Control* observer);
    int32_t indexOfChild(const Control* child) const;

    // Hit test and dispatch.
    bool hitsAt(Point local);
    Control* childAt(Point p, Control* excluded = nullptr);
    void dispatchMouseDown(int32_t button, Point p, int32_t flags);
    void dispatchMouseMove(Point p, int32_t flags);
    void dispatchMouseUp(int32_t button, Point p, int32_t flags);
    bool dispatchScroll(int32_t device, int32_t phase, Point p, int32_t flags, Point wheelDelta, Point scrollDelta,
                        float zoom);
    void dispatchTouch(TouchEvent& touch, Point p);
    bool dispatchKey(int32_t key, int32_t character, int32_t flags);
    void setHoveredChild(Control* child);
    static void handOverMouse(Control* from, Control* to, Point p, Point movePoint, int32_t flags);
    void handOverGesture(TouchEvent& touch, Point p);

    // Shows the menu at the content rectangle in root coordinates; returns
    // after the menu closed and the chosen item ran (which may delete this).
    void showPopupMenu(PopupMenu* menu);

    // Layout, invalidation and drawing.
    void invalidate(const Rect& r);
    void invalidate() { invalidate(localRect); }
    void flushUpdate();
    bool isShowing();
    void drawTree(Canvas* canvas);
    void updateOpaqueArea();
    void relayoutChildren(float oldWidth, float oldHeight);

    // Offset of this control's origin in root coordinates (the root's own
    // bounds origin is not counted).
    Point rootOffset();
    RootControl* root();

    // Read access to the private state.
    const std::vector<Control*>& childList() const { return children; }
    Control* currentParentControl() const { return currentParent; }
    Control* hovered() const { return hoveredChild; }
    Control* focused() const { return focusChild; }
    int32_t capture() const { return captureState; }
    const Rect& frameRect() const { return frame; }
    const Rect& local() const { return localRect; }
    const Rect& dirty() const { return dirtyRect; }
    const Rect& opaqueCover() const { return childOpaqueCover; }
    const Rect& opaqueRect() const { return opaqueArea; }
    Point pressOrigin() const { return pressPoint; }
    // The button and point (control coordinates) of the last mouse press.
    int32_t lastPressButton() const { return pressButton; }
    Point lastPressPoint() const { return pressAt; }
    int32_t clickStateValue() const { return clickState; }
    int32_t dragStateValue() const { return dragState; }
    bool isDeleting() const { return deleting; }
    void setInsertIndex(int32_t index) { insertIndex = index; }
    void setCaptureState(int32_t state) { captureState = state; }

    Property<int32_t> anchors;
    Property<bool> draggable;
    Property<Color> backgroundColor;
    Property<Rect> bounds;
    DelegatingProperty<Point> center;
    Property<bool> enabled;
    Property<bool> doubleClicksEnabled;
    Property<bool> singleClickDelay;
    DelegatingProperty<float> height;
    Property<std::string> hintText;
    Property<bool> opaque;
    DelegatingProperty<float> left;
    DelegatingProperty<Point> position;
    Property<int32_t> opacity;
    Property<int32_t> hitThreshold;
    ParentProperty parent;
    DelegatingProperty<Point> size;
    DelegatingProperty<float> top;
    Property<int32_t> gestureFlags;
    Property<bool> visible;
    DelegatingProperty<float> width;

    NotifyEvent clickedEvent;
    NotifyEvent doubleClickedEvent;
    NotifyEvent actionEvent;
    NotifyEvent mouseDownEvent;
    NotifyEvent mouseEnteredEvent;
    NotifyEvent mouseExitedEvent;
    NotifyEvent mouseMovedEvent;
    NotifyEvent mouseUpEvent;
    NotifyEvent singleClickedEvent;
    NotifyEvent resizedEvent;
    NotifyEvent contextClickedEvent;

protected:
    // Widgets that consume a press themselves drop the pending click.
    void disarmClick() { clickState = 0; }
    void releaseRootCapture();
    void takeRootCapture(int32_t state);
    void assignBounds(const Rect& r);
    Point toRoot(Point local);

private:
    friend class RootControl;
    void reparent();
    void boundsChanged();
    void forceRepaint();
    void notifyChange(int32_t kind);

    int32_t dragState = 0;
    Rect frame;
    Rect localRect;
    std::vector<Control*> children;
    Control* focusChild = nullptr;
    int32_t insertIndex = -1;
    bool inRelayout = false;
    bool deleting = false;
    int32_t captureState = 0;
    Control* hoveredChild = nullptr;
    int32_t lastButton = 0;
    Point lastPoint;
    int32_t lastFlags = 0;
    Point pressPoint;
    int32_t pressButton = -1;
    Point pressAt;
    std::vector<Control*> observers;
    Rect childOpaqueCover;
    Rect opaqueArea;
    Control* currentParent = nullptr;
    int32_t clickState = 0;
    Rect dirtyRect;

public:
    // Where the last press, move or release reached this control.
    Point lastPointerPoint() const { return lastPoint; }
};

// A control that owns its children.
class Dialog : public Control {
public:
    explicit Dialog(UserInterface* ui) : Control(ui) {}
    ~Dialog() override;
};

} // namespace gui
