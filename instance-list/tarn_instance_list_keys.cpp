// Keys, the magnify gesture, the stored settings and the zoom of the EQ
// display into the own row when the list opens or closes.
#include <algorithm>
#include <cmath>

#include "base/strings.h"
#include "base/updated_object.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_settings.h"
#include "eq-display/product/tarn_controller.h"
#include "gui/root_control.h"
#include "gui/user_interface.h"
#include "gui/widgets/control_bar.h"
#include "gui/widgets/fade_overlay.h"
#include "gui/text.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/scroll_area.h"
#include "gui/widgets/toggle_button.h"
#include "instance-list/tarn_instance_list.h"
#include "instance-list/tarn_instance_list_item.h"
#include "instance-list/tarn_instance_list_zoom_animation.h"
#include "plugin-ui/control_builder.h"
#include "plugin-ui/generic_plugin_interface.h"
#include "plugin-ui/instance-hosting/instance_interface_host.h"
#include "plugin-ui/instance-hosting/instance_interface_proxy.h"
#include "plugin-ui/preset-browser/search_box.h"
#include "instance-list/tarn_instance_list_quick_jump.h"

namespace {

// A key event carrying one of these flag bits is passed back unhandled before keyPressed looks at
// the key itself.
constexpr int32_t kKeysIgnoredModifiers = 0x86;

// A missing controller counts as not being in list mode, so callers need no null check of their
// own.
bool keysInListMode(const TarnController* c) {
    return c && c->controllerMode.get() == EQSketchController::CompactDisplay;
}

bool keysQuickJumpShown(const TarnInstanceList* list) {
    return list->quickJumpPanel && list->quickJumpPanel->visible.get();
}

} // namespace

// ---------------------------------------------------------------- keys

int32_t TarnInstanceList::typedKeyUse(int32_t key, int32_t character, int32_t keyAction) {
    // Action 0 turns typing off; 1 opens the quick jump, and other values type into the filter
    // field.
    if (key != gui::KeyCharacter || keyAction == 0) return TypedKeyIgnored;
    // ASCII only: a host's locale must not turn other bytes into letters.
    const bool letterOrDigit = (character >= '0' && character <= '9') || (character >= 'A' && character <= 'Z') ||
                               (character >= 'a' && character <= 'z');
    if (!letterOrDigit) return TypedKeyIgnored;
    return keyAction == 1 ? TypedKeyQuickJump : TypedKeyFilter;
}

// Returning false leaves the key to others. The checks run from the outermost state inwards: full
// screen, then an open panel, active field, label edit or expanded row, then the list's own mode.
// Only after them may Escape return to the main editor or a character be used.
bool TarnInstanceList::keyPressed(int32_t key, int32_t character, int32_t flags) {
    if (flags & kKeysIgnoredModifiers) return false;
    gui::RootControl* r = userInterface->rootControl();
    // The window leaves full screen first when the list did not open in it.
    if (key == gui::KeyEscape && r && r->fullScreen.get() && !openedInFullScreen) return false;
    if (keysQuickJumpShown(this) || (filterField && filterField->isActive()) || editingLabel || expandedItemIndex != -1)
        return false;
    // While the zoom runs the mode is in transition, so a key must not switch it again.
    if (!keysInListMode(controller) || zoomAnimation) return false;
    if (key == gui::KeyEscape) {
        controller->controllerMode.assign(EQSketchController::MainEditor);
        return true;
    }
    TarnPlugin::TarnSharedSettings* shared = TarnPlugin::tarnSharedSettings();
    // Without shared settings, typing opens the quick jump.
    const int32_t action = shared ? int32_t(shared->instanceListKeyAction.get()) : 1;
    switch (typedKeyUse(key, character, action)) {
        case TypedKeyQuickJump:
            openQuickJump(character);
            return true;
        case TypedKeyFilter:
            // The narrowing to char loses nothing, because typedKeyUse let only ASCII letters and
            // digits through.
            if (filterField) filterField->startTypingWith(char(character));
            return true;
        default:
            return false;
    }
}

// Turns a continuous gesture into whole zoom levels by carrying the fraction from event to event.
// Three events of 0.05 add 0.35 each: the sums 0.35 and 0.70 change nothing, 1.05 raises the level
// by one and leaves 0.05. A zero magnification adds nothing.
bool TarnInstanceList::zoomGesture(int32_t phase, gui::Point, int32_t, float magnification) {
    if (phase == 0) zoomGestureRemainder = 0.0f;
    const float sign = magnification > 0.0f ? 1.0f : magnification < 0.0f ? -1.0f : 0.0f;
    const float r = std::clamp(std::fabs(magnification) * 7.0f, 0.01f, 1.0f) * sign + zoomGestureRemainder;
    // Truncation goes towards zero, so the remainder keeps its sign and zooming out behaves like
    // zooming in.
    const float whole = std::trunc(r);
    zoomGestureRemainder = r - whole;
    if (whole != 0.0f) zoomLevel.assign(std::clamp(zoomLevel.get() + int32_t(whole), 0, 7));
    return true;
}

// ---------------------------------------------------------------- size button and settings

void TarnInstanceList::placeSizeButton() {
    if (!keysInListMode(controller)) return;
    // The button belongs to the owner's frame and may sit under another parent, where these
    // coordinates would be wrong.
    gui::Control* size = owner->frameButtons[GenericPluginInterface::SizeButton];
    if (size && size->currentParentControl() == this)
        size->setPosition(gui::Point(width.get() - 24.0f, height.get() - 24.0f));
}

void TarnInstanceList::storeSettings() {
    // Toggles and zoom level get their first values during construction, which must not be written
    // back as the user's choice.
    if (constructing) return;
    TarnPlugin::TarnSharedSettings* shared = TarnPlugin::tarnSharedSettings();
    if (!shared) return;
    // One write for the three values.
    UpdatedObject::UpdateLock lock(shared);
    shared->instanceListAutoZoom.assign(autoZoomToggle->on.get());
    shared->instanceListZoomLevel.assign(zoomLevel.get());
    shared->instanceListShowMinimap.assign(minimapToggle->on.get());
}

// ---------------------------------------------------------------- entering and leaving

void TarnInstanceList::stopZoomAnimation() {
    if (!zoomAnimation) return;
    // Cut short, it never reaches the end that shows the row's controls.
    if (ownItem) ownItem->setControlsVisible(true);
    ZoomAnimation* running = zoomAnimation;
    // Cleared before the animator is told, so that code run by the stop finds no zoom in progress.
    zoomAnimation = nullptr;
    if (animator) animator->stopAnimation(running);
}

void TarnInstanceList::startZoomAnimation() {
    stopZoomAnimation();
    if (!controller) return;
    if (!animator) {
        // With nothing to step the animation, the end state for the current mode is applied
        // directly.
        ZoomAnimation::complete(this, keysInListMode(controller));
        return;
    }
    new ZoomAnimation(this); // the list keeps it as zoomAnimation
}
