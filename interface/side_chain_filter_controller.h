// The side-chain filter range of the active band, under the EQ display: two
// handles on the display's own frequency axis (10 Hz to 20 kHz), a thin
// track that shows only around them, the band between them in the band's
// colour, a glow rising into the EQ display above the range, and a small
// connector down to the band strip. Both the glow and the connector are
// children of the root, so they follow the display's opacity by hand.
// Interface thread only.
#pragma once

#include <cstdint>

#include "base/property.h"
#include "eq-display/controls/simple_filter_controller.h"
#include "gui/animation.h"
#include "gui/color.h"
#include "gui/control.h"
#include "interface/tarn_interface.h"

namespace gui {
class Bitmap;
class Shape;
} // namespace gui

class TarnInterface::SideChainFilterController : public SimpleFilterController {
public:
    class FloodLight;

    // log2 Hz of the handles' ends, and their span.
    static constexpr float kLowestFrequency = 3.321928f;   // 10 Hz
    static constexpr float kHighestFrequency = 14.287712f; // 20 kHz
    static constexpr float kFrequencySpan = 10.965784f;
    static constexpr float kInverseSpan = 0.09119275f;
    // How far the track fades out beyond the handles.
    static constexpr float kTrackFade = 200.0f;
    // The glow's height above the display.
    static constexpr float kFloodHeight = 100.0f;
    // Where the connector sits against the band strip's top left corner.
    static constexpr float kConnectorX = 351.0f;
    static constexpr float kConnectorY = -3.0f;

    explicit SideChainFilterController(TarnInterface* owner);

    // ---- gui::Control
    void propertyChanged(AbstractProperty* property) override;
    ~SideChainFilterController() override;
    void childChanged(gui::Control* child, int32_t kind) override;
    void componentUnlinked(gui::Component* other) override;
    void paint(gui::Canvas* canvas) override;

    // ---- SimpleFilterController
    void layoutHandles() override;
    float valueToX(float position) override;
    float usableWidth() override;
    float xToValue(float x) override;

    // Observes the band strip, linked both ways, and puts the connector
    // against it at once: later it follows the strip's bounds changes.
    void followStrip(gui::Control* strip);

    // The EQ display's pixels per octave (0 while it has no range).
    float pixelsPerOctave() const;

    Property<gui::Color> color;
    // False dims the band and puts the glow out.
    Property<bool> active;
    gui::AnimatedBool<int32_t, Property<int32_t>> shown;
    gui::Shape* connector = nullptr;  // a child of the root, linked
    FloodLight* floodLight = nullptr; // a child of the root, linked
    TarnInterface* owner;             // not owned

private:
    void placeConnector(const gui::Rect& strip);

    // Reused by every paint.
    gui::Gradient trackShade, trackCore, bandShade;
};

class TarnInterface::SideChainFilterController::FloodLight : public gui::Control {
public:
    explicit FloodLight(SideChainFilterController* display);

    ~FloodLight() override;
    void backingScaleChanged() override;
    void paint(gui::Canvas* canvas) override;
    void componentUnlinked(gui::Component* other) override;

    // Spans the range between the handles up to kFloodHeight above the
    // display and repaints the glow into the bitmap.
    void render();

    gui::Bitmap* bitmap;                          // owned
    SideChainFilterController* display = nullptr; // not owned, linked

private:
    gui::Gradient glow;
};
