// Reads the system's open popup menu from a timer, one line per entry as
// the native tests write them: "[x] " checked, " (off)" greyed, submenus
// indented by two spaces.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gui/menu_model.h"

namespace pluginuitest {

inline std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out.push_back(c < 128 ? char(c) : '?');
    return out;
}

namespace nativemenu {

inline std::vector<std::string> shownLines;
inline bool menuFound = false;
// Keys the timer sends to the open menu after reading it; none closes it.
inline std::vector<WPARAM> menuKeys;

inline void readMenu(HMENU menu, const std::string& indent) {
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[128] = {};
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STATE | MIIM_SUBMENU | MIIM_STRING | MIIM_FTYPE;
        info.dwTypeData = text;
        info.cch = 128;
        if (!GetMenuItemInfoW(menu, UINT(i), TRUE, &info)) continue;
        if (info.fType & MFT_SEPARATOR) {
            shownLines.push_back(indent + "-");
            continue;
        }
        shownLines.push_back(indent + ((info.fState & MFS_CHECKED) ? "[x] " : "") + narrow(text) +
                             ((info.fState & MFS_GRAYED) ? " (off)" : ""));
        if (info.hSubMenu) readMenu(info.hSubMenu, indent + "  ");
    }
}

inline BOOL CALLBACK findPopupMenu(HWND window, LPARAM) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring(name) != L"#32768" || !IsWindowVisible(window)) return TRUE;
    // MN_GETHMENU: the menu a popup menu window shows.
    if (HMENU menu = HMENU(SendMessageW(window, 0x01E1, 0, 0))) {
        menuFound = true;
        readMenu(menu, "");
        for (WPARAM key : menuKeys) PostMessageW(window, WM_KEYDOWN, key, 0);
        return FALSE;
    }
    return TRUE;
}

inline void CALLBACK readMenuTick(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    EnumThreadWindows(GetCurrentThreadId(), findPopupMenu, 0);
    if (menuKeys.empty()) EndMenu();
}

} // namespace nativemenu

// Shows the menu and returns what the system showed.
inline std::vector<std::string> showNatively(gui::PopupMenu* menu, std::vector<WPARAM> keys = {}) {
    nativemenu::shownLines.clear();
    nativemenu::menuFound = false;
    nativemenu::menuKeys = std::move(keys);
    SetTimer(nullptr, 0, 100, nativemenu::readMenuTick);
    menu->show(gui::Rect(20, 20, 30, 30));
    EXPECT_TRUE(nativemenu::menuFound);
    return nativemenu::shownLines;
}

} // namespace pluginuitest
