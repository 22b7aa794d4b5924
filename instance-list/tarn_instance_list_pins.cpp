// Pins, pinned sets saved as ".pinset" files, and the options menu.
#include <algorithm>
#include <functional>
#include <istream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/files.h"
#include "engine/tarn_plugin.h"
#include "engine/tarn_settings.h"
#include "framework/preset_folder.h"
#include "framework/preset_info.h"
#include "gui/dialogs.h"
#include "gui/menu_model.h"
#include "gui/widgets/toggle_button.h"
#include "instance-list/tarn_instance_list.h"
#include "instance-list/tarn_instance_list_item.h"
#include "plugin-ui/generic_plugin_interface.h"

namespace {

constexpr int32_t kPinsDisabledOpacity = 90;
// A set names tracks: a line longer than any track name matches no row and
// is skipped, and a file is read only this far, so that a stray file never
// holds the editor up.
constexpr std::size_t kPinsMaxLine = 4096;
constexpr std::size_t kPinsMaxFileBytes = std::size_t(4) << 20;
constexpr std::size_t kPinsReadChunk = 64 * 1024;

using PinsStreamPtr = std::unique_ptr<std::iostream, void (*)(std::ios_base*)>;

// The names listed in a ".pinset" stream: one per line (LF, CR or CR LF),
// up to the first empty line. A last line cut by the size bound is dropped.
std::set<std::string> pinsReadNames(std::istream& in) {
    std::set<std::string> names;
    std::string line;
    bool overlong = false;
    bool afterCr = false;
    std::size_t total = 0;
    std::vector<char> chunk(kPinsReadChunk);
    while (total < kPinsMaxFileBytes && in) {
        in.read(chunk.data(), std::streamsize(std::min(chunk.size(), kPinsMaxFileBytes - total)));
        const std::size_t n = std::size_t(in.gcount());
        if (n == 0) break;
        total += n;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = chunk[i];
            if (c == '\n' && afterCr) {
                afterCr = false;
                continue;
            }
            afterCr = c == '\r';
            if (c != '\n' && c != '\r') {
                if (line.size() < kPinsMaxLine)
                    line.push_back(c);
                else
                    overlong = true;
                continue;
            }
            if (!overlong && line.empty()) return names;
            if (!overlong) names.insert(line);
            line.clear();
            overlong = false;
        }
    }
    // The end of the file ends the last line; one cut by the bound is no name.
    const bool cut = total >= kPinsMaxFileBytes && in && in.peek() != std::char_traits<char>::eof();
    if (!cut && !overlong && !line.empty()) names.insert(line);
    return names;
}

gui::MenuItem* pinsAddItem(gui::Menu* menu, const std::string& text, std::function<void()> action) {
    auto* item = new gui::MenuItem(text);
    if (action) item->selected.setHandler(NotifyEvent::handlerFor([action = std::move(action)](void*) { action(); }));
    menu->insertItem(menu->count(), item);
    return item;
}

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
        pinMatchingItems(itemIdEqualsFilter(item));
        return;
    }
    // Rows without instances (the hint, emptied rows) have nothing to pin.
    for (int32_t k = std::min(a, b); k <= std::max(a, b) && std::size_t(k) < items.size(); ++k) {
        Item* row = items[std::size_t(k)];
        const int32_t id = pinIdentity(row);
        if (id == -1) continue;
        row->pinned.set(true);
        if (pinnedIds.insert(id).second) pinOrder.push_back(id);
    }
    pinnedSetChanged();
}

