// A text box drawn on a bitmap: the background image stretched by slices
// over the whole control and one word-wrapped text inside margins. The width
// follows the image; the height follows the image and grows to fit the text.
// Interface thread only.
#pragma once

#include <cstdint>

#include "gui/control.h"
#include "gui/text_editor.h"

namespace gui {

class Bitmap;
class Canvas;
class Text;

class ImageLabel : public Control {
public:
    explicit ImageLabel(UserInterface* ui);
    ~ImageLabel() override;

    void propertyChanged(AbstractProperty* property) override;
    void paint(Canvas* canvas) override;

    // Wrap width from the current width, then the size from the image and the text.
    void relayout();

    // Placement of a text that does not wrap.
    Property<Alignment> alignment;
    // The height grows to fit the text.
    Property<bool> autoSize;
    // Distances of the text from the edges: left, top, right, bottom.
    Property<Rect> margins;
    // Minimum end slices of the stretched background.
    Property<int32_t> endSize;

    // Owned; word-wrapped unless its creator says otherwise.
    Text* text;
    // Owned; empty until an image is loaded into it.
    Bitmap* background;

private:
    void layoutPass();
    void backgroundChanged(void* sender);
    void textChanged(void* sender);

    // Counts wrap width changes, so the text's own notification can tell
    // that it has to lay out again.
    int32_t wrapChanges = 0;
};

} // namespace gui
