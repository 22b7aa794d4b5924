/*
 * Shows the system's file and folder dialogs and stores the outcome in the dialog objects' values.
 * Both calls block until the user is done, with a ModalState held around them, and convert between
 * the program's UTF-8 and the system's UTF-16. The file dialog reports through `accepted`, `path`
 * and the `closed` event, the folder dialog through its return value and `folder`.
 */
#include "gui/windows/windows_dialogs.h"

#include <commdlg.h>
#include <ole2.h>
#include <shlobj.h>

#include <string>

#include "base/strings.h"
#include "gui/windows/windows_interface.h"

static_assert(sizeof(OPENFILENAMEW) == 152, "file dialog record of the system");

namespace gui {

namespace {

constexpr std::size_t kPathCharacters = 260;

std::wstring wide(const std::string& text) {
    const std::u16string u = utf8ToUtf16(text);
    return std::wstring(u.begin(), u.end());
}

std::string narrow(const wchar_t* text) {
    return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text)));
}

// `data` is the lParam set in show, a pointer to the start folder. TRUE says that it is a path
// string and not an item list.
int CALLBACK browseCallback(HWND window, UINT message, LPARAM, LPARAM data) {
    if (message == BFFM_INITIALIZED) SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

} // namespace

void WindowsOpenSaveDialog::show(bool save) {
    {
        // The inner block ends the modal state before `closed` is notified, so listeners run with
        // the dialog fully over.
        ModalState modal(rootControl, nativeWindow);
        std::wstring file(kPathCharacters, L'\0');
        const std::u16string list16 = dialogFilterList(filter.value);
        // Copied by range because the filter list contains nulls between its parts; a copy from
        // c_str() would stop at the first.
        const std::wstring list(list16.begin(), list16.end());
        const std::wstring initial = wide(folder.value);
        const std::wstring extension = wide(defaultExtension.value);
        OPENFILENAMEW ofn = {};
        ofn.lStructSize = sizeof(ofn);
        ofn.hwndOwner = nativeWindow;
        ofn.lpstrFilter = list.c_str();
        ofn.nFilterIndex = 0;
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = DWORD(kPathCharacters);
        ofn.lpstrInitialDir = initial.c_str();
        ofn.Flags = OFN_OVERWRITEPROMPT;
        ofn.lpstrDefExt = extension.c_str();
        const BOOL ok = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
        accepted.assign(ok != 0);
        // After a cancel the earlier path stays.
        if (ok) path.assign(narrow(file.c_str()));
    }
    closed.notify(this);
}

bool WindowsSelectFolderDialog::show() {
    ModalState modal(rootControl, nativeWindow);
    const std::wstring start = wide(folderWithoutTrailingBackslash(folder.value));
    const std::wstring prompt = wide(folderPrompt(message.value));
    wchar_t displayName[kPathCharacters] = {};
    BROWSEINFOW info = {};
    info.hwndOwner = nativeWindow;
    info.pidlRoot = nullptr;
    info.pszDisplayName = displayName;
    info.lpszTitle = prompt.c_str();
    info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
    info.lpfn = browseCallback;
    info.lParam = LPARAM(start.c_str());
    bool chosen = false;
    // The new dialog style needs OLE on this thread. A thread that has it already gives S_FALSE,
    // which passes this test and still needs the matching OleUninitialize.
    if (OleInitialize(nullptr) >= 0) {
        if (PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info)) {
            wchar_t buffer[kPathCharacters] = {};
            if (SHGetPathFromIDListW(item, buffer)) {
                folder.assign(chosenFolderPath(narrow(buffer)));
                chosen = true;
            }
            // The item list belongs to the caller and is freed with the shell's allocator, even
            // when it had no file-system path.
            IMalloc* allocator = nullptr;
            if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator) {
                allocator->Free(item);
                allocator->Release();
            }
        }
        OleUninitialize();
    }
    return chosen;
}

} // namespace gui
