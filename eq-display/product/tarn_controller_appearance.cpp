// The full and the compact appearance of the product's EQ display and the
// two-stage change between them. A stage's follow-up runs when the last of
// its animations finishes, or at once when nothing had to move.
#include <algorithm>

#include "engine/tarn_plugin.h"
#include "engine/tarn_settings.h"
#include "eq-display/product/tarn_controller.h"
#include "gui/bitmap.h"
#include "gui/user_interface.h"
#include "gui/widgets/fade_overlay.h"

namespace {

constexpr float kCompactMargins[3] = {0.0f, 4.0f, 14.0f};
const gui::BasicRect<float> kFullValueDisplayMargins(12.0f, -28.0f, -50.0f, 12.0f);
// The toolkit's default animation time.
constexpr int32_t kLayoutFadeMs = 200;

} // namespace

// Layouts above 2 share the last compact margin, so layout 4 gives index 2 and a margin of 14.
float TarnController::targetMargin() const {
    if (controllerMode.value == MainEditor) return kFullMargin;
    return kCompactMargins[std::clamp(layout.value, 0, 2)];
}

// ---------------------------------------------------------------- value moves

void TarnController::moveFloat(Property<float>& property, float value, int32_t ms) {
    if (animator && ms > 0) {
        watchStage(gui::animateFloatProperty(animator, &property, value, this, ms, gui::MotionLinear, 1));
        return;
    }
    // An animation still running on this property would otherwise go on writing over the value
    // assigned next.
    if (animator) animator->stopTarget(&property);
    property.assign(value);
}

void TarnController::moveColour(Property<gui::Color>& property, gui::Color value, int32_t ms) {
    if (animator && ms > 0) {
        watchStage(gui::animateColorProperty(animator, &property, value, this, ms, gui::MotionLinear, 1));
        return;
    }
    if (animator) animator->stopTarget(&property);
    property.assign(value);
}

// Works on the control's opacity under the same rule as the other two moves: animate and watch, or
// stop and assign. A null control is ignored, so callers may pass the sketch button unchecked.
void TarnController::moveOpacity(gui::Control* control, int32_t alpha, int32_t ms) {
    if (!control) return;
    if (animator && ms > 0) {
        watchStage(gui::fadeControl(animator, control, alpha, ms));
        return;
    }
    if (animator) animator->stopTarget(&control->opacity);
    control->opacity.assign(alpha);
}

// Every watched animation reports to the same handler, which acts only once none of the pending
// stage's targets is moving. Margin moves from layoutChanged are watched too, but with no stage
// pending their end has no effect.
void TarnController::watchStage(gui::Animation* animation) {
    if (!animation) return;
    animation->finished.addHandler(
        new NotifyEvent::HandlerImpl0<TarnController>(this, &TarnController::appearanceStageFinished));
}

// ---------------------------------------------------------------- states

void TarnController::applyCompactState() {
    // Reads fullFade's flag and not controllerMode, because the two differ while the colours fade
    // out on the way to compact. Callers must therefore set fullFade before calling this.
    const bool full = isFull();
    scaleBackdropOverlap.assign(full ? kFullBackdropOverlap : 0.0f);
    singleClickDelay.assign(!full);
    zoomEnabled.assign(full);
    const TarnPlugin::TarnSharedSettings* shared = TarnPlugin::tarnSharedSettings();
    showMouseFrequency.assign(full && shared && shared->showMouseFrequency.value);
    edgeFadeOpacity.assign(full ? kFullEdgeFadeOpacity : kCompactEdgeFadeOpacity);
    gui::FadeOverlay* overlay = fadeOverlay();
    gui::Button::Style* style = full ? fullSketchStyle : compactSketchStyle;
    if (button && style) {
        button->setStyle(style);
        button->setSize(style->width.value, style->height.value);
    }
    // Compact drops the backdrop and fades both side edges into the tint colour. The read-out
    // margins are left as they are.
    if (!full) {
        backdrop = nullptr;
        if (overlay) {
            overlay->setBackdrop(nullptr, gui::Point());
            overlay->fadeSize.assign(kCompactOverlayFadeSize);
            overlay->setEdgeVisible(gui::FadeOverlay::LeftEdge, true, false);
            overlay->setEdgeVisible(gui::FadeOverlay::RightEdge, true, false);
            overlay->color.assign(compactTint.value);
        }
        invalidate();
        return;
    }
    backdrop = userInterface ? userInterface->backgroundBitmap() : nullptr;
    if (overlay) {
        overlay->setBackdrop(backdrop, backdropOffset);
        overlay->setEdgeVisible(gui::FadeOverlay::LeftEdge, false, false);
    }
    // Sets the overlay's fade size and right edge, which the compact branch had replaced with its
    // own.
    applyRightInset();
    // The margins only take effect at the next placement of the read-out.
    valueDisplayMargins.value = kFullValueDisplayMargins;
    invalidate();
}

