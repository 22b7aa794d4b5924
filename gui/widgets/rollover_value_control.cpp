/*
 * Fades a control between a normal and a hover bitmap. The control passes its properties on to
 * RolloverManager, which animates `alpha` from 0 to maximumAlpha and back; blend turns that value
 * into the bitmap and opacity to draw.
 */
#include "gui/widgets/rollover_value_control.h"

#include <algorithm>

#include "gui/bitmap.h"
#include "gui/user_interface.h"

namespace gui {

bool hasPixels(const Bitmap* b) { return b && b->pixels() && !b->pixelRect().isEmpty(); }

RolloverManager::RolloverManager(AnimatedControl* c)
    : control(c), blendCache(new Bitmap(&c->userInterface->deviceBacking)) {}

RolloverManager::~RolloverManager() {
    // The fade writes to `alpha` and reports back here, so it must stop first.
    finishFade();
    delete blendCache;
}

void RolloverManager::setRollover(bool state) {
    if (state == on) return;
    on = state;
    const int32_t target = on ? maximumAlpha : 0;
    if (Animator* animator = control->animator) {
        fade = animateInt(animator, &alpha, target, control, on ? kFadeInMs : kFadeOutMs, MotionLinear, 1);
        if (fade)
            fade->finished.setHandler(
                new NotifyEvent::HandlerImpl0<RolloverManager>(this, &RolloverManager::fadeFinished));
        else
            control->invalidate();
        return;
    }
    alpha = target;
    control->invalidate();
}

// While off, the new maximum just waits for the next rollover; while on, `alpha` jumps to it and
// any running fade ends.
void RolloverManager::setMaximum(int32_t maximum) {
    maximum = std::clamp(maximum, 0, 255);
    if (maximum == maximumAlpha) return;
    maximumAlpha = maximum;
    if (!on) return;
    finishFade();
    alpha = maximumAlpha;
    control->invalidate();
}

void RolloverManager::fadeFinished(void*) { fade = nullptr; }

void RolloverManager::finishFade() {
    if (!fade) return;
    ValueAnimation<int32_t, int32_t>* running = fade;
    // Stopping does not leave `alpha` midway: it is set to the fade's end value below.
    fade = nullptr;
    if (control->animator) control->animator->stopAnimation(running);
    alpha = on ? maximumAlpha : 0;
}

// The result may be blendCache, which the next blend overwrites. outRect is written only in that
// case, so callers set it beforehand.
Bitmap* RolloverManager::blend(Bitmap* normal, Bitmap* hover, int32_t& outAlpha, Rect* outRect) {
    const int32_t a = std::clamp(alpha, 0, 255);
    // With normalAlpha 100 and `a` 51 this is 100 + 155 * 51 / 255 = 131.
    outAlpha = normalAlpha + (255 - normalAlpha) * a / 255;
    if (a == 0) return normal;
    // Nothing under the hover look: it fades in over nothing.
    if (!hasPixels(normal)) {
        outAlpha = a;
        return hover;
    }
    // Nothing to fade to: the normal look just comes up to full opacity.
    if (!hasPixels(hover)) return normal;
    if (a == 255) return hover;
    // Only the pixels both bitmaps cover are read; the rest stays clear.
    blendCache->crossfadeFrom(*normal, *hover, a);
    if (outRect) *outRect = Rect(0, 0, blendCache->logicalRect().right, blendCache->logicalRect().bottom);
    return blendCache;
}

RolloverValueControl::RolloverValueControl(UserInterface* ui, Animator* animator)
    : ValueControl(ui, animator),
      highlight(this, false),
      normalAlpha(this, 255),
      rolloverAlpha(this, 255),
      rollover(this) {}

RolloverValueControl::~RolloverValueControl() = default;

void RolloverValueControl::propertyChanged(AbstractProperty* property) {
    ValueControl::propertyChanged(property);
    if (property == &normalAlpha) {
        rollover.normalAlpha = std::clamp(normalAlpha.value, 0, 255);
        invalidate();
    } else if (property == &highlight) {
        // Clearing `highlight` keeps the hover look while the pointer is still over the control.
        rollover.setRollover(hover || highlight.value);
    } else if (property == &rolloverAlpha) {
        rollover.setMaximum(rolloverAlpha.value);
    }
}

} // namespace gui
