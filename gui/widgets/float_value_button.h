// A button whose value follows drags along one axis and the mouse wheel, like
// a slider without a track, optionally moving between a fixed number of
// steps; and the level button, which draws the value as a bar over its looks.
#pragma once

#include <cstdint>

#include "gui/widgets/button.h"
#include "gui/widgets/value_drag_helper.h"

namespace gui {

class FloatValueButton : public Button {
public:
    FloatValueButton(UserInterface* ui, Animator* animator, Style* style = nullptr);
    ~FloatValueButton() override;

    void valuePropertyChanged(AbstractProperty* property) override;
    void mouseDown(int32_t button, Point p, int32_t flags) override;
    void mouseMoved(Point p, int32_t flags) override;
    void mouseUp(int32_t button, Point p, int32_t flags) override;
    bool scroll(int32_t phase, Point p, int32_t flags, Point wheelDelta, Point scrollDelta) override;

    // The change that moves `steps` step boundaries from the value, counted
    // from 0 in `stepCount` parts of 0..maximum; `steps` itself without steps.
    int32_t snapToSteps(int32_t steps);

    bool isDragging() const { return dragging; }
    const ValueDragHelper& dragHelper() const { return helper; }
    // Owners match the drag and wheel scale to what the button edits.
    ValueDragHelper& dragHelper() { return helper; }

    // A drag across the orientation is passed to the parent.
    Property<bool> handOverAcross;
    // Horizontal: right increases; vertical: up increases.
    Property<Orientation> orientation;
    Property<int32_t> stepCount;

private:
    void updateSteps();
    float along(Point rootPoint) const;

    bool dragging = false;
    ValueDragHelper helper;
    float last = 0.0f;
};

class LevelButton : public FloatValueButton {
public:
    LevelButton(UserInterface* ui, Animator* animator, Style* style = nullptr);
    ~LevelButton() override;

    void valuePropertyChanged(AbstractProperty* property) override;
    void paintInState(Canvas* canvas, int32_t state) override;
    void backingScaleChanged() override;
    void resized() override;
    void setStyle(Style* style) override;

    // Redraws both looks with the bar.
    void renderCache();
    void drawLevelBar(Canvas* canvas, Bitmap* bitmap, int32_t alpha);
    // The bar's rectangle for a level image `imageHeight` tall.
    Rect levelRect(float imageHeight) const;

    Bitmap* normalCache() const { return normalLook; }
    Bitmap* hoverCache() const { return hoverLook; }

    // Draw the level image unstretched, cut at the bar's end.
    Property<bool> plainLevelImage;
    // End-piece size and margin at both ends of the bar.
    Property<float> levelMargin;
    // Units before the bar's zero position.
    Property<int32_t> levelOffset;
    Property<bool> showLevel;

private:
    void renderInto(Bitmap* cache, Bitmap* look, Bitmap* level, int32_t alpha);
    Bitmap* overlayOnOrOff() const;

    Bitmap* normalLook;
    Bitmap* hoverLook;
};

} // namespace gui
