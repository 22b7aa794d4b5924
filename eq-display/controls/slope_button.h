// The value button of a band's slope. Dragging or wheeling steps the slope in
// tenths of its range (freely with the fine modifier, which also opens the
// lowest steps below 6 dB/oct); a press opens the selector, a popup list of
// the slope steps above the band panel's button (kind 0) or beside the value
// read-out's (kind 2, with a slider handle), where a click on a row picks
// that step. Other kinds have no popup. The button shows "(multiple)" while
// the selected bands differ.
//
// One press with the popup is one edit: the button's press begins it, a
// pick sets the value, closing the popup releases the button and ends it.
// Interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/property.h"
#include "gui/animation.h"
#include "gui/control.h"
#include "gui/widgets/float_value_button.h"

class AbstractPluginParameter;
class GenericPluginInterfaceBase;

namespace gui {
class Bitmap;
class Text;
} // namespace gui

class SlopeButton : public gui::FloatValueButton {
public:
    class Selector;
    enum Kind : int32_t { BandPanelKind = 0, ValueReadoutKind = 2 };
    // Steps over the whole range; the popup has one row per step and one more.
    static constexpr int32_t kSteps = 10;

    // `firstImage` indexes the interface's shared bitmap list.
    SlopeButton(GenericPluginInterfaceBase* interface, int32_t kind, int32_t firstImage, gui::Button::Style* style);
    ~SlopeButton() override;

    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
    void mouseMoved(gui::Point p, int32_t flags) override;
    bool scroll(int32_t phase, gui::Point p, int32_t flags, gui::Point wheelDelta, gui::Point scrollDelta) override;
    void valuePropertyChanged(AbstractProperty* property) override;
    void change(int32_t phase, int32_t delta) override;

    // The slope in order units (-1..9) at a position of the range, through
    // the bound parameter's mapping.
    float orderAt(float position) const;
    // The position of 6 dB/oct, the lowest slope without the fine modifier.
    float slopeZeroPosition() const;
    // The keys of the fine modifier (0 when the table has none).
    static int32_t fineKeys();

    Selector* selector() const { return popup; }
    int32_t firstRow() const { return first; }
    int32_t lastRow() const { return last; }

    Property<float> maximumPosition;
    Property<float> minimumPosition;
    const int32_t kind;
    GenericPluginInterfaceBase* const interface;
    // Of the last mouse event.
    int32_t modifierFlags = 0;

private:
    friend class Selector;
    AbstractPluginParameter* boundParameter() const;
    void updateText();

    int32_t first = 0;
    int32_t last = kSteps;
    Selector* popup = nullptr; // owned; a child of the root
};

class SlopeButton::Selector : public gui::Control {
public:
    static constexpr int32_t kFadeMs = 150;
    static constexpr int32_t kWindowMargin = 5;
    static constexpr float kHandleOffset = 10.0f;
    static constexpr gui::Color kRowTextColour = gui::Color::fromWord(0x50FFFFFF);
    static constexpr gui::Color kHoveredTextColour = gui::Color::fromWord(0xC8FFFFFF);
    static constexpr gui::Color kCurrentTextColour = gui::Color::fromWord(0xC8FFFFFF);

    enum ImageIndex : int32_t {
        MenuImage = 0,
        DotImage = 1,
        ActiveDotImage = 2,
        HandleImage = 3,
        ActiveHandleImage = 4,
        ArrowLeftImage = 5,
        ArrowRightImage = 6
    };

    Selector(SlopeButton* button, int32_t firstImage);
    ~Selector() override;

    void deferredCall(int32_t a, int32_t b) override;
    void captureReleased() override;
    // A closing popup takes no more presses while it fades out.
    int32_t alphaAt(gui::Point p) override;
    void mouseDown(int32_t button, gui::Point p, int32_t flags) override;
    void mouseExited() override;
    void mouseMoved(gui::Point p, int32_t flags) override;
    void mouseUp(int32_t button, gui::Point p, int32_t flags) override;
    bool scroll(int32_t phase, gui::Point p, int32_t flags, gui::Point wheelDelta, gui::Point scrollDelta) override;
    void paint(gui::Canvas* canvas) override;

    // Sizes and places the popup for the button's current rectangle.
    void layout();
    void open();
    void close();
    bool isOpen() const { return fade.state; }
    // The row under `p` (popup coordinates), -1 outside the rows.
    int32_t rowAt(gui::Point p) const;
    // The slope step a row stands for.
    int32_t stepOfRow(int32_t row) const;
    int32_t rowCount() const;
    int32_t rowHeightValue() const { return rowHeight; }
    int32_t hoveredRow() const { return hover; }
    int32_t handleRowValue() const { return handleRow; }
    int32_t sideValue() const { return side; }
    // The handle's rectangle at the current value (popup coordinates).
    gui::Rect handleRect() const;
    gui::Bitmap* image(int32_t index) const;

    Property<gui::Rect> innerMargins;
    Property<int32_t> popupOverlap;
    Property<gui::Rect> handleMargins;
    Property<gui::Rect> handleHitMargins;
    Property<bool> reversed;

private:
    friend class SlopeButton;
    // The row's centre on the value scale: rows are fractional between steps.
    float yOfStep(float step) const;
    float currentStep() const;
    void pick(int32_t row);
    void updateRowTexts();
    void setHover(int32_t row);
    void dragHandle(gui::Point p, int32_t flags);

    SlopeButton* owner;
    int32_t firstImage;
    int32_t imageCount;
    gui::AnimatedBool<int32_t, Property<int32_t>> fade;
    gui::AnimatedBool<int32_t, Property<int32_t>> handleFade;
    Property<int32_t> handleAlpha;
    int32_t side = 1;
    int32_t handleRow = -1;
    int32_t hover = -1;
    int32_t rowHeight = 1;
    float widestButton = 0.0f;
    bool openedByPress = false;
    bool dragging = false;
    bool pressed = false;
    gui::Point pressPoint;
    float dragAnchor = 0.0f;
    // One text per row, made at layout so that painting makes none.
    std::vector<gui::Text*> rowTexts;
    gui::Text* currentText = nullptr;
};
