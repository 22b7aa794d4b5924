// Menus of presets: entries that stand for preset files, the receiver of the
// chosen one, and the fill of a menu from a preset folder tree.
#pragma once

#include <cstdint>
#include <string>

#include "gui/menu_model.h"

class PresetFolder;
class PresetInfo;

class PresetListener {
public:
    virtual ~PresetListener() = default;
    virtual void presetSelected(PresetInfo* preset) = 0;
};

class PresetMenuItem : public gui::MenuItem {
public:
    PresetMenuItem(const std::string& text, PresetListener* listener, PresetInfo* preset);

    // Hands the preset to the listener; without one nothing happens.
    void select() override;

    PresetListener* listener; // not owned
    // Owned by the folder tree the menu was filled from; menus are rebuilt
    // each time they open, so the tree outlives the entry's choice.
    PresetInfo* preset;
    // The preset's path.
    std::string secondText;
};

enum PresetMenuFlags : int32_t {
    // Entries show the preset's display text ("(bank/program) name") instead of its name.
    PresetMenuDisplayText = 1,
};

// Clears `menu` and fills it from `folder`: a submenu per sub-folder, then an
// entry per preset; the sub-folders on `currentPath` and the preset at it
// are checked. An empty folder gets one disabled "(No Presets)".
void fillPresetMenu(gui::Menu* menu, const PresetFolder* folder, PresetListener* listener, int32_t flags,
                    const std::string& currentPath);

// Deletes the record `*preset` points at, if any, and clears the pointer.
void deletePresetInfo(PresetInfo** preset);
