/*
 * Turns drags and wheel movement into value changes, and draws the value as a bar in the level
 * button. A press records its position in root coordinates; each move passes its distance along
 * the orientation to the helper, which answers with a number of steps, and snapToSteps turns those
 * into the difference given to change(). The wheel takes the same route without a press.
 * LevelButton keeps its normal and hover looks, bar included, in two bitmaps, so whatever affects
 * the bar or the size must lead to renderCache before the next paint.
 */
#include "gui/widgets/float_value_button.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/user_interface.h"

namespace gui {

namespace {

// A step boundary counts as reached within float resolution of 1.
constexpr float kOnStep = 1.1920929e-7f;
// Sideways travel that passes a drag to the parent.
constexpr float kHandOverDistance = 4.0f;

// Differences are taken in 64 bits and clamped here, since the span between the int32_t limits
// does not fit in 32 bits.
int32_t saturate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

FloatValueButton::FloatValueButton(UserInterface* ui, Animator* animator, Style* style)
    : Button(ui, animator, style),
      handOverAcross(false),
      orientation(Orientation::Vertical),
      stepCount(this, 0),
      helper(ui) {
    buttonStyle.assign(PressHolds);
    updateSteps();
}

FloatValueButton::~FloatValueButton() = default;

void FloatValueButton::updateSteps() {
    // Without a step count, each whole value is one step: a range of 0 to 100 gives 100 steps,
    // while a stepCount of 4 gives 4.
    const int32_t steps =
        stepCount.value > 0 ? stepCount.value : saturate(int64_t(maximum.value) - int64_t(minimum.value));
    if (helper.steps.value != steps) helper.steps.assign(steps);
}

void FloatValueButton::valuePropertyChanged(AbstractProperty* property) {
    Button::valuePropertyChanged(property);
    if (property == &minimum || property == &maximum || property == &stepCount) updateSteps();
}

int32_t FloatValueButton::snapToSteps(int32_t steps) {
    const int32_t n = stepCount.value;
    // Without a positive maximum there is no step grid to divide.
    if (n <= 0 || steps == 0 || maximum.value <= 0) return steps;
    const int64_t top = maximum.value;
    // The position in steps: with maximum 100, 4 steps and value 30, x is 1.2 and e is 1. Going up
    // then aims at 100 * 2 / 4 = 50, a change of 20; going down aims at 25, a change of -5.
    // Between boundaries only the sign of `steps` counts. On a boundary its size counts too: from
    // 50, -1 step leads to 25.
    const float x = float(n) * float(value.value) / float(top);
    const int64_t e = int64_t(x);
    int64_t goal;
    if (std::fabs(float(e) - x) > kOnStep)
        goal = top * (steps > 0 ? e + 1 : e) / n;
    else
        goal = top * (e + steps) / n;
    return saturate(goal - value.value);
}

float FloatValueButton::along(Point rootPoint) const {
    return orientation.value == Orientation::Vertical ? rootPoint.y : rootPoint.x;
}

void FloatValueButton::mouseDown(int32_t button, Point p, int32_t flags) {
    Button::mouseDown(button, p, flags);
    // Other buttons, and double clicks where those are enabled, get the base handling and start no
    // drag.
    if (button != 0 || ((flags & ModDoubleClick) && doubleClicksEnabled.value)) return;
    const ModifierKeyBinding* row = lookupModifier(flags);
    if (row && (row->behaviour & ResetBehaviour)) {
        jumping = true;
        // change() takes a difference, so the reset is measured from the target: default 0 with
        // target 70 passes -70. The return below keeps this press from starting a drag.
        change(1, saturate(int64_t(defaultValue.value) - target));
        jumping = false;
        return;
    }
    dragging = true;
    // Root coordinates keep the measured travel right even if the control itself moves during the
    // drag.
    const Point at = toRoot(p);
    helper.beginPress(at);
    last = along(at);
}

void FloatValueButton::mouseMoved(Point p, int32_t flags) {
    Button::mouseMoved(p, flags);
    if (!dragging) return;
    const Point at = toRoot(p);
    // A press point with x at -1 is taken as no press, so there is nothing to measure sideways
    // travel from.
    if (handOverAcross.value && helper.pressPoint.x != -1.0f && parent.get()) {
        const float across =
            orientation.value == Orientation::Vertical ? at.x - helper.pressPoint.x : at.y - helper.pressPoint.y;
        // A vertical button pressed at x 100 keeps the drag at x 104 and hands it over at x 105.
        // The press point is turned back into local coordinates for the parent, and the value is
        // left alone for this move.
        if (std::fabs(across) > kHandOverDistance) {
            handOverMouse(this, parent.get(), helper.pressPoint - rootOffset(), p, flags);
            return;
        }
    }
    lookupModifier(flags);
    const float now = along(at);
    // y grows downwards, so the vertical difference is reversed: moving from y 50 to y 40 gives
    // +10 and raises the value.
    const float d = orientation.value == Orientation::Vertical ? last - now : now - last;
    last = now;
    const int32_t steps = helper.dragStepsFromPress(this, at, d, flags);
    change(1, snapToSteps(steps));
}

void FloatValueButton::mouseUp(int32_t button, Point p, int32_t flags) {
    Button::mouseUp(button, p, flags);
    if (!dragging) return;
    lookupModifier(0);
    dragging = false;
}

bool FloatValueButton::scroll(int32_t phase, Point, int32_t flags, Point wheelDelta, Point scrollDelta) {
    // The wheel is swallowed during a drag, so the two cannot move the value at once.
    if (dragging) return true;
    const int32_t steps = helper.wheelSteps(phase, wheelDelta.y, scrollDelta.y, flags);
    // Phases 0 and 1 go through as they are; any other phase becomes 2.
    change(phase == 0 || phase == 1 ? phase : 2, snapToSteps(steps));
    return true;
}

// ---------------------------------------------------------------- Level button

LevelButton::LevelButton(UserInterface* ui, Animator* animator, Style* style)
    : FloatValueButton(ui, animator, style),
      plainLevelImage(this, false),
      levelMargin(this, 0.0f),
      levelOffset(this, 0),
      showLevel(this, true),
      normalLook(new Bitmap(&ui->deviceBacking)),
      hoverLook(new Bitmap(&ui->deviceBacking)) {
    renderCache();
}

LevelButton::~LevelButton() {
    delete hoverLook;
    delete normalLook;
}

void LevelButton::valuePropertyChanged(AbstractProperty* property) {
    FloatValueButton::valuePropertyChanged(property);
    // These properties feed levelRect and drawLevelBar, whose result is baked into the cached
    // looks. Another property that affects the bar has to be added here, or the old picture stays.
    if (property == &value || property == &minimum || property == &maximum || property == &plainLevelImage ||
        property == &levelMargin || property == &levelOffset || property == &showLevel) {
        renderCache();
        invalidate();
    }
}

Rect LevelButton::levelRect(float imageHeight) const {
    const float w = width.get(), h = height.get();
    const int64_t range = int64_t(maximum.value) - minimum.value;
    // An empty or reversed range puts the bar at its start instead of dividing by zero. With width
    // 100, levelOffset 4 and levelMargin 3, start is 10, and a value halfway through the range
    // ends the bar at 10 + 90 * 0.5 = 55.
    const float t = range > 0 ? float(int64_t(value.value) - minimum.value) / float(range) : 0.0f;
    const float start = float(levelOffset.value) + 2.0f * levelMargin.value;
    const float top = (h - imageHeight) * 0.5f;
    return Rect(0, top, start + (w - start) * t, top + imageHeight);
}

void LevelButton::drawLevelBar(Canvas* canvas, Bitmap* bitmap, int32_t alpha) {
    if (!showLevel.value || !hasPixels(bitmap)) return;
    const Rect bar = levelRect(bitmap->logicalRect().height());
    // At the minimum, with no offset or margin, the bar has no width.
    if (bar.width() <= 0) return;
    if (plainLevelImage.value)
        canvas->drawBitmap(bitmap, bar, bar.topLeft(), alpha);
    else
        canvas->drawStretched(bitmap, bitmap->logicalRect(), bar, alpha, levelMargin.value);
}

Bitmap* LevelButton::overlayOnOrOff() const {
    Style* s = currentStyle();
    Bitmap* onLook = s->bitmap(Style::SlotOverlayOn);
    return hasPixels(onLook) ? onLook : s->bitmap(Style::SlotOverlayOff);
}

void LevelButton::renderInto(Bitmap* cache, Bitmap* look, Bitmap* level, int32_t alpha) {
    // The size comes first because the clip below is taken from it. Clearing matters because looks
    // may be translucent and would let the previous bar show through.
    cache->setLogicalSize(width.get(), height.get());
    cache->clear();
    if (cache->pixelRect().isEmpty()) return;
    Canvas* canvas = cache->canvas;
    // The canvas belongs to the bitmap and outlives this call, so its state is set afresh for each
    // rendering.
    canvas->origin.assign(Point());
    canvas->opacity.assign(255);
    canvas->clip.assign(cache->logicalRect());
    if (hasPixels(look)) canvas->drawStretched(look, look->logicalRect(), cache->logicalRect(), 255, 0);
    drawLevelBar(canvas, level, alpha);
}

void LevelButton::renderCache() {
    Style* s = currentStyle();
    if (!s) return;
    renderInto(normalLook, s->bitmap(Style::SlotNormal), s->bitmap(Style::SlotOverlayOff), overlayAlpha.value);
    renderInto(hoverLook, s->bitmap(Style::SlotHover), overlayOnOrOff(), 255);
}

void LevelButton::paintInState(Canvas* canvas, int32_t state) {
    (void)state;
    if (Style* s = currentStyle()) {
        // The pressed look is drawn straight from the style; the other two come from the caches,
        // with the rollover choosing the bitmap and its alpha. The label is drawn even without a
        // style.
        if (currentLook() == LookPressed) {
            drawBitmap(canvas, s->bitmap(Style::SlotPressed), 255);
            drawLevelBar(canvas, overlayOnOrOff(), 255);
        } else {
            int32_t alpha = 255;
            Bitmap* look = rollover.blend(normalLook, hoverLook, alpha, nullptr);
            drawBitmap(canvas, look, alpha);
        }
    }
    drawLabel(canvas);
}

void LevelButton::backingScaleChanged() {
    FloatValueButton::backingScaleChanged();
    renderCache();
}

void LevelButton::resized() {
    FloatValueButton::resized();
    renderCache();
    invalidate();
}

void LevelButton::setStyle(Style* s) {
    if (s == currentStyle()) return;
    FloatValueButton::setStyle(s);
    // Must follow the base call, because renderCache reads currentStyle().
    renderCache();
}

} // namespace gui
