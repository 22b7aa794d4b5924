// A kit with the solid look bitmaps in the interface's list, a style on them
// and a software target, run at backing scales 1 and 1.25.
#pragma once

#include <gtest/gtest.h>

#include "gui/bitmap.h"
#include "gui/widgets/button.h"
#include "kit_fakes.h"
#include "widget_kit.h"

namespace widgettest {

struct ButtonFixture : ::testing::TestWithParam<float> {
    explicit ButtonFixture(float scale = 1.0f) : target(&kit.ui->deviceBacking) {
        kit.ui->deviceBacking.setSystemScale(scale);
        looks = addLookBitmaps(*kit.ui, 40, 20, 8);
        style = new gui::Button::Style(kit.ui.get());
        style->setBitmaps(looks.normal, looks.hover, looks.pressed, looks.overlay);
        style->overlayAlignment.assign(gui::AlignCentre);
    }

    // A button of the style at (x, y) in the root.
    template <typename B = gui::Button>
    B* makeButton(float x = 20, float y = 30) {
        auto* b = new B(kit.ui.get(), kit.animator.get(), style);
        b->setPosition(gui::Point(x, y));
        b->parent.set(kit.root);
        return b;
    }

    gui::Color pixel(gui::Point p) {
        drawTree(*kit.ui, target);
        return target.readPixel(p);
    }

    // Frames until the Animator has nothing left to run (at most 2 s).
    void settle() {
        for (int i = 0; i < 125 && kit.animator->runningCount() > 0; ++i) kit.frame();
    }

    WidgetKit kit;
    gui::Bitmap target;
    LookBitmaps looks{};
    gui::Button::Style* style;
};

// The same at the parameter's scale.
struct ScaledButtonFixture : ButtonFixture {
    ScaledButtonFixture() : ButtonFixture(GetParam()) {}
};

inline bool sameColour(gui::Color a, gui::Color b, int tolerance = 0) {
    auto near = [tolerance](int x, int y) { return x - y <= tolerance && y - x <= tolerance; };
    return near(a.red, b.red) && near(a.green, b.green) && near(a.blue, b.blue) && near(a.alpha, b.alpha);
}

inline gui::Color withAlpha(gui::Color c, int alpha) { return {c.red, c.green, c.blue, uint8_t(alpha)}; }

} // namespace widgettest
