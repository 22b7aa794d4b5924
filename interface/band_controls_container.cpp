/*
 * Builds and draws the background of a strip that can change its width. Tinted copies of the
 * shared images are made first, then a cache is composed from them for the current size, and paint
 * copies only that cache. Toggling dynamicsExpanded resizes the strip, at once or through the
 * animator. Changes of the bounds also move the owner's MIDI learn selector and surround popup
 * along.
 */
#include "interface/band_controls_container.h"

#include <algorithm>
#include <cmath>

#include "gui/animation.h"
#include "gui/canvas.h"
#include "gui/user_interface.h"
#include "gui/widgets/popup_button.h"

namespace {

// Positions of the strip's images in the window's shared bitmap list.
constexpr int32_t kBackgroundImage = TarnInterface::kFirstEditorBitmap;
constexpr int32_t kGlowImage = TarnInterface::kFirstEditorBitmap + 1;
constexpr int32_t kDynamicBackgroundImage = TarnInterface::kFirstEditorBitmap + 3;
constexpr int32_t kDynamicGlowImage = TarnInterface::kFirstEditorBitmap + 4;

float widthOf(const gui::Bitmap* b) { return b ? b->logicalRect().width() : 0.0f; }
float heightOf(const gui::Bitmap* b) { return b ? b->logicalRect().height() : 0.0f; }

} // namespace

TarnInterface::BandControlsContainer::BandControlsContainer(TarnInterface* o)
    : gui::Control(o->ui),
      color(this, gui::Color(0, 0, 0, 255)),
      active(this, true),
      dynamicsExpanded(this, false),
      owner(o) {
    // All four bitmaps must exist before rebuildBitmaps, which dereferences them.
    gui::DeviceBacking* backing = &userInterface->deviceBacking;
    background = std::make_unique<gui::Bitmap>(backing);
    middleColumn = std::make_unique<gui::Bitmap>(backing);
    dynamicsBackground = std::make_unique<gui::Bitmap>(backing);
    cache = std::make_unique<gui::Bitmap>(backing);
    cache->transparent.assign(true);
    rebuildBitmaps();
    const gui::Rect& b = bounds.value;
    setBounds(b.left, b.top, baseWidth(), baseHeight());
}

TarnInterface::BandControlsContainer::~BandControlsContainer() = default;

gui::Bitmap* TarnInterface::BandControlsContainer::sharedImage(int32_t index) const {
    return owner->sharedBitmapAt(index);
}

float TarnInterface::BandControlsContainer::baseWidth() const { return widthOf(sharedImage(kBackgroundImage)); }

float TarnInterface::BandControlsContainer::baseHeight() const { return heightOf(sharedImage(kBackgroundImage)); }

// With a dynamics image 420 wide and a plain one 300 wide this is 120. It is zero or less when the
// dynamics image is missing, and composeBackground then skips the fade.
float TarnInterface::BandControlsContainer::dynamicsExtraWidth() const {
    return widthOf(sharedImage(kDynamicBackgroundImage)) - baseWidth();
}

void TarnInterface::BandControlsContainer::paintGlowed(gui::Bitmap& target, const gui::Bitmap* base,
                                                       const gui::Bitmap* glow, gui::Point at) {
    if (!base) {
        target.setPixelSize(0, 0);
        return;
    }
    // The glow is drawn onto a copy, so the shared image stays untinted for the next colour.
    target.assign(*base);
    if (!glow) return;
    gui::Bitmap tinted(&userInterface->deviceBacking);
    tinted.recolorFrom(*glow, color.value, 0, gui::Color(0, 0, 0, 0));
    const gui::Rect r = tinted.logicalRect();
    target.drawBitmap(&tinted, gui::Rect(at.x, at.y, at.x + r.width(), at.y + r.height()), gui::Point(0, 0),
                      glowAlpha());
}

void TarnInterface::BandControlsContainer::rebuildBitmaps() {
    // This has to come first: the middle column is cropped from the tinted background.
    paintGlowed(*background, sharedImage(kBackgroundImage), sharedImage(kGlowImage), {kGlowLeft, kGlowTop});
    const float bw = baseWidth(), bh = baseHeight();
    const float scale = userInterface->deviceBacking.scale();
    if (bw > 0.0f && bh > 0.0f) {
        // One device pixel from the middle: what the widened part repeats.
        const float column = 1.0f / scale;
        middleColumn->cropFrom(*background, gui::Rect(bw / 2, 0, bw / 2 + column, bh), gui::Rect(0, 0, column, bh));
    } else {
        middleColumn->setPixelSize(0, 0);
    }
    paintGlowed(*dynamicsBackground, sharedImage(kDynamicBackgroundImage), sharedImage(kDynamicGlowImage), {0, 0});
    composeBackground();
}

