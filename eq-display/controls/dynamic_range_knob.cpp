/*
 * Paints a value as an arc that starts at another control's position and ends where the value
 * reaches from there. Positions from 0 to 1 are the common currency: origin() gives the start,
 * paint() derives the end, and renderLayer() and renderMask() turn both into cached bitmaps. A
 * change of the value starts the fade between the plain pointer and the arc. tick() compares the
 * current origin with the one paint() stored, so a moved peer leads to a repaint. Whatever alters
 * the source images has to drop the caches, because these are keyed by position and not by
 * content.
 */
#include "eq-display/controls/dynamic_range_knob.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/files.h"
#include "dsp/fourier/level_meter.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/pixels.h"
#include "gui/user_interface.h"
#include "plugin-ui/generic_plugin_interface_base.h"

namespace {

constexpr char kPrefix[] = "KnobDynamic";
constexpr const char* kImageSuffixes[] = {"MarkerRange.png", "MarkerGain.png", "LevelBack.png", "Level.png"};
// A pie is cut into wedges no wider than this (turns): the far ends of a
// wedge's rays must stay outside the knob.
constexpr double kMaxWedge = 1.0 / 3.0;

// The caller takes ownership; the knob's destructor deletes the style unless it was unlinked
// before.
gui::Knob::Style* makeStyle(gui::UserInterface* ui) {
    auto* style = new gui::Knob::Style(ui);
    const std::string p = kPrefix;
    style->loadBitmaps(p + "BackNormal.png", p + "BackActive.png", p + "OverlayNormal.png", std::string());
    return style;
}

} // namespace

DynamicRangeKnob::DynamicRangeKnob(GenericPluginInterfaceBase* o)
    : Knob(o->ui, o->animator, makeStyle(o->ui)), owner(o) {
    // A pair of zeros would be a valid mask position, so -1 is used to make sure the first
    // renderMask() draws.
    masks.fill({-1.0f, -1.0f});
    for (gui::Bitmap*& b : images) b = new gui::Bitmap(&o->ui->deviceBacking);
    // The suffix table has to keep the order of the first four Image values, as one index serves
    // both.
    for (int32_t i = RangeMarker; i <= Level; ++i) {
        const std::string name = kPrefix + std::string(kImageSuffixes[i]);
        // A missing resource leaves its bitmap without pixels, and painting skips such images.
        if (resourceExistsWithHighRes(name)) images[std::size_t(i)]->loadResource(name);
    }
    // The mirrors copy pixels, so the images have to be loaded by now.
    buildMirrors();
    // The interface may delete the style first when it closes.
    if (style) link(style);
    o->attachValueControl(this);
    if (animator) {
        animator->addObject(this);
        registered = true;
    }
}

DynamicRangeKnob::~DynamicRangeKnob() {
    if (animator) {
        // The animator writes into fade and calls tick(), so both ties are cut before the object
        // goes.
        animator->stopTarget(&fade);
        if (registered) animator->stopAnimation(static_cast<gui::AnimatedObject*>(this));
    }
    for (gui::Bitmap* b : images) delete b;
    delete style;
}

gui::Bitmap* DynamicRangeKnob::image(int32_t index) const {
    if (index < 0 || index >= ImageCount) return nullptr;
    return images[std::size_t(index)];
}

std::pair<float, float> DynamicRangeKnob::maskPositions(int32_t mask) const {
    return mask == 0 || mask == 1 ? masks[std::size_t(mask)] : std::pair<float, float>(-1.0f, -1.0f);
}

void DynamicRangeKnob::setPeer(gui::ValueControl* p) {
    if (p == peer) return;
    if (peer) {
        // A link is recorded on both sides, so both entries go; a leftover one would refer to a
        // control that is no longer the peer.
        std::erase(links, static_cast<gui::Component*>(peer));
        std::erase(peer->links, static_cast<gui::Component*>(this));
    }
    peer = p;
    if (peer) link(peer);
    invalidate();
}

void DynamicRangeKnob::setDynamicGainSource(ILevelSource* source) {
    dynamicGainSource = source;
    // The level is read at once so that the next paint does not show the previous source's gain.
    dynamicGainDb = source ? source->level(ILevelSource::Level) : 0.0f;
    invalidate();
}

