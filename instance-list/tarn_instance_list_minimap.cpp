// The minimap beside the rows and its toggle.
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

void TarnInstanceList::setMinimapAllowance(float x) {
    minimapAllowance = x;
    UpdatedObject::UpdateLock lock(itemColumn);
    itemWidth = std::max(width.get() - x - 10.0f, 0.0f);
    itemColumn->setSize(width.get(), itemColumn->height.get());
    for (Item* item : items) item->setSize(itemWidth, item->height.get());
}

void TarnInstanceList::createMinimap() {}

void TarnInstanceList::updateMinimapVisibility(bool, bool) {}

void TarnInstanceList::refreshMinimapItems() {}