// A rightInset of 100 gives a fade size of 124 and a visible right edge; 0 gives 24 and hides the
// edge. In a compact mode nothing is touched, since there the display's inset goes to 0 and the
// overlay has fixed settings.
void TarnController::applyRightInset() {
    if (controllerMode.value != MainEditor) return;
    displayRightInset().assign(rightInset.value);
    if (gui::FadeOverlay* overlay = fadeOverlay()) {
        overlay->fadeSize.assign(rightInset.value + kOverlayFadeExtra);
        overlay->setEdgeVisible(gui::FadeOverlay::RightEdge, rightInset.value > 0.0f, false);
    }
}

// The targets follow controllerMode, the state being moved to, and not isFull(). With animated
// false the time is 0, so each value is assigned at once and no start event is sent.
void TarnController::animateInsets(bool animated) {
    if (animated) insetAnimationStarted.notify(this);
    const bool full = controllerMode.value == MainEditor;
    // Layout 4 passes both thresholds in layoutChanged, so band and result curves count as shown
    // in the full display.
    if (full) layout.assign(4);
    const int32_t ms = animated ? fadeTime.value : 0;
    moveFloat(margin, targetMargin(), ms);
    moveFloat(topInset, full ? kFullTopInset : 0.0f, ms);
    moveFloat(scaleHeight, full ? kFullScaleHeight : 0.0f, ms);
    moveFloat(displayRightInset(), full ? rightInset.value : 0.0f, ms);
    moveFloat(edgeFadeWidth, full ? kFullEdgeFadeWidth : kCompactEdgeFadeWidth, ms);
}

void TarnController::animateChrome(bool animated) {
    if (animated) chromeFadeStarted.notify(this);
    const bool full = controllerMode.value == MainEditor;
    const int32_t ms = animated ? chromeFadeTime.value : 0;
    gui::Color gain = kGainLabelColour;
    gui::Color scale = kScaleLabelColour;
    // Only alpha goes to 0; the other channels keep the palette's values, so the labels fade out
    // without changing hue.
    if (!full) gain.alpha = scale.alpha = 0;
    moveColour(gainLabelColor, gain, ms);
    moveOpacity(button, full ? 255 : 0, ms);
    moveColour(scaleLabelColor, scale, ms);
}

// ---------------------------------------------------------------- mode change

void TarnController::controllerModeChanged() {
    // The two directions are not symmetric. Entering compact leaves fullFade on until the colours
    // are gone, while leaving compact switches it on at once. A change during a transition
    // overwrites pendingStage, so the follow-up of the abandoned direction never runs.
    if (controllerMode.value != MainEditor) {
        pendingStage = EnterCompactAfterChrome;
        animateChrome(true);
    } else {
        fullFade.set(true, fadeTime.value);
        // Must be set before the moves start, because both appearanceAnimating and the finish
        // handler decide by it.
        pendingStage = LeaveCompactAfterInsets;
        animateInsets(true);
    }
    // With zero times or no animator nothing will ever report a finish, so the follow-up has to
    // run from here. If it has already run, the stage is NoStage and this call does nothing.
    if (!appearanceAnimating()) runPendingStage();
}

void TarnController::runPendingStage() {
    const int32_t stage = pendingStage;
    // Cleared first so that a finish reported by the animations started below cannot run the same
    // stage again.
    pendingStage = NoStage;
    if (stage == EnterCompactAfterChrome) {
        // Has to precede applyCompactState, which picks the appearance from this flag.
        fullFade.set(false, fadeTime.value);
        applyCompactState();
        animateInsets(true);
    } else if (stage == LeaveCompactAfterInsets) {
        applyCompactState();
        animateChrome(true);
    }
}

// Looks only at the targets of the pending stage, among both running and queued animations, since
// a queued one has yet to move its value. The fade of fullFade is in neither list and so does not
// hold a stage back.
bool TarnController::appearanceAnimating() {
    if (!animator) return false;
    const void* chrome[] = {&gainLabelColor, &scaleLabelColor, button ? &button->opacity : nullptr};
    const void* insets[] = {&margin, &topInset, &scaleHeight, &displayRightInset(), &edgeFadeWidth};
    auto running = [this](const void* target) {
        if (!target) return false;
        for (const gui::Animator::Entry& e : animator->runningEntries())
            if (e.animation && e.target == target) return true;
        for (const gui::Animator::Entry& e : animator->queue)
            if (e.animation && e.target == target) return true;
        return false;
    };
    if (pendingStage == EnterCompactAfterChrome) return std::any_of(std::begin(chrome), std::end(chrome), running);
    if (pendingStage == LeaveCompactAfterInsets) return std::any_of(std::begin(insets), std::end(insets), running);
    return false;
}

void TarnController::appearanceStageFinished(void*) {
    if (pendingStage != NoStage && !appearanceAnimating()) runPendingStage();
}

// The curves appear in steps: layout 0 shows neither kind, 1 the result curves, 2 and above the
// band curves as well. The compact margin moves along with them, from 0 through 4 to 14.
void TarnController::layoutChanged() {
    const int32_t ms = animateMode.value == 1 ? kLayoutFadeMs : 0;
    bandFade.set(layout.value >= 2, ms);
    resultFade.set(layout.value >= 1, ms);
    moveFloat(margin, targetMargin(), ms);
}
