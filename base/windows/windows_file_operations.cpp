#include <windows.h>

#include "base/file_operations.h"
#include "base/strings.h"

namespace {

std::wstring wide(const std::string& utf8) {
    const std::u16string text = utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

// A reader elsewhere (the preset cache's scan, a virus scanner) may hold a
// file open for a moment, and Windows refuses to delete or replace an open
// file: wait a little for it instead of failing.
template <typename Operation>
bool retryWhileOpenElsewhere(Operation operation) {
    for (int attempt = 0;; ++attempt) {
        if (operation()) return true;
        const DWORD error = GetLastError();
        if (attempt >= 50 || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)) return false;
        Sleep(10);
    }
}

} // namespace

bool fileExists(const std::string& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool deleteFile(const std::string& path) {
    if (path.empty()) return false;
    const std::wstring file = wide(path);
    return retryWhileOpenElsewhere([&] { return DeleteFileW(file.c_str()) != 0; });
}

bool replaceFile(const std::string& source, const std::string& target) {
    const std::wstring from = wide(source), to = wide(target);
    return retryWhileOpenElsewhere(
        [&] { return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0; });
}
