// A button that shows and hides a panel built by its owner: by toggling, by
// hovering (a click pins it), or modally over a window-wide background that
// closes it on a press anywhere else. Parts of its face may stand for
// controls of the panel: a press there opens the panel and a drag works that
// control, the wheel works it without opening anything. Interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/widgets/button.h"

namespace gui {

class Overlay;
class Timer;

class PopupButton : public Button {
public:
    enum PopupBehavior : int32_t {
        Toggle = 0, // each click toggles `on`, and `on` opens and closes the panel
        Hover = 1,  // rests open after a hover delay; a click pins it
        Modal = 2,  // a press opens it over a background that a press anywhere else closes
    };
    enum HoverAction : int32_t { HoverOpen = 0, HoverClose = 1, HoverWait = 2 };
    enum PressState : int32_t { PressNone = 0, PressArmed = 1, PressHandedOver = 2 };

    static constexpr int32_t kHoverDelayMs = 150;
    // A menu that closed this long ago or less still keeps hover panels shut.
    static constexpr int32_t kMenuClosedQuietMs = 199;
    // A press on a zone becomes a drag of its control beyond this travel.
    static constexpr float kHandOverDistance = 4.0f;

    // A part of the face that stands for a control of the panel. An empty
    // rectangle covers the whole button; a zone without a control is skipped.
    struct Zone {
        Control* control = nullptr;
        Rect rect; // button coordinates
    };

    // Covers the window while a modal panel is open; never hits over its
    // button, so that a press there reaches the button itself.
    class ModalBackground : public Control {
    public:
        explicit ModalBackground(PopupButton* owner);

        int32_t alphaAt(Point p) override;
        void mouseDown(int32_t button, Point p, int32_t flags) override;
        void deferredCall(int32_t a, int32_t b) override;
        void componentUnlinked(Component* other) override;

        // Null once the button went away.
        PopupButton* button;
    };

    PopupButton(UserInterface* ui, Animator* animator, Style* style = nullptr, int32_t zoneCount = 0);
    ~PopupButton() override;

    // The panel is not owned; it is hidden (opacity 0) until opened.
    void setPopup(Control* control);
    // Centres the panel horizontally on the button; the vertical place is the owner's.
    void positionPopup();
    // The button (normal), the panel and its multi-part labels (blocking);
    // the panel's registered children are drawn right after the panel.
    void addToOverlay(Overlay* overlay);
    void openPopup();
    void closePopup();

    // What hovering the button or the panel does; both do nothing while
    // `holdCount` is above 0.
    void pointerEntered(void* sender);
    void pointerLeft(void* sender);

    void valuePropertyChanged(AbstractProperty* property) override;
    void performAction(int32_t kind) override;
    int32_t alphaAt(Point p) override;
    void mouseDown(int32_t button, Point p, int32_t flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void mouseMoved(Point p, int32_t flags) override;
    void mouseUp(int32_t button, Point p, int32_t flags) override;
    bool scroll(int32_t phase, Point p, int32_t flags, Point wheelDelta, Point scrollDelta) override;
    void componentUnlinked(Component* other) override;

    // The first zone with a control that contains `p`; -1 when none.
    int32_t zoneAt(Point p) const;

    Control* popup() const { return popupControl; }
    bool isOpen() const { return open; }
    int32_t pressState() const { return press; }
    // The zone of the current press or wheel gesture; -1 none.
    int32_t zoneIndex() const { return zone; }
    bool openedByDoubleClick() const { return doubleClickOpened; }
    // The pointer is over the button or the panel.
    bool hovering() const { return pointerOver; }
    int32_t hoverAction() const { return action; }
    Timer* hoverTimer() const { return timer; }
    ModalBackground* modalBackground() const { return background; }

    // Points less than this far below the top edge miss the button.
    Property<int32_t> hitInsetTop;
    Property<PopupBehavior> popupBehavior;
    NotifyEvent opened;
    NotifyEvent closed;

    // Filled in by the owner; the count is fixed when the button is built.
    std::vector<Zone> zones;
    // Hover behaviour: pinned open by a click.
    bool pinned = false;
    // Raised by whoever needs the hover handling to pause (a typed entry).
    int32_t holdCount = 0;

private:
    void startHoverTimer(int32_t hoverAction);
    void hoverTick(void* sender);
    // Forgets a closed menu once it is old enough not to matter.
    void expireMenuClosed();
    Control* zoneControl() const;
    void handOver(int32_t flags);
    Point forwardedPoint(Point p) const;
    bool popupHitAt(Point p);
    void dropBackground();

    Control* popupControl = nullptr;
    bool open = false;
    int32_t press = PressNone;
    int32_t zone = -1;
    Point pressPoint;
    bool doubleClickOpened = false;
    bool pointerOver = false;
    bool onAtAction = false;
    int32_t action = HoverOpen;
    Timer* timer;
    ModalBackground* background = nullptr;
};

} // namespace gui
