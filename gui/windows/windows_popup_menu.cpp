/*
 * Turns a menu model into a native popup menu, shows it and runs the chosen item. show notifies
 * its listeners before it builds, so changes they make to the items still reach the menu. commands
 * and labels are filled during the build; labels must outlive the native menu, while commands is
 * needed afterwards to turn the returned id into an item.
 */
#include "gui/windows/windows_popup_menu.h"

#include "base/strings.h"
#include "gui/root_control.h"
#include "gui/windows/windows_interface.h"

// The size with 8-byte pointers; a 32-bit build stops here.
static_assert(sizeof(MENUITEMINFOW) == 80, "menu item record of the system");

namespace gui {

HMENU WindowsPopupMenu::buildNativeMenu(const Menu& menu, std::vector<MenuItem*>& commands,
                                        std::vector<std::wstring>& labels, ULONG_PTR itemData) {
    const std::vector<NativeMenuEntry> entries = describeNativeMenu(menu, commands);
    // Every label stays where it is while the menu exists.
    labels.reserve(labels.size() + entries.size());
    HMENU top = CreatePopupMenu();
    std::vector<HMENU> stack{top};
    for (const NativeMenuEntry& e : entries) {
        // The stack holds the open menu of each level. After a submenu at depth 0 it has two
        // menus; a following entry at depth 1 keeps both, one at depth 0 cuts back to the top
        // menu.
        stack.resize(std::size_t(e.depth) + 1);
        HMENU parent = stack.back();
        const std::u16string u = utf8ToUtf16(e.label);
        labels.emplace_back(u.begin(), u.end());
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_TYPE | MIIM_DATA;
        info.fType = e.separator ? MFT_SEPARATOR : MFT_STRING;
        info.fState = (e.item->checked.value ? MFS_CHECKED : 0u) | (e.item->enabled.value ? 0u : MFS_DISABLED);
        info.wID = UINT(e.commandId);
        HMENU sub = e.hasSubmenu ? CreatePopupMenu() : nullptr;
        info.hSubMenu = sub;
        info.dwItemData = itemData;
        info.dwTypeData = labels.back().data();
        InsertMenuItemW(parent, UINT(GetMenuItemCount(parent)), TRUE, &info);
        if (sub) stack.push_back(sub);
    }
    return top;
}

void WindowsPopupMenu::show(const Rect& rect) {
    if (!userInterface->isUIThread()) return;
    opening.notify(this);
    refreshing.notify(this);
    HWND window = HWND(userInterface->nativeWindow());
    UpdateWindow(window);
    userInterface->pointerMotionState = 1;
    commands.clear();
    HMENU menu = buildNativeMenu(*this, commands, labels, ULONG_PTR(userInterface));
    // Ids of commands start at 1, so 0 is free to mean that the menu was dismissed.
    int id = 0;
    {
        // TrackPopupMenuEx runs its own message loop until the menu closes. The suspension ends
        // with this block, before the chosen item's select runs.
        RootControl::LockSuspension suspension(userInterface->rootControl());
        const float s = userInterface->deviceBacking.scale();
        RECT r = {};
        GetWindowRect(window, &r);
        const int x = r.left + DeviceBacking::toDevice(rect.left, s);
        const int y = r.top + DeviceBacking::toDevice(rect.bottom, s);
        id = int(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY, x, y, window, nullptr));
    }
    // Destroys the attached submenus too.
    DestroyMenu(menu);
    labels.clear();
    if (MenuItem* chosen = commandItem(commands, id)) chosen->select();
}

} // namespace gui