void TarnInterface::BandControlsContainer::composeBackground() {
    const float w = width.get(), h = height.get();
    const float bw = baseWidth(), dw = dynamicsExtraWidth();
    const float half = bw / 2;
    cache->setLogicalSize(w, h);
    cache->clear();
    if (bw <= 0.0f || w <= 0.0f || h <= 0.0f) return;

    cache->drawBitmap(background.get(), gui::Rect(0, 0, half, h), gui::Point(0, 0), 255);
    // The middle column repeated once per device pixel of the extra width.
    const float scale = userInterface->deviceBacking.scale();
    // With a background 300 wide, a strip 340 wide and a scale of 2, x runs from 300 up to 380: 80
    // columns of half a unit cover 150 to 190, where the right half begins. Counting in whole
    // device pixels keeps the columns on the pixel grid. A strip no wider than the background gets
    // no columns.
    const int32_t first = int32_t(std::lround(half * scale));
    const int32_t last = int32_t(std::lround((half + (w - bw)) * scale));
    for (int32_t x = first; x < last; ++x) {
        const float left = float(x) / scale;
        cache->drawBitmap(middleColumn.get(), gui::Rect(left, 0, left + 1.0f / scale, h), gui::Point(0, 0), 255);
    }
    cache->drawBitmap(background.get(), gui::Rect(w - half, 0, w, h), gui::Point(half, 0), 255);

    if (dw <= 0.0f) return;
    // The fade follows the width itself, so it keeps step with an animated resize: 40 extra units
    // out of 120 give 85, and the full extra width gives 255.
    const double e = double(w - bw) * 255.0 / double(dw);
    const int32_t alpha = std::clamp(int32_t(std::lround(e)), 0, 255);
    if (alpha == 0) return;
    // The dynamics background split at its middle, its right end on the strip's.
    const float dynamicsWidth = widthOf(dynamicsBackground.get());
    gui::Bitmap section(&userInterface->deviceBacking);
    section.transparent.assign(true);
    section.setLogicalSize(w, h);
    section.clear();
    section.drawBitmap(dynamicsBackground.get(), gui::Rect(0, 0, w / 2, h), gui::Point(0, 0), 255);
    // Source x counts from the image's right end. For an image 420 wide in a strip 340 wide, the
    // left half shows 0 to 170 and this half 250 to 420; the 80 units between come into view as
    // the strip widens.
    section.drawBitmap(dynamicsBackground.get(), gui::Rect(w / 2, 0, w, h), gui::Point(dynamicsWidth - w / 2, 0), 255);
    cache->drawBitmap(&section, gui::Rect(0, 0, w, h), gui::Point(0, 0), alpha);
}

// Tests the tinted plain background, not the composed cache, and answers only 0 or 255. With a
// background 300 wide and a strip 340 wide, x 330 reads the pixel at 290, while x 160 in the
// widened part reads the middle at 150.
int32_t TarnInterface::BandControlsContainer::alphaAt(gui::Point p) {
    const float bw = baseWidth(), w = width.get();
    float x = p.x;
    // The right end of the background answers for the right end of the strip.
    if (x > bw / 2) x = std::max(bw + x - w, bw / 2);
    const gui::Rect r = background->logicalRect();
    if (!r.contains(gui::Point(x, p.y))) return 0;
    return background->readPixel(gui::Point(x, p.y)).alpha >= 128 ? 255 : 0;
}

void TarnInterface::BandControlsContainer::paint(gui::Canvas* canvas) {
    const gui::Rect r = cache->logicalRect();
    canvas->drawBitmap(cache.get(), gui::Rect(0, 0, r.width(), r.height()), gui::Point(0, 0), 255);
}

void TarnInterface::BandControlsContainer::backingScaleChanged() {
    gui::Control::backingScaleChanged();
    // The middle column is one device pixel wide, so a new scale needs the whole chain and not
    // just the cache.
    rebuildBitmaps();
    invalidate();
}

void TarnInterface::BandControlsContainer::resized() {
    // The tinted images do not depend on the strip's size, so only the cache is composed again.
    composeBackground();
    gui::Control::resized();
}

void TarnInterface::BandControlsContainer::propertyChanged(AbstractProperty* property) {
    gui::Control::propertyChanged(property);
    if (property == &bounds) {
        if (owner->midiLearnController) owner->placeMidiLearnBandSelector();
        if (owner->surroundButton) owner->surroundButton->positionPopup();
    } else if (property == &color || property == &active) {
        // The active state counts here as well, because glowAlpha is baked into the tinted
        // bitmaps.
        rebuildBitmaps();
        invalidate();
    } else if (property == &dynamicsExpanded) {
        const float targetWidth = baseWidth() + (dynamicsExpanded.value ? dynamicsExtraWidth() : 0.0f);
        const gui::Point target(targetWidth, baseHeight());
        if (opacity.value < 1) {
            // A hidden strip has nothing to show moving.
            if (owner->animator) owner->animator->stopTarget(&size);
            const gui::Rect& b = bounds.value;
            setBounds(b.left, b.top, target.x, target.y);
        } else {
            gui::animateDelegatingPointProperty(owner->animator, &size, target, this);
        }
    }
}
