#include "plugin-ui/preset_menu.h"

#include "framework/preset_folder.h"
#include "framework/preset_info.h"

PresetMenuItem::PresetMenuItem(const std::string& text, PresetListener* l, PresetInfo* p)
    : MenuItem(text), listener(l), preset(p) {}

void PresetMenuItem::select() {
    if (listener) listener->presetSelected(preset);
}

void fillPresetMenu(gui::Menu* menu, const PresetFolder* folder, PresetListener* listener, int32_t flags,
                    const std::string& currentPath) {
    if (!menu) return;
    // One change notice for the whole fill.
    UpdatedObject::UpdateLock lock(menu);
    menu->clear();
    if (!folder || (folder->subfolders.empty() && folder->presets.empty())) {
        if (folder) menu->title.assign(folder->name);
        auto* none = new gui::MenuItem("(No Presets)");
        none->enabled.assign(false);
        menu->insertItem(menu->count(), none);
        return;
    }
    menu->title.assign(folder->name);
    for (const PresetFolder* sub : folder->subfolders) {
        auto* item = new gui::MenuItem(sub->name);
        // Folder paths end with a separator, so a prefix match is a whole
        // folder, never a sibling that shares the name's start.
        const bool onPath =
            !currentPath.empty() && !sub->path.empty() && currentPath.compare(0, sub->path.size(), sub->path) == 0;
        item->checked.assign(onPath);
        fillPresetMenu(item, sub, listener, flags, onPath ? currentPath : std::string());
        menu->insertItem(menu->count(), item);
    }
    for (PresetInfo* preset : folder->presets) {
        // A preset without a program number has no display text: show its name.
        const bool display = (flags & PresetMenuDisplayText) && !preset->displayText.empty();
        auto* item = new PresetMenuItem(display ? preset->displayText : preset->name, listener, preset);
        item->secondText = preset->path;
        item->checked.assign(currentPath == preset->path);
        menu->insertItem(menu->count(), item);
    }
}

void deletePresetInfo(PresetInfo** preset) {
    if (!preset) return;
    delete *preset;
    *preset = nullptr;
}
