/*
 * Windows side of the helpers the tests share: temporary folders and files, module loading,
 * registry clean-up and a guard that swaps the library module. Paths come in and go out as UTF-8
 * and are converted to UTF-16 right at the system calls. The guard combines the module helpers and
 * restores the global handle when its scope ends.
 */
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "base/module.h"
#include "base/strings.h"
#include "base/platform_test_support.h"

namespace testplatform {

namespace {
// `wchar_t` has 16 bits on Windows, so the UTF-16 units can be copied one by one.
std::wstring wide(const std::string& utf8) {
    const std::u16string text = utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}
std::string narrow(const std::wstring& text) { return utf16ToUtf8(std::u16string(text.begin(), text.end())); }
// Keeps names apart when several folders are made within one clock tick.
std::atomic<int> folderCounter{0};
} // namespace

std::string makeTempFolder() {
    wchar_t base[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, base);
    // The counter rises with each try, so a name that is taken leads to a new one. Any other
    // failure, such as a missing parent folder, would repeat forever and returns an empty string
    // instead.
    for (;;) {
        std::wstring folder = std::wstring(base) + L"mt-base-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(folderCounter++);
        if (CreateDirectoryW(folder.c_str(), nullptr)) return narrow(folder);
        if (GetLastError() != ERROR_ALREADY_EXISTS) return std::string();
    }
}

void removeTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(wide(path)), ignored);
}

bool writeFile(const std::string& path, const std::string& bytes) {
    // Binary mode keeps LF and CRLF exactly as the test passes them.
    std::ofstream file(std::filesystem::path(wide(path)), std::ios::binary | std::ios::trunc);
    return bool(file.write(bytes.data(), std::streamsize(bytes.size())));
}

bool setModificationTime(const std::string& path, int64_t secondsSince1970) {
    // The backup flag is what lets `CreateFileW` open a folder as well as a file.
    HANDLE file = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // `FILETIME` counts steps of 100 ns from 1601, so the seconds between 1601 and 1970 are added
    // first. Second 0 becomes 116444736000000000 ticks.
    const uint64_t ticks = uint64_t(secondsSince1970 + 11644473600ll) * 10000000ull;
    FILETIME time;
    time.dwLowDateTime = DWORD(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = DWORD(ticks >> 32);
    const bool ok = SetFileTime(file, nullptr, nullptr, &time) != 0;
    CloseHandle(file);
    return ok;
}

std::string testModulePath() {
    wchar_t exe[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    // Keeps the folder of the test program with its separator and replaces the file name, so the
    // module has to lie beside the program.
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"mt_test_module.dll";
    return narrow(path);
}

void* loadModule(const std::string& path) { return LoadLibraryW(wide(path).c_str()); }
void unloadModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
// `GetModuleHandleW` adds no reference, so asking does not keep the module loaded.
bool moduleIsLoaded(const std::string& path) { return GetModuleHandleW(wide(path).c_str()) != nullptr; }
void* moduleSymbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void deleteSettingsKey(const std::string& keyPath) {
    // Both results are dropped, so a key that does not exist is no failure.
    RegDeleteTreeW(HKEY_CURRENT_USER, wide(keyPath).c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, wide(keyPath).c_str());
}

// Page-file mappings go with the process.
void releaseSharedMemory(const std::string&) {}

ScopedTestLibrary::ScopedTestLibrary() : previous(libraryModuleHandle) {
    module = loadModule(testModulePath());
    loaded = module != nullptr;
    // If loading fails the global handle stays unchanged, and the test sees it through `ok()`.
    if (loaded) libraryModuleHandle = module;
}

ScopedTestLibrary::~ScopedTestLibrary() {
    // The old handle goes back before the module is unloaded, so the global never refers to a
    // module that is gone.
    libraryModuleHandle = previous;
    if (module) unloadModule(module);
}

} // namespace testplatform
