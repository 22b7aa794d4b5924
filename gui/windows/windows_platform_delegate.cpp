/*
 * Connects the toolkit's platform requests to Windows: it makes the native menus, texts, editors
 * and dialogs, and reads metrics and the clipboard. Objects are created with new and handed to the
 * caller. The interface's native window serves as owner for dialogs and clipboard access, and its
 * device backing supplies the scale. Text crosses the border as UTF-8 on the toolkit's side and
 * UTF-16 on the system's.
 */
#include "gui/windows/windows_platform_delegate.h"

#include <windows.h>

#include <cstring>

#include "base/strings.h"
#include "gui/message_box.h"
#include "gui/windows/windows_bitmap.h"
#include "gui/windows/windows_control.h"
#include "gui/windows/windows_dialogs.h"
#include "gui/windows/windows_interface.h"
#include "gui/windows/windows_popup_menu.h"
#include "gui/windows/windows_text.h"
#include "gui/windows/windows_text_editor.h"

namespace gui {

namespace {

// wchar_t has 16 bits on Windows, so the units copy one to one, surrogate pairs included.
std::wstring wide(const std::string& text) {
    const std::u16string u = utf8ToUtf16(text);
    return std::wstring(u.begin(), u.end());
}

} // namespace

OpenSaveDialog* WindowsPlatformDelegate::createOpenSaveDialog() {
    return new WindowsOpenSaveDialog(userInterface->root, HWND(userInterface->nativeWindow()));
}

PopupMenu* WindowsPlatformDelegate::createPopupMenu() { return new WindowsPopupMenu(userInterface); }

SelectFolderDialog* WindowsPlatformDelegate::createSelectFolderDialog() {
    return new WindowsSelectFolderDialog(userInterface->root, HWND(userInterface->nativeWindow()));
}

Text* WindowsPlatformDelegate::createText() {
    DeviceBacking* backing = &userInterface->deviceBacking;
    // The text takes over the bitmap and deletes it in its destructor.
    return new WindowsText(backing, new WindowsBitmap(backing));
}

TextEditor* WindowsPlatformDelegate::createTextEditor() { return new WindowsTextEditor(userInterface); }

Point WindowsPlatformDelegate::availableScreenSize() {
    HMONITOR monitor = MonitorFromWindow(HWND(userInterface->nativeWindow()), MONITOR_DEFAULTTONEAREST);
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    // Stands in when the monitor cannot be queried.
    int32_t w = 1024, h = 768;
    if (GetMonitorInfoW(monitor, &info)) {
        // rcMonitor covers the whole monitor, taskbar included, in pixels; the scale is passed
        // along below.
        w = info.rcMonitor.right - info.rcMonitor.left;
        h = info.rcMonitor.bottom - info.rcMonitor.top;
    }
    const DeviceBacking& b = userInterface->deviceBacking;
    return availableScreenArea(w, h, b.scale(), DeviceBacking::stepFactor(b.effectiveStep()));
}

std::string WindowsPlatformDelegate::clipboardText() {
    std::string result;
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return result;
    if (!OpenClipboard(HWND(userInterface->nativeWindow()))) return result;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const char16_t*>(GlobalLock(data))) {
            // GlobalSize counts bytes, two for each unit. The limit stops the scan in a block
            // without a terminator: 10 bytes give at most 5 units.
            const std::size_t limit = GlobalSize(data) / 2;
            std::size_t n = 0;
            while (n < limit && chars[n] != 0) ++n;
            result = utf16ToUtf8(std::u16string_view(chars, n));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return result;
}

int32_t WindowsPlatformDelegate::doubleClickDistance() { return GetSystemMetrics(SM_CYDOUBLECLK); }

int32_t WindowsPlatformDelegate::doubleClickTime() { return int32_t(GetDoubleClickTime()); }

// The block belongs to the clipboard only once SetClipboardData accepted it;
// every other path frees it, and the clipboard is always closed again.
void WindowsPlatformDelegate::setClipboardText(const std::string& text) {
    if (!OpenClipboard(HWND(userInterface->nativeWindow()))) return;
    // Emptying makes the window passed to OpenClipboard the clipboard's owner, which has to happen
    // before new data is set.
    EmptyClipboard();
    const std::u16string u = utf8ToUtf16(text);
    // Room for the terminating null: "abc" takes 8 bytes.
    const std::size_t bytes = (u.size() + 1) * 2;
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        bool filled = false;
        if (void* p = GlobalLock(block)) {
            std::memcpy(p, u.c_str(), bytes);
            GlobalUnlock(block);
            filled = true;
        }
        if (!filled || !SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
    }
    CloseClipboard();
}

void WindowsPlatformDelegate::showMessageBox(const std::string& text, int32_t flags, const std::string&,
                                             std::function<void()> onOk) {
    // On another thread no box appears and onOk is not called.
    if (!userInterface->isUIThread()) return;
    const MessageBoxStyle style = messageBoxStyle(flags);
    HWND owner = HWND(userInterface->nativeWindow());
    int answer = 0;
    {
        // The owner is spared because MessageBoxW disables and enables it itself. The block ends
        // the modal state before onOk runs, so the callback finds the windows enabled again.
        ModalState modal(userInterface->rootControl(), owner);
        answer =
            MessageBoxW(owner, wide(text).c_str(), wide(style.caption).c_str(), style.okCancel ? MB_OKCANCEL : MB_OK);
    }
    // A box that could not be shown answers 0 and counts as not confirmed.
    if (answer == IDOK && onOk) onOk();
}

} // namespace gui
