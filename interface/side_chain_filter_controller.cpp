#include "interface/side_chain_filter_controller.h"

#include <algorithm>
#include <cmath>

#include "eq-display/product/tarn_controller.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/root_control.h"
#include "gui/user_interface.h"
#include "gui/widgets/shapes.h"

namespace {

constexpr gui::Color kConnectorFill(71, 69, 76, 255);
constexpr gui::Color kConnectorEdge(0, 0, 0, 56);
constexpr gui::Color kBandEdge(0, 0, 0, 128);

// v x num / 255 to the nearest integer, for byte channels.
uint8_t scaled(int32_t v, int32_t num) { return uint8_t(std::clamp((v * num * 2 + 255) / 510, 0, 255)); }

gui::Color withAlpha(gui::Color c, uint8_t alpha) { return gui::Color(c.red, c.green, c.blue, alpha); }

// Refills `g` in place: once its stops exist, painting allocates nothing.
gui::Gradient& setStops(gui::Gradient& g, gui::Color c0, float p0, gui::Color c1, float p1, gui::Color c2, float p2,
                        gui::Color c3, float p3) {
    g.clearStops();
    g.appendStop(c0, p0);
    g.appendStop(c1, p1);
    g.appendStop(c2, p2);
    g.appendStop(c3, p3);
    return g;
}

} // namespace

// ================================================================ display

TarnInterface::SideChainFilterController::SideChainFilterController(TarnInterface* o)
    : SimpleFilterController(o), color(this, gui::Color(0, 0, 0, 255)), active(this, true), owner(o) {
    gui::Control* rootControl = o->ui->rootControl();

    connector = new gui::Shape(o->ui, kConnectorFill);
    connector->frameColor.assign(kConnectorEdge);
    connector->frameWidth.assign(1.0f);
    connector->setSize(4.0f, 22.0f);
    connector->parent.set(rootControl);
    link(connector);

    floodLight = new FloodLight(this);
    floodLight->parent.set(rootControl);

    shown.animator = o->animator;
    shown.control = this;
    shown.motion = 1;
    shown.offValue = 0;
    shown.onValue = 255;
    shown.target = &opacity;
    shown.state = false;
    opacity.assign(0);
}

// The shown record stops its fade of this control's opacity on the way.
TarnInterface::SideChainFilterController::~SideChainFilterController() = default;

void TarnInterface::SideChainFilterController::componentUnlinked(gui::Component* other) {
    SimpleFilterController::componentUnlinked(other);
    if (other == connector) connector = nullptr;
    if (other == floodLight) floodLight = nullptr;
}

void TarnInterface::SideChainFilterController::propertyChanged(AbstractProperty* property) {
    SimpleFilterController::propertyChanged(property);
    if (property == &color) {
        if (floodLight) floodLight->render();
        invalidate();
    } else if (property == &opacity) {
        if (floodLight) floodLight->opacity.assign(opacity.value);
        if (connector) connector->opacity.assign(opacity.value);
    } else if (property == &active) {
        if (floodLight) floodLight->invalidate();
        invalidate();
    } else if (property == &bounds) {
        if (floodLight) floodLight->render();
    }
}

void TarnInterface::SideChainFilterController::childChanged(gui::Control* child, int32_t kind) {
    SimpleFilterController::childChanged(child, kind);
    if (kind == BoundsChanged && child && child == owner->bandSlots[StripSlot]) placeConnector(child->bounds.value);
}

void TarnInterface::SideChainFilterController::followStrip(gui::Control* strip) {
    if (!strip) return;
    strip->addObserver(this);
    placeConnector(strip->bounds.value);
}

void TarnInterface::SideChainFilterController::placeConnector(const gui::Rect& strip) {
    if (connector) connector->setPosition(gui::Point(strip.left + kConnectorX, strip.top + kConnectorY));
}

