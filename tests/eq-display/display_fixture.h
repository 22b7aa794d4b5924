// A frequency display of fixed geometry on the headless widget kit: fake
// text of 6 px per character and 12 px per line, timers and the animator on
// the kit's fake clock, drawn into a software bitmap. Displays that take the
// plug-in interface get the interface base of the editor tests, over the
// kit's window and a test plug-in whose parameters the test adds first.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "eq-display/display/frequency_display.h"
#include "gui/bitmap.h"
#include "gui/root_control.h"
#include "plugin-ui/interface_fixture.h"
#include "widgets/kit_fakes.h"

namespace eqdisplaytest {

template <typename D>
class DisplayFixture {
public:
    static constexpr uint32_t kClear = 0xFF000000u;

    // `beforeOpen` adds the plug-in's parameters before the interface is built.
    explicit DisplayFixture(float width, float height,
                            const std::function<void(pluginuitest::EditorTestPlugin&)>& beforeOpen = {}) {
        kit.window->root->setBounds(0, 0, width, height);
        if (beforeOpen) beforeOpen(kit.plugin);
        if constexpr (std::is_constructible_v<D, GenericPluginInterfaceBase*>)
            display = new D(&kit.open());
        else
            display = new D(kit.window, kit.clockAnimator);
        kit.place(display, gui::Rect(0, 0, width, height));
    }

    gui::UserInterface& window() { return *kit.window; }
    void setScale(float scale) { kit.window->deviceBacking.setSystemScale(scale); }

    // The display drawn alone over a clear bitmap.
    gui::Bitmap& draw() {
        widgettest::drawTree(*kit.window, bitmap);
        return bitmap;
    }
    // Whether anything asked for a repaint since the last clearDirty.
    bool dirty() const { return !kit.root->collectedDirtyRect().isEmpty(); }
    void clearDirty() { kit.root->drawDirtyRegion(&bitmap); }

    // The raw stored word at a device pixel of the last drawing (inverted
    // alpha over premultiplied colour: kClear is a clear pixel).
    uint32_t word(int32_t x, int32_t y) const {
        return bitmap.pixels()[std::size_t(y) * std::size_t(bitmap.pixelWidth()) + std::size_t(x)];
    }
    // Device columns of row y that are not clear.
    std::vector<int32_t> markedColumns(int32_t y) const {
        std::vector<int32_t> columns;
        for (int32_t x = 0; x < bitmap.pixelWidth(); ++x)
            if (word(x, y) != kClear) columns.push_back(x);
        return columns;
    }

    pluginuitest::InterfaceKit kit;
    D* display = nullptr;
    gui::Bitmap bitmap{&kit.window->deviceBacking};
};

// The axis position of a frequency.
inline float log2Hz(double hz) { return FrequencyDisplay::frequencyFromHz(hz); }

} // namespace eqdisplaytest
