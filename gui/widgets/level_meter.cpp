/*
 * Draws a multi-channel level meter by copying parts of bitmaps rendered beforehand. Each tick
 * stores two values per slot from its level source and asks for a repaint if one moved. paint
 * first rebuilds the bitmaps when cacheValid has been cleared; then levelToPixel turns the stored
 * values into pixel edges, and drawChannel copies the lit stretch of the bars between those edges.
 * The rebuild also records the colour steps that levelToPixel reads, so it has to come before the
 * channels are drawn. The base display holds the mapping between levels and positions.
 */
#include "gui/widgets/level_meter.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "base/level_mapping.h"
#include "gui/canvas.h"
#include "gui/user_interface.h"
#include "gui/widgets/fade_overlay.h"

namespace gui {

namespace {

float identity(float x) { return x; }

// A null bitmap counts as having no pixels, so optional style images can be passed in unchecked.
bool meterHasPixels(const Bitmap* b) { return b && !b->pixelRect().isEmpty() && b->pixels(); }

// Non-finite levels and positions never reach a conversion or a pixel.
float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// The mean colour of the pixels that are mostly opaque: the colour a
// segment image is recoloured from.
Color meanColour(const Bitmap* b) {
    if (!meterHasPixels(b)) return Color{};
    double r = 0, g = 0, bl = 0;
    std::size_t count = 0;
    for (int32_t y = 0; y < b->pixelHeight(); ++y) {
        for (int32_t x = 0; x < b->pixelWidth(); ++x) {
            const Color c = b->readPixelAt(x, y);
            if (c.alpha < 128) continue;
            r += c.red;
            g += c.green;
            bl += c.blue;
            ++count;
        }
    }
    // With no pixel opaque enough there is nothing to average, and the division below would be by
    // zero.
    if (count == 0) return Color{};
    const double k = 1.0 / double(count);
    return Color{uint8_t(std::lround(r * k)), uint8_t(std::lround(g * k)), uint8_t(std::lround(bl * k)), 255};
}

Color meterToColour(const FloatColor& f) {
    auto byte = [](float v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    return Color{byte(f.red), byte(f.green), byte(f.blue), byte(f.alpha)};
}

// The cache bitmaps are reused, so the canvas state is reset along with the pixels. The clip is
// taken from the new logical size and must therefore follow setLogicalSize.
void prepare(Bitmap* b, float w, float h) {
    b->setLogicalSize(w, h);
    b->clear();
    Canvas* c = b->canvas;
    c->origin.assign(Point());
    c->opacity.assign(255);
    c->clip.assign(b->logicalRect());
}

} // namespace

// ---------------------------------------------------------------- LevelDisplay

LevelDisplay::LevelDisplay(UserInterface* ui, Animator* a)
    : AnimatedControl(ui, a),
      levelDomain(this, ScaleDomain),
      maximum(this, 1.0f),
      minimum(this, -1.0f),
      orientation(this, Orientation::Vertical),
      pixelsPerUnit(this, 4.0f),
      origin(this, 0.0f),
      levelToPositionFunction(identity),
      positionToLevelFunction(identity),
      overlay(new FadeOverlay(ui, a)) {
    if (animator) animator->addObject(this);
    overlay->setBounds(0, 0, width.get(), height.get());
    overlay->anchors.assign(AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    overlay->parent.set(this);
    overlay->setBackdrop(ui->backgroundBitmap(), Point());
}

LevelDisplay::~LevelDisplay() {
    if (animator) animator->stopAnimation(static_cast<AnimatedObject*>(this));
    // Gone already when the tree was torn down from above (only the
    // pointer is compared).
    if (overlay && indexOfChild(overlay) >= 0) delete overlay;
}

void LevelDisplay::relayout() {}

// Once the overlay has left this control the pointer is dropped, so the destructor neither looks
// for it nor deletes it a second time.
void LevelDisplay::childChanged(Control* child, int32_t kind) {
    AnimatedControl::childChanged(child, kind);
    if (kind == ChildRemoved && child == overlay) overlay = nullptr;
}

// Guards the divisions in the mapping: the range domain divides by the span and by the length less
// one, hence at least two pixels; the scale domain divides by pixelsPerUnit. Callers test this
// before they convert.
bool LevelDisplay::mappingUsable() const {
    if (levelDomain.value == RangeDomain) {
        const float span = maximum.value - minimum.value;
        return std::isfinite(span) && span != 0.0f && length() - 1.0f >= 1.0f;
    }
    return std::isfinite(pixelsPerUnit.value) && pixelsPerUnit.value != 0.0f && std::isfinite(origin.value);
}

// Vertical positions grow downwards while levels grow upwards. With the identity function, a range
// of -60 to 0 over a height of 101 maps position 50 to -30; in the scale domain, origin 20 and 4
// pixels per unit map position 60 to (20 - 60) / 4 = -10.
float LevelDisplay::positionToLevel(float pos) {
    if (!mappingUsable()) return positionToLevelFunction(levelDomain.value == RangeDomain ? minimum.value : 0.0f);
    if (levelDomain.value == RangeDomain) {
        if (isVertical())
            return positionToLevelFunction(maximum.value + (minimum.value - maximum.value) * pos / (height.get() - 1));
        return positionToLevelFunction(minimum.value + (maximum.value - minimum.value) * pos / (width.get() - 1));
    }
    if (isVertical()) return positionToLevelFunction((origin.value - pos) / pixelsPerUnit.value);
    return positionToLevelFunction((pos - origin.value) / pixelsPerUnit.value);
}

// The two functions undo each other and have to be changed as a pair. They are not properties, so
// no change notice arrives and relayout is called here to bring the level limits up to date.
void LevelDisplay::useMeterTaper() {
    levelToPositionFunction = unwarpThresholdMeterLevel;
    positionToLevelFunction = warpThresholdMeterLevel;
    relayout();
}

// The pixels per unit that put -90 exactly 98 pixels from the origin under the meter taper: its
// unwarped position times this factor is -98.
float LevelDisplay::thresholdMeterScale() { return 98.0f / -unwarpThresholdMeterLevel(-90.0f); }

void LevelDisplay::propertyChanged(AbstractProperty* property) {
    AnimatedControl::propertyChanged(property);
    if (property == &pixelsPerUnit || property == &origin || property == &levelDomain || property == &minimum ||
        property == &maximum || property == &enabled)
        invalidate();
}

// ----------------------------------------------------------- LevelMeterDisplay

LevelMeterDisplay::Style::Style(UserInterface* ui)
    : Component(ui), background(ui), labels(ui), meter(ui), endImage(ui) {}

LevelMeterDisplay::Style::~Style() {
    background.release();
    labels.release();
    meter.release();
    endImage.release();
}

// Tells a meter image that pictures a whole bar from one that holds a single segment. Missing
// images count as empty rectangles, so two missing ones compare equal.
bool LevelMeterDisplay::Style::meterAndBackgroundSameSize() const {
    const Rect m = meter.bitmap ? meter.bitmap->logicalRect() : Rect();
    const Rect b = background.bitmap ? background.bitmap->logicalRect() : Rect();
    return std::fabs(m.width() - b.width()) <= 0.001f && std::fabs(m.height() - b.height()) <= 0.001f;
}

// The public constructors end up here. The style may be null, and relayout is left to them because
// the styled one still changes size and orientation afterwards.
LevelMeterDisplay::LevelMeterDisplay(UserInterface* ui, Style* s, Animator* a, Styled)
    : LevelDisplay(ui, a),
      labelOffset(this, 0.0f),
      channelLayout(this, 0),
      gap(this, 1),
      levelInterpretation(this, DecibelLevels),
      alpha(this, 255),
      margin(this, 0),
      segmentLength(this, 1.0f),
      style(s) {
    createCaches();
}

// Without a style, the bars bitmap is expected to be loaded from elsewhere and gives the meter its
// size through takeLoadedImage. rebuildCaches returns early in this case and leaves the loaded
// picture alone.
LevelMeterDisplay::LevelMeterDisplay(UserInterface* ui, Animator* a) : LevelMeterDisplay(ui, nullptr, a, Styled{}) {
    bars->changed.addHandler(
        new NotifyEvent::HandlerImpl0<LevelMeterDisplay>(this, &LevelMeterDisplay::takeLoadedImage));
    relayout();
}

LevelMeterDisplay::LevelMeterDisplay(Style* s, Animator* a) : LevelMeterDisplay(s->userInterface, s, a, Styled{}) {
    backgroundImage = new Bitmap(&userInterface->deviceBacking);
    unlitImage = new Bitmap(&userInterface->deviceBacking);
    applyStyleShape();
    relayout();
}

LevelMeterDisplay::LevelMeterDisplay(UserInterface* ui, Style* s, Animator* a) : LevelMeterDisplay(s, a) {
    assert(s->userInterface == ui);
    (void)ui;
}

LevelMeterDisplay::~LevelMeterDisplay() {
    for (Bitmap* b : {bars, backgroundImage, unlitImage, piece, tinted}) delete b;
}

void LevelMeterDisplay::createCaches() {
    bars = new Bitmap(&userInterface->deviceBacking);
    piece = new Bitmap(&userInterface->deviceBacking);
    tinted = new Bitmap(&userInterface->deviceBacking);
    // Two per segment edge of a long meter: rebuilds rarely grow it.
    steps.reserve(16);
}

// A whole-bar image fixes both dimensions. A single segment fixes just the thickness, and its
// short side shows the direction in which segments are stacked: an image 20 wide and 3 high gives
// a vertical meter of width 20 with segments of 3.
void LevelMeterDisplay::applyStyleShape() {
    const Bitmap* m = style->meter.bitmap;
    if (!meterHasPixels(m)) return; // a style without images keeps the defaults
    const float w = m->logicalRect().width(), h = m->logicalRect().height();
    if (style->meterAndBackgroundSameSize()) {
        orientation.assign(h > w ? Orientation::Vertical : Orientation::Horizontal);
        setSize(w, h);
        segmentLength.assign(2.0f);
    } else if (h >= w) {
        orientation.assign(Orientation::Horizontal);
        setSize(width.get(), h);
        segmentLength.assign(w);
    } else {
        orientation.assign(Orientation::Vertical);
        setSize(w, height.get());
        segmentLength.assign(h);
    }
}

void LevelMeterDisplay::takeLoadedImage(void*) {
    const Rect r = bars->logicalRect();
    setSize(r.width(), r.height());
    // A square image makes a vertical meter here, whereas applyStyleShape turns a square one
    // horizontal.
    orientation.assign(r.height() >= r.width() ? Orientation::Vertical : Orientation::Horizontal);
}

// The resting value of a slot. Linear levels rest at 0 and move downwards from there, which is why
// paint combines them with min and decibels with max.
float LevelMeterDisplay::emptyValue() const { return isLinear() ? 0.0f : kEmptyDecibels; }

// The result is used as a divisor and as a loop step, so a length that is not finite or is below
// 0.01 is replaced by 1.
float LevelMeterDisplay::segment() const {
    const float s = segmentLength.value;
    return std::isfinite(s) && s >= 0.01f ? s : 1.0f;
}

void LevelMeterDisplay::setSource(int32_t slot, ILevelSource* source) {
    if (validSlot(slot)) slots[slot].source = source;
}

float LevelMeterDisplay::value(int32_t slot, int32_t which) const {
    return validSlot(slot) && (which == 0 || which == 1) ? slots[slot].values[which] : emptyValue();
}

// Reduces any layout number outside the table to -1, which the methods below take as "no layout":
// channels are then counted by their sources and keep their order.
chl::Layout LevelMeterDisplay::effectiveLayout() const {
    const chl::Layout l = channelLayout.value;
    return l >= 0 && l < chl::kLayoutCount ? l : -1;
}

// Without a layout, counting stops at the first primary slot that has no source: sources in slots
// 0, 1 and 3 give two channels.
int32_t LevelMeterDisplay::channelCount() {
    const chl::Layout l = effectiveLayout();
    if (l >= 0) return std::clamp(chl::channelCount(l), 0, chl::kMaxChannels);
    int32_t n = 0;
    while (n < chl::kMaxChannels && slots[kPrimarySlot + n].source) ++n;
    return n;
}

// Maps a place on the screen to the slot index of the channel shown there. Offsets, groups and
// labels are asked for by place, levels by slot.
int32_t LevelMeterDisplay::channelOrder(int32_t position) {
    const chl::Layout l = effectiveLayout();
    if (l < 0 || position < 0 || position >= chl::kMaxChannels) return position;
    return chl::displayOrder(l)[position];
}

// Without a layout every place is in group 0, so grouping by layout then joins all channels into
// one block.
int32_t LevelMeterDisplay::channelGroup(int32_t position) {
    const chl::Layout l = effectiveLayout();
    if (l < 0 || position < 0 || position >= chl::kMaxChannels) return 0;
    return chl::displayGroups(l)[position];
}

// The near edge of a channel's column. Width 50, margin 2, gap 1 and four channels give columns of
// (50 - 4 - 3) / 4 = 10, at 2, 13, 24 and 35; the pixels left over stay at the far side. A
// position equal to the count is allowed, and callers subtract the gap from it to get the end of
// the last column. The 64-bit sums keep extreme margins and gaps from overflowing.
int32_t LevelMeterDisplay::channelOffset(int32_t position) {
    const int64_t n = channelCount();
    const int64_t m = margin.value;
    if (n <= 0) return int32_t(std::clamp<int64_t>(m, INT32_MIN, INT32_MAX));
    const float extent = isVertical() ? width.get() : height.get();
    const int64_t x = std::isfinite(extent) ? int64_t(std::clamp(extent, -1e9f, 1e9f)) : 0;
    const int64_t g = gap.value;
    const int64_t r = m + int64_t(position) * (g + (x - 2 * m - g * (n - 1)) / n);
    return int32_t(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

// Picks a cell of the label strip, or -1 for none. The special bits are tested before the azimuth;
// the remaining cells lie in pairs, left on the even index and right on the next. A right speaker
// at 30 degrees without the height bit gets 2 + 1 = 3.
int32_t LevelMeterDisplay::speakerLabelCell(int32_t position) {
    const chl::Layout l = effectiveLayout();
    const int32_t channel = channelOrder(position);
    if (l < 0 || channel < 0 || channel >= chl::channelCount(l)) return -1;
    const int32_t code = chl::speakerCodes(l)[channel];
    const int32_t azimuth = code & 0xFF;
    if (code & chl::kLfeBit) return 21;
    if (code & chl::kCentreBit) return azimuth == 180 ? (l == 4 ? 20 : 19) : 18;
    const bool left = code & chl::kLeft, right = code & chl::kRight;
    if (!left && !right) return -1;
    int32_t cell;
    if (code & chl::kHeight)
        cell = azimuth <= 69 ? 12 : azimuth <= 109 ? 14 : 16;
    else
        cell = azimuth <= 29 ? 0 : azimuth <= 49 ? 2 : azimuth <= 69 ? 4 : azimuth <= 109 ? 6 : azimuth <= 134 ? 8 : 10;
    return right ? cell + 1 : cell;
}

// The strip runs along the width for a vertical meter and along the height for a horizontal one.
// An empty rectangle means no label, and drawLabels skips it.
Rect LevelMeterDisplay::speakerLabelRect(int32_t position) {
    const int32_t cell = speakerLabelCell(position);
    const Bitmap* image = style ? style->labels.bitmap : nullptr;
    if (cell < 0 || !image) return Rect();
    const Rect b = image->logicalRect();
    if (isVertical()) {
        const float w = b.width() / kLabelCells;
        return Rect(cell * w, 0, (cell + 1) * w, b.height());
    }
    const float h = b.height() / kLabelCells;
    return Rect(0, cell * h, b.width(), (cell + 1) * h);
}

// Finds the edge of the lit part for a level, rounded to whole segments. Without a usable mapping
// it returns the bottom or the left end, where a decibel bar has no length.
float LevelMeterDisplay::levelToPixel(float level) {
    const float s = segment();
    const bool vertical = isVertical();
    const float w = width.get(), h = height.get();
    if (!mappingUsable()) return vertical ? h : 0.0f;
    const float m = finiteOr(levelToPositionFunction(finiteOr(level, emptyValue())), 0.0f);
    float raw;
    // Horizontal positions are taken relative to the right end by subtracting the width, which is
    // added again after rounding. Segments are laid out from that end, so the rounding grid has to
    // start there too.
    if (levelDomain.value == RangeDomain) {
        const float span = maximum.value - minimum.value;
        raw = vertical ? (h - 1) - (m - minimum.value) * (h - 1) / span : (w - 1) * (m - minimum.value) / span - w;
    } else {
        raw = vertical ? origin.value - m * pixelsPerUnit.value : m * pixelsPerUnit.value + origin.value - w;
    }
    raw = std::clamp(finiteOr(raw, 0.0f), -1e7f, 1e7f);
    // Rounds so that a partly reached segment lights up whole. With segments of 4, a raw position
    // of 20.5 becomes 20 for decibels, which are lit from there to the bottom, and 24 for linear
    // levels, which are lit from the top. The 0.001 keeps a tiny rounding error from lighting one
    // segment more.
    float pos;
    if (vertical)
        pos = isLinear() ? std::ceil(raw / s - 0.001f) * s : std::floor(raw / s + 0.001f) * s;
    else
        pos = (isLinear() ? std::floor(raw / s + 0.001f) * s : std::ceil(raw / s - 0.001f) * s) + w;
    // Keeps the edge in agreement with hard colour changes. With a step at pixel 40 and segments
    // of 2, a level above the step's level ends at 38 or higher up, so that the louder colour
    // shows; any other level stays at 40 or lower down and moves on to the next step. This relies
    // on each block's steps being recorded from the loud end.
    if (vertical && !isLinear()) {
        for (const ColourStep& step : steps) {
            if (level > step.level + 0.001f) {
                pos = std::min(step.position - s, pos);
                break;
            }
            pos = std::max(step.position, pos);
        }
    }
    return pos;
}

// Computes the levels at both ends, to which drawChannel clamps before converting. The quiet end
// is rounded outwards to a whole segment: height 200, origin 20 and segments of 7 give position
// 202, so the lowest level lies past the edge and the bar can empty completely.
void LevelMeterDisplay::relayout() {
    const float s = segment();
    if (!mappingUsable()) {
        // Equal limits clamp each value to the empty one while no mapping is possible.
        high = low = emptyValue();
        return;
    }
    if (isVertical()) {
        high = levelDomain.value == RangeDomain ? positionToLevelFunction(maximum.value)
                                                : positionToLevelFunction(origin.value / pixelsPerUnit.value);
        low = positionToLevel(std::ceil((height.get() - origin.value) / s) * s + origin.value);
    } else {
        high = positionToLevel(width.get());
        low = positionToLevel(std::floor(-origin.value / s) * s + origin.value);
    }
    high = finiteOr(high, emptyValue());
    low = finiteOr(low, emptyValue());
    // A range running the other way still clamps into a valid interval.
    if (low > high) std::swap(low, high);
}

void LevelMeterDisplay::propertyChanged(AbstractProperty* property) {
    LevelDisplay::propertyChanged(property);
    if (property == &pixelsPerUnit || property == &origin || property == &segmentLength || property == &orientation ||
        property == &levelDomain || property == &minimum || property == &maximum) {
        relayout();
        // The cached gradients are laid out around the origin and along the orientation.
        if (property == &origin || property == &orientation) cacheValid = false;
        invalidate();
    } else if (property == &levelInterpretation) {
        // Stored values have no meaning on the other scale, so they rest at the new empty value
        // until the next tick reads them again.
        for (Slot& slot : slots) slot.values[0] = slot.values[1] = emptyValue();
        relayout();
        invalidate();
    } else if (property == &channelLayout || property == &gap || property == &margin) {
        cacheValid = false;
        invalidate();
    } else if (property == &alpha || property == &labelOffset) {
        invalidate();
    }
}

// Fills the primary and the secondary slot of each channel. Value 0 later sets the length of the
// bar and value 1 the place of the peak marker. While the meter is disabled the last values stay
// as they are.
void LevelMeterDisplay::readSources() {
    if (!enabled.value) return;
    const int32_t n = channelCount();
    const float empty = emptyValue();
    bool moved = false;
    for (int32_t c = 0; c < n; ++c) {
        for (Slot* slot : {&slots[kPrimarySlot + c], &slots[c]}) {
            if (!slot->source) continue;
            for (int32_t i = 0; i < 2; ++i) {
                float v = slot->source->level(i);
                // Sources of other instances arrive through proxies: NaN reads as silence.
                if (std::isnan(v)) v = empty;
                // A level that stays at minus infinity gives NaN here, which compares false, so
                // lasting silence asks for no repaint.
                if (std::fabs(v - slot->values[i]) > Control::kDeltaThreshold) moved = true;
                slot->values[i] = v;
            }
        }
    }
    if (moved) invalidate();
}

void LevelMeterDisplay::tick() { readSources(); }

void LevelMeterDisplay::mouseDown(int32_t button, Point p, int32_t flags) {
    LevelDisplay::mouseDown(button, p, flags);
    // Just the stretch on the loud side of the origin reacts: with a vertical origin at 20, a
    // click at 10 resets the peaks and one at 20 does not.
    const bool beyond = isVertical() ? p.y < origin.value : p.x > origin.value;
    if (!beyond) return;
    // Runs over all slots and not just the shown channels, so sources outside the current layout
    // are reset as well.
    for (int32_t c = 0; c < chl::kMaxChannels; ++c) {
        if (ILevelSource* primary = slots[kPrimarySlot + c].source) primary->resetPeaks();
        if (ILevelSource* secondary = slots[c].source) secondary->resetPeaks();
    }
}

void LevelMeterDisplay::resized() {
    LevelDisplay::resized();
    relayout();
    cacheValid = false;
}

// The logical size is unchanged, but the bitmaps hold device pixels and have to be rendered again.
void LevelMeterDisplay::backingScaleChanged() {
    LevelDisplay::backingScaleChanged();
    cacheValid = false;
}

// Leaves room for the labels below the bars. This applies just to a vertical meter with whole-bar
// images and a layout above 1; otherwise the bars take the full area.
Rect LevelMeterDisplay::barArea() const {
    Rect r(0, 0, width.get(), height.get());
    if (isVertical() && sameSizeImages() && effectiveLayout() > 1 && style->labels.bitmap)
        r.bottom -= style->labels.bitmap->logicalRect().height() + labelOffset.value;
    return r;
}

// Tints one segment and stretches it into its place. piece and tinted are scratch bitmaps that the
// next segment overwrites.
void LevelMeterDisplay::drawSegment(Bitmap* target, const Rect& seg, float blockLength, float along, Color colour) {
    Bitmap* image = style->meter.bitmap;
    const Rect ib = image->logicalRect();
    const bool vertical = isVertical();
    Bitmap* source = image;
    if (sameSizeImages()) {
        // Cut the segment's piece: the ends of the image map to the ends of
        // the block, its middle spreads over the block's middle.
        const float imageLength = vertical ? ib.height() : ib.width();
        const float e = vertical ? ib.width() : ib.height();
        const float s = vertical ? seg.height() : seg.width();
        // An image 10 wide and 100 long on a block of 200 with segments of 2 is cut like this:
        // along 4 is taken from 4, along 196 from 100 - 4 = 96, and along 100 from 10 + 90 * 80 /
        // 180 = 50.
        float from;
        if (along < e)
            from = along;
        else if (blockLength - along - s < e)
            from = imageLength - (blockLength - along);
        else
            from = e + (along - e) * std::max(imageLength - 2 * e, 0.0f) / std::max(blockLength - 2 * e, 1.0f);
        // Keeps the cut inside the image, also when the image is shorter than a segment.
        from = std::clamp(from, 0.0f, std::max(imageLength - s, 0.0f));
        const float pieceLength = std::min(s, imageLength);
        // Measured from the loud end: the top, or the right end.
        const Rect src = vertical ? Rect(0, from, ib.width(), from + pieceLength)
                                  : Rect(ib.width() - from - pieceLength, 0, ib.width() - from, ib.height());
        prepare(piece, src.width(), src.height());
        piece->canvas->drawBitmap(image, piece->logicalRect(), src.topLeft(), 255);
        source = piece;
    }
    // meterMean belongs to the whole meter image and not to this piece, so segments are tinted
    // from one common reference. rebuildCaches has to set it before any block is rendered.
    tinted->recolorFrom(*source, colour, 3, meterMean);
    const Rect tb = tinted->logicalRect();
    const float minEdge = std::trunc((vertical ? tb.width() : tb.height()) / 3.0f);
    target->canvas->drawStretched(tinted, tb, seg, 255, minEdge);
}

// Fills a block segment by segment from the loud end, each in the one colour the gradient has at
// its centre. With recordSteps it also notes where the gradient jumps.
void LevelMeterDisplay::renderBlock(Bitmap* target, const Rect& block, const Gradient& gradient, float start,
                                    bool recordSteps) {
    const Bitmap* image = style->meter.bitmap;
    if (!meterHasPixels(image) || block.isEmpty()) return;
    const bool vertical = isVertical();
    const float s = sameSizeImages()
                        ? segment()
                        : std::max(vertical ? image->logicalRect().height() : image->logicalRect().width(), 1.0f);
    const float blockLength = vertical ? block.height() : block.width();
    // One segment is added for the remainder: a block of 100 with segments of 3 takes 34, the last
    // of which begins at 99.
    const int64_t k = int64_t(blockLength) / std::max<int64_t>(int64_t(s), 1) + 1;
    int32_t previous = 0;
    for (int64_t i = 0; i < k; ++i) {
        const float along = float(i) * s;
        const float centre = (along + 0.5f * s) / blockLength;
        // Vertically `start` at the top to 1 at the bottom; horizontally 1 at
        // the left to `start` at the right end.
        const float position = start + (1.0f - start) * centre;
        const Rect seg = vertical ? Rect(block.left, block.top + along, block.right, block.top + along + s)
                                  : Rect(block.right - along - s, block.top, block.right - along, block.bottom);
        if (recordSteps) {
            const int32_t index = gradient.segmentIndex(position);
            // An index that moves on by two or more between neighbouring segments means that a
            // whole gradient section fell between their centres, which is a hard colour edge. The
            // step pairs the pixel edge of the new segment with the level at the exact stop.
            if (index - previous >= 2) {
                const float stop = gradient.stopPosition(previous);
                // Undoes the position formula above to find how far along the block the stop lies.
                const float pixel = (stop - start) / std::max(1.0f - start, 1e-6f) * blockLength;
                const float edge = vertical ? seg.top : seg.right;
                steps.push_back({edge, positionToLevel(vertical ? block.top + pixel : block.right - pixel)});
            }
            // An index below zero, before the first stop, is stored as 0 so that stopPosition gets
            // a valid one.
            previous = std::max(index, 0);
        }
        drawSegment(target, seg, blockLength, along, meterToColour(gradient.colorAt(position)));
    }
}

// Renders the bitmaps in order of need: first the background, then the unlit and lit blocks, and
// last the unlit columns copied onto the background. An unstyled meter has nothing to rebuild.
void LevelMeterDisplay::rebuildCaches() {
    if (!style || cacheValid) return;
    ++rebuilds;
    const float w = width.get(), h = height.get();
    const bool vertical = isVertical();
    const Rect area = barArea();
    const Bitmap* end = style->endImage.bitmap;
    const Rect endRect = meterHasPixels(end) ? end->logicalRect() : Rect();
    const Rect endBand =
        vertical ? Rect(area.left, 0, area.right, endRect.height()) : Rect(w - endRect.width(), 0, w, endRect.height());
    // The unlit part ends where the end image begins, so the two do not overlap.
    Rect unlit = area;
    if (vertical)
        unlit.top = std::max(unlit.top, endBand.bottom);
    else
        unlit.right = std::min(unlit.right, endBand.left);

    const float o = origin.value;
    // Chooses the start value so that the gradient reads 0 at the origin and 1 at the quiet end.
    // Origin 20 and height 220 give -20 / 200 = -0.1 at the top; a horizontal meter with origin
    // 200 and width 220 gives the same at its right end.
    const float litStart = vertical ? -o / std::max(h - o, 1.0f) : 1.0f - w / std::max(o, 1.0f);
    const float unlitStart =
        vertical ? (endRect.height() - o) / std::max(h - o, 1.0f) : 1.0f - (w - endRect.width()) / std::max(o, 1.0f);

    prepare(backgroundImage, w, h);
    if (!unlit.isEmpty())
        backgroundImage->fillGradient(unlit, &style->backgroundGradient,
                                      vertical ? Direction::TopToBottom : Direction::RightToLeft, 0.0f, 1.0f);
    if (meterHasPixels(end) && !endBand.isEmpty())
        backgroundImage->canvas->drawStretched(style->endImage.bitmap, endRect, endBand, 255, 0);

    prepare(bars, w, h);
    // renderBlock appends to the list, so steps from the previous rebuild have to go first.
    steps.clear();
    prepare(unlitImage, w, h);
    meterMean = meanColour(style->meter.bitmap);

    const int32_t n = channelCount();
    const ChannelGrouping grouping = style->channelGrouping;
    auto crossRect = [&](const Rect& along, float from, float to) {
        return vertical ? Rect(from, along.top, to, along.bottom) : Rect(along.left, from, along.right, to);
    };
    // Unlit blocks pass false for recordSteps, since the steps describe the colours of the lit
    // bars.
    auto drawUnlit = [&](float from, float to) {
        const Rect r = crossRect(unlit, from, to);
        if (r.isEmpty()) return;
        Bitmap* bg = style->background.bitmap;
        if (meterHasPixels(bg))
            unlitImage->canvas->drawStretched(bg, bg->logicalRect(), r, 255, 0);
        else
            renderBlock(unlitImage, r, style->unlitGradient, unlitStart, false);
    };
    int32_t first = 0;
    // Each pass takes one block: all channels, a run of neighbours in the same group, or a single
    // channel. Groups 0, 0, 1, 2, 2 make three blocks.
    while (first < n) {
        int32_t last = first;
        if (grouping == OneBar)
            last = n - 1;
        else if (grouping == GroupByLayout)
            while (last + 1 < n && channelGroup(last + 1) == channelGroup(first)) ++last;
        const float from = float(channelOffset(first)), to = float(channelOffset(last + 1) - gap.value);
        drawUnlit(from, to);
        // The gap to the next block shows the unlit image too, dimmed below.
        if (last + 1 < n) drawUnlit(to, float(channelOffset(last + 1)));
        renderBlock(bars, crossRect(area, from, to), style->litGradient, litStart, true);
        first = last + 1;
    }

    if (n > 0) {
        auto copy = [&](float from, float to, int32_t a) {
            const Rect r = crossRect(Rect(0, 0, w, h), from, to);
            if (!r.isEmpty()) backgroundImage->canvas->drawBitmap(unlitImage, r, r.topLeft(), a);
        };
        // One bar is copied in a single piece, since it has no gaps to dim. Otherwise columns are
        // copied at full strength and the gaps between them with the style's alpha.
        if (grouping == OneBar) {
            copy(float(channelOffset(0)), float(channelOffset(n) - gap.value), 255);
        } else {
            for (int32_t p = 0; p < n; ++p) {
                const float columnEnd = float(channelOffset(p + 1) - gap.value);
                copy(float(channelOffset(p)), columnEnd, 255);
                if (p + 1 < n) copy(columnEnd, float(channelOffset(p + 1)), style->alpha);
            }
        }
    }
    cacheValid = true;
}

// Copies a channel's bar and its peak marker, one segment long unless stretched to the origin, out
// of the bars bitmap. Pixels normally come from the same place they go to, so their colour depends
// on the position.
void LevelMeterDisplay::drawChannel(Canvas* canvas, const float values[2], float x, float w, int32_t channelAlpha) {
    // channelAlpha weakens the bar alone; the peak marker is drawn with the plain alpha.
    const int32_t a = alpha.value * channelAlpha / 255;
    // Plus infinity is shown as the highest level; minus infinity and NaN as the lowest.
    const float p0 = levelToPixel(std::clamp(finiteOr(values[0], values[0] > 0 ? high : low), low, high));
    const float p1 = levelToPixel(std::clamp(finiteOr(values[1], values[1] > 0 ? high : low), low, high));
    const float s = segment(), o = origin.value;
    const float W = width.get(), H = height.get();
    auto draw = [&](const Rect& r, Point from, int32_t withAlpha) {
        if (!r.isEmpty()) canvas->drawBitmap(bars, r, from, withAlpha);
    };
    auto same = [&](const Rect& r, int32_t withAlpha) { draw(r, r.topLeft(), withAlpha); };
    if (isVertical()) {
        if (!isLinear()) {
            same(Rect(x, clipAtOrigin ? std::max(p0, o) : p0, x + w, H), a);
            // With clipping, a peak beyond the origin is drawn just inside it, but with pixels
            // from just outside, so it keeps the louder colour. For origin 20 and segments of 2,
            // the marker covers 20 to 22 and shows the pixels of 18 to 20. Without clipping,
            // peakToOrigin can stretch the marker back to the origin.
            if (clipAtOrigin && p1 < o)
                draw(Rect(x, o, x + w, o + s), Point(x, o - s), alpha.value);
            else
                same(Rect(x, p1, x + w, peakToOrigin && p1 + s <= o ? o : p1 + s), alpha.value);
        } else {
            // Linear bars hang from the top. With a whole-bar image, a level still resting at the
            // origin starts there and leaves nothing to draw; once past it, the bar starts at the
            // edge.
            const float t = sameSizeImages() && p0 <= o + 0.1f ? o : 0.0f;
            same(Rect(x, t, x + w, p0), a);
            same(Rect(x, std::max(p1 - s, t), x + w, p1), alpha.value);
        }
    } else {
        // The mirror of the vertical case: the loud end is on the right, so decibel bars grow from
        // 0 and linear ones from the right end.
        if (!isLinear()) {
            same(Rect(0, x, clipAtOrigin ? std::min(p0, o) : p0, x + w), a);
            if (clipAtOrigin && p1 > o)
                draw(Rect(o - s, x, o, x + w), Point(o, x), alpha.value);
            else
                same(Rect(peakToOrigin && p1 - s >= o ? o : p1 - s, x, p1, x + w), alpha.value);
        } else {
            const bool toOrigin = sameSizeImages() && o - 0.1f <= p0;
            const float e = toOrigin ? o : W;
            same(Rect(p0, x, e, x + w), a);
            same(Rect(p1, x, toOrigin ? std::min(p1 + s, e) : p1 + s, x + w), alpha.value);
        }
    }
}

// Centres each label between the starts of its column and the next. In a horizontal meter, starts
// of 13 and 24 with a cell 9 high give (37 - 9) / 2 = 14. Layouts 0 and 1 and a missing layout
// show no labels.
void LevelMeterDisplay::drawLabels(Canvas* canvas) {
    Bitmap* image = style->labels.bitmap;
    if (!meterHasPixels(image) || effectiveLayout() <= 1) return;
    const int32_t n = channelCount();
    for (int32_t p = 0; p < n; ++p) {
        const Rect cell = speakerLabelRect(p);
        if (cell.isEmpty()) continue;
        const float cellLength = isVertical() ? cell.width() : cell.height();
        float start = std::trunc((float(channelOffset(p)) + float(channelOffset(p + 1)) - cellLength) * 0.5f);
        Rect to;
        if (isVertical()) {
            start -= float(margin.value);
            const float y = height.get() - labelOffset.value - cell.height();
            to = Rect(start, y, start + cell.width(), y + cell.height());
        } else {
            const float x0 = labelOffset.value;
            to = Rect(x0, start, x0 + cell.width(), start + cell.height());
        }
        canvas->drawBitmap(image, to, cell.topLeft(), 255);
    }
}

void LevelMeterDisplay::paint(Canvas* canvas) {
    rebuildCaches();
    if (style && meterHasPixels(backgroundImage))
        canvas->drawBitmap(backgroundImage, backgroundImage->logicalRect(), Point(), 255);
    const int32_t n = channelCount();
    // Without a usable mapping no bars are drawn, but the background and the labels still appear.
    if (n > 0 && mappingUsable() && meterHasPixels(bars)) {
        // The single bar shows the loudest primary value of each kind, starting from silence;
        // secondary slots take no part in it.
        if (style && style->channelGrouping == OneBar) {
            float combined[2] = {emptyValue(), emptyValue()};
            for (int32_t c = 0; c < n; ++c) {
                const Slot& slot = slots[kPrimarySlot + c];
                if (!slot.source) continue;
                for (int32_t i = 0; i < 2; ++i)
                    combined[i] =
                        isLinear() ? std::min(combined[i], slot.values[i]) : std::max(combined[i], slot.values[i]);
            }
            const float from = float(channelOffset(0));
            drawChannel(canvas, combined, from, float(channelOffset(n) - gap.value) - from, 255);
        } else {
            for (int32_t p = 0; p < n; ++p) {
                const int32_t c = channelOrder(p);
                if (c < 0 || c >= chl::kMaxChannels) continue;
                const float from = float(channelOffset(p));
                const float w = float(channelOffset(p + 1) - gap.value) - from;
                drawChannel(canvas, slots[kPrimarySlot + c].values, from, w, 255);
                // The secondary source shares its channel's column and is drawn over the primary
                // one, its bar weakened by secondaryAlpha.
                if (slots[c].source) drawChannel(canvas, slots[c].values, from, w, secondaryAlpha);
            }
        }
    }
    if (style) drawLabels(canvas);
}

} // namespace gui
