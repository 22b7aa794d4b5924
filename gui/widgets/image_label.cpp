/*
 * Sizes a label to its background image and wraps its text inside the margins. Changes of the
 * image or the text arrive through their notifications and lead to relayout, which sets the wrap
 * width from the current width and then the size from the image and the wrapped text. Each depends
 * on the other, so the pass is repeated until the width settles.
 */
#include "gui/widgets/image_label.h"

#include <algorithm>
#include <cmath>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/text.h"
#include "gui/user_interface.h"
#include "gui/widgets/rollover_value_control.h"

namespace gui {

ImageLabel::ImageLabel(UserInterface* ui)
    : Control(ui),
      alignment(this, AlignLeft),
      autoSize(this, true),
      margins(this, Rect(5, 5, 5, 5)),
      endSize(this, 0),
      text(ui->platformDelegate ? ui->platformDelegate->createText() : nullptr),
      background(new Bitmap(&ui->deviceBacking)) {
    if (text) {
        // Set before the handler is attached, so this cannot call textChanged. The text is null
        // without a platform delegate, hence the tests before its use.
        text->lineStyle.assign(Text::Wrap);
        text->changed.setHandler(new NotifyEvent::HandlerImpl0<ImageLabel>(this, &ImageLabel::textChanged));
    }
    background->changed.addHandler(new NotifyEvent::HandlerImpl0<ImageLabel>(this, &ImageLabel::backgroundChanged));
}

ImageLabel::~ImageLabel() {
    delete background;
    delete text;
}

void ImageLabel::layoutPass() {
    const Rect& m = margins.value;
    if (text) {
        const float old = text->maxWidth.value;
        text->maxWidth.assign(width.get() - (m.left + m.right));
        if (text->maxWidth.value != old) ++wrapChanges;
    }
    const Rect image = background->logicalRect();
    float h = image.height();
    // A text 40 high with margins of 5 needs 50, so a 32 high image is extended to 50; a taller
    // image keeps its own height.
    if (autoSize.value && text && !text->text.value.empty()) h = std::max(h, text->height() + m.bottom + m.top);
    setSize(image.width(), h);
}

// The wrap width comes from the width before the pass; a pass that changed
// the width runs again, so the text settles on the final width.
void ImageLabel::relayout() {
    // If a 200 wide image replaces a 100 wide one, the first pass wraps at 90 and sets the width
    // to 200; the second wraps at 190 and ends the loop. The limit of three stops a width that
    // does not settle.
    for (int pass = 0; pass < 3; ++pass) {
        const float before = width.get();
        layoutPass();
        if (std::fabs(width.get() - before) <= 0.001f) break;
    }
}

void ImageLabel::backgroundChanged(void*) {
    UpdateLock lock(this);
    // Runs even without autoSize, since the width follows the image either way.
    relayout();
    invalidate();
}

void ImageLabel::textChanged(void*) {
    UpdateLock lock(this);
    const int32_t changesBefore = wrapChanges;
    if (autoSize.value) relayout();
    invalidate();
    // The text is inside its own update, so wrap widths given to it just now
    // were not laid out: run its update once more.
    if (wrapChanges != changesBefore) text->update();
}

void ImageLabel::propertyChanged(AbstractProperty* property) {
    if (property == &alignment || property == &endSize) {
        invalidate();
    } else if (property == &autoSize || property == &margins) {
        if (autoSize.value) relayout();
    } else {
        Control::propertyChanged(property);
    }
}

void ImageLabel::paint(Canvas* canvas) {
    const Rect& l = local();
    if (hasPixels(background))
        canvas->drawStretched(background, background->logicalRect(), l, 255, float(std::max(endSize.value, 0)));
    if (!text || text->text.value.empty()) return;
    const Rect& m = margins.value;
    const float W = width.get();
    float x = m.left;
    // Wrapped text starts at the left margin whatever the alignment. For unwrapped text 100 wide
    // in a width of 200 with margins of 5, centring gives x 50 and right alignment 95.
    if (text->lineStyle.value != Text::Wrap) {
        if (alignment.value == AlignCentre)
            x = (std::trunc(W - (m.left + m.right)) - text->width()) * 0.5f + m.left;
        else if (alignment.value == AlignRight)
            x = W - (text->width() + m.right);
    }
    canvas->drawText(text, Point(x, m.top), 255);
}

} // namespace gui
