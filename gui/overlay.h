// A layer over the whole interface: shades what lies below, draws a chosen
// set of the tree's controls again on top at their places, plus items of its
// own, and answers which of them lies under a point. Fades in when shown and
// deletes itself on the interface thread when closed.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/animation.h"

namespace gui {

class Overlay : public AnimatedControl {
public:
    static constexpr int32_t kFadeInTime = 150;

    enum ControlFlag : int32_t { FlagNormal = 0, FlagRectangleHit = 1, FlagBlocks = 2 };

    // An extra item drawn and hit-tested by the overlay, in overlay coordinates.
    class Item {
    public:
        virtual ~Item() = default;
        virtual void paint(Canvas* canvas) = 0;
        virtual Rect itemRect(int32_t index) = 0;
        virtual bool hitTest(Point p) = 0;
        virtual bool isItemVisible(int32_t index) = 0;
        virtual int32_t midiId() { return -1; }
        virtual void activate() {}
    };

    struct OrderEntry {
        int32_t index;
        int32_t kind; // 0 a registered control, 1 an item
    };

    Overlay(UserInterface* ui, Animator* animator);
    ~Overlay() override;

    void propertyChanged(AbstractProperty* property) override;
    void deferredCall(int32_t a, int32_t b) override;
    void componentUnlinked(Component* other) override;
    void paint(Canvas* canvas) override;
    // The state a registered control is painted in.
    virtual int32_t itemPaintState(int32_t index);

    void addControl(Control* control, int32_t flag);
    void show();
    void close();
    // Registered controls first, then the items; -1 for none.
    int32_t hitTest(Point p);
    Point itemCenter(int32_t index);

    Property<Color> shadeColor;
    NotifyEvent closedEvent;
    std::vector<Control*> controls;
    std::vector<int32_t> controlFlags;
    std::vector<Item*> items;
    std::vector<OrderEntry> order;
    int32_t controlInsertPos = 0;

protected:
    // Takes ownership; drawn after everything registered so far.
    void addItem(Item* item);
};

} // namespace gui
