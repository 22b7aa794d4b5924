// Quick jump to a row by typing part of its name, and the list's own
// scroll area.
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

TarnInstanceList::ListScrollArea::ListScrollArea(gui::UserInterface* ui, gui::Animator* animator,
                                                 TarnInstanceList* owner)
    : gui::ScrollArea(ui, animator), list(owner) {}

TarnInstanceList::ListScrollArea::~ListScrollArea() = default;

bool TarnInstanceList::ListScrollArea::scroll(int32_t phase, gui::Point p, int32_t flags, gui::Point wheelDelta,
                                              gui::Point scrollDelta) {
    return gui::ScrollArea::scroll(phase, p, flags, wheelDelta, scrollDelta);
}

void TarnInstanceList::createQuickJumpPanel() {}

void TarnInstanceList::openQuickJump(int32_t) {}

void TarnInstanceList::quickJumpChosen(void*) {}

void TarnInstanceList::Item::updateNameEmphasis(bool) {}
