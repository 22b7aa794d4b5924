// A select button in a real window: its items shown as the system's popup
// menu, read back while it is open and cancelled from a timer.
#include <windows.h>

#include <gtest/gtest.h>

#include "gui/widgets/select_button.h"
#include "gui/windows/host_fixture.h"
#include "widgets/widget_kit.h"

namespace {

using wintest::HostFixture;

// What a timer read off the open menu before closing it.
struct ShownEntry {
    std::wstring text;
    bool checked;
    std::vector<ShownEntry> submenu;
    bool operator==(const ShownEntry&) const = default;
};
// A timer callback gets no pointer of its own, so the result goes back to the test through these
// two globals.
std::vector<ShownEntry> shownMenu;
bool menuFound = false;

// Walks the entries in menu order and calls itself for submenus, so the result has the same tree
// shape as the menu.
std::vector<ShownEntry> readMenu(HMENU menu) {
    std::vector<ShownEntry> out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[64] = {};
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STATE | MIIM_SUBMENU | MIIM_STRING;
        info.dwTypeData = text;
        // The buffer size goes in with each query, because the call overwrites cch with the text's
        // length. Texts are cut to 63 characters and the terminator.
        info.cch = 64;
        // TRUE selects by position; submenu entries have no dependable command id to ask for.
        if (!GetMenuItemInfoW(menu, UINT(i), TRUE, &info)) continue;
        out.push_back({text, (info.fState & MFS_CHECKED) != 0,
                       info.hSubMenu ? readMenu(info.hSubMenu) : std::vector<ShownEntry>()});
    }
    return out;
}

// Returning TRUE goes on to the thread's next window and FALSE ends the search. "#32768" is the
// window class of system menus.
BOOL CALLBACK findPopupMenu(HWND window, LPARAM) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring(name) != L"#32768" || !IsWindowVisible(window)) return TRUE;
    // MN_GETHMENU: the menu a popup menu window shows.
    if (HMENU menu = HMENU(SendMessageW(window, 0x01E1, 0, 0))) {
        menuFound = true;
        shownMenu = readMenu(menu);
        return FALSE;
    }
    return TRUE;
}

void CALLBACK readAndCancelTick(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    // The menu must be read before EndMenu, which takes its window away.
    EnumThreadWindows(GetCurrentThreadId(), findPopupMenu, 0);
    EndMenu();
}

TEST_F(HostFixture, SelectButtonShowsItsItemsNativelyAndACancelKeepsTheValue) {
    auto* button = new gui::SelectButton(ui, nullptr);
    button->setBounds(10, 10, 80, 24);
    button->parent.set(root);
    widgettest::RecordingListener listener;
    button->listener = &listener;
    int clicks = 0;
    button->clickedEvent.addHandler(new NotifyEvent::HandlerImplFunc([&](void*) { ++clicks; }));
    button->addItem("Low");
    button->addItem("Mid", "Middle");
    // "High" and "Top" name the same group, so both land in one submenu, "More".
    button->addItem("High", "", "More");
    button->addItem("Top", "", "More");
    button->maximum.assign(3);
    // Values count the items from zero, so 2 is "High" and the maximum of 3 is "Top".
    button->value.assign(2);
    ASSERT_NE(button->popupMenu, nullptr);

    // Globals outlive a test, so a result left by an earlier run must not count as found.
    menuFound = false;
    SetTimer(nullptr, 0, 150, readAndCancelTick);
    SendMessageW(root->window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 20));
    ASSERT_TRUE(menuFound);
    // "Mid" appears under its second text, "Middle", and "More" is checked because the chosen item
    // is inside it.
    const std::vector<ShownEntry> want{
        {L"Low", false, {}}, {L"Middle", false, {}}, {L"More", true, {{L"High", true, {}}, {L"Top", false, {}}}}};
    EXPECT_EQ(shownMenu, want);
    EXPECT_EQ(button->value.value, 2);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(button->isPressed());
    EXPECT_FALSE(button->editing);
    EXPECT_EQ(listener.editsOf(button), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {2, 0}}));
    EXPECT_EQ(root->lockNesting(), 0);
    // The button release that follows a cancelled menu must not count as a click.
    SendMessageW(root->window, WM_LBUTTONUP, 0, MAKELPARAM(30, 20));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(button->segment(0)->text.value, "High");
}

} // namespace