void DynamicRangeKnob::componentUnlinked(gui::Component* other) {
    // The style is no control: the control's own handling is not for it.
    if (other == style) {
        // Clearing the pointer keeps the destructor from deleting the style a second time and
        // paint() from using it.
        style = nullptr;
        return;
    }
    Knob::componentUnlinked(other);
    if (other == peer) {
        peer = nullptr;
        invalidate();
    }
}

// ---------------------------------------------------------------- values

float DynamicRangeKnob::positionOf(const gui::ValueControl& c, int32_t v) {
    const float t = c.position(v);
    return c.toNormalised ? c.toNormalised(t) : t;
}

int32_t DynamicRangeKnob::valueAt(float position) const {
    // Doubles and 64-bit sums keep a wide value range from overflowing. With limits of -3000 and
    // 3000, position 0.75 gives 1500; a NaN counts as position 0.
    const double range = double(maximum.value) - double(minimum.value);
    const double p = std::isnan(position) ? 0.0 : std::clamp(double(position), 0.0, 1.0);
    return int32_t(int64_t(minimum.value) + std::llround(p * range));
}

float DynamicRangeKnob::origin(bool& arc) const {
    arc = true;
    // Without a peer the arc starts from the middle of the scale.
    if (!peer) return 0.5f;
    if (!enabled.value && showDefault.value) {
        arc = false;
        return positionOf(*peer, peer->defaultValue.value);
    }
    return positionOf(*peer, peer->value.value);
}

void DynamicRangeKnob::valuePropertyChanged(AbstractProperty* property) {
    Knob::valuePropertyChanged(property);
    // A new default matters as much as a new value, since the fade depends on whether the two
    // differ.
    if (property != &value && property != &defaultValue) return;
    gui::animateInt(animator, &fade, value.value != defaultValue.value ? 255 : 0, this, kFadeMs, gui::MotionLinear, 1);
}

void DynamicRangeKnob::tick() {
    bool arc = true;
    const float b = origin(arc);
    bool changed = b != paintedOrigin;
    if (dynamicGainSource) {
        const float g = dynamicGainSource->level(ILevelSource::Level);
        if (std::fabs(g - dynamicGainDb) > kGainEpsilon) {
            dynamicGainDb = g;
            changed = true;
        }
    }
    if (changed) invalidate();
}

// ---------------------------------------------------------------- hit and scale

int32_t DynamicRangeKnob::alphaAt(gui::Point p) {
    // The hit area is a circle with half the width as its radius, so the corners of the control do
    // not respond.
    const float r = width.get() * 0.5f;
    const float dx = p.x - r, dy = p.y - height.get() * 0.5f;
    return dx * dx + dy * dy <= r * r ? 255 : 0;
}

void DynamicRangeKnob::backingScaleChanged() {
    Knob::backingScaleChanged();
    // The mirrors are copies of the images and the turned layers are copies of either, so both are
    // stale after a scale change.
    buildMirrors();
    invalidateCaches();
}

void DynamicRangeKnob::buildMirrors() {
    // Images 0 to 2 go to slots 4 to 6; the level image has no mirrored form.
    for (int32_t i = RangeMarker; i <= LevelBack; ++i)
        images[std::size_t(MirroredRangeMarker + i)]->copyFlipped(*images[std::size_t(i)], 1);
}

void DynamicRangeKnob::invalidateCaches() {
    masks.fill({-1.0f, -1.0f});
    layers.fill(LayerCache());
    invalidate();
}

// ---------------------------------------------------------------- painting

void DynamicRangeKnob::renderLayer(int32_t layer, const gui::Bitmap* source, float position, bool mirrored) {
    LayerCache& cache = layers[std::size_t(layer - PointerLayer)];
    // The source is not part of the key: another image at the same position and side is not picked
    // up until invalidateCaches() runs.
    if (cache.position == position && cache.mirrored == mirrored) return;
    cache.position = position;
    cache.mirrored = mirrored;
    ++layerRenders;
    gui::Bitmap* out = images[std::size_t(layer)];
    if (!gui::hasPixels(source)) {
        // A layer of size zero has no pixels to paint. The cache is already marked, so an absent
        // source is not tried again at each paint.
        out->setLogicalSize(0, 0);
        return;
    }
    out->setLogicalSize(source->logicalRect().width(), source->logicalRect().height());
    out->clear();
    // The angle is in turns and is converted to radians: 0.25 becomes about 1.57.
    out->drawRotated(*source, float(valueToAngle(valueAt(position)) * 2.0 * std::numbers::pi));
}

