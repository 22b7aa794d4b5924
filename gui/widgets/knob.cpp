/*
 * Implements a rotary value control and the set of images it is drawn with. A value maps to an
 * angle counted in turns, 0 at 12 o'clock and growing clockwise, and pointer positions are mapped
 * back by the inverse. Mouse and wheel handlers hand differences to change(); when the value
 * property changes, the angle is recomputed and a repaint requested if it moved enough. Painting
 * lays a cached, rotated pointer image over the background. Whether the style has a background
 * image decides both the hit test and what a press does.
 */
#include "gui/widgets/knob.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/files.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/user_interface.h"

namespace gui {

namespace {

// Wraps into [0, 1), negative numbers included.
double frac(double x) {
    const double f = x - std::floor(x);
    // For a tiny negative x such as -1e-20 the subtraction rounds to exactly 1.0, which would fall
    // outside the half-open range.
    return f >= 1.0 ? 0.0 : f;
}

// Distance between two angles around the turn.
double turnDistance(double a, double b) {
    // The shorter way round: 0.95 and 0.05 give frac(0.9) = 0.9, so the result is 0.1 and not 0.9.
    const double d = frac(a - b);
    return std::min(d, 1.0 - d);
}

Point centreOf(const Rect& r) { return Point((r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f); }

} // namespace

void drawAtOrigin(Canvas* canvas, Bitmap* b, int32_t alpha) {
    if (!hasPixels(b)) return;
    const Rect r = b->logicalRect();
    canvas->drawBitmap(b, Rect(0, 0, r.width(), r.height()), Point(0, 0), alpha);
}

// ---------------------------------------------------------------- Style

Knob::Style::Style(UserInterface* ui)
    : Component(ui),
      grabTolerance(this, 30.0f),
      outerRadius(this, 0.0f),
      innerRadius(this, 2.0f),
      inset(this, 0.0f),
      margins(this, Rect(0, 0, 0, 0)),
      slots(BitmapHolder::makeHolders(ui, kSlotCount)) {}

// Each holder is released explicitly; slots that were given a shared bitmap sit beside slots whose
// bitmap was made here and marked owned.
Knob::Style::~Style() {
    for (BitmapHolder& h : slots) h.release();
}

// An index out of range yields the interface's default bitmap, so callers test the result with
// hasPixels() instead of checking the slot first.
Bitmap* Knob::Style::bitmap(int32_t slot) const {
    if (slot < 0 || slot >= kSlotCount) return userInterface->defaultBitmap;
    // Tinted pointers have no image to resample: they are made again from
    // the source's, which has followed the new scale by now.
    if (tintSource && slot >= SlotPointer && tintScale != userInterface->deviceBacking.scale()) retint();
    return slots[std::size_t(slot)].bitmap;
}

// The old content is released before the pointer is replaced. The shared bitmap is not marked as
// owned here, so it must stay alive while the slot refers to it; null just empties the slot.
void Knob::Style::setSlot(int32_t slot, Bitmap* shared) {
    BitmapHolder& h = slots[std::size_t(slot)];
    h.release();
    if (shared) h.bitmap = shared;
}

Bitmap* Knob::Style::ownedSlotBitmap(int32_t slot) {
    if (slot < 0 || slot >= kSlotCount) return nullptr;
    // The caller is about to fill this bitmap itself. Ending the tint keeps a later scale change
    // from painting over it, and it ends for all pointer slots, not just this one.
    if (slot >= SlotPointer) tintSource = nullptr;
    BitmapHolder& h = slots[std::size_t(slot)];
    // A shared bitmap is replaced by a fresh one, so that writing to the result does not alter an
    // image used elsewhere.
    if (!h.owned) {
        h.bitmap = new Bitmap(&userInterface->deviceBacking);
        h.owned = true;
    }
    return h.bitmap;
}

void Knob::Style::setBitmaps(int32_t background, int32_t backgroundHover, int32_t pointer, int32_t pointerHover) {
    const std::vector<Bitmap*>& list = userInterface->bitmapList->bitmaps;
    auto entry = [&list](int32_t index) -> Bitmap* {
        // Indexes outside the list, -1 for example, mean no image and leave the slot empty.
        if (index < 0 || std::size_t(index) >= list.size()) return nullptr;
        return list[std::size_t(index)];
    };
    tintSource = nullptr;
    setSlot(SlotBackground, entry(background));
    setSlot(SlotBackgroundHover, entry(backgroundHover));
    setSlot(SlotPointer, entry(pointer));
    setSlot(SlotPointerHover, entry(pointerHover));
    // The list supplies no images for these two looks. They are emptied so that updateCache()
    // falls back to the hover pointer instead of showing one from an earlier set.
    setSlot(SlotPointerRing, nullptr);
    setSlot(SlotPointerDragging, nullptr);
    // A radius of 0 means not set yet, so it is derived from the background: 100 wide gives 48. A
    // radius that is already set stays, even when a different background arrives.
    if (outerRadius.value == 0.0f && hasPixels(bitmap(SlotBackground)))
        outerRadius.assign(bitmap(SlotBackground)->logicalRect().width() * 0.5f - 2.0f);
}

// Backgrounds are shared with the source, while each pointer the source has gets a bitmap of its
// own, filled by retint(). The first colour pair is for the normal pointer, the second for the
// hover, ring and dragging looks. The source is kept by address for later scale changes, so it
// must outlive this style or at least its tint.
void Knob::Style::copyTintedWith(const Style& source, Color pointerA, Color otherA, Color pointerB, Color otherB) {
    tintSource = nullptr;
    for (int32_t slot : {SlotBackground, SlotBackgroundHover}) setSlot(slot, source.bitmap(slot));
    for (int32_t slot = SlotPointer; slot < kSlotCount; ++slot) {
        setSlot(slot, nullptr);
        if (!hasPixels(source.bitmap(slot))) continue;
        BitmapHolder& h = slots[std::size_t(slot)];
        h.bitmap = new Bitmap(&userInterface->deviceBacking);
        h.owned = true;
    }
    tintSource = &source;
    tintPointer[0] = pointerA;
    tintPointer[1] = pointerB;
    tintOther[0] = otherA;
    tintOther[1] = otherB;
    retint();
    grabTolerance.assign(source.grabTolerance.value);
    outerRadius.assign(source.outerRadius.value);
    innerRadius.assign(source.innerRadius.value);
    inset.assign(source.inset.value);
    margins.assign(source.margins.value);
}

void Knob::Style::copyTinted(const Style& source, Color a, Color b) { copyTintedWith(source, a, a, b, b); }

// Runs from the const getter, since only the pixels and the remembered scale change. Asking the
// source through bitmap() lets a source that is itself tinted bring its pointers up to date first.
void Knob::Style::retint() const {
    tintScale = userInterface->deviceBacking.scale();
    for (int32_t slot = SlotPointer; slot < kSlotCount; ++slot) {
        const BitmapHolder& h = slots[std::size_t(slot)];
        const Bitmap* from = tintSource->bitmap(slot);
        const Color* pair = slot == SlotPointer ? tintPointer : tintOther;
        // A slot that had no source image at copy time owns no bitmap and is skipped, even if the
        // source gains an image later.
        if (h.owned && hasPixels(from)) h.bitmap->recolorFrom(*from, pair[0], 0, pair[1]);
    }
}

// ---------------------------------------------------------------- Knob

Knob::Knob(UserInterface* ui, Animator* animator, Style* s)
    : RolloverValueControl(ui, animator),
      acceleration(this, true),
      orientation(this, Orientation::Vertical),
      circularHit(this, false),
      jumpLimit(this, true),
      sweep(this, 300.0f),
      offset(this, 0.0f),
      showDefault(this, false),
      fineFactor(this, 0.1f),
      contentAdjust(this, Rect(0, 0, 0, 0)),
      dragHelper(ui),
      style(s),
      cache(new Bitmap(&ui->deviceBacking)) {
    // The base class starts with its own range, so the drag helper, the size and the angle are
    // brought in line once here; later changes arrive through valuePropertyChanged().
    dragHelper.steps.assign(maximum.value - minimum.value);
    updateBoundsFromStyle();
    clampAnglesAndUpdate();
    gestureFlags.assign(1);
}

// Only the cache belongs to the knob; the style is borrowed and must outlive it.
Knob::~Knob() { delete cache; }

bool Knob::hasBackground() const { return style && hasPixels(style->bitmap(Style::SlotBackground)); }

double Knob::valueToAngle(int32_t v) const {
    // The sweep is centred on 12 o'clock, then shifted by the offset. With a sweep of 300 and no
    // offset it starts at 1 - 300/720 = 0.583 (210 degrees), and the maximum lands at 0.583 +
    // 0.833, wrapped to 0.417 (150 degrees).
    const double start = frac(1.0 - double(sweep.value) / 720.0 + double(offset.value) / 360.0);
    const double range = double(maximum.value) - double(minimum.value);
    // An empty range has no proportion to compute, so the pointer rests at the start of the sweep.
    double t = range > 0 ? (double(v) - double(minimum.value)) / range : 0.0;
    if (transformBehavior.value == TransformBehavior::Drawing && toNormalised) t = double(toNormalised(float(t)));
    if (!std::isfinite(t)) t = 0.0;
    return frac(start + double(sweep.value) / 360.0 * t);
}

int32_t Knob::angleToValue(double a) const {
    const double s = double(sweep.value) / 360.0;
    // Measured from 6 o'clock, less half the gap the sweep leaves there. With a sweep of 300 the
    // top gives (0.5 - 0.083) / 0.833 = 0.5. Angles inside the gap fall below 0 or above 1 and are
    // clamped below, to the minimum on its left half and the maximum on its right.
    double t = (frac(a - double(offset.value) / 360.0 - 0.5) - (1.0 - s) * 0.5) / s;
    if (transformBehavior.value == TransformBehavior::Drawing && fromNormalised) t = double(fromNormalised(float(t)));
    const double range = double(maximum.value) - double(minimum.value);
    // Adds half a step so that the cast rounds to the nearest value: with a range of 100, t = 0.5
    // gives 50.5 and then 50. A range of 0 gives NaN here, which the next test turns into the
    // minimum.
    double steps = (0.5 / range + t) * range;
    // Clamped while still a double: a NaN or a huge taper result has no int.
    if (!(steps >= 0.0)) steps = 0.0;
    steps = std::min(steps, range);
    return int32_t(int64_t(minimum.value) + int64_t(steps));
}

double Knob::pointToAngle(Point p) const {
    const Point c = centreOf(local());
    const double dx = double(p.x) - double(c.x), dy = double(p.y) - double(c.y);
    // The exact centre has no direction; it counts as 12 o'clock.
    if (dx == 0.0 && dy == 0.0) return 0.0;
    // atan2 is 0 to the right and, with y growing downwards, -0.25 turns at the top; adding a
    // quarter turn puts 0 at the top.
    return frac(std::atan2(dy, dx) / (2.0 * std::numbers::pi) + 0.25);
}

Point Knob::rayEndPoint(int32_t v) const {
    const double a = 2.0 * std::numbers::pi * valueToAngle(v);
    const Point c = centreOf(local());
    // Four times the height puts the point well outside the control. Sine for x and negative
    // cosine for y match the angle convention: 0.25 turns leads straight to the right.
    const double length = 4.0 * double(local().height());
    return Point(float(c.x + std::sin(a) * length), float(c.y - std::cos(a) * length));
}

bool Knob::onRing(Point p, double a, float toleranceDegrees) const {
    if (!style) return false;
    // Written as a negated comparison so that a NaN angle counts as a miss.
    if (!(turnDistance(pointToAngle(p), a) <= double(toleranceDegrees) / 360.0)) return false;
    const Point c = centreOf(local());
    const double dx = double(p.x) - double(c.x), dy = double(p.y) - double(c.y);
    const double d2 = std::floor(std::min(dx * dx + dy * dy, 1.0e18));
    const double inner = double(style->innerRadius.value), outer = double(style->outerRadius.value);
    return d2 >= inner * inner && d2 <= outer * outer;
}

bool Knob::rotaryGrabAllowed(int32_t flags) {
    const ModifierKeyBinding* row = lookupModifier(flags);
    // With a background, holding the fine modifier turns a press on the ring into a linear drag.
    // Without one the ring is the only way to drag, so the modifier does not block it.
    return !(row && (row->behaviour & FineBehaviour) && hasBackground());
}

void Knob::drawBackground(Canvas* canvas) {
    if (!style) return;
    int32_t alpha = 255;
    Bitmap* b =
        rollover.blend(style->bitmap(Style::SlotBackground), style->bitmap(Style::SlotBackgroundHover), alpha, nullptr);
    drawAtOrigin(canvas, b, alpha);
}

void Knob::setStyle(Style* s) {
    if (s == style) return;
    style = s;
    // Real angles lie in [0, 1), so -10 marks the cache as stale and forces updateCache() to draw
    // with the new images.
    cacheAngle = -10;
    updateBoundsFromStyle();
    invalidate();
}

void Knob::updateBoundsFromStyle() {
    const Bitmap* pointer = style ? style->bitmap(Style::SlotPointer) : nullptr;
    // The pointer image sets the control's size, not the background; without a pointer the control
    // shrinks to nothing.
    if (!hasPixels(pointer)) {
        setSize(0, 0);
        return;
    }
    setSize(pointer->logicalRect().width(), pointer->logicalRect().height());
}

void Knob::clampAnglesAndUpdate() {
    // The negated range test also catches NaN. A sweep of at least 1 degree keeps angleToValue()
    // from dividing by zero.
    if (!(sweep.value >= 1.0f && sweep.value <= 360.0f))
        sweep.assign(std::isnan(sweep.value) ? 300.0f : std::clamp(sweep.value, 1.0f, 360.0f));
    if (!(offset.value >= -359.0f && offset.value <= 359.0f))
        offset.assign(std::isnan(offset.value) ? 0.0f : std::clamp(offset.value, -359.0f, 359.0f));
    const bool shownDefault = !enabled.value && showDefault.value;
    angle = valueToAngle(shownDefault ? defaultValue.value : value.value);
    // Turns under 0.001 (0.36 degrees) request no repaint. The comparison is with the angle last
    // drawn, so small steps add up until they show.
    if (cacheAngle == -10 || turnDistance(angle, cacheAngle) >= 0.001) invalidate();
}

void Knob::valuePropertyChanged(AbstractProperty* p) {
    RolloverValueControl::valuePropertyChanged(p);
    if (p == &maximum || p == &minimum || p == &value || p == &sweep || p == &offset || p == &enabled ||
        p == &showDefault || p == &defaultValue) {
        clampAnglesAndUpdate();
        dragHelper.steps.assign(maximum.value - minimum.value);
    } else if (p == &acceleration || p == &fineFactor) {
        dragHelper.acceleration.assign(acceleration.value);
        dragHelper.fineFactor.assign(fineFactor.value);
    }
}

Rect Knob::contentRect() {
    const Rect& l = local();
    const float in = style ? style->inset.value : 0.0f;
    Rect r(l.left + in, l.top + in, l.right - in, l.bottom - in);
    if (r.isEmpty()) r = Rect(0, 0, 0, 0);
    const Rect m = style ? style->margins.value : Rect(0, 0, 0, 0);
    const Rect& a = contentAdjust.value;
    // Margins shrink the rectangle, while the adjustment is added to each edge as it is: a
    // positive left moves inwards, a positive right outwards. For a width of 100, inset 10,
    // margins of 5 and a right adjustment of 3, the edges are 15 and 88.
    return Rect(r.left + m.left + a.left, r.top + m.top + a.top, r.right - m.right + a.right,
                r.bottom - m.bottom + a.bottom);
}

int32_t Knob::alphaAt(Point p) {
    if (!hasBackground()) {
        // The hit zone is the sweep plus the grab tolerance at both ends. A sweep of 270 with 30
        // reaches 165 degrees either side of the middle, leaving a 30 degree gap at the bottom;
        // 300 with 30 covers the full turn.
        const float tolerance = sweep.value * 0.5f + (style ? style->grabTolerance.value : 0.0f);
        return onRing(p, double(offset.value) / 360.0, tolerance) ? 255 : 0;
    }
    if (circularHit.value) {
        const Point c = centreOf(local());
        const float r = width.get() * 0.5f, dx = p.x - c.x, dy = p.y - c.y;
        return dx * dx + dy * dy <= r * r ? 255 : 0;
    }
    return style->bitmap(Style::SlotBackground)->readPixel(p).alpha;
}

// ---------------------------------------------------------------- Input

void Knob::mouseDown(int32_t button, Point p, int32_t flags) {
    // The control's handling, then the edit begins.
    RolloverValueControl::mouseDown(button, p, flags);
    if (button != 0) return;
    // The second press of a double click belongs to the double-click event.
    if ((flags & ModDoubleClick) && doubleClicksEnabled.value) return;
    const ModifierKeyBinding* row = lookupModifier(flags);
    if (row && (row->behaviour & ResetBehaviour)) {
        jumping = true;
        // change() takes a difference from the pending target, not an absolute value.
        change(1, defaultValue.value - target);
        jumping = false;
        return;
    }
    // The hover state comes from the last mouseMoved(), so the press relies on a move having found
    // the ring first.
    if (hoverState == HoverRing && rotaryGrabAllowed(flags)) {
        dragMode = DragRotary;
        pressPointerAngle = pointToAngle(p);
        pressValueAngle = angle;
        centrePass = 0;
        invalidate();
        return;
    }
    // A knob without background decides at the release.
    if (!hasBackground()) return;
    dragMode = DragLinear;
    lastCoordinate = orientation.value == Orientation::Horizontal ? p.x : p.y;
    dragHelper.beginPress(p);
}

void Knob::mouseEntered() {
    RolloverValueControl::mouseEntered();
    hoverState = HoverInside;
    hover = true;
    rollover.setRollover(true);
}

void Knob::mouseExited() {
    RolloverValueControl::mouseExited();
    hoverState = HoverOutside;
    hover = false;
    // With highlight set, the knob stays lit after the pointer leaves.
    rollover.setRollover(highlight.value);
}

void Knob::mouseMoved(Point p, int32_t flags) {
    RolloverValueControl::mouseMoved(p, flags);
    if (dragMode == DragLinear) {
        lookupModifier(flags);
        const float current = orientation.value == Orientation::Horizontal ? p.x : p.y;
        // Up (or left) increases.
        const float d = lastCoordinate - current;
        lastCoordinate = current;
        change(1, dragHelper.dragStepsFromPress(this, p, d, flags));
        return;
    }
    if (dragMode == DragRotary) {
        lookupModifier(flags);
        // Keeps the offset between pointer and value that the grab had.
        const int32_t v = angleToValue(pointToAngle(p) + pressValueAngle - pressPointerAngle);
        // Crossing the gap at the bottom would throw the value from one end to the other. In a
        // range of 0 to 127, going from 120 to 3 is 0.92 of the range and is refused at 0.5; a
        // limit of 1 lets it through.
        double limit = jumpLimit.value ? 0.5 : 1.0;
        const Point c = centreOf(local());
        const float inner = style ? style->innerRadius.value : 0.0f;
        // Near the centre a tiny movement swings the angle widely, so moves inside this square are
        // ignored.
        if (std::max(std::fabs(p.x - c.x), std::fabs(p.y - c.y)) < inner) {
            centrePass = 1;
            return;
        }
        if (centrePass == 1) centrePass = 2;
        // Just after passing the centre the angle may have flipped.
        if (centrePass == 2) limit = 0.1;
        const double range = double(maximum.value) - double(minimum.value);
        if (std::fabs(double(v) - double(value.value)) / range > limit) return;
        // Reached only by an accepted move, so the tight limit holds until the pointer is back
        // near the current value.
        centrePass = 0;
        // The difference of two 32-bit values can need 33 bits, so it is taken in 64 bits and
        // clamped.
        change(1, int32_t(std::clamp(int64_t(v) - int64_t(target), int64_t(INT32_MIN), int64_t(INT32_MAX))));
        return;
    }
    const float tolerance = style ? style->grabTolerance.value : 0.0f;
    const int32_t state =
        rotaryGrabAllowed(flags) && onRing(p, angle, tolerance) ? int32_t(HoverRing) : int32_t(HoverInside);
    if (state == hoverState) return;
    hoverState = state;
    invalidate();
}

void Knob::mouseUp(int32_t button, Point p, int32_t flags) {
    // The control's handling; a running edit ends.
    RolloverValueControl::mouseUp(button, p, flags);
    if (dragMode != DragNone) {
        lookupModifier(0);
        dragMode = DragNone;
        invalidate();
        return;
    }
    // No drag was running. Without a background, a release inside the hit zone jumps to the value
    // under the pointer; with one, it changes nothing.
    if (button != 0 || hasBackground() || alphaAt(p) <= 0) return;
    // After the edit ended: the listener sees a change outside an edit.
    jumping = true;
    change(1, angleToValue(pointToAngle(p)) - target);
    jumping = false;
}

bool Knob::scroll(int32_t phase, Point, int32_t flags, Point wheelDelta, Point scrollDelta) {
    // The wheel is swallowed during a drag, so the two cannot move the value at once.
    if (dragMode != DragNone) return true;
    float w = wheelDelta.y, s = scrollDelta.y;
    if (int64_t(maximum.value) - int64_t(minimum.value) >= 100) {
        lookupModifier(flags);
    } else if (offset.value - sweep.value * 0.5f > 0.0f) {
        // A sweep that starts right of 12 o'clock turns the wheel's sense.
        w = -w;
        s = -s;
    }
    const int32_t changePhase = phase == 0 || phase == 1 ? phase : 2;
    change(changePhase, dragHelper.wheelSteps(phase, w, s, flags));
    return true;
}

// ---------------------------------------------------------------- Painting

void Knob::backingScaleChanged() {
    RolloverValueControl::backingScaleChanged();
    // The cached pointer was drawn for the old scale; this forces a redraw at the next paint.
    cacheAngle = -10;
}

void Knob::updateCache() {
    const bool dragging = dragMode != DragNone;
    // Uses the same threshold as clampAnglesAndUpdate(), so a repaint requested for a turn also
    // redraws the pointer.
    if (cacheAngle != -10 && cacheHover == hoverState && cacheDragging == dragging &&
        turnDistance(angle, cacheAngle) < 0.001)
        return;
    cacheAngle = angle;
    cacheHover = hoverState;
    cacheDragging = dragging;
    if (!style) return;
    const Bitmap* pointer = style->bitmap(Style::SlotPointer);
    // The dragging look needs the ring state as well; a linear drag started elsewhere on the knob
    // keeps the hover look.
    const int32_t slot = hoverState == HoverOutside  ? Style::SlotPointer
                         : hoverState == HoverInside ? Style::SlotPointerHover
                         : dragging                  ? Style::SlotPointerDragging
                                                     : Style::SlotPointerRing;
    // A look left empty falls back to the hover pointer, then the pointer.
    const Bitmap* look = style->bitmap(slot);
    if (!hasPixels(look) && slot > Style::SlotPointerHover) look = style->bitmap(Style::SlotPointerHover);
    if (!hasPixels(look)) look = pointer;
    // The size comes from the normal pointer even when another look is drawn, so the cache matches
    // the control's bounds.
    cache->setLogicalSize(hasPixels(pointer) ? pointer->logicalRect().width() : 0.0f,
                          hasPixels(pointer) ? pointer->logicalRect().height() : 0.0f);
    cache->clear();
    // Angle 0 is the top, so pointer images must be drawn pointing up.
    if (hasPixels(look)) cache->drawRotated(*look, float(angle * 2.0 * std::numbers::pi));
}

void Knob::paint(Canvas* canvas) {
    // Must come before the cache is drawn, as it is what brings the pointer up to date.
    updateCache();
    drawBackground(canvas);
    drawAtOrigin(canvas, cache, 255);
}

void Knob::paintInState(Canvas* canvas, int32_t state) {
    // Picks one background by state, without the rollover blend, and draws the pointer as last
    // cached.
    if (style)
        drawAtOrigin(canvas,
                     style->bitmap(state == int32_t(PaintState::Highlighted) ? Style::SlotBackgroundHover
                                                                             : Style::SlotBackground),
                     255);
    drawAtOrigin(canvas, cache, 255);
}

// ---------------------------------------------------------------- band controls

void Knob::Style::loadBitmaps(const std::string& background, const std::string& backgroundHover,
                              const std::string& pointer, const std::string& pointerHover) {
    tintSource = nullptr;
    const std::string* names[] = {&background, &backgroundHover, &pointer, &pointerHover};
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        BitmapHolder& h = slots[std::size_t(slot)];
        h.release();
        // Names are indexed by slot number, so their order must follow the first four slots. Later
        // slots and missing resources stay empty, and updateCache() falls back to another look for
        // the pointer.
        if (slot < 4 && resourceExistsWithHighRes(*names[slot])) h.load(*names[slot]);
    }
    if (outerRadius.value == 0.0f && hasPixels(bitmap(SlotBackground)))
        outerRadius.assign(bitmap(SlotBackground)->logicalRect().width() * 0.5f - 2.0f);
}

} // namespace gui
