// The frame's A/B compare button: its caption "A/B" is split so that the
// active side ("A/" or "/B") is bright and the other letter dim.
#pragma once

#include <cstdint>

#include "base/property.h"
#include "gui/widgets/button.h"

namespace gui {
class Text;
}

class ABButton : public gui::Button {
public:
    // The opacity factor of the inactive side, out of 255.
    static constexpr int32_t kDimFactor = 90;

    ABButton(gui::UserInterface* ui, gui::Animator* animator, Style* style);
    ~ABButton() override;

    void propertyChanged(AbstractProperty* property) override;
    // Enabled: the first segment's text in two parts, the active one bright.
    // Disabled: the plain button's segments.
    void drawTextLines(gui::Canvas* canvas, gui::Point origin) override;

    // 0 = A, 1 = B.
    Property<int32_t> abState;
    // Made by the interface's platform services; owned.
    gui::Text* firstPart;
    gui::Text* secondPart;
};

// `alpha` scaled by factor / 255, rounded as the drawing code rounds blends.
int32_t scaleAlpha(int32_t alpha, int32_t factor);
