// A frequency display of fixed geometry on the headless widget kit: fake
// text of 6 px per character and 12 px per line, timers and the animator on
// the kit's fake clock, drawn into a software bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/bitmap.h"
#include "gui/root_control.h"
#include "widgets/kit_fakes.h"
#include "widgets/widget_kit.h"

namespace eqdisplaytest {

// Drives a display of type D placed at (0, 0) in a root of its size.
template <typename D>
class DisplayFixture {
public:
    template <typename... Args>
    explicit DisplayFixture(float width, float height, Args&&... args) {
        kit.root->setBounds(0, 0, width, height);
        display = new D(kit.ui.get(), kit.animator.get(), std::forward<Args>(args)...);
        kit.place(display, gui::Rect(0, 0, width, height));
    }

    // Whether anything asked for a repaint since the last clearDirty.
    bool dirty() const { return !kit.root->collectedDirtyRect().isEmpty(); }
    void clearDirty() { kit.root->drawDirtyRegion(&bitmap); }

    void setScale(float scale) { kit.ui->deviceBacking.setSystemScale(scale); }

    // The display drawn alone over a clear bitmap.
    gui::Bitmap& draw() {
        widgettest::drawTree(*kit.ui, bitmap);
        return bitmap;
    }
    // The raw stored word at a device pixel of the last drawing (inverted
    // alpha over premultiplied colour: 0xFF000000 is clear).
    uint32_t word(int32_t x, int32_t y) const {
        return bitmap.pixels()[std::size_t(y) * std::size_t(bitmap.pixelWidth()) + std::size_t(x)];
    }
    // Device columns of row y whose word differs from a clear pixel.
    std::vector<int32_t> markedColumns(int32_t y) const {
        std::vector<int32_t> columns;
        for (int32_t x = 0; x < bitmap.pixelWidth(); ++x)
            if (word(x, y) != kClear) columns.push_back(x);
        return columns;
    }
    static constexpr uint32_t kClear = 0xFF000000u;

    widgettest::WidgetKit kit;
    D* display = nullptr;
    gui::Bitmap bitmap{&kit.ui->deviceBacking};
};

} // namespace eqdisplaytest
