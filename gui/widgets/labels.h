// Text labels: one or more text parts stacked top to bottom, placed by an
// alignment and a vertical layout inside margins, on an optional background,
// with placeholders for empty parts, a hover brightening and in-place editing
// through the platform text editor (Tab moves between parts). Interface
// thread only; the hover fade steps on the label's Animator.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/animation.h"
#include "gui/bitmap_resources.h"
#include "gui/text_editor.h"

namespace gui {

class Canvas;
class Text;

class MultiLabel : public AnimatedControl {
public:
    static constexpr int32_t kHoverFadeMs = 200;

    // `count` below 1 gives one part.
    MultiLabel(UserInterface* ui, int32_t count, Animator* animator = nullptr);
    ~MultiLabel() override;

    // Virtual operations, in slot order after those of Control.
    // Top-left corner of the part's displayed text, in label coordinates.
    virtual Point partOrigin(int32_t part);
    virtual void editBegan();
    virtual float preferredHeight();
    virtual float preferredWidth();
    virtual void editTextChanged();
    virtual void editEnded();
    // True keeps left presses for the label instead of a draggable ancestor.
    virtual bool handlesPress();
    // Consulted when Tab moves the editor.
    virtual bool isPartEditable(int32_t part);
    virtual void drawBackground(Canvas* canvas);

    void propertyChanged(AbstractProperty* property) override;
    void componentUnlinked(Component* other) override;
    Rect contentRect() override;
    void doubleClicked() override;
    void mouseDown(int32_t button, Point p, int32_t flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void backingScaleChanged() override;
    void childChanged(Control* child, int32_t kind) override;
    void paint(Canvas* canvas) override;
    void resized() override;

    // The part's text object (null outside 0..capacity-1).
    Text* text(int32_t part) const;
    // Shown dimmed in place of the part while its string is blank.
    void setPlaceholder(int32_t part, const std::string& string);
    // Every part, visible or not.
    void setTextColour(Color colour);
    // Width (x) and height (y) of the displayed text; while growing with the
    // editor, of the text being typed.
    Point partSize(int32_t part);
    float totalHeight();
    void relayout();
    void partsChanged();
    void updatePlaceholder(int32_t part);
    void updateWrapWidths();
    // The first visible part whose text box holds the point, else -1.
    int32_t partAt(Point p);
    // Edits a visible part in place; other indices are ignored.
    void beginEdit(int32_t part);
    Rect editRect();
    // In root coordinates, each edge snapped to device pixels.
    Rect editRectInRoot();
    // Ancestors' bounds changes reach childChanged, so the editor follows.
    void trackAncestors();
    // Takes the Animator and resets the hover fade.
    void setAnimator(Animator* a);

    bool drawsBackground() const;
    int32_t partCapacity() const { return int32_t(parts.size()); }
    int32_t editedPart() const { return edited; }
    bool isPlaceholderShown(int32_t part) const;
    // The alpha of the part texts now (the hover fade's current value).
    int32_t currentTextAlpha() const { return hoverAlpha; }
    bool isHovered() const { return hoverFade.state; }
    TextEditor* textEditor() const { return editor; }

    Property<Alignment> alignment;
    Property<bool> autoSize;
    // Silent: read while editing.
    bool growWhileEditing = false;
    Property<Color> fillColor;
    // Also the outline around a part being edited.
    Property<Color> frameColor;
    Property<float> frameWidth;
    Property<float> bottomMargin;
    // Silent: a double click edits the part under the pointer.
    bool editable = false;
    Property<Layout> layout;
    Property<float> leftMargin;
    Property<float> partSpacing;
    // Between background and text on every side, only while a background shows.
    Property<float> backgroundGap;
    Property<float> minimumHeight;
    Property<float> minimumWidth;
    Property<float> maximumHeight;
    // Also the wrap width of ellipsis parts of an auto-sized label.
    Property<float> maximumWidth;
    LimitedProperty<int32_t> partCount;
    LimitedProperty<int32_t> placeholderAlpha;
    Property<float> rightMargin;
    // Silent.
    float contentInset = 0.0f;
    Property<float> textAlpha;
    Property<float> topMargin;

    BitmapHolder background;

    NotifyEvent editBeganEvent;
    NotifyEvent editTextChangedEvent;
    NotifyEvent editTextTypedEvent;
    NotifyEvent editEndedEvent;

private:
    struct Part {
        Text* text = nullptr;
        Text* placeholder = nullptr;
        bool placeholderShown = false;
    };

    Text* displayed(int32_t part) const;
    float pad() const;
    int32_t visibleParts() const { return std::min(partCount.value, int32_t(parts.size())); }
    void resizeToPreferred();
    void resetHoverFade();
    void partTextChanged(void* sender);
    void editorClosed(void* sender);
    void editorTextChanged(void* sender);
    void editorTab(void* sender);
    void editorResized(void* sender);

    std::vector<Part> parts;
    int32_t edited = -1;
    Text* measuring = nullptr;
    TextEditor* editor = nullptr;
    int32_t hoverAlpha = 255;
    AnimatedBool<int32_t, int32_t> hoverFade;
    // The point of the last press, for the part a double click edits.
    Point lastPress;
    // Counts wrap width changes, so a text's own notification can tell that
    // it has to lay out again.
    int32_t wrapChanges = 0;
};

// The one-part label of captions, values and messages.
class Label : public MultiLabel {
public:
    explicit Label(UserInterface* ui, Animator* animator = nullptr) : MultiLabel(ui, 1, animator) {}
};

} // namespace gui
