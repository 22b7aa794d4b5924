// The floating strip under the EQ display that carries the band panel's
// controls. Its background is composed from the window's shared strip
// images: the plain background with the band-coloured glow drawn in, widened
// in its middle, and the dynamics background faded in as the strip widens
// for the manual dynamics controls. Everything is composed into one cache
// when the colour, the active state, the size or the backing scale change;
// painting is a single blit.
//
// Interface thread only.
#pragma once

#include <memory>

#include "base/property.h"
#include "gui/bitmap.h"
#include "gui/color.h"
#include "gui/control.h"
#include "interface/tarn_interface.h"

class TarnInterface::BandControlsContainer : public gui::Control {
public:
    // Where the tinted glow sits on the background.
    static constexpr float kGlowLeft = 70.0f;
    static constexpr float kGlowTop = 16.0f;
    static constexpr int32_t kInactiveGlowAlpha = 128;
    static constexpr int32_t kExpandMs = 100;

    explicit BandControlsContainer(TarnInterface* owner);
    ~BandControlsContainer() override;

    // ---- gui::Control
    void propertyChanged(AbstractProperty* property) override;
    int32_t alphaAt(gui::Point p) override;
    void backingScaleChanged() override;
    void paint(gui::Canvas* canvas) override;
    void resized() override;

    // Background, middle column and dynamics background, then the cache.
    void rebuildBitmaps();
    // The cache for the current size.
    void composeBackground();
    // How much wider the strip is while expanded.
    float dynamicsExtraWidth() const;
    // The width of the plain background; the strip's narrow width.
    float baseWidth() const;
    float baseHeight() const;

    gui::Bitmap* cacheBitmap() const { return cache.get(); }

    Property<gui::Color> color;
    Property<bool> active;
    Property<bool> dynamicsExpanded;

private:
    gui::Bitmap* sharedImage(int32_t index) const;
    int32_t glowAlpha() const { return active.value ? 255 : kInactiveGlowAlpha; }
    // `target` = a copy of `base` with `glow` recoloured to the strip colour
    // drawn onto it at `at`.
    void paintGlowed(gui::Bitmap& target, const gui::Bitmap* base, const gui::Bitmap* glow, gui::Point at);

    TarnInterface* owner; // not owned
    std::unique_ptr<gui::Bitmap> background;
    std::unique_ptr<gui::Bitmap> middleColumn;
    std::unique_ptr<gui::Bitmap> dynamicsBackground;
    std::unique_ptr<gui::Bitmap> cache;
};
