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
#include "plugin-ui/control_builder.h"
#include "plugin-ui/generic_plugin_interface.h"
#include "plugin-ui/instance-hosting/instance_interface_host.h"
#include "plugin-ui/instance-hosting/instance_interface_proxy.h"
#include "plugin-ui/preset-browser/search_box.h"

namespace {

constexpr int32_t kKeysEscape = 9;
constexpr int32_t kKeysIgnoredModifiers = 0x86;

} // namespace

// ---------------------------------------------------------------- keys

bool TarnInstanceList::keyPressed(int32_t key, int32_t, int32_t flags) {
    if (flags & kKeysIgnoredModifiers) return false;
    gui::RootControl* r = userInterface->rootControl();
    if (key == kKeysEscape && r && r->fullScreen.get() && !openedInFullScreen) return false;
    if ((filterField && filterField->isActive()) || editingLabel || expandedItemIndex != -1) return false;
    if (!controller || controller->controllerMode.get() != EQSketchController::CompactDisplay) return false;
    if (key != kKeysEscape) return false;
    controller->controllerMode.assign(EQSketchController::MainEditor);
    return true;
}

void TarnInstanceList::placeSizeButton() {
    if (!controller || controller->controllerMode.get() != EQSketchController::CompactDisplay) return;
    gui::Control* size = owner->frameButtons[GenericPluginInterface::SizeButton];
    if (size && size->currentParentControl() == this)
        size->setPosition(gui::Point(width.get() - 24.0f, height.get() - 24.0f));
}

void TarnInstanceList::storeSettings() {
    if (constructing) return;
    TarnPlugin::TarnSharedSettings* shared = TarnPlugin::tarnSharedSettings();
    if (!shared) return;
    UpdatedObject::UpdateLock lock(shared);
    shared->instanceListAutoZoom.assign(autoZoomToggle->on.get());
    shared->instanceListZoomLevel.assign(zoomLevel.get());
    shared->instanceListShowMinimap.assign(minimapToggle->on.get());
}

bool TarnInstanceList::zoomGesture(int32_t, gui::Point, int32_t, float) { return true; }

void TarnInstanceList::startZoomAnimation() {}
