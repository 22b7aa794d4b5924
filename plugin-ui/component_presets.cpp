/*
 * Gives a component instance a popup menu for loading and saving its own presets, and lets the
 * interface create, find and delete these handlers. Opening the menu rescans the preset folder and
 * rebuilds the items; a chosen preset comes back through presetSelected, while the two save items
 * call saveAs and saveAsDefault. Row and column address the same instance in the plug-in's
 * componentObjects, in the frame's load and save calls and in the handler table, so the three must
 * keep the same layout.
 */
#include "plugin-ui/component_presets.h"

#include <vector>

#include "framework/generic_plugin.h"
#include "framework/preset_collection.h"
#include "framework/preset_folder.h"
#include "framework/preset_info.h"
#include "gui/dialogs.h"
#include "gui/menu_model.h"
#include "gui/user_interface.h"
#include "plugin-ui/generic_plugin_interface.h"

namespace {

constexpr int32_t kInformationBox = 1;
constexpr int32_t kDefaultFormat = 1;

} // namespace

ComponentPresetHandler::ComponentPresetHandler(int32_t c, int32_t r, GenericPluginInterface* f)
    : column(c), row(r), frame(f), menu(f->ui->platformDelegate->createPopupMenu()) {
    // Without a popup menu the handler still loads and saves; buildMenu then returns at once.
    if (!menu) return;
    menu->opening.setHandler(
        new NotifyEvent::HandlerImpl0<ComponentPresetHandler>(this, &ComponentPresetHandler::menuOpening));
    menu->refreshing.setHandler(
        new NotifyEvent::HandlerImpl0<ComponentPresetHandler>(this, &ComponentPresetHandler::menuRefreshing));
}

ComponentPresetHandler::~ComponentPresetHandler() { delete menu; }

PresetManager* ComponentPresetHandler::presetManager() const { return frame->plugin->presetManager(row); }

// Null when row or column lies outside the plug-in's current tables, so callers have to check
// before loading.
PresetParameterCollection* ComponentPresetHandler::collection() const {
    const auto& rows = frame->plugin->componentObjects;
    if (row < 0 || row >= int32_t(rows.size())) return nullptr;
    const auto& entries = rows[std::size_t(row)];
    if (column < 0 || column >= int32_t(entries.size())) return nullptr;
    return entries[std::size_t(column)].get();
}

int32_t ComponentPresetHandler::format() const { return GenericPlugin::processWide().presetFormatVersion; }

void ComponentPresetHandler::rescan() {
    PresetManager* manager = presetManager();
    if (!manager) return;
    // The folder is set to the path it already has in order to refresh it; the cache is a separate
    // step and is rescanned only if the manager keeps one.
    manager->setFolder(manager->path);
    if (manager->cache) manager->rescanCache();
}

void ComponentPresetHandler::menuOpening(void*) { buildMenu(); }
void ComponentPresetHandler::menuRefreshing(void*) { refreshAndBuildMenu(); }

void ComponentPresetHandler::buildMenu() {
    if (!menu) return;
    rescan();
    PresetManager* manager = presetManager();
    if (manager) {
        // Passing this handler as the listener is what routes a chosen preset to presetSelected.
        fillPresetMenu(menu, manager, this, 0, std::string());
    } else {
        // With no manager nothing refills the menu, so it is emptied here; otherwise every opening
        // would append another set of save items.
        menu->clear();
    }
    menu->addSeparator();
    auto* saveItem = new gui::MenuItem("Save As...");
    saveItem->selected.setHandler(new NotifyEvent::HandlerImplFunc([this](void*) { saveAs(); }));
    menu->insertItem(menu->count(), saveItem);
    menu->addSeparator();
    auto* defaultItem = new gui::MenuItem("Save As Default");
    defaultItem->selected.setHandler(new NotifyEvent::HandlerImplFunc([this](void*) { saveAsDefault(); }));
    menu->insertItem(menu->count(), defaultItem);
    // Called last, so the frame sees the complete menu.
    frame->componentMenuBuilt(row, column, menu);
}

void ComponentPresetHandler::refreshAndBuildMenu() {
    rescan();
    buildMenu();
}

void ComponentPresetHandler::presetSelected(PresetInfo* preset) {
    if (!preset) return;
    ErrorResult result;
    result = frame->loadComponentPreset(result, *preset, format(), row, column);
    // A failed load ends with the message and leaves no undo record; the snapshot below is taken
    // after a successful load only.
    if (result.code != ErrorReporter::NoError) {
        frame->showErrorMessage("The preset file could not be opened.", result);
        return;
    }
    frame->pushUndoSnapshot(-1);
}