void DynamicRangeKnob::renderMask(int32_t mask, float from, float to) {
    std::pair<float, float>& cache = masks[std::size_t(mask)];
    if (cache.first == from && cache.second == to) return;
    cache = {from, to};
    ++maskRenders;
    gui::Bitmap* out = images[std::size_t(LevelBackMask + mask)];
    out->setLogicalSize(width.get(), height.get());
    out->clear();
    const int32_t v0 = valueAt(from), v1 = valueAt(to);
    // Equal ends leave the cleared mask empty, so nothing shows through it.
    if (v0 == v1 || !gui::hasPixels(out)) return;
    // The span is in turns. Half the value range on a 270 degree sweep is 0.375, which needs two
    // wedges of at most a third.
    const double span = std::fabs(double(v1) - double(v0)) / (double(maximum.value) - double(minimum.value)) *
                        double(sweep.value) / 360.0;
    const int32_t wedges = std::max(1, int32_t(std::ceil(span / kMaxWedge)));
    const gui::Point centre(width.get() * 0.5f, height.get() * 0.5f);
    gui::Point a = rayEndPoint(v0);
    for (int32_t k = 1; k <= wedges; ++k) {
        // Multiplying before dividing makes the last wedge end exactly at v1, and 64 bits hold the
        // product.
        const int32_t v = int32_t(int64_t(v0) + (int64_t(v1) - int64_t(v0)) * k / wedges);
        const gui::Point b = rayEndPoint(v);
        out->fillTriangle(centre, a, b, gui::Color(255, 255, 255, 255));
        a = b;
    }
}

void DynamicRangeKnob::paint(gui::Canvas* canvas) {
    drawBackground(canvas);
    bool arc = true;
    const float b = origin(arc);
    paintedOrigin = b;
    const gui::Rect l = local();
    const auto masked = [&](int32_t source, int32_t mask) {
        gui::Bitmap* s = images[std::size_t(source)];
        gui::Bitmap* m = images[std::size_t(mask)];
        if (gui::hasPixels(s) && gui::hasPixels(m))
            canvas->drawBitmapMasked(s, l, gui::Point(0, 0), m, gui::Point(0, 0), fade);
    };
    if (fade > 0 && arc) {
        // A range of 0 sits at the middle position.
        const float m = std::clamp(b + positionOf(*this, value.value) - 0.5f, 0.0f, 1.0f);
        // With the origin at 0.6 and this knob at 0.3, the end is 0.6 + 0.3 - 0.5 = 0.4, which
        // lies below the origin and takes the mirrored images.
        const bool mirrored = m < b;
        renderMask(0, b, m);
        renderLayer(LevelBackLayer, images[std::size_t(mirrored ? MirroredLevelBack : LevelBack)], m, mirrored);
        masked(LevelBackLayer, LevelBackMask);
        if (dynamicGainSource) {
            // This amounts to b plus the gain over 60 dB: from 0.5, a gain of -15 dB reaches 0.25.
            renderMask(1, b, std::clamp((b * kLevelSpanDb + dynamicGainDb) / kLevelSpanDb, 0.0f, 1.0f));
            masked(Level, LevelMask);
        }
        renderLayer(RangeMarkerLayer, images[std::size_t(mirrored ? MirroredRangeMarker : RangeMarker)], m, mirrored);
        // The marker at the origin takes the opposite handedness to the one at the far end, so the
        // flag is inverted too.
        renderLayer(GainMarkerLayer, images[std::size_t(mirrored ? GainMarker : MirroredGainMarker)], b, !mirrored);
        masked(RangeMarkerLayer, LevelBack);
        masked(GainMarkerLayer, LevelBack);
    }
    // From 1 to 254 both the arc and the pointer can show, which makes the crossfade.
    if (fade <= 254) {
        renderLayer(PointerLayer, style ? style->bitmap(Style::SlotPointer) : nullptr, b, false);
        // The pointer rests at 160 and rises to 255 on hover. Unhovered at a fade of 51, it is
        // drawn at 160 * 204 / 255 = 128.
        const int32_t hover = 160 + std::clamp(rollover.alpha, 0, 255) * 95 / 255;
        gui::drawAtOrigin(canvas, images[PointerLayer], int32_t(gui::mul255(uint32_t(hover), uint32_t(255 - fade))));
    }
}
