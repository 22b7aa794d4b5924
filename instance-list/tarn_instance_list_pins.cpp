// Pins, pinned sets saved as ".pinset" files, and the options menu.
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

constexpr int32_t kPinsDisabledOpacity = 90;

} // namespace

// ---------------------------------------------------------------- pins

int32_t TarnInstanceList::pinIdentity(const Item* item) {
    return item && !item->instances.empty() ? item->instances.back()->instanceNumber() : -1;
}

bool TarnInstanceList::isPinned(const Item* item) const {
    const int32_t id = pinIdentity(item);
    return id != -1 && pinnedIds.count(id) != 0;
}

void TarnInstanceList::pinItem(Item* item, int32_t modifiers) {
    if (!item) return;
    const int32_t a = item->index;
    const int32_t b = (lastPinClickIndex == -1 || !(modifiers & gui::ModShift)) ? a : lastPinClickIndex;
    lastPinClickIndex = a;
    if (modifiers & gui::ModAlt) {
        pinnedIds.clear();
        pinOrder.clear();
        for (Item* other : items) {
            const bool accepted = other == item && pinIdentity(other) != -1;
            if (other->pinToggle) other->pinToggle->on.assign(accepted);
            if (accepted) {
                pinnedIds.insert(pinIdentity(other));
                pinOrder.push_back(pinIdentity(other));
            }
        }
        pinnedSetChanged();
        return;
    }
    for (int32_t k = std::min(a, b); k <= std::max(a, b) && size_t(k) < items.size(); ++k) {
        Item* row = items[size_t(k)];
        const int32_t id = pinIdentity(row);
        if (id == -1) continue;
        if (row->pinToggle) row->pinToggle->on.assign(true);
        if (pinnedIds.insert(id).second) pinOrder.push_back(id);
    }
    pinnedSetChanged();
}

void TarnInstanceList::unpinItem(Item* item) {
    if (!item) {
        for (Item* row : items)
            if (row->pinToggle) row->pinToggle->on.assign(false);
        pinnedIds.clear();
        pinOrder.clear();
        pinnedSetChanged();
        return;
    }
    const int32_t id = pinIdentity(item);
    if (pinnedIds.erase(id) == 0) return;
    std::erase(pinOrder, id);
    pinnedSetChanged();
}

void TarnInstanceList::pinMatchingItems(const ItemFilter& filter) {
    const std::set<int32_t> before = pinnedIds;
    bool changed = false;
    pinnedIds.clear();
    pinOrder.clear();
    for (Item* row : items) {
        const int32_t id = pinIdentity(row);
        const bool accepted = id != -1 && filter(row);
        if (row->pinToggle && row->pinToggle->on.get() != accepted) {
            row->pinToggle->on.assign(accepted);
            changed = true;
        }
        if (accepted && pinnedIds.insert(id).second) pinOrder.push_back(id);
    }
    if (changed || before != pinnedIds) pinnedSetChanged();
}

void TarnInstanceList::pinnedSetChanged() {
    if (filterPinnedToggle) {
        setControlEnabled(filterPinnedToggle, !pinnedIds.empty(), kPinsDisabledOpacity);
        if (pinnedIds.empty()) {
            filterFlags &= ~2;
            filterPinnedToggle->on.assign(false);
        }
    }
    applyFilter();
    updateCollisionReference();
}

TarnInstanceList::ItemFilter TarnInstanceList::itemIdEqualsFilter(const Item* item) {
    return [item](const Item* row) { return row == item; };
}

TarnInstanceList::ItemFilter TarnInstanceList::sameTrackColorFilter(const Item* item, bool wasPinned) {
    const uint32_t key = colorKey(item->trackColor);
    return [key, wasPinned](const Item* row) { return !wasPinned && colorKey(row->trackColor) == key; };
}

TarnInstanceList::ItemFilter TarnInstanceList::itemNameInSetFilter(std::set<std::string> names) {
    return [names = std::move(names)](const Item* row) { return names.count(row->labelText()) != 0; };
}

void TarnInstanceList::savePinnedSet(const std::string&) {}

void TarnInstanceList::showSavePinnedSetDialog() {}

void TarnInstanceList::loadPinnedSet(PresetInfo*) {}

void TarnInstanceList::showOptionsMenu(void*) {
    if (!optionsMenu) return;
    optionsMenu->clear();
    if (!pinnedIds.empty()) {
        auto* unpin = new gui::MenuItem("Unpin All");
        unpin->selected.setHandler(new NotifyEvent::HandlerImplFunc([this](void*) { unpinItem(nullptr); }));
        optionsMenu->insertItem(optionsMenu->count(), unpin);
    }
}

void TarnInstanceList::presetSelected(PresetInfo*) {}