float TarnInterface::SideChainFilterController::pixelsPerOctave() const {
    const TarnController* c = owner->controller;
    if (!c) return 0.0f;
    const float octaves = c->maxFrequency.value - c->minFrequency.value;
    return octaves > 0.0f ? c->plotWidth() / octaves : 0.0f;
}

float TarnInterface::SideChainFilterController::valueToX(float position) {
    const TarnController* c = owner->controller;
    if (!c) return 0.0f;
    const float halfHandle = low ? low->width.get() * 0.5f : 0.0f;
    return pixelsPerOctave() * (kLowestFrequency + kFrequencySpan * position - c->minFrequency.value) +
           c->margin.value - halfHandle;
}

float TarnInterface::SideChainFilterController::xToValue(float x) {
    const TarnController* c = owner->controller;
    if (!c) return 0.0f;
    const float plot = c->plotWidth();
    if (!(plot > 0.0f)) return 0.0f;
    const float halfHandle = low ? low->width.get() * 0.5f : 0.0f;
    const float octaves = c->maxFrequency.value - c->minFrequency.value;
    return ((halfHandle + x - c->margin.value) * octaves / plot + c->minFrequency.value - kLowestFrequency) *
           kInverseSpan;
}

float TarnInterface::SideChainFilterController::usableWidth() {
    const TarnController* c = owner->controller;
    if (!c) return 0.0f;
    const float k = pixelsPerOctave();
    const float lo = c->minFrequency.value;
    return (kHighestFrequency - lo) * k - (kLowestFrequency - lo) * k;
}

void TarnInterface::SideChainFilterController::layoutHandles() {
    SimpleFilterController::layoutHandles();
    if (floodLight) floodLight->render();
}

void TarnInterface::SideChainFilterController::paint(gui::Canvas* canvas) {
    const TarnController* c = owner->controller;
    const float w = width.get();
    if (!c || !low || !high || !(w > 0.0f)) return;
    const float h = height.get();
    const float mid = h * 0.5f;
    const float k = pixelsPerOctave();
    const float lo = c->minFrequency.value;

    // The track runs from the column of 1 Hz to that of 20 kHz.
    const float xA = c->margin.value - lo * k;
    const float xB = c->margin.value + (kHighestFrequency - lo) * k;
    gui::Rect track(xA, mid - 1.0f, xB, mid + 1.0f);
    gui::Rect outer(track.left - 1.0f, track.top - 1.0f, track.right + 1.0f, track.bottom + 1.0f);
    float y1 = mid - 1.5f, y2 = mid + 1.5f;
    if (!(xB - xA > 0.0f)) {
        track = outer = gui::Rect();
        y1 = y2 = 0.0f;
    }

    const float lx = low->bounds.value.left;
    const float rx = high->bounds.value.left;
    const float cx = connector ? connector->bounds.value.left - bounds.value.left : lx;
    const float a = std::min(lx, cx), b = std::max(rx, cx);
    const float p1 = (a - kTrackFade) / w, p2 = a / w, p3 = b / w, p4 = (b + kTrackFade) / w;

    // Visible only around the handles and the connector, fading out beyond.
    const gui::Color edge = connector ? connector->frameColor.value : kConnectorEdge;
    const gui::Color fill = connector ? connector->fillColor.value : kConnectorFill;
    const gui::Color clear(0, 0, 0, 0);
    setStops(trackShade, clear, p1, edge, p2, edge, p3, clear, p4);
    canvas->fillGradient(&trackShade, outer, gui::Direction::LeftToRight, outer.left / w, outer.right / w, 255);
    setStops(trackCore, withAlpha(fill, 0), p1, fill, p2, fill, p3, withAlpha(fill, 0), p4);
    canvas->fillGradient(&trackCore, track, gui::Direction::LeftToRight, track.left / w, track.right / w, 255);

    // Where the connector meets the track.
    canvas->fillRect(gui::Rect(cx + 1.0f, mid + 1.0f, cx + 3.0f, mid + 2.0f), fill);

    canvas->drawDashedHorizontal(lx, mid - 2.5f, rx, kBandEdge, 1.0f, 0.0f);
    canvas->drawDashedHorizontal(lx, mid + 1.5f, rx, kBandEdge, 1.0f, 0.0f);

    gui::Color band = color.value;
    if (!active.value) {
        band = gui::Color(scaled(band.red, 127), scaled(band.green, 127), scaled(band.blue, 127),
                          uint8_t(std::min(255, scaled(band.alpha, 127) + 128)));
    }
    const gui::Color half = withAlpha(band, uint8_t(band.alpha / 2));
    setStops(bandShade, half, 0.0f, band, 0.25f, band, 0.75f, half, 1.0f);
    canvas->fillGradient(&bandShade, gui::Rect(lx, y1, rx, y2), gui::Direction::LeftToRight, 0.0f, 1.0f, 255);
}

