// The frame's preset commands: open a preset file from anywhere, save over
// the current preset after a confirmation, save as, save as the default
// preset, change the preset folder, restore the factory presets, step to the
// previous or next preset, and the frame's side of component presets. The
// plug-in object does the file work; dialogs and message boxes are the
// platform's. Interface thread only.
#include <memory>
#include <string>

#include "framework/generic_plugin.h"
#include "framework/preset_collection.h"
#include "framework/preset_folder.h"
#include "framework/preset_info.h"
#include "gui/dialogs.h"
#include "plugin-ui/component_presets.h"
#include "plugin-ui/generic_plugin_interface.h"

namespace {

// Message box kinds: a confirmation (OK runs the handler) and a notice.
constexpr int32_t kConfirmBox = 3;
constexpr int32_t kCommandsInformationBox = 1;

constexpr const char* kRestoreQuestion =
    "Are you sure you want to restore the factory presets?\n\nIf you have overwritten any factory presets or the "
    "default preset, your changes will be undone.";
constexpr const char* kRestoreFailed =
    "Error: Unable to restore all factory presets.\n\nPlease make sure that your current preset folder path is "
    "valid and that your preset folder is not read-only.";

std::string withoutDot(const std::string& extension) {
    return !extension.empty() && extension[0] == '.' ? extension.substr(1) : extension;
}

// Rescans the manager's own folder, and the cache it feeds when it has one,
// so that folders made meanwhile show.
void rescan(PresetManager* manager) {
    if (!manager) return;
    manager->setFolder(manager->path);
    manager->rescanCache();
}

// Loads the main manager's neighbour of the current preset; nothing when the
// state came from no file or its file is not listed.
void stepPreset(GenericPluginInterfaceBase* frame, GenericPlugin* plugin, PresetManager::Neighbour direction) {
    PresetManager* manager = plugin->presetManager(-1);
    if (!manager || !plugin->presetState) return;
    const PresetInfo* neighbour = manager->neighbourPreset(plugin->presetState->presetPath.get(), direction);
    if (!neighbour) return;
    // A copy: loading may rescan the tree the record lives in.
    const PresetInfo preset = *neighbour;
    frame->loadPresetFile(preset);
}

PresetParameterCollection* componentCollection(GenericPlugin* plugin, int32_t row, int32_t column) {
    if (row < 0 || std::size_t(row) >= plugin->componentObjects.size()) return nullptr;
    const auto& entries = plugin->componentObjects[std::size_t(row)];
    if (column < 0 || std::size_t(column) >= entries.size()) return nullptr;
    return entries[std::size_t(column)].get();
}

} // namespace

gui::OpenSaveDialog* GenericPluginInterface::fileDialog() {
    if (!saveDialog && ui->platformDelegate) {
        saveDialog.reset(ui->platformDelegate->createOpenSaveDialog());
        // The same completion the save-as path installs.
        if (saveDialog)
            saveDialog->closed.setHandler(new NotifyEvent::HandlerImpl0<GenericPluginInterfaceBase>(
                this, &GenericPluginInterfaceBase::saveAsDialogClosed));
    }
    return saveDialog.get();
}

void GenericPluginInterface::openPresetDialog() {
    gui::OpenSaveDialog* dialog = fileDialog();
    if (!dialog) return;
    if (PresetManager* manager = plugin->presetManager(-1)) dialog->folder.assign(manager->path);
    const std::string extension = plugin->presetExtension();
    dialog->filter.assign("Marrowick Presets (*" + extension + ")|*" + extension + "|All Files (*.*)|*.*");
    dialog->defaultExtension.assign(withoutDot(extension));
    dialog->fileKind.assign("Preset");
    openingPreset = true;
    dialog->show(false);
}

void GenericPluginInterface::saveAsDialog() {
    fileDialog();
    openingPreset = false;
    showSaveAsDialog();
}

void GenericPluginInterface::saveAsDialogClosed(void*) {
    gui::OpenSaveDialog* dialog = saveDialog.get();
    if (!dialog) return;
    const bool chosen = dialog->accepted.value && !dialog->path.value.empty();
    if (openingPreset) {
        openingPreset = false;
        if (chosen) loadPresetFile(PresetInfo(dialog->path.value));
        return;
    }
    if (chosen)
        savePresetFile(PresetInfo(dialog->path.value));
    else
        rescan(plugin->presetManager(-1));
}

void GenericPluginInterface::savePreset() {
    const std::string path = plugin->presetState ? plugin->presetState->presetPath.get() : std::string();
    if (path.empty()) {
        saveAsDialog();
        return;
    }
    // The path asked about is the one written, whatever happens meanwhile.
    ui->platformDelegate->showMessageBox("Are you sure you want to overwrite  '" + plugin->presetName() + "'?",
                                         kConfirmBox, "Save", [this, path] { savePresetFile(PresetInfo(path)); });
}

void GenericPluginInterface::saveAsDefault() {
    PresetManager* manager = plugin->presetManager(-1);
    if (!manager) return;
    // Reports nothing, as the command always has.
    plugin->savePresetFile(PresetInfo(manager->path + plugin->defaultPresetName() + plugin->presetExtension()));
}

void GenericPluginInterface::choosePresetFolder() {
    PresetManager* manager = plugin->presetManager(-1);
    if (!manager || !ui->platformDelegate) return;
    std::unique_ptr<gui::SelectFolderDialog> picker(ui->platformDelegate->createSelectFolderDialog());
    if (!picker) return;
    picker->message.assign("Select a folder to store your presets");
    picker->folder.assign(manager->path);
    if (!picker->show()) return;
    manager->setFolder(picker->folder.value);
    plugin->saveSettings();
    manager->rescanCache();
}

void GenericPluginInterface::restoreFactoryPresets() {
    ui->platformDelegate->showMessageBox(kRestoreQuestion, kConfirmBox, "Restore Factory Presets", [this] {
        if (!plugin->installFactoryContent(true))
            ui->platformDelegate->showMessageBox(kRestoreFailed, kCommandsInformationBox, std::string(), {});
    });
}

void GenericPluginInterface::previousPreset() { stepPreset(this, plugin, PresetManager::Previous); }

void GenericPluginInterface::nextPreset() { stepPreset(this, plugin, PresetManager::Next); }

// ------------------------------------------------------- component presets

ErrorResult GenericPluginInterface::loadComponentPreset(ErrorResult& result, const PresetInfo& preset, int32_t format,
                                                        int32_t row, int32_t column) {
    if (PresetParameterCollection* collection = componentCollection(plugin, row, column))
        result = collection->loadFile(preset.path, format);
    else
        result.setError(ErrorReporter::Failed, "No such component.");
    return result;
}

ErrorResult GenericPluginInterface::loadComponentDefault(ErrorResult& result, int32_t row, int32_t column) {
    if (row >= 0 && std::size_t(row) < componentPresetHandlers.size()) {
        const auto& handlers = componentPresetHandlers[std::size_t(row)];
        if (column >= 0 && std::size_t(column) < handlers.size() && handlers[std::size_t(column)])
            return handlers[std::size_t(column)]->loadDefault(result);
    }
    result.setError(ErrorReporter::Failed, "No such component.");
    return result;
}

bool GenericPluginInterface::saveComponentPreset(const PresetInfo& preset, int32_t format, int32_t row,
                                                 int32_t column) {
    PresetParameterCollection* collection = componentCollection(plugin, row, column);
    return collection && collection->saveFile(preset.path, format, -1, -1);
}
