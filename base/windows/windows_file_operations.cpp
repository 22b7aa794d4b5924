#include <windows.h>

#include "base/file_operations.h"
#include "base/strings.h"

namespace {

std::wstring wide(const std::string& utf8) {
    const std::u16string text = utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

} // namespace

bool fileExists(const std::string& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool deleteFile(const std::string& path) { return !path.empty() && DeleteFileW(wide(path).c_str()) != 0; }

bool replaceFile(const std::string& source, const std::string& target) {
    // A reader elsewhere (the preset cache's scan, a virus scanner) may hold
    // the target open for a moment, and Windows refuses to replace an open
    // file: wait a little for it instead of failing the save.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(wide(source).c_str(), wide(target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = GetLastError();
        if (attempt >= 50 || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)) return false;
        Sleep(10);
    }
}
