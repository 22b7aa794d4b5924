// Shows a menu model as the system's popup menu for the time of a click.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "gui/menu_model.h"

namespace gui {

class WindowsInterface;

class WindowsPopupMenu : public PopupMenu {
public:
    explicit WindowsPopupMenu(WindowsInterface* ui) : userInterface(ui) {}

    void show(const Rect& rect) override;

    // The native menu of `menu`: visible items only; fills `commands` (id
    // k + 1 stands for commands[k]) and keeps the UTF-16 labels in `labels`
    // until the menu is destroyed. Every item carries `itemData`.
    static HMENU buildNativeMenu(const Menu& menu, std::vector<MenuItem*>& commands, std::vector<std::wstring>& labels,
                                 ULONG_PTR itemData = 0);

    std::vector<MenuItem*> commands;
    WindowsInterface* userInterface;
    std::vector<std::wstring> labels;
};

} // namespace gui