void TarnInstanceList::unpinItem(Item* item) {
    if (!item) {
        // Every toggle goes off too: none may show a pin that is gone.
        for (Item* row : items) row->pinned.set(false);
        pinnedIds.clear();
        pinOrder.clear();
        pinnedSetChanged();
        return;
    }
    const int32_t id = pinIdentity(item);
    if (pinnedIds.erase(id) == 0) return;
    std::erase(pinOrder, id);
    item->pinned.set(false);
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
        if (row->pinned.get() != accepted) {
            row->pinned.set(accepted);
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
    refreshMinimapItems();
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

// ---------------------------------------------------------------- pinned sets

void TarnInstanceList::savePinnedSet(const std::string& path) {
    // Text mode: every line ends with CR LF on both builds. A file that
    // cannot be opened gives a failed stream, which drops every write.
    PinsStreamPtr out(openFileStream(path, std::ios::out | std::ios::trunc), deleteStream);
    if (!*out) return;
    for (Item* row : items) {
        if (!isPinned(row)) continue;
        const std::string name = row->labelText();
        // An empty line would end the set when it is read back and lose the
        // names after it; such a row cannot be restored by name anyway.
        if (name.empty()) continue;
        *out << name << '\n';
        out->flush();
    }
}

void TarnInstanceList::showSavePinnedSetDialog() {
    gui::OpenSaveDialog* dialog = owner ? owner->fileDialog() : nullptr;
    if (!dialog) return;
    if (PresetManager* sets = TarnPlugin::pinnedSetsManager()) dialog->folder.assign(sets->path);
    dialog->filter.assign("Pinned Set (*.pinset)|*.pinset|Any File (*.*)|*.*");
    dialog->defaultExtension.assign("pinset");
    // The dialog is the frame's: once it has closed for the set, its own
    // completion (saving presets) is put back.
    GenericPluginInterface* frame = owner;
    dialog->closed.setHandler(NotifyEvent::handlerFor([this, frame, dialog](void*) {
        const bool chosen = dialog->accepted.get() && !dialog->path.get().empty();
        const std::string path = dialog->path.get();
        dialog->closed.setHandler(new NotifyEvent::HandlerImpl0<GenericPluginInterfaceBase>(
            frame, &GenericPluginInterfaceBase::saveAsDialogClosed));
        if (chosen) savePinnedSet(path);
    }));
    dialog->show(true);
}

void TarnInstanceList::loadPinnedSet(PresetInfo* entry) {
    if (!entry) return;
    // Binary: line ends are split here, the same on every build. A file
    // that cannot be read lists nothing, which unpins every row.
    PinsStreamPtr in(openFileStream(entry->path, std::ios::in | std::ios::binary), deleteStream);
    std::set<std::string> names;
    if (*in) names = pinsReadNames(*in);
    in.reset();
    pinMatchingItems(itemNameInSetFilter(std::move(names)));
    lastPinClickIndex = -1;
}

void TarnInstanceList::presetSelected(PresetInfo* preset) { loadPinnedSet(preset); }

// ---------------------------------------------------------------- options menu

void TarnInstanceList::showOptionsMenu(void*) {
    if (!optionsMenu) return;
    gui::Menu* menu = optionsMenu;
    // Cleared before the folder is read again: no entry keeps a record of
    // the previous scan.
    menu->clear();
    pinsAddItem(menu, "Quick Jump", [this] { openQuickJump(0); });
    menu->addSeparator();

    TarnPlugin::TarnSharedSettings* shared = TarnPlugin::tarnSharedSettings();
    const int32_t action = shared ? int32_t(shared->instanceListKeyAction.get()) : 0;
    const struct {
        const char* text;
        int32_t value;
    } keyActions[] = {{"Type to Quick Jump", 1}, {"Type to Search", 2}};
    for (const auto& k : keyActions) {
        const int32_t value = k.value;
        const bool ticked = action == value;
        gui::MenuItem* item = pinsAddItem(menu, k.text, [value, ticked] {
            if (TarnPlugin::TarnSharedSettings* s = TarnPlugin::tarnSharedSettings())
                s->instanceListKeyAction.assign(TarnPlugin::KeyAction(ticked ? 0 : value));
        });
        item->checked.assign(ticked);
    }

    const bool pinned = !pinnedIds.empty();
    if (pinned) {
        menu->addSeparator();
        pinsAddItem(menu, "Unpin All", [this] { unpinItem(nullptr); });
    }

    const int32_t before = menu->count();
    PresetManager* sets = TarnPlugin::pinnedSetsManager();
    if (sets) {
        sets->setFolder(sets->path);
        if (sets->cache) sets->rescanCache();
        if (!sets->subfolders.empty() || !sets->presets.empty()) {
            gui::MenuItem* submenu = pinsAddItem(menu, "Pinned Sets", nullptr);
            fillPresetMenu(submenu, sets, this, 0, std::string());
        }
    }
    if (pinned) pinsAddItem(menu, "Save Pinned Set", [this] { showSavePinnedSetDialog(); });
    if (menu->count() > before) menu->insertSeparator(before);
}
