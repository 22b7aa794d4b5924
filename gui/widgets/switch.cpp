/*
 * Moves a handle along a track and maps between an integer range and pixels in both directions.
 * Size, margins and style set the free travel in updateTrackLength, and updateHandlePosition
 * combines that travel with value and range into handleAt, which hit tests and painting read.
 * Input runs the other way: the helper turns pointer or wheel travel into steps, and change()
 * opens an edit with phase 0, moves it with 1 and closes it with 2. The handle follows the value,
 * not the pointer, so travel must be current before a position is computed.
 */
#include "gui/widgets/switch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gui/bitmap.h"
#include "gui/user_interface.h"

namespace gui {

namespace {

constexpr int32_t kContinuousSteps = 100;
constexpr int32_t kGlideMs = 75;

// The difference of two int32_t values may not fit in one, so callers compute in 64 bits and pin
// the result here. A maximum of 2147483647 less a minimum of -1 is 2147483648, pinned to
// 2147483647.
int32_t switchSaturate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// `mine` becomes a copy of `source`, made when missing; nothing without a source.
void copyInto(UserInterface* ui, Bitmap*& mine, const Bitmap* source) {
    if (!source) return;
    if (!mine) mine = new Bitmap(&ui->deviceBacking);
    mine->assign(*source);
}

void recolourInto(UserInterface* ui, Bitmap*& mine, const Bitmap* source, Color a, Color b) {
    // A missing source leaves an existing fill as it was; it is not removed.
    if (!source) return;
    if (!mine) mine = new Bitmap(&ui->deviceBacking);
    mine->recolorFrom(*source, a, 0, b);
}

} // namespace

// ---------------------------------------------------------------- Style

Switch::Style::Style(UserInterface* ui)
    : Component(ui),
      handleOnly(this, false),
      track(new Bitmap(&ui->deviceBacking)),
      handle(new Bitmap(&ui->deviceBacking)),
      handleHover(new Bitmap(&ui->deviceBacking)) {}

Switch::Style::~Style() {
    for (Bitmap* b : {track, trackHover, handle, handleHover, fill, fillHover}) delete b;
}

void Switch::Style::loadBitmaps(const std::string& trackName, const std::string& trackHoverName,
                                const std::string& handleName, const std::string& handleHoverName) {
    handle->loadResource(handleName);
    handleHover->loadResource(handleHoverName);
    // Replacing the bitmap is what leaves the track empty when no name is given. The old pointer
    // dies here, so nothing may hold on to track across this call.
    delete track;
    track = new Bitmap(&userInterface->deviceBacking);
    if (!trackName.empty()) track->loadResource(trackName);
    if (!trackHoverName.empty()) {
        if (!trackHover) trackHover = new Bitmap(&userInterface->deviceBacking);
        trackHover->loadResource(trackHoverName);
    }
}

void Switch::Style::copyTinted(const Style& source, Color a, Color b) {
    copyInto(userInterface, track, source.track);
    copyInto(userInterface, trackHover, source.trackHover);
    copyInto(userInterface, handle, source.handle);
    copyInto(userInterface, handleHover, source.handleHover);
    recolourInto(userInterface, fill, source.fill, a, b);
    recolourInto(userInterface, fillHover, source.fillHover, a, b);
}

// ---------------------------------------------------------------- Switch

Switch::Switch(UserInterface* ui, Animator* animator, Style* s)
    : RolloverValueControl(ui, animator),
      autoSize(this, true),
      startMargin(this, 0.0f),
      endMargin(this, 0.0f),
      direction(this, Direction::BottomToTop),
      twoHalves(this, false),
      trackFade(this),
      helper(ui),
      style(s) {
    helper.acceleration.assign(false);
    gestureFlags.assign(1);
    // A style may have pixels only in its hover track; that one then gives the size.
    const Bitmap* sizing = hasPixels(style->track) || !style->trackHover ? style->track : style->trackHover;
    const Rect size = sizing->logicalRect();
    setSize(size.width(), size.height());
    maximum.assign(1);
    helper.steps.assign(switchSaturate(int64_t(maximum.value) - minimum.value));
    updateHandlePosition();
}

Switch::~Switch() {
    // A running glide writes to handleAt, so it has to stop before the member goes away.
    if (animator) animator->stopTarget(&handleAt);
}

float Switch::handleLength() const {
    const Rect r = style->handle->logicalRect();
    return vertical ? r.height() : r.width();
}

// A range of 99 is still stepped, 100 is not. The answer rests on helper.steps, which must be
// renewed whenever the range changes.
bool Switch::isStepped() { return helper.steps.value < kContinuousSteps; }

Rect Switch::handleRect() const {
    // The fraction is dropped here only: a handle 20.6 long is hit and painted as 20, while the
    // travel is computed from 20.6.
    const float along = std::trunc(handleLength());
    if (vertical) return Rect(0, handleAt.y, local().width(), handleAt.y + along);
    return Rect(handleAt.x, 0, handleAt.x + along, local().height());
}

bool Switch::handleHit(Point p) { return handleRect().contains(p); }

float Switch::trackPositionAt(Point p) {
    if (!local().contains(p)) return -1.0f;
    // Taking off half the handle centres it on the pointer. With a handle of 20, a length of 80
    // and a start margin of 5, a press at 50 gives 40, returned as 45.
    const float along = (vertical ? p.y : p.x) - handleLength() * 0.5f;
    return std::max(0.0f, std::min(along, length)) + startMargin.value;
}

int32_t Switch::stepAt(float position) const {
    // A track too short for its handle has no positions to point at.
    if (!(length > 0.0f)) return switchSaturate(int64_t(minimum.value) - 1);
    const double range = double(int64_t(maximum.value) - minimum.value);
    // Half a step is added so that the truncation below rounds to the nearest position. With
    // length 90, range 3 and a point 40 past the margin, 40 + 15 = 55, and 55 * 3 / 90 = 1.83
    // selects minimum + 1, whose handle position is 30.
    const double offset = double(position - startMargin.value) + double(length) / (2.0 * range);
    return switchSaturate(int64_t(minimum.value) + int64_t(std::trunc(offset * range / double(length))));
}

void Switch::updateHoverValue(Point p) {
    const float position = trackPositionAt(p);
    const int32_t h = position == -1.0f ? switchSaturate(int64_t(minimum.value) - 1) : stepAt(position);
    if (h == hovered) return;
    hovered = h;
    hoverValueChanged.notify(this);
}

void Switch::updateHover(Point p) {
    hover = handleHit(p);
    rollover.setRollover(hover || highlight.value);
}

void Switch::updateTrackLength() {
    const float side = vertical ? local().height() : local().width();
    // This is the distance the handle can travel, not the length of the track: 100 with a handle
    // of 20 and margins of 5 leaves 70. It goes negative when the control is too short, so users
    // of length have to test or clamp it.
    length = side - handleLength() - startMargin.value - endMargin.value;
    helper.rangePixels.assign(length);
}

void Switch::updateHandlePosition() {
    const float range = float(int64_t(maximum.value) - minimum.value);
    const float usable = std::max(length, 0.0f);
    // With range 3, value one above the minimum and 90 usable, the handle lands at 30 plus the
    // start margin. The range is at least 1, so the division holds.
    float p = float(int64_t(value.value) - minimum.value) * usable / range;
    // A slider's minimum is at the bottom; a switch counts from the top.
    if (vertical && !isStepped()) p = usable - p;
    p += startMargin.value;
    const Point to = vertical ? Point(0, p) : Point(p, 0);
    if (gliding) {
        animateTo<Point, Point>(animator, &handleAt, to, this, kGlideMs, MotionEaseIn, true);
        return;
    }
    // An earlier glide still running would overwrite the position set below.
    if (animator) animator->stopTarget(&handleAt);
    if (std::fabs(to.x - handleAt.x) <= 0.001f && std::fabs(to.y - handleAt.y) <= 0.001f) return;
    handleAt = to;
    invalidate();
}

void Switch::fitLength() {
    if (!autoSize.value) return;
    const Bitmap* sizing = hasPixels(style->track) || !style->trackHover ? style->track : style->trackHover;
    // Without a track there is nothing to fit.
    if (!hasPixels(sizing)) return;
    const Rect t = sizing->logicalRect();
    const double range = double(int64_t(maximum.value) - minimum.value);
    const double h = handleLength();
    // The track bitmap is taken as drawn for two positions, so what two handles leave over is the
    // gap between neighbours. A track of 50 with a handle of 20 has a gap of 10; range 3 then
    // needs 3 * 10 + 4 * 20 = 110 plus margins.
    const double gap = std::trunc((vertical ? t.height() : t.width()) - 2.0 * h);
    const double along = range * gap + (range + 1.0) * h + startMargin.value + endMargin.value;
    // The gap is negative when two handles are longer than the track, which could pull the sum
    // below zero.
    const float size = float(std::max(along, 0.0));
    const Rect& b = bounds.value;
    if (vertical)
        setBounds(b.left, b.top, b.width(), size);
    else
        setBounds(b.left, b.top, size, b.height());
}

void Switch::valuePropertyChanged(AbstractProperty* property) {
    RolloverValueControl::valuePropertyChanged(property);
    if (property == &autoSize) {
        fitLength();
    } else if (property == &startMargin || property == &endMargin) {
        fitLength();
        // The margins change the travel even when autoSize is off and fitLength returns at once.
        updateTrackLength();
        updateHandlePosition();
    } else if (property == &maximum || property == &minimum) {
        // The step count comes first because isStepped reads it, and updateHandlePosition uses
        // that to choose which end holds the minimum.
        helper.steps.assign(switchSaturate(int64_t(maximum.value) - minimum.value));
        updateHandlePosition();
        fitLength();
    } else if (property == &value) {
        updateHandlePosition();
    } else if (property == &direction || property == &twoHalves) {
        invalidate();
    }
}

void Switch::resized() {
    RolloverValueControl::resized();
    // A square control counts as vertical. The axis is settled first, since both calls below
    // measure along it.
    vertical = local().height() >= local().width();
    updateTrackLength();
    updateHandlePosition();
}

int32_t Switch::alphaAt(Point p) {
    if (style->handleOnly.value) return handleHit(p) ? 255 : 0;
    return 255;
}

Rect Switch::contentRect() {
    if (!style->handleOnly.value) return local();
    const Rect h = style->handle->logicalRect();
    return Rect(handleAt.x, handleAt.y, handleAt.x + h.width(), handleAt.y + h.height());
}

// ---------------------------------------------------------------- Input

void Switch::mouseDown(int32_t button, Point p, int32_t flags) {
    AnimatedControl::mouseDown(button, p, flags);
    if (button != 0) return;
    // The edit opens before the early returns below, so mouseUp has an edit to close whichever way
    // the press goes.
    change(0, 0);
    if ((flags & ModDoubleClick) && doubleClicksEnabled.value) return;
    const ModifierKeyBinding* row = lookupModifier(flags);
    const bool stepped = isStepped();
    if (!stepped && row && (row->behaviour & ResetBehaviour)) {
        jumping = true;
        // The step is taken from target, which edit() adds it to, so the sum is exactly the
        // default. Jumping brings linked members to the matching position. No drag starts after a
        // reset.
        change(1, switchSaturate(int64_t(defaultValue.value) - target));
        jumping = false;
        return;
    }
    const bool onHandle = handleHit(p);
    // A stepped switch decides a press on its track at the release.
    if (!onHandle && stepped) return;
    // A press beside the handle drags with acceleration on; the old setting is kept here for
    // mouseUp to put back.
    savedAcceleration = helper.acceleration.value;
    if (!onHandle) helper.acceleration.assign(true);
    helper.snap.assign(stepped);
    dragging = true;
    helper.beginPress(p);
    lastPoint = p;
    accumulated = value.value;
}

void Switch::mouseMoved(Point p, int32_t flags) {
    RolloverValueControl::mouseMoved(p, flags);
    if (!dragging) {
        updateHoverValue(p);
        updateHover(p);
        return;
    }
    // The keys are looked up again on each move so that the group key can be pressed or released
    // in the middle of a drag.
    lookupModifier(flags);
    float d;
    if (vertical)
        d = isStepped() ? p.y - lastPoint.y : lastPoint.y - p.y;
    else
        d = p.x - lastPoint.x;
    const int32_t n = helper.dragStepsFromPress(this, p, d, flags);
    // While the double-click guard holds, travel counts from the press.
    const bool guarded = doubleClicksEnabled.value && helper.pressPoint.x != -1.0f;
    // Leaving lastPoint alone makes the next distance again run from the press, not from the
    // previous move.
    if (!(helper.snap.value && guarded)) lastPoint = p;
    if (helper.acceleration.value) {
        change(1, n);
        return;
    }
    // The running total is not clamped to the range, so overshoot has to be dragged back first. At
    // value 95 of 100, ten steps up give 105 and the value stops at 100; three steps back give 102
    // and it stays there.
    accumulated = switchSaturate(int64_t(accumulated) + n);
    // Slow stepping drags glide the handle from position to position.
    gliding = helper.snap.value && helper.speed < 0.5f;
    // The value change repositions the handle within this call, so gliding is set only around it;
    // other changes place the handle at once.
    change(1, switchSaturate(int64_t(accumulated) - target));
    gliding = false;
}

void Switch::mouseUp(int32_t button, Point p, int32_t flags) {
    if (dragging) {
        // With the default bindings no row matches zero flags, so the group flag drops and the
        // closing change below also ends the group move.
        lookupModifier(0);
        dragging = false;
        helper.acceleration.assign(savedAcceleration);
    } else if (button == 0 && editing && isStepped() && length > 0.0f) {
        const float position = trackPositionAt(p);
        // A release outside the control yields -1 and leaves the value alone, which lets the user
        // abandon a press on the track.
        if (position >= 0.0f) change(1, switchSaturate(int64_t(stepAt(position)) - target));
    }
    AnimatedControl::mouseUp(button, p, flags);
    if (editing) change(2, 0);
}

void Switch::mouseEntered() {
    RolloverValueControl::mouseEntered();
    if (style->trackHover || style->fill) trackFade.setRollover(true);
}

void Switch::mouseExited() {
    RolloverValueControl::mouseExited();
    hover = false;
    rollover.setRollover(highlight.value);
    trackFade.setRollover(false);
    // A point outside the control resets the hovered value to minimum - 1 and notifies if that is
    // a change.
    updateHoverValue(Point(-1.0f, -1.0f));
}

bool Switch::scroll(int32_t phase, Point, int32_t flags, Point wheelDelta, Point scrollDelta) {
    // The wheel is swallowed during a drag, as its phases would otherwise open or close the edit
    // that the drag is using.
    if (dragging) return true;
    float wheel = vertical ? wheelDelta.y : wheelDelta.x;
    float scrolled = vertical ? scrollDelta.y : scrollDelta.x;
    if (!isStepped()) {
        lookupModifier(flags);
    } else if (vertical) {
        // The minimum is at the top: the wheel turned up moves towards it.
        wheel = -wheel;
        scrolled = -scrolled;
    }
    const int32_t steps = helper.wheelSteps(phase, wheel, scrolled, flags);
    // Phases other than 0 and 1 all close the edit. The steps count only in phase 1, since edit()
    // ignores the delta elsewhere.
    change(phase == 0 || phase == 1 ? phase : 2, steps);
    return true;
}

// ---------------------------------------------------------------- Painting

void Switch::paint(Canvas* canvas) {
    int32_t alpha = 255;
    Bitmap* track = style->track;
    if (style->trackHover) track = trackFade.blend(style->track, style->trackHover, alpha);
    if (hasPixels(track)) {
        if (twoHalves.value)
            canvas->drawStretchedHalves(track, local(), alpha, 0, vertical ? 1 : 0);
        else
            canvas->drawStretched(track, track->logicalRect(), local(), alpha, 0);
    }
    drawFill(canvas);
    // The track's blend may have changed alpha, so the handle starts again from opaque.
    alpha = 255;
    Bitmap* handle = rollover.blend(style->handle, style->handleHover, alpha);
    if (hasPixels(handle)) canvas->drawStretched(handle, handle->logicalRect(), handleRect(), alpha, 0);
}

void Switch::drawFill(Canvas* canvas) {
    if (!style->fill) return;
    int32_t alpha = 255;
    Bitmap* fill = style->fill;
    if (style->fillHover) fill = trackFade.blend(style->fill, style->fillHover, alpha);
    if (!hasPixels(fill)) return;
    const Rect l = local();
    // The fill ends under the middle of the handle: at 30 with a length of 20 the edge is 40.
    const float centre = (vertical ? handleAt.y : handleAt.x) + handleLength() * 0.5f;
    Rect side;
    if (vertical)
        side = direction.value == Direction::TopToBottom ? Rect(l.left, centre, l.right, l.bottom)
                                                         : Rect(l.left, l.top, l.right, centre);
    else
        side = direction.value == Direction::RightToLeft ? Rect(centre, l.top, l.right, l.bottom)
                                                         : Rect(l.left, l.top, centre, l.bottom);
    const CanvasState saved(canvas);
    Rect clip = canvas->clip.value;
    // Intersecting keeps the drawing inside the clip already in force; restore() then lifts the
    // limit before the handle is painted.
    Rect::intersect(clip, side);
    canvas->clip.assign(clip);
    // The fill is stretched over the whole control and cut by the clip, so its picture stays still
    // while the handle moves.
    canvas->drawStretched(fill, fill->logicalRect(), l, alpha, 0);
    saved.restore();
}

// ---------------------------------------------------------------- band controls

void Switch::setStyle(Style* s) {
    // Passing the current style again does nothing, even if its bitmaps have been reloaded since.
    if (!s || s == style) return;
    style = s;
    // The control's size is fitted first because the travel is measured from it, and the handle
    // position from the travel.
    fitLength();
    updateTrackLength();
    updateHandlePosition();
    invalidate();
}

} // namespace gui
