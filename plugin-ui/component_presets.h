// The popup menu of one component instance's own presets: the presets of
// the component's preset folder, "Save As..." and "Save As Default". The
// menu is rebuilt from disk every time it opens, so presets that other
// instances or the user added meanwhile show. Interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "base/binary_stream.h"
#include "plugin-ui/preset_menu.h"

class GenericPluginInterface;
class PresetManager;
class PresetParameterCollection;

namespace gui {
class OpenSaveDialog;
class PopupMenu;
} // namespace gui

class ComponentPresetHandler : public PresetListener {
public:
    // `row` is the component kind (and its preset manager), `column` the
    // instance of that kind.
    ComponentPresetHandler(int32_t column, int32_t row, GenericPluginInterface* frame);
    ~ComponentPresetHandler() override;

    // Loads the chosen preset into the component; an undo record on success.
    void presetSelected(PresetInfo* preset) override;

    void buildMenu();
    void refreshAndBuildMenu();
    // Loads the preset named exactly "Default"; code -1 when there is none.
    ErrorResult loadDefault(ErrorResult& result);
    void saveAs();
    // Writes "Default" into the component's folder; silent on failure.
    void saveAsDefault();

    PresetManager* presetManager() const;
    PresetParameterCollection* collection() const;

    int32_t column;
    int32_t row;
    GenericPluginInterface* frame; // not owned
    gui::PopupMenu* menu;          // owned

private:
    void rescan();
    int32_t format() const;
    void menuOpening(void* sender);
    void menuRefreshing(void* sender);
    void saveChosenFile(void* sender);

    // A dialog of its own: the frame's save dialog reports to the frame's
    // plug-in preset save, which must never receive a component's choice.
    std::unique_ptr<gui::OpenSaveDialog> saveDialog;
};
