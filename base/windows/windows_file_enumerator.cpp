/*
 * Walks the files or folders that match a pattern, one entry per next call. The first call opens
 * the search and later ones continue it; name and modificationTime describe the entry of the last
 * successful call.
 */
#include "base/windows/windows_file_enumerator.h"

#include "base/strings.h"

WindowsFileEnumerator::~WindowsFileEnumerator() {
    if (findHandle && findHandle != INVALID_HANDLE_VALUE) FindClose(findHandle);
}

bool WindowsFileEnumerator::next() {
    if (findHandle == INVALID_HANDLE_VALUE) return false;
    WIN32_FIND_DATAW data;
    if (!findHandle) {
        const std::u16string wide = utf8ToUtf16(pattern);
        findHandle = FindFirstFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), &data);
        if (findHandle == INVALID_HANDLE_VALUE) return false;
    } else if (!FindNextFileW(findHandle, &data)) {
        return false;
    }
    const bool wantFolders = mode == Folders;
    // Entries of the other kind are skipped here, so one call may advance the search several
    // times.
    while (((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != wantFolders)
        if (!FindNextFileW(findHandle, &data)) return false;
    currentName = utf16ToUtf8(reinterpret_cast<const char16_t*>(data.cFileName));
    const uint64_t ticks = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    // File times count 100 ns ticks from 1601; the subtraction moves them to seconds since 1970.
    modificationTimeValue = int64_t(ticks / 10000000ull) - 11644473600ll;
    return true;
}

FileEnumerator* FileEnumerator::create(const std::string& pattern, int mode) {
    return new WindowsFileEnumerator(pattern, mode);
}
