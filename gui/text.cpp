/*
 * Holds the text attributes and turns any change to them into a requested update, which ends by
 * telling the listeners of `changed`.
 */
#include "gui/text.h"

namespace gui {

Text::Text()
    : bold(this, false),
      color(this, Color(0, 0, 0, 255)),
      font(this),
      italic(this, false),
      lineStyle(this, Cut),
      maxWidth(this, 0.0f),
      size(this, 8.0f),
      text(this),
      underline(this, false) {}

void Text::assign(const Text& other, const std::string& string) {
    // Held until the function returns, so listeners never see a mixture of old and new attributes.
    UpdateLock lock(this);
    bold.set(other.bold.value);
    color.set(other.color.value);
    font.set(other.font.value);
    italic.set(other.italic.value);
    lineStyle.set(other.lineStyle.value);
    maxWidth.set(other.maxWidth.value);
    size.set(other.size.value);
    text.set(string);
    underline.set(other.underline.value);
}

void Text::update() {
    UpdatedObject::update();
    changed.notify(this);
}

void Text::propertyChanged(AbstractProperty*) { requestUpdate(); }

} // namespace gui
