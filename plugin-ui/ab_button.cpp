/*
 * Draws the two-part caption of the compare button by splitting one text into a bright and a dim
 * piece, placed side by side. The state picks the split point, and a state change only triggers a
 * repaint.
 */
#include "plugin-ui/ab_button.h"

#include <string>

#include "gui/canvas.h"
#include "gui/text.h"
#include "gui/user_interface.h"

namespace {

gui::Text* makeText(gui::UserInterface* ui) {
    // Null without a platform delegate; drawTextLines then falls back to the plain button.
    return ui->platformDelegate ? ui->platformDelegate->createText() : nullptr;
}

} // namespace

int32_t scaleAlpha(int32_t alpha, int32_t factor) {
    // Divides by 255 with rounding and no division: 200 at factor 90 gives t = 18128, then 18198
    // >> 8 = 71. Meant for inputs from 0 to 255.
    const int32_t t = alpha * factor + 128;
    return (t + (t >> 8)) >> 8;
}

ABButton::ABButton(gui::UserInterface* ui, gui::Animator* animator, Style* style)
    : Button(ui, animator, style), abState(this, 0), firstPart(makeText(ui)), secondPart(makeText(ui)) {}

ABButton::~ABButton() {
    delete firstPart;
    delete secondPart;
}

void ABButton::propertyChanged(AbstractProperty* p) {
    if (p == &abState)
        invalidate();
    else
        Button::propertyChanged(p);
}

void ABButton::drawTextLines(gui::Canvas* canvas, gui::Point origin) {
    gui::Text* caption = segment(0);
    if (!enabled.value || !caption || !firstPart || !secondPart) {
        Button::drawTextLines(canvas, origin);
        return;
    }
    // Any state other than B shows A as active.
    const int32_t v = abState.value == 1 ? 1 : 0;
    const std::string& text = caption->text.value;
    // The slash goes with the active side: A splits after two characters, "A/" and "B"; B after
    // one, "A" and "/B".
    const std::size_t split = std::size_t(2 - v);
    const gui::Color colour = caption->color.value;
    auto drawPart = [&](gui::Text* part, const std::string& string, bool bright, float x) {
        // Copies the caption's look first, since the colour set below must override it.
        part->assign(*caption, string);
        gui::Color c = colour;
        c.alpha = uint8_t(scaleAlpha(colour.alpha, bright ? 255 : kDimFactor));
        part->color.assign(c);
        canvas->drawText(part, gui::Point(x, origin.y), 255);
    };
    drawPart(firstPart, text.substr(0, split), v == 0, origin.x);
    // Drawn second because its x needs the width of the first part's new text. The size check
    // keeps substr from throwing on a caption shorter than the split.
    drawPart(secondPart, split < text.size() ? text.substr(split) : std::string(), v == 1,
             origin.x + firstPart->width());
}