ErrorResult ComponentPresetHandler::loadDefault(ErrorResult& result) {
    // Searches the presets the manager holds now, without a rescan, and the comparison is
    // case-sensitive. The first match decides: its load result is returned even if it is an error,
    // and later presets are not tried. The "not found" error also covers a missing manager or
    // collection.
    PresetManager* manager = presetManager();
    PresetParameterCollection* target = collection();
    if (manager && target) {
        std::vector<PresetInfo*> presets;
        manager->collectPresets(presets);
        for (PresetInfo* preset : presets) {
            if (preset->name != "Default") continue;
            result = target->loadFile(preset->path, kDefaultFormat);
            return result;
        }
    }
    result.setError(ErrorReporter::Failed, "Default component preset not found.");
    return result;
}

void ComponentPresetHandler::saveAs() {
    PresetManager* manager = presetManager();
    if (!manager) return;
    // The dialog is created on first use and then kept, so its closed handler is installed once;
    // folder, filter and extension are set again for every showing.
    if (!saveDialog) {
        saveDialog.reset(frame->ui->platformDelegate->createOpenSaveDialog());
        if (!saveDialog) return;
        saveDialog->closed.setHandler(
            new NotifyEvent::HandlerImpl0<ComponentPresetHandler>(this, &ComponentPresetHandler::saveChosenFile));
    }
    const std::string& ext = manager->extension;
    saveDialog->folder.assign(manager->path);
    saveDialog->filter.assign("Marrowick Component Presets (*" + ext + ")|*" + ext + "|All Files (*.*)|*.*");
    // Drops one leading dot: an extension ".abc" gives "*.abc" in the filter but "abc" here. The
    // empty test must come first because ext[0] is read after it.
    saveDialog->defaultExtension.assign(!ext.empty() && ext[0] == '.' ? ext.substr(1) : ext);
    if (saveDialog->fileKind.value != "Component Preset") saveDialog->fileKind.assign("Component Preset");
    saveDialog->show(true);
}

void ComponentPresetHandler::saveChosenFile(void*) {
    if (saveDialog->accepted.value && !saveDialog->path.value.empty()) {
        const std::string path = saveDialog->path.value;
        if (!frame->saveComponentPreset(PresetInfo(path), format(), row, column)) {
            frame->ui->platformDelegate->showMessageBox(
                "An error occurred while saving the preset. Please check that the preset file is writable: " + path,
                kInformationBox, std::string(), {});
        }
    }
    // Runs after a cancelled or failed save too, so the manager's list is refreshed whenever the
    // dialog closes.
    rescan();
}

void ComponentPresetHandler::saveAsDefault() {
    PresetManager* manager = presetManager();
    if (!manager) return;
    // The parts are joined as they stand, so the manager's path must end in a separator: "dir/"
    // and ".abc" give "dir/Default.abc", the name loadDefault looks for.
    frame->saveComponentPreset(PresetInfo(manager->path + "Default" + manager->extension), format(), row, column);
}

// ---- the frame's side

void GenericPluginInterface::createComponentPresetHandlers() {
    const auto& rows = plugin->componentObjects;
    // One list per row, matching componentObjects. Old pointers are dropped here without being
    // deleted, so existing handlers must go through deleteComponentPresetHandlers first.
    componentPresetHandlers.assign(rows.size(), {});
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            componentPresetHandlers[r].push_back(new ComponentPresetHandler(int32_t(c), int32_t(r), this));
}

void GenericPluginInterface::deleteComponentPresetHandlers() {
    for (auto& handlers : componentPresetHandlers)
        for (ComponentPresetHandler* handler : handlers) delete handler;
    // Clearing the table makes componentPresetMenu return null afterwards instead of reading
    // deleted handlers.
    componentPresetHandlers.clear();
}

gui::PopupMenu* GenericPluginInterface::componentPresetMenu(int32_t row, int32_t column) {
    if (row < 0 || row >= int32_t(componentPresetHandlers.size())) return nullptr;
    const auto& handlers = componentPresetHandlers[std::size_t(row)];
    if (column < 0 || column >= int32_t(handlers.size())) return nullptr;
    // The handler keeps ownership of the menu; the pointer is valid until the handlers are
    // deleted.
    return handlers[std::size_t(column)]->menu;
}
