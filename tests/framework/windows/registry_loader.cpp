/*
 * Wraps the Win32 library loader for the registry tests, taking UTF-8 paths and handing modules
 * out as plain pointers.
 */
#include <windows.h>

#include "base/strings.h"
#include "framework/registry_loader.h"

namespace registrytest {

namespace {
std::wstring wide(const std::string& utf8) {
    // wchar_t has 16 bits on Windows, so UTF-16 units, surrogates included, copy over one by one.
    const std::u16string text = utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}
} // namespace

std::string modulePath(const std::string& baseName) {
    wchar_t exe[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    // The +1 keeps the trailing separator, so the base name can be appended directly.
    path = path.substr(0, path.find_last_of(L"\\/") + 1);
    const std::u16string folder(path.begin(), path.end());
    return utf16ToUtf8(folder) + baseName + ".dll";
}

void* load(const std::string& path) { return LoadLibraryW(wide(path).c_str()); }
void unload(void* module) {
    if (module) FreeLibrary(static_cast<HMODULE>(module));
}
// GetModuleHandleW adds no reference, so asking does not keep the module loaded.
bool isLoaded(const std::string& path) { return GetModuleHandleW(wide(path).c_str()) != nullptr; }
void* symbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
// Call it straight after the failure, since other Win32 calls may overwrite the code.
std::string loadError() { return "error " + std::to_string(GetLastError()); }

} // namespace registrytest