// ================================================================ glow

TarnInterface::SideChainFilterController::FloodLight::FloodLight(SideChainFilterController* d)
    : gui::Control(d->userInterface), bitmap(new gui::Bitmap(&d->userInterface->deviceBacking)), display(d) {
    hitThreshold.assign(255);
    link(d);
}

TarnInterface::SideChainFilterController::FloodLight::~FloodLight() { delete bitmap; }

void TarnInterface::SideChainFilterController::FloodLight::componentUnlinked(gui::Component* other) {
    gui::Control::componentUnlinked(other);
    if (other == display) display = nullptr;
}

void TarnInterface::SideChainFilterController::FloodLight::backingScaleChanged() {
    gui::Control::backingScaleChanged();
    render();
}

void TarnInterface::SideChainFilterController::FloodLight::render() {
    if (!display || !display->low || !display->high) return;
    const gui::Rect& d = display->bounds.value;
    const float left = d.left + display->low->bounds.value.left;
    const float right = std::max(left, d.left + display->high->bounds.value.left);
    setBounds(left, d.top - kFloodHeight, right - left, kFloodHeight);

    const gui::Color c = display->color.value;
    const gui::Color outside(c.red, c.green, c.blue, scaled(c.alpha, 10));
    const auto lift = [](uint8_t v) { return uint8_t(scaled(v, 235) + 20); };
    const gui::Color inside(lift(c.red), lift(c.green), lift(c.blue), scaled(lift(c.alpha), 40));

    bitmap->setLogicalSize(width.get(), height.get());
    bitmap->clear();
    setStops(glow, outside, 0.0f, inside, 0.3f, inside, 0.7f, outside, 1.0f);
    bitmap->fillGradient(bitmap->logicalRect(), &glow, gui::Direction::LeftToRight, 0.0f, 1.0f);
    bitmap->fadeVertically(bitmap->logicalRect());
    invalidate();
}

void TarnInterface::SideChainFilterController::FloodLight::paint(gui::Canvas* canvas) {
    if (!display || !display->active.value) return;
    canvas->drawBitmap(bitmap, local(), gui::Point(0.0f, 0.0f), 255);
}

// ================================================================ builder

void TarnInterface::createSideChainFilterPanel() {
    builder.setParent(nullptr);
    auto* display = new SideChainFilterController(this);
    sideChainFilter = display;
    display->valueDisplayEnabled = true;
    display->setImages("", "SideChainFilterRight.png", "SideChainFilterLeft.png", "SideChainFilterRightActive.png",
                       "SideChainFilterLeftActive.png");
    display->setSize(controller->width.get(), display->height.get());
    display->anchors.assign(gui::Control::AnchorLeft | gui::Control::AnchorTop | gui::Control::AnchorRight);
    display->hintText.assign(
        "The Side Chain Low and High Frequency parameters (only available when the band's Side Chain Filtering is "
        "set to Free) determine the high- and low-pass frequencies at which the detection signal will be filtered. "
        "This allows for the band's compression/expansion to trigger on a totally different frequency range than "
        "the range for the band itself.");
    builder.add(display, 0.0f, 346.0f);
    display->opacity.assign(0);
}
